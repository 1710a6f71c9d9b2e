// The user paper size dialog (template 18): the custom paper's length and width in millimetres
// or inches, on an edit level of its own so that Cancel leaves the sheet as it was.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

inline constexpr int kUserSizeTemplate = 18;
inline constexpr int kUserSizeMillimetres = 253;
inline constexpr int kUserSizeInches = 254;
inline constexpr int kUserSizeLengthEdit = 257;
inline constexpr int kUserSizeLengthSpin = 258;
inline constexpr int kUserSizeWidthEdit = 262;
inline constexpr int kUserSizeWidthSpin = 263;
inline constexpr int kUserSizeDefaults = 266;
inline constexpr int kUserSizeHelp = 269;

// dmpDefType bit 7: the dialog shows inches.
inline constexpr BYTE kUserSizeInchUnit = 0x80;

// 0.1 mm to 0.01 inch, rounded away from zero; 0.01 inch to 0.1 mm, truncated.
INT TenthsMillimetreToHundredthsInch(INT tenths);
INT HundredthsInchToTenthsMillimetre(INT hundredths);

void UpdateUserSizeDialog(HWND dialog, SheetContext* context);
// Brings the custom size within the inch limits, 0.2 mm at a time.
void ClampUserSizeToInch(SheetContext* context);
