// Printed pages against their reference: the printer draws a page in its own orientation
// (the driver turns the application's page by the page rotation), the reference is the
// application's drawing on a memory DC of the printable page's size. These helpers read the
// printed raster in the application's frame, turn it into that frame whole, and count the
// dots that differ at a reduced resolution.
#pragma once

#include "qumoc/raster.h"

#include <winplat/gdi.h>

#include <cstddef>
#include <vector>

namespace print_host {

// The application's page as the driver hands it on: its size in dots (HORZRES x VERTRES) and
// the rotation that turns it into the printer's orientation (0, 90, 180 or 270 degrees).
struct PageFrame {
  int width = 0;
  int height = 0;
  int rotation = 0;
};

// The printed dot that the application's dot (x, y) became: the printer's frame holds the page
// turned as the back end turns every coordinate (index 1: (y, W - 1 - x); 2: (W - 1 - x,
// H - 1 - y); 3: (H - 1 - y, x)), with the page's dot (0, 0) at the raster's dot (0, 0).
qumoc::Colour printed_dot(const qumoc::PageRaster& printed, const PageFrame& frame, int x, int y);

// The printed page in the application's frame: width x height dots.
qumoc::PageRaster application_page(const qumoc::PageRaster& printed, const PageFrame& frame);

// A memory DC drawing surface of width x height dots (32-bit, top-down) whose pixels can be
// read back fast; white when made.
class ReferenceSurface {
 public:
  ReferenceSurface(int width, int height);
  ~ReferenceSurface();
  ReferenceSurface(const ReferenceSurface&) = delete;
  ReferenceSurface& operator=(const ReferenceSurface&) = delete;

  bool ok() const { return dc_ != nullptr && bits_ != nullptr; }
  HDC dc() const { return dc_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The surface as a raster (red, green, blue) at dpi.
  qumoc::PageRaster raster(int dpi) const;
  // The surface's first band.height() rows (at most its own) into band, red, green, blue.
  void copy_rows(qumoc::PageRaster& band) const;
  // Paints the whole surface white.
  void clear();

 private:
  int width_ = 0;
  int height_ = 0;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  const std::uint8_t* bits_ = nullptr;
};

// A box of dots left out of a comparison, in the application's frame (inclusive).
struct Excluded {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct Difference {
  std::size_t compared = 0;
  std::size_t differing = 0;
  double share() const { return compared == 0 ? 0.0 : static_cast<double>(differing) / static_cast<double>(compared); }
};

// Both pages reduced to dpi (each reduced dot the darkest of the dots under it, so thin lines
// survive) and compared dot by dot: a dot differs when a colour is more than `tolerance`
// apart. Reduced dots that touch an excluded box are not compared. The pages must be of one
// size.
Difference compare_pages(const qumoc::PageRaster& printed, const qumoc::PageRaster& reference, int dpi,
                         int tolerance, const std::vector<Excluded>& excluded = {});

// compare_pages on pages already reduced alike (`a` the printed page's reduction, `b` the
// reference's), of pages of page_width x page_height dots at page_dpi.
Difference compare_reduced(const qumoc::PageRaster& a, const qumoc::PageRaster& b, int page_width, int page_height,
                           int page_dpi, int tolerance, const std::vector<Excluded>& excluded);

// How the ink of a box of two pages of one size matches, at the pages' own resolution: a dot is
// ink when a colour is more than `tolerance` below paper, and an ink dot of either page is
// matched when the other page has ink within `reach` dots of it (across and down). Glyphs drawn
// twice with one face fall within a dot or two of each other; glyphs of another face leave a
// large share of either side's ink unmatched, however little of the page they cover.
struct InkMatch {
  std::size_t inked = 0;      // ink dots of both pages in the box
  std::size_t unmatched = 0;  // of them, with no ink of the other page within reach
  double share() const { return inked == 0 ? 0.0 : static_cast<double>(unmatched) / static_cast<double>(inked); }
};

InkMatch match_ink(const qumoc::PageRaster& printed, const qumoc::PageRaster& reference, const Excluded& box,
                   int reach, int tolerance);

}  // namespace print_host
