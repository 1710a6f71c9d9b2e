// Common controls of the stand-in OS: property sheets (PropertySheetW and its page handles).
//
// A sheet is a modal dialog: a row of tabs (one per page, by title), the page area, and the OK,
// Cancel, Apply and Help buttons. Pages are child dialogs made from their templates when first
// shown; they hear the sheet through WM_NOTIFY (PSN_*) and tell it through PSM_* messages sent to
// GetParent(page).
#pragma once

#include <winplat/types.h>
#include <winplat/user.h>

struct PROPSHEETPAGEW;
typedef PROPSHEETPAGEW* LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND hwnd, UINT uMsg, LPPROPSHEETPAGEW ppsp);
typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam);

struct PROPSHEETPAGE_HANDLE__;
typedef PROPSHEETPAGE_HANDLE__* HPROPSHEETPAGE;

// Page record flags.
#define PSP_DEFAULT 0x0000
#define PSP_DLGINDIRECT 0x0001
#define PSP_USEHICON 0x0002
#define PSP_USEICONID 0x0004
#define PSP_USETITLE 0x0008
#define PSP_RTLREADING 0x0010
#define PSP_HASHELP 0x0020
#define PSP_USEREFPARENT 0x0040
#define PSP_USECALLBACK 0x0080

// The page callback's messages.
#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

// A page record. dwSize is the record's size on the 32-bit platform the drivers were written
// for (40 without, 48 with the two header titles); every size from 40 is taken as this record.
struct PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCWSTR pszTemplate;
    const void* pResource;
  };
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle;
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;
  UINT* pcRefParent;
  LPCWSTR pszHeaderTitle;
  LPCWSTR pszHeaderSubTitle;
};
#define PROPSHEETPAGEW_V1_SIZE 40

// Sheet header flags.
#define PSH_DEFAULT 0x0000
#define PSH_PROPTITLE 0x0001
#define PSH_USEHICON 0x0002
#define PSH_USEICONID 0x0004
#define PSH_PROPSHEETPAGE 0x0008
#define PSH_USEPSTARTPAGE 0x0040
#define PSH_NOAPPLYNOW 0x0080
#define PSH_HASHELP 0x0200

// A sheet header: 52 bytes on the 32-bit platform.
struct PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    LPCWSTR pStartPage;
  };
  union {
    LPCPROPSHEETPAGEW ppsp;
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;
  HBITMAP hbmWatermark;
  HANDLE hplWatermark;
  HBITMAP hbmHeader;
};
typedef PROPSHEETHEADERW* LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;

// Notifications a page receives (WM_NOTIFY, lParam a PSHNOTIFY).
#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)

// PSN_APPLY's answers through DWLP_MSGRESULT.
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

struct PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;  // PSN_APPLY: TRUE for OK, FALSE for Apply
};
typedef PSHNOTIFY* LPPSHNOTIFY;

// Messages to the sheet.
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)

// The sheet's buttons.
#ifndef IDHELP
#define IDHELP 9
#endif
#define IDC_PSAPPLYNOW 0x3021
// The tab of page n has id IDC_PSTAB_FIRST + n.
#define IDC_PSTAB_FIRST 0x3100

extern "C" {
WINPLAT_EXPORT void WINAPI InitCommonControls(void);
// A page handle holding a copy of the record; PSP_USECALLBACK pages get PSPCB_ADDREF.
WINPLAT_EXPORT HPROPSHEETPAGE WINAPI CreatePropertySheetPageW(LPCPROPSHEETPAGEW lppsp);
// Releases a handle: PSPCB_RELEASE to a PSP_USECALLBACK page, then the copy is freed.
WINPLAT_EXPORT BOOL WINAPI DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage);
// Runs the sheet modally. Above 0 when it closed with OK, 0 on Cancel, -1 when it could not be
// shown. Every page handle is released before it returns, whether its page was created or not.
WINPLAT_EXPORT INT_PTR WINAPI PropertySheetW(LPCPROPSHEETHEADERW lppsph);
}
