// The engine's questions about the resident printer fonts: DrvQueryFont, DrvQueryFontTree and
// DrvQueryFontData. The printer draws these fonts itself, so the answers are metrics only: no
// glyph bits and no outlines.
#include <winplat/kernel.h>

#include <cstring>

#include "grfront/entry/hooks.h"
#include "grfront/entry/pdev.h"
#include "grfront/text/device_fonts.h"

namespace {

constexpr LONG kFontDataError = -1;
constexpr LONG kDeviceMetricsSize = sizeof(FD_DEVICEMETRICS);

// The fonts have no kerning: an empty list ends with a zero pair.
const FD_KERNINGPAIR kNoKerningPairs[1] = {{0, 0, 0}};

FIX snap_to_pixel(LONGLONG fx) { return static_cast<FIX>((fx + 8) & ~LONGLONG{15}); }

// A notional point through the font's transform, in 28.4 (XF_LTOFX) or whole dots (XF_LTOL).
bool transform(XFORMOBJ* xo, ULONG mode, LONG x, LONG y, POINTL* out) {
  POINTL in{x, y};
  return XFORMOBJ_bApplyXform(xo, mode, 1, &in, out) != FALSE;
}

// The length of a notional vector after the transform.
bool transformed_length(XFORMOBJ* xo, ULONG mode, LONG x, LONG y, LONGLONG* length) {
  POINTL p{};
  if (!transform(xo, mode, x, y, &p)) return false;
  *length = VectorLength(p.x, p.y);
  return true;
}

// The unit vector along a transformed notional vector; a transform that flattens it gives the
// fallback, so that no length of 0 is divided by.
bool unit_vector(XFORMOBJ* xo, LONG x, LONG y, POINTE fallback, POINTE* out) {
  POINTL p{};
  if (!transform(xo, XF_LTOFX, x, y, &p)) return false;
  const LONGLONG length = VectorLength(p.x, p.y);
  if (length == 0) {
    *out = fallback;
  } else {
    *out = POINTE{static_cast<FLOATL>(static_cast<double>(p.x) / static_cast<double>(length)),
                  static_cast<FLOATL>(static_cast<double>(p.y) / static_cast<double>(length))};
  }
  return true;
}

LONG glyph_and_bitmap(const IFIMETRICS& ifi, XFORMOBJ* xo, HGLYPH hg, GLYPHDATA* pgd) {
  LONGLONG bottom = 0;
  LONGLONG top = 0;
  POINTL side{};
  if (!transformed_length(xo, XF_LTOFX, 0, ifi.rclFontBox.bottom, &bottom) ||
      !transformed_length(xo, XF_LTOFX, 0, ifi.rclFontBox.top, &top) || !transform(xo, XF_LTOFX, 4096, 0, &side)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kFontDataError;
  }
  pgd->fxInkBottom = snap_to_pixel(ifi.rclFontBox.bottom < 0 ? -bottom : bottom);
  pgd->fxInkTop = snap_to_pixel(ifi.rclFontBox.top < 0 ? -top : top);

  const LONGLONG advance = DeviceGlyphAdvance(ifi, hg);
  pgd->fxD = snap_to_pixel((VectorLength(side.x, side.y) * advance) >> 12);
  pgd->fxA = 0;
  pgd->fxAB = pgd->fxD;
  pgd->ptqD.x.u.LowPart = 0;
  pgd->ptqD.x.u.HighPart = snap_to_pixel((LONGLONG{side.x} * advance) >> 12);
  pgd->ptqD.y.u.LowPart = 0;
  pgd->ptqD.y.u.HighPart = snap_to_pixel((LONGLONG{side.y} * advance) >> 12);
  pgd->hg = hg;
  return 0;  // no glyph bits: the printer draws the glyph
}

LONG max_extents(const IFIMETRICS& ifi, XFORMOBJ* xo, FD_DEVICEMETRICS* dm) {
  std::memset(static_cast<void*>(dm), 0, sizeof *dm);
  LONGLONG cx_max = 0;
  LONGLONG ascender = 0;
  LONGLONG descender = 0;
  LONG bottom = ifi.rclFontBox.bottom < 0 ? -ifi.rclFontBox.bottom : ifi.rclFontBox.bottom;
  // A fixed-pitch font that is not DBCS fixed pitch reports a box taller than its em; the
  // excess comes off the descender.
  if ((ifi.jWinPitchAndFamily & 1) != 0 && (ifi.flInfo & FM_INFO_DBCS_FIXED_PITCH) == 0) {
    const LONGLONG excess = LONGLONG{ifi.rclFontBox.top} - ifi.rclFontBox.bottom - 1000;
    bottom = static_cast<LONG>(bottom - excess < 0 ? 0 : bottom - excess);
  }
  const bool ok = unit_vector(xo, 1000, 0, POINTE{1.0F, 0.0F}, &dm->pteBase) &&
                  unit_vector(xo, 0, -1000, POINTE{0.0F, -1.0F}, &dm->pteSide) &&
                  transformed_length(xo, XF_LTOL, ifi.fwdMaxCharInc, 0, &cx_max) &&
                  transformed_length(xo, XF_LTOFX, 0, ifi.rclFontBox.top, &ascender) &&
                  transformed_length(xo, XF_LTOFX, 0, bottom, &descender) &&
                  transform(xo, XF_LTOL, 0, -ifi.fwdUnderscorePosition, &dm->ptlUnderline1) &&
                  transform(xo, XF_LTOL, 0, -ifi.fwdStrikeoutPosition, &dm->ptlStrikeOut) &&
                  transform(xo, XF_LTOL, 0, ifi.fwdUnderscoreSize, &dm->ptlULThickness);
  if (!ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kFontDataError;
  }
  dm->flRealizedType = 0;
  dm->cxMax = static_cast<ULONG>(cx_max);
  dm->lD = (ifi.flInfo & FM_INFO_CONSTANT_WIDTH) != 0 ? static_cast<LONG>(cx_max) : 0;
  dm->fxMaxAscender = snap_to_pixel(ascender);
  dm->fxMaxDescender = snap_to_pixel(descender);
  dm->ptlSOThickness = dm->ptlULThickness;
  return kDeviceMetricsSize;
}

}  // namespace

PIFIMETRICS DrvQueryFont(DRIVER_CONTEXT* /*context*/, DHPDEV dhpdev, ULONG_PTR /*iFile*/, ULONG iFace,
                         ULONG_PTR* pid) {
  if (pid != nullptr) *pid = 0;
  const auto* pdev = reinterpret_cast<const PDEV*>(dhpdev);
  IFIMETRICS* ifi = pdev != nullptr ? FontSetMetrics(pdev->device_fonts, iFace) : nullptr;
  if (ifi == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The printer turns these fonts in quarter turns only.
  ifi->flInfo = (ifi->flInfo & ~FM_INFO_ARB_XFORMS) | FM_INFO_90DEGREE_ROTATIONS;
  return ifi;
}

PVOID DrvQueryFontTree(DRIVER_CONTEXT* /*context*/, DHPDEV dhpdev, ULONG_PTR /*iFile*/, ULONG iFace, ULONG iMode,
                       ULONG_PTR* pid) {
  if (pid != nullptr) *pid = 0;
  auto* pdev = reinterpret_cast<PDEV*>(dhpdev);
  if (pdev == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (iMode) {
    case QFT_KERNPAIRS:
      return const_cast<FD_KERNINGPAIR*>(kNoKerningPairs);
    case QFT_GLYPHSET:
      return GlyphSetGet(pdev->device_fonts, iFace);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

LONG DrvQueryFontData(DRIVER_CONTEXT* /*context*/, DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg,
                      GLYPHDATA* pgd, PVOID pv, ULONG cjSize) {
  const auto* pdev = reinterpret_cast<const PDEV*>(dhpdev);
  const IFIMETRICS* ifi =
      pdev != nullptr && pfo != nullptr ? FontSetMetrics(pdev->device_fonts, pfo->iFace) : nullptr;
  if (ifi == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return kFontDataError;
  }
  switch (iMode) {
    case QFD_GLYPHANDBITMAP: {
      if (pgd == nullptr) return 0;
      return glyph_and_bitmap(*ifi, FONTOBJ_pxoGetXform(pfo), hg, pgd);
    }
    case QFD_MAXEXTENTS: {
      if (pv == nullptr) return kDeviceMetricsSize;
      // The whole record is written: a shorter buffer is refused rather than overrun.
      if (cjSize < static_cast<ULONG>(kDeviceMetricsSize)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return kFontDataError;
      }
      return max_extents(*ifi, FONTOBJ_pxoGetXform(pfo), static_cast<FD_DEVICEMETRICS*>(pv));
    }
    default:
      return kFontDataError;
  }
}
