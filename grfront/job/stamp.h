// The header stamp: a line of text with the date and/or the user's name, drawn with a
// printer-resident font at one of six positions of the page (or of the N-up cell).
#pragma once

#include "grfront/entry/pdev.h"

// The printer-resident font of the stamp and its character set (code page 932 text).
constexpr WORD kStampFontNumber = 12;
constexpr WORD kStampCharSet = 128;
// The longest converted text, in bytes.
constexpr ULONG kStampBytes = 257;

// At document start and when a reset restarts the job: the PDEV's stamp text from the DEVMODE.
// 0 when no stamp is on (the text is then empty), else 1.
INT StampTextBuild(DRIVER_CONTEXT* context, PDEV* pdev);
// Copies text into out, at most limit characters and a terminator, with the date codes %yyyy,
// %yy, %mm and %dd replaced by the local time; the characters written, without the terminator.
INT StampExpandDate(LPWSTR out, INT limit, LPCWSTR text);
// The same with %user replaced by the user name; a name that would reach the limit ends the text.
INT StampExpandUser(LPWSTR out, INT limit, LPCWSTR text, LPCWSTR user_name);
// Draws the stamp on the open page. 0.
INT StampDraw(DRIVER_CONTEXT* context, PDEV* pdev);
