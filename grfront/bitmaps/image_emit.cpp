// Image emission: clip loops, batching of strips and the emitters.
#include "grfront/bitmaps/image_emit.h"

#include "grfront/bitmaps/bitmap_reduce.h"
#include "grfront/colour/colour_adjust.h"
#include "grfront/colour/halftone.h"
#include "grfront/data/device_data_format.h"
#include "grfront/drawing/span_output.h"
#include "grfront/entry/heap.h"
#include "grfront/imposition/nup_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Values of biCompression that mark run-length pixels. run_length tests for them, and such bitmaps
// are never batched, because a batch joins strips by laying their rows end to end.
constexpr DWORD kBiRle8 = 1;
constexpr DWORD kBiRle4 = 2;
// When this bit is set in the devmode's service switches, queue sends every piece at once,
// whatever the data file's batching switch says.
constexpr DWORD kServiceNoBatching = 0x1;  // dmpServiceSwitches
// OR'd into attrib->wImageMode only while DlStretchBlt runs for a piece that IsThinBitmap reports
// as thin. The caller's mode is restored right after the call.
constexpr WORD kImageModeThin = 0x10;
// Compared with bits 16 to 23 of the raster operation. For example, 0x00CC0020 gives (rop >> 16) &
// 0xFF == 0xCC.
constexpr DWORD kRopSrcCopy = 0xCC;

// Fetches a back-end entry point by slot through ModuleEntry, cast to the function type given as
// the template argument.
template <typename Function>
Function dl(DRIVER_CONTEXT* ctx, int slot) {
  return ModuleEntry<Function>(ctx, kModuleSlotBackEnd, slot);
}

bool run_length(const BITMAPINFO* description) {
  const DWORD c = description->bmiHeader.biCompression;
  return c == kBiRle8 || c == kBiRle4;
}

// The scale pair of a reduced image; kind 0 has none.
struct Scale {
  // reduced becomes kind 1 in a pending image and makes send_piece pass the pair to the back end.
  // Unreduced images send 0 for both.
  bool reduced = false;
  WORD numerator = 0;
  WORD denominator = 0;
};

LONG emit(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& g, BITMAPINFO* description,
          const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib, HDLCLIP clip, Scale scale);

LONG queue(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& g, BITMAPINFO* description,
           const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib, HDLCLIP clip, Scale scale);

// ---- Sending one piece ---------------------------------------------------------------------

bool halftone_allowed(DWORD rop, const Scale& scale) {
  // Halftoning is allowed for any unreduced image. A reduced image allows it only when the rop's
  // source byte is 0xCC or the scale is 1:1, for example numerator 2 and denominator 2.
  return !scale.reduced || ((rop >> 16) & 0xFF) == kRopSrcCopy || scale.numerator == scale.denominator;
}

// The fast path, or DlStretchBlt with the thin mark for the duration of the call.
LONG send_piece(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& g,
                const BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib,
                HDLCLIP clip, WORD numerator, WORD denominator) {
  // A nonzero result means BitmapTryReduce has already sent the piece as a pattern fill or a 1-bit
  // image. That counts as success, so 0 is returned and DlStretchBlt is never called.
  if (BitmapTryReduce(ctx, pdev, clip, g.dst_left, g.dst_top, g.dst_width, g.dst_height, g.src_left, g.src_top,
                      g.src_width, g.src_height, rop, description, bits, brush, attrib) != 0) {
    return 0;
  }
  const BITMAPINFOHEADER& h = description->bmiHeader;
  DLBITMAPINFO info{};
  info.ulUserData = user_data;
  // Bitmaps below 16 bits per pixel with one plane get ColorTableCallback. Every other layout gets
  // ColorRowCallback.
  info.pfnRowCallback = h.biBitCount < 16 && h.biPlanes == 1 ? ColorTableCallback : ColorRowCallback;
  info.dwRop = rop;
  info.lSrcX = g.src_left;
  info.lSrcY = g.src_top;
  info.dwSrcWidth = g.src_width;
  info.dwSrcHeight = g.src_height;
  info.lDstX = g.dst_left;
  info.lDstY = g.dst_top;
  info.dwDstWidth = g.dst_width;
  info.dwDstHeight = g.dst_height;
  info.wScaleNumerator = numerator;
  info.wScaleDenominator = denominator;
  info.wSmoothTolerance = pdev->devmode.dmp1014;
  // The thin test runs only when there is an attribute block, because the mark can only be carried
  // in attrib->wImageMode.
  const bool thin = attrib != nullptr && IsThinBitmap(ctx, pdev, g.src_width, g.src_height) != 0;
  const WORD mode = attrib != nullptr ? attrib->wImageMode : 0;
  if (thin) attrib->wImageMode = static_cast<WORD>(mode | kImageModeThin);
  const LONG result =
      dl<PFN_DlStretchBlt>(ctx, DL_SLOT_STRETCHBLT)(pdev->back_end, &info, description, bits, brush, attrib, clip);
  // Puts the saved mode back, so the attribute block is unchanged after the call. This matters
  // when the block is a pending image's copy that later strips are compared against byte for byte.
  if (thin) attrib->wImageMode = mode;
  return result;
}

// Halftoning (when it applies), then the piece at its destination.
LONG emit_at(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, IMAGE_GEOMETRY g, const BITMAPINFO* description,
             const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib, HDLCLIP clip, Scale scale) {
  // Stays null unless HalftoneConvert returns a new image. It decides whether HalftoneRelease runs
  // once the piece has been sent.
  const BITMAPINFO* converted = nullptr;
  if (halftone_allowed(rop, scale)) {
    BYTE* converted_bits = nullptr;
    LONG width = 0;
    LONG height = 0;
    converted = HalftoneConvert(ctx->device_data, pdev, description, bits, g.dst_left, g.dst_top, g.dst_width,
                                g.dst_height, g.src_left, g.src_top, g.src_width, g.src_height, &converted_bits,
                                &width, &height);
    // The converted bitmap is already at destination size. Its source therefore starts at 0,0,
    // both sizes become the returned width and height, and the scale is made 1:1: numerator 3 with
    // denominator 4 is sent as 3/3.
    if (converted != nullptr) {
      description = converted;
      bits = converted_bits;
      g.src_left = 0;
      g.src_top = 0;
      g.src_width = g.dst_width = static_cast<WORD>(width);
      g.src_height = g.dst_height = static_cast<WORD>(height);
      scale.denominator = scale.numerator;
    }
  }
  const LONG result = send_piece(ctx, pdev, user_data, g, description, bits, rop, brush, attrib, clip,
                                 scale.reduced ? scale.numerator : 0, scale.reduced ? scale.denominator : 0);
  // The converted bits must live until the back end has returned. They are released only after
  // send_piece.
  if (converted != nullptr) HalftoneRelease();
  return result;
}

// An imposed page: the piece lands in the current cell, reduced there by the driver when the
// cell is smaller than the source.
LONG emit_nup(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& g, BITMAPINFO* description,
              const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib, HDLCLIP clip, Scale scale) {
  const RECTL in = {g.dst_left, g.dst_top, g.dst_left + g.dst_width, g.dst_top + g.dst_height};
  RECTL mapped{};
  // A nonzero result from NupMapRect drops the piece and reports 0, not an error.
  if (NupMapRect(ctx, pdev, &in, &mapped) != 0) return 0;
  const LONG mapped_width = mapped.right - mapped.left;
  const LONG mapped_height = mapped.bottom - mapped.top;
  // The cell rectangle must be non-empty, and each side must fit the WORD sizes of IMAGE_GEOMETRY.
  // Otherwise the piece is dropped with 0.
  if (mapped_width <= 0 || mapped_height <= 0 || mapped_width > 0xFFFF || mapped_height > 0xFFFF) return 0;
  const DWORD cell = NupCurrentCell(pdev);
  if (clip == nullptr) {
    clip = CellClipHandle(ctx, pdev, cell);
    // Without the cell's clip the image would spill over its neighbours.
    if (clip == nullptr) return -1;
  }
  // m is the piece moved into the cell, with its source part unchanged.
  IMAGE_GEOMETRY m = g;
  m.dst_left = mapped.left;
  m.dst_top = mapped.top;
  m.dst_width = static_cast<WORD>(mapped_width);
  m.dst_height = static_cast<WORD>(mapped_height);

  // A reduced image is compared in output pixels. For example, a source 1000 wide at 1/2 counts as
  // 500 against the cell width.
  LONG source_width = g.src_width;
  LONG source_height = g.src_height;
  if (scale.reduced && scale.numerator != 0 && scale.denominator != 0) {
    source_width = source_width * scale.numerator / scale.denominator;
    source_height = source_height * scale.numerator / scale.denominator;
  }
  // Only when the source is strictly smaller than the cell on both axes does the piece go on
  // unchanged to the cell's rectangle. Otherwise it is scaled down here to exactly the cell size.
  if (source_width < mapped_width && source_height < mapped_height) {
    return emit_at(ctx, pdev, user_data, m, description, bits, rop, brush, attrib, clip, scale);
  }

  // Reduce to the mapped size here.
  BITMAPINFOHEADER& h = description->bmiHeader;
  const DWORD rows = static_cast<DWORD>(h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight);
  // The mapped origin is passed to NupScaleBitmap only for reduced images; otherwise it is 0,0.
  const DWORD origin_x = scale.reduced ? static_cast<DWORD>(mapped.left) : 0;
  const DWORD origin_y = scale.reduced ? static_cast<DWORD>(mapped.top) : 0;
  BYTE* scaled = nullptr;
  // Negative offsets or width are rejected before the casts to DWORD. Note that NupScaleBitmap
  // takes the mapped height before the mapped width, and any failure returns -1.
  if (g.src_left < 0 || g.src_top < 0 || h.biWidth < 0 ||
      NupScaleBitmap(pdev->sheet_layout, cell, bits, h.biBitCount, static_cast<DWORD>(g.src_left),
                     static_cast<DWORD>(g.src_top), g.src_width, g.src_height, static_cast<DWORD>(h.biWidth), rows,
                     &scaled, origin_x, origin_y, static_cast<DWORD>(mapped_height),
                     static_cast<DWORD>(mapped_width)) != 0) {
    return -1;
  }
  const LONG saved_width = h.biWidth;
  const LONG saved_height = h.biHeight;
  h.biWidth = mapped_width;
  h.biHeight = mapped_height;

  // The whole scaled bitmap is the source, at 0,0 and at the destination's size.
  IMAGE_GEOMETRY s = m;
  s.src_left = 0;
  s.src_top = 0;
  s.src_width = m.dst_width;
  s.src_height = m.dst_height;
  const BITMAPINFO* used = description;
  const BYTE* used_bits = scaled;
  BYTE* converted_bits = nullptr;
  LONG width = 0;
  LONG height = 0;
  // Here HalftoneConvert is tried without halftone_allowed, since the scaled pixels are already at
  // output size and are sent with scale 0,0.
  const BITMAPINFO* converted =
      HalftoneConvert(ctx->device_data, pdev, description, scaled, s.dst_left, s.dst_top, s.dst_width, s.dst_height, 0,
                      0, s.src_width, s.src_height, &converted_bits, &width, &height);
  if (converted != nullptr) {
    NupFreeScaled(pdev->sheet_layout, cell, scaled);
    scaled = nullptr;
    used = converted;
    used_bits = converted_bits;
    s.src_width = s.dst_width = static_cast<WORD>(width);
    s.src_height = s.dst_height = static_cast<WORD>(height);
  }
  const LONG result = send_piece(ctx, pdev, user_data, s, used, used_bits, rop, brush, attrib, clip, 0, 0);
  h.biWidth = saved_width;
  h.biHeight = saved_height;
  if (scaled != nullptr) NupFreeScaled(pdev->sheet_layout, cell, scaled);
  if (converted != nullptr) HalftoneRelease();
  return result;
}

LONG emit(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& g, BITMAPINFO* description,
          const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib, HDLCLIP clip, Scale scale) {
  // Null arguments and an aborted PDEV both drop the piece with 0.
  if (ctx == nullptr || pdev == nullptr || description == nullptr || bits == nullptr) return 0;
  if (pdev->aborted != 0) return 0;
  // The row callbacks find the context through the PDEV.
  pdev->context = ctx;
  // Without a sheet layout the page is not imposed, and the piece goes straight to its own
  // destination.
  if (pdev->sheet_layout == nullptr) {
    return emit_at(ctx, pdev, user_data, g, description, bits, rop, brush, attrib, clip, scale);
  }
  return emit_nup(ctx, pdev, user_data, g, description, bits, rop, brush, attrib, clip, scale);
}

// ---- Batching ------------------------------------------------------------------------------

void free_pending(PENDING_IMAGE* p) {
  // Frees bits_block, not bits: after strips have been joined in front, bits points inside the
  // block.
  if (p == nullptr) return;
  GfMemFree(p->description);
  GfMemFree(p->bits_block);
  GfMemFree(p);
}

// A strip can join or start a batch only if it covers its entire bitmap.
bool whole_bitmap(const IMAGE_GEOMETRY& g, const BITMAPINFO* description) {
  const BITMAPINFOHEADER& h = description->bmiHeader;
  // Only bottom-up bitmaps: strips are joined by putting their rows one after the other.
  return g.src_left == 0 && g.src_top == 0 && h.biHeight > 0 && g.src_width == h.biWidth &&
         g.src_height == h.biHeight;
}

bool can_merge(const PENDING_IMAGE* p, PDEV* pdev, const IMAGE_GEOMETRY& g, const BITMAPINFO* description,
               DWORD description_size, const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip,
               const Scale& scale) {
  // A batch already taller than kBatchLimit takes no more strips, so it can end at most one strip
  // above the limit.
  if (p->owner != pdev || p->dst_height > kBatchLimit) return false;
  // Strips join only a batch of the same kind. A reduced batch must also have the same scale pair.
  if (p->kind != (scale.reduced ? 1u : 0u)) return false;
  if (scale.reduced && (p->scale_numerator != scale.numerator || p->scale_denominator != scale.denominator)) {
    return false;
  }
  // Everything but header size, width and height.
  constexpr size_t from = offsetof(BITMAPINFOHEADER, biPlanes);
  if (p->description_size != description_size ||
      std::memcmp(reinterpret_cast<const BYTE*>(p->description) + from,
                  reinterpret_cast<const BYTE*>(description) + from, description_size - from) != 0) {
    return false;
  }
  // Only uncompressed, unclipped, whole-bitmap strips join, since rows are simply concatenated and
  // the batch is sent without a clip.
  if (run_length(description) || clip != nullptr || !whole_bitmap(g, description)) return false;
  // Every strip must have the first strip's source and destination size. make_room relies on this
  // when it reserves room in whole strips.
  if (g.src_width != p->first_src_width || g.src_height != p->first_src_height) return false;
  if (g.dst_width != p->first_dst_width || g.dst_height != p->first_dst_height) return false;
  if (g.dst_height > kBatchStripLimit || g.dst_left != p->dst_left) return false;
  // With a batch at top 100 and height 50, a strip at top 150 joins below it. A strip 50 high at
  // top 50 joins above it.
  const bool below = g.dst_top == p->dst_top + p->dst_height;
  const bool above = g.dst_top + g.dst_height == p->dst_top;
  if (!below && !above) return false;
  // Attributes must be either both absent or byte-equal, and the brushes must not differ according
  // to BrushesDiffer.
  if ((attrib == nullptr) != (p->attrib == nullptr)) return false;
  if (attrib != nullptr && std::memcmp(attrib, p->attrib, sizeof(DLATTRIB)) != 0) return false;
  return BrushesDiffer(brush, p->brush) == 0;
}

// Makes room for the strip on the side it joins. The batch is given room at once for every
// strip it may still take, so that a run of strips copies each strip once instead of the whole
// batch again for every strip; without memory for that, room for this strip alone. False
// without memory (nothing changed).
bool make_room(PENDING_IMAGE* p, DWORD strip_bytes, bool in_front) {
  // Fails when the joined bits would not fit in a 32-bit size.
  const unsigned long long exact = static_cast<unsigned long long>(p->bits_size) + strip_bytes;
  if (exact > 0xFFFFFFFFull) return false;
  // Strips join while the batch is at most kBatchLimit high, so the last one may take it a
  // strip above the limit.
  const unsigned long long strips = kBatchLimit / std::max<WORD>(p->first_dst_height, 1) + 1;
  unsigned long long room = std::max(exact, strips * p->first_bits_size);
  // If the full reservation overflows 32 bits, only the exact size is requested.
  if (room > 0xFFFFFFFFull) room = exact;
  auto* block = static_cast<BYTE*>(GfMemAlloc(static_cast<SIZE_T>(room)));
  // If the large block cannot be had, one more attempt asks for just the exact size.
  if (block == nullptr && room > exact) {
    room = exact;
    block = static_cast<BYTE*>(GfMemAlloc(static_cast<SIZE_T>(room)));
  }
  if (block == nullptr) return false;
  // For a join in front, the existing rows go to the end of the block, leaving free space before
  // them. Otherwise they go to the start, leaving space after them.
  BYTE* bits = in_front ? block + (room - p->bits_size) : block;
  std::memcpy(bits, p->bits, p->bits_size);
  GfMemFree(p->bits_block);
  p->bits_block = block;
  p->bits_capacity = static_cast<DWORD>(room);
  p->bits = bits;
  return true;
}

// Joins the strip to the pending image. False without memory (nothing changed).
bool merge(PENDING_IMAGE* p, const IMAGE_GEOMETRY& g, const BYTE* bits, DWORD bits_size) {
  // Rows are bottom-up: a strip below goes in front of the batch's rows, one above after them.
  const bool below = g.dst_top == p->dst_top + p->dst_height;
  // Free bytes before and after the batch's rows within its block.
  const auto front = static_cast<size_t>(p->bits - p->bits_block);
  const size_t back = p->bits_capacity - front - p->bits_size;
  // make_room runs only when the joining side lacks space. A new batch has no spare room on either
  // side, so its first join always reallocates.
  if ((below ? front : back) < bits_size && !make_room(p, bits_size, below)) return false;
  if (below) {
    // The rows of a strip below come first in memory. The batch's top on the page stays the same.
    p->bits -= bits_size;
    std::memcpy(p->bits, bits, bits_size);
  } else {
    std::memcpy(p->bits + p->bits_size, bits, bits_size);
    // A strip above moves the batch's top up by the strip's height.
    p->dst_top -= g.dst_height;
  }
  p->bits_size += bits_size;
  p->src_height = static_cast<WORD>(p->src_height + g.src_height);
  // The copied header grows with the rows, so it always describes the joined bitmap. It stays
  // positive, because only bottom-up strips are accepted.
  p->description->bmiHeader.biHeight += g.src_height;
  p->dst_height = static_cast<WORD>(p->dst_height + g.dst_height);
  return true;
}

// A new pending image with copies of everything the strip refers to, or NULL.
PENDING_IMAGE* open_pending(PDEV* pdev, const IMAGE_GEOMETRY& g, const BITMAPINFO* description,
                            DWORD description_size, const BYTE* bits, DWORD bits_size, DWORD rop,
                            const DLBRUSH* brush, const DLATTRIB* attrib, const Scale& scale) {
  const SIZE_T pattern_bytes = BrushPatternBytes(brush);
  // A brush pattern larger than the inline buffer cannot be copied. The null result makes queue
  // send the strip directly instead.
  if (pattern_bytes > sizeof(PENDING_IMAGE::pattern_copy)) return nullptr;
  auto* p = static_cast<PENDING_IMAGE*>(GfMemAlloc(sizeof(PENDING_IMAGE)));
  if (p == nullptr) return nullptr;
  // Zeroed, so the attribute, brush and pattern pointers stay null when those inputs are absent.
  std::memset(p, 0, sizeof(PENDING_IMAGE));
  p->description = static_cast<BITMAPINFO*>(GfMemAlloc(description_size));
  // The first block holds exactly one strip, with bits at its start.
  p->bits = p->bits_block = static_cast<BYTE*>(GfMemAlloc(bits_size));
  if (p->description == nullptr || p->bits == nullptr) {
    free_pending(p);
    return nullptr;
  }
  std::memcpy(p->description, description, description_size);
  std::memcpy(p->bits, bits, bits_size);
  p->description_size = description_size;
  p->bits_size = p->bits_capacity = p->first_bits_size = bits_size;
  p->kind = scale.reduced ? 1 : 0;
  p->rop = rop;
  if (attrib != nullptr) {
    // The record points at its own copies, so the batch does not depend on the caller's attribute
    // or brush after the call returns.
    p->attrib_copy = *attrib;
    p->attrib = &p->attrib_copy;
  }
  if (brush != nullptr) {
    p->brush_copy = *brush;
    p->brush = &p->brush_copy;
    if (pattern_bytes != 0 && brush->pBits != nullptr) {
      std::memcpy(p->pattern_copy, brush->pBits, pattern_bytes);
      p->pattern = p->pattern_copy;
    }
    // The brush copy's pattern pointer is redirected to the record's pattern copy, or set to null
    // when no pattern was copied.
    p->brush_copy.pBits = p->pattern;
  }
  p->src_width = p->first_src_width = g.src_width;
  p->src_height = p->first_src_height = g.src_height;
  p->dst_left = g.dst_left;
  p->dst_top = g.dst_top;
  p->dst_width = p->first_dst_width = g.dst_width;
  p->dst_height = p->first_dst_height = g.dst_height;
  p->scale_numerator = scale.numerator;
  p->scale_denominator = scale.denominator;
  p->owner = pdev;
  return p;
}

LONG queue(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& g, BITMAPINFO* description,
           const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib, HDLCLIP clip, Scale scale) {
  if (ctx == nullptr || pdev == nullptr || description == nullptr || bits == nullptr) return 0;
  // Without device data the switches read as 0, so batching is off.
  const DWORD switches = ctx->device_data != nullptr ? ctx->device_data->rendering_switches : 0;
  if ((pdev->devmode.dmpServiceSwitches & kServiceNoBatching) != 0 ||
      (switches & rendering_switch::kImageBatching) == 0) {
    return emit(ctx, pdev, user_data, g, description, bits, rop, brush, attrib, clip, scale);
  }
  DWORD description_size = 0;
  DWORD bits_size = 0;
  // The two sizes drive the header comparison in can_merge and the copies made by open_pending and
  // merge.
  ImageSizes(description, &description_size, &bits_size);

  PENDING_IMAGE* p = ctx->pending_image;
  if (p != nullptr && can_merge(p, pdev, g, description, description_size, brush, attrib, clip, scale)) {
    // If a join runs out of memory, the batch is flushed first and the strip is then sent alone,
    // so the output keeps its order.
    if (merge(p, g, bits, bits_size)) return 0;
    ImageFlushPending(ctx, pdev);
    return emit(ctx, pdev, user_data, g, description, bits, rop, brush, attrib, clip, scale);
  }
  // A strip that cannot join flushes the existing batch before it is handled.
  if (p != nullptr) ImageFlushPending(ctx, pdev);
  // Only strips that later strips could join start a new batch. A bits size of 0, meaning too
  // large or an unsupported depth, is excluded.
  if (!run_length(description) && clip == nullptr && whole_bitmap(g, description) &&
      g.dst_height <= kBatchStripLimit && bits_size != 0) {
    ctx->pending_image =
        open_pending(pdev, g, description, description_size, bits, bits_size, rop, brush, attrib, scale);
    // If the batch cannot be opened, the strip is sent directly.
    if (ctx->pending_image != nullptr) return 0;
  }
  return emit(ctx, pdev, user_data, g, description, bits, rop, brush, attrib, clip, scale);
}

// ---- Clip loops ----------------------------------------------------------------------------

// The piece of the image that shows through the rectangle; false when none does.
bool clip_piece(const IMAGE_GEOMETRY& g, const RECTL& clip, IMAGE_GEOMETRY* piece) {
  const RECTL destination = {g.dst_left, g.dst_top, g.dst_left + g.dst_width, g.dst_top + g.dst_height};
  const RECTL cut = {std::max(destination.left, clip.left), std::max(destination.top, clip.top),
                     std::min(destination.right, clip.right), std::min(destination.bottom, clip.bottom)};
  // A destination that does not overlap the rectangle yields no piece.
  if (cut.left >= cut.right || cut.top >= cut.bottom) return false;
  const RECTL source = {g.src_left, g.src_top, g.src_left + g.src_width, g.src_top + g.src_height};
  RECTL s{};
  RECTL d{};
  // The mapped piece covers whole source pixels, so its destination may extend a little beyond the
  // cut.
  ImageMapClipRect(&source, &destination, &cut, &s, &d);
  if (s.left >= s.right || s.top >= s.bottom || d.left >= d.right || d.top >= d.bottom) return false;
  *piece = IMAGE_GEOMETRY{d.left,
                          d.top,
                          static_cast<WORD>(d.right - d.left),
                          static_cast<WORD>(d.bottom - d.top),
                          s.left,
                          s.top,
                          static_cast<WORD>(s.right - s.left),
                          static_cast<WORD>(s.bottom - s.top)};
  return true;
}

LONG clip_loop(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& g, BITMAPINFO* description,
               const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib, CLIP_RECORD* clip, Scale scale) {
  SpanCloseOpen(ctx);
  // Without a clip record, the whole image is queued unclipped.
  if (clip == nullptr) return queue(ctx, pdev, user_data, g, description, bits, rop, brush, attrib, nullptr, scale);
  // A path clip is left to the back end through its handle. An empty clip draws nothing.
  if (clip->kind == clip_kind::kPath) {
    if (clip->empty != 0) return 0;
    return queue(ctx, pdev, user_data, g, description, bits, rop, brush, attrib, clip->handle, scale);
  }
  if (clip->kind == clip_kind::kRectangle) {
    if (clip->empty != 0) return 0;
    IMAGE_GEOMETRY piece{};
    // The piece can stick out of the rectangle because it is widened to whole source pixels. Only
    // then is the handle passed. Otherwise the clip is null, which keeps the piece eligible for
    // batching.
    if (!clip_piece(g, clip->bounds, &piece)) return 0;
    const RECTL& r = clip->bounds;
    const bool outside = piece.dst_left < r.left || piece.dst_top < r.top ||
                         piece.dst_left + piece.dst_width > r.right || piece.dst_top + piece.dst_height > r.bottom;
    return queue(ctx, pdev, user_data, piece, description, bits, rop, brush, attrib, outside ? clip->handle : nullptr,
                 scale);
  }
  // Any other clip kind is walked piece by piece. Each piece's bounds cut the image, the part is
  // queued with that piece's handle, results are ignored, and the loop returns 0.
  ClipPieceRestart(ctx, pdev, clip);
  RECTL bounds{};
  HDLCLIP handle = nullptr;
  while (ClipPieceNext(ctx, pdev, clip, &bounds, &handle) == 1) {
    IMAGE_GEOMETRY piece{};
    if (!clip_piece(g, bounds, &piece)) continue;
    queue(ctx, pdev, user_data, piece, description, bits, rop, brush, attrib, handle, scale);
  }
  return 0;
}

// One axis of ImageMapClipRect: source [s0, s0 + sw), destination [d0, d0 + dw), piece [p0, p1).
void map_axis(LONG s0, LONG sw, LONG d0, LONG dw, LONG p0, LONG p1, LONG* out_s0, LONG* out_s1, LONG* out_d0,
              LONG* out_d1) {
  // Empty or degenerate input gives empty ranges at both origins.
  if (sw <= 0 || dw <= 0 || p1 <= p0) {
    *out_s0 = *out_s1 = s0;
    *out_d0 = *out_d1 = d0;
    return;
  }
  // a and b are the first and last destination offsets of the piece inside the image, clamped to
  // the image.
  const long long a = std::clamp<long long>(static_cast<long long>(p0) - d0, 0, dw - 1);
  const long long b = std::clamp<long long>(static_cast<long long>(p1) - d0 - 1, 0, dw - 1);
  // Gives the source pixels shown at offsets a and b, rounded down.
  const long long s = a * sw / dw;
  const long long e = b * sw / dw;
  // The first destination offset that shows source pixel s, the last that shows pixel e.
  const long long start = (s * dw + sw - 1) / sw;
  const long long end = std::min<long long>(((e + 1) * dw + sw - 1) / sw - 1, dw - 1);
  *out_s0 = static_cast<LONG>(s0 + s);
  *out_s1 = static_cast<LONG>(s0 + e + 1);
  *out_d0 = static_cast<LONG>(d0 + start);
  *out_d1 = static_cast<LONG>(d0 + end + 1);
}

}  // namespace

void ImageMapClipRect(const RECTL* source, const RECTL* destination, const RECTL* piece, RECTL* out_source,
                      RECTL* out_destination) {
  // The two axes are mapped independently of each other.
  map_axis(source->left, source->right - source->left, destination->left, destination->right - destination->left,
           piece->left, piece->right, &out_source->left, &out_source->right, &out_destination->left,
           &out_destination->right);
  map_axis(source->top, source->bottom - source->top, destination->top, destination->bottom - destination->top,
           piece->top, piece->bottom, &out_source->top, &out_source->bottom, &out_destination->top,
           &out_destination->bottom);
}

void ImageSizes(const BITMAPINFO* description, DWORD* description_size, DWORD* bits_size) {
  const BITMAPINFOHEADER& h = description->bmiHeader;
  DWORD colours = h.biClrUsed;
  // With biClrUsed 0, a depth of 1, 4 or 8 bits has a full table. For example, 4 bits gives 16
  // entries and 40 + 64 = 104 bytes.
  if (colours == 0 && (h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8)) colours = 1u << h.biBitCount;
  // A table never needs more entries than 8-bit pixels can name.
  colours = std::min<DWORD>(colours, 256);
  // 40 bytes of header plus 4 bytes for each table entry.
  DWORD size = 40 + 4 * colours;
  // Bit-field masks travel with the header like a table.
  if (h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)) size = 40 + 12;
  *description_size = size;
  // Row bytes times the absolute height. For example, 24 bits at width 3 pads 9 bytes to 12 per
  // row.
  const unsigned long long rows = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
  const unsigned long long total = static_cast<unsigned long long>(BitmapRowBytes(h.biBitCount, h.biWidth)) * rows;
  *bits_size = total > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(total);
}

LONG ImageClipLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& geometry,
                   BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib,
                   CLIP_RECORD* clip) {
  // Scale{} marks the image as unreduced.
  return clip_loop(ctx, pdev, user_data, geometry, description, bits, rop, brush, attrib, clip, Scale{});
}

LONG ImageClipLoopReduced(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& geometry,
                          BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush,
                          DLATTRIB* attrib, CLIP_RECORD* clip, WORD scale_numerator, WORD scale_denominator) {
  return clip_loop(ctx, pdev, user_data, geometry, description, bits, rop, brush, attrib, clip,
                   Scale{true, scale_numerator, scale_denominator});
}

LONG ImageQueue(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& geometry,
                BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib,
                HDLCLIP clip) {
  return queue(ctx, pdev, user_data, geometry, description, bits, rop, brush, attrib, clip, Scale{});
}

LONG ImageQueueReduced(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& geometry,
                       BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib,
                       HDLCLIP clip, WORD scale_numerator, WORD scale_denominator) {
  return queue(ctx, pdev, user_data, geometry, description, bits, rop, brush, attrib, clip,
               Scale{true, scale_numerator, scale_denominator});
}

// The pdev argument is unused, and the function always returns 0.
INT ImageFlushPending(DRIVER_CONTEXT* ctx, PDEV* /*pdev*/) {
  if (ctx == nullptr || ctx->pending_image == nullptr) return 0;
  PENDING_IMAGE* p = ctx->pending_image;
  // The batch is detached before it is sent, so the context never points at a record that is being
  // freed.
  ctx->pending_image = nullptr;
  // To the PDEV that drew the strips, whichever PDEV draws now.
  PDEV* owner = p->owner;
  // The batch's source is its whole joined bitmap, starting at 0,0.
  const IMAGE_GEOMETRY g{p->dst_left, p->dst_top, p->dst_width, p->dst_height, 0, 0, p->src_width, p->src_height};
  const Scale scale{p->kind == 1, p->scale_numerator, p->scale_denominator};
  // The owner PDEV pointer is passed as the user data, and the clip is null, since only unclipped
  // strips are batched.
  emit(ctx, owner, reinterpret_cast<ULONG_PTR>(owner), g, p->description, p->bits, p->rop, p->brush, p->attrib,
       nullptr, scale);
  free_pending(p);
  return 0;
}

void ImageDiscardPending(DRIVER_CONTEXT* ctx, PDEV* pdev) {
  // Only a batch belonging to this PDEV is dropped, without being sent. Another PDEV's batch is
  // kept.
  if (ctx == nullptr || ctx->pending_image == nullptr || ctx->pending_image->owner != pdev) return;
  free_pending(ctx->pending_image);
  ctx->pending_image = nullptr;
}

LONG ImageEmit(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& geometry,
               BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib,
               HDLCLIP clip) {
  // Sends the piece at once, bypassing batching. A pending batch is not flushed here.
  return emit(ctx, pdev, user_data, geometry, description, bits, rop, brush, attrib, clip, Scale{});
}

LONG ImageEmitReduced(DRIVER_CONTEXT* ctx, PDEV* pdev, ULONG_PTR user_data, const IMAGE_GEOMETRY& geometry,
                      BITMAPINFO* description, const BYTE* bits, DWORD rop, const DLBRUSH* brush, DLATTRIB* attrib,
                      HDLCLIP clip, WORD scale_numerator, WORD scale_denominator) {
  // Like ImageEmit, but the piece is marked as reduced, with the given scale pair.
  return emit(ctx, pdev, user_data, geometry, description, bits, rop, brush, attrib, clip,
              Scale{true, scale_numerator, scale_denominator});
}
