// Resampling of the reduce path: the size of the resampled image and the index tables that
// give, for every resampled column and row, the source column and row it takes.
#pragma once

#include <winplat/types.h>

namespace pdl {

// The largest side of an image the image objects can describe (their sizes are signed 16-bit
// values); resampled images and fetched rows never exceed it.
constexpr DWORD kMaxImageExtent = 32767;

struct ImageSize {
  DWORD width;
  DWORD height;
};

// The resampled size, in device orientation, of a destination of device_width x
// device_height dots for the ratios of the bitmap's axes (across: its columns, down: its
// rows). On pages turned by 90 or 270 degrees the device width runs along the bitmap's rows,
// so the down ratio serves the width and the across ratio the height. Each side is rounded
// up, and a side of 0 becomes 1. False, with nothing written, when a denominator is 0 or a
// side would exceed kMaxImageExtent.
bool resampled_size(WORD orientation, DWORD device_width, DWORD device_height, WORD across_numerator,
                    WORD across_denominator, WORD down_numerator, WORD down_denominator, ImageSize& size);

// Fills table[0 .. resampled_extent - 1] for one axis: source position j (0 to
// source_extent - 1) covers the resampled positions from floor(j m / s) up to, not
// including, floor((j + 1) m / s), and each of them takes first_source + j. Shrinking, a
// resampled position takes the last source position that falls on it; enlarging, every
// source position is repeated. Both extents must be at least 1.
void build_index_table(DWORD source_extent, DWORD first_source, DWORD resampled_extent, DWORD* table);

}  // namespace pdl
