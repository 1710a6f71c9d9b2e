// The copier models' option configuration page and its read-only dialog form.
//
// The page edits only the sheet's working DEVMODE: the option words, the tray papers and feed
// edges, the tray media. Which trays are present follows from the options (tray_controls.cpp),
// what each tray may hold from the sheet's own tray table (tray_tables.cpp). Apply makes the
// working DEVMODE the committed one and, outside a sub-sheet, stores the device settings at once.
#include "ui/pages/option_config_page.h"

#include "ui/checks/copier_checks.h"
#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/device_settings.h"
#include "ui/context/lock_down.h"
#include "ui/context/text_routines.h"
#include "ui/copier/bidi_query.h"
#include "ui/copier/tray_tables.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/pages/tray_controls.h"

#include <winplat/comctl.h>
#include <winplat/help.h>
#include <winplat/user_controls.h>

#include <cstring>
#include <iterator>

namespace {

// Template id of this page; it is also the page id handed to LoadPageTexts and
// CheckSettingCombination, and the id OptionPageHandler sends here.
constexpr int kTemplate = 61;
// EnableOptionConfigControls enables or disables every id from here to kLastEditableControl. The
// option lists, the add and remove buttons and kOptionDefaultsButton fall inside this range.
// kReadFromPrinterButton (1283) falls outside it, so callers switch it separately.
constexpr int kFirstEditableControl = 1252;
constexpr int kLastEditableControl = 1279;
constexpr int kHintBox = 1281;
constexpr int kDialogHelpButton = 1282;
// draw_item skips the contents of this tray paper combo on M44 when TestOptionBit(context, 3) is
// set.
constexpr int kOptionTrayThreeCombo = 1268;

constexpr UINT kStringTitle = 1901;
constexpr UINT kStringPlainMedia = 1075;
constexpr DWORD kHelpContext = 1028;

// An option code with this bit set belongs in dmpOutputOption; any other code belongs in
// dmpSourceOption. The output word keeps this bit along with the unit bit.
constexpr DWORD kOutputBit = 0x80000000u;
constexpr DWORD kSmallFinisher = 0x20;
constexpr DWORD kLargeFinisher = 0x80;
constexpr DWORD kOutputUnit = 0x200;
constexpr DWORD kFeedUnitOne = 0x4;
constexpr DWORD kFeedUnitTwo = 0x8;
constexpr DWORD kDuplexUnit = 0x1;

// The media an option tray of the finishing copier can hold: the media type and its text.
struct MediaRow {
  DWORD media;
  UINT text;
};
// The first row uses the same string id as kStringPlainMedia. A stored media type that matches no
// row leaves the combo on row 0.
constexpr MediaRow kTrayMedia[] = {{1, 1075}, {257, 1080}, {263, 1081}};

CopierModel model_of(const SheetContext* context) { return copier_model_of(context->scModule); }

// On M33 and M44 the special tray combo stays disabled even when EnableOptionConfigControls
// enables the rest.
bool special_tray_fixed(const SheetContext* context) {
  const CopierModel model = model_of(context);
  return model == CopierModel::M33 || model == CopierModel::M44;
}

// The language code is ORed into the string id, so one id names the text in each language library.
const WCHAR* text_of(const SheetContext* context, UINT id) {
  return LoadUIString(context->scLangLib, static_cast<UINT>(context->scLangCode) | id);
}

// A dialog procedure returns a notification's result through DWLP_MSGRESULT. Here the result is
// PSNRET_NOERROR from apply_page.
void set_result(HWND page, LONG_PTR result) { SetWindowLongPtrW(page, DWLP_MSGRESULT, result); }

void enable(HWND window, int id, bool on) {
  if (const HWND control = GetDlgItem(window, id)) EnableWindow(control, on ? TRUE : FALSE);
}

// Copies both the DEVMODE and the settings block, so the committed pair stays in step. Apply and
// the dialog's OK both use it; Cancel skips it, so working edits are dropped.
void commit_working_settings(SheetContext* context) {
  std::memcpy(&context->scBaseDevMode, context->scDevMode, sizeof(DRIVER_DEVMODE));
  std::memcpy(&context->scBaseSettings, context->scSettings, sizeof(SETTINGS_BLOCK));
}

// The tray a paper combo records: 257 base, 273..276 option trays 1 to 4, 289 special tray.
int tray_of_combo(int combo) {
  // The mapping assumes the paper combos are contiguous: first the base tray, then four option
  // trays, with kTrayComboSpecial last. For example, kTrayComboFirst+2 gives kFirstOptionTray+1,
  // which is option tray 2.
  if (combo == kTrayComboFirst) return kBaseTray;
  if (combo < kTrayComboSpecial) return kFirstOptionTray + combo - kTrayComboFirst - 1;
  return kBypassTray;
}

// The combo's row written into its tray's paper word and feed bit.
void record_tray_paper(HWND window, SheetContext* context, int combo) {
  const LRESULT index = SendDlgItemMessageW(window, combo, CB_GETCURSEL, 0, 0);
  // No selection (a negative index) gives code 0, and code 0 skips the search below, so nothing is
  // found.
  const auto code = index < 0 ? WORD{0}
                              : static_cast<WORD>(SendDlgItemMessageW(window, combo, CB_GETITEMDATA,
                                                                      static_cast<WPARAM>(index), 0));
  const TrayPaperRow* rows = nullptr;
  // The selected code is recorded only if it appears in this tray's own paper table.
  const int count = GetTrayPaperTable(context, tray_of_combo(combo), &rows, nullptr);
  const TrayPaperRow* found = nullptr;
  // The loop stops at the first row whose code matches.
  for (int row = 0; row < count && found == nullptr && code != 0; ++row) {
    if (rows[row].tpCode == code) found = &rows[row];
  }
  // scTrayCodes is indexed from 0 by the combo's offset; a code missing from the table is stored
  // as 0.
  context->scTrayCodes[combo - kTrayComboFirst] = found != nullptr ? code : WORD{0};
  DRIVER_DEVMODE* d = context->scDevMode;
  WORD* paper = nullptr;
  WORD* feed_word = nullptr;
  WORD feed_bit = 1;
  // The base and special trays each use bit 0 of their own feed word. The option trays share word
  // 1 with one bit each; option tray 3 (option 2) uses 1 << 2 = 4.
  if (combo == kTrayComboFirst) {
    paper = &d->dmpBaseTrayPaper[0];
    feed_word = &d->dmpTrayFeed[0];
  } else if (combo < kTrayComboSpecial) {
    const int option = combo - kTrayComboFirst - 1;
    paper = &d->dmpOptionTrayPaper[option];
    feed_word = &d->dmpTrayFeed[1];
    feed_bit = static_cast<WORD>(1u << option);
  } else {
    paper = &d->dmpSpecialTrayPaper[0];
    feed_word = &d->dmpTrayFeed[2];
  }
  // With no match, the tray's paper is cleared and its feed bit is left as it was. With a match,
  // the row's paper is written and the feed bit is set when tpFeed is 2, or cleared otherwise.
  if (found == nullptr) {
    *paper = 0;
    return;
  }
  *paper = found->tpPaper;
  *feed_word = static_cast<WORD>(found->tpFeed == 2 ? *feed_word | feed_bit : *feed_word & ~feed_bit);
}

// kFirstMediaCombo is the base tray and the next four ids are option trays 1 to 4, so combo -
// kFirstMediaCombo - 1 is the option tray index. No selection leaves the media word unchanged.
void record_tray_media(HWND window, SheetContext* context, int combo) {
  const LRESULT index = SendDlgItemMessageW(window, combo, CB_GETCURSEL, 0, 0);
  if (index < 0) return;
  const auto media =
      static_cast<DWORD>(SendDlgItemMessageW(window, combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  DRIVER_DEVMODE* d = context->scDevMode;
  if (combo == kFirstMediaCombo) {
    d->dmpBaseTrayMediaType[0] = media;
  } else {
    d->dmpOptionTrayMediaType[combo - kFirstMediaCombo - 1] = media;
  }
}

// After an option came or went: the lists with the picture, the trays and their controls.
void refresh_after_option_change(HWND window, SheetContext* context) {
  // FALSE lets RefreshOptionLists invalidate the machine picture, which has to show the changed
  // options.
  RefreshOptionLists(window, context, FALSE);
  FillAllTrayPaperCombos(window, context, FALSE);
  // Only M44 has per-tray media lists.
  if (model_of(context) == CopierModel::M44) FillTrayMediaCombos(window, context);
  UpdateTrayControls(window, context);
}

// The direction picks the list and row table to read. Nothing happens when no line is selected
// (-1) or when CheckSettingCombination rejects the change for the pressed button.
void move_option(HWND window, SheetContext* context, bool adding) {
  const int list = adding ? kAvailableOptionList : kInstalledOptionList;
  const OptionRow* rows = adding ? context->scAvailableOptions : context->scInstalledOptions;
  const int count = adding ? context->scAvailableCount : context->scInstalledCount;
  const LONG code = GetSelectedOption(window, list, rows, count);
  if (code == -1) return;
  if (!CheckSettingCombination(window, context, kTemplate, adding ? kAddOptionButton : kRemoveOptionButton, code, 0)) {
    return;
  }
  if (adding) {
    AddOption(context, code);
  } else {
    RemoveOption(context, code);
  }
  refresh_after_option_change(window, context);
}

// The options are reset first, because the lists and the tray paper tables are built from the
// option words. The tray papers are cleared before their combos are refilled. FillTrayMediaCombos
// returns at once on models other than M44.
void restore_defaults(HWND window, SheetContext* context) {
  ResetInstalledOptions(context);
  RefreshOptionLists(window, context, FALSE);
  ClearTrayPapers(context);
  FillAllTrayPaperCombos(window, context, FALSE);
  ResetTrayMediaTypes(context);
  FillTrayMediaCombos(window, context);
  UpdateTrayControls(window, context);
}

// On success the page is refreshed and then locked, and the bidi flag is set to 1. On failure the
// controls are enabled before the refresh, so RefreshOptionConfigPage can still disable them when
// scMayWritePrinter is 0.
void read_from_printer(HWND window, SheetContext* context) {
  if (GetOptionsFromPrinter(window, context)) {
    RefreshOptionConfigPage(window, context);
    EnableOptionConfigControls(window, FALSE, context);
    WriteBidiInfoExist(context, 1);
  } else {
    EnableOptionConfigControls(window, TRUE, context);
    WriteBidiInfoExist(context, 0);
    RefreshOptionConfigPage(window, context);
  }
}

// BeginPaint and EndPaint validate the page. UpdateWindow then runs the picture control's pending
// paint before DrawOptionPicture draws over it.
void paint_page(HWND window, SheetContext* context) {
  PAINTSTRUCT paint{};
  BeginPaint(window, &paint);
  EndPaint(window, &paint);
  if (const HWND picture = GetDlgItem(window, kOptionConfigPicture)) UpdateWindow(picture);
  DrawOptionPicture(window, context, kOptionConfigPicture);
}

// Only the tray paper combos are owner-drawn here. Any other id returns FALSE, so shared_message
// passes the message on. A focus change only toggles the focus rectangle.
BOOL draw_item(HWND window, SheetContext* context, WPARAM wParam, LPARAM lParam) {
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
  const auto id = static_cast<int>(wParam);
  if (item == nullptr || id < kTrayComboFirst || id > kTrayComboSpecial) return FALSE;
  if (item->itemAction == ODA_FOCUS) {
    DrawFocusRect(item->hDC, &item->rcItem);
    return TRUE;
  }
  // The finishing copier's third option tray is not there with a duplex unit.
  const bool absent = id == kOptionTrayThreeCombo && model_of(context) == CopierModel::M44 && TestOptionBit(context, 3);
  // An absent tray's item is left blank but still reported as drawn.
  if (!absent && (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT)) {
    DrawTrayPaperItem(item, context, id);
  }
  (void)window;
  return TRUE;
}

// What the page and the dialog form answer alike: painting, owner-drawn items, help and hints.
constexpr PageTraits kTraits{kTemplate, kHintBox, static_cast<int>(kHelpContext), kHelpOptionConfig, nullptr,
                             nullptr,   nullptr,  false};

// Both the page and the dialog call this before their own switch. It returns true when the message
// is answered; *result is the value to return. WM_DRAWITEM counts as answered only when draw_item
// drew it.
bool shared_message(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam, BOOL* result) {
  switch (message) {
    case WM_PAINT:
      paint_page(window, context);
      *result = TRUE;
      return true;
    case WM_DRAWITEM:
      *result = draw_item(window, context, wParam, lParam);
      return *result != FALSE;
    // Cursor hints, the hint box and context help come from the shared page handler with this
    // page's traits.
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_HELP:
    case WM_CONTEXTMENU:
      *result = static_cast<BOOL>(HandleCommonPageMessage(kTraits, context, window, message, wParam, lParam));
      return true;
    default:
      return false;
  }
}

// Returns TRUE when the command was handled. FALSE lets the page procedure fall through to
// HandleCommonPageMessage.
BOOL handle_command(SheetContext* context, HWND window, WORD id, WORD code) {
  switch (id) {
    case kAvailableOptionList:
    case kInstalledOptionList:
      if (code != LBN_SELCHANGE) return FALSE;
      // Selecting a line in one list clears the selection in the other, so at most one list shows
      // a selected line.
      SendDlgItemMessageW(window, id == kAvailableOptionList ? kInstalledOptionList : kAvailableOptionList,
                          LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      return TRUE;
    case kAddOptionButton:
    case kRemoveOptionButton:
      if (code != BN_CLICKED) return FALSE;
      move_option(window, context, id == kAddOptionButton);
      return TRUE;
    case kOptionDefaultsButton:
      if (code != BN_CLICKED) return FALSE;
      restore_defaults(window, context);
      return TRUE;
    case kReadFromPrinterButton:
      if (code != BN_CLICKED) return FALSE;
      read_from_printer(window, context);
      return TRUE;
    case IDOK:
    case IDCANCEL:
      // Only the dialog form has these buttons.
      if (GetDlgItem(window, id) == nullptr) return FALSE;
      // Only OK commits; Cancel ends the dialog with the committed settings untouched. EndDialog
      // returns the button id.
      if (id == IDOK) commit_working_settings(context);
      EndDialog(window, id);
      return TRUE;
    case kDialogHelpButton:
      WinHelpW(window, context->scHelpFile, HELP_CONTEXT, kHelpContext);
      return TRUE;
    default:
      break;
  }
  // The tray paper combos run from kTrayComboFirst to kTrayComboSpecial.
  if (id >= kTrayComboFirst && id <= kTrayComboSpecial && code == CBN_SELCHANGE) {
    record_tray_paper(window, context, id);
    return TRUE;
  }
  // Five media combos: the base tray and option trays 1 to 4.
  if (id >= kFirstMediaCombo && id < kFirstMediaCombo + 5 && code == CBN_SELCHANGE) {
    record_tray_media(window, context, id);
    return TRUE;
  }
  return FALSE;
}

void apply_page(SheetContext* context, HWND window) {
  commit_working_settings(context);
  // The save flag is set in both cases. When scLevel is not 0, SaveDeviceSettings is not called
  // here.
  context->scFlags |= kSheetSaveDevice;
  if (context->scLevel == 0) SaveDeviceSettings(context);
  set_result(window, PSNRET_NOERROR);
}

void initialise(HWND window, SheetContext* context) {
  SetWindowTextW(window, text_of(context, kStringTitle));
  LoadPageTexts(context, window, kTemplate);
  RefreshOptionConfigPage(window, context);
}

// The button is disabled as well as hidden, so the keyboard cannot reach it.
void hide_read_button(HWND window) {
  if (const HWND button = GetDlgItem(window, kReadFromPrinterButton)) {
    ShowWindow(button, SW_HIDE);
    EnableWindow(button, FALSE);
  }
}

}  // namespace

// ---- Option words ------------------------------------------------------------------------------

int ApplyOutputOptionDefaults(SheetContext* context) {
  // Either finisher turns sorting on; without a finisher, sorting and every staple setting go to
  // 0. dmpOutputFlagU then starts at 1 and ends at 0 only on M22 or M33 with the output unit and
  // unit paper. For example, M22 with the unit and dmpDuplex 1 keeps 1. The function always
  // returns 1.
  DRIVER_DEVMODE* d = context->scDevMode;
  const DWORD output = d->dmpOutputOption;
  if ((output & (kSmallFinisher | kLargeFinisher)) != 0) {
    d->dmpSortMode = 1;
  } else {
    d->dmpSortMode = 0;
    d->dmpStaple = 0;
    d->dmpStapleKind = 0;
    d->dmpStapleEdge = 0;
  }
  d->dmpOutputFlagU = 1;
  const CopierModel model = model_of(context);
  if ((model == CopierModel::M22 || model == CopierModel::M33) && (output & kOutputUnit) != 0) d->dmpOutputFlagU = 0;
  // The output unit takes only one-sided plain or thick paper.
  const bool unit_paper = d->dmpDuplex != 1 && (d->dmpMediaType == 1 || d->dmpMediaType == 272);
  if (d->dmpOutputFlagU == 0 && !unit_paper) d->dmpOutputFlagU = 1;
  return 1;
}

int AddOption(SheetContext* context, LONG code) {
  DRIVER_DEVMODE* d = context->scDevMode;
  // The high bit decides which option word the code changes.
  const auto bits = static_cast<DWORD>(code);
  if ((bits & kOutputBit) != 0) {
    // The finishers and the output unit exclude each other.
    DWORD partners = 0;
    if ((bits & kOutputUnit) != 0) partners = kOutputBit | kSmallFinisher | kLargeFinisher;
    if ((bits & kLargeFinisher) != 0) partners = kOutputBit | kSmallFinisher | kOutputUnit;
    if ((bits & kSmallFinisher) != 0) partners = kOutputBit | kLargeFinisher | kOutputUnit;
    // After the output word changes, the sort, staple and output flag settings are derived again.
    d->dmpOutputOption &= ~partners;
    d->dmpOutputOption |= bits;
    ApplyOutputOptionDefaults(context);
    return 1;
  }
  // One feed unit at a time.
  if (bits == kFeedUnitTwo) d->dmpSourceOption &= ~kFeedUnitOne;
  if (bits == kFeedUnitOne) d->dmpSourceOption &= ~kFeedUnitTwo;
  // Every other source option is simply ORed in.
  d->dmpSourceOption |= bits;
  return 1;
}

int RemoveOption(SheetContext* context, LONG code) {
  DRIVER_DEVMODE* d = context->scDevMode;
  const auto bits = static_cast<DWORD>(code);
  if ((bits & kOutputBit) != 0) {
    // Clearing the whole code also clears kOutputBit. Defaults are derived again only when the
    // code names exactly one unit.
    d->dmpOutputOption &= ~bits;
    const DWORD unit = bits & ~kOutputBit;
    if (unit == kSmallFinisher || unit == kLargeFinisher || unit == kOutputUnit) ApplyOutputOptionDefaults(context);
    return 1;
  }
  d->dmpSourceOption &= ~bits;
  // Removing the duplex unit resets the duplex settings group as well.
  if (bits == kDuplexUnit) ResetSettingsGroup(context, kGroupDuplex);
  return 1;
}

// Writes the model's default source word; M44 also gets its three default tray fields. The output
// word becomes 0, so no finisher or output unit stays installed. ApplyOutputOptionDefaults is not
// called here.
int ResetInstalledOptions(SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  if (model_of(context) == CopierModel::M44) {
    d->dmpSourceOption = 72;
    d->dmpTrayField[0] = 1;
    d->dmpTrayField[1] = 7;
    d->dmpTrayField[2] = 1;
  } else {
    d->dmpSourceOption = 64;
  }
  d->dmpOutputOption = 0;
  return 1;
}

// ---- Controls -------------------------------------------------------------------------------

LONG GetSelectedOption(HWND window, int list, const OptionRow* rows, int count) {
  // The list holds only rows with orShown set, so the selected index is counted over those rows.
  // For example, with rows shown, hidden, shown, selection 1 is the third row. The result is -1
  // for no selection, a null table, or an index past the shown rows.
  const LRESULT selected = SendDlgItemMessageW(window, list, LB_GETCURSEL, 0, 0);
  if (selected < 0 || rows == nullptr) return -1;
  LRESULT shown = 0;
  for (int row = 0; row < count; ++row) {
    if (!rows[row].orShown) continue;
    if (shown++ == selected) return rows[row].orCode;
  }
  return -1;
}

void RefreshOptionLists(HWND window, SheetContext* context, BOOL noPicture) {
  int count = 0;
  const OptionRow* table = GetOptionTable(context, &count);
  // Both arrays and their counts are rebuilt from the model's option table before either list is
  // filled.
  context->scAvailableCount = BuildAvailableOptions(context, context->scAvailableOptions, table);
  context->scInstalledCount = BuildInstalledOptions(context, context->scInstalledOptions, table);
  FillOptionList(window, context, kAvailableOptionList, context->scAvailableOptions, context->scAvailableCount);
  FillOptionList(window, context, kInstalledOptionList, context->scInstalledOptions, context->scInstalledCount);
  if (noPicture) return;
  // The picture's screen rectangle is mapped to page coordinates, so the page area behind it is
  // erased along with the control itself.
  if (const HWND picture = GetDlgItem(window, kOptionConfigPicture)) {
    RECT area{};
    GetWindowRect(picture, &area);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
    InvalidateRect(window, &area, TRUE);
    InvalidateRect(picture, nullptr, TRUE);
  }
}

void FillTrayMediaCombos(HWND window, SheetContext* context) {
  // The base tray and option tray 4 only get the plain media text. Option trays 1 to 3 get the
  // three-row list.
  if (model_of(context) != CopierModel::M44) return;
  const DRIVER_DEVMODE* d = context->scDevMode;
  SetDlgItemTextW(window, kFirstMediaCombo, text_of(context, kStringPlainMedia));
  SetDlgItemTextW(window, kFirstMediaCombo + 4, text_of(context, kStringPlainMedia));
  const bool duplex_unit = TestOptionBit(context, 3) != 0;
  for (int option = 0; option < 3; ++option) {
    const int id = kFirstMediaCombo + 1 + option;
    const HWND combo = GetDlgItem(window, id);
    if (combo == nullptr) continue;
    // The combo is emptied before the duplex check, so the third tray's combo is left empty when
    // the duplex unit is installed.
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // With a duplex unit the third option tray is not there.
    if (option == 2 && duplex_unit) continue;
    WPARAM selected = 0;
    for (const MediaRow& row : kTrayMedia) {
      const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text_of(context, row.text)));
      if (index < 0) continue;
      SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(row.media));
      // If no row matches the stored media type, selected stays 0.
      if (row.media == d->dmpOptionTrayMediaType[option]) selected = static_cast<WPARAM>(index);
    }
    SendMessageW(combo, CB_SETCURSEL, selected, 0);
  }
}

void EnableOptionConfigControls(HWND window, BOOL enableControls, SheetContext* context) {
  // The range is switched first. Then the special tray is forced off on M33 and M44, and the
  // lock-down runs last so it has the final say.
  for (int id = kFirstEditableControl; id <= kLastEditableControl; ++id) enable(window, id, enableControls != FALSE);
  if (special_tray_fixed(context)) enable(window, kTrayComboSpecial, false);
  LockDownPageControls(window, context);
}

void RefreshOptionConfigPage(HWND window, SheetContext* context) {
  // TRUE skips the picture invalidation done by RefreshOptionLists.
  RefreshOptionLists(window, context, TRUE);
  FillAllTrayPaperCombos(window, context, TRUE);
  if (model_of(context) == CopierModel::M44) FillTrayMediaCombos(window, context);
  UpdateTrayControls(window, context);
  // Without printer write permission, every editable control and the read button are disabled
  // after each refresh.
  if (context->scMayWritePrinter == 0) {
    EnableOptionConfigControls(window, FALSE, context);
    enable(window, kReadFromPrinterButton, false);
  }
}

// ---- The page and its dialog form ---------------------------------------------------------------

BOOL OptionConfigPageProc(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null context returns FALSE, so the message gets the default dialog handling.
  if (context == nullptr) return FALSE;
  BOOL result = FALSE;
  if (shared_message(context, window, message, wParam, lParam, &result)) return result;
  switch (message) {
    case WM_INITDIALOG: {
      initialise(window, context);
      const CopierModel model = model_of(context);
      // On M22 without the flag from is_m22_with_flag, the read button is hidden and the stored
      // bidi state is not consulted.
      if (model == CopierModel::M22 && !is_m22_with_flag(context->scModule)) {
        hide_read_button(window);
      } else {
        if (!IsBidiEnabled(context->scPrinter)) hide_read_button(window);
        // A configuration read from the printer is not edited by hand.
        if (ReadBidiInfoExist(context)) EnableOptionConfigControls(window, FALSE, context);
      }
      return TRUE;
    }
    case WM_COMMAND:
      // Unhandled commands fall through to the shared page handler below.
      if (handle_command(context, window, LOWORD(wParam), HIWORD(wParam))) return TRUE;
      break;
    case WM_NOTIFY:
      // Passes this page's apply and help context; the Option page passes its own.
      if (HandleOptionPageNotify(context, window, lParam, kHelpContext, apply_page)) return TRUE;
      break;
    default:
      break;
  }
  return static_cast<BOOL>(HandleCommonPageMessage(kTraits, context, window, message, wParam, lParam));
}

BOOL HandleOptionPageNotify(SheetContext* context, HWND window, LPARAM lParam, DWORD helpContext,
                            void (*apply)(SheetContext* context, HWND window)) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // A null header is treated as an unhandled notification.
  if (header == nullptr) return FALSE;
  if (header->code == PSN_HELP) {
    WinHelpW(window, context->scHelpFile, HELP_CONTEXT, helpContext);
    return TRUE;
  }
  if (header->code == PSN_APPLY) {
    apply(context, window);
    return TRUE;
  }
  return FALSE;
}

// The dialog form has no Apply, so commits happen only through OK in handle_command.
BOOL OptionConfigDlgProc(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr) return FALSE;
  BOOL result = FALSE;
  if (shared_message(context, window, message, wParam, lParam, &result)) return result;
  switch (message) {
    case WM_INITDIALOG:
      initialise(window, context);
      // Every editable control and the read button are disabled.
      EnableOptionConfigControls(window, FALSE, context);
      enable(window, kReadFromPrinterButton, false);
      return TRUE;
    case WM_COMMAND: {
      // A view: only OK, Cancel and Help act.
      const WORD id = LOWORD(wParam);
      // Only these three ids reach handle_command; any other command is swallowed with TRUE.
      if (id == IDOK || id == IDCANCEL || id == kDialogHelpButton) return handle_command(context, window, id, HIWORD(wParam));
      return TRUE;
    }
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK OptionConfigDlgShell(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The context arrives as the WM_INITDIALOG parameter and is kept in DWLP_USER. Messages before
  // it, or any message on a model that is not a copier, return TRUE without further handling.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(window, DWLP_USER, lParam);
  auto* context = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(window, DWLP_USER));
  if (context == nullptr || copier_model_of(context->scModule) == CopierModel::None) return TRUE;
  // Edit controls take their colours from PageCtlColor; the return value is the brush it gives.
  if (message == WM_CTLCOLOREDIT) return reinterpret_cast<INT_PTR>(PageCtlColor(context, window, message, wParam, lParam));
  return OptionConfigDlgProc(context, window, message, wParam, lParam);
}
