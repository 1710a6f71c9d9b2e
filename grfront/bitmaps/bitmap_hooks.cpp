// The bitmap hooks: DrvCopyBits, DrvStretchBlt and DrvBitBlt, with their clip walks, the
// raster-operation table and the temporaries the engine composes into.
#include "grfront/bitmaps/bitmap_hooks.h"

#include "grfront/bitmaps/bitmap_reduce.h"
#include "grfront/bitmaps/image_emit.h"
#include "grfront/bitmaps/image_prepare.h"
#include "grfront/colour/colour_adjust.h"
#include "grfront/drawing/path_brush.h"
#include "grfront/drawing/region_convert.h"
#include "grfront/drawing/span_output.h"
#include "grfront/drawing/vector_emit.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Set only for x86-64 builds under GCC or Clang, where the SSSE3 intrinsics, the target attribute
// and __builtin_cpu_supports used below exist; other builds use the byte-by-byte swap alone.
#define BLT_HAVE_BYTE_SHUFFLES 1
#include <immintrin.h>
#else
#define BLT_HAVE_BYTE_SHUFFLES 0
#endif

namespace {

// The standard source-copy raster operation, passed to every ImagePrepare call of the copy and
// stretch hooks.
constexpr DWORD kSrcCopy = 0x00CC0020;
// Standard two-operand codes run 1..16: 13 is copy pen, 11 leaves the destination, 1 paints black,
// 16 paints white.
constexpr SHORT kRop2CopyPen = 13;
constexpr SHORT kRop2Nop = 11;
constexpr SHORT kRop2Black = 1;
constexpr SHORT kRop2White = 16;
constexpr BYTE kModeTransparent = 1;
constexpr BYTE kModeOpaque = 2;
constexpr DWORD kWhite = 0xFFFFFF;
// A background byte of 0xAA keeps the destination wherever the mask or pattern is off, so the
// hooks draw in the transparent mode.
constexpr BYTE kBackgroundKeepsDestination = 0xAA;

// Maps the sixteen three-operand codes that ignore the source onto the two-operand codes 1..16;
// every other entry stays 0.
constexpr std::array<SHORT, 256> make_rop2_table() {
  std::array<SHORT, 256> t{};
  constexpr BYTE rop3[16] = {0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                             0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
  // Entry i of rop3 gets i + 1, so 0x00 gives 1 (black), 0xAA gives 11 (nop), 0xF0 gives 13 (copy
  // pen) and 0xFF gives 16 (white).
  for (int i = 0; i < 16; ++i) t[rop3[i]] = static_cast<SHORT>(i + 1);
  return t;
}
constexpr std::array<SHORT, 256> kRop2Table = make_rop2_table();

// Bits per pixel by engine format code; the last two codes (7 and 8) are the run-length formats
// and share the 4- and 8-bit depths.
constexpr WORD format_bits(ULONG format) {
  constexpr WORD bits[9] = {0, 1, 4, 8, 16, 24, 32, 4, 8};
  // A code above 8 gives 0, which the hooks reject as an unsupported source.
  return format <= 8 ? bits[format] : 0;
}
bool palette_format(ULONG format) { return format == BMF_1BPP || format == BMF_4BPP || format == BMF_8BPP; }

BOOL invalid_parameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Null when the surface is absent or its dhpdev is not a PDEV the driver recognises; callers treat
// null as an invalid parameter.
PDEV* device_of(SURFOBJ* surface) {
  if (surface == nullptr || IsValidPdev(surface->dhpdev) == 0) return nullptr;
  return reinterpret_cast<PDEV*>(surface->dhpdev);
}

// A page turned a quarter or three quarters has its clip sent to the back end as pieces rather
// than walked as rectangles.
bool turned(const PDEV* pdev) { return pdev->page.sRotation == 90 || pdev->page.sRotation == 270; }

// The attributes of DrvCopyBits and DrvStretchBlt.
DLATTRIB copy_attributes(const SURFOBJ* source) {
  // A plain opaque copy with both colours white; image mode 1 marks a 1-bit source, whose two
  // colours come from the translation.
  DLATTRIB a{};
  a.sRop2 = kRop2CopyPen;
  a.bDrawMode = kModeOpaque;
  a.dwColor1 = kWhite;
  a.dwColor2 = kWhite;
  a.wImageMode = source->iBitmapFormat == BMF_1BPP ? 1 : 0;
  return a;
}

// A brush whose colours the host already matched skips AdjustAttribColors, so they are not
// adjusted a second time.
bool host_matched(const BRUSHOBJ* pbo) { return pbo != nullptr && (pbo->flColorType & BR_HOST_ICM) != 0; }

// A bitmap of the hook's own, with the clip object the engine composes through. Released,
// whatever happened, when it goes out of scope.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  // Released in the reverse order of creation: clip, then lock, then surface.
  ~Temporary() {
    if (clip_ != nullptr) EngDeleteClip(clip_);
    if (surface_ != nullptr) EngUnlockSurface(surface_);
    if (handle_ != nullptr) EngDeleteSurface(handle_);
  }

  // False, with the engine's last error, when any step fails.
  bool create(PDEV* pdev, long long width, long long height, ULONG format, bool with_clip) {
    // Bounds are checked in 64 bits before narrowing to LONG, so a width computed from extreme
    // coordinates is rejected instead of wrapping.
    if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    const SIZEL size{static_cast<LONG>(width), static_cast<LONG>(height)};
    // The engine allocates the bits itself; they start out unset, which is why DrvBitBlt erases
    // its temporary to white first.
    handle_ = reinterpret_cast<HSURF>(EngCreateBitmap(size, 0, format, BMF_USERMEM, nullptr));
    if (handle_ == nullptr) return false;
    // Associated, the bitmap carries the device's palette.
    if (!EngAssociateSurface(handle_, pdev->engine_device, 0)) return false;
    // The lock gives the SURFOBJ whose pvScan0, lDelta and pvBits the copies and the red/blue swap
    // write through.
    surface_ = EngLockSurface(handle_);
    if (surface_ == nullptr) return false;
    if (with_clip) {
      clip_ = EngCreateClip();
      if (clip_ == nullptr) return false;
      // A one-rectangle clip covering the whole bitmap lets the engine calls compose into all of
      // it.
      clip_->iDComplexity = DC_RECT;
      clip_->rclBounds = RECTL{0, 0, size.cx, size.cy};
    }
    // The whole-bitmap rectangle serves both as the engine's target and as the source rectangle of
    // the image sent.
    whole_ = RECTL{0, 0, size.cx, size.cy};
    return true;
  }
  SURFOBJ* surface() const { return surface_; }
  CLIPOBJ* clip() const { return clip_; }
  RECTL* whole() { return &whole_; }

 private:
  HSURF handle_ = nullptr;
  SURFOBJ* surface_ = nullptr;
  CLIPOBJ* clip_ = nullptr;
  RECTL whole_{};
};

// ---- Clipped copies ------------------------------------------------------------------------

struct CopyArgs {
  DRIVER_CONTEXT* ctx;
  PDEV* pdev;
  SURFOBJ* destination;
  SURFOBJ* source;
  XLATEOBJ* xlate;
  const RECTL* prclDest;
  const POINTL* pptlSrc;
  const DLATTRIB* attrib;
  // True for a rectangular clip: each piece goes through ImagePrepare; false for a complex clip,
  // which uses ImagePrepareNoReduce.
  bool whole_clip;
  // Set by any piece that could not be sent; the walk goes on and the hook then returns FALSE.
  bool failed;
};

// One destination piece R of prclDest: its source rows, widened to start on a byte, go into a
// bitmap of their own, which is prepared as an image landing on R.
void copy_piece(CopyArgs* a, const RECTL& r, CLIP_RECORD* clip) {
  // Widths in 64 bits, so extreme RECTL values cannot overflow; an empty piece is skipped without
  // marking failure.
  const long long width = static_cast<long long>(r.right) - r.left;
  const long long height = static_cast<long long>(r.bottom) - r.top;
  if (width <= 0 || height <= 0) return;
  const long long sx = static_cast<long long>(a->pptlSrc->x) + (r.left - a->prclDest->left);
  const long long sy = static_cast<long long>(a->pptlSrc->y) + (r.top - a->prclDest->top);
  const SURFOBJ* s = a->source;
  const WORD bpp = format_bits(s->iBitmapFormat);
  // How far sx sits past the byte boundary: for 1 bpp, sx = 13 gives offset 5 and start 8; for 4
  // bpp, an odd sx gives 1; wider pixels are already byte aligned.
  const long long offset = bpp == 1 ? sx % 8 : (bpp == 4 ? sx % 2 : 0);
  const long long start = sx - offset;
  const long long widened = width + offset;
  // Only pixels of the source are read.
  if (sx < 0 || sy < 0 || sx + width > s->sizlBitmap.cx || sy + height > s->sizlBitmap.cy || s->pvScan0 == nullptr) {
    a->failed = true;
    return;
  }
  Temporary t;
  // The temporary is widened by offset so that whole bytes can be copied; the extra leading pixels
  // are excluded by the source rectangle below.
  if (!t.create(a->pdev, widened, height, s->iBitmapFormat, false)) {
    a->failed = true;
    return;
  }
  SURFOBJ* d = t.surface();
  // Example at 1 bpp with sx = 13 and width 10: first_byte = 8 / 8 = 1, widened = 15, bytes = (15
  // + 7) / 8 = 2.
  const size_t first_byte = static_cast<size_t>(start * bpp / 8);
  const size_t bytes = static_cast<size_t>((widened * bpp + 7) / 8);
  for (long long y = 0; y < height; ++y) {
    // pvScan0 and lDelta walk from the top row whichever way the rows lie in memory.
    const BYTE* from = static_cast<const BYTE*>(s->pvScan0) + (sy + y) * static_cast<long long>(s->lDelta);
    BYTE* to = static_cast<BYTE*>(d->pvScan0) + y * static_cast<long long>(d->lDelta);
    std::memcpy(to, from + first_byte, bytes);
  }
  RECTL piece = r;
  // Only columns offset to offset + width of the temporary are sent, so the padding pixels copied
  // in front never land on the page.
  const RECTL source{static_cast<LONG>(offset), 0, static_cast<LONG>(offset + width), static_cast<LONG>(height)};
  DLATTRIB attrib = *a->attrib;
  const INT sent = a->whole_clip ? ImagePrepare(a->ctx, a->pdev, a->destination, d, a->xlate, &piece, &source, clip,
                                                nullptr, &attrib, kSrcCopy)
                                 : ImagePrepareNoReduce(a->ctx, a->pdev, a->destination, d, a->xlate, &piece, &source,
                                                        clip, nullptr, &attrib, kSrcCopy);
  // ImagePrepare reporting 0 counts as a failed piece.
  if (sent == 0) a->failed = true;
}

// Adapts the rectangle walk's callback, which carries no clip record, to copy_piece.
void copy_rect(void* data, const RECTL* rect) { copy_piece(static_cast<CopyArgs*>(data), *rect, nullptr); }
void copy_clipped_piece(void* data, const RECTL* rect, CLIP_RECORD* clip) {
  copy_piece(static_cast<CopyArgs*>(data), *rect, clip);
}

BOOL BltCopyClipped(DRIVER_CONTEXT* ctx, SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                    const RECTL* prclDest, const POINTL* pptlSrc, const DLATTRIB* attrib, bool whole_clip) {
  PDEV* pdev = device_of(psoDest);
  // failed starts false and is set by any piece; the walks' callbacks have no return value, so
  // this flag carries their outcome.
  CopyArgs args{ctx, pdev, psoDest, psoSrc, pxlo, prclDest, pptlSrc, attrib, whole_clip, false};
  if (turned(pdev)) {
    // Pages on their side: the clip goes to the back end, piece by piece.
    CLIP_RECORD* clip = ClipObjToDevice(ctx, pdev, pco);
    // The punt value means the clip could not be turned into a device clip; failing lets the
    // engine draw the copy another way.
    if (clip == kClipPunt) return FALSE;
    ClipPieceWalk(ctx, pdev, clip, copy_clipped_piece, &args, prclDest);
  } else if (ClipRectWalk(ctx, pdev, pco, copy_rect, &args, prclDest) != 0) {
    // A nonzero walk result means the converter set was missing, the converter could not be made
    // or a batch was refused.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return args.failed ? FALSE : TRUE;
}

// Converter callback: the first two corners are taken as a rectangle's top-left and bottom-right
// and handed to the walk's function with its data.
HDLCLIP walk_sink(void* user_data, INT /*count*/, const DLPOINT* corners) {
  const auto* walk = static_cast<std::pair<BLT_RECT_FUNCTION, void*>*>(user_data);
  const RECTL r{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  walk->first(walk->second, &r);
  return nullptr;
}

// Every rectangle of the clip object cut to `within`, in the engine's band order.
template <typename Each>
void for_each_clip_rect(CLIPOBJ* pco, const RECTL& within, Each&& each) {
  // Enumeration starts over from the first rectangle, right then down, with no count limit.
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  ENUMRECTS e{};
  BOOL more = TRUE;
  while (more) {
    // The ENUMRECTS here has room for a single rectangle, so each call yields at most one; bEnum
    // returns FALSE with the last batch, which is still processed.
    more = CLIPOBJ_bEnum(pco, sizeof e, reinterpret_cast<ULONG*>(&e));
    // The i < 1 bound keeps the read inside that one-entry array even if c were larger.
    for (ULONG i = 0; i < e.c && i < 1; ++i) {
      const RECTL& c = e.arcl[i];
      const RECTL r{std::max(c.left, within.left), std::max(c.top, within.top), std::min(c.right, within.right),
                    std::min(c.bottom, within.bottom)};
      // Clip rectangles falling wholly outside the target are dropped after the cut.
      if (r.left < r.right && r.top < r.bottom) each(r);
    }
  }
}

// ---- Fills ---------------------------------------------------------------------------------

struct FillSetup {
  DLATTRIB attrib{};
  DLBRUSH* brush = nullptr;  // the PDEV's record, or the solid record below
  DLBRUSH solid{};
  // Set for rop codes 1 and 16, whose colour lies in the attributes rather than in any brush.
  bool black_or_white = false;
};

// Attributes and brush of a source-free DrvBitBlt. False when the brush cannot be realised.
bool fill_setup(DRIVER_CONTEXT* ctx, PDEV* pdev, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4, bool solid_record,
                FillSetup* out) {
  // The low byte of the ROP4 is the foreground three-operand code, the next byte the background
  // code: 0xAAF0 gives 0xF0 (copy pen) with a background that keeps the page.
  const BYTE foreground = static_cast<BYTE>(rop4 & 0xFF);
  const BYTE background = static_cast<BYTE>((rop4 >> 8) & 0xFF);
  // A foreground that reads the source has no two-operand form and becomes nop (11).
  SHORT index = kRop2Table[foreground];
  if (index == 0) index = kRop2Nop;
  DLATTRIB& a = out->attrib;
  a.sRop2 = index;
  a.wImageMode = 1;
  // Black or white needs no realised brush; with solid_record the fill also gets a solid brush
  // record of that colour on a white background.
  if (index == kRop2Black || index == kRop2White) {
    const DWORD colour = index == kRop2Black ? 0 : kWhite;
    a.bDrawMode = kModeOpaque;
    a.dwColor1 = colour;
    a.dwColor2 = kWhite;
    out->black_or_white = true;
    if (solid_record) {
      out->solid.wKind = 0;
      out->solid.dwForeColor = colour;
      out->solid.dwBackColor = kWhite;
      out->brush = &out->solid;
    }
  } else {
    // Only the brush-drawing case looks at the background byte; black and white are always opaque.
    a.bDrawMode = background == kBackgroundKeepsDestination ? kModeTransparent : kModeOpaque;
    if (pbo != nullptr) {
      out->brush = BrushToDevice(pdev, pbo, pptlBrush);
      if (out->brush == nullptr) return false;
    }
    // Without a BRUSHOBJ the fill draws with foreground 0 on white.
    a.dwColor1 = out->brush != nullptr ? out->brush->dwForeColor : 0;
    a.dwColor2 = out->brush != nullptr ? out->brush->dwBackColor : kWhite;
  }
  // Runs after the colours are chosen, for black and white as well, unless the brush was matched
  // by the host.
  if (!host_matched(pbo)) AdjustAttribColors(ctx, pdev, &a, nullptr, nullptr);
  return true;
}

BOOL fill_blt(DRIVER_CONTEXT* ctx, PDEV* pdev, SURFOBJ* psoTrg, CLIPOBJ* pco, RECTL* prclTrg, BRUSHOBJ* pbo,
              POINTL* pptlBrush, ROP4 rop4) {
  // A complex clip goes through the rectangle-by-rectangle fill instead of one device clip.
  if (pco != nullptr && pco->iDComplexity == DC_COMPLEX) {
    return BltFillComplexClip(ctx, psoTrg, pco, prclTrg, pbo, pptlBrush, rop4);
  }
  // The rectangle and a black or white brush come from the driver heap, as every record the
  // fill keeps while it draws.
  auto* rect = static_cast<RECTL*>(GfMemAlloc(sizeof(RECTL)));
  if (rect == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *rect = *prclTrg;
  FillSetup setup;
  BOOL result = FALSE;
  // A brush that cannot be realised leaves result FALSE; only the rectangle is freed.
  if (fill_setup(ctx, pdev, pbo, pptlBrush, rop4, true, &setup)) {
    DLBRUSH* brush = setup.brush;
    DLBRUSH* solid = nullptr;
    // The solid record in setup lives on the stack, so it is copied to the heap before drawing.
    if (setup.black_or_white) {
      solid = static_cast<DLBRUSH*>(GfMemAlloc(sizeof(DLBRUSH)));
      if (solid != nullptr) *solid = setup.solid;
      brush = solid;
    }
    // An allocation failure here reports no memory and skips the draw.
    if (setup.black_or_white && solid == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } else {
      CLIP_RECORD* clip = ClipObjToDevice(ctx, pdev, pco);
      // A refused clip would lose the fill: the engine draws it another way.
      if (clip != kClipPunt && EmitFillRectLoop(ctx, pdev, rect, brush, &setup.attrib, clip) >= 0) result = TRUE;
    }
    // Both heap records are released on every route out of the fill, success or failure.
    GfMemFree(solid);
  }
  GfMemFree(rect);
  return result;
}

}  // namespace

// Exposes the table: 0xF0 gives 13, while 0xCC, which reads the source, gives 0.
SHORT BltRop2Of(BYTE rop3) { return kRop2Table[rop3]; }

namespace {

#if BLT_HAVE_BYTE_SHUFFLES
// Red and blue swapped four pixels at a time, through a 16-byte load and store whose last four
// bytes go back as they were, while 16 bytes of the row's pixels remain; returns the pixels done.
__attribute__((target("ssse3"))) size_t swap_red_blue_quads(BYTE* p, size_t pixels) {
  // Bytes 0..11 are four 3-byte pixels with their first and third bytes exchanged; indices 12..15
  // copy bytes 12..15 back unchanged.
  const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
  size_t done = 0;
  // Each pass needs 16 readable bytes but advances 12; with 6 pixels (18 bytes) one pass does 4
  // pixels, then 6 bytes are left and the loop stops; with 5 pixels (15 bytes) none runs.
  for (; 3 * (pixels - done) >= 16; done += 4, p += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(v, swap));
  }
  return done;
}
#endif

// The first and third byte of each of `pixels` 3-byte pixels exchanged.
void swap_red_blue_row(BYTE* p, size_t pixels) {
#if BLT_HAVE_BYTE_SHUFFLES
  // The CPU check runs once, on the first call, and its result is reused for every later row.
  static const bool byte_shuffles = __builtin_cpu_supports("ssse3") != 0;
  if (byte_shuffles) {
    const size_t done = swap_red_blue_quads(p, pixels);
    p += 3 * done;
    pixels -= done;
  }
#endif
  // Whatever the vector loop left, or every pixel when SSSE3 is absent, is swapped one pixel at a
  // time.
  for (size_t x = 0; x < pixels; ++x, p += 3) std::swap(p[0], p[2]);
}

}  // namespace

void BltSwapRedBlue(SURFOBJ* surface) {
  if (surface == nullptr || surface->pvBits == nullptr || surface->iBitmapFormat != BMF_24BPP) return;
  const LONG width = surface->sizlBitmap.cx;
  const LONG height = surface->sizlBitmap.cy;
  if (width <= 0 || height <= 0) return;
  // Rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16; the
  // padding is never touched.
  const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  // A surface whose bits are smaller than its stated size is left unchanged rather than written
  // past its end.
  if (row * static_cast<size_t>(height) > surface->cjBits) return;
  auto* bits = static_cast<BYTE*>(surface->pvBits);
  // Rows are addressed from pvBits in memory order; every row is swapped, so their top-down or
  // bottom-up order does not matter.
  for (LONG y = 0; y < height; ++y) swap_red_blue_row(bits + row * static_cast<size_t>(y), static_cast<size_t>(width));
}

INT ClipRectWalk(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIPOBJ* pco, BLT_RECT_FUNCTION function, void* data,
                 const RECTL* prclDest) {
  // The PDEV's converter set and its batch buffer are both required; without either the walk
  // reports -1 and calls nothing.
  if (pdev->converters == nullptr || pdev->clip_batch == nullptr || pco == nullptr) return -1;
  // Any open span is closed first so the rectangles fed below cannot mix with earlier output.
  SpanCloseOpen(ctx);
  std::pair<BLT_RECT_FUNCTION, void*> walk{function, data};
  REGION_CONVERTER* converter =
      ConvCreate(pdev->converters, walk_sink, &walk, kConvSpanRects, pdev->path_point_limit, pdev->sheet_layout);
  if (converter == nullptr) return -1;
  INT result = 0;
  DWORD count = 0;
  for_each_clip_rect(pco, *prclDest, [&](const RECTL& r) {
    pdev->clip_batch[count++] = r;
    // The shared batch is fed whenever it holds kClipBatchRects rectangles; a refused batch marks
    // -1 but the walk continues.
    if (count == kClipBatchRects) {
      if (ClipRectBatchFeed(converter, pdev->clip_batch, count) != 0) result = -1;
      count = 0;
    }
  });
  // The last, partial batch is fed after the enumeration ends.
  if (count != 0 && ClipRectBatchFeed(converter, pdev->clip_batch, count) != 0) result = -1;
  return result;
}

INT ClipPieceWalk(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* record, BLT_PIECE_FUNCTION function, void* data,
                  const RECTL* whole) {
  // A null or single-handle record needs no split: one call draws the whole rectangle through it.
  if (record == nullptr || record->kind != clip_kind::kPieces) {
    function(data, whole, record);
    return 0;
  }
  // Restarts the record's iteration so each walk begins at the first piece.
  ClipPieceRestart(ctx, pdev, record);
  RECTL bounds{};
  HDLCLIP handle = nullptr;
  while (ClipPieceNext(ctx, pdev, record, &bounds, &handle) == 1) {
    const RECTL r{std::max(bounds.left, whole->left), std::max(bounds.top, whole->top),
                  std::min(bounds.right, whole->right), std::min(bounds.bottom, whole->bottom)};
    if (r.left >= r.right || r.top >= r.bottom) continue;
    // The piece's record keeps the uncut piece bounds and its handle, while r is the part within
    // the target.
    CLIP_RECORD piece{clip_kind::kRectangle, bounds, handle, 0};
    function(data, &r, &piece);
  }
  return 0;
}

INT FillClipRects(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIPOBJ* pco, const DLBRUSH* brush, const DLATTRIB* attrib,
                  const RECTL* prclTrg) {
  // Pending spans and pending images are flushed before the fills so that drawing order is kept on
  // the page.
  INT result = SpanCloseOpen(ctx) != 0 ? -1 : 0;
  ImageFlushPending(ctx, pdev);
  for_each_clip_rect(pco, *prclTrg, [&](const RECTL& r) {
    // Each cut rectangle is emitted on its own; one failure marks -1 but the rest are still drawn.
    if (EmitRectangleLoop(ctx, pdev, 2, &r, nullptr, brush, attrib, nullptr) < 0) result = -1;
  });
  if (SpanCloseOpen(ctx) != 0) result = -1;
  return result;
}

BOOL BltFillComplexClip(DRIVER_CONTEXT* ctx, SURFOBJ* psoTrg, CLIPOBJ* pco, RECTL* prclTrg, BRUSHOBJ* pbo,
                        POINTL* pptlBrush, ROP4 rop4) {
  PDEV* pdev = device_of(psoTrg);
  // Only a complex clip is accepted here; simpler clips go through fill_blt.
  if (pdev == nullptr || pco == nullptr || pco->iDComplexity != DC_COMPLEX || prclTrg == nullptr) return FALSE;
  // Black and white travel in the attributes alone.
  FillSetup setup;
  // solid_record is false: black and white are drawn from the attributes, with a null brush.
  if (!fill_setup(ctx, pdev, pbo, pptlBrush, rop4, false, &setup)) return FALSE;
  if (FillClipRects(ctx, pdev, pco, setup.brush, &setup.attrib, prclTrg) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

// ---- The hooks -----------------------------------------------------------------------------

BOOL DrvCopyBits(DRIVER_CONTEXT* context, SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 RECTL* prclDest, POINTL* pptlSrc) {
  // Destination, source and target rectangle must be present before either surface is examined.
  if (psoDest == nullptr || psoSrc == nullptr || prclDest == nullptr) return invalid_parameter();
  // A read-back from the printer surface: it holds nothing the driver could give.
  if (psoSrc->iType != STYPE_BITMAP) return EngEraseSurface(psoDest, prclDest, 0xFFFFFFFF);
  PDEV* pdev = device_of(psoDest);
  // The destination must be the printer surface and the source a format with a known depth.
  if (psoDest->iType != STYPE_DEVICE || pdev == nullptr || pptlSrc == nullptr || format_bits(psoSrc->iBitmapFormat) == 0) {
    return invalid_parameter();
  }
  // A page the job drops takes nothing and fails nothing.
  if (pdev->page_skip != 0) return TRUE;
  const DLATTRIB attrib = copy_attributes(psoSrc);
  // 16-, 24- and 32-bit sources are first converted by the engine into a 24-bit temporary of the
  // target's size.
  if (!palette_format(psoSrc->iBitmapFormat)) {
    CLIP_RECORD* clip = ClipObjToDevice(context, pdev, pco);
    if (clip == kClipPunt) return FALSE;
    const long long width = static_cast<long long>(prclDest->right) - prclDest->left;
    const long long height = static_cast<long long>(prclDest->bottom) - prclDest->top;
    if (width > 0 && height > 0) {
      Temporary t;
      // The temporary's own rectangle clip is used here; the page clip is applied when the image
      // is sent.
      if (!t.create(pdev, width, height, BMF_24BPP, true)) return FALSE;
      POINTL origin = *pptlSrc;
      // Nothing the engine could not compose is sent: the hook fails and the engine knows.
      if (!EngCopyBits(t.surface(), psoSrc, t.clip(), pxlo, t.whole(), &origin)) return FALSE;
      // The engine's red-first order is turned into the blue-first order that images travel in.
      BltSwapRedBlue(t.surface());
      DLATTRIB a = attrib;
      if (ImagePrepare(context, pdev, psoDest, t.surface(), nullptr, prclDest, t.whole(), clip, nullptr, &a,
                       kSrcCopy) == 0) {
        return FALSE;
      }
    }
  } else if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
    // With no clipping the source rectangle has the target's size, starting at pptlSrc, and goes
    // straight out as one image.
    const long long right = static_cast<long long>(pptlSrc->x) + prclDest->right - prclDest->left;
    const long long bottom = static_cast<long long>(pptlSrc->y) + prclDest->bottom - prclDest->top;
    const RECTL source{pptlSrc->x, pptlSrc->y, static_cast<LONG>(right), static_cast<LONG>(bottom)};
    DLATTRIB a = attrib;
    if (ImagePrepare(context, pdev, psoDest, psoSrc, pxlo, prclDest, &source, nullptr, nullptr, &a, kSrcCopy) == 0) {
      return FALSE;
    }
  } else if (!BltCopyClipped(context, psoDest, psoSrc, pco, pxlo, prclDest, pptlSrc, &attrib,
                             pco->iDComplexity != DC_COMPLEX)) {
    // BltCopyClipped runs with whole_clip true for a DC_RECT clip, choosing ImagePrepare per
    // piece, and false for a complex one, choosing ImagePrepareNoReduce.
    return FALSE;
  }
  // Left, right and bottom of a successful copy are kept for DrvStretchBlt, which compares them
  // with its target to spot a band continuing this one.
  pdev->last_copy[0] = prclDest->left;
  pdev->last_copy[1] = prclDest->right;
  pdev->last_copy[2] = prclDest->bottom;
  return TRUE;
}

BOOL DrvStretchBlt(DRIVER_CONTEXT* context, SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                   POINTL* pptlMask, ULONG iMode) {
  PDEV* pdev = device_of(psoDest);
  if (pdev == nullptr || psoSrc == nullptr || prclDest == nullptr || prclSrc == nullptr ||
      format_bits(psoSrc->iBitmapFormat) == 0) {
    return invalid_parameter();
  }
  if (pdev->page_skip != 0) return TRUE;
  const DLATTRIB attrib = copy_attributes(psoSrc);
  const ULONG format = psoSrc->iBitmapFormat;
  // Only palette and 24-bit sources can be sent as they are; 16-bit, 32-bit and run-length sources
  // go through a temporary.
  bool temporary = !(palette_format(format) || format == BMF_24BPP);
  // A band that continues the copy above it: composed at its own size, sent unscaled.
  const bool continuation = pdev->last_copy[0] == prclDest->left && pdev->last_copy[1] == prclDest->right &&
                            pdev->last_copy[2] == prclDest->top;
  // Storing the new bottom lets the next band, starting at this bottom, count as a continuation as
  // well.
  if (continuation) {
    temporary = true;
    pdev->last_copy[2] = prclDest->bottom;
  }
  CLIP_RECORD* clip = ClipObjToDevice(context, pdev, pco);
  if (clip == kClipPunt) return FALSE;
  // A source that is not a plain bitmap, or a mask, always needs the engine to compose it first.
  if (psoSrc->iType != STYPE_BITMAP || psoMask != nullptr) temporary = true;

  DLATTRIB a = attrib;
  // The direct route leaves the scaling to the image sent, from prclSrc onto prclDest.
  if (!temporary) {
    return ImagePrepare(context, pdev, psoDest, psoSrc, pxlo, prclDest, prclSrc, clip, nullptr, &a, kSrcCopy) != 0;
  }
  long long width = 0;
  long long height = 0;
  // A continuation is composed at the target's size and therefore sent unscaled; otherwise the
  // temporary has the source's size.
  if (continuation) {
    width = static_cast<long long>(prclDest->right) - prclDest->left;
    height = static_cast<long long>(prclDest->bottom) - prclDest->top;
  } else {
    width = static_cast<long long>(prclSrc->right) - prclSrc->left;
    height = static_cast<long long>(prclSrc->bottom) - prclSrc->top;
  }
  // Inverted rectangles give negative extents; the temporary is sized by their magnitude.
  if (width < 0) width = -width;
  if (height < 0) height = -height;
  // Only a continuation of a plain, unmasked palette bitmap keeps its format and its translation.
  const bool keep_format = continuation && palette_format(format) && psoSrc->iType == STYPE_BITMAP && psoMask == nullptr;
  Temporary t;
  if (!t.create(pdev, width, height, keep_format ? format : BMF_24BPP, true)) return FALSE;
  if (!EngStretchBlt(t.surface(), psoSrc, psoMask, t.clip(), pxlo, pca, pptlHTOrg, t.whole(), prclSrc, pptlMask,
                     iMode)) {
    return FALSE;
  }
  XLATEOBJ* xlate = pxlo;
  // A 24-bit temporary is already in final colours, so it is swapped to blue-first and sent with
  // no translation.
  if (!keep_format) {
    BltSwapRedBlue(t.surface());
    xlate = nullptr;
  }
  return ImagePrepare(context, pdev, psoDest, t.surface(), xlate, prclDest, t.whole(), clip, nullptr, &a, kSrcCopy) !=
         0;
}

BOOL DrvBitBlt(DRIVER_CONTEXT* context, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
               XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4) {
  PDEV* pdev = device_of(psoTrg);
  if (pdev == nullptr || prclTrg == nullptr) return invalid_parameter();
  if (pdev->page_skip != 0) return TRUE;
  const BYTE foreground = static_cast<BYTE>(rop4 & 0xFF);
  const BYTE background = static_cast<BYTE>((rop4 >> 8) & 0xFF);
  // A fill, not a copy, when there is no source or the foreground is 0x00 or 0xFF, the two codes
  // that ignore the source.
  if (psoSrc == nullptr || foreground == 0x00 || foreground == 0xFF) {
    return fill_blt(context, pdev, psoTrg, pco, prclTrg, pbo, pptlBrush, rop4);
  }
  if (pptlSrc == nullptr || format_bits(psoSrc->iBitmapFormat) == 0) return invalid_parameter();
  // The three-operand code placed in the high word: 0xCC becomes 0x00CC0000.
  const DWORD rop = static_cast<DWORD>(foreground) << 16;
  DLATTRIB attrib{};
  attrib.sRop2 = kRop2Nop;
  // The attributes start as nop with white colours; take_brush replaces the colours when a brush
  // is given.
  attrib.bDrawMode = background == kBackgroundKeepsDestination ? kModeTransparent : kModeOpaque;
  attrib.dwColor1 = kWhite;
  attrib.dwColor2 = kWhite;
  attrib.wImageMode = 1;
  // Leaves the brush null and the colours white without a BRUSHOBJ; FALSE only when a given brush
  // cannot be realised.
  const auto take_brush = [&](DLBRUSH** brush) {
    *brush = nullptr;
    if (pbo == nullptr) return true;
    *brush = BrushToDevice(pdev, pbo, pptlBrush);
    if (*brush == nullptr) return false;
    attrib.dwColor1 = (*brush)->dwForeColor;
    attrib.dwColor2 = (*brush)->dwBackColor;
    return true;
  };
  const long long width = static_cast<long long>(prclTrg->right) - prclTrg->left;
  const long long height = static_cast<long long>(prclTrg->bottom) - prclTrg->top;

  // An unmasked palette bitmap goes out as it is, with the source rectangle sized like the target.
  if (psoSrc->iType == STYPE_BITMAP && palette_format(psoSrc->iBitmapFormat) && psoMask == nullptr) {
    const RECTL source{pptlSrc->x, pptlSrc->y, static_cast<LONG>(pptlSrc->x + width),
                       static_cast<LONG>(pptlSrc->y + height)};
    DLBRUSH* brush = nullptr;
    if (!take_brush(&brush)) return FALSE;
    CLIP_RECORD* clip = ClipObjToDevice(context, pdev, pco);
    if (clip == kClipPunt) return FALSE;
    return ImagePrepareNoReduce(context, pdev, psoTrg, psoSrc, pxlo, prclTrg, &source, clip, brush, &attrib, rop) !=
           0;
  }

  // The engine copies the source into a white bitmap of the target's size; the raster operation
  // with brush and destination is the printer's. A mask whose zeros keep the page shapes the
  // copy: there the bitmap stays white and the image goes in the transparent mode. (Copying the
  // whole source would paint the page where the mask says it stays.)
  const ROP4 compose = psoMask != nullptr && background == kBackgroundKeepsDestination ? 0xAACC : 0xCCCC;
  // The temporary has the target's size; an empty target fails to create, and the hook returns
  // FALSE.
  Temporary t;
  if (!t.create(pdev, width, height, BMF_24BPP, true)) return FALSE;
  // The white erase supplies the background that the masked compose leaves wherever the mask keeps
  // the page.
  if (!EngEraseSurface(t.surface(), t.whole(), kWhite)) return FALSE;
  if (!EngBitBlt(t.surface(), psoSrc, psoMask, t.clip(), pxlo, t.whole(), pptlSrc, pptlMask, pbo, pptlBrush,
                 compose)) {
    return FALSE;
  }
  DLBRUSH* brush = nullptr;
  if (!take_brush(&brush)) return FALSE;
  // The colour adjustment follows take_brush, so it sees the brush's colours in the attributes.
  if (!host_matched(pbo)) AdjustAttribColors(context, pdev, &attrib, nullptr, nullptr);
  CLIP_RECORD* clip = ClipObjToDevice(context, pdev, pco);
  if (clip == kClipPunt) return FALSE;
  // The swap comes after the engine compose and before the image is prepared, as in the other
  // hooks.
  BltSwapRedBlue(t.surface());
  return ImagePrepareNoReduce(context, pdev, psoTrg, t.surface(), nullptr, prclTrg, t.whole(), clip, brush, &attrib,
                              rop) != 0;
}
