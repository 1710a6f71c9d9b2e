// The file marks and access lists every process of a machine keeps in one store each: processes
// that change the marks and lists of some files at once lose none of them, and meanwhile every
// check on other files still finds their marks and lists.
#include "platform/platform_test_support.h"

#include <winplat/installation.h>
#include <winplat/security.h>
#include <winplat/testing/processes.h>
#include <winplat/testing/system.h>

#include <string>
#include <vector>

namespace {

using platform_test::PlatformTest;
using platform_test::read_host_file;
using platform_test::write_host_file;

constexpr int kFilesEach = 4;
constexpr int kRounds = 150;
constexpr const char* kText = "[a]\r\nb=c\r\n";

// An access list of one group's entry, as its bytes.
std::vector<BYTE> list_of(DWORD group_rid, DWORD rights, DWORD inheritance = NO_INHERITANCE) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID group = nullptr;
  AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, group_rid, 0, 0, 0, 0, 0, 0, &group);
  EXPLICIT_ACCESS_W access{};
  access.grfAccessPermissions = rights;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = inheritance;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.ptstrName = static_cast<LPWSTR>(group);
  PACL list = nullptr;
  std::vector<BYTE> bytes;
  if (SetEntriesInAclW(1, &access, nullptr, &list) == ERROR_SUCCESS) {
    bytes.assign(reinterpret_cast<BYTE*>(list), reinterpret_cast<BYTE*>(list) + list->AclSize);
  }
  FreeSid(group);
  LocalFree(list);
  return bytes;
}

bool set_list(const std::u16string& path, std::vector<BYTE> list) {
  return SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                               nullptr, reinterpret_cast<PACL>(list.data()), nullptr) == ERROR_SUCCESS;
}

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

class SecurityStoresTest : public PlatformTest {
 protected:
  const std::u16string read_only_ = u"C:\\Shared\\locked.ini";
  const std::u16string private_ = u"C:\\Shared\\private.ini";
  const std::u16string kept_ = u"C:\\Shared\\kept.txt";
};

TEST_F(SecurityStoresTest, ChangesInOtherProcessesLoseNoMarkAndNoListAndLetNoWriteThrough) {
  // As an administrator: a folder where plain users may do everything, a read-only ini in it,
  // one only administrators may touch, one marked hidden and system, and the changers' files.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Shared", nullptr));
  ASSERT_TRUE(set_list(u"C:\\Shared", list_of(DOMAIN_ALIAS_RID_USERS, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT)));
  for (const auto& path : {read_only_, private_, kept_}) write_host_file(root_.host_path_of(path), kText);
  ASSERT_TRUE(SetFileAttributesW(read_only_.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesW(kept_.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  const std::vector<BYTE> administrators_only = list_of(DOMAIN_ALIAS_RID_ADMINS, FILE_ALL_ACCESS);
  ASSERT_TRUE(set_list(private_, administrators_only));
  for (int p = 0; p < 2; ++p) {
    for (int n = 0; n < kFilesEach; ++n) {
      write_host_file(root_.host_path_of(file_of(u'm', p, n)), "m");
      write_host_file(root_.host_path_of(file_of(u'l', p, n)), "l");
    }
  }
  winplat::testing::set_file_access_enforced_in_root(root_.host_path(), true);
  winplat::testing::set_current_user_in_root(root_.host_path(), u"clerk", u"Users");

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
          ok = set_list(file_of(u'l', p, n), list_of(DOMAIN_ALIAS_RID_USERS, round + kFilesEach >= kRounds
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
      EXPECT_EQ(list_on(file_of(u'l', p, n)), list_of(DOMAIN_ALIAS_RID_USERS, final_rights(n)));
    }
  }
}

}  // namespace
