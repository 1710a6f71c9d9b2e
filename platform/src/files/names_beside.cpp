// Names beside a file: the claim every writer beside a file makes, for the system's libraries
// (NameBeside) and for the platform's own writers (HostNameBeside).
//
// The host lock on a name's lock file ends with the process, whatever kills it; a lock file
// standing without a lock is a dead writer's, and so is whatever stands under its name. The lock
// is an open-file-description lock, so it also stands against the other opens of this process:
// one process may hold several names beside one file, each writer its own.
#include "files/names_beside.h"

#include "files/path.h"
#include "security/file_access.h"
#include "testing_control/fault_state.h"

#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/names_beside.h>
#include <winplat/security.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <new>
#include <string>
#include <system_error>

namespace winplat::files {

namespace {

constexpr int kNamesBeside = 100;

std::filesystem::path name_beside(const std::filesystem::path& file, int n) {
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ".~%02d", n);
  std::filesystem::path name = file;
  name += suffix;
  return name;
}

std::filesystem::path lock_of(const std::filesystem::path& name) {
  std::filesystem::path lock = name;
  lock += ".lock";
  return lock;
}

enum class Hold { Taken, Passed, Failed };

// Holds a name's lock file, made where it is missing. Passed where a living writer holds it, or
// something that is no file stands under its name, which no writer can hold. The lock must be on
// the file the name still names: the last holder may have removed it (and another made it anew)
// between the open and the lock, and then it is opened again.
Hold hold_lock_file(const std::filesystem::path& lock, int& descriptor) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int file = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0) {
      const int error_number = errno;
      if (error_number == EISDIR || error_number == ELOOP) return Hold::Passed;
      SetLastError(error_from_errno(error_number));
      return Hold::Failed;
    }
    struct stat held {};
    if (::fstat(file, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(file);
      return Hold::Passed;
    }
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    if (::fcntl(file, F_OFD_SETLK, &range) != 0) {
      const int error_number = errno;
      ::close(file);
      if (error_number == EAGAIN || error_number == EACCES) return Hold::Passed;
      SetLastError(error_from_errno(error_number));
      return Hold::Failed;
    }
    struct stat named {};
    if (::lstat(lock.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      descriptor = file;
      return Hold::Taken;
    }
    ::close(file);
  }
  return Hold::Passed;
}

// Removes a held lock file and lets it go. The name goes first: a writer that opened the file
// meanwhile and locks it after the close finds it no longer named.
void let_go(const std::filesystem::path& lock, int descriptor) {
  ::unlink(lock.c_str());
  ::close(descriptor);
}

// Removes what a dead writer left under a name now held: its file, and what died beside that
// file in turn (a rewrite's copy is itself written through a name beside it). False where
// something stands there that this writer cannot remove, a folder or a file the user may not
// delete; the name is then passed over.
bool clear_name(const std::filesystem::path& name) {
  // Looked at, checked and removed with what is kept for the name in one step, as every call
  // that removes a name is.
  const bool cleared = security::change_name(name, [&name] {
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) return errno == ENOENT;
    if (S_ISDIR(status.st_mode) || !security::may_delete(name) || ::unlink(name.c_str()) != 0) return false;
    faults::return_disk_space(static_cast<std::uint64_t>(status.st_size));
    return true;
  });
  if (!cleared) return false;
  remove_what_dead_writers_left(name);
  return true;
}

// Which of the names beside the file have a file or a lock file under them, in one listing of
// the folder.
std::bitset<kNamesBeside> names_in_use(const std::filesystem::path& file) {
  std::bitset<kNamesBeside> used;
  const std::string stem = file.filename().string() + ".~";
  std::error_code error;
  for (std::filesystem::directory_iterator entry(file.parent_path(), error), end; !error && entry != end;
       entry.increment(error)) {
    // "<name>.~NN" or "<name>.~NN.lock"
    const std::string found = entry->path().filename().string();
    if (found.size() < stem.size() + 2 || found.compare(0, stem.size(), stem) != 0) continue;
    const char tens = found[stem.size()];
    const char ones = found[stem.size() + 1];
    const std::string rest = found.substr(stem.size() + 2);
    if (tens >= '0' && tens <= '9' && ones >= '0' && ones <= '9' && (rest.empty() || rest == ".lock")) {
      used.set(static_cast<std::size_t>((tens - '0') * 10 + (ones - '0')));
    }
  }
  return used;
}

}  // namespace

void remove_what_dead_writers_left(const std::filesystem::path& file) {
  const auto used = names_in_use(file);
  for (int n = 0; n < kNamesBeside; ++n) {
    if (!used.test(static_cast<std::size_t>(n))) continue;
    const std::filesystem::path name = name_beside(file, n);
    const std::filesystem::path lock = lock_of(name);
    int descriptor = -1;
    if (hold_lock_file(lock, descriptor) != Hold::Taken) continue;
    clear_name(name);
    let_go(lock, descriptor);
  }
}

bool HostNameBeside::claim(const std::filesystem::path& file) {
  release();
  std::error_code error;
  if (!std::filesystem::is_directory(file.parent_path(), error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  for (int n = 0; n < kNamesBeside; ++n) {
    const std::filesystem::path name = name_beside(file, n);
    const std::filesystem::path lock = lock_of(name);
    int descriptor = -1;
    const Hold hold = hold_lock_file(lock, descriptor);
    if (hold == Hold::Failed) return false;
    if (hold == Hold::Passed) continue;
    // No living writer holds the name: what stands under it was left by one that died.
    if (!clear_name(name)) {
      let_go(lock, descriptor);
      continue;
    }
    file_ = file;
    name_ = name;
    lock_ = lock;
    number_ = n;
    lock_descriptor_ = descriptor;
    return true;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return false;
}

void HostNameBeside::release() {
  if (lock_descriptor_ < 0) return;
  const DWORD error = GetLastError();
  let_go(lock_, lock_descriptor_);
  lock_descriptor_ = -1;
  number_ = -1;
  name_.clear();
  lock_.clear();
  remove_what_dead_writers_left(file_);
  file_.clear();
  SetLastError(error);
}

}  // namespace winplat::files

// ---- Exports -----------------------------------------------------------------------------

namespace winplat {

struct NameBeside::Held {
  files::HostNameBeside name;
};

bool NameBeside::claim(const WCHAR* path) {
  release();
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::size_t length = 0;
  while (path[length] != 0) ++length;
  // ".~NN"
  if (length + 4 >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  const auto mapped = files::map_path(path);
  if (!mapped) return false;
  const std::filesystem::path folder = mapped->host.parent_path();
  std::error_code error;
  if (mapped->is_drive_root || !std::filesystem::is_directory(folder, error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // The names and their lock files are files added to the folder.
  if (!security::may_access(folder, FILE_ADD_FILE)) return false;
  held_ = new (std::nothrow) Held;
  if (held_ == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (!held_->name.claim(mapped->host)) {
    delete held_;
    held_ = nullptr;
    return false;
  }
  const int n = held_->name.number();
  for (std::size_t i = 0; i < length; ++i) name_[i] = path[i];
  const WCHAR suffix[] = {u'.', u'~', static_cast<WCHAR>(u'0' + n / 10), static_cast<WCHAR>(u'0' + n % 10), 0};
  for (std::size_t i = 0; i < std::size(suffix); ++i) name_[length + i] = suffix[i];
  return true;
}

void NameBeside::release() {
  if (held_ == nullptr) return;
  // The host name's release keeps the last error.
  delete held_;
  held_ = nullptr;
  name_[0] = 0;
}

}  // namespace winplat
