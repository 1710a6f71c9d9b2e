/*
 * Reads the printed raster in the application's frame and compares it with a reference drawn on a
 * memory DC. to_printer maps an application dot to a printer dot by the rotation, and printed_dot
 * and application_page are built on it. ReferenceSurface owns a DC with a top-down 32-bit DIB
 * section selected into it, and copies its blue-green-red bytes into red-green-blue rasters.
 * compare_pages reduces both pages itself and compare_reduced takes rows already reduced; both
 * feed count_differences, which skips reduced dots near an excluded box. match_ink flags ink in a
 * box on each page, spreads each page's flags by reach, and counts ink with no counterpart nearby.
 */
#include "page_compare.h"

#include "qumoc/png_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace print_host {

namespace {

// The printer-frame dot of the application's dot (x, y).
void to_printer(const PageFrame& frame, int x, int y, int& px, int& py) {
  // Any rotation other than 90, 180 or 270 maps a dot to itself. For example, with rotation 90 and
  // width 100, the application dot (10, 5) becomes the printer dot (5, 89).
  switch (frame.rotation) {
    case 90:
      px = y;
      py = frame.width - 1 - x;
      return;
    case 180:
      px = frame.width - 1 - x;
      py = frame.height - 1 - y;
      return;
    case 270:
      px = frame.height - 1 - y;
      py = x;
      return;
    default:
      px = x;
      py = y;
  }
}

}  // namespace

qumoc::Colour printed_dot(const qumoc::PageRaster& printed, const PageFrame& frame, int x, int y) {
  int px = 0;
  int py = 0;
  to_printer(frame, x, y, px, py);
  return printed.dot(px, py);
}

qumoc::PageRaster application_page(const qumoc::PageRaster& printed, const PageFrame& frame) {
  qumoc::PageRaster page;
  page.reset(frame.width, frame.height, printed.dpi());
  // Unturned pages take a fast path that reads rows directly. Only the overlap of the frame and
  // the raster is copied, and dots beyond the raster stay paper.
  if (frame.rotation == 0) {
    // Unturned: the page is the raster's top-left corner, row by row.
    const int width = std::min(frame.width, printed.width());
    for (int y = 0; y < std::min(frame.height, printed.height()); ++y) {
      const std::uint8_t* row = printed.row(y);
      for (int x = 0; x < width; ++x, row += 3) {
        // The page starts as paper after reset, so only dots that are not pure white need writing.
        if (row[0] != 0xFF || row[1] != 0xFF || row[2] != 0xFF) page.set(x, y, qumoc::Colour{row[0], row[1], row[2]});
      }
    }
    return page;
  }
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const qumoc::Colour c = printed_dot(printed, frame, x, y);
      if (c != qumoc::kPaper) page.set(x, y, c);
    }
  }
  return page;
}

ReferenceSurface::ReferenceSurface(int width, int height) : width_(width), height_(height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // Rows are stored top-down, so row y begins at bits + y * width * 4 with no padding, because
  // 32-bit rows are already aligned. copy_rows relies on this layout.
  info.bmiHeader.biHeight = -height;  // top-down: row 0 first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  dc_ = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // If any step fails, bits_ stays null, so ok() is false and clear() and copy_rows do nothing.
  // The destructor still frees whichever handle was made.
  if (dc_ == nullptr || bitmap_ == nullptr || bits == nullptr) return;
  bits_ = static_cast<const std::uint8_t*>(bits);
  // The DC's original bitmap is kept so that the destructor can select it back before the DC and
  // the DIB are deleted.
  old_ = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(bitmap_));
  clear();
}

void ReferenceSurface::clear() {
  if (!ok()) return;
  const RECT all{0, 0, width_, height_};
  FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

ReferenceSurface::~ReferenceSurface() {
  if (dc_ != nullptr) {
    if (old_ != nullptr) SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  if (bitmap_ != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap_));
}

qumoc::PageRaster ReferenceSurface::raster(int dpi) const {
  qumoc::PageRaster out;
  out.reset(width_, height_, dpi);
  copy_rows(out);
  return out;
}

// Copies only the overlap of the surface and out. Rows or columns of out beyond the surface are
// left as they were.
void ReferenceSurface::copy_rows(qumoc::PageRaster& out) const {
  if (bits_ == nullptr) return;
  const int width = std::min(width_, out.width());
  for (int y = 0; y < std::min(height_, out.height()); ++y) {
    const std::uint8_t* row = bits_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4;
    std::uint8_t* to = out.mutable_row(y);
    for (int x = 0; x < width; ++x, to += 3) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;  // blue, green, red, unused
      to[0] = p[2];
      to[1] = p[1];
      to[2] = p[0];
    }
  }
}

namespace {

// Counts the reduced dots of two reductions (rows from a_row and b_row, rw x rh at rdpi) of
// pages of pw x ph dots at pdpi that differ by more than the tolerance, leaving out those
// that touch an excluded box.
template <typename RowsA, typename RowsB>
Difference count_differences(RowsA&& a_row, RowsB&& b_row, int rw, int rh, int rdpi, int pw, int ph, int pdpi,
                             int tolerance, const std::vector<Excluded>& excluded) {
  Difference d;
  // The page's dots under reduced dot i, as the reducer takes them (one more each side, so a
  // box's edge never leaks into a compared dot).
  const bool whole = rw == pw && rh == ph;
  // At 600 dpi reduced to 150, reduced dot 3 maps to first = 12 - 1 = 11 and last = 16 + 1 = 17, a
  // span wider than the 12..15 the dot covers.
  const auto page_span = [&](int i, int& first, int& last) {
    if (whole) {
      first = i - 1;
      last = i + 1;
      return;
    }
    first = static_cast<int>(static_cast<long long>(i) * pdpi / rdpi) - 1;
    last = static_cast<int>(static_cast<long long>(i + 1) * pdpi / rdpi) + 1;
  };
  std::vector<std::uint8_t> row_a;
  for (int y = 0; y < rh; ++y) {
    const auto ra = a_row(y);
    // a's row is copied before b_row is called, so the comparison does not depend on a's span
    // staying valid after that call.
    row_a.assign(ra.begin(), ra.end());
    const auto rb = b_row(y);
    int y0 = 0;
    int y1 = 0;
    page_span(y, y0, y1);
    for (int x = 0; x < rw; ++x) {
      int x0 = 0;
      int x1 = 0;
      page_span(x, x0, x1);
      // Boxes are inclusive, and any overlap of the widened span with a box skips the dot. Each
      // dot is checked against every excluded box.
      const bool skip = std::any_of(excluded.begin(), excluded.end(), [&](const Excluded& e) {
        return x1 >= e.left && x0 <= e.right && y1 >= e.top && y0 <= e.bottom;
      });
      if (skip) continue;
      ++d.compared;
      const std::size_t i = static_cast<std::size_t>(x) * 3;
      for (std::size_t k = 0; k < 3; ++k) {
        // A dot counts once as differing when any channel is more than tolerance apart. With
        // tolerance 8, 200 against 209 differs but 200 against 208 does not.
        if (std::abs(int{row_a[i + k]} - int{rb[i + k]}) > tolerance) {
          ++d.differing;
          break;
        }
      }
    }
  }
  return d;
}

// Pages of different sizes report one dot compared and one differing, so share() returns 1.0.
Difference mismatched_sizes() { return Difference{1, 1}; }

}  // namespace

Difference compare_pages(const qumoc::PageRaster& printed, const qumoc::PageRaster& reference, int dpi,
                         int tolerance, const std::vector<Excluded>& excluded) {
  if (printed.width() != reference.width() || printed.height() != reference.height()) return mismatched_sizes();
  qumoc::RasterReducer a(printed, dpi);
  qumoc::RasterReducer b(reference, dpi);
  return count_differences([&](int y) { return a.row(y); }, [&](int y) { return b.row(y); }, a.width(), a.height(),
                           a.dpi(), printed.width(), printed.height(), printed.dpi(), tolerance, excluded);
}

Difference compare_reduced(const qumoc::PageRaster& a, const qumoc::PageRaster& b, int page_width, int page_height,
                           int page_dpi, int tolerance, const std::vector<Excluded>& excluded) {
  if (a.width() != b.width() || a.height() != b.height()) return mismatched_sizes();
  // The inner lambda holds r by reference, so a and b must outlive count_differences, which they
  // do within this call.
  const auto rows = [](const qumoc::PageRaster& r) {
    return [&r](int y) { return std::span<const std::uint8_t>(r.row(y), r.row_bytes()); };
  };
  return count_differences(rows(a), rows(b), a.width(), a.height(), a.dpi(), page_width, page_height, page_dpi,
                           tolerance, excluded);
}

namespace {

// The ink of a box of a page, one flag a dot, rows from the box's top.
std::vector<std::uint8_t> ink_of(const qumoc::PageRaster& page, const qumoc::DotBox& box, int tolerance) {
  const int w = box.right - box.left + 1;
  std::vector<std::uint8_t> ink(static_cast<std::size_t>(w) * static_cast<std::size_t>(box.bottom - box.top + 1), 0);
  // A channel below 255 - tolerance is ink. With tolerance 16 the limit is 239: a channel of 238
  // is ink, and 239 is not.
  const int below = 255 - tolerance;
  for (int y = box.top; y <= box.bottom; ++y) {
    const std::uint8_t* p = page.row(y) + static_cast<std::size_t>(box.left) * 3;
    std::uint8_t* out = ink.data() + static_cast<std::size_t>(y - box.top) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x, p += 3) out[x] = p[0] < below || p[1] < below || p[2] < below ? 1 : 0;
  }
  return ink;
}

// The flags spread `reach` dots every way (a square): what lies within reach of some ink.
std::vector<std::uint8_t> spread(const std::vector<std::uint8_t>& ink, int w, int h, int reach) {
  // The spread is done in two passes, across each row and then down each column of that result.
  // Together they cover a square of 2 * reach + 1 dots a side: with reach 1, one ink dot becomes a
  // 3 x 3 block, and with reach 0 the flags are unchanged.
  std::vector<std::uint8_t> across(ink.size(), 0);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = ink.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    std::uint8_t* out = across.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) {
      if (in[x] == 0) continue;
      for (int k = std::max(0, x - reach); k <= std::min(w - 1, x + reach); ++k) out[k] = 1;
    }
  }
  std::vector<std::uint8_t> both(ink.size(), 0);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = across.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int x = 0; x < w; ++x) {
      if (in[x] == 0) continue;
      for (int k = std::max(0, y - reach); k <= std::min(h - 1, y + reach); ++k) {
        both[static_cast<std::size_t>(k) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = 1;
      }
    }
  }
  return both;
}

}  // namespace

InkMatch match_ink(const qumoc::PageRaster& printed, const qumoc::PageRaster& reference, const Excluded& box,
                   int reach, int tolerance) {
  InkMatch m;
  // As with the comparisons, a size mismatch reports everything unmatched, so share() returns 1.0.
  if (printed.width() != reference.width() || printed.height() != reference.height()) {
    m.inked = 1;
    m.unmatched = 1;
    return m;
  }
  // The box is first cut to the page. A box wholly off the page leaves both counts at zero, so
  // share() returns 0.
  const qumoc::DotBox area = printed.box().intersect(qumoc::DotBox{box.left, box.top, box.right, box.bottom});
  if (area.empty()) return m;
  const int w = area.right - area.left + 1;
  const int h = area.bottom - area.top + 1;
  const auto a = ink_of(printed, area, tolerance);
  const auto b = ink_of(reference, area, tolerance);
  const auto near_a = spread(a, w, h, reach);
  const auto near_b = spread(b, w, h, reach);
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A dot inked on both pages counts twice in inked, once for each page. Each page's ink is
    // checked against the other page's spread flags.
    m.inked += a[i] + b[i];
    m.unmatched += (a[i] != 0 && near_b[i] == 0) + (b[i] != 0 && near_a[i] == 0);
  }
  return m;
}

}  // namespace print_host
