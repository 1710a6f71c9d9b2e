// Paper metrics, the job's and the fed paper's sizes, feed direction and page rotation.
#include "rules/paper_rules.h"

#include "rules/copier_options.h"
#include "rules/model_table.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>

namespace uirules {

namespace {

constexpr int paper_letter = 1;
constexpr int paper_a4 = 9;
constexpr int paper_user_size = 256;
constexpr std::size_t list_slots = 40;

// A DEVMODE's 16-bit size members take any computed size; one beyond their range (only
// reachable with a resolution from outside) is held at the range's end instead of wrapping.
SHORT to_short(long long value) {
  return static_cast<SHORT>(std::clamp<long long>(value, SHRT_MIN, SHRT_MAX));
}

bool is_landscape(int orientation) { return orientation == 2; }

const PAPER_METRICS* find_metrics_row(const MODEL_DESCRIPTOR& descriptor, int paper_id, int resolution) {
  const PAPER_METRICS* table = metrics_table_for(descriptor, resolution);
  for (std::size_t row = 0; row < kMetricsRowCount; ++row) {
    if (table[row].values[kMetricsPaperId] == paper_id) return &table[row];
  }
  return nullptr;
}

// The first column of a pair of the metrics row for a kind, mode and orientation, and whether
// the pair is to be exchanged for landscape (the kinds without landscape columns).
struct MetricsColumns {
  std::size_t first;
  bool exchange;
};

bool metrics_columns_for(int kind, int mode, bool landscape, MetricsColumns* columns) {
  switch (kind) {
    case kMetricsKindPaper:
      *columns = {kMetricsPhysicalWidth, landscape};
      return true;
    case kMetricsKindPrintable:
      *columns = {mode == 2 ? kMetricsSheetMode2 : kMetricsSheetMode1, landscape};
      return true;
    case kMetricsKindImageable:
      if (mode == 2) {
        *columns = {landscape ? kMetricsImageMode2Landscape : kMetricsImageMode2Portrait, false};
      } else {
        *columns = {landscape ? kMetricsImageMode1Landscape : kMetricsImageMode1Portrait, false};
      }
      return true;
    case kMetricsKindMargins:
      if (mode == 2) {
        *columns = {landscape ? kMetricsMarginMode2Landscape : kMetricsMarginMode2Portrait, false};
      } else {
        *columns = {landscape ? kMetricsMarginMode1Landscape : kMetricsMarginMode1Portrait, false};
      }
      return true;
    default:
      return false;
  }
}

PaperExtent metrics_of(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int paper_id, int kind,
                       int orientation) {
  if (devmode == nullptr) return {0, 0};
  return GetPaperMetokas(module, paper_id, kind, devmode->dmpPageFlags, orientation, devmode->dmPrintQuality);
}

template <std::size_t Slots>
bool option_list_holds(const OPTION (&list)[Slots], WORD count, int value) {
  const std::size_t entries = std::min<std::size_t>(count, Slots);
  for (std::size_t i = 0; i < entries; ++i) {
    if (list[i].value == value) return true;
  }
  return false;
}

// The papers whose page sizes are those of the metrics table and clear the user-size members:
// the standard papers, below 256, and the few of the driver's own that applications know by
// their sizes alone.
bool has_standard_sizes(int paper_id) {
  return paper_id < paper_user_size || paper_id == 257 || paper_id == 667 || paper_id == 680 || paper_id == 681;
}

void apply_user_size(const MODEL_DESCRIPTOR& descriptor, DRIVER_DEVMODE* devmode) {
  // Each limit pair is {maximum, minimum}, in 0.1 mm.
  const SHORT* length_limits = descriptor.mdUiLimits.user_length_limits;
  const SHORT* width_limits = descriptor.mdUiLimits.user_width_limits;
  const SHORT length = std::max(std::min(devmode->dmPaperLength, length_limits[0]), length_limits[1]);
  const SHORT width = std::max(std::min(devmode->dmPaperWidth, width_limits[0]), width_limits[1]);
  devmode->dmPaperLength = length;
  devmode->dmPaperWidth = width;

  const long long x_resolution = devmode->dmPrintQuality;
  const long long y_resolution = devmode->dmYResolution;
  if (is_landscape(devmode->dmOrientation)) {
    devmode->dmpPaperHeight = width;
    devmode->dmpPaperWidth = length;
    devmode->dmpSourceImageHeight = to_short(x_resolution * width / 254);
    devmode->dmpSourceImageWidth = to_short(y_resolution * length / 254);
  } else {
    devmode->dmpPaperHeight = length;
    devmode->dmpPaperWidth = width;
    devmode->dmpSourceImageHeight = to_short(y_resolution * length / 254);
    devmode->dmpSourceImageWidth = to_short(x_resolution * width / 254);
  }
  devmode->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
}

void apply_listed_size(const DRVMODULE* module, DRIVER_DEVMODE* devmode, int paper_id) {
  const PaperExtent paper = GetPaperSize(module, devmode, paper_id, devmode->dmOrientation);
  const PaperExtent image = GetImageableSize(module, devmode, paper_id, devmode->dmOrientation);
  devmode->dmpPaperHeight = to_short(paper.cy);
  devmode->dmpPaperWidth = to_short(paper.cx);
  devmode->dmpSourceImageHeight = to_short(image.cy);
  devmode->dmpSourceImageWidth = to_short(image.cx);
  if (has_standard_sizes(paper_id)) {
    devmode->dmPaperLength = 0;
    devmode->dmPaperWidth = 0;
    devmode->dmFields &= ~static_cast<DWORD>(DM_PAPERLENGTH | DM_PAPERWIDTH);
  } else {
    // The driver's own papers tell applications their size through the user-size members.
    devmode->dmPaperLength = devmode->dmpPaperHeight;
    devmode->dmPaperWidth = devmode->dmpPaperWidth;
    devmode->dmFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
  }
}

template <typename Member>
void repair_paper(Member& paper, bool valid, int fallback) {
  if (!valid) paper = static_cast<Member>(fallback);
}

// Page rotation by index (orientation - 1) + 2 x feed + 4 x two-page layout.
constexpr int rotation_table[8] = {0, 90, 90, 0, 90, 0, 0, 90};
// The models whose long-edge feed turns the other way.
constexpr int rotation_table_turned[8] = {0, 90, 270, 0, 90, 0, 0, 270};

}  // namespace

// ---- Paper metrics ------------------------------------------------------------------------

PaperExtent GetPaperMetokas(const DRVMODULE* module, int paperId, int kind, int pageFlags, int orientation,
                            int resolution) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  if (descriptor == nullptr) return {0, 0};
  const PAPER_METRICS* row = find_metrics_row(*descriptor, paperId, resolution);
  MetricsColumns columns{};
  const int mode = (pageFlags & 3) == 2 ? 2 : 1;
  if (row == nullptr || !metrics_columns_for(kind, mode, is_landscape(orientation), &columns)) return {0, 0};

  PaperExtent extent{row->values[columns.first], row->values[columns.first + 1]};
  if (columns.exchange) std::swap(extent.cx, extent.cy);
  return extent;
}

PaperExtent GetPaperSize(const DRVMODULE* module, const DRIVER_DEVMODE* /*devmode*/, int paperId, int orientation) {
  // The physical size depends on neither mode nor resolution.
  return GetPaperMetokas(module, paperId, kMetricsKindPaper, 0, orientation, 0);
}

PaperExtent GetPrintableSize(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int paperId, int orientation) {
  return metrics_of(module, devmode, paperId, kMetricsKindPrintable, orientation);
}

PaperExtent GetImageableSize(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int paperId, int orientation) {
  return metrics_of(module, devmode, paperId, kMetricsKindImageable, orientation);
}

PaperExtent GetPaperMargins(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int paperId, int orientation) {
  return metrics_of(module, devmode, paperId, kMetricsKindMargins, orientation);
}

// ---- Paper selection ----------------------------------------------------------------------

bool is_listed_paper(const DRVMODULE* module, int paperId) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  return descriptor != nullptr && option_list_holds(descriptor->mdPaperList, descriptor->mdPaperCount, paperId);
}

bool is_output_paper(const DRVMODULE* module, int paperId) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  return descriptor != nullptr &&
         option_list_holds(descriptor->mdOutputPaperList, descriptor->mdOutputPaperCount, paperId);
}

void ApplyPaperSize(const DRVMODULE* module, DRIVER_DEVMODE* devmode, int paperId) {
  if (devmode == nullptr) return;
  // The sizes follow the paper that is set, so an unknown id leaves A4 with A4's sizes rather
  // than with the sizes (or none) of the id asked for.
  const int paper = is_listed_paper(module, paperId) ? paperId : paper_a4;
  devmode->dmPaperSize = static_cast<SHORT>(paper);

  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  if (paper == paper_user_size && descriptor != nullptr) {
    apply_user_size(*descriptor, devmode);
  } else {
    apply_listed_size(module, devmode, paper);
  }
}

bool replace_user_size_outside_limits(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  if (descriptor == nullptr || devmode == nullptr) return false;
  // Each limit pair is {maximum, minimum}, in 0.1 mm.
  const auto within = [](SHORT value, const SHORT (&limits)[2]) { return value >= limits[1] && value <= limits[0]; };
  const UI_LIMITS& limits = descriptor->mdUiLimits;
  if (within(devmode->dmPaperLength, limits.user_length_limits) &&
      within(devmode->dmPaperWidth, limits.user_width_limits)) {
    return false;
  }
  const int paper = (devmode->dmpDefType & 0x02) != 0 ? paper_letter : paper_a4;
  const PaperExtent size = GetPaperSize(module, devmode, paper, 1);
  devmode->dmPaperLength = to_short(size.cy);
  devmode->dmPaperWidth = to_short(size.cx);
  return true;
}

void ApplyOutputPaperSize(const DRVMODULE* module, DRIVER_DEVMODE* devmode, int paperId) {
  if (devmode == nullptr) return;
  devmode->dmpOutputPaper = static_cast<SHORT>(paperId);
  if (paperId == paper_user_size) {
    devmode->dmpOutputPaperHeight = devmode->dmpPaperHeight;
    devmode->dmpOutputPaperWidth = devmode->dmpPaperWidth;
    devmode->dmpOutputImageHeight = devmode->dmpSourceImageHeight;
    devmode->dmpOutputImageWidth = devmode->dmpSourceImageWidth;
  } else {
    const PaperExtent paper = GetPaperSize(module, devmode, paperId, devmode->dmOrientation);
    const PaperExtent image = GetImageableSize(module, devmode, paperId, devmode->dmOrientation);
    devmode->dmpOutputPaperHeight = to_short(paper.cy);
    devmode->dmpOutputPaperWidth = to_short(paper.cx);
    devmode->dmpOutputImageHeight = to_short(image.cy);
    devmode->dmpOutputImageWidth = to_short(image.cx);
  }
  // Two pages side by side on one sheet: the sheet lies across the page.
  if (IsBookletLayout(devmode)) {
    std::swap(devmode->dmpOutputPaperHeight, devmode->dmpOutputPaperWidth);
    std::swap(devmode->dmpOutputImageHeight, devmode->dmpOutputImageWidth);
  }
}

int effective_output_paper(const DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return 0;
  if (devmode->dmpFitToPaper == 1) return devmode->dmpFitPaper;
  if (devmode->dmpNup == 1) return devmode->dmpNupPaper;
  return devmode->dmPaperSize;
}

void apply_job_paper_sizes(const DRVMODULE* module, DRIVER_DEVMODE* devmode) {
  if (devmode == nullptr) return;
  ApplyPaperSize(module, devmode, devmode->dmPaperSize);
  ApplyOutputPaperSize(module, devmode, effective_output_paper(devmode));
}

void repair_secondary_papers(const DRVMODULE* module, DRIVER_DEVMODE* devmode, int fallback) {
  if (devmode == nullptr) return;
  repair_paper(devmode->dmpNupPaper, is_output_paper(module, devmode->dmpNupPaper), fallback);
  repair_paper(devmode->dmpFitPaper, is_output_paper(module, devmode->dmpFitPaper), fallback);
  repair_paper(devmode->dmpBookletPaper, is_output_paper(module, devmode->dmpBookletPaper), fallback);
  // The user size has no metrics of its own: poster sheets of it would have no size to tile.
  repair_paper(devmode->dmpPosterPaper,
               devmode->dmpPosterPaper != paper_user_size && is_listed_paper(module, devmode->dmpPosterPaper),
               fallback);
  repair_paper(devmode->dmpPosterSourcePaper, is_listed_paper(module, devmode->dmpPosterSourcePaper), fallback);
}

int GetFeedDirection(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int paperId) {
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  if (descriptor == nullptr) return 0;
  // The administrator records which edge each tray of a copier feeds first.
  if (devmode != nullptr && is_copier_model(engine_model_of(*descriptor))) {
    const int feed = find_tray_feed(*devmode, paperId, devmode->dmpMediaType);
    if (feed >= 0) return feed;
  }
  const std::size_t entries = std::min<std::size_t>(descriptor->mdPaperCount, list_slots);
  for (std::size_t i = 0; i < entries; ++i) {
    if (descriptor->mdPaperList[i].value == paperId) return descriptor->mdFeedDirection[i];
  }
  return 0;
}

int GetPageRotation(const DRVMODULE* module, const DRIVER_DEVMODE* devmode, int feed, int orientation) {
  // Out-of-range inputs from a record are read as the nearest meaning, never as an index
  // past the table.
  const int index = (is_landscape(orientation) ? 1 : 0) + (feed != 0 ? 2 : 0) +
                    (devmode != nullptr && IsBookletLayout(devmode) ? 4 : 0);
  const MODEL_DESCRIPTOR* descriptor = descriptor_of(module);
  const int model = descriptor == nullptr ? 0 : engine_model_of(*descriptor);
  return model == 4 || model == 5 ? rotation_table_turned[index] : rotation_table[index];
}

}  // namespace uirules
