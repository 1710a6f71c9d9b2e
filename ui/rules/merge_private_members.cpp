// The merge of the private member groups: media, output and finishing bytes, N-up and scaling,
// overlay, two-sided, watermark, poster, booklet and stamp, page and quality, layout, trays
// and options with what printer data and the setting files say, texts and the settings the
// user interface keeps.
//
// A member with a set of values takes a valid source value; an invalid one is replaced by a
// fixed value (always), leaves the target's own (keep), or is replaced only when the target is
// checked against itself (repair). Members without a set are copied; members derived later
// are copied here only where the later step reads them.
#include "rules/merge_steps.h"

#include "rules/derived_layout.h"
#include "rules/device_settings.h"
#include "rules/model_table.h"
#include "rules/paper_rules.h"
#include "rules/printable_settings.h"

#include <algorithm>
#include <iterator>

namespace uirules::merge {

namespace {

constexpr DWORD output_bin = 0x00010001;
constexpr BYTE postcard_flag = 0x80;           // dmpPageFlags bit 7
constexpr BYTE page_flags_cleared = 0x1C;      // bits 2..4 carry nothing a record may set
constexpr BYTE booklet_on_flag = 0x01;         // dmpBooklet bit 0
constexpr BYTE booklet_turned_flag = 0x80;     // dmpBooklet bit 7
constexpr DWORD booklet_turn_suppressed = 0x200;  // dmpExtFlags bit 9

template <typename Value>
void copy_member(Value& target, const Value& source) {
  target = source;
}

template <typename Value, std::size_t N>
void copy_member(Value (&target)[N], const Value (&source)[N]) {
  std::copy(std::begin(source), std::end(source), std::begin(target));
}

// Members without a set of values: each is taken from the source as it is, in the order named.
template <typename... Members>
void copy_members(DRIVER_DEVMODE& target, const DRIVER_DEVMODE& source, Members... members) {
  (copy_member(target.*members, source.*members), ...);
}

using D = DRIVER_DEVMODE;

// The media types each model can feed, and what an invalid one is repaired to.
bool is_model_media(int engine_model, DWORD media) {
  switch (engine_model) {
    case 2:
    case 3:
      return is_one_of(media, {1, 2, 3, 257, 272, 274});
    case 11:
      return media == 257;
    case 12:
      return is_one_of(media, {1, 2, 3, 257, 276, 263});
    default:
      return is_one_of(media, {1, 2, 3, 257});
  }
}

bool is_bit_count(BYTE bits) { return is_one_of(bits, {1, 2, 4}); }
bool is_percentage(BYTE value) { return value <= 100; }
bool is_dither_type(DWORD dither) { return in_range(dither, 259, 263); }

// The models that print one bit per colour: always, or at 300 dpi.
bool prints_one_bit_per_color(int engine_model, SHORT resolution) {
  if (engine_model == 6) return true;
  return is_one_of(engine_model, {4, 5, 7, 8, 11}) && resolution == 300;
}

}  // namespace

void merge_media_layout_and_output(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;

  take_or_repair(state, target.dmpMediaType, source.dmpMediaType,
                 is_model_media(state.engine_model, source.dmpMediaType), state.engine_model == 11 ? 257 : 1);
  take_or_repair(state, target.dmpLayoutVersion, source.dmpLayoutVersion,
                 is_one_of(source.dmpLayoutVersion, {kLayoutColor, kLayoutMono}), kLayoutColor);
  target.dmpOutputBin = output_bin;

  take_or_keep(target.dmpEtc758, source.dmpEtc758, is_one_of(source.dmpEtc758, {0, 1}));
  copy_members(target, source, &D::dmpSortMode, &D::dmpOutputFlagR, &D::dmpOutputFlagU, &D::dmpStaple,
               &D::dmpStapleKind, &D::dmpStapleEdge, &D::dmpStapleEdgeGroup, &D::dmpOutput287, &D::dmpOutput288,
               &D::dmpOutput289, &D::dmpOutput290);
  take_or_replace(target.dmpColorPlanes, source.dmpColorPlanes, (source.dmpColorPlanes & 0x0F) != 0, 15);
}

void merge_nup_and_scaling(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;

  take_or_replace(target.dmpNup, source.dmpNup, is_one_of(source.dmpNup, {0, 1}), 0);
  take_or_replace(target.dmpNupBorder, source.dmpNupBorder, is_one_of(source.dmpNupBorder, {0, 1}), 0);
  take_or_replace(target.dmpNupDown, source.dmpNupDown, is_one_of(source.dmpNupDown, {1, 2}), 1);
  take_or_replace(target.dmpNupAcross, source.dmpNupAcross, is_one_of(source.dmpNupAcross, {1, 2}), 1);
  take_or_replace(target.dmpNupOrder, source.dmpNupOrder, in_range(source.dmpNupOrder, 1, 4), 1);
  take_or_replace(target.dmpNup299, source.dmpNup299, in_range(source.dmpNup299, 1, 4), 4);
  take_or_replace(target.dmpFitToPaper, source.dmpFitToPaper, is_one_of(source.dmpFitToPaper, {0, 1}), 0);
  take_or_replace(target.dmpScaleMode, source.dmpScaleMode, is_one_of(source.dmpScaleMode, {1, 2}), 1);

  copy_members(target, source, &D::dmpNupPaper, &D::dmpNup300, &D::dmpFitPaper, &D::dmpScalePercent,
               &D::dmpPosterSourcePaper, &D::dmpPosterPaper, &D::dmpBookletPaper);
  target.dmpNup304 = 1;
  target.dmpNup305 = 1;

  // Every later rule looks these papers up: an id the model does not offer for its purpose
  // would give the fed paper, booklet or poster sheet no size at all. Every id it offers stays.
  repair_secondary_papers(state.module, &target, locale_paper(state));
}

void merge_overlay_and_duplex_groups(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;
  copy_members(target, source, &D::dmpOverlay, &D::dmpOverlayMode, &D::dmpOverlayLayer, &D::dmpOverlay319,
               &D::dmpOverlayPages, &D::dmpOverlayOnce, &D::dmpOverlayFromPage, &D::dmpOverlayToPage);

  copy_members(target, source, &D::dmpDuplex, &D::dmpDuplexMarginOn, &D::dmpDuplexMargin1, &D::dmpDuplexMargin2,
               &D::dmpBinding, &D::dmpEtcFlags);
}

void merge_watermark(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;

  take_or_replace(target.dmpWatermark, source.dmpWatermark, is_one_of(source.dmpWatermark, {0, 1}), 0);
  target.dmpWatermarkIndex = source.dmpWatermarkIndex;
  take_or_replace(target.dmpWatermark338, source.dmpWatermark338, is_one_of(source.dmpWatermark338, {0, 1}), 0);
  take_or_replace(target.dmpWatermarkPages, source.dmpWatermarkPages, in_range(source.dmpWatermarkPages, 1, 3), 1);
  take_or_replace(target.dmpWatermarkFromPage, source.dmpWatermarkFromPage,
                  in_range(source.dmpWatermarkFromPage, 1, 999), 1);
  take_or_replace(target.dmpWatermarkToPage, source.dmpWatermarkToPage, in_range(source.dmpWatermarkToPage, 1, 999),
                  999);
  take_or_replace(target.dmpWatermarkAngle, source.dmpWatermarkAngle, in_range(source.dmpWatermarkAngle, 0, 360), 0);
  take_or_replace(target.dmpWatermarkFont, source.dmpWatermarkFont,
                  is_one_of(source.dmpWatermarkFont, {0, 4, 8, 12, 16, 20, 24, 32, 36, 40}), 4);
  take_or_replace(target.dmpWatermark348, source.dmpWatermark348, in_range(source.dmpWatermark348, 0, 3), 0);
  take_or_replace(target.dmpWatermarkSize, source.dmpWatermarkSize, in_range(source.dmpWatermarkSize, 1, 999), 100);
  take_or_replace(target.dmpWatermarkColorIndex, source.dmpWatermarkColorIndex,
                  in_range(source.dmpWatermarkColorIndex, 0, 6), 0);
  target.dmpWatermarkDensity = source.dmpWatermarkDensity;
  take_or_replace(target.dmpWatermarkTile, source.dmpWatermarkTile, is_one_of(source.dmpWatermarkTile, {0, 1}), 0);
  take_or_replace(target.dmpWatermark359, source.dmpWatermark359, in_range(source.dmpWatermark359, 0, 3), 0);
  // Tiling (7) is set only in the copy revised for printing.
  take_or_replace(target.dmpWatermarkPosition, source.dmpWatermarkPosition,
                  in_range(source.dmpWatermarkPosition, 0, 6), 0);
  target.dmpWatermarkColor = watermark_color(target.dmpWatermarkColorIndex, target.dmpWatermarkDensity);

  copy_members(target, source, &D::dmpWatermarkOffsetX, &D::dmpWatermarkOffsetY, &D::dmpWatermarkAdjustX,
               &D::dmpWatermarkAdjustY, &D::dmpWatermarkTileGapX, &D::dmpWatermarkTileGapY, &D::dmpWatermarkCx,
               &D::dmpWatermarkCy);
}

// Free tiling covers the source size with sheets: without one it would print no sheet at all,
// every call succeeding. Such a poster tiles the job's own page, as the sheet counts take it.
void size_free_tiling_source(MergeState& state) { uirules::size_free_tiling_source(state.target); }

void merge_poster_booklet_and_stamp(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;

  // The poster's and the booklet's papers came with the N-up group and have been checked.
  // A sheet count the poster does not know prints no poster; left in, the spooled pages would be
  // drawn on sheets no layout describes. The overlaps, the gutter and what the poster and the
  // booklet exclude are held to their pages' rules once every member is in.
  take_or_replace(target.dmpPoster, source.dmpPoster, is_one_of(source.dmpPoster, {0, 2, 4, 8, 9, 16, 64, 128}), 0);
  copy_members(target, source, &D::dmpPosterFeed, &D::dmpPosterRotation, &D::dmpPosterOrientation,
               &D::dmpPosterSourceSize, &D::dmpPosterSheetSize, &D::dmpPosterOverlap800, &D::dmpPosterOverlap,
               &D::dmp804);

  // The booklet's flags are "on" and the page's box; other bits mean nothing to any reader.
  target.dmpBooklet = static_cast<BYTE>(source.dmpBooklet & (booklet_on_flag | booklet_turned_flag));
  if ((source.dmpExtFlags & booklet_turn_suppressed) != 0) target.dmpBooklet &= static_cast<BYTE>(~booklet_turned_flag);
  take_or_replace(target.dmpBookletBundle, source.dmpBookletBundle, booklet_bundle_known(source),
                  kDefaultBookletBundle);
  take_or_replace(target.dmpBookletEdge, source.dmpBookletEdge, in_range(source.dmpBookletEdge, 1, 4), 1);
  copy_members(target, source, &D::dmpBooklet967, &D::dmpBookletSize, &D::dmpBookletGutterOn, &D::dmpBookletGutter,
               &D::dmpBookletRotation, &D::dmpBookletOrientation, &D::dmpBookletFeed);

  copy_members(target, source, &D::dmpStampUser, &D::dmpStampDate, &D::dmpStampPosition);
  copy_text_member(target.dmpStampUserText, source.dmpStampUserText);
  copy_text_member(target.dmpStampDateText, source.dmpStampDateText);
  copy_text_member(target.dmpUserName, source.dmpUserName);
}

void merge_page_and_quality(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;

  const int area_mode = source.dmpPageFlags & 3;
  target.dmpPageFlags = area_mode == 1 || area_mode == 2 ? static_cast<BYTE>(source.dmpPageFlags & ~page_flags_cleared)
                                                         : BYTE{1};
  copy_members(target, source, &D::dmp761, &D::dmpDither262, &D::dmp766, &D::dmpBindTable, &D::dmpQualityMode,
               &D::dmpImageQuality);
  if ((state.descriptor->mdFlags & 1) != 0) {
    target.dmpTrueType = 2;
  } else {
    take_or_replace(target.dmpTrueType, source.dmpTrueType, in_range(source.dmpTrueType, 1, 3), 1);
  }

  take_or_keep(target.dmpSaveToner, source.dmpSaveToner, is_one_of(source.dmpSaveToner, {0, 1}));
  take_or_keep(target.dmpSmoothing, source.dmpSmoothing, is_one_of(source.dmpSmoothing, {0, 2}));
  take_or_keep(target.dmpColorMatchingSystem, source.dmpColorMatchingSystem,
               is_one_of(source.dmpColorMatchingSystem, {0, 1}));
  take_or_keep(target.dmpColorMatchingMode, source.dmpColorMatchingMode,
               is_one_of(source.dmpColorMatchingMode, {0, 1, 2, 3, 4, 128}));
  take_or_keep(target.dmpColorMatchingModeText, source.dmpColorMatchingModeText,
               in_range(source.dmpColorMatchingModeText, 0, 2));
  take_or_keep(target.dmpColorMatchingModeGraphic, source.dmpColorMatchingModeGraphic,
               in_range(source.dmpColorMatchingModeGraphic, 0, 2));
  take_or_keep(target.dmpColorMatchingModeImage, source.dmpColorMatchingModeImage,
               in_range(source.dmpColorMatchingModeImage, 0, 2));
  take_or_keep(target.dmpColorDitherType, source.dmpColorDitherType, is_dither_type(source.dmpColorDitherType));
  take_or_keep(target.dmpBitPerColor, source.dmpBitPerColor, is_bit_count(source.dmpBitPerColor));
  take_or_keep(target.dmpTrueGray, source.dmpTrueGray, in_range(source.dmpTrueGray, 64, 67));
  take_or_keep(target.dmpBrightness, source.dmpBrightness, is_percentage(source.dmpBrightness));
  take_or_keep(target.dmpContrast, source.dmpContrast, is_percentage(source.dmpContrast));
  take_or_keep(target.dmpSaturation, source.dmpSaturation, is_percentage(source.dmpSaturation));
  take_or_keep(target.dmpRedIntensity, source.dmpRedIntensity, is_percentage(source.dmpRedIntensity));
  take_or_keep(target.dmpGreenIntensity, source.dmpGreenIntensity, is_percentage(source.dmpGreenIntensity));
  take_or_keep(target.dmpBlueIntensity, source.dmpBlueIntensity, is_percentage(source.dmpBlueIntensity));
  take_or_keep(target.dmpMonoDitherType, source.dmpMonoDitherType, is_dither_type(source.dmpMonoDitherType));
  take_or_keep(target.dmpMonoBitPerColor, source.dmpMonoBitPerColor, is_bit_count(source.dmpMonoBitPerColor));
  take_or_keep(target.dmpMonoBrightness, source.dmpMonoBrightness, is_percentage(source.dmpMonoBrightness));
  take_or_keep(target.dmpMonoContrast, source.dmpMonoContrast, is_percentage(source.dmpMonoContrast));
  take_or_keep(target.dmpIcmEnable, source.dmpIcmEnable, is_one_of(source.dmpIcmEnable, {0, 1}));
  target.dmp1014 = source.dmp1014;
  if (prints_one_bit_per_color(state.engine_model, target.dmPrintQuality)) {
    target.dmpBitPerColor = 1;
    target.dmpMonoBitPerColor = 1;
  }
}

void merge_page_layout(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;
  copy_members(target, source, &D::dmpRotation, &D::dmpFeedDirection, &D::dmpSheetHeight, &D::dmpSheetWidth,
               &D::dmpMarginY, &D::dmpMarginX);
  target.dmpPostcardMarginY = source.dmpMarginY;
  if ((target.dmpPageFlags & postcard_flag) != 0) {
    SHORT margin = (target.dmpPageFlags & 3) == 1 ? 119 : 120;
    if (target.dmPrintQuality == 300) margin = static_cast<SHORT>(margin / 2);
    target.dmpPostcardMarginY = margin;
    target.dmpPostcardMarginX = margin;
  }
}

void merge_device_members(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;

  copy_members(target, source, &D::dmp1004, &D::dmpTrayField, &D::dmpTrayFeed, &D::dmpBaseTrayPaper,
               &D::dmpOptionTrayPaper, &D::dmpSpecialTrayPaper, &D::dmpBaseTrayMediaType, &D::dmpOptionTrayMediaType,
               &D::dmpSpecialTrayMediaType, &D::dmpSourceOption, &D::dmpOutputOption, &D::dmpTotalMemory);

  // What the printer has installed is known from printer data and the switch file, not
  // from whoever built the source.
  read_installed_options(state.module, state.printer, &target);
  target.dmpTotalMemory = apply_memory_minimum(state.engine_model, target.dmpTotalMemory);
  copy_member(target.dmpModelTag, source.dmpModelTag);

  read_user_code(state.printer, &target);

  copy_text_member(target.dmpOverlayFile, source.dmpOverlayFile);
  copy_text_member(target.dmpUserId, source.dmpUserId);
  copy_text_member(target.dmpDriverDir, source.dmpDriverDir);
  copy_members(target, source, &D::dmp1012, &D::dmpImageCorrect, &D::dmp763, &D::dmp764, &D::dmp765);
}

void merge_interface_members(MergeState& state) {
  DRIVER_DEVMODE& target = *state.target;
  const DRIVER_DEVMODE& source = state.source;
  copy_members(target, source, &D::dmpDefType, &D::dmpExtFlags, &D::dmp1016, &D::dmpColorChanged, &D::dmpColorSnapshot);
}

}  // namespace uirules::merge
