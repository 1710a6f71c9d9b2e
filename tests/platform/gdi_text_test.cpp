// Fonts and text on memory DCs: face matching, metrics and extents checked against FreeType's own
// numbers for the same face files, glyph dots, ExtTextOutW's opaque and clipped rectangles,
// DrawTextW's line breaking and measuring, and glyph outlines in paths.
#include "platform/platform_test_support.h"
#include "platform/user_test_support.h"

#include <winplat/gdi.h>
#include <winplat/testing/fonts.h>
#include <winplat/user.h>
#include <winplat/user_controls.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

const COLORREF white = RGB(255, 255, 255);
const COLORREF black = RGB(0, 0, 0);
const COLORREF red = RGB(255, 0, 0);
const COLORREF green = RGB(0, 255, 0);

template <typename Handle>
HGDIOBJ obj(Handle handle) {
  return reinterpret_cast<HGDIOBJ>(handle);
}

const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The same face opened with FreeType directly, at a pixel em.
class FreeTypeFace {
 public:
  FreeTypeFace(const char* path, int em) {
    FT_Init_FreeType(&library_);
    FT_New_Face(library_, path, 0, &face_);
    if (face_ != nullptr) FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(em));
  }
  ~FreeTypeFace() {
    if (face_ != nullptr) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  bool ok() const { return face_ != nullptr; }
  const TT_OS2& os2() const { return *static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2)); }
  double upem() const { return face_->units_per_EM; }
  // The hinted advance of the monochrome rendering, in whole pixels.
  long advance(char32_t c) const {
    FT_Load_Char(face_, c, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO);
    return (face_->glyph->advance.x + 32) >> 6;
  }
  long width(std::u16string_view text) const {
    long sum = 0;
    for (char16_t c : text) sum += advance(c);
    return sum;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

class GdiTextTest : public platform_test::PlatformTest {
 protected:
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, 120, 40);
    SelectObject(dc_, obj(bitmap_));
  }
  void TearDown() override {
    DeleteDC(dc_);
    DeleteObject(obj(bitmap_));
    for (HFONT font : fonts_) DeleteObject(obj(font));
  }
  HFONT font(int height, const std::u16string& face, int weight = FW_NORMAL, int escapement = 0,
             BYTE charset = DEFAULT_CHARSET, BYTE pitch_family = 0) {
    HFONT f = CreateFontW(height, 0, escapement, escapement, weight, 0, 0, 0, charset, OUT_TT_ONLY_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, pitch_family, face.c_str());
    fonts_.push_back(f);
    return f;
  }
  void use(HFONT f) { SelectObject(dc_, obj(f)); }
  std::u16string face_name() {
    WCHAR name[LF_FACESIZE] = {};
    GetTextFaceW(dc_, LF_FACESIZE, name);
    return name;
  }
  // Dots of `color` inside and outside a box.
  int count(COLORREF color, RECT box, bool inside = true) {
    int n = 0;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 120; ++x) {
        const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
        if (in == inside && GetPixel(dc_, x, y) == color) ++n;
      }
    }
    return n;
  }
  void clear() {
    RECT all{0, 0, 120, 40};
    HBRUSH b = CreateSolidBrush(white);
    FillRect(dc_, &all, b);
    DeleteObject(obj(b));
  }

  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  std::vector<HFONT> fonts_;
};

TEST_F(GdiTextTest, FacesMatchByNameElseByCharacterSetPitchAndFamily) {
  struct Case {
    std::u16string asked;
    BYTE charset;
    BYTE pitch_family;
    std::u16string got;
  } cases[] = {
      {u"arial", DEFAULT_CHARSET, 0, u"Arial"},
      {u"MS SHELL DLG", DEFAULT_CHARSET, 0, u"MS Shell Dlg"},
      {u"ms sans serif", DEFAULT_CHARSET, 0, u"MS Sans Serif"},
      {u"Tahoma", DEFAULT_CHARSET, 0, u"Tahoma"},
      {u"Courier New", DEFAULT_CHARSET, 0, u"Courier New"},
      // The DejaVu faces by their own names, and the older names the usual faces stand for.
      {u"DejaVu Serif", DEFAULT_CHARSET, 0, u"DejaVu Serif"},
      {u"dejavu sans", DEFAULT_CHARSET, 0, u"DejaVu Sans"},
      {u"DejaVu Sans Mono", DEFAULT_CHARSET, 0, u"DejaVu Sans Mono"},
      {u"Times", DEFAULT_CHARSET, 0, u"Times New Roman"},
      {u"Century", DEFAULT_CHARSET, 0, u"Times New Roman"},
      {u"Courier", DEFAULT_CHARSET, 0, u"Courier New"},
      {u"Helvetica", DEFAULT_CHARSET, 0, u"Arial"},
      {u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af", SHIFTJIS_CHARSET, 0, u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af"},
      // Full-width capitals fold like ASCII ones; "@" names the same face.
      {u"\uff4d\uff53 \uff50\u30b4\u30b7\u30c3\u30af", SHIFTJIS_CHARSET, 0, u"\uff2d\uff33 \uff30\u30b4\u30b7\u30c3\u30af"},
      {u"@\uff2d\uff33 \u30b4\u30b7\u30c3\u30af", SHIFTJIS_CHARSET, 0, u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af"},
      {u"No Such Face", DEFAULT_CHARSET, FF_ROMAN | VARIABLE_PITCH, u"Times New Roman"},
      {u"No Such Face", DEFAULT_CHARSET, FIXED_PITCH, u"Courier New"},
      {u"No Such Face", DEFAULT_CHARSET, FF_MODERN, u"Courier New"},
      {u"No Such Face", SHIFTJIS_CHARSET, FIXED_PITCH, u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af"},
      {u"No Such Face", SHIFTJIS_CHARSET, VARIABLE_PITCH, u"\uff2d\uff33 \uff30\u30b4\u30b7\u30c3\u30af"},
      {u"", DEFAULT_CHARSET, 0, u"Arial"},
  };
  for (const Case& c : cases) {
    use(font(-11, c.asked, FW_NORMAL, 0, c.charset, c.pitch_family));
    EXPECT_EQ(face_name(), c.got) << std::string(c.asked.begin(), c.asked.end());
  }
}

// The serif faces draw with their serifs: an "I" is wider at its top than along its stem, where
// the sans serif one is a plain bar.
TEST_F(GdiTextTest, SerifFacesDrawTheirSerifs) {
  SetBkMode(dc_, TRANSPARENT);
  const auto widths = [&](const std::u16string& face) {
    clear();
    use(font(-30, face));
    TextOutW(dc_, 10, 2, u"I", 1);
    std::vector<int> rows;  // ink dots of each inked row, top down
    for (int y = 0; y < 40; ++y) {
      int n = 0;
      for (int x = 0; x < 120; ++x) n += GetPixel(dc_, x, y) == black ? 1 : 0;
      if (n > 0) rows.push_back(n);
    }
    return rows;
  };
  for (const std::u16string face : {u"DejaVu Serif", u"Times New Roman"}) {
    const std::vector<int> rows = widths(face);
    ASSERT_GT(rows.size(), 10u);
    EXPECT_GT(rows.front(), rows[rows.size() / 2] + 2) << std::string(face.begin(), face.end());
  }
  for (const std::u16string face : {u"DejaVu Sans", u"Arial"}) {
    const std::vector<int> rows = widths(face);
    ASSERT_GT(rows.size(), 10u);
    EXPECT_EQ(rows.front(), rows[rows.size() / 2]) << std::string(face.begin(), face.end());
  }
}

// Underline and strike-out turn with the text. What each adds to a run of spaces (which have no
// ink of their own), taken back through the escapement about the reference point, lies where it
// lies on upright text.
TEST(TurnedText, UnderlineAndStrikeOutTurnWithTheText) {
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateCompatibleBitmap(dc, 200, 200);
  SelectObject(dc, obj(bitmap));
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_BASELINE);
  struct Dot {
    double along, down;  // from the reference point (100, 100), in the text's own axes
  };
  const auto line_dots = [&](int escapement, bool underline, bool strike) {
    const RECT all{0, 0, 200, 200};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HFONT f = CreateFontW(-42, 0, escapement, escapement, FW_NORMAL, 0, underline, strike, DEFAULT_CHARSET, 0, 0, 0, 0,
                          u"Arial");
    const HGDIOBJ old = SelectObject(dc, obj(f));
    EXPECT_TRUE(TextOutW(dc, 100, 100, u"    ", 4));
    SelectObject(dc, old);
    DeleteObject(obj(f));
    const double turn = escapement * 3.14159265358979 / 1800.0;
    std::vector<Dot> dots;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) {
        if (GetPixel(dc, x, y) != black) continue;
        const double dx = x - 100, dy = y - 100;
        dots.push_back({dx * std::cos(turn) - dy * std::sin(turn), dx * std::sin(turn) + dy * std::cos(turn)});
      }
    }
    return dots;
  };
  struct Band {
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
  };
  const auto band_of = [](const std::vector<Dot>& dots) {
    Band b;
    for (const Dot& d : dots) {
      b.left = std::min(b.left, d.along), b.right = std::max(b.right, d.along);
      b.top = std::min(b.top, d.down), b.bottom = std::max(b.bottom, d.down);
    }
    return b;
  };
  for (const bool underline : {true, false}) {
    SCOPED_TRACE(underline ? "underline" : "strike-out");
    const std::vector<Dot> upright = line_dots(0, underline, !underline);
    ASSERT_GT(upright.size(), 60u);
    const Band want = band_of(upright);
    EXPECT_EQ(want.top > 0, underline);  // below the baseline, or through the letters above it
    for (const int escapement : {450, 900, 1800, 2700}) {
      SCOPED_TRACE(escapement);
      const std::vector<Dot> turned = line_dots(escapement, underline, !underline);
      EXPECT_NEAR(static_cast<double>(turned.size()), static_cast<double>(upright.size()), upright.size() * 0.25);
      const Band got = band_of(turned);
      EXPECT_NEAR(got.left, want.left, 1.5);
      EXPECT_NEAR(got.right, want.right, 1.5);
      EXPECT_NEAR(got.top, want.top, 1.5);
      EXPECT_NEAR(got.bottom, want.bottom, 1.5);
    }
  }
  DeleteDC(dc);
  DeleteObject(obj(bitmap));
}

TEST_F(GdiTextTest, CreateFontAReadsShiftJisFaceNames) {
  // "ＭＳ ゴシック" and "ＭＳ Ｐゴシック" in Shift-JIS.
  HFONT gothic = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                             "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e");
  HFONT pgothic = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0,
                              "\x82\x6c\x82\x72 \x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e");
  fonts_.push_back(gothic);
  fonts_.push_back(pgothic);
  use(gothic);
  EXPECT_EQ(face_name(), u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af");
  use(pgothic);
  EXPECT_EQ(face_name(), u"\uff2d\uff33 \uff30\u30b4\u30b7\u30c3\u30af");
  LOGFONTW lf{};
  EXPECT_EQ(GetObjectW(pgothic, sizeof lf, &lf), static_cast<int>(sizeof lf));
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"\uff2d\uff33 \uff30\u30b4\u30b7\u30c3\u30af");
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_EQ(GetObjectW(pgothic, 0, nullptr), static_cast<int>(sizeof(LOGFONTW)));
}

TEST_F(GdiTextTest, SelectObjectHandsBackTheFontBefore) {
  HFONT a = font(-11, u"Arial");
  HGDIOBJ first = SelectObject(dc_, obj(a));
  EXPECT_NE(first, nullptr);  // the system font
  EXPECT_EQ(first, GetStockObject(SYSTEM_FONT));
  EXPECT_EQ(SelectObject(dc_, obj(font(-20, u"Tahoma"))), obj(a));
  EXPECT_EQ(face_name(), u"Tahoma");
}

// The em of a negative height and the cell of a positive one, at 96 and 600 dpi, against the face's
// own OS/2 metrics.
TEST_F(GdiTextTest, MetricsComeFromTheFace) {
  for (int em : {11, 67}) {  // 8 points at 96 dpi and at 600 dpi
    FreeTypeFace ft(kSans, em);
    ASSERT_TRUE(ft.ok());
    use(font(-em, u"Arial"));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
    const long ascent = std::lround(ft.os2().usWinAscent * em / ft.upem());
    const long descent = std::lround(ft.os2().usWinDescent * em / ft.upem());
    EXPECT_EQ(tm.tmAscent, ascent) << em;
    EXPECT_EQ(tm.tmDescent, descent) << em;
    EXPECT_EQ(tm.tmHeight, ascent + descent) << em;
    EXPECT_EQ(tm.tmInternalLeading, ascent + descent - em) << em;
    EXPECT_EQ(tm.tmAveCharWidth, std::lround(ft.os2().xAvgCharWidth * em / ft.upem())) << em;
    EXPECT_EQ(tm.tmWeight, FW_NORMAL);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH);  // set for variable pitch
  }
  // A positive height is the cell.
  use(font(40, u"Arial"));
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc_, &tm));
  EXPECT_NEAR(tm.tmHeight, 40, 1);
  EXPECT_LT(tm.tmHeight - tm.tmInternalLeading, 40);
}

TEST_F(GdiTextTest, ExtentsAndWidthsAreTheFacesAdvances) {
  FreeTypeFace regular(kSans, 11);
  FreeTypeFace bold(kSansBold, 11);
  ASSERT_TRUE(regular.ok() && bold.ok());
  use(font(-11, u"MS Shell Dlg"));
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"Paper Size", 10, &size));
  EXPECT_EQ(size.cx, regular.width(u"Paper Size"));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc_, &tm);
  EXPECT_EQ(size.cy, tm.tmHeight);
  INT widths[3] = {};
  ASSERT_TRUE(GetCharWidth32W(dc_, 'A', 'C', widths));
  EXPECT_EQ(widths[0], regular.advance('A'));
  EXPECT_EQ(widths[2], regular.advance('C'));
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"", 0, &size));
  EXPECT_EQ(size.cx, 0);
  // A surrogate pair is one character.
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"a\U0001F600", 3, &size));
  EXPECT_EQ(size.cx, regular.advance('a') + regular.advance(0x1F600));

  use(font(-11, u"MS Shell Dlg", FW_BOLD));
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"Paper Size", 10, &size));
  EXPECT_EQ(size.cx, bold.width(u"Paper Size"));
  GetTextMetricsW(dc_, &tm);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
}

TEST_F(GdiTextTest, MissingFontFilesStillMeasureAndDrawNothing) {
  winplat::testing::set_font_directory(root_.host_path() / "no-fonts");
  use(font(-20, u"Arial"));
  TEXTMETRICW tm{};
  EXPECT_TRUE(GetTextMetricsW(dc_, &tm));
  EXPECT_GT(tm.tmHeight, 0);
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32W(dc_, u"abc", 3, &size));
  EXPECT_GT(size.cx, 0);
  SetBkMode(dc_, TRANSPARENT);
  EXPECT_TRUE(TextOutW(dc_, 0, 0, u"abc", 3));
  winplat::testing::set_font_directory(std::nullopt);
  EXPECT_EQ(count(black, {0, 0, 120, 40}), 0);
}

TEST_F(GdiTextTest, TextOutDrawsGlyphsInTheCellAndFillsItWhenOpaque) {
  use(font(-20, u"Arial"));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc_, &tm);
  SIZE size{};
  GetTextExtentPoint32W(dc_, u"HI", 2, &size);
  SetBkMode(dc_, TRANSPARENT);
  ASSERT_TRUE(TextOutW(dc_, 10, 5, u"HI", 2));
  const RECT cell{10, 5, 10 + size.cx, 5 + tm.tmHeight};
  EXPECT_GT(count(black, cell), 20);
  EXPECT_EQ(count(black, cell, false), 0);
  EXPECT_EQ(GetPixel(dc_, 10, 5), white);  // above the cap height

  // Opaque: the cell is the background colour where no glyph is.
  clear();
  SetBkMode(dc_, OPAQUE);
  SetBkColor(dc_, red);
  SetTextColor(dc_, green);
  ASSERT_TRUE(TextOutW(dc_, 10, 5, u"HI", 2));
  EXPECT_EQ(count(red, cell) + count(green, cell), size.cx * tm.tmHeight);
  EXPECT_GT(count(green, cell), 20);
  EXPECT_EQ(count(red, cell, false) + count(green, cell, false), 0);

  // Baseline and right alignment: the text ends at x and stands on y.
  clear();
  SetBkMode(dc_, TRANSPARENT);
  SetTextColor(dc_, black);
  EXPECT_EQ(SetTextAlign(dc_, TA_RIGHT | TA_BASELINE), static_cast<UINT>(TA_LEFT | TA_TOP));
  ASSERT_TRUE(TextOutW(dc_, 100, 30, u"HI", 2));
  EXPECT_GT(count(black, {100 - size.cx, 30 - tm.tmAscent, 100, 30}), 20);
  EXPECT_EQ(count(black, {100 - size.cx, 30 - tm.tmAscent, 100, 30}, false), 0);
}

TEST_F(GdiTextTest, ExtTextOutOpaqueAndClippedRectangles) {
  use(font(-20, u"Arial"));
  SetBkMode(dc_, TRANSPARENT);
  SetBkColor(dc_, red);
  const RECT box{0, 0, 12, 30};
  // ETO_OPAQUE fills the rectangle whatever the background mode; ETO_CLIPPED keeps the glyphs in it.
  ASSERT_TRUE(ExtTextOutW(dc_, 2, 2, ETO_OPAQUE | ETO_CLIPPED, &box, u"WWW", 3, nullptr));
  EXPECT_GT(count(black, box), 5);
  EXPECT_EQ(count(black, box, false), 0);
  EXPECT_EQ(count(red, box) + count(black, box), 12 * 30);
  EXPECT_EQ(count(red, box, false), 0);

  // Without ETO_CLIPPED the text runs past the rectangle.
  clear();
  ASSERT_TRUE(ExtTextOutW(dc_, 2, 2, ETO_OPAQUE, &box, u"WWW", 3, nullptr));
  EXPECT_GT(count(black, box, false), 5);

  // Advances given by the caller place each character.
  clear();
  const INT dx[2] = {60, 0};
  ASSERT_TRUE(ExtTextOutW(dc_, 0, 0, 0, nullptr, u"II", 2, dx));
  EXPECT_GT(count(black, {0, 0, 20, 40}), 0);
  EXPECT_GT(count(black, {60, 0, 80, 40}), 0);
  EXPECT_EQ(count(black, {20, 0, 60, 40}), 0);
}

TEST_F(GdiTextTest, DrawTextMeasuresBreaksAndAligns) {
  use(font(-11, u"MS Shell Dlg"));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc_, &tm);
  SIZE one{}, two{}, file{}, amp{};
  GetTextExtentPoint32W(dc_, u"alpha", 5, &one);
  GetTextExtentPoint32W(dc_, u"alpha beta", 10, &two);
  GetTextExtentPoint32W(dc_, u"File", 4, &file);
  GetTextExtentPoint32W(dc_, u"&File", 5, &amp);

  RECT r{5, 5, 5 + two.cx, 100};
  EXPECT_EQ(DrawTextW(dc_, u"alpha beta gamma", -1, &r, DT_WORDBREAK | DT_CALCRECT), 2 * tm.tmHeight);
  EXPECT_EQ(r.bottom, 5 + 2 * tm.tmHeight);
  EXPECT_EQ(r.right, 5 + two.cx);
  // A word wider than the line keeps a line to itself.
  r = {0, 0, one.cx - 1, 100};
  EXPECT_EQ(DrawTextW(dc_, u"alpha alpha", -1, &r, DT_WORDBREAK | DT_CALCRECT), 2 * tm.tmHeight);
  EXPECT_EQ(r.right, one.cx);
  // Line breaks, and none with DT_SINGLELINE.
  r = {0, 0, 200, 100};
  EXPECT_EQ(DrawTextW(dc_, u"alpha\r\nbeta\ngamma", -1, &r, DT_CALCRECT), 3 * tm.tmHeight);
  r = {0, 0, 200, 100};
  EXPECT_EQ(DrawTextW(dc_, u"alpha\nbeta", -1, &r, DT_CALCRECT | DT_SINGLELINE), tm.tmHeight);
  // Prefixes are not drawn ("&&" is one '&') unless DT_NOPREFIX.
  r = {0, 0, 200, 100};
  DrawTextW(dc_, u"&File", -1, &r, DT_CALCRECT);
  EXPECT_EQ(r.right, file.cx);
  r = {0, 0, 200, 100};
  DrawTextW(dc_, u"&File", -1, &r, DT_CALCRECT | DT_NOPREFIX);
  EXPECT_EQ(r.right, amp.cx);
  r = {0, 0, 200, 100};
  DrawTextW(dc_, u"&&File", -1, &r, DT_CALCRECT);
  EXPECT_EQ(r.right, amp.cx);

  // Centred both ways in a single line: the ink lies in the centred cell.
  SetBkMode(dc_, TRANSPARENT);
  RECT box{0, 0, 120, 40};
  ASSERT_GT(DrawTextW(dc_, u"alpha", 5, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
  const LONG left = (120 - one.cx) / 2, top = (40 - tm.tmHeight) / 2;
  const RECT cell{left, top, left + one.cx, top + tm.tmHeight};
  EXPECT_GT(count(black, cell), 10);
  EXPECT_EQ(count(black, cell, false), 0);
  // Right-aligned.
  clear();
  box = {0, 0, 120, 40};
  DrawTextW(dc_, u"alpha", 5, &box, DT_RIGHT | DT_SINGLELINE);
  EXPECT_GT(count(black, {120 - one.cx, 0, 120, tm.tmHeight}), 10);
  EXPECT_EQ(count(black, {120 - one.cx, 0, 120, tm.tmHeight}, false), 0);
  // The prefix underline is drawn under its character only.
  clear();
  box = {0, 0, 120, 40};
  DrawTextW(dc_, u"&__", -1, &box, DT_SINGLELINE);
  const int with_line = count(black, {0, 0, 120, 40});
  clear();
  DrawTextW(dc_, u"___", -1, &box, DT_SINGLELINE);
  EXPECT_EQ(count(black, {0, 0, 120, 40}), with_line);  // an underlined '_' looks like a '_'
}

// Boxes at the ends of a LONG's range and fonts wider than a LONG sums: every result is held at
// the range's ends, never wrapped (the sanitizers stop the test on an overflow).
TEST_F(GdiTextTest, DrawTextHoldsExtremeBoxesAndWidthsAtTheRangesEnds) {
  constexpr LONG lowest = -2147483647 - 1;
  constexpr LONG highest = 2147483647;
  struct Case {
    const char* what;
    int font_width;  // lfWidth; 0 for the face's own
    bool face_files;  // without them every character advances lfWidth
    std::u16string text;
    RECT box;
    UINT format;
    int returned;       // -1: not checked
    LONG right;         // the box's right edge afterwards
  };
  const Case cases[] = {
      {"bottom of a box spanning the range", 0, true, u"a", {0, lowest, 100, highest}, DT_SINGLELINE | DT_BOTTOM, highest, 100},
      {"centred in a box spanning the range", 0, true, u"a", {0, lowest, 100, highest}, DT_SINGLELINE | DT_VCENTER, highest,
       100},
      {"bottom of a box upside down", 0, true, u"a", {0, highest, 100, lowest}, DT_SINGLELINE | DT_BOTTOM, lowest, 100},
      {"right of a box upside down", 0, true, u"a", {highest, 0, lowest, 40}, DT_SINGLELINE | DT_RIGHT, -1, lowest},
      {"tabs of the widest font", highest, true, u"a\tb\tc", {0, 0, 0, 0}, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT, -1,
       highest},
      {"tabs of a font wider than a LONG", lowest, true, u"a\tb", {5, 0, 5, 0}, DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT,
       -1, highest},
      // The stop count takes the second byte, DT_CALCRECT's with it: the text is drawn.
      {"tab stops of 255 characters", highest, true, u"a\tb", {0, 0, 100, 40},
       DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | 0xFF00, -1, 100},
      {"a line wider than a LONG", highest, false, u"MM", {0, 0, 0, 0}, DT_SINGLELINE | DT_CALCRECT, -1, highest},
      {"tabs after a run wider than a LONG", highest, false, u"MM\tb", {0, 0, 0, 0},
       DT_SINGLELINE | DT_EXPANDTABS | DT_CALCRECT, -1, highest},
      {"lines wider than a LONG centred", highest, false, u"MM", {lowest, 0, highest, 40}, DT_SINGLELINE | DT_CENTER,
       -1, highest},
      {"tabs drawn right of a box at the end", highest, true, u"a\tb", {highest - 10, 0, highest, 40},
       DT_SINGLELINE | DT_EXPANDTABS | DT_RIGHT, -1, highest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.face_files) winplat::testing::set_font_directory(root_.host_path() / "no-fonts");
    HFONT f = CreateFontW(-11, c.font_width, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, u"MS Shell Dlg");
    fonts_.push_back(f);
    use(f);
    RECT box = c.box;
    const int returned = DrawTextW(dc_, c.text.c_str(), static_cast<int>(c.text.size()), &box, c.format);
    winplat::testing::set_font_directory(std::nullopt);
    if (c.returned != -1) {
      EXPECT_EQ(returned, c.returned);
    }
    EXPECT_EQ(box.right, c.right);
  }
}

TEST_F(GdiTextTest, TextInAPathBracketAddsOutlinesInDeviceUnits) {
  use(font(-40, u"Arial"));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc_, &tm);
  SIZE size{};
  GetTextExtentPoint32W(dc_, u"O", 1, &size);
  ASSERT_TRUE(BeginPath(dc_));
  ASSERT_TRUE(TextOutW(dc_, 10, 20, u"O", 1));
  ASSERT_TRUE(EndPath(dc_));
  const int n = GetPath(dc_, nullptr, nullptr, 0);
  ASSERT_GT(n, 0);
  std::vector<POINT> points(static_cast<std::size_t>(n));
  std::vector<BYTE> types(static_cast<std::size_t>(n));
  ASSERT_EQ(GetPath(dc_, points.data(), types.data(), n), n);
  int moves = 0, curves = 0, closes = 0;
  for (int i = 0; i < n; ++i) {
    if ((types[i] & ~PT_CLOSEFIGURE) == PT_MOVETO) ++moves;
    if ((types[i] & ~PT_CLOSEFIGURE) == PT_BEZIERTO) ++curves;
    if (types[i] & PT_CLOSEFIGURE) ++closes;
    EXPECT_GE(points[i].x, 10);
    EXPECT_LE(points[i].x, 10 + size.cx);
    EXPECT_GE(points[i].y, 20);
    EXPECT_LE(points[i].y, 20 + tm.tmHeight);
  }
  EXPECT_EQ(moves, 2);  // the outer and inner contours of the O
  EXPECT_EQ(closes, 2);
  EXPECT_GT(curves, 0);  // its quadratic pieces raised to cubics
  EXPECT_EQ(curves % 3, 0);
  EXPECT_EQ(types[0], PT_MOVETO);

  // Turned by 90 degrees counterclockwise, an "I" lies along the x axis: its baseline runs up from
  // the reference point and its cap height reaches to the left.
  use(font(-40, u"Arial", FW_NORMAL, 900));
  SetTextAlign(dc_, TA_BASELINE);
  ASSERT_TRUE(BeginPath(dc_));
  ASSERT_TRUE(TextOutW(dc_, 20, 100, u"I", 1));
  ASSERT_TRUE(EndPath(dc_));
  const int m = GetPath(dc_, nullptr, nullptr, 0);
  ASSERT_GT(m, 0);
  points.resize(static_cast<std::size_t>(m));
  types.resize(static_cast<std::size_t>(m));
  GetPath(dc_, points.data(), types.data(), m);
  LONG min_x = 1 << 20, max_x = -(1 << 20), min_y = 1 << 20, max_y = -(1 << 20);
  for (const POINT& p : points) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
  }
  EXPECT_LT(max_y, 100 + 1);  // the glyph's left side bearing moves it up from the baseline point
  EXPECT_GT(max_x - min_x, 5 * (max_y - min_y));
  EXPECT_LE(max_x, 20 + 1);  // the cap height rises to the left, away from the baseline
  EXPECT_GE(min_x, 20 - tm.tmAscent);
}

TEST_F(GdiTextTest, EnumerationsListEveryFaceAndTheVerticalForms) {
  std::vector<std::u16string> names;
  auto collect = [](const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM data) -> int {
    if (type != TRUETYPE_FONTTYPE || tm == nullptr) return 0;
    reinterpret_cast<std::vector<std::u16string>*>(data)->push_back(lf->lfFaceName);
    return 1;
  };
  EXPECT_EQ(EnumFontsW(dc_, nullptr, collect, reinterpret_cast<LPARAM>(&names)), 1);
  for (const std::u16string want : {u"Arial", u"MS Shell Dlg", u"Tahoma", u"Times New Roman", u"Courier New",
                                    u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af", u"@\uff2d\uff33 \u30b4\u30b7\u30c3\u30af",
                                    u"@\uff2d\uff33 \uff30\u30b4\u30b7\u30c3\u30af"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << std::string(want.begin(), want.end());
  }
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::u16string& n) { return n[0] == u'@'; }), 2);

  names.clear();
  LOGFONTW lf{};
  lf.lfCharSet = SHIFTJIS_CHARSET;
  EnumFontFamiliesExW(dc_, &lf, collect, reinterpret_cast<LPARAM>(&names), 0);
  EXPECT_EQ(names.size(), 4u);
  names.clear();
  EnumFontsW(dc_, u"tahoma", collect, reinterpret_cast<LPARAM>(&names));
  EXPECT_EQ(names, std::vector<std::u16string>{u"Tahoma"});
  // The callback's 0 stops the enumeration.
  int calls = 0;
  EXPECT_EQ(EnumFontsW(dc_, nullptr,
                       [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM data) -> int {
                         ++*reinterpret_cast<int*>(data);
                         return 0;
                       },
                       reinterpret_cast<LPARAM>(&calls)),
            0);
  EXPECT_EQ(calls, 1);
}

}  // namespace

namespace {

// The OS's rule on the dialog face ("MS Shell Dlg", 8 points at 96 dpi, an 11-pixel em): half the
// average width of the 52 Latin letters, rounded up from .5, and the cell height.
TEST(DialogBaseUnits, ComeFromTheDialogFaceByTheAverageWidthRule) {
  FreeTypeFace ft(kSans, 11);
  ASSERT_TRUE(ft.ok());
  const long letters = ft.width(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const long height = std::lround(ft.os2().usWinAscent * 11 / ft.upem()) + std::lround(ft.os2().usWinDescent * 11 / ft.upem());
  const LONG units = GetDialogBaseUnits();
  EXPECT_EQ(LOWORD(units), (letters / 26 + 1) / 2);
  EXPECT_EQ(HIWORD(units), height);
}

}  // namespace

namespace {

class ControlText : public user_test::UserTest {};

// A top-level window's surface, read once.
struct Surface {
  explicit Surface(HWND top) {
    winplat::testing::window_pixels(top, pixels_, width_, height_);
    GetWindowRect(top, &outer_);
  }
  // Dots of a colour in a child's part of the surface, and the rightmost column holding one
  // (from the child's left edge, one past it).
  int dots(HWND child, std::uint32_t color, LONG* right = nullptr) const {
    RECT inner;
    GetWindowRect(child, &inner);
    int n = 0;
    for (LONG y = inner.top - outer_.top; y < inner.bottom - outer_.top; ++y) {
      for (LONG x = inner.left - outer_.left; x < inner.right - outer_.left; ++x) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) continue;
        if (pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] != color) continue;
        ++n;
        if (right != nullptr) *right = std::max(*right, x - (inner.left - outer_.left) + 1);
      }
    }
    return n;
  }

 private:
  std::vector<std::uint32_t> pixels_;
  LONG width_ = 0;
  LONG height_ = 0;
  RECT outer_{};
};

TEST_F(ControlText, StaticsAndButtonsDrawTheirTextInTheirFont) {
  const HWND top = user_test::create(WS_OVERLAPPED | WS_VISIBLE, {0, 0, 300, 200});
  ASSERT_NE(top, nullptr);
  const auto child = [&](LPCWSTR cls, LPCWSTR text, DWORD style, RECT r) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           top, nullptr, nullptr, nullptr);
  };
  const HWND label = child(u"STATIC", u"Paper Size", SS_LEFT, {10, 10, 150, 30});
  const HWND empty = child(u"STATIC", u"", SS_LEFT, {10, 40, 150, 60});
  const HWND push = child(u"BUTTON", u"OK", BS_PUSHBUTTON, {10, 70, 90, 95});
  const HWND check = child(u"BUTTON", u"Collate", BS_AUTOCHECKBOX, {10, 100, 150, 120});
  const HWND disabled = child(u"STATIC", u"Paper Size", SS_LEFT | WS_DISABLED, {10, 130, 150, 150});
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  UpdateWindow(top);
  const Surface surface(top);
  const std::uint32_t text = 0x000000;
  const std::uint32_t grey = 0x808080;  // COLOR_GRAYTEXT
  LONG right = 0;
  EXPECT_GT(surface.dots(label, text, &right), 30);
  EXPECT_EQ(surface.dots(empty, text), 0);
  EXPECT_GT(surface.dots(push, text), 10);
  EXPECT_GT(surface.dots(check, text), 20);
  EXPECT_EQ(surface.dots(disabled, text), 0);
  EXPECT_GT(surface.dots(disabled, grey), 30);
  // The label's font is the one WM_SETFONT gave it: its ink ends within that font's extent.
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  GetTextExtentPoint32W(dc, u"Paper Size", 10, &size);
  DeleteDC(dc);
  EXPECT_LE(right, size.cx);
  EXPECT_GT(right, size.cx - 4);
}

}  // namespace
