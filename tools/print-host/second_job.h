// The demo's second job: the document's pages printed as a person sets them on the printer's
// pages of settings (two pages to a sheet, a header stamp, a tiled watermark recorded through
// the driver beforehand, the last sheet first) on model B, and checked on the printed sheets:
// each cell against its page of the reference drawing scaled into it, the stamp in each
// cell's header, the watermark's tiles where the tiling puts them.
//
// The placement helpers are shared with the end-to-end tests, which check booklet halves and
// poster tiles the same way.
#pragma once

#include "qumoc/raster.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace print_host {

// A box of a printed sheet, inclusive dots.
struct SheetBox {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// The cells of two pages side by side on a sheet area of sheet_width x sheet_height dots:
// each half less a margin, the page fitted at a whole percentage and centred, the second cell
// six dots right of the middle. The pages' scale in percent goes to *percent when given.
std::vector<SheetBox> two_up_cells(int page_width, int page_height, int sheet_width, int sheet_height,
                                   int* percent = nullptr);

// How well a box of a printed sheet holds a page scaled into it: both reduced to a coarse grid
// (each grid dot the darkest under it), a grid dot with ink on one side is matched when the
// other side has ink of that colour within one grid dot. The share of unmatched ink dots
// is small for the right page in the right place, and large for another page or a blank box.
struct Placement {
  std::size_t inked = 0;      // ink dots on either side, compared
  std::size_t unmatched = 0;  // of them, without a match
  int shift_x = 0;            // the grid shift that matched best
  int shift_y = 0;
  double share() const { return inked == 0 ? 0.0 : static_cast<double>(unmatched) / static_cast<double>(inked); }
};

// Dots of the sheet drawn over the page by the driver itself (a watermark's colour): left out,
// with the grid dots they touch.
using OverlayDot = std::function<bool(qumoc::Colour)>;

struct PlacementOptions {
  int grid_dpi = 50;
  int tolerance = 64;
  int slack = 1;  // grid dots of shift tried each way
  std::vector<SheetBox> excluded;  // boxes of the sheet left out (a stamp's band)
  OverlayDot overlay;
};

// `page` scaled into `box` of `sheet` (nearest dot), against what the sheet holds there.
// Parts of the box beyond the sheet are left out.
Placement match_placed_page(const qumoc::PageRaster& sheet, const SheetBox& box, const qumoc::PageRaster& page,
                            const PlacementOptions& options);

// The grid of a box of a sheet, the one the sheet and the page are both reduced to.
struct PlacementGrid {
  SheetBox box;
  int step = 1;  // sheet dots a grid dot
  int width = 0;  // grid dots
  int height = 0;
  // The box's part on the sheet.
  int x0 = 0;
  int x1 = -1;
  int y0 = 0;
  int y1 = -1;
  bool usable = false;  // a box and a page of some dots
  std::size_t at(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
  }
};

// The two sides of match_placed_page, each gathered a row at a time (row y: red, green and
// blue bytes from the sheet's or the page's dot 0), so that neither need be held whole.
class SheetSide {
 public:
  SheetSide(const SheetBox& box, int sheet_width, int sheet_height, int sheet_dpi, int page_width, int page_height,
            const PlacementOptions& options);
  void add_row(int y, const std::uint8_t* row);
  const PlacementGrid& grid() const { return grid_; }
  const std::vector<qumoc::Colour>& printed() const { return printed_; }
  const std::vector<bool>& skip() const { return skip_; }

 private:
  PlacementGrid grid_;
  OverlayDot overlay_;
  std::vector<qumoc::Colour> printed_;
  std::vector<bool> skip_;
};

class PageSide {
 public:
  PageSide(const SheetBox& box, int sheet_width, int sheet_height, int sheet_dpi, int page_width, int page_height,
           int grid_dpi);
  void add_row(int y, const std::uint8_t* row);
  const std::vector<qumoc::Colour>& wanted() const { return wanted_; }

 private:
  PlacementGrid grid_;
  int page_height_ = 0;
  // The page's dots that land on the sheet (and a grid dot around it).
  int px0_ = 0;
  int px1_ = -1;
  int py0_ = 0;
  int py1_ = -1;
  std::vector<int> grid_column_;  // the grid column of each page column px0..px1
  std::vector<qumoc::Colour> wanted_;
};

// The best of the shifts, options.excluded left out of the sheet's side.
Placement match_sides(const SheetSide& sheet, const PageSide& page, const PlacementOptions& options);

// A sheet turned a quarter (its dot (x, y) taken from the printed raster's (y, width - 1 - x)),
// for a sheet the printer draws in its own orientation.
qumoc::PageRaster turned_sheet(const qumoc::PageRaster& printed);

// Prints the second job into out_dir (second-job.qumoc and sheet-N.png at dpi), shows its
// summary and checks; the tool's exit status (0 done, 1 a check or a job call failed, 2 an
// output that cannot be written).
int run_second_job(const std::string& out_dir, int dpi);

}  // namespace print_host
