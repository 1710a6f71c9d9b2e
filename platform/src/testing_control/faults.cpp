// Fault injection and call accounting for tests: the nth call of a kind fails, or every
// call from the nth on, a disk of a set size fills up, a change of the machine's stores fails at
// a step or its process dies there, and a process is held inside a long call.
#include "testing_control/fault_state.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <vector>

namespace winplat::faults {

namespace {

// Every Fault from zero up to EngBitBlt gets a slot; state_of reaches the slots through at(), so a
// kind past EngBitBlt throws std::out_of_range rather than touching another kind's state.
constexpr std::size_t fault_kind_count = static_cast<std::size_t>(testing::Fault::EngBitBlt) + 1;

struct KindState {
  // Calls of this kind counted since the state was last cleared; call_fails adds one before it
  // checks, so the first call is number 1.
  unsigned long long calls = 0;
  // fail_nth_call stores calls + n, so with 5 calls made, fail_nth_call(kind, 3) stores 8 and the
  // third call from then on fails. Numbers already passed are kept but never match again.
  std::vector<unsigned long long> failing_calls;  // absolute call numbers
  // fail_from_call stores calls + n with n at least 1, so a value it sets is never 0.
  unsigned long long failing_from = 0;            // 0: none
};

constexpr std::size_t store_step_count = static_cast<std::size_t>(testing::StoreStep::MarksPlaced) + 1;
constexpr std::size_t pause_point_count = static_cast<std::size_t>(testing::PausePoint::RewritingProfile) + 1;

// The pipes a held process tells and waits on; -1 where no pause is asked.
struct Pause {
  int told = -1;
  int resume = -1;
};

struct FaultState {
  std::array<KindState, fault_kind_count> kinds;
  std::optional<std::uint64_t> disk_free_bytes;  // none: unlimited
  std::array<bool, store_step_count> failing_steps{};
  std::array<bool, store_step_count> killing_steps{};
  std::array<Pause, pause_point_count> pauses{};
  int told_of_waits = -1;
};

FaultState& state() {
  // Created on first use and shared by every caller in the process; clear_faults replaces the
  // whole of it with a default-built FaultState.
  static FaultState instance;
  return instance;
}

KindState& state_of(testing::Fault kind) { return state().kinds.at(static_cast<std::size_t>(kind)); }

}  // namespace

bool call_fails(testing::Fault kind) {
  auto& s = state_of(kind);
  const unsigned long long call = ++s.calls;
  // A failing_from rule covers every call from that number on, so it is checked before the single
  // numbers in failing_calls.
  if (s.failing_from != 0 && call >= s.failing_from) return true;
  for (const auto failing : s.failing_calls) {
    if (failing == call) return true;
  }
  return false;
}

bool take_disk_space(std::uint64_t bytes) {
  auto& free_bytes = state().disk_free_bytes;
  if (!free_bytes) return true;
  // A write that does not fit takes nothing: with 100 bytes free, a 150-byte write fails and 100
  // stay free.
  if (bytes > *free_bytes) return false;
  *free_bytes -= bytes;
  return true;
}

void return_disk_space(std::uint64_t bytes) {
  auto& free_bytes = state().disk_free_bytes;
  // Returns to an unlimited disk are ignored. Otherwise the sum saturates at max - 1, one below
  // the value set_disk_free_bytes takes to mean unlimited.
  if (!free_bytes) return;
  *free_bytes = (std::numeric_limits<std::uint64_t>::max() - *free_bytes < bytes)
                    ? std::numeric_limits<std::uint64_t>::max() - 1
                    : *free_bytes + bytes;
}

bool step_fails(testing::StoreStep step) { return state().failing_steps.at(static_cast<std::size_t>(step)); }

void step_done(testing::StoreStep step) {
  // SIGKILL ends the process at once, with no handlers or cleanup, and only after the step itself
  // has finished.
  if (state().killing_steps.at(static_cast<std::size_t>(step))) ::kill(::getpid(), SIGKILL);
}

void pause_if_asked(testing::PausePoint point) {
  Pause& pause = state().pauses.at(static_cast<std::size_t>(point));
  if (pause.told < 0) return;
  // The pause is cleared before the process tells and waits, so it holds the process only once and
  // a later pass through the same point runs on.
  const Pause asked = pause;
  pause = Pause{};
  const char byte = 1;
  // The write is retried only when a signal interrupted it. Any other failure stops the loop, and
  // the process goes on to wait.
  while (::write(asked.told, &byte, 1) < 0 && errno == EINTR) {
  }
  char resumed = 0;
  // Blocks until the test writes a byte to the resume pipe. A closed pipe makes read return 0,
  // which also ends the loop.
  while (::read(asked.resume, &resumed, 1) < 0 && errno == EINTR) {
  }
}

void tell_waiting_for_stores() {
  const char byte = 1;
  // With no descriptor set (-1) the write fails with EBADF and the call returns at once.
  while (::write(state().told_of_waits, &byte, 1) < 0 && errno == EINTR) {
  }
}

bool telling_waits_for_stores() { return state().told_of_waits >= 0; }

}  // namespace winplat::faults

// ---- Exports -----------------------------------------------------------------------------

namespace winplat::testing {

WINPLAT_EXPORT void fail_nth_call(Fault kind, unsigned n) {
  // n counts from the next call: n = 1 fails the very next call of that kind, and n = 0 asks for
  // nothing.
  if (n == 0) return;
  auto& s = faults::state_of(kind);
  s.failing_calls.push_back(s.calls + n);
}

WINPLAT_EXPORT void fail_from_call(Fault kind, unsigned n) {
  // A later call replaces the starting number, so only one "from the nth on" rule is kept per
  // kind.
  if (n == 0) return;
  auto& s = faults::state_of(kind);
  s.failing_from = s.calls + n;
}

WINPLAT_EXPORT void kill_after_step(StoreStep step) {
  faults::state().killing_steps.at(static_cast<std::size_t>(step)) = true;
}

WINPLAT_EXPORT void fail_step(StoreStep step) {
  faults::state().failing_steps.at(static_cast<std::size_t>(step)) = true;
}

WINPLAT_EXPORT void pause_at(PausePoint point, int told, int resume) {
  faults::state().pauses.at(static_cast<std::size_t>(point)) = faults::Pause{told, resume};
}

WINPLAT_EXPORT void tell_when_waiting_for_stores(int told) { faults::state().told_of_waits = told; }

// Also resets the call counts, so call_count starts again from 0. The pipe descriptors the test
// passed in are forgotten, not closed.
WINPLAT_EXPORT void clear_faults() { faults::state() = faults::FaultState{}; }

// The 64-bit count is cut to unsigned.
WINPLAT_EXPORT unsigned call_count(Fault kind) { return static_cast<unsigned>(faults::state_of(kind).calls); }

WINPLAT_EXPORT void set_disk_free_bytes(unsigned long long bytes) {
  // The largest value means an unlimited disk; any other value becomes the free space, and 0 makes
  // every non-empty write fail.
  if (bytes == std::numeric_limits<unsigned long long>::max()) {
    faults::state().disk_free_bytes.reset();
  } else {
    faults::state().disk_free_bytes = bytes;
  }
}

}  // namespace winplat::testing
