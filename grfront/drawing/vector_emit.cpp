// The vector emitters and their clip loops.
#include "grfront/drawing/vector_emit.h"

#include "grfront/bitmaps/image_emit.h"

#include "grfront/entry/heap.h"
#include "grfront/imposition/nup_layout.h"
#include "grfront/drawing/polygon_geometry.h"
#include "grfront/drawing/span_output.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Returns the back-end module's entry at slot, typed as the caller's function pointer. Every
// emitter fetches its entry through this at the point of the call and passes pdev->back_end as the
// first argument.
template <typename Function>
Function dl(DRIVER_CONTEXT* ctx, int slot) {
  return ModuleEntry<Function>(ctx, kModuleSlotBackEnd, slot);
}

// A pen or brush of kind 1 counts as absent, the same as NULL. rop_of gives 0 when there are no
// attributes, so every rop test below fails for a missing attribute block.
bool pen_drawn(const DLPEN* pen) { return pen != nullptr && pen->wKind != 1; }
bool brush_usable(const DLBRUSH* brush) { return brush != nullptr && brush->wKind != 1; }
SHORT rop_of(const DLATTRIB* attrib) { return attrib != nullptr ? attrib->sRop2 : 0; }

struct HeapDeleter {
  void operator()(void* block) const { GfMemFree(block); }
};
using Points = std::unique_ptr<DLPOINT[], HeapDeleter>;

// Allocates at least one point, so a count of 0 still yields a block, and copies only when count
// is positive. A null result means the allocation failed, and callers then return -1. The block is
// freed with GfMemFree when its Points owner goes.
Points copy_points(INT count, const DLPOINT* points) {
  Points copy(static_cast<DLPOINT*>(GfMemAlloc(sizeof(DLPOINT) * static_cast<SIZE_T>(std::max(count, 1)))));
  if (copy != nullptr && count > 0) std::memcpy(copy.get(), points, sizeof(DLPOINT) * static_cast<SIZE_T>(count));
  return copy;
}

// The imposed page's setting for one call: the mapped pen and the clip to draw with. False when
// the cell's clip could not be made on a live PDEV (the primitive is refused).
struct NupCall {
  DLPEN pen{};
  const DLPEN* pen_used = nullptr;
  HDLCLIP clip = nullptr;
};

// Without a sheet layout the pen and clip pass through unchanged. With one, a drawn pen is copied
// into call->pen with its width mapped into the current cell, and pen_used points at that copy.
// The NupCall must therefore live until the back-end call that uses pen_used has returned.
bool nup_call(DRIVER_CONTEXT* ctx, PDEV* pdev, const DLPEN* pen, HDLCLIP clip, NupCall* call) {
  call->pen_used = pen;
  call->clip = clip;
  if (pdev->sheet_layout == nullptr) return true;
  if (pen_drawn(pen)) {
    call->pen = *pen;
    call->pen.wWidth = NupPenWidth(ctx, pdev, pen->wWidth);
    call->pen_used = &call->pen;
  }
  // Only a primitive that came without a clip gets the cell's clip; a clip that was given is kept
  // as it is.
  if (clip == nullptr) {
    call->clip = CellClipHandle(ctx, pdev, NupCurrentCell(pdev));
    if (call->clip == nullptr) return false;
  }
  return true;
}

// Maps the points in place, since source and destination are the same array. True only when
// NupMapPoints returns 0.
bool map_points(PDEV* pdev, INT count, DLPOINT* points) {
  return NupMapPoints(pdev->sheet_layout, NupCurrentCell(pdev), 0, count, points, points) == 0;
}

LONG dl_polygon(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip, WORD fill_mode) {
  // The back end takes the count as a WORD. A count of 0, a negative count or one above 65535
  // draws nothing and returns 0 instead of being truncated.
  if (count <= 0 || count > 0xFFFF) return 0;
  return dl<PFN_DlPolygon>(ctx, DL_SLOT_POLYGON)(pdev->back_end, static_cast<WORD>(count), points, pen, brush, attrib,
                                                 clip, fill_mode);
}

struct PolygonSinkData {
  DRIVER_CONTEXT* ctx;
  PDEV* pdev;
  const DLPEN* pen;
  const DLBRUSH* brush;
  const DLATTRIB* attrib;
  HDLCLIP clip;
};

// Callback for FillRuleAdjust. Each polygon it hands back is drawn with the saved pen, brush,
// attributes and clip, always with fill mode 1.
LONG polygon_sink(void* sink_data, INT count, const DLPOINT* points) {
  auto* d = static_cast<PolygonSinkData*>(sink_data);
  return dl_polygon(d->ctx, d->pdev, count, points, d->pen, d->brush, d->attrib, d->clip, 1);
}

// Steps 2 to 4 of the polygon emitter, on cleaned points.
LONG polygon_draw(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, DLPOINT* points, const DLPEN* pen,
                  const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip, WORD fill_mode) {
  // Without edge adjustment the cleaned points go straight to the back end.
  if (pdev->edge_adjust == 0) return dl_polygon(ctx, pdev, count, points, pen, brush, attrib, clip, fill_mode);
  // With no pen and rop 7, FillRuleAdjust may send extra polygons through polygon_sink. The main
  // polygon is drawn after them with the caller's fill mode.
  if (pen == nullptr && rop_of(attrib) == 7) {
    PolygonSinkData data{ctx, pdev, pen, brush, attrib, clip};
    FillRuleAdjust(count, points, polygon_sink, &data, 1);
    return dl_polygon(ctx, pdev, count, points, pen, brush, attrib, clip, fill_mode);
  }
  PolyPullInMax(count, points);
  // For rop 7, fill and outline become two back-end calls, brush only and then pen only. The
  // result is that of the last call made, or 0 when neither the brush nor the pen is usable.
  if (rop_of(attrib) != 7) return dl_polygon(ctx, pdev, count, points, pen, brush, attrib, clip, fill_mode);
  LONG result = 0;
  if (brush_usable(brush)) result = dl_polygon(ctx, pdev, count, points, nullptr, brush, attrib, clip, fill_mode);
  if (pen_drawn(pen)) result = dl_polygon(ctx, pdev, count, points, pen, nullptr, attrib, clip, fill_mode);
  return result;
}

// Maps a rectangle into the cell. False when the mapping leaves nothing to draw.
bool nup_rect(DRIVER_CONTEXT* ctx, PDEV* pdev, const RECTL* in, const DLATTRIB* attrib, DLRECT* out) {
  // Without a layout the rectangle is copied unchanged.
  if (pdev->sheet_layout == nullptr) {
    *out = DLRECT{in->left, in->top, in->right, in->bottom};
    return true;
  }
  RECTL m{};
  // When the mapping fails, only rop 13 still draws. A side that collapsed to zero length is
  // widened by one dot, so left 40 and right 40 become 40..41. Any other rop returns false, and
  // the caller draws nothing.
  if (NupMapRect(ctx, pdev, in, &m) != 0) {
    if (rop_of(attrib) != 13) return false;
    if (m.right == m.left) ++m.right;
    if (m.bottom == m.top) ++m.bottom;
  }
  *out = DLRECT{m.left, m.top, m.right, m.bottom};
  return true;
}

// Brings out the work that must reach the back end before this primitive. -1 when the open
// spans could not be sent.
LONG bring_out_pending(DRIVER_CONTEXT* ctx, bool spans) {
  // A batched image strip goes to its own PDEV, whichever asks.
  ImageFlushPending(ctx, nullptr);
  // With spans false only the image strip is flushed, and the open span accumulator stays open.
  return spans && SpanCloseOpen(ctx) != 0 ? -1 : 0;
}

// Two null blocks match, and a null and a non-null block differ. Otherwise the whole structure is
// compared byte by byte.
bool attrib_differs(const DLATTRIB* a, const DLATTRIB* b) {
  if (a == nullptr || b == nullptr) return a != b;
  return std::memcmp(a, b, sizeof(DLATTRIB)) != 0;
}

LONG add_span(DRIVER_CONTEXT* ctx, PDEV* pdev, const RECTL& r, const DLBRUSH* brush, const DLATTRIB* attrib) {
  SPAN_ACCUMULATOR* acc = ctx->span_accumulator;
  // The open accumulator is closed first when the span belongs to another PDEV, uses another brush
  // or other attributes, or would go backwards. With the last span on row 10 ending at 50, a span
  // on row 9 or on row 10 starting at 40 closes it. Row 10 from 50, or any later row, joins.
  if (acc != nullptr &&
      (ctx->span_pdev != pdev || BrushesDiffer(acc->brush, brush) != 0 || attrib_differs(acc->attrib, attrib) ||
       r.top < ctx->last_span_row || (r.top == ctx->last_span_row && r.left < ctx->last_span_right))) {
    if (SpanCloseOpen(ctx) != 0) return -1;
    acc = nullptr;
  }
  // A new accumulator holds no pen and copies of this brush and these attributes. It is recorded
  // in the context with its PDEV, so the next add or SpanCloseOpen knows where to flush it.
  if (acc == nullptr) {
    acc = SpanAccOpen(ctx, pdev, nullptr, brush, attrib);
    // Dropped spans would vanish from the page while the drawing reports success.
    if (acc == nullptr) return -1;
    ctx->span_accumulator = acc;
    ctx->span_pdev = pdev;
  }
  // Uses the same four-entry layout, given as count 2, as the one-dot path of EmitRectangle.
  const LONG entries[4] = {0, r.top, r.left, r.right};
  if (SpanAccAdd(ctx, pdev, 2, entries, nullptr, acc) < 0) return -1;
  // The last row and right edge are recorded only after a successful add, so the ordering test
  // above compares against the span actually held.
  ctx->last_span_row = r.top;
  ctx->last_span_right = r.right;
  return 0;
}

// A fill-only rectangle without a clip handle: a span when thin enough, else a rectangle.
LONG fill_unclipped(DRIVER_CONTEXT* ctx, PDEV* pdev, const RECTL& r, const DLBRUSH* brush, const DLATTRIB* attrib) {
  // Only a fill at most one dot high becomes a span, and on an imposed page only with rop 13.
  // Anything else flushes pending work and is drawn as an unclipped rectangle.
  if (r.bottom - r.top <= 1 && (pdev->sheet_layout == nullptr || rop_of(attrib) == 13)) {
    return add_span(ctx, pdev, r, brush, attrib);
  }
  if (bring_out_pending(ctx, true) != 0) return -1;
  return EmitRectangle(ctx, pdev, &r, nullptr, brush, attrib, nullptr);
}

}  // namespace

WORD NupPenWidth(DRIVER_CONTEXT* /*ctx*/, PDEV* pdev, WORD width) {
  LONG mapped = width;
  // A failed mapping keeps the original width. The result is clamped to 1..65535, so a width
  // mapped down to 0 becomes 1 and 70000 becomes 65535.
  if (NupMapLength(pdev->sheet_layout, NupCurrentCell(pdev), width, &mapped) != 0) mapped = width;
  return static_cast<WORD>(std::clamp<LONG>(mapped, 1, 0xFFFF));
}

LONG EmitFillRect(DRIVER_CONTEXT* ctx, PDEV* pdev, const RECTL* rect, const DLBRUSH* brush, const DLATTRIB* attrib,
                  HDLCLIP clip) {
  // An aborted PDEV draws nothing and reports 0.
  if (pdev->aborted != 0) return 0;
  DLRECT r{};
  // A rectangle that the mapping leaves empty returns 0 before any clip is fetched.
  if (!nup_rect(ctx, pdev, rect, attrib, &r)) return 0;
  NupCall call;
  if (!nup_call(ctx, pdev, nullptr, clip, &call)) return -1;
  return dl<PFN_DlFillRect>(ctx, DL_SLOT_FILLRECT)(pdev->back_end, &r, brush, attrib, call.clip);
}

LONG EmitBezier(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip, const BYTE* types, WORD flags) {
  if (pdev->aborted != 0 || count <= 0 || count > 0xFFFF) return 0;
  NupCall call;
  if (!nup_call(ctx, pdev, pen, clip, &call)) return -1;
  Points mapped;
  const DLPOINT* drawn = points;
  // Points are copied only on an imposed page, where they must be mapped. Otherwise the caller's
  // array is passed on untouched.
  if (pdev->sheet_layout != nullptr) {
    mapped = copy_points(count, points);
    if (mapped == nullptr || !map_points(pdev, count, mapped.get())) return -1;
    drawn = mapped.get();
  }
  return dl<PFN_DlPolyBezier>(ctx, DL_SLOT_POLYBEZIER)(pdev->back_end, static_cast<WORD>(count), drawn, call.pen_used,
                                                       brush, attrib, call.clip, types, flags);
}

LONG EmitPolyline(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                  const DLATTRIB* attrib, HDLCLIP clip) {
  if (pdev->aborted != 0 || count <= 0 || count > 0xFFFF) return 0;
  NupCall call;
  if (!nup_call(ctx, pdev, pen, clip, &call)) return -1;
  Points copy = copy_points(count, points);
  if (copy == nullptr) return -1;
  if (pdev->sheet_layout != nullptr && !map_points(pdev, count, copy.get())) return -1;
  // The back end gets the count that remains after collinear and repeated points are dropped.
  const INT n = PolyDropCollinearRepeats(count, copy.get());
  return dl<PFN_DlPolyline>(ctx, DL_SLOT_POLYLINE)(pdev->back_end, static_cast<WORD>(n), copy.get(), call.pen_used,
                                                   attrib, call.clip);
}

LONG EmitPolygon(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                 const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip, WORD fill_mode) {
  if (pdev->aborted != 0 || count <= 0 || count > 0xFFFF) return 0;
  NupCall call;
  if (!nup_call(ctx, pdev, pen, clip, &call)) return -1;
  Points copy = copy_points(count, points);
  if (copy == nullptr) return -1;
  INT n = count;
  // On an imposed page the points are mapped first. Then, without edge adjustment and for fewer
  // than six points, PolyNudgeApart gets both the original and the mapped points, and after that
  // collinear and repeated points are dropped. Without a layout only collinear points are dropped.
  if (pdev->sheet_layout != nullptr) {
    if (!map_points(pdev, count, copy.get())) return -1;
    if (pdev->edge_adjust == 0 && count < 6) PolyNudgeApart(count, points, copy.get());
    n = PolyDropCollinear(n, copy.get());
    n = PolyDropRepeats(n, copy.get());
  } else {
    n = PolyDropCollinear(n, copy.get());
  }
  return polygon_draw(ctx, pdev, n, copy.get(), pen == nullptr ? nullptr : call.pen_used, brush, attrib, call.clip,
                      fill_mode);
}

LONG EmitPolygonAdjusted(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                         const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip, WORD fill_mode) {
  if (pdev->aborted != 0 || count <= 0 || count > 0xFFFF) return 0;
  NupCall call;
  if (!nup_call(ctx, pdev, pen, clip, &call)) return -1;
  Points copy = copy_points(count, points);
  if (copy == nullptr) return -1;
  if (pdev->sheet_layout != nullptr && !map_points(pdev, count, copy.get())) return -1;
  // PolyEdgeAdjust works on the mapped copy, and the result goes straight to dl_polygon, not
  // through polygon_draw.
  const INT n = PolyEdgeAdjust(count, copy.get());
  return dl_polygon(ctx, pdev, n, copy.get(), call.pen_used, brush, attrib, call.clip, fill_mode);
}

LONG EmitRectangle(DRIVER_CONTEXT* ctx, PDEV* pdev, const RECTL* rect, const DLPEN* pen, const DLBRUSH* brush,
                   const DLATTRIB* attrib, HDLCLIP clip) {
  if (pdev->aborted != 0) return 0;
  DLRECT r{};
  if (!nup_rect(ctx, pdev, rect, attrib, &r)) return 0;
  // A pen, a clip, or a size above one dot in either direction takes the ordinary rectangle call.
  if (pen == nullptr && clip == nullptr && r.bottom - r.top <= 1 && r.right - r.left <= 1) {
    // One dot: a span object of one row with one span. It draws without a clip, so a dot that
    // a page zoomed past its sheet puts beyond the sheet's printable area is left out here.
    if (pdev->sheet_layout != nullptr) {
      const RECTL& sheet = pdev->sheet_layout->bounds;
      // The sheet bounds test is inclusive on every side.
      if (r.left < sheet.left || r.left > sheet.right || r.top < sheet.top || r.top > sheet.bottom) return 0;
    }
    const LONG entries[4] = {0, r.top, r.left, r.right};
    dl<PFN_DlBeginNscan>(ctx, DL_SLOT_BEGINNSCAN)(pdev->back_end, nullptr, brush, attrib, nullptr);
    dl<PFN_DlScanline>(ctx, DL_SLOT_SCANLINE)(pdev->back_end, 2, entries, 0);
    dl<PFN_DlEndNscan>(ctx, DL_SLOT_ENDNSCAN)(pdev->back_end);
    return 0;
  }
  NupCall call;
  if (!nup_call(ctx, pdev, pen, clip, &call)) return -1;
  return dl<PFN_DlRectangle>(ctx, DL_SLOT_RECTANGLE)(pdev->back_end, &r, call.pen_used, brush, attrib, call.clip);
}

LONG EmitFillRectLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, const RECTL* rect, const DLBRUSH* brush,
                      const DLATTRIB* attrib, CLIP_RECORD* clip) {
  // Every loop first flushes the pending image and the open spans, so earlier work reaches the
  // back end before this primitive. If the spans cannot be sent, nothing is drawn and -1 is
  // returned.
  if (bring_out_pending(ctx, true) != 0) return -1;
  return ClipLoop(ctx, pdev, clip, [&](HDLCLIP h) { return EmitFillRect(ctx, pdev, rect, brush, attrib, h); });
}

LONG EmitBezierLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                    const DLBRUSH* brush, const DLATTRIB* attrib, CLIP_RECORD* clip, const BYTE* types,
                    WORD flags) {
  if (bring_out_pending(ctx, true) != 0) return -1;
  return ClipLoop(ctx, pdev, clip, [&](HDLCLIP h) {
    return EmitBezier(ctx, pdev, count, points, pen, brush, attrib, h, types, flags);
  });
}

LONG EmitPolylineLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                      const DLATTRIB* attrib, CLIP_RECORD* clip) {
  if (bring_out_pending(ctx, true) != 0) return -1;
  return ClipLoop(ctx, pdev, clip,
                  [&](HDLCLIP h) { return EmitPolyline(ctx, pdev, count, points, pen, attrib, h); });
}

LONG EmitPolygonLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                     const DLBRUSH* brush, const DLATTRIB* attrib, CLIP_RECORD* clip, WORD fill_mode) {
  if (bring_out_pending(ctx, true) != 0) return -1;
  return ClipLoop(ctx, pdev, clip, [&](HDLCLIP h) {
    return EmitPolygon(ctx, pdev, count, points, pen, brush, attrib, h, fill_mode);
  });
}

LONG EmitRectangleLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, INT /*count*/, const RECTL* rect, const DLPEN* pen,
                       const DLBRUSH* brush, const DLATTRIB* attrib, CLIP_RECORD* clip) {
  // Only the image strip is flushed here. The spans stay open so that a thin fill-only rectangle
  // can join them.
  if (bring_out_pending(ctx, false) != 0) return -1;
  // Fill-only means no drawn pen and a usable brush. Anything else flushes the spans and draws a
  // rectangle.
  const bool fill_only = !pen_drawn(pen) && brush_usable(brush);
  if (clip == nullptr) {
    if (!fill_only) {
      if (bring_out_pending(ctx, true) != 0) return -1;
      return EmitRectangle(ctx, pdev, rect, pen, brush, attrib, nullptr);
    }
    return fill_unclipped(ctx, pdev, *rect, brush, attrib);
  }
  if (clip->kind == clip_kind::kRectangle && clip->empty == 0) {
    if (!fill_only) {
      if (bring_out_pending(ctx, true) != 0) return -1;
      return EmitRectangle(ctx, pdev, rect, pen, brush, attrib, clip->handle);
    }
    // A non-empty rectangular clip is applied by intersecting with its bounds, not by using its
    // handle. For example, (0,10,100,11) clipped by (20,0,80,50) gives (20,10,80,11), which is one
    // dot high and so becomes a span.
    const RECTL r = {std::max(rect->left, clip->bounds.left), std::max(rect->top, clip->bounds.top),
                     std::min(rect->right, clip->bounds.right), std::min(rect->bottom, clip->bounds.bottom)};
    // An empty intersection draws nothing.
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    return fill_unclipped(ctx, pdev, r, brush, attrib);
  }
  // Any other clip flushes the spans and draws one rectangle per clip piece.
  if (bring_out_pending(ctx, true) != 0) return -1;
  return ClipLoop(ctx, pdev, clip, [&](HDLCLIP h) { return EmitRectangle(ctx, pdev, rect, pen, brush, attrib, h); });
}
