// The graphics engine's state as tests see and set it: the objects the engine holds for drivers (so
// a test can prove every route released what it made) and the platform clock.
#pragma once

#include <winplat/ddi.h>

#include <optional>

namespace winplat::testing {

// Engine objects alive now.
struct EngineObjectCounts {
  unsigned palettes = 0;
  unsigned surfaces = 0;  // device surfaces and bitmaps
  unsigned devices = 0;   // engine devices of enabled PDEVs
  unsigned locked_surfaces = 0;
};
EngineObjectCounts engine_object_counts();

// Freezes the platform's local time (EngQueryLocalTime and every later reader of the clock) at the
// given fields; nothing returns to the host's clock. The fields are taken as given.
void set_local_time(std::optional<ENG_TIME_FIELDS> time);

}  // namespace winplat::testing
