// The language and unit dialog (template 40): the language of the user interface's texts and
// the region's paper default, chosen into working copies and stored in the DEVMODE on OK.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

inline constexpr int kLanguageTemplate = 40;
inline constexpr int kLanguageList = 1002;
inline constexpr int kLanguageA4 = 1004;
inline constexpr int kLanguageLetter = 1005;
inline constexpr int kLanguageMillimetres = 1007;
inline constexpr int kLanguageInches = 1008;
inline constexpr int kLanguageDefaults = 1009;
inline constexpr int kLanguageHelp = 1012;

// dmpDefType bits the dialog chooses.
inline constexpr DWORD kUnitInches = 0x01;
inline constexpr DWORD kUnitLetter = 0x02;

struct LanguageRow {
  WORD code;
  UINT nameString;
};
inline constexpr LanguageRow kLanguageRows[] = {
    {0x0000, 1770}, {0x1000, 1771}, {0x2000, 1772}, {0x3000, 1773}, {0x4000, 1774},
    {0x5000, 1775}, {0x6000, 1776}, {0x7000, 1777}, {0x8000, 1778},
};

// Puts the controls in agreement with the sheet's working copies.
void LangUnitRefresh(HWND dialog, SheetContext* context);
