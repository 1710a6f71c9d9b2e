// The dialog control library's interface: its module table, exports, window classes, private
// messages and the style bits of its picture controls. The property pages of the user
// interface use these numbers as they stand.
#pragma once

#include <winplat/gdi.h>
#include <winplat/resources.h>
#include <winplat/user.h>
#include <winplat/windows.h>

// ---- Module table (EnableModule hands out these three slots, in this order) ------------------
enum DlgctlSlot : int { kSlotMXBCntrlInit = 0, kSlotCreateMXBPalette = 1, kSlotDrawBitmap = 2, kDlgctlSlotCount = 3 };
typedef int(WINAPI* PFN_MXBCntrlInit)(void* moduleRecord);
typedef HPALETTE(WINAPI* PFN_CreateMXBPalette)();
typedef int(WINAPI* PFN_DrawBitmap)(HDC hdc, UINT flags, const WCHAR* bitmapName, RECT* rect);

// ---- DrawBitmap flags (a control passes its whole style; other bits are ignored) -------------
#define MXB_SUNKEN 0x10     // a sunken bevel on the rectangle, the picture inside it
#define MXB_NOTIFY 0x20     // Bitmap: a left click posts WM_COMMAND to the parent
#define MXB_KEYCOLOUR 0x40  // the key colour RGB(204, 0, 51) shown as the button face
#define MXB_NOSTRETCH 0x80  // copied 1:1 from the top-left corner
#define MXB_DISABLED 0x100  // Bitmap: disabled at creation
#define MXB_KEY_COLOUR RGB(204, 0, 51)

// ---- Window classes --------------------------------------------------------------------------
#define MXB_CLASS_BUTTON u"qvsu70Button"
#define MXB_CLASS_BITMAP u"qvsu70Bitmap"
#define MXB_CLASS_SCROLL u"qvsu70Scroll"
#define MXB_CLASS_SCROLLEX u"qvsu70ScrollEx"
#define MXB_CLASS_SCROLLRGB u"qvsu70ScrollRGB"
#define MXB_CLASS_SPIN u"qvsu70Spin"
#define MXB_CLASS_TABBTN u"qvsu70TabBtn"
#define MXB_CLASS_STRING u"qvsu70String"
#define MXB_CLASS_BMPBTN u"qvsu70BmpBtn"
#define MXB_CLASS_EXTBMP u"qvsu70ExtBmp"

// ---- Private messages and notifications -------------------------------------------------------
#define MXBM_GETVALUE (WM_USER + 4)         // 0x404
#define MXBM_SETVALUE (WM_USER + 5)         // 0x405
#define MXBM_NOTIFY (WM_USER + 6)           // 0x406
#define MXBM_STEP (WM_USER + 7)             // 0x407
#define MXBM_SETRANGE (WM_USER + 8)         // 0x408
#define MXBM_SETBUDDY (WM_USER + 9)         // 0x409
#define MXBM_FORMATVALUE (WM_USER + 10)     // 0x40A (0x40B is not used)
#define MXBM_ADDITEM (WM_USER + 12)         // 0x40C
#define MXBM_GETCOUNT (WM_USER + 13)        // 0x40D
#define MXBM_SETREPAINTLIST (WM_USER + 14)  // 0x40E
#define MXBM_SETCURSEL (WM_USER + 15)       // 0x40F
#define MXBM_MEASUREITEMS (WM_USER + 16)    // 0x410
#define MXBM_SETCONTEXT (WM_USER + 17)      // 0x411
#define MXBM_PREVIEWCHANGED (WM_USER + 18)  // 0x412
// The high word of a Spin's WM_COMMAND lParam, which tells it from the buddy's EN_CHANGE.
#define MXB_SPIN_NOTIFY_CODE 0x0406

// Ids of the children inside the compound controls.
#define MXB_ID_SPIN_UP 1001
#define MXB_ID_SPIN_DOWN 1002
#define MXB_ID_SCROLL_PLUS 1010
#define MXB_ID_SCROLL_MINUS 1011
#define MXB_ID_SCROLLEX_BOX 1015
#define MXB_ID_SCROLLEX_BAR 1016
#define MXB_ID_RGB_RED_BOX 1021
#define MXB_ID_RGB_GREEN_BOX 1022
#define MXB_ID_RGB_BLUE_BOX 1023
#define MXB_ID_RGB_RED_BAR 1024
#define MXB_ID_RGB_GREEN_BAR 1025
#define MXB_ID_RGB_BLUE_BAR 1026
#define MXB_ID_RGB_MINUS 1027
#define MXB_ID_RGB_PLUS 1028

// ---- Exports ---------------------------------------------------------------------------------
extern "C" {
BOOL WINAPI EnableModule(DWORD version, DWORD* count, void*** table);
void WINAPI DisableModule();
BOOL WINAPI LibMain(HINSTANCE instance, DWORD reason, void* reserved);
int WINAPI MXBCntrlInit(void* moduleRecord);
HPALETTE WINAPI CreateMXBPalette();
int WINAPI DrawBitmap(HDC hdc, UINT flags, const WCHAR* bitmapName, RECT* rect);
LRESULT WINAPI DefControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HWND WINAPI MxbCreateStringWindow(HWND parent, int id, DWORD style, const WCHAR* text, const RECT* rect);
LRESULT WINAPI MxbStringWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI MxbBitmapWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI MxbBmpBtnWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI MxbButtonWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI MxbSpinWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI MxbScrollWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI MxbScrollExWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI MxbScrollRGBWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI MxbTabBtnWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI MxbExtBmpWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The glyph button, slider and tab-button creators and the number boxes' subclass procedures.
HWND WINAPI MxbCreateButtonWindow(HWND parent, int id, DWORD style, const WCHAR* text, const RECT* rect);
HWND WINAPI MxbCreateScrollWindow(HWND parent, int id, DWORD style, const WCHAR* barBitmapName, const RECT* rect);
HWND WINAPI MxbCreateTabBtnWindow(HWND parent, int id, DWORD style, const WCHAR* text, const RECT* rect);
LRESULT WINAPI W672EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI W672EditProcRGB(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
}
