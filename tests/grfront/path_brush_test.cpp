// Pens from the engine's line attributes and drawing attributes from its mixes.
#include "grfront/drawing/path_brush.h"

#include "grfront/entry/pdev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

FLOAT_LONG Fl(FLOAT e) {
  FLOAT_LONG v;
  v.e = e;
  return v;
}
FLOAT_LONG Ll(LONG l) {
  FLOAT_LONG v;
  v.l = l;
  return v;
}

class PenTest : public ::testing::Test {
 protected:
  std::unique_ptr<PDEV> pdev_ = std::make_unique<PDEV>();
  DLPEN pen_{};
  BOOL wide_ = 7;

  LINEATTRS Styled(FLONG fl, std::vector<FLOAT_LONG>& style) {
    LINEATTRS la{};
    la.fl = fl;
    la.elWidth = (fl & LA_GEOMETRIC) ? Fl(1.0f) : Ll(1);
    la.cstyle = static_cast<ULONG>(style.size());
    la.pstyle = style.data();
    return la;
  }
};

TEST_F(PenTest, CosmeticWidthOneIsSolidRoundAndThin) {
  LINEATTRS la{};
  la.elWidth = Ll(1);
  for (const LINEATTRS* attrs : {static_cast<const LINEATTRS*>(nullptr), static_cast<const LINEATTRS*>(&la)}) {
    std::memset(&pen_, 0xAA, sizeof pen_);
    ASSERT_EQ(PenFromLineAttrs(pdev_.get(), attrs, 0x123456, nullptr, &pen_, &wide_), 1);
    EXPECT_EQ(pen_.wKind, 0);
    EXPECT_EQ(pen_.wJoin, 0);
    EXPECT_EQ(pen_.wCap, 0);
    EXPECT_EQ(pen_.wWidth, 1);
    EXPECT_EQ(pen_.wReserved, 0);
    EXPECT_EQ(pen_.dwMiterLimit, 256u);
    EXPECT_EQ(pen_.dwDashMask, 0xFFFFFFFFu);
    EXPECT_EQ(pen_.dwColor, 0x123456u);
    EXPECT_FALSE(wide_);
  }
}

TEST_F(PenTest, CosmeticStyledPenTakesIntegerWidth) {
  LINEATTRS la{};
  la.fl = LA_STYLED;
  la.elWidth = Ll(0x10003);  // only the low 16 bits count
  ASSERT_EQ(PenFromLineAttrs(pdev_.get(), &la, 0, nullptr, &pen_, &wide_), 1);
  EXPECT_EQ(pen_.wWidth, 3);
  EXPECT_TRUE(wide_);
}

TEST_F(PenTest, GeometricJoinCapMiterAndWidth) {
  struct Case {
    ULONG join, cap;
    FLOAT miter;
    FLOAT_LONG width;
    WORD want_join, want_cap, want_width;
    DWORD want_miter;
  };
  const Case cases[] = {
      {JOIN_BEVEL, ENDCAP_SQUARE, 0.5f, Fl(2.9f), 1, 2, 2, 256},
      {JOIN_MITER, ENDCAP_BUTT, 40000.0f, Fl(7.0f), 2, 1, 7, 8388352},
      {JOIN_ROUND, ENDCAP_ROUND, 10.0f, Fl(0.5f), 0, 0, 1, 2560},
      {9, 9, 1.0f, Ll(5), 0, 0, 5, 256},  // integer width stored in the float field
  };
  for (const Case& c : cases) {
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.iJoin = c.join;
    la.iEndCap = c.cap;
    la.eMiterLimit = c.miter;
    la.elWidth = c.width;
    ASSERT_EQ(PenFromLineAttrs(pdev_.get(), &la, 0, nullptr, &pen_, &wide_), 1);
    EXPECT_EQ(pen_.wJoin, c.want_join);
    EXPECT_EQ(pen_.wCap, c.want_cap);
    EXPECT_EQ(pen_.wWidth, c.want_width);
    EXPECT_EQ(pen_.dwMiterLimit, c.want_miter);
    EXPECT_TRUE(wide_);  // a geometric pen is always wide
  }
}

TEST_F(PenTest, GeometricWidthGoesThroughTheTransform) {
  LINEATTRS la{};
  la.fl = LA_GEOMETRIC;
  la.elWidth = Fl(3.0f);
  FLOATOBJ_XFORM x{};
  x.eM11 = 2.0f;
  x.eM22 = -4.0f;
  // a = 3 x 2 x 16 = 96, b = 3 x -4 x 16 = -192: (96 + 192) / 2 = 144 in 28.4, 9 dots.
  EXPECT_EQ(PenWidthXform(&x, 3), 144);
  EXPECT_EQ(PenWidthXform(nullptr, 3), -1);
  ASSERT_EQ(PenFromLineAttrs(pdev_.get(), &la, 0, &x, &pen_, nullptr), 1);
  EXPECT_EQ(pen_.wWidth, 9);
  x.eM11 = 0.01f;
  x.eM22 = 0.01f;
  ASSERT_EQ(PenFromLineAttrs(pdev_.get(), &la, 0, &x, &pen_, nullptr), 1);
  EXPECT_EQ(pen_.wWidth, 1);  // never below one dot
}

TEST_F(PenTest, DashMaskFromStyle) {
  struct Case {
    FLONG fl;
    std::vector<LONG> style;
    DWORD want;
  };
  const Case cases[] = {
      {LA_STYLED, {3, 1}, 0xFFFFFF00},
      {LA_STYLED | LA_STARTGAP, {3, 1}, 0x000000FF},
      {LA_GEOMETRIC, {3, 1}, 0xFFFFFF00},
      // 2, 2, 2 after the zero takes its successor: dots 0-9 and 21-31 of a 6-unit cycle.
      {LA_STYLED, {2, 0, 2}, 0xFFC007FF},
      {LA_STYLED, {2, 0}, 0xFFFFFFFF},  // a last zero stays: one dash over the whole cycle
      {LA_STYLED, {0x101, 1}, 0xFFFF0000},  // entries are bytes
  };
  for (const Case& c : cases) {
    std::vector<FLOAT_LONG> style;
    for (LONG v : c.style) style.push_back((c.fl & LA_GEOMETRIC) ? Fl(static_cast<FLOAT>(v) + 0.75f) : Ll(v));
    LINEATTRS la = Styled(c.fl, style);
    ASSERT_EQ(PenFromLineAttrs(pdev_.get(), &la, 0, nullptr, &pen_, nullptr), 1) << std::hex << c.want;
    EXPECT_EQ(pen_.dwDashMask, c.want);
  }
}

TEST_F(PenTest, UnusableStylesFailAndKeepASolidMask) {
  const std::vector<std::vector<LONG>> bad = {{5}, {20, 20}, {0, 0}, {256, 0}};
  for (const auto& entries : bad) {
    std::vector<FLOAT_LONG> style;
    for (LONG v : entries) style.push_back(Ll(v));
    LINEATTRS la = Styled(LA_STYLED, style);
    EXPECT_EQ(PenFromLineAttrs(pdev_.get(), &la, 0, nullptr, &pen_, nullptr), 0);
    EXPECT_EQ(pen_.dwDashMask, 0xFFFFFFFFu);
  }
}

TEST_F(PenTest, ZeroEntryFailsOnlyWithStrictDashService) {
  std::vector<FLOAT_LONG> style = {Ll(2), Ll(0), Ll(2)};
  LINEATTRS la = Styled(LA_STYLED, style);
  pdev_->devmode.dmpServiceSwitches = 0x08;
  EXPECT_EQ(PenFromLineAttrs(pdev_.get(), &la, 0, nullptr, &pen_, nullptr), 0);
  pdev_->devmode.dmpServiceSwitches = ~DWORD{0x08};
  EXPECT_EQ(PenFromLineAttrs(pdev_.get(), &la, 0, nullptr, &pen_, nullptr), 1);
  EXPECT_EQ(pen_.dwDashMask, 0xFFC007FFu);
}

TEST(MixTest, RasterOperationAndDrawingMode) {
  struct Case {
    MIX mix;
    SHORT rop;
    BYTE mode;
  };
  const Case cases[] = {
      {0x0D0D, 13, 2}, {0x0707, 7, 1}, {0x0B0B, 11, 2}, {0x0B07, 13, 1}, {0x0D06, 13, 1},
      {0x060D, 6, 2},  // the background half gives the operation
      {0x1010, 16, 1},  // white: 16 is a whole code, not 0
      {0x0101, 1, 1},
  };
  for (const Case& c : cases) {
    DLATTRIB a{};
    a.dwColor1 = 0x42;
    MixToAttrib(nullptr, c.mix, &a);
    EXPECT_EQ(a.sRop2, c.rop) << std::hex << c.mix;
    EXPECT_EQ(a.bDrawMode, c.mode) << std::hex << c.mix;
    EXPECT_EQ(a.dwColor2, 0xFFFFFFu);
    EXPECT_EQ(a.dwColor1, 0x42u);  // left to the caller
  }
}

}  // namespace
