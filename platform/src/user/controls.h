// What the standard controls share: their registration, per-window state in the extra bytes,
// notifications to the parent, and the few drawing pieces of the classic look.
#pragma once

#include <winplat/user.h>

#include <string>

namespace winplat::user {

// Registers Button, Edit, Static, ListBox, ComboBox, ComboLBox and ScrollBar as USER's own classes.
void register_control_classes();

void register_button_class();
void register_edit_class();
void register_static_class();
void register_listbox_classes();
void register_combo_class();
void register_scrollbar_class();

// A window of the Button class (subclassed or not).
bool is_button_window(HWND hwnd);

namespace controls {

// Each control keeps one record behind the pointer in its first extra bytes, made at WM_NCCREATE
// and freed at WM_NCDESTROY.
inline constexpr int state_slot = 0;
inline constexpr int extra_bytes = static_cast<int>(sizeof(void*));

template <typename T>
T* state_of(HWND hwnd) {
  return reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, state_slot));
}

template <typename T>
void attach_state(HWND hwnd, T* record) {
  SetWindowLongPtrW(hwnd, state_slot, reinterpret_cast<LONG_PTR>(record));
}

template <typename T>
void free_state(HWND hwnd) {
  delete state_of<T>(hwnd);
  SetWindowLongPtrW(hwnd, state_slot, 0);
}

inline DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// WM_COMMAND to the parent with the control's id and the code: a direct call, so notifications
// arrive in the order the control sends them.
inline void notify(HWND hwnd, int code) {
  const HWND parent = GetParent(hwnd);
  if (parent != nullptr) {
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), static_cast<WORD>(code)), reinterpret_cast<LPARAM>(hwnd));
  }
}

// The brush the parent picks with WM_CTLCOLOR*, else the system colour's.
HBRUSH parent_brush(HWND hwnd, UINT ctlcolor, HDC hdc, int fallback_color);

// The line height and the average character width of the control's text: the parent dialog's
// base units, the 8-point dialog face's 13 x 6 elsewhere. They stand in for font metrics.
int line_height(HWND hwnd);
int char_width(HWND hwnd);

// The control's font: WM_GETFONT, else the dialog face.
HGDIOBJ font_of(HWND hwnd);

// Text in the control's font (WM_GETFONT, else the dialog face) with DrawTextW, on a transparent
// background, in the system colour given (grey text when the control is disabled). Every control
// draws its words through these two, so that they all look and measure alike.
void draw_label(HWND hwnd, HDC hdc, std::u16string_view text, RECT r, UINT format, int color);
// One line of text in the control's font with its top-left corner at (x, y), clipped to `clip`,
// transparent behind, in the colour given as is.
void draw_text_at(HWND hwnd, HDC hdc, LONG x, LONG y, std::u16string_view text, COLORREF color, const RECT& clip);
// How wide one line of text is in the control's font.
LONG text_width(HWND hwnd, std::u16string_view text);

// An icon (HICON) or a bitmap (HBITMAP): its size ({0, 0} for a handle that names none), and
// the picture drawn with its top-left corner at `at` (an icon's transparent dots left alone).
SIZE picture_size(HANDLE image, bool icon);
void draw_picture(HDC hdc, HANDLE image, bool icon, POINT at);
// The window's text.
std::u16string window_text(HWND hwnd);

void fill(HDC hdc, const RECT& r, int color);
void fill_brush(HDC hdc, const RECT& r, HBRUSH brush);
// The classic 2-pixel edges: raised (buttons) and sunken (fields); 1-pixel etched lines.
void raised_edge(HDC hdc, const RECT& r);
void sunken_edge(HDC hdc, const RECT& r);
void etched_rect(HDC hdc, const RECT& r);
// A dotted rectangle, every other dot, as focus rectangles are drawn.
void focus_rect(HDC hdc, const RECT& r);
// A small solid triangle pointing down, up, left or right inside r.
enum class Arrow { Up, Down, Left, Right };
void arrow(HDC hdc, const RECT& r, Arrow direction, int color);

// Case-insensitive comparison of item texts, as lists sort and search.
int compare_text(std::u16string_view a, std::u16string_view b);
bool starts_with_text(std::u16string_view text, std::u16string_view prefix);

}  // namespace controls

}  // namespace winplat::user
