// The band loop of a banding surface: the page is drawn band by band into one band bitmap,
// each band that holds anything goes to the back end as an image at its place on the page,
// and the page is sent after the last band.
#include "grfront/entry/hooks.h"
#include "grfront/job/job_control.h"

#include <winplat/kernel.h>

#include <cstddef>
#include <cstring>

namespace {

constexpr BYTE kWhite = 0xFF;
constexpr LONG kBytesPerPixel = 3;  // the band bitmap is 24-bit BGR

// The PDEV of a band-bitmap surface, or null with the error set. The bitmap must be the 24-bit
// band the PDEV made, so that every row touched lies inside it.
PDEV* banding_pdev_of(SURFOBJ* pso) {
  if (!IsValidPdev(pso->dhpdev)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* pdev = reinterpret_cast<PDEV*>(pso->dhpdev);
  if (pdev->band_width <= 0 || pso->pvScan0 == nullptr || pso->iBitmapFormat != BMF_24BPP ||
      pso->sizlBitmap.cx < pdev->band_width || pso->sizlBitmap.cy < 0 ||
      (pso->lDelta >= 0 ? pso->lDelta : -pso->lDelta) < pso->sizlBitmap.cx * kBytesPerPixel) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return pdev;
}

BYTE* row_of(SURFOBJ* pso, LONG y) {
  return static_cast<BYTE*>(pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * pso->lDelta;
}

void erase_band(SURFOBJ* pso) {
  for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
    std::memset(row_of(pso, y), kWhite, static_cast<size_t>(pso->sizlBitmap.cx) * kBytesPerPixel);
  }
}

// True when the first `width` columns of the band hold white pixels only.
bool BandIsBlank(SURFOBJ* pso, LONG width) {
  const size_t bytes = static_cast<size_t>(width) * kBytesPerPixel;
  for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
    const BYTE* row = row_of(pso, y);
    for (size_t i = 0; i < bytes; ++i) {
      if (row[i] != kWhite) return false;
    }
  }
  return true;
}

}  // namespace

RECTL BandRectangle(const PDEV* pdev, DWORD band) {
  if (pdev == nullptr || band == 0 || band > pdev->band_count) return RECTL{};
  const LONG left = static_cast<LONG>(band - 1) * pdev->band_width;
  // The last band keeps its own width: stretching it to the band width would squash the
  // page's right edge.
  const LONG width = band == pdev->band_count ? pdev->last_band_width : pdev->band_width;
  return RECTL{left, 0, left + width, pdev->printable_size[1]};
}

BOOL DrvStartBanding(DRIVER_CONTEXT* /*context*/, SURFOBJ* pso, POINTL* pptl) {
  if (pso == nullptr || pptl == nullptr) return FALSE;
  PDEV* pdev = banding_pdev_of(pso);
  if (pdev == nullptr) return FALSE;
  const LONG printable = pdev->printable_size[0] > 0 ? pdev->printable_size[0] : 0;
  const LONG band = pdev->band_width;
  pdev->band_count = static_cast<DWORD>((printable + band - 1) / band);
  pdev->last_band_width = printable % band != 0 ? printable % band : band;
  pdev->band_current = 1;
  *pptl = POINTL{0, 0};
  erase_band(pso);
  return TRUE;
}

BOOL DrvNextBand(DRIVER_CONTEXT* context, SURFOBJ* pso, POINTL* pptl) {
  if (pso == nullptr || pptl == nullptr) return FALSE;
  PDEV* pdev = banding_pdev_of(pso);
  if (pdev == nullptr) return FALSE;
  const DWORD drawn = pdev->band_current;
  const RECTL rect = BandRectangle(pdev, drawn);
  if (rect.right > rect.left && !BandIsBlank(pso, rect.right - rect.left)) {
    // A band with content goes out as an image; the raster image path it needs is not part of
    // this driver yet, so the band fails rather than being dropped without a word.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  pdev->band_current = drawn + 1;
  if (drawn >= pdev->band_count) {
    *pptl = POINTL{-1, -1};
    return DrvSendPage(context, pso);
  }
  *pptl = POINTL{static_cast<LONG>(drawn) * pdev->band_width, 0};
  erase_band(pso);
  return TRUE;
}
