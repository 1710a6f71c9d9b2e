// Span output: the span accumulator, its two routes to the back end, and the rectangles of span
// output on plain and imposed pages.
#include "grfront/drawing/span_output.h"

#include "grfront/entry/heap.h"
#include "grfront/imposition/nup_layout.h"
#include "grfront/drawing/region_convert.h"
#include "grfront/drawing/render_layer.h"
#include "grfront/drawing/vector_emit.h"

#include <algorithm>
#include <cstring>

namespace {

// Inverted bounds, left and top at the largest and right and bottom at the smallest value, so the
// first span's min and max calls in SpanAccAdd replace every side.
constexpr RECTL kEmptyBounds = {32767, 32767, -32768, -32768};

// A page turned a quarter turn takes the polygon sink, is the only case that may take the direct
// route, and skips the N-up span reset and end in SpanAccOpen and SpanAccClose.
bool turned(const PDEV* pdev) { return pdev->page.sRotation == 90 || pdev->page.sRotation == 270; }

template <typename Function>
Function dl(DRIVER_CONTEXT* ctx, int slot) {
  return ModuleEntry<Function>(ctx, kModuleSlotBackEnd, slot);
}

// Begins an nscan run on the back end with the given pen, brush and attribute; the last argument
// is passed as null.
LONG begin_nscan(DRIVER_CONTEXT* ctx, PDEV* pdev, const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB* attrib) {
  return dl<PFN_DlBeginNscan>(ctx, DL_SLOT_BEGINNSCAN)(pdev->back_end, pen, brush, attrib, nullptr);
}
LONG end_nscan(DRIVER_CONTEXT* ctx, PDEV* pdev) { return dl<PFN_DlEndNscan>(ctx, DL_SLOT_ENDNSCAN)(pdev->back_end); }
// count is the number of LONG pairs in entries, the header pair {0, row} included, narrowed to
// WORD for the back end.
LONG scanline(DRIVER_CONTEXT* ctx, PDEV* pdev, DWORD count, const LONG* entries) {
  return dl<PFN_DlScanline>(ctx, DL_SLOT_SCANLINE)(pdev->back_end, static_cast<WORD>(count), entries, 0);
}

// Clears the spans and bounds but keeps the pen, brush and attribute copies, so the same
// accumulator goes on after each flush.
void empty_acc(SPAN_ACCUMULATOR* acc) {
  acc->count = 0;
  acc->widest = 0;
  acc->most_entries = 0;
  acc->bounds = kEmptyBounds;
}

// The pattern bits are a separate block held by the brush copy, so they are freed before the brush
// that points to them.
void free_copies(SPAN_ACCUMULATOR* acc) {
  if (acc->brush != nullptr) GfMemFree(const_cast<BYTE*>(acc->brush->pBits));
  GfMemFree(acc->brush);
  GfMemFree(acc->pen);
  GfMemFree(acc->attrib);
}

// User data of the converter sinks. open is 1 while span_rect_sink has an nscan run begun.
// last_bottom and last_right hold the previous rectangle's bottom-right corner, to see when the
// converter's output goes back up the page.
struct SpanSinkData {
  DRIVER_CONTEXT* ctx;
  PDEV* pdev;
  const DLPEN* pen;
  const DLBRUSH* brush;
  const DLATTRIB* attrib;
  DLINSTANCE* back_end;
  DWORD open;
  LONG last_bottom;
  LONG last_right;
};

// On a plain page a rectangle under 4 rows goes out as one-row scanlines inside an nscan run. A
// taller one, or any rectangle on an imposed page, closes that run and goes to NupSpanRect.
// Example: top 10, bottom 12 sends rows 10 and 11, each as {0, row, left, right}. The returned 1
// only tells the converter the piece was kept.
HDLCLIP span_rect_sink(void* user_data, INT /*count*/, const DLPOINT* corners) {
  auto* d = static_cast<SpanSinkData*>(user_data);
  const RECTL r = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  if (d->pdev->sheet_layout == nullptr && r.bottom - r.top < 4) {
    if (d->open == 0) {
      begin_nscan(d->ctx, d->pdev, nullptr, d->brush, d->attrib);
      d->open = 1;
    } else if (r.bottom < d->last_bottom || (r.bottom == d->last_bottom && r.right < d->last_right)) {
      // Rows of one span object go down the page.
      end_nscan(d->ctx, d->pdev);
      begin_nscan(d->ctx, d->pdev, nullptr, d->brush, d->attrib);
    }
    d->last_bottom = r.bottom;
    d->last_right = r.right;
    // Each row is its own scanline of two pairs: the header {0, row} and one span.
    for (LONG row = r.top; row < r.bottom; ++row) {
      const LONG entries[4] = {0, row, r.left, r.right};
      SpanRowPlain(d->ctx, d->pdev, entries);
    }
  } else {
    if (d->open != 0) {
      end_nscan(d->ctx, d->pdev);
      d->open = 0;
    }
    NupSpanRect(d->ctx, d->pdev, &r, d->brush, d->attrib);
  }
  return reinterpret_cast<HDLCLIP>(1);
}

// On a turned page the converter gives polygons, each filled with the accumulator's pen, brush and
// attribute; edge_adjust chooses the adjusted emitter.
HDLCLIP span_polygon_sink(void* user_data, INT count, const DLPOINT* points) {
  auto* d = static_cast<SpanSinkData*>(user_data);
  if (d->pdev->edge_adjust != 0) {
    EmitPolygonAdjusted(d->ctx, d->pdev, count, points, d->pen, d->brush, d->attrib, nullptr, 0);
  } else {
    EmitPolygon(d->ctx, d->pdev, count, points, d->pen, d->brush, d->attrib, nullptr, 0);
  }
  return reinterpret_cast<HDLCLIP>(1);
}

// Gathers consecutive spans of one row into one scanline, merging those that overlap or touch. The
// buffer holds LONG pairs, header first, starting at most_entries + 20 pairs and growing by 20.
// Example: spans on row 5 of 10-20, 15-30 and 40-50 give {0,5,10,30,40,50}, sent with count 3.
INT flush_direct(DRIVER_CONTEXT* ctx, PDEV* pdev, SPAN_ACCUMULATOR* acc) {
  DWORD capacity = acc->most_entries + 20;
  auto* row = static_cast<LONG*>(GfMemAlloc(sizeof(LONG) * 2 * capacity));
  if (row == nullptr) return -1;
  begin_nscan(ctx, pdev, acc->pen, acc->brush, acc->attrib);
  DWORD j = 0;
  INT result = 0;
  for (DWORD i = 0; i < acc->count; ++i) {
    const RECTL& s = acc->spans[i];
    // A row is sent when the next span starts a new row or the row reached kSpanRowEntries pairs;
    // in the second case the nscan run is also ended and begun again.
    if (j != 0 && (j >= kSpanRowEntries || s.top != row[1])) {
      scanline(ctx, pdev, j, row);
      if (j >= kSpanRowEntries) {
        end_nscan(ctx, pdev);
        begin_nscan(ctx, pdev, acc->pen, acc->brush, acc->attrib);
      }
      j = 0;
    }
    if (j == 0) {
      row[0] = 0;
      row[1] = s.top;
      row[2] = s.left;
      row[3] = s.right;
      // j counts pairs including the header, so a row holding one span has j = 2.
      j = 2;
      continue;
    }
    LONG* last = row + 2 * (j - 1);
    // Only a gap between them makes a new pair; a span whose left equals the last pair's right
    // merges into it.
    if (last[1] < s.left || last[0] > s.right) {
      if (j == capacity) {
        auto* grown = static_cast<LONG*>(GfMemAlloc(sizeof(LONG) * 2 * (capacity + 20)));
        if (grown == nullptr) {
          // The rows sent stay; the rest of the spans are lost.
          result = -1;
          j = 0;
          break;
        }
        std::memcpy(grown, row, sizeof(LONG) * 2 * j);
        GfMemFree(row);
        row = grown;
        capacity += 20;
        // last is recomputed because it pointed into the block just freed.
        last = row + 2 * (j - 1);
      }
      row[2 * j] = s.left;
      row[2 * j + 1] = s.right;
      ++j;
    } else {
      last[0] = std::min(last[0], s.left);
      last[1] = std::max(last[1], s.right);
    }
  }
  if (j != 0) scanline(ctx, pdev, j, row);
  end_nscan(ctx, pdev);
  GfMemFree(row);
  return result;
}

// Feeds every span with flag 0 and then an end call with flag 1. While that end call returns 1 the
// whole list is fed again, so the converter can take as many passes as it needs.
INT flush_converted(DRIVER_CONTEXT* ctx, PDEV* pdev, SPAN_ACCUMULATOR* acc) {
  SpanSinkData data{ctx, pdev, acc->pen, acc->brush, acc->attrib, pdev->back_end, 0, 0, 0};
  const bool polygons = turned(pdev);
  REGION_CONVERTER* converter =
      ConvCreate(pdev->converters, polygons ? span_polygon_sink : span_rect_sink, &data,
                 polygons ? kConvSpanPolygons : kConvSpanRects, pdev->path_point_limit, pdev->sheet_layout);
  if (converter == nullptr) return -1;
  for (;;) {
    for (DWORD i = 0; i < acc->count; ++i) {
      RECTL r = acc->spans[i];
      ConvFeed(converter, &r, 0);
    }
    RECTL last{};
    if (ConvFeed(converter, &last, 1) != 1) break;
  }
  // Only the rectangle sink opens nscan runs, so only that route can leave one to end.
  if (!polygons && data.open != 0) end_nscan(ctx, pdev);
  return 0;
}

}  // namespace

// Only brush kinds 2 and 3 carry a pattern. At 24 bits per dot it takes three bytes a dot,
// otherwise one bit: for pattern size 8, 192 or 8 bytes.
SIZE_T BrushPatternBytes(const DLBRUSH* brush) {
  if (brush == nullptr || (brush->wKind != 2 && brush->wKind != 3)) return 0;
  const SIZE_T size = brush->wPatternSize;
  return brush->wBitsPerDot == 24 ? size * size * 3 : size * size / 8;
}

INT BrushesDiffer(const DLBRUSH* a, const DLBRUSH* b) {
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr || b == nullptr) return 1;
  if (a->wKind != b->wKind || a->wOriginX != b->wOriginX || a->wOriginY != b->wOriginY ||
      a->dwForeColor != b->dwForeColor || a->dwBackColor != b->dwBackColor || a->wBitsPerDot != b->wBitsPerDot ||
      a->wPatternSize != b->wPatternSize) {
    return 1;
  }
  const SIZE_T bytes = BrushPatternBytes(a);
  // With no pattern, or both brushes on one block, the fields above settle it.
  if (bytes == 0 || a->pBits == b->pBits) return 0;
  if (a->pBits == nullptr || b->pBits == nullptr) return 1;
  return std::memcmp(a->pBits, b->pBits, bytes) != 0 ? 1 : 0;
}

// Pen, attribute and brush are copied, the pattern bits too, so the accumulator does not depend on
// the caller's objects after it returns.
SPAN_ACCUMULATOR* SpanAccOpen(DRIVER_CONTEXT* ctx, PDEV* pdev, const DLPEN* pen, const DLBRUSH* brush,
                              const DLATTRIB* attrib) {
  auto* acc = static_cast<SPAN_ACCUMULATOR*>(GfMemAlloc(sizeof(SPAN_ACCUMULATOR)));
  if (acc == nullptr) return nullptr;
  acc->pen = nullptr;
  acc->brush = nullptr;
  acc->attrib = nullptr;
  empty_acc(acc);
  if (pen != nullptr && (acc->pen = static_cast<DLPEN*>(GfMemAlloc(sizeof(DLPEN)))) != nullptr) *acc->pen = *pen;
  if (attrib != nullptr && (acc->attrib = static_cast<DLATTRIB*>(GfMemAlloc(sizeof(DLATTRIB)))) != nullptr) {
    *acc->attrib = *attrib;
  }
  if (brush != nullptr && (acc->brush = static_cast<DLBRUSH*>(GfMemAlloc(sizeof(DLBRUSH)))) != nullptr) {
    *acc->brush = *brush;
    // Cleared before copying so that free_copies, on failure, never frees the caller's pattern
    // bits.
    acc->brush->pBits = nullptr;
    const SIZE_T bytes = BrushPatternBytes(brush);
    if (bytes != 0 && brush->pBits != nullptr) {
      auto* bits = static_cast<BYTE*>(GfMemAlloc(bytes));
      if (bits != nullptr) std::memcpy(bits, brush->pBits, bytes);
      acc->brush->pBits = bits;
    }
  }
  // A copy that could not be had would draw with the wrong pen, brush or colours.
  if ((pen != nullptr && acc->pen == nullptr) || (attrib != nullptr && acc->attrib == nullptr) ||
      (brush != nullptr && (acc->brush == nullptr || (BrushPatternBytes(brush) != 0 && brush->pBits != nullptr &&
                                                      acc->brush->pBits == nullptr)))) {
    free_copies(acc);
    GfMemFree(acc);
    return nullptr;
  }
  if (!turned(pdev)) NupSpanReset(ctx, pdev);
  return acc;
}

// entries is a header pair whose second value is the row, then count - 1 pairs of x ends in either
// order. The accumulator's bounds take each span before clipping; with bounds given, a span wholly
// outside is skipped and the rest clamped. Example: count 3, {0,7,30,10,50,60} adds 10-30 and
// 50-60 on row 7. It gives count - 1, or -1 when a flush made on a full buffer failed.
INT SpanAccAdd(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const LONG* entries, const RECTL* bounds,
               SPAN_ACCUMULATOR* acc) {
  if (acc == nullptr || count < 2 || entries == nullptr) return -1;
  acc->most_entries = std::max(acc->most_entries, static_cast<DWORD>(count));
  const LONG row = entries[1];
  INT result = count - 1;
  for (INT i = 1; i < count; ++i) {
    LONG x0 = entries[2 * i];
    LONG x1 = entries[2 * i + 1];
    if (x0 > x1) std::swap(x0, x1);
    acc->bounds.left = std::min(acc->bounds.left, x0);
    acc->bounds.top = std::min(acc->bounds.top, row);
    acc->bounds.right = std::max(acc->bounds.right, x1);
    acc->bounds.bottom = std::max(acc->bounds.bottom, row + 1);
    if (bounds != nullptr) {
      if (x0 >= bounds->right || x1 < bounds->left) continue;
      x0 = std::clamp(x0, bounds->left, bounds->right);
      x1 = std::clamp(x1, bounds->left, bounds->right);
    }
    acc->spans[acc->count++] = RECTL{x0, row, x1, row + 1};
    acc->widest = std::max(acc->widest, x1 - x0);
    if (acc->count == kSpanCapacity) {
      if (SpanAccFlush(ctx, pdev, acc) != 0) result = -1;
      // The accumulator is emptied even after a failed flush, so adding goes on.
      empty_acc(acc);
    }
  }
  return result;
}

INT SpanAccFlush(DRIVER_CONTEXT* ctx, PDEV* pdev, SPAN_ACCUMULATOR* acc) {
  // Without a converter set nothing is sent and the spans stay; SpanAccAdd then empties them
  // anyway once the buffer is full.
  if (pdev->converters == nullptr) return 0;
  if (acc->count == 0 || pdev->aborted != 0) return 0;
  const LONG w = std::max(acc->bounds.right - acc->bounds.left, 1);
  const LONG w2 = std::max(w - acc->widest / 2, 1);
  const LONG h = std::max(acc->bounds.bottom - acc->bounds.top, 1);
  const DWORD switches = ctx->device_data != nullptr ? ctx->device_data->rendering_switches : 0;
  bool direct = false;
  if (pdev->sheet_layout == nullptr && turned(pdev) && (switches & kSwitchDirectSpans) != 0) {
    // A shape is a nearly full-width span set or one at least three times wider than tall or
    // taller than wide, by integer division. Example: width 100, height 10, widest 95 gives 95 >=
    // 90, and w2 = 53 with 53 / 10 = 5.
    const bool shaped = acc->widest >= w * 9 / 10 || w2 / h >= 3 || h / w2 >= 3;
    direct = acc->widest <= pdev->band_width || acc->most_entries >= 6 || !shaped;
  }
  return direct ? flush_direct(ctx, pdev, acc) : flush_converted(ctx, pdev, acc);
}

INT SpanAccClose(DRIVER_CONTEXT* ctx, PDEV* pdev, SPAN_ACCUMULATOR* acc) {
  if (acc == nullptr) return 0;
  const INT result = acc->count != 0 ? SpanAccFlush(ctx, pdev, acc) : 0;
  free_copies(acc);
  GfMemFree(acc);
  if (!turned(pdev)) NupSpanEnd(ctx, pdev);
  return result;
}

// The accumulator is taken off the context before closing, so nothing reaches it through ctx
// during or after the close; the flush uses the PDEV that opened it, not the caller's.
INT SpanCloseOpen(DRIVER_CONTEXT* ctx) {
  SPAN_ACCUMULATOR* acc = ctx->span_accumulator;
  if (acc == nullptr) return 0;
  PDEV* owner = ctx->span_pdev;
  ctx->span_accumulator = nullptr;
  ctx->span_pdev = nullptr;
  return SpanAccClose(ctx, owner, acc);
}

// Drops only this PDEV's accumulator, unflushed, and clears the N-up span state with it.
void SpanDiscard(DRIVER_CONTEXT* ctx, PDEV* pdev) {
  if (ctx->span_accumulator == nullptr || ctx->span_pdev != pdev) return;
  free_copies(ctx->span_accumulator);
  GfMemFree(ctx->span_accumulator);
  ctx->span_accumulator = nullptr;
  ctx->span_pdev = nullptr;
  ctx->nup_span = NUP_SPAN_STATE{};
}

void NupSpanReset(DRIVER_CONTEXT* ctx, PDEV* pdev) {
  if (pdev->sheet_layout == nullptr) return;
  ctx->nup_span.have_last = 0;
  ctx->nup_span.open = 0;
}

// The run state is cleared even while aborted; only the back-end end call is skipped.
void NupSpanEnd(DRIVER_CONTEXT* ctx, PDEV* pdev) {
  if (pdev->sheet_layout == nullptr) return;
  ctx->nup_span.have_last = 0;
  if (ctx->nup_span.open != 0) {
    ctx->nup_span.open = 0;
    if (pdev->aborted == 0) end_nscan(ctx, pdev);
  }
}

// On a plain page the rectangle is filled as it is. On an imposed page it is mapped into the cell;
// a rectangle that maps to no width or height is skipped under raster op 7 and otherwise widened
// to one dot.
LONG NupSpanRect(DRIVER_CONTEXT* ctx, PDEV* pdev, const RECTL* rect, const DLBRUSH* brush, const DLATTRIB* attrib) {
  if (pdev->aborted != 0) return 0;
  if (pdev->sheet_layout == nullptr) {
    const DLRECT r = {rect->left, rect->top, rect->right, rect->bottom};
    return dl<PFN_DlFillRect>(ctx, DL_SLOT_FILLRECT)(pdev->back_end, &r, brush, attrib, nullptr);
  }
  RECTL m{};
  if (NupMapRect(ctx, pdev, rect, &m) != 0) {
    if (attrib != nullptr && attrib->sRop2 == 7) return 0;
    if (m.bottom == m.top) ++m.bottom;
    if (m.right == m.left) ++m.right;
  }
  NUP_SPAN_STATE& s = ctx->nup_span;
  LONG top = m.top;
  const LONG bottom = m.bottom;
  if (s.have_last != 0) {
    // source_bottom is the previous rectangle's last source row, so this holds unless this
    // rectangle starts strictly below it; the run then ends and this rectangle draws in full.
    if (s.source_bottom >= rect->top || s.mapped_bottom > top) {
      if (s.open != 0) {
        end_nscan(ctx, pdev);
        s.open = 0;
      }
    } else if (s.mapped_bottom == top) {
      if (s.left < m.right && s.right > m.left) {
        // The scaling put this rectangle's first row on the last one's last row.
        top = s.mapped_bottom + 1;
        if (bottom <= top) return 0;
      } else if (s.open != 0) {
        end_nscan(ctx, pdev);
        s.open = 0;
      }
    }
  }
  s.have_last = 1;
  // Both bottoms are kept as last rows, one less than the exclusive bottoms.
  s.source_bottom = rect->bottom - 1;
  s.mapped_bottom = bottom - 1;
  s.left = m.left;
  s.right = m.right;
  const LONG rows = bottom - top;
  if (rows <= 0) return 0;
  // Neither draws through a clip: what a page zoomed past its sheet puts beyond the sheet's
  // printable area is cut here. Spans and their rows end before right and bottom; a rectangle
  // that the back end widens takes in its right and bottom edges, so it ends one dot sooner.
  const RECTL& sheet = pdev->sheet_layout->bounds;
  const LONG left = std::max(m.left, sheet.left);
  const LONG first_row = std::max(top, sheet.top);
  // Four rows or more go as one filled rectangle, ending any run of scanlines first.
  if (rows >= 4) {
    if (s.open != 0) {
      end_nscan(ctx, pdev);
      s.open = 0;
    }
    // Example: sheet right 999. The filled rectangle is capped at 999 when the back end widens it
    // (edge_adjust 0), or at 1000 otherwise; a span is capped at 1000 either way.
    const LONG widened = pdev->edge_adjust == 0 ? 1 : 0;
    const DLRECT r = {left, first_row, std::min(m.right, sheet.right + 1 - widened),
                      std::min(bottom, sheet.bottom + 1 - widened)};
    if (r.left >= r.right || r.top >= r.bottom) return 0;
    return dl<PFN_DlFillRect>(ctx, DL_SLOT_FILLRECT)(pdev->back_end, &r, brush, attrib, nullptr);
  }
  const LONG right = std::min(m.right, sheet.right + 1);
  const LONG end_row = std::min(bottom, sheet.bottom + 1);
  if (left >= right || first_row >= end_row) return 0;
  LONG result = 0;
  // Short rectangles share one nscan run across calls until a rule above or NupSpanEnd ends it.
  if (s.open == 0) {
    result = begin_nscan(ctx, pdev, nullptr, brush, attrib);
    s.open = 1;
  }
  for (LONG row = first_row; row < end_row; ++row) {
    const LONG entries[4] = {0, row, left, right};
    result = scanline(ctx, pdev, 2, entries);
  }
  return result;
}

LONG SpanRowPlain(DRIVER_CONTEXT* ctx, PDEV* pdev, const LONG* entries) {
  if (pdev->aborted != 0) return 0;
  // An imposed page needs its rows mapped into the cell, so a raw row is refused here.
  if (pdev->sheet_layout != nullptr) return -1;
  return scanline(ctx, pdev, 2, entries);
}
