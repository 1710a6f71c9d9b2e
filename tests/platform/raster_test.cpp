// The raster core of memory DCs: the dots each primitive covers on small shapes, written out
// literally, clipping to the DC's clip, and the surfaces and objects the drawing uses.
#include "platform/platform_test_support.h"

#include <winplat/gdi.h>

#include <cstdint>

namespace {

const COLORREF black = RGB(0, 0, 0);
const COLORREF white = RGB(255, 255, 255);
const COLORREF red = RGB(255, 0, 0);

// Fixture for the raster tests. Each test draws into a memory DC that has a bitmap selected, then
// reads it back dot by dot through picture(). Every object made through keep() is deleted by
// TearDown.
class RasterTest : public platform_test::PlatformTest {
 protected:
  // Each test starts on an 8 by 6 surface, so each picture has six rows of eight characters unless
  // the test calls canvas() again.
  void SetUp() override { canvas(8, 6); }
  void TearDown() override {
    // The DC goes first, so the pens, brushes and bitmaps it holds are no longer selected when
    // DeleteObject runs. A bitmap still selected in a DC refuses deletion, as the DIB section test
    // shows.
    DeleteDC(dc_);
    for (HGDIOBJ object : objects_) DeleteObject(object);
  }

  void canvas(int width, int height) {
    // canvas() may be called again inside a test. The old DC is deleted, but its bitmap stays in
    // objects_ for TearDown.
    if (dc_ != nullptr) DeleteDC(dc_);
    dc_ = CreateCompatibleDC(nullptr);
    width_ = width;
    height_ = height;
    // The first bitmap made here is objects_.front(), which the DIB section test expects
    // SelectObject to hand back. width_ and height_ must match the bitmap, because picture() scans
    // exactly that area.
    SelectObject(dc_, keep(CreateCompatibleBitmap(dc_, width, height)));
  }

  template <typename Handle>
  HGDIOBJ keep(Handle handle) {
    // Handles of every GDI type are stored as HGDIOBJ so that one list owns pens, brushes, bitmaps
    // and regions. The same handle is returned so the call can sit inside SelectObject.
    objects_.push_back(reinterpret_cast<HGDIOBJ>(handle));
    return reinterpret_cast<HGDIOBJ>(handle);
  }

  void use(int pen_style, int pen_width, COLORREF pen_colour, std::optional<COLORREF> brush) {
    SelectObject(dc_, keep(CreatePen(pen_style, pen_width, pen_colour)));
    // The stock null brush is not passed to keep(), so TearDown never deletes it. With it
    // selected, shapes get an outline only.
    SelectObject(dc_, brush ? keep(CreateSolidBrush(*brush)) : GetStockObject(NULL_BRUSH));
  }

  // '#' black, '.' white, 'r' red, '?' anything else.
  std::vector<std::string> picture() const {
    std::vector<std::string> rows;
    for (int y = 0; y < height_; ++y) {
      std::string row;
      for (int x = 0; x < width_; ++x) {
        // GetPixel gives CLR_INVALID for a dot outside the clip, which would show as '?'. A test
        // therefore clears the clip before calling picture().
        const COLORREF c = GetPixel(dc_, x, y);
        row += c == black ? '#' : c == white ? '.' : c == red ? 'r' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }

  HDC dc_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::vector<HGDIOBJ> objects_;
};

using Picture = std::vector<std::string>;

// Rectangle(1, 1, 6, 5) with a one-dot pen outlines columns 1 to 5 and rows 1 to 4: right and
// bottom are exclusive. The brush fills columns 2 to 4 and rows 2 to 3 inside the outline.
TEST_F(RasterTest, RectangleWithAPenCoversLeftToRightMinusOne) {
  use(PS_SOLID, 1, black, red);
  EXPECT_TRUE(Rectangle(dc_, 1, 1, 6, 5));
  EXPECT_EQ(picture(), (Picture{"........", ".#####..", ".#rrr#..", ".#rrr#..", ".#####..", "........"}));
}

TEST_F(RasterTest, RectangleWithTheNullPenFillsOneLessEachWay) {
  // With PS_NULL there is no outline, and the fill covers columns 1 to 4 and rows 1 to 3. That is
  // one dot less on the right and bottom than the outline drawn with a pen.
  use(PS_NULL, 1, black, red);
  EXPECT_TRUE(Rectangle(dc_, 1, 1, 6, 5));
  EXPECT_EQ(picture(), (Picture{"........", ".rrrr...", ".rrrr...", ".rrrr...", "........", "........"}));
}

TEST_F(RasterTest, ThinLinesLeaveOutTheirLastDot) {
  use(PS_SOLID, 1, black, std::nullopt);
  MoveToEx(dc_, 0, 0, nullptr);
  // Tracing y = 0.4x: x = 1 gives 0.4, rounded to 0; x = 2 gives 0.8, rounded to 1; x = 3 gives
  // 1.2, rounded to 1; x = 4 gives 1.6, rounded to 2. The end x = 5 is left out, and the vertical
  // line from (7, 0) to (7, 3) covers only rows 0 to 2.
  EXPECT_TRUE(LineTo(dc_, 5, 2));  // y = 0.4 x, rounded
  MoveToEx(dc_, 7, 0, nullptr);
  EXPECT_TRUE(LineTo(dc_, 7, 3));
  POINT previous{};
  // MoveToEx reports the earlier position through its last argument.
  MoveToEx(dc_, 0, 5, &previous);
  EXPECT_EQ(previous.x, 7);  // LineTo moved the position to its end
  EXPECT_EQ(previous.y, 3);
  EXPECT_TRUE(LineTo(dc_, 0, 5));  // a line of no length draws nothing
  EXPECT_EQ(picture(), (Picture{"##.....#", "..##...#", "....#..#", "........", "........", "........"}));
}

TEST_F(RasterTest, PolylineAndStraightBeziersDrawTheirSegmentsWithoutTheFinalDot) {
  use(PS_SOLID, 1, black, std::nullopt);
  const POINT corner[] = {{0, 4}, {3, 4}, {3, 1}};
  // The first segment covers row 4, columns 0 to 2. The second starts at (3, 4) and covers rows 4
  // down to 2, leaving out its end point (3, 1).
  EXPECT_TRUE(Polyline(dc_, corner, 3));
  const POINT straight[] = {{4, 0}, {5, 0}, {6, 0}, {8, 0}};
  // A Bezier curve whose control points lie on the line draws columns 4 to 7 of row 0.
  EXPECT_TRUE(PolyBezier(dc_, straight, 4));
  // PolyBezier takes one start point plus three points per curve, so a count of 3 is refused.
  EXPECT_FALSE(PolyBezier(dc_, straight, 3));
  EXPECT_EQ(picture(), (Picture{"....####", "........", "...#....", "...#....", "####....", "........"}));
}

TEST_F(RasterTest, PolygonFillsInsideAndOutlinesEveryEdge) {
  use(PS_SOLID, 1, black, red);
  const POINT square[] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
  // Polygon closes the outline back to its first point. Every corner is drawn, so the outline
  // covers rows and columns 1 to 4 inclusive, and the 2 by 2 inside is filled.
  EXPECT_TRUE(Polygon(dc_, square, 4));
  EXPECT_EQ(picture(), (Picture{"........", ".####...", ".#rr#...", ".#rr#...", ".####...", "........"}));
}

TEST_F(RasterTest, PolygonFillFollowsTheDcsFillMode) {
  use(PS_NULL, 1, black, red);
  // The outline runs round the 6 by 6 square and then round the inner 2 by 2 square in the same
  // direction. With the null pen the fill alone covers columns and rows 0 to 5.
  const POINT twice[] = {{0, 0}, {6, 0}, {6, 6}, {0, 6}, {0, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 4}, {2, 2}};
  EXPECT_EQ(GetPolyFillMode(dc_), ALTERNATE);
  EXPECT_TRUE(Polygon(dc_, twice, 10));
  // Under ALTERNATE the inner square is crossed twice, so it stays white.
  EXPECT_EQ(picture(), (Picture{"rrrrrr..", "rrrrrr..", "rr..rr..", "rr..rr..", "rrrrrr..", "rrrrrr.."}));
  EXPECT_EQ(SetPolyFillMode(dc_, WINDING), ALTERNATE);
  // Under WINDING the winding number in the inner square is 2, which is nonzero, so it fills. This
  // second Polygon paints over the first drawing.
  EXPECT_TRUE(Polygon(dc_, twice, 10));
  EXPECT_EQ(picture(), (Picture{"rrrrrr..", "rrrrrr..", "rrrrrr..", "rrrrrr..", "rrrrrr..", "rrrrrr.."}));
}

TEST_F(RasterTest, EllipseFillsItsRegionAndPensItsBoundary) {
  use(PS_SOLID, 1, black, red);
  // The bounding box corners are not reached. Rows 0 and 5 cover only columns 1 to 4, and the pen
  // forms the sides at columns 0 and 5.
  EXPECT_TRUE(Ellipse(dc_, 0, 0, 6, 6));
  EXPECT_EQ(picture(), (Picture{".####...", "#rrrr#..", "#rrrr#..", "#rrrr#..", "#rrrr#..", ".####..."}));
}

TEST_F(RasterTest, WidePensCoverABandWithRoundEnds) {
  // A 9 by 5 surface leaves one white column after the band.
  canvas(9, 5);
  use(PS_SOLID, 3, black, std::nullopt);
  MoveToEx(dc_, 1, 2, nullptr);
  // A three-dot pen from (1, 2) to (6, 2) covers rows 1 to 3 and columns 0 to 7. Its ends reach
  // one dot past both end points, unlike a thin line, which drops its last dot.
  EXPECT_TRUE(LineTo(dc_, 6, 2));
  EXPECT_EQ(picture(), (Picture{".........", "########.", "########.", "########.", "........."}));
}

TEST_F(RasterTest, EverythingIsClippedToTheDcsClip) {
  // Excluding columns 2 to 3 and rows 1 to 2 leaves a clip with a hole, so the clip is
  // COMPLEXREGION. FillRect then paints only what the clip allows.
  EXPECT_EQ(ExcludeClipRect(dc_, 2, 1, 4, 3), COMPLEXREGION);
  const RECT all{0, 0, 8, 6};
  const HBRUSH brush = CreateSolidBrush(red);
  keep(brush);
  EXPECT_TRUE(FillRect(dc_, &all, brush));
  EXPECT_EQ(GetPixel(dc_, 2, 1), CLR_INVALID);  // outside the clip, nothing to read
  EXPECT_EQ(SetPixel(dc_, 3, 2, black), CLR_INVALID);
  // Inside the clip SetPixel succeeds and returns the colour it set.
  EXPECT_EQ(SetPixel(dc_, 7, 5, black), black);
  // A null region clears the clip so picture() can read the hole, which still holds the bitmap's
  // white.
  SelectClipRgn(dc_, nullptr);
  EXPECT_EQ(picture(), (Picture{"rrrrrrrr", "rr..rrrr", "rr..rrrr", "rrrrrrrr", "rrrrrrrr", "rrrrrrr#"}));
  EXPECT_EQ(GetPixel(dc_, 8, 0), CLR_INVALID);  // off the surface
}

TEST_F(RasterTest, RegionsFillWithAGivenBrushOrTheDcsOwn) {
  use(PS_SOLID, 1, black, red);
  const HRGN left = CreateRectRgn(0, 0, 2, 2);
  const HRGN right = CreateRectRgn(5, 4, 8, 6);
  keep(left);
  keep(right);
  // PaintRgn uses the DC's selected red brush, while FillRgn uses the brush it is given. Neither
  // draws the selected pen's outline, so each region covers exactly its rectangle's dots.
  EXPECT_TRUE(PaintRgn(dc_, left));
  EXPECT_TRUE(FillRgn(dc_, right, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(picture(), (Picture{"rr......", "rr......", "........", "........", ".....###", ".....###"}));
}

TEST_F(RasterTest, DibSectionsShowTheDrawingInTheirRowOrder) {
  BITMAPINFO info{};
  // The fields are header size 40, width 3, height 2, one plane, 32 bits per dot and no
  // compression. A positive height makes the bitmap bottom-up.
  info.bmiHeader = {40, 3, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HBITMAP bottom_up = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bottom_up, nullptr);
  keep(bottom_up);
  const HGDIOBJ previous = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(bottom_up));
  // SelectObject returns the bitmap it displaced, here the fixture's canvas bitmap.
  EXPECT_EQ(previous, objects_.front());
  SetPixel(dc_, 0, 0, RGB(0x11, 0x22, 0x33));
  const auto* dots = static_cast<const std::uint32_t*>(bits);
  // Each row holds three 32-bit dots, so the top row of this two-row bitmap starts at index 3. The
  // dot holds red in bits 16 to 23 and blue in the low byte: the reverse of the COLORREF byte
  // order.
  EXPECT_EQ(dots[3], 0x00112233u);  // the top row comes last in a bottom-up bitmap
  EXPECT_EQ(dots[0], 0u);

  // A negative height makes the bitmap top-down, so dot (0, 0) is stored first.
  info.bmiHeader.biHeight = -2;
  const HBITMAP top_down = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  keep(top_down);
  // Selecting top_down releases bottom_up from the DC.
  SelectObject(dc_, reinterpret_cast<HGDIOBJ>(top_down));
  SetPixel(dc_, 0, 0, RGB(0x11, 0x22, 0x33));
  EXPECT_EQ(static_cast<const std::uint32_t*>(bits)[0], 0x00112233u);

  info.bmiHeader.biBitCount = 24;
  // A 24-bit DIB section is refused here with a null handle.
  EXPECT_EQ(CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  // A bitmap held by a DC is not deleted, and cannot be selected into a second DC.
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(top_down)));
  const HDC second = CreateCompatibleDC(nullptr);
  // top_down is still selected in dc_, so the second DC cannot take it.
  EXPECT_EQ(SelectObject(second, reinterpret_cast<HGDIOBJ>(top_down)), nullptr);
  DeleteDC(second);
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // stock objects stay
  EXPECT_NE(GetStockObject(BLACK_PEN), nullptr);
}

}  // namespace
