// The render layer: the per-PDEV render objects, the clip records built from the engine's clip
// objects with their one-entry cache, the clip pieces every primitive is drawn through, clip
// geometry sent to the back end (mapped into the current cell on an imposed page), and the
// clip of an N-up cell.
//
// A clip handle of NULL draws without a clip. A clip the back end could not make is not the
// same as no clip: on a live PDEV it refuses the primitive, so nothing prints unclipped.
#pragma once

#include "grfront/entry/pdev.h"

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>

struct CONVERTER_SET;
struct REGION_CONVERTER;

// Rectangles gathered before a batch goes to the clip converter.
constexpr DWORD kClipBatchRects = 1800;

namespace clip_kind {
constexpr DWORD kRectangle = 0;  // one handle from the bounds of a rectangular clip
constexpr DWORD kPath = 1;       // one handle from the clip's path
constexpr DWORD kPieces = 2;     // the pieces of the clip converter
}  // namespace clip_kind

struct CLIP_RECORD {
  DWORD kind;     // clip_kind::
  RECTL bounds;   // kind 0: the clip object's rclBounds
  HDLCLIP handle; // kinds 0 and 1: the clip handle; kind 2: the REGION_CONVERTER
  // 1 when the clip covers nothing of the current cell (an imposed page): the primitive draws
  // nothing.
  DWORD empty;
};

struct CLIP_CACHE {
  DWORD valid;
  ULONG unique;  // iUniq
  CLIP_RECORD* record;
  DWORD complexity;  // 1 DC_RECT, 3 DC_COMPLEX
  RECTL bounds;
};

// What ClipObjToDevice gives when the primitive must go back to the engine.
inline CLIP_RECORD* const kClipPunt = reinterpret_cast<CLIP_RECORD*>(~static_cast<ULONG_PTR>(0));

// Creates the render objects of the PDEV. 0, or -1 when a clip record, the batch buffer or the
// converter set cannot be had (nothing is left behind). A missing cache is not a failure.
INT RenderInit(DRIVER_CONTEXT* ctx, PDEV* pdev);
// Frees them; also discards the span accumulator the PDEV left open. Always 0.
INT RenderTerm(DRIVER_CONTEXT* ctx, PDEV* pdev);

// NULL: draw with no clip. kClipPunt: give the primitive back. Otherwise the clip record.
CLIP_RECORD* ClipObjToDevice(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIPOBJ* clip);
// 1 for a piece list with two or more pieces.
INT ClipIsMultiPiece(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* record);
// The next ClipPieceNext starts with the first piece. -1 without a converter set.
INT ClipPieceRestart(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* record);
// 1 with the next piece, 0 at the end.
INT ClipPieceNext(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* record, RECTL* bounds, HDLCLIP* handle);
// Forgets the cached clip (its handles belong to the back end's current page).
void ClipCacheReset(DRIVER_CONTEXT* ctx, PDEV* pdev);

// Mode 1 rectangle (count 2, corner points), 2 polygon, 3 curved path (types: 1 for a point of
// a Bezier run). The clip handle, or NULL: while aborted, when the back end made none, when
// a work buffer cannot be had, and when on an imposed page the clip misses the cell.
HDLCLIP ClipPathEmit(DRIVER_CONTEXT* ctx, PDEV* pdev, WORD mode, INT count, const DLPOINT* points,
                     const BYTE* types);
// The same, with polygons moved from excluded onto included edges first.
HDLCLIP ClipPathEmitAdjusted(DRIVER_CONTEXT* ctx, PDEV* pdev, WORD mode, INT count, const DLPOINT* points,
                             const BYTE* types);
// The clip of the current N-up cell, made once per PDEV and cell. NULL when the back end made
// none.
HDLCLIP CellClipHandle(DRIVER_CONTEXT* ctx, PDEV* pdev, DWORD cell);
// The rectangle mapped into the current cell: 0, or -1 when it has no width or no height.
INT NupMapRect(DRIVER_CONTEXT* ctx, PDEV* pdev, const RECTL* in, RECTL* out);

// Feeds count rectangles to the converter, pass after pass until it is done. 0, or -1 when the
// converter could not keep a piece.
INT ClipRectBatchFeed(REGION_CONVERTER* converter, const RECTL* rects, DWORD count);
// The clip converter's sinks; the user data is the PDEV (which knows its context).
HDLCLIP ClipPolygonSink(void* user_data, INT count, const DLPOINT* points);
HDLCLIP ClipRectSink(void* user_data, INT count, const DLPOINT* corners);

// The per-primitive clip loop: no record draws once without a clip, kinds 0 and 1 once with
// the record's handle (the drawing's result), a piece list once per piece (0).
template <typename Draw>
LONG ClipLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, CLIP_RECORD* record, Draw&& draw) {
  if (record == nullptr) return draw(static_cast<HDLCLIP>(nullptr));
  if (record->kind != clip_kind::kPieces) {
    if (record->empty != 0) return 0;
    return draw(record->handle);
  }
  ClipPieceRestart(ctx, pdev, record);
  RECTL bounds{};
  HDLCLIP handle = nullptr;
  while (ClipPieceNext(ctx, pdev, record, &bounds, &handle) == 1) draw(handle);
  return 0;
}
