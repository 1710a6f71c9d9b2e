// Writers beside a file: each holds a name of its own beside the file the same way, so what a
// killed writer left there (a copy, a move to another drive, an ini write, a copy of a store)
// goes with the next writer beside that file, whichever it is and whatever the caller's rights
// for the platform's own files. Nothing else beside a file goes: a person's own files named like
// a writer's stay, and no other user can take a writer's names.
#include "platform/platform_test_support.h"

#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/names_beside.h>
#include <winplat/registry.h>
#include <winplat/security.h>
#include <winplat/spooler.h>
#include <winplat/testing/access_lists.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/processes.h>
#include <winplat/testing/system.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform_test::PlatformTest;
using platform_test::read_host_file;
using platform_test::write_host_file;
using winplat::testing::StoreStep;
using winplat::testing::access_list;
using winplat::testing::set_access_list;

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

// ---- Files of a person's own beside a writer's file ----------------------------------------------

// The text that once told a writer's lock file beside the file it writes; anyone may write it.
constexpr const char* kOldLockText = "held by the writer of the name beside\n";

// Files a person keeps beside a.ini under names like a writer's copies and their lock files,
// made before any writer ran, with their bytes: old-style numbered copies, a numbered copy with a
// lock file beside it, and names like a writer's today, alone, with a lock file of the person's
// own, and with one holding the text writers' lock files once held.
const std::vector<std::pair<std::string, std::string>> kPersonsFiles{
    {"a.ini.~00", "copy 0"},          {"a.ini.~05", "copy 5"},           {"a.ini.~99", "copy 99"},
    {"a.ini.~07", "copy 7"},          {"a.ini.~07.lock", ""},            {"a.ini.~12345678", "mine"},
    {"a.ini.~0badcafe", "also mine"}, {"a.ini.~0badcafe.lock", "my lock"}, {"a.ini.~feedf00d", "mine too"},
    {"a.ini.~feedf00d.lock", kOldLockText}};

std::vector<std::string> names_of(const std::vector<std::pair<std::string, std::string>>& files,
                                  std::initializer_list<const char*> more) {
  std::vector<std::string> names(more.begin(), more.end());
  for (const auto& [name, bytes] : files) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> sorted_names_in(const std::filesystem::path& folder) {
  auto names = others_in(folder, {});
  std::sort(names.begin(), names.end());
  return names;
}

struct WriterBesideCase {
  const char* name;
  // Writes C:\Docs\a.ini (or D:\Docs\a.ini, where the files are made beside) from C:\Docs\b.ini.
  std::function<bool()> write;
  const char* target;  // the OS path whose folder holds the person's files
  bool target_exists;  // a.ini is there before the write
  bool source_stays;   // b.ini is still there after it
};

void PrintTo(const WriterBesideCase& c, std::ostream* out) { *out << c.name; }

class WriterBesidePersonsFilesTest : public PlatformTest, public ::testing::WithParamInterface<WriterBesideCase> {};

TEST_P(WriterBesidePersonsFilesTest, LeavesThemAsTheyWere) {
  const WriterBesideCase& c = GetParam();
  const std::filesystem::path target = root_.host_path_of(std::u16string(c.target, c.target + std::strlen(c.target)));
  const std::filesystem::path folder = target.parent_path();
  write_host_file(root_.host_path_of(u"C:\\Docs\\b.ini"), "[s]\r\nk=from b\r\n");
  std::filesystem::create_directories(folder);
  if (c.target_exists) write_host_file(target, "[s]\r\nk=old\r\n");
  for (const auto& [name, bytes] : kPersonsFiles) write_host_file(folder / name, bytes);

  ASSERT_TRUE(c.write()) << GetLastError();
  for (const auto& [name, bytes] : kPersonsFiles) {
    EXPECT_EQ(read_host_file(folder / name), platform_test::bytes_of(bytes)) << name;
  }
  const bool beside_source = folder == root_.host_path_of(u"C:\\Docs");
  EXPECT_EQ(sorted_names_in(folder), beside_source && c.source_stays ? names_of(kPersonsFiles, {"a.ini", "b.ini"})
                                                                     : names_of(kPersonsFiles, {"a.ini"}));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, WriterBesidePersonsFilesTest,
    ::testing::Values(
        WriterBesideCase{"IniWrite",
                         [] { return WritePrivateProfileStringW(u"s", u"k", u"new", u"C:\\Docs\\a.ini") != FALSE; },
                         "C:\\Docs\\a.ini", true, true},
        WriterBesideCase{"CopyOverTheFile",
                         [] { return CopyFileW(u"C:\\Docs\\b.ini", u"C:\\Docs\\a.ini", FALSE) != FALSE; },
                         "C:\\Docs\\a.ini", true, true},
        WriterBesideCase{"CopyToANewName",
                         [] { return CopyFileW(u"C:\\Docs\\b.ini", u"C:\\Docs\\a.ini", TRUE) != FALSE; },
                         "C:\\Docs\\a.ini", false, true},
        WriterBesideCase{"MoveToAnotherDrive",
                         [] {
                           return MoveFileExW(u"C:\\Docs\\b.ini", u"D:\\Docs\\a.ini",
                                              MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING) != FALSE;
                         },
                         "D:\\Docs\\a.ini", true, false},
        // The system's own writers beside a file: a name held, a new file made under it and put in
        // the file's place.
        WriterBesideCase{"SystemWriterBeside",
                         [] {
                           winplat::NameBeside name;
                           if (!name.claim(u"C:\\Docs\\a.ini")) return false;
                           const HANDLE file = CreateFileW(name.name(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                           FILE_ATTRIBUTE_NORMAL, nullptr);
                           if (file == INVALID_HANDLE_VALUE) return false;
                           CloseHandle(file);
                           return MoveFileExW(name.name(), u"C:\\Docs\\a.ini", MOVEFILE_REPLACE_EXISTING) != FALSE;
                         },
                         "C:\\Docs\\a.ini", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Another user under a writer's names -------------------------------------------------------

std::u16string numbered(const std::u16string& stem, int n) {
  return stem + static_cast<char16_t>(u'0' + n / 10) + static_cast<char16_t>(u'0' + n % 10);
}

// A plain user who may only add files and folders to the administrators' folder makes folders
// under some names a writer beside adm.ini could take, and files under others on which its
// process holds locks. Neither stops an administrator's writes of adm.ini, and what the user made
// stays as it was.
TEST_F(NamesBesideTest, AUserWhoMayAddFilesCannotStopAnAdministratorsWritesBesideAFile) {
  const std::u16string folder = u"C:\\Drop";
  const std::u16string ini = u"C:\\Drop\\adm.ini";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(set_access_list(
      folder, access_list({{DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
                           {DOMAIN_ALIAS_RID_USERS, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_GENERIC_READ}})));
  ASSERT_TRUE(WritePrivateProfileStringW(u"s", u"k", u"first", ini.c_str()));
  write_host_file(root_.host_path_of(u"C:\\Drop\\template.ini"), "[s]\r\nk=copied\r\n");
  winplat::testing::set_file_access_enforced_in_root(root_.host_path(), true);
  winplat::testing::set_current_user_in_root(root_.host_path(), u"clerk", u"Users");

  // Under half the names of both forms a writer's names have had (".~NN", ".~<8 hex digits>"), the
  // user's folders stand under the name and under its lock file's name; under the other half, the
  // user's own lock files, which its process holds.
  const std::u16string stems[] = {u"C:\\Drop\\adm.ini.~", u"C:\\Drop\\adm.ini.~000000"};
  for (int n = 0; n < 50; ++n) {
    for (const std::u16string& stem : stems) {
      ASSERT_TRUE(CreateDirectoryW(numbered(stem, n).c_str(), nullptr)) << GetLastError();
      ASSERT_TRUE(CreateDirectoryW((numbered(stem, n) + u".lock").c_str(), nullptr)) << GetLastError();
    }
  }
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileStringW(u"s", u"k", u"by the user", ini.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  int told[2] = {-1, -1};
  int go[2] = {-1, -1};
  ASSERT_EQ(::pipe(told), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(told[0]);
    ::close(go[1]);
    bool held = true;
    for (int n = 50; n < 100 && held; ++n) {
      for (const std::u16string& stem : stems) {
        const HANDLE file = CreateFileW((numbered(stem, n) + u".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        held = held && file != INVALID_HANDLE_VALUE && LockFile(file, 0, 0, 1, 0);
      }
    }
    const char answer = held ? 'h' : 'n';
    if (::write(told[1], &answer, 1) != 1) ::_exit(2);
    char ignored = 0;
    ::_exit(::read(go[0], &ignored, 1) == 0 ? 0 : 1);
  }
  ::close(told[1]);
  ::close(go[0]);
  char answer = 0;
  const bool holding = ::read(told[0], &answer, 1) == 1 && answer == 'h';
  const std::vector<std::string> users_names = sorted_names_in(root_.host_path_of(folder));

  winplat::testing::set_current_user_in_root(root_.host_path(), u"admin", u"Administrators, Users");
  EXPECT_TRUE(holding) << "the user's process holds no locks";
  EXPECT_TRUE(WritePrivateProfileStringW(u"s", u"k", u"second", ini.c_str())) << GetLastError();
  WCHAR value[16] = {};
  EXPECT_EQ(GetPrivateProfileStringW(u"s", u"k", u"", value, 16, ini.c_str()), 6u);
  EXPECT_EQ(std::u16string(value), u"second");
  EXPECT_TRUE(CopyFileW(u"C:\\Drop\\template.ini", ini.c_str(), FALSE)) << GetLastError();
  EXPECT_EQ(read_host_file(root_.host_path_of(ini)), platform_test::bytes_of("[s]\r\nk=copied\r\n"));
  EXPECT_EQ(sorted_names_in(root_.host_path_of(folder)), users_names);

  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  ::close(told[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A plain user who may only add files to the administrators' folder makes, beside an
// administrator's own file named like a writer's copy, a lock file of that name holding the text
// writers' lock files once held. No writer of the administrator's deletes the administrator's
// file on its word, nor the user's; and a plain user's forged pair beside their own look-alike
// stays through their own writes too.
struct ForgedPairCase {
  const char* name;
  const char16_t* target;  // written by the road; its look-alike stands beside it
  std::function<bool(const std::u16string& target)> write;
};

void PrintTo(const ForgedPairCase& c, std::ostream* out) { *out << c.name; }

class ForgedLockTest : public PlatformTest, public ::testing::WithParamInterface<ForgedPairCase> {};

TEST_P(ForgedLockTest, NoWriterDeletesALookAlikeOnAUsersWord) {
  const ForgedPairCase& c = GetParam();
  const std::u16string target = c.target;
  const std::u16string look_alike = target + u".~12345678";
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Drop", nullptr));
  std::filesystem::create_directories(root_.host_path_of(u"D:\\Drop"));
  const auto drop = access_list({{DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
                                 {DOMAIN_ALIAS_RID_USERS, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_GENERIC_READ,
                                  SUB_CONTAINERS_AND_OBJECTS_INHERIT}});
  ASSERT_TRUE(set_access_list(u"C:\\Drop", drop));
  ASSERT_TRUE(set_access_list(u"D:\\Drop", drop));
  write_host_file(root_.host_path_of(u"C:\\Drop\\template.ini"), "[s]\r\nk=copied\r\n");
  write_host_file(root_.host_path_of(u"C:\\Drop\\moved.ini"), "[s]\r\nk=moved\r\n");
  write_host_file(root_.host_path_of(target), "[s]\r\nk=old\r\n");
  write_host_file(root_.host_path_of(look_alike), "the administrator's own");
  winplat::testing::set_file_access_enforced_in_root(root_.host_path(), true);
  winplat::testing::set_current_user_in_root(root_.host_path(), u"clerk", u"Users");
  const std::u16string forged = look_alike + u".lock";
  const HANDLE lock =
      CreateFileW(forged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(lock, kOldLockText, static_cast<DWORD>(std::strlen(kOldLockText)), &written, nullptr));
  CloseHandle(lock);
  SetLastError(0);
  ASSERT_FALSE(DeleteFileW(look_alike.c_str())) << "the user may delete the look-alike";

  winplat::testing::set_current_user_in_root(root_.host_path(), u"admin", u"Administrators, Users");
  ASSERT_TRUE(c.write(target)) << GetLastError();
  EXPECT_EQ(read_host_file(root_.host_path_of(look_alike)), platform_test::bytes_of("the administrator's own"));
  EXPECT_EQ(read_host_file(root_.host_path_of(forged)), platform_test::bytes_of(kOldLockText));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ForgedLockTest,
    ::testing::Values(
        ForgedPairCase{"IniWrite", u"C:\\Drop\\adm.ini",
                       [](const std::u16string& target) {
                         return WritePrivateProfileStringW(u"s", u"k", u"new", target.c_str()) != FALSE;
                       }},
        ForgedPairCase{"CopyOverTheFile", u"C:\\Drop\\adm.txt",
                       [](const std::u16string& target) {
                         return CopyFileW(u"C:\\Drop\\template.ini", target.c_str(), FALSE) != FALSE;
                       }},
        ForgedPairCase{"SystemWriterBeside", u"C:\\Drop\\form.ovl",
                       [](const std::u16string& target) {
                         winplat::NameBeside name;
                         if (!name.claim(target.c_str())) return false;
                         const HANDLE file = CreateFileW(name.name(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                         FILE_ATTRIBUTE_NORMAL, nullptr);
                         if (file == INVALID_HANDLE_VALUE) return false;
                         CloseHandle(file);
                         return MoveFileExW(name.name(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
                       }},
        ForgedPairCase{"MoveToAnotherDrive", u"D:\\Drop\\adm.ini",
                       [](const std::u16string& target) {
                         return MoveFileExW(u"C:\\Drop\\moved.ini", target.c_str(),
                                            MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING) != FALSE;
                       }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NamesBesideTest, APlainUsersForgedPairBesideTheirOwnLookAlikeStaysThroughTheirWrites) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared", nullptr));
  ASSERT_TRUE(set_access_list(
      u"C:\\Shared", access_list(DOMAIN_ALIAS_RID_USERS, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT)));
  winplat::testing::set_file_access_enforced_in_root(root_.host_path(), true);
  winplat::testing::set_current_user_in_root(root_.host_path(), u"clerk", u"Users");
  ASSERT_TRUE(WritePrivateProfileStringW(u"s", u"k", u"first", u"C:\\Shared\\u.ini"));
  const auto folder = root_.host_path_of(u"C:\\Shared");
  write_host_file(folder / "u.ini.~12345678", "the user's own");
  write_host_file(folder / "u.ini.~12345678.lock", kOldLockText);

  ASSERT_TRUE(WritePrivateProfileStringW(u"s", u"k", u"second", u"C:\\Shared\\u.ini"));
  ASSERT_TRUE(CopyFileW(u"C:\\Shared\\u.ini", u"C:\\Shared\\u.ini.bak", FALSE));
  EXPECT_EQ(read_host_file(folder / "u.ini.~12345678"), platform_test::bytes_of("the user's own"));
  EXPECT_EQ(read_host_file(folder / "u.ini.~12345678.lock"), platform_test::bytes_of(kOldLockText));
  EXPECT_EQ(sorted_names_in(folder),
            (std::vector<std::string>{"u.ini", "u.ini.bak", "u.ini.~12345678", "u.ini.~12345678.lock"}));
}

// A plain user's writer killed in a folder where plain users may only add files leaves its new
// file under its name, which no plain user may delete: it stays through the user's later writers
// beside the file, and goes with the next writer of a user who may delete there.
TEST_F(NamesBesideTest, WhatAWriterLeftThatTheCallerMayNotDeleteWaitsForOneWhoMay) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Drop", nullptr));
  ASSERT_TRUE(set_access_list(
      u"C:\\Drop", access_list({{DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT},
                                 {DOMAIN_ALIAS_RID_USERS, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_GENERIC_READ,
                                  SUB_CONTAINERS_AND_OBJECTS_INHERIT}})));
  winplat::testing::set_file_access_enforced_in_root(root_.host_path(), true);
  winplat::testing::set_current_user_in_root(root_.host_path(), u"clerk", u"Users");
  const std::u16string file = u"C:\\Drop\\u.dat";
  const auto claim_and_release = [&file] {
    winplat::NameBeside name;
    return name.claim(file.c_str());
  };
  ASSERT_TRUE(killed_in_child([&] {
    winplat::NameBeside name;
    if (!name.claim(file.c_str())) return;
    const HANDLE made =
        CreateFileW(name.name(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) return;
    CloseHandle(made);
    ::raise(SIGKILL);
  }));
  const auto folder = root_.host_path_of(u"C:\\Drop");
  const auto left = others_in(folder, {});
  ASSERT_EQ(left.size(), 1u);

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(claim_and_release()) << GetLastError();
    EXPECT_EQ(others_in(folder, {}), left) << "round " << round;
  }
  winplat::testing::set_current_user_in_root(root_.host_path(), u"admin", u"Administrators, Users");
  ASSERT_TRUE(claim_and_release()) << GetLastError();
  EXPECT_EQ(others_in(folder, {}), std::vector<std::string>{});
}

// A writer killed as it writes its lock file, before the lock holds the file's path, leaves an
// empty lock file where only the platform writes; the next writer beside that file takes it back.
TEST_F(NamesBesideTest, AnEmptyLockFileAKilledWriterLeftGoesWithTheNextWriter) {
  const std::u16string ini = u"C:\\Data\\e.ini";
  write_host_file(root_.host_path_of(ini), "[s]\r\nk=v\r\n");
  const auto writers = root_.host_path() / ".security" / "writers";
  const auto lock_files = [&writers] {
    std::vector<std::string> found;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(writers, error), end; !error && entry != end;
         entry.increment(error)) {
      if (entry->is_regular_file()) found.push_back(entry->path().filename().string());
    }
    return found;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // No byte may be written: the first write, the lock file's, ends the process.
    const rlimit limit{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    WritePrivateProfileStringW(u"s", u"k", u"lost", ini.c_str());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "wait status " << status;
  ASSERT_EQ(lock_files().size(), 1u);

  ASSERT_TRUE(WritePrivateProfileStringW(u"s", u"k", u"kept", ini.c_str())) << GetLastError();
  EXPECT_EQ(lock_files(), std::vector<std::string>{});
  EXPECT_EQ(read_host_file(root_.host_path_of(ini)), platform_test::bytes_of("[s]\r\nk=kept\r\n"));
  EXPECT_EQ(others_in(root_.host_path_of(ini).parent_path(), {"e.ini"}), std::vector<std::string>{});
}

// ---- The platform's own files ------------------------------------------------------------------

// Plain users' processes killed while they write the store of marks leave its copies beside it,
// which they may not delete as a file of theirs: the next change of a mark by a plain user takes
// them all back, and is made.
TEST_F(NamesBesideTest, CopiesOfTheStoresThatKilledWritersLeftGoWithAPlainUsersNextChange) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared", nullptr));
  ASSERT_TRUE(set_access_list(u"C:\\Shared", access_list({{DOMAIN_ALIAS_RID_USERS, FILE_ALL_ACCESS,
                                                             SUB_CONTAINERS_AND_OBJECTS_INHERIT},
                                                            {DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS}})));
  const auto file_n = [](int n) { return numbered(u"C:\\Shared\\a file marked by a plain user ", n) + u".txt"; };
  for (int n = 0; n < 12; ++n) {
    write_host_file(root_.host_path_of(file_n(n)), "text");
    ASSERT_TRUE(SetFileAttributesW(file_n(n).c_str(), FILE_ATTRIBUTE_HIDDEN));
  }
  winplat::testing::set_file_access_enforced_in_root(root_.host_path(), true);
  winplat::testing::set_current_user_in_root(root_.host_path(), u"clerk", u"Users");
  const std::filesystem::path security = root_.host_path() / ".security";
  const auto copies_of_marks = [&security] {
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(security)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("marks.~")) copies.push_back(name);
    }
    return copies;
  };

  // Each writer dies as it writes the new store: the host's limit on the size of the files a
  // process writes ends it there, as a kill would.
  for (int n = 0; n < 100; ++n) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit limit{128, 128};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      SetFileAttributesW(file_n(n % 12).c_str(), FILE_ATTRIBUTE_READONLY);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "wait status " << status;
  }
  ASSERT_FALSE(copies_of_marks().empty());

  EXPECT_TRUE(SetFileAttributesW(file_n(0).c_str(), FILE_ATTRIBUTE_SYSTEM)) << GetLastError();
  EXPECT_EQ(GetFileAttributesW(file_n(0).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(GetFileAttributesW(file_n(1).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(copies_of_marks(), std::vector<std::string>{});
}

}  // namespace
