// Small routines the pages and the persistence code share: language tags, ANSI and wide
// conversion, decimal numbers, comma-separated lists, the language library's strings and message
// boxes, the overlay history list, and the driver and settings folders.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

WCHAR* GetLangTag(WCHAR* out, WORD code);
INT AnsiToWide(WCHAR* out, INT outBytes, INT* length, const CHAR* text, INT byteCount);
// size 0 or less: the text's length + 1, the text measured within 512 bytes (an overlay file's
// header is the largest text this converts).
WCHAR* AStrToWStr(WCHAR* out, const CHAR* text, INT size);
INT IntToWide(INT value, WCHAR* out);
INT WideToInt(const WCHAR* text);
INT WideToTenths(const WCHAR* text);
INT WideToHundredths(const WCHAR* text);
void ReverseWideText(WCHAR* text);
INT CountListItems(const WCHAR* list);
// Copies item index of the list into out, which holds outSize characters (terminated within).
void GetListItem(const WCHAR* list, INT index, WCHAR* out, INT outSize);
BOOL IsAlnumText(const WCHAR* text);
// Every text of the language library is loaded through LoadLanguageText: id is the text's id
// with the language code ORed in (or a plain id), out holds capacity characters and is always
// terminated. A text newer than some libraries (a row of kNewerTexts) that the library lacks reads
// as its English form rather than as nothing. Returns the text's length, 0 when there is none.
int LoadLanguageText(HMODULE library, UINT id, WCHAR* out, int capacity);
// The English form of a newer text by its plain id; nullptr for the other ids.
const WCHAR* NewerTextInEnglish(UINT plainId);
// The same through the process's string buffer, valid until the next call.
const WCHAR* LoadUIString(HMODULE library, UINT id);
int ShowUIMessage(SheetContext* context, HWND owner, WORD id, UINT style);
void PushOverlayHistory(SheetContext* context, INT count, const WCHAR* path);
void SelectOverlayHistory(SheetContext* context, INT index, const WCHAR* path);
WCHAR* GetDriverDirectory(HANDLE printer, WCHAR* out, DWORD size);
WCHAR* GetSettingsFolder(LPVOID ignored, WCHAR* out, DWORD size);

// Bounded copy and append of wide text into a buffer of capacity characters, always terminated.
void copy_text(WCHAR* out, std::size_t capacity, const WCHAR* text);
void append_text(WCHAR* out, std::size_t capacity, const WCHAR* text);
