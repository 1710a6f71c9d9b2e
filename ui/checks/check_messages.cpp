// The model classes, messages and finishing helpers of the checks of setting combinations.
#include "ui/checks/check_messages.h"

#include "ui/checks/copier_checks.h"
#include "ui/context/text_routines.h"

#include "rules/paper_rules.h"
#include "rules/setting_rules.h"

#include <winplat/user_text.h>

#include <array>

namespace settings_check {

namespace {

constexpr UINT kAskStyle = MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2;
constexpr int kTextCapacity = 1024;

thread_local bool quiet = false;

// The windows whose messages are being handled, outermost first, and the refusal one of them waits
// to show again: its box and the text the box held.
constexpr int kMessageDepth = 64;
constexpr int kRefusedText = 260;
thread_local HWND handling[kMessageDepth] = {};
thread_local int handlingCount = 0;
struct HeldRefusal {
  HWND window;
  HWND box;
  WCHAR text[kRefusedText];
};
thread_local HeldRefusal held{};

bool is_handling(HWND window) {
  for (int i = 0; i < handlingCount; ++i) {
    if (handling[i] == window) return true;
  }
  return false;
}

bool same_text_as(const WCHAR* a, const WCHAR* b) {
  for (int i = 0; i < kRefusedText; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// The box as the refusal left it: the text as typed (set before the focus comes, so that the page
// does not take it for new typing), all of it selected, the focus there.
void show_refused(HWND box, const WCHAR* text) {
  WCHAR now[kRefusedText] = {};
  GetWindowTextW(box, now, kRefusedText);
  if (!same_text_as(now, text)) SetWindowTextW(box, text);
  SetFocus(box);
  if (SendMessageW(box, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(box, EM_SETSEL, 0, -1);
}

bool same_text(const WCHAR* a, const char16_t* b) {
  for (int i = 0; i < 64; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return false;
}

const WCHAR* caption_of(const SheetContext* context) {
  return context->scDevMode != nullptr ? context->scDevMode->dmDeviceName : u"";
}

// Shows the text already formatted into the sheet's message buffer; answers quietly OK.
int show_buffer(HWND window, SheetContext* context, UINT style) {
  if (quiet) return IDOK;
  return MessageBoxW(window, reinterpret_cast<LPCWSTR>(context->scMsgBuf), reinterpret_cast<LPCWSTR>(caption_of(context)),
                     style);
}

// Message n with one name formatted into it twice (the texts name a tray once as the only one that
// feeds the paper and once as the source to change to).
int show_with_name(HWND window, SheetContext* context, WORD id, const WCHAR* name, UINT style) {
  if (quiet) return IDOK;
  WCHAR format[kTextCapacity];
  load_text(context, id, format, kTextCapacity);
  wsprintfW(reinterpret_cast<LPWSTR>(context->scMsgBuf), reinterpret_cast<LPCWSTR>(format), name, name);
  return show_buffer(window, context, style);
}

}  // namespace

const MODEL_DESCRIPTOR* descriptor_of(const SheetContext* context) {
  return context != nullptr && context->scModule != nullptr ? context->scModule->descriptor : nullptr;
}

bool is_model_named(const SheetContext* context, const char16_t* name) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(context);
  return descriptor != nullptr && same_text(descriptor->mdModelName, name);
}

ModelClass model_class_of(const SheetContext* context) {
  if (is_model_named(context, u"OKAVA Quelm Color C710D") || is_model_named(context, u"OKAVA Quelm Color C710") ||
      is_model_named(context, u"OKAVA Quelm Color C700")) {
    return ModelClass::Quelm700;
  }
  if (is_model_named(context, u"OKAVA Quelm Color C300") || is_model_named(context, u"OKAVA Quelm Color C310")) {
    return ModelClass::Quelm300;
  }
  if (is_model_named(context, u"OKAVA Quelm Color C320")) return ModelClass::Quelm320;
  if (is_model_named(context, u"OKAVA Quelm Color C610") || is_model_named(context, u"OKAVA Quelm Color C620")) {
    return ModelClass::Quelm600;
  }
  if (is_model_named(context, u"OKAVA vantra Color M22") || is_model_named(context, u"OKAVA vantra Color M33") ||
      is_copier_m44(context)) {
    return ModelClass::Copier;
  }
  return ModelClass::Other;
}

bool is_copier_m44(const SheetContext* context) { return is_model_named(context, u"OKAVA vantra Color M44"); }

void load_text(SheetContext* context, UINT id, WCHAR* out, int capacity) {
  out[0] = 0;
  if (context == nullptr || capacity <= 0) return;
  LoadLanguageText(context->scLangLib, id | context->scLangCode, out, capacity);
}

QuietAnswers::QuietAnswers() : outer_(quiet) { quiet = true; }
QuietAnswers::~QuietAnswers() { quiet = outer_; }

BOOL warn(HWND window, SheetContext* context, WORD id) {
  if (!quiet) ShowUIMessage(context, window, id, MB_ICONWARNING);
  return FALSE;
}

bool ask(HWND window, SheetContext* context, WORD id) {
  return quiet || ShowUIMessage(context, window, id, kAskStyle) == IDOK;
}

BOOL warn_formatted(HWND window, SheetContext* context, WORD id, std::initializer_list<int> numbers) {
  // The formats take at most sixteen numbers; the unused ones are passed as 0 so that a text with
  // more conversions than its caller's numbers still reads only what was passed.
  std::array<int, 16> n{};
  std::size_t i = 0;
  for (const int number : numbers) {
    if (i < n.size()) n[i++] = number;
  }
  WCHAR format[kTextCapacity];
  load_text(context, id, format, kTextCapacity);
  wsprintfW(reinterpret_cast<LPWSTR>(context->scMsgBuf), reinterpret_cast<LPCWSTR>(format), n[0], n[1], n[2], n[3],
            n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], n[12], n[13], n[14], n[15]);
  show_buffer(window, context, MB_ICONWARNING);
  return FALSE;
}

bool ask_with_name(HWND window, SheetContext* context, WORD id, const WCHAR* name) {
  return show_with_name(window, context, id, name, kAskStyle) == IDOK;
}

BOOL refuse_at_box(HWND window, int box) {
  const HWND control = window != nullptr && !quiet ? GetDlgItem(window, box) : nullptr;
  if (control == nullptr || !IsWindowVisible(control) || !IsWindowEnabled(control)) return FALSE;
  if (is_handling(window)) {
    held.window = window;
    held.box = control;
    held.text[0] = 0;
    GetWindowTextW(control, held.text, kRefusedText);
  }
  SetFocus(control);
  if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
  return FALSE;
}

WindowMessage::WindowMessage(HWND window) : window_(window), counted_(handlingCount < kMessageDepth) {
  if (counted_) handling[handlingCount++] = window;
}

WindowMessage::~WindowMessage() {
  if (!counted_) return;
  --handlingCount;
  if (held.window != window_ || is_handling(window_)) return;
  const HeldRefusal refusal = held;
  held = HeldRefusal{};
  if (IsWindow(refusal.box) && IsWindowVisible(refusal.box) && IsWindowEnabled(refusal.box)) {
    // The messages the box sends meanwhile must not change the answer the window gives.
    const LONG_PTR answer = GetWindowLongPtrW(window_, DWLP_MSGRESULT);
    show_refused(refusal.box, refusal.text);
    SetWindowLongPtrW(window_, DWLP_MSGRESULT, answer);
  }
}

BOOL warn_with_name(HWND window, SheetContext* context, WORD id, const WCHAR* name) {
  show_with_name(window, context, id, name, MB_ICONWARNING);
  return FALSE;
}

BOOL ask_each_excluded(HWND window, SheetContext* context, uirules::Setting setting) {
  DRIVER_DEVMODE* devmode = context->scDevMode;
  bool previous_on = false;
  for (const uirules::SettingExclusion& row : uirules::exclusions_of(setting)) {
    const bool passed_over = row.or_else && previous_on;
    previous_on = uirules::is_setting_on(*devmode, row.off);
    if (!previous_on || passed_over) continue;
    if (!ask(window, context, row.question)) return FALSE;
    uirules::switch_setting_off(*devmode, row.off);
  }
  return TRUE;
}

void switch_off_as_the_page_does(DRIVER_DEVMODE* devmode, uirules::Setting setting) {
  bool previous_on = false;
  for (const uirules::SettingExclusion& row : uirules::exclusions_of(setting)) {
    const bool passed_over = row.or_else && previous_on;
    previous_on = uirules::is_setting_on(*devmode, row.off);
    if (previous_on && !passed_over) uirules::switch_setting_off(*devmode, row.off);
  }
}

ExcludedOn excluded_on(const DRIVER_DEVMODE* devmode, uirules::Setting setting) {
  ExcludedOn found{0, 0};
  for (const uirules::SettingExclusion& row : uirules::exclusions_of(setting)) {
    if (!uirules::is_setting_on(*devmode, row.off)) continue;
    ++found.count;
    found.question = row.question;
  }
  return found;
}

void clear_finishing(DRIVER_DEVMODE* devmode) { uirules::switch_setting_off(*devmode, uirules::Setting::Finishing); }

int reevaluate_finishing(SheetContext* context) {
  DRIVER_DEVMODE* devmode = context->scDevMode;
  if (is_copier_m44(context)) {
    return CheckFinishingM44(context->scModule, context, devmode->dmpStapleKind, devmode->dmpStapleEdge, TRUE, nullptr);
  }
  const int code = uirules::CheckStapleRule(context->scModule, devmode, devmode->dmpStapleKind, devmode->dmpStapleEdge);
  if ((code & 0x10) != 0) devmode->dmpStapleKind = devmode->dmpStapleKind == 1 ? 2 : 1;
  if ((code & 0x0F) == 2) devmode->dmpStapleEdge = devmode->dmpStapleEdge == 2 ? 1 : 2;
  return code;
}

bool staple_binding_conflict(const SheetContext* context) {
  const DRIVER_DEVMODE* devmode = context->scDevMode;
  // The engine holds a DEVMODE from outside to the same rule.
  if (!is_copier_m44(context)) return uirules::staple_binding_conflict(*devmode);
  if (devmode->dmpDuplex != 1 || devmode->dmpStapleKind == 0) return false;
  const int edge = devmode->dmpStapleEdge;
  switch (devmode->dmpBinding) {
    case 1:
      return edge == 4 || edge == 5;
    case 2:
      return edge == 2 || edge == 3 || edge == 5;
    case 3:
      return edge == 1 || edge == 3 || edge == 4;
    default:
      return true;
  }
}

}  // namespace settings_check
