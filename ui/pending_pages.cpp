// The pages' own logic as it stands until each page is written: every page loads its
// control texts, keeps the common mechanics (help, hints, colours, leave and apply, which commits
// the working DEVMODE) and has no controls of its own yet. The page-specific parts replace this
// file.
#include "ui/page_handlers.h"
#include "ui/page_mechanics.h"

#include "ui/lock_down.h"

#include <winplat/user.h>

namespace {

void refresh_page(SheetContext* context, HWND page) { LockDownPageControls(page, context); }

BOOL handle_page(const PageTraits& traits, SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam,
                 bool clearsApplied) {
  if (message == WM_INITDIALOG) {
    if (clearsApplied) context->scFlags &= ~kSheetPageApplied;
    LoadPageTexts(context, page, traits.templateId);
    refresh_page(context, page);
    return TRUE;
  }
  return static_cast<BOOL>(HandleCommonPageMessage(traits, context, page, message, wParam, lParam));
}

constexpr PageTraits kOther{0, 0, 0, nullptr, refresh_page, nullptr, nullptr, false};

}  // namespace

#define PAGE(name, traits, clears)                                                                 \
  BOOL name(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {      \
    return handle_page(traits, context, window, message, wParam, lParam, clears);                  \
  }
PAGE(OptPage64Handler, kOther, false)
PAGE(OptPage65Handler, kOther, false)
PAGE(OptPage66Handler, kOther, false)
PAGE(OptPage67Handler, kOther, false)

#undef PAGE

