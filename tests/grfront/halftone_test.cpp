// Driver halftoning: when a piece is converted, the error diffusion's bits against values
// worked out by an independent model of its rules (tests/fixtures/halftone_reference.py), the
// pattern dither against patterns made by the device data builder, the phase that joins
// neighbouring pieces, the 24 x 24 grey pattern, and the decoding of 16- and 32-bit pixels.
#include "grfront/colour/halftone.h"

#include "description.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;
constexpr DWORD kStartWord = 0x05000101;

// A source bitmap: the header with its colour table or masks, and the bits.
struct Source {
  Bytes info;
  Bytes bits;
  const BITMAPINFO* header() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

DWORD stride_of(LONG width, int bits) { return ((static_cast<DWORD>(width) * bits + 31) / 32) * 4; }

Bytes header_bytes(LONG width, LONG height, int bits, DWORD compression, size_t extra) {
  Bytes info(sizeof(BITMAPINFOHEADER) + extra);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = compression;
  std::memcpy(info.data(), &h, sizeof h);
  return info;
}

// 8 bits per pixel with a grey table (entry i is grey i); value(x, y) with y from the top.
Source grey8(LONG width, LONG height, const std::function<BYTE(LONG, LONG)>& value, bool top_down = false) {
  Source s;
  s.info = header_bytes(width, top_down ? -height : height, 8, BI_RGB, 1024);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) s.info[40 + 4 * i + c] = BYTE(i);
  }
  const DWORD stride = stride_of(width, 8);
  s.bits.assign(stride * height, 0);
  for (LONG y = 0; y < height; ++y) {
    const LONG memory_row = top_down ? y : height - 1 - y;
    for (LONG x = 0; x < width; ++x) s.bits[memory_row * stride + x] = value(x, y);
  }
  return s;
}

struct Rgb {
  BYTE r, g, b;
};
Source rgb24(LONG width, LONG height, const std::function<Rgb(LONG, LONG)>& value) {
  Source s;
  s.info = header_bytes(width, height, 24, BI_RGB, 0);
  const DWORD stride = stride_of(width, 24);
  s.bits.assign(stride * height, 0);
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      const Rgb p = value(x, y);
      BYTE* q = &s.bits[(height - 1 - y) * stride + 3 * x];
      q[0] = p.b;
      q[1] = p.g;
      q[2] = p.r;
    }
  }
  return s;
}

// A data object from a description, through the builder and the driver's own reader.
DeviceData* load_description(const std::string& text) {
  devdata::Description description;
  std::string error;
  EXPECT_TRUE(devdata::parse_description(text, description, error)) << error;
  Bytes file;
  EXPECT_TRUE(devdata::build_device_data(description, file, error)) << error;
  return DevDataLoadFromBytes(file.data(), file.size());
}

// Resolution class 1: planes 0 to 3 from the builder's 4 x 4 dispersed-dot matrix
//    0  8  2 10
//   12  4 14  6
//    3 11  1  9
//   15  7 13  5
// (plane 1 shifted by 2 columns, plane 2 by 2 rows); level L lights the cells below
// round(16 L / 255): level 32 lights thresholds 0 and 1, level 255 every cell.
constexpr const char* kBayerDescription = R"([memory]
65536 = font 1048576 object 2097152 pattern 262144 strip 4194304
[limits]
path_points = 1024
band = 128
[halftone]
class 1 plane 0 = 4x4 block 1 tone identity
class 1 plane 1 = 4x4 block 2 tone identity
class 1 plane 2 = 4x4 block 3 tone identity
class 1 plane 3 = 4x4 block 1 tone identity
[block 1]
threshold = bayer 4x4
[block 2]
threshold = bayer 4x4 shift 2 0
[block 3]
threshold = bayer 4x4 shift 0 2
)";

std::string read_fixture(const char* name) {
  // The source folder as configured, not __FILE__, which a compiler cache may make relative.
  const auto path = std::filesystem::path(QUMOC_SOURCE_DIR) / "tests" / "fixtures" / name;
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The free lists of the driver heap's pools, to compare before and after.
std::vector<std::vector<FREE_LIST_ENTRY>> heap_free_lists() {
  std::vector<std::vector<FREE_LIST_ENTRY>> out;
  for (const HeapPoolView& pool : heap_pools()) out.push_back(pool.free_entries);
  return out;
}

class HalftoneFixture : public ::testing::Test {
 public:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kStartWord), 1);
    data_ = load_description(kBayerDescription);
    ASSERT_NE(data_, nullptr);
    pdev_ = std::make_unique<PDEV>();
    pdev_->job.color = 1;
    pdev_->job.image_quality = 3;
    pdev_->job.print_quality = 600;
    pdev_->devmode.dmpImageCorrect = kImageCorrectDriver;  // error diffusion
  }
  void TearDown() override {
    HalftoneRelease();
    DevDataFree(data_);
    GfHeapStop();
  }

  void pattern_dither() { pdev_->devmode.dmpImageCorrect = kImageCorrectDriver | kImageCorrectDiffusion; }

  // The whole source at its own size, at a destination position.
  BITMAPINFO* convert(const Source& s, LONG dx = 0, LONG dy = 0) {
    const LONG w = s.header()->bmiHeader.biWidth;
    const LONG h = std::abs(s.header()->bmiHeader.biHeight);
    return convert_part(s, dx, dy, w, h, 0, 0, w, h);
  }
  BITMAPINFO* convert_part(const Source& s, LONG dx, LONG dy, LONG ow, LONG oh, LONG sx, LONG sy, LONG sw, LONG sh) {
    bits_ = nullptr;
    return HalftoneConvert(data_, pdev_.get(), s.header(), s.bits.data(), dx, dy, ow, oh, sx, sy, sw, sh, &bits_,
                           &width_, &height_);
  }
  // The output's rows from the top, each its significant bytes.
  std::vector<Bytes> rows(int bits_per_pixel) const {
    const DWORD stride = stride_of(width_, bits_per_pixel);
    const DWORD used = (static_cast<DWORD>(width_) * bits_per_pixel + 7) / 8;
    std::vector<Bytes> out;
    for (LONG y = 0; y < height_; ++y) {
      const BYTE* row = bits_ + (height_ - 1 - y) * stride;
      out.emplace_back(row, row + used);
    }
    return out;
  }

  DeviceData* data_ = nullptr;
  std::unique_ptr<PDEV> pdev_;
  BYTE* bits_ = nullptr;
  LONG width_ = 0;
  LONG height_ = 0;
};

// ---- When a piece is converted ----------------------------------------------------------------

TEST_F(HalftoneFixture, FeatureSwitchAndImageCorrection) {
  struct Case {
    bool device;
    bool service;
    BYTE correct;
    bool converts;
  };
  const Case cases[] = {
      {false, false, 0, false}, {false, false, 1, true}, {false, false, 2, true},
      {true, false, 1, false},  {true, false, 2, true},  {false, true, 1, false},
      {false, true, 3, true},   {true, true, 1, true},   {true, true, 0, false},
  };
  const Source s = grey8(8, 4, [](LONG, LONG) { return BYTE(128); });
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "device " << c.device << " service " << c.service << " correct "
                                    << int{c.correct});
    data_->rendering_switches = c.device ? rendering_switch::kDriverHalftone : 0;
    pdev_->devmode.dmpServiceSwitches = c.service ? kServiceDriverHalftone : 0;
    pdev_->devmode.dmpImageCorrect = c.correct;
    EXPECT_EQ(convert(s) != nullptr, c.converts);
    HalftoneRelease();
  }
}

// The bi-level image must be smaller than the source by the factor the image quality asks for.
TEST_F(HalftoneFixture, SizeTestByQualityDepthAndColour) {
  struct Case {
    const char* name;
    bool colour;
    int bits;
    int quality;
    LONG out_w, out_h;
    bool converts;
  };
  // Sources of 16 x 16 pixels: v = 256 x bits.
  const Case cases[] = {
      {"colour 8-bit q1 just below", true, 8, 1, 8, 15, true},
      {"colour 8-bit q1 at the limit", true, 8, 1, 8, 16, false},
      {"colour 8-bit q2", true, 8, 2, 4, 7, true},
      {"colour 8-bit q2 at the limit", true, 8, 2, 4, 8, false},
      {"colour 8-bit q3", true, 8, 3, 16, 31, true},
      {"colour 8-bit q3 at the limit", true, 8, 3, 16, 32, false},
      {"colour 24-bit q1", true, 24, 1, 16, 47, true},
      {"colour 24-bit q1 at the limit", true, 24, 1, 16, 48, false},
      {"colour 24-bit q2", true, 24, 2, 16, 11, true},
      {"colour 24-bit q2 at the limit", true, 24, 2, 16, 12, false},
      {"colour 4-bit never", true, 4, 3, 1, 1, false},
      {"colour quality 0", true, 24, 0, 1, 1, false},
      {"colour quality 4", true, 24, 4, 1, 1, false},
      {"mono 8-bit q1", false, 8, 1, 32, 31, true},
      {"mono 8-bit q1 at the limit", false, 8, 1, 32, 32, false},
      {"mono 8-bit q2", false, 8, 2, 16, 15, true},
      {"mono 8-bit q2 at the limit", false, 8, 2, 16, 16, false},
      {"mono 8-bit q3 at the limit", false, 8, 3, 64, 32, false},
      {"mono 4-bit", false, 4, 3, 16, 16, true},
      {"mono 1-bit never", false, 1, 3, 1, 1, false},
      {"mono quality 5", false, 8, 5, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdev_->job.color = c.colour ? 2 : 1;
    pdev_->job.image_quality = static_cast<SHORT>(c.quality);
    Source s;
    s.info = header_bytes(16, 16, c.bits, BI_RGB, c.bits <= 8 ? 4u << c.bits : 0);
    s.bits.assign(stride_of(16, c.bits) * 16, 0);
    EXPECT_EQ(convert_part(s, 0, 0, c.out_w, c.out_h, 0, 0, 16, 16) != nullptr, c.converts);
    HalftoneRelease();
  }
}

// A source of 65,536 x 65,536 pixels at 8 bits holds 2^35 bits: the size test must not wrap
// to 0 and refuse it. Only its first pixel is read (a top-down source).
TEST_F(HalftoneFixture, SizeTestDoesNotWrap) {
  Source s = grey8(
      1, 1, [](LONG, LONG) { return BYTE(0); }, true);
  BITMAPINFOHEADER h;
  std::memcpy(&h, s.info.data(), sizeof h);
  h.biWidth = 65536;
  h.biHeight = -65536;
  std::memcpy(s.info.data(), &h, sizeof h);
  EXPECT_NE(convert_part(s, 0, 0, 1, 1, 0, 0, 65536, 65536), nullptr);
  EXPECT_EQ(rows(1), (std::vector<Bytes>{{0x00}}));
}

TEST_F(HalftoneFixture, OutputHeaderAndColourTable) {
  pdev_->job.color = 2;
  const BITMAPINFO* info = convert(rgb24(5, 3, [](LONG, LONG) { return Rgb{1, 2, 3}; }));
  ASSERT_NE(info, nullptr);
  BITMAPINFOHEADER expected{40, 5, 3, 1, 4, BI_RGB, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&info->bmiHeader, &expected, sizeof expected), 0);
  const BYTE* table = reinterpret_cast<const BYTE*>(info) + 40;
  EXPECT_EQ(Bytes(table, table + 64),
            (Bytes{0,   0, 0, 0,   255, 0, 0,   0,   0,   255, 0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0,
                   255, 0, 0, 255, 255, 0, 255, 255, 255, 0,   0, 0, 0,   0,   0, 0, 0, 0, 0,   0, 0,   0,
                   0,   0, 0, 0,   0,   0, 0,   0,   0,   0,   0, 0, 0,   0,   0, 0, 0, 0, 0,   0}));
  EXPECT_EQ(width_, 5);
  EXPECT_EQ(height_, 3);

  pdev_->job.color = 1;
  info = convert(grey8(5, 3, [](LONG, LONG) { return BYTE(9); }));
  ASSERT_NE(info, nullptr);
  expected.biBitCount = 1;
  EXPECT_EQ(std::memcmp(&info->bmiHeader, &expected, sizeof expected), 0);
  table = reinterpret_cast<const BYTE*>(info) + 40;
  EXPECT_EQ(Bytes(table, table + 8), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
}

// The last conversion is released once, and a conversion made while one is held releases it.
TEST_F(HalftoneFixture, ConversionsAreReleasedOnce) {
  const Source s = grey8(8, 4, [](LONG x, LONG) { return BYTE(x * 30); });
  const auto before = heap_free_lists();
  ASSERT_NE(convert(s), nullptr);
  ASSERT_NE(convert(s), nullptr);
  HalftoneRelease();
  HalftoneRelease();
  EXPECT_EQ(heap_free_lists(), before);
}

// ---- Error diffusion --------------------------------------------------------------------------

constexpr BYTE kMid[8] = {96, 104, 112, 120, 128, 136, 144, 152};
constexpr BYTE kLight[8] = {236, 239, 242, 245, 248, 250, 252, 254};
constexpr BYTE kRamp[8] = {0, 36, 73, 109, 146, 182, 219, 255};

TEST_F(HalftoneFixture, ErrorDiffusionGoldenBitsWithTheSeedCarriedOn) {
  const Source s = grey8(8, 4, [](LONG x, LONG y) {
    switch (y) {
      case 0:
        return kMid[x];
      case 1:
        return kLight[x];
      case 2:
        return kRamp[x];
      default:
        return kMid[7 - x];
    }
  });
  HalftoneSetSeed(1);
  ASSERT_NE(convert(s), nullptr);
  EXPECT_EQ(rows(1), (std::vector<Bytes>{{0x02}, {0xFF}, {0x17}, {0x28}}));
  EXPECT_EQ(HalftoneSeed(), 0x99A13460u);
  // The second conversion goes on from where the first left the seed.
  ASSERT_NE(convert(s), nullptr);
  EXPECT_EQ(rows(1), (std::vector<Bytes>{{0x02}, {0xFF}, {0x1F}, {0x20}}));
  EXPECT_EQ(HalftoneSeed(), 0x592990BBu);
}

// Light greys (ink 15): dots spread to their neighbours.
TEST_F(HalftoneFixture, ErrorDiffusionSpreadsLightDots) {
  HalftoneSetSeed(1);
  ASSERT_NE(convert(grey8(32, 2, [](LONG, LONG) { return BYTE(240); })), nullptr);
  EXPECT_EQ(rows(1), (std::vector<Bytes>{{0xF7, 0xFF, 0xFF, 0xFF}, {0xFF, 0xBD, 0xEF, 0xBD}}));
  EXPECT_EQ(HalftoneSeed(), 0xB45BF651u);
}

// Colour: blue, green and red passes over the whole image, sharing one error row.
TEST_F(HalftoneFixture, ErrorDiffusionColourGoldenBits) {
  pdev_->job.color = 2;
  HalftoneSetSeed(1);
  ASSERT_NE(convert(rgb24(8, 4,
                          [](LONG x, LONG) {
                            const BYTE v = kRamp[x];
                            return Rgb{v, BYTE(255 - v), BYTE(v * 3 % 256)};
                          })),
            nullptr);
  EXPECT_EQ(
      rows(4),
      (std::vector<Bytes>{
          {0x22, 0x34, 0x44, 0x45}, {0x22, 0x32, 0x50, 0x55}, {0x20, 0x30, 0x74, 0x45}, {0x22, 0x30, 0x54, 0x55}}));
  EXPECT_EQ(HalftoneSeed(), 0x23D3B823u);
}

// Every ink range at once (white, light greys that spread, mid tones, black), mono and colour,
// from a seed of 7.
BYTE mixed_value(LONG x, LONG y) {
  const LONG v = (x * 37 + y * 91 + (x * y) % 13 * 17) % 256;
  return BYTE((x + y) % 5 == 0 ? 255 - v % 20 : v);
}

TEST_F(HalftoneFixture, ErrorDiffusionGoldenBitsOverEveryInkRange) {
  HalftoneSetSeed(7);
  ASSERT_NE(convert(grey8(40, 6, mixed_value)), nullptr);
  EXPECT_EQ(rows(1), (std::vector<Bytes>{{0x86, 0x2D, 0x18, 0x52, 0x70},
                                         {0x3B, 0x5A, 0x9C, 0xCE, 0x63},
                                         {0xD9, 0xB6, 0x6D, 0xB9, 0x66},
                                         {0x25, 0xAD, 0xE7, 0x35, 0xAD},
                                         {0x57, 0xBA, 0x9D, 0x33, 0xA8},
                                         {0xAE, 0x65, 0x5D, 0x62, 0xBA}}));
  EXPECT_EQ(HalftoneSeed(), 0xAA296FA8u);

  pdev_->job.color = 2;
  HalftoneSetSeed(7);
  ASSERT_NE(convert(rgb24(40, 6,
                          [](LONG x, LONG y) {
                            return Rgb{mixed_value(x, y), mixed_value(x + 5, y), mixed_value(x, y + 3)};
                          })),
            nullptr);
  EXPECT_EQ(rows(4), (std::vector<Bytes>{{0x62, 0x10, 0x47, 0x63, 0x30, 0x74, 0x57, 0x26, 0x11, 0x56,
                                          0x63, 0x30, 0x46, 0x57, 0x23, 0x60, 0x56, 0x76, 0x21, 0x44},
                                         {0x01, 0x65, 0x60, 0x77, 0x16, 0x37, 0x50, 0x76, 0x70, 0x07,
                                          0x65, 0x01, 0x67, 0x10, 0x26, 0x51, 0x16, 0x70, 0x12, 0x76},
                                         {0x54, 0x36, 0x53, 0x34, 0x62, 0x54, 0x27, 0x43, 0x25, 0x63,
                                          0x57, 0x27, 0x43, 0x34, 0x72, 0x54, 0x36, 0x53, 0x34, 0x72},
                                         {0x21, 0x63, 0x16, 0x16, 0x71, 0x63, 0x66, 0x14, 0x76, 0x61,
                                          0x07, 0x65, 0x30, 0x76, 0x57, 0x07, 0x60, 0x70, 0x16, 0x05},
                                         {0x06, 0x37, 0x07, 0x66, 0x53, 0x47, 0x51, 0x73, 0x60, 0x35,
                                          0x07, 0x25, 0x37, 0x63, 0x12, 0x57, 0x41, 0x50, 0x61, 0x70},
                                         {0x72, 0x50, 0x77, 0x41, 0x35, 0x60, 0x35, 0x26, 0x35, 0x24,
                                          0x67, 0x14, 0x17, 0x53, 0x43, 0x72, 0x53, 0x66, 0x63, 0x52}}));
  EXPECT_EQ(HalftoneSeed(), 0x45D87E86u);
}

// White is always light; black is ink.
TEST_F(HalftoneFixture, ErrorDiffusionWhiteAndBlack) {
  ASSERT_NE(convert(grey8(16, 3, [](LONG x, LONG) { return BYTE(x < 8 ? 255 : 0); })), nullptr);
  EXPECT_EQ(rows(1), (std::vector<Bytes>{{0xFF, 0x00}, {0xFF, 0x00}, {0xFF, 0x00}}));
}

// A source rectangle that does not start at the top: both methods count its rows from the top
// of the bitmap.
TEST_F(HalftoneFixture, PartialSourceRowsCountFromTheTop) {
  // Rows from the top: 2 white, 3 black, 4 black, 5 white; the rest grey.
  const Source s = grey8(8, 8, [](LONG, LONG y) { return BYTE(y == 2 || y == 5 ? 255 : y == 3 || y == 4 ? 0 : 128); });
  for (bool dither : {false, true}) {
    SCOPED_TRACE(dither ? "pattern dither" : "error diffusion");
    if (dither) pattern_dither();
    ASSERT_NE(convert_part(s, 0, 0, 8, 2, 0, 2, 8, 2), nullptr);
    EXPECT_EQ(rows(1), (std::vector<Bytes>{{0xFF}, {0x00}}));
  }
}

// ---- Pattern dither ---------------------------------------------------------------------------

TEST_F(HalftoneFixture, PatternDitherMonoAgainstTheBuildersPatterns) {
  pattern_dither();
  const Source s = grey8(8, 4, [](LONG, LONG) { return BYTE(32); });
  ASSERT_NE(convert(s), nullptr);
  EXPECT_EQ(rows(1), (std::vector<Bytes>{{0x88}, {0x00}, {0x22}, {0x00}}));
  // The destination position is the phase.
  ASSERT_NE(convert(s, 1, 1), nullptr);
  EXPECT_EQ(rows(1), (std::vector<Bytes>{{0x00}, {0x44}, {0x00}, {0x11}}));
  // Level 255 lights every cell, level 0 none.
  ASSERT_NE(convert(grey8(8, 2, [](LONG x, LONG) { return BYTE(x < 4 ? 255 : 0); })), nullptr);
  EXPECT_EQ(rows(1), (std::vector<Bytes>{{0xF0}, {0xF0}}));
}

TEST_F(HalftoneFixture, PatternDitherColourUsesAPlanePerChannel) {
  pattern_dither();
  pdev_->job.color = 2;
  ASSERT_NE(convert(rgb24(8, 4, [](LONG, LONG) { return Rgb{32, 32, 255}; })), nullptr);
  EXPECT_EQ(
      rows(4),
      (std::vector<Bytes>{
          {0x51, 0x31, 0x51, 0x31}, {0x11, 0x11, 0x11, 0x11}, {0x31, 0x51, 0x31, 0x51}, {0x11, 0x11, 0x11, 0x11}}));
}

// Neighbouring pieces dithered on their own join as if the image had been dithered whole.
TEST_F(HalftoneFixture, PatternDitherPiecesJoinSeamlessly) {
  pattern_dither();
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "mono");
    pdev_->job.color = colour ? 2 : 1;
    const int bits = colour ? 4 : 1;
    const Source s = rgb24(24, 12, [](LONG x, LONG y) {
      return Rgb{BYTE(10 * x + y), BYTE(7 * y), BYTE(255 - 9 * x)};
    });
    ASSERT_NE(convert(s, 3, 5), nullptr);
    const std::vector<Bytes> whole = rows(bits);
    // Left 8 columns, right 16; top 5 rows of the right part, then the rest.
    ASSERT_NE(convert_part(s, 3, 5, 8, 12, 0, 0, 8, 12), nullptr);
    const std::vector<Bytes> left = rows(bits);
    ASSERT_NE(convert_part(s, 11, 5, 16, 5, 8, 0, 16, 5), nullptr);
    std::vector<Bytes> right = rows(bits);
    ASSERT_NE(convert_part(s, 11, 10, 16, 7, 8, 5, 16, 7), nullptr);
    for (const Bytes& r : rows(bits)) right.push_back(r);
    const size_t left_bytes = colour ? 4 : 1;
    for (size_t y = 0; y < whole.size(); ++y) {
      SCOPED_TRACE(y);
      EXPECT_EQ(Bytes(whole[y].begin(), whole[y].begin() + left_bytes), left[y]);
      EXPECT_EQ(Bytes(whole[y].begin() + left_bytes, whole[y].end()), right[y]);
    }
  }
}

TEST_F(HalftoneFixture, PatternDitherNeedsItsPlanesBlocks) {
  pattern_dither();
  const Source s = grey8(8, 4, [](LONG, LONG) { return BYTE(32); });
  pdev_->job.print_quality = 1200;  // class 2 has no blocks
  EXPECT_EQ(convert(s), nullptr);
  pdev_->devmode.dmpImageCorrect = kImageCorrectDriver;  // error diffusion needs none
  EXPECT_NE(convert(s), nullptr);
}

// Monochrome 8-bit sources with the 24 x 24 switch take plane 3 as a 24 x 24 pattern.
TEST_F(HalftoneFixture, Grey24x24PatternFromAFixture) {
  DevDataFree(data_);
  data_ = load_description(read_fixture("grey_24x24.desc"));
  ASSERT_NE(data_, nullptr);
  pattern_dither();
  const Source s = grey8(48, 2, [](LONG, LONG) { return BYTE(100); });
  ASSERT_NE(convert(s, 20, 30), nullptr);
  // Pattern row 30 + y, column 20 + x: light where (20 + x) mod 24 = (30 + y) mod 24.
  EXPECT_EQ(rows(1), (std::vector<Bytes>{{0x00, 0x20, 0x00, 0x00, 0x20, 0x00}, {0x00, 0x10, 0x00, 0x00, 0x10, 0x00}}));
}

// ---- Source pixels --------------------------------------------------------------------------

TEST(HalftoneSourceTest, SixteenAndThirtyTwoBitPixels) {
  struct Case {
    const char* name;
    int bits;
    DWORD compression;
    std::vector<DWORD> masks;
    DWORD pixel;
    HalftoneRgb expected;
  };
  const Case cases[] = {
      {"5-6-5 red", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0xF800, {255, 3, 7}},
      {"5-6-5 green", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0x07E0, {7, 255, 7}},
      {"5-6-5 low values", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0x0841, {15, 11, 15}},
      {"5-5-5 by default", 16, BI_RGB, {}, 0x7C00, {255, 7, 7}},
      {"5-5-5 low values", 16, BI_RGB, {}, 0x0421, {15, 15, 15}},
      {"5-5-5 fields", 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, 0x03E0, {7, 255, 7}},
      {"8-8-8 by default", 32, BI_RGB, {}, 0xFF123456, {0x12, 0x34, 0x56}},
      {"8-8-8 fields, blue high", 32, BI_BITFIELDS, {0x0000FF, 0x00FF00, 0xFF0000}, 0x00123456, {0x56, 0x34, 0x12}},
      {"10-bit fields keep their low 8 bits",
       32,
       BI_BITFIELDS,
       {0x3FF00000, 0x000FFC00, 0x000003FF},
       0x155u << 20 | 0x3FFu << 10 | 0x080,
       {0x55, 0xFF, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes info = header_bytes(1, 1, c.bits, c.compression, 12);
    for (size_t i = 0; i < c.masks.size(); ++i) std::memcpy(&info[40 + 4 * i], &c.masks[i], 4);
    HalftoneSourceReader reader;
    ASSERT_TRUE(reader.open(reinterpret_cast<const BITMAPINFO*>(info.data())));
    const BYTE row[4] = {BYTE(c.pixel), BYTE(c.pixel >> 8), BYTE(c.pixel >> 16), BYTE(c.pixel >> 24)};
    const HalftoneRgb p = reader.pixel(row, 0);
    EXPECT_EQ(p.red, c.expected.red);
    EXPECT_EQ(p.green, c.expected.green);
    EXPECT_EQ(p.blue, c.expected.blue);
  }
}

TEST(HalftoneSourceTest, TablePixelsAndUnreadableSources) {
  Bytes info = header_bytes(4, 1, 4, BI_RGB, 8);
  info[32] = 2;  // biClrUsed: two entries
  const BYTE entries[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  std::memcpy(&info[40], entries, 8);
  HalftoneSourceReader reader;
  ASSERT_TRUE(reader.open(reinterpret_cast<const BITMAPINFO*>(info.data())));
  const BYTE row[2] = {0x10, 0x0F};  // indices 1, 0, 0, 15: the high nibble first
  EXPECT_EQ(reader.pixel(row, 0).red, 6);
  EXPECT_EQ(reader.pixel(row, 1).blue, 1);
  // An index beyond the table's entries is black.
  EXPECT_EQ(reader.pixel(row, 3).red, 0);
  EXPECT_FALSE(reader.open(reinterpret_cast<const BITMAPINFO*>(header_bytes(1, 1, 8, 1 /* RLE8 */, 1024).data())));
  EXPECT_FALSE(reader.open(reinterpret_cast<const BITMAPINFO*>(header_bytes(1, 1, 2, BI_RGB, 16).data())));
}

}  // namespace
