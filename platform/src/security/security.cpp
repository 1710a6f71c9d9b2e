// Security identifiers, access lists, the named-object calls and the checks of file access.
//
// Stored lists live in <root>/.security/dacls, one UTF-8 line per entry:
// "<host path relative to the root><TAB><type><TAB><flags hex><TAB><mask hex><TAB><SID bytes hex>".
// Every process of the machine reads that store, and the marks' store, whole for each check, so
// both are changed under a lock between processes and written whole beside, then renamed.
#include "security/file_access.h"

#include "common/text.h"
#include "files/path.h"
#include "root/machine.h"
#include "spooler/printer_security.h"
#include "spooler/spool_layout.h"

#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/security.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

namespace winplat::security {

namespace {

std::vector<BYTE> make_sid(BYTE authority, std::initializer_list<DWORD> rids) {
  std::vector<BYTE> sid{SID_REVISION, static_cast<BYTE>(rids.size()), 0, 0, 0, 0, 0, authority};
  for (const DWORD rid : rids) {
    for (int i = 0; i < 4; ++i) sid.push_back(static_cast<BYTE>(rid >> (8 * i)));
  }
  return sid;
}

std::vector<BYTE> administrators_sid() { return make_sid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}); }
std::vector<BYTE> users_sid() { return make_sid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}); }
std::vector<BYTE> system_sid() { return make_sid(5, {SECURITY_LOCAL_SYSTEM_RID}); }
std::vector<BYTE> world_sid() { return make_sid(1, {SECURITY_WORLD_RID}); }

std::size_t sid_length(const BYTE* sid) { return 8 + 4 * static_cast<std::size_t>(sid[1]); }

bool valid_sid(const void* sid) {
  if (sid == nullptr) return false;
  const auto* bytes = static_cast<const BYTE*>(sid);
  return bytes[0] == SID_REVISION && bytes[1] <= SID_MAX_SUB_AUTHORITIES;
}

const std::filesystem::path* root_folder() {
  const auto* machine = root::current_machine();
  return machine != nullptr ? &machine->host_root : nullptr;
}

std::filesystem::path store_file(const std::filesystem::path& root) { return root / ".security" / "dacls"; }

// Runs change() -> bool, which reads a store afresh, changes it and writes it back, while no
// other process of the machine changes either store: a change read before another's was
// written would write the older store back and lose it.
template <typename Change>
bool change_stores(const std::filesystem::path& root, Change&& change) {
  std::error_code ignored;
  std::filesystem::create_directories(root / ".security", ignored);
  const spooler::MachineLock lock(root / ".security" / "lock");
  return lock.held() && change();
}

std::string key_of(const std::filesystem::path& root, const std::filesystem::path& host) {
  std::string key = host.lexically_normal().lexically_relative(root).generic_string();
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

std::string hex(DWORD value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

std::multimap<std::string, AccessEntry> read_store(const std::filesystem::path& root) {
  std::multimap<std::string, AccessEntry> store;
  std::istringstream lines(spooler::read_text_file(store_file(root)));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    std::string field;
    while (std::getline(parts, field, '\t')) fields.push_back(field);
    if (fields.size() != 5 || fields[4].size() % 2 != 0 || fields[4].size() < 16) continue;
    AccessEntry entry;
    entry.type = static_cast<BYTE>(std::strtoul(fields[1].c_str(), nullptr, 16));
    entry.flags = static_cast<BYTE>(std::strtoul(fields[2].c_str(), nullptr, 16));
    entry.mask = static_cast<DWORD>(std::strtoul(fields[3].c_str(), nullptr, 16));
    for (std::size_t i = 0; i < fields[4].size(); i += 2) {
      entry.sid.push_back(static_cast<BYTE>(std::strtoul(fields[4].substr(i, 2).c_str(), nullptr, 16)));
    }
    if (!valid_sid(entry.sid.data()) || sid_length(entry.sid.data()) != entry.sid.size()) continue;
    store.emplace(fields[0], entry);
  }
  return store;
}

bool write_store(const std::filesystem::path& root, const std::multimap<std::string, AccessEntry>& store) {
  std::string text;
  for (const auto& [key, entry] : store) {
    std::string sid;
    for (const BYTE b : entry.sid) {
      static constexpr char digits[] = "0123456789abcdef";
      sid += digits[b >> 4];
      sid += digits[b & 15];
    }
    text += key + "\t" + hex(entry.type) + "\t" + hex(entry.flags) + "\t" + hex(entry.mask) + "\t" + sid + "\n";
  }
  return spooler::replace_text_file(store_file(root), text);
}

std::vector<AccessEntry> default_list() {
  constexpr BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  return {{ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_ALL_ACCESS, administrators_sid()},
          {ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_ALL_ACCESS, system_sid()},
          {ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, users_sid()}};
}

bool is_folder(const std::filesystem::path& host) {
  struct stat status {};
  return ::stat(host.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

DWORD mapped_rights(DWORD mask) {
  if ((mask & GENERIC_READ) != 0) mask |= FILE_GENERIC_READ;
  if ((mask & GENERIC_WRITE) != 0) mask |= FILE_GENERIC_WRITE;
  if ((mask & GENERIC_EXECUTE) != 0) mask |= FILE_GENERIC_EXECUTE;
  if ((mask & GENERIC_ALL) != 0) mask |= FILE_ALL_ACCESS;
  return mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

std::vector<std::vector<BYTE>> user_sids() {
  std::vector<std::vector<BYTE>> sids{world_sid()};
  for (const auto& group : spooler::current_user_groups()) {
    const std::string name = text::to_utf8(group);
    std::string lower;
    for (const char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower == "administrators") sids.push_back(administrators_sid());
    if (lower == "users") sids.push_back(users_sid());
  }
  return sids;
}

bool enforced() {
  const auto* machine = root::current_machine();
  if (machine == nullptr) return false;
  const auto found = machine->values.find("enforce_file_access");
  return found != machine->values.end() && found->second == "1";
}

bool denied() {
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

}  // namespace

std::vector<AccessEntry> effective_list(const std::filesystem::path& host) {
  const auto* root = root_folder();
  if (root == nullptr) return default_list();
  const auto store = read_store(*root);
  const bool folder = is_folder(host);
  std::filesystem::path at = host.lexically_normal();
  if (at.has_filename() == false) at = at.parent_path();
  bool direct_child = true;
  for (std::filesystem::path current = at;; current = current.parent_path()) {
    const std::string key = key_of(*root, current);
    const auto [first, last] = store.equal_range(key);
    if (first != last) {
      std::vector<AccessEntry> entries;
      for (auto it = first; it != last; ++it) {
        if (current == at) {
          entries.push_back(it->second);
          continue;
        }
        const BYTE flags = it->second.flags;
        const bool reaches = folder ? (flags & CONTAINER_INHERIT_ACE) != 0 || (flags & OBJECT_INHERIT_ACE) != 0
                                    : (flags & OBJECT_INHERIT_ACE) != 0;
        if (!reaches || (!direct_child && (flags & NO_PROPAGATE_INHERIT_ACE) != 0)) continue;
        AccessEntry inherited = it->second;
        // A folder reached only by objects' inheritance passes the entry on without using it.
        const bool usable = !folder || (flags & CONTAINER_INHERIT_ACE) != 0;
        inherited.flags = static_cast<BYTE>((flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) | INHERITED_ACE |
                                            (usable ? 0 : INHERIT_ONLY_ACE));
        if (!folder) inherited.flags = INHERITED_ACE;
        entries.push_back(inherited);
      }
      return entries;
    }
    if (current != at) direct_child = false;
    if (key.empty() || key == "." || !current.has_parent_path() || current == current.parent_path() ||
        current == *root) {
      break;
    }
  }
  return default_list();
}

bool store_list(const std::filesystem::path& host, const std::vector<AccessEntry>& entries) {
  const auto* root = root_folder();
  if (root == nullptr) return false;
  return change_stores(*root, [&] {
    auto store = read_store(*root);
    const std::string key = key_of(*root, host);
    store.erase(key);
    for (const auto& entry : entries) {
      // Inherited entries come from the folders above and are not stored with the path.
      if ((entry.flags & INHERITED_ACE) != 0) continue;
      store.emplace(key, entry);
    }
    return write_store(*root, store);
  });
}

bool may_access(const std::filesystem::path& host, DWORD wanted) {
  if (!enforced()) return true;
  wanted = mapped_rights(wanted);
  DWORD granted = 0;
  DWORD refused = 0;
  const auto sids = user_sids();
  for (const auto& entry : effective_list(host)) {
    if ((entry.flags & INHERIT_ONLY_ACE) != 0) continue;
    bool ours = false;
    for (const auto& sid : sids) ours = ours || sid == entry.sid;
    if (!ours) continue;
    if (entry.type == ACCESS_DENIED_ACE_TYPE) {
      refused |= mapped_rights(entry.mask) & ~granted;
    } else {
      granted |= mapped_rights(entry.mask) & ~refused;
    }
  }
  return (granted & wanted) == wanted ? true : denied();
}

bool may_write_file(const std::filesystem::path& host) {
  std::error_code error;
  if (std::filesystem::exists(host, error)) return may_access(host, FILE_WRITE_DATA);
  return may_access(host.parent_path(), FILE_ADD_FILE);
}

bool may_read_file(const std::filesystem::path& host) { return may_access(host, FILE_READ_DATA); }

bool may_create_folder(const std::filesystem::path& host) {
  return may_access(host.lexically_normal().parent_path(), FILE_ADD_SUBDIRECTORY);
}

bool may_delete(const std::filesystem::path& host) {
  if (!enforced()) return true;
  if (may_access(host, DELETE)) return true;
  return may_access(host.parent_path(), FILE_DELETE_CHILD);
}

}  // namespace winplat::security

// ---- Exports -------------------------------------------------------------------------------------

namespace security = winplat::security;

namespace {

// The list in its self-relative form, built in a LocalAlloc block.
PACL pack_list(const std::vector<security::AccessEntry>& entries, std::size_t prefix, void** block) {
  std::size_t size = sizeof(ACL);
  for (const auto& entry : entries) size += 8 + entry.sid.size();
  auto* bytes = static_cast<BYTE*>(LocalAlloc(LPTR, prefix + size));
  *block = bytes;
  if (bytes == nullptr) return nullptr;
  auto* acl = reinterpret_cast<ACL*>(bytes + prefix);
  acl->AclRevision = ACL_REVISION;
  acl->AclSize = static_cast<WORD>(size);
  acl->AceCount = static_cast<WORD>(entries.size());
  BYTE* at = bytes + prefix + sizeof(ACL);
  for (const auto& entry : entries) {
    const auto ace_size = static_cast<WORD>(8 + entry.sid.size());
    at[0] = entry.type;
    at[1] = entry.flags;
    std::memcpy(at + 2, &ace_size, 2);
    std::memcpy(at + 4, &entry.mask, 4);
    std::memcpy(at + 8, entry.sid.data(), entry.sid.size());
    at += ace_size;
  }
  return acl;
}

std::vector<security::AccessEntry> unpack_list(const ACL* acl) {
  std::vector<security::AccessEntry> entries;
  if (acl == nullptr) return entries;
  const auto* bytes = reinterpret_cast<const BYTE*>(acl);
  std::size_t at = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    WORD ace_size = 0;
    std::memcpy(&ace_size, bytes + at + 2, 2);
    if (ace_size < 16 || at + ace_size > acl->AclSize) break;
    security::AccessEntry entry;
    entry.type = bytes[at];
    entry.flags = bytes[at + 1];
    std::memcpy(&entry.mask, bytes + at + 4, 4);
    const BYTE* sid = bytes + at + 8;
    const std::size_t length = 8 + 4 * static_cast<std::size_t>(sid[1]);
    if (8 + length > ace_size) break;
    entry.sid.assign(sid, sid + length);
    entries.push_back(std::move(entry));
    at += ace_size;
  }
  return entries;
}

BYTE ace_flags_of(DWORD inheritance) {
  BYTE flags = 0;
  if ((inheritance & SUB_OBJECTS_ONLY_INHERIT) != 0) flags |= OBJECT_INHERIT_ACE;
  if ((inheritance & SUB_CONTAINERS_ONLY_INHERIT) != 0) flags |= CONTAINER_INHERIT_ACE;
  return flags;
}

}  // namespace

extern "C" HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  void* block = (uFlags & LMEM_ZEROINIT) != 0 ? std::calloc(1, uBytes == 0 ? 1 : uBytes)
                                              : std::malloc(uBytes == 0 ? 1 : uBytes);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

extern "C" HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

extern "C" BOOL WINAPI AllocateAndInitializeSid(SID_IDENTIFIER_AUTHORITY* pIdentifierAuthority, BYTE nSubAuthorityCount,
                                                DWORD s0, DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6,
                                                DWORD s7, PSID* pSid) {
  if (pIdentifierAuthority == nullptr || pSid == nullptr || nSubAuthorityCount == 0 || nSubAuthorityCount > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD rids[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  auto* sid = static_cast<BYTE*>(LocalAlloc(LPTR, 8 + 4 * static_cast<std::size_t>(nSubAuthorityCount)));
  if (sid == nullptr) return FALSE;
  sid[0] = SID_REVISION;
  sid[1] = nSubAuthorityCount;
  std::memcpy(sid + 2, pIdentifierAuthority->Value, 6);
  for (BYTE i = 0; i < nSubAuthorityCount; ++i) std::memcpy(sid + 8 + 4 * i, &rids[i], 4);
  *pSid = sid;
  return TRUE;
}

extern "C" PVOID WINAPI FreeSid(PSID pSid) { return LocalFree(pSid); }

extern "C" BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE WellKnownSidType, PSID /*DomainSid*/, PSID pSid,
                                          DWORD* cbSid) {
  std::vector<BYTE> sid;
  switch (WellKnownSidType) {
    case WinWorldSid: sid = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}; break;
    case WinLocalSystemSid: sid = {1, 1, 0, 0, 0, 0, 0, 5, 0x12, 0, 0, 0}; break;
    case WinBuiltinAdministratorsSid: sid = {1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0}; break;
    case WinBuiltinUsersSid: sid = {1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x21, 2, 0, 0}; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
  }
  if (cbSid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pSid == nullptr || *cbSid < sid.size()) {
    *cbSid = static_cast<DWORD>(sid.size());
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(pSid, sid.data(), sid.size());
  *cbSid = static_cast<DWORD>(sid.size());
  return TRUE;
}

extern "C" BOOL WINAPI IsValidSid(PSID pSid) {
  if (pSid == nullptr) return FALSE;
  const auto* bytes = static_cast<const BYTE*>(pSid);
  return bytes[0] == SID_REVISION && bytes[1] <= SID_MAX_SUB_AUTHORITIES;
}

extern "C" DWORD WINAPI GetLengthSid(PSID pSid) {
  return IsValidSid(pSid) ? 8 + 4 * static_cast<DWORD>(static_cast<const BYTE*>(pSid)[1]) : 0;
}

extern "C" BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
  if (!IsValidSid(pSid1) || !IsValidSid(pSid2)) return FALSE;
  const DWORD length = GetLengthSid(pSid1);
  return length == GetLengthSid(pSid2) && std::memcmp(pSid1, pSid2, length) == 0;
}

extern "C" BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce) {
  if (pAcl == nullptr || pAce == nullptr || dwAceIndex >= pAcl->AceCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* bytes = reinterpret_cast<BYTE*>(pAcl);
  std::size_t at = sizeof(ACL);
  for (DWORD i = 0; i < dwAceIndex; ++i) {
    WORD size = 0;
    std::memcpy(&size, bytes + at + 2, 2);
    at += size;
  }
  *pAce = bytes + at;
  return TRUE;
}

extern "C" DWORD WINAPI SetEntriesInAclW(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESS_W pListOfExplicitEntries,
                                         PACL OldAcl, PACL* NewAcl) {
  if (NewAcl == nullptr || (cCountOfExplicitEntries > 0 && pListOfExplicitEntries == nullptr)) {
    return ERROR_INVALID_PARAMETER;
  }
  *NewAcl = nullptr;
  std::vector<security::AccessEntry> entries = unpack_list(OldAcl);
  for (ULONG i = 0; i < cCountOfExplicitEntries; ++i) {
    const EXPLICIT_ACCESS_W& given = pListOfExplicitEntries[i];
    if (given.Trustee.TrusteeForm != TRUSTEE_IS_SID || !IsValidSid(given.Trustee.ptstrName)) {
      return ERROR_INVALID_PARAMETER;
    }
    const std::vector<BYTE> sid = [&] {
      const auto* bytes = reinterpret_cast<const BYTE*>(given.Trustee.ptstrName);
      return std::vector<BYTE>(bytes, bytes + 8 + 4 * static_cast<std::size_t>(bytes[1]));
    }();
    const BYTE flags = ace_flags_of(given.grfInheritance);
    const auto explicit_of = [&sid](const security::AccessEntry& e) {
      return e.sid == sid && (e.flags & INHERITED_ACE) == 0;
    };
    switch (given.grfAccessMode) {
      case GRANT_ACCESS: {
        bool merged = false;
        for (auto& entry : entries) {
          if (explicit_of(entry) && entry.type == ACCESS_ALLOWED_ACE_TYPE && entry.flags == flags) {
            entry.mask |= given.grfAccessPermissions;
            merged = true;
          }
        }
        if (!merged) entries.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, given.grfAccessPermissions, sid});
        break;
      }
      case SET_ACCESS:
        std::erase_if(entries, [&](const auto& e) { return explicit_of(e) && e.type == ACCESS_ALLOWED_ACE_TYPE; });
        entries.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, given.grfAccessPermissions, sid});
        break;
      case DENY_ACCESS:
        entries.insert(entries.begin(), {ACCESS_DENIED_ACE_TYPE, flags, given.grfAccessPermissions, sid});
        break;
      case REVOKE_ACCESS: std::erase_if(entries, explicit_of); break;
      default: return ERROR_INVALID_PARAMETER;
    }
  }
  void* block = nullptr;
  *NewAcl = pack_list(entries, 0, &block);
  return *NewAcl != nullptr ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

extern "C" DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                              SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner, PSID* ppsidGroup,
                                              PACL* ppDacl, PACL* ppSacl, PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
  if (ObjectType != SE_FILE_OBJECT || SecurityInfo != DACL_SECURITY_INFORMATION || ppDacl == nullptr ||
      ppSecurityDescriptor == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (ppsidOwner != nullptr) *ppsidOwner = nullptr;
  if (ppsidGroup != nullptr) *ppsidGroup = nullptr;
  if (ppSacl != nullptr) *ppSacl = nullptr;
  *ppDacl = nullptr;
  *ppSecurityDescriptor = nullptr;
  const auto path = winplat::files::map_path(pObjectName);
  if (!path) return GetLastError();
  std::error_code error;
  if (!std::filesystem::exists(path->host, error)) return winplat::files::missing_path_error(*path);
  if (!security::may_access(path->host, READ_CONTROL)) return ERROR_ACCESS_DENIED;
  // The descriptor is a 20-byte self-relative header (kept at 24 for alignment), then the list.
  constexpr std::size_t header = 24;
  void* block = nullptr;
  PACL acl = pack_list(security::effective_list(path->host), header, &block);
  if (acl == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  auto* bytes = static_cast<BYTE*>(block);
  bytes[0] = 1;     // revision
  bytes[2] = 0x04;  // SE_DACL_PRESENT
  bytes[3] = 0x80;  // SE_SELF_RELATIVE
  const DWORD offset = header;
  std::memcpy(bytes + 16, &offset, 4);
  *ppDacl = acl;
  *ppSecurityDescriptor = block;
  return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                              SECURITY_INFORMATION SecurityInfo, PSID /*psidOwner*/,
                                              PSID /*psidGroup*/, PACL pDacl, PACL /*pSacl*/) {
  if (ObjectType != SE_FILE_OBJECT || SecurityInfo != DACL_SECURITY_INFORMATION || pDacl == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const auto path = winplat::files::map_path(pObjectName);
  if (!path) return GetLastError();
  std::error_code error;
  if (!std::filesystem::exists(path->host, error)) return winplat::files::missing_path_error(*path);
  if (!security::may_access(path->host, WRITE_DAC)) return ERROR_ACCESS_DENIED;
  return security::store_list(path->host, unpack_list(pDacl)) ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

namespace winplat::security {

namespace {

std::filesystem::path marks_file(const std::filesystem::path& root) { return root / ".security" / "marks"; }

std::map<std::string, DWORD> read_marks(const std::filesystem::path& root) {
  std::map<std::string, DWORD> marks;
  std::istringstream lines(spooler::read_text_file(marks_file(root)));
  std::string line;
  while (std::getline(lines, line)) {
    const auto tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    marks[line.substr(0, tab)] = static_cast<DWORD>(std::strtoul(line.c_str() + tab + 1, nullptr, 16));
  }
  return marks;
}

bool write_marks(const std::filesystem::path& root, const std::map<std::string, DWORD>& marks) {
  std::string text;
  for (const auto& [path, mask] : marks) text += path + "\t" + hex(mask) + "\n";
  return spooler::replace_text_file(marks_file(root), text);
}

}  // namespace

DWORD stored_marks(const std::filesystem::path& host) {
  const auto* root = root_folder();
  if (root == nullptr) return 0;
  const auto marks = read_marks(*root);
  const auto found = marks.find(key_of(*root, host));
  return found != marks.end() ? found->second : 0;
}

bool store_marks(const std::filesystem::path& host, DWORD value) {
  const auto* root = root_folder();
  if (root == nullptr) return false;
  const std::string key = key_of(*root, host);
  const auto unchanged = [&](const std::map<std::string, DWORD>& marks) {
    const auto found = marks.find(key);
    return found == marks.end() ? value == 0 : found->second == value;
  };
  // Most files carry no marks, and every file made or removed asks to forget them: leave the
  // store, and the lock, alone when nothing changes.
  if (unchanged(read_marks(*root))) return true;
  return change_stores(*root, [&] {
    auto marks = read_marks(*root);
    if (unchanged(marks)) return true;
    if (value == 0) {
      marks.erase(key);
    } else {
      marks[key] = value;
    }
    return write_marks(*root, marks);
  });
}

bool may_change_file(const std::filesystem::path& host) {
  if ((stored_marks(host) & FILE_ATTRIBUTE_READONLY) == 0) return true;
  return denied();
}

void move_marks(const std::filesystem::path& from, const std::filesystem::path& to) {
  const auto* root = root_folder();
  if (root == nullptr) return;
  const std::string from_key = key_of(*root, from);
  const std::string to_key = key_of(*root, to);
  if (from_key == to_key) return;
  const auto marked = [&](const std::map<std::string, DWORD>& marks) {
    return marks.count(from_key) != 0 || marks.count(to_key) != 0;
  };
  if (!marked(read_marks(*root))) return;
  change_stores(*root, [&] {
    auto marks = read_marks(*root);
    if (!marked(marks)) return true;
    const auto found = marks.find(from_key);
    if (found != marks.end()) {
      marks[to_key] = found->second;
      marks.erase(from_key);
    } else {
      marks.erase(to_key);
    }
    return write_marks(*root, marks);
  });
}

void forget_marks(const std::filesystem::path& host) { store_marks(host, 0); }

}  // namespace winplat::security
