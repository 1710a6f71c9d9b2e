// Pieces the standard controls share, and their registration.
#include "user/controls.h"
#include "user/user_state.h"

#include <winplat/kernel.h>

#include <algorithm>

namespace winplat::user {

void register_control_classes() {
  register_button_class();
  register_edit_class();
  register_static_class();
  register_listbox_classes();
  register_combo_class();
  register_scrollbar_class();
}

namespace controls {

void register_control(LPCWSTR name, WNDPROC proc, UINT style) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra_bytes;
  wc.lpszClassName = name;
  register_system_class(wc);
}

namespace {

SIZE base_units(HWND hwnd) {
  RECT r{0, 0, 4, 8};
  const HWND parent = GetParent(hwnd);
  const DWORD saved = GetLastError();
  if (parent != nullptr && MapDialogRect(parent, &r)) return {std::max<LONG>(1, r.right), std::max<LONG>(1, r.bottom)};
  SetLastError(saved);
  return {6, 13};
}

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

int line_height(HWND hwnd) { return base_units(hwnd).cy; }
int char_width(HWND hwnd) { return base_units(hwnd).cx; }

std::u16string window_text(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<std::size_t>(std::max(length, 0)) + 1, u'\0');
  const int got = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

int compare_text(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = fold(a[i]);
    const char16_t y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool starts_with_text(std::u16string_view text, std::u16string_view prefix) {
  return prefix.size() <= text.size() && compare_text(text.substr(0, prefix.size()), prefix) == 0;
}

}  // namespace controls

}  // namespace winplat::user
