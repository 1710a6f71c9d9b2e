// The factory values of each page's settings group.
#include "ui/checks/settings_groups.h"

#include "ui/context/devmode_defaults.h"
#include "ui/context/version_inis.h"

#include "rules/derived_layout.h"
#include "rules/paper_rules.h"

namespace {

// DEVMODE paper codes: 1 is Letter and 9 is A4.
constexpr SHORT kLetter = 1;
constexpr SHORT kA4 = 9;

// Letter when the sheet opened under Letter-paper unit flags, else A4.
SHORT locale_paper(const SheetContext* context) { return (context->scUnitFlagsOrig & 0x2) != 0 ? kLetter : kA4; }

// Falls back to 1 when there is no module or the module has no descriptor; otherwise it takes the
// descriptor's copies_limits[1].
SHORT copies_minimum(const SheetContext* context) {
  const MODEL_DESCRIPTOR* descriptor = context->scModule != nullptr ? context->scModule->descriptor : nullptr;
  return descriptor != nullptr ? descriptor->mdUiLimits.copies_limits[1] : 1;
}

// Only the current watermark entry is reset, and nothing happens when there is none. Edit-mode bit
// 0x2 sets the kind to 1. Bit 0x1 also clears the style, frame, colour, density and angle. The
// size, offsets, tiling, anchor, repeat, opacity and pages are reset in every case.
void reset_watermark_entry(SheetContext* context) {
  WatermarkEntry* entry = context->scCurWatermark;
  if (entry == nullptr) return;
  if ((context->scWatermarkEditMode & 0x2) != 0) entry->weKind = 1;
  if ((context->scWatermarkEditMode & 0x1) != 0) {
    entry->weStyle = 0;
    entry->weFrame = 0;
    entry->weColorIndex = 0;
    entry->weDensity = 255;
    entry->weAngle = 0;
  }
  entry->weSize = 100;
  entry->weOffsetX = 0;
  entry->weOffsetY = 0;
  entry->weTileGapX = 0;
  entry->weTileGapY = 0;
  entry->weAnchor = 0;
  entry->weRepeat = 0;
  entry->weOpaque = 0;
  entry->wePages = 1;
}

// Resets the image group to 600 by 600 dots. The paper extents are then recomputed, because they
// are kept in dots and follow the resolution.
void reset_image(SheetContext* context, DRIVER_DEVMODE* d) {
  d->dmPrintQuality = 600;
  d->dmYResolution = 600;
  d->dmpBitPerColor = 2;
  d->dmpMonoBitPerColor = 2;
  d->dmpSmoothing = 2;
  d->dmpImageQuality = 1;
  d->dmpImageCorrect = 0;
  const MODEL_DESCRIPTOR* descriptor = context->scModule != nullptr ? context->scModule->descriptor : nullptr;
  // TrueType mode is 1 only when a descriptor exists and its flag bit 0 is clear. Otherwise,
  // including when there is no module, it is 2.
  d->dmpTrueType = descriptor != nullptr && (descriptor->mdFlags & 1) == 0 ? 1 : 2;
  // The resolution changed: the page and fed-paper sizes in dots follow it.
  uirules::ApplyPaperSize(context->scModule, d, d->dmPaperSize);
  keep_user_size(d, context->scSettings);
  // The fed paper is the fit-to-paper paper when that mode is 1, else the N-up paper when N-up is
  // 1, else the page paper. For example, fit mode 1 with an A4 fit paper on a Letter page feeds
  // A4.
  SHORT fed = d->dmPaperSize;
  if (d->dmpFitToPaper == 1) fed = d->dmpFitPaper;
  else if (d->dmpNup == 1) fed = d->dmpNupPaper;
  uirules::ApplyOutputPaperSize(context->scModule, d, fed);
}

}  // namespace

// Does nothing without a context or a working DEVMODE, even for groups that only touch the
// settings block or the watermark entry. An unknown group falls to default and changes nothing.
void ResetSettingsGroup(SheetContext* context, int group) {
  if (context == nullptr || context->scDevMode == nullptr) return;
  DRIVER_DEVMODE* d = context->scDevMode;
  switch (group) {
    case kGroupBasic:
      d->dmDefaultSource = 7;
      d->dmColor = 2;
      d->dmpMediaType = 1;
      d->dmOrientation = 1;
      d->dmPaperSize = locale_paper(context);
      d->dmCopies = copies_minimum(context);
      break;
    case kGroupPaperSizeDialog:
      d->dmOrientation = 1;
      d->dmPaperSize = locale_paper(context);
      d->dmCopies = copies_minimum(context);
      break;
    case kGroupUserPaperSize:
      // This group writes only the settings block: the custom size becomes the locale paper's
      // extent, and the DEVMODE is left unchanged.
      if (context->scSettings != nullptr) {
        const PaperExtent size = uirules::GetPaperSize(context->scModule, d, locale_paper(context), 1);
        context->scSettings->sbCustomLength = size.cy;
        context->scSettings->sbCustomWidth = size.cx;
      }
      break;
    case kGroupOutput:
      // Clears only bit 0x80 and keeps the low seven bits; for example, 0x85 becomes 0x05.
      d->dmpSortMode &= 0x7F;
      break;
    case kGroupOutputFinisher:
      // Sorting is 1 when the output option has bit 0x20 or 0x80 set. For example, an option of
      // 0x20 gives 1, and 0x40 gives 0.
      d->dmpSortMode = (d->dmpOutputOption & 0xA0) != 0 ? 1 : 0;
      d->dmpStaple = 0;
      d->dmpStapleKind = 0;
      d->dmpStapleEdge = 0;
      d->dmpOutputFlagU = 1;
      d->dmpOutputFlagR = 0;
      break;
    case kGroupDuplex:
      d->dmpDuplex = 0;
      d->dmpBinding = 3;
      d->dmpDuplexMarginOn = 0;
      d->dmpDuplexMargin1 = 0;
      d->dmpDuplexMargin2 = 0;
      break;
    case kGroupScaling:
      d->dmpScaleMode = 1;
      d->dmpFitPaper = locale_paper(context);
      // Must follow the line above, because the percent is computed for the fit paper just
      // written.
      d->dmpScalePercent = uirules::ComputeScalePercent(context->scModule, d, d->dmpFitPaper);
      break;
    case kGroupNup:
      d->dmpNupBorder = 0;
      d->dmpNupPaper = locale_paper(context);
      break;
    case kGroupOverlay:
      d->dmpOverlayMode = 1;
      d->dmpOverlayOnce = 1;
      break;
    case kGroupWatermark:
      d->dmpWatermarkDensity = 255;
      d->dmpWatermarkTile = 0;
      d->dmpWatermarkPosition = 0;
      d->dmpWatermark348 = 0;
      d->dmpWatermarkColor = 0;
      d->dmpWatermarkColorIndex = 0;
      d->dmpWatermark359 = 0;
      d->dmpWatermark338 = 0;
      d->dmpWatermarkPages = 1;
      d->dmpWatermarkSize = 100;
      d->dmpWatermarkFromPage = 1;
      d->dmpWatermarkToPage = 999;
      d->dmpWatermarkAngle = 0;
      d->dmpWatermarkIndex = 0;
      d->dmpWatermarkFont = 4;
      break;
    case kGroupEtc:
      d->dmpPageFlags = 1;
      d->dmp761 = 0;
      d->dmp764 = 0;
      d->dmp765 = 0;
      d->dmpEtc758 = 0;
      d->dmpLayoutVersion = kLayoutColor;
      d->dmpEtcFlags = 1;
      d->dmpColorPlanes = 15;
      d->dmp763 = 0;
      break;
    case kGroupWatermarkText:
    case kGroupWatermarkBitmap:
      // The text and bitmap groups share one reset of the same current entry.
      reset_watermark_entry(context);
      break;
    case kGroupQuality:
      d->dmpQualityMode = 0;
      d->dmpSaveToner = 0;
      break;
    case kGroupImage:
      reset_image(context, d);
      break;
    case kGroupColour:
      d->dmpColorMatchingMode = 1;
      d->dmpColorMatchingModeText = 1;
      d->dmpColorMatchingModeGraphic = 1;
      d->dmpColorMatchingModeImage = 1;
      d->dmpColorDitherType = 259;
      d->dmpTrueGray = 64;
      d->dmpBrightness = 50;
      d->dmpContrast = 50;
      d->dmpSaturation = 50;
      d->dmpRedIntensity = 50;
      d->dmpGreenIntensity = 50;
      d->dmpBlueIntensity = 50;
      d->dmp1014 = 0;
      d->dmpIcmEnable = 0;
      d->dmpColorMatchingSystem = 1;
      d->dmp220 = 3;
      break;
    case kGroupMono:
      d->dmpMonoDitherType = 259;
      d->dmpMonoBrightness = 50;
      d->dmpMonoContrast = 50;
      break;
    case kGroupPoster:
      d->dmpPoster = 0;
      d->dmpPosterOverlap800 = 0;
      d->dmpPosterOverlap = 0;
      d->dmpPosterPaper = locale_paper(context);
      break;
    case kGroupBooklet:
      d->dmpBooklet = 0;
      d->dmpBookletBundle = 4;
      d->dmpBooklet967 = 0;
      d->dmpBookletEdge = 1;
      d->dmpBookletGutterOn = 0;
      d->dmpBookletGutter = 0;
      d->dmpBookletPaper = locale_paper(context);
      break;
    case kGroupStamp:
      d->dmpStampUser = 0;
      d->dmpStampDate = 0;
      d->dmpStampPosition = 1;
      // Runs after the three stamp fields are set, so anything it writes replaces those values.
      ReadStampDefaults(context);
      break;
    case kGroupRotation:
      d->dmp766 = 0;
      break;
    case kGroupColourManagement:
      // The standard ICM members and the driver's own copies are set to the same value, 2.
      d->dmICMMethod = 2;
      d->dmICMIntent = 2;
      d->dmpIcmMethod = 2;
      d->dmpIcmIntent = 2;
      break;
    default:
      break;
  }
}
