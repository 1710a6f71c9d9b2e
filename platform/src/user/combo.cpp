// COMBOBOX: simple (an edit field over a list always shown), drop-down (an edit field and a list
// that drops) and drop-down list (a selection field and a list that drops); owner-drawn items of
// fixed or variable height. The items live in the list (class ComboLBox); the combo box forwards
// its CB_* messages to it.
//
// Notifications follow the OS: CB_SETCURSEL and the other messages notify nothing; a user's
// choice notifies once. A choice from the dropped list gives CBN_SELENDOK, CBN_CLOSEUP, then
// CBN_SELCHANGE after the field shows the new item; an arrow key on a closed drop-down list gives
// CBN_SELCHANGE alone, so that a parent tells a selection the keys pass from one the person ends
// on. F4, Alt+Down and Alt+Up drop the list and close it taking nothing; in the dropped list the
// keys move the highlight and Enter takes it.
//
// While its list is dropped the combo box holds the capture and follows the pointer over the list
// itself, so that the dialog stays the active window (the list is a pop-up that never activates).
#include "user/control_paint.h"
#include "user/controls.h"
#include "user/user_state.h"

#include <winplat/kernel.h>

#include <algorithm>

namespace winplat::user {

namespace {

using namespace controls;

// The class name registered by register_combo_class. GetComboBoxInfo lowers the class name of the
// window it is given and compares it with "combobox", so that check accepts this name in any case.
constexpr WCHAR class_name[] = u"ComboBox";
// Control ids given to the list and the edit field when create makes them. WM_COMMAND tells the
// two apart by window handle, not by these ids.
constexpr int list_id = 1000;
constexpr int edit_id = 1001;
// Width of the drop button. button_rect sets it 2 dots in from the right edge, so a client 120
// wide puts the button at x 102 to 118.
constexpr int button_width = 16;
// fill_info reports this button state while the list is dropped, and state_system_invisible for a
// simple combo box, which has no button.
constexpr DWORD state_system_pressed = 0x00000008;
constexpr DWORD state_system_invisible = 0x00008000;

// Per-window state, attached on WM_NCCREATE and freed on WM_NCDESTROY; every handler reaches it
// through combo().
struct ComboState {
  // Null for a drop-down list; every use checks it first.
  HWND edit = nullptr;
  // A visible child under the field for a simple combo box, a hidden pop-up for the other kinds.
  // WM_DESTROY clears it before destroying a pop-up list, and to_list then returns CB_ERR.
  HWND list = nullptr;
  // Height of the selection field: field_item_height plus 3 dots of margin above and below, e.g.
  // 13 + 6 = 19.
  int field_height = 0;
  // Height the list takes when dropped, before dropped_rect_on_screen shrinks it to its items.
  int drop_height = 0;
  // Replaced by measure_field and CB_SETITEMHEIGHT, which keep it in 1..255.
  UINT field_item_height = 13;
  HFONT font = nullptr;
  // True from drop to close_up; while it holds, the combo box owns the mouse capture.
  bool dropped = false;
  bool focus = false;
  // Set by WM_SETREDRAW. While false, draw_field_now and invalidate do nothing.
  bool redraw = true;
  bool setting_text = false;     // the combo box itself is writing the edit field
  bool dropping_click = false;   // the button that dropped the list is still down
  // The selection when the list dropped, restored by cancel_drop; -1 means none.
  int selection_before_drop = -1;
};

// Returns null once the state is freed. Callers fetch it again after any call that can run the
// parent's code, such as notify, SetWindowTextW or a message sent to the parent.
ComboState* combo(HWND hwnd) { return state_of<ComboState>(hwnd); }
// The low two style bits pick CBS_SIMPLE, CBS_DROPDOWN or CBS_DROPDOWNLIST.
DWORD kind(HWND hwnd) { return style_of(hwnd) & 3; }
bool drops(HWND hwnd) { return kind(hwnd) != CBS_SIMPLE; }
bool owner_drawn(HWND hwnd) { return (style_of(hwnd) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }
// A combo box that is not owner-drawn always holds strings. An owner-drawn one holds them only
// with CBS_HASSTRINGS; without it item_text gives empty text.
bool has_strings(HWND hwnd) { return !owner_drawn(hwnd) || (style_of(hwnd) & CBS_HASSTRINGS); }

// Every CB_* message that reads items goes through here. With no list (before create sets it, or
// after WM_DESTROY) the answer is CB_ERR.
LRESULT to_list(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  const ComboState* c = combo(hwnd);
  return c->list != nullptr ? SendMessageW(c->list, msg, wparam, lparam) : CB_ERR;
}

// -1 when nothing is selected or there is no list.
int selection(HWND hwnd) { return static_cast<int>(to_list(hwnd, LB_GETCURSEL, 0, 0)); }

RECT client(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return r;
}

// An empty rect for a simple combo box. Otherwise, for a client 120 wide and a field 19 high,
// {102, 2, 118, 17}.
RECT button_rect(HWND hwnd) {
  const ComboState* c = combo(hwnd);
  if (!drops(hwnd)) return {0, 0, 0, 0};
  const RECT r = client(hwnd);
  return {r.right - 2 - button_width, 2, r.right - 2, c->field_height - 2};
}

// Where the selected item (or the edit field) shows.
RECT item_rect(HWND hwnd) {
  const ComboState* c = combo(hwnd);
  const RECT r = client(hwnd);
  // The item area ends one dot left of the button, or 3 dots inside the right edge for a simple
  // box. Width 120 and field 19 give {3, 3, 101, 16}; the max calls keep a very narrow box from
  // getting an inverted rect.
  const LONG right = drops(hwnd) ? button_rect(hwnd).left - 1 : r.right - 3;
  return {3, 3, std::max<LONG>(3, right), std::max(3, c->field_height - 3)};
}

std::u16string item_text(HWND hwnd, int index) {
  // Gives empty text when there is no selection (-1), when the items hold no strings, or when the
  // list reports an error length.
  if (index < 0 || !has_strings(hwnd)) return {};
  const LRESULT length = to_list(hwnd, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return {};
  // One extra slot for the terminating zero LB_GETTEXT writes; the string is then cut back to the
  // reported length.
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  to_list(hwnd, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// The edit field follows the selection without telling the parent about an edit.
void show_selection_in_edit(HWND hwnd) {
  ComboState* c = combo(hwnd);
  if (c->edit == nullptr) return;
  const std::u16string text = item_text(hwnd, selection(hwnd));
  // While setting_text is set, from_edit drops EN_CHANGE and EN_UPDATE, so the parent gets no
  // CBN_EDITCHANGE for text the combo box writes itself.
  c->setting_text = true;
  SetWindowTextW(c->edit, text.c_str());
  // The edit's notifications can run the parent's code, which may destroy the combo box, so the
  // state is looked up again.
  if ((c = combo(hwnd)) == nullptr) return;
  c->setting_text = false;
  // Selects the whole text, so typing replaces the shown item.
  SendMessageW(c->edit, EM_SETSEL, 0, -1);
}

// Paints the field. The background comes from the parent's WM_CTLCOLOREDIT brush when enabled and
// WM_CTLCOLORSTATIC when disabled. The button is drawn pressed while dropped. Only a drop-down
// list draws its item here, because an edit field paints itself.
void draw_field(HWND hwnd, HDC hdc) {
  const ComboState* c = combo(hwnd);
  const bool enabled = IsWindowEnabled(hwnd) != FALSE;
  const RECT field{0, 0, client(hwnd).right, c->field_height};
  fill_background(hwnd, hdc, field, enabled ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC, enabled ? COLOR_WINDOW : COLOR_BTNFACE);
  sunken_edge(hdc, field);
  if (drops(hwnd)) arrow_button(hdc, button_rect(hwnd), Arrow::Down, c->dropped, enabled);
  if (kind(hwnd) != CBS_DROPDOWNLIST) return;
  const RECT item = item_rect(hwnd);
  // While the list is dropped, the highlight lives in the list, not in the field.
  const bool highlighted = c->focus && !c->dropped;
  const int sel = selection(hwnd);
  if (owner_drawn(hwnd)) {
    // ODS_COMBOBOXEDIT tells the owner it draws the field, not a list item. With no selection the
    // owner gets itemID (UINT)-1 and item data 0.
    const UINT state = ODS_COMBOBOXEDIT | (highlighted ? ODS_SELECTED | ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
    const ULONG_PTR data = sel >= 0 ? static_cast<ULONG_PTR>(to_list(hwnd, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0)) : 0;
    ask_owner_to_draw(hdc, {ODT_COMBOBOX, hwnd, static_cast<UINT>(sel), ODA_DRAWENTIRE, state, item, data});
    return;
  }
  // A plain item in the field is drawn both selected and focused while highlighted, and neither
  // otherwise.
  draw_text_item(hwnd, hdc, item_text(hwnd, sel), item, highlighted, highlighted);
}

void draw_field_now(HWND hwnd) {
  // Paints at once instead of waiting for WM_PAINT, so the field changes before the notification
  // that follows it.
  if (combo(hwnd)->redraw) draw_at_once(hwnd, [hwnd](HDC hdc) { draw_field(hwnd, hdc); });
}

void invalidate(HWND hwnd) {
  if (combo(hwnd)->redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

// The list drops just below the combo box's window rect, on screen, at the same width.
RECT dropped_rect_on_screen(HWND hwnd) {
  const ComboState* c = combo(hwnd);
  RECT r;
  GetWindowRect(hwnd, &r);
  const LONG items = std::max<LONG>(1, static_cast<LONG>(to_list(hwnd, LB_GETCOUNT, 0, 0)));
  const LONG item_height = std::max<LONG>(1, static_cast<LONG>(to_list(hwnd, LB_GETITEMHEIGHT, 0, 0)));
  LONG height = c->drop_height;
  // The list shrinks to its items (two dots of border), never beyond the drop-down height.
  if (!(style_of(hwnd) & CBS_OWNERDRAWVARIABLE)) height = std::min(height, items * item_height + 2);
  // The list is never shorter than one item plus its border, even when drop_height is smaller.
  height = std::max(height, item_height + 2);
  return {r.left, r.bottom, r.right, r.bottom + height};
}

void drop(HWND hwnd) {
  ComboState* c = combo(hwnd);
  // Does nothing when the list is already dropped or the box is simple.
  if (c->dropped || !drops(hwnd)) return;
  // The rect is computed only after CBN_DROPDOWN, so items the parent adds in answer count toward
  // the list's height.
  notify(hwnd, CBN_DROPDOWN);
  if ((c = combo(hwnd)) == nullptr) return;
  const RECT r = dropped_rect_on_screen(hwnd);
  c->selection_before_drop = selection(hwnd);
  c->dropped = true;
  // SWP_NOACTIVATE shows the pop-up without taking activation from the dialog.
  SetWindowPos(c->list, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  if (c->selection_before_drop >= 0) to_list(hwnd, LB_SETCURSEL, static_cast<WPARAM>(c->selection_before_drop), 0);
  // With the capture, WM_MOUSEMOVE and WM_LBUTTONUP over the list arrive here and are mapped into
  // list coordinates.
  SetCapture(hwnd);
  draw_field_now(hwnd);
}

// Hides the list and releases the capture, but leaves the selection alone; choose keeps the new
// one and cancel_drop restores the old one.
void close_up(HWND hwnd) {
  ComboState* c = combo(hwnd);
  if (!c->dropped) return;
  // dropped is cleared before ReleaseCapture, so the WM_CAPTURECHANGED it causes does not run
  // cancel_drop a second time.
  c->dropped = false;
  c->dropping_click = false;
  ShowWindow(c->list, SW_HIDE);
  if (GetCapture() == hwnd) ReleaseCapture();
  // Sends CBN_CLOSEUP only if the window still exists after the capture change.
  if (!IsWindow(hwnd)) return;
  notify(hwnd, CBN_CLOSEUP);
}

// Closing without a choice: restores the selection, sends CBN_SELENDCANCEL, then CBN_CLOSEUP from
// close_up, then repaints the field.
void cancel_drop(HWND hwnd) {
  ComboState* c = combo(hwnd);
  if (!c->dropped) return;
  // What the pointer only passed over is not chosen.
  if (selection(hwnd) != c->selection_before_drop) {
    // A saved -1 becomes an all-ones WPARAM, which LB_SETCURSEL reads as -1 and so clears the
    // selection.
    to_list(hwnd, LB_SETCURSEL, static_cast<WPARAM>(static_cast<INT_PTR>(c->selection_before_drop)), 0);
  }
  notify(hwnd, CBN_SELENDCANCEL);
  if (!IsWindow(hwnd)) return;
  close_up(hwnd);
  if (IsWindow(hwnd)) draw_field_now(hwnd);
}

// A user's choice: the field shows it before the parent hears CBN_SELCHANGE, once.
void choose(HWND hwnd, int index) {
  // The list is set first so that show_selection_in_edit reads the new item.
  to_list(hwnd, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  show_selection_in_edit(hwnd);
  ComboState* c = combo(hwnd);
  if (c == nullptr) return;
  // From the dropped list, the order is CBN_SELENDOK, CBN_CLOSEUP, then CBN_SELCHANGE. Keys and
  // typed characters on a closed list skip this block and send CBN_SELCHANGE alone.
  if (c->dropped) {
    notify(hwnd, CBN_SELENDOK);
    if (!IsWindow(hwnd)) return;
    close_up(hwnd);
    if (!IsWindow(hwnd)) return;
  }
  draw_field_now(hwnd);
  notify(hwnd, CBN_SELCHANGE);
}

// Maps a point in the combo box's client area into the list's client area, for pointer messages
// that arrive through the capture.
POINT in_list(HWND hwnd, LPARAM lparam) {
  POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  MapWindowPoints(hwnd, combo(hwnd)->list, &p, 1);
  return p;
}

bool list_contains(HWND hwnd, POINT p) {
  const RECT r = client(combo(hwnd)->list);
  return PtInRect(&r, p) != FALSE;
}

// LB_ITEMFROMPOINT puts the index in the low word and sets the high word when the point lies
// outside every item. Both that case and an empty list give -1.
int item_at(HWND hwnd, POINT p) {
  const LRESULT hit = to_list(hwnd, LB_ITEMFROMPOINT, 0, MAKELPARAM(p.x, p.y));
  if (HIWORD(hit) != 0 || to_list(hwnd, LB_GETCOUNT, 0, 0) <= 0) return -1;
  return LOWORD(hit);
}

void key_down(HWND hwnd, WPARAM key) {
  ComboState* c = combo(hwnd);
  // F4 toggles the list. Closing it this way restores the old selection instead of taking the
  // highlight.
  if (key == VK_F4) {
    if (c->dropped) {
      cancel_drop(hwnd);
    } else {
      drop(hwnd);
    }
    return;
  }
  if (c->dropped) {
    if (key == VK_RETURN) {
      const int sel = selection(hwnd);
      // Enter with nothing highlighted just closes the list.
      if (sel >= 0) {
        choose(hwnd, sel);
      } else {
        cancel_drop(hwnd);
      }
      return;
    }
    if (key == VK_ESCAPE) {
      cancel_drop(hwnd);
      return;
    }
  }
  const int count = static_cast<int>(to_list(hwnd, LB_GETCOUNT, 0, 0));
  // An empty list ignores movement keys.
  if (count <= 0) return;
  const int current = selection(hwnd);
  int target = current;
  switch (key) {
    case VK_UP:
    case VK_LEFT:
      // Up with no selection goes to the first item. Down with none gives -1 + 1 = 0, the first
      // item as well.
      target = current < 0 ? 0 : current - 1;
      break;
    case VK_DOWN:
    case VK_RIGHT:
      target = current + 1;
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = count - 1;
      break;
    case VK_PRIOR:
      // Page keys move 7 items. e.g. 10 items, current 8, Page Down gives 15, which the clamp
      // below turns into 9.
      target = current - 7;
      break;
    case VK_NEXT:
      target = current + 7;
      break;
    default:
      return;
  }
  target = std::clamp(target, 0, count - 1);
  // A key that cannot move (Down on the last item) notifies nothing.
  if (target == current) return;
  if (c->dropped) {
    // In the dropped list the keys move the highlight; Enter takes it.
    to_list(hwnd, LB_SETCURSEL, static_cast<WPARAM>(target), 0);
    return;
  }
  // On a closed list each step is a choice, with its own CBN_SELCHANGE.
  choose(hwnd, target);
}

// Sizes of the selection field: from WM_MEASUREITEM for owner-drawn combo boxes, else the font.
void measure_field(HWND hwnd) {
  ComboState* c = combo(hwnd);
  // The font's line height is the default, and the whole answer when the box is not owner-drawn.
  c->field_item_height = static_cast<UINT>(line_height(hwnd));
  if (owner_drawn(hwnd)) {
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = ODT_COMBOBOX;
    mis.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
    // itemID -1 asks the owner for the height of the selection field rather than of a list item.
    mis.itemID = static_cast<UINT>(-1);
    mis.itemWidth = static_cast<UINT>(client(hwnd).right);
    mis.itemHeight = c->field_item_height;
    if (const HWND parent = GetParent(hwnd)) SendMessageW(parent, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    // The parent ran code during WM_MEASUREITEM, so the state is fetched again.
    if ((c = combo(hwnd)) == nullptr) return;
    c->field_item_height = std::clamp<UINT>(mis.itemHeight, 1, 255);
  }
  // 3 dots above and below the item, e.g. 13 gives a field 19 high.
  c->field_height = static_cast<int>(c->field_item_height) + 6;
}

// Lays out the children after the field height changes: the edit fills item_rect, and a simple
// combo box's list fills what lies below the field. MoveWindow does not repaint; callers
// invalidate afterwards.
void place_children(HWND hwnd) {
  const ComboState* c = combo(hwnd);
  const RECT r = client(hwnd);
  if (c->edit != nullptr) {
    const RECT item = item_rect(hwnd);
    MoveWindow(c->edit, item.left, item.top, item.right - item.left, item.bottom - item.top, FALSE);
  }
  if (!drops(hwnd) && c->list != nullptr) {
    MoveWindow(c->list, 0, c->field_height, r.right, std::max<LONG>(0, r.bottom - c->field_height), FALSE);
  }
}

LRESULT create(HWND hwnd, const CREATESTRUCTW* cs) {
  ComboState* c = combo(hwnd);
  // The field is measured first, since everything sized below depends on field_height.
  measure_field(hwnd);
  if ((c = combo(hwnd)) == nullptr) return -1;
  const DWORD style = style_of(hwnd);
  // Without a CREATESTRUCTW, the size falls back to the field height and the current client width.
  const int full_height = cs != nullptr ? cs->cy : c->field_height;
  const int width = cs != nullptr ? cs->cx : client(hwnd).right;
  if (drops(hwnd)) {
    // The template gives the height with the list dropped; the box itself is the field.
    c->drop_height = std::max(full_height - c->field_height, static_cast<int>(c->field_item_height) + 2);
    // A dropping combo box shrinks to its field; the list occupies the rest only while dropped.
    SetWindowPos(hwnd, nullptr, 0, 0, width, c->field_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  // LBS_NOTIFY makes the list send LBN_SELCHANGE and LBN_DBLCLK, which from_list acts on only for
  // a simple box. The CBS_* styles below are carried over to their LBS_* counterparts.
  DWORD list_style = LBS_NOTIFY | (style & WS_VSCROLL);
  if (style & CBS_OWNERDRAWFIXED) list_style |= LBS_OWNERDRAWFIXED;
  if (style & CBS_OWNERDRAWVARIABLE) list_style |= LBS_OWNERDRAWVARIABLE;
  if (style & CBS_HASSTRINGS) list_style |= LBS_HASSTRINGS;
  if (style & CBS_SORT) list_style |= LBS_SORT;
  if (style & CBS_NOINTEGRALHEIGHT) list_style |= LBS_NOINTEGRALHEIGHT;
  const HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd, GWLP_HINSTANCE));
  HWND list = nullptr;
  if (drops(hwnd)) {
    // A hidden pop-up owned by the combo box, created at 0,0; drop places and shows it. The combo
    // box's handle goes to the list as its creation parameter.
    list = CreateWindowExW(WS_EX_TOOLWINDOW, u"ComboLBox", nullptr, WS_POPUP | WS_BORDER | list_style, 0, 0, width,
                           c->drop_height, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(list_id)), instance, hwnd);
  } else {
    // A simple combo box's list is a visible child filling the space below the field.
    list = CreateWindowExW(0, u"ComboLBox", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | list_style, 0, c->field_height, width,
                           std::max(0, full_height - c->field_height), hwnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(list_id)), instance, hwnd);
  }
  // Returning -1 makes window creation fail.
  if ((c = combo(hwnd)) == nullptr || list == nullptr) return -1;
  c->list = list;
  // Simple and drop-down combo boxes type into an edit field; a drop-down list has none.
  if (kind(hwnd) != CBS_DROPDOWNLIST) {
    DWORD edit_style = WS_CHILD | WS_VISIBLE;
    if (style & CBS_AUTOHSCROLL) edit_style |= ES_AUTOHSCROLL;
    if (style & CBS_UPPERCASE) edit_style |= ES_UPPERCASE;
    if (style & CBS_LOWERCASE) edit_style |= ES_LOWERCASE;
    const RECT item = item_rect(hwnd);
    const HWND edit = CreateWindowExW(0, u"Edit", nullptr, edit_style, item.left, item.top, item.right - item.left,
                                      item.bottom - item.top, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(edit_id)),
                                      instance, nullptr);
    if ((c = combo(hwnd)) == nullptr || edit == nullptr) return -1;
    c->edit = edit;
  }
  return 0;
}

// Turns the edit field's notifications into the combo box's own.
void from_edit(HWND hwnd, WORD code) {
  const ComboState* c = combo(hwnd);
  switch (code) {
    case EN_CHANGE:
      if (!c->setting_text) notify(hwnd, CBN_EDITCHANGE);
      break;
    case EN_UPDATE:
      if (!c->setting_text) notify(hwnd, CBN_EDITUPDATE);
      break;
    case EN_SETFOCUS:
      notify(hwnd, CBN_SETFOCUS);
      break;
    case EN_KILLFOCUS:
      // Focus leaving the edit closes a dropped list without a choice. cancel_drop can destroy the
      // window, hence the check before CBN_KILLFOCUS.
      if (c->dropped) cancel_drop(hwnd);
      if (IsWindow(hwnd)) notify(hwnd, CBN_KILLFOCUS);
      break;
    default:
      break;
  }
}

void from_list(HWND hwnd, WORD code) {
  // Only a list always shown is clicked directly; a dropped one is followed by the combo box.
  if (drops(hwnd)) return;
  if (code == LBN_SELCHANGE) {
    // In a simple combo box, the edit field follows a click in the list, then the parent hears
    // CBN_SELCHANGE.
    show_selection_in_edit(hwnd);
    if (IsWindow(hwnd)) notify(hwnd, CBN_SELCHANGE);
  } else if (code == LBN_DBLCLK) {
    notify(hwnd, CBN_DBLCLK);
  }
}

BOOL fill_info(HWND hwnd, COMBOBOXINFO* info) {
  // cbSize must equal sizeof(COMBOBOXINFO) exactly, or nothing is filled.
  if (info == nullptr || info->cbSize != sizeof(COMBOBOXINFO)) return FALSE;
  const ComboState* c = combo(hwnd);
  info->rcItem = item_rect(hwnd);
  info->rcButton = button_rect(hwnd);
  info->stateButton = !drops(hwnd) ? state_system_invisible : (c->dropped ? state_system_pressed : 0);
  info->hwndCombo = hwnd;
  // A drop-down list reports the combo box itself as the item window.
  info->hwndItem = c->edit != nullptr ? c->edit : hwnd;
  info->hwndList = c->list;
  return TRUE;
}

LRESULT CALLBACK combo_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    // State is attached before WM_CREATE, so create can use it.
    attach_state(hwnd, new ComboState);
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  ComboState* c = combo(hwnd);
  // Messages with no state attached (before WM_NCCREATE or after WM_NCDESTROY) get default
  // handling.
  if (c == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  switch (msg) {
    case WM_CREATE:
      return create(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lparam));
    case WM_DESTROY:
      // The dropped list is a pop-up: it goes with its combo box.
      if (c->list != nullptr && drops(hwnd)) {
        const HWND list = c->list;
        // The handle is cleared first, so any CB_* message arriving during the destruction returns
        // CB_ERR.
        c->list = nullptr;
        DestroyWindow(list);
      }
      return 0;
    case WM_NCDESTROY:
      free_state<ComboState>(hwnd);
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_GETDLGCODE:
      // DLGC_WANTALLKEYS while dropped lets Enter and Escape reach key_down instead of the
      // dialog's default and cancel buttons.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (c->dropped ? DLGC_WANTALLKEYS : 0);
    case WM_SETFONT:
      c->font = reinterpret_cast<HFONT>(wparam);
      // The font is passed on so the edit field and the list draw with it too.
      if (c->edit != nullptr) SendMessageW(c->edit, WM_SETFONT, wparam, lparam);
      if (c->list != nullptr) SendMessageW(c->list, WM_SETFONT, wparam, lparam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(c->font);
    case WM_SETREDRAW:
      // The list follows the same redraw switch. Turning redraw back on repaints the whole box.
      c->redraw = wparam != 0;
      if (c->list != nullptr) SendMessageW(c->list, WM_SETREDRAW, wparam, 0);
      DefWindowProcW(hwnd, msg, wparam, lparam);
      if (c->redraw) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_ENABLE:
      if (c->edit != nullptr) EnableWindow(c->edit, wparam != 0);
      if (c->list != nullptr) EnableWindow(c->list, wparam != 0);
      // After enabling the children, WM_ENABLE goes to paint_message, which invalidates the box
      // when redraw is on.
      [[fallthrough]];
    case WM_ERASEBKGND:
    case WM_PAINT:
      return paint_message(hwnd, msg, draw_field, c->redraw);
    case WM_SETTEXT: {
      // With an edit field, the text goes in silently (setting_text), as in
      // show_selection_in_edit.
      if (c->edit != nullptr) {
        c->setting_text = true;
        const BOOL done = SetWindowTextW(c->edit, reinterpret_cast<LPCWSTR>(lparam));
        if ((c = combo(hwnd)) != nullptr) c->setting_text = false;
        return done;
      }
      // A drop-down list can only show one of its items.
      const LRESULT found = lparam != 0 ? to_list(hwnd, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lparam) : LB_ERR;
      if (found < 0) return CB_ERR;
      to_list(hwnd, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
      invalidate(hwnd);
      return TRUE;
    }
    case WM_GETTEXT: {
      if (c->edit != nullptr) return SendMessageW(c->edit, msg, wparam, lparam);
      auto* buffer = reinterpret_cast<LPWSTR>(lparam);
      // Copies at most wparam - 1 characters plus a terminating zero and returns the number
      // copied. e.g. wparam 4 and the item "Apple" give "App" and 3.
      if (buffer == nullptr || wparam == 0) return 0;
      const std::u16string text = item_text(hwnd, selection(hwnd));
      const std::size_t n = std::min<std::size_t>(text.size(), wparam - 1);
      std::copy_n(text.data(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      if (c->edit != nullptr) return SendMessageW(c->edit, msg, wparam, lparam);
      return static_cast<LRESULT>(item_text(hwnd, selection(hwnd)).size());
    case WM_SETFOCUS:
      // With an edit field, focus moves into it, and its EN_SETFOCUS produces CBN_SETFOCUS.
      if (c->edit != nullptr) {
        SetFocus(c->edit);
        return 0;
      }
      c->focus = true;
      draw_field_now(hwnd);
      notify(hwnd, CBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      // With an edit field, losing focus is handled by EN_KILLFOCUS in from_edit.
      if (c->edit != nullptr) return 0;
      if (c->dropped) cancel_drop(hwnd);
      if ((c = combo(hwnd)) == nullptr) return 0;
      c->focus = false;
      draw_field_now(hwnd);
      notify(hwnd, CBN_KILLFOCUS);
      return 0;
    case WM_COMMAND: {
      const auto from = reinterpret_cast<HWND>(lparam);
      // Notifications are routed by the handle that sent them.
      if (from != nullptr && from == c->edit) from_edit(hwnd, HIWORD(wparam));
      if (from != nullptr && from == c->list) from_list(hwnd, HIWORD(wparam));
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      if (c->dropped) {
        const POINT lp = in_list(hwnd, lparam);
        if (list_contains(hwnd, lp)) return 0;  // the choice comes with the release
        // The list's scroll bar steps the list, which stays open.
        POINT screen = p;
        ClientToScreen(hwnd, &screen);
        // The list's scroll bar is tested in screen coordinates, because the press arrived through
        // the capture at the combo box.
        if (const Window* list = peek_window(c->list)) {
          if (const int bar = window_bar_hit(*list, screen); bar != HTNOWHERE) {
            press_window_bar(c->list, bar, screen);
            return 0;
          }
        }
        // A press anywhere else closes the list without a choice.
        cancel_drop(hwnd);
        return 0;
      }
      // A simple combo box's list is a child that takes its own clicks.
      if (!drops(hwnd)) return 0;
      const RECT button = button_rect(hwnd);
      // A drop-down list opens from anywhere on it; a drop-down combo from its button.
      if (kind(hwnd) == CBS_DROPDOWN && !PtInRect(&button, p)) return 0;
      // Takes focus first unless the focus already sits on the combo box or its edit. The focus
      // change runs other code, so the state is fetched again.
      if (GetFocus() != hwnd && (c->edit == nullptr || GetFocus() != c->edit)) {
        SetFocus(hwnd);
        if ((c = combo(hwnd)) == nullptr) return 0;
      }
      drop(hwnd);
      // Marks the press that dropped the list, so that its release over a blank part of the list
      // does not close it at once.
      if ((c = combo(hwnd)) != nullptr) c->dropping_click = true;
      return 0;
    }
    // While dropped, the list's selection follows the pointer as a highlight. Outside the list,
    // the highlight stays where it was.
    case WM_MOUSEMOVE: {
      if (!c->dropped) return 0;
      const POINT lp = in_list(hwnd, lparam);
      if (!list_contains(hwnd, lp)) return 0;
      const int index = item_at(hwnd, lp);
      if (index >= 0 && index != selection(hwnd)) to_list(hwnd, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!c->dropped) return 0;
      // The first release belongs to the click that dropped the list. It is read and cleared
      // before any early return, so later releases are ordinary.
      const bool first_release = c->dropping_click;
      c->dropping_click = false;
      const POINT lp = in_list(hwnd, lparam);
      if (!list_contains(hwnd, lp)) return 0;  // released on the field: the list stays open
      const int index = item_at(hwnd, lp);
      if (index >= 0) {
        choose(hwnd, index);
      } else if (!first_release) {
        cancel_drop(hwnd);
      }
      return 0;
    }
    case WM_CAPTURECHANGED:
      // lparam is the window taking the capture. Losing the capture to any other window closes the
      // list without a choice.
      if (c->dropped && reinterpret_cast<HWND>(lparam) != hwnd) cancel_drop(hwnd);
      return 0;
    case WM_KEYDOWN:
      // F1 goes to default handling, not to key_down.
      if (wparam == VK_F1) return DefWindowProcW(hwnd, msg, wparam, lparam);
      key_down(hwnd, wparam);
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+Down and Alt+Up drop the list and close it again, as F4 does.
      if (wparam == VK_DOWN || wparam == VK_UP) {
        key_down(hwnd, VK_F4);
        return 0;
      }
      return DefWindowProcW(hwnd, msg, wparam, lparam);
    case WM_CHAR: {
      // Only a drop-down list of strings reacts to typing; control characters below 0x20 are
      // ignored.
      if (c->edit != nullptr || wparam < 0x20 || !has_strings(hwnd)) return 0;
      const WCHAR prefix[2] = {static_cast<WCHAR>(wparam), 0};
      // LB_FINDSTRING looks for a case-insensitive prefix, starting after the current selection
      // and wrapping round. e.g. with "Apple", "Avocado", "Banana" and item 0 selected, typing "a"
      // picks 1, and typing it again goes back to 0.
      const LRESULT found = to_list(hwnd, LB_FINDSTRING, static_cast<WPARAM>(static_cast<INT_PTR>(selection(hwnd))),
                                    reinterpret_cast<LPARAM>(prefix));
      if (found >= 0 && found != selection(hwnd)) {
        // Typing in the dropped list only moves the highlight; on a closed list it is a choice.
        if (c->dropped) {
          to_list(hwnd, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
        } else {
          choose(hwnd, static_cast<int>(found));
        }
      }
      return 0;
    }

    case CB_ADDSTRING:
      return to_list(hwnd, LB_ADDSTRING, 0, lparam);
    case CB_INSERTSTRING:
      return to_list(hwnd, LB_INSERTSTRING, wparam, lparam);
    case CB_DELETESTRING: {
      // The selection is compared before the deletion, since deleting shifts the indices.
      const bool was_selected = static_cast<int>(static_cast<INT>(wparam)) == selection(hwnd);
      const LRESULT left = to_list(hwnd, LB_DELETESTRING, wparam, lparam);
      // The field is refreshed only when the deleted item was the one shown.
      if (left >= 0 && was_selected) {
        show_selection_in_edit(hwnd);
        invalidate(hwnd);
      }
      return left;
    }
    case CB_RESETCONTENT:
      to_list(hwnd, LB_RESETCONTENT, 0, 0);
      // With the list empty there is no selection, so the edit field is emptied silently.
      if (c->edit != nullptr) show_selection_in_edit(hwnd);
      invalidate(hwnd);
      return CB_OKAY;
    case CB_GETCOUNT:
      return to_list(hwnd, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL:
      return selection(hwnd);
    case CB_SETCURSEL: {
      // Notifies nothing: only a user's choice does.
      const LRESULT result = to_list(hwnd, LB_SETCURSEL, wparam, 0);
      // The edit field shows the new item without sending CBN_EDITCHANGE.
      show_selection_in_edit(hwnd);
      if (IsWindow(hwnd)) invalidate(hwnd);
      return result;
    }
    case CB_SELECTSTRING: {
      // wparam is the index after which the prefix search starts, as for LB_FINDSTRING.
      const LRESULT found = to_list(hwnd, LB_FINDSTRING, wparam, lparam);
      if (found < 0) return CB_ERR;
      to_list(hwnd, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
      show_selection_in_edit(hwnd);
      if (IsWindow(hwnd)) invalidate(hwnd);
      return found;
    }
    case CB_GETLBTEXT:
      return to_list(hwnd, LB_GETTEXT, wparam, lparam);
    case CB_GETLBTEXTLEN:
      return to_list(hwnd, LB_GETTEXTLEN, wparam, lparam);
    case CB_FINDSTRING:
      return to_list(hwnd, LB_FINDSTRING, wparam, lparam);
    case CB_FINDSTRINGEXACT:
      return to_list(hwnd, LB_FINDSTRINGEXACT, wparam, lparam);
    case CB_GETITEMDATA:
      return to_list(hwnd, LB_GETITEMDATA, wparam, lparam);
    case CB_SETITEMDATA:
      return to_list(hwnd, LB_SETITEMDATA, wparam, lparam);
    case CB_GETTOPINDEX:
      return to_list(hwnd, LB_GETTOPINDEX, 0, 0);
    case CB_SETTOPINDEX:
      return to_list(hwnd, LB_SETTOPINDEX, wparam, 0);
    case CB_SETITEMHEIGHT: {
      // wparam -1 addresses the selection field; any other index is passed to the list.
      if (static_cast<INT>(wparam) != -1) return to_list(hwnd, LB_SETITEMHEIGHT, wparam, lparam);
      const UINT height = LOWORD(lparam);
      // The new height is the low word of lparam and must be 1..255, the same range measure_field
      // keeps.
      if (height == 0 || height > 255) return CB_ERR;
      c->field_item_height = height;
      c->field_height = static_cast<int>(height) + 6;
      if (drops(hwnd)) {
        RECT r;
        GetWindowRect(hwnd, &r);
        // A dropping combo box is resized to the new field height and keeps its width.
        SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, c->field_height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      place_children(hwnd);
      invalidate(hwnd);
      return CB_OKAY;
    }
    case CB_GETITEMHEIGHT:
      if (static_cast<INT>(wparam) == -1) return c->field_item_height;
      return to_list(hwnd, LB_GETITEMHEIGHT, wparam, 0);
    case CB_SHOWDROPDOWN:
      // A nonzero wparam drops the list, sending CBN_DROPDOWN. Zero closes it and keeps the
      // current selection, sending CBN_CLOSEUP but neither CBN_SELENDOK nor CBN_SELENDCANCEL.
      if (wparam) {
        drop(hwnd);
      } else if (c->dropped) {
        close_up(hwnd);
        if (IsWindow(hwnd)) draw_field_now(hwnd);
      }
      return TRUE;
    case CB_GETDROPPEDSTATE:
      return c->dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      auto* out = reinterpret_cast<RECT*>(lparam);
      if (out == nullptr) return CB_ERR;
      RECT r;
      GetWindowRect(hwnd, &r);
      *out = {r.left, r.top, r.right, r.top + c->field_height + (drops(hwnd) ? c->drop_height : 0)};
      return CB_OKAY;
    }
    case CB_GETCOMBOBOXINFO:
      return fill_info(hwnd, reinterpret_cast<COMBOBOXINFO*>(lparam));
    case CB_LIMITTEXT:
      if (c->edit == nullptr) return CB_ERR;
      SendMessageW(c->edit, EM_LIMITTEXT, wparam, 0);
      return TRUE;
    case CB_GETEDITSEL:
      if (c->edit == nullptr) return CB_ERR;
      return SendMessageW(c->edit, EM_GETSEL, wparam, lparam);
    case CB_SETEDITSEL:
      if (c->edit == nullptr) return CB_ERR;
      // Both words are sign-extended as short so that -1 stays -1. e.g. lparam 0xFFFF0000 gives
      // start 0 and end -1.
      SendMessageW(c->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<INT_PTR>(static_cast<short>(LOWORD(lparam)))),
                   static_cast<LPARAM>(static_cast<short>(HIWORD(lparam))));
      return TRUE;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

}  // namespace

// CS_DBLCLKS delivers WM_LBUTTONDBLCLK, which is handled like a press.
void register_combo_class() { controls::register_control(class_name, combo_proc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW); }

}  // namespace winplat::user

using namespace winplat::user;

// Rejects a handle whose class is not combobox in any case, and a null pcbi, with
// ERROR_INVALID_PARAMETER. A wrong cbSize fails inside fill_info and sets no error.
extern "C" WINPLAT_EXPORT BOOL WINAPI GetComboBoxInfo(HWND hwndCombo, PCOMBOBOXINFO pcbi) {
  const WindowClass* c = class_of(hwndCombo);
  if (c == nullptr || lower(c->name) != u"combobox" || pcbi == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return SendMessageW(hwndCombo, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(pcbi)) ? TRUE : FALSE;
}
