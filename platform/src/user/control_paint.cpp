// How the standard controls draw: words, pictures, faces, edges and owner-drawn items.
#include "user/control_paint.h"

#include "user/controls.h"

#include "gdi/gdi_objects.h"
#include "loader/icons.h"

#include <algorithm>

namespace winplat::user::controls {

// BeginPaint and EndPaint always come in a pair, which validates the update region; with no DC,
// nothing is painted.
void paint_client(HWND hwnd, void (*paint)(HWND, HDC)) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hwnd, &ps);
  if (hdc == nullptr) return;
  paint(hwnd, hdc);
  EndPaint(hwnd, &ps);
}

LRESULT paint_message(HWND hwnd, UINT msg, void (*paint)(HWND, HDC), bool redraw) {
  // Claims the background as erased, because the paint functions fill their own backgrounds.
  if (msg == WM_ERASEBKGND) return 1;
  if (msg == WM_ENABLE) {
    if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
    return 0;
  }
  // With redraw off, an empty painter still runs BeginPaint and EndPaint, so the region is
  // validated and WM_PAINT does not keep coming back.
  paint_client(hwnd, redraw ? paint : [](HWND, HDC) {});
  return 0;
}

// Asks the parent for a WM_CTLCOLOR* brush, with the control's DC in wparam and its handle in
// lparam. Without a parent, or when the parent answers null, it uses the system colour brush.
HBRUSH parent_brush(HWND hwnd, UINT ctlcolor, HDC hdc, int fallback_color) {
  const HWND parent = GetParent(hwnd);
  HBRUSH brush = nullptr;
  if (parent != nullptr) {
    brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, ctlcolor, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(hwnd)));
  }
  return brush != nullptr ? brush : GetSysColorBrush(fallback_color);
}

HBRUSH fill_background(HWND hwnd, HDC hdc, const RECT& r, UINT ctlcolor, int fallback_color) {
  const HBRUSH brush = parent_brush(hwnd, ctlcolor, hdc, fallback_color);
  fill_brush(hdc, r, brush);
  return brush;
}

// ---- Words ---------------------------------------------------------------------------------------

LRESULT font_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, HFONT& font, bool redraw) {
  // Any message other than WM_GETFONT is taken as WM_SETFONT. A nonzero low word of lparam asks
  // for a repaint, when redraw is on.
  if (msg == WM_GETFONT) return reinterpret_cast<LRESULT>(font);
  font = reinterpret_cast<HFONT>(wparam);
  if (LOWORD(lparam) && redraw) InvalidateRect(hwnd, nullptr, TRUE);
  return 0;
}

HGDIOBJ font_of(HWND hwnd) {
  const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  // A control with no font set draws with DEFAULT_GUI_FONT.
  return font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT);
}

namespace {

// The control's font and a colour on a DC, transparent behind, for as long as it lives.
class TextScope {
 public:
  TextScope(HWND hwnd, HDC hdc, COLORREF color)
      : hdc_(hdc), font_(SelectObject(hdc, font_of(hwnd))), mode_(SetBkMode(hdc, TRANSPARENT)), color_(SetTextColor(hdc, color)) {}
  // Restores the colour, the mode and the font in reverse order of setting.
  ~TextScope() {
    SetTextColor(hdc_, color_);
    SetBkMode(hdc_, mode_);
    // A null previous font means the selection failed, so there is nothing to put back.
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

void draw_label(HWND hwnd, HDC hdc, std::u16string_view text, RECT r, UINT format, int color) {
  if (text.empty()) return;
  // A disabled control draws in COLOR_GRAYTEXT, whatever colour is asked for.
  const TextScope scope(hwnd, hdc, GetSysColor(IsWindowEnabled(hwnd) ? color : COLOR_GRAYTEXT));
  DrawTextW(hdc, text.data(), static_cast<int>(text.size()), &r, format);
}

void draw_text_at(HWND hwnd, HDC hdc, LONG x, LONG y, std::u16string_view text, COLORREF color, const RECT& clip) {
  if (text.empty()) return;
  const TextScope scope(hwnd, hdc, color);
  // The alignment makes x, y the top-left of the text and is restored afterwards.
  const UINT align = SetTextAlign(hdc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  ExtTextOutW(hdc, x, y, ETO_CLIPPED, &clip, text.data(), static_cast<UINT>(text.size()), nullptr);
  SetTextAlign(hdc, align);
}

LONG text_width(HWND hwnd, std::u16string_view text) {
  if (text.empty()) return 0;
  const HDC hdc = GetDC(nullptr);
  // With no screen DC, the width is estimated as the number of characters times char_width.
  if (hdc == nullptr) return static_cast<LONG>(text.size()) * char_width(hwnd);
  const HGDIOBJ old = SelectObject(hdc, font_of(hwnd));
  SIZE size{};
  GetTextExtentPoint32W(hdc, text.data(), static_cast<int>(text.size()), &size);
  if (old != nullptr) SelectObject(hdc, old);
  ReleaseDC(nullptr, hdc);
  return size.cx;
}

void draw_text_item(HWND hwnd, HDC hdc, std::u16string_view text, const RECT& r, bool selected, bool focused) {
  // Selected items get a highlight background, and their text is drawn 2 dots in from the left.
  if (selected) fill(hdc, r, COLOR_HIGHLIGHT);
  draw_label(hwnd, hdc, text, {r.left + 2, r.top, r.right, r.bottom}, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
             selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  if (focused) focus_rect(hdc, r);
}

// ---- Pictures ------------------------------------------------------------------------------------

SIZE picture_size(HANDLE image, bool icon) {
  // Gives 0 by 0 for a null handle or one the icon or GDI tables do not know.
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
  // Turns a dot held as red, green and blue bytes, high to low, into a COLORREF.
  const auto colour = [](std::uint32_t dot) { return RGB((dot >> 16) & 0xFF, (dot >> 8) & 0xFF, dot & 0xFF); };
  if (icon) {
    const icons::IconObject* object = icons::find(reinterpret_cast<HICON>(image));
    if (object == nullptr) return;
    const icons::Picture& p = object->picture;
    // Icons are drawn one dot at a time, skipping transparent ones; both indices are
    // bounds-checked.
    for (LONG y = 0; y < p.height; ++y) {
      for (LONG x = 0; x < p.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x);
        if (i < p.transparent.size() && p.transparent[i]) continue;
        if (i < p.pixels.size()) SetPixel(hdc, at.x + x, at.y + y, colour(p.pixels[i]));
      }
    }
    return;
  }
  const auto object = gdi::find_object(reinterpret_cast<HGDIOBJ>(image), gdi::ObjectKind::Bitmap);
  // Nothing is drawn when make_dots fails or the bitmap has no bits.
  if (object == nullptr || !object->bitmap.make_dots() || !object->bitmap.bits) return;
  gdi::Bitmap& b = object->bitmap;
  for (LONG y = 0; y < b.height; ++y) {
    const std::uint32_t* row = b.row(y);
    for (LONG x = 0; x < b.width; ++x) SetPixel(hdc, at.x + x, at.y + y, colour(row[x]));
  }
}

// ---- Faces and edges -----------------------------------------------------------------------------

void fill(HDC hdc, const RECT& r, int color) { FillRect(hdc, &r, GetSysColorBrush(color)); }
void fill_brush(HDC hdc, const RECT& r, HBRUSH brush) { FillRect(hdc, &r, brush); }

// A frame one dot wide, made of four thin fills.
void frame_rect(HDC hdc, const RECT& r, int color) {
  fill(hdc, {r.left, r.top, r.right, r.top + 1}, color);
  fill(hdc, {r.left, r.bottom - 1, r.right, r.bottom}, color);
  fill(hdc, {r.left, r.top, r.left + 1, r.bottom}, color);
  fill(hdc, {r.right - 1, r.top, r.right, r.bottom}, color);
}

namespace {

// Lines along the top and left in one colour, the bottom and right in another.
void edge(HDC hdc, const RECT& r, int top_left, int bottom_right) {
  // An empty or inverted rect draws nothing.
  if (r.right <= r.left || r.bottom <= r.top) return;
  // The top and left lines stop one dot short, so the bottom-right colour takes both far corners.
  fill(hdc, {r.left, r.top, r.right - 1, r.top + 1}, top_left);
  fill(hdc, {r.left, r.top, r.left + 1, r.bottom - 1}, top_left);
  fill(hdc, {r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
  fill(hdc, {r.right - 1, r.top, r.right, r.bottom}, bottom_right);
}

}  // namespace

// Two rings: the outer one light above and dark below, the inner one a step softer.
void raised_edge(HDC hdc, const RECT& r) {
  edge(hdc, r, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW);
  edge(hdc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, COLOR_3DLIGHT, COLOR_BTNSHADOW);
}

// The colours of raised_edge swapped top for bottom, so the area looks pressed in.
void sunken_edge(HDC hdc, const RECT& r) {
  edge(hdc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
  edge(hdc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
}

// Two shadow and highlight outlines one dot apart give a grooved line.
void etched_rect(HDC hdc, const RECT& r) {
  edge(hdc, {r.left, r.top, r.right - 1, r.bottom - 1}, COLOR_BTNSHADOW, COLOR_BTNSHADOW);
  edge(hdc, {r.left + 1, r.top + 1, r.right, r.bottom}, COLOR_BTNHIGHLIGHT, COLOR_BTNHIGHLIGHT);
}

// Every other dot, giving a dotted frame in the window text colour.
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

void arrow(HDC hdc, const RECT& r, Arrow direction, int color) {
  const LONG cx = (r.left + r.right) / 2;
  const LONG cy = (r.top + r.bottom) / 2;
  // The arrow is a quarter of the shorter side, at least 1. e.g. a 16 by 15 button gives size 3,
  // so a down arrow has rows 5, 3 and 1 dots wide, starting one row above the centre.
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

void arrow_button(HDC hdc, const RECT& r, Arrow direction, bool pressed, bool enabled) {
  fill(hdc, r, COLOR_BTNFACE);
  // Pressed, the button is flat, with a shadow line only on top and left; the arrow is not
  // shifted.
  if (pressed) {
    fill(hdc, {r.left, r.top, r.right, r.top + 1}, COLOR_BTNSHADOW);
    fill(hdc, {r.left, r.top, r.left + 1, r.bottom}, COLOR_BTNSHADOW);
  } else {
    raised_edge(hdc, r);
  }
  arrow(hdc, r, direction, enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
}

// ---- Owner-drawn controls ------------------------------------------------------------------------

void ask_owner_to_draw(HDC hdc, const OwnerDrawnItem& item) {
  DRAWITEMSTRUCT dis{};
  dis.CtlType = item.type;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(item.control));
  dis.itemID = item.item;
  dis.itemAction = item.action;
  dis.itemState = item.state;
  dis.hwndItem = item.control;
  dis.hDC = hdc;
  dis.rcItem = item.rect;
  dis.itemData = item.data;
  if (const HWND parent = GetParent(item.control)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

}  // namespace winplat::user::controls
