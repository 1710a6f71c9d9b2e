// The copier models of the family (engine models 9, 10 and 12) and the options installed on
// them: finishers and an output unit on the output side, a duplex unit and feed units on the
// input side, and trays whose papers, feed edges and media types the administrator records.
// The user interface keeps all of it in printer data; the merge reads it into the record
// (dmpOutputOption, dmpSourceOption and the tray members) before any rule looks at it.
#pragma once

#include "rules/driver_devmode.h"

#include <winplat/types.h>

namespace uirules {

// The copier model whose output unit is its finisher, with lists of papers of its own.
inline constexpr int kCopierWithFinishingUnit = 12;

bool is_copier_model(int engine_model);

// ---- Output options (dmpOutputOption) -------------------------------------------------------

inline constexpr DWORD kOutputFinisherSmall = 0x20;   // sorts and staples; holds fewer sets
inline constexpr DWORD kOutputFinisherLarge = 0x80;   // sorts and staples; on model 12 also its output unit
inline constexpr DWORD kOutputUnitPlain = 0x200;      // the output unit without finishing (models 9, 10)

// Sort modes with the printer's finisher (dmpSortMode).
inline constexpr BYTE kSortByFinisherStack = 0x81;
inline constexpr BYTE kSortByFinisherSort = 0x82;

// Whether a finisher (sorting and stapling) is installed.
bool has_finisher(DWORD output_option);

// Whether the model's output unit is installed: only then may dmpOutputFlagU be 0, which sends
// the job's sheets to that unit.
bool has_output_unit(int engine_model, DWORD output_option);

// The most copies the installed finisher sorts in a sort mode, or 0 when it sets no limit.
int finisher_copies_limit(int engine_model, BYTE sort_mode, DWORD output_option);

// ---- Input options (dmpSourceOption) --------------------------------------------------------

inline constexpr DWORD kInputDuplexUnit = 0x01;
inline constexpr DWORD kInputFeedUnits = 0x04 | 0x08;  // either feed unit under the duplex unit

// Whether the copier can print on both sides: the duplex unit takes the base tray's place, so
// it turns sheets only with a feed unit below it.
bool can_print_two_sided(DWORD source_option);

// ---- Trays ----------------------------------------------------------------------------------

// The feed direction (0 short edge first, 1 long edge first, the tray's feed bit) of the first
// tray of the chosen source that is installed and holds paperId on media: the base tray (257),
// an option tray (273..276), the bypass tray (289), or for automatic selection (7) the base
// tray and then the option trays in order. -1 when no such tray holds it.
int find_tray_feed(const DRIVER_DEVMODE& devmode, int paperId, DWORD media);

// Whether the chosen source holds paperId with either feed edge; the bypass tray, fed by hand,
// always does.
bool source_holds_paper(const DRIVER_DEVMODE& devmode, int paperId);

}  // namespace uirules
