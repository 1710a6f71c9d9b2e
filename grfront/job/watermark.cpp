// Watermark placement: the render file is played through the back end with an offset and the
// printable area as clip.
#include "grfront/job/watermark.h"

#include "grfront/job/job_control.h"

#include "rules/printable_settings.h"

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

// Where the watermark goes on a page of the DEVMODE's geometry: the first placement and, tiled,
// the steps to the next column and row.
struct Placement {
  LONG x;
  LONG y;
  LONG w;
  LONG h;
  LONG step_x;
  LONG step_y;
  LONG image_width;
  LONG image_height;
};

Placement placement_of(const DRIVER_DEVMODE& dm) {
  const BYTE position = dm.dmpWatermarkPosition;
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
  const uirules::WatermarkSteps steps = uirules::watermark_tile_steps(dm);
  return {x, y, w, h, static_cast<LONG>(steps.x), static_cast<LONG>(steps.y), iw, ih};
}

// A tiled watermark with a step each way: tiles from `first` on, at most up to `end`, that
// reach past `start` (tiles wholly before the printable area draw nothing there and are not
// placed). The first tile placed and how many follow along the line.
struct TileLine {
  LONG first;
  long long count;
};
TileLine tile_line(LONG first, LONG extent, LONG step, LONG end) {
  long long at = first;
  if (static_cast<long long>(first) + extent <= 0) at += ((-static_cast<long long>(first) - extent) / step + 1) * step;
  if (at >= end) return {0, 0};
  return {static_cast<LONG>(at), (end - at + step - 1) / step};
}

// A tiled watermark with a step each way; the rules that hold the DEVMODE ask the same.
bool tiled_with_steps(const DRIVER_DEVMODE& dm) {
  return dm.dmpWatermarkPosition == kWatermarkTiled && uirules::watermark_steps_tile(dm);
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

bool WatermarkTilingPossible(const PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  return pdev->watermark == 0 || !tiled_with_steps(dm) || uirules::watermark_tiles_bounded(dm);
}

INT WatermarkPlace(DRIVER_CONTEXT* context, PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  if (pdev->watermark == 0 || pdev->back_end == nullptr) return 0;
  // The page being sent: the page number already counts it.
  if (!on_page(dm, pdev->page_number - 1)) return 0;
  if (dm.dmpWatermarkPosition > kWatermarkTiled) return 0;
  const Placement p = placement_of(dm);

  const LONG clip[4] = {0, 0, p.image_width - 1, p.image_height - 1};
  // A render file that is there but could not be played whole fails the sheet: a job printed
  // with a watermark lacking some or all of it is not what was asked.
  const auto place = [&](LONG at_x, LONG at_y) {
    const LONG offset[2] = {at_x, at_y};
    return JobPlayOverlayFile(context, pdev, offset, clip, 0) == ERROR_SUCCESS;
  };
  // A watermark with no extent cannot tile the page: it is placed once.
  if (!tiled_with_steps(dm)) return place(p.x, p.y) ? 0 : 1;
  // A sheet reached through a reset may carry tiles its document's start never saw.
  if (!uirules::watermark_tiles_bounded(dm)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 1;
  }
  const TileLine columns = tile_line(p.x, p.w, p.step_x, p.image_width - 1);
  const TileLine rows = tile_line(p.y, p.h, p.step_y, p.image_height - 1);
  for (long long row = 0; row < rows.count; ++row) {
    const LONG ty = static_cast<LONG>(rows.first + row * p.step_y);
    for (long long column = 0; column < columns.count; ++column) {
      if (!place(static_cast<LONG>(columns.first + column * p.step_x), ty)) return 1;
    }
  }
  return 0;
}
