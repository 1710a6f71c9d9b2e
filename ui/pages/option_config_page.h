// The copier models' option configuration page: installable options moved between the lists of
// available and installed options, the paper, feed edge and (on the finishing copier) media of
// each tray, the picture of the machine, and the configuration read back from the printer. Its
// dialog form shows the same page for viewing only.
#pragma once

#include "ui/context/copier_rows.h"
#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

// Control ids of the page.
inline constexpr int kOptionConfigPicture = 1251;
inline constexpr int kAvailableOptionList = 1253;
inline constexpr int kAddOptionButton = 1254;
inline constexpr int kRemoveOptionButton = 1255;
inline constexpr int kInstalledOptionList = 1257;
inline constexpr int kFirstMediaCombo = 1271;  // base tray, option trays 1 to 4
inline constexpr int kOptionDefaultsButton = 1277;
inline constexpr int kReadFromPrinterButton = 1283;

BOOL OptionConfigPageProc(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL OptionConfigDlgProc(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The Help and Apply notifications of this page and of the Option page: Help opens the page's
// help topic, Apply runs the page's own apply. FALSE for every other notification.
BOOL HandleOptionPageNotify(SheetContext* context, HWND window, LPARAM lParam, DWORD helpContext,
                            void (*apply)(SheetContext* context, HWND window));
// The read-only dialog's procedure: the sheet context is its init parameter; only the copier
// models have the page to show.
INT_PTR CALLBACK OptionConfigDlgShell(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

int AddOption(SheetContext* context, LONG code);
int RemoveOption(SheetContext* context, LONG code);
int ResetInstalledOptions(SheetContext* context);
int ApplyOutputOptionDefaults(SheetContext* context);

void RefreshOptionLists(HWND window, SheetContext* context, BOOL noPicture);
void FillTrayMediaCombos(HWND window, SheetContext* context);
void RefreshOptionConfigPage(HWND window, SheetContext* context);
void EnableOptionConfigControls(HWND window, BOOL enable, SheetContext* context);
// The option code of the list's selected line, counted over the shown rows; -1 for none.
LONG GetSelectedOption(HWND window, int list, const OptionRow* rows, int count);
