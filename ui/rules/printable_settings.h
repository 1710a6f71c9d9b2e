// The settings the graphics driver cannot print, one routine for each question. The driver asks
// them before it starts a job, and the rules that hold a DEVMODE from outside to the pages ask the
// same ones, so that whatever the hold keeps the driver prints, and whatever the driver refuses the
// hold never keeps. The answers read the DEVMODE alone: both sides include this header, as the
// libraries share no code at run time.
#pragma once

#include "rules/driver_devmode.h"
#include "rules/settings_on.h"

#include <winplat/types.h>

#include <algorithm>

namespace uirules {

// ---- Copies -------------------------------------------------------------------------------------

// Collated copies are sent one after another: their number bounds the job's output as the
// copy-count escape bounds it. The descriptor's copy limits are these.
inline constexpr SHORT kFewestCopies = 1;
inline constexpr SHORT kMostCopies = 999;

inline bool copies_printable(const DRIVER_DEVMODE& d) {
  return d.dmCopies >= kFewestCopies && d.dmCopies <= kMostCopies;
}

// ---- Pages ----------------------------------------------------------------------------------------

// Leaving out the even pages and the odd ones together selects no page at all.
inline bool no_page_selected(const DRIVER_DEVMODE& d) {
  return (d.dmpDuplex & kDropEvenPages) != 0 && (d.dmpDuplex & kDropOddPages) != 0;
}

// ---- A booklet -------------------------------------------------------------------------------------

// How the booklet's pages are bundled: all in one booklet (0), and the Booklet page's two other
// choices (1, 4); the factory's where a record holds another.
inline constexpr BYTE kDefaultBookletBundle = 4;

inline bool booklet_bundle_known(const DRIVER_DEVMODE& d) {
  return d.dmpBookletBundle == 0 || d.dmpBookletBundle == 1 || d.dmpBookletBundle == 4;
}

// ---- A tiled watermark ------------------------------------------------------------------------------

// The step from one tile to the next, across and down, in dots: the watermark's extent and its
// gap (0.1 mm) at the DEVMODE's resolution.
struct WatermarkSteps {
  long long x;
  long long y;
};

inline WatermarkSteps watermark_tile_steps(const DRIVER_DEVMODE& d) {
  return {d.dmpWatermarkCx + static_cast<long long>(d.dmpWatermarkTileGapX) * d.dmPrintQuality / 254,
          d.dmpWatermarkCy + static_cast<long long>(d.dmpWatermarkTileGapY) * d.dmYResolution / 254};
}

// Whether the watermark steps a dot or more each way; one that does not is placed once.
inline bool watermark_steps_tile(const DRIVER_DEVMODE& d) {
  const WatermarkSteps steps = watermark_tile_steps(d);
  return steps.x >= 1 && steps.y >= 1;
}

// Whether a sheet takes the watermark's tiles: at most a hundred to the square inch, each step's
// box at least a hundredth of a square inch at the DEVMODE's resolution. A sheet then takes no
// more tiles than a hundred to the square inch of its printable area and a row and a column more
// along each edge; a smaller step would stretch the page's work past any bound (a watermark a dot
// wide is millions of placements). A watermark that does not tile is placed once, and taken.
inline bool watermark_tiles_bounded(const DRIVER_DEVMODE& d) {
  if (!watermark_steps_tile(d)) return true;
  const WatermarkSteps steps = watermark_tile_steps(d);
  const long long square_inch = std::max<long long>(1, d.dmPrintQuality) * std::max<long long>(1, d.dmYResolution);
  return steps.x * steps.y * 100 >= square_inch;
}

}  // namespace uirules
