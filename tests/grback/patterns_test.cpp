// Fill patterns: which brushes give a pattern record, sharing on a page (also against
// coded bytes in the spill file), turning into the printer's orientation, and what a
// shortage of memory or a failed spill leaves behind. Coded bytes are checked through the
// stream decoder's row decoder.
#include "grback/drawing/patterns.h"

#include "grback/memory/channel.h"
#include "grback/page/object_costs.h"
#include "grback/drawing/orientation.h"
#include "grback/page/page_store.h"
#include "grback/memory/pool.h"
#include "grback/coders/row_coder.h"

#include "qumoc/row_decoder.h"

#include <pdlgen/dlapi.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace pdl {
namespace {

using Bytes = std::vector<BYTE>;
using winplat::testing::Fault;

constexpr DWORD kJobNumber = 0x123456;
// Job number handed to channel_setup in SetUp; the tests never read it back.
constexpr DWORD kSmallBlock = 512;

struct Dot {
  int x;
  int y;
};

struct ColourDot {
  Dot dot;
  std::array<BYTE, 3> bytes;
};

// A row of size bits packs into size / 8 bytes with no padding between rows, so 16 gives 32 bytes
// and 64 gives 512; a size that is not a multiple of 8 is rounded down, as 12 giving 18 in the
// refusal test shows.
std::size_t one_bit_length(WORD size) { return std::size_t{size} * size / 8; }
// Three bytes per dot: 16 gives 768 bytes and 64 gives 12,288.
std::size_t colour_length(WORD size) { return std::size_t{size} * size * 3; }

Bytes one_bit_dots(WORD size, const std::vector<Dot>& dots) {
  Bytes bits(one_bit_length(size), 0);
  for (const Dot& d : dots) {
    // Dot (x, y) sets bit 7 - x % 8 of byte y * size / 8 + x / 8; for (5, 3) on size 16 that is
    // byte 6, mask 0x04. Dots are not range-checked, so callers keep them inside the square.
    bits[static_cast<std::size_t>(d.y) * size / 8 + static_cast<std::size_t>(d.x) / 8] |=
        static_cast<BYTE>(0x80u >> (d.x % 8));
  }
  return bits;
}

Bytes colour_dots(WORD size, const std::vector<ColourDot>& dots) {
  Bytes bits(colour_length(size), 0);
  for (const ColourDot& d : dots) {
    // Dot (x, y) starts at byte (y * size + x) * 3, so (1, 2) on size 16 lands at byte 99.
    const std::size_t at = (static_cast<std::size_t>(d.dot.y) * size + static_cast<std::size_t>(d.dot.x)) * 3;
    bits[at] = d.bytes[0];
    bits[at + 1] = d.bytes[1];
    bits[at + 2] = d.bytes[2];
  }
  return bits;
}

Bytes noise(std::size_t n, unsigned seed) {
  // Seeded generator, so each seed gives the same bytes on every run; each byte is the low 8 bits
  // of one draw.
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (BYTE& b : bytes) {
    b = static_cast<BYTE>(random());
  }
  return bytes;
}

// Non-zero bytes with no two neighbours equal: the coder makes literals of them only, so
// the code's length does not depend on the values.
Bytes busy(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) {
    do {
      // A draw modulo 255 plus 1 lies in 1..255, so no byte is zero, and the loop draws again
      // while a byte equals the one before it.
      bytes[i] = static_cast<BYTE>(random() % 255 + 1);
    } while (i > 0 && bytes[i] == bytes[i - 1]);
  }
  return bytes;
}

// A brush with its pattern bits, which it points into.
struct Pattern {
  // The defaults make a 16 x 16 monochrome brush of depth 1, kind 2 being the monochrome form in
  // the first test's table.
  WORD kind = 2;
  WORD bits_per_dot = 1;
  WORD size = 16;
  Bytes bits;
  DWORD foreground = 0x000000;
  WORD origin = 0;

  // The brush points into bits, so it stays valid only while this Pattern lives and bits is not
  // resized. Empty bits give a null pointer, which intern must refuse.
  DLBRUSH brush() const {
    DLBRUSH b{};
    b.wKind = kind;
    b.wOriginX = origin;
    b.wOriginY = origin;
    b.dwForeColor = foreground;
    b.dwBackColor = 0xFFFFFF;
    b.wBitsPerDot = bits_per_dot;
    b.wPatternSize = size;
    b.pBits = bits.empty() ? nullptr : bits.data();
    return b;
  }
};

// Aggregate construction sets kind, depth, size and bits only, leaving the foreground and origin
// at their defaults. colour_one_bit is kind 3 at depth 1, which the first test shows is stored as
// a one-bit record.
Pattern monochrome(WORD size, Bytes bits) { return Pattern{2, 1, size, std::move(bits)}; }
Pattern colour_one_bit(WORD size, Bytes bits) { return Pattern{3, 1, size, std::move(bits)}; }
Pattern colour(WORD size, Bytes bits) { return Pattern{3, 24, size, std::move(bits)}; }

// The printer's orientation of a page, with its length turned with it.
PageGeometry page_turned(WORD orientation) {
  // The last field takes the second value on odd orientations and the third on even ones, so it
  // follows the page as it turns.
  return PageGeometry{orientation, 4800, 6600, 128, orientation % 2 != 0 ? 4800 : 6600};
}

class PatternTest : public testing::Test {
 protected:
  void SetUp() override {
    // Pool state is reset before the channel is set up, so allocation counts checked later start
    // from a fresh pool; the channel uses its own address as its pool key.
    pool_reset_for_tests();
    ASSERT_EQ(channel_setup(channel_, &status_, reinterpret_cast<PoolKey>(&channel_), kJobNumber, nullptr, nullptr),
              DL_OK);
  }
  void TearDown() override {
    // Faults are cleared first, so the release and teardown below run with no injected failures
    // still pending.
    winplat::testing::clear_faults();
    // This also runs after a test has released the table itself, as
    // OnlyThePrintersPatternFormsGetARecord does.
    band_table_release(table_);
    channel_teardown(channel_);
  }

  void build(WORD orientation = 0, DWORD data_block_size = kPoolBlockSize) {
    // status_ is the status word given to channel_setup, so errors raised by intern land here. It
    // is reset because the loops call build once per case.
    status_ = DL_OK;
    ASSERT_EQ(band_table_build(table_, channel_, page_turned(orientation), 100000, 50000, data_block_size), DL_OK);
  }

  PatternRecord* intern(const Pattern& pattern) {
    // The brush is built fresh on each call and points into pattern.bits, so intern_pattern reads
    // the caller's bytes directly.
    const DLBRUSH brush = pattern.brush();
    return intern_pattern(table_, &brush);
  }

  int record_count() const {
    int n = 0;
    // Records form a singly linked list headed by table_.patterns, and each new record is put at
    // its head.
    for (const PatternRecord* r = table_.patterns; r != nullptr; r = r->next) {
      ++n;
    }
    return n;
  }

  // The record's coded bytes as stored, read back from the spill file when they went there.
  Bytes stored_code(const PatternRecord& record) {
    Bytes code;
    // Each block is read through read_block whether it lies in memory or in the spill file. Each
    // copy is handed back to free_block_copy, because the spill tests check that the general pool
    // has no live allocations left.
    for (const DataBlock* block = record.coded; block != nullptr; block = block->next) {
      BYTE* bytes = read_block(channel_, Store::Page, block);
      if (bytes == nullptr) {
        ADD_FAILURE() << "stored pattern bytes cannot be read";
        // An empty result makes decoded report a length mismatch instead of comparing garbage.
        return {};
      }
      code.insert(code.end(), bytes, bytes + block->length);
      free_block_copy(block, bytes);
    }
    return code;
  }

  // The raw pattern the record stands for, as the printer decodes it.
  Bytes decoded(const PatternRecord& record) {
    const Bytes code = stored_code(record);
    EXPECT_EQ(code.size(), record.coded_length);
    // The raw length follows the record's colour flag, not the brush it came from: a 16 x 16
    // colour record decodes to 768 bytes and a one-bit record to 32.
    const std::size_t raw = record.colour_flag == kPatternColour ? colour_length(record.size)
                                                                 : one_bit_length(record.size);
    const qumoc::RowDecoding decoding = qumoc::decode_row(code, raw);
    EXPECT_TRUE(decoding.ok()) << decoding.problem << " at " << decoding.problem_offset;
    return decoding.row;
  }

  // Leaves the node pool with free room for chunks of exactly these sizes and no block to
  // grow by, so that the allocations of an intern call run out at a chosen step.
  void starve_node_pool(const std::vector<DWORD>& room) {
    // Every GlobalAlloc from the first call onward fails, so the pool can hand out only what its
    // existing blocks still hold.
    winplat::testing::fail_from_call(Fault::GlobalAlloc, 1);
    std::vector<void*> holes;
    for (DWORD n : room) {
      // Each hole is taken from existing free space now and freed at the end, so only chunks of
      // these sizes remain.
      holes.push_back(pool_allocate(table_.node_pool, n));
      ASSERT_NE(holes.back(), nullptr);
      // Keeps the holes apart, and is too large for the gaps earlier calls left behind.
      ASSERT_NE(pool_allocate(table_.node_pool, 256), nullptr);
    }
    // Free space is then drained in halving sizes, from a whole block down to one byte; the loop
    // ends when n reaches 0 after 1.
    for (DWORD n = kPoolBlockSize; n > 0; n /= 2) {
      while (pool_allocate(table_.node_pool, n) != nullptr) {
      }
    }
    // Freeing the holes last leaves them as the only free chunks, in the order room lists them.
    for (void* hole : holes) {
      pool_free(hole);
    }
  }

  winplat::testing::MachineRoot root_;
  SHORT status_ = DL_OK;
  Channel channel_{};
  BandTable table_{};
};

// ---- Accepted patterns and the record ------------------------------------------------

TEST_F(PatternTest, OnlyThePrintersPatternFormsGetARecord) {
  // cost is the expected record cost for each accepted form; it depends only on the colour flag in
  // these cases.
  struct Case {
    const char* name;
    WORD kind;
    WORD bits_per_dot;
    WORD size;
    bool accepted;
    BYTE colour_flag;
    DWORD cost;
  };
  const Case cases[] = {
      {"monochrome 16", 2, 1, 16, true, kPatternOneBit, 144},
      {"monochrome 32", 2, 1, 32, true, kPatternOneBit, 144},
      {"monochrome 64", 2, 1, 64, true, kPatternOneBit, 144},
      {"monochrome whatever its depth says", 2, 24, 32, true, kPatternOneBit, 144},
      {"colour brush of 1 bit", 3, 1, 64, true, kPatternOneBit, 144},
      {"colour 16", 3, 24, 16, true, kPatternColour, 4112},
      {"colour 32", 3, 24, 32, true, kPatternColour, 4112},
      {"colour 64", 3, 24, 64, true, kPatternColour, 4112},
      {"size 8", 2, 1, 8, false, 0, 0},
      {"size 48", 3, 24, 48, false, 0, 0},
      {"size 0", 2, 1, 0, false, 0, 0},
      {"size 128", 2, 1, 128, false, 0, 0},
      {"solid brush", 0, 1, 16, false, 0, 0},
      {"hollow brush", 1, 1, 16, false, 0, 0},
      {"unknown kind", 4, 1, 16, false, 0, 0},
      {"colour of 8 bits", 3, 8, 16, false, 0, 0},
      {"colour of 32 bits", 3, 32, 16, false, 0, 0},
  };
  build();
  // The bits are sized for the largest colour pattern, so every case reads within them; smaller
  // patterns use only a prefix, which the check on decoded bytes confirms.
  const Bytes bits = noise(colour_length(64), 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = record_count();
    PatternRecord* record = intern(Pattern{c.kind, c.bits_per_dot, c.size, bits});
    EXPECT_EQ(status_, DL_OK);
    if (!c.accepted) {
      EXPECT_EQ(record, nullptr);
      EXPECT_EQ(record_count(), before);
      continue;
    }
    ASSERT_NE(record, nullptr);
    // A new record starts in slot 0 at generation 0.
    EXPECT_EQ(record->slot, 0);
    EXPECT_EQ(record->generation, 0);
    EXPECT_EQ(record->cost, c.cost);
    EXPECT_EQ(record->colour_flag, c.colour_flag);
    EXPECT_EQ(record->size, c.size);
    // The chained blocks of coded bytes must add up to the length recorded.
    EXPECT_EQ(list_length(record->coded), record->coded_length);
    // Only the pattern's own bytes are taken from the caller's bits.
    const std::size_t raw = c.colour_flag == kPatternColour ? colour_length(c.size) : one_bit_length(c.size);
    EXPECT_EQ(decoded(*record), Bytes(bits.begin(), bits.begin() + static_cast<std::ptrdiff_t>(raw)));
  }

  // A null brush, a pattern brush with no bits, and a released table each give no record, and none
  // of them sets an error status.
  EXPECT_EQ(intern_pattern(table_, nullptr), nullptr);
  EXPECT_EQ(intern(Pattern{2, 1, 16, {}}), nullptr) << "a pattern brush without bits";
  band_table_release(table_);
  EXPECT_EQ(intern(monochrome(16, bits)), nullptr) << "no page to keep it on";
  EXPECT_EQ(status_, DL_OK);
}

TEST_F(PatternTest, EmptyPatternStoresNoBytes) {
  // Small blocks are used so that any stored byte would show up as an object data allocation or a
  // spill file.
  build(0, kSmallBlock);
  PatternRecord* record = intern(monochrome(32, Bytes(one_bit_length(32), 0)));
  ASSERT_NE(record, nullptr);
  // An all-zero pattern codes to no bytes, so no block is allocated and no spill file is opened.
  EXPECT_EQ(record->coded_length, 0);
  EXPECT_EQ(record->coded, nullptr);
  EXPECT_EQ(pool_stats(table_.object_data_pool).live_allocations, 0);
  EXPECT_EQ(channel_.page_spill.handle, INVALID_HANDLE_VALUE);
}

// ---- Sharing ---------------------------------------------------------------------------

TEST_F(PatternTest, PatternsAreSharedByTheirCodedForm) {
  const Bytes dots = one_bit_dots(16, {{0, 0}, {5, 3}, {15, 15}});
  Bytes one_dot_moved = dots;
  // Byte 7 of a 16-dot pattern is the second half of row 3, and bit 0 there is dot (15, 3), which
  // dots leaves clear, so this sets one dot more.
  one_dot_moved[7] ^= 0x01;
  const Bytes other = one_bit_dots(16, {{2, 9}, {11, 4}});
  // The first byte alone, which codes alike whatever the size or depth.
  const Bytes first_byte_16 = one_bit_dots(16, {{0, 0}});
  // Only byte 0 is 0x80 and the rest are zero. The "one code, two sizes" case expects two records,
  // so sharing needs the same size as well as the same code.
  const Bytes first_byte_32 = one_bit_dots(32, {{0, 0}});
  // The first three bytes match those of first_dot_colour and everything after is zero; the "one
  // code, two depths" case expects two records here too.
  const Bytes first_three_one_bit = [] {
    Bytes b(one_bit_length(16), 0);
    b[0] = 0x11;
    b[1] = 0x22;
    b[2] = 0x33;
    return b;
  }();
  const Bytes first_dot_colour = colour_dots(16, {{{0, 0}, {0x11, 0x22, 0x33}}});
  // tinted differs from the plain pattern only in foreground colour and origin, which must not
  // stop sharing.
  Pattern tinted = monochrome(16, dots);
  tinted.foreground = 0x00FF00;
  tinted.origin = 5;
  // On a page turned by 90 degrees: the pattern turned a quarter back is another pattern.
  Bytes quarter(one_bit_length(16));
  // quarter is dots turned by orientation 1; on a page of orientation 1 it is stored turned again,
  // so it must not match dots.
  ASSERT_TRUE(rotate_one_bit_pattern(dots, 16, quarter, 1));

  struct Case {
    const char* name;
    WORD orientation;
    std::vector<Pattern> patterns;
    // A label equal to the count of records seen so far marks a new record; any lower label names
    // the earlier record it must equal.
    std::vector<int> records;  // equal numbers: the same record
  };
  const Case cases[] = {
      {"one pattern used twice", 0, {monochrome(16, dots), monochrome(16, dots)}, {0, 0}},
      {"monochrome and one-bit colour brush", 0, {monochrome(16, dots), colour_one_bit(16, dots)}, {0, 0}},
      {"colours and origin are not the pattern", 0, {monochrome(16, dots), tinted}, {0, 0}},
      {"one dot moved", 0, {monochrome(16, dots), monochrome(16, one_dot_moved)}, {0, 1}},
      {"an older record is found too", 0,
       {monochrome(16, dots), monochrome(16, other), monochrome(16, dots), monochrome(16, other)}, {0, 1, 0, 1}},
      {"empty patterns of one size", 0,
       {monochrome(32, Bytes(one_bit_length(32), 0)), monochrome(32, Bytes(one_bit_length(32), 0))}, {0, 0}},
      {"empty patterns of two sizes", 0,
       {monochrome(32, Bytes(one_bit_length(32), 0)), monochrome(16, Bytes(one_bit_length(16), 0))}, {0, 1}},
      {"empty patterns of two depths", 0,
       {monochrome(16, Bytes(one_bit_length(16), 0)), colour(16, Bytes(colour_length(16), 0))}, {0, 1}},
      {"one code, two sizes", 0, {monochrome(16, first_byte_16), monochrome(32, first_byte_32)}, {0, 1}},
      {"one code, two depths", 0, {monochrome(16, first_three_one_bit), colour(16, first_dot_colour)}, {0, 1}},
      {"turned page, one pattern used twice", 1, {monochrome(16, dots), monochrome(16, dots)}, {0, 0}},
      {"turned page, a pattern and its quarter turn", 1, {monochrome(16, dots), monochrome(16, quarter)}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page is rebuilt for each case, so records from one case never meet the next.
    build(c.orientation);
    std::vector<PatternRecord*> seen;
    int distinct = 0;
    for (std::size_t i = 0; i < c.patterns.size(); ++i) {
      PatternRecord* record = intern(c.patterns[i]);
      ASSERT_NE(record, nullptr) << "pattern " << i;
      const auto label = static_cast<std::size_t>(c.records[i]);
      // A new label must give a record not seen before.
      if (label == seen.size()) {
        EXPECT_EQ(std::find(seen.begin(), seen.end(), record), seen.end()) << "pattern " << i << " was shared";
        seen.push_back(record);
        ++distinct;
        EXPECT_EQ(table_.patterns, record) << "a new record goes to the head of the list";
      } else {
        EXPECT_EQ(record, seen[label]) << "pattern " << i << " was not shared";
      }
    }
    // The list holds exactly one record per distinct label, so shared interns added nothing.
    EXPECT_EQ(record_count(), distinct);
    EXPECT_EQ(status_, DL_OK);
  }
}

// ---- Turning into the printer's orientation ------------------------------------------

const std::vector<ColourDot> kSourceDots = {
    {{0, 0}, {0x11, 0x12, 0x13}},
    {{3, 0}, {0x21, 0x22, 0x23}},
    {{1, 2}, {0x31, 0x32, 0x33}},
    {{9, 5}, {0x41, 0x42, 0x43}},
};

struct TurnCase {
  WORD orientation;
  // These are dots in a 16 x 16 pattern.
  std::vector<Dot> dots;  // where kSourceDots land, in their order, worked out by hand
};

// Traced on (9, 5): orientation 1 maps (x, y) to (y, 15 - x), giving (5, 6); orientation 2 maps it
// to (15 - x, 15 - y), giving (6, 10); orientation 3 maps it to (15 - y, x), giving (10, 9).
const TurnCase kTurnCases[] = {
    {0, {{0, 0}, {3, 0}, {1, 2}, {9, 5}}},
    // 90 degrees: the only set dot (0, 0) of a pattern goes to (0, 15).
    {1, {{0, 15}, {0, 12}, {2, 14}, {5, 6}}},
    {2, {{15, 15}, {12, 15}, {14, 13}, {6, 10}}},
    {3, {{15, 0}, {15, 3}, {13, 1}, {10, 9}}},
};

std::vector<Dot> source_dots() {
  std::vector<Dot> dots;
  for (const ColourDot& d : kSourceDots) {
    dots.push_back(d.dot);
  }
  return dots;
}

std::vector<ColourDot> coloured(const std::vector<Dot>& dots) {
  std::vector<ColourDot> result;
  for (std::size_t i = 0; i < dots.size(); ++i) {
    // Dots are paired with kSourceDots by position, so dots may hold no more entries than
    // kSourceDots.
    result.push_back({dots[i], kSourceDots[i].bytes});
  }
  return result;
}

TEST_F(PatternTest, TurningMovesEachDotAsThePageTurns) {
  const Bytes one_bit = one_bit_dots(16, source_dots());
  const Bytes colours = colour_dots(16, kSourceDots);
  for (const TurnCase& c : kTurnCases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
    const Bytes expected_one_bit = one_bit_dots(16, c.dots);
    // Each dot keeps its three bytes in their order.
    const Bytes expected_colours = colour_dots(16, coloured(c.dots));

    // Turning writes into a separate buffer the size of the source; orientation 0 must give the
    // same bytes back.
    Bytes turned(one_bit.size());
    ASSERT_TRUE(rotate_one_bit_pattern(one_bit, 16, turned, c.orientation));
    EXPECT_EQ(turned, expected_one_bit);
    Bytes turned_colours(colours.size());
    ASSERT_TRUE(rotate_colour_pattern(colours, 16, turned_colours, c.orientation));
    EXPECT_EQ(turned_colours, expected_colours);

    // A page of that orientation stores the turned pattern, and the caller's bits stay.
    build(c.orientation);
    PatternRecord* record = intern(monochrome(16, one_bit));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(decoded(*record), expected_one_bit);
    record = intern(colour(16, colours));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(decoded(*record), expected_colours);
  }
  // The caller's bits are unchanged after interning and turning.
  EXPECT_EQ(one_bit, one_bit_dots(16, source_dots()));
}

TEST_F(PatternTest, TurningAgreesWithTheTurnOfPoints) {
  for (WORD size : {16, 32, 64}) {
    // Seeds differ for each size and between the two depths, so each combination uses its own
    // noise.
    const Bytes one_bit = noise(one_bit_length(size), size);
    const Bytes colours = noise(colour_length(size), size + 1u);
    for (WORD orientation = 0; orientation <= 3; ++orientation) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", orientation " << orientation);
      Bytes turned(one_bit.size());
      Bytes turned_colours(colours.size());
      ASSERT_TRUE(rotate_one_bit_pattern(one_bit, size, turned, orientation));
      ASSERT_TRUE(rotate_colour_pattern(colours, size, turned_colours, orientation));
      // The pattern is square, so width and height are both size.
      const Orientation square{orientation, size, size};
      int wrong = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          const Point16 to = turn_point(square, x, y);
          // Bit for dot (x, y) in a packed row: byte (y * size + x) / 8, bit 7 - x % 8.
          const auto from_bit = (one_bit[(y * size + x) / 8] >> (7 - x % 8)) & 1;
          const auto to_bit = (turned[(to.y * size + to.x) / 8] >> (7 - to.x % 8)) & 1;
          const std::size_t from = (static_cast<std::size_t>(y) * size + x) * 3;
          const std::size_t at = (static_cast<std::size_t>(to.y) * size + to.x) * 3;
          const bool same_dot = std::equal(colours.begin() + static_cast<std::ptrdiff_t>(from),
                                           colours.begin() + static_cast<std::ptrdiff_t>(from + 3),
                                           turned_colours.begin() + static_cast<std::ptrdiff_t>(at));
          if (from_bit != to_bit || !same_dot) {
            ++wrong;
          }
        }
      }
      EXPECT_EQ(wrong, 0) << "dots not where the point turn puts them";
    }
  }
}

TEST_F(PatternTest, TurningRefusesWhatItCannotDo) {
  struct Case {
    const char* name;
    WORD size;
    std::size_t source;
    std::size_t destination;
    WORD orientation;
  };
  // 768 is colour_length(16), and 767 is one byte short of it.
  const Case cases[] = {
      {"unknown orientation", 16, 768, 768, 4},
      {"short source", 16, 767, 768, 1},
      {"short destination", 16, 768, 767, 1},
      {"size 0", 0, 768, 768, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes source(c.source, 0x5A);
    Bytes destination(c.destination, 0xAA);
    // The one-bit form takes the same sizes over 24 x less of the buffers.
    Bytes one_bit_destination(c.destination / 24, 0xAA);
    EXPECT_FALSE(rotate_colour_pattern(source, c.size, destination, c.orientation));
    EXPECT_FALSE(rotate_one_bit_pattern(std::span(source).first(c.source / 24), c.size, one_bit_destination,
                                        c.orientation));
    // Both destinations were filled with 0xAA, so a refusal must leave them untouched.
    EXPECT_EQ(destination, Bytes(c.destination, 0xAA));
    EXPECT_EQ(one_bit_destination, Bytes(c.destination / 24, 0xAA));
  }
  Bytes destination(18, 0xAA);
  // 18 bytes is one_bit_length(12), but rows of 12 dots end halfway through a byte, so the turn is
  // refused.
  EXPECT_FALSE(rotate_one_bit_pattern(Bytes(18, 1), 12, destination, 1)) << "rows of a partial byte";
}

// ---- Coded form --------------------------------------------------------------------------

TEST_F(PatternTest, CodedPatternDecodesToTheTurnedPattern) {
  // Eight non-zero bytes and a zero, over and over, ending in eight non-zero bytes: the
  // longest code a pattern can have, which fills the code buffer to its last byte.
  Bytes worst(one_bit_length(64));
  for (std::size_t i = 0; i < worst.size(); ++i) {
    // Positions cycle through 1..8 and then 0. 512 bytes is 56 cycles of nine plus eight, so the
    // pattern ends on eight non-zero bytes, as the assertion below checks.
    worst[i] = i % 9 == 8 ? 0 : static_cast<BYTE>(i % 9 + 1);
  }
  ASSERT_EQ(worst.size() % 9, 8u);
  struct Case {
    const char* name;
    WORD orientation;
    Pattern pattern;
    DWORD coded_length;  // 0: not checked
  };
  const Case cases[] = {
      {"longest code", 0, monochrome(64, worst), row_code_bound(512)},
      {"colour 64, turned", 3, colour(64, noise(colour_length(64), 3)), 0},
      {"runs and zeros, turned", 2, monochrome(32, one_bit_dots(32, {{0, 0}, {1, 0}, {2, 0}, {31, 31}})), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build(c.orientation);
    PatternRecord* record = intern(c.pattern);
    ASSERT_NE(record, nullptr);
    // Only the longest-code case checks the length against the bound for 512 raw bytes.
    if (c.coded_length != 0) {
      EXPECT_EQ(record->coded_length, c.coded_length);
    }
    Bytes expected(c.pattern.bits.size());
    // The expected bytes come from the same turn the page applies, chosen by depth.
    if (c.pattern.bits_per_dot == 24) {
      ASSERT_TRUE(rotate_colour_pattern(c.pattern.bits, c.pattern.size, expected, c.orientation));
    } else {
      ASSERT_TRUE(rotate_one_bit_pattern(c.pattern.bits, c.pattern.size, expected, c.orientation));
    }
    EXPECT_EQ(decoded(*record), expected);
  }
}

// ---- Spilled patterns --------------------------------------------------------------------

TEST_F(PatternTest, PatternIsComparedAfterItsBytesSpilled) {
  // Small data blocks: a 16 x 16 colour pattern codes to more than one holds.
  build(0, kSmallBlock);
  const Pattern first = colour(16, busy(colour_length(16), 1));
  Pattern second = first;
  // Byte 400 is set to 1, or to 2 if it already was 1, so it always changes; the assertions check
  // it still differs from both neighbours, which keeps the code length equal.
  second.bits[400] = static_cast<BYTE>(second.bits[400] == 1 ? 2 : 1);
  ASSERT_NE(second.bits[400], second.bits[399]);
  ASSERT_NE(second.bits[400], second.bits[401]);

  PatternRecord* spilled = intern(first);
  ASSERT_NE(spilled, nullptr);
  ASSERT_NE(spilled->coded, nullptr);
  // The first block of coded bytes is in the spill file, so any comparison with this record has to
  // read it back.
  ASSERT_EQ(spilled->coded->in_file, 1) << "the pattern was expected in the spill file";
  EXPECT_EQ(intern(first), spilled);

  PatternRecord* other = intern(second);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, spilled);
  // Equal lengths mean the records can only be told apart by reading and comparing the spilled
  // bytes.
  ASSERT_EQ(other->coded_length, spilled->coded_length) << "the bytes themselves must tell them apart";
  EXPECT_EQ(other->coded->in_file, 1);
  // The newer record is read and refused before the older one is found.
  EXPECT_EQ(intern(first), spilled);
  EXPECT_EQ(intern(second), other);
  EXPECT_EQ(record_count(), 2);
  // Orientation 0, so each record decodes to its caller's bits unchanged.
  EXPECT_EQ(decoded(*spilled), first.bits);
  EXPECT_EQ(decoded(*other), second.bits);
  EXPECT_EQ(status_, DL_OK);
  EXPECT_EQ(pool_stats(channel_.general_pool).live_allocations, 0) << "read-back copies were not freed";
}

TEST_F(PatternTest, UnreadableSpilledPatternCountsAsDifferent) {
  build(0, kSmallBlock);
  const Pattern pattern = colour(16, busy(colour_length(16), 2));
  PatternRecord* spilled = intern(pattern);
  ASSERT_NE(spilled, nullptr);
  ASSERT_EQ(spilled->coded->in_file, 1);

  // Taking an unread record as equal could print another pattern; storing it again cannot.
  winplat::testing::fail_nth_call(Fault::ReadFile, 1);
  // A record that cannot be read is not taken as equal, so a second record is stored and no error
  // reaches the status.
  PatternRecord* again = intern(pattern);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, spilled);
  EXPECT_EQ(status_, DL_OK);
  EXPECT_EQ(pool_stats(channel_.general_pool).live_allocations, 0) << "read-back copies were not freed";
  EXPECT_EQ(decoded(*again), pattern.bits);
  EXPECT_EQ(intern(pattern), again) << "once the file reads again, the newest equal record is shared";
  EXPECT_EQ(record_count(), 2);
}

// ---- Failures ----------------------------------------------------------------------------

TEST_F(PatternTest, ShortageAtAnyStepLeavesNothingBehind) {
  // A 16 x 16 colour pattern has 768 raw bytes.
  const DWORD raw = static_cast<DWORD>(colour_length(16));
  struct Case {
    const char* name;
    WORD orientation;
    // Each case leaves room for the allocations before the named one, so that one fails.
    // Orientation 1 needs a turning buffer first; orientation 0 skips it, which is why the block
    // record case lists only the code buffer and the pattern record.
    std::vector<DWORD> room;  // what the node pool can still give, in address order
  };
  const Case cases[] = {
      {"turning buffer", 1, {}},
      {"code buffer", 1, {raw}},
      {"pattern record", 1, {raw, row_code_bound(raw)}},
      {"block record", 0, {row_code_bound(raw), sizeof(PatternRecord)}},
  };
  // An earlier record is interned first, so the test can check that a failed intern leaves the
  // list's head and length as they were.
  const Pattern earlier = monochrome(16, one_bit_dots(16, {{1, 1}}));
  const Pattern pattern = colour(16, noise(colour_length(16), 4));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build(c.orientation);
    PatternRecord* kept = intern(earlier);
    ASSERT_NE(kept, nullptr);
    starve_node_pool(c.room);
    // The stats are taken after starving, so an equal count and equal free bytes afterwards mean
    // that everything the failed intern allocated was freed.
    const PoolStats before = pool_stats(table_.node_pool);

    EXPECT_EQ(intern(pattern), nullptr);
    EXPECT_EQ(status_, DL_ERR_NOMEM) << "a pattern fill lost for want of memory must fail the job";
    EXPECT_EQ(table_.patterns, kept);
    EXPECT_EQ(record_count(), 1);
    const PoolStats after = pool_stats(table_.node_pool);
    EXPECT_EQ(after.live_allocations, before.live_allocations);
    EXPECT_EQ(after.free_bytes, before.free_bytes);
    // Faults are cleared per case, so the next case can build its table.
    winplat::testing::clear_faults();
  }
}

TEST_F(PatternTest, PatternThatCannotBeSpilledIsNotKept) {
  build(0, kSmallBlock);
  // The object data pool is drained in 16-byte pieces so the coded bytes have to go to the spill
  // file, whose creation is then made to fail.
  while (pool_allocate(table_.object_data_pool, 16) != nullptr) {
  }
  const int live = pool_stats(table_.node_pool).live_allocations;
  winplat::testing::fail_nth_call(Fault::CreateFile, 1);
  EXPECT_EQ(intern(colour(16, noise(colour_length(16), 5))), nullptr);
  EXPECT_EQ(status_, DL_ERR_WRITE);
  EXPECT_EQ(table_.patterns, nullptr);
  // The node pool returns to its earlier live count, so no partial record is left.
  EXPECT_EQ(pool_stats(table_.node_pool).live_allocations, live);
}

}  // namespace
}  // namespace pdl
