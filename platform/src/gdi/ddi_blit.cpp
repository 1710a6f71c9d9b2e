// Blits on printer DCs: the driver's bitmap hooks, and the engine's composition where the driver
// gives a blit back.
//   copy, same size:    DrvCopyBits; given back, DrvBitBlt SRCCOPY; then the call fails
//   copy, stretched or mirrored:
//                       DrvStretchBlt (stretch mode, colour adjustment, brush origin as the
//                       halftone origin); given back, EngStretchBlt into a destination-sized
//                       temporary that DrvCopyBits takes to the page
//   other operations, MaskBlt:
//                       DrvBitBlt (a stretched source stretched by the engine first; MaskBlt's mask
//                       with both rop3s); given back, the page's rectangle read back with
//                       DrvCopyBits, composed there with EngBitBlt, and sent back with DrvCopyBits
//   PatBlt, InvertRect: DrvBitBlt without a source; given back, the call fails
// Sources reach the driver as engine bitmaps: a DIB in its own format (run-length data, bit fields
// and top-down rows included) with a translation from its colours into the device palette
// (PAL_RGB), a memory DC's bitmap as 32-bit blue-first dots, a monochrome one as 1 bit a dot
// translated to the DC's text and background colours. Only hooks the surface claims are called; a
// band bitmap that claims none is composed into directly. Every temporary is released on every
// path.
#include "eng/blit.h"
#include "eng/clip_path.h"
#include "eng/engine_objects.h"
#include "gdi/blit.h"
#include "gdi/ddi_session.h"

#include <winplat/kernel.h>

#include <algorithm>

namespace winplat::gdi {

namespace {

using testing::DrawCall;
using testing::Rung;

using CopyBitsHook = BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
using StretchBltHook = BOOL(APIENTRY*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
                                       RECTL*, RECTL*, POINTL*, ULONG);

struct XlateDeleter {
  void operator()(XLATEOBJ* x) const { eng::delete_xlate(x); }
};
using XlatePtr = std::unique_ptr<XLATEOBJ, XlateDeleter>;

// A 24-bit engine bitmap on the device (so that it carries the device palette), locked while it
// lives.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (so_ != nullptr) EngUnlockSurface(so_);
    if (handle_ != nullptr) EngDeleteSurface(handle_);
  }
  bool make(LONG width, LONG height, HDEV hdev) {
    handle_ = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{width, height}, 0, BMF_24BPP, 0, nullptr));
    if (handle_ == nullptr || !EngAssociateSurface(handle_, hdev, 0)) return false;
    so_ = EngLockSurface(handle_);
    return so_ != nullptr;
  }
  SURFOBJ* so() const { return so_; }

 private:
  HSURF handle_ = nullptr;
  SURFOBJ* so_ = nullptr;
};

// The source as the driver receives it.
struct Source {
  SURFOBJ so{};
  XlatePtr xlate;
  RECTL rect{};  // in the source bitmap's own rows, edges as the call gave them
  std::vector<BYTE> packed;
};

void wrap(const eng::Pixels& p, SURFOBJ& so) {
  so.iType = STYPE_BITMAP;
  so.iBitmapFormat = p.format;
  so.sizlBitmap = {p.width, p.height};
  if (p.scan0 == nullptr) {  // run-length data
    so.pvBits = const_cast<BYTE*>(p.data);
    so.pvScan0 = so.pvBits;
    so.cjBits = p.data_bytes;
    return;
  }
  const LONG rows = p.height;
  const long long span = static_cast<long long>(p.delta < 0 ? -p.delta : p.delta);
  so.pvScan0 = p.scan0;
  so.lDelta = p.delta;
  so.fjBitmap = p.delta > 0 ? BMF_TOPDOWN : 0;
  so.pvBits = p.delta > 0 ? p.scan0 : p.scan0 + static_cast<std::ptrdiff_t>(p.delta) * (rows - 1);
  so.cjBits = static_cast<ULONG>(span * rows);
}

bool source_of(const BlitRequest& r, const DcState& state, Source& out) {
  const eng::PaletteForm device{PAL_RGB, {}};
  if (r.dib) {
    wrap(r.dib->pixels, out.so);
    out.xlate.reset(eng::make_xlate(r.dib->indexed ? &r.dib->colours : nullptr, r.dib->form, device));
    out.rect = {r.source.left, r.source.top - r.dib->top, r.source.right, r.source.bottom - r.dib->top};
    return true;
  }
  if (r.source_dc == nullptr || r.source_dc->bitmap == nullptr) return false;
  Bitmap& bitmap = r.source_dc->bitmap->bitmap;
  const POINT o = r.source_dc->origin;
  out.rect = {r.source.left + o.x, r.source.top + o.y, r.source.right + o.x, r.source.bottom + o.y};
  if (bitmap.monochrome) {
    // 0 takes the destination's text colour, 1 its background colour.
    wrap(pack_monochrome(bitmap, out.packed), out.so);
    const std::vector<ULONG> pair{state.text_color & 0xFFFFFF, state.bk_color & 0xFFFFFF};
    out.xlate.reset(eng::make_xlate(&pair, device, device));
    return true;
  }
  eng::Pixels p;
  p.width = bitmap.width;
  p.height = bitmap.height;
  p.format = BMF_32BPP;
  p.scan0 = reinterpret_cast<BYTE*>(bitmap.row(0));
  p.delta = static_cast<LONG>(bitmap.bottom_up ? -4 * bitmap.width : 4 * bitmap.width);
  wrap(p, out.so);
  out.xlate.reset(eng::make_xlate(nullptr, eng::PaletteForm{PAL_BGR, {}}, device));
  return true;
}

RECTL normal(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

enum class Outcome { Done, GivenBack, Error };

Outcome outcome_of(ULONG answer) {
  if (answer == DDI_ERROR) return Outcome::Error;
  return answer != 0 ? Outcome::Done : Outcome::GivenBack;
}

class Blit {
 public:
  Blit(HDC hdc, DcState& state, const BlitRequest& r) : hdc_(hdc), state_(state), r_(r) {}

  bool run() {
    dc_ = find_dc(hdc_);
    if (dc_ == nullptr) return false;
    DriverLock lock(dc_->module->lock);
    if (!dc_is_alive(*dc_)) return false;
    eng::SurfaceFacts facts;
    if (dc_->kind != DcKind::Device || dc_->pdev->surface_object == nullptr ||
        !eng::query_surface(dc_->pdev->surface, facts)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    surface_ = dc_->pdev->surface_object;
    hooks_ = facts.hooks;
    SetLastError(ERROR_SUCCESS);
    const Outcome outcome = route(facts.size);
    if (outcome == Outcome::Done) return caller_error_.kept_if(true);
    if (outcome == Outcome::GivenBack) {
      note_rung(hdc_, DrawCall::Blit, Rung::Failed, 0, 0);
      if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_NOT_SUPPORTED);
    }
    return false;
  }

 private:
  // Taken before the call clears the error for the driver's steps.
  kernel::CallerError caller_error_;
  template <typename Function>
  Function hook(ULONG index, FLONG flag) const {
    return (hooks_ & flag) != 0 ? driver_hook<Function>(*dc_, index) : nullptr;
  }

  // A bitmap surface that does not claim the hook is composed into by the engine itself.
  bool engine_surface(FLONG flag) const { return (hooks_ & flag) == 0 && surface_->iType == STYPE_BITMAP; }

  Outcome noted(Rung rung, ULONG index, BOOL answer) {
    note_rung(hdc_, DrawCall::Blit, rung, index, static_cast<ULONG>(answer));
    return outcome_of(static_cast<ULONG>(answer));
  }

  Outcome failed_memory() {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return Outcome::Error;
  }

  // A destination-sized temporary to the page, unscaled.
  Outcome send(SURFOBJ* temp) {
    POINTL origin{0, 0};
    if (const auto copy = hook<CopyBitsHook>(INDEX_DrvCopyBits, HOOK_COPYBITS); copy != nullptr) {
      return noted(Rung::Composed, INDEX_DrvCopyBits, copy(surface_, temp, clip_.get(), nullptr, &target_, &origin));
    }
    if (engine_surface(HOOK_COPYBITS)) {
      return noted(Rung::Composed, 0, EngCopyBits(surface_, temp, clip_.get(), nullptr, &target_, &origin));
    }
    return Outcome::GivenBack;
  }

  // The source stretched (or mirrored) by the engine into a destination-sized temporary.
  bool stretch_into(Temporary& temp) {
    if (!temp.make(width_, height_, dc_->pdev->hdev)) return false;
    RECTL dest{r_.target.left - target_.left, r_.target.top - target_.top, r_.target.right - target_.left,
               r_.target.bottom - target_.top};
    POINTL org{state_.brush_org.x, state_.brush_org.y};
    COLORADJUSTMENT ca = state_.color_adjustment;
    return EngStretchBlt(temp.so(), &source_.so, nullptr, nullptr, source_.xlate.get(), &ca, &org, &dest, &source_.rect,
                         nullptr, static_cast<ULONG>(state_.stretch_mode)) != FALSE;
  }

  Outcome route(SIZEL size) {
    target_ = normal(r_.target);
    width_ = target_.right - target_.left;
    height_ = target_.bottom - target_.top;
    if (width_ <= 0 || height_ <= 0) return Outcome::Done;
    Region area = Region::from_rect(0, 0, size.cx, size.cy);
    if (state_.clip) area = Region::combine(area, *state_.clip, RegionOp::And);
    if (Region::combine(area, Region::from_rect(target_.left, target_.top, target_.right, target_.bottom),
                        RegionOp::And)
            .empty()) {
      return Outcome::Done;  // nothing of it shows
    }
    clip_.reset(eng::make_clip(area, &target_, state_.clip_uniq, !state_.clip.has_value()));
    if (clip_ == nullptr) return failed_memory();

    const ULONG fore = r_.rop4 & 0xFF, back = (r_.rop4 >> 8) & 0xFF;
    const bool masked = r_.mask != nullptr && fore != back;
    const bool need_source = eng::rop3_uses_source(fore) || (masked && eng::rop3_uses_source(back));
    const bool need_pattern = eng::rop3_uses_pattern(fore) || (masked && eng::rop3_uses_pattern(back));
    if (need_source && !source_of(r_, state_, source_)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return Outcome::Error;
    }
    if (need_pattern) {
      if (state_.brush->brush.style == BS_NULL) return Outcome::Done;  // the null brush paints nothing
      DrawState s;
      s.bk_mode = state_.bk_mode;
      s.bk_color = state_.bk_color;
      s.text_color = state_.text_color;
      s.brush_org = state_.brush_org;
      brush_.reset(testing::create_brush(brush_spec_for(state_.brush->brush, s),
                                         driver_hook<PFN_DrvRealizeBrush>(*dc_, INDEX_DrvRealizeBrush), surface_));
      if (brush_ == nullptr) return failed_memory();
    }
    if (masked) {
      wrap(pack_monochrome(*r_.mask, mask_bits_), mask_);
    }
    const bool copy = need_source && !masked && fore == 0xCC && back == 0xCC;
    if (copy) return stretches(r_) ? stretched_copy() : plain_copy();
    return operation(need_source, masked);
  }

  Outcome plain_copy() {
    POINTL from{std::min(source_.rect.left, source_.rect.right), std::min(source_.rect.top, source_.rect.bottom)};
    if (const auto copy = hook<CopyBitsHook>(INDEX_DrvCopyBits, HOOK_COPYBITS); copy != nullptr) {
      const Outcome o =
          noted(Rung::Hook, INDEX_DrvCopyBits, copy(surface_, &source_.so, clip_.get(), source_.xlate.get(), &target_, &from));
      if (o != Outcome::GivenBack) return o;
    }
    if (const auto blt = hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt, HOOK_BITBLT); blt != nullptr) {
      return noted(Rung::OtherHook, INDEX_DrvBitBlt,
                   blt(surface_, &source_.so, nullptr, clip_.get(), source_.xlate.get(), &target_, &from, nullptr,
                       nullptr, nullptr, 0xCCCC));
    }
    if (engine_surface(HOOK_COPYBITS)) {
      return noted(Rung::Composed, 0,
                   EngCopyBits(surface_, &source_.so, clip_.get(), source_.xlate.get(), &target_, &from));
    }
    return Outcome::GivenBack;
  }

  Outcome stretched_copy() {
    if (const auto stretch = hook<StretchBltHook>(INDEX_DrvStretchBlt, HOOK_STRETCHBLT); stretch != nullptr) {
      RECTL dest = r_.target;
      COLORADJUSTMENT ca = state_.color_adjustment;
      POINTL org{state_.brush_org.x, state_.brush_org.y};
      const Outcome o = noted(Rung::Hook, INDEX_DrvStretchBlt,
                              stretch(surface_, &source_.so, nullptr, clip_.get(), source_.xlate.get(), &ca, &org,
                                      &dest, &source_.rect, nullptr, static_cast<ULONG>(state_.stretch_mode)));
      if (o != Outcome::GivenBack) return o;
    }
    Temporary temp;
    if (!stretch_into(temp)) return failed_memory();
    return send(temp.so());
  }

  Outcome operation(bool need_source, bool masked) {
    POINTL org{state_.brush_org.x, state_.brush_org.y};
    SURFOBJ* mask = masked ? &mask_ : nullptr;
    POINTL mask_at{r_.mask_org.x, r_.mask_org.y};
    const auto blt = hook<PFN_DrvBitBlt>(INDEX_DrvBitBlt, HOOK_BITBLT);
    if (!need_source) {
      if (blt != nullptr) {
        const Outcome o = noted(Rung::Hook, INDEX_DrvBitBlt,
                                blt(surface_, nullptr, mask, clip_.get(), nullptr, &target_, nullptr,
                                    masked ? &mask_at : nullptr, brush_.get(), &org, r_.rop4));
        if (o != Outcome::GivenBack || !engine_surface(HOOK_BITBLT)) return o;
      }
      if (engine_surface(HOOK_BITBLT)) {
        return noted(Rung::Composed, 0,
                     EngBitBlt(surface_, nullptr, mask, clip_.get(), nullptr, &target_, nullptr,
                               masked ? &mask_at : nullptr, brush_.get(), &org, r_.rop4));
      }
      return Outcome::GivenBack;
    }
    // The driver's raster operations take sources unscaled: the engine stretches first.
    SURFOBJ* source = &source_.so;
    XLATEOBJ* xlate = source_.xlate.get();
    POINTL from{std::min(source_.rect.left, source_.rect.right), std::min(source_.rect.top, source_.rect.bottom)};
    Temporary stretched;
    if (stretches(r_)) {
      if (!stretch_into(stretched)) return failed_memory();
      source = stretched.so();
      xlate = nullptr;
      from = {0, 0};
    }
    if (blt != nullptr) {
      const Outcome o = noted(Rung::Hook, INDEX_DrvBitBlt,
                              blt(surface_, source, mask, clip_.get(), xlate, &target_, &from,
                                  masked ? &mask_at : nullptr, brush_.get(), &org, r_.rop4));
      if (o != Outcome::GivenBack) return o;
    }
    if (engine_surface(HOOK_BITBLT)) {
      return noted(Rung::Composed, 0,
                   EngBitBlt(surface_, source, mask, clip_.get(), xlate, &target_, &from, masked ? &mask_at : nullptr,
                             brush_.get(), &org, r_.rop4));
    }
    // The page's rectangle read back (a printer answers white), composed there, sent again.
    Temporary page;
    if (!page.make(width_, height_, dc_->pdev->hdev)) return failed_memory();
    RECTL whole{0, 0, width_, height_};
    POINTL at{target_.left, target_.top};
    const auto copy = hook<CopyBitsHook>(INDEX_DrvCopyBits, HOOK_COPYBITS);
    if (copy == nullptr) return Outcome::GivenBack;
    if (copy(page.so(), surface_, nullptr, nullptr, &whole, &at) == FALSE) EngEraseSurface(page.so(), &whole, 0xFFFFFF);
    POINTL page_org{org.x - target_.left, org.y - target_.top};
    if (!EngBitBlt(page.so(), source, mask, nullptr, xlate, &whole, &from, masked ? &mask_at : nullptr, brush_.get(),
                   &page_org, r_.rop4)) {
      return failed_memory();
    }
    return send(page.so());
  }

  HDC hdc_;
  DcState& state_;
  const BlitRequest& r_;
  std::shared_ptr<PrinterDc> dc_;
  SURFOBJ* surface_ = nullptr;
  FLONG hooks_ = 0;
  RECTL target_{};
  LONG width_ = 0;
  LONG height_ = 0;
  ClipPtr clip_;
  Source source_;
  testing::EngineBrush brush_;
  std::vector<BYTE> mask_bits_;
  SURFOBJ mask_{};
};

}  // namespace

bool printer_blit(HDC hdc, DcState& state, const BlitRequest& request) {
  Blit blit(hdc, state, request);
  return blit.run();
}

}  // namespace winplat::gdi
