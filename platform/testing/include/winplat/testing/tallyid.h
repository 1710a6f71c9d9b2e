// Installs the job-tracking library stand-in (TallyID.DLL) into the system directory of a machine
// root, answering as a test asks.
#pragma once

#include <winplat/testing/machine.h>

namespace winplat::testing {

enum class TallyAnswer {
  Normal,         // an ID of time and counter, its length at most the capacity
  Empty,          // length 0
  TooLong,        // a length above the capacity (the bytes stay inside the buffer)
  MissingExport,  // a library without TIMakeTallyID
  NotInstalled,   // no library at all
};

// False when the library or its settings could not be put in place.
bool install_tallyid(const MachineRoot& root, TallyAnswer answer);

}  // namespace winplat::testing
