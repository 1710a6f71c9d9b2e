// Status rows and texts: both families over the whole status table, the languages and their code
// pages, the offline and colour texts, and the small exports.
#include "statres_test_support.h"

#include <winplat/resources.h>

#include <cstring>
#include <string>

namespace statres_test {
namespace {

// The status table as the monitor knows it: {code, short id, severity, detail id}.
constexpr STATUS_ROW expected_rows[] = {
    {0, 400, 1, 600},   {5, 405, 2, 605},   {6, 406, 2, 606},   {7, 407, 2, 607},   {8, 408, 2, 608},
    {10, 410, 2, 610},  {11, 411, 2, 611},  {17, 417, 2, 617},  {18, 418, 2, 618},  {19, 419, 2, 619},
    {20, 420, 2, 620},  {25, 425, 3, 625},  {26, 426, 3, 626},  {27, 427, 3, 627},  {30, 452, 3, 652},
    {32, 451, 3, 651},  {33, 452, 3, 652},  {36, 453, 3, 653},  {37, 453, 3, 653},  {39, 439, 3, 639},
    {40, 440, 3, 640},  {43, 451, 3, 651},  {44, 454, 3, 654},  {46, 454, 3, 654},  {65, 449, 2, 649},
    {66, 449, 2, 649},  {67, 449, 2, 649},  {68, 449, 2, 649},  {69, 450, 2, 650},  {70, 450, 2, 650},
    {71, 450, 2, 650},  {72, 450, 2, 650},  {73, 453, 3, 653},  {74, 453, 3, 653},  {85, 485, 3, 685},
    {86, 486, 3, 686},  {87, 486, 3, 686},  {88, 488, 3, 688},  {89, 489, 3, 689},  {90, 454, 3, 655},
    {91, 454, 3, 655},  {92, 454, 3, 655},  {93, 454, 3, 655},  {94, 454, 3, 655},  {48, 448, 3, 648},
    {97, 497, 3, 697},  {99, 499, 3, 699},
};

// True only when all four fields agree: status code, short text id, severity and detail text id.
bool rows_equal(const STATUS_ROW& a, const STATUS_ROW& b) {
  return a.status_code == b.status_code && a.short_text_id == b.short_text_id && a.severity == b.severity &&
         a.detail_text_id == b.detail_text_id;
}

// Each table row is checked twice: once through a flat record whose status code is set directly,
// once through an extended record holding one status node whose first u16 is the code. Both must
// give the same row, including shared ids such as codes 30 and 33, which both map to 452/652.
TEST_F(StatresTest, BothFamiliesGiveEveryRowOfTheStatusTable) {
  // Declared outside the loop so every node's key stays registered until the test ends; each pass
  // adds one block.
  KeyedBlocks blocks;
  for (const auto& row : expected_rows) {
    SCOPED_TRACE(row.status_code);
    PRNINFO flat{};
    flat.status_code = row.status_code;
    STATUS_ROW got{};
    ASSERT_TRUE(vig_.printer_status(&flat, &got));
    EXPECT_TRUE(rows_equal(got, row));

    PRNINFO_EX extended{};
    // A 272-byte node, the size ExtendedRecord::statuses uses, with next left at 0, so the list
    // has exactly this one node.
    extended.status_first = blocks.node(272, {static_cast<WORD>(row.status_code)});
    extended.status_count = 1;
    // Cleared so the extended check cannot pass on what the flat call wrote.
    got = {};
    ASSERT_TRUE(vig_.printer_status_ex(&extended, &got));
    EXPECT_TRUE(rows_equal(got, row));
  }
}

// Failing calls and the error code read after each: unknown code 1234 gives 1, a null record gives
// 2, and an extended record with no status list gives 1.
TEST_F(StatresTest, StatusRowFailures) {
  PRNINFO flat{};
  flat.status_code = 1234;
  STATUS_ROW row{};
  EXPECT_FALSE(vig_.printer_status(&flat, &row));
  EXPECT_EQ(vig_.get_error(), 1u);
  flat.status_code = 1000;  // the end row is no status
  EXPECT_FALSE(vig_.printer_status(&flat, &row));
  // get_error is read only after this call, so the 2 checked next belongs to the null record, not
  // to code 1000.
  EXPECT_FALSE(vig_.printer_status(nullptr, &row));
  EXPECT_EQ(vig_.get_error(), 2u);
  PRNINFO_EX empty{};
  EXPECT_FALSE(vig_.printer_status_ex(&empty, &row));
  EXPECT_EQ(vig_.get_error(), 1u);

  char text[64];
  // Pins the thread language for the classic text call; reset_locale at the end undoes it.
  winplat::testing::set_user_locale(0x0809);
  // flat still holds code 1000 here, so the text call fails with error 3. The buffer was never
  // initialised, so the empty string shows the export wrote the terminator itself.
  EXPECT_FALSE(vig_.simple_string(&flat, text, sizeof text));
  EXPECT_EQ(vig_.get_error(), 3u);
  EXPECT_STREQ(text, "");
  winplat::testing::reset_locale();
}

// expected_short and expected_detail hold bytes already in the language's code page, so they
// compare directly with the exported text.
struct TextCase {
  const char* name;
  const char* code;
  DWORD status;
  std::string expected_short;
  std::string expected_detail;
};

class ExtendedTexts : public StatresTest, public ::testing::WithParamInterface<TextCase> {};

// Texts of the extended family in the chosen language, converted to that language's code page.
TEST_P(ExtendedTexts, ShortAndDetailInTheChosenLanguage) {
  // Each instance gets a freshly loaded library, so the language chosen here is the only one set.
  const auto& c = GetParam();
  ASSERT_TRUE(vig_.set_locale(c.code));
  ExtendedRecord record;
  record.statuses({static_cast<WORD>(c.status)});
  char text[256];
  ASSERT_TRUE(vig_.simple_string_ex(&record.record, text, sizeof text));
  EXPECT_EQ(std::string(text), c.expected_short);
  ASSERT_TRUE(vig_.detail_string_ex(&record.record, text, sizeof text));
  EXPECT_EQ(std::string(text), c.expected_detail);
}

// Code 36 maps to short id 453, which in German reads "Abdeckung offen". "DE" in upper case must
// still give German, while "xx" and the empty code both fall back to English.
INSTANTIATE_TEST_SUITE_P(
    Languages, ExtendedTexts,
    ::testing::Values(
        TextCase{"English", "en", 32, "No Paper", "Add paper in the indicated tray."},
        // German in code page 1252: "ß" is 0xDF, "ü" 0xFC.
        TextCase{"German", "de", 36, "Abdeckung offen", "Angezeigte Abdeckung(en) schlie\xDF" "en."},
        TextCase{"GermanUmlaut", "DE", 17, "Aufw\xE4rmen...", "Bitte warten."},
        // Polish in code page 1250: "ł" is 0xB3, "ż" 0xBF, "ó" 0xF3, "ć" 0xE6 (in 1252 they would not exist).
        TextCase{"Polish", "pl", 85, "Nieprawid\xB3owo w\xB3o\xBFony toner",
                 "Toner jest \x9F" "le w\xB3o\xBFony.\nSprawd\x9F wskazany modu\xB3."},
        TextCase{"Czech", "cs", 32, "Do\x9A" "el pap\xEDr", "Dopl\xF2te pap\xEDr do ozna\xE8" "en\xE9ho z\xE1sobn\xEDku."},
        TextCase{"UnknownCodeIsEnglish", "xx", 17, "Warming Up...", "Please wait."},
        TextCase{"EmptyCodeIsEnglish", "", 27, "Paper Size Error", "Check paper size."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatresTest, LocaleWithoutCodeKeepsTheLanguage) {
  // "fr" is set first so that the failed call with a null code can be seen to leave French in
  // force, giving "Capot ouvert" for code 36.
  ASSERT_TRUE(vig_.set_locale("fr"));
  EXPECT_FALSE(vig_.set_locale(nullptr));
  ExtendedRecord record;
  record.statuses({36});
  char text[64];
  ASSERT_TRUE(vig_.simple_string_ex(&record.record, text, sizeof text));
  EXPECT_STREQ(text, "Capot ouvert");
}

TEST_F(StatresTest, OfflineTextsInBothFamilies) {
  winplat::testing::set_user_locale(0x0809);
  // Status code stays 0 (ready); only the offline flag decides the texts below.
  PRNINFO flat{};
  flat.offline = 1;
  char text[128];
  ASSERT_TRUE(vig_.simple_string(&flat, text, sizeof text));
  EXPECT_STREQ(text, "Offline");
  ASSERT_TRUE(vig_.detail_string(&flat, text, sizeof text));
  EXPECT_STREQ(text, "Press the Online button on the operation panel to print.");

  vig_.set_locale("en");
  ExtendedRecord record;
  record.statuses({0});
  // The ExtendedRecord constructor sets online to 1; clearing it makes a ready record read as
  // offline, like the flat record above.
  record.record.online = 0;
  ASSERT_TRUE(vig_.simple_string_ex(&record.record, text, sizeof text));
  EXPECT_STREQ(text, "Offline");
  ASSERT_TRUE(vig_.detail_string_ex(&record.record, text, sizeof text));
  EXPECT_STREQ(text, "Press the Online button on the operation panel to print.");
  winplat::testing::reset_locale();
}

// The classic family loads with the thread's language, whatever the chosen one.
TEST_F(StatresTest, ClassicTextsFollowTheThreadLanguage) {
  // French is chosen here, yet the classic texts below come in German and then English, following
  // only the user locale.
  vig_.set_locale("fr");
  PRNINFO flat{};
  flat.status_code = 36;
  char text[128];
  winplat::testing::set_user_locale(0x0807);  // the resources' German
  ASSERT_TRUE(vig_.simple_string(&flat, text, sizeof text));
  EXPECT_STREQ(text, "Abdeckung offen");
  winplat::testing::set_user_locale(0x0809);
  ASSERT_TRUE(vig_.simple_string(&flat, text, sizeof text));
  EXPECT_STREQ(text, "Cover Open");
  // Printing and no answer come from the record's flags.
  flat.busy = 1;
  // Status 36 is still set, yet the busy flag replaces its detail with the printing text.
  ASSERT_TRUE(vig_.detail_string(&flat, text, sizeof text));
  EXPECT_STREQ(text, "Printing...");
  flat.busy = 0;
  // no_response likewise wins over status 36 for the short text.
  flat.no_response = 1;
  ASSERT_TRUE(vig_.simple_string(&flat, text, sizeof text));
  EXPECT_STREQ(text, "No Response From Printer");
  winplat::testing::reset_locale();
}

TEST_F(StatresTest, ClassicDetailPointsAtTrays) {
  winplat::testing::set_user_locale(0x0809);
  char text[128];
  PRNINFO flat{};
  // Status 0 is ready, whose detail id 600 has no text. A detail appears only when a tray holds an
  // unknown paper (41) or is empty (level 0).
  flat.status_code = 0;
  flat.tray_count = 2;
  flat.tray_papers[0] = {3, 8};
  flat.tray_papers[1] = {4, 41};  // an unknown paper in tray 2
  flat.tray_level_count = 2;
  flat.tray_levels[0] = {3, 100};
  flat.tray_levels[1] = {4, 100};
  ASSERT_TRUE(vig_.detail_string(&flat, text, sizeof text));
  EXPECT_STREQ(text, "Tray is not placed properly.\nCheck the indicated tray.");
  flat.tray_papers[1] = {4, 8};
  EXPECT_FALSE(vig_.detail_string(&flat, text, sizeof text));  // ready: 600 has no text
  EXPECT_EQ(vig_.get_error(), 3u);
  flat.tray_levels[1] = {4, 0};  // an empty tray with a known paper
  ASSERT_TRUE(vig_.detail_string(&flat, text, sizeof text));
  EXPECT_STREQ(text, "Tray is not placed properly.\nCheck the indicated tray.");
  winplat::testing::reset_locale();
}

TEST_F(StatresTest, ExtendedDetailAppendsTheTonerColours) {
  vig_.set_locale("en");
  ExtendedRecord record;
  // Codes 65 and 67 both map to detail 649. The text appears once and is followed by one colour
  // per code, joined by commas.
  record.statuses({65, 67});
  char text[128];
  ASSERT_TRUE(vig_.detail_string_ex(&record.record, text, sizeof text));
  EXPECT_STREQ(text, "Toner is almost empty. Add toner.\nCyan,Yellow");
  // The output is bounded: the colours stop at the buffer's end and stay terminated.
  char small[40];
  // Filled with 'x' so strlen proves a terminator was written at index 39 rather than found in
  // leftover bytes.
  std::memset(small, 'x', sizeof small);
  ASSERT_TRUE(vig_.detail_string_ex(&record.record, small, sizeof small));
  EXPECT_EQ(std::strlen(small), sizeof small - 1);
  // The full text is 45 characters. A 40-byte buffer keeps the first 39, which ends right after
  // "Cyan,".
  EXPECT_EQ(std::string(small), std::string("Toner is almost empty. Add toner.\nCyan,Yellow").substr(0, 39));
}

TEST_F(StatresTest, ExtendedDetailOfAReadyPrinterPointsAtTrays) {
  vig_.set_locale("en");
  char text[128];
  ExtendedRecord empty;
  // With a ready status, tray 3 holding paper code 1 gives the add-paper detail. Below, tray 4 at
  // level 1 gives the tray hint instead.
  empty.statuses({0}).trays({{3, 1, 100}, {4, 8, 100}});
  ASSERT_TRUE(vig_.detail_string_ex(&empty.record, text, sizeof text));
  EXPECT_STREQ(text, "Add paper in the indicated tray.");
  ExtendedRecord low;
  low.statuses({0}).trays({{3, 8, 100}, {4, 8, 1}});
  ASSERT_TRUE(vig_.detail_string_ex(&low.record, text, sizeof text));
  EXPECT_STREQ(text, "Tray is not placed properly.\nCheck the indicated tray.");
}

TEST_F(StatresTest, TextsAreCutToTheBufferAndTerminated) {
  vig_.set_locale("en");
  ExtendedRecord record;
  // No status list at all; the no_response flag alone supplies the text.
  record.record.no_response = 1;
  char text[8];
  std::memset(text, 'x', sizeof text);
  // Eight bytes keep seven characters, "No Resp", plus the terminator.
  ASSERT_TRUE(vig_.simple_string_ex(&record.record, text, sizeof text));
  EXPECT_STREQ(text, "No Resp");
  char one[1] = {'x'};
  // A one-byte buffer has no room for any character, so the call fails but still writes the
  // terminator.
  EXPECT_FALSE(vig_.simple_string_ex(&record.record, one, 1));
  EXPECT_EQ(one[0], 0);
}

TEST_F(StatresTest, RecoveryAndHelpHaveNoTexts) {
  PRNINFO flat{};
  char text[32] = "filled";
  // The buffer is prefilled so the check shows each failing call empties it: recovery reports
  // error 3, help context with null records reports 1.
  EXPECT_FALSE(vig_.recovery_string(&flat, text, sizeof text));
  EXPECT_EQ(vig_.get_error(), 3u);
  EXPECT_STREQ(text, "");
  std::strcpy(text, "filled");
  EXPECT_FALSE(vig_.help_context(nullptr, nullptr, text));
  EXPECT_EQ(vig_.get_error(), 1u);
  EXPECT_STREQ(text, "");
}

TEST_F(StatresTest, DeviceNamesMeasureTheirText) {
  vig_.set_locale("en");
  char text[32];
  // size works both ways: a value of 5 is too small, so the call fails and writes back the 12
  // bytes needed, 11 characters plus the terminator.
  DWORD size = 5;
  EXPECT_FALSE(vig_.device_name(61, text, &size));
  EXPECT_EQ(size, 12u);  // "Duplex Unit" and its terminator
  size = 12;
  ASSERT_TRUE(vig_.device_name(61, text, &size));
  EXPECT_STREQ(text, "Duplex Unit");
  size = sizeof text;
  ASSERT_TRUE(vig_.device_name(19, text, &size));
  EXPECT_STREQ(text, "Option Tray");
  // Code 7 gives no name here, and a null size pointer fails too.
  EXPECT_FALSE(vig_.device_name(7, text, &size));
  EXPECT_FALSE(vig_.device_name(61, text, nullptr));
}

TEST_F(StatresTest, VersionAndSmallExports) {
  VERSION_INFO version{};
  // The preset first word comes back unchanged; words 1 to 6 are expected to hold fixed values.
  version.words[0] = 0x12345678;
  ASSERT_TRUE(vig_.dll_version(&version));
  const DWORD expected[] = {0x12345678, 0x01010000, 0x01010000, 0x100, 0x01000000, 2, 0x000A001E};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(version.words[i], expected[i]) << i;
  EXPECT_FALSE(vig_.dll_version(nullptr));
  EXPECT_TRUE(vig_.des_name(1, 2, 3));
  EXPECT_FALSE(vig_.des_name(1, 0, 3));
  // The failing dll_version and des_name calls above leave the error at 0, so neither sets it.
  EXPECT_EQ(vig_.get_error(), 0u);  // a fresh library
}

// Every id that has an English text has one in each language, with as many line breaks, and
// converts to the language's code page without loss.
TEST_F(StatresTest, EveryLanguageHoldsEveryText) {
  const LANGID languages[] = {0x0809, 0x0807, 0x080C, 0x0810, 0x080A, 0x0813, 0x081D,
                              0x0806, 0x0814, 0x0805, 0x080E, 0x0816, 0x0815, 0x080B};
  // Reads the string table directly. Id 453 lies in block 29 (453 >> 4 = 28, plus 1) at index 5
  // (453 & 15). Each entry is a u16 length followed by that many UTF-16 units, and a zero length
  // means no text.
  auto text_of = [&](LANGID language, UINT id) -> std::optional<std::u16string> {
    const HRSRC found = FindResourceExW(library_.module(), RT_STRING, MAKEINTRESOURCEW((id >> 4) + 1), language);
    if (found == nullptr) return std::nullopt;
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(library_.module(), found)));
    std::size_t at = 0;
    for (UINT index = 0; index <= (id & 15); ++index) {
      // The length word is little-endian.
      const std::size_t length = bytes[at] | (bytes[at + 1] << 8);
      if (index == (id & 15)) {
        if (length == 0) return std::nullopt;
        return std::u16string(reinterpret_cast<const char16_t*>(bytes + at + 2), length);
      }
      // Skips this entry's length word and its characters to reach the next index.
      at += 2 + 2 * length;
    }
    return std::nullopt;
  };
  int texts = 0;
  // The English table decides which ids must exist in every other language.
  for (UINT id = 400; id < 1000; ++id) {
    const auto english = text_of(0x0809, id);
    if (!english) continue;
    ++texts;
    for (const LANGID language : languages) {
      SCOPED_TRACE(testing::Message() << "id " << id << " language " << std::hex << language);
      const auto text = text_of(language, id);
      ASSERT_TRUE(text.has_value());
      EXPECT_EQ(std::count(text->begin(), text->end(), u'\n'), std::count(english->begin(), english->end(), u'\n'));
      // Three languages are converted with code page 1250 and all others with 1252.
      const UINT code_page = language == 0x0805 || language == 0x080E || language == 0x0815 ? 1250 : 1252;
      BOOL lost = FALSE;
      char converted[512];
      // WC_NO_BEST_FIT_CHARS stops lookalike substitution, so any character missing from the code
      // page sets lost. A text over 512 bytes makes the call return 0 and fails the assertion.
      ASSERT_GT(WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, text->data(), static_cast<int>(text->size()),
                                    converted, sizeof converted, nullptr, &lost),
                0);
      EXPECT_FALSE(lost);
    }
  }
  EXPECT_EQ(texts, 67);
  // These ids have no English text; 600 is the ready detail whose lookup failed with error 3
  // above.
  for (const UINT empty : {498u, 600u, 698u, 914u}) EXPECT_FALSE(text_of(0x0809, empty).has_value()) << empty;
}

}  // namespace
}  // namespace statres_test
