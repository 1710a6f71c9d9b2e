// Access lists for tests and benchmarks: a list of groups' entries as SetNamedSecurityInfoW takes
// it, and a path given one.
#pragma once

#include <winplat/security.h>
#include <winplat/types.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace winplat::testing {

// One entry: a built-in group (DOMAIN_ALIAS_RID_ADMINS, DOMAIN_ALIAS_RID_USERS ...) allowed the
// rights, passed on below a folder as the inheritance says (SUB_CONTAINERS_AND_OBJECTS_INHERIT ...).
struct GroupAccess {
  DWORD group_rid = 0;
  DWORD rights = 0;
  DWORD inheritance = NO_INHERITANCE;
};

// The list of the entries in their order, as its bytes; empty where it could not be made.
std::vector<BYTE> access_list(std::initializer_list<GroupAccess> entries);
// The list of one group's entry.
std::vector<BYTE> access_list(DWORD group_rid, DWORD rights, DWORD inheritance = NO_INHERITANCE);

// Gives the path the list (its bytes, as access_list makes them). False where the list is empty
// or SetNamedSecurityInfoW refused it.
bool set_access_list(const std::u16string& path, std::vector<BYTE> list);

}  // namespace winplat::testing
