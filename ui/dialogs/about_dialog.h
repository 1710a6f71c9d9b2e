// The About dialog (template 112) and the service-switch editor (template 113) that a right
// double click with Ctrl and Shift on its hot spot opens: the handlers behind their shells.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

// The command the About dialog sends itself to have its shell open the editor.
inline constexpr WORD kOpenServiceSwitches = 1601;

BOOL AboutPageProc(SheetContext* sheet, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ServiceSwitchesProc(SheetContext* sheet, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
