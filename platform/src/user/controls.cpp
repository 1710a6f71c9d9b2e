// Pieces the standard controls share, and their registration.
#include "user/controls.h"

#include <winplat/kernel.h>

#include "gdi/gdi_objects.h"
#include "loader/icons.h"

#include <algorithm>

namespace winplat::user {

// Registers each standard control family in turn, one call per family.
void register_control_classes() {
  register_button_class();
  register_edit_class();
  register_static_class();
  register_listbox_classes();
  register_combo_class();
  register_scrollbar_class();
}

namespace controls {

namespace {

// Finds the control's character width and line height in pixels by passing a 4 x 8 dialog-unit
// rectangle through the parent's MapDialogRect, so right becomes one average character and bottom
// one line. For example, base units of 7 x 15 give right = 4 * 7 / 4 = 7 and bottom = 8 * 15 / 8 =
// 15. Both are kept at least 1. Without a parent, or when the mapping fails, the result is {6,
// 13}.
SIZE base_units(HWND hwnd) {
  RECT r{0, 0, 4, 8};
  const HWND parent = GetParent(hwnd);
  const DWORD saved = GetLastError();
  if (parent != nullptr && MapDialogRect(parent, &r)) return {std::max<LONG>(1, r.right), std::max<LONG>(1, r.bottom)};
  // MapDialogRect fails and sets the last error when the parent is no dialog; putting the saved
  // value back keeps this lookup from changing what the caller sees.
  SetLastError(saved);
  return {6, 13};
}

// Folds only the ASCII letters A to Z; every other code unit is compared exactly as it is.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

// Sends the WM_CTLCOLOR* message with the DC in wParam and the control in lParam, so the parent
// can also set colours on the DC. A missing parent or a null answer gives the system colour's
// brush. DefWindowProcW answers these messages with button-face or window brushes, so a parent
// that passes them on never returns null.
HBRUSH parent_brush(HWND hwnd, UINT ctlcolor, HDC hdc, int fallback_color) {
  const HWND parent = GetParent(hwnd);
  HBRUSH brush = nullptr;
  if (parent != nullptr) {
    brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, ctlcolor, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd)));
  }
  return brush != nullptr ? brush : GetSysColorBrush(fallback_color);
}

// Measured again on every call, so a control follows its dialog's own base units.
int line_height(HWND hwnd) { return base_units(hwnd).cy; }
int char_width(HWND hwnd) { return base_units(hwnd).cx; }

// WM_GETFONT answers null until a font has been set, and then DEFAULT_GUI_FONT is used.
HGDIOBJ font_of(HWND hwnd) {
  const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  return font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT);
}

namespace {

// The control's font and a colour on a DC, transparent behind, for as long as it lives.
class TextScope {
 public:
  // Each setter returns the previous value, which the destructor puts back. A failed SelectObject
  // leaves font_ null, and then nothing is reselected. Copying is deleted so that the restore
  // happens exactly once.
  TextScope(HWND hwnd, HDC hdc, COLORREF color)
      : hdc_(hdc), font_(SelectObject(hdc, font_of(hwnd))), mode_(SetBkMode(hdc, TRANSPARENT)), color_(SetTextColor(hdc, color)) {}
  ~TextScope() {
    SetTextColor(hdc_, color_);
    SetBkMode(hdc_, mode_);
    if (font_ != nullptr) SelectObject(hdc_, font_);
  }
  TextScope(const TextScope&) = delete;
  TextScope& operator=(const TextScope&) = delete;

 private:
  HDC hdc_;
  HGDIOBJ font_;
  int mode_;
  COLORREF color_;
};

}  // namespace

// Empty text returns before the DC is touched. A disabled control swaps the colour index for
// COLOR_GRAYTEXT before GetSysColor. r is a copy because DrawTextW may write to it.
void draw_label(HWND hwnd, HDC hdc, std::u16string_view text, RECT r, UINT format, int color) {
  if (text.empty()) return;
  const TextScope scope(hwnd, hdc, GetSysColor(IsWindowEnabled(hwnd) ? color : COLOR_GRAYTEXT));
  DrawTextW(hdc, text.data(), static_cast<int>(text.size()), &r, format);
}

void draw_text_at(HWND hwnd, HDC hdc, LONG x, LONG y, std::u16string_view text, COLORREF color, const RECT& clip) {
  if (text.empty()) return;
  const TextScope scope(hwnd, hdc, color);
  // A fixed top-left alignment places the text by its corner whatever the DC had, and neither uses
  // nor moves the current position; the old alignment is restored afterwards.
  const UINT align = SetTextAlign(hdc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  ExtTextOutW(hdc, x, y, ETO_CLIPPED, &clip, text.data(), static_cast<UINT>(text.size()), nullptr);
  SetTextAlign(hdc, align);
}

LONG text_width(HWND hwnd, std::u16string_view text) {
  if (text.empty()) return 0;
  const HDC hdc = GetDC(nullptr);
  // Without a screen DC, the width is estimated from the average character width, e.g. 5
  // characters * 6 = 30.
  if (hdc == nullptr) return static_cast<LONG>(text.size()) * char_width(hwnd);
  const HGDIOBJ old = SelectObject(hdc, font_of(hwnd));
  SIZE size{};
  GetTextExtentPoint32W(hdc, text.data(), static_cast<int>(text.size()), &size);
  if (old != nullptr) SelectObject(hdc, old);
  ReleaseDC(nullptr, hdc);
  return size.cx;
}

// Icons are looked up in the icon table and bitmaps in the GDI objects of kind Bitmap; a handle
// found in neither gives {0, 0}.
SIZE picture_size(HANDLE image, bool icon) {
  if (image == nullptr) return {0, 0};
  if (icon) {
    const icons::IconObject* object = icons::find(reinterpret_cast<HICON>(image));
    return object != nullptr ? SIZE{object->picture.width, object->picture.height} : SIZE{0, 0};
  }
  const auto object = gdi::find_object(reinterpret_cast<HGDIOBJ>(image), gdi::ObjectKind::Bitmap);
  return object != nullptr ? SIZE{object->bitmap.width, object->bitmap.height} : SIZE{0, 0};
}

void draw_picture(HDC hdc, HANDLE image, bool icon, POINT at) {
  if (image == nullptr) return;
  // Stored dots are 0x00RRGGBB, and RGB rebuilds them in COLORREF's byte order.
  const auto colour = [](std::uint32_t dot) { return RGB((dot >> 16) & 0xFF, (dot >> 8) & 0xFF, dot & 0xFF); };
  if (icon) {
    const icons::IconObject* object = icons::find(reinterpret_cast<HICON>(image));
    if (object == nullptr) return;
    const icons::Picture& p = object->picture;
    for (LONG y = 0; y < p.height; ++y) {
      for (LONG x = 0; x < p.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x);
        // The dot index is y * width + x. Dots past the end of the transparency mask count as
        // opaque, and dots past the end of the pixels are skipped.
        if (i < p.transparent.size() && p.transparent[i]) continue;
        if (i < p.pixels.size()) SetPixel(hdc, at.x + x, at.y + y, colour(p.pixels[i]));
      }
    }
    return;
  }
  const auto object = gdi::find_object(reinterpret_cast<HGDIOBJ>(image), gdi::ObjectKind::Bitmap);
  // The bitmap's make_dots must succeed and leave bits set, or nothing is drawn.
  if (object == nullptr || !object->bitmap.make_dots() || !object->bitmap.bits) return;
  gdi::Bitmap& b = object->bitmap;
  for (LONG y = 0; y < b.height; ++y) {
    const std::uint32_t* row = b.row(y);
    for (LONG x = 0; x < b.width; ++x) SetPixel(hdc, at.x + x, at.y + y, colour(row[x]));
  }
}

// The buffer has one extra unit for the terminator. Afterwards it is cut to the count
// GetWindowTextW reports, so a failed read gives an empty string.
std::u16string window_text(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
  const int got = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

// System colour brushes belong to the system and are never deleted here.
void fill(HDC hdc, const RECT& r, int color) { FillRect(hdc, &r, GetSysColorBrush(color)); }
void fill_brush(HDC hdc, const RECT& r, HBRUSH brush) { FillRect(hdc, &r, brush); }

namespace {

// Lines along the top and left in one colour, the bottom and right in another.
void edge(HDC hdc, const RECT& r, int top_left, int bottom_right) {
  // An empty or inverted rectangle draws nothing. The top and left lines stop one dot short, so
  // the bottom and right lines own the far corners. For r = {0, 0, 4, 3}: top {0,0,3,1}, left
  // {0,0,1,2}, bottom {0,2,4,3}, right {3,0,4,3}.
  if (r.right <= r.left || r.bottom <= r.top) return;
  fill(hdc, {r.left, r.top, r.right - 1, r.top + 1}, top_left);
  fill(hdc, {r.left, r.top, r.left + 1, r.bottom - 1}, top_left);
  fill(hdc, {r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
  fill(hdc, {r.right - 1, r.top, r.right, r.bottom}, bottom_right);
}

}  // namespace

// Draws two rings, the inner one inset by one dot. When r is 2 dots or less across, the inner ring
// draws nothing because of edge's guard.
void raised_edge(HDC hdc, const RECT& r) {
  edge(hdc, r, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
  edge(hdc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, COLOR_3DLIGHT, COLOR_BTNSHADOW);
}

void sunken_edge(HDC hdc, const RECT& r) {
  edge(hdc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
  edge(hdc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
}

// The shadow ring is one dot smaller at the bottom right, and the highlight ring is shifted one
// dot in. The highlight is drawn second, so it covers the shadow where they cross.
void etched_rect(HDC hdc, const RECT& r) {
  edge(hdc, {r.left, r.top, r.right - 1, r.bottom - 1}, COLOR_BTNSHADOW, COLOR_BTNSHADOW);
  edge(hdc, {r.left + 1, r.top + 1, r.right, r.bottom}, COLOR_BTNHIGHLIGHT, COLOR_BTNHIGHLIGHT);
}

// Draws solid dots in the window-text colour rather than inverting, so drawing it twice does not
// remove it. An empty rectangle draws nothing.
void focus_rect(HDC hdc, const RECT& r) {
  const COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
  for (LONG x = r.left; x < r.right; x += 2) {
    SetPixel(hdc, x, r.top, ink);
    SetPixel(hdc, x, r.bottom - 1, ink);
  }
  for (LONG y = r.top; y < r.bottom; y += 2) {
    SetPixel(hdc, r.left, y, ink);
    SetPixel(hdc, r.right - 1, y, ink);
  }
}

// size is a quarter of the shorter side, at least 1. For a 16 x 16 rectangle at the origin, cx =
// cy = 8 and size = 4. Pointing down, row 0 is 7 dots from x = 5 at y = 6, and row 3 is one dot at
// x = 8 on y = 9.
void arrow(HDC hdc, const RECT& r, Arrow direction, int color) {
  const LONG cx = (r.left + r.right) / 2;
  const LONG cy = (r.top + r.bottom) / 2;
  const LONG size = std::max<LONG>(1, std::min(r.right - r.left, r.bottom - r.top) / 4);
  for (LONG k = 0; k < size; ++k) {
    // Row k of the triangle: 2 (size - k) - 1 dots wide, the point last.
    const LONG half = size - 1 - k;
    RECT line{};
    switch (direction) {
      case Arrow::Down:
        line = {cx - half, cy - size / 2 + k, cx + half + 1, cy - size / 2 + k + 1};
        break;
      case Arrow::Up:
        line = {cx - half, cy + size / 2 - k, cx + half + 1, cy + size / 2 - k + 1};
        break;
      case Arrow::Right:
        line = {cx - size / 2 + k, cy - half, cx - size / 2 + k + 1, cy + half + 1};
        break;
      case Arrow::Left:
        line = {cx + size / 2 - k, cy - half, cx + size / 2 - k + 1, cy + half + 1};
        break;
    }
    fill(hdc, line, color);
  }
}

// Compares code unit by code unit after folding, and returns -1, 0 or 1. When one text is a prefix
// of the other, the shorter sorts first. For example, "abc" against "ABD" gives -1, and "Ab"
// against "abc" gives -1.
int compare_text(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = fold(a[i]);
    const char16_t y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// An empty prefix matches any text.
bool starts_with_text(std::u16string_view text, std::u16string_view prefix) {
  return prefix.size() <= text.size() && compare_text(text.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace controls

}  // namespace winplat::user
