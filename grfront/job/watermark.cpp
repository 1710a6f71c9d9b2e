// Watermark placement: the render file is played through the back end with an offset and the
// printable area as clip.
#include "grfront/job/watermark.h"

#include "grfront/job/job_control.h"

#include <winplat/kernel.h>

namespace {

constexpr BYTE kEveryPage = 1;
constexpr BYTE kPageRange = 2;
constexpr BYTE kFirstPage = 3;

bool on_page(const DRIVER_DEVMODE& dm, DWORD page) {
  switch (dm.dmpWatermarkPages) {
    case kEveryPage:
      return true;
    case kFirstPage:
      return page == 1;
    case kPageRange:
      return static_cast<LONG>(page) >= dm.dmpWatermarkFromPage && static_cast<LONG>(page) <= dm.dmpWatermarkToPage;
    default:
      return false;
  }
}

}  // namespace

INT WatermarkPlay(DRIVER_CONTEXT* context, PDEV* pdev) {
  if (pdev->watermark == 0) return 0;
  DRIVER_DEVMODE& dm = pdev->devmode;
  const PAGE_GEOMETRY_SNAPSHOT& sheet = pdev->geometry;
  const SHORT kept[5] = {dm.dmpOutputPaperHeight, dm.dmpOutputPaperWidth, dm.dmpOutputImageHeight,
                         dm.dmpOutputImageWidth, dm.dmpRotation};
  dm.dmpOutputPaperHeight = sheet.values[6];
  dm.dmpOutputPaperWidth = sheet.values[7];
  dm.dmpOutputImageHeight = sheet.values[8];
  dm.dmpOutputImageWidth = sheet.values[9];
  dm.dmpRotation = sheet.rotation;
  const INT result = WatermarkPlace(context, pdev);
  dm.dmpOutputPaperHeight = kept[0];
  dm.dmpOutputPaperWidth = kept[1];
  dm.dmpOutputImageHeight = kept[2];
  dm.dmpOutputImageWidth = kept[3];
  dm.dmpRotation = kept[4];
  return result;
}

INT WatermarkPlace(DRIVER_CONTEXT* context, PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  if (pdev->watermark == 0 || pdev->back_end == nullptr) return 0;
  // The page being sent: the page number already counts it.
  if (!on_page(dm, pdev->page_number - 1)) return 0;
  const BYTE position = dm.dmpWatermarkPosition;
  if (position > kWatermarkTiled) return 0;

  const LONG w = dm.dmpWatermarkCx;
  const LONG h = dm.dmpWatermarkCy;
  const LONG pw = dm.dmpOutputPaperWidth * dm.dmPrintQuality / 254;
  const LONG ph = dm.dmpOutputPaperHeight * dm.dmPrintQuality / 254;
  const LONG iw = dm.dmpOutputImageWidth;
  const LONG ih = dm.dmpOutputImageHeight;
  const LONG mx = dm.dmpMarginX;
  const LONG my = dm.dmpMarginY;

  // The paper's top-left corner in page coordinates.
  LONG x = -mx;
  LONG y = -my;
  switch (dm.dmpRotation) {
    case 90:
      x = iw + mx - pw;
      break;
    case 180:
      x = iw + mx - pw;
      y = ih + my - ph;
      break;
    case 270:
      y = ih + my - ph;
      break;
    default:
      break;
  }
  if (position == 0 || position == 2 || position == 5) x += (pw - w) / 2;
  if (position == 3 || position == 6) x += pw - w;
  if (position == 0) y += (ph - h) / 2;
  if (position == 4 || position == 5 || position == 6) y += ph - h;
  x += dm.dmpWatermarkOffsetX * dm.dmPrintQuality / 254 + dm.dmpWatermarkAdjustX;
  y += dm.dmpWatermarkOffsetY * dm.dmYResolution / 254 + dm.dmpWatermarkAdjustY;

  const LONG clip[4] = {0, 0, iw - 1, ih - 1};
  // A render file that is there but could not be played whole fails the sheet: a job printed
  // with a watermark lacking some or all of it is not what was asked.
  const auto place = [&](LONG at_x, LONG at_y) {
    const LONG offset[2] = {at_x, at_y};
    return JobPlayOverlayFile(context, pdev, offset, clip, 0) == ERROR_SUCCESS;
  };
  if (position != kWatermarkTiled) return place(x, y) ? 0 : 1;
  const LONG step_x = w + dm.dmpWatermarkTileGapX * dm.dmPrintQuality / 254;
  const LONG step_y = h + dm.dmpWatermarkTileGapY * dm.dmYResolution / 254;
  // A watermark with no extent cannot tile the page: it is placed once.
  if (step_x < 1 || step_y < 1) return place(x, y) ? 0 : 1;
  for (LONG ty = y; ty < ih - 1; ty += step_y) {
    for (LONG tx = x; tx < iw - 1; tx += step_x) {
      if (!place(tx, ty)) return 1;
    }
  }
  return 0;
}
