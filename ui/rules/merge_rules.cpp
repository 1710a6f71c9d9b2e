// The merge's rules between settings and the model's capabilities: the copier models'
// installed options, two-sided printing, the paper a source can feed, and finishing.
#include "rules/merge_steps.h"

#include "rules/device_settings.h"
#include "rules/model_table.h"
#include "rules/paper_rules.h"

namespace uirules::merge {

namespace {

constexpr int model_a = 3;
constexpr int model_with_source_option = 8;
constexpr DWORD duplex_unit = 0x01;  // dmpSourceOption bit 0

constexpr int source_automatic = 7;
constexpr int source_base_tray = 257;
constexpr int source_bypass = 289;
constexpr int paper_a5 = 11;

bool is_copier(const MergeState& state) { return engine_model_row(state.engine_model).copier; }

bool has_duplex_unit(const DRIVER_DEVMODE& devmode) { return (devmode.dmpSourceOption & duplex_unit) != 0; }

// Papers the base tray and the first two option trays cannot feed on the models of the
// printer line: the small cards, the user size and the driver's own sizes; Statement and
// Executive too where the locale cannot choose Letter papers.
bool needs_automatic_source(const MergeState& state, int paper) {
  if (is_one_of(paper, {11, 43, 70, 88, 256, 518, 668, 669, 670, 671, 692, 693})) return true;
  return (state.descriptor->mdFlags & 1) == 0 && is_one_of(paper, {6, 7});
}

// Papers the copier models feed only from the bypass tray.
bool is_bypass_only_paper(int engine_model, int paper) {
  if (engine_model == 12) {
    return is_one_of(paper, {667, 257, 70, 88, 43, 7, 518, 668, 669, 670, 671, 692, 693, 666, 256});
  }
  return is_one_of(paper, {257, 70, 88, 43, 680, 681, 7, 518, 668, 669, 670, 671, 692, 693, 666, 256});
}

}  // namespace

void read_copier_source(MergeState& state) {
  // Into the private copy: the copier models keep their installed trays and options in
  // printer data, which counts as what the source says.
  read_copier_options(state.module, state.printer, &state.source);
  if (is_copier(state) && !has_duplex_unit(state.source)) {
    state.source.dmpDuplex = 0;
    state.source.dmDuplex = 1;
  }
}

void settle_duplex_capability(MergeState& state) {
  const bool two_sided = state.engine_model == model_a ||
                         ((state.engine_model == model_with_source_option || is_copier(state)) &&
                          has_duplex_unit(state.source));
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
  } else if (is_copier(state) && is_bypass_only_paper(state.engine_model, paper)) {
    target.dmDefaultSource = source_bypass;
    target.dmpSortMode = 0;
  }
}

void apply_staple_rule(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  if (target.dmpStaple == 0) return;
  apply_staple_code(&target, CheckStapleRule(state.module, &target, target.dmpStapleKind, target.dmpStapleEdge));
}

}  // namespace uirules::merge
