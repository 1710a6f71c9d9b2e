// The engine's own composition (EngCopyBits, EngStretchBlt, EngBitBlt, EngEraseSurface) as a driver
// calls it on its temporary bitmaps: every source format through its translation into the
// device's red-green-blue order, the raster operations' truth table, masks, patterns, stretching,
// clipping, run-length sources (hostile ones too) and the fault knobs.
#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/faults.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using winplat::testing::EngineXlate;
using winplat::testing::Fault;
using winplat::testing::XlateSpec;
using Bytes = std::vector<BYTE>;

// An engine bitmap, locked for as long as it lives.
class EngBitmap {
 public:
  // The width in bytes is passed as 0 and the bits as null, so the engine picks the stride and
  // owns the memory. The surface is locked only when creation returned a handle, so so() is null
  // when either step fails.
  EngBitmap(LONG cx, LONG cy, ULONG format, FLONG fl = 0) {
    handle_ = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, fl, nullptr));
    so_ = handle_ != nullptr ? EngLockSurface(handle_) : nullptr;
  }
  // Releases in the reverse order of acquisition: unlock, then delete. The fixture's TearDown
  // compares surface counts, so a surface left behind by any test shows up there.
  ~EngBitmap() {
    if (so_ != nullptr) EngUnlockSurface(so_);
    if (handle_ != nullptr) EngDeleteSurface(handle_);
  }
  // Copying is deleted because two copies would each unlock and delete the same handle.
  EngBitmap(const EngBitmap&) = delete;
  EngBitmap& operator=(const EngBitmap&) = delete;
  SURFOBJ* so() const { return so_; }
  // pvScan0 is the top row and lDelta steps down the image, negative when rows are stored
  // bottom-up, so y counts from the top in either order. The cast to ptrdiff_t keeps the product
  // out of LONG arithmetic.
  BYTE* row(LONG y) const { return static_cast<BYTE*>(so_->pvScan0) + static_cast<std::ptrdiff_t>(y) * so_->lDelta; }
  void set_row(LONG y, const Bytes& bytes) const { std::memcpy(row(y), bytes.data(), bytes.size()); }
  // Copies the first count bytes of row y. A count above the row's width in bytes would read into
  // the padding or the next row.
  Bytes bytes(LONG y, std::size_t count) const { return Bytes(row(y), row(y) + count); }
  // A 24-bit dot's bytes as one number, first byte highest: 0xFF0000 is FF 00 00.
  ULONG dot24(LONG x, LONG y) const {
    // A dot is three bytes at offset 3 * x. There is no conversion, so the value shows the
    // target's memory order, not a colour form.
    const BYTE* p = row(y) + 3 * x;
    return (ULONG{p[0]} << 16) | (ULONG{p[1]} << 8) | p[2];
  }
  // Writes every dot of the whole bitmap in the same byte order that dot24 reads, so fill24(v)
  // followed by dot24 gives v. Padding bytes at the end of each row are left as they were.
  void fill24(ULONG bytes) const {
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y) {
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) {
        BYTE* p = row(y) + 3 * x;
        p[0] = static_cast<BYTE>(bytes >> 16), p[1] = static_cast<BYTE>(bytes >> 8), p[2] = static_cast<BYTE>(bytes);
      }
    }
  }

 private:
  HSURF handle_ = nullptr;
  SURFOBJ* so_ = nullptr;
};

// A source bitmap over bytes of exactly the given size (so that a read beyond them traps), in
// memory order; bottom-up unless top_down.
struct RawSource {
  // The data is taken by value and moved into bits, and so's pointers refer into that member. They
  // stay valid only while this object lives where it was built.
  RawSource(LONG cx, LONG cy, ULONG format, Bytes data, LONG stride, bool top_down = false)
      : bits(std::move(data)) {
    so.sizlBitmap = {cx, cy};
    so.iBitmapFormat = format;
    so.iType = STYPE_BITMAP;
    so.cjBits = static_cast<ULONG>(bits.size());
    so.pvBits = bits.data();
    so.fjBitmap = top_down ? BMF_TOPDOWN : 0;
    // Bottom-up storage has a negative lDelta and pvScan0 on the last stored row. With cy 2 and
    // stride 4, pvScan0 is bits + 4 and the image's second row is bits + 0. A stride of 0 is used
    // for run-length data, which has no scan lines.
    so.lDelta = top_down ? stride : -stride;
    so.pvScan0 = top_down || stride == 0 ? bits.data() : bits.data() + static_cast<std::ptrdiff_t>(stride) * (cy - 1);
  }
  Bytes bits;
  SURFOBJ so{};
};

// Wraps the object from create_xlate in an EngineXlate owner. TearDown requires the
// translation-object count to be zero, so every one must be destroyed within its test. EngineXlate
// also accepts nullptr for "no translation".
EngineXlate xlate(const XlateSpec& spec) { return EngineXlate(winplat::testing::create_xlate(spec)); }

// The palette entries are 0x00BBGGRR values, as the format test's colours show. The destination
// form stays at XlateSpec's default unless the caller sets dest_mode.
XlateSpec indexed(std::vector<ULONG> colours) {
  XlateSpec spec;
  spec.source_mode = PAL_INDEXED;
  spec.source_colors = std::move(colours);
  return spec;
}

// Callers pass masks only with PAL_BITFIELDS; the other modes leave all three masks zero.
XlateSpec colour_form(ULONG mode, FLONG r = 0, FLONG g = 0, FLONG b = 0) {
  XlateSpec spec;
  spec.source_mode = mode;
  spec.source_masks[0] = r, spec.source_masks[1] = g, spec.source_masks[2] = b;
  return spec;
}

// Snapshots the engine's object counts before each test so TearDown can check that the test left
// no surface or clip behind.
class EngineBlitTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = winplat::testing::engine_object_counts(); }
  void TearDown() override {
    // The fault knobs are cleared before the counts are taken, so a knob that never fired cannot
    // carry into the next test.
    winplat::testing::clear_faults();
    const auto after = winplat::testing::engine_object_counts();
    EXPECT_EQ(after.surfaces, before_.surfaces);
    EXPECT_EQ(after.clips, before_.clips);
    // Unlike surfaces and clips, translation objects are compared with zero rather than with the
    // snapshot. Any one still alive at the end fails the test.
    EXPECT_EQ(winplat::testing::brush_object_counts().xlates, 0u);
  }
  winplat::testing::EngineObjectCounts before_{};
};

// ---- Formats and translations ---------------------------------------------------------------

struct FormatCase {
  const char* name;
  ULONG format;
  LONG width;
  Bytes top_row;  // the source's top row in memory order, padded to 4 bytes
  XlateSpec spec;
  // When set, a null translation object is passed and spec is ignored.
  bool no_xlate;
  std::vector<ULONG> expected;  // the 24-bit target's dots, bytes in memory order
};

// Each case checks one source format's decoding and translation into red-first bytes. In the 1-bit
// case, 0xA0 gives dots 1, 0, 1; entry 1 is blue, 0xFF0000 as 0x00BBGGRR, which lands as bytes 00
// 00 FF, that is 0x0000FF.
TEST_F(EngineBlitTest, EveryFormatArrivesInTheDevicesRedGreenBlueOrder) {
  const std::vector<ULONG> two = {0x0000FF, 0xFF0000};  // red, blue as 0x00BBGGRR
  // In the 5-6-5 case, 0x8410 has the fields 16, 32 and 16. A field is widened by repeating its
  // top bits: 16 becomes 0x80 | 0x04 = 0x84, and the 6-bit 32 becomes 0x80 | 0x02 = 0x82, giving
  // 84 82 84.
  const std::vector<FormatCase> cases = {
      {"1 bit, first dot in the top bit", BMF_1BPP, 3, {0xA0, 0, 0, 0}, indexed(two), false,
       {0x0000FF, 0xFF0000, 0x0000FF}},
      {"4 bits, high nibble first", BMF_4BPP, 3, {0x12, 0x00, 0, 0}, indexed({0, 0x00FF00, 0x112233}), false,
       {0x00FF00, 0x332211, 0x000000}},
      {"8 bits, an index past the table is black", BMF_8BPP, 3, {2, 0, 9, 0}, indexed({0x0000FF, 1, 0x804020}), false,
       {0x204080, 0xFF0000, 0x000000}},
      {"16 bits 5-6-5", BMF_16BPP, 3, {0x00, 0xF8, 0xE0, 0x07, 0x10, 0x84, 0, 0},
       colour_form(PAL_BITFIELDS, 0xF800, 0x07E0, 0x001F), false, {0xFF0000, 0x00FF00, 0x848284}},
      {"16 bits 5-5-5", BMF_16BPP, 2, {0x00, 0x7C, 0x1F, 0x00}, colour_form(PAL_BITFIELDS, 0x7C00, 0x03E0, 0x001F),
       false, {0xFF0000, 0x0000FF}},
      {"24 bits as a DIB holds them, blue first", BMF_24BPP, 1, {0x10, 0x20, 0x30, 0}, colour_form(PAL_BGR), false,
       {0x302010}},
      {"24 bits already red first", BMF_24BPP, 1, {0x10, 0x20, 0x30, 0}, colour_form(PAL_RGB), false, {0x102030}},
      {"24 bits without a translation", BMF_24BPP, 1, {0x10, 0x20, 0x30, 0}, {}, true, {0x102030}},
      {"32 bits blue first", BMF_32BPP, 2, {0x10, 0x20, 0x30, 0x00, 0xFF, 0x00, 0x00, 0x00}, colour_form(PAL_BGR),
       false, {0x302010, 0x0000FF}},
      {"32 bits in bit fields 10-10-10", BMF_32BPP, 1, {0x00, 0x00, 0xF0, 0x3F}, colour_form(PAL_BITFIELDS, 0x3FF00000,
       0x000FFC00, 0x000003FF), false, {0xFF0000}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Two rows: the top row as given, the bottom row zero, stored bottom-up.
    Bytes bits(c.top_row.size(), 0);
    bits.insert(bits.end(), c.top_row.begin(), c.top_row.end());
    RawSource source(c.width, 2, c.format, bits, static_cast<LONG>(c.top_row.size()));
    EngBitmap target(c.width, 1, BMF_24BPP);
    EngineXlate xlo = c.no_xlate ? nullptr : xlate(c.spec);
    RECTL dest{0, 0, c.width, 1};
    POINTL from{0, 0};
    // The destination is one row high, so only the source's top row, the non-zero one, is read.
    ASSERT_TRUE(EngCopyBits(target.so(), &source.so, nullptr, xlo.get(), &dest, &from));
    for (LONG x = 0; x < c.width; ++x) EXPECT_EQ(target.dot24(x, 0), c.expected[static_cast<std::size_t>(x)]) << x;
  }
}

// Memory holds index 1 and then index 2. Bottom-up, the second memory row is the image's top, so
// target row 0 gets entry 2, green, 00 FF 00. Top-down, it gets entry 1, red, FF 00 00.
TEST_F(EngineBlitTest, RowOrderFollowsTheBitmapTopDownOrBottomUp) {
  const Bytes memory = {1, 0, 0, 0, 2, 0, 0, 0};  // first row in memory 1, second 2
  auto table = xlate(indexed({0, 0x0000FF, 0x00FF00}));
  for (const bool top_down : {false, true}) {
    SCOPED_TRACE(top_down ? "top-down" : "bottom-up");
    RawSource source(1, 2, BMF_8BPP, memory, 4, top_down);
    EngBitmap target(1, 2, BMF_24BPP);
    RECTL dest{0, 0, 1, 2};
    POINTL from{0, 0};
    ASSERT_TRUE(EngCopyBits(target.so(), &source.so, nullptr, table.get(), &dest, &from));
    EXPECT_EQ(target.dot24(0, 0), top_down ? 0xFF0000u : 0x00FF00u);
    EXPECT_EQ(target.dot24(0, 1), top_down ? 0x00FF00u : 0xFF0000u);
  }
}

// The expected values show that the default destination form keeps red in the low byte. A
// blue-first source swaps 0x00112233 into 0x00332211. A 5-6-5 full red, 0xF800, becomes 0x0000FF.
// A red-first source needs no work and is flagged trivial.
TEST_F(EngineBlitTest, TranslationObjectsTranslateEveryValueIntoTheDestinationForm) {
  auto bgr = xlate(colour_form(PAL_BGR));
  EXPECT_EQ(bgr->flXlate & XO_TRIVIAL, 0u);
  EXPECT_EQ(bgr->iSrcType, PAL_BGR);
  EXPECT_EQ(XLATEOBJ_iXlate(bgr.get(), 0x00112233), 0x00332211u);
  auto bits = xlate(colour_form(PAL_BITFIELDS, 0xF800, 0x07E0, 0x001F));
  EXPECT_EQ(XLATEOBJ_iXlate(bits.get(), 0xF800), 0x0000FFu);
  EXPECT_EQ(XLATEOBJ_iXlate(bits.get(), 0x001F), 0xFF0000u);
  auto same = xlate(colour_form(PAL_RGB));
  EXPECT_NE(same->flXlate & XO_TRIVIAL, 0u);
  // With the destination set to blue first, the table holds each palette entry already swapped:
  // 0x563412 is stored as 0x123456.
  XlateSpec to_bgr = indexed({0x0000FF, 0x563412});
  to_bgr.dest_mode = PAL_BGR;
  auto table = xlate(to_bgr);
  // Exactly XO_TABLE: no other flag, such as XO_TRIVIAL, may be set alongside it.
  EXPECT_EQ(table->flXlate, ULONG{XO_TABLE});
  ASSERT_EQ(table->cEntries, 2u);
  EXPECT_EQ(table->pulXlate[0], 0xFF0000u);
  EXPECT_EQ(table->pulXlate[1], 0x123456u);
  EXPECT_EQ(XLATEOBJ_iXlate(table.get(), 1), 0x123456u);
}

// Every palette entry is the same colour, so if the table were applied all three bytes would
// match. Getting back 7, 1 and 200 shows the indices are copied untouched.
TEST_F(EngineBlitTest, AnIndexedTargetKeepsTheSourcesIndices) {
  RawSource source(3, 1, BMF_8BPP, {7, 1, 200, 0}, 4);
  EngBitmap target(3, 1, BMF_8BPP);
  auto table = xlate(indexed(std::vector<ULONG>(256, 0x123456)));
  RECTL dest{0, 0, 3, 1};
  POINTL from{0, 0};
  ASSERT_TRUE(EngCopyBits(target.so(), &source.so, nullptr, table.get(), &dest, &from));
  EXPECT_EQ(target.bytes(0, 3), (Bytes{7, 1, 200}));
  // A colour source cannot become indices.
  RawSource colour(1, 1, BMF_24BPP, {1, 2, 3, 0}, 4);
  auto swap = xlate(colour_form(PAL_BGR));
  // Last-error is cleared first, so the code checked afterwards can only come from this call.
  SetLastError(0);
  EXPECT_FALSE(EngCopyBits(target.so(), &colour.so, nullptr, swap.get(), &dest, &from));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_SUPPORTED});
}

// ---- Raster operations ----------------------------------------------------------------------

TEST_F(EngineBlitTest, EveryRop3MeetsPatternSourceAndDestinationBitByBit) {
  // With the pattern 0xF0, the source 0xCC and the destination 0xAA, a rop3's result is its own
  // code: that is how the codes are made.
  RawSource source(1, 1, BMF_8BPP, {0xCC, 0, 0, 0}, 4);
  // A null pbrush makes this a solid brush. On an 8-bit target its colour 0xF0 is written as the
  // dot's index byte.
  BRUSHOBJ brush{0xF0, nullptr, 0};
  // rop3 * 0x101 puts the same rop3 in both bytes of the rop4, so no mask is needed. For example,
  // 0x66 (source xor destination) gives 0xCC ^ 0xAA = 0x66.
  for (ULONG rop3 = 0; rop3 < 256; ++rop3) {
    EngBitmap target(1, 1, BMF_8BPP);
    target.row(0)[0] = 0xAA;
    RECTL dest{0, 0, 1, 1};
    POINTL from{0, 0}, org{0, 0};
    ASSERT_TRUE(EngBitBlt(target.so(), &source.so, nullptr, nullptr, nullptr, &dest, &from, nullptr, &brush, &org,
                          rop3 * 0x101))
        << rop3;
    EXPECT_EQ(target.row(0)[0], rop3) << rop3;
  }
}

// The source bytes FF 00 00 go through without translation, while the brush 0x00FF00 arrives as 00
// FF 00. Pattern xor destination gives 00 FF 00 ^ 33 33 44 = 33 CC 44, and not-destination gives
// CC CC BB.
TEST_F(EngineBlitTest, Rop4CasesOnAColourSurface) {
  // Source red, brush green (0x00BBGGRR), destination blue-grey; a mask 1 0 1 0 for 0xAACC.
  RawSource source(4, 1, BMF_24BPP, {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0}, 12);
  // 0xA0 picks dots 1 0 1 0. Under 0xAACC a mask bit of 1 applies the low byte, 0xCC (source), and
  // a 0 applies the high byte, 0xAA (destination kept).
  RawSource mask(4, 1, BMF_1BPP, {0xA0, 0, 0, 0}, 4);
  BRUSHOBJ brush{0x00FF00, nullptr, 0};
  struct Case {
    ROP4 rop4;
    bool masked;
    std::vector<ULONG> expected;
  };
  const std::vector<Case> cases = {
      {0xCCCC, false, {0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000}},  // source copy
      {0xF0F0, false, {0x00FF00, 0x00FF00, 0x00FF00, 0x00FF00}},  // pattern copy
      {0x5A5A, false, {0x33CC44, 0x33CC44, 0x33CC44, 0x33CC44}},  // pattern xor destination
      {0xAACC, true, {0xFF0000, 0x333344, 0xFF0000, 0x333344}},   // source through the mask
      {0x0000, false, {0, 0, 0, 0}},
      {0x5555, false, {0xCCCCBB, 0xCCCCBB, 0xCCCCBB, 0xCCCCBB}},  // not destination
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rop4));
    EngBitmap target(4, 1, BMF_24BPP);
    target.fill24(0x333344);
    RECTL dest{0, 0, 4, 1};
    POINTL from{0, 0}, at{0, 0}, org{0, 0};
    ASSERT_TRUE(EngBitBlt(target.so(), &source.so, c.masked ? &mask.so : nullptr, nullptr, nullptr, &dest, &from,
                          &at, &brush, &org, c.rop4));
    for (LONG x = 0; x < 4; ++x) EXPECT_EQ(target.dot24(x, 0), c.expected[static_cast<std::size_t>(x)]) << x;
  }
}

// Whiteness, 0xFFFF, is accepted with every operand, point and brush null.
TEST_F(EngineBlitTest, OperandsTheRopDoesNotReadAreNotNeeded) {
  EngBitmap target(2, 1, BMF_24BPP);
  target.fill24(0x123456);
  RECTL dest{0, 0, 2, 1};
  // Black and white read nothing, not even a source.
  EXPECT_TRUE(EngBitBlt(target.so(), nullptr, nullptr, nullptr, nullptr, &dest, nullptr, nullptr, nullptr, nullptr,
                        0xFFFF));
  EXPECT_EQ(target.dot24(0, 0), 0xFFFFFFu);
  // A pattern operation without a brush, and a source operation without a source, are refused.
  SetLastError(0);
  // Pattern copy without a brush is refused with ERROR_INVALID_PARAMETER. Source copy without a
  // source, on the next call, is refused too.
  EXPECT_FALSE(EngBitBlt(target.so(), nullptr, nullptr, nullptr, nullptr, &dest, nullptr, nullptr, nullptr, nullptr,
                         0xF0F0));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  EXPECT_FALSE(EngBitBlt(target.so(), nullptr, nullptr, nullptr, nullptr, &dest, nullptr, nullptr, nullptr, nullptr,
                         0xCCCC));
  // The second dot still holds the white from the first call, so neither refused call wrote to the
  // target.
  EXPECT_EQ(target.dot24(1, 0), 0xFFFFFFu);
}

// The pattern row of target row y is (y - org.y) mod 8. Row 6 gives (6 - 2) mod 8 = 4, the hatch
// line. The x origin of 5 cannot move a horizontal line, so checking one column is enough.
TEST_F(EngineBlitTest, PatternBrushesTileFromTheBrushOrigin) {
  winplat::testing::BrushSpec spec;
  spec.hatch = HS_HORIZONTAL;  // the line on row 4 of 8
  // hatch_fore is red as 0x00BBGGRR, which is why the line reads FF 00 00 in the target.
  spec.hatch_fore = 0x0000FF;
  spec.hatch_back = 0xFFFFFF;
  winplat::testing::EngineBrush brush(winplat::testing::create_brush(spec, nullptr, nullptr));
  EngBitmap target(2, 10, BMF_24BPP);
  RECTL dest{0, 0, 2, 10};
  POINTL org{5, 2};  // rows 2 and 10 are pattern row 0, so the line falls on row 6
  ASSERT_TRUE(EngBitBlt(target.so(), nullptr, nullptr, nullptr, nullptr, &dest, nullptr, nullptr, brush.get(), &org,
                        0xF0F0));
  for (LONG y = 0; y < 10; ++y) EXPECT_EQ(target.dot24(1, y), y == 6 ? 0xFF0000u : 0xFFFFFFu) << y;
}

// ---- Stretching -----------------------------------------------------------------------------

struct StretchCase {
  const char* name;
  RECTL dest;
  RECTL src;
  ULONG mode;
  std::vector<BYTE> expected;  // the target's row of 8-bit dots
};

// The source greys are 10, 20, 40 and 80. Halving with nearest dots samples source dots 1 and 3,
// giving 20 and 80. Halftone averages the pairs: (10 + 20) / 2 = 15 and (40 + 80) / 2 = 60. When
// enlarging, halftone still repeats dots.
TEST_F(EngineBlitTest, StretchTakesTheNearestDotOrAveragesUnderHalftone) {
  // One row of four grey levels; the 24-bit target's first byte tells which one (or a blend).
  RawSource source(4, 1, BMF_24BPP, {10, 10, 10, 20, 20, 20, 40, 40, 40, 80, 80, 80}, 12);
  const std::vector<StretchCase> cases = {
      {"up twice", {0, 0, 8, 1}, {0, 0, 4, 1}, COLORONCOLOR, {10, 10, 20, 20, 40, 40, 80, 80}},
      {"down to half, nearest", {0, 0, 2, 1}, {0, 0, 4, 1}, COLORONCOLOR, {20, 80}},
      {"down to half, averaged", {0, 0, 2, 1}, {0, 0, 4, 1}, HALFTONE, {15, 60}},
      {"up under halftone stays nearest", {0, 0, 8, 1}, {0, 0, 4, 1}, HALFTONE, {10, 10, 20, 20, 40, 40, 80, 80}},
      {"an inverted target mirrors", {4, 0, 0, 1}, {0, 0, 4, 1}, COLORONCOLOR, {80, 40, 20, 10}},
      {"an inverted source mirrors", {0, 0, 4, 1}, {4, 0, 0, 1}, COLORONCOLOR, {80, 40, 20, 10}},
      {"both inverted do not", {4, 0, 0, 1}, {4, 0, 0, 1}, COLORONCOLOR, {10, 20, 40, 80}},
      {"part of the source", {0, 0, 4, 1}, {2, 0, 4, 1}, BLACKONWHITE, {40, 40, 80, 80}},
  };
  for (const StretchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The target is exactly as wide as the expected row, so every dot it holds is checked.
    const LONG w = static_cast<LONG>(c.expected.size());
    EngBitmap target(w, 1, BMF_24BPP);
    RECTL dest = c.dest, src = c.src;
    COLORADJUSTMENT ca{};
    // The colour adjustment is all zero, and ht is the halftone brush origin the call takes.
    POINTL ht{3, 3};
    ASSERT_TRUE(EngStretchBlt(target.so(), &source.so, nullptr, nullptr, nullptr, &ca, &ht, &dest, &src, nullptr,
                              c.mode));
    // Every source dot is grey with equal bytes, so the first byte of a dot identifies it.
    for (LONG x = 0; x < w; ++x) EXPECT_EQ(target.row(0)[3 * x], c.expected[static_cast<std::size_t>(x)]) << x;
  }
}

// The destination runs from 4 to 0, so it is flipped vertically, and it is twice the source's
// height. Each source row fills two target rows. Where the mask bit is 0 the target keeps its
// 0x777777.
TEST_F(EngineBlitTest, StretchMirrorsVerticallyAndHonoursAMask) {
  RawSource source(1, 2, BMF_8BPP, {2, 0, 0, 0, 1, 0, 0, 0}, 4);  // bottom-up: top dot 1, bottom 2
  RawSource mask(1, 2, BMF_1BPP, {0x80, 0, 0, 0, 0x00, 0, 0, 0}, 4);  // bottom-up: top 0, bottom 1
  auto table = xlate(indexed({0, 0x0000FF, 0x00FF00}));
  EngBitmap target(1, 4, BMF_24BPP);
  target.fill24(0x777777);
  RECTL dest{0, 4, 1, 0}, src{0, 0, 1, 2};
  POINTL at{0, 0};
  // The mask point (0, 0) lines the mask up with the source's top-left.
  ASSERT_TRUE(EngStretchBlt(target.so(), &source.so, &mask.so, nullptr, table.get(), nullptr, nullptr, &dest, &src,
                            &at, COLORONCOLOR));
  // Mirrored: the source's bottom (green, mask 1) on top, its top (red, mask 0) left out.
  EXPECT_EQ(target.dot24(0, 0), 0x00FF00u);
  EXPECT_EQ(target.dot24(0, 1), 0x00FF00u);
  EXPECT_EQ(target.dot24(0, 2), 0x777777u);
  EXPECT_EQ(target.dot24(0, 3), 0x777777u);
}

// The destination's width, INT_MAX minus INT_MIN, does not fit in a LONG. The stretch must still
// keep to the 3 x 3 target and fill its middle with the source's 0x40.
TEST_F(EngineBlitTest, HugeAndInvertedRectanglesStayInsideTheSurface) {
  RawSource source(2, 2, BMF_24BPP, Bytes(16, 0x40), 8);
  EngBitmap target(3, 3, BMF_24BPP);
  RECTL huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, src{0, 0, 2, 2};
  ASSERT_TRUE(EngStretchBlt(target.so(), &source.so, nullptr, nullptr, nullptr, nullptr, nullptr, &huge, &src, nullptr,
                            HALFTONE));
  EXPECT_EQ(target.dot24(1, 1), 0x404040u);
  RECTL inverted{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  // With an inverted rectangle and a source point at INT_MIN, no part of the source lies under the
  // target. The call succeeds and the target keeps its zero bytes.
  POINTL from{INT_MIN, 0};
  EngBitmap other(3, 3, BMF_24BPP);
  EXPECT_TRUE(EngCopyBits(other.so(), &source.so, nullptr, nullptr, &inverted, &from));
  EXPECT_EQ(other.dot24(1, 1), 0u);  // the source lies nowhere under the target
  // Erasing with the inverted rectangle still reaches dot (2, 2). The colour is written as its own
  // little-endian bytes 03 02 01 with no translation, which dot24 reads as 0x030201.
  EXPECT_TRUE(EngEraseSurface(other.so(), &inverted, 0x010203));
  EXPECT_EQ(other.dot24(2, 2), 0x030201u);
}

// ---- The row copy against the per-dot path ------------------------------------------------------

// Plain copies take the row copy; each case runs both ways and both must give the literal dots.
struct RowCopyCase {
  const char* name;
  ULONG format;
  LONG width;
  Bytes row;  // the source's only row, padded to 4 bytes
  std::optional<XlateSpec> spec;  // none: no translation object
  // The driver's object is a zeroed XLATEOBJ with only its source and destination types set, and
  // no table or masks.
  bool drivers_own;               // a translation object of the driver's: 16 bits 5-5-5 into red first
  ULONG target_format;
  Bytes expected;  // the target's row
};

// Row copy is switched back on before the base checks run, so a test that ends in dot-by-dot mode
// does not change the path later tests take.
class RowCopyTest : public EngineBlitTest {
 protected:
  void TearDown() override {
    winplat::testing::set_composition_row_copy(true);
    EngineBlitTest::TearDown();
  }
};

// In the 5-5-5 case, 0x5294 has the fields 20, 20 and 20. Each is widened as (20 << 3) | (20 >> 2)
// = 0xA5. 0x0421 widens its fields of 1 to 0x08. In 0xFFFF the bit outside the masks is ignored,
// giving FF FF FF.
TEST_F(RowCopyTest, DirectColourSourcesGiveTheSameDotsRowWiseAsDotByDot) {
  XlateSpec to_bgr = colour_form(PAL_BITFIELDS, 0xF800, 0x07E0, 0x001F);
  to_bgr.dest_mode = PAL_BGR;
  XlateSpec to_565 = colour_form(PAL_BITFIELDS, 0x7C00, 0x03E0, 0x001F);
  to_565.dest_mode = PAL_BITFIELDS;
  to_565.dest_masks[0] = 0xF800, to_565.dest_masks[1] = 0x07E0, to_565.dest_masks[2] = 0x001F;
  // In the 10-10-10 case, a field is narrowed to its top 8 bits: red 0x200 becomes 0x80 and green
  // 4 becomes 0x01. In 5-5-5 to 5-6-5, 0x5294 becomes 0xA534: red and blue stay 20, and green
  // widens to (20 << 1) | (20 >> 4) = 41.
  const std::vector<RowCopyCase> cases = {
      {"16 bits 5-5-5", BMF_16BPP, 6, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0x94, 0x52, 0x21, 0x04, 0xFF, 0xFF},
       colour_form(PAL_BITFIELDS, 0x7C00, 0x03E0, 0x001F), false, BMF_24BPP,
       {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0xA5, 0xA5, 0xA5, 0x08, 0x08, 0x08, 0xFF, 0xFF, 0xFF}},
      {"16 bits 5-6-5", BMF_16BPP, 6, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84, 0x21, 0x08, 0xFF, 0xFF},
       colour_form(PAL_BITFIELDS, 0xF800, 0x07E0, 0x001F), false, BMF_24BPP,
       {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0x84, 0x82, 0x84, 0x08, 0x04, 0x08, 0xFF, 0xFF, 0xFF}},
      {"16 bits in bit fields 4-4-4", BMF_16BPP, 3, {0x00, 0x0F, 0xF8, 0x00, 0x23, 0x01, 0, 0},
       colour_form(PAL_BITFIELDS, 0x0F00, 0x00F0, 0x000F), false, BMF_24BPP,
       {0xFF, 0, 0, 0, 0xFF, 0x88, 0x11, 0x22, 0x33}},
      {"32 bits in bit fields 10-10-10", BMF_32BPP, 2, {0x00, 0x00, 0xF0, 0x3F, 0xFF, 0x13, 0x00, 0x20},
       colour_form(PAL_BITFIELDS, 0x3FF00000, 0x000FFC00, 0x000003FF), false, BMF_24BPP,
       {0xFF, 0, 0, 0x80, 0x01, 0xFF}},
      {"the driver's own translation of 5-5-5", BMF_16BPP, 2, {0x00, 0x7C, 0x94, 0x52}, std::nullopt, true, BMF_24BPP,
       {0xFF, 0, 0, 0xA5, 0xA5, 0xA5}},
      {"5-6-5 into a 32-bit target red last", BMF_16BPP, 2, {0x00, 0xF8, 0x21, 0x08}, to_bgr, false, BMF_32BPP,
       {0, 0, 0xFF, 0, 0x08, 0x04, 0x08, 0}},
      {"5-5-5 into a 5-6-5 target", BMF_16BPP, 2, {0x00, 0x7C, 0x94, 0x52}, to_565, false, BMF_16BPP,
       {0x00, 0xF8, 0x34, 0xA5}},
      {"24 bits blue first", BMF_24BPP, 1, {0x10, 0x20, 0x30, 0}, colour_form(PAL_BGR), false, BMF_24BPP,
       {0x30, 0x20, 0x10}},
      {"24 bits as they are into 32 bits", BMF_24BPP, 1, {0x10, 0x20, 0x30, 0}, std::nullopt, false, BMF_32BPP,
       {0x10, 0x20, 0x30, 0}},
      {"32 bits as they are into 24 bits", BMF_32BPP, 1, {0x10, 0x20, 0x30, 0x40}, std::nullopt, false, BMF_24BPP,
       {0x10, 0x20, 0x30}},
      {"16 bits as they are", BMF_16BPP, 1, {0x34, 0x12, 0, 0}, std::nullopt, false, BMF_16BPP, {0x34, 0x12}},
  };
  for (const RowCopyCase& c : cases) {
    // The same inputs and expected bytes are used for both paths, so each path must match the
    // literal bytes, not just the other path.
    for (const bool rows : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (rows ? ", row-wise" : ", dot by dot"));
      winplat::testing::set_composition_row_copy(rows);
      RawSource source(c.width, 1, c.format, c.row, static_cast<LONG>(c.row.size()));
      EngBitmap target(c.width, 1, c.target_format);
      EngineXlate xlo = c.spec ? xlate(*c.spec) : nullptr;
      // own is rebuilt every pass and passed only in the driver's-own case.
      XLATEOBJ own{};
      own.iSrcType = PAL_BITFIELDS;
      own.iDstType = PAL_RGB;
      RECTL dest{0, 0, c.width, 1};
      POINTL from{0, 0};
      ASSERT_TRUE(EngCopyBits(target.so(), &source.so, nullptr, c.drivers_own ? &own : xlo.get(), &dest, &from));
      EXPECT_EQ(target.bytes(0, c.expected.size()), c.expected);
    }
  }
}

// Where the dots land is the per-dot path's: a 5-6-5 source of 7 x 5 onto a 9 x 7 target under
// offsets, clips, stretches, mirrors and sources that reach beyond their bitmap.
TEST_F(RowCopyTest, RowCopiesLandWhereTheDotByDotCopyPutsThem) {
  // The stride of 16 bytes holds 7 dots of 2 bytes, which is 14 bytes, plus 2 bytes of padding.
  // The fill i * 37 + 11 gives neighbouring bytes different values, so a dot landing one place off
  // changes the output.
  constexpr LONG kW = 7, kH = 5;
  Bytes bits(static_cast<std::size_t>(16 * kH));
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>(i * 37 + 11);
  auto bitfields = xlate(colour_form(PAL_BITFIELDS, 0xF800, 0x07E0, 0x001F));
  const RECTL pieces[] = {{0, 0, 3, 2}, {4, 1, 9, 3}, {2, 4, 6, 7}};
  const RECTL all{0, 0, 9, 7};
  struct Case {
    const char* name;
    bool top_down;
    bool stretch;
    RECTL dest;
    RECTL src;  // a copy takes its top-left
    // Only a copy's source point comes from src, through left and top; a stretch uses the whole
    // rectangle.
    int clip;   // 0 none, 1 a rectangle, 2 pieces
  };
  const std::vector<Case> cases = {
      {"a copy at an offset", false, false, {1, 1, 8, 6}, {0, 0, 0, 0}, 0},
      {"a copy that runs past the source", false, false, {0, 0, 9, 7}, {3, 2, 0, 0}, 0},
      {"a copy from before the source", true, false, {0, 0, 9, 7}, {-2, -1, 0, 0}, 0},
      {"a copy under a rectangle", false, false, {0, 0, 9, 7}, {0, 0, 0, 0}, 1},
      {"a copy under pieces", true, false, {0, 0, 9, 7}, {0, 0, 0, 0}, 2},
      {"stretched up", false, true, {0, 0, 9, 7}, {0, 0, kW, kH}, 0},
      {"stretched down", false, true, {1, 1, 5, 4}, {0, 0, kW, kH}, 0},
      {"mirrored both ways", true, true, {9, 7, 0, 0}, {0, 0, kW, kH}, 2},
      {"a source rectangle reaching out", false, true, {0, 0, 9, 7}, {-3, -1, 5, 4}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes got[2];
    for (const bool rows : {true, false}) {
      winplat::testing::set_composition_row_copy(rows);
      // The source and target are rebuilt for each path, so the second pass starts from the same
      // bytes as the first.
      RawSource source(kW, kH, BMF_16BPP, bits, 16, c.top_down);
      EngBitmap target(9, 7, BMF_24BPP);
      target.fill24(0x777777);
      CLIPOBJ* clip = nullptr;
      if (c.clip == 1) {
        clip = EngCreateClip();
        clip->iDComplexity = DC_RECT;
        clip->rclBounds = {2, 1, 7, 5};
      } else if (c.clip == 2) {
        clip = winplat::testing::clip_for_rects(pieces, 3, &all, 0);
      }
      RECTL dest = c.dest, src = c.src;
      POINTL from{c.src.left, c.src.top};
      if (c.stretch) {
        ASSERT_TRUE(EngStretchBlt(target.so(), &source.so, nullptr, clip, bitfields.get(), nullptr, nullptr, &dest,
                                  &src, nullptr, COLORONCOLOR));
      } else {
        ASSERT_TRUE(EngCopyBits(target.so(), &source.so, clip, bitfields.get(), &dest, &from));
      }
      // Deleting the clip within the pass keeps TearDown's clip count equal to the snapshot.
      if (clip != nullptr) EngDeleteClip(clip);
      Bytes& out = got[rows ? 0 : 1];
      for (LONG y = 0; y < 7; ++y) {
        // 27 bytes is 9 dots of 3 bytes, which leaves out any row padding.
        const Bytes row = target.bytes(y, 27);
        out.insert(out.end(), row.begin(), row.end());
      }
    }
    EXPECT_EQ(got[0], got[1]);
    // The two paths must match, and the result must also differ from the untouched fill, so
    // matching blank bitmaps cannot pass.
    EXPECT_NE(got[0], Bytes(got[0].size(), 0x77));
  }
}

// ---- Row-wise composition against the per-dot path -------------------------------------------

// Copies through a mask (the source where it picks 0xCC, the destination kept where it picks
// 0xAA), either way round; both paths must give the literal dots.
TEST_F(RowCopyTest, MasksPickTheSourceOrKeepTheDestination) {
  // Four reds, a mask 1 0 1 1 / 0 1 1 0 (rows top first, bottom-up in memory).
  RawSource source(4, 2, BMF_24BPP, {0x11, 0, 0, 0x22, 0, 0, 0x33, 0, 0, 0x44, 0, 0,
                                     0x55, 0, 0, 0x66, 0, 0, 0x77, 0, 0, 0x88, 0, 0}, 12);
  // Bottom-up, 0x60 (0 1 1 0) is the bottom row's mask and 0xB0 (1 0 1 1) the top row's. Top row
  // under 0xAACC: 55, kept, 77, 88. 0xCCAA picks the other way round. No mask point is passed.
  RawSource mask(4, 2, BMF_1BPP, {0x60, 0, 0, 0, 0xB0, 0, 0, 0}, 4);
  struct Case {
    ROP4 rop4;
    std::vector<ULONG> expected;  // top row, then bottom row
  };
  const std::vector<Case> cases = {
      {0xAACC, {0x550000, 0x999999, 0x770000, 0x880000, 0x999999, 0x220000, 0x330000, 0x999999}},
      {0xCCAA, {0x999999, 0x660000, 0x999999, 0x999999, 0x110000, 0x999999, 0x999999, 0x440000}},
  };
  for (const Case& c : cases) {
    for (const bool rows : {true, false}) {
      SCOPED_TRACE(std::to_string(c.rop4) + (rows ? ", row-wise" : ", dot by dot"));
      winplat::testing::set_composition_row_copy(rows);
      EngBitmap target(4, 2, BMF_24BPP);
      target.fill24(0x999999);
      RECTL dest{0, 0, 4, 2};
      POINTL from{0, 0};
      ASSERT_TRUE(EngBitBlt(target.so(), &source.so, &mask.so, nullptr, nullptr, &dest, &from, nullptr, nullptr,
                            nullptr, c.rop4));
      for (LONG y = 0; y < 2; ++y) {
        for (LONG x = 0; x < 4; ++x) EXPECT_EQ(target.dot24(x, y), c.expected[static_cast<std::size_t>(4 * y + x)]);
      }
    }
  }
}

// Random compositions, each run row-wise and dot by dot on the same bitmaps: every format as
// source (run-length data too) and target, translations, masks, raster operations, clips,
// offsets and stretches reaching outside the bitmaps. The two must leave the same bytes.
class ComposeProperty {
 public:
  // The generator is seeded, so every round is the same on each run and a failing round number can
  // be replayed.
  explicit ComposeProperty(unsigned seed) : rng_(seed) {}

  // Uniform in 0 to n - 1; n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // Uniform in lo to hi inclusive; lo must not exceed hi.
  LONG in(LONG lo, LONG hi) { return std::uniform_int_distribution<LONG>(lo, hi)(rng_); }
  BYTE byte() { return static_cast<BYTE>(pick(256)); }
  Bytes bytes(std::size_t n) {
    Bytes b(n);
    for (BYTE& v : b) v = byte();
    return b;
  }

  // Only the 32-bit format reaches the default among the formats the random test uses.
  static ULONG bits_of(ULONG format) {
    switch (format) {
      case BMF_1BPP: return 1;
      case BMF_4BPP: case BMF_4RLE: return 4;
      case BMF_8BPP: case BMF_8RLE: return 8;
      case BMF_16BPP: return 16;
      case BMF_24BPP: return 24;
      default: return 32;
    }
  }
  // Rows are padded to whole 32-bit units. Width 7 at 16 bits gives (112 + 31) / 32 * 4 = 16
  // bytes, and width 3 at 1 bit gives 4.
  static LONG stride_of(LONG width, ULONG format) { return (width * static_cast<LONG>(bits_of(format)) + 31) / 32 * 4; }

  // Run-length data of runs, absolute runs, line ends and deltas, indices 0..7 (beyond the
  // table's six: translated to 0), sometimes cut short.
  Bytes rle(bool four) {
    Bytes d;
    const int commands = pick(40);
    for (int k = 0; k < commands; ++k) {
      switch (pick(6)) {
        case 0: case 1: {
          // An encoded run: a count of 1 to 12 and one value. In the four-bit form the value holds
          // two nibbles of 0 to 7 that the run alternates.
          d.push_back(static_cast<BYTE>(1 + pick(12)));
          d.push_back(four ? static_cast<BYTE>(pick(8) << 4 | pick(8)) : static_cast<BYTE>(pick(8)));
          break;
        }
        case 2: {
          // An absolute run starts at 3 because escape values 0, 1 and 2 mean line end, end of
          // data and delta. Its data is padded to an even length.
          const int n = 3 + pick(9);
          d.push_back(0);
          d.push_back(static_cast<BYTE>(n));
          const int bytes = four ? (n + 1) / 2 : n;
          for (int i = 0; i < bytes; ++i) d.push_back(four ? static_cast<BYTE>(pick(8) << 4 | pick(8)) : static_cast<BYTE>(pick(8)));
          if ((bytes & 1) != 0) d.push_back(0);
          break;
        }
        case 3: case 4: d.insert(d.end(), {0, 0}); break;
        // A delta of 0 to 3 dots right and 0 or 1 rows.
        default: d.insert(d.end(), {0, 2, static_cast<BYTE>(pick(4)), static_cast<BYTE>(pick(2))}); break;
      }
    }
    // One time in four the data ends with 0 1. Otherwise, one time in four of those, the data is
    // cut to a random shorter length, possibly inside a command. The !d.empty() guard keeps pick
    // above zero when no commands were made.
    if (pick(4) == 0) {
      d.insert(d.end(), {0, 1});
    } else if (pick(4) == 0 && !d.empty()) {
      d.resize(static_cast<std::size_t>(pick(static_cast<int>(d.size()))));
    }
    return d;
  }

  std::mt19937 rng_;
};

TEST_F(RowCopyTest, RandomCompositionsGiveTheSameBytesRowWiseAsDotByDot) {
  ComposeProperty g(20261215);
  const ULONG formats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP, BMF_8RLE, BMF_4RLE};
  const ROP4 rops[] = {0xCCCC, 0xAACC, 0xCCAA, 0xAACC, 0xCCAA, 0xF0F0, 0x0000, 0xFFFF, 0x5555, 0x6666, 0xF0CC, 0xAAF0};
  const std::vector<ULONG> colours = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080, 0x123456, 0xFFFFFF};
  int changed = 0;
  for (int round = 0; round < 3000; ++round) {
    // Targets come only from the first six formats, so a run-length target is never made.
    const ULONG target_format = formats[g.pick(6)];
    const bool indexed_target = ComposeProperty::bits_of(target_format) <= 8;
    // Colours cannot become indices: an indexed target takes an indexed source.
    const ULONG source_format = indexed_target ? formats[(g.pick(5) + 6) % 8] : formats[g.pick(8)];
    const bool rle = source_format == BMF_8RLE || source_format == BMF_4RLE;
    const bool indexed_source = ComposeProperty::bits_of(source_format) <= 8;
    const LONG sw = g.in(1, 24), sh = g.in(1, 16), tw = g.in(1, 24), th = g.in(1, 16);
    const int operation = g.pick(4);  // copy, bit blit, stretch, erase
    // Only EngBitBlt and EngStretchBlt take a mask; each takes one in two rounds of three.
    const bool masked = operation != 0 && operation != 3 && g.pick(3) != 0;
    // The rop list repeats 0xAACC and 0xCCAA, so masked rops come up more often. Only EngBitBlt
    // receives rop4.
    const ROP4 rop4 = operation == 1 ? rops[g.pick(12)] : 0xCCCC;
    // An indexed target always goes without a translation object, since its indices are copied as
    // they are.
    const int xlate_kind = indexed_target ? 0 : g.pick(3);
    const ULONG mode = g.pick(3) == 0 ? HALFTONE : COLORONCOLOR;
    const bool source_top_down = g.pick(2) == 0, target_top_down = g.pick(2) == 0;
    const int clip_kind = g.pick(3);
    // Rectangles mostly the right way round, sometimes inverted, reaching past the bitmaps.
    const auto rect = [&](LONG w, LONG h) {
      // left is at most w - 1 and right runs from left + 1 up to w + 2, so the rectangle is
      // non-empty before the swaps. Each axis is then swapped in one round out of six.
      RECTL r{g.in(-2, w - 1), g.in(-2, h - 1), 0, 0};
      r.right = g.in(r.left + 1, w + 2), r.bottom = g.in(r.top + 1, h + 2);
      if (g.pick(6) == 0) std::swap(r.left, r.right);
      if (g.pick(6) == 0) std::swap(r.top, r.bottom);
      return r;
    };
    const RECTL dest = rect(tw, th), src = rect(sw, sh);
    // The mask's size is drawn apart from the source's, so the mask may be smaller or larger than
    // the area it covers.
    const LONG mw = g.in(1, 26), mh = g.in(1, 18);
    const bool mask_point = g.pick(2) == 0;
    const POINTL mask_at{g.in(-2, 4), g.in(-2, 4)};
    const Bytes source_bits = rle ? g.rle(source_format == BMF_4RLE)
                                  : g.bytes(static_cast<std::size_t>(ComposeProperty::stride_of(sw, source_format) * sh));
    const Bytes mask_bits = g.bytes(static_cast<std::size_t>(ComposeProperty::stride_of(mw, BMF_1BPP) * mh));
    const Bytes target_bits = g.bytes(static_cast<std::size_t>(ComposeProperty::stride_of(tw, target_format) * th));
    // pieces[0] is a vertical strip and pieces[1] a horizontal band; they may overlap. A
    // one-rectangle clip uses pieces[0] alone.
    RECTL pieces[] = {{g.in(0, tw - 1), 0, 0, g.in(1, th)}, {0, g.in(0, th - 1), g.in(1, tw), 0}};
    pieces[0].right = g.in(pieces[0].left + 1, tw + 1), pieces[1].bottom = g.in(pieces[1].top + 1, th + 1);
    const RECTL all{0, 0, tw, th};
    // The same random byte serves as the brush's solid colour and as the low byte of the erase
    // value.
    const BYTE colour_index = g.byte();
    // A translation of the source's form: its palette, or a colour form (5-6-5 or 5-5-5 for 16
    // bits, 10-10-10 for 32, red last).
    XlateSpec spec;
    if (xlate_kind != 0) {
      if (indexed_source) {
        spec = indexed(colours);
      } else if (xlate_kind == 1) {
        // Blue first into red first, red first into blue first, or blue first on both sides.
        const int order = g.pick(3);
        spec = colour_form(order == 1 ? PAL_RGB : PAL_BGR);
        if (order != 0) spec.dest_mode = PAL_BGR;
      } else if (source_format == BMF_16BPP) {
        spec = g.pick(2) == 0 ? colour_form(PAL_BITFIELDS, 0xF800, 0x07E0, 0x001F)
                              : colour_form(PAL_BITFIELDS, 0x7C00, 0x03E0, 0x001F);
      } else if (source_format == BMF_32BPP) {
        spec = colour_form(PAL_BITFIELDS, 0x3FF00000, 0x000FFC00, 0x000003FF);
      } else {
        // A 24-bit source, or any other non-16, non-32-bit colour source, falls back to a
        // blue-first translation.
        spec = colour_form(PAL_BGR);
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));

    Bytes got[2];
    BOOL ok[2] = {FALSE, FALSE};
    for (const bool rows : {true, false}) {
      winplat::testing::set_composition_row_copy(rows);
      RawSource source(sw, sh, source_format, source_bits, rle ? 0 : ComposeProperty::stride_of(sw, source_format),
                       source_top_down);
      // Run-length data has no scan lines: pvScan0 and lDelta are cleared, and the decoder has
      // only pvBits and cjBits.
      if (rle) {
        source.so.pvScan0 = nullptr;
        source.so.lDelta = 0;
      }
      RawSource mask(mw, mh, BMF_1BPP, mask_bits, ComposeProperty::stride_of(mw, BMF_1BPP));
      EngBitmap target(tw, th, target_format, target_top_down ? BMF_TOPDOWN : 0);
      // Both passes start from the same random target bytes.
      std::memcpy(target.so()->pvBits, target_bits.data(), target_bits.size());
      EngineXlate xlo = xlate_kind != 0 ? xlate(spec) : nullptr;
      CLIPOBJ* clip = nullptr;
      if (clip_kind == 1) {
        clip = EngCreateClip();
        clip->iDComplexity = DC_RECT;
        clip->rclBounds = pieces[0];
      } else if (clip_kind == 2) {
        clip = winplat::testing::clip_for_rects(pieces, 2, &all, 0);
      }
      RECTL d = dest, s = src;
      // from is used by the copy and the bit blit, s by the stretch, and org is the brush origin
      // for the bit blit.
      POINTL from{src.left, src.top}, at = mask_at, org{1, 2};
      BRUSHOBJ brush{colour_index, nullptr, 0};
      switch (operation) {
        case 0: ok[rows ? 0 : 1] = EngCopyBits(target.so(), &source.so, clip, xlo.get(), &d, &from); break;
        case 1:
          ok[rows ? 0 : 1] = EngBitBlt(target.so(), &source.so, masked ? &mask.so : nullptr, clip, xlo.get(), &d, &from,
                                       mask_point ? &at : nullptr, &brush, &org, rop4);
          break;
        case 2:
          ok[rows ? 0 : 1] = EngStretchBlt(target.so(), &source.so, masked ? &mask.so : nullptr, clip, xlo.get(),
                                           nullptr, nullptr, &d, &s, mask_point ? &at : nullptr, mode);
          break;
        // The top byte 0xFF is set above the index. The erase test shows narrower formats keeping
        // only their own low bits.
        default: ok[rows ? 0 : 1] = EngEraseSurface(target.so(), &d, 0xFF000000u | colour_index); break;
      }
      if (clip != nullptr) EngDeleteClip(clip);
      const auto* bits = static_cast<const BYTE*>(target.so()->pvBits);
      // The whole buffer, cjBits bytes including row padding, is compared, so a stray write into
      // the padding also shows up.
      got[rows ? 0 : 1].assign(bits, bits + target.so()->cjBits);
    }
    // Every round must succeed on both paths, including truncated run-length data and inverted
    // rectangles.
    ASSERT_TRUE(ok[0]);
    ASSERT_TRUE(ok[1]);
    ASSERT_EQ(got[0], got[1]);
    // Counts the rounds whose final bytes differ from where they started.
    if (got[0] != target_bits) ++changed;
  }
  // Most rounds change something, so the comparison is not of untouched bitmaps.
  EXPECT_GT(changed, 1200);
}

// ---- Clipping --------------------------------------------------------------------------------

TEST_F(EngineBlitTest, ClipObjectsLimitTheComposition) {
  RECTL all{0, 0, 4, 2};
  // Pattern-copies solid index 9 over the whole 4 x 2 target through the given clip. It returns a
  // map with '#' for painted dots and each row ended by '/'.
  const auto painted = [&](CLIPOBJ* clip) {
    EngBitmap target(4, 2, BMF_8BPP);
    BRUSHOBJ brush{9, nullptr, 0};
    EXPECT_TRUE(EngBitBlt(target.so(), nullptr, nullptr, clip, nullptr, &all, nullptr, nullptr, &brush, nullptr,
                          0xF0F0));
    std::string dots;
    for (LONG y = 0; y < 2; ++y) {
      for (LONG x = 0; x < 4; ++x) dots += target.row(y)[x] == 9 ? '#' : '.';
      dots += '/';
    }
    return dots;
  };
  EXPECT_EQ(painted(nullptr), "####/####/");
  CLIPOBJ* rect = EngCreateClip();
  ASSERT_NE(rect, nullptr);
  // Only the bounds are set and iDComplexity stays as EngCreateClip made it. The fill is then
  // limited to columns 1 and 2 of row 0.
  rect->rclBounds = {1, 0, 3, 1};
  EXPECT_EQ(painted(rect), ".##./..../");
  // With DC_TRIVIAL the same bounds are ignored and the whole target is painted.
  rect->iDComplexity = DC_TRIVIAL;
  EXPECT_EQ(painted(rect), "####/####/");
  EngDeleteClip(rect);
  const RECTL pieces[] = {{0, 0, 1, 1}, {3, 0, 4, 2}, {1, 1, 2, 2}};
  // The three rectangles cover the top-left dot, the right column and dot (1, 1), which is the map
  // the fill must show.
  CLIPOBJ* complex = winplat::testing::clip_for_rects(pieces, 3, &all, 0);
  ASSERT_NE(complex, nullptr);
  ASSERT_EQ(complex->iDComplexity, ULONG{DC_COMPLEX});
  EXPECT_EQ(painted(complex), "#..#/.#.#/");
  EngDeleteClip(complex);
}

// ---- Run-length sources ------------------------------------------------------------------------

struct RleCase {
  const char* name;
  ULONG format;
  Bytes data;
  std::vector<std::string> rows;  // top row first; '.' untouched, digits the index
};

// Rows decode bottom first. In the first case, 3 1 gives three 1s at the bottom and 0 0 ends the
// line. 0 3 2 3 4 0 is an absolute run with a pad byte, and 0 1 ends the data.
TEST_F(RowCopyTest, RunLengthSourcesDecodeWithinTheirBounds) {
  // In the delta case, 0 2 2 1 moves 2 right and 1 up, so the 6 lands at x 3 of the top row. A cut
  // absolute run draws only the bytes that are there: 0 5 1 2 gives 1 2.
  const std::vector<RleCase> cases = {
      {"runs and an absolute run, bottom row first", BMF_8RLE,
       {3, 1, 0, 0, 0, 3, 2, 3, 4, 0, 0, 1}, {"234.", "111."}},
      {"a delta skips dots and rows", BMF_8RLE, {1, 5, 0, 2, 2, 1, 1, 6, 0, 1}, {"...6", "5..."}},
      {"a run past the width stops at the edge", BMF_8RLE, {9, 7, 0, 1}, {"....", "7777"}},
      {"truncated data gives what it holds", BMF_8RLE, {2, 3, 0, 5, 1, 2}, {"....", "3312"}},
      {"an absolute run past the data's end", BMF_8RLE, {0, 200, 4}, {"....", "4..."}},
      {"a delta past the top ends it", BMF_8RLE, {0, 2, 0, 9, 1, 1}, {"....", "...."}},
      {"a dangling escape", BMF_8RLE, {2, 2, 0}, {"....", "22.."}},
      {"four bits: runs alternate nibbles", BMF_4RLE, {3, 0x12, 0, 0, 0, 3, 0x45, 0x60, 0, 1}, {"456.", "121."}},
  };
  // The identity palette puts index v in the low (red) byte of its colour, so it arrives as the
  // first byte of each 32-bit dot.
  auto table = xlate(indexed({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  for (const RleCase& c : cases) {
    for (const bool rows : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (rows ? ", row-wise" : ", dot by dot"));
      winplat::testing::set_composition_row_copy(rows);
      // Stride 0 with pvScan0 and lDelta cleared matches how the random test presents run-length
      // sources.
      RawSource source(4, 2, c.format, c.data, 0);
      source.so.pvScan0 = nullptr;
      source.so.lDelta = 0;
      EngBitmap target(4, 2, BMF_32BPP);
      // Every byte starts at 0xEE, so a dot the decoder never wrote reads as '.'.
      for (LONG y = 0; y < 2; ++y) std::memset(target.row(y), 0xEE, 16);
      RECTL dest{0, 0, 4, 2};
      POINTL from{0, 0};
      ASSERT_TRUE(EngCopyBits(target.so(), &source.so, nullptr, table.get(), &dest, &from));
      for (LONG y = 0; y < 2; ++y) {
        std::string row;
        for (LONG x = 0; x < 4; ++x) {
          const BYTE v = target.row(y)[4 * x];
          row += v == 0xEE ? '.' : static_cast<char>('0' + v);
        }
        EXPECT_EQ(row, c.rows[static_cast<std::size_t>(y)]) << y;
      }
    }
  }
}

// ---- Erasing and refusals -----------------------------------------------------------------------

TEST_F(RowCopyTest, EraseFillsWithAValueInTheSurfacesOwnFormat) {
  struct Case {
    ULONG format;
    ULONG colour;
    Bytes row1;  // the bottom row; the top one stays zero
  };
  // Each value is written in the surface's own format with no translation. 16 bits keep FF FF from
  // 0xFFFFFFFF, 24 bits store 0x123456 as 56 34 12, and 8 bits keep F7 from 0x1F7.
  const std::vector<Case> cases = {
      {BMF_16BPP, 0xFFFFFFFF, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {BMF_24BPP, 0x123456, {0, 0, 0, 0x56, 0x34, 0x12, 0x56, 0x34, 0x12}},
      {BMF_32BPP, 0x87654321, {0, 0, 0, 0, 0x21, 0x43, 0x65, 0x87, 0x21, 0x43, 0x65, 0x87}},
      {BMF_8BPP, 0x1F7, {0, 0xF7, 0xF7}},
      {BMF_4BPP, 0xA, {0x0A, 0xA0}},
      {BMF_1BPP, 1, {0x60}},
  };
  for (const Case& c : cases) {
    for (const bool rows : {true, false}) {
      SCOPED_TRACE(std::to_string(c.format) + (rows ? ", row-wise" : ", dot by dot"));
      winplat::testing::set_composition_row_copy(rows);
      EngBitmap target(3, 2, c.format);
      RECTL part{1, 1, 3, 2};
      ASSERT_TRUE(EngEraseSurface(target.so(), &part, c.colour));
      EXPECT_EQ(target.bytes(0, c.row1.size()), Bytes(c.row1.size(), 0));
      EXPECT_EQ(target.bytes(1, c.row1.size()), c.row1);
    }
  }
  RECTL part{1, 1, 3, 2};
  // A device surface with no bits must be refused with ERROR_NOT_SUPPORTED before anything is
  // written.
  SURFOBJ device{};
  device.iType = STYPE_DEVICE;
  device.sizlBitmap = {10, 10};
  device.iBitmapFormat = BMF_24BPP;
  SetLastError(0);
  EXPECT_FALSE(EngEraseSurface(&device, &part, 0));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_SUPPORTED});
}

TEST_F(EngineBlitTest, FaultKnobsFailTheNthCallWithoutComposing) {
  RawSource source(1, 1, BMF_24BPP, {9, 9, 9, 0}, 4);
  EngBitmap target(1, 1, BMF_24BPP);
  RECTL dest{0, 0, 1, 1}, src{0, 0, 1, 1};
  POINTL from{0, 0};
  // A count of 1 fails the next call. Each knob fires once, and the target keeps its zero dot.
  winplat::testing::fail_nth_call(Fault::EngCopyBits, 1);
  winplat::testing::fail_nth_call(Fault::EngStretchBlt, 1);
  winplat::testing::fail_nth_call(Fault::EngBitBlt, 1);
  SetLastError(0);
  EXPECT_FALSE(EngCopyBits(target.so(), &source.so, nullptr, nullptr, &dest, &from));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
  EXPECT_FALSE(EngStretchBlt(target.so(), &source.so, nullptr, nullptr, nullptr, nullptr, nullptr, &dest, &src,
                             nullptr, COLORONCOLOR));
  EXPECT_FALSE(EngBitBlt(target.so(), &source.so, nullptr, nullptr, nullptr, &dest, &from, nullptr, nullptr, nullptr,
                         0xCCCC));
  EXPECT_EQ(target.dot24(0, 0), 0u);
  // The copy knob fired on the first call and does not fire again, so this copy succeeds.
  EXPECT_TRUE(EngCopyBits(target.so(), &source.so, nullptr, nullptr, &dest, &from));
  EXPECT_EQ(target.dot24(0, 0), 0x090909u);

  // A count of 2 lets the first creation succeed and fails the second with
  // ERROR_NOT_ENOUGH_MEMORY.
  winplat::testing::fail_nth_call(Fault::EngCreateBitmap, 2);
  const HBITMAP first = EngCreateBitmap(SIZEL{1, 1}, 0, BMF_24BPP, 0, nullptr);
  SetLastError(0);
  EXPECT_EQ(EngCreateBitmap(SIZEL{1, 1}, 0, BMF_24BPP, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
  ASSERT_NE(first, nullptr);
  const HSURF surface = reinterpret_cast<HSURF>(first);
  winplat::testing::fail_nth_call(Fault::EngLockSurface, 1);
  winplat::testing::fail_nth_call(Fault::EngAssociateSurface, 1);
  EXPECT_EQ(EngLockSurface(surface), nullptr);
  EXPECT_FALSE(EngAssociateSurface(surface, nullptr, 0));
  // The failed lock added nothing: the one extra locked surface is the test's own target bitmap.
  EXPECT_EQ(winplat::testing::engine_object_counts().locked_surfaces, before_.locked_surfaces + 1);  // the target
  // Deleting the first bitmap here keeps TearDown's surface count equal to the snapshot.
  EXPECT_TRUE(EngDeleteSurface(surface));
}

}  // namespace
