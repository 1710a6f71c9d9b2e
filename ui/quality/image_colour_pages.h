// The Image, Colour and Mono pages of the quality sub-sheet: their controls and how each is set
// from the working DEVMODE.
#pragma once

#include "ui/context/sheet_context.h"
#include "ui/quality/page_rows.h"

#include <winplat/user.h>

// Template 49, the Image page.
inline constexpr int kImageTemplate = 49;
inline constexpr int kImagePicture = 1062;
inline constexpr int kImageLabels[kPageRowCount] = {1063, 1065, 1067, 1069};
inline constexpr int kImageCombos[kPageRowCount] = {1064, 1066, 1068, 1070};

// Template 50, the Colour page.
inline constexpr int kColourTemplate = 50;
inline constexpr int kColourLabels[kPageRowCount] = {1103, 1105, 1107, 1109};
inline constexpr int kColourCombos[kPageRowCount] = {1104, 1106, 1108, 1110};
inline constexpr int kBrightnessSlider = 1113;
inline constexpr int kContrastSlider = 1116;
inline constexpr int kSaturationSlider = 1119;
inline constexpr int kIntensitySliders = 1130;

// Template 51, the Mono page.
inline constexpr int kMonoTemplate = 51;
inline constexpr int kMonoDitherCombo = 1154;
inline constexpr int kMonoBrightnessSlider = 1157;
inline constexpr int kMonoContrastSlider = 1160;

// The sliders show a DEVMODE value (0..100, 50 neutral) less 50.
inline constexpr int kSliderCentre = 50;

void FillImagePage(HWND page, SheetContext* context);
void FillColourPage(HWND page, SheetContext* context);
void FillMonoPage(HWND page, SheetContext* context);
