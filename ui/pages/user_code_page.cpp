// The User code page (see user_code_page.h). Its changes do not mark the sheet changed; its apply
// locks a code that is on and commits the sheet without the whole-sheet check of the other pages.
#include "ui/pages/user_code_page.h"

#include "ui/context/devmode_defaults.h"
#include "ui/context/lock_down.h"
#include "ui/context/text_routines.h"
#include "ui/context/user_code.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_help.h"
#include "ui/mechanics/page_mechanics.h"

#include <winplat/comctl.h>
#include <winplat/user.h>

#include <cstring>

namespace {

constexpr int kTemplate = 24;
constexpr int kHintBox = 409;
constexpr int kHelpContext = 1109;
constexpr UINT kPageTitle = 1902;

// Help, hints, colours and the notifications this page leaves to the common handling.
constexpr PageTraits kTraits{kTemplate, kHintBox, kHelpContext, kHelpUserCode, nullptr, nullptr, nullptr, false};

void enable(HWND page, int id, bool on) {
  if (const HWND control = GetDlgItem(page, id)) EnableWindow(control, on ? TRUE : FALSE);
}

bool checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

void set_result(HWND page, LONG_PTR result) { SetWindowLongPtrW(page, DWLP_MSGRESULT, result); }

// The check of the code when the page is left or shown; a refusal keeps the user on the page.
void check_on(SheetContext* sheet, HWND page, UserCodeCheck when) {
  WCHAR text[kUserCodeDigits + 1] = {};
  GetDlgItemTextW(page, kUserCodeEdit, text, kUserCodeDigits + 1);
  const HWND on_box = GetDlgItem(page, kUserCodeOnBox);
  const bool code_controls_enabled = on_box != nullptr && IsWindowEnabled(on_box);
  const BOOL accepted = check_user_code(sheet, page, text, when, code_controls_enabled);
  set_result(page, accepted ? FALSE : PSNRET_INVALID_NOCHANGEPAGE);
}

// The apply: a code that is on is locked from now on; then the sheet's settings are committed
// (or kept for the level below) as every page's apply does, without the whole-sheet check.
void apply(SheetContext* sheet, HWND page) {
  lock_applied_user_code(sheet);
  sheet->scFlags |= kSheetSaveDevice;
  CommitAppliedSettings(sheet);
  SendMessageW(GetParent(page), PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0);
  sheet->scFlags |= kSheetPageApplied;
  set_result(page, PSNRET_NOERROR);
}

BOOL command(SheetContext* sheet, HWND page, WORD id) {
  DRIVER_DEVMODE& d = *sheet->scDevMode;
  switch (id) {
    case kUserCodeFixedBox:
      sheet->scUserCodeFixed = checked(page, kUserCodeFixedBox) ? 1 : 0;
      return TRUE;
    case kUserCodeOnBox: {
      const bool on = checked(page, kUserCodeOnBox);
      d.dmpUserCode = on ? 1 : 0;
      enable(page, kUserCodeLabel, on);
      enable(page, kUserCodeEdit, on);
      return TRUE;
    }
    case kUserCodeUnlock:
      if (unlock_user_code(sheet, page)) {
        enable(page, kUserCodeOnBox, true);
        enable(page, kUserCodeLabel, true);
        enable(page, kUserCodeEdit, true);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void UserCodePageInit(HWND page, SheetContext* sheet) {
  if (sheet == nullptr || sheet->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *sheet->scDevMode;
  SendDlgItemMessageW(page, kUserCodeEdit, EM_LIMITTEXT, kUserCodeDigits, 0);
  CheckDlgButton(page, kUserCodeFixedBox, sheet->scUserCodeFixed != 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(page, kUserCodeOnBox, d.dmpUserCode != 0 ? BST_CHECKED : BST_UNCHECKED);
  // The stored code has room for sixteen characters and need not end inside them.
  WCHAR code[17];
  copy_text(code, 17, d.dmpUserCodeString);
  SetDlgItemTextW(page, kUserCodeEdit, code);
  const UserCodeControls controls = user_code_controls(sheet);
  enable(page, kUserCodeFixedBox, controls.fixed_box);
  enable(page, kUserCodeOnBox, controls.on_box);
  enable(page, kUserCodeLabel, controls.label);
  enable(page, kUserCodeEdit, controls.edit);
  enable(page, kUserCodeUnlock, controls.unlock);
  LockDownPageControls(page, sheet);
}

BOOL UserCodePageProc(SheetContext* sheet, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (sheet == nullptr || sheet->scDevMode == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextW(page, LoadUIString(sheet->scLangLib, kPageTitle | sheet->scLangCode));
      LoadPageTexts(sheet, page, kTemplate);
      UserCodePageInit(page, sheet);
      return TRUE;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      return command(sheet, page, LOWORD(wParam));
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header == nullptr) return FALSE;
      switch (header->code) {
        case PSN_KILLACTIVE:
          check_on(sheet, page, UserCodeCheck::Leave);
          applyCheckRan = 0;
          return TRUE;
        case PSN_SETACTIVE:
          check_on(sheet, page, UserCodeCheck::Show);
          return TRUE;
        case PSN_APPLY:
          apply(sheet, page);
          return TRUE;
        default:
          break;
      }
      break;
    }
    default:
      break;
  }
  return static_cast<BOOL>(HandleCommonPageMessage(kTraits, sheet, page, message, wParam, lParam));
}

BOOL UsercodePageHandler(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return UserCodePageProc(context, window, message, wParam, lParam);
}
