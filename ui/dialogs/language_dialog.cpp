// The language and unit dialog: the working copies live in the sheet until OK stores them in
// the DEVMODE; the sheet writes them to the language ini when it is committed or closed.
#include "ui/dialogs/language_dialog.h"

#include "ui/context/text_routines.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"

#include "rules/wide_string.h"

#include <winplat/help.h>
#include <winplat/user.h>

namespace {

constexpr UINT kTitle = 1928;
constexpr int kHelpContext = 1045;
// Each refresh enables these controls again.
constexpr int kEnabledControls[] = {1001, 1003, 1002, 1004, 1005, 1009};
// Without the Letter-region flag a descriptor offers the first five languages only.
constexpr int kShortListCount = 5;

// A null descriptor, or one with bit 0 set, offers all nine rows.
int language_count(const SheetContext* context) {
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  constexpr int all = static_cast<int>(sizeof kLanguageRows / sizeof kLanguageRows[0]);
  return descriptor != nullptr && (descriptor->mdFlags & 0x1) == 0 ? kShortListCount : all;
}

LRESULT send(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}

// Sets or clears one bit of the working unit flags.
void set_bit(SheetContext* context, DWORD bit, bool on) {
  if (on) context->scDlgUnitFlags |= bit;
  else context->scDlgUnitFlags &= ~bit;
}

BOOL handle_command(HWND dialog, SheetContext* context, WPARAM wParam) {
  const int control = LOWORD(wParam);
  switch (control) {
    case kLanguageList: {
      // Only a new selection is acted on; other list notifications return FALSE.
      if (HIWORD(wParam) != CBN_SELCHANGE) return FALSE;
      const LRESULT index = send(dialog, kLanguageList, CB_GETCURSEL);
      // With no selection (index < 0), the working code stays as it was.
      if (index >= 0) context->scDlgLangCode = static_cast<DWORD>(send(dialog, kLanguageList, CB_GETITEMDATA, static_cast<WPARAM>(index)));
      // Refilling the list reselects the row for the working code.
      LangUnitRefresh(dialog, context);
      return TRUE;
    }
    case kLanguageA4:
    case kLanguageLetter:
      // A4 and Letter share one bit: Letter sets it and A4 clears it.
      set_bit(context, kUnitLetter, control == kLanguageLetter);
      CheckRadioButton(dialog, kLanguageA4, kLanguageLetter, control);
      return TRUE;
    case kLanguageMillimetres:
    case kLanguageInches:
      // Millimetres and inches share one bit in the same way.
      set_bit(context, kUnitInches, control == kLanguageInches);
      CheckRadioButton(dialog, kLanguageMillimetres, kLanguageInches, control);
      return TRUE;
    case kLanguageDefaults:
      // The locale's units also become the printer's DefType value at once, whatever the dialog's
      // outcome.
      GetLocaleDefaults(&context->scDlgLangCode, &context->scDlgUnitFlags, context->scPrinter);
      LangUnitRefresh(dialog, context);
      return TRUE;
    case IDOK:
      // Only the low byte of the unit flags fits in dmpDefType. Cancel leaves the DEVMODE as it
      // was, and WM_INITDIALOG reloads the working copies from it on the next open.
      context->scDevMode->dmpDefType = static_cast<BYTE>(context->scDlgUnitFlags & 0xFF);
      context->scDevMode->dmpLangCode = static_cast<WORD>(context->scDlgLangCode);
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case kLanguageHelp:
      WinHelpW(dialog, context->scHelpFile, HELP_CONTEXT, kHelpContext);
      // The focus goes back to the help button after help opens.
      SetFocus(GetDlgItem(dialog, kLanguageHelp));
      return TRUE;
    default:
      return FALSE;
  }
}

// These traits serve only the cursor, mouse and help messages listed in EtcExtDlgHandler.
constexpr PageTraits kLanguageTraits{kLanguageTemplate, 1011, kHelpContext, kHelpLanguage, nullptr, nullptr, nullptr, false};

}  // namespace

void LangUnitRefresh(HWND dialog, SheetContext* context) {
  // A null dialog or sheet changes nothing.
  if (dialog == nullptr || context == nullptr) return;
  for (const int id : kEnabledControls) {
    if (const HWND control = GetDlgItem(dialog, id)) EnableWindow(control, TRUE);
  }
  // The list is rebuilt on every refresh, so its length always follows language_count.
  send(dialog, kLanguageList, CB_RESETCONTENT);
  int selected = 0;
  for (int i = 0; i < language_count(context); ++i) {
    const LanguageRow& row = kLanguageRows[i];
    send(dialog, kLanguageList, CB_INSERTSTRING, static_cast<WPARAM>(i),
         reinterpret_cast<LPARAM>(LoadUIString(context->scLangLib, row.nameString | context->scLangCode)));
    send(dialog, kLanguageList, CB_SETITEMDATA, static_cast<WPARAM>(i), row.code);
    // If the working code matches no row, selected stays 0 and the first row is shown.
    if (row.code == context->scDlgLangCode) selected = i;
  }
  send(dialog, kLanguageList, CB_SETCURSEL, static_cast<WPARAM>(selected));
  const DWORD units = context->scDlgUnitFlags;
  // Each radio pair follows one bit of the working flags; a clear bit checks the first button.
  CheckRadioButton(dialog, kLanguageMillimetres, kLanguageInches, (units & kUnitInches) != 0 ? kLanguageInches : kLanguageMillimetres);
  CheckRadioButton(dialog, kLanguageA4, kLanguageLetter, (units & kUnitLetter) != 0 ? kLanguageLetter : kLanguageA4);
}

BOOL EtcExtDlgHandler(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextW(dialog, LoadUIString(context->scLangLib, kTitle | context->scLangCode));
      LoadPageTexts(context, dialog, kLanguageTemplate);
      // The working copies are loaded from the DEVMODE each time the dialog opens, so choices from
      // a cancelled session are dropped.
      context->scDlgUnitFlags = context->scDevMode->dmpDefType;
      context->scDlgLangCode = context->scDevMode->dmpLangCode;
      LangUnitRefresh(dialog, context);
      return TRUE;
    case WM_COMMAND:
      return handle_command(dialog, context, wParam);
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_HELP:
    case WM_CONTEXTMENU:
      return static_cast<BOOL>(HandleCommonPageMessage(kLanguageTraits, context, dialog, message, wParam, lParam));
    default:
      // Every other message goes to PageCtlColor, whose returned pointer-sized value is narrowed
      // to the BOOL result.
      return static_cast<BOOL>(reinterpret_cast<INT_PTR>(PageCtlColor(context, dialog, message, wParam, lParam)));
  }
}
