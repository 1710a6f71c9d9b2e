// The factory settings of the build's model. The values common to the family come first, then
// the block of the descriptor's engine model, then the paper the locale chooses.
#include "rules/factory_defaults.h"

#include "rules/model_table.h"
#include "rules/wide_string.h"

#include <array>
#include <cstring>

namespace uirules {

namespace {

// The fields every default DEVMODE declares as set; write_model_block adds DM_DUPLEX only for a
// model whose block is TwoSided.
constexpr DWORD default_fields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY |
                                 DM_COLOR | DM_YRESOLUTION | DM_COLLATE | DM_ICMMETHOD | DM_ICMINTENT |
                                 DM_MEDIATYPE | DM_DITHERTYPE;
// Pins the combined mask, so a change to the list or to any DM_ constant's value fails the build
// instead of silently changing the stored record.
static_assert(default_fields == 0x0780AF03);

// The two paper ids choose_default_paper can return; write_paper copies the chosen one into every
// paper member.
constexpr int paper_a4 = 9;
constexpr int paper_letter = 1;

// What a model changes beyond the family's values. The tag, the memory and the installed input
// options come from the model table.
enum class Extra {
  // None leaves the values the earlier writers set; each other value names the one extra change
  // write_model_block's switch applies.
  None,
  TwoSided,       // duplex unit as standard: DM_DUPLEX, dmDuplex 1
  FourTrays,      // option trays 1..3 installed as standard
  TrayPrinter,    // base tray first, special media and image settings
};

// One row per engine model number; bits_per_color goes into both the color and the mono bit depth,
// and bypass_tray sets dmpTrayField[2] to 1.
struct ModelBlock {
  BYTE output_flag_u;
  bool bypass_tray;  // dmpTrayField word 2
  BYTE bits_per_color;
  Extra extra;
};

// By engine model number. Models 10 and 12 also keep dmpOutputFlagR at its default of 0.
constexpr std::array<ModelBlock, kEngineModelCount> model_blocks = {{
    {0, false, 0, Extra::None},         // 0: any other name
    {0, true, 2, Extra::None},          // 1
    {0, true, 2, Extra::None},          // 2 (model B)
    {0, true, 2, Extra::TwoSided},      // 3 (model A)
    {0, false, 2, Extra::None},         // 4
    {0, false, 2, Extra::None},         // 5
    {0, false, 1, Extra::None},         // 6
    {0, false, 2, Extra::None},         // 7
    {0, false, 2, Extra::None},         // 8
    {1, true, 2, Extra::None},          // 9
    {1, true, 2, Extra::None},          // 10
    {0, false, 2, Extra::TrayPrinter},  // 11
    {1, true, 2, Extra::FourTrays},     // 12
}};

// N comes from the member's array type, so every element is written; for example,
// dmpBaseTrayMediaType becomes all 1s whatever its length.
template <typename Value, std::size_t N>
void fill(Value (&members)[N], Value value) {
  for (auto& member : members) member = value;
}

// dmPaperSize is not set here; write_paper fills it later from the descriptor and locale.
void write_header_and_public(DRIVER_DEVMODE* out) {
  out->dmSpecVersion = kDevmodeSpecVersion;
  out->dmDriverVersion = kDevmodeDriverVersion;
  out->dmSize = kDevmodePublicSize;
  out->dmDriverExtra = kDevmodeDriverExtra;
  out->dmFields = default_fields;

  out->dmOrientation = 1;
  out->dmPaperLength = 0;
  out->dmPaperWidth = 0;
  out->dmScale = 0;
  out->dmCopies = 1;
  out->dmDefaultSource = 7;
  out->dmPrintQuality = 600;
  out->dmColor = 2;
  out->dmYResolution = 600;
  out->dmCollate = 0;
  out->dmLogPixels = 600;
  out->dmICMMethod = 1;
  out->dmICMIntent = 0;
  out->dmDitherType = 1;
}

// Model-independent job layout; a TrayPrinter model later replaces dmpMediaType with 257.
void write_job_defaults(DRIVER_DEVMODE* out) {
  out->dmpMediaType = 1;
  out->dmpSignature[0] = 1;
  out->dmpSignature[1] = 1;
  out->dmpOutputBin = 0x00010001;
  out->dmpStapleEdgeGroup = 1;
  out->dmpOutput288 = 3;
  out->dmpOutput289 = 2;

  out->dmpNupDown = 1;
  out->dmpNupAcross = 1;
  out->dmpNupOrder = 1;
  out->dmpNup299 = 4;
  out->dmpNup304 = 1;
  out->dmpNup305 = 1;
  out->dmpScaleMode = 1;

  out->dmpOverlayMode = 1;
  out->dmpOverlayLayer = 1;
  out->dmpOverlayPages = 1;
  out->dmpOverlayOnce = 1;

  out->dmpBinding = 3;
  out->dmpEtcFlags = 1;

  out->dmpWatermarkPages = 1;
  out->dmpWatermarkFromPage = 1;
  out->dmpWatermarkToPage = 999;
  out->dmpWatermarkFont = 4;
  out->dmpWatermarkSize = 100;
  out->dmpWatermarkDensity = 255;

  out->dmpPosterOverlap800 = 15;
  out->dmpPosterOverlap = 15;
  out->dmpStampPosition = 1;
  out->dmpBookletBundle = 4;
  out->dmpBookletEdge = 1;
}

// dmpTrueType is 2 only when a descriptor exists with bit 0 of mdFlags set, else 1; both bit
// depths written here are replaced by write_model_block.
void write_quality_defaults(DRIVER_DEVMODE* out, const MODEL_DESCRIPTOR* descriptor) {
  out->dmpImageQuality = 1;
  out->dmpSmoothing = 2;
  out->dmpTrueType = descriptor != nullptr && (descriptor->mdFlags & 1) != 0 ? 2 : 1;

  out->dmpColorMatchingSystem = 1;
  out->dmpColorMatchingMode = 1;
  out->dmpColorMatchingModeText = 1;
  out->dmpColorMatchingModeGraphic = 1;
  out->dmpColorMatchingModeImage = 2;
  out->dmpColorDitherType = 259;
  out->dmpBitPerColor = 2;
  out->dmpTrueGray = 64;
  out->dmpBrightness = 50;
  out->dmpContrast = 50;
  out->dmpSaturation = 50;
  out->dmpRedIntensity = 50;
  out->dmpGreenIntensity = 50;
  out->dmpBlueIntensity = 50;
  out->dmpMonoDitherType = 259;
  out->dmpMonoBitPerColor = 2;
  out->dmpMonoBrightness = 50;
  out->dmpMonoContrast = 50;
  out->dmpIcmMethod = 2;
}

// Base tray values only; write_model_block runs afterwards and may set dmpTrayField[1] to 7 or
// dmpTrayField[2] to 1, so this must come first.
void write_device_defaults(DRIVER_DEVMODE* out) {
  out->dmpTrayField[0] = 1;
  out->dmpTrayField[1] = 0;
  out->dmpTrayField[2] = 0;
  out->dmpTrayFeed[0] = 1;
  out->dmpTrayFeed[1] = 0;
  out->dmpTrayFeed[2] = 0;
  fill(out->dmpBaseTrayMediaType, DWORD{1});
  fill(out->dmpOptionTrayMediaType, DWORD{1});
  fill(out->dmpSpecialTrayMediaType, DWORD{1});
  out->dmpServiceSwitches = 0;
  out->dmpOutputOption = 0;

  out->dmpLayoutVersion = kLayoutColor;
  out->dmpColorPlanes = 15;
  out->dmpPageFlags = 1;
}

// model_blocks is indexed without a check, so model.number from the model table must stay below
// kEngineModelCount.
void write_model_block(DRIVER_DEVMODE* out, int engine_model) {
  const EngineModel& model = engine_model_row(engine_model);
  const ModelBlock& block = model_blocks[static_cast<std::size_t>(model.number)];

  // The installed input options of the model's group, with the duplex unit where it is
  // standard; the model table holds the result.
  out->dmpSourceOption = model.source_option_default;
  out->dmpOutputFlagU = block.output_flag_u;
  if (block.bypass_tray) out->dmpTrayField[2] = 1;
  out->dmpBitPerColor = block.bits_per_color;
  out->dmpMonoBitPerColor = block.bits_per_color;
  out->dmpTotalMemory = model.memory_default;
  // Copies exactly the member's size from the table's tag, with no terminator added.
  std::memcpy(out->dmpModelTag, model.tag, sizeof(out->dmpModelTag));

  switch (block.extra) {
    case Extra::None:
      break;
    case Extra::TwoSided:
      out->dmFields |= DM_DUPLEX;
      out->dmDuplex = 1;
      break;
    case Extra::FourTrays:
      out->dmpTrayField[1] = 7;
      break;
    case Extra::TrayPrinter:
      // dmpQualityMode gets bit 0x02 ORed into what it already holds; from UI_setdefault that
      // starts at zero, since out is cleared before the build.
      out->dmDefaultSource = 257;
      out->dmOrientation = 1;
      out->dmpMediaType = 257;
      out->dmpQualityMode |= 0x02;
      out->dmpImageQuality = 3;
      out->dmpTrueGray = 67;
      out->dmp764 = 1;
      break;
  }
}

// Every paper member takes the same id; for example, a result of 9 puts 9 into dmPaperSize, the
// N-up, fit, both poster and booklet papers.
void write_paper(DRIVER_DEVMODE* out, int paper) {
  const SHORT id = static_cast<SHORT>(paper);
  out->dmPaperSize = id;
  out->dmpNupPaper = id;
  out->dmpFitPaper = id;
  out->dmpPosterSourcePaper = id;
  out->dmpPosterPaper = id;
  out->dmpBookletPaper = id;
}

// Written last, after the model block, so no model can change these members.
void write_last_members(DRIVER_DEVMODE* out) {
  out->dmpExtFlags = 0;
  out->dmpColorChanged = 0;
  out->dmpColorSnapshot[0] = 0;
  out->dmpColorSnapshot[1] = 0;
  out->dmpColorSnapshot[2] = 1;
  out->dmpIcmEnable = 0;
  out->dmp1016 = 2;
}

}  // namespace

// ---- Exported routines ------------------------------------------------------------------------

int choose_default_paper(const DRVMODULE* module, const WCHAR* preferredPaper) {
  // With no descriptor, or bit 0 of mdFlags clear, the answer is always A4, whatever
  // preferredPaper or the locale says.
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  if (descriptor == nullptr || (descriptor->mdFlags & 1) == 0) return paper_a4;
  // A non-empty name decides by exact comparison: "Letter" gives 1, any other name gives 9.
  // UI_setdefault passes an empty string, so its paper comes from the locale.
  if (preferredPaper != nullptr && preferredPaper[0] != 0) {
    return WStrCmp(preferredPaper, u"Letter") == 0 ? paper_letter : paper_a4;
  }
  // The locale's default type picks Letter when its bit 0x02 is set, A4 otherwise.
  DWORD def_type = 0;
  GetLocaleDefaults(nullptr, &def_type, nullptr);
  return (def_type & 0x02) != 0 ? paper_letter : paper_a4;
}

// Order matters: each writer may override earlier ones, the model block overriding quality and
// device values and paper coming near the end. A null out writes nothing.
void BuildDefaultDevmode(const DRVMODULE* module, DRIVER_DEVMODE* out, const WCHAR* preferredPaper) {
  if (out == nullptr) return;
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  // Without a descriptor the build uses row 0, the block for any other name, and the paper falls
  // back to A4.
  const int engine_model = descriptor == nullptr ? 0 : engine_model_of(*descriptor);

  write_header_and_public(out);
  write_job_defaults(out);
  write_quality_defaults(out, descriptor);
  write_device_defaults(out);
  write_model_block(out, engine_model);
  write_paper(out, choose_default_paper(module, preferredPaper));
  write_last_members(out);
}

}  // namespace uirules
