// The model descriptor of this build: the shared tables and this model's own values.
#include "rules/model_descriptor.h"

#include "rules/descriptor_tables.h"
#include "rules/model_values.h"
#include "rules/wide_string.h"

#include <cstddef>

namespace uirules {

namespace {

// copy_options copies every choice of a shared table into a descriptor list and returns the count
// to store beside it. The static_assert stops the build when a table holds more choices than the
// list has slots; for example, a 5-entry table cannot go into mdListD[4]. Slots past Count keep
// what they held.
template <std::size_t Slots, std::size_t Count>
WORD copy_options(OPTION (&list)[Slots], const OPTION (&choices)[Count]) {
  static_assert(Count <= Slots);
  for (std::size_t i = 0; i < Count; ++i) list[i] = choices[i];
  return static_cast<WORD>(Count);
}

// copy_pages works like copy_options but for page ids, and it returns the number copied.
template <std::size_t Slots, std::size_t Count>
WORD copy_pages(WORD (&list)[Slots], const WORD (&pages)[Count]) {
  static_assert(Count <= Slots);
  for (std::size_t i = 0; i < Count; ++i) list[i] = pages[i];
  return static_cast<WORD>(Count);
}

void fill_pages(MODEL_DESCRIPTOR* d) {
  d->mdDocPageCount = copy_pages(d->mdDocPages, model::kDocPages);
  d->mdQualityPageCount = copy_pages(d->mdQualityPages, kQualityPages);
  // The basic page list is not filled, so its count is zero.
  d->mdBasicPageCount = 0;
  d->mdDevicePageCount = copy_pages(d->mdDevicePages, kDevicePages);
  // The start pages are copied into the fixed four slots of mdStartPage, and no count of them is
  // stored.
  copy_pages(d->mdStartPage, kStartPages);
}

void fill_features(MODEL_DESCRIPTOR* d) {
  // All twelve feature words are cleared first, so word 3 carries the only model-specific value.
  // The loop then copies the first six entries of the shared kFeatureWords table.
  for (auto& feature : d->mdFeatures) feature = 0;
  d->mdFeatures[3] = model::kFeatureWord3;
  for (std::size_t i = 0; i < 6; ++i) d->mdFeatureWords[i] = kFeatureWords[i];
}

// The paper list, the papers that can be fed for N-up and fit-to-paper (its first entries),
// the same papers under their second names, and the feed direction of every list position.
void fill_papers(MODEL_DESCRIPTOR* d) {
  // Each paper gives two entries with the same id, one with its list caption and one with its name
  // caption. The first kOutputPaperCount positions are copied again as the output list, which is
  // therefore a prefix of the paper list.
  for (std::size_t i = 0; i < kPaperCount; ++i) {
    d->mdPaperList[i] = {kPapers[i].id, kPapers[i].list_string_id};
    d->mdPaperNameList[i] = {kPapers[i].id, kPapers[i].name_string_id};
    if (i < kOutputPaperCount) d->mdOutputPaperList[i] = d->mdPaperList[i];
  }
  // All 40 feed-direction slots are written, and positions past the paper count get 0. The other
  // lists instead leave their unused slots untouched.
  for (std::size_t i = 0; i < 40; ++i) d->mdFeedDirection[i] = i < kPaperCount ? kPapers[i].feed_direction : 0;
  d->mdPaperCount = static_cast<WORD>(kPaperCount);
  d->mdOutputPaperCount = static_cast<WORD>(kOutputPaperCount);
  // The name list has one entry per paper, so its count is the paper count.
  d->mdPaperNameCount = static_cast<WORD>(kPaperCount);
}

void fill_option_lists(MODEL_DESCRIPTOR* d) {
  // Each memory choice is a pair: element 0 is the value and element 1 is its caption id. The
  // count comes from the array size and must fit the seven slots of mdMemoryList.
  constexpr std::size_t memory_count = sizeof(model::kMemoryChoices) / sizeof(model::kMemoryChoices[0]);
  static_assert(memory_count <= 7);
  for (std::size_t i = 0; i < memory_count; ++i) {
    d->mdMemoryList[i] = {model::kMemoryChoices[i][0], model::kMemoryChoices[i][1]};
  }
  d->mdMemoryCount = static_cast<WORD>(memory_count);
  d->mdMediaCount = copy_options(d->mdMediaList, kMediaOptions);
  d->mdResolutionCount = copy_options(d->mdResolutionList, kResolutionOptions);
  d->mdListACount = copy_options(d->mdListA, kListAOptions);
  d->mdSmoothingCount = copy_options(d->mdSmoothingList, kSmoothingOptions);
  d->mdListBCount = copy_options(d->mdListB, kListBOptions);
  d->mdTrueTypeCount = copy_options(d->mdTrueTypeList, kTrueTypeOptions);
  d->mdListCCount = copy_options(d->mdListC, kListCOptions);
  d->mdDitherCount = copy_options(d->mdDitherList, kDitherOptions);
  d->mdListDCount = copy_options(d->mdListD, kListDOptions);
  d->mdTrueGrayCount = copy_options(d->mdTrueGrayList, kTrueGrayOptions);
}

void fill_file_names(MODEL_DESCRIPTOR* d) {
  // The names are listed in ModelFileName index order and mix shared names with this model's own.
  // The array is sized by kFileNameCount, so one initializer too many fails to compile.
  const WCHAR* const names[kFileNameCount] = {
      kCoreVersionIni,           model::kSetupIni,
      kVersionIni,               model::kWatermarkListIni,
      model::kWatermarkRender,   model::kWatermarkRenderPattern,
      model::kOverlayHistoryIni, model::kStateFile,
      model::kSwitchFile,        kLanguageIni,
      kQualityPresetIni,         kSettingsText,
      kUserCodeIni,              kRegistrationSource,
      model::kLogFile,
  };
  for (std::size_t i = 0; i < kFileNameCount; ++i) WStrCpy(d->mdFileNames[i], names[i]);
}

}  // namespace

inline namespace QUMOC_MODEL_NAMESPACE {

void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor) {
  WStrCpy(descriptor->mdModelName, model::kModelName);
  fill_pages(descriptor);
  fill_features(descriptor);
  fill_papers(descriptor);
  fill_option_lists(descriptor);
  // Both metrics tables are copied row for row; each has kMetricsRowCount rows.
  for (std::size_t i = 0; i < kMetricsRowCount; ++i) {
    descriptor->mdMetrics300[i] = kMetrics300[i];
    descriptor->mdMetrics600[i] = kMetrics600[i];
  }
  descriptor->mdUiLimits = kUiLimits;
  // One help file is copied per language slot.
  for (std::size_t i = 0; i < 16; ++i) WStrCpy(descriptor->mdHelpFiles[i], kHelpFiles[i]);
  WStrCpy(descriptor->mdMainHelp, kMainHelp);
  fill_file_names(descriptor);
  // Bit 0 lets the locale choose Letter. Because of it, the merge's needs_automatic_source does
  // not force the automatic source for Statement and Executive in this build.
  descriptor->mdFlags = 1;
  // The user interface fills mdLangUnit later, so it starts at zero here.
  descriptor->mdLangUnit = 0;
}

}  // namespace QUMOC_MODEL_NAMESPACE

}  // namespace uirules
