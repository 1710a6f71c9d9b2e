// The shells of the pages and dialogs: one shape for all. The context lives in DWLP_USER (taken
// from the page record at WM_INITDIALOG, or from a dialog's init parameter); pages point it at
// the process's module record on every message; listed controls mark the page changed for the
// sheet; listed buttons open sub-dialogs and sub-sheets; every message then goes to the handler.
#include "ui/entry/page_shells.h"

#include "ui/checks/settings_check.h"
#include "ui/context/ui_module.h"
#include "ui/entry/property_sheets.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_mechanics.h"

#include <winplat/comctl.h>
#include <winplat/user_controls.h>

#include <span>

namespace {

using PageHandler = BOOL (*)(SheetContext*, HWND, UINT, WPARAM, LPARAM);

// Typed: an edit's text changed while it has the focus (not while the page sets it).
enum class When { Any, Code1, Spin, Typed };

struct ChangeRule {
  WORD first;
  WORD last;
  When when;
};

enum class Measure { None, QuarterWidth, QuarterHeight, Whole, SeventhHeight };

struct Shell {
  bool page;
  PageHandler handler;
  std::span<const ChangeRule> changes;
  WORD measureId;
  Measure measure;
};

SheetContext* context_of(HWND window) { return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(window, DWLP_USER)); }

HINSTANCE dialog_instance() {
  const DRVMODULE* module = process_module();
  return module != nullptr ? reinterpret_cast<HINSTANCE>(module->dialog_library) : nullptr;
}

INT_PTR open_dialog(HWND owner, SheetContext* context, int templateId, DLGPROC procedure) {
  return DialogBoxParamW(dialog_instance(), MAKEINTRESOURCEW(templateId), owner, procedure,
                         reinterpret_cast<LPARAM>(context));
}

void mark_changed(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0); }

bool marks_changed(std::span<const ChangeRule> rules, WPARAM wParam, LPARAM lParam) {
  const WORD id = LOWORD(wParam);
  for (const ChangeRule& rule : rules) {
    if (id < rule.first || id > rule.last) continue;
    switch (rule.when) {
      case When::Any: return true;
      case When::Code1: return HIWORD(wParam) == 1;
      case When::Spin: return HIWORD(lParam) == kSpinNotifyCode;
      case When::Typed: return HIWORD(wParam) == EN_CHANGE && lParam != 0 && GetFocus() == reinterpret_cast<HWND>(lParam);
    }
  }
  return false;
}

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

// The shape every shell shares; `opened` runs the shell's own sub-dialogs for WM_COMMAND.
template <typename Opener>
INT_PTR run_shell(const Shell& shell, HWND window, UINT message, WPARAM wParam, LPARAM lParam, Opener opened) {
  SheetContext* context = context_of(window);
  if (message == WM_INITDIALOG) {
    context = shell.page ? reinterpret_cast<SheetContext*>(reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->lParam)
                         : reinterpret_cast<SheetContext*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(context));
  }
  if (shell.page && context != nullptr) context->scModule = process_module();
  if (message == WM_MEASUREITEM && shell.measure != Measure::None &&
      reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID == shell.measureId) {
    answer_measure(window, shell, lParam);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    if (marks_changed(shell.changes, wParam, lParam)) mark_changed(window);
    if (context != nullptr) opened(context, LOWORD(wParam));
  }
  return context != nullptr ? shell.handler(context, window, message, wParam, lParam) : FALSE;
}

void no_sub_dialogs(SheetContext*, WORD) {}

// The user size dialog, from the Basic page or the paper size dialog: its size becomes the custom
// paper.
void open_user_size(HWND owner, SheetContext* context) {
  if (open_dialog(owner, context, 18, UsersizeDlgProc) != IDOK) return;
  ApplyPaperSize(context, owner, 256);
  context->scSettings->sbCustomLength = context->scDevMode->dmPaperLength;
  context->scSettings->sbCustomWidth = context->scDevMode->dmPaperWidth;
}

// A watermark edit: the dialog in its mode; OK marks the entry edited and the page changed.
void open_watermark_editor(HWND page, SheetContext* context, BYTE mode, int templateId) {
  context->scWatermarkEditMode = mode;
  if (open_dialog(page, context, templateId, WMSetDlgProc) == IDOK) {
    context->scWatermarkEditMode |= 0x80;
    mark_changed(page);
  }
}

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
void hide_older_quality_controls(HWND page) {
  for (int id = 174; id <= 184; ++id) {
    if (const HWND control = GetDlgItem(page, id)) {
      ShowWindow(control, SW_HIDE);
      EnableWindow(control, FALSE);
    }
  }
}

bool is_template(LPARAM pageRecord, int templateId) {
  const auto* record = reinterpret_cast<const PROPSHEETPAGEW*>(pageRecord);
  return record != nullptr && IS_INTRESOURCE(record->pszTemplate) &&
         reinterpret_cast<ULONG_PTR>(record->pszTemplate) == static_cast<ULONG_PTR>(templateId);
}

INT_PTR plain_dialog(PageHandler handler, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const Shell shell{false, handler, {}, 0, Measure::None};
  return run_shell(shell, window, message, wParam, lParam, no_sub_dialogs);
}

}  // namespace

// ---- Pages ----------------------------------------------------------------------------------------

extern "C" INT_PTR CALLBACK OutputDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, OutputPageHandler, kOutputChanges, 614, Measure::QuarterWidth};
  return run_shell(shell, w, m, wp, lp, no_sub_dialogs);
}

extern "C" INT_PTR CALLBACK DuplexDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, DuplexPageHandler, kDuplexChanges, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, no_sub_dialogs);
}

extern "C" INT_PTR CALLBACK ScalingDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, ScalingPageHandler, kScalingChanges, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, no_sub_dialogs);
}

extern "C" INT_PTR CALLBACK NupDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, NupPageHandler, kNupChanges, 769, Measure::QuarterWidth};
  return run_shell(shell, w, m, wp, lp, no_sub_dialogs);
}

extern "C" INT_PTR CALLBACK OverlayDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, OverlayPageHandler, kOverlayChanges, 816, Measure::QuarterHeight};
  return run_shell(shell, w, m, wp, lp, [w](SheetContext* context, WORD id) {
    if (id == 812 && open_dialog(w, context, 36, ExOverlayDlgProc) == IDOK) mark_changed(w);
    if (id == 817 && ShowOverlayFileDialog(w, context, context->scDevMode->dmpOverlayMode == 2) == 1) mark_changed(w);
  });
}

extern "C" INT_PTR CALLBACK WaterDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, WaterPageHandler, kWaterChanges, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, [w](SheetContext* context, WORD id) {
    if (id == 862) {
      const bool bitmap = context->scCurWatermark != nullptr && context->scCurWatermark->weKind != 0;
      open_watermark_editor(w, context, bitmap ? 10 : 9, bitmap ? 39 : 38);
    }
    // A new watermark only when this page's settings allow one.
    if ((id == 864 || id == 865) && CheckSettingCombination(w, context, 32, 860, 0, 0)) {
      open_watermark_editor(w, context, id == 864 ? 5 : 6, id == 864 ? 38 : 39);
    }
  });
}

extern "C" INT_PTR CALLBACK BasicDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, BasicPageHandler, kBasicChanges, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, [w](SheetContext* context, WORD id) {
    switch (id) {
      case 103:
        ShowBasicSubSheet(w, context);
        if (context->scFlags & kSheetPageApplied) mark_changed(w);
        break;
      case 119:
        if (open_dialog(w, context, 17, PaperSizeDlgProc) == IDOK) mark_changed(w);
        break;
      case 133:
        open_dialog(w, context, 112, AboutDlgProc);
        break;
      case 134:
        ShowSettingsFileDialog(w, context);
        mark_changed(w);
        break;
      case 141:
        open_user_size(w, context);
        break;
      default:
        break;
    }
  });
}

extern "C" INT_PTR CALLBACK QualityDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, QualityPageHandler, kQualityChanges, 0, Measure::None};
  if (m == WM_INITDIALOG && is_template(lp, 48)) hide_older_quality_controls(w);
  return run_shell(shell, w, m, wp, lp, [w](SheetContext* context, WORD id) {
    if (id == 167 || id == 172) {
      ShowQualitySubSheet(w, context);
      if (context->scFlags & kSheetPageApplied) mark_changed(w);
    }
  });
}

extern "C" INT_PTR CALLBACK EtcDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, EtcPageHandler, kEtcChanges, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, [w](SheetContext* context, WORD id) {
    INT_PTR answer = 0;
    if (id == 919) answer = open_dialog(w, context, 40, EtcExtDlgProc);
    if (id == 934) answer = open_dialog(w, context, 41, PaperOrientDlgProc);
    if (id == 937) {
      // The same procedure as the option page 66, as a dialog: its context is the init parameter.
      answer = DialogBoxParamW(dialog_instance(), MAKEINTRESOURCEW(66), w,
                               [](HWND d, UINT dm, WPARAM dwp, LPARAM dlp) -> INT_PTR {
                                 return plain_dialog(OptPage66Handler, d, dm, dwp, dlp);
                               },
                               reinterpret_cast<LPARAM>(context));
    }
    if (id == 938) open_dialog(w, context, 112, AboutDlgProc);
    if (answer == IDOK) mark_changed(w);
  });
}

extern "C" INT_PTR CALLBACK ImageDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, ImagePageHandler, {}, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, [w](SheetContext* context, WORD id) {
    if (id == 1076) open_dialog(w, context, 52, FontDlgProc);
  });
}

extern "C" INT_PTR CALLBACK ColorDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, ColorPageHandler, {}, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, [w](SheetContext* context, WORD id) {
    if (id == 1134 && open_dialog(w, context, 54, ColorMatchingDlgProc) == IDOK) {
      context->scDevMode->dmpColorMatchingMode = 128;
    }
    if (id == 1136) open_dialog(w, context, 71, ColorExtDlgProc);
  });
}

extern "C" INT_PTR CALLBACK MonoDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, MonoPageHandler, {}, 1152, Measure::Whole};
  return run_shell(shell, w, m, wp, lp, no_sub_dialogs);
}

extern "C" INT_PTR CALLBACK OptionDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, OptionPageHandler, kOptionChanges, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, [w](SheetContext* context, WORD id) {
    if (id == 318) open_dialog(w, context, 112, AboutDlgProc);
    if (id == 319) {
      open_dialog(w, context, 52, FontDlgProc);
      mark_changed(w);
    }
  });
}

extern "C" INT_PTR CALLBACK UsercodeDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, UsercodePageHandler, {}, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, no_sub_dialogs);
}

extern "C" INT_PTR CALLBACK FontsDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // The Fonts page is the font dialog's logic on a page.
  static const Shell shell{true, FontsPageHandler, kFontsChanges, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, no_sub_dialogs);
}

extern "C" INT_PTR CALLBACK OptPage64DlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, OptPage64Handler, kOptPage64Changes, 1959, Measure::QuarterWidth};
  return run_shell(shell, w, m, wp, lp, no_sub_dialogs);
}

extern "C" INT_PTR CALLBACK OptPage65DlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, OptPage65Handler, kOptPage65Changes, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, no_sub_dialogs);
}

extern "C" INT_PTR CALLBACK OptPage66DlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, OptPage66Handler, kOptPage66Changes, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, no_sub_dialogs);
}

extern "C" INT_PTR CALLBACK OptPage67DlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{true, OptPage67Handler, kOptPage65Changes, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, no_sub_dialogs);
}

// ---- Dialogs ---------------------------------------------------------------------------------------

INT_PTR CALLBACK FontDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{false, FontDlgHandler, {}, 1203, Measure::SeventhHeight};
  return run_shell(shell, w, m, wp, lp, no_sub_dialogs);
}

INT_PTR CALLBACK AboutDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{false, AboutDlgHandler, {}, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, [w](SheetContext* context, WORD id) {
    if (id == 1601) open_dialog(w, context, 113, ServiceSwitchesDlgProc);
  });
}

INT_PTR CALLBACK PaperSizeDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  static const Shell shell{false, PaperSizeDlgHandler, {}, 0, Measure::None};
  return run_shell(shell, w, m, wp, lp, [w](SheetContext* context, WORD id) {
    if (id == 141) open_user_size(w, context);
  });
}

INT_PTR CALLBACK UsersizeDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return plain_dialog(UsersizeDlgHandler, w, m, wp, lp); }
INT_PTR CALLBACK ExOverlayDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return plain_dialog(ExOverlayDlgHandler, w, m, wp, lp); }
INT_PTR CALLBACK WMSetDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return plain_dialog(WMSetDlgHandler, w, m, wp, lp); }
INT_PTR CALLBACK EtcExtDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return plain_dialog(EtcExtDlgHandler, w, m, wp, lp); }
INT_PTR CALLBACK PaperOrientDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return plain_dialog(PaperOrientDlgHandler, w, m, wp, lp);
}
INT_PTR CALLBACK ColorMatchingDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return plain_dialog(ColorMatchingDlgHandler, w, m, wp, lp);
}
INT_PTR CALLBACK ColorExtDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return plain_dialog(ColorExtDlgHandler, w, m, wp, lp); }
INT_PTR CALLBACK ServiceSwitchesDlgProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return plain_dialog(ServiceSwitchesDlgHandler, w, m, wp, lp);
}
