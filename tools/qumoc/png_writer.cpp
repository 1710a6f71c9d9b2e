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

RasterReducer::RasterReducer(const PageRaster& raster, int dpi) : raster_(raster) {
  whole_ = dpi <= 0 || raster.dpi() <= 0 || dpi >= raster.dpi();
  dpi_ = whole_ ? raster.dpi() : dpi;
  if (whole_) {
    width_ = raster.width();
    height_ = raster.height();
  } else {
    // Rounded up, so that no dot of the page is left out.
    width_ = static_cast<int>((static_cast<std::int64_t>(raster.width()) * dpi_ + raster.dpi() - 1) / raster.dpi());
    height_ = static_cast<int>((static_cast<std::int64_t>(raster.height()) * dpi_ + raster.dpi() - 1) / raster.dpi());
    row_.assign(static_cast<std::size_t>(width_) * 3, 0);
  }
}

int RasterReducer::first_under(int i, int page_size, int reduced_size) const {
  if (i >= reduced_size) return page_size;
  return static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(i) * raster_.dpi() / dpi_, page_size));
}

std::span<const std::uint8_t> RasterReducer::row(int y) {
  if (whole_) return {raster_.row(y), raster_.row_bytes()};
  const int y0 = first_under(y, raster_.height(), height_);
  const int y1 = std::max(first_under(y + 1, raster_.height(), height_), y0 + 1);
  std::fill(row_.begin(), row_.end(), std::uint8_t{0xFF});
  for (int sy = y0; sy < y1 && sy < raster_.height(); ++sy) {
    const std::uint8_t* src = raster_.row(sy);
    for (int x = 0; x < width_; ++x) {
      const int x0 = first_under(x, raster_.width(), width_);
      const int x1 = std::max(first_under(x + 1, raster_.width(), width_), x0 + 1);
      std::uint8_t* out = row_.data() + static_cast<std::size_t>(x) * 3;
      for (int sx = x0; sx < x1 && sx < raster_.width(); ++sx) {
        const std::uint8_t* dot = src + static_cast<std::size_t>(sx) * 3;
        out[0] = std::min(out[0], dot[0]);
        out[1] = std::min(out[1], dot[1]);
        out[2] = std::min(out[2], dot[2]);
      }
    }
  }
  return row_;
}

PageRaster reduce_raster(const PageRaster& raster, int dpi) {
  RasterReducer reducer(raster, dpi);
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
  char message[256];
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "%s", message);
  png_longjmp(png, 1);
}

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
  const auto per_metre = static_cast<png_uint_32>(std::lround(rows.dpi() / 0.0254));
  png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < rows.height(); ++y) png_write_row(png, rows.row(y).data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

PngWritten write_png(const std::string& path, const PageRaster& raster, int dpi) {
  PngWritten out;
  RasterReducer rows(raster, dpi);
  out.width = rows.width();
  out.height = rows.height();
  out.dpi = rows.dpi();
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
