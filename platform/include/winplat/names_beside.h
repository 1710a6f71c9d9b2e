// Names beside a file for the writers that make a file of their own next to it before it takes
// the file's place (a rewrite's copy, a recording until it is whole).
//
// A writer may die while its file is beside the one it replaces. Each name is held through a lock
// on a small file beside it ("<path>.~NN.lock"), which the host drops when the process ends; so
// the next writer can tell a living writer's name, which it passes by, from a dead one's, which
// it takes back with whatever stands under it, and a crash never uses up the names. The
// platform's own writers beside a file (the ini writer, CopyFileW, a move to another drive) hold
// their names the same way, so each takes back what any of them left.
#pragma once

#include <winplat/types.h>

namespace winplat {

// A name beside a file, "<path>.~NN" (NN from 00 to 99), held by this process from claim until
// release (or its end). The file under the name is the holder's to make, and to move or remove
// before it gives the name up. Whatever writers that died left beside the file goes at the next
// claim of one of their names or at the next release.
class NameBeside {
 public:
  NameBeside() = default;
  ~NameBeside() { release(); }
  NameBeside(const NameBeside&) = delete;
  NameBeside& operator=(const NameBeside&) = delete;

  // Takes the first name that no living writer holds, with no file left under it; a name that no
  // writer can hold (a folder stands under it or its lock file) is passed over. False, with the
  // last error set, when none was taken: ERROR_FILE_EXISTS when every name is held or cannot be
  // held, ERROR_FILENAME_EXCED_RANGE when the name would not fit in MAX_PATH, ERROR_ACCESS_DENIED
  // in a folder the user may not add files to, ERROR_PATH_NOT_FOUND when the folder is missing.
  WINPLAT_EXPORT bool claim(const WCHAR* path);
  // The name held, empty when none is.
  const WCHAR* name() const { return name_; }
  // Gives the name up, then removes what writers that died left beside the file; keeps the last
  // error.
  WINPLAT_EXPORT void release();

 private:
  struct Held;
  WCHAR name_[MAX_PATH]{};
  Held* held_ = nullptr;
};

}  // namespace winplat
