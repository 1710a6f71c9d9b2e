// The quality summary (see quality_summary.h).
//
// One line a setting: its label, its value's text and a separator, every text from the language
// library in the sheet's language. A line shows only where the Image or Colour page shows its
// row, so the summary lists what those pages let the user set.
#include "ui/preview/quality_summary.h"

#include "ui/context/quality_lists.h"
#include "ui/context/text_routines.h"

namespace {

constexpr int kSeparator = 1603;
constexpr int kResolutionLabel = 1478;
constexpr int kSmoothingLabel = 1479;
constexpr int kTonerSavingLabel = 1480;
constexpr int kImageQualityLabel = 4015;
constexpr int kColourMatchingLabel = 4016;
constexpr int kDitherLabel = 1483;
constexpr int kBitsPerColourLabel = 1484;
constexpr int kTrueGrayLabel = 4017;

constexpr int kResolution600 = 600;
constexpr int kResolution600Text = 1098;
constexpr int kResolution1200Text = 1102;  // 600 dpi with two bits a colour prints as "1200"
constexpr SHORT kColourJob = 2;

constexpr int kSummaryCapacity = sizeof(SheetContext::scMsgBuf) / sizeof(WCHAR);

enum class Separator { After, None };

class SummaryWriter {
 public:
  SummaryWriter(const SheetContext* context, WCHAR* out, std::size_t capacity)
      : context_(context), out_(out), capacity_(capacity) {
    out_[0] = 0;
  }

  void line(int label, int value, Separator separator) {
    append(label);
    append(value);
    if (separator == Separator::After) append(kSeparator);
  }

 private:
  // A text may be as long as the whole summary; what does not fit is cut.
  void append(int id) {
    WCHAR text[kSummaryCapacity];
    text[0] = 0;
    LoadLanguageText(context_->scLangLib, static_cast<UINT>(id) | context_->scLangCode, text, kSummaryCapacity);
    append_text(out_, capacity_, text);
  }

  const SheetContext* context_;
  WCHAR* out_;
  std::size_t capacity_;
};

// The text of a value: its entry's string, or the first entry's when no entry holds the value.
int value_string(const MODEL_DESCRIPTOR* descriptor, QualityList which, INT value) {
  const OptionList list = quality_list(descriptor, which);
  if (list.count == 0) return 0;
  const int index = option_index_of(list, value);
  return shown_string_of(which, list.entries[index >= 0 ? index : 0].string_id);
}

int resolution_string(const MODEL_DESCRIPTOR* descriptor, const DRIVER_DEVMODE& d) {
  if (d.dmPrintQuality == kResolution600) return d.dmpBitPerColor == 2 ? kResolution1200Text : kResolution600Text;
  const OptionList list = quality_list(descriptor, QualityList::Resolution);
  if (list.count == 0) return 0;
  for (int i = 0; i < list.count; ++i) {
    if (list.entries[i].value == d.dmPrintQuality && list.entries[i].value == d.dmYResolution) {
      return list.entries[i].string_id;
    }
  }
  return list.entries[0].string_id;
}

bool shown(DWORD mask, int row) { return (mask & (1u << row)) == 0; }

}  // namespace

int BuildQualitySummary(SheetContext* context, WCHAR* out) {
  if (context == nullptr || out == nullptr) return 0;
  SummaryWriter writer(context, out, kSummaryCapacity);
  if (context->scDevMode == nullptr || context->scModule == nullptr) return 0;
  const DRIVER_DEVMODE& d = *context->scDevMode;
  const MODEL_DESCRIPTOR* descriptor = context->scModule->descriptor;
  const DWORD image_rows = image_row_mask(descriptor);
  const DWORD colour_rows = colour_row_mask(descriptor);
  const bool colour = d.dmColor == kColourJob;

  writer.line(kResolutionLabel, resolution_string(descriptor, d), Separator::After);
  if (shown(image_rows, 1)) {
    writer.line(kSmoothingLabel, value_string(descriptor, QualityList::Smoothing, d.dmpSmoothing), Separator::After);
  }
  if (shown(image_rows, 2)) {
    writer.line(kTonerSavingLabel, value_string(descriptor, QualityList::TonerSaving, d.dmpSaveToner), Separator::After);
  }
  if (shown(image_rows, 3)) {
    writer.line(kImageQualityLabel, value_string(descriptor, QualityList::ImageQuality, d.dmpImageQuality),
                Separator::After);
  }
  if (shown(colour_rows, 0) && colour) {
    writer.line(kColourMatchingLabel,
                value_string(descriptor, QualityList::ColourMatching, static_cast<INT>(d.dmpColorMatchingMode)),
                Separator::After);
  }
  if (shown(colour_rows, 1)) {
    const DWORD dither = colour ? d.dmpColorDitherType : d.dmpMonoDitherType;
    writer.line(kDitherLabel, value_string(descriptor, QualityList::Dither, static_cast<INT>(dither)), Separator::After);
  }
  if (shown(colour_rows, 2) && colour) {
    writer.line(kBitsPerColourLabel, value_string(descriptor, QualityList::BitsPerColour, d.dmpBitPerColor),
                Separator::After);
  }
  // The last line of a colour job; a monochrome job's summary ends with a separator.
  if (shown(colour_rows, 3) && colour) {
    writer.line(kTrueGrayLabel, value_string(descriptor, QualityList::TrueGray, d.dmpTrueGray), Separator::None);
  }
  return 0;
}
