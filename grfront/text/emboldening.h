// Emboldening of bold text printed as downloaded glyphs: each glyph bitmap is widened by a few
// dots in the direction of the text before it goes to the printer's font cache, and the glyph's
// bounds grow by the same amount when it is placed. The amount depends on the text size and
// comes from the device data file.
#pragma once

#include <winplat/types.h>

struct PDEV;

// Where the PDEV keeps the six emboldening values of the device data file.
namespace embolden_value {
constexpr int kMode = 0;       // 0 off; 1 on only with font-substitution rows; other values on
constexpr int kThreshold1 = 1;  // T1, points
constexpr int kThreshold2 = 2;  // T2, points
constexpr int kWidth1 = 3;      // W1, dots at 600 dpi, below T1
constexpr int kWidth2 = 4;      // W2, below T2
constexpr int kWidth3 = 5;      // W3, from T2 on
}  // namespace embolden_value

// The widening in dots for text of the given height in dots at the PDEV's resolution; 0 when
// emboldening is off (and for a PDEV without a resolution).
ULONG EmboldenWidth(const PDEV* pdev, ULONG height);

// A widened copy of a one-bit glyph bitmap (rows from the top, (width + 7) / 8 bytes each, most
// significant bit first), from the driver heap and freed with GlyphEmboldenFree. For angles 90
// and 270 the caller passes the turned glyph with its sides exchanged: *width is then the row
// count and *height the bit width. Updates *width, *height and *shift (to add to the glyph's x
// offset). NULL, with nothing changed, when emboldening is off (also on systems of version 5.1
// and later), the widening is 0, the bitmap is empty or no memory is left.
BYTE* GlyphEmbolden(PDEV* pdev, LONG angle, const BYTE* bits, ULONG* width, ULONG* height, LONG* shift);

// Frees a copy from GlyphEmbolden; NULL is accepted.
void GlyphEmboldenFree(PDEV* pdev, BYTE* bitmap);
