// The settings-file dialog of the Basic page: the system's open-file dialog on the control
// library's template 23, whose Save, Load and Delete buttons take the place of OK, run on the
// chosen file with the commands of settings_files.h.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

inline constexpr int kSettingsFileTemplate = 23;

// 1 when a command was carried out and the dialog closed; 0 when the user cancelled or the
// dialog's working memory could not be had.
INT_PTR SettingsFileDialog(HWND page, SheetContext* sheet);
// The dialog's hook: the texts, help, and the three buttons, which remember the command and close
// the dialog through its own OK (which checks the name).
UINT_PTR CALLBACK SettingsFileHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
