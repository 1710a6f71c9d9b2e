// The central check of setting combinations. The control decides first: a page-leave check
// (-201) dispatches on the page, a dialog's OK (1) on the dialog, every other control has its own
// rule whatever the page; controls without a rule accept.
//
// A rule that refuses returns 0 at once and keeps what the call changed before (the page redraws
// from the DEVMODE). The first Cancel or refusing warning ends the call: no later question can
// turn it into an accept. The copier models branch off to their own rules where theirs differ.
#include "ui/checks/settings_check.h"

#include "ui/checks/check_messages.h"
#include "ui/checks/copier_checks.h"
#include "ui/checks/copier_setting_rules.h"
#include "ui/checks/overlay_check.h"
#include "ui/checks/paper_checks.h"
#include "ui/context/text_routines.h"
#include "ui/context/version_inis.h"

#include "rules/paper_rules.h"
#include "rules/setting_rules.h"

#include <winplat/user_text.h>

#include <cstring>

using namespace settings_check;
using uirules::Setting;

namespace {

constexpr int kDialogOk = 1;
constexpr SHORT kSourceAutomatic = 7;
constexpr DWORD kMediaPlain = 1;
constexpr int kAboutStart = 272;  // WM_INITDIALOG

bool booklet_on(const DRIVER_DEVMODE* d) { return uirules::is_setting_on(*d, Setting::Booklet); }
bool is_on(const DRIVER_DEVMODE* d, Setting setting) { return uirules::is_setting_on(*d, setting); }

const UI_LIMITS* limits_of(const SheetContext* context) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(context);
  return descriptor != nullptr ? &descriptor->mdUiLimits : nullptr;
}

// ---- Ranges ------------------------------------------------------------------------------------------

// A value in millimetres against {maximum, minimum} limits: warns id with (minimum, maximum).
BOOL check_mm(HWND window, SheetContext* context, WORD id, long long value, int minimum, int maximum) {
  if (value >= minimum && value <= maximum) return TRUE;
  return warn_formatted(window, context, id, {minimum, maximum});
}

// A value in 0.1 inch: warns id with (minimum, maximum / 10, maximum mod 10).
BOOL check_tenths(HWND window, SheetContext* context, WORD id, long long value, int minimum, int maximum) {
  if (value >= minimum && value <= maximum) return TRUE;
  return warn_formatted(window, context, id, {minimum, maximum / 10, maximum % 10});
}

// The two binding margins; limits as the descriptor keeps them: maxima, minima in mm, then the
// same in 0.1 inch. A refusal names the margin's box (680, 682).
BOOL check_margins(HWND window, SheetContext* context, INT_PTR first, INT_PTR second, bool inches) {
  constexpr int kMarginBoxes[2] = {680, 682};
  const BYTE* l = limits_of(context)->duplex_margin_limits;
  const int base = inches ? 4 : 0;
  const WORD id = inches ? 3014 : 3013;
  const INT_PTR values[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    const int maximum = l[base + i];
    const int minimum = l[base + 2 + i];
    const BOOL fits = inches ? check_tenths(window, context, id, values[i], minimum, maximum)
                             : check_mm(window, context, id, values[i], minimum, maximum);
    if (!fits) return refuse_at_box(window, kMarginBoxes[i]);
  }
  return TRUE;
}

// The booklet's gutter; a refusal names its box (1771).
BOOL check_gutter(HWND window, SheetContext* context, INT_PTR gutter, bool inches, WORD mm_id, WORD inch_id) {
  const BYTE* l = limits_of(context)->gutter_limits;
  const BOOL fits = inches ? check_tenths(window, context, inch_id, gutter, l[6], l[4])
                           : check_mm(window, context, mm_id, gutter, l[2], l[0]);
  return fits ? TRUE : refuse_at_box(window, 1771);
}

// The poster overlap is the third 16-bit member of the page's record; a refusal names the box
// (1722 or 1726) of the overlap's Spin (1723 or 1727).
BOOL check_overlap(HWND window, SheetContext* context, INT_PTR record, int spin) {
  if (record == 0) return TRUE;
  const SHORT overlap = reinterpret_cast<const SHORT*>(record)[2];
  const BYTE* l = limits_of(context)->poster_overlap_limits;
  const BOOL fits = (context->scDevMode->dmpDefType & 0x08) != 0 ? check_tenths(window, context, 3187, overlap, l[6], l[4])
                                                                 : check_mm(window, context, 3186, overlap, l[2], l[0]);
  return fits ? TRUE : refuse_at_box(window, spin - 1);
}

// ---- Shared steps ------------------------------------------------------------------------------------

// The staple-binding conflict of the page-leave checks: OK drops the finishing.
BOOL resolve_staple_binding(HWND window, SheetContext* context) {
  if (!staple_binding_conflict(context)) return TRUE;
  if (!ask(window, context, 3136)) return FALSE;
  clear_finishing(context->scDevMode);
  return TRUE;
}

// ---- Rules keyed by control ----------------------------------------------------------------------------

BOOL check_orientation(HWND window, SheetContext* context, int control) {
  DRIVER_DEVMODE* d = context->scDevMode;
  if ((control == 114 || control == 115) && booklet_on(d)) {
    const int edge = d->dmpBookletEdge;
    if ((d->dmOrientation == 1 && (edge == 1 || edge == 2)) || (d->dmOrientation == 2 && (edge == 3 || edge == 4))) {
      warn(window, context, 3194);
      return TRUE;
    }
  }
  const SHORT before = d->dmOrientation;
  if (control == 113) {
    d->dmOrientation = before == 1 ? 2 : 1;
  } else if (control == 114 || control == 205 || control == 206) {
    if (before == 1) return TRUE;
    d->dmOrientation = 1;
  } else {
    if (before == 2) return TRUE;
    d->dmOrientation = 2;
  }
  reevaluate_finishing(context);
  // The orientation picture's caller flips the orientation itself.
  if (control == 113) d->dmOrientation = before;
  return TRUE;
}

BOOL check_duplex_unit(HWND window, SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  const DRIVER_DEVMODE& base = context->scBaseDevMode;
  if (((d->dmpSourceOption ^ base.dmpSourceOption) & 1) == 0) return TRUE;
  if ((d->dmpSourceOption & 1) == 0 && base.dmpDuplex == 1) {
    d->dmpDuplex = 0;
    ShowUIMessage(context, window, 3174, MB_ICONWARNING);
  } else {
    ShowUIMessage(context, window, 3172, MB_ICONWARNING);
  }
  return TRUE;
}

BOOL check_staple_position(HWND window, SheetContext* context, INT_PTR value) {
  if (value == 0) return TRUE;
  DRIVER_DEVMODE* d = context->scDevMode;
  d->dmpStaple = 1;
  // The output destination's own check belongs to the models with a finisher.
  if (is_copier(context) && !CheckOutputDestination(window, context, 1)) return FALSE;
  d->dmpStapleKind = static_cast<BYTE>(value / 256);
  d->dmpStapleEdge = static_cast<BYTE>(value % 256);
  d->dmpStapleEdgeGroup = d->dmpStapleEdge == 1 || d->dmpStapleEdge == 2 ? 1 : 2;
  if (d->dmpStaple == 1) reevaluate_finishing(context);
  return TRUE;
}

// Special media cannot go to the finisher's output: OK makes the media plain.
BOOL check_media_for_output(HWND window, SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  if (d->dmpMediaType == 1 || d->dmpMediaType == 272) return TRUE;
  if (!ask(window, context, 3093)) return FALSE;
  d->dmpMediaType = 1;
  return TRUE;
}

// Reverse order is switched on.
BOOL check_output_check_box(HWND window, SheetContext* context) {
  return ask_each_excluded(window, context, Setting::ReverseOrder);
}

BOOL check_scaling_on(HWND window, SheetContext* context, int control) {
  if (is_copier(context)) return copier_layout_control(window, context, control);
  // A poster (which a settings file or an application can bring) cannot be scaled as well.
  if (!ask_each_excluded(window, context, Setting::FitToPaper)) return FALSE;
  if (control == 731) return TRUE;
  return CheckPaperAgainstSource(window, context, context->scDevMode->dmpFitPaper);
}

BOOL check_nup_choice(HWND window, SheetContext* context) {
  if (is_copier(context)) return copier_layout_control(window, context, 769);
  DRIVER_DEVMODE* d = context->scDevMode;
  if (context->scNupLayout == 1) return CheckPaperAgainstSource(window, context, d->dmPaperSize);
  // A poster and N-up cannot shape one job: the layout just chosen wins once the user agrees.
  // The poster is asked first, so that a Cancel leaves every other setting as it was.
  if (!ask_each_excluded(window, context, Setting::Nup)) return FALSE;
  return CheckPaperAgainstSource(window, context, d->dmpNupPaper);
}

// The overlay is switched on (print with it, or record this job as it).
BOOL check_overlay_on(HWND window, SheetContext* context, int control) {
  DRIVER_DEVMODE* d = context->scDevMode;
  if (uirules::overlay_refused_on_paper(d->dmPaperSize)) return warn(window, context, 3026);
  if (is_copier(context)) return copier_overlay_on(window, context, control);
  const ExcludedOn in_the_way = excluded_on(d, Setting::Overlay);
  if (in_the_way.count == 0) return TRUE;
  if (!ask(window, context, in_the_way.count == 1 ? in_the_way.question : 3164)) return FALSE;
  if ((is_on(d, Setting::FitToPaper) || is_on(d, Setting::Nup)) &&
      !CheckPaperAgainstSource(window, context, d->dmPaperSize)) {
    return FALSE;
  }
  switch_off_as_the_page_does(d, Setting::Overlay);
  return TRUE;
}

BOOL check_watermark_chosen(HWND window, SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  for (const uirules::SettingExclusion& row : uirules::exclusions_of(Setting::Watermark)) {
    if (!is_on(d, row.off)) continue;
    // A poster with banding on is asked about once, for both.
    const bool with_banding = row.off == Setting::Poster && is_on(d, Setting::Banding);
    if (!ask(window, context, with_banding ? 3227 : row.question)) return FALSE;
    uirules::switch_setting_off(*d, row.off);
    if (with_banding) uirules::switch_setting_off(*d, Setting::Banding);
  }
  return TRUE;
}

// The Etc page's banding switch is switched on.
BOOL check_etc_906(HWND window, SheetContext* context) { return ask_each_excluded(window, context, Setting::Banding); }

// The poster is switched on or off on the Poster page.
BOOL check_poster(HWND window, SheetContext* context, INT_PTR value) {
  if (is_copier_m44(context) && !copier_poster_paper(window, context, value)) return FALSE;
  if (value == 0) return TRUE;
  DRIVER_DEVMODE* d = context->scDevMode;
  const ExcludedOn in_the_way = excluded_on(d, Setting::Poster);
  if (in_the_way.count == 0) return TRUE;
  if (!ask(window, context, in_the_way.count == 1 ? in_the_way.question : 3188)) return FALSE;
  uirules::switch_off_excluded(*d, Setting::Poster);
  if (in_the_way.count > 1) uirules::switch_setting_off(*d, Setting::Booklet);
  return TRUE;
}

BOOL check_booklet_on(HWND window, SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  const ExcludedOn in_the_way = excluded_on(d, Setting::Booklet);
  if (in_the_way.count == 0) return TRUE;
  if (!ask(window, context, in_the_way.question)) return FALSE;
  uirules::switch_off_excluded(*d, Setting::Booklet);
  return TRUE;
}

bool has_comma(const WCHAR* text, int capacity) {
  for (int i = 0; i < capacity && text[i] != 0; ++i) {
    if (text[i] == u',') return true;
  }
  return false;
}

// The watermark position or tile gap text names every limit: X in mm and in inches, then Y.
BOOL warn_watermark_limits(HWND window, SheetContext* context, const int* l) {
  return warn_formatted(window, context, 3198,
                        {l[2], l[0], l[6] / 10, l[6] % 10, l[4] / 10, l[4] % 10, l[3], l[1], l[7] / 10, l[7] % 10,
                         l[5] / 10, l[5] % 10});
}

// The unit buttons of the watermark dialog (1052 inches, 1053 mm): the values shown so far must
// lie within the limits of the unit they were entered in.
BOOL check_watermark_units(HWND window, SheetContext* context, int control, int repeat, INT_PTR x, INT_PTR y) {
  const UI_LIMITS* limits = limits_of(context);
  int l[8];
  for (int i = 0; i < 8; ++i) l[i] = repeat != 0 ? limits->tile_gap_limits[i] : limits->watermark_offset_limits[i];
  const int base = control == 1052 ? 4 : 0;
  if (x < l[base + 2] || x > l[base] || y < l[base + 3] || y > l[base + 1]) return warn_watermark_limits(window, context, l);
  return TRUE;
}

// The paper the output unit would take: poster, fit-to-paper, N-up, booklet, else the job's paper.
int output_unit_paper(const DRIVER_DEVMODE* d) {
  if (d->dmpPoster != 0) return d->dmpPosterPaper;
  if (d->dmpFitToPaper == 1) return d->dmpFitPaper;
  if (d->dmpNup == 1) return d->dmpNupPaper;
  if (booklet_on(d)) return d->dmpBookletPaper;
  return d->dmPaperSize;
}

// The watermark edit dialog's OK, on the edited entry.
BOOL check_watermark_entry(HWND window, SheetContext* context, const WatermarkEntry* entry) {
  if (entry == nullptr) return FALSE;
  const UI_LIMITS* limits = limits_of(context);
  long long x = entry->weOffsetX;
  long long y = entry->weOffsetY;
  int l[8];
  if (entry->weRepeat == 1) {
    x = entry->weTileGapX;
    y = entry->weTileGapY;
    for (int i = 0; i < 8; ++i) l[i] = limits->tile_gap_limits[i];
  } else {
    for (int i = 0; i < 8; ++i) l[i] = limits->watermark_offset_limits[i];
  }
  // l: X and Y maxima, X and Y minima in mm, then the same in 0.1 inch.
  if (x < l[2] || x > l[0] || y < l[3] || y > l[1]) return warn_watermark_limits(window, context, l);
  const BYTE kinds = context->scWatermarkEditMode;
  const bool no_text = entry->weText[0] == 0;
  if (((kinds & 2) != 0 && no_text) || ((kinds & 1) != 0 && no_text && entry->weName[0] == 0)) {
    warn(window, context, 3050);
    return refuse_at_box(window, 1029);
  }
  // The watermark list keeps its fields apart with commas.
  if (has_comma(entry->weName, 64) || has_comma(entry->weText, 260)) {
    warn(window, context, 3051);
    return refuse_at_box(window, has_comma(entry->weName, 64) ? 1027 : 1029);
  }
  return TRUE;
}

BOOL check_user_id(HWND window, SheetContext* context, const WCHAR* text) {
  if (text == nullptr) return TRUE;
  for (int i = 0; i < MAX_PATH && text[i] != 0; ++i) {
    if (text[i] >= 256 || !IsCharAlphaNumericW(text[i])) {
      warn(window, context, 3079);
      return refuse_at_box(window, 130);
    }
  }
  return TRUE;
}

// ---- Page-leave rules --------------------------------------------------------------------------------------

BOOL check_basic_leave(HWND window, SheetContext* context, INT_PTR value, INT_PTR extra) {
  switch (extra) {
    case 117: {
      const SHORT* copies = limits_of(context)->copies_limits;
      const auto wanted = static_cast<unsigned long long>(value);
      if (wanted < static_cast<unsigned long long>(copies[1]) || wanted > static_cast<unsigned long long>(copies[0])) {
        warn_formatted(window, context, 3037, {copies[1], copies[0]});
        return refuse_at_box(window, 117);
      }
      if (is_copier(context) && !copier_copies_leave(window, context, wanted)) return refuse_at_box(window, 117);
      return TRUE;
    }
    case 119:
      return resolve_staple_binding(window, context);
    case 123:
      // The finisher and binding-feed checks test only the copier models.
      return is_copier(context) ? copier_apply_leave(window, context) : TRUE;
    case 130:
      return check_user_id(window, context, reinterpret_cast<const WCHAR*>(value));
    default:
      return TRUE;
  }
}

BOOL check_page_leave(HWND window, SheetContext* context, int page, INT_PTR value, INT_PTR extra) {
  DRIVER_DEVMODE* d = context->scDevMode;
  switch (page) {
    case 16:
      return check_basic_leave(window, context, value, extra);
    case 27:
      return is_copier(context) ? copier_output_leave(window, context) : TRUE;
    case 28:
      if (d->dmpDuplex == 1 && d->dmpDuplexMarginOn == 1 &&
          !check_margins(window, context, value, extra, (d->dmpDefType & 0x40) != 0)) {
        return FALSE;
      }
      return resolve_staple_binding(window, context);
    case 29:
      if (d->dmpFitToPaper == 1 && d->dmpScaleMode == 2) {
        const SHORT* zoom = limits_of(context)->zoom_limits;
        if (!check_mm(window, context, 3015, value, zoom[1], zoom[0])) return refuse_at_box(window, 742);
      }
      return resolve_staple_binding(window, context);
    case 30:
      return resolve_staple_binding(window, context);
    case 31:
      if (!resolve_staple_binding(window, context)) return FALSE;
      if (d->dmpOverlay == 1) return CheckOverlayFile(window, context, d->dmpOverlayMode == 2);
      return TRUE;
    case 33:
      if (d->dmColor == 2 && d->dmpColorPlanes == 0) return warn(window, context, 3074);
      return TRUE;
    case 50:
      if (extra != 1133 || (value >= 0 && value < 256)) return TRUE;
      warn_formatted(window, context, 3196, {0, 255});
      return refuse_at_box(window, 1133);
    case 64:
      // The page names the overlap's Spin: 1723, or 1727 for the second overlap.
      if (extra == 1723 || extra == 1727) {
        return d->dmpPoster != 0 ? check_overlap(window, context, value, static_cast<int>(extra)) : TRUE;
      }
      if ((extra == 1701 || extra == 1706) && value < 100) return warn(window, context, extra == 1701 ? 3189 : 3190);
      return TRUE;
    case 65: {
      if (!booklet_on(d)) return TRUE;
      if (!check_gutter(window, context, value, (d->dmpDefType & 0x04) != 0, 3191, 3192)) return FALSE;
      const int edge = d->dmpBookletEdge;
      if ((d->dmOrientation == 2 && (edge == 1 || edge == 2)) || (d->dmOrientation == 1 && (edge == 3 || edge == 4))) {
        warn(window, context, 3193);
      }
      return TRUE;
    }
    case 66:
      if ((d->dmpStampDate == 1 || d->dmpStampUser == 1) && value == 0) {
        warn(window, context, 3197);
        // The texts' lengths multiplied: the box named is the (first) empty one.
        const HWND date = window != nullptr ? GetDlgItem(window, 1807) : nullptr;
        return refuse_at_box(window, date != nullptr && GetWindowTextLengthW(date) == 0 ? 1807 : 1808);
      }
      return TRUE;
    default:
      return TRUE;
  }
}

BOOL check_control(HWND window, SheetContext* context, int page, int control, INT_PTR value, INT_PTR extra) {
  DRIVER_DEVMODE* d = context->scDevMode;
  const UI_LIMITS* limits = limits_of(context);
  switch (control) {
    case 253:
    case 254:
      return CheckUserPaperSize(window, context, static_cast<INT>(value), static_cast<INT>(extra));
    case 111:
    case 203:
    case 738:
    case 777:
    case 1967:
      if (is_copier(context)) return copier_paper_control(window, context, control, static_cast<SHORT>(value));
      return CheckPaperAgainstSource(window, context, static_cast<SHORT>(value));
    case 113: case 114: case 115: case 205: case 206: case 207: case 208:
      return check_orientation(window, context, control);
    case 123:
      return CheckSourceChange(window, context, static_cast<SHORT>(value));
    case 125:
      return CheckMediaTypeChange(window, context, static_cast<DWORD>(value));
    case 135:
      return is_copier(context) ? copier_basic_defaults(window, context, control) : TRUE;
    case 1971:
      return is_copier_m44(context) ? copier_layout_control(window, context, control) : TRUE;
    case 138:
      if (booklet_on(d) && (d->dmpBookletEdge == 3 || d->dmpBookletEdge == 4)) {
        warn(window, context, 3194);
        return TRUE;
      }
      return is_copier(context) ? copier_basic_defaults(window, context, control) : TRUE;
    case kAboutStart:
      if (page == 112) CheckModuleVersions(window, context);
      return TRUE;
    case 317:
      return check_duplex_unit(window, context);
    case 608:
      return is_copier(context) ? CheckOutputDestination(window, context, 0) : CheckOutputBinPaper(window, context);
    case 609: case 610: case 611: case 612:
      return is_copier(context) ? CheckOutputDestination(window, context, 0) : TRUE;
    case 617:
      return is_copier(context) && TestOptionBit(context, 2) ? check_media_for_output(window, context) : TRUE;
    case 659:
      return is_copier(context) ? copier_duplex_off(context) : TRUE;
    case 1052: case 1053:
      return is_copier_m44(context) ? check_watermark_units(window, context, control, page, value, extra) : TRUE;
    case 1254: case 1255:
      return check_option_configuration(window, context, control, value);
    case 614:
      return check_staple_position(window, context, value);
    case 615:
      if (is_copier_m44(context) && !uirules::IsOutputUnitPaper(context->scModule, output_unit_paper(d))) {
        return warn(window, context, 3200);
      }
      return check_media_for_output(window, context);
    case 616:
      return check_output_check_box(window, context);
    case 660: {
      const BOOL result = CheckDuplexPossible(window, context);
      if (result == 1 && d->dmpStaple == 1) {
        d->dmpDuplex = 1;
        reevaluate_finishing(context);
      }
      return result;
    }
    case 677:
      return check_margins(window, context, value, extra, true);
    case 678:
      return check_margins(window, context, value, extra, false);
    case 729:
      return is_copier(context) ? copier_layout_control(window, context, control)
                                : CheckPaperAgainstSource(window, context, d->dmPaperSize);
    case 730:
    case 731:
      return check_scaling_on(window, context, control);
    case 746:
      if (is_copier(context)) return copier_layout_control(window, context, control);
      return d->dmpFitToPaper == 1 ? CheckPaperAgainstSource(window, context, d->dmPaperSize) : TRUE;
    case 769:
      return check_nup_choice(window, context);
    case 782:
      if (is_copier(context)) return copier_layout_control(window, context, control);
      return d->dmpNup == 1 ? CheckPaperAgainstSource(window, context, d->dmPaperSize) : TRUE;
    case 810:
    case 811:
      return check_overlay_on(window, context, control);
    case 860:
      return check_watermark_chosen(window, context);
    case 861:
      return ask(window, context, 3049) ? TRUE : FALSE;
    case 905:
      if (d->dmpStaple != 1) return TRUE;
      if (!ask(window, context, 3169)) return FALSE;
      clear_finishing(d);
      return TRUE;
    case 906:
      return check_etc_906(window, context);
    // The sheet-count buttons and list switch the poster on as well as the poster button does.
    case 1701: case 1702: case 1703: case 1704: case 1705: case 1706: case 1709: case 1959:
      return check_poster(window, context, value);
    case 1714:
    case 1715:
      return check_overlap(window, context, value, 1723);
    case 1751:
      return check_booklet_on(window, context);
    case 1768:
      return check_tenths(window, context, 3014, value, limits->gutter_limits[6], limits->gutter_limits[4]);
    case 1769:
      return check_mm(window, context, 3013, value, limits->gutter_limits[2], limits->gutter_limits[0]);
    default:
      return TRUE;
  }
}

}  // namespace

BOOL CheckSettingCombination(HWND window, SheetContext* context, int page, int control, INT_PTR value, INT_PTR extra) {
  if (context == nullptr || context->scDevMode == nullptr || limits_of(context) == nullptr) return FALSE;
  if (control == kCheckPageLeave) return check_page_leave(window, context, page, value, extra);
  if (control == kDialogOk) {
    if (page == 18) return CheckUserPaperSize(window, context, static_cast<INT>(value), static_cast<INT>(extra));
    if (page == 38 || page == 39) return check_watermark_entry(window, context, reinterpret_cast<const WatermarkEntry*>(value));
    return TRUE;
  }
  return check_control(window, context, page, control, value, extra);
}

BOOL SettleSettingCombinations(SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr || limits_of(context) == nullptr) return TRUE;
  DRIVER_DEVMODE* d = context->scDevMode;
  const DRIVER_DEVMODE before = *d;
  const QuietAnswers quiet;
  // The rule of a setting that is on, as its page applies it when the setting is switched on.
  const auto passes = [context](int page, int control, INT_PTR value) {
    return check_control(nullptr, context, page, control, value, 0) != FALSE;
  };
  const auto settles = [&](Setting setting) {
    switch (setting) {
      case Setting::Booklet:
        return passes(65, 1751, 1);
      case Setting::Poster:
        return passes(64, 1701, d->dmpPoster);
      case Setting::Overlay:
        return passes(31, d->dmpOverlayMode == 2 ? 811 : 810, 1);
      case Setting::FitToPaper:
        return passes(29, d->dmpScaleMode == 2 ? 731 : 730, 1);
      case Setting::Nup: {
        // The N-up rule reads the layout the page's list noted; any layout but "off" stands for it.
        const INT layout = context->scNupLayout;
        const INT previous = context->scNupLayoutPrev;
        context->scNupLayout = 2;
        const bool passed = passes(30, 769, 1);
        context->scNupLayout = layout;
        context->scNupLayoutPrev = previous;
        return passed;
      }
      case Setting::Watermark:
        return passes(32, 860, 1);
      case Setting::Banding:
        return passes(33, 906, 1);
      case Setting::ReverseOrder:
        return passes(27, 616, 1);
      case Setting::TwoSided:
        if (!passes(28, 660, 1)) return false;
        resolve_staple_binding(nullptr, context);
        return true;
      default:
        return true;
    }
  };

  // The settings in the order every DEVMODE from outside is held to: each that is still on
  // switches off what it excludes, or goes off itself where its rule refuses it. The Basic page's
  // paper, source and media are weighed once the settings that choose the sheet are.
  for (const Setting setting : uirules::setting_precedence()) {
    if (is_on(d, setting) && !settles(setting)) uirules::switch_setting_off(*d, setting);
    if (setting != Setting::Poster) continue;
    if (!passes(16, 111, d->dmPaperSize)) {
      d->dmDefaultSource = kSourceAutomatic;
      passes(16, 111, d->dmPaperSize);
    }
    if (!passes(16, 123, d->dmDefaultSource)) d->dmDefaultSource = kSourceAutomatic;
    if (!passes(16, 125, static_cast<INT_PTR>(d->dmpMediaType))) d->dmpMediaType = kMediaPlain;
  }
  return std::memcmp(&before, d, sizeof before) == 0 ? TRUE : FALSE;
}
