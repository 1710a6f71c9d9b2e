// Two-sided printing: the papers and settings that allow it, and the private two-sided members
// derived from the public dmDuplex.
#include "rules/paper_rules.h"

#include "rules/model_table.h"

#include <algorithm>
#include <iterator>

namespace uirules {

namespace {

constexpr int model_a = 3;
constexpr int model_with_own_exclusions = 8;
constexpr int model_with_wide_papers = 12;

constexpr int duplex_papers[] = {8, 12, 9, 13, 14, 3, 5, 1};
constexpr int duplex_papers_wide[] = {8, 12, 9, 13, 14, 680, 681, 3, 5, 1};

// Papers the duplex unit of model A cannot turn: the small cards, the user size and the
// driver's own sizes.
constexpr int model_a_single_sided[] = {43, 70, 88, 256, 518, 668, 669, 670, 671, 692, 693};
constexpr int model_8_single_sided[] = {3, 8, 11, 12, 43};
// Single-sided on model 8 unless the locale may choose Letter.
constexpr int model_8_single_sided_a4_regions[] = {5, 7};

constexpr int source_bypass = 289;
constexpr DWORD media_plain = 1;

template <std::size_t N>
bool holds(const int (&papers)[N], int paper) {
  return std::find(std::begin(papers), std::end(papers), paper) != std::end(papers);
}

int engine_model_of_module(const DRVMODULE* module) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  return descriptor == nullptr ? 0 : engine_model_of(*descriptor);
}

// Whether the model's own paper rule lets the fed paper be printed on both sides.
bool paper_allows_duplex(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int engine_model, int paper) {
  if (engine_model == model_a) return !holds(model_a_single_sided, paper);
  if (engine_model == model_with_own_exclusions) {
    const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
    const bool letter_locale = descriptor != nullptr && (descriptor->mdFlags & 1) != 0;
    return !holds(model_8_single_sided, paper) && (letter_locale || !holds(model_8_single_sided_a4_regions, paper));
  }
  if (engine_model_row(engine_model).copier) {
    if (!IsDuplexCapablePaper(module, paper)) return false;
    const bool needs_output_unit = engine_model != model_with_wide_papers;
    return !needs_output_unit || devmode->dmpOutputFlagU != 0;
  }
  return true;
}

}  // namespace

BOOL IsDuplexCapablePaper(const DRVMODULE* module, int paperId) {
  const bool listed = engine_model_of_module(module) == model_with_wide_papers ? holds(duplex_papers_wide, paperId)
                                                                               : holds(duplex_papers, paperId);
  return listed ? TRUE : FALSE;
}

BOOL IsDuplexPossible(const DRVMODULE* module, const DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return FALSE;
  const int paper = effective_output_paper(devmode);
  if (!paper_allows_duplex(module, devmode, engine_model_of_module(module), paper)) return FALSE;
  // Only plain paper goes through the duplex unit, and never from the bypass tray.
  return devmode->dmpMediaType == media_plain && devmode->dmDefaultSource != source_bypass ? TRUE : FALSE;
}

void SyncDuplexFromPublic(DRIVER_DEVMODE* target, const DRIVER_DEVMODE* source) {
  if (target == nullptr || source == nullptr) return;
  // Everything is read from the source before the target is written: they may be one record.
  const SHORT duplex = source->dmDuplex;
  const bool turned = (source->dmOrientation == 2) != (IsBookletLayout(source) != 0);
  const BYTE binding = source->dmpBinding == 1 ? BYTE{3} : source->dmpBinding;
  const BYTE margin_on = source->dmpDuplexMarginOn;
  const BYTE margin_1 = source->dmpDuplexMargin1;
  const BYTE margin_2 = source->dmpDuplexMargin2;

  switch (duplex) {
    case 1:
      target->dmpDuplex = 0;
      target->dmDuplex = 1;
      break;
    case 2:
      target->dmpDuplex = 1;
      target->dmDuplex = 2;
      target->dmpBinding = turned ? BYTE{1} : binding;
      break;
    case 3:
      target->dmpDuplex = 1;
      target->dmDuplex = 3;
      target->dmpBinding = turned ? binding : BYTE{1};
      break;
    default:
      break;
  }
  target->dmpDuplexMarginOn = margin_on;
  target->dmpDuplexMargin1 = margin_1;
  target->dmpDuplexMargin2 = margin_2;
}

BOOL IsBookletLayout(const DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return FALSE;
  return devmode->dmpNup == 1 && devmode->dmpNupDown * devmode->dmpNupAcross == 2 ? TRUE : FALSE;
}

}  // namespace uirules
