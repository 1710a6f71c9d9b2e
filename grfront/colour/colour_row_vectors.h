// The row callback's vector form for images at neutral settings matched by the own engine:
// eight pixels at a time on x86-64 processors with AVX2, with sixteen colours worked out at
// once where the processor also has the 512-bit set. Only the colour callback uses it.
#pragma once

#include "grfront/colour/colour_state.h"
#include "grfront/colour/icc_profile.h"

#include <winplat/types.h>

#include <cstddef>

// The widest form this processor runs: 0 none, 1 eight colours at once, 2 sixteen.
int ColorRowVectorLevel();

// Converts the first 8 × chunks pixels of a row of 3-byte pixels (blue, green, red) in place,
// each through the transform's image colour without adjustment, asking the cache (NULL:
// absent) for runs of chunks where it pays; with grey_unmatched a grey colour is kept as it
// is. The rows are those of the same pixels taken one by one through the cache, and what the
// cache holds stays the transform's results. Only callable with a level from 1 to
// ColorRowVectorLevel().
void ColorRowNeutralOwnChunks(BYTE* row, std::size_t chunks, COLOR_CACHE* cache, const ICC_TRANSFORM* transform,
                              bool grey_unmatched, int level);
