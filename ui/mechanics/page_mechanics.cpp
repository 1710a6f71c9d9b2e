// The mechanics every document page shares: control texts by template, the read-only edit brush,
// the common messages and the apply sequence.
//
// The apply sequence runs on every created page, in page order. The whole-sheet check must run
// once per apply, so the first page to apply runs it and raises applyCheckRan; every apply begins
// with the current page's PSN_KILLACTIVE, which lowers it again.
#include "ui/mechanics/page_mechanics.h"

#include "ui/checks/settings_check.h"
#include "ui/context/devmode_defaults.h"
#include "ui/context/text_routines.h"

#include <winplat/comctl.h>
#include <winplat/help.h>
#include <winplat/user.h>
#include <winplat/user_controls.h>

#include <cstring>

int applyCheckRan = 0;

namespace {

// The read-only edits' brush lives for the process: some page may always paint again.
HBRUSH read_only_edit_brush() {
  static HBRUSH brush = nullptr;
  if (brush == nullptr) brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  return brush;
}

void set_control_text(SheetContext* context, HWND page, int controlId, UINT stringId) {
  const HWND control = GetDlgItem(page, controlId);
  if (control == nullptr) return;
  SetWindowTextW(control, LoadUIString(context->scLangLib, stringId | context->scLangCode));
}

void set_result(HWND page, LONG_PTR result) { SetWindowLongPtrW(page, DWLP_MSGRESULT, result); }

}  // namespace

void LoadPageTexts(SheetContext* context, HWND page, int templateId) {
  if (context == nullptr || page == nullptr) return;
  for (const ControlTextRow* row = ControlTextTable; row->templateId != 0; ++row) {
    if (static_cast<int>(row->templateId) == templateId && row->controlId != 0) {
      set_control_text(context, page, static_cast<int>(row->controlId), row->stringId);
    }
  }
  // Both models of this set name the paper source and the watermark's bitmap size so.
  if (templateId == 16) set_control_text(context, page, 114, 2204);
  if (templateId == 39) set_control_text(context, page, 1046, 2773);
}

HBRUSH PageCtlColor(SheetContext* /*context*/, HWND /*page*/, UINT message, WPARAM hdc, LPARAM control) {
  if (message != WM_CTLCOLOREDIT) return nullptr;
  const auto edit = reinterpret_cast<HWND>(control);
  if (edit == nullptr || (GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) == 0) return nullptr;
  const auto dc = reinterpret_cast<HDC>(hdc);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return read_only_edit_brush();
}

void CommitAppliedSettings(SheetContext* context) {
  if (context->scLevel == 0) {
    CommitSheetSettings(context);
    std::memcpy(&context->scBaseDevMode, context->scDevMode, sizeof(DRIVER_DEVMODE));
    std::memcpy(&context->scBaseSettings, context->scSettings, sizeof(SETTINGS_BLOCK));
  } else {
    CommitEditLevel(context);
  }
}

void ApplyPage(const PageTraits& traits, SheetContext* context, HWND page) {
  if (applyCheckRan == 0) {
    applyCheckRan = 1;
    if (!CheckSettingCombination(page, context, 16, kCheckPageLeave, 0, 123)) {
      set_result(page, PSNRET_INVALID);
      return;
    }
  }
  if (traits.applyStep != nullptr) traits.applyStep(context, page);
  context->scFlags |= kSheetSaveDevice;
  CommitAppliedSettings(context);
  SendMessageW(GetParent(page), PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0);
  if (!traits.isBasic) context->scFlags |= kSheetPageApplied;
  set_result(page, PSNRET_NOERROR);
}

ListChoice NoteListChoice(HWND list, WORD code) {
  if (list == nullptr) return ListChoice::Passing;
  const bool ended = GetWindowLongPtrW(list, GWLP_USERDATA) != 0;
  // The mark lasts from CBN_SELENDOK to the CBN_SELCHANGE it announces; a new drop or a cancel
  // clears it.
  switch (code) {
    case CBN_SELENDOK:
      SetWindowLongPtrW(list, GWLP_USERDATA, 1);
      return ListChoice::Final;
    case CBN_SELCHANGE:
    case CBN_SELENDCANCEL:
    case CBN_DROPDOWN:
      SetWindowLongPtrW(list, GWLP_USERDATA, 0);
      break;
    default:
      break;
  }
  return code == CBN_SELCHANGE && ended ? ListChoice::Final : ListChoice::Passing;
}

INT_PTR HandleCommonPageMessage(const PageTraits& traits, SheetContext* context, HWND page, UINT message,
                                WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      std::memset(context->scListSized, 0, sizeof(context->scListSized));
      return TRUE;
    case WM_ACTIVATE:
      if (!traits.isBasic && (LOWORD(wParam) == WA_ACTIVE || LOWORD(wParam) == WA_CLICKACTIVE)) {
        InvalidateRect(page, nullptr, TRUE);
        UpdateWindow(page);
      }
      return FALSE;
    case WM_SETCURSOR:
      ShowHintForControl(page, context, GetDlgCtrlID(reinterpret_cast<HWND>(wParam)), traits.hintBoxId);
      return FALSE;
    case WM_MOUSEMOVE:
      ShowHintAtPoint(page, context, lParam, traits.hintBoxId);
      return FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU:
      return AnswerHelpMessage(context, message, wParam, lParam, traits.helpTable) ? TRUE : FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header == nullptr) return FALSE;
      switch (header->code) {
        case PSN_HELP:
          WinHelpW(page, context->scHelpFile, HELP_CONTEXT, static_cast<ULONG_PTR>(traits.helpContext));
          return TRUE;
        case PSN_RESET:
          return TRUE;
        case PSN_SETACTIVE:
          if (traits.refresh != nullptr) traits.refresh(context, page);
          return TRUE;
        case PSN_KILLACTIVE:
          set_result(page, traits.leaveCheck != nullptr && !traits.leaveCheck(context, page) ? TRUE : FALSE);
          applyCheckRan = 0;
          return TRUE;
        case PSN_APPLY:
          ApplyPage(traits, context, page);
          return TRUE;
        default:
          return FALSE;
      }
    }
    default:
      return reinterpret_cast<INT_PTR>(PageCtlColor(context, page, message, wParam, lParam));
  }
}
