// Tests of the block-codec decoder on codes assembled by hand from the code tables: the
// pixels each variant decodes to, the rows of an image in order, and the problems of damaged
// or impossible codes.
#include "qumoc/block_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes grey_pixels(std::initializer_list<int> values) {
  Bytes pixels;
  for (int v : values) pixels.insert(pixels.end(), 3, static_cast<std::uint8_t>(v));
  return pixels;
}

// Codes written as the bits of the table codes they are made of, padded to whole words.
// TA, TB, TC, TD: the codes of the 512-, 128-, 2048- and 256-entry tables.

// Full, pair of grey 100: TC(100 - 63 = 37) = 00010110101, eleven TC(0) = 1111.
const Bytes kFullGrey100 = {0x16, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x00};
// Full, single row: TC(47) = 000101110110, TC(20) = 101010100, four TC(0): pixels 120, 100.
const Bytes kFullRow120And100 = {0x17, 0x6A, 0xA7, 0xFF, 0xF8, 0x00, 0x00, 0x00};

TEST(BlockDecoder, FullVariantIsExact) {
  auto grey = qumoc::decode_block_image(Bytes{4} + kFullGrey100, 2, 2);
  ASSERT_TRUE(grey.ok()) << grey.problem;
  EXPECT_EQ(grey_pixels({100, 100, 100, 100}), grey.pixels);

  // Means 55, 65, 75 with vertical -60 and horizontal half-sum -30 in every channel:
  // TC(2), TC(-60), TC(-30), TC(0), TC(10), TC(0) x 3, TC(-10), TC(0) x 3.
  const Bytes distinct = {4, 0x28, 0x38, 0x88, 0x5F, 0x5B, 0xFF, 0xEB, 0xFF, 0xF8, 0x00, 0x00, 0x00};
  auto decoded = qumoc::decode_block_image(distinct, 2, 2);
  ASSERT_TRUE(decoded.ok()) << decoded.problem;
  EXPECT_EQ((Bytes{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}), decoded.pixels);

  auto row = qumoc::decode_block_image(Bytes{4} + kFullRow120And100, 2, 1);
  ASSERT_TRUE(row.ok()) << row.problem;
  EXPECT_EQ(grey_pixels({120, 100}), row.pixels);
}

TEST(BlockDecoder, FlatBlocksOfTheLossyVariants) {
  struct Case {
    const char* name;
    Bytes data;
    int grey;
  };
  const Case cases[] = {
      // Detail: 0, TA(37), then 0 TA(0) for each colour difference.
      {"DetailDark", {3, 0x04, 0x4A, 0x40, 0x00}, 100},
      // Detail, L = 200: three TB(0) = 1 after the mean.
      {"DetailBright", {3, 0x07, 0x6F, 0x48, 0x00}, 200},
      // Mean: 0, TA(100 - 19), TA(0 - 47), TA(0 - 52).
      {"Mean", {2, 0x05, 0xA9, 0x1A, 0x91, 0x80, 0x00, 0x00, 0x00}, 100},
      // Coarse: 0, TD(31 - 19), TD(45 - 47), TD(56 - 52): the levels of 100, 0 and 0, whose
      // inputs are 100..101, -1..0 and -1..0.
      {"Coarse", {1, 0x20, 0x93, 0xE0, 0x00}, 100},
  };
  for (const Case& c : cases) {
    auto decoded = qumoc::decode_block_image(c.data, 2, 2);
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.problem;
    EXPECT_EQ(grey_pixels({c.grey, c.grey, c.grey, c.grey}), decoded.pixels) << c.name;
  }
}

// An edge block keeps coarse levels and the class of its gradients: top 200 over bottom 100
// (1, TD(14 - 21), TD(11 - 14), TD(14 - 11), edge byte 0x60: vertical, positive, class 3)
// decodes to a block whose mean lies in the luminance level 148..154 and whose top row is
// brighter than its bottom by at least the class's smallest gradient, 28.
TEST(BlockDecoder, EdgeBlockOfTheCoarseVariant) {
  auto decoded = qumoc::decode_block_image(Bytes{1, 0xFC, 0xF7, 0x8C, 0x00}, 2, 2);
  ASSERT_TRUE(decoded.ok()) << decoded.problem;
  const Bytes& p = decoded.pixels;
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += p[static_cast<std::size_t>(i)] * (i % 3 == 1 ? 2 : 1);
  EXPECT_GE(sum / 16, 148 - 1);
  EXPECT_LE(sum / 16, 154 + 1);
  for (int x = 0; x < 2; ++x) {
    EXPECT_GE(p[static_cast<std::size_t>(3 * x + 1)] - p[static_cast<std::size_t>(6 + 3 * x + 1)], 28);
  }
}

// A pair, then a last row; the visitor sees each row in order.
TEST(BlockDecoder, RowsInOrderWithALastSingleRow) {
  const Bytes data = Bytes{4} + kFullGrey100 + kFullRow120And100;
  std::vector<Bytes> rows;
  auto decoded = qumoc::decode_block_image(data, 2, 3, [&rows](std::span<const std::uint8_t> row) {
    rows.emplace_back(row.begin(), row.end());
  });
  ASSERT_TRUE(decoded.ok()) << decoded.problem;
  EXPECT_EQ(3u, decoded.rows_decoded);
  EXPECT_EQ(data.size(), decoded.bytes_read);
  EXPECT_TRUE(decoded.pixels.empty());
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ(grey_pixels({100, 100}), rows[0]);
  EXPECT_EQ(grey_pixels({100, 100}), rows[1]);
  EXPECT_EQ(grey_pixels({120, 100}), rows[2]);
}

// Width 0 codes to nothing: the variant byte is the whole image.
TEST(BlockDecoder, WidthZero) {
  auto decoded = qumoc::decode_block_image(Bytes{3}, 0, 5);
  EXPECT_TRUE(decoded.ok()) << decoded.problem;
  EXPECT_EQ(5u, decoded.rows_decoded);
}

TEST(BlockDecoder, Problems) {
  struct Case {
    const char* name;
    Bytes data;
    std::size_t width;
    std::size_t height;
    const char* problem;  // a part of the message
    std::size_t offset;
  };
  const Case cases[] = {
      {"Empty", {}, 2, 2, "no variant byte", 0},
      {"VariantZero", Bytes{0} + kFullGrey100, 2, 2, "variant 0", 0},
      {"VariantFive", Bytes{5} + kFullGrey100, 2, 2, "variant 5", 0},
      {"TooWide", {4}, 65536, 1, "65536 pixels wide", 0},
      // The second word of the full code is missing.
      {"Truncated", {4, 0x16, 0xBF, 0xFF, 0xFF}, 2, 2, "ends inside a block", 4},
      // Coarse: flag 0, then 1111110010, which starts no code of the 256-entry table.
      {"NoSuchCode", {1, 0x7E, 0x40, 0x00, 0x00}, 2, 2, "start no code", 1},
      // Detail dark with a 1 in its fill bits.
      {"FillNotZero", {3, 0x04, 0x4A, 0x40, 0x01}, 2, 2, "not zero", 3},
      {"BytesAfterTheLastRow", {3, 0x04, 0x4A, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00}, 2, 2, "4 bytes after", 5},
      // Full row: TC(500), a mean far beyond 255.
      {"PixelOutOfRange", {4, 0x42, 0x0F, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}, 2, 1, "outside 0 to 255", 1},
      // Full pair of width 1 with a horizontal detail TC(1) = 1011: the right column would
      // differ from the left it repeats.
      {"OddColumnNotRepeated", {4, 0x16, 0xBF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFE, 0x00}, 1, 2, "repeat its column", 1},
      // Coarse edge block (flag 1, three TD(0)) with edge byte 0: its gradients say flat.
      {"EdgeWithFlatGradients", {1, 0x80, 0x00, 0x00, 0x00}, 2, 2, "gradients are flat", 1},
      // Detail, L = 63: flag 1 and three TA(0) details, which a flag never comes with.
      {"DetailFlagWithoutDetail", {3, 0xD5, 0x24, 0x00, 0x00}, 2, 2, "flag without detail", 1},
  };
  for (const Case& c : cases) {
    auto decoded = qumoc::decode_block_image(c.data, c.width, c.height);
    EXPECT_FALSE(decoded.ok()) << c.name;
    EXPECT_NE(std::string::npos, decoded.problem.find(c.problem)) << c.name << ": " << decoded.problem;
    EXPECT_EQ(c.offset, decoded.problem_offset) << c.name << ": " << decoded.problem;
  }
}

}  // namespace
