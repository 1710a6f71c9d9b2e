// Files the user interface rewrites in place (the watermark list, the presets, the overlay
// history, the language ini): every write goes to a copy beside the file, and the copy takes the
// file's place only when each write succeeded, so that a failed write never leaves half of what
// the person set. A sheet tells the person once when something could not be kept. Their readers
// read a file with many calls while other processes may replace it, and read again where that
// happened, so that they too see one version whole.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/files.h>
#include <winplat/types.h>

#include <functional>
#include <type_traits>

// Makes a new file beside path under the first free name "<path>.~00" ... "<path>.~99":
// make(name) -> bool creates it exclusively and fails with ERROR_FILE_EXISTS where a file of
// that name is there already (another writer's, perhaps), and the next name is tried. False,
// with the last error set, when none was made: ERROR_FILE_EXISTS when every name is taken,
// ERROR_FILENAME_EXCED_RANGE when the names would not fit, else make's error.
bool make_file_beside(const WCHAR* path, WCHAR (&out)[MAX_PATH], const std::function<bool(const WCHAR*)>& make);

// Starts the file as UTF-16 text, its byte-order mark alone, so that the private-profile writers
// keep every text in it: a file made with CREATE_NEW (false when one exists already), or with
// OPEN_ALWAYS also an empty file that is there; a file that holds text already is left as it is.
// False, with no file left that the call made, when it cannot be started.
bool start_unicode_file(const WCHAR* path, DWORD disposition);

namespace file_rewrite {
// The copy of path a rewrite writes: made exclusively, so that it is this writer's alone, as a
// copy of the file or empty (fresh) where there is none.
bool begin(const WCHAR* path, WCHAR (&copy)[MAX_PATH], bool& fresh);
bool finish(const WCHAR* path, const WCHAR* copy, bool fresh, bool written);
}  // namespace file_rewrite

// Runs write(copy path) -> bool on a copy of path (absent when path is absent) and puts the copy
// in path's place when write answered true; false, with path as it was and no copy left, when
// the copy could not be made, a write failed or the copy could not take the file's place (the
// last error then tells why: ERROR_ACCESS_DENIED where the person may not change the file, or it
// is marked read-only). Processes that rewrite one file at once each write a copy of their own,
// so the file is always one writer's whole version.
template <typename Write>
bool RewriteFileWhole(const WCHAR* path, Write&& write) {
  static_assert(std::is_invocable_r_v<bool, Write, const WCHAR*>);
  WCHAR copy[MAX_PATH];
  bool fresh = false;
  if (path == nullptr || !file_rewrite::begin(path, copy, fresh)) return false;
  return file_rewrite::finish(path, copy, fresh, write(static_cast<const WCHAR*>(copy)));
}

namespace file_read {
// The file at a path as a read of it began: a handle held on it, so that its identity cannot pass
// to another file while it is read, and what the handle told of it. Absent where there was no
// file or it could not be opened.
class Version {
 public:
  explicit Version(const WCHAR* path);
  ~Version();
  Version(const Version&) = delete;
  Version& operator=(const Version&) = delete;
  // Whether path still names this file, unchanged (or still none); keeps the last error.
  bool current(const WCHAR* path) const;

 private:
  HANDLE file_;
  BY_HANDLE_FILE_INFORMATION info_{};
};

// Reads of a file that others keep replacing end after this many tries with the last one.
inline constexpr int kAttempts = 20;
}  // namespace file_read

// Runs read() -> result, which reads path with several calls (each looks at the file afresh), and
// runs it again when path was replaced or changed meanwhile, so that what it read is one version
// of the file whole, as a rewrite left it: the old file or one writer's new one. read must give
// the same result for the same file, whatever an earlier try left behind.
template <typename Read>
auto ReadFileWhole(const WCHAR* path, Read&& read) {
  static_assert(std::is_invocable_v<Read>);
  for (int attempt = 1;; ++attempt) {
    const file_read::Version version(path);
    auto result = read();
    if (attempt == file_read::kAttempts || version.current(path)) return result;
  }
}

// Shows, once per sheet that a person sees, that settings could not be kept in the files the
// sheet writes.
void ReportUnsavedSettings(SheetContext* context, HWND owner);
