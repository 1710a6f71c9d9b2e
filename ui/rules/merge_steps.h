// The steps of the merge and the state they share: the target, the private copy of the source,
// the flags both records carry and whether invalid values are repaired. Only the merge's own
// files include this; merge.cpp runs the steps in their order.
#pragma once

#include "rules/driver_devmode.h"
#include "rules/merge.h"
#include "rules/module_record.h"

#include <winplat/types.h>

#include <initializer_list>

namespace uirules::merge {

struct MergeState {
  const DRVMODULE* module;
  const MODEL_DESCRIPTOR* descriptor;
  int engine_model;
  SourceClass source_class;
  DRIVER_DEVMODE* target;
  DRIVER_DEVMODE source;  // the private copy; for a foreign source, of the target itself
  DWORD flags;            // the target's dmFields AND the source's
  HANDLE printer;

  // Repair values are written only when the target is checked against itself.
  bool repairs() const { return source_class == SourceClass::Foreign; }
  bool flagged(DWORD field) const { return (flags & field) != 0; }
};

// ---- Value sets ----------------------------------------------------------------------------

template <typename Value>
bool in_range(Value value, long long low, long long high) {
  return static_cast<long long>(value) >= low && static_cast<long long>(value) <= high;
}

template <typename Value>
bool is_one_of(Value value, std::initializer_list<long long> values) {
  for (const long long accepted : values) {
    if (static_cast<long long>(value) == accepted) return true;
  }
  return false;
}

// A member under a set: a valid source value is taken; an invalid one leaves the target's
// own value (keep), is replaced whatever the class (always), or only when the target is
// checked against itself (repair).
template <typename Member>
void take_or_keep(Member& target, const Member& source, bool valid) {
  if (valid) target = source;
}

template <typename Member, typename Value>
void take_or_replace(Member& target, const Member& source, bool valid, Value replacement) {
  target = valid ? source : static_cast<Member>(replacement);
}

template <typename Member, typename Value>
void take_or_repair(const MergeState& state, Member& target, const Member& source, bool valid, Value replacement) {
  if (valid) {
    target = source;
  } else if (state.repairs()) {
    target = static_cast<Member>(replacement);
  }
}

// ---- The paper the locale chooses ----------------------------------------------------------

// A4, or Letter where the model lets the locale choose and the user's locale is in a Letter
// country: the paper an invalid paper falls back to.
int locale_paper(const MergeState& state);

// ---- Steps, in the order the merge runs them ---------------------------------------------
// Numbered by their place among the merge's 37 steps; merge.cpp runs the steps between
// them (the paper sizes 32, the scale 34, the derived layout 37) itself.

// Public members (merge_public_members.cpp).
void merge_orientation(MergeState& state);                 // step 3
void merge_user_size(MergeState& state);                   // step 4
void merge_paper(MergeState& state);                       // steps 5, 6
void merge_copies_source_and_color(MergeState& state);     // steps 7, 8, 9
void merge_resolution(MergeState& state);                  // step 10
void merge_true_type_option(MergeState& state);            // step 11
void merge_collate_and_color_management(MergeState& state);  // steps 15, 16

// Rules between settings and the model's capabilities (merge_rules.cpp).
void read_copier_source(MergeState& state);           // step 13
void settle_duplex_capability(MergeState& state);     // step 14
void derive_duplex(MergeState& state);                // step 23
void drop_unsupported_finishing(MergeState& state);   // step 20, copier models
void apply_paper_source_rule(MergeState& state);      // step 33
void limit_copies_to_finisher(MergeState& state);     // step 13's copies cap, copier models
void apply_staple_rule(MergeState& state);            // step 35

// Private member groups (merge_private_members.cpp).
void merge_media_layout_and_output(MergeState& state);  // steps 17..20
void merge_nup_and_scaling(MergeState& state);          // step 21
void merge_overlay_and_duplex_groups(MergeState& state);  // step 22
void merge_watermark(MergeState& state);                // step 24
void merge_poster_booklet_and_stamp(MergeState& state);  // step 25
void merge_page_and_quality(MergeState& state);         // steps 26, 27
void merge_page_layout(MergeState& state);              // step 28
void merge_device_members(MergeState& state);           // steps 29..31
void merge_interface_members(MergeState& state);        // step 36
// After the paper sizes (step 32): free tiling without a source size tiles the job's own page.
void size_free_tiling_source(MergeState& state);

}  // namespace uirules::merge
