// qvsu70Button: the small self-drawn push button of the spin and the sliders. It shows a plus, a
// minus or a triangle and posts its command at the press, after 300 ms and then every 40 ms while
// the pointer stays on it. A press gives it the focus, which it shows; the two arrows of a spin
// cover the whole spin and so also show the spin's focus, as one rectangle round the pair.
#include "library_state.h"

#include <winplat/user_text.h>

#include <initializer_list>

namespace dlgctl {

namespace {

// Window extra bytes: the state word, then the style from the creation.
constexpr int kState = 0;
constexpr int kStyle = 2;

constexpr WORD kHeld = 0x0100;
constexpr WORD kPressed = 0x0200;  // drawn pressed; cleared while the pointer is off the button
constexpr WORD kDisabled = 0x8000;

constexpr UINT_PTR kFirstRepeat = 1;
constexpr UINT_PTR kRepeat = 2;

// Only one button is tracked at a time: the mouse is captured during a press.
bool g_tracking = false;

WORD state_of(HWND hwnd) { return GetWindowWord(hwnd, kState); }

void set_state(HWND hwnd, WORD state) {
  SetWindowWord(hwnd, kState, state);
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
}

void post_command(HWND hwnd) {
  PostMessageW(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(hwnd)),
               static_cast<LPARAM>(reinterpret_cast<ULONG_PTR>(hwnd) & 0xFFFF));
}

void line(HDC hdc, int x0, int y0, int x1, int y1) {
  MoveToEx(hdc, x0, y0, nullptr);
  LineTo(hdc, x1, y1);
}

void draw_glyph(HDC hdc, RECT r, DWORD style) {
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  const int hw = width / 2;
  const int hh = height / 2;
  if (style & 0x03) {
    line(hdc, r.left + hw * 2 / 3, r.top + hh, r.right - hw * 2 / 3 + 1, r.top + hh);
    if (style & 0x01) line(hdc, r.left + hw, r.top + hh * 2 / 3, r.left + hw, r.bottom - hh * 2 / 3 + 1);
  } else if (style & 0x04) {
    const int n = width - 6;
    for (int i = 0; i < n; ++i) line(hdc, r.left + 3 + i, r.top + hh - n + 1 + i, r.left + 3 + i, r.top + hh + n - i);
  } else if (style & 0x08) {
    for (int i = 0; i < width - 6; ++i) line(hdc, r.left + 3 + i, r.top + hh - i, r.left + 3 + i, r.top + hh + i + 1);
  } else if (style & 0x10) {
    for (int i = 0; i < 2 * ((height - 6) / 2); ++i) line(hdc, r.left + hw - i, r.top + 3 + i, r.left + hw + i + 1, r.top + 3 + i);
  } else if (style & 0x20) {
    const int n = 2 * ((height - 6) / 2);
    for (int i = 0; i < n; ++i) line(hdc, r.left + hw - n + 1 + i, r.top + 3 + i, r.left + hw + n - i, r.top + 3 + i);
  }
}

// The spin this button is an arrow of, or NULL.
HWND spin_of(HWND hwnd) {
  const HWND parent = GetParent(hwnd);
  WCHAR name[16] = {};
  if (parent == nullptr || GetClassNameW(parent, name, 16) == 0) return nullptr;
  return lstrcmpiW(name, MXB_CLASS_SPIN) == 0 ? parent : nullptr;
}

// Where the focus mark goes in the button's client coordinates; empty when none shows. An arrow
// marks the spin whenever the focus is on the spin or either of its arrows; each arrow draws its
// part of the one rectangle, clipped to itself.
RECT focus_mark(HWND hwnd) {
  const HWND focus = GetFocus();
  RECT mark{};
  if (focus == nullptr) return mark;
  const HWND spin = spin_of(hwnd);
  if (spin != nullptr && (focus == spin || GetParent(focus) == spin)) {
    GetClientRect(spin, &mark);
    MapWindowPoints(spin, hwnd, reinterpret_cast<POINT*>(&mark), 2);
  } else if (focus == hwnd) {
    GetClientRect(hwnd, &mark);
  } else {
    return mark;
  }
  InflateRect(&mark, -2, -2);  // inside the bevel
  return mark;
}

// The buttons whose focus mark changes when this one gains or loses the focus.
void repaint_focus_mark(HWND hwnd) {
  if (const HWND spin = spin_of(hwnd)) {
    for (const int id : {MXB_ID_SPIN_UP, MXB_ID_SPIN_DOWN}) {
      if (const HWND arrow = GetDlgItem(spin, id)) InvalidateRect(arrow, nullptr, TRUE);
    }
    return;
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hwnd, &ps);
  if (hdc == nullptr) return;
  RECT r{};
  GetClientRect(hwnd, &r);
  const HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(hdc, &r, face);
  DeleteObject(reinterpret_cast<HGDIOBJ>(face));
  const WORD state = state_of(hwnd);
  const bool pressed = (state & kPressed) != 0;
  draw_bevel(hdc, r, pressed ? Bevel::Sunken : Bevel::Raised);
  if (pressed) OffsetRect(&r, 1, 1);
  const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor((state & kDisabled) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  const HGDIOBJ old = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(pen));
  draw_glyph(hdc, r, static_cast<DWORD>(GetWindowLongW(hwnd, kStyle)));
  SelectObject(hdc, old);
  DeleteObject(reinterpret_cast<HGDIOBJ>(pen));
  const RECT mark = focus_mark(hwnd);
  if (!IsRectEmpty(&mark)) DrawFocusRect(hdc, &mark);
  EndPaint(hwnd, &ps);
}

}  // namespace

}  // namespace dlgctl

extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbButtonWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace dlgctl;
  switch (msg) {
    case WM_CREATE: {
      const DWORD style = reinterpret_cast<const CREATESTRUCTW*>(lParam)->style;
      g_tracking = false;
      SetWindowWord(hwnd, kState, (style & WS_DISABLED) ? kDisabled : 0);
      SetWindowLongW(hwnd, kStyle, static_cast<LONG>(style));
      if (style & WS_VSCROLL) SetScrollRange(hwnd, SB_VERT, 0, 0, FALSE);
      if (style & WS_HSCROLL) SetScrollRange(hwnd, SB_HORZ, 0, 0, FALSE);
      return 0;
    }
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      set_state(hwnd, static_cast<WORD>(state_of(hwnd) | kHeld | kPressed));
      post_command(hwnd);
      SetCapture(hwnd);
      g_tracking = true;
      SetTimer(hwnd, kFirstRepeat, 300, nullptr);
      return 0;
    case WM_TIMER:
      if (wParam == kFirstRepeat) {
        KillTimer(hwnd, kFirstRepeat);
        SetTimer(hwnd, kRepeat, 40, nullptr);
      }
      if (state_of(hwnd) & kPressed) post_command(hwnd);
      return 0;
    case WM_MOUSEMOVE: {
      if (!g_tracking) return 0;
      // The position as unsigned 16-bit values: a point left of or above the button is far outside.
      const auto x = static_cast<LONG>(LOWORD(lParam));
      const auto y = static_cast<LONG>(HIWORD(lParam));
      RECT r{};
      GetClientRect(hwnd, &r);
      const bool inside = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
      const WORD state = state_of(hwnd);
      const WORD next = inside ? static_cast<WORD>(state | kPressed) : static_cast<WORD>(state & ~kPressed);
      if (next != state) set_state(hwnd, next);
      return 0;
    }
    case WM_LBUTTONUP:
      ReleaseCapture();
      g_tracking = false;
      KillTimer(hwnd, kFirstRepeat);
      KillTimer(hwnd, kRepeat);
      set_state(hwnd, static_cast<WORD>(state_of(hwnd) & ~(kHeld | kPressed)));
      return 0;
    case WM_RBUTTONDOWN:
      PostMessageW(hwnd, WM_LBUTTONUP, wParam, lParam);
      return 0;
    case WM_ENABLE:
      set_state(hwnd, wParam ? static_cast<WORD>(state_of(hwnd) & ~kDisabled) : static_cast<WORD>(state_of(hwnd) | kDisabled));
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      repaint_focus_mark(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

extern "C" WINPLAT_EXPORT HWND WINAPI MxbCreateButtonWindow(HWND parent, int id, DWORD style, const WCHAR* text, const RECT* rect) {
  if (rect == nullptr) return nullptr;
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  return CreateWindowExW(0, MXB_CLASS_BUTTON, text, style | WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect->left, rect->top,
                         rect->right - rect->left, rect->bottom - rect->top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(static_cast<SHORT>(id))), instance, nullptr);
}
