// The access lists of files and folders and the checks the file calls make against them (see
// winplat/security.h).
#pragma once

#include <winplat/types.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace winplat::security {

struct AccessEntry {
  BYTE type = 0;   // ACCESS_ALLOWED_ACE_TYPE or ACCESS_DENIED_ACE_TYPE
  BYTE flags = 0;  // inheritance
  DWORD mask = 0;
  std::vector<BYTE> sid;

  bool operator==(const AccessEntry&) const = default;
};

// A file as the host tells it from every other, whatever its name: a rename keeps it. The host
// gives a removed file's inode number to the next file it makes, so the birth time goes with it
// where the host keeps one (0 where not).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t born = 0;  // nanoseconds since 1970

  bool operator==(const FileIdentity&) const = default;
};

// What stands at the host path (a link itself, not what it leads to); none when nothing does.
std::optional<FileIdentity> identity_at(const std::filesystem::path& host);

// The list that governs the host path (its own, inherited or the default).
std::vector<AccessEntry> effective_list(const std::filesystem::path& host);
bool store_list(const std::filesystem::path& host, const std::vector<AccessEntry>& entries);

// Whether the current user may do this; false with ERROR_ACCESS_DENIED set when not. Without
// enforcement every check passes.
bool may_access(const std::filesystem::path& host, DWORD wanted);
// Writing a file: write access to it when it exists, else the right to add a file to its folder.
bool may_write_file(const std::filesystem::path& host);
bool may_read_file(const std::filesystem::path& host);
bool may_create_folder(const std::filesystem::path& host);
bool may_delete(const std::filesystem::path& host);
// Reading a name's status and marks: the right to read the attributes of the file, or to list its
// folder, as the OS grants either.
bool may_read_attributes(const std::filesystem::path& host);

}  // namespace winplat::security

namespace winplat::security {

// The read-only, hidden and system marks SetFileAttributesW stores for a path:
// <root>/.security/marks, "<path><TAB><marks hex>" lines. Read-only is kept here rather than in
// the host file's write bit, which a process of the host's administrator would ignore.
DWORD stored_marks(const std::filesystem::path& host);
bool store_marks(const std::filesystem::path& host, DWORD marks);

// Whether a call may change, replace or remove the existing file: false with ERROR_ACCESS_DENIED
// set when it is marked read-only, whoever runs the process.
bool may_change_file(const std::filesystem::path& host);

// Runs work() while no other process of the machine changes a list or a mark, so that a call's
// checks and its change are one step. Nested calls in one thread share the lock. False when the
// lock could not be had (work() not run), or work()'s answer. Only for changes of names, lists
// and marks: every process waits while work() runs, so it never reads or writes a file's content.
bool with_stores_locked(const std::function<bool()>& work);
// Runs look(), which reads what the stores and the host's names tell without changing them, as
// one step: no process changes a name, a list or a mark meanwhile, while the looks of other
// processes go on. False when the stores could not be looked at (look() not run), or look()'s
// answer. Never around a file's content or a folder's listing: changes wait for it.
bool with_stores_steady(const std::function<bool()>& look);
// Runs work(), a check of the caller's rights on a name that reads no file's content, as one step
// with the name: with the stores steady where rights are enforced, as it is where every check
// passes.
bool with_rights_checked(const std::function<bool()>& work);
// Whether the caller's rights are checked on this machine at all: where they are not, every check
// passes and no name needs to be held to the file that was checked.
bool rights_enforced();

// What a check of the file open on a descriptor came to.
enum class OpenedCheck {
  Allowed,
  Refused,   // the check failed, its last error set
  Replaced,  // the name no longer holds a file that could be opened: open it again
};
// Runs check(), a check of the caller's rights on the name `host`, for the file open on
// `descriptor`, so that what is then read or written through the descriptor is the file whose
// rights were checked, and no lock is held while it is: where rights are enforced, check() runs
// with the stores steady and only while the name holds the file open on the descriptor (an open
// descriptor keeps its inode number, which no other file can take meanwhile). A name replaced
// since it was opened is opened again there with `flags`, where no process can replace it, and
// `descriptor` becomes that one. Where every check passes, check() runs as it is.
OpenedCheck check_opened(const std::filesystem::path& host, int& descriptor, int flags,
                         const std::function<bool()>& check);
// How often a call opens a name again that was replaced between its opening and its check.
constexpr int opened_check_attempts = 16;

// A file that is to stand under a host name: renamed there (beside empty), or a copy made under a
// name of its own beside it and renamed or linked there.
struct Arrival {
  std::filesystem::path name;
  std::filesystem::path beside;
};

// Called with the stores locked (with_stores_locked), so that the files at `from` and beside are
// those the caller looked at.
// MoveFileExW: host_step() puts the file that stands at `from` under the arrival's name, renamed or,
// to another drive, copied, and removes `from`. The file's marks go with it, and its list: on one
// drive the list it had, its own or, where its new folder would give it another, the one it inherited
// (the OS moves a file's security with it and does not work out inherited entries again); to another
// drive none, so that it takes its new folder's, as the OS moves no security between volumes. The list
// and marks of a file it replaces go. As one step for every process: one killed at any point leaves
// the file under one of its names with its list and marks. False with the last error set when nothing
// was moved.
bool move_entries(const std::filesystem::path& from, const Arrival& arrival, const std::function<bool()>& host_step);

// CopyFileW: host_step() puts the copy under the arrival's name. The name keeps the list and the
// hidden and system marks of a file it replaces (a new file takes its folder's list), and takes
// the source's read-only mark, as one step in the same way.
bool copy_entries(const std::filesystem::path& from, const Arrival& arrival, const std::function<bool()>& host_step);

// A call that makes or removes the name `host` (a file or a folder): work() takes the name's
// status, makes its checks and changes the host while no other process changes a name, a list or
// a mark, so that what it looked at still holds when it acts. Nothing kept for a name (or below
// it) that holds no file stays once a file is made under it or the name is removed, so that a
// file made under a removed one's name starts without its marks and its list. False when the
// lock could not be had or what was kept could not be cleared (nothing done), or work()'s answer.
bool change_name(const std::filesystem::path& host, const std::function<bool()>& work);

// FILE_FLAG_DELETE_ON_CLOSE: the name goes, with what is kept for it, when it still holds the
// handle's file (which, open, keeps its inode number). Told the machine's root, as a handle may
// close while its machine is being left.
void remove_on_close(const std::filesystem::path& root, const std::filesystem::path& host, std::uint64_t device,
                     std::uint64_t inode);

}  // namespace winplat::security
