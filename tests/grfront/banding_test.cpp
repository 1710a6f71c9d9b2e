// The band loop on a band bitmap of its own: band count and widths, the origins handed back,
// the erase between bands and the end of the loop; the bands that hold drawing, as the images
// the back end receives (prepared as every bitmap of the page is).
#include "render_fixture.h"

#include "grfront/bitmaps/image_emit.h"
#include "grfront/bitmaps/image_prepare.h"
#include "grfront/entry/driver_context.h"
#include "grfront/entry/hooks.h"
#include "grfront/job/job_control.h"

#include <winplat/kernel.h>
#include <winplat/testing/engine.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

// The engine's devices are made by its printer DCs; a direct-call test makes one the same way,
// so that the grey temporary of a monochrome band can be associated with it as on a printer.
namespace winplat::eng {
HDEV create_device();
void delete_device(HDEV hdev);
}  // namespace winplat::eng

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

// ---- Bands with drawing, as images ----------------------------------------------------------

// What DlStretchBlt received, copied while the call ran.
struct BandBlt {
  DLBITMAPINFO info{};
  BITMAPINFOHEADER header{};
  std::vector<std::array<BYTE, 3>> table;  // blue, green, red
  std::vector<BYTE> bits;
  DLATTRIB attrib{};
  bool has_brush = false;
  HDLCLIP clip = nullptr;
};
std::vector<BandBlt> g_band_blts;

LONG WINAPI record_stretch_blt(DLINSTANCE*, const DLBITMAPINFO* info, const BITMAPINFO* source, const BYTE* bits,
                               const DLBRUSH* brush, DLATTRIB* attrib, HDLCLIP clip) {
  BandBlt b;
  b.info = *info;
  b.header = source->bmiHeader;
  for (DWORD i = 0; i < b.header.biClrUsed && i < 256; ++i) {
    const RGBQUAD& q = source->bmiColors[i];
    b.table.push_back({q.rgbBlue, q.rgbGreen, q.rgbRed});
  }
  const size_t stride = ((static_cast<size_t>(b.header.biWidth) * b.header.biBitCount + 31) / 32) * 4;
  b.bits.assign(bits, bits + stride * static_cast<size_t>(b.header.biHeight));
  b.attrib = *attrib;
  b.has_brush = brush != nullptr;
  b.clip = clip;
  g_band_blts.push_back(b);
  return DL_OK;
}

LONG WINAPI refuse_stretch_blt(DLINSTANCE*, const DLBITMAPINFO*, const BITMAPINFO*, const BYTE*, const DLBRUSH*,
                               DLATTRIB*, HDLCLIP) {
  return 3;  // out of printer memory
}

class BandImageTest : public RenderFixture {
 protected:
  void SetUp() override {
    RenderFixture::SetUp();
    g_band_blts.clear();
    std::memcpy(table_, dl_recorder::table(), sizeof table_);
    table_[DL_SLOT_STRETCHBLT] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(record_stretch_blt));
    ctx_.modules[kModuleSlotBackEnd].table = table_;
    device_ = winplat::eng::create_device();
    pdev_->engine_device = device_;
    pdev_->job.bits_per_color = 0x80 | 8;  // a colour job
    start_ = winplat::testing::engine_object_counts();
  }
  void TearDown() override {
    ImageDiscardPending(&ctx_, pdev_.get());
    winplat::eng::delete_device(device_);
    RenderFixture::TearDown();
  }

  // A band bitmap of the band width and the page's height, rows bottom-up in memory as the
  // engine makes it (or top-down), with the page's printable width.
  void make(SHORT printable_width, SHORT band_width, SHORT height, bool top_down = false) {
    pdev_->printable_size[0] = printable_width;
    pdev_->printable_size[1] = height;
    pdev_->band_width = band_width;
    stride_ = ((band_width * 3 + 3) / 4) * 4;
    bits_.assign(static_cast<size_t>(stride_) * height, 0x00);
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
    surface_.sizlBitmap = SIZEL{band_width, height};
    surface_.pvBits = bits_.data();
    surface_.pvScan0 = top_down ? bits_.data() : bits_.data() + static_cast<size_t>(stride_) * (height - 1);
    surface_.lDelta = top_down ? stride_ : -stride_;
    surface_.iBitmapFormat = BMF_24BPP;
    surface_.fjBitmap = top_down ? BMF_TOPDOWN : 0;
    surface_.cjBits = static_cast<ULONG>(bits_.size());
  }

  // The dot (x, y) of the band, y from the top, as the engine writes it: red first.
  void paint(LONG x, LONG y, BYTE red, BYTE green, BYTE blue) {
    BYTE* dot = static_cast<BYTE*>(surface_.pvScan0) + static_cast<std::ptrdiff_t>(y) * surface_.lDelta + 3 * x;
    dot[0] = red, dot[1] = green, dot[2] = blue;
  }

  // Bytes of the dot (x, y), y from the top, of an image the back end received.
  static std::vector<BYTE> sent_dot(const BandBlt& b, LONG x, LONG y) {
    const size_t stride = ((static_cast<size_t>(b.header.biWidth) * 24 + 31) / 32) * 4;
    const BYTE* p = b.bits.data() + static_cast<size_t>(b.header.biHeight - 1 - y) * stride + 3 * x;
    return {p[0], p[1], p[2]};
  }

  FARPROC table_[DL_SLOT_COUNT] = {};
  HDEV device_ = nullptr;
  winplat::testing::EngineObjectCounts start_{};
  std::vector<BYTE> bits_;
  LONG stride_ = 0;
  SURFOBJ surface_{};
};

TEST_F(BandImageTest, BandsWithDrawingGoOutAsImagesAtTheirPlaceAndBlankOnesDoNot) {
  for (const bool top_down : {false, true}) {
    SCOPED_TRACE(top_down ? "top-down bitmap" : "bottom-up bitmap");
    g_band_blts.clear();
    // Bands 0-300, 300-600 and a last one of 100 dots, 200 dots high.
    make(700, 300, 200, top_down);
    POINTL origin{};
    ASSERT_TRUE(DrvStartBanding(&ctx_, &surface_, &origin));
    paint(10, 1, 0xFF, 0x00, 0x00);
    paint(299, 199, 0x00, 0x80, 0x00);
    ASSERT_TRUE(DrvNextBand(&ctx_, &surface_, &origin));
    ASSERT_TRUE(DrvNextBand(&ctx_, &surface_, &origin));  // nothing drawn in the second band
    paint(99, 0, 0x00, 0x00, 0xFF);   // the last band's last column
    paint(150, 5, 0x00, 0x00, 0x00);  // beyond the page's right edge
    // The last band goes out, then the page send fails: this PDEV has no job.
    pdev_->back_end = nullptr;
    EXPECT_FALSE(DrvNextBand(&ctx_, &surface_, &origin));
    pdev_->back_end = &instance_;
    EXPECT_EQ(origin.x, -1);

    ASSERT_EQ(g_band_blts.size(), 2u);
    const BandBlt& first = g_band_blts[0];
    EXPECT_EQ(first.info.dwRop, 0xCC0020u);
    EXPECT_EQ(first.info.lDstX, 0);
    EXPECT_EQ(first.info.lDstY, 0);
    EXPECT_EQ(first.info.dwDstWidth, 300u);
    EXPECT_EQ(first.info.dwDstHeight, 200u);
    EXPECT_EQ(first.info.lSrcX, 0);
    EXPECT_EQ(first.info.lSrcY, 0);
    EXPECT_EQ(first.info.dwSrcWidth, 300u);
    EXPECT_EQ(first.info.dwSrcHeight, 200u);
    EXPECT_EQ(first.header.biBitCount, 24);
    EXPECT_EQ(first.clip, nullptr);
    EXPECT_FALSE(first.has_brush);
    EXPECT_EQ(first.attrib.sRop2, 13);
    EXPECT_EQ(first.attrib.bDrawMode, 2);
    EXPECT_EQ(first.attrib.dwColor1, 0xFFFFFFu);
    EXPECT_EQ(first.attrib.dwColor2, 0xFFFFFFu);
    EXPECT_EQ(first.attrib.wImageMode, 0);
    // Blue first, rows bottom-up.
    EXPECT_EQ(sent_dot(first, 10, 1), (std::vector<BYTE>{0x00, 0x00, 0xFF}));
    EXPECT_EQ(sent_dot(first, 299, 199), (std::vector<BYTE>{0x00, 0x80, 0x00}));
    EXPECT_EQ(sent_dot(first, 11, 1), (std::vector<BYTE>{0xFF, 0xFF, 0xFF}));

    // The last band keeps its own width on both sides: not stretched from the band width.
    const BandBlt& last = g_band_blts[1];
    EXPECT_EQ(last.info.lDstX, 600);
    EXPECT_EQ(last.info.dwDstWidth, 100u);
    EXPECT_EQ(last.info.dwSrcWidth, 100u);
    EXPECT_EQ(last.info.dwSrcHeight, 200u);
    EXPECT_EQ(sent_dot(last, 99, 0), (std::vector<BYTE>{0xFF, 0x00, 0x00}));
  }
}

// A band is prepared as any image of the page: two values make a 1-bit image whose table holds
// them, and a monochrome job's band of three or more colours goes out as grey levels
// ((5 red + 9 green + 2 blue) / 16). Without the data file's grey analysis no grey mark is kept.
TEST_F(BandImageTest, ABandGoesOutInTheFormItsDotsAllow) {
  // The dot of a sent image at (x, y), y from the top, as its bits hold it.
  const auto value_at = [](const BandBlt& b, LONG x, LONG y) -> int {
    const size_t stride = ((static_cast<size_t>(b.header.biWidth) * b.header.biBitCount + 31) / 32) * 4;
    const BYTE* row = b.bits.data() + static_cast<size_t>(b.header.biHeight - 1 - y) * stride;
    if (b.header.biBitCount == 1) return (row[x / 8] >> (7 - x % 8)) & 1;
    return row[x];
  };
  using Table = std::vector<std::array<BYTE, 3>>;
  struct Case {
    const char* name;
    bool colour_job;
    std::vector<std::array<BYTE, 5>> dots;  // x, y, red, green, blue as the engine draws them
    WORD bits;
    Table table;  // blue, green, red; 8-bit grey: its first entries
    std::vector<std::array<int, 3>> values;  // x, y, value in the sent bits
    WORD mode;
  };
  const Case cases[] = {
      {"black on white, colour job", true, {{10, 3, 0, 0, 0}, {11, 3, 0, 0, 0}}, 1,
       Table{{0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}}, {{10, 3, 1}, {11, 3, 1}, {12, 3, 0}, {10, 4, 0}}, 0x0000},
      // Colours found come before grey levels found, whatever their order on the band.
      {"red on white, colour job", true, {{20, 0, 0xFF, 0, 0}}, 1, Table{{0x00, 0x00, 0xFF}, {0xFF, 0xFF, 0xFF}},
       {{20, 0, 0}, {21, 0, 1}}, 0x0000},
      {"red and green on white, monochrome job", false, {{5, 5, 0xFF, 0, 0}, {6, 5, 0, 0xFF, 0}}, 8,
       Table{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {{5, 5, 79}, {6, 5, 143}, {7, 5, 255}}, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_band_blts.clear();
    pdev_->job.bits_per_color = c.colour_job ? 0x80 | 8 : 8;
    make(100, 100, 40);
    POINTL origin{};
    ASSERT_TRUE(DrvStartBanding(&ctx_, &surface_, &origin));
    for (const auto& d : c.dots) paint(d[0], d[1], d[2], d[3], d[4]);
    pdev_->back_end = nullptr;  // no job: the page send after the only band fails
    EXPECT_FALSE(DrvNextBand(&ctx_, &surface_, &origin));
    pdev_->back_end = &instance_;
    ASSERT_EQ(g_band_blts.size(), 1u);
    const BandBlt& sent = g_band_blts[0];
    EXPECT_EQ(sent.header.biBitCount, c.bits);
    EXPECT_EQ(sent.info.dwSrcWidth, 100u);
    EXPECT_EQ(sent.info.dwDstHeight, 40u);
    ASSERT_GE(sent.table.size(), c.table.size());
    EXPECT_EQ(Table(sent.table.begin(), sent.table.begin() + static_cast<std::ptrdiff_t>(c.table.size())), c.table);
    if (c.bits == 1) {
      EXPECT_EQ(sent.table.size(), 2u);
    }
    for (const auto& v : c.values) EXPECT_EQ(value_at(sent, v[0], v[1]), v[2]) << v[0] << "," << v[1];
    EXPECT_EQ(sent.attrib.wImageMode, c.mode);
    // The grey temporary is gone again.
    const auto now = winplat::testing::engine_object_counts();
    EXPECT_EQ(now.surfaces, start_.surfaces);
    EXPECT_EQ(now.locked_surfaces, start_.locked_surfaces);
  }
}

TEST_F(BandImageTest, ABandTheBackEndRefusesFailsTheLoop) {
  make(600, 300, 150);
  table_[DL_SLOT_STRETCHBLT] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(refuse_stretch_blt));
  POINTL origin{};
  ASSERT_TRUE(DrvStartBanding(&ctx_, &surface_, &origin));
  paint(0, 0, 0, 0, 0);
  SetLastError(0);
  EXPECT_FALSE(DrvNextBand(&ctx_, &surface_, &origin));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(pdev_->band_current, 1u);
}

}  // namespace
