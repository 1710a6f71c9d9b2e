// The N-up page: two or four document pages on one sheet, chosen from a list of layout
// pictures, with the sheet's paper and borders around the pages.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

// What a layout code (1 off; 2, 3 two pages; 4 to 7 four pages) writes into the DEVMODE.
struct NupLayoutBytes {
  BYTE nup;      // dmpNup
  BYTE columns;  // byte 296
  BYTE rows;     // byte 297
  BYTE order;    // byte 298
  BYTE extra;    // byte 299; 0 leaves it as it is
};
NupLayoutBytes nup_layout_bytes(int code, SHORT orientation);
// The layout code of a DEVMODE's N-up members (1 for anything the list does not show).
int nup_layout_code(const DRIVER_DEVMODE& devmode);

void UpdateNupPage(HWND page, SheetContext* context);
void DrawNupLayoutItem(const DRAWITEMSTRUCT* item, SheetContext* context);
// Enables the sheet paper controls, with the enabled or disabled form of the two small pictures.
void EnableNupPaperGroup(HMODULE languageLibrary, HWND page, BOOL enable);
