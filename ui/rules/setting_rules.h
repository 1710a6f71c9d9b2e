// What the property pages allow a DEVMODE to hold: the settings that exclude one another, as
// the pages switch one off when another is switched on, and the members the descriptor's limits
// bound. The pages' checks ask their questions from these tables, and every DEVMODE that comes
// from outside (an application's, the printer's stored one, a settings file's) is held to them
// by hold_to_page_rules, so that nothing reaches the driver that no page would have let through.
#pragma once

#include "rules/driver_devmode.h"
#include "rules/model_descriptor.h"
#include "rules/module_record.h"
#include "rules/printable_settings.h"
#include "rules/settings_on.h"

#include <winplat/types.h>

#include <span>

namespace uirules {

// ---- Settings that exclude one another ---------------------------------------------------------

// A setting a page switches on or off.
enum class Setting : BYTE {
  Booklet,           // dmpBooklet bit 0
  Poster,            // dmpPoster
  Overlay,           // dmpOverlay: printed with a form overlay, or recorded as one
  OverlayRecording,  // dmpOverlay with dmpOverlayMode 2: the job is recorded as the overlay
  FitToPaper,        // dmpFitToPaper: by a target paper or by percentage
  Nup,               // dmpNup
  Watermark,         // dmpWatermark
  Banding,           // dmpEtc758, the Etc page's banding switch
  ReverseOrder,      // dmpOutputFlagR
  TwoSided,          // dmpDuplex
  Finishing,         // the staple group: dmpStaple, dmpStapleKind, dmpStapleEdge
};

bool is_setting_on(const DRIVER_DEVMODE& devmode, Setting setting);
void switch_setting_off(DRIVER_DEVMODE& devmode, Setting setting);

// While `on` is on, `off` cannot be: the page of `on` switches `off` off when `on` is switched
// on, asking `question` where `off` is the one setting in its way. A page passes over an
// exclusion marked `or_else` when the one before it was on (the two are never on together where
// the pages set them).
struct SettingExclusion {
  Setting on;
  Setting off;
  WORD question;
  bool or_else = false;
};

// Every exclusion, grouped by the setting switched on, each group in the order its page asks.
std::span<const SettingExclusion> setting_exclusions();
// The exclusions of one setting (empty for a setting that switches nothing off).
std::span<const SettingExclusion> exclusions_of(Setting on);
// Switches off every setting that `on` excludes, or_else or not.
void switch_off_excluded(DRIVER_DEVMODE& devmode, Setting on);

// The order in which settings that arrived together are weighed, as if a person had switched
// them on one after another, each switching off what it excludes: the first that is on wins
// against any later one it excludes. The settings that decide the sheet come first.
std::span<const Setting> setting_precedence();

// The papers on which the Overlay page refuses the overlay: the user size and the driver's own
// sizes, which a form overlay file is never recorded on.
bool overlay_refused_on_paper(int paper);

// ---- Values the pages write ----------------------------------------------------------------------

// The Poster page's sheet counts: its buttons and list (2, 4, 8, 9, 16), the free layout (64), and
// the extended layout (128, listed where the poster extension is switched on); nine sheets are
// never offered on the largest paper, which the page lays out as eight.
inline constexpr BYTE kPosterSheetCounts[] = {2, 4, 8, 9, 16};
inline constexpr BYTE kPosterFree = 64;
inline constexpr BYTE kPosterExtended = 128;
inline constexpr DWORD kPosterExtensionFlag = 1u << 8;  // dmpExtFlags
inline constexpr SHORT kPosterLargestPaper = 667;
bool poster_offered(const DRIVER_DEVMODE& devmode);

// Two-sided printing with a staple on the edge that faces the binding: the pages drop the
// finishing (models whose finisher has no rules of its own).
bool staple_binding_conflict(const DRIVER_DEVMODE& devmode);

// A tiled watermark's extent (dmpWatermarkCx, dmpWatermarkCy) as the watermark's render gives
// it: none yet (both 0), or both sides at least a dot and the longer one at least a sixth of an
// inch at the DEVMODE's resolution, the smallest a picture's shorter side is drawn (a text's
// whole line is at least an inch long). The hold keeps an extent that is rendered and whose
// tiles the sheet takes (watermark_tiles_bounded, the driver's own question).
bool watermark_extent_rendered(const DRIVER_DEVMODE& devmode);

// ---- Members the descriptor's limits bound -------------------------------------------------------

// The limit pair of the descriptor that bounds a member, which also says when it does.
enum class LimitGroup : BYTE {
  Copies,     // always
  UserSize,   // while the job's paper is the user size (256)
  Zoom,       // while fit-to-paper scales by percentage (dmpScaleMode 2)
  Margins,    // the two binding margins of two-sided printing, always
  Overlap,    // the poster's overlaps, always
  Gutter,     // the booklet's gutter, always
  Watermark,  // the watermark's offsets and tile gaps, always
};

// What a member outside its limits becomes.
enum class OutOfRange : BYTE {
  Clamp,        // the nearer limit, as the page's spin shows it
  Replace,      // the member's own value for "unset"
  RegionPaper,  // the user size: both sides the region's paper, as the merge brings a record in
                // (replace_user_size_outside_limits)
};

struct LimitPair {
  long long minimum;
  long long maximum;
};

struct RangedMember {
  const char* name;  // the member's name
  LimitGroup group;
  long long (*read)(const DRIVER_DEVMODE& devmode);
  void (*write)(DRIVER_DEVMODE& devmode, long long value);
  long long type_minimum;  // of the member's own type
  long long type_maximum;
  LimitPair (*limits)(const UI_LIMITS& limits);  // in the member's unit
  OutOfRange out_of_range;
  SHORT replacement;  // for OutOfRange::Replace
};

std::span<const RangedMember> ranged_members();
// Whether the member's range holds for this DEVMODE now.
bool range_applies(const RangedMember& member, const DRIVER_DEVMODE& devmode);

// ---- Holding a DEVMODE ----------------------------------------------------------------------------

// Holds devmode to every rule above: a member holding a value no page writes takes the page's
// "off" (a choice, an N-up layout, a poster count); a form recording switches off what only
// changes how sheets are printed (the recording is never lost to them); the settings in their
// precedence switch off what they exclude (an overlay on a paper that refuses it goes off first),
// two-sided printing drops a staple that faces the binding, every ranged member is brought within
// its limits, and last a tiled watermark's extent that no render gives or no sheet takes is none.
// Nothing it keeps is refused by the driver (printable_settings.h). The derived sizes are left to
// the caller. True when anything changed; nothing is done without a descriptor.
bool hold_to_page_rules(const DRVMODULE* module, DRIVER_DEVMODE* devmode);

}  // namespace uirules
