// The caller's last error, kept across a call that clears the error to learn why a step it hands
// to a driver fails: a call that succeeds leaves the caller's error as it was, whatever the
// driver's successful steps set on the way.
#pragma once

#include <winplat/kernel.h>

namespace winplat::kernel {

class CallerError {
 public:
  CallerError() : saved_(GetLastError()) {}
  CallerError(const CallerError&) = delete;
  CallerError& operator=(const CallerError&) = delete;

  // The call's outcome: on success the caller's error is put back; a failure keeps its own.
  bool kept_if(bool succeeded) const {
    if (succeeded) SetLastError(saved_);
    return succeeded;
  }

 private:
  DWORD saved_;
};

}  // namespace winplat::kernel
