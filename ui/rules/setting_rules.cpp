// The rules of the property pages between settings and on the descriptor's limits, and the
// routine that holds a DEVMODE from outside to them.
//
// The exclusions are the pages' own: a page switching its setting on asks the question of its row
// and switches the other off. Several pairs exclude each other both ways (the poster and two-sided
// printing); for settings that arrive together only the precedence can say which stays, and it
// follows the order in which a sheet's settings file is weighed: the booklet and the poster,
// which decide the sheet, then the pages from the Overlay page on. A recording of a form comes
// before them all: what only changes how sheets print goes off beside it, as the recording is made
// of the pages as drawn and the driver records such a job before anything else.
#include "rules/setting_rules.h"

#include "rules/model_table.h"
#include "rules/nup_layouts.h"
#include "rules/paper_rules.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>

namespace uirules {

namespace {

using S = Setting;

constexpr SettingExclusion kExclusions[] = {
    // The Booklet page asks one question whatever stands in its way.
    {S::Booklet, S::Nup, 3195},
    {S::Booklet, S::Overlay, 3195},
    {S::Booklet, S::FitToPaper, 3195},
    {S::Booklet, S::Finishing, 3195},
    {S::Booklet, S::ReverseOrder, 3195},
    {S::Booklet, S::TwoSided, 3195},
    {S::Booklet, S::Poster, 3195},
    // The Poster page: its sheets are cut from one page each, printed one-sided, unstapled.
    {S::Poster, S::FitToPaper, 3202},
    {S::Poster, S::Nup, 3203},
    {S::Poster, S::Overlay, 3204},
    {S::Poster, S::Watermark, 3205},
    {S::Poster, S::Finishing, 3206},
    {S::Poster, S::TwoSided, 3207},
    {S::Poster, S::ReverseOrder, 3208},
    // The Overlay page.
    {S::Overlay, S::FitToPaper, 3023},
    {S::Overlay, S::Nup, 3024, true},
    {S::Overlay, S::Poster, 3212},
    {S::Overlay, S::Watermark, 3025},
    {S::Overlay, S::Banding, 3011},
    // The Scaling page.
    {S::FitToPaper, S::Poster, 3209},
    {S::FitToPaper, S::Nup, 3016},
    {S::FitToPaper, S::Overlay, 3018, true},
    // The N-up page.
    {S::Nup, S::Poster, 3210},
    {S::Nup, S::FitToPaper, 3019},
    {S::Nup, S::Overlay, 3020, true},
    // The Watermark page.
    {S::Watermark, S::Overlay, 3047},
    {S::Watermark, S::Poster, 3221},
    {S::Watermark, S::Banding, 3048},
    // The Etc page's banding switch.
    {S::Banding, S::Overlay, 3009},
    {S::Banding, S::Watermark, 3010, true},
    // The Output page's reverse order: a poster's tiles and a recorded overlay keep the page order.
    {S::ReverseOrder, S::Poster, 3223},
    {S::ReverseOrder, S::OverlayRecording, 3179},
    // The Duplex page.
    {S::TwoSided, S::Poster, 3211},
};

constexpr Setting kPrecedence[] = {S::Booklet,   S::Poster,    S::Overlay,      S::FitToPaper, S::Nup,
                                   S::Watermark, S::Banding,   S::ReverseOrder, S::TwoSided};

constexpr BYTE kWatermarkTiledPosition = 7;  // dmpWatermarkPosition

constexpr int kOverlayRefusedPapers[] = {256, 518, 666, 668, 669, 670, 671, 692, 693};

// What only changes how a job's sheets are printed: a recording of a form is made of the pages
// as drawn, so these go off beside it and the recording stays.
constexpr Setting kSheetSettings[] = {S::Booklet, S::Poster, S::Nup, S::ReverseOrder};

// The members a page writes as one of a few values, each to its page's "off" otherwise: the
// Duplex page's one-sided or two-sided (the driver's page-set bits are never written by a page),
// the Output page's reverse order, the Overlay page's off, play and record, the staple's on; the
// booklet's bundle, which has no "off", to the factory's.
template <typename Value>
bool one_of(Value value, std::initializer_list<int> choices) {
  return std::find(choices.begin(), choices.end(), static_cast<int>(value)) != choices.end();
}

void hold_choices(DRIVER_DEVMODE& d) {
  // Two-sided printing is the Duplex page's one bit; an application may also set the member's
  // other flags, among them leaving out the even or the odd pages, one choice of the two: both
  // leave nothing to print, and are dropped, as is a bit the member does not have.
  constexpr BYTE kPageSet = kDropEvenPages | kDropOddPages;
  if ((d.dmpDuplex & ~kDuplexFlags) != 0) {
    switch_setting_off(d, S::TwoSided);
  } else if (no_page_selected(d)) {
    d.dmpDuplex = static_cast<BYTE>(d.dmpDuplex & ~kPageSet);
    if (d.dmpDuplex == 0) switch_setting_off(d, S::TwoSided);
  }
  if (!one_of(d.dmpOutputFlagR, {0, kReverseOrderOn})) d.dmpOutputFlagR = 0;
  if (!one_of(d.dmpOverlay, {0, kOverlayOn}) ||
      (d.dmpOverlay == kOverlayOn && !one_of(d.dmpOverlayMode, {kOverlayPlay, kOverlayRecord}))) {
    d.dmpOverlay = 0;
  }
  if (!one_of(d.dmpStaple, {0, 1})) switch_setting_off(d, S::Finishing);
  if (!booklet_bundle_known(d)) d.dmpBookletBundle = kDefaultBookletBundle;
  // The page lays nine sheets out as eight on the largest paper.
  if (d.dmpPoster == 9 && d.dmpPosterPaper == kPosterLargestPaper) d.dmpPoster = 8;
  if (!poster_offered(d)) d.dmpPoster = 0;
  // An application turns the page of a record the N-up page wrote (as applications do): its two
  // pages turn with it, as they print, before the layout is judged.
  turn_two_page_grid(d);
  if (!nup_layout_offered(d)) d.dmpNup = 0;
}

// A tiled watermark's extent that no render gives, or whose tiles no sheet takes, is none: the
// watermark is placed once. Its gaps are held to their limits first.
void hold_watermark_extent(DRIVER_DEVMODE& d) {
  if (d.dmpWatermarkTile != 1 && d.dmpWatermarkPosition != kWatermarkTiledPosition) return;
  if (watermark_extent_rendered(d) && watermark_tiles_bounded(d)) return;
  d.dmpWatermarkCx = 0;
  d.dmpWatermarkCy = 0;
}

bool copier_model(const MODEL_DESCRIPTOR& descriptor) {
  const int model = engine_model_of(descriptor);
  return model != 0 && engine_model_row(model).copier;
}

// A member's reader and writer and its type's extremes, from the member itself.
template <auto Member>
constexpr RangedMember ranged(const char* name, LimitGroup group, LimitPair (*limits)(const UI_LIMITS&),
                              OutOfRange out_of_range, SHORT replacement = 0) {
  using Value = std::remove_cvref_t<decltype(std::declval<DRIVER_DEVMODE&>().*Member)>;
  return RangedMember{name,
                      group,
                      [](const DRIVER_DEVMODE& d) -> long long { return d.*Member; },
                      [](DRIVER_DEVMODE& d, long long value) { d.*Member = static_cast<Value>(value); },
                      std::numeric_limits<Value>::min(),
                      std::numeric_limits<Value>::max(),
                      limits,
                      out_of_range,
                      replacement};
}

// The descriptor keeps its pairs as {maximum, minimum}, the two-member ones as both maxima, then
// both minima (mm), then the same in 0.1 inch. The watermark's offsets and tile gaps are kept in
// mm and stored in the DEVMODE in 0.1 mm.
template <typename Pair>
constexpr LimitPair pair(const Pair& values, int maximum, int minimum, long long unit = 1) {
  return {values[minimum] * unit, values[maximum] * unit};
}

using D = DRIVER_DEVMODE;
using R = OutOfRange;
using G = LimitGroup;

constexpr SHORT kDefaultOverlap = 15;  // mm, the factory's overlap

constexpr RangedMember kRangedMembers[] = {
    ranged<&D::dmCopies>("dmCopies", G::Copies, [](const UI_LIMITS& l) { return pair(l.copies_limits, 0, 1); },
                         R::Replace, 1),
    ranged<&D::dmPaperLength>("dmPaperLength", G::UserSize,
                              [](const UI_LIMITS& l) { return pair(l.user_length_limits, 0, 1); }, R::RegionPaper),
    ranged<&D::dmPaperWidth>("dmPaperWidth", G::UserSize,
                             [](const UI_LIMITS& l) { return pair(l.user_width_limits, 0, 1); }, R::RegionPaper),
    ranged<&D::dmpScalePercent>("dmpScalePercent", G::Zoom,
                                [](const UI_LIMITS& l) { return pair(l.zoom_limits, 0, 1); }, R::Clamp),
    ranged<&D::dmpDuplexMargin1>("dmpDuplexMargin1", G::Margins,
                                 [](const UI_LIMITS& l) { return pair(l.duplex_margin_limits, 0, 2); }, R::Replace, 0),
    ranged<&D::dmpDuplexMargin2>("dmpDuplexMargin2", G::Margins,
                                 [](const UI_LIMITS& l) { return pair(l.duplex_margin_limits, 1, 3); }, R::Replace, 0),
    ranged<&D::dmpPosterOverlap800>("dmpPosterOverlap800", G::Overlap,
                                    [](const UI_LIMITS& l) { return pair(l.poster_overlap_limits, 0, 2); },
                                    R::Replace, kDefaultOverlap),
    ranged<&D::dmpPosterOverlap>("dmpPosterOverlap", G::Overlap,
                                 [](const UI_LIMITS& l) { return pair(l.poster_overlap_limits, 1, 3); }, R::Replace,
                                 kDefaultOverlap),
    ranged<&D::dmpBookletGutter>("dmpBookletGutter", G::Gutter,
                                 [](const UI_LIMITS& l) { return pair(l.gutter_limits, 0, 2); }, R::Replace, 0),
    ranged<&D::dmpWatermarkOffsetX>("dmpWatermarkOffsetX", G::Watermark,
                                    [](const UI_LIMITS& l) { return pair(l.watermark_offset_limits, 0, 2, 10); },
                                    R::Replace, 0),
    ranged<&D::dmpWatermarkOffsetY>("dmpWatermarkOffsetY", G::Watermark,
                                    [](const UI_LIMITS& l) { return pair(l.watermark_offset_limits, 1, 3, 10); },
                                    R::Replace, 0),
    ranged<&D::dmpWatermarkTileGapX>("dmpWatermarkTileGapX", G::Watermark,
                                     [](const UI_LIMITS& l) { return pair(l.tile_gap_limits, 0, 2, 10); },
                                     R::Replace, 0),
    ranged<&D::dmpWatermarkTileGapY>("dmpWatermarkTileGapY", G::Watermark,
                                     [](const UI_LIMITS& l) { return pair(l.tile_gap_limits, 1, 3, 10); },
                                     R::Replace, 0),
};

void hold_member(const DRVMODULE* module, const RangedMember& member, const UI_LIMITS& limits,
                 DRIVER_DEVMODE& devmode) {
  const long long value = member.read(devmode);
  const LimitPair bounds = member.limits(limits);
  if (value >= bounds.minimum && value <= bounds.maximum) return;
  switch (member.out_of_range) {
    case OutOfRange::Replace:
      member.write(devmode, member.replacement);
      break;
    case OutOfRange::Clamp:
      member.write(devmode, std::clamp(value, bounds.minimum, bounds.maximum));
      break;
    case OutOfRange::RegionPaper:
      replace_user_size_outside_limits(module, &devmode);
      break;
  }
}

}  // namespace

bool is_setting_on(const DRIVER_DEVMODE& d, Setting setting) {
  switch (setting) {
    case S::Booklet:
      return booklet_on(d);
    case S::Poster:
      return d.dmpPoster != 0;
    case S::Overlay:
      return overlay_on(d);
    case S::OverlayRecording:
      return overlay_recording(d);
    case S::FitToPaper:
      return d.dmpFitToPaper != 0;
    case S::Nup:
      return d.dmpNup != 0;
    case S::Watermark:
      return d.dmpWatermark != 0;
    case S::Banding:
      return d.dmpEtc758 != 0;
    case S::ReverseOrder:
      return reverse_order_on(d);
    case S::TwoSided:
      return d.dmpDuplex != 0;
    case S::Finishing:
      return d.dmpStaple != 0;
  }
  return false;
}

void switch_setting_off(DRIVER_DEVMODE& d, Setting setting) {
  switch (setting) {
    case S::Booklet:
      d.dmpBooklet = static_cast<BYTE>(d.dmpBooklet & ~kBookletOnBit);
      break;
    case S::Poster:
      d.dmpPoster = 0;
      break;
    case S::Overlay:
      d.dmpOverlay = 0;
      break;
    case S::OverlayRecording:
      // A form printed with the job is not a recording: it stays.
      if (overlay_recording(d)) d.dmpOverlay = 0;
      break;
    case S::FitToPaper:
      d.dmpFitToPaper = 0;
      break;
    case S::Nup:
      d.dmpNup = 0;
      break;
    case S::Watermark:
      d.dmpWatermark = 0;
      break;
    case S::Banding:
      d.dmpEtc758 = 0;
      break;
    case S::ReverseOrder:
      d.dmpOutputFlagR = 0;
      break;
    case S::TwoSided:
      d.dmpDuplex = 0;
      // The public member says so too, for whoever reads the record back.
      if (d.dmDuplex == 2 || d.dmDuplex == 3) d.dmDuplex = 1;
      break;
    case S::Finishing:
      d.dmpStaple = 0;
      d.dmpStapleKind = 0;
      d.dmpStapleEdge = 0;
      break;
  }
}

std::span<const SettingExclusion> setting_exclusions() { return kExclusions; }

std::span<const SettingExclusion> exclusions_of(Setting on) {
  const auto matches = [on](const SettingExclusion& row) { return row.on == on; };
  const auto* first = std::find_if(std::begin(kExclusions), std::end(kExclusions), matches);
  const auto* last = std::find_if_not(first, std::end(kExclusions), matches);
  return {first, last};
}

void switch_off_excluded(DRIVER_DEVMODE& devmode, Setting on) {
  for (const SettingExclusion& row : exclusions_of(on)) switch_setting_off(devmode, row.off);
}

std::span<const Setting> setting_precedence() { return kPrecedence; }

bool overlay_refused_on_paper(int paper) {
  return std::find(std::begin(kOverlayRefusedPapers), std::end(kOverlayRefusedPapers), paper) !=
         std::end(kOverlayRefusedPapers);
}

bool poster_offered(const DRIVER_DEVMODE& d) {
  const BYTE poster = d.dmpPoster;
  // The extended layout stands where a settings file or another sheet with the extension gave it.
  if (poster == 0 || poster == kPosterFree || poster == kPosterExtended) return true;
  if (poster == 9 && d.dmpPosterPaper == kPosterLargestPaper) return false;
  return std::find(std::begin(kPosterSheetCounts), std::end(kPosterSheetCounts), poster) != std::end(kPosterSheetCounts);
}

bool staple_binding_conflict(const DRIVER_DEVMODE& d) {
  if ((d.dmpDuplex & kTwoSidedOn) == 0 || d.dmpStapleKind == 0) return false;
  const int edge = d.dmpStapleEdge;
  return (edge == 2 && d.dmpBinding == 2) || (edge == 1 && d.dmpBinding == 3);
}

bool watermark_extent_rendered(const DRIVER_DEVMODE& d) {
  const int cx = d.dmpWatermarkCx;
  const int cy = d.dmpWatermarkCy;
  if (cx == 0 && cy == 0) return true;
  if (cx < 1 || cy < 1) return false;
  // The render is made at the printer's resolution; a record without one is read at 600 dpi.
  const int x_dpi = d.dmPrintQuality > 0 ? d.dmPrintQuality : 600;
  const int y_dpi = d.dmYResolution > 0 ? d.dmYResolution : x_dpi;
  return cx * 6 >= x_dpi || cy * 6 >= y_dpi;
}

std::span<const RangedMember> ranged_members() { return kRangedMembers; }

bool range_applies(const RangedMember& member, const DRIVER_DEVMODE& devmode) {
  switch (member.group) {
    case G::UserSize:
      return devmode.dmPaperSize == 256;
    case G::Zoom:
      // Scaling by a target paper derives the figure from the papers.
      return devmode.dmpFitToPaper == 1 && devmode.dmpScaleMode == 2;
    default:
      return true;
  }
}

bool hold_to_page_rules(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  if (descriptor == nullptr || devmode == nullptr) return false;
  DRIVER_DEVMODE& d = *devmode;
  const DRIVER_DEVMODE before = d;
  hold_choices(d);
  if (is_setting_on(d, S::OverlayRecording) && !overlay_refused_on_paper(d.dmPaperSize)) {
    for (const Setting setting : kSheetSettings) switch_setting_off(d, setting);
  }
  for (const Setting setting : kPrecedence) {
    if (!is_setting_on(d, setting)) continue;
    // A refused overlay stands in no other setting's way.
    if (setting == S::Overlay && overlay_refused_on_paper(d.dmPaperSize)) {
      switch_setting_off(d, setting);
      continue;
    }
    switch_off_excluded(d, setting);
  }
  if (!copier_model(*descriptor) && staple_binding_conflict(d)) switch_setting_off(d, S::Finishing);
  for (const RangedMember& member : kRangedMembers) {
    if (range_applies(member, d)) hold_member(module, member, descriptor->mdUiLimits, d);
  }
  hold_watermark_extent(d);
  return std::memcmp(&before, &d, sizeof before) != 0;
}

}  // namespace uirules
