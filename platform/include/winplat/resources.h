// Resources of the stand-in OS: each module carries a directory of typed, named, per-language
// byte blocks in the OS's own formats (string blocks, packed DIBs, icon and cursor groups,
// dialog templates, raw data), and the calls that find and load them.
//
// A module with resources exports `winplat_resource_directory` (tools/rescomp writes it from
// readable sources); the loader finds it when the module is loaded. The main program may
// export one too: a NULL module handle stands for it.
#pragma once

#include <winplat/ddi.h>
#include <winplat/nls.h>
#include <winplat/types.h>

// ---- Names and ids ---------------------------------------------------------------------------
// An integer id travels in place of a name pointer as a value below 0x10000.
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW

// ---- Resource types ----------------------------------------------------------------------------
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

// ---- Errors --------------------------------------------------------------------------------------
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L  // the module has no resource directory
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif
#define ERROR_INVALID_CURSOR_HANDLE 1402L
#define ERROR_INVALID_ICON_HANDLE 1414L

// ---- The directory a module exports ------------------------------------------------------------
// One resource: its type and name, each an integer id (the string member NULL) or a name
// (matched without regard to case), its language and its bytes.
struct WINPLAT_RESOURCE_ENTRY {
  const WCHAR* type_name;
  WORD type_id;
  const WCHAR* name;
  WORD name_id;
  LANGID language;
  const BYTE* data;
  DWORD size;
};

#define WINPLAT_RESOURCE_DIRECTORY_VERSION 1
struct WINPLAT_RESOURCE_DIRECTORY {
  DWORD version;  // WINPLAT_RESOURCE_DIRECTORY_VERSION
  DWORD count;
  const WINPLAT_RESOURCE_ENTRY* entries;
};
#define WINPLAT_RESOURCE_DIRECTORY_SYMBOL "winplat_resource_directory"

struct HRSRC__;
typedef HRSRC__* HRSRC;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;  // a cursor is an icon with a hotspot, as on the OS

// ---- System cursors and icons (LoadCursorW / LoadIconW with a NULL instance) -------------------
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)

#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WINLOGO MAKEINTRESOURCEW(32517)
#define IDI_ERROR IDI_HAND
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_INFORMATION IDI_ASTERISK

// ---- LoadImageW --------------------------------------------------------------------------------
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2

#define LR_DEFAULTCOLOR 0x0000
#define LR_MONOCHROME 0x0001
#define LR_LOADFROMFILE 0x0010
#define LR_LOADTRANSPARENT 0x0020
#define LR_DEFAULTSIZE 0x0040
#define LR_LOADMAP3DCOLORS 0x1000
#define LR_CREATEDIBSECTION 0x2000
#define LR_SHARED 0x8000

// The icon and cursor images the platform draws: 32 x 32.
#define WINPLAT_ICON_SIZE 32

// What GetIconInfo reports. The bitmaps are new 32-bit bitmaps the caller deletes: the colour
// image, and the AND mask with white where the screen shows through and black elsewhere.
struct ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
};
typedef ICONINFO* PICONINFO;

extern "C" {
// ---- Finding and loading -------------------------------------------------------------------------
// Without a language, the calling thread's language is asked for. A language falls back:
// the language itself, its primary language with SUBLANG_NEUTRAL, LANG_NEUTRAL, 1033 (US
// English), then the first language the resource has. NULL with ERROR_RESOURCE_DATA_NOT_FOUND
// (no directory or no such module), ERROR_RESOURCE_TYPE_NOT_FOUND or
// ERROR_RESOURCE_NAME_NOT_FOUND. A name "#123" stands for the id 123.
WINPLAT_EXPORT HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
WINPLAT_EXPORT HRSRC WINAPI FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
WINPLAT_EXPORT HRSRC WINAPI FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
WINPLAT_EXPORT HRSRC WINAPI FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage);
// The resource's bytes, read-only, valid while the module is loaded. LockResource gives the
// pointer; FreeResource has nothing to free (FALSE, as on the OS).
WINPLAT_EXPORT HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo);
WINPLAT_EXPORT LPVOID WINAPI LockResource(HGLOBAL hResData);
WINPLAT_EXPORT DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo);
WINPLAT_EXPORT BOOL WINAPI FreeResource(HGLOBAL hResData);

// ---- Strings -----------------------------------------------------------------------------------------
// The string uID of the block uID / 16 + 1 in the thread's language. Copies at most
// cchBufferMax - 1 characters and a terminator and returns the characters copied; 0 (and an
// empty buffer) when there is no such string. With cchBufferMax 0, lpBuffer is taken as an
// LPWSTR* and receives a read-only pointer to the string in the resource, which is not
// terminated; the result is then its whole length.
WINPLAT_EXPORT int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
// As LoadStringW, converted to the ANSI code page of the thread's language; a two-byte
// character that does not fit whole is left out. Returns the bytes copied.
WINPLAT_EXPORT int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);

// ---- Bitmaps, icons, cursors ---------------------------------------------------------------------------
// A 32-bit bitmap of the RT_BITMAP resource (a packed DIB of 1, 4, 8, 16, 24 or 32 bits per
// pixel). NULL with a FindResource error, or ERROR_INVALID_DATA for bytes that are not a DIB.
WINPLAT_EXPORT HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
WINPLAT_EXPORT HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
// The best 32 x 32 image of an icon or cursor group; a NULL instance gives the system's
// IDI_* and IDC_* images. The handles are shared: DestroyIcon and DestroyCursor leave them.
WINPLAT_EXPORT HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
WINPLAT_EXPORT HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
WINPLAT_EXPORT HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
WINPLAT_EXPORT HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
// IMAGE_BITMAP, IMAGE_ICON or IMAGE_CURSOR. cx and cy choose the icon or cursor image of a
// group (0 with LR_DEFAULTSIZE: 32 x 32; 0 without it: the group's first image); images
// are not stretched. LR_SHARED hands out one handle per module, name and size.
// LR_LOADFROMFILE, LR_LOADTRANSPARENT, LR_LOADMAP3DCOLORS and LR_MONOCHROME are refused with
// ERROR_NOT_SUPPORTED; LR_CREATEDIBSECTION changes nothing (every bitmap is one).
WINPLAT_EXPORT HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
WINPLAT_EXPORT BOOL WINAPI DestroyIcon(HICON hIcon);
WINPLAT_EXPORT BOOL WINAPI DestroyCursor(HCURSOR hCursor);
WINPLAT_EXPORT BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo);
// The id of the group entry (RT_GROUP_ICON or RT_GROUP_CURSOR bytes) that best fits the size
// (0: 32); 0 when the directory holds none.
WINPLAT_EXPORT int WINAPI LookupIconIdFromDirectoryEx(PBYTE presbits, BOOL fIcon, int cxDesired, int cyDesired,
                                                      UINT Flags);
// An icon or cursor from one RT_ICON or RT_CURSOR image (a cursor's starts with its hotspot).
WINPLAT_EXPORT HICON WINAPI CreateIconFromResourceEx(PBYTE presbits, DWORD dwResSize, BOOL fIcon, DWORD dwVer,
                                                     int cxDesired, int cyDesired, UINT Flags);
}
