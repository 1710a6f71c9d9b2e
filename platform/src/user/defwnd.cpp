// DefWindowProcW: what a window does with the messages its procedure leaves alone.
#include "user/user_state.h"

#include <winplat/kernel.h>

#include <algorithm>

namespace winplat::user {

namespace {

// A first unit of 0xFFFF marks a resource ordinal rather than words, as dialog items are given.
bool is_ordinal_text(LPCWSTR text) { return text != nullptr && text[0] == 0xFFFF; }

HBRUSH background_brush(HBRUSH value) {
  // COLOR_x + 1 names a system colour's brush.
  const auto index = reinterpret_cast<ULONG_PTR>(value);
  // For example, (HBRUSH)(COLOR_WINDOW + 1) becomes GetSysColorBrush(COLOR_WINDOW). Any other
  // value is returned as it is, null included.
  if (index >= 1 && index <= COLOR_INFOBK + 1) return GetSysColorBrush(static_cast<int>(index - 1));
  return value;
}

// The window a message passes up to: a child's parent, a popup's owner.
HWND upward(const Window& w) { return w.parent != nullptr ? w.parent : w.owner; }

}  // namespace

}  // namespace winplat::user

using namespace winplat::user;

// A handle that names no window gets 0 for every message.
extern "C" WINPLAT_EXPORT LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return 0;
  switch (Msg) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      // Only a real string becomes the text; a resource id or an ordinal leaves it empty. TRUE
      // lets creation go on.
      if (cs != nullptr && cs->lpszName != nullptr && !IS_INTRESOURCE(cs->lpszName) && !is_ordinal_text(cs->lpszName)) {
        w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_SETTEXT:
      // Stored, and shown on a top-level window's caption; a custom class repaints its client itself.
      w->text = lParam != 0 ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
      // A null lParam clears the text.
      if (w->parent == nullptr) redraw_frame_now(hWnd);
      return TRUE;
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lParam);
      // wParam is the buffer size including the terminator, so at most wParam - 1 units are
      // copied. For example, "Hello" with wParam 4 gives "Hel" and returns 3.
      if (buffer == nullptr || wParam == 0) return 0;
      const std::size_t n = std::min<std::size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint validate the update region, so WM_PAINT stops arriving even though
      // nothing is drawn.
      if (BeginPaint(hWnd, &ps) != nullptr) EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      const HBRUSH brush = background_brush(w->cls->background);
      // With no class brush, returning 0 reports that the background was not erased.
      if (brush == nullptr) return 0;
      RECT r;
      GetClientRect(hWnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
      return 1;
    }
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of wParam are masked off before the test. Close goes through WM_CLOSE so
      // that the window's procedure can refuse it.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hWnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_HELP:
    case WM_CONTEXTMENU: {
      // Passed up unchanged, at once.
      const HWND up = Msg == WM_CONTEXTMENU ? w->parent : upward(*w);
      return up != nullptr ? SendMessageW(up, Msg, wParam, lParam) : 0;
    }
    case WM_SETCURSOR: {
      // The parent may set the cursor first.
      if (w->parent != nullptr && SendMessageW(w->parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      // The window is looked up again because the parent's handling of the message could have
      // destroyed it.
      w = peek_window(hWnd);
      if (w != nullptr && LOWORD(lParam) == HTCLIENT && w->cls->cursor != nullptr) {
        SetCursor(w->cls->cursor);
        return TRUE;
      }
      return FALSE;
    }
    case WM_NCHITTEST: {
      RECT r;
      GetWindowRect(hWnd, &r);
      const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // A point not matched by window_bar_hit and not in the client area counts as caption.
      if (!PtInRect(&r, p)) return HTNOWHERE;
      if (const Window* w = peek_window(hWnd)) {
        if (const int bar = window_bar_hit(*w, p); bar != HTNOWHERE) return bar;
      }
      POINT c = p;
      ScreenToClient(hWnd, &c);
      RECT client;
      GetClientRect(hWnd, &client);
      return PtInRect(&client, c) ? HTCLIENT : HTCAPTION;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      press_window_bar(hWnd, static_cast<int>(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_RBUTTONUP: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // WM_CONTEXTMENU carries screen coordinates, and wParam names the window itself.
      ClientToScreen(hWnd, &p);
      SendMessageW(hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hWnd), MAKELPARAM(p.x, p.y));
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_F1) {
        // The help request carries the window's control id and the cursor position; handing it on
        // here passes it up to the parent or owner.
        HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(hWnd), hWnd, 0, state().cursor};
        SendMessageW(hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      }
      return 0;
    case WM_ACTIVATE:
      // Only on activation: the window takes the focus itself unless the focus already lies inside
      // it.
      if (LOWORD(wParam) != WA_INACTIVE && activation_sets_focus(hWnd) &&
          (state().focus == nullptr || !is_descendant(hWnd, state().focus))) {
        SetFocus(hWnd);
      }
      return 0;
    case WM_SETREDRAW:
      w->redraw = wParam != 0;
      return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR:
      // Dialogs, message boxes, statics, buttons and scroll bars get the button-face brush; edits
      // and lists get the window brush.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    // A font of 0 makes font_of fall back to DEFAULT_GUI_FONT. A dialog code of 0 means the window
    // asks for no keys, so IsDialogMessageW handles them all.
    case WM_GETFONT:
    case WM_GETDLGCODE:
    default:
      return 0;
  }
}
