// The user paper size dialog: its refresh, the unit switch, the Spins and OK and Cancel.
//
// The size is stored in 0.1 mm and shown in 0.01 inch in inch mode. The two conversions do not
// meet again (2970 shows as 11.70 in, which reads back as 2971), so a value read from an edit
// in inch mode that still shows the stored size keeps the stored size: opening the dialog and
// pressing OK changes nothing.
#include "ui/dialogs/user_size_dialog.h"

#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/text_routines.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"

#include <dlgctl/dlgctl.h>
#include <winplat/help.h>
#include <winplat/user.h>
#include <winplat/user_text.h>

namespace {

// Control and string ids of template 18. Each spin's id is its edit's id plus one (257 and 258,
// 262 and 263), which spun relies on.
constexpr int kPicture = 251;
constexpr int kLengthUnit = 259;
constexpr int kLengthRange = 260;
constexpr int kWidthUnit = 264;
constexpr int kWidthRange = 265;
constexpr UINT kTitle = 1909;
constexpr UINT kMillimetreWord = 1610;
constexpr UINT kInchWord = 1611;
constexpr UINT kLengthRangeMillimetres = 1320;
constexpr UINT kWidthRangeMillimetres = 1321;
constexpr UINT kLengthRangeInches = 1322;
constexpr UINT kWidthRangeInches = 1323;
// The display formats given to each spin together with its buddy edit: tenths for millimetres,
// hundredths for inches.
constexpr LPARAM kFormatTenths = 32;
constexpr LPARAM kFormatHundredths = 64;
constexpr int kEditLimit = 10;
// The control id passed to the combination check when OK is pressed.
constexpr int kDialogOk = 1;
constexpr int kHelpContext = 1221;

// The dialog is modal and only one is open at a time: it ignores commands until it has painted
// once, and pops only the level it pushed.
int userSizePainted = 0;
// Set only when PushEditLevel succeeded, so confirm and end_dialog commit or pop only a level this
// dialog pushed.
bool userSizePushed = false;

// The model's UI limits, or null when the module has no descriptor. ClampUserSizeToInch and
// UpdateUserSizeDialog return early on null.
const UI_LIMITS* limits_of(const SheetContext* context) {
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  return descriptor != nullptr ? &descriptor->mdUiLimits : nullptr;
}

bool inch_mode(const SheetContext* context) { return (context->scDevMode->dmpDefType & kUserSizeInchUnit) != 0; }

// Limits are stored largest first: limits[0] is the largest allowed value, limits[1] the smallest,
// and both ends are allowed.
bool outside(INT value, const SHORT (&limits)[2]) { return value < limits[1] || value > limits[0]; }

LRESULT send(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}

void language_text(const SheetContext* context, UINT id, WCHAR* out, int capacity) {
  copy_text(out, static_cast<std::size_t>(capacity), LoadUIString(context->scLangLib, id | context->scLangCode));
}

// Prints each limit as a whole and a fractional part with the language's pattern. With scale 10, a
// minimum of 900 gives 90 and 0; with scale 100, a minimum of 356 gives 3 and 56.
void set_range_text(HWND dialog, const SheetContext* context, int id, UINT format, const SHORT (&limits)[2], int scale) {
  WCHAR pattern[128], text[160];
  language_text(context, format, pattern, 128);
  wsprintfW(text, pattern, limits[1] / scale, limits[1] % scale, limits[0] / scale, limits[0] % scale);
  SetDlgItemTextW(dialog, id, text);
}

// The buddy and format are set first, then the range, then the value. The edit's text is then
// taken from the spin's own formatting, so it matches what the spin reports.
void set_spin(HWND dialog, int edit, int spin, LPARAM format, const SHORT (&limits)[2], INT value) {
  send(dialog, spin, MXBM_SETBUDDY, static_cast<WPARAM>(edit), format);
  send(dialog, spin, MXBM_SETRANGE, static_cast<WPARAM>(limits[1]), limits[0]);
  send(dialog, spin, MXBM_SETVALUE, static_cast<WPARAM>(value));
  WCHAR text[32] = {};
  send(dialog, spin, MXBM_FORMATVALUE, 0, reinterpret_cast<LPARAM>(text));
  SetDlgItemTextW(dialog, edit, text);
}

// The value an edit shows, in 0.1 mm; in inch mode the stored value while the edit still shows
// it. The edit keeps its text: a refused value stays as typed, and an accepted one is shown anew.
INT read_value(HWND dialog, const SheetContext* context, int spin, INT stored) {
  // Asks the spin for its value with wParam 1 and no buffer. In millimetre mode that value is
  // already in tenths of a millimetre.
  const auto shown = static_cast<INT>(send(dialog, spin, MXBM_FORMATVALUE, 1, 0));
  if (!inch_mode(context)) return shown;
  // Example: stored 2970 shows as 1170. While the edit still reads 1170, 2970 is kept where
  // converting would give 2971. Any other value is converted, so 1171 gives 2974.
  return shown == TenthsMillimetreToHundredthsInch(stored) ? stored : HundredthsInchToTenthsMillimetre(shown);
}

struct Size {
  INT length;
  INT width;
};

Size read_size(HWND dialog, const SheetContext* context) {
  const SETTINGS_BLOCK& s = *context->scSettings;
  return {read_value(dialog, context, kUserSizeLengthSpin, s.sbCustomLength),
          read_value(dialog, context, kUserSizeWidthSpin, s.sbCustomWidth)};
}

// Shared by OK and Cancel. It clears the painted flag, so the next opening again ignores early
// notifications, and it pops the level only if one was pushed.
void end_dialog(HWND dialog, SheetContext* context, INT_PTR result) {
  userSizePainted = 0;
  if (userSizePushed) PopEditLevel(context);
  userSizePushed = false;
  EndDialog(dialog, result);
}

// A refusal leaves the dialog as the person left it: the boxes as typed, the refused one focused.
void confirm(HWND dialog, SheetContext* context) {
  const Size size = read_size(dialog, context);
  // The two sides are checked as a pair. On refusal neither the settings nor the DEVMODE change
  // and the dialog stays open.
  if (!CheckSettingCombination(dialog, context, kUserSizeTemplate, kDialogOk, size.length, size.width)) return;
  context->scSettings->sbCustomLength = size.length;
  context->scSettings->sbCustomWidth = size.width;
  // The DEVMODE's paper length and width take the same tenths of a millimetre, narrowed to SHORT.
  context->scDevMode->dmPaperLength = static_cast<SHORT>(size.length);
  context->scDevMode->dmPaperWidth = static_cast<SHORT>(size.width);
  // Committed before end_dialog pops the level, so OK keeps the changes, while Cancel only pops.
  if (userSizePushed) CommitEditLevel(context);
  end_dialog(dialog, context, 1);
}

// Refused, the unit stays and so do the boxes as typed; only the radio clicked is checked back.
void switch_unit(HWND dialog, SheetContext* context, int control) {
  const Size size = read_size(dialog, context);
  if (!CheckSettingCombination(dialog, context, kUserSizeTemplate, control, size.length, size.width)) {
    // The system has already checked the clicked radio; this moves the check back to the unit
    // still in force.
    CheckRadioButton(dialog, kUserSizeMillimetres, kUserSizeInches, inch_mode(context) ? kUserSizeInches : kUserSizeMillimetres);
    return;
  }
  // The values read in the old unit are stored in tenths of a millimetre before the unit bit
  // changes, so the redraw below converts from them.
  context->scSettings->sbCustomLength = size.length;
  context->scSettings->sbCustomWidth = size.width;
  if (control == kUserSizeMillimetres) {
    context->scDevMode->dmpDefType &= static_cast<BYTE>(~kUserSizeInchUnit);
  } else {
    context->scDevMode->dmpDefType |= kUserSizeInchUnit;
    // Switching to inches also pulls the stored size inside the inch limits before the redraw
    // shows it.
    ClampUserSizeToInch(context);
  }
  UpdateUserSizeDialog(dialog, context);
}

void spun(HWND dialog, SheetContext* context, int edit) {
  const int spin = edit + 1;
  WCHAR text[32] = {};
  // Each spin step writes the formatted value into the edit and stores it at once in tenths of a
  // millimetre. In inch mode, 1171 hundredths is stored as 2974.
  const auto value = static_cast<INT>(send(dialog, spin, MXBM_FORMATVALUE, 0, reinterpret_cast<LPARAM>(text)));
  SetDlgItemTextW(dialog, edit, text);
  const INT tenths = inch_mode(context) ? HundredthsInchToTenthsMillimetre(value) : value;
  if (edit == kUserSizeLengthEdit) context->scSettings->sbCustomLength = tenths;
  else context->scSettings->sbCustomWidth = tenths;
}

void restore_defaults(HWND dialog, SheetContext* context) {
  ResetSettingsGroup(context, kGroupUserPaperSize);
  if (inch_mode(context)) ClampUserSizeToInch(context);
  UpdateUserSizeDialog(dialog, context);
  // Focus returns to the Defaults button after the controls have been rewritten.
  SetFocus(GetDlgItem(dialog, kUserSizeDefaults));
}

BOOL handle_command(HWND dialog, SheetContext* context, WPARAM wParam, LPARAM lParam) {
  // Edit notifications arrive while the texts are first set; only a shown dialog takes commands.
  if (userSizePainted == 0) return TRUE;
  const int control = LOWORD(wParam);
  switch (control) {
    case IDOK:
      confirm(dialog, context);
      return TRUE;
    case IDCANCEL:
      end_dialog(dialog, context, 0);
      return TRUE;
    case kUserSizeMillimetres:
    case kUserSizeInches:
      switch_unit(dialog, context, control);
      return TRUE;
    case kUserSizeLengthEdit:
    case kUserSizeWidthEdit:
      // Only a notification with code 0 whose lParam high word is the spin code counts as a spin
      // step. Typed text is read only by OK or a unit switch.
      if (HIWORD(wParam) == 0 && HIWORD(lParam) == kSpinNotifyCode) spun(dialog, context, control);
      return TRUE;
    case kUserSizeDefaults:
      restore_defaults(dialog, context);
      return TRUE;
    case kUserSizeHelp:
      WinHelpW(dialog, context->scHelpFile, HELP_CONTEXT, kHelpContext);
      SetFocus(GetDlgItem(dialog, kUserSizeHelp));
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL initialise(HWND dialog, SheetContext* context) {
  SubclassSpinEdit(context, dialog, kUserSizeLengthEdit);
  SubclassSpinEdit(context, dialog, kUserSizeWidthEdit);
  // The level is pushed before the defaults and the clamp below can change the settings, so Cancel
  // undoes those as well.
  userSizePushed = PushEditLevel(context) != FALSE;
  SetWindowTextW(dialog, LoadUIString(context->scLangLib, kTitle | context->scLangCode));
  SetDlgItemTextW(dialog, kPicture, u"uxaexpctp");
  LoadPageTexts(context, dialog, kUserSizeTemplate);
  // A size of zero by zero counts as never set and takes the group's defaults; one zero side alone
  // does not.
  if (context->scSettings->sbCustomLength == 0 && context->scSettings->sbCustomWidth == 0) {
    ResetSettingsGroup(context, kGroupUserPaperSize);
  }
  if (inch_mode(context)) ClampUserSizeToInch(context);
  UpdateUserSizeDialog(dialog, context);
  // At most 10 characters can be typed in each edit.
  send(dialog, kUserSizeLengthEdit, EM_LIMITTEXT, kEditLimit);
  send(dialog, kUserSizeWidthEdit, EM_LIMITTEXT, kEditLimit);
  return TRUE;
}

constexpr PageTraits kUserSizeTraits{kUserSizeTemplate, 268, kHelpContext, kHelpUserSize, nullptr, nullptr, nullptr, false};

}  // namespace

INT TenthsMillimetreToHundredthsInch(INT tenths) {
  // Rounds the magnitude in 64 bits and then puts the sign back. Adding 253 before dividing by 254
  // rounds up, so 2100 gives 827 rather than 826.77.
  const long long magnitude = tenths > 0 ? tenths : -static_cast<long long>(tenths);
  const auto inches = static_cast<INT>((magnitude * 100 + 253) / 254);
  return tenths > 0 ? inches : -inches;
}

INT HundredthsInchToTenthsMillimetre(INT hundredths) {
  // Truncates in 64 bits: 827 gives 2100 (from 2100.58), and 1170 gives 2971.
  return static_cast<INT>(static_cast<long long>(hundredths) * 254 / 100);
}

void ClampUserSizeToInch(SheetContext* context) {
  const UI_LIMITS* limits = limits_of(context);
  // Does nothing without limits or settings. Each side is first lowered while above its inch
  // maximum, then raised while below its inch minimum.
  if (limits == nullptr || context->scSettings == nullptr) return;
  SETTINGS_BLOCK& s = *context->scSettings;
  while (TenthsMillimetreToHundredthsInch(s.sbCustomLength) > limits->user_length_inch_limits[0]) s.sbCustomLength -= 2;
  while (TenthsMillimetreToHundredthsInch(s.sbCustomLength) < limits->user_length_inch_limits[1]) s.sbCustomLength += 2;
  while (TenthsMillimetreToHundredthsInch(s.sbCustomWidth) > limits->user_width_inch_limits[0]) s.sbCustomWidth -= 2;
  while (TenthsMillimetreToHundredthsInch(s.sbCustomWidth) < limits->user_width_inch_limits[1]) s.sbCustomWidth += 2;
}

void UpdateUserSizeDialog(HWND dialog, SheetContext* context) {
  const UI_LIMITS* limits = limits_of(context);
  // Nothing is drawn without a dialog, limits or settings.
  if (dialog == nullptr || limits == nullptr || context->scSettings == nullptr) return;
  SETTINGS_BLOCK& s = *context->scSettings;
  // If either stored side lies outside the millimetre limits, both sides take the group's
  // defaults, clamped again when the dialog is in inch mode.
  if (outside(s.sbCustomLength, limits->user_length_limits) || outside(s.sbCustomWidth, limits->user_width_limits)) {
    ResetSettingsGroup(context, kGroupUserPaperSize);
    if (inch_mode(context)) ClampUserSizeToInch(context);
  }
  const bool inches = inch_mode(context);
  CheckRadioButton(dialog, kUserSizeMillimetres, kUserSizeInches, inches ? kUserSizeInches : kUserSizeMillimetres);
  WCHAR unit[32];
  language_text(context, inches ? kInchWord : kMillimetreWord, unit, 32);
  SetDlgItemTextW(dialog, kLengthUnit, unit);
  SetDlgItemTextW(dialog, kWidthUnit, unit);
  // In inch mode the spins get the inch limits and the converted values; otherwise the stored
  // tenths are used directly.
  if (inches) {
    set_range_text(dialog, context, kLengthRange, kLengthRangeInches, limits->user_length_inch_limits, 100);
    set_range_text(dialog, context, kWidthRange, kWidthRangeInches, limits->user_width_inch_limits, 100);
    set_spin(dialog, kUserSizeLengthEdit, kUserSizeLengthSpin, kFormatHundredths, limits->user_length_inch_limits,
             TenthsMillimetreToHundredthsInch(s.sbCustomLength));
    set_spin(dialog, kUserSizeWidthEdit, kUserSizeWidthSpin, kFormatHundredths, limits->user_width_inch_limits,
             TenthsMillimetreToHundredthsInch(s.sbCustomWidth));
  } else {
    set_range_text(dialog, context, kLengthRange, kLengthRangeMillimetres, limits->user_length_limits, 10);
    set_range_text(dialog, context, kWidthRange, kWidthRangeMillimetres, limits->user_width_limits, 10);
    set_spin(dialog, kUserSizeLengthEdit, kUserSizeLengthSpin, kFormatTenths, limits->user_length_limits, s.sbCustomLength);
    set_spin(dialog, kUserSizeWidthEdit, kUserSizeWidthSpin, kFormatTenths, limits->user_width_limits, s.sbCustomWidth);
  }
}

BOOL UsersizeDlgHandler(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return initialise(dialog, context);
    case WM_PAINT:
      // The first paint opens handle_command to commands; FALSE lets the paint itself go on.
      userSizePainted = 1;
      return FALSE;
    case WM_COMMAND:
      return handle_command(dialog, context, wParam, lParam);
    case WM_ACTIVATE:
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_HELP:
    case WM_CONTEXTMENU:
      // These go to the shared page handler with this dialog's traits.
      return static_cast<BOOL>(HandleCommonPageMessage(kUserSizeTraits, context, dialog, message, wParam, lParam));
    default:
      return static_cast<BOOL>(reinterpret_cast<INT_PTR>(PageCtlColor(context, dialog, message, wParam, lParam)));
  }
}
