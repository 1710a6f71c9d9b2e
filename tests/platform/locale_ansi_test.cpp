// GetLocaleInfoA, and the facts of a sublanguage the machine does not list.
#include <winplat/kernel.h>
#include <winplat/nls.h>
#include <winplat/testing/locale.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each LCID's default ANSI code page comes back as four digits plus the terminating null, so the
// count is 5 for every row.
TEST(LocaleAnsi, CodePagesOfLanguages) {
  struct {
    LCID lcid;
    const char* code_page;
  } cases[] = {
      {0x0407, "1252"}, {0x0415, "1250"}, {0x0807, "1252"},
      // Not listed: the primary language's facts.
      {0x0815, "1250"}, {0x0805, "1250"}, {0x080E, "1250"}, {0x0810, "1252"}, {0x081D, "1252"},
  };
  for (const auto& c : cases) {
    char text[8];
    // Filling with 'x' first means bytes left from before can never pass for the expected digits.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(GetLocaleInfoA(c.lcid, LOCALE_IDEFAULTANSICODEPAGE, text, sizeof text), 5) << std::hex << c.lcid;
    EXPECT_STREQ(text, c.code_page);
  }
}

TEST(LocaleAnsi, SizesAndErrors) {
  // A null buffer with size 0 asks only for the needed length: "1250" and its null, 5.
  EXPECT_EQ(GetLocaleInfoA(0x0415, LOCALE_IDEFAULTANSICODEPAGE, nullptr, 0), 5);
  char short_buffer[4];
  SetLastError(0);
  // Four bytes are one short of those five, so the call writes nothing useful and returns 0.
  EXPECT_EQ(GetLocaleInfoA(0x0415, LOCALE_IDEFAULTANSICODEPAGE, short_buffer, sizeof short_buffer), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char text[8];
  EXPECT_EQ(GetLocaleInfoA(0x7777, LOCALE_IDEFAULTANSICODEPAGE, text, sizeof text), 0);  // no such language
  // A null buffer with a nonzero size is refused rather than treated as a length query.
  EXPECT_EQ(GetLocaleInfoA(0x0409, LOCALE_ICOUNTRY, nullptr, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // LOCALE_USER_DEFAULT resolves through the user locale set here, so the country code is
  // 0x0415's: "48" plus null gives 3.
  winplat::testing::set_user_locale(0x0415);
  ASSERT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, sizeof text), 3);
  EXPECT_STREQ(text, "48");
  winplat::testing::reset_locale();
}

}  // namespace
