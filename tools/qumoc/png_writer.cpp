// PNG output through libpng. libpng reports errors by a long jump back into the function
// that set it up; that function holds no object with a destructor, and the rows come from
// a reducer made before it.
#include "qumoc/png_writer.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace qumoc {

// Decides between passing the raster through whole and reducing it. Whole is chosen when either
// resolution is not positive or dpi is at or above the raster's. Otherwise the sizes are rounded
// up. For example, 1001 dots at 600 dpi reduced to 300 gives (1001 * 300 + 599) / 600 = 501
// columns.
RasterReducer::RasterReducer(const PageRaster& raster, int dpi, Reduction reduction)
    : raster_(raster), reduction_(reduction) {
  whole_ = dpi <= 0 || raster.dpi() <= 0 || dpi >= raster.dpi();
  dpi_ = whole_ ? raster.dpi() : dpi;
  if (whole_) {
    width_ = raster.width();
    height_ = raster.height();
  } else {
    // Rounded up, so that no dot of the page is left out.
    width_ = static_cast<int>((static_cast<std::int64_t>(raster.width()) * dpi_ + raster.dpi() - 1) / raster.dpi());
    height_ = static_cast<int>((static_cast<std::int64_t>(raster.height()) * dpi_ + raster.dpi() - 1) / raster.dpi());
    // Three bytes per reduced dot, refilled by each call of row().
    row_.assign(static_cast<std::size_t>(width_) * 3, 0);
    // Has one entry past the last reduced column, so that reading x + 1 for the last column is
    // valid and gives the page's width.
    column_first_.resize(static_cast<std::size_t>(width_) + 1);
    for (int x = 0; x <= width_; ++x) {
      column_first_[static_cast<std::size_t>(x)] = first_under(x, raster.width(), width_);
    }
  }
}

// Maps reduced index i to the first page dot under it as floor(i * page dpi / dpi_), capped at
// page_size. Any i at or past the reduced size gives page_size, so the last cell always ends at
// the page edge. For example, 600 to 250 dpi gives boundaries 0, 2, 4, 7, 9, so cells are 2 or 3
// dots wide.
int RasterReducer::first_under(int i, int page_size, int reduced_size) const {
  if (i >= reduced_size) return page_size;
  return static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(i) * raster_.dpi() / dpi_, page_size));
}

std::span<const std::uint8_t> RasterReducer::row(int y) {
  // The whole page is served from the raster's own row with no copy. Reduced rows live in row_ and
  // are overwritten by the next call.
  if (whole_) return {raster_.row(y), raster_.row_bytes()};
  if (reduction_ == Reduction::Darkest) {
    darkest_row(y);
  } else {
    tone_row(y);
  }
  return row_;
}

void RasterReducer::darkest_row(int y) {
  const int y0 = first_under(y, raster_.height(), height_);
  // The max() makes each reduced row read at least one page row even when the two boundaries
  // coincide.
  const int y1 = std::max(first_under(y + 1, raster_.height(), height_), y0 + 1);
  // Starts from white and takes the minimum channel by channel. A red dot (255,0,0) and a blue dot
  // (0,0,255) under one reduced dot therefore give black (0,0,0), a colour neither dot had.
  std::fill(row_.begin(), row_.end(), std::uint8_t{0xFF});
  for (int sy = y0; sy < y1 && sy < raster_.height(); ++sy) {
    const std::uint8_t* src = raster_.row(sy);
    for (int x = 0; x < width_; ++x) {
      const int x0 = column_first_[static_cast<std::size_t>(x)];
      const int x1 = std::max(column_first_[static_cast<std::size_t>(x) + 1], x0 + 1);
      std::uint8_t* out = row_.data() + static_cast<std::size_t>(x) * 3;
      for (int sx = x0; sx < x1 && sx < raster_.width(); ++sx) {
        const std::uint8_t* dot = src + static_cast<std::size_t>(sx) * 3;
        out[0] = std::min(out[0], dot[0]);
        out[1] = std::min(out[1], dot[1]);
        out[2] = std::min(out[2], dot[2]);
      }
    }
  }
}

const std::vector<RasterReducer::Cell>& RasterReducer::cells(int y) {
  // Three kept rows, chosen by y mod 3 folded to be non-negative (y = -1 uses slot 2). This lets
  // rows y - 1, y and y + 1 sit in different slots at once.
  CellRow& kept = cell_rows_[((y % 3) + 3) % 3];
  if (kept.y == y) return kept.cells;
  kept.y = y;
  kept.cells.assign(static_cast<std::size_t>(width_), Cell{});
  // Rows outside the page keep default cells with no dots. ground_cell and even_colour check the
  // bounds themselves before reading cells.
  if (y < 0 || y >= height_) return kept.cells;
  const int y0 = first_under(y, raster_.height(), height_);
  const int y1 = std::min(std::max(first_under(y + 1, raster_.height(), height_), y0 + 1), raster_.height());
  for (int x = 0; x < width_; ++x) {
    const int x0 = column_first_[static_cast<std::size_t>(x)];
    const int x1 = std::min(std::max(column_first_[static_cast<std::size_t>(x) + 1], x0 + 1), raster_.width());
    // The fewer of the cell's columns and rows, e.g. 2 for a 3 x 2 block. tone_row uses it for the
    // joined-dot threshold 2 * across + 1.
    kept.cells[static_cast<std::size_t>(x)].across = std::max(0, std::min(x1 - x0, y1 - y0));
  }
  for (int sy = y0; sy < y1; ++sy) {
    const std::uint8_t* src = raster_.row(sy);
    for (int x = 0; x < width_; ++x) {
      Cell& cell = kept.cells[static_cast<std::size_t>(x)];
      const int x0 = column_first_[static_cast<std::size_t>(x)];
      const int x1 = std::min(std::max(column_first_[static_cast<std::size_t>(x) + 1], x0 + 1), raster_.width());
      for (int sx = x0; sx < x1; ++sx) {
        const std::uint8_t* dot = src + static_cast<std::size_t>(sx) * 3;
        ++cell.dots;
        // The ground is the lightest colour under the cell (paper, or a tint).
        const int light = dot[0] + dot[1] + dot[2];
        // A strictly lighter sum replaces the ground and restarts the count at 1. A different
        // colour with the same sum neither replaces the ground nor counts as on it.
        if (light > cell.ground_light) {
          cell.ground_light = light;
          std::copy(dot, dot + 3, cell.ground);
          cell.on_ground = 1;
        } else if (light == cell.ground_light && std::equal(dot, dot + 3, cell.ground)) {
          ++cell.on_ground;
        }
        for (int k = 0; k < 3; ++k) {
          cell.sum[k] += dot[k];
          cell.darkest[k] = std::min(cell.darkest[k], dot[k]);
        }
      }
    }
  }
  return kept.cells;
}

bool RasterReducer::long_ink(int x, int y, int dots, const std::uint8_t* ground, const std::uint8_t* tint) {
  const int y0 = first_under(y, raster_.height(), height_);
  const int y1 = std::min(std::max(first_under(y + 1, raster_.height(), height_), y0 + 1), raster_.height());
  const int x0 = column_first_[static_cast<std::size_t>(x)];
  const int x1 = std::min(std::max(column_first_[static_cast<std::size_t>(x) + 1], x0 + 1), raster_.width());
  // Ink is any dot equal to neither the ground nor the tint (when given). Dots outside the page
  // are never ink.
  const auto ink = [this, ground, tint](int px, int py) {
    if (px < 0 || py < 0 || px >= raster_.width() || py >= raster_.height()) return false;
    const std::uint8_t* dot = raster_.row(py) + static_cast<std::size_t>(px) * 3;
    return !std::equal(dot, dot + 3, ground) && (tint == nullptr || !std::equal(dot, dot + 3, tint));
  };
  // Each ink dot under the reduced dot starts a walk through the ink joined to it (eight
  // ways), which stops once it has found enough dots.
  std::vector<std::pair<int, int>>& seen = walk_;
  // The walk may leave the reduced dot's own area, following ink into its neighbours. It restarts
  // from scratch at each ink dot under the cell.
  for (int sy = y0; sy < y1; ++sy) {
    for (int sx = x0; sx < x1; ++sx) {
      if (!ink(sx, sy)) continue;
      seen.assign(1, {sx, sy});
      // Expansion stops as soon as the list reaches `dots`. A line of five joined ink dots passes
      // a threshold of 5; an isolated speck of up to four dots does not.
      for (std::size_t next = 0; next < seen.size() && static_cast<int>(seen.size()) < dots; ++next) {
        const auto [cx, cy] = seen[next];
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const std::pair<int, int> n{cx + dx, cy + dy};
            if (ink(n.first, n.second) && std::find(seen.begin(), seen.end(), n) == seen.end()) seen.push_back(n);
          }
        }
      }
      if (static_cast<int>(seen.size()) >= dots) return true;
    }
  }
  return false;
}

const std::uint8_t* RasterReducer::even_colour(int x, int y) {
  static constexpr std::uint8_t kPaperBytes[3] = {0xFF, 0xFF, 0xFF};
  // Outside the reduced page the colour is a static white, whose address stays valid.
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return kPaperBytes;
  const Cell& cell = cells(y)[static_cast<std::size_t>(x)];
  // A null result means the cell has no dots or mixes colours. Otherwise the pointer is into the
  // kept cell row, so it is overwritten when that slot is reused.
  return cell.dots > 0 && cell.on_ground == cell.dots ? cell.ground : nullptr;
}

// Both colours are compared directly, so tint must not be null here.
int RasterReducer::dots_apart(int x, int y, const std::uint8_t* ground, const std::uint8_t* tint) const {
  const int y0 = first_under(y, raster_.height(), height_);
  const int y1 = std::min(std::max(first_under(y + 1, raster_.height(), height_), y0 + 1), raster_.height());
  const int x0 = column_first_[static_cast<std::size_t>(x)];
  const int x1 = std::min(std::max(column_first_[static_cast<std::size_t>(x) + 1], x0 + 1), raster_.width());
  int apart = 0;
  for (int sy = y0; sy < y1; ++sy) {
    const std::uint8_t* row = raster_.row(sy);
    for (int sx = x0; sx < x1; ++sx) {
      const std::uint8_t* dot = row + static_cast<std::size_t>(sx) * 3;
      if (!std::equal(dot, dot + 3, ground) && !std::equal(dot, dot + 3, tint)) ++apart;
    }
  }
  return apart;
}

bool RasterReducer::ground_cell(int x, int y, const std::uint8_t* ground) {
  // Outside the page a neighbour counts as ground only when the ground tested is pure white in all
  // three bytes.
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return (ground[0] & ground[1] & ground[2]) == 0xFF;
  const Cell& cell = cells(y)[static_cast<std::size_t>(x)];
  return cell.dots > 0 && cell.on_ground == cell.dots && std::equal(ground, ground + 3, cell.ground);
}

void RasterReducer::tone_row(int y) {
  // The rows around are made first, so that the row itself stays kept while it is read.
  cells(y - 1);
  cells(y + 1);
  const std::vector<Cell>& row = cells(y);
  // The neighbours on the two sides of a line through a reduced dot, for lines across,
  // upright and along either diagonal: (dx, dy) of three cells a side.
  static constexpr int kSides[4][2][3][2] = {
      {{{-1, -1}, {0, -1}, {1, -1}}, {{-1, 1}, {0, 1}, {1, 1}}},    // across
      {{{-1, -1}, {-1, 0}, {-1, 1}}, {{1, -1}, {1, 0}, {1, 1}}},    // upright
      {{{0, -1}, {1, -1}, {1, 0}}, {{-1, 0}, {-1, 1}, {0, 1}}},     // down to the right
      {{{-1, 0}, {-1, -1}, {0, -1}}, {{1, 0}, {1, 1}, {0, 1}}},     // up to the right
  };
  for (int x = 0; x < width_; ++x) {
    const Cell& cell = row[static_cast<std::size_t>(x)];
    std::uint8_t* out = row_.data() + static_cast<std::size_t>(x) * 3;
    bool line = false;
    // Only a cell mixing its ground with at least two other dots is tested for a line. Any other
    // cell gets the rounded mean.
    if (cell.dots - cell.on_ground >= 2 && cell.on_ground > 0) {
      // The first orientation whose two sides are both clear decides. If its walk fails, no other
      // orientation is tried in this loop; only the tint-edge test below follows.
      for (const auto& sides : kSides) {
        bool clear = true;
        for (const auto& side : sides) {
          int ground = 0;
          // Neighbours are compared with this cell's ground, not their own.
          for (const auto& d : side) ground += ground_cell(x + d[0], y + d[1], cell.ground) ? 1 : 0;
          clear = clear && ground >= 2;
        }
        if (clear) {
          // Reducing 600 to 300 dpi gives 2 x 2 cells, across 2, so at least 5 joined dots are
          // needed.
          line = long_ink(x, y, 2 * cell.across + 1, cell.ground);
          break;
        }
      }
      // A line along a tint's edge: an even colour on each side (the tint on one, paper or
      // another tint on the other), and under the reduced dot ink of neither.
      for (std::size_t o = 0; !line && o < std::size(kSides); ++o) {
        const std::uint8_t* even[2] = {nullptr, nullptr};
        for (int side = 0; side < 2; ++side) {
          const auto& cells_of_side = kSides[o][side];
          const std::uint8_t* found[3];
          for (int i = 0; i < 3; ++i) found[i] = even_colour(x + cells_of_side[i][0], y + cells_of_side[i][1]);
          // Two of its three cells of one colour.
          for (int i = 0; i < 3 && even[side] == nullptr; ++i) {
            for (int j = i + 1; j < 3; ++j) {
              if (found[i] != nullptr && found[j] != nullptr && std::equal(found[i], found[i] + 3, found[j])) {
                even[side] = found[i];
                break;
              }
            }
          }
        }
        // Skips an orientation when either side has no even colour or both sides share one, since
        // then there is no edge between two colours.
        if (even[0] == nullptr || even[1] == nullptr || std::equal(even[0], even[0] + 3, even[1])) continue;
        // The two colours are copied into local storage, because the even_colour pointers point
        // into the kept cell rows.
        std::uint8_t sides[2][3];
        std::copy(even[0], even[0] + 3, sides[0]);
        std::copy(even[1], even[1] + 3, sides[1]);
        // The ink-walk is tried only when at least two dots under the reduced dot are of neither
        // side's colour.
        if (dots_apart(x, y, sides[0], sides[1]) >= 2) {
          line = long_ink(x, y, 2 * cell.across + 1, sides[0], sides[1]);
        }
      }
    }
    for (int k = 0; k < 3; ++k) {
      // A line keeps the per-channel darkest value. Otherwise the mean is rounded to nearest, e.g.
      // a channel sum of 765 over 4 dots gives (765 + 2) / 4 = 191.
      out[k] = line || cell.dots == 0
                   ? cell.darkest[k]
                   : static_cast<std::uint8_t>((cell.sum[k] + static_cast<std::uint32_t>(cell.dots) / 2) /
                                               static_cast<std::uint32_t>(cell.dots));
    }
  }
}

// Builds the full reduced page dot by dot from the reducer's rows, so it holds the whole reduced
// raster in memory.
PageRaster reduce_raster(const PageRaster& raster, int dpi, Reduction reduction) {
  RasterReducer reducer(raster, dpi, reduction);
  PageRaster out;
  out.reset(reducer.width(), reducer.height(), reducer.dpi());
  for (int y = 0; y < reducer.height(); ++y) {
    const std::span<const std::uint8_t> row = reducer.row(y);
    for (int x = 0; x < reducer.width(); ++x) {
      const std::size_t i = static_cast<std::size_t>(x) * 3;
      out.set(x, y, Colour{row[i], row[i + 1], row[i + 2]});
    }
  }
  return out;
}

namespace {

struct PngError {
  // snprintf truncates libpng's message to 255 characters plus the terminator.
  char message[256];
};

// Reaches the PngError passed to png_create_write_struct, then long-jumps back to the setjmp in
// write_rows instead of returning.
void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings from libpng are discarded.
void on_png_warning(png_structp, png_const_charp) {}

// Writes every row; false after an error of libpng, whose message is in error.
bool write_rows(std::FILE* file, RasterReducer& rows, PngError& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::snprintf(error.message, sizeof error.message, "%s", "libpng could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(error.message, sizeof error.message, "%s", "libpng could not start");
    return false;
  }
  // A nonzero return means on_png_error jumped here. The message is already in error, so only the
  // structures are freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  // Pages are mostly paper: the plainest filter and a quick level compress them well.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width()), static_cast<png_uint_32>(rows.height()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // Pixels per metre, e.g. 300 dpi gives lround(300 / 0.0254) = 11811.
  const auto per_metre = static_cast<png_uint_32>(std::lround(rows.dpi() / 0.0254));
  png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  // Each span from row() is consumed by png_write_row before the next call overwrites it.
  for (int y = 0; y < rows.height(); ++y) png_write_row(png, rows.row(y).data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

PngWritten write_png(const std::string& path, const PageRaster& raster, int dpi, Reduction reduction) {
  PngWritten out;
  RasterReducer rows(raster, dpi, reduction);
  out.width = rows.width();
  out.height = rows.height();
  out.dpi = rows.dpi();
  // An empty page is rejected before the file is opened, so no file is created for it. The sizes
  // are still reported.
  if (rows.width() <= 0 || rows.height() <= 0) {
    out.error = "a page of no dots cannot be written as a picture";
    return out;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    out.error = std::strerror(errno);
    return out;
  }
  PngError error{};
  const bool written = write_rows(file, rows, error);
  // The file is closed whether or not writing succeeded. A libpng message takes precedence over a
  // close failure.
  const bool closed = std::fclose(file) == 0;
  if (!written) {
    out.error = error.message;
  } else if (!closed) {
    out.error = std::strerror(errno);
  } else {
    out.ok = true;
  }
  return out;
}

}  // namespace qumoc
