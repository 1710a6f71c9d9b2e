// CreateProcessW, WaitForSingleObject, GetExitCodeProcess and CloseHandle on programs of the
// machine root, with the journal of starts and ends.
#include <winplat/process.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/system.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Writes a shell script at the host path that the given Windows path maps to, creating its folders
// first. The owner_all permissions give it the execute bit, so it can be started as a program.
void install_script(const winplat::testing::MachineRoot& root, const std::u16string& os_path, const std::string& body) {
  const auto path = root.host_path_of(os_path);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// CreateProcessW takes a writable command line, so a one-element empty buffer is passed. An empty
// folder becomes nullptr, which starts the program without choosing a current folder.
BOOL start(const std::u16string& program, const std::u16string& folder, PROCESS_INFORMATION* process) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  WCHAR command_line[1] = {0};
  return CreateProcessW(program.c_str(), command_line, nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, process);
}

TEST(ProcessTest, AProgramRunsInItsFolderAndIsWaitedFor) {
  winplat::testing::MachineRoot root;
  // The program leaves a mark in its current folder, so the folder is seen to be the mapped one.
  install_script(root, u"C:\\tools\\setup.exe", "echo ran > mark.txt\nexit 7");
  // The working folder must already exist. Naming a missing one makes the start fail with
  // ERROR_DIRECTORY.
  std::filesystem::create_directories(root.host_path_of(u"C:\\work"));
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(start(u"C:\\tools\\setup.exe", u"C:\\work", &process));
  EXPECT_EQ(WaitForSingleObject(process.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.hProcess, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(std::filesystem::exists(root.host_path_of(u"C:\\work\\mark.txt")));
  EXPECT_TRUE(CloseHandle(process.hThread));
  EXPECT_TRUE(CloseHandle(process.hProcess));
  // Once the handle is closed, closing it again fails and waiting on it returns WAIT_FAILED.
  EXPECT_FALSE(CloseHandle(process.hProcess));
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_FAILED));

  // The journal is expected to hold one start entry, with the folder as its detail, and one end
  // entry, with the exit code as its detail.
  const auto runs = winplat::testing::process_journal_in_root(root.host_path());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].event, "start");
  EXPECT_EQ(runs[0].program, "C:\\tools\\setup.exe");
  EXPECT_EQ(runs[0].detail, "C:\\work");
  EXPECT_EQ(runs[1].event, "end");
  EXPECT_EQ(runs[1].detail, "7");
}

TEST(ProcessTest, ARunningProcessTimesOutAndReportsStillActive) {
  winplat::testing::MachineRoot root;
  // Sleeping 0.3 seconds keeps the process alive long enough for the zero-timeout wait and the
  // exit-code query to see it running.
  install_script(root, u"C:\\slow.exe", "sleep 0.3");
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(start(u"C:\\slow.exe", u"", &process));
  // Here the thread handle is waited on. It stays unsignalled while the process runs, and once it
  // signals, the process handle is signalled too.
  EXPECT_EQ(WaitForSingleObject(process.hThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(process.hThread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

TEST(ProcessTest, MissingProgramsFoldersAndNonExecutablesFail) {
  winplat::testing::MachineRoot root;
  PROCESS_INFORMATION process{};
  SetLastError(0);
  EXPECT_FALSE(start(u"C:\\missing.exe", u"", &process));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  install_script(root, u"C:\\ok.exe", "exit 0");
  EXPECT_FALSE(start(u"C:\\ok.exe", u"C:\\nowhere", &process));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  // The file has read and write permission but no execute bit. Starting it is expected to fail
  // with ERROR_ACCESS_DENIED rather than ERROR_FILE_NOT_FOUND.
  const auto plain = root.host_path_of(u"C:\\plain.exe");
  std::ofstream(plain) << "text";
  std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(start(u"C:\\plain.exe", u"", &process));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // None of the three failed starts leaves an entry in the journal.
  EXPECT_TRUE(winplat::testing::process_journal_in_root(root.host_path()).empty());
}

}  // namespace
