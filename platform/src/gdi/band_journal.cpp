// The page journal of banding printer DCs and its replay into the band bitmap (band_journal.h).
#include "gdi/band_journal.h"

#include "eng/engine_objects.h"
#include "gdi/printer_dc.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <new>
#include <tuple>
#include <utility>

namespace winplat::gdi {

// ---- The journal ---------------------------------------------------------------------------

bool BandJournal::add(JournalEntry entry) {
  if (entry.bytes > byte_limit - bytes_) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  bytes_ += entry.bytes;
  entries_.push_back(std::move(entry));
  return true;
}

bool BandJournal::replay(OutputStage& stage) const {
  bool all = true;
  for (const JournalEntry& entry : entries_) all = entry.replay(stage) && all;
  return all;
}

void BandJournal::clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  bytes_ = 0;
}

std::size_t journal_bytes(const Region& region) { return sizeof(Region) + region.rects().size() * sizeof(RECTL); }

std::size_t journal_bytes(const Brush& brush) {
  // Patterns are shared between copies, but a page may hold many different ones: each copy is
  // counted, which errs on the safe side.
  return sizeof(Brush) + (brush.pattern != nullptr ? brush.pattern->size() * sizeof(std::uint32_t) : 0);
}

std::size_t journal_bytes(const DrawState& state) {
  std::size_t bytes = sizeof(DrawState) + state.pen_dashes.size() * sizeof(double) +
                      state.pen.user_style.size() * sizeof(DWORD) + journal_bytes(state.pen.brush) +
                      journal_bytes(state.brush);
  if (state.clip) bytes += journal_bytes(*state.clip);
  return bytes;
}

std::size_t journal_bytes(const Figure& figure) {
  std::size_t bytes = sizeof(Figure) + journal_bytes(figure.state);
  for (const Subpath& sub : figure.path) {
    bytes += sizeof(Subpath) + sub.points.size() * sizeof(POINTFIX) + (sub.bezier.size() + 7) / 8;
  }
  return bytes;
}

namespace {

// ---- The printer DC's stage ----------------------------------------------------------------

class PrinterStage final : public OutputStage {
 public:
  explicit PrinterStage(HDC hdc) : hdc_(hdc), driver_(make_ddi_stage(hdc)) {}

  bool stroke(const Figure& figure) override { return call(&OutputStage::stroke, journal_bytes(figure), figure); }
  bool fill(const Figure& figure) override { return call(&OutputStage::fill, journal_bytes(figure), figure); }
  bool stroke_and_fill(const Figure& figure) override {
    return call(&OutputStage::stroke_and_fill, journal_bytes(figure), figure);
  }
  bool fill_region(const Region& region, const Brush& brush, int rop2, const DrawState& state) override {
    return call(&OutputStage::fill_region,
                journal_bytes(region) + journal_bytes(brush) + sizeof(int) + journal_bytes(state), region, brush,
                rop2, state);
  }

 private:
  // The call on the driver's stage, or its copy in the page's journal on a banding surface. The
  // copies of the arguments are the snapshot of the DC's state that the replay draws with.
  template <typename... Params, typename... Args>
  bool call(bool (OutputStage::*function)(Params...), std::size_t bytes, const Args&... args) {
    {
      const auto dc = find_dc(hdc_);
      if (dc == nullptr) return false;
      const DriverLock lock(dc->module->lock);
      if (!dc_is_alive(*dc)) return false;
      if (dc->pdev->banding) {
        // Outside a page there is nothing to draw on, and nothing is kept, as a driver would
        // keep nothing of a call outside its page.
        if (dc->state != DocumentState::InPage) return true;
        if (dc->journal == nullptr) dc->journal = std::make_shared<BandJournal>();
        JournalEntry entry;
        entry.bytes = bytes;
        entry.replay = [function, saved = std::make_tuple(args...)](OutputStage& stage) {
          return std::apply([&](const auto&... a) { return (stage.*function)(a...); }, saved);
        };
        return dc->journal->add(std::move(entry));
      }
    }
    return (driver_.get()->*function)(args...);
  }

  HDC hdc_;
  std::shared_ptr<OutputStage> driver_;
};

}  // namespace

std::shared_ptr<OutputStage> make_printer_stage(HDC hdc) { return std::make_shared<PrinterStage>(hdc); }

// ---- Replay into the band bitmap -----------------------------------------------------------

struct BandCanvas::State {
  DcState dc;
};

BandCanvas::BandCanvas() : state_(std::make_unique<State>()) {}
BandCanvas::~BandCanvas() = default;

bool BandCanvas::draw(const PrinterDc& dc, SURFOBJ* band, POINTL origin) {
  if (dc.journal == nullptr || dc.journal->empty()) return true;
  if (band == nullptr || band->iBitmapFormat != BMF_24BPP || band->pvScan0 == nullptr || band->sizlBitmap.cx <= 0 ||
      band->sizlBitmap.cy <= 0 ||
      (band->lDelta >= 0 ? band->lDelta : -static_cast<std::int64_t>(band->lDelta)) <
          static_cast<std::int64_t>(band->sizlBitmap.cx) * 3) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const LONG width = band->sizlBitmap.cx;
  const LONG height = band->sizlBitmap.cy;
  DcState& canvas = state_->dc;
  if (canvas.bitmap == nullptr || canvas.bitmap->bitmap.width != width || canvas.bitmap->bitmap.height != height) {
    auto bitmap = std::make_shared<GdiObject>(ObjectKind::Bitmap);
    bitmap->bitmap.width = width;
    bitmap->bitmap.height = height;
    bitmap->bitmap.bits.reset(new (std::nothrow) std::uint32_t[static_cast<std::size_t>(width) * height]);
    if (bitmap->bitmap.bits == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    canvas.memory = true;
    canvas.bitmap = std::move(bitmap);
    canvas.stage = nullptr;
  }
  Bitmap& pixels = canvas.bitmap->bitmap;
  const auto row_of = [band](LONG y) {
    return static_cast<BYTE*>(band->pvScan0) + static_cast<std::ptrdiff_t>(y) * band->lDelta;
  };
  // The band as the driver left it (erased to white, as a rule), in the raster's dots.
  for (LONG y = 0; y < height; ++y) {
    const BYTE* in = row_of(y);
    std::uint32_t* out = pixels.row(y);
    for (LONG x = 0; x < width; ++x, in += 3) {
      out[x] = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    }
  }
  // The DC draws in page dots: the band's dot (0, 0) is the page's `origin`, and nothing may
  // reach past the band or the page.
  const LONG page_width = static_cast<LONG>(dc.pdev->gdi.ulHorzRes);
  const LONG page_height = static_cast<LONG>(dc.pdev->gdi.ulVertRes);
  const std::int64_t left = std::max<std::int64_t>(origin.x, 0);
  const std::int64_t top = std::max<std::int64_t>(origin.y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{origin.x} + width, page_width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{origin.y} + height, page_height);
  if (left >= right || top >= bottom) return true;
  canvas.origin = {-origin.x, -origin.y};
  canvas.visible = Region::from_rect(static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                                     static_cast<LONG>(bottom));
  if (canvas.stage == nullptr) canvas.stage = make_raster_stage(canvas);
  dc.journal->replay(*canvas.stage);
  for (LONG y = 0; y < height; ++y) {
    BYTE* out = row_of(y);
    const std::uint32_t* in = pixels.row(y);
    for (LONG x = 0; x < width; ++x, out += 3) {
      out[0] = static_cast<BYTE>(in[x] >> 16);
      out[1] = static_cast<BYTE>(in[x] >> 8);
      out[2] = static_cast<BYTE>(in[x]);
    }
  }
  return true;
}

}  // namespace winplat::gdi
