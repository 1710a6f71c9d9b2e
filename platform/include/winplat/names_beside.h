// Names beside a file for the writers that make a file of their own next to it before it takes
// the file's place (a rewrite's copy, a recording until it is whole).
//
// Each claim picks a name of its own, "<path>.~<token>" with a random token, and makes the small
// lock file of that token exclusively, before the name, in the platform's own folder of the
// machine, where no call of any user reaches: no other user can take a writer's names in advance
// or make a lock file of one, and nothing that stood beside the file is ever taken for a writer's.
// The name is held through a lock on that file, which the host drops when the process ends; so
// the next writer can tell a living writer's name, which it passes by, from a dead one's, which it
// takes back with whatever stands under it. Only names of such lock files are taken back: a
// person's own file that looks like a name or a lock beside a file stays. The platform's own
// writers beside a file (the ini writer, CopyFileW, a move to another drive) hold their names the
// same way, so each takes back what any of them left.
#pragma once

#include <winplat/types.h>

namespace winplat {

// A name beside a file, "<path>.~<token>" (eight lower-case hex digits), held by this process from
// claim until release (or its end). The file under the name is the holder's to make, as a new
// file, and to move or remove before it gives the name up. Whatever writers that died left beside
// the file goes at the next release of a name beside it, where the caller may delete it.
class NameBeside {
 public:
  NameBeside() = default;
  ~NameBeside() { release(); }
  NameBeside(const NameBeside&) = delete;
  NameBeside& operator=(const NameBeside&) = delete;

  // Takes a new name that nothing stands under. False, with the last error set, when none was
  // taken: ERROR_FILENAME_EXCED_RANGE when the name would not fit in MAX_PATH, ERROR_ACCESS_DENIED
  // in a folder the user may not add files to, ERROR_PATH_NOT_FOUND when the folder is missing,
  // else the host's error.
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
