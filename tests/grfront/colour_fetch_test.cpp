// The driver's colour callbacks as the back end's image path calls them: the pixel fetch
// under DlStretchBlt sets up a converter with the callback and the PDEV as user data, calls
// the table form for 1- to 8-bit sources and the row form after each fetched 24-bit row, and
// codes what the callback left. The fetched rows must carry the driver's adjustment.
#include "grfront/colour/colour_adjust.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"
#include "grback/images/pixel_fetch.h"
#include "grback/memory/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

struct Dib {
  Bytes info;
  Bytes bits;
};

// A bottom-up DIB of one row.
Dib one_row(WORD depth, const Bytes& row_bytes, const Bytes& table) {
  Dib dib;
  dib.info.assign(40 + table.size(), 0);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = depth == 24 ? LONG(row_bytes.size() / 3) : LONG(row_bytes.size() * 8 / depth);
  h.biHeight = 1;
  h.biPlanes = 1;
  h.biBitCount = depth;
  h.biClrUsed = DWORD(table.size() / 4);
  std::memcpy(dib.info.data(), &h, sizeof h);
  std::copy(table.begin(), table.end(), dib.info.begin() + 40);
  dib.bits = row_bytes;
  dib.bits.resize((row_bytes.size() + 3) & ~size_t{3}, 0);
  return dib;
}

class ColourFetchTest : public ::testing::Test {
 public:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(0x05000101), 1);
    pdl::pool_reset_for_tests();
    ASSERT_TRUE(pdl::pool_register(pool_key(), 0, 0));
    context_.device_data = &data_;
    pdev_ = std::make_unique<PDEV>();
    pdev_->context = &context_;
    JOB_SETTINGS& job = pdev_->job;
    job.color = 2;
    job.brightness = job.contrast = job.saturation = 50;
    job.intensity[0] = 60;  // red + 10
    job.intensity[1] = job.intensity[2] = 50;
    ASSERT_EQ(ColorStateInit(&context_, pdev_.get()), 1);
    pdev_->color.processing = 1;
  }
  void TearDown() override {
    pdl::converter_release(cv_);
    pdl::pool_release(pool_key());
    ColorStateFree(&context_, pdev_.get());
    GfHeapStop();
  }
  pdl::PoolKey pool_key() const { return reinterpret_cast<pdl::PoolKey>(&cv_); }

  // The fetched device row 0 of the source, its used bytes.
  Bytes fetch(const Dib& dib, DLROWCALLBACK callback, WORD mode) {
    DLBITMAPINFO call{};
    call.ulUserData = reinterpret_cast<ULONG_PTR>(pdev_.get());
    call.pfnRowCallback = callback;
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib.info.data());
    call.dwSrcWidth = DWORD(h->biWidth);
    call.dwSrcHeight = 1;
    pdl::ConverterRequest rq;
    rq.operation = pdl::ImageOperation::StretchBlt;
    rq.info = reinterpret_cast<const BITMAPINFO*>(dib.info.data());
    rq.info_size = dib.info.size();
    rq.bits = dib.bits.data();
    rq.bits_size = dib.bits.size();
    rq.call = &call;
    rq.image_mode = mode;
    rq.pool = pool_key();
    EXPECT_EQ(pdl::converter_setup(cv_, rq), pdl::ConvertResult::Ok);
    const BYTE* row = pdl::converter_fetch_row(cv_, 0, 0, DWORD(h->biWidth));
    if (row == nullptr) return {};
    return Bytes(row, row + (cv_.output_depth * h->biWidth + 7) / 8);
  }

  DeviceData data_{};
  DRIVER_CONTEXT context_{};
  std::unique_ptr<PDEV> pdev_;
  pdl::Converter cv_{};
};

TEST_F(ColourFetchTest, RowCallbackAdjustsTwentyFourBitRows) {
  // Blue, green, red: (1, 2, 3) red 3, and white.
  const Dib dib = one_row(24, {3, 2, 1, 255, 255, 255}, {});
  EXPECT_EQ(fetch(dib, ColorRowCallback, 0), (Bytes{3, 2, 11, 255, 255, 255}));
}

TEST_F(ColourFetchTest, TableCallbackAdjustsTheColourTable) {
  // An 8-bit source of two pixels, entries 0 and 1 of a two-entry table.
  const Dib dib = one_row(8, {1, 0}, {30, 20, 10, 0, 255, 255, 255, 0});
  fetch(dib, ColorTableCallback, 0);
  // The converter's table holds the adjusted entries, blue, green, red.
  EXPECT_EQ(Bytes(cv_.colour_table, cv_.colour_table + 6), (Bytes{30, 20, 20, 255, 255, 255}));
}

}  // namespace
