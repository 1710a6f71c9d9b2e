#include "page_bands.h"

#include "qumoc/png_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <span>

namespace print_host {

namespace {

// Rows of a band, in the page's dots: a band of this many is 9 MB on the memory DC at 600 dpi
// across A4, and few enough bands that drawing the reference again for each stays cheap.
constexpr int kBandDots = 512;
// Reduced rows kept above and below a band reduced by tone: its neighbours' rows and the ink
// a line joins (at most twice a reduced dot's width and one more) lie within them.
constexpr int kToneMarginCells = 8;

// Copies `from` onto row y of `to`, as far as both reach.
void copy_row(qumoc::PageRaster& to, int y, std::span<const std::uint8_t> from) {
  std::copy_n(from.data(), std::min(to.row_bytes(), from.size()), to.mutable_row(y));
}

// The turn is copied in squares of this many dots a side, so that the rows read and the rows
// written stay in the cache.
constexpr int kTurnBlock = 16;

}  // namespace

namespace {

// The printed page is read in strips of about this many bytes, several bands wide: each strip
// costs the renderer a drawing of the whole page (over 2,000 of the printer's columns of A4 at
// 600 dpi).
constexpr std::size_t kStripBytes = std::size_t{24} << 20;

// The strip of the printed page that the bands of one page are read from.
class Strips {
 public:
  Strips(qumoc::PageWindows& printed, int width, int height) : printed_(printed), width_(width), height_(height) {}

  // The strip holding the printer's columns (across) or rows [from, from + count); *first is
  // the strip's first column or row.
  const qumoc::PageRaster& holding(bool across, int from, int count, int* first) {
    // One buffer serves every page, its memory kept.
    static qumoc::PageRaster strip;
    static std::uint64_t holder = 0;
    const int end = across ? width_ : height_;
    if (holder != id_ || from < first_ || from + count > last_ + 1) {
      const auto length = static_cast<std::size_t>(std::max(1, across ? height_ : width_));
      const int wide = static_cast<int>(std::min<std::size_t>(kStripBytes / (3 * length), static_cast<std::size_t>(end)));
      first_ = from;
      last_ = std::min(end, from + std::max(count, wide)) - 1;
      printed_.draw(across ? qumoc::DotBox{first_, 0, last_, height_ - 1} : qumoc::DotBox{0, first_, width_ - 1, last_},
                    strip);
      holder = id_;
    }
    *first = first_;
    return strip;
  }

 private:
  static std::uint64_t next_id() {
    static std::uint64_t ids = 0;
    return ++ids;
  }

  qumoc::PageWindows& printed_;
  int width_ = 0;
  int height_ = 0;
  std::uint64_t id_ = next_id();
  int first_ = 0;
  int last_ = -1;
};

}  // namespace

BandedPage printed_bands(qumoc::PageWindows& printed, int printed_width, int printed_height, int dpi,
                         const PageFrame& frame) {
  BandedPage page;
  page.width = frame.width;
  page.height = frame.height;
  page.dpi = dpi;
  auto strips = std::make_shared<Strips>(printed, printed_width, printed_height);
  page.rows = [strips, printed_width, printed_height, frame](qumoc::PageRaster& band, int top) {
    const int rows = band.height();
    int first = 0;
    if (frame.rotation == 90) {
      // The page's column x is the printer's row W - 1 - x, read along its dots top..top + rows:
      // the printer's columns top..top + rows, a block of columns at a time.
      const int across = std::min(rows, printed_width - top);
      if (across <= 0) return;
      const qumoc::PageRaster& strip = strips->holding(true, top, across, &first);
      std::uint8_t* out[kTurnBlock];
      for (int y0 = 0; y0 < across; y0 += kTurnBlock) {
        const int y1 = std::min(across, y0 + kTurnBlock);
        for (int y = y0; y < y1; ++y) out[y - y0] = band.mutable_row(y);
        for (int x0 = std::max(0, frame.width - printed_height); x0 < frame.width; x0 += kTurnBlock) {
          const int x1 = std::min(frame.width, x0 + kTurnBlock);
          for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = strip.row(frame.width - 1 - x) + static_cast<std::size_t>(top - first + y0) * 3;
            const std::size_t at = static_cast<std::size_t>(x) * 3;
            for (int k = 0; k < y1 - y0; ++k, p += 3) std::memcpy(out[k] + at, p, 3);
          }
        }
      }
      return;
    }
    if (frame.rotation == 0) {
      const int down = std::min(rows, printed_height - top);
      if (down <= 0) return;
      const qumoc::PageRaster& strip = strips->holding(false, top, down, &first);
      for (int y = 0; y < down; ++y) {
        copy_row(band, y,
                 std::span<const std::uint8_t>(strip.row(top - first + y), std::min(strip.row_bytes(), band.row_bytes())));
      }
      return;
    }
    // Other turns read the whole page (the print host's pages and sheets turn by 0 or 90).
    const qumoc::PageRaster& whole = strips->holding(false, 0, printed_height, &first);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const qumoc::Colour c = printed_dot(whole, frame, x, top + y);
        if (c != qumoc::kPaper) band.set(x, y, c);
      }
    }
  };
  return page;
}

BandedPage printed_bands(const qumoc::PageRaster& printed, const PageFrame& frame) {
  auto windows = std::make_shared<qumoc::RasterWindows>(printed);
  BandedPage page = printed_bands(*windows, printed.width(), printed.height(), printed.dpi(), frame);
  page.rows = [windows, rows = std::move(page.rows)](qumoc::PageRaster& band, int top) { rows(band, top); };
  return page;
}

ReferenceBands::ReferenceBands(const PageGeometry& geometry, int page) : geometry_(geometry), page_(page) {}

BandedPage ReferenceBands::page() {
  BandedPage out;
  out.width = geometry_.width;
  out.height = geometry_.height;
  out.dpi = geometry_.dpi;
  out.rows = [this](qumoc::PageRaster& band, int top) { draw(band, top); };
  return out;
}

void ReferenceBands::draw(qumoc::PageRaster& band, int top) {
  if (surface_ == nullptr || rows_ < band.height()) {
    surface_.reset();
    rows_ = band.height();
    surface_ = std::make_unique<ReferenceSurface>(geometry_.width, rows_);
  } else {
    surface_->clear();
  }
  if (!surface_->ok()) return;
  // The whole page is drawn with its origin moved up to the band's top; the surface keeps
  // the band's rows and clips the rest.
  POINT old{};
  SetViewportOrgEx(surface_->dc(), 0, -top, &old);
  CallLog log;
  draw_document_page(surface_->dc(), page_, geometry_, log);
  SetViewportOrgEx(surface_->dc(), old.x, old.y, nullptr);
  surface_->copy_rows(band);
}

PageDigest digest_page(const BandedPage& page, int dpi, Reduce reduce, const std::vector<qumoc::DotBox>& boxes,
                       const RowVisitor& visit) {
  PageDigest out;
  const bool darkest = reduce == Reduce::Darkest || reduce == Reduce::DarkestAndPicture;
  const bool picture = reduce == Reduce::Picture || reduce == Reduce::DarkestAndPicture;
  const int width = std::max(page.width, 0);
  const int height = std::max(page.height, 0);
  const bool whole = dpi <= 0 || page.dpi <= 0 || dpi >= page.dpi;
  const int reduced_dpi = whole ? page.dpi : dpi;
  const auto reduced_size = [&](int size) {
    return whole ? size : static_cast<int>((static_cast<std::int64_t>(size) * dpi + page.dpi - 1) / page.dpi);
  };
  const int reduced_width = reduced_size(width);
  const int reduced_height = reduced_size(height);
  // The page's first row under reduced row i, as the reducer takes it.
  const auto first_row = [&](int i) {
    if (whole) return std::min(i, height);
    return static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(i) * page.dpi / dpi, height));
  };
  // Reduced rows whose first dot is a whole number of the page's dots come every `step` rows;
  // bands begin and end only on them, so a band's reduced rows are the page's.
  const int step = whole ? 1 : dpi / std::gcd(page.dpi, dpi);
  const int margin = picture ? step * ((kToneMarginCells + step - 1) / step) : 0;
  const int band_cells = std::max(step, (whole ? kBandDots : kBandDots * dpi / page.dpi) / step * step);

  if (darkest) out.darkest.reset(reduced_width, reduced_height, reduced_dpi);
  if (picture) out.picture.reset(reduced_width, reduced_height, reduced_dpi);
  std::vector<qumoc::DotBox> cut;
  for (const qumoc::DotBox& box : boxes) {
    const qumoc::DotBox c = box.intersect(qumoc::DotBox{0, 0, width - 1, height - 1});
    cut.push_back(c);
    out.boxes.emplace_back();
    out.boxes.back().reset(c.empty() ? 0 : c.right - c.left + 1, c.empty() ? 0 : c.bottom - c.top + 1, page.dpi);
  }

  // The band is made at its largest once, so that no band after it allocates; its memory is
  // kept for the next page.
  static qumoc::PageRaster band;
  band.reset(width, std::min(height, first_row(std::min(reduced_height, band_cells + 2 * margin)) + 1), page.dpi);
  for (int r0 = 0; r0 < reduced_height; r0 += band_cells) {
    const int r1 = std::min(reduced_height, r0 + band_cells);
    const int a = std::max(0, r0 - margin);
    const int b = std::min(reduced_height, r1 + margin);
    const int top = first_row(a);
    band.reset(width, first_row(b) - top, page.dpi);
    page.rows(band, top);

    // The band's own rows: once each to the visitor and into the boxes.
    for (int y = first_row(r0); y < first_row(r1); ++y) {
      const std::uint8_t* row = band.row(y - top);
      if (visit) visit(y, row);
      for (std::size_t i = 0; i < cut.size(); ++i) {
        const qumoc::DotBox& c = cut[i];
        if (c.empty() || y < c.top || y > c.bottom) continue;
        copy_row(out.boxes[i], y - c.top,
                 std::span<const std::uint8_t>(row + static_cast<std::size_t>(c.left) * 3,
                                               static_cast<std::size_t>(c.right - c.left + 1) * 3));
      }
    }
    if (darkest) {
      qumoc::RasterReducer rows(band, dpi, qumoc::Reduction::Darkest);
      for (int r = r0; r < r1; ++r) copy_row(out.darkest, r, rows.row(r - a));
    }
    if (picture) {
      qumoc::RasterReducer tone(band, dpi, qumoc::Reduction::Tone);
      for (int r = r0; r < r1; ++r) copy_row(out.picture, r, tone.row(r - a));
    }
  }
  return out;
}

}  // namespace print_host
