// The N-up page (see nup_page.h). The list box draws the newly selected item before it tells
// the page of the change, so the drawing of the selected item is where the chosen layout code is
// noted (scNupLayout); the page's handler of the change reads it from there. A refused choice
// falls back to the code of the last refresh (scNupLayoutPrev).
#include "ui/pages/nup_page.h"

#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/text_routines.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/pages/layout_pages_common.h"

#include "rules/paper_rules.h"

#include <dlgctl/dlgctl.h>
#include <winplat/resources.h>

#include <span>

namespace {

// Control ids of the N-up dialog; kPreview is kSummary - 2, as refresh_preview_and_lock expects.
constexpr int kTemplate = 30;
constexpr int kPreview = 764;
constexpr int kCaption = 765;
constexpr int kSummary = 766;
constexpr int kLayoutList = 769;
// EnableNupPaperGroup enables or disables 771..781 together, which takes in both pictures, the
// document paper, the sheet paper list and kBorders (780) but not kDefaults (782).
constexpr int kGroupFirst = 771;
constexpr int kDocumentPicture = 772;
constexpr int kDocumentPaper = 774;
constexpr int kPrinterPicture = 775;
constexpr int kSheetPaperList = 777;
constexpr int kGroupLast = 781;
constexpr int kBorders = 780;
constexpr int kDefaults = 782;

// Index into scListSized; once that flag is set, later refreshes skip sizing the list again.
constexpr std::size_t kListSizedFlag = 0;  // the sheet's flag for this page's list
// Every list item gets this same text; the owner drawing shows a caption chosen by page count
// instead. Icon names are strings from kFirstIconName + entry + offset, loaded without the
// language code.
constexpr UINT kItemText = 3700;
constexpr UINT kFirstIconName = 1720;

// The list's entries by item data: their layout codes. Entry 7 is the two-page layout of a
// landscape document.
constexpr int kEntryCodes[8] = {1, 2, 3, 4, 5, 6, 7, 2};

// The entry (and so the picture) of a code the list offers.
int entry_of(int code, bool portrait) { return code == 2 && !portrait ? 7 : code - 1; }

// Codes 1 gives 1 page, codes 2 and 3 give 2, every higher code gives 4.
int pages_of(int code) { return code == 1 ? 1 : code <= 3 ? 2 : 4; }

// The paper the job is fed on after an N-up change.
int fed_paper(const DRIVER_DEVMODE& d) {
  // N-up's sheet paper wins over fit-to-paper's, and the document's paper is used only when both
  // are off.
  if (d.dmpNup != 0) return d.dmpNupPaper;
  if (d.dmpFitToPaper != 0) return d.dmpFitPaper;
  return d.dmPaperSize;
}

void choose_layout(SheetContext* context, HWND page) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  // The five N-up bytes are saved before the new layout is written, so a refused check restores
  // exactly what was there.
  const BYTE before[5] = {d.dmpNup, d.dmpNupDown, d.dmpNupAcross, d.dmpNupOrder, d.dmpNup299};
  // Set by DrawNupLayoutItem while the list drew the newly selected item.
  const int code = context->scNupLayout;
  uirules::write_nup_layout(d, nup_layout_bytes(code, d.dmOrientation));
  if (CheckSettingCombination(page, context, kTemplate, kLayoutList, 0, 0)) {
    // Overrides whatever write_nup_layout put in dmpNup: on for codes 2 to 7, off for code 1.
    d.dmpNup = code >= 2 && code <= 7 ? 1 : 0;
    context->scNupLayoutPrev = code;
  } else {
    d.dmpNup = before[0];
    d.dmpNupDown = before[1];
    d.dmpNupAcross = before[2];
    d.dmpNupOrder = before[3];
    d.dmpNup299 = before[4];
    // UpdateNupPage then recomputes scNupLayoutPrev from the restored bytes, and the list selects
    // the old layout again.
    context->scNupLayout = context->scNupLayoutPrev;
    UpdateNupPage(page, context);
  }
  // The group follows dmpNup as it stands after the check, accepted or restored.
  EnableNupPaperGroup(context->scLangLib, page, d.dmpNup == 1);
  uirules::ApplyOutputPaperSize(context->scModule, &d, fed_paper(d));
  refresh_watermark_preview(context);
  refresh_preview(page, context, kSummary);
}

void choose_sheet_paper(SheetContext* context, HWND page) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  const int paper = ChosenOutputPaper(GetDlgItem(page, kSheetPaperList));
  // With no selection (-1) or a refused paper, dmpNupPaper keeps its value; the UpdateNupPage
  // below refills the list and moves the selection back onto the stored paper.
  if (paper >= 0 && CheckSettingCombination(page, context, kTemplate, kSheetPaperList, paper, 0)) {
    d.dmpNupPaper = static_cast<SHORT>(paper);
    uirules::ApplyOutputPaperSize(context->scModule, &d, paper);
  }
  UpdateNupPage(page, context);
  refresh_preview(page, context, kSummary);
}

BOOL handle_command(SheetContext* context, HWND page, WORD id, WORD code) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  switch (id) {
    case kLayoutList:
      if (code == LBN_SELCHANGE) choose_layout(context, page);
      return TRUE;
    case kSheetPaperList:
      if (code == CBN_SELCHANGE) choose_sheet_paper(context, page);
      return TRUE;
    case kBorders:
      // Checking also sets dmpNup304 to 2 and dmpNup305 to 1; unchecking clears only the border
      // flag and leaves those two as they were.
      if (IsDlgButtonChecked(page, kBorders) == BST_CHECKED) {
        d.dmpNupBorder = 1;
        d.dmpNup304 = 2;
        d.dmpNup305 = 1;
      } else {
        d.dmpNupBorder = 0;
      }
      // Only the preview and summary are redrawn; the list and papers are not refilled.
      refresh_preview(page, context, kSummary);
      return TRUE;
    case kDefaults:
      if (CheckSettingCombination(page, context, kTemplate, kDefaults, d.dmPaperSize, 0)) {
        ResetSettingsGroup(context, kGroupNup);
        // dmpNup is cleared after the group reset, so N-up is off even if the reset left it on.
        d.dmpNup = 0;
        UpdateNupPage(page, context);
      }
      // Focus returns to the Defaults button whether or not the check allowed the reset.
      SetFocus(GetDlgItem(page, kDefaults));
      refresh_preview(page, context, kSummary);
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL leave_check(SheetContext* context, HWND page) {
  return CheckSettingCombination(page, context, kTemplate, kCheckPageLeave, 0, 0);
}

// This page marks itself applied before the commit, with the settings bit.
void apply_step(SheetContext* context, HWND /*page*/) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  context->scFlags |= kSheetPageApplied;
  // The output paper size is set from the N-up paper only when N-up is on.
  if (d.dmpNup == 1) uirules::ApplyOutputPaperSize(context->scModule, &d, d.dmpNupPaper);
}

void refresh_page(SheetContext* context, HWND page) { UpdateNupPage(page, context); }

// Ties the template, the help topic and the three steps above to HandleCommonPageMessage.
constexpr PageTraits kNup{kTemplate, 784, 1041, kHelpNup, refresh_page, leave_check, apply_step, false};

void fill_layout_list(HWND list, SheetContext* context) {
  const DRIVER_DEVMODE& d = *context->scDevMode;
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  // Any orientation other than 1 counts as landscape when entries are picked.
  const bool portrait = d.dmOrientation == 1;
  const std::span<const int> codes = uirules::offered_nup_layouts(d.dmOrientation);
  WCHAR text[64];
  copy_text(text, 64, LoadUIString(context->scLangLib, kItemText));
  LRESULT chosen = 0;
  for (const int code : codes) {
    const LRESULT index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index < 0) continue;
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(entry_of(code, portrait)));
    // scNupLayoutPrev must be current before the fill (UpdateNupPage sets it first); when that
    // code is not offered, the first item is selected.
    if (code == context->scNupLayoutPrev) chosen = index;
  }
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

}  // namespace

int nup_layout_code(const DRIVER_DEVMODE& d) {
  // With N-up off the code is 1, the same code any unmatched byte combination below falls back to.
  if (d.dmpNup == 0) return 1;
  const int pages = d.dmpNupDown * d.dmpNupAcross;
  const int order = d.dmpNupOrder;
  // Two pages: order 1 or 4 gives 2, order 3 gives 3, any other order 1.
  if (pages == 2) {
    if (order == 1 || order == 4) return 2;
    return order == 3 ? 3 : 1;
  }
  if (pages == 4) {
    // Four pages: order 4 or 3 with dmpNup299 1 gives 4 or 5; otherwise order 1, 3 or 4 with
    // dmpNup299 4 gives 6, with 3 gives 7. Example: 2 down, 2 across, order 3, dmpNup299 4 gives
    // 6.
    if (order == 4 && d.dmpNup299 == 1) return 4;
    if (order == 3 && d.dmpNup299 == 1) return 5;
    if (order == 1 || order == 3 || order == 4) {
      if (d.dmpNup299 == 4) return 6;
      if (d.dmpNup299 == 3) return 7;
    }
  }
  return 1;
}

void EnableNupPaperGroup(HMODULE languageLibrary, HWND page, BOOL enable) {
  EnableTargetGroup(languageLibrary, page, kGroupFirst, kGroupLast, kDocumentPicture, kPrinterPicture, enable);
}

void UpdateNupPage(HWND page, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  DRIVER_DEVMODE& d = *context->scDevMode;
  // Computed first, so the list's selection below follows the DEVMODE, not the last drawn item.
  context->scNupLayoutPrev = nup_layout_code(d);
  const HWND list = GetDlgItem(page, kLayoutList);
  if (list != nullptr && context->scListSized[kListSizedFlag] == 0) {
    RECT client{};
    GetClientRect(list, &client);
    // A quarter of the list's width per column and its full height per item, so four layout
    // pictures show side by side.
    SendMessageW(list, LB_SETCOLUMNWIDTH, static_cast<WPARAM>((client.right - client.left) / 4), 0);
    SendMessageW(list, LB_SETITEMHEIGHT, 0, static_cast<LPARAM>(client.bottom - client.top));
    context->scListSized[kListSizedFlag] = 1;
  }
  if (list != nullptr) fill_layout_list(list, context);
  WCHAR paper[256];
  PaperDisplayText(context, d.dmPaperSize, PaperList::Job, paper, 256);
  SetDlgItemTextW(page, kDocumentPaper, paper);
  FillOutputPaperList(GetDlgItem(page, kSheetPaperList), context, d.dmpNupPaper);
  // Each refresh rewrites these three bytes whenever borders are on, so the DEVMODE can change
  // merely by showing the page.
  if (d.dmpNupBorder == 1) {
    d.dmpNup300 = 0;
    d.dmpNup304 = 1;
    d.dmpNup305 = 1;
  }
  CheckDlgButton(page, kBorders, d.dmpNupBorder == 1 ? BST_CHECKED : BST_UNCHECKED);
  if (d.dmpNup == 1) {
    uirules::ApplyOutputPaperSize(context->scModule, &d, d.dmpNupPaper);
    EnableNupPaperGroup(context->scLangLib, page, TRUE);
  } else {
    EnableNupPaperGroup(context->scLangLib, page, FALSE);
  }
  refresh_preview_and_lock(page, context, kSummary);
}

void DrawNupLayoutItem(const DRAWITEMSTRUCT* item, SheetContext* context) {
  if (item == nullptr || context == nullptr || context->scDevMode == nullptr) return;
  // itemID -1 is drawn for an empty list; there is no item to draw then.
  if (item->itemID == static_cast<UINT>(-1)) return;
  const auto entry = static_cast<int>(item->itemData);
  if (entry < 0 || entry > 7) return;
  const int code = kEntryCodes[entry];
  const int pages = pages_of(code);
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  // Drawing the selected, enabled item is what records the chosen code for choose_layout.
  if (!disabled && (item->itemState & ODS_SELECTED) != 0) context->scNupLayout = code;

  WCHAR caption[128];
  // String 1586 for one page, 1584 for two, 1583 for four.
  const UINT caption_id = pages == 1 ? 1586 : pages == 2 ? 1584 : 1583;
  copy_text(caption, 128, LoadUIString(context->scLangLib, caption_id | context->scLangCode));
  // Offsets to the icon name: portrait 0 enabled, 8 disabled; landscape one- or four-page layouts
  // 16 enabled, 24 disabled. Example: entry 3 (code 4), landscape, disabled: string 1720 + 3 + 24
  // = 1747.
  int offset = disabled ? 8 : 0;
  if ((pages == 1 || pages == 4) && context->scDevMode->dmOrientation == 2) offset = disabled ? 24 : 16;
  WCHAR name[64];
  copy_text(name, 64, LoadUIString(context->scLangLib, kFirstIconName + static_cast<UINT>(entry + offset)));
  const DRVMODULE* module = context->scModule;
  // Icons come from the module's dialog library; with no module the instance is null.
  const auto instance = module != nullptr ? reinterpret_cast<HINSTANCE>(module->dialog_library) : nullptr;
  DrawPictureListItem(item, caption, [&](HDC dc, const RECT& r) {
    if (const HICON icon = LoadIconW(instance, name)) {
      // The map mode is switched to MM_TEXT only for the icon and put back afterwards.
      const int mode = SetMapMode(dc, MM_TEXT);
      // Centred across as if 32 wide, and placed (height / 2 - 26) / 2 below the top, in the upper
      // half above the caption, which starts 8 below the middle.
      DrawIcon(dc, r.left + (r.right - r.left - 32) / 2, r.top + ((r.bottom - r.top) / 2 - 26) / 2, icon);
      SetMapMode(dc, mode);
      DestroyIcon(icon);
    }
  });
}

BOOL NupPageHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SendDlgItemMessageW(page, kPreview, MXBM_SETCONTEXT, 0, reinterpret_cast<LPARAM>(context));
      LoadPageTexts(context, page, kTemplate);
      ShowWindow(GetDlgItem(page, kCaption), SW_HIDE);
      EnableWindow(GetDlgItem(page, kCaption), FALSE);
      UpdateNupPage(page, context);
      // Cleared after the first refresh, so the page starts unapplied until apply_step sets the
      // flag.
      context->scFlags &= ~kSheetPageApplied;
      return TRUE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item == nullptr || item->CtlID != kLayoutList) break;
      if (item->itemAction == ODA_FOCUS) {
        // A focus change only inverts the focus rectangle, the same one DrawPictureListItem draws
        // on a whole item.
        DrawFocusRect(item->hDC, &item->rcItem);
        return TRUE;
      }
      // Other draw actions are left to the default handling.
      if (item->itemAction != ODA_DRAWENTIRE && item->itemAction != ODA_SELECT) return FALSE;
      DrawNupLayoutItem(item, context);
      return TRUE;
    }
    case WM_COMMAND:
      // WM_COMMAND returns here directly: a command handle_command does not take (FALSE) never
      // reaches HandleCommonPageMessage.
      return handle_command(context, page, LOWORD(wParam), HIWORD(wParam));
    default:
      break;
  }
  // Every other message, including drawing for any other control, goes to the handling all pages
  // share, with this page's traits.
  return static_cast<BOOL>(HandleCommonPageMessage(kNup, context, page, message, wParam, lParam));
}
