// Names beside a file on the host, held by a lock on a file beside each name (see
// winplat/names_beside.h): the one claim of every writer that puts a file of its own next to the
// file it replaces.
#pragma once

#include <winplat/types.h>

#include <filesystem>

namespace winplat::files {

// A name beside a host file, "<file>.~NN", held from claim until release (or the process's end)
// through a host lock on "<file>.~NN.lock".
class HostNameBeside {
 public:
  HostNameBeside() = default;
  ~HostNameBeside() { release(); }
  HostNameBeside(const HostNameBeside&) = delete;
  HostNameBeside& operator=(const HostNameBeside&) = delete;

  // Takes the first name no living writer holds, removing what a dead one left under it, and
  // passes over names no writer can hold. False with the last error set when none was taken
  // (ERROR_FILE_EXISTS when every name is held or cannot be held).
  bool claim(const std::filesystem::path& file);
  const std::filesystem::path& name() const { return name_; }
  // NN of the name held.
  int number() const { return number_; }
  // Gives the name up, then removes what dead writers left beside the file; keeps the last error.
  void release();

 private:
  std::filesystem::path file_;
  std::filesystem::path name_;
  std::filesystem::path lock_;
  int number_ = -1;
  int lock_descriptor_ = -1;
};

// Removes what dead writers left under the names beside the file, and their lock files; what a
// living writer holds stays.
void remove_what_dead_writers_left(const std::filesystem::path& file);

}  // namespace winplat::files
