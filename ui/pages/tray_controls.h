// Which trays of a copier model's option page are present with the input options installed:
// each tray row's label and paper combo enabled or disabled, its bit in dmpTrayField set or
// cleared, and on the finishing copier (M44) its media combo with it.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/user.h>

// The rule of one row, given by any of its controls (the lists 1253 and 1257, a tray label
// 1259..1264 or combo 1265..1270); returns the row's new enable state.
BOOL UpdateTrayControl(HWND window, int control, SheetContext* context);
// Both lists and the five tray rows, the special tray off for M33 and M44, then the lock-down.
void UpdateTrayControls(HWND window, SheetContext* context);
