// The Etc page: each check box stands for one private DEVMODE member; two of them ask the
// central check before they are set.
#include "ui/pages/etc_page.h"

#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/lock_down.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"

#include <winplat/user.h>

namespace {

// dmpPageFlags bits 0-1: the printable-area mode, 1 or 2.
constexpr BYTE kAreaModeMask = 0x03;
// The printable-area box moves dmpPageFlags between mode 1 (unticked) and mode 2 (ticked). The
// other bits of the byte are left as they are.
constexpr BYTE kAreaModeOne = 0x01;
constexpr BYTE kAreaModeTwo = 0x02;
// dmp765 holds this value only while its box is ticked and the check has agreed. UpdateEtcPage
// ticks the box only on exactly this value.
constexpr BYTE kOption765On = 3;

bool checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

void tick(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }

// A box that asks the check before it is set: a refusal unticks it again and leaves the member
// off. The sheet was marked changed already, as for every box.
void checked_option(HWND page, SheetContext* context, int control, BYTE& member, BYTE on) {
  // The central check is asked only when the box has just been ticked, because the && stops early.
  // Unticking clears the member without asking.
  if (checked(page, control) && CheckSettingCombination(page, context, kEtcTemplate, control, 0, 0)) {
    member = on;
    return;
  }
  tick(page, control, false);
  member = 0;
}

BOOL handle_command(HWND page, SheetContext* context, WPARAM wParam) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  const int control = LOWORD(wParam);
  switch (control) {
    case kEtcPrintableArea:
      // Each way clears one mode bit and sets the other. For example, flags 0x05 ticked become
      // (0x05 & ~0x01) | 0x02 = 0x06, and unticked they become 0x05 again.
      d.dmpPageFlags = checked(page, control) ? static_cast<BYTE>((d.dmpPageFlags & ~kAreaModeOne) | kAreaModeTwo)
                                              : static_cast<BYTE>((d.dmpPageFlags & ~kAreaModeTwo) | kAreaModeOne);
      return TRUE;
    case kEtc761:
      d.dmp761 = checked(page, control) ? 1 : 0;
      return TRUE;
    case kEtc764:
      d.dmp764 = checked(page, control) ? 1 : 0;
      return TRUE;
    case kEtc763:
      d.dmp763 = checked(page, control) ? 1 : 0;
      return TRUE;
    case kEtc765:
      // Only this box and the next go through checked_option. The other boxes copy their state
      // straight into the DEVMODE.
      checked_option(page, context, control, d.dmp765, kOption765On);
      return TRUE;
    case kEtc758:
      checked_option(page, context, control, d.dmpEtc758, 1);
      return TRUE;
    case kEtcLayoutVersion:
      d.dmpLayoutVersion = checked(page, control) ? kEtcLayoutTicked : kEtcLayoutPlain;
      return TRUE;
    case kEtcAbout:
      // The About dialog has run and may have changed the DEVMODE.
      UpdateEtcPage(page, context);
      return TRUE;
    case kEtcDefaults:
      // The whole Etc group goes back to its defaults before the boxes are redrawn from the
      // DEVMODE.
      ResetSettingsGroup(context, kGroupEtc);
      UpdateEtcPage(page, context);
      SetFocus(GetDlgItem(page, kEtcDefaults));
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL leave_page(SheetContext* context, HWND page) {
  // The page has no typed numbers, so the leave check gets zeros and stores nothing itself.
  return CheckSettingCombination(page, context, kEtcTemplate, kCheckPageLeave, 0, 0);
}

void refresh_page(SheetContext* context, HWND page) { UpdateEtcPage(page, context); }

// These traits let HandleCommonPageMessage, which gets every message except init and command, call
// refresh_page and leave_page.
constexpr PageTraits kEtcTraits{kEtcTemplate, 941, 1076, kHelpEtc, refresh_page, leave_page, nullptr, false};

}  // namespace

void UpdateEtcPage(HWND page, SheetContext* context) {
  // Without a page, a context or a DEVMODE, nothing is touched.
  if (page == nullptr || context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  if (const HWND language = GetDlgItem(page, kEtcLanguage)) {
    ShowWindow(language, SW_SHOW);
    EnableWindow(language, TRUE);
  }
  // A box is ticked only on the exact value its handler writes. Any other stored value, such as
  // page flags whose mode bits are 0 or 3, shows unticked.
  tick(page, kEtcPrintableArea, (d.dmpPageFlags & kAreaModeMask) == kAreaModeTwo);
  tick(page, kEtc761, d.dmp761 == 1);
  tick(page, kEtc764, d.dmp764 == 1);
  tick(page, kEtc765, d.dmp765 == kOption765On);
  tick(page, kEtc758, d.dmpEtc758 == 1);
  tick(page, kEtcLayoutVersion, d.dmpLayoutVersion == kEtcLayoutTicked);
  tick(page, kEtc763, d.dmp763 == 1);
  // The lock-down runs last, after every box has been set.
  LockDownPageControls(page, context);
}

BOOL EtcPageHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      LoadPageTexts(context, page, kEtcTemplate);
      UpdateEtcPage(page, context);
      context->scFlags &= ~kSheetPageApplied;
      return TRUE;
    case WM_COMMAND:
      return handle_command(page, context, wParam);
    default:
      return static_cast<BOOL>(HandleCommonPageMessage(kEtcTraits, context, page, message, wParam, lParam));
  }
}
