// The font substitution dialog and page: every TrueType face of the screen beside a choice of
// the printer's device fonts (or none), kept as the font substitution table in printer data.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/gdi.h>
#include <winplat/types.h>
#include <winplat/user.h>

// Controls of the dialog (templates 52 and 131) and the page (template 53).
inline constexpr int kFontFaceList = 1203;
inline constexpr int kFontFirstChoice = 1204;
inline constexpr int kFontLastChoice = 1210;
inline constexpr int kFontScrollBar = 1211;
inline constexpr int kFontDefaults = 1212;
inline constexpr int kFontHintBox = 1214;
inline constexpr int kFontHelpButton = 1215;
inline constexpr int kFontVisibleRows = 7;
// Characters of a face kept in the face block: 31 and the terminator.
inline constexpr int kFontFaceChars = 32;

// One entry of the device-font choices: its code and the id of its name.
struct FontSubstChoice {
  WORD code;
  UINT nameId;
};
inline constexpr int kFontSubstChoiceCount = 11;
extern const FontSubstChoice kFontSubstChoices[kFontSubstChoiceCount];

// The face enumeration's callback: appends every TrueType face but the vertical ones ("@" names)
// to the sheet's face block (lParam is the sheet); 0 stops the enumeration when the block cannot
// grow.
int CALLBACK CollectTrueTypeFace(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM lParam);

void FontSubstInit(HWND dialog, SheetContext* context);
// Shows the faces from `top` with their choices beside them.
void FontSubstShowRows(HWND dialog, SheetContext* context, int top);
void FontSubstDrawItem(SheetContext* context, const DRAWITEMSTRUCT* item);

// The handler of both forms; `page` tells the page of the device sheet from the modal dialog.
BOOL FontSubstDlgProc(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, bool page);
