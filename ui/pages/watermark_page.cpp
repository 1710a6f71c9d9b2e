// The Watermark page (see watermark_page.h).
//
// The DEVMODE's watermark index may come from an application or a settings file and name any of
// 256 entries; only the entries of the list exist, so every use of the index goes through
// ChosenWatermark.
#include "ui/pages/watermark_page.h"

#include "ui/checks/settings_check.h"
#include "ui/context/file_rewrite.h"
#include "ui/context/lock_down.h"
#include "ui/context/text_routines.h"
#include "ui/files/watermark_list.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/preview/preview_code.h"
#include "ui/preview/watermark_render.h"

#include "rules/module_record.h"

#include <winplat/comctl.h>
#include <winplat/help.h>
#include <winplat/user_controls.h>

namespace {

// The page preview's binding to the sheet (the control library's message).
constexpr UINT kPreviewSetContext = WM_USER + 17;
// The edit dialog's OK, marked in the edit mode byte by the page's shell.
constexpr BYTE kEditedMark = 0x80;
// The page's help context, used by the PSN_HELP branch below for every model except those whose
// descriptor has flag bit 1 set, which get 1229.
constexpr DWORD kHelpContext = 19;
constexpr DWORD kHelpContextLetterModels = 1229;

WORD list_count(const SheetContext* context) {
  // A negative count in the context is treated as an empty list, so no loop or bounds test sees a
  // wrapped value.
  return context->scWatermarkCount > 0 ? static_cast<WORD>(context->scWatermarkCount) : WORD{0};
}

void enable(HWND page, int id, bool on) {
  if (const HWND control = GetDlgItem(page, id)) EnableWindow(control, on ? TRUE : FALSE);
}

void switch_off(DRIVER_DEVMODE& d) {
  d.dmpWatermark = 0;
  d.dmpWatermarkIndex = 0;
}

void refresh(SheetContext* context, HWND page) { FillWatermarkPage(page, context); }

// At apply: the chosen entry becomes the list's first, the list is stored, and the render file
// is recorded while the watermark is on.
void apply_step(SheetContext* context, HWND page) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  WORD count = list_count(context);
  // Without a list nothing is moved, stored or rendered. The count is still read first, since it
  // is needed only after this test.
  if (context->scWatermarkList == nullptr) return;
  if (d.dmpWatermark != 0 && d.dmpWatermarkIndex < count) {
    BYTE index = d.dmpWatermarkIndex;
    // The chosen entry moves to the list's top, and the index is passed by address and written
    // back, so the DEVMODE keeps naming that same entry afterwards.
    MoveWatermarkToTop(context->scWatermarkList, count, &index);
    d.dmpWatermarkIndex = index;
  }
  // An index outside the list falls back to the first entry, so the current pointer never leaves
  // the list.
  context->scCurWatermark = &context->scWatermarkList[d.dmpWatermarkIndex < count ? d.dmpWatermarkIndex : 0];
  WCHAR path[MAX_PATH];
  // The list is stored only when its file path can be formed. A failed store is reported, and the
  // apply still goes on to render.
  if (watermark_list_path(context, path) && !StoreWatermarkList(context, context->scWatermarkList, &count, path)) {
    ReportUnsavedSettings(context, page);
  }
  // The render file is written only when the watermark is on with the value 1 and its index names
  // a real entry.
  if (d.dmpWatermark == 1 && ChosenWatermark(context) != nullptr) RenderWatermarkFile(context);
}

constexpr PageTraits kWatermarkTraits{kWatermarkPageTemplate, kWatermarkHintBox, kHelpContext, nullptr, refresh,
                                      nullptr, apply_step, false};

void choose_row(SheetContext* context, HWND page) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  const HWND list = GetDlgItem(page, kWatermarkList);
  const LRESULT selected = list != nullptr ? SendMessageW(list, LB_GETCURSEL, 0, 0) : LB_ERR;
  // Each row's item data is its entry index plus one, and 0 marks the "none" row. A failed
  // selection also reads as 0, so it switches the watermark off.
  const LRESULT row = selected >= 0 ? SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0) : 0;
  if (row <= 0 || row > list_count(context)) {
    switch_off(d);
  } else if (CheckSettingCombination(page, context, kWatermarkPageTemplate, kWatermarkList, 0, 0)) {
    d.dmpWatermark = 1;
    // Row data 3 gives entry index 2. The entry's settings are then copied into the DEVMODE so the
    // preview and summary match it.
    d.dmpWatermarkIndex = static_cast<BYTE>(row - 1);
    CopyWatermarkToDevmode(context, ChosenWatermark(context));
  } else {
    switch_off(d);
  }
}

void delete_chosen(SheetContext* context, HWND page) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  // A refused combination leaves both the list and the settings as they were.
  if (!CheckSettingCombination(page, context, kWatermarkPageTemplate, kWatermarkDelete, 0, 0)) return;
  WORD count = list_count(context);
  if (context->scWatermarkList != nullptr &&
      DeleteWatermark(d.dmpWatermarkIndex, &count, context->scWatermarkList, kMaxWatermarks) != 0) {
    context->scWatermarkCount = static_cast<SHORT>(count);
  }
  switch_off(d);
}

// After the edit dialog: the entry it stored is the chosen one. A cancelled dialog changed
// nothing, so nothing is copied then.
void after_edit(SheetContext* context) {
  // Without the mark the dialog was cancelled. Clearing the mark below keeps a later command from
  // copying the entry a second time.
  if ((context->scWatermarkEditMode & kEditedMark) == 0) return;
  context->scWatermarkEditMode = static_cast<BYTE>(context->scWatermarkEditMode & ~kEditedMark);
  CopyWatermarkToDevmode(context, ChosenWatermark(context));
}

}  // namespace

WatermarkEntry* ChosenWatermark(SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr || context->scWatermarkList == nullptr) return nullptr;
  const BYTE index = context->scDevMode->dmpWatermarkIndex;
  // Any index at or past the count, up to 255, gives null rather than an entry.
  return index < list_count(context) ? &context->scWatermarkList[index] : nullptr;
}

void CopyWatermarkToDevmode(SheetContext* context, const WatermarkEntry* entry) {
  if (context == nullptr || context->scDevMode == nullptr || entry == nullptr) return;
  DRIVER_DEVMODE& d = *context->scDevMode;
  d.dmpWatermarkSize = static_cast<SHORT>(entry->weSize);
  d.dmpWatermarkAngle = entry->weAngle;
  d.dmpWatermark359 = entry->weFrame;
  d.dmpWatermarkPosition = entry->weAnchor;
  // The entry's offsets and tile gaps are stored ten times larger in the DEVMODE, so an offset of
  // 5 becomes 50.
  d.dmpWatermarkOffsetX = static_cast<SHORT>(entry->weOffsetX * 10);
  d.dmpWatermarkOffsetY = static_cast<SHORT>(entry->weOffsetY * 10);
  d.dmpWatermarkTileGapX = static_cast<SHORT>(entry->weTileGapX * 10);
  d.dmpWatermarkTileGapY = static_cast<SHORT>(entry->weTileGapY * 10);
  d.dmpWatermarkColorIndex = entry->weColorIndex;
  d.dmpWatermarkDensity = entry->weDensity;
  d.dmpWatermarkTile = entry->weRepeat;
  d.dmpWatermarkPages = entry->wePages;
  d.dmpWatermark348 = entry->weStyle;
}

void FillWatermarkPage(HWND page, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  DRIVER_DEVMODE& d = *context->scDevMode;
  const WORD count = list_count(context);
  const bool on = d.dmpWatermark != 0;
  enable(page, kWatermarkEdit, on && ChosenWatermark(context) != nullptr);
  // Deleting needs the watermark on and at least two entries, so the list never loses its last one
  // here. New entries are allowed only while the list holds fewer than kMaxWatermarks.
  enable(page, kWatermarkDelete, on && count > 1);
  enable(page, kWatermarkNewText, count < kMaxWatermarks);
  enable(page, kWatermarkNewBitmap, count < kMaxWatermarks);

  if (const HWND list = GetDlgItem(page, kWatermarkList)) {
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    const WCHAR* none = LoadUIString(context->scLangLib, kNoWatermarkString | context->scLangCode);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none));
    // The "none" row always sits at row 0 with data 0, which choose_row reads as switching off.
    SendMessageW(list, LB_SETITEMDATA, 0, 0);
    for (WORD i = 0; context->scWatermarkList != nullptr && i < count; ++i) {
      WCHAR name[64];
      // Each name is copied into a 64-character buffer before it is added.
      copy_text(name, 64, context->scWatermarkList[i].weName);
      const LRESULT row = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      // The item data is set on the row that LB_ADDSTRING returns, so the mapping from row to
      // entry holds even if the list reorders its rows.
      if (row >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(row), static_cast<LPARAM>(i + 1));
    }
    const bool shown = d.dmpWatermark == 1 && ChosenWatermark(context) != nullptr;
    // The selection is the entry's row, its index plus one, only when the watermark is on with the
    // value 1 and names a real entry; otherwise the "none" row is selected.
    SendMessageW(list, LB_SETCURSEL, shown ? static_cast<WPARAM>(d.dmpWatermarkIndex + 1) : 0, 0);
  }

  // The preview and the shell's edit button follow the chosen entry.
  if (context->scWatermarkList != nullptr) {
    // The preview scale is given the current entry whether or not the watermark is on, and the on
    // state is passed along with it.
    context->scCurWatermark = &context->scWatermarkList[d.dmpWatermarkIndex < count ? d.dmpWatermarkIndex : 0];
    SetPreviewWatermarkScale(context, context->scCurWatermark, d.dmpWatermark);
  }
  UpdatePreviewAndSummary(page, context, kWatermarkSummary, TRUE);
  LockDownPageControls(page, context);
}

BOOL WatermarkPageProc(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      if (const HWND preview = GetDlgItem(page, kWatermarkPreview)) {
        // The preview control is bound to the sheet before the page is first filled, so its first
        // drawing can read the settings.
        SendMessageW(preview, kPreviewSetContext, 0, reinterpret_cast<LPARAM>(context));
      }
      LoadPageTexts(context, page, kWatermarkPageTemplate);
      if (const HWND caption = GetDlgItem(page, kWatermarkCaption)) {
        ShowWindow(caption, SW_HIDE);
        EnableWindow(caption, FALSE);
      }
      FillWatermarkPage(page, context);
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header != nullptr && header->code == PSN_HELP) {
        const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
        const bool letter = descriptor != nullptr && (descriptor->mdFlags & 1) != 0;
        WinHelpW(page, context->scHelpFile, HELP_CONTEXT, letter ? kHelpContextLetterModels : kHelpContext);
        return TRUE;
      }
      break;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kWatermarkList:
          // Only a selection change or a double click chooses a row; other list notifications go
          // to the common handling.
          if (HIWORD(wParam) != LBN_SELCHANGE && HIWORD(wParam) != LBN_DBLCLK) return FALSE;
          choose_row(context, page);
          FillWatermarkPage(page, context);
          return TRUE;
        case kWatermarkDelete:
          delete_chosen(context, page);
          FillWatermarkPage(page, context);
          return TRUE;
        case kWatermarkEdit:
        case kWatermarkNewText:
        case kWatermarkNewBitmap:
          // The edit and new buttons need nothing more here than taking over what the edit dialog
          // stored, and only when it was confirmed.
          after_edit(context);
          FillWatermarkPage(page, context);
          return TRUE;
        case kWatermarkNone:
          switch_off(*context->scDevMode);
          FillWatermarkPage(page, context);
          return TRUE;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return static_cast<BOOL>(HandleCommonPageMessage(kWatermarkTraits, context, page, message, wParam, lParam));
}

// Passes every message straight on to WatermarkPageProc.
BOOL WaterPageHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return WatermarkPageProc(context, page, message, wParam, lParam);
}
