// LISTBOX (and ComboLBox, the list of a combo box): single, multiple and extended selection,
// sorted lists, owner-drawn items of fixed or variable height, item data, several columns.
// A user's change of selection draws the items at once, then notifies (LBN_SELCHANGE): the
// parent reading the list while it handles the notification sees it as it is drawn. Changes made
// by messages notify nothing.
#include "user/control_paint.h"
#include "user/controls.h"
#include "user/user_state.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace winplat::user {

namespace {

using namespace controls;

// The names the two classes are registered under; WM_NCCREATE recognises the combo list by
// comparing its class name lower-cased.
constexpr WCHAR list_class[] = u"ListBox";
constexpr WCHAR combo_list_class[] = u"ComboLBox";

// text is kept only when the list has strings, and data otherwise takes the lParam of an add.
// height is used only by variable owner-drawn lists, and selected only by lists with multiple
// selection.
struct Item {
  std::u16string text;
  ULONG_PTR data = 0;
  UINT height = 0;
  bool selected = false;
};

// One per list window, created in WM_NCCREATE and freed in WM_NCDESTROY. Indexes hold -1 for none
// and are shifted by insert and remove.
struct ListState {
  std::vector<Item> items;
  // Used only by single-selection lists; multiple-selection lists keep Item::selected instead.
  int selection = -1;  // single selection
  int caret = -1;      // the focus item
  int anchor = -1;     // where an extended selection with Shift starts
  // Index of the first item shown; in a multi-column list set_top keeps it at the start of a
  // column.
  int top = 0;
  UINT item_height = 13;
  // Zero means the width of the client area.
  UINT column_width = 0;
  HFONT font = nullptr;
  bool focus = false;
  // Set from a button press until the release or the loss of capture.
  bool tracking = false;
  bool double_clicked = false;
  bool changed_by_user = false;  // since the button went down
  // False under LBS_NOREDRAW or after WM_SETREDRAW FALSE; draw_now and invalidate then do nothing.
  bool redraw = true;
  bool updating_scroll = false;
  // Taken from lpCreateParams when the window is a ComboLBox.
  HWND combo = nullptr;  // the combo box owning this list
};

// May be null once the window is gone, so callers fetch it again after sending anything that a
// handler could use to destroy the list.
ListState* list(HWND hwnd) { return state_of<ListState>(hwnd); }

// The window that owner-draw requests and notifications name, and that receives them.
HWND owner_control(HWND hwnd) {
  const ListState* l = list(hwnd);
  return l != nullptr && l->combo != nullptr ? l->combo : hwnd;
}

DWORD list_style(HWND hwnd) { return style_of(hwnd); }
bool owner_drawn(HWND hwnd) { return (list_style(hwnd) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
bool variable(HWND hwnd) { return (list_style(hwnd) & LBS_OWNERDRAWVARIABLE) != 0; }
// A plain list always holds strings; an owner-drawn list holds them only with LBS_HASSTRINGS.
bool has_strings(HWND hwnd) { return !owner_drawn(hwnd) || (list_style(hwnd) & LBS_HASSTRINGS); }
bool multiple(HWND hwnd) { return (list_style(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool no_selection(HWND hwnd) { return (list_style(hwnd) & LBS_NOSEL) != 0; }
bool columns(HWND hwnd) { return (list_style(hwnd) & LBS_MULTICOLUMN) != 0; }

int count(HWND hwnd) { return static_cast<int>(list(hwnd)->items.size()); }
bool valid(HWND hwnd, int index) { return index >= 0 && index < count(hwnd); }

UINT ctl_type(HWND hwnd) { return list(hwnd)->combo != nullptr ? ODT_COMBOBOX : ODT_LISTBOX; }

void send_to_owner_parent(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (const HWND parent = GetParent(owner_control(hwnd))) SendMessageW(parent, msg, wparam, lparam);
}

void notify_user(HWND hwnd, int code) {
  ListState* l = list(hwnd);
  if (l->combo != nullptr) {
    // The combo box hears everything from its list and decides what its parent hears.
    SendMessageW(l->combo, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), static_cast<WORD>(code)), reinterpret_cast<LPARAM>(hwnd));
    return;
  }
  // A plain list tells its parent only under LBS_NOTIFY.
  if (list_style(hwnd) & LBS_NOTIFY) notify(hwnd, code);
}

int rows_per_column(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  // Whole rows that fit, at least one: a client area 100 high with 13-dot items gives 7.
  return std::max<int>(1, static_cast<int>((r.bottom - r.top) / std::max<UINT>(1, list(hwnd)->item_height)));
}

int column_width(HWND hwnd) {
  const ListState* l = list(hwnd);
  if (l->column_width != 0) return static_cast<int>(l->column_width);
  RECT r;
  GetClientRect(hwnd, &r);
  return std::max<int>(1, static_cast<int>(r.right - r.left));
}

UINT height_of(HWND hwnd, int index) {
  const ListState* l = list(hwnd);
  // Fixed lists and invalid indexes fall back to the common height.
  return variable(hwnd) && valid(hwnd, index) ? l->items[static_cast<std::size_t>(index)].height : l->item_height;
}

// The rectangle of an item in client coordinates, items above the top one above the client area.
RECT item_rect(HWND hwnd, int index) {
  const ListState* l = list(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  // A column's place counts from the column holding top: with 7 rows, top 14 and index 23, the
  // column is 3 - 2 = 1 and the row 2, so y is 26.
  if (columns(hwnd)) {
    const int rows = rows_per_column(hwnd);
    const int width = column_width(hwnd);
    const int column = index / rows - l->top / rows;
    const int row = index % rows;
    const LONG y = static_cast<LONG>(row) * static_cast<LONG>(l->item_height);
    return {column * width, y, column * width + width, y + static_cast<LONG>(l->item_height)};
  }
  // Sums the heights from top down to the item, or subtracts them upward for an item above top.
  LONG y = 0;
  if (index >= l->top) {
    for (int i = l->top; i < index; ++i) y += static_cast<LONG>(height_of(hwnd, i));
  } else {
    for (int i = index; i < l->top; ++i) y -= static_cast<LONG>(height_of(hwnd, i));
  }
  return {0, y, client.right, y + static_cast<LONG>(height_of(hwnd, index))};
}

int visible_rows(HWND hwnd) {
  const ListState* l = list(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  if (columns(hwnd)) {
    // A page of a multi-column list is its rows times the columns shown.
    const int per_page = rows_per_column(hwnd) * std::max<int>(1, static_cast<int>(client.right) / column_width(hwnd));
    return per_page;
  }
  int n = 0;
  LONG y = 0;
  // Counts only items that fit whole, but never answers less than one.
  for (int i = l->top; i < count(hwnd); ++i) {
    y += static_cast<LONG>(height_of(hwnd, i));
    if (y > client.bottom) break;
    ++n;
  }
  return std::max(1, n);
}

int item_at(HWND hwnd, POINT p) {
  for (int i = list(hwnd)->top; i < count(hwnd); ++i) {
    const RECT r = item_rect(hwnd, i);
    // In one column, items further on lie lower still, so the search stops.
    if (r.top > p.y && !columns(hwnd)) break;
    if (PtInRect(&r, p)) return i;
  }
  return -1;
}

// The item that shows the focus: the caret, or the first item while none is set, as
// LB_GETCARETINDEX answers; a list that takes the focus shows it even before anything is chosen.
int focus_item(HWND hwnd) { return list(hwnd)->caret < 0 && count(hwnd) > 0 ? 0 : list(hwnd)->caret; }

bool is_selected(HWND hwnd, int index) {
  const ListState* l = list(hwnd);
  if (!valid(hwnd, index)) return false;
  // Single-selection lists compare with selection, multiple ones read the item's flag.
  return multiple(hwnd) ? l->items[static_cast<std::size_t>(index)].selected : index == l->selection;
}

// Columns of a multi-column list, and how many of them the client area shows whole.
int column_count(HWND hwnd) {
  const int rows = rows_per_column(hwnd);
  // Columns rounded up: 20 items in 7 rows fill 3.
  return (count(hwnd) + rows - 1) / rows;
}

int shown_columns(HWND hwnd) {
  RECT client;
  GetClientRect(hwnd, &client);
  return std::max<int>(1, static_cast<int>(client.right) / column_width(hwnd));
}

// The top index past which scrolling shows nothing new: the last page full.
int last_top(HWND hwnd) {
  // With 3 columns and 2 shown, the last top is 1 * 7 = 7.
  if (columns(hwnd)) return std::max(0, column_count(hwnd) - shown_columns(hwnd)) * rows_per_column(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  LONG y = 0;
  int top = count(hwnd);
  while (top > 0 && y + static_cast<LONG>(height_of(hwnd, top - 1)) <= client.bottom) y += static_cast<LONG>(height_of(hwnd, --top));
  return top;
}

// A list shows its scroll bar while its items do not all fit: the vertical one for a list of one
// column (WS_VSCROLL), the horizontal one for a list of several (WS_HSCROLL). Items count only
// when shown whole, since the list keeps the height it was given. Showing or hiding a bar resizes
// the client area, which asks again; the guard keeps that from going round.
void update_scroll(HWND hwnd) {
  ListState* l = list(hwnd);
  if (l == nullptr || l->updating_scroll) return;
  const bool multi = columns(hwnd);
  const DWORD wanted = multi ? WS_HSCROLL : WS_VSCROLL;
  // A list made without the matching bar style keeps no bar.
  if (!(list_style(hwnd) & wanted)) return;
  const int bar = multi ? SB_HORZ : SB_VERT;
  l->updating_scroll = true;
  // The second pass decides again with the client size the first pass left; a handler may destroy
  // the list in between.
  for (int pass = 0; pass < 2; ++pass) {
    ShowScrollBar(hwnd, bar, last_top(hwnd) > 0 ? TRUE : FALSE);
    if ((l = list(hwnd)) == nullptr) return;
  }
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
  if (multi) {
    info.nMax = std::max(0, column_count(hwnd) - 1);
    info.nPage = static_cast<UINT>(shown_columns(hwnd));
    // In a multi-column list the bar counts columns, not items.
    info.nPos = l->top / rows_per_column(hwnd);
  } else {
    info.nMax = std::max(0, count(hwnd) - 1);
    // The page is how many items the last page holds: 10 items with a last top of 7 give 3.
    info.nPage = static_cast<UINT>(std::max(1, count(hwnd) - last_top(hwnd)));
    info.nPos = l->top;
  }
  SetScrollInfo(hwnd, bar, &info, TRUE);
  // The guard is cleared only if the list still exists.
  if ((l = list(hwnd)) != nullptr) l->updating_scroll = false;
}

void draw_item(HWND hwnd, HDC hdc, int index, UINT action) {
  const ListState* l = list(hwnd);
  const RECT r = item_rect(hwnd, index);
  const bool selected = is_selected(hwnd, index);
  // The focus mark shows only while the list has the focus.
  const bool focused = l->focus && index == focus_item(hwnd);
  if (owner_drawn(hwnd)) {
    UINT state = 0;
    if (selected) state |= ODS_SELECTED;
    if (focused) state |= ODS_FOCUS;
    if (!IsWindowEnabled(hwnd)) state |= ODS_DISABLED;
    const ULONG_PTR data = valid(hwnd, index) ? l->items[static_cast<std::size_t>(index)].data : 0;
    // The owner is named through owner_control, so a combo's list names the combo.
    ask_owner_to_draw(hdc, {ctl_type(hwnd), owner_control(hwnd), static_cast<UINT>(index), action, state, r, data});
    return;
  }
  // The list draws its own items whole whatever changed, so that a focus rectangle taken away
  // leaves nothing behind.
  if (!selected) fill_background(owner_control(hwnd), hdc, r, WM_CTLCOLORLISTBOX, COLOR_WINDOW);
  const std::u16string_view text = valid(hwnd, index) ? std::u16string_view(l->items[static_cast<std::size_t>(index)].text) : u"";
  draw_text_item(hwnd, hdc, text, r, selected, focused);
}

void paint(HWND hwnd, HDC hdc) {
  const ListState* l = list(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  // The whole background is filled first, then each item drawn over it.
  fill_background(owner_control(hwnd), hdc, client, WM_CTLCOLORLISTBOX, COLOR_WINDOW);
  for (int i = l->top; i < count(hwnd); ++i) {
    const RECT r = item_rect(hwnd, i);
    // Stops at the first item past the right edge in columns, or past the bottom in one column.
    if (r.left >= client.right || (!columns(hwnd) && r.top >= client.bottom)) break;
    draw_item(hwnd, hdc, i, ODA_DRAWENTIRE);
  }
  // An empty list with the focus shows where the first item would be: its owner draws the mark,
  // else the list does.
  if (count(hwnd) == 0 && l->focus) {
    const RECT first{0, 0, client.right, static_cast<LONG>(l->item_height)};
    if (owner_drawn(hwnd)) {
      // The item number is -1, since no item exists.
      ask_owner_to_draw(hdc, {ctl_type(hwnd), owner_control(hwnd), static_cast<UINT>(-1), ODA_FOCUS, ODS_FOCUS, first, 0});
    } else {
      focus_rect(hdc, first);
    }
  }
}

// Draws items now, through a DC of the list, so that the parent's notification follows the
// picture of the new state.
void draw_now(HWND hwnd, const std::vector<std::pair<int, UINT>>& what) {
  if (!list(hwnd)->redraw) return;
  // The callback draws through a DC taken at once, not by waiting for WM_PAINT.
  draw_at_once(hwnd, [&](HDC hdc) {
    RECT client;
    GetClientRect(hwnd, &client);
    for (const auto& [index, action] : what) {
      if (!valid(hwnd, index)) continue;
      const RECT r = item_rect(hwnd, index);
      RECT shown;
      // Items wholly outside the client area are not drawn.
      if (!IntersectRect(&shown, &r, &client)) continue;
      draw_item(hwnd, hdc, index, action);
    }
  });
}

void invalidate(HWND hwnd) {
  if (list(hwnd)->redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

void set_top(HWND hwnd, int top) {
  ListState* l = list(hwnd);
  const int rows = columns(hwnd) ? rows_per_column(hwnd) : 1;
  // Clamped to the items, then rounded down to a column start: with 7 rows, 10 becomes 7.
  top = std::clamp(top, 0, std::max(0, count(hwnd) - 1));
  if (rows > 1) top -= top % rows;
  // An unchanged top neither scrolls nor repaints.
  if (top == l->top) return;
  l->top = top;
  update_scroll(hwnd);
  invalidate(hwnd);
}

void ensure_visible(HWND hwnd, int index) {
  const ListState* l = list(hwnd);
  if (!valid(hwnd, index)) return;
  if (index < l->top) {
    set_top(hwnd, index);
    return;
  }
  const int shown = visible_rows(hwnd);
  // Scrolls so the item becomes the last one shown: top 0, 5 shown, index 7 gives top 3.
  if (index >= l->top + shown) set_top(hwnd, index - shown + 1);
}

// Moves the single selection and the focus item; draws the change now. True when it changed.
bool select_single(HWND hwnd, int index, bool draw) {
  ListState* l = list(hwnd);
  const int old = l->selection;
  // Read through focus_item, so a list with no caret counts the first item as holding the mark.
  const int old_caret = focus_item(hwnd);
  l->selection = index;
  l->caret = index;
  l->anchor = index;
  if (draw) {
    // ODA_FOCUS tells an owner to turn the focus mark over, so it goes only to items whose mark
    // changes: none while the list lacks the focus, none when the focus stays where it was.
    const bool focus_moves = l->focus && old_caret != index;
    std::vector<std::pair<int, UINT>> what;
    // The old focus item needs its own ODA_FOCUS only when it is not the old selection, which gets
    // an ODA_SELECT below.
    if (focus_moves && old_caret != old) what.push_back({old_caret, ODA_FOCUS});
    if (old != index) {
      // old may be -1; draw_now passes over invalid indexes.
      what.push_back({old, ODA_SELECT});
      what.push_back({index, ODA_SELECT});
    } else if (focus_moves) {
      what.push_back({index, ODA_FOCUS});
    }
    draw_now(hwnd, what);
  }
  return old != index;
}

void select_range(HWND hwnd, int from, int to, bool selected) {
  ListState* l = list(hwnd);
  // Either order works; indexes outside the list are clipped.
  if (from > to) std::swap(from, to);
  for (int i = std::max(0, from); i <= to && i < count(hwnd); ++i) l->items[static_cast<std::size_t>(i)].selected = selected;
}

int compare_items(HWND hwnd, const Item& a, const Item& b, int index_a, int index_b) {
  // Strings are compared directly; otherwise the parent decides through WM_COMPAREITEM, and with
  // no parent every pair counts as equal.
  if (has_strings(hwnd)) return compare_text(a.text, b.text);
  COMPAREITEMSTRUCT cis{};
  cis.CtlType = ctl_type(hwnd);
  cis.CtlID = static_cast<UINT>(GetDlgCtrlID(owner_control(hwnd)));
  cis.hwndItem = owner_control(hwnd);
  cis.itemID1 = static_cast<UINT>(index_a);
  cis.itemData1 = a.data;
  cis.itemID2 = static_cast<UINT>(index_b);
  cis.itemData2 = b.data;
  const HWND parent = GetParent(owner_control(hwnd));
  return parent != nullptr ? static_cast<int>(SendMessageW(parent, WM_COMPAREITEM, cis.CtlID, reinterpret_cast<LPARAM>(&cis))) : 0;
}

void measure(HWND hwnd, Item& item, int index) {
  ListState* l = list(hwnd);
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = ctl_type(hwnd);
  mis.CtlID = static_cast<UINT>(GetDlgCtrlID(owner_control(hwnd)));
  mis.itemID = static_cast<UINT>(index);
  RECT client;
  GetClientRect(hwnd, &client);
  mis.itemWidth = static_cast<UINT>(client.right);
  mis.itemHeight = l->item_height;
  mis.itemData = item.data;
  send_to_owner_parent(hwnd, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
  // The parent's answer is clamped to 1..255: an answer of 0 becomes 1.
  item.height = std::clamp<UINT>(mis.itemHeight, 1, 255);
}

LRESULT insert(HWND hwnd, int index, LPARAM lparam, bool sorted) {
  ListState* l = list(hwnd);
  Item item;
  if (has_strings(hwnd)) {
    // A null string adds an empty item.
    item.text = lparam != 0 ? reinterpret_cast<LPCWSTR>(lparam) : u"";
  } else {
    item.data = static_cast<ULONG_PTR>(lparam);
  }
  if (sorted) {
    // A sorted insert ignores the index and goes after every item comparing at or below it, so
    // equal items keep the order they came in: "b" added to "a","c" goes to index 1.
    index = 0;
    while (index < count(hwnd) && compare_items(hwnd, l->items[static_cast<std::size_t>(index)], item, index, -1) <= 0) ++index;
  } else if (index < 0 || index > count(hwnd)) {
    // -1 appends; any other index outside 0..count fails.
    if (index != -1) return LB_ERR;
    index = count(hwnd);
  }
  // The item is measured before insertion, under the index it will take.
  if (variable(hwnd)) measure(hwnd, item, index);
  l->items.insert(l->items.begin() + index, std::move(item));
  // Selection, caret and anchor at or after the new index move down with their items.
  if (l->selection >= index) ++l->selection;
  if (l->caret >= index) ++l->caret;
  if (l->anchor >= index) ++l->anchor;
  update_scroll(hwnd);
  invalidate(hwnd);
  return index;
}

// The owner of an owner-drawn list frees what its items point to when it hears of their deletion.
void tell_deleted(HWND hwnd, int index) {
  // Only owner-drawn lists are told, and only of items that exist.
  if (!owner_drawn(hwnd) || !valid(hwnd, index)) return;
  DELETEITEMSTRUCT dis{};
  dis.CtlType = ctl_type(hwnd);
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID(owner_control(hwnd)));
  dis.itemID = static_cast<UINT>(index);
  dis.hwndItem = owner_control(hwnd);
  dis.itemData = list(hwnd)->items[static_cast<std::size_t>(index)].data;
  send_to_owner_parent(hwnd, WM_DELETEITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// Every item told deleted, the last first, and the list emptied.
void clear_items(HWND hwnd) {
  // The owner's handler may change or destroy the list, so the state is fetched again, and the
  // item is erased only if it is still there.
  for (int i = count(hwnd) - 1; i >= 0; --i) {
    tell_deleted(hwnd, i);
    ListState* l = list(hwnd);
    if (l == nullptr) return;
    if (i < count(hwnd)) l->items.erase(l->items.begin() + i);
  }
  ListState* l = list(hwnd);
  if (l == nullptr) return;
  l->items.clear();
  // Nothing stays selected or focused, and the view returns to the top.
  l->selection = l->caret = l->anchor = -1;
  l->top = 0;
}

LRESULT remove(HWND hwnd, int index) {
  if (!valid(hwnd, index)) return LB_ERR;
  tell_deleted(hwnd, index);
  ListState* l = list(hwnd);
  // The WM_DELETEITEM handler may have removed the item or the list already.
  if (l == nullptr || !valid(hwnd, index)) return LB_ERR;
  l->items.erase(l->items.begin() + index);
  // An index naming the removed item becomes -1, and later indexes move up by one.
  const auto shift = [index](int& v) {
    if (v == index) {
      v = -1;
    } else if (v > index) {
      --v;
    }
  };
  shift(l->selection);
  shift(l->caret);
  shift(l->anchor);
  // Keeps top on an item, or at 0 once the list is empty.
  if (l->top >= count(hwnd)) l->top = std::max(0, count(hwnd) - 1);
  update_scroll(hwnd);
  invalidate(hwnd);
  // Answers the number of items left.
  return count(hwnd);
}

LRESULT find(HWND hwnd, WPARAM start, LPARAM lparam, bool exact) {
  const ListState* l = list(hwnd);
  const int n = count(hwnd);
  if (n == 0) return LB_ERR;
  const int first = static_cast<int>(static_cast<INT>(start));
  // The search starts after start and wraps round: with 5 items and start 3 it tries 4, 0, 1, 2,
  // 3. Starting from -1 or from any index out of range begins at 0.
  const int begin = first < -1 || first >= n ? 0 : first + 1;
  for (int k = 0; k < n; ++k) {
    const int i = (begin + k) % n;
    const Item& item = l->items[static_cast<std::size_t>(i)];
    if (!has_strings(hwnd)) {
      // Lists without strings match item data exactly, whatever exact says.
      if (item.data == static_cast<ULONG_PTR>(lparam)) return i;
      continue;
    }
    // A null string matches nothing.
    if (lparam == 0) continue;
    const std::u16string_view wanted(reinterpret_cast<LPCWSTR>(lparam));
    if (exact ? compare_text(item.text, wanted) == 0 : starts_with_text(item.text, wanted)) return i;
  }
  return LB_ERR;
}

// A press or a key moved the selection: what a user does, drawn now and then notified.
void user_select(HWND hwnd, int index, WPARAM keys) {
  ListState* l = list(hwnd);
  if (!valid(hwnd, index) || no_selection(hwnd)) return;
  const DWORD style = list_style(hwnd);
  // Multiple selection toggles the item and moves the focus item; the selection of any other item
  // stays as it was.
  if (style & LBS_MULTIPLESEL) {
    const int old_caret = focus_item(hwnd);
    l->caret = index;
    Item& item = l->items[static_cast<std::size_t>(index)];
    item.selected = !item.selected;
    std::vector<std::pair<int, UINT>> what{{index, ODA_SELECT}};
    // The old focus mark is taken away before the toggled item is drawn.
    if (l->focus && old_caret != index) what.insert(what.begin(), {old_caret, ODA_FOCUS});
    draw_now(hwnd, what);
    l->changed_by_user = true;
    return;
  }
  if (style & LBS_EXTENDEDSEL) {
    const int old_caret = focus_item(hwnd);
    // Shift with a valid anchor selects from the anchor to the item, first clearing all others
    // unless Ctrl is down too.
    if ((keys & MK_SHIFT) && valid(hwnd, l->anchor)) {
      if (!(keys & MK_CONTROL)) select_range(hwnd, 0, count(hwnd) - 1, false);
      select_range(hwnd, l->anchor, index, true);
    } else if (keys & MK_CONTROL) {
      Item& item = l->items[static_cast<std::size_t>(index)];
      item.selected = !item.selected;
      l->anchor = index;
    } else {
      // A plain press leaves just this item selected.
      select_range(hwnd, 0, count(hwnd) - 1, false);
      l->items[static_cast<std::size_t>(index)].selected = true;
      l->anchor = index;
    }
    l->caret = index;
    std::vector<std::pair<int, UINT>> what;
    // Every item is redrawn, since any of them may have changed.
    for (int i = 0; i < count(hwnd); ++i) what.push_back({i, ODA_SELECT});
    if (l->focus && old_caret != index) what.insert(what.begin(), {old_caret, ODA_FOCUS});
    draw_now(hwnd, what);
    l->changed_by_user = true;
    return;
  }
  select_single(hwnd, index, true);
  l->changed_by_user = true;
}

int keys_from_state() {
  int keys = 0;
  if (GetKeyState(VK_SHIFT) & 0x8000) keys |= MK_SHIFT;
  if (GetKeyState(VK_CONTROL) & 0x8000) keys |= MK_CONTROL;
  return keys;
}

void key_down(HWND hwnd, WPARAM key) {
  ListState* l = list(hwnd);
  const int n = count(hwnd);
  if (n == 0) return;
  // current is -1 when there is no caret, so Down then lands on item 0; marked is the item that
  // actually shows the mark.
  const int current = l->caret < 0 ? -1 : l->caret;
  const int marked = focus_item(hwnd);
  // A page is the items shown less one: 8 shown gives 7.
  const int page = std::max(1, visible_rows(hwnd) - 1);
  // Left and Right move a whole column in a multi-column list, one item otherwise.
  const int step = columns(hwnd) ? rows_per_column(hwnd) : 1;
  int target = current;
  switch (key) {
    case VK_UP:
      target = current - 1;
      break;
    case VK_DOWN:
      target = current + 1;
      break;
    case VK_LEFT:
      target = current - step;
      break;
    case VK_RIGHT:
      target = current + step;
      break;
    case VK_PRIOR:
      target = current - page;
      break;
    case VK_NEXT:
      target = current + page;
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = n - 1;
      break;
    case VK_SPACE:
      if (list_style(hwnd) & LBS_MULTIPLESEL) {
        // Space toggles the focus item, or the first item when there is no caret.
        user_select(hwnd, std::max(0, current), 0);
        notify_user(hwnd, LBN_SELCHANGE);
      }
      return;
    default:
      return;
  }
  // Moves past either end stop at the first or last item.
  target = std::clamp(target, 0, n - 1);
  if (list_style(hwnd) & LBS_MULTIPLESEL) {
    // Arrows move the focus item only; Space selects.
    l->caret = target;
    if (marked != target) draw_now(hwnd, {{marked, ODA_FOCUS}, {target, ODA_FOCUS}});
    ensure_visible(hwnd, target);
    // LBN_SELCHANGE is sent even though only the focus item moved.
    notify_user(hwnd, LBN_SELCHANGE);
    return;
  }
  // A single-selection list does nothing when the target is where it stands; an extended list
  // selects again, so Home on the first item leaves it selected alone.
  if (target == current && !(list_style(hwnd) & LBS_EXTENDEDSEL)) return;
  ensure_visible(hwnd, target);
  // Only Shift is passed on, so arrows never toggle items the way Ctrl with a press does.
  user_select(hwnd, target, static_cast<WPARAM>(keys_from_state() & MK_SHIFT));
  notify_user(hwnd, LBN_SELCHANGE);
}

// WM_HSCROLL or WM_VSCROLL from the list's own bar: a line is an item (a column of a multi-column
// list), a page what the list shows.
void scroll_list(HWND hwnd, WORD code, int thumb) {
  const ListState* l = list(hwnd);
  const bool multi = columns(hwnd);
  const int step = multi ? rows_per_column(hwnd) : 1;
  // A page in columns is the columns shown times their rows; in one column it is the items on the
  // last page.
  const int page = multi ? shown_columns(hwnd) * step : std::max(1, count(hwnd) - last_top(hwnd));
  int top = l->top;
  switch (code) {
    case SB_LINEUP:
      top -= step;
      break;
    case SB_LINEDOWN:
      top += step;
      break;
    case SB_PAGEUP:
      top -= page;
      break;
    case SB_PAGEDOWN:
      top += page;
      break;
    case SB_TOP:
      top = 0;
      break;
    case SB_BOTTOM:
      top = last_top(hwnd);
      break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      // The thumb counts columns in a multi-column list: position 2 with 7 rows gives top 14.
      top = thumb * step;
      break;
    default:
      return;
  }
  // The result always lies between the first and the last page.
  set_top(hwnd, std::clamp(top, 0, last_top(hwnd)));
}

LRESULT get_text(HWND hwnd, int index, LPARAM buffer) {
  const ListState* l = list(hwnd);
  if (!valid(hwnd, index) || buffer == 0) return LB_ERR;
  const Item& item = l->items[static_cast<std::size_t>(index)];
  if (!has_strings(hwnd)) {
    // Without strings the item data is copied out, and the answer is its size.
    std::memcpy(reinterpret_cast<void*>(buffer), &item.data, sizeof item.data);
    return static_cast<LRESULT>(sizeof item.data);
  }
  auto* out = reinterpret_cast<LPWSTR>(buffer);
  std::copy(item.text.begin(), item.text.end(), out);
  out[item.text.size()] = 0;
  // The answer is the length without the terminating zero.
  return static_cast<LRESULT>(item.text.size());
}

LRESULT CALLBACK listbox_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* l = new ListState;
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    const WindowClass* c = class_of(hwnd);
    // The list of a combo box takes its owner from lpCreateParams.
    if (c != nullptr && lower(c->name) == u"combolbox" && cs != nullptr) l->combo = static_cast<HWND>(cs->lpCreateParams);
    attach_state(hwnd, l);
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  ListState* l = list(hwnd);
  // Messages before the state exists go straight to the default procedure.
  if (l == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_CREATE: {
      // The item height starts as the line height of the font that owner_control names.
      l->item_height = static_cast<UINT>(line_height(owner_control(hwnd)));
      if (list_style(hwnd) & LBS_NOREDRAW) l->redraw = false;
      // A fixed owner-drawn list asks its parent for the item height while it is made, that is,
      // before the dialog's WM_INITDIALOG.
      if ((list_style(hwnd) & LBS_OWNERDRAWFIXED) && !(list_style(hwnd) & LBS_OWNERDRAWVARIABLE)) {
        Item probe;
        // The probe is asked about as item 0.
        measure(hwnd, probe, 0);
        l = list(hwnd);
        // Returning -1 from WM_CREATE makes creation fail.
        if (l == nullptr) return -1;
        l->item_height = probe.height;
      }
      update_scroll(hwnd);
      return 0;
    }
    case WM_DESTROY:
      // Each item is reported to the owner while the window still exists.
      clear_items(hwnd);
      return 0;
    case WM_NCDESTROY:
      free_state<ListState>(hwnd);
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
    case WM_GETFONT:
      return font_message(hwnd, msg, wparam, lparam, l->font, l->redraw);
    case WM_SETREDRAW:
      // The default procedure also sees the message; turning drawing back on repaints the whole
      // list.
      l->redraw = wparam != 0;
      DefWindowProcW(hwnd, msg, wparam, lparam);
      if (l->redraw) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_ENABLE:
    case WM_ERASEBKGND:
    case WM_PAINT:
      return paint_message(hwnd, msg, paint, l->redraw);
    case WM_SETFOCUS:
      l->focus = true;
      // Redraws the focus item's mark; an empty list is repainted so paint can draw or remove the
      // mark where the first item would be.
      draw_now(hwnd, {{focus_item(hwnd), ODA_FOCUS}});
      if (count(hwnd) == 0) invalidate(hwnd);
      notify_user(hwnd, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      l->focus = false;
      draw_now(hwnd, {{focus_item(hwnd), ODA_FOCUS}});
      if (count(hwnd) == 0) invalidate(hwnd);
      notify_user(hwnd, LBN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN: {
      // A list of its own takes the focus on a press; a combo's list leaves the focus where it is.
      if (l->combo == nullptr && GetFocus() != hwnd) {
        SetFocus(hwnd);
        if ((l = list(hwnd)) == nullptr) return 0;
      }
      l->double_clicked = msg == WM_LBUTTONDBLCLK;
      // Changes are collected from here on and reported once, on release.
      l->changed_by_user = false;
      const int index = item_at(hwnd, {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      // wparam carries MK_SHIFT and MK_CONTROL from the mouse message.
      if (index >= 0) user_select(hwnd, index, wparam);
      if ((l = list(hwnd)) == nullptr) return 0;
      l->tracking = true;
      // Capture makes the moves and the release come here even outside the list.
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE: {
      // Dragging moves the selection only in single-selection lists.
      if (!l->tracking || multiple(hwnd)) return 0;
      RECT client;
      GetClientRect(hwnd, &client);
      const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      const int index = item_at(hwnd, p);
      if (index >= 0 && index != l->selection) user_select(hwnd, index, 0);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!l->tracking) return 0;
      l->tracking = false;
      // Capture is released before any notification, and the list may be gone afterwards.
      if (GetCapture() == hwnd) ReleaseCapture();
      if ((l = list(hwnd)) == nullptr) return 0;
      const bool changed = l->changed_by_user;
      const bool twice = l->double_clicked;
      l->changed_by_user = false;
      l->double_clicked = false;
      if (changed) notify_user(hwnd, LBN_SELCHANGE);
      // LBN_SELCHANGE comes first; LBN_DBLCLK is sent only if the window survived it.
      if (twice && IsWindow(hwnd)) notify_user(hwnd, LBN_DBLCLK);
      return 0;
    }
    case WM_CAPTURECHANGED:
      l->tracking = false;
      return 0;
    case WM_KEYDOWN:
      // F1 goes to the default procedure.
      if (wparam == VK_F1) return DefWindowProcW(hwnd, msg, wparam, lparam);
      key_down(hwnd, wparam);
      return 0;
    case WM_CHAR: {
      // A typed character selects the next item starting with it.
      if (wparam < 0x20 || !has_strings(hwnd) || count(hwnd) == 0) return 0;
      const WCHAR prefix[2] = {static_cast<WCHAR>(wparam), 0};
      // The search begins after the caret, or at item 0 when there is none.
      const LRESULT found = find(hwnd, static_cast<WPARAM>(l->caret), reinterpret_cast<LPARAM>(prefix), false);
      // Lists with LBS_MULTIPLESEL ignore typed characters.
      if (found >= 0 && !(list_style(hwnd) & LBS_MULTIPLESEL)) {
        ensure_visible(hwnd, static_cast<int>(found));
        user_select(hwnd, static_cast<int>(found), 0);
        notify_user(hwnd, LBN_SELCHANGE);
      }
      return 0;
    }
    case WM_SIZE:
      update_scroll(hwnd);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // Only the bar matching the layout scrolls; the thumb position is read as signed.
      if ((msg == WM_HSCROLL) == columns(hwnd)) scroll_list(hwnd, LOWORD(wparam), static_cast<SHORT>(HIWORD(wparam)));
      return 0;

    case LB_ADDSTRING:
      // -1 asks for an append; a sorted list places the item itself.
      return insert(hwnd, -1, lparam, (list_style(hwnd) & LBS_SORT) != 0);
    case LB_INSERTSTRING:
      return insert(hwnd, static_cast<int>(static_cast<INT>(wparam)), lparam, false);
    case LB_DELETESTRING:
      return remove(hwnd, static_cast<int>(static_cast<INT>(wparam)));
    case LB_RESETCONTENT:
      clear_items(hwnd);
      // The list may have been destroyed while its items were reported.
      if (list(hwnd) == nullptr) return LB_OKAY;
      update_scroll(hwnd);
      invalidate(hwnd);
      return LB_OKAY;
    case LB_GETCOUNT:
      return count(hwnd);
    case LB_GETTEXT:
      return get_text(hwnd, static_cast<int>(static_cast<INT>(wparam)), lparam);
    case LB_GETTEXTLEN: {
      const int index = static_cast<int>(static_cast<INT>(wparam));
      if (!valid(hwnd, index)) return LB_ERR;
      // Without strings the length is the size of the item data.
      if (!has_strings(hwnd)) return static_cast<LRESULT>(sizeof(ULONG_PTR));
      return static_cast<LRESULT>(l->items[static_cast<std::size_t>(index)].text.size());
    }
    case LB_GETITEMDATA: {
      const int index = static_cast<int>(static_cast<INT>(wparam));
      return valid(hwnd, index) ? static_cast<LRESULT>(l->items[static_cast<std::size_t>(index)].data) : LB_ERR;
    }
    case LB_SETITEMDATA: {
      const int index = static_cast<int>(static_cast<INT>(wparam));
      if (index == -1) {
        for (Item& item : l->items) item.data = static_cast<ULONG_PTR>(lparam);
        // -1 sets every item; on an empty list that answers LB_ERR.
        return count(hwnd) == 0 ? LB_ERR : TRUE;
      }
      if (!valid(hwnd, index)) return LB_ERR;
      l->items[static_cast<std::size_t>(index)].data = static_cast<ULONG_PTR>(lparam);
      return TRUE;
    }
    case LB_SETCURSEL: {
      // Lists with multiple selection refuse a single selection.
      if (multiple(hwnd)) return LB_ERR;
      const int index = static_cast<int>(static_cast<INT>(wparam));
      if (!valid(hwnd, index)) {
        // -1 (or any index beyond the items) clears the selection; it answers LB_ERR either way.
        if (l->selection != -1) {
          const int old = l->selection;
          l->selection = -1;
          draw_now(hwnd, {{old, ODA_SELECT}});
        }
        return LB_ERR;
      }
      // The item is scrolled into view before the new selection is drawn.
      ensure_visible(hwnd, index);
      select_single(hwnd, index, true);
      return index;
    }
    case LB_GETCURSEL:
      // Multiple-selection lists answer their caret.
      if (multiple(hwnd)) return l->caret;
      return l->selection;
    case LB_SETSEL: {
      if (!multiple(hwnd)) return LB_ERR;
      // The index is in lParam; -1 applies to every item.
      const int index = static_cast<int>(static_cast<INT>(lparam));
      if (index == -1) {
        select_range(hwnd, 0, count(hwnd) - 1, wparam != 0);
      } else if (valid(hwnd, index)) {
        l->items[static_cast<std::size_t>(index)].selected = wparam != 0;
        l->caret = index;
      } else {
        return LB_ERR;
      }
      // Changes made by a message are repainted later and never notified.
      invalidate(hwnd);
      return LB_OKAY;
    }
    case LB_GETSEL: {
      const int index = static_cast<int>(static_cast<INT>(wparam));
      if (!valid(hwnd, index)) return LB_ERR;
      return is_selected(hwnd, index) ? 1 : 0;
    }
    case LB_GETSELCOUNT:
      if (!multiple(hwnd)) return LB_ERR;
      return std::count_if(l->items.begin(), l->items.end(), [](const Item& i) { return i.selected; });
    case LB_GETSELITEMS: {
      if (!multiple(hwnd)) return LB_ERR;
      auto* out = reinterpret_cast<INT*>(lparam);
      int n = 0;
      // At most wparam indexes are written; a null buffer writes none and answers 0.
      for (int i = 0; i < count(hwnd) && n < static_cast<int>(wparam); ++i) {
        if (l->items[static_cast<std::size_t>(i)].selected && out != nullptr) out[n++] = i;
      }
      return n;
    }
    case LB_SELITEMRANGE:
      if (!multiple(hwnd)) return LB_ERR;
      select_range(hwnd, LOWORD(lparam), HIWORD(lparam), wparam != 0);
      invalidate(hwnd);
      return LB_OKAY;
    case LB_SELITEMRANGEEX: {
      if (!multiple(hwnd)) return LB_ERR;
      const int first = static_cast<int>(static_cast<INT>(wparam));
      const int last = static_cast<int>(static_cast<INT>(lparam));
      // The order decides between selecting and clearing: (5, 2) clears items 2 to 5.
      if (first <= last) {
        select_range(hwnd, first, last, true);
      } else {
        select_range(hwnd, last, first, false);
      }
      invalidate(hwnd);
      return LB_OKAY;
    }
    case LB_SELECTSTRING: {
      const LRESULT found = find(hwnd, wparam, lparam, false);
      if (found < 0) return LB_ERR;
      // A multiple-selection list only reports the match and selects nothing.
      if (multiple(hwnd)) return found;
      ensure_visible(hwnd, static_cast<int>(found));
      select_single(hwnd, static_cast<int>(found), true);
      return found;
    }
    case LB_FINDSTRING:
      return find(hwnd, wparam, lparam, false);
    case LB_FINDSTRINGEXACT:
      return find(hwnd, wparam, lparam, true);
    case LB_GETTOPINDEX:
      return l->top;
    case LB_SETTOPINDEX: {
      const int index = static_cast<int>(static_cast<INT>(wparam));
      // An empty list accepts only index 0.
      if (index < 0 || (count(hwnd) > 0 && index >= count(hwnd)) || (count(hwnd) == 0 && index != 0)) return LB_ERR;
      set_top(hwnd, index);
      return LB_OKAY;
    }
    case LB_GETITEMRECT: {
      const int index = static_cast<int>(static_cast<INT>(wparam));
      auto* out = reinterpret_cast<RECT*>(lparam);
      // Index 0 of an empty list is allowed and gives the place of the first item.
      if (out == nullptr || (!valid(hwnd, index) && !(index == 0 && count(hwnd) == 0))) return LB_ERR;
      *out = item_rect(hwnd, index);
      RECT client;
      GetClientRect(hwnd, &client);
      RECT shown;
      // Answers 1 when the rectangle shows at least in part.
      return IntersectRect(&shown, out, &client) ? 1 : 0;
    }
    case LB_ITEMFROMPOINT: {
      const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      RECT client;
      GetClientRect(hwnd, &client);
      const int index = item_at(hwnd, p);
      // The high word is 1 when the point lies outside the client area.
      if (index >= 0) return MAKELRESULT(index, PtInRect(&client, p) ? 0 : 1);
      // With no item under the point, the answer is the last item with the high word 1.
      return MAKELRESULT(std::max(0, count(hwnd) - 1), 1);
    }
    case LB_SETITEMHEIGHT: {
      const UINT height = LOWORD(lparam);
      if (height == 0 || height > 255) return LB_ERR;
      // Variable lists set one item's height by wparam; fixed lists set the height of all.
      if (variable(hwnd)) {
        const int index = static_cast<int>(static_cast<INT>(wparam));
        if (!valid(hwnd, index)) return LB_ERR;
        l->items[static_cast<std::size_t>(index)].height = height;
      } else {
        l->item_height = height;
      }
      invalidate(hwnd);
      return LB_OKAY;
    }
    case LB_GETITEMHEIGHT: {
      const int index = static_cast<int>(static_cast<INT>(wparam));
      if (variable(hwnd)) return valid(hwnd, index) ? static_cast<LRESULT>(height_of(hwnd, index)) : LB_ERR;
      return l->item_height;
    }
    case LB_SETCOLUMNWIDTH:
      // Zero goes back to the client width.
      l->column_width = static_cast<UINT>(wparam);
      invalidate(hwnd);
      return LB_OKAY;
    case LB_SETCARETINDEX: {
      const int index = static_cast<int>(static_cast<INT>(wparam));
      if (!valid(hwnd, index)) return LB_ERR;
      const int old = focus_item(hwnd);
      l->caret = index;
      // A single-selection list moves its selection with the caret.
      if (!multiple(hwnd)) l->selection = index;
      if (l->focus && old != index) draw_now(hwnd, {{old, ODA_FOCUS}, {index, ODA_FOCUS}});
      // A nonzero LOWORD of lParam leaves the view unscrolled.
      if (!LOWORD(lparam)) ensure_visible(hwnd, index);
      return LB_OKAY;
    }
    case LB_GETCARETINDEX:
      return focus_item(hwnd);
    case LB_SETANCHORINDEX: {
      const int index = static_cast<int>(static_cast<INT>(wparam));
      if (!valid(hwnd, index)) return LB_ERR;
      l->anchor = index;
      return LB_OKAY;
    }
    case LB_GETANCHORINDEX:
      return l->anchor;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

void register_listbox_classes() {
  // CS_DBLCLKS lets the input layer turn a quick second press into WM_LBUTTONDBLCLK.
  controls::register_control(list_class, listbox_proc, CS_DBLCLKS | CS_PARENTDC);
  controls::register_control(combo_list_class, listbox_proc, CS_DBLCLKS | CS_SAVEBITS);
}

}  // namespace winplat::user
