// Input: the pointer and what lies under it, capture, double clicks, the keyboard and its state,
// focus and activation.
#include "user/dialog.h"
#include "user/user_state.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <utility>
#include <cstdlib>

namespace winplat::user {

namespace {

bool is_button_down(UINT m) { return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN; }

bool contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The deepest window under a screen point: disabled children pass the point to their parent,
// and a child answering HTTRANSPARENT lets the windows beneath it have it.
HWND child_at(HWND parent, POINT pt) {
  Window* p = peek_window(parent);
  if (p == nullptr) return nullptr;
  const std::vector<HWND> children = p->children;
  for (const HWND child : children) {
    Window* c = peek_window(child);
    if (c == nullptr || !(c->style & WS_VISIBLE) || !contains(window_rect_on_screen(*c), pt)) continue;
    if (c->style & WS_DISABLED) return parent;
    if (static_cast<int>(deliver(child, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y))) == HTTRANSPARENT) continue;
    return child_at(child, pt);
  }
  return parent;
}

HWND hit_test(POINT pt) {
  const std::vector<HWND> tops = state().top_levels;
  for (const HWND top : tops) {
    Window* w = peek_window(top);
    if (w != nullptr && (w->style & WS_VISIBLE) && contains(window_rect_on_screen(*w), pt)) return child_at(top, pt);
  }
  return nullptr;
}

WPARAM mouse_keys() {
  const UserState& s = state();
  WPARAM mk = 0;
  if (s.keys[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
  if (s.keys[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
  if (s.keys[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
  if (s.keys[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
  return mk;
}

POINT clamp_to_clip(POINT p) {
  const UserState& s = state();
  if (!s.cursor_clip) return p;
  const RECT& r = *s.cursor_clip;
  return {std::clamp(p.x, r.left, std::max(r.left, r.right - 1)), std::clamp(p.y, r.top, std::max(r.top, r.bottom - 1))};
}

bool take_mouse(const InputEvent& e, MSG& msg) {
  UserState& s = state();
  const POINT pt = clamp_to_clip(e.pt);
  s.cursor = pt;
  HWND target = s.capture != nullptr ? s.capture : hit_test(pt);
  Window* w = peek_window(target);
  if (w == nullptr) return false;
  // A disabled window, such as the owner of a modal dialog, gets no input.
  if (s.capture == nullptr && (top_level_of(w)->style & WS_DISABLED)) return false;
  UINT message = e.message;
  if (is_button_down(message)) {
    const HWND top = top_level_of(w)->handle;
    if (top != s.active) activate(top, WA_CLICKACTIVE);
    if ((w = peek_window(target)) == nullptr) return false;
    const bool pairs = e.allow_double && s.last_click_valid && s.last_click_window == target &&
                       s.last_click_message == message && s.now - s.last_click_time <= 500 &&
                       std::abs(pt.x - s.last_click_pt.x) <= 2 && std::abs(pt.y - s.last_click_pt.y) <= 2;
    if (pairs && (w->cls->style & CS_DBLCLKS)) {
      message = message + (WM_LBUTTONDBLCLK - WM_LBUTTONDOWN);
      s.last_click_valid = false;
    } else {
      s.last_click_valid = true;
      s.last_click_window = target;
      s.last_click_message = message;
      s.last_click_time = static_cast<DWORD>(s.now);
      s.last_click_pt = pt;
    }
  }
  if (e.message == WM_LBUTTONDOWN) s.keys[VK_LBUTTON] = 0x80;
  if (e.message == WM_LBUTTONUP) s.keys[VK_LBUTTON] = 0;
  if (e.message == WM_RBUTTONDOWN) s.keys[VK_RBUTTON] = 0x80;
  if (e.message == WM_RBUTTONUP) s.keys[VK_RBUTTON] = 0;
  // A window's own scroll bar lies outside its client area: the pointer there makes the
  // non-client messages, with the hit code and the screen point.
  if (s.capture == nullptr && w->bars != 0) {
    const int hit = window_bar_hit(*w, pt);
    if (hit != HTNOWHERE) {
      deliver(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, message));
      if (peek_window(target) == nullptr) return false;
      UINT nc = 0;
      if (message == WM_MOUSEMOVE) nc = WM_NCMOUSEMOVE;
      if (message == WM_LBUTTONDOWN) nc = WM_NCLBUTTONDOWN;
      if (message == WM_LBUTTONUP) nc = WM_NCLBUTTONUP;
      if (message == WM_LBUTTONDBLCLK) nc = WM_NCLBUTTONDBLCLK;
      if (nc == 0) return false;
      msg = {target, nc, static_cast<WPARAM>(hit), MAKELPARAM(pt.x, pt.y), static_cast<DWORD>(s.now), pt};
      return true;
    }
  }
  deliver(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(HTCLIENT, message));
  if ((w = peek_window(target)) == nullptr) return false;
  const POINT origin = client_origin(*w);
  msg = {target, message, mouse_keys(), MAKELPARAM(pt.x - origin.x, pt.y - origin.y), static_cast<DWORD>(s.now), pt};
  return true;
}

bool take_key(const InputEvent& e, MSG& msg) {
  UserState& s = state();
  const HWND target = s.focus != nullptr ? s.focus : s.active;
  // Keys pressed with Alt down (Alt itself too) are system keys, as the OS reports them: a dialog
  // takes their characters as mnemonics.
  const bool alt = (s.keys[VK_MENU] & 0x80) != 0 || e.key == VK_MENU;
  if (e.message == WM_KEYDOWN) s.keys[e.key & 0xFF] = 0x80;
  if (e.message == WM_KEYUP) s.keys[e.key & 0xFF] = 0;
  if (peek_window(target) == nullptr) return false;
  UINT message = e.message;
  LPARAM flags = e.message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001u) : 1;
  if (alt && (message == WM_KEYDOWN || message == WM_KEYUP)) {
    message = message == WM_KEYDOWN ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    flags |= 0x20000000;  // the context code: Alt is down
  }
  msg = {target, message, e.key, flags, static_cast<DWORD>(s.now), s.cursor};
  return true;
}

HWND focus_for_activation = nullptr;

}  // namespace

bool take_input(MSG& msg, bool remove) {
  UserState& s = state();
  const InputEvent e = s.input.front();
  s.input.pop_front();
  const bool mouse = e.message >= WM_MOUSEFIRST && e.message <= WM_MOUSELAST;
  if (!(mouse ? take_mouse(e, msg) : take_key(e, msg))) return false;
  if (!remove) s.peeked_input = msg;
  return true;
}

void activate(HWND hwnd, WORD how) {
  UserState& s = state();
  const HWND old = s.active;
  if (old == hwnd) return;
  s.active = hwnd;
  if (peek_window(old) != nullptr) {
    redraw_frame_now(old);
    deliver(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
    if (s.focus != nullptr && is_descendant(old, s.focus)) {
      const HWND lost = s.focus;
      s.focus = nullptr;
      deliver(lost, WM_KILLFOCUS, 0, 0);
    }
  }
  if (peek_window(hwnd) != nullptr) {
    redraw_frame_now(hwnd);
    deliver(hwnd, WM_ACTIVATE, MAKEWPARAM(how, 0), reinterpret_cast<LPARAM>(old));
  }
}

bool activation_sets_focus(HWND hwnd) {
  return focus_for_activation == nullptr || !is_descendant(hwnd, focus_for_activation);
}

void forget_window(HWND hwnd) {
  UserState& s = state();
  if (s.focus == hwnd) s.focus = nullptr;
  if (s.capture == hwnd) s.capture = nullptr;
  if (s.active == hwnd) s.active = nullptr;
  if (s.last_click_window == hwnd) s.last_click_valid = false;
  if (s.peeked_input && s.peeked_input->hwnd == hwnd) s.peeked_input.reset();
}

}  // namespace winplat::user

using namespace winplat::user;

extern "C" WINPLAT_EXPORT HWND WINAPI SetFocus(HWND hWnd) {
  UserState& s = state();
  const HWND old = s.focus;
  if (hWnd == nullptr) {
    s.focus = nullptr;
    if (peek_window(old) != nullptr) deliver(old, WM_KILLFOCUS, 0, 0);
    return old;
  }
  Window* w = find_window(hWnd);
  if (w == nullptr) return nullptr;
  const HWND top = top_level_of(w)->handle;
  if (top != s.active) {
    // Activation would focus the top-level window first; the focus goes straight to hWnd.
    const HWND saved = std::exchange(focus_for_activation, hWnd);
    activate(top, WA_ACTIVE);
    focus_for_activation = saved;
    if (peek_window(hWnd) == nullptr) return nullptr;
  }
  const HWND previous = s.focus;
  if (previous == hWnd) return previous;
  if (peek_window(previous) != nullptr) deliver(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  if (peek_window(hWnd) == nullptr) return previous;
  s.focus = hWnd;
  deliver(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  dialog_focus_moved(previous, hWnd);
  return previous;
}

extern "C" WINPLAT_EXPORT HWND WINAPI GetFocus() { return state().focus; }

extern "C" WINPLAT_EXPORT HWND WINAPI SetActiveWindow(HWND hWnd) {
  Window* w = find_window(hWnd);
  if (w == nullptr) return nullptr;
  const HWND old = state().active;
  activate(top_level_of(w)->handle, WA_ACTIVE);
  return old;
}

extern "C" WINPLAT_EXPORT HWND WINAPI GetActiveWindow() { return state().active; }

// The window the pointer would reach at a screen point, capture aside: hidden windows are passed
// over, a disabled child gives the point to its parent, a child answering HTTRANSPARENT (a
// static) to the window beneath it.
extern "C" WINPLAT_EXPORT HWND WINAPI WindowFromPoint(POINT Point) { return hit_test(Point); }

// Only the immediate children, hidden, disabled and transparent ones too, the first in z-order
// that holds the point; the parent itself when none does, NULL when the point (in the parent's
// client coordinates) lies outside the parent's window.
extern "C" WINPLAT_EXPORT HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point) {
  Window* parent = find_window(hWndParent);
  if (parent == nullptr) return nullptr;
  const POINT origin = client_origin(*parent);
  const POINT on_screen{Point.x + origin.x, Point.y + origin.y};
  if (!contains(window_rect_on_screen(*parent), on_screen)) return nullptr;
  for (const HWND child : parent->children) {
    const Window* c = peek_window(child);
    if (c != nullptr && contains(c->rect, Point)) return child;
  }
  return hWndParent;
}

extern "C" WINPLAT_EXPORT HWND WINAPI SetCapture(HWND hWnd) {
  UserState& s = state();
  if (find_window(hWnd) == nullptr) return nullptr;
  const HWND old = s.capture;
  s.capture = hWnd;
  if (old != nullptr && old != hWnd && peek_window(old) != nullptr) {
    deliver(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
  }
  return old;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI ReleaseCapture() {
  UserState& s = state();
  const HWND old = std::exchange(s.capture, nullptr);
  if (old != nullptr && peek_window(old) != nullptr) deliver(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

extern "C" WINPLAT_EXPORT HWND WINAPI GetCapture() { return state().capture; }

extern "C" WINPLAT_EXPORT BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
  if (lpPoint == nullptr) return FALSE;
  *lpPoint = state().cursor;
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI SetCursorPos(int X, int Y) {
  state().cursor = clamp_to_clip({X, Y});
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI ClipCursor(const RECT* lpRect) {
  UserState& s = state();
  if (lpRect == nullptr) {
    s.cursor_clip.reset();
  } else {
    s.cursor_clip = *lpRect;
    s.cursor = clamp_to_clip(s.cursor);
  }
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI GetClipCursor(LPRECT lpRect) {
  if (lpRect == nullptr) return FALSE;
  const UserState& s = state();
  // Without a clip the pointer may go anywhere on the screen.
  *lpRect = s.cursor_clip ? *s.cursor_clip : RECT{0, 0, 1024, 768};
  return TRUE;
}

extern "C" WINPLAT_EXPORT HCURSOR WINAPI SetCursor(HCURSOR hCursor) { return std::exchange(state().current_cursor, hCursor); }

extern "C" WINPLAT_EXPORT HCURSOR WINAPI GetCursor() { return state().current_cursor; }

extern "C" WINPLAT_EXPORT SHORT WINAPI GetKeyState(int nVirtKey) {
  return (state().keys[static_cast<BYTE>(nVirtKey)] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

extern "C" WINPLAT_EXPORT SHORT WINAPI GetAsyncKeyState(int vKey) { return GetKeyState(vKey); }

namespace winplat::testing {

WINPLAT_EXPORT void queue_mouse(UINT message, POINT screen, bool allow_double) {
  state().input.push_back({message, screen, 0, allow_double});
}

WINPLAT_EXPORT void queue_key(UINT message, WPARAM virtual_key) { state().input.push_back({message, {}, virtual_key, false}); }

WINPLAT_EXPORT void queue_char(WCHAR character) { state().input.push_back({WM_CHAR, {}, character, false}); }

}  // namespace winplat::testing
