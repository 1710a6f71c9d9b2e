// The overlay options dialog (see overlay_options.h). The radio buttons change working copies;
// only OK puts them into the DEVMODE, so a value the dialog does not offer (a page range) stays
// as it was until a button is pressed.
#include "ui/dialogs/overlay_options.h"

#include "ui/context/text_routines.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_help.h"
#include "ui/mechanics/page_mechanics.h"

#include <winplat/help.h>
#include <winplat/user_controls.h>

namespace {

// Control ids of template 36. Each radio pair has consecutive ids (952 and 953, 955 and 956).
// CheckRadioButton needs this, because it unchecks every button in the id range it is given.
constexpr int kTemplate = 36;
constexpr int kAllPages = 952;
constexpr int kFirstPage = 953;
constexpr int kUnder = 955;
constexpr int kOver = 956;
constexpr int kLayerPicture = 957;
constexpr int kDefaults = 958;
constexpr int kHintBox = 960;
constexpr int kHelpButton = 961;

constexpr UINT kTitle = 1924;
constexpr UINT kUnderPicture = 3713;  // names of bitmaps, loaded without the language code
constexpr UINT kOverPicture = 3714;
constexpr DWORD kHelpContext = 1214;

// The values stored in dmpOverlayPages and dmpOverlayLayer.
constexpr BYTE kPagesAll = 1;
constexpr BYTE kPagesFirst = 3;
constexpr BYTE kLayerUnder = 1;
constexpr BYTE kLayerOver = 2;

// The dialog is modal, so one pair of working copies serves it.
struct WorkingCopies {
  BYTE pages;
  BYTE layer;
};
// Filled from the DEVMODE on WM_INITDIALOG and changed by the radio buttons and Defaults; only
// IDOK reads it back.
WorkingCopies working{};

// Gives the picture control the bitmap name of the chosen layer and repaints it at once, so the
// picture follows a radio click without waiting for the next paint.
void show_layer_picture(HWND dialog, const SheetContext* context, BYTE layer) {
  const HWND picture = GetDlgItem(dialog, kLayerPicture);
  if (picture == nullptr) return;
  SetWindowTextW(picture, LoadUIString(context->scLangLib, layer == kLayerUnder ? kUnderPicture : kOverPicture));
  InvalidateRect(picture, nullptr, TRUE);
  UpdateWindow(picture);
}

// Returns TRUE for each button it handles and FALSE for any other id.
BOOL on_command(SheetContext* context, HWND dialog, WORD id) {
  switch (id) {
    case kAllPages:
      working.pages = kPagesAll;
      return TRUE;
    case kFirstPage:
      working.pages = kPagesFirst;
      return TRUE;
    case kUnder:
    case kOver:
      working.layer = id == kUnder ? kLayerUnder : kLayerOver;
      show_layer_picture(dialog, context, working.layer);
      return TRUE;
    case kDefaults:
      // Defaults resets the working copies and the controls together. The DEVMODE is written only
      // if OK follows, so Cancel after Defaults keeps the old values.
      working = {kPagesAll, kLayerUnder};
      CheckRadioButton(dialog, kAllPages, kFirstPage, kAllPages);
      CheckRadioButton(dialog, kUnder, kOver, kUnder);
      show_layer_picture(dialog, context, kLayerUnder);
      SetFocus(GetDlgItem(dialog, kDefaults));
      return TRUE;
    case kHelpButton:
      WinHelpW(dialog, context->scHelpFile, HELP_CONTEXT, kHelpContext);
      SetFocus(GetDlgItem(dialog, kHelpButton));
      return TRUE;
    case IDOK:
      // The working copies reach the DEVMODE only here, raw values included, so a value no radio
      // touched is written back exactly as it was read.
      context->scDevMode->dmpOverlayPages = working.pages;
      context->scDevMode->dmpOverlayLayer = working.layer;
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// ---- The dialog ------------------------------------------------------------------------------------

void ExOverlayOptionsRefresh(HWND dialog, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  // Any page value other than kPagesAll is shown as the first-page radio, and any layer other than
  // kLayerUnder as over, picture included.
  CheckRadioButton(dialog, kAllPages, kFirstPage, d.dmpOverlayPages == kPagesAll ? kAllPages : kFirstPage);
  CheckRadioButton(dialog, kUnder, kOver, d.dmpOverlayLayer == kLayerUnder ? kUnder : kOver);
  show_layer_picture(dialog, context, d.dmpOverlayLayer == kLayerUnder ? kLayerUnder : kLayerOver);
}

BOOL ExOverlayOptionsProc(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (context == nullptr || context->scDevMode == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextW(dialog, LoadUIString(context->scLangLib, kTitle | context->scLangCode));
      LoadPageTexts(context, dialog, kTemplate);
      ExOverlayOptionsRefresh(dialog, context);
      // Copied raw after the refresh: an unknown page value shows as first page only but stays
      // unchanged unless a radio is clicked.
      working = {context->scDevMode->dmpOverlayPages, context->scDevMode->dmpOverlayLayer};
      return TRUE;
    case WM_COMMAND:
      return on_command(context, dialog, LOWORD(wParam));
    case WM_SETCURSOR:
      ShowHintForControl(dialog, context, GetDlgCtrlID(reinterpret_cast<HWND>(wParam)), kHintBox);
      // Hints are shown as a side effect; FALSE lets the default cursor handling go on.
      return FALSE;
    case WM_MOUSEMOVE:
      ShowHintAtPoint(dialog, context, lParam, kHintBox);
      return FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU:
      return AnswerHelpMessage(context, message, wParam, lParam, kHelpOverlayOptions) ? TRUE : FALSE;
    case WM_ACTIVATE:
      // Only activation, by keyboard or click, repaints the whole dialog with its background
      // erased.
      if (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE) {
        InvalidateRect(dialog, nullptr, TRUE);
        UpdateWindow(dialog);
      }
      return FALSE;
    default:
      // Any other message goes to the page's colour handler, whose returned handle becomes the
      // result; a null handle means FALSE.
      return static_cast<BOOL>(reinterpret_cast<INT_PTR>(PageCtlColor(context, dialog, message, wParam, lParam)));
  }
}

BOOL ExOverlayDlgHandler(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ExOverlayOptionsProc(context, window, message, wParam, lParam);
}
