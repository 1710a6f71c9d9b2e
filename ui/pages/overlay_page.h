// The Overlay page: off, print with a form overlay file or record the job as one; the history of
// the overlay files used last, the file dialog's button, use-once, the options dialog's button,
// and the owner-drawn list that tells what the chosen file was recorded with.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

inline constexpr int kOverlayInfoLineCount = 8;

// What one line of the information list shows: a mark (1346 when the recorded value is the
// current one, 1347 when not; 0 for no mark), a label and a value (string ids, 0 for none), the
// picture of the recorded orientation (the string id naming its bitmap, 0 for none), and for
// the fifth line the name the file was recorded under. All zero and empty: an empty line.
struct OverlayInfoLine {
  UINT mark;
  UINT label;
  UINT value;
  UINT picture;
  WCHAR name[257];
};

// The line `item` (0..7) for the sheet's copy of the chosen file's header and trailer, the
// working DEVMODE and the descriptor; `disabled` picks the disabled orientation pictures.
OverlayInfoLine DescribeOverlayInfoLine(SheetContext* context, int item, bool disabled);

void UpdateOverlayPage(HWND page, SheetContext* context);
void EnableOverlayFileGroup(HMODULE languageLibrary, HWND page, BOOL enable);
void SetOverlayFileButtonText(SheetContext* context, HWND page, BOOL record);
void DrawOverlayInfoItem(const DRAWITEMSTRUCT* item, SheetContext* context);
BOOL OverlayPageProc(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam);
