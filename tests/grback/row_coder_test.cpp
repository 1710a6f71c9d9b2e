// Tests of the image row coder, the planar row coder and the row record, checked through
// the stream decoder's own row decoder.
#include "grback/coders/row_coder.h"

#include "qumoc/row_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace pdl {
namespace {

using Bytes = std::vector<BYTE>;

Bytes zeros(std::size_t n) {
  return Bytes(n, 0);
}

Bytes repeat(BYTE value, std::size_t n) {
  return Bytes(n, value);
}

// n non-zero bytes with no two neighbours equal: 1, 2, ... 255, 1, 2 ...
Bytes ramp(std::size_t n) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<BYTE>(i % 255 + 1);
  }
  return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Eight non-zero bytes and a zero, repeated: the row whose code is longest for its length.
Bytes worst_row(std::size_t n) {
  Bytes row(n);
  for (std::size_t i = 0; i < n; ++i) {
    row[i] = i % 9 == 8 ? 0 : static_cast<BYTE>(i % 9 + 1);
  }
  return row;
}

std::string hex(const BYTE* bytes, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < n && i < 48; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
    text += ' ';
  }
  if (n > 48) {
    text += "... (" + std::to_string(n) + " bytes)";
  }
  return text;
}

std::string hex(const Bytes& bytes) {
  return hex(bytes.data(), bytes.size());
}

testing::AssertionResult same_bytes(const Bytes& expected, const Bytes& actual) {
  if (expected == actual) {
    return testing::AssertionSuccess();
  }
  std::size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) {
    ++i;
  }
  return testing::AssertionFailure() << "first difference at offset " << i << " (sizes "
                                     << expected.size() << " and " << actual.size() << ")";
}

// Codes a row into a buffer of exactly the worst-case size, so that AddressSanitizer sees
// any write past the bound.
Bytes encode(const Bytes& row) {
  const WORD length = static_cast<WORD>(row.size());
  const DWORD bound = row_code_bound(length);
  const auto out = std::make_unique<BYTE[]>(bound);
  const DWORD n = ImgRowEncode(row.data(), length, out.get());
  EXPECT_LE(n, bound);
  return Bytes(out.get(), out.get() + n);
}

// The coder stays within the bound, writes nothing past its own result (a second run into
// a buffer of exactly that size), and the independent decoder gives the row back.
testing::AssertionResult codes_round_trip(const Bytes& row) {
  const WORD length = static_cast<WORD>(row.size());
  const Bytes codes = encode(row);
  if (codes.size() > row_code_bound(length)) {
    return testing::AssertionFailure() << codes.size() << " code bytes, beyond the bound";
  }
  const auto exact = std::make_unique<BYTE[]>(codes.size());
  const DWORD again = ImgRowEncode(row.data(), length, exact.get());
  if (Bytes(exact.get(), exact.get() + again) != codes) {
    return testing::AssertionFailure() << "coding the row twice gave different codes";
  }
  const qumoc::RowDecoding decoded = qumoc::decode_row(codes, row.size());
  if (!decoded.ok()) {
    return testing::AssertionFailure() << "decoder: " << decoded.problem << " at "
                                       << decoded.problem_offset << "; codes " << hex(codes);
  }
  testing::AssertionResult same = same_bytes(row, decoded.row);
  return same ? same : same << "; codes " << hex(codes);
}

// The planar coder with a scratch buffer and a code buffer of exactly the documented
// sizes, decoded back to pixels.
testing::AssertionResult planar_round_trip(const Bytes& pixel_bytes, Bytes* codes_out = nullptr) {
  const WORD pixels = static_cast<WORD>(pixel_bytes.size() / 3);
  const auto scratch = std::make_unique<BYTE[]>(planar_row_length(pixels));
  const auto out = std::make_unique<BYTE[]>(planar_row_code_bound(pixels));
  const DWORD n = ImgRowEncodePlanar(pixel_bytes.data(), pixels, out.get(), scratch.get());
  if (n > planar_row_code_bound(pixels)) {
    return testing::AssertionFailure() << n << " code bytes, beyond the bound";
  }
  const Bytes codes(out.get(), out.get() + n);
  if (codes_out != nullptr) {
    *codes_out = codes;
  }
  const qumoc::RowDecoding decoded = qumoc::decode_planar_row(codes, pixels);
  if (!decoded.ok()) {
    return testing::AssertionFailure() << "decoder: " << decoded.problem << "; codes " << hex(codes);
  }
  testing::AssertionResult same = same_bytes(pixel_bytes, decoded.row);
  return same ? same : same << "; codes " << hex(codes);
}

// ---- Known codes ---------------------------------------------------------------------------

struct KnownCode {
  const char* name;
  Bytes row;
  Bytes codes;
};

std::vector<KnownCode> known_codes() {
  return {
      {"ZeroSkipRunLiteral",
       {0x00, 0x00, 0x00, 0x41, 0x41, 0x41, 0x41, 0x42, 0x43, 0x00, 0x00, 0x44},
       {0x9A, 0x41, 0x01, 0x42, 0x43, 0x10, 0x44}},
      {"ThreeEqualBeforeZeroBecomeRun", {0x41, 0x43, 0x43, 0x43, 0x00}, {0x00, 0x41, 0x81, 0x43}},
      {"ThreeEqualAtEndStayLiteral", {0x41, 0x43, 0x43, 0x43}, {0x03, 0x41, 0x43, 0x43, 0x43}},
      {"ThreeEqualBeforeNonZeroStayLiteral",
       {0x01, 0x02, 0x02, 0x02, 0x03},
       {0x04, 0x01, 0x02, 0x02, 0x02, 0x03}},
      {"TwoEqualBeforeZeroStayLiteral",
       {0x01, 0x02, 0x02, 0x00, 0x05},
       {0x02, 0x01, 0x02, 0x02, 0x08, 0x05}},
      {"FourEqualEndLiteral", {0x01, 0x02, 0x03, 0x03, 0x03, 0x03}, {0x01, 0x01, 0x02, 0x82, 0x03}},
      {"PairThenZeroThenRun",
       {0x05, 0x05, 0x00, 0x05, 0x05, 0x05, 0x09},
       {0x01, 0x05, 0x05, 0x89, 0x05, 0x00, 0x09}},
      {"PairStartsLiteral", {0x05, 0x05, 0x06}, {0x02, 0x05, 0x05, 0x06}},
      {"RunThenOtherByte", {0x07, 0x07, 0x07, 0x08}, {0x81, 0x07, 0x00, 0x08}},
      {"BothExtensionsOnRun", concat({zeros(20), repeat(0x07, 300)}), {0xFF, 0x05, 0xFF, 0x24, 0x07}},
      {"LiteralOfTwenty", ramp(20), concat({{0x07, 0x0C}, ramp(20)})},
      {"AllZero", zeros(16), {}},
      {"Empty", {}, {}},
      {"TrailingZerosNotCoded", concat({{0x11}, zeros(40)}), {0x00, 0x11}},
      // Zero skip: the field holds 0 to 14, 15 adds an extension of floor(v/255) x FF and
      // v mod 255.
      {"ZeroSkip14", concat({zeros(14), {0x01}}), {0x70, 0x01}},
      {"ZeroSkip15", concat({zeros(15), {0x01}}), {0x78, 0x00, 0x01}},
      {"ZeroSkip269", concat({zeros(269), {0x01}}), {0x78, 0xFE, 0x01}},
      {"ZeroSkip270", concat({zeros(270), {0x01}}), {0x78, 0xFF, 0x00, 0x01}},
      {"ZeroSkip524", concat({zeros(524), {0x01}}), {0x78, 0xFF, 0xFE, 0x01}},
      {"ZeroSkip525", concat({zeros(525), {0x01}}), {0x78, 0xFF, 0xFF, 0x00, 0x01}},
      // Literal of L bytes: count L - 1, extended from L = 8 with L - 8.
      {"Literal1", {0x09}, {0x00, 0x09}},
      {"Literal7", ramp(7), concat({{0x06}, ramp(7)})},
      {"Literal8", ramp(8), concat({{0x07, 0x00}, ramp(8)})},
      {"Literal262", ramp(262), concat({{0x07, 0xFE}, ramp(262)})},
      {"Literal263", ramp(263), concat({{0x07, 0xFF, 0x00}, ramp(263)})},
      // Run of R bytes: count R - 2, extended from R = 9 with R - 9.
      {"Run3", repeat(0x33, 3), {0x81, 0x33}},
      {"Run8", repeat(0x33, 8), {0x86, 0x33}},
      {"Run9", repeat(0x33, 9), {0x87, 0x00, 0x33}},
      {"Run263", repeat(0x33, 263), {0x87, 0xFE, 0x33}},
      {"Run264", repeat(0x33, 264), {0x87, 0xFF, 0x00, 0x33}},
      {"ZeroSkip15Run9", concat({zeros(15), repeat(0x33, 9)}), {0xFF, 0x00, 0x00, 0x33}},
  };
}

TEST(RowCoder, KnownCodes) {
  for (const KnownCode& known : known_codes()) {
    SCOPED_TRACE(known.name);
    const Bytes codes = encode(known.row);
    EXPECT_TRUE(same_bytes(known.codes, codes)) << "expected " << hex(known.codes) << "; got "
                                                << hex(codes);
    EXPECT_TRUE(codes_round_trip(known.row));
  }
}

TEST(PlanarRowCoder, KnownCodes) {
  struct Case {
    const char* name;
    Bytes pixels;
    Bytes codes;
  };
  const Case cases[] = {
      {"OnePixelWithPadding", {0x10, 0x20, 0x30}, {0x02, 0x10, 0x20, 0x30}},
      // The planes 01 03 06 | 02 04 07 | 05 05 05 are padded with three zeros, which turns
      // the last three bytes into a run.
      {"TripleBeforePaddingIsRun",
       {0x01, 0x02, 0x05, 0x03, 0x04, 0x05, 0x06, 0x07, 0x05},
       {0x05, 0x01, 0x03, 0x06, 0x02, 0x04, 0x07, 0x81, 0x05}},
      // Four pixels need no padding: the same triple at the end stays in the literal.
      {"TripleWithoutPaddingIsLiteral",
       {0x01, 0x02, 0x09, 0x03, 0x04, 0x05, 0x06, 0x07, 0x05, 0x08, 0x0A, 0x05},
       {0x07, 0x04, 0x01, 0x03, 0x06, 0x08, 0x02, 0x04, 0x07, 0x0A, 0x09, 0x05, 0x05, 0x05}},
      {"AllZero", zeros(15), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes codes;
    EXPECT_TRUE(planar_round_trip(c.pixels, &codes));
    EXPECT_EQ(hex(c.codes), hex(codes));
  }
}

// ---- Round trips -----------------------------------------------------------------------------

// Every row of up to nine bytes over the bytes 0, 1 and 2, which holds every way a literal
// can end, runs of every length up to nine and zero skips in every place.
TEST(RowCoder, EveryShortRowOverThreeValuesRoundTrips) {
  for (std::size_t length = 0; length <= 9; ++length) {
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < length; ++i) {
      combinations *= 3;
    }
    for (std::size_t index = 0; index < combinations; ++index) {
      Bytes row(length);
      std::size_t rest = index;
      for (BYTE& b : row) {
        b = static_cast<BYTE>(rest % 3);
        rest /= 3;
      }
      ASSERT_TRUE(codes_round_trip(row)) << "row " << hex(row);
    }
  }
}

TEST(PlanarRowCoder, EveryRowOfUpToThreePixelsOverThreeValuesRoundTrips) {
  for (std::size_t pixels = 1; pixels <= 3; ++pixels) {
    std::size_t combinations = 1;
    for (std::size_t i = 0; i < 3 * pixels; ++i) {
      combinations *= 3;
    }
    for (std::size_t index = 0; index < combinations; ++index) {
      Bytes row(3 * pixels);
      std::size_t rest = index;
      for (BYTE& b : row) {
        b = static_cast<BYTE>(rest % 3);
        rest /= 3;
      }
      ASSERT_TRUE(planar_round_trip(row)) << "pixels " << hex(row);
    }
  }
}

// Zero skips, runs and literals of every length across the first two extension steps,
// each between other codes and at the end of the row.
TEST(RowCoder, EveryLengthAroundTheExtensionLimitsRoundTrips) {
  for (std::size_t n = 1; n <= 600; ++n) {
    SCOPED_TRACE("length " + std::to_string(n));
    const Bytes pieces[] = {zeros(n), repeat(0x5A, n), ramp(n)};
    for (const Bytes& piece : pieces) {
      ASSERT_TRUE(codes_round_trip(concat({{0x11}, piece, {0x22}})));
      ASSERT_TRUE(codes_round_trip(concat({{0x11}, piece})));
      ASSERT_TRUE(codes_round_trip(concat({piece, {0x00}, {0x33, 0x33, 0x33}, {0x00}})));
    }
  }
}

TEST(RowCoder, WorstRowReachesTheBoundExactly) {
  for (const std::size_t length : {8u, 17u, 26u, 899u, 4967u, 29762u, 65528u}) {
    SCOPED_TRACE("length " + std::to_string(length));
    const Bytes row = worst_row(length);
    EXPECT_EQ(encode(row).size(), row_code_bound(length));
    EXPECT_TRUE(codes_round_trip(row));
  }
}

// Rows of mixed content: zero skips, runs and literals of lengths around the code's
// limits, in random order.
Bytes make_mixed_bytes(std::size_t length, std::mt19937& rng) {
  static const std::size_t kLengths[] = {1,   2,   3,   4,   7,   8,   9,   14,  15,
                                         16,  262, 263, 264, 269, 270, 271, 524, 525};
  Bytes row;
  while (row.size() < length) {
    const std::size_t n =
        rng() % 2 == 0 ? kLengths[rng() % std::size(kLengths)] : std::size_t{1} + rng() % 40;
    const BYTE value = static_cast<BYTE>(1 + rng() % 255);
    switch (rng() % 4) {
      case 0:
        row.insert(row.end(), n, 0);
        break;
      case 1:
        row.insert(row.end(), n, value);
        break;
      case 2:
        for (std::size_t i = 0; i < n; ++i) {
          row.push_back(static_cast<BYTE>(rng() % 4 == 0 ? 0 : rng()));
        }
        break;
      default:
        for (std::size_t i = 0; i < n; ++i) {
          row.push_back(i % 2 == 0 ? value : static_cast<BYTE>(value ^ 0xFF));
        }
        break;
    }
  }
  row.resize(length);
  return row;
}

struct RowFormat {
  int depth;  // bits per pixel
  int width;  // pixels
};

std::string format_name(const testing::TestParamInfo<RowFormat>& info) {
  return "Depth" + std::to_string(info.param.depth) + "Width" + std::to_string(info.param.width);
}

class RowWidths : public testing::TestWithParam<RowFormat> {
 protected:
  std::size_t pixel_bytes() const { return (std::size_t(GetParam().width) * GetParam().depth + 7) / 8; }
  // The row buffer of a bitmap row: the pixels, zero padded to a multiple of 4 bytes.
  std::size_t row_length() const { return (pixel_bytes() + 3) & ~std::size_t{3}; }

  // The fills that matter for a row coder, each padded to the row buffer's length.
  std::vector<std::pair<std::string, Bytes>> fills() const {
    const std::size_t n = pixel_bytes();
    std::mt19937 rng(static_cast<unsigned>(GetParam().depth * 100003 + GetParam().width));
    std::vector<std::pair<std::string, Bytes>> rows = {
        {"AllZero", zeros(n)},
        {"AllOnes", repeat(0xFF, n)},
        {"AllEqual", repeat(0x01, n)},
        {"Alternating", Bytes(n)},
        {"AlternatingWithZero", Bytes(n)},
        {"Worst", worst_row(n)},
        {"Random", Bytes(n)},
        {"Mixed1", make_mixed_bytes(n, rng)},
        {"Mixed2", make_mixed_bytes(n, rng)},
        {"Mixed3", make_mixed_bytes(n, rng)},
    };
    for (std::size_t i = 0; i < n; ++i) {
      rows[3].second[i] = i % 2 == 0 ? 0xAA : 0x55;
      rows[4].second[i] = i % 2 == 0 ? 0x80 : 0x00;
      rows[6].second[i] = static_cast<BYTE>(rng());
    }
    for (auto& row : rows) {
      row.second.resize(row_length(), 0);
    }
    return rows;
  }
};

// Every fill through the row coder, and for 24-bit rows through the planar coder too.
TEST_P(RowWidths, RoundTrips) {
  for (auto [name, row] : fills()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(codes_round_trip(row));
    if (GetParam().depth == 24) {
      row.resize(pixel_bytes());
      EXPECT_TRUE(planar_round_trip(row));
    }
  }
}

// 4,960 pixels fill an A4 line at 600 dpi and 9,921 at 1200 dpi.
INSTANTIATE_TEST_SUITE_P(Widths, RowWidths,
                         testing::ValuesIn(std::vector<RowFormat>{
                             {1, 1},    {1, 7},    {1, 9},    {1, 257},  {1, 4960},  {1, 9921},
                             {8, 1},    {8, 3},    {8, 17},   {8, 255},  {8, 4960},  {8, 9921},
                             {24, 1},   {24, 3},   {24, 7},   {24, 257}, {24, 4960}, {24, 9921}}),
                         format_name);

// ---- The coder's choices, byte for byte ------------------------------------------------------

// The coding rules as written, one byte at a time: zero skip, then a run when at least two
// bytes after the current one equal it, else a literal walked with a reference byte and a
// count of the bytes since it that equal it.
Bytes codes_by_the_rules(const Bytes& row) {
  Bytes out;
  auto put_extension = [&out](std::size_t value) {
    for (; value >= 255; value -= 255) {
      out.push_back(0xFF);
    }
    out.push_back(static_cast<BYTE>(value));
  };
  std::size_t pos = 0;
  const std::size_t n = row.size();
  while (pos < n) {
    std::size_t zeros = 0;
    for (; pos < n && row[pos] == 0; ++pos) {
      ++zeros;
    }
    if (pos == n) {
      break;
    }
    const BYTE s = row[pos];
    std::size_t equal_after = 0;
    while (pos + 1 + equal_after < n && row[pos + 1 + equal_after] == s) {
      ++equal_after;
    }
    const bool run = equal_after >= 2;
    std::size_t bytes = equal_after + 1;  // R for a run
    if (!run) {
      std::size_t reference = pos;
      std::size_t equal = 0;
      std::size_t end = n;
      for (std::size_t i = pos + 1; i < n; ++i) {
        if (row[i] == row[reference]) {
          if (++equal == 3) {
            end = reference;
            break;
          }
        } else if (row[i] == 0) {
          end = equal == 2 ? reference : i;
          break;
        } else {
          reference = i;
          equal = 0;
        }
      }
      bytes = end - pos;  // L
    }
    const std::size_t count = run ? bytes - 2 : bytes - 1;
    out.push_back(static_cast<BYTE>((run ? 0x80 : 0x00) | std::min<std::size_t>(zeros, 15) << 3 |
                                    std::min<std::size_t>(count, 7)));
    if (zeros >= 15) {
      put_extension(zeros - 15);
    }
    if (count >= 7) {
      put_extension(count - 7);
    }
    if (run) {
      out.push_back(s);
    } else {
      out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(pos),
                 row.begin() + static_cast<std::ptrdiff_t>(pos + bytes));
    }
    pos += bytes;
  }
  return out;
}

// Rows that make the coder decide often: few distinct values, so that pairs, triples and
// quadruples of equal bytes meet zeros at every offset; stretches of equal bytes of every
// short length; noise; and the mixed rows above.
Bytes make_deciding_row(std::size_t length, std::mt19937& rng) {
  Bytes row(length);
  switch (rng() % 4) {
    case 0: {
      const BYTE values[] = {0, 0, static_cast<BYTE>(1 + rng() % 255), static_cast<BYTE>(1 + rng() % 255), 0xFF};
      for (BYTE& b : row) {
        b = values[rng() % std::size(values)];
      }
      break;
    }
    case 1: {
      std::size_t i = 0;
      while (i < length) {
        const BYTE value = rng() % 5 == 0 ? 0 : static_cast<BYTE>(1 + rng() % 3);
        for (std::size_t n = rng() % 6 + 1; n > 0 && i < length; --n) {
          row[i++] = value;
        }
      }
      break;
    }
    case 2:
      for (BYTE& b : row) {
        b = static_cast<BYTE>(rng());
      }
      break;
    default:
      row = make_mixed_bytes(length, rng);
      break;
  }
  return row;
}

TEST(RowCoder, CodesFollowTheRulesOnGeneratedRows) {
  std::mt19937 rng(0x600D);
  for (std::size_t length = 1; length <= 130; ++length) {
    for (int round = 0; round < 40; ++round) {
      const Bytes row = make_deciding_row(length, rng);
      ASSERT_TRUE(same_bytes(codes_by_the_rules(row), encode(row))) << "row " << hex(row);
    }
  }
  for (const std::size_t length : {1000u, 14880u, 65535u}) {
    for (int round = 0; round < 8; ++round) {
      const Bytes row = make_deciding_row(length, rng);
      ASSERT_TRUE(same_bytes(codes_by_the_rules(row), encode(row))) << "length " << length;
    }
  }
}

// The planar row is the three planes and zero padding, and its code is that row's code.
TEST(PlanarRowCoder, PlanesAndCodesFollowTheRules) {
  std::mt19937 rng(0x91A);
  std::vector<std::size_t> widths;
  for (std::size_t pixels = 1; pixels <= 70; ++pixels) {
    widths.push_back(pixels);
  }
  widths.insert(widths.end(), {255, 4960, 21845});
  for (const std::size_t pixels : widths) {
    for (int round = 0; round < (pixels <= 70 ? 12 : 3); ++round) {
      const Bytes row = make_deciding_row(3 * pixels, rng);
      Bytes planar;
      for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t j = 0; j < pixels; ++j) {
          planar.push_back(row[3 * j + k]);
        }
      }
      planar.resize((3 * pixels + 3) / 4 * 4, 0);

      const auto scratch = std::make_unique<BYTE[]>(planar_row_length(static_cast<WORD>(pixels)));
      const auto out = std::make_unique<BYTE[]>(planar_row_code_bound(static_cast<WORD>(pixels)));
      const auto source = std::make_unique<BYTE[]>(row.size());  // exactly the pixels
      std::copy(row.begin(), row.end(), source.get());
      const DWORD n = ImgRowEncodePlanar(source.get(), static_cast<WORD>(pixels), out.get(), scratch.get());
      ASSERT_TRUE(same_bytes(planar, Bytes(scratch.get(), scratch.get() + planar.size())))
          << pixels << " pixels: planar row";
      ASSERT_TRUE(same_bytes(codes_by_the_rules(planar), Bytes(out.get(), out.get() + n)))
          << pixels << " pixels: codes";
    }
  }
}

// ---- Row records -----------------------------------------------------------------------------

// Codes a row into a record buffer of exactly the documented size.
Bytes make_record(const Bytes& row, DWORD* result = nullptr) {
  const WORD length = static_cast<WORD>(row.size());
  const DWORD size = kRowRecordHeaderSize + row_code_bound(length);
  const auto record = std::make_unique<BYTE[]>(size);
  const DWORD n = encode_row_record(row.data(), length, record.get());
  if (result != nullptr) {
    *result = n;
  }
  return Bytes(record.get(), record.get() + n);
}

Bytes make_planar_record(const Bytes& pixel_bytes, DWORD* result = nullptr) {
  const WORD pixels = static_cast<WORD>(pixel_bytes.size() / 3);
  const auto scratch = std::make_unique<BYTE[]>(planar_row_length(pixels));
  const auto record = std::make_unique<BYTE[]>(kRowRecordHeaderSize + planar_row_code_bound(pixels));
  const DWORD n = encode_planar_row_record(pixel_bytes.data(), pixels, record.get(), scratch.get());
  if (result != nullptr) {
    *result = n;
  }
  return Bytes(record.get(), record.get() + n);
}

TEST(RowRecord, HeaderIsBigEndianCodeCount) {
  EXPECT_EQ(hex({0x00, 0x00, 0x00, 0x00}), hex(make_record(zeros(12))));
  EXPECT_EQ(hex({0x00, 0x00, 0x00, 0x07, 0x9A, 0x41, 0x01, 0x42, 0x43, 0x10, 0x44}),
            hex(make_record({0x00, 0x00, 0x00, 0x41, 0x41, 0x41, 0x41, 0x42, 0x43, 0x00, 0x00, 0x44})));
  EXPECT_TRUE(same_bytes(concat({{0x00, 0x00, 0x01, 0x0A, 0x07, 0xFF, 0x00}, ramp(263)}),
                         make_record(ramp(263))));
  EXPECT_EQ(hex({0x00, 0x00, 0x00, 0x04, 0x02, 0x10, 0x20, 0x30}),
            hex(make_planar_record({0x10, 0x20, 0x30})));
}

// A record carries at most 65,535 code bytes. Eight non-zero bytes and a zero, 6,553 times,
// then four more bytes code to exactly 65,535; one byte more needs 65,536 and is refused
// rather than framed with a wrong or wrapped count.
TEST(RowRecord, CodeLongerThanTheLimitIsRefused) {
  DWORD result = 0;
  const Bytes fits = make_record(worst_row(58981), &result);
  EXPECT_EQ(kRowRecordHeaderSize + 65535, result);
  EXPECT_EQ(hex({0x00, 0x00, 0xFF, 0xFF}), hex(fits.data(), 4));

  make_record(worst_row(58982), &result);
  EXPECT_EQ(0u, result);
  make_record(worst_row(65535), &result);
  EXPECT_EQ(0u, result);

  // The longest row the coder takes is fine when its code is short.
  const Bytes plain = make_record(concat({repeat(0x11, 65534), {0x22}}), &result);
  // A run of 65,534 (extension 65,525 = 256 x 255 + 245), then a literal of one byte.
  EXPECT_TRUE(same_bytes(
      concat({{0x00, 0x00, 0x01, 0x05, 0x87}, repeat(0xFF, 256), {0xF5, 0x11, 0x00, 0x22}}), plain));
  EXPECT_TRUE(same_bytes(concat({repeat(0x11, 65534), {0x22}}),
                         qumoc::decode_row(Bytes(plain.begin() + 4, plain.end()), 65535).row));
}

// The planar form of a row wider than 21,845 pixels is longer than 65,535 bytes. It is
// coded whole, and refused only when its code does not fit a record.
TEST(RowRecord, WidePlanarRowIsCodedWholeOrRefused) {
  constexpr std::size_t kPixels = 21846;
  Bytes pixel_bytes(3 * kPixels);
  for (std::size_t j = 0; j < kPixels; ++j) {
    pixel_bytes[3 * j] = 0x10;
    pixel_bytes[3 * j + 1] = static_cast<BYTE>(j / 1000);
    pixel_bytes[3 * j + 2] = 0xF0;
  }
  pixel_bytes.back() = 0x0F;  // the very last byte of the planar row, past 16 bits
  DWORD result = 0;
  const Bytes record = make_planar_record(pixel_bytes, &result);
  ASSERT_NE(0u, result);
  const qumoc::RowRecordsDecoding decoded =
      qumoc::decode_row_records(record, {qumoc::RowLayout::Planar, kPixels});
  ASSERT_TRUE(decoded.ok()) << decoded.problem;
  ASSERT_EQ(1u, decoded.rows.size());
  EXPECT_TRUE(same_bytes(pixel_bytes, decoded.rows[0]));

  std::mt19937 rng(7);
  Bytes noise(3 * 65535);
  for (BYTE& b : noise) {
    b = static_cast<BYTE>(rng() | 1);
  }
  make_planar_record(noise, &result);
  EXPECT_EQ(0u, result);
}

// The rows of an image object, one record after another, come back row by row.
TEST(RowRecord, ImageDataDecodesRowByRow) {
  std::mt19937 rng(11);
  const std::size_t kLength = 644;
  std::vector<Bytes> rows = {zeros(kLength), worst_row(kLength), repeat(0x3C, kLength)};
  for (int i = 0; i < 5; ++i) {
    rows.push_back(make_mixed_bytes(kLength, rng));
  }
  Bytes data;
  for (const Bytes& row : rows) {
    const Bytes record = make_record(row);
    ASSERT_FALSE(record.empty());
    data.insert(data.end(), record.begin(), record.end());
  }
  const qumoc::RowRecordsDecoding decoded =
      qumoc::decode_row_records(data, {qumoc::RowLayout::Plain, kLength});
  ASSERT_TRUE(decoded.ok()) << decoded.problem;
  ASSERT_EQ(rows.size(), decoded.rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(same_bytes(rows[i], decoded.rows[i])) << "row " << i;
  }
}

// ---- The decoder on damaged input ------------------------------------------------------------

TEST(RowDecoder, ReportsDamagedCodes) {
  struct Case {
    const char* name;
    Bytes codes;
    std::optional<std::size_t> row_length;
    const char* problem;
    std::size_t offset;
    Bytes kept;  // the row as far as it was decoded
  };
  Bytes huge_run = {0x00, 0x11, 0x87};
  huge_run.insert(huge_run.end(), 1000, 0xFF);  // a run of 255,009 bytes
  huge_run.insert(huge_run.end(), {0x00, 0x22});
  const Case cases[] = {
      {"ZeroSkipExtensionMissing", {0x00, 0x11, 0x78}, 8, "zero-skip extension", 2, {0x11}},
      {"ZeroSkipExtensionCutInFF", {0x78, 0xFF, 0xFF}, 8, "zero-skip extension", 0, {}},
      {"CountExtensionMissing", {0x07}, 8, "count extension", 0, {}},
      {"CountExtensionAfterZeroSkip", {0x7F, 0x02, 0xFF}, 8, "count extension", 0, {}},
      {"RunWithoutData", {0x81, 0x22, 0x80}, 8, "run without its data byte", 2, {0x22, 0x22, 0x22}},
      {"LiteralCutOff", {0x02, 0x11, 0x22}, 8, "literal cut off", 0, {}},
      {"LiteralBeyondRow", {0x04, 1, 2, 3, 4, 5}, 4, "beyond the end of the row", 0, {}},
      {"ZerosBeyondRow", {0x00, 0x11, 0x20, 0x22}, 4, "beyond the end of the row", 2, {0x11}},
      {"RunBeyondUnknownLength", huge_run, std::nullopt, "beyond the end of the row", 2, {0x11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qumoc::RowDecoding decoded = qumoc::decode_row(c.codes, c.row_length);
    EXPECT_NE(std::string::npos, decoded.problem.find(c.problem)) << decoded.problem;
    EXPECT_EQ(c.offset, decoded.problem_offset);
    EXPECT_EQ(hex(c.kept), hex(decoded.row));
  }
}

TEST(RowDecoder, RowOfUnknownLengthEndsAtItsLastCodedByte) {
  const qumoc::RowDecoding decoded = qumoc::decode_row(Bytes{0x10, 0x44});
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(hex({0x00, 0x00, 0x44}), hex(decoded.row));
}

TEST(RowDecoder, PlanarPaddingMustBeZero) {
  const qumoc::RowDecoding decoded = qumoc::decode_planar_row(Bytes{0x03, 0x10, 0x20, 0x30, 0x40}, 1);
  EXPECT_NE(std::string::npos, decoded.problem.find("padding")) << decoded.problem;
  EXPECT_EQ(hex({0x10, 0x20, 0x30}), hex(decoded.row));
}

TEST(RowDecoder, ReportsDamagedRecords) {
  struct Case {
    const char* name;
    Bytes data;
    qumoc::RowShape shape;
    const char* problem;
    std::size_t offset;
    std::size_t rows_kept;
  };
  const Bytes sound = {0x00, 0x00, 0x00, 0x02, 0x00, 0x41};  // one row: 41 00 00 00
  const qumoc::RowShape plain4{qumoc::RowLayout::Plain, 4};
  const Case cases[] = {
      {"HeaderCutOff", concat({sound, {0x00, 0x00}}), plain4, "header cut off", 6, 1},
      {"CountOverLimit", {0x00, 0x01, 0x00, 0x00}, plain4, "more than 65535", 0, 0},
      {"CountBeyondData", concat({sound, {0x00, 0x00, 0x00, 0x05, 0x01, 0x02}}), plain4,
       "5 code bytes, 2 are left", 6, 1},
      {"DamagedCodes", concat({sound, {0x00, 0x00, 0x00, 0x02, 0x01, 0x41}}), plain4,
       "literal cut off", 10, 1},
      {"TooManyRows", concat({sound, sound, sound}), {qumoc::RowLayout::Plain, 4, 2},
       "more row records", 12, 2},
      {"PlanarWithoutPixelCount", sound, {qumoc::RowLayout::Planar, std::nullopt}, "pixel count", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qumoc::RowRecordsDecoding decoded = qumoc::decode_row_records(c.data, c.shape);
    EXPECT_NE(std::string::npos, decoded.problem.find(c.problem)) << decoded.problem;
    EXPECT_EQ(c.offset, decoded.problem_offset);
    EXPECT_EQ(c.rows_kept, decoded.rows.size());
  }
}

}  // namespace
}  // namespace pdl
