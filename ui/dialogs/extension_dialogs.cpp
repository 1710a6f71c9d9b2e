// The paper size, rotation direction and colour-matching extension dialogs. Both open an edit level at
// WM_INITDIALOG; OK commits it into the level below, and OK and Cancel close it.
#include "ui/dialogs/extension_dialogs.h"

#include "ui/checks/paper_checks.h"
#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/devmode_defaults.h"
#include "ui/context/lock_down.h"
#include "ui/context/text_routines.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_help.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/rules/paper_rules.h"

#include <winplat/help.h>
#include <winplat/user_controls.h>

#include <dlgctl/dlgctl.h>


namespace {

// Every control message of these dialogs goes through this wrapper; unused parameters default to
// 0.
LRESULT send(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}

// The title's text id is combined with the sheet's language code by OR, as are the dialogs' other
// texts.
void set_title(SheetContext* context, HWND dialog, UINT id) {
  SetWindowTextW(dialog, LoadUIString(context->scLangLib, id | context->scLangCode));
}

// OK and Cancel of both dialogs: OK keeps the level's changes; either closes it.
bool close_on(SheetContext* context, HWND dialog, int id) {
  // Any other id is left to the caller. OK commits before the pop, so the level's changes reach
  // the level below; Cancel only pops.
  if (id != IDOK && id != IDCANCEL) return false;
  if (id == IDOK) CommitEditLevel(context);
  PopEditLevel(context);
  EndDialog(dialog, id);
  return true;
}

// ---- Paper size ------------------------------------------------------------------------------------

constexpr UINT kPaperSizeTitle = 1908;
// Given to WinHelpW with HELP_CONTEXT when the Help button is pressed.
constexpr ULONG_PTR kPaperSizeHelpContext = 1082;
constexpr UINT kCustomSizeSuffix = 3701;
// The paper value whose row gets the suffix text and whose final choice opens the user-size
// dialog.
constexpr int kCustomSize = 256;
// Pairs of control id and help id, ended by a {0, 0} row; several controls share one help id.
const HelpIdRow kHelpPaperSize[] = {{201, 1062}, {202, 1062}, {203, 1062}, {204, 1062}, {205, 1062},
                                    {206, 1062}, {207, 1062}, {208, 1062}, {209, 1063}, {210, 1063},
                                    {211, 1063}, {212, 1020}, {215, 1008}, {1, 1004},   {2, 1005},
                                    {0, 0}};
// The page number, hint box, help context and help table used by HandleCommonPageMessage for the
// messages the handler does not take itself.
constexpr PageTraits kPaperSizeTraits{17, kPaperSizeHintBox, static_cast<int>(kPaperSizeHelpContext),
                                      kHelpPaperSize, nullptr, nullptr, nullptr, false};

// The spin formats its value into the buffer, and that text is copied into the edit, so the edit
// always shows the spin's value.
void show_copies(HWND dialog) {
  WCHAR text[33] = {};
  send(dialog, kCopiesSpin, MXBM_FORMATVALUE, 0, reinterpret_cast<LPARAM>(text));
  SetDlgItemTextW(dialog, kCopiesEdit, text);
}

// Rebuilds the whole page from the devmode. At most 40 descriptor rows are listed; each item
// carries its paper value as item data. Only a row equal to dmPaperSize gets selected, so after
// the reset a paper not in the list leaves no selection.
void fill_paper_size(SheetContext* context, HWND dialog) {
  DRIVER_DEVMODE* devmode = context->scDevMode;
  const MODEL_DESCRIPTOR* descriptor = context->scModule->descriptor;
  send(dialog, kPaperSizeList, CB_RESETCONTENT);
  for (int i = 0; i < descriptor->mdPaperCount && i < 40; ++i) {
    const OPTION& paper = descriptor->mdPaperList[i];
    WCHAR name[256];
    copy_text(name, 256, LoadUIString(context->scLangLib, static_cast<UINT>(paper.string_id) | context->scLangCode));
    if (paper.value == kCustomSize) append_text(name, 256, LoadUIString(context->scLangLib, kCustomSizeSuffix));
    const auto at = send(dialog, kPaperSizeList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    send(dialog, kPaperSizeList, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(paper.value));
    if (paper.value == devmode->dmPaperSize) send(dialog, kPaperSizeList, CB_SETCURSEL, static_cast<WPARAM>(at));
  }
  // Orientation 2 checks landscape; any other value checks portrait.
  CheckRadioButton(dialog, kPortraitRadio, kLandscapeRadio, devmode->dmOrientation == 2 ? kLandscapeRadio : kPortraitRadio);
  const UI_LIMITS& limits = descriptor->mdUiLimits;
  send(dialog, kCopiesSpin, MXBM_SETBUDDY, kCopiesEdit, 1);
  send(dialog, kCopiesSpin, MXBM_SETRANGE, static_cast<WPARAM>(limits.copies_limits[1]),
       static_cast<LPARAM>(limits.copies_limits[0]));
  send(dialog, kCopiesSpin, MXBM_SETVALUE, static_cast<WPARAM>(devmode->dmCopies));
  show_copies(dialog);
  LockDownPageControls(dialog, context);
}

// The settings block's user size follows the job's page while that is the user size.
void keep_custom_size(SheetContext* context) { keep_user_size(context->scDevMode, context->scSettings); }

// The user size opens its dialog when the choice ends on it, not as the arrows pass over it.
void choose_paper(SheetContext* context, HWND dialog, ListChoice choice) {
  // A negative index means nothing is selected, and nothing changes.
  const auto at = send(dialog, kPaperSizeList, CB_GETCURSEL);
  if (at < 0) return;
  const int paper = static_cast<int>(send(dialog, kPaperSizeList, CB_GETITEMDATA, static_cast<WPARAM>(at)));
  DRIVER_DEVMODE* devmode = context->scDevMode;
  // While fit-to-paper or N-up lays the job out on another paper, that paper is the one checked.
  const SHORT before = devmode->dmPaperSize;
  const SHORT effective = GetEffectivePaper(context);
  // Example: the job's paper is A4 but N-up puts it on A3, so the check gets A3 whatever row was
  // chosen. When the effective paper equals dmPaperSize, the chosen row's paper is checked.
  const INT_PTR checked = effective != before ? effective : paper;
  // Only an accepted choice changes the devmode. The refill below runs either way, so a refused
  // choice snaps the list back to dmPaperSize.
  if (CheckSettingCombination(dialog, context, 17, kPaperSizeList, checked, 0)) {
    if (paper == kCustomSize && choice == ListChoice::Final) {
      // The dialog sends the command to itself, so its own command handling opens the user-size
      // dialog.
      SendMessageW(dialog, WM_COMMAND, kOpenUserSize, 0);
    } else if (paper == kCustomSize) {
      // Passed over with the arrows, the user size is the one the person last gave.
      devmode->dmPaperLength = static_cast<SHORT>(context->scSettings->sbCustomLength);
      devmode->dmPaperWidth = static_cast<SHORT>(context->scSettings->sbCustomWidth);
      uirules::ApplyPaperSize(context->scModule, devmode, paper);
    } else {
      uirules::ApplyPaperSize(context->scModule, devmode, paper);
    }
    // Runs after every applied change so the settings block's user size follows the new page.
    keep_custom_size(context);
  }
  fill_paper_size(context, dialog);
}

void choose_orientation(SheetContext* context, HWND dialog, int id) {
  DRIVER_DEVMODE* devmode = context->scDevMode;
  // The pictures act as their radios: portrait gives 1, landscape 2.
  const SHORT orientation = id == kPortraitRadio || id == kPortraitPicture ? 1 : 2;
  // Clicking the current orientation skips the check. A refusal leaves the devmode untouched.
  if (orientation != devmode->dmOrientation && CheckSettingCombination(dialog, context, 17, id, orientation, 0)) {
    devmode->dmOrientation = orientation;
    // The paper size is applied again for the new orientation. The output size is then taken from
    // the effective paper, read after dmOrientation has changed.
    uirules::ApplyPaperSize(context->scModule, devmode, devmode->dmPaperSize);
    uirules::ApplyOutputPaperSize(context->scModule, devmode, GetEffectivePaper(context));
    keep_custom_size(context);
  }
  // The radios are set from the devmode, not from the click, so a refused click does not stay
  // checked.
  CheckRadioButton(dialog, kPortraitRadio, kLandscapeRadio, devmode->dmOrientation == 2 ? kLandscapeRadio : kPortraitRadio);
  SetFocus(GetDlgItem(dialog, devmode->dmOrientation == 2 ? kLandscapeRadio : kPortraitRadio));
}

// OK: the copies typed are checked as the Basic page checks its own; a refusal keeps the dialog.
bool accept_copies(SheetContext* context, HWND dialog) {
  // Sent with wParam 1 and no buffer, the format message's result is taken as the typed count.
  const INT copies = static_cast<INT>(send(dialog, kCopiesSpin, MXBM_FORMATVALUE, 1, 0));
  // On refusal the spin goes back to the devmode's copies, the edit is redrawn and focus returns
  // to it.
  if (!CheckSettingCombination(dialog, context, 16, kCheckPageLeave, copies, 117)) {
    send(dialog, kCopiesSpin, MXBM_SETVALUE, static_cast<WPARAM>(context->scDevMode->dmCopies));
    show_copies(dialog);
    SetFocus(GetDlgItem(dialog, kCopiesEdit));
    return false;
  }
  // The count is stored before close_on commits the level.
  context->scDevMode->dmCopies = static_cast<SHORT>(copies);
  return true;
}

// ---- Rotation direction ---------------------------------------------------------------------------

constexpr UINT kRotationTitle = 1943;
// Given to WinHelpW by the Rotation dialog's Help button.
constexpr ULONG_PTR kRotationHelpContext = 1300;
const HelpIdRow kHelpRotation[] = {{2001, 1298}, {2002, 1298}, {2003, 1298}, {2004, 1298}, {2005, 1298},
                                   {2006, 1298}, {2007, 1299}, {1, 1004},    {2, 1005},    {2008, 1008},
                                   {0, 0}};

// Any nonzero dmpBindTable picks the 90 pictures, but the check box reads bit 0 only. A value of 2
// shows the 90 pictures with the box unchecked. The pictures are invalidated so they redraw under
// their new names.
void show_rotation(SheetContext* context, HWND dialog) {
  const bool turned = context->scDevMode->dmpBindTable != 0;
  SetDlgItemTextW(dialog, kRotationPortraitPicture, turned ? u"Portrait90" : u"Portrait270");
  SetDlgItemTextW(dialog, kRotationLandscapePicture, turned ? u"Landscape90" : u"Landscape270");
  InvalidateRect(GetDlgItem(dialog, kRotationPortraitPicture), nullptr, TRUE);
  InvalidateRect(GetDlgItem(dialog, kRotationLandscapePicture), nullptr, TRUE);
  CheckDlgButton(dialog, kRotationCheck, (context->scDevMode->dmpBindTable & 1) != 0 ? BST_CHECKED : BST_UNCHECKED);
}

// ---- Colour-matching extension --------------------------------------------------------------------

constexpr UINT kIcmTitle = 1944;

// One combo row: the value stored as item data and the text id shown.
struct ListRow {
  DWORD value;
  UINT text;
};
constexpr ListRow kIcmMethods[] = {{2, 4062}, {3, 4063}};
constexpr ListRow kIcmIntents[] = {{1, 4064}, {2, 4065}, {3, 4066}, {4, 4067}};

// Rebuilds the list and selects the row equal to the devmode member. With no match row 0 is shown:
// a method of 5 shows the first row (2), though the devmode still holds 5.
template <std::size_t N>
void fill_list(SheetContext* context, HWND dialog, int id, const ListRow (&rows)[N], DWORD member) {
  send(dialog, id, CB_RESETCONTENT);
  int chosen = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const auto at = send(dialog, id, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(LoadUIString(context->scLangLib, rows[i].text | context->scLangCode)));
    send(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(at), rows[i].value);
    if (rows[i].value == member) chosen = static_cast<int>(i);
  }
  send(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(chosen));
}

void fill_icm(SheetContext* context, HWND dialog) {
  fill_list(context, dialog, kIcmMethodList, kIcmMethods, context->scDevMode->dmpIcmMethod);
  fill_list(context, dialog, kIcmIntentList, kIcmIntents, context->scDevMode->dmICMIntent);
}

// Returns 0 when nothing is selected.
DWORD chosen_value(HWND dialog, int id) {
  const auto at = send(dialog, id, CB_GETCURSEL);
  return at >= 0 ? static_cast<DWORD>(send(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(at))) : 0;
}

}  // namespace

BOOL PaperSizeDlgHandler(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The level is pushed before any control is filled; close_on pops it on OK or Cancel.
      PushEditLevel(context);
      set_title(context, dialog, kPaperSizeTitle);
      LoadPageTexts(context, dialog, 17);
      fill_paper_size(context, dialog);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      // The copies are checked before close_on, so a refusal keeps both the dialog and its level
      // open. Cancel skips the check.
      if (id == IDOK && !accept_copies(context, dialog)) return TRUE;
      if (close_on(context, dialog, id)) return TRUE;
      if (id == kPaperSizeList) {
        // NoteListChoice gets every notification of the list, before only CBN_SELCHANGE is acted
        // on.
        const ListChoice choice = NoteListChoice(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        if (HIWORD(wParam) != CBN_SELCHANGE) return FALSE;
        choose_paper(context, dialog, choice);
        return TRUE;
      }
      if (id == kPortraitRadio || id == kPortraitPicture || id == kLandscapeRadio || id == kLandscapePicture) {
        choose_orientation(context, dialog, id);
        return TRUE;
      }
      // Spin steps go straight into dmCopies without a check; the check comes only at OK.
      if (id == kCopiesEdit && HIWORD(lParam) == MXB_SPIN_NOTIFY_CODE) {
        context->scDevMode->dmCopies = static_cast<SHORT>(send(dialog, kCopiesSpin, MXBM_GETVALUE));
        show_copies(dialog);
        return TRUE;
      }
      if (id == kPaperSizeDefaults) {
        // The group is reset, its paper size applied again and the page rebuilt from the result.
        ResetSettingsGroup(context, kGroupPaperSizeDialog);
        uirules::ApplyPaperSize(context->scModule, context->scDevMode, context->scDevMode->dmPaperSize);
        fill_paper_size(context, dialog);
        return TRUE;
      }
      if (id == kPaperSizeHelp) {
        WinHelpW(dialog, context->scHelpFile, HELP_CONTEXT, kPaperSizeHelpContext);
        return TRUE;
      }
      return FALSE;
    }
    // Notifications are refused here and never reach the common handler.
    case WM_NOTIFY:
      return FALSE;
    default:
      // Anything else, help messages included, goes to the common page handler with this dialog's
      // traits.
      return static_cast<BOOL>(HandleCommonPageMessage(kPaperSizeTraits, context, dialog, message, wParam, lParam));
  }
}

BOOL PaperOrientDlgHandler(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      PushEditLevel(context);
      set_title(context, dialog, kRotationTitle);
      // The Rotation dialog has no defaults button; its only setting is the check box.
      LoadPageTexts(context, dialog, 41);
      show_rotation(context, dialog);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (close_on(context, dialog, id)) return TRUE;
      if (id == kRotationCheck) {
        // Stores only 0 or 1, so any other bits of dmpBindTable are dropped.
        context->scDevMode->dmpBindTable = IsDlgButtonChecked(dialog, kRotationCheck) == BST_CHECKED ? 1 : 0;
        show_rotation(context, dialog);
        return TRUE;
      }
      if (id == kRotationHelp) {
        WinHelpW(dialog, context->scHelpFile, HELP_CONTEXT, kRotationHelpContext);
        return TRUE;
      }
      return FALSE;
    }
    default:
      // Other messages are treated as help requests answered from kHelpRotation.
      return AnswerHelpMessage(context, message, wParam, lParam, kHelpRotation) ? TRUE : FALSE;
  }
}

BOOL ColorExtDlgHandler(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      PushEditLevel(context);
      set_title(context, dialog, kIcmTitle);
      LoadPageTexts(context, dialog, 71);
      fill_icm(context, dialog);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (close_on(context, dialog, id)) return TRUE;
      if (HIWORD(wParam) == CBN_SELCHANGE && id == kIcmMethodList) {
        // Each selection is written straight into the devmode, and both lists are rebuilt from it.
        context->scDevMode->dmpIcmMethod = chosen_value(dialog, id);
        fill_icm(context, dialog);
        return TRUE;
      }
      if (HIWORD(wParam) == CBN_SELCHANGE && id == kIcmIntentList) {
        context->scDevMode->dmICMIntent = chosen_value(dialog, id);
        fill_icm(context, dialog);
        return TRUE;
      }
      if (id == kIcmDefaults) {
        // The colour-management group is reset and both lists are rebuilt from the reset devmode.
        ResetSettingsGroup(context, kGroupColourManagement);
        fill_icm(context, dialog);
        return TRUE;
      }
      return FALSE;
    }
    // The dialog has no help of its own.
    case WM_HELP:
    case WM_CONTEXTMENU:
      return TRUE;
    // Unlike the paper size dialog, other messages get no common handling.
    default:
      return FALSE;
  }
}
