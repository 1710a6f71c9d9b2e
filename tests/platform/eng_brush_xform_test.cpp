// Brush, colour translation and transform objects as a driver meets them: the realisation asked
// of the driver once per brush with the pattern surface and translation the brush was made
// with, the engine's hatch surfaces, realisation memory that lives and dies with the brush, and
// transforms read and applied.
#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/faults.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using winplat::testing::BrushSpec;
using winplat::testing::DdiHost;
using winplat::testing::EngineBrush;
using winplat::testing::Fault;
using Bytes = std::vector<BYTE>;

// What the stand-in driver saw of its last realisation call.
struct Seen {
  // Counts realisation calls, which lets tests show that the driver is asked only once per brush.
  int calls = 0;
  SURFOBJ pattern{};
  // A copy of cjBits bytes from pvBits, taken while the call runs.
  Bytes bits;
  bool had_xlate = false;
  XLATEOBJ xlate{};
  // Each translation entry read back through XLATEOBJ_iXlate, for indices 0 to cEntries - 1.
  std::vector<ULONG> table;
  ULONG hatch = 0;
  SURFOBJ* target = nullptr;
  // The value realise returns once its block is allocated; FALSE makes the engine treat the brush
  // as unrealised.
  BOOL answer = TRUE;
  // When false, realise still allocates and fills its block but leaves pvRbrush unset.
  bool set_rbrush = true;
};
// A global, because realise is handed over as a plain function pointer with no context; SetUp
// resets it for each test.
Seen g_seen;

// Records what the driver is given, then allocates a 64-byte block filled with 0x5A so that tests
// can recognise it.
BOOL APIENTRY realise(BRUSHOBJ* pbo, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlo, ULONG hatch) {
  ++g_seen.calls;
  g_seen.target = target;
  g_seen.hatch = hatch;
  g_seen.pattern = *pattern;
  const auto* bits = static_cast<const BYTE*>(pattern->pvBits);
  g_seen.bits.assign(bits, bits + pattern->cjBits);
  g_seen.had_xlate = xlo != nullptr;
  if (xlo != nullptr) {
    g_seen.xlate = *xlo;
    g_seen.table.clear();
    for (ULONG i = 0; i < xlo->cEntries; ++i) g_seen.table.push_back(XLATEOBJ_iXlate(xlo, i));
  }
  void* block = BRUSHOBJ_pvAllocRbrush(pbo, 64);
  // A failed allocation, including an injected fault, ends the realisation with FALSE.
  if (block == nullptr) return FALSE;
  std::memset(block, 0x5A, 64);
  if (g_seen.set_rbrush) pbo->pvRbrush = block;
  return g_seen.answer;
}

class EngineBrushTest : public ::testing::Test {
 protected:
  void SetUp() override { g_seen = Seen{}; }
  // Clears injected faults so that a pending fail_nth_call cannot reach a later test.
  void TearDown() override { winplat::testing::clear_faults(); }
  // The engine gets realise and target_, and the tests compare target_'s address with the target
  // the driver received.
  EngineBrush make(const BrushSpec& spec) { return EngineBrush(winplat::testing::create_brush(spec, realise, &target_)); }
  SURFOBJ target_{};
};

TEST_F(EngineBrushTest, APatternBrushIsRealisedOnceWithItsOwnSurfaceAndTranslation) {
  BrushSpec spec;
  spec.pattern_format = BMF_4BPP;
  spec.pattern_size = SIZEL{3, 2};
  spec.pattern_bits = {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0};
  spec.palette = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x111111, 0x222222, 0x333333};
  const auto before = winplat::testing::brush_object_counts();
  {
    EngineBrush brush = make(spec);
    // A pattern brush has no solid colour, which shows as 0xFFFFFFFF.
    EXPECT_EQ(brush->iSolidColor, 0xFFFFFFFFu);
    const PVOID first = BRUSHOBJ_pvGetRbrush(brush.get());
    ASSERT_NE(first, nullptr);
    // The second query returns the same block without calling the driver again.
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(brush.get()), first);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.target, &target_);
    // A pattern brush reaches the driver with hatch index HS_DDI_MAX, above every index the hatch
    // test uses.
    EXPECT_EQ(g_seen.hatch, ULONG{HS_DDI_MAX});
    EXPECT_EQ(g_seen.pattern.iBitmapFormat, ULONG{BMF_4BPP});
    EXPECT_EQ(g_seen.pattern.sizlBitmap.cx, 3);
    EXPECT_EQ(g_seen.pattern.sizlBitmap.cy, 2);
    // Three 4-bit pixels take 12 bits, rounded up to a 4-byte row, and two rows make 8 bytes.
    EXPECT_EQ(g_seen.pattern.cjBits, 8u);
    EXPECT_EQ(g_seen.pattern.lDelta, -4);  // bottom-up, rows of 4 bytes
    EXPECT_EQ(g_seen.pattern.fjBitmap & BMF_TOPDOWN, 0);
    // The surface is bottom-up, so the first scan line is the last row in memory: pvBits + (2 - 1)
    // * 4.
    EXPECT_EQ(static_cast<const BYTE*>(g_seen.pattern.pvScan0) - static_cast<const BYTE*>(g_seen.pattern.pvBits), 4);
    EXPECT_EQ(g_seen.bits, spec.pattern_bits);
    ASSERT_TRUE(g_seen.had_xlate);
    EXPECT_EQ(g_seen.xlate.flXlate & XO_TABLE, ULONG{XO_TABLE});
    // With seven palette entries, the driver reads back exactly those seven colours, in order.
    EXPECT_EQ(g_seen.table, spec.palette);
    const auto live = winplat::testing::brush_object_counts();
    EXPECT_EQ(live.brushes, before.brushes + 1);
    EXPECT_EQ(live.realisation_blocks, before.realisation_blocks + 1);
  }
  // The realisation went with the brush.
  const auto after = winplat::testing::brush_object_counts();
  EXPECT_EQ(after.brushes, before.brushes);
  EXPECT_EQ(after.realisation_blocks, before.realisation_blocks);
}

TEST_F(EngineBrushTest, HatchBrushesGetTheEnginesHatchSurface) {
  // The expected first byte of each of the eight rows, one array per hatch index.
  const Bytes hatches[HS_DDI_MAX] = {
      {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
      {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},
      {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08}, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},
  };
  for (ULONG h = 0; h < HS_DDI_MAX; ++h) {
    BrushSpec spec;
    spec.hatch = h;
    spec.hatch_fore = 0x0000FF;
    spec.hatch_back = 0x00FF00;
    EngineBrush brush = make(spec);
    ASSERT_NE(BRUSHOBJ_pvGetRbrush(brush.get()), nullptr);
    EXPECT_EQ(g_seen.hatch, h);
    EXPECT_EQ(g_seen.pattern.iBitmapFormat, ULONG{BMF_1BPP});
    EXPECT_EQ(g_seen.pattern.sizlBitmap.cx, 8);
    EXPECT_EQ(g_seen.pattern.sizlBitmap.cy, 8);
    // Eight 1-bit pixels fill one byte, padded to a 4-byte row and stored top-down.
    ASSERT_EQ(g_seen.pattern.lDelta, 4);
    Bytes rows;
    // Only the first byte of each padded row holds pattern bits, so one byte per row is compared.
    for (int r = 0; r < 8; ++r) rows.push_back(g_seen.bits[static_cast<size_t>(r) * 4]);
    EXPECT_EQ(rows, hatches[h]) << h;
    // Entry 1 is the line colour, entry 0 the background.
    EXPECT_EQ(g_seen.table, (std::vector<ULONG>{0x00FF00, 0x0000FF}));
  }
}

TEST_F(EngineBrushTest, RealisationsThatDoNotHappen) {
  // A solid brush is never realised.
  BrushSpec solid;
  solid.solid_color = 0x123456;
  EngineBrush plain = make(solid);
  EXPECT_EQ(plain->iSolidColor, 0x123456u);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(plain.get()), nullptr);

  // The engine cannot realise it: the driver is never asked.
  BrushSpec refused;
  refused.hatch = HS_CROSS;
  refused.refuse_realisation = true;
  EngineBrush never = make(refused);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(never.get()), nullptr);

  // The driver says no: asked once, no realisation however often asked.
  BrushSpec hatch;
  hatch.hatch = HS_CROSS;
  // realise still allocates and fills its block before it answers FALSE.
  g_seen.answer = FALSE;
  EngineBrush declined = make(hatch);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(declined.get()), nullptr);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(declined.get()), nullptr);
  // A refused realisation is not retried on later queries.
  EXPECT_EQ(g_seen.calls, 1);

  // No memory for the realisation.
  g_seen = Seen{};
  EngineBrush starved = make(hatch);
  // Realisation happens at the first BRUSHOBJ_pvGetRbrush, not at creation, so a fault set after
  // make still fails the driver's allocation.
  winplat::testing::fail_nth_call(Fault::BrushAllocRbrush, 1);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(starved.get()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));

  // A driver that realised without setting pvRbrush gets its block.
  g_seen = Seen{};
  g_seen.set_rbrush = false;
  EngineBrush quiet = make(hatch);
  const PVOID got = BRUSHOBJ_pvGetRbrush(quiet.get());
  ASSERT_NE(got, nullptr);
  // The 0x5A first byte shows that the engine returned the block realise allocated.
  EXPECT_EQ(static_cast<const BYTE*>(got)[0], 0x5A);

  // Brushes the engine did not make.
  BRUSHOBJ stranger{0xFFFFFFFF, nullptr, 0};
  EXPECT_EQ(BRUSHOBJ_pvAllocRbrush(&stranger, 16), nullptr);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(&stranger), nullptr);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(nullptr), nullptr);
}

TEST_F(EngineBrushTest, PatternsWithoutATranslationOrWithATrivialOne) {
  BrushSpec spec;
  spec.pattern_format = BMF_24BPP;
  spec.pattern_size = SIZEL{2, 2};
  spec.top_down = true;
  // Two 24-bit pixels take 6 bytes, padded to 8 per row, and two rows make 16.
  spec.pattern_bits = Bytes(16, 7);
  EngineBrush trivial = make(spec);
  ASSERT_NE(BRUSHOBJ_pvGetRbrush(trivial.get()), nullptr);
  // Even without a palette, the driver receives a translation object flagged XO_TRIVIAL.
  ASSERT_TRUE(g_seen.had_xlate);
  EXPECT_EQ(g_seen.xlate.flXlate & XO_TRIVIAL, ULONG{XO_TRIVIAL});
  EXPECT_EQ(g_seen.pattern.lDelta, 8);
  EXPECT_EQ(g_seen.pattern.pvScan0, g_seen.pattern.pvBits);
  EXPECT_EQ(g_seen.pattern.fjBitmap & BMF_TOPDOWN, BMF_TOPDOWN);
  // With no_xlate, the engine passes a null translation object instead.
  spec.no_xlate = true;
  EngineBrush none = make(spec);
  ASSERT_NE(BRUSHOBJ_pvGetRbrush(none.get()), nullptr);
  EXPECT_FALSE(g_seen.had_xlate);
}

TEST(XlateObjectTest, TranslatesThroughItsTable) {
  ULONG table[3] = {0x000000, 0x0000FF, 0xFFFFFF};
  // Fields in order: iUniq, flXlate, iSrcType, iDstType, cEntries, pulXlate.
  XLATEOBJ indexed{0, XO_TABLE, PAL_INDEXED, PAL_RGB, 3, table};
  EXPECT_EQ(XLATEOBJ_iXlate(&indexed, 1), 0x0000FFu);
  EXPECT_EQ(XLATEOBJ_iXlate(&indexed, 3), 0xFFFFFFFFu);  // beyond the table
  XLATEOBJ trivial{0, XO_TRIVIAL, PAL_RGB, PAL_RGB, 0, nullptr};
  // A trivial translation, like a null object, returns the index unchanged.
  EXPECT_EQ(XLATEOBJ_iXlate(&trivial, 0x123456), 0x123456u);
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 0x654321), 0x654321u);
}

TEST(XformObjectTest, ComplexityFollowsTheMatrix) {
  struct Case {
    XFORML m;
    ULONG complexity;
  };
  // A pure offset gives GX_OFFSET, and diagonal scaling gives GX_SCALE, even when negative or
  // offset. Any nonzero off-diagonal term gives GX_GENERAL.
  const Case cases[] = {
      {{1, 0, 0, 1, 0, 0}, GX_IDENTITY},
      {{1, 0, 0, 1, 5, 0}, GX_OFFSET},
      {{2, 0, 0, 1, 0, 0}, GX_SCALE},
      {{1, 0, 0, -1, 3, 3}, GX_SCALE},
      {{0, 1, -1, 0, 0, 0}, GX_GENERAL},
  };
  for (const Case& c : cases) {
    const auto xform = DdiHost::Xform(c.m);
    XFORML read{};
    EXPECT_EQ(XFORMOBJ_iGetXform(xform.get(), &read), c.complexity);
    EXPECT_EQ(std::memcmp(&read, &c.m, sizeof read), 0);
    // A null output matrix still yields the complexity.
    EXPECT_EQ(XFORMOBJ_iGetXform(xform.get(), nullptr), c.complexity);
  }
  XFORMOBJ stranger{};
  // A zeroed object that the engine never made reports DDI_ERROR.
  EXPECT_EQ(XFORMOBJ_iGetXform(&stranger, nullptr), DDI_ERROR);
  const auto before = winplat::testing::brush_object_counts().xforms;
  { const auto made = DdiHost::Xform(XFORML{1, 0, 0, 1, 0, 0}); }
  EXPECT_EQ(winplat::testing::brush_object_counts().xforms, before);
}

TEST(XformObjectTest, AppliesToPointsBothWays) {
  // x' = 2x - y + 10, y' = x + 3y - 4.
  const auto xform = DdiHost::Xform(XFORML{2.0f, 1.0f, -1.0f, 3.0f, 10.0f, -4.0f});
  POINTL in[2] = {{1, 2}, {-3, 0}};
  POINTL out[2] = {};
  // (1, 2) maps to (2 - 2 + 10, 1 + 6 - 4) = (10, 3), and (-3, 0) maps to (-6 + 10, -3 - 4) = (4,
  // -7).
  ASSERT_TRUE(XFORMOBJ_bApplyXform(xform.get(), XF_LTOL, 2, in, out));
  EXPECT_EQ(out[0].x, 10);
  EXPECT_EQ(out[0].y, 3);
  EXPECT_EQ(out[1].x, 4);
  EXPECT_EQ(out[1].y, -7);
  POINTFIX fx[1] = {};
  // XF_LTOFX yields 28.4 fixed point, so 10 and 3 become 10 * 16 = 160 and 3 * 16 = 48.
  ASSERT_TRUE(XFORMOBJ_bApplyXform(xform.get(), XF_LTOFX, 1, in, fx));
  EXPECT_EQ(fx[0].x, 160);
  EXPECT_EQ(fx[0].y, 48);
  POINTL back[2] = {};
  ASSERT_TRUE(XFORMOBJ_bApplyXform(xform.get(), XF_INV_LTOL, 2, out, back));
  EXPECT_EQ(back[0].x, 1);
  EXPECT_EQ(back[0].y, 2);
  EXPECT_EQ(back[1].x, -3);
  EXPECT_EQ(back[1].y, 0);
  // Dividing the fixed-point values by 16 recovers (1, 2).
  ASSERT_TRUE(XFORMOBJ_bApplyXform(xform.get(), XF_INV_FXTOL, 1, fx, back));
  EXPECT_EQ(back[0].x, 1);
  EXPECT_EQ(back[0].y, 2);

  // The determinant is 1 * 4 - 2 * 2 = 0, so the transform maps forward but cannot be inverted.
  const auto flat = DdiHost::Xform(XFORML{1.0f, 2.0f, 2.0f, 4.0f, 0.0f, 0.0f});
  EXPECT_TRUE(XFORMOBJ_bApplyXform(flat.get(), XF_LTOL, 1, in, out));
  EXPECT_FALSE(XFORMOBJ_bApplyXform(flat.get(), XF_INV_LTOL, 1, in, out));  // no inverse
  // The object rejects 7 as a transform mode.
  EXPECT_FALSE(XFORMOBJ_bApplyXform(xform.get(), 7, 1, in, out));
  EXPECT_FALSE(XFORMOBJ_bApplyXform(xform.get(), XF_LTOL, 1, nullptr, out));
  XFORMOBJ stranger{};
  EXPECT_FALSE(XFORMOBJ_bApplyXform(&stranger, XF_LTOL, 1, in, out));
}

}  // namespace
