// qvsu70Bitmap: a bitmap resource of the library, named by the window text, drawn through the
// shared palette with the control's style as DrawBitmap's flags; with 0x20 a click tells the page.
#include "library_state.h"

namespace dlgctl {

namespace {

constexpr int kStyle = 0;  // window extra bytes: the style

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hwnd, &ps);
  if (hdc == nullptr) return;
  WCHAR name[65];
  read_window_text(hwnd, name);
  RECT client{};
  GetClientRect(hwnd, &client);
  const HPALETTE shared = library_state().shared_palette;
  const HPALETTE old = shared != nullptr ? SelectPalette(hdc, shared, TRUE) : nullptr;
  if (shared != nullptr) RealizePalette(hdc);
  DrawBitmap(hdc, static_cast<UINT>(GetWindowLongW(hwnd, kStyle)), name, &client);
  if (old != nullptr) SelectPalette(hdc, old, TRUE);
  EndPaint(hwnd, &ps);
}

}  // namespace

}  // namespace dlgctl

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbBitmapWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace dlgctl;
  switch (msg) {
    case WM_CREATE: {
      const DWORD style = reinterpret_cast<const CREATESTRUCTW*>(lParam)->style;
      SetWindowLongW(hwnd, kStyle, static_cast<LONG>(style));
      if ((style & MXB_DISABLED) != 0) EnableWindow(hwnd, FALSE);
      return 0;
    }
    case WM_ERASEBKGND:
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_GETDLGCODE:
      // A picture, clickable or not, is never a place for the keyboard's focus.
      return DLGC_STATIC;
    case WM_LBUTTONDOWN:
      if ((GetWindowLongW(hwnd, kStyle) & MXB_NOTIFY) != 0) {
        PostMessageW(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(hwnd)),
                     static_cast<LPARAM>(reinterpret_cast<ULONG_PTR>(hwnd) & 0xFFFF));
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}
