// The resident printer fonts through the loaded driver: the resources built into the library,
// the font set of a PDEV, and what DrvQueryFont, DrvQueryFontTree and DrvQueryFontData answer.
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"
#include "grfront/text/device_fonts.h"
#include "rules/driver_devmode.h"

#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/resources.h>
#include <winplat/spooler.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/fonts.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

using winplat::testing::DdiHost;
using winplat::testing::FontSpec;
using winplat::testing::MachineRoot;

constexpr const char16_t* kPrinter = u"Quelm Office";

// The font-tree hook as the engine calls it.
using PFN_DrvQueryFontTree = PVOID(APIENTRY*)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid);

class DeviceFontQueryTest : public ::testing::TestWithParam<winplat::testing::DriverModel> {
 protected:
  void SetUp() override {
    root_.install_driver(winplat::testing::driver_package(GetParam()), kPrinter);
    host_ = DdiHost::load_for_printer(root_, kPrinter);
    ASSERT_NE(host_, nullptr);
    ASSERT_TRUE(host_->enable_driver());
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, nullptr));
    DRIVER_DEVMODE devmode{};
    devmode.dmSpecVersion = 0x401;
    devmode.dmSize = 220;
    HSURF patterns[HS_DDI_MAX] = {};
    pdev_ = host_->hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
        reinterpret_cast<DEVMODEW*>(&devmode), nullptr, HS_DDI_MAX, patterns, sizeof gdi_, &gdi_, sizeof info_, &info_,
        nullptr, const_cast<LPWSTR>(kPrinter), printer_);
    ASSERT_NE(pdev_, nullptr) << GetLastError();
    query_font_ = host_->hook_as<PFN_DrvQueryFont>(INDEX_DrvQueryFont);
    query_tree_ = host_->hook_as<PFN_DrvQueryFontTree>(INDEX_DrvQueryFontTree);
    query_data_ = host_->hook_as<PFN_DrvQueryFontData>(INDEX_DrvQueryFontData);
    ASSERT_NE(query_font_, nullptr);
    ASSERT_NE(query_tree_, nullptr);
    ASSERT_NE(query_data_, nullptr);
  }
  void TearDown() override {
    if (pdev_ != nullptr) host_->hook_as<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev_);
    if (printer_ != nullptr) ClosePrinter(printer_);
    host_.reset();
  }

  // A realised device font of the driver: em height in dots, escapement in tenths of a degree.
  winplat::testing::EngineFont device_font(ULONG face, LONG em = 100, LONG escapement = 0) {
    FontSpec spec;
    spec.device = true;
    spec.dhpdev = pdev_;
    spec.iFace = face;
    spec.height = -em;
    spec.escapement = escapement;
    return host_->Font(spec);
  }
  winplat::testing::EngineFont device_font_with(ULONG face, const XFORML& notional_to_device) {
    FontSpec spec;
    spec.device = true;
    spec.dhpdev = pdev_;
    spec.iFace = face;
    spec.notional_to_device = notional_to_device;
    return host_->Font(spec);
  }

  MachineRoot root_;
  std::unique_ptr<DdiHost> host_;
  HANDLE printer_ = nullptr;
  GDIINFO gdi_{};
  DEVINFO info_{};
  DHPDEV pdev_ = nullptr;
  PFN_DrvQueryFont query_font_ = nullptr;
  PFN_DrvQueryFontTree query_tree_ = nullptr;
  PFN_DrvQueryFontData query_data_ = nullptr;
};

std::u16string name_at(const IFIMETRICS* ifi, PTRDIFF offset) {
  return std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + offset));
}

TEST_P(DeviceFontQueryTest, OffersTheFourResidentFontsWithTheirSymbolSets) {
  EXPECT_EQ(info_.cFonts, 4u);
  const auto* set = reinterpret_cast<const PDEV*>(pdev_)->device_fonts;
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->count, 4u);
  // 明朝 and ｺﾞｼｯｸ use the horizontal symbol set (row 0), their @ forms the vertical one (row 1).
  const DWORD rows[] = {0, 1, 0, 1};
  for (DWORD i = 0; i < 4; ++i) {
    EXPECT_EQ(set->fonts[i].symbol_set, rows[i]) << "font " << i + 1;
  }
}

TEST_P(DeviceFontQueryTest, QueryFontAnswersTheMetricsOfEachResource) {
  struct Row {
    ULONG face;
    const char16_t* name;
  };
  const Row rows[] = {{1, u"明朝"}, {2, u"@明朝"}, {3, u"ｺﾞｼｯｸ"}, {4, u"@ｺﾞｼｯｸ"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.face);
    ULONG_PTR id = 0xDEAD;
    const IFIMETRICS* ifi = query_font_(pdev_, 0, row.face, &id);
    ASSERT_NE(ifi, nullptr);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(name_at(ifi, ifi->dpwszFaceName), row.name);
    EXPECT_EQ(name_at(ifi, ifi->dpwszFamilyName), row.name);
    EXPECT_EQ(ifi->jWinCharSet, 128);
    EXPECT_EQ(ifi->usWinWeight, 400);
    EXPECT_EQ(ifi->fwdUnitsPerEm, 1000);
    EXPECT_EQ(ifi->fwdWinAscender, 900);
    EXPECT_EQ(ifi->fwdWinDescender, 100);
    EXPECT_EQ(ifi->fwdAveCharWidth, 500);
    EXPECT_EQ(ifi->fwdMaxCharInc, 1000);
    // Quarter turns only: the printer cannot set these fonts at other angles.
    EXPECT_NE(ifi->flInfo & FM_INFO_90DEGREE_ROTATIONS, 0u);
    EXPECT_EQ(ifi->flInfo & FM_INFO_ARB_XFORMS, 0u);
  }
}

TEST_P(DeviceFontQueryTest, QueryFontRefusesOtherIndicesAndDevices) {
  for (ULONG face : {0u, 5u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(face);
    ULONG_PTR id = 0xDEAD;
    SetLastError(0);
    EXPECT_EQ(query_font_(pdev_, 0, face, &id), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    EXPECT_EQ(id, 0u);
  }
  SetLastError(0);
  EXPECT_EQ(query_font_(nullptr, 0, 1, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
}

TEST_P(DeviceFontQueryTest, FontTreeHasAnEmptyKerningListAndNoGlyphSets) {
  ULONG_PTR id = 0xDEAD;
  const auto* pairs = static_cast<const FD_KERNINGPAIR*>(query_tree_(pdev_, 0, 1, QFT_KERNPAIRS, &id));
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(pairs[0].wcFirst, 0);
  EXPECT_EQ(pairs[0].wcSecond, 0);
  EXPECT_EQ(pairs[0].fwdKern, 0);
  // The library carries no glyph-set resources, so no font has one, and asking twice is safe.
  for (ULONG face = 1; face <= 4; ++face) {
    EXPECT_EQ(query_tree_(pdev_, 0, face, QFT_GLYPHSET, &id), nullptr) << face;
    EXPECT_EQ(query_tree_(pdev_, 0, face, QFT_GLYPHSET, &id), nullptr) << face;
  }
  SetLastError(0);
  EXPECT_EQ(query_tree_(pdev_, 0, 1, QFT_LIGATURES, &id), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  SetLastError(0);
  EXPECT_EQ(query_tree_(nullptr, 0, 1, QFT_KERNPAIRS, &id), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
}

// The advance of each handle at an em of 100 dots, upright: the average width (500 units,
// 50 dots, 800 in 28.4) for single bytes, 0x8640 and the 0x85 row; the maximum increment
// (1000 units, 1600) otherwise. The ink spans the font box: 90 dots up, 10 down.
TEST_P(DeviceFontQueryTest, GlyphDataAdvancesByTheHandlesWidth) {
  const auto font = device_font(1);
  ASSERT_NE(font, nullptr);
  struct Row {
    HGLYPH hg;
    FIX advance;
  };
  const Row rows[] = {{0x41, 800},   {0xFF, 800},    {0x8640, 800}, {0x8500, 800}, {0x85FF, 800},
                      {0x100, 1600}, {0x8641, 1600}, {0x889F, 1600}, {0x8400, 1600}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hg);
    GLYPHDATA gd{};
    EXPECT_EQ(query_data_(pdev_, font.get(), QFD_GLYPHANDBITMAP, row.hg, &gd, nullptr, 0), 0);
    EXPECT_EQ(gd.hg, row.hg);
    EXPECT_EQ(gd.fxD, row.advance);
    EXPECT_EQ(gd.fxA, 0);
    EXPECT_EQ(gd.fxAB, row.advance);
    EXPECT_EQ(gd.fxInkTop, 1440);
    EXPECT_EQ(gd.fxInkBottom, -160);
    EXPECT_EQ(gd.ptqD.x.u.HighPart, row.advance);
    EXPECT_EQ(gd.ptqD.x.u.LowPart, 0u);
    EXPECT_EQ(gd.ptqD.y.u.HighPart, 0);
  }
  EXPECT_EQ(query_data_(pdev_, font.get(), QFD_GLYPHANDBITMAP, 0x41, nullptr, nullptr, 0), 0);
}

// At 45 degrees and an em of 1000 dots the advance vector (4096, 0) becomes (46341, -46341):
// its squares overflow 32 bits, and the length is 65537.
TEST_P(DeviceFontQueryTest, GlyphDataLengthsTakeSixtyFourBits) {
  const auto font = device_font(1, 1000, 450);
  ASSERT_NE(font, nullptr);
  GLYPHDATA gd{};
  ASSERT_EQ(query_data_(pdev_, font.get(), QFD_GLYPHANDBITMAP, 0x41, &gd, nullptr, 0), 0);
  EXPECT_EQ(gd.fxD, 8000);  // 65537 x 500 >> 12, whole dots
  EXPECT_EQ(gd.ptqD.x.u.HighPart, 5664);
  EXPECT_EQ(gd.ptqD.y.u.HighPart, -5664);
  ASSERT_EQ(query_data_(pdev_, font.get(), QFD_GLYPHANDBITMAP, 0x889F, &gd, nullptr, 0), 0);
  EXPECT_EQ(gd.fxD, 16000);
  EXPECT_EQ(VectorLength(46341, -46341), 65537);
  EXPECT_EQ(VectorLength(-0x7FFFFFFF - 1, 0), 0x80000000LL);
  EXPECT_EQ(VectorLength(3, 4), 5);
  EXPECT_EQ(VectorLength(3, 5), 6);
}

TEST_P(DeviceFontQueryTest, MaxExtentsUprightAndTurned) {
  struct Row {
    LONG escapement;
    POINTE base;
    POINTE side;
    POINTL underline;
    POINTL strikeout;
    POINTL thickness;
  };
  // Em of 100 dots: maximum increment 100 dots, ascender 90 (1440), descender 10 (160);
  // underline 10 dots below the baseline, strike-out 30 above, both 5 thick. Notional y runs
  // down the page; a quarter turn counter-clockwise takes it to +x.
  const Row rows[] = {
      {0, {1, 0}, {0, -1}, {0, 10}, {0, -30}, {0, 5}},
      {900, {0, -1}, {-1, 0}, {10, 0}, {-30, 0}, {5, 0}},
  };
  const auto expect_near = [](POINTE got, POINTE want) {
    EXPECT_NEAR(got.x, want.x, 1e-6);
    EXPECT_NEAR(got.y, want.y, 1e-6);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.escapement);
    const auto font = device_font(2, 100, row.escapement);
    ASSERT_NE(font, nullptr);
    FD_DEVICEMETRICS dm;
    std::memset(&dm, 0xCC, sizeof dm);
    ASSERT_EQ(query_data_(pdev_, font.get(), QFD_MAXEXTENTS, 0, nullptr, &dm, sizeof dm), 124);
    EXPECT_EQ(dm.flRealizedType, 0u);
    expect_near(dm.pteBase, row.base);
    expect_near(dm.pteSide, row.side);
    EXPECT_EQ(dm.cxMax, 100u);
    EXPECT_EQ(dm.lD, 0);  // not a constant-width font
    EXPECT_EQ(dm.fxMaxAscender, 1440);
    EXPECT_EQ(dm.fxMaxDescender, 160);
    EXPECT_EQ(dm.ptlUnderline1.x, row.underline.x);
    EXPECT_EQ(dm.ptlUnderline1.y, row.underline.y);
    EXPECT_EQ(dm.ptlStrikeOut.x, row.strikeout.x);
    EXPECT_EQ(dm.ptlStrikeOut.y, row.strikeout.y);
    EXPECT_EQ(dm.ptlULThickness.x, row.thickness.x);
    EXPECT_EQ(dm.ptlULThickness.y, row.thickness.y);
    EXPECT_EQ(dm.ptlSOThickness.x, row.thickness.x);
    EXPECT_EQ(dm.ptlSOThickness.y, row.thickness.y);
    EXPECT_EQ(dm.cyMax, 0u);  // fields the query does not set are cleared
  }
}

// A transform so small that (1000, 0) and (0, -1000) land on 0 in 28.4: the unit vectors fall
// back to the upright ones instead of dividing by a length of 0.
TEST_P(DeviceFontQueryTest, MaxExtentsOfADegenerateTransformStayFinite) {
  const auto font = device_font_with(1, XFORML{1e-6F, 0, 0, 1e-6F, 0, 0});
  ASSERT_NE(font, nullptr);
  FD_DEVICEMETRICS dm{};
  ASSERT_EQ(query_data_(pdev_, font.get(), QFD_MAXEXTENTS, 0, nullptr, &dm, sizeof dm), 124);
  EXPECT_EQ(dm.pteBase.x, 1.0F);
  EXPECT_EQ(dm.pteBase.y, 0.0F);
  EXPECT_EQ(dm.pteSide.x, 0.0F);
  EXPECT_EQ(dm.pteSide.y, -1.0F);
  EXPECT_EQ(dm.cxMax, 0u);
}

TEST_P(DeviceFontQueryTest, FontDataTakesTheFaceFromTheFontAndRefusesTheRest) {
  const auto font = device_font(3);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(query_data_(pdev_, font.get(), QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 124);
  // A buffer too short for the whole record is refused, not overrun.
  FD_DEVICEMETRICS dm{};
  SetLastError(0);
  EXPECT_EQ(query_data_(pdev_, font.get(), QFD_MAXEXTENTS, 0, nullptr, &dm, sizeof dm - 1), -1);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  GLYPHDATA gd{};
  EXPECT_EQ(query_data_(pdev_, font.get(), QFD_GLYPHANDOUTLINE, 0x41, &gd, nullptr, 0), -1);
  EXPECT_EQ(query_data_(pdev_, font.get(), 0, 0x41, &gd, nullptr, 0), -1);

  // The face index comes from the font object: the same query for a font object naming face 5
  // (or 0) is refused.
  for (ULONG face : {0u, 5u}) {
    SCOPED_TRACE(face);
    const ULONG kept = font->iFace;
    font->iFace = face;
    SetLastError(0);
    EXPECT_EQ(query_data_(pdev_, font.get(), QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
    font->iFace = kept;
  }
  SetLastError(0);
  EXPECT_EQ(query_data_(nullptr, font.get(), QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  SetLastError(0);
  EXPECT_EQ(query_data_(pdev_, nullptr, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
}

INSTANTIATE_TEST_SUITE_P(Models, DeviceFontQueryTest,
                         ::testing::Values(winplat::testing::DriverModel::A, winplat::testing::DriverModel::B));

// A module without the resources gives no set (and leaves no memory behind).
TEST(DeviceFontSet, LoadFailsWithoutTheResources) {
  heap_reset_for_tests();
  ASSERT_EQ(GfHeapStart(0x05000101), 1);
  const long long before = winplat::testing::global_memory_counts().live_blocks;
  DWORD count = 0;
  EXPECT_EQ(FontSetLoad(nullptr, &count), nullptr);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, before);
  FontSetFree(nullptr);
  GfHeapStop();
}

}  // namespace
