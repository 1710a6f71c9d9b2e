// Names beside a file: the claim every writer beside a file makes, for the system's libraries
// (NameBeside) and for the platform's own writers (HostNameBeside).
//
// A writer's name is its own: a random token picked anew for each claim, "<file>.~<token>". The
// claim first makes the token's lock file exclusively, where no call of any user reaches: in the
// platform's own folder of the machine root, in a folder of the file's own (named by a hash of the
// file's path, "<root>/.security/writers/<hash>/<token>"), holding the file's path. The host lock
// on the lock file ends with the process, whatever kills it; a lock file that no process holds is
// a dead writer's, and whatever stands under its name beside the file is what it left. So nothing
// a user makes or writes beside a file is ever taken for a writer's, the person's folder carries
// no lock files, and the writers of one file look only at that file's locks. The lock is an
// open-file-description lock, so it also stands against the other opens of this process: one
// process may hold several names beside one file, each writer its own.
//
// A writer killed before its lock file holds the whole path made nothing under its name yet: that
// lock file goes alone. A dead writer's name that the caller may not delete stays, its lock moved
// aside ("<hash>/kept/<token>"), so that it is not looked at again by every writer that may not
// either: only by one who may delete in the file's folder.
#include "files/names_beside.h"

#include "files/path.h"
#include "root/machine.h"
#include "security/file_access.h"
#include "security/stores.h"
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
constexpr const char* kKeptFolder = "kept";
// Longer than any path's key a lock file holds.
constexpr std::size_t kLongestRecord = 4096;

bool new_token(std::string& token) {
  std::uint32_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
  static constexpr char kDigits[] = "0123456789abcdef";
  token.assign(kTokenDigits, '0');
  for (std::size_t i = 0; i < kTokenDigits; ++i) token[kTokenDigits - 1 - i] = kDigits[(random >> (4 * i)) & 0xF];
  return true;
}

bool is_token(std::string_view text) {
  if (text.size() != kTokenDigits) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
  std::filesystem::path result = path;
  result += std::string(suffix);
  return result;
}

// The locks of the writers beside one file: where they live, and what a lock file holds.
struct WritersOf {
  std::filesystem::path folder;
  std::string record;  // the file's key and a line feed

  explicit WritersOf(const std::filesystem::path& root, const std::filesystem::path& file) {
    const std::string key = security::stores::key_of(root, file);
    // 64-bit FNV-1a: files that share a folder by chance are told apart by the record.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : key) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string name(16, '0');
    for (int i = 0; i < 16; ++i) name[15 - i] = kDigits[(hash >> (4 * i)) & 0xF];
    folder = root / ".security" / "writers" / name;
    record = key + "\n";
  }
};

const std::filesystem::path* machine_root() {
  const auto* machine = root::current_machine();
  return machine != nullptr ? &machine->host_root : nullptr;
}

bool names_this(const std::filesystem::path& path, const struct stat& held) {
  struct stat named {};
  return ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

bool names_this(const std::filesystem::path& path, int descriptor) {
  struct stat held {};
  return ::fstat(descriptor, &held) == 0 && names_this(path, held);
}

// Removes a lock file held through the descriptor and lets it go. The name goes first, and only
// while it still names the held file: a process that opened the file meanwhile and locks it after
// the close finds it no longer named.
void let_go(const std::filesystem::path& lock, int descriptor) {
  if (names_this(lock, descriptor)) ::unlink(lock.c_str());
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

// Makes the lock file of a new token exclusively, holds it and writes the file's key into it.
// Passed where the token's lock file stands already, or another process held the new file first:
// another token is to be tried.
NewLock make_lock_file(const WritersOf& writers, const std::filesystem::path& lock, int& descriptor) {
  int file = -1;
  // The folder goes when its last writer is gone, and may go between its making and the open.
  for (int attempt = 0; attempt < kClaimAttempts && file < 0; ++attempt) {
    std::error_code ignored;
    std::filesystem::create_directories(writers.folder, ignored);
    file = ::open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0 && errno != ENOENT) break;
  }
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
  if (::write(file, writers.record.data(), writers.record.size()) != static_cast<ssize_t>(writers.record.size())) {
    const int error_number = errno;
    let_go(lock, file);
    SetLastError(error_number != 0 ? error_from_errno(error_number) : ERROR_WRITE_FAULT);
    return NewLock::Failed;
  }
  // A dead writer's lock taken back meanwhile under this token would have taken the name too.
  if (!names_this(lock, file)) {
    ::close(file);
    return NewLock::Passed;
  }
  descriptor = file;
  return NewLock::Taken;
}

enum class Cleared { Yes, Refused };

// Removes what a dead writer left under its name: its file, if the caller may (a person's folder)
// or whatever the caller's rights (the platform's own). A folder there is none of a writer's
// making and stays; the name is then no writer's any more. Refused where the caller may not
// delete the file, or the host would not.
Cleared clear_name(const std::filesystem::path& name, Keeper keeper) {
  const auto remove = [&name, keeper] {
    struct stat status {};
    if (::lstat(name.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return true;
    if (keeper == Keeper::Person && !security::may_delete(name)) return false;
    if (::unlink(name.c_str()) != 0) return errno == ENOENT;
    faults::return_disk_space(static_cast<std::uint64_t>(status.st_size));
    return true;
  };
  // In a person's folder the name is looked at, checked and removed with what is kept for it in
  // one step, as every call that removes a name is; nothing is kept for the platform's own files.
  const bool cleared = keeper == Keeper::Platform ? remove() : security::change_name(name, remove);
  return cleared ? Cleared::Yes : Cleared::Refused;
}

// Takes back the name of the lock file's token beside the file when no process holds the lock,
// holding it meanwhile so that no other process takes it back at once. A name the caller may not
// clear keeps its lock among the kept ones.
void take_back(const WritersOf& writers, const std::filesystem::path& file, const std::filesystem::path& lock,
               Keeper keeper) {
  const int held = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (held < 0) return;
  struct stat status {};
  if (!lock_first_byte(held) || ::fstat(held, &status) != 0 || !S_ISREG(status.st_mode) || !names_this(lock, status)) {
    ::close(held);
    return;
  }
  char record[kLongestRecord];
  const ssize_t got = ::pread(held, record, sizeof record, 0);
  const std::string_view text(record, got > 0 ? static_cast<std::size_t>(got) : 0);
  // Its writer died before the record was whole, and so before it made anything under the name.
  if (text.empty() || text.back() != '\n') {
    let_go(lock, held);
    return;
  }
  // Another file's writer, whose locks share this folder by chance.
  if (text != writers.record) {
    ::close(held);
    return;
  }
  const std::string token = lock.filename().string();
  if (clear_name(with_suffix(file, ".~" + token), keeper) == Cleared::Yes) {
    let_go(lock, held);
    return;
  }
  const std::filesystem::path kept = writers.folder / kKeptFolder / token;
  if (lock.parent_path() != kept.parent_path()) {
    std::error_code ignored;
    std::filesystem::create_directories(kept.parent_path(), ignored);
    ::rename(lock.c_str(), kept.c_str());
  }
  ::close(held);
}

// Whether the kept leftovers beside the file are worth a look: the caller may delete in its
// folder, so the ones a caller without that right left may now go.
bool may_clear_kept(const std::filesystem::path& file, Keeper keeper) {
  return keeper == Keeper::Platform || security::may_access(file.parent_path(), FILE_DELETE_CHILD);
}

// The tokens of the lock files in a folder of locks.
std::vector<std::string> tokens_in(const std::filesystem::path& folder) {
  std::vector<std::string> tokens;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (is_token(name)) tokens.push_back(std::move(name));
  }
  return tokens;
}

}  // namespace

void remove_what_dead_writers_left(const std::filesystem::path& file, Keeper keeper) {
  const auto* root = machine_root();
  if (root == nullptr) return;
  const DWORD error = GetLastError();
  const WritersOf writers(*root, file);
  for (const auto& token : tokens_in(writers.folder)) take_back(writers, file, writers.folder / token, keeper);
  const std::filesystem::path kept = writers.folder / kKeptFolder;
  struct stat status {};
  if (::lstat(kept.c_str(), &status) == 0 && may_clear_kept(file, keeper)) {
    for (const auto& token : tokens_in(kept)) take_back(writers, file, kept / token, keeper);
    ::rmdir(kept.c_str());
  }
  // The file's folder of locks goes with its last lock; a claim that meets it gone makes it anew.
  ::rmdir(writers.folder.c_str());
  SetLastError(error);
}

void remove_what_dead_writer_left(const std::filesystem::path& file, std::string_view token, Keeper keeper) {
  const auto* root = machine_root();
  if (root == nullptr || !is_token(token)) return;
  const DWORD error = GetLastError();
  const WritersOf writers(*root, file);
  take_back(writers, file, writers.folder / std::string(token), keeper);
  ::rmdir(writers.folder.c_str());
  SetLastError(error);
}

bool HostNameBeside::claim(const std::filesystem::path& file, Made made) {
  release();
  std::error_code error;
  const auto* root = machine_root();
  if (root == nullptr || !std::filesystem::is_directory(file.parent_path(), error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const WritersOf writers(*root, file);
  for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
    std::string token;
    if (!new_token(token)) {
      SetLastError(ERROR_GEN_FAILURE);
      return false;
    }
    const std::filesystem::path name = with_suffix(file, ".~" + token);
    const std::filesystem::path lock = writers.folder / token;
    // A name something stands under already is never given a writer's lock file, not even for
    // the moment until the name itself is found taken: a writer killed then would leave a lock
    // file that gives the file away.
    struct stat status {};
    if (::lstat(name.c_str(), &status) == 0) continue;
    int descriptor = -1;
    const auto held = make_lock_file(writers, lock, descriptor);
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
