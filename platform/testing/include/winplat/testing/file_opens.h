// The files of a machine root opened and written while a watch runs, counted by their path in
// the root: what one call of the system reads and writes, seen from outside the platform (the
// host's file-event notification on every folder of the root), with no hook in the platform.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace winplat::testing {

struct FileAccessCounts {
  // By path relative to the root, in lower case as the root stores it; a folder's ends in "/".
  std::map<std::string, unsigned> opens;   // every open, for reading or writing
  std::map<std::string, unsigned> writes;  // files closed after being written, or renamed into place
  unsigned total_opens() const;
  unsigned opens_of(const std::string& relative) const;
  unsigned writes_of(const std::string& relative) const;
};

class FileAccessWatch {
 public:
  // Watches every folder of the root, and the folders made in it while the watch runs.
  explicit FileAccessWatch(const std::filesystem::path& host_root);
  ~FileAccessWatch();
  FileAccessWatch(const FileAccessWatch&) = delete;
  FileAccessWatch& operator=(const FileAccessWatch&) = delete;

  // What was opened and written since the watch started or was last taken. Take it after each
  // call of a long run: the host keeps a bounded queue of events.
  FileAccessCounts take();

 private:
  void watch_folder(const std::filesystem::path& folder);

  std::filesystem::path root_;
  int descriptor_ = -1;
  std::map<int, std::string> folders_;  // watch id -> the folder's path in the root, ending in "/"
};

}  // namespace winplat::testing
