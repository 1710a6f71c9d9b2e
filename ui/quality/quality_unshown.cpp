// The per-object colour-matching dialog: one colour-matching choice each for text, graphics and
// images, edited at an edit level of its own. OK hands the level down (the Colour page's shell
// then marks the DEVMODE as matched per object); Cancel drops it.
#include "ui/quality/quality_unshown.h"

#include "ui/checks/settings_groups.h"
#include "ui/context/devmode_defaults.h"
#include "ui/context/quality_modes.h"
#include "ui/context/text_routines.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_help.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/preview/colour_preview.h"
#include "ui/preview/quality_summary.h"
#include "ui/preview/watermark_render.h"

#include "rules/paper_rules.h"

#include <winplat/comctl.h>
#include <winplat/help.h>
#include <winplat/user_controls.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

constexpr UINT kObjectMatchingTitle = 1942;
constexpr ULONG_PTR kObjectMatchingHelpContext = 1080;
// The control that takes the focus back from the help button, when the template has one.
constexpr int kObjectMatchingHelpReturn = 1482;
constexpr std::size_t kEntryTextLength = 64;

struct MatchingEntry {
  DWORD value;
  UINT text;
};
// The three choices each list offers, in table order: the value stored in the DEVMODE and the
// string id shown for it (OR-ed with the language code when loaded). The value travels as item
// data, not as list position, so it stays right even if the list sorts its strings.
constexpr MatchingEntry kMatchingEntries[] = {{0, 1120}, {1, 1121}, {2, 1123}};

// Maps a combo-box id to the DEVMODE field it edits. Any other id gives null, which the WM_COMMAND
// handler uses to ignore selection changes from other controls.
DWORD* member_of(DRIVER_DEVMODE& d, int id) {
  switch (id) {
    case kObjectMatchingText: return &d.dmpColorMatchingModeText;
    case kObjectMatchingGraphics: return &d.dmpColorMatchingModeGraphic;
    case kObjectMatchingImages: return &d.dmpColorMatchingModeImage;
    default: return nullptr;
  }
}

// Rebuilds one list and selects the entry whose value equals selected. If no entry matches (say a
// stored 5), CB_RESETCONTENT has cleared the selection and none is set. An entry whose add fails
// (negative index) is skipped.
void fill_list(SheetContext* context, HWND dialog, int id, DWORD selected) {
  const HWND list = GetDlgItem(dialog, id);
  if (list == nullptr) return;
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  for (const MatchingEntry& entry : kMatchingEntries) {
    WCHAR text[kEntryTextLength + 1];
    copy_text(text, kEntryTextLength + 1, LoadUIString(context->scLangLib, entry.text | context->scLangCode));
    const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (at < 0) continue;
    SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(entry.value));
    if (entry.value == selected) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  }
}

// Refills all three lists from the current DEVMODE. It runs on init and again after every change,
// so the lists always show what is stored. member_of cannot return null here, since only the three
// known ids are passed.
void fill_object_matching(SheetContext* context, HWND dialog) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  // The preview's frame: an owner-drawn list box holding one empty item, drawn over by the preview.
  if (const HWND frame = GetDlgItem(dialog, kColourPreviewControl)) {
    SendMessageW(frame, LB_RESETCONTENT, 0, 0);
    SendMessageW(frame, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u""));
  }
  for (int id : {kObjectMatchingText, kObjectMatchingGraphics, kObjectMatchingImages}) {
    fill_list(context, dialog, id, *member_of(d, id));
  }
}

// Returns false with *value untouched when the list has no selection (CB_GETCURSEL gives -1).
// Otherwise it reads the item data set by fill_list.
bool chosen_value(HWND dialog, int id, DWORD* value) {
  const LRESULT at = SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0);
  if (at < 0) return false;
  *value = static_cast<DWORD>(SendDlgItemMessageW(dialog, id, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  return true;
}

}  // namespace

BOOL ColorMatchingDlgHandler(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The edit level is pushed before any field is touched, so every selection made in the
      // dialog belongs to this level and Cancel can drop it.
      PushEditLevel(context);
      SetWindowTextW(dialog, LoadUIString(context->scLangLib, kObjectMatchingTitle | context->scLangCode));
      LoadPageTexts(context, dialog, kObjectMatchingTemplate);
      fill_object_matching(context, dialog);
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDOK || id == IDCANCEL) {
        // Commit comes before the pop, so OK hands the level's values down before the level is
        // removed; Cancel only pops.
        if (id == IDOK) CommitEditLevel(context);
        PopEditLevel(context);
        EndDialog(dialog, id);
        return TRUE;
      }
      DWORD value = 0;
      // The member_of test runs first, so chosen_value is only asked about the three matching
      // lists.
      if (HIWORD(wParam) == CBN_SELCHANGE && member_of(*context->scDevMode, id) != nullptr &&
          chosen_value(dialog, id, &value)) {
        *member_of(*context->scDevMode, id) = value;
        fill_object_matching(context, dialog);
        return TRUE;
      }
      if (id == kObjectMatchingHelp && HIWORD(wParam) == BN_CLICKED) {
        WinHelpW(dialog, context->scHelpFile, HELP_CONTEXT, kObjectMatchingHelpContext);
        const HWND back = GetDlgItem(dialog, kObjectMatchingHelpReturn);
        // Focus returns to control 1482 when the template has it, else to the help button itself.
        SetFocus(back != nullptr ? back : GetDlgItem(dialog, kObjectMatchingHelp));
        return TRUE;
      }
      return FALSE;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint/EndPaint validate the update region, which stops WM_PAINT from being sent
      // again. The preview is drawn afterwards, outside the paint cycle.
      BeginPaint(dialog, &paint);
      EndPaint(dialog, &paint);
      DrawColourPreview(dialog, context, kColourPreviewControl, kColourPreviewBitmap);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Only the preview frame's item is drawn here; draw requests from other controls return
      // FALSE.
      if (item == nullptr || static_cast<int>(item->CtlID) != kColourPreviewControl) return FALSE;
      // A focus change is told while the focus still moves; the preview marks it once moved.
      if (item->itemAction == ODA_FOCUS) {
        InvalidateRect(item->hwndItem, nullptr, FALSE);
        return TRUE;
      }
      DrawColourPreview(dialog, context, kColourPreviewControl, kColourPreviewBitmap);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// ---- The four-mode Quality page ------------------------------------------------------------------

namespace {

// Feature byte 372 of the model descriptor: bit 0 hides the dither check box.
constexpr std::size_t kDitherHiddenByte = 372 - 368;

constexpr int kFourModeCustomButton = 167;
constexpr int kFourModeDefaults = 185;
constexpr int kFourModeHelpContext = 1078;
// Picture i stands for radio kFourModeStandard + i, so 178→174, 180→175, 179→176, 181→177.
constexpr int kFourModePictures[] = {178, 180, 179, 181};  // for radios 174, 175, 176, 177
constexpr const char16_t* kFourModePictureNames[] = {u"oldqty_mode1", u"oldqty_mode2", u"oldqty_mode3",
                                                      u"oldqty_mode4"};

bool dither_check_hidden(const SheetContext* context) {
  return (QualityFeatureByte(context->scModule, kDitherHiddenByte) & 0x01) != 0;
}

// Any stored byte other than the Speed, High or Manual id shows as Standard. For example, a stored
// 0 gives 174.
int shown_mode(BYTE stored) {
  return stored == kFourModeSpeed || stored == kFourModeHigh || stored == kFourModeManual ? stored : kFourModeStandard;
}

// The summary is built in the shared message buffer scMsgBuf, then copied into static 183 if the
// template has it.
void show_summary(SheetContext* context, HWND page) {
  BuildQualitySummary(context, context->scMsgBuf);
  if (const HWND summary = GetDlgItem(page, kFourModeSummary)) SetWindowTextW(summary, context->scMsgBuf);
}

void show_mode(SheetContext* context, HWND page, int mode) {
  if (const HWND button = GetDlgItem(page, kFourModeCustomButton)) {
    EnableWindow(button, mode == kFourModeManual ? TRUE : FALSE);
  }
  // CheckRadioButton checks mode and clears the other radios in 174..177. The custom button above
  // is enabled only for Manual.
  CheckRadioButton(page, kFourModeStandard, kFourModeManual, mode);
  show_summary(context, page);
}

// The factory values of a mode; Manual keeps the values as they are.
void apply_four_mode_defaults(SheetContext* context, int mode) {
  if (mode == kFourModeManual) return;
  DRIVER_DEVMODE& d = *context->scDevMode;
  const MODEL_DESCRIPTOR* descriptor = context->scModule != nullptr ? context->scModule->descriptor : nullptr;
  d.dmPrintQuality = 600;
  d.dmYResolution = 600;
  d.dmpSmoothing = 2;
  d.dmpSaveToner = 0;
  // TrueType is 1 only when a descriptor exists and its flag bit 0 is clear. It is 2 otherwise,
  // including when there is no module.
  d.dmpTrueType = descriptor != nullptr && (descriptor->mdFlags & 1) == 0 ? 1 : 2;
  d.dmpColorMatchingMode = 1;
  d.dmpColorMatchingModeText = 1;
  d.dmpColorMatchingModeGraphic = 1;
  d.dmpColorMatchingModeImage = 1;
  d.dmpColorDitherType = 259;
  d.dmpBitPerColor = 2;
  d.dmpTrueGray = 64;
  d.dmpBrightness = d.dmpContrast = d.dmpSaturation = 50;
  d.dmpRedIntensity = d.dmpGreenIntensity = d.dmpBlueIntensity = 50;
  d.dmpMonoDitherType = 259;
  d.dmpMonoBrightness = d.dmpMonoContrast = 50;
  // Only Standard reaches the final else, because Manual returned early and mode always comes
  // through shown_mode. High: quality 3, true gray 66. Speed: quality 2, 1 bit per colour.
  // Standard: quality 1.
  if (mode == kFourModeHigh) {
    d.dmpImageQuality = 3;
    d.dmpTrueGray = 66;
  } else if (mode == kFourModeSpeed) {
    d.dmpImageQuality = 2;
    d.dmpBitPerColor = 1;
  } else {
    d.dmpImageQuality = 1;
  }
  // The resolution may have changed: the page sizes in dots follow it, as the Image page's
  // defaults do.
  uirules::apply_job_paper_sizes(context->scModule, &d);
  keep_user_size(&d, context->scSettings);
}

// The chosen id is normalised, stored, then its defaults are written. show_mode runs last, so the
// summary is built from the new values.
void choose_four_mode(SheetContext* context, HWND page, int chosen) {
  const int mode = shown_mode(static_cast<BYTE>(chosen));
  context->scDevMode->dmpQualityMode = static_cast<BYTE>(mode);
  apply_four_mode_defaults(context, mode);
  show_mode(context, page, mode);
}

// This is also the page's refresh callback in kFourModeTraits. The dither box is checked only when
// dmpDither262 is exactly 1.
void refresh_four_mode(SheetContext* context, HWND page) {
  show_mode(context, page, shown_mode(context->scDevMode->dmpQualityMode));
  CheckDlgButton(page, kFourModeDitherCheck, context->scDevMode->dmpDither262 == 1 ? BST_CHECKED : BST_UNCHECKED);
}

void init_four_mode(SheetContext* context, HWND page) {
  LoadPageTexts(context, page, kFourModeTemplate);
  for (int id = kFourModeStandard; id <= kFourModeManual; ++id) {
    if (const HWND radio = GetDlgItem(page, id)) ShowWindow(radio, SW_SHOW);
  }
  for (std::size_t i = 0; i < std::size(kFourModePictures); ++i) {
    const HWND picture = GetDlgItem(page, kFourModePictures[i]);
    if (picture == nullptr) continue;
    ShowWindow(picture, SW_SHOW);
    SetWindowTextW(picture, kFourModePictureNames[i]);
  }
  // The dither check is hidden when bit 0 of the feature byte is set; it is still refreshed and
  // read while hidden.
  if (dither_check_hidden(context)) {
    if (const HWND check = GetDlgItem(page, kFourModeDitherCheck)) ShowWindow(check, SW_HIDE);
  }
  refresh_four_mode(context, page);
}

// Defaults: the quality group, except that this page resets the dither choice and keeps the
// toner saving; then Standard.
void reset_four_mode(SheetContext* context, HWND page) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  // The toner value is held across ResetSettingsGroup and written back, so the group reset cannot
  // change it.
  const BYTE toner = d.dmpSaveToner;
  ResetSettingsGroup(context, kGroupQuality);
  d.dmpSaveToner = toner;
  d.dmpDither262 = 0;
  choose_four_mode(context, page, kFourModeStandard);
  // choose_four_mode does not touch the dither box, so refresh_four_mode runs after it to show the
  // cleared dither choice.
  refresh_four_mode(context, page);
}

// Apply: no check of the whole sheet; the watermark's render file, then the commit.
void apply_four_mode(SheetContext* context, HWND page) {
  // The watermark render file is written only when dmpWatermark is 1.
  if (context->scDevMode->dmpWatermark == 1) RenderWatermarkFile(context);
  // The save-device flag is set before CommitAppliedSettings runs.
  context->scFlags |= kSheetSaveDevice;
  CommitAppliedSettings(context);
  // PSM_UNCHANGED tells the sheet this page has no pending changes. PSNRET_NOERROR lets the apply
  // go ahead.
  SendMessageW(GetParent(page), PSM_UNCHANGED, reinterpret_cast<WPARAM>(page), 0);
  SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);
}

constexpr PageTraits kFourModeTraits{kFourModeTemplate, 0, kFourModeHelpContext, kHelpQuality, refresh_four_mode,
                                     nullptr, nullptr, false};

// Pictures are matched before the notification code is checked, so any notification from a picture
// selects its mode and moves focus to the matching radio. Radios and buttons act only on
// BN_CLICKED.
BOOL four_mode_command(SheetContext* context, HWND page, WORD id, WORD code) {
  for (std::size_t i = 0; i < std::size(kFourModePictures); ++i) {
    if (id == kFourModePictures[i]) {
      const int radio = kFourModeStandard + static_cast<int>(i);
      if (const HWND button = GetDlgItem(page, radio)) SetFocus(button);
      choose_four_mode(context, page, radio);
      return TRUE;
    }
  }
  if (code != BN_CLICKED) return FALSE;
  if (id >= kFourModeStandard && id <= kFourModeManual) {
    choose_four_mode(context, page, id);
    return TRUE;
  }
  switch (id) {
    case kFourModeCustomButton:
      // The shell has run the quality sub-sheet by now.
      show_summary(context, page);
      return TRUE;
    case kFourModeDitherCheck:
      // The check box state is stored as 1 or 0 with every click.
      context->scDevMode->dmpDither262 = IsDlgButtonChecked(page, kFourModeDitherCheck) == BST_CHECKED ? 1 : 0;
      return TRUE;
    case kFourModeDefaults:
      reset_four_mode(context, page);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// A page counts as four-mode exactly when radio 174 exists in it.
bool IsFourModePage(HWND page) { return GetDlgItem(page, kFourModeStandard) != nullptr; }

BOOL FourModeQualityHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      init_four_mode(context, page);
      return TRUE;
    case WM_COMMAND:
      return four_mode_command(context, page, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header != nullptr && header->code == PSN_APPLY) {
        apply_four_mode(context, page);
        return TRUE;
      }
      break;
    }
    default:
      break;
  }
  // WM_INITDIALOG and WM_COMMAND return before this line, so the common handler never sees them.
  // It gets every other message, and every WM_NOTIFY except PSN_APPLY.
  return static_cast<BOOL>(HandleCommonPageMessage(kFourModeTraits, context, page, message, wParam, lParam));
}
