#include "tool_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tool_io {

namespace {

void report(const char* program, const char* what, const char* path, int error) {
  std::fprintf(stderr, "%s: cannot %s %s: %s\n", program, what, path, error != 0 ? std::strerror(error) : "I/O error");
}

}  // namespace

bool is_help(std::string_view argument) { return argument == "--help" || argument == "-h"; }

std::optional<InputFile> InputFile::open(const char* program, const char* path) {
  errno = 0;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    report(program, "read", path, errno);
    return std::nullopt;
  }
  struct stat status{};
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
    const int error = S_ISDIR(status.st_mode) ? EISDIR : (errno != 0 ? errno : EINVAL);
    std::fclose(file);
    report(program, "read", path, error);
    return std::nullopt;
  }
  return InputFile(program, path, file);
}

InputFile::InputFile(InputFile&& other) noexcept
    : program_(other.program_), path_(other.path_), file_(std::exchange(other.file_, nullptr)), failed_(other.failed_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    program_ = other.program_;
    path_ = other.path_;
    file_ = std::exchange(other.file_, nullptr);
    failed_ = other.failed_;
  }
  return *this;
}

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

std::size_t InputFile::read(std::span<std::uint8_t> buffer) {
  if (file_ == nullptr || failed_ || buffer.empty()) return 0;
  errno = 0;
  const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file_);
  if (got < buffer.size() && std::ferror(file_)) {
    failed_ = true;
    report(program_, "read", path_, errno);
  }
  return got;
}

std::optional<std::vector<std::uint8_t>> read_file(const char* program, const char* path) {
  std::optional<InputFile> file = InputFile::open(program, path);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[1 << 16];
  for (std::size_t got; (got = file->read(buffer)) != 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  if (file->failed()) return std::nullopt;
  return bytes;
}

bool write_file(const char* program, const char* path, std::span<const std::uint8_t> bytes) {
  errno = 0;
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    report(program, "write", path, errno);
    return false;
  }
  errno = 0;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  int error = errno;
  if (std::fflush(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) report(program, "write", path, error);
  return ok;
}

bool write_file(const char* program, const char* path, std::string_view text) {
  return write_file(program, path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void Output::write(std::string_view text) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void Output::write(std::span<const std::uint8_t> bytes) {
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
