// National-language support of the stand-in OS: the user's locale and its facts, the ANSI
// code page, and conversion between UTF-16 and the code pages.
#pragma once

#include <winplat/types.h>

typedef DWORD LCID;
typedef WORD LANGID;
typedef DWORD LCTYPE;

// ---- Language and locale identifiers ------------------------------------------------------
#define MAKELANGID(p, s) (static_cast<WORD>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p)))
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3ff)
#define SUBLANGID(lgid) (static_cast<WORD>(lgid) >> 10)
#define MAKELCID(lgid, srtid) \
  (static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(srtid)) << 16) | static_cast<DWORD>(static_cast<WORD>(lgid))))
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))
#define SORT_DEFAULT 0x0

#define LANG_NEUTRAL 0x00
#define LANG_ARABIC 0x01
#define LANG_CHINESE 0x04
#define LANG_CZECH 0x05
#define LANG_DANISH 0x06
#define LANG_GERMAN 0x07
#define LANG_GREEK 0x08
#define LANG_ENGLISH 0x09
#define LANG_SPANISH 0x0a
#define LANG_FINNISH 0x0b
#define LANG_FRENCH 0x0c
#define LANG_HEBREW 0x0d
#define LANG_HUNGARIAN 0x0e
#define LANG_ITALIAN 0x10
#define LANG_JAPANESE 0x11
#define LANG_KOREAN 0x12
#define LANG_DUTCH 0x13
#define LANG_NORWEGIAN 0x14
#define LANG_POLISH 0x15
#define LANG_PORTUGUESE 0x16
#define LANG_RUSSIAN 0x19
#define LANG_SWEDISH 0x1d
#define LANG_THAI 0x1e
#define LANG_TURKISH 0x1f
#define LANG_ESTONIAN 0x25

#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_CHINESE_TRADITIONAL 0x01
#define SUBLANG_CHINESE_SIMPLIFIED 0x02
#define SUBLANG_CHINESE_HONGKONG 0x03
#define SUBLANG_CHINESE_SINGAPORE 0x04
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02
#define SUBLANG_ENGLISH_CAN 0x04
#define SUBLANG_FRENCH 0x01
#define SUBLANG_FRENCH_CANADIAN 0x03
#define SUBLANG_GERMAN 0x01
#define SUBLANG_SPANISH 0x01
#define SUBLANG_SPANISH_MEXICAN 0x02
#define SUBLANG_SPANISH_MODERN 0x03
#define SUBLANG_PORTUGUESE_BRAZILIAN 0x01
#define SUBLANG_PORTUGUESE 0x02

#define LOCALE_USER_DEFAULT (MAKELCID(MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), SORT_DEFAULT))
#define LOCALE_SYSTEM_DEFAULT (MAKELCID(MAKELANGID(LANG_NEUTRAL, 0x02), SORT_DEFAULT))

// ---- Locale facts (GetLocaleInfoW) -------------------------------------------------------------
#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004

// ---- Code pages ------------------------------------------------------------------------------
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif
#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#endif

extern "C" {
// ---- Locale ----------------------------------------------------------------------------------
WINPLAT_EXPORT LCID WINAPI GetUserDefaultLCID();
// Returns the characters written, terminator included; with cchData 0 the size the text needs.
WINPLAT_EXPORT int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
// The same facts in the ANSI code page; the counts are bytes.
WINPLAT_EXPORT int WINAPI GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData);

// ---- Code pages and conversion -----------------------------------------------------------------
// The system's ANSI code page, which CP_ACP stands for.
WINPLAT_EXPORT UINT WINAPI GetACP();
WINPLAT_EXPORT BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);
// cchWideChar -1 converts through the terminator (included in the result); cbMultiByte 0
// asks for the size. An output too small gets the whole characters that fit, and the call
// returns 0 with ERROR_INSUFFICIENT_BUFFER.
WINPLAT_EXPORT int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                              LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                              LPBOOL lpUsedDefaultChar);
WINPLAT_EXPORT int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                              LPWSTR lpWideCharStr, int cchWideChar);
}
