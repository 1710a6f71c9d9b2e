// The Output page (see output_page.h). Sorting is one bit of the DEVMODE, and neither choice
// can conflict with another setting, so no change here asks the central check.
#include "ui/pages/output_page.h"

#include "ui/checks/settings_groups.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/pages/layout_pages_common.h"

#include <dlgctl/dlgctl.h>

namespace {

constexpr int kPreview = 604;
constexpr int kCaption = 605;
constexpr int kSummary = 606;
constexpr int kStackPicture = 609;
constexpr int kSortPicture = 610;
constexpr int kStack = 611;
constexpr int kSort = 612;
constexpr int kDefaults = 617;
// Only this bit of dmpSortMode means sorted copies; the other bits of that byte are left as they
// are by every change on this page.
constexpr BYTE kSorted = 0x80;

void show_picture(HWND page, int id, const WCHAR* name) {
  const HWND picture = GetDlgItem(page, id);
  if (picture == nullptr) return;
  SetWindowTextW(picture, name);
  InvalidateRect(picture, nullptr, TRUE);
}

void choose_sorting(SheetContext* context, HWND page, bool sorted) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  // Sets or clears just the sorted bit, so for example 0x05 becomes 0x85 when sorted and 0x85 goes
  // back to 0x05 when stacked.
  d.dmpSortMode = static_cast<BYTE>(sorted ? d.dmpSortMode | kSorted : d.dmpSortMode & ~kSorted);
  refresh_preview(page, context, kSummary);
}

// A click on a picture is a click on its radio button.
void choose_by_picture(SheetContext* context, HWND page, int radio) {
  // The range 611 to 612 covers both radios, so checking one unchecks the other.
  CheckRadioButton(page, kStack, kSort, radio);
  SetFocus(GetDlgItem(page, radio));
  choose_sorting(context, page, radio == kSort);
}

void refresh_page(SheetContext* context, HWND page) { UpdateOutputPage(page, context); }

// Unlike the overlay page's traits, the two slots after the refresh routine are null.
constexpr PageTraits kOutput{26, 619, 1074, kHelpOutput, refresh_page, nullptr, nullptr, false};

BOOL handle_command(SheetContext* context, HWND page, WORD id) {
  switch (id) {
    case kStackPicture:
      choose_by_picture(context, page, kStack);
      return TRUE;
    case kSortPicture:
      choose_by_picture(context, page, kSort);
      return TRUE;
    case kStack:
    case kSort:
      choose_sorting(context, page, id == kSort);
      return TRUE;
    case kDefaults:
      // Restores the output group's settings; the page is then redrawn from them and focus goes
      // back to the Defaults button.
      ResetSettingsGroup(context, kGroupOutput);
      UpdateOutputPage(page, context);
      refresh_preview(page, context, kSummary);
      UpdateOutputPage(page, context);
      SetFocus(GetDlgItem(page, kDefaults));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void UpdateOutputPage(HWND page, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  // An orientation of 1 picks the portrait pictures; any other value picks the landscape ones.
  const bool portrait = d.dmOrientation == 1;
  show_picture(page, kSortPicture, portrait ? u"SoftSortP" : u"SoftSortL");
  show_picture(page, kStackPicture, portrait ? u"SoftStackP" : u"SoftStackL");
  // The radio shown follows only the sorted bit, so unrelated bits in the byte cannot change it.
  CheckRadioButton(page, kStack, kSort, (d.dmpSortMode & kSorted) != 0 ? kSort : kStack);
  refresh_preview_and_lock(page, context, kSummary);
}

BOOL OutputPageHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The preview control is given the sheet context before anything is drawn.
      SendDlgItemMessageW(page, kPreview, MXBM_SETCONTEXT, 0, reinterpret_cast<LPARAM>(context));
      LoadPageTexts(context, page, kOutput.templateId);
      ShowWindow(GetDlgItem(page, kCaption), SW_HIDE);
      EnableWindow(GetDlgItem(page, kCaption), FALSE);
      UpdateOutputPage(page, context);
      // Initialising the page clears the applied flag, so setting the controls here does not count
      // as an applied change.
      context->scFlags &= ~kSheetPageApplied;
      return TRUE;
    case WM_COMMAND:
      return handle_command(context, page, LOWORD(wParam));
    default:
      // Messages other than these go to the shared page handling with this page's traits.
      return static_cast<BOOL>(HandleCommonPageMessage(kOutput, context, page, message, wParam, lParam));
  }
}
