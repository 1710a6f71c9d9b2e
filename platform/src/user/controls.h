// What the standard controls share: their registration, per-window state in the extra bytes,
// notifications to the parent, metrics and item texts. How they draw is in control_paint.h.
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

// Registers a standard control class as USER's own, its extra bytes holding the record.
void register_control(LPCWSTR name, WNDPROC proc, UINT style);

inline DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// WM_COMMAND to the parent with the control's id and the code: a direct call, so notifications
// arrive in the order the control sends them.
inline void notify(HWND hwnd, int code) {
  const HWND parent = GetParent(hwnd);
  if (parent != nullptr) {
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), static_cast<WORD>(code)), reinterpret_cast<LPARAM>(hwnd));
  }
}

// The line height and the average character width of the control's text: the parent dialog's
// base units, the 8-point dialog face's 13 x 6 elsewhere. They stand in for font metrics.
int line_height(HWND hwnd);
int char_width(HWND hwnd);

// The window's text.
std::u16string window_text(HWND hwnd);

// Case-insensitive comparison of item texts, as lists sort and search.
int compare_text(std::u16string_view a, std::u16string_view b);
bool starts_with_text(std::u16string_view text, std::u16string_view prefix);

}  // namespace controls

}  // namespace winplat::user
