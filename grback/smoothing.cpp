// The smoothing pre-filter: flattens small variations along a row of 3-byte pixels.
#include "smoothing.h"

namespace pdl {

namespace {

// A reference holds for at most this many following pixels, so that a slow gradient is
// flattened into steps instead of into one long wrong value.
constexpr int kRunLimit = 8;

}  // namespace

// ---- Exported filter -------------------------------------------------------------------

DWORD ImgRowSmooth(BYTE* row, WORD pixels, WORD tolerance) {
  if (row == nullptr || pixels == 0) {
    return 0;
  }
  // The bounds are compared as signed integers, so a reference near 0 or 255 plus or
  // minus the tolerance does not wrap.
  const int spread = tolerance;
  for (int component = 0; component < 3; ++component) {
    BYTE* value = row + component;
    int reference = *value;
    int run = 0;
    for (DWORD j = 1; j < pixels; ++j) {
      value += 3;
      const int v = *value;
      if (run == kRunLimit || v > reference + spread || v < reference - spread) {
        reference = v;
        run = 0;
      } else {
        *value = static_cast<BYTE>(reference);
        ++run;
      }
    }
  }
  return 0;
}

}  // namespace pdl
