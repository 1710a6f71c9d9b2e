// The members of a driver DEVMODE that follow from the others: the colour-management bits of
// dmFields, the sheet, margins, feed and rotation, the two-page N-up grid, the booklet and
// poster sheets, the fit-to-paper percentage, the assembled sheet and the driver directory;
// and the poster magnification the graphics driver asks for while a poster prints.
//
// The assembled size (dmpAssembledHeight, dmpAssembledWidth) of a poster of sixteen large
// sheets exceeds 32,767 dots. Its two members keep their 16 bits, and every reader and writer
// takes them as unsigned through the accessors below, which hold every size a poster can have.
#pragma once

#include "rules/driver_devmode.h"
#include "rules/module_record.h"

#include <winplat/types.h>

namespace uirules {

// ---- The assembled sheet ------------------------------------------------------------------

// The largest assembled height or width the members can hold, in dots.
inline constexpr long long kAssembledSizeLimit = 0xFFFF;

// The assembled sheet's printable height and width in dots, read as unsigned. Inline, so the
// graphics driver reads the members the same way without the engine's code.
inline WORD get_assembled_height(const DRIVER_DEVMODE& devmode) {
  return static_cast<WORD>(devmode.dmpAssembledHeight);
}
inline WORD get_assembled_width(const DRIVER_DEVMODE& devmode) { return static_cast<WORD>(devmode.dmpAssembledWidth); }

// Stores the assembled size as unsigned 16-bit values; a size outside 0..65,535 (reachable
// only with overlaps or sheet sizes from outside) is held at the range's end.
inline void set_assembled_size(DRIVER_DEVMODE* devmode, long long height, long long width) {
  if (devmode == nullptr) return;
  using Member = decltype(devmode->dmpAssembledHeight);
  const auto to_member = [](long long size) {
    const long long held = size < 0 ? 0 : size > kAssembledSizeLimit ? kAssembledSizeLimit : size;
    return static_cast<Member>(static_cast<WORD>(held));
  };
  devmode->dmpAssembledHeight = to_member(height);
  devmode->dmpAssembledWidth = to_member(width);
}

// ---- Derived members ------------------------------------------------------------------------

// dmDitherType becomes 1, and DM_ICMMETHOD and DM_ICMINTENT are set in dmFields exactly when
// the job is in colour (dmColor 2) with the system's colour matching (dmpColorMatchingSystem
// 0), cleared otherwise.
void UpdateIcmFieldBits(DRIVER_DEVMODE* devmode);

// Recomputes the derived members from the others, as the merge does at its end: the ICM bits;
// the assembled sheet (that of the fed paper); the sheet in dots and the margins of the job's
// paper, with the postcard flag and margins; the feed direction and rotation of the fed paper
// (of the poster sheets on a poster); the two-page N-up grid turned with the page; the booklet
// and poster sheets in their orientations; and dmpDriverDir, the system directory followed by
// "\spool\drivers\w32x86\3" (unchanged when the platform names no system directory). The page
// and fed-paper sizes it starts from are those of the paper rules (apply_job_paper_sizes).
void ComputeDerivedLayout(const DRVMODULE* module, DRIVER_DEVMODE* devmode);

// The fit-to-paper percentage of the job's page on targetPaper: stored in dmpScalePercent and
// returned plus 1 when the remainder of the limiting ratio is at least half its divisor (the
// returned value corrects the last digit; the stored one does not). A target that is not an
// output paper of the model is replaced by Letter when the descriptor's unit bits name a
// Letter region, else by A4. A page or target without an imageable size gives 100 percent.
SHORT ComputeScalePercent(const DRVMODULE* module, DRIVER_DEVMODE* devmode, int targetPaper);

// The merge's choice of target: the fit-to-paper target with fit-to-paper on and scaling by
// paper (scale mode 1), nothing with fit-to-paper on and scaling by percentage (scale mode
// 2), otherwise the N-up sheet with N-up on, else the job's paper.
void update_scale_percent(const DRVMODULE* module, DRIVER_DEVMODE* devmode);

// Free tiling (dmpPoster 64 or 128) without a source size tiles the job's own page: the source
// paper and sizes are the page's, once the page sizes are set.
void size_free_tiling_source(DRIVER_DEVMODE* devmode);

// Every derived size of a record that is built or merged without the full merge (the factory
// defaults, a source with public members only): the secondary papers are brought onto the
// model's lists (falling back to the paper the locale chooses), the page and fed-paper sizes
// follow the papers, free tiling takes its source size as the merge gives it, the fit-to-paper
// percentage is recomputed, and the sheet, margins, feed, rotation, N-up grid, booklet and poster
// sheets and assembled sheet follow as in ComputeDerivedLayout. The flags of dmFields and the texts stay as they are. After it no
// record carries the sizes of another paper or a 0 x 0 page.
//
// The full merge validates the secondary papers and sets the page sizes itself, and ends with
// ComputeDerivedLayout; the source and finishing rules it runs in between read none of the
// members computed here, so it may equally call this routine where it sets the page sizes.
void compute_derived_sizes(const DRVMODULE* module, DRIVER_DEVMODE* devmode);

// The driver folder (dmpDriverDir) of the system directory, as ComputeDerivedLayout sets it;
// for records that do not go through it (a source with public members only).
void compute_driver_folder(DRIVER_DEVMODE* devmode);

// ---- Poster magnification -------------------------------------------------------------------

// The percentage by which the application's page is scaled onto a poster of dmpPoster sheets
// (2, 4, 8, 9 or 16; any other value takes the application's page as the poster), with the
// sheets overlapping by dmpPosterOverlap mm. Stores the assembled size (the imageable area of
// all sheets less the overlaps) in dmpAssembledHeight and dmpAssembledWidth. A page without an
// imageable size is not scaled (100); 0 without a record.
SHORT compute_poster_magnification(DRIVER_DEVMODE* devmode);

}  // namespace uirules
