// The band loop on a band bitmap of its own: band count and widths, the origins handed back,
// the erase between bands and the end of the loop.
#include "grfront/entry/driver_context.h"
#include "grfront/entry/hooks.h"
#include "grfront/job/job_control.h"

#include <winplat/kernel.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class BandingTest : public ::testing::Test {
 protected:
  // A PDEV with the given printable size and band width, and its 24-bit band bitmap.
  void make(SHORT printable_width, SHORT band_width, SHORT height = 4) {
    pdev_->printable_size[0] = printable_width;
    pdev_->printable_size[1] = height;
    pdev_->band_width = band_width;
    stride_ = ((band_width * 3 + 3) / 4) * 4;
    bits_.assign(static_cast<size_t>(stride_) * height, 0x00);  // not white, so erasing shows
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
    surface_.sizlBitmap = SIZEL{band_width, height};
    surface_.pvBits = bits_.data();
    surface_.pvScan0 = bits_.data();
    surface_.lDelta = stride_;
    surface_.iBitmapFormat = BMF_24BPP;
  }

  bool all_white() const {
    for (LONG y = 0; y < surface_.sizlBitmap.cy; ++y) {
      for (LONG x = 0; x < surface_.sizlBitmap.cx * 3; ++x) {
        if (bits_[static_cast<size_t>(y * stride_ + x)] != 0xFF) return false;
      }
    }
    return true;
  }

  std::unique_ptr<DRIVER_CONTEXT> context_ = std::make_unique<DRIVER_CONTEXT>();
  std::unique_ptr<PDEV> pdev_ = std::make_unique<PDEV>();
  std::vector<BYTE> bits_;
  LONG stride_ = 0;
  SURFOBJ surface_{};
};

TEST_F(BandingTest, LoopWalksTheBandsAndEndsWithThePageSend) {
  struct Case {
    SHORT printable_width;
    SHORT band_width;
    std::vector<LONG> origins;  // x of each origin DrvStartBanding/DrvNextBand hand back
    LONG last_width;
  };
  const Case cases[] = {
      {1000, 300, {0, 300, 600, 900}, 100},
      {900, 300, {0, 300, 600}, 300},  // a multiple: the last band is a full one
      {5, 8, {0}, 5},                  // narrower than one band
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printable_width);
    make(c.printable_width, c.band_width);
    POINTL origin{7, 7};
    ASSERT_TRUE(DrvStartBanding(context_.get(), &surface_, &origin));
    EXPECT_TRUE(all_white());
    EXPECT_EQ(pdev_->band_count, c.origins.size());
    EXPECT_EQ(pdev_->last_band_width, c.last_width);
    const RECTL last = BandRectangle(pdev_.get(), pdev_->band_count);
    EXPECT_EQ(last.left, c.origins.back());
    EXPECT_EQ(last.right - last.left, c.last_width);
    EXPECT_EQ(last.bottom, 4);

    std::vector<LONG> seen{origin.x};
    for (size_t band = 1; band < c.origins.size(); ++band) {
      ASSERT_TRUE(DrvNextBand(context_.get(), &surface_, &origin));
      EXPECT_EQ(origin.y, 0);
      seen.push_back(origin.x);
    }
    EXPECT_EQ(seen, c.origins);
    // The last band sends the page; this PDEV has no job, so the send fails, but the loop ends.
    EXPECT_FALSE(DrvNextBand(context_.get(), &surface_, &origin));
    EXPECT_EQ(origin.x, -1);
    EXPECT_EQ(origin.y, -1);
  }
}

TEST_F(BandingTest, NextBandErasesTheBitmapForTheNextBand) {
  make(600, 300);
  POINTL origin{};
  ASSERT_TRUE(DrvStartBanding(context_.get(), &surface_, &origin));
  ASSERT_TRUE(DrvNextBand(context_.get(), &surface_, &origin));
  EXPECT_TRUE(all_white());
}

TEST_F(BandingTest, BandWithContentIsNotDroppedSilently) {
  make(600, 300);
  POINTL origin{};
  ASSERT_TRUE(DrvStartBanding(context_.get(), &surface_, &origin));
  bits_[static_cast<size_t>(stride_) + 3 * 10 + 1] = 0x00;  // one pixel in row 1
  SetLastError(0);
  EXPECT_FALSE(DrvNextBand(context_.get(), &surface_, &origin));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(pdev_->band_current, 1u);
}

TEST_F(BandingTest, LastBandLooksOnlyAtItsOwnWidth) {
  make(350, 300);  // the last band is 50 dots wide
  POINTL origin{};
  ASSERT_TRUE(DrvStartBanding(context_.get(), &surface_, &origin));
  ASSERT_TRUE(DrvNextBand(context_.get(), &surface_, &origin));
  EXPECT_EQ(origin.x, 300);
  bits_[3 * 100] = 0x00;  // beyond the page's right edge
  SetLastError(0);
  // The band counts as blank and the loop ends; the page send then fails for want of a job.
  EXPECT_FALSE(DrvNextBand(context_.get(), &surface_, &origin));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(origin.x, -1);
}

TEST_F(BandingTest, BadArgumentsFail) {
  make(600, 300);
  POINTL origin{};
  EXPECT_FALSE(DrvStartBanding(context_.get(), nullptr, &origin));
  EXPECT_FALSE(DrvStartBanding(context_.get(), &surface_, nullptr));
  EXPECT_FALSE(DrvNextBand(context_.get(), nullptr, &origin));
  EXPECT_FALSE(DrvNextBand(context_.get(), &surface_, nullptr));

  SURFOBJ no_pdev = surface_;
  no_pdev.dhpdev = nullptr;
  SetLastError(0);
  EXPECT_FALSE(DrvStartBanding(context_.get(), &no_pdev, &origin));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_FALSE(DrvNextBand(context_.get(), &no_pdev, &origin));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A bitmap narrower than the band would be written past its rows.
  SURFOBJ narrow = surface_;
  narrow.sizlBitmap.cx = 100;
  EXPECT_FALSE(DrvStartBanding(context_.get(), &narrow, &origin));
  // Not a bitmap at all (a device surface).
  SURFOBJ device = surface_;
  device.pvScan0 = nullptr;
  EXPECT_FALSE(DrvStartBanding(context_.get(), &device, &origin));
}

TEST_F(BandingTest, BandRectangleOutsideTheLoopIsEmpty) {
  make(600, 300);
  POINTL origin{};
  ASSERT_TRUE(DrvStartBanding(context_.get(), &surface_, &origin));
  for (DWORD band : {0u, 3u}) {
    const RECTL rect = BandRectangle(pdev_.get(), band);
    EXPECT_EQ(rect.right - rect.left, 0) << band;
  }
  const RECTL second = BandRectangle(pdev_.get(), 2);
  EXPECT_EQ(second.left, 300);
  EXPECT_EQ(second.right, 600);
}

}  // namespace
