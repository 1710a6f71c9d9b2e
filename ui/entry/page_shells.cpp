// The shells of the pages and dialogs: one shape for all. The context lives in DWLP_USER (taken
// from the page record at WM_INITDIALOG, or from a dialog's init parameter); pages point it at
// the process's module record on every message; listed controls mark the page changed for the
// sheet; listed buttons open sub-dialogs and sub-sheets; every message then goes to the handler.
#include "ui/entry/page_shells.h"

#include "ui/checks/check_messages.h"
#include "ui/checks/settings_check.h"
#include "ui/context/devmode_defaults.h"
#include "ui/context/ui_module.h"
#include "ui/entry/property_sheets.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"

#include <winplat/comctl.h>
#include <winplat/user_controls.h>

#include <span>

namespace {

// Typed: an edit's text changed while it has the focus (not while the page sets it).
enum class When { Any, Code1, Spin, Typed };

// A range of control ids, first to last inclusive, and the condition under which a WM_COMMAND from
// one of them marks the page changed. marks_changed stops at the first rule whose range holds the
// id, so a later rule over the same id is never consulted.
struct ChangeRule {
  WORD first;
  WORD last;
  When when;
};

// How answer_measure sizes the items of the shell's one owner-drawn control; None leaves
// WM_MEASUREITEM to the handler, and Whole takes the default branch of answer_measure, the
// control's full client size.
enum class Measure { None, QuarterWidth, QuarterHeight, Whole, SeventhHeight };

// A shell's sub-dialogs and sub-sheets, opened by the control id of a WM_COMMAND.
using Opener = void (*)(HWND window, SheetContext* context, WORD id);
// What a shell does to its window before the page or dialog sees WM_INITDIALOG.
using Initialiser = void (*)(HWND window, LPARAM pageRecord);

// One row per page or dialog. page chooses where WM_INITDIALOG finds the context (the page
// record's lParam, or the dialog's init parameter) and whether scModule is refreshed on each
// message; changes, measureId/measure, opened and initialised are each optional.
struct Shell {
  bool page;
  PageHandler handler;
  std::span<const ChangeRule> changes = {};
  WORD measureId = 0;
  Measure measure = Measure::None;
  Opener opened = nullptr;
  Initialiser initialised = nullptr;
};

// Null until run_shell stores the context at WM_INITDIALOG, so messages that arrive earlier reach
// no handler.
SheetContext* context_of(HWND window) { return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(window, DWLP_USER)); }

// Templates come from the module record's dialog library; with no module record the instance is
// null.
HINSTANCE dialog_instance() {
  const DRVMODULE* module = process_module();
  return module != nullptr ? reinterpret_cast<HINSTANCE>(module->dialog_library) : nullptr;
}

// Modal: returns only when the dialog ends, with its EndDialog value, which callers compare with
// IDOK. The context goes in as the init parameter, which non-page shells store at WM_INITDIALOG.
INT_PTR open_dialog(HWND owner, SheetContext* context, int templateId, DLGPROC procedure) {
  return DialogBoxParamW(dialog_instance(), MAKEINTRESOURCEW(templateId), owner, procedure,
                         reinterpret_cast<LPARAM>(context));
}

// PSM_CHANGED goes to the page's parent, the property sheet, naming this page as changed.
void mark_changed(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }

// Example: a WM_COMMAND from id 742 on the Scaling page matches {742, 742, Spin} and marks only
// when HIWORD(lParam) is kSpinNotifyCode; the same id on OptPage65 needs notification code 1 in
// HIWORD(wParam).
bool marks_changed(std::span<const ChangeRule> rules, WPARAM wParam, LPARAM lParam) {
  const WORD id = LOWORD(wParam);
  for (const ChangeRule& rule : rules) {
    if (id < rule.first || id > rule.last) continue;
    switch (rule.when) {
      case When::Any: return true;
      case When::Code1: return HIWORD(wParam) == 1;
      case When::Spin: return HIWORD(lParam) == kSpinNotifyCode;
      // lParam is the sending control's window; a zero lParam (a menu or accelerator command)
      // never counts as typing.
      case When::Typed: return HIWORD(wParam) == EN_CHANGE && lParam != 0 && GetFocus() == reinterpret_cast<HWND>(lParam);
    }
  }
  // An id in no range never marks the page.
  return false;
}

// Example: a 200 by 24 control under QuarterWidth gets items 24 high and 200 / 4 + 5 = 55 wide; a
// 140-pixel-high list under SeventhHeight gets 20-pixel items. The divisions truncate.
void answer_measure(HWND window, const Shell& shell, LPARAM lParam) {
  auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
  RECT r{};
  GetClientRect(GetDlgItem(window, static_cast<int>(item->CtlID)), &r);
  const UINT width = static_cast<UINT>(r.right - r.left);
  const UINT height = static_cast<UINT>(r.bottom - r.top);
  switch (shell.measure) {
    case Measure::QuarterWidth:
      item->itemHeight = height;
      item->itemWidth = width / 4 + 5;
      break;
    case Measure::QuarterHeight:
      item->itemHeight = height / 4;
      item->itemWidth = width;
      break;
    case Measure::SeventhHeight:
      item->itemHeight = height / 7;
      item->itemWidth = width;
      break;
    default:
      item->itemHeight = height;
      item->itemWidth = width;
      break;
  }
}

// The shape every shell shares.
INT_PTR run_shell(const Shell& shell, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A box refused while this message is handled shows what was typed once it is done.
  const settings_check::WindowMessage handling(window);
  // Runs before the context is stored and before the handler sees WM_INITDIALOG, so the handler
  // finds the window already adjusted.
  if (message == WM_INITDIALOG && shell.initialised != nullptr) shell.initialised(window, lParam);
  SheetContext* context = context_of(window);
  if (message == WM_INITDIALOG) {
    // For a page, lParam is the page record the sheet passes, whose lParam build_page_records set
    // to the context; for a dialog it is open_dialog's init parameter.
    context = shell.page ? reinterpret_cast<SheetContext*>(reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam)
                         : reinterpret_cast<SheetContext*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
  }
  // Repeated on every message, so each page's handler reads the process's current module record.
  if (shell.page && context != nullptr) context->scModule = process_module();
  // Only the control named by measureId is answered here, returning TRUE without the handler;
  // WM_MEASUREITEM for any other control goes on to the handler.
  if (message == WM_MEASUREITEM && shell.measure != Measure::None &&
      reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID == shell.measureId) {
    answer_measure(window, shell, lParam);
    return TRUE;
  }
  // The page is marked changed before the opener runs, and the opener's modal dialogs finish
  // before the handler sees the same command. Every command reaches the opener, which filters by
  // id.
  if (message == WM_COMMAND) {
    if (marks_changed(shell.changes, wParam, lParam)) mark_changed(window);
    if (context != nullptr && shell.opened != nullptr) shell.opened(window, context, LOWORD(wParam));
  }
  // Before WM_INITDIALOG there is no context and the answer is FALSE, leaving the message to
  // default dialog handling.
  return context != nullptr ? shell.handler(context, window, message, wParam, lParam) : FALSE;
}

// The user size dialog, from the Basic page or the paper size dialog: its size becomes the custom
// paper.
void open_user_size(HWND owner, SheetContext* context) {
  // On any answer but IDOK nothing changes.
  if (open_dialog(owner, context, 18, UsersizeDlgProc) != IDOK) return;
  ApplyPaperSize(context, owner, kUserSizePaper);
  keep_user_size(context->scDevMode, context->scSettings);
}

// A watermark edit: the dialog in its mode; OK marks the entry edited and the page changed.
void open_watermark_editor(HWND page, SheetContext* context, BYTE mode, int templateId) {
  // The mode is set before the dialog opens so its handler can read it; on OK the 0x80 bit is
  // added on top, so mode 9 becomes 0x89.
  context->scWatermarkEditMode = mode;
  if (open_dialog(page, context, templateId, WMSetDlgProc) == IDOK) {
    context->scWatermarkEditMode |= 0x80;
    mark_changed(page);
  }
}

// Ranges are inclusive control ids per page. kOptPage65Changes matches kScalingChanges except that
// 742 needs code 1 rather than the spin code; kOptPage67 shares it.
constexpr ChangeRule kOutputChanges[] = {{608, 612, When::Any}, {615, 617, When::Any}, {614, 614, When::Code1}};
constexpr ChangeRule kDuplexChanges[] = {{659, 664, When::Any}, {667, 672, When::Any}, {674, 674, When::Any},
                                         {703, 703, When::Any}, {680, 680, When::Spin}, {682, 682, When::Spin}};
constexpr ChangeRule kScalingChanges[] = {{729, 731, When::Any}, {746, 746, When::Any}, {738, 738, When::Code1},
                                          {742, 742, When::Spin}};
constexpr ChangeRule kNupChanges[] = {{780, 780, When::Any}, {782, 782, When::Any}, {769, 769, When::Code1},
                                      {777, 777, When::Code1}};
constexpr ChangeRule kOverlayChanges[] = {{809, 811, When::Any}, {818, 818, When::Any}, {820, 820, When::Any},
                                          {742, 742, When::Code1}, {814, 814, When::Code1}};
constexpr ChangeRule kWaterChanges[] = {{861, 861, When::Any}, {873, 873, When::Any}, {860, 860, When::Code1}};
constexpr ChangeRule kBasicChanges[] = {{113, 115, When::Any},   {127, 128, When::Any},   {135, 136, When::Any},
                                        {138, 138, When::Any},   {111, 111, When::Code1}, {123, 123, When::Code1},
                                        {125, 125, When::Code1}, {117, 118, When::Spin}};
constexpr ChangeRule kQualityChanges[] = {{157, 160, When::Any}, {164, 166, When::Any}, {170, 170, When::Any},
                                          {174, 181, When::Any}, {184, 185, When::Any}};
constexpr ChangeRule kEtcChanges[] = {{902, 909, When::Any}, {924, 927, When::Any}, {935, 935, When::Any},
                                      {939, 939, When::Any}};
constexpr ChangeRule kOptionChanges[] = {{317, 317, When::Any},     {1254, 1255, When::Any},   {1277, 1277, When::Any},
                                         {1283, 1283, When::Any},   {314, 314, When::Code1},   {316, 316, When::Code1},
                                         {1265, 1275, When::Code1}};
constexpr ChangeRule kFontsChanges[] = {{1212, 1212, When::Any}, {1204, 1210, When::Code1}};
constexpr ChangeRule kOptPage64Changes[] = {{1971, 1971, When::Any}, {1959, 1959, When::Code1},
                                            {1967, 1967, When::Code1}};
constexpr ChangeRule kOptPage66Changes[] = {{1800, 1801, When::Any}, {1730, 1730, When::Any}, {1804, 1804, When::Any},
                                            {1803, 1803, When::Code1}, {1807, 1808, When::Typed}};
constexpr ChangeRule kOptPage65Changes[] = {{729, 731, When::Any}, {746, 746, When::Any}, {738, 738, When::Code1},
                                            {742, 742, When::Code1}};

// The Quality page's template 48 has none of the older layout's controls 174 to 184.
void hide_older_quality_controls(HWND page, LPARAM pageRecord) {
  // Only a page made from integer template 48 is touched; a string template or any other id
  // returns unchanged.
  const auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(pageRecord);
  if (record == nullptr || !IS_INTRESOURCE(record->pszTemplate) ||
      reinterpret_cast<ULONG_PTR>(record->pszTemplate) != 48) {
    return;
  }
  // Each control is hidden and disabled; ids the template lacks give a null handle and are
  // skipped.
  for (int id = 174; id <= 184; ++id) {
    if (const HWND control = GetDlgItem(page, id)) {
      ShowWindow(control, SW_HIDE);
      EnableWindow(control, FALSE);
    }
  }
}

// ---- Sub-dialogs and sub-sheets -------------------------------------------------------------------

void open_overlay_dialogs(HWND w, SheetContext* context, WORD id) {
  // The overlay file dialog marks the page only when it returns 1; its last argument is whether
  // dmpOverlayMode is 2.
  if (id == 812 && open_dialog(w, context, 36, ExOverlayDlgProc) == IDOK) mark_changed(w);
  if (id == 817 && ShowOverlayFileDialog(w, context, context->scDevMode->dmpOverlayMode == 2) == 1) mark_changed(w);
}

void open_watermark_dialogs(HWND w, SheetContext* context, WORD id) {
  if (id == 862) {
    // Example: with no current watermark, or one whose weKind is 0, the editor opens in mode 9
    // with template 38; otherwise mode 10 with template 39.
    const bool bitmap = context->scCurWatermark != nullptr && context->scCurWatermark->weKind != 0;
    open_watermark_editor(w, context, bitmap ? 10 : 9, bitmap ? 39 : 38);
  }
  // A new watermark only when this page's settings allow one.
  if ((id == 864 || id == 865) && CheckSettingCombination(w, context, 32, 860, 0, 0)) {
    // 864 opens mode 5 with template 38, 865 mode 6 with template 39.
    open_watermark_editor(w, context, id == 864 ? 5 : 6, id == 864 ? 38 : 39);
  }
}

void open_basic_dialogs(HWND w, SheetContext* context, WORD id) {
  switch (id) {
    case 103:
      // The sub-sheet runs modally; only if it leaves kSheetPageApplied set in scFlags is this
      // page marked changed.
      ShowBasicSubSheet(w, context);
      if (context->scFlags & kSheetPageApplied) mark_changed(w);
      break;
    case 119:
      if (open_dialog(w, context, 17, PaperSizeDlgProc) == IDOK) mark_changed(w);
      break;
    case 133:
      // The About box's result is not looked at.
      open_dialog(w, context, 112, AboutDlgProc);
      break;
    case 141:
      open_user_size(w, context);
      break;
    default:
      break;
  }
}

void open_quality_sub_sheet(HWND w, SheetContext* context, WORD id) {
  if (id == 167 || id == 172) {
    ShowQualitySubSheet(w, context);
    if (context->scFlags & kSheetPageApplied) mark_changed(w);
  }
}

// Declared ahead because open_etc_dialogs names it before kOptPage66Dialog is defined.
INT_PTR CALLBACK option_page_66_dialog(HWND w, UINT m, WPARAM wp, LPARAM lp);

void open_etc_dialogs(HWND w, SheetContext* context, WORD id) {
  // answer stays 0 unless id 919, 934 or 937 opened a dialog, so only those can mark the page; the
  // About box's answer is never kept.
  INT_PTR answer = 0;
  if (id == 919) answer = open_dialog(w, context, 40, EtcExtDlgProc);
  if (id == 934) answer = open_dialog(w, context, 41, PaperOrientDlgProc);
  // The same procedure as the option page 66, as a dialog: its context is the init parameter.
  if (id == 937) answer = open_dialog(w, context, 66, option_page_66_dialog);
  if (id == 938) open_dialog(w, context, 112, AboutDlgProc);
  if (answer == IDOK) mark_changed(w);
}

void open_image_dialogs(HWND w, SheetContext* context, WORD id) {
  // The font dialog's result is ignored and the Image page is not marked changed.
  if (id == 1076) open_dialog(w, context, 52, FontDlgProc);
}

void open_colour_dialogs(HWND w, SheetContext* context, WORD id) {
  if (id == 1134 && open_dialog(w, context, 54, ColorMatchingDlgProc) == IDOK) {
    // Only after OK is dmpColorMatchingMode set, to 128; a cancel leaves it as it was. The
    // extension dialog's result is ignored.
    context->scDevMode->dmpColorMatchingMode = 128;
  }
  if (id == 1136) open_dialog(w, context, 71, ColorExtDlgProc);
}

void open_option_dialogs(HWND w, SheetContext* context, WORD id) {
  if (id == 318) open_dialog(w, context, 112, AboutDlgProc);
  if (id == 319) {
    // The Option page is marked changed however the font dialog ended.
    open_dialog(w, context, 52, FontDlgProc);
    mark_changed(w);
  }
}

void open_service_switches(HWND w, SheetContext* context, WORD id) {
  // Opened from inside the About box, so it is a second modal dialog over it.
  if (id == 1601) open_dialog(w, context, 113, ServiceSwitchesDlgProc);
}

void open_user_size_from_paper_size(HWND w, SheetContext* context, WORD id) {
  // The same user size path as the Basic page's 141, owned here by the paper size dialog.
  if (id == 141) open_user_size(w, context);
}

// ---- The shells: one row each -------------------------------------------------------------------

constexpr Shell kOutput{true, OutputPageHandler, kOutputChanges, 614, Measure::QuarterWidth};
// Rows left short take the Shell defaults: no change rules, no measured control, no opener, no
// initialiser.
constexpr Shell kDuplex{true, DuplexPageHandler, kDuplexChanges};
constexpr Shell kScaling{true, ScalingPageHandler, kScalingChanges};
constexpr Shell kNup{true, NupPageHandler, kNupChanges, 769, Measure::QuarterWidth};
constexpr Shell kOverlay{true, OverlayPageHandler, kOverlayChanges, 816, Measure::QuarterHeight, open_overlay_dialogs};
constexpr Shell kWater{true, WaterPageHandler, kWaterChanges, 0, Measure::None, open_watermark_dialogs};
constexpr Shell kBasic{true, BasicPageHandler, kBasicChanges, 0, Measure::None, open_basic_dialogs};
constexpr Shell kQuality{true, QualityPageHandler, kQualityChanges, 0, Measure::None, open_quality_sub_sheet,
                         hide_older_quality_controls};
constexpr Shell kEtc{true, EtcPageHandler, kEtcChanges, 0, Measure::None, open_etc_dialogs};
constexpr Shell kImage{true, ImagePageHandler, {}, 0, Measure::None, open_image_dialogs};
constexpr Shell kColor{true, ColorPageHandler, {}, 0, Measure::None, open_colour_dialogs};
// The Mono page's control 1152 gets items the size of its whole client area.
constexpr Shell kMono{true, MonoPageHandler, {}, 1152, Measure::Whole};
constexpr Shell kOption{true, OptionPageHandler, kOptionChanges, 0, Measure::None, open_option_dialogs};
constexpr Shell kUsercode{true, UsercodePageHandler};
// The Fonts page is the font dialog's logic on a page.
constexpr Shell kFonts{true, FontsPageHandler, kFontsChanges};
constexpr Shell kOptPage64{true, OptPage64Handler, kOptPage64Changes, 1959, Measure::QuarterWidth};
constexpr Shell kOptPage65{true, OptPage65Handler, kOptPage65Changes};
constexpr Shell kOptPage66{true, OptPage66Handler, kOptPage66Changes};
// OptPage67 shares OptPage65's change rules but has its own handler.
constexpr Shell kOptPage67{true, OptPage67Handler, kOptPage65Changes};

// Dialog shells: the context comes from the init parameter and scModule is not refreshed. Items of
// control 1203 are a seventh of its height.
constexpr Shell kFont{false, FontDlgHandler, {}, 1203, Measure::SeventhHeight};
constexpr Shell kAbout{false, AboutDlgHandler, {}, 0, Measure::None, open_service_switches};
constexpr Shell kPaperSize{false, PaperSizeDlgHandler, {}, 0, Measure::None, open_user_size_from_paper_size};
constexpr Shell kUsersize{false, UsersizeDlgHandler};
constexpr Shell kExOverlay{false, ExOverlayDlgHandler};
constexpr Shell kWMSet{false, WMSetDlgHandler};
constexpr Shell kEtcExt{false, EtcExtDlgHandler};
constexpr Shell kPaperOrient{false, PaperOrientDlgHandler};
constexpr Shell kColorMatching{false, ColorMatchingDlgHandler};
constexpr Shell kColorExt{false, ColorExtDlgHandler};
constexpr Shell kServiceSwitches{false, ServiceSwitchesDlgHandler};
// OptPage66's handler as a modal dialog with no change rules; the Etc page marks itself changed
// from its IDOK instead.
constexpr Shell kOptPage66Dialog{false, OptPage66Handler};

INT_PTR CALLBACK option_page_66_dialog(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return run_shell(kOptPage66Dialog, w, m, wp, lp);
}

}  // namespace

// ---- The procedures, each its shell ---------------------------------------------------------------

#define SHELL_PROCEDURE(name, shell) \
  INT_PTR CALLBACK name(HWND w, UINT m, WPARAM wp, LPARAM lp) { return run_shell(shell, w, m, wp, lp); }

extern "C" {
// The pages and the three dialogs they open, with C linkage under the names page_shells.h exports.
SHELL_PROCEDURE(OutputDlgProc, kOutput)
SHELL_PROCEDURE(DuplexDlgProc, kDuplex)
SHELL_PROCEDURE(ScalingDlgProc, kScaling)
SHELL_PROCEDURE(NupDlgProc, kNup)
SHELL_PROCEDURE(OverlayDlgProc, kOverlay)
SHELL_PROCEDURE(WaterDlgProc, kWater)
SHELL_PROCEDURE(BasicDlgProc, kBasic)
SHELL_PROCEDURE(QualityDlgProc, kQuality)
SHELL_PROCEDURE(EtcDlgProc, kEtc)
SHELL_PROCEDURE(ImageDlgProc, kImage)
SHELL_PROCEDURE(ColorDlgProc, kColor)
SHELL_PROCEDURE(MonoDlgProc, kMono)
SHELL_PROCEDURE(OptionDlgProc, kOption)
SHELL_PROCEDURE(UsercodeDlgProc, kUsercode)
SHELL_PROCEDURE(FontsDlgProc, kFonts)
SHELL_PROCEDURE(OptPage64DlgProc, kOptPage64)
SHELL_PROCEDURE(OptPage65DlgProc, kOptPage65)
SHELL_PROCEDURE(OptPage66DlgProc, kOptPage66)
SHELL_PROCEDURE(OptPage67DlgProc, kOptPage67)
SHELL_PROCEDURE(AboutDlgProc, kAbout)
SHELL_PROCEDURE(UsersizeDlgProc, kUsersize)
SHELL_PROCEDURE(ExOverlayDlgProc, kExOverlay)
}

// The remaining dialogs keep C++ linkage, used only inside the library.
SHELL_PROCEDURE(FontDlgProc, kFont)
SHELL_PROCEDURE(PaperSizeDlgProc, kPaperSize)
SHELL_PROCEDURE(WMSetDlgProc, kWMSet)
SHELL_PROCEDURE(EtcExtDlgProc, kEtcExt)
SHELL_PROCEDURE(PaperOrientDlgProc, kPaperOrient)
SHELL_PROCEDURE(ColorMatchingDlgProc, kColorMatching)
SHELL_PROCEDURE(ColorExtDlgProc, kColorExt)
SHELL_PROCEDURE(ServiceSwitchesDlgProc, kServiceSwitches)

#undef SHELL_PROCEDURE
