/*
 * Computes the reduce path's resampled size and its per-axis index tables. resampled_size swaps
 * the ratios on turned pages and rounds each side up through scaled_extent. build_index_table then
 * maps every resampled position to a source position.
 */
#include "grback/images/resample.h"

namespace pdl {

namespace {

// ceil(numerator x extent / denominator), 0 taken as 1; false beyond kMaxImageExtent. The
// product is formed in 64 bits, so no size wraps to a small one.
bool scaled_extent(DWORD extent, WORD numerator, WORD denominator, DWORD& out) {
  if (denominator == 0) return false;
  const ULONGLONG product = ULONGLONG{numerator} * extent;
  ULONGLONG result = (product + denominator - 1) / denominator;
  // A zero numerator or extent gives 0 here, and a side of 1 keeps the image from being empty.
  if (result == 0) result = 1;
  if (result > kMaxImageExtent) return false;
  out = static_cast<DWORD>(result);
  return true;
}

}  // namespace

bool resampled_size(WORD orientation, DWORD device_width, DWORD device_height, WORD across_numerator,
                    WORD across_denominator, WORD down_numerator, WORD down_denominator, ImageSize& size) {
  const bool turned = orientation == 1 || orientation == 3;
  const WORD width_numerator = turned ? down_numerator : across_numerator;
  const WORD width_denominator = turned ? down_denominator : across_denominator;
  const WORD height_numerator = turned ? across_numerator : down_numerator;
  const WORD height_denominator = turned ? across_denominator : down_denominator;
  ImageSize result{};
  if (!scaled_extent(device_width, width_numerator, width_denominator, result.width)) return false;
  if (!scaled_extent(device_height, height_numerator, height_denominator, result.height)) return false;
  // Written only after both sides succeed, so a failure leaves size untouched.
  size = result;
  return true;
}

void build_index_table(DWORD source_extent, DWORD first_source, DWORD resampled_extent, DWORD* table) {
  const ULONGLONG s = source_extent;
  const ULONGLONG m = resampled_extent;
  ULONGLONG from = 0;
  for (ULONGLONG j = 0; j < s; ++j) {
    // For s = 4, m = 2: j = 1 fills table[0] with first + 1 and j = 3 fills table[1] with first +
    // 3. The last j reaches to = m, so every entry is filled.
    const ULONGLONG to = (j + 1) * m / s;
    for (ULONGLONG k = from; k < to; ++k) table[k] = static_cast<DWORD>(first_source + j);
    from = to;
  }
}

}  // namespace pdl
