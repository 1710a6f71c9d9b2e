// Copying the bytes of a file open on a descriptor (see file_copy.h).
#include "files/file_copy.h"

#include "files/path.h"
#include "security/file_access.h"
#include "testing_control/fault_state.h"

#include <winplat/kernel.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace winplat::files {

namespace {

constexpr std::size_t chunk_bytes = 1u << 20;

bool write_all(int to, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(to, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// One chunk from `from`'s position to `to`'s: the host copies within the file system where it
// can, and bytes pass through this process where it cannot. The bytes copied, 0 at the end, -1
// on an error (errno set).
ssize_t copy_chunk(int from, int to, bool& in_kernel, std::vector<char>& buffer) {
  if (in_kernel) {
    ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, chunk_bytes, 0);
    while (copied < 0 && errno == EINTR) copied = ::copy_file_range(from, nullptr, to, nullptr, chunk_bytes, 0);
    if (copied >= 0) return copied;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return -1;
    in_kernel = false;
  }
  buffer.resize(chunk_bytes);
  ssize_t got = ::read(from, buffer.data(), buffer.size());
  while (got < 0 && errno == EINTR) got = ::read(from, buffer.data(), buffer.size());
  if (got <= 0) return got;
  return write_all(to, buffer.data(), static_cast<std::size_t>(got)) ? got : -1;
}

}  // namespace

bool copy_opened_file(int from, int to, std::error_code& error) {
  error.clear();
  bool in_kernel = true;
  bool paused = false;
  std::vector<char> buffer;
  ssize_t copied = ::lseek(from, 0, SEEK_SET) < 0 || ::ftruncate(to, 0) != 0 || ::lseek(to, 0, SEEK_SET) < 0 ? -1 : 1;
  while (copied > 0) {
    copied = copy_chunk(from, to, in_kernel, buffer);
    if (copied < 0) break;
    if (!paused) {
      faults::pause_if_asked(testing::PausePoint::CopyingContent);
      paused = true;
    }
  }
  if (copied < 0) error.assign(errno, std::generic_category());
  return !error;
}

bool copy_opened_file(int from, const std::filesystem::path& to, std::error_code& error) {
  const int target = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (target < 0) {
    error.assign(errno, std::generic_category());
    return false;
  }
  const bool copied = copy_opened_file(from, target, error);
  if (::close(target) != 0 && copied) error.assign(errno, std::generic_category());
  return !error;
}

int open_checked_for_copy(const std::filesystem::path& host, const std::function<bool()>& check) {
  // Without waiting for a writer, should a pipe have taken the name.
  constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
  // Opened and checked in one look at the stores where rights are checked: the name cannot be
  // replaced in between, and the call takes its one turn among the changes of names, so that a
  // name another process keeps replacing is met as it stands at that turn.
  int descriptor = -1;
  bool ran = false;
  bool allowed = false;
  security::with_rights_checked([&] {
    ran = true;
    descriptor = ::open(host.c_str(), flags);
    if (descriptor < 0) {
      const int error_number = errno;
      // A caller who may not read the name learns nothing of what stands there.
      if (check()) SetLastError(error_from_errno(error_number));
      return false;
    }
    allowed = check();
    return allowed;
  });
  struct stat status {};
  if (allowed && ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) return descriptor;
  if (descriptor >= 0) ::close(descriptor);
  // Not a regular file, or the stores could not be looked at.
  if (allowed || !ran) SetLastError(ERROR_ACCESS_DENIED);
  return -1;
}

}  // namespace winplat::files
