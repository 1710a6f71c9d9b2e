// The label and combo-box rows of the Image and Colour pages (see page_rows.h).
#include "ui/quality/page_rows.h"

#include "ui/context/text_routines.h"

namespace {

// Returns the window's rectangle in screen coordinates; a null window, or a failed GetWindowRect,
// leaves the zero-initialised rectangle, so callers get (0,0) corners and zero sizes.
RECT rectangle_on_screen(HWND window) {
  RECT r{};
  if (window != nullptr) GetWindowRect(window, &r);
  return r;
}

// Moves a control of the page so that its top-left corner lands on a screen point, size kept.
void move_to(HWND page, HWND control, POINT screen) {
  if (control == nullptr) return;
  const RECT r = rectangle_on_screen(control);
  POINT at = screen;
  // MoveWindow places a child in its parent's client coordinates, so the screen point taken from
  // another control is first turned into the page's.
  ScreenToClient(page, &at);
  MoveWindow(control, at.x, at.y, r.right - r.left, r.bottom - r.top, TRUE);
}

POINT corner_of(HWND control) {
  const RECT r = rectangle_on_screen(control);
  return {r.left, r.top};
}

bool same_point(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }

void hide(HWND control) {
  if (control == nullptr) return;
  ShowWindow(control, SW_HIDE);
  EnableWindow(control, FALSE);
}

}  // namespace

// Handles and places are all read before anything moves, so every target place is the template's
// own, not one shifted by an earlier move.
void PackPageRows(HWND page, DWORD mask, const int (&labels)[kPageRowCount], const int (&combos)[kPageRowCount]) {
  HWND label[kPageRowCount];
  HWND combo[kPageRowCount];
  POINT label_place[kPageRowCount];
  POINT combo_place[kPageRowCount];
  for (int r = 0; r < kPageRowCount; ++r) {
    label[r] = GetDlgItem(page, labels[r]);
    combo[r] = GetDlgItem(page, combos[r]);
    label_place[r] = corner_of(label[r]);
    combo_place[r] = corner_of(combo[r]);
  }
  int visible[kPageRowCount];
  int visible_count = 0;
  bool stacked = false;
  for (int r = 0; r < kPageRowCount; ++r) {
    // A clear bit means the row stays; visible collects those rows in rising order.
    if ((mask & (1u << r)) == 0) {
      visible[visible_count++] = r;
      continue;
    }
    hide(label[r]);
    hide(combo[r]);
    // A later row whose combo sits where this hidden one sits means the template stacks rows in
    // one place; moving rows would then spread them apart.
    for (int later = r + 1; later < kPageRowCount; ++later) {
      if (combo[later] != nullptr && same_point(combo_place[later], combo_place[r])) stacked = true;
    }
  }
  // With a stacked template the hidden rows stay hidden but no visible row moves.
  if (stacked) return;
  // Each visible row takes the place of its position among visible rows. Example: mask 0x2 hides
  // row 1, visible is {0,2,3}; row 3 goes to place 2, row 2 to place 1, row 0 stays.
  for (int n = visible_count - 1; n >= 0; --n) {
    const int row = visible[n];
    if (row == n) continue;
    move_to(page, label[row], label_place[n]);
    move_to(page, combo[row], combo_place[n]);
  }
}

// Each entry's text id comes from shown_string_of with the sheet's language code added; its value
// goes into item data, which the sub-pages read back through CB_GETITEMDATA when a choice changes.
void fill_option_combo_at(HWND combo, const SheetContext* context, QualityList which, int index) {
  if (combo == nullptr || context == nullptr || context->scModule == nullptr) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const OptionList list = quality_list(context->scModule->descriptor, which);
  for (int i = 0; i < list.count; ++i) {
    WCHAR text[256];
    text[0] = 0;
    const UINT id = static_cast<UINT>(shown_string_of(which, list.entries[i].string_id)) | context->scLangCode;
    LoadLanguageText(context->scLangLib, id, text, 256);
    const LRESULT item = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // A negative result from CB_ADDSTRING means the item was not added, so no item data is set for
    // it.
    if (item >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(item), list.entries[i].value);
  }
  // An index of -1 clears the selection: a value from an application's DEVMODE that no entry
  // holds is not shown as some other entry.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Returns -1 without touching the combo when there is no context or module.
int fill_option_combo(HWND combo, const SheetContext* context, QualityList which, INT value) {
  if (context == nullptr || context->scModule == nullptr) return -1;
  const int index = option_index_of(quality_list(context->scModule->descriptor, which), value);
  fill_option_combo_at(combo, context, which, index);
  return index;
}
