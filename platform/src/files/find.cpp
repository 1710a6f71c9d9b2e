// Finding files: FindFirstFileW, FindNextFileW and FindClose over one folder of the root.
#include "common/text.h"
#include "files/path.h"
#include "kernel/handles.h"
#include "security/file_access.h"
#include "testing_control/fault_state.h"

#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/security.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace winplat::files {

namespace {

// A search handle's state: the host folder, the names that matched the pattern when FindFirstFileW
// listed it, sorted, and the index of the next name that FindNextFileW hands out.
struct FileSearch : kernel::Object {
  static constexpr kernel::ObjectKind kind_tag = kernel::ObjectKind::FileSearch;
  FileSearch() : kernel::Object(kind_tag) {}

  std::filesystem::path folder;
  std::vector<std::u16string> names;  // matching, in order
  std::size_t next = 0;
};

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

FILETIME file_time_of(const struct statx_timestamp& time) {
  constexpr std::int64_t seconds_from_1601_to_1970 = 11'644'473'600;
  // FILETIME counts 100-nanosecond ticks since 1601; a host time of 0 seconds, 0 nanoseconds
  // becomes 11,644,473,600 × 10,000,000 = 116,444,736,000,000,000 ticks.
  const std::int64_t ticks = (static_cast<std::int64_t>(time.tv_sec) + seconds_from_1601_to_1970) * 10'000'000 +
                             static_cast<std::int64_t>(time.tv_nsec / 100);
  // Times before 1601 give negative ticks, which are clamped to zero.
  const auto unsigned_ticks = ticks < 0 ? 0u : static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(unsigned_ticks & 0xFFFFFFFF), static_cast<DWORD>(unsigned_ticks >> 32)};
}

// Fills data for the next name that is still there; false after the last.
bool give_next(FileSearch& search, WIN32_FIND_DATAW& data) {
  // Each name is looked at afresh here, so a name removed since the listing fails statx and is
  // skipped. `next` has already moved past it, so it is not tried again.
  while (search.next < search.names.size()) {
    const std::u16string& name = search.names[search.next++];
    const std::filesystem::path host = search.folder / text::to_utf8(name);
    struct statx status {};
    if (::statx(AT_FDCWD, host.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &status) != 0) continue;
    data = WIN32_FIND_DATAW{};
    const DWORD marks = security::stored_marks(host);
    // Folders are marked as folders and all other entries as archive, with any stored marks added
    // to either.
    data.dwFileAttributes = (S_ISDIR(status.stx_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE) | marks;
    // Hosts that report no birth time leave the creation time zero.
    data.ftCreationTime = (status.stx_mask & STATX_BTIME) != 0 ? file_time_of(status.stx_btime) : FILETIME{0, 0};
    data.ftLastAccessTime = file_time_of(status.stx_atime);
    data.ftLastWriteTime = file_time_of(status.stx_mtime);
    // Folders keep a size of zero, since data was zeroed above.
    if (!S_ISDIR(status.stx_mode)) {
      data.nFileSizeHigh = static_cast<DWORD>(status.stx_size >> 32);
      data.nFileSizeLow = static_cast<DWORD>(status.stx_size & 0xFFFFFFFF);
    }
    // Long names are cut to MAX_PATH - 1 units, so a 300-unit name copies 259 and cFileName[259]
    // stays zero as its terminator.
    const std::size_t length = std::min<std::size_t>(name.size(), MAX_PATH - 1);
    std::copy_n(name.data(), length, data.cFileName);
    return true;
  }
  return false;
}

// The folder opened for listing once the caller's right to list it passed for the folder that
// was opened (security::check_opened); nullptr with the last error set.
DIR* open_checked_folder(const std::filesystem::path& host) {
  constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // A check that reports the name replaced between open and check opens it again, up to
  // opened_check_attempts + 1 times in all, then gives up with a sharing violation.
  for (int attempt = 0; attempt <= security::opened_check_attempts; ++attempt) {
    int descriptor = ::open(host.c_str(), flags);
    if (descriptor < 0) {
      SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : error_from_errno(errno));
      return nullptr;
    }
    const auto checked = security::check_opened(host, descriptor, flags,
                                                [&] { return security::may_access(host, FILE_LIST_DIRECTORY); });
    if (checked == security::OpenedCheck::Allowed) {
      // On success the DIR owns the descriptor, so it must not be closed here.
      DIR* listing = ::fdopendir(descriptor);
      if (listing != nullptr) return listing;
      SetLastError(error_from_errno(errno));
    }
    ::close(descriptor);
    // Denied, or allowed but fdopendir failed: stop without retrying.
    if (checked != security::OpenedCheck::Replaced) return nullptr;
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return nullptr;
}

}  // namespace

}  // namespace winplat::files

// ---- Exports -----------------------------------------------------------------------------

namespace files = winplat::files;
namespace kernel = winplat::kernel;

extern "C" HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (lpFileName == nullptr || lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The pattern is the last part; the rest names the folder (the current one, C:\, when empty).
  const std::u16string_view path = winplat::text::view_of(lpFileName);
  // Scans back to just after the last separator. For "C:\dir\*.txt", the pattern is "*.txt" and
  // the folder is "C:\dir\".
  std::size_t cut = path.size();
  while (cut > 0 && !files::is_separator(path[cut - 1])) --cut;
  const std::u16string_view pattern = path.substr(cut);
  std::u16string folder_path(path.substr(0, cut));
  if (folder_path.empty() || folder_path.back() == u':') folder_path += u'.';
  // A name ending in a separator has no pattern, so nothing can match.
  if (pattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const auto folder = files::map_path(folder_path.c_str());
  if (!folder) return INVALID_HANDLE_VALUE;
  std::error_code error;
  // The folder is tested before the checked open, so a missing or non-folder path reports
  // ERROR_PATH_NOT_FOUND.
  if (!std::filesystem::is_directory(folder->host, error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_unique<files::FileSearch>();
  search->folder = folder->host;
  // Listing a folder takes the right to read its data. The names listed are those of the folder
  // whose rights were checked, read with no lock held.
  DIR* listing = files::open_checked_folder(folder->host);
  if (listing == nullptr) return INVALID_HANDLE_VALUE;
  bool first = true;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view host_name = entry->d_name;
    // The host's self and parent entries are left out of every listing.
    if (host_name == "." || host_name == "..") continue;
    std::u16string name = winplat::text::to_utf16(host_name);
    if (winplat::text::matches_file_pattern(pattern, name)) search->names.push_back(std::move(name));
    // The pause comes after the first entry is read, while the folder is still open for listing.
    if (first) winplat::faults::pause_if_asked(winplat::testing::PausePoint::ListingFolder);
    first = false;
  }
  ::closedir(listing);
  // Sorting compares UTF-16 units, so "B" comes before "a".
  std::sort(search->names.begin(), search->names.end());
  // When nothing matched, the search is dropped here with no handle made.
  if (!files::give_next(*search, *lpFindFileData)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // The handle table takes ownership; FindClose removes it.
  return kernel::insert_object(std::move(search));
}

extern "C" BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto* search = kernel::find<files::FileSearch>(hFindFile);
  if (search == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lpFindFileData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Running out sets ERROR_NO_MORE_FILES, but the handle stays open until FindClose.
  if (!files::give_next(*search, *lpFindFileData)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI FindClose(HANDLE hFindFile) {
  // The kind is passed so that only a search handle is removed; when remove_object yields nullptr,
  // the call fails with ERROR_INVALID_HANDLE.
  if (kernel::remove_object(hFindFile, kernel::ObjectKind::FileSearch) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
