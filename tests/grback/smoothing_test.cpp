// Tests of the smoothing pre-filter on small rows worked out by hand.
#include "smoothing.h"

#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
}  // namespace pdl
