// Rewriting the user interface's files whole (see file_rewrite.h).
#include "ui/context/file_rewrite.h"

#include "ui/context/text_routines.h"

#include <winplat/files.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/user_text.h>

namespace {

constexpr WORD kMessageSettingsNotKept = 3261;
constexpr int kNamesBeside = 100;

// An empty new file, made exclusively; false with ERROR_FILE_EXISTS when the name is taken.
bool create_empty_file(const WCHAR* path) {
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// Whether the file is there and holds no bytes; false too when that cannot be told.
bool holds_nothing(const WCHAR* path) {
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool empty = GetFileSize(file, nullptr) == 0;
  CloseHandle(file);
  return empty;
}

// Removes a rewrite's copy, keeping the last error. A copy made of a file that was marked
// read-only after begin looked at it carries the mark; the copy is still ours to remove.
void remove_copy(const WCHAR* copy) {
  const DWORD error = GetLastError();
  if (!DeleteFileW(copy) && SetFileAttributesW(copy, FILE_ATTRIBUTE_NORMAL)) DeleteFileW(copy);
  SetLastError(error);
}

}  // namespace

bool make_file_beside(const WCHAR* path, WCHAR (&out)[MAX_PATH], const std::function<bool(const WCHAR*)>& make) {
  std::size_t length = 0;
  while (path[length] != 0) ++length;
  if (length + 4 >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  for (int n = 0; n < kNamesBeside; ++n) {
    WCHAR suffix[16];
    wsprintfW(suffix, u".~%02d", n);
    copy_text(out, MAX_PATH, path);
    append_text(out, MAX_PATH, suffix);
    if (make(out)) return true;
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return false;
}

bool start_unicode_file(const WCHAR* path, DWORD disposition) {
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
  bool started = GetFileSize(file, nullptr) != 0;
  if (!started) {
    const BYTE mark[2] = {0xFF, 0xFE};
    DWORD written = 0;
    started = WriteFile(file, mark, sizeof mark, &written, nullptr) && written == sizeof mark;
  }
  CloseHandle(file);
  if (!started && made) remove_copy(path);
  return started;
}

namespace file_rewrite {

bool begin(const WCHAR* path, WCHAR (&copy)[MAX_PATH], bool& fresh) {
  const DWORD attributes = GetFileAttributesW(path);
  fresh = attributes == INVALID_FILE_ATTRIBUTES;
  // A read-only file is refused before anything is made: its copy would keep the mark, and the
  // file could not be replaced.
  if (!fresh && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // The writers keep the form (ANSI or UTF-16) and the other sections of the file they find.
  return make_file_beside(path, copy, [path, fresh](const WCHAR* name) {
    return fresh ? create_empty_file(name) : CopyFileW(path, name, TRUE) != FALSE;
  });
}

bool finish(const WCHAR* path, const WCHAR* copy, bool fresh, bool written) {
  // Where there was no file and nothing was written, the file stays absent.
  if (written && fresh && holds_nothing(copy)) {
    remove_copy(copy);
    return true;
  }
  if (written && MoveFileExW(copy, path, MOVEFILE_REPLACE_EXISTING) != FALSE) return true;
  // The caller reads why the rewrite failed.
  remove_copy(copy);
  return false;
}

}  // namespace file_rewrite

namespace file_read {

namespace {

// A handle that only asks about the file, and stands in the way of no other handle.
HANDLE open_to_ask(const WCHAR* path) {
  if (path == nullptr) return INVALID_HANDLE_VALUE;
  return CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One file, unchanged: rewrites put a new file in place, and a write in place moves its size or
// its time of last write.
bool same_version(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh &&
         a.nFileSizeLow == b.nFileSizeLow && a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime &&
         a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime;
}

}  // namespace

Version::Version(const WCHAR* path) : file_(open_to_ask(path)) {
  if (file_ != INVALID_HANDLE_VALUE && !GetFileInformationByHandle(file_, &info_)) {
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
}

Version::~Version() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

bool Version::current(const WCHAR* path) const {
  const DWORD error = GetLastError();
  const HANDLE now = open_to_ask(path);
  BY_HANDLE_FILE_INFORMATION now_info{};
  const bool present = now != INVALID_HANDLE_VALUE && GetFileInformationByHandle(now, &now_info);
  if (now != INVALID_HANDLE_VALUE) CloseHandle(now);
  SetLastError(error);
  if (file_ == INVALID_HANDLE_VALUE || !present) return file_ == INVALID_HANDLE_VALUE && !present;
  return same_version(info_, now_info);
}

}  // namespace file_read

void ReportUnsavedSettings(SheetContext* context, HWND owner) {
  // Calls without a sheet (an application's settings query, an installation) have nobody to tell.
  if (context == nullptr || context->scShown == 0 || context->scUnsavedReported != 0) return;
  context->scUnsavedReported = 1;
  ShowUIMessage(context, owner, kMessageSettingsNotKept, MB_ICONWARNING);
}
