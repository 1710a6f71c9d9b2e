// Pages checked a band at a time: a page at the printer's resolution is 95 MB as a raster
// (A4 at 600 dpi), so the checks never hold one in the application's frame. The printed page
// is read through the turn from the renderer's raster, the reference is drawn band by band
// on a memory DC the size of a band, and one pass over the bands gathers what the checks
// compare: the page reduced to the comparison's resolution, its picture, and the dots of the
// boxes checked at full resolution.
//
// The reductions are the ones of the whole page, dot for dot: every band starts on a reduced
// row whose first dot is a whole number of the page's dots, and a band reduced for the
// picture carries rows above and below it, enough for the tone reduction's look at its
// neighbours and at the ink a line joins.
#pragma once

#include "document.h"
#include "page_compare.h"
#include "qumoc/raster.h"
#include "qumoc/render.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace print_host {

// Rows [top, top + band.height()) of a page in the application's frame, written into band
// (reset to the page's width and that many rows of paper).
using RowSource = std::function<void(qumoc::PageRaster& band, int top)>;

// A page in the application's frame, made a band at a time.
struct BandedPage {
  int width = 0;
  int height = 0;
  int dpi = 0;
  RowSource rows;
};

// The printed page (printed_width x printed_height dots at dpi, drawn a window at a time) in
// the application's frame: application_page's dots, a band at a time. Each band draws the
// printer's dots it reads and no more: for a page turned a quarter, a strip of the printer's
// columns. `printed` is used while the bands are read.
BandedPage printed_bands(qumoc::PageWindows& printed, int printed_width, int printed_height, int dpi,
                         const PageFrame& frame);
// The same of a printed raster held whole; the raster is used while the bands are read.
BandedPage printed_bands(const qumoc::PageRaster& printed, const PageFrame& frame);

// The reference of a page of the document, drawn band by band on a memory DC of the page's
// width with its origin moved to the band's top.
class ReferenceBands {
 public:
  ReferenceBands(const PageGeometry& geometry, int page);
  BandedPage page();
  // Draws another page of the document next, on the same surface.
  void set_page(int page) { page_ = page; }

 private:
  void draw(qumoc::PageRaster& band, int top);

  PageGeometry geometry_;
  int page_ = 0;
  int rows_ = 0;  // of the surface
  std::unique_ptr<ReferenceSurface> surface_;
};

// Which reductions a pass over the bands makes.
enum class Reduce : std::uint8_t { Nothing, Darkest, Picture, DarkestAndPicture };

// Each row of the page once, from the top: (y, red green blue bytes of width dots).
using RowVisitor = std::function<void(int y, const std::uint8_t* row)>;

// What one pass over a page's bands gathers.
struct PageDigest {
  qumoc::PageRaster darkest;             // reduced to dpi, each dot the darkest under it (if asked)
  qumoc::PageRaster picture;             // reduced to dpi by tone, as write_png reduces (if asked)
  std::vector<qumoc::PageRaster> boxes;  // each box asked for (cut to the page), full resolution
};

PageDigest digest_page(const BandedPage& page, int dpi, Reduce reduce, const std::vector<qumoc::DotBox>& boxes,
                       const RowVisitor& visit = {});

}  // namespace print_host
