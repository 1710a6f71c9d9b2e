// USER of the stand-in OS: window classes and records, the thread's message queue, the virtual
// clock and its timers, focus, capture, the pointer, the keyboard, painting into 32-bit surfaces,
// the dialog manager and message boxes. Headless but real: what a window draws can be read back.
//
// The system's hosts call USER from one thread; it keeps one queue, as a GUI thread has.
#pragma once

#include <winplat/gdi.h>
#include <winplat/spooler.h>
#include <winplat/types.h>

struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HMENU__;
typedef HMENU__* HMENU;
typedef WORD ATOM;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#endif
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))

// ---- Classes -------------------------------------------------------------------------------
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;  // a brush, or COLOR_x + 1
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;  // a name, or an atom through MAKEINTRESOURCEW
};
typedef WNDCLASSW* LPWNDCLASSW;

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

#define GCLP_MENUNAME (-8)
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCLP_HMODULE (-16)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCW_ATOM (-32)

// ---- Window styles -------------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L

#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// ---- Window longs and relations ------------------------------------------------------------
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_ID GWLP_ID

// The dialog manager's slots in a dialog's extra bytes.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC (DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT)))
#define DWLP_USER (DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC)))
#define DLGWINDOWEXTRA 30

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))

// ---- Messages ------------------------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_NEXTDLGCTL 0x0028
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGED 0x007D
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCHITTEST 0x0084
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCPAINT 0x0085
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_ENTERIDLE 0x0121
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MOUSELAST 0x0206
#define WM_CAPTURECHANGED 0x0215
#define WM_USER 0x0400

#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008

#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTHSCROLL 6
#define HTVSCROLL 7

#define SC_CLOSE 0xF060

// Virtual keys.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_F1 0x70

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
typedef MSG* LPMSG;

struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;  // a child's id
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
typedef CREATESTRUCTW* LPCREATESTRUCTW;

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
typedef NMHDR* LPNMHDR;

#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002
struct HELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
};
typedef HELPINFO* LPHELPINFO;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

// ---- System colours ------------------------------------------------------------------------
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT

// ---- Dialogs -------------------------------------------------------------------------------
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_FIXEDSYS 0x08L
#define DS_NOFAILCREATE 0x10L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B

#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9

// BM_* and the check states the dialog helpers use on buttons.
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BN_CLICKED 0

// The classic template: a header, then (each as a string or 0xFFFF and an ordinal) the menu,
// the class and the title, then with DS_SETFONT a point size and a face name; items follow,
// each on a DWORD boundary.
#pragma pack(push, 2)
struct DLGTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
};
struct DLGITEMTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
// The extended form (dlgVer 1, signature 0xFFFF) is read from the same pointer.

// ---- Message boxes -------------------------------------------------------------------------
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L

// ---- Errors USER reports -------------------------------------------------------------------
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_INVALID_DWP_HANDLE 1405L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_CONTROL_ID_NOT_FOUND 1421L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

extern "C" {
// ---- Classes -------------------------------------------------------------------------------
// The class's atom, or 0 (ERROR_CLASS_ALREADY_EXISTS; ERROR_INVALID_PARAMETER for negative extra
// byte counts or a missing procedure). Names are compared without case.
WINPLAT_EXPORT ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass);
WINPLAT_EXPORT ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpwcx);
// FALSE while windows of the class exist (ERROR_CLASS_HAS_WINDOWS) or for an unknown class.
WINPLAT_EXPORT BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
WINPLAT_EXPORT BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass);
// GCL_*/GCLP_* or an offset into the class's extra bytes (0 with ERROR_INVALID_INDEX beyond them).
WINPLAT_EXPORT ULONG_PTR WINAPI GetClassLongPtrW(HWND hWnd, int nIndex);
WINPLAT_EXPORT ULONG_PTR WINAPI SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
WINPLAT_EXPORT int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);

// ---- Windows -------------------------------------------------------------------------------
// hMenu is a child's id. Sends WM_NCCREATE, WM_CREATE (-1 destroys the window: NULL), then shows a
// WS_VISIBLE window. CW_USEDEFAULT places a top-level window at (0, 0) with 320 x 240.
WINPLAT_EXPORT HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                                           int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                           HINSTANCE hInstance, LPVOID lpParam);
// WM_DESTROY reaches the window before its children, WM_NCDESTROY the children before the window;
// owned windows go first.
WINPLAT_EXPORT BOOL WINAPI DestroyWindow(HWND hWnd);
WINPLAT_EXPORT BOOL WINAPI IsWindow(HWND hWnd);
WINPLAT_EXPORT BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
// The parent of a child, the owner of a popup.
WINPLAT_EXPORT HWND WINAPI GetParent(HWND hWnd);
WINPLAT_EXPORT HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
WINPLAT_EXPORT HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
WINPLAT_EXPORT int WINAPI GetDlgCtrlID(HWND hWnd);

WINPLAT_EXPORT LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex);
// Returns the previous value. GWLP_WNDPROC subclasses: the old procedure comes back to be called
// through CallWindowProcW. Offsets beyond the extra bytes fail with ERROR_INVALID_INDEX.
WINPLAT_EXPORT LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
WINPLAT_EXPORT LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex);
WINPLAT_EXPORT LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
WINPLAT_EXPORT WORD WINAPI GetWindowWord(HWND hWnd, int nIndex);
WINPLAT_EXPORT WORD WINAPI SetWindowWord(HWND hWnd, int nIndex, WORD wNewWord);

// Sends WM_SETTEXT. A top-level window's text is its caption: DefWindowProcW stores it and redraws
// the caption bar, which shows it in the dialog font.
WINPLAT_EXPORT BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
WINPLAT_EXPORT int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
WINPLAT_EXPORT int WINAPI GetWindowTextLengthW(HWND hWnd);

// Sends WM_ENABLE; a window losing its enable loses the focus too. Returns whether it was disabled.
WINPLAT_EXPORT BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
WINPLAT_EXPORT BOOL WINAPI IsWindowEnabled(HWND hWnd);
// Returns whether the window was visible.
WINPLAT_EXPORT BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
// Visible with all its ancestors.
WINPLAT_EXPORT BOOL WINAPI IsWindowVisible(HWND hWnd);
WINPLAT_EXPORT BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
WINPLAT_EXPORT BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);

// ---- Rectangles and points -----------------------------------------------------------------
WINPLAT_EXPORT BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);  // screen coordinates
WINPLAT_EXPORT BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);  // (0, 0) to the client size
WINPLAT_EXPORT BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
WINPLAT_EXPORT BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
// From one window's client coordinates to another's (NULL: the screen). Returns the move packed
// as LOWORD dx, HIWORD dy.
WINPLAT_EXPORT int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
WINPLAT_EXPORT HWND WINAPI WindowFromPoint(POINT Point);
WINPLAT_EXPORT HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point);

WINPLAT_EXPORT BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
WINPLAT_EXPORT BOOL WINAPI SetRectEmpty(LPRECT lprc);
WINPLAT_EXPORT BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc);
WINPLAT_EXPORT BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy);
WINPLAT_EXPORT BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy);
WINPLAT_EXPORT BOOL WINAPI IsRectEmpty(const RECT* lprc);
WINPLAT_EXPORT BOOL WINAPI PtInRect(const RECT* lprc, POINT pt);
WINPLAT_EXPORT BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
WINPLAT_EXPORT BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
WINPLAT_EXPORT BOOL WINAPI EqualRect(const RECT* lprc1, const RECT* lprc2);

// ---- Messages ------------------------------------------------------------------------------
// A direct, nested call of the window's procedure. NULL or a dead window: 0 with
// ERROR_INVALID_WINDOW_HANDLE.
WINPLAT_EXPORT LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// hWnd NULL posts to the thread.
WINPLAT_EXPORT BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINPLAT_EXPORT void WINAPI PostQuitMessage(int nExitCode);
// Order: posted messages, input, WM_PAINT, WM_TIMER. When nothing is there, the idle handler a
// test installed (the scripted user) acts, or the clock moves on to the next timer it set
// running; a wait nothing can end is reported and ends the process instead of hanging.
// 0 for WM_QUIT.
WINPLAT_EXPORT BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
WINPLAT_EXPORT BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
WINPLAT_EXPORT LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
// WM_KEYDOWN of a key that types a character posts its WM_CHAR.
WINPLAT_EXPORT BOOL WINAPI TranslateMessage(const MSG* lpMsg);
WINPLAT_EXPORT LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINPLAT_EXPORT LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WINPLAT_EXPORT DWORD WINAPI GetMessageTime();
WINPLAT_EXPORT DWORD WINAPI GetMessagePos();
WINPLAT_EXPORT BOOL WINAPI InSendMessage();

// ---- Clock and timers ----------------------------------------------------------------------
// Milliseconds of the virtual clock, which moves only when a test or the scripted user moves it.
WINPLAT_EXPORT DWORD WINAPI GetTickCount();
// The same id on the same window replaces the timer. With hWnd NULL a new id is returned.
WINPLAT_EXPORT UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
// Also drops a WM_TIMER not yet taken from the queue.
WINPLAT_EXPORT BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// ---- Focus, activation, capture, pointer, keyboard ----------------------------------------
WINPLAT_EXPORT HWND WINAPI SetFocus(HWND hWnd);
WINPLAT_EXPORT HWND WINAPI GetFocus();
WINPLAT_EXPORT HWND WINAPI SetActiveWindow(HWND hWnd);
WINPLAT_EXPORT HWND WINAPI GetActiveWindow();
WINPLAT_EXPORT HWND WINAPI SetCapture(HWND hWnd);
WINPLAT_EXPORT BOOL WINAPI ReleaseCapture();
WINPLAT_EXPORT HWND WINAPI GetCapture();
WINPLAT_EXPORT BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
WINPLAT_EXPORT BOOL WINAPI SetCursorPos(int X, int Y);
// NULL frees the pointer. The pointer is clamped into the rectangle.
WINPLAT_EXPORT BOOL WINAPI ClipCursor(const RECT* lpRect);
WINPLAT_EXPORT BOOL WINAPI GetClipCursor(LPRECT lpRect);
WINPLAT_EXPORT HCURSOR WINAPI SetCursor(HCURSOR hCursor);
WINPLAT_EXPORT HCURSOR WINAPI GetCursor();
// The high bit set while the key is down.
WINPLAT_EXPORT SHORT WINAPI GetKeyState(int nVirtKey);
WINPLAT_EXPORT SHORT WINAPI GetAsyncKeyState(int vKey);

// ---- Painting ------------------------------------------------------------------------------
// NULL rectangle: the whole client area. Children under it are invalidated too unless the window
// has WS_CLIPCHILDREN.
WINPLAT_EXPORT BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
WINPLAT_EXPORT BOOL WINAPI InvalidateRgn(HWND hWnd, HRGN hRgn, BOOL bErase);
WINPLAT_EXPORT BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect);
WINPLAT_EXPORT BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
// Sends WM_PAINT at once when the window has an update region.
WINPLAT_EXPORT BOOL WINAPI UpdateWindow(HWND hWnd);
// Sends WM_ERASEBKGND when erasing is pending; the DC is clipped to the update region, which is
// then empty.
WINPLAT_EXPORT HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
WINPLAT_EXPORT BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// A DC on the window's client area (NULL: the screen): the surface of its top-level window seen
// through the client's origin and visible region. USER draws the non-client area itself: the
// classic frame and edges, and a caption bar in the active or inactive caption colour with the
// window's text on it.
WINPLAT_EXPORT HDC WINAPI GetDC(HWND hWnd);
WINPLAT_EXPORT HDC WINAPI GetWindowDC(HWND hWnd);
WINPLAT_EXPORT int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
WINPLAT_EXPORT HWND WINAPI WindowFromDC(HDC hDC);

WINPLAT_EXPORT DWORD WINAPI GetSysColor(int nIndex);
// A stock brush per colour: DeleteObject leaves it alone.
WINPLAT_EXPORT HBRUSH WINAPI GetSysColorBrush(int nIndex);
WINPLAT_EXPORT BOOL WINAPI SetSysColors(int cElements, const INT* lpaElements, const COLORREF* lpaRgbValues);

// ---- Dialogs -------------------------------------------------------------------------------
// Templates of both forms. The reader never goes beyond a template held in a GlobalAlloc block;
// a malformed template, an unregistered control class or a control that refuses creation fails
// the dialog (NULL, ERROR_INVALID_PARAMETER or ERROR_CANNOT_FIND_WND_CLASS).
WINPLAT_EXPORT HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                                      DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Disables the owner, shows the dialog and runs a modal loop until EndDialog; -1 on failure.
WINPLAT_EXPORT INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate,
                                                      HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
// The by-name forms read the module's RT_DIALOG resource within its size; a module without it
// fails them with ERROR_RESOURCE_NAME_NOT_FOUND (NULL, -1).
WINPLAT_EXPORT HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                              DLGPROC lpDialogFunc, LPARAM dwInitParam);
WINPLAT_EXPORT INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                              DLGPROC lpDialogFunc, LPARAM dwInitParam);
WINPLAT_EXPORT BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
WINPLAT_EXPORT LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// Tab, Shift-Tab, arrows in a group, Enter, Esc and F1 for the dialog; TRUE when the message was
// handled (dispatched included).
WINPLAT_EXPORT BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
WINPLAT_EXPORT HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
WINPLAT_EXPORT HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// LOWORD the horizontal and HIWORD the vertical base unit of the system font.
WINPLAT_EXPORT LONG WINAPI GetDialogBaseUnits();
// From the dialog's units to pixels by its font's base units.
WINPLAT_EXPORT BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect);
WINPLAT_EXPORT LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
WINPLAT_EXPORT BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
WINPLAT_EXPORT UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
WINPLAT_EXPORT BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
WINPLAT_EXPORT UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
WINPLAT_EXPORT BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
WINPLAT_EXPORT UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton);
WINPLAT_EXPORT BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);

// ---- Message boxes -------------------------------------------------------------------------
// A modal dialog with the text, an icon and the buttons of the type; returns the button's id
// (0 on failure). The owner is disabled while it runs and gets WM_CTLCOLORMSGBOX.
WINPLAT_EXPORT int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
}

#include <winplat/user_controls.h>

// ---- Icons and focus rectangles on a DC -----------------------------------------------------
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
#define DI_NORMAL 0x0003
#define DI_COMPAT 0x0004
#define DI_DEFAULTSIZE 0x0008

extern "C" {
// The icon's AND mask onto the DC, then its XOR image, at its own size.
WINPLAT_EXPORT BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
// As DrawIcon, stretched (nearest dot) to cx x cy; 0 takes the icon's own size, or 32 with
// DI_DEFAULTSIZE. DI_MASK alone copies the mask, DI_IMAGE alone copies the image. The frame
// step and the flicker-free brush are not used.
WINPLAT_EXPORT BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                                      UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw, UINT diFlags);
// Inverts every other dot of the rectangle's one-dot border (right and bottom edges outside),
// so that a second call takes it away.
WINPLAT_EXPORT BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* lprc);
}
