// The dialog procedures of the pages and dialogs: thin shells that keep the sheet context in the
// dialog, mark the page changed for the property sheet, open sub-dialogs and sub-sheets, and hand
// every message to the page's or dialog's handler (page_handlers.h).
#pragma once

#include <winplat/types.h>
#include <winplat/user.h>

extern "C" {
// Pages, exported under these names.
INT_PTR CALLBACK BasicDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK QualityDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK OutputDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK DuplexDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ScalingDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK NupDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WaterDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK OverlayDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK EtcDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ImageDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ColorDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK MonoDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK OptionDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK UsercodeDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK FontsDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK OptPage64DlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK OptPage65DlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK OptPage66DlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK OptPage67DlgProc(HWND, UINT, WPARAM, LPARAM);
// Dialogs the pages open, exported too.
INT_PTR CALLBACK AboutDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK UsersizeDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ExOverlayDlgProc(HWND, UINT, WPARAM, LPARAM);
}

// The other dialogs, internal.
INT_PTR CALLBACK FontDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK PaperSizeDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK WMSetDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK EtcExtDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK PaperOrientDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ColorExtDlgProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR CALLBACK ServiceSwitchesDlgProc(HWND, UINT, WPARAM, LPARAM);
