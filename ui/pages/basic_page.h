// The Basic page (template 16): the document's paper, orientation, copies, source, media type,
// colour and user ID, with the preview, the settings-file button and the defaults; its apply
// step brings the watermark list ini up to date from the last settings file.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

inline constexpr int kBasicTemplate = 16;
inline constexpr int kBasicPaperList = 111;
inline constexpr int kBasicOrientationPicture = 113;
inline constexpr int kBasicPortrait = 114;
inline constexpr int kBasicLandscape = 115;
inline constexpr int kBasicCopiesEdit = 117;
inline constexpr int kBasicCopiesSpin = 118;
inline constexpr int kBasicSourceList = 123;
inline constexpr int kBasicMediaList = 125;
inline constexpr int kBasicColour = 127;
inline constexpr int kBasicMonochrome = 128;
inline constexpr int kBasicUserId = 130;
inline constexpr int kBasicSettingsFile = 134;
inline constexpr int kBasicDefaults = 138;
inline constexpr int kBasicSummary = 107;
// Sent by the page to itself: its dialog procedure opens the user paper size dialog.
inline constexpr int kBasicOpenUserSize = 141;

inline constexpr int kCustomPaper = 256;

// Fills every control of the page from the working DEVMODE.
void UpdateBasicPage(HWND page, SheetContext* context);

// The page's own step of the apply: the watermark list ini, the render file, the feed word.
void ApplyBasicPageStep(SheetContext* context, HWND page);
