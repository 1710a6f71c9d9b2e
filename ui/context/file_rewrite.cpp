// Rewriting the user interface's files whole (see file_rewrite.h).
#include "ui/context/file_rewrite.h"

#include "ui/context/text_routines.h"

#include <winplat/files.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>

namespace {

constexpr WORD kMessageSettingsNotKept = 3261;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An empty new file, made exclusively; false with ERROR_FILE_EXISTS when the name is taken.
bool create_empty_file(const WCHAR* path) {
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// A new file holding the bytes of source, all read through one handle: one version of a file
// that other writers replace meanwhile.
bool copy_file_whole(const WCHAR* source, const WCHAR* target) {
  const HANDLE from =
      CreateFileW(source, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (from == INVALID_HANDLE_VALUE) return false;
  const HANDLE to = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool copied = to != INVALID_HANDLE_VALUE;
  while (copied) {
    BYTE bytes[16384];
    DWORD got = 0;
    DWORD put = 0;
    copied = ReadFile(from, bytes, sizeof bytes, &got, nullptr) != FALSE;
    if (!copied || got == 0) break;
    copied = WriteFile(to, bytes, got, &put, nullptr) != FALSE && put == got;
  }
  const DWORD error = GetLastError();
  if (to != INVALID_HANDLE_VALUE) CloseHandle(to);
  CloseHandle(from);
  SetLastError(error);
  return copied;
}

// Whether the file is there and holds no bytes; false too when that cannot be told.
bool holds_nothing(const WCHAR* path) {
  const HANDLE file =
      CreateFileW(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool empty = GetFileSize(file, nullptr) == 0;
  CloseHandle(file);
  return empty;
}

// Removes a rewrite's copy, keeping the last error; true when no file is left under the name. A
// copy that carries the read-only mark is still ours to remove.
bool remove_copy(const WCHAR* copy) {
  const DWORD error = GetLastError();
  bool gone = DeleteFileW(copy) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND;
  if (!gone && SetFileAttributesW(copy, FILE_ATTRIBUTE_NORMAL)) gone = DeleteFileW(copy) != FALSE;
  SetLastError(error);
  return gone;
}

// A handle that only asks about the file, and stands in the way of no other handle.
HANDLE open_to_ask(const WCHAR* path) {
  if (path == nullptr) return INVALID_HANDLE_VALUE;
  return CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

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

bool begin(const WCHAR* path, NameBeside& copy, bool& fresh) {
  const DWORD attributes = GetFileAttributesW(path);
  fresh = attributes == INVALID_FILE_ATTRIBUTES;
  // A read-only file is refused before anything is made: the file could not be replaced.
  if (!fresh && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (!copy.claim(path)) return false;
  // The writers keep the form (ANSI or UTF-16) and the other sections of the file they find.
  if (fresh ? create_empty_file(copy.name()) : copy_file_whole(path, copy.name())) return true;
  remove_copy(copy.name());
  copy.release();
  return false;
}

bool finish(const WCHAR* path, NameBeside& copy, bool fresh, bool written) {
  bool kept = false;
  // Where there was no file and nothing was written, the file stays absent.
  if (written && fresh && holds_nothing(copy.name())) {
    remove_copy(copy.name());
    kept = true;
  } else if (written && MoveFileExW(copy.name(), path, MOVEFILE_REPLACE_EXISTING) != FALSE) {
    kept = true;
  } else {
    // The caller reads why the rewrite failed.
    remove_copy(copy.name());
  }
  copy.release();
  return kept;
}

}  // namespace file_rewrite

namespace file_read {

namespace {

// One file, unchanged: rewrites put a new file in place, and a write in place moves its size or
// its time of last write.
bool same_version(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return same_file(a, b) && a.nFileSizeHigh == b.nFileSizeHigh &&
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
