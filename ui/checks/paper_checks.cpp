// Paper, source, media and duplex checks. The rules are written out for the group of this
// driver's models (C700, C710, C710D); the earlier models of the model table (C300, C310, C320,
// C610, C620) keep the shorter rules of their trays; the copier models hand over to their own
// rules, and every other model accepts, except for the media and bypass questions before
// two-sided printing.
//
// Each question's OK applies its change before the next step. The first warning that refuses, or
// the first Cancel, ends the call with 0: a later question never turns a refused combination into
// an accepted one.
#include "ui/checks/paper_checks.h"

#include "ui/checks/check_messages.h"
#include "ui/checks/copier_checks.h"

#include "rules/derived_layout.h"
#include "rules/paper_rules.h"
#include "rules/setting_rules.h"

#include <winplat/user.h>

#include <algorithm>
#include <initializer_list>

using namespace settings_check;

namespace {

constexpr SHORT kSourceAuto = 7;
constexpr SHORT kSourceBase = 257;
constexpr SHORT kSourceOption1 = 273;
constexpr SHORT kSourceOption2 = 274;
constexpr SHORT kSourceBypass = 289;
constexpr UINT kBypassTrayName = 1072;

bool is_one_of(int value, std::initializer_list<int> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Papers that only the bypass tray feeds: postcard, A6, B6, the user size and the model's
// envelopes and index cards.
bool is_bypass_paper(int paper) { return is_one_of(paper, {43, 70, 88, 256, 668, 669, 670, 671, 692, 693}); }
bool is_tray_source(int source) { return is_one_of(source, {kSourceBase, kSourceOption1, kSourceOption2}); }
bool is_option_tray(int source) { return source == kSourceOption1 || source == kSourceOption2; }
bool letter_region_model(const SheetContext* context) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(context);
  return descriptor != nullptr && (descriptor->mdFlags & 1) != 0;
}

// A paper that the tray cannot feed (message 3001).
bool tray_cannot_feed(const SheetContext* context, int source, int paper) {
  if (!is_tray_source(source)) return false;
  return (is_option_tray(source) && (paper == 6 || paper == 11)) || is_bypass_paper(paper) ||
         (paper == 7 && !letter_region_model(context));
}

BOOL check_paper_quelm(HWND window, SheetContext* context, SHORT paper) {
  DRIVER_DEVMODE* devmode = context->scDevMode;
  const int source = devmode->dmDefaultSource;
  if (!is_tray_source(source) && source != kSourceAuto) return TRUE;
  if (is_tray_source(source)) {
    if ((paper == 6 || paper == 11) && is_option_tray(source)) return warn(window, context, 3008);
    if (paper == 7 && letter_region_model(context)) return TRUE;
    if (is_bypass_paper(paper) || paper == 7) {
      WCHAR name[256];
      load_text(context, kBypassTrayName, name, 256);
      if (!ask_with_name(window, context, 3007, name)) return FALSE;
      devmode->dmDefaultSource = kSourceBypass;
    }
  }
  // No form overlay is recorded on these papers: the Overlay page's own rule, seen from the paper.
  if (uirules::overlay_refused_on_paper(paper) && devmode->dmpOverlay != 0) {
    if (!ask(window, context, 3021)) return FALSE;
    devmode->dmpOverlay = 0;
  }
  if (is_bypass_paper(paper) && devmode->dmpDuplex == 1) {
    if (!ask(window, context, 3119)) return FALSE;
    devmode->dmpDuplex = 0;
  }
  return TRUE;
}

// ---- The earlier models (C300, C310, C320, C610, C620) ---------------------------------------------

constexpr UINT kBaseTrayName = 1067;

// The user size and the model's envelopes and index cards: no overlay, no two-sided printing.
bool is_special_paper(int paper) { return is_one_of(paper, {256, 518, 668, 669, 670, 671, 692, 693}); }

// A paper that an option tray of an earlier model cannot feed: only the base tray takes it. C300,
// C310 and C320 have one option tray, which takes neither postcards nor the special papers (nor, on
// C320, Legal and Executive); the two option trays of C610 and C620 take no postcard and no user
// size.
bool option_tray_refuses(ModelClass model, int source, int paper) {
  switch (model) {
    case ModelClass::Quelm300:
      return source == kSourceOption1 && (paper == 43 || is_special_paper(paper));
    case ModelClass::Quelm320:
      return source == kSourceOption1 && (paper == 5 || paper == 7 || paper == 43 || is_special_paper(paper));
    case ModelClass::Quelm600:
      return is_option_tray(source) && (paper == 43 || paper == 256);
    default:
      return false;
  }
}

// The papers that the earlier models do not print on both sides. C320 turns Legal and Executive
// in a build for the Letter region; the question before its paper change always counts them.
bool one_sided_paper(int paper, bool legal_executive_two_sided) {
  return is_one_of(paper, {3, 8, 11, 12, 43}) || is_special_paper(paper) ||
         (!legal_executive_two_sided && (paper == 5 || paper == 7));
}

// A paper that an option tray cannot feed moves the job to the base tray: a Letter-region build
// only warns, the others ask and switch the source on OK. C610 and C620 stop there; C300, C310
// and C320 then drop the overlay for the special papers and two-sided printing for the papers
// their duplex unit does not turn.
BOOL check_paper_earlier(HWND window, SheetContext* context, ModelClass model, SHORT paper) {
  DRIVER_DEVMODE* devmode = context->scDevMode;
  if (option_tray_refuses(model, devmode->dmDefaultSource, paper)) {
    WCHAR name[256];
    load_text(context, kBaseTrayName, name, 256);
    if (letter_region_model(context)) return warn_with_name(window, context, 3008, name);
    if (!ask_with_name(window, context, 3007, name)) return FALSE;
    devmode->dmDefaultSource = kSourceBase;
  }
  if (model == ModelClass::Quelm600) return TRUE;
  if (uirules::overlay_refused_on_paper(paper) && devmode->dmpOverlay != 0) {
    if (!ask(window, context, 3021)) return FALSE;
    devmode->dmpOverlay = 0;
  }
  if (one_sided_paper(paper, false) && devmode->dmpDuplex == 1) {
    if (!ask(window, context, 3119)) return FALSE;
    devmode->dmpDuplex = 0;
  }
  return TRUE;
}

// C300 and C310 name only the paper (3001); C320, C610 and C620 tell special media apart (3003).
BOOL check_source_earlier(HWND window, SheetContext* context, ModelClass model, SHORT source) {
  if (!option_tray_refuses(model, source, GetEffectivePaper(context))) return TRUE;
  const bool special_media = context->scDevMode->dmpMediaType != 1;
  return warn(window, context, model != ModelClass::Quelm300 && special_media ? 3003 : 3001);
}

// Special media come from the base tray on C320, C610 and C620 (C300 and C310 take them from any
// tray); C320's duplex unit does not turn them.
BOOL check_media_earlier(HWND window, SheetContext* context, ModelClass model, DWORD media) {
  if (model == ModelClass::Quelm300 || media == 1) return TRUE;
  DRIVER_DEVMODE* devmode = context->scDevMode;
  if (devmode->dmDefaultSource != kSourceAuto && devmode->dmDefaultSource != kSourceBase) {
    WCHAR name[256];
    load_text(context, kBaseTrayName, name, 256);
    const WORD id = model == ModelClass::Quelm320 && letter_region_model(context) ? 3176 : 3005;
    if (!ask_with_name(window, context, id, name)) return FALSE;
    devmode->dmDefaultSource = kSourceBase;
  }
  if (model == ModelClass::Quelm320 && devmode->dmpDuplex == 1) {
    if (!ask(window, context, 3114)) return FALSE;
    devmode->dmpDuplex = 0;
  }
  return TRUE;
}

// ---- The copier models -----------------------------------------------------------------------------

// The copier models: the fed paper is put first, the copier check decides, and the job's paper
// follows; finishing that can no longer stand is dropped on OK, Cancel puts the paper back.
BOOL check_paper_copier(HWND window, SheetContext* context, SHORT paper) {
  DRIVER_DEVMODE* devmode = context->scDevMode;
  const SHORT before = devmode->dmPaperSize;
  uirules::ApplyOutputPaperSize(context->scModule, devmode, GetEffectivePaper(context));
  if (!CheckCopierPaper(window, context, paper, 17)) return FALSE;
  if (paper != 256) uirules::ApplyPaperSize(context->scModule, devmode, paper);
  if (devmode->dmpStaple == 1 && reevaluate_finishing(context) == 4) {
    if (!ask(window, context, 3104)) {
      uirules::ApplyPaperSize(context->scModule, devmode, before);
      return FALSE;
    }
    clear_finishing(devmode);
  }
  return TRUE;
}

BOOL check_duplex_copier(HWND window, SheetContext* context) {
  DRIVER_DEVMODE* devmode = context->scDevMode;
  if (!uirules::IsDuplexCapablePaper(context->scModule, GetEffectivePaper(context))) return warn(window, context, 3135);
  if (devmode->dmpPoster != 0) {
    if (!ask(window, context, 3211)) return FALSE;
    devmode->dmpPoster = 0;
  }
  if (!is_copier_m44(context) && devmode->dmpOutputFlagU == 0) {
    if (!ask(window, context, 3095)) return FALSE;
    devmode->dmpOutputFlagU = 1;
  }
  return TRUE;
}

}  // namespace

// ---- The checks ------------------------------------------------------------------------------------

SHORT GetEffectivePaper(const SheetContext* context) {
  const DRIVER_DEVMODE* devmode = context->scDevMode;
  if (devmode->dmpFitToPaper == 1) return devmode->dmpFitPaper;
  if (devmode->dmpNup == 1) return devmode->dmpNupPaper;
  return devmode->dmPaperSize;
}

BOOL CheckPaperAgainstSource(HWND window, SheetContext* context, SHORT paper) {
  const ModelClass model = model_class_of(context);
  switch (model) {
    case ModelClass::Quelm700:
      return check_paper_quelm(window, context, paper);
    case ModelClass::Quelm300:
    case ModelClass::Quelm320:
    case ModelClass::Quelm600:
      return check_paper_earlier(window, context, model, paper);
    case ModelClass::Copier:
      return check_paper_copier(window, context, paper);
    case ModelClass::Other:
      break;
  }
  return TRUE;
}

BOOL CheckSourceChange(HWND window, SheetContext* context, SHORT source) {
  const ModelClass model = model_class_of(context);
  switch (model) {
    case ModelClass::Quelm700:
      break;
    case ModelClass::Quelm300:
    case ModelClass::Quelm320:
    case ModelClass::Quelm600:
      return check_source_earlier(window, context, model, source);
    case ModelClass::Copier:
      return CheckSourceWithFinishing(window, context, source);
    case ModelClass::Other:
      return TRUE;
  }
  DRIVER_DEVMODE* devmode = context->scDevMode;
  // A tray takes plain paper of the sizes it feeds; special media go through the bypass tray.
  if (is_tray_source(source)) {
    const bool unfeedable = tray_cannot_feed(context, source, GetEffectivePaper(context));
    if (devmode->dmpMediaType != 1) {
      if (unfeedable) return warn(window, context, 3003);
      if (!ask(window, context, 3002)) return FALSE;
      devmode->dmpMediaType = 1;
      return TRUE;
    }
    return unfeedable ? warn(window, context, 3001) : TRUE;
  }
  if (source == kSourceBypass && devmode->dmpDuplex == 1) {
    if (!ask(window, context, 3103)) return FALSE;
    devmode->dmpDuplex = 0;
  }
  return TRUE;
}

BOOL CheckMediaTypeChange(HWND window, SheetContext* context, DWORD media) {
  const ModelClass model = model_class_of(context);
  switch (model) {
    case ModelClass::Quelm700:
      break;
    case ModelClass::Quelm300:
    case ModelClass::Quelm320:
    case ModelClass::Quelm600:
      return check_media_earlier(window, context, model, media);
    case ModelClass::Copier:
      return CheckMediaForCopier(window, context, static_cast<int>(media));
    case ModelClass::Other:
      return TRUE;
  }
  DRIVER_DEVMODE* devmode = context->scDevMode;
  if (devmode->dmpDuplex == 1) {
    if (media == 1) return TRUE;
    if (!ask(window, context, 3113)) return FALSE;
    devmode->dmDefaultSource = kSourceBypass;
    devmode->dmpDuplex = 0;
    return TRUE;
  }
  if (devmode->dmDefaultSource == kSourceAuto || devmode->dmDefaultSource == kSourceBypass || media == 1) return TRUE;
  WCHAR name[256] = {0};
  if (!letter_region_model(context)) load_text(context, kBypassTrayName, name, 256);
  if (!ask_with_name(window, context, 3005, name)) return FALSE;
  devmode->dmDefaultSource = kSourceBypass;
  return TRUE;
}

BOOL CheckDuplexPossible(HWND window, SheetContext* context) {
  if (is_copier(context)) return check_duplex_copier(window, context);
  DRIVER_DEVMODE* devmode = context->scDevMode;
  const int paper = GetEffectivePaper(context);
  if (is_model_named(context, u"OKAVA Quelm Color C710D") && (is_bypass_paper(paper) || paper == 518)) {
    return warn(window, context, 3135);
  }
  if (model_class_of(context) == ModelClass::Quelm320 && one_sided_paper(paper, letter_region_model(context))) {
    return warn(window, context, 3135);
  }
  // A poster's sheets are printed on one side, as on the copier models.
  if (!ask_each_excluded(window, context, uirules::Setting::TwoSided)) return FALSE;
  if (devmode->dmpMediaType != 1) {
    if (!ask(window, context, 3134)) return FALSE;
    devmode->dmpMediaType = 1;
    devmode->dmDefaultSource = kSourceAuto;
  }
  if (devmode->dmDefaultSource == kSourceBypass) {
    if (!ask(window, context, 3080)) return FALSE;
    devmode->dmDefaultSource = kSourceAuto;
  }
  return TRUE;
}

BOOL CheckUserPaperSize(HWND window, SheetContext* context, INT length, INT width) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(context);
  if (descriptor == nullptr || context->scSettings == nullptr) return FALSE;
  const UI_LIMITS& limits = descriptor->mdUiLimits;
  int length_max = limits.user_length_limits[0];
  int length_min = limits.user_length_limits[1];
  int width_max = limits.user_width_limits[0];
  int width_min = limits.user_width_limits[1];
  int inch_length_max = limits.user_length_inch_limits[0];
  int inch_length_min = limits.user_length_inch_limits[1];
  int inch_width_max = limits.user_width_inch_limits[0];
  int inch_width_min = limits.user_width_inch_limits[1];
  // Two of the copier models take the sizes their installed output option carries.
  if (is_model_named(context, u"OKAVA vantra Color M22") || is_model_named(context, u"OKAVA vantra Color M33")) {
    const DWORD output = context->scDevMode->dmpOutputOption;
    if ((output & 0x20) != 0) {
      length_min = 1397; length_max = 4318; width_min = 1000; width_max = 2970;
      inch_length_min = 550; inch_length_max = 1700; inch_width_min = 394; inch_width_max = 1169;
    } else if ((output & 0x200) != 0) {
      length_min = 1430; length_max = 4572; width_min = 1000; width_max = 3048;
      inch_length_min = 563; inch_length_max = 1800; inch_width_min = 394; inch_width_max = 1200;
    }
  }
  const bool width_fits = width >= width_min && width <= width_max;
  const bool length_fits = length >= length_min && length <= length_max;
  if (width_fits) context->scSettings->sbCustomWidth = width;
  if (length_fits) context->scSettings->sbCustomLength = length;
  if (width_fits && length_fits) return TRUE;
  warn_formatted(window, context, 3038,
                 {length_min / 10, length_min % 10, length_max / 10, length_max % 10, inch_length_min / 100,
                  inch_length_min % 100, inch_length_max / 100, inch_length_max % 100, width_min / 10, width_min % 10,
                  width_max / 10, width_max % 10, inch_width_min / 100, inch_width_min % 100, inch_width_max / 100,
                  inch_width_max % 100});
  // The message names both sizes; the box is the first that holds one outside its limits.
  return refuse_at_box(window, length_fits ? 262 : 257);
}

BOOL CheckOutputBinPaper(HWND window, SheetContext* context) {
  if (is_copier(context)) return CheckOutputDestination(window, context, 0);
  DRIVER_DEVMODE* devmode = context->scDevMode;
  const int paper = GetEffectivePaper(context);
  if (is_one_of(paper, {6, 7, 11, 14, 43, 70, 88, 256, 257, 518, 666, 667, 668, 669, 670, 671, 680, 681, 692, 693})) {
    return warn(window, context, 3090);
  }
  if (devmode->dmpMediaType != 1) {
    if (!ask(window, context, 3092)) return FALSE;
    devmode->dmpMediaType = 1;
    devmode->dmDefaultSource = kSourceAuto;
  }
  if (devmode->dmDefaultSource == kSourceBypass) {
    if (!ask(window, context, 3091)) return FALSE;
    devmode->dmDefaultSource = kSourceAuto;
  }
  return TRUE;
}

BOOL CheckColourSetting(INT_PTR, INT_PTR) { return TRUE; }

SHORT ComputePosterMagnification(DRIVER_DEVMODE* devmode) { return uirules::compute_poster_magnification(devmode); }
