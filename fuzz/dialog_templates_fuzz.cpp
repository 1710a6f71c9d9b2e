// Dialog templates (RT_DIALOG bytes, either form) into CreateDialogIndirectParamW, held in a
// GlobalAlloc block of exactly their size: nothing may be read beyond it, a dialog that is made
// has one child per item, and painting and destroying it leave no window behind.
#include <winplat/kernel.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/user.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// A control class the inputs can name ("F"), besides the predefined ordinals.
LRESULT CALLBACK control_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

INT_PTR CALLBACK dialog_proc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG ? TRUE : FALSE; }

HWND owner() {
  static HWND window = [] {
    WNDCLASSW wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = control_proc;
    wc.lpszClassName = u"F";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"F", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
  }();
  return window;
}

std::size_t count_children(HWND hwnd) {
  std::size_t n = 0;
  for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const HWND parent = owner();
  if (size == 0) return 0;
  const HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
  if (block == nullptr) return 0;
  std::memcpy(block, data, size);
  const auto* tmpl = static_cast<const DLGTEMPLATE*>(block);
  const HWND dialog = CreateDialogIndirectParamW(nullptr, tmpl, parent, dialog_proc, 0);
  if (dialog != nullptr) {
    // The item count is the template's: the classic form keeps it at offset 8, the extended at 16.
    const bool extended = size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF;
    const std::size_t at = extended ? 16 : 8;
    const DWORD style = extended ? static_cast<DWORD>(data[12] | (data[13] << 8) | (data[14] << 16) | (data[15] << 24))
                                 : static_cast<DWORD>(data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24));
    const std::size_t items = static_cast<std::size_t>(data[at] | (data[at + 1] << 8));
    if (!(style & DS_NOFAILCREATE)) check(count_children(dialog) == items);
    ShowWindow(dialog, SW_SHOW);
    winplat::testing::pump_messages(1000);
    DestroyWindow(dialog);
    check(!IsWindow(dialog));
  }
  GlobalFree(block);
  const auto tops = winplat::testing::top_level_windows();
  check(tops.size() == 1 && tops[0] == parent);
  return 0;
}
