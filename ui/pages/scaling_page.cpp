// The Scaling page (see scaling_page.h). In fit-to-paper mode the percentage follows from the
// two papers and is shown, not edited; in zoom mode the Spin holds it. A typed zoom outside the
// limits never reaches the settings: it is judged when the page is left or a choice would
// rewrite the box.
#include "ui/pages/scaling_page.h"

#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/text_routines.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_help.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/pages/layout_pages_common.h"

#include "rules/derived_layout.h"
#include "rules/paper_rules.h"

#include <dlgctl/dlgctl.h>
#include <winplat/user_text.h>

namespace {

constexpr int kTemplate = 29;
constexpr int kPreview = 724;
constexpr int kCaption = 725;
constexpr int kSummary = 726;
constexpr int kTitle = 728;
constexpr int kNoScaling = 729;
constexpr int kFitToPaper = 730;
constexpr int kZoom = 731;
constexpr int kGroupFirst = 732;
constexpr int kDocumentPicture = 733;
constexpr int kDocumentPaper = 735;
constexpr int kPrinterPicture = 736;
constexpr int kTargetList = 738;
constexpr int kPercentLabel = 741;
constexpr int kPercentEdit = 742;
constexpr int kPercentSpin = 743;
constexpr int kRangeText = 744;
constexpr int kGroupLast = 745;
constexpr int kDefaults = 746;

constexpr UINT kPercentFormat = 8;
constexpr BYTE kScaleToPaper = 1;
constexpr BYTE kScaleByPercent = 2;

// The zoom limits {minimum, maximum}; 28 to 296 on both models.
void zoom_limits(const SheetContext* context, int& minimum, int& maximum) {
  // Without a model descriptor the defaults 28 and 296 stand; with one, both limits come from its
  // UI limits, the first entry as the maximum and the second as the minimum.
  minimum = 28;
  maximum = 296;
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  if (descriptor == nullptr) return;
  maximum = descriptor->mdUiLimits.zoom_limits[0];
  minimum = descriptor->mdUiLimits.zoom_limits[1];
}

// The percentage as the Spin shows it: the fit-to-paper percentage, else the stored zoom, kept
// within the maximum.
int shown_percent(SheetContext* context) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  // In fit-to-paper mode the percentage is computed from the job and the chosen output paper each
  // time, so nothing stored is clamped or returned.
  if (d.dmpScaleMode == kScaleToPaper) return uirules::ComputeScalePercent(context->scModule, &d, d.dmpFitPaper);
  int minimum = 0;
  int maximum = 0;
  zoom_limits(context, minimum, maximum);
  // A zoom stored above the maximum, for example 400 from an application against a maximum of 296,
  // is cut down in the DEVMODE itself, so the Spin and the settings agree at 296. Only the maximum
  // is enforced here.
  if (d.dmpScalePercent > maximum) d.dmpScalePercent = static_cast<SHORT>(maximum);
  return d.dmpScalePercent;
}

void show_range(SheetContext* context, HWND page, int minimum, int maximum) {
  WCHAR pattern[256];
  // String 1330, combined with the language code, is a format pattern that gets the minimum and
  // the maximum in that order.
  copy_text(pattern, 256, LoadUIString(context->scLangLib, 1330 | context->scLangCode));
  WCHAR text[512];
  wsprintfW(text, pattern, minimum, maximum);
  SetDlgItemTextW(page, kRangeText, text);
}

// Runs for both the fit-to-paper and the zoom button. Both set dmpFitToPaper to 1, which here
// means scaling is on, and dmpScaleMode then tells which of the two it is. A click that leaves the
// button unchecked changes nothing.
void choose_mode(SheetContext* context, HWND page, int control) {
  if (IsDlgButtonChecked(page, control) != BST_CHECKED) return;
  DRIVER_DEVMODE& d = *context->scDevMode;
  d.dmpFitToPaper = 1;
  uirules::ApplyOutputPaperSize(context->scModule, &d, d.dmpFitPaper);
  // A refused combination puts the page back to no scaling, with the flag cleared and the focus on
  // that button, so the mode below is not set.
  if (!CheckSettingCombination(page, context, kTemplate, control, 0, 0)) {
    CheckRadioButton(page, kNoScaling, kZoom, kNoScaling);
    d.dmpFitToPaper = 0;
    SetFocus(GetDlgItem(page, kNoScaling));
  }
  if (d.dmpFitToPaper == 1) {
    if (control == kFitToPaper) {
      d.dmpScaleMode = kScaleToPaper;
    } else {
      d.dmpScaleMode = kScaleByPercent;
      // Entering zoom mode takes the percentage the box holds at that moment.
      d.dmpScalePercent = static_cast<SHORT>(parsed_spin_value(page, kPercentSpin));
    }
  }
  UpdateScalingPage(page, context);
  refresh_preview(page, context, kSummary);
}

// A negative paper from the list, or a refused combination, keeps the old target paper, but the
// page and the preview are still redrawn from the settings.
void choose_target(SheetContext* context, HWND page) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  const int paper = ChosenOutputPaper(GetDlgItem(page, kTargetList));
  if (paper >= 0 && CheckSettingCombination(page, context, kTemplate, kTargetList, paper, 0)) {
    d.dmpFitPaper = static_cast<SHORT>(paper);
    uirules::ApplyOutputPaperSize(context->scModule, &d, paper);
    if (d.dmpScaleMode == kScaleToPaper) {
      // In fit-to-paper mode the shown percentage depends on the target paper, so the Spin is
      // given the new computed value at once.
      SendDlgItemMessageW(page, kPercentSpin, MXBM_SETVALUE,
                          static_cast<WPARAM>(uirules::ComputeScalePercent(context->scModule, &d, paper)), 0);
    }
  }
  UpdateScalingPage(page, context);
  refresh_preview(page, context, kSummary);
}

bool within_zoom_limits(SheetContext* context, int value) {
  int minimum = 0;
  int maximum = 0;
  zoom_limits(context, minimum, maximum);
  // Both limits are inclusive: with 28 to 296, both 28 and 296 pass and 27 does not.
  return value >= minimum && value <= maximum;
}

// The Spin and the DEVMODE take a zoom together, so that the Spin always holds what the
// settings hold.
void hold_percent(SheetContext* context, HWND page, int value) {
  SendDlgItemMessageW(page, kPercentSpin, MXBM_SETVALUE, static_cast<WPARAM>(static_cast<INT_PTR>(value)), 0);
  context->scDevMode->dmpScalePercent = static_cast<SHORT>(value);
}

// True only while zoom mode is on, the one state in which the box is editable and its text feeds
// the settings.
bool zoom_typed_into_box(const DRIVER_DEVMODE& d) { return d.dmpFitToPaper == 1 && d.dmpScaleMode == kScaleByPercent; }

// While the person types a zoom, the settings (and so the preview and the summary) follow each
// number within the limits; any other text puts back the zoom held before the typing began.
void follow_typed_percent(SheetContext* context, HWND page, LPARAM lParam) {
  // Changes the code makes itself, rather than ones the person types, are ignored here so that
  // rewriting the box does not feed back into the settings.
  if (!zoom_typed_into_box(*context->scDevMode) || !typed_by_person(lParam)) return;
  const int value = parsed_spin_value(page, kPercentSpin);
  // For example, typing "3" on the way to "35" gives 3, below a minimum of 28, so the zoom held
  // before the typing began is written back into both the Spin and the DEVMODE.
  hold_percent(context, page, within_zoom_limits(context, value) ? value : value_before_typing(page, kPercentEdit));
  refresh_preview(page, context, kSummary);
}

// A zoom the box holds outside the limits is judged, with the range message, before a choice
// rewrites the box from the settings; false when it was refused.
bool judge_typed_percent(SheetContext* context, HWND page) {
  if (!zoom_typed_into_box(*context->scDevMode)) return true;
  const int value = parsed_spin_value(page, kPercentSpin);
  // An out-of-range value gets the page-leave check, which may show the range message. Only a
  // refusal stops the choice, and a value it lets through is held as typed.
  if (!within_zoom_limits(context, value) && !CheckSettingCombination(page, context, kTemplate, kCheckPageLeave, value, 0)) {
    return false;
  }
  hold_percent(context, page, value);
  return true;
}

BOOL handle_command(SheetContext* context, HWND page, WORD id, WORD code, LPARAM lParam) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  // Only these notifications rewrite the box from the settings, so only they first judge a zoom
  // still being typed.
  const bool rewrites_box = ((id == kNoScaling || id == kFitToPaper || id == kZoom) && code == BN_CLICKED) ||
                            (id == kTargetList && code == CBN_SELCHANGE);
  if (rewrites_box && !judge_typed_percent(context, page)) {
    // The choice is not made: the page shows the settings again and the person the box.
    UpdateScalingPage(page, context);
    SetFocus(GetDlgItem(page, kPercentEdit));
    return TRUE;
  }
  switch (id) {
    case kNoScaling:
      // A refused combination leaves scaling on, and the update shows the buttons as the settings
      // still have them.
      if (CheckSettingCombination(page, context, kTemplate, kNoScaling, 0, 0)) d.dmpFitToPaper = 0;
      UpdateScalingPage(page, context);
      return TRUE;
    case kFitToPaper:
    case kZoom:
      choose_mode(context, page, id);
      return TRUE;
    case kTargetList:
      if (code == CBN_SELCHANGE) choose_target(context, page);
      return TRUE;
    case kPercentEdit:
      // On entering the box the stored zoom is remembered, so that follow_typed_percent can fall
      // back to it.
      if (code == EN_SETFOCUS) remember_value_before_typing(page, kPercentEdit, d.dmpScalePercent);
      // On leaving the box only an in-range value is held; an out-of-range one is left for the
      // leave check or the next choice to judge.
      if (code == EN_KILLFOCUS && within_zoom_limits(context, parsed_spin_value(page, kPercentSpin))) {
        hold_percent(context, page, parsed_spin_value(page, kPercentSpin));
      }
      if (code == EN_CHANGE) follow_typed_percent(context, page, lParam);
      // The Spin's own notification, sent when its arrows change the value, takes the Spin's value
      // into the edit text, the DEVMODE and the remembered value together.
      if (HIWORD(lParam) == MXB_SPIN_NOTIFY_CODE) {
        format_spin_into_edit(page, kPercentSpin, kPercentEdit);
        d.dmpScalePercent = static_cast<SHORT>(SendDlgItemMessageW(page, kPercentSpin, MXBM_GETVALUE, 0, 0));
        remember_value_before_typing(page, kPercentEdit, d.dmpScalePercent);
        refresh_preview(page, context, kSummary);
      }
      return TRUE;
    case kDefaults:
      if (CheckSettingCombination(page, context, kTemplate, kDefaults, 0, 0)) {
        ResetSettingsGroup(context, kGroupScaling);
        // After a successful reset of the scaling group, scaling is also switched off explicitly.
        d.dmpFitToPaper = 0;
      }
      UpdateScalingPage(page, context);
      SetFocus(GetDlgItem(page, kDefaults));
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL leave_check(SheetContext* context, HWND page) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  // In fit-to-paper mode the stored percentage is checked; in zoom mode the box's current value
  // is. When the check refuses, the Spin is set back to the stored percentage and the page is
  // kept.
  const int value = d.dmpScaleMode == kScaleToPaper ? d.dmpScalePercent : parsed_spin_value(page, kPercentSpin);
  if (CheckSettingCombination(page, context, kTemplate, kCheckPageLeave, value, 0)) {
    d.dmpScalePercent = static_cast<SHORT>(value);
    return TRUE;
  }
  SendDlgItemMessageW(page, kPercentSpin, MXBM_SETVALUE, static_cast<WPARAM>(static_cast<INT_PTR>(d.dmpScalePercent)), 0);
  return FALSE;
}

void apply_step(SheetContext* context, HWND page) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  // In both modes the output paper size is applied again from the chosen target before the
  // settings are committed. In zoom mode the box's value is written in last.
  if (d.dmpFitToPaper == 1) uirules::ApplyOutputPaperSize(context->scModule, &d, d.dmpFitPaper);
  if (d.dmpScaleMode != kScaleToPaper) d.dmpScalePercent = static_cast<SHORT>(parsed_spin_value(page, kPercentSpin));
}

void refresh_page(SheetContext* context, HWND page) {
  SetFocus(GetDlgItem(page, kTitle));
  UpdateScalingPage(page, context);
}

// The common handling gets this page's refresh, leave check and apply step through these traits.
constexpr PageTraits kScaling{kTemplate, 748, 1075, kHelpScaling, refresh_page, leave_check, apply_step, false};

}  // namespace

void EnableScalingTargetGroup(HMODULE languageLibrary, HWND page, BOOL enable) {
  EnableTargetGroup(languageLibrary, page, kGroupFirst, kGroupLast, kDocumentPicture, kPrinterPicture, enable);
}

void UpdateScalingPage(HWND page, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  DRIVER_DEVMODE& d = *context->scDevMode;
  CheckRadioButton(page, kNoScaling, kZoom,
                   d.dmpFitToPaper == 0 ? kNoScaling : d.dmpScaleMode == kScaleToPaper ? kFitToPaper : kZoom);
  WCHAR paper[256];
  PaperDisplayText(context, d.dmPaperSize, PaperList::Job, paper, 256);
  SetDlgItemTextW(page, kDocumentPaper, paper);
  FillOutputPaperList(GetDlgItem(page, kTargetList), context, d.dmpFitPaper);
  int minimum = 0;
  int maximum = 0;
  zoom_limits(context, minimum, maximum);
  show_spin_value(page, kPercentSpin, kPercentEdit, kPercentFormat, minimum, maximum, shown_percent(context));
  show_range(context, page, minimum, maximum);
  if (d.dmpFitToPaper == 1) {
    EnableScalingTargetGroup(context->scLangLib, page, TRUE);
    // The percentage controls, from the label through the range text, are editable only in zoom
    // mode, because in fit-to-paper mode the value is computed.
    EnableControlRange(page, kPercentLabel, kRangeText, d.dmpScaleMode != kScaleToPaper);
  } else {
    EnableScalingTargetGroup(context->scLangLib, page, FALSE);
  }
  refresh_preview_and_lock(page, context, kSummary);
}

BOOL ScalingPageHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The edit is subclassed before the page is filled, so the Spin edit's handling is in place
      // when the first value is written.
      SubclassSpinEdit(context, page, kPercentEdit);
      SendDlgItemMessageW(page, kPreview, MXBM_SETCONTEXT, 0, reinterpret_cast<LPARAM>(context));
      LoadPageTexts(context, page, kTemplate);
      ShowWindow(GetDlgItem(page, kCaption), SW_HIDE);
      EnableWindow(GetDlgItem(page, kCaption), FALSE);
      UpdateScalingPage(page, context);
      // Opening the page clears the sheet's applied flag.
      context->scFlags &= ~kSheetPageApplied;
      // The box accepts at most five characters.
      SendDlgItemMessageW(page, kPercentEdit, EM_LIMITTEXT, 5, 0);
      return TRUE;
    case WM_COMMAND:
      return handle_command(context, page, LOWORD(wParam), HIWORD(wParam), lParam);
    default:
      return static_cast<BOOL>(HandleCommonPageMessage(kScaling, context, page, message, wParam, lParam));
  }
}
