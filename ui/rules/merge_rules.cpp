// The merge's rules between settings and the model's capabilities: the copier models'
// installed options, two-sided printing, the paper a source can feed, and finishing.
#include "rules/merge_steps.h"

#include "rules/copier_options.h"
#include "rules/device_settings.h"
#include "rules/paper_rules.h"

namespace uirules::merge {

namespace {

constexpr int model_a = 3;
constexpr int model_with_source_option = 8;

constexpr int source_automatic = 7;
constexpr int source_base_tray = 257;
constexpr int source_option_tray_1 = 273;
constexpr int source_bypass = 289;
constexpr int paper_a5 = 11;

bool is_copier(const MergeState& state) { return is_copier_model(state.engine_model); }

bool has_duplex_unit(const DRIVER_DEVMODE& devmode) { return (devmode.dmpSourceOption & kInputDuplexUnit) != 0; }

// Papers the base tray and the first two option trays cannot feed on the models of the
// printer line: the small cards, the user size and the driver's own sizes; Statement and
// Executive too where the locale cannot choose Letter papers.
bool needs_automatic_source(const MergeState& state, int paper) {
  if (is_one_of(paper, {11, 43, 70, 88, 256, 518, 668, 669, 670, 671, 692, 693})) return true;
  return (state.descriptor->mdFlags & 1) == 0 && is_one_of(paper, {6, 7});
}

bool is_bypass_only_paper(int engine_model, int paper) {
  return (engine_model == kCopierWithFinishingUnit ? IsBypassOnlyPaperAlt(paper) : IsBypassOnlyPaper(paper)) != 0;
}

// Engine models 6..8 cannot feed the special papers from their first option tray either; the
// printer then chooses the tray.
bool moves_special_papers_off_option_tray_1(int engine_model) { return engine_model >= 6 && engine_model <= 8; }

// Whether the copier in the source record, as printer data describes it, prints two-sided.
bool copier_prints_two_sided(const MergeState& state) { return can_print_two_sided(state.source.dmpSourceOption); }

}  // namespace

void read_copier_source(MergeState& state) {
  // Into the private copy: the copier models keep their installed trays and options in
  // printer data, which counts as what the source says.
  read_copier_options(state.module, state.printer, &state.source);
  if (!is_copier(state)) return;
  DRIVER_DEVMODE& source = state.source;
  if (!copier_prints_two_sided(state)) {
    source.dmpDuplex = 0;
    source.dmpDuplexMarginOn = 0;
    source.dmpDuplexMargin1 = 0;
    source.dmpDuplexMargin2 = 0;
    source.dmDuplex = 1;
  }
  // Only an installed output unit can receive the sheets (dmpOutputFlagU 0); otherwise they
  // go where the printer puts them by itself.
  if (!has_output_unit(state.engine_model, source.dmpOutputOption)) source.dmpOutputFlagU = 1;
}

void drop_unsupported_finishing(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  // The options as the source holds them after printer data; the target takes them later.
  if (!is_copier(state) || has_finisher(state.source.dmpOutputOption)) return;
  // Without a finisher the copier neither sorts nor staples.
  target.dmpSortMode = 0;
  if (target.dmpStaple != 0) apply_staple_code(&target, kStapleDrop);
}

void settle_duplex_capability(MergeState& state) {
  const bool two_sided = state.engine_model == model_a ||
                         (state.engine_model == model_with_source_option && has_duplex_unit(state.source)) ||
                         (is_copier(state) && copier_prints_two_sided(state));
  if (two_sided) {
    state.target->dmFields |= DM_DUPLEX;
    state.source.dmFields |= DM_DUPLEX;
  } else {
    state.target->dmFields &= ~static_cast<DWORD>(DM_DUPLEX);
    state.source.dmFields &= ~static_cast<DWORD>(DM_DUPLEX);
  }
}

void derive_duplex(MergeState& state) {
  if ((state.source.dmFields & DM_DUPLEX) != 0) SyncDuplexFromPublic(state.target, &state.source);
  if (!IsDuplexPossible(state.module, state.target)) state.target->dmpDuplex = 0;
}

void apply_paper_source_rule(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const int paper = target.dmpOutputPaper;
  if (state.engine_model == 1 || state.engine_model == 2 || state.engine_model == 3) {
    // A5 is the one small paper the base tray takes.
    const bool base_tray_a5 = paper == paper_a5 && target.dmDefaultSource == source_base_tray;
    if (needs_automatic_source(state, paper) && is_one_of(target.dmDefaultSource, {257, 273, 274}) &&
        !base_tray_a5) {
      target.dmDefaultSource = source_automatic;
    }
  } else if (moves_special_papers_off_option_tray_1(state.engine_model)) {
    if (needs_automatic_source(state, paper) && target.dmDefaultSource == source_option_tray_1) {
      target.dmDefaultSource = source_automatic;
    }
  } else if (is_copier(state) && is_bypass_only_paper(state.engine_model, paper)) {
    target.dmDefaultSource = source_bypass;
    target.dmpSortMode = 0;
  }
}

void limit_copies_to_finisher(MergeState& state) {
  if (!is_copier(state)) return;
  DRIVER_DEVMODE& target = *state.target;
  // Checked against the sort mode the job keeps: a job moved to the bypass tray no longer
  // sorts and keeps its copies.
  const int limit = finisher_copies_limit(state.engine_model, target.dmpSortMode, target.dmpOutputOption);
  if (limit != 0 && target.dmCopies > limit) target.dmCopies = static_cast<SHORT>(limit);
}

void apply_staple_rule(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  if (target.dmpStaple == 0) return;
  const int kind = target.dmpStapleKind;
  const int edge = target.dmpStapleEdge;
  apply_staple_code(&target, state.engine_model == kCopierWithFinishingUnit
                                 ? CheckStapleRuleAlt(state.module, &target, kind, edge)
                                 : CheckStapleRule(state.module, &target, kind, edge));
}

}  // namespace uirules::merge
