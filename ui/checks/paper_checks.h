// The checks between the paper a job is laid out on, the paper source, the media type, two-sided
// printing and the form overlay, and the range of a user-defined paper size; with the effective
// paper and the poster magnification. Each check shows its own warnings and questions, may change
// the settings after an OK, and answers accept (1) or refuse (0).
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>

// The paper the job is laid out on: the fit-to-paper target, else the N-up sheet, else the job's
// paper.
SHORT GetEffectivePaper(const SheetContext* context);
// A paper is about to become the effective paper.
BOOL CheckPaperAgainstSource(HWND window, SheetContext* context, SHORT paper);
// The Basic page's source is about to change.
BOOL CheckSourceChange(HWND window, SheetContext* context, SHORT source);
// The Basic page's media type is about to change.
BOOL CheckMediaTypeChange(HWND window, SheetContext* context, DWORD media);
// Two-sided printing is about to be switched on.
BOOL CheckDuplexPossible(HWND window, SheetContext* context);
// The user paper size dialog is confirmed or changes its unit; both values in 0.1 mm.
BOOL CheckUserPaperSize(HWND window, SheetContext* context, INT length, INT width);
// The finisher variant of the Output page's check box.
BOOL CheckOutputBinPaper(HWND window, SheetContext* context);
// The Colour page's hook: every value is accepted.
BOOL CheckColourSetting(INT_PTR, INT_PTR);
// The poster magnification in percent (100 for a source page without an imageable size); stores
// the assembled size.
SHORT ComputePosterMagnification(DRIVER_DEVMODE* devmode);
