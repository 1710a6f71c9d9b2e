// The image row pipeline: every source depth fetched in every page orientation, bit fields,
// colour tables and device values, smoothing and the row callback, the reduce path's sizes
// and index tables, and the 24-bit strip images of the JPEG paths.
//
// Most cases use one small bitmap of 3 x 2 pixels, its top row a b c and its bottom row
// d e f. Turned into device orientation it reads:
//   index 0: a b c / d e f     index 1: c f / b e / a d
//   index 2: f e d / c b a     index 3: d a / e b / f c
#include "grback/memory/channel.h"
#include "grback/page/page_store.h"
#include "grback/images/pixel_fetch.h"
#include "grback/memory/pool.h"
#include "grback/images/resample.h"

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace pdl {
namespace {

using Bytes = std::vector<BYTE>;
using Rows = std::vector<Bytes>;

// ---- A device-independent bitmap, built byte by byte -------------------------------------------

struct Dib {
  Bytes info;  // header, then masks or colour table
  Bytes bits;
  const BITMAPINFO* header() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

void put32(Bytes& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// pixels: rows from the top, one value per pixel (an index, a 16- or 32-bit value, or
// 0x00RRGGBB for 24 bits). table: 0x00RRGGBB entries. Rows are stored bottom-up unless
// top_down.
Dib make_dib(WORD depth, const std::vector<std::vector<DWORD>>& pixels, const std::vector<DWORD>& table = {},
             DWORD compression = BI_RGB, const std::vector<DWORD>& masks = {}, bool top_down = false,
             DWORD clr_used = 0) {
  const DWORD height = static_cast<DWORD>(pixels.size());
  const DWORD width = static_cast<DWORD>(pixels[0].size());
  Dib dib;
  dib.info.assign(40 + 4 * (masks.size() + table.size()), 0);
  put32(dib.info, 0, 40);
  put32(dib.info, 4, width);
  put32(dib.info, 8, top_down ? static_cast<DWORD>(-static_cast<LONG>(height)) : height);
  dib.info[12] = 1;
  dib.info[14] = static_cast<BYTE>(depth);
  put32(dib.info, 16, compression);
  put32(dib.info, 32, clr_used);
  std::size_t at = 40;
  for (DWORD m : masks) put32(dib.info, at, m), at += 4;
  for (DWORD c : table) put32(dib.info, at, c), at += 4;
  const DWORD stride = (depth * width + 31) / 32 * 4;
  dib.bits.assign(std::size_t{stride} * height, 0);
  for (DWORD r = 0; r < height; ++r) {
    BYTE* row = dib.bits.data() + std::size_t{stride} * (top_down ? r : height - 1 - r);
    for (DWORD c = 0; c < width; ++c) {
      const DWORD v = pixels[r][c];
      switch (depth) {
        case 1: row[c / 8] |= static_cast<BYTE>((v & 1) << (7 - c % 8)); break;
        case 4: row[c / 2] |= static_cast<BYTE>((v & 15) << (c % 2 == 0 ? 4 : 0)); break;
        case 8: row[c] = static_cast<BYTE>(v); break;
        case 16: row[2 * c] = static_cast<BYTE>(v), row[2 * c + 1] = static_cast<BYTE>(v >> 8); break;
        case 24:
          row[3 * c] = static_cast<BYTE>(v), row[3 * c + 1] = static_cast<BYTE>(v >> 8),
          row[3 * c + 2] = static_cast<BYTE>(v >> 16);
          break;
        default:
          for (int i = 0; i < 4; ++i) row[4 * c + i] = static_cast<BYTE>(v >> (8 * i));
          break;
      }
    }
  }
  return dib;
}

// ---- Callback spy --------------------------------------------------------------------------------

struct Call {
  ULONG_PTR user;
  ULONG_PTR a1, a2, a3, a4;
  Bytes row;  // the row as the callback saw it (row form)
};

std::vector<Call>* g_calls = nullptr;

// Table form: records the call and writes entry n as (n, 0x40, 0x80) into the new table.
LONG WINAPI table_spy(ULONG_PTR user, ULONG_PTR count, ULONG_PTR source, ULONG_PTR target, ULONG_PTR mode) {
  g_calls->push_back({user, count, source, target, mode, {}});
  auto* out = reinterpret_cast<BYTE*>(target);
  for (ULONG_PTR n = 0; n < count; ++n) {
    out[3 * n] = static_cast<BYTE>(n);
    out[3 * n + 1] = 0x40;
    out[3 * n + 2] = 0x80;
  }
  return 0;
}

// Row form: records the row and then turns every byte into its complement.
LONG WINAPI row_spy(ULONG_PTR user, ULONG_PTR row, ULONG_PTR count, ULONG_PTR bits, ULONG_PTR mode) {
  auto* p = reinterpret_cast<BYTE*>(row);
  g_calls->push_back({user, row, count, bits, mode, Bytes(p, p + 3 * count)});
  for (ULONG_PTR i = 0; i < 3 * count; ++i) p[i] = static_cast<BYTE>(~p[i]);
  return 0;
}

// ---- Fixture -------------------------------------------------------------------------------------

class PixelFetchTest : public testing::Test {
 protected:
  void SetUp() override {
    pool_reset_for_tests();
    ASSERT_TRUE(pool_register(pool_key(), 0, 0));
    g_calls = &calls_;
  }
  void TearDown() override {
    converter_release(cv_);
    pool_release(pool_key());
    g_calls = nullptr;
  }
  PoolKey pool_key() const { return reinterpret_cast<PoolKey>(&cv_); }

  ConverterRequest stretch(const Dib& dib, WORD orientation, RowSink sink = RowSink::RowCoder) {
    ConverterRequest rq;
    rq.operation = ImageOperation::StretchBlt;
    rq.info = dib.header();
    rq.info_size = dib.info.size();
    rq.bits = dib.bits.data();
    rq.bits_size = dib.bits.size();
    const auto& h = dib.header()->bmiHeader;
    call_.dwSrcWidth = static_cast<DWORD>(h.biWidth);
    call_.dwSrcHeight = static_cast<DWORD>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
    rq.call = &call_;
    rq.orientation = orientation;
    rq.sink = sink;
    rq.pool = pool_key();
    return rq;
  }

  ConverterRequest bitblt(const DLSRCBITMAP& source, SIZE_T bits_size, WORD orientation) {
    ConverterRequest rq;
    rq.operation = ImageOperation::BitBltEx;
    rq.planes = &source;
    rq.bits_size = bits_size;
    call_.dwSrcWidth = source.dwWidth;
    call_.dwSrcHeight = source.dwHeight;
    rq.call = &call_;
    rq.orientation = orientation;
    rq.pool = pool_key();
    return rq;
  }

  void setup(const ConverterRequest& rq) { ASSERT_EQ(converter_setup(cv_, rq), ConvertResult::Ok); }

  // Every device row of the source, each cut to the bytes its pixels fill.
  Rows device_rows() {
    Rows rows;
    const ImageRect& d = cv_.device_source;
    const DWORD used = (d.width * cv_.output_depth + 7) / 8;
    for (DWORD k = 0; k < d.height; ++k) {
      const BYTE* row = converter_fetch_row(cv_, d.y + static_cast<LONG>(k), d.x, d.width);
      EXPECT_NE(row, nullptr) << "device row " << k;
      if (row == nullptr) return rows;
      for (DWORD i = used; i < cv_.row_bytes; ++i) EXPECT_EQ(row[i], 0) << "padding of device row " << k;
      rows.emplace_back(row, row + used);
    }
    return rows;
  }

  Converter cv_{};
  DLBITMAPINFO call_{};
  std::vector<Call> calls_;
};

// The 3 x 2 bitmap: for indexed depths a..f are 1..6.
const std::vector<std::vector<DWORD>> kIndices = {{1, 2, 3}, {4, 5, 6}};

// ---- Every depth in every orientation -------------------------------------------------------------

struct OrientationCase {
  WORD orientation;
  Rows expected;
};

TEST_F(PixelFetchTest, EightBitIndicesInEveryOrientation) {
  const Dib dib = make_dib(8, kIndices, std::vector<DWORD>(256, 0));
  for (const OrientationCase& c : std::vector<OrientationCase>{
           {0, {{1, 2, 3}, {4, 5, 6}}},
           {1, {{3, 6}, {2, 5}, {1, 4}}},
           {2, {{6, 5, 4}, {3, 2, 1}}},
           {3, {{4, 1}, {5, 2}, {6, 3}}},
       }) {
    SCOPED_TRACE(c.orientation);
    setup(stretch(dib, c.orientation));
    EXPECT_EQ(cv_.row_bytes, 4u);
    EXPECT_EQ(device_rows(), c.expected);
    converter_release(cv_);
  }
}

TEST_F(PixelFetchTest, FourBitIndicesPackHighHalfFirst) {
  const Dib dib = make_dib(4, kIndices, std::vector<DWORD>(16, 0));
  for (const OrientationCase& c : std::vector<OrientationCase>{
           {0, {{0x12, 0x30}, {0x45, 0x60}}},
           {1, {{0x36}, {0x25}, {0x14}}},
           {2, {{0x65, 0x40}, {0x32, 0x10}}},
           {3, {{0x41}, {0x52}, {0x63}}},
       }) {
    SCOPED_TRACE(c.orientation);
    setup(stretch(dib, c.orientation));
    EXPECT_EQ(device_rows(), c.expected);
    converter_release(cv_);
  }
}

TEST_F(PixelFetchTest, OneBitPixelsPackFromTheHighBit) {
  // a b c = 1 0 0, d e f = 1 1 0.
  const Dib dib = make_dib(1, {{1, 0, 0}, {1, 1, 0}}, {0, 0xFFFFFF});
  for (const OrientationCase& c : std::vector<OrientationCase>{
           {0, {{0x80}, {0xC0}}},
           {1, {{0x00}, {0x40}, {0xC0}}},
           {2, {{0x60}, {0x20}}},
           {3, {{0xC0}, {0x80}, {0x00}}},
       }) {
    SCOPED_TRACE(c.orientation);
    setup(stretch(dib, c.orientation));
    EXPECT_EQ(device_rows(), c.expected);
    converter_release(cv_);
  }
}

TEST_F(PixelFetchTest, TwentyFourBitPixelsAreCopiedBlueGreenRed) {
  // a = 0x010203 ... f = 0x161718 (red, green, blue); stored blue first.
  const Dib dib = make_dib(24, {{0x010203, 0x040506, 0x070809}, {0x101112, 0x131415, 0x161718}});
  const Bytes a{3, 2, 1}, b{6, 5, 4}, c{9, 8, 7}, d{0x12, 0x11, 0x10}, e{0x15, 0x14, 0x13}, f{0x18, 0x17, 0x16};
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  for (const OrientationCase& o : std::vector<OrientationCase>{
           {0, {join({a, b, c}), join({d, e, f})}},
           {1, {join({c, f}), join({b, e}), join({a, d})}},
           {2, {join({f, e, d}), join({c, b, a})}},
           {3, {join({d, a}), join({e, b}), join({f, c})}},
       }) {
    SCOPED_TRACE(o.orientation);
    setup(stretch(dib, o.orientation));
    EXPECT_EQ(device_rows(), o.expected);
    converter_release(cv_);
  }
}

TEST_F(PixelFetchTest, SixteenAndThirtyTwoBitPixelsGoThroughTheFieldsInEveryOrientation) {
  // 5-5-5: a all ones, b 30 in each field, c red, d green, e blue, f 1 in each field.
  const Dib d16 = make_dib(16, {{0x7FFF, 0x7BDE, 0x7C00}, {0x03E0, 0x001F, 0x0421}});
  // 8-8-8 with a top byte that is not read.
  const Dib d32 = make_dib(32, {{0xFFFFFFFF, 0x80F0F0F0, 0x00FF0000}, {0x0000FF00, 0x000000FF, 0x00080808}});
  const Bytes a{255, 255, 255}, b{240, 240, 240}, c{0, 0, 255}, d{0, 255, 0}, e{255, 0, 0}, f{8, 8, 8};
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<OrientationCase> cases{
      {0, {join({a, b, c}), join({d, e, f})}},
      {1, {join({c, f}), join({b, e}), join({a, d})}},
      {2, {join({f, e, d}), join({c, b, a})}},
      {3, {join({d, a}), join({e, b}), join({f, c})}},
  };
  for (const Dib* dib : {&d16, &d32}) {
    for (const OrientationCase& o : cases) {
      SCOPED_TRACE(o.orientation);
      setup(stretch(*dib, o.orientation));
      EXPECT_EQ(cv_.output_depth, 24);
      EXPECT_EQ(device_rows(), o.expected);
      converter_release(cv_);
    }
  }
}

TEST_F(PixelFetchTest, TopDownBitmapsGiveTheSameDeviceRows) {
  const Dib dib = make_dib(8, kIndices, std::vector<DWORD>(256, 0), BI_RGB, {}, /*top_down=*/true);
  setup(stretch(dib, 1));
  EXPECT_EQ(device_rows(), (Rows{{3, 6}, {2, 5}, {1, 4}}));
}

TEST_F(PixelFetchTest, SourceRectangleIsTurnedWithTheBitmap) {
  // A 5 x 3 bitmap, pixel (row r, column c) = 10 r + c; the source is columns 1-3 of rows 1-2.
  std::vector<std::vector<DWORD>> pixels(3, std::vector<DWORD>(5));
  for (DWORD r = 0; r < 3; ++r)
    for (DWORD c = 0; c < 5; ++c) pixels[r][c] = 10 * r + c;
  const Dib dib = make_dib(8, pixels, std::vector<DWORD>(256, 0));
  ConverterRequest rq = stretch(dib, 1);
  call_ = {};
  call_.lSrcX = 1, call_.lSrcY = 1, call_.dwSrcWidth = 3, call_.dwSrcHeight = 2;
  setup(rq);
  // Index 1: (y, W - (x + w), h, w).
  EXPECT_EQ(cv_.device_source.x, 1);
  EXPECT_EQ(cv_.device_source.y, 1);
  EXPECT_EQ(cv_.device_source.width, 2u);
  EXPECT_EQ(cv_.device_source.height, 3u);
  EXPECT_EQ(device_rows(), (Rows{{13, 23}, {12, 22}, {11, 21}}));
}

TEST_F(PixelFetchTest, OneBitRowsAcrossByteBoundaries) {
  // Twelve pixels 1 1 0 1 0 0 0 1 1 0 1 1, fetched from column 3 (nine pixels) and turned by 180.
  const Dib dib = make_dib(1, {{1, 1, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1}}, {0, 0xFFFFFF});
  setup(stretch(dib, 0));
  const BYTE* row = converter_fetch_row(cv_, 0, 3, 9);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row[0], 0x8D);  // 1 0 0 0 1 1 0 1
  EXPECT_EQ(row[1], 0x80);  // 1, then zeros
  converter_release(cv_);
  setup(stretch(dib, 2));
  row = converter_fetch_row(cv_, 0, 0, 12);  // the row read from the right
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row[0], 0xD8);  // 1 1 0 1 1 0 0 0
  EXPECT_EQ(row[1], 0xB0);  // 1 0 1 1
  EXPECT_EQ(row[2], 0x00);
}

TEST_F(PixelFetchTest, BitBltSourcesInEveryOrientation) {
  // Three planes of 3 x 2 bytes: plane k of pixel (r, c) = 0x10 k + 3 r + c; rows of 4 bytes.
  Bytes planes(2 * 3 * 4, 0);
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c) planes[(3 * r + k) * 4 + c] = static_cast<BYTE>(0x10 * k + 3 * r + c);
  const DLSRCBITMAP src8{0, 3, 2, 4, 3, 8, planes.data()};
  auto px = [](int r, int c) {
    const BYTE v = static_cast<BYTE>(3 * r + c);
    return Bytes{v, static_cast<BYTE>(0x10 + v), static_cast<BYTE>(0x20 + v)};
  };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  setup(bitblt(src8, planes.size(), 3));
  EXPECT_EQ(cv_.row_bytes, 6u);  // two pixels of 3 bytes, padded to 2
  EXPECT_EQ(device_rows(), (Rows{join({px(1, 0), px(0, 0)}), join({px(1, 1), px(0, 1)}), join({px(1, 2), px(0, 2)})}));
  converter_release(cv_);

  // 24 bits, rows from the top: a b c / d e f with pixel bytes (v, v, v).
  const Bytes bits24{1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 4, 4, 4, 5, 5, 5, 6, 6, 6, 0};
  const DLSRCBITMAP src24{0, 3, 2, 10, 1, 24, bits24.data()};
  setup(bitblt(src24, bits24.size(), 2));
  EXPECT_EQ(cv_.row_bytes, 10u);
  EXPECT_EQ(device_rows(), (Rows{{6, 6, 6, 5, 5, 5, 4, 4, 4}, {3, 3, 3, 2, 2, 2, 1, 1, 1}}));
  converter_release(cv_);

  // 1 bit, rows of 2 bytes: 1 0 0 / 1 1 0.
  const Bytes bits1{0x80, 0x00, 0xC0, 0x00};
  const DLSRCBITMAP src1{0, 3, 2, 2, 1, 1, bits1.data()};
  setup(bitblt(src1, bits1.size(), 1));
  EXPECT_EQ(cv_.row_bytes, 2u);
  EXPECT_EQ(device_rows(), (Rows{{0x00}, {0x40}, {0xC0}}));
}

TEST_F(PixelFetchTest, TwoPixelBitmapOnATurnedPage) {
  // Device row 0 holds the bitmap's right pixel, device row 1 its left pixel.
  const Dib dib = make_dib(24, {{0x0000AA, 0x0000BB}});
  setup(stretch(dib, 1));
  EXPECT_EQ(device_rows(), (Rows{{0xBB, 0, 0}, {0xAA, 0, 0}}));
}

TEST_F(PixelFetchTest, BlockCodecRowsGoToTheTwoHalvesOfThePair) {
  const Dib dib = make_dib(8, kIndices, std::vector<DWORD>(256, 0));
  setup(stretch(dib, 0, RowSink::BlockCodec));
  ASSERT_NE(cv_.pair, nullptr);
  EXPECT_EQ(cv_.row, nullptr);
  EXPECT_EQ(cv_.code_buffer_size, 16u);
  EXPECT_EQ(converter_fetch_row(cv_, 0, 0, 3, 0), cv_.pair);
  EXPECT_EQ(converter_fetch_row(cv_, 1, 0, 3, 1), cv_.pair + 4);
  EXPECT_EQ(Bytes(cv_.pair, cv_.pair + 8), (Bytes{1, 2, 3, 0, 4, 5, 6, 0}));
}

// The block codec's pair fetch gives the rows, callbacks and outcome of two single fetches:
// 24-bit bitmaps of odd size with a sub-rectangle, narrow and wide, in every orientation (on
// turned pages the two rows are fetched together), every pair of device rows and a pair whose
// second row lies outside the image.
TEST_F(PixelFetchTest, PairFetchEqualsTwoSingleFetches) {
  struct Size {
    int width, height;
    LONG x, y;
    DWORD rect_width, rect_height;
  };
  for (const Size& size : {Size{5, 7, 1, 2, 3, 4}, Size{41, 9, 2, 1, 39, 7}}) {
    std::vector<std::vector<DWORD>> pixels(static_cast<std::size_t>(size.height),
                                           std::vector<DWORD>(static_cast<std::size_t>(size.width)));
    DWORD v = 0x123456;
    for (auto& row : pixels) {
      for (DWORD& p : row) p = (v = v * 1103515245u + 12345u) & 0xFFFFFF;
    }
    const Dib dib = make_dib(24, pixels);
    call_.pfnRowCallback = row_spy;
    for (WORD orientation = 0; orientation < 4; ++orientation) {
      SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", orientation " << orientation);
      ConverterRequest rq = stretch(dib, orientation, RowSink::BlockCodec);
      call_.lSrcX = size.x;
      call_.lSrcY = size.y;
      call_.dwSrcWidth = size.rect_width;
      call_.dwSrcHeight = size.rect_height;
      const auto run = [&](bool pair) {
        std::vector<std::pair<bool, Bytes>> out;
        calls_.clear();
        setup(rq);
        const ImageRect d = cv_.device_source;
        // Every pair of device rows, then one whose second row is past the image's last.
        const LONG last = (orientation % 2 != 0 ? size.width : size.height) - 1;
        for (DWORD k = 0; k <= d.height; ++k) {
          const LONG row = k < d.height ? d.y + static_cast<LONG>(k) : last;
          const bool fetched = pair ? converter_fetch_pair(cv_, row, d.x, d.width)
                                    : converter_fetch_row(cv_, row, d.x, d.width, 0) != nullptr &&
                                          converter_fetch_row(cv_, row + 1, d.x, d.width, 1) != nullptr;
          out.emplace_back(fetched, Bytes(cv_.pair, cv_.pair + 2 * cv_.row_bytes));
        }
        for (const Call& c : calls_) out.emplace_back(true, c.row);
        converter_release(cv_);
        return out;
      };
      const auto singles = run(false);
      EXPECT_TRUE(singles.front().first);
      EXPECT_FALSE(singles[singles.size() - calls_.size() - 1].first);
      EXPECT_EQ(run(true), singles);
    }
  }
}

// ---- Mode bit 4 -------------------------------------------------------------------------------

TEST_F(PixelFetchTest, TurnedWalkOnlyForImagesOnePixelWide) {
  // A 1 x 3 column: one pixel wide in device orientation on an unturned page.
  const Dib column = make_dib(8, {{7}, {8}, {9}}, std::vector<DWORD>(256, 0));
  ConverterRequest rq = stretch(column, 0);
  rq.image_mode = kImageModeTurnWalk;
  setup(rq);
  EXPECT_EQ(cv_.walk, 90);
  EXPECT_EQ(cv_.row_length, 3u);  // the source height in device orientation
  EXPECT_EQ(device_rows(), (Rows{{7}, {8}, {9}}));
  converter_release(cv_);

  // Three pixels wide: the bit is not honoured, the rows are the plain rows.
  const Dib dib = make_dib(8, kIndices, std::vector<DWORD>(256, 0));
  rq = stretch(dib, 0);
  rq.image_mode = kImageModeTurnWalk;
  setup(rq);
  EXPECT_EQ(cv_.walk, 0);
  EXPECT_EQ(cv_.row_length, 3u);
  EXPECT_EQ(device_rows(), (Rows{{1, 2, 3}, {4, 5, 6}}));
}

// ---- Bit fields ---------------------------------------------------------------------------------

struct FieldCase {
  const char* name;
  WORD depth;
  DWORD compression;
  std::vector<DWORD> masks;  // red, green, blue
  DWORD pixel;
  Bytes bgr;
};

TEST(BitFields, ComponentsOfUsualAndOddMasks) {
  for (const FieldCase& c : std::vector<FieldCase>{
           {"5-5-5 all ones saturate", 16, BI_RGB, {}, 0x7FFF, {255, 255, 255}},
           {"5-5-5 thirty is not saturated", 16, BI_RGB, {}, 0x7BDE, {240, 240, 240}},
           {"5-5-5 top bit not read", 16, BI_RGB, {}, 0x8000, {0, 0, 0}},
           {"5-5-5 as bit fields", 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, 0x7C1F, {255, 0, 255}},
           {"5-6-5 all ones", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0xFFFF, {255, 255, 255}},
           {"5-6-5 green 62 not saturated", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0x07C0, {0, 248, 0}},
           {"5-6-5 red 1", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, 0x0800, {0, 0, 8}},
           {"8-8-8 plain", 32, BI_RGB, {}, 0xAB123456, {0x56, 0x34, 0x12}},
           {"8-8-8 bit fields", 32, BI_BITFIELDS, {0xFF0000, 0xFF00, 0xFF}, 0x00FFFFFF, {255, 255, 255}},
           {"8-8-8 wide fields never saturate", 32, BI_BITFIELDS, {0xFF000000, 0xFF0000, 0xFF00}, 0xFEFDFC00,
            {0xFC, 0xFD, 0xFE}},
           {"10-10-10 keeps the top 8 bits", 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF},
            (0x3FFu << 20) | (0x204u << 10) | 0x003u, {0x00, 0x81, 0xFF}},
           {"4-bit field saturates on 16 bits", 16, BI_BITFIELDS, {0x000F, 0x00F0, 0x0F00}, 0x0E0F, {224, 0, 255}},
           {"4-bit field on 32 bits is not saturated", 32, BI_BITFIELDS, {0x000F, 0x00F0, 0x0F00}, 0x0E0F,
            {224, 0, 240}},
           {"a mask with a gap keeps its low run", 16, BI_BITFIELDS, {0x0F0F, 0x0000, 0x0000}, 0x0F07, {0, 0, 112}},
           {"one-bit field", 16, BI_BITFIELDS, {0x8000, 0x4000, 0x0001}, 0x8001, {255, 0, 255}},
           {"a zero mask gives 0 on 16 bits", 16, BI_BITFIELDS, {0x0000, 0x07E0, 0x001F}, 0xFFFF, {255, 255, 0}},
           {"a zero mask gives 0 on 32 bits", 32, BI_BITFIELDS, {0x0000, 0xFF00, 0x00FF}, 0xFFFFFFFF, {255, 255, 0}},
           {"a mask above the pixel gives 0", 16, BI_BITFIELDS, {0xFFFF0000, 0x07E0, 0x001F}, 0xFFFF,
            {255, 255, 0}},
           {"all masks zero", 32, BI_BITFIELDS, {0, 0, 0}, 0xFFFFFFFF, {0, 0, 0}},
       }) {
    SCOPED_TRACE(c.name);
    BitFieldConverter f{};
    ASSERT_TRUE(make_bit_field_converter(c.depth, c.compression, c.masks.empty() ? nullptr : c.masks.data(), f));
    BYTE out[3] = {0x5A, 0x5A, 0x5A};
    convert_bit_field_pixel(f, c.pixel, out);
    EXPECT_EQ(Bytes(out, out + 3), c.bgr);
  }
}

TEST(BitFields, ShiftsOfAZeroMaskStayBelowThePixelWidth) {
  for (WORD depth : {WORD{16}, WORD{32}}) {
    const BitField f = make_bit_field(0, depth);
    EXPECT_EQ(f.mask, 0u);
    EXPECT_LT(f.right_shift, 32);
    EXPECT_LT(f.left_shift, 8);
  }
  const BitField top = make_bit_field(0x80000000, 32);
  EXPECT_EQ(top.right_shift, 31);
  EXPECT_EQ(top.left_shift, 7);
  EXPECT_EQ(top.threshold, 128);
  const BitField wide = make_bit_field(0xFFFFFFFF, 32);
  EXPECT_EQ(wide.right_shift, 24);
  EXPECT_EQ(wide.left_shift, 0);
  EXPECT_EQ(wide.threshold, 511);
}

TEST(BitFields, OnlySixteenAndThirtyTwoBitsWithTheirCompressions) {
  BitFieldConverter f{};
  const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
  EXPECT_FALSE(make_bit_field_converter(24, BI_RGB, masks, f));
  EXPECT_FALSE(make_bit_field_converter(16, 1, masks, f));
  EXPECT_FALSE(make_bit_field_converter(16, BI_BITFIELDS, nullptr, f));
}

TEST_F(PixelFetchTest, BitFieldMasksAreReadAfterTheHeader) {
  const Dib dib = make_dib(16, {{0xF800, 0x07E0, 0x001F}}, {}, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F});
  setup(stretch(dib, 0));
  EXPECT_EQ(device_rows(), (Rows{{0, 0, 255, 0, 255, 0, 255, 0, 0}}));
}

// ---- Colour tables ---------------------------------------------------------------------------

TEST_F(PixelFetchTest, ColourTableIsCopiedBlueGreenRedWithoutACallback) {
  const Dib dib = make_dib(4, kIndices, {0x112233, 0x445566, 0x778899}, BI_RGB, {}, false, 3);
  setup(stretch(dib, 0));
  EXPECT_EQ(cv_.colour_entries, 3u);
  EXPECT_EQ(cv_.colour_table_size, 48u);
  Bytes expected(48, 0);
  const Bytes filled{0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0x99, 0x88, 0x77};
  std::copy(filled.begin(), filled.end(), expected.begin());
  EXPECT_EQ(Bytes(cv_.colour_table, cv_.colour_table + 48), expected);
}

TEST_F(PixelFetchTest, ColourTableCallbackIsCalledOnceWithTheEntries) {
  const Dib dib = make_dib(8, kIndices, std::vector<DWORD>(20, 0x010203), BI_RGB, {}, false, 20);
  call_.pfnRowCallback = table_spy;
  call_.ulUserData = 0xC0FFEE;
  ConverterRequest rq = stretch(dib, 0);
  rq.image_mode = 0x0041;
  setup(rq);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].user, 0xC0FFEEu);
  EXPECT_EQ(calls_[0].a1, 20u);
  EXPECT_EQ(calls_[0].a2, reinterpret_cast<ULONG_PTR>(dib.info.data() + 40));
  EXPECT_EQ(calls_[0].a4, 0x0041u);
  EXPECT_EQ(cv_.colour_table[3 * 19], 19);
  EXPECT_EQ(cv_.colour_table[3 * 19 + 2], 0x80);
  EXPECT_EQ(cv_.colour_table[3 * 20], 0);  // past the declared entries: black
  // Rows of 8 bits never reach the row form.
  device_rows();
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(PixelFetchTest, ColourTableNeverHoldsMoreEntriesThanTheDepthHas) {
  struct Case {
    WORD depth;
    DWORD clr_used;
    DWORD entries;
    DWORD size;
  };
  for (const Case& c : std::vector<Case>{{1, 5, 2, 6}, {4, 17, 16, 48}, {8, 300, 256, 768}, {8, 0xFFFFFFFF, 256, 768}}) {
    SCOPED_TRACE(c.clr_used);
    // The bitmap carries the depth's full table only, as a recorded call read from a file would.
    const Dib dib = make_dib(c.depth, {{1}}, std::vector<DWORD>(c.entries, 0xFFFFFF), BI_RGB, {}, false, c.clr_used);
    call_.pfnRowCallback = table_spy;
    calls_.clear();
    setup(stretch(dib, 0));
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].a1, c.entries);
    EXPECT_EQ(cv_.colour_entries, c.entries);
    EXPECT_EQ(cv_.colour_table_size, c.size);
    converter_release(cv_);
    // Without a callback the copy reads no further than the table either.
    call_.pfnRowCallback = nullptr;
    setup(stretch(dib, 0));
    EXPECT_EQ(cv_.colour_entries, c.entries);
    EXPECT_EQ(cv_.colour_table[c.size - 1], 0xFF);
    converter_release(cv_);
  }
}

TEST_F(PixelFetchTest, ATableShorterThanDeclaredIsRefused) {
  const Dib dib = make_dib(8, {{1}}, std::vector<DWORD>(10, 0), BI_RGB, {}, false, 11);
  EXPECT_EQ(converter_setup(cv_, stretch(dib, 0)), ConvertResult::BadSource);
}

TEST_F(PixelFetchTest, BitBltOneBitTableComesFromTheTwoColours) {
  const Bytes bits{0x80, 0};
  const DLSRCBITMAP src{0, 1, 1, 2, 1, 1, bits.data()};
  ConverterRequest rq = bitblt(src, bits.size(), 0);
  rq.colour1 = 0x00112233;
  rq.colour2 = 0x00AABBCC;
  setup(rq);
  EXPECT_EQ(cv_.colour_table_size, 6u);
  EXPECT_EQ(Bytes(cv_.colour_table, cv_.colour_table + 6), (Bytes{0x11, 0x22, 0x33, 0xAA, 0xBB, 0xCC}));
  converter_release(cv_);
  // With device values the call sends no table.
  rq.image_mode = kImageModeDeviceValues;
  setup(rq);
  EXPECT_EQ(cv_.colour_table_size, 0u);
  EXPECT_EQ(device_rows(), (Rows{{0x80}}));
}

TEST_F(PixelFetchTest, ColourTableIsStoredInThePageStore) {
  winplat::testing::MachineRoot root;
  SHORT status = 0;
  Channel channel{};
  BandTable table{};
  ASSERT_EQ(channel_setup(channel, &status, reinterpret_cast<PoolKey>(&channel), 0x42, nullptr, nullptr), DL_OK);
  ASSERT_EQ(band_table_build(table, channel, PageGeometry{0, 480, 640, 100, 640}, 100000, 100000), DL_OK);

  const Dib dib = make_dib(1, {{1}}, {0x0000FF, 0x00FF00});
  setup(stretch(dib, 0));
  DataBlock* list = nullptr;
  ASSERT_TRUE(store_colour_table(cv_, table.image_data, list));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list_length(list), 6u);
  EXPECT_EQ(Bytes(list->data, list->data + 6), (Bytes{0xFF, 0, 0, 0, 0xFF, 0}));
  converter_release(cv_);

  // 24-bit sources have none.
  const Dib rgb = make_dib(24, {{0}});
  setup(stretch(rgb, 0));
  ASSERT_TRUE(store_colour_table(cv_, table.image_data, list));
  EXPECT_EQ(list, nullptr);

  band_table_release(table);
  channel_teardown(channel);
}

// ---- Device values ------------------------------------------------------------------------------

TEST_F(PixelFetchTest, OneBitDeviceValuesFromTheBitmapsOwnTable) {
  // Ten pixels 1 0 1 1 0 0 0 0 1 1.
  const std::vector<std::vector<DWORD>> pixels{{1, 0, 1, 1, 0, 0, 0, 0, 1, 1}};
  struct Case {
    const char* name;
    std::vector<DWORD> table;
    Bytes row;
  };
  for (const Case& c : std::vector<Case>{
           {"black then white copies", {0x000000, 0xFFFFFF}, {0xB0, 0xC0}},
           {"white then black inverts", {0xFFFFFF, 0x000000}, {0x4F, 0x00}},
           {"both white sets every pixel", {0xFFFFFF, 0xFFFFFF}, {0xFF, 0xC0}},
           {"both black clears every pixel", {0x000000, 0x000000}, {0x00, 0x00}},
           {"only the blue byte counts", {0xFFFF00, 0x0000FF}, {0xB0, 0xC0}},
       }) {
    SCOPED_TRACE(c.name);
    const Dib dib = make_dib(1, pixels, c.table);
    // The callback converts the table, but the device values come from the bitmap's own.
    call_.pfnRowCallback = table_spy;
    ConverterRequest rq = stretch(dib, 0);
    rq.image_mode = kImageModeDeviceValues;
    setup(rq);
    EXPECT_EQ(cv_.colour_table_size, 0u);
    EXPECT_EQ(device_rows(), (Rows{c.row}));
    converter_release(cv_);
  }
}

TEST_F(PixelFetchTest, PixelsBeyondTheDeclaredEntriesAreBlack) {
  // One declared entry (white): entry 1 counts as black, so 1-bit pixels are inverted.
  const Dib one = make_dib(1, {{1, 0, 1}}, {0xFFFFFF}, BI_RGB, {}, false, 1);
  ConverterRequest rq = stretch(one, 0);
  rq.image_mode = kImageModeDeviceValues;
  setup(rq);
  EXPECT_EQ(device_rows(), (Rows{{0x40}}));
  converter_release(cv_);

  // Two declared entries of an 8-bit bitmap: index 200 has device value 0.
  const Dib eight = make_dib(8, {{0, 1, 200}}, {0x000011, 0x000022}, BI_RGB, {}, false, 2);
  rq = stretch(eight, 0);
  rq.image_mode = kImageModeDeviceValues;
  setup(rq);
  EXPECT_EQ(device_rows(), (Rows{{0x11, 0x22, 0x00}}));
}

TEST_F(PixelFetchTest, EightBitDeviceValuesComeFromTheConvertedTable) {
  const Dib dib = make_dib(8, kIndices, std::vector<DWORD>(256, 0xFFFFFF));
  call_.pfnRowCallback = table_spy;  // entry n becomes (n, 0x40, 0x80)
  ConverterRequest rq = stretch(dib, 2);
  rq.image_mode = kImageModeDeviceValues;
  setup(rq);
  EXPECT_EQ(cv_.colour_table_size, 0u);
  EXPECT_EQ(device_rows(), (Rows{{6, 5, 4}, {3, 2, 1}}));
}

TEST_F(PixelFetchTest, FourBitDeviceValuesDropTheTableAndKeepTheIndices) {
  const Dib dib = make_dib(4, kIndices, std::vector<DWORD>(16, 0xFFFFFF));
  ConverterRequest rq = stretch(dib, 0);
  rq.image_mode = kImageModeDeviceValues;
  setup(rq);
  EXPECT_EQ(cv_.colour_table_size, 0u);
  EXPECT_EQ(device_rows(), (Rows{{0x12, 0x30}, {0x45, 0x60}}));
}

// ---- Smoothing and the row callback ---------------------------------------------------------

TEST_F(PixelFetchTest, TwentyFourBitRowsAreSmoothedThenHandedToTheCallback) {
  // Blue components 100, 103, 98, 110, 111 (green and red 0).
  const Dib dib = make_dib(24, {{100, 103, 98, 110, 111}});
  call_.pfnRowCallback = row_spy;
  call_.ulUserData = 77;
  call_.wSmoothTolerance = 4;
  ConverterRequest rq = stretch(dib, 0);
  rq.image_mode = 0x2080;
  setup(rq);
  const BYTE* row = converter_fetch_row(cv_, 0, 0, 5);
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].user, 77u);
  EXPECT_EQ(calls_[0].a1, reinterpret_cast<ULONG_PTR>(row));
  EXPECT_EQ(calls_[0].a2, 5u);
  EXPECT_EQ(calls_[0].a3, 24u);
  EXPECT_EQ(calls_[0].a4, 0x2080u);
  EXPECT_EQ(calls_[0].row, (Bytes{100, 0, 0, 100, 0, 0, 100, 0, 0, 110, 0, 0, 110, 0, 0}));
  EXPECT_EQ(row[0], 155);  // the callback's conversion stays in the row
  EXPECT_EQ(row[15], 0);   // padding is not the callback's
}

TEST_F(PixelFetchTest, PlanarBitBltRowsGetTheCallbackButNoSmoothing) {
  const Bytes planes{100, 103, 98, 0, 0, 0, 0, 0, 0};  // one row, three planes of 3 bytes
  const DLSRCBITMAP src{0, 3, 1, 3, 3, 8, planes.data()};
  call_.pfnRowCallback = row_spy;
  call_.wSmoothTolerance = 4;
  setup(bitblt(src, planes.size(), 0));
  ASSERT_NE(converter_fetch_row(cv_, 0, 0, 3), nullptr);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].row, (Bytes{100, 0, 0, 103, 0, 0, 98, 0, 0}));
  converter_release(cv_);

  // The 24-bit BitBltEx source is smoothed.
  const Bytes rgb{100, 0, 0, 103, 0, 0, 98, 0, 0, 0};
  const DLSRCBITMAP src24{0, 3, 1, 10, 1, 24, rgb.data()};
  calls_.clear();
  setup(bitblt(src24, rgb.size(), 0));
  ASSERT_NE(converter_fetch_row(cv_, 0, 0, 3), nullptr);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].row, (Bytes{100, 0, 0, 100, 0, 0, 100, 0, 0}));
}

// ---- Reduce path ------------------------------------------------------------------------------

TEST(Resample, IndexTablesTakeTheLastSourcePositionWhenShrinking) {
  DWORD shrink[2] = {};
  build_index_table(5, 0, 2, shrink);
  EXPECT_EQ(shrink[0], 2u);
  EXPECT_EQ(shrink[1], 4u);
  DWORD from_ten[2] = {};
  build_index_table(5, 10, 2, from_ten);
  EXPECT_EQ(from_ten[0], 12u);
  EXPECT_EQ(from_ten[1], 14u);
  DWORD enlarge[5] = {};
  build_index_table(2, 0, 5, enlarge);
  EXPECT_EQ(std::vector<DWORD>(enlarge, enlarge + 5), (std::vector<DWORD>{0, 0, 1, 1, 1}));
  DWORD same[3] = {};
  build_index_table(3, 7, 3, same);
  EXPECT_EQ(std::vector<DWORD>(same, same + 3), (std::vector<DWORD>{7, 8, 9}));
}

TEST(Resample, SizesRoundUpAndSwapTheRatiosOnTurnedPages) {
  struct Case {
    WORD orientation;
    DWORD dw, dh;
    WORD nx, dx, ny, dy;
    bool ok;
    DWORD rw, rh;
  };
  for (const Case& c : std::vector<Case>{
           {0, 150, 600, 1, 1, 50, 100, true, 150, 300},  // 300 x 300 into 150 x 600
           {2, 150, 600, 1, 1, 50, 100, true, 150, 300},
           {1, 600, 150, 1, 1, 50, 100, true, 300, 150},  // the down ratio serves the width
           {3, 600, 150, 50, 100, 1, 1, true, 600, 75},
           {0, 10, 10, 3, 7, 1, 3, true, 5, 4},            // 30 / 7 and 10 / 3, rounded up
           {0, 10, 10, 0, 100, 1, 1, true, 1, 10},         // 0 becomes 1
           {0, 10, 10, 1, 0, 1, 1, false, 0, 0},
           {0, 20000, 10, 2, 1, 1, 1, false, 0, 0},        // 40,000 columns: too wide
           {0, 32767, 10, 1, 1, 1, 1, true, 32767, 10},
       }) {
    SCOPED_TRACE(testing::Message() << c.orientation << " " << c.dw << "x" << c.dh);
    ImageSize size{0xDEAD, 0xBEEF};
    EXPECT_EQ(resampled_size(c.orientation, c.dw, c.dh, c.nx, c.dx, c.ny, c.dy, size), c.ok);
    if (c.ok) {
      EXPECT_EQ(size.width, c.rw);
      EXPECT_EQ(size.height, c.rh);
    } else {
      EXPECT_EQ(size.width, 0xDEADu);
    }
  }
}

// A 5 x 2 bitmap, pixel (r, c) = 10 (r + 1) + c, resampled to 2 columns and 5 rows.
const std::vector<std::vector<DWORD>> kFiveByTwo = {{10, 11, 12, 13, 14}, {20, 21, 22, 23, 24}};

TEST_F(PixelFetchTest, ReducePathFetchesThroughTheIndexTables) {
  const Dib dib = make_dib(8, kFiveByTwo, std::vector<DWORD>(256, 0));
  ConverterRequest rq = stretch(dib, 0);
  rq.reduce = true;
  rq.resampled = {2, 5};
  setup(rq);
  EXPECT_EQ(cv_.row_length, 2u);
  EXPECT_EQ(device_rows(), (Rows{{12, 14}, {12, 14}, {22, 24}, {22, 24}, {22, 24}}));
  converter_release(cv_);

  // Turned by 90 degrees the device image is 5 wide and 2 high; its rows are the resampled
  // image's columns from the right.
  rq = stretch(dib, 1);
  rq.reduce = true;
  rq.resampled = {5, 2};
  setup(rq);
  EXPECT_EQ(cv_.resampled_width, 2u);
  EXPECT_EQ(cv_.resampled_height, 5u);
  EXPECT_EQ(device_rows(), (Rows{{14, 14, 24, 24, 24}, {12, 12, 22, 22, 22}}));
  converter_release(cv_);

  // A source rectangle of columns 1-3: the tables start at its first column.
  rq = stretch(dib, 2);
  call_.lSrcX = 1, call_.dwSrcWidth = 3, call_.dwSrcHeight = 1;
  rq.reduce = true;
  rq.resampled = {6, 1};
  setup(rq);
  EXPECT_EQ(device_rows(), (Rows{{13, 13, 12, 12, 11, 11}}));
}

TEST_F(PixelFetchTest, ReducePathOfOneBitRows) {
  const Dib dib = make_dib(1, {{1, 0, 1, 1}}, {0, 0xFFFFFF});
  ConverterRequest rq = stretch(dib, 0);
  rq.reduce = true;
  rq.resampled = {8, 1};  // every pixel twice
  setup(rq);
  EXPECT_EQ(device_rows(), (Rows{{0xCF}}));
}

// ---- JPEG strips --------------------------------------------------------------------------------

TEST_F(PixelFetchTest, JpegStripIsABottomUpImageInTheBitmapsOrientation) {
  const Dib dib = make_dib(24, {{0x010203, 0x040506, 0x070809}, {0x101112, 0x131415, 0x161718}});
  call_.pfnRowCallback = row_spy;
  setup(stretch(dib, 0, RowSink::Jpeg));
  EXPECT_EQ(cv_.row, nullptr);
  DWORD w = 0, h = 0;
  BYTE* image = make_jpeg_strip(cv_, cv_.device_source, &w, &h);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(w, 3u);
  EXPECT_EQ(h, 2u);
  // The callback saw the rows bottom first, with 24 and a mode word of 0, and converted them.
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].row, (Bytes{0x12, 0x11, 0x10, 0x15, 0x14, 0x13, 0x18, 0x17, 0x16}));
  EXPECT_EQ(calls_[1].row, (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7}));
  EXPECT_EQ(calls_[0].a2, 3u);
  EXPECT_EQ(calls_[0].a3, 24u);
  EXPECT_EQ(calls_[0].a4, 0u);
  EXPECT_EQ(Bytes(image, image + 12), (Bytes{0xED, 0xEE, 0xEF, 0xEA, 0xEB, 0xEC, 0xE7, 0xE8, 0xE9, 0, 0, 0}));
  pool_free(image);
}

TEST_F(PixelFetchTest, JpegStripOfATurnedPageIsTurnedBack) {
  // 16 bits, 5-5-5: a..f are (1..6) in the blue field, so blue = 8 x index.
  const Dib dib = make_dib(16, {{1, 2, 3}, {4, 5, 6}});
  setup(stretch(dib, 1, RowSink::Jpeg));
  // Device rows 1 and 2 of the turned bitmap (b e / a d) are bitmap columns 0 and 1.
  const ImageRect strip{0, 1, 2, 2};
  ImageRect rect{};
  ASSERT_TRUE(jpeg_strip_rect(cv_, strip, rect));
  EXPECT_EQ(rect.x, 0);
  EXPECT_EQ(rect.y, 0);
  EXPECT_EQ(rect.width, 2u);
  EXPECT_EQ(rect.height, 2u);
  Bytes image(2 * jpeg_strip_row_size(2), 0xAA);
  ASSERT_TRUE(fill_jpeg_strip(cv_, strip, image.data()));
  EXPECT_EQ(image, (Bytes{32, 0, 0, 40, 0, 0, 0, 0, 8, 0, 0, 16, 0, 0, 0, 0}));
  // A strip outside the turned bitmap (3 rows of 2 dots) is refused.
  EXPECT_FALSE(jpeg_strip_rect(cv_, ImageRect{0, 2, 2, 2}, rect));
  EXPECT_FALSE(fill_jpeg_strip(cv_, ImageRect{1, 0, 2, 1}, image.data()));
}

TEST_F(PixelFetchTest, JpegReduceStripTakesTheFirstPixelOfEachGroup) {
  const Dib dib = make_dib(32, kFiveByTwo);
  // Columns 0 and 2; rows 0, 0, 0, 1, 1 from the top, stored bottom first. The image stays
  // in the bitmap's orientation on a turned page too (device size 5 x 2 there).
  const Bytes top{10, 0, 0, 12, 0, 0, 0, 0};
  const Bytes bottom{20, 0, 0, 22, 0, 0, 0, 0};
  Bytes expected;
  for (const Bytes* row : {&bottom, &bottom, &top, &top, &top}) expected.insert(expected.end(), row->begin(), row->end());
  for (const auto& [orientation, size] : std::vector<std::pair<WORD, ImageSize>>{{0, {2, 5}}, {3, {5, 2}}}) {
    SCOPED_TRACE(orientation);
    ConverterRequest rq = stretch(dib, orientation, RowSink::Jpeg);
    rq.reduce = true;
    rq.resampled = size;
    setup(rq);
    EXPECT_EQ(cv_.column_index, nullptr);
    Bytes image(5 * 8, 0xAA);
    ASSERT_TRUE(fill_jpeg_strip(cv_, cv_.device_source, image.data()));
    EXPECT_EQ(image, expected);
    converter_release(cv_);
  }
}

TEST_F(PixelFetchTest, JpegPathsTakeOnlyDeepPixels) {
  const Dib dib = make_dib(8, kIndices, std::vector<DWORD>(256, 0));
  EXPECT_EQ(converter_setup(cv_, stretch(dib, 0, RowSink::Jpeg)), ConvertResult::BadSource);
  const Bytes bits{0, 0, 0, 0};
  const DLSRCBITMAP src{0, 1, 1, 4, 1, 24, bits.data()};
  ConverterRequest rq = bitblt(src, bits.size(), 0);
  rq.sink = RowSink::Jpeg;
  EXPECT_EQ(converter_setup(cv_, rq), ConvertResult::BadSource);
  // A row converter has no strip images.
  setup(stretch(dib, 0));
  EXPECT_EQ(make_jpeg_strip(cv_, cv_.device_source, nullptr, nullptr), nullptr);
}

// ---- Refusals and memory ------------------------------------------------------------------------

TEST_F(PixelFetchTest, SourcesThatCannotBeFetchedAreRefused) {
  struct Case {
    const char* name;
    void (*spoil)(Dib&, DLBITMAPINFO&);
  };
  for (const Case& c : std::vector<Case>{
           {"two bits per pixel", [](Dib& d, DLBITMAPINFO&) { d.info[14] = 2; }},
           {"run-length coded", [](Dib& d, DLBITMAPINFO&) { put32(d.info, 16, 1); }},
           {"a core header", [](Dib& d, DLBITMAPINFO&) { put32(d.info, 0, 12); }},
           {"a header beyond every form", [](Dib& d, DLBITMAPINFO&) { put32(d.info, 0, 400); }},
           {"zero height", [](Dib& d, DLBITMAPINFO&) { put32(d.info, 8, 0); }},
           {"negative width", [](Dib& d, DLBITMAPINFO&) { put32(d.info, 4, 0xFFFFFFFD); }},
           {"bits too short", [](Dib& d, DLBITMAPINFO&) { d.bits.pop_back(); }},
           {"source beyond the right edge", [](Dib&, DLBITMAPINFO& i) { i.lSrcX = 1; }},
           {"source above the top", [](Dib&, DLBITMAPINFO& i) { i.lSrcY = -1; }},
           {"empty source", [](Dib&, DLBITMAPINFO& i) { i.dwSrcHeight = 0; }},
       }) {
    SCOPED_TRACE(c.name);
    Dib dib = make_dib(8, kIndices, std::vector<DWORD>(256, 0));
    ConverterRequest rq = stretch(dib, 0);
    c.spoil(dib, call_);
    rq.bits_size = dib.bits.size();
    EXPECT_EQ(converter_setup(cv_, rq), ConvertResult::BadSource);
    EXPECT_EQ(pool_stats(pool_key()).live_allocations, 0);
    call_ = {};
  }
  // A 16-bit bitmap whose masks are missing from what can be read.
  const Dib masks = make_dib(16, {{1}}, {}, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F});
  ConverterRequest rq = stretch(masks, 0);
  rq.info_size = 48;
  EXPECT_EQ(converter_setup(cv_, rq), ConvertResult::BadSource);
}

TEST_F(PixelFetchTest, RowsWiderThanAnImageObjectAreRefused) {
  const Dib dib = make_dib(1, {std::vector<DWORD>(32768, 0)}, {0, 0xFFFFFF});
  EXPECT_EQ(converter_setup(cv_, stretch(dib, 0)), ConvertResult::BadSource);
  // Turned, the same row is one column of 32,768 rows, each one pixel long.
  setup(stretch(dib, 1));
  EXPECT_EQ(cv_.row_length, 1u);
}

TEST_F(PixelFetchTest, FetchesOutsideTheImageAreRefused) {
  const Dib dib = make_dib(8, kIndices, std::vector<DWORD>(256, 0));
  setup(stretch(dib, 1));
  EXPECT_EQ(converter_fetch_row(cv_, 3, 0, 2), nullptr);   // below the last device row
  EXPECT_EQ(converter_fetch_row(cv_, -1, 0, 2), nullptr);
  EXPECT_EQ(converter_fetch_row(cv_, 0, 1, 2), nullptr);   // runs off the right
  EXPECT_EQ(converter_fetch_row(cv_, 0, 0, 3), nullptr);   // more than a row holds
  EXPECT_EQ(converter_fetch_row(cv_, 0, 0, 0), nullptr);
  EXPECT_NE(converter_fetch_row(cv_, 2, 1, 1), nullptr);
}

TEST_F(PixelFetchTest, BuffersComeFromThePoolAndGoBack) {
  const Dib dib = make_dib(24, {std::vector<DWORD>(100, 0x123456)});
  setup(stretch(dib, 0));
  EXPECT_EQ(cv_.row_bytes, 300u);
  EXPECT_EQ(cv_.code_buffer_size, 300u + 33 + 6);
  EXPECT_EQ(pool_stats(pool_key()).live_allocations, 3);
  converter_release(cv_);
  EXPECT_EQ(pool_stats(pool_key()).live_allocations, 0);
  converter_release(cv_);  // twice is harmless

  ConverterRequest rq = stretch(dib, 0, RowSink::BlockCodec);
  rq.reduce = true;
  rq.resampled = {50, 3};
  setup(rq);
  EXPECT_EQ(cv_.code_buffer_size, 4u * 152);
  EXPECT_EQ(pool_stats(pool_key()).live_allocations, 4);
}

TEST_F(PixelFetchTest, SetupWithoutPoolMemoryLeavesNothingBehind) {
  const PoolKey small = reinterpret_cast<PoolKey>(&calls_);
  ASSERT_TRUE(pool_register(small, 1024, 1));
  const Dib dib = make_dib(24, {std::vector<DWORD>(200, 0)});
  ConverterRequest rq = stretch(dib, 0);
  rq.pool = small;
  EXPECT_EQ(converter_setup(cv_, rq), ConvertResult::NoMemory);
  EXPECT_EQ(pool_stats(small).live_allocations, 0);
  pool_release(small);
}

}  // namespace
}  // namespace pdl
