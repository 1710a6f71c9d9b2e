// The page journal of banding printer DCs and its replay into the band bitmap (band_journal.h).
#include "gdi/band_journal.h"

#include "eng/blit.h"
#include "eng/engine_objects.h"
#include "gdi/blit.h"
#include "gdi/printer_dc.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <tuple>
#include <utility>

namespace winplat::gdi {

// ---- The journal ---------------------------------------------------------------------------

bool BandJournal::has_room(std::size_t bytes) const {
  if (bytes <= byte_limit - bytes_) return true;
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return false;
}

bool BandJournal::add(JournalEntry entry) {
  if (!has_room(entry.bytes)) return false;
  try {
    entries_.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  bytes_ += entries_.back().bytes;
  return true;
}

bool BandJournal::replay(OutputStage& stage, DcState& canvas) const {
  bool all = true;
  for (const JournalEntry& entry : entries_) all = entry.replay(stage, canvas) && all;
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
        entry.replay = [function, saved = std::make_tuple(args...)](OutputStage& stage, DcState&) {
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

bool printer_dc_journals(HDC hdc) {
  const auto dc = find_dc(hdc);
  if (dc == nullptr) return false;
  const DriverLock lock(dc->module->lock);
  return dc_is_alive(*dc) && dc->pdev->banding;
}

// ---- Blits in the journal ------------------------------------------------------------------

namespace {

std::size_t dots_bytes(const Bitmap& bitmap) {
  return static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * sizeof(std::uint32_t);
}

Bitmap copy_of(const Bitmap& from) {
  Bitmap to;
  to.width = from.width;
  to.height = from.height;
  to.bottom_up = from.bottom_up;
  to.monochrome = from.monochrome;
  const std::size_t count = dots_bytes(from) / sizeof(std::uint32_t);
  if (from.bits != nullptr && count != 0) {
    to.bits = winplat::recycled::make<std::uint32_t>(count, false);
    if (to.bits == nullptr) throw std::bad_alloc();
    std::memcpy(to.bits.get(), from.bits.get(), count * sizeof(std::uint32_t));
  } else if (from.packed != nullptr) {
    const std::size_t bytes = static_cast<std::size_t>(from.packed_stride()) * static_cast<std::size_t>(from.height);
    to.packed = winplat::recycled::make<BYTE>(bytes, false);
    if (to.packed == nullptr) throw std::bad_alloc();
    std::memcpy(to.packed.get(), from.packed.get(), bytes);
  }
  return to;
}

// The bytes of a DIB's dots as they lie in the application's memory: the run-length data, or the
// rows from the lowest address on.
std::pair<const BYTE*, std::size_t> dib_block(const eng::Pixels& p) {
  if (p.scan0 == nullptr) return {p.data, p.data_bytes};
  const std::size_t stride = static_cast<std::size_t>(p.delta < 0 ? -static_cast<long long>(p.delta) : p.delta);
  const BYTE* low = p.delta < 0 ? p.scan0 + static_cast<std::ptrdiff_t>(p.delta) * (p.height - 1) : p.scan0;
  return {low, stride * static_cast<std::size_t>(p.height)};
}

// A blit with its own copies of all it reads: the request points into them, so it is made in
// place and never moved.
struct SavedBlit {
  BlitRequest request;
  DcState state;   // the call's brush, colours, brush origin, stretch mode and clip
  DcState source;  // a DC's bitmap as the source, copied
  Bitmap mask;
  std::vector<BYTE> dib_bits;
  std::size_t bytes = sizeof(SavedBlit);

  SavedBlit() = default;
  SavedBlit(const SavedBlit&) = delete;
  SavedBlit& operator=(const SavedBlit&) = delete;

  // What the copies will hold, before any is made.
  static std::size_t measure(const DcState& s, const BlitRequest& r, bool need_source) {
    std::size_t bytes = sizeof(SavedBlit) + journal_bytes(s.brush->brush);
    if (s.clip) bytes += journal_bytes(*s.clip);
    if (r.mask != nullptr) bytes += dots_bytes(*r.mask);
    if (need_source && r.source_dc != nullptr && r.source_dc->bitmap != nullptr) {
      bytes += dots_bytes(r.source_dc->bitmap->bitmap);
    }
    if (need_source && r.dib) bytes += dib_block(r.dib->pixels).second + r.dib->colours.size() * sizeof(ULONG);
    return bytes;
  }

  // Throws std::bad_alloc when memory runs short.
  void take(const DcState& s, const BlitRequest& r, bool need_source) {
    bytes = measure(s, r, need_source);
    request = r;
    state.memory = true;
    state.brush = std::make_shared<GdiObject>(ObjectKind::Brush);
    state.brush->brush = s.brush->brush;
    state.bk_mode = s.bk_mode;
    state.bk_color = s.bk_color;
    state.text_color = s.text_color;
    state.brush_org = s.brush_org;
    state.stretch_mode = s.stretch_mode;
    state.color_adjustment = s.color_adjustment;
    state.clip = s.clip;
    request.source_dc = nullptr;
    request.dib.reset();
    if (need_source && r.source_dc != nullptr) {
      const DcState& from = *r.source_dc;
      if (from.bitmap != nullptr) {
        source.bitmap = std::make_shared<GdiObject>(ObjectKind::Bitmap);
        source.bitmap->bitmap = copy_of(from.bitmap->bitmap);
      }
      source.memory = true;
      source.origin = from.origin;
      source.bk_color = from.bk_color;
      source.text_color = from.text_color;
      request.source_dc = &source;
    }
    if (need_source && r.dib) {
      request.dib = *r.dib;
      const auto [low, size] = dib_block(r.dib->pixels);
      dib_bits.assign(low, low + size);
      eng::Pixels& p = request.dib->pixels;
      if (p.scan0 == nullptr) {
        p.data = dib_bits.data();
      } else {
        p.scan0 = dib_bits.data() + (p.scan0 - low);
      }
    }
    if (r.mask != nullptr) {
      mask = copy_of(*r.mask);
      request.mask = &mask;
    }
  }

  // The blit composed into the band bitmap: the band's dots of the page, cut by the call's clip.
  bool compose(const DcState& canvas) const {
    DcState target;
    target.memory = true;
    target.bitmap = canvas.bitmap;
    target.origin = canvas.origin;
    target.brush = state.brush;
    target.bk_mode = state.bk_mode;
    target.bk_color = state.bk_color;
    target.text_color = state.text_color;
    target.brush_org = state.brush_org;
    target.stretch_mode = state.stretch_mode;
    target.color_adjustment = state.color_adjustment;
    Region area = canvas.visible ? *canvas.visible : Region{};
    if (state.clip) area = Region::combine(area, *state.clip, RegionOp::And);
    return compose_blit(target, area, request);
  }
};

}  // namespace

bool journal_blit(HDC hdc, const DcState& state, const BlitRequest& request) {
  const auto dc = find_dc(hdc);
  if (dc == nullptr) return false;
  const DriverLock lock(dc->module->lock);
  if (!dc_is_alive(*dc)) return false;
  // Outside a page nothing is kept, as for figures.
  if (dc->state != DocumentState::InPage) return true;
  const ULONG fore = request.rop4 & 0xFF, back = (request.rop4 >> 8) & 0xFF;
  const bool masked = request.mask != nullptr && fore != back;
  const bool need_source = eng::rop3_uses_source(fore) || (masked && eng::rop3_uses_source(back));
  if (need_source && request.dib == std::nullopt &&
      (request.source_dc == nullptr || request.source_dc->bitmap == nullptr)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (state.brush == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (dc->journal == nullptr) dc->journal = std::make_shared<BandJournal>();
  // The copies are not made for a call the page has no room for.
  if (!dc->journal->has_room(SavedBlit::measure(state, request, need_source))) return false;
  try {
    auto saved = std::make_shared<SavedBlit>();
    saved->take(state, request, need_source);
    JournalEntry entry;
    entry.bytes = saved->bytes;
    entry.replay = [saved](OutputStage&, DcState& canvas) { return saved->compose(canvas); };
    return dc->journal->add(std::move(entry));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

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
    bitmap->bitmap.bits = winplat::recycled::make<std::uint32_t>(static_cast<std::size_t>(width) * height, false);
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
  dc.journal->replay(*canvas.stage, canvas);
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
