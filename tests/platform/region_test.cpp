// Regions: the banded form of what the region calls build, the combine modes against brute-force
// dot sets, polygons under both fill modes, ellipses, and the region queries.
#include "platform/region_test_support.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace region_test;

// RegionHolder owns one region handle and deletes it on destruction. Copying is forbidden so the
// handle is deleted only once. The conversion to HRGN lets a holder be passed straight to the
// region calls.
struct RegionHolder {
  HRGN handle;
  explicit RegionHolder(HRGN h) : handle(h) {}
  ~RegionHolder() { DeleteObject(reinterpret_cast<HGDIOBJ>(handle)); }
  RegionHolder(const RegionHolder&) = delete;
  RegionHolder& operator=(const RegionHolder&) = delete;
  operator HRGN() const { return handle; }
};

// union_of() builds the union of the given rectangles by OR-ing each one into a region that starts
// empty, using the result as both destination and source. An empty list gives the empty region,
// and the caller owns the handle returned.
HRGN union_of(const std::vector<RECT>& rects) {
  HRGN result = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : rects) {
    const HRGN part = CreateRectRgnIndirect(&r);
    CombineRgn(result, result, part, RGN_OR);
    // Once OR-ed in, the one-rectangle region is no longer needed and is deleted at once.
    DeleteObject(reinterpret_cast<HGDIOBJ>(part));
  }
  return result;
}

// ---- Banded form ---------------------------------------------------------------------------

struct CombineCase {
  const char* name;
  std::vector<RECT> a;
  std::vector<RECT> b;
  int mode;
  // complexity is the value CombineRgn must return: NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int complexity;
  // expected lists the rectangles in banded order: bands top to bottom, and left to right within
  // each band.
  std::vector<RECT> expected;
};

TEST(RegionTest, CombineGivesTheBandedFormLiterally) {
  const RECT left{0, 0, 4, 4};
  const RECT right_low{2, 2, 6, 6};
  // As an example, the OR of (0, 0, 4, 4) and (2, 2, 6, 6) splits y at 2 and 4. That gives the
  // bands [0, 2) with x from 0 to 4, [2, 4) with x from 0 to 6, and [4, 6) with x from 2 to 6.
  // Bands that touch and have equal spans merge into one.
  const CombineCase cases[] = {
      {"or of two overlapping squares", {left}, {right_low}, RGN_OR, COMPLEXREGION,
       {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}},
      {"and of two overlapping squares", {left}, {right_low}, RGN_AND, SIMPLEREGION, {{2, 2, 4, 4}}},
      {"xor of two overlapping squares", {left}, {right_low}, RGN_XOR, COMPLEXREGION,
       {{0, 0, 4, 2}, {0, 2, 2, 4}, {4, 2, 6, 4}, {2, 4, 6, 6}}},
      {"diff of two overlapping squares", {left}, {right_low}, RGN_DIFF, COMPLEXREGION, {{0, 0, 4, 2}, {0, 2, 2, 4}}},
      {"side by side rectangles join into one", {{0, 0, 2, 3}}, {{2, 0, 5, 3}}, RGN_OR, SIMPLEREGION, {{0, 0, 5, 3}}},
      {"stacked equal rectangles join into one band", {{1, 0, 4, 2}}, {{1, 2, 4, 5}}, RGN_OR, SIMPLEREGION,
       {{1, 0, 4, 5}}},
      {"stacked unequal rectangles stay two bands", {{1, 0, 4, 2}}, {{0, 2, 4, 5}}, RGN_OR, COMPLEXREGION,
       {{1, 0, 4, 2}, {0, 2, 4, 5}}},
      {"a hole cut out of a square", {{0, 0, 5, 5}}, {{2, 2, 3, 3}}, RGN_DIFF, COMPLEXREGION,
       {{0, 0, 5, 2}, {0, 2, 2, 3}, {3, 2, 5, 3}, {0, 3, 5, 5}}},
      {"filling the hole again merges the bands", {{0, 0, 5, 2}, {0, 2, 2, 3}, {3, 2, 5, 3}, {0, 3, 5, 5}},
       {{2, 2, 3, 3}}, RGN_OR, SIMPLEREGION, {{0, 0, 5, 5}}},
      {"disjoint and empty", {{0, 0, 2, 2}}, {{5, 5, 7, 7}}, RGN_AND, NULLREGION, {}},
      {"xor of equal regions is empty", {{0, 0, 3, 3}}, {{0, 0, 3, 3}}, RGN_XOR, NULLREGION, {}},
      {"bands with a gap between them", {{0, 0, 2, 1}}, {{0, 3, 2, 4}}, RGN_OR, COMPLEXREGION,
       {{0, 0, 2, 1}, {0, 3, 2, 4}}},
  };
  for (const CombineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // For the hole-filling case, the four input rectangles first rebuild the holed square, which
    // is then combined with b.
    RegionHolder a(union_of(c.a));
    RegionHolder b(union_of(c.b));
    RegionHolder result(CreateRectRgn(0, 0, 0, 0));
    EXPECT_EQ(CombineRgn(result, a, b, c.mode), c.complexity);
    // The rectangle lists are compared as strings, so a failure prints both lists.
    EXPECT_EQ(describe(rects_of(result)), describe(c.expected));
  }
}

TEST(RegionTest, RectangleRegionsTakeCornersInEitherOrderAndEmptyOnesHaveNoRectangles) {
  // Corners given in reverse order are normalised to (1, 2, 5, 7).
  RegionHolder swapped(CreateRectRgn(5, 7, 1, 2));
  EXPECT_EQ(describe(rects_of(swapped)), describe({{1, 2, 5, 7}}));
  RegionHolder flat(CreateRectRgn(1, 2, 5, 2));
  EXPECT_TRUE(rects_of(flat).empty());
  RECT box{};
  // A rectangle of zero height gives a region with no rectangles. GetRgnBox reports NULLREGION and
  // an all-zero box, not the flat rectangle's corners.
  EXPECT_EQ(GetRgnBox(flat, &box), NULLREGION);
  EXPECT_EQ(box.right, 0);
}

// Random unions of small rectangles combined in every mode: the result covers exactly the dots
// the mode gives on the inputs' dot sets, and is banded.
TEST(RegionTest, CombineModesAgreeWithDotSetsOnRandomRegions) {
  // A fixed seed makes every run build the same regions, so a failing round can be replayed.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<LONG> coordinate(0, 24);
  std::uniform_int_distribution<int> count(1, 7);
  const auto random_rects = [&] {
    std::vector<RECT> rects;
    for (int k = count(random); k > 0; --k) {
      LONG x0 = coordinate(random), x1 = coordinate(random), y0 = coordinate(random), y1 = coordinate(random);
      // Corners are sorted and the larger one is made exclusive with +1. Each rectangle therefore
      // covers at least one dot, and every dot lies between 0 and 24.
      rects.push_back({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1});
    }
    return rects;
  };
  for (int round = 0; round < 120; ++round) {
    const std::vector<RECT> ra = random_rects();
    const std::vector<RECT> rb = random_rects();
    RegionHolder a(union_of(ra));
    RegionHolder b(union_of(rb));
    const DotSet da = dots_of_rects(ra);
    const DotSet db = dots_of_rects(rb);
    for (const int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
      SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(mode));
      DotSet expected;
      // Scanning 0 to 25 covers every dot an input can hold.
      for (LONG y = 0; y < 26; ++y) {
        for (LONG x = 0; x < 26; ++x) {
          const bool in_a = da.count({x, y}) != 0;
          const bool in_b = db.count({x, y}) != 0;
          // RGN_DIFF is the last branch of the conditional: dots in a and not in b.
          const bool keep = mode == RGN_AND ? in_a && in_b : mode == RGN_OR ? in_a || in_b : mode == RGN_XOR ? in_a != in_b : in_a && !in_b;
          if (keep) expected.insert({x, y});
        }
      }
      RegionHolder result(CreateRectRgn(0, 0, 0, 0));
      const int complexity = CombineRgn(result, a, b, mode);
      const std::vector<RECT> rects = rects_of(result);
      ASSERT_TRUE(is_banded(rects)) << describe(rects);
      ASSERT_EQ(dots_of_rects(rects), expected) << describe(rects);
      // The complexity must follow the result: NULLREGION when empty, SIMPLEREGION for a single
      // rectangle, COMPLEXREGION otherwise.
      EXPECT_EQ(complexity, expected.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION);
      // PtInRegion is sampled on a grid from -1 to 26, stepping 3 in y and 2 in x. The grid
      // includes points beyond every input, which must be out.
      for (LONG y = -1; y < 27; y += 3) {
        for (LONG x = -1; x < 27; x += 2) ASSERT_EQ(PtInRegion(result, x, y) != 0, expected.count({x, y}) != 0) << x << "," << y;
      }
    }
  }
}

TEST(RegionTest, CombineIntoOneOfItsSourcesAndCopy) {
  RegionHolder a(CreateRectRgn(0, 0, 4, 4));
  RegionHolder b(CreateRectRgn(2, 0, 6, 4));
  // The destination may also be a source. The side-by-side OR leaves a holding the single
  // rectangle (0, 0, 6, 4).
  EXPECT_EQ(CombineRgn(a, a, b, RGN_OR), SIMPLEREGION);
  EXPECT_EQ(describe(rects_of(a)), describe({{0, 0, 6, 4}}));
  RegionHolder copy(CreateRectRgn(0, 0, 0, 0));
  // RGN_COPY reads only the first source, so the second may be null.
  EXPECT_EQ(CombineRgn(copy, a, nullptr, RGN_COPY), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(copy, a));
  // An unknown mode gives ERROR, and so does a null second source for a mode that needs one.
  EXPECT_EQ(CombineRgn(copy, a, b, 9), ERROR);
  EXPECT_EQ(CombineRgn(copy, a, nullptr, RGN_AND), ERROR);
}

// ---- Polygons and ellipses -----------------------------------------------------------------

TEST(RegionTest, PolygonRegionsTakeTheDotsWhoseCentresAreInside) {
  // A right triangle below its diagonal from (0, 0) to (4, 4). The diagonal passes through the
  // centres of the dots (k, k) and is the triangle's right edge there: those dots are out.
  const POINT triangle[] = {{0, 0}, {4, 4}, {0, 4}};
  // The centre of dot (x, y) is (x + 0.5, y + 0.5). In row 2 the diagonal passes x = 2.5, so dots
  // 0 and 1 are in, and dot 2, whose centre lies on the right edge, is out. Row 4's centres at y =
  // 4.5 are below the triangle.
  RegionHolder region(CreatePolygonRgn(triangle, 3, ALTERNATE));
  EXPECT_EQ(picture_of(dots_of_rects(rects_of(region)), 0, 0, 5, 5),
            (std::vector<std::string>{".....", "#....", "##...", "###..", "....."}));
  // The triangle right of the other diagonal, x + y = 4, which passes through the centres of
  // (3 - k, k) and is its left edge: those dots are in.
  const POINT mirrored[] = {{4, 0}, {4, 4}, {0, 4}};
  // In row 0 the left edge passes x = 3.5, so dot 3, whose centre is on that edge, is in.
  RegionHolder other(CreatePolygonRgn(mirrored, 3, ALTERNATE));
  EXPECT_EQ(picture_of(dots_of_rects(rects_of(other)), 0, 0, 5, 5),
            (std::vector<std::string>{"...#.", "..##.", ".###.", "####.", "....."}));
  // A rectangle's polygon gives the rectangle's dots.
  const POINT square[] = {{1, 1}, {5, 1}, {5, 3}, {1, 3}};
  // The polygon's corners are those of the rectangle region it is compared with.
  RegionHolder from_polygon(CreatePolygonRgn(square, 4, WINDING));
  RegionHolder from_rect(CreateRectRgn(1, 1, 5, 3));
  EXPECT_TRUE(EqualRgn(from_polygon, from_rect));
}

TEST(RegionTest, FillModesDifferWhereTheOutlineWindsTwice) {
  // The outline runs twice round the square (2, 2)-(4, 4) inside the larger one.
  const POINT twice[] = {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}};
  RegionHolder alternate(CreatePolygonRgn(twice, 10, ALTERNATE));
  // Under WINDING the doubly wound inner square counts as inside, so the whole square is one
  // rectangle.
  RegionHolder winding(CreatePolygonRgn(twice, 10, WINDING));
  EXPECT_EQ(picture_of(dots_of_rects(rects_of(alternate)), 0, 0, 6, 6),
            (std::vector<std::string>{"######", "######", "##..##", "##..##", "######", "######"}));
  EXPECT_EQ(describe(rects_of(winding)), describe({{0, 0, 6, 6}}));
  // A single vertex makes no polygon, and 3 is neither fill mode, so both calls give a null
  // handle.
  EXPECT_EQ(CreatePolygonRgn(twice, 1, ALTERNATE), nullptr);
  EXPECT_EQ(CreatePolygonRgn(twice, 10, 3), nullptr);
}

// The random polygons may cross themselves. Vertices lie between -2 and 20, and the check window
// from -3 to 21 reaches past them on every side, so dots outside every polygon are checked too.
TEST(RegionTest, RandomPolygonsAgreeWithACentreTestInBothModes) {
  std::mt19937 random(77);
  std::uniform_int_distribution<LONG> coordinate(-2, 20);
  std::uniform_int_distribution<int> count(3, 12);
  for (int round = 0; round < 200; ++round) {
    std::vector<POINT> polygon(static_cast<std::size_t>(count(random)));
    for (POINT& p : polygon) p = {coordinate(random), coordinate(random)};
    for (const int mode : {ALTERNATE, WINDING}) {
      SCOPED_TRACE("round " + std::to_string(round) + " mode " + std::to_string(mode));
      RegionHolder region(CreatePolygonRgn(polygon.data(), static_cast<int>(polygon.size()), mode));
      const std::vector<RECT> rects = rects_of(region);
      // Each polygon region must also keep the banded form.
      ASSERT_TRUE(is_banded(rects)) << describe(rects);
      DotSet expected;
      for (LONG y = -3; y < 22; ++y) {
        for (LONG x = -3; x < 22; ++x) {
          if (centre_inside(polygon, x, y, mode)) expected.insert({x, y});
        }
      }
      ASSERT_EQ(dots_of_rects(rects), expected);
    }
  }
}

TEST(RegionTest, EllipticRegionsTakeTheDotsWhoseCentresAreStrictlyInside) {
  // The circle has centre (2, 2) and radius 2. The corner dot (0, 0) has its centre at distance
  // about 2.12 and is out. Dot (1, 0), at distance about 1.58, is in. Rows 0 and 3 therefore cover
  // columns 1 to 2.
  RegionHolder circle(CreateEllipticRgn(0, 0, 4, 4));
  EXPECT_EQ(describe(rects_of(circle)), describe({{1, 0, 3, 1}, {0, 1, 4, 3}, {1, 3, 3, 4}}));
  RegionHolder wide(CreateEllipticRgn(0, 0, 6, 2));
  // Rows at Y = -1 and 1 (of 2): X^2 * 4 + 36 < 144, so |X| <= 5: all six dots, one band.
  EXPECT_EQ(describe(rects_of(wide)), describe({{0, 0, 6, 2}}));
  // A zero-height ellipse holds no dots.
  RegionHolder flat(CreateEllipticRgn(0, 0, 5, 0));
  EXPECT_TRUE(rects_of(flat).empty());
}

// ---- Queries -------------------------------------------------------------------------------

TEST(RegionTest, OffsetBoxPointsAndRegionData) {
  // The region is two 2 by 2 squares with a gap at columns 2 to 3, over a full-width row. The
  // banded form keeps three rectangles.
  RegionHolder region(union_of({{0, 0, 2, 2}, {4, 0, 6, 2}, {0, 2, 6, 3}}));
  EXPECT_EQ(OffsetRgn(region, 10, -1), COMPLEXREGION);
  EXPECT_EQ(describe(rects_of(region)), describe({{10, -1, 12, 1}, {14, -1, 16, 1}, {10, 1, 16, 2}}));
  RECT box{};
  // GetRgnBox returns the region's complexity along with the box.
  EXPECT_EQ(GetRgnBox(region, &box), COMPLEXREGION);
  EXPECT_EQ(describe({box}), describe({{10, -1, 16, 2}}));
  EXPECT_TRUE(PtInRegion(region, 10, -1));
  EXPECT_FALSE(PtInRegion(region, 12, -1));  // the gap between the two upper rectangles
  EXPECT_FALSE(PtInRegion(region, 16, 1));   // right edge excluded
  const RECT in_gap{12, -1, 14, 1};
  const RECT touching{11, 0, 13, 5};
  EXPECT_FALSE(RectInRegion(region, &in_gap));
  // RectInRegion is true when any part of the rectangle meets the region. Here (11, 0) lies in the
  // upper left rectangle.
  EXPECT_TRUE(RectInRegion(region, &touching));

  const DWORD size = GetRegionData(region, 0, nullptr);
  // The size is a 32-byte header plus 16 bytes for each of the three rectangles.
  EXPECT_EQ(size, 32u + 3 * 16);
  // uint64_t storage keeps the record aligned for RGNDATA, with one spare word.
  std::vector<std::uint64_t> storage(size / 8 + 1);
  auto* data = reinterpret_cast<RGNDATA*>(storage.data());
  // A buffer one byte short is refused with 0, so callers ask for the size first.
  EXPECT_EQ(GetRegionData(region, size - 1, data), 0u);
  ASSERT_EQ(GetRegionData(region, size, data), size);
  EXPECT_EQ(data->rdh.dwSize, 32u);
  EXPECT_EQ(data->rdh.iType, static_cast<DWORD>(RDH_RECTANGLES));
  EXPECT_EQ(data->rdh.nCount, 3u);
  // nRgnSize counts only the rectangle bytes: 3 × 16.
  EXPECT_EQ(data->rdh.nRgnSize, 48u);

  // The record makes the same region again.
  RegionHolder again(ExtCreateRegion(nullptr, size, data));
  EXPECT_TRUE(EqualRgn(again, region));
}

TEST(RegionTest, ExtCreateRegionUnitesOverlappingRectanglesAndChecksItsRecord) {
  struct {
    RGNDATAHEADER header;
    RECT rects[3];
  } record{{32, RDH_RECTANGLES, 3, 48, {0, 0, 0, 0}}, {{0, 0, 4, 4}, {2, 2, 6, 6}, {9, 9, 9, 12}}};
  RegionHolder region(ExtCreateRegion(nullptr, sizeof record, reinterpret_cast<RGNDATA*>(&record)));
  EXPECT_EQ(describe(rects_of(region)), describe({{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}));
  record.header.nCount = 4;  // more rectangles than the record holds
  EXPECT_EQ(ExtCreateRegion(nullptr, sizeof record, reinterpret_cast<RGNDATA*>(&record)), nullptr);
  // Restoring the count leaves the header's size as the only fault in the next call.
  record.header.nCount = 1;
  record.header.dwSize = 4096;  // a header said to run past the record
  EXPECT_EQ(ExtCreateRegion(nullptr, sizeof record, reinterpret_cast<RGNDATA*>(&record)), nullptr);
}

TEST(RegionTest, DeletedOrForeignHandlesAreRefused) {
  const HRGN region = CreateRectRgn(0, 0, 2, 2);
  ASSERT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(region)));
  RECT box{};
  EXPECT_EQ(GetRgnBox(region, &box), ERROR);
  // A handle already deleted refuses both queries and a second delete.
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(region)));
  const HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  // A brush handle passed as a region is refused with ERROR.
  EXPECT_EQ(OffsetRgn(reinterpret_cast<HRGN>(brush), 1, 1), ERROR);
  DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
}

}  // namespace
