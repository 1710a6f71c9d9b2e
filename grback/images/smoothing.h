// The smoothing pre-filter for rows of 3-byte pixels, run before the row callback so that
// the row coders find longer runs.
#pragma once

#include <winplat/types.h>

namespace pdl {

// Smooths `pixels` pixels of 3 bytes in place, each of the three components on its own:
// a component within `tolerance` of the current reference takes the reference's value;
// one outside it, or the ninth after the reference, becomes the next reference. Returns 0.
DWORD ImgRowSmooth(BYTE* row, WORD pixels, WORD tolerance);

}  // namespace pdl
