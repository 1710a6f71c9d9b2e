// The pages of the quality sub-sheet: Image, Colour and Mono. They edit the image and colour
// values of the working DEVMODE directly, at the sub-sheet's own edit level.
//
// The Image page is created first and owns the cache of adjusted preview colours that the Colour
// and Mono previews share: it makes the cache when it starts and frees it when the sub-sheet is
// applied or cancelled. Every redraw after a settings change clears the cache first.
#include "ui/checks/paper_checks.h"
#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/devmode_defaults.h"
#include "ui/context/quality_lists.h"
#include "ui/context/quality_modes.h"
#include "ui/context/text_routines.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/preview/colour_preview.h"
#include "ui/quality/image_colour_pages.h"
#include "ui/quality/page_rows.h"
#include "ui/quality/quality_choices.h"
#include "ui/quality/quality_page.h"
#include "ui/quality/quality_unshown.h"

#include <dlgctl/dlgctl.h>
#include <winplat/comctl.h>

#include <cstring>

namespace {

constexpr int kImageHintBox = 1080;
constexpr int kImageDefaults = 1078;
constexpr int kColourHintBox = 1139;
constexpr int kColourDefaults = 1137;
constexpr int kMonoHintBox = 1164;
constexpr int kMonoDefaults = 1162;
// The spin of the colour page's extra value (dmp1014) and its edit; templates of these models have
// neither, so the spin reads 0.
constexpr int kColourExtraSpin = 1131;
constexpr int kColourExtraLabel = 1133;
constexpr int kColourExtraMaximum = 255;
constexpr int kSpinFormatWhole = 1;
// The colour-matching value that stands for a choice per object (text, graphics, images).
constexpr INT kMatchingPerObject = 128;

// Image page controls that the templates of these models do not carry: the TrueType radios (with
// the options button of the last), and the button that restores the locked quality mode's values.
struct TrueTypeRadio {
  int id;
  BYTE value;
};
constexpr TrueTypeRadio kTrueTypeRadios[] = {{1072, 1}, {1073, 2}, {1074, 4}, {1075, 3}};
constexpr int kTrueTypeOptions = 1076;
constexpr int kImageModeDefaults = 1077;
// The Colour page's colour-management check box, shown while service switch 23 is on.
constexpr int kColourManagementCheck = 1135;
constexpr DWORD kColourManagementSwitch = 1u << 23;
constexpr BYTE kLockedSlot = 0x80;

// These models name two labels with texts of their own.
constexpr UINT kImageQualityLabelText = 4001;
constexpr UINT kColourMatchingLabelText = 4005;
constexpr UINT kTrueGrayLabelText = 4006;

void set_text(SheetContext* context, HWND page, int id, UINT stringId) {
  const HWND control = GetDlgItem(page, id);
  if (control != nullptr) SetWindowTextW(control, LoadUIString(context->scLangLib, stringId | context->scLangCode));
}

void set_result(HWND page, LONG_PTR result) { SetWindowLongPtrW(page, DWLP_MSGRESULT, result); }

void repaint(HWND page) {
  InvalidateRect(page, nullptr, TRUE);
  UpdateWindow(page);
}

// The value of the chosen entry of a combo box; false when nothing is chosen.
bool chosen_value(HWND page, int id, INT* value) {
  const HWND combo = GetDlgItem(page, id);
  if (combo == nullptr) return false;
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (index < 0) return false;
  *value = static_cast<INT>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  return true;
}

INT slider_value(HWND page, int id, WPARAM bar = 0) {
  const HWND slider = GetDlgItem(page, id);
  return slider != nullptr ? static_cast<INT>(SendMessageW(slider, MXBM_GETVALUE, bar, 0)) : 0;
}

BYTE devmode_value_of(INT shown) { return static_cast<BYTE>(shown + kSliderCentre); }

void redraw_preview(SheetContext* context, HWND page, int control, int bitmap) {
  ClearColourCache(context->ColourCacheRef);
  DrawColourPreview(page, context, control, bitmap);
}

void release_colour_cache(SheetContext* context) {
  FreeColourCache(context->ColourCacheRef);
  context->ColourCacheRef = nullptr;
}

// A sub-sheet page's apply: no check (the Quality page's sheet checks at its own apply); the
// results go into the edit level below, or are committed when the page stands at level 0.
void apply_sub_page(SheetContext* context, HWND page) {
  CommitAppliedSettings(context);
  context->scFlags |= kSheetPageApplied;
  set_result(page, PSNRET_NOERROR);
}

UINT notification_of(LPARAM lParam) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  return header != nullptr ? header->code : 0;
}

bool draws_item(LPARAM lParam, int control) {
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
  return item != nullptr && static_cast<int>(item->CtlID) == control;
}

// The preview marks the focus as it stands when it draws; a focus change is told while the focus
// still moves, so the frame paints again once it has moved.
bool focus_changed(LPARAM lParam) {
  const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
  if (item == nullptr || item->itemAction != ODA_FOCUS) return false;
  InvalidateRect(item->hwndItem, nullptr, FALSE);
  return true;
}

constexpr PageTraits kImageTraits{kImageTemplate, kImageHintBox, 1079, kHelpImage, nullptr, nullptr, nullptr, false};
constexpr PageTraits kColourTraits{kColourTemplate, kColourHintBox, 1080, kHelpColor, nullptr, nullptr, nullptr, false};
constexpr PageTraits kMonoTraits{kMonoTemplate, kMonoHintBox, 1081, kHelpMono, nullptr, nullptr, nullptr, false};

// ---- Image -------------------------------------------------------------------------------------

// The shipped templates hold labels under some of these ids: only buttons are touched.
void show_control(HWND page, int id, bool shown) {
  if (const HWND control = QualityButton(page, id)) ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
}

void enable_control(HWND page, int id, bool on) {
  if (const HWND control = QualityButton(page, id)) EnableWindow(control, on ? TRUE : FALSE);
}

// The controls of the Image page beyond its lists, where the template has them.
void fill_image_extras(HWND page, SheetContext* context) {
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const MODEL_DESCRIPTOR* descriptor = context->scModule != nullptr ? context->scModule->descriptor : nullptr;
  const bool trueTypeShown = descriptor == nullptr || (descriptor->mdFlags & 1) == 0;
  int checked = kTrueTypeRadios[0].id;
  for (const TrueTypeRadio& radio : kTrueTypeRadios) {
    if (radio.value == d.dmpTrueType) checked = radio.id;
  }
  for (const TrueTypeRadio& radio : kTrueTypeRadios) {
    if (const HWND button = QualityButton(page, radio.id)) {
      SendMessageW(button, BM_SETCHECK, radio.id == checked ? BST_CHECKED : BST_UNCHECKED, 0);
      ShowWindow(button, trueTypeShown ? SW_SHOW : SW_HIDE);
    }
  }
  show_control(page, kTrueTypeOptions, trueTypeShown);
  enable_control(page, kTrueTypeOptions, d.dmpTrueType == 3);
  show_control(page, kImageModeDefaults, (d.dmp1004 & kLockedSlot) != 0);
}

void fill_image(HWND page, SheetContext* context) {
  FillImagePage(page, context);
  fill_image_extras(page, context);
}

BOOL image_command(SheetContext* context, HWND page, WORD id, WORD code) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  INT value = 0;
  if (code == CBN_SELCHANGE && chosen_value(page, id, &value)) {
    switch (id) {
      case kImageCombos[0]:
        apply_resolution_choice(context, value);
        fill_image(page, context);
        return TRUE;
      case kImageCombos[1]:
        d.dmpSmoothing = static_cast<BYTE>(value);
        return TRUE;
      case kImageCombos[2]:
        d.dmpSaveToner = static_cast<BYTE>(value);
        return TRUE;
      case kImageCombos[3]:
        d.dmpImageQuality = static_cast<BYTE>(value);
        return TRUE;
      default:
        return FALSE;
    }
  }
  if (id == kImageDefaults && code == BN_CLICKED) {
    ResetSettingsGroup(context, kGroupImage);
    fill_image(page, context);
    SetFocus(GetDlgItem(page, kImageDefaults));
    return TRUE;
  }
  if (code != BN_CLICKED) return FALSE;
  for (const TrueTypeRadio& radio : kTrueTypeRadios) {
    if (id == radio.id) {
      d.dmpTrueType = radio.value;
      enable_control(page, kTrueTypeOptions, radio.value == 3);
      return TRUE;
    }
  }
  if (id == kImageModeDefaults) {
    ApplyQualityModeDefaults(context);
    fill_image(page, context);
    return TRUE;
  }
  return FALSE;
}

// ---- Colour ------------------------------------------------------------------------------------

// The colour-management check box, where the template has it: shown while the service switch is on,
// checked while colour management is on, which leaves the matching list to the system.
void fill_colour_extras(HWND page, SheetContext* context) {
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const HWND check = QualityButton(page, kColourManagementCheck);
  if (check == nullptr) return;
  ShowWindow(check, (d.dmpServiceSwitches & kColourManagementSwitch) != 0 ? SW_SHOW : SW_HIDE);
  SendMessageW(check, BM_SETCHECK, d.dmpIcmEnable == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
  if (d.dmpIcmEnable == 1 && GetDlgItem(page, kColourCombos[0]) != nullptr) {
    EnableWindow(GetDlgItem(page, kColourCombos[0]), FALSE);
  }
}

// The extra value's spin and edit, where the template has them.
void fill_colour_value(HWND page, SheetContext* context) {
  const HWND spin = GetDlgItem(page, kColourExtraSpin);
  const HWND edit = GetDlgItem(page, kColourExtraLabel);
  if (spin == nullptr || edit == nullptr) return;
  SendMessageW(edit, EM_LIMITTEXT, 3, 0);
  SendMessageW(spin, MXBM_SETBUDDY, kColourExtraLabel, kSpinFormatWhole);
  SendMessageW(spin, MXBM_SETRANGE, 0, kColourExtraMaximum);
  SendMessageW(spin, MXBM_SETVALUE, context->scDevMode->dmp1014, 0);
  WCHAR text[32] = {};
  SendMessageW(spin, MXBM_FORMATVALUE, 0, reinterpret_cast<LPARAM>(text));
  SetWindowTextW(edit, text);
}

// A step of the spin shows in the edit; a typed value within the range is stored (and becomes
// the spin's), a larger one is not.
void colour_value_changed(SheetContext* context, HWND page, bool fromSpin) {
  const HWND spin = GetDlgItem(page, kColourExtraSpin);
  if (spin == nullptr || GetDlgItem(page, kColourExtraLabel) == nullptr) return;
  if (fromSpin) {
    WCHAR text[32] = {};
    const auto value = static_cast<INT>(SendMessageW(spin, MXBM_FORMATVALUE, 0, reinterpret_cast<LPARAM>(text)));
    context->scDevMode->dmp1014 = static_cast<BYTE>(value);
    SetDlgItemTextW(page, kColourExtraLabel, text);
    return;
  }
  const auto value = static_cast<INT>(SendMessageW(spin, MXBM_FORMATVALUE, 1, 0));
  if (value < 0 || value > kColourExtraMaximum) return;
  context->scDevMode->dmp1014 = static_cast<BYTE>(value);
  SendMessageW(spin, MXBM_SETVALUE, static_cast<WPARAM>(value), 0);
}

void fill_colour(HWND page, SheetContext* context) {
  FillColourPage(page, context);
  fill_colour_extras(page, context);
  fill_colour_value(page, context);
}

void choose_colour_management(SheetContext* context, HWND page, bool on) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  d.dmpIcmEnable = on ? 1 : 0;
  d.dmpColorMatchingSystem = on ? 0 : 1;
  d.dmp220 = on ? d.dmpIcmMethod : 3;
  if (const HWND list = GetDlgItem(page, kColourCombos[0])) EnableWindow(list, on ? FALSE : TRUE);
}

void redraw_colour(SheetContext* context, HWND page) {
  redraw_preview(context, page, kColourPreviewControl, kColourPreviewBitmap);
}

// Matching per object is chosen in its own dialog; the list shows the mode that holds afterwards.
void choose_matching_per_object(SheetContext* context, HWND page) {
  const HINSTANCE library =
      context->scModule != nullptr ? reinterpret_cast<HINSTANCE>(context->scModule->dialog_library) : nullptr;
  if (DialogBoxParamW(library, MAKEINTRESOURCEW(kObjectMatchingTemplate), page, ColorMatchingDlgProc,
                      reinterpret_cast<LPARAM>(context)) == IDOK) {
    context->scDevMode->dmpColorMatchingMode = kMatchingPerObject;
  }
  fill_colour(page, context);
}

BOOL colour_command(SheetContext* context, HWND page, WORD id, WORD code) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  if (id == kColourPreviewControl) {
    redraw_colour(context, page);
    return TRUE;
  }
  INT value = 0;
  const ListChoice choice = id == kColourCombos[0] ? NoteListChoice(GetDlgItem(page, id), code) : ListChoice::Passing;
  if (code == CBN_SELCHANGE && chosen_value(page, id, &value)) {
    // The choices change what prints, not the preview's picture.
    switch (id) {
      case kColourCombos[0]:
        // Matching per object opens its dialog when the choice ends on it; the arrows passing
        // over it take it with the settings it holds, as they take the other modes.
        if (value == kMatchingPerObject && choice == ListChoice::Final) {
          choose_matching_per_object(context, page);
          return TRUE;
        }
        d.dmpColorMatchingMode = static_cast<DWORD>(value);
        return TRUE;
      case kColourCombos[1]:
        if (CheckColourSetting(reinterpret_cast<INT_PTR>(page), value)) d.dmpColorDitherType = static_cast<DWORD>(value);
        return TRUE;
      case kColourCombos[2]:
        if (CheckColourSetting(reinterpret_cast<INT_PTR>(page), value)) d.dmpBitPerColor = static_cast<BYTE>(value);
        return TRUE;
      case kColourCombos[3]:
        d.dmpTrueGray = static_cast<BYTE>(value);
        return TRUE;
      default:
        return FALSE;
    }
  }
  if (id == kColourDefaults && code == BN_CLICKED) {
    ResetSettingsGroup(context, kGroupColour);
    fill_colour(page, context);
    SetFocus(GetDlgItem(page, kColourDefaults));
    return TRUE;
  }
  if (id == kColourManagementCheck && code == BN_CLICKED) {
    choose_colour_management(context, page, IsDlgButtonChecked(page, kColourManagementCheck) == BST_CHECKED);
    return TRUE;
  }
  return FALSE;
}

void colour_slider_moved(SheetContext* context, HWND page, int id) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  switch (id) {
    case kBrightnessSlider:
      d.dmpBrightness = devmode_value_of(slider_value(page, id));
      break;
    case kContrastSlider:
      d.dmpContrast = devmode_value_of(slider_value(page, id));
      break;
    case kSaturationSlider:
      d.dmpSaturation = devmode_value_of(slider_value(page, id));
      break;
    case kIntensitySliders:
      d.dmpRedIntensity = devmode_value_of(slider_value(page, id, 1));
      d.dmpGreenIntensity = devmode_value_of(slider_value(page, id, 2));
      d.dmpBlueIntensity = devmode_value_of(slider_value(page, id, 3));
      break;
    default:
      return;
  }
  redraw_colour(context, page);
}

// Leaving the page stores its extra value once the sheet's check accepts it.
void leave_colour_page(SheetContext* context, HWND page) {
  const INT value = slider_value(page, kColourExtraSpin);
  if (!CheckSettingCombination(page, context, kColourTemplate, kCheckPageLeave, value, kColourExtraLabel)) {
    set_result(page, TRUE);
    return;
  }
  context->scDevMode->dmp1014 = static_cast<BYTE>(value);
  set_result(page, FALSE);
}

// ---- Mono --------------------------------------------------------------------------------------

void redraw_mono(SheetContext* context, HWND page) {
  redraw_preview(context, page, kGreyPreviewControl, kGreyPreviewBitmap);
}

BOOL mono_command(SheetContext* context, HWND page, WORD id, WORD code) {
  if (id == kGreyPreviewControl) {
    redraw_mono(context, page);
    return TRUE;
  }
  INT value = 0;
  if (id == kMonoDitherCombo && code == CBN_SELCHANGE && chosen_value(page, id, &value)) {
    context->scDevMode->dmpMonoDitherType = static_cast<DWORD>(value);
    return TRUE;
  }
  if (id == kMonoDefaults && code == BN_CLICKED) {
    ResetSettingsGroup(context, kGroupMono);
    FillMonoPage(page, context);
    SetFocus(GetDlgItem(page, kMonoDefaults));
    return TRUE;
  }
  return FALSE;
}

void mono_slider_moved(SheetContext* context, HWND page, int id) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  if (id == kMonoBrightnessSlider) d.dmpMonoBrightness = devmode_value_of(slider_value(page, id));
  else if (id == kMonoContrastSlider) d.dmpMonoContrast = devmode_value_of(slider_value(page, id));
  else return;
  redraw_mono(context, page);
}

// The notifications the three pages share: apply into the level below, activation repaints.
// Other codes go to the common handling.
bool handle_sub_page_notification(SheetContext* context, HWND page, UINT code, int previewControl) {
  switch (code) {
    case PSN_APPLY:
      apply_sub_page(context, page);
      return true;
    case PSN_SETACTIVE:
      if (previewControl != 0) {
        PostMessageW(page, WM_COMMAND, static_cast<WPARAM>(previewControl), 0);
      }
      repaint(page);
      set_result(page, 0);
      return true;
    case PSN_KILLACTIVE:
      set_result(page, FALSE);
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- The pages -----------------------------------------------------------------------------------

BOOL ImagePageHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const MODEL_DESCRIPTOR* descriptor = context->scModule != nullptr ? context->scModule->descriptor : nullptr;
      PackPageRows(page, image_row_mask(descriptor), kImageLabels, kImageCombos);
      LoadPageTexts(context, page, kImageTemplate);
      set_text(context, page, kImageLabels[3], kImageQualityLabelText);
      fill_image(page, context);
      // A cache left by an earlier sub-sheet that never closed properly is not leaked.
      release_colour_cache(context);
      context->ColourCacheRef = CreateColourCache();
      context->scFlags &= ~kSheetPageApplied;
      return TRUE;
    }
    case WM_COMMAND:
      return image_command(context, page, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY:
      switch (notification_of(lParam)) {
        case PSN_APPLY:
          apply_sub_page(context, page);
          release_colour_cache(context);
          return TRUE;
        case PSN_RESET:
          release_colour_cache(context);
          return TRUE;
        default:
          if (handle_sub_page_notification(context, page, notification_of(lParam), 0)) return TRUE;
          break;
      }
      break;
    default:
      break;
  }
  return static_cast<BOOL>(HandleCommonPageMessage(kImageTraits, context, page, message, wParam, lParam));
}

BOOL ColorPageHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const MODEL_DESCRIPTOR* descriptor = context->scModule != nullptr ? context->scModule->descriptor : nullptr;
      PackPageRows(page, colour_row_mask(descriptor), kColourLabels, kColourCombos);
      LoadPageTexts(context, page, kColourTemplate);
      set_text(context, page, kColourLabels[0], kColourMatchingLabelText);
      set_text(context, page, kColourLabels[3], kTrueGrayLabelText);
      fill_colour(page, context);
      context->scFlags &= ~kSheetPageApplied;
      return TRUE;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(page, &paint);
      DrawColourPreview(page, context, kColourPreviewControl, kColourPreviewBitmap);
      EndPaint(page, &paint);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kColourExtraLabel) {
        const bool fromSpin = HIWORD(lParam) == MXB_SPIN_NOTIFY_CODE;
        if (fromSpin || HIWORD(wParam) == EN_CHANGE) colour_value_changed(context, page, fromSpin);
        return TRUE;
      }
      return colour_command(context, page, LOWORD(wParam), HIWORD(wParam));
    case MXBM_NOTIFY:
      colour_slider_moved(context, page, static_cast<int>(wParam));
      return TRUE;
    case WM_DRAWITEM:
      if (!draws_item(lParam, kColourPreviewControl)) return FALSE;
      if (focus_changed(lParam)) return TRUE;
      UpdateWindow(GetDlgItem(page, kColourPreviewControl));
      redraw_colour(context, page);
      return TRUE;
    case WM_NOTIFY: {
      const UINT code = notification_of(lParam);
      if (code == PSN_KILLACTIVE) {
        leave_colour_page(context, page);
        return TRUE;
      }
      if (handle_sub_page_notification(context, page, code, kColourPreviewControl)) return TRUE;
      break;
    }
    default:
      break;
  }
  return static_cast<BOOL>(HandleCommonPageMessage(kColourTraits, context, page, message, wParam, lParam));
}

BOOL MonoPageHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      LoadPageTexts(context, page, kMonoTemplate);
      FillMonoPage(page, context);
      context->scFlags &= ~kSheetPageApplied;
      return TRUE;
    case WM_COMMAND:
      return mono_command(context, page, LOWORD(wParam), HIWORD(wParam));
    case MXBM_NOTIFY:
      mono_slider_moved(context, page, static_cast<int>(wParam));
      return TRUE;
    case WM_DRAWITEM:
      if (!draws_item(lParam, kGreyPreviewControl)) return FALSE;
      if (focus_changed(lParam)) return TRUE;
      UpdateWindow(GetDlgItem(page, kGreyPreviewControl));
      redraw_mono(context, page);
      return TRUE;
    case WM_NOTIFY:
      if (handle_sub_page_notification(context, page, notification_of(lParam), kGreyPreviewControl)) {
        return TRUE;
      }
      break;
    default:
      break;
  }
  return static_cast<BOOL>(HandleCommonPageMessage(kMonoTraits, context, page, message, wParam, lParam));
}
