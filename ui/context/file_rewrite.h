// Files the user interface rewrites in place (the watermark list, the presets, the overlay
// history, the language ini): every write goes to a copy beside the file, and the copy takes the
// file's place only when each write succeeded, so that a failed write never leaves half of what
// the person set. A sheet tells the person once when something could not be kept. Their readers
// read a file with many calls while other processes may replace it, and read again where that
// happened, so that they too see one version whole, or fail as on a failed read.
//
// A writer may die while its copy is beside the file. Each copy's name is held as every writer
// beside a file holds its name (winplat/names_beside.h), so the next writer takes back what a
// dead one left, and a crash never uses up the names.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/names_beside.h>
#include <winplat/types.h>

#include <optional>
#include <type_traits>

// A name beside a file, "<path>.~<token>", held by this writer from claim until release.
using NameBeside = winplat::NameBeside;

// Starts the file as UTF-16 text, its byte-order mark alone, so that the private-profile writers
// keep every text in it: a file made with CREATE_NEW (false when one exists already), or with
// OPEN_ALWAYS also an empty file that is there; a file that holds text already is left as it is.
// False, with no file left that the call made, when it cannot be started.
bool start_unicode_file(const WCHAR* path, DWORD disposition);

namespace file_rewrite {
// The copy of path a rewrite writes, under a name beside it that this writer holds: the file's
// bytes, read through one handle, or empty (fresh) where there is none.
bool begin(const WCHAR* path, NameBeside& copy, bool& fresh);
// Puts the copy in path's place when written, else removes it; gives the name up either way.
bool finish(const WCHAR* path, NameBeside& copy, bool fresh, bool written);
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
  NameBeside copy;
  bool fresh = false;
  if (path == nullptr || !file_rewrite::begin(path, copy, fresh)) return false;
  return file_rewrite::finish(path, copy, fresh, write(copy.name()));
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

// Reads of a file that others keep replacing fail after this many tries.
inline constexpr int kAttempts = 20;
}  // namespace file_read

// Runs read() -> result, which reads path with several calls (each looks at the file afresh), and
// runs it again when path was replaced or changed meanwhile, so that what it gives is one version
// of the file whole, as a rewrite left it: the old file or one writer's new one. Nothing, with
// the last error ERROR_SHARING_VIOLATION, when the file changed during every try: what a try
// read then may mix two versions, and the caller fails as on a failed read. read must give the
// same result for the same file, whatever an earlier try left behind.
template <typename Read>
auto ReadFileWhole(const WCHAR* path, Read&& read) -> std::optional<std::invoke_result_t<Read>> {
  static_assert(std::is_invocable_v<Read>);
  for (int attempt = 0; attempt < file_read::kAttempts; ++attempt) {
    const file_read::Version version(path);
    auto result = read();
    if (version.current(path)) return result;
  }
  SetLastError(ERROR_SHARING_VIOLATION);
  return std::nullopt;
}

// Shows, once per sheet that a person sees, that settings could not be kept in the files the
// sheet writes.
void ReportUnsavedSettings(SheetContext* context, HWND owner);
