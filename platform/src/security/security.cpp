// Security identifiers, access lists, the named-object calls, the checks of file access, and
// what a path's list and marks become when files are made, copied, moved and removed (the stores
// themselves are in stores.cpp).
#include "security/file_access.h"

#include "common/text.h"
#include "files/path.h"
#include "root/machine.h"
#include "security/stores.h"
#include "spooler/printer_security.h"

#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/security.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace winplat::security {

namespace {

// Lays out a SID as a revision, a sub-authority count, and a six-byte identifier authority with
// only its last byte set, followed by each rid in little-endian order. Two rids give 8 + 2×4 = 16
// bytes.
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

// Null when no machine is chosen; callers then skip the stores and act on the host alone.
const std::filesystem::path* root_folder() {
  const auto* machine = root::current_machine();
  return machine != nullptr ? &machine->host_root : nullptr;
}

// The list for a path that has no stored list on it or on any folder up to the root, and for every
// path when there is no machine.
std::vector<AccessEntry> default_list() {
  constexpr BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  return {{ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_ALL_ACCESS, administrators_sid()},
          {ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_ALL_ACCESS, system_sid()},
          {ACCESS_ALLOWED_ACE_TYPE, inherit, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, users_sid()}};
}

// stat follows links. A missing path counts as a file, so list_in applies the inheritance rules
// for files to it.
bool is_folder(const std::filesystem::path& host) {
  struct stat status {};
  return ::stat(host.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Replaces each generic bit with the file rights it stands for, then clears the generic bits, so
// masks compare bit by bit. GENERIC_READ alone becomes FILE_GENERIC_READ alone.
DWORD mapped_rights(DWORD mask) {
  if ((mask & GENERIC_READ) != 0) mask |= FILE_GENERIC_READ;
  if ((mask & GENERIC_WRITE) != 0) mask |= FILE_GENERIC_WRITE;
  if ((mask & GENERIC_EXECUTE) != 0) mask |= FILE_GENERIC_EXECUTE;
  if ((mask & GENERIC_ALL) != 0) mask |= FILE_ALL_ACCESS;
  return mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// Everyone is always included. The administrators and users SIDs are added only for groups with
// exactly those names, compared case-insensitively over ASCII; any other group adds nothing.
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

// Enforcement needs a machine whose configuration sets enforce_file_access to exactly "1"; "true"
// or " 1" inside a value do not count.
bool enforced() {
  const auto* machine = root::current_machine();
  if (machine == nullptr) return false;
  const auto found = machine->values.find("enforce_file_access");
  return found != machine->values.end() && found->second == "1";
}

// Sets ERROR_ACCESS_DENIED and yields false in one expression, for use in returns.
bool denied() {
  SetLastError(ERROR_ACCESS_DENIED);
  return false;
}

// The list that governs the host path in these lists: its own, or the inheritable entries of its
// nearest folder with a list, or the machine's default.
std::vector<AccessEntry> list_in(const stores::ListStore& lists, const std::filesystem::path& root,
                                 const std::filesystem::path& host, bool folder) {
  // Normalising and dropping an empty filename makes "a/b/" look up the same key as "a/b".
  std::filesystem::path at = host.lexically_normal();
  if (at.has_filename() == false) at = at.parent_path();
  // Tracks whether `current` is still the direct parent of `at`, since NO_PROPAGATE_INHERIT_ACE
  // entries reach only one level down.
  bool direct_child = true;
  // Walks from the path itself upward. The first key with any entry wins, so a nearer list hides
  // every farther one completely; lists are not merged.
  for (std::filesystem::path current = at;; current = current.parent_path()) {
    const std::string key = stores::key_of(root, current);
    const auto [first, last] = lists.equal_range(key);
    if (first != last) {
      std::vector<AccessEntry> entries;
      for (auto it = first; it != last; ++it) {
        // The path's own entries are taken exactly as stored, flags included.
        if (current == at) {
          entries.push_back(it->second);
          continue;
        }
        const BYTE flags = it->second.flags;
        // A folder takes entries that its subfolders or its files would inherit; a file takes only
        // those inheritable by objects.
        const bool reaches = folder ? (flags & CONTAINER_INHERIT_ACE) != 0 || (flags & OBJECT_INHERIT_ACE) != 0
                                    : (flags & OBJECT_INHERIT_ACE) != 0;
        if (!reaches || (!direct_child && (flags & NO_PROPAGATE_INHERIT_ACE) != 0)) continue;
        AccessEntry inherited = it->second;
        // A folder reached only by objects' inheritance passes the entry on without using it.
        const bool usable = !folder || (flags & CONTAINER_INHERIT_ACE) != 0;
        // A folder keeps the inheritance bits so that it passes the entry on, and is marked
        // inherit-only when only its files inherit it. For example, an OBJECT_INHERIT_ACE entry on
        // the parent reaches a subfolder as object-inherit, inherited and inherit-only: may_access
        // skips it there, but the subfolder's files still inherit it.
        inherited.flags = static_cast<BYTE>((flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) | INHERITED_ACE |
                                            (usable ? 0 : INHERIT_ONLY_ACE));
        // A file passes nothing on, so only the inherited mark is kept.
        if (!folder) inherited.flags = INHERITED_ACE;
        entries.push_back(inherited);
      }
      return entries;
    }
    // After the first step up, any folder higher than the direct parent is no longer the direct
    // parent.
    if (current != at) direct_child = false;
    // The root's own key is looked up before this stop. Above it, at an empty or "." key, or at
    // the top of the host filesystem, the default list applies.
    if (key.empty() || key == "." || !current.has_parent_path() || current == current.parent_path() ||
        current == root) {
      break;
    }
  }
  return default_list();
}

// Clears what the stores keep for the name and below it. False when they could not be written.
bool forget(const std::filesystem::path& root, const std::filesystem::path& host) {
  // Removes the entries for the key and for every key below it. Each store is written only when
  // something was removed from it, so a name with nothing kept costs no write and returns true.
  const std::string key = stores::key_of(root, host);
  const auto named = [&key](const auto& item) { return item.first == key || stores::is_below(key, item.first); };
  auto lists = stores::read_lists(root);
  auto marks = stores::read_marks(root);
  const bool lists_held = std::erase_if(lists, named) > 0;
  const bool marks_held = std::erase_if(marks, named) > 0;
  return (!lists_held || stores::write_lists(root, lists)) && (!marks_held || stores::write_marks(root, marks));
}

// The note of a file that is to arrive: the file at `from` renamed (arrival.beside empty), or the
// copy beside; a copy that stands in for the file at `from` (from not empty) removes it. Each
// named by its identity now and a tag it keeps, under the lock, so that the note names the files
// that are there.
stores::MoveNote noted(const std::filesystem::path& root, const std::filesystem::path& from, const Arrival& arrival) {
  // An empty `beside` means the file at `from` itself is renamed into place; otherwise the copy at
  // `beside` is the file that arrives. A name holding nothing gives a zeroed identity.
  const bool renamed = arrival.beside.empty();
  const std::filesystem::path arriving = renamed ? from : arrival.beside;
  stores::MoveNote note;
  note.name = stores::key_of(root, arrival.name);
  note.file = identity_at(arriving).value_or(FileIdentity{});
  std::vector<std::filesystem::path> tagged{arriving};
  if (!renamed) {
    note.beside = stores::key_of(root, arrival.beside);
    if (!from.empty()) {
      note.source = stores::key_of(root, from);
      note.source_file = identity_at(from).value_or(FileIdentity{});
      tagged.push_back(from);
    }
  }
  note.tag = stores::tag_files(tagged);
  return note;
}

}  // namespace

// Lists are read without the lock; callers that need the list to match what they act on wrap this
// in with_stores_steady or with_stores_locked.
std::vector<AccessEntry> effective_list(const std::filesystem::path& host) {
  const auto* root = root_folder();
  if (root == nullptr) return default_list();
  return list_in(stores::read_lists(*root), *root, host, is_folder(host));
}

bool store_list(const std::filesystem::path& host, const std::vector<AccessEntry>& entries) {
  const auto* root = root_folder();
  if (root == nullptr) return false;
  // The change runs under the stores' lock, so the check that a file exists and the write are one
  // step.
  return stores::change_stores(*root, [&] {
    // The name may have gone since the caller looked, and a list kept for no file would be the
    // next new file's.
    if (!identity_at(host)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    auto lists = stores::read_lists(*root);
    const std::string key = stores::key_of(*root, host);
    // Erasing first makes the new list replace the old one rather than add to it. An empty
    // `entries` leaves the path with no own list, so it inherits again.
    lists.erase(key);
    for (const auto& entry : entries) {
      // Inherited entries come from the folders above and are not stored with the path.
      if ((entry.flags & INHERITED_ACE) != 0) continue;
      lists.emplace(key, entry);
    }
    // The entries a moved file kept from the folder it left give way to those of the folders
    // above it now, as the OS passes a folder's new list on to what inherits below it.
    std::set<std::string> own_lists;
    // Keys below this path with at least one explicit entry keep their whole list. Keys whose
    // entries are all inherited, such as those a moved file brought along, are erased, so they
    // inherit from this new list instead.
    for (const auto& [below, entry] : lists) {
      if (stores::is_below(key, below) && (entry.flags & INHERITED_ACE) == 0) own_lists.insert(below);
    }
    std::erase_if(lists, [&](const auto& item) {
      return stores::is_below(key, item.first) && own_lists.count(item.first) == 0;
    });
    return stores::write_lists(*root, lists);
  });
}

// Entries are taken in list order. A deny claims only bits not yet granted, and an allow only bits
// not yet refused, so the earlier entry wins. For example, allow FILE_GENERIC_READ followed by
// deny FILE_READ_DATA leaves read data granted. A `wanted` of 0 always passes.
bool may_access(const std::filesystem::path& host, DWORD wanted) {
  if (!enforced()) return true;
  wanted = mapped_rights(wanted);
  DWORD granted = 0;
  DWORD refused = 0;
  const auto sids = user_sids();
  for (const auto& entry : effective_list(host)) {
    // Inherit-only entries are there only to be passed on and grant nothing to this path.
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

// When the path exists, which `exists` tests by following links, writing needs write access to the
// file itself. A missing path, or an error from `exists`, needs FILE_ADD_FILE on the parent
// folder.
bool may_write_file(const std::filesystem::path& host) {
  std::error_code error;
  if (std::filesystem::exists(host, error)) return may_access(host, FILE_WRITE_DATA);
  return may_access(host.parent_path(), FILE_ADD_FILE);
}

bool may_read_file(const std::filesystem::path& host) { return may_access(host, FILE_READ_DATA); }

bool may_create_folder(const std::filesystem::path& host) {
  return may_access(host.lexically_normal().parent_path(), FILE_ADD_SUBDIRECTORY);
}

// Either DELETE on the path or FILE_DELETE_CHILD on its folder is enough. When both fail, the last
// error set is the one from the folder check.
bool may_delete(const std::filesystem::path& host) {
  if (!enforced()) return true;
  if (may_access(host, DELETE)) return true;
  return may_access(host.parent_path(), FILE_DELETE_CHILD);
}

// A trailing separator is dropped first, so that FILE_LIST_DIRECTORY is checked on the folder
// containing the name rather than on the name itself.
bool may_read_attributes(const std::filesystem::path& host) {
  if (!enforced()) return true;
  if (may_access(host, FILE_READ_ATTRIBUTES)) return true;
  std::filesystem::path at = host.lexically_normal();
  if (!at.has_filename()) at = at.parent_path();
  return may_access(at.parent_path(), FILE_LIST_DIRECTORY);
}

// 0 when there is no machine or no mark is stored for the path.
DWORD stored_marks(const std::filesystem::path& host) {
  const auto* root = root_folder();
  if (root == nullptr) return 0;
  const auto marks = stores::read_marks(*root);
  const auto found = marks.find(stores::key_of(*root, host));
  return found != marks.end() ? found->second : 0;
}

// A value of 0 erases the entry instead of storing a zero, so the store holds only non-zero marks,
// and `unchanged` treats a missing entry as 0.
bool store_marks(const std::filesystem::path& host, DWORD value) {
  const auto* root = root_folder();
  if (root == nullptr) return false;
  const std::string key = stores::key_of(*root, host);
  const auto unchanged = [&](const stores::MarkStore& marks) {
    const auto found = marks.find(key);
    return found == marks.end() ? value == 0 : found->second == value;
  };
  // Most files carry no marks: leave the store, and the lock, alone when nothing changes.
  if (unchanged(stores::read_marks(*root))) return true;
  return stores::change_stores(*root, [&] {
    auto marks = stores::read_marks(*root);
    if (unchanged(marks)) return true;
    // As with lists, a mark is not kept for a name that holds no file, or the next file made there
    // would take it.
    if (!identity_at(host)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    if (value == 0) {
      marks.erase(key);
    } else {
      marks[key] = value;
    }
    return stores::write_marks(*root, marks);
  });
}

// Only the read-only mark is consulted, and there is no enforced() test, so this refusal applies
// even when rights are not checked.
bool may_change_file(const std::filesystem::path& host) {
  if ((stored_marks(host) & FILE_ATTRIBUTE_READONLY) == 0) return true;
  return denied();
}

// Without a machine there are no stores, so work() runs with no lock.
bool with_stores_locked(const std::function<bool()>& work) {
  const auto* root = root_folder();
  return root == nullptr ? work() : stores::change_stores(*root, work);
}

bool with_stores_steady(const std::function<bool()>& look) {
  const auto* root = root_folder();
  return root == nullptr ? look() : stores::look_at_stores(*root, look);
}

// Where rights are not enforced, the check takes no lock, since nothing it reads needs to stay
// still.
bool with_rights_checked(const std::function<bool()>& work) { return enforced() ? with_stores_steady(work) : work(); }

bool rights_enforced() { return enforced(); }

OpenedCheck check_opened(const std::filesystem::path& host, int& descriptor, int flags,
                         const std::function<bool()>& check) {
  // Without enforcement, the descriptor is not compared with the name at all.
  if (!enforced()) return check() ? OpenedCheck::Allowed : OpenedCheck::Refused;
  // The name as an open follows it, a link to what it leads to.
  const auto holds = [&host](int opened) {
    struct stat named {};
    struct stat held {};
    return ::fstat(opened, &held) == 0 && ::stat(host.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
  };
  OpenedCheck answer = OpenedCheck::Refused;
  // The lambda always returns true, so `looked` is false only when the stores could not be looked
  // at.
  const bool looked = with_stores_steady([&] {
    if (!holds(descriptor)) {
      // Replaced since it was opened: while the stores are steady no process replaces it again.
      const int again = ::open(host.c_str(), flags);
      if (again < 0) {
        answer = OpenedCheck::Replaced;
        return true;
      }
      ::close(descriptor);
      descriptor = again;
      // Even the new descriptor does not match the name, so the check is not run against it.
      if (!holds(descriptor)) {
        answer = OpenedCheck::Replaced;
        return true;
      }
    }
    answer = check() ? OpenedCheck::Allowed : OpenedCheck::Refused;
    return true;
  });
  // If the stores could not be looked at, the check is refused with ERROR_ACCESS_DENIED, and
  // `descriptor` is left as it was.
  if (!looked) {
    SetLastError(ERROR_ACCESS_DENIED);
    return OpenedCheck::Refused;
  }
  return answer;
}

// When both names give the same key, nothing kept needs to move, so only the host step runs.
bool move_entries(const std::filesystem::path& from, const Arrival& arrival, const std::function<bool()>& host_step) {
  const auto* root = root_folder();
  if (root == nullptr) return host_step();
  const std::string from_key = stores::key_of(*root, from);
  const std::string to_key = stores::key_of(*root, arrival.name);
  if (from_key == to_key) return host_step();
  const bool renamed = arrival.beside.empty();
  return stores::change_stores(*root, [&] {
    const auto old_lists = stores::read_lists(*root);
    const auto old_marks = stores::read_marks(*root);
    auto lists = old_lists;
    auto marks = old_marks;
    std::vector<AccessEntry> list;
    // The source's own stored entries are collected, then both keys are cleared. This drops any
    // list of a file being replaced, and lets list_in below see only what the folders above give.
    for (auto [it, last] = lists.equal_range(from_key); it != last; ++it) list.push_back(it->second);
    lists.erase(from_key);
    lists.erase(to_key);
    // Only a rename carries a list. A copy to another drive gets none and inherits from its new
    // folder.
    if (renamed) {
      // A file without a list of its own keeps the entries it inherited where its new folder
      // would give it others, and inherits again where that folder gives it the same.
      const auto inherited_only = [](const AccessEntry& entry) { return (entry.flags & INHERITED_ACE) != 0; };
      // A file with no explicit entries gets what it inherited at `from`. If its new place would
      // give the same, nothing is stored and it inherits as before. Otherwise those entries are
      // stored, flagged only as inherited. For example, a file inheriting users' read access from
      // folder A, moved under B, which grants users full access, keeps A's read entry under its
      // new key.
      if (std::all_of(list.begin(), list.end(), inherited_only)) {
        const auto inherited = list.empty() ? list_in(lists, *root, from, false) : list;
        list.clear();
        if (inherited != list_in(lists, *root, arrival.name, false)) {
          for (AccessEntry entry : inherited) {
            entry.flags = INHERITED_ACE;
            list.push_back(std::move(entry));
          }
        }
      }
      for (const auto& entry : list) lists.emplace(to_key, entry);
    }
    // The marks follow the file, and the marks of any file being replaced at the destination are
    // dropped.
    const auto found = marks.find(from_key);
    const DWORD moved_marks = found != marks.end() ? found->second : 0;
    marks.erase(from_key);
    marks.erase(to_key);
    if (moved_marks != 0) marks[to_key] = moved_marks;
    // When neither store changes, no note is made and the host step runs alone under the lock.
    if (lists == old_lists && marks == old_marks) return host_step();
    // Passes only the stores that changed, with null for the others, together with a note naming
    // the files involved.
    return stores::change_with_host(*root, noted(*root, from, arrival), lists != old_lists ? &lists : nullptr,
                                    marks != old_marks ? &marks : nullptr, host_step);
  });
}

bool copy_entries(const std::filesystem::path& from, const Arrival& arrival, const std::function<bool()>& host_step) {
  const auto* root = root_folder();
  if (root == nullptr) return host_step();
  const std::string from_key = stores::key_of(*root, from);
  const std::string to_key = stores::key_of(*root, arrival.name);
  return stores::change_stores(*root, [&] {
    const auto old_lists = stores::read_lists(*root);
    const auto old_marks = stores::read_marks(*root);
    auto lists = old_lists;
    auto marks = old_marks;
    const auto marks_of = [&marks](const std::string& key) {
      const auto found = marks.find(key);
      return found != marks.end() ? found->second : 0;
    };
    std::error_code error;
    // An error from `exists` counts as no file at the destination.
    const bool replaces = std::filesystem::exists(arrival.name, error);
    // A list stored for a name no file has is no new file's.
    if (!replaces) lists.erase(to_key);
    // The replaced file's hidden and system marks are kept and the source's read-only mark is
    // added. For example, a replaced file marked hidden and read-only, copied over from a source
    // without marks, ends up hidden only.
    const DWORD copied_marks = (replaces ? marks_of(to_key) & ~FILE_ATTRIBUTE_READONLY : 0) |
                               (marks_of(from_key) & FILE_ATTRIBUTE_READONLY);
    marks.erase(to_key);
    if (copied_marks != 0) marks[to_key] = copied_marks;
    if (lists == old_lists && marks == old_marks) return host_step();
    // An empty `from` marks this as a copy that does not stand in for its source.
    return stores::change_with_host(*root, noted(*root, {}, arrival), lists != old_lists ? &lists : nullptr,
                                    marks != old_marks ? &marks : nullptr, host_step);
  });
}

bool change_name(const std::filesystem::path& host, const std::function<bool()>& work) {
  const auto* root = root_folder();
  if (root == nullptr) return work();
  return stores::change_stores(*root, [&] {
    // Cleared before a file is made, so that none is made that takes what was kept.
    if (!identity_at(host) && !forget(*root, host)) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    if (!work()) return false;
    // A removed name's entries go now; were they to stay, the next file made clears them first.
    if (!identity_at(host)) forget(*root, host);
    return true;
  });
}

void remove_on_close(const std::filesystem::path& root, const std::filesystem::path& host, std::uint64_t device,
                     std::uint64_t inode) {
  // The name is unlinked only while it still leads to the handle's device and inode, so a file
  // that has since replaced it is left alone.
  const auto remove = [&] {
    const auto found = identity_at(host);
    return found && found->device == device && found->inode == inode && ::unlink(host.c_str()) == 0;
  };
  // With no root there are no stores to clear, so only the unlink is done.
  if (root.empty()) {
    remove();
    return;
  }
  // The kept list and marks are cleared only if the unlink succeeded, because `&&` short-circuits.
  stores::change_stores(root, [&] { return remove() && forget(root, host); });
}

}  // namespace winplat::security

// ---- Exports -------------------------------------------------------------------------------------

namespace security = winplat::security;

namespace {

// The list in its self-relative form, built in a LocalAlloc block.
PACL pack_list(const std::vector<security::AccessEntry>& entries, std::size_t prefix, void** block) {
  // Each entry takes 8 bytes (type, flags, size and mask) plus its SID. One entry with a 16-byte
  // SID gives sizeof(ACL) + 24 bytes.
  std::size_t size = sizeof(ACL);
  for (const auto& entry : entries) size += 8 + entry.sid.size();
  // `prefix` reserves room in front for a descriptor header. LPTR zeroes the block, and `*block`
  // is the pointer to free, while the list returned points inside it.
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

// Each entry is walked by the size it records. The walk stops at the first entry shorter than 16
// bytes, one that runs past AclSize, or one whose SID length (8 + 4 per sub-authority) does not
// fit in it; the entries before it are kept. A null list gives an empty one.
std::vector<security::AccessEntry> unpack_list(const ACL* acl) {
  std::vector<security::AccessEntry> entries;
  if (acl == nullptr) return entries;
  const auto* bytes = reinterpret_cast<const BYTE*>(acl);
  std::size_t at = sizeof(ACL);
  for (WORD i = 0; i < acl->AceCount; ++i) {
    WORD ace_size = 0;
    std::memcpy(&ace_size, bytes + at + 2, 2);
    // 16 is the smallest entry: 8 bytes of entry header and mask plus a SID with no
    // sub-authorities.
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

// Only the object and container inheritance bits are carried over; every other grfInheritance bit
// is dropped.
BYTE ace_flags_of(DWORD inheritance) {
  BYTE flags = 0;
  if ((inheritance & SUB_OBJECTS_ONLY_INHERIT) != 0) flags |= OBJECT_INHERIT_ACE;
  if ((inheritance & SUB_CONTAINERS_ONLY_INHERIT) != 0) flags |= CONTAINER_INHERIT_ACE;
  return flags;
}

}  // namespace

// A request for zero bytes allocates one, so a successful call never returns null. LMEM_ZEROINIT,
// which LPTR includes, makes the block zeroed.
extern "C" HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  void* block = (uFlags & LMEM_ZEROINIT) != 0 ? std::calloc(1, uBytes == 0 ? 1 : uBytes)
                                              : std::malloc(uBytes == 0 ? 1 : uBytes);
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

// Always returns null, which callers read as success.
extern "C" HLOCAL WINAPI LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

extern "C" BOOL WINAPI AllocateAndInitializeSid(SID_IDENTIFIER_AUTHORITY* pIdentifierAuthority, BYTE nSubAuthorityCount,
                                                DWORD s0, DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6,
                                                DWORD s7, PSID* pSid) {
  // Accepts 1 to 8 sub-authorities; only the first nSubAuthorityCount of s0..s7 are stored.
  if (pIdentifierAuthority == nullptr || pSid == nullptr || nSubAuthorityCount == 0 || nSubAuthorityCount > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD rids[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  // The length is 8 + 4 per sub-authority, for example 16 for two. On failure, LocalAlloc has
  // already set the last error.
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
  // An unknown type fails before cbSid is examined.
  if (cbSid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null or short buffer gets the needed size in *cbSid, so callers can ask once for the size
  // and then call again.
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
  // Only the revision and the sub-authority count are examined.
  return bytes[0] == SID_REVISION && bytes[1] <= SID_MAX_SUB_AUTHORITIES;
}

extern "C" DWORD WINAPI GetLengthSid(PSID pSid) {
  // 0 for an invalid SID; a count of 2 gives 16.
  return IsValidSid(pSid) ? 8 + 4 * static_cast<DWORD>(static_cast<const BYTE*>(pSid)[1]) : 0;
}

extern "C" BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2) {
  if (!IsValidSid(pSid1) || !IsValidSid(pSid2)) return FALSE;
  const DWORD length = GetLengthSid(pSid1);
  // Equal SIDs match byte for byte over their whole length, identifier authority included.
  return length == GetLengthSid(pSid2) && std::memcmp(pSid1, pSid2, length) == 0;
}

extern "C" BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce) {
  // The index is bounded by AceCount, and the walk follows each entry's recorded size.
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
  // The explicit entries are applied one after another, in the order given, to a copy of the old
  // list. Any invalid one returns at once with *NewAcl still null.
  std::vector<security::AccessEntry> entries = unpack_list(OldAcl);
  for (ULONG i = 0; i < cCountOfExplicitEntries; ++i) {
    const EXPLICIT_ACCESS_W& given = pListOfExplicitEntries[i];
    if (given.Trustee.TrusteeForm != TRUSTEE_IS_SID || !IsValidSid(given.Trustee.ptstrName)) {
      return ERROR_INVALID_PARAMETER;
    }
    const std::vector<BYTE> sid = [&] {
      const auto* bytes = reinterpret_cast<const BYTE*>(given.Trustee.ptstrName);
      // Takes exactly as many bytes as the SID's own sub-authority count states.
      return std::vector<BYTE>(bytes, bytes + 8 + 4 * static_cast<std::size_t>(bytes[1]));
    }();
    const BYTE flags = ace_flags_of(given.grfInheritance);
    // Matches only explicit entries for this SID; inherited entries are never merged, replaced or
    // revoked.
    const auto explicit_of = [&sid](const security::AccessEntry& e) {
      return e.sid == sid && (e.flags & INHERITED_ACE) == 0;
    };
    switch (given.grfAccessMode) {
      // The permissions are ORed into each explicit allow entry for this SID with the same flags;
      // otherwise one is appended. For example, an existing object-inherit read grant, given an
      // object-inherit write grant, becomes a single read and write entry, while a write grant
      // with no inheritance adds a second entry.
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
      // Every explicit allow entry for the SID, whatever its flags, is removed before one is
      // appended; deny entries for the SID stay.
      case SET_ACCESS:
        std::erase_if(entries, [&](const auto& e) { return explicit_of(e) && e.type == ACCESS_ALLOWED_ACE_TYPE; });
        entries.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, given.grfAccessPermissions, sid});
        break;
      case DENY_ACCESS:
        // A deny goes first, so may_access, which walks entries in order, meets it before any
        // allow.
        entries.insert(entries.begin(), {ACCESS_DENIED_ACE_TYPE, flags, given.grfAccessPermissions, sid});
        break;
      // Removes the SID's explicit allow and deny entries alike.
      case REVOKE_ACCESS: std::erase_if(entries, explicit_of); break;
      default: return ERROR_INVALID_PARAMETER;
    }
  }
  void* block = nullptr;
  *NewAcl = pack_list(entries, 0, &block);
  return *NewAcl != nullptr ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

namespace {

// act() on the file at the path, once it is there and the caller holds `right` on it, with the
// check and act() as one step of `step`; the error of the first that fails.
DWORD on_checked_file(const winplat::files::MappedPath& path, DWORD right,
                      bool (*step)(const std::function<bool()>&), const std::function<DWORD()>& act) {
  // Kept as the answer when step never runs the lambda. The bool step returns is ignored, since
  // `result` already holds the reason.
  DWORD result = ERROR_WRITE_FAULT;  // the stores' lock could not be had
  step([&] {
    std::error_code error;
    if (!std::filesystem::exists(path.host, error)) {
      result = winplat::files::missing_path_error(path);
    } else if (!security::may_access(path.host, right)) {
      result = ERROR_ACCESS_DENIED;
    } else {
      result = act();
    }
    return result == ERROR_SUCCESS;
  });
  return result;
}

}  // namespace

extern "C" DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                              SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner, PSID* ppsidGroup,
                                              PACL* ppDacl, PACL* ppSacl, PSECURITY_DESCRIPTOR* ppSecurityDescriptor) {
  // Only the DACL of a file object is supported.
  if (ObjectType != SE_FILE_OBJECT || SecurityInfo != DACL_SECURITY_INFORMATION || ppDacl == nullptr ||
      ppSecurityDescriptor == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  // Every output is cleared first, so a failure leaves null pointers behind.
  if (ppsidOwner != nullptr) *ppsidOwner = nullptr;
  if (ppsidGroup != nullptr) *ppsidGroup = nullptr;
  if (ppSacl != nullptr) *ppSacl = nullptr;
  *ppDacl = nullptr;
  *ppSecurityDescriptor = nullptr;
  const auto path = winplat::files::map_path(pObjectName);
  if (!path) return GetLastError();
  // The list read is that of the file whose right to read it was checked.
  std::vector<security::AccessEntry> list;
  // with_rights_checked keeps the stores steady only where rights are enforced, so the check and
  // the read form one step only there.
  const DWORD result = on_checked_file(*path, READ_CONTROL, security::with_rights_checked, [&] {
    list = security::effective_list(path->host);
    return ERROR_SUCCESS;
  });
  if (result != ERROR_SUCCESS) return result;
  // The descriptor is a 20-byte self-relative header (kept at 24 for alignment), then the list.
  constexpr std::size_t header = 24;
  void* block = nullptr;
  PACL acl = pack_list(list, header, &block);
  if (acl == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  // LPTR zeroed the header, so the owner, group and SACL offsets stay 0, meaning absent in a
  // self-relative descriptor. *ppDacl points into this block, which the caller frees through
  // *ppSecurityDescriptor.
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
  // A null DACL is refused rather than read as a list that grants everything.
  if (ObjectType != SE_FILE_OBJECT || SecurityInfo != DACL_SECURITY_INFORMATION || pDacl == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  const auto path = winplat::files::map_path(pObjectName);
  if (!path) return GetLastError();
  // Unpacked before the lock; store_list later drops any inherited entries it contains.
  const auto entries = unpack_list(pDacl);
  // The list is stored while no other process changes a name, so that it goes to the file whose
  // rights were checked.
  return on_checked_file(*path, WRITE_DAC, security::with_stores_locked, [&] {
    // store_list takes the stores' lock again inside this one, as nested calls in one thread share
    // it.
    return security::store_list(path->host, entries) ? DWORD{ERROR_SUCCESS} : DWORD{ERROR_WRITE_FAULT};
  });
}

