// qvsu70Scroll: a horizontal bar picture with a thumb and a minus and a plus button at its ends.
// The thumb is dragged, the bar paged by 10 on a press beside the thumb (repeating while held), and
// the end buttons step by 1; every change by the user is posted to the parent.
#include "library_state.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace dlgctl {

namespace {

// Window extra bytes. The end buttons are found by their ids, not kept as handles.
constexpr int kState = 0;
// The extra bytes hold a state word at 0, the creation style as a LONG at 2, button and thumb
// widths as words at 6 and 8, then maximum, minimum, thumb left edge and value as LONGs at 10, 14,
// 18 and 22.
constexpr int kStyle = 2;
constexpr int kButtonWidth = 6;
constexpr int kThumbWidth = 8;
constexpr int kMaximum = 10;
constexpr int kMinimum = 14;
constexpr int kThumb = 18;
constexpr int kValue = 22;

// Bits of the state word: kPagingUp and kPagingDown record which way a held press is paging, and
// while either is set the mouse moves do not drag.
constexpr WORD kFocus = 0x0010;
constexpr WORD kPressed = 0x0200;
constexpr WORD kPagingUp = 0x0400;
constexpr WORD kPagingDown = 0x0800;
constexpr WORD kDisabled = 0x8000;

// Timer ids: the first repeat fires once after 300 ms, then kRepeat ticks every 40 ms; kPage is
// the value step of one paging press.
constexpr UINT_PTR kFirstRepeat = 3;
constexpr UINT_PTR kRepeat = 4;
constexpr int kPage = 10;

// The pointer's distance from the thumb's left edge while one is dragged (0: none is). Only one
// thumb is dragged at a time: the mouse is captured.
LONG g_grab = 0;

// Pixel measures of the client area; track is how far the thumb's left edge can travel.
struct Geometry {
  LONG left, right, height, button, thumb_width, track;
};

LONG get(HWND hwnd, int offset) { return GetWindowLongW(hwnd, offset); }
void put(HWND hwnd, int offset, LONG value) { SetWindowLongW(hwnd, offset, value); }
WORD state_of(HWND hwnd) { return GetWindowWord(hwnd, kState); }
void set_state(HWND hwnd, WORD state) { SetWindowWord(hwnd, kState, state); }

// The button width is the client height and the thumb width two thirds of it, as set at creation.
// For a client 120 wide and 12 high: button 12, thumb 8, track 120 - 24 - 8 = 88.
Geometry geometry(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  Geometry g{r.left, r.right, r.bottom - r.top, GetWindowWord(hwnd, kButtonWidth), GetWindowWord(hwnd, kThumbWidth), 0};
  g.track = g.right - 2 * g.button - g.left - g.thumb_width;
  return g;
}

// The value at a thumb position; the minimum when the track or the range is empty.
LONG value_at(HWND hwnd, LONG x) {
  const Geometry g = geometry(hwnd);
  const std::int64_t minimum = get(hwnd, kMinimum);
  const std::int64_t maximum = get(hwnd, kMaximum);
  // The arithmetic is done in 64 bits so that a wide range times a pixel offset cannot overflow a
  // LONG. With the track of 88 and a range of 0..100, x = 50 gives (50 - 12) * 100 / 88 = 43. The
  // result is not clamped to the range.
  if (g.track <= 0) return static_cast<LONG>(minimum);
  return static_cast<LONG>(minimum + (std::int64_t{x} - g.left - g.button) * (maximum - minimum) / g.track);
}

// The thumb position for a value, kept on the track; the track's start when it or the range is empty.
LONG thumb_for(HWND hwnd, LONG value) {
  const Geometry g = geometry(hwnd);
  const std::int64_t minimum = get(hwnd, kMinimum);
  const std::int64_t maximum = get(hwnd, kMaximum);
  if (g.track <= 0 || maximum == minimum) return g.left + g.button;
  // The clamp keeps the thumb on the track even for a value outside the range, which MXBM_SETVALUE
  // can store. With the same numbers, value 43 gives 88 * 43 / 100 = 37, so the thumb is at 49.
  const std::int64_t offset = std::clamp<std::int64_t>(g.track * (value - minimum) / (maximum - minimum), 0, g.track);
  return static_cast<LONG>(offset + g.left + g.button);
}

LONG clamp_to_range(HWND hwnd, std::int64_t value) {
  return static_cast<LONG>(std::max<std::int64_t>(std::min<std::int64_t>(value, get(hwnd, kMaximum)), get(hwnd, kMinimum)));
}

void notify(HWND hwnd) {
  // The parent gets the control id in wParam and the current value in lParam.
  PostMessageW(GetParent(hwnd), MXBM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), static_cast<LPARAM>(get(hwnd, kValue)));
}

// The value is stored as given and the thumb follows it; the parent is not notified here.
void move_to(HWND hwnd, LONG value) {
  put(hwnd, kValue, value);
  put(hwnd, kThumb, thumb_for(hwnd, value));
  InvalidateRect(hwnd, nullptr, TRUE);
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hwnd, &ps);
  if (hdc == nullptr) return;
  const Geometry g = geometry(hwnd);
  WCHAR name[65];
  read_window_text(hwnd, name);
  // The bar picture fills the space between the end buttons, named by the window text and drawn
  // with the creation style.
  RECT bar{g.left + g.button, 0, g.right - g.button, g.height};
  DrawBitmap(hdc, static_cast<UINT>(get(hwnd, kStyle)), name, &bar);
  const LONG thumb = get(hwnd, kThumb);
  RECT r{thumb, 0, thumb + g.thumb_width, g.height};
  const HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(hdc, &r, face);
  DeleteObject(reinterpret_cast<HGDIOBJ>(face));
  if (state_of(hwnd) & kDisabled) {
    // A disabled thumb lies flat: only its outline, in the colour of greyed text, shows where it is.
    const HPEN outline = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
    const HGDIOBJ old = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(outline));
    const POINT edge[5] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1}, {r.left, r.bottom - 1}, {r.left, r.top}};
    Polyline(hdc, edge, 5);
    SelectObject(hdc, old);
    DeleteObject(reinterpret_cast<HGDIOBJ>(outline));
    EndPaint(hwnd, &ps);
    return;
  }
  draw_bevel(hdc, r, Bevel::Raised);
  if (state_of(hwnd) & kFocus) {
    InflateRect(&r, -2, -2);
    DrawFocusRect(hdc, &r);
  }
  EndPaint(hwnd, &ps);
}

void grab(HWND hwnd, LONG x) {
  // Grabbing ends any paging, since drag ignores moves while a paging bit is set.
  set_state(hwnd, static_cast<WORD>((state_of(hwnd) | kFocus) & ~(kPagingUp | kPagingDown)));
  KillTimer(hwnd, kFirstRepeat);
  KillTimer(hwnd, kRepeat);
  SetCapture(hwnd);
  // press returns when x equals the thumb edge, so a grab never stores the 0 that means no drag.
  g_grab = x - get(hwnd, kThumb);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void press(HWND hwnd, LONG x, LONG y) {
  SetFocus(hwnd);
  const Geometry g = geometry(hwnd);
  const LONG thumb = get(hwnd, kThumb);
  // Presses on the end buttons' area or outside the height are ignored.
  if (x < g.left + g.button || x >= g.right - g.button || y < 0 || y >= g.height || x == thumb) return;
  const WORD state = state_of(hwnd);
  const bool beside = x < thumb || x >= thumb + g.thumb_width;
  // A press on the thumb grabs it. A held press that was paging down and now finds the pointer
  // right of the thumb also grabs instead of paging up.
  if (!beside || ((state & kPagingDown) && x > thumb)) {
    grab(hwnd, x);
    return;
  }
  const LONG value = get(hwnd, kValue);
  std::int64_t target = 0;
  WORD paging = 0;
  if (x < thumb) {
    target = std::int64_t{value} - kPage;
    // If a whole page would carry the thumb past the pointer, the value under the pointer is used
    // instead. Example: value 50 (thumb 56), press at 50: a page gives 40, thumb 47 < 50, so the
    // target is value_at(50) = 43 and the thumb stops at 49.
    if (thumb_for(hwnd, static_cast<LONG>(std::max<std::int64_t>(target, INT32_MIN))) < x) target = value_at(hwnd, x);
    target = std::max<std::int64_t>(target, get(hwnd, kMinimum));
    paging = kPagingDown;
  } else {
    target = std::int64_t{value} + kPage;
    if (thumb_for(hwnd, static_cast<LONG>(std::min<std::int64_t>(target, INT32_MAX))) > x) target = value_at(hwnd, x);
    target = std::min<std::int64_t>(target, get(hwnd, kMaximum));
    paging = kPagingUp;
  }
  // Only the first press of a hold starts the delay timer and captures; repeated presses posted by
  // the timer find a paging bit already set.
  if (!(state & (kPagingUp | kPagingDown))) {
    SetTimer(hwnd, kFirstRepeat, 300, nullptr);
    SetCapture(hwnd);
  }
  set_state(hwnd, static_cast<WORD>(state | kPressed | paging));
  move_to(hwnd, static_cast<LONG>(target));
  notify(hwnd);
}

void drag(HWND hwnd, LONG x, LONG y) {
  if (g_grab == 0 || (state_of(hwnd) & (kPagingUp | kPagingDown))) return;
  RECT r{};
  GetClientRect(hwnd, &r);
  // Leaving the client area only clears the pressed bit; the value stays where it was.
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) {
    set_state(hwnd, static_cast<WORD>(state_of(hwnd) & ~kPressed));
    return;
  }
  set_state(hwnd, static_cast<WORD>(state_of(hwnd) | kPressed));
  // Subtracting the grab offset keeps the pointer at the same spot on the thumb.
  const LONG value = clamp_to_range(hwnd, value_at(hwnd, x - g_grab));
  // An unchanged value costs no repaint or notification.
  if (value == get(hwnd, kValue)) return;
  move_to(hwnd, value);
  notify(hwnd);
}

void release(HWND hwnd) {
  KillTimer(hwnd, kFirstRepeat);
  KillTimer(hwnd, kRepeat);
  if (GetCapture() == hwnd) ReleaseCapture();
  g_grab = 0;
  set_state(hwnd, static_cast<WORD>(state_of(hwnd) & ~(kPressed | kPagingUp | kPagingDown)));
  InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT create(HWND hwnd, const CREATESTRUCTW* cs) {
  RECT r{};
  GetClientRect(hwnd, &r);
  const LONG h = r.bottom - r.top;
  set_state(hwnd, (cs->style & WS_DISABLED) ? kDisabled : 0);  // the end buttons take the style, and so the state
  put(hwnd, kStyle, static_cast<LONG>(cs->style));
  SetWindowWord(hwnd, kButtonWidth, static_cast<WORD>(h));
  SetWindowWord(hwnd, kThumbWidth, static_cast<WORD>(h * 2 / 3));
  put(hwnd, kMaximum, 0);
  put(hwnd, kMinimum, 0);
  // The thumb starts in the middle of the track: with height 12 and width 120, 0 + 12 + (120 - 8 -
  // 24) / 2 = 56.
  const LONG thumb = r.left + h + (r.right - h * 2 / 3 - 2 * h - r.left) / 2;
  put(hwnd, kThumb, thumb);
  // The range is still 0..0 here, so the value starts at the minimum, 0.
  put(hwnd, kValue, value_at(hwnd, thumb));
  const RECT plus{r.right - h, 0, r.right, h};
  const RECT minus{r.left, 0, r.left + h, h};
  // Returning -1 from WM_CREATE makes the window's creation fail if either end button cannot be
  // made.
  if (MxbCreateButtonWindow(hwnd, MXB_ID_SCROLL_PLUS, cs->style | 0x01, u"", &plus) == nullptr) return -1;
  if (MxbCreateButtonWindow(hwnd, MXB_ID_SCROLL_MINUS, cs->style | 0x02, u"", &minus) == nullptr) return -1;
  return 0;
}

}  // namespace

}  // namespace dlgctl

extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbScrollWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace dlgctl;
  switch (msg) {
    case WM_CREATE:
      return create(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    case WM_DESTROY:
      // The shared grab offset is cleared only if this window holds the capture.
      if (GetCapture() == hwnd) g_grab = 0;
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_LBUTTONDOWN:
      press(hwnd, static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
      return 0;
    case WM_TIMER:
      // After the 300 ms delay the one-shot timer is swapped for the 40 ms repeat.
      if (wParam == kFirstRepeat) {
        KillTimer(hwnd, kFirstRepeat);
        SetTimer(hwnd, kRepeat, 40, nullptr);
      }
      if (state_of(hwnd) & kPressed) {
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(hwnd, &p);
        // Each tick replays a press at the current pointer position, so paging goes on toward the
        // pointer until the thumb reaches it.
        PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
      }
      return 0;
    case WM_MOUSEMOVE:
      drag(hwnd, static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
      return 0;
    case WM_LBUTTONUP:
      release(hwnd);
      return 0;
    case WM_RBUTTONDOWN:
      // A right press ends any drag or repeat by posting a left release.
      PostMessageW(hwnd, WM_LBUTTONUP, wParam, lParam);
      return 0;
    case WM_COMMAND:
      // The step is applied only when lParam fits in 16 bits, but the parent is notified for
      // either button id in both cases.
      if (static_cast<ULONG_PTR>(lParam) <= 0xFFFF) {
        const std::int64_t value = get(hwnd, kValue);
        // One step up, held at the maximum: value 9 in 0..10 gives 10, value 10 stays 10.
        if (LOWORD(wParam) == MXB_ID_SCROLL_PLUS) move_to(hwnd, std::min<LONG>(static_cast<LONG>(std::min<std::int64_t>(value + 1, INT32_MAX)), get(hwnd, kMaximum)));
        if (LOWORD(wParam) == MXB_ID_SCROLL_MINUS) move_to(hwnd, std::max<LONG>(static_cast<LONG>(std::max<std::int64_t>(value - 1, INT32_MIN)), get(hwnd, kMinimum)));
      }
      if (LOWORD(wParam) == MXB_ID_SCROLL_PLUS || LOWORD(wParam) == MXB_ID_SCROLL_MINUS) notify(hwnd);
      return 0;
    case MXBM_GETVALUE:
      return get(hwnd, kValue);
    case MXBM_SETVALUE:
      // The set value is not clamped to the range.
      move_to(hwnd, static_cast<LONG>(wParam));
      return 0;
    case MXBM_STEP:
      // wParam is read as a signed step and the result clamped: value 8 in 0..10 stepped by 5
      // gives 10, which is returned.
      move_to(hwnd, clamp_to_range(hwnd, std::int64_t{get(hwnd, kValue)} + static_cast<LONG>(wParam)));
      return get(hwnd, kValue);
    case MXBM_SETRANGE:
      // Setting the range moves neither the value nor the thumb.
      put(hwnd, kMaximum, static_cast<LONG>(wParam));
      put(hwnd, kMinimum, static_cast<LONG>(lParam));
      return 0;
    case WM_SETFOCUS:
      set_state(hwnd, static_cast<WORD>(state_of(hwnd) | kFocus));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      set_state(hwnd, static_cast<WORD>(state_of(hwnd) & ~kFocus));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_ENABLE:
      // The end buttons are disabled with the bar, so that they draw greyed.
      set_state(hwnd, wParam ? static_cast<WORD>(state_of(hwnd) & ~kDisabled) : static_cast<WORD>(state_of(hwnd) | kDisabled));
      for (const int id : {MXB_ID_SCROLL_PLUS, MXB_ID_SCROLL_MINUS}) EnableWindow(GetDlgItem(hwnd, id), wParam ? TRUE : FALSE);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

extern "C" WINPLAT_EXPORT HWND WINAPI MxbCreateScrollWindow(HWND parent, int id, DWORD style, const WCHAR* barBitmapName,
                                                             const RECT* rect) {
  if (rect == nullptr) return nullptr;
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  // The bar bitmap name becomes the window text, which paint reads back. The id passes through
  // SHORT, so it is sign-extended into the menu handle.
  return CreateWindowExW(0, MXB_CLASS_SCROLL, barBitmapName, style | WS_CHILD | WS_VISIBLE, rect->left, rect->top,
                         rect->right - rect->left, rect->bottom - rect->top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(static_cast<SHORT>(id))), instance, nullptr);
}
