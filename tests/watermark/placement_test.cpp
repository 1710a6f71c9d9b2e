// Tests of the watermark's placement: the corners of the text and frame boxes by anchor, angle
// and mode, the drawing position, the drawn and circle boxes, the print-mode placement
// corrections and the handle drag.
//
// Expected corners are worked out by hand from the placement rules with the renderer's own
// constants (k = 0.017453292519444445 radians a degree, a little under pi/180). That constant
// is why, at 0 degrees, the frame margin's diagonal step m*sqrt(2)*sin(45k) is a hair under m
// across and a hair over m down: a 2-dot margin puts the frame's top-left corner 2 dots left of
// the text but 3 dots above it once truncated. The rows keep such effects as they fall.
#include "watermark/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

using wmdraw::Corners;
using wmdraw::Layout;
using wmdraw::LayoutInput;
using wmdraw::Mode;
using wmdraw::Point;

}  // namespace

namespace wmdraw {
void PrintTo(const Point& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }
}  // namespace wmdraw

namespace {

std::string describe(const Point& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }
std::string describe(const Corners& c) {
  return describe(c.top_left) + " " + describe(c.top_right) + " " + describe(c.bottom_right) + " " +
         describe(c.bottom_left);
}

// A target at (10, 20) of 1000 x 800 dots, offsets (5, -3), 600 dpi, size 100: print margin 30.
LayoutInput input(Mode mode, int anchor, int angle, int frame, LONG width, LONG height) {
  LayoutInput in;
  in.mode = mode;
  in.target_left = 10;
  in.target_top = 20;
  in.target_width = 1000;
  in.target_height = 800;
  in.resolution = 600;
  in.anchor = anchor;
  in.angle = angle;
  in.size = 100;
  in.frame = frame;
  in.offset_x = 5;
  in.offset_y = -3;
  in.width = width;
  in.height = height;
  return in;
}

// ---- The worked examples ------------------------------------------------------------------------

TEST(Placement, AtAngleZeroTheTopLeftAnchorPlacesTheBoxAtTheTarget) {
  LayoutInput in = input(Mode::Preview, 1, 0, 0, 100, 40);
  in.offset_x = in.offset_y = 0;
  const Layout l = wmdraw::compute_layout(in);
  EXPECT_EQ(l.text, (Corners{{10, 20}, {110, 20}, {110, 60}, {10, 60}})) << describe(l.text);
  EXPECT_EQ(l.position, (Point{10, 20}));
  // The margin of 2 measured with the renderer's k: 1.99999999995 across, 2.00000000004 down.
  EXPECT_EQ(l.frame, (Corners{{8, 17}, {112, 17}, {112, 61}, {8, 61}})) << describe(l.frame);
  EXPECT_EQ(l.box_width, 104);
  EXPECT_EQ(l.box_height, 44);
}

TEST(Placement, AtNinetyDegreesTheTextRunsUpwardExactly) {
  LayoutInput in = input(Mode::Preview, 1, 90, 0, 100, 40);
  in.target_left = in.target_top = in.offset_x = in.offset_y = 0;
  const Layout l = wmdraw::compute_layout(in);
  EXPECT_EQ(l.text, (Corners{{0, 0}, {0, -100}, {40, -100}, {40, 0}})) << describe(l.text);
}

TEST(Placement, TheCircleBoxIsTheSquareOfTheDiagonal) {
  for (const int angle : {0, 30, 90, 200}) {
    SCOPED_TRACE(angle);
    const Layout l = wmdraw::compute_layout(input(Mode::Preview, 0, angle, 2, 30, 40));
    EXPECT_EQ(l.box_width, 50);
    EXPECT_EQ(l.box_height, 50);
    EXPECT_EQ(l.circle_side, 50);
  }
}

TEST(Placement, TheMarginGrowsWithSizeAndResolutionInPrintOnly) {
  EXPECT_EQ(wmdraw::frame_margin(Mode::Preview, 500, 600), 2);
  EXPECT_EQ(wmdraw::frame_margin(Mode::Print, 100, 600), 30);  // (10 * 600 * 3) / 600
  EXPECT_EQ(wmdraw::frame_margin(Mode::Print, 72, 300), 10);   // (7 * 300 * 3) / 600 = 10.5
  EXPECT_EQ(wmdraw::frame_margin(Mode::Print, 9, 600), 3);     // 9 / 10 = 0: at least 3
  EXPECT_EQ(wmdraw::frame_margin(Mode::Print, 20, 96), 3);     // 0.96: at least 3
}

// ---- Corners by anchor, angle and mode -----------------------------------------------------------

struct CornerRow {
  Mode mode;
  int anchor, angle, frame;
  LONG width, height;
  Corners text, frame_box;
  Point position, box_origin;
  LONG box_width, box_height;
};

// Worked out by hand from the rules, as the file's comment says. In print mode the frame box
// is moved to the device's top-left corner (a circle frame's boxes stay where they turned).
const CornerRow kCornerRows[] = {
    // clang-format off
    {Mode::Preview, 0, 30, 0, 100, 40, {{461, 424}, {548, 374}, {568, 409}, {481, 459}}, {{458, 423}, {549, 371}, {571, 410}, {480, 462}}, {461, 424}, {455, 399}, 113, 91},
    {Mode::Preview, 1, 30, 0, 100, 40, {{15, 17}, {101, -32}, {120, 2}, {34, 51}}, {{12, 16}, {102, -35}, {123, 3}, {33, 54}}, {15, 17}, {10, -7}, 111, 89},
    {Mode::Preview, 2, 30, 0, 100, 40, {{471, 41}, {558, -7}, {578, 26}, {491, 76}}, {{468, 41}, {559, -10}, {581, 27}, {490, 79}}, {471, 41}, {465, 17}, 113, 89},
    {Mode::Preview, 3, 30, 0, 100, 40, {{928, 66}, {1015, 17}, {1034, 51}, {947, 100}}, {{925, 66}, {1015, 14}, {1036, 52}, {946, 104}}, {928, 66}, {923, 41}, 111, 90},
    {Mode::Preview, 4, 30, 0, 100, 40, {{-4, 782}, {82, 732}, {101, 767}, {15, 817}}, {{-7, 781}, {83, 729}, {104, 767}, {14, 819}}, {-4, 782}, {-9, 757}, 111, 90},
    {Mode::Preview, 5, 30, 0, 100, 40, {{451, 807}, {538, 757}, {558, 792}, {471, 841}}, {{448, 806}, {539, 754}, {561, 792}, {470, 844}}, {451, 807}, {445, 782}, 113, 90},
    {Mode::Preview, 6, 30, 0, 100, 40, {{908, 831}, {995, 782}, {1015, 817}, {928, 866}}, {{904, 830}, {995, 779}, {1017, 817}, {926, 868}}, {908, 831}, {902, 807}, 113, 89},
    {Mode::Print, 0, 90, 0, 100, 40, {{30, 130}, {30, 30}, {70, 30}, {70, 130}}, {{0, 160}, {0, 0}, {100, 0}, {100, 160}}, {30, 130}, {0, 0}, 100, 160},
    {Mode::Print, 1, 90, 0, 100, 40, {{30, 130}, {30, 30}, {70, 30}, {70, 130}}, {{0, 159}, {0, 0}, {100, 0}, {100, 159}}, {30, 130}, {0, 0}, 100, 159},
    {Mode::Print, 2, 90, 0, 100, 40, {{31, 130}, {31, 30}, {71, 30}, {71, 130}}, {{0, 159}, {1, 0}, {101, 0}, {100, 159}}, {31, 130}, {0, 0}, 101, 159},
    {Mode::Print, 3, 90, 0, 100, 40, {{30, 130}, {30, 30}, {70, 30}, {70, 130}}, {{0, 159}, {0, 0}, {100, 0}, {100, 159}}, {30, 130}, {0, 0}, 100, 159},
    {Mode::Print, 4, 90, 0, 100, 40, {{30, 130}, {30, 30}, {70, 30}, {70, 130}}, {{0, 160}, {0, 0}, {99, 0}, {99, 160}}, {30, 130}, {0, 0}, 99, 160},
    {Mode::Print, 5, 90, 0, 100, 40, {{30, 129}, {30, 29}, {70, 29}, {70, 129}}, {{0, 159}, {1, 0}, {100, 0}, {99, 159}}, {30, 129}, {0, 0}, 100, 159},
    {Mode::Print, 6, 90, 0, 100, 40, {{30, 130}, {30, 30}, {70, 30}, {70, 130}}, {{0, 160}, {0, 0}, {100, 0}, {100, 160}}, {30, 130}, {0, 0}, 100, 160},
    {Mode::Preview, 0, 180, 0, 101, 41, {{565, 437}, {465, 437}, {465, 397}, {565, 397}}, {{567, 439}, {463, 439}, {463, 395}, {567, 395}}, {565, 437}, {563, 435}, 104, 44},
    {Mode::Preview, 1, 180, 0, 101, 41, {{15, 17}, {-86, 17}, {-86, -24}, {15, -24}}, {{16, 19}, {-88, 19}, {-88, -26}, {16, -26}}, {15, 17}, {13, 15}, 104, 45},
    {Mode::Preview, 3, 180, 0, 101, 41, {{1116, 17}, {1015, 17}, {1015, -24}, {1116, -24}}, {{1117, 18}, {1012, 18}, {1012, -27}, {1117, -27}}, {1116, 17}, {1114, 15}, 105, 45},
    {Mode::Preview, 6, 180, 0, 101, 41, {{1116, 858}, {1015, 858}, {1015, 817}, {1116, 817}}, {{1118, 859}, {1013, 859}, {1013, 814}, {1118, 814}}, {1116, 858}, {1114, 856}, 105, 45},
    {Mode::Print, 2, 270, 1, 101, 41, {{71, 29}, {71, 129}, {30, 129}, {30, 29}}, {{101, 0}, {100, 159}, {0, 159}, {1, 0}}, {71, 29}, {0, 0}, 101, 159},
    {Mode::Print, 4, 270, 1, 101, 41, {{70, 31}, {70, 132}, {29, 132}, {29, 31}}, {{100, 0}, {100, 161}, {0, 161}, {0, 0}}, {70, 31}, {0, 0}, 100, 161},
    {Mode::Print, 5, 270, 1, 101, 41, {{72, 30}, {72, 130}, {31, 130}, {31, 30}}, {{102, 0}, {101, 159}, {0, 159}, {1, 0}}, {72, 30}, {0, 0}, 102, 159},
    {Mode::Print, 0, 359, 0, 100, 40, {{30, 31}, {130, 31}, {129, 71}, {30, 70}}, {{1, 0}, {160, 3}, {159, 102}, {0, 99}}, {30, 31}, {0, 0}, 160, 102},
    {Mode::Print, 3, 359, 0, 100, 40, {{30, 31}, {130, 32}, {129, 71}, {30, 70}}, {{1, 0}, {160, 3}, {158, 102}, {0, 99}}, {30, 31}, {0, 0}, 160, 102},
    {Mode::Preview, 1, 45, 2, 30, 40, {{15, 17}, {36, -4}, {64, 24}, {43, 45}}, {{12, 16}, {36, -7}, {67, 24}, {43, 47}}, {15, 17}, {14, -5}, 50, 50},
    {Mode::Preview, 5, 45, 2, 30, 40, {{476, 799}, {497, 778}, {525, 806}, {504, 827}}, {{473, 799}, {497, 775}, {528, 806}, {504, 830}}, {476, 799}, {475, 777}, 50, 50},
    {Mode::Print, 0, 120, 2, 30, 40, {{5, 42}, {-9, 17}, {24, -2}, {39, 22}}, {{-5, 83}, {-50, 6}, {35, -43}, {80, 33}}, {15, 47}, {-1, 0}, 50, 50},
    {Mode::Print, 6, 120, 2, 30, 40, {{10, 84}, {-4, 59}, {30, 40}, {44, 65}}, {{0, 126}, {-45, 49}, {40, 0}, {84, 77}}, {15, 47}, {-1, 0}, 50, 50},
    // clang-format on
};

class PlacementRows : public ::testing::TestWithParam<CornerRow> {};

TEST_P(PlacementRows, CornersPositionAndDrawnBox) {
  const CornerRow& r = GetParam();
  const Layout l = wmdraw::compute_layout(input(r.mode, r.anchor, r.angle, r.frame, r.width, r.height));
  EXPECT_EQ(l.text, r.text) << describe(l.text);
  EXPECT_EQ(l.frame, r.frame_box) << describe(l.frame);
  EXPECT_EQ(l.position, r.position) << describe(l.position);
  EXPECT_EQ(l.box_origin, r.box_origin) << describe(l.box_origin);
  EXPECT_EQ(l.box_width, r.box_width);
  EXPECT_EQ(l.box_height, r.box_height);
}

INSTANTIATE_TEST_SUITE_P(HandWorked, PlacementRows, ::testing::ValuesIn(kCornerRows), [](const auto& info) {
  const CornerRow& r = info.param;
  return std::string(r.mode == Mode::Preview ? "Preview" : "Print") + "Anchor" + std::to_string(r.anchor) + "Angle" +
         std::to_string(r.angle) + "Frame" + std::to_string(r.frame) + "W" + std::to_string(r.width);
});

// ---- Invariants over anchors x angles x modes -----------------------------------------------------

std::vector<Point> points_of(const Corners& c) { return {c.top_left, c.top_right, c.bottom_right, c.bottom_left}; }

LONG min_x(const Corners& c) {
  LONG v = c.top_left.x;
  for (const Point& p : points_of(c)) v = std::min(v, p.x);
  return v;
}
LONG min_y(const Corners& c) {
  LONG v = c.top_left.y;
  for (const Point& p : points_of(c)) v = std::min(v, p.y);
  return v;
}

constexpr int kAngles[] = {0, 1, 30, 45, 89, 90, 91, 135, 179, 180, 181, 225, 269, 270, 271, 315, 359, 360};

TEST(PlacementInvariants, TheFrameBoxHoldsTheTextBoxAtTheMarginsDistance) {
  for (const Mode mode : {Mode::Preview, Mode::Print}) {
    for (int anchor = 0; anchor <= 6; ++anchor) {
      for (const int angle : kAngles) {
        SCOPED_TRACE(std::string(mode == Mode::Preview ? "preview" : "print") + " anchor " + std::to_string(anchor) +
                     " angle " + std::to_string(angle));
        const Layout l = wmdraw::compute_layout(input(mode, anchor, angle, 0, 321, 87));
        const LONG left = min_x(l.frame), top = min_y(l.frame);
        // The drawn box (the frame's bounds) contains every corner of the text.
        for (const Point& p : points_of(l.text)) {
          EXPECT_GE(p.x, left);
          EXPECT_GE(p.y, top);
          EXPECT_LE(p.x, left + l.box_width);
          EXPECT_LE(p.y, top + l.box_height);
        }
        // Each frame corner is m * sqrt(2) from its text corner, give or take the truncations.
        const auto text = points_of(l.text), frame = points_of(l.frame);
        for (std::size_t i = 0; i < 4; ++i) {
          const double d = std::hypot(frame[i].x - text[i].x, frame[i].y - text[i].y);
          EXPECT_NEAR(d, l.margin * std::sqrt(2.0), 3.0) << i;
        }
        // The text box keeps its size at every angle (the centred anchors measure an odd side
        // as twice its half, a dot short).
        EXPECT_NEAR(std::hypot(text[1].x - text[0].x, text[1].y - text[0].y), 321, 3.0);
        EXPECT_NEAR(std::hypot(text[3].x - text[0].x, text[3].y - text[0].y), 87, 3.0);
        if (mode == Mode::Print) {
          EXPECT_EQ(left, 0);
          EXPECT_EQ(top, 0);
          EXPECT_EQ(l.box_origin, (Point{0, 0}));
          EXPECT_EQ(l.fill_right, 1001);
          EXPECT_EQ(l.fill_bottom, 801);
        }
        EXPECT_EQ(l.position, l.text.top_left);
      }
    }
  }
}

// Turning by half a turn about the centre swaps opposite corners.
TEST(PlacementInvariants, HalfATurnAboutTheCentreSwapsOppositeCorners) {
  for (const int angle : {0, 10, 30, 45, 90, 135, 179}) {
    SCOPED_TRACE(angle);
    const Layout a = wmdraw::compute_layout(input(Mode::Preview, 0, angle, 0, 300, 80));
    const Layout b = wmdraw::compute_layout(input(Mode::Preview, 0, angle + 180, 0, 300, 80));
    const auto near = [](Point p, Point q) { return std::abs(p.x - q.x) <= 1 && std::abs(p.y - q.y) <= 1; };
    EXPECT_TRUE(near(b.text.top_left, a.text.bottom_right)) << describe(b.text) << " / " << describe(a.text);
    EXPECT_TRUE(near(b.text.top_right, a.text.bottom_left)) << describe(b.text) << " / " << describe(a.text);
    EXPECT_TRUE(near(b.text.bottom_right, a.text.top_left)) << describe(b.text) << " / " << describe(a.text);
    EXPECT_TRUE(near(b.text.bottom_left, a.text.top_right)) << describe(b.text) << " / " << describe(a.text);
  }
}

// The anchor's own point of the box stays where the anchor put it, whatever the angle.
TEST(PlacementInvariants, TheCornerAnchorsTurnAboutTheirCorner) {
  struct Pivot {
    int anchor;
    Point where;  // in the target at (10, 20) of 1000 x 800, offsets (5, -3), for 100 x 40
    Point Corners::*corner;
  };
  const Pivot pivots[] = {{1, {15, 17}, &Corners::top_left},
                          {3, {1015, 17}, &Corners::top_right},
                          {4, {15, 817}, &Corners::bottom_left},
                          {6, {1015, 817}, &Corners::bottom_right}};
  for (const Pivot& p : pivots) {
    for (const int angle : kAngles) {
      SCOPED_TRACE(std::to_string(p.anchor) + " at " + std::to_string(angle));
      const Layout l = wmdraw::compute_layout(input(Mode::Preview, p.anchor, angle, 0, 100, 40));
      EXPECT_EQ(l.text.*p.corner, p.where) << describe(l.text);
    }
  }
}

TEST(PlacementInvariants, TheCircleBoxIsCentredOnTheTurnedText) {
  for (const Mode mode : {Mode::Preview, Mode::Print}) {
    for (int anchor = 0; anchor <= 6; ++anchor) {
      for (const int angle : kAngles) {
        SCOPED_TRACE(std::to_string(anchor) + " at " + std::to_string(angle));
        const Layout l = wmdraw::compute_layout(input(mode, anchor, angle, 2, 300, 80));
        EXPECT_EQ(l.circle_side, 310);  // T[sqrt(300^2 + 80^2)] = T[310.48]
        // The text box's centre relative to the drawing position, against the circle's centre.
        const double cx = (l.text.top_left.x + l.text.bottom_right.x) / 2.0 - l.text.top_left.x + l.position.x;
        const double cy = (l.text.top_left.y + l.text.bottom_right.y) / 2.0 - l.text.top_left.y + l.position.y;
        EXPECT_NEAR(l.circle_origin.x + l.circle_side / 2.0, cx, 2.0);
        EXPECT_NEAR(l.circle_origin.y + l.circle_side / 2.0, cy, 2.0);
        if (mode == Mode::Print) {
          // Centred in the square from (0, 0) to (D, D).
          EXPECT_NEAR(l.circle_origin.x, 0, 2.0);
          EXPECT_NEAR(l.circle_origin.y, 0, 2.0);
        }
      }
    }
  }
}

TEST(PlacementInvariants, ABitmapIsPlacedUnturnedAndAtTheOriginInPrint) {
  LayoutInput in = input(Mode::Preview, 6, 45, 0, 200, 100);
  in.bitmap = true;
  Layout l = wmdraw::compute_layout(in);
  EXPECT_EQ(l.position, (Point{10 + 800 + 5, 20 + 700 - 3}));
  EXPECT_EQ(l.box_origin, l.position);
  EXPECT_EQ(l.box_width, 200);
  EXPECT_EQ(l.box_height, 100);
  in.mode = Mode::Print;
  l = wmdraw::compute_layout(in);
  EXPECT_EQ(l.position, (Point{0, 0}));
  EXPECT_EQ(l.box_origin, (Point{0, 0}));
}

TEST(PlacementInvariants, AnAnchorBeyondTheSixIsPlacedAsTheCentre) {
  EXPECT_EQ(wmdraw::compute_layout(input(Mode::Preview, 9, 30, 0, 100, 40)).text,
            wmdraw::compute_layout(input(Mode::Preview, 0, 30, 0, 100, 40)).text);
}

// ---- Print-mode placement corrections ---------------------------------------------------------------

struct OriginRow {
  int anchor, angle, frame;
  Point origin;
};

// 100 x 40 at 600 dpi and size 100: m = 30, H2 = 100, W2 = 160, hh = 20, hw = 50. The drawn
// box (CX, CY) is 100 x 160 at 90 and 270, 160 x 100 at 0 and 180.
const OriginRow kOriginRows[] = {
    {3, 90, 0, {100, 0}},       // Q1 (si H2, 0): H + 2m across
    {3, 30, 0, {0, 0}},         // si = co = 0 away from the right angles
    {0, 90, 0, {0, 0}},         // the centre needs no correction
    {1, 0, 0, {0, 0}},          // (-FTL.x, -FTL.y): at 0 degrees FTL is the corner at 0, 0
    {2, 0, 0, {0, 0}},          // Q1 (si (hh + m), -hw si + (co - 1) m)
    {2, 180, 0, {0, -100}},     // Q2 (si (hh + m), co H - hw si + (co - 1) m) = (0, -40 - 60)
    {3, 180, 0, {160, -100}},   // Q2 (CX, co H2)
    {3, 270, 0, {0, -159}},     // Q3 (si H2 + CX, -CY), CY a dot short of 160 once truncated
    {4, 180, 0, {-160, 100}},   // Q2 (-CX, -co H2)
    {4, 270, 0, {0, 160}},      // Q3 (co W2, CY)
    {4, 300, 0, {0, 0}},        // Q4 (0, -si W2) with si = 0
    {5, 90, 0, {-50, 80}},      // Q1 (-si (hh + m), hw si + (1 - co) m) = (-50, 50 + 30)
    {6, 90, 0, {0, 160}},       // Q1 (0, si W2)
    {6, 180, 0, {160, 100}},    // Q2 (-co W2, CY)
    {6, 270, 0, {100, 0}},      // Q3 (CX, -co H2)
    {6, 350, 0, {0, 0}},        // Q4 (-si H2, 0)
    // Circle frames: D = T[sqrt(100^2 + 40^2)] = 107, h = 53; the text is centred in the square
    // of side 2h, so upright it starts at (53 - 50, 53 - 20) = (3, 33). At 0 degrees
    // m sqrt(2) s45 = 29.9999999993 and m sqrt(2) c45 = 30.0000000007 with the renderer's k.
    {0, 0, 2, {0, 0}},
    {1, 0, 2, {26, -3}},    // (T[m sqrt2 s45] - X, T[m sqrt2 c45] - Y) = (29 - 3, 30 - 33)
    {6, 0, 2, {-26, 3}},    // (X - 29, Y - 30)
    {2, 90, 2, {50, -53}},  // (si (hh + m), (co - 1) hh - (CY - H) / 2 + co m) = (50, -20 - 33)
    {5, 90, 2, {-50, 53}},  // (-si (hh + m), (1 - co) hh + (CY - H) / 2 - co m)
    // Standing at 90 the text's corners span (100..140, 0..100), so it starts at
    // (0, 100) + (53 - 20, 53 - 50) = (33, 103); c45i = T[cos 135] = 0.
    {3, 90, 2, {103, 57}},   // (si H2 + X - m, si W2 - Y + c45i m) = (100 + 33 - 30, 160 - 103)
    {4, 90, 2, {-103, -57}},  // (-si H2 - X + m, -si W2 + Y - c45i m)
};

TEST(PrintOrigin, FromTheAnchorAndTheQuadrant) {
  for (const OriginRow& r : kOriginRows) {
    SCOPED_TRACE("anchor " + std::to_string(r.anchor) + " at " + std::to_string(r.angle));
    const LayoutInput in = input(Mode::Print, r.anchor, r.angle, r.frame, 100, 40);
    const Layout l = wmdraw::compute_layout(in);
    EXPECT_EQ(wmdraw::print_origin(in, l), r.origin) << describe(wmdraw::print_origin(in, l));
  }
}

// ---- The box's anchor point and opposite corner ------------------------------------------------------

TEST(AnchorPoint, ByAnchorFromTheTextCorners) {
  const Corners c{{0, 0}, {100, 10}, {90, 50}, {-10, 41}};
  const Point expected[7][2] = {{{45, 25}, {90, 50}},  {{0, 0}, {90, 50}},     {{50, 5}, {90, 50}},
                                {{100, 10}, {-10, 41}}, {{-10, 41}, {100, 10}}, {{40, 45}, {90, 50}},
                                {{90, 50}, {0, 0}}};
  for (int anchor = 0; anchor <= 6; ++anchor) {
    SCOPED_TRACE(anchor);
    const auto [point, opposite] = wmdraw::anchor_and_opposite(anchor, c);
    EXPECT_EQ(point, expected[anchor][0]) << describe(point);
    EXPECT_EQ(opposite, expected[anchor][1]) << describe(opposite);
  }
}

// ---- Handle drag -----------------------------------------------------------------------------------

struct DragRow {
  const char* name;
  LONG line[4];
  LONG handle[2];
  LONG mouse[2];
  int anchor, size;
  SHORT new_size, new_angle;
};

// With the renderer's degrees-a-radian constant a quarter turn comes to 89.9999999 degrees.
const DragRow kDragRows[] = {
    {"AlongTheLine", {0, 0, 100, 0}, {100, 0}, {200, 0}, 1, 50, 100, 360},
    {"StraightUp", {0, 0, 100, 0}, {100, 0}, {0, -100}, 1, 50, 50, 89},
    {"Backwards", {0, 0, 100, 0}, {100, 0}, {-100, 0}, 1, 50, 50, 180},
    {"DownAndRight", {0, 0, 100, 0}, {100, 0}, {100, 100}, 1, 60, 84, 316},
    {"TopRightAnchor", {100, 0, 0, 100}, {0, 100}, {0, 50}, 3, 40, 14, 226},
    {"BottomLeftAnchor", {0, 100, 100, 0}, {100, 0}, {150, -50}, 4, 40, 20, 89},
    {"BottomRightAnchor", {100, 100, 0, 0}, {0, 0}, {-30, -40}, 6, 100, 35, 262},
    {"CentreAnchor", {0, 0, 30, 40}, {30, 40}, {60, 80}, 0, 50, 100, 360},
};

TEST(TrackHandle, ProposesSizeAndAngle) {
  for (const DragRow& r : kDragRows) {
    SCOPED_TRACE(r.name);
    SHORT size = -7, angle = -7;
    ASSERT_TRUE(wmdraw::track_handle(r.line, r.handle, r.mouse, r.anchor, r.size, size, angle));
    EXPECT_EQ(size, r.new_size);
    EXPECT_EQ(angle, r.new_angle);
  }
}

// An anchor without a rule, a line of no length and a drag onto the reference point propose
// nothing (the last two would divide 0 by 0).
TEST(TrackHandle, ProposesNothingWithoutADirection) {
  const LONG line[4] = {10, 10, 60, 10};
  const LONG handle[2] = {60, 10};
  const LONG point_line[4] = {10, 10, 10, 10};
  const LONG on_the_anchor[2] = {10, 10};
  const LONG elsewhere[2] = {80, 30};
  SHORT size = -7, angle = -7;
  EXPECT_FALSE(wmdraw::track_handle(line, handle, elsewhere, 7, 50, size, angle));
  EXPECT_FALSE(wmdraw::track_handle(point_line, handle, elsewhere, 1, 50, size, angle));
  EXPECT_FALSE(wmdraw::track_handle(line, handle, on_the_anchor, 1, 50, size, angle));
  EXPECT_FALSE(wmdraw::track_handle(line, handle, handle, 6, 50, size, angle));
  EXPECT_EQ(size, -7);
  EXPECT_EQ(angle, -7);
}

}  // namespace
