// The device sheet's Option page: how many option trays and how much memory the printer has,
// with a picture of the printer in that configuration. The copier models show their option
// configuration page in its place.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

// Control ids of the Option page.
inline constexpr int kOptionPicture = 302;
inline constexpr int kOptionTrayCombo = 314;
inline constexpr int kOptionMemoryCombo = 316;
inline constexpr int kOptionDuplexBox = 317;

BOOL OptionPageProc(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void RefreshOptionPage(HWND window, SheetContext* context);

// The option-tray state of the option-tray word: 0 none, 1 one tray, 2 two trays.
int option_tray_state(WORD trayWord);
// The picture's resource name for the model and state (lower case), or null when the model has
// none.
const WCHAR* option_picture_name(const WCHAR* modelName, int state, DWORD sourceOption);
