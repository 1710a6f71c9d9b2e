// The merge of a DEVMODE: the class of the source, the private copy the steps work from, and
// the order of the steps.
//
// The order matters. The public members come first, since the paper and the resolution they
// settle decide the sizes of every later step; the two-sided capability is settled before the
// two-sided members are derived from it; the secondary papers are brought onto the model's
// lists before any rule looks their sizes up; printer data, the switch file and the user code
// come after the members they replace have been taken from the source; the pages' rules then
// hold every member together (what one setting excludes, the descriptor's limits), before
// anything is derived from the settings that survive them; and the paper sizes,
// the paper-and-source rule, the scale, the finishing rule and the derived layout follow last,
// each reading what the steps before it settled.
#include "rules/merge.h"

#include "rules/derived_layout.h"
#include "rules/factory_defaults.h"
#include "rules/merge_steps.h"
#include "rules/paper_rules.h"
#include "rules/setting_rules.h"
#include "rules/state_files.h"

#include <algorithm>
#include <cstring>

namespace uirules {

namespace {

using merge::MergeState;

WORD read_u16(const BYTE* record, std::size_t offset) {
  return static_cast<WORD>(record[offset] | (record[offset + 1] << 8));
}

// The private copy every step reads the source from. A public-only source brings its public
// part; the private part of the copy is the target's, so that no step can read bytes the
// source never had.
void make_private_source(MergeState& state, const BYTE* source) {
  switch (state.source_class) {
    case SourceClass::Own:
      std::memcpy(&state.source, source, sizeof(DRIVER_DEVMODE));
      break;
    case SourceClass::PublicOnly:
      state.source = *state.target;
      std::memcpy(&state.source, source, kDevmodePublicSize);
      break;
    case SourceClass::Foreign:
      state.source = *state.target;
      break;
  }
  terminate_text_members(&state.source);
}

// The file name in the descriptor is ours and terminated; it names this model's state file.
const WCHAR* state_file_name(const MergeState& state) { return state.descriptor->mdFileNames[kFileStateFile]; }

}  // namespace

namespace merge {

int locale_paper(const MergeState& state) { return choose_default_paper(state.module, nullptr); }

}  // namespace merge

// ---- Exported routines ------------------------------------------------------------------------

SourceClass classify_source(const BYTE* source, std::size_t size, const DRIVER_DEVMODE& target) {
  if (source == nullptr || size < kDevmodeHeaderSize) return SourceClass::Foreign;
  if (read_u16(source, offsetof(DRIVER_DEVMODE, dmDriverVersion)) != kDevmodeDriverVersion ||
      read_u16(source, offsetof(DRIVER_DEVMODE, dmSize)) != kDevmodePublicSize) {
    return SourceClass::Foreign;
  }
  // A record shorter than its header claims is not taken at its word.
  const WORD extra = read_u16(source, offsetof(DRIVER_DEVMODE, dmDriverExtra));
  if (extra == 0) return size >= kDevmodePublicSize ? SourceClass::PublicOnly : SourceClass::Foreign;
  if (extra != kDevmodeDriverExtra || size < kDriverDevmodeSize) return SourceClass::Foreign;
  const BYTE* tag = source + offsetof(DRIVER_DEVMODE, dmpModelTag);
  return std::memcmp(tag, target.dmpModelTag, sizeof(target.dmpModelTag)) == 0 ? SourceClass::Own
                                                                                 : SourceClass::Foreign;
}

std::size_t devmode_record_size(const DEVMODEW* devmode) {
  if (devmode == nullptr) return 0;
  const BYTE* record = reinterpret_cast<const BYTE*>(devmode);
  const std::size_t claimed = static_cast<std::size_t>(read_u16(record, offsetof(DRIVER_DEVMODE, dmSize))) +
                              read_u16(record, offsetof(DRIVER_DEVMODE, dmDriverExtra));
  return std::max(claimed, kDevmodeHeaderSize);
}

BOOL MergeDevmode(const DRVMODULE* module, DRIVER_DEVMODE* target, const DEVMODEW* source, HANDLE printer) {
  return merge_devmode_record(module, target, reinterpret_cast<const BYTE*>(source), devmode_record_size(source),
                              printer);
}

BOOL merge_devmode_record(const DRVMODULE* module, DRIVER_DEVMODE* target, const BYTE* source, std::size_t size,
                          HANDLE printer) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  if (target == nullptr || descriptor == nullptr) return FALSE;

  MergeState state{};
  state.module = module;
  state.descriptor = descriptor;
  state.engine_model = engine_model_of(*descriptor);
  state.source_class = classify_source(source, size, *target);
  state.target = target;
  state.printer = printer;
  make_private_source(state, source);
  state.flags = target->dmFields & state.source.dmFields;

  merge::merge_orientation(state);
  merge::merge_user_size(state);
  merge::merge_paper(state);
  merge::merge_copies_source_and_color(state);
  merge::merge_resolution(state);
  merge::merge_true_type_option(state);

  if (state.source_class == SourceClass::PublicOnly) {
    // Only the public members come from such a source, but the sizes follow the paper and
    // orientation it may have changed: a record never leaves with the sizes of another paper.
    // The private members the target brings (the printer's stored record) are held all the same.
    hold_to_page_rules(module, target);
    compute_derived_sizes(module, target);
    // The driver's work folder comes from this member; a record that never went through the
    // full layout (the factory defaults) would otherwise leave the printer unusable.
    if (target->dmpDriverDir[0] == 0) compute_driver_folder(target);
    return TRUE;
  }

  merge::read_copier_source(state);
  merge::settle_duplex_capability(state);
  merge::merge_collate_and_color_management(state);
  merge::merge_media_layout_and_output(state);
  merge::drop_unsupported_finishing(state);
  merge::merge_nup_and_scaling(state);
  merge::merge_overlay_and_duplex_groups(state);
  merge::derive_duplex(state);
  merge::merge_watermark(state);
  merge::merge_poster_booklet_and_stamp(state);
  merge::merge_page_and_quality(state);
  merge::merge_page_layout(state);
  merge::merge_device_members(state);
  hold_to_page_rules(module, target);

  apply_job_paper_sizes(module, target);
  merge::size_free_tiling_source(state);
  merge::apply_paper_source_rule(state);
  merge::limit_copies_to_finisher(state);
  update_scale_percent(module, target);
  merge::apply_staple_rule(state);
  merge::merge_interface_members(state);

  ComputeDerivedLayout(module, target);
  reset_terminal_services_fields(state_file_name(state), target);
  return TRUE;
}

}  // namespace uirules
