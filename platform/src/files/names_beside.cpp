// Names beside a file: the claim every writer beside a file makes, for the system's libraries
// (NameBeside) and for the platform's own writers (HostNameBeside).
//
// A writer's name is its own: a random token picked anew for each claim, whose lock file the claim
// makes exclusively, so no other user can take the names beside a file in advance, and nothing
// that stood beside the file before is ever taken for a writer's. The host lock on the lock file
// ends with the process, whatever kills it; a lock file a writer made (it carries the writer's
// text) that no process holds is a dead writer's, and so is whatever stands under its name. The
// lock is an open-file-description lock, so it also stands against the other opens of this
// process: one process may hold several names beside one file, each writer its own.
//
// A writer killed between making its lock file and writing the text into it leaves an empty lock
// file, which no writer takes back: nothing tells it from a person's own file of that name.
#include "files/names_beside.h"

#include "files/path.h"
#include "security/file_access.h"
#include "testing_control/fault_state.h"

#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/names_beside.h>
#include <winplat/security.h>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace winplat::files {

namespace {

constexpr std::size_t kTokenDigits = kNameTokenDigits;
// A claim that meets a file made meanwhile under a new name tries another.
constexpr int kClaimAttempts = 16;
// What a writer puts in the lock file of its name, by which a later writer knows the lock file
// for one a writer made.
constexpr std::string_view kLockText = "held by the writer of the name beside\n";
constexpr std::string_view kLockSuffix = ".lock";

bool new_token(std::string& token) {
  std::uint32_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
  static constexpr char kDigits[] = "0123456789abcdef";
  token.assign(kTokenDigits, '0');
  for (std::size_t i = 0; i < kTokenDigits; ++i) token[kTokenDigits - 1 - i] = kDigits[(random >> (4 * i)) & 0xF];
  return true;
}

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path result = path;
  result += std::string(suffix);
  return result;
}

bool names_this(const std::filesystem::path& path, const struct stat& held) {
  struct stat named {};
  return ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Removes a lock file held through the descriptor and lets it go. The name goes first, and only
// while it still names the held file: a process that opened the file meanwhile and locks it after
// the close finds it no longer named.
void let_go(const std::filesystem::path& lock, int descriptor) {
  struct stat held {};
  if (::fstat(descriptor, &held) == 0 && names_this(lock, held)) ::unlink(lock.c_str());
  ::close(descriptor);
}

bool lock_first_byte(int descriptor) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 1;
  return ::fcntl(descriptor, F_OFD_SETLK, &range) == 0;
}

enum class NewLock { Taken, Passed, Failed };

// Makes the lock file of a new name exclusively, holds it and writes the writer's text into it.
// Passed where a file stands under the lock's name already, or another process held the new file
// first: another name is to be tried.
NewLock make_lock_file(const std::filesystem::path& lock, int& descriptor) {
  const int file = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file < 0) {
    const int error_number = errno;
    if (error_number == EEXIST) return NewLock::Passed;
    SetLastError(error_from_errno(error_number));
    return NewLock::Failed;
  }
  if (!lock_first_byte(file)) {
    const int error_number = errno;
    let_go(lock, file);
    if (error_number == EAGAIN || error_number == EACCES) return NewLock::Passed;
    SetLastError(error_from_errno(error_number));
    return NewLock::Failed;
  }
  if (::write(file, kLockText.data(), kLockText.size()) != static_cast<ssize_t>(kLockText.size())) {
    const int error_number = errno;
    let_go(lock, file);
    SetLastError(error_number != 0 ? error_from_errno(error_number) : ERROR_WRITE_FAULT);
    return NewLock::Failed;
  }
  // Someone may have removed the new file's name meanwhile, and put another under it.
  struct stat held {};
  if (::fstat(file, &held) != 0 || !names_this(lock, held)) {
    ::close(file);
    return NewLock::Passed;
  }
  descriptor = file;
  return NewLock::Taken;
}

// Whether the lock file open through the descriptor is one a writer made: a plain file holding
// the writer's text and nothing else.
bool made_by_a_writer(int descriptor) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size != static_cast<off_t>(kLockText.size())) {
    return false;
  }
  char text[kLockText.size()];
  return ::pread(descriptor, text, sizeof text, 0) == static_cast<ssize_t>(sizeof text) &&
         std::string_view(text, sizeof text) == kLockText;
}

// Removes what a dead writer left under its name: its file, if the caller may (a person's folder)
// or whatever the caller's rights (the platform's own). False where something stays there (a
// folder, or a file the caller may not delete); its lock file then stays too, for a writer that
// may.
bool clear_name(const std::filesystem::path& name, Keeper keeper) {
  const auto remove = [&name, keeper] {
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0) return errno == ENOENT;
    if (S_ISDIR(status.st_mode)) return false;
    if (keeper == Keeper::Person && !security::may_delete(name)) return false;
    if (::unlink(name.c_str()) != 0) return false;
    faults::return_disk_space(static_cast<std::uint64_t>(status.st_size));
    return true;
  };
  // In a person's folder the name is looked at, checked and removed with what is kept for it in
  // one step, as every call that removes a name is; nothing is kept for the platform's own files.
  return keeper == Keeper::Platform ? remove() : security::change_name(name, remove);
}

// Takes back a name whose lock file a writer made and no process holds, holding the lock file
// meanwhile so that no other process takes it back at once.
void take_back(const std::filesystem::path& lock, Keeper keeper) {
  const int file = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (file < 0) return;
  struct stat held {};
  if (!made_by_a_writer(file) || !lock_first_byte(file) || ::fstat(file, &held) != 0 || !names_this(lock, held)) {
    ::close(file);
    return;
  }
  const std::string text = lock.string();
  if (!clear_name(text.substr(0, text.size() - kLockSuffix.size()), keeper)) {
    ::close(file);
    return;
  }
  let_go(lock, file);
}

// Whether text is one or more names' suffixes, ".~<token>" each: a writer's name beside the file,
// or beside such a name (a rewrite's copy is itself written through a name beside it).
bool is_names_suffix(std::string_view text) {
  if (text.empty()) return false;
  while (!text.empty()) {
    if (text.size() < 2 + kTokenDigits || text.substr(0, 2) != ".~") return false;
    for (std::size_t i = 2; i < 2 + kTokenDigits; ++i) {
      const char c = text[i];
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    text.remove_prefix(2 + kTokenDigits);
  }
  return true;
}

// The lock files beside the file, by their names, in one listing of the folder.
std::vector<std::filesystem::path> locks_beside(const std::filesystem::path& file) {
  std::vector<std::filesystem::path> locks;
  const std::string stem = file.filename().string();
  std::error_code error;
  for (std::filesystem::directory_iterator entry(file.parent_path(), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string found = entry->path().filename().string();
    if (found.size() <= stem.size() + kLockSuffix.size() || found.compare(0, stem.size(), stem) != 0 ||
        !found.ends_with(kLockSuffix)) {
      continue;
    }
    const std::string_view between =
        std::string_view(found).substr(stem.size(), found.size() - stem.size() - kLockSuffix.size());
    if (is_names_suffix(between)) locks.push_back(entry->path());
  }
  return locks;
}

}  // namespace

void remove_what_dead_writers_left(const std::filesystem::path& file, Keeper keeper) {
  for (const auto& lock : locks_beside(file)) take_back(lock, keeper);
}

bool HostNameBeside::claim(const std::filesystem::path& file, Made made) {
  release();
  std::error_code error;
  if (!std::filesystem::is_directory(file.parent_path(), error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    std::string token;
    if (!new_token(token)) {
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
    const std::filesystem::path name = with_suffix(file, ".~" + token);
    const std::filesystem::path lock = with_suffix(name, kLockSuffix);
    // A name something stands under already is never given a writer's lock file, not even for
    // the moment until the name itself is found taken: a writer killed then would leave a lock
    // file that gives the file away.
    struct stat status {};
    if (::lstat(name.c_str(), &status) == 0) continue;
    int descriptor = -1;
    const auto held = make_lock_file(lock, descriptor);
    if (held == NewLock::Failed) return false;
    if (held == NewLock::Passed) continue;
    // The lock file stands first, so that whatever the name holds from now on goes with the
    // writer's lock; the name itself must be new.
    if (made == files::Made::ByClaim) {
      const int new_file = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (new_file < 0 || ::fstat(new_file, &status) != 0) {
        const int error_number = errno;
        if (new_file >= 0) ::close(new_file);
        let_go(lock, descriptor);
        if (error_number == EEXIST) continue;
        SetLastError(error_from_errno(error_number));
        return false;
      }
      made_descriptor_ = new_file;
    } else if (::lstat(name.c_str(), &status) == 0 || errno != ENOENT) {
      let_go(lock, descriptor);
      continue;
    }
    file_ = file;
    name_ = name;
    lock_ = lock;
    token_ = token;
    lock_descriptor_ = descriptor;
    made_device_ = made == files::Made::ByClaim ? status.st_dev : 0;
    made_inode_ = made == files::Made::ByClaim ? status.st_ino : 0;
    return true;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return false;
}

bool HostNameBeside::write_whole(const void* bytes, std::size_t size) {
  if (made_descriptor_ < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const auto* next = static_cast<const char*>(bytes);
  int error_number = 0;
  while (size > 0) {
    const ssize_t written = ::write(made_descriptor_, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error_number = written < 0 ? errno : ENOSPC;
      break;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  if (::close(made_descriptor_) != 0 && error_number == 0) error_number = errno;
  made_descriptor_ = -1;
  if (error_number == 0) return true;
  SetLastError(error_number == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
  return false;
}

void HostNameBeside::release() {
  if (lock_descriptor_ < 0) return;
  const DWORD error = GetLastError();
  if (made_descriptor_ >= 0) ::close(made_descriptor_);
  made_descriptor_ = -1;
  // A file the claim made that still stands under the name is this writer's, left by a road
  // that did not remove it: it goes with the name.
  struct stat status {};
  if (made_inode_ != 0 && ::lstat(name_.c_str(), &status) == 0 && status.st_dev == made_device_ &&
      status.st_ino == made_inode_) {
    ::unlink(name_.c_str());
  }
  let_go(lock_, lock_descriptor_);
  lock_descriptor_ = -1;
  made_device_ = 0;
  made_inode_ = 0;
  name_.clear();
  lock_.clear();
  token_.clear();
  remove_what_dead_writers_left(file_, keeper_);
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
  // ".~<token>"
  if (length + 2 + files::kNameTokenDigits >= MAX_PATH) {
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
  // The holder makes the file under the name, as a new file of its own.
  if (!held_->name.claim(mapped->host, files::Made::ByHolder)) {
    delete held_;
    held_ = nullptr;
    return false;
  }
  for (std::size_t i = 0; i < length; ++i) name_[i] = path[i];
  std::size_t end = length;
  name_[end++] = u'.';
  name_[end++] = u'~';
  for (const char digit : held_->name.token()) name_[end++] = static_cast<WCHAR>(digit);
  name_[end] = 0;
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
