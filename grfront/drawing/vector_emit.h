// The vector emitters: the last step between a drawing decision of the driver and the back
// end's drawing operations. Each loop brings pending work out first (the open span
// accumulator, the pending image) so that drawing keeps the application's order, then draws the
// primitive once per clip piece; each emitter cleans its points, maps them into the current
// cell of an imposed page and supplies the cell's clip when the primitive has none.
//
// Results: the back end's status of the one call made, 0 when nothing was drawn, -1 when a work
// buffer could not be had or a clip the primitive needs could not be made. A loop over clip
// pieces returns 0 (the back end keeps its status).
#pragma once

#include "grfront/drawing/render_layer.h"

#include <pdlgen/dlapi.h>

// Bézier flag word: a closed figure; the low byte 1 fills by winding.
constexpr WORD kBezierClosed = 0x100;

LONG EmitFillRectLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, const RECTL* rect, const DLBRUSH* brush,
                      const DLATTRIB* attrib, CLIP_RECORD* clip);
LONG EmitBezierLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                    const DLBRUSH* brush, const DLATTRIB* attrib, CLIP_RECORD* clip, const BYTE* types, WORD flags);
LONG EmitPolylineLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                      const DLATTRIB* attrib, CLIP_RECORD* clip);
LONG EmitPolygonLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                     const DLBRUSH* brush, const DLATTRIB* attrib, CLIP_RECORD* clip, WORD fill_mode);
// Decides, before any piece is walked, whether a thin fill-only rectangle joins the open span
// accumulator. count is the rectangle's corner count (2).
LONG EmitRectangleLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const RECTL* rect, const DLPEN* pen,
                       const DLBRUSH* brush, const DLATTRIB* attrib, CLIP_RECORD* clip);

LONG EmitFillRect(DRIVER_CONTEXT* ctx, PDEV* pdev, const RECTL* rect, const DLBRUSH* brush, const DLATTRIB* attrib,
                  HDLCLIP clip);
LONG EmitBezier(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip, const BYTE* types, WORD flags);
LONG EmitPolyline(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                  const DLATTRIB* attrib, HDLCLIP clip);
LONG EmitPolygon(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                 const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip, WORD fill_mode);
// The polygon emitter of region outlines (span output): edges moved onto included dots.
LONG EmitPolygonAdjusted(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const DLPOINT* points, const DLPEN* pen,
                         const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip, WORD fill_mode);
LONG EmitRectangle(DRIVER_CONTEXT* ctx, PDEV* pdev, const RECTL* rect, const DLPEN* pen, const DLBRUSH* brush,
                   const DLATTRIB* attrib, HDLCLIP clip);

// A pen width mapped into the current cell; at least 1.
WORD NupPenWidth(DRIVER_CONTEXT* ctx, PDEV* pdev, WORD width);
