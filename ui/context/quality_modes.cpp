// The quality modes' factory values (see quality_modes.h).
#include "ui/context/quality_modes.h"

#include "ui/context/devmode_defaults.h"

namespace {

// The members a mode stands for, with their values for mode m (0..3) and variant v (0, 1).
struct ModeValues {
  SHORT resolution;
  BYTE smoothing;
  BYTE true_type;
  DWORD color_matching_mode;
  BYTE adjustment;  // the eight colour and mono adjustments
  BYTE bits_per_color;
  DWORD dither;
  BYTE true_gray;
  BYTE image_quality;
};

// m is bits 0-1 and v is bit 4; other bits are ignored. For 0x12, m = 2 and v = 1 give colour
// matching 1, one bit per colour, dither 259, TrueGray 67 and image quality 1.
ModeValues values_for(BYTE quality_mode) {
  const int m = quality_mode & 3;
  const int v = (quality_mode >> 4) & 1;
  ModeValues values{};
  values.resolution = 600;
  values.smoothing = 2;
  values.true_type = 2;
  values.color_matching_mode = m == 1 ? 2 : m == 3 ? 0 : 1;
  values.adjustment = 50;
  values.bits_per_color = (v == 0 || m == 1) ? 2 : 1;
  values.dither = m == 3 ? 262 : 259;
  values.true_gray = (m == 1 || m == 2) ? 67 : 64;
  if (m == 2) values.image_quality = v == 1 ? 1 : 3;
  else if (m == 1) values.image_quality = v == 1 ? 2 : 3;
  else values.image_quality = v == 1 ? 2 : 1;
  return values;
}

}  // namespace

// The index of QualityFeatureByte counts from this offset, so a layout change that moved
// mdFeatures would shift every feature test.
static_assert(offsetof(MODEL_DESCRIPTOR, mdFeatures) == 368, "feature bytes start at 368");

BYTE QualityFeatureByte(const DRVMODULE* module, std::size_t index) {
  if (module == nullptr || module->descriptor == nullptr) return 0;
  return reinterpret_cast<const BYTE*>(module->descriptor->mdFeatures)[index];
}

// 375 - 368 = 7, so this tests feature byte 7 with mask 0x80.
bool UsesFourModeQualityPage(const DRVMODULE* module) { return (QualityFeatureByte(module, 375 - 368) & 0x80) != 0; }

// IsQualityModeDefault tests exactly the members set here, so a member added to one must be added
// to the other. Returns 1 on every path, a null context included.
int ApplyQualityModeDefaults(SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return 1;
  DRIVER_DEVMODE& d = *context->scDevMode;
  // With bit 7 of the mode set, no fixed values apply and the quality members stay as they are;
  // the paper geometry below runs either way.
  if ((d.dmpQualityMode & 0x80) == 0) {
    const ModeValues values = values_for(d.dmpQualityMode);
    d.dmPrintQuality = values.resolution;
    d.dmYResolution = values.resolution;
    d.dmpSmoothing = values.smoothing;
    d.dmpTrueType = values.true_type;
    d.dmpColorMatchingMode = values.color_matching_mode;
    // All eight adjustments take the same value, 50.
    d.dmpBrightness = d.dmpContrast = d.dmpSaturation = values.adjustment;
    d.dmpRedIntensity = d.dmpGreenIntensity = d.dmpBlueIntensity = values.adjustment;
    d.dmpMonoBrightness = d.dmpMonoContrast = values.adjustment;
    d.dmpBitPerColor = values.bits_per_color;
    d.dmpMonoBitPerColor = values.bits_per_color;
    d.dmpColorDitherType = values.dither;
    d.dmpMonoDitherType = values.dither;
    d.dmpTrueGray = values.true_gray;
    d.dmpImageQuality = values.image_quality;
    d.dmpImageCorrect = 0;
  }
  // The custom size goes into the settings block; the fed paper follows the job's.
  apply_sheet_paper_geometry(context->scModule, &d, context->scSettings);
  return 1;
}

BOOL IsQualityModeDefault(SheetContext* context) {
  if (context == nullptr || context->scDevMode == nullptr) return FALSE;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  // With bit 7 set there are no fixed values to differ from, so the answer is TRUE.
  if ((d.dmpQualityMode & 0x80) != 0) return TRUE;
  const ModeValues values = values_for(d.dmpQualityMode);
  const BYTE adjustments[8] = {d.dmpBrightness,     d.dmpContrast,       d.dmpSaturation,     d.dmpRedIntensity,
                               d.dmpGreenIntensity, d.dmpBlueIntensity, d.dmpMonoBrightness, d.dmpMonoContrast};
  // Any one member off its mode value makes the answer FALSE; the paper geometry and the toner
  // saving are not compared.
  if (d.dmPrintQuality != values.resolution || d.dmYResolution != values.resolution) return FALSE;
  if (d.dmpSmoothing != values.smoothing || d.dmpTrueType != values.true_type) return FALSE;
  if (d.dmpColorMatchingMode != values.color_matching_mode) return FALSE;
  for (const BYTE adjustment : adjustments) {
    if (adjustment != values.adjustment) return FALSE;
  }
  if (d.dmpBitPerColor != values.bits_per_color || d.dmpMonoBitPerColor != values.bits_per_color) return FALSE;
  if (d.dmpColorDitherType != values.dither || d.dmpMonoDitherType != values.dither) return FALSE;
  if (d.dmpTrueGray != values.true_gray || d.dmpImageQuality != values.image_quality) return FALSE;
  // ApplyQualityModeDefaults sets ImageCorrect to 0, so any other value counts as a change.
  return d.dmpImageCorrect == 0 ? TRUE : FALSE;
}
