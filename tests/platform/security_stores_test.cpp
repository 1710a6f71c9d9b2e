// The file marks and access lists every process of a machine keeps in one store each: processes
// that change the marks and lists of some files at once lose none of them, and meanwhile every
// check on other files still finds their marks and lists. A file's list and marks go with it
// when it is renamed, moved or removed, and a rename cut short at any step, by a fault or a
// killed process, leaves the file under one of its names with both. A second process doing the
// opposite call at the same moment (making the name a rename takes, removing the name a maker
// marks) loses no mark, no list and no file. A process held inside a long call (a copy, a
// listing) keeps no other process waiting, and one held between a name's status and its marks
// answers of one file.
#include "platform/platform_test_support.h"

#include <winplat/files.h>
#include <winplat/icm.h>
#include <winplat/ini.h>
#include <winplat/installation.h>
#include <winplat/security.h>
#include <winplat/testing/access_lists.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/processes.h>
#include <winplat/testing/system.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using platform_test::PlatformTest;
using platform_test::read_host_file;
using platform_test::sentinel_error;
using platform_test::write_host_file;
using winplat::testing::StoreStep;
using winplat::testing::access_list;
using winplat::testing::set_access_list;

constexpr int kFilesEach = 4;
constexpr int kRounds = 150;
constexpr const char* kText = "[a]\r\nb=c\r\n";

std::vector<BYTE> list_on(const std::u16string& path) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<BYTE> bytes;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                            &descriptor) == ERROR_SUCCESS) {
    bytes.assign(reinterpret_cast<BYTE*>(list), reinterpret_cast<BYTE*>(list) + list->AclSize);
    LocalFree(descriptor);
  }
  return bytes;
}

std::u16string file_of(char16_t kind, int process, int n) {
  return u"C:\\Shared\\" + std::u16string(1, kind) + static_cast<char16_t>(u'0' + process) +
         static_cast<char16_t>(u'0' + n) + u".txt";
}

// What changer p leaves on its nth file at the end: hidden, system or both, by its last round.
DWORD final_marks(int p, int n) { return (p + n) % 2 == 0 ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_SYSTEM; }
// The rights changer p leaves on its nth file: read, with write on every other file.
DWORD final_rights(int n) { return FILE_GENERIC_READ | (n % 2 == 0 ? FILE_GENERIC_WRITE : 0); }

// One entry of a path's list as GetNamedSecurityInfoW gives it, its group told by the SID's last
// part (DOMAIN_ALIAS_RID_ADMINS, DOMAIN_ALIAS_RID_USERS).
struct Entry {
  BYTE type;
  BYTE flags;
  DWORD mask;
  DWORD group;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& entry, std::ostream* out) {
  *out << "{type " << int(entry.type) << ", flags 0x" << std::hex << int(entry.flags) << ", mask 0x" << entry.mask
       << ", group 0x" << entry.group << std::dec << "}";
}

std::vector<Entry> entries_on(const std::u16string& path) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<Entry> entries;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return entries;
  }
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(list, i, &ace)) break;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    const auto* sid = reinterpret_cast<const BYTE*>(&allowed->SidStart);
    DWORD group = 0;
    std::memcpy(&group, sid + 8 + 4 * (sid[1] - 1), 4);
    entries.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask, group});
  }
  LocalFree(descriptor);
  return entries;
}

// The lists the tests give and find: the administrators' own, what a file inherits from the
// shared folder (plain users may do everything), and plain users' reading, own or inherited.
const std::vector<Entry> administrators_own{{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_ALL_ACCESS, DOMAIN_ALIAS_RID_ADMINS}};
const std::vector<Entry> inherited_from_shared{
    {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_ALL_ACCESS, DOMAIN_ALIAS_RID_USERS}};
const std::vector<Entry> readers_own{{ACCESS_ALLOWED_ACE_TYPE, 0, FILE_GENERIC_READ, DOMAIN_ALIAS_RID_USERS}};
const std::vector<Entry> readers_inherited{
    {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_GENERIC_READ, DOMAIN_ALIAS_RID_USERS}};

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

// A process of its own running body(), held where the call it makes passes the pause point until
// the test lets it go on.
class HeldProcess {
 public:
  HeldProcess(winplat::testing::PausePoint point, const std::function<bool()>& body) {
    int told[2];
    int resume[2];
    if (::pipe(told) != 0) return;
    if (::pipe(resume) != 0) {
      close_both(told);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(told[0]);
      ::close(resume[1]);
      winplat::testing::pause_at(point, told[1], resume[0]);
      ::_exit(body() ? 0 : 1);
    }
    ::close(told[1]);
    ::close(resume[0]);
    told_ = told[0];
    resume_ = resume[1];
  }
  ~HeldProcess() {
    resume();
    finished();
    if (told_ >= 0) ::close(told_);
  }
  HeldProcess(const HeldProcess&) = delete;
  HeldProcess& operator=(const HeldProcess&) = delete;

  // Waits until the process is held; false when it ended before it got there.
  bool held() {
    char byte = 0;
    return pid_ > 0 && told_ >= 0 && ::read(told_, &byte, 1) == 1;
  }
  // A byte, not the end of the pipe: processes forked meanwhile hold its end too.
  void resume() {
    if (resume_ < 0) return;
    const char byte = 1;
    while (::write(resume_, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(resume_);
    resume_ = -1;
  }
  // Lets it go on and waits for its end: whether body answered true.
  bool finished() {
    resume();
    if (pid_ <= 0) return exited_ok_;
    int status = 0;
    exited_ok_ = ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
    return exited_ok_;
  }

 private:
  static void close_both(int ends[2]) {
    ::close(ends[0]);
    ::close(ends[1]);
  }

  pid_t pid_ = -1;
  int told_ = -1;
  int resume_ = -1;
  bool exited_ok_ = false;
};

// How a process that ran beside a held one fared.
struct BesideRun {
  bool waited = false;  // it came to wait for another process's hold on the stores
  bool ok = false;      // it ended and body answered true
};

// Runs body() in a process of its own and waits until it ends or is about to wait for another
// process's hold on the machine's stores; then, if it waits, lets the held process go on so that
// it can end.
BesideRun run_beside(HeldProcess& held, const std::function<bool()>& body) {
  BesideRun run;
  int waits[2];
  int ended[2];
  if (::pipe(waits) != 0) return run;
  if (::pipe(ended) != 0) {
    ::close(waits[0]);
    ::close(waits[1]);
    return run;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(waits[0]);
    ::close(ended[0]);
    winplat::testing::tell_when_waiting_for_stores(waits[1]);
    ::_exit(body() ? 0 : 1);
  }
  ::close(waits[1]);
  ::close(ended[1]);
  // The end of the pipe it holds closes when it ends; a byte on the other tells it waits.
  pollfd watched[2] = {{waits[0], POLLIN, 0}, {ended[0], POLLIN, 0}};
  while (::poll(watched, 2, -1) < 0 && errno == EINTR) {
  }
  char byte = 0;
  run.waited = (watched[0].revents & POLLIN) != 0 && ::read(waits[0], &byte, 1) == 1;
  held.resume();
  int status = 0;
  run.ok = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ::close(waits[0]);
  ::close(ended[0]);
  return run;
}

class SecurityStoresTest : public PlatformTest {
 protected:
  // As an administrator: a folder where plain users may do everything, and in it an ini only
  // administrators may touch.
  void share_folder_with_private_ini() {
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared", nullptr));
    ASSERT_TRUE(set_access_list(
        u"C:\\Shared", access_list(DOMAIN_ALIAS_RID_USERS, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT)));
    write_host_file(root_.host_path_of(private_), kText);
    ASSERT_TRUE(set_access_list(private_, access_list(DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS)));
  }

  void run_as_plain_user() {
    winplat::testing::set_file_access_enforced_in_root(root_.host_path(), true);
    winplat::testing::set_current_user_in_root(root_.host_path(), u"clerk", u"Users");
  }

  // A file made under the name as new, whose marks and list are then those of any new file.
  ::testing::AssertionResult made_plain(const std::u16string& path) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ::testing::AssertionFailure() << "not made, error " << GetLastError();
    CloseHandle(file);
    if (GetFileAttributesW(path.c_str()) != FILE_ATTRIBUTE_ARCHIVE) {
      return ::testing::AssertionFailure() << "made with marks 0x" << std::hex << GetFileAttributesW(path.c_str());
    }
    if (entries_on(path) != inherited_from_shared) {
      return ::testing::AssertionFailure() << "made with a list kept for the name";
    }
    return ::testing::AssertionSuccess();
  }

  const std::u16string read_only_ = u"C:\\Shared\\locked.ini";
  const std::u16string private_ = u"C:\\Shared\\private.ini";
  const std::u16string kept_ = u"C:\\Shared\\kept.txt";
};

TEST_F(SecurityStoresTest, ChangesInOtherProcessesLoseNoMarkAndNoListAndLetNoWriteThrough) {
  // As an administrator: besides the private ini, a read-only ini, one marked hidden and system,
  // and the changers' files.
  share_folder_with_private_ini();
  for (const auto& path : {read_only_, kept_}) write_host_file(root_.host_path_of(path), kText);
  ASSERT_TRUE(SetFileAttributesW(read_only_.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(kept_.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  const std::vector<BYTE> administrators_only = access_list(DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS);
  for (int p = 0; p < 2; ++p) {
    for (int n = 0; n < kFilesEach; ++n) {
      write_host_file(root_.host_path_of(file_of(u'm', p, n)), "m");
      write_host_file(root_.host_path_of(file_of(u'l', p, n)), "l");
    }
  }
  run_as_plain_user();

  // Two processes write the read-only ini and the private one, each write refused with error 5;
  // two change the marks of their files, two the lists of theirs.
  const std::u16string read_only = read_only_;
  const std::u16string private_file = private_;
  const bool all = winplat::testing::run_in_processes(6, [&](int process) {
    const int p = process % 2;
    bool ok = true;
    for (int round = 0; round < kRounds; ++round) {
      const int n = round % kFilesEach;
      switch (process / 2) {
        case 0: {
          const std::u16string& target = p == 0 ? read_only : private_file;
          SetLastError(0);
          ok = !WritePrivateProfileStringW(u"a", u"b", u"written", target.c_str()) &&
               GetLastError() == ERROR_ACCESS_DENIED && ok;
          break;
        }
        case 1:
          ok = SetFileAttributesW(file_of(u'm', p, n).c_str(), round + kFilesEach >= kRounds
                                                                   ? final_marks(p, n)
                                                                   : FILE_ATTRIBUTE_HIDDEN * (round % 2)) &&
               ok;
          break;
        default:
          ok = set_access_list(file_of(u'l', p, n), access_list(DOMAIN_ALIAS_RID_USERS, round + kFilesEach >= kRounds
                                                                              ? final_rights(n)
                                                                              : FILE_ALL_ACCESS)) &&
               ok;
          break;
      }
    }
    return ok;
  });
  EXPECT_TRUE(all) << "a write went through, or a change of marks or lists failed";

  // Files carry the archive mark besides those kept. Every list is read without enforcement.
  winplat::testing::set_file_access_enforced_in_root(root_.host_path(), false);
  constexpr DWORD archive = FILE_ATTRIBUTE_ARCHIVE;

  EXPECT_EQ(read_host_file(root_.host_path_of(read_only_)), platform_test::bytes_of(kText));
  EXPECT_EQ(read_host_file(root_.host_path_of(private_)), platform_test::bytes_of(kText));
  EXPECT_EQ(GetFileAttributesW(read_only_.c_str()), archive | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetFileAttributesW(kept_.c_str()), archive | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(list_on(private_), administrators_only);
  for (int p = 0; p < 2; ++p) {
    for (int n = 0; n < kFilesEach; ++n) {
      SCOPED_TRACE(testing::Message() << "changer " << p << " file " << n);
      EXPECT_EQ(GetFileAttributesW(file_of(u'm', p, n).c_str()), archive | final_marks(p, n));
      EXPECT_EQ(list_on(file_of(u'l', p, n)), access_list(DOMAIN_ALIAS_RID_USERS, final_rights(n)));
    }
  }
}

TEST_F(SecurityStoresTest, APlainUserWhoRenamesTheAdministratorsIniStillCannotReadOrWriteIt) {
  share_folder_with_private_ini();
  run_as_plain_user();
  const std::u16string renamed = u"C:\\Shared\\mine.ini";

  // The folder lets plain users rename and remove what is in it, as on the OS; the list goes
  // with the file.
  ASSERT_TRUE(MoveFileExW(private_.c_str(), renamed.c_str(), 0));
  SetLastError(sentinel_error);
  EXPECT_EQ(CreateFileW(renamed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(sentinel_error);
  WCHAR value[16] = {};
  EXPECT_EQ(GetPrivateProfileStringW(u"a", u"b", u"none", value, 16, renamed.c_str()), 4u);
  EXPECT_EQ(std::u16string(value), u"none");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(sentinel_error);
  EXPECT_FALSE(WritePrivateProfileStringW(u"a", u"b", u"written", renamed.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // Moved back, it is the administrators' file as it was, and the name it left keeps nothing.
  ASSERT_TRUE(MoveFileExW(renamed.c_str(), private_.c_str(), 0));
  EXPECT_TRUE(made_plain(renamed));
  winplat::testing::set_file_access_enforced_in_root(root_.host_path(), false);
  EXPECT_EQ(entries_on(private_), administrators_own);
  EXPECT_EQ(read_host_file(root_.host_path_of(private_)), platform_test::bytes_of(kText));
}

// What the names end with when a file moves within its folder: the file's own list and marks go
// to the new name, those of a file replaced there go, and the old name keeps nothing.
struct MoveEntriesCase {
  const char* name;
  bool source_listed;  // the administrators' own list; else the folder's, inherited
  DWORD source_marks;
  bool target_exists;  // with plain users' reading as its own list, and the system mark
  std::vector<Entry> list;
  DWORD marks;
};

class MoveEntriesTest : public SecurityStoresTest, public ::testing::WithParamInterface<MoveEntriesCase> {};

TEST_P(MoveEntriesTest, TheListAndMarksGoWithTheFile) {
  const MoveEntriesCase& c = GetParam();
  share_folder_with_private_ini();
  const std::u16string source = u"C:\\Shared\\source.ini";
  const std::u16string target = u"C:\\Shared\\target.ini";
  write_host_file(root_.host_path_of(source), "new");
  if (c.source_listed) {
    ASSERT_TRUE(set_access_list(source, access_list(DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS)));
  }
  ASSERT_TRUE(SetFileAttributesW(source.c_str(), c.source_marks));
  if (c.target_exists) {
    write_host_file(root_.host_path_of(target), "old");
    ASSERT_TRUE(set_access_list(target, access_list(DOMAIN_ALIAS_RID_USERS, FILE_GENERIC_READ)));
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_SYSTEM));
  }

  ASSERT_TRUE(MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(read_host_file(root_.host_path_of(target)), platform_test::bytes_of("new"));
  EXPECT_EQ(entries_on(target), c.list);
  EXPECT_EQ(GetFileAttributesW(target.c_str()), FILE_ATTRIBUTE_ARCHIVE | c.marks);
  EXPECT_TRUE(made_plain(source));
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MoveEntriesTest,
    ::testing::Values(
        MoveEntriesCase{"OwnListAndMarksToAFreeName", true, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, false,
                        administrators_own, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN},
        MoveEntriesCase{"OwnListAndMarksOverAFileWithItsOwn", true, FILE_ATTRIBUTE_READONLY, true, administrators_own,
                        FILE_ATTRIBUTE_READONLY},
        MoveEntriesCase{"NothingOwnOverAFileWithItsOwn", false, 0, true, inherited_from_shared, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SecurityStoresTest, AFileMovedIntoAnotherFolderKeepsTheListItInheritedUntilThatFolderGetsANewOne) {
  share_folder_with_private_ini();
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Office", nullptr));
  ASSERT_TRUE(set_access_list(
      u"C:\\Office", access_list(DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT)));
  write_host_file(root_.host_path_of(u"C:\\Office\\report.ini"), kText);

  // As on the OS, a move works out no inherited entries again: the file stays the
  // administrators', though the shared folder lets plain users do everything.
  ASSERT_TRUE(MoveFileExW(u"C:\\Office\\report.ini", u"C:\\Shared\\report.ini", 0));
  const std::vector<Entry> from_office{
      {ACCESS_ALLOWED_ACE_TYPE, INHERITED_ACE, FILE_ALL_ACCESS, DOMAIN_ALIAS_RID_ADMINS}};
  EXPECT_EQ(entries_on(u"C:\\Shared\\report.ini"), from_office);

  // A new list on the folder is passed on to it as to every file that inherits there.
  ASSERT_TRUE(set_access_list(
      u"C:\\Shared", access_list(DOMAIN_ALIAS_RID_USERS, FILE_GENERIC_READ, SUB_CONTAINERS_AND_OBJECTS_INHERIT)));
  EXPECT_EQ(entries_on(u"C:\\Shared\\report.ini"), readers_inherited);
  EXPECT_EQ(entries_on(private_), administrators_own);
}

TEST_F(SecurityStoresTest, AFileMovedToAnotherDriveKeepsItsMarksAndTakesItsNewFoldersList) {
  share_folder_with_private_ini();
  ASSERT_TRUE(SetFileAttributesW(private_.c_str(), FILE_ATTRIBUTE_READONLY));
  std::filesystem::create_directories(root_.host_path_of(u"D:\\Data"));
  ASSERT_TRUE(set_access_list(
      u"D:\\Data", access_list(DOMAIN_ALIAS_RID_USERS, FILE_GENERIC_READ, SUB_CONTAINERS_AND_OBJECTS_INHERIT)));

  ASSERT_TRUE(MoveFileExW(private_.c_str(), u"D:\\Data\\private.ini", MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(entries_on(u"D:\\Data\\private.ini"), readers_inherited);
  EXPECT_EQ(GetFileAttributesW(u"D:\\Data\\private.ini"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(read_host_file(root_.host_path_of(u"D:\\Data\\private.ini")), platform_test::bytes_of(kText));
  EXPECT_TRUE(made_plain(private_));
}

TEST_F(SecurityStoresTest, ARemovedFilesListGoesWithIt) {
  share_folder_with_private_ini();
  ASSERT_TRUE(DeleteFileW(private_.c_str()));
  EXPECT_TRUE(made_plain(private_));
}

// A rename of a read-only file with its own list over a file with its own, stopped at each step.
struct CutShortCase {
  const char* name;
  StoreStep step;
  bool killed;  // else the step fails
  bool moved;   // the file stands under its new name
};

class RenameCutShortTest : public SecurityStoresTest, public ::testing::WithParamInterface<CutShortCase> {};

TEST_P(RenameCutShortTest, LeavesTheFileUnderOneOfItsNamesWithItsListAndMarks) {
  const CutShortCase& c = GetParam();
  share_folder_with_private_ini();
  constexpr DWORD marks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(SetFileAttributesW(private_.c_str(), marks));
  const std::u16string target = u"C:\\Shared\\target.ini";
  write_host_file(root_.host_path_of(target), "old");
  ASSERT_TRUE(set_access_list(target, access_list(DOMAIN_ALIAS_RID_USERS, FILE_GENERIC_READ)));
  ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_SYSTEM));
  write_host_file(root_.host_path_of(kept_), kText);

  const std::u16string source = private_;
  if (c.killed) {
    ASSERT_TRUE(killed_in_child([&] {
      winplat::testing::kill_after_step(c.step);
      MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    }));
  } else {
    winplat::testing::fail_step(c.step);
    SetLastError(sentinel_error);
    EXPECT_EQ(MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING), c.moved ? TRUE : FALSE);
    EXPECT_EQ(GetLastError(), c.moved ? sentinel_error : static_cast<DWORD>(ERROR_WRITE_FAULT));
  }

  // As the stop left it, and again once a later change of the stores has tidied up.
  const std::u16string& stands = c.moved ? target : source;
  for (const char* when : {"as left", "after a later change"}) {
    SCOPED_TRACE(when);
    EXPECT_EQ(read_host_file(root_.host_path_of(stands)), platform_test::bytes_of(kText));
    EXPECT_EQ(GetFileAttributesW(stands.c_str()), FILE_ATTRIBUTE_ARCHIVE | marks);
    EXPECT_EQ(entries_on(stands), administrators_own);
    if (c.moved) {
      EXPECT_EQ(GetFileAttributesW(source.c_str()), INVALID_FILE_ATTRIBUTES);
    } else {
      EXPECT_EQ(read_host_file(root_.host_path_of(target)), platform_test::bytes_of("old"));
      EXPECT_EQ(GetFileAttributesW(target.c_str()), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM);
      EXPECT_EQ(entries_on(target), readers_own);
    }
    winplat::testing::clear_faults();
    ASSERT_TRUE(SetFileAttributesW(kept_.c_str(), FILE_ATTRIBUTE_HIDDEN));
  }
  if (c.moved) {
    EXPECT_TRUE(made_plain(source));
  }
  run_as_plain_user();
  SetLastError(sentinel_error);
  EXPECT_EQ(CreateFileW(stands.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RenameCutShortTest,
    ::testing::Values(CutShortCase{"KilledOnceStaged", StoreStep::Staged, true, false},
                      CutShortCase{"KilledOnceNoted", StoreStep::Recorded, true, false},
                      CutShortCase{"KilledOnceRenamed", StoreStep::HostChanged, true, true},
                      CutShortCase{"KilledOnceListsPlaced", StoreStep::ListsPlaced, true, true},
                      CutShortCase{"KilledOnceMarksPlaced", StoreStep::MarksPlaced, true, true},
                      CutShortCase{"StagingFails", StoreStep::Staged, false, false},
                      CutShortCase{"NotingFails", StoreStep::Recorded, false, false},
                      CutShortCase{"RenameFails", StoreStep::HostChanged, false, false},
                      CutShortCase{"PlacingListsFails", StoreStep::ListsPlaced, false, true},
                      CutShortCase{"PlacingMarksFails", StoreStep::MarksPlaced, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A second process doing the opposite call at the same moment ------------------------------

// Each side loops a bounded number of times; the side that makes files tells the others it is
// done through a file on the host, which the platform's calls never look at.
constexpr int kMakes = 60;
constexpr int kAttempts = 20000;

std::u16string numbered(const char16_t* stem, int process, int n) {
  return u"C:\\Shared\\" + std::u16string(stem) + static_cast<char16_t>(u'0' + process) + u"_" +
         std::u16string(1, static_cast<char16_t>(u'a' + n / 26)) + static_cast<char16_t>(u'a' + n % 26) + u".bin";
}

// Renamers move x.bin to names of their own while another process keeps putting a file under
// x.bin: two renamers beside a process that copies a read-only file there (fail-if-exists); one
// beside a process that moves hidden files with the administrators' own list over it, or that
// moves such a file there and rewrites it as an ini (a rewrite is a new host file under the name,
// and one that finds the name gone makes a plain file). Every renamed file keeps its mark and its
// list, and no file made is lost or found twice.
enum class Maker { CopiesReadOnly, MovesOverIt, MovesThereAndRewrites };

struct RenameRaceCase {
  const char* name;
  Maker maker;
  int renamers;
};

class RenameAgainstReplacementTest : public SecurityStoresTest, public ::testing::WithParamInterface<RenameRaceCase> {};

TEST_P(RenameAgainstReplacementTest, EveryRenamedFileKeepsItsMarkAndList) {
  const RenameRaceCase& c = GetParam();
  share_folder_with_private_ini();
  const std::u16string name = u"C:\\Shared\\x.bin";
  const std::u16string source = u"C:\\Shared\\source.bin";
  const bool copies = c.maker == Maker::CopiesReadOnly;
  const DWORD marks = copies ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_HIDDEN;
  if (copies) {
    write_host_file(root_.host_path_of(source), "copied");
    ASSERT_TRUE(SetFileAttributesW(source.c_str(), marks));
  } else {
    for (int n = 0; n < kMakes; ++n) {
      write_host_file(root_.host_path_of(numbered(u"pool", 0, n)), "[s]\r\nseed=" + std::to_string(n) + "\r\n");
      ASSERT_TRUE(set_access_list(numbered(u"pool", 0, n), access_list(DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS)));
      ASSERT_TRUE(SetFileAttributesW(numbered(u"pool", 0, n).c_str(), marks));
    }
  }
  const auto done = root_.host_path() / "maker-done";

  const bool all = winplat::testing::run_in_processes(c.renamers + 1, [&](int process) {
    if (process == c.renamers) {
      int made = 0;
      for (int attempt = 0; attempt < kAttempts && made < kMakes; ++attempt) {
        const std::u16string pool = numbered(u"pool", 0, made);
        const DWORD over = c.maker == Maker::MovesOverIt ? MOVEFILE_REPLACE_EXISTING : 0;
        const bool put = copies ? CopyFileW(source.c_str(), name.c_str(), TRUE)
                                : MoveFileExW(pool.c_str(), name.c_str(), over);
        if (!put) continue;
        ++made;
        if (c.maker == Maker::MovesThereAndRewrites) WritePrivateProfileStringW(u"a", u"b", u"c", name.c_str());
      }
      write_host_file(done, std::to_string(made));
      return made == kMakes;
    }
    int renamed = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const bool last = std::filesystem::exists(done);
      if (MoveFileExW(name.c_str(), numbered(u"r", process, renamed).c_str(), 0)) ++renamed;
      if (last) break;
    }
    return true;
  });
  ASSERT_TRUE(all) << "the maker could not put every file under x.bin";

  std::vector<std::u16string> found;
  for (int process = 0; process < c.renamers; ++process) {
    for (int n = 0; GetFileAttributesW(numbered(u"r", process, n).c_str()) != INVALID_FILE_ATTRIBUTES; ++n) {
      found.push_back(numbered(u"r", process, n));
    }
  }
  if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) found.push_back(name);
  int unmarked = 0;
  int unlisted = 0;
  std::vector<int> moved;
  for (const auto& file : found) {
    // A file from the pool tells its number; a rewrite that found the name gone made a plain one.
    const auto bytes = read_host_file(root_.host_path_of(file));
    const std::string text(bytes.begin(), bytes.end());
    const auto seed = text.find("seed=");
    const bool pooled = !copies && seed != std::string::npos;
    if (pooled) moved.push_back(std::stoi(text.substr(seed + 5)));
    const bool plain = !copies && !pooled;
    unmarked += GetFileAttributesW(file.c_str()) != (FILE_ATTRIBUTE_ARCHIVE | (plain ? 0 : marks));
    unlisted += entries_on(file) != (pooled ? administrators_own : inherited_from_shared);
  }
  EXPECT_EQ(unmarked, 0) << "of " << found.size() << " files";
  EXPECT_EQ(unlisted, 0) << "of " << found.size() << " files";
  std::sort(moved.begin(), moved.end());
  if (copies) {
    // Every copy made stands under one name.
    EXPECT_EQ(found.size(), static_cast<std::size_t>(kMakes));
  } else if (c.maker == Maker::MovesThereAndRewrites) {
    std::vector<int> every(kMakes);
    for (int n = 0; n < kMakes; ++n) every[n] = n;
    EXPECT_EQ(moved, every);
  } else {
    // A file moved over x.bin replaces the one there; none stands under two names.
    EXPECT_EQ(std::adjacent_find(moved.begin(), moved.end()), moved.end());
    EXPECT_TRUE(!moved.empty() && moved.back() == kMakes - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Makers, RenameAgainstReplacementTest,
                         ::testing::Values(RenameRaceCase{"TwoBesideACopier", Maker::CopiesReadOnly, 2},
                                           RenameRaceCase{"OneBesideAMoverOverIt", Maker::MovesOverIt, 1},
                                           RenameRaceCase{"OneBesideAnIniWriter", Maker::MovesThereAndRewrites, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// One process deletes d.bin over and over; another makes it anew, gives it hidden and system
// marks or the administrators' own list, and reads them back. While the file it made stands
// (its handle still counts a link), what it gave is there.
enum class Given { Marks, List };

struct DeleteRaceCase {
  const char* name;
  Given given;
};

class DeleteAgainstMakerTest : public SecurityStoresTest, public ::testing::WithParamInterface<DeleteRaceCase> {};

TEST_P(DeleteAgainstMakerTest, AFileThatStandsKeepsWhatItWasGiven) {
  const DeleteRaceCase& c = GetParam();
  share_folder_with_private_ini();
  const std::u16string name = u"C:\\Shared\\d.bin";
  const auto done = root_.host_path() / "maker-done";
  constexpr int kGiven = 150;

  const bool all = winplat::testing::run_in_processes(2, [&](int process) {
    if (process == 0) {
      for (int attempt = 0; attempt < kAttempts && !std::filesystem::exists(done); ++attempt) DeleteFileW(name.c_str());
      return true;
    }
    int given = 0;
    int lost = 0;
    for (int attempt = 0; attempt < kAttempts && given < kGiven; ++attempt) {
      constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
      const HANDLE file =
          CreateFileW(name.c_str(), GENERIC_READ, share_all, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) continue;
      const bool set = c.given == Given::Marks
                           ? SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) != FALSE
                           : set_access_list(name, access_list(DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS));
      if (set) {
        ++given;
        const bool there = c.given == Given::Marks
                               ? GetFileAttributesW(name.c_str()) ==
                                     (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)
                               : entries_on(name) == administrators_own;
        BY_HANDLE_FILE_INFORMATION info{};
        const bool stands = GetFileInformationByHandle(file, &info) && info.nNumberOfLinks > 0;
        lost += !there && stands;
      }
      CloseHandle(file);
    }
    write_host_file(done, std::to_string(lost) + " of " + std::to_string(given));
    return lost == 0;
  });
  const auto told = read_host_file(done);
  EXPECT_TRUE(all) << "lost from a file that stands: " << std::string(told.begin(), told.end());
}

INSTANTIATE_TEST_SUITE_P(Makers, DeleteAgainstMakerTest,
                         ::testing::Values(DeleteRaceCase{"Marked", Given::Marks},
                                           DeleteRaceCase{"Restricted", Given::List}),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain user keeps doing one call on x.bin (giving it a list or a mark of its own, opening and
// reading it, reading it as a profile, copying it, reading its list) while an administrator's
// process keeps putting a file there that the user may change, then one of the administrators'
// own over it, and then moves that one away. What the user does reaches only a file it may
// reach: no administrators' file takes its list or its mark, and none of their text or lists
// reaches it.
enum class UserCall { SetsList, SetsMark, OpensAndReads, ReadsProfile, Copies, ReadsList };

struct UserCallCase {
  const char* name;
  UserCall call;
};

class UserAgainstReplacementTest : public SecurityStoresTest, public ::testing::WithParamInterface<UserCallCase> {};

TEST_P(UserAgainstReplacementTest, ReachesOnlyAFileTheUserMay) {
  const UserCall call = GetParam().call;
  share_folder_with_private_ini();
  const std::u16string name = u"C:\\Shared\\x.bin";
  for (int n = 0; n < kMakes; ++n) {
    write_host_file(root_.host_path_of(numbered(u"user", 0, n)), "[s]\r\nowner=user\r\n");
    write_host_file(root_.host_path_of(numbered(u"pool", 0, n)), "[s]\r\nowner=administrators\r\n");
    ASSERT_TRUE(set_access_list(numbered(u"pool", 0, n), access_list(DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS)));
  }
  // The administrator (a user too, so that the user's files are its to move) keeps the machine as
  // it was read before the user's process changed it.
  winplat::testing::set_file_access_enforced_in_root(root_.host_path(), true);
  winplat::testing::set_current_user_in_root(root_.host_path(), u"admin", u"Administrators, Users");
  ASSERT_EQ(GetFileAttributesW(numbered(u"pool", 0, 0).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  const auto done = root_.host_path() / "maker-done";
  const auto seen = root_.host_path() / "user-saw";

  const bool all = winplat::testing::run_in_processes(2, [&](int process) {
    if (process == 0) {
      winplat::testing::set_current_user_in_root(root_.host_path(), u"clerk", u"Users");
      const std::vector<BYTE> users_own = access_list(DOMAIN_ALIAS_RID_USERS, FILE_ALL_ACCESS);
      const std::u16string copy = u"C:\\Shared\\copy.bin";
      int read = 0;
      int foreign = 0;
      for (int attempt = 0; attempt < kAttempts && !std::filesystem::exists(done); ++attempt) {
        std::string text;
        switch (call) {
          case UserCall::SetsList: set_access_list(name, users_own); break;
          case UserCall::SetsMark: SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN); break;
          case UserCall::OpensAndReads: {
            const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE) break;
            char buffer[64] = {};
            DWORD got = 0;
            if (ReadFile(file, buffer, sizeof buffer, &got, nullptr)) text.assign(buffer, got);
            CloseHandle(file);
            break;
          }
          case UserCall::ReadsProfile: {
            WCHAR owner[32] = {};
            if (GetPrivateProfileStringW(u"s", u"owner", u"", owner, 32, name.c_str()) > 0) {
              text = std::string(owner, owner + std::char_traits<char16_t>::length(owner));
            }
            break;
          }
          case UserCall::Copies:
            if (CopyFileW(name.c_str(), copy.c_str(), FALSE)) {
              const auto bytes = read_host_file(root_.host_path_of(copy));
              text.assign(bytes.begin(), bytes.end());
            }
            break;
          case UserCall::ReadsList:
            if (const auto entries = entries_on(name); !entries.empty()) {
              text = entries == administrators_own ? "administrators' list" : "a list of the user's";
            }
            break;
        }
        read += text.empty() ? 0 : 1;
        foreign += text.find("administrators") != std::string::npos ? 1 : 0;
      }
      write_host_file(seen, std::to_string(foreign) + " of " + std::to_string(read));
      return true;
    }
    int kept = 0;
    for (int n = 0; n < kMakes; ++n) {
      const bool put = MoveFileExW(numbered(u"user", 0, n).c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING) &&
                       MoveFileExW(numbered(u"pool", 0, n).c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING) &&
                       MoveFileExW(name.c_str(), numbered(u"kept", 0, n).c_str(), 0);
      kept += put ? 1 : 0;
    }
    write_host_file(done, std::to_string(kept));
    return kept == kMakes;
  });
  ASSERT_TRUE(all) << "the administrator's process could not move every file";
  int listed = 0;
  int marked = 0;
  for (int n = 0; n < kMakes; ++n) {
    listed += entries_on(numbered(u"kept", 0, n)) != administrators_own;
    marked += GetFileAttributesW(numbered(u"kept", 0, n).c_str()) != FILE_ATTRIBUTE_ARCHIVE;
  }
  EXPECT_EQ(listed, 0) << "administrators' files with the user's list, of " << kMakes;
  EXPECT_EQ(marked, 0) << "administrators' files with the user's mark, of " << kMakes;
  const auto told = read_host_file(seen);
  const std::string reads(told.begin(), told.end());
  EXPECT_EQ(reads.substr(0, reads.find(' ')), "0") << "reads of the administrators' text or list: " << reads;
  const bool reads_some = call != UserCall::SetsList && call != UserCall::SetsMark;
  if (reads_some) {
    EXPECT_NE(reads.substr(reads.find("of ") + 3), "0") << "the user read none of its own files";
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, UserAgainstReplacementTest,
                         ::testing::Values(UserCallCase{"SetsList", UserCall::SetsList},
                                           UserCallCase{"SetsMark", UserCall::SetsMark},
                                           UserCallCase{"OpensAndReads", UserCall::OpensAndReads},
                                           UserCallCase{"ReadsProfile", UserCall::ReadsProfile},
                                           UserCallCase{"Copies", UserCall::Copies},
                                           UserCallCase{"ReadsList", UserCall::ReadsList}),
                         [](const auto& info) { return std::string(info.param.name); });

// A move of a read-only, hidden file with the administrators' own list to another drive, its
// process killed after a step; then, where the file has left, a new file is made under its old
// name, by CreateFileW or on the host (where it often takes the freed inode number). The next
// look at the stores finishes or undoes the move and leaves the new file as it was made.
enum class NewFile { None, ByCreateFile, OnTheHost };

struct KilledMoveCase {
  const char* name;
  StoreStep step;
  bool moved;
  NewFile made;
};

class KilledCrossDriveMoveTest : public SecurityStoresTest, public ::testing::WithParamInterface<KilledMoveCase> {};

TEST_P(KilledCrossDriveMoveTest, LosesNoFileAndTakesNoNewFileForTheMovedOne) {
  const KilledMoveCase& c = GetParam();
  share_folder_with_private_ini();
  constexpr DWORD marks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  ASSERT_TRUE(SetFileAttributesW(private_.c_str(), marks));
  std::filesystem::create_directories(root_.host_path_of(u"D:\\Data"));
  ASSERT_TRUE(set_access_list(
      u"D:\\Data", access_list(DOMAIN_ALIAS_RID_USERS, FILE_GENERIC_READ, SUB_CONTAINERS_AND_OBJECTS_INHERIT)));
  const std::u16string target = u"D:\\Data\\private.ini";

  const std::u16string source = private_;
  ASSERT_TRUE(killed_in_child([&] {
    winplat::testing::kill_after_step(c.step);
    MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED);
  }));
  if (c.made == NewFile::ByCreateFile) {
    const HANDLE file =
        CreateFileW(private_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    EXPECT_TRUE(write_all(file, "new"));
    CloseHandle(file);
  } else if (c.made == NewFile::OnTheHost) {
    write_host_file(root_.host_path_of(private_), "new");
  }

  // Looked at twice: the first look finishes what the killed process left.
  for (const char* when : {"first look", "second look"}) {
    SCOPED_TRACE(when);
    if (c.moved) {
      EXPECT_EQ(GetFileAttributesW(target.c_str()), FILE_ATTRIBUTE_ARCHIVE | marks);
      EXPECT_EQ(entries_on(target), readers_inherited);
      EXPECT_EQ(read_host_file(root_.host_path_of(target)), platform_test::bytes_of(kText));
      EXPECT_EQ(GetFileAttributesW(private_.c_str()), FILE_ATTRIBUTE_ARCHIVE);
      EXPECT_EQ(entries_on(private_), inherited_from_shared);
      EXPECT_EQ(read_host_file(root_.host_path_of(private_)), platform_test::bytes_of("new"));
    } else {
      EXPECT_EQ(GetFileAttributesW(private_.c_str()), FILE_ATTRIBUTE_ARCHIVE | marks);
      EXPECT_EQ(entries_on(private_), administrators_own);
      EXPECT_EQ(read_host_file(root_.host_path_of(private_)), platform_test::bytes_of(kText));
      EXPECT_EQ(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES);
    }
  }
  // Nothing is left beside the target once the move was noted (a copy its process left before
  // that is no change of the stores, and the next writer beside the target reclaims it).
  if (c.step == StoreStep::Staged) return;
  std::vector<std::string> in_data;
  for (const auto& entry : std::filesystem::directory_iterator(root_.host_path_of(u"D:\\Data"))) {
    in_data.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(in_data, c.moved ? std::vector<std::string>{"private.ini"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KilledCrossDriveMoveTest,
    ::testing::Values(
        KilledMoveCase{"KilledOnceStaged", StoreStep::Staged, false, NewFile::None},
        KilledMoveCase{"KilledOnceNoted", StoreStep::Recorded, false, NewFile::None},
        KilledMoveCase{"KilledOnceMovedThenMade", StoreStep::HostChanged, true, NewFile::ByCreateFile},
        KilledMoveCase{"KilledOnceMovedThenPutOnTheHost", StoreStep::HostChanged, true, NewFile::OnTheHost},
        KilledMoveCase{"KilledOnceListsPlacedThenMade", StoreStep::ListsPlaced, true, NewFile::ByCreateFile},
        KilledMoveCase{"KilledOnceListsPlacedThenPutOnTheHost", StoreStep::ListsPlaced, true, NewFile::OnTheHost},
        KilledMoveCase{"KilledOnceMarksPlacedThenMade", StoreStep::MarksPlaced, true, NewFile::ByCreateFile},
        KilledMoveCase{"KilledOnceMarksPlacedThenPutOnTheHost", StoreStep::MarksPlaced, true, NewFile::OnTheHost}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Checks of many processes beside a change -------------------------------------------------

// Twice as many plain users' processes as the machine has cores look at the stores in a loop (a
// profile read, an open and the attributes of one ini); once each has looked, another sets a mark
// and renames a file, over and over. Its changes all complete while they look: each reader stops
// on the changer's word, long before the end of its own loop. The wait hook counts how often the
// changer was about to wait for the stores.
TEST_F(SecurityStoresTest, ChecksOfManyProcessesKeepNoChangeWaitingLong) {
  share_folder_with_private_ini();
  const std::u16string ini = u"C:\\Shared\\read.ini";
  const std::u16string mark = u"C:\\Shared\\mark.txt";
  const std::u16string names[2] = {u"C:\\Shared\\a.txt", u"C:\\Shared\\b.txt"};
  write_host_file(root_.host_path_of(ini), "[s]\r\nk=v\r\n");
  write_host_file(root_.host_path_of(mark), "mark");
  write_host_file(root_.host_path_of(names[0]), "moved");
  run_as_plain_user();
  const auto done = root_.host_path() / "changer-done";
  const auto waited = root_.host_path() / "changer-waited";
  constexpr int kRounds = 40;
  constexpr int kMostLooks = 3000;
  const int readers = 2 * static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int started[2];
  ASSERT_EQ(::pipe(started), 0);

  const bool all = winplat::testing::run_in_processes(readers + 1, [&](int process) {
    if (process > 0) {
      ::close(started[0]);
      for (int look = 0; look < kMostLooks; ++look) {
        if (std::filesystem::exists(done)) return true;
        WCHAR value[4] = {};
        const HANDLE file = CreateFileW(ini.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        const bool seen = GetPrivateProfileStringW(u"s", u"k", u"", value, 4, ini.c_str()) == 1 &&
                          file != INVALID_HANDLE_VALUE && GetFileAttributesW(ini.c_str()) == FILE_ATTRIBUTE_ARCHIVE;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (look == 0 && ::write(started[1], "s", 1) != 1) return false;
        if (!seen) return false;
      }
      return false;
    }
    ::close(started[1]);
    char byte = 0;
    for (int reader = 0; reader < readers; ++reader) {
      if (::read(started[0], &byte, 1) != 1) return false;
    }
    int told[2];
    if (::pipe2(told, O_NONBLOCK) != 0) return false;
    winplat::testing::tell_when_waiting_for_stores(told[1]);
    bool ok = true;
    for (int round = 0; round < kRounds; ++round) {
      ok = SetFileAttributesW(mark.c_str(), round % 2 == 0 ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL) &&
           MoveFileExW(names[round % 2].c_str(), names[1 - round % 2].c_str(), 0) && ok;
    }
    winplat::testing::tell_when_waiting_for_stores(-1);
    int waits = 0;
    char bytes[64];
    for (ssize_t got; (got = ::read(told[0], bytes, sizeof bytes)) > 0;) waits += static_cast<int>(got);
    write_host_file(waited, std::to_string(waits));
    write_host_file(done, "done");
    return ok;
  });
  ::close(started[0]);
  ::close(started[1]);
  const auto told = read_host_file(waited);
  EXPECT_TRUE(all) << "a change failed, or a reader came to the end of its loop before the changes were made; "
                   << "the changer was about to wait " << std::string(told.begin(), told.end()) << " times";
}

// ---- A process held inside a long call ---------------------------------------------------------

// A plain user's process is held in the middle of a long call, a copy of a file, a listing of a
// folder or the rewrite of an ini (the largest the platform takes, one in a folder of many names,
// one beside pairs of a folder and a lock file the user made under names like a writer's);
// meanwhile another plain user's process opens and reads a file, reads a profile, lists a folder
// and marks a file, none of them those of the held call. Each of those is done without waiting for
// the held process, and the held call then ends as it would have.
enum class LongCall {
  Copies,
  MovesToAnotherDrive,
  InstallsProfile,
  Lists,
  RewritesLargestIni,
  RewritesIniAmongManyNames,
  RewritesIniBesideUsersPairs
};

struct LongCallCase {
  const char* name;
  LongCall call;
};

// The text that once told a writer's lock file beside the file it writes.
constexpr const char* kOldLockText = "held by the writer of the name beside\n";

class LongCallTest : public SecurityStoresTest, public ::testing::WithParamInterface<LongCallCase> {};

TEST_P(LongCallTest, KeepsNoOtherProcessWaiting) {
  const LongCall call = GetParam().call;
  share_folder_with_private_ini();
  const std::u16string colour = u"C:\\WINDOWS\\system32\\spool\\drivers\\color";
  std::filesystem::create_directories(root_.host_path_of(colour));
  std::filesystem::create_directories(root_.host_path_of(u"D:\\Data"));
  const std::vector<BYTE> users_all =
      access_list(DOMAIN_ALIAS_RID_USERS, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
  ASSERT_TRUE(set_access_list(colour, users_all));
  ASSERT_TRUE(set_access_list(u"D:\\Data", users_all));
  // Three chunks of a copy, each byte telling its place.
  std::string big(3u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  const std::u16string source = call == LongCall::InstallsProfile ? u"C:\\Shared\\big.icc" : u"C:\\Shared\\big.bin";
  write_host_file(root_.host_path_of(source), big);
  constexpr int kListed = 40;
  for (int n = 0; n < kListed; ++n) write_host_file(root_.host_path_of(numbered(u"many\\f", 0, n)), "f");
  write_host_file(root_.host_path_of(u"C:\\Shared\\other.ini"), "[s]\r\nk=v\r\n");
  write_host_file(root_.host_path_of(u"C:\\Shared\\Other\\one.txt"), "one");
  write_host_file(root_.host_path_of(u"C:\\Shared\\mark.txt"), "mark");
  // The ini rewritten: just under the largest the platform takes (16 MB), or a small one among
  // 20,000 other names, or beside 1,000 pairs a user made of a folder under a name like a writer's
  // and a lock file holding the text writers' lock files once held.
  const std::u16string ini = call == LongCall::RewritesIniAmongManyNames ? u"C:\\Shared\\Crowd\\u.ini"
                                                                          : u"C:\\Shared\\u.ini";
  std::string ini_text = "[s]\r\nk=old\r\n";
  if (call == LongCall::RewritesLargestIni) {
    const std::string line = "key=" + std::string(4090, 'v') + "\r\n";
    while (ini_text.size() + line.size() < (16u << 20) - 64) ini_text += line;
  }
  write_host_file(root_.host_path_of(ini), ini_text);
  if (call == LongCall::RewritesIniAmongManyNames) {
    const auto crowd = root_.host_path_of(u"C:\\Shared\\Crowd");
    for (int n = 0; n < 20000; ++n) write_host_file(crowd / ("f" + std::to_string(n) + ".txt"), "");
  }
  std::vector<std::filesystem::path> users_pairs;
  run_as_plain_user();
  if (call == LongCall::RewritesIniBesideUsersPairs) {
    for (int n = 0; n < 1000; ++n) {
      char token[16];
      std::snprintf(token, sizeof token, "%08x", 0x10000000u + static_cast<unsigned>(n) * 7919u);
      const std::u16string name = ini + u".~" + std::u16string(token, token + 8);
      ASSERT_TRUE(CreateDirectoryW(name.c_str(), nullptr)) << GetLastError();
      write_host_file(root_.host_path_of(name + u".lock"), kOldLockText);
      users_pairs.push_back(root_.host_path_of(name));
    }
  }

  const std::u16string copy = call == LongCall::Copies              ? u"C:\\Shared\\copy.bin"
                              : call == LongCall::MovesToAnotherDrive ? u"D:\\Data\\big.bin"
                                                                      : colour + u"\\big.icc";
  const bool rewrites = call == LongCall::RewritesLargestIni || call == LongCall::RewritesIniAmongManyNames ||
                        call == LongCall::RewritesIniBesideUsersPairs;
  const auto point = call == LongCall::Lists ? winplat::testing::PausePoint::ListingFolder
                     : rewrites             ? winplat::testing::PausePoint::RewritingProfile
                                            : winplat::testing::PausePoint::CopyingContent;
  HeldProcess held(point, [&] {
    switch (call) {
      case LongCall::Copies: return CopyFileW(source.c_str(), copy.c_str(), FALSE) != FALSE;
      case LongCall::MovesToAnotherDrive:
        return MoveFileExW(source.c_str(), copy.c_str(), MOVEFILE_COPY_ALLOWED) != FALSE &&
               GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES;
      case LongCall::InstallsProfile: return InstallColorProfileW(nullptr, source.c_str()) != FALSE;
      case LongCall::Lists: {
        WIN32_FIND_DATAW found{};
        const HANDLE search = FindFirstFileW(u"C:\\Shared\\many\\*", &found);
        if (search == INVALID_HANDLE_VALUE) return false;
        int names = 1;
        while (FindNextFileW(search, &found)) ++names;
        FindClose(search);
        return names == kListed;
      }
      case LongCall::RewritesLargestIni:
      case LongCall::RewritesIniAmongManyNames:
      case LongCall::RewritesIniBesideUsersPairs:
        return WritePrivateProfileStringW(u"s", u"k", u"new", ini.c_str()) != FALSE;
    }
    return false;
  });
  ASSERT_TRUE(held.held()) << "the long call ended before it was held";

  const BesideRun beside = run_beside(held, [] {
    const HANDLE file = CreateFileW(u"C:\\Shared\\other.ini", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char text[4] = {};
    DWORD got = 0;
    const bool read = ReadFile(file, text, 3, &got, nullptr) && std::string(text, got) == "[s]";
    CloseHandle(file);
    WCHAR value[8] = {};
    const bool profile = GetPrivateProfileStringW(u"s", u"k", u"", value, 8, u"C:\\Shared\\other.ini") == 1 &&
                         value == std::u16string(u"v");
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(u"C:\\Shared\\Other\\*", &found);
    const bool listed = search != INVALID_HANDLE_VALUE && found.cFileName == std::u16string(u"one.txt");
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    const bool marked = SetFileAttributesW(u"C:\\Shared\\mark.txt", FILE_ATTRIBUTE_HIDDEN) &&
                        GetFileAttributesW(u"C:\\Shared\\mark.txt") == (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
    return read && profile && listed && marked;
  });
  EXPECT_FALSE(beside.waited) << "the other process waited for the held one";
  EXPECT_TRUE(beside.ok) << "the other process's calls did not all succeed";
  EXPECT_TRUE(held.finished()) << "the long call failed once let go on";
  if (rewrites) {
    WCHAR value[8] = {};
    EXPECT_EQ(GetPrivateProfileStringW(u"s", u"k", u"", value, 8, ini.c_str()), 3u);
    EXPECT_EQ(std::u16string(value), u"new");
    for (const auto& pair : users_pairs) {
      EXPECT_TRUE(std::filesystem::is_directory(pair)) << pair;
      EXPECT_EQ(read_host_file(pair.string() + ".lock"), platform_test::bytes_of(kOldLockText));
    }
  } else if (call != LongCall::Lists) {
    EXPECT_EQ(read_host_file(root_.host_path_of(copy)), platform_test::bytes_of(big));
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, LongCallTest,
                         ::testing::Values(LongCallCase{"CopyFile", LongCall::Copies},
                                           LongCallCase{"MoveToAnotherDrive", LongCall::MovesToAnotherDrive},
                                           LongCallCase{"InstallColorProfile", LongCall::InstallsProfile},
                                           LongCallCase{"FindFirstFile", LongCall::Lists},
                                           LongCallCase{"LargestIniWrite", LongCall::RewritesLargestIni},
                                           LongCallCase{"IniWriteAmongManyNames", LongCall::RewritesIniAmongManyNames},
                                           LongCallCase{"IniWriteBesideAUsersPairs",
                                                        LongCall::RewritesIniBesideUsersPairs}),
                         [](const auto& info) { return std::string(info.param.name); });

// GetFileAttributesW held between a marked file's status and its marks while another process
// deletes the file: it answers of one file, the marked one or none, never of a file there without
// its marks; and the file goes.
TEST_F(SecurityStoresTest, AttributesHeldAgainstADeleteTellOfOneFile) {
  share_folder_with_private_ini();
  const std::u16string name = u"C:\\Shared\\d.bin";
  write_host_file(root_.host_path_of(name), "d");
  constexpr DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(name.c_str(), marks));
  const auto seen = root_.host_path() / "reader-saw";

  HeldProcess reader(winplat::testing::PausePoint::ReadingAttributes, [&] {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    write_host_file(seen, std::to_string(attributes));
    return true;
  });
  ASSERT_TRUE(reader.held());
  const BesideRun deleter = run_beside(reader, [&] { return DeleteFileW(name.c_str()) != FALSE; });
  EXPECT_TRUE(deleter.ok);
  ASSERT_TRUE(reader.finished());
  const auto told = read_host_file(seen);
  const DWORD attributes = static_cast<DWORD>(std::stoul(std::string(told.begin(), told.end())));
  EXPECT_TRUE(attributes == INVALID_FILE_ATTRIBUTES || attributes == (FILE_ATTRIBUTE_ARCHIVE | marks))
      << "attributes 0x" << std::hex << attributes;
  EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
