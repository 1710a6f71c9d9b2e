// The overlay options dialog of the Overlay page: on which pages the form overlay is printed (all
// or the first only) and whether it goes under or over the page's own content.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

BOOL ExOverlayOptionsProc(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The radio buttons and the layer picture from the DEVMODE.
void ExOverlayOptionsRefresh(HWND dialog, SheetContext* context);
