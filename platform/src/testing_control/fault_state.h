// The fault-injection state as the platform's calls see it. It lives in libwinplat, so
// the libraries a test loads at run time meet the same faults as the test itself.
#pragma once

#include <winplat/testing/faults.h>

#include <cstdint>

namespace winplat::faults {

// Counts one call of that kind and says whether it is the one to fail.
bool call_fails(testing::Fault kind);

// The simulated disk: takes the bytes a write adds to the files when they fit.
bool take_disk_space(std::uint64_t bytes);
// Bytes given back when a file shrinks or is deleted.
void return_disk_space(std::uint64_t bytes);

// Whether the step is to fail; and, once it is done, ends the process when a test asked for that.
bool step_fails(testing::StoreStep step);
void step_done(testing::StoreStep step);

// Holds the process there when a test asked for it (testing::pause_at).
void pause_if_asked(testing::PausePoint point);
// Tells a test that the process is about to wait for the stores' lock, when it asked to be told.
void tell_waiting_for_stores();
// Whether a test asked to be told.
bool telling_waits_for_stores();

}  // namespace winplat::faults
