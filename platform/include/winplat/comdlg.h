// The classic common file dialogs (GetOpenFileNameW, GetSaveFileNameW) without the Explorer
// style: the dialog, its standard control ids, custom templates and hook procedures, and the
// extended error of the last call.
#pragma once

#include <winplat/types.h>
#include <winplat/user.h>

#include <cstddef>

extern "C" {

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

// Native layout: the pointers are pointer-sized, so the record's size is the host's.
struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
typedef OPENFILENAMEW* LPOPENFILENAMEW;

// The record without the later extension (pvReserved, dwReserved, FlagsEx); both sizes are taken.
#define OPENFILENAME_SIZE_VERSION_400W offsetof(OPENFILENAMEW, pvReserved)

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_ENABLETEMPLATEHANDLE 0x00000080
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_SHAREAWARE 0x00004000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000
#define OFN_NONETWORKBUTTON 0x00020000
#define OFN_NOLONGNAMES 0x00040000
#define OFN_EXPLORER 0x00080000

// CommDlgExtendedError: 0 after a cancel or success, else one of these.
#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_NOTEMPLATE 0x0003
#define CDERR_NOHINSTANCE 0x0004
#define CDERR_LOADSTRFAILURE 0x0005
#define CDERR_FINDRESFAILURE 0x0006
#define CDERR_LOADRESFAILURE 0x0007
#define CDERR_LOCKRESFAILURE 0x0008
#define CDERR_MEMALLOCFAILURE 0x0009
#define CDERR_MEMLOCKFAILURE 0x000A
#define CDERR_NOHOOK 0x000B
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

// The standard control ids a file dialog template carries; a template may leave any out.
#define chx1 0x0410  // read-only check box
#define psh14 0x040D
#define psh15 0x040E
#define pshHelp psh15  // Help (shown with OFN_SHOWHELP)
#define stc1 0x0440    // the current folder
#define stc2 0x0441    // label of the file types
#define stc3 0x0442    // label of the file name
#define stc4 0x0443    // label of the drives
#define stc5 0x0444    // label of the folders
#define lst1 0x0460    // the files matching the filter
#define lst2 0x0461    // the folders
#define cmb1 0x0470    // the file types
#define cmb2 0x0471    // the drives
#define edt1 0x0480    // the file name

// The modal dialogs. TRUE when the user chose a file (lpstrFile, nFileOffset, nFileExtension,
// Flags' OFN_EXTENSIONDIFFERENT and OFN_READONLY, nFilterIndex filled in); FALSE on Cancel
// (CommDlgExtendedError 0) or on an error (CommDlgExtendedError tells which).
WINPLAT_EXPORT BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn);
WINPLAT_EXPORT BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW lpofn);
WINPLAT_EXPORT DWORD WINAPI CommDlgExtendedError(void);

}  // extern "C"
