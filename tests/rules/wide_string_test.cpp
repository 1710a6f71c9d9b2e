// The common wide-string, conversion and locale routines.
#include "rules/wide_string.h"

#include "rules/rules_test_support.h"

#include <winplat/kernel.h>
#include <winplat/nls.h>
#include <winplat/spooler.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <string>

namespace {

using rules_test::LocaleTest;

// MemCopy behaves like memmove and returns the destination. Copying six bytes from index 0 to
// index 2 reads 0 to 5 before they are overwritten, giving 0,1,0,1,2,3,4,5,8,9 instead of a
// repeated 0,1 pattern.
TEST(MemCopyTest, CopiesOverlappingRegionsInBothDirections) {
  std::array<BYTE, 10> forward{};
  std::iota(forward.begin(), forward.end(), BYTE{0});
  EXPECT_EQ(MemCopy(forward.data() + 2, forward.data(), 6), forward.data() + 2);
  EXPECT_EQ(forward, (std::array<BYTE, 10>{0, 1, 0, 1, 2, 3, 4, 5, 8, 9}));

  std::array<BYTE, 10> backward{};
  std::iota(backward.begin(), backward.end(), BYTE{0});
  // Shifting down by three reads ahead of the writes: indices 0 to 5 receive 3 to 8, and 6 to 9
  // keep their values.
  MemCopy(backward.data(), backward.data() + 3, 6);
  EXPECT_EQ(backward, (std::array<BYTE, 10>{3, 4, 5, 6, 7, 8, 6, 7, 8, 9}));

  // A zero-length copy with null pointers returns null without touching memory.
  EXPECT_EQ(MemCopy(nullptr, nullptr, 0), nullptr);
}

// WStrCpy and WStrCat each return the destination and write the terminator but nothing after it.
// The '#' just past the terminator shows that no further units are touched.
TEST(WideStringTest, CopyAndAppendTakeTheTerminatorAlong) {
  WCHAR text[16];
  std::fill(std::begin(text), std::end(text), u'#');
  EXPECT_EQ(WStrCpy(text, u"Quelm"), text);
  EXPECT_EQ(std::u16string(text, 7), std::u16string(u"Quelm\0#", 7));
  EXPECT_EQ(WStrCat(text, u" C710"), text);
  EXPECT_EQ(std::u16string(text, 12), std::u16string(u"Quelm C710\0#", 12));
  // Appending an empty string leaves the text as it was.
  WStrCat(text, u"");
  EXPECT_EQ(std::u16string(text), u"Quelm C710");
}

// WStrCmp orders code units as unsigned 16-bit values without case folding. That is why U+FF21
// sorts after 'A', U+FFFF after U+0001, and a prefix before the longer string.
TEST(WideStringTest, CompareIsUnsignedUnitByUnit) {
  struct Case {
    std::u16string a;
    std::u16string b;
    int sign;
  };
  const Case cases[] = {
      {u"OKAVA Quelm Color C710", u"OKAVA Quelm Color C710", 0},
      {u"OKAVA Quelm Color C710", u"OKAVA Quelm Color C710D", -1},  // a prefix sorts first
      {u"OKAVA Quelm Color C710D", u"OKAVA Quelm Color C710", 1},
      {u"okava", u"OKAVA", 1},                                     // no case folding
      {u"\u00E9", u"z", 1},
      {u"\uFF21", u"A", 1},                                        // units above 0x8000 are large
      {u"a\uFFFF", u"a\u0001", 1},
      {u"", u"", 0},
      {u"", u"a", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
    const int result = WStrCmp(c.a.c_str(), c.b.c_str());
    // Only the sign is compared, since the function may return any magnitude.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
}

// LocaleTest lets each case switch the ANSI code page before converting.
class ConversionTest : public LocaleTest {};

// WideToAnsi is given the input length in bytes and converts half that many characters: 10 bytes
// give five characters, the odd count 5 gives two, and 1 gives none. The length stores bytes
// written, or 0 when the output runs out of room.
TEST_F(ConversionTest, WideToAnsiConvertsHalfTheByteCount) {
  struct Case {
    const char* name;
    UINT code_page;
    std::u16string text;
    INT byte_count;
    INT out_bytes;
    std::string written;  // bytes of out afterwards, up to the first '#'
    INT length;
  };
  const Case cases[] = {
      {"whole text", 1252, u"Grüße", 10, 16, "Gr\xFC\xDF" "e", 5},
      {"odd byte count", 1252, u"abcd", 5, 16, "ab", 2},
      {"two-byte code page", 932, u"日本", 4, 16, "\x93\xFA\x96\x7B", 4},
      // Too little room: the whole characters that fit are written, and the conversion
      // reports no bytes, as the code-page call does.
      {"too little room", 932, u"日本", 4, 3, "\x93\xFA", 0},
      {"nothing to convert", 1252, u"abc", 1, 16, "", 0},
      {"no room at all", 1252, u"abc", 6, 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(winplat::testing::set_ansi_code_page(c.code_page));
    CHAR out[17];
    // Untouched bytes stay '#', and the zero at index 16 keeps strcspn inside the buffer even when
    // nothing was written.
    std::memset(out, '#', sizeof(out));
    out[16] = 0;
    // Starting at -1 shows that the call stored a length, even where the expected value is 0.
    INT length = -1;
    WideToAnsi(out, c.out_bytes, &length, c.text.c_str(), c.byte_count);
    EXPECT_EQ(std::string(out, std::strcspn(out, "#")), c.written);
    EXPECT_EQ(length, c.length);
  }
  // A null length pointer must be accepted.
  WideToAnsi(nullptr, 0, nullptr, u"abc", 6);  // no out length to store
}

// WStrToAStr writes at most size bytes and always ends with a terminator. A size of 0 or below
// means the text length plus one. For "日本語" in code page 932 that makes 4: the first two-byte
// character fills 0 and 1. The second character's trail byte would need index 3, where the
// terminator goes, so the whole character is dropped. Characters missing from the code page become
// '?'.
TEST_F(ConversionTest, WStrToAStrAlwaysTerminatesWithinSize) {
  struct Case {
    const char* name;
    UINT code_page;
    std::u16string text;
    INT size;
    std::string expected;
  };
  const Case cases[] = {
      {"size 4 on six characters", 1252, u"abcdef", 4, "abc"},
      {"size 0 means the length plus one", 1252, u"C:\\_qumoc\\qvsc717f.syn", 0, "C:\\_qumoc\\qvsc717f.syn"},
      {"negative size likewise", 1252, u"abc", -5, "abc"},
      {"room to spare", 1252, u"abc", 10, "abc"},
      {"exact fit", 1252, u"abc", 4, "abc"},
      {"size 1", 1252, u"abc", 1, ""},
      {"characters the code page lacks", 1252, u"a日b", 0, "a?b"},
      // "日本語" in code page 932: size 5 holds two characters and the terminator...
      {"two-byte characters that fit", 932, u"日本語", 5, "\x93\xFA\x96\x7B"},
      // ...size 4 would leave the lead byte of the second before the terminator: it goes too.
      {"two-byte character cut by the terminator", 932, u"日本語", 4, "\x93\xFA"},
      {"size 0 on two-byte text", 932, u"日本語", 0, "\x93\xFA"},
      {"single-byte katakana", 932, u"ｱｲｳ", 0, "\xB1\xB2\xB3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(winplat::testing::set_ansi_code_page(c.code_page));
    const std::u16string& text = c.text;
    // This mirrors the function's own rule for sizes of 0 or below, so the checks below look at
    // the same boundary.
    const INT capacity = c.size > 0 ? c.size : static_cast<INT>(text.size() + 1);
    // Eight spare '#' bytes past the capacity catch any write beyond it.
    std::string out(static_cast<std::size_t>(capacity) + 8, '#');
    EXPECT_EQ(WStrToAStr(out.data(), text.c_str(), c.size), out.data());
    EXPECT_EQ(std::string(out.c_str()), c.expected);
    // The last byte inside the capacity is zero in every case, even when the text ends earlier: at
    // index 9 in the room-to-spare row.
    EXPECT_EQ(out[static_cast<std::size_t>(capacity) - 1], '\0');
    EXPECT_EQ(out.substr(static_cast<std::size_t>(capacity)), std::string(8, '#')) << "written past size";
  }
}

// The fixture reads both results of GetLocaleDefaults at once. It passes no printer, so nothing is
// stored.
class LocaleDefaultsTest : public LocaleTest {
 protected:
  struct Defaults {
    DWORD language_code;
    DWORD def_type;
  };
  static Defaults locale_defaults() {
    // 0xDEAD shows whether the call failed to store a result.
    Defaults defaults{0xDEAD, 0xDEAD};
    GetLocaleDefaults(&defaults.language_code, &defaults.def_type, nullptr);
    return defaults;
  }
};

// The code follows the primary language alone; the sublanguage matters only for Chinese, where
// 0x0404 gives 0xE100, 0x0804 gives 0xE000 and 0x0C04 gives 0. Languages outside the table give 0.
TEST_F(LocaleDefaultsTest, LanguageCodeByPrimaryLanguage) {
  struct Case {
    LCID lcid;
    DWORD code;
  };
  const Case cases[] = {
      {0x0409, 0x0000},  // English
      {0x0809, 0x0000},  // English, United Kingdom
      {0x0404, 0xE100},  // Chinese, sublanguage 1
      {0x0804, 0xE000},  // Chinese, sublanguage 2
      {0x0C04, 0x0000},  // Chinese, sublanguage 3
      {0x0405, 0xA000},  // Czech
      {0x0406, 0x8000},  // Danish
      {0x0407, 0x1000},  // German
      {0x0807, 0x1000},  // German, Switzerland
      {0x040A, 0x5000},  // Spanish
      {0x0C0A, 0x5000},  // Spanish, modern sort
      {0x040B, 0x9000},  // Finnish
      {0x040C, 0x2000},  // French
      {0x040E, 0xB000},  // Hungarian
      {0x0410, 0x3000},  // Italian
      {0x0411, 0xF000},  // Japanese
      {0x0413, 0x4000},  // Dutch
      {0x0414, 0x7000},  // Norwegian
      {0x0415, 0xC000},  // Polish
      {0x0419, 0xD000},  // Russian
      {0x041D, 0x6000},  // Swedish
      {0x0412, 0x0000},  // Korean: no language code of its own
      {0x0416, 0x0000},  // Portuguese
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.lcid);
    winplat::testing::set_user_locale(c.lcid);
    EXPECT_EQ(locale_defaults().language_code, c.code);
  }
}

// Country codes 1, 2, 5, 12, 52 and 55 give unit bits 3; every other code, including an empty one
// and the three-digit 358, gives 0.
TEST_F(LocaleDefaultsTest, UnitBitsByCountryCode) {
  struct Case {
    std::u16string country;
    DWORD def_type;
  };
  const Case cases[] = {
      {u"1", 3},  {u"52", 3}, {u"55", 3}, {u"5", 3},  {u"2", 3},    {u"12", 3},
      {u"20", 0}, {u"49", 0}, {u"44", 0}, {u"81", 0}, {u"", 0},     {u"358", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.country));
    winplat::testing::set_user_country(c.country);
    EXPECT_EQ(locale_defaults().def_type, c.def_type);
  }
}

TEST_F(LocaleDefaultsTest, UnreadableCountryGivesMetricUnits) {
  winplat::testing::set_user_locale(0x7777);  // the platform knows no country for it
  EXPECT_EQ(locale_defaults().def_type, 0u);
  // A country code longer than the 16 characters read is not read at all.
  winplat::testing::set_user_locale(0x0409);
  winplat::testing::set_user_country(u"1234567890123456");
  EXPECT_EQ(locale_defaults().def_type, 0u);
}

// Passing null for one result still fills the other.
TEST_F(LocaleDefaultsTest, EitherResultMayBeLeftOut) {
  winplat::testing::set_user_locale(0x0407);
  DWORD language_code = 0;
  GetLocaleDefaults(&language_code, nullptr, nullptr);
  EXPECT_EQ(language_code, 0x1000u);
  DWORD def_type = 0xDEAD;
  GetLocaleDefaults(nullptr, &def_type, nullptr);
  EXPECT_EQ(def_type, 0u);
}

// SetUp registers a printer in a private machine root and opens it, so the printer data written by
// GetLocaleDefaults can be read back.
class LocaleDefaultsPrinterTest : public LocaleDefaultsTest {
 protected:
  void SetUp() override {
    LocaleDefaultsTest::SetUp();
    root_.add_printer(u"Quelm");
    WCHAR name[] = u"Quelm";
    // OpenPrinterW takes a non-const name, hence the writable array.
    ASSERT_TRUE(OpenPrinterW(name, &printer_, nullptr));
  }
  void TearDown() override {
    // printer_ stays null if the open failed, so it is only closed when it was opened.
    if (printer_ != nullptr) ClosePrinter(printer_);
    LocaleDefaultsTest::TearDown();
  }

  // The printer's "DefType" value: its type and bytes, or the error of the read.
  struct Stored {
    DWORD error;
    DWORD type;
    std::vector<BYTE> bytes;
  };
  // The 16-byte buffer is pre-filled with 0xCC. After a successful read it is cut to the size the
  // read reports; after an error it is emptied, so only the error code is compared.
  Stored stored_def_type() const {
    WCHAR value_name[] = u"DefType";
    Stored stored{0, 0, std::vector<BYTE>(16, 0xCC)};
    DWORD needed = 0;
    stored.error = GetPrinterDataW(printer_, value_name, &stored.type, stored.bytes.data(),
                                   static_cast<DWORD>(stored.bytes.size()), &needed);
    stored.bytes.resize(stored.error == ERROR_SUCCESS ? needed : 0);
    return stored;
  }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
};

// With a printer handle, the unit bits are also stored as a four-byte REG_DWORD named DefType.
// Country 1 stores 3,0,0,0, which is also the value returned.
TEST_F(LocaleDefaultsPrinterTest, UnitBitsAreStoredAsPrinterData) {
  struct Case {
    std::u16string country;
    std::vector<BYTE> stored;
  };
  const Case cases[] = {{u"1", {3, 0, 0, 0}}, {u"49", {0, 0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.country));
    winplat::testing::set_user_country(c.country);
    DWORD def_type = 0xDEAD;
    GetLocaleDefaults(nullptr, &def_type, printer_);
    const Stored stored = stored_def_type();
    ASSERT_EQ(stored.error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(stored.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(stored.bytes, c.stored);
    EXPECT_EQ(def_type, static_cast<DWORD>(c.stored[0]));
  }
}

// Without a handle, the unit bits (3 here) are still returned, but no DefType value exists, so the
// read reports ERROR_FILE_NOT_FOUND.
TEST_F(LocaleDefaultsPrinterTest, WithoutAPrinterNothingIsStored) {
  DWORD language_code = 0;
  DWORD def_type = 0;
  GetLocaleDefaults(&language_code, &def_type, nullptr);
  EXPECT_EQ(def_type, 3u);
  EXPECT_EQ(stored_def_type().error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
