// Routines the pages call whose rules are not part of this build yet: every change is accepted and
// the preview is left as it is.
#include "ui/preview_code.h"

void UpdatePreviewAndSummary(HWND, SheetContext*, int, BOOL) {}

void SetPreviewWatermarkScale(SheetContext*, WatermarkEntry*, BYTE) {}

SHORT GetImageableExtent(SheetContext*, BYTE) { return 1; }
