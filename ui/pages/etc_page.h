// The Etc page (template 33): seven print options as check boxes, the language and unit
// dialog, the About dialog and the defaults.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

inline constexpr int kEtcTemplate = 33;
inline constexpr int kEtcPrintableArea = 902;
inline constexpr int kEtc761 = 903;
inline constexpr int kEtc764 = 904;
inline constexpr int kEtc765 = 905;
inline constexpr int kEtc758 = 906;
inline constexpr int kEtcLayoutVersion = 907;
inline constexpr int kEtc763 = 935;
inline constexpr int kEtcLanguage = 919;
inline constexpr int kEtcAbout = 938;
inline constexpr int kEtcDefaults = 939;

// The layout version word's two values: ticked and not.
inline constexpr WORD kEtcLayoutTicked = 257;
inline constexpr WORD kEtcLayoutPlain = 776;

void UpdateEtcPage(HWND page, SheetContext* context);
