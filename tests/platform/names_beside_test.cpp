// Writers beside a file: each holds its name beside the file the same way, so what a killed
// writer left there (a copy, a move to another drive, an ini write) goes with the next writer
// beside that file, whichever it is, and a name no writer can hold is passed over.
#include "platform/platform_test_support.h"

#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/names_beside.h>
#include <winplat/registry.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/processes.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using platform_test::PlatformTest;
using platform_test::write_host_file;
using winplat::testing::StoreStep;

// Runs body in a child process, which must die by SIGKILL within it.
::testing::AssertionResult killed_in_child(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return ::testing::AssertionFailure() << "no child process";
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "the child was lost";
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the child was not killed (wait status " << status << ")";
}

// The names in a folder other than the given ones.
std::vector<std::string> others_in(const std::filesystem::path& folder, const std::set<std::string>& kept) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (kept.count(name) == 0) others.push_back(name);
  }
  return others;
}

// Whether anything stands beside the file: a name that begins with the file's and a full stop.
bool anything_beside(const std::filesystem::path& file) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(file.parent_path(), error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with(file.filename().string() + ".")) return true;
  }
  return false;
}

class NamesBesideTest : public PlatformTest {};

// ---- A copy or a move killed at each step -------------------------------------------------------

enum class Writer { Copy, CopyToNewName, MoveToOtherDrive };

struct KilledCase {
  const char* name;
  Writer writer;
  StoreStep step;
};

class KilledWriterTest : public PlatformTest, public ::testing::WithParamInterface<KilledCase> {};

TEST_P(KilledWriterTest, WhatItLeftBesideTheTargetGoesWithTheNextCall) {
  const KilledCase& c = GetParam();
  const bool moves = c.writer == Writer::MoveToOtherDrive;
  const std::u16string source = u"C:\\Data\\source.ini";
  const std::u16string target = moves ? u"D:\\Data\\target.ini" : u"C:\\Data\\target.ini";
  // A marked source, so that each call changes the stores and takes every step: a copy takes the
  // source's read-only mark, a move takes its marks along.
  const DWORD mark = moves ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_READONLY;
  const auto make_source = [&] {
    write_host_file(root_.host_path_of(source), "source text");
    return SetFileAttributesW(source.c_str(), mark) != FALSE;
  };
  ASSERT_TRUE(make_source());
  std::filesystem::create_directories(root_.host_path_of(u"D:\\Data"));
  const auto call = [&] {
    switch (c.writer) {
      case Writer::Copy:
        return CopyFileW(source.c_str(), target.c_str(), FALSE) != FALSE;
      case Writer::CopyToNewName:
        return CopyFileW(source.c_str(), target.c_str(), TRUE) != FALSE;
      case Writer::MoveToOtherDrive:
        return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING) !=
               FALSE;
    }
    return false;
  };

  ASSERT_TRUE(killed_in_child([&] {
    winplat::testing::kill_after_step(c.step);
    call();
  }));

  // The next call, on what the kill left of the source and the target.
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL));
    if (c.writer == Writer::CopyToNewName) {
      ASSERT_TRUE(DeleteFileW(target.c_str()));
    }
  }
  if (GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
    ASSERT_TRUE(make_source());
  }
  ASSERT_TRUE(call()) << GetLastError();
  EXPECT_EQ(platform_test::read_host_file(root_.host_path_of(target)), platform_test::bytes_of("source text"));
  EXPECT_EQ(others_in(root_.host_path_of(target).parent_path(), {"target.ini", "source.ini"}),
            std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    CopiesAndMoves, KilledWriterTest,
    ::testing::Values(KilledCase{"CopyKilledOnceStaged", Writer::Copy, StoreStep::Staged},
                      KilledCase{"CopyKilledOnceNoted", Writer::Copy, StoreStep::Recorded},
                      KilledCase{"CopyKilledOncePlaced", Writer::Copy, StoreStep::HostChanged},
                      KilledCase{"CopyToANewNameKilledOnceStaged", Writer::CopyToNewName, StoreStep::Staged},
                      KilledCase{"CopyToANewNameKilledOnceNoted", Writer::CopyToNewName, StoreStep::Recorded},
                      KilledCase{"CopyToANewNameKilledOncePlaced", Writer::CopyToNewName, StoreStep::HostChanged},
                      KilledCase{"MoveKilledOnceStaged", Writer::MoveToOtherDrive, StoreStep::Staged},
                      KilledCase{"MoveKilledOnceNoted", Writer::MoveToOtherDrive, StoreStep::Recorded},
                      KilledCase{"MoveKilledOncePlaced", Writer::MoveToOtherDrive, StoreStep::HostChanged}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- An ini write killed while it writes --------------------------------------------------------

struct NextWriter {
  const char* name;
  std::function<bool(const std::u16string& ini)> write;
};

class KilledIniWriteTest : public PlatformTest, public ::testing::WithParamInterface<NextWriter> {};

TEST_P(KilledIniWriteTest, WhatItLeftBesideTheFileGoesWithTheNextWriter) {
  const std::u16string ini = u"C:\\Data\\big.ini";
  const std::filesystem::path file = root_.host_path_of(ini);
  std::string text = "[keys]\r\n";
  for (int n = 0; n < 1000; ++n) text += "key" + std::to_string(n) + "=" + std::string(32, 'v') + "\r\n";
  write_host_file(file, text);

  // The writer dies in the middle of writing the new file: the host's limit on the size of the
  // files a process writes ends it there, as a kill would.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    WritePrivateProfileStringW(u"added", u"key", u"value", ini.c_str());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "wait status " << status;
  ASSERT_TRUE(anything_beside(file));
  EXPECT_EQ(platform_test::read_host_file(file), platform_test::bytes_of(text));

  ASSERT_TRUE(GetParam().write(ini)) << GetLastError();
  EXPECT_EQ(others_in(file.parent_path(), {"big.ini", "other.ini"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Writers, KilledIniWriteTest,
    ::testing::Values(NextWriter{"AnotherIniWrite",
                                 [](const std::u16string& ini) {
                                   return WritePrivateProfileStringW(u"added", u"key", u"again", ini.c_str()) != FALSE;
                                 }},
                      NextWriter{"ACopyOverTheFile",
                                 [](const std::u16string& ini) {
                                   return WritePrivateProfileStringW(u"other", u"key", u"value",
                                                                     u"C:\\Data\\other.ini") != FALSE &&
                                          CopyFileW(u"C:\\Data\\other.ini", ini.c_str(), FALSE) != FALSE;
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Writers of one file at once -------------------------------------------------------------

// Processes writing one ini at the same moment each write a new file of their own beside it:
// every write succeeds, and the file is always one writer's whole version.
TEST_F(NamesBesideTest, ProcessesWritingOneIniAtOnceEachWriteTheirOwnNewFile) {
  const std::u16string ini = u"C:\\Data\\shared.ini";
  write_host_file(root_.host_path_of(ini), "[shared]\r\nkey=start\r\n");
  const bool all = winplat::testing::run_in_processes(4, [&](int p) {
    bool whole = true;
    for (int round = 0; round < 40 && whole; ++round) {
      const std::u16string value = u"p" + std::u16string(1, static_cast<char16_t>(u'0' + p)) + u"r" +
                                   std::u16string(1, static_cast<char16_t>(u'a' + round % 26));
      whole = WritePrivateProfileStringW(u"shared", u"key", value.c_str(), ini.c_str()) != FALSE;
      WCHAR read[32] = {};
      // What stands is some writer's value, whole: "p<digit>r<letter>".
      const DWORD length = GetPrivateProfileStringW(u"shared", u"key", u"", read, 32, ini.c_str());
      whole = whole && length == 4 && read[0] == u'p' && read[2] == u'r';
    }
    return whole;
  });
  EXPECT_TRUE(all) << "a write failed, or the file held no writer's whole value";
  EXPECT_EQ(others_in(root_.host_path_of(ini).parent_path(), {"shared.ini"}), std::vector<std::string>{});
}

// Processes writing one registry value or one printer-data value at the same moment each write
// their own new file beside it: every write succeeds, what stands is one writer's whole value,
// and nothing is left beside.
struct ValueWriter {
  const char* name;
  // The write and the read of the value, each opening what the value lives in.
  std::function<bool(const std::vector<BYTE>& data)> write;
  std::function<std::vector<BYTE>()> read;
};

void PrintTo(const ValueWriter& writer, std::ostream* out) { *out << writer.name; }

class ValueWritersTest : public PlatformTest, public ::testing::WithParamInterface<ValueWriter> {};

TEST_P(ValueWritersTest, ProcessesWritingOneValueAtOnceEachWriteTheirOwnNewFile) {
  root_.add_printer(u"Office Printer");
  const ValueWriter& writer = GetParam();
  ASSERT_TRUE(writer.write(std::vector<BYTE>(64 * 1024, 0x20)));
  const bool all = winplat::testing::run_in_processes(4, [&](int p) {
    bool whole = true;
    for (int round = 0; round < 30 && whole; ++round) {
      whole = writer.write(std::vector<BYTE>(64 * 1024, static_cast<BYTE>(0x40 + p * 8 + round % 8)));
      const std::vector<BYTE> read = writer.read();
      whole = whole && read.size() == 64 * 1024 && std::all_of(read.begin(), read.end(), [&](BYTE b) {
                return b == read.front();
              });
    }
    return whole;
  });
  EXPECT_TRUE(all) << "a write failed, or the value held no writer's whole bytes";
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.host_path())) {
    const std::string name = entry.path().filename().string();
    if (name.find(".~") != std::string::npos || name.find(".tmp") != std::string::npos) beside.push_back(name);
  }
  EXPECT_EQ(beside, std::vector<std::string>{});
}

HKEY open_test_key() {
  HKEY key = nullptr;
  return RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Writers", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                         nullptr) == ERROR_SUCCESS
             ? key
             : nullptr;
}

HANDLE open_test_printer() {
  HANDLE printer = nullptr;
  std::u16string name = u"Office Printer";
  return OpenPrinterW(name.data(), &printer, nullptr) ? printer : nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ValueWritersTest,
    ::testing::Values(
        ValueWriter{"RegistryValue",
                    [](const std::vector<BYTE>& data) {
                      HKEY key = open_test_key();
                      if (key == nullptr) return false;
                      const bool set = RegSetValueExW(key, u"Block", 0, REG_BINARY, data.data(),
                                                      static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
                      RegCloseKey(key);
                      return set;
                    },
                    [] {
                      std::vector<BYTE> data(128 * 1024);
                      HKEY key = open_test_key();
                      DWORD size = static_cast<DWORD>(data.size());
                      DWORD type = 0;
                      if (key == nullptr ||
                          RegQueryValueExW(key, u"Block", nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
                        size = 0;
                      }
                      if (key != nullptr) RegCloseKey(key);
                      data.resize(size);
                      return data;
                    }},
        ValueWriter{"PrinterData",
                    [](const std::vector<BYTE>& data) {
                      HANDLE printer = open_test_printer();
                      if (printer == nullptr) return false;
                      std::u16string name = u"Block";
                      std::vector<BYTE> bytes = data;
                      const bool set = SetPrinterDataW(printer, name.data(), REG_BINARY, bytes.data(),
                                                       static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
                      ClosePrinter(printer);
                      return set;
                    },
                    [] {
                      std::vector<BYTE> data(128 * 1024);
                      HANDLE printer = open_test_printer();
                      std::u16string name = u"Block";
                      DWORD size = 0;
                      DWORD type = 0;
                      if (printer == nullptr || GetPrinterDataW(printer, name.data(), &type, data.data(),
                                                                static_cast<DWORD>(data.size()), &size) != ERROR_SUCCESS) {
                        size = 0;
                      }
                      if (printer != nullptr) ClosePrinter(printer);
                      data.resize(size);
                      return data;
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Names no writer can hold -------------------------------------------------------------------

TEST_F(NamesBesideTest, ANameBesideWithAFolderUnderItOrUnderItsLockFileIsPassedOver) {
  const std::u16string file = u"C:\\Data\\list.ini";
  const std::filesystem::path host = root_.host_path_of(file);
  std::filesystem::create_directories(host.parent_path() / "list.ini.~00.lock");
  std::filesystem::create_directories(host.parent_path() / "list.ini.~01");
  {
    winplat::NameBeside name;
    ASSERT_TRUE(name.claim(file.c_str())) << GetLastError();
    EXPECT_EQ(std::u16string(name.name()), u"C:\\Data\\list.ini.~02");
  }
  // What no writer can hold stays as it was, and the name held goes with its lock file.
  EXPECT_EQ(others_in(host.parent_path(), {"list.ini.~00.lock", "list.ini.~01"}), std::vector<std::string>{});
}

}  // namespace
