// Files the user interface rewrites in place (the watermark list, the presets, the overlay
// history, the language ini): every write goes to a copy beside the file, and the copy takes the
// file's place only when each write succeeded, so that a failed write never leaves half of what
// the person set. A sheet tells the person once when something could not be kept.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>

#include <type_traits>

// A new name beside path that no file has yet ("<path>.~NN"); false when none is free or the
// name would not fit.
bool free_name_beside(const WCHAR* path, WCHAR (&out)[MAX_PATH]);

// A new file holding only the UTF-16 byte-order mark, so that the private-profile writers keep
// every text in it; false (no file left) when it cannot be made or exists already.
bool create_unicode_file(const WCHAR* path);

namespace file_rewrite {
bool begin(const WCHAR* path, WCHAR (&copy)[MAX_PATH]);
bool finish(const WCHAR* path, const WCHAR* copy, bool written);
}  // namespace file_rewrite

// Runs write(copy path) -> bool on a copy of path (absent when path is absent) and puts the copy
// in path's place when write answered true; false, with path as it was and no copy left, when
// the copy could not be made, a write failed or the copy could not take the file's place (the
// last error then tells why: ERROR_ACCESS_DENIED where the person may not change the file).
template <typename Write>
bool RewriteFileWhole(const WCHAR* path, Write&& write) {
  static_assert(std::is_invocable_r_v<bool, Write, const WCHAR*>);
  WCHAR copy[MAX_PATH];
  if (path == nullptr || !file_rewrite::begin(path, copy)) return false;
  return file_rewrite::finish(path, copy, write(static_cast<const WCHAR*>(copy)));
}

// Shows, once per sheet that a person sees, that settings could not be kept in the files the
// sheet writes.
void ReportUnsavedSettings(SheetContext* context, HWND owner);
