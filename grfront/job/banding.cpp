// The band loop of a banding surface: the page is drawn band by band into one band bitmap,
// each band that holds anything goes to the back end as an image at its place on the page,
// and the page is sent after the last band.
#include "grfront/bitmaps/image_emit.h"
#include "grfront/bitmaps/image_prepare.h"
#include "grfront/entry/hooks.h"
#include "grfront/job/job_control.h"

#include <winplat/kernel.h>

#include <algorithm>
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

// True when the first `width` columns of the band hold white pixels only. Otherwise the row
// of the first pixel that is not white.
bool BandIsBlank(SURFOBJ* pso, LONG width, LONG& first_row) {
  const size_t bytes = static_cast<size_t>(width) * kBytesPerPixel;
  for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
    const BYTE* row = row_of(pso, y);
    for (size_t i = 0; i < bytes; ++i) {
      if (row[i] != kWhite) {
        first_row = y;
        return false;
      }
    }
  }
  return true;
}

// The engine draws the band with red first in each pixel; images go to the back end blue
// first. Rows above the first drawn one are white, which reads the same either way.
void swap_red_blue(SURFOBJ* pso, LONG width, LONG first_row) {
  for (LONG y = first_row; y < pso->sizlBitmap.cy; ++y) {
    BYTE* row = row_of(pso, y);
    for (LONG x = 0; x < width; ++x) {
      BYTE* pixel = row + static_cast<size_t>(x) * kBytesPerPixel;
      const BYTE red = pixel[0];
      pixel[0] = pixel[2];
      pixel[2] = red;
    }
  }
}

// Sends the band's drawn columns as an image at the band's place on the page, prepared as any
// bitmap of the page is (a band of two colours goes out as a 1-bit image, a monochrome job's band
// as grey levels): source and destination of the band's own width (the last band is narrower:
// stretching the full band bitmap into it would squash the page's right edge). False when memory
// ran short or the back end refused the image.
bool SendBandImage(DRIVER_CONTEXT* context, PDEV* pdev, SURFOBJ* pso, const RECTL& band) {
  const LONG width = band.right - band.left;
  // Rows beyond the bitmap were never drawn.
  const LONG height = std::min<LONG>(band.bottom - band.top, pso->sizlBitmap.cy);
  if (width <= 0 || height <= 0) return true;
  RECTL source{0, 0, width, height};
  RECTL destination{band.left, band.top, band.left + width, band.top + height};
  // The attributes of a plain copy: raster operation 13, opaque, white on white, no coding.
  DLATTRIB attributes{};
  attributes.sRop2 = 13;
  attributes.bDrawMode = 2;
  attributes.dwColor1 = 0xFFFFFF;
  attributes.dwColor2 = 0xFFFFFF;
  attributes.wImageMode = 0;
  return ImagePrepareNoReduce(context, pdev, pso, pso, nullptr, &destination, &source, nullptr, nullptr, &attributes,
                              0xCC0020) != 0;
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
  // A page the job drops sends no band: one pass ends it.
  if (pdev->page_skip != 0) pdev->band_count = 1;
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
  const LONG width = std::min<LONG>(rect.right - rect.left, pso->sizlBitmap.cx);
  LONG first_row = 0;
  if (pdev->page_skip == 0 && width > 0 && !BandIsBlank(pso, width, first_row)) {
    swap_red_blue(pso, width, first_row);
    if (!SendBandImage(context, pdev, pso, RECTL{rect.left, rect.top, rect.left + width, rect.bottom})) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }
  pdev->band_current = drawn + 1;
  if (drawn >= pdev->band_count) {
    *pptl = POINTL{-1, -1};
    // A band short enough to be held back for batching belongs on this page.
    ImageFlushPending(context, pdev);
    return DrvSendPage(context, pso);
  }
  *pptl = POINTL{static_cast<LONG>(drawn) * pdev->band_width, 0};
  erase_band(pso);
  return TRUE;
}
