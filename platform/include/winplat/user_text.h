// The text routines of the window library that the system uses: character classes, the
// window library's own formatter and its comparisons.
#pragma once

#include <winplat/kernel.h>  // lstrlenW
#include <winplat/types.h>

extern "C" {
// TRUE for a letter or digit of the character's Unicode class.
WINPLAT_EXPORT BOOL WINAPI IsCharAlphaNumericW(WCHAR ch);
WINPLAT_EXPORT BOOL WINAPI IsCharAlphaW(WCHAR ch);
// The window library's formatter: %d %i %u %x %X %s %c (with l, h and w sizes; %s is wide in
// the W form and 8-bit in the A form, %S the other), width, the '0' and '-' flags, and %%.
// Writes at most 1,024 characters with the terminator; returns the characters written
// without it.
WINPLAT_EXPORT int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);
WINPLAT_EXPORT int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...);
// Compares without regard to case (ASCII letters folded), as lstrcmpiW does for the ANSI
// forms: negative, 0 or positive. NULL sorts before any text.
WINPLAT_EXPORT int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);
WINPLAT_EXPORT int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);
}
