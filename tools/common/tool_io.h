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

// True for "--help" and "-h".
bool is_help(std::string_view argument);

// An input file opened for reading in pieces. Refuses what is not a regular file (a
// directory, a missing or unreadable path) with "PROGRAM: cannot read PATH: REASON" on
// standard error.
class InputFile {
 public:
  static std::optional<InputFile> open(const char* program, const char* path);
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
  InputFile(const char* program, const char* path, std::FILE* file) : program_(program), path_(path), file_(file) {}
  const char* program_;
  const char* path_;
  std::FILE* file_;
  bool failed_ = false;
};

// Reads a whole file; reports on standard error and returns nullopt on failure.
std::optional<std::vector<std::uint8_t>> read_file(const char* program, const char* path);

// Writes a whole file and checks every write and the close; reports on standard error and
// returns false on failure.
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
