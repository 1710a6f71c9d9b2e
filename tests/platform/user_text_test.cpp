// The window library's text routines and whole ini sections.
#include <winplat/ini.h>
#include <winplat/testing/machine.h>
#include <winplat/user_text.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(UserTextTest, LettersAndDigits) {
  for (const WCHAR ch : {u'a', u'Z', u'0', u'9', u'\u00e9', u'\u00c0', u'\u00aa', u'\u0416', u'\u3042', u'\u4e00'}) {
    EXPECT_TRUE(IsCharAlphaNumericW(ch)) << int(ch);
  }
  for (const WCHAR ch : {u' ', u'-', u'_', u'\u00d7', u'\u00f7', u'\u00a9', u'\u00b2', u'\0'}) {
    EXPECT_FALSE(IsCharAlphaNumericW(ch)) << int(ch);
  }
}

TEST(UserTextTest, TheFormatterTakesItsConversions) {
  WCHAR out[1100];
  // The count leaves out the terminator: the 23-character string, a space and "3" make 25.
  EXPECT_EQ(wsprintfW(out, u"%s %ld", u"OKAVA Quelm Color C710D", 3L), 25);
  EXPECT_EQ(std::u16string(out), u"OKAVA Quelm Color C710D 3");
  // With zero padding, the sign of -42 goes before the zeros and still counts toward the width of
  // 5, giving "-0042".
  wsprintfW(out, u"%d|%5d|%-5d|%05d|%05d", -42, 42, 42, 42, -42);
  EXPECT_EQ(std::u16string(out), u"-42|   42|42   |00042|-0042");
  // 4000000000 is above the signed 32-bit range, so it only prints right if %u reads its argument
  // as unsigned.
  wsprintfW(out, u"%u %x %X %c %%", 4000000000u, 255u, 255u, u'Q');
  EXPECT_EQ(std::u16string(out), u"4000000000 ff FF Q %");
  // The smallest 32-bit value is written as -2147483647 - 1 because 2147483648 does not fit in an
  // int literal before negation.
  wsprintfW(out, u"%ld", static_cast<long>(-2147483647 - 1));
  EXPECT_EQ(std::u16string(out), u"-2147483648");
  char narrow[64];
  // In the narrow formatter %ls takes a wide string and narrows it; "key=7 wide" is 10 characters.
  EXPECT_EQ(wsprintfA(narrow, "%s=%d %ls", "key", 7, u"wide"), 10);
  EXPECT_EQ(std::string(narrow), "key=7 wide");
  // At most 1,024 characters with the terminator.
  const std::u16string long_text(2000, u'x');
  // The 2000 characters are cut to 1023 with the terminator at out[1023], which is still inside
  // the 1100-character buffer.
  EXPECT_EQ(wsprintfW(out, u"%s", long_text.c_str()), 1023);
  EXPECT_EQ(out[1023], 0);
}

// The user paper size's range message formats sixteen numbers, hundredths with two digits.
TEST(UserTextTest, TheFormatterTakesSixteenNumbers) {
  WCHAR out[256];
  // The 44 characters are four ranges of 11, 10, 10 and 10 with three spaces; %02d turns 0 into
  // "00" while 83 and 55 keep their two digits.
  EXPECT_EQ(wsprintfW(out, u"%d.%d-%d.%d %d.%02d-%d.%02d %d.%d-%d.%d %d.%02d-%d.%02d", 148, 0, 457, 2, 5, 83, 18, 0, 90,
                      0, 304, 8, 3, 55, 12, 0),
            44);
  EXPECT_EQ(std::u16string(out), u"148.0-457.2 5.83-18.00 90.0-304.8 3.55-12.00");
}

TEST(UserTextTest, ComparisonsWithoutCase) {
  // "abc" sorts after "AB" because it is longer with an equal prefix, and a null string sorts
  // before any other.
  EXPECT_EQ(lstrcmpiA("LAN_EN", "lan_en"), 0);
  EXPECT_LT(lstrcmpiA("abc", "ABD"), 0);
  EXPECT_GT(lstrcmpiA("abc", "AB"), 0);
  EXPECT_LT(lstrcmpiA(nullptr, "a"), 0);
  EXPECT_EQ(lstrcmpiW(u"Inch", u"INCH"), 0);
  EXPECT_EQ(lstrlenW(u"four"), 4);
  // A null string has length 0 rather than failing.
  EXPECT_EQ(lstrlenW(nullptr), 0);
}

TEST(UserTextTest, SectionsReadAndWrittenWhole) {
  winplat::testing::MachineRoot root;
  const char16_t* file = u"C:\\test.ini";
  WritePrivateProfileStringW(u"Other", u"keep", u"1", file);
  WritePrivateProfileStringW(u"Slot", u"old", u"gone", file);
  // "slot" finds "Slot" without regard to case; the whole section is replaced, so "old"
  // disappears, "Other" is kept, and the space after "two" is dropped when read back.
  ASSERT_TRUE(WritePrivateProfileSectionW(u"slot", u"a=1\0b = two \0\0", file));
  WCHAR value[32];
  GetPrivateProfileStringW(u"Slot", u"b", u"", value, 32, file);
  EXPECT_EQ(std::u16string(value), u"two");
  GetPrivateProfileStringW(u"Slot", u"old", u"none", value, 32, file);
  EXPECT_EQ(std::u16string(value), u"none");
  GetPrivateProfileStringW(u"Other", u"keep", u"", value, 32, file);
  EXPECT_EQ(std::u16string(value), u"1");

  WCHAR lines[32];
  // Each line ends in a zero, the list in a second one that the count leaves out.
  EXPECT_EQ(GetPrivateProfileSectionW(u"Slot", lines, 32, file), 12u);
  EXPECT_EQ(std::u16string(lines, 13), std::u16string(u"a=1\0b = two\0\0", 13));
  // Cut short, the list still ends in two zeros.
  EXPECT_EQ(GetPrivateProfileSectionW(u"Slot", lines, 6, file), 4u);
  EXPECT_EQ(lines[4], 0);
  EXPECT_EQ(lines[5], 0);
  EXPECT_EQ(GetPrivateProfileSectionW(u"Missing", lines, 32, file), 0u);
  // A newline inside the section's data makes the write fail.
  EXPECT_FALSE(WritePrivateProfileSectionW(u"Slot", u"a=1\nb=2\0\0", file));
  // A null list removes the section, so reading it back gives 0.
  ASSERT_TRUE(WritePrivateProfileSectionW(u"Slot", nullptr, file));
  EXPECT_EQ(GetPrivateProfileSectionW(u"Slot", lines, 32, file), 0u);
}

}  // namespace
