// The hint box and WinHelp of the pages: lookup by control and by point, the hint texts as this
// model shows them, the help table of a template, and the arrow keys of a Spin's edit.
#include "ui/mechanics/page_help.h"

#include "ui/context/devmode_defaults.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"

#include <winplat/help.h>
#include <winplat/user.h>
#include <winplat/user_text.h>

#include <cstring>

namespace {

// Size of each hint's text buffer: BuildHintText never writes more than this many characters,
// terminator included.
constexpr int kHintCapacity = 256;

// Scans rows until the one whose control is 0 and returns the first match; 0 means the control has
// no hint.
UINT find_hint(const HintRow* table, int controlId) {
  for (const HintRow* row = table; row->control != 0; ++row) {
    if (static_cast<int>(row->control) == controlId) return row->hint;
  }
  return 0;
}

// While a bitmap watermark is edited, the watermark edit dialog's hints come from their own table.
UINT substitute_bitmap_hint(const SheetContext* context, int controlId, UINT hint) {
  // Only hints 3370 to 3390 are replaced, and only while bit 0x02 of the edit mode is set (modes 6
  // and 10). For example, mode 6 and a control missing from the bitmap table give kDefaultHint,
  // not the original hint.
  if (hint < 3370 || hint > 3390 || (context->scWatermarkEditMode & 0x02) == 0) return hint;
  const UINT replacement = find_hint(BitmapWatermarkHintTable, controlId);
  return replacement != 0 ? replacement : kDefaultHint;
}

// True only when the module, its descriptor and bit 0 of mdFlags are all there; this gates the
// formatted copies hint and the spin-edit arrow keys.
bool descriptor_flag_set(const SheetContext* context) {
  return context->scModule != nullptr && context->scModule->descriptor != nullptr &&
         (context->scModule->descriptor->mdFlags & 1) != 0;
}

// Exact match: the loop rejects a name that differs within kModelNameA's length, and the final
// test rejects a longer name.
bool is_model_a(const SheetContext* context) {
  if (context->scModule == nullptr || context->scModule->descriptor == nullptr) return false;
  const WCHAR* name = context->scModule->descriptor->mdModelName;
  std::size_t index = 0;
  for (; kModelNameA[index] != 0; ++index) {
    if (name[index] != kModelNameA[index]) return false;
  }
  return name[index] == 0;
}

// A format the language library gives for two numbers: only integer conversions (and %%) may
// appear in it, so that the text can never make the formatter read what was not passed.
bool takes_two_numbers(const WCHAR* format) {
  // Each '%' that is not '%%' may carry '-', digits and one 'l' before d, u or i. "%-3d to %lu"
  // counts two and passes. "%s" or a trailing '%' returns false before the loop could step past
  // the terminator. Three or more conversions also fail.
  int conversions = 0;
  for (const WCHAR* at = format; *at != 0; ++at) {
    if (*at != u'%') continue;
    ++at;
    if (*at == u'%') continue;
    while (*at == u'-' || *at == u'0' || (*at >= u'1' && *at <= u'9')) ++at;
    if (*at == u'l') ++at;
    if (*at != u'd' && *at != u'u' && *at != u'i') return false;
    ++conversions;
  }
  return conversions <= 2;
}

// Skips the rewrite when the hint equals scLastHint, which BuildHintText records, so repeated
// pointer moves over one control leave the box alone.
void show_hint(HWND dialog, SheetContext* context, int controlId, UINT hint, int hintBoxId) {
  if (hint == static_cast<UINT>(context->scLastHint)) return;
  WCHAR text[kHintCapacity];
  BuildHintText(context, controlId, hint, text);
  SetDlgItemTextW(dialog, hintBoxId, text);
}

// One slot for the process: it keeps the procedure of the first edit subclassed, and every
// subclassed edit forwards its messages to it.
WNDPROC& saved_edit_procedure() {
  static WNDPROC procedure = nullptr;
  return procedure;
}

LRESULT CALLBACK spin_edit_procedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  // Up and down arrows post command 1001 or 1002 to the control whose ID follows the edit's. The
  // key still reaches the edit's own procedure.
  if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
    const HWND spin = GetDlgItem(GetParent(edit), GetDlgCtrlID(edit) + 1);
    if (spin != nullptr) PostMessageW(spin, WM_COMMAND, wParam == VK_UP ? 1001 : 1002, 0);
  }
  return CallWindowProcW(saved_edit_procedure(), edit, message, wParam, lParam);
}

}  // namespace

void BuildHintText(SheetContext* context, int /*controlId*/, UINT hintId, WCHAR* out) {
  out[0] = 0;
  if (context == nullptr) return;
  // Records the requested id before any remapping, so show_hint compares against what was asked
  // for, not what was shown.
  context->scLastHint = static_cast<INT>(hintId);
  UINT shown = hintId;
  // Four ids show the text of the next id, five show nothing, and 3293 and 3326 are shown only for
  // model A.
  switch (hintId) {
    case 3273: shown = 3275; break;
    case 3294: shown = 3295; break;
    case 3298: shown = 3299; break;
    case 3322: shown = 3323; break;
    case 3282:
    case 3292:
    case 3312:
    case 3321:
    case 3373:
      return;
    case 3293:
    case 3326:
      if (!is_model_a(context)) return;
      break;
    default:
      break;
  }
  const WCHAR* text = LoadUIString(context->scLangLib, shown | context->scLangCode);
  // The format is used only when it passes takes_two_numbers; any other text for 3272 is copied as
  // loaded.
  if (hintId == 3272 && descriptor_flag_set(context) && takes_two_numbers(text)) {
    // The copies hint names the model's limits through the language's own format.
    const SHORT* limits = context->scModule->descriptor->mdUiLimits.copies_limits;
    WCHAR format[kStringBufferSize];
    copy_text(format, kStringBufferSize, text);
    WCHAR formatted[1025];
    // The copies limits are passed as limits[1] and then limits[0], in that order, to the format's
    // two conversions.
    wsprintfW(formatted, format, static_cast<int>(limits[1]), static_cast<int>(limits[0]));
    copy_text(out, kHintCapacity, formatted);
    return;
  }
  copy_text(out, kHintCapacity, text);
}

UINT ShowHintForControl(HWND dialog, SheetContext* context, int controlId, int hintBoxId) {
  if (context == nullptr) return kDefaultHint;
  UINT hint = find_hint(HintTable, controlId);
  // A control with no row gets kDefaultHint without the bitmap substitution.
  hint = hint == 0 ? kDefaultHint : substitute_bitmap_hint(context, controlId, hint);
  show_hint(dialog, context, controlId, hint, hintBoxId);
  return hint;
}

UINT ShowHintAtPoint(HWND dialog, SheetContext* context, LPARAM point, int hintBoxId) {
  if (context == nullptr) return kDefaultHint;
  // The point's words are read as signed client coordinates and turned into screen coordinates, to
  // compare with GetWindowRect's screen rectangles.
  POINT at{static_cast<SHORT>(LOWORD(point)), static_cast<SHORT>(HIWORD(point))};
  ClientToScreen(dialog, &at);
  int controlId = 0;
  UINT hint = kDefaultHint;
  // The first row whose control's rectangle holds the point wins, edges included. A hidden control
  // there gives kDefaultHint, and so does a point over no listed control (control ID 0).
  for (const HintRow* row = HintTable; row->control != 0; ++row) {
    const HWND control = GetDlgItem(dialog, static_cast<int>(row->control));
    if (control == nullptr) continue;
    RECT r{};
    GetWindowRect(control, &r);
    if (at.x < r.left || at.x > r.right || at.y < r.top || at.y > r.bottom) continue;
    controlId = static_cast<int>(row->control);
    hint = IsWindowVisible(control) ? substitute_bitmap_hint(context, controlId, row->hint) : kDefaultHint;
    break;
  }
  // The user ID field keeps the hint box as it is when only the pointer finds it.
  if (controlId == 131) return hint;
  show_hint(dialog, context, controlId, hint, hintBoxId);
  return hint;
}

// Both ends are included, and IDs with no control in the dialog are skipped.
void EnableControlRange(HWND dialog, int firstId, int lastId, BOOL enable) {
  for (int id = firstId; id <= lastId; ++id) {
    if (const HWND control = GetDlgItem(dialog, id)) EnableWindow(control, enable);
  }
}

void SubclassSpinEdit(SheetContext* context, HWND dialog, int editId) {
  if (context == nullptr || !descriptor_flag_set(context)) return;
  const HWND edit = GetDlgItem(dialog, editId);
  if (edit == nullptr) return;
  const auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&spin_edit_procedure)));
  // Only the first edit's original procedure is kept; a later edit's previous procedure is
  // dropped.
  if (saved_edit_procedure() == nullptr) saved_edit_procedure() = previous;
}

// Template 17 and any unlisted template have no help table.
const HelpIdRow* SelectHelpTable(int templateId, BYTE watermarkEditMode) {
  switch (templateId) {
    case 16: return kHelpBasic;
    case 17: return nullptr;
    case 18: return kHelpUserSize;
    case 19: return kHelpOption;
    case 23: return kHelpSettingsFile;
    case 24: return kHelpUserCode;
    case 25: return kHelpQualitySummary;
    case 26:
    case 27: return kHelpOutput;
    case 28: return kHelpDuplex;
    case 29: return kHelpScaling;
    case 30: return kHelpNup;
    case 31: return kHelpOverlay;
    case 33: return kHelpEtc;
    case 35: return kHelpOverlayFile;
    case 36: return kHelpOverlayOptions;
    case 37: return kHelpWatermarkFile;
    case 38:
    case 39: {
      // Text entries are edited in modes 5 and 9 (bit 0 set), bitmap entries in 6 and 10.
      const bool bitmap = (watermarkEditMode & 0x01) == 0;
      // Bit 0x08 marks editing: mode 10 (binary 1010) gives kHelpWatermarkBitmapEdit, and mode 5
      // gives kHelpWatermarkTextNew.
      const bool editing = (watermarkEditMode & 0x08) != 0;
      if (bitmap) return editing ? kHelpWatermarkBitmapEdit : kHelpWatermarkBitmapNew;
      return editing ? kHelpWatermarkTextEdit : kHelpWatermarkTextNew;
    }
    case 40: return kHelpLanguage;
    case 48: return kHelpQuality;
    case 49: return kHelpImage;
    case 50:
    case 54: return kHelpColor;
    case 51: return kHelpMono;
    case 61:
    case 62: return kHelpOptionConfig;
    case 118: return kHelpQualitySecond;
    default: return nullptr;
  }
}

// Returns true for WM_HELP and WM_CONTEXTMENU, even when HELPINFO is null. The table goes to
// WinHelp as the control-to-topic list.
bool AnswerHelpMessage(SheetContext* context, UINT message, WPARAM wParam, LPARAM lParam, const HelpIdRow* table) {
  switch (message) {
    case WM_HELP: {
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      if (info != nullptr) {
        WinHelpW(static_cast<HWND>(info->hItemHandle), context->scHelpFile, HELP_WM_HELP,
                 reinterpret_cast<ULONG_PTR>(table));
      }
      return true;
    }
    case WM_CONTEXTMENU:
      WinHelpW(reinterpret_cast<HWND>(wParam), context->scHelpFile, HELP_CONTEXTMENU, reinterpret_cast<ULONG_PTR>(table));
      return true;
    default:
      return false;
  }
}
