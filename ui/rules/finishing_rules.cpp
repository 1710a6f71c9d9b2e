// Finishing: whether a finishing kind and position fit the fed paper, and how the answer is
// applied.
//
// Each paper with finishing has one kind and one position per orientation. The rule compares
// the asked-for pair with the row of the fed paper; which tray holds that paper, and with
// which edge first, decides whether a mismatch is mended by switching the kind, the position
// or both, left alone, or whether the finishing must go.
#include "rules/paper_rules.h"

#include "rules/copier_options.h"
#include "rules/model_table.h"

namespace uirules {

namespace {

struct StapleRow {
  int paper;
  int orientation;
  int kind;
  int position;
};

// One-sided printing. On two sides the sheet is turned over, so the position is the other one.
constexpr StapleRow one_sided_rows[] = {
    {8, 1, 1, 1},  {8, 2, 2, 2},   // A3
    {12, 1, 1, 1}, {12, 2, 2, 2},  // B4
    {9, 1, 2, 2},  {9, 2, 1, 1},   // A4
    {13, 1, 2, 2}, {13, 2, 1, 1},  // B5
    {14, 1, 1, 1}, {14, 2, 2, 2},  // Folio
    {3, 1, 1, 1},  {3, 2, 2, 2},   // Tabloid
    {5, 1, 1, 1},  {5, 2, 2, 2},   // Legal
    {1, 1, 2, 2},  {1, 2, 1, 1},   // Letter
};

constexpr int source_automatic = 7;

// The finishing unit's edge stapling and the positions it staples: 3 the straight edge, 4 and
// 5 the crossed ones.
constexpr int edge_stapling_kind = 6;
constexpr int first_edge_position = 3;
constexpr int last_edge_position = 5;

const StapleRow* find_row(int paper, int orientation) {
  for (const StapleRow& row : one_sided_rows) {
    if (row.paper == paper && row.orientation == orientation) return &row;
  }
  return nullptr;
}

int engine_model_of_module(const DRVMODULE* module) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  return descriptor == nullptr ? 0 : engine_model_of(*descriptor);
}

bool uses_two_sided_rows(int engine_model, const DRIVER_DEVMODE& devmode) {
  if (devmode.dmpDuplex != 1) return false;
  // On two of the copier models the two-sided rows hold only without reverse-order output.
  return (engine_model != 9 && engine_model != 10) || devmode.dmpOutputFlagR == 0;
}

// The paper that is fed and the orientation its sheet lies in: the two-page N-up layout turns
// the sheet against the page.
int fed_paper(const DRIVER_DEVMODE& devmode) {
  if (devmode.dmpFitToPaper == 1) return devmode.dmpFitPaper;
  if (devmode.dmpNup == 1) return devmode.dmpNupPaper;
  return devmode.dmpOutputPaper;
}

int turned(int orientation) { return orientation == 1 ? 2 : orientation == 2 ? 1 : orientation; }

int sheet_orientation(const DRIVER_DEVMODE& devmode) {
  return IsBookletLayout(&devmode) ? turned(devmode.dmOrientation) : devmode.dmOrientation;
}

// A4, B5 and Letter, the papers with finishing that are fed long edge first: their rows hold
// when they are fed with the second edge.
bool is_turned_row_paper(int paper) { return paper == 9 || paper == 13 || paper == 1; }

BYTE switched(BYTE value) {
  if (value == 1) return 2;
  if (value == 2) return 1;
  return value;
}

}  // namespace

int CheckStapleRule(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int kind, int edge) {
  if (kind == 0 && edge == 0) return kStapleFits;
  if (devmode == nullptr) return kStapleDrop;

  const int engine_model = engine_model_of_module(module);
  const bool two_sided = uses_two_sided_rows(engine_model, *devmode);
  const int paper = fed_paper(*devmode);
  const int orientation = sheet_orientation(*devmode);

  const StapleRow* row = find_row(paper, orientation);
  if (row == nullptr) return kStapleDrop;

  const bool first_edge = IsPaperLoadedInSource(devmode, paper, 1) != 0;
  const bool second_edge = IsPaperLoadedInSource(devmode, paper, 2) != 0;
  const bool automatic = devmode->dmDefaultSource == source_automatic;

  // A copier choosing its tray for A4, B5 or Letter that none of its trays holds feeds it the
  // other way round: the turned orientation's row holds. Both orientations have rows.
  if (!first_edge && !second_edge && automatic && is_copier_model(engine_model) && is_turned_row_paper(paper)) {
    row = find_row(paper, turned(orientation));
  }
  const int row_kind = row->kind;
  const int row_position = two_sided ? 3 - row->position : row->position;
  const bool kind_fits = row_kind == kind;
  const bool position_fits = row_position == edge;

  // The answer for a paper fed with the edge its row is laid out for.
  const auto as_laid_out = [&] {
    if (position_fits) return kind_fits ? kStapleFits : kStapleSwitchKind;
    return kind_fits ? kStapleSwitchEdge : kStapleSwitchBoth;
  };

  if (first_edge && second_edge && automatic) {
    // Automatic selection can take either edge, so a pair that fits neither way is left as
    // it is for the printer's choice of tray.
    if (position_fits) return kind_fits ? kStapleFits : kStapleSwitchKind;
    return kind_fits ? kStapleSwitchEdge : kStapleKeep;
  }
  if (first_edge) {
    if (!is_turned_row_paper(paper)) return as_laid_out();
    if (position_fits) return kind_fits ? kStapleSwitchBoth : kStapleSwitchEdge;
    return kind_fits ? kStapleSwitchKind : kStapleFits;
  }
  if (second_edge) return is_turned_row_paper(paper) ? as_laid_out() : kStapleDrop;
  if (!automatic) return kStapleDropNoTray;
  return as_laid_out();
}

int CheckStapleRuleAlt(const DRVMODULE* /*module*/, const DRIVER_DEVMODE* devmode, int kind, int edge) {
  if (kind == 0 && edge == 0) return kStapleFits;
  if (devmode == nullptr) return kStapleDrop;

  const int paper = fed_paper(*devmode);
  const bool first_edge = IsPaperLoadedInSource(devmode, paper, 1) != 0;
  const bool second_edge = IsPaperLoadedInSource(devmode, paper, 2) != 0;
  const bool automatic = devmode->dmDefaultSource == source_automatic;
  // A source that is named must hold the paper, as on the other copiers: sheets fed by hand
  // (the bypass tray holds nothing here) are not finished.
  if (!first_edge && !second_edge && !automatic) return kStapleDropNoTray;
  if (kind != edge_stapling_kind || edge < first_edge_position || edge > last_edge_position) return kStapleFits;

  // The feeds the job may use: short edge first (direction 0) from a tray whose feed bit is
  // clear, long edge first from one whose bit is set; automatic selection without a tray
  // holding the paper feeds it short edge first.
  const bool short_edge_feed = first_edge || (automatic && !second_edge);
  const bool long_edge_feed = second_edge;
  const bool portrait = sheet_orientation(*devmode) == 1;
  const bool straight_needed = edge == first_edge_position;
  const auto suits = [&](bool long_edge_first) { return (long_edge_first != portrait) == straight_needed; };
  if ((short_edge_feed && suits(false)) || (long_edge_feed && suits(true))) return kStapleFits;
  return kStapleDropNoTray;
}

void apply_staple_code(DRIVER_DEVMODE* devmode, int code) {
  if (devmode == nullptr) return;
  if (code == kStapleDrop || code == kStapleDropNoTray) {
    devmode->dmpStaple = 0;
    devmode->dmpStapleKind = 0;
    devmode->dmpStapleEdge = 0;
    devmode->dmpStapleEdgeGroup = 0;
    return;
  }
  if ((code & 0x10) != 0) devmode->dmpStapleKind = switched(devmode->dmpStapleKind);
  if ((code & 0x0F) == 2) devmode->dmpStapleEdge = switched(devmode->dmpStapleEdge);
}

}  // namespace uirules
