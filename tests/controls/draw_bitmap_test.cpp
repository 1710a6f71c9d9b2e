// DrawBitmap: the bevel and the rectangle it leaves, 1:1 against stretched copies, the key
// colour, and the DC's stretch mode. The test build's TWOKEY picture is 4 x 2 with colour-table
// entries 0 and 1 both the key colour and entry 2 green; each row is entries 0, 0, 1, 2.
#include "controls_test_support.h"

namespace {

using controls_test::Build;
using controls_test::dot;
using controls_test::LibraryTest;
using controls_test::Surface;

constexpr std::uint32_t kKey = 0xCC0033;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kWhite = 0xFFFFFF;

class DrawBitmapTest : public LibraryTest {
 protected:
  DrawBitmapTest() : LibraryTest(Build::WithTestPictures) {}
  void SetUp() override {
    LibraryTest::SetUp();
    draw_ = proc<PFN_DrawBitmap>("DrawBitmap");
    ASSERT_NE(draw_, nullptr);
  }
  PFN_DrawBitmap draw_ = nullptr;
};

TEST_F(DrawBitmapTest, TheSunkenFrameShrinksTheRectangleEvenForAMissingPicture) {
  Surface surface(64, 64);
  for (const WCHAR* name : {u"NOSUCHPICTURE", u"TWOKEY"}) {
    SCOPED_TRACE(name == std::u16string_view(u"TWOKEY") ? "present" : "missing");
    RECT r{10, 10, 50, 40};
    EXPECT_EQ(draw_(surface.dc(), 0x10, name, &r), 0);
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.top, 12);
    EXPECT_EQ(r.right, 49);
    EXPECT_EQ(r.bottom, 39);
    // The bevel's outer lines: shadow along the top and left, highlight along the bottom and right.
    EXPECT_EQ(surface.at(10, 20), dot(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_EQ(surface.at(30, 10), dot(GetSysColor(COLOR_BTNSHADOW)));
    EXPECT_EQ(surface.at(11, 20), dot(GetSysColor(COLOR_3DDKSHADOW)));
    EXPECT_EQ(surface.at(30, 39), dot(GetSysColor(COLOR_BTNHIGHLIGHT)));
    EXPECT_EQ(surface.at(49, 20), dot(GetSysColor(COLOR_BTNHIGHLIGHT)));
  }
  // Without the frame flag a missing picture draws nothing and leaves the rectangle.
  Surface clean(16, 16);
  RECT r{1, 1, 9, 9};
  EXPECT_EQ(draw_(clean.dc(), 0xC0, u"NOSUCHPICTURE", &r), 0);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.bottom, 9);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(clean.at(x, y), kWhite) << x << "," << y;
  }
}

TEST_F(DrawBitmapTest, ASameSizedRectangleTakesThePicture1To1AndAnyOtherIsStretchedOneDotShort) {
  struct Case {
    const char* what;
    RECT rect;
    UINT flags;
    // The dots expected in the rectangle's first row from its left, and where drawing stops.
    std::vector<std::uint32_t> first_row;
    int drawn_width;
    int drawn_height;
  };
  const Case cases[] = {
      {"same size", {3, 3, 7, 5}, 0, {kKey, kKey, kKey, kGreen}, 4, 2},
      // One dot wider and higher: stretched to (w - 1) x (h - 1), here the picture's own size.
      {"one dot larger", {3, 3, 8, 6}, 0, {kKey, kKey, kKey, kGreen, kWhite}, 4, 2},
      // Twice the size plus one: each dot doubled.
      {"doubled", {3, 3, 12, 8}, 0, {kKey, kKey, kKey, kKey, kKey, kKey, kGreen, kGreen, kWhite}, 8, 4},
      // No stretch: copied from the corner and cut to the rectangle.
      {"no stretch, smaller", {3, 3, 5, 4}, 0x80, {kKey, kKey, kWhite}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Surface surface(20, 20);
    RECT r = c.rect;
    EXPECT_EQ(draw_(surface.dc(), c.flags, u"twokey", &r), 0);  // names match without regard to case
    for (std::size_t k = 0; k < c.first_row.size(); ++k) {
      EXPECT_EQ(surface.at(c.rect.left + static_cast<int>(k), c.rect.top), c.first_row[k]) << k;
    }
    EXPECT_EQ(surface.at(c.rect.left, c.rect.top + c.drawn_height - 1), kKey);
    EXPECT_EQ(surface.at(c.rect.left, c.rect.top + c.drawn_height), kWhite);
    EXPECT_EQ(surface.at(c.rect.left + c.drawn_width, c.rect.top), kWhite);
  }
}

TEST_F(DrawBitmapTest, TheKeyColourTakesTheButtonFaceInTheFirstKeyEntryOnly) {
  const INT face_index = COLOR_BTNFACE;
  const COLORREF face = RGB(10, 200, 30);
  ASSERT_TRUE(SetSysColors(1, &face_index, &face));
  Surface surface(20, 20);
  RECT r{0, 0, 4, 2};
  draw_(surface.dc(), 0x40, u"TWOKEY", &r);
  EXPECT_EQ(surface.at(0, 0), dot(face));  // entry 0
  EXPECT_EQ(surface.at(1, 1), dot(face));
  EXPECT_EQ(surface.at(2, 0), kKey);  // entry 1 is the key colour too, and stays
  EXPECT_EQ(surface.at(3, 0), kGreen);
  // The resource itself is untouched: drawn again without the flag, entry 0 is the key colour.
  RECT again{0, 4, 4, 6};
  draw_(surface.dc(), 0, u"TWOKEY", &again);
  EXPECT_EQ(surface.at(0, 4), kKey);
  // A 24-bit picture has no colour table: the flag changes nothing.
  RECT rgb{0, 8, 4, 10};
  draw_(surface.dc(), 0x40, u"RGB24", &rgb);
  EXPECT_EQ(surface.at(0, 8), kKey);
  EXPECT_EQ(surface.at(3, 9), kKey);
}

TEST_F(DrawBitmapTest, AButtonFaceOfTheKeyColourLeavesTheTableAsItIs) {
  const INT face_index = COLOR_BTNFACE;
  const COLORREF key = RGB(204, 0, 51);
  ASSERT_TRUE(SetSysColors(1, &face_index, &key));
  Surface surface(8, 8);
  RECT r{0, 0, 4, 2};
  draw_(surface.dc(), 0x40, u"TWOKEY", &r);
  EXPECT_EQ(surface.at(0, 0), kKey);
  EXPECT_EQ(surface.at(2, 0), kKey);
}

TEST_F(DrawBitmapTest, TheDcsStretchModeIsRestoredOnBothPaths) {
  Surface surface(20, 20);
  for (const RECT start : {RECT{0, 0, 4, 2}, RECT{0, 4, 9, 9}}) {
    ASSERT_NE(SetStretchBltMode(surface.dc(), STRETCH_HALFTONE), 0);
    RECT r = start;
    draw_(surface.dc(), 0, u"TWOKEY", &r);
    EXPECT_EQ(GetStretchBltMode(surface.dc()), STRETCH_HALFTONE);
  }
}

}  // namespace
