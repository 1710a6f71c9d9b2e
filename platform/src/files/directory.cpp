// Folders and attributes: CreateDirectoryW, RemoveDirectoryW, GetFileAttributesW, SetFileAttributesW.
#include "files/path.h"
#include "security/file_access.h"
#include "testing_control/fault_state.h"

#include <winplat/files.h>
#include <winplat/installation.h>
#include <winplat/security.h>
#include <winplat/kernel.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A new folder must leave room for an 8.3 name inside it, as on the OS.
constexpr std::size_t longest_new_folder = MAX_PATH - 12;

}  // namespace

// ---- Exports -----------------------------------------------------------------------------

extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  (void)lpSecurityAttributes;
  const auto path = winplat::files::map_path(lpPathName);
  if (!path) return FALSE;
  if (path->full.size() > longest_new_folder) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  if (path->is_drive_root) {
    struct stat status {};
    SetLastError(::stat(path->host.c_str(), &status) == 0 ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // A folder made anew inherits its list, whatever was kept for a folder of its name before.
  return winplat::security::change_name(path->host, [&] {
           if (!winplat::security::may_create_folder(path->host)) return false;
           if (::mkdir(path->host.c_str(), 0777) != 0) {
             const int error_number = errno;
             SetLastError(error_number == ENOENT ? ERROR_PATH_NOT_FOUND
                                                 : winplat::files::error_from_errno(error_number));
             return false;
           }
           return true;
         })
             ? TRUE
             : FALSE;
}

extern "C" BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName) {
  const auto path = winplat::files::map_path(lpPathName);
  if (!path) return FALSE;
  if (path->is_drive_root) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return winplat::security::change_name(path->host, [&] {
           struct stat status {};
           if (::lstat(path->host.c_str(), &status) != 0) {
             SetLastError(winplat::files::missing_path_error(*path));
             return false;
           }
           if (!S_ISDIR(status.st_mode)) {
             SetLastError(ERROR_DIRECTORY);
             return false;
           }
           if (!winplat::security::may_delete(path->host)) return false;
           if (::rmdir(path->host.c_str()) != 0) {
             const int error_number = errno;
             SetLastError(error_number == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                 : winplat::files::error_from_errno(error_number));
             return false;
           }
           return true;
         })
             ? TRUE
             : FALSE;
}

extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  const auto path = winplat::files::map_path(lpFileName);
  if (!path) return INVALID_FILE_ATTRIBUTES;
  // The caller's right to read them, the host's status and the stored marks are read as one step,
  // so that they tell of one file: a name removed meanwhile is gone with its marks, never there
  // without them. A caller without the right learns nothing of the name, not even whether it is.
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  bool looked = false;
  winplat::security::with_stores_steady([&] {
    looked = true;
    if (!winplat::security::may_read_attributes(path->host)) return false;
    struct stat status {};
    if (::stat(path->host.c_str(), &status) != 0) {
      SetLastError(winplat::files::missing_path_error(*path));
      return false;
    }
    winplat::faults::pause_if_asked(winplat::testing::PausePoint::ReadingAttributes);
    const DWORD marks = winplat::security::stored_marks(path->host);
    // A file written since the last backup carries the archive mark; ours always are.
    attributes = (S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE) | marks;
    return true;
  });
  if (!looked) SetLastError(ERROR_ACCESS_DENIED);
  return attributes;
}

// The read-only, hidden and system marks are kept by the platform (a folder takes no read-only
// mark). The archive and normal marks are taken and not kept.
extern "C" BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  constexpr DWORD known = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;
  if ((dwFileAttributes & ~known) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto path = winplat::files::map_path(lpFileName);
  if (!path) return FALSE;
  // The file is looked at, its rights checked and its marks stored while no other process
  // changes a name, so that the marks go to the file whose rights were checked.
  bool looked = false;
  const bool stored = winplat::security::with_stores_locked([&] {
    looked = true;
    struct stat status {};
    if (path->is_drive_root || ::stat(path->host.c_str(), &status) != 0) {
      SetLastError(path->is_drive_root ? ERROR_ACCESS_DENIED : winplat::files::missing_path_error(*path));
      return false;
    }
    if (!winplat::security::may_access(path->host, FILE_WRITE_ATTRIBUTES)) return false;
    DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (!S_ISDIR(status.st_mode)) kept |= FILE_ATTRIBUTE_READONLY;
    if (!winplat::security::store_marks(path->host, dwFileAttributes & kept)) {
      // The file went on the host, or the store could not be written.
      if (GetLastError() != ERROR_FILE_NOT_FOUND) SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    return true;
  });
  if (!stored && !looked) SetLastError(ERROR_WRITE_FAULT);
  return stored ? TRUE : FALSE;
}
