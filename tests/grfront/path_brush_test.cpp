// Pens from the engine's line attributes, drawing attributes from its mixes, realised brushes.
#include "grfront/drawing/path_brush.h"

#include "grfront/entry/pdev.h"

#include <winplat/testing/ddi_host.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Fl fills the float member of the union and Ll below fills the long, so a test can put an integer
// where a float is expected and the reverse.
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
  // Starts at 7, which is neither TRUE nor FALSE, so each test can tell that PenFromLineAttrs
  // wrote the flag.
  BOOL wide_ = 7;

  // Builds styled attributes around the caller's entries: pstyle points into style, so the vector
  // must outlive the LINEATTRS returned. Geometric lines get a float width of 1.0, cosmetic ones
  // an integer 1.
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
    // Fills the pen with 0xAA first, so any field the conversion leaves unwritten would show,
    // wReserved included. A null LINEATTRS must give the same solid width-one pen as an explicit
    // cosmetic width of 1.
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
  // Once it is styled, a cosmetic pen reports itself as wide, unlike the unstyled width-one pen
  // above.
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
  // The miter limit is kept in 256ths, so 10.0 gives 2560. A limit of 0.5 is raised to 1.0 (256),
  // and 40000 is held to 32767 x 256 = 8388352. Widths are truncated, so 2.9 gives 2, yet 0.5
  // still gives 1. Join and cap codes of 9 fall back to 0, the code given for round.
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
  using winplat::testing::DdiHost;
  // a = 3 x 2 x 16 = 96, b = 3 x -4 x 16 = -192: (96 + 192) / 2 = 144 in 28.4, 9 dots.
  const auto scale = DdiHost::Xform(XFORML{2.0f, 0.0f, 0.0f, -4.0f, 0.0f, 0.0f});
  EXPECT_EQ(PenWidthXform(scale.get(), 3), 144);
  ASSERT_EQ(PenFromLineAttrs(pdev_.get(), &la, 0, scale.get(), &pen_, nullptr), 1);
  EXPECT_EQ(pen_.wWidth, 9);
  // A general transform is read by its diagonal alone.
  const auto general = DdiHost::Xform(XFORML{2.0f, 5.0f, 7.0f, -4.0f, 1.0f, 1.0f});
  EXPECT_EQ(PenWidthXform(general.get(), 3), 144);
  const auto tiny = DdiHost::Xform(XFORML{0.01f, 0.0f, 0.0f, 0.01f, 0.0f, 0.0f});
  ASSERT_EQ(PenFromLineAttrs(pdev_.get(), &la, 0, tiny.get(), &pen_, nullptr), 1);
  EXPECT_EQ(pen_.wWidth, 1);  // never below one dot
  // No transform, the identity or one the engine does not know: the width as it is.
  const auto identity = DdiHost::Xform(XFORML{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f});
  // A zero-filled transform object that the host did not create stands for one the engine does not
  // know.
  XFORMOBJ stranger{};
  for (XFORMOBJ* x : {static_cast<XFORMOBJ*>(nullptr), identity.get(), &stranger}) {
    // -1 means there is nothing to scale by, and the pen keeps the width of 3 unchanged.
    EXPECT_EQ(PenWidthXform(x, 3), -1);
    ASSERT_EQ(PenFromLineAttrs(pdev_.get(), &la, 0, x, &pen_, nullptr), 1);
    EXPECT_EQ(pen_.wWidth, 3);
  }
  // A moved identity is not the identity: its diagonal gives 3 x 16.
  const auto offset = DdiHost::Xform(XFORML{1.0f, 0.0f, 0.0f, 1.0f, 5.0f, 0.0f});
  EXPECT_EQ(PenWidthXform(offset.get(), 3), 48);
}

TEST_F(PenTest, DashMaskFromStyle) {
  struct Case {
    FLONG fl;
    std::vector<LONG> style;
    DWORD want;
  };
  // The style cycle is spread over the 32 bits of the mask. {3, 1} is 4 units of 8 bits each, so
  // 24 dash bits and then 8 gap bits make 0xFFFFFF00. LA_STARTGAP swaps that to 0x000000FF.
  // Geometric entries of 3.75 and 1.75 give the same mask as 3 and 1, so their fractions are
  // dropped. 0x101 is read as 1, and {1, 1} splits the mask 16 and 16.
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
  // Each of these is refused: a single entry, a 40-unit cycle, a cycle of zeros, and {256, 0},
  // whose first entry read as a byte is 0. Every refusal leaves a solid mask in the pen.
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
  // Service switch bit 0x08 alone decides. Set by itself, it makes the zero entry fail. With every
  // other bit set, the same style passes with the mask 0xFFC007FF.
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
  // The operation comes from the mix's high byte, except when that byte is 0x0B; then it comes
  // from the low byte. So 0x0D06 gives 13, 0x060D gives 6 and 0x0B07 gives 7. dwColor2 is set to
  // white in every case.
  const Case cases[] = {
      {0x0D0D, 13, 2}, {0x0707, 7, 1}, {0x0B0B, 11, 2}, {0x0D06, 13, 1},
      // A transparent background keeps the foreground's operation.
      {0x0B07, 7, 1}, {0x0B0D, 13, 1}, {0x0B06, 6, 1}, {0x0B10, 16, 1},
      {0x060D, 6, 2},  // the background half gives the operation
      {0x1010, 16, 1},  // white: 16 is a whole code, not 0
      {0x0101, 1, 1},
  };
  for (const Case& c : cases) {
    DLATTRIB a{};
    a.dwColor1 = 0x42;
    // A null PDEV is passed, so these cases show the mapping needs no device state.
    MixToAttrib(nullptr, c.mix, &a);
    EXPECT_EQ(a.sRop2, c.rop) << std::hex << c.mix;
    EXPECT_EQ(a.bDrawMode, c.mode) << std::hex << c.mix;
    EXPECT_EQ(a.dwColor2, 0xFFFFFFu);
    EXPECT_EQ(a.dwColor1, 0x42u);  // left to the caller
  }
}


// Storage for realised brushes, kept for the test's life.
struct BrushStore {
  std::vector<std::unique_ptr<BYTE[]>> blocks;
  bool fail = false;
  // This is the allocator handed to BrushRealize, with the store as its context; setting fail
  // makes it return null. Each block is filled with 0xCD, so bytes the brush leaves unwritten
  // would show. The store keeps ownership of every block, so brush pointers stay valid until the
  // fixture is destroyed.
  static void* Alloc(void* ctx, ULONG size) {
    auto* self = static_cast<BrushStore*>(ctx);
    if (self->fail) return nullptr;
    self->blocks.push_back(std::make_unique<BYTE[]>(size));
    std::memset(self->blocks.back().get(), 0xCD, size);
    return self->blocks.back().get();
  }
};

struct Pattern {
  std::vector<BYTE> bits;
  SURFOBJ so{};
  // Wraps the bytes as a SURFOBJ pattern. A bottom-up pattern gets a negative lDelta and has
  // pvScan0 on the last stored row, so the first stored row is the bottom of the image.
  Pattern(ULONG format, LONG w, LONG h, LONG stride, std::vector<BYTE> data, bool top_down = true)
      : bits(std::move(data)) {
    so.sizlBitmap = {w, h};
    so.iBitmapFormat = format;
    so.pvBits = bits.data();
    so.cjBits = static_cast<ULONG>(bits.size());
    so.lDelta = top_down ? stride : -stride;
    so.pvScan0 = top_down ? bits.data() : bits.data() + (h - 1) * stride;
    so.fjBitmap = top_down ? BMF_TOPDOWN : 0;
  }
};

// Returns row r of a 32-dot brush: 4 bytes a row for a one-bit brush (kind 2), and 96 bytes, 32
// dots of 3 bytes, for any other kind.
std::vector<BYTE> Row(const DLBRUSH* b, int r) {
  const int n = b->wKind == 2 ? 4 : 96;
  return std::vector<BYTE>(b->pBits + r * n, b->pBits + (r + 1) * n);
}

class BrushTest : public ::testing::Test {
 protected:
  std::unique_ptr<PDEV> pdev_ = std::make_unique<PDEV>();
  BrushStore store_;
  // Sixteen translation colours. Entries 0 and 1 supply the two colours of monochrome brushes, and
  // 3 and 15 are the colours the 8-bit and 4-bit colour cases pick.
  ULONG table_[16] = {0x0000FF, 0x00FF00, 0xFF0000, 0x123456, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xABCDEF};
  XLATEOBJ xlo_{0, 0, 0, 0, 16, table_};

  DLBRUSH* Realize(const Pattern* p, ULONG hatch, const XLATEOBJ* xlo) {
    return BrushRealize(pdev_.get(), p != nullptr ? &p->so : nullptr, xlo, hatch, &BrushStore::Alloc, &store_);
  }
  // Checks the header every realised brush shares: a 32-dot pattern, origin 0,0, and bits stored
  // right after the DLBRUSH in the same block.
  static void ExpectHead(const DLBRUSH* b, WORD kind, WORD bpd, DWORD fore, DWORD back) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->wKind, kind);
    EXPECT_EQ(b->wBitsPerDot, bpd);
    EXPECT_EQ(b->wPatternSize, 32);
    EXPECT_EQ(b->wOriginX, 0);
    EXPECT_EQ(b->wOriginY, 0);
    EXPECT_EQ(b->dwForeColor, fore);
    EXPECT_EQ(b->dwBackColor, back);
    EXPECT_EQ(b->pBits, reinterpret_cast<const BYTE*>(b + 1));
  }
};

using Bytes = std::vector<BYTE>;

TEST_F(BrushTest, CrossHatchAt600DpiIsScaledByFour) {
  pdev_->devmode.dmYResolution = 600;
  pdev_->devmode.dmpServiceSwitches = 0x20;
  // At 600 dpi each hatch dot becomes 4 x 4 pattern dots, so the 8-dot hatch fills the 32-dot
  // pattern exactly once. Its horizontal line covers rows 16 to 19, and its vertical line is bits
  // 0xF0 of byte 2. Entry 1 becomes the fore colour and entry 0 the back.
  const DLBRUSH* b = Realize(nullptr, HS_CROSS, &xlo_);
  ExpectHead(b, 2, 1, 0x00FF00, 0x0000FF);
  for (int r = 0; r < 32; ++r) {
    EXPECT_EQ(Row(b, r), (r >= 16 && r < 20 ? Bytes{0xFF, 0xFF, 0xFF, 0xFF} : Bytes{0x00, 0x00, 0xF0, 0x00})) << r;
  }
}

TEST_F(BrushTest, HatchScaleFollowsResolutionAndServiceSwitch) {
  struct Case {
    DWORD service;
    SHORT dpi;
    Bytes row0, row1, row8;
  };
  // With switch 0x20 the scale follows the resolution: 200 dpi gives 1, 300 and 599 give 2 (0xC0
  // is two dots), and 600 gives 4. Without the switch, every resolution shown gives 4. At scale 1
  // the 8-dot hatch repeats four times across, so all bytes of a row are alike.
  const Case cases[] = {
      {0x20, 300, {0xC0, 0x00, 0xC0, 0x00}, {0xC0, 0x00, 0xC0, 0x00}, {0x00, 0xC0, 0x00, 0xC0}},
      {0x20, 599, {0xC0, 0x00, 0xC0, 0x00}, {0xC0, 0x00, 0xC0, 0x00}, {0x00, 0xC0, 0x00, 0xC0}},
      {0x20, 200, {0x80, 0x80, 0x80, 0x80}, {0x40, 0x40, 0x40, 0x40}, {0x80, 0x80, 0x80, 0x80}},
      {0x20, 600, {0xF0, 0x00, 0x00, 0x00}, {0xF0, 0x00, 0x00, 0x00}, {0x00, 0xF0, 0x00, 0x00}},
      {0x00, 300, {0xF0, 0x00, 0x00, 0x00}, {0xF0, 0x00, 0x00, 0x00}, {0x00, 0xF0, 0x00, 0x00}},
      {0x00, 200, {0xF0, 0x00, 0x00, 0x00}, {0xF0, 0x00, 0x00, 0x00}, {0x00, 0xF0, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    pdev_->devmode.dmpServiceSwitches = c.service;
    pdev_->devmode.dmYResolution = c.dpi;
    const DLBRUSH* b = Realize(nullptr, HS_FDIAGONAL, &xlo_);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Row(b, 0), c.row0) << c.service << " " << c.dpi;
    EXPECT_EQ(Row(b, 1), c.row1) << c.service << " " << c.dpi;
    EXPECT_EQ(Row(b, 8), c.row8) << c.service << " " << c.dpi;
  }
}

TEST_F(BrushTest, EveryHatchFirstRowsAndAHatchWithoutTranslationIsBlackOnWhite) {
  // Scaled by 4: pattern row 0 is hatch row 0, pattern row 16 hatch row 4.
  const Bytes row0[6] = {{0, 0, 0, 0}, {0, 0, 0xF0, 0}, {0xF0, 0, 0, 0}, {0, 0, 0, 0x0F}, {0, 0, 0xF0, 0}, {0xF0, 0, 0, 0x0F}};
  const Bytes row16[6] = {{0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0xF0, 0}, {0, 0, 0xF0, 0}, {0, 0x0F, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF}, {0, 0x0F, 0xF0, 0}};
  for (ULONG h = 0; h < 6; ++h) {
    // With no translation, each hatch index from 0 to 5 gives black dots on white.
    const DLBRUSH* b = Realize(nullptr, h, nullptr);
    ExpectHead(b, 2, 1, 0x000000, 0xFFFFFF);
    EXPECT_EQ(Row(b, 0), row0[h]) << h;
    EXPECT_EQ(Row(b, 16), row16[h]) << h;
  }
}

TEST_F(BrushTest, OneBitPatternIsInvertedAndRepeatedInBothRowOrders) {
  const Bytes src = {0x0F, 0, 0, 0, 0xF0, 0, 0, 0, 0xAA, 0, 0, 0, 0x55, 0, 0, 0,
                     0xFF, 0, 0, 0, 0x00, 0, 0, 0, 0x81, 0, 0, 0, 0x7E, 0, 0, 0};
  Pattern top(BMF_1BPP, 8, 8, 4, src, true);
  // One-bit patterns are inverted and repeated, not scaled. The 8 x 8 source fills 32 rows by
  // repetition, so row 4 is source row 4 (0xFF inverted to 0x00) and row 13 is source row 5.
  // Against the hatch the colours swap: entry 0 is fore and entry 1 back.
  const DLBRUSH* b = Realize(&top, HS_DDI_MAX, &xlo_);
  ExpectHead(b, 2, 1, 0x0000FF, 0x00FF00);
  EXPECT_EQ(Row(b, 0), (Bytes{0xF0, 0xF0, 0xF0, 0xF0}));
  EXPECT_EQ(Row(b, 4), (Bytes{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Row(b, 13), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Row(b, 31), (Bytes{0x81, 0x81, 0x81, 0x81}));

  Pattern bottom(BMF_1BPP, 8, 8, 4, src, false);
  b = Realize(&bottom, HS_DDI_MAX, nullptr);
  ExpectHead(b, 2, 1, 0x000000, 0xFFFFFF);
  EXPECT_EQ(Row(b, 0), (Bytes{0x81, 0x81, 0x81, 0x81}));  // the source's last row on top
  EXPECT_EQ(Row(b, 31), (Bytes{0xF0, 0xF0, 0xF0, 0xF0}));
}

TEST_F(BrushTest, PatternsOfFourAndSixteenDotsAreReadThroughTheirSize) {
  // A 4-dot pattern repeats eight times each way. 0xA0 keeps its top nibble 1010, which inverts to
  // 0101, so each byte reads 0x55. Row 7 is source row 3.
  Pattern four(BMF_1BPP, 4, 4, 4, {0xA0, 0, 0, 0, 0x50, 0, 0, 0, 0xF0, 0, 0, 0, 0x00, 0, 0, 0});
  const DLBRUSH* b = Realize(&four, HS_DDI_MAX, &xlo_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Row(b, 0), (Bytes{0x55, 0x55, 0x55, 0x55}));
  EXPECT_EQ(Row(b, 1), (Bytes{0xAA, 0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(Row(b, 2), (Bytes{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Row(b, 7), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

  // The sixteen-dot pattern is all set except row 9's first 8 dots (bytes 0x0F then 0x00). After
  // inversion, rows 9 and 25 both read F0 FF twice over.
  Bytes sixteen(16 * 4, 0xFF);
  sixteen[9 * 4] = 0x0F;
  sixteen[9 * 4 + 1] = 0x00;
  Pattern big(BMF_1BPP, 16, 16, 4, sixteen);
  b = Realize(&big, HS_DDI_MAX, &xlo_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Row(b, 1), (Bytes{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Row(b, 9), (Bytes{0xF0, 0xFF, 0xF0, 0xFF}));
  EXPECT_EQ(Row(b, 25), (Bytes{0xF0, 0xFF, 0xF0, 0xFF}));

  Pattern bottom(BMF_1BPP, 16, 16, 4, sixteen, false);
  b = Realize(&bottom, HS_DDI_MAX, &xlo_);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Row(b, 22), (Bytes{0xF0, 0xFF, 0xF0, 0xFF}));  // 31 - 9
  EXPECT_EQ(Row(b, 6), (Bytes{0xF0, 0xFF, 0xF0, 0xFF}));   // 31 - 25
}

TEST_F(BrushTest, TwoColourTrueColourPatternBecomesMonochrome) {
  Bytes src;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      // Row 3 swaps which half of the row takes each colour. The bytes 11 22 33 become fore colour
      // 0x112233 and its dots become set bits, so row 0 reads 0xF0 and row 11, which is row 3
      // again, reads 0x0F.
      const bool a = r == 3 ? c >= 4 : c < 4;
      const Bytes dot = a ? Bytes{0x11, 0x22, 0x33} : Bytes{0x44, 0x55, 0x66};
      src.insert(src.end(), dot.begin(), dot.end());
    }
  }
  Pattern p(BMF_24BPP, 8, 8, 24, src);
  const DLBRUSH* b = Realize(&p, HS_DDI_MAX, &xlo_);
  ExpectHead(b, 2, 1, 0x112233, 0x445566);
  EXPECT_EQ(Row(b, 0), (Bytes{0xF0, 0xF0, 0xF0, 0xF0}));
  EXPECT_EQ(Row(b, 11), (Bytes{0x0F, 0x0F, 0x0F, 0x0F}));
}

TEST_F(BrushTest, ColourPatternsStoreThreeBytesPerDot) {
  struct Case {
    ULONG format;
    LONG stride;
    Bytes first_dots;  // the source row's first bytes; the rest of the 8x8 is zero
    Bytes want;        // the first two dots of pattern row 0
  };
  // 24-bit dots are copied as they are, and 32-bit dots drop their fourth byte. 16-bit dots spread
  // each 5-bit field as v x 255 / 31 rounded down, so 1 gives 8; the low field goes first and the
  // high field (0x7C00) last. Indexed dots take the translated colour high byte first, so 3 gives
  // 12 34 56 and 2 gives FF 00 00.
  const Case cases[] = {
      {BMF_24BPP, 24, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
      {BMF_32BPP, 32, {0x01, 0x02, 0x03, 0x99, 0x04, 0x05, 0x06, 0x99, 0x07}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
      // 5-bit fields spread over 0..255: full white stays white.
      {BMF_16BPP, 16, {0xFF, 0x7F, 0x1F, 0x00, 0x00, 0x7C}, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
      {BMF_16BPP, 16, {0x21, 0x04, 0x00, 0x7C, 0x11, 0x00}, {0x08, 0x08, 0x08, 0x00, 0x00, 0xFF}},
      {BMF_8BPP, 8, {0x03, 0x0F, 0x01}, {0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF}},
      {BMF_4BPP, 4, {0x20, 0xF0}, {0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF}},
  };
  for (const Case& c : cases) {
    Bytes src(static_cast<size_t>(c.stride) * 8, 0);
    std::copy(c.first_dots.begin(), c.first_dots.end(), src.begin());
    Pattern p(c.format, 8, 8, c.stride, src);
    const DLBRUSH* b = Realize(&p, HS_DDI_MAX, &xlo_);
    // Colour brushes are kind 3 with 24 bits a dot, a fore colour of 0 and a white back colour,
    // whatever the source format.
    ExpectHead(b, 3, 24, 0, 0xFFFFFF);
    const Bytes row0 = Row(b, 0);
    EXPECT_EQ(Bytes(row0.begin(), row0.begin() + 6), c.want) << c.format;
    EXPECT_EQ(Bytes(row0.begin() + 24, row0.begin() + 30), c.want) << c.format;  // repeated across
    const Bytes row8 = Row(b, 8);
    EXPECT_EQ(Bytes(row8.begin(), row8.begin() + 6), c.want) << c.format;
    // In the bottom-up copy the first stored row is the image's bottom row, repeated four times,
    // so it lands on pattern row 31.
    Pattern bottom(c.format, 8, 8, c.stride, src, false);
    const DLBRUSH* u = Realize(&bottom, HS_DDI_MAX, &xlo_);
    ASSERT_NE(u, nullptr);
    const Bytes last = Row(u, 31);
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 6), c.want) << c.format;
  }
}

TEST_F(BrushTest, RefusedPatterns) {
  // These are refused: an indexed pattern with no translation, a 16 x 16 one-bit pattern whose 60
  // bytes fall short of the 64 its size needs, a 24-bit stride of 20 below the 24 bytes of 8 dots,
  // a pattern index with no pattern, and a failed allocation even for a hatch.
  Pattern indexed(BMF_8BPP, 8, 8, 8, Bytes(64, 1));
  EXPECT_EQ(Realize(&indexed, HS_DDI_MAX, nullptr), nullptr);  // no translation for the indices
  Pattern short_bits(BMF_1BPP, 16, 16, 4, Bytes(60, 0));
  EXPECT_EQ(Realize(&short_bits, HS_DDI_MAX, &xlo_), nullptr);
  Pattern narrow_stride(BMF_24BPP, 8, 8, 20, Bytes(160, 0));
  EXPECT_EQ(Realize(&narrow_stride, HS_DDI_MAX, &xlo_), nullptr);
  EXPECT_EQ(Realize(nullptr, HS_DDI_MAX, &xlo_), nullptr);
  store_.fail = true;
  EXPECT_EQ(Realize(nullptr, HS_CROSS, &xlo_), nullptr);
}

}  // namespace
