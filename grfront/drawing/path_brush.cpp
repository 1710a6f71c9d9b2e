/*
 * Turns engine drawing attributes into the display-list forms the back end draws with. Line
 * attributes become a pen with width, join, cap, miter limit and a 32-dot dash mask, and a mix
 * becomes a raster operation and draw mode. Hatches and pattern surfaces become 32 x 32 one-bit or
 * 24-bit brushes, allocated through the caller's allocator. BrushToDevice reads a realised DLBRUSH
 * back through BRUSHOBJ_pvGetRbrush into the PDEV's single brush, which each call overwrites. Two
 * path checks report whether a path's bounds fit 16-bit coordinates and whether a polygon is small
 * against the band width.
 */
#include "grfront/drawing/path_brush.h"

#include "grfront/entry/pdev.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// A float truncated toward zero, kept inside LONG.
LONG TruncateFloat(FLOAT f) {
  // f == f is false only for NaN, which maps to 0. Values at or beyond ±2,147,483,520, the largest
  // float below 2^31, clamp to ±0x7FFFFF80, so the cast cannot overflow.
  if (!(f == f)) return 0;
  if (f >= 2147483520.0f) return 0x7FFFFF80;
  if (f <= -2147483520.0f) return -0x7FFFFF80;
  return static_cast<LONG>(std::trunc(f));
}

// Builds the 32-dot dash mask; false when the style cannot be used.
bool DashMask(const LINEATTRS& la, DWORD service, DWORD* mask) {
  if (la.cstyle == 1) return false;
  if (la.cstyle > 32) return false;  // more entries than dots: the sum cannot fit
  BYTE entry[32];
  UINT sum = 0;
  for (ULONG i = 0; i < la.cstyle; ++i) {
    // Geometric styles hold floats truncated toward zero, cosmetic ones hold integers. Only the
    // low byte of each is kept, so an entry of 260 counts as 4.
    const LONG v = (la.fl & LA_GEOMETRIC) ? TruncateFloat(la.pstyle[i].e) : la.pstyle[i].l;
    entry[i] = static_cast<BYTE>(v & 0xFF);
    sum += entry[i];
  }
  // The entries must fit the mask's 32 dots; a style of 8, 8 sums to 16 and is later stretched
  // over all 32.
  if (sum == 0 || sum > 32) return false;
  bool has_zero = false;
  for (ULONG i = 0; i < la.cstyle; ++i) has_zero = has_zero || entry[i] == 0;
  // With the strict-dashes service switch a zero entry refuses the style. Otherwise each zero
  // takes its successor's length, working forward, so 0, 0, 4 becomes 0, 4, 4 and a zero last
  // entry stays zero; the sum is checked again because lengths grew.
  if (has_zero) {
    if (service & kServiceStrictDashes) return false;
    for (ULONG i = 0; i + 1 < la.cstyle; ++i) {
      if (entry[i] == 0) entry[i] = entry[i + 1];
    }
    sum = 0;
    for (ULONG i = 0; i < la.cstyle; ++i) sum += entry[i];
    if (sum == 0 || sum > 32) return false;
  }
  // Each entry covers dots pos*32/sum up to (pos+entry)*32/sum, filled from the most significant
  // bit, with dashes and gaps alternating and LA_STARTGAP starting on a gap. Entries 8, 8 (sum 16)
  // give a dash over dots 0..15 and the mask 0xFFFF0000.
  DWORD bits = 0;
  UINT pos = 0;
  bool dash = (la.fl & LA_STARTGAP) == 0;
  for (ULONG i = 0; i < la.cstyle; ++i) {
    if (dash) {
      for (UINT k = pos * 32 / sum; k < (pos + entry[i]) * 32 / sum; ++k) bits |= 0x80000000u >> k;
    }
    pos += entry[i];
    dash = !dash;
  }
  *mask = bits;
  return true;
}

}  // namespace

// Returns the width in sixteenths of a dot after the transform's x and y scales, as the mean of
// their magnitudes, summed in 64 bits. -1 means no transform was given, it is the identity, or the
// query failed. Width 3 under scales 2 and 4 gives a = 96, b = 192 and 144, which the caller
// shifts down to 9.
LONG PenWidthXform(XFORMOBJ* xform, LONG width) {
  if (xform == nullptr) return -1;
  XFORML m{};
  const ULONG complexity = XFORMOBJ_iGetXform(xform, &m);
  if (complexity == GX_IDENTITY || complexity == DDI_ERROR) return -1;
  const LONG a = TruncateFloat(static_cast<FLOAT>(width) * m.eM11 * 16.0f);
  const LONG b = TruncateFloat(static_cast<FLOAT>(width) * m.eM22 * 16.0f);
  return static_cast<LONG>((static_cast<long long>(std::llabs(a)) + std::llabs(b)) / 2);
}

INT PenFromLineAttrs(const PDEV* pdev, const LINEATTRS* la, DWORD colour, XFORMOBJ* xform, DLPEN* pen,
                     BOOL* wide) {
  // The defaults are a solid one-dot pen with miter limit 256 (1.0 in 256ths). The function
  // returns 0 only when a dash style cannot become a mask, with the other fields already set.
  pen->wKind = 0;
  pen->wJoin = 0;
  pen->wCap = 0;
  pen->wWidth = 1;
  pen->wReserved = 0;
  pen->dwMiterLimit = 256;
  pen->dwDashMask = 0xFFFFFFFF;
  pen->dwColor = colour;
  BOOL is_wide = FALSE;
  if (la != nullptr) {
    if (la->fl & LA_GEOMETRIC) {
      pen->wJoin = la->iJoin == JOIN_BEVEL ? 1 : la->iJoin == JOIN_MITER ? 2 : 0;
      pen->wCap = la->iEndCap == ENDCAP_SQUARE ? 2 : la->iEndCap == ENDCAP_BUTT ? 1 : 0;
      // The limit is clamped to 1..32,767 before scaling by 256, so the product fits a DWORD; NaN
      // fails limit > 1 and becomes 1.
      FLOAT limit = la->eMiterLimit;
      if (!(limit > 1.0f)) limit = 1.0f;
      if (limit > 32767.0f) limit = 32767.0f;
      pen->dwMiterLimit = static_cast<DWORD>(limit * 256.0f);
      LONG w = TruncateFloat(la->elWidth.e);
      // An integer width stored in the float field reads as a denormal; a true fraction of a
      // dot is drawn one dot wide.
      if (w == 0 && std::fpclassify(la->elWidth.e) != FP_NORMAL) w = la->elWidth.l;
      if (w < 1) w = 1;
      const LONG scaled = PenWidthXform(xform, w);
      // Without a transform only the low 16 bits of the width are kept; either way the result is
      // clamped to 1..65,535 for the WORD field.
      LONG width = scaled == -1 ? (w & 0xFFFF) : scaled >> 4;
      if (width < 1) width = 1;
      pen->wWidth = static_cast<WORD>(width > 0xFFFF ? 0xFFFF : width);
      is_wide = TRUE;
    } else if (la->fl & LA_STYLED) {
      // A styled cosmetic pen keeps its integer width's low 16 bits, at least 1, and counts as
      // wide only above one dot.
      pen->wWidth = static_cast<WORD>(la->elWidth.l & 0xFFFF);
      if (pen->wWidth < 1) pen->wWidth = 1;
      is_wide = pen->wWidth > 1;
    }
  }
  if (wide != nullptr) *wide = is_wide;
  // A mask is built only for geometric or styled lines with entries. Without a PDEV the service
  // switches read as 0, so zero entries are stretched, never refused.
  if (la != nullptr && (la->fl & (LA_GEOMETRIC | LA_STYLED)) && la->pstyle != nullptr && la->cstyle > 0) {
    DWORD mask = 0;
    if (!DashMask(*la, pdev != nullptr ? pdev->devmode.dmpServiceSwitches : 0, &mask)) return 0;
    pen->dwDashMask = mask;
  }
  return 1;
}

void MixToAttrib(const PDEV*, MIX mix, DLATTRIB* attrib) {
  // The raster operations are codes 1..16 (R2_WHITE is 16): take whole bytes, not nibbles.
  ULONG fore = mix & 0xFF;
  ULONG back = (mix >> 8) & 0xFF;
  if (back == 0) back = fore;  // a mix with no background half uses its foreground
  // Codes outside 1..16 fall back to R2_COPYPEN. With an opaque background the background code
  // becomes the operation, with mode 2 when the foreground is a copy and 1 otherwise; mix 0x0D0D
  // gives operation 13, mode 2.
  if (fore < 1 || fore > 16) fore = R2_COPYPEN;
  if (back < 1 || back > 16) back = R2_COPYPEN;
  if (back != R2_NOP) {
    attrib->sRop2 = static_cast<SHORT>(back);
    attrib->bDrawMode = fore == R2_COPYPEN ? 2 : 1;
  } else if (fore == R2_NOP) {
    attrib->sRop2 = R2_NOP;
    attrib->bDrawMode = 2;
  } else {
    // A transparent background (the engine's background mix R2_NOP) keeps the application's
    // own operation, drawn in the transparent mode: an XOR highlight stays an XOR.
    attrib->sRop2 = static_cast<SHORT>(fore);
    attrib->bDrawMode = 1;
  }
  // The second colour is white for every mix.
  attrib->dwColor2 = 0xFFFFFF;
}

namespace {

// One 8 x 8 bitmap per hatch style, top row first and leftmost dot in the high bit, indexed by
// iHatch below HS_DDI_MAX.
constexpr BYTE kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
};

DWORD Xlate(const XLATEOBJ* xlo, ULONG index) {
  // A missing table or an index past cEntries yields 0 instead of a read outside the table.
  if (xlo == nullptr || xlo->pulXlate == nullptr || index >= xlo->cEntries) return 0;
  return xlo->pulXlate[index];
}

DLBRUSH* NewBrush(BRUSH_ALLOC alloc, void* ctx, ULONG pattern_bytes, WORD kind, WORD bits_per_dot) {
  // Header and pattern bits share one block, with pBits pointing just past the header. The block
  // is zeroed because the builders below only OR dots in. A copy of the header still points into
  // this block.
  auto* head = static_cast<DLBRUSH*>(alloc(ctx, static_cast<ULONG>(sizeof(DLBRUSH)) + pattern_bytes));
  if (head == nullptr) return nullptr;
  std::memset(head, 0, sizeof(DLBRUSH) + pattern_bytes);
  head->wKind = kind;
  head->wBitsPerDot = bits_per_dot;
  head->wPatternSize = 32;
  head->pBits = reinterpret_cast<const BYTE*>(head + 1);
  return head;
}

BYTE* Bits(DLBRUSH* b) { return reinterpret_cast<BYTE*>(b + 1); }

// The bits per dot of a pattern format; 0 for formats a brush cannot take.
ULONG FormatBits(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// Reads a surface's dots in memory row order, refusing any read outside its bits.
struct PatternReader {
  const BYTE* base;
  LONG width, height;
  ULONG stride, bpp;

  // Rejects formats with no bit count, missing bits and sizes outside 1..65,536. It then requires
  // every row, the absolute lDelta apart, to end within cjBits: a 32 x 32 8-bit pattern with
  // stride 32 needs 32 x 31 + 32 = 1,024 bytes.
  bool Init(const SURFOBJ& so) {
    bpp = FormatBits(so.iBitmapFormat);
    width = so.sizlBitmap.cx;
    height = so.sizlBitmap.cy;
    base = static_cast<const BYTE*>(so.pvBits);
    if (bpp == 0 || base == nullptr || width < 1 || height < 1 || width > 0x10000 || height > 0x10000) return false;
    const unsigned long long row_bytes = (static_cast<unsigned long long>(width) * bpp + 7) / 8;
    const long long delta = so.lDelta;
    stride = static_cast<ULONG>(delta < 0 ? -delta : delta);
    if (stride < row_bytes) return false;
    return static_cast<unsigned long long>(stride) * static_cast<ULONG>(height - 1) + row_bytes <= so.cjBits;
  }
  // Rows and columns wrap at the pattern size, so a smaller pattern is tiled: row 10 of an 8 x 8
  // pattern is row 2.
  const BYTE* Row(LONG r) const { return base + static_cast<size_t>(r % height) * stride; }
  // Pattern dot (r, c) as a colour index (1, 4, 8 bits) or raw value.
  ULONG Raw(LONG r, LONG c) const {
    const BYTE* row = Row(r);
    const LONG x = c % width;
    switch (bpp) {
      case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
      // In 4-bit rows the even dot is the high nibble.
      case 4: return (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0F;
      case 8: return row[x];
      case 16: return static_cast<ULONG>(row[2 * x] | (row[2 * x + 1] << 8));
      // 24- and 32-bit dots pack their first three bytes high to low; a 32-bit dot's fourth byte
      // is ignored.
      case 24: return (ULONG{row[3 * x]} << 16) | (ULONG{row[3 * x + 1]} << 8) | row[3 * x + 2];
      default: return (ULONG{row[4 * x]} << 16) | (ULONG{row[4 * x + 1]} << 8) | row[4 * x + 2];
    }
  }
};

// Five bits of a 16-bit dot spread over 0..255.
ULONG Spread5(ULONG v) { return (v & 0x1F) * 255 / 31; }

}  // namespace

DLBRUSH* BrushRealize(const PDEV* pdev, const SURFOBJ* pattern, const XLATEOBJ* xlo, ULONG iHatch, BRUSH_ALLOC alloc,
                      void* ctx) {
  if (iHatch < HS_DDI_MAX) {
    DLBRUSH* b = NewBrush(alloc, ctx, kHatchPatternBytes, 2, 1);
    if (b == nullptr) return nullptr;
    // Without a translation a hatch is black lines on white.
    b->dwForeColor = xlo != nullptr ? Xlate(xlo, 1) : 0;
    b->dwBackColor = xlo != nullptr ? Xlate(xlo, 0) : 0xFFFFFF;
    // Each hatch dot is repeated scale times and tiled over 32 x 32. Scale 4 fits one copy; with
    // the fine-hatch switch, below 300 dpi scale 1 gives four copies and 300..599 dpi scale 2
    // gives two.
    int scale = 4;
    if (pdev != nullptr && (pdev->devmode.dmpServiceSwitches & kServiceFineHatch) &&
        pdev->devmode.dmYResolution < 600) {
      scale = pdev->devmode.dmYResolution < 300 ? 1 : 2;
    }
    BYTE* out = Bits(b);
    for (int r = 0; r < 32; ++r) {
      const BYTE src = kHatches[iHatch][(r / scale) % 8];
      for (int c = 0; c < 32; ++c) {
        if (src & (0x80 >> ((c / scale) % 8))) out[r * 4 + c / 8] |= static_cast<BYTE>(0x80 >> (c % 8));
      }
    }
    return b;
  }
  PatternReader in{};
  if (pattern == nullptr || !in.Init(*pattern)) return nullptr;
  // Indexed dots need a translation to become colours.
  if ((in.bpp == 4 || in.bpp == 8) && (xlo == nullptr || xlo->pulXlate == nullptr)) return nullptr;

  bool mono = in.bpp == 1;
  ULONG colour0 = 0, colour1 = 0;
  // A 24-bit pattern with at most two colours over its whole surface becomes a one-bit brush.
  // colour0 is the top-left dot, colour1 the first different one, and a third colour selects the
  // colour form; a single-colour pattern leaves colour1 equal to colour0.
  if (in.bpp == 24) {
    colour0 = in.Raw(0, 0);
    colour1 = colour0;
    mono = true;
    for (LONG r = 0; r < in.height && mono; ++r) {
      for (LONG c = 0; c < in.width; ++c) {
        const ULONG v = in.Raw(r, c);
        if (v == colour0) continue;
        if (colour1 == colour0) {
          colour1 = v;
        } else if (v != colour1) {
          mono = false;
          break;
        }
      }
    }
  }

  DLBRUSH* b;
  if (mono) {
    b = NewBrush(alloc, ctx, kMonoPatternBytes, 2, 1);
    if (b == nullptr) return nullptr;
    // For one-bit patterns a set bit marks index 0 dots, drawn in Xlate(0); for 24-bit ones it
    // marks colour0 dots.
    if (in.bpp == 1) {
      b->dwForeColor = xlo != nullptr ? Xlate(xlo, 0) : 0;
      b->dwBackColor = xlo != nullptr ? Xlate(xlo, 1) : 0xFFFFFF;
    } else {
      b->dwForeColor = colour0;
      b->dwBackColor = colour1;
    }
    BYTE* out = Bits(b);
    for (LONG r = 0; r < 32; ++r) {
      for (LONG c = 0; c < 32; ++c) {
        const bool set = in.bpp == 1 ? in.Raw(r, c) == 0 : in.Raw(r, c) == colour0;
        if (set) out[r * 4 + c / 8] |= static_cast<BYTE>(0x80 >> (c % 8));
      }
    }
  } else {
    // The colour form is 32 rows of 96 bytes, each dot the value's high, middle and low bytes in
    // that order.
    b = NewBrush(alloc, ctx, kColourPatternBytes, 3, 24);
    if (b == nullptr) return nullptr;
    b->dwForeColor = 0;
    b->dwBackColor = 0xFFFFFF;
    BYTE* out = Bits(b);
    for (LONG r = 0; r < 32; ++r) {
      for (LONG c = 0; c < 32; ++c) {
        const ULONG raw = in.Raw(r, c);
        ULONG v;
        if (in.bpp == 4 || in.bpp == 8) {
          v = Xlate(xlo, raw);
        } else if (in.bpp == 16) {
          // A 16-bit dot's lowest five bits become the value's high byte, so 0x001F gives
          // 0xFF0000.
          v = (Spread5(raw) << 16) | (Spread5(raw >> 5) << 8) | Spread5(raw >> 10);
        } else {
          v = raw;
        }
        BYTE* dot = out + r * 96 + c * 3;
        dot[0] = static_cast<BYTE>(v >> 16);
        dot[1] = static_cast<BYTE>(v >> 8);
        dot[2] = static_cast<BYTE>(v);
      }
    }
  }
  // Bottom-up patterns are flipped by swapping rows r and 31 - r for the first 16 rows, using
  // 4-byte rows for one-bit brushes and 96-byte rows for colour; hatches return earlier and are
  // not flipped.
  if (!(pattern->fjBitmap & BMF_TOPDOWN)) {
    BYTE* out = Bits(b);
    const ULONG row = b->wKind == 2 ? 4 : 96;
    for (ULONG r = 0; r < 16; ++r) {
      for (ULONG i = 0; i < row; ++i) std::swap(out[r * row + i], out[(31 - r) * row + i]);
    }
  }
  return b;
}

// The result is always pdev->brush, overwritten by the next call. Solid colours give a cleared
// kind 0 brush; others copy the realised header, whose pBits still points at the realised bits.
// NULL when the engine has no realisation.
DLBRUSH* BrushToDevice(PDEV* pdev, BRUSHOBJ* pbo, const POINTL* origin) {
  if (pdev == nullptr || pbo == nullptr) return nullptr;
  DLBRUSH* b = &pdev->brush;
  if (pbo->iSolidColor != 0xFFFFFFFF) {
    *b = DLBRUSH{};
    b->wKind = 0;
    b->dwForeColor = pbo->iSolidColor;
    b->dwBackColor = 0xFFFFFF;
    return b;
  }
  const auto* realised = static_cast<const DLBRUSH*>(BRUSHOBJ_pvGetRbrush(pbo));
  if (realised == nullptr) return nullptr;
  *b = *realised;
  b->wOriginX = 0;
  b->wOriginY = 0;
  if (origin != nullptr) {
    // The origin is cut to 16 bits and, for sizes 16, 32 or 64, reduced modulo the size: (-1, 40)
    // with size 32 gives 0xFFFF % 32 = 31 and 8.
    ULONG x = static_cast<ULONG>(origin->x) & 0xFFFF;
    ULONG y = static_cast<ULONG>(origin->y) & 0xFFFF;
    const WORD size = b->wPatternSize;
    if (size == 16 || size == 32 || size == 64) {
      x %= size;
      y %= size;
    }
    b->wOriginX = static_cast<WORD>(x);
    b->wOriginY = static_cast<WORD>(y);
  }
  return b;
}

INT PathBoundsFit16(PATHOBJ* ppo) {
  RECTFX r{};
  PATHOBJ_vGetBounds(ppo, &r);
  // RECTFX edges are in sixteenths of a dot; the arithmetic shift floors them to whole dots, and 1
  // is returned only when all four fit -32,768..32,767.
  const LONG edges[4] = {r.xLeft >> 4, r.yTop >> 4, r.xRight >> 4, r.yBottom >> 4};
  for (const LONG v : edges) {
    if (v < -32768 || v > 32767) return 0;
  }
  return 1;
}

// Small means more points than both the width and the height span, with both spans below the band
// width; spans use 64 bits. Ten points over 4 x 6 dots with band width 256 is small, three over 4
// x 1 is not, and a count below 1 is small without reading points.
INT PolyIsSmall(const PDEV* pdev, INT count, const DLPOINT* points) {
  if (count < 1) return 1;
  LONG min_x = points[0].x, max_x = points[0].x, min_y = points[0].y, max_y = points[0].y;
  for (INT i = 1; i < count; ++i) {
    min_x = std::min(min_x, points[i].x);
    max_x = std::max(max_x, points[i].x);
    min_y = std::min(min_y, points[i].y);
    max_y = std::max(max_y, points[i].y);
  }
  const long long width = static_cast<long long>(max_x) - min_x;
  const long long height = static_cast<long long>(max_y) - min_y;
  return count > width && count > height && width < pdev->band_width && height < pdev->band_width ? 1 : 0;
}
