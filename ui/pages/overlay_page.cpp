// The Overlay page (see overlay_page.h).
//
// The DEVMODE's overlay path always follows the history entry chosen in the list: every refresh
// copies that entry into it. A path the sheet was opened with that is not in the history would
// so be lost at the first refresh; it is taken into the history (at its front, chosen) before.
#include "ui/pages/overlay_page.h"

#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/lock_down.h"
#include "ui/context/text_routines.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/preview/preview_code.h"
#include "ui/preview/watermark_render.h"

#include "rules/paper_rules.h"
#include "rules/wide_string.h"

#include <dlgctl/dlgctl.h>
#include <winplat/comctl.h>
#include <winplat/gdi.h>
#include <winplat/loader.h>
#include <winplat/user_controls.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr int kTemplate = 31;
constexpr int kPreview = 804;
constexpr int kPreviewCaption = 805;
constexpr int kSummary = 806;
constexpr int kOff = 809;
constexpr int kPrintWithFile = 810;
constexpr int kRecordFile = 811;
constexpr int kOptionsButton = 812;
constexpr int kFileGroupFirst = 813;
constexpr int kHistoryList = 814;
constexpr int kInfoList = 816;
constexpr int kFileButton = 817;
constexpr int kFileGroupLast = 819;
constexpr int kUseOnce = 818;
constexpr int kDefaults = 820;

// The placeholder text shown when no file is chosen; a path equal to it is treated as no file at
// all.
constexpr UINT kNoFileText = 3700;
constexpr UINT kChooseFileText = 1340;
constexpr UINT kNameFileText = 1341;
constexpr UINT kMarkSame = 1346;
constexpr UINT kMarkDifferent = 1347;
constexpr UINT kUnknownPaperText = 1348;
constexpr UINT kPaperLabel = 1490;
constexpr UINT kOrientationLabel = 1491;
constexpr UINT kResolutionLabel = 1478;
constexpr UINT kColourLabel = 1494;
constexpr UINT kColourText = 1085;
constexpr UINT kMonochromeText = 1086;
constexpr UINT kPostcardName = 914;
constexpr UINT kPostcardText = 4008;
// 3709 portrait, 3710 landscape, 3711 and 3712 the same disabled: names of bitmaps.
constexpr UINT kPortraitPicture = 3709;

// Which of the sheet's list-sized flags is this page's.
constexpr std::size_t kInfoListSizedFlag = 1;

// The overlay file's header (512 bytes) and trailer (40 bytes) as the sheet copied them.
constexpr std::size_t kHeaderState = 32;
// Byte offsets into scOverlayHeader: the 512-byte header comes first, then the trailer, and each
// trailer field is a 4-byte value.
constexpr std::size_t kHeaderName = 72;
constexpr std::size_t kHeaderNameBytes = 256;
constexpr std::size_t kTrailer = 512;
constexpr std::size_t kTrailerPaper = kTrailer + 8;
constexpr std::size_t kTrailerOrientation = kTrailer + 16;
constexpr std::size_t kTrailerResolutionAcross = kTrailer + 20;
constexpr std::size_t kTrailerResolutionDown = kTrailer + 24;
constexpr std::size_t kTrailerColourMode = kTrailer + 28;
constexpr std::size_t kTrailerColourDepth = kTrailer + 32;
// The header's state word must equal this before any trailer field is shown.
constexpr DWORD kOverlayComplete = 0x101;

// Builds the value from four bytes, least significant first, whatever the host order is; bytes 01
// 01 00 00 give 0x101.
DWORD copied_u32(const SheetContext* context, std::size_t offset) {
  const BYTE* b = context->scOverlayHeader + offset;
  return static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 | static_cast<DWORD>(b[2]) << 16 |
         static_cast<DWORD>(b[3]) << 24;
}

// Recorded and current values are compared as the overlay check compares them: as 16-bit values.
bool same_value(DWORD recorded, int current) { return static_cast<WORD>(recorded) == static_cast<WORD>(current); }

// The line's leading mark says whether the recorded value agrees with the current setting.
UINT mark_of(bool same) { return same ? kMarkSame : kMarkDifferent; }

// The text id is combined with the sheet's language code by bitwise OR; only the button text and
// the info-line texts go through this.
UINT language_id(const SheetContext* context, UINT id) { return id | context->scLangCode; }

void set_enabled(HWND page, int id, bool on) {
  if (const HWND control = GetDlgItem(page, id)) EnableWindow(control, on ? TRUE : FALSE);
}

void update_preview(HWND page, SheetContext* context) { UpdatePreviewAndSummary(page, context, kSummary, TRUE); }

void refresh_watermark_preview(SheetContext* context) {
  const DRIVER_DEVMODE& d = *context->scDevMode;
  WatermarkEntry* entry = nullptr;
  // A watermark entry is passed only when the list exists and the DEVMODE's index is inside it;
  // otherwise the preview gets null with the watermark setting.
  if (context->scWatermarkList != nullptr && d.dmpWatermarkIndex < context->scWatermarkCount) {
    entry = &context->scWatermarkList[d.dmpWatermarkIndex];
  }
  SetPreviewWatermarkScale(context, entry, d.dmpWatermark);
}

UINT paper_name(const SheetContext* context, DWORD paper) {
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  if (descriptor == nullptr) return kUnknownPaperText;
  // The scan stops at the smaller of the declared count and the array's capacity, so a count
  // larger than the array cannot take it past its end.
  const std::size_t count = std::min<std::size_t>(descriptor->mdPaperCount, std::size(descriptor->mdPaperList));
  for (std::size_t i = 0; i < count; ++i) {
    if (static_cast<DWORD>(descriptor->mdPaperList[i].value) != paper) continue;
    const UINT name = static_cast<UINT>(descriptor->mdPaperList[i].string_id);
    // The postcard's list name is replaced by a separate postcard text; a paper value not in the
    // list, or a missing descriptor, gives the unknown-paper text.
    return name == kPostcardName ? kPostcardText : name;
  }
  return kUnknownPaperText;
}

// The resolution list's text for a recording made at across x down dots per inch; 600 dpi with
// more than one bit per dot is named as the list entry before 600. 0 when the list has none.
UINT resolution_name(const SheetContext* context, DWORD across, DWORD down, DWORD depth) {
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  // Only square resolutions are named; 600 by 300 gives 0 and the line shows no value.
  if (descriptor == nullptr || across != down) return 0;
  const OPTION* list = descriptor->mdResolutionList;
  const std::size_t count = std::min<std::size_t>(descriptor->mdResolutionCount, std::size(descriptor->mdResolutionList));
  for (std::size_t i = 0; i < count; ++i) {
    if (static_cast<DWORD>(list[i].value) != across) continue;
    // For example, 600 dpi with depth 2 gives the text of the entry just before 600; when 600 is
    // the list's first entry there is none, and the result is 0.
    if (across == 600 && depth != 1) return i > 0 ? static_cast<UINT>(list[i - 1].string_id) : 0;
    return static_cast<UINT>(list[i].string_id);
  }
  return 0;
}

// The recorded name: 8-bit text in a 256-byte field of the header, not necessarily terminated.
void recorded_name(const SheetContext* context, WCHAR (&out)[257]) {
  CHAR field[kHeaderNameBytes + 1];
  std::memcpy(field, context->scOverlayHeader + kHeaderName, kHeaderNameBytes);
  // The 257th byte ends the text even when all 256 recorded bytes are used.
  field[kHeaderNameBytes] = 0;
  AStrToWStr(out, field, static_cast<INT>(std::size(out)));
}

void show_info_lines_again(HWND page) {
  // Redraws the owner-drawn info lines so that they show the header that was just read.
  if (const HWND list = GetDlgItem(page, kInfoList)) InvalidateRect(list, nullptr, TRUE);
}

// The path the sheet was opened with, when the overlay is on, joins the history (or is found in
// it) and is the chosen entry, so that the first refresh keeps it.
void adopt_opened_path(SheetContext* context) {
  const DRIVER_DEVMODE& d = *context->scDevMode;
  // Acts only when the overlay is on and a path is set; with overlay off, the first refresh
  // replaces the path from the history.
  if (context->scSettings == nullptr || d.dmpOverlay != 1 || d.dmpOverlayFile[0] == 0) return;
  WCHAR no_file[MAX_PATH];
  copy_text(no_file, MAX_PATH, LoadUIString(context->scLangLib, kNoFileText));
  // The placeholder text is not a real file, so it never enters the history.
  if (WStrCmp(d.dmpOverlayFile, no_file) == 0) return;
  WCHAR path[MAX_PATH];
  copy_text(path, MAX_PATH, d.dmpOverlayFile);
  // Index 0 is chosen before the path is put at the front, so the refresh that follows copies this
  // same path back into the DEVMODE.
  context->scSelHistory = 0;
  SelectOverlayHistory(context, 0, path);
}

// PSN_SETACTIVE: the chosen file's header is read afresh.
void refresh_on_activation(SheetContext* context, HWND page) {
  // Clearing the flag makes UpdateOverlayPage read the header again; the rotation flag is set only
  // after that refresh.
  context->scOverlayHeaderRead = 0;
  UpdateOverlayPage(page, context);
  context->scOverlayRotationFits = 1;
}

BOOL leave_check(SheetContext* context, HWND page) {
  return CheckSettingCombination(page, context, kTemplate, kCheckPageLeave, 0, 0);
}

// The history entry chosen on this page becomes the newest.
void apply_history(SheetContext* context, HWND /*page*/) {
  // Entry 0 is already the newest and needs nothing. Any other choice is moved to the front with
  // no new path, and the index returns to 0 to point at it there.
  if (context->scSelHistory != 0) {
    SelectOverlayHistory(context, context->scSelHistory, nullptr);
    context->scSelHistory = 0;
  }
}

constexpr PageTraits kOverlayTraits{kTemplate, 822,         1213, kHelpOverlay, refresh_on_activation,
                                    leave_check, apply_history, false};

// 810 and 811: print with the file or record into it, once the check agrees.
void switch_overlay_on(SheetContext* context, HWND page, int control, BYTE mode) {
  // Clicks that leave this radio unchecked change nothing.
  if (IsDlgButtonChecked(page, control) != BST_CHECKED) return;
  DRIVER_DEVMODE& d = *context->scDevMode;
  // When the check refuses, the overlay is turned off, the page is redrawn so the radios show Off
  // again, and focus moves to Off.
  if (!CheckSettingCombination(page, context, kTemplate, control, 0, 0)) {
    d.dmpOverlay = 0;
    UpdateOverlayPage(page, context);
    SetFocus(GetDlgItem(page, kOff));
    return;
  }
  d.dmpOverlay = 1;
  d.dmpOverlayMode = mode;
  // Record mode, 2, labels the file button for naming a file; print mode, 1, labels it for
  // choosing one.
  SetOverlayFileButtonText(context, page, mode == 2 ? TRUE : FALSE);
  EnableOverlayFileGroup(context->scLangLib, page, TRUE);
  update_preview(page, context);
  UpdateOverlayPage(page, context);
}

BOOL on_command(SheetContext* context, HWND page, WORD id, WORD code) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  switch (id) {
    case kOff:
      // When the check refuses turning the overlay off, the page is only redrawn, which puts the
      // radio back on the current mode.
      if (CheckSettingCombination(page, context, kTemplate, kOff, 0, 0)) {
        d.dmpOverlay = 0;
        EnableOverlayFileGroup(context->scLangLib, page, FALSE);
        update_preview(page, context);
      } else {
        UpdateOverlayPage(page, context);
      }
      return TRUE;
    case kPrintWithFile:
      switch_overlay_on(context, page, kPrintWithFile, 1);
      return TRUE;
    case kRecordFile:
      switch_overlay_on(context, page, kRecordFile, 2);
      return TRUE;
    case kOptionsButton:
      update_preview(page, context);
      SetFocus(GetDlgItem(page, kOptionsButton));
      return TRUE;
    case kHistoryList:
      // Only a selection change matters. An index outside the history keeps the last choice, and
      // either way the header is read again on the refresh.
      if (code == CBN_SELCHANGE) {
        const LRESULT chosen = SendDlgItemMessageW(page, kHistoryList, CB_GETCURSEL, 0, 0);
        if (chosen >= 0 && chosen < kOverlayHistoryCount) context->scSelHistory = static_cast<INT>(chosen);
        context->scOverlayHeaderRead = 0;
        UpdateOverlayPage(page, context);
      }
      return TRUE;
    case kFileButton:
      // The button itself only causes a refresh with a fresh header read and the rotation flag
      // set.
      context->scOverlayHeaderRead = 0;
      context->scOverlayRotationFits = 1;
      UpdateOverlayPage(page, context);
      SetFocus(GetDlgItem(page, kFileButton));
      return TRUE;
    case kUseOnce:
      // Changes only the use-once flag and the preview; no check is asked for this.
      d.dmpOverlayOnce = IsDlgButtonChecked(page, kUseOnce) == BST_CHECKED ? 1 : 0;
      update_preview(page, context);
      return TRUE;
    case kDefaults:
      ResetSettingsGroup(context, kGroupOverlay);
      // The overlay stays off after a reset, whatever the group's defaults hold.
      d.dmpOverlay = 0;
      UpdateOverlayPage(page, context);
      SetFocus(GetDlgItem(page, kDefaults));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// ---- The page --------------------------------------------------------------------------------------

OverlayInfoLine DescribeOverlayInfoLine(SheetContext* context, int item, bool disabled) {
  OverlayInfoLine line{};
  // An all-zero line, with no mark, label, value, picture or name, is the result whenever the
  // header has not been read.
  if (context == nullptr || context->scDevMode == nullptr || context->scOverlayHeaderRead == 0) return line;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  WCHAR no_file[MAX_PATH];
  copy_text(no_file, MAX_PATH, LoadUIString(context->scLangLib, kNoFileText));
  // For the placeholder path, the read flag is cleared, so the next refresh tries to read again.
  if (WStrCmp(d.dmpOverlayFile, no_file) == 0) {
    context->scOverlayHeaderRead = 0;
    return line;
  }
  // An incomplete recording shows empty lines rather than trailer values that may be meaningless.
  if (copied_u32(context, kHeaderState) != kOverlayComplete) return line;

  const DWORD paper = copied_u32(context, kTrailerPaper);
  const DWORD orientation = copied_u32(context, kTrailerOrientation);
  const DWORD across = copied_u32(context, kTrailerResolutionAcross);
  const DWORD down = copied_u32(context, kTrailerResolutionDown);
  const DWORD colour_mode = copied_u32(context, kTrailerColourMode);
  const DWORD depth = copied_u32(context, kTrailerColourDepth);
  switch (item) {
    case 0:
      // Only the low 16 bits are compared, so a recorded 0x10009 agrees with a current 9.
      line.mark = mark_of(same_value(paper, d.dmPaperSize));
      line.label = kPaperLabel;
      line.value = paper_name(context, paper);
      break;
    case 1:
      line.mark = mark_of(same_value(orientation, d.dmOrientation));
      line.label = kOrientationLabel;
      // Starts at 3709, adds 1 when the recording is not portrait and 2 when the line is disabled,
      // so a disabled landscape line uses 3712.
      line.picture = kPortraitPicture + (orientation == 1 ? 0u : 1u) + (disabled ? 2u : 0u);
      break;
    case 2: {
      // A recorded colour mode of 2 compares against the colour depth; any other mode compares
      // against the monochrome depth.
      const BYTE current_depth = colour_mode == 2 ? d.dmpBitPerColor : d.dmpMonoBitPerColor;
      // Resolution matches only when the dots per inch and the bit depth both agree.
      line.mark = mark_of(same_value(across, d.dmPrintQuality) && depth == current_depth);
      line.label = kResolutionLabel;
      line.value = resolution_name(context, across, down, depth);
      break;
    }
    case 3:
      line.mark = mark_of(same_value(colour_mode, d.dmColor));
      line.label = kColourLabel;
      line.value = colour_mode == 2 ? kColourText : kMonochromeText;
      break;
    case 4:
      // The name line has no mark, label or value, only the recorded file name.
      recorded_name(context, line.name);
      break;
    default:
      break;
  }
  return line;
}

void EnableOverlayFileGroup(HMODULE /*languageLibrary*/, HWND page, BOOL enable) {
  // The loop enables ids 813 through 819, which covers the history list, the info list, the file
  // button and use-once.
  for (int id = kFileGroupFirst; id <= kFileGroupLast; ++id) set_enabled(page, id, enable != FALSE);
  // The options button stays disabled in record mode even while the group is on.
  set_enabled(page, kOptionsButton, enable != FALSE && IsDlgButtonChecked(page, kRecordFile) != BST_CHECKED);
}

void SetOverlayFileButtonText(SheetContext* context, HWND page, BOOL record) {
  if (const HWND button = GetDlgItem(page, kFileButton)) {
    const UINT text = record ? kNameFileText : kChooseFileText;
    SetWindowTextW(button, LoadUIString(context->scLangLib, language_id(context, text)));
  }
}

void UpdateOverlayPage(HWND page, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr || context->scSettings == nullptr) return;
  DRIVER_DEVMODE& d = *context->scDevMode;

  // The default of 2 is replaced only for staple kind 6, by the feed direction of the poster paper
  // when a poster is set, or else of the output paper.
  d.dmp1016 = 2;
  if (d.dmpStapleKind == 6) {
    const int paper = d.dmpPoster != 0 ? d.dmpPosterPaper : d.dmpOutputPaper;
    d.dmp1016 = static_cast<BYTE>(uirules::GetFeedDirection(context->scModule, &d, paper));
  }

  // Overlay off picks Off; otherwise mode 2 picks record and every other mode picks print.
  const int choice = d.dmpOverlay == 0 ? kOff : d.dmpOverlayMode == 2 ? kRecordFile : kPrintWithFile;
  CheckRadioButton(page, kOff, kRecordFile, choice);

  // An out-of-range index falls back to entry 0 before it is used to index the history.
  if (context->scSelHistory < 0 || context->scSelHistory >= kOverlayHistoryCount) context->scSelHistory = 0;
  const auto& history = context->scSettings->sbOverlayHistory;
  // The DEVMODE path is always overwritten from the chosen history entry.
  copy_text(d.dmpOverlayFile, MAX_PATH, history[context->scSelHistory]);
  if (const HWND list = GetDlgItem(page, kHistoryList)) {
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // History entries are added in order, so a list position is the same as its history index.
    for (const auto& path : history) SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(path));
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(context->scSelHistory), 0);
  }

  SetOverlayFileButtonText(context, page, d.dmpOverlayMode == 2 ? TRUE : FALSE);
  CheckDlgButton(page, kUseOnce, d.dmpOverlayOnce != 0 ? BST_CHECKED : BST_UNCHECKED);
  EnableOverlayFileGroup(context->scLangLib, page, d.dmpOverlay == 1 ? TRUE : FALSE);

  if (const HWND list = GetDlgItem(page, kInfoList)) {
    // The info list is sized once per sheet: each column spans the whole list width, and each line
    // is a quarter of its height, so 120 pixels gives 30-pixel lines.
    if (context->scListSized[kInfoListSizedFlag] == 0) {
      RECT client{};
      GetClientRect(list, &client);
      SendMessageW(list, LB_SETCOLUMNWIDTH, static_cast<WPARAM>(client.right - client.left), 0);
      SendMessageW(list, LB_SETITEMHEIGHT, 0, (client.bottom - client.top) / 4);
      context->scListSized[kInfoListSizedFlag] = 1;
    }
    WCHAR item_text[MAX_PATH];
    copy_text(item_text, MAX_PATH, LoadUIString(context->scLangLib, kNoFileText));
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (int item = 0; item < kOverlayInfoLineCount; ++item) {
      // Every line carries the same placeholder text. The item data holds the line's number, which
      // is what the drawing code uses to choose what to show.
      const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item_text));
      if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), item);
    }
  }

  refresh_watermark_preview(context);
  update_preview(page, context);
  // The header is read after the list has been refilled, and then the lines are invalidated so
  // they show the new values.
  if (context->scOverlayHeaderRead == 0) {
    ReadOverlayFileHeader(context);
    show_info_lines_again(page);
  }
  LockDownPageControls(page, context);
}

void DrawOverlayInfoItem(const DRAWITEMSTRUCT* item, SheetContext* context) {
  if (item == nullptr || context == nullptr) return;
  const HDC dc = item->hDC;
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  const COLORREF old_background = SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  // The text colour is changed only for disabled lines; CLR_INVALID marks that there is nothing to
  // restore.
  const COLORREF old_text = disabled ? SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW)) : CLR_INVALID;

  const ULONG_PTR data = item->itemData;
  // Item data outside the line range becomes -1, which describes an empty line.
  const int line_index = data < static_cast<ULONG_PTR>(kOverlayInfoLineCount) ? static_cast<int>(data) : -1;
  const OverlayInfoLine line = DescribeOverlayInfoLine(context, line_index, disabled);
  WCHAR text[1024];
  text[0] = 0;
  // Ids of 0 are skipped, so a line shows only the parts it has, in the order mark, label, value,
  // and then the name.
  for (const UINT id : {line.mark, line.label, line.value}) {
    if (id != 0) append_text(text, std::size(text), LoadUIString(context->scLangLib, language_id(context, id)));
  }
  append_text(text, std::size(text), line.name);
  const UINT length = static_cast<UINT>(lstrlenW(text));
  RECT whole = item->rcItem;
  // ETO_OPAQUE fills the whole item rectangle with the background colour, which erases whatever
  // the line showed before.
  ExtTextOutW(dc, whole.left, whole.top, ETO_OPAQUE, &whole, text, length, nullptr);

  // The recorded orientation's picture fills the rest of the line after the text.
  const DRVMODULE* module = context->scModule;
  // The picture is drawn only when the module supplies a drawing routine in its dialog table.
  if (line.picture != 0 && module != nullptr && module->dialog_table != nullptr &&
      module->dialog_table[kSlotDrawBitmap] != nullptr) {
    WCHAR picture[64];
    copy_text(picture, std::size(picture), LoadUIString(context->scLangLib, line.picture));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(length), &extent);
    // The picture's area starts where the measured text ends and runs to the right edge.
    RECT place{whole.left + extent.cx, whole.top, whole.right, whole.bottom};
    const auto palette = static_cast<HPALETTE>(module->palette);
    // The module's palette is selected and realised only when one exists, and the previous one is
    // put back afterwards.
    const HPALETTE old_palette = palette != nullptr ? SelectPalette(dc, palette, FALSE) : nullptr;
    if (palette != nullptr) RealizePalette(dc);
    // MM_TEXT makes the place rectangle count in device pixels while the bitmap is drawn.
    const int old_mapping = SetMapMode(dc, MM_TEXT);
    const auto draw_bitmap = winplat::proc_cast<PFN_DrawBitmap>(module->dialog_table[kSlotDrawBitmap]);
    draw_bitmap(dc, MXB_NOSTRETCH | MXB_KEYCOLOUR, picture, &place);
    // SetMapMode returns 0 when it fails, and then there is no earlier mode to restore.
    if (old_mapping != 0) SetMapMode(dc, old_mapping);
    if (old_palette != nullptr) SelectPalette(dc, old_palette, FALSE);
  }

  if (old_text != CLR_INVALID) SetTextColor(dc, old_text);
  SetBkColor(dc, old_background);
  // The line the list's focus stands on shows it, so a person sees where Tab brought it.
  if ((item->itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &whole);
}

BOOL OverlayPageProc(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SendDlgItemMessageW(page, kPreview, MXBM_SETCONTEXT, 0, reinterpret_cast<LPARAM>(context));
      // The rotation flag is set before the first refresh, just as on activation and on the file
      // button.
      context->scOverlayRotationFits = 1;
      LoadPageTexts(context, page, kTemplate);
      if (const HWND caption = GetDlgItem(page, kPreviewCaption)) {
        ShowWindow(caption, SW_HIDE);
        EnableWindow(caption, FALSE);
      }
      // The opened path must join the history before the refresh below overwrites the DEVMODE path
      // from it.
      adopt_opened_path(context);
      // Marked as read, so this first refresh does not read it; the PSN_SETACTIVE that follows does.
      context->scOverlayHeaderRead = 1;
      UpdateOverlayPage(page, context);
      // Clearing the applied flag means the refresh during initialisation is not treated as an
      // applied change.
      context->scFlags &= ~kSheetPageApplied;
      return TRUE;
    case WM_COMMAND:
      return on_command(context, page, LOWORD(wParam), HIWORD(wParam));
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Draw requests for other controls go to the shared page handling.
      if (item == nullptr || item->CtlID != static_cast<UINT>(kInfoList)) break;
      if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
        DrawOverlayInfoItem(item, context);
        return TRUE;
      }
      // Draw actions other than entire, select or focus are left unhandled.
      if (item->itemAction != ODA_FOCUS) return FALSE;
      DrawFocusRect(item->hDC, &item->rcItem);
      return TRUE;
    }
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      // Apply goes to ApplyPage with this page's traits, which promote the chosen history entry;
      // it returns here and never reaches the shared handling.
      if (header != nullptr && header->code == static_cast<UINT>(PSN_APPLY)) {
        ApplyPage(kOverlayTraits, context, page);
        return FALSE;
      }
      break;
    }
    default:
      break;
  }
  return static_cast<BOOL>(HandleCommonPageMessage(kOverlayTraits, context, page, message, wParam, lParam));
}

// Forwards every message unchanged to OverlayPageProc.
BOOL OverlayPageHandler(SheetContext* context, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return OverlayPageProc(context, window, message, wParam, lParam);
}
