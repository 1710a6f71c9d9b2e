// The common set of wide-string, conversion and locale routines. The constraint engine uses
// them everywhere; the user interface, the dialog control library and the installer support
// library compile the same set in.
//
// WCHAR is a 16-bit UTF-16 unit here, so these work on char16_t and never on the host's
// wchar_t functions.
#pragma once

#include <winplat/types.h>

// Copies count bytes; the regions may overlap.
void* MemCopy(void* dst, const void* src, SIZE_T count);

// Unbounded, as their callers' fixed texts allow: never use them on text from outside.
WCHAR* WStrCpy(WCHAR* dst, const WCHAR* src);
WCHAR* WStrCat(WCHAR* dst, const WCHAR* src);

// Unit by unit as unsigned 16-bit values: 0 when equal, negative when a sorts first.
int WStrCmp(const WCHAR* a, const WCHAR* b);

// Converts byteCount / 2 UTF-16 units of wide into at most outBytes bytes of out in the
// system's ANSI code page, and stores the conversion's result (the bytes written, 0 when the
// text did not fit) through outLength when it is not NULL.
void WideToAnsi(CHAR* out, INT outBytes, INT* outLength, const WCHAR* wide, INT byteCount);

// Converts the whole text of wide with its terminator into out, which holds size bytes (size
// 0 or less: the text's length plus one), and terminates out within those bytes. A two-byte
// character cut by the terminator is dropped whole.
CHAR* WStrToAStr(CHAR* out, const WCHAR* wide, INT size);

// The current user's language code (0 English, 0x1000 German ... 0xF000 Japanese) and unit
// bits (DefType: 3 for inch units and Letter paper, else 0). With a printer handle the unit
// bits are also stored as the printer's data value "DefType". Either out pointer may be NULL.
void GetLocaleDefaults(DWORD* languageCode, DWORD* defType, HANDLE printer);
