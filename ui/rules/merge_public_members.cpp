// The merge of the public DEVMODE members: orientation, paper and user size, copies, source,
// colour, resolution, TrueType option, collation and colour management.
//
// A public member is taken from the source only when it is valid and both records flag it
// (dmFields); an invalid one leaves the target's own value, except when the target is checked
// against itself, where it is repaired. The paper is the exception: a paper the model does not
// list gives way to the locale's paper in every class.
#include "rules/merge_steps.h"

#include "rules/model_table.h"
#include "rules/paper_rules.h"

namespace uirules::merge {

namespace {

constexpr int model_tray_printer = 11;  // orientation, source and colour fixed by the model
constexpr int paper_user_size = 256;
constexpr DWORD user_size_fields = DM_PAPERLENGTH | DM_PAPERWIDTH;
constexpr DWORD service_switch_any_resolution = 1u << 24;

// A public member: taken when valid and flagged, repaired when invalid and the target is
// checked against itself.
template <typename Member, typename Value>
void take_flagged_or_repair(const MergeState& state, DWORD field, Member& target, const Member& source, bool valid,
                            Value repair) {
  if (valid) {
    if (state.flagged(field)) target = source;
  } else if (state.repairs()) {
    target = static_cast<Member>(repair);
  }
}

// Each limit pair of the descriptor is {maximum, minimum}.
bool within_limits(SHORT value, const SHORT (&limits)[2]) { return value >= limits[1] && value <= limits[0]; }

void write_paper(DRIVER_DEVMODE& target, int paper) {
  const auto id = static_cast<SHORT>(paper);
  target.dmPaperSize = id;
  target.dmpNupPaper = id;
  target.dmpFitPaper = id;
  target.dmpPosterSourcePaper = id;
  target.dmpPosterPaper = id;
  target.dmpBookletPaper = id;
}

// The models that print at 600 dpi only: models A and B, and the copier models unless a
// service switch opens the other resolution.
bool prints_600_only(const MergeState& state) {
  if (state.engine_model == 2 || state.engine_model == 3) return true;
  return engine_model_row(state.engine_model).copier &&
         (state.source.dmpServiceSwitches & service_switch_any_resolution) == 0;
}

}  // namespace

void merge_orientation(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  take_flagged_or_repair(state, DM_ORIENTATION, target.dmOrientation, state.source.dmOrientation,
                         is_one_of(state.source.dmOrientation, {1, 2}), 1);
  if (state.engine_model == model_tray_printer) target.dmOrientation = 1;
}

void merge_user_size(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const UI_LIMITS& limits = state.descriptor->mdUiLimits;
  take_flagged_or_repair(state, DM_PAPERLENGTH, target.dmPaperLength, state.source.dmPaperLength,
                         within_limits(state.source.dmPaperLength, limits.user_length_limits), 2970);
  take_flagged_or_repair(state, DM_PAPERWIDTH, target.dmPaperWidth, state.source.dmPaperWidth,
                         within_limits(state.source.dmPaperWidth, limits.user_width_limits), 2100);
}

void merge_paper(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;
  if (is_listed_paper(state.module, source.dmPaperSize)) {
    if (state.flagged(DM_PAPERSIZE)) target.dmPaperSize = source.dmPaperSize;
  } else {
    write_paper(target, locale_paper(state));
  }

  // Standard papers carry no user size. The user size and the driver's own papers take the
  // source's length and width whatever the flags say; a size outside the limits gives the
  // portrait size of the region's paper.
  if (target.dmPaperSize < paper_user_size && target.dmPaperSize != 0) {
    target.dmFields &= ~user_size_fields;
    return;
  }
  target.dmPaperLength = source.dmPaperLength;
  target.dmPaperWidth = source.dmPaperWidth;
  replace_user_size_outside_limits(state.module, &target);
  target.dmFields |= user_size_fields;
}

void merge_copies_source_and_color(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;
  const bool tray_printer = state.engine_model == model_tray_printer;

  take_flagged_or_repair(state, DM_COPIES, target.dmCopies, source.dmCopies,
                         within_limits(source.dmCopies, state.descriptor->mdUiLimits.copies_limits), 1);
  take_flagged_or_repair(state, DM_DEFAULTSOURCE, target.dmDefaultSource, source.dmDefaultSource,
                         is_one_of(source.dmDefaultSource, {7, 257, 273, 274, 275, 276, 289}), tray_printer ? 257 : 7);
  take_flagged_or_repair(state, DM_COLOR, target.dmColor, source.dmColor, is_one_of(source.dmColor, {1, 2}), 2);
  if (tray_printer) target.dmColor = 2;
}

void merge_resolution(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;
  const bool only_600 = prints_600_only(state);
  const auto accepted = [only_600](SHORT resolution) {
    return resolution == 600 || (!only_600 && resolution == 300);
  };

  // Both members always carry one resolution: the vertical one when it is flagged, else the
  // horizontal one.
  if (accepted(source.dmPrintQuality) && accepted(source.dmYResolution)) {
    if (state.flagged(DM_YRESOLUTION)) {
      target.dmPrintQuality = source.dmYResolution;
      target.dmYResolution = source.dmYResolution;
    } else if (state.flagged(DM_PRINTQUALITY)) {
      target.dmPrintQuality = source.dmPrintQuality;
      target.dmYResolution = source.dmPrintQuality;
    }
  } else if (state.repairs()) {
    target.dmPrintQuality = 600;
    target.dmYResolution = 600;
  }
}

void merge_true_type_option(MergeState& state) { state.target->dmTTOption = state.source.dmTTOption; }

void merge_collate_and_color_management(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;
  take_flagged_or_repair(state, DM_COLLATE, target.dmCollate, source.dmCollate, is_one_of(source.dmCollate, {0, 1}),
                         1);

  if (state.flagged(DM_LOGPIXELS)) target.dmLogPixels = source.dmLogPixels;
  if (state.flagged(DM_ICMMETHOD) || in_range(source.dmICMMethod, 1, 3)) target.dmICMMethod = source.dmICMMethod;
  // The user's choice of system or driver matching decides the public method: none unless
  // matching is switched on.
  if (is_one_of(source.dmpIcmMethod, {2, 3})) {
    target.dmpIcmMethod = source.dmpIcmMethod;
    target.dmICMMethod = source.dmpIcmEnable == 1 ? source.dmpIcmMethod : 1;
  }
  take_or_keep(target.dmICMIntent, source.dmICMIntent, in_range(source.dmICMIntent, 1, 4));
  take_or_keep(target.dmpIcmIntent, source.dmpIcmIntent, in_range(source.dmpIcmIntent, 1, 4));
  if (state.flagged(DM_DITHERTYPE)) target.dmpDitherAux = source.dmpDitherAux;
}

}  // namespace uirules::merge
