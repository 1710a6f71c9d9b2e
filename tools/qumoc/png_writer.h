// Pages as PNG files, at the page's resolution or reduced.
//
// A reduction keeps thin lines: each dot of the reduced page takes, colour by colour, the
// darkest value of the page's dots under it, so a line of one dot shows at its full colour
// at any reduction (and a dot of ink anywhere under a reduced dot inks it).
#pragma once

#include "qumoc/raster.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qumoc {

// Reduces the raster to dpi; a dpi at or above the raster's (or not positive) keeps it
// whole. Each reduced row is made when asked for, so a page is written in the memory of
// one row.
class RasterReducer {
 public:
  RasterReducer(const PageRaster& raster, int dpi);
  int width() const { return width_; }
  int height() const { return height_; }
  int dpi() const { return dpi_; }
  // Row y of the reduced page, red, green and blue bytes; valid until the next call.
  std::span<const std::uint8_t> row(int y);

 private:
  // The page's dots [first(i), first(i + 1)) lie under reduced dot i.
  int first_under(int i, int page_size, int reduced_size) const;

  const PageRaster& raster_;
  int dpi_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool whole_ = true;
  std::vector<std::uint8_t> row_;
};

// The raster reduced to dpi, whole, for callers that want the pixels.
PageRaster reduce_raster(const PageRaster& raster, int dpi);

struct PngWritten {
  bool ok = false;
  std::string error;  // why the file could not be written
  int width = 0;
  int height = 0;
  int dpi = 0;
};

// Writes the raster, reduced to dpi when that is below its resolution (0: not reduced), as
// an 8-bit RGB PNG with its resolution recorded.
PngWritten write_png(const std::string& path, const PageRaster& raster, int dpi = 0);

}  // namespace qumoc
