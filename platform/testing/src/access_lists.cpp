// Access lists for tests and benchmarks, made through the platform's own calls.
#include <winplat/testing/access_lists.h>

#include <winplat/kernel.h>
#include <winplat/security.h>

namespace winplat::testing {

// Each entry becomes a SID in the built-in domain, made of two sub-authorities (the builtin RID,
// then the entry's group RID), and an EXPLICIT_ACCESS_W that sets exactly the entry's rights.
// SetEntriesInAclW then merges all of them into one list, which is copied out as bytes of length
// AclSize. Returns an empty vector when any SID cannot be made or the merge fails.
std::vector<BYTE> access_list(std::initializer_list<GroupAccess> entries) {
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  std::vector<PSID> groups;
  std::vector<EXPLICIT_ACCESS_W> access;
  bool made = true;
  for (const GroupAccess& entry : entries) {
    PSID group = nullptr;
    // A failed SID stops the loop. The SIDs made so far are still freed below.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, entry.group_rid, 0, 0, 0, 0, 0, 0, &group)) {
      made = false;
      break;
    }
    groups.push_back(group);
    EXPLICIT_ACCESS_W given{};
    given.grfAccessPermissions = entry.rights;
    given.grfAccessMode = SET_ACCESS;
    given.grfInheritance = entry.inheritance;
    given.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    given.Trustee.ptstrName = static_cast<LPWSTR>(group);
    access.push_back(given);
  }
  std::vector<BYTE> bytes;
  PACL list = nullptr;
  if (made && SetEntriesInAclW(static_cast<ULONG>(access.size()), access.data(), nullptr, &list) == ERROR_SUCCESS) {
    bytes.assign(reinterpret_cast<BYTE*>(list), reinterpret_cast<BYTE*>(list) + list->AclSize);
  }
  // Both the SIDs and the merged list are released on every path, including failure, so callers
  // own only the returned bytes.
  for (PSID group : groups) FreeSid(group);
  LocalFree(list);
  return bytes;
}

std::vector<BYTE> access_list(DWORD group_rid, DWORD rights, DWORD inheritance) {
  return access_list({GroupAccess{group_rid, rights, inheritance}});
}

// An empty list, which is what access_list returns on failure, is refused without calling the
// platform. Only the DACL is set; owner, group and SACL are passed as null and left as they are.
bool set_access_list(const std::u16string& path, std::vector<BYTE> list) {
  return !list.empty() && SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                                DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                                reinterpret_cast<PACL>(list.data()), nullptr) == ERROR_SUCCESS;
}

}  // namespace winplat::testing
