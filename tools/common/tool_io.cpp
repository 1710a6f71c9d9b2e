/*
 * Opens, reads, bounds and writes files for command-line tools, reporting failures on standard
 * error as "program: cannot <what> <path>: <reason>". InputFile::open accepts only regular files,
 * checking the kind without blocking on a FIFO, and wraps the descriptor in a stdio stream that
 * the move operations hand over and the destructor closes. read_file pulls InputFile::read in 64
 * KiB chunks under a byte limit, and a read error stops all later reads. write_file writes a whole
 * buffer and removes a partly written regular file on failure, while Output keeps the first stream
 * error and reports it once, from finish.
 */
#include "tool_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace tool_io {

namespace {

// An error of 0 means the failing call left errno unset, so the message says "I/O error" instead
// of using strerror(0).
void report(const char* program, const char* what, const char* path, int error) {
  std::fprintf(stderr, "%s: cannot %s %s: %s\n", program, what, path, error != 0 ? std::strerror(error) : "I/O error");
}

const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "of an unknown kind";
}

// For example, 16777216 is exactly 16 MiB and prints "16 MB", while 1000000 is not a multiple of
// 1048576 and prints "1000000 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = std::uint64_t{1} << 20;
  return bytes % kMegabyte == 0 ? std::to_string(bytes / kMegabyte) + " MB" : std::to_string(bytes) + " bytes";
}

void report_too_large(const char* program, const char* path, std::uint64_t size, std::uint64_t largest) {
  std::fprintf(stderr, "%s: cannot read %s: %llu bytes is larger than any source this program reads (at most %s)\n",
               program, path, static_cast<unsigned long long>(size), size_text(largest).c_str());
}

}  // namespace

bool is_help(std::string_view argument) { return argument == "--help" || argument == "-h"; }

std::optional<InputFile> InputFile::open(const char* program, const char* path) {
  // A FIFO opened for reading waits for a writer unless opened without blocking; the check
  // that refuses it must not wait itself.
  const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) {
    report(program, "read", path, errno);
    return std::nullopt;
  }
  struct stat status{};
  if (fstat(descriptor, &status) != 0) {
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    ::close(descriptor);
    report(program, "read", path, error);
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    // A directory gets the system's EISDIR text; any other kind that is not a regular file is
    // named by kind_of.
    if (S_ISDIR(status.st_mode)) {
      report(program, "read", path, EISDIR);
    } else {
      std::fprintf(stderr, "%s: cannot read %s: not a regular file (%s)\n", program, path, kind_of(status.st_mode));
    }
    return std::nullopt;
  }
  // A regular file's reads never block; they go back to the usual mode all the same.
  const int flags = fcntl(descriptor, F_GETFL);
  std::FILE* file = nullptr;
  if (flags == -1 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == -1 ||
      (file = fdopen(descriptor, "rb")) == nullptr) {
    // Until fdopen succeeds the descriptor is still owned here and must be closed; once it
    // succeeds, the FILE owns it.
    const int error = errno;
    ::close(descriptor);
    report(program, "read", path, error);
    return std::nullopt;
  }
  // The size comes from fstat at open time; read_file uses it as the first bound check and as the
  // reserve hint.
  return InputFile(program, path, file, static_cast<std::uint64_t>(status.st_size));
}

InputFile::InputFile(InputFile&& other) noexcept
    : program_(other.program_),
      path_(other.path_),
      file_(std::exchange(other.file_, nullptr)),
      size_(other.size_),
      failed_(other.failed_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    // The stream held before the move is closed first; the source is left null so its destructor
    // closes nothing.
    if (file_ != nullptr) std::fclose(file_);
    program_ = other.program_;
    path_ = other.path_;
    file_ = std::exchange(other.file_, nullptr);
    size_ = other.size_;
    failed_ = other.failed_;
  }
  return *this;
}

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

std::size_t InputFile::read(std::span<std::uint8_t> buffer) {
  if (file_ == nullptr || failed_ || buffer.empty()) return 0;
  // errno is cleared so that a failure which sets no errno is reported as "I/O error".
  errno = 0;
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file_);
  // A short read without ferror is end of file, not failure; once failed_ is set, every later read
  // returns 0.
  if (got < buffer.size() && std::ferror(file_)) {
    failed_ = true;
    report(program_, "read", path_, errno);
  }
  return got;
}

std::optional<std::vector<std::uint8_t>> read_file(const char* program, const char* path, std::uint64_t largest) {
  std::optional<InputFile> file = InputFile::open(program, path);
  if (!file) return std::nullopt;
  // With a 1 MiB limit, a file stated as 2 MiB is refused before any byte is read.
  if (file->size() > largest) {
    report_too_large(program, path, file->size(), largest);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(file->size()));
  std::uint8_t buffer[1 << 16];
  for (std::size_t got; (got = file->read(buffer)) != 0;) {
    // A file that grows while it is read is held to the same bound.
    if (bytes.size() + got > largest) {
      report_too_large(program, path, bytes.size() + got, largest);
      return std::nullopt;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  // The loop ends on a return of 0 both at end of file and after an error; failed() tells the two
  // apart.
  if (file->failed()) return std::nullopt;
  return bytes;
}

// Gives the 1-based number of a last line that has no newline, otherwise 0: "a\nb" has one newline
// and gives 2, while "a\n" and empty text give 0.
std::size_t unended_last_line(std::span<const std::uint8_t> text) {
  if (text.empty() || text.back() == '\n') return 0;
  std::size_t lines = 1;
  for (const std::uint8_t byte : text) lines += byte == '\n' ? 1 : 0;
  return lines;
}

bool write_file(const char* program, const char* path, std::span<const std::uint8_t> bytes) {
  errno = 0;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    report(program, "write", path, errno);
    return false;
  }
  // Only a file of its own is taken away after a failure, never a device such as /dev/full.
  struct stat status{};
  const bool regular = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
  errno = 0;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int error = errno;
  // Only the first error is kept, and flush or close errors count only if the write itself
  // succeeded.
  if (std::fflush(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // fclose runs even after an earlier failure, so the stream is always released.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    report(program, "write", path, error);
    if (regular) std::remove(path);
  }
  return ok;
}

bool write_file(const char* program, const char* path, std::string_view text) {
  return write_file(program, path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void Output::write(std::string_view text) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void Output::write(std::span<const std::uint8_t> bytes) {
  // After the first failure, later writes are dropped, so error_ stays the errno of that first
  // failure for finish to report.
  if (failed_ || bytes.empty()) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) {
    failed_ = true;
    error_ = errno;
  }
}

bool Output::finish() {
  if (!failed_) {
    errno = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
      failed_ = true;
      error_ = errno;
    }
  }
  if (failed_) report(program_, "write to", "standard output", error_);
  return !failed_;
}

}  // namespace tool_io
