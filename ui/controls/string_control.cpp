// qvsu70String: a label in the page's font on the page's own background. It never takes input,
// and a new text shows only when the label is next painted.
#include "library_state.h"
#include "string_routines.h"

namespace dlgctl {

namespace {

// Window extra bytes: state word, style, font.
constexpr int kState = 0;
// The style is kept as a LONG from byte 2 and the font handle, pointer-sized, from byte 8.
constexpr int kStyle = 2;
constexpr int kFont = 8;

// Draws the window text once at the client area's top-left corner, clipped to it, with the stored
// font when one is set and the DC's own font otherwise; the mode and the font are put back before
// EndPaint.
void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hwnd, &ps);
  if (hdc == nullptr) return;
  WCHAR text[65];
  read_window_text(hwnd, text);
  RECT client{};
  GetClientRect(hwnd, &client);
  const auto font = reinterpret_cast<HFONT>(GetWindowLongPtrW(hwnd, kFont));
  const HGDIOBJ old_font = font != nullptr ? SelectObject(hdc, reinterpret_cast<HGDIOBJ>(font)) : nullptr;
  const int old_mode = SetBkMode(hdc, TRANSPARENT);
  ExtTextOutW(hdc, client.left, client.top, ETO_CLIPPED, &client, text, static_cast<UINT>(WStrLen(text)), nullptr);
  SetBkMode(hdc, old_mode);
  if (old_font != nullptr) SelectObject(hdc, old_font);
  EndPaint(hwnd, &ps);
}

}  // namespace

}  // namespace dlgctl

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbStringWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace dlgctl;
  switch (msg) {
    case WM_CREATE:
      SetWindowLongW(hwnd, kStyle, static_cast<LONG>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->style));
      SetWindowWord(hwnd, kState, 0);
      // Disabled from the start, so the label receives no mouse or keyboard input.
      EnableWindow(hwnd, FALSE);
      return 0;
    case WM_ERASEBKGND:
      // Nothing is erased, and paint draws with a transparent mode, so the parent's background
      // shows through the text.
      return 0;
    case WM_SETFONT:
      // Only stored: no repaint is asked for, so the new font shows at the next paint.
      SetWindowLongPtrW(hwnd, kFont, static_cast<LONG_PTR>(wParam));
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

extern "C" WINPLAT_EXPORT HWND WINAPI MxbCreateStringWindow(HWND parent, int id, DWORD style, const WCHAR* text,
                                                            const RECT* rect) {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  // The rectangle counts its right and bottom edges: left 10 and right 19 give a width of 10.
  return CreateWindowExW(0, MXB_CLASS_STRING, text, style | WS_CHILD | WS_VISIBLE, rect->left, rect->top,
                         rect->right - rect->left + 1, rect->bottom - rect->top + 1, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}
