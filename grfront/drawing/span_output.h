// Span output: thin fills of one brush and attributes collected as spans and sent together,
// as the rows of scan-line span objects or as vertically merged rectangles (or polygons on
// pages turned by 90 or 270 degrees), so that a run of one-dot-high fills does not become one
// page object per row.
//
// One accumulator is open at a time in the process, held by the driver context with the PDEV
// it was opened for; whatever PDEV draws next flushes it into its own PDEV first.
#pragma once

#include "grfront/entry/pdev.h"

#include <pdlgen/dlapi.h>

// Spans an accumulator holds before it is flushed.
constexpr DWORD kSpanCapacity = 7500;
// DlScanline entries the direct route sends at most in one row buffer.
constexpr DWORD kSpanRowEntries = 2020;
// The rendering switch that allows the direct route on turned pages.
constexpr DWORD kSwitchDirectSpans = 0x20000;

struct SPAN_ACCUMULATOR {
  DLPEN* pen;  // copies of what it was opened with, or NULL
  DLBRUSH* brush;  // with its own copy of the pattern bytes
  DLATTRIB* attrib;
  DWORD count;
  LONG widest;          // the largest x1 - x0
  DWORD most_entries;   // the most entries of one add, row header included
  RECTL bounds;         // smallest x0 and row, largest x1 and row + 1
  RECTL spans[kSpanCapacity];  // x0, row, x1, row + 1
};

// A new accumulator with copies of what is given, or NULL without memory. On pages not turned
// by 90 or 270 degrees the N-up span state starts afresh.
SPAN_ACCUMULATOR* SpanAccOpen(DRIVER_CONTEXT* ctx, PDEV* pdev, const DLPEN* pen, const DLBRUSH* brush,
                              const DLATTRIB* attrib);
// Adds the spans of entries (entry 0 the row header, then x0, x1 pairs), clamped to bounds when
// given. The spans handled (count - 1); -1 without an accumulator, for a count below 2, or when
// the flush at kSpanCapacity spans could not send them.
INT SpanAccAdd(DRIVER_CONTEXT* ctx, PDEV* pdev, INT count, const LONG* entries, const RECTL* bounds,
               SPAN_ACCUMULATOR* acc);
// Sends every span and empties the accumulator. 0; -1 when a converter or a row buffer cannot be
// had (the spans are lost, and the caller's hook reports the failure).
INT SpanAccFlush(DRIVER_CONTEXT* ctx, PDEV* pdev, SPAN_ACCUMULATOR* acc);
// Flushes what is held, frees the accumulator and ends the N-up span state. The flush's result.
// The caller forgets the accumulator.
INT SpanAccClose(DRIVER_CONTEXT* ctx, PDEV* pdev, SPAN_ACCUMULATOR* acc);
// Closes the context's open accumulator into the PDEV it was opened for and forgets it. 0, or
// -1 when its spans could not be sent.
INT SpanCloseOpen(DRIVER_CONTEXT* ctx);
// Frees, unsent, an accumulator opened for this PDEV (its document is over).
void SpanDiscard(DRIVER_CONTEXT* ctx, PDEV* pdev);

// The N-up span state: started afresh, or ended with the span object it opened.
void NupSpanReset(DRIVER_CONTEXT* ctx, PDEV* pdev);
void NupSpanEnd(DRIVER_CONTEXT* ctx, PDEV* pdev);
// One rectangle of span output: a fill rectangle, or scan-line rows of the state's span object.
LONG NupSpanRect(DRIVER_CONTEXT* ctx, PDEV* pdev, const RECTL* rect, const DLBRUSH* brush, const DLATTRIB* attrib);
// One scan-line row (count 2) on a page without a layout; -1 with one, 0 while aborted.
LONG SpanRowPlain(DRIVER_CONTEXT* ctx, PDEV* pdev, const LONG* entries);

// 0 when both brushes are absent or draw alike (kind, origin, colours, depth, size and for
// pattern kinds the pattern bytes), else 1.
INT BrushesDiffer(const DLBRUSH* a, const DLBRUSH* b);
// Bytes of a brush's pattern (kinds 2 and 3), 0 for the others.
SIZE_T BrushPatternBytes(const DLBRUSH* brush);
