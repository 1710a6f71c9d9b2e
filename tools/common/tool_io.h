// Input and output for the programs in tools/: every program reads its input files, writes
// its output and reports failures the same way.
//
// Exit status of every program: 0 done, 1 the input or the job failed (problems found,
// a refused description, a job that did not print), 2 usage errors and files that cannot
// be read or written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tool_io {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The most a whole-file read takes in: far more than any real source (the largest in data/ is
// a few KB, a dumped device data description under 1 MB), and little enough that a wrong file
// given by mistake is refused at once rather than read for minutes.
inline constexpr std::uint64_t kLargestSource = std::uint64_t{16} << 20;

// True for "--help" and "-h".
bool is_help(std::string_view argument);

// An input file opened for reading in pieces. Refuses what is not a regular file (a
// directory, a FIFO, a device, a missing or unreadable path) with "PROGRAM: cannot read PATH:
// REASON" on standard error. The path is opened without blocking, so a FIFO with no writer is
// refused rather than waited for.
class InputFile {
 public:
  static std::optional<InputFile> open(const char* program, const char* path);
  // The size the file had when it was opened.
  std::uint64_t size() const { return size_; }
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Reads up to buffer.size() bytes; 0 at the end of the file. A read error is reported on
  // standard error and remembered in failed(); it also returns 0.
  std::size_t read(std::span<std::uint8_t> buffer);
  bool failed() const { return failed_; }

 private:
  InputFile(const char* program, const char* path, std::FILE* file, std::uint64_t size)
      : program_(program), path_(path), file_(file), size_(size) {}
  const char* program_;
  const char* path_;
  std::FILE* file_;
  std::uint64_t size_;
  bool failed_ = false;
};

// Reads a whole file of at most `largest` bytes; reports on standard error and returns
// nullopt on failure. A larger file is refused before any of it is read.
std::optional<std::vector<std::uint8_t>> read_file(const char* program, const char* path,
                                                   std::uint64_t largest = kLargestSource);

// The number of a text's last line when that line has no line end, as when a file is cut
// short; 0 for a text that ends with one (or is empty).
std::size_t unended_last_line(std::span<const std::uint8_t> text);

// Writes a whole file and checks every write and the close; reports on standard error and
// returns false on failure, removing what it wrote so that no half-written file is left.
bool write_file(const char* program, const char* path, std::span<const std::uint8_t> bytes);
bool write_file(const char* program, const char* path, std::string_view text);

// Standard output with every write checked. After the first failure nothing more is
// written; finish() flushes and reports "PROGRAM: cannot write to standard output: REASON".
class Output {
 public:
  explicit Output(const char* program, std::FILE* stream = stdout) : program_(program), stream_(stream) {}
  void write(std::string_view text);
  void write(std::span<const std::uint8_t> bytes);
  bool failed() const { return failed_; }
  // Flushes; false (after reporting) when any write failed.
  bool finish();

 private:
  const char* program_;
  std::FILE* stream_;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace tool_io
