// The pages' and dialogs' own logic as it stands until each page is written: every page loads its
// control texts, keeps the common mechanics (help, hints, colours, leave and apply, which commits
// the working DEVMODE) and has no controls of its own yet; every dialog loads its texts and ends
// on OK or Cancel. The page-specific parts replace this file.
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

constexpr PageTraits kBasic{16, 140, 1002, kHelpBasic, refresh_page, nullptr, nullptr, true};
constexpr PageTraits kOutput{26, 619, 1074, kHelpOutput, refresh_page, nullptr, nullptr, false};
constexpr PageTraits kDuplex{28, 705, 1039, kHelpDuplex, refresh_page, nullptr, nullptr, false};
constexpr PageTraits kScaling{29, 748, 1075, kHelpScaling, refresh_page, nullptr, nullptr, false};
constexpr PageTraits kNup{30, 784, 1041, kHelpNup, refresh_page, nullptr, nullptr, false};
constexpr PageTraits kEtc{33, 941, 1076, kHelpEtc, refresh_page, nullptr, nullptr, false};
constexpr PageTraits kQuality{48, 0, 0, kHelpQuality, refresh_page, nullptr, nullptr, false};
constexpr PageTraits kWater{32, 0, 0, nullptr, refresh_page, nullptr, nullptr, false};
constexpr PageTraits kImage{49, 0, 0, kHelpImage, refresh_page, nullptr, nullptr, false};
constexpr PageTraits kColor{50, 0, 0, kHelpColor, refresh_page, nullptr, nullptr, false};
constexpr PageTraits kMono{51, 0, 0, kHelpMono, refresh_page, nullptr, nullptr, false};
constexpr PageTraits kOption{19, 0, 0, kHelpOption, refresh_page, nullptr, nullptr, false};
constexpr PageTraits kUsercode{24, 0, 0, kHelpUserCode, refresh_page, nullptr, nullptr, false};
constexpr PageTraits kOther{0, 0, 0, nullptr, refresh_page, nullptr, nullptr, false};

}  // namespace

#define PAGE(name, traits, clears)                                                                 \
  BOOL name(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {      \
    return handle_page(traits, context, window, message, wParam, lParam, clears);                  \
  }
#define DIALOG(name, templateId)                                                                   \
  BOOL name(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM /*lParam*/) {  \
    return handle_dialog(templateId, context, window, message, wParam);                            \
  }

PAGE(BasicPageHandler, kBasic, false)
PAGE(QualityPageHandler, kQuality, false)
PAGE(OutputPageHandler, kOutput, true)
PAGE(DuplexPageHandler, kDuplex, false)
PAGE(ScalingPageHandler, kScaling, true)
PAGE(NupPageHandler, kNup, true)
PAGE(WaterPageHandler, kWater, false)
PAGE(EtcPageHandler, kEtc, true)
PAGE(ImagePageHandler, kImage, false)
PAGE(ColorPageHandler, kColor, false)
PAGE(MonoPageHandler, kMono, false)
PAGE(OptionPageHandler, kOption, false)
PAGE(UsercodePageHandler, kUsercode, false)
PAGE(OptPage64Handler, kOther, false)
PAGE(OptPage65Handler, kOther, false)
PAGE(OptPage66Handler, kOther, false)
PAGE(OptPage67Handler, kOther, false)

DIALOG(AboutDlgHandler, 112)
DIALOG(UsersizeDlgHandler, 18)
DIALOG(WMSetDlgHandler, 38)
DIALOG(EtcExtDlgHandler, 40)
DIALOG(ColorMatchingDlgHandler, 54)
DIALOG(ServiceSwitchesDlgHandler, 113)

#undef PAGE
#undef DIALOG

void ApplyPaperSize(SheetContext* context, HWND /*page*/, int paperId) {
  context->scDevMode->dmPaperSize = static_cast<SHORT>(paperId);
}

INT_PTR ShowSettingsFileDialog(HWND, SheetContext*) { return 0; }
