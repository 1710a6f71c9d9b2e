// The platform's locale and code-page calls, as the engine's conversions rely on them: the
// size query, exact fit, one byte short (the whole characters that fit are written and the
// call fails), the terminator taken along by length -1, and the errors.
#include "rules/rules_test_support.h"

#include <winplat/kernel.h>
#include <winplat/nls.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rules_test::bytes_of;

// Checks the platform's code-page conversions and locale queries against exact results, last-error
// values and whole output buffers. The helpers to_multibyte and to_wide fill a larger buffer with
// kFill and set the last error to kSentinelError. They make one call and keep its result, its
// error and every byte of the buffer, so a test sees both what was written and that nothing was
// written past the size it gave. expected_buffer builds the matching picture: the bytes a call
// should write, then fill. The tests start from ANSI code page 1252 and user locale 0x0409, and
// several of them change that state.
constexpr BYTE kFill = 0xCC;
// Set just before each call and read back after it. If GetLastError still returns this value, the
// call set no error, which is what a successful size query must do.
constexpr DWORD kSentinelError = 0xDEADBEEF;

// The outcome of one call: result is the count converted, or 0 on failure, and error is
// GetLastError taken right after the call.
struct Call {
  int result;
  DWORD error;
  std::vector<BYTE> buffer;  // the whole buffer afterwards, prefilled with kFill
};

// buffer_size is what the call is told. The vector is 4 bytes longer and all fill, so a write past
// buffer_size shows as a changed tail byte. With buffer_size 0 the call is the size query: it gets
// a real pointer but a size of 0.
Call to_multibyte(UINT code_page, const std::u16string& text, int length, int buffer_size) {
  Call call{0, 0, std::vector<BYTE>(static_cast<std::size_t>(buffer_size) + 4, kFill)};
  SetLastError(kSentinelError);
  call.result = WideCharToMultiByte(code_page, 0, text.c_str(), length, reinterpret_cast<LPSTR>(call.buffer.data()),
                                    buffer_size, nullptr, nullptr);
  call.error = GetLastError();
  return call;
}

// The same pattern for the other direction, counted in UTF-16 units. The buffer gets buffer_units
// plus two spare units of two bytes each, so buffer_units 4 gives (4 + 2) * 2 = 12 bytes. flags is
// passed through, as MB_ERR_INVALID_CHARS in the strict cases.
Call to_wide(UINT code_page, const std::vector<BYTE>& bytes, int length, int buffer_units, DWORD flags = 0) {
  Call call{0, 0, std::vector<BYTE>((static_cast<std::size_t>(buffer_units) + 2) * 2, kFill)};
  SetLastError(kSentinelError);
  call.result = MultiByteToWideChar(code_page, flags, reinterpret_cast<LPCSTR>(bytes.data()), length,
                                    reinterpret_cast<LPWSTR>(call.buffer.data()), buffer_units);
  call.error = GetLastError();
  return call;
}

// total is taken from the real buffer's size, so the spare tail after the given size is always
// part of the comparison and must still be fill.
std::vector<BYTE> expected_buffer(const std::vector<BYTE>& written, std::size_t total) {
  std::vector<BYTE> buffer(written);
  buffer.resize(total, kFill);
  return buffer;
}

// Copies count * 2 bytes from the start of a Call buffer into count UTF-16 units. count must not
// exceed half the buffer's size.
std::u16string units_of(const std::vector<BYTE>& buffer, int count) {
  std::u16string text(static_cast<std::size_t>(count), u'\0');
  std::memcpy(text.data(), buffer.data(), static_cast<std::size_t>(count) * 2);
  return text;
}

// Adds nothing of its own; setup and teardown come from rules_test::LocaleTest.
class NlsTest : public rules_test::LocaleTest {};

// "Grüße" in code page 1252 and "日本語" in 932 at every size that matters.
TEST_F(NlsTest, WideToMultiByteSizesFollowTheCallSemantics) {
  // encoded includes the trailing zero, so its size is what a length -1 conversion returns: 5 + 1
  // = 6 bytes for the 1252 text and 3 * 2 + 1 = 7 for the 932 text.
  struct Case {
    const char* name;
    UINT code_page;
    std::u16string text;
    std::vector<BYTE> encoded;  // with the terminator
  };
  const Case cases[] = {
      {"1252", 1252, u"Grüße", bytes_of("Gr\xFC\xDF" "e", 6)},
      {"932", 932, u"日本語", bytes_of("\x93\xFA\x96\x7B\x8C\xEA", 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int needed = static_cast<int>(c.encoded.size());

    // The size query returns the full count with the terminator, leaves every byte as fill and
    // sets no error.
    const Call query = to_multibyte(c.code_page, c.text, -1, 0);
    EXPECT_EQ(query.result, needed);
    EXPECT_EQ(query.error, kSentinelError);
    EXPECT_EQ(query.buffer, expected_buffer({}, query.buffer.size()));

    // A larger buffer still receives exactly needed bytes; the ten spare bytes and the tail stay
    // fill.
    const Call large = to_multibyte(c.code_page, c.text, -1, needed + 10);
    EXPECT_EQ(large.result, needed);
    EXPECT_EQ(large.buffer, expected_buffer(c.encoded, large.buffer.size()));

    const Call exact = to_multibyte(c.code_page, c.text, -1, needed);
    EXPECT_EQ(exact.result, needed);
    EXPECT_EQ(exact.error, kSentinelError);
    EXPECT_EQ(exact.buffer, expected_buffer(c.encoded, exact.buffer.size()));

    // One byte short: the terminator does not fit; every character before it is written.
    const Call short_by_one = to_multibyte(c.code_page, c.text, -1, needed - 1);
    EXPECT_EQ(short_by_one.result, 0);
    EXPECT_EQ(short_by_one.error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // For 932, needed - 1 = 6 bytes hold all three two-byte characters, and for 1252, 5 bytes hold
    // the five characters. So the expected bytes are encoded without its last, zero byte.
    EXPECT_EQ(short_by_one.buffer,
              expected_buffer(std::vector<BYTE>(c.encoded.begin(), c.encoded.end() - 1), short_by_one.buffer.size()));

    // An explicit length converts no terminator.
    const Call counted = to_multibyte(c.code_page, c.text, static_cast<int>(c.text.size()), needed + 10);
    // text.size() counts UTF-16 units without the terminator, 5 and 3 here, so no zero byte is
    // produced and the count is one less than needed.
    EXPECT_EQ(counted.result, needed - 1);
  }
}

TEST_F(NlsTest, TwoByteCharacterIsNeverSplitByAShortBuffer) {
  // Five bytes hold two characters of "日本語" and half of the third: only two are written.
  const Call call = to_multibyte(932, u"日本語", 3, 5);
  // Length 3 leaves out the terminator, so the whole text needs 6 bytes. In 5 bytes the first two
  // characters take 4, and the fifth byte stays fill rather than receiving a lone lead byte.
  EXPECT_EQ(call.result, 0);
  EXPECT_EQ(call.error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(call.buffer, expected_buffer(bytes_of("\x93\xFA\x96\x7B", 4), call.buffer.size()));

  // Mixed widths: "aｱ日" is 1 + 1 + 2 bytes; three bytes stop before the kanji.
  const Call mixed = to_multibyte(932, u"aｱ日", 3, 3);
  // After 'a' and 'ｱ' one byte remains, too few for the two-byte kanji. The call fails, and only
  // the two single bytes are written.
  EXPECT_EQ(mixed.result, 0);
  EXPECT_EQ(mixed.buffer, expected_buffer(bytes_of("a\xB1", 2), mixed.buffer.size()));
}

TEST_F(NlsTest, CharactersACodePageLacksBecomeTheDefaultCharacter) {
  char buffer[16] = {};
  BOOL used_default = FALSE;
  // A surrogate pair is one character: one default character, not two.
  const std::u16string text = u"a日\U0001D11Eb";
  // The length is text.size(), 5 units: 'a', '日', the two surrogate units and 'b'. 1252 lacks both
  // '日' and the pair, so 4 bytes come out and used_default becomes TRUE. A null default pointer
  // means the code page's own default, which the expectation shows as '?'.
  int result = WideCharToMultiByte(1252, 0, text.c_str(), static_cast<int>(text.size()), buffer, sizeof(buffer),
                                   nullptr, &used_default);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(result)), "a??b");
  EXPECT_TRUE(used_default);

  // A caller-given default string takes the place of the code page's own for each unmapped
  // character.
  result = WideCharToMultiByte(1252, 0, u"x日", 2, buffer, sizeof(buffer), "*", &used_default);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(result)), "x*");

  // used_default is written back as FALSE when every character maps; the TRUE from the call before
  // does not remain.
  result = WideCharToMultiByte(1252, 0, u"plain", 5, buffer, sizeof(buffer), nullptr, &used_default);
  EXPECT_EQ(result, 5);
  EXPECT_FALSE(used_default);
}

TEST_F(NlsTest, EveryCodePageOfTheSystemRoundTripsItsOwnText) {
  struct Case {
    UINT code_page;
    std::u16string text;
  };
  const Case cases[] = {
      {874, u"สวัสดี"},       {932, u"日本語ｶﾅ\\~"}, {936, u"简体中文"},
      {949, u"한국어"},       {950, u"繁體中文"},    {1250, u"Příliš žluťoučký kůň"},
      {1251, u"Привет"},      {1252, u"Grüße €"},   {1253, u"Γειά σου"},
      {1254, u"Işık ğüş"},    {1255, u"שלום"},       {1256, u"مرحبا"},
      {1257, u"Ąčęėįšųūž"},   {1361, u"한글"},       {CP_UTF8, u"€ \U0001D11E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    char bytes[64] = {};
    // Length -1 carries the terminator, so bytes ends in a zero that both std::string and the
    // reverse call with length -1 depend on. 64 bytes hold the longest text here.
    const int size = WideCharToMultiByte(c.code_page, 0, c.text.c_str(), -1, bytes, sizeof(bytes), nullptr, nullptr);
    ASSERT_GT(size, 0);
    // None of the texts holds a '?', so one in the bytes is a character the code page lacked.
    EXPECT_EQ(std::string(bytes).find('?'), std::string::npos);
    WCHAR back[64] = {};
    // The reverse call also counts its terminator, hence text.size() + 1. For CP_UTF8 the clef is
    // a surrogate pair, counted as two units in text.size(), and both units must come back.
    ASSERT_EQ(MultiByteToWideChar(c.code_page, 0, bytes, -1, back, 64), static_cast<int>(c.text.size()) + 1);
    EXPECT_EQ(std::u16string(back), c.text);
  }
}

TEST_F(NlsTest, MultiByteToWideSizesFollowTheCallSemantics) {
  const std::vector<BYTE> text = bytes_of("\x93\xFA\x96\x7B" "a", 6);  // "日本a" and its terminator
  // The input is 2 + 2 + 1 bytes plus the terminator, so the size query reports 4 units: two
  // kanji, 'a' and the terminator.
  const Call query = to_wide(932, text, -1, 0);
  EXPECT_EQ(query.result, 4);
  EXPECT_EQ(query.error, kSentinelError);

  const Call exact = to_wide(932, text, -1, 4);
  EXPECT_EQ(exact.result, 4);
  EXPECT_EQ(units_of(exact.buffer, 4), std::u16string(u"日本a\0", 4));

  // With 3 units only the terminator fails to fit. The three characters are still written, while
  // the call reports failure.
  const Call short_by_one = to_wide(932, text, -1, 3);
  EXPECT_EQ(short_by_one.result, 0);
  EXPECT_EQ(short_by_one.error, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(units_of(short_by_one.buffer, 3), u"日本a");
  // Byte 6 is the first byte of unit 3, where the terminator would have gone. It keeps its fill,
  // so nothing was written past the given size.
  EXPECT_EQ(short_by_one.buffer[6], kFill);
}

TEST_F(NlsTest, MalformedBytesDecodeToTheDefaultCharacterOrFailWhenAsked) {
  struct Case {
    const char* name;
    UINT code_page;
    std::vector<BYTE> bytes;
    int length;
    std::u16string expected;  // with flags 0
  };
  // Each expected string is what the call gives with flags 0: U+30FB for a 932 lead byte without a
  // valid second byte, and one U+FFFD for each bad UTF-8 byte. With length -1 the terminator stays
  // a unit of its own.
  const Case cases[] = {
      // A lead byte at the end of the input has no second byte.
      {"lead byte at the end", 932, bytes_of("a\x93", 2), 2, u"a\u30FB"},
      // A lead byte before the terminator must not take it as its second byte.
      {"lead byte before the terminator", 932, bytes_of("a\x93", 3), -1, std::u16string(u"a\u30FB\0", 3)},
      {"invalid UTF-8", CP_UTF8, bytes_of("a\xC0\xAF", 3), 3, u"a\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 16 units are ample, so the lenient count depends only on decoding, and the substituted
    // characters are part of it.
    const Call lenient = to_wide(c.code_page, c.bytes, c.length, 16);
    ASSERT_EQ(lenient.result, static_cast<int>(c.expected.size()));
    EXPECT_EQ(units_of(lenient.buffer, lenient.result), c.expected);

    // The same bytes with MB_ERR_INVALID_CHARS fail outright with ERROR_NO_UNICODE_TRANSLATION
    // instead of substituting.
    const Call strict = to_wide(c.code_page, c.bytes, c.length, 16, MB_ERR_INVALID_CHARS);
    EXPECT_EQ(strict.result, 0);
    EXPECT_EQ(strict.error, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
}

TEST_F(NlsTest, CodePage1252KeepsEveryByteOnARoundTrip) {
  std::vector<BYTE> all;
  // Byte 0 is left out, so there are 255 bytes, 1 to 255, and index b - 1 holds byte b, as the two
  // checks below use.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<BYTE>(b));
  // The strict flag and a full count together show that every byte of 1252 decodes, including
  // values such as 0x81 that come back as the unit of the same value.
  const Call wide = to_wide(1252, all, static_cast<int>(all.size()), 300, MB_ERR_INVALID_CHARS);
  ASSERT_EQ(wide.result, 255);
  EXPECT_EQ(units_of(wide.buffer, 255)[0x80 - 1], u'€');
  EXPECT_EQ(units_of(wide.buffer, 255)[0x81 - 1], u'\u0081');

  const std::u16string text = units_of(wide.buffer, 255);
  // Converting the 255 units back into exactly 255 bytes must give the input again, byte for byte.
  const Call back = to_multibyte(1252, text, 255, 255);
  ASSERT_EQ(back.result, 255);
  EXPECT_EQ(std::vector<BYTE>(back.buffer.begin(), back.buffer.begin() + 255), all);
}

TEST_F(NlsTest, BadArgumentsFailWithTheirError) {
  struct Outcome {
    int result;
    DWORD error;
  };
  char out[8];
  WCHAR wide_out[8];
  // Both lambdas reset the last error first, so each case's error belongs to that case and not to
  // an earlier one.
  auto to_bytes = [](UINT cp, DWORD flags, LPCWSTR text, int length, LPSTR buffer, int size) {
    SetLastError(kSentinelError);
    const int result = WideCharToMultiByte(cp, flags, text, length, buffer, size, nullptr, nullptr);
    return Outcome{result, GetLastError()};
  };
  auto to_units = [](UINT cp, DWORD flags, LPCSTR text, int length, LPWSTR buffer, int size) {
    SetLastError(kSentinelError);
    const int result = MultiByteToWideChar(cp, flags, text, length, buffer, size);
    return Outcome{result, GetLastError()};
  };
  struct Case {
    const char* name;
    Outcome outcome;
    DWORD error;
  };
  // Every call runs in order while the array is built; the loop below only checks the outcomes.
  // The "no buffer for a size" cases pass nullptr with a nonzero size, which fails, unlike the
  // size query, which passes size 0.
  const Case cases[] = {
      {"no text", to_bytes(1252, 0, nullptr, -1, out, 8), ERROR_INVALID_PARAMETER},
      {"length 0", to_bytes(1252, 0, u"a", 0, out, 8), ERROR_INVALID_PARAMETER},
      {"length below -1", to_bytes(1252, 0, u"a", -2, out, 8), ERROR_INVALID_PARAMETER},
      {"negative size", to_bytes(1252, 0, u"a", -1, out, -1), ERROR_INVALID_PARAMETER},
      {"no buffer for a size", to_bytes(1252, 0, u"a", -1, nullptr, 8), ERROR_INVALID_PARAMETER},
      {"unknown code page", to_bytes(12345, 0, u"a", -1, out, 8), ERROR_INVALID_PARAMETER},
      {"unknown flag", to_bytes(1252, 0x1000, u"a", -1, out, 8), ERROR_INVALID_FLAGS},
      {"flag with UTF-8", to_bytes(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", -1, out, 8), ERROR_INVALID_FLAGS},
      {"to wide: no text", to_units(1252, 0, nullptr, -1, wide_out, 8), ERROR_INVALID_PARAMETER},
      {"to wide: length 0", to_units(1252, 0, "a", 0, wide_out, 8), ERROR_INVALID_PARAMETER},
      {"to wide: negative size", to_units(1252, 0, "a", -1, wide_out, -1), ERROR_INVALID_PARAMETER},
      {"to wide: no buffer for a size", to_units(1252, 0, "a", -1, nullptr, 8), ERROR_INVALID_PARAMETER},
      {"to wide: unknown code page", to_units(12345, 0, "a", -1, wide_out, 8), ERROR_INVALID_PARAMETER},
      {"to wide: unknown flag", to_units(1252, 0x4000, "a", -1, wide_out, 8), ERROR_INVALID_FLAGS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.outcome.result, 0);
    EXPECT_EQ(c.outcome.error, c.error);
  }
}

TEST_F(NlsTest, LeadBytesOfCodePage932) {
  // The pairs mark the edges of 932's two lead-byte ranges, 0x81 to 0x9F and 0xE0 to 0xFC, and
  // single-byte values on either side, among them 0xB1, the single byte of 'ｱ' above. 1252 has no
  // lead bytes at all.
  const std::pair<BYTE, BOOL> cases[] = {
      {0x41, FALSE}, {0x7F, FALSE}, {0x80, FALSE}, {0x81, TRUE},  {0x9F, TRUE},  {0xA0, FALSE},
      {0xB1, FALSE}, {0xDF, FALSE}, {0xE0, TRUE},  {0xFC, TRUE},  {0xFD, FALSE}, {0xFF, FALSE},
  };
  for (const auto& [byte, lead] : cases) {
    SCOPED_TRACE(static_cast<int>(byte));
    EXPECT_EQ(IsDBCSLeadByteEx(932, byte), lead);
    EXPECT_FALSE(IsDBCSLeadByteEx(1252, byte));
  }
  // An unknown code page also returns FALSE but sets ERROR_INVALID_PARAMETER, so a FALSE alone
  // does not tell a single byte from an error.
  SetLastError(kSentinelError);
  EXPECT_FALSE(IsDBCSLeadByteEx(12345, 0x81));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(NlsTest, AnsiCodePageIsWhatCpAcpConvertsWith) {
  EXPECT_EQ(GetACP(), 1252u);
  char out[8] = {};
  // Under 1252, '日' becomes the default character: 1 byte plus the terminator gives 2.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"日", -1, out, 8, nullptr, nullptr), 2);
  EXPECT_STREQ(out, "?");

  ASSERT_TRUE(winplat::testing::set_ansi_code_page(932));
  EXPECT_EQ(GetACP(), 932u);
  // After the switch, CP_ACP converts with 932: 2 bytes plus the terminator gives 3.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"日", -1, out, 8, nullptr, nullptr), 3);
  EXPECT_STREQ(out, "\x93\xFA");
  EXPECT_TRUE(IsDBCSLeadByteEx(CP_ACP, 0x93));

  // Both an unknown code page and CP_UTF8 are refused, and a refused call leaves 932 in place.
  EXPECT_FALSE(winplat::testing::set_ansi_code_page(12345));
  EXPECT_FALSE(winplat::testing::set_ansi_code_page(CP_UTF8));
  EXPECT_EQ(GetACP(), 932u);

  // reset_locale brings back 1252 within the same test.
  winplat::testing::reset_locale();
  EXPECT_EQ(GetACP(), 1252u);
}

// Every test on a fresh machine root starts from the same locale and code page, whatever the
// tests before it set; a setting made while a root lives holds until the root goes.
TEST_F(NlsTest, AFreshMachineRootStartsFromTheDefaultLocale) {
  // The ASSERT in the lambda returns only from the lambda, not from the test.
  const auto change_everything = [] {
    winplat::testing::set_user_locale(0x0411);
    winplat::testing::set_user_country(u"52");
    ASSERT_TRUE(winplat::testing::set_ansi_code_page(932));
  };
  // The default state: code page 1252, locale 0x0409 and its country "1". The length 2 counts the
  // terminator.
  const auto expect_defaults = [](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
    WCHAR country[16] = {};
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, country, 16), 2);
    EXPECT_EQ(std::u16string(country), u"1");
  };

  // Made before the root exists, so the check inside shows that a fresh root does not inherit
  // them.
  change_everything();
  {
    const winplat::testing::MachineRoot root;
    expect_defaults("on a fresh root");
    // Changes made inside the root take effect at once. When root is destroyed at the closing
    // brace, the defaults return, and the changes made before the root do not come back either.
    change_everything();
    EXPECT_EQ(GetACP(), 932u);
    EXPECT_EQ(GetUserDefaultLCID(), 0x0411u);
  }
  expect_defaults("after the root");
}

class LocaleInfoTest : public rules_test::LocaleTest {
 protected:
  // The text of one locale fact through a buffer of 16 characters, or the error.
  static std::u16string info(LCID lcid, LCTYPE type) {
    // Any failure, including a value longer than 15 characters, comes back as "<error>".
    WCHAR buffer[16] = {};
    return GetLocaleInfoW(lcid, type, buffer, 16) != 0 ? std::u16string(buffer) : u"<error>";
  }
};

TEST_F(LocaleInfoTest, FactsOfTheLocales) {
  struct Case {
    LCID lcid;
    std::u16string country;
    std::u16string ansi_code_page;
  };
  // Each country and code page is checked as the decimal text that GetLocaleInfoW returns.
  const Case cases[] = {
      {0x0409, u"1", u"1252"},  {0x0407, u"49", u"1252"},  {0x080A, u"52", u"1252"},
      {0x1009, u"2", u"1252"},  {0x0C0C, u"2", u"1252"},   {0x0411, u"81", u"932"},
      {0x0804, u"86", u"936"},  {0x0404, u"886", u"950"},  {0x0419, u"7", u"1251"},
      {0x0405, u"420", u"1250"}, {0x040B, u"358", u"1252"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lcid);
    EXPECT_EQ(info(c.lcid, LOCALE_ICOUNTRY), c.country);
    EXPECT_EQ(info(c.lcid, LOCALE_IDEFAULTANSICODEPAGE), c.ansi_code_page);
  }
}

TEST_F(LocaleInfoTest, BufferSizesFollowTheCallSemantics) {
  winplat::testing::set_user_locale(0x0404);  // country "886"
  SetLastError(kSentinelError);
  // "886" is 3 characters, and the size counts the terminator, so the query with no buffer returns
  // 4 and leaves the last error alone.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 4);
  EXPECT_EQ(GetLastError(), kSentinelError);

  WCHAR buffer[6] = {u'x', u'x', u'x', u'x', u'x', u'x'};
  // Exactly 4 units: the text and its zero are written, and units 4 and 5 keep their 'x'.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buffer, 4), 4);
  EXPECT_EQ(std::u16string(buffer, 6), std::u16string(u"886\0xx", 6));

  WCHAR short_buffer[4] = {u'x', u'x', u'x', u'x'};
  SetLastError(kSentinelError);
  // One unit short fails with nothing written, unlike the conversions above, which write the
  // characters that fit.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, short_buffer, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(short_buffer, 4), u"xxxx");
}

TEST_F(LocaleInfoTest, UserLocaleAndItsCustomisedCountry) {
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  EXPECT_EQ(info(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY), u"1");

  winplat::testing::set_user_locale(0x0407);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0407u);
  EXPECT_EQ(info(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY), u"49");

  // The user's own country code applies to the user's locale, unless the caller asks for the
  // locale's own facts.
  winplat::testing::set_user_country(u"52");
  EXPECT_EQ(info(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY), u"52");
  // The customised country also applies when the user's locale, 0x0407, is named directly. Another
  // locale, 0x040C, keeps its own "33".
  EXPECT_EQ(info(0x0407, LOCALE_ICOUNTRY), u"52");
  EXPECT_EQ(info(0x0407, LOCALE_ICOUNTRY | LOCALE_NOUSEROVERRIDE), u"49");
  EXPECT_EQ(info(0x040C, LOCALE_ICOUNTRY), u"33");

  // reset_locale clears both the user locale and the customised country.
  winplat::testing::reset_locale();
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  EXPECT_EQ(info(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY), u"1");
}

TEST_F(LocaleInfoTest, UnknownLocaleOrFactFails) {
  WCHAR buffer[16];
  SetLastError(kSentinelError);
  EXPECT_EQ(GetLocaleInfoW(0x7777, LOCALE_ICOUNTRY, buffer, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  SetLastError(kSentinelError);
  EXPECT_EQ(GetLocaleInfoW(0x0409, 0x7777, buffer, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

  SetLastError(kSentinelError);
  // A null buffer with a nonzero size is a parameter error, not a size query.
  EXPECT_EQ(GetLocaleInfoW(0x0409, LOCALE_ICOUNTRY, nullptr, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A user locale the platform does not know has no country until the user gives one.
  winplat::testing::set_user_locale(0x7777);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buffer, 16), 0);
  // Once the user gives a country, it is returned even though the platform's table lacks the
  // locale.
  winplat::testing::set_user_country(u"5");
  EXPECT_EQ(info(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY), u"5");
}

}  // namespace
