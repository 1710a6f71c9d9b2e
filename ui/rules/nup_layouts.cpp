// The N-up page's layout table (see nup_layouts.h).
#include "rules/nup_layouts.h"

#include <algorithm>

namespace uirules {

namespace {

// The list's entries: portrait shows every code; a landscape document has no second two-page
// layout, its two pages stand one above the other.
constexpr int kPortraitCodes[] = {1, 2, 3, 4, 5, 6, 7};
constexpr int kLandscapeCodes[] = {1, 2, 4, 5, 6, 7};

constexpr SHORT kLandscape = 2;

}  // namespace

NupLayoutBytes nup_layout_bytes(int code, SHORT orientation) {
  switch (code) {
    case 2:
      return orientation == 1 ? NupLayoutBytes{1, 1, 2, 4, 0} : NupLayoutBytes{1, 2, 1, 1, 0};
    case 3: return {1, 1, 2, 3, 0};
    case 4: return {1, 2, 2, 4, 1};
    case 5: return {1, 2, 2, 3, 1};
    case 6: return {1, 2, 2, 1, 4};
    case 7: return {1, 2, 2, 1, 3};
    default: return {0, 1, 1, 4, 0};
  }
}

void write_nup_layout(DRIVER_DEVMODE& d, const NupLayoutBytes& bytes) {
  d.dmpNupDown = bytes.columns;
  d.dmpNupAcross = bytes.rows;
  d.dmpNupOrder = bytes.order;
  if (bytes.extra != 0) d.dmpNup299 = bytes.extra;
}

std::span<const int> offered_nup_layouts(SHORT orientation) {
  if (orientation == 1) return kPortraitCodes;
  return kLandscapeCodes;
}

bool turn_two_page_grid(DRIVER_DEVMODE& d) {
  if (d.dmpNup != 1 || d.dmpNupDown * d.dmpNupAcross != 2) return false;
  if (d.dmOrientation == kLandscape) {
    if (d.dmpNupDown != 1) return false;
    d.dmpNupDown = 2;
    d.dmpNupAcross = 1;
    d.dmpNupOrder = 1;
    return true;
  }
  if (d.dmpNupDown != 2) return false;
  d.dmpNupDown = 1;
  d.dmpNupAcross = 2;
  d.dmpNupOrder = 4;
  return true;
}

bool nup_layout_offered(const DRIVER_DEVMODE& record) {
  if (record.dmpNup == 0) return true;
  if (record.dmpNup != 1) return false;
  DRIVER_DEVMODE d = record;
  turn_two_page_grid(d);
  const SHORT orientation = d.dmOrientation == kLandscape ? kLandscape : SHORT{1};
  const std::span<const int> codes = offered_nup_layouts(orientation);
  return std::any_of(codes.begin(), codes.end(), [&](int code) {
    const NupLayoutBytes bytes = nup_layout_bytes(code, orientation);
    // A two-page layout leaves byte 299 as it was, so any value stands beside it.
    return bytes.nup == 1 && d.dmpNupDown == bytes.columns && d.dmpNupAcross == bytes.rows &&
           d.dmpNupOrder == bytes.order && (bytes.extra == 0 || d.dmpNup299 == bytes.extra);
  });
}

}  // namespace uirules
