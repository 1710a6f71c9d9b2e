// The rows of label and combo box on the Image and Colour pages: rows the model hides, the rest
// closed up from the top, and a combo box filled from a descriptor list.
#pragma once

#include "ui/context/quality_lists.h"
#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

inline constexpr int kPageRowCount = 4;

// Hides and disables row r where bit r of mask is set, then moves the visible rows up into the
// template's first row places, in order; a template that stacks its rows in one place already is
// left where it is.
void PackPageRows(HWND page, DWORD mask, const int (&labels)[kPageRowCount], const int (&combos)[kPageRowCount]);

// Fills a combo box with the entries of a list (text in the sheet's language, item data the
// value) and selects the entry holding value; a value that no entry holds selects nothing. The
// index selected, or -1.
int fill_option_combo(HWND combo, const SheetContext* context, QualityList list, INT value);
// The same with the index to select given (-1: nothing).
void fill_option_combo_at(HWND combo, const SheetContext* context, QualityList list, int index);
