// What keeps a page's preview, its settings summary and the preview's watermark scale in step
// with the working DEVMODE.
#pragma once

#include "ui/context/sheet_context.h"

#include <dlgctl/watermark_entry.h>
#include <winplat/types.h>

// Composes the preview code (sent to control summaryId - 2) and, when writeSummary is nonzero, the
// summary (sent to control summaryId); then repaints summaryId - 3 .. summaryId - 1.
void UpdatePreviewAndSummary(HWND page, SheetContext* context, int summaryId, BOOL writeSummary);
// Makes the paper the page is printed on (the N-up or fit-to-paper paper, else the DEVMODE's
// own) the working DEVMODE's output paper; true when the page lies landscape on it.
bool ApplyPreviewOutputPaper(SheetContext* context);
// The resolution at which a page picture `picture` pixels long shows a paper `paper` tenths of a
// millimetre long along the same axis: rounded to the nearest, at least 1.
WORD PreviewResolution(const DRIVER_DEVMODE& d, LONG picture, LONG paper);
// Recomputes the fed paper and the preview's resolution and hands the entry to the renderer.
void SetPreviewWatermarkScale(SheetContext* context, WatermarkEntry* entry, BYTE on);
// The imageable extent in dots: axis 0 horizontal, 1 vertical, any other axis 1.
SHORT GetImageableExtent(SheetContext* context, BYTE axis);
