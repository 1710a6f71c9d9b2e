// Pages as PNG files, at the page's resolution or reduced.
//
// Two reductions:
// - Tone (the pictures'): each dot of the reduced page takes the average colour of the
//   page's dots under it, so a screened or dithered area keeps its tone; but where a thin
//   line crosses its ground (paper, or an even tint) it takes the darkest value, colour by
//   colour, so a line of one dot keeps its full colour. The ground of a reduced dot is the
//   lightest colour under it. A line is told from a screen's specks by three things: the
//   dots under the reduced dot mix the ground and at least two other dots; on two opposite
//   sides of it (above and below, left and right, or across a diagonal) at least two of the
//   three neighbouring reduced dots are the ground alone; and what is not the ground joins
//   (eight ways) more dots than twice the reduced dot's width. A line along a tint's edge,
//   the tint on one side and paper (or another tint) on the other, is told alike: two of
//   the three neighbours on each side are one even colour, the two sides' colours differ,
//   and what is of neither under the reduced dot is at least two dots and joins as many.
// - Darkest: every reduced dot takes the darkest value of the dots under it, colour by
//   colour, so a dot of ink anywhere under it inks it (for comparing pages, where a thin
//   line must not fade).
#pragma once

#include "qumoc/raster.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qumoc {

enum class Reduction : std::uint8_t { Tone, Darkest };

// Reduces the raster to dpi; a dpi at or above the raster's (or not positive) keeps it
// whole. Each reduced row is made when asked for, so a page is written in the memory of a
// few rows.
class RasterReducer {
 public:
  RasterReducer(const PageRaster& raster, int dpi, Reduction reduction = Reduction::Darkest);
  int width() const { return width_; }
  int height() const { return height_; }
  int dpi() const { return dpi_; }
  // Row y of the reduced page, red, green and blue bytes; valid until the next call.
  std::span<const std::uint8_t> row(int y);

 private:
  // What the page's dots under one reduced dot hold.
  struct Cell {
    std::uint32_t sum[3] = {0, 0, 0};
    std::uint8_t darkest[3] = {0xFF, 0xFF, 0xFF};
    int dots = 0;
    std::uint8_t ground[3] = {0, 0, 0};  // the lightest colour under it (by its sum)
    int ground_light = -1;               // the sum of its three values
    int on_ground = 0;                   // dots of the ground's colour
    int across = 0;  // the fewer of its columns and rows
  };

  // The page's dots [first(i), first(i + 1)) lie under reduced dot i.
  int first_under(int i, int page_size, int reduced_size) const;
  void darkest_row(int y);
  void tone_row(int y);
  // The cells of reduced row y (all paper outside the page), kept for rows y - 1 .. y + 1.
  const std::vector<Cell>& cells(int y);
  // Whether reduced dot (x, y) is the ground alone (outside the page: paper).
  bool ground_cell(int x, int y, const std::uint8_t* ground);
  // Whether what is not the ground (nor the tint, when given) under reduced dot (x, y) joins
  // at least `dots` such dots of the page: a line, not the specks of a screen.
  bool long_ink(int x, int y, int dots, const std::uint8_t* ground, const std::uint8_t* tint = nullptr);
  // The one colour of every dot under reduced dot (x, y) (outside the page: paper), or null.
  // Valid until the cells of another row are made.
  const std::uint8_t* even_colour(int x, int y);
  // The dots under reduced dot (x, y) of neither colour.
  int dots_apart(int x, int y, const std::uint8_t* ground, const std::uint8_t* tint) const;

  const PageRaster& raster_;
  Reduction reduction_ = Reduction::Darkest;
  int dpi_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool whole_ = true;
  std::vector<std::uint8_t> row_;
  std::vector<int> column_first_;  // the page's first column under each reduced column, and the end
  struct CellRow {
    int y = -1;
    std::vector<Cell> cells;
  };
  CellRow cell_rows_[3];
  std::vector<std::pair<int, int>> walk_;
};

// The raster reduced to dpi, whole, for callers that want the pixels.
PageRaster reduce_raster(const PageRaster& raster, int dpi, Reduction reduction = Reduction::Darkest);

struct PngWritten {
  bool ok = false;
  std::string error;  // why the file could not be written
  int width = 0;
  int height = 0;
  int dpi = 0;
};

// Writes the raster, reduced to dpi when that is below its resolution (0: not reduced), as
// an 8-bit RGB PNG with its resolution recorded.
PngWritten write_png(const std::string& path, const PageRaster& raster, int dpi = 0,
                     Reduction reduction = Reduction::Tone);

}  // namespace qumoc
