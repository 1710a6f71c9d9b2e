// The shape of text on memory DCs: glyphs narrowed and widened by lfWidth, scaled and turned by
// the world transform, standing upright in vertical ("@") faces, and DrawTextW's tab stops.
// Shapes are read from the dots drawn, as boxes around the ink.
#include "platform/platform_test_support.h"

#include <winplat/gdi.h>

#include <string>
#include <vector>

namespace {

const COLORREF white = RGB(255, 255, 255);
const COLORREF black = RGB(0, 0, 0);

template <typename Handle>
HGDIOBJ obj(Handle handle) {
  return reinterpret_cast<HGDIOBJ>(handle);
}

// The box around the black dots; empty (0, 0, 0, 0) when there are none.
struct Ink {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  LONG width() const { return right - left; }
  LONG height() const { return bottom - top; }
};

constexpr int kSize = 200;

class GdiTextShape : public platform_test::PlatformTest {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, kSize, kSize);
    SelectObject(dc_, obj(bitmap_));
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, black);
    clear();
  }
  void TearDown() override {
    DeleteDC(dc_);
    DeleteObject(obj(bitmap_));
    for (HFONT font : fonts_) DeleteObject(obj(font));
  }
  HFONT font(int height, int width, const std::u16string& face, int escapement = 0) {
    HFONT f = CreateFontW(height, width, escapement, escapement, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, face.c_str());
    fonts_.push_back(f);
    SelectObject(dc_, obj(f));
    return f;
  }
  void clear() {
    RECT all{0, 0, kSize, kSize};
    HBRUSH b = CreateSolidBrush(white);
    FillRect(dc_, &all, b);
    DeleteObject(obj(b));
  }
  Ink ink() {
    Ink box{kSize, kSize, -1, -1};
    for (LONG y = 0; y < kSize; ++y) {
      for (LONG x = 0; x < kSize; ++x) {
        if (GetPixel(dc_, x, y) != black) continue;
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
      }
    }
    return box.right < 0 ? Ink{} : box;
  }
  // The ink of text drawn at (x, y) on a cleared bitmap, in device dots: the bitmap is cleared
  // and read without the world transform.
  Ink drawn(std::u16string_view text, int x, int y) {
    XFORM world{1, 0, 0, 1, 0, 0};
    const bool advanced = GetGraphicsMode(dc_) == GM_ADVANCED;
    if (advanced) {
      GetWorldTransform(dc_, &world);
      ModifyWorldTransform(dc_, nullptr, MWT_IDENTITY);
    }
    clear();
    if (advanced) SetWorldTransform(dc_, &world);
    TextOutW(dc_, x, y, text.data(), static_cast<int>(text.size()));
    if (advanced) ModifyWorldTransform(dc_, nullptr, MWT_IDENTITY);
    const Ink box = ink();
    if (advanced) SetWorldTransform(dc_, &world);
    return box;
  }
  LONG extent(std::u16string_view text) {
    SIZE size{};
    GetTextExtentPoint32W(dc_, text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
  }

  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  std::vector<HFONT> fonts_;
};

TEST_F(GdiTextShape, TheRequestedAverageWidthNarrowsOrWidensTheGlyphs) {
  font(-20, 0, u"Arial");
  const LONG natural = extent(u"HHHH");
  const Ink plain = drawn(u"H", 10, 10);
  ASSERT_GT(plain.width(), 0);

  struct Case {
    int width;        // lfWidth
    double ratio;     // of the natural average width, about 10 dots at this em
  };
  for (const Case c : {Case{20, 2.0}, Case{5, 0.5}, Case{-20, 2.0}}) {
    SCOPED_TRACE(c.width);
    font(-20, c.width, u"Arial");
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
    EXPECT_EQ(tm.tmAveCharWidth, std::abs(c.width));
    const double wider = static_cast<double>(extent(u"HHHH")) / natural;
    EXPECT_NEAR(wider, c.ratio, c.ratio * 0.15);
    const Ink shaped = drawn(u"H", 10, 10);
    EXPECT_NEAR(static_cast<double>(shaped.width()) / plain.width(), c.ratio, c.ratio * 0.25);
    EXPECT_NEAR(shaped.height(), plain.height(), 1);  // the height stays
  }
}

TEST_F(GdiTextShape, TheWorldTransformScalesAndTurnsTheGlyphs) {
  font(-20, 0, u"Arial");
  const Ink plain = drawn(u"H", 20, 20);
  const LONG width = extent(u"H");
  ASSERT_EQ(SetGraphicsMode(dc_, GM_ADVANCED), GM_COMPATIBLE);

  const XFORM twice{2, 0, 0, 2, 0, 0};
  ASSERT_TRUE(SetWorldTransform(dc_, &twice));
  const Ink doubled = drawn(u"H", 10, 10);
  EXPECT_NEAR(doubled.width(), 2 * plain.width(), 2);
  EXPECT_NEAR(doubled.height(), 2 * plain.height(), 2);
  EXPECT_NEAR(doubled.left, 2 * plain.left - 20, 3);  // the origin moves with the page
  EXPECT_EQ(extent(u"H"), width);  // extents stay in logical units

  // A quarter turn to the right: the glyph lies on its side, running down the page.
  const XFORM turned{0, 1, -1, 0, 100, 20};
  ASSERT_TRUE(SetWorldTransform(dc_, &turned));
  const Ink side = drawn(u"HHH", 0, 0);
  EXPECT_GT(side.height(), 2 * side.width());
  EXPECT_NEAR(side.width(), plain.height(), 2);
  EXPECT_LT(side.right, 101);  // the glyphs stand left of the turned baseline's origin
  EXPECT_GE(side.top, 19);
}

TEST_F(GdiTextShape, VerticalFacesStandFullWidthCharactersUpright) {
  const std::u16string gothic = u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af";
  // U+4E00 is one horizontal stroke. On a baseline turned down the page it lies across the line
  // in the plain face, and keeps its look in the vertical face.
  font(-24, 0, gothic, 2700);
  const Ink sideways = drawn(u"\u4e00", 100, 20);
  ASSERT_GT(sideways.height(), 0);
  EXPECT_GT(sideways.height(), 3 * sideways.width());

  font(-24, 0, u"@" + gothic, 2700);
  const Ink upright = drawn(u"\u4e00", 100, 20);
  EXPECT_GT(upright.width(), 3 * upright.height());
  EXPECT_EQ(extent(u"\u4e00\u4e00"), 48);  // an em each down the line
  // Two of them stand one above the other, an em apart.
  const Ink pair = drawn(u"\u4e00\u4e00", 100, 20);
  EXPECT_NEAR(pair.height(), 24 + upright.height(), 2);
  EXPECT_NEAR(pair.width(), upright.width(), 1);
  EXPECT_GE(pair.top, 20);
  // Latin letters still lie along the line.
  const Ink latin = drawn(u"lll", 100, 20);
  EXPECT_GT(latin.height(), latin.width());
}

TEST_F(GdiTextShape, DrawTextExpandsTabsToTheStops) {
  font(-16, 6, u"Arial");  // an average character of 6 dots: stops every 48 by default
  struct Case {
    const char16_t* text;
    UINT format;
    LONG first, last;  // where the ink of the final letter may start
  };
  const UINT base = DT_SINGLELINE | DT_NOPREFIX;
  for (const Case c : {Case{u"a\tb", base | DT_EXPANDTABS, 48, 51}, Case{u"a\t\tb", base | DT_EXPANDTABS, 96, 99},
                       Case{u"a\tb", DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | (3 << 8), 18, 21},
                       Case{u"abcd\tb", DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | (3 << 8), 36, 39},
                       Case{u"a\tb", base, 4, 16}}) {
    SCOPED_TRACE(static_cast<int>(c.format));
    clear();
    RECT box{0, 0, kSize, 40};
    DrawTextW(dc_, c.text, -1, &box, c.format);
    // The last letter's ink: the dots right of the last gap in the columns.
    LONG last_start = -1;
    bool in_gap = true;
    for (LONG x = 0; x < kSize; ++x) {
      bool any = false;
      for (LONG y = 0; y < 40 && !any; ++y) any = GetPixel(dc_, x, y) == black;
      if (any && in_gap) last_start = x;
      in_gap = !any;
    }
    EXPECT_GE(last_start, c.first);
    EXPECT_LE(last_start, c.last);
  }
  RECT measured{0, 0, kSize, 40};
  DrawTextW(dc_, u"a\tb", -1, &measured, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT);
  EXPECT_GT(measured.right, 48);
  EXPECT_LT(measured.right, 60);
}

}  // namespace
