// MulDiv, lstrlenW and the bitmap file header's layout.
#include <winplat/gdi.h>
#include <winplat/kernel.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>

namespace {

// MulDiv rounds half away from zero, with the sign taken from all three operands, and computes the
// product wider than 32 bits. For example, 10 * 600 / 72 = 83.33 gives 83, and INT_MAX squared
// needs 62 bits yet divides back to INT_MAX. A zero divisor, or a quotient outside int, gives -1:
// 0x40000000 * 4 / 2 is 2^31.
TEST(MulDiv, RoundsHalfAwayFromZeroWithAWideProduct) {
  struct Case {
    int number, numerator, denominator, result;
  };
  const Case cases[] = {
      {10, 600, 72, 83},                 // 83.33
      {1, 30, 72, 0},                    // 0.42
      {5, 1, 2, 3},                      // 2.5 away from zero
      {-5, 1, 2, -3},                    //
      {5, -1, 2, -3},                    //
      {5, 1, -2, -3},                    // the divisor's sign too
      {-5, -1, -2, -3},                  //
      {7, 1, 4, 2},                      // 1.75
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 62 bits
      {INT_MIN, 1, 1, INT_MIN},          //
      {0, 5, 3, 0},                      //
      {4, 5, 0, -1},                     // no divisor
      {INT_MAX, 2, 1, -1},               // beyond 32 bits
      {0x40000000, 4, 2, -1},            // 2^31 does not fit either
      {INT_MIN, -1, 1, -1},              //
  };
  for (const Case& c : cases) {
    // Names the failing case by its operands, since the same loop runs every row.
    SCOPED_TRACE(std::to_string(c.number) + " * " + std::to_string(c.numerator) + " / " + std::to_string(c.denominator));
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.result);
  }
}

// Counts UTF-16 units up to the first zero, so the later 'z' in stop is ignored; a null pointer
// counts as 0.
TEST(LstrlenW, CountsUnitsBeforeTheTerminator) {
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenW(u""), 0);
  EXPECT_EQ(lstrlenW(u"abc"), 3);
  EXPECT_EQ(lstrlenW(u"a\xD83D\xDE00"), 3);  // a surrogate pair is two units
  const char16_t stop[] = {u'x', u'y', 0, u'z', 0};
  EXPECT_EQ(lstrlenW(stop), 2);
}

// Packed to 14 bytes: the four-byte bfSize sits at offset 2, not aligned to four, as the bitmap
// file format lays it out.
TEST(BitmapFileHeader, FourteenBytesWithItsSizesOnTwoByteBoundaries) {
  EXPECT_EQ(sizeof(BITMAPFILEHEADER), 14u);
  EXPECT_EQ(offsetof(BITMAPFILEHEADER, bfType), 0u);
  EXPECT_EQ(offsetof(BITMAPFILEHEADER, bfSize), 2u);
  EXPECT_EQ(offsetof(BITMAPFILEHEADER, bfReserved1), 6u);
  EXPECT_EQ(offsetof(BITMAPFILEHEADER, bfReserved2), 8u);
  EXPECT_EQ(offsetof(BITMAPFILEHEADER, bfOffBits), 10u);
}

}  // namespace
