// The N-up page: two or four document pages on one sheet, chosen from a list of layout
// pictures, with the sheet's paper and borders around the pages.
#pragma once

#include "ui/context/sheet_context.h"

#include "rules/nup_layouts.h"

#include <winplat/types.h>
#include <winplat/user.h>

// What a layout code writes into the DEVMODE: the engine's table, which holds every DEVMODE from
// outside to the layouts this page writes.
using uirules::NupLayoutBytes;
using uirules::nup_layout_bytes;
// The layout code of a DEVMODE's N-up members (1 for anything the list does not show).
int nup_layout_code(const DRIVER_DEVMODE& devmode);

void UpdateNupPage(HWND page, SheetContext* context);
void DrawNupLayoutItem(const DRAWITEMSTRUCT* item, SheetContext* context);
// Enables the sheet paper controls, with the enabled or disabled form of the two small pictures.
void EnableNupPaperGroup(HMODULE languageLibrary, HWND page, BOOL enable);
