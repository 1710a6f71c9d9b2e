// qvsu70ScrollEx and qvsu70ScrollRGB: one or three slider bars, each with a read-only number box
// beside it; the three-colour one also has two buttons that move all three bars together. The
// keyboard reaches them through the number boxes' subclass procedures.
#include "library_state.h"
#include "spin_text.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace dlgctl {

namespace {

// Bit in a record's state that set_disabled sets and clears; creation sets it when the control has
// WS_DISABLED.
constexpr WORD kDisabled = 0x8000;
// Row k of the three-colour control uses kRowPictures[k] and the child ids MXB_ID_RGB_RED_BOX + k
// and MXB_ID_RGB_RED_BAR + k.
constexpr int kRows = 3;
const WCHAR* const kRowPictures[kRows] = {u"RedBar", u"GreenBar", u"BlueBar"};

// The records live in movable, zero-filled global blocks, found through the first extra bytes.
struct ExRecord {
  // Record of a one-bar control: the number box, the bar, the last value, the box width and the
  // box's window procedure from before subclassing.
  WORD state;
  DWORD style;
  HWND box;
  HWND bar;
  LONG value;
  LONG box_width;
  WNDPROC previous;
};

// Record of the three-colour control; each array is indexed by row, 0 to 2.
struct RgbRecord {
  WORD state;
  DWORD style;
  HWND boxes[kRows];
  HWND bars[kRows];
  HWND minus;
  HWND plus;
  LONG values[kRows];
  LONG box_width;
  int last_row;  // 1 red, 2 green, 3 blue
  WNDPROC previous[kRows];
};

// The locked record of a compound control, unlocked when it goes out of scope; null when the
// window has none (not created yet, or destroyed).
template <typename Record>
class Locked {
 public:
  // The block handle lives at extra-byte offset 0. A failed lock leaves record_ null, and operator
  // bool then reports that.
  explicit Locked(HWND hwnd) : block_(reinterpret_cast<HGLOBAL>(GetWindowLongPtrW(hwnd, 0))) {
    if (block_ != nullptr) record_ = static_cast<Record*>(GlobalLock(block_));
  }
  // Only a lock that succeeded is undone.
  ~Locked() {
    if (record_ != nullptr) GlobalUnlock(block_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
  // Returns null when there is no record, so callers test operator bool first.
  Record* operator->() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  HGLOBAL block_;
  Record* record_ = nullptr;
};

// GHND gives a movable, zero-filled block, so every handle, value and state starts as 0. The
// destroy and enable paths skip children whose handles are still null.
template <typename Record>
bool allocate(HWND hwnd) {
  const HGLOBAL block = GlobalAlloc(GHND, sizeof(Record));
  if (block == nullptr) return false;
  SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(block));
  return true;
}

// The slot is cleared before the block is freed, so any later Locked finds no record and each
// handler takes its no-record branch.
void release_record(HWND hwnd) {
  const auto block = reinterpret_cast<HGLOBAL>(GetWindowLongPtrW(hwnd, 0));
  SetWindowLongPtrW(hwnd, 0, 0);
  if (block != nullptr) GlobalFree(block);
}

// The box's text is the value as FormatSpinValue formats it into 18 characters.
void write_number(HWND box, LONG value) {
  WCHAR text[18];
  FormatSpinValue(value, 1, text);
  SetWindowTextW(box, text);
}

// The edit box keeps a dot clear of its text at each side.
constexpr LONG kBoxMargins = 2;

// The width of the number boxes: three of the widest digit or minus sign in the parent's font (the
// sliders' values run from -50 to 999), and the box's margins, so that "100" shows whole.
LONG box_width(HWND hwnd, HFONT font) {
  // With a null font, the measurement uses the DC's current font.
  const HDC hdc = GetDC(hwnd);
  const HGDIOBJ old = font != nullptr ? SelectObject(hdc, reinterpret_cast<HGDIOBJ>(font)) : nullptr;
  LONG widest = 0;
  for (const WCHAR c : std::u16string_view(u"0123456789-")) {
    SIZE size{};
    GetTextExtentPoint32W(hdc, &c, 1, &size);
    widest = std::max(widest, size.cx);
  }
  if (old != nullptr) SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  // For example, a widest glyph of 7 dots gives 3 × 7 + 2 = 23.
  return 3 * widest + kBoxMargins;
}

// The box is a right-aligned, read-only edit that is a tab stop. The caller's style adds only bits
// such as WS_DISABLED or WS_GROUP. The font is set without a redraw.
HWND make_box(HWND hwnd, int id, DWORD style, RECT r, HFONT font) {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE));
  const HWND box = CreateWindowExW(0, u"EDIT", u"", style | WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_READONLY | ES_RIGHT, r.left,
                                   r.top, r.right - r.left, r.bottom - r.top, hwnd,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (box != nullptr && font != nullptr) SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return box;
}

void paint_bevels(HWND hwnd, const RECT* rects, int count) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hwnd, &ps);
  if (hdc == nullptr) return;
  for (int k = 0; k < count; ++k) draw_bevel(hdc, rects[k], Bevel::Sunken);
  EndPaint(hwnd, &ps);
}

// The messages both compound controls pass on to their page.
bool forward_to_parent(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (msg == WM_HELP) {
    if (lParam != 0) reinterpret_cast<HELPINFO*>(lParam)->hItemHandle = reinterpret_cast<HANDLE>(hwnd);
    result = DefWindowProcW(hwnd, msg, wParam, lParam);
    return true;
  }
  if (msg == WM_SETCURSOR) {
    PostMessageW(GetParent(hwnd), WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), lParam);
    result = 0;
    return true;
  }
  return false;
}

// A nonzero wParam, meaning enabled, clears kDisabled; zero sets it.
void set_disabled(WORD& state, WPARAM enabled) { state = enabled ? static_cast<WORD>(state & ~kDisabled) : static_cast<WORD>(state | kDisabled); }

// The children are disabled with the control, so that every part of it draws greyed.
void enable_children(std::initializer_list<HWND> children, WPARAM enabled) {
  for (const HWND child : children) {
    if (child != nullptr) EnableWindow(child, enabled ? TRUE : FALSE);
  }
}

// ---- ScrollEx --------------------------------------------------------------------------------

LRESULT create_ex(HWND hwnd, const CREATESTRUCTW* cs) {
  // Returning -1 from WM_CREATE makes window creation fail.
  if (!allocate<ExRecord>(hwnd)) return -1;
  Locked<ExRecord> record(hwnd);
  if (!record) return -1;
  // The parent's font, which may be null, sizes and dresses the number box.
  const auto font = reinterpret_cast<HFONT>(SendMessageW(GetParent(hwnd), WM_GETFONT, 0, 0));
  RECT r{};
  GetClientRect(hwnd, &r);
  record->style = cs->style;
  if (cs->style & WS_DISABLED) record->state = kDisabled;
  record->box_width = box_width(hwnd, font);
  const LONG w = record->box_width;
  // For example, with a 100 × 20 client area and w = 23, the box spans (2,4)–(25,18). It stays
  // inside the first bevel painted in WM_PAINT, (0,0)–(27,20).
  record->box = make_box(hwnd, MXB_ID_SCROLLEX_BOX, cs->style & WS_DISABLED, {r.left + 2, r.top + 4, r.left + 2 + w, r.top + 4 + (r.bottom - r.top) - 6}, font);
  WCHAR picture[65];
  // The control's window text names the picture of its bar.
  read_window_text(hwnd, picture);
  // With the same numbers, the bar spans (30,2)–(98,18), inside the second bevel (28,0)–(100,20).
  const RECT bar{r.left + w + 7, r.top + 2, r.right - 2, r.bottom - 2};
  // WS_TABSTOP and WS_GROUP are stripped, so the tab key lands only on the number box.
  record->bar = MxbCreateScrollWindow(hwnd, MXB_ID_SCROLLEX_BAR, cs->style & ~(WS_TABSTOP | WS_GROUP), picture, &bar);
  if (record->box == nullptr || record->bar == nullptr) return -1;
  // The old procedure is kept so W672EditProc can pass every message on to it.
  record->previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(record->box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(W672EditProc)));
  return 0;
}

// ---- ScrollRGB -------------------------------------------------------------------------------

LRESULT create_rgb(HWND hwnd, const CREATESTRUCTW* cs) {
  if (!allocate<RgbRecord>(hwnd)) return -1;
  Locked<RgbRecord> record(hwnd);
  if (!record) return -1;
  const auto font = reinterpret_cast<HFONT>(SendMessageW(GetParent(hwnd), WM_GETFONT, 0, 0));
  RECT r{};
  GetClientRect(hwnd, &r);
  // a is the height of one row. For example, a 60-dot client area gives a = 20.
  const LONG a = (r.bottom - r.top) / kRows;
  record->style = cs->style;
  if (cs->style & WS_DISABLED) record->state = kDisabled;
  // Focus starts on the red row's box.
  record->last_row = 1;
  record->box_width = box_width(hwnd, font);
  const LONG w = record->box_width;
  const DWORD child_style = cs->style & ~(WS_TABSTOP | WS_GROUP);
  for (int k = 0; k < kRows; ++k) {
    // Each box starts a dialog group. With a = 20 and w = 23, row 1's box spans (2,25)–(25,38).
    record->boxes[k] = make_box(hwnd, MXB_ID_RGB_RED_BOX + k, WS_GROUP | (cs->style & WS_DISABLED), {r.left + 2, k * a + 5, r.left + 2 + w, k * a + 5 + a - 7}, font);
    // With the same numbers, row 1's bar spans (39,22)–(right−13,38).
    const RECT bar{r.left + w + 16, k * a + 2, r.right - 13, (k + 1) * a - 2};
    record->bars[k] = MxbCreateScrollWindow(hwnd, MXB_ID_RGB_RED_BAR + k, child_style, kRowPictures[k], &bar);
    if (record->boxes[k] == nullptr || record->bars[k] == nullptr) return -1;
    record->previous[k] = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(record->boxes[k], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(W672EditProcRGB)));
  }
  // The minus button spans all three rows, between the boxes and the bars (28 to 38 when w = 23).
  // The plus button takes the last 10 dots on the right.
  const RECT minus{r.left + w + 5, r.top, r.left + w + 15, r.bottom};
  const RECT plus{r.right - 10, r.top, r.right, r.bottom};
  record->minus = MxbCreateButtonWindow(hwnd, MXB_ID_RGB_MINUS, child_style | 0x08, u"ScrollRGBMinus", &minus);
  record->plus = MxbCreateButtonWindow(hwnd, MXB_ID_RGB_PLUS, child_style | 0x04, u"ScrollRGBPlus", &plus);
  return record->minus != nullptr && record->plus != nullptr ? 0 : -1;
}

// Each bar is stepped by by, and its MXBM_STEP result becomes the stored value and the box text.
// The page is then told once, with lParam 0. The lock is closed before posting.
void rgb_step_all(HWND hwnd, int by) {
  {
    Locked<RgbRecord> record(hwnd);
    if (!record) return;
    for (int k = 0; k < kRows; ++k) {
      record->values[k] = static_cast<LONG>(SendMessageW(record->bars[k], MXBM_STEP, static_cast<WPARAM>(by), 0));
      write_number(record->boxes[k], record->values[k]);
    }
  }
  PostMessageW(GetParent(hwnd), MXBM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), 0);
}

}  // namespace

}  // namespace dlgctl

extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbScrollExWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace dlgctl;
  LRESULT result = 0;
  // WM_HELP and WM_SETCURSOR are settled here and never reach the switch.
  if (forward_to_parent(hwnd, msg, wParam, lParam, result)) return result;
  switch (msg) {
    case WM_CREATE:
      return create_ex(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    case WM_DESTROY: {
      HWND children[2] = {};
      // The handles are copied out under the lock, and the children are destroyed after it is
      // released. Only then is the record freed.
      if (Locked<ExRecord> record(hwnd); record) children[0] = record->box, children[1] = record->bar;
      for (const HWND child : children) if (child != nullptr) DestroyWindow(child);
      release_record(hwnd);
      return 0;
    }
    case WM_PAINT: {
      Locked<ExRecord> record(hwnd);
      RECT r{};
      GetClientRect(hwnd, &r);
      // Without a record, w is 0 and only the bevels' positions change.
      const LONG w = record ? record->box_width : 0;
      const RECT bevels[2] = {{r.left, r.top, r.left + w + 4, r.bottom}, {r.left + w + 5, r.top, r.right, r.bottom}};
      paint_bevels(hwnd, bevels, 2);
      return 0;
    }
    case WM_SETFOCUS:
      // Focus given to the control passes straight to its number box.
      if (Locked<ExRecord> record(hwnd); record) SetFocus(record->box);
      return 0;
    case WM_ENABLE: {
      HWND box = nullptr;
      HWND bar = nullptr;
      if (Locked<ExRecord> record(hwnd); record) {
        set_disabled(record->state, wParam);
        box = record->box;
        bar = record->bar;
      }
      // The bit is updated under the lock; the children are enabled or disabled after it is
      // released.
      enable_children({box, bar}, wParam);
      return 0;
    }
    case MXBM_GETVALUE: {
      Locked<ExRecord> record(hwnd);
      // Returns the cached value, or 0 when there is no record; wParam is ignored.
      return record ? record->value : 0;
    }
    case MXBM_SETVALUE: {
      Locked<ExRecord> record(hwnd);
      if (!record) return 0;
      // Here wParam is the value. It is stored as given and not read back from the bar.
      record->value = static_cast<LONG>(wParam);
      SendMessageW(record->bar, MXBM_SETVALUE, wParam, 0);
      write_number(record->box, record->value);
      return 0;
    }
    case MXBM_SETRANGE: {
      Locked<ExRecord> record(hwnd);
      // The bar's own answer is returned.
      return record ? SendMessageW(record->bar, MXBM_SETRANGE, wParam, lParam) : 0;
    }
    case MXBM_NOTIFY: {
      // Only notifications from its own bar count; their lParam carries the new value.
      if (wParam != MXB_ID_SCROLLEX_BAR) return 0;
      {
        Locked<ExRecord> record(hwnd);
        if (!record) return 0;
        record->value = static_cast<LONG>(lParam);
        write_number(record->box, record->value);
      }
      // The page gets the control's id and the same value.
      PostMessageW(GetParent(hwnd), MXBM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), lParam);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbScrollRGBWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace dlgctl;
  LRESULT result = 0;
  if (forward_to_parent(hwnd, msg, wParam, lParam, result)) return result;
  switch (msg) {
    case WM_CREATE:
      return create_rgb(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    case WM_DESTROY: {
      HWND children[2 * kRows + 2] = {};
      if (Locked<RgbRecord> record(hwnd); record) {
        // The layout matches create_rgb: boxes, then bars, then minus, then plus.
        for (int k = 0; k < kRows; ++k) children[k] = record->boxes[k], children[kRows + k] = record->bars[k];
        children[2 * kRows] = record->minus;
        children[2 * kRows + 1] = record->plus;
      }
      for (const HWND child : children) if (child != nullptr) DestroyWindow(child);
      release_record(hwnd);
      return 0;
    }
    case WM_PAINT: {
      Locked<RgbRecord> record(hwnd);
      RECT r{};
      GetClientRect(hwnd, &r);
      const LONG a = (r.bottom - r.top) / kRows;
      const LONG w = record ? record->box_width : 0;
      RECT bevels[2 * kRows];
      for (int k = 0; k < kRows; ++k) {
        // For example, with a = 20 and w = 23, row 0's box bevel is (0,1)–(27,20). It uses w + 4
        // directly, so it relies on the client area's left edge being 0.
        bevels[2 * k] = {r.left, k * a + 1, w + 4, (k + 1) * a};
        bevels[2 * k + 1] = {w + 15, k * a, r.right - 11, (k + 1) * a};  // a dot left of the bar
      }
      paint_bevels(hwnd, bevels, 2 * kRows);
      return 0;
    }
    case WM_SETFOCUS:
      // Focus goes to the box of the row used last; an out-of-range last_row moves no focus.
      if (Locked<RgbRecord> record(hwnd); record && record->last_row >= 1 && record->last_row <= kRows)
        SetFocus(record->boxes[record->last_row - 1]);
      return 0;
    case WM_ENABLE: {
      HWND children[2 * kRows + 2] = {};
      if (Locked<RgbRecord> record(hwnd); record) {
        set_disabled(record->state, wParam);
        for (int k = 0; k < kRows; ++k) children[k] = record->boxes[k], children[kRows + k] = record->bars[k];
        children[2 * kRows] = record->minus;
        children[2 * kRows + 1] = record->plus;
      }
      // The same eight children as WM_DESTROY, each passed on its own.
      for (const HWND child : children) enable_children({child}, wParam);
      return 0;
    }
    case WM_COMMAND:
      // Only commands whose lParam fits in 16 bits act, such as the lParam 0 that the Page Up and
      // Page Down keys post from W672EditProcRGB. Minus steps all bars by −1 and plus by +1.
      if (static_cast<ULONG_PTR>(lParam) <= 0xFFFF) {
        if (LOWORD(wParam) == MXB_ID_RGB_MINUS) rgb_step_all(hwnd, -1);
        if (LOWORD(wParam) == MXB_ID_RGB_PLUS) rgb_step_all(hwnd, +1);
      }
      return 0;
    case MXBM_GETVALUE: {
      Locked<RgbRecord> record(hwnd);
      // wParam is the row, 1 to 3; for example, 2 returns the green value. Any other row returns
      // 0.
      return record && wParam >= 1 && wParam <= kRows ? record->values[wParam - 1] : 0;
    }
    // Unlike the one-bar control, wParam is the row (1 to 3) and lParam is the value.
    case MXBM_SETVALUE: {
      Locked<RgbRecord> record(hwnd);
      if (!record || wParam < 1 || wParam > kRows) return 0;
      record->values[wParam - 1] = static_cast<LONG>(lParam);
      SendMessageW(record->bars[wParam - 1], MXBM_SETVALUE, static_cast<WPARAM>(lParam), 0);
      write_number(record->boxes[wParam - 1], record->values[wParam - 1]);
      return 0;
    }
    case MXBM_SETRANGE: {
      Locked<RgbRecord> record(hwnd);
      // The same range goes to all three bars, and the result is always 0.
      if (record) for (const HWND bar : record->bars) SendMessageW(bar, MXBM_SETRANGE, wParam, lParam);
      return 0;
    }
    case MXBM_NOTIFY: {
      if (wParam < MXB_ID_RGB_RED_BAR || wParam > MXB_ID_RGB_BLUE_BAR) return 0;
      LONG red = 0;
      {
        Locked<RgbRecord> record(hwnd);
        if (!record) return 0;
        // k counts from the red bar's id, the same offset create_rgb used when it assigned the
        // bars' ids.
        const auto k = static_cast<int>(wParam - MXB_ID_RGB_RED_BAR);
        record->values[k] = static_cast<LONG>(lParam);
        write_number(record->boxes[k], record->values[k]);
        // The moved row becomes the one that regains focus.
        record->last_row = k + 1;
        red = record->values[0];
      }
      // lParam is always the red value, whichever bar moved.
      PostMessageW(GetParent(hwnd), MXBM_NOTIFY, static_cast<WPARAM>(GetDlgCtrlID(hwnd)), red);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// The number boxes: the arrow and keypad keys step a bar; the key then goes on to the box.
extern "C" WINPLAT_EXPORT LRESULT WINAPI W672EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace dlgctl;
  WNDPROC previous = nullptr;
  HWND bar = nullptr;
  // The record is found through the box's parent. Its fields are copied out, so the block is not
  // locked while the edit's own procedure runs.
  if (Locked<ExRecord> record(GetParent(hwnd)); record) previous = record->previous, bar = record->bar;
  if (msg == WM_KEYDOWN && bar != nullptr) {
    // Left or keypad minus steps the bar down, and right or keypad plus steps it up. The key still
    // reaches the edit afterwards.
    if (wParam == VK_LEFT || wParam == VK_SUBTRACT) PostMessageW(bar, WM_COMMAND, MXB_ID_SCROLL_MINUS, 0);
    if (wParam == VK_RIGHT || wParam == VK_ADD) PostMessageW(bar, WM_COMMAND, MXB_ID_SCROLL_PLUS, 0);
  }
  // With no record or no saved procedure, default handling takes over.
  return previous != nullptr ? CallWindowProcW(previous, hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

extern "C" WINPLAT_EXPORT LRESULT WINAPI W672EditProcRGB(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace dlgctl;
  const HWND control = GetParent(hwnd);
  WNDPROC previous = nullptr;
  HWND bar = nullptr;
  HWND next_box = nullptr;
  {
    Locked<RgbRecord> record(control);
    int row = -1;
    // The row is the index of the box that matches hwnd; an unknown box leaves row at −1 and the
    // message gets default handling.
    for (int k = 0; record && k < kRows; ++k) {
      if (record->boxes[k] == hwnd) row = k;
    }
    if (row >= 0) {
      previous = record->previous[row];
      bar = record->bars[row];
      if (msg == WM_KEYDOWN) {
        int target = row;
        // Up and down wrap around the rows: down from blue (row 2) gives (2 + 1) % 3 = 0, red, and
        // up from red gives (0 + 3 − 1) % 3 = 2, blue.
        if (wParam == VK_DOWN) target = (row + 1) % kRows;
        if (wParam == VK_UP) target = (row + kRows - 1) % kRows;
        if (target != row) next_box = record->boxes[target];
        // Set on every key press; any key other than up or down keeps the current row.
        record->last_row = target + 1;
      }
    }
  }
  if (msg == WM_KEYDOWN && bar != nullptr) {
    if (wParam == VK_LEFT || wParam == VK_SUBTRACT) PostMessageW(bar, WM_COMMAND, MXB_ID_SCROLL_MINUS, 0);
    if (wParam == VK_RIGHT || wParam == VK_ADD) PostMessageW(bar, WM_COMMAND, MXB_ID_SCROLL_PLUS, 0);
    // Page Up and Page Down move all three bars through the control's plus and minus commands.
    if (wParam == VK_PRIOR) PostMessageW(control, WM_COMMAND, MXB_ID_RGB_PLUS, 0);
    if (wParam == VK_NEXT) PostMessageW(control, WM_COMMAND, MXB_ID_RGB_MINUS, 0);
    // Focus moves after the lock is released, once the step messages have been posted.
    if (next_box != nullptr) SetFocus(next_box);
  }
  return previous != nullptr ? CallWindowProcW(previous, hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}
