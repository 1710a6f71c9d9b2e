// qvsu70BmpBtn: a background picture drawn with a palette of its own, which then asks the
// windows lying on it (up to two) to repaint, so that they stay on top of it.
#include "library_state.h"

#include <algorithm>

namespace dlgctl {

namespace {

// Window extra bytes: style, the number of windows to repaint, the windows (pointer-sized).
constexpr int kStyle = 0;
constexpr int kRepaintCount = 4;
constexpr int kRepaintWindows = 8;
constexpr int kMaxRepaint = 2;

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hwnd, &ps);
  if (hdc == nullptr) return;
  WCHAR name[65];
  read_window_text(hwnd, name);
  RECT client{};
  GetClientRect(hwnd, &client);
  const HPALETTE own = CreateMXBPalette();
  const HPALETTE old = own != nullptr ? SelectPalette(hdc, own, TRUE) : nullptr;
  if (own != nullptr) RealizePalette(hdc);
  DrawBitmap(hdc, static_cast<UINT>(GetWindowLongW(hwnd, kStyle)), name, &client);
  if (old != nullptr) SelectPalette(hdc, old, TRUE);
  if (own != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(own));
  EndPaint(hwnd, &ps);
  const int count = std::min<int>(GetWindowWord(hwnd, kRepaintCount), kMaxRepaint);
  for (int k = 0; k < count; ++k) {
    const auto window = reinterpret_cast<HWND>(GetWindowLongPtrW(hwnd, kRepaintWindows + 8 * k));
    if (window != nullptr) InvalidateRect(window, nullptr, FALSE);
  }
}

}  // namespace

}  // namespace dlgctl

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbBmpBtnWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace dlgctl;
  switch (msg) {
    case WM_CREATE:
      SetWindowLongW(hwnd, kStyle, static_cast<LONG>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->style));
      SetWindowWord(hwnd, kRepaintCount, 0);
      EnableWindow(hwnd, FALSE);
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case MXBM_SETREPAINTLIST: {
      // At most two windows are kept; a longer list keeps its first two.
      const auto count = static_cast<int>(std::min<WPARAM>(wParam, kMaxRepaint));
      const auto* windows = reinterpret_cast<const HWND*>(lParam);
      SetWindowWord(hwnd, kRepaintCount, static_cast<WORD>(windows != nullptr ? count : 0));
      for (int k = 0; windows != nullptr && k < count; ++k) {
        SetWindowLongPtrW(hwnd, kRepaintWindows + 8 * k, reinterpret_cast<LONG_PTR>(windows[k]));
      }
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}
