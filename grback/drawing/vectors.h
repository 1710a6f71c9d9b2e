// Vector drawing on a printer-stream context: clip paths, rectangles, polylines, polygons,
// curved paths and single dots, stored as page objects in the printer's orientation.
//
// Every operation checks the context first (the stored status, an open job and page),
// refuses arguments it cannot use with DL_ERR_PARAM without storing anything, and on a
// shortage of memory gives back what it took and stores DL_ERR_NOMEM. A clip path that is
// refused or cannot be stored keeps its failure in the status as well: its caller would
// otherwise draw unclipped.
#pragma once

#include "grback/entry/context.h"
#include "grback/drawing/orientation.h"

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

#include <span>

namespace pdl {

HDLCLIP clip_path(PrinterContext& context, WORD mode, WORD count, const DLPOINT* points, const BYTE* types);
SHORT draw_rectangle(PrinterContext& context, const DLRECT* rect, const DLPEN* pen, const DLBRUSH* brush,
                     const DLATTRIB* attrib, HDLCLIP clip);
SHORT fill_rectangle(PrinterContext& context, const DLRECT* rect, const DLBRUSH* brush, const DLATTRIB* attrib,
                     HDLCLIP clip);
SHORT draw_polyline(PrinterContext& context, WORD count, const DLPOINT* points, const DLPEN* pen,
                    const DLATTRIB* attrib, HDLCLIP clip);
SHORT draw_polygon(PrinterContext& context, WORD count, const DLPOINT* points, const DLPEN* pen,
                   const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip, WORD fill_mode);
SHORT draw_poly_bezier(PrinterContext& context, WORD count, const DLPOINT* points, const DLPEN* pen,
                       const DLBRUSH* brush, const DLATTRIB* attrib, HDLCLIP clip, const BYTE* types, WORD flags);
SHORT draw_pixel(PrinterContext& context, LONG x, LONG y, const DLATTRIB* attrib);

// The coded path of a curved shape or clip: a big-endian segment count, the first point,
// then per segment its type byte (1 a cubic curve of three points, 0 a line to one point)
// and its points, each x (be16), 0, y (be16), 0. A segment's type comes from the type
// byte of its own first point (nonzero: a curve).
constexpr DWORD curved_path_capacity(DWORD count) { return 7 * count + 2; }
// Writes the path of points into out and returns its length; 0, with out unusable, when
// there are no points or no type bytes, when a curve has fewer than three points left, or
// when out is shorter than curved_path_capacity(points.size()).
DWORD code_curved_path(std::span<const Point16> points, const BYTE* types, std::span<BYTE> out);

}  // namespace pdl
