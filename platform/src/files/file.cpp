// Files: CreateFileW and the calls on its handles, with the OS's share modes between the
// handles of this process and its byte-range locks between the handles of every process.
//
// Deleting follows the OS's share rules (a handle opened without FILE_SHARE_DELETE blocks
// it), but when a delete is allowed the name goes at once, as on POSIX, instead of waiting
// for the last handle to close; open handles keep reading and writing the unnamed file.
// FILE_FLAG_DELETE_ON_CLOSE likewise removes the name when its own handle closes.
#include "files/file_copy.h"
#include "files/names_beside.h"
#include "files/path.h"

#include "kernel/handles.h"
#include "root/machine.h"
#include "security/file_access.h"
#include "testing_control/fault_state.h"

#include <winplat/files.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/security.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace winplat::files {

namespace {

struct FileObject : kernel::Object {
  static constexpr kernel::ObjectKind kind_tag = kernel::ObjectKind::File;

  FileObject() : kernel::Object(kind_tag) {}
  ~FileObject() override {
    // Still open, the file keeps its inode number, which no other file can have meanwhile.
    if (delete_on_close) security::remove_on_close(root, host, device, inode);
    if (lock_descriptor >= 0 && lock_descriptor != descriptor) ::close(lock_descriptor);
    ::close(descriptor);
  }

  int descriptor = -1;
  dev_t device = 0;
  ino_t inode = 0;
  bool can_read = false;
  bool can_write = false;
  bool delete_on_close = false;
  DWORD share_mode = 0;
  std::filesystem::path host;
  std::filesystem::path root;  // the machine's, whose stores keep what the name has
  // The host keeps the locks with the open file a descriptor came from, so they end with the
  // handle or the process. An exclusive host lock needs a descriptor open for writing: a handle
  // that only reads locks through one of its own on the same file.
  int lock_descriptor = -1;
  struct LockedRange {
    std::uint64_t offset;
    std::uint64_t length;
  };
  std::vector<LockedRange> locked;  // by this handle, which the host would merge silently
};

struct Access {
  bool read = false;
  bool write = false;
  bool remove = false;
};

// Whether a new open with this access and share mode may coexist with an open handle.
bool conflicts_with(const FileObject& open, const Access& wanted, DWORD share_mode) {
  if (wanted.read && !(open.share_mode & FILE_SHARE_READ)) return true;
  if (wanted.write && !(open.share_mode & FILE_SHARE_WRITE)) return true;
  if (wanted.remove && !(open.share_mode & FILE_SHARE_DELETE)) return true;
  if (open.can_read && !(share_mode & FILE_SHARE_READ)) return true;
  if (open.can_write && !(share_mode & FILE_SHARE_WRITE)) return true;
  if (open.delete_on_close && !(share_mode & FILE_SHARE_DELETE)) return true;
  return false;
}

bool sharing_allows(const struct stat& status, const Access& wanted, DWORD share_mode) {
  for (auto* object : kernel::objects_of_kind(kernel::ObjectKind::File)) {
    const auto& open = *static_cast<FileObject*>(object);
    if (open.device == status.st_dev && open.inode == status.st_ino && conflicts_with(open, wanted, share_mode)) {
      return false;
    }
  }
  return true;
}

std::uint64_t file_size_of(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

// Opens an existing file or creates a new one; the caller has checked the disposition. rights()
// checks the caller's rights on the name, told whether a file stands there: before a file is
// made, on the file that was opened (security::check_opened) when one stands there, and before
// any other failure, so that a caller without them learns nothing of the name.
HANDLE open_file(const MappedPath& path, const Access& access, DWORD share_mode, DWORD disposition,
                 const std::function<bool(bool exists)>& rights, int attempt = 0) {
  struct stat status {};
  const bool exists = ::stat(path.host.c_str(), &status) == 0;
  const auto refuse = [&](DWORD error) {
    if (rights(exists)) SetLastError(error);
    return INVALID_HANDLE_VALUE;
  };
  if (exists && !S_ISREG(status.st_mode)) return refuse(ERROR_ACCESS_DENIED);
  if (!exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    return refuse(missing_path_error(path));
  }
  if (exists && disposition == CREATE_NEW) return refuse(ERROR_FILE_EXISTS);
  if (!exists && !rights(false)) return INVALID_HANDLE_VALUE;

  const bool truncates = exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  Access wanted = access;
  wanted.write = wanted.write || truncates;
  const int open_mode = ((access.write || truncates) ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int descriptor = exists ? ::open(path.host.c_str(), open_mode)
                          : ::open(path.host.c_str(), open_mode | O_CREAT | O_EXCL, 0666);
  if (descriptor < 0) {
    const int error_number = errno;
    // The file came or went (another process made or removed it) since the look above. Where
    // the disposition both opens and creates, the OS does either in one step: look again.
    const bool raced = (error_number == ENOENT && exists) || (error_number == EEXIST && !exists);
    if (raced && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) && attempt < 16) {
      return open_file(path, access, share_mode, disposition, rights, attempt + 1);
    }
    // A file made by another process since the look above is one that exists already.
    SetLastError(error_number == ENOENT && exists  ? missing_path_error(path)
                 : error_number == EEXIST && !exists ? ERROR_FILE_EXISTS
                                                     : error_from_errno(error_number));
    return INVALID_HANDLE_VALUE;
  }
  const auto fail = [&descriptor](DWORD error) {
    ::close(descriptor);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  };
  if (exists) {
    // The rights and the read-only mark are those of the file opened, and the share modes of its
    // handles; nothing is changed before they are known.
    const auto checked = security::check_opened(path.host, descriptor, open_mode, [&] {
      return rights(true) && (!(wanted.write || wanted.remove) || security::may_change_file(path.host));
    });
    if (checked == security::OpenedCheck::Replaced) {
      ::close(descriptor);
      if (attempt < security::opened_check_attempts) {
        return open_file(path, access, share_mode, disposition, rights, attempt + 1);
      }
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    if (checked == security::OpenedCheck::Refused) return fail(GetLastError());
  }
  if (::fstat(descriptor, &status) != 0) return fail(ERROR_GEN_FAILURE);
  if (exists) {
    if (!S_ISREG(status.st_mode)) return fail(ERROR_ACCESS_DENIED);
    if (!sharing_allows(status, wanted, share_mode)) return fail(ERROR_SHARING_VIOLATION);
  }
  if (truncates) {
    faults::return_disk_space(file_size_of(descriptor));
    if (::ftruncate(descriptor, 0) != 0) return fail(error_from_errno(errno));
    if (::fstat(descriptor, &status) != 0) return fail(ERROR_GEN_FAILURE);
  }
  auto file = std::make_unique<FileObject>();
  file->descriptor = descriptor;
  file->device = status.st_dev;
  file->inode = status.st_ino;
  file->can_read = access.read;
  file->can_write = access.write;
  file->delete_on_close = access.remove;
  file->share_mode = share_mode;
  file->host = path.host;
  if (const auto* machine = root::current_machine(); machine != nullptr) file->root = machine->host_root;
  const bool opened_existing = exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(opened_existing ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return kernel::insert_object(std::move(file));
}

// The source and target of a move or copy, mapped. False, with the error set, for a path that
// does not map.
bool map_file_pair(LPCWSTR existing, LPCWSTR wanted, std::optional<MappedPath>& source,
                   std::optional<MappedPath>& target) {
  source = map_path(existing);
  if (!source) return false;
  target = map_path(wanted);
  return target.has_value();
}

// The source's status (of a link itself unless follow_links). False, with the error set, for a
// missing source, a folder or a drive root on either side.
bool file_pair_status(const MappedPath* source, const MappedPath* target, bool follow_links,
                      struct stat& source_status) {
  const int found = follow_links ? ::stat(source->host.c_str(), &source_status)
                                 : ::lstat(source->host.c_str(), &source_status);
  if (source->is_drive_root || found != 0) {
    SetLastError(source->is_drive_root ? ERROR_ACCESS_DENIED : missing_path_error(*source));
    return false;
  }
  if (S_ISDIR(source_status.st_mode) || target->is_drive_root) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

// Whether both paths are on one drive, where a move renames the file.
bool same_drive(const MappedPath& source, const MappedPath& target) {
  return !source.full.empty() && !target.full.empty() && (source.full[0] | 0x20) == (target.full[0] | 0x20);
}

// What a move finds at its target, once its checks pass.
struct MoveTarget {
  struct stat status {};
  bool exists = false;
  bool same_file = false;  // another name of the source
};

// MoveFileExW's checks, once the paths are mapped.
bool move_allowed(const MappedPath& source, const MappedPath& target, DWORD flags, const struct stat& source_status,
                  MoveTarget& found) {
  // Moving takes the source's name away and puts a file where the target is: the rights of
  // deleting the source, of adding a file to the target's folder and, when a file is replaced,
  // of deleting that file.
  if (!security::may_delete(source.host)) return false;
  const Access removal{false, false, true};
  constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (!sharing_allows(source_status, removal, share_all)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  struct stat& target_status = found.status;
  found.exists = ::lstat(target.host.c_str(), &target_status) == 0;
  found.same_file = found.exists && target_status.st_dev == source_status.st_dev &&
                    target_status.st_ino == source_status.st_ino;
  if (found.exists && !found.same_file) {
    if ((flags & MOVEFILE_REPLACE_EXISTING) == 0) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
    if (S_ISDIR(target_status.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (!security::may_delete(target.host) || !security::may_change_file(target.host)) return false;
    if (!sharing_allows(target_status, removal, share_all)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
  }
  if (!found.exists) {
    std::error_code error;
    if (!std::filesystem::is_directory(target.host.parent_path(), error)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
  }
  if (!found.same_file && !security::may_access(target.host.parent_path(), FILE_ADD_FILE)) return false;
  if (!same_drive(source, target) && !found.same_file && (flags & MOVEFILE_COPY_ALLOWED) == 0) {
    SetLastError(ERROR_NOT_SAME_DEVICE);
    return false;
  }
  return true;
}

// A move to another drive copies the file beside its target before the stores are locked, so
// that no other process waits for the copy: the source opened on a descriptor, and its copy.
struct CopyAcross {
  int source = -1;
  std::filesystem::path copy;
  bool replaced = false;  // the source's name held another file when the move came
};

// MoveFileExW's checks and move, once the paths are mapped; with the stores locked. A move to
// another drive puts the copy made beforehand, and fails, telling so, when the source's name
// holds another file now.
bool move_file(const MappedPath& source, const MappedPath& target, DWORD flags, const struct stat& source_status,
               CopyAcross* across) {
  MoveTarget found;
  if (!move_allowed(source, target, flags, source_status, found)) return false;
  const auto rename_to_target = [&target](const std::filesystem::path& from) {
    if (::rename(from.c_str(), target.host.c_str()) == 0) return true;
    SetLastError(error_from_errno(errno));
    return false;
  };
  if (found.same_file) {
    // Another name of the same file: nothing moves between names.
    if (!rename_to_target(source.host)) return false;
  } else if (same_drive(source, target)) {
    const security::Arrival arrival{target.host, {}};
    if (!security::move_entries(source.host, arrival, [&] { return rename_to_target(source.host); })) {
      return false;
    }
  } else {
    // The copy was made beside the target from the file open on the descriptor, which must still
    // be the one under the source's name; it is renamed into the target's place, so that the
    // target's name holds the old file or the whole copy, and the source goes once it stands.
    struct stat copied {};
    struct stat named {};
    if (across == nullptr || ::fstat(across->source, &copied) != 0) {
      SetLastError(ERROR_NOT_SAME_DEVICE);
      return false;
    }
    if (::stat(source.host.c_str(), &named) != 0 || copied.st_dev != named.st_dev || copied.st_ino != named.st_ino) {
      across->replaced = true;
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
    const security::Arrival arrival{target.host, across->copy};
    const bool moved = security::move_entries(source.host, arrival, [&] {
      if (!rename_to_target(across->copy)) return false;
      ::unlink(source.host.c_str());
      return true;
    });
    if (!moved) return false;
  }
  if (found.exists && !found.same_file) faults::return_disk_space(static_cast<std::uint64_t>(found.status.st_size));
  return true;
}

// DeleteFileW's checks and removal, once the path is mapped.
bool delete_file(const MappedPath& path) {
  struct stat status {};
  if (path.is_drive_root || ::lstat(path.host.c_str(), &status) != 0) {
    SetLastError(path.is_drive_root ? ERROR_ACCESS_DENIED : missing_path_error(path));
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (!security::may_delete(path.host) || !security::may_change_file(path.host)) return false;
  if (!sharing_allows(status, Access{false, false, true}, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  if (::unlink(path.host.c_str()) != 0) {
    SetLastError(error_from_errno(errno));
    return false;
  }
  faults::return_disk_space(static_cast<std::uint64_t>(status.st_size));
  return true;
}

}  // namespace

}  // namespace winplat::files

// ---- Exports -----------------------------------------------------------------------------

using winplat::files::FileObject;
namespace faults = winplat::faults;
namespace kernel = winplat::kernel;
using winplat::testing::Fault;

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  (void)lpSecurityAttributes;
  (void)hTemplateFile;
  if (faults::call_fails(Fault::CreateFile)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const winplat::files::Access access{(dwDesiredAccess & GENERIC_READ) != 0, (dwDesiredAccess & GENERIC_WRITE) != 0,
                                      (dwFlagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0};
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING ||
      (dwCreationDisposition == TRUNCATE_EXISTING && !access.write)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const auto path = winplat::files::map_path(lpFileName);
  if (!path) return INVALID_HANDLE_VALUE;
  const bool may_make = dwCreationDisposition != OPEN_EXISTING && dwCreationDisposition != TRUNCATE_EXISTING;
  const auto rights = [&](bool exists) {
    const bool changes = access.write || access.remove || (!exists && may_make) ||
                         (exists && dwCreationDisposition == CREATE_ALWAYS);
    if (changes) return winplat::security::may_write_file(path->host);
    return !access.read || winplat::security::may_read_file(path->host);
  };
  HANDLE opened = INVALID_HANDLE_VALUE;
  const auto open = [&] {
    opened = winplat::files::open_file(*path, access, dwShareMode, dwCreationDisposition, rights);
    return opened != INVALID_HANDLE_VALUE;
  };
  // A file may be made: its name and what is kept for it change in one step, and it is looked at
  // within that step. An existing file is opened first and its rights are checked on what was
  // opened, so that no other process waits for this one.
  if (may_make) {
    winplat::security::change_name(path->host, open);
  } else {
    open();
  }
  return opened;
}

extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                                LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  if (faults::call_fails(Fault::ReadFile)) {
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  auto* file = kernel::find<FileObject>(hFile);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Overlapped input is not offered: the system reads its files synchronously.
  if (lpNumberOfBytesRead == nullptr || lpOverlapped != nullptr || (lpBuffer == nullptr && nNumberOfBytesToRead > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->can_read) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto* bytes = static_cast<BYTE*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToRead) {
    const ssize_t got = ::read(file->descriptor, bytes + done, nNumberOfBytesToRead - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetLastError(ERROR_READ_FAULT);
      *lpNumberOfBytesRead = done;
      return FALSE;
    }
    if (got == 0) break;  // end of file: a short read, which is success
    done += static_cast<DWORD>(got);
  }
  *lpNumberOfBytesRead = done;
  return TRUE;
}

extern "C" BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten != nullptr) *lpNumberOfBytesWritten = 0;
  if (faults::call_fails(Fault::WriteFile)) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  auto* file = kernel::find<FileObject>(hFile);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpNumberOfBytesWritten == nullptr || lpOverlapped != nullptr ||
      (lpBuffer == nullptr && nNumberOfBytesToWrite > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!file->can_write) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (nNumberOfBytesToWrite == 0) return TRUE;

  // Only the bytes that lengthen the file take space on the disk.
  const off_t position = ::lseek(file->descriptor, 0, SEEK_CUR);
  const std::uint64_t size = winplat::files::file_size_of(file->descriptor);
  const std::uint64_t end = static_cast<std::uint64_t>(position < 0 ? 0 : position) + nNumberOfBytesToWrite;
  if (!faults::take_disk_space(end > size ? end - size : 0)) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  const auto* bytes = static_cast<const BYTE*>(lpBuffer);
  DWORD done = 0;
  while (done < nNumberOfBytesToWrite) {
    const ssize_t put = ::write(file->descriptor, bytes + done, nNumberOfBytesToWrite - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      SetLastError(winplat::files::error_from_errno(errno));
      *lpNumberOfBytesWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(put);
  }
  *lpNumberOfBytesWritten = done;
  return TRUE;
}

extern "C" DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                       DWORD dwMoveMethod) {
  auto* file = kernel::find<FileObject>(hFile);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // With a high part the distance is one signed 64-bit value; without, a signed 32-bit one.
  const std::int64_t distance =
      lpDistanceToMoveHigh == nullptr
          ? static_cast<std::int64_t>(lDistanceToMove)
          : static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*lpDistanceToMoveHigh)) << 32) |
                                      static_cast<DWORD>(lDistanceToMove));
  std::int64_t base = 0;
  switch (dwMoveMethod) {
    case FILE_BEGIN:
      break;
    case FILE_CURRENT:
      base = static_cast<std::int64_t>(::lseek(file->descriptor, 0, SEEK_CUR));
      break;
    case FILE_END:
      base = static_cast<std::int64_t>(winplat::files::file_size_of(file->descriptor));
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_SET_FILE_POINTER;
  }
  if (distance > 0 && base > std::numeric_limits<std::int64_t>::max() - distance) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  const std::int64_t position = base + distance;
  if (position < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh == nullptr && position > 0xFFFFFFFFLL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (::lseek(file->descriptor, static_cast<off_t>(position), SEEK_SET) < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lpDistanceToMoveHigh != nullptr) *lpDistanceToMoveHigh = static_cast<LONG>(position >> 32);
  const auto low = static_cast<DWORD>(position & 0xFFFFFFFF);
  // A position whose low part looks like the failure value must read as success.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(NO_ERROR);
  return low;
}

extern "C" DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto* file = kernel::find<FileObject>(hFile);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  const std::uint64_t size = winplat::files::file_size_of(file->descriptor);
  if (lpFileSizeHigh != nullptr) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  const auto low = static_cast<DWORD>(size & 0xFFFFFFFF);
  if (low == INVALID_FILE_SIZE) SetLastError(NO_ERROR);
  return low;
}

extern "C" BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  auto* file = kernel::find<FileObject>(hFile);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpFileInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct statx status {};
  if (::statx(file->descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) {
    SetLastError(winplat::files::error_from_errno(errno));
    return FALSE;
  }
  // The host counts from 1970 in seconds and nanoseconds; the OS from 1601 in 100-ns steps.
  const auto file_time = [](const struct statx_timestamp& time) {
    constexpr std::int64_t seconds_from_1601_to_1970 = 11'644'473'600;
    const std::int64_t ticks = (static_cast<std::int64_t>(time.tv_sec) + seconds_from_1601_to_1970) * 10'000'000 +
                               static_cast<std::int64_t>(time.tv_nsec / 100);
    const auto unsigned_ticks = ticks < 0 ? 0u : static_cast<std::uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(unsigned_ticks & 0xFFFFFFFF), static_cast<DWORD>(unsigned_ticks >> 32)};
  };
  BY_HANDLE_FILE_INFORMATION& info = *lpFileInformation;
  info.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE | winplat::security::stored_marks(file->host);
  info.ftCreationTime = (status.stx_mask & STATX_BTIME) != 0 ? file_time(status.stx_btime) : FILETIME{0, 0};
  info.ftLastAccessTime = file_time(status.stx_atime);
  info.ftLastWriteTime = file_time(status.stx_mtime);
  // The host's device number is wider than a volume serial number; its parts are folded into it.
  const std::uint64_t device = (static_cast<std::uint64_t>(status.stx_dev_major) << 20) ^ status.stx_dev_minor;
  info.dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  info.nFileSizeHigh = static_cast<DWORD>(status.stx_size >> 32);
  info.nFileSizeLow = static_cast<DWORD>(status.stx_size & 0xFFFFFFFF);
  info.nNumberOfLinks = status.stx_nlink;
  info.nFileIndexHigh = static_cast<DWORD>(status.stx_ino >> 32);
  info.nFileIndexLow = static_cast<DWORD>(status.stx_ino & 0xFFFFFFFF);
  return TRUE;
}

// ---- LockFile, UnlockFile -----------------------------------------------------------------------
// Open-file-description locks of the host: they conflict between handles of one process as
// between processes, and the kernel drops them with the last descriptor of their open file, so a
// process that is killed leaves none behind.

namespace winplat::files {

namespace {

// The range as the host takes it: its end past what the host can address is its end at infinity.
bool host_range(std::uint64_t offset, std::uint64_t length, struct flock& lock) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  if (length == 0 || offset > largest) return false;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = length > largest - offset ? 0 : static_cast<off_t>(length);
  lock.l_pid = 0;
  return true;
}

std::uint64_t joined(DWORD low, DWORD high) { return (static_cast<std::uint64_t>(high) << 32) | low; }

int lock_descriptor_of(FileObject& file) {
  if (file.lock_descriptor < 0) {
    const std::string reopened = "/proc/self/fd/" + std::to_string(file.descriptor);
    file.lock_descriptor = file.can_write ? file.descriptor : ::open(reopened.c_str(), O_RDWR | O_CLOEXEC);
  }
  return file.lock_descriptor;
}

}  // namespace

}  // namespace winplat::files

extern "C" BOOL WINAPI LockFile(HANDLE hFile, DWORD dwFileOffsetLow, DWORD dwFileOffsetHigh,
                                DWORD nNumberOfBytesToLockLow, DWORD nNumberOfBytesToLockHigh) {
  auto* file = kernel::find<FileObject>(hFile);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!file->can_read && !file->can_write) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const std::uint64_t offset = winplat::files::joined(dwFileOffsetLow, dwFileOffsetHigh);
  const std::uint64_t length = winplat::files::joined(nNumberOfBytesToLockLow, nNumberOfBytesToLockHigh);
  struct flock lock {};
  if (!winplat::files::host_range(offset, length, lock)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (const auto& held : file->locked) {
    const bool apart = offset >= held.offset ? offset - held.offset >= held.length : held.offset - offset >= length;
    if (!apart) {
      SetLastError(ERROR_LOCK_VIOLATION);
      return FALSE;
    }
  }
  const int descriptor = winplat::files::lock_descriptor_of(*file);
  if (descriptor < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  lock.l_type = F_WRLCK;
  if (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
    const int error_number = errno;
    SetLastError(error_number == EAGAIN || error_number == EACCES ? ERROR_LOCK_VIOLATION
                                                                    : winplat::files::error_from_errno(error_number));
    return FALSE;
  }
  file->locked.push_back({offset, length});
  return TRUE;
}

extern "C" BOOL WINAPI UnlockFile(HANDLE hFile, DWORD dwFileOffsetLow, DWORD dwFileOffsetHigh,
                                  DWORD nNumberOfBytesToUnlockLow, DWORD nNumberOfBytesToUnlockHigh) {
  auto* file = kernel::find<FileObject>(hFile);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const std::uint64_t offset = winplat::files::joined(dwFileOffsetLow, dwFileOffsetHigh);
  const std::uint64_t length = winplat::files::joined(nNumberOfBytesToUnlockLow, nNumberOfBytesToUnlockHigh);
  const auto held = std::find_if(file->locked.begin(), file->locked.end(), [&](const FileObject::LockedRange& range) {
    return range.offset == offset && range.length == length;
  });
  struct flock lock {};
  if (held == file->locked.end() || !winplat::files::host_range(offset, length, lock)) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  lock.l_type = F_UNLCK;
  if (::fcntl(file->lock_descriptor, F_OFD_SETLK, &lock) != 0) {
    SetLastError(winplat::files::error_from_errno(errno));
    return FALSE;
  }
  file->locked.erase(held);
  return TRUE;
}

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
  // Process and thread handles close through the same call.
  if (kernel::remove_object(hObject, kernel::ObjectKind::File) == nullptr &&
      kernel::remove_object(hObject, kernel::ObjectKind::Process) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI DeleteFileW(LPCWSTR lpFileName) {
  const auto path = winplat::files::map_path(lpFileName);
  if (!path) return FALSE;
  // The file is looked at, checked and removed with what is kept for its name in one step.
  return winplat::security::change_name(path->host, [&] { return winplat::files::delete_file(*path); }) ? TRUE
                                                                                                        : FALSE;
}

// ---- MoveFileExW ------------------------------------------------------------------------------
// A rename on the host, so that replacing a file is one step: whoever opens the target finds
// the old file or the new one. The share rules are those of deleting: an open handle without
// FILE_SHARE_DELETE on the source or on a target to be replaced blocks the move. A read-only
// file may be moved but is not replaced. The file's list and marks go with it (see
// security::move_entries); the source is looked at, checked and moved while no process changes a
// name, a list or a mark, so that the file that moves is the one looked at.
extern "C" BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  constexpr DWORD known_flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
  if (lpExistingFileName == nullptr || lpNewFileName == nullptr || (dwFlags & ~known_flags) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::optional<winplat::files::MappedPath> source;
  std::optional<winplat::files::MappedPath> target;
  if (!winplat::files::map_file_pair(lpExistingFileName, lpNewFileName, source, target)) return FALSE;
  const auto move = [&](winplat::files::CopyAcross* across) {
    return winplat::security::with_stores_locked([&] {
      struct stat source_status {};
      return winplat::files::file_pair_status(&*source, &*target, false, source_status) &&
             winplat::files::move_file(*source, *target, dwFlags, source_status, across);
    });
  };
  if (winplat::files::same_drive(*source, *target) || (dwFlags & MOVEFILE_COPY_ALLOWED) == 0) {
    return move(nullptr) ? TRUE : FALSE;
  }
  // To another drive: the file is copied first, once the move's checks pass for the file opened,
  // with no lock held, and then moved with the stores locked while its name still holds it.
  for (int attempt = 0; attempt <= winplat::security::opened_check_attempts; ++attempt) {
    const auto allowed = [&] {
      struct stat source_status {};
      winplat::files::MoveTarget found;
      return winplat::files::file_pair_status(&*source, &*target, false, source_status) &&
             winplat::files::move_allowed(*source, *target, dwFlags, source_status, found);
    };
    winplat::files::CopyAcross across;
    across.source = winplat::files::open_checked_for_copy(source->host, allowed);
    if (across.source < 0) return FALSE;
    // Its name beside the target is held as every writer's beside a file, so that what a killed
    // move left there goes with the next writer.
    winplat::files::HostNameBeside beside;
    bool moved = false;
    if (beside.claim(target->host)) {
      across.copy = beside.name();
      std::error_code error;
      if (winplat::files::copy_opened_file(across.source, across.copy, error)) {
        moved = move(&across);
      } else {
        SetLastError(winplat::files::error_from_errno(error.value()));
      }
      if (!moved) {
        const DWORD failure = GetLastError();
        std::filesystem::remove(across.copy, error);
        SetLastError(failure);
      }
    }
    ::close(across.source);
    if (!across.replaced) return moved ? TRUE : FALSE;
  }
  return FALSE;
}

// ---- CopyFileW --------------------------------------------------------------------------------
// The copy is written beside the target and renamed into its place, so a library that a process
// has mapped keeps its old pages and a reader never sees half a file. With bFailIfExists the
// target is made exclusively, as the OS makes it: of two processes copying to one new name, one
// gets the file and the other ERROR_FILE_EXISTS. A read-only target is not replaced; the target
// takes the source's read-only mark, as on the OS, and keeps its list and other marks (a new
// file takes its folder's list).
extern "C" BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  if (lpExistingFileName == nullptr || lpNewFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::optional<winplat::files::MappedPath> source;
  std::optional<winplat::files::MappedPath> target;
  struct stat source_status {};
  if (!winplat::files::map_file_pair(lpExistingFileName, lpNewFileName, source, target) ||
      !winplat::files::file_pair_status(&*source, &*target, true, source_status)) {
    return FALSE;
  }
  // The target's checks, made before copying and again, with the target looked at anew, in the
  // step that puts the copy under its name. The source's right to be read is checked before, and
  // again on the file opened to be copied, which is what the copy holds whatever takes its name.
  enum class SourceRead { Check, Checked };
  struct stat target_status {};
  bool target_exists = false;
  const auto target_allows = [&](SourceRead source_read) {
    target_exists = ::stat(target->host.c_str(), &target_status) == 0;
    if (target_exists && bFailIfExists) {
      SetLastError(ERROR_FILE_EXISTS);
      return false;
    }
    if (target_exists && S_ISDIR(target_status.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (target_exists && !winplat::security::may_change_file(target->host)) return false;
    if (target_exists && source_status.st_dev == target_status.st_dev && source_status.st_ino == target_status.st_ino) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
    if ((source_read == SourceRead::Check && !winplat::security::may_read_file(source->host)) ||
        !winplat::security::may_write_file(target->host)) {
      return false;
    }
    if (target_exists && !winplat::files::sharing_allows(target_status, winplat::files::Access{false, true, false},
                                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
    return true;
  };
  // What is copied is the file whose right to be read was checked, whatever takes its name
  // meanwhile, and it is copied with no lock held. The target's checks are made in the same look.
  const winplat::files::HostDescriptor source_file(
      winplat::files::open_checked_for_copy(source->host, [&] { return target_allows(SourceRead::Check); }));
  if (!source_file.valid()) return FALSE;
  std::error_code error;
  if (!std::filesystem::is_directory(target->host.parent_path(), error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::uint64_t grows = static_cast<std::uint64_t>(source_status.st_size);
  if (!faults::take_disk_space(grows)) {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  // The name beside is this writer's own, so that two copies to one target never mix, and what a
  // killed copy left there goes with the next writer.
  winplat::files::HostNameBeside beside;
  if (!beside.claim(target->host)) {
    faults::return_disk_space(grows);
    return FALSE;
  }
  const std::filesystem::path& temporary = beside.name();
  const bool copied = winplat::files::copy_opened_file(source_file.get(), temporary, error);
  struct stat copied_status {};
  const mode_t mode = ::fstat(source_file.get(), &copied_status) == 0 ? copied_status.st_mode : source_status.st_mode;
  bool placed = false;
  if (copied) {
    ::chmod(temporary.c_str(), mode & 07777);
    // The copy takes its name and its read-only mark as one step for every process.
    const winplat::security::Arrival arrival{target->host, temporary};
    const auto put = [&] {
      if (bFailIfExists) {
        // A link fails when the name exists, and gives the whole copy its name in one step.
        if (::link(temporary.c_str(), target->host.c_str()) != 0) {
          error.assign(errno, std::generic_category());
          return false;
        }
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return true;
      }
      std::filesystem::rename(temporary, target->host, error);
      return !error;
    };
    placed = winplat::security::with_stores_locked([&] {
      return target_allows(SourceRead::Checked) && winplat::security::copy_entries(source->host, arrival, put);
    });
  }
  if (!placed) {
    const DWORD failure = !error                     ? GetLastError()
                          : error.value() == EEXIST ? ERROR_FILE_EXISTS
                                                    : winplat::files::error_from_errno(error.value());
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    faults::return_disk_space(grows);
    SetLastError(failure);
    return FALSE;
  }
  if (target_exists) faults::return_disk_space(static_cast<std::uint64_t>(target_status.st_size));
  return TRUE;
}
