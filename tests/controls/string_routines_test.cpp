// The library's string, memory and preview-fitting routines.
#include "string_routines.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// WStrNCpy copies at most n characters and returns the destination. With n = 5 and "abc", slots 3
// and 4 are zero-filled and slot 5 keeps its 'x'. With n = 2, only 'a' and 'b' are written and no
// terminator follows. WStrLen counts the characters before the terminator, so the empty string
// gives 0.
TEST(StringRoutinesTest, WStrNCpyPadsShortSourcesAndLeavesLongOnesUnterminated) {
  std::array<WCHAR, 6> five{u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(dlgctl::WStrNCpy(five.data(), u"abc", 5), five.data());
  EXPECT_EQ(five, (std::array<WCHAR, 6>{u'a', u'b', u'c', 0, 0, u'x'}));
  std::array<WCHAR, 4> two{u'x', u'x', u'x', u'x'};
  dlgctl::WStrNCpy(two.data(), u"abc", 2);
  EXPECT_EQ(two, (std::array<WCHAR, 4>{u'a', u'b', u'x', u'x'}));
  EXPECT_EQ(dlgctl::WStrLen(u"abc"), 3);
  EXPECT_EQ(dlgctl::WStrLen(u""), 0);
}

// Each count starts from a buffer filled with 0xEE, so a byte written past the count would show as
// 0x5A where 0xEE is expected.
TEST(StringRoutinesTest, MemSetFillsExactlyTheCount) {
  for (const UINT count : {0u, 1u, 3u, 4u, 6u, 9u}) {
    SCOPED_TRACE(count);
    std::array<BYTE, 12> bytes{};
    bytes.fill(0xEE);
    EXPECT_EQ(dlgctl::MemSet(bytes.data(), 0x5A, count), bytes.data());
    for (UINT k = 0; k < bytes.size(); ++k) EXPECT_EQ(bytes[k], k < count ? 0x5A : 0xEE) << k;
  }
}

// Worked case: the smaller of 144 and 140 is 140, and 140 * 5 / 7 = 100 goes to height because
// 2970 > 2100. Width then becomes 100 * 2100 / 2970 = 70.7, truncated to 70. A zero extent leaves
// both sizes as they came in.
TEST(StringRoutinesTest, FitPreviewRectTakesFiveSeventhsOfTheSmallerSideAlongTheLongerAxis) {
  struct Case {
    const char* what;
    INT vertical;
    INT horizontal;
    UINT height;
    UINT width;
    UINT want_height;
    UINT want_width;
  };
  for (const Case c : {Case{"A4 portrait in 144 x 140", 2970, 2100, 144, 140, 100, 70},
                       Case{"A4 landscape", 2100, 2970, 144, 140, 70, 100},
                       Case{"square", 500, 500, 70, 99, 50, 50},
                       Case{"dpi not used", 2970, 2100, 144, 140, 100, 70},
                       Case{"page without extents", 0, 2100, 144, 140, 144, 140}}) {
    SCOPED_TRACE(c.what);
    UINT height = c.height;
    UINT width = c.width;
    dlgctl::FitPreviewRect(c.vertical, c.horizontal, 600, &height, &width);
    EXPECT_EQ(height, c.want_height);
    EXPECT_EQ(width, c.want_width);
  }
}

}  // namespace
