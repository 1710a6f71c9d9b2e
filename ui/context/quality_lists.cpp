// The quality lists of the descriptor (see quality_lists.h).
#include "ui/context/quality_lists.h"

#include <algorithm>

namespace {

constexpr int kImageRowMaskWord = 1;
constexpr int kColourRowMaskWord = 2;

// Clamps the descriptor's count to the array's slots, so a count of 12 over an 8-slot array gives
// 8 and no read runs past the array.
template <std::size_t Slots>
OptionList list_of(const OPTION (&entries)[Slots], WORD count) {
  return {entries, std::min(static_cast<int>(count), static_cast<int>(Slots))};
}

}  // namespace

// A null descriptor or a value outside the enum gives the empty list, and option_index_of answers
// that list with -1.
OptionList quality_list(const MODEL_DESCRIPTOR* d, QualityList list) {
  if (d == nullptr) return {nullptr, 0};
  switch (list) {
    case QualityList::Resolution: return list_of(d->mdResolutionList, d->mdResolutionCount);
    case QualityList::Smoothing: return list_of(d->mdSmoothingList, d->mdSmoothingCount);
    case QualityList::TonerSaving: return list_of(d->mdListB, d->mdListBCount);
    case QualityList::ImageQuality: return list_of(d->mdTrueTypeList, d->mdTrueTypeCount);
    case QualityList::ColourMatching: return list_of(d->mdListC, d->mdListCCount);
    case QualityList::Dither: return list_of(d->mdDitherList, d->mdDitherCount);
    case QualityList::BitsPerColour: return list_of(d->mdListD, d->mdListDCount);
    case QualityList::TrueGray: return list_of(d->mdTrueGrayList, d->mdTrueGrayCount);
  }
  return {nullptr, 0};
}

// Without a descriptor the mask is 0 and no row is hidden.
DWORD image_row_mask(const MODEL_DESCRIPTOR* d) { return d != nullptr ? d->mdFeatureWords[kImageRowMaskWord] : 0; }
DWORD colour_row_mask(const MODEL_DESCRIPTOR* d) { return d != nullptr ? d->mdFeatureWords[kColourRowMaskWord] : 0; }

// A linear search; when values repeat, the first entry wins.
int option_index_of(OptionList list, INT value) {
  for (int i = 0; i < list.count; ++i) {
    if (list.entries[i].value == value) return i;
  }
  return -1;
}

// Only the pair of list and id is swapped: 1152 in the image quality list shows as 4002, but 1152
// in any other list stays 1152.
int shown_string_of(QualityList list, int string_id) {
  if (list == QualityList::ImageQuality && string_id == kImageQualityBestString) return kImageQualityBestShown;
  if (list == QualityList::ColourMatching && string_id == kColourMatchingAutoString) return kColourMatchingAutoShown;
  return string_id;
}
