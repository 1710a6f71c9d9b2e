// What the Output, Duplex, Scaling and N-up pages share (see layout_pages_common.h).
#include "ui/pages/layout_pages_common.h"

#include "ui/context/lock_down.h"
#include "ui/context/text_routines.h"
#include "ui/preview/preview_code.h"

#include "rules/paper_rules.h"

#include <dlgctl/dlgctl.h>

namespace {

// String ids that are ORed with the language code when loaded: the separator goes between a
// paper's name and its size, and a paper whose name string is kPostcardName is shown as
// kPostcardText alone.
constexpr UINT kPaperSeparator = 1604;
constexpr UINT kPostcardName = 914;
constexpr UINT kPostcardText = 4008;

// The string a list pairs with a paper id; 0 when the list has no such paper.
UINT paired_string(const OPTION* list, WORD count, int paperId) {
  // The search stops at 40 entries whatever count says, so entries past the fortieth are never
  // matched; with duplicate ids the first one wins.
  for (WORD i = 0; i < count && i < 40; ++i) {
    if (list[i].value == paperId) return static_cast<UINT>(list[i].string_id);
  }
  return 0;
}

}  // namespace

WatermarkEntry* current_watermark_entry(SheetContext* context) {
  // A missing context, DEVMODE or watermark list also yields null.
  if (context == nullptr || context->scDevMode == nullptr || context->scWatermarkList == nullptr) return nullptr;
  const int index = context->scDevMode->dmpWatermarkIndex;
  return index < context->scWatermarkCount ? &context->scWatermarkList[index] : nullptr;
}

void refresh_watermark_preview(SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  // The entry may be null here; it is handed on as it is, together with the DEVMODE's watermark
  // switch.
  SetPreviewWatermarkScale(context, current_watermark_entry(context), context->scDevMode->dmpWatermark);
}

void refresh_preview(HWND page, SheetContext* context, int summaryId) {
  // The last flag is always TRUE.
  UpdatePreviewAndSummary(page, context, summaryId, TRUE);
}

void refresh_preview_and_lock(HWND page, SheetContext* context, int summaryId) {
  // The watermark scale is set before the preview is redrawn, and the lock-down runs after the
  // preview and summary are written.
  refresh_watermark_preview(context);
  refresh_preview(page, context, summaryId);
  LockDownPageControls(page, context);
}

void PaperDisplayText(SheetContext* context, int paperId, PaperList list, WCHAR* out, std::size_t capacity) {
  // out is emptied before any lookup, so each early return below leaves an empty string, not the
  // caller's old text.
  if (out == nullptr || capacity == 0) return;
  out[0] = 0;
  const MODEL_DESCRIPTOR* descriptor = context != nullptr ? uirules::descriptor_of(context->scModule) : nullptr;
  if (descriptor == nullptr) return;
  // Example: a paper with name string N and size string S yields N, separator, S; a paper absent
  // from the name list yields the separator and S; one absent from both yields the separator
  // alone.
  const UINT name = list == PaperList::Output
                        ? paired_string(descriptor->mdOutputPaperList, descriptor->mdOutputPaperCount, paperId)
                        : paired_string(descriptor->mdPaperList, descriptor->mdPaperCount, paperId);
  // The language code is ORed into each string id, so the same id picks the string of the sheet's
  // language.
  const DWORD code = context->scLangCode;
  if (name == kPostcardName) {
    copy_text(out, capacity, LoadUIString(context->scLangLib, kPostcardText | code));
    return;
  }
  // The language library hands every string out in one buffer: each is copied before the next.
  if (name != 0) copy_text(out, capacity, LoadUIString(context->scLangLib, name | code));
  append_text(out, capacity, LoadUIString(context->scLangLib, kPaperSeparator | code));
  const UINT size = paired_string(descriptor->mdPaperNameList, descriptor->mdPaperNameCount, paperId);
  if (size != 0) append_text(out, capacity, LoadUIString(context->scLangLib, size | code));
}

void FillOutputPaperList(HWND combo, SheetContext* context, int selected) {
  if (combo == nullptr || context == nullptr) return;
  // The list is emptied first, so a refill never doubles the items.
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  if (descriptor == nullptr) return;
  LRESULT chosen = 0;
  // Capped at 40 entries, like paired_string.
  for (WORD i = 0; i < descriptor->mdOutputPaperCount && i < 40; ++i) {
    const int paper = descriptor->mdOutputPaperList[i].value;
    WCHAR text[256];
    PaperDisplayText(context, paper, PaperList::Output, text, 256);
    const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // An item that fails to be added (negative index) gets no item data and can't be chosen.
    if (index < 0) continue;
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(paper));
    // When no paper equals selected, chosen stays 0 and the first item is selected.
    if (paper == selected) chosen = index;
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

int ChosenOutputPaper(HWND combo) {
  if (combo == nullptr) return -1;
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL returns a negative value when nothing is selected.
  if (index < 0) return -1;
  // The item data is the paper id that FillOutputPaperList stored.
  return static_cast<int>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

void EnableTargetGroup(HMODULE languageLibrary, HWND page, int first, int last, int documentPicture,
                       int printerPicture, BOOL enable) {
  // first and last are both included; ids with no control are skipped.
  for (int id = first; id <= last; ++id) {
    if (const HWND control = GetDlgItem(page, id)) EnableWindow(control, enable);
  }
  const struct {
    int id;
    UINT enabled;
    UINT disabled;
  } pictures[] = {{documentPicture, 3703, 3704}, {printerPicture, 3705, 3706}};
  for (const auto& picture : pictures) {
    const HWND control = GetDlgItem(page, picture.id);
    if (control == nullptr) continue;
    SetWindowTextW(control, LoadUIString(languageLibrary, enable ? picture.enabled : picture.disabled));
    InvalidateRect(control, nullptr, TRUE);
    // Invalidating and updating right away repaints the picture at once with its new name, without
    // waiting for the next paint message.
    UpdateWindow(control);
  }
}

void show_spin_value(HWND page, int spinId, int editId, UINT format, int minimum, int maximum, int value) {
  const HWND spin = GetDlgItem(page, spinId);
  if (spin == nullptr) return;
  // Buddy and format come first, then the range, then the value, so the value is set against the
  // new range before it is formatted into the edit.
  SendMessageW(spin, MXBM_SETBUDDY, static_cast<WPARAM>(editId), static_cast<LPARAM>(format));
  SendMessageW(spin, MXBM_SETRANGE, static_cast<WPARAM>(static_cast<INT_PTR>(minimum)), static_cast<LPARAM>(maximum));
  SendMessageW(spin, MXBM_SETVALUE, static_cast<WPARAM>(static_cast<INT_PTR>(value)), 0);
  format_spin_into_edit(page, spinId, editId);
}

INT parsed_spin_value(HWND page, int spinId) {
  const HWND spin = GetDlgItem(page, spinId);
  // -1 also when the Spin control does not exist.
  if (spin == nullptr) return -1;
  return static_cast<INT>(SendMessageW(spin, MXBM_FORMATVALUE, 1, 0));
}

void format_spin_into_edit(HWND page, int spinId, int editId) {
  const HWND spin = GetDlgItem(page, spinId);
  if (spin == nullptr) return;
  // The buffer starts zeroed, so the edit is emptied if the Spin writes nothing into it.
  WCHAR text[40] = {};
  SendMessageW(spin, MXBM_FORMATVALUE, 0, reinterpret_cast<LPARAM>(text));
  SetDlgItemTextW(page, editId, text);
}

bool typed_by_person(LPARAM editNotification) {
  // The page's own refills of a box are not typing: only the focused edit is the person's.
  return editNotification != 0 && GetFocus() == reinterpret_cast<HWND>(editNotification);
}

void remember_value_before_typing(HWND page, int editId, int value) {
  // The value rides in the edit's GWLP_USERDATA, so it needs no field in the context; a second
  // call overwrites it.
  if (const HWND edit = GetDlgItem(page, editId)) SetWindowLongPtrW(edit, GWLP_USERDATA, value);
}

int value_before_typing(HWND page, int editId) {
  const HWND edit = GetDlgItem(page, editId);
  // A missing edit gives 0, and so does an edit never remembered, since a window's user data
  // starts at zero.
  return edit != nullptr ? static_cast<int>(GetWindowLongPtrW(edit, GWLP_USERDATA)) : 0;
}

void DrawPictureListItem(const DRAWITEMSTRUCT* item, const WCHAR* caption,
                         const std::function<void(HDC dc, const RECT& rect)>& draw_picture) {
  if (item == nullptr || caption == nullptr) return;
  const HDC dc = item->hDC;
  const RECT& r = item->rcItem;
  COLORREF old_text = 0;
  COLORREF old_back = 0;
  bool coloured = false;
  // Disabled takes precedence over selected; an item in neither state keeps the DC's colours.
  if ((item->itemState & ODS_DISABLED) != 0) {
    old_text = SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
    old_back = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    coloured = true;
  } else if ((item->itemState & ODS_SELECTED) != 0) {
    old_text = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    old_back = SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    coloured = true;
  }
  int length = 0;
  while (caption[length] != 0) ++length;
  SIZE extent{};
  GetTextExtentPoint32W(dc, caption, length, &extent);
  const int height = r.bottom - r.top;
  const int width = r.right - r.left;
  // ETO_OPAQUE fills the whole item rectangle with the background colour, so this call erases the
  // old item as well as writing the caption; the picture must come after it. Example: item 100
  // wide and 80 tall, caption 40 wide: text at left + 30, top + 48.
  ExtTextOutW(dc, r.left + (width - extent.cx) / 2, r.top + height / 2 + 8, ETO_OPAQUE, &r, caption,
              static_cast<UINT>(length), nullptr);
  if (draw_picture) draw_picture(dc, r);
  // Colours are put back only when they were changed above.
  if (coloured) {
    SetTextColor(dc, old_text);
    SetBkColor(dc, old_back);
  }
  // Drawn whole, the item the list's focus stands on shows it again; ODA_FOCUS turns it over.
  if ((item->itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &r);
}
