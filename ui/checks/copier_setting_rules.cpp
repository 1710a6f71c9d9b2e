// The central check's rules for the copier models (see copier_setting_rules.h).
#include "ui/checks/copier_setting_rules.h"

#include "ui/checks/check_messages.h"
#include "ui/checks/copier_checks.h"
#include "ui/checks/settings_groups.h"
#include "ui/copier/tray_tables.h"

#include "rules/paper_rules.h"

namespace settings_check {

namespace {

// The source value that counts as automatic feed in copier_overlay_on; with it, tray_differs is
// always false and the tray's paper is never compared.
constexpr int kSourceAuto = 7;
// The bypass source; copier_basic_defaults checks the layout feature's paper against the
// bypass-only lists only when dmDefaultSource equals this value.
constexpr int kSourceBypass = 289;

// Only bit 0 of dmpBooklet marks the booklet as on.
bool booklet_on(const DRIVER_DEVMODE* d) { return (d->dmpBooklet & 1) != 0; }

// The finishing weighed again after a paper change: true unless it must go and the user keeps it.
bool finishing_after_paper(HWND window, SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  // reevaluate_finishing runs only when finishing is on, because of the short-circuit. It returns
  // false only when that result is 4 and the user then declines question 3104.
  if (d->dmpStaple != 1 || reevaluate_finishing(context) != 4) return true;
  if (!ask(window, context, 3104)) return false;
  clear_finishing(d);
  return true;
}

// The staple rule after a feature went away; finishing that cannot stand is dropped with its
// edge group.
void settle_finishing_quietly(SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  if (d->dmpStaple != 1) return;
  int code = 0;
  if (is_copier_m44(context)) {
    // On M44 only code 4 drops the finishing. Any other code leaves kind and edge as they are.
    code = CheckFinishingM44(context->scModule, d, d->dmpStapleKind, d->dmpStapleEdge, FALSE, nullptr);
    if (code != 4) return;
  } else {
    code = uirules::CheckStapleRule(context->scModule, d, d->dmpStapleKind, d->dmpStapleEdge);
    // Bit 0x10 swaps the kind between 1 and 2; any other kind becomes 1. A low nibble of 2 swaps
    // the edge in the same way. For example, code 0x12 swaps both and then returns, because 0x12
    // is neither 0 nor 4.
    if ((code & 0x10) != 0) d->dmpStapleKind = d->dmpStapleKind == 1 ? 2 : 1;
    if ((code & 0x0F) == 2) d->dmpStapleEdge = d->dmpStapleEdge == 2 ? 1 : 2;
    // On this path code 0 drops the finishing, just as 4 does.
    if (code != 0 && code != 4) return;
  }
  clear_finishing(d);
  d->dmpStapleEdgeGroup = 0;
}

// The first that is on of poster, fit-to-paper, N-up and booklet; 0 when none is.
int layout_feature_paper(const DRIVER_DEVMODE* d) {
  // The order of these checks decides the paper when several features are on. Poster wins over
  // fit-to-paper, fit-to-paper over N-up, and N-up over booklet.
  if (d->dmpPoster != 0) return d->dmpPosterPaper;
  if (d->dmpFitToPaper == 1) return d->dmpFitPaper;
  if (d->dmpNup == 1) return d->dmpNupPaper;
  if (booklet_on(d)) return d->dmpBookletPaper;
  return 0;
}

BOOL nup_choice(HWND window, SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  // Layout 1 is the branch that clears dmpNup, so the paper checked is the one printed without
  // N-up: poster, fit, booklet, else the base paper. A refused paper restores scNupLayout from
  // scNupLayoutPrev.
  if (context->scNupLayout == 1) {
    int paper = d->dmPaperSize;
    if (d->dmpPoster != 0) paper = d->dmpPosterPaper;
    else if (d->dmpFitToPaper == 1) paper = d->dmpFitPaper;
    else if (booklet_on(d)) paper = d->dmpBookletPaper;
    if (!CheckCopierPaper(window, context, paper, 30)) {
      context->scNupLayout = context->scNupLayoutPrev;
      return FALSE;
    }
    d->dmpNup = 0;
    if (!CheckLayoutExclusivity(window, context, 30, 0)) {
      // The exclusivity check ran with dmpNup already cleared, so a refusal puts it back.
      d->dmpNup = 1;
      return FALSE;
    }
    context->scNupLayoutPrev = context->scNupLayout;
    if (d->dmpStaple == 1) reevaluate_finishing(context);
    return TRUE;
  }
  // This branch turns N-up on, so the N-up paper is checked and the previous layout is recorded
  // before the exclusivity check.
  if (!CheckCopierPaper(window, context, d->dmpNupPaper, 30)) {
    context->scNupLayout = context->scNupLayoutPrev;
    return FALSE;
  }
  d->dmpNup = 1;
  context->scNupLayoutPrev = context->scNupLayout;
  if (!CheckLayoutExclusivity(window, context, 30, 1)) {
    d->dmpNup = 0;
    return FALSE;
  }
  if (d->dmpStaple == 1) reevaluate_finishing(context);
  return TRUE;
}

}  // namespace

BOOL copier_paper_control(HWND window, SheetContext* context, int control, SHORT paper) {
  DRIVER_DEVMODE* d = context->scDevMode;
  const DRVMODULE* module = context->scModule;
  switch (control) {
    case 111:
    case 203: {
      const BOOL result = CheckCopierPaper(window, context, paper, 17);
      if (result) {
        d->dmPaperSize = paper;
        uirules::ApplyOutputPaperSize(module, d, d->dmPaperSize);
      }
      // This line runs whether or not CheckCopierPaper accepted the paper.
      if (!finishing_after_paper(window, context)) d->dmpFitPaper = paper;
      return result;
    }
    case 738: {
      const BOOL result = CheckCopierPaper(window, context, paper, 29);
      if (result) {
        d->dmpFitPaper = paper;
        uirules::ApplyOutputPaperSize(module, d, paper);
      }
      // The finishing question is asked here, but the fit paper's result does not depend on the
      // answer.
      finishing_after_paper(window, context);
      return result;
    }
    case 777: {
      // If the user keeps finishing that cannot stand, the previous N-up paper comes back and
      // FALSE is returned, even when the paper itself was accepted.
      const SHORT old = d->dmpNupPaper;
      const BOOL result = CheckCopierPaper(window, context, paper, 30);
      if (result) {
        d->dmpNupPaper = paper;
        uirules::ApplyOutputPaperSize(module, d, paper);
      }
      if (!finishing_after_paper(window, context)) {
        d->dmpNupPaper = old;
        return FALSE;
      }
      return result;
    }
    case 1967: {
      const BOOL result = CheckCopierPaper(window, context, paper, 64);
      // The poster sheet is not passed to ApplyOutputPaperSize, and it gets no finishing question.
      if (result) d->dmpPosterPaper = paper;
      return result;
    }
    default:
      return TRUE;
  }
}

BOOL copier_layout_control(HWND window, SheetContext* context, int control) {
  DRIVER_DEVMODE* d = context->scDevMode;
  switch (control) {
    case 729: {
      // Fit-to-paper is cleared before the checks so that they see the state that follows. A
      // refusal from either check sets it back to 1.
      d->dmpFitToPaper = 0;
      // The paper printed once fit is off: the poster sheet, else the N-up paper, else the base
      // paper.
      const int paper = d->dmpPoster != 0 ? d->dmpPosterPaper : d->dmpNup == 1 ? d->dmpNupPaper : d->dmPaperSize;
      if (CheckCopierPaper(window, context, paper, 29) && CheckLayoutExclusivity(window, context, 29, 0)) return TRUE;
      d->dmpFitToPaper = 1;
      return FALSE;
    }
    case 730:
    case 731:
      if (CheckCopierPaper(window, context, d->dmpFitPaper, 29) && CheckLayoutExclusivity(window, context, 29, 1)) {
        return TRUE;
      }
      d->dmpFitToPaper = 0;
      return FALSE;
    case 746: {
      d->dmpFitToPaper = 0;
      const int paper = d->dmpNup == 1 ? d->dmpNupPaper : d->dmPaperSize;
      if (CheckCopierPaper(window, context, paper, 29)) {
        // The scaling group is reset only after the paper is accepted, and before the exclusivity
        // check runs.
        ResetSettingsGroup(context, kGroupScaling);
        if (CheckLayoutExclusivity(window, context, 29, 0)) return TRUE;
      }
      d->dmpFitToPaper = 1;
      return FALSE;
    }
    case 769:
      return nup_choice(window, context);
    case 782: {
      // With N-up already off there is nothing to check.
      if (d->dmpNup == 0) return TRUE;
      const SHORT paper_kept = d->dmpNupPaper;
      const BYTE border_kept = d->dmpNupBorder;
      d->dmpNup = 0;
      const int paper = d->dmpFitToPaper == 1 ? d->dmpFitPaper : d->dmPaperSize;
      if (!CheckCopierPaper(window, context, paper, 30)) {
        d->dmpNup = 1;
        return FALSE;
      }
      ResetSettingsGroup(context, kGroupNup);
      if (CheckLayoutExclusivity(window, context, 30, 0)) {
        d->dmpNup = 0;
        return TRUE;
      }
      // A refusal from exclusivity restores the N-up paper and border that ResetSettingsGroup had
      // replaced.
      d->dmpNupPaper = paper_kept;
      d->dmpNupBorder = border_kept;
      return FALSE;
    }
    case 1971: {
      // Only M44 with the poster on is checked; every other case is accepted unchanged.
      if (!is_copier_m44(context) || d->dmpPoster == 0) return TRUE;
      const BYTE poster_kept = d->dmpPoster;
      const SHORT paper_kept = d->dmpPosterPaper;
      d->dmpPoster = 0;
      int paper = d->dmPaperSize;
      // With the poster off, the precedence is fit, then N-up, then booklet, then the base paper.
      if (d->dmpFitToPaper == 1) paper = d->dmpFitPaper;
      else if (d->dmpNup == 1) paper = d->dmpNupPaper;
      else if (booklet_on(d)) paper = d->dmpBookletPaper;
      if (!CheckCopierPaper(window, context, paper, 64)) {
        d->dmpPoster = poster_kept;
        d->dmpPosterPaper = paper_kept;
        return FALSE;
      }
      ResetSettingsGroup(context, kGroupPoster);
      return TRUE;
    }
    default:
      return TRUE;
  }
}

BOOL copier_basic_defaults(HWND window, SheetContext* context, int control) {
  const DRIVER_DEVMODE* d = context->scDevMode;
  // Control 135 checks the base paper (page 16) only on M44; on other models it is accepted. Every
  // other control reaches the bypass test.
  if (control == 135) return is_copier_m44(context) ? CheckCopierPaper(window, context, d->dmPaperSize, 16) : TRUE;
  if (d->dmDefaultSource != kSourceBypass) return TRUE;
  const int paper = layout_feature_paper(d);
  if (paper == 0) return TRUE;
  // M44 uses the alternate bypass-only list. The result of warn(3001) becomes the answer.
  const BOOL bypass_only = is_copier_m44(context) ? uirules::IsBypassOnlyPaperAlt(paper) : uirules::IsBypassOnlyPaper(paper);
  return bypass_only ? warn(window, context, 3001) : TRUE;
}

BOOL copier_duplex_off(SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  // Finishing is re-evaluated without a question, and only when both two-sided printing and
  // finishing are on. The function always accepts.
  if (d->dmpDuplex == 1 && d->dmpStaple == 1) {
    d->dmpDuplex = 0;
    reevaluate_finishing(context);
  }
  return TRUE;
}

BOOL check_option_configuration(HWND window, SheetContext* context, int control, INT_PTR value) {
  // Value 1 is tested before the control, so it asks question 3170 for either button. After an OK
  // the tray papers are cleared, and on M44 the tray media types are cleared too.
  if (value == 1) {
    if (!ask(window, context, 3170)) return FALSE;
    ClearTrayPapers(context);
    if (is_copier_m44(context)) ResetTrayMediaTypes(context);
    return TRUE;
  }
  if (control != 1254) return TRUE;
  const auto code = static_cast<DWORD>(value);
  WORD id = 0;
  if (code == 0x80000020u) {
    const MODEL_DESCRIPTOR* descriptor = descriptor_of(context);
    // Question 3089 is used only when the descriptor has flag bit 0 and the unit flags have bit 1;
    // a null descriptor gives 3088.
    const bool letter = descriptor != nullptr && (descriptor->mdFlags & 1) != 0 && (context->scUnitFlags & 2) != 0;
    id = letter ? 3089 : 3088;
  } else if (code == 0x80000200u) {
    id = 3178;
  }
  // Any other option code is accepted without a question.
  if (id == 0) return TRUE;
  return ask(window, context, id) ? TRUE : FALSE;
}

BOOL copier_overlay_on(HWND window, SheetContext* context, int control) {
  DRIVER_DEVMODE* d = context->scDevMode;
  const bool fit = d->dmpFitToPaper != 0;
  const bool nup = d->dmpNup != 0;
  const bool poster = d->dmpPoster != 0;
  const bool watermark = d->dmpWatermark != 0;
  const bool etc = d->dmpEtc758 != 0;
  const bool finishing = d->dmpStaple == 1;
  const int tray_paper = GetSourceTrayPaper(d);
  // A fixed source counts as different when its tray paper is unknown (-1) or is not the base
  // paper.
  const bool tray_differs = d->dmDefaultSource != kSourceAuto && (tray_paper < 0 || tray_paper != d->dmPaperSize);
  const bool recording = control == 811 && d->dmpOutputFlagR == 1;
  WORD id = 0;
  // When recording, a question is asked even when no feature is on. Otherwise nothing is on only
  // when c is 0, and then the overlay is accepted silently.
  if (!recording) {
    const int c = fit + nup + poster + watermark + etc;
    if (c == 0) return TRUE;
    const WORD several = is_copier_m44(context) ? 3175 : 3164;
    if (!finishing) {
      // For example, fit and N-up on without finishing give c = 2, so the question is 3175 on M44
      // and 3164 on the other models.
      if (c > 1) id = several;
      else id = fit ? 3023 : nup ? 3024 : poster ? 3212 : watermark ? 3025 : 3011;
    } else if (c == 1) {
      if (fit) id = tray_differs ? 3159 : 3023;
      else if (nup) id = tray_differs ? 3161 : 3024;
      else id = etc ? 3011 : 3025;
    } else {
      id = tray_differs ? 3165 : several;
    }
  } else {
    // n counts the overlay itself plus each feature on. For example, watermark plus finishing with
    // a differing tray gives n = 3, which leads to 3183.
    const int n = 1 + etc + watermark + fit + nup + finishing;
    if (n == 1) id = 3180;
    else if (n == 2) id = 3181;
    else id = finishing && tray_differs ? 3183 : 3181;
  }
  if (!ask(window, context, id)) return FALSE;
  // Only one of fit and N-up is passed to its turn-off helper, and fit takes precedence.
  if (fit) {
    if (!TurnOffFitToPaper(window, context, 31)) return FALSE;
  } else if (nup) {
    if (!TurnOffNup(window, context, 31)) return FALSE;
  }
  d->dmpPoster = 0;
  if (control == 811) d->dmpOutputFlagR = 0;
  d->dmpWatermark = 0;
  d->dmpEtc758 = 0;
  // Dropping the features can leave the finishing invalid, so the staple rule runs with no
  // question.
  settle_finishing_quietly(context);
  return TRUE;
}

BOOL copier_poster_paper(HWND window, SheetContext* context, INT_PTR value) {
  DRIVER_DEVMODE* d = context->scDevMode;
  if (value != 0) {
    // A refused poster paper turns the poster back off.
    if (CheckCopierPaper(window, context, d->dmpPosterPaper, 64)) return TRUE;
    d->dmpPoster = 0;
    return FALSE;
  }
  // With the poster going off, the paper printed next is checked: fit, then N-up, then base.
  const int paper = d->dmpFitToPaper == 1 ? d->dmpFitPaper : d->dmpNup == 1 ? d->dmpNupPaper : d->dmPaperSize;
  return CheckCopierPaper(window, context, paper, 64);
}

BOOL copier_copies_leave(HWND window, SheetContext* context, unsigned long long copies) {
  DRIVER_DEVMODE* d = context->scDevMode;
  const DWORD output = d->dmpOutputOption;
  // An OK clears bit 0x80 of the sort mode. For example, 0x81 becomes 0x01, so the 0x82 test below
  // cannot fire after the first question.
  const auto finisher_off = [&](WORD id) {
    if (!ask(window, context, id)) return false;
    d->dmpSortMode = static_cast<BYTE>(d->dmpSortMode & ~0x80);
    clear_finishing(d);
    return true;
  };
  // For example, option 0x20 with 11 copies is over its limit of 10. Option 0x80 allows up to 20.
  if (d->dmpSortMode == 0x81 && (((output & 0x20) != 0 && copies > 10) || ((output & 0x80) != 0 && copies > 20))) {
    if (!finisher_off(3083)) return FALSE;
  }
  if (d->dmpSortMode == 0x82) {
    // M44 is limited only by option 0x80, with 50 copies at most. The other models are limited by
    // either bit of 0xA0, with 25 at most.
    const bool over = is_copier_m44(context) ? (output & 0x80) != 0 && copies >= 51
                                             : (output & 0xA0) != 0 && copies > 25;
    if (over && !finisher_off(3084)) return FALSE;
  }
  return TRUE;
}

BOOL copier_apply_leave(HWND window, SheetContext* context) {
  // The combination check runs first. A feed that suits the binding is accepted silently;
  // otherwise the answer to question 3105 decides.
  if (!CheckFinisherCombination(context->scModule, window, context)) return FALSE;
  if (CheckFeedForBinding(context->scModule, context)) return TRUE;
  return ask(window, context, 3105) ? TRUE : FALSE;
}

BOOL copier_output_leave(HWND window, SheetContext* context) {
  DRIVER_DEVMODE* d = context->scDevMode;
  const DWORD output = d->dmpOutputOption;
  if (d->dmpSortMode == 0x81) {
    const bool small = (output & 0x20) != 0 && d->dmCopies > 10;
    if (small || ((output & 0x80) != 0 && d->dmCopies > 20)) {
      if (!ask(window, context, 3085)) return FALSE;
      // When both option bits are set the smaller limit wins. For example, output 0xA0 with 15
      // copies is clamped to 10.
      d->dmCopies = small ? 10 : 20;
    }
  }
  if (d->dmpSortMode == 0x82) {
    const bool m44 = is_copier_m44(context);
    const bool over = m44 ? (output & 0x80) != 0 && d->dmCopies >= 51 : (output & 0xA0) != 0 && d->dmCopies > 25;
    if (over) {
      if (!ask(window, context, 3130)) return FALSE;
      d->dmCopies = m44 ? 50 : 25;
    }
  }
  if (staple_binding_conflict(context)) {
    if (!ask(window, context, 3132)) return FALSE;
    d->dmpDuplex = 0;
    // Two-sided printing is dropped. The finishing is settled again only on models other than M44.
    if (!is_copier_m44(context)) settle_finishing_quietly(context);
  }
  return TRUE;
}

}  // namespace settings_check
