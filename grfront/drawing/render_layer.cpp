// The render layer: clip records from the engine's clip objects, their cache, the clip pieces,
// clip geometry into the back end, and the clip of an N-up cell.
#include "grfront/drawing/render_layer.h"

#include "grfront/entry/heap.h"
#include "grfront/imposition/nup_layout.h"
#include "grfront/drawing/polygon_geometry.h"
#include "grfront/drawing/region_convert.h"
#include "grfront/drawing/span_output.h"

#include <algorithm>
#include <cstring>

namespace {

bool aborted(const PDEV* pdev) { return pdev->aborted != 0; }

HDLCLIP back_end_clip(DRIVER_CONTEXT* ctx, PDEV* pdev, WORD mode, INT count, const DLPOINT* points,
                      const BYTE* types) {
  if (ctx == nullptr || pdev->back_end == nullptr || count < 0 || count > 0xFFFF) return nullptr;
  return ModuleEntry<PFN_DlClipPath>(ctx, kModuleSlotBackEnd, DL_SLOT_CLIPPATH)(
      pdev->back_end, mode, static_cast<WORD>(count), points, types);
}

DWORD current_cell(const PDEV* pdev) { return NupCurrentCell(pdev); }

// The corners of the rectangle that clips drawing to a cell, as DlClipPath takes them: the cell's
// own, but where a page zoomed past its sheet is cut, the edge of the sheet's printable area,
// taken in whole (the back end leaves out a rectangle's right and bottom edges unless it widens
// rectangles). False when nothing of the cell can be drawn.
bool cell_clip_corners(const PDEV* pdev, DWORD cell, RECTL* out) {
  const SHEET_LAYOUT* layout = pdev->sheet_layout;
  RECTL c{};
  if (NupCellRects(layout, cell, nullptr, &c) != 0) return false;
  const RECTL& sheet = layout->bounds;
  const LONG past = pdev->edge_adjust != 0 ? 1 : 0;
  *out = RECTL{std::max(c.left, sheet.left), std::max(c.top, sheet.top), c.right > sheet.right ? sheet.right + past : c.right,
               c.bottom > sheet.bottom ? sheet.bottom + past : c.bottom};
  return out->left < out->right && out->top < out->bottom;
}

// Where the further pieces of a clip that the sheet cuts into several go: to the region's
// converter, beside the first; without one the clip is not made and split says so.
struct MorePieces {
  REGION_CONVERTER* converter;
  bool split;
};

// Pieces a clip cut at the sheet's edge may fall into before it is taken another way.
constexpr INT kMaxSheetPieces = 64;

// Whether a figure mapped onto the sheet reaches past its printable area (a curve lies within
// its control points).
bool reaches_past_sheet(const SHEET_LAYOUT* layout, INT count, const DLPOINT* points) {
  const RECTL& sheet = layout->bounds;
  for (INT i = 0; i < count; ++i) {
    if (points[i].x < sheet.left || points[i].x > sheet.right || points[i].y < sheet.top || points[i].y > sheet.bottom) {
      return true;
    }
  }
  return false;
}

// A figure mapped onto the sheet and reaching past its printable area, cut to it as polygons:
// the clip's area on the sheet and nothing along the edge where the figure has nothing (a
// clip's outline is inked). One handle per piece: the first is returned, the others go to
// more's converter.
HDLCLIP cut_to_sheet(DRIVER_CONTEXT* ctx, PDEV* pdev, WORD mode, INT count, const DLPOINT* points,
                     const BYTE* types, bool* empty, MorePieces* more) {
  DLPOINT* cut = nullptr;
  INT sizes[kMaxSheetPieces];
  const INT pieces = PolyCutToRect(count, points, mode == 3 ? types : nullptr, &pdev->sheet_layout->bounds, &cut, sizes,
                                   kMaxSheetPieces, 0xFFFF);
  HDLCLIP first = nullptr;
  if (pieces == 0) {
    *empty = true;
  } else if (pieces < 0 || (pieces > 1 && (more == nullptr || more->converter == nullptr))) {
    // The clip is taken another way where it can be; else it is not made.
    if (more != nullptr && more->converter == nullptr) more->split = true;
  } else {
    INT at = 0;
    for (INT i = 0; i < pieces; ++i) {
      const HDLCLIP handle = back_end_clip(ctx, pdev, 2, sizes[i], cut + at, nullptr);
      if (handle == nullptr) {
        first = nullptr;
        break;
      }
      if (i == 0) {
        first = handle;
      } else {
        RECTL bounds{cut[at].x, cut[at].y, cut[at].x, cut[at].y};
        for (INT k = at; k < at + sizes[i]; ++k) {
          bounds = RECTL{std::min(bounds.left, cut[k].x), std::min(bounds.top, cut[k].y),
                         std::max(bounds.right, cut[k].x), std::max(bounds.bottom, cut[k].y)};
        }
        if (ConvKeepPiece(more->converter, handle, &bounds) < 0) {
          first = nullptr;
          break;
        }
      }
      at += sizes[i];
    }
  }
  GfMemFree(cut);
  return first;
}

// The clip geometry into the back end. *empty is set when an imposed rectangle misses the cell:
// no call is made and nothing may be drawn through it.
HDLCLIP emit_clip(DRIVER_CONTEXT* ctx, PDEV* pdev, WORD mode, INT count, const DLPOINT* points, const BYTE* types,
                  bool adjusted, bool* empty, MorePieces* more = nullptr) {
  *empty = false;
  if (aborted(pdev) || count <= 0 || points == nullptr) return nullptr;
  const SHEET_LAYOUT* layout = pdev->sheet_layout;
  if (layout == nullptr) {
    if (!adjusted || (mode != 2 && mode != 3)) return back_end_clip(ctx, pdev, mode, count, points, types);
    auto* copy = static_cast<DLPOINT*>(GfMemAlloc(sizeof(DLPOINT) * static_cast<SIZE_T>(count)));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, points, sizeof(DLPOINT) * static_cast<SIZE_T>(count));
    const INT n = PolyEdgeAdjust(count, copy);
    // The type bytes keep pace with the points only while none was dropped.
    HDLCLIP handle = back_end_clip(ctx, pdev, mode, n, copy, n == count ? types : nullptr);
    GfMemFree(copy);
    return handle;
  }
  const DWORD cell = current_cell(pdev);
  if (mode == 1) {
    const RECTL in = {points[0].x, points[0].y, points[1].x, points[1].y};
    RECTL mapped{};
    if (NupMapRect(ctx, pdev, &in, &mapped) != 0) {
      if (mapped.right == mapped.left) ++mapped.right;
      if (mapped.bottom == mapped.top) ++mapped.bottom;
    }
    // The part of the cell that is drawn: a zoomed page is cut to its sheet.
    RECTL cell_rect{};
    if (!cell_clip_corners(pdev, cell, &cell_rect)) {
      *empty = true;
      return nullptr;
    }
    const DLPOINT corners[2] = {{std::max(mapped.left, cell_rect.left), std::max(mapped.top, cell_rect.top)},
                                {std::min(mapped.right, cell_rect.right), std::min(mapped.bottom, cell_rect.bottom)}};
    // A clip outside the cell would become a wrong clip once the back end orders its corners.
    if (corners[0].x >= corners[1].x || corners[0].y >= corners[1].y) {
      *empty = true;
      return nullptr;
    }
    return back_end_clip(ctx, pdev, mode, count, corners, types);
  }
  if (mode != 2 && mode != 3) return nullptr;
  auto* mapped = static_cast<DLPOINT*>(GfMemAlloc(sizeof(DLPOINT) * static_cast<SIZE_T>(count)));
  if (mapped == nullptr) return nullptr;
  HDLCLIP handle = nullptr;
  if (NupMapPoints(layout, cell, 0, count, points, mapped) == 0) {
    INT n = count;
    if (mode == 2) n = adjusted ? PolyEdgeAdjust(count, mapped) : PolyDropRepeats(count, mapped);
    // A page zoomed past its sheet is cut to the sheet's printable area.
    handle = reaches_past_sheet(layout, n, mapped) ? cut_to_sheet(ctx, pdev, mode, n, mapped, types, empty, more)
                                                   : back_end_clip(ctx, pdev, mode, n, mapped, types);
  }
  GfMemFree(mapped);
  return handle;
}

bool same_rect(const RECTL& a, const RECTL& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

CLIP_RECORD* cache_lookup(PDEV* pdev, const CLIPOBJ* clip, DWORD complexity) {
  const CLIP_CACHE* cache = pdev->clip_cache;
  if (cache == nullptr || cache->valid == 0 || cache->complexity != complexity ||
      !same_rect(cache->bounds, clip->rclBounds)) {
    return nullptr;
  }
  if (complexity == 3 && (clip->iUniq == 0 || clip->iUniq != cache->unique)) return nullptr;
  return cache->record;
}

void cache_store(PDEV* pdev, const CLIPOBJ* clip, DWORD complexity, CLIP_RECORD* record) {
  CLIP_CACHE* cache = pdev->clip_cache;
  if (cache == nullptr) return;
  cache->valid = 1;
  cache->unique = clip->iUniq;
  cache->record = record;
  cache->complexity = complexity;
  cache->bounds = clip->rclBounds;
}

// A clip handle that the back end did not make, on a live PDEV.
bool clip_failed(const PDEV* pdev, HDLCLIP handle, bool empty) {
  return handle == nullptr && !empty && !aborted(pdev);
}

bool build_rect_clip(DRIVER_CONTEXT* ctx, PDEV* pdev, const CLIPOBJ* clip) {
  CLIP_RECORD* record = pdev->rect_clip;
  record->kind = clip_kind::kRectangle;
  record->bounds = clip->rclBounds;
  const DLPOINT corners[2] = {{clip->rclBounds.left, clip->rclBounds.top},
                              {clip->rclBounds.right, clip->rclBounds.bottom}};
  bool empty = false;
  record->handle = emit_clip(ctx, pdev, 1, 2, corners, nullptr, false, &empty);
  record->empty = empty ? 1 : 0;
  return !clip_failed(pdev, record->handle, empty);
}

LONG dots(FIX value) { return value >> 4; }

enum class PathAttempt { kMade, kFallBack, kFailed };

// The clip as its own path: one figure, as a rectangle, a polygon or a curved path.
PathAttempt try_clip_path(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIPOBJ* clip) {
  PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
  if (path == nullptr) return PathAttempt::kFallBack;
  const LONG limit = pdev->path_point_limit;
  const bool curves = (path->fl & (PO_BEZIERS | PO_ELLIPSE)) != 0;
  const unsigned long long needed = static_cast<unsigned long long>(path->cCurves) * (curves ? 3 : 1);
  if (limit < 1 || needed > static_cast<unsigned long long>(limit - 1)) {
    EngDeletePath(path);
    return PathAttempt::kFallBack;
  }
  auto* points = static_cast<DLPOINT*>(GfMemAlloc(sizeof(DLPOINT) * static_cast<SIZE_T>(limit)));
  auto* types = static_cast<BYTE*>(GfMemAlloc(static_cast<SIZE_T>(limit)));
  if (points == nullptr || types == nullptr) {
    GfMemFree(points);
    GfMemFree(types);
    EngDeletePath(path);
    return PathAttempt::kFailed;
  }
  PathAttempt result = PathAttempt::kFallBack;
  INT n = 0;
  bool curved = false;
  bool done = false;
  PATHOBJ_vEnumStart(path);
  PATHDATA record{};
  BOOL more = TRUE;
  while (!done && more) {
    more = PATHOBJ_bEnum(path, &record);
    ULONG first = 0;
    if ((record.flags & PD_BEGINSUBPATH) != 0 && record.count > 0) {
      points[0] = {dots(record.pptfx[0].x), dots(record.pptfx[0].y)};
      types[0] = 0;
      n = 1;
      first = 1;
    }
    const ULONG remaining = record.count - first;
    const bool bezier = (record.flags & PD_BEZIERS) != 0;
    if (bezier && remaining % 3 != 0) break;
    if (bezier) curved = true;
    // The limit test bounds the figure by the curve count; a path that says less than it
    // holds must still stay inside the buffers.
    if (static_cast<unsigned long long>(n) + remaining > static_cast<unsigned long long>(limit)) break;
    for (ULONG i = first; i < record.count; ++i) {
      points[n] = {dots(record.pptfx[i].x), dots(record.pptfx[i].y)};
      types[n] = bezier ? 1 : 0;
      ++n;
    }
    if ((record.flags & PD_ENDSUBPATH) == 0) continue;
    done = true;
    // A curve count above the points gathered: the path has a further figure.
    if (path->cCurves > static_cast<ULONG>(n)) break;
    HDLCLIP handle = nullptr;
    bool empty = false;
    RECTL rect{};
    // A figure that the sheet cuts into several pieces is taken as the region's pieces instead.
    MorePieces more{nullptr, false};
    if (curved) {
      handle = emit_clip(ctx, pdev, 3, n, points, types, false, &empty, &more);
    } else if (PolyIsRectangle(points, n, &rect, 1) != 0) {
      const DLPOINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
      handle = emit_clip(ctx, pdev, 1, 2, corners, nullptr, false, &empty);
    } else if (pdev->no_self_touch_test == 0 && PolyTouchesSelf(n, points) != 0) {
      break;
    } else {
      handle = emit_clip(ctx, pdev, 2, n, points, nullptr, false, &empty, &more);
    }
    if (more.split) break;
    CLIP_RECORD* out = pdev->complex_clip;
    out->kind = clip_kind::kPath;
    out->handle = handle;
    out->empty = empty ? 1 : 0;
    result = clip_failed(pdev, handle, empty) ? PathAttempt::kFailed : PathAttempt::kMade;
  }
  GfMemFree(points);
  GfMemFree(types);
  EngDeletePath(path);
  return result;
}

bool build_region_clip(PDEV* pdev, CLIPOBJ* clip) {
  CLIP_RECORD* record = pdev->complex_clip;
  record->kind = clip_kind::kPieces;
  record->handle = nullptr;
  record->empty = 0;
  const bool polygons = pdev->clip_as_polygons != 0;
  REGION_CONVERTER* converter =
      ConvCreate(pdev->converters, polygons ? ClipPolygonSink : ClipRectSink, pdev,
                 polygons ? kConvClipPolygons : kConvClipRects, pdev->path_point_limit, pdev->sheet_layout);
  if (converter == nullptr) return false;
  record->handle = converter;
  pdev->clip_failed = 0;
  RECTL* batch = pdev->clip_batch;
  DWORD held = 0;
  bool ok = true;
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  BOOL more = TRUE;
  while (more && ok) {
    ENUMRECTS one{};
    more = CLIPOBJ_bEnum(clip, sizeof(one), reinterpret_cast<ULONG*>(&one));
    if (one.c == 0) continue;
    const RECTL& r = one.arcl[0];
    if (r.left >= r.right || r.top >= r.bottom) continue;
    batch[held++] = r;
    if (held == kClipBatchRects) {
      ok = ClipRectBatchFeed(converter, batch, held) == 0;
      held = 0;
    }
  }
  if (ok && held != 0) ok = ClipRectBatchFeed(converter, batch, held) == 0;
  // A piece the back end could not make, or could not be kept, would let the primitive print
  // through only part of its clip.
  return ok && pdev->clip_failed == 0;
}

bool build_complex_clip(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIPOBJ* clip) {
  if (pdev->clip_as_polygons != 0 && pdev->clip_by_path != 0) {
    switch (try_clip_path(ctx, pdev, clip)) {
      case PathAttempt::kMade:
        return true;
      case PathAttempt::kFailed:
        return false;
      case PathAttempt::kFallBack:
        break;
    }
  }
  return build_region_clip(pdev, clip);
}

}  // namespace

INT RenderInit(DRIVER_CONTEXT* /*ctx*/, PDEV* pdev) {
  pdev->rect_clip = static_cast<CLIP_RECORD*>(GfMemAlloc(sizeof(CLIP_RECORD)));
  pdev->complex_clip = static_cast<CLIP_RECORD*>(GfMemAlloc(sizeof(CLIP_RECORD)));
  pdev->clip_batch = static_cast<RECTL*>(GfMemAlloc(sizeof(RECTL) * kClipBatchRects));
  pdev->converters = ConvSetCreate();
  pdev->clip_cache = static_cast<CLIP_CACHE*>(GfMemAlloc(sizeof(CLIP_CACHE)));
  pdev->piece_restart = 0;
  pdev->clip_failed = 0;
  if (pdev->rect_clip == nullptr || pdev->complex_clip == nullptr || pdev->clip_batch == nullptr ||
      pdev->converters == nullptr) {
    RenderTerm(nullptr, pdev);
    return -1;
  }
  *pdev->rect_clip = CLIP_RECORD{};
  *pdev->complex_clip = CLIP_RECORD{};
  if (pdev->clip_cache != nullptr) *pdev->clip_cache = CLIP_CACHE{};
  return 0;
}

INT RenderTerm(DRIVER_CONTEXT* ctx, PDEV* pdev) {
  if (ctx != nullptr) SpanDiscard(ctx, pdev);
  if (pdev->converters != nullptr) ConvSetFree(pdev->converters);
  GfMemFree(pdev->clip_cache);
  GfMemFree(pdev->rect_clip);
  GfMemFree(pdev->complex_clip);
  GfMemFree(pdev->clip_batch);
  pdev->converters = nullptr;
  pdev->clip_cache = nullptr;
  pdev->rect_clip = nullptr;
  pdev->complex_clip = nullptr;
  pdev->clip_batch = nullptr;
  return 0;
}

CLIP_RECORD* ClipObjToDevice(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIPOBJ* clip) {
  if (clip == nullptr || clip->iDComplexity == DC_TRIVIAL) return nullptr;
  if (pdev->rect_clip == nullptr || pdev->complex_clip == nullptr) return kClipPunt;
  // The converter's sinks reach the back end through the PDEV.
  pdev->context = ctx;
  if (clip->iDComplexity == DC_RECT) {
    if (CLIP_RECORD* hit = cache_lookup(pdev, clip, 1)) return hit;
    // A rectangular build rewrites only the rectangular record: a cached complex record stays
    // intact, but a cached rectangular one is about to change.
    if (pdev->clip_cache != nullptr && pdev->clip_cache->record == pdev->rect_clip) pdev->clip_cache->valid = 0;
    if (!build_rect_clip(ctx, pdev, clip)) return kClipPunt;
    cache_store(pdev, clip, 1, pdev->rect_clip);
    return pdev->rect_clip;
  }
  if (clip->iDComplexity == DC_COMPLEX) {
    if (CLIP_RECORD* hit = cache_lookup(pdev, clip, 3)) return hit;
    if (pdev->clip_cache != nullptr && pdev->clip_cache->record == pdev->complex_clip) pdev->clip_cache->valid = 0;
    if (!build_complex_clip(ctx, pdev, clip)) {
      // The record's converter may be gone: nothing may serve it from the cache.
      if (pdev->clip_cache != nullptr) pdev->clip_cache->valid = 0;
      return kClipPunt;
    }
    cache_store(pdev, clip, 3, pdev->complex_clip);
    return pdev->complex_clip;
  }
  return kClipPunt;
}

INT ClipIsMultiPiece(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* record) {
  if (record == nullptr || record == kClipPunt || record->kind != clip_kind::kPieces) return 0;
  ClipPieceRestart(ctx, pdev, record);
  RECTL bounds{};
  HDLCLIP handle = nullptr;
  INT pieces = 0;
  while (pieces < 2 && ClipPieceNext(ctx, pdev, record, &bounds, &handle) == 1) ++pieces;
  ClipPieceRestart(ctx, pdev, record);
  return pieces >= 2 ? 1 : 0;
}

INT ClipPieceRestart(DRIVER_CONTEXT* /*ctx*/, PDEV* pdev, CLIP_RECORD* /*record*/) {
  if (pdev->converters == nullptr) return -1;
  pdev->piece_restart = 1;
  return 0;
}

INT ClipPieceNext(DRIVER_CONTEXT* /*ctx*/, PDEV* pdev, CLIP_RECORD* record, RECTL* bounds, HDLCLIP* handle) {
  if (record == nullptr || record->kind != clip_kind::kPieces || record->handle == nullptr) return 0;
  auto* converter = static_cast<REGION_CONVERTER*>(record->handle);
  const INT restart = pdev->piece_restart;
  pdev->piece_restart = 0;
  return ConvPieceNext(converter, restart, bounds, handle) == 1 ? 1 : 0;
}

void ClipCacheReset(DRIVER_CONTEXT* /*ctx*/, PDEV* pdev) {
  if (pdev->clip_cache != nullptr) pdev->clip_cache->valid = 0;
}

HDLCLIP ClipPathEmit(DRIVER_CONTEXT* ctx, PDEV* pdev, WORD mode, INT count, const DLPOINT* points,
                     const BYTE* types) {
  bool empty = false;
  return emit_clip(ctx, pdev, mode, count, points, types, false, &empty);
}

HDLCLIP ClipPathEmitAdjusted(DRIVER_CONTEXT* ctx, PDEV* pdev, WORD mode, INT count, const DLPOINT* points,
                             const BYTE* types) {
  bool empty = false;
  return emit_clip(ctx, pdev, mode, count, points, types, true, &empty);
}

HDLCLIP CellClipHandle(DRIVER_CONTEXT* ctx, PDEV* pdev, DWORD cell) {
  if (ctx->cell_clip_pdev == pdev && ctx->cell_clip_index == cell && ctx->cell_clip_handle != nullptr) {
    return ctx->cell_clip_handle;
  }
  ctx->cell_clip_pdev = pdev;
  // The part of the cell that is drawn: a page zoomed past its sheet keeps its place and is cut
  // to the sheet's printable area.
  RECTL cell_rect{};
  if (!cell_clip_corners(pdev, cell, &cell_rect)) return nullptr;
  HDLCLIP handle = nullptr;
  if (!aborted(pdev)) {
    const DLPOINT corners[2] = {{cell_rect.left, cell_rect.top}, {cell_rect.right, cell_rect.bottom}};
    handle = back_end_clip(ctx, pdev, 1, 2, corners, nullptr);
  }
  ctx->cell_clip_index = cell;
  ctx->cell_clip_handle = handle;
  return handle;
}

INT NupMapRect(DRIVER_CONTEXT* /*ctx*/, PDEV* pdev, const RECTL* in, RECTL* out) {
  const DLPOINT corners[2] = {{in->left, in->top}, {in->right, in->bottom}};
  DLPOINT mapped[2] = {};
  NupMapPoints(pdev->sheet_layout, current_cell(pdev), 0, 2, corners, mapped);
  *out = RECTL{mapped[0].x, mapped[0].y, mapped[1].x, mapped[1].y};
  return out->left == out->right || out->top == out->bottom ? -1 : 0;
}

INT ClipRectBatchFeed(REGION_CONVERTER* converter, const RECTL* rects, DWORD count) {
  INT result = 0;
  for (;;) {
    for (DWORD i = 0; i < count; ++i) {
      RECTL r = rects[i];
      if (ConvFeed(converter, &r, 0) < 0) result = -1;
    }
    RECTL last{};
    const INT pass = ConvFeed(converter, &last, 1);
    if (pass < 0) result = -1;
    if (pass != 1) return result;
  }
}

HDLCLIP ClipPolygonSink(void* user_data, INT count, const DLPOINT* points) {
  auto* pdev = static_cast<PDEV*>(user_data);
  // A polygon that the sheet cuts into several pieces keeps them all beside each other.
  MorePieces more{pdev->converters != nullptr ? pdev->converters->clip : nullptr, false};
  bool empty = false;
  HDLCLIP handle = emit_clip(pdev->context, pdev, 2, count, points, nullptr, pdev->edge_adjust != 0, &empty, &more);
  if (clip_failed(pdev, handle, empty)) pdev->clip_failed = 1;
  return handle;
}

HDLCLIP ClipRectSink(void* user_data, INT /*count*/, const DLPOINT* corners) {
  auto* pdev = static_cast<PDEV*>(user_data);
  bool empty = false;
  HDLCLIP handle = emit_clip(pdev->context, pdev, 1, 2, corners, nullptr, false, &empty);
  if (clip_failed(pdev, handle, empty)) pdev->clip_failed = 1;
  return handle;
}
