// The checks of the copier models (M22, M33, M44): the layout features, the finishing, two-sided
// printing, the source and the media type kept consistent with what the trays hold and with the
// finisher's paper list. The central check and the paper checks hand over to these for the
// copier descriptors; no other model reaches them. Each check that can ask answers accept (1) or
// refuse (0) and changes the settings only after an OK (or as it states).
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>

// An installed-option bit: selector 0 or 1 a finisher (output option 0x20 or 0x80), 2 the output
// unit (0x80 on M44, 0x200 on the others), 3 the duplex unit, 4 the large-capacity tray (input
// options bits 0 and 4); any other selector 0.
int TestOptionBit(const SheetContext* context, int selector);
// 1 when the paper is on the model's finisher list (no list: 0).
int IsFinisherPaper(const SheetContext* context, int paper);
// The paper word of the tray dmDefaultSource names (base tray or option trays 1 to 4); -1, which
// matches no paper, for any other source.
int GetSourceTrayPaper(const DRIVER_DEVMODE* devmode);

// A paper is about to be chosen on page 16, 17, 29, 30 or 64.
BOOL CheckCopierPaper(HWND window, SheetContext* context, int paper, int page);
// Fit-to-paper (page 29), N-up (30) or the overlay (31) switched on (on = 1) or off (0).
BOOL CheckLayoutExclusivity(HWND window, SheetContext* context, int page, int on);
BOOL TurnOffFitToPaper(HWND window, SheetContext* context, int page);
BOOL TurnOffNup(HWND window, SheetContext* context, int page);
// The Output page with finisher: paper, poster, media and source against the finisher.
BOOL CheckOutputDestination(HWND window, SheetContext* context, int step);
BOOL CheckSourceForCopier(HWND window, SheetContext* context, int source);
BOOL CheckSourceWithFinishing(HWND window, SheetContext* context, int source);
BOOL CheckMediaForCopier(HWND window, SheetContext* context, int media);

// The finishing of M44 for the paper that is fed: 1 it stands (possibly cleared, with warning
// 3241 when withMessages is nonzero), 4 it must go. target is the SheetContext when withMessages
// is nonzero, else the DEVMODE.
int CheckFinishingM44(const DRVMODULE* module, void* target, int kind, int edge, BOOL withMessages, HWND window);
// The finishing re-evaluated after a change: 1, or 0 when the staple rule leaves it to the
// printer (codes 3 and 0x13).
int RevalidateFinishing(SheetContext* context);
// 1 when the tray that feeds the paper feeds it the way the finishing of an N-up job needs.
int CheckFeedForBinding(const DRVMODULE* module, SheetContext* context);
// The finisher, output unit, two-sided and media combinations of M44 that need a question.
BOOL CheckFinisherCombination(const DRVMODULE* module, HWND window, SheetContext* context);
// Whether a staple position (kind, edge) of the finisher Output page's list is offered.
int IsStaplePositionAvailable(SheetContext* context, int kind, int edge);
