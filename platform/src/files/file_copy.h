// Copying the bytes of a file open on a descriptor, for the calls that copy a file whose rights
// were checked on that descriptor (CopyFileW, a move to another drive, installing a colour
// profile).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <system_error>

namespace winplat::files {

// A host descriptor, closed when it goes.
class HostDescriptor {
 public:
  explicit HostDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~HostDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  HostDescriptor(const HostDescriptor&) = delete;
  HostDescriptor& operator=(const HostDescriptor&) = delete;

  int get() const { return descriptor_; }
  bool valid() const { return descriptor_ >= 0; }

 private:
  int descriptor_ = -1;
};

// Writes every byte of the file open on `from`, read from its start, into the file open for
// writing on `to`, emptied first. False with the host's error in `error`.
bool copy_opened_file(int from, int to, std::error_code& error);
// The same into the host file `to`, made or emptied first.
bool copy_opened_file(int from, const std::filesystem::path& to, std::error_code& error);

// Opens the regular host file to copy it, once check(), the caller's rights on the name, passed
// for the file that was opened: both in one look with the stores steady where rights are
// checked. -1 with the last error set.
int open_checked_for_copy(const std::filesystem::path& host, const std::function<bool()>& check);

}  // namespace winplat::files
