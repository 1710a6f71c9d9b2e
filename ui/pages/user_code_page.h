// The User code page (template 24) of the device sheet: whether jobs carry a user code, the code
// of up to eight digits, whether it is fixed for all users, and the lock that keeps an applied
// code until the user unlocks it with a confirmation.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

// Fills the controls from the sheet and enables what the lock and the sheet's rights allow.
void UserCodePageInit(HWND page, SheetContext* sheet);
// The page's handler: every message of the page's dialog procedure.
BOOL UserCodePageProc(SheetContext* sheet, HWND page, UINT message, WPARAM wParam, LPARAM lParam);
