// The calls that install printers and their files: access lists of paths and their enforcement,
// CopyFileW, SetFileAttributesW, SetPrinterW, the driver store, AddPrinterW and connections.
#include "platform_test_support.h"

#include <winplat/files.h>
#include <winplat/icm.h>
#include <winplat/ini.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/security.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/system.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <vector>

namespace {

// Compared byte for byte with the SID that the default Users entry carries and with what
// CreateWellKnownSid writes for WinBuiltinUsersSid; its 16 bytes match the size that call reports.
constexpr BYTE kUsers[] = {1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x21, 2, 0, 0};

// One entry of a path's access list, copied out so it stays valid after the descriptor that held
// the list is freed.
struct Entry {
  BYTE type;
  BYTE flags;
  DWORD mask;
  // The SID's own bytes, of the length GetLengthSid reports, so tests compare SIDs with ==.
  std::vector<BYTE> sid;
};

// Returns the path's list entries in list order, or an empty vector when GetNamedSecurityInfoW
// fails; tests index the result by position, so the order matters.
std::vector<Entry> entries_of(const char16_t* path) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<Entry> out;
  if (GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                            &descriptor) != ERROR_SUCCESS) {
    return out;
  }
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(list, i, &ace);
    // Each entry is read through the ACCESS_ALLOWED_ACE layout, which access-denied entries share,
    // so the header, mask and SID come out the same way for both kinds.
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    const auto* sid = reinterpret_cast<const BYTE*>(&allowed->SidStart);
    // The SID is copied here because its bytes live inside the descriptor freed below.
    out.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask,
                   std::vector<BYTE>(sid, sid + GetLengthSid(const_cast<BYTE*>(sid)))});
  }
  // The list pointer points into the descriptor, so this one LocalFree releases both, and only
  // after every SID has been copied.
  LocalFree(descriptor);
  return out;
}

// Gives the Users group an entry on the path: granted or denied beside the path's list
// (GRANT_ACCESS, DENY_ACCESS) or as the whole list (SET_ACCESS).
DWORD users_entry(const char16_t* path, DWORD rights, ACCESS_MODE mode, DWORD inheritance) {
  PACL old_list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD status = ERROR_SUCCESS;
  // For SET_ACCESS the old list is never read and stays null, so SetEntriesInAclW builds a list
  // holding only the new entry, and that list replaces whatever the path had.
  if (mode != SET_ACCESS) {
    status = GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &old_list,
                                   nullptr, &descriptor);
    if (status != ERROR_SUCCESS) return status;
  }
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID users = nullptr;
  // Builds the Users group SID from the NT authority and two sub-authorities; the well-known SID
  // test checks the same call against kUsers.
  AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users);
  EXPLICIT_ACCESS_W access{};
  access.grfAccessPermissions = rights;
  access.grfAccessMode = mode;
  access.grfInheritance = inheritance;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  // With TrusteeForm set to TRUSTEE_IS_SID, the name field carries the SID pointer rather than a
  // string.
  access.Trustee.ptstrName = static_cast<LPWSTR>(users);
  PACL new_list = nullptr;
  // Merges the one entry into the old list, or into nothing, and hands back a new list; the path
  // is rewritten only when the merge succeeds, and the status returned is that of the last call
  // that ran.
  status = SetEntriesInAclW(1, &access, old_list, &new_list);
  if (status == ERROR_SUCCESS) {
    status = SetNamedSecurityInfoW(const_cast<LPWSTR>(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, new_list, nullptr);
  }
  FreeSid(users);
  LocalFree(new_list);
  // The descriptor is fetched only for modes other than SET_ACCESS, so it is freed only when it
  // was set.
  if (descriptor != nullptr) LocalFree(descriptor);
  return status;
}

// Grants the Users group the rights on the path, inherited below it.
DWORD grant_users(const char16_t* path, DWORD rights) {
  return users_entry(path, rights, GRANT_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT);
}

// Fixture over the platform test base; root_ is the machine's root, reached both through host
// paths and through platform paths.
class InstallationTest : public platform_test::PlatformTest {
 protected:
  // Turns on access-list enforcement in the root, then makes clerk of the Users group the current
  // user; tests call it after their setup, so lists are set and files placed before the plain user
  // acts.
  void become_plain_user() {
    winplat::testing::set_file_access_enforced_in_root(root_.host_path(), true);
    winplat::testing::set_current_user_in_root(root_.host_path(), u"clerk", u"Users");
  }
  // Writes through the host path with standard streams rather than the platform's calls, so the
  // platform's lists and marks play no part; binary mode keeps the bytes exact.
  void write_file(const std::u16string& path, std::string_view text) {
    std::ofstream(root_.host_path_of(path), std::ios::binary) << text;
  }
  // Reads through the host path, outside the platform's checks, so it shows what is really on disk
  // after a refused call.
  std::string read_file(const std::u16string& path) {
    std::ifstream in(root_.host_path_of(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

// ---- Access lists ---------------------------------------------------------------------------------

TEST_F(InstallationTest, APathWithoutAListHasTheDefaultAndAGrantIsInheritedBelow) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared", nullptr));
  // The default list of a new folder has three entries, the Users entry last.
  const auto defaults = entries_of(u"C:\\Shared");
  ASSERT_EQ(defaults.size(), 3u);
  EXPECT_EQ(defaults[2].sid, std::vector<BYTE>(kUsers, kUsers + sizeof kUsers));
  EXPECT_EQ(defaults[2].mask, static_cast<DWORD>(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE));

  // The generic bits are passed as they are; the mask expected below shows they are kept beside
  // the mapped file bits rather than mapped away.
  ASSERT_EQ(grant_users(u"C:\\Shared", GENERIC_READ | GENERIC_WRITE | DELETE), static_cast<DWORD>(ERROR_SUCCESS));
  // A second grant of the same rights merges into the entry.
  ASSERT_EQ(grant_users(u"C:\\Shared", GENERIC_READ | GENERIC_WRITE | DELETE), static_cast<DWORD>(ERROR_SUCCESS));
  // A grant joins the group's allowing entry of the same inheritance.
  const auto granted = entries_of(u"C:\\Shared");
  // Still three entries after two grants: both merged into the existing Users entry instead of
  // each adding one.
  ASSERT_EQ(granted.size(), 3u);
  EXPECT_EQ(granted[2].mask,
            static_cast<DWORD>(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE | GENERIC_READ | GENERIC_WRITE | DELETE));
  // SUB_CONTAINERS_AND_OBJECTS_INHERIT becomes these two flags on the entry.
  EXPECT_EQ(granted[2].flags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);

  ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared\\Deeper", nullptr));
  write_file(u"C:\\Shared\\Deeper\\file.txt", "x");
  const auto inherited = entries_of(u"C:\\Shared\\Deeper\\file.txt");
  ASSERT_EQ(inherited.size(), 3u);
  // A file that inherits the entry carries only INHERITED_ACE: a file has nothing below it, so the
  // inherit flags are dropped, while the mask passes down unchanged.
  EXPECT_EQ(inherited[2].flags, INHERITED_ACE);
  EXPECT_EQ(inherited[2].mask, granted[2].mask);
}

TEST_F(InstallationTest, APlainUserMayDoWhatTheListsAllowAndNothingMore) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared", nullptr));
  // C:\Locked keeps the default list, which lets Users only read and execute.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Locked", nullptr));
  write_file(u"C:\\Locked\\data.ini", "[a]\nb=c\n");
  ASSERT_EQ(grant_users(u"C:\\Shared", GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | DELETE),
            static_cast<DWORD>(ERROR_SUCCESS));
  // From here every call runs as clerk, with the lists enforced.
  become_plain_user();

  HANDLE file = open(u"C:\\Shared\\new.txt");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(WritePrivateProfileStringW(u"s", u"k", u"v", u"C:\\Shared\\list.ini"));
  EXPECT_TRUE(CreateDirectoryW(u"C:\\Shared\\Mine", nullptr));
  EXPECT_TRUE(DeleteFileW(u"C:\\Shared\\new.txt"));

  struct Refused {
    const char* what;
    bool done;
  };
  // Each call runs while the array is built, in this order, so the copy finds the list.ini written
  // above; the loop only checks the results. The last case shows that write rights on C:\Shared do
  // not let the user change that folder's own list.
  const Refused refused[] = {
      {"create", open(u"C:\\Locked\\new.txt") != INVALID_HANDLE_VALUE},
      {"ini", WritePrivateProfileStringW(u"a", u"b", u"d", u"C:\\Locked\\data.ini") != FALSE},
      {"folder", CreateDirectoryW(u"C:\\Locked\\Sub", nullptr) != FALSE},
      {"delete", DeleteFileW(u"C:\\Locked\\data.ini") != FALSE},
      {"copy", CopyFileW(u"C:\\Shared\\list.ini", u"C:\\Locked\\copy.ini", FALSE) != FALSE},
      {"8-bit", _lopen("C:\\Locked\\data.ini", OF_WRITE) != HFILE_ERROR},
      {"hide", SetFileAttributesW(u"C:\\Locked\\data.ini", FILE_ATTRIBUTE_HIDDEN) != FALSE},
      {"list", grant_users(u"C:\\Shared", GENERIC_ALL) == ERROR_SUCCESS},
  };
  // Streaming the case's name makes a failure say which call got through.
  for (const Refused& r : refused) EXPECT_FALSE(r.done) << r.what;
  // Reading stays allowed.
  WCHAR value[8] = {};
  // The default read entry on C:\Locked still serves profile reads; "c" shows that the refused
  // write left the old value.
  GetPrivateProfileStringW(u"a", u"b", u"", value, 8, u"C:\\Locked\\data.ini");
  EXPECT_EQ(std::u16string(value), u"c");
  EXPECT_EQ(read_file(u"C:\\Locked\\data.ini"), "[a]\nb=c\n");
}

// Users may add, change and delete files in the folder, but one file there is the administrator's,
// which Users may only read: no call that changes, replaces or removes a file gets past its list.
TEST_F(InstallationTest, EveryCallThatChangesOrRemovesAFileHonoursTheTargetsList) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared\\Kept", nullptr));
  ASSERT_EQ(grant_users(u"C:\\Shared", GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | DELETE),
            static_cast<DWORD>(ERROR_SUCCESS));
  write_file(u"C:\\Shared\\admin.rst", "[a]\nb=c\n");
  // The administrator's file and folder have their own lists: Users read, nothing more
  // (inheritance from the folder above stops there).
  for (const char16_t* path : {u"C:\\Shared\\admin.rst", u"C:\\Shared\\Kept"}) {
    // SET_ACCESS with NO_INHERITANCE replaces each list with one Users read entry, so the grant
    // inherited from C:\Shared no longer reaches these two names.
    ASSERT_EQ(users_entry(path, GENERIC_READ, SET_ACCESS, NO_INHERITANCE), static_cast<DWORD>(ERROR_SUCCESS));
  }
  become_plain_user();
  // Written through the host after the switch, new.tmp is the user's own file and the source of
  // the moves and copies.
  write_file(u"C:\\Shared\\new.tmp", "new");

  struct Call {
    const char* what;
    std::function<BOOL()> call;
  };
  // The calls are wrapped, not run, so each one runs in the loop after the error is cleared; the
  // section string ends in two nulls, because the literal adds one after the written one.
  const Call calls[] = {
      {"replace by move", [] { return MoveFileExW(u"C:\\Shared\\new.tmp", u"C:\\Shared\\admin.rst",
                                                  MOVEFILE_REPLACE_EXISTING); }},
      {"rename away", [] { return MoveFileExW(u"C:\\Shared\\admin.rst", u"C:\\Shared\\taken.rst", 0); }},
      {"copy over", [] { return CopyFileW(u"C:\\Shared\\new.tmp", u"C:\\Shared\\admin.rst", FALSE); }},
      {"delete", [] { return DeleteFileW(u"C:\\Shared\\admin.rst"); }},
      {"write for writing",
       [] {
         HANDLE h = CreateFileW(u"C:\\Shared\\admin.rst", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         if (h == INVALID_HANDLE_VALUE) return FALSE;
         CloseHandle(h);
         return TRUE;
       }},
      {"ini key", [] { return WritePrivateProfileStringW(u"a", u"b", u"d", u"C:\\Shared\\admin.rst"); }},
      {"ini section", [] { return WritePrivateProfileSectionW(u"a", u"b=d\0", u"C:\\Shared\\admin.rst"); }},
      {"attributes", [] { return SetFileAttributesW(u"C:\\Shared\\admin.rst", FILE_ATTRIBUTE_READONLY); }},
      {"8-bit open for writing",
       [] {
         const HFILE h = _lopen("C:\\Shared\\admin.rst", OF_WRITE);
         if (h == HFILE_ERROR) return FALSE;
         _lclose(h);
         return TRUE;
       }},
      // The folder below came from the administrator; Users may add to the folder but not remove it.
      {"remove folder", [] { return RemoveDirectoryW(u"C:\\Shared\\Kept"); }},
  };
  for (const Call& c : calls) {
    // Clearing the error first keeps a denial left over from the previous call from passing the
    // check.
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
    // Checking the content after every call catches a call that writes or truncates before it
    // reports the refusal.
    EXPECT_EQ(read_file(u"C:\\Shared\\admin.rst"), "[a]\nb=c\n") << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_directory(root_.host_path_of(u"C:\\Shared\\Kept")));
  // The refused replace by move left its source in place.
  EXPECT_EQ(read_file(u"C:\\Shared\\new.tmp"), "new");
  // The user's own file still moves to a free name and replaces another of theirs.
  EXPECT_TRUE(MoveFileExW(u"C:\\Shared\\new.tmp", u"C:\\Shared\\mine.rst", 0));
  write_file(u"C:\\Shared\\new.tmp", "newer");
  EXPECT_TRUE(MoveFileExW(u"C:\\Shared\\new.tmp", u"C:\\Shared\\mine.rst", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(read_file(u"C:\\Shared\\mine.rst"), "newer");
}

// A folder only administrators may use, with a marked file and a subfolder: every call a plain
// user makes on what is inside is refused with error 5, reading a name's attributes among them,
// whether the name is a file, a folder or none at all. Attributes are read with the right to read
// them on the name or the right to list its folder, as the OS grants either, and reading them
// gives no right to read the file.
TEST_F(InstallationTest, APlainUserLearnsNothingInAnAdministratorsOnlyFolder) {
  for (const char16_t* folder : {u"C:\\Shared", u"C:\\Admin", u"C:\\Admin\\Sub", u"C:\\Listable"}) {
    ASSERT_TRUE(CreateDirectoryW(folder, nullptr));
  }
  ASSERT_EQ(grant_users(u"C:\\Shared", GENERIC_ALL), static_cast<DWORD>(ERROR_SUCCESS));
  // Users lose the entry the machine's default gives them: what is left is the administrators'.
  for (const char16_t* folder : {u"C:\\Admin", u"C:\\Listable"}) {
    // REVOKE_ACCESS with no rights removes every Users entry from the list and leaves the other
    // entries.
    ASSERT_EQ(users_entry(folder, 0, REVOKE_ACCESS, NO_INHERITANCE), static_cast<DWORD>(ERROR_SUCCESS));
  }
  // This grant has no inheritance, so the file written later under C:\Listable gets no Users entry
  // from it; the user may list the folder and nothing more.
  ASSERT_EQ(users_entry(u"C:\\Listable", FILE_LIST_DIRECTORY, GRANT_ACCESS, NO_INHERITANCE),
            static_cast<DWORD>(ERROR_SUCCESS));
  for (const char16_t* file : {u"C:\\Admin\\data.ini", u"C:\\Admin\\Sub\\deep.ini", u"C:\\Admin\\open.ini",
                               u"C:\\Listable\\file.ini"}) {
    // Written before the switch, these files take their lists from their folders, so none under
    // C:\Admin has a Users entry.
    write_file(file, "[a]\nb=c\n");
  }
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Admin\\data.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  // The only Users right on open.ini is reading its attributes.
  ASSERT_EQ(users_entry(u"C:\\Admin\\open.ini", FILE_READ_ATTRIBUTES, GRANT_ACCESS, NO_INHERITANCE),
            static_cast<DWORD>(ERROR_SUCCESS));
  become_plain_user();

  // Each call's answer: 0 for success, else the error it gives.
  const auto error_of = [](bool done) { return done ? DWORD{0} : GetLastError(); };
  // Each builder returns a closure holding a copy of the path, so the call runs later, in the
  // loop, after the error is cleared.
  const auto attributes = [&](const char16_t* path) {
    return [=] { return error_of(GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES); };
  };
  const auto lists = [&](const char16_t* pattern) {
    return [=] {
      WIN32_FIND_DATAW found{};
      const HANDLE search = FindFirstFileW(pattern, &found);
      if (search != INVALID_HANDLE_VALUE) FindClose(search);
      return error_of(search != INVALID_HANDLE_VALUE);
    };
  };
  const auto opens = [&](const char16_t* path) {
    return [=] {
      const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      return error_of(file != INVALID_HANDLE_VALUE);
    };
  };
  struct Call {
    const char* what;
    std::function<DWORD()> call;
  };
  // Every case must fail with ERROR_ACCESS_DENIED; a missing name answers the same as a present
  // one, so the user cannot tell which names exist.
  const Call refused[] = {
      {"attributes of a file", attributes(u"C:\\Admin\\data.ini")},
      {"attributes of a folder", attributes(u"C:\\Admin\\Sub")},
      {"attributes in a subfolder", attributes(u"C:\\Admin\\Sub\\deep.ini")},
      {"attributes of a missing name", attributes(u"C:\\Admin\\none.ini")},
      {"open", opens(u"C:\\Admin\\data.ini")},
      {"open in a subfolder", opens(u"C:\\Admin\\Sub\\deep.ini")},
      {"profile",
       [&] {
         WCHAR value[8] = {};
         // GetPrivateProfileStringW returns the count of characters copied; with an empty default,
         // 0 means nothing was read.
         return error_of(GetPrivateProfileStringW(u"a", u"b", u"", value, 8, u"C:\\Admin\\data.ini") > 0);
       }},
      {"list", lists(u"C:\\Admin\\*")},
      {"list a subfolder", lists(u"C:\\Admin\\Sub\\*")},
      {"read the list",
       [] {
         PACL list = nullptr;
         PSECURITY_DESCRIPTOR descriptor = nullptr;
         // GetNamedSecurityInfoW returns its error code instead of setting the last error, so its
         // status is passed on directly.
         const DWORD status = GetNamedSecurityInfoW(u"C:\\Admin\\data.ini", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                                    nullptr, nullptr, &list, nullptr, &descriptor);
         if (descriptor != nullptr) LocalFree(descriptor);
         return status;
       }},
      {"copy", [&] { return error_of(CopyFileW(u"C:\\Admin\\data.ini", u"C:\\Shared\\copy.ini", FALSE)); }},
      {"mark", [&] { return error_of(SetFileAttributesW(u"C:\\Admin\\data.ini", FILE_ATTRIBUTE_NORMAL)); }},
      // The right to read a file's attributes is no right to read the file.
      {"open with the right to read attributes", opens(u"C:\\Admin\\open.ini")},
  };
  for (const Call& c : refused) {
    SetLastError(0);
    EXPECT_EQ(c.call(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
  }
  // These succeed by the two routes the OS grants: the right on the name itself, or the right to
  // list its folder.
  const Call allowed[] = {
      {"attributes with the right to read them", attributes(u"C:\\Admin\\open.ini")},
      {"attributes in a folder the user may list", attributes(u"C:\\Listable\\file.ini")},
  };
  for (const Call& c : allowed) EXPECT_EQ(c.call(), 0u) << c.what;
  // A file written through the host reads back as ARCHIVE alone.
  EXPECT_EQ(GetFileAttributesW(u"C:\\Listable\\file.ini"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(read_file(u"C:\\Admin\\data.ini"), "[a]\nb=c\n");
  // The refused copy left no destination file behind.
  EXPECT_FALSE(std::filesystem::exists(root_.host_path_of(u"C:\\Shared\\copy.ini")));
}

// Installing a colour profile copies it with the caller's rights. A plain user may neither replace
// the machine's profile in a colour folder they may only read, nor install (and so read through
// the copy) a file they may not read in a colour folder they may write. Nothing changes.
TEST_F(InstallationTest, InstallingAColourProfileTakesTheCallersRightsOverBothFiles) {
  // The machine's colour folder, which Users may only read until the administrator grants more
  // further down.
  const std::u16string color = u"C:\\WINDOWS\\system32\\spool\\drivers\\color";
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared", nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Secret", nullptr));
  ASSERT_EQ(grant_users(u"C:\\Shared", GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | DELETE),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Placed straight into the colour folder through the host, so the first refused install would
  // have replaced this profile.
  platform_test::write_host_file(root_.host_path_of(color + u"\\machine.icc"), "machine profile");
  write_file(u"C:\\Shared\\machine.icc", "the user's profile");
  write_file(u"C:\\Shared\\mine.icc", "the user's other profile");
  write_file(u"C:\\Secret\\secret.icc", "the administrators' profile");
  // DENY_ACCESS adds a denying entry beside the inherited ones, so Users may not read secret.icc
  // even though its folder lets them.
  ASSERT_EQ(users_entry(u"C:\\Secret\\secret.icc", GENERIC_READ, DENY_ACCESS, NO_INHERITANCE),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Snapshot of the colour folder as sorted name and content pairs, so two snapshots compare equal
  // whatever order the directory is listed in.
  const auto colour_folder = [&] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : std::filesystem::directory_iterator(root_.host_path_of(color))) {
      files.emplace_back(entry.path().filename().string(), read_file(color + u"\\" +
                                                                      entry.path().filename().u16string()));
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  // Returns an AssertionResult, so EXPECT_TRUE prints which check failed: that the install was
  // refused, that it failed with ERROR_ACCESS_DENIED, and that the folder is as it was.
  const auto refused = [&](const char16_t* profile) {
    const auto before = colour_folder();
    SetLastError(0);
    if (InstallColorProfileW(nullptr, profile)) return ::testing::AssertionFailure() << "installed";
    if (GetLastError() != ERROR_ACCESS_DENIED) return ::testing::AssertionFailure() << "error " << GetLastError();
    if (colour_folder() != before) return ::testing::AssertionFailure() << "the colour folder changed";
    return ::testing::AssertionSuccess();
  };

  become_plain_user();
  // Same name as the machine's profile: the user may read the source but may not write into the
  // colour folder.
  EXPECT_TRUE(refused(u"C:\\Shared\\machine.icc"));
  // A free name is refused for the same reason, since the folder is only readable to Users.
  EXPECT_TRUE(refused(u"C:\\Shared\\mine.icc"));
  EXPECT_EQ(read_file(color + u"\\machine.icc"), "machine profile");

  // The administrator lets Users add profiles: what the user may read is installed, the rest not.
  winplat::testing::set_current_user_in_root(root_.host_path(), u"admin", u"Administrators");
  ASSERT_EQ(grant_users(color.c_str(), GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE),
            static_cast<DWORD>(ERROR_SUCCESS));
  become_plain_user();
  EXPECT_TRUE(refused(u"C:\\Secret\\secret.icc"));
  // No copy of secret.icc exists in the colour folder.
  EXPECT_EQ(GetFileAttributesW((color + u"\\secret.icc").c_str()), INVALID_FILE_ATTRIBUTES);
  // With write rights on the folder and read rights on the source, the install copies the file in
  // under its own name.
  EXPECT_TRUE(InstallColorProfileW(nullptr, u"C:\\Shared\\mine.icc")) << GetLastError();
  EXPECT_EQ(read_file(color + u"\\mine.icc"), "the user's other profile");
}

// A file the administrator marked read-only, in a folder where Users may change files: no call
// that changes, replaces or removes it gets past the mark, whoever runs the process (the host's
// own write bit would stop nobody running as the host's administrator). Renaming it, copying it
// and clearing the mark stay allowed.
TEST_F(InstallationTest, EveryCallThatChangesOrRemovesAReadOnlyFileIsRefused) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared", nullptr));
  ASSERT_EQ(grant_users(u"C:\\Shared", GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | DELETE),
            static_cast<DWORD>(ERROR_SUCCESS));
  const char16_t* kept = u"C:\\Shared\\kept.ini";
  // Opens kept.ini with the given access, disposition and flags while sharing everything, so only
  // the mark, not a sharing clash, can refuse the open.
  const auto opens = [kept](DWORD access, DWORD disposition, DWORD flags = 0) {
    return [=] {
      HANDLE h = CreateFileW(kept, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition, flags | FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) return FALSE;
      CloseHandle(h);
      return TRUE;
    };
  };
  struct Call {
    const char* what;
    std::function<BOOL()> call;
  };
  // CREATE_ALWAYS is refused even with read access because it would empty the file, and
  // FILE_FLAG_DELETE_ON_CLOSE because it would remove it; ini calls that only remove a key or
  // section count as changes too.
  const Call calls[] = {
      {"open for writing", opens(GENERIC_WRITE, OPEN_EXISTING)},
      {"open always for reading and writing", opens(GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS)},
      {"create always for writing", opens(GENERIC_WRITE, CREATE_ALWAYS)},
      {"create always for reading", opens(GENERIC_READ, CREATE_ALWAYS)},
      {"truncate", opens(GENERIC_WRITE, TRUNCATE_EXISTING)},
      {"delete on close", opens(GENERIC_READ, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE)},
      {"8-bit open for writing",
       [] {
         const HFILE h = _lopen("C:\\Shared\\kept.ini", OF_READWRITE);
         if (h == HFILE_ERROR) return FALSE;
         _lclose(h);
         return TRUE;
       }},
      {"ini key", [kept] { return WritePrivateProfileStringW(u"a", u"b", u"d", kept); }},
      {"ini key removed", [kept] { return WritePrivateProfileStringW(u"a", u"b", nullptr, kept); }},
      {"ini section removed", [kept] { return WritePrivateProfileStringW(u"a", nullptr, nullptr, kept); }},
      {"ini section", [kept] { return WritePrivateProfileSectionW(u"a", u"b=d\0", kept); }},
      {"delete", [kept] { return DeleteFileW(kept); }},
      {"replace by move",
       [kept] { return MoveFileExW(u"C:\\Shared\\new.tmp", kept, MOVEFILE_REPLACE_EXISTING); }},
      {"copy over", [kept] { return CopyFileW(u"C:\\Shared\\new.tmp", kept, FALSE); }},
  };
  // The same round runs first as the administrator, then as a plain user, and the mark must stop
  // both.
  for (const bool plain_user : {false, true}) {
    SCOPED_TRACE(plain_user ? "a plain user" : "an administrator");
    // Each round makes the administrator current again, since the previous round left clerk
    // current, and the mark is set as that administrator.
    winplat::testing::set_file_access_enforced_in_root(root_.host_path(), true);
    winplat::testing::set_current_user_in_root(root_.host_path(), u"admin", u"Administrators");
    // The previous round deleted kept.ini, so this writes a fresh file before it is marked.
    write_file(kept, "[a]\nb=c\n");
    ASSERT_TRUE(SetFileAttributesW(kept, FILE_ATTRIBUTE_READONLY));
    if (plain_user) become_plain_user();
    write_file(u"C:\\Shared\\new.tmp", "new");

    for (const Call& c : calls) {
      SetLastError(0);
      EXPECT_FALSE(c.call()) << c.what;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
      EXPECT_EQ(read_file(kept), "[a]\nb=c\n") << c.what;
      // The attributes must stay exactly ARCHIVE | READONLY, so no refused call may clear the mark
      // either.
      EXPECT_EQ(GetFileAttributesW(kept), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY))
          << c.what;
    }
    EXPECT_EQ(read_file(u"C:\\Shared\\new.tmp"), "new");

    // Reading, copying and renaming change nothing of the file; the mark goes with it.
    HANDLE reader = CreateFileW(kept, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    // The copy carries the mark; with FALSE the copy would be refused over a marked copy.ini, so
    // each round deletes it at its end.
    ASSERT_TRUE(CopyFileW(kept, u"C:\\Shared\\copy.ini", FALSE));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Shared\\copy.ini"),
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    // Renaming a marked file is allowed and the mark moves with it; the target name must be free,
    // which the round's cleanup of moved.ini ensures.
    ASSERT_TRUE(MoveFileExW(kept, u"C:\\Shared\\moved.ini", 0));
    EXPECT_EQ(GetFileAttributesW(u"C:\\Shared\\moved.ini"),
              static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileW(u"C:\\Shared\\moved.ini"));
    // A new file of the old name starts without the mark.
    EXPECT_TRUE(WritePrivateProfileStringW(u"a", u"b", u"e", kept));
    EXPECT_EQ(GetFileAttributesW(kept), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_TRUE(DeleteFileW(kept));

    // Once the mark is cleared, the file changes and goes as any other.
    for (const char16_t* path : {u"C:\\Shared\\moved.ini", u"C:\\Shared\\copy.ini"}) {
      // Clearing the mark with FILE_ATTRIBUTE_NORMAL succeeds for both users; after that, writing
      // and deleting succeed.
      ASSERT_TRUE(SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL)) << GetLastError();
      EXPECT_TRUE(WritePrivateProfileStringW(u"a", u"b", u"d", path));
      EXPECT_TRUE(DeleteFileW(path));
    }
    // Removing new.tmp too leaves C:\Shared as the next round expects to find it.
    EXPECT_TRUE(DeleteFileW(u"C:\\Shared\\new.tmp"));
  }
}

TEST_F(InstallationTest, WellKnownSidsAndLocalFree) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  // A 4-byte buffer is too small: the call fails with ERROR_INSUFFICIENT_BUFFER and writes back
  // the 16 bytes it needs.
  DWORD size = 4;
  EXPECT_FALSE(CreateWellKnownSid(WinBuiltinUsersSid, nullptr, sid, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, 16u);
  size = sizeof sid;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinUsersSid, nullptr, sid, &size));
  EXPECT_EQ(std::vector<BYTE>(sid, sid + size), std::vector<BYTE>(kUsers, kUsers + sizeof kUsers));
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID allocated = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                                       &allocated));
  // The SID built from the authority and sub-authorities equals the well-known one.
  EXPECT_TRUE(EqualSid(allocated, sid));
  // FreeSid and LocalFree return null on success.
  EXPECT_EQ(FreeSid(allocated), nullptr);
  EXPECT_EQ(LocalFree(LocalAlloc(LPTR, 16)), nullptr);
}

// ---- Files ----------------------------------------------------------------------------------------

TEST_F(InstallationTest, CopyFileOverwritesOnlyWhenAskedAndKeepsAMappedLibraryWhole) {
  write_file(u"C:\\a.txt", "first");
  write_file(u"C:\\b.txt", "second");
  // With bFailIfExists TRUE an existing target stops the copy with ERROR_FILE_EXISTS; the next
  // call, with FALSE, overwrites it.
  EXPECT_FALSE(CopyFileW(u"C:\\a.txt", u"C:\\b.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  ASSERT_TRUE(CopyFileW(u"C:\\a.txt", u"C:\\b.txt", FALSE));
  EXPECT_EQ(read_file(u"C:\\b.txt"), "first");
  EXPECT_FALSE(CopyFileW(u"C:\\missing.txt", u"C:\\c.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A missing destination folder gives ERROR_PATH_NOT_FOUND, distinct from the
  // ERROR_FILE_NOT_FOUND of a missing source.
  EXPECT_FALSE(CopyFileW(u"C:\\a.txt", u"C:\\NoFolder\\c.txt", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // A library in use is replaced by a new file: the loaded one keeps working.
  const auto built = winplat::testing::built_library_directory() / "libwinplat_loader_test_library.so";
  // A host-built shared library is placed in system32 under a .dll name, so LoadLibraryW finds it
  // by its bare name.
  std::filesystem::copy_file(built, root_.host_path_of(u"C:\\WINDOWS\\system32\\probe.dll"));
  HMODULE module = LoadLibraryW(u"probe.dll");
  ASSERT_NE(module, nullptr);
  // Overwriting the file while the module is loaded succeeds, and the loaded image still resolves
  // DllMain afterwards.
  ASSERT_TRUE(CopyFileW(u"C:\\a.txt", u"C:\\WINDOWS\\system32\\probe.dll", FALSE));
  EXPECT_NE(GetProcAddress(module, "DllMain"), nullptr);
  FreeLibrary(module);
  // Read after FreeLibrary, the file on disk holds the copied text.
  EXPECT_EQ(read_file(u"C:\\WINDOWS\\system32\\probe.dll"), "first");
}

TEST_F(InstallationTest, TheHiddenMarkIsKeptAndReadOnlyFollowsTheFile) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Settings", nullptr));
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Settings", FILE_ATTRIBUTE_HIDDEN));
  // The folder reads back with FILE_ATTRIBUTE_DIRECTORY beside the hidden mark that was set.
  EXPECT_EQ(GetFileAttributesW(u"C:\\Settings"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
  write_file(u"C:\\Settings\\f.txt", "x");
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Settings\\f.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
  // The archive bit the file was written with stays beside the marks that were set.
  EXPECT_EQ(GetFileAttributesW(u"C:\\Settings\\f.txt"),
            static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
  // FILE_ATTRIBUTE_NORMAL clears the set marks but leaves the archive bit.
  ASSERT_TRUE(SetFileAttributesW(u"C:\\Settings\\f.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"C:\\Settings\\f.txt"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_FALSE(SetFileAttributesW(u"C:\\Nothing", FILE_ATTRIBUTE_HIDDEN));
  // FILE_ATTRIBUTE_DIRECTORY is refused as a value to set, even on a folder.
  EXPECT_FALSE(SetFileAttributesW(u"C:\\Settings", FILE_ATTRIBUTE_DIRECTORY));
}

// ---- Printers -------------------------------------------------------------------------------------

// A whole DEVMODE of 220 + extra bytes, the device name first.
std::vector<BYTE> devmode(WORD extra, BYTE mark) {
  // Offsets 68 and 70 hold dmSize and dmDriverExtra, little-endian WORDs after the 64-byte device
  // name and two version WORDs; 220 fits the low byte, so byte 69 stays 0. For devmode(8, 0x41):
  // 228 bytes, bytes[68] = 220, bytes[70] = 8, bytes[71] = 0, bytes[0] = 0x41.
  std::vector<BYTE> bytes(220 + extra, 0);
  bytes[68] = 220;
  bytes[70] = static_cast<BYTE>(extra);
  bytes[71] = static_cast<BYTE>(extra >> 8);
  // The mark is the first byte of the device name, so DEVMODEs from different calls can be told
  // apart.
  bytes[0] = mark;
  return bytes;
}

// Adds a level-3 driver with a bare driver file name, the given config file and two dependents,
// and reports whether AddPrinterDriverW succeeded, leaving its error in the last error.
bool add_driver(const char16_t* name, const char16_t* config) {
  std::u16string n = name;
  std::u16string driver = u"gfxdrv_t.dll";
  std::u16string ui = config;
  // The dependents form a multi-string: each name ends in a null and one more null ends the list,
  // so the string holds embedded nulls.
  std::u16string dependents = std::u16string(u"dep1.dll") + u'\0' + u"C:\\Other\\dep2.dll" + u'\0' + u'\0';
  // Fields follow DRIVER_INFO_3W order: version, name, environment, driver path, data file, config
  // file, help file, dependents, monitor and default data type; the locals stay alive until the
  // call returns.
  DRIVER_INFO_3W info{3, n.data(), nullptr, driver.data(), nullptr, ui.data(), nullptr, dependents.data(), nullptr,
                      nullptr};
  return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info)) != FALSE;
}

// Adds a printer at level 2 with only its name, driver and optional initial DEVMODE set; returns
// the handle, or nullptr with the error left in the last error.
HANDLE add_printer(const char16_t* name, const char16_t* driver, const std::vector<BYTE>* initial = nullptr) {
  std::u16string n = name;
  std::u16string d = driver;
  PRINTER_INFO_2W info{};
  info.pPrinterName = n.data();
  info.pDriverName = d.data();
  // The bytes are passed as a DEVMODEW; the const_cast is needed because the structure's field is
  // not const.
  info.pDevMode = initial != nullptr ? reinterpret_cast<DEVMODEW*>(const_cast<BYTE*>(initial->data())) : nullptr;
  return AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
}

TEST_F(InstallationTest, AddPrinterTakesTheDriversRecordAndRefusesWhatItCannotAdd) {
  ASSERT_TRUE(add_driver(u"Test Driver", u"missing_ui.dll"));
  const auto initial = devmode(8, 0x41);
  HANDLE printer = add_printer(u"Office", u"Test Driver", &initial);
  ASSERT_NE(printer, nullptr);
  ClosePrinter(printer);
  // The root's record shows how the driver's files were resolved for the printer.
  const auto record = root_.printer_driver_record(u"Office");
  ASSERT_TRUE(record.has_value());
  // Bare file names are resolved into the driver directory's 3 subfolder, even for a config file
  // that does not exist.
  EXPECT_EQ(record->driver_path, u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\gfxdrv_t.dll");
  EXPECT_EQ(record->config_file, u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\missing_ui.dll");
  ASSERT_EQ(record->dependent_files.size(), 2u);
  // A dependent given as a full path is kept as given.
  EXPECT_EQ(record->dependent_files[1], u"C:\\Other\\dep2.dll");

  EXPECT_EQ(add_printer(u"Office", u"Test Driver"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
  EXPECT_EQ(add_printer(u"Other", u"Unknown Driver"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINTER_DRIVER));
  // Once clerk of Users is the current user, both adding a printer and adding a driver fail with
  // ERROR_ACCESS_DENIED.
  winplat::testing::set_current_user_in_root(root_.host_path(), u"clerk", u"Users");
  EXPECT_EQ(add_printer(u"Third", u"Test Driver"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(add_driver(u"Test Driver", u"ui.dll"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(InstallationTest, SetPrinterStoresTheDefaultDevmodeForAnAdministeringHandleOnly) {
  ASSERT_TRUE(add_driver(u"Test Driver", u"missing_ui.dll"));
  HANDLE printer = add_printer(u"Office", u"Test Driver");
  ASSERT_NE(printer, nullptr);
  auto first = devmode(16, 0x51);
  PRINTER_INFO_8W level8{reinterpret_cast<DEVMODEW*>(first.data())};
  // Level 8 sets the default DEVMODE, and level 2 sets it again below, so the second one is what
  // must end up stored.
  ASSERT_TRUE(SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&level8), 0));
  auto second = devmode(4, 0x52);
  PRINTER_INFO_2W level2{};
  level2.pDevMode = reinterpret_cast<DEVMODEW*>(second.data());
  ASSERT_TRUE(SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&level2), 0));
  EXPECT_FALSE(SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&level8), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_LEVEL));
  auto broken = devmode(4, 0x53);
  broken[68] = 40;  // shorter than a DEVMODE's header
  level8.pDevMode = reinterpret_cast<DEVMODEW*>(broken.data());
  // The broken DEVMODE is refused, so the stored one stays the second.
  EXPECT_FALSE(SetPrinterW(printer, 8, reinterpret_cast<LPBYTE>(&level8), 0));
  ClosePrinter(printer);

  HANDLE reader = nullptr;
  PRINTER_DEFAULTSW read{nullptr, nullptr, PRINTER_READ};
  // A handle opened with PRINTER_READ may read the printer but not administer it.
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Office"), &reader, &read));
  level8.pDevMode = reinterpret_cast<DEVMODEW*>(first.data());
  EXPECT_FALSE(SetPrinterW(reader, 8, reinterpret_cast<LPBYTE>(&level8), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  DWORD needed = 0;
  // The first call, with no buffer, only reports the size needed; the second fills the block with
  // the structure and the strings and DEVMODE it points to.
  GetPrinterW(reader, 2, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  ASSERT_TRUE(GetPrinterW(reader, 2, block.data(), needed, &needed));
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(block.data());
  ASSERT_NE(info->pDevMode, nullptr);
  // Only the first second.size() bytes are compared, that is 220 + 4 = 224.
  EXPECT_EQ(std::vector<BYTE>(reinterpret_cast<const BYTE*>(info->pDevMode),
                              reinterpret_cast<const BYTE*>(info->pDevMode) + second.size()),
            second);
  ClosePrinter(reader);
}

TEST_F(InstallationTest, AConnectionReachesTheServersPrinterAndDriverDirectory) {
  ASSERT_TRUE(add_driver(u"Test Driver", u"missing_ui.dll"));
  // The server's driver directory as the root sets it up, checked below against the answer for the
  // server.
  const std::u16string directory = winplat::testing::server_driver_directory_in_root(root_.host_path(), u"\\\\SRV");
  ASSERT_TRUE(winplat::testing::add_server_printer_in_root(root_.host_path(), u"\\\\SRV", u"Shared", u"Test Driver"));
  // A connection to a printer the server does not have fails with ERROR_INVALID_PRINTER_NAME.
  EXPECT_FALSE(AddPrinterConnectionW(const_cast<LPWSTR>(u"\\\\SRV\\Nobody")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  ASSERT_TRUE(AddPrinterConnectionW(const_cast<LPWSTR>(u"\\\\SRV\\Shared")));
  // Connecting again to the same printer also succeeds.
  EXPECT_TRUE(AddPrinterConnectionW(const_cast<LPWSTR>(u"\\\\SRV\\Shared")));

  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"\\\\SRV\\Shared"), &printer, nullptr));
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  ASSERT_TRUE(GetPrinterW(printer, 2, block.data(), needed, &needed));
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(block.data());
  ASSERT_NE(info->pServerName, nullptr);
  EXPECT_EQ(std::u16string(info->pServerName), u"\\\\SRV");
  WCHAR folder[MAX_PATH];
  // Passing the server name that the printer reports asks for that server's directory; the buffer
  // size is given in bytes.
  ASSERT_TRUE(GetPrinterDriverDirectoryW(info->pServerName, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder,
                                         &needed));
  EXPECT_EQ(std::u16string(folder), directory);
  ClosePrinter(printer);
  // This machine's own directory is unchanged.
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed));
  EXPECT_EQ(std::u16string(folder), u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86");
}

}  // namespace
