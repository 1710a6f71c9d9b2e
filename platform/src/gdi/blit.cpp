// The GDI's blits: BitBlt, StretchBlt, PatBlt, InvertRect, MaskBlt, StretchDIBits and
// SetDIBitsToDevice, with the stretch mode and colour adjustment they use. The calls settle the
// geometry (logical to device units, the DIB's rows) and hand a BlitRequest to the DC's output:
// memory and window DCs compose into their bitmap with the engine's compositor, so a memory DC
// renders exactly what the engine composes for a printer; printer DCs go to the driver.
#include "gdi/blit.h"

#include "gdi/call_journal.h"

#include "eng/blit.h"
#include "gdi/figure.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace winplat::gdi {

namespace {

// Rounds to the nearest LONG, halves away from zero (2.5 gives 3, -2.5 gives -3), and clamps to
// the LONG range; a NaN (the only value unequal to itself) gives 0.
LONG to_long(double v) {
  if (!(v == v)) return 0;
  return static_cast<LONG>(std::clamp(std::lround(v), static_cast<long>(std::numeric_limits<LONG>::min()),
                                      static_cast<long>(std::numeric_limits<LONG>::max())));
}

// A logical rectangle given by corner and extent, in device units (edges stay in their order, so
// a negative extent stays inverted).
RECTL device_rect(const DcState& state, LONG x, LONG y, LONG w, LONG h) {
  // Each corner goes through the transform on its own, so a mirroring mapping or a negative extent
  // leaves left greater than right rather than swapping the edges.
  const XFORM xf = device_transform(state.coords);
  double l = 0, t = 0, r = 0, b = 0;
  apply(xf, x, y, l, t);
  // The far corner is summed in double, so x + w cannot overflow LONG before the transform; under
  // an identity mapping, x = 10 and w = -4 give left 10 and right 6.
  apply(xf, static_cast<double>(x) + w, static_cast<double>(y) + h, r, b);
  return {to_long(l), to_long(t), to_long(r), to_long(b)};
}

// A 32-bit view of the bitmap for the compositor, starting at row(0); for a bottom-up bitmap the
// delta is negative, so a width of 100 gives -400 and each next row lies lower in memory.
eng::Pixels pixels_of_bitmap(Bitmap& bitmap) {
  eng::Pixels p;
  p.width = bitmap.width;
  p.height = bitmap.height;
  p.format = BMF_32BPP;
  p.scan0 = reinterpret_cast<BYTE*>(bitmap.row(0));
  p.delta = static_cast<LONG>(bitmap.bottom_up ? -4 * bitmap.width : 4 * bitmap.width);
  return p;
}

// The DC's brush as the compositor tiles it over the bitmap; false for the null brush.
bool pattern_of_brush(const DcState& s, eng::Pattern& out, std::vector<std::uint32_t>& dots) {
  // Only hatched and pattern brushes become tiles; any other style is a single value.
  const Brush& brush = s.brush->brush;
  out = eng::Pattern{};
  switch (brush.style) {
    case BS_NULL:
      return false;
    case BS_HATCHED:
      // Eight rows of eight dots (a 32-byte stride): bit 7 of a hatch row is the leftmost dot and
      // takes the brush colour, while clear bits take the DC's background colour.
      dots.resize(64);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const bool line = ((hatch_rows[brush.hatch][y] >> (7 - x)) & 1) != 0;
          dots[static_cast<std::size_t>(y) * 8 + x] = dot_of(line ? brush.color : s.bk_color);
        }
      }
      out.pixels = {reinterpret_cast<BYTE*>(dots.data()), 32, 8, 8, BMF_32BPP, nullptr, 0};
      break;
    case BS_PATTERN: {
      // The copy into `dots` lets a monochrome pattern be recoloured without touching the brush:
      // nonzero dots take the background colour and zero dots the text colour.
      if (brush.pattern == nullptr || brush.pattern_width <= 0 || brush.pattern_height <= 0) return false;
      dots = *brush.pattern;
      if (brush.monochrome) {
        for (auto& d : dots) d = dot_of(d != 0 ? s.bk_color : s.text_color);
      }
      out.pixels = {reinterpret_cast<BYTE*>(dots.data()), 4 * brush.pattern_width, brush.pattern_width,
                    brush.pattern_height, BMF_32BPP, nullptr, 0};
      break;
    }
    default:
      // The solid case returns here, so it skips the two lines below and keeps Pattern{}'s other
      // fields.
      out.value = dot_of(brush.color);
      return true;
  }
  // The tile origin is moved by the DC's origin, just as the target and clip rectangles are in
  // compose_blit, so the tiles line up with the bitmap dots they land on.
  out.solid = false;
  out.origin = {s.brush_org.x + s.origin.x, s.brush_org.y + s.origin.y};
  return true;
}

}  // namespace

// Builds one eng::Composition from the request, in the bitmap's own coordinates (DC units plus the
// DC origin), then runs the compositor. A colour source drawn onto a monochrome bitmap gets a
// threshold pass afterwards.
bool compose_blit(DcState& s, const Region& area, const BlitRequest& r) {
  if (s.bitmap == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  Bitmap& bitmap = s.bitmap->bitmap;
  eng::Pixels target = pixels_of_bitmap(bitmap);
  std::vector<RECTL> clip;
  // The area's rectangles are in the DC's units; the compositor cuts to them in bitmap
  // coordinates.
  for (RECTL rect : area.rects()) {
    rect.left += s.origin.x, rect.right += s.origin.x, rect.top += s.origin.y, rect.bottom += s.origin.y;
    clip.push_back(rect);
  }
  // The low byte is the foreground rop3 and the next the background; with no mask, or equal bytes
  // such as 0xCCCC, the mask is ignored.
  const ULONG fore = r.rop4 & 0xFF, back = (r.rop4 >> 8) & 0xFF;
  const bool masked = r.mask != nullptr && fore != back;
  // The background operation counts only when masked, so a source or pattern read only by it is
  // not fetched otherwise.
  const bool need_source = eng::rop3_uses_source(fore) || (masked && eng::rop3_uses_source(back));
  const bool need_pattern = eng::rop3_uses_pattern(fore) || (masked && eng::rop3_uses_pattern(back));

  eng::Composition c;
  c.target = &target;
  c.target_rect = {r.target.left + s.origin.x, r.target.top + s.origin.y, r.target.right + s.origin.x,
                   r.target.bottom + s.origin.y};
  // Kept for operations without a source, which still need a rectangle the same size as the
  // target.
  c.source_rect = c.target_rect;
  c.rop4 = r.rop4;
  c.stretch = true;
  c.mode = static_cast<ULONG>(s.stretch_mode);
  c.clip = &clip;

  eng::Pixels source;
  eng::Colours colours;
  if (need_source) {
    if (r.source_dc != nullptr) {
      if (r.source_dc->bitmap == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
      }
      Bitmap& from = r.source_dc->bitmap->bitmap;
      source = pixels_of_bitmap(from);
      const POINT o = r.source_dc->origin;
      c.source_rect = {r.source.left + o.x, r.source.top + o.y, r.source.right + o.x, r.source.bottom + o.y};
      // A monochrome source into a colour bitmap is drawn with two colours: index 0 takes the text
      // colour and index 1 the background colour.
      if (from.monochrome && !bitmap.monochrome) {
        colours.kind = eng::Colours::Kind::TwoColour;
        colours.pair[0] = dot_of(s.text_color);
        colours.pair[1] = dot_of(s.bk_color);
      }
    } else if (r.dib) {
      source = r.dib->pixels;
      colours = dib_colours_for_surface(*r.dib);
      // The view's rows start `top` rows into the image, so rectangle rows counted from the
      // image's top are moved up by it.
      c.source_rect = {r.source.left, r.source.top - r.dib->top, r.source.right, r.source.bottom - r.dib->top};
    } else {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    c.source = &source;
    c.colours = &colours;
  }
  std::vector<std::uint32_t> pattern_dots;
  eng::Pattern pattern;
  if (need_pattern) {
    // Success without drawing: a null brush leaves the target untouched, even when the operation
    // also reads the source.
    if (!pattern_of_brush(s, pattern, pattern_dots)) return true;  // the null brush paints nothing
    c.pattern = &pattern;
  }
  std::vector<BYTE> mask_bits;
  eng::Pixels mask;
  if (masked) {
    // Either points at the mask's own packed bits or fills mask_bits, which is why mask_bits is
    // declared here, to live until compose runs.
    mask = pack_monochrome(*r.mask, mask_bits);
    c.mask = &mask;
    c.mask_origin = {r.mask_org.x, r.mask_org.y};
  }
  if (!eng::compose(c)) return false;
  if (need_source && r.source_dc != nullptr && bitmap.monochrome && !r.source_dc->bitmap->bitmap.monochrome) {
    // A colour source onto a monochrome bitmap: the dots it wrote become white where they had the
    // source DC's background colour and black elsewhere.
    const std::uint32_t key = dot_of(r.source_dc->bk_color);
    // Only dots inside both the clip and the target are rewritten; a dot whose colour equals the
    // source DC's background becomes white (0xFFFFFF) and any other dot becomes 0.
    for (const RECTL& rect : clip) {
      const RECTL t = c.target_rect;
      // The target is normalised first, so a mirrored target {50,10,20,30} still covers x 20..50.
      const LONG l = std::max(rect.left, std::min(t.left, t.right)), rr = std::min(rect.right, std::max(t.left, t.right));
      const LONG tt = std::max(rect.top, std::min(t.top, t.bottom)), b = std::min(rect.bottom, std::max(t.top, t.bottom));
      for (LONG y = tt; y < b; ++y) {
        for (LONG x = l; x < rr; ++x) {
          std::uint32_t& d = bitmap.row(y)[x];
          d = (d & 0xFFFFFF) == key ? 0xFFFFFF : 0;
        }
      }
    }
  }
  return true;
}

namespace {

// Printer DCs never reach compose_blit: they journal the blit when banding or hand it to the
// driver. Other DCs compose into their bitmap, cut to the region returned by effective_region; a
// failed lookup there fails the blit.
bool run(HDC hdc, const BlitRequest& r) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return false;
  if (state->printer_dc != nullptr) {
    // A banding surface takes the page's blits into its journal, for the band loop to compose.
    if (printer_dc_journals(state->printer_dc)) return journal_blit(state->printer_dc, *state, r);
    return printer_blit(hdc, *state, r);
  }
  const auto area = effective_region(hdc, nullptr);
  if (!area) return false;
  return compose_blit(*state, *area, r);
}

// The rop3 of a GDI raster operation, as the DDI's rop4 without a mask.
ULONG rop4_of(DWORD rop) {
  // The rop3 sits in bits 16 to 23 of a GDI raster code, and is copied into both bytes so that
  // foreground and background agree; SRCCOPY, 0x00CC0020, gives 0xCCCC.
  const ULONG rop3 = (rop >> 16) & 0xFF;
  return rop3 | (rop3 << 8);
}

}  // namespace

// A monochrome bitmap packed one bit a dot (a white dot is 1), rows top-down.
eng::Pixels pack_monochrome(const Bitmap& mask, std::vector<BYTE>& bits) {
  const LONG stride = mask.packed_stride();
  // An existing packed form is returned as is, leaving `bits` untouched.
  if (mask.packed != nullptr) return {mask.packed.get(), stride, mask.width, mask.height, BMF_1BPP, nullptr, 0};
  bits.assign(static_cast<std::size_t>(stride) * mask.height, 0);
  // row() is only read here; the const_cast exists because it is not callable on a const Bitmap.
  Bitmap& m = const_cast<Bitmap&>(mask);
  for (LONG y = 0; y < mask.height; ++y) {
    const std::uint32_t* row = m.row(y);
    BYTE* out = bits.data() + static_cast<std::size_t>(y) * stride;
    // A byte's eight dots gathered in a register, then stored once.
    for (LONG x = 0; x < mask.width; x += 8) {
      const LONG end = std::min<LONG>(x + 8, mask.width);
      unsigned byte = 0;
      // Any nonzero colour counts as 1, and dot x lands in bit 7 of its byte; a width of 10 gives
      // two bytes a row, the second holding only bits 7 and 6.
      for (LONG k = x; k < end; ++k) byte |= ((row[k] & 0xFFFFFF) != 0 ? 0x80u : 0u) >> (k - x);
      out[x / 8] = static_cast<BYTE>(byte);
    }
  }
  return {bits.data(), stride, mask.width, mask.height, BMF_1BPP, nullptr, 0};
}

// True when either axis is flipped in one rectangle but not the other, or the sizes differ; target
// {0,0,10,10} with source {10,0,0,10} mirrors. Sizes are taken in long long, so extreme edges
// cannot overflow.
bool stretches(const BlitRequest& r) {
  const bool target_x = r.target.left > r.target.right, target_y = r.target.top > r.target.bottom;
  const bool source_x = r.source.left > r.source.right, source_y = r.source.top > r.source.bottom;
  const auto size = [](LONG a, LONG b) { return std::llabs(static_cast<long long>(b) - a); };
  return target_x != source_x || target_y != source_y ||
         size(r.target.left, r.target.right) != size(r.source.left, r.source.right) ||
         size(r.target.top, r.target.bottom) != size(r.source.top, r.source.bottom);
}

}  // namespace winplat::gdi

// ---- Exports -------------------------------------------------------------------------------

using namespace winplat::gdi;

namespace {

// Decides the source with the same test as compose_blit. A needed source must be a DC that exists
// and is not a printer DC; it is mapped through its own DC's transform. Otherwise the source
// rectangle copies the target. mask_blt is set whenever a mask is passed, even when the two
// operations agree.
BOOL dc_blit(HDC hdc, const RECTL& target, HDC hdcSrc, LONG xs, LONG ys, LONG ws, LONG hs, ULONG rop4,
             const Bitmap* mask = nullptr, POINT mask_org = {0, 0}) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return FALSE;
  BlitRequest r;
  r.target = target;
  r.rop4 = rop4;
  r.mask = mask;
  r.mask_org = mask_org;
  r.mask_blt = mask != nullptr;
  std::shared_ptr<DcState> source;
  const ULONG fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
  if (winplat::eng::rop3_uses_source(fore) || (mask != nullptr && winplat::eng::rop3_uses_source(back))) {
    source = hdcSrc != nullptr ? find_dc_state(hdcSrc) : nullptr;
    if (source == nullptr || source->printer_dc != nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    r.source_dc = source.get();
    r.source = device_rect(*source, xs, ys, ws, hs);
  } else {
    r.source = {target.left, target.top, target.right, target.bottom};
  }
  return run(hdc, r) ? TRUE : FALSE;
}

LONG clamped(long long v) {
  return static_cast<LONG>(std::clamp<long long>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

// A DIB's source rectangle with rows counted from the image's top; a bottom-up DIB's rectangle
// stands on its lower-left corner.
RECTL dib_source_rect(const DibView& dib, LONG x, LONG y, LONG w, LONG h) {
  // Top-down rows are used as given. For a bottom-up DIB, y counts up from the bottom: with a
  // height of 100, y = 10 and h = 20 give bottom 90 and top 70.
  const long long right = static_cast<long long>(x) + w;
  if (!dib.bottom_up) return {x, y, clamped(right), clamped(static_cast<long long>(y) + h)};
  const long long bottom = static_cast<long long>(dib.height) - y;
  return {x, clamped(bottom - h), clamped(right), clamped(bottom)};
}

std::shared_ptr<GdiObject> mask_bitmap(HBITMAP hbm) {
  // A null handle means no mask, rather than an error.
  return hbm == nullptr ? nullptr : find_object(reinterpret_cast<HGDIOBJ>(hbm), ObjectKind::Bitmap);
}

}  // namespace

extern "C" {

WINPLAT_EXPORT BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return FALSE;
  // The source reuses the target's logical extent, so the two sizes can differ only through the
  // two DCs' transforms.
  return dc_blit(hdc, device_rect(*state, x, y, cx, cy), hdcSrc, x1, y1, cx, cy, rop4_of(rop));
}

WINPLAT_EXPORT BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                                      int ySrc, int wSrc, int hSrc, DWORD rop) {
  const auto state = find_dc_state(hdcDest);
  if (state == nullptr) return FALSE;
  return dc_blit(hdcDest, device_rect(*state, xDest, yDest, wDest, hDest), hdcSrc, xSrc, ySrc, wSrc, hSrc,
                 rop4_of(rop));
}

WINPLAT_EXPORT BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return FALSE;
  const ULONG rop4 = rop4_of(rop);
  // A raster code that reads a source is refused.
  if (winplat::eng::rop3_uses_source(rop4 & 0xFF)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECTL target = device_rect(*state, x, y, w, h);
  // The edges are ordered so that a negative extent paints the same rectangle instead of
  // mirroring.
  target = {std::min(target.left, target.right), std::min(target.top, target.bottom), std::max(target.left, target.right),
            std::max(target.top, target.bottom)};
  return dc_blit(hdc, target, nullptr, 0, 0, 0, 0, rop4);
}

WINPLAT_EXPORT BOOL WINAPI InvertRect(HDC hdc, const RECT* lprc) {
  if (lprc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The extent is right minus left, so an inverted RECT gives a negative extent, which PatBlt
  // reorders.
  return PatBlt(hdc, lprc->left, lprc->top, lprc->right - lprc->left, lprc->bottom - lprc->top, DSTINVERT);
}

WINPLAT_EXPORT BOOL WINAPI MaskBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc,
                                   int ySrc, HBITMAP hbmMask, int xMask, int yMask, DWORD rop) {
  const auto state = find_dc_state(hdcDest);
  if (state == nullptr) return FALSE;
  // The foreground rop3 comes from bits 16 to 23 and the background from bits 24 to 31.
  const ULONG fore = (rop >> 16) & 0xFF, back = (rop >> 24) & 0xFF;
  const auto mask = mask_bitmap(hbmMask);
  // Passing a handle that is not found, or a bitmap that is not monochrome, fails the call; no
  // handle at all means an unmasked blit.
  if (hbmMask != nullptr && (mask == nullptr || !mask->bitmap.monochrome)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECTL target = device_rect(*state, xDest, yDest, width, height);
  if (mask == nullptr) return dc_blit(hdcDest, target, hdcSrc, xSrc, ySrc, width, height, fore | (fore << 8));
  return dc_blit(hdcDest, target, hdcSrc, xSrc, ySrc, width, height, fore | (back << 8), &mask->bitmap,
                 POINT{xMask, yMask});
}

WINPLAT_EXPORT int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                                        int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi,
                                        UINT iUsage, DWORD rop) {
  // The call is recorded before any check, so it appears even when the DC or arguments are refused
  // below.
  journal_call(hdc, "StretchDIBits", {xDest, yDest, DestWidth, DestHeight, xSrc, ySrc, SrcWidth, SrcHeight,
                                       lpbmi != nullptr ? lpbmi->bmiHeader.biWidth : 0,
                                       lpbmi != nullptr ? lpbmi->bmiHeader.biHeight : 0,
                                       lpbmi != nullptr ? lpbmi->bmiHeader.biBitCount : 0, iUsage, rop});
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return 0;
  // Only DIB_RGB_COLORS gets a view, over all of the DIB's scans; any other usage fails as an
  // invalid parameter.
  auto view = iUsage == DIB_RGB_COLORS ? dib_view(lpbmi, lpBits, 0, std::numeric_limits<UINT>::max()) : std::nullopt;
  if (!view) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BlitRequest r;
  r.target = device_rect(*state, xDest, yDest, DestWidth, DestHeight);
  r.source = dib_source_rect(*view, xSrc, ySrc, SrcWidth, SrcHeight);
  r.dib = std::move(view);
  r.rop4 = rop4_of(rop);
  if (!run(hdc, r)) return 0;
  // On success, returns the number of source rows asked for, whatever their direction.
  return std::abs(SrcHeight);
}

WINPLAT_EXPORT int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                                            UINT StartScan, UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi,
                                            UINT ColorUse) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return 0;
  // Sizes beyond the LONG range cannot become a rectangle, and no lines means nothing to draw.
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF || cLines == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto view = ColorUse == DIB_RGB_COLORS ? dib_view(lpbmi, lpvBits, StartScan, cLines) : std::nullopt;
  if (!view) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const LONG width = static_cast<LONG>(w), height = static_cast<LONG>(h);
  BlitRequest r;
  r.target = device_rect(*state, xDest, yDest, width, height);
  // Unscaled whatever the DC's transform: the device size is the source's.
  r.target.right = r.target.left + width;
  r.target.bottom = r.target.top + height;
  r.source = dib_source_rect(*view, xSrc, ySrc, width, height);
  r.dib = std::move(view);
  // A plain copy of the source in both halves of the rop4.
  r.rop4 = 0xCCCC;
  if (!run(hdc, r)) return 0;
  // Reports the scan count passed in, not the rows actually drawn.
  return static_cast<int>(cLines);
}

WINPLAT_EXPORT int WINAPI SetStretchBltMode(HDC hdc, int mode) {
  journal_call(hdc, "SetStretchBltMode", {mode});
  const auto state = find_dc_state(hdc);
  // The error is set only for a bad mode on a valid DC; an unknown DC fails without setting it.
  if (state == nullptr || mode < STRETCH_ANDSCANS || mode > STRETCH_HALFTONE) {
    if (state != nullptr) SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Returns the previous mode.
  return std::exchange(state->stretch_mode, mode);
}

WINPLAT_EXPORT int WINAPI GetStretchBltMode(HDC hdc) {
  const auto state = find_dc_state(hdc);
  return state == nullptr ? 0 : state->stretch_mode;
}

WINPLAT_EXPORT BOOL WINAPI SetColorAdjustment(HDC hdc, const COLORADJUSTMENT* lpca) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return FALSE;
  // The size field must match this structure exactly.
  if (lpca == nullptr || lpca->caSize != sizeof(COLORADJUSTMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  state->color_adjustment = *lpca;
  return TRUE;
}

WINPLAT_EXPORT BOOL WINAPI GetColorAdjustment(HDC hdc, COLORADJUSTMENT* lpca) {
  const auto state = find_dc_state(hdc);
  if (state == nullptr) return FALSE;
  if (lpca == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpca = state->color_adjustment;
  return TRUE;
}

}  // extern "C"
