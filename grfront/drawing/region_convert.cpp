// Region converters: rectangle merger, polygon builder and the piece chunks of clip converters.
#include "grfront/drawing/region_convert.h"

#include "grfront/entry/heap.h"

#include <algorithm>
#include <cstring>

namespace {

bool is_clip_kind(DWORD kind) { return kind == kConvClipPolygons || kind == kConvClipRects; }
bool is_merger_kind(DWORD kind) { return kind == kConvSpanRects || kind == kConvClipRects; }

void free_chunks(REGION_CONVERTER* converter) {
  PIECE_CHUNK* chunk = converter->first_chunk;
  while (chunk != nullptr) {
    PIECE_CHUNK* next = chunk->next;
    GfMemFree(chunk);
    chunk = next;
  }
  converter->first_chunk = nullptr;
  converter->current_chunk = nullptr;
  converter->read_position = 0;
}

void free_converter(REGION_CONVERTER* converter) {
  if (converter == nullptr) return;
  free_chunks(converter);
  if (is_merger_kind(converter->kind)) {
    GfMemFree(converter->state.merger);
  } else {
    GfMemFree(converter->state.builder);
  }
  GfMemFree(converter);
}

// Keeps a shape's handle with its bounds. false when a chunk cannot be had.
bool store_piece(REGION_CONVERTER* converter, HDLCLIP handle, const RECTL& bounds) {
  PIECE_CHUNK* chunk = converter->current_chunk;
  // Reading moves the current chunk back; appending always goes to the end of the chain.
  while (chunk != nullptr && chunk->next != nullptr) chunk = chunk->next;
  if (chunk == nullptr || chunk->count >= static_cast<DWORD>(kPieceChunkEntries)) {
    auto* fresh = static_cast<PIECE_CHUNK*>(GfMemAlloc(sizeof(PIECE_CHUNK)));
    if (fresh == nullptr) return false;
    std::memset(fresh, 0, sizeof(PIECE_CHUNK));
    if (chunk == nullptr) {
      converter->first_chunk = fresh;
    } else {
      chunk->next = fresh;
    }
    chunk = fresh;
  }
  converter->current_chunk = chunk;
  chunk->handles[chunk->count] = handle;
  chunk->bounds[chunk->count] = bounds;
  ++chunk->count;
  return true;
}

// A chunk that cannot be had ends the conversion for good: the pieces so far cover only part
// of the region, so none of them is kept, and the caller refuses the clip.
void fail(REGION_CONVERTER* converter) {
  free_chunks(converter);
  converter->failed = 1;
}

// The pass bookkeeping the merger and the builder share. true when the rectangle belongs to the
// current pass.
template <typename State>
bool take_in_pass(State* s, const RECTL& r) {
  if (s->started == 0) {
    s->started = 1;
    s->band_index = 0;
  } else if (r.top == s->last_top) {
    ++s->band_index;
  } else {
    s->band_index = 0;
  }
  s->last_top = r.top;
  if (s->pass == 0 && s->band_index > s->max_band_index) s->max_band_index = s->band_index;
  return s->band_index == s->pass;
}

// After the held shape of a pass went out: 1 when a further pass is needed, else 0 with every
// counter back at 0, ready for the next batch.
template <typename State>
INT next_pass(State* s) {
  s->band_index = 0;
  if (s->pass < s->max_band_index) {
    ++s->pass;
    s->started = 0;
    return 1;
  }
  s->pass = 0;
  s->max_band_index = 0;
  s->started = 0;
  s->last_top = 0;
  return 0;
}

bool touches_vertically(const RECTL& a, const RECTL& b) { return a.top == b.bottom || a.bottom == b.top; }

// ---- Rectangle merger ----------------------------------------------------------------------

HDLCLIP merger_emit(RECT_MERGER* m, RECTL* out) {
  const RECTL held = m->held;
  m->held_count = 0;
  const DLPOINT corners[2] = {{held.left, held.top}, {held.right, held.bottom}};
  if (out != nullptr) *out = held;
  return m->sink(m->user_data, 2, corners);
}

// The handle of a finished shape (NULL when none was finished or the sink made none); *emitted
// tells whether one was finished.
HDLCLIP merger_feed(RECT_MERGER* m, const RECTL& r, RECTL* shape, bool* emitted) {
  if (!take_in_pass(m, r)) return nullptr;
  if (m->held_count == 0) {
    m->held = r;
    m->held_count = 1;
    return nullptr;
  }
  RECTL& held = m->held;
  if (held.left == r.left && held.right == r.right && touches_vertically(held, r)) {
    held.top = std::min(held.top, r.top);
    held.bottom = std::max(held.bottom, r.bottom);
    return nullptr;
  }
  *emitted = true;
  HDLCLIP handle = merger_emit(m, shape);
  m->held = r;
  m->held_count = 1;
  return handle;
}

// ---- Polygon builder -----------------------------------------------------------------------

// The outline of the stack: up the left edges from the bottom rectangle, then down the right
// edges from the top one, with straight runs along one x collapsed. The point count.
INT builder_outline(POLYGON_BUILDER* b) {
  const INT n = static_cast<INT>(b->stack_count);
  const RECTL* s = b->stack;
  DLPOINT* p = b->outline;
  if (n == 1) {
    p[0] = {s[0].left, s[0].bottom};
    p[1] = {s[0].left, s[0].top};
    p[2] = {s[0].right, s[0].top};
    p[3] = {s[0].right, s[0].bottom};
    return 4;
  }
  INT count = 0;
  INT equal = 0;
  for (INT i = n - 1; i >= 0; --i) {
    if (count >= 2 && i + 1 < n && s[i].left == s[i + 1].left) {
      if (++equal >= 2) {
        p[count - 1].y = s[i].top;
        continue;
      }
    } else {
      equal = 0;
    }
    p[count++] = {s[i].left, s[i].bottom};
    p[count++] = {s[i].left, s[i].top};
  }
  equal = 0;
  INT right_points = 0;
  for (INT i = 0; i < n; ++i) {
    if (right_points >= 2 && s[i].right == s[i - 1].right) {
      if (++equal >= 2) {
        p[count - 1].y = s[i].bottom;
        continue;
      }
    } else {
      equal = 0;
    }
    p[count++] = {s[i].right, s[i].top};
    p[count++] = {s[i].right, s[i].bottom};
    right_points += 2;
  }
  return count;
}

HDLCLIP builder_emit(POLYGON_BUILDER* b, RECTL* out) {
  RECTL bounds = b->stack[0];
  for (DWORD i = 1; i < b->stack_count; ++i) {
    bounds.left = std::min(bounds.left, b->stack[i].left);
    bounds.top = std::min(bounds.top, b->stack[i].top);
    bounds.right = std::max(bounds.right, b->stack[i].right);
    bounds.bottom = std::max(bounds.bottom, b->stack[i].bottom);
  }
  const INT count = builder_outline(b);
  b->stack_count = 0;
  if (out != nullptr) *out = bounds;
  return b->sink(b->user_data, count, b->outline);
}

HDLCLIP builder_feed(POLYGON_BUILDER* b, const RECTL& r, RECTL* shape, bool* emitted) {
  if (!take_in_pass(b, r)) return nullptr;
  if (b->stack_count == 0) {
    b->stack[0] = r;
    b->stack_count = 1;
    return nullptr;
  }
  RECTL& last = b->stack[b->stack_count - 1];
  // The outline runs up the left edges and down the right ones, so a rectangle joins only
  // below the last one; the engine's band order never gives one above it.
  if (last.bottom == r.top) {
    if (last.left == r.left && last.right == r.right) {
      last.bottom = r.bottom;
      return nullptr;
    }
    const bool overlap = std::max(last.left, r.left) < std::min(last.right, r.right);
    if (overlap && static_cast<LONG>(b->stack_count) < b->max_stack) {
      b->stack[b->stack_count++] = r;
      return nullptr;
    }
  }
  *emitted = true;
  HDLCLIP handle = builder_emit(b, shape);
  b->stack[0] = r;
  b->stack_count = 1;
  return handle;
}

}  // namespace

CONVERTER_SET* ConvSetCreate() {
  auto* set = static_cast<CONVERTER_SET*>(GfMemAlloc(sizeof(CONVERTER_SET)));
  if (set == nullptr) return nullptr;
  set->clip = nullptr;
  set->span = nullptr;
  return set;
}

INT ConvSetFree(CONVERTER_SET* set) {
  if (set == nullptr) return 0;
  free_converter(set->clip);
  free_converter(set->span);
  GfMemFree(set);
  return 0;
}

REGION_CONVERTER* ConvCreate(CONVERTER_SET* set, REGION_SINK sink, void* user_data, INT kind, INT point_limit,
                             const SHEET_LAYOUT* layout) {
  (void)layout;
  if (set == nullptr || kind < kConvSpanRects || kind > kConvClipRects) return nullptr;
  auto* converter = static_cast<REGION_CONVERTER*>(GfMemAlloc(sizeof(REGION_CONVERTER)));
  if (converter == nullptr) return nullptr;
  std::memset(converter, 0, sizeof(REGION_CONVERTER));
  converter->kind = static_cast<DWORD>(kind);

  REGION_CONVERTER*& place = is_clip_kind(converter->kind) ? set->clip : set->span;
  free_converter(place);
  place = nullptr;

  if (is_merger_kind(converter->kind)) {
    auto* m = static_cast<RECT_MERGER*>(GfMemAlloc(sizeof(RECT_MERGER)));
    if (m == nullptr) {
      GfMemFree(converter);
      return nullptr;
    }
    std::memset(m, 0, sizeof(RECT_MERGER));
    m->user_data = user_data;
    m->sink = sink;
    converter->state.merger = m;
  } else {
    auto* b = static_cast<POLYGON_BUILDER*>(GfMemAlloc(sizeof(POLYGON_BUILDER)));
    if (b == nullptr) {
      GfMemFree(converter);
      return nullptr;
    }
    std::memset(b, 0, sizeof(POLYGON_BUILDER));
    // Four outline points per rectangle, and never more than the outline holds.
    const long long limit = std::min<long long>(static_cast<long long>(point_limit) - 1, kOutlinePoints);
    b->max_stack = static_cast<LONG>(std::max<long long>(limit / 4, 0));
    b->user_data = user_data;
    b->sink = sink;
    converter->state.builder = b;
  }
  place = converter;
  return converter;
}

INT ConvFeed(REGION_CONVERTER* converter, RECTL* rectangle, INT end) {
  if (converter == nullptr || converter->failed != 0) return -1;
  const bool merger = is_merger_kind(converter->kind);
  HDLCLIP handle = nullptr;
  bool emitted = false;
  RECTL shape{};
  INT result = 1;
  if (end == 0) {
    if (rectangle == nullptr) return 1;
    const RECTL r = *rectangle;
    // A rectangle that covers no dot takes no part, not even in the band count.
    if (r.top >= r.bottom || r.left >= r.right) return 1;
    handle = merger ? merger_feed(converter->state.merger, r, &shape, &emitted)
                    : builder_feed(converter->state.builder, r, &shape, &emitted);
  } else if (merger) {
    RECT_MERGER* m = converter->state.merger;
    if (m->held_count != 0) {
      emitted = true;
      handle = merger_emit(m, &shape);
    }
    result = next_pass(m);
  } else {
    POLYGON_BUILDER* b = converter->state.builder;
    if (b->stack_count != 0) {
      emitted = true;
      handle = builder_emit(b, &shape);
    }
    result = next_pass(b);
  }
  if (!emitted) return result;
  if (rectangle != nullptr) *rectangle = shape;
  if (handle != nullptr && is_clip_kind(converter->kind) && !store_piece(converter, handle, shape)) {
    fail(converter);
    return -1;
  }
  return result;
}

INT ConvKeepPiece(REGION_CONVERTER* converter, HDLCLIP handle, const RECTL* bounds) {
  if (converter == nullptr || converter->failed != 0) return -1;
  if (!store_piece(converter, handle, *bounds)) {
    fail(converter);
    return -1;
  }
  return 1;
}

INT ConvPieceNext(REGION_CONVERTER* converter, INT restart, RECTL* bounds, HDLCLIP* handle) {
  if (converter == nullptr) return 0;
  if (restart != 0) {
    converter->read_position = 0;
    converter->current_chunk = converter->first_chunk;
  }
  PIECE_CHUNK* chunk = converter->current_chunk;
  if (chunk == nullptr) return 0;
  while (converter->read_position >= chunk->count) {
    if (chunk->next == nullptr) return 0;
    chunk = chunk->next;
    converter->current_chunk = chunk;
    converter->read_position = 0;
  }
  const DWORD at = converter->read_position++;
  if (bounds != nullptr) *bounds = chunk->bounds[at];
  if (handle != nullptr) *handle = chunk->handles[at];
  return 1;
}
