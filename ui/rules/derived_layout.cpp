// The derived members of a driver DEVMODE and the poster magnification.
//
// Every computation here may meet a record from outside with any value in any member, so all
// arithmetic is done in 64 bits, every divisor is checked, and results are clamped into the
// 16-bit members rather than wrapped.
#include "rules/derived_layout.h"

#include "rules/factory_defaults.h"
#include "rules/model_table.h"
#include "rules/nup_layouts.h"
#include "rules/paper_rules.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <climits>
#include <cstddef>

namespace uirules {

namespace {

constexpr int paper_letter = 1;
constexpr int paper_a4 = 9;
constexpr int paper_postcard = 43;
constexpr int paper_user_size = 256;

constexpr int portrait = 1;
constexpr int landscape = 2;

constexpr BYTE postcard_flag = 0x80;  // dmpPageFlags bit 7

constexpr WCHAR driver_directory_suffix[] = u"\\spool\\drivers\\w32x86\\3";

// Clamps rather than wraps: a result of 40000 dots is stored as 32767, and -40000 as -32768.
SHORT to_short(long long value) { return static_cast<SHORT>(std::clamp<long long>(value, SHRT_MIN, SHRT_MAX)); }

// The orientation a sheet takes when it is turned against the page.
int turned_orientation(int orientation) { return orientation == landscape ? portrait : landscape; }

// The models whose postcard takes margins of its own.
bool has_postcard_margins(int engine_model) {
  // Only on these models does compute_margins set or clear the postcard flag; other models keep
  // whatever the flag holds.
  return engine_model == 2 || engine_model == 3 || engine_model == 9 || engine_model == 10 || engine_model == 12;
}

int engine_model_of_module(const DRVMODULE* module) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  // A module without a descriptor counts as engine model 0.
  return descriptor == nullptr ? 0 : engine_model_of(*descriptor);
}

// Height and width of a paper, then of its imageable area, in an orientation.
void store_sheet_sizes(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int paper, int orientation,
                       SHORT (&sizes)[4]) {
  const PaperExtent physical = GetPaperSize(module, devmode, paper, orientation);
  const PaperExtent imageable = GetImageableSize(module, devmode, paper, orientation);
  sizes[0] = to_short(physical.cy);
  sizes[1] = to_short(physical.cx);
  sizes[2] = to_short(imageable.cy);
  sizes[3] = to_short(imageable.cx);
}

void compute_sheet(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  // A user-defined paper is converted from dmPaperLength and dmPaperWidth in tenths of a
  // millimetre: at 600 dpi a width of 2100 gives 600 * 2100 / 254 = 4960 dots. Landscape swaps the
  // two lengths first.
  if (devmode->dmPaperSize == paper_user_size) {
    const bool turned = devmode->dmOrientation == landscape;
    const long long length = turned ? devmode->dmPaperWidth : devmode->dmPaperLength;
    const long long width = turned ? devmode->dmPaperLength : devmode->dmPaperWidth;
    // Height uses dmYResolution and width dmPrintQuality; the 64-bit product cannot overflow
    // before the clamp.
    devmode->dmpSheetHeight = to_short(devmode->dmYResolution * length / 254);
    devmode->dmpSheetWidth = to_short(devmode->dmPrintQuality * width / 254);
    return;
  }
  // Standard papers take their printable size from the paper rules in the job's orientation.
  const PaperExtent sheet = GetPrintableSize(module, devmode, devmode->dmPaperSize, devmode->dmOrientation);
  devmode->dmpSheetHeight = to_short(sheet.cy);
  devmode->dmpSheetWidth = to_short(sheet.cx);
}

void compute_margins(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  if (has_postcard_margins(engine_model_of_module(module))) {
    if (devmode->dmPaperSize == paper_postcard) {
      devmode->dmpPageFlags |= postcard_flag;
    } else {
      devmode->dmpPageFlags &= static_cast<BYTE>(~postcard_flag);
    }
  }
  const PaperExtent margins = GetPaperMargins(module, devmode, devmode->dmPaperSize, devmode->dmOrientation);
  devmode->dmpMarginY = to_short(margins.cy);
  devmode->dmpMarginX = to_short(margins.cx);
  // The postcard margin starts as the ordinary vertical margin; only with the flag set are both
  // postcard margins replaced.
  devmode->dmpPostcardMarginY = devmode->dmpMarginY;
  if ((devmode->dmpPageFlags & postcard_flag) != 0) {
    // The postcard is printed closer to its edges than its metrics row allows.
    SHORT margin = (devmode->dmpPageFlags & 3) == 1 ? 119 : 120;
    // Halved at 300 dpi: 119 becomes 59 and 120 becomes 60.
    if (devmode->dmPrintQuality == 300) margin = static_cast<SHORT>(margin / 2);
    devmode->dmpPostcardMarginY = margin;
    devmode->dmpPostcardMarginX = margin;
  }
}

void compute_feed_and_rotation(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  // A poster is fed on its poster sheets, any other job on its output paper.
  const int fed = devmode->dmpPoster != 0 ? devmode->dmpPosterPaper : devmode->dmpOutputPaper;
  devmode->dmpFeedDirection = static_cast<BYTE>(GetFeedDirection(module, devmode, fed));
  // The rotation depends on the feed direction stored just above, so the two steps keep this
  // order.
  devmode->dmpRotation =
      static_cast<SHORT>(GetPageRotation(module, devmode, devmode->dmpFeedDirection, devmode->dmOrientation));
}

void compute_booklet_sheet(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  // Bit 0 of dmpBooklet turns booklet printing on; without it the booklet members are left as they
  // are.
  if ((devmode->dmpBooklet & 1) == 0) return;
  // The booklet sheet carries two pages side by side: it lies across the page.
  const int orientation = devmode->dmOrientation == portrait ? landscape : portrait;
  devmode->dmpBookletOrientation = static_cast<SHORT>(orientation);
  store_sheet_sizes(module, devmode, devmode->dmpBookletPaper, orientation, devmode->dmpBookletSize);
  devmode->dmpBookletFeed = static_cast<BYTE>(GetFeedDirection(module, devmode, devmode->dmpBookletPaper));
  devmode->dmpBookletRotation =
      static_cast<SHORT>(GetPageRotation(module, devmode, devmode->dmpBookletFeed, orientation));
}

bool is_sheet_count(int poster) { return poster == 2 || poster == 4 || poster == 8 || poster == 9 || poster == 16; }

void compute_poster_sheet(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  const int poster = devmode->dmpPoster;
  if (poster == 0) return;
  // Only the fixed sheet counts take the page as the poster's source here; free tiling gets its
  // source in size_free_tiling_source.
  if (is_sheet_count(poster)) {
    devmode->dmpPosterSourcePaper = devmode->dmPaperSize;
    devmode->dmpPosterSourceSize[0] = devmode->dmpPaperHeight;
    devmode->dmpPosterSourceSize[1] = devmode->dmpPaperWidth;
    devmode->dmpPosterSourceSize[2] = devmode->dmpSourceImageHeight;
    devmode->dmpPosterSourceSize[3] = devmode->dmpSourceImageWidth;
  }
  // Two and eight sheets make a grid of the other shape than the page: the sheets turn.
  const int orientation =
      poster == 2 || poster == 8 ? turned_orientation(devmode->dmOrientation) : devmode->dmOrientation;
  devmode->dmpPosterOrientation = static_cast<SHORT>(orientation);
  store_sheet_sizes(module, devmode, devmode->dmpPosterPaper, orientation, devmode->dmpPosterSheetSize);
  devmode->dmpPosterFeed = static_cast<BYTE>(GetFeedDirection(module, devmode, devmode->dmpPosterPaper));
  devmode->dmpPosterRotation =
      static_cast<SHORT>(GetPageRotation(module, devmode, devmode->dmpPosterFeed, orientation));
}

// The geometry that follows the page and fed-paper sizes.
void compute_layout_geometry(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  // The assembled size starts as the output image; compute_poster_magnification replaces it for a
  // poster.
  set_assembled_size(devmode, devmode->dmpOutputImageHeight, devmode->dmpOutputImageWidth);
  compute_sheet(module, devmode);
  compute_margins(module, devmode);
  compute_feed_and_rotation(module, devmode);
  turn_two_page_grid(*devmode);
  compute_booklet_sheet(module, devmode);
  compute_poster_sheet(module, devmode);
}

void compute_driver_directory(DRIVER_DEVMODE* devmode) {
  WCHAR system_directory[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system_directory, MAX_PATH);
  // 0 means failure, and a value of MAX_PATH or more is the size the buffer would need; in both
  // cases dmpDriverDir keeps its old contents.
  if (length == 0 || length >= MAX_PATH) return;

  // Cut within the member, as a path that long cannot name a real folder anyway.
  constexpr std::size_t units = sizeof(devmode->dmpDriverDir) / sizeof(WCHAR);
  std::size_t out = 0;
  // Both copies stop one unit short of the member's end and the rest is zero-filled, so the path
  // is always terminated and a longer earlier path leaves no trailing characters.
  for (std::size_t i = 0; i < length && out + 1 < units; ++i) devmode->dmpDriverDir[out++] = system_directory[i];
  for (std::size_t i = 0; driver_directory_suffix[i] != 0 && out + 1 < units; ++i) {
    devmode->dmpDriverDir[out++] = driver_directory_suffix[i];
  }
  while (out < units) devmode->dmpDriverDir[out++] = 0;
}

// A percentage as the 16-bit members and results hold it.
SHORT to_percent(long long value) { return static_cast<SHORT>(std::clamp<long long>(value, 0, SHRT_MAX)); }

}  // namespace

// ---- Derived members ------------------------------------------------------------------------

void UpdateIcmFieldBits(DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return;
  devmode->dmDitherType = 1;
  constexpr DWORD icm_bits = DM_ICMMETHOD | DM_ICMINTENT;
  if (devmode->dmColor == 2 && devmode->dmpColorMatchingSystem == 0) {
    devmode->dmFields |= icm_bits;
  } else {
    devmode->dmFields &= ~icm_bits;
  }
}

void ComputeDerivedLayout(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return;
  UpdateIcmFieldBits(devmode);
  compute_layout_geometry(module, devmode);
  compute_driver_directory(devmode);
}

SHORT ComputeScalePercent(const DRVMODULE* module, DRIVER_DEVMODE* devmode, int targetPaper) {
  if (devmode == nullptr) return 0;
  // A target the model cannot print on falls back to Letter or A4 before any size is read.
  if (!is_output_paper(module, targetPaper)) {
    const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
    targetPaper = descriptor != nullptr && (descriptor->mdLangUnit & 0x02) != 0 ? paper_letter : paper_a4;
  }

  // A user-defined target keeps the output image sizes; a standard one takes its imageable size in
  // the job's orientation.
  long long target_width = devmode->dmpOutputImageWidth;
  long long target_height = devmode->dmpOutputImageHeight;
  if (targetPaper != paper_user_size) {
    const PaperExtent target = GetImageableSize(module, devmode, targetPaper, devmode->dmOrientation);
    target_width = target.cx;
    target_height = target.cy;
  }
  long long source_width = devmode->dmpSourceImageWidth;
  long long source_height = devmode->dmpSourceImageHeight;
  // Likewise a user-defined page keeps the source image sizes.
  if (devmode->dmPaperSize != paper_user_size) {
    const PaperExtent source = GetImageableSize(module, devmode, devmode->dmPaperSize, devmode->dmOrientation);
    source_width = source.cx;
    source_height = source.cy;
  }

  // A page or target without an area has no ratio: it is printed as it is.
  if (source_width <= 0 || source_height <= 0 || target_width <= 0 || target_height <= 0) {
    devmode->dmpScalePercent = 100;
    return 100;
  }
  long long numerator = target_width;
  long long denominator = source_width;
  // Picks the limiting side: with a source of 4000 x 6000 (width x height) and a target of 3000 x
  // 3000, 6000 * 3000 / 4000 = 4500 exceeds 3000, so height limits and the figure is 3000 * 100 /
  // 6000 = 50.
  if (source_height * target_width / source_width > target_height) {
    numerator = target_height;
    denominator = source_height;
  }
  devmode->dmpScalePercent = to_percent(numerator * 100 / denominator);
  // The added term is 0 or 1 because the remainder is below the divisor, and it takes the
  // remainder of numerator over denominator. For target width 4000 and source width 4960, 80 is
  // stored and 81 returned, as 4000 % 4960 = 4000 is at least half of 4960.
  return to_percent(devmode->dmpScalePercent + 2 * (numerator % denominator) / denominator);
}

void update_scale_percent(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return;
  if (devmode->dmpFitToPaper == 1 && devmode->dmpScaleMode == 1) {
    // The returned, rounded figure is dropped; only the stored one remains.
    ComputeScalePercent(module, devmode, devmode->dmpFitPaper);
  } else if (devmode->dmpFitToPaper == 1 && devmode->dmpScaleMode == 2) {
    // Scaling by percentage keeps the user's figure.
  } else {
    ComputeScalePercent(module, devmode, devmode->dmpNup == 1 ? devmode->dmpNupPaper : devmode->dmPaperSize);
  }
}

void size_free_tiling_source(DRIVER_DEVMODE* devmode) {
  // Only free tiling (64 or 128) is handled; the fixed sheet counts get their source in
  // compute_poster_sheet.
  if (devmode == nullptr || (devmode->dmpPoster != 64 && devmode->dmpPoster != 128)) return;
  // A positive source image size means the source was already given, and it is kept.
  if (devmode->dmpPosterSourceSize[2] > 0 && devmode->dmpPosterSourceSize[3] > 0) return;
  devmode->dmpPosterSourcePaper = devmode->dmPaperSize;
  devmode->dmpPosterSourceSize[0] = devmode->dmpPaperHeight;
  devmode->dmpPosterSourceSize[1] = devmode->dmpPaperWidth;
  devmode->dmpPosterSourceSize[2] = devmode->dmpSourceImageHeight;
  devmode->dmpPosterSourceSize[3] = devmode->dmpSourceImageWidth;
}

void compute_derived_sizes(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return;
  // Papers are repaired before their sizes are applied, as the sizes follow the papers.
  repair_secondary_papers(module, devmode, choose_default_paper(module, nullptr));
  apply_job_paper_sizes(module, devmode);
  // Runs after the page sizes are set, since free tiling copies them as its source.
  size_free_tiling_source(devmode);
  update_scale_percent(module, devmode);
  compute_layout_geometry(module, devmode);
}

// ---- Poster magnification -------------------------------------------------------------------

SHORT compute_poster_magnification(DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return 0;
  // The overlap is given in mm; the sheets' imageable sizes are in dots.
  const long long overlap = static_cast<long long>(devmode->dmPrintQuality) * devmode->dmpPosterOverlap * 10 / 254;
  const long long h = devmode->dmpPosterSheetSize[2];
  const long long w = devmode->dmpPosterSheetSize[3];
  const bool portrait_sheets = devmode->dmpPosterOrientation == portrait;

  long long height = 0;
  long long width = 0;
  switch (devmode->dmpPoster) {
    case 2:
      // Two portrait sheets stand side by side and share one overlap across the width; two
      // landscape sheets stack and share it across the height.
      height = portrait_sheets ? h : 2 * h - overlap;
      width = portrait_sheets ? 2 * w - overlap : w;
      break;
    case 4:
      // Example: sheets of 6000 x 4600 dots with a 118-dot overlap assemble to 11882 x 9082.
      height = 2 * h - overlap;
      width = 2 * w - overlap;
      break;
    case 8:
      // Eight sheets form 2 rows by 4 columns when portrait and 4 rows by 2 columns when
      // landscape; n sheets along a side share n - 1 overlaps.
      height = portrait_sheets ? 2 * h - overlap : 4 * h - 3 * overlap;
      width = portrait_sheets ? 4 * w - 3 * overlap : 2 * w - overlap;
      break;
    case 9:
      height = 3 * h - 2 * overlap;
      width = 3 * w - 2 * overlap;
      break;
    case 16:
      // Sixteen sheets 9000 dots high give 36000 - 354 = 35646, above 32767, which is why the size
      // goes through the unsigned accessors.
      height = 4 * h - 3 * overlap;
      width = 4 * w - 3 * overlap;
      break;
    default:
      // Any other value, free tiling included, takes the source size recorded for the poster.
      height = devmode->dmpPosterSourceSize[2];
      width = devmode->dmpPosterSourceSize[3];
      break;
  }
  set_assembled_size(devmode, height, width);
  // Read back so the scale uses the held value: a computed size above 65535 counts as 65535, a
  // negative one as 0.
  height = get_assembled_height(*devmode);
  width = get_assembled_width(*devmode);

  const long long source_height = devmode->dmpSourceImageHeight;
  const long long source_width = devmode->dmpSourceImageWidth;
  if (source_height <= 0 || source_width <= 0) return 100;
  // The same limiting-side test as in ComputeScalePercent, without the rounding step.
  if (source_height * width / source_width > height) return to_percent(height * 100 / source_height);
  return to_percent(width * 100 / source_width);
}

void compute_driver_folder(DRIVER_DEVMODE* devmode) { compute_driver_directory(devmode); }

}  // namespace uirules
