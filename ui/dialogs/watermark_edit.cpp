// The watermark edit dialog and the bitmap file's check and file dialog (see watermark_edit.h).
//
// While the dialog is open the sheet's current watermark is the dialog's own working entry, so
// that the preview shows (and a drag moves) the edited values; OK stores that entry in the list,
// Cancel drops it, and either way the current watermark goes back to the list's chosen entry.
#include "ui/dialogs/watermark_edit.h"

#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/files/watermark_list.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_help.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/preview/preview_code.h"
#include "ui/preview/watermark_render.h"

#include "rules/module_record.h"
#include "rules/paper_rules.h"

#include <winplat/files.h>
#include <winplat/gdi.h>
#include <winplat/help.h>
#include <winplat/kernel.h>
#include <winplat/nls.h>
#include <winplat/user_controls.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The control library's messages.
constexpr UINT kSliderSetValue = WM_USER + 5;
// Sent by a slider to the dialog, with the slider's id in wParam and its value in lParam, as
// WatermarkEditProc reads them.
constexpr UINT kSliderNotify = WM_USER + 6;
constexpr UINT kSliderSetRange = WM_USER + 8;
// kPreviewSetContext hands the sheet to the preview control. When kPreviewChanged comes back, the
// size and angle sliders take the entry's values again.
constexpr UINT kPreviewSetContext = WM_USER + 17;
constexpr UINT kPreviewChanged = WM_USER + 18;

// Bits of scWatermarkEditMode. kModeBitmap picks the bitmap template over the text one; kModeNew
// adds an entry instead of editing the chosen one.
constexpr BYTE kModeBitmap = 0x2;
constexpr BYTE kModeNew = 0x4;
// The widest size range handed to the checks; ComputeSizeRange narrows it for each entry.
constexpr WORD kLargestSize = 999;
constexpr WORD kSmallestSize = 1;
// Characters the name and text edits accept. For a bitmap, the text edit holds a path and takes
// kPathLimit.
constexpr int kNameLimit = 32;
constexpr int kTextLimit = 32;
constexpr int kPathLimit = 260;
constexpr BYTE kInchUnits = 0x20;  // dmpDefType: the watermark's units are inches

// The first words of the preview's geometry that a drag measures from.
constexpr int kDragWords = 8;

// What the open dialog keeps besides the working entry: the DEVMODE's tile gaps, which the
// preview's description writes, put back when the dialog is cancelled; and the size the person
// chose (the entry's own, the slider's or the factory value). A text is typed one letter at a
// time and one letter has the largest smallest size, so each new range is applied to the chosen
// size, not to a size an earlier, shorter text forced up.
struct EditSession {
  // Allocated by start and freed by drop_working. Messages are handled only while it is set and is
  // also the sheet's current watermark.
  WatermarkEntry* working = nullptr;
  SHORT gapX = 0;
  SHORT gapY = 0;
  WORD chosen_size = 0;
};
// One session per thread; start overwrites it each time the dialog opens.
thread_local EditSession t_session;

// Offsets and gaps put back when tiling is switched off or on again; shared by every sheet of
// the process.
struct SavedPlacement {
  LONG offsetX = 0;
  LONG offsetY = 0;
  LONG gapX = 0;
  LONG gapY = 0;
};
// Written by start and switch_tiling. Read back by switch_tiling when tiling is turned the other
// way.
SavedPlacement g_saved;

// The sheet of the file dialog being run on this thread (its hook's WM_INITDIALOG brings it).
thread_local SheetContext* t_fileDialogSheet = nullptr;

bool is_bitmap(const SheetContext* context) { return (context->scWatermarkEditMode & kModeBitmap) != 0; }
bool is_new(const SheetContext* context) { return (context->scWatermarkEditMode & kModeNew) != 0; }
int template_of(const SheetContext* context) { return is_bitmap(context) ? kWatermarkBitmapTemplate : kWatermarkTextTemplate; }
// Bit 0 of the model descriptor's flags picks the second help row, the file dialog's labels and
// the Browse button's text. No descriptor counts as the bit clear.
bool letter_models(const SheetContext* context) {
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  return descriptor != nullptr && (descriptor->mdFlags & 1) != 0;
}

// A zero or negative count reads as an empty list.
WORD list_count(const SheetContext* context) {
  return context->scWatermarkCount > 0 ? static_cast<WORD>(context->scWatermarkCount) : WORD{0};
}

const WCHAR* ui_string(const SheetContext* context, UINT id) { return LoadUIString(context->scLangLib, id | context->scLangCode); }

HWND item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

void enable(HWND dialog, int id, bool on) {
  if (const HWND control = item(dialog, id)) EnableWindow(control, on ? TRUE : FALSE);
}

void set_slider(HWND dialog, int id, LONG minimum, LONG maximum, LONG value) {
  const HWND slider = item(dialog, id);
  if (slider == nullptr) return;
  SendMessageW(slider, kSliderSetRange, static_cast<WPARAM>(maximum), static_cast<LPARAM>(minimum));
  SendMessageW(slider, kSliderSetValue, static_cast<WPARAM>(value), 0);
}

// Fills a combo with rows consecutive strings from firstString, keeping each row's index as its
// item data so the value does not depend on where a row lands. A selected value outside the rows
// leaves nothing selected.
void combo_rows(HWND dialog, int id, const SheetContext* context, UINT firstString, int rows, int selected) {
  const HWND combo = item(dialog, id);
  if (combo == nullptr) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (int row = 0; row < rows; ++row) {
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ui_string(context, firstString + static_cast<UINT>(row))));
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), row);
  }
  SendMessageW(combo, CB_SETCURSEL, selected >= 0 && selected < rows ? static_cast<WPARAM>(selected) : static_cast<WPARAM>(-1), 0);
}

// Returns the item data of the selected row, or CB_ERR when there is no combo or no selection.
LRESULT combo_data(HWND dialog, int id) {
  const HWND combo = item(dialog, id);
  const LRESULT row = combo != nullptr ? SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
  return row >= 0 ? SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(row), 0) : CB_ERR;
}

bool checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// The density as the slider shows it: a rounded percentage, and back.
LONG density_percent(BYTE density) { return (density * 100) / 255 + ((density * 100) % 255 * 2) / 255; }
// Out-of-range percents are clamped first, and both directions round to nearest. Density 128 shows
// as 50 and 50 gives 128 back; 200 shows as 78, and 78 gives 199.
BYTE density_of_percent(LONG percent) {
  const LONG v = std::clamp<LONG>(percent, 0, 100);
  return static_cast<BYTE>((v * 255) / 100 + ((v * 255) % 100 * 2) / 100);
}

// ---- Fonts -----------------------------------------------------------------------------------

// The renderer's description of an entry as the size range needs it: the size, the font
// completed from the screen's fonts, and the text or the path in the ANSI code page.
void describe(const WatermarkEntry& entry, WMKINFO& info) {
  // Cleared first, so every field not set below is zero.
  std::memset(&info, 0, sizeof info);
  info.wiOn = 1;
  // A nonzero kind, a bitmap, is passed with bit 7 set; kind 0 is a text.
  info.wiKind = static_cast<BYTE>(entry.weKind != 0 ? entry.weKind | 0x80 : 0);
  info.wiSize = entry.weSize;
  info.wiStyle = entry.weStyle;
  SetWatermarkFont(entry, info.wiFont);
  // For a text, weText is copied as wide text; for a bitmap, it is the path and is converted to
  // the ANSI code page.
  if (entry.weKind == 0) {
    copy_text(info.wiText, 260, entry.weText);
  } else {
    WCHAR path[260];
    copy_text(path, 260, entry.weText);
    // The path is cut at 259 bytes and is null-terminated even when the conversion fails and
    // returns 0.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, path, -1, info.wiPath, 259, nullptr, nullptr);
    info.wiPath[bytes > 0 && bytes < 260 ? bytes : 259] = 0;
    info.wiPath[259] = 0;
  }
}

struct FaceList {
  HWND combo;
};

// Called by EnumFontsW for each face. Only TrueType faces are added, and a face already in the
// combo is not added twice. Returning 1 always continues the enumeration.
int CALLBACK add_true_type_face(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM data) {
  const HWND combo = reinterpret_cast<const FaceList*>(data)->combo;
  // Vertical-writing faces carry a leading '@'.
  if ((type & TRUETYPE_FONTTYPE) == 0 || font->lfFaceName[0] == u'@' || font->lfFaceName[0] == 0) return 1;
  if (SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(font->lfFaceName)) == CB_ERR) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(font->lfFaceName));
  }
  return 1;
}

// The face list; the entry's face selected, or the first face taken when the entry's is not there.
void fill_faces(HWND dialog, WatermarkEntry& entry) {
  const HWND combo = item(dialog, kEditFace);
  if (combo == nullptr) return;
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  FaceList list{combo};
  // Faces come from the screen's device context, which is released right after.
  if (const HDC screen = GetDC(nullptr)) {
    EnumFontsW(screen, nullptr, add_true_type_face, reinterpret_cast<LPARAM>(&list));
    ReleaseDC(nullptr, screen);
  }
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  LRESULT row = CB_ERR;
  for (LRESULT i = 0; i < count && row == CB_ERR; ++i) {
    WCHAR face[LF_FACESIZE + 1] = {};
    // A face whose text is longer than LF_FACESIZE is skipped, so it never reaches the fixed
    // buffer.
    if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) > LF_FACESIZE) continue;
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(face));
    if (std::u16string_view(face) == std::u16string_view(entry.weFaceName)) row = i;
  }
  // When the entry's face is not listed, the first face is written into the entry as well as
  // selected, so entry and combo agree. With no faces at all, CB_ERR leaves nothing selected.
  if (row == CB_ERR && count > 0) {
    row = 0;
    WCHAR face[LF_FACESIZE + 1] = {};
    if (SendMessageW(combo, CB_GETLBTEXTLEN, 0, 0) <= LF_FACESIZE) SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(face));
    std::memset(entry.weFaceName, 0, sizeof entry.weFaceName);
    copy_text(entry.weFaceName, 64, face);
  }
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

// ---- The dialog's steps ----------------------------------------------------------------------

void preview_update(HWND dialog, SheetContext* context) {
  // Nothing happens while there is no current watermark.
  if (context->scCurWatermark == nullptr) return;
  // The preview is described with the current watermark switched on; then the preview and its
  // hidden summary are redrawn.
  SetPreviewWatermark(context, context->scCurWatermark, 1, item(dialog, kEditPreview));
  UpdatePreviewAndSummary(dialog, context, kEditHiddenSummary, FALSE);
}

// A change that alters the watermark's box: the preview measures it again.
void restart(HWND dialog, SheetContext* context) {
  // Zeroes the four words after the first kDragWords of the preview's geometry, so the next update
  // measures the watermark's box anew.
  std::fill(context->scPreviewGeom + kDragWords, context->scPreviewGeom + kDragWords + 4, 0);
  preview_update(dialog, context);
}

void size_range_again(HWND dialog, SheetContext* context) {
  WatermarkEntry& e = *context->scCurWatermark;
  // Only the working entry restarts from the chosen size. Example: with a chosen size of 200, a
  // one-letter text may push the size up to 250, but the next letter's range is applied to 200
  // again.
  if (&e == t_session.working) e.weSize = t_session.chosen_size;
  // A negative print quality is passed as resolution 0.
  ComputeSizeRange(&e, kLargestSize, kSmallestSize, static_cast<WORD>(std::max<SHORT>(context->scDevMode->dmPrintQuality, 0)));
  set_slider(dialog, kEditSize, e.weSizeMin, e.weSizeMax, e.weSize);
}

void anchor_and_angle_enabled(HWND dialog, const WatermarkEntry& e) {
  // The anchor applies only to an unrotated, untiled watermark, and the angle only while no anchor
  // is set.
  enable(dialog, kEditAnchorLabel, e.weAngle == 0 && e.weRepeat == 0);
  enable(dialog, kEditAnchor, e.weAngle == 0 && e.weRepeat == 0);
  enable(dialog, kEditAngleLabel, e.weAnchor == 0);
  enable(dialog, kEditAngle, e.weAnchor == 0);
}

void text_of(HWND dialog, int id, WCHAR* out, int capacity) {
  // The buffer is zero-filled and its last character forced to 0, so out is terminated even when
  // there is no control.
  std::memset(out, 0, static_cast<std::size_t>(capacity) * sizeof(WCHAR));
  if (const HWND control = item(dialog, id)) GetWindowTextW(control, out, capacity);
  out[capacity - 1] = 0;
}

// Ends the dialog: the working entry goes, and the sheet's current watermark is the list's chosen
// entry again.
void drop_working(SheetContext* context) {
  if (t_session.working != nullptr) {
    // The current watermark is unhooked before the entry is freed, so it is left pointing at the
    // list, not at the freed entry.
    if (context->scCurWatermark == t_session.working) context->scCurWatermark = nullptr;
    FreeRecord(t_session.working);
    t_session.working = nullptr;
  }
  if (context->scWatermarkList != nullptr) {
    const BYTE index = context->scDevMode->dmpWatermarkIndex;
    // An index beyond the count falls back to the first entry.
    context->scCurWatermark = &context->scWatermarkList[index < list_count(context) ? index : 0];
  }
}

void close_dialog(HWND dialog, SheetContext* context, INT_PTR result) {
  drop_working(context);
  EndDialog(dialog, result);
}

void cancel(HWND dialog, SheetContext* context) {
  // Only the DEVMODE's tile gaps need putting back; everything else that was edited lives in the
  // working entry, which close_dialog drops.
  context->scDevMode->dmpWatermarkTileGapX = t_session.gapX;
  context->scDevMode->dmpWatermarkTileGapY = t_session.gapY;
  close_dialog(dialog, context, 0);
}

void start(HWND dialog, SheetContext* context) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  const WORD count = list_count(context);
  // Nothing to edit, or no room for another entry: the dialog does not open.
  const bool room = context->scWatermarkList != nullptr &&
                    (is_new(context) ? count < kMaxWatermarks : d.dmpWatermarkIndex < count);
  // Editing needs a chosen index below the count; adding needs fewer than kMaxWatermarks entries.
  // Without room, nothing is allocated and the dialog ends with 0.
  auto* working = room ? static_cast<WatermarkEntry*>(AllocRecord(sizeof(WatermarkEntry))) : nullptr;
  if (working == nullptr) {
    EndDialog(dialog, 0);
    return;
  }
  // The gaps are saved before anything below can change them. chosen_size starts at 0 and is set
  // once the entry is filled.
  t_session = EditSession{working, d.dmpWatermarkTileGapX, d.dmpWatermarkTileGapY};
  // The working entry becomes current before FillWatermarkEditDialog and the preview read the
  // sheet's current watermark.
  context->scCurWatermark = working;
  const int templateId = template_of(context);
  LoadPageTexts(context, dialog, templateId);
  UINT title = 0;
  if (is_new(context)) {
    // A new entry starts zeroed and then takes the defaults of the bitmap or text group.
    std::memset(working, 0, sizeof *working);
    ResetSettingsGroup(context, is_bitmap(context) ? kGroupWatermarkBitmap : kGroupWatermarkText);
    title = is_bitmap(context) ? 1920 : 1919;
  } else {
    *working = context->scWatermarkList[d.dmpWatermarkIndex];
    title = is_bitmap(context) ? 1922 : 1921;
  }
  SetWindowTextW(dialog, ui_string(context, title));
  t_session.chosen_size = working->weSize;
  // With tiling on, the offsets to restore when tiling is turned off are the anchor's defaults;
  // otherwise they are the entry's own. The gaps are the entry's own either way.
  if (working->weRepeat != 0) {
    DefaultWatermarkOffsets(context, &g_saved.offsetX, &g_saved.offsetY);
  } else {
    g_saved.offsetX = working->weOffsetX;
    g_saved.offsetY = working->weOffsetY;
  }
  g_saved.gapX = working->weTileGapX;
  g_saved.gapY = working->weTileGapY;
  if (const HWND preview = item(dialog, kEditPreview)) {
    SendMessageW(preview, kPreviewSetContext, 0, reinterpret_cast<LPARAM>(context));
  }
  if (!letter_models(context) && item(dialog, kEditBrowse) != nullptr) {
    SetWindowTextW(item(dialog, kEditBrowse), ui_string(context, 2793));
  }
  if (const HWND name = item(dialog, kEditName)) SendMessageW(name, EM_LIMITTEXT, kNameLimit, 0);
  if (const HWND text = item(dialog, kEditText)) {
    // For a bitmap, the text edit holds a path and gets the longer limit.
    SendMessageW(text, EM_LIMITTEXT, is_bitmap(context) ? kPathLimit : kTextLimit, 0);
  }
  FillWatermarkEditDialog(dialog, context);
}

// OK: the entry checked, completed and stored as the chosen watermark.
void store(HWND dialog, SheetContext* context) {
  WatermarkEntry& e = *context->scCurWatermark;
  // A refused combination leaves the dialog open with nothing stored.
  if (!CheckSettingCombination(dialog, context, kWatermarkTextTemplate, IDOK, reinterpret_cast<INT_PTR>(&e), 0)) return;
  // An empty name is made from the bitmap path's file title or from the text itself.
  // FileTitleFromPath leaves it empty when the path lacks a backslash or a dot.
  if (e.weName[0] == 0) {
    if (e.weKind != 0) {
      FileTitleFromPath(e.weName, e.weText, 64);
    } else {
      copy_text(e.weName, 64, e.weText);
    }
  }
  // A text watermark without text takes its name as its text.
  if (e.weKind == 0 && e.weText[0] == 0) copy_text(e.weText, 260, e.weName);
  DRIVER_DEVMODE& d = *context->scDevMode;
  if (e.weKind != 0) {
    WMKINFO info;
    describe(e, info);
    LONG largest = 0, smallest = 0;
    // The bitmap is checked again on OK. Any result other than usable shows a warning, specific to
    // an impossible size, and keeps the dialog open.
    const int result = CheckBitmapFile(&info, d.dmPrintQuality, kLargestSize, kSmallestSize, &largest, &smallest);
    if (result != kBitmapUsable) {
      ShowUIMessage(context, dialog, result == kBitmapSizeImpossible ? kWarnBitmapSize : kWarnBitmapUnusable, MB_ICONWARNING);
      return;
    }
  }
  WORD count = list_count(context);
  if (is_new(context)) {
    // A new entry goes at the end and becomes the chosen one: with 3 entries it is stored at index
    // 3, and the count becomes 4.
    if (count >= kMaxWatermarks) return;
    context->scWatermarkList[count] = e;
    d.dmpWatermarkIndex = static_cast<BYTE>(count);
    context->scWatermarkCount = static_cast<SHORT>(count + 1);
  } else {
    if (d.dmpWatermarkIndex >= count) return;
    context->scWatermarkList[d.dmpWatermarkIndex] = e;
  }
  // Storing an entry also switches the watermark on.
  d.dmpWatermark = 1;
  close_dialog(dialog, context, IDOK);
}

void browse(HWND dialog, SheetContext* context) {
  WatermarkEntry& e = *context->scCurWatermark;
  WCHAR path[MAX_PATH] = {};
  const auto instance = context->scModule != nullptr ? reinterpret_cast<HINSTANCE>(context->scModule->dialog_library) : nullptr;
  // Only a return of 1 means a file was accepted and weText now holds its path.
  if (BrowseBitmapFile(dialog, path, instance, context->scLangCode, context->scDevMode, &e, context->scDevMode->dmPrintQuality,
                       context) != 1) {
    return;
  }
  WCHAR chosen[260];
  copy_text(chosen, 260, e.weText);
  SetDlgItemTextW(dialog, kEditText, chosen);
  // Two characters are enough to tell whether the name edit is empty.
  WCHAR name[2] = {};
  text_of(dialog, kEditName, name, 2);
  if (name[0] == 0) {
    WCHAR title[64] = {};
    FileTitleFromPath(title, chosen, 64);
    // Setting the name edit fires EN_CHANGE, which copies the title into weName.
    SetDlgItemTextW(dialog, kEditName, title);
    SetFocus(item(dialog, kEditName));
  }
  preview_update(dialog, context);
}

void switch_tiling(HWND dialog, SheetContext* context) {
  WatermarkEntry& e = *context->scCurWatermark;
  // Turning tiling on saves and zeroes the offsets and brings back the saved gaps. Turning it off
  // saves and zeroes the gaps and brings back the saved offsets. Offsets of 20 and 20 become 0 and
  // 0, then return when tiling is turned off.
  e.weRepeat = checked(dialog, kEditRepeat) ? 1 : 0;
  if (e.weRepeat != 0) {
    g_saved.offsetX = e.weOffsetX;
    g_saved.offsetY = e.weOffsetY;
    e.weOffsetX = e.weOffsetY = 0;
    e.weTileGapX = g_saved.gapX;
    e.weTileGapY = g_saved.gapY;
  } else {
    g_saved.gapX = e.weTileGapX;
    g_saved.gapY = e.weTileGapY;
    e.weTileGapX = e.weTileGapY = 0;
    e.weOffsetX = g_saved.offsetX;
    e.weOffsetY = g_saved.offsetY;
  }
  anchor_and_angle_enabled(dialog, e);
  preview_update(dialog, context);
  FillWatermarkEditDialog(dialog, context);
}

void help(HWND dialog, SheetContext* context) {
  // The row is chosen by letter_models. The column is 0 for a new text, 1 for a new bitmap, 2 for
  // an edited text and 3 for an edited bitmap.
  static constexpr DWORD kTopics[2][4] = {{20, 21, 23, 24}, {1269, 1278, 1245, 1255}};
  const int which = (is_new(context) ? 0 : 2) + (is_bitmap(context) ? 1 : 0);
  WinHelpW(dialog, context->scHelpFile, HELP_CONTEXT, kTopics[letter_models(context) ? 1 : 0][which]);
  SetFocus(item(dialog, kEditHelp));
}

BOOL command(HWND dialog, SheetContext* context, WORD id, WORD code) {
  WatermarkEntry& e = *context->scCurWatermark;
  switch (id) {
    case kEditName:
      // The name is read back on each change; it does not affect the preview.
      if (code == EN_CHANGE) text_of(dialog, kEditName, e.weName, 64);
      return TRUE;
    case kEditText:
      if (code != EN_CHANGE) return TRUE;
      // A new text changes the box and the size range, so both are recomputed.
      text_of(dialog, kEditText, e.weText, 260);
      restart(dialog, context);
      size_range_again(dialog, context);
      return TRUE;
    case kEditBrowse:
      browse(dialog, context);
      return TRUE;
    case kEditFace: {
      if (code != CBN_SELCHANGE) return TRUE;
      const HWND combo = item(dialog, kEditFace);
      const LRESULT row = SendMessageW(combo, CB_GETCURSEL, 0, 0);
      // A face name of 64 characters or more is ignored and the entry keeps its face; the combo is
      // refilled all the same.
      if (row >= 0 && SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0) < 64) {
        std::memset(e.weFaceName, 0, sizeof e.weFaceName);
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(e.weFaceName));
      }
      preview_update(dialog, context);
      FillWatermarkEditDialog(dialog, context);
      return TRUE;
    }
    case kEditStyle:
    case kEditFrame: {
      if (code != CBN_SELCHANGE) return TRUE;
      const LRESULT data = combo_data(dialog, id);
      // Each row's item data is the style or frame value set by combo_rows.
      if (data >= 0) (id == kEditStyle ? e.weStyle : e.weFrame) = static_cast<BYTE>(data);
      restart(dialog, context);
      return TRUE;
    }
    case kEditColour: {
      if (code != CBN_SELCHANGE) return TRUE;
      const LRESULT row = SendMessageW(item(dialog, kEditColour), CB_GETCURSEL, 0, 0);
      // The colour index is the selected row itself, from 0 to 6.
      if (row >= 0 && row <= 6) e.weColorIndex = static_cast<BYTE>(row);
      preview_update(dialog, context);
      return TRUE;
    }
    case kEditAnchor: {
      if (code != CBN_SELCHANGE) return TRUE;
      const LRESULT data = combo_data(dialog, kEditAnchor);
      if (data >= 0 && data <= 6) e.weAnchor = static_cast<BYTE>(data);
      enable(dialog, kEditAngleLabel, e.weAnchor == 0);
      enable(dialog, kEditAngle, e.weAnchor == 0);
      // Computed after weAnchor is set, because DefaultWatermarkOffsets reads the current
      // watermark's anchor. A new anchor also clears the tile gaps.
      DefaultWatermarkOffsets(context, &e.weOffsetX, &e.weOffsetY);
      e.weTileGapX = e.weTileGapY = 0;
      restart(dialog, context);
      FillWatermarkEditDialog(dialog, context);
      return TRUE;
    }
    case kEditRepeat:
      switch_tiling(dialog, context);
      return TRUE;
    case kEditOpaque:
      e.weOpaque = checked(dialog, kEditOpaque) ? 1 : 0;
      preview_update(dialog, context);
      return TRUE;
    case kEditFirstPage:
      // Checked stores 3, unchecked stores 1.
      e.wePages = checked(dialog, kEditFirstPage) ? 3 : 1;
      preview_update(dialog, context);
      return TRUE;
    case kEditDefaults:
      // The chosen size follows the reset entry's size, so later range changes start from it.
      ResetSettingsGroup(context, is_bitmap(context) ? kGroupWatermarkBitmap : kGroupWatermarkText);
      t_session.chosen_size = e.weSize;
      FillWatermarkEditDialog(dialog, context);
      return TRUE;
    case kEditHelp:
      help(dialog, context);
      return TRUE;
    case IDOK:
      store(dialog, context);
      return TRUE;
    case IDCANCEL:
      cancel(dialog, context);
      return TRUE;
    default:
      return FALSE;
  }
}

void slider_moved(HWND dialog, SheetContext* context, int id, LONG value) {
  WatermarkEntry& e = *context->scCurWatermark;
  switch (id) {
    case kEditDensity:
      // The slider's percent is turned back into a density from 0 to 255.
      e.weDensity = density_of_percent(value);
      preview_update(dialog, context);
      break;
    case kEditSize:
      // A size set on the slider becomes the chosen size that size_range_again starts from.
      e.weSize = static_cast<WORD>(std::clamp<LONG>(value, 0, 0xFFFF));
      t_session.chosen_size = e.weSize;
      restart(dialog, context);
      break;
    case kEditAngle:
      e.weAngle = static_cast<SHORT>(std::clamp<LONG>(value, 0, 359));
      // The anchor is enabled only while the angle is 0 and tiling is off.
      enable(dialog, kEditAnchorLabel, e.weAngle == 0 && e.weRepeat == 0);
      enable(dialog, kEditAnchor, e.weAngle == 0 && e.weRepeat == 0);
      restart(dialog, context);
      break;
    default:
      break;
  }
}

// Whole-number steps of a 64-bit quotient, kept within a LONG.
LONG clamp_long(long long value) { return static_cast<LONG>(std::clamp<long long>(value, INT32_MIN, INT32_MAX)); }

LONG text_metric(HDC screen, LOGFONTW font, LONG height, bool maximum) {
  // The font is taken by value, so setting its height leaves the caller's font unchanged. A
  // negative height asks for a character height, and width 0 lets the font mapper choose the
  // width.
  font.lfHeight = height;
  font.lfWidth = 0;
  const HFONT created = CreateFontIndirectW(&font);
  if (created == nullptr) return 0;
  const HGDIOBJ old = SelectObject(screen, reinterpret_cast<HGDIOBJ>(created));
  TEXTMETRICW metrics{};
  const BOOL measured = GetTextMetricsW(screen, &metrics);
  SelectObject(screen, old);
  DeleteObject(reinterpret_cast<HGDIOBJ>(created));
  // 0 stands for a font that could not be created or measured.
  if (measured == FALSE) return 0;
  return maximum ? metrics.tmMaxCharWidth : metrics.tmAveCharWidth;
}

// Little-endian fields of the bitmap file's headers.
std::uint32_t u32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t u16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Whether the image the headers describe lies in the file as the renderer reads it: the file
// size field between both headers and the file's length, a 40-byte info header, a depth and
// compression it draws, a colour table within the depth, and every row inside the declared size.
bool image_in_file(const BYTE* fileHeader, const BYTE* info, std::uint64_t fileLength) {
  // A 14-byte file header followed by a 40-byte info header.
  constexpr std::uint64_t kHeaders = 14 + 40;
  const std::uint64_t declared = u32(fileHeader + 2);
  // The declared file size must hold both headers and must not exceed the file's real length.
  if (declared < kHeaders || declared > fileLength || u32(info) != 40) return false;
  const auto width = static_cast<std::int32_t>(u32(info + 4));
  const auto height = static_cast<std::int32_t>(u32(info + 8));
  const std::uint16_t bits = u16(info + 14);
  const std::uint32_t compression = u32(info + 16);
  const std::uint32_t used = u32(info + 32);
  // A negative height is a top-down image. INT32_MIN is refused because its magnitude does not fit
  // in 32 bits.
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  const bool masks = compression == BI_BITFIELDS;
  if (compression != BI_RGB && !(masks && (bits == 16 || bits == 32))) return false;
  std::uint64_t entries = 0;
  // Up to 8 bits, the colour table has at most 2^bits entries, and all of them when the used count
  // is 0. Bit-field images carry three masks.
  if (bits < 16) {
    const std::uint64_t most = std::uint64_t{1} << bits;
    if (used > most) return false;
    entries = used != 0 ? used : most;
  } else if (masks) {
    entries = 3;
  }
  // Everything after the file header: the info header, the colour table, then the pixel rows.
  const std::uint64_t block = declared - 14;
  const std::uint64_t rows = height < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(height)) : static_cast<std::uint64_t>(height);
  // Rows are padded to 4 bytes: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t pixels = 40 + 4 * entries;
  // Example: 10 by 10 at 4 bits has 16 entries, so rows start 104 bytes into the block; 8 bytes
  // per row make 80, so the declared size must be at least 14 + 104 + 80 = 198.
  return pixels <= block && stride * rows <= block - pixels;
}

bool read_exactly(HANDLE file, BYTE* buffer, DWORD bytes) {
  DWORD read = 0;
  // A short read fails just as a read error does.
  return ReadFile(file, buffer, bytes, &read, nullptr) != FALSE && read == bytes;
}

// The file dialog's name buffer split into the folder (with its last backslash) and the name.
void split_path(const WCHAR* path, WCHAR* folder, WCHAR* name) {
  folder[0] = 0;
  name[0] = 0;
  int last = -1;
  // Scans at most MAX_PATH characters. The folder keeps its last backslash, and the name is the
  // rest, or the whole path when there is no backslash.
  for (int i = 0; i < MAX_PATH && path[i] != 0; ++i) {
    if (path[i] == u'\\') last = i;
  }
  if (last >= 0) {
    std::memcpy(folder, path, static_cast<std::size_t>(last + 1) * sizeof(WCHAR));
    folder[last + 1] = 0;
  }
  copy_text(name, MAX_PATH, path + last + 1);
}

void windows_folder(WCHAR* out) {
  out[0] = 0;
  // One character is kept free for the trailing backslash. A failure or a folder too long leaves
  // an empty string.
  const UINT length = GetWindowsDirectoryW(out, MAX_PATH - 1);
  if (length == 0 || length >= MAX_PATH - 1) {
    out[0] = 0;
    return;
  }
  if (out[length - 1] != u'\\') append_text(out, MAX_PATH, u"\\");
}

}  // namespace

// ---- The dialog --------------------------------------------------------------------------------

void FillWatermarkEditDialog(HWND dialog, SheetContext* context) {
  // Without a current watermark or a DEVMODE, nothing is filled.
  if (context == nullptr || context->scCurWatermark == nullptr || context->scDevMode == nullptr) return;
  WatermarkEntry& e = *context->scCurWatermark;
  // The anchor rows are filled for both kinds; faces, style, frame, colour, density and angle are
  // filled only for a text watermark.
  combo_rows(dialog, kEditAnchor, context, 1250, 7, e.weAnchor);
  if (!is_bitmap(context)) {
    fill_faces(dialog, e);
    combo_rows(dialog, kEditStyle, context, 1260, 4, e.weStyle);
    combo_rows(dialog, kEditFrame, context, 1280, 4, e.weFrame);
    combo_rows(dialog, kEditColour, context, 1270, 7, e.weColorIndex);
    set_slider(dialog, kEditDensity, 0, 100, density_percent(e.weDensity));
    set_slider(dialog, kEditAngle, 0, 359, e.weAngle);
  }
  // The size range is recomputed from the chosen size before the checkboxes and edits are set.
  size_range_again(dialog, context);
  CheckDlgButton(dialog, kEditRepeat, e.weRepeat != 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kEditOpaque, e.weOpaque != 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, kEditFirstPage, e.wePages == 3 ? BST_CHECKED : BST_UNCHECKED);
  // Setting the edits' texts brings their own change notifications, which read them back.
  WCHAR name[64];
  WCHAR text[260];
  // Copied first because those notifications write into weName and weText while the edits are
  // being set.
  copy_text(name, 64, e.weName);
  copy_text(text, 260, e.weText);
  SetDlgItemTextW(dialog, kEditName, name);
  SetDlgItemTextW(dialog, kEditText, text);
  // Enabling comes last, so it matches the angle, anchor and tiling just shown.
  anchor_and_angle_enabled(dialog, e);
  preview_update(dialog, context);
}

BOOL WatermarkEditProc(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    start(dialog, context);
    return TRUE;
  }
  // A dialog destroyed without OK or Cancel (its owner went) drops its working entry all the same.
  if (message == WM_DESTROY && t_session.working != nullptr) {
    // Drops the entry and restores the current watermark; FALSE lets the destruction go on.
    drop_working(context);
    return FALSE;
  }
  // Before the working entry exists (or once it is gone) there is nothing to edit.
  if (t_session.working == nullptr || context->scCurWatermark != t_session.working) return FALSE;
  switch (message) {
    case WM_COMMAND:
      return command(dialog, context, LOWORD(wParam), HIWORD(wParam));
    case kSliderNotify:
      slider_moved(dialog, context, static_cast<int>(wParam), static_cast<LONG>(lParam));
      return TRUE;
    case kPreviewChanged:
      // The size and angle sliders are set from the entry.
      if (const HWND size = item(dialog, kEditSize)) SendMessageW(size, kSliderSetValue, context->scCurWatermark->weSize, 0);
      if (const HWND angle = item(dialog, kEditAngle)) {
        SendMessageW(angle, kSliderSetValue, static_cast<WPARAM>(context->scCurWatermark->weAngle), 0);
      }
      return TRUE;
    case WM_SETCURSOR:
      // Hints are shown as a side effect, and FALSE keeps the default handling.
      ShowHintForControl(dialog, context, GetDlgCtrlID(reinterpret_cast<HWND>(wParam)), kEditHintBox);
      return FALSE;
    case WM_MOUSEMOVE:
      ShowHintAtPoint(dialog, context, lParam, kEditHintBox);
      return FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU:
      // The help table depends on the template and on the edit mode bits.
      return AnswerHelpMessage(context, message, wParam, lParam,
                               SelectHelpTable(template_of(context), context->scWatermarkEditMode))
                 ? TRUE
                 : FALSE;
    default:
      return static_cast<BOOL>(reinterpret_cast<INT_PTR>(PageCtlColor(context, dialog, message, wParam, lParam)));
  }
}

BOOL WMSetDlgHandler(SheetContext* context, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return WatermarkEditProc(context, dialog, message, wParam, lParam);
}

void SetPreviewWatermark(SheetContext* context, WatermarkEntry* entry, BYTE on, HWND preview) {
  if (context == nullptr || context->scDevMode == nullptr || entry == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const bool landscape = ApplyPreviewOutputPaper(context);
  // The page is drawn with its longer side at 5/7 of the preview's smaller side.
  RECT client{};
  if (preview != nullptr) GetClientRect(preview, &client);
  // Example: a 280 by 210 client gives 150; paper 2100 wide and 2970 high then fits 106 wide by
  // 150 high.
  const long long longest = std::min<long long>(client.right - client.left, client.bottom - client.top) * 5 / 7;
  const long long high = d.dmpOutputPaperHeight, wide = d.dmpOutputPaperWidth;
  long long fittedWidth = longest, fittedHeight = longest;
  if (high > 0 && wide > 0) {
    if (high < wide) fittedHeight = longest * high / wide;
    else fittedWidth = longest * wide / high;
  }
  // ApplyPreviewOutputPaper's result picks the fitted height with the paper height, or else the
  // fitted width with the paper width, for PreviewResolution.
  const long long fitted = landscape ? fittedHeight : fittedWidth;
  const WORD resolution = PreviewResolution(d, static_cast<LONG>(fitted), landscape ? d.dmpOutputPaperHeight : d.dmpOutputPaperWidth);
  SetWatermarkInfo(context->scModule, context, entry, resolution, on);
}

void DefaultWatermarkOffsets(SheetContext* context, LONG* x, LONG* y) {
  if (context == nullptr || x == nullptr || y == nullptr) return;
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  const WatermarkEntry* e = context->scCurWatermark;
  // Without a model descriptor, both offsets are 20.
  LONG dx = 20, dy = 20;
  if (descriptor != nullptr) {
    const LONG* offsets = descriptor->mdUiLimits.watermark_default_offsets;
    // Frame 2 takes the descriptor's first pair of offsets; every other frame takes the second
    // pair.
    const bool circle = e != nullptr && e->weFrame == 2;
    dx = offsets[circle ? 0 : 2];
    dy = offsets[circle ? 1 : 3];
  }
  if (context->scDevMode != nullptr && (context->scDevMode->dmpDefType & kInchUnits) != 0) {
    // With the inch units bit set, the offsets are scaled by 254/100, so 20 becomes 50, and
    // narrowed to SHORT.
    dx = static_cast<SHORT>(dx * 254 / 100);
    dy = static_cast<SHORT>(dy * 254 / 100);
  }
  // Anchors 1 to 3 give a positive y and 4 to 6 a negative one. x is positive for 1 and 4, 0 for 2
  // and 5, and negative for 3 and 6. Anchor 0, any other value or no current watermark gives 0 and
  // 0.
  switch (e != nullptr ? e->weAnchor : 0) {
    case 1: *x = dx, *y = dy; break;
    case 2: *x = 0, *y = dy; break;
    case 3: *x = -dx, *y = dy; break;
    case 4: *x = dx, *y = -dy; break;
    case 5: *x = 0, *y = -dy; break;
    case 6: *x = -dx, *y = -dy; break;
    default: *x = 0, *y = 0; break;
  }
}

int ComputeSizeRange(WatermarkEntry* entry, WORD max, WORD min, WORD resolution) {
  if (entry == nullptr) return 0;
  // An empty text gives the full range, leaves the size alone and returns 1.
  if (entry->weText[0] == 0) {
    entry->weSizeMax = max;
    entry->weSizeMin = min;
    return 1;
  }
  WMKINFO info;
  describe(*entry, info);
  LONG largest = max, smallest = min;
  // Bitmaps are measured from their file, texts with screen fonts.
  const int result = entry->weKind != 0 ? CheckBitmapFile(&info, static_cast<SHORT>(resolution), max, min, &largest, &smallest)
                                        : TextSizeRange(&info, static_cast<SHORT>(resolution), max, min, &largest, &smallest);
  // Example: a largest size of 400 and a smallest of 500 become 400 and 400, and the size is set
  // to 400.
  largest = std::clamp<LONG>(largest, 0, 0xFFFF);
  // A range that cannot be met keeps its smallest size at its largest, so the slider stays usable.
  smallest = std::clamp<LONG>(smallest, 0, largest);
  if (entry->weSize > largest) entry->weSize = static_cast<WORD>(largest);
  if (entry->weSize < smallest) entry->weSize = static_cast<WORD>(smallest);
  entry->weSizeMax = static_cast<WORD>(largest);
  entry->weSizeMin = static_cast<WORD>(smallest);
  // The check's result is returned, but the range is stored whatever it is.
  return result;
}

int TextSizeRange(const WMKINFO* info, SHORT resolution, LONG max, LONG min, LONG* outMax, LONG* outMin) {
  LONG largest = max, smallest = min;
  int result = 1;
  // n counts the text's characters, at most 260.
  long long n = 0;
  while (info != nullptr && n < 260 && info->wiText[n] != 0) ++n;
  // Without a text, a positive resolution or a screen DC, the result is 0 and the range stays max
  // and min.
  const HDC screen = info != nullptr && n > 0 && resolution > 0 ? GetDC(nullptr) : nullptr;
  if (screen == nullptr) {
    result = 0;
  } else {
    const long long r = resolution;
    const LOGFONTW& font = info->wiFont;
    // At the entry's own size the text must be wider than an inch.
    const long long average = text_metric(screen, font, -static_cast<LONG>(info->wiSize), false);
    // Integer division comes first. At resolution 600 with 4 characters of average width 30, 30 *
    // 72 / 600 = 3, and 3 * 4 = 12 is below 600, so the result is 0.
    if (average * 72 / r * n < r) result = 0;
    // At an inch for the whole text: the smallest size.
    const long long s = text_metric(screen, font, -clamp_long(r / n), true) * 72 / r;
    smallest = clamp_long(std::max<long long>({s, min, 1}));
    if (s * n > 20000) result = 0;
    // At 20000 pixels for the whole text: the largest size.
    const long long widest = text_metric(screen, font, -clamp_long(20000 / n), true);
    // 1440000 is 20000 times 72. When the widest characters overshoot 20000 pixels, the size comes
    // from that width directly: 1440000 / (600 * 4) = 600 in the example.
    const long long most = widest * n > 20000 ? 1440000 / (r * n) : widest * 72 / r;
    // The largest size is at most max and at least min.
    largest = clamp_long(std::max<long long>(std::min<long long>(most, max), min));
    ReleaseDC(nullptr, screen);
  }
  if (outMax != nullptr) *outMax = largest;
  if (outMin != nullptr) *outMin = smallest;
  return result;
}

int CheckBitmapFile(const WMKINFO* info, SHORT resolution, LONG max, LONG min, LONG* outMax, LONG* outMin) {
  LONG largest = max, smallest = min;
  int result = kBitmapUsable;
  WCHAR path[MAX_PATH] = {};
  if (info != nullptr) {
    char narrow[260];
    std::memcpy(narrow, info->wiPath, 259);
    narrow[259] = 0;
    // The ANSI path is widened back for CreateFileW, cut at 259 bytes.
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, path, MAX_PATH - 1);
  }
  // Opened for reading with no sharing. An empty path counts as a file that cannot be opened.
  const HANDLE file = path[0] != 0 ? CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                   : INVALID_HANDLE_VALUE;
  if (file == INVALID_HANDLE_VALUE) {
    result = kBitmapCannotOpen;
  } else {
    BYTE header[14];
    BYTE image[40];
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    const std::uint64_t length = static_cast<std::uint64_t>(high) << 32 | low;
    if (!read_exactly(file, header, sizeof header)) {
      result = kBitmapHeaderUnreadable;
    } else if (u16(header) != 0x4D42) {
      result = kBitmapNotABitmap;
    } else if (!read_exactly(file, image, sizeof image) || !image_in_file(header, image, length)) {
      result = kBitmapInfoUnusable;
    } else {
      // image_in_file has refused widths below 1 and a zero height, so w and h are at least 1 and
      // the divisors below are nonzero.
      const long long w = static_cast<std::int32_t>(u32(image + 4));
      const long long h = std::llabs(static_cast<std::int32_t>(u32(image + 8)));
      const long long r = resolution;
      if (r <= 0) {
        result = kBitmapSizeImpossible;
      } else {
        // The shorter side at least a sixth of an inch, the longer at most 32767 device pixels.
        const long long least = r * 100 / (6 * std::min(w, h));
        const long long most = 327670000LL / (std::max(w, h) * r);
        const long long top = std::max<long long>(std::min<long long>(most, max), min);
        const long long bottom = std::max<long long>(least, min);
        // A picture whose shorter side needs more than its longer side allows has no size.
        if (least > 999 || most < 1 || most >= 0x8000 || bottom > top) {
          result = kBitmapSizeImpossible;
        } else {
          smallest = static_cast<LONG>(bottom);
          largest = static_cast<LONG>(top);
        }
      }
    }
    // Closed on every path once it is open.
    CloseHandle(file);
  }
  if (outMax != nullptr) *outMax = largest;
  if (outMin != nullptr) *outMin = smallest;
  return result;
}

// ---- The file dialog -------------------------------------------------------------------------------

int BrowseBitmapFile(HWND dialog, WCHAR* path, HINSTANCE instance, DWORD languageCode, DRIVER_DEVMODE* devmode,
                     WatermarkEntry* entry, SHORT resolution, SheetContext* context) {
  if (path == nullptr || entry == nullptr || context == nullptr) return 0;
  WCHAR filter[MAX_PATH] = {};
  WCHAR folder[MAX_PATH] = {};
  WCHAR title[MAX_PATH] = {};
  // The filter is copied into one character less than MAX_PATH, so a null follows the last part.
  copy_text(title, MAX_PATH, LoadUIString(context->scLangLib, 1918 | languageCode));
  copy_text(filter, MAX_PATH - 1, LoadUIString(context->scLangLib, 1284 | languageCode));
  // The filter's last character separates its parts.
  std::size_t length = 0;
  while (length < MAX_PATH && filter[length] != 0) ++length;
  if (length > 0) {
    const WCHAR separator = filter[length - 1];
    for (std::size_t i = 0; i < length; ++i) {
      if (filter[i] == separator) filter[i] = 0;
    }
  }
  // The dialog starts from the entry's path, or from the Windows folder when the entry has none.
  if (entry->weText[0] != 0) {
    copy_text(path, MAX_PATH, entry->weText);
  } else {
    windows_folder(path);
  }
  for (;;) {
    WCHAR name[MAX_PATH];
    split_path(path, folder, name);
    // An empty path, left when the Windows folder could not be had, asks for that folder again as
    // the start.
    if (path[0] == 0) windows_folder(folder);
    // The buffer is cleared and then holds only the file name; the folder goes in lpstrInitialDir.
    std::memset(path, 0, MAX_PATH * sizeof(WCHAR));
    copy_text(path, MAX_PATH, name);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dialog;
    ofn.hInstance = instance;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = folder;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | OFN_SHOWHELP | OFN_HIDEREADONLY;
    ofn.lpstrDefExt = u"bmp";
    ofn.lpTemplateName = MAKEINTRESOURCEW(kBitmapFileTemplate);
    ofn.lpfnHook = BitmapFileDlgHook;
    ofn.lCustData = reinterpret_cast<LPARAM>(context);
    // Cancel, or a failure of the dialog, returns 0 and leaves the entry unchanged.
    if (!GetOpenFileNameW(&ofn)) return 0;
    path[MAX_PATH - 1] = 0;
    // For a name with another extension, a warning is shown and the dialog opens again with that
    // name.
    if ((ofn.Flags & OFN_EXTENSIONDIFFERENT) != 0) {
      ShowUIMessage(context, dialog, kWarnOtherExtension, MB_ICONWARNING);
      continue;
    }
    // The candidate is checked on a copy, so the entry keeps its old path when the size is
    // impossible.
    WatermarkEntry chosen = *entry;
    std::memset(chosen.weText, 0, sizeof chosen.weText);
    copy_text(chosen.weText, 260, path);
    WMKINFO info;
    describe(chosen, info);
    LONG largest = 0, smallest = 0;
    // Only an impossible size sends the person back. Other results, such as an unreadable file,
    // are accepted here and meet the check again in store on OK.
    if (CheckBitmapFile(&info, resolution, kLargestSize, kSmallestSize, &largest, &smallest) == kBitmapSizeImpossible) {
      ShowUIMessage(context, dialog, kWarnBitmapSize, MB_ICONWARNING);
      continue;
    }
    std::memset(entry->weText, 0, sizeof entry->weText);
    copy_text(entry->weText, 260, path);
    (void)devmode;
    return 1;
  }
}

UINT_PTR CALLBACK BitmapFileDlgHook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(lParam);
      SheetContext* context = ofn != nullptr ? reinterpret_cast<SheetContext*>(ofn->lCustData) : nullptr;
      // Kept for WM_HELP and WM_CONTEXTMENU, which bring no OPENFILENAME to read the sheet from.
      t_fileDialogSheet = context;
      if (context == nullptr) return FALSE;
      const bool letter = letter_models(context);
      // The title is string 4009, unless the model bit is set and an existing entry is being
      // edited, which uses 1923.
      SetWindowTextW(dialog, ui_string(context, !letter || is_new(context) ? 4009 : 1923));
      static constexpr int kLabels[5] = {1090, 1092, 1089, 1091, IDOK};
      for (int i = 0; i < 5; ++i) {
        if (const HWND control = GetDlgItem(dialog, kLabels[i])) {
          // Four labels and OK. With the model bit set they take strings 4010 to 4014 in order;
          // otherwise 2047 to 2050, and 2043 for OK.
          SetWindowTextW(control, ui_string(context, static_cast<UINT>(letter ? 4010 + i : (i < 4 ? 2047 + i : 2043))));
        }
      }
      if (const HWND control = GetDlgItem(dialog, IDCANCEL)) SetWindowTextW(control, ui_string(context, 2044));
      if (const HWND control = GetDlgItem(dialog, 1037)) SetWindowTextW(control, ui_string(context, 2051));
      return FALSE;
    }
    case WM_COMMAND:
      // The file types cannot be changed.
      return LOWORD(wParam) == cmb1 ? TRUE : FALSE;
    case WM_HELP:
    case WM_CONTEXTMENU: {
      SheetContext* context = t_fileDialogSheet;
      if (context == nullptr) return FALSE;
      return AnswerHelpMessage(context, message, wParam, lParam, kHelpWatermarkFile) ? TRUE : FALSE;
    }
    default:
      return FALSE;
  }
}

int FileTitleFromPath(WCHAR* out, const WCHAR* path, WORD size) {
  // A null or empty argument, or a size of 0, returns 0 and leaves out untouched.
  if (out == nullptr || path == nullptr || size == 0 || path[0] == 0) return 0;
  int length = 0;
  int lastSlash = -1;
  bool dot = false;
  while (length < MAX_PATH && path[length] != 0) {
    if (path[length] == u'\\') lastSlash = length;
    if (length > 0 && path[length] == u'.') dot = true;
    ++length;
  }
  // The path needs a backslash and a dot after its first character, which may be in the folder
  // part. Otherwise the result is 0 and out is untouched.
  if (lastSlash < 0 || !dot) return 0;
  if (lastSlash == length - 1) {
    // A path ending in a backslash gives the fixed title "(BMP)".
    copy_text(out, size, u"(BMP)");
    return 1;
  }
  int taken = 0;
  // Copies from after the last backslash up to the first dot, within size - 1 characters;
  // C:\pics\logo.bmp gives logo.
  for (int i = lastSlash + 1; i < length && path[i] != u'.' && taken < size - 1; ++i) out[taken++] = path[i];
  out[taken] = 0;
  return 1;
}
