// Initialisation (ini) files of the stand-in OS: the private-profile calls.
//
// A file is read as UTF-16 when it begins with a byte-order mark and in the system's ANSI
// code page otherwise, and written back in the form it was found; a new file is written in
// the ANSI code page. Section and key names compare without regard to case and without their
// surrounding blanks; lines beginning with ';' are comments. A name without a folder is a
// file of the Windows directory.
#pragma once

#include <winplat/types.h>

extern "C" {
// Copies the key's value (without the quotes around it), or the default (NULL: empty) with
// its trailing blanks removed when the key is missing, and returns the characters copied
// without the terminator: nSize - 1 when the text was cut. With lpAppName NULL the buffer
// receives every section name, with lpKeyName NULL every key of the section, each followed
// by a zero and the list by a second zero; a list that does not fit is cut and ends in two
// zeros, and the call returns nSize - 2. A missing file gives the default and sets
// ERROR_FILE_NOT_FOUND.
WINPLAT_EXPORT DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                                     LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
// The value read as a decimal number (leading blanks and a sign allowed, the leading digits
// taken, a negative value returned as its 32-bit two's complement; no digits give 0), or
// nDefault when the key is missing or empty.
WINPLAT_EXPORT UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault,
                                                 LPCWSTR lpFileName);
// Sets the key, creating the file and the section as needed; lpString NULL deletes the key,
// lpKeyName NULL the whole section. FALSE when lpAppName is NULL or the file cannot be
// written (the file is then left as it was).
WINPLAT_EXPORT BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                                      LPCWSTR lpFileName);
// Replaces every line of the section with the "key=value" texts of lpString (each ended by a
// zero, the list by a second zero), creating the file and the section as needed, in one write
// of the file; lpString NULL deletes the section. FALSE when lpAppName is NULL, a text holds a
// line break, or the file cannot be written (the file is then left as it was).
WINPLAT_EXPORT BOOL WINAPI WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName);
// The lines of the section (blank lines and ';' comments left out, each line trimmed), each
// followed by a zero and the list by a second zero: one read of the file for callers that want
// many keys of a section. Returns the characters written without the last zero; a list that
// does not fit is cut and ends in two zeros, and the call returns nSize - 2. A missing file or
// section gives an empty list (0).
WINPLAT_EXPORT DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                                      LPCWSTR lpFileName);
}
