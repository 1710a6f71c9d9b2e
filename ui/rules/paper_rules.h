// The paper, tray, two-sided and finishing rules: paper ids to sizes, the paper that is fed and
// its direction, whether two-sided printing is possible, whether a paper is loaded in the chosen
// source, and whether a finishing position fits the paper. The merge, the derived-layout step
// and the print revision call them; the user interface calls the same routines in its copy of
// the engine. Each takes the module record, of which only the descriptor is read; without a
// descriptor every lookup finds nothing.
//
// Paper ids are taken as int, so that the DEVMODE's 16-bit members and the descriptor's
// 32-bit list values pass unchanged.
#pragma once

#include "rules/driver_devmode.h"
#include "rules/module_record.h"

#include <winplat/types.h>

// A size pair from the paper metrics: width and height, in 0.1 mm or dots by its kind.
struct PaperExtent {
  LONG cx;
  LONG cy;
};

namespace uirules {

// ---- Paper metrics ------------------------------------------------------------------------

// What GetPaperMetokas looks up.
enum PaperMetricsKind : int {
  kMetricsKindPaper = 1,       // physical size, 0.1 mm
  kMetricsKindPrintable = 2,   // sheet in dots
  kMetricsKindImageable = 3,   // imageable area in dots
  kMetricsKindMargins = 4,     // horizontal and vertical margin in dots
};

// The first row of paperId in the 600-dpi table (resolution exactly 600) or the other table
// (every other resolution), by kind, in the printable-area mode of pageFlags (2 when its low
// two bits are 2, else 1) and in landscape when orientation is 2. An id without a row, or an
// unknown kind, gives 0 x 0.
PaperExtent GetPaperMetokas(const DRVMODULE* module, int paperId, int kind, int pageFlags, int orientation,
                            int resolution);

// The physical size (the DEVMODE is not read and may be null), the sheet, the imageable area
// and the margins of a paper in an orientation; the last three at the DEVMODE's printable-area
// mode (dmpPageFlags) and resolution (dmPrintQuality), 0 x 0 without a DEVMODE.
PaperExtent GetPaperSize(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int paperId, int orientation);
PaperExtent GetPrintableSize(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int paperId, int orientation);
PaperExtent GetImageableSize(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int paperId, int orientation);
PaperExtent GetPaperMargins(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int paperId, int orientation);

// ---- Paper selection ----------------------------------------------------------------------

// Whether a paper is on the model's paper list, and on its list of papers that can be the fed
// paper of N-up and fit-to-paper.
bool is_listed_paper(const DRVMODULE* module, int paperId);
bool is_output_paper(const DRVMODULE* module, int paperId);

// Sets the job's paper: dmPaperSize becomes paperId when it is on the paper list, else A4 (9),
// and the page sizes (dmpPaperHeight/Width, dmpSourceImageHeight/Width, dmPaperLength/Width
// and their dmFields bits) follow the paper set. The user size (256) clamps dmPaperLength and
// dmPaperWidth to the descriptor's limits and computes its dots from the resolution.
void ApplyPaperSize(const DRVMODULE* module, DRIVER_DEVMODE* devmode, int paperId);

// The user size of a record from outside: when either side (dmPaperLength, dmPaperWidth) lies
// outside the descriptor's limits, both become the portrait size of the region's paper, Letter
// where the record's units are Letter's (dmpDefType bit 1), else A4. The merge and the hold of a
// DEVMODE both bring a user size in with it, so that a size ends the same by every road. True
// when the sides changed; nothing is done without a descriptor.
bool replace_user_size_outside_limits(const DRVMODULE* module, DRIVER_DEVMODE* devmode);

// Sets the fed paper (dmpOutputPaper) and its sizes: for the user size those of the job's page,
// else the paper's size and imageable area in the DEVMODE's orientation; height and width are
// exchanged for the two-page N-up layout. The id is stored as given: the merge validates the
// secondary papers first (repair_secondary_papers).
void ApplyOutputPaperSize(const DRVMODULE* module, DRIVER_DEVMODE* devmode, int paperId);

// The paper that is fed: the fit-to-paper target when fit-to-paper is on, else the N-up sheet
// when N-up is on, else the job's paper (0 without a record).
int effective_output_paper(const DRIVER_DEVMODE* devmode);

// ApplyPaperSize of the job's paper, then ApplyOutputPaperSize of the paper that is fed: the
// page sizes of a record that the merge, or a fresh set of defaults, has settled.
void apply_job_paper_sizes(const DRVMODULE* module, DRIVER_DEVMODE* devmode);

// Replaces every secondary paper that is not one the model offers for its purpose by fallback
// (the paper an invalid job paper falls back to): the N-up, fit-to-paper and booklet papers
// must be on the list of papers that can be fed for them, the poster's sheet and source
// papers on the paper list; every id of the list is kept, the user size too, but for the
// poster's sheets, which it would leave without a size. A record from
// outside can carry any id, and an id the model does not know would give the fed paper,
// booklet or poster sheet no size.
void repair_secondary_papers(const DRVMODULE* module, DRIVER_DEVMODE* devmode, int fallback);

// 1 when the paper is fed long edge first: the descriptor's feed direction of the paper's
// position on the paper list; 0 for other papers and for ids not on the list. The copier
// models feed a paper as the tray that holds it does: the feed bit of the first tray of the
// chosen source (automatic selection: base tray, then option trays) that is installed and
// holds the paper on the job's media type; the list's direction only when no tray does.
int GetFeedDirection(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int paperId);

// The page rotation in degrees (0, 90 or 270) for a feed direction and an orientation, and for
// the two-page N-up layout of the DEVMODE (which may be null: no N-up). A feed other than 0
// counts as 1 and an orientation other than 2 as portrait.
int GetPageRotation(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int feed, int orientation);

// ---- Two-sided printing -------------------------------------------------------------------

// Whether the model prints the paper on both sides (its list of two-sided papers).
BOOL IsDuplexCapablePaper(const DRVMODULE* module, int paperId);

// Whether two-sided printing is possible for the paper that is fed (fit-to-paper target, N-up
// sheet or job paper), the media type and the source.
BOOL IsDuplexPossible(const DRVMODULE* module, const DRIVER_DEVMODE* devmode);

// Derives the private two-sided members of target (dmpDuplex, dmDuplex, dmpBinding, the binding
// margin) from the public dmDuplex of source; the binding edge turns with the page when exactly
// one of landscape and the two-page N-up layout holds in source. Target and source may be the
// same record.
void SyncDuplexFromPublic(DRIVER_DEVMODE* target, const DRIVER_DEVMODE* source);

// 1 when N-up is on with a grid of two pages (the two-page, booklet-style layout).
BOOL IsBookletLayout(const DRIVER_DEVMODE* devmode);

// ---- Trays --------------------------------------------------------------------------------

// 1 when the source chosen in dmDefaultSource (for automatic selection, 7, any of the base tray
// and the four option trays) is installed, holds paperId and feeds it with edge (1, or 2 when
// the tray's feed bit is set). The bypass tray and other sources give 0.
BOOL IsPaperLoadedInSource(const DRIVER_DEVMODE* devmode, int paperId, int edge);

// ---- Finishing ----------------------------------------------------------------------------

// Codes of CheckStapleRule, applied by apply_staple_code.
inline constexpr int kStapleDrop = 0;          // the paper and orientation have no finishing
inline constexpr int kStapleFits = 1;
inline constexpr int kStapleSwitchEdge = 2;
inline constexpr int kStapleKeep = 3;          // leave kind and position as they are
inline constexpr int kStapleDropNoTray = 4;    // the paper is loaded in no tray that fits
inline constexpr int kStapleSwitchKind = 0x11;
inline constexpr int kStapleSwitchBoth = 0x12;

// Whether finishing kind and position (edge) fit the fed paper in its orientation and the tray
// it comes from; one of the codes above. On the copier models automatic selection with no tray
// holding A4, B5 or Letter takes the row of the turned orientation, as the printer then feeds
// these papers the other way.
int CheckStapleRule(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int kind, int edge);

// The staple rule of the copier model with the finishing unit (engine model 12), whose
// finisher staples a corner (kind 5, positions 1 and 2) however the sheet is fed and one edge
// (kind 6, positions 3..5) only when the feed suits it: position 3 needs the sheet fed
// straight (short edge first in portrait, long edge first in landscape), positions 4 and 5
// crossed. It never switches kind or position: 1 when the finishing stands, 4 when it must
// go, that is when the chosen tray does not hold the fed paper or no feed there suits an edge.
// Automatic selection may use either edge the trays hold, and, with none holding the paper,
// is taken to feed it short edge first.
int CheckStapleRuleAlt(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int kind, int edge);

// Applies a code of CheckStapleRule or CheckStapleRuleAlt: bit 0x10 switches the kind and a low nibble of 2 the
// position (each between 1 and 2; other kinds and positions stay), 0 and 4 clear the finishing
// group (dmpStaple, dmpStapleKind, dmpStapleEdge, dmpStapleEdgeGroup).
void apply_staple_code(DRIVER_DEVMODE* devmode, int code);

// ---- Copier models ------------------------------------------------------------------------

// Whether the copier models feed a paper only from the bypass tray (source 289): the list of
// engine models 9 and 10, and the list of engine model 12 (Alt).
BOOL IsBypassOnlyPaper(int paperId);
BOOL IsBypassOnlyPaperAlt(int paperId);

// Whether the output unit takes a paper: every paper on every model but engine model 12, whose
// unit takes the papers of its list.
BOOL IsOutputUnitPaper(const DRVMODULE* module, int paperId);

}  // namespace uirules
