#include "ui/context/call_reads.h"

#include <algorithm>
#include <array>

namespace {

constexpr DWORD kMostName = 64;

struct OpenReads {
  bool user_name_read = false;
  DWORD user_name_size = 0;  // of the buffer it was read into
  std::array<WCHAR, kMostName> user_name{};
};

// The reads of the call in progress; the platform's hosts call the driver from one thread.
OpenReads* open_reads = nullptr;

}  // namespace

CallReads::CallReads() {
  if (open_reads != nullptr) return;
  open_reads = new OpenReads();
  owner_ = true;
}

CallReads::~CallReads() {
  if (!owner_) return;
  delete open_reads;
  open_reads = nullptr;
}

bool RecallDefaultUserName(WCHAR* out, DWORD size) {
  if (open_reads == nullptr || !open_reads->user_name_read || open_reads->user_name_size != size) return false;
  std::copy_n(open_reads->user_name.begin(), size, out);
  return true;
}

void RememberDefaultUserName(const WCHAR* name, DWORD size) {
  if (open_reads == nullptr || size > kMostName) return;
  std::copy_n(name, size, open_reads->user_name.begin());
  open_reads->user_name_size = size;
  open_reads->user_name_read = true;
}
