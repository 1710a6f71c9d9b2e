// Routines the pages call whose rules are not part of this build yet: every change is accepted and
// the preview is left as it is.
#include "ui/preview_code.h"
#include "ui/settings_check.h"

BOOL CheckSettingCombination(HWND, SheetContext*, int, int, INT_PTR, INT_PTR) { return TRUE; }

void UpdatePreviewAndSummary(HWND, SheetContext*, int, BOOL) {}

void SetPreviewWatermarkScale(SheetContext*, WatermarkEntry*, BYTE) {}

SHORT GetImageableExtent(SheetContext*, BYTE) { return 1; }
