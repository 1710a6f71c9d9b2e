// The Quality page's own logic and the quality summary dialog it opens.
//
// A mode or variant picked on the page brings its preset slot into the working DEVMODE at once;
// with custom settings on, the DEVMODE keeps its values, and the quality sub-sheet (opened by the
// page's shell before the handler sees button 167) edits them.
#include "ui/quality/quality_handlers.h"

#include "ui/checks/settings_groups.h"
#include "ui/context/quality_presets.h"
#include "ui/context/text_routines.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/preview/quality_summary.h"
#include "ui/preview/watermark_render.h"
#include "ui/quality/quality_choices.h"
#include "ui/quality/quality_page.h"
#include "ui/quality/quality_unshown.h"

#include <winplat/comctl.h>

namespace {

constexpr int kModeCount = 4;
constexpr BYTE kLockedModes = 0x80;
constexpr int kQualityHintBox = 187;
constexpr int kQualityHelpContext = 1078;
// These models name the first variant with a text of their own.
constexpr UINT kFirstVariantText = 4000;

constexpr UINT kSummaryCaption = 1940;
constexpr UINT kSummaryLabelText = 2040;
constexpr UINT kSummaryOkText = 2043;

QualityPreset* preset_block(const SheetContext* context) {
  return context->scModule != nullptr ? static_cast<QualityPreset*>(context->scModule->work_buffer) : nullptr;
}

void set_text(SheetContext* context, HWND window, int id, UINT stringId) {
  const HWND control = GetDlgItem(window, id);
  if (control != nullptr) SetWindowTextW(control, LoadUIString(context->scLangLib, stringId | context->scLangCode));
}

bool is_checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

int locked_modes(const SheetContext* context) {
  return (context->scDevMode->dmp1004 | context->scDevMode->dmpQualityMode) & kLockedModes;
}

void refresh_and_repaint(SheetContext* context, HWND page) {
  RefreshQualityPage(page, context);
  InvalidateRect(page, nullptr, TRUE);
  UpdateWindow(page);
}

// The page's own apply step: a watermark that is on is recorded as the render file the job
// prints from.
void apply_quality_page(SheetContext* context, HWND /*page*/) {
  if (context->scDevMode->dmpWatermark == 1) RenderWatermarkFile(context);
}

constexpr PageTraits kQualityTraits{kQualityTemplate, kQualityHintBox, kQualityHelpContext, kHelpQuality,
                                    refresh_and_repaint, nullptr, apply_quality_page, false};

void choose_mode(SheetContext* context, HWND page, int mode) {
  // The mode pictures stand between the radio buttons in the tab order, so the buttons do not
  // form one group that would clear the others by itself.
  CheckRadioButton(page, kQualityFirstRadio, kQualityFirstRadio + kModeCount - 1, kQualityFirstRadio + mode);
  WCHAR text[256];
  copy_text(text, 256, LoadUIString(context->scLangLib, static_cast<UINT>(kQualityDescriptionString + mode) | context->scLangCode));
  if (const HWND description = GetDlgItem(page, kQualityDescription)) SetWindowTextW(description, text);
  choose_quality_mode(context, mode);
}

void reset_quality_group(SheetContext* context, HWND page) {
  ResetSettingsGroup(context, kGroupQuality);
  // The lock of an imported settings file goes with the defaults; the slot number stays in its
  // low bits.
  context->scDevMode->dmp1004 = static_cast<SHORT>(preset_slot_of(context->scDevMode->dmpQualityMode));
  RefreshQualityPage(page, context);
  if (const HWND button = GetDlgItem(page, kQualityDefaults)) SetFocus(button);
  SelectQualityPreset(context, preset_block(context));
}

// The lock check box: the current slot, locked while checked.
void lock_current_slot(SheetContext* context, HWND page) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  const int slot = preset_slot_of(d.dmpQualityMode);
  d.dmp1004 = static_cast<SHORT>(is_checked(page, kQualityLockCheck) ? slot | kLockedModes : slot);
  UpdateQualityControls(page, locked_modes(context), context);
  if (const HWND button = QualityButton(page, kQualityStoreButton)) {
    EnableWindow(button, (d.dmp1004 & kLockedModes) != 0 ? TRUE : FALSE);
  }
}

// The store button: the working values become the locked slot's preset.
void store_locked_slot(SheetContext* context) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  const int slot = d.dmp1004 & ~kLockedModes;
  QualityPreset* presets = preset_block(context);
  // A merged DEVMODE may bring any number here; only the eight slots are stored into.
  if (presets == nullptr || slot < 0 || slot >= kPresetSlotCount) return;
  CapturePreset(context, &presets[slot]);
  d.dmp1004 = static_cast<SHORT>(slot | kLockedModes);
}

void show_summary_dialog(SheetContext* context, HWND page) {
  const HINSTANCE library =
      context->scModule != nullptr ? reinterpret_cast<HINSTANCE>(context->scModule->dialog_library) : nullptr;
  DialogBoxParamW(library, MAKEINTRESOURCEW(kQualitySummaryTemplate), page, QualitySummaryDlgProc,
                  reinterpret_cast<LPARAM>(context));
}

BOOL handle_command(SheetContext* context, HWND page, WORD id, WORD code) {
  if (id >= kQualityFirstPicture && id < kQualityFirstPicture + kModeCount) {
    // A mode's picture acts as its radio button.
    const int mode = id - kQualityFirstPicture;
    if (const HWND radio = GetDlgItem(page, kQualityFirstRadio + mode)) SetFocus(radio);
    choose_mode(context, page, mode);
    return TRUE;
  }
  if (code != BN_CLICKED) return FALSE;
  if (id >= kQualityFirstRadio && id < kQualityFirstRadio + kModeCount) {
    choose_mode(context, page, id - kQualityFirstRadio);
    return TRUE;
  }
  switch (id) {
    case kQualitySecondVariantRadio:
    case kQualityFirstVariantRadio:
      choose_quality_variant(context, id == kQualitySecondVariantRadio);
      UpdateQualityControls(page, locked_modes(context), context);
      return TRUE;
    case kQualityCustomCheck:
      choose_custom_quality(context, is_checked(page, kQualityCustomCheck));
      UpdateQualityControls(page, context->scDevMode->dmpQualityMode & kLockedModes, context);
      return TRUE;
    case kQualityCustomButton:
      // The shell has run the quality sub-sheet by now.
      BuildQualitySummary(context, context->scMsgBuf);
      return TRUE;
    case kQualitySummaryButton:
      show_summary_dialog(context, page);
      return TRUE;
    case kQualityTonerCheck:
      context->scDevMode->dmpSaveToner = is_checked(page, kQualityTonerCheck) ? 1 : 0;
      return TRUE;
    case kQualityDefaults:
      reset_quality_group(context, page);
      return TRUE;
    case kQualityLockCheck:
      lock_current_slot(context, page);
      return TRUE;
    case kQualityStoreButton:
      // The shell has run the quality sub-sheet by now.
      store_locked_slot(context);
      return TRUE;
    case kQualityUserPresetsCheck:
      context->scDevMode->dmpExtFlags = is_checked(page, kQualityUserPresetsCheck) ? context->scDevMode->dmpExtFlags | 1u
                                                                                   : context->scDevMode->dmpExtFlags & ~1u;
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// ---- The Quality page ---------------------------------------------------------------------------

BOOL QualityPageHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  // The older four-mode layout has a logic of its own.
  if (IsFourModePage(page)) return FourModeQualityHandler(context, page, message, wParam, lParam);
  switch (message) {
    case WM_INITDIALOG:
      LoadPageTexts(context, page, kQualityTemplate);
      set_text(context, page, kQualityFirstVariantRadio, kFirstVariantText);
      RefreshQualityPage(page, context);
      return TRUE;
    case WM_COMMAND:
      return handle_command(context, page, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header != nullptr && header->code == PSN_APPLY) {
        // The Quality page applies as every page does but leaves the sub-sheet flag to the pages
        // of the sub-sheet.
        const DWORD applied = context->scFlags & kSheetPageApplied;
        ApplyPage(kQualityTraits, context, page);
        context->scFlags = (context->scFlags & ~kSheetPageApplied) | applied;
        return TRUE;
      }
      break;
    }
    default:
      break;
  }
  return static_cast<BOOL>(HandleCommonPageMessage(kQualityTraits, context, page, message, wParam, lParam));
}

// ---- The quality summary dialog -------------------------------------------------------------------

INT_PTR CALLBACK QualitySummaryDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(window, DWLP_USER, lParam);
  auto* context = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(window, DWLP_USER));
  if (context == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      SetWindowTextW(window, LoadUIString(context->scLangLib, kSummaryCaption | context->scLangCode));
      set_text(context, window, kQualitySummaryLabel, kSummaryLabelText);
      set_text(context, window, IDOK, kSummaryOkText);
      BuildQualitySummary(context, context->scMsgBuf);
      if (const HWND text = GetDlgItem(window, kQualitySummaryText)) SetWindowTextW(text, context->scMsgBuf);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, IDOK);
        return TRUE;
      }
      return FALSE;
    default:
      if (AnswerHelpMessage(context, message, wParam, lParam, kHelpQualitySummary)) return TRUE;
      // The read-only text is drawn on the button face.
      return reinterpret_cast<INT_PTR>(PageCtlColor(context, window, message, wParam, lParam));
  }
}
