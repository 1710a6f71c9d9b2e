// The About dialog and the service-switch editor (see about_dialog.h).
#include "ui/dialogs/about_dialog.h"

#include "ui/checks/settings_check.h"
#include "ui/context/lock_down.h"
#include "ui/context/text_routines.h"
#include "ui/context/user_code.h"
#include "ui/context/version_inis.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"

#include <winplat/user_text.h>

namespace {

constexpr int kModelNameText = 1532;
constexpr int kVersionText = 1534;
constexpr int kHotSpot = 1535;
constexpr int kUserCodeText = 1536;
constexpr int kSwitchWordText = 1543;
constexpr int kEditorWordText = 1635;

constexpr int kAboutTemplate = 112;
constexpr int kSwitchesTemplate = 113;

constexpr UINT kAboutTitle = 1910;
constexpr UINT kVersionPrefix = 2701;
constexpr UINT kUserCodePrefix = 2702;

// A text of the sheet's language, copied out of the shared string buffer.
void load_text(const SheetContext* sheet, UINT id, WCHAR (&out)[MAX_PATH]) {
  copy_text(out, MAX_PATH, LoadUIString(sheet->scLangLib, id | sheet->scLangCode));
}

void fill_about(SheetContext* sheet, HWND dialog) {
  WCHAR text[MAX_PATH];
  load_text(sheet, kAboutTitle, text);
  SetWindowTextW(dialog, text);
  LoadPageTexts(sheet, dialog, kAboutTemplate);
  WCHAR value[MAX_PATH];
  load_text(sheet, kVersionPrefix, text);
  append_text(text, MAX_PATH, ReadDisplayVersion(sheet, value));
  SetDlgItemTextW(dialog, kVersionText, text);
  const DRIVER_DEVMODE& d = *sheet->scDevMode;
  if (d.dmpUserCode != 0 && d.dmpUserCodeString[0] != 0) {
    load_text(sheet, kUserCodePrefix, text);
    WCHAR code[16];
    copy_text(code, 16, d.dmpUserCodeString);
    append_text(text, MAX_PATH, code);
    SetDlgItemTextW(dialog, kUserCodeText, text);
  }
  WCHAR name[64];
  SetDlgItemTextW(dialog, kModelNameText, ReadDisplayPrinterName(sheet, name));
  format_switch_word(d.dmpServiceSwitches, text);
  SetDlgItemTextW(dialog, kSwitchWordText, text);
}

// The hidden way into the editor: a right double click with Ctrl and Shift held inside the hot
// spot's rectangle, edges included.
bool is_hidden_entry(HWND dialog, WPARAM keys, LPARAM position) {
  constexpr WPARAM wanted = MK_CONTROL | MK_SHIFT;
  if ((keys & wanted) != wanted) return false;
  POINT point{0, 0};
  ClientToScreen(dialog, &point);
  point.x += static_cast<LONG>(LOWORD(position));
  point.y += static_cast<LONG>(HIWORD(position));
  RECT spot{};
  const HWND hot_spot = GetDlgItem(dialog, kHotSpot);
  if (hot_spot == nullptr || !GetWindowRect(hot_spot, &spot)) return false;
  return point.x >= spot.left && point.x <= spot.right && point.y >= spot.top && point.y <= spot.bottom;
}

DWORD word_of_boxes(HWND dialog) {
  bool checked[kSwitchCount] = {};
  for (int i = 0; i < kSwitchCount; ++i) checked[i] = IsDlgButtonChecked(dialog, kFirstSwitchBox + i) == BST_CHECKED;
  return switch_word_of(checked);
}

void show_editor_word(HWND dialog, DWORD word) {
  WCHAR text[32];
  format_switch_word_in_brackets(word, text);
  SetDlgItemTextW(dialog, kEditorWordText, text);
}

}  // namespace

BOOL AboutPageProc(SheetContext* sheet, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (sheet == nullptr || sheet->scDevMode == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      fill_about(sheet, dialog);
      // Opening the dialog checks the modules' versions; the hidden entry's rebuild of the texts
      // (posted with no focus window) does not ask again.
      if (wParam != 0) CheckSettingCombination(dialog, sheet, kAboutTemplate, WM_INITDIALOG, 0, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_RBUTTONDBLCLK:
      if (!is_hidden_entry(dialog, wParam, lParam)) return FALSE;
      // The shell opens the editor and returns when it is closed; opening it flips bit 7 of
      // the image correction whatever the editor's outcome, and the texts are built anew.
      SendMessageW(dialog, WM_COMMAND, kOpenServiceSwitches, 0);
      toggle_image_correct(sheet);
      PostMessageW(dialog, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(sheet));
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL ServiceSwitchesProc(SheetContext* sheet, HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  if (sheet == nullptr || sheet->scDevMode == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG: {
      WCHAR title[MAX_PATH];
      SetWindowTextW(dialog, ReadFunctionLevel(sheet, title));
      LoadPageTexts(sheet, dialog, kSwitchesTemplate);
      const DWORD word = sheet->scDevMode->dmpServiceSwitches;
      show_editor_word(dialog, word);
      for (int box = kFirstSwitchBox; box < kFirstSwitchBox + kSwitchCount; ++box) {
        CheckDlgButton(dialog, box, switch_is_set(word, box) ? BST_CHECKED : BST_UNCHECKED);
        if ((sheet->scFlags & kSheetNoPermission) != 0) EnableWindow(GetDlgItem(dialog, box), FALSE);
      }
      LockDownPageControls(dialog, sheet);
      return TRUE;
    }
    case WM_COMMAND: {
      const WORD id = LOWORD(wParam);
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (id != IDOK && (id < kFirstSwitchBox || id >= kFirstSwitchBox + kSwitchCount)) return FALSE;
      const DWORD word = word_of_boxes(dialog);
      show_editor_word(dialog, word);
      if (id == IDOK) {
        sheet->scDevMode->dmpServiceSwitches = word;
        EndDialog(dialog, IDOK);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The handlers behind the About dialog's and the editor's shells.
BOOL AboutDlgHandler(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return AboutPageProc(context, window, message, wParam, lParam);
}

BOOL ServiceSwitchesDlgHandler(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ServiceSwitchesProc(context, window, message, wParam, lParam);
}
