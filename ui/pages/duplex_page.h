// The Duplex page: two-sided printing on or off, the binding edge shown as pictures of an
// opened sheet, and an optional binding margin in millimetres or tenths of an inch.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/user.h>

void UpdateDuplexPage(HWND page, SheetContext* context);
// Enables the binding and margin controls and chooses their pictures.
void UpdateBindingGroup(HWND page, BOOL enable, SheetContext* context);

// A margin in millimetres shown in tenths of an inch (rounded up), and a value in tenths of an
// inch stored in millimetres (truncated).
int margin_in_tenths(int millimetres);
int margin_in_millimetres(int tenths);
// The millimetres to store for a value shown in tenths of an inch: the stored margin when the
// value is what that margin shows, so that a page merely looked at in inches keeps its margins.
int margin_to_store(int tenths, int stored_millimetres);
