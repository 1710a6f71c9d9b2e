// Region converters: turn the engine's banded rectangle lists into fewer, larger shapes.
//
// The rectangle merger joins vertically adjacent rectangles of equal width into taller
// rectangles; the polygon builder joins vertically adjacent, horizontally overlapping
// rectangles into one polygon outline (left side running up, right side running down). Each
// finished shape goes to the caller's sink. Clip converters keep the handles the sink returns,
// with the shape's bounds, in a chain of piece chunks that the clip loops walk; span converters
// keep nothing.
//
// A batch is converted in passes without sorting: pass p looks only at the p-th rectangle of
// every band, and the caller feeds the same batch again while a further pass is needed.
//
// Every record comes from the driver heap, which takes no lock: calls for different PDEVs must
// not run at the same time.
#pragma once

#include "grfront/imposition/nup_layout.h"

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>

// Converter kinds.
constexpr INT kConvSpanRects = 0;     // rectangle merger, the span converter
constexpr INT kConvSpanPolygons = 1;  // polygon builder, the span converter
constexpr INT kConvClipPolygons = 2;  // polygon builder, the clip converter
constexpr INT kConvClipRects = 3;     // rectangle merger, the clip converter

// Entries a piece chunk has room for, and how many of them it takes before the next chunk.
constexpr INT kPieceChunkRoom = 1024;
constexpr INT kPieceChunkEntries = 1023;
// The polygon builder's stack and outline room; a polygon holds at most kOutlinePoints / 4
// rectangles, four points each.
constexpr INT kPolygonStackRoom = 65;
constexpr INT kOutlinePoints = 256;

// Turns one finished shape into a clip handle (clip converters) or draws it (span converters);
// returns the handle, NULL for none. A rectangle comes with count 2 as its corner points
// (left, top) and (right, bottom); a polygon outline with its points, repeats left in.
typedef HDLCLIP (*REGION_SINK)(void* user_data, INT count, const DLPOINT* points);

struct PIECE_CHUNK {
  DWORD count;  // entries in use, at most kPieceChunkEntries
  PIECE_CHUNK* next;
  HDLCLIP handles[kPieceChunkRoom];
  RECTL bounds[kPieceChunkRoom];
};

struct RECT_MERGER {
  void* user_data;
  REGION_SINK sink;
  DWORD held_count;  // 0 or 1
  RECTL held;
  DWORD max_band_index;  // largest band index seen in pass 0
  DWORD pass;
  DWORD band_index;  // of the last rectangle
  LONG last_top;
  DWORD started;
};

struct POLYGON_BUILDER {
  LONG max_stack;  // rectangles a polygon may hold: min(point limit - 1, 256) / 4
  void* user_data;
  REGION_SINK sink;
  DWORD stack_count;
  RECTL stack[kPolygonStackRoom];  // the first pushed is the topmost
  DLPOINT outline[kOutlinePoints];
  DWORD max_band_index;
  DWORD pass;
  DWORD band_index;
  LONG last_top;
  DWORD started;
};

struct REGION_CONVERTER {
  DWORD kind;  // kConv*
  union {
    RECT_MERGER* merger;      // kinds 0 and 3
    POLYGON_BUILDER* builder;  // kinds 1 and 2
  } state;
  DWORD read_position;  // next entry of the current chunk
  PIECE_CHUNK* first_chunk;
  PIECE_CHUNK* current_chunk;  // appended to while fed, read from while walked
  // Set once a piece chunk could not be had: the pieces are released and every later feed
  // answers -1, so a clip is never drawn through part of its region.
  DWORD failed;
};

// One per PDEV.
struct CONVERTER_SET {
  REGION_CONVERTER* clip;  // kinds 2 and 3
  REGION_CONVERTER* span;  // kinds 0 and 1 (also the bitmap copy's rectangle walk)
};

// An empty set, or NULL when out of memory.
CONVERTER_SET* ConvSetCreate();
// Frees both converters (state and piece chunks) and the set; 0. NULL is ignored.
INT ConvSetFree(CONVERTER_SET* set);
// Creates a converter of the kind in the set's clip place (kinds 2 and 3) or span place (0 and
// 1) and returns it; NULL for another kind or when memory runs out. The converter the place
// held is freed as soon as the new record is had; when the record cannot be had the set keeps
// it, when the state cannot be had the place is left empty. The polygon builder stacks
// min(point_limit - 1, 256) / 4 rectangles at most. The layout is not used.
REGION_CONVERTER* ConvCreate(CONVERTER_SET* set, REGION_SINK sink, void* user_data, INT kind, INT point_limit,
                             const SHEET_LAYOUT* layout);
// end 0 feeds one rectangle: 1, or -1 when the converter has failed (a piece chunk could not
// be had, now or before). end 1 ends the pass: 1 when a further pass is needed (the caller
// feeds the same rectangles again, in the same order), 0 when the conversion is complete, -1
// when the converter has failed. When a shape is finished during the call, *rectangle receives
// its bounds (rectangle may be NULL with end 1).
INT ConvFeed(REGION_CONVERTER* converter, RECTL* rectangle, INT end);
// 1 with the next stored piece, 0 at the end; restart 1 starts at the first piece. Pieces come
// in the order in which they were stored.
INT ConvPieceNext(REGION_CONVERTER* converter, INT restart, RECTL* bounds, HDLCLIP* handle);
// Keeps one more piece beside the shapes the converter makes (a shape its sink made into
// several clips): 1, or -1 when the converter has failed (as a feed would).
INT ConvKeepPiece(REGION_CONVERTER* converter, HDLCLIP handle, const RECTL* bounds);
