// Scan-line span objects: a region that the graphics driver has already cut into
// horizontal spans reaches the page row by row and is stored run-coded, as spans objects
// (kind 4) of one band each, in the printer's orientation.
//
// On pages turned by 0 or 180 degrees a row of the page is a row of the printer, and the
// rows go straight to the run coder. On pages turned by 90 or 270 degrees a row of the
// page is a column of the printer: the rows are collected in a bounded table and turned
// into printer rows when the object closes or the table fills.
//
// The spans command announces its data in 16 bits, so a band whose coded spans would
// outgrow 65,535 bytes gets several spans objects, each a run list of its own.
#pragma once

#include "grback/entry/context.h"
#include "grback/drawing/orientation.h"
#include "grback/page/page_store.h"

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

namespace pdl {

// Rows and spans the collection table of a turned page holds before it is turned.
constexpr WORD kSpanTableRows = 2024;
constexpr WORD kSpanTableSpans = 2024;
// The run coder's buffer of a span object.
constexpr DWORD kSpanCoderBufferSize = 8192;

// DlBeginNscan on a printer-stream context: opens the page's span object with the pen,
// the brush and the attributes, bounded by bounds (right and bottom excluded; clamped to
// the page and written back, and made the objects' clip) or by the page when bounds is
// NULL. A span object already open is kept as it is. DL_ERR_NOMEM when memory runs out
// (the pattern of the brush included).
SHORT begin_span_object(PrinterContext& context, const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB* attrib,
                        DLRECT* bounds);
// DlScanline: entries holds count pairs of 32-bit values, the row header (not read, row y)
// and then the spans (x0, x1: dots x0 .. x1 - 1, the one dot x0 when x0 = x1, nothing when
// x0 > x1). Rows outside the bounds, and calls without an open span object, do nothing.
// A failure to store releases the span object (the status is kept).
SHORT add_scan_line(PrinterContext& context, WORD count, const LONG* entries);
// DlEndNscan: stores what the open span object still holds and releases it.
SHORT end_span_object(PrinterContext& context);

// A rectangle that the printer draws as spans (raster operations 9 and 15): rows
// rect.top .. rect.bottom - 1, each the span rect.left .. rect.right - 1 (logical
// orientation), through a span object of its own with no pen, the brush and the
// attributes, bounded by the clip's box (the page without one) and clipped by the clip
// itself. A span object that the caller holds open has what it holds stored first and
// stays open afterwards.
SHORT fill_rectangle_as_spans(PrinterContext& context, const Rect32& rect, const DLBRUSH* brush,
                              const DLATTRIB& attrib, ClipObject* clip);

}  // namespace pdl
