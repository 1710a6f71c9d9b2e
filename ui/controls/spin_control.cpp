// qvsu70Spin: an up/down pair beside an edit box of the page, its buddy. It steps the number in the
// buddy within a range and formats values for the page; it never writes the buddy itself. Its
// arrows cover it whole, so they draw its focus mark too.
#include "library_state.h"
#include "spin_text.h"

#include <climits>
#include <initializer_list>

namespace dlgctl {

namespace {

// Window extra bytes. The two buttons are found by their ids, not kept as handles.
constexpr int kState = 0;
constexpr int kFormat = 2;
constexpr int kHalfHeight = 6;
constexpr int kBuddy = 8;
constexpr int kValue = 10;
constexpr int kMaximum = 14;
constexpr int kMinimum = 18;

constexpr WORD kDisabled = 0x8000;

LONG get(HWND hwnd, int offset) { return GetWindowLongW(hwnd, offset); }
void put(HWND hwnd, int offset, LONG value) { SetWindowLongW(hwnd, offset, value); }

// The buddy's text in the spin's format; -1 when it holds no number (an empty text included).
INT parse_buddy(HWND hwnd) {
  WCHAR text[33] = {};
  const HWND buddy = GetDlgItem(GetParent(hwnd), GetWindowWord(hwnd, kBuddy));
  if (buddy != nullptr) SendMessageW(buddy, WM_GETTEXT, 33, reinterpret_cast<LPARAM>(text));
  return ParseSpinText(text, static_cast<UINT>(get(hwnd, kFormat)));
}

void step(HWND hwnd, int by) {
  INT value = parse_buddy(hwnd);
  value = by > 0 ? (value == INT_MAX ? value : value + 1) : (value == INT_MIN ? value : value - 1);
  if (value > get(hwnd, kMaximum)) value = get(hwnd, kMaximum);
  if (value < get(hwnd, kMinimum)) value = get(hwnd, kMinimum);
  put(hwnd, kValue, value);
  const auto low = static_cast<ULONG_PTR>(reinterpret_cast<ULONG_PTR>(hwnd) & 0xFFFF);
  PostMessageW(GetParent(hwnd), WM_COMMAND, GetWindowWord(hwnd, kBuddy),
               static_cast<LPARAM>(static_cast<ULONG_PTR>(MXB_SPIN_NOTIFY_CODE) << 16 | low));
  InvalidateRect(hwnd, nullptr, TRUE);
}

LRESULT create(HWND hwnd, const CREATESTRUCTW* cs) {
  RECT r{};
  GetClientRect(hwnd, &r);
  const int height = r.bottom - r.top;
  const int h = height - (height + 1) / 2;
  SetWindowWord(hwnd, kState, (cs->style & WS_DISABLED) ? kDisabled : 0);  // the buttons take the style, and so the state
  put(hwnd, kFormat, static_cast<LONG>(cs->style));
  SetWindowWord(hwnd, kHalfHeight, static_cast<WORD>(h));
  SetWindowWord(hwnd, kBuddy, 0);
  put(hwnd, kValue, 0);
  put(hwnd, kMaximum, 0);
  put(hwnd, kMinimum, 0);
  const DWORD style = cs->style;
  const RECT up{r.left, r.top, r.right, r.top + h};
  const RECT down{r.left, r.top + h, r.right, r.top + 2 * h};
  if (MxbCreateButtonWindow(hwnd, MXB_ID_SPIN_UP, style | 0x10, u"", &up) == nullptr) return -1;
  if (MxbCreateButtonWindow(hwnd, MXB_ID_SPIN_DOWN, style | 0x20, u"", &down) == nullptr) return -1;
  return 0;
}

}  // namespace

}  // namespace dlgctl

extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbSpinWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace dlgctl;
  switch (msg) {
    case WM_CREATE:
      return create(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    case WM_DESTROY:
      DestroyWindow(GetDlgItem(hwnd, MXB_ID_SPIN_UP));
      DestroyWindow(GetDlgItem(hwnd, MXB_ID_SPIN_DOWN));
      return 0;
    case WM_PAINT:
      ValidateRect(hwnd, nullptr);  // the buttons cover the control
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      for (const int id : {MXB_ID_SPIN_UP, MXB_ID_SPIN_DOWN}) InvalidateRect(GetDlgItem(hwnd, id), nullptr, TRUE);
      return 0;
    case WM_ENABLE: {
      // The buttons are disabled with the spin, so that their arrows draw greyed as its buddy does.
      const WORD state = GetWindowWord(hwnd, kState);
      SetWindowWord(hwnd, kState, wParam ? static_cast<WORD>(state & ~kDisabled) : static_cast<WORD>(state | kDisabled));
      for (const int id : {MXB_ID_SPIN_UP, MXB_ID_SPIN_DOWN}) EnableWindow(GetDlgItem(hwnd, id), wParam ? TRUE : FALSE);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_COMMAND:
      if (static_cast<ULONG_PTR>(lParam) <= 0xFFFF) {
        if (LOWORD(wParam) == MXB_ID_SPIN_UP) step(hwnd, +1);
        if (LOWORD(wParam) == MXB_ID_SPIN_DOWN) step(hwnd, -1);
      }
      return 0;
    case MXBM_GETVALUE:
      return get(hwnd, kValue);
    case MXBM_SETVALUE:
      put(hwnd, kValue, static_cast<LONG>(wParam));
      return 0;
    case MXBM_SETRANGE:
      put(hwnd, kMinimum, static_cast<LONG>(wParam));
      put(hwnd, kMaximum, static_cast<LONG>(lParam));
      return 0;
    case MXBM_SETBUDDY:
      SetWindowWord(hwnd, kBuddy, static_cast<WORD>(wParam));
      put(hwnd, kFormat, static_cast<LONG>(lParam));
      return 0;
    case MXBM_FORMATVALUE: {
      const INT value = wParam == 1 ? parse_buddy(hwnd) : static_cast<INT>(get(hwnd, kValue));
      if (lParam != 0) FormatSpinValue(value, static_cast<UINT>(get(hwnd, kFormat)), reinterpret_cast<WCHAR*>(lParam));
      return value;
    }
    case WM_HELP:
      if (lParam != 0) reinterpret_cast<HELPINFO*>(lParam)->hItemHandle = reinterpret_cast<HANDLE>(hwnd);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_SETCURSOR:
      PostMessageW(GetParent(hwnd), WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), lParam);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}
