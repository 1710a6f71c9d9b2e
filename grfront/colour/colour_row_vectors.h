// The row callback's vector form for images at neutral settings matched by the own engine:
// eight pixels at a time on x86-64 processors with AVX2. Only the colour callback uses it.
#pragma once

#include "grfront/colour/colour_state.h"
#include "grfront/colour/icc_profile.h"

#include <winplat/types.h>

#include <cstddef>

// True when this processor runs the vector form.
bool ColorRowVectorsAvailable();

// Converts the first 8 × chunks pixels of a row of 3-byte pixels (blue, green, red) in place,
// each through the cache (NULL: absent) and, on a miss, through the transform's image colour
// without adjustment; with grey_unmatched a grey colour is kept as it is. Rows, results and
// the cache's bytes are those of the same pixels taken one by one in order. Only callable
// when ColorRowVectorsAvailable() is true.
void ColorRowNeutralOwnChunks(BYTE* row, std::size_t chunks, COLOR_CACHE* cache, const ICC_TRANSFORM* transform,
                              bool grey_unmatched);
