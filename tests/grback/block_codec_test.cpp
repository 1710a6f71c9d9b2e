// Tests of the 2 x 2 block codec: its code tables and quantisers, hand-worked blocks of
// every variant, and rows of every shape decoded back by the stream decoder's own block
// decoder.
#include "grback/coders/block_codec.h"

#include "qumoc/block_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace pdl {
namespace {

using Bytes = std::vector<BYTE>;

struct Px {
  BYTE c0, c1, c2;
};

Px grey(int v) {
  return {static_cast<BYTE>(v), static_cast<BYTE>(v), static_cast<BYTE>(v)};
}

Bytes row_of(std::initializer_list<Px> pixels) {
  Bytes row;
  for (const Px& p : pixels) {
    row.push_back(p.c0);
    row.push_back(p.c1);
    row.push_back(p.c2);
  }
  return row;
}

std::string hex(std::span<const BYTE> bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < 64; ++i) {
    if (i != 0) text += ' ';
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  if (bytes.size() > 64) text += " ... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

// Codes with an encoder into a buffer of exactly the bound, so that AddressSanitizer sees a
// write past it, and returns the bytes written.
Bytes encode(BlkEncoder encoder, BYTE variant, const Bytes& top, const Bytes* bottom, WORD width) {
  // The pair encoders read the second row `stride` bytes after the first: both rows in
  // one exactly sized buffer.
  const std::size_t row_bytes = 3 * std::size_t{width};
  Bytes rows(top);
  if (bottom != nullptr) rows.insert(rows.end(), bottom->begin(), bottom->end());
  Bytes out(blk_code_bound(variant, width));
  const DWORD n = encoder(rows.data(), static_cast<DWORD>(row_bytes), out.data(), width);
  EXPECT_LE(n, out.size());
  EXPECT_EQ(0u, n % 4);
  out.resize(std::min<std::size_t>(n, out.size()));
  return out;
}

// ---- Tables ---------------------------------------------------------------------------------

std::string code_text(BlkTable table, int value) {
  DWORD bits = 0;
  const unsigned length = blk_code_of(table, value, &bits);
  std::string text;
  for (unsigned i = length; i-- > 0;) text += (bits >> i & 1) != 0 ? '1' : '0';
  return text;
}

TEST(BlockCodecTables, CodesAsWritten) {
  struct Case {
    BlkTable table;
    int value;
    const char* code;
  };
  // The first value of runs of each table, single values on both sides of 0, and the codes
  // reached by counting up: the last value of each table (its run counts up to the code
  // just below the first value's) and values inside runs.
  const Case cases[] = {
      {BlkTable::A, -256, "000101100100"}, {BlkTable::A, -37, "001000111111"},
      {BlkTable::A, -36, "001011101000"},  {BlkTable::A, -19, "1100011111"},
      {BlkTable::A, -18, "000000010"},     {BlkTable::A, -17, "000000011"},
      {BlkTable::A, -1, "010"},            {BlkTable::A, 0, "10"},
      {BlkTable::A, 1, "1111"},            {BlkTable::A, 19, "000000001"},
      {BlkTable::A, 28, "110100001111"},   {BlkTable::A, 32, "000010000100"},
      {BlkTable::A, 37, "000010001001"},   {BlkTable::A, 255, "000101100011"},
      {BlkTable::B, -64, "00111110110"},   {BlkTable::B, -54, "0000000000"},
      {BlkTable::B, -7, "0000101111"},     {BlkTable::B, -1, "010"},
      {BlkTable::B, 0, "1"},               {BlkTable::B, 5, "001101000"},
      {BlkTable::B, 6, "00110111100"},     {BlkTable::B, 63, "00111110101"},
      {BlkTable::C, -1024, "0101001001101"}, {BlkTable::C, -61, "1000001110000"},
      {BlkTable::C, -60, "1000001110001"}, {BlkTable::C, -30, "0001000010"},
      {BlkTable::C, -1, "1100"},           {BlkTable::C, 0, "1111"},
      {BlkTable::C, 37, "00010110101"},    {BlkTable::C, 50, "0001011111111"},
      {BlkTable::C, 51, "0011010000000"},  {BlkTable::C, 1023, "0101001001100"},
      {BlkTable::D, -128, "0101111000"},   {BlkTable::D, -13, "0111111011"},
      {BlkTable::D, -1, "110"},            {BlkTable::D, 0, "00"},
      {BlkTable::D, 12, "0100000100"},     {BlkTable::D, 127, "0101110111"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, code_text(c.table, c.value)) << "table " << static_cast<int>(c.table) << " value " << c.value;
  }
}

// Values are taken modulo the table's size: -1 is the last entry, and the entry of 256 in
// the 512-entry table is that of -256.
TEST(BlockCodecTables, ValuesWrapModuloTheTableSize) {
  EXPECT_EQ(code_text(BlkTable::A, -1), code_text(BlkTable::A, 511));
  EXPECT_EQ(code_text(BlkTable::A, -256), code_text(BlkTable::A, 256));
  EXPECT_EQ(code_text(BlkTable::D, -128), code_text(BlkTable::D, 128));
}

// Each table is a prefix code with as many codes as entries, none longer than stated.
TEST(BlockCodecTables, PrefixFreeWithinTheirLengths) {
  struct Shape {
    BlkTable table;
    int entries;
    unsigned longest;
  };
  for (const Shape& shape : {Shape{BlkTable::A, 512, 12}, Shape{BlkTable::B, 128, 11},
                             Shape{BlkTable::C, 2048, 13}, Shape{BlkTable::D, 256, 10}}) {
    std::vector<std::string> codes;
    unsigned longest = 0;
    for (int v = -shape.entries / 2; v < shape.entries / 2; ++v) {
      codes.push_back(code_text(shape.table, v));
      longest = std::max<unsigned>(longest, static_cast<unsigned>(codes.back().size()));
    }
    EXPECT_EQ(shape.longest, longest);
    std::sort(codes.begin(), codes.end());
    for (std::size_t i = 1; i < codes.size(); ++i) {
      EXPECT_NE(0u, codes[i].rfind(codes[i - 1], 0)) << codes[i - 1] << " starts " << codes[i];
    }
  }
}

TEST(BlockCodecTables, QuantiserLevels) {
  struct Case {
    BlkQuantiser quantiser;
    int input;
    int level;
  };
  const Case cases[] = {
      {BlkQuantiser::FlatL, 0, 0},     {BlkQuantiser::FlatL, 10, 0},    {BlkQuantiser::FlatL, 11, 1},
      {BlkQuantiser::FlatL, 100, 31},  {BlkQuantiser::FlatL, 254, 126}, {BlkQuantiser::FlatL, 255, 127},
      {BlkQuantiser::FlatD2, -255, 0}, {BlkQuantiser::FlatD2, -235, 1}, {BlkQuantiser::FlatD2, 0, 45},
      {BlkQuantiser::FlatD2, 252, 127}, {BlkQuantiser::FlatD0, -244, 0}, {BlkQuantiser::FlatD0, 0, 56},
      {BlkQuantiser::FlatD0, 255, 127}, {BlkQuantiser::EdgeL, 25, 0},   {BlkQuantiser::EdgeL, 150, 14},
      {BlkQuantiser::EdgeL, 251, 31},  {BlkQuantiser::EdgeD2, -9, 10},  {BlkQuantiser::EdgeD2, 0, 11},
      {BlkQuantiser::EdgeD2, 243, 31}, {BlkQuantiser::EdgeD0, -1, 13},  {BlkQuantiser::EdgeD0, 0, 14},
      {BlkQuantiser::EdgeD0, 239, 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.level, blk_level_of(c.quantiser, c.input))
        << "quantiser " << static_cast<int>(c.quantiser) << " input " << c.input;
  }
}

TEST(BlockCodecVariants, FromTheModeWord) {
  EXPECT_EQ(kBlkVariantCoarse, blk_variant_byte(0x3000));
  EXPECT_EQ(kBlkVariantMean, blk_variant_byte(0x3100));
  EXPECT_EQ(kBlkVariantDetail, blk_variant_byte(0x3200));
  EXPECT_EQ(kBlkVariantFull, blk_variant_byte(0x3300));
  EXPECT_EQ(kBlkVariantMean, blk_variant_byte(0x3F00));
  // Only bits 8-11 count.
  EXPECT_EQ(kBlkVariantFull, blk_variant_byte(0xF3FF));
}

// ---- Blocks worked by hand ------------------------------------------------------------------

struct KnownBlock {
  const char* name;
  BYTE variant;
  bool pair;
  Bytes top;
  Bytes bottom;  // unused for a single row
  Bytes expected;
};

void check_known(const KnownBlock& k) {
  const auto width = static_cast<WORD>(k.top.size() / 3);
  const BlkEncoder encoder = k.pair ? blk_pair_encoder(k.variant) : blk_row_encoder(k.variant);
  const Bytes out = encode(encoder, k.variant, k.top, k.pair ? &k.bottom : nullptr, width);
  EXPECT_EQ(hex(k.expected), hex(out)) << k.name;
}

// Codes below are written as bits of the tables, then as bytes. TA(v) is v's code in the
// 512-entry table, TB in the 128-entry table, TC in the 2048-entry table, TD in the
// 256-entry table. Grey pixels have all three channels equal, so their colour differences
// and colour detail are 0.
TEST(BlockCodecKnownBlocks, DetailVariant) {
  const KnownBlock cases[] = {
      // Mean 100, no detail: L = 100, flag 0, TA(100 - 63 = 37) = 000010001001; D2 and D0:
      // flag 0, TA(0) = 10. 19 bits.
      {"UniformDark", kBlkVariantDetail, true, row_of({grey(100), grey(100)}), row_of({grey(100), grey(100)}),
       {0x04, 0x4A, 0x40, 0x00}},
      // L = 200 is bright: with flag 0 the three details still follow as TB(0) = 1.
      {"UniformBright", kBlkVariantDetail, true, row_of({grey(200), grey(200)}), row_of({grey(200), grey(200)}),
       {0x07, 0x6F, 0x48, 0x00}},
      // Top 184, bottom 176: L = 180, Lv = 8 > 3, flag 1, and at 180 the detail is divided by
      // 4: 1, TA(117), TA(2) = 0011, TA(0), TA(0), then 010 010.
      {"Luminance180Quartered", kBlkVariantDetail, true, row_of({grey(184), grey(184)}),
       row_of({grey(176), grey(176)}), {0x86, 0xC9, 0xD2, 0x40}},
      // Top 185, bottom 177: L = 181, Lv = 8 coded whole: TA(8) = 1101010.
      {"Luminance181Whole", kBlkVariantDetail, true, row_of({grey(185), grey(185)}),
       row_of({grey(177), grey(177)}), {0x86, 0xD6, 0xAA, 0x48}},
      // Top 101, bottom 98: Lv = 3 leaves the flag at 0.
      {"LuminanceDetail3", kBlkVariantDetail, true, row_of({grey(101), grey(101)}), row_of({grey(98), grey(98)}),
       {0x04, 0x42, 0x40, 0x00}},
      // Top 102, bottom 98: Lv = 4 sets it: TA(4 div 4 = 1) = 1111.
      {"LuminanceDetail4", kBlkVariantDetail, true, row_of({grey(102), grey(102)}), row_of({grey(98), grey(98)}),
       {0x84, 0x4F, 0xD2, 0x40}},
      // Channel 2 on top 107, all else 100: colour vertical 7, D2 = 1: flag 0, TA(1) = 1111.
      {"ColourDetail7", kBlkVariantDetail, true, row_of({{100, 100, 107}, {100, 100, 107}}),
       row_of({grey(100), grey(100)}), {0x04, 0x4B, 0xD0, 0x00}},
      // 108: colour vertical 8 sets the D2 flag: 1, TA(2) = 0011, TB(1) = 011, TB(0), TB(0).
      {"ColourDetail8", kBlkVariantDetail, true, row_of({{100, 100, 108}, {100, 100, 108}}),
       row_of({grey(100), grey(100)}), {0x04, 0x54, 0xDE, 0x80}},
      // Colour diagonal 2 (14 >> 1) - (-1) = 15 stays unflagged; same bits as ColourDetail7.
      {"ColourDiagonal15", kBlkVariantDetail, true, row_of({{100, 100, 107}, {100, 101, 100}}),
       row_of({grey(100), {100, 100, 107}}), {0x04, 0x4B, 0xD0, 0x00}},
      // Diagonal 16 flags D2 (TB(16 div 16 = 1)); the luminance diagonal Ld = 4 flags L too.
      {"ColourDiagonal16", kBlkVariantDetail, true, row_of({{100, 100, 108}, grey(100)}),
       row_of({grey(100), {100, 100, 108}}), {0x84, 0x55, 0x7C, 0xF6, 0x80, 0x00, 0x00, 0x00}},
      // Width 1: the right column repeats the left, as UniformDark.
      {"Width1", kBlkVariantDetail, true, row_of({grey(100)}), row_of({grey(100)}), {0x04, 0x4A, 0x40, 0x00}},
      // Two blocks that end exactly on the word: 19 bits, then 0 TA(5) = 111010 010 010.
      // No empty word follows.
      {"EndsOnAWord", kBlkVariantDetail, true, row_of({grey(100), grey(100), grey(105), grey(105)}),
       row_of({grey(100), grey(100), grey(105), grey(105)}), {0x04, 0x4A, 0x4E, 0x92}},
      // Single row 120, 100: Lh = 20, flag 1, only the horizontal: TA(20 div 4 = 5).
      {"Row", kBlkVariantDetail, false, row_of({grey(120), grey(100)}), {}, {0x84, 0x9F, 0x49, 0x00}},
  };
  for (const KnownBlock& k : cases) check_known(k);
}

TEST(BlockCodecKnownBlocks, FullVariant) {
  const KnownBlock cases[] = {
      // TC(37) = 00010110101, then eleven TC(0) = 1111: 55 bits.
      {"Uniform", kBlkVariantFull, true, row_of({grey(100), grey(100)}), row_of({grey(100), grey(100)}),
       {0x16, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x00}},
      // Means 55, 65, 75; every channel has vert -60, hsum -60, dsum 0: TC(2) = 0010,
      // TC(-60), TC(-30), TC(0), TC(10), 3 x TC(0), TC(-10), 3 x TC(0). 69 bits.
      {"Distinct", kBlkVariantFull, true, row_of({{10, 20, 30}, {40, 50, 60}}),
       row_of({{70, 80, 90}, {100, 110, 120}}),
       {0x28, 0x38, 0x88, 0x5F, 0x5B, 0xFF, 0xEB, 0xFF, 0xF8, 0x00, 0x00, 0x00}},
      // Single row 120, 100: TC(47), TC(Lh = 20) = 101010100, four TC(0).
      {"Row", kBlkVariantFull, false, row_of({grey(120), grey(100)}), {},
       {0x17, 0x6A, 0xA7, 0xFF, 0xF8, 0x00, 0x00, 0x00}},
  };
  for (const KnownBlock& k : cases) check_known(k);
}

TEST(BlockCodecKnownBlocks, CoarseVariant) {
  const KnownBlock cases[] = {
      // Flat: 0, TD(31 - 19 = 12) = 0100000100, TD(45 - 47) = 1001, TD(56 - 52) = 111100.
      {"Flat", kBlkVariantCoarse, true, row_of({grey(100), grey(100)}), row_of({grey(100), grey(100)}),
       {0x20, 0x93, 0xE0, 0x00}},
      // Top 200, bottom 100: E = 100, an edge: 1, TD(14 - 21), TD(11 - 14), TD(14 - 11),
      // edge byte 0x60 (E positive, class 3).
      {"Edge", kBlkVariantCoarse, true, row_of({grey(200), grey(200)}), row_of({grey(100), grey(100)}),
       {0xFC, 0xF7, 0x8C, 0x00}},
      // G = 17 (channel 1 diagonal 34) is flat; G = 18 is an edge with edge byte 0x01.
      {"Diagonal17", kBlkVariantCoarse, true, row_of({{100, 117, 100}, grey(100)}),
       row_of({grey(100), {100, 117, 100}}), {0x20, 0xDE, 0xD0, 0x00}},
      {"Diagonal18", kBlkVariantCoarse, true, row_of({{100, 118, 100}, grey(100)}),
       row_of({grey(100), {100, 118, 100}}), {0xBF, 0x7E, 0xC0, 0x08}},
      // E = 8 is flat; E = 9 (channel sums 16, 20, 16) is an edge of class 1: 0x20.
      {"Vertical8", kBlkVariantCoarse, true, row_of({grey(108), grey(108)}), row_of({grey(100), grey(100)}),
       {0x20, 0xD3, 0xE0, 0x00}},
      {"Vertical9", kBlkVariantCoarse, true, row_of({{108, 110, 108}, {108, 110, 108}}),
       row_of({grey(100), grey(100)}), {0xBF, 0x7D, 0x82, 0x00}},
      // H = 13 is class 1 (edge byte 0x04), H = 14 class 2 (0x08).
      {"Horizontal13", kBlkVariantCoarse, true, row_of({{113, 114, 113}, grey(100)}),
       row_of({{113, 114, 113}, grey(100)}), {0xBF, 0x7D, 0xE0, 0x20}},
      {"Horizontal14", kBlkVariantCoarse, true, row_of({grey(114), grey(100)}), row_of({grey(114), grey(100)}),
       {0xBF, 0x7D, 0xE0, 0x40}},
      // Single row 100, 200: H = -100; the edge byte gives way to the sign and class of H:
      // 111.
      {"RowEdge", kBlkVariantCoarse, false, row_of({grey(100), grey(200)}), {}, {0xFC, 0xF7, 0x9C, 0x00}},
  };
  for (const KnownBlock& k : cases) check_known(k);
}

TEST(BlockCodecKnownBlocks, MeanVariant) {
  const KnownBlock cases[] = {
      // Flat: 0, TA(100 - 19 = 81), TA(0 - 47), TA(0 - 52): 37 bits.
      {"Flat", kBlkVariantMean, true, row_of({grey(100), grey(100)}), row_of({grey(100), grey(100)}),
       {0x05, 0xA9, 0x1A, 0x91, 0x80, 0x00, 0x00, 0x00}},
      // Edge: 1, TB(14 - 21) = 0000101111, TB(-3) = 001100, TB(3) = 000011, edge byte 0x60.
      {"Edge", kBlkVariantMean, true, row_of({grey(200), grey(200)}), row_of({grey(100), grey(100)}),
       {0x85, 0xE6, 0x06, 0xC0}},
      {"Diagonal17", kBlkVariantMean, true, row_of({{100, 117, 100}, grey(100)}),
       row_of({grey(100), {100, 117, 100}}), {0x05, 0xC9, 0x18, 0x91, 0x60, 0x00, 0x00, 0x00}},
      {"Diagonal18", kBlkVariantMean, true, row_of({{100, 118, 100}, grey(100)}),
       row_of({grey(100), {100, 118, 100}}), {0x85, 0x26, 0xC4, 0x02}},
      {"Horizontal13", kBlkVariantMean, true, row_of({{113, 114, 113}, grey(100)}),
       row_of({{113, 114, 113}, grey(100)}), {0x85, 0x26, 0x06, 0x08}},
      {"Horizontal14", kBlkVariantMean, true, row_of({grey(114), grey(100)}), row_of({grey(114), grey(100)}),
       {0x85, 0x26, 0x06, 0x10}},
      // Single row 100, 200: the last three bits 111 replace the edge byte.
      {"RowEdge", kBlkVariantMean, false, row_of({grey(100), grey(200)}), {}, {0x85, 0xE6, 0x07, 0xC0}},
  };
  for (const KnownBlock& k : cases) check_known(k);
}

TEST(BlockCodecEncoders, WidthZeroWritesNothing) {
  for (BYTE variant = kBlkVariantCoarse; variant <= kBlkVariantFull; ++variant) {
    Bytes out(8, 0xEE);
    const BYTE rows[6] = {};
    EXPECT_EQ(0u, blk_pair_encoder(variant)(rows, 3, out.data(), 0));
    EXPECT_EQ(0u, blk_row_encoder(variant)(rows, 3, out.data(), 0));
    EXPECT_EQ(Bytes(8, 0xEE), out) << "variant " << int{variant};
  }
}

// ---- Rows decoded back ---------------------------------------------------------------------

enum class Content { Photo, Office, Noise, Patchwork };

// Rows of 3-byte pixels, `stride` bytes apart (at least 3 x width).
struct Image {
  WORD width = 0;
  DWORD height = 0;
  DWORD stride = 0;
  Bytes bytes;
  const BYTE* pixel(DWORD x, DWORD y) const { return &bytes[std::size_t{y} * stride + 3 * std::size_t{x}]; }
};

// Photographic content: smooth two-dimensional shading in every channel with a little grain.
// Office content: white paper, flat colour boxes and dark strokes one to three pixels wide,
// as text and rules make them. Patchwork: 2 x 2 blocks each at random either of one colour
// or of noise, so that flat blocks and edge blocks follow one another in every order.
Image make_image(Content content, WORD width, DWORD height, unsigned seed, DWORD padding = 0) {
  Image image;
  image.width = width;
  image.height = height;
  image.stride = 3 * DWORD{width} + padding;
  image.bytes.assign(std::size_t{image.stride} * height, 0xA5);
  std::mt19937 rng(seed);
  for (DWORD y = 0; y < height; ++y) {
    BYTE* row = &image.bytes[std::size_t{y} * image.stride];
    for (DWORD x = 0; x < width; ++x) {
      for (int k = 0; k < 3; ++k) {
        int v = 0;
        switch (content) {
          case Content::Photo: {
            const double shade = 128 + 90 * std::sin(0.013 * x * (k + 1) + 0.021 * y) * std::cos(0.007 * (x + 2 * y) + k);
            v = static_cast<int>(shade) + static_cast<int>(rng() % 7) - 3;
            break;
          }
          case Content::Office: {
            v = 255;
            if ((x / 40 + y / 24) % 5 == 0) v = k == 0 ? 40 : k == 1 ? 120 : 220;  // a colour box
            if ((x % 11 < 2 && y % 16 < 11) || y % 16 == 13) v = 20;               // strokes
            break;
          }
          case Content::Noise: v = static_cast<int>(rng() & 0xFF); break;
          case Content::Patchwork: {
            const unsigned block = (y / 2) * 40503u + (x / 2) * 2654435761u;
            const unsigned mixed = (block ^ (block >> 13)) * 0x5bd1e995u;
            v = (mixed >> 20) % 3 == 0 ? static_cast<int>(rng() & 0xFF) : static_cast<int>((mixed >> (8 * k)) & 0xFF);
            break;
          }
        }
        row[3 * x + static_cast<DWORD>(k)] = static_cast<BYTE>(std::clamp(v, 0, 255));
      }
    }
  }
  return image;
}

Bytes encode_image(BYTE variant, const Image& image) {
  Bytes out(blk_image_code_bound(variant, image.width, image.height));
  const DWORD n = blk_encode_image(variant, image.bytes.data(), image.stride, image.width, image.height, out.data());
  EXPECT_LE(n, out.size());
  out.resize(std::min<std::size_t>(n, out.size()));
  return out;
}

// How far the decoded pixels lie from the image: the largest difference of one byte, the
// mean difference, and the largest difference of a block's mean in one channel.
struct Errors {
  int largest = 0;
  double mean = 0;
  double psnr = 0;
  int block_mean = 0;
};

Errors compare(const Image& image, const Bytes& decoded) {
  Errors e;
  double sum = 0;
  double squares = 0;
  for (DWORD y = 0; y < image.height; ++y) {
    for (DWORD x = 0; x < image.width; ++x) {
      for (DWORD k = 0; k < 3; ++k) {
        const int d = std::abs(int{image.pixel(x, y)[k]} - int{decoded[(std::size_t{y} * image.width + x) * 3 + k]});
        e.largest = std::max(e.largest, d);
        sum += d;
        squares += double{1.0} * d * d;
      }
    }
  }
  const double n = 3.0 * image.width * image.height;
  e.mean = sum / n;
  e.psnr = squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / squares);
  // Block means: blocks of two rows (one for an odd last row) by two columns.
  for (DWORD y = 0; y < image.height; y += 2) {
    const DWORD rows = std::min<DWORD>(2, image.height - y);
    for (DWORD x = 0; x < image.width; x += 2) {
      const DWORD columns = std::min<DWORD>(2, image.width - x);
      for (DWORD k = 0; k < 3; ++k) {
        int source = 0;
        int result = 0;
        for (DWORD dy = 0; dy < rows; ++dy) {
          for (DWORD dx = 0; dx < columns; ++dx) {
            source += image.pixel(x + dx, y + dy)[k];
            result += decoded[(std::size_t{y + dy} * image.width + x + dx) * 3 + k];
          }
        }
        const int count = static_cast<int>(rows * columns);
        e.block_mean = std::max(e.block_mean, std::abs(source - result) / count);
      }
    }
  }
  return e;
}

qumoc::BlockImageDecoding decode(const Bytes& code, const Image& image) {
  return qumoc::decode_block_image(code, image.width, image.height);
}

// What each variant keeps. The full variant is lossless. The detail variant keeps each
// block's means (the colour differences halved) and its detail beyond the flags' thresholds
// in steps of 4 (luminance) and 8 or 16 (colour); the coarse and mean variants keep flat
// blocks' means and, for edge blocks, coarse levels and the size class of the gradients, so
// only their block means are bounded, by the widest quantiser steps they meet.
struct Fidelity {
  int largest;       // any byte; -1 for no bound
  double psnr;       // dB on photographic content
  int block_mean;    // a block's mean in one channel
};

Fidelity fidelity(BYTE variant) {
  switch (variant) {
    case kBlkVariantFull: return {0, 99, 0};
    case kBlkVariantDetail: return {16, 38, 3};
    default: return {-1, 36, 20};
  }
}

// Noise stands for no picture: the lossy variants' bounds are not held to it, only the
// lossless variant's exactness and the soundness of the codes.
void expect_round_trip(BYTE variant, const Image& image, const std::string& what, bool noise = false) {
  const Bytes code = encode_image(variant, image);
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(variant, code[0]) << what;
  const auto decoding = decode(code, image);
  ASSERT_TRUE(decoding.ok()) << what << ": " << decoding.problem << " at byte " << decoding.problem_offset;
  ASSERT_EQ(image.height, decoding.rows_decoded) << what;
  ASSERT_EQ(code.size(), decoding.bytes_read) << what;
  const Errors e = compare(image, decoding.pixels);
  const Fidelity f = fidelity(variant);
  if (noise && variant != kBlkVariantFull) return;
  if (f.largest >= 0) {
    EXPECT_LE(e.largest, f.largest) << what;
  }
  EXPECT_LE(e.block_mean, f.block_mean) << what;
}

const char* content_name(Content content) {
  switch (content) {
    case Content::Photo: return "photo";
    case Content::Office: return "office";
    case Content::Noise: return "noise";
    case Content::Patchwork: return "patchwork";
  }
  return "";
}

// Every variant, on photographic and office rows (and noise, the hardest content), at the
// widths and heights where the block walk has its edge cases: one pixel, an odd last column,
// an odd last row, rows with padding between them, and page-wide rows.
TEST(BlockCodecRoundTrip, ShapesAndContents) {
  struct Shape {
    WORD width;
    DWORD height;
    DWORD padding;
  };
  const Shape shapes[] = {{1, 1, 0}, {1, 4, 0}, {2, 1, 0}, {2, 2, 0}, {3, 3, 0},  {5, 2, 1},
                          {17, 5, 3}, {64, 7, 0}, {331, 9, 2}, {4960, 3, 0}, {9921, 2, 4}};
  for (BYTE variant = kBlkVariantCoarse; variant <= kBlkVariantFull; ++variant) {
    for (Content content : {Content::Photo, Content::Office, Content::Noise}) {
      for (const Shape& shape : shapes) {
        const Image image = make_image(content, shape.width, shape.height, shape.width * 31u + variant, shape.padding);
        expect_round_trip(variant, image,
                          "variant " + std::to_string(variant) + ", " + content_name(content) + ", " +
                              std::to_string(shape.width) + " x " + std::to_string(shape.height),
                          content == Content::Noise);
      }
    }
  }
}

// Photographic rows keep their look in every variant.
TEST(BlockCodecRoundTrip, PhotographicQuality) {
  for (BYTE variant = kBlkVariantCoarse; variant <= kBlkVariantFull; ++variant) {
    const Image image = make_image(Content::Photo, 600, 40, 11);
    const Bytes code = encode_image(variant, image);
    const auto decoding = decode(code, image);
    ASSERT_TRUE(decoding.ok()) << decoding.problem;
    EXPECT_GE(compare(image, decoding.pixels).psnr, fidelity(variant).psnr) << "variant " << int{variant};
  }
}

// Predictors start afresh in every call: two identical row pairs code alike, and so does a
// last row that repeats a pair's top row in a variant whose single-row code of a flat row is
// the pair code of the same row twice.
TEST(BlockCodecRoundTrip, PredictorsDoNotCarryOver) {
  for (BYTE variant = kBlkVariantCoarse; variant <= kBlkVariantFull; ++variant) {
    Image image = make_image(Content::Photo, 75, 2, 5);
    image.bytes.insert(image.bytes.end(), image.bytes.begin(), image.bytes.end());
    image.height = 4;
    const Bytes code = encode_image(variant, image);
    ASSERT_EQ(1u, code.size() % 2) << "variant " << int{variant};
    const std::size_t half = (code.size() - 1) / 2;
    EXPECT_TRUE(std::equal(code.begin() + 1, code.begin() + 1 + static_cast<std::ptrdiff_t>(half),
                           code.begin() + 1 + static_cast<std::ptrdiff_t>(half)))
        << "variant " << int{variant};
  }
}

// A noisy row pair of a 1,200-dpi page (14,031 pixels) codes to more than 65,535 bytes in
// the full and detail variants; the whole code is counted and decodes back.
TEST(BlockCodecRoundTrip, WideRowsPassSixteenBitCounts) {
  for (BYTE variant : {kBlkVariantDetail, kBlkVariantFull}) {
    const Image image = make_image(Content::Noise, 14031, 3, 3);
    const Bytes top(image.bytes.begin(), image.bytes.begin() + 3 * 14031);
    const Bytes bottom(image.bytes.begin() + 3 * 14031, image.bytes.begin() + 6 * 14031);
    const Bytes pair_code = encode(blk_pair_encoder(variant), variant, top, &bottom, 14031);
    EXPECT_GT(pair_code.size(), 65535u) << "variant " << int{variant};
    expect_round_trip(variant, image, "variant " + std::to_string(variant) + ", 14031 x 3", true);
  }
}

// Where the processor has vector instructions the pair encoders code 16 blocks at a time
// with them; the bytes of every kind of vector encoder the processor has are those of the
// portable encoders, for every variant, content and width around the 32-pixel steps (and at
// page widths), with the predictors carried across.
TEST(BlockCodecVectors, SameBytesAsThePortableEncoders) {
  if (!blk_vectors_enabled()) GTEST_SKIP() << "no vector encoders on this processor";
  struct Restore {
    ~Restore() { blk_enable_vectors(true); }
  } restore;
  const int widest = blk_vector_level();
  const WORD widths[] = {31, 32, 33, 63, 64, 65, 95, 96, 97, 4960, 9921};
  for (BYTE variant = kBlkVariantCoarse; variant <= kBlkVariantFull; ++variant) {
    for (Content content : {Content::Photo, Content::Office, Content::Noise, Content::Patchwork}) {
      for (WORD width : widths) {
        const Image image = make_image(content, width, 3, width + variant * 7u, 5);
        blk_enable_vectors(false);
        const Bytes portable = encode_image(variant, image);
        for (int level = 1; level <= widest; ++level) {
          ASSERT_EQ(level, blk_set_vector_level(level));
          const Bytes vectors = encode_image(variant, image);
          EXPECT_TRUE(vectors == portable) << "variant " << int{variant} << ", " << content_name(content) << ", width "
                                           << width << ", vector level " << level;
        }
      }
    }
  }
}

// Flat and edge blocks keep predictors of their own, which the vector encoders find across
// the 16 blocks of a chunk and carry from chunk to chunk: rows whose blocks switch kind in
// every pattern of a chunk (none, all, alternating, runs, a single one at either end) code
// as the portable encoders code them.
TEST(BlockCodecVectors, PredictorsOfEachKindAcrossChunks) {
  if (!blk_vectors_enabled()) GTEST_SKIP() << "no vector encoders on this processor";
  struct Restore {
    ~Restore() { blk_enable_vectors(true); }
  } restore;
  const int widest = blk_vector_level();
  constexpr WORD kWidth = 32 * 5 + 3;  // five chunks and a block and a half
  const std::uint32_t patterns[] = {0x0000, 0xFFFF, 0x5555, 0xAAAA, 0x0001, 0x8000, 0x00FF, 0xF00F, 0x1248, 0x7FFE};
  std::mt19937 random(5150);
  for (std::uint32_t first : patterns) {
    for (std::uint32_t second : patterns) {
      // Block b of the row is an edge block when its bit in the chunk's pattern is set: a
      // strong left-right step; flat blocks get a smooth random level.
      Image image;
      image.width = kWidth;
      image.height = 2;
      image.stride = 3u * kWidth;
      image.bytes.resize(std::size_t{3} * kWidth * 2);
      for (WORD x = 0; x < kWidth; ++x) {
        const unsigned block = x / 2u;
        const std::uint32_t pattern = (block / 16) % 2 == 0 ? first : second;
        const bool edge = (pattern >> (block % 16) & 1u) != 0;
        const BYTE level = static_cast<BYTE>(random() % 256);
        for (int row = 0; row < 2; ++row) {
          for (int k = 0; k < 3; ++k) {
            const BYTE v = edge ? (x % 2 == 0 ? BYTE{250} : BYTE{5}) : static_cast<BYTE>(level / 2 + k * 20 + row);
            image.bytes[(static_cast<std::size_t>(row) * kWidth + x) * 3 + static_cast<std::size_t>(k)] = v;
          }
        }
      }
      for (BYTE variant : {kBlkVariantCoarse, kBlkVariantMean}) {
        blk_enable_vectors(false);
        const Bytes portable = encode_image(variant, image);
        for (int level = 1; level <= widest; ++level) {
          blk_set_vector_level(level);
          EXPECT_TRUE(encode_image(variant, image) == portable)
              << "variant " << int{variant} << ", patterns " << first << "/" << second << ", level " << level;
        }
      }
    }
  }
}

// A row wider than one object carries is cut into pieces of at most kBlkMaxWidth pixels,
// every cut between two blocks: each piece decodes to the very pixels that the blocks of the
// whole row decode to.
TEST(BlockCodecPieces, WideRowsCutBetweenBlocks) {
  EXPECT_EQ(0, kBlkMaxWidth % 2);
  EXPECT_EQ(32766, blk_piece_width(70000));
  EXPECT_EQ(32766, blk_piece_width(32766));
  EXPECT_EQ(4468, blk_piece_width(70000 - 2 * 32766));
  EXPECT_EQ(1, blk_piece_width(1));

  const WORD width = 40001;
  const Image image = make_image(Content::Photo, width, 2, 9);
  for (BYTE variant = kBlkVariantCoarse; variant <= kBlkVariantFull; ++variant) {
    const Bytes whole_code = encode_image(variant, image);
    const auto whole = qumoc::decode_block_image(whole_code, width, 2);
    ASSERT_TRUE(whole.ok()) << whole.problem;
    Bytes pieces(whole.pixels.size());
    for (DWORD x = 0; x < width;) {
      const WORD piece = blk_piece_width(width - x);
      Image part;
      part.width = piece;
      part.height = 2;
      part.stride = image.stride;
      part.bytes.assign(image.bytes.begin() + 3 * x, image.bytes.end());
      const Bytes code = encode_image(variant, part);
      const auto decoded = qumoc::decode_block_image(code, piece, 2);
      ASSERT_TRUE(decoded.ok()) << decoded.problem;
      for (DWORD y = 0; y < 2; ++y) {
        std::copy_n(decoded.pixels.begin() + 3 * std::ptrdiff_t{piece} * y, 3 * piece,
                    pieces.begin() + (std::ptrdiff_t{y} * width + x) * 3);
      }
      x += piece;
    }
    EXPECT_TRUE(pieces == whole.pixels) << "variant " << int{variant};
  }
}

}  // namespace
}  // namespace pdl
