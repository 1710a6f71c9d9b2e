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

constexpr BYTE kLeftFirst = 4;
constexpr BYTE kRightFirst = 3;
constexpr BYTE kTopFirst = 1;
// Byte 299 orders four pages only, and no page writes 2 there: beside a landscape page's two
// pages, which have one order, it keeps that the portrait page's pages went right first.
constexpr BYTE kTurnedRightFirst = 2;
constexpr BYTE kFactoryNup299 = 4;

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
    const bool right_first = d.dmpNupOrder == kRightFirst;
    d.dmpNupDown = 2;
    d.dmpNupAcross = 1;
    d.dmpNupOrder = kTopFirst;
    // Pages that went left first lose a mark, which would turn them back right first.
    if (right_first) {
      d.dmpNup299 = kTurnedRightFirst;
    } else if (d.dmpNup299 == kTurnedRightFirst) {
      d.dmpNup299 = kFactoryNup299;
    }
    return true;
  }
  if (d.dmpNupDown != 2) return false;
  const bool right_first = d.dmpNup299 == kTurnedRightFirst;
  d.dmpNupDown = 1;
  d.dmpNupAcross = 2;
  d.dmpNupOrder = right_first ? kRightFirst : kLeftFirst;
  if (right_first) d.dmpNup299 = kFactoryNup299;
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
