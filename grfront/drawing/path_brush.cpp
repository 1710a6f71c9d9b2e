#include "grfront/drawing/path_brush.h"

#include "grfront/entry/pdev.h"

#include <cmath>
#include <cstdlib>

namespace {

// A float truncated toward zero, kept inside LONG.
LONG TruncateFloat(FLOAT f) {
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
    const LONG v = (la.fl & LA_GEOMETRIC) ? TruncateFloat(la.pstyle[i].e) : la.pstyle[i].l;
    entry[i] = static_cast<BYTE>(v & 0xFF);
    sum += entry[i];
  }
  if (sum == 0 || sum > 32) return false;
  bool has_zero = false;
  for (ULONG i = 0; i < la.cstyle; ++i) has_zero = has_zero || entry[i] == 0;
  if (has_zero) {
    if (service & kServiceStrictDashes) return false;
    for (ULONG i = 0; i + 1 < la.cstyle; ++i) {
      if (entry[i] == 0) entry[i] = entry[i + 1];
    }
    sum = 0;
    for (ULONG i = 0; i < la.cstyle; ++i) sum += entry[i];
    if (sum == 0 || sum > 32) return false;
  }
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

LONG PenWidthXform(const FLOATOBJ_XFORM* xform, LONG width) {
  if (xform == nullptr) return -1;
  const LONG a = TruncateFloat(static_cast<FLOAT>(width) * xform->eM11 * 16.0f);
  const LONG b = TruncateFloat(static_cast<FLOAT>(width) * xform->eM22 * 16.0f);
  return static_cast<LONG>((static_cast<long long>(std::llabs(a)) + std::llabs(b)) / 2);
}

INT PenFromLineAttrs(const PDEV* pdev, const LINEATTRS* la, DWORD colour, const FLOATOBJ_XFORM* xform, DLPEN* pen,
                     BOOL* wide) {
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
      LONG width = scaled == -1 ? (w & 0xFFFF) : scaled >> 4;
      if (width < 1) width = 1;
      pen->wWidth = static_cast<WORD>(width > 0xFFFF ? 0xFFFF : width);
      is_wide = TRUE;
    } else if (la->fl & LA_STYLED) {
      pen->wWidth = static_cast<WORD>(la->elWidth.l & 0xFFFF);
      if (pen->wWidth < 1) pen->wWidth = 1;
      is_wide = pen->wWidth > 1;
    }
  }
  if (wide != nullptr) *wide = is_wide;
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
  if (fore < 1 || fore > 16) fore = R2_COPYPEN;
  if (back < 1 || back > 16) back = R2_COPYPEN;
  if (back != R2_NOP) {
    attrib->sRop2 = static_cast<SHORT>(back);
    attrib->bDrawMode = fore == R2_COPYPEN ? 2 : 1;
  } else if (fore == R2_NOP) {
    attrib->sRop2 = R2_NOP;
    attrib->bDrawMode = 2;
  } else {
    attrib->sRop2 = R2_COPYPEN;
    attrib->bDrawMode = 1;
  }
  attrib->dwColor2 = 0xFFFFFF;
}
