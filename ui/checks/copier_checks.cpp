// The copier models' checks. Every question's OK applies its change at once; a Cancel or a
// warning ends the call with 0 and leaves the changes made earlier in the same call in place.
#include "ui/checks/copier_checks.h"

#include "ui/checks/check_messages.h"
#include "ui/copier/tray_tables.h"

#include "rules/paper_rules.h"

#include <initializer_list>

using namespace settings_check;

namespace {

// Values of dmDefaultSource that the checks tell apart: automatic selection, the base tray, option
// trays kSourceOption1 through kSourceOption4, and the bypass tray.
constexpr int kSourceAuto = 7;
constexpr int kSourceBase = 257;
constexpr int kSourceOption1 = 273;
constexpr int kSourceOption4 = 276;
constexpr int kSourceBypass = 289;

// Linear membership test over the list; an empty list gives false.
bool is_one_of(int value, std::initializer_list<int> values) {
  for (const int v : values) {
    if (v == value) return true;
  }
  return false;
}

CopierModel model_of(const SheetContext* context) { return copier_model_of(context->scModule); }
bool is_m44(const SheetContext* context) { return model_of(context) == CopierModel::M44; }

// Staple counts as on only when dmpStaple is exactly 1. Bit 0x80 of dmpSortMode is the sort flag
// that sort_or_staple reads and sort_off clears, keeping the other bits.
bool staple_on(const DRIVER_DEVMODE* d) { return d->dmpStaple == 1; }
bool sort_or_staple(const DRIVER_DEVMODE* d) { return (d->dmpSortMode & 0x80) != 0 || staple_on(d); }
bool duplex_on(const DRIVER_DEVMODE* d) { return d->dmpDuplex == 1; }

void sort_off(DRIVER_DEVMODE* d) { d->dmpSortMode = static_cast<BYTE>(d->dmpSortMode & ~0x80); }
// Sort and the staple group, the pair that most questions here switch off together.
void sort_and_finishing_off(DRIVER_DEVMODE* d) {
  sort_off(d);
  clear_finishing(d);
}

// The paper the layout puts on the sheet: fit-to-paper, N-up, poster, then the job's paper.
int layout_paper(const DRIVER_DEVMODE* d) {
  // Order decides: fit-to-paper wins over N-up, and N-up over poster. With dmpFitToPaper 1 and
  // dmpNup 1, for example, the fit paper is returned. Fit and N-up must equal 1, while any nonzero
  // poster value counts.
  if (d->dmpFitToPaper == 1) return d->dmpFitPaper;
  if (d->dmpNup == 1) return d->dmpNupPaper;
  if (d->dmpPoster != 0) return d->dmpPosterPaper;
  return d->dmPaperSize;
}

// The same with the booklet's paper before the job's.
int layout_paper_with_booklet(const DRIVER_DEVMODE* d) {
  // Bit 0 of dmpBooklet is read only when none of the three layout features is set, so a booklet
  // never overrides fit, N-up or poster.
  if (d->dmpFitToPaper == 1 || d->dmpNup == 1 || d->dmpPoster != 0) return layout_paper(d);
  if ((d->dmpBooklet & 1) != 0) return d->dmpBookletPaper;
  return d->dmPaperSize;
}

// 1 portrait, 2 landscape, turned for the two-page N-up grid.
int sheet_orientation(const DRIVER_DEVMODE* d) {
  // Any dmOrientation other than 2 counts as portrait. Under IsBookletLayout, 3 - o swaps the two
  // values: portrait 1 becomes 2 and landscape 2 becomes 1.
  const int o = d->dmOrientation == 2 ? 2 : 1;
  return uirules::IsBookletLayout(d) ? 3 - o : o;
}

// The feed directions (bit 0: direction 0, short edge first; bit 1: direction 1) of the trays
// that hold the paper: the named tray, or for automatic selection every installed tray.
unsigned tray_feeds(const DRIVER_DEVMODE* d, int source, int paper) {
  // Each installed tray holding the paper adds bit 0 or bit 1 according to its feed bit. A result
  // of 3 means trays of both directions hold it; 0 means none does.
  unsigned feeds = 0;
  const auto add = [&](bool installed, int held, bool second_edge) {
    if (installed && held == paper) feeds |= second_edge ? 2u : 1u;
  };
  // The base tray uses bit 0 of dmpTrayField[0] and of dmpTrayFeed[0]. Option tray i uses bit 1<<i
  // of dmpTrayField[1] and of dmpTrayFeed[1].
  const auto base = [&] { add((d->dmpTrayField[0] & 1) != 0, d->dmpBaseTrayPaper[0], (d->dmpTrayFeed[0] & 1) != 0); };
  const auto option = [&](int index) {
    const unsigned bit = 1u << index;
    add((d->dmpTrayField[1] & bit) != 0, d->dmpOptionTrayPaper[index], (d->dmpTrayFeed[1] & bit) != 0);
  };
  // Automatic selection gathers the base tray and all four option trays. Any other source, the
  // bypass tray included, adds nothing and yields 0.
  if (source == kSourceAuto) {
    base();
    for (int index = 0; index < 4; ++index) option(index);
  } else if (source == kSourceBase) {
    base();
  } else if (source >= kSourceOption1 && source <= kSourceOption4) {
    // Maps sources 273..276 to option indices 0..3.
    option(source - kSourceOption1);
  }
  return feeds;
}

// The staple rule of the model tried on a copy of the settings; the copy takes its flips, which
// only the questions that name them apply.
int try_staple_rule(const SheetContext* context, DRIVER_DEVMODE* trial) {
  // On M44 the finishing check runs without messages, with the copy as its target, and clears the
  // copy's staple fields itself. On other models, bit 0x10 of the code flips the kind (1 to 2,
  // anything else to 1), and a low nibble of 2 flips the edge (2 to 1, anything else to 2). Code
  // 0x12, for example, flips both.
  if (is_m44(context)) {
    return CheckFinishingM44(context->scModule, trial, trial->dmpStapleKind, trial->dmpStapleEdge, FALSE, nullptr);
  }
  const int code = uirules::CheckStapleRule(context->scModule, trial, trial->dmpStapleKind, trial->dmpStapleEdge);
  if ((code & 0x10) != 0) trial->dmpStapleKind = trial->dmpStapleKind == 1 ? 2 : 1;
  if ((code & 0x0F) == 2) trial->dmpStapleEdge = trial->dmpStapleEdge == 2 ? 1 : 2;
  return code;
}

// Only the three staple fields come back from the trial. Layout changes made on the copy stay off
// the real devmode, and callers set those themselves.
void take_flips(DRIVER_DEVMODE* d, const DRIVER_DEVMODE& trial) {
  d->dmpStaple = trial.dmpStaple;
  d->dmpStapleKind = trial.dmpStapleKind;
  d->dmpStapleEdge = trial.dmpStapleEdge;
}

// A layout feature (fit-to-paper or N-up) switched off: the fed paper becomes the job's paper and
// the finishing is weighed again; Cancel to 3104 switches the feature back on.
BOOL layout_off(HWND window, SheetContext* context, BYTE* feature, SHORT paper) {
  // The old value is kept so that a Cancel can restore it. The job's paper is applied before the
  // re-evaluation so the finishing is weighed for the paper now fed.
  DRIVER_DEVMODE* d = context->scDevMode;
  const BYTE before = *feature;
  *feature = 0;
  uirules::ApplyOutputPaperSize(context->scModule, d, d->dmPaperSize);
  // With staples off, or any code other than 4 from the re-evaluation, the switch-off stands
  // without a question.
  if (!staple_on(d)) return TRUE;
  if (reevaluate_finishing(context) != 4) return TRUE;
  // Cancel puts the feature back, re-applies its own paper (dmpFitPaper or dmpNupPaper) as the
  // output size, and refuses.
  if (!ask(window, context, 3104)) {
    *feature = before;
    uirules::ApplyOutputPaperSize(context->scModule, d, paper);
    return FALSE;
  }
  clear_finishing(d);
  return TRUE;
}

// Fit-to-paper switched on. The first of N-up, overlay and poster that is set decides: its
// question's OK clears only that feature. Only the last path, reached when none is set, writes
// dmpFitToPaper itself.
BOOL fit_on(HWND window, SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  if (d->dmpNup != 0) {
    if (!staple_on(d)) {
      if (!ask(window, context, 3016)) return FALSE;
      d->dmpNup = 0;
      return TRUE;
    }
    // The staple rule runs on a copy that already has N-up off and fit on, so nothing real changes
    // before an OK. A code other than 4 takes the copy's flips after 3016; code 4 asks 3138, whose
    // OK clears the finishing.
    DRIVER_DEVMODE trial = *d;
    trial.dmpNup = 0;
    trial.dmpFitToPaper = 1;
    if (try_staple_rule(context, &trial) != 4) {
      if (!ask(window, context, 3016)) return FALSE;
      d->dmpNup = 0;
      take_flips(d, trial);
      return TRUE;
    }
    if (!ask(window, context, 3138)) return FALSE;
    d->dmpNup = 0;
    clear_finishing(d);
    return TRUE;
  }
  if (d->dmpOverlay != 0) {
    if (!ask(window, context, 3018)) return FALSE;
    d->dmpOverlay = 0;
    return TRUE;
  }
  if (d->dmpPoster != 0) {
    if (!ask(window, context, 3209)) return FALSE;
    d->dmpPoster = 0;
    return TRUE;
  }
  // Fit is set before the staple question, so a Cancel to 3104 refuses with fit already on. The
  // trial's flips are discarded on this path.
  d->dmpFitToPaper = 1;
  if (!staple_on(d)) return TRUE;
  DRIVER_DEVMODE trial = *d;
  if (try_staple_rule(context, &trial) != 4) return TRUE;
  if (!ask(window, context, 3104)) return FALSE;
  clear_finishing(d);
  return TRUE;
}

// N-up on with the finishing weighed for the N-up paper; Cancel to 3104 puts N-up back off.
BOOL nup_finishing(HWND window, SheetContext* context) {
  // No weighing when staples are off or two-sided printing is on. Callers set dmpNup to 1 first,
  // and a Cancel clears it again.
  DRIVER_DEVMODE* d = context->scDevMode;
  if (!staple_on(d) || duplex_on(d)) return TRUE;
  DRIVER_DEVMODE trial = *d;
  if (try_staple_rule(context, &trial) != 4) return TRUE;
  if (!ask(window, context, 3104)) {
    d->dmpNup = 0;
    return FALSE;
  }
  clear_finishing(d);
  return TRUE;
}

// N-up switched on while fit-to-paper is set. Both flags are swapped before any question so that
// the staple rule sees the N-up layout. Any Cancel goes through restore, which puts both flags
// back, re-applies the fit paper and returns FALSE.
BOOL nup_on(HWND window, SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  if (d->dmpFitToPaper != 0) {
    const BYTE nup_before = d->dmpNup;
    const BYTE fit_before = d->dmpFitToPaper;
    d->dmpNup = 1;
    d->dmpFitToPaper = 0;
    const auto restore = [&] {
      d->dmpNup = nup_before;
      d->dmpFitToPaper = fit_before;
      uirules::ApplyOutputPaperSize(context->scModule, d, d->dmpFitPaper);
      return FALSE;
    };
    if (!staple_on(d)) return ask(window, context, 3019) ? TRUE : restore();
    // M22 skips the staple rule. With two-sided printing on, the swap stands without a question;
    // otherwise question 3143 decides.
    if (model_of(context) == CopierModel::M22) {
      if (duplex_on(d)) return TRUE;
      return ask(window, context, 3143) ? TRUE : restore();
    }
    DRIVER_DEVMODE trial = *d;
    // As in fit_on: a code other than 4 takes the copy's flips on 3019's OK, and code 4 asks 3141,
    // whose OK clears the finishing.
    if (try_staple_rule(context, &trial) != 4) {
      if (!ask(window, context, 3019)) return restore();
      take_flips(d, trial);
      return TRUE;
    }
    if (!ask(window, context, 3141)) return restore();
    clear_finishing(d);
    return TRUE;
  }
  // With an overlay set, Cancel clears dmpNup and refuses. OK clears the overlay, sets N-up and
  // goes on to the finishing weighing, which may still ask 3104.
  if (d->dmpOverlay != 0) {
    if (!ask(window, context, 3020)) {
      d->dmpNup = 0;
      return FALSE;
    }
    d->dmpOverlay = 0;
    d->dmpNup = 1;
    return nup_finishing(window, context);
  }
  // With a poster set, OK clears only the poster; dmpNup is left as it was.
  if (d->dmpPoster != 0) {
    if (!ask(window, context, 3210)) return FALSE;
    d->dmpPoster = 0;
    return TRUE;
  }
  d->dmpNup = 1;
  return nup_finishing(window, context);
}

// An already-off feature passes without any check. The feature is cleared before the paper check
// so that the check sees the job's paper without the layout, and a refusal puts it back. The
// return value of RevalidateFinishing is not used, since that function clears or flips the staple
// fields itself.
BOOL turn_off(HWND window, SheetContext* context, int page, BYTE* feature) {
  DRIVER_DEVMODE* d = context->scDevMode;
  if (*feature == 0) return TRUE;
  const BYTE before = *feature;
  *feature = 0;
  if (!CheckCopierPaper(window, context, d->dmPaperSize, page)) {
    *feature = before;
    return FALSE;
  }
  uirules::ApplyOutputPaperSize(context->scModule, d, d->dmPaperSize);
  if (staple_on(d)) RevalidateFinishing(context);
  return TRUE;
}

// The paper is allowed in the chosen tray: the finishing, the output unit and two-sided printing.
BOOL paper_in_tray(HWND window, SheetContext* context, int paper, int c) {
  // c is the count computed in CheckCopierPaper: sort-or-staple, two-sided printing, and on M44
  // the output unit being off. Staple on with duplex on, for example, gives c of 2.
  DRIVER_DEVMODE* d = context->scDevMode;
  const bool finisher_paper = IsFinisherPaper(context, paper) != 0;
  const bool duplex_paper = uirules::IsDuplexCapablePaper(context->scModule, paper) != 0;
  bool asked = false;
  // Off M44, two or more demands with paper codes 6 or 11 ask 3126, turning sort, finishing and
  // duplex off. Otherwise, sort or staple on a paper the finisher does not take asks 3127.
  if (!is_m44(context)) {
    if (c >= 2 && (paper == 6 || paper == 11)) {
      if (!ask(window, context, 3126)) return FALSE;
      sort_and_finishing_off(d);
      d->dmpDuplex = 0;
      asked = true;
    } else if (sort_or_staple(d) && !finisher_paper) {
      if (!ask(window, context, 3127)) return FALSE;
      sort_and_finishing_off(d);
      asked = true;
    }
  } else if (c >= 2 && sort_or_staple(d) && !finisher_paper && duplex_on(d) && !duplex_paper) {
    if (!ask(window, context, 3126)) return FALSE;
    sort_and_finishing_off(d);
    d->dmpDuplex = 0;
    asked = true;
  } else if (!sort_or_staple(d) || finisher_paper) {
    if (d->dmpOutputFlagU == 0 && !uirules::IsOutputUnitPaper(context->scModule, paper)) {
      if (!ask(window, context, 3201)) return FALSE;
      d->dmpOutputFlagU = 1;
      asked = true;
    }
  } else {
    if (!ask(window, context, 3127)) return FALSE;
    sort_and_finishing_off(d);
    asked = true;
  }
  // The duplex question 3119 comes only when no earlier question was asked in this call.
  if (!asked && duplex_on(d) && !duplex_paper) {
    if (!ask(window, context, 3119)) return FALSE;
    d->dmpDuplex = 0;
  }
  return TRUE;
}

// The paper is not allowed in the chosen tray: the remedy is the bypass tray.
BOOL paper_to_bypass(HWND window, SheetContext* context, int paper, int page, int c) {
  // Asks the given question. On OK it moves the source to the bypass tray and switches off what
  // the flags name; on Cancel it refuses with nothing changed.
  DRIVER_DEVMODE* d = context->scDevMode;
  const auto bypass = [&](WORD id, bool sort_finishing, bool duplex, bool unit) {
    if (!ask(window, context, id)) return FALSE;
    d->dmDefaultSource = kSourceBypass;
    if (sort_finishing) sort_and_finishing_off(d);
    if (duplex) d->dmpDuplex = 0;
    if (unit) d->dmpOutputFlagU = 1;
    return TRUE;
  };
  if (!is_m44(context)) {
    // Off M44, a source already on the bypass tray needs no question unless the page is 17.
    // Otherwise c picks the question: 0 gives 3118; 2 or more gives 3120 (sort, finishing, duplex
    // off); 1 gives 3124 when sort and staple are off, else 3122.
    if (page != 17 && d->dmDefaultSource == kSourceBypass) return TRUE;
    if (c == 0) return bypass(3118, false, false, false);
    if (c >= 2) return bypass(3120, true, true, false);
    if (!sort_or_staple(d)) return bypass(3124, false, true, false);
    return bypass(3122, true, false, false);
  }
  // On M44, when option tray 1 would take the paper, warning 3008 refuses instead of offering the
  // bypass tray.
  if (IsPaperAllowedInTray(context, kSourceOption1, paper)) return warn(window, context, 3008);
  if (c == 0) return bypass(3118, false, false, false);
  const bool unit_rejects = d->dmpOutputFlagU == 0 && !uirules::IsOutputUnitPaper(context->scModule, paper);
  const bool duplex_conflict = duplex_on(d) && !uirules::IsDuplexCapablePaper(context->scModule, paper);
  // With one demand, the first matching conflict picks the question. When none matches, the source
  // stays as it is and the check accepts.
  if (c == 1) {
    if (unit_rejects) return bypass(3224, false, false, true);
    if (duplex_conflict) return bypass(3124, false, true, false);
    if (sort_or_staple(d) && !IsFinisherPaper(context, paper)) return bypass(3122, true, false, false);
    return TRUE;
  }
  // With two or more demands, the output-unit conflict comes first, then the duplex conflict, and
  // otherwise 3122.
  if (unit_rejects) return bypass(3225, true, true, true);
  if (duplex_conflict) return bypass(3120, true, true, false);
  return bypass(3122, true, false, false);
}

}  // namespace

// ---- Option bits and trays ------------------------------------------------------------------------

int TestOptionBit(const SheetContext* context, int selector) {
  // A null context or devmode reads as 0. Selectors 0 and 1 test the same bits. Selector 2 tests
  // 0x80 on M44 and 0x200 elsewhere. Unknown selectors give 0.
  if (context == nullptr || context->scDevMode == nullptr) return 0;
  const DRIVER_DEVMODE* d = context->scDevMode;
  switch (selector) {
    case 0:
    case 1:
      return (d->dmpOutputOption & 0xA0) != 0 ? 1 : 0;
    case 2:
      return (d->dmpOutputOption & (is_m44(context) ? 0x80u : 0x200u)) != 0 ? 1 : 0;
    case 3:
      return (d->dmpSourceOption & 0x01) != 0 ? 1 : 0;
    case 4:
      return (d->dmpSourceOption & 0x10) != 0 ? 1 : 0;
    default:
      return 0;
  }
}

// The M44 list is the M22/M33 list plus 680 and 681. CopierModel::None gives 0.
int IsFinisherPaper(const SheetContext* context, int paper) {
  switch (model_of(context)) {
    case CopierModel::M44:
      return is_one_of(paper, {8, 12, 9, 13, 14, 680, 681, 3, 5, 1}) ? 1 : 0;
    case CopierModel::M22:
    case CopierModel::M33:
      return is_one_of(paper, {8, 12, 9, 13, 14, 3, 5, 1}) ? 1 : 0;
    case CopierModel::None:
      break;
  }
  return 0;
}

// Returns -1 for automatic selection, the bypass tray and any other non-tray source.
int GetSourceTrayPaper(const DRIVER_DEVMODE* devmode) {
  const int source = devmode->dmDefaultSource;
  if (source == kSourceBase) return devmode->dmpBaseTrayPaper[0];
  if (source >= kSourceOption1 && source <= kSourceOption4) return devmode->dmpOptionTrayPaper[source - kSourceOption1];
  return -1;
}

// ---- Paper and layout ---------------------------------------------------------------------------------

BOOL CheckCopierPaper(HWND window, SheetContext* context, int paper, int page) {
  DRIVER_DEVMODE* d = context->scDevMode;
  // Page 17 with any layout feature set accepts at once, without any question.
  if (page == 17 && (d->dmpFitToPaper != 0 || d->dmpNup != 0 || d->dmpPoster != 0)) return TRUE;
  const int source = d->dmDefaultSource;
  // The overlay question comes before the tray checks, for the listed sources and papers only; its
  // OK clears the overlay.
  if (is_one_of(source, {7, 257, 273, 274, 275, 289}) &&
      is_one_of(paper, {256, 518, 666, 668, 669, 670, 671, 692, 693}) && d->dmpOverlay != 0) {
    if (!ask(window, context, 3021)) return FALSE;
    d->dmpOverlay = 0;
  }
  // Sort-or-staple and duplex each add 1, and on M44 an output unit that is off adds one more, so
  // c runs from 0 to 3. M44 with staple on, duplex off and the unit off gives 2.
  int c = (sort_or_staple(d) ? 1 : 0) + (duplex_on(d) ? 1 : 0);
  if (is_m44(context) && d->dmpOutputFlagU == 0) ++c;
  if (IsPaperAllowedInTray(context, source, paper)) return paper_in_tray(window, context, paper, c);
  return paper_to_bypass(window, context, paper, page, c);
}

// Page 29 is fit-to-paper, 30 is N-up and 31 is the overlay; any other page refuses. On page 31,
// switching on always refuses and switching off clears the overlay.
BOOL CheckLayoutExclusivity(HWND window, SheetContext* context, int page, int on) {
  DRIVER_DEVMODE* d = context->scDevMode;
  switch (page) {
    case 29:
      return on ? fit_on(window, context) : layout_off(window, context, &d->dmpFitToPaper, d->dmpFitPaper);
    case 30:
      return on ? nup_on(window, context) : layout_off(window, context, &d->dmpNup, d->dmpNupPaper);
    case 31:
      if (on) return FALSE;
      d->dmpOverlay = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL TurnOffFitToPaper(HWND window, SheetContext* context, int page) {
  return turn_off(window, context, page, &context->scDevMode->dmpFitToPaper);
}

BOOL TurnOffNup(HWND window, SheetContext* context, int page) {
  return turn_off(window, context, page, &context->scDevMode->dmpNup);
}

// ---- Output, source and media ------------------------------------------------------------------------

BOOL CheckOutputDestination(HWND window, SheetContext* context, int /*step*/) {
  // The layout paper must be a finisher paper, or warning 3090 refuses. Then each conflict asks in
  // turn: poster (only with staple on), dmp765 value 3, media, bypass tray. A Cancel at any point
  // keeps the earlier OKs.
  DRIVER_DEVMODE* d = context->scDevMode;
  if (!IsFinisherPaper(context, layout_paper(d))) return warn(window, context, 3090);
  if (staple_on(d) && d->dmpPoster != 0) {
    if (!ask(window, context, 3222)) return FALSE;
    d->dmpPoster = 0;
  }
  if (d->dmp765 == 3) {
    if (!ask(window, context, 3168)) return FALSE;
    d->dmp765 = 0;
  }
  // M44 accepts three media codes, other models only 1. The media question's OK also resets the
  // source to automatic selection, so the bypass question after it cannot then fire.
  const bool media_fits = is_m44(context) ? is_one_of(static_cast<int>(d->dmpMediaType), {1, 257, 263})
                                          : d->dmpMediaType == 1;
  if (!media_fits) {
    if (!ask(window, context, 3092)) return FALSE;
    d->dmpMediaType = 1;
    d->dmDefaultSource = kSourceAuto;
  }
  if (d->dmDefaultSource == kSourceBypass) {
    if (!ask(window, context, 3091)) return FALSE;
    d->dmDefaultSource = kSourceAuto;
  }
  return TRUE;
}

// The trays here are automatic selection, the base tray, and the option trays up to 276 (on M44
// only up to 275). For a tray, the paper (booklet included) must be allowed or warning 3001
// refuses. Media that counts as special asks 3002, and its OK resets the media to 1.
BOOL CheckSourceForCopier(HWND window, SheetContext* context, int source) {
  DRIVER_DEVMODE* d = context->scDevMode;
  const bool m44 = is_m44(context);
  const int last_tray = m44 ? 275 : kSourceOption4;
  const bool tray = source == kSourceAuto || source == kSourceBase || (source >= kSourceOption1 && source <= last_tray);
  if (tray) {
    if (!IsPaperAllowedInTray(context, source, layout_paper_with_booklet(d))) return warn(window, context, 3001);
    const int media = static_cast<int>(d->dmpMediaType);
    bool special = false;
    // Which media count as special depends on the model and, off M44, on option selector 3.
    // Without that bit, any media other than 1 is special.
    if (m44) special = is_one_of(media, {2, 257, 258, 272, 274, 275});
    else if (TestOptionBit(context, 3)) special = is_one_of(media, {2, 272, 274, 276});
    else special = media != 1;
    if (special) {
      if (!ask(window, context, 3002)) return FALSE;
      d->dmpMediaType = 1;
    }
    return TRUE;
  }
  // On M44, any source above 275 counts as the bypass tray; other non-tray sources pass. The
  // question follows the combination: 3101 for both, 3102 for finishing only, 3103 for duplex
  // only.
  const bool bypass = source == kSourceBypass || (m44 && source > 275);
  if (!bypass) return TRUE;
  const bool finishing = sort_or_staple(d);
  const bool duplex = duplex_on(d);
  if (!finishing && !duplex) return TRUE;
  if (!ask(window, context, finishing && duplex ? 3101 : finishing ? 3102 : 3103)) return FALSE;
  sort_and_finishing_off(d);
  if (duplex) d->dmpDuplex = 0;
  return TRUE;
}

BOOL CheckSourceWithFinishing(HWND window, SheetContext* context, int source) {
  DRIVER_DEVMODE* d = context->scDevMode;
  // The effective output paper is applied first, so that the source check and the staple rule both
  // weigh it.
  uirules::ApplyOutputPaperSize(context->scModule, d, uirules::effective_output_paper(d));
  const BOOL result = CheckSourceForCopier(window, context, source);
  if (!result) return FALSE;
  if (!staple_on(d)) return result;
  // The candidate source sits in the devmode only during the re-evaluation and is put back
  // whatever the answer. Code 4 asks 3104, whose OK clears the finishing and whose Cancel refuses.
  // Code 0 refuses on M44 and clears the finishing elsewhere.
  const SHORT before = d->dmDefaultSource;
  d->dmDefaultSource = static_cast<SHORT>(source);
  const int code = reevaluate_finishing(context);
  BOOL answer = result;
  if (code == 4) {
    if (ask(window, context, 3104)) clear_finishing(d);
    else answer = FALSE;
  } else if (code == 0) {
    if (is_m44(context)) answer = FALSE;
    else clear_finishing(d);
  }
  d->dmDefaultSource = before;
  return answer;
}

// Media 1 needs nothing. Here c counts sort-or-staple, duplex and an output unit that is off, on
// every model.
BOOL CheckMediaForCopier(HWND window, SheetContext* context, int media) {
  DRIVER_DEVMODE* d = context->scDevMode;
  if (media == 1) return TRUE;
  const bool finishing = sort_or_staple(d);
  const bool duplex = duplex_on(d);
  const bool unit_off = d->dmpOutputFlagU == 0;
  const int c = (finishing ? 1 : 0) + (duplex ? 1 : 0) + (unit_off ? 1 : 0);
  const int source = d->dmDefaultSource;
  // Each question's OK: sort, finishing, two-sided, the output unit and the bypass tray.
  const auto apply = [&](WORD id, bool sort, bool finish, bool two_sided, bool unit, bool bypass) {
    if (!ask(window, context, id)) return FALSE;
    if (sort) sort_off(d);
    if (finish) clear_finishing(d);
    if (two_sided) d->dmpDuplex = 0;
    if (unit) d->dmpOutputFlagU = 1;
    if (bypass) d->dmDefaultSource = kSourceBypass;
    return TRUE;
  };
  // On M44, media 257 and 263 fed from any other source get warning 3106. Otherwise duplex and the
  // unit pick 3240, 3116 or 3114.
  if (is_m44(context) && (media == 257 || media == 263)) {
    // These media are fed from the option trays a duplex unit serves, and from automatic selection.
    const bool tray_feeds_them = source == kSourceAuto || source == 274 || source == 275 ||
                                 (source == kSourceOption1 && TestOptionBit(context, 3)) ||
                                 source == kSourceBypass;
    if (!tray_feeds_them) return warn(window, context, 3106);
    if (duplex && unit_off) return apply(3240, false, false, true, true, false);
    if (unit_off) return apply(3116, false, false, false, true, false);
    if (duplex) return apply(3114, false, false, true, false, false);
    return TRUE;
  }
  // On the bypass tray, only the output unit can prompt a question.
  if (source == kSourceBypass) {
    if (unit_off) return apply(3116, false, false, false, true, false);
    return TRUE;
  }
  // From any other source each question's OK moves the feed to the bypass tray. With no demand
  // that is all (3107). With two or more, sort, finishing and duplex go off, and on M44 with the
  // unit off the unit is also turned on (3228).
  if (c == 0) return apply(3107, false, false, false, false, true);
  if (c >= 2) {
    if (is_m44(context) && unit_off) return apply(3228, true, true, true, true, true);
    return apply(3109, true, true, true, false, true);
  }
  // With one demand and the unit off: M44 asks 3228, media 272 only moves to the bypass (3107),
  // and others ask 3081. Otherwise finishing asks 3111 and duplex asks 3113.
  if (unit_off) {
    if (is_m44(context)) return apply(3228, true, true, true, true, true);
    if (media == 272) return apply(3107, false, false, false, false, true);
    return apply(3081, true, false, false, true, true);
  }
  if (finishing) return apply(3111, true, true, false, false, true);
  return apply(3113, true, false, true, false, true);
}

// ---- Finishing --------------------------------------------------------------------------------------

int CheckFinishingM44(const DRVMODULE* module, void* target, int kind, int edge, BOOL withMessages, HWND window) {
  (void)module;
  // Kind and edge both 0 give 1 at once, and a null target gives 4. The target is a SheetContext
  // when withMessages is set and a DRIVER_DEVMODE otherwise, so callers must pass the matching
  // flag.
  if (kind == 0 && edge == 0) return 1;
  if (target == nullptr) return 4;
  SheetContext* context = withMessages ? static_cast<SheetContext*>(target) : nullptr;
  DRIVER_DEVMODE* d = withMessages ? context->scDevMode : static_cast<DRIVER_DEVMODE*>(target);
  // The paper is the fit paper, then the N-up paper, otherwise dmpOutputPaper. s and l record
  // whether IsPaperLoadedInSource finds the paper with argument 1 and with argument 2.
  const int paper = d->dmpFitToPaper == 1 ? d->dmpFitPaper : d->dmpNup == 1 ? d->dmpNupPaper : d->dmpOutputPaper;
  const int o = sheet_orientation(d);
  const bool s = uirules::IsPaperLoadedInSource(d, paper, 1) != 0;
  const bool l = uirules::IsPaperLoadedInSource(d, paper, 2) != 0;
  const bool automatic = d->dmDefaultSource == kSourceAuto;
  // Worked example: kind 6, edge 3, portrait, paper found only with argument 2, source not
  // automatic. The check at 655 needs o != 1 and fails, so the staple is cleared and 1 is still
  // returned.
  if ((edge == 1 || edge == 2) && (s || l)) return 1;
  if (s && l && automatic) return 1;
  if (!s && !l && !automatic) return 4;
  if (l && !s) {
    if (kind != 6) return 1;
    if (o != 1 && edge == 3) return 1;
  } else {
    if (kind != 6) return 1;
    if (o == 1 && edge == 3) return 1;
    if (o != 1 && edge != 3) return 1;
  }
  // This path alone changes the target, clearing all three staple fields. Warning 3241 appears
  // only with messages.
  if (withMessages) warn(window, context, 3241);
  d->dmpStapleKind = 0;
  d->dmpStaple = 0;
  d->dmpStapleEdge = 0;
  return 1;
}

// Returns 0 only for staple-rule codes 3 and 0x13, leaving the finishing as it is; every other
// path returns 1.
int RevalidateFinishing(SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  if (!staple_on(d)) return 1;
  // Kind and edge both 0, or the bypass tray, clear the finishing without consulting the rule.
  bool off = (d->dmpStapleKind == 0 && d->dmpStapleEdge == 0) || d->dmDefaultSource == kSourceBypass;
  if (!off && !is_m44(context)) {
    const int code = uirules::CheckStapleRule(context->scModule, d, d->dmpStapleKind, d->dmpStapleEdge);
    // Code 2 flips the edge, and 0x12 flips both kind and edge. Codes 0 and 4 clear the finishing.
    // Any other code, 0x10 alone for instance, falls to the binding-conflict test.
    switch (code) {
      case 2:
        d->dmpStapleEdge = d->dmpStapleEdge == 2 ? 1 : 2;
        break;
      case 0x12:
        d->dmpStapleKind = d->dmpStapleKind == 1 ? 2 : 1;
        d->dmpStapleEdge = d->dmpStapleEdge == 2 ? 1 : 2;
        break;
      case 3:
      case 0x13:
        return 0;
      case 0:
      case 4:
        off = true;
        break;
      default:
        off = staple_binding_conflict(context);
        break;
    }
  } else if (!off) {
    // M44 passes the context with messages on, so CheckFinishingM44 may already have cleared the
    // staple. Codes 0 and 4 clear the finishing here as well.
    const int code = CheckFinishingM44(context->scModule, context, d->dmpStapleKind, d->dmpStapleEdge, TRUE, nullptr);
    off = code == 0 || code == 4;
  }
  if (off) clear_finishing(d);
  return 1;
}

// Returns 1 for non-copiers, without N-up, or when kind and edge match none of the four pairs.
// required 0 needs a feed with bit 0 and required 1 needs one with bit 1.
int CheckFeedForBinding(const DRVMODULE* module, SheetContext* context) {
  if (copier_model_of(module) == CopierModel::None) return 1;
  const DRIVER_DEVMODE* d = context->scDevMode;
  int required = 2;
  if (d->dmpNup != 0) {
    const int o = sheet_orientation(d);
    const int kind = d->dmpStapleKind;
    const int edge = d->dmpStapleEdge;
    if (duplex_on(d)) {
      // Example: two-sided, kind 1, edge 2, portrait gives required 0, so a tray feeding the paper
      // with bit 0 must exist; otherwise the result is 0.
      if (kind == 1 && edge == 2) required = o == 1 ? 0 : 1;
      else if (kind == 2 && edge == 1) required = o == 2 ? 0 : 1;
    } else {
      if (kind == 1 && edge == 1) required = o == 1 ? 0 : 1;
      else if (kind == 2 && edge == 2) required = o == 1 ? 1 : 0;
    }
  }
  if (required == 2) return 1;
  const int paper = layout_paper(d);
  const int source = d->dmDefaultSource;
  unsigned feeds = 0;
  // From the bypass tray, copiers other than M22 pass. M22 compares its special-tray paper and
  // reads bit 0 of dmpTrayFeed[2]; a different paper leaves feeds at 0, which fails.
  if (source == kSourceBypass) {
    if (copier_model_of(module) != CopierModel::M22) return 1;
    if (d->dmpSpecialTrayPaper[0] == paper) feeds = (d->dmpTrayFeed[2] & 1) != 0 ? 2u : 1u;
  } else {
    feeds = tray_feeds(d, source, paper);
  }
  return (feeds & (required == 0 ? 1u : 2u)) != 0 ? 1 : 0;
}

// Only M44 is checked. Without bit 0x80 of dmpOutputOption only one combination asks; with it, the
// media type picks the branch. sort81 requires dmpSortMode to be exactly 0x81.
BOOL CheckFinisherCombination(const DRVMODULE* module, HWND window, SheetContext* context) {
  if (copier_model_of(module) != CopierModel::M44) return TRUE;
  const DRIVER_DEVMODE* d = context->scDevMode;
  const bool u = d->dmpOutputFlagU != 0;
  const bool r = d->dmpOutputFlagR != 0;
  const bool duplex = duplex_on(d);
  const bool finishing = staple_on(d);
  const bool sort81 = d->dmpSortMode == 0x81;
  WORD id = 0;
  if ((d->dmpOutputOption & 0x80) == 0) {
    if (u && r && duplex) id = 3234;
  } else {
    switch (d->dmpMediaType) {
      case 1:
        if (u && r && duplex && !finishing) id = 3234;
        else if (u && !r && !duplex && finishing) id = 3231;
        else if (u && !r && !duplex && sort81) id = 3230;
        else if (u && !r && duplex && finishing) id = 3232;
        else if (!u && r && duplex) id = finishing ? 3239 : 3238;
        else if (!u && r && !duplex) id = 3237;
        else if (!u && !r && duplex) id = finishing ? 3236 : 3235;
        else if (!u && !r && !duplex && finishing) id = 3232;
        break;
      case 257:
      case 263:
        if (u && !r && !duplex && (finishing || sort81)) id = 3233;
        break;
      case 272:
        if (!u && r && !duplex && !finishing && !sort81) id = 3237;
        break;
      default:
        break;
    }
  }
  // An id of 0 means no question. Otherwise Cancel refuses and OK accepts, with no setting changed
  // here.
  if (id == 0) return TRUE;
  return ask(window, context, id) ? TRUE : FALSE;
}

// Returns 0 for the bypass tray or a paper the finisher does not take.
int IsStaplePositionAvailable(SheetContext* context, int kind, int edge) {
  const DRIVER_DEVMODE* d = context->scDevMode;
  const int paper = layout_paper(d);
  if (d->dmDefaultSource == kSourceBypass || !IsFinisherPaper(context, paper)) return 0;
  const CopierModel model = model_of(context);
  unsigned feeds = tray_feeds(d, d->dmDefaultSource, paper);
  // When no tray reports a feed, the direction is assumed: M22 takes it from GetFeedDirection, and
  // other models take bit 0.
  if (feeds == 0) {
    feeds = model == CopierModel::M22 && uirules::GetFeedDirection(context->scModule, d, paper) != 0 ? 2u : 1u;
  }
  const int o = sheet_orientation(d);
  // straight pairs bit 0 with portrait or bit 1 with landscape; crossed is the other pairing. Both
  // hold when feeds is 3.
  const bool straight = ((feeds & 1) != 0 && o == 1) || ((feeds & 2) != 0 && o == 2);
  const bool crossed = ((feeds & 1) != 0 && o == 2) || ((feeds & 2) != 0 && o == 1);
  if (model == CopierModel::M44) {
    if (kind == 5 && (edge == 1 || edge == 2)) return straight || crossed ? 1 : 0;
    if (kind == 6 && edge == 3) return straight ? 1 : 0;
    if (kind == 6 && (edge == 4 || edge == 5)) return crossed ? 1 : 0;
    return 0;
  }
  // Off M44, two-sided printing with dmpOutputFlagR at 0 allows kind 1 on edge 2 and kind 2 on
  // edge 1. Otherwise each kind's allowed edge is its own number.
  if (duplex_on(d) && d->dmpOutputFlagR == 0) {
    if (kind == 1 && edge == 2) return straight ? 1 : 0;
    if (kind == 2 && edge == 1) return crossed ? 1 : 0;
    return 0;
  }
  if (kind == 1 && edge == 1) return straight ? 1 : 0;
  if (kind == 2 && edge == 2) return crossed ? 1 : 0;
  return 0;
}
