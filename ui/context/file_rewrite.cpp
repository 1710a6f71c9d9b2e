// Rewriting the user interface's files whole (see file_rewrite.h).
#include "ui/context/file_rewrite.h"

#include "ui/context/text_routines.h"

#include <winplat/files.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/user_text.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

constexpr WORD kMessageSettingsNotKept = 3261;
constexpr int kNamesBeside = 100;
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

// Which of the names beside path have a copy or a lock file under them, found in one listing of
// the folder; all of them where the folder cannot be listed.
void find_names_in_use(const WCHAR* path, bool (&used)[kNamesBeside]) {
  std::fill(std::begin(used), std::end(used), false);
  WCHAR pattern[MAX_PATH];
  copy_text(pattern, MAX_PATH, path);
  append_text(pattern, MAX_PATH, u".~*");
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) std::fill(std::begin(used), std::end(used), true);
    return;
  }
  const WCHAR* file_name = path;
  for (const WCHAR* p = path; *p != 0; ++p) {
    if (*p == u'\\' || *p == u'/') file_name = p + 1;
  }
  std::size_t base = 0;
  while (file_name[base] != 0) ++base;
  do {
    // "<name>.~NN" or "<name>.~NN.lock"; the listing matched the name itself.
    const std::u16string_view entry(found.cFileName);
    const std::u16string_view rest = entry.size() > base ? entry.substr(base) : std::u16string_view();
    const bool numbered = rest.size() >= 4 && rest[0] == u'.' && rest[1] == u'~' && rest[2] >= u'0' &&
                          rest[2] <= u'9' && rest[3] >= u'0' && rest[3] <= u'9';
    if (numbered && (rest.size() == 4 || rest.substr(4) == u".lock")) {
      used[(rest[2] - u'0') * 10 + (rest[3] - u'0')] = true;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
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

// Whether name names the file that the handle has open.
bool names_file(const WCHAR* name, HANDLE file) {
  BY_HANDLE_FILE_INFORMATION held{};
  BY_HANDLE_FILE_INFORMATION named{};
  const HANDLE now = open_to_ask(name);
  if (now == INVALID_HANDLE_VALUE) return false;
  const bool same = GetFileInformationByHandle(file, &held) && GetFileInformationByHandle(now, &named) &&
                    same_file(held, named);
  CloseHandle(now);
  return same;
}

// The nth name beside path, "<path>.~NN", and its lock file.
void names_beside(const WCHAR* path, int n, WCHAR (&name)[MAX_PATH], WCHAR (&lock)[MAX_PATH]) {
  WCHAR suffix[16];
  wsprintfW(suffix, u".~%02d", n);
  copy_text(name, MAX_PATH, path);
  append_text(name, MAX_PATH, suffix);
  copy_text(lock, MAX_PATH, name);
  append_text(lock, MAX_PATH, u".lock");
}

enum class Hold { Taken, Living, Failed };

// Holds a name's lock file, made where it is missing: locked through the handle, so that no
// other writer takes the name until the handle closes. Living where another writer holds it.
// The lock must be on the file the name still names: the last holder may have removed it (and
// another made it anew) between the open and the lock, and then it is opened again.
Hold hold_lock_file(const WCHAR* lock, HANDLE& holder) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const HANDLE file =
        CreateFileW(lock, GENERIC_READ, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Hold::Failed;
    if (!LockFile(file, 0, 0, 1, 0)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      SetLastError(error);
      return error == ERROR_LOCK_VIOLATION ? Hold::Living : Hold::Failed;
    }
    if (names_file(lock, file)) {
      holder = file;
      return Hold::Taken;
    }
    CloseHandle(file);
  }
  return Hold::Living;
}

// Removes a held lock file and lets it go, keeping the last error. The name goes first: a writer
// that opened the file meanwhile and locks it after the close finds it no longer named.
void let_go(const WCHAR* lock, HANDLE holder) {
  const DWORD error = GetLastError();
  DeleteFileW(lock);
  CloseHandle(holder);
  SetLastError(error);
}

}  // namespace

NameBeside* NameBeside::held_ = nullptr;

bool NameBeside::claim(const WCHAR* path) {
  release();
  std::size_t length = 0;
  while (path[length] != 0) ++length;
  // ".~NN.lock"
  if (length + 9 >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  for (int n = 0; n < kNamesBeside; ++n) {
    WCHAR name[MAX_PATH];
    WCHAR lock[MAX_PATH];
    names_beside(path, n, name, lock);
    if (held_here(lock)) continue;
    HANDLE holder = INVALID_HANDLE_VALUE;
    const Hold hold = hold_lock_file(lock, holder);
    if (hold == Hold::Failed) return false;
    if (hold == Hold::Living) continue;
    // No living writer holds the name: what is under it was left by one that died.
    if (!remove_copy(name)) {
      let_go(lock, holder);
      continue;
    }
    copy_text(name_, MAX_PATH, name);
    copy_text(lock_, MAX_PATH, lock);
    holder_ = holder;
    next_ = held_;
    held_ = this;
    return true;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return false;
}

void NameBeside::release() {
  if (holder_ == INVALID_HANDLE_VALUE) return;
  const DWORD error = GetLastError();
  let_go(lock_, holder_);
  holder_ = INVALID_HANDLE_VALUE;
  for (NameBeside** link = &held_; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  next_ = nullptr;
  // The name less its ".~NN" is the file's.
  WCHAR path[MAX_PATH];
  copy_text(path, MAX_PATH, name_);
  std::size_t length = 0;
  while (path[length] != 0) ++length;
  path[length - 4] = 0;
  name_[0] = 0;
  lock_[0] = 0;
  remove_what_dead_writers_left(path);
  SetLastError(error);
}

bool NameBeside::held_here(const WCHAR* lock) {
  for (const NameBeside* held = held_; held != nullptr; held = held->next_) {
    std::size_t i = 0;
    while (held->lock_[i] != 0 && held->lock_[i] == lock[i]) ++i;
    if (held->lock_[i] == lock[i]) return true;
  }
  return false;
}

void NameBeside::remove_what_dead_writers_left(const WCHAR* path) {
  bool used[kNamesBeside];
  find_names_in_use(path, used);
  for (int n = 0; n < kNamesBeside; ++n) {
    if (!used[n]) continue;
    WCHAR name[MAX_PATH];
    WCHAR lock[MAX_PATH];
    names_beside(path, n, name, lock);
    HANDLE holder = INVALID_HANDLE_VALUE;
    if (held_here(lock) || hold_lock_file(lock, holder) != Hold::Taken) continue;
    remove_copy(name);
    let_go(lock, holder);
  }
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
