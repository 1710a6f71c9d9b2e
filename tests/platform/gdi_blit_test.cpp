// Blits and DIBs on memory DCs, the reference rendering of an application's page: raster
// operations with the DC's brush, monochrome and colour sources, stretching under each mode,
// mirroring, masks, and DIBs of every kind with their row order and lower-left origin, pixel by
// pixel.
#include "platform/gdi_test_support.h"
#include "platform/platform_test_support.h"

#include <winplat/gdi.h>

#include <cstdint>
#include <cstring>

namespace {

const COLORREF black = RGB(0, 0, 0);
const COLORREF white = RGB(255, 255, 255);
const COLORREF red = RGB(255, 0, 0);
const COLORREF green = RGB(0, 255, 0);
const COLORREF blue = RGB(0, 0, 255);

using Picture = std::vector<std::string>;
using gdi_test::Bytes;

using gdi_test::Dib;
using gdi_test::make_dib;

class GdiBlitTest : public platform_test::PlatformTest, protected gdi_test::GdiObjects {
 protected:
  void SetUp() override { dc_ = canvas(6, 4, white); }
  void TearDown() override { release(); }

  // '#' black, '.' white, r g b, '?' anything else.
  static Picture picture(HDC dc, int width, int height) {
    Picture rows;
    for (int y = 0; y < height; ++y) {
      std::string row;
      for (int x = 0; x < width; ++x) {
        const COLORREF c = GetPixel(dc, x, y);
        row += c == black ? '#' : c == white ? '.' : c == red ? 'r' : c == green ? 'g' : c == blue ? 'b' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }
  Picture picture() const { return picture(dc_, 6, 4); }

  HDC dc_ = nullptr;
};

TEST_F(GdiBlitTest, BitBltCopiesThroughTheRopAndTheDestinationsClip) {
  const HDC source = canvas(3, 2, red);
  SetPixel(source, 1, 1, blue);
  ASSERT_TRUE(BitBlt(dc_, 1, 1, 3, 2, source, 0, 0, SRCCOPY));
  EXPECT_EQ(picture(), (Picture{"......", ".rrr..", ".rbr..", "......"}));
  ASSERT_TRUE(BitBlt(dc_, 1, 1, 2, 1, source, 1, 1, NOTSRCCOPY));  // not blue is yellow, not red cyan
  EXPECT_EQ(GetPixel(dc_, 1, 1), RGB(255, 255, 0));
  EXPECT_EQ(GetPixel(dc_, 2, 1), RGB(0, 255, 255));
  // SRCINVERT of red onto red leaves black; the clip keeps column 3 out.
  IntersectClipRect(dc_, 0, 0, 3, 4);
  ASSERT_TRUE(BitBlt(dc_, 1, 2, 3, 1, source, 0, 0, SRCINVERT));
  SelectClipRgn(dc_, nullptr);
  EXPECT_EQ(picture()[2], ".#?r..");
  EXPECT_EQ(GetPixel(dc_, 2, 2), RGB(255, 0, 255));  // blue xor red
}

TEST_F(GdiBlitTest, PatBltPaintsTheBrushAndInvertRectInvertsTheDestination) {
  SelectObject(dc_, keep(CreateHatchBrush(HS_CROSS, blue)));
  SetBkColor(dc_, red);
  SetBrushOrgEx(dc_, 0, 0, nullptr);
  // A negative extent counts back from the corner: columns 0..5, rows 0..3.
  ASSERT_TRUE(PatBlt(dc_, 6, 4, -6, -4, PATCOPY));
  // The cross hatch's lines run along row 3 and column 4 of its 8 x 8 cell.
  EXPECT_EQ(picture(), (Picture{"rrrrbr", "rrrrbr", "rrrrbr", "bbbbbb"}));
  RECT box{0, 0, 2, 2};
  ASSERT_TRUE(InvertRect(dc_, &box));
  EXPECT_EQ(GetPixel(dc_, 1, 1), RGB(0, 255, 255));
  ASSERT_TRUE(PatBlt(dc_, 0, 0, 6, 1, BLACKNESS));
  ASSERT_TRUE(PatBlt(dc_, 0, 3, 6, 1, WHITENESS));
  EXPECT_EQ(picture()[0], "######");
  EXPECT_EQ(picture()[3], "......");
  EXPECT_FALSE(PatBlt(dc_, 0, 0, 1, 1, SRCCOPY));  // PatBlt has no source
}

TEST_F(GdiBlitTest, MonochromeAndColourMeetByTheGdisRules) {
  // A monochrome source: 0 takes the destination's text colour, 1 its background colour.
  const HDC mono = canvas(2, 1, black, true);
  SetPixel(mono, 1, 0, white);
  SetTextColor(dc_, green);
  SetBkColor(dc_, blue);
  ASSERT_TRUE(BitBlt(dc_, 0, 0, 2, 1, mono, 0, 0, SRCCOPY));
  EXPECT_EQ(picture()[0], "gb....");
  // A colour source onto a monochrome bitmap: the source's background colour is white.
  const HDC target = canvas(3, 1, black, true);
  SetBkColor(dc_, red);
  SetPixel(dc_, 2, 0, red);
  ASSERT_TRUE(BitBlt(target, 0, 0, 3, 1, dc_, 0, 0, SRCCOPY));
  EXPECT_EQ(picture(target, 3, 1)[0], "##.");
}

TEST_F(GdiBlitTest, StretchBltScalesMirrorsAndFollowsTheStretchMode) {
  const HDC source = canvas(2, 1, red);
  SetPixel(source, 1, 0, blue);
  ASSERT_TRUE(StretchBlt(dc_, 0, 0, 4, 2, source, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(picture()[0], "rrbb..");
  EXPECT_EQ(picture()[1], "rrbb..");
  ASSERT_TRUE(StretchBlt(dc_, 5, 3, -4, 1, source, 0, 0, 2, 1, SRCCOPY));  // mirrored, ending at column 1
  EXPECT_EQ(picture()[3], ".bbrr.");
  // Shrinking: the nearest dot, or under HALFTONE the average.
  EXPECT_EQ(SetStretchBltMode(dc_, HALFTONE), BLACKONWHITE);
  EXPECT_EQ(GetStretchBltMode(dc_), HALFTONE);
  ASSERT_TRUE(StretchBlt(dc_, 5, 0, 1, 1, source, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(GetPixel(dc_, 5, 0), RGB(128, 0, 128));
  EXPECT_EQ(SetStretchBltMode(dc_, COLORONCOLOR), HALFTONE);
  ASSERT_TRUE(StretchBlt(dc_, 5, 1, 1, 1, source, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(GetPixel(dc_, 5, 1), blue);
  EXPECT_EQ(SetStretchBltMode(dc_, 9), 0);
  EXPECT_EQ(GetStretchBltMode(dc_), COLORONCOLOR);
  // The mode is part of what SaveDC keeps.
  const int saved = SaveDC(dc_);
  SetStretchBltMode(dc_, HALFTONE);
  RestoreDC(dc_, saved);
  EXPECT_EQ(GetStretchBltMode(dc_), COLORONCOLOR);
}

TEST_F(GdiBlitTest, MaskBltTakesTheForegroundWhereTheMaskIsSet) {
  const HDC source = canvas(4, 1, red);
  const BYTE mask_bits[2] = {0xA0, 0x00};  // 1 0 1 0, rows padded to 16 bits
  const HBITMAP mask = CreateBitmap(4, 1, 1, 1, mask_bits);
  keep(mask);
  // Foreground copies the source, background paints the brush.
  SelectObject(dc_, keep(CreateSolidBrush(blue)));
  ASSERT_TRUE(MaskBlt(dc_, 1, 0, 4, 1, source, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, PATCOPY)));
  EXPECT_EQ(picture()[0], ".rbrb.");
  // Without a mask, the foreground operation alone.
  ASSERT_TRUE(MaskBlt(dc_, 0, 1, 2, 1, source, 0, 0, nullptr, 0, 0, MAKEROP4(SRCCOPY, PATCOPY)));
  EXPECT_EQ(picture()[1], "rr....");
  // A colour bitmap is no mask.
  EXPECT_FALSE(MaskBlt(dc_, 0, 0, 1, 1, source, 0, 0, reinterpret_cast<HBITMAP>(keep(CreateCompatibleBitmap(dc_, 1, 1))),
                       0, 0, MAKEROP4(SRCCOPY, PATCOPY)));
}

// A monochrome bitmap made from bits keeps them as given until its dots are needed: as a mask
// it must act the same before and after it is selected into a DC, whatever the bits padding its
// rows hold.
TEST_F(GdiBlitTest, AMaskFromBitsActsAlikeBeforeAndAfterItIsSelected) {
  // 11 dots a row: 1011 0101 111, 0000 0000 111; the padding bits after them are set in row 0.
  const BYTE bits[4] = {0xB5, 0xFF, 0x00, 0xE1};
  const HBITMAP mask = CreateBitmap(11, 2, 1, 1, bits);
  ASSERT_NE(mask, nullptr);
  keep(mask);
  const HDC source = canvas(11, 2, red);
  const Picture expected = {"r.rr.r.rrrr", "........rrr"};
  const auto masked = [&] {
    const HDC target = canvas(11, 2, white);
    EXPECT_TRUE(MaskBlt(target, 0, 0, 11, 2, source, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
    return picture(target, 11, 2);
  };
  EXPECT_EQ(masked(), expected);
  const HDC holder = CreateCompatibleDC(nullptr);
  SelectObject(holder, reinterpret_cast<HGDIOBJ>(mask));
  EXPECT_EQ(picture(holder, 11, 2), (Picture{".#..#.#....", "########..."}));
  DeleteDC(holder);
  EXPECT_EQ(masked(), expected);
}

struct DibCase {
  const char* name;
  Dib dib;
  Picture expected;  // the 6 x 4 canvas's top two rows after a 3 x 2 StretchDIBits at (0, 0)
};

TEST_F(GdiBlitTest, StretchDibitsDrawsEveryKindOfDib) {
  const std::vector<DibCase> cases = {
      {"24-bit bottom-up photo, blue first",
       make_dib(3, 2, 24, BI_RGB, {}, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}),
       {"#.#...", "bgr..."}},
      {"24-bit top-down", make_dib(3, -2, 24, BI_RGB, {}, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}),
       {"bgr...", "#.#..."}},
      {"8-bit palette", make_dib(3, 2, 8, BI_RGB, {0xFF0000, 0x00FF00, 0x0000FF}, {2, 1, 0, 0, 0, 0, 1, 0}),
       {"rrg...", "bgr..."}},
      {"1-bit tile", make_dib(3, 2, 1, BI_RGB, {0x000000, 0xFFFFFF}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}),
       {"#.#...", ".#...."}},
      {"4-bit", make_dib(3, 2, 4, BI_RGB, {0, 0xFF0000, 0x0000FF}, {0x12, 0x00, 0, 0, 0x21, 0x10, 0, 0}),
       {"brr...", "rb#..."}},
      {"16-bit 5-6-5 bit fields",
       [] {
         Dib d = make_dib(3, 2, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F},
                          {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0});
         return d;
       }(),
       {"#.#...", "rgb..."}},
      {"16-bit 5-5-5", make_dib(3, 2, 16, BI_RGB, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0, 0}),
       {"......", "rgb..."}},
      {"32-bit with a fourth byte", make_dib(3, 2, 32, BI_RGB, {}, {0, 0, 0xFF, 0x55, 0, 0xFF, 0, 0x66, 0xFF, 0, 0, 0x77,
                                                                   0, 0, 0, 0x12, 0xFF, 0xFF, 0xFF, 0x34, 0, 0, 0, 0x56}),
       {"#.#...", "rgb..."}},
      {"RLE8 with a delta", make_dib(3, 2, 8, BI_RLE8, {0xFF0000, 0x00FF00, 0x0000FF}, {3, 2, 0, 0, 1, 0, 0, 2, 1, 0, 1, 1, 0, 1}),
       {"r.g...", "bbb..."}},
  };
  for (const DibCase& c : cases) {
    SCOPED_TRACE(c.name);
    RECT all{0, 0, 6, 4};
    FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ASSERT_EQ(StretchDIBits(dc_, 0, 0, 3, 2, 0, 0, 3, 2, c.dib.bits.data(), c.dib.info(), DIB_RGB_COLORS, SRCCOPY), 2);
    const Picture got = picture();
    EXPECT_EQ(got[0], c.expected[0]);
    EXPECT_EQ(got[1], c.expected[1]);
  }
}

TEST_F(GdiBlitTest, DibRectanglesStandOnTheLowerLeftCornerOfABottomUpDib) {
  // Rows from the bottom: 0 red, 1 green, 2 blue.
  const Dib dib = make_dib(1, 3, 8, BI_RGB, {0xFF0000, 0x00FF00, 0x0000FF}, {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0});
  ASSERT_EQ(StretchDIBits(dc_, 0, 0, 1, 2, 0, 0, 1, 2, dib.bits.data(), dib.info(), DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(picture(dc_, 1, 2), (Picture{"g", "r"}));
  // Stretched twice and mirrored vertically by a negative source height.
  ASSERT_TRUE(StretchDIBits(dc_, 1, 0, 1, 4, 0, 3, 1, -2, dib.bits.data(), dib.info(), DIB_RGB_COLORS, SRCCOPY));
  EXPECT_EQ(picture(), (Picture{"gg....", "rg....", ".b....", ".b...."}));
  // SetDIBitsToDevice with the lines given in two bands: each lands where it belongs.
  RECT all{0, 0, 6, 4};
  FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(SetDIBitsToDevice(dc_, 2, 0, 1, 3, 0, 0, 0, 2, dib.bits.data(), dib.info(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(picture(), (Picture{"......", "..g...", "..r...", "......"}));
  EXPECT_EQ(SetDIBitsToDevice(dc_, 2, 0, 1, 3, 0, 0, 2, 1, dib.bits.data() + 8, dib.info(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(picture(), (Picture{"..b...", "..g...", "..r...", "......"}));
  // A header the call cannot read draws nothing.
  Dib bad = dib;
  reinterpret_cast<BITMAPINFOHEADER*>(bad.header.data())->biBitCount = 7;
  EXPECT_EQ(StretchDIBits(dc_, 0, 0, 1, 1, 0, 0, 1, 1, bad.bits.data(), bad.info(), DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST_F(GdiBlitTest, ColourAdjustmentIsKeptAsSet) {
  COLORADJUSTMENT ca{};
  ASSERT_TRUE(GetColorAdjustment(dc_, &ca));
  EXPECT_EQ(ca.caSize, sizeof(COLORADJUSTMENT));
  EXPECT_EQ(ca.caRedGamma, 10000);
  ca.caContrast = 50;
  ca.caBrightness = -20;
  ASSERT_TRUE(SetColorAdjustment(dc_, &ca));
  COLORADJUSTMENT back{};
  ASSERT_TRUE(GetColorAdjustment(dc_, &back));
  EXPECT_EQ(back.caContrast, 50);
  EXPECT_EQ(back.caBrightness, -20);
  ca.caSize = 3;
  EXPECT_FALSE(SetColorAdjustment(dc_, &ca));
}

}  // namespace
