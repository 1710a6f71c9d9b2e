// Rewriting the user interface's files whole (see file_rewrite.h).
#include "ui/context/file_rewrite.h"

#include "ui/context/text_routines.h"

#include <winplat/files.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/user_text.h>

namespace {

constexpr WORD kMessageSettingsNotKept = 3261;

bool exists(const WCHAR* path) {
  const DWORD error = GetLastError();
  const bool found = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
  SetLastError(error);
  return found;
}

}  // namespace

bool free_name_beside(const WCHAR* path, WCHAR (&out)[MAX_PATH]) {
  for (int n = 0; n < 100; ++n) {
    WCHAR suffix[16];
    wsprintfW(suffix, u".~%02d", n);
    copy_text(out, MAX_PATH, path);
    std::size_t length = 0;
    while (out[length] != 0) ++length;
    if (length + 4 >= MAX_PATH) return false;
    append_text(out, MAX_PATH, suffix);
    if (!exists(out)) return true;
  }
  return false;
}

bool create_unicode_file(const WCHAR* path) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const BYTE mark[2] = {0xFF, 0xFE};
  DWORD written = 0;
  const bool marked = WriteFile(file, mark, sizeof mark, &written, nullptr) && written == sizeof mark;
  CloseHandle(file);
  if (!marked) DeleteFileW(path);
  return marked;
}

namespace file_rewrite {

bool begin(const WCHAR* path, WCHAR (&copy)[MAX_PATH]) {
  if (!free_name_beside(path, copy)) return false;
  // The writers keep the form (ANSI or UTF-16) and the other sections of the file they find.
  return !exists(path) || CopyFileW(path, copy, TRUE) != FALSE;
}

bool finish(const WCHAR* path, const WCHAR* copy, bool written) {
  if (!exists(copy)) return written;  // nothing was written: the file stays absent
  if (written && MoveFileExW(copy, path, MOVEFILE_REPLACE_EXISTING) != FALSE) return true;
  // The caller reads why the rewrite failed.
  const DWORD error = GetLastError();
  DeleteFileW(copy);
  SetLastError(error);
  return false;
}

}  // namespace file_rewrite

void ReportUnsavedSettings(SheetContext* context, HWND owner) {
  // Calls without a sheet (an application's settings query, an installation) have nobody to tell.
  if (context == nullptr || context->scShown == 0 || context->scUnsavedReported != 0) return;
  context->scUnsavedReported = 1;
  ShowUIMessage(context, owner, kMessageSettingsNotKept, MB_ICONWARNING);
}
