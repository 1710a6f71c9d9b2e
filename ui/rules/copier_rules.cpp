// The copier models' installed options, their bypass-only and output-unit papers, and the tray
// search that finds how a paper is fed.
#include "rules/copier_options.h"

#include "rules/model_table.h"
#include "rules/paper_rules.h"

#include <algorithm>
#include <iterator>

namespace uirules {

namespace {

// Values of dmDefaultSource that find_tray_feed tells apart; the option trays take the four values
// from 273 upward.
constexpr int source_automatic = 7;
constexpr int source_base_tray = 257;
constexpr int source_option_tray_first = 273;
constexpr int option_tray_count = 4;
constexpr int source_bypass = 289;

// Papers the two smaller copier models feed only from the bypass tray.
constexpr int bypass_only_papers[] = {257, 70, 88, 43, 680, 681, 7, 518, 668, 669, 670, 671, 692, 693, 666, 256};
// The same on the model with the finishing unit, which feeds 680 and 681 from its trays but
// takes paper 667 only by hand.
constexpr int bypass_only_papers_alt[] = {667, 257, 70, 88, 43, 7, 518, 668, 669, 670, 671, 692, 693, 666, 256};
// Papers the output unit of that model takes.
constexpr int output_unit_papers[] = {667, 257, 8, 12, 9, 13, 11, 14, 680, 681, 3, 5, 1, 6};

// True when paper appears in the list, found by a linear search.
template <std::size_t N>
bool holds(const int (&papers)[N], int paper) {
  return std::find(std::begin(papers), std::end(papers), paper) != std::end(papers);
}

// One tray's record, gathered from the DEVMODE's per-tray arrays so that the search treats the
// base, option and bypass trays alike.
struct Tray {
  bool installed;
  int paper;
  bool second_edge;  // the tray's feed bit: long edge first
  DWORD media;
};

Tray base_tray(const DRIVER_DEVMODE& devmode) {
  return {(devmode.dmpTrayField[0] & 1) != 0, devmode.dmpBaseTrayPaper[0], (devmode.dmpTrayFeed[0] & 1) != 0,
          devmode.dmpBaseTrayMediaType[0]};
}

// Option tray index 0..3 tests bit index of dmpTrayField[1] and dmpTrayFeed[1] and reads slot
// index of the paper and media arrays; for example index 2 tests bit 0x4.
Tray option_tray(const DRIVER_DEVMODE& devmode, int index) {
  const WORD bit = static_cast<WORD>(1u << index);
  const auto slot = static_cast<std::size_t>(index);
  return {(devmode.dmpTrayField[1] & bit) != 0, devmode.dmpOptionTrayPaper[slot], (devmode.dmpTrayFeed[1] & bit) != 0,
          devmode.dmpOptionTrayMediaType[slot]};
}

Tray bypass_tray(const DRIVER_DEVMODE& devmode) {
  return {(devmode.dmpTrayField[2] & 1) != 0, devmode.dmpSpecialTrayPaper[0], (devmode.dmpTrayFeed[2] & 1) != 0,
          devmode.dmpSpecialTrayMediaType[0]};
}

// A tray answers only when it is installed and holds exactly this paper and this media type;
// otherwise -1 lets the caller move on.
int feed_of(const Tray& tray, int paper, DWORD media) {
  if (!tray.installed || tray.paper != paper || tray.media != media) return -1;
  return tray.second_edge ? 1 : 0;
}

}  // namespace

bool is_copier_model(int engine_model) { return engine_model_row(engine_model).copier; }

bool has_finisher(DWORD output_option) {
  return (output_option & (kOutputFinisherSmall | kOutputFinisherLarge)) != 0;
}

bool has_output_unit(int engine_model, DWORD output_option) {
  // On model 12 the large finisher's bit stands for the output unit; on the other models the plain
  // unit's bit does.
  const DWORD unit = engine_model == kCopierWithFinishingUnit ? kOutputFinisherLarge : kOutputUnitPlain;
  return (output_option & unit) != 0;
}

int finisher_copies_limit(int engine_model, BYTE sort_mode, DWORD output_option) {
  // With both finishers installed the small one's limit of 10 wins, since it is checked first.
  if (sort_mode == kSortByFinisherStack) {
    if ((output_option & kOutputFinisherSmall) != 0) return 10;
    if ((output_option & kOutputFinisherLarge) != 0) return 20;
  } else if (sort_mode == kSortByFinisherSort) {
    // On model 12 only the large finisher sorts: a small one alone gives 0, no limit.
    if (engine_model == kCopierWithFinishingUnit) return (output_option & kOutputFinisherLarge) != 0 ? 50 : 0;
    if (has_finisher(output_option)) return 25;
  }
  return 0;
}

bool can_print_two_sided(DWORD source_option) {
  return (source_option & kInputDuplexUnit) != 0 && (source_option & kInputFeedUnits) != 0;
}

int find_tray_feed(const DRIVER_DEVMODE& devmode, int paperId, DWORD media) {
  const int source = devmode.dmDefaultSource;
  if (source == source_base_tray) return feed_of(base_tray(devmode), paperId, media);
  // Sources 273 to 276 map to option tray indexes 0 to 3; for example 275 reads tray 2.
  if (source >= source_option_tray_first && source < source_option_tray_first + option_tray_count) {
    return feed_of(option_tray(devmode, source - source_option_tray_first), paperId, media);
  }
  if (source == source_bypass) return feed_of(bypass_tray(devmode), paperId, media);
  // Any source other than those tested above finds no tray.
  if (source != source_automatic) return -1;
  int feed = feed_of(base_tray(devmode), paperId, media);
  // Automatic selection stops at the first matching tray; the bypass tray is not searched.
  for (int index = 0; feed < 0 && index < option_tray_count; ++index) {
    feed = feed_of(option_tray(devmode, index), paperId, media);
  }
  return feed;
}

bool source_holds_paper(const DRIVER_DEVMODE& devmode, int paperId) {
  // With the bypass tray chosen no tray record is consulted.
  if (devmode.dmDefaultSource == source_bypass) return true;
  return IsPaperLoadedInSource(&devmode, paperId, 1) != 0 || IsPaperLoadedInSource(&devmode, paperId, 2) != 0;
}

// ---- Exported routines ------------------------------------------------------------------------

BOOL IsBypassOnlyPaper(int paperId) { return holds(bypass_only_papers, paperId) ? TRUE : FALSE; }

BOOL IsBypassOnlyPaperAlt(int paperId) { return holds(bypass_only_papers_alt, paperId) ? TRUE : FALSE; }

BOOL IsOutputUnitPaper(const DRVMODULE* module, int paperId) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  // Every model other than 12, and a module without a descriptor, takes every paper on its output
  // unit.
  if (descriptor == nullptr || engine_model_of(*descriptor) != kCopierWithFinishingUnit) return TRUE;
  return holds(output_unit_papers, paperId) ? TRUE : FALSE;
}

}  // namespace uirules
