// How the standard controls draw: their words, pictures, faces, edges and owner-drawn items, one
// routine for each thing that more than one control shows, so that every control draws it alike.
#pragma once

#include <winplat/user.h>

#include <string_view>

namespace winplat::user::controls {

// ---- Painting ------------------------------------------------------------------------------------

// WM_ENABLE, WM_ERASEBKGND and WM_PAINT for a control that covers its whole client area itself:
// a change of state asks for a repaint, erasing is left to `paint` (1), and WM_PAINT is
// BeginPaint, `paint`, EndPaint. With redrawing off (WM_SETREDRAW) nothing is drawn.
LRESULT paint_message(HWND hwnd, UINT msg, void (*paint)(HWND, HDC), bool redraw = true);
// BeginPaint, `paint`, EndPaint.
void paint_client(HWND hwnd, void (*paint)(HWND, HDC));

// Draws at once through a DC of the control, for what must show before the parent hears of a
// change (a list's new selection, a combo box's field, an owner-drawn button's press). Nothing for a
// control that does not show.
template <typename Draw>
void draw_at_once(HWND hwnd, Draw&& draw) {
  if (!IsWindowVisible(hwnd)) return;
  const HDC hdc = GetDC(hwnd);
  if (hdc == nullptr) return;
  draw(hdc);
  ReleaseDC(hwnd, hdc);
}

// The brush the parent picks with WM_CTLCOLOR*, else the system colour's.
HBRUSH parent_brush(HWND hwnd, UINT ctlcolor, HDC hdc, int fallback_color);
// Fills r with that brush and returns it.
HBRUSH fill_background(HWND hwnd, HDC hdc, const RECT& r, UINT ctlcolor, int fallback_color);

// ---- Words ---------------------------------------------------------------------------------------

// WM_SETFONT, the font kept in `font` and the control repainted when lParam asks (and redrawing
// is on), and WM_GETFONT.
LRESULT font_message(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, HFONT& font, bool redraw = true);
// The control's font: WM_GETFONT, else the dialog face.
HGDIOBJ font_of(HWND hwnd);
// Text in the control's font with DrawTextW, on a transparent background, in the system colour
// given (grey text when the control is disabled). Every control draws its words through these
// two, so that they all look and measure alike.
void draw_label(HWND hwnd, HDC hdc, std::u16string_view text, RECT r, UINT format, int color);
// One line of text in the control's font with its top-left corner at (x, y), clipped to `clip`,
// transparent behind, in the colour given as is.
void draw_text_at(HWND hwnd, HDC hdc, LONG x, LONG y, std::u16string_view text, COLORREF color, const RECT& clip);
// How wide one line of text is in the control's font.
LONG text_width(HWND hwnd, std::u16string_view text);

// An item of a list or a combo box's field: its words two dots in, centred vertically, no prefix
// characters; a selected item on the highlight with light words, else on what is there; the focus
// rectangle around it when focused.
void draw_text_item(HWND hwnd, HDC hdc, std::u16string_view text, const RECT& r, bool selected, bool focused);

// ---- Pictures ------------------------------------------------------------------------------------

// An icon (HICON) or a bitmap (HBITMAP): its size ({0, 0} for a handle that names none), and
// the picture drawn with its top-left corner at `at` (an icon's transparent dots left alone).
SIZE picture_size(HANDLE image, bool icon);
void draw_picture(HDC hdc, HANDLE image, bool icon, POINT at);

// ---- Faces and edges -----------------------------------------------------------------------------

void fill(HDC hdc, const RECT& r, int color);
void fill_brush(HDC hdc, const RECT& r, HBRUSH brush);
// A line one dot wide around the inside of r.
void frame_rect(HDC hdc, const RECT& r, int color);
// The classic 2-pixel edges: raised (buttons) and sunken (fields); 1-pixel etched lines.
void raised_edge(HDC hdc, const RECT& r);
void sunken_edge(HDC hdc, const RECT& r);
void etched_rect(HDC hdc, const RECT& r);
// A dotted rectangle, every other dot, as focus rectangles are drawn.
void focus_rect(HDC hdc, const RECT& r);
// A small solid triangle pointing down, up, left or right inside r.
enum class Arrow { Up, Down, Left, Right };
void arrow(HDC hdc, const RECT& r, Arrow direction, int color);
// A small button with an arrow on it (a combo box's, a scroll bar's): raised, or flat with a
// shadow along its top and left while pressed; the arrow grey when the control is disabled.
void arrow_button(HDC hdc, const RECT& r, Arrow direction, bool pressed, bool enabled);

// ---- Owner-drawn controls ------------------------------------------------------------------------

// What WM_DRAWITEM tells the parent of `control` (the window it names, whose id it carries).
struct OwnerDrawnItem {
  UINT type = 0;  // ODT_*
  HWND control = nullptr;
  UINT item = 0;
  UINT action = ODA_DRAWENTIRE;
  UINT state = 0;  // ODS_*
  RECT rect{};
  ULONG_PTR data = 0;
};
void ask_owner_to_draw(HDC hdc, const OwnerDrawnItem& item);

}  // namespace winplat::user::controls
