// Tests of the orientation transforms and the widening adjustment.
#include "grback/drawing/orientation.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

namespace {

using pdl::Orientation;
using pdl::Point16;
using pdl::Rect16;
using pdl::Rect32;

// Rectangles and points are compared as strings, so a failed check prints all their coordinates,
// and 16-bit and 32-bit results compare without conversions.
std::string show(const Rect32& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// Widening a Rect16 to Rect32 makes both forms print identically, so the 16-bit results can be
// checked against the same expected Rect32.
std::string show(const Rect16& r) { return show(Rect32{r.left, r.top, r.right, r.bottom}); }

std::string show(const Point16& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

struct PointCase {
  LONG x;
  LONG y;
  Point16 turned;
};

struct IndexCase {
  int index;
  std::vector<PointCase> points;
  // The original rectangle, (10, 20, 30, 40) in every case, is stored again so each index carries
  // its own expected turn.
  Rect32 rect;    // the same rectangle (10, 20, 30, 40) for every index
  Rect32 turned;  // its turn
};

// Page of 100 x 200 dots, so that a mix-up of width and height shows.
constexpr LONG kWidth = 100;
constexpr LONG kHeight = 200;

// On the 100 by 200 page, index 1 maps (x, y) to (y, 99 - x), index 2 to (99 - x, 199 - y) and
// index 3 to (199 - y, x). For example (10, 20) becomes (20, 89), (89, 179) and (179, 10).
TEST(Orientation, TurnsPointsAndRectanglesByIndex) {
  const IndexCase cases[] = {
      {0, {{0, 0, {0, 0}}, {99, 199, {99, 199}}, {10, 20, {10, 20}}}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {1, {{0, 0, {0, 99}}, {99, 199, {199, 0}}, {10, 20, {20, 89}}}, {10, 20, 30, 40}, {20, 69, 40, 89}},
      {2, {{0, 0, {99, 199}}, {99, 199, {0, 0}}, {10, 20, {89, 179}}}, {10, 20, 30, 40}, {69, 159, 89, 179}},
      {3, {{0, 0, {199, 0}}, {99, 199, {0, 99}}, {10, 20, {179, 10}}}, {10, 20, 30, 40}, {159, 10, 179, 30}},
  };
  // Each rectangle form must give the same box. For index 1, the corners (10, 20) and (30, 40)
  // turn into (20, 89) and (40, 69), ordered as (20, 69, 40, 89).
  for (const IndexCase& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.index));
    Orientation o{c.index, kWidth, kHeight};
    for (const PointCase& p : c.points) {
      EXPECT_EQ(show(pdl::turn_point(o, p.x, p.y)), show(p.turned)) << "point " << p.x << ", " << p.y;
    }
    EXPECT_EQ(show(pdl::turn_rect(o, c.rect)), show(c.turned));
    Rect16 small{static_cast<SHORT>(c.rect.left), static_cast<SHORT>(c.rect.top), static_cast<SHORT>(c.rect.right),
                 static_cast<SHORT>(c.rect.bottom)};
    EXPECT_EQ(show(pdl::turn_rect(o, small)), show(c.turned));
    EXPECT_EQ(show(pdl::turn_rect_to_16(o, c.rect)), show(c.turned));
    pdl::Corners corners = pdl::turn_corners(o, {c.rect.left, c.rect.top}, {c.rect.right, c.rect.bottom});
    EXPECT_EQ(show(Rect32{corners.top_left.x, corners.top_left.y, corners.bottom_right.x, corners.bottom_right.y}),
              show(c.turned));
  }
}

TEST(Orientation, MatchesTheWorkedExamples) {
  Orientation quarter{1, 4800, 6600};
  EXPECT_EQ(show(pdl::turn_point(quarter, 0, 0)), show(Point16{0, 4799}));
  EXPECT_EQ(show(pdl::turn_point(quarter, 4799, 100)), show(Point16{100, 0}));

  Orientation half{2, 100, 200};
  EXPECT_EQ(show(pdl::turn_rect(half, Rect32{10, 20, 30, 40})), show(Rect32{69, 159, 89, 179}));

  // A rectangle (10, 20, 110, 220), right and bottom excluded, on a page 480 dots wide
  // turned by 90 degrees.
  Orientation narrow{1, 480, 640};
  // Turning the corners (10, 20) and (109, 219) by 90 degrees on a 480-wide page gives (20, 469)
  // and (219, 370), ordered as (20, 370, 219, 469).
  EXPECT_EQ(show(pdl::turn_rect(narrow, Rect32{10, 20, 109, 219})), show(Rect32{20, 370, 219, 469}));
}

TEST(Orientation, RectangleIsTheOrderedBoxOfItsTurnedCorners) {
  // A fixed seed makes the 200 random rectangles per index the same on every run.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coordinate(0, 399);
  for (int index = 0; index < 4; ++index) {
    Orientation o{index, 400, 300};
    for (int i = 0; i < 200; ++i) {
      LONG left = coordinate(rng) % 400;
      LONG top = coordinate(rng) % 300;
      // Since left is at most 399, 400 - left is never zero, and right stays at most 399; bottom
      // likewise stays on the 300-row page.
      LONG right = left + coordinate(rng) % (400 - left);
      LONG bottom = top + coordinate(rng) % (300 - top);
      Point16 a = pdl::turn_point(o, left, top);
      Point16 b = pdl::turn_point(o, right, bottom);
      Rect32 expected{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
      ASSERT_EQ(show(pdl::turn_rect(o, Rect32{left, top, right, bottom})), show(expected))
          << "index " << index << " rect " << show(Rect32{left, top, right, bottom});
    }
  }
}

TEST(Orientation, InverseTurnsBack) {
  // 1 and 3 undo each other with width and height exchanged; 2 undoes itself.
  Orientation quarter{1, 480, 640};
  // The inverse of a quarter turn swaps width and height, so it works on the turned page's
  // dimensions.
  Orientation back = pdl::invert_orientation(quarter);
  EXPECT_EQ(back.index, 3);
  EXPECT_EQ(back.width, 640);
  EXPECT_EQ(back.height, 480);
  EXPECT_EQ(pdl::invert_orientation(back).index, 1);

  std::mt19937 rng(11);
  for (int index = 0; index < 4; ++index) {
    Orientation o{index, 480, 640};
    Orientation inverse = pdl::invert_orientation(o);
    for (int i = 0; i < 200; ++i) {
      LONG x = std::uniform_int_distribution<LONG>(0, 479)(rng);
      LONG y = std::uniform_int_distribution<LONG>(0, 639)(rng);
      Point16 device = pdl::turn_point(o, x, y);
      // Points on the page must turn into non-negative device coordinates before being turned
      // back.
      ASSERT_GE(device.x, 0);
      ASSERT_GE(device.y, 0);
      Point16 logical = pdl::turn_point(inverse, device.x, device.y);
      ASSERT_EQ(show(logical), show(Point16{static_cast<SHORT>(x), static_cast<SHORT>(y)})) << "index " << index;
    }
    Rect32 rect{12, 34, 56, 78};
    EXPECT_EQ(show(pdl::turn_rect(inverse, pdl::turn_rect(o, rect))), show(rect)) << "index " << index;
  }
}

// Indexes outside 0 to 3 leave points and rectangles unchanged, and their inverse is index 0.
TEST(Orientation, TakesAnUnknownIndexAsNone) {
  for (int index : {-1, 4, 7}) {
    Orientation o{index, 100, 200};
    EXPECT_EQ(show(pdl::turn_point(o, 10, 20)), show(Point16{10, 20}));
    EXPECT_EQ(show(pdl::turn_rect(o, Rect32{1, 2, 3, 4})), show(Rect32{1, 2, 3, 4}));
    EXPECT_EQ(pdl::invert_orientation(o).index, 0);
  }
}

TEST(Orientation, TurnsAPointListAndRefusesAShortOutput) {
  Orientation o{3, kWidth, kHeight};
  const DLPOINT in[] = {{0, 0}, {10, 20}, {99, 199}};
  Point16 out[3] = {};
  // With index 3 on the 100 by 200 page, (10, 20) becomes (199 - 20, 10) = (179, 10).
  ASSERT_TRUE(pdl::turn_points(o, in, out));
  EXPECT_EQ(show(out[0]), show(Point16{199, 0}));
  EXPECT_EQ(show(out[1]), show(Point16{179, 10}));
  EXPECT_EQ(show(out[2]), show(Point16{0, 99}));

  Point16 short_out[2] = {{-7, -7}, {-7, -7}};
  // An output shorter than the input is refused before anything is written, so the -7 markers stay
  // in place.
  EXPECT_FALSE(pdl::turn_points(o, in, short_out));
  EXPECT_EQ(show(short_out[0]), show(Point16{-7, -7}));
  EXPECT_TRUE(pdl::turn_points(o, {}, {}));
}

TEST(Orientation, KeepsTheLow16BitsOfCoordinatesOffThePage) {
  Orientation none{0, 100, 200};
  // 70000 - 65536 = 4464; -70000 keeps the same low 16 bits with the opposite sign, -4464.
  EXPECT_EQ(show(pdl::turn_point(none, 70000, -70000)), show(Point16{4464, -4464}));
  Orientation half{2, 100, 200};
  // Cutting first or last gives the same 16 bits.
  Rect32 wide{0x12340005, -0x5678FFF0, 0x7FFFFFFF, INT_MIN};
  Rect32 turned = pdl::turn_rect(half, wide);
  Rect16 cut = pdl::turn_rect_to_16(half, wide);
  EXPECT_EQ(show(cut), show(Rect16{static_cast<SHORT>(turned.left), static_cast<SHORT>(turned.top),
                                   static_cast<SHORT>(turned.right), static_cast<SHORT>(turned.bottom)}));
  // The 32-bit form wraps instead of overflowing: 99 - INT_MIN.
  EXPECT_EQ(pdl::turn_rect(half, Rect32{INT_MIN, 0, 0, 0}).right, INT_MIN + 99);
}

TEST(Orientation, WideningMovesPointsAlongTheMirroredAxes) {
  // Index 0 leaves (5, 5) as it is; index 1 adds 1 to y, index 2 to both x and y, and index 3 to
  // x.
  const Point16 expected[] = {{5, 5}, {5, 6}, {6, 6}, {6, 5}};
  for (int index = 0; index < 4; ++index) {
    Point16 points[] = {{5, 5}, {32767, 32767}};
    pdl::widen_turned_points(Orientation{index, 100, 200}, points);
    EXPECT_EQ(show(points[0]), show(expected[index])) << "index " << index;
    // The edge of the 16-bit range wraps like every stored coordinate.
    EXPECT_EQ(points[1].x, index == 2 || index == 3 ? -32768 : 32767) << "index " << index;
  }
}

}  // namespace
