// qvsu70TabBtn: a self-drawn row of text tabs that wraps into several rows when the texts do not
// fit, the row of the selected tab always drawn at the bottom, next to the page below it.
#include "library_state.h"

#include <algorithm>
#include <string>
#include <vector>

namespace dlgctl {

namespace {

// Window extra bytes: state, style, selection, the selection's row, the count, then the items'
// record and the font (pointer-sized).
constexpr int kState = 0;
constexpr int kStyle = 2;
constexpr int kSelected = 6;
constexpr int kSelectedRow = 8;
constexpr int kCount = 10;
constexpr int kItems = 12;
constexpr int kFont = 20;

// Set while the control has the keyboard focus; only paint reads it, to draw the focus rectangle
// on the selected tab.
constexpr WORD kFocus = 0x0010;
constexpr int kMaxText = 31;
constexpr int kTabPadding = 24;
constexpr int kIndent = 2;

// texts and text_widths always grow together in add_item; widths and row_ends stay empty until the
// first measure and are not redone when items are added later.
struct Items {
  std::vector<std::u16string> texts;
  std::vector<int> text_widths;
  std::vector<int> widths;     // after layout
  std::vector<int> row_ends;   // one past the last item of each row
};

// The record is owned by the window: it is made on WM_CREATE and deleted on WM_DESTROY, after
// which this returns null and every caller does nothing.
Items* items_of(HWND hwnd) { return reinterpret_cast<Items*>(GetWindowLongPtrW(hwnd, kItems)); }
HFONT font_of(HWND hwnd) { return reinterpret_cast<HFONT>(GetWindowLongPtrW(hwnd, kFont)); }

int count_of(const Items& items) { return static_cast<int>(items.texts.size()); }

// The rows as laid out; before any layout, everything in one row with its text widths.
std::vector<int> rows_of(const Items& items) {
  if (items.row_ends.empty()) return {count_of(items)};
  return items.row_ends;
}
int width_of(const Items& items, int k) {
  // Items added after the last measure have no laid-out width and take their text width plus the
  // padding.
  return k < static_cast<int>(items.widths.size()) ? items.widths[k] : items.text_widths[k] + kTabPadding;
}
int row_start(const std::vector<int>& rows, int row) { return row == 0 ? 0 : rows[row - 1]; }
// The first row whose end lies past the item; an item beyond every end falls into the last row.
int row_of_item(const std::vector<int>& rows, int item) {
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    if (item < rows[r]) return r;
  }
  return static_cast<int>(rows.size()) - 1;
}
// The band (0 at the top) shows the row before the selected one, then the one before that ...,
// the selected row at the bottom.
int row_in_band(int band, int selected_row, int rows) { return ((selected_row - 1 - band) % rows + 2 * rows) % rows; }
// The left edge of an item in its row.
int item_left(const Items& items, const std::vector<int>& rows, int item) {
  int x = kIndent;
  for (int k = row_start(rows, row_of_item(rows, item)); k < item; ++k) x += width_of(items, k);
  return x;
}

// Returns the row count. Example with 200 pixels available and text widths 50, 60 and 90 (74, 84
// and 114 with padding): the total of 274 does not fit, so the first row takes 74 and 84, with 42
// left over and 21 added to each, and the last tab fills a second row alone at 114 plus 86.
int measure(HWND hwnd, Items& items) {
  RECT r{};
  GetClientRect(hwnd, &r);
  const int available = (r.right - r.left) - 4;
  const int count = count_of(items);
  int total = 2;
  for (int k = 0; k < count; ++k) total += items.text_widths[k] + kTabPadding;
  items.widths.assign(static_cast<std::size_t>(count), 0);
  items.row_ends.clear();
  // Everything in one row when it fits, and also when the control has no room at all.
  if (available <= 0 || total / available == 0) {
    for (int k = 0; k < count; ++k) items.widths[k] = items.text_widths[k] + kTabPadding;
    items.row_ends.push_back(count);
    return 1;
  }
  int first = 0;
  while (first < count) {
    int sum = 0;
    int end = first;
    while (end < count && sum + items.text_widths[end] + kTabPadding <= available) sum += items.text_widths[end++] + kTabPadding;
    // Ensures the loop advances even when a single tab does not fit.
    if (end == first) sum += items.text_widths[end++] + kTabPadding;  // a tab wider than the control gets a row alone
    const int n = end - first;
    // The leftover room is spread evenly and the remainder dropped; a tab wider than the row gets
    // nothing extra rather than a negative share.
    const int extra = std::max(0, (available - sum) / n);
    for (int k = first; k < end; ++k) items.widths[k] = items.text_widths[k] + kTabPadding + extra;
    items.row_ends.push_back(end);
    first = end;
  }
  return static_cast<int>(items.row_ends.size());
}

void add_item(HWND hwnd, Items& items, const WCHAR* text) {
  std::u16string stored;
  // At most 31 units are kept; a null text adds an empty tab.
  for (int k = 0; text != nullptr && k < kMaxText && text[k] != 0; ++k) stored.push_back(text[k]);
  const HDC hdc = GetDC(hwnd);
  const HFONT font = font_of(hwnd);
  // Widths are measured with the font stored at this moment, so WM_SETFONT must come before the
  // items are added for the tabs to match the painted text.
  const HGDIOBJ old = font != nullptr ? SelectObject(hdc, reinterpret_cast<HGDIOBJ>(font)) : nullptr;
  int width = 0;
  for (const char16_t c : stored) {
    INT w = 0;
    GetCharWidth32W(hdc, c, c, &w);
    // Each character counts one pixel less than its reported width.
    width += w - 1;
  }
  if (old != nullptr) SelectObject(hdc, old);
  ReleaseDC(hwnd, hdc);
  items.texts.push_back(std::move(stored));
  items.text_widths.push_back(width);
  // The count word mirrors the record's size for MXBM_GETCOUNT.
  SetWindowWord(hwnd, kCount, static_cast<WORD>(count_of(items)));
}

void select(HWND hwnd, int index) {
  const Items* items = items_of(hwnd);
  if (items == nullptr || items->texts.empty()) return;
  index = std::clamp(index, 0, count_of(*items) - 1);
  SetWindowWord(hwnd, kSelected, static_cast<WORD>(index));
  // The notice is posted, not sent: the parent sees the control id in the low word and the new
  // index in the high word, with the control's handle in lParam.
  PostMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), static_cast<WORD>(index)),
               reinterpret_cast<LPARAM>(hwnd));
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Each line gets its own pen, deleted once the line is drawn.
void line(HDC hdc, int colour, int x0, int y0, int x1, int y1) {
  const HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(colour));
  const HGDIOBJ old = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(pen));
  MoveToEx(hdc, x0, y0, nullptr);
  LineTo(hdc, x1, y1);
  SelectObject(hdc, old);
  DeleteObject(reinterpret_cast<HGDIOBJ>(pen));
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  const HDC hdc = BeginPaint(hwnd, &ps);
  if (hdc == nullptr) return;
  const Items* items = items_of(hwnd);
  if (items == nullptr || items->texts.empty()) {
    EndPaint(hwnd, &ps);
    return;
  }
  RECT client{};
  GetClientRect(hwnd, &client);
  const std::vector<int> rows = rows_of(*items);
  const int k = static_cast<int>(rows.size());
  const int band = (client.bottom - client.top) / k;
  // MXBM_SETCURSEL stores any index unchecked, so it is held to the last item here.
  const int selected = std::min<int>(GetWindowWord(hwnd, kSelected), count_of(*items) - 1);
  const int selected_row = row_of_item(rows, selected);
  SetWindowWord(hwnd, kSelectedRow, static_cast<WORD>(selected_row));
  const HFONT font = font_of(hwnd);
  const HGDIOBJ old_font = font != nullptr ? SelectObject(hdc, reinterpret_cast<HGDIOBJ>(font)) : nullptr;
  SetBkColor(hdc, GetSysColor(COLOR_BTNFACE));
  SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
  for (int b = 0; b < k; ++b) {
    // Example with three rows and the selection in row 1: bands 0, 1 and 2 show rows 0, 2 and 1,
    // so the selected row sits at the bottom.
    const int row = row_in_band(b, selected_row, k);
    const int top = client.top + b * band;
    const int bottom = top + band;
    int x = client.left + kIndent;
    for (int i = row_start(rows, row); i < rows[row]; ++i) {
      const int w = width_of(*items, i);
      const bool is_selected = i == selected;
      RECT tab{x, top + 2, x + w, bottom};
      // The selected tab is one pixel wider on each side and one taller than the others.
      if (is_selected) tab = {x - 1, top + 1, x + w + 1, bottom};
      line(hdc, COLOR_BTNHIGHLIGHT, tab.left, tab.bottom - 1, tab.left, tab.top);
      line(hdc, COLOR_BTNHIGHLIGHT, tab.left, tab.top, tab.right - 1, tab.top);
      line(hdc, COLOR_BTNSHADOW, tab.right - 2, tab.top + 1, tab.right - 2, tab.bottom);
      line(hdc, COLOR_3DDKSHADOW, tab.right - 1, tab.top + 1, tab.right - 1, tab.bottom);
      // Only unselected tabs are closed at the bottom; the selected one stays open onto the page
      // below.
      if (!is_selected) line(hdc, COLOR_BTNHIGHLIGHT, tab.left, tab.bottom - 1, tab.right, tab.bottom - 1);
      const std::u16string& text = items->texts[i];
      SIZE size{};
      GetTextExtentPoint32W(hdc, text.c_str(), static_cast<int>(text.size()), &size);
      RECT area{tab.left + 3, tab.top + 2, tab.right - 3, tab.bottom - 2};
      // The enlarged text area may not reach below the band.
      if (is_selected) InflateRect(&area, 2, 2), area.bottom = std::min<LONG>(area.bottom, bottom);
      // The text is centred in its area, which is first filled with the button face colour.
      ExtTextOutW(hdc, (area.left + area.right - size.cx) / 2, (area.top + area.bottom - size.cy) / 2, ETO_OPAQUE | ETO_CLIPPED,
                  &area, text.c_str(), static_cast<UINT>(text.size()), nullptr);
      if (is_selected && (GetWindowWord(hwnd, kState) & kFocus)) DrawFocusRect(hdc, &area);
      x += w;
    }
    // With one row, the bottom line is carried on to the right edge.
    if (k == 1) line(hdc, COLOR_BTNHIGHLIGHT, x, bottom - 1, client.right, bottom - 1);
  }
  if (old_font != nullptr) SelectObject(hdc, old_font);
  EndPaint(hwnd, &ps);
}

// Left and right step by index across rows, with select clamping at both ends.
void key(HWND hwnd, WPARAM virtual_key) {
  const Items* items = items_of(hwnd);
  if (items == nullptr || items->texts.empty()) return;
  const int selected = GetWindowWord(hwnd, kSelected);
  if (virtual_key == VK_LEFT) select(hwnd, selected - 1);
  if (virtual_key == VK_RIGHT) select(hwnd, selected + 1);
  if (virtual_key == VK_UP) {
    const std::vector<int> rows = rows_of(*items);
    const int k = static_cast<int>(rows.size());
    // Band k-2 is the one just above the selected row; with a single row this gives the same row.
    const int row = row_in_band(k - 2 < 0 ? 0 : k - 2, row_of_item(rows, selected), k);
    // The centre of the selected tab, in the shared row coordinates that start at the indent.
    const int centre = item_left(*items, rows, selected) + width_of(*items, selected) / 2;
    int target = rows[row] - 1;  // the row's last item when none lies under the centre
    int x = kIndent;
    for (int i = row_start(rows, row); i < rows[row]; ++i) {
      if (centre >= x && centre < x + width_of(*items, i)) {
        target = i;
        break;
      }
      x += width_of(*items, i);
    }
    select(hwnd, target);
  }
}

// Takes the focus first, even with no items.
void press(HWND hwnd, int x, int y) {
  SetFocus(hwnd);
  const Items* items = items_of(hwnd);
  if (items == nullptr || items->texts.empty()) return;
  RECT client{};
  GetClientRect(hwnd, &client);
  const std::vector<int> rows = rows_of(*items);
  const int k = static_cast<int>(rows.size());
  const int band_height = (client.bottom - client.top) / k;
  // A control too low for its rows treats every click as falling in the bottom band.
  const int band = band_height > 0 ? std::clamp(y / band_height, 0, k - 1) : k - 1;
  const int row = row_in_band(band, row_of_item(rows, GetWindowWord(hwnd, kSelected)), k);
  int edge = kIndent;
  for (int i = row_start(rows, row); i < rows[row]; ++i) {
    edge += width_of(*items, i);
    // A click left of the indent selects the row's first tab; one past the last tab selects
    // nothing.
    if (edge > x) {
      select(hwnd, i);
      return;
    }
  }
}

}  // namespace

}  // namespace dlgctl

extern "C" WINPLAT_EXPORT LRESULT WINAPI MxbTabBtnWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  using namespace dlgctl;
  switch (msg) {
    case WM_CREATE:
      SetWindowWord(hwnd, kState, 0);
      SetWindowLongW(hwnd, kStyle, static_cast<LONG>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->style));
      SetWindowWord(hwnd, kSelected, 0);
      SetWindowWord(hwnd, kCount, 0);
      // The fields are reset here because the window's extra bytes carry no earlier values for
      // this control.
      SetWindowLongPtrW(hwnd, kItems, reinterpret_cast<LONG_PTR>(new Items));
      SetWindowLongPtrW(hwnd, kFont, 0);
      return 0;
    case WM_DESTROY:
      delete items_of(hwnd);
      SetWindowLongPtrW(hwnd, kItems, 0);
      return 0;
    case WM_PAINT:
      paint(hwnd);
      return 0;
    case WM_SETFONT:
      SetWindowLongPtrW(hwnd, kFont, static_cast<LONG_PTR>(wParam));
      return 0;
    case WM_GETDLGCODE:
      // Asks the dialog to pass arrow keys on to key.
      return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      SetWindowWord(hwnd, kState, static_cast<WORD>(msg == WM_SETFOCUS ? GetWindowWord(hwnd, kState) | kFocus
                                                                       : GetWindowWord(hwnd, kState) & ~kFocus));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_KEYDOWN:
      key(hwnd, wParam);
      return 0;
    case WM_LBUTTONDOWN:
      // The SHORT casts keep negative coordinates negative.
      press(hwnd, static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam)));
      return 0;
    case MXBM_ADDITEM:
      if (Items* items = items_of(hwnd)) add_item(hwnd, *items, reinterpret_cast<const WCHAR*>(lParam));
      return 0;
    case MXBM_GETCOUNT:
      return GetWindowWord(hwnd, kCount);
    case MXBM_SETCURSEL:
      // Unlike a click or a key, this neither clamps nor notifies the parent.
      SetWindowWord(hwnd, kSelected, static_cast<WORD>(wParam));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case MXBM_MEASUREITEMS: {
      Items* items = items_of(hwnd);
      // Must be sent after the items are added and the control is sized; the result is the row
      // count, or 0 with no record.
      return items != nullptr ? measure(hwnd, *items) : 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

extern "C" WINPLAT_EXPORT HWND WINAPI MxbCreateTabBtnWindow(HWND parent, int id, DWORD style, const WCHAR* text, const RECT* rect) {
  if (rect == nullptr) return nullptr;
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
  // The id goes through SHORT, so it is sign-extended; here the rectangle's right and bottom edges
  // are not counted.
  return CreateWindowExW(0, MXB_CLASS_TABBTN, text, style | WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect->left, rect->top,
                         rect->right - rect->left, rect->bottom - rect->top, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(static_cast<SHORT>(id))), instance, nullptr);
}
