// Helpers of the region, clip and raster tests: a region's rectangles read back through
// GetRegionData, a check of the banded form written from its definition, and brute-force dot sets
// to compare regions with.
#pragma once

#include <winplat/gdi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace region_test {

using Dot = std::pair<LONG, LONG>;  // x, y
using DotSet = std::set<Dot>;

inline std::vector<RECT> rects_of(HRGN region) {
  const DWORD size = GetRegionData(region, 0, nullptr);
  std::vector<std::uint64_t> storage(size / 8 + 1);
  auto* data = reinterpret_cast<RGNDATA*>(storage.data());
  if (GetRegionData(region, size, data) != size) return {};
  const RECT* first = reinterpret_cast<const RECT*>(data->Buffer);
  return std::vector<RECT>(first, first + data->rdh.nCount);
}

inline std::string describe(const std::vector<RECT>& rects) {
  std::ostringstream out;
  for (const RECT& r : rects) out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
  return out.str();
}

inline DotSet dots_of_rects(const std::vector<RECT>& rects) {
  DotSet dots;
  for (const RECT& r : rects) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) dots.insert({x, y});
    }
  }
  return dots;
}

// The banded form from its definition: no empty rectangle; bands of equal top and bottom that
// follow each other without overlap; in a band, rectangles left to right that neither overlap nor
// touch; two touching bands never with the same spans.
inline ::testing::AssertionResult is_banded(const std::vector<RECT>& rects) {
  std::size_t i = 0;
  LONG previous_bottom = 0;
  std::vector<std::pair<LONG, LONG>> previous_spans;
  bool first_band = true;
  while (i < rects.size()) {
    std::vector<std::pair<LONG, LONG>> spans;
    const RECT& head = rects[i];
    if (!first_band && head.top < previous_bottom) return ::testing::AssertionFailure() << "bands overlap at " << i;
    std::size_t j = i;
    for (; j < rects.size() && rects[j].top == head.top; ++j) {
      const RECT& r = rects[j];
      if (r.left >= r.right || r.top >= r.bottom) return ::testing::AssertionFailure() << "empty rectangle " << j;
      if (r.bottom != head.bottom) return ::testing::AssertionFailure() << "ragged band at " << j;
      if (!spans.empty() && r.left <= spans.back().second) {
        return ::testing::AssertionFailure() << "rectangles overlap or touch at " << j;
      }
      spans.emplace_back(r.left, r.right);
    }
    if (!first_band && head.top == previous_bottom && spans == previous_spans) {
      return ::testing::AssertionFailure() << "touching bands with equal spans at " << i;
    }
    previous_bottom = head.bottom;
    previous_spans = spans;
    first_band = false;
    i = j;
  }
  return ::testing::AssertionSuccess();
}

// Windows of '#' (in) and '.' (out), one string per row, for the rectangle [0, w) x [0, h).
inline std::vector<std::string> picture_of(const DotSet& dots, LONG x0, LONG y0, LONG w, LONG h) {
  std::vector<std::string> rows;
  for (LONG y = y0; y < y0 + h; ++y) {
    std::string row;
    for (LONG x = x0; x < x0 + w; ++x) row += dots.count({x, y}) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// Whether the centre of dot (x, y) lies inside the polygon, by crossing counts on the ray to the
// left of the centre: an edge whose crossing lies at or left of the centre counts, so a centre on
// a left edge is in and one on a right edge out. Coordinates are doubled to keep centres whole.
inline bool centre_inside(const std::vector<POINT>& polygon, LONG x, LONG y, int mode) {
  const std::int64_t cx = 2 * std::int64_t{x} + 1;
  const std::int64_t cy = 2 * std::int64_t{y} + 1;
  int winding = 0;
  int crossings = 0;
  for (std::size_t k = 0; k < polygon.size(); ++k) {
    std::int64_t x0 = 2 * std::int64_t{polygon[k].x};
    std::int64_t y0 = 2 * std::int64_t{polygon[k].y};
    std::int64_t x1 = 2 * std::int64_t{polygon[(k + 1) % polygon.size()].x};
    std::int64_t y1 = 2 * std::int64_t{polygon[(k + 1) % polygon.size()].y};
    int direction = 1;
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
      direction = -1;
    }
    if (!(y0 <= cy && cy < y1)) continue;
    // crossing x = x0 + (cy - y0)(x1 - x0)/(y1 - y0) <= cx  <=>  (x0 - cx)(y1 - y0) + (cy - y0)(x1 - x0) <= 0
    if ((x0 - cx) * (y1 - y0) + (cy - y0) * (x1 - x0) <= 0) {
      ++crossings;
      winding += direction;
    }
  }
  return mode == WINDING ? winding != 0 : (crossings % 2) == 1;
}

}  // namespace region_test
