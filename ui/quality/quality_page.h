// The Quality page (template 48): its controls and how they are set from the working DEVMODE and
// the preset slots.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/user.h>

inline constexpr int kQualityTemplate = 48;
inline constexpr int kQualityModeFrame = 152;
inline constexpr int kQualityFirstPicture = 153;   // 153..156, modes 0..3
inline constexpr int kQualityFirstRadio = 157;     // 157..160
inline constexpr int kQualityDescription = 162;
inline constexpr int kQualityVariantFrame = 163;
inline constexpr int kQualitySecondVariantRadio = 164;
inline constexpr int kQualityFirstVariantRadio = 165;
inline constexpr int kQualityCustomCheck = 166;
inline constexpr int kQualityCustomButton = 167;
inline constexpr int kQualitySummaryButton = 168;
inline constexpr int kQualityTonerCheck = 170;
// Preset-store controls that the shipped template does not carry (its 171 and 172 are labels).
inline constexpr int kQualityLockCheck = 171;
inline constexpr int kQualityStoreButton = 172;
inline constexpr int kQualityUserPresetsCheck = 1730;
inline constexpr int kQualityDefaults = 185;
// The mode descriptions are strings 2163 + mode.
inline constexpr int kQualityDescriptionString = 2163;

void RefreshQualityPage(HWND page, SheetContext* context);
// The control with this id when it is a button; NULL for a label or an absent control.
HWND QualityButton(HWND page, int id);
// disable: nonzero while the mode controls are locked (custom settings, or bit 7 of dmp1004).
void UpdateQualityControls(HWND page, int disable, SheetContext* context);
