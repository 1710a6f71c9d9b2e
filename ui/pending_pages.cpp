// The pages' and dialogs' own logic as it stands until each page is written: every page loads its
// control texts, keeps the common mechanics (help, hints, colours, leave and apply, which commits
// the working DEVMODE) and has no controls of its own yet; every dialog loads its texts and ends
// on OK or Cancel. The page-specific parts replace this file.
#include "ui/page_handlers.h"
#include "ui/page_mechanics.h"

#include "ui/lock_down.h"

#include <winplat/user.h>

namespace {

BOOL handle_dialog(int templateId, SheetContext* context, HWND dialog, UINT message, WPARAM wParam) {
  if (message == WM_INITDIALOG) {
    LoadPageTexts(context, dialog, templateId);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

#define DIALOG(name, templateId)                                                                   \
  BOOL name(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {  \
    return handle_dialog(templateId, context, window, message, wParam);                            \
  }

DIALOG(ColorMatchingDlgHandler, 54)

#undef DIALOG

