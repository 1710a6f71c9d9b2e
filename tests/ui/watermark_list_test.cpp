// The watermark list ini: rows read field by field within their limits (and brought into range
// where others index with them), lists read, written, reordered, shortened and merged between
// files, and the sheet's list loaded against the DEVMODE's watermark index.
#include "ui_fixture.h"

#include "ui/files/watermark_list.h"

#include <winplat/ini.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Wraps a WCHAR field so it compares with ==; the string ends at the field's first NUL.
std::u16string text(const WCHAR* value) { return std::u16string(value); }

// Parses one row into an entry first filled with 0xCC bytes, so a field the parser leaves
// unwritten shows up as 0xCC rather than as a zero that would pass by chance; the empty-row case,
// which expects every field to be zero, relies on this.
WatermarkEntry parsed(const std::u16string& row) {
  WatermarkEntry entry;
  std::memset(&entry, 0xCC, sizeof entry);
  ParseWatermarkRow(row.c_str(), &entry);
  return entry;
}

// One expected value per entry field, in the same order as the nineteen comma-separated fields of
// a row, so a case's row and its expectation read side by side.
struct Expected {
  BYTE kind;
  std::u16string name, text, face;
  BYTE style, frame, colour, density;
  WORD size, size_max;
  SHORT angle;
  BYTE anchor;
  LONG offset_x, offset_y, gap_x, gap_y;
  BYTE repeat, opaque, pages;
};

::testing::AssertionResult matches(const WatermarkEntry& e, const Expected& x) {
  // The names of all differing fields are gathered, so one failure reports every one of them
  // instead of stopping at the first.
  std::string wrong;
  const auto check = [&wrong](bool same, const char* field) {
    if (!same) wrong += std::string(" ") + field;
  };
  check(e.weKind == x.kind, "kind");
  check(text(e.weName) == x.name, "name");
  check(text(e.weText) == x.text, "text");
  check(text(e.weFaceName) == x.face, "face");
  check(e.weStyle == x.style, "style");
  check(e.weFrame == x.frame, "frame");
  check(e.weColorIndex == x.colour, "colour");
  check(e.weDensity == x.density, "density");
  check(e.weSize == x.size, "size");
  check(e.weSizeMax == x.size_max, "size max");
  check(e.weAngle == x.angle, "angle");
  check(e.weAnchor == x.anchor, "anchor");
  check(e.weOffsetX == x.offset_x, "offset x");
  check(e.weOffsetY == x.offset_y, "offset y");
  check(e.weTileGapX == x.gap_x, "gap x");
  check(e.weTileGapY == x.gap_y, "gap y");
  check(e.weRepeat == x.repeat, "repeat");
  check(e.weOpaque == x.opaque, "opaque");
  check(e.wePages == x.pages, "pages");
  if (wrong.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fields differ:" << wrong;
}

TEST(WatermarkRowTest, FieldsAreTakenWithinTheirLimitsAndIndexesBroughtIntoRange) {
  // Seventy characters, seven more than the 63 a name holds.
  const std::u16string name70(70, u'n');
  const std::u16string long_name_row = u"0," + name70 + u",TEXT,3,1,2,1,100,72,999,45,2,3,4,5,6,0,1,1";
  struct Case {
    const char* label;
    std::u16string row;
    Expected want;
  };
  // Worked numbers from the cases: the kept last values give frame 0–3, colour 0–6 and anchor 0–6
  // as the ranges, and frame 4, colour 7 and anchor 7 become 0; a tile gap is held to 0–100, so
  // 2000000000 gives 100 and -3 gives 0; numbers wrap into the field's type, so "-1" as the BYTE
  // kind is 255, "-1" as the WORD maximum size is 65535, "70000" as the SHORT angle is 70000 −
  // 65536 = 4464, and the density's "999" as a BYTE is 999 − 768 = 231.
  const Case cases[] = {
      {"a bitmap row of all nineteen fields",
       u"1,Logo,C:\\pics\\logo.bmp,,0,0,0,255,50,999,0,3,10,-5,0,0,0,1,3",
       {1, u"Logo", u"C:\\pics\\logo.bmp", u"", 0, 0, 0, 255, 50, 999, 0, 3, 10, -5, 0, 0, 0, 1, 3}},
      {"the fallback row, fields 15 to 19 missing",
       kFallbackWatermarkRow,
       {0, u"No Entry", u"No Entry", u"No Entry", 0, 0, 0, 255, 100, 999, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // The 64th character is taken as the comma; the rest of the name becomes the text and every
      // later field is read one place late.
      {"a name of 70 characters",
       long_name_row,
       {0, name70.substr(0, 63), u"nnnnnn", u"TEXT", 3, 1, 2, 1, 100, 72, 999, 0, 2, 3, 4, 5, 6, 0, 1}},
      {"values past the colour table, the anchors and the frames",
       u"0,A,B,C,3,4,7,128,10,20,359,7,0,0,0,0,0,0,1",
       {0, u"A", u"B", u"C", 3, 0, 0, 128, 10, 20, 359, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"the last values of each range stay",
       u"0,A,B,C,3,3,6,0,10,20,0,6,0,0,100,0,1,0,1",
       {0, u"A", u"B", u"C", 3, 3, 6, 0, 10, 20, 0, 6, 0, 0, 100, 0, 1, 0, 1}},
      {"tile gaps beyond 100 mm and below 0",
       u"0,A,B,C,0,0,0,255,10,20,0,0,0,0,2000000000,-3,1,0,1",
       {0, u"A", u"B", u"C", 0, 0, 0, 255, 10, 20, 0, 0, 0, 0, 100, 0, 1, 0, 1}},
      {"an empty row", u"", {0, u"", u"", u"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // "99999" in the density's three places leaves "9" as the size; the over-long gap's last
      // digit is skipped as its comma, and the comma then stands for an empty field.
      {"signs, letters and over-long numbers",
       u"-1,x,y,z,+5,-,9x,99999,-1,70000,-90,,99999999999,-99999999999,,,,,",
       {255, u"x", u"y", u"z", 0, 0, 0, 231, 9, 65535, 4464, 0, 0, 2147483647, 0, 0, 0, 0, 0}},
  };
  // Each case runs under its label, so a failure names the row it came from.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(matches(parsed(c.row), c.want));
  }
}

class WatermarkListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.scLangCode = 0;  // LAN_EN
  }
  // Puts a file name at the root of C: as the test machine sees it.
  std::u16string path(const char16_t* name) const { return std::u16string(u"C:\\") + name; }
  // Zeroes every byte first, so unused characters and padding are zero and the whole-entry byte
  // comparisons see only the fields set here; the name is cut to 63 characters, the limit the row
  // parser keeps.
  static WatermarkEntry entry(BYTE kind, const std::u16string& name) {
    WatermarkEntry e;
    std::memset(&e, 0, sizeof e);
    e.weKind = kind;
    name.copy(e.weName, 63);
    const std::u16string words = u"Words";
    words.copy(e.weText, 259);
    e.weDensity = 200;
    e.weSize = 40;
    e.weSizeMax = 300;
    return e;
  }
  // With a null key GetPrivateProfileStringW fills the buffer with the section's key names, each
  // ending in a NUL, and returns the length without the final NUL; the loop steps past each name
  // and its NUL, within the 4096 characters the buffer holds.
  std::vector<std::u16string> keys(const std::u16string& file, const char16_t* section) const {
    WCHAR buffer[4096];
    const DWORD length = GetPrivateProfileStringW(section, nullptr, u"", buffer, 4096, file.c_str());
    std::vector<std::u16string> out;
    for (DWORD i = 0; i < length;) {
      out.emplace_back(buffer + i);
      i += static_cast<DWORD>(out.back().size()) + 1;
    }
    return out;
  }

  winplat::testing::MachineRoot root_;
  // Value-initialised, so every field is zero before SetUp picks the language.
  SheetContext context_{};
};

TEST_F(WatermarkListTest, ABitmapEntryWithTheLongestPathRoundTripsThroughTheFile) {
  WatermarkEntry list[2];
  list[0] = entry(1, u"Logo");
  // 3 + 252 + 4 = 259 characters, the most the text field takes here, so the formatted row grows
  // past 300 characters.
  const std::u16string long_path = u"C:\\" + std::u16string(252, u'p') + u".bmp";  // 259 characters
  ASSERT_EQ(long_path.size(), 259u);
  // Clears the text field before the path goes in, so nothing entry() wrote there is left beside
  // it.
  std::memset(list[0].weText, 0, sizeof list[0].weText);
  long_path.copy(list[0].weText, 259);
  list[0].weAngle = 315;
  list[0].weOffsetX = -482;
  list[0].weOffsetY = 482;
  list[0].weAnchor = 6;
  list[0].weOpaque = 1;
  list[0].wePages = 3;
  list[1] = entry(0, u"Draft");
  list[1].weRepeat = 1;
  list[1].weTileGapX = 100;
  list[1].weTileGapY = 7;
  // The buffer must hold a row carrying a full-length path; the size check below shows it held
  // more than 300 characters of it.
  WCHAR row[kWatermarkRowCapacity];
  FormatWatermarkRow(&list[0], row, kWatermarkRowCapacity);
  EXPECT_GT(text(row).size(), 300u);

  const WORD count = 2;
  const std::u16string file = path(u"list.ini");
  // The count goes in by pointer; the rows land in the English sections the context's language
  // code selects.
  WriteWatermarkList(&context_, list, &count, file.c_str(), 1);
  WORD read = 0;
  // The list comes back in one allocation, freed with FreeRecord, with at most kMaxWatermarks
  // entries read.
  WatermarkEntry* back = ReadWatermarkList(&context_, file.c_str(), &read, kMaxWatermarks);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(read, 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Every byte of each entry, padding included, must come back as it was written.
    EXPECT_EQ(std::memcmp(&back[i], &list[i], sizeof(WatermarkEntry)), 0);
  }
  FreeRecord(back);
}

TEST_F(WatermarkListTest, TheCountIsClampedAndAnEmptyRowEndsTheReading) {
  const std::u16string file = path(u"count.ini");
  struct Case {
    const char16_t* num;  // nullptr: no key
    WORD count;
  };
  // Worked counts: "40" and "-1" are held to kMaxWatermarks (32), "0" stays 0, a missing key gives
  // 1 and "3" gives 3.
  for (const Case c : {Case{u"40", 32}, Case{u"0", 0}, Case{nullptr, 1}, Case{u"-1", 32}, Case{u"3", 3}}) {
    SCOPED_TRACE(c.num != nullptr ? std::string(c.num, c.num + std::char_traits<char16_t>::length(c.num)) : "none");
    // A null value deletes the Num key, which is how the missing-key case is made.
    WritePrivateProfileStringW(u"Watermark Num LAN_EN", u"Num", c.num, file.c_str());
    // Starts at 99 so the test sees the reader set the count, even to 0.
    WORD count = 99;
    WatermarkEntry* list = ReadWatermarkList(&context_, file.c_str(), &count, kMaxWatermarks);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count, c.count);
    // Without rows every entry read is the fallback row.
    if (count > 0) {
      EXPECT_EQ(text(list[count - 1].weName), u"No Entry");
    }
    // While the list has room, the entry just past the last one read must be blank; when all 32
    // are read there is no such entry, so the check turns to list[0] and expects its name not to
    // be empty.
    EXPECT_EQ(list[kMaxWatermarks - 1 < count ? 0 : count].weName[0] == 0, count < kMaxWatermarks);
    FreeRecord(list);
  }

  WritePrivateProfileStringW(u"Watermark Num LAN_EN", u"Num", u"3", file.c_str());
  // A row of 14 fields; fields 15 to 19 are left out, as in the fallback row.
  WritePrivateProfileStringW(u"Watermark Type LAN_EN", u"0", u"0,First,T,F,0,0,0,255,10,999,0,0,0,0", file.c_str());
  // An empty row under key 1 stops the reading: the row under key 2 is not read and both later
  // entries stay blank, while the count stays at 3.
  WritePrivateProfileStringW(u"Watermark Type LAN_EN", u"1", u"", file.c_str());
  WritePrivateProfileStringW(u"Watermark Type LAN_EN", u"2", u"0,Third,T,F,0,0,0,255,10,999,0,0,0,0", file.c_str());
  WORD count = 0;
  WatermarkEntry* list = ReadWatermarkList(&context_, file.c_str(), &count, kMaxWatermarks);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(text(list[0].weName), u"First");
  EXPECT_EQ(list[1].weName[0], 0);
  EXPECT_EQ(list[2].weName[0], 0);
  FreeRecord(list);
}

TEST_F(WatermarkListTest, WritingLeavesExactlyTheRowsOfTheList) {
  const std::u16string file = path(u"rows.ini");
  for (int i = 0; i < 5; ++i) {
    // Keys "0" to "4"; the list written below has three entries, so keys 3 and 4 must go.
    const std::u16string key = std::u16string(1, static_cast<char16_t>(u'0' + i));
    WritePrivateProfileStringW(u"Watermark Type LAN_EN", key.c_str(), kFallbackWatermarkRow, file.c_str());
  }
  // A German section the write has to leave as it is.
  WritePrivateProfileStringW(u"Watermark Type LAN_DE", u"0", kFallbackWatermarkRow, file.c_str());
  const WatermarkEntry list[3] = {entry(0, u"A"), entry(0, u"B"), entry(1, u"C")};
  const WORD count = 3;
  WriteWatermarkList(&context_, list, &count, file.c_str(), 1);
  EXPECT_EQ(keys(file, u"Watermark Type LAN_EN"), (std::vector<std::u16string>{u"0", u"1", u"2"}));
  EXPECT_EQ(keys(file, u"Watermark Type LAN_DE").size(), 1u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Watermark Num LAN_EN", u"Num", 0, file.c_str()), 3u);
}

TEST_F(WatermarkListTest, MovingToTheTopAndDeletingKeepTheOtherEntriesInOrder) {
  WatermarkEntry list[kMaxWatermarks];
  std::memset(list, 0, sizeof list);
  for (int i = 0; i < 5; ++i) list[i] = entry(0, std::u16string(1, static_cast<char16_t>(u'0' + i)));
  const auto names = [&list](int count) {
    std::u16string out;
    for (int i = 0; i < count; ++i) out += list[i].weName[0];
    return out;
  };
  // Moving entry 3 to the top shifts 0, 1 and 2 down one place, leaves 4 where it was, and sets
  // the index to the entry's new place, 0.
  BYTE index = 3;
  MoveWatermarkToTop(list, 5, &index);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(names(5), u"30124");

  WORD count = 5;
  // Deleting entry 1 closes the gap, lowers the count, blanks the freed last slot and returns 1.
  EXPECT_EQ(DeleteWatermark(1, &count, list, kMaxWatermarks), 1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(names(4), u"3124");
  EXPECT_EQ(list[4].weName[0], 0);
  // Past the list (though inside the block) nothing moves and the count stays.
  EXPECT_EQ(DeleteWatermark(4, &count, list, kMaxWatermarks), 0);
  EXPECT_EQ(DeleteWatermark(40, &count, list, kMaxWatermarks), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(names(4), u"3124");
  EXPECT_EQ(DeleteWatermark(3, &count, list, kMaxWatermarks), 1);
  EXPECT_EQ(names(3), u"312");
}

TEST_F(WatermarkListTest, MergingAddsEntriesByKindAndNameOncePerLanguage) {
  const std::u16string source = path(u"source.ini"), target = path(u"target.ini");
  // Same name, different kind: the merge treats them as different entries, so the source's text
  // "Sample" is added after the target's bitmap.
  const WatermarkEntry sample_text = entry(0, u"Sample"), sample_bitmap = entry(1, u"Sample");
  WORD one = 1;
  WriteWatermarkList(&context_, &sample_text, &one, source.c_str(), 1);
  WriteWatermarkList(&context_, &sample_bitmap, &one, target.c_str(), 1);
  SheetContext german{};
  // A language code whose sections end in LAN_DE, as the merge checks below read them.
  german.scLangCode = 0x1000;
  const WatermarkEntry entwurf = entry(0, u"Entwurf");
  WriteWatermarkList(&german, &entwurf, &one, source.c_str(), 1);

  MergeWatermarkLists(target.c_str(), source.c_str());
  EXPECT_EQ(GetPrivateProfileIntW(u"Watermark Num LAN_EN", u"Num", 0, target.c_str()), 2u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Watermark Num LAN_DE", u"Num", 0, target.c_str()), 1u);
  WORD count = 0;
  WatermarkEntry* list = ReadWatermarkList(&context_, target.c_str(), &count, kMaxWatermarks);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0].weKind, 1);
  EXPECT_EQ(list[1].weKind, 0);
  EXPECT_EQ(text(list[1].weName), u"Sample");
  FreeRecord(list);

  // A second merge finds every source entry already present and adds nothing.
  MergeWatermarkLists(target.c_str(), source.c_str());
  EXPECT_EQ(GetPrivateProfileIntW(u"Watermark Num LAN_EN", u"Num", 0, target.c_str()), 2u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Watermark Num LAN_DE", u"Num", 0, target.c_str()), 1u);

  // A full list of a language takes nothing more.
  const std::u16string full = path(u"full.ini");
  std::vector<WatermarkEntry> many;
  // Thirty-two bitmap entries with distinct names, filling the English list.
  for (int i = 0; i < kMaxWatermarks; ++i) many.push_back(entry(1, u"Full" + std::u16string(1, static_cast<char16_t>(u'A' + i))));
  const WORD thirty_two = kMaxWatermarks;
  WriteWatermarkList(&context_, many.data(), &thirty_two, full.c_str(), 1);
  MergeWatermarkLists(full.c_str(), source.c_str());
  EXPECT_EQ(GetPrivateProfileIntW(u"Watermark Num LAN_EN", u"Num", 0, full.c_str()), 32u);
  EXPECT_EQ(GetPrivateProfileIntW(u"Watermark Num LAN_DE", u"Num", 0, full.c_str()), 1u);
}

// A list of 10,000 rows gives the sheet the 32 it can hold, and a merge still looks through
// every source row: rows the target holds are passed over, the last, new one is added.
TEST_F(WatermarkListTest, ATenThousandRowListGivesTheRowsTheSheetHolds) {
  const auto host = [this](const char16_t* name) { return root_.host_path_of(path(name)); };
  // The ini text is built by hand and written to the host file in one go; reading it still yields
  // only the first kMaxWatermarks rows.
  std::string rows = "[Watermark Num LAN_EN]\r\nNum=10000\r\n[Watermark Type LAN_EN]\r\n";
  std::string same = rows;
  for (int i = 0; i < 10000; ++i) {
    const std::string key = std::to_string(i) + "=0,";
    rows += key + "Row " + std::to_string(i) + ",Text,Face,0,0,0,255,100,999,0,0,0,0\r\n";
    // Rows 0 to 9998 of the second file all name "Same", which the target already holds; only row
    // 9999, "Last", is new.
    same += key + (i < 9999 ? "Same" : "Last") + ",Text,Face,0,0,0,255,100,999,0,0,0,0\r\n";
  }
  // Written in binary so the CRLF line ends reach the file as they stand.
  std::ofstream(host(u"rows.ini"), std::ios::binary) << rows;
  std::ofstream(host(u"same.ini"), std::ios::binary) << same;

  WORD count = 0;
  WatermarkEntry* list = ReadWatermarkList(&context_, path(u"rows.ini").c_str(), &count, kMaxWatermarks);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, kMaxWatermarks);
  EXPECT_EQ(text(list[0].weName), u"Row 0");
  EXPECT_EQ(text(list[31].weName), u"Row 31");
  FreeRecord(list);

  const std::u16string target = path(u"target.ini");
  WritePrivateProfileStringW(u"Watermark Num LAN_EN", u"Num", u"1", target.c_str());
  WritePrivateProfileStringW(u"Watermark Type LAN_EN", u"0", u"0,Same,T,F,0,0,0,255,10,999,0,0,0,0", target.c_str());
  MergeWatermarkLists(target.c_str(), path(u"same.ini").c_str());
  // Only key 1 is added, behind the target's one row, and it holds the source row's 14 fields as
  // written, not a 19-field row.
  EXPECT_EQ(keys(target, u"Watermark Type LAN_EN"), (std::vector<std::u16string>{u"0", u"1"}));
  WCHAR row[64];
  GetPrivateProfileStringW(u"Watermark Type LAN_EN", u"1", u"", row, 64, target.c_str());
  EXPECT_EQ(text(row), u"0,Last,Text,Face,0,0,0,255,100,999,0,0,0,0");
}

// A row a megabyte long (its text field) reads as its fields within their limits, and the row
// after it reads whole.
TEST_F(WatermarkListTest, AMegabyteRowReadsWithinItsFieldsAndTheRowAfterIt) {
  // The text field is 2^20 'T's; it is cut to 259 characters, and the row after it still reads all
  // 19 of its fields.
  std::ofstream(root_.host_path_of(path(u"long.ini")), std::ios::binary)
      << "[Watermark Num LAN_EN]\r\nNum=2\r\n[Watermark Type LAN_EN]\r\n0=0,Long," << std::string(1 << 20, 'T')
      << ",Face,0,0,0,255,100,999,0,0,0,0\r\n1=0,After,Words,Face,1,2,3,200,40,300,45,4,5,6,7,8,1,0,2\r\n";
  WORD count = 0;
  WatermarkEntry* list = ReadWatermarkList(&context_, path(u"long.ini").c_str(), &count, kMaxWatermarks);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(text(list[0].weName), u"Long");
  EXPECT_EQ(text(list[0].weText), std::u16string(259, u'T'));
  EXPECT_TRUE(matches(list[1], {0, u"After", u"Words", u"Face", 1, 2, 3, 200, 40, 300, 45, 4, 5, 6, 7, 8, 1, 0, 2}));
  FreeRecord(list);
}

TEST(SheetWatermarkListTest, AnIndexPastTheListTurnsTheWatermarkOff) {
  // The model-A machine and module the sheet's context loads from.
  ui_test::UiMachine machine(ui_test::Model::A);
  auto module = ui_test::make_module(ui_test::Model::A);
  // Makes the folder for the list file before the profile writes to C:\_qumoc\qvsw717d.ini below.
  const std::filesystem::path list_file = machine.settings_file(u"qvsw717d.ini");
  std::filesystem::create_directories(list_file.parent_path());
  // The list counts two entries; index 1 is the last one inside it and index 2 the first past it.
  WritePrivateProfileStringW(u"Watermark Num LAN_EN", u"Num", u"2", u"C:\\_qumoc\\qvsw717d.ini");
  WritePrivateProfileStringW(u"Watermark Type LAN_EN", u"1", u"0,Second,S,F,0,0,0,255,10,999,0,0,0,0",
                             u"C:\\_qumoc\\qvsw717d.ini");
  struct Case {
    BYTE index;
    BYTE want_watermark, want_index;
  };
  // Index 1 lies inside the two-entry list and stays; 2, the count itself, and 255 lie past it, so
  // the watermark is turned off and the index reset to 0; the current watermark points at the
  // entry the index ends on in every case.
  for (const Case c : {Case{1, 1, 1}, Case{2, 0, 0}, Case{255, 0, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.index));
    DRIVER_DEVMODE devmode{};
    devmode.dmpWatermark = 1;
    devmode.dmpWatermarkIndex = c.index;
    SheetContext context{};
    context.scModule = module.get();
    context.scDevMode = &devmode;
    ASSERT_TRUE(LoadSheetWatermarkList(&context));
    EXPECT_EQ(context.scWatermarkCount, 2);
    EXPECT_EQ(devmode.dmpWatermark, c.want_watermark);
    EXPECT_EQ(devmode.dmpWatermarkIndex, c.want_index);
    EXPECT_EQ(context.scCurWatermark, &context.scWatermarkList[c.want_index]);
    // The list lives in the block the loader allocated, freed once per case.
    FreeRecord(context.scWatermarkBlock);
  }
}

}  // namespace
