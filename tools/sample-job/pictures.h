// The bitmaps of the sample job's images, made by rule so that the job needs no files: a
// landscape in 24 bits, a colour wheel in 8, stripes of sixteen colours in 4 and a figure of
// two colours in 1 bit, as device-independent bitmaps (rows bottom-up, padded to 4 bytes),
// and the figure in the back end's own one-bit row layout and the landscape in its planar one
// for DlBitBltEx.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>

#include <vector>

namespace sample_job {

struct Dib {
  std::vector<BYTE> header;  // BITMAPINFOHEADER and the colour table
  std::vector<BYTE> bits;
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(header.data()); }
};

// Rows top-down for DlBitBltEx, with the record that describes them.
struct OwnBitmap {
  std::vector<BYTE> bits;
  DLSRCBITMAP record{};
};

// Sky from deep blue to orange, a low sun and two ranges of hills.
Dib landscape(LONG width, LONG height);
// The landscape in three planes of 8 bits (blue, green, red).
OwnBitmap planar_landscape(LONG width, LONG height);
// A wheel of 240 hues on light grey.
Dib colour_wheel(LONG size);
// Slanted stripes of the sixteen colours of a 4-bit table.
Dib sixteen_colours(LONG width, LONG height);
// A chequer of eight by eight squares crossed by a ring; its table holds the two colours.
Dib two_colour_figure(LONG width, LONG height, DWORD colour0, DWORD colour1);
// The same figure in one-bit rows, whose colours come with the call.
OwnBitmap one_bit_figure(LONG width, LONG height);

}  // namespace sample_job
