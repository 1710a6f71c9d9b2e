// Quality pages and dialogs that the templates of these models never show: the four-mode Quality
// page, and the per-object colour-matching dialog, reached from the Colour page's button 1134 on a
// template that carries it.
#pragma once

inline constexpr int kObjectMatchingTemplate = 54;
inline constexpr int kObjectMatchingText = 1141;
inline constexpr int kObjectMatchingGraphics = 1143;
inline constexpr int kObjectMatchingImages = 1145;
inline constexpr int kObjectMatchingHelp = 1148;

#include "ui/context/sheet_context.h"

#include <winplat/user.h>

// The four-mode Quality page (template 118): radios 174..177 store their own id in
// dmpQualityMode; pictures 178, 180, 179, 181 act as those radios.
inline constexpr int kFourModeTemplate = 118;
inline constexpr int kFourModeStandard = 174;
inline constexpr int kFourModeSpeed = 175;
inline constexpr int kFourModeHigh = 176;
inline constexpr int kFourModeManual = 177;
inline constexpr int kFourModeSummary = 183;
inline constexpr int kFourModeDitherCheck = 184;

// True for a Quality page made from the four-mode layout (it has radio 174).
bool IsFourModePage(HWND page);
BOOL FourModeQualityHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam);
