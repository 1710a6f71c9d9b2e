// DbgPrint: the formatting of the system's trace lines and their capture.
#include "platform/platform_test_support.h"

#include <cstdlib>

namespace {

using winplat::testing::clear_debug_output;
using winplat::testing::debug_output;

class DebugTest : public platform_test::PlatformTest {};

TEST_F(DebugTest, FormatsNarrowAndUtf16StringsAndOsSizedNumbers) {
  const WCHAR path[] = u"D:\\_qumoc\\dsf01A2F.tmp";
  const WCHAR accented[] = u"\u00E9t\u00E9";
  // Each DbgPrint call becomes one captured entry, whether or not its text ends in a newline.
  const std::vector<std::string> expected = {
      "_open>>\n",
      "  * file : D:\\_qumoc\\dsf01A2F.tmp\n",
      "-5 4294967291 fffffffb FFFFFFFB",
      "4294967295 -1 0000BEEF",
      "18446744073709551615 1a2b3c4d5e",
      "[  abc|abc  |ab]",
      "[D:\\_|   \xC3\xA9t\xC3\xA9]",
      "x\xC3\xA9 100% (null) (null)",
      "unknown %y stays",
      "0000000000001234",
  };
  DbgPrint("%s", "_open>>\n");
  DbgPrint("  * file : %ls\n", path);
  // -5 read as an unsigned 32-bit value is 2^32 - 5, so it prints as 4294967291 in decimal and
  // fffffffb in hex.
  DbgPrint("%d %u %x %X", -5, -5, -5, -5);
  // %lu, %ld, %lX take the OS's 32-bit DWORD and LONG, not the host's 64-bit long.
  DbgPrint("%lu %ld %08lX", DWORD{0xFFFFFFFF}, LONG{-1}, DWORD{0xBEEF});
  // %I64u and %llx take 64-bit values, so ~0ULL prints as 2^64 - 1.
  DbgPrint("%I64u %llx", ~0ULL, 0x1A2B3C4D5EULL);
  // Width pads on the left, "-" pads on the right and precision cuts, so "abc" becomes "  abc",
  // "abc  " and "ab".
  DbgPrint("[%5s|%-5s|%.2s]", "abc", "abc", "abc");
  // For %ls, width and precision count UTF-16 units, not output bytes: four units of the path give
  // "D:\_", and the three-unit word gets three spaces before its six UTF-8 bytes.
  DbgPrint("[%.4ls|%6ls]", path, accented);
  // %lc takes an int holding a UTF-16 unit and writes it as UTF-8, and null pointers for %s and
  // %ls print as (null).
  DbgPrint("%c%lc 100%% %s %ls", 'x', static_cast<int>(u'\u00E9'), static_cast<const char*>(nullptr),
           static_cast<const WCHAR*>(nullptr));
  DbgPrint("unknown %y stays");
  // %p prints 16 zero-padded hex digits with no prefix.
  DbgPrint("%p", reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(debug_output(), expected);

  clear_debug_output();
  EXPECT_TRUE(debug_output().empty());
}

TEST_F(DebugTest, EchoesToStandardErrorOnlyWhenAsked) {
  ::testing::internal::CaptureStderr();
  DbgPrint("quiet\n");
  ::setenv("WINPLAT_DEBUG_STDERR", "1", 1);
  // Only the call made while the variable is set reaches stderr, yet both calls are captured.
  DbgPrint("loud %d\n", 7);
  ::unsetenv("WINPLAT_DEBUG_STDERR");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "loud 7\n");
  EXPECT_EQ(debug_output().size(), 2u);
}

TEST_F(DebugTest, KeepsTheNewest4096Lines) {
  // 5000 lines overflow the 4096-line capture by 904, so the oldest lines, 0 to 903, are dropped.
  for (int i = 0; i < 5000; ++i) DbgPrint("line %d", i);
  const std::vector<std::string> lines = debug_output();
  ASSERT_EQ(lines.size(), 4096u);
  EXPECT_EQ(lines.front(), "line 904");
  EXPECT_EQ(lines.back(), "line 4999");
}

TEST(DebugCaptureTest, NewRootClearsEarlierLines) {
  {
    winplat::testing::MachineRoot first;
    DbgPrint("from the first root\n");
  }
  // Constructing a second root empties the capture, even though the first root logged a line.
  winplat::testing::MachineRoot second;
  EXPECT_TRUE(debug_output().empty());
}

}  // namespace
