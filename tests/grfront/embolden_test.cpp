// Glyph emboldening: the width rule from the device data file's values, and the widening of
// glyph bitmaps at each angle.
#include "grfront/text/emboldening.h"

#include "grfront/data/device_data.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"

#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using winplat::testing::MachineOptions;
using winplat::testing::MachineRoot;

constexpr DWORD kStartWord = 0x05000101;

class EmboldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kStartWord), 1);
    UseVersion(5, 0);
    pdev_->devmode.dmPrintQuality = 600;
    pdev_->substitution_rows = &row_;
    pdev_->substitution_count = 1;
    // Mode 2 (on whatever the substitution rows), T1 12 pt, T2 24 pt, W1..W3 2, 3, 4 dots.
    const DWORD values[6] = {2, 12, 24, 2, 3, 4};
    std::copy(std::begin(values), std::end(values), pdev_->embolden);
  }
  void TearDown() override {
    winplat::testing::clear_faults();
    GfHeapStop();
  }

  void UseVersion(DWORD major, DWORD minor) {
    root_.reset();
    MachineOptions options;
    options.major_version = major;
    options.minor_version = minor;
    root_.emplace(options);
  }

  struct Widened {
    std::vector<BYTE> bits;
    ULONG width = 0, height = 0;
    LONG shift = 0;
    bool made = false;
  };
  // Widens a copy and gives back what GlyphEmbolden made of it.
  Widened Embolden(LONG angle, const std::vector<BYTE>& bits, ULONG width, ULONG height) {
    Widened result;
    result.width = width;
    result.height = height;
    result.shift = 12345;
    BYTE* out = GlyphEmbolden(pdev_.get(), angle, bits.data(), &result.width, &result.height, &result.shift);
    if (out != nullptr) {
      const bool turned = angle == 90 || angle == 270;
      const ULONG rows = turned ? result.width : result.height;
      const ULONG bit_width = turned ? result.height : result.width;
      result.bits.assign(out, out + rows * ((bit_width + 7) / 8));
      result.made = true;
      GlyphEmboldenFree(pdev_.get(), out);
    }
    return result;
  }

  std::optional<MachineRoot> root_;
  std::unique_ptr<PDEV> pdev_ = std::make_unique<PDEV>();
  SUBSTITUTION_ROW row_{};
};

TEST_F(EmboldenTest, WidthFollowsSizeThresholdsAndResolution) {
  struct Case {
    LONG dpi;
    ULONG height;  // dots
    ULONG want;
  };
  const Case cases[] = {
      {600, 99, 2},   // 11 pt: W1
      {600, 100, 3},  // 12 pt: W2
      {600, 199, 3},  // 23 pt
      {600, 200, 4},  // 24 pt: W3
      {300, 49, 1},   // 11 pt; W1 of 2 dots at 600 dpi is 1 at 300
      {300, 50, 1},   // 12 pt; 3 dots at 600 dpi is 1 at 300 (integer division)
      {1200, 199, 4},  // 11 pt: 2 dots at 600 dpi are 4 at 1,200
      {600, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi, " << c.height << " dots");
    pdev_->devmode.dmPrintQuality = static_cast<SHORT>(c.dpi);
    EXPECT_EQ(EmboldenWidth(pdev_.get(), c.height), c.want);
  }
}

TEST_F(EmboldenTest, ModeAndSubstitutionRowsSwitchItOff) {
  pdev_->embolden[embolden_value::kMode] = 0;
  EXPECT_EQ(EmboldenWidth(pdev_.get(), 99), 0u);
  // Mode 1 needs font-substitution rows (TrueType mode 2 has none).
  pdev_->embolden[embolden_value::kMode] = 1;
  EXPECT_EQ(EmboldenWidth(pdev_.get(), 99), 2u);
  pdev_->substitution_count = 0;
  pdev_->substitution_rows = nullptr;
  EXPECT_EQ(EmboldenWidth(pdev_.get(), 99), 0u);
  const std::vector<BYTE> glyph(84, 0x80);
  EXPECT_FALSE(Embolden(0, glyph, 8, 84).made);
  // Other modes do not need them.
  pdev_->embolden[embolden_value::kMode] = 2;
  EXPECT_EQ(EmboldenWidth(pdev_.get(), 99), 2u);
  // A PDEV without a resolution has no size to go by.
  pdev_->devmode.dmPrintQuality = 0;
  EXPECT_EQ(EmboldenWidth(pdev_.get(), 99), 0u);
  EXPECT_EQ(EmboldenWidth(nullptr, 99), 0u);
}

TEST_F(EmboldenTest, PdevTakesTheDataFileValuesInItsOwnOrder) {
  // File order: T1, T2, W1, W2, W3, mode.
  DeviceData data{};
  const DWORD file_values[6] = {12, 24, 2, 3, 4, 1};
  std::copy(std::begin(file_values), std::end(file_values), data.embolden);
  auto pdev = std::make_unique<PDEV>();
  DWORD font_limit = 0;
  PdevDeviceCapabilities(pdev.get(), &data, &font_limit);
  pdev->devmode.dmPrintQuality = 600;
  pdev->substitution_rows = &row_;
  pdev->substitution_count = 1;
  EXPECT_EQ(pdev->embolden[embolden_value::kMode], 1u);
  EXPECT_EQ(EmboldenWidth(pdev.get(), 99), 2u);
  EXPECT_EQ(EmboldenWidth(pdev.get(), 150), 3u);
  EXPECT_EQ(EmboldenWidth(pdev.get(), 250), 4u);
  pdev->substitution_count = 0;
  EXPECT_EQ(EmboldenWidth(pdev.get(), 99), 0u);
}

TEST_F(EmboldenTest, TenPointGlyphGainsTwoColumnsOnVersion50Only) {
  // 84 rows at 600 dpi are 10 points: W1 = 2.
  const std::vector<BYTE> glyph(84, 0x80);
  const Widened widened = Embolden(0, glyph, 8, 84);
  ASSERT_TRUE(widened.made);
  EXPECT_EQ(widened.width, 16u);
  EXPECT_EQ(widened.height, 84u);
  EXPECT_EQ(widened.shift, 0);
  for (ULONG r = 0; r < 84; ++r) {
    EXPECT_EQ(widened.bits[2 * r], 0xE0) << r;
    EXPECT_EQ(widened.bits[2 * r + 1], 0x00) << r;
  }

  // Version 5.1 widens bold glyphs itself: the bitmap stays, while the bounds still grow.
  UseVersion(5, 1);
  const Widened kept = Embolden(0, glyph, 8, 84);
  EXPECT_FALSE(kept.made);
  EXPECT_EQ(kept.width, 8u);
  EXPECT_EQ(kept.height, 84u);
  EXPECT_EQ(kept.shift, 12345);
  EXPECT_EQ(EmboldenWidth(pdev_.get(), 84), 2u);
  // A later release with minor version 0 is not 5.1 or later by the version rule.
  UseVersion(6, 0);
  EXPECT_TRUE(Embolden(0, glyph, 8, 84).made);
}

TEST_F(EmboldenTest, RowsWidenToTheRightAtZeroAndOneEightyDegrees) {
  // Two rows, 8 dots: 1000 0001 and 0011 1100, widened by 2 (a small glyph: W1).
  const std::vector<BYTE> glyph = {0x81, 0x3C};
  const std::vector<BYTE> want = {0xE1, 0xC0, 0x3F, 0x00};
  const Widened upright = Embolden(0, glyph, 8, 2);
  ASSERT_TRUE(upright.made);
  EXPECT_EQ(upright.bits, want);
  EXPECT_EQ(upright.width, 16u);
  EXPECT_EQ(upright.height, 2u);
  EXPECT_EQ(upright.shift, 0);

  const Widened reversed = Embolden(180, glyph, 8, 2);
  ASSERT_TRUE(reversed.made);
  EXPECT_EQ(reversed.bits, want);
  EXPECT_EQ(reversed.width, 16u);
  // Turned half round, the record's 8 new columns come to the glyph's left: moving back by 8 less
  // the 2 the glyph grows towards the text keeps its own dots where they were, with 2 more on
  // the left, where the text runs.
  EXPECT_EQ(reversed.shift, 8 + 2 - 16);
}

TEST_F(EmboldenTest, LastByteCarriesOnlyIntoARowThatGrew) {
  // 14 dots widened by 2 still fit 16 bits: dots pushed past bit 15 are lost, padding bits move.
  const std::vector<BYTE> glyph = {0x00, 0x04,   // dot 13
                                   0x00, 0x01,   // a padding bit, dot 15
                                   0x80, 0x00};  // dot 0
  const Widened widened = Embolden(0, glyph, 14, 3);
  ASSERT_TRUE(widened.made);
  EXPECT_EQ(widened.width, 16u);
  EXPECT_EQ(widened.bits, (std::vector<BYTE>{0x00, 0x07, 0x00, 0x01, 0xE0, 0x00}));
}

TEST_F(EmboldenTest, TurnedGlyphsGainRowsBelowEachRow) {
  // A 90-degree glyph of 10 rows (one byte each, passed as width 10, height 8) widened by 3.
  pdev_->embolden[embolden_value::kWidth1] = 3;
  std::vector<BYTE> glyph(10, 0x00);
  glyph[0] = 0x80;
  glyph[4] = 0x18;
  glyph[9] = 0x01;
  std::vector<BYTE> want(13, 0x00);
  for (int r = 0; r <= 3; ++r) want[r] = 0x80;
  for (int r = 4; r <= 7; ++r) want[r] = 0x18;
  for (int r = 9; r <= 12; ++r) want[r] = static_cast<BYTE>(want[r] | 0x01);

  const Widened up = Embolden(90, glyph, 10, 8);
  ASSERT_TRUE(up.made);
  EXPECT_EQ(up.bits, want);
  EXPECT_EQ(up.width, 13u);  // the row count, in the turned glyph's width
  EXPECT_EQ(up.height, 8u);
  EXPECT_EQ(up.shift, -3);

  const Widened down = Embolden(270, glyph, 10, 8);
  ASSERT_TRUE(down.made);
  EXPECT_EQ(down.bits, want);
  EXPECT_EQ(down.width, 13u);
  EXPECT_EQ(down.shift, 0);
}

TEST_F(EmboldenTest, NoMemoryOrNothingToWidenLeavesTheGlyphAsItIs) {
  // A glyph large enough to go straight to global memory, which then fails.
  const std::vector<BYTE> glyph(4000 * 16, 0x01);
  winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, 1);
  const Widened failed = Embolden(0, glyph, 128, 4000);
  EXPECT_FALSE(failed.made);
  EXPECT_EQ(failed.width, 128u);
  EXPECT_EQ(failed.height, 4000u);
  EXPECT_EQ(failed.shift, 12345);

  EXPECT_FALSE(Embolden(0, {}, 0, 0).made);
  pdev_->embolden[embolden_value::kWidth1] = 0;
  EXPECT_FALSE(Embolden(0, {0xFF}, 8, 1).made);
  GlyphEmboldenFree(pdev_.get(), nullptr);
}

}  // namespace
