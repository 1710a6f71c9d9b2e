// The Duplex page (see duplex_page.h). The margins live in the DEVMODE in millimetres whatever
// the unit shown; in inch mode the Spins hold tenths of an inch, converted on every way in and
// out. A value shown in inches is rounded, so converting it back would move a margin the user
// never touched (1 mm shows as 0.1 inch, which is 2 mm): a shown value that is still the
// stored margin's own keeps the stored millimetres.
#include "ui/pages/duplex_page.h"

#include "ui/checks/settings_check.h"
#include "ui/checks/settings_groups.h"
#include "ui/context/lock_down.h"
#include "ui/context/text_routines.h"
#include "ui/mechanics/page_handlers.h"
#include "ui/mechanics/page_help.h"
#include "ui/mechanics/page_mechanics.h"
#include "ui/pages/layout_pages_common.h"

#include "rules/module_record.h"

#include <dlgctl/dlgctl.h>
#include <winplat/user_text.h>

namespace {

constexpr int kTemplate = 28;
constexpr int kPreview = 654;
constexpr int kCaption = 655;
constexpr int kSummary = 656;
constexpr int kOneSided = 659;
constexpr int kTwoSided = 660;
constexpr int kBindingGroupFirst = 665;
constexpr int kLeftPicture = 667;
constexpr int kRightPicture = 668;
constexpr int kTopPicture = 669;
constexpr int kLeft = 670;
constexpr int kRight = 671;
constexpr int kTop = 672;
constexpr int kMarginOn = 674;
constexpr int kMarginPicture = 675;
constexpr int kMarginGroupLast = 687;
constexpr int kMillimetres = 677;
constexpr int kInches = 678;
constexpr int kFirstEdit = 680;
constexpr int kFirstSpin = 681;
constexpr int kSecondEdit = 682;
constexpr int kSecondSpin = 683;
constexpr int kFirstRange = 685;
constexpr int kSecondRange = 687;
constexpr int kDefaults = 703;

constexpr BYTE kInchMargins = 0x40;  // dmpDefType
constexpr UINT kWholeNumbers = 1;
constexpr UINT kOneDecimal = 32;

bool inch_mode(const DRIVER_DEVMODE& d) { return (d.dmpDefType & kInchMargins) != 0; }

int binding_radio(BYTE binding) { return binding == 3 ? kLeft : binding == 2 ? kRight : kTop; }

const UI_LIMITS* limits_of(const SheetContext* context) {
  const MODEL_DESCRIPTOR* descriptor = uirules::descriptor_of(context->scModule);
  return descriptor != nullptr ? &descriptor->mdUiLimits : nullptr;
}

// The limits of margin n (0, 1) in the unit shown: {minimum, maximum}.
void margin_limits(const SheetContext* context, bool inches, int n, int& minimum, int& maximum) {
  minimum = 0;
  maximum = inches ? 20 : 50;
  const UI_LIMITS* limits = limits_of(context);
  if (limits == nullptr) return;
  const int base = inches ? 4 : 0;
  maximum = limits->duplex_margin_limits[base + n];
  minimum = limits->duplex_margin_limits[base + 2 + n];
}

void show_picture(HWND page, int id, const WCHAR* name) {
  if (const HWND picture = GetDlgItem(page, id)) SetWindowTextW(picture, name);
}

void repaint(HWND page, int id) {
  if (const HWND control = GetDlgItem(page, id)) {
    InvalidateRect(control, nullptr, TRUE);
    UpdateWindow(control);
  }
}

BYTE margin_byte(int millimetres) {
  return static_cast<BYTE>(millimetres < 0 ? 0 : millimetres > 255 ? 255 : millimetres);
}

// Both margins from values in the unit shown.
void store_margins(DRIVER_DEVMODE& d, int first, int second) {
  if (inch_mode(d)) {
    d.dmpDuplexMargin1 = margin_byte(margin_to_store(first, d.dmpDuplexMargin1));
    d.dmpDuplexMargin2 = margin_byte(margin_to_store(second, d.dmpDuplexMargin2));
  } else {
    d.dmpDuplexMargin1 = margin_byte(first);
    d.dmpDuplexMargin2 = margin_byte(second);
  }
}

int shown_margin(const DRIVER_DEVMODE& d, BYTE millimetres) {
  return inch_mode(d) ? margin_in_tenths(millimetres) : millimetres;
}

void set_range_text(SheetContext* context, HWND page, int id, UINT format, std::initializer_list<int> numbers) {
  WCHAR pattern[256];
  copy_text(pattern, 256, LoadUIString(context->scLangLib, format | context->scLangCode));
  int n[4] = {};
  int k = 0;
  for (int value : numbers) n[k++] = value;
  WCHAR text[512];
  wsprintfW(text, pattern, n[0], n[1], n[2], n[3]);
  SetDlgItemTextW(page, id, text);
}

void show_margins(SheetContext* context, HWND page) {
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const bool inches = inch_mode(d);
  const struct {
    int edit;
    int spin;
    int range;
    BYTE margin;
    UINT mm_format;
    UINT inch_format;
  } margins[] = {{kFirstEdit, kFirstSpin, kFirstRange, d.dmpDuplexMargin1, 2732, 2733},
                 {kSecondEdit, kSecondSpin, kSecondRange, d.dmpDuplexMargin2, 2735, 2736}};
  for (int n = 0; n < 2; ++n) {
    const auto& m = margins[n];
    int minimum = 0;
    int maximum = 0;
    margin_limits(context, inches, n, minimum, maximum);
    SendDlgItemMessageW(page, m.edit, EM_LIMITTEXT, inches ? 3 : 2, 0);
    // Millimetres are whole numbers; tenths of an inch need their decimal point typed.
    if (const HWND edit = GetDlgItem(page, m.edit)) {
      const auto style = static_cast<DWORD>(GetWindowLongW(edit, GWL_STYLE));
      SetWindowLongW(edit, GWL_STYLE, static_cast<LONG>(inches ? style & ~DWORD{ES_NUMBER} : style | ES_NUMBER));
    }
    show_spin_value(page, m.spin, m.edit, inches ? kOneDecimal : kWholeNumbers, minimum, maximum,
                    shown_margin(d, m.margin));
    if (inches) {
      set_range_text(context, page, m.range, m.inch_format, {minimum / 10, minimum % 10, maximum / 10, maximum % 10});
    } else {
      set_range_text(context, page, m.range, m.mm_format, {minimum, maximum});
    }
  }
}

BYTE& margin_of(DRIVER_DEVMODE& d, int edit) { return edit == kFirstEdit ? d.dmpDuplexMargin1 : d.dmpDuplexMargin2; }

// A margin's box: the settings take the millimetres and the Spin the value shown, so that the Spin
// always holds what the settings hold.
void hold_margin(SheetContext* context, HWND page, int edit, int millimetres) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  margin_of(d, edit) = margin_byte(millimetres);
  SendDlgItemMessageW(page, edit + 1, MXBM_SETVALUE, static_cast<WPARAM>(shown_margin(d, margin_of(d, edit))), 0);
}

// A Spin's step: its value into its edit and into the DEVMODE.
void take_spin_step(SheetContext* context, HWND page, int edit) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  const int spin = edit + 1;
  format_spin_into_edit(page, spin, edit);
  const int value = static_cast<int>(SendDlgItemMessageW(page, spin, MXBM_GETVALUE, 0, 0));
  margin_of(d, edit) = margin_byte(inch_mode(d) ? margin_in_millimetres(value) : value);
  remember_value_before_typing(page, edit, margin_of(d, edit));
}

bool within_margin_limits(SheetContext* context, int edit, int value) {
  int minimum = 0;
  int maximum = 0;
  margin_limits(context, inch_mode(*context->scDevMode), edit == kFirstEdit ? 0 : 1, minimum, maximum);
  return value >= minimum && value <= maximum;
}

// While the person types a margin, the settings (and so the preview and the summary) follow each
// number within its limits, as they follow the zoom on the Scaling page; any other text puts
// back the margin held before the typing began. The page-leave check judges what the boxes hold
// at the end.
void follow_typed_margin(SheetContext* context, HWND page, int edit, LPARAM lParam) {
  if (!typed_by_person(lParam)) return;
  const int value = parsed_spin_value(page, edit + 1);
  const int before = value_before_typing(page, edit);
  if (!within_margin_limits(context, edit, value)) {
    hold_margin(context, page, edit, before);
  } else {
    hold_margin(context, page, edit, inch_mode(*context->scDevMode) ? margin_to_store(value, before) : value);
  }
  refresh_preview(page, context, kSummary);
}

// Margins the boxes hold outside their limits are judged, with the range message, before a choice
// rewrites the boxes from the settings; false when they were refused, the boxes then showing the
// margins the settings keep and the first one of them the focus.
bool judge_typed_margins(SheetContext* context, HWND page) {
  const DRIVER_DEVMODE& d = *context->scDevMode;
  if (d.dmpDuplex != 1 || d.dmpDuplexMarginOn != 1) return true;
  const int first = parsed_spin_value(page, kFirstSpin);
  const int second = parsed_spin_value(page, kSecondSpin);
  if (within_margin_limits(context, kFirstEdit, first) && within_margin_limits(context, kSecondEdit, second)) return true;
  if (CheckSettingCombination(page, context, kTemplate, kCheckPageLeave, first, second)) return true;
  UpdateDuplexPage(page, context);
  SetFocus(GetDlgItem(page, within_margin_limits(context, kFirstEdit, first) ? kSecondEdit : kFirstEdit));
  return false;
}

void switch_unit(SheetContext* context, HWND page, int control) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  if ((control == kInches) == inch_mode(d)) return;
  const int first = parsed_spin_value(page, kFirstSpin);
  const int second = parsed_spin_value(page, kSecondSpin);
  if (CheckSettingCombination(page, context, kTemplate, control, first, second)) {
    store_margins(d, first, second);
    d.dmpDefType = static_cast<BYTE>(control == kInches ? d.dmpDefType | kInchMargins : d.dmpDefType & ~kInchMargins);
    UpdateDuplexPage(page, context);
    refresh_preview(page, context, kSummary);
    return;
  }
  // Refused: the unit stays, and the boxes keep what was typed for the person to mend.
  CheckRadioButton(page, kMillimetres, kInches, control == kInches ? kMillimetres : kInches);
  SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
}

void set_binding(SheetContext* context, HWND page, BYTE binding) {
  context->scDevMode->dmpBinding = binding;
  UpdateBindingGroup(page, TRUE, context);
  refresh_preview(page, context, kSummary);
}

BOOL handle_command(SheetContext* context, HWND page, WORD id, WORD code, LPARAM lParam) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  switch (id) {
    case kOneSided:
      if (!judge_typed_margins(context, page)) return TRUE;
      if (CheckSettingCombination(page, context, kTemplate, kOneSided, 0, 0)) {
        d.dmpDuplex = 0;
        d.dmDuplex = 1;  // DMDUP_SIMPLEX
        UpdateBindingGroup(page, FALSE, context);
        UpdateDuplexPage(page, context);
      } else {
        d.dmpDuplex = 1;
        UpdateDuplexPage(page, context);
        SetFocus(GetDlgItem(page, kTwoSided));
      }
      return TRUE;
    case kTwoSided:
      if (IsDlgButtonChecked(page, kTwoSided) != BST_CHECKED) return TRUE;
      if (CheckSettingCombination(page, context, kTemplate, kTwoSided, 0, 0)) {
        d.dmpDuplex = 1;
        UpdateBindingGroup(page, TRUE, context);
        refresh_preview(page, context, kSummary);
      } else {
        d.dmpDuplex = 0;
        UpdateDuplexPage(page, context);
        SetFocus(GetDlgItem(page, kOneSided));
      }
      return TRUE;
    case kLeftPicture:
    case kLeft:
      set_binding(context, page, 3);
      return TRUE;
    case kRightPicture:
    case kRight:
      set_binding(context, page, 2);
      return TRUE;
    case kTopPicture:
    case kTop:
      set_binding(context, page, 1);
      return TRUE;
    case kMarginOn:
      if (IsDlgButtonChecked(page, kMarginOn) == BST_CHECKED) {
        d.dmpDuplexMarginOn = 1;
        UpdateBindingGroup(page, TRUE, context);
        refresh_preview(page, context, kSummary);
      } else {
        if (!judge_typed_margins(context, page)) return TRUE;
        d.dmpDuplexMarginOn = 0;
        UpdateBindingGroup(page, TRUE, context);
        UpdateDuplexPage(page, context);
      }
      return TRUE;
    case kMillimetres:
    case kInches:
      switch_unit(context, page, id);
      return TRUE;
    case kFirstEdit:
    case kSecondEdit:
      if (code == EN_SETFOCUS) remember_value_before_typing(page, id, margin_of(d, id));
      if (HIWORD(lParam) == MXB_SPIN_NOTIFY_CODE) {
        take_spin_step(context, page, id);
        refresh_preview(page, context, kSummary);
      } else if (code == EN_CHANGE) {
        follow_typed_margin(context, page, id, lParam);
      }
      return TRUE;
    case kDefaults:
      if (d.dmpNup == 1 && d.dmpStaple == 1 && d.dmpDuplex == 1) {
        d.dmpStaple = 0;
        d.dmpStapleKind = 0;
        d.dmpStapleEdge = 0;
      }
      ResetSettingsGroup(context, kGroupDuplex);
      UpdateDuplexPage(page, context);
      return TRUE;
    default:
      return FALSE;
  }
}

// Leaving the page checks the margins as shown and stores them.
BOOL leave_check(SheetContext* context, HWND page) {
  DRIVER_DEVMODE& d = *context->scDevMode;
  const int first = parsed_spin_value(page, kFirstSpin);
  const int second = parsed_spin_value(page, kSecondSpin);
  if (CheckSettingCombination(page, context, kTemplate, kCheckPageLeave, first, second)) {
    store_margins(d, first, second);
    return TRUE;
  }
  SendDlgItemMessageW(page, kFirstSpin, MXBM_SETVALUE, static_cast<WPARAM>(shown_margin(d, d.dmpDuplexMargin1)), 0);
  SendDlgItemMessageW(page, kSecondSpin, MXBM_SETVALUE, static_cast<WPARAM>(shown_margin(d, d.dmpDuplexMargin2)), 0);
  return FALSE;
}

void refresh_page(SheetContext* context, HWND page) { UpdateDuplexPage(page, context); }

constexpr PageTraits kDuplex{kTemplate, 705, 1039, kHelpDuplex, refresh_page, leave_check, nullptr, false};

}  // namespace

int margin_in_tenths(int millimetres) { return (millimetres * 100 + 253) / 254; }

int margin_in_millimetres(int tenths) { return tenths * 254 / 100; }

int margin_to_store(int tenths, int stored_millimetres) {
  return tenths == margin_in_tenths(stored_millimetres) ? stored_millimetres : margin_in_millimetres(tenths);
}

void UpdateBindingGroup(HWND page, BOOL enable, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  // Two pages of one row or one column lie across the sheet: the pictures turn with them.
  int orientation = d.dmOrientation;
  if (d.dmpNup != 0 && (d.dmpNupDown == 1 || d.dmpNupAcross == 1)) orientation = orientation == 1 ? 2 : 1;
  const WCHAR* form = orientation == 1 ? u"P" : u"L";
  EnableControlRange(page, kBindingGroupFirst, kMarginOn, enable);
  EnableControlRange(page, kMarginPicture, kMarginGroupLast, enable && d.dmpDuplexMarginOn != 0);

  const WCHAR* side = d.dmpBinding == 3 ? u"Left" : d.dmpBinding == 2 ? u"Right" : u"Up";
  const struct {
    int id;
    const WCHAR* name;
  } pictures[] = {{kLeftPicture, u"OpenLeft"}, {kRightPicture, u"OpenRight"}, {kTopPicture, u"OpenUp"}};
  WCHAR name[32];
  for (const auto& picture : pictures) {
    copy_text(name, 32, picture.name);
    append_text(name, 32, form);
    if (!enable) append_text(name, 32, u"D");
    show_picture(page, picture.id, name);
  }
  copy_text(name, 32, u"DOpen");
  append_text(name, 32, side);
  append_text(name, 32, form);
  if (!enable || d.dmpDuplexMarginOn != 1) append_text(name, 32, u"D");
  show_picture(page, kMarginPicture, name);
  if (enable) CheckRadioButton(page, kLeft, kTop, binding_radio(d.dmpBinding));
  for (int id : {kLeftPicture, kRightPicture, kTopPicture, kMarginPicture}) repaint(page, id);
}

void UpdateDuplexPage(HWND page, SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  CheckRadioButton(page, kLeft, kTop, binding_radio(d.dmpBinding));
  CheckDlgButton(page, kMarginOn, d.dmpDuplexMarginOn != 0 ? BST_CHECKED : BST_UNCHECKED);
  const bool two_sided = (d.dmpDuplex & 1) != 0;
  CheckRadioButton(page, kOneSided, kTwoSided, two_sided ? kTwoSided : kOneSided);
  UpdateBindingGroup(page, two_sided ? TRUE : FALSE, context);
  show_margins(context, page);
  CheckRadioButton(page, kMillimetres, kInches, inch_mode(d) ? kInches : kMillimetres);
  // This page rewrites its preview before the watermark preview's scale.
  refresh_preview(page, context, kSummary);
  refresh_watermark_preview(context);
  LockDownPageControls(page, context);
}

BOOL DuplexPageHandler(SheetContext* context, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SubclassSpinEdit(context, page, kFirstEdit);
      SubclassSpinEdit(context, page, kSecondEdit);
      SendDlgItemMessageW(page, kPreview, MXBM_SETCONTEXT, 0, reinterpret_cast<LPARAM>(context));
      LoadPageTexts(context, page, kTemplate);
      ShowWindow(GetDlgItem(page, kCaption), SW_HIDE);
      EnableWindow(GetDlgItem(page, kCaption), FALSE);
      UpdateDuplexPage(page, context);
      return TRUE;
    case WM_COMMAND:
      return handle_command(context, page, LOWORD(wParam), HIWORD(wParam), lParam);
    default:
      return static_cast<BOOL>(HandleCommonPageMessage(kDuplex, context, page, message, wParam, lParam));
  }
}
