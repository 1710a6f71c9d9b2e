// Poster, booklet and reverse-order output: the geometry set up at enable and the replay of the
// page spool at the end of the job.
#include "grfront/imposition/impose.h"

#include "grfront/entry/heap.h"
#include "grfront/imposition/nup_layout.h"
#include "grfront/job/attribute_bytes.h"
#include "grfront/job/job_control.h"
#include "rules/printable_settings.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

constexpr WORD kCustomPaper = 256;
constexpr BYTE kBookletDuplexWhileBuilding = 5;

template <typename Function>
Function back_end(const DRIVER_CONTEXT* context, int entry) {
  return ModuleEntry<Function>(context, kModuleSlotBackEnd, entry);
}

LONG control(const DRIVER_CONTEXT* context, PDEV* pdev, WORD code, const void* data) {
  return back_end<PFN_DlControl>(context, DL_SLOT_CONTROL)(pdev->back_end, code, data, 0);
}

// A replay that failed part of the way stops there: the back end's inner job is aborted, so
// that what it sent is never closed as a finished job, and the failure is left as the last
// error for the job's end to report. -1.
LONG give_up(const DRIVER_CONTEXT* context, PDEV* pdev, DWORD error) {
  back_end<PFN_DlAbort>(context, DL_SLOT_ABORT)(pdev->back_end);
  SetLastError(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
  return -1;
}

// A replay control that answers with the back end's status: 0, or -1 (given up) when it
// failed.
LONG control_or_give_up(const DRIVER_CONTEXT* context, PDEV* pdev, WORD code, const void* data) {
  const LONG status = control(context, pdev, code, data);
  return status == DL_OK ? 0 : give_up(context, pdev, JobErrorOfStatus(status));
}

// Plays a spooled page into the sheet: 0, or -1 (given up) when part of it could not be played.
// The back end answers with no status then; the failing call's own error tells why.
LONG play(const DRIVER_CONTEXT* context, PDEV* pdev, const DLPAGEINFO* page, DWORD number, const LONG* offset,
          const LONG* clip) {
  SetLastError(ERROR_SUCCESS);
  if (back_end<PFN_DlPlayOverlay>(context, DL_SLOT_PLAYOVERLAY)(pdev->back_end, page, nullptr,
                                                                static_cast<WORD>(number), offset, clip, 0) == 0) {
    return 0;
  }
  return give_up(context, pdev, GetLastError());
}

bool scaled_poster(BYTE poster) {
  return poster == 2 || poster == 4 || poster == 8 || poster == 9 || poster == 16 || poster == 128;
}

bool grid_poster(BYTE poster) { return poster == 2 || poster == 4 || poster == 8 || poster == 9 || poster == 16; }
bool free_poster(BYTE poster) { return poster == 64 || poster == 128; }

// A scale the sheet layout can take: a figure at or below zero would lay the page out of
// nothing, or, read as unsigned, thousands of times its size. Anything else is stored as 0, which
// the start of the document refuses.
SHORT usable_scale(LONG percent) { return percent >= 1 && percent <= 0x7FFF ? static_cast<SHORT>(percent) : 0; }

bool side_by_side(BYTE edge) { return edge == 1 || edge == 2; }
// Edges 1 and 3 start a booklet with its last page in front; 2 and 4 with its first.
bool last_page_first(BYTE edge) { return edge == 1 || edge == 3; }

SHORT dots(LONG tenths, LONG resolution) { return static_cast<SHORT>(tenths * resolution / 254); }

// The image sizes and rotation that the page attributes of a replayed sheet describe.
struct SheetValues {
  SHORT width;
  SHORT height;
  SHORT rotation;
};
SheetValues swap_sheet_values(DRIVER_DEVMODE& dm, SheetValues values) {
  const SheetValues old{dm.dmpOutputImageWidth, dm.dmpOutputImageHeight, dm.dmpRotation};
  dm.dmpOutputImageWidth = values.width;
  dm.dmpOutputImageHeight = values.height;
  dm.dmpRotation = values.rotation;
  return old;
}

// Attribute bytes that cannot be had end the replay as any failure does.
LONG no_attributes(const DRIVER_CONTEXT* context, PDEV* pdev) {
  return give_up(context, pdev, ERROR_NOT_ENOUGH_MEMORY);
}

// Page attributes (mode 2) attached to the record for the length of one control call.
LONG start_sheet(DRIVER_CONTEXT* context, PDEV* pdev, DLPAGEINFO* page) {
  BYTE* attributes = nullptr;
  SHORT count = 0;
  if (!JobAllocAttrs(context->device_data, pdev, kAttrModePage, pdev->tracking_id, &attributes, &count)) {
    return no_attributes(context, pdev);
  }
  page->sAttrCount = count;
  page->pAttr = attributes;
  const LONG result = control_or_give_up(context, pdev, kSpoolPageStart, page);
  page->sAttrCount = 0;
  page->pAttr = nullptr;
  if (attributes != nullptr) GfMemFree(attributes);
  return result;
}

// One poster tile of recorded page n: a sheet with the page played at the offset.
LONG poster_tile(DRIVER_CONTEXT* context, PDEV* pdev, DLPAGEINFO* page, DWORD n, LONG x, LONG y, const LONG* clip) {
  if (start_sheet(context, pdev, page) != 0) return -1;
  const LONG offset[2] = {x, y};
  if (play(context, pdev, page, n, offset, clip) != 0) return -1;
  return SpoolPageEnd(context, pdev);
}

// The tiles of one page on a grid of columns x rows; the vertical step takes the horizontal
// overlap, as the poster's sheets are laid out with one overlap value.
LONG poster_grid(DRIVER_CONTEXT* context, PDEV* pdev, DWORD n, int columns, int rows, LONG step_x, LONG step_y,
                 const LONG* clip) {
  LONG y = 0;
  for (int row = 0; row < rows; ++row) {
    LONG x = 0;
    for (int column = 0; column < columns; ++column) {
      if (poster_tile(context, pdev, &pdev->page, n, x, y, clip) != 0) return -1;
      x -= step_x;
    }
    y -= step_y;
  }
  return 0;
}

// Free tiling: as many sheets as the source needs, each step the sheet less its overlap. A step
// below one dot would never cover the source: such a poster has no tiles. Each tile is cut to
// its printable area, as the grids' are: without a clip the player would cut it to the whole
// sheet, and the tile would draw past its printable area.
LONG poster_free(DRIVER_CONTEXT* context, PDEV* pdev, const SheetMaking& sheets, DWORD n, LONG width, LONG height,
                 SHORT ox, SHORT oy, const LONG* clip) {
  const SheetMaking::Poster& poster = sheets.poster;
  const LONG step_x = width - ox;
  const LONG step_y = height - oy;
  if (step_x < 1 || step_y < 1) return 0;
  DLPAGEINFO tile = pdev->page;
  tile.sPageWidth = static_cast<SHORT>(width);
  tile.sPageHeight = static_cast<SHORT>(height);
  tile.sPaperWidth = dots(poster.sheet_size[1], sheets.pages.resolution[0]);
  tile.sPaperHeight = dots(poster.sheet_size[0], sheets.pages.resolution[1]);
  tile.sRotation = poster.rotation;
  tile.wPaperId = static_cast<WORD>(poster.paper);
  tile.sFeedDirection = poster.feed;
  LONG y = 0;
  for (LONG rows_left = poster.source_size[0]; rows_left > 0; rows_left = std::max<LONG>(rows_left - step_y, 0)) {
    LONG x = 0;
    for (LONG left = poster.source_size[1]; left > 0; left = std::max<LONG>(left - step_x, 0)) {
      if (poster_tile(context, pdev, &tile, n, x, y, clip) != 0) return -1;
      x -= step_x;
    }
    y -= step_y;
  }
  return 0;
}

// The front or back side of a booklet sheet: two pages, one in each half; a page beyond the
// document leaves its half blank.
struct BookletHalves {
  LONG offset[2][2];
  LONG clip[2][4];
};

LONG booklet_side(DRIVER_CONTEXT* context, PDEV* pdev, const BookletHalves& halves, DWORD first, DWORD second,
                  DWORD pages) {
  if (BookletSheetStart(context, pdev) != 0) return -1;
  if (first <= pages && play(context, pdev, nullptr, first, halves.offset[0], halves.clip[0]) != 0) return -1;
  if (second <= pages && play(context, pdev, nullptr, second, halves.offset[1], halves.clip[1]) != 0) return -1;
  return SpoolPageEnd(context, pdev);
}

// Page numbers of a sheet: front first and second, back first and second.
struct SheetPages {
  LONG front_first;
  LONG front_second;
  LONG back_first;
  LONG back_second;

  void step(BYTE edge) {
    const LONG s = last_page_first(edge) ? 2 : -2;
    front_first -= s;
    front_second += s;
    back_first += s;
    back_second -= s;
  }
  bool beyond(LONG pages) const {
    return front_first > pages && front_second > pages && back_first > pages && back_second > pages;
  }
};

LONG booklet_sheet(DRIVER_CONTEXT* context, PDEV* pdev, const BookletHalves& halves, const SheetPages& sheet,
                   DWORD pages) {
  // A page number below 1 names no page either.
  const auto number = [](LONG n) { return n < 1 ? 0xFFFFFFFFu : static_cast<DWORD>(n); };
  if (booklet_side(context, pdev, halves, number(sheet.front_first), number(sheet.front_second), pages) != 0) {
    return -1;
  }
  return booklet_side(context, pdev, halves, number(sheet.back_first), number(sheet.back_second), pages);
}

// Reverse order: the back end replays every recorded page, the last first.
INT reverse_replay(DRIVER_CONTEXT* context, PDEV* pdev) {
  if (!ImposeSheetMaking(pdev->devmode).reverse_order) return 0;
  // The back end answers 1 with no status; the failing call's own error tells why.
  SetLastError(ERROR_SUCCESS);
  if (control(context, pdev, kSpoolReplayReverse, nullptr) == 0) {
    // The back end played every page it holds.
    pdev->sides_sent += pdev->pages_taken;
    return 0;
  }
  return give_up(context, pdev, GetLastError());
}

}  // namespace

bool BookletOn(const DRIVER_DEVMODE& dm) { return uirules::booklet_on(dm); }

SheetMaking ImposeSheetMaking(const DRIVER_DEVMODE& dm) {
  SheetMaking sheets{};
  sheets.records_form = JobRecordsForm(dm);
  if (sheets.records_form) {
    for (size_t i = 0; i < std::size(dm.dmpOverlayFile) && dm.dmpOverlayFile[i] != 0; ++i) {
      sheets.form_file[i] = dm.dmpOverlayFile[i];
    }
  }
  sheets.reverse_order = uirules::reverse_order_on(dm);
  const bool poster = dm.dmpPoster != 0;
  const bool booklet = BookletOn(dm);
  if (!poster && !booklet) return sheets;
  sheets.pages = {dm.dmpOutputImageWidth,
                  dm.dmpOutputImageHeight,
                  dm.dmOrientation,
                  {dm.dmPrintQuality, dm.dmYResolution},
                  {dm.dmpSourceImageWidth, dm.dmpSourceImageHeight},
                  dm.dmpScalePercent,
                  {dm.dmpAssembledWidth, dm.dmpAssembledHeight}};
  if (poster) {
    SheetMaking::Poster& p = sheets.poster;
    p.sheets = dm.dmpPoster;
    p.paper = dm.dmpPosterPaper;
    std::copy(std::begin(dm.dmpPosterSheetSize), std::end(dm.dmpPosterSheetSize), p.sheet_size);
    p.source_size[0] = dm.dmpPosterSourceSize[2];
    p.source_size[1] = dm.dmpPosterSourceSize[3];
    p.rotation = dm.dmpPosterRotation;
    p.feed = dm.dmpPosterFeed;
    p.orientation = dm.dmpPosterOrientation;
    p.overlap[0] = dm.dmpPosterOverlap800;
    p.overlap[1] = dm.dmpPosterOverlap;
  }
  if (booklet) {
    SheetMaking::Booklet& b = sheets.booklet;
    b.on = true;
    b.edge = dm.dmpBookletEdge;
    b.bundle = dm.dmpBookletBundle;
    b.bundle_stops = dm.dmpBooklet967;
    b.paper = dm.dmpBookletPaper;
    std::copy(std::begin(dm.dmpBookletSize), std::end(dm.dmpBookletSize), b.size);
    b.gutter_on = dm.dmpBookletGutterOn;
    b.gutter = dm.dmpBookletGutter;
    b.rotation = dm.dmpBookletRotation;
    b.orientation = dm.dmpBookletOrientation;
    b.feed = dm.dmpBookletFeed;
  }
  return sheets;
}

SHORT PosterOverlapX(const SheetMaking& sheets) {
  return static_cast<SHORT>(sheets.poster.overlap[0] * sheets.pages.resolution[0] / 254 * 10);
}
SHORT PosterOverlapY(const SheetMaking& sheets) {
  return static_cast<SHORT>(sheets.poster.overlap[1] * sheets.pages.resolution[1] / 254 * 10);
}

void ImposeGeometryInit(DRIVER_CONTEXT* context, PDEV* pdev) {
  DRIVER_DEVMODE& dm = pdev->devmode;
  const SheetMaking asked = ImposeSheetMaking(dm);
  if (scaled_poster(asked.poster.sheets)) {
    dm.dmpFitToPaper = 1;
    dm.dmpScaleMode = 2;
    // The engine's magnification reads the poster and page members the record holds.
    dm.dmpScalePercent =
        usable_scale(ModuleEntry<PFN_UI_getpostermag>(context, kModuleSlotEngine, UI_SLOT_GETPOSTERMAG)(&dm));
  }
  const SheetMaking::Booklet& booklet = asked.booklet;
  if (!booklet.on) return;
  dm.dmpFitToPaper = 1;
  dm.dmpScaleMode = 2;
  const BYTE edge = booklet.edge;
  const SHORT orientation = side_by_side(edge) ? 2 : 1;
  const SHORT rotation = side_by_side(edge) ? 0 : 270;
  SHORT size[4];
  std::copy(std::begin(booklet.size), std::end(booklet.size), size);
  if (asked.pages.orientation == orientation) {
    std::swap(size[0], size[1]);
    std::swap(size[2], size[3]);
    dm.dmpBookletOrientation = orientation;
    dm.dmpBookletRotation = rotation;
  }
  std::copy(std::begin(size), std::end(size), dm.dmpBookletSize);
  const LONG bw = size[3];
  const LONG bh = size[2];
  dm.dmpAssembledWidth = static_cast<SHORT>(side_by_side(edge) ? bw / 2 : bw);
  dm.dmpAssembledHeight = static_cast<SHORT>(side_by_side(edge) ? bh : bh / 2);
  // The recorded pages are one-sided; the booklet's sheets are printed on both sides later.
  dm.dmpDuplex = 0;
  dm.dmpEtcFlags = 1;
  dm.dmpDuplexMarginOn = 0;
  dm.dmpBinding = side_by_side(edge) ? 3 : 1;
  LONG gutter_x = 0;
  LONG gutter_y = 0;
  if (booklet.gutter_on != 0) {
    gutter_x = booklet.gutter * asked.pages.resolution[0] / 254 * 10;
    gutter_y = booklet.gutter * asked.pages.resolution[1] / 254 * 10;
  } else {
    dm.dmpBookletGutter = 0;
  }
  const LONG tx = side_by_side(edge) ? (bw / 2 - gutter_x) * 100 : bw * 100;
  const LONG ty = side_by_side(edge) ? bh * 100 : (bh / 2 - gutter_y) * 100;
  const LONG w = asked.pages.width;
  const LONG h = asked.pages.height;
  // A page without a printable area keeps its scale; there is nothing to fit.
  if (w > 0 && h > 0) dm.dmpScalePercent = usable_scale(std::min(tx / w, ty / h));
}

bool ImposeJobPossible(const PDEV* pdev) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  // Every page of a zoomed job, a poster or a booklet is scaled by the sheet layout.
  if (NupScalesByPercent(dm) && NupUsablePercent(dm) == 0) return false;
  const SheetMaking sheets = ImposeSheetMaking(dm);
  const SheetMaking::Poster& poster = sheets.poster;
  // A poster or booklet is laid out whatever the page order: reverse order alone is no layout.
  if (poster.sheets != 0) {
    const LONG width = poster.sheet_size[3];
    const LONG height = poster.sheet_size[2];
    const LONG ox = PosterOverlapX(sheets);
    const LONG oy = PosterOverlapY(sheets);
    if (scaled_poster(poster.sheets) && sheets.pages.scale <= 0) return false;
    // The grids step down by the horizontal overlap too.
    if (grid_poster(poster.sheets)) return width - ox >= 1 && height - ox >= 1;
    // Free tiling steps by the sheet less its overlap, as many sheets as the source needs: an
    // overlap past half the sheet (the pages offer at most 30 mm) would multiply the sheets
    // without bound.
    return free_poster(poster.sheets) && 2 * (width - ox) >= width && 2 * (height - oy) >= height && width >= 1 &&
           height >= 1 && poster.source_size[0] > 0 && poster.source_size[1] > 0;
  }
  if (!sheets.booklet.on) return true;
  return uirules::booklet_bundle_known(dm) && sheets.pages.scale > 0 && sheets.booklet.size[3] >= 2 &&
         sheets.booklet.size[2] >= 2;
}

INT ImposeKeepSetup(PDEV* pdev) {
  const SheetMaking sheets = ImposeSheetMaking(pdev->devmode);
  SPOOL_PAGE_STATE& kept = pdev->spool_page;
  if (sheets.booklet.on) {
    const SheetMaking::Booklet& booklet = sheets.booklet;
    kept.rotation = booklet.rotation;
    kept.orientation = booklet.orientation;
    kept.paper = booklet.paper;
    std::copy(std::begin(booklet.size), std::end(booklet.size), kept.sizes);
    kept.feed_direction = booklet.feed;
    return 1;
  }
  if (sheets.poster.sheets != 0) {
    const SheetMaking::Poster& poster = sheets.poster;
    kept.source_sizes[0] = poster.source_size[0];
    kept.source_sizes[1] = poster.source_size[1];
    kept.paper = poster.paper;
    std::copy(std::begin(poster.sheet_size), std::end(poster.sheet_size), kept.sizes);
    kept.rotation = poster.rotation;
    kept.feed_direction = poster.feed;
    kept.orientation = poster.orientation;
    return 1;
  }
  return 0;
}

INT ImposeFillPage(PDEV* pdev, DLPAGEINFO* page, SHORT* rotation) {
  const SheetMaking sheets = ImposeSheetMaking(pdev->devmode);
  if (!sheets.booklet.on && sheets.poster.sheets == 0) return 0;
  const SPOOL_PAGE_STATE& kept = pdev->spool_page;
  page->sPageWidth = kept.sizes[3];
  page->sPageHeight = kept.sizes[2];
  if (static_cast<WORD>(kept.paper) == kCustomPaper) {
    page->sPaperWidth = page->sPageWidth;
    page->sPaperHeight = page->sPageHeight;
  } else {
    page->sPaperWidth = dots(kept.sizes[1], sheets.pages.resolution[0]);
    page->sPaperHeight = dots(kept.sizes[0], sheets.pages.resolution[1]);
  }
  *rotation = kept.rotation;
  page->wLayoutFlags = static_cast<WORD>(sheets.booklet.on ? sheets.booklet.orientation : kept.orientation);
  page->wPaperId = static_cast<WORD>(kept.paper);
  page->sFeedDirection = kept.feed_direction;
  return 1;
}

void ImposeResetFreeze(PDEV* old_pdev, const PDEV* new_pdev) {
  if (!BookletOn(new_pdev->devmode) || old_pdev->spool_counter == 0) return;
  if (old_pdev->output_paper[2] != new_pdev->output_paper[2] || old_pdev->output_paper[3] != new_pdev->output_paper[3] ||
      old_pdev->devmode.dmOrientation != new_pdev->devmode.dmOrientation) {
    old_pdev->spool_counter |= kSpoolCounterFrozen;
  }
}

INT SpoolJobStart(DRIVER_CONTEXT* context, PDEV* pdev) {
  BYTE* attributes = nullptr;
  SHORT count = 0;
  // The replayed job is a job of its own for the printer, with a tracking ID of its own.
  if (!JobAllocAttrs(context->device_data, pdev, kAttrModeJob, pdev->tracking_id, &attributes, &count)) {
    return no_attributes(context, pdev);
  }
  DLJOBINFO job{};
  JobFillJobInfo(context, pdev, &job);
  job.sAttrCount = count;
  job.pAttr = attributes;
  const LONG result = control_or_give_up(context, pdev, kSpoolJobStart, &job);
  if (attributes != nullptr) GfMemFree(attributes);
  return result;
}

INT SpoolPageEnd(DRIVER_CONTEXT* context, PDEV* pdev) {
  const DLATTRBYTES none{};
  const INT result = control_or_give_up(context, pdev, kSpoolPageEnd, &none);
  if (result == 0) ++pdev->sides_sent;
  return result;
}

INT SpoolJobEnd(DRIVER_CONTEXT* context, PDEV* pdev) {
  const DLATTRBYTES none{};
  return control_or_give_up(context, pdev, kSpoolJobEnd, &none);
}

INT BookletSheetStart(DRIVER_CONTEXT* context, PDEV* pdev) {
  DRIVER_DEVMODE& dm = pdev->devmode;
  const SheetMaking sheets = ImposeSheetMaking(dm);
  const SheetMaking::Booklet& booklet = sheets.booklet;
  const SHORT bw = booklet.size[3];
  const SHORT bh = booklet.size[2];
  // The sheet's attributes describe a two-sided booklet sheet of the booklet's size.
  dm.dmpDuplex = kBookletDuplexWhileBuilding;
  const SheetValues kept = swap_sheet_values(dm, {bw, bh, booklet.rotation});
  BYTE* attributes = nullptr;
  SHORT count = 0;
  const BOOL made = JobAllocAttrs(context->device_data, pdev, kAttrModePage, pdev->tracking_id, &attributes, &count);
  swap_sheet_values(dm, kept);
  dm.dmpDuplex = 0;
  if (!made) return no_attributes(context, pdev);
  DLPAGEINFO page = pdev->page;
  page.sPageWidth = bw;
  page.sPageHeight = bh;
  page.sPaperWidth = dots(booklet.size[1], sheets.pages.resolution[0]);
  page.sPaperHeight = dots(booklet.size[0], sheets.pages.resolution[1]);
  page.sRotation = booklet.rotation;
  page.wPaperId = static_cast<WORD>(booklet.paper);
  page.sFeedDirection = booklet.feed;
  page.sAttrCount = count;
  page.pAttr = attributes;
  const LONG result = control_or_give_up(context, pdev, kSpoolPageStart, &page);
  if (attributes != nullptr) GfMemFree(attributes);
  return result;
}

INT PosterReplay(DRIVER_CONTEXT* context, PDEV* pdev) {
  DRIVER_DEVMODE& dm = pdev->devmode;
  const SheetMaking sheets = ImposeSheetMaking(dm);
  const SHORT width = sheets.poster.sheet_size[3];
  const SHORT height = sheets.poster.sheet_size[2];
  const SHORT ox = PosterOverlapX(sheets);
  const SHORT oy = PosterOverlapY(sheets);
  const LONG clip[4] = {0, 0, width - 1, height - 1};
  if (SpoolJobStart(context, pdev) != 0) return -1;
  const SheetValues kept = swap_sheet_values(dm, {width, height, sheets.poster.rotation});
  const bool portrait = (pdev->page.wLayoutFlags & 0xFF) == 1;
  const LONG step_x = width - ox;
  const LONG step_y = height - ox;
  LONG result = 0;
  for (DWORD n = 1; result == 0 && n < pdev->page_number; ++n) {
    switch (sheets.poster.sheets) {
      case 2:
        result = portrait ? poster_grid(context, pdev, n, 2, 1, step_x, 0, clip)
                          : poster_grid(context, pdev, n, 1, 2, 0, step_y, clip);
        break;
      case 4:
        result = poster_grid(context, pdev, n, 2, 2, step_x, step_y, clip);
        break;
      case 9:
        result = poster_grid(context, pdev, n, 3, 3, step_x, step_y, clip);
        break;
      case 16:
        result = poster_grid(context, pdev, n, 4, 4, step_x, step_y, clip);
        break;
      case 8:
        result = portrait ? poster_grid(context, pdev, n, 4, 2, step_x, step_y, clip)
                          : poster_grid(context, pdev, n, 2, 4, step_x, step_y, clip);
        break;
      case 64:
      case 128:
        result = poster_free(context, pdev, sheets, n, width, height, ox, oy, clip);
        break;
      default:
        // No tiles for a sheet count the poster does not know; the inner job is still closed.
        break;
    }
  }
  swap_sheet_values(dm, kept);
  // A replay given up has no job left to end.
  if (result != 0) return -1;
  return SpoolJobEnd(context, pdev);
}

INT BookletReplay(DRIVER_CONTEXT* context, PDEV* pdev) {
  const SheetMaking::Booklet booklet = ImposeSheetMaking(pdev->devmode).booklet;
  const BYTE edge = booklet.edge;
  const LONG bw = booklet.size[3];
  const LONG bh = booklet.size[2];
  BookletHalves halves{};
  if (side_by_side(edge)) {
    halves = {{{0, 0}, {bw / 2, 0}}, {{0, 0, bw / 2 - 1, bh - 1}, {bw / 2, 0, 2 * (bw / 2) - 1, bh - 1}}};
  } else {
    halves = {{{0, 0}, {0, bh / 2}}, {{0, 0, bw - 1, bh / 2 - 1}, {0, bh / 2, bw - 1, 2 * (bh / 2) - 1}}};
  }
  if (SpoolJobStart(context, pdev) != 0) return -1;
  const LONG pages = static_cast<LONG>(pdev->page_number) - 1;
  const DWORD last = pages > 0 ? static_cast<DWORD>(pages) : 0;
  LONG result = 0;
  if (booklet.bundle == 0) {
    const LONG sheets = (pages + 3) / 4;
    const LONG l = 4 * sheets;
    SheetPages sheet = last_page_first(edge) ? SheetPages{l, 1, 2, l - 1} : SheetPages{1, l, l - 1, 2};
    for (LONG i = 0; result == 0 && i < sheets; ++i) {
      result = booklet_sheet(context, pdev, halves, sheet, last);
      sheet.step(edge);
    }
  } else if (booklet.bundle == 1 || booklet.bundle == 4) {
    const LONG k = booklet.bundle;
    const LONG bundles = (pages + 4 * k - 1) / (4 * k);
    for (LONG i = 0; result == 0 && i < bundles; ++i) {
      const LONG c = 4 * k * (i + 1);
      SheetPages sheet = last_page_first(edge) ? SheetPages{c, c - 4 * k + 1, c - 4 * k + 2, c - 1}
                                               : SheetPages{c - 4 * k + 1, c, c - 1, c - 4 * k + 2};
      for (LONG j = 0; result == 0 && j < k; ++j) {
        // A sheet that would carry no page of the document ends its bundle when asked to.
        if (booklet.bundle_stops != 0 && sheet.beyond(pages)) break;
        result = booklet_sheet(context, pdev, halves, sheet, last);
        sheet.step(edge);
      }
    }
  }
  if (result != 0) return -1;
  return SpoolJobEnd(context, pdev);
}

INT PageSpoolReplay(DRIVER_CONTEXT* context, PDEV* pdev) {
  DRIVER_DEVMODE& dm = pdev->devmode;
  const SPOOL_PAGE_STATE& kept = pdev->spool_page;
  const SheetMaking sheets = ImposeSheetMaking(dm);
  // The spooled pages were recorded at a poster's or booklet's scale whatever the page order; played
  // back one to a sheet they would print a tile's worth of each page.
  if (sheets.poster.sheets != 0) {
    // The poster is cut as its first page was set up.
    dm.dmpPosterSourceSize[2] = kept.source_sizes[0];
    dm.dmpPosterSourceSize[3] = kept.source_sizes[1];
    dm.dmpPosterPaper = kept.paper;
    std::copy(std::begin(kept.sizes), std::end(kept.sizes), dm.dmpPosterSheetSize);
    dm.dmpPosterRotation = kept.rotation;
    dm.dmpPosterFeed = static_cast<BYTE>(kept.feed_direction);
    dm.dmpPosterOrientation = kept.orientation;
    return PosterReplay(context, pdev);
  }
  if (!sheets.booklet.on) return reverse_replay(context, pdev);
  const DWORD page_number = pdev->page_number;
  pdev->page_number = pdev->spool_counter & ~kSpoolCounterFrozen;
  dm.dmpBookletRotation = kept.rotation;
  std::copy(std::begin(kept.sizes), std::end(kept.sizes), dm.dmpBookletSize);
  dm.dmpBookletOrientation = kept.orientation;
  dm.dmpBookletPaper = kept.paper;
  dm.dmpBookletFeed = static_cast<BYTE>(kept.feed_direction);
  const INT result = BookletReplay(context, pdev);
  pdev->page_number = page_number;
  return result;
}
