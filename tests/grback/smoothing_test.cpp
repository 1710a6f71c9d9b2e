// Tests of the smoothing pre-filter on small rows worked out by hand.
#include "grback/images/smoothing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace pdl {
namespace {

using Values = std::vector<int>;

// Runs the filter over a row whose pixels carry `component` values in one component and
// fixed bytes in the other two, and returns that component.
Values smooth_component(const Values& values, WORD tolerance, int component) {
  const std::size_t pixels = values.size();
  // Exactly sized, so that AddressSanitizer sees a read or write past the row.
  const auto row = std::make_unique<BYTE[]>(3 * pixels);
  for (std::size_t j = 0; j < pixels; ++j) {
    row[3 * j] = 0x11;
    row[3 * j + 1] = 0x22;
    row[3 * j + 2] = 0x33;
    row[3 * j + component] = static_cast<BYTE>(values[j]);
  }
  EXPECT_EQ(0u, ImgRowSmooth(row.get(), static_cast<WORD>(pixels), tolerance));
  Values result(pixels);
  for (std::size_t j = 0; j < pixels; ++j) {
    result[j] = row[3 * j + component];
    for (int other = 0; other < 3; ++other) {
      if (other != component) {
        EXPECT_EQ(0x11 * (other + 1), row[3 * j + other]) << "pixel " << j << " byte " << other;
      }
    }
  }
  return result;
}

TEST(Smoothing, SmallRows) {
  struct Case {
    const char* name;
    WORD tolerance;
    Values input;
    Values expected;
  };
  const Case cases[] = {
      {"WithinToleranceTakesReference", 4, {100, 103, 98, 110, 111}, {100, 100, 100, 110, 110}},
      // The reference stays put while values drift, so 108 is 8 from it and starts anew.
      {"ReferenceDoesNotFollowDrift", 4, {100, 104, 108, 112}, {100, 100, 108, 108}},
      {"EdgesOfTheToleranceAreWithin", 3, {50, 53, 47, 54, 50}, {50, 50, 50, 54, 50}},
      {"ZeroToleranceChangesNothing", 0, {7, 7, 8, 7, 9}, {7, 7, 8, 7, 9}},
      // Nine pixels after one reference: the run limit of eight makes the ninth a new one.
      {"RunLimitOfEight", 255, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 10}},
      {"NewReferenceAfterRunLimit", 1,
       {10, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 12},
       {10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11}},
      {"ReferenceBreakRestartsRun", 2,
       {20, 21, 40, 41, 41, 41, 41, 41, 41, 41, 41, 42},
       {20, 20, 40, 40, 40, 40, 40, 40, 40, 40, 40, 42}},
      // Bounds are signed: 250 + 10 does not wrap to 4, and 3 - 10 does not wrap to 249.
      {"NoWrapNearTop", 10, {250, 255, 241}, {250, 250, 250}},
      {"NoWrapNearBottom", 10, {3, 0, 13, 14}, {3, 3, 3, 14}},
      {"ToleranceBeyondByteRange", 1000, {0, 255, 128}, {0, 0, 0}},
      {"OnePixel", 255, {77}, {77}},
  };
  for (const Case& c : cases) {
    for (int component = 0; component < 3; ++component) {
      SCOPED_TRACE(std::string(c.name) + " component " + std::to_string(component));
      EXPECT_EQ(c.expected, smooth_component(c.input, c.tolerance, component));
    }
  }
}

// Each component keeps its own reference and run: a break in one does not restart another.
TEST(Smoothing, ComponentsAreIndependent) {
  BYTE row[] = {
      100, 10, 200,  //
      102, 30, 201,  // blue and red within, green breaks
      101, 31, 230,  // red breaks
      104, 29, 231,
  };
  const BYTE expected[] = {
      100, 10, 200,  //
      100, 30, 200,  //
      100, 30, 230,  //
      104, 30, 230,
  };
  ImgRowSmooth(row, 4, 3);
  for (std::size_t i = 0; i < sizeof row; ++i) {
    EXPECT_EQ(expected[i], row[i]) << "byte " << i;
  }
}

TEST(Smoothing, EmptyRowIsLeftAlone) {
  EXPECT_EQ(0u, ImgRowSmooth(nullptr, 0, 5));
  BYTE untouched = 0x5A;
  EXPECT_EQ(0u, ImgRowSmooth(&untouched, 0, 5));
  EXPECT_EQ(0x5A, untouched);
}


// ---- Agreement with the filter's rules on generated rows ---------------------------------

// The rules as written, one component at a time, with the bounds compared as signed
// integers: the ninth pixel after a reference, or one outside the tolerance, becomes the
// next reference; every other pixel takes the reference's value.
std::vector<BYTE> smooth_by_the_rules(std::vector<BYTE> row, std::size_t pixels, int tolerance) {
  for (std::size_t k = 0; k < 3; ++k) {
    int ref = row[k];
    int run = 0;
    for (std::size_t j = 1; j < pixels; ++j) {
      const int v = row[3 * j + k];
      if (run == 8) {
        ref = v;
        run = 0;
      } else if (v > ref + tolerance || v < ref - tolerance) {
        ref = v;
        run = 0;
      } else {
        row[3 * j + k] = static_cast<BYTE>(ref);
        ++run;
      }
    }
  }
  return row;
}

enum class Content { Random, Photo, Flat, Extremes, Mixed };

const char* content_name(Content content) {
  switch (content) {
    case Content::Random:
      return "random";
    case Content::Photo:
      return "photo";
    case Content::Flat:
      return "flat";
    case Content::Extremes:
      return "extremes";
    default:
      return "mixed";
  }
}

// Rows of the kinds the filter meets and of the kinds that stress its shortcuts: noise;
// drifting values with small steps and the odd edge (photographs); long stretches of one
// colour with short marks, white paper with text (office pages); values crowding 0 and 255,
// where a signed window matters; and rows that change kind along the way.
std::vector<BYTE> make_row(Content content, std::size_t pixels, std::mt19937& rng) {
  std::vector<BYTE> row(3 * pixels);
  auto byte = [&rng] { return static_cast<BYTE>(rng() & 0xFF); };
  switch (content) {
    case Content::Random:
      for (BYTE& b : row) {
        b = byte();
      }
      break;
    case Content::Photo: {
      int level[3] = {byte(), byte(), byte()};
      const int step = static_cast<int>(rng() % 12) + 1;
      for (std::size_t j = 0; j < pixels; ++j) {
        const bool edge = rng() % 64 == 0;
        for (std::size_t k = 0; k < 3; ++k) {
          level[k] = edge ? byte() : level[k] + static_cast<int>(rng() % (2 * step + 1)) - step;
          level[k] = level[k] < 0 ? 0 : level[k] > 255 ? 255 : level[k];
          row[3 * j + k] = static_cast<BYTE>(level[k]);
        }
      }
      break;
    }
    case Content::Flat: {
      BYTE paper[3] = {0xFF, 0xFF, 0xFF};
      if (rng() % 3 == 0) {
        paper[0] = byte();
        paper[1] = byte();
        paper[2] = byte();
      }
      BYTE ink[3] = {0x10, 0x10, 0x10};
      std::size_t j = 0;
      while (j < pixels) {
        const std::size_t blank = rng() % 40;
        for (std::size_t end = j + blank; j < end && j < pixels; ++j) {
          std::memcpy(&row[3 * j], paper, 3);
        }
        // A mark: ink, anti-aliased edges, or a tint close to the paper.
        const std::size_t mark = rng() % 6 + 1;
        for (std::size_t end = j + mark; j < end && j < pixels; ++j) {
          BYTE* pixel = &row[3 * j];
          switch (rng() % 4) {
            case 0:
            case 1:
              std::memcpy(pixel, ink, 3);
              break;
            case 2:
              for (std::size_t k = 0; k < 3; ++k) {
                pixel[k] = static_cast<BYTE>((ink[k] + paper[k]) / 2 + rng() % 3);
              }
              break;
            default:
              for (std::size_t k = 0; k < 3; ++k) {
                pixel[k] = static_cast<BYTE>(std::clamp(paper[k] + static_cast<int>(rng() % 9) - 4, 0, 255));
              }
              break;
          }
        }
      }
      break;
    }
    case Content::Extremes: {
      static const BYTE values[] = {0, 1, 2, 3, 4, 5, 250, 251, 252, 253, 254, 255};
      for (BYTE& b : row) {
        b = values[rng() % std::size(values)];
      }
      break;
    }
    default: {
      std::size_t j = 0;
      while (j < pixels) {
        const std::size_t length = std::min<std::size_t>(pixels - j, rng() % 300 + 1);
        const auto kind = static_cast<Content>(rng() % 4);
        const std::vector<BYTE> part = make_row(kind, length, rng);
        std::copy(part.begin(), part.end(), row.begin() + static_cast<std::ptrdiff_t>(3 * j));
        j += length;
      }
      break;
    }
  }
  return row;
}

// Runs the filter on a row exactly as long as its pixels, so that AddressSanitizer sees any
// read or write past them.
std::vector<BYTE> smooth(const std::vector<BYTE>& row, std::size_t pixels, WORD tolerance) {
  const auto buffer = std::make_unique<BYTE[]>(row.size());
  std::copy(row.begin(), row.end(), buffer.get());
  EXPECT_EQ(0u, ImgRowSmooth(buffer.get(), static_cast<WORD>(pixels), tolerance));
  return std::vector<BYTE>(buffer.get(), buffer.get() + row.size());
}

testing::AssertionResult follows_the_rules(const std::vector<BYTE>& row, std::size_t pixels, WORD tolerance) {
  const std::vector<BYTE> expected = smooth_by_the_rules(row, pixels, tolerance);
  const std::vector<BYTE> actual = smooth(row, pixels, tolerance);
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (expected[i] != actual[i]) {
      return testing::AssertionFailure() << "pixel " << i / 3 << " component " << i % 3 << ": expected "
                                         << int{expected[i]} << ", got " << int{actual[i]} << " (was "
                                         << int{row[i]} << ")";
    }
  }
  return testing::AssertionSuccess();
}

const WORD kTolerances[] = {0, 1, 2, 3, 4, 5, 7, 8, 12, 16, 31, 64, 127, 128, 200, 254, 255, 256, 1000, 65535};
const Content kContents[] = {Content::Random, Content::Photo, Content::Flat, Content::Extremes, Content::Mixed};

// Every row length from 1 to 80 pixels (the groups the filter skips, their edges and the
// tail after the last group), each kind of content, every tolerance.
TEST(Smoothing, ShortRowsFollowTheRules) {
  std::mt19937 rng(20240611);
  for (std::size_t pixels = 1; pixels <= 80; ++pixels) {
    for (const Content content : kContents) {
      for (const WORD tolerance : kTolerances) {
        for (int round = 0; round < (pixels <= 24 ? 3 : 1); ++round) {
          const std::vector<BYTE> row = make_row(content, pixels, rng);
          ASSERT_TRUE(follows_the_rules(row, pixels, tolerance))
              << content_name(content) << ", " << pixels << " pixels, tolerance " << tolerance;
        }
      }
    }
  }
}

// Page-wide rows and the longest row, where each kind of row takes its own way through the
// filter.
TEST(Smoothing, LongRowsFollowTheRules) {
  std::mt19937 rng(7016);
  for (const std::size_t pixels : {127u, 1023u, 4960u}) {
    for (const Content content : kContents) {
      for (const WORD tolerance : kTolerances) {
        const std::vector<BYTE> row = make_row(content, pixels, rng);
        ASSERT_TRUE(follows_the_rules(row, pixels, tolerance))
            << content_name(content) << ", " << pixels << " pixels, tolerance " << tolerance;
      }
    }
  }
  for (const Content content : {Content::Photo, Content::Mixed}) {
    const std::vector<BYTE> row = make_row(content, 65535, rng);
    for (const WORD tolerance : {WORD{0}, WORD{6}, WORD{255}}) {
      ASSERT_TRUE(follows_the_rules(row, 65535, tolerance)) << content_name(content) << ", tolerance " << tolerance;
    }
  }
}

// A row of one colour is left as it is, and the runs still count through it: a long flat
// stretch followed by values within the tolerance must restart the reference exactly every
// ninth pixel.
TEST(Smoothing, FlatStretchesKeepCountingRuns) {
  for (const std::size_t flat : {1u, 7u, 8u, 9u, 16u, 17u, 24u, 25u, 64u, 100u}) {
    std::vector<BYTE> row(3 * (flat + 30));
    for (std::size_t j = 0; j < flat + 30; ++j) {
      const BYTE v = j < flat ? 0x80 : static_cast<BYTE>(0x80 + (j % 3));
      row[3 * j] = v;
      row[3 * j + 1] = static_cast<BYTE>(v ^ 0x40);
      row[3 * j + 2] = 0xFF;
    }
    for (const WORD tolerance : {WORD{0}, WORD{2}, WORD{255}}) {
      ASSERT_TRUE(follows_the_rules(row, flat + 30, tolerance)) << flat << " flat pixels, tolerance " << tolerance;
    }
  }
}

// Office rows: paper with now and then a pixel just inside or just outside the tolerance,
// each edge of the window on each component.
TEST(Smoothing, FaintMarksOnPaperFollowTheRules) {
  std::mt19937 rng(600);
  for (const WORD tolerance : {WORD{0}, WORD{1}, WORD{2}, WORD{3}, WORD{6}, WORD{16}, WORD{100}}) {
    for (const std::size_t pixels : {30u, 97u, 4960u}) {
      for (const BYTE paper : {BYTE{0xFF}, BYTE{0xC0}, BYTE{0x00}}) {
        std::vector<BYTE> row(3 * pixels, paper);
        for (std::size_t j = 1; j < pixels; j += rng() % 24 + 1) {
          const int offsets[] = {tolerance, tolerance + 1, -tolerance, -tolerance - 1};
          const int value = paper + offsets[rng() % 4];
          row[3 * j + rng() % 3] = static_cast<BYTE>(std::clamp(value, 0, 255));
        }
        ASSERT_TRUE(follows_the_rules(row, pixels, tolerance))
            << pixels << " pixels on paper " << int{paper} << ", tolerance " << tolerance;
      }
    }
  }
}

}  // namespace
}  // namespace pdl
