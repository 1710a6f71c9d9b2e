// Where the spooler keeps its printers and jobs in the machine root:
//   <root>/.spool/next_job                                            the next job id, machine-wide
//   <root>/.spool/printers/<printer name in lower case>/printer.conf   name, driver, port
//                                                     /jobs/<id>.spl  the job's bytes
//                                                     /jobs/<id>.info document, state
//                                                     /data/<name>.val printer data (printer_data.cpp)
//                                                     /devmode        the stored DEVMODE (printer_info.h)
#pragma once

#include <winplat/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winplat::spooler {

// The printer's folder, or nothing for a name no printer can have.
std::optional<std::filesystem::path> printer_folder(const std::filesystem::path& host_root, std::u16string_view name);

std::filesystem::path job_file(const std::filesystem::path& folder, DWORD job_id);
std::filesystem::path job_info_file(const std::filesystem::path& folder, DWORD job_id);
std::vector<DWORD> job_ids(const std::filesystem::path& folder);

// A job just created: its id and its bytes file, open for writing.
struct NewJob {
  DWORD id = 0;  // 0: none could be had
  int descriptor = -1;
};

// Takes the machine's next job id (1, 2, 3 ...) for a job of the printer whose folder is
// given, and creates the job's bytes file. Ids are unique across every printer and process of
// the machine root: they are taken under a lock on the counter, and a file that exists already
// is never taken over (its id is passed by).
NewJob create_job(const std::filesystem::path& folder);

bool write_text_file(const std::filesystem::path& file, const std::string& text);
std::string read_text_file(const std::filesystem::path& file);
// Writes the file whole: beside it, then renamed into its place, so that a reader in any process
// finds the old text or the new one, never part of either.
bool replace_text_file(const std::filesystem::path& file, const std::string& text);

// An exclusive lock, between every process of the machine, on a lock file (made when missing),
// held from construction until destruction. Stores that several processes read, change and
// write back are changed under one, so that no change is lost.
class MachineLock {
 public:
  explicit MachineLock(const std::filesystem::path& file);
  ~MachineLock();
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

  bool held() const { return held_; }
  // The lock file, open for reading and writing (-1 when it could not be opened).
  int descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
  bool held_ = false;
};

}  // namespace winplat::spooler
