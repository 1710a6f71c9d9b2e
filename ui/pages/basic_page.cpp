// The Basic page: its refresh, its commands, its leave check and its own apply step.
//
// Every change goes through the central check first and is followed by a refresh, so that a
// refused change shows the old value again. Copies typed outside the limits are judged before any
// road that refreshes the page or opens a dialog on its settings, as leaving the page judges
// them, so that no road drops them unseen. The apply step rebuilds the watermark list ini from
// the settings file the sheet last used, one language at a time, and only from a file that can
// still be read: a file moved away since, or one that lacks a language, must not wipe the lists
// that the ini holds.
#include "ui/pages/basic_page.h"

#include "ui/checks/paper_checks.h"
#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/devmode_defaults.h"
#include "ui/context/file_rewrite.h"
#include "ui/context/lock_down.h"
#include "ui/context/paper_sources.h"
#include "ui/context/text_routines.h"
#include "ui/files/watermark_list.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/pages/layout_pages_common.h"
#include "ui/preview/preview_code.h"
#include "ui/preview/watermark_render.h"

#include "rules/paper_rules.h"

#include <dlgctl/dlgctl.h>
#include <winplat/comctl.h>
#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/user.h>

namespace {

constexpr int kPreviewCaption = 106;
constexpr int kPreview = 105;
constexpr UINT kCustomSuffix = 3701;
constexpr UINT kPortraitPicture = 3707;
constexpr UINT kLandscapePicture = 3708;
constexpr UINT kBinNameShown = 1066;
constexpr UINT kBinNameInstead = 1072;
constexpr SHORT kAutomaticSource = 7;
constexpr BYTE kPostcardFlag = 0x80;
constexpr int kPostcardPaper = 43;
constexpr int kSpinFormatCount = 1;
constexpr int kUserIdCharacters = 15;
// The watermark list ini holds one pair of sections per language, in this order.
constexpr WORD kWatermarkLanguages[] = {0x1000, 0x0000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000, 0xF000};

HWND item(HWND page, int id) { return GetDlgItem(page, id); }

void hide_and_disable(HWND page, int id) {
  if (const HWND control = item(page, id)) {
    ShowWindow(control, SW_HIDE);
    EnableWindow(control, FALSE);
  }
}

void focus(HWND page, int id) {
  if (const HWND control = item(page, id)) SetFocus(control);
}

const MODEL_DESCRIPTOR* descriptor_of(const SheetContext* context) {
  return context != nullptr ? uirules::descriptor_of(context->scModule) : nullptr;
}

// A text of the sheet's language; plain ids (picture names, fixed item texts) without the code.
void language_text(const SheetContext* context, UINT id, WCHAR* out, int capacity) {
  copy_text(out, static_cast<std::size_t>(capacity), LoadUIString(context->scLangLib, id | context->scLangCode));
}
void plain_text(const SheetContext* context, UINT id, WCHAR* out, int capacity) {
  copy_text(out, static_cast<std::size_t>(capacity), LoadUIString(context->scLangLib, id));
}

LRESULT combo(HWND page, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendDlgItemMessageW(page, id, message, wParam, lParam);
}

LPARAM selected_data(HWND page, int id) {
  const LRESULT index = combo(page, id, CB_GETCURSEL);
  return index < 0 ? CB_ERR : static_cast<LPARAM>(combo(page, id, CB_GETITEMDATA, static_cast<WPARAM>(index)));
}

void add_item(HWND page, int id, int index, const WCHAR* text, LPARAM data) {
  combo(page, id, CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  combo(page, id, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

void fill_paper_list(HWND page, SheetContext* context) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(context);
  combo(page, kBasicPaperList, CB_RESETCONTENT);
  if (descriptor == nullptr) return;
  int selected = 0;
  for (int i = 0; i < descriptor->mdPaperCount && i < 40; ++i) {
    const int paper = descriptor->mdPaperList[i].value;
    WCHAR text[256];
    PaperDisplayText(context, paper, PaperList::Job, text, 256);
    if (paper == kCustomPaper) {
      WCHAR suffix[64];
      plain_text(context, kCustomSuffix, suffix, 64);
      append_text(text, 256, suffix);
    }
    add_item(page, kBasicPaperList, i, text, paper);
    if (paper == context->scDevMode->dmPaperSize) selected = i;
  }
  combo(page, kBasicPaperList, CB_SETCURSEL, static_cast<WPARAM>(selected));
}

void show_orientation(HWND page, SheetContext* context) {
  const bool landscape = context->scDevMode->dmOrientation == 2;
  CheckRadioButton(page, kBasicPortrait, kBasicLandscape, landscape ? kBasicLandscape : kBasicPortrait);
  if (const HWND picture = item(page, kBasicOrientationPicture)) {
    WCHAR name[64];
    plain_text(context, landscape ? kLandscapePicture : kPortraitPicture, name, 64);
    SetWindowTextW(picture, name);
    InvalidateRect(picture, nullptr, TRUE);
    UpdateWindow(picture);
  }
}

const SHORT* copies_limits(const SheetContext* context) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(context);
  return descriptor != nullptr ? descriptor->mdUiLimits.copies_limits : nullptr;
}

void show_copies(HWND page, SheetContext* context) {
  const SHORT* limits = copies_limits(context);
  combo(page, kBasicCopiesEdit, EM_LIMITTEXT, 3);
  combo(page, kBasicCopiesSpin, MXBM_SETBUDDY, kBasicCopiesEdit, kSpinFormatCount);
  combo(page, kBasicCopiesSpin, MXBM_SETRANGE, static_cast<WPARAM>(limits != nullptr ? limits[1] : 1),
        limits != nullptr ? limits[0] : 999);
  combo(page, kBasicCopiesSpin, MXBM_SETVALUE, static_cast<WPARAM>(context->scDevMode->dmCopies));
  WCHAR text[32] = {};
  combo(page, kBasicCopiesSpin, MXBM_FORMATVALUE, 0, reinterpret_cast<LPARAM>(text));
  SetDlgItemTextW(page, kBasicCopiesEdit, text);
}

// The installed sources; a source the DEVMODE names that is no longer installed (an option tray
// taken out) gives way to automatic selection.
void fill_source_list(HWND page, SheetContext* context) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  combo(page, kBasicSourceList, CB_RESETCONTENT);
  BinRow rows[kMaxBinRows];
  const int count = GetBinList(context->scModule, &d, kBinListRequest, rows);
  int selected = -1;
  for (int i = 0; i < count; ++i) {
    const UINT id = rows[i].stringId == static_cast<INT>(kBinNameShown) ? kBinNameInstead : static_cast<UINT>(rows[i].stringId);
    WCHAR text[128];
    language_text(context, id, text, 128);
    add_item(page, kBasicSourceList, i, text, rows[i].source);
    if (rows[i].source == d.dmDefaultSource) selected = i;
  }
  if (selected < 0) {
    d.dmDefaultSource = kAutomaticSource;
    selected = 0;
  }
  combo(page, kBasicSourceList, CB_SETCURSEL, static_cast<WPARAM>(selected));
}

void fill_media_list(HWND page, SheetContext* context) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(context);
  combo(page, kBasicMediaList, CB_RESETCONTENT);
  if (descriptor == nullptr) return;
  int selected = -1;
  for (int i = 0; i < descriptor->mdMediaCount && i < 7; ++i) {
    WCHAR text[128];
    language_text(context, static_cast<UINT>(descriptor->mdMediaList[i].string_id), text, 128);
    add_item(page, kBasicMediaList, i, text, descriptor->mdMediaList[i].value);
    if (static_cast<DWORD>(descriptor->mdMediaList[i].value) == context->scDevMode->dmpMediaType) selected = i;
  }
  combo(page, kBasicMediaList, CB_SETCURSEL, static_cast<WPARAM>(selected));
}

// The preview's watermark is the list's entry the DEVMODE names; an index past the list (a
// settings file's list may be shorter) names none.
void refresh_previews(HWND page, SheetContext* context) {
  const DRIVER_DEVMODE& d = *context->scDevMode;
  WatermarkEntry* entry = nullptr;
  if (context->scWatermarkList != nullptr && d.dmpWatermarkIndex < context->scWatermarkCount) {
    entry = &context->scWatermarkList[d.dmpWatermarkIndex];
  }
  SetPreviewWatermarkScale(context, entry, entry != nullptr ? d.dmpWatermark : 0);
  UpdatePreviewAndSummary(page, context, kBasicSummary, TRUE);
  LockDownPageControls(page, context);
}

void keep_custom_size(SheetContext* context) { keep_user_size(context->scDevMode, context->scSettings); }

// The user size taken without its dialog is the one kept, not the size of the paper before it;
// where none within the limits is kept, the one the dialog would show first.
void take_kept_user_size(SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(context);
  if (context->scSettings != nullptr && descriptor != nullptr) {
    const UI_LIMITS& limits = descriptor->mdUiLimits;
    const INT length = context->scSettings->sbCustomLength;
    const INT width = context->scSettings->sbCustomWidth;
    if (length < limits.user_length_limits[1] || length > limits.user_length_limits[0] ||
        width < limits.user_width_limits[1] || width > limits.user_width_limits[0]) {
      ResetSettingsGroup(context, kGroupUserPaperSize);
    }
    d->dmPaperLength = static_cast<SHORT>(context->scSettings->sbCustomLength);
    d->dmPaperWidth = static_cast<SHORT>(context->scSettings->sbCustomWidth);
  }
  uirules::ApplyPaperSize(context->scModule, d, kCustomPaper);
}

void recompute_geometry(SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  uirules::ApplyPaperSize(context->scModule, d, d->dmPaperSize);
  uirules::ApplyOutputPaperSize(context->scModule, d, GetEffectivePaper(context));
  keep_custom_size(context);
}

// The user size opens its dialog when the choice ends on it; the arrows passing over it on the
// closed list take it with the size the person last gave, which the page then shows, so that
// leaving the list there (Tab, Enter, OK, Apply) prints that size.
void choose_paper(HWND page, SheetContext* context, ListChoice choice) {
  const LPARAM chosen = selected_data(page, kBasicPaperList);
  if (chosen != CB_ERR) {
    const DRIVER_DEVMODE& d = *context->scDevMode;
    // The check weighs the paper that is fed: fit-to-paper and N-up keep their own.
    const INT_PTR fed = d.dmpFitToPaper != 0 ? d.dmpFitPaper : (d.dmpNup != 0 ? d.dmpNupPaper : chosen);
    if (CheckSettingCombination(page, context, 17, kBasicPaperList, fed, 0)) {
      if (chosen == kCustomPaper && choice == ListChoice::Final) {
        SendMessageW(page, WM_COMMAND, kBasicOpenUserSize, 0);
      } else if (chosen == kCustomPaper) {
        take_kept_user_size(context);
      } else {
        uirules::ApplyPaperSize(context->scModule, context->scDevMode, static_cast<int>(chosen));
      }
      keep_custom_size(context);
    }
  }
  UpdateBasicPage(page, context);
}

void set_orientation(HWND page, SheetContext* context, int control, SHORT orientation) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  const int own = orientation == 1 ? kBasicPortrait : kBasicLandscape;
  const int other = orientation == 1 ? kBasicLandscape : kBasicPortrait;
  if (d.dmOrientation != orientation) {
    if (CheckSettingCombination(page, context, kBasicTemplate, control, 0, 0)) {
      d.dmOrientation = orientation;
      recompute_geometry(context);
      focus(page, own);
    } else {
      focus(page, other);
    }
  }
  UpdateBasicPage(page, context);
}

BOOL toggle_orientation(HWND page, SheetContext* context) {
  if (!CheckSettingCombination(page, context, kBasicTemplate, kBasicOrientationPicture, 0, 0)) return TRUE;
  DRIVER_DEVMODE& d = *context->scDevMode;
  d.dmOrientation = d.dmOrientation == 2 ? 1 : 2;
  recompute_geometry(context);
  focus(page, d.dmOrientation == 2 ? kBasicLandscape : kBasicPortrait);
  UpdateBasicPage(page, context);
  return TRUE;
}

// The copies as the box holds them, read as the Spin and the leave check read them, so that a
// text one of them takes (" 3", "+3") is not ignored by the other.
INT typed_copies(HWND page) { return static_cast<INT>(combo(page, kBasicCopiesSpin, MXBM_FORMATVALUE, 1, 0)); }

bool within_copies_limits(const SheetContext* context, INT copies) {
  const SHORT* limits = copies_limits(context);
  const INT low = limits != nullptr ? limits[1] : 1;
  const INT high = limits != nullptr ? limits[0] : 999;
  return copies >= low && copies <= high;
}

void copies_edit_left(HWND page, SheetContext* context) {
  const INT copies = typed_copies(page);
  if (!within_copies_limits(context, copies)) return;
  combo(page, kBasicCopiesSpin, MXBM_SETVALUE, static_cast<WPARAM>(copies));
  context->scDevMode->dmCopies = static_cast<SHORT>(copies);
}

// Copies typed outside the limits are judged, with the message of the leave check, before a road
// of the page goes on from the settings; false when they were refused. The road then stops: the
// DEVMODE stays as it was, and the box shows the text as typed, selected and with the focus, once
// the page has shown the settings again. Copies within the limits are taken, as leaving the box
// takes them.
bool judge_typed_copies(HWND page, SheetContext* context) {
  const INT copies = typed_copies(page);
  if (!within_copies_limits(context, copies) &&
      !CheckSettingCombination(page, context, kBasicTemplate, kCheckPageLeave, copies, kBasicCopiesEdit)) {
    return false;
  }
  copies_edit_left(page, context);
  return true;
}

// The roads that show the settings again in the copies box (a paper, an orientation, a source or
// a media type chosen) or hand them to a dialog (the settings file, which may save them; the user
// paper size, which a paper choice opens).
bool goes_on_from_settings(int control, WORD code) {
  switch (control) {
    case kBasicPaperList:
    case kBasicSourceList:
    case kBasicMediaList:
      return code == CBN_SELCHANGE;
    case kBasicOrientationPicture:
      return true;
    case kBasicPortrait:
    case kBasicLandscape:
    case kBasicSettingsFile:
      return code == BN_CLICKED;
    default:
      return false;
  }
}

// The settings-file dialog, on settings whose copies were judged first.
void open_settings_file(HWND page, SheetContext* context) {
  ShowSettingsFileDialog(page, context);
  SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
  UpdateBasicPage(page, context);
  focus(page, kBasicSettingsFile);
}

void copies_spun(HWND page, SheetContext* context) {
  WCHAR text[32] = {};
  const auto copies = static_cast<INT>(combo(page, kBasicCopiesSpin, MXBM_FORMATVALUE, 0, reinterpret_cast<LPARAM>(text)));
  SetDlgItemTextW(page, kBasicCopiesEdit, text);
  context->scDevMode->dmCopies = static_cast<SHORT>(copies);
}

void read_user_id(HWND page, SheetContext* context) {
  WCHAR text[kUserIdCharacters + 1] = {};
  GetDlgItemTextW(page, kBasicUserId, text, kUserIdCharacters + 1);
  copy_text(context->scDevMode->dmpUserId, kUserIdCharacters + 1, text);
}

void choose_listed(HWND page, SheetContext* context, int control) {
  const LPARAM value = selected_data(page, control);
  if (value != CB_ERR && CheckSettingCombination(page, context, kBasicTemplate, control, value, 0)) {
    if (control == kBasicSourceList) context->scDevMode->dmDefaultSource = static_cast<SHORT>(value);
    else context->scDevMode->dmpMediaType = static_cast<DWORD>(value);
  }
  UpdateBasicPage(page, context);
}

void choose_colour(HWND page, SheetContext* context, int control) {
  focus(page, control);
  context->scDevMode->dmColor = control == kBasicColour ? 2 : 1;
  UpdatePreviewAndSummary(page, context, kBasicSummary, TRUE);
}

BOOL restore_defaults(HWND page, SheetContext* context) {
  if (!CheckSettingCombination(page, context, kBasicTemplate, kBasicDefaults, 0, 0)) return TRUE;
  // The poster goes too: on a model without the poster page only the summary shows it, and
  // this is the one button that can switch it off.
  ResetSettingsGroup(context, kGroupPoster);
  ResetSettingsGroup(context, kGroupBasic);
  uirules::ApplyPaperSize(context->scModule, context->scDevMode, context->scDevMode->dmPaperSize);
  UpdateBasicPage(page, context);
  focus(page, kBasicDefaults);
  return TRUE;
}

bool is_spin_notice(WPARAM wParam, LPARAM lParam) { return HIWORD(wParam) == 0 && HIWORD(lParam) == kSpinNotifyCode; }

BOOL handle_command(HWND page, SheetContext* context, WPARAM wParam, LPARAM lParam) {
  const int control = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  const ListChoice choice =
      control == kBasicPaperList ? NoteListChoice(reinterpret_cast<HWND>(lParam), code) : ListChoice::Passing;
  if (goes_on_from_settings(control, code) && !judge_typed_copies(page, context)) {
    // The choice is not made and no dialog opens: the page shows the settings again.
    UpdateBasicPage(page, context);
    return TRUE;
  }
  switch (control) {
    case kBasicPaperList:
      if (code != CBN_SELCHANGE) return FALSE;
      choose_paper(page, context, choice);
      return TRUE;
    case kBasicOrientationPicture:
      return toggle_orientation(page, context);
    case kBasicPortrait:
    case kBasicLandscape:
      if (code != BN_CLICKED) return FALSE;
      set_orientation(page, context, control, control == kBasicPortrait ? 1 : 2);
      return TRUE;
    case kBasicCopiesEdit:
      if (is_spin_notice(wParam, lParam)) copies_spun(page, context);
      else if (code == EN_KILLFOCUS) copies_edit_left(page, context);
      return TRUE;
    case kBasicSourceList:
    case kBasicMediaList:
      if (code != CBN_SELCHANGE) return FALSE;
      choose_listed(page, context, control);
      return TRUE;
    case kBasicColour:
    case kBasicMonochrome:
      if (code != BN_CLICKED) return FALSE;
      choose_colour(page, context, control);
      return TRUE;
    case kBasicUserId:
      if (code == EN_CHANGE) read_user_id(page, context);
      return TRUE;
    case kBasicSettingsFile:
      if (code != BN_CLICKED) return FALSE;
      open_settings_file(page, context);
      return TRUE;
    case kBasicDefaults:
      return restore_defaults(page, context);
    default:
      return FALSE;
  }
}

// Leaving the page: the copies the Spin parses and the user ID are taken whatever the checks
// answer; a refusal keeps the user on the page to mend them.
BOOL leave_page(SheetContext* context, HWND page) {
  const INT copies = typed_copies(page);
  read_user_id(page, context);
  const BOOL accepted =
      CheckSettingCombination(page, context, kBasicTemplate, kCheckPageLeave, copies, kBasicCopiesEdit) &&
      CheckSettingCombination(page, context, kBasicTemplate, kCheckPageLeave,
                              reinterpret_cast<INT_PTR>(context->scDevMode->dmpUserId), kBasicUserId) &&
      CheckSettingCombination(page, context, kBasicTemplate, kCheckPageLeave, 0, 119);
  context->scDevMode->dmCopies = static_cast<SHORT>(copies);
  return accepted;
}

bool file_reads(const WCHAR* path) {
  if (path == nullptr || path[0] == 0) return false;
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// Replaces a language's lists of the ini by the settings file's, where the file holds them;
// the sheet's own list is written from memory last. The ini is rewritten whole: a write that
// fails leaves it as it was, and the person is told once.
void update_watermark_list_ini(SheetContext* context, HWND page) {
  WCHAR list_file[MAX_PATH];
  if (!watermark_list_path(context, list_file)) return;
  const WCHAR* settings_file = context->scSettingsFile;
  const bool kept = RewriteFileWhole(list_file, [&](const WCHAR* list) {
    if (file_reads(settings_file)) {
      for (const WORD language : kWatermarkLanguages) {
        WCHAR tag[8], num[40], type[40];
        GetLangTag(tag, language);
        copy_text(num, 40, u"Watermark Num ");
        append_text(num, 40, tag);
        copy_text(type, 40, u"Watermark Type ");
        append_text(type, 40, tag);
        if (static_cast<INT>(GetPrivateProfileIntW(num, u"Num", -1, settings_file)) < 0) continue;
        if (!WritePrivateProfileStringW(num, nullptr, nullptr, list) ||
            !WritePrivateProfileStringW(type, nullptr, nullptr, list)) {
          return false;
        }
      }
      if (!MergeWatermarkLists(list, settings_file)) return false;
    }
    if (context->scWatermarkList == nullptr || context->scWatermarkCount < 0) return true;
    const WORD count = static_cast<WORD>(context->scWatermarkCount);
    return WriteWatermarkList(context, context->scWatermarkList, &count, list, 1) != FALSE;
  });
  if (!kept) ReportUnsavedSettings(context, page);
}

void refresh_page(SheetContext* context, HWND page) { UpdateBasicPage(page, context); }

constexpr PageTraits kBasicTraits{kBasicTemplate, 140, 1002, kHelpBasic, refresh_page, leave_page, ApplyBasicPageStep, true};

}  // namespace

void UpdateBasicPage(HWND page, SheetContext* context) {
  if (page == nullptr || context == nullptr || context->scDevMode == nullptr) return;
  hide_and_disable(page, 103);
  fill_paper_list(page, context);
  show_orientation(page, context);
  show_copies(page, context);
  fill_source_list(page, context);
  fill_media_list(page, context);
  CheckRadioButton(page, kBasicColour, kBasicMonochrome, context->scDevMode->dmColor == 1 ? kBasicMonochrome : kBasicColour);
  combo(page, kBasicUserId, EM_LIMITTEXT, 8);
  SetDlgItemTextW(page, kBasicUserId, context->scDevMode->dmpUserId);
  hide_and_disable(page, 131);
  hide_and_disable(page, 132);
  if (context->scDevMode->dmPaperSize == kPostcardPaper) context->scDevMode->dmpPageFlags |= kPostcardFlag;
  else context->scDevMode->dmpPageFlags &= static_cast<BYTE>(~kPostcardFlag);
  refresh_previews(page, context);
}

void ApplyBasicPageStep(SheetContext* context, HWND page) {
  if (context->scSettingsFile[0] != 0) update_watermark_list_ini(context, page);
  DRIVER_DEVMODE* d = context->scDevMode;
  if (d->dmpWatermark == 1) RenderWatermarkFile(context);
  d->dmp1016 = 2;
  if (d->dmpStapleKind == 6) {
    d->dmp1016 = static_cast<BYTE>(
        uirules::GetFeedDirection(context->scModule, d, d->dmpPoster != 0 ? d->dmpPosterPaper : d->dmpOutputPaper));
  }
}

// The user paper size dialog's OK: the custom size becomes the job's paper.
void ApplyPaperSize(SheetContext* context, HWND /*page*/, int paperId) {
  uirules::ApplyPaperSize(context->scModule, context->scDevMode, paperId);
}

BOOL BasicPageHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SubclassSpinEdit(context, page, kBasicCopiesEdit);
      LoadPageTexts(context, page, kBasicTemplate);
      if (const HWND label = item(page, 110)) SetWindowTextW(label, LoadUIString(context->scLangLib, 2101 | context->scLangCode));
      if (const HWND label = item(page, 116)) SetWindowTextW(label, LoadUIString(context->scLangLib, 2104 | context->scLangCode));
      hide_and_disable(page, kPreviewCaption);
      UpdateBasicPage(page, context);
      combo(page, kPreview, MXBM_SETCONTEXT, 0, reinterpret_cast<LPARAM>(context));
      return TRUE;
    case WM_COMMAND:
      return handle_command(page, context, wParam, lParam);
    default:
      return static_cast<BOOL>(HandleCommonPageMessage(kBasicTraits, context, page, message, wParam, lParam));
  }
}
