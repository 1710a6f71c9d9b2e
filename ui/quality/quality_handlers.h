// The quality summary dialog (template 25) that the Quality page opens; the pages' own logic is
// behind the handlers of page_handlers.h.
#pragma once

#include <winplat/types.h>
#include <winplat/user.h>

inline constexpr int kQualitySummaryTemplate = 25;
inline constexpr int kQualitySummaryLabel = 1551;
inline constexpr int kQualitySummaryText = 1552;

// The dialog procedure of template 25; the init parameter is the sheet.
INT_PTR CALLBACK QualitySummaryDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
