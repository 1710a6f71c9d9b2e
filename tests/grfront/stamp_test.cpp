// The header stamp: its text (date and user codes), and what it sends to the back end: the
// printer-resident font's glyphs, the six positions, the scale on an N-up sheet, and the pages
// it stays off.
#include "poster_booklet_fixture.h"

#include "grfront/imposition/nup_layout.h"
#include "grfront/job/stamp.h"

#include <winplat/testing/engine.h>
#include <winplat/testing/locale.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using impose_test::Call;

void set_text(WCHAR* field, std::u16string_view text) {
  text.copy(field, text.size());
  field[text.size()] = 0;
}

class StampTest : public impose_test::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    winplat::testing::reset_locale();
    // 5 March 2007.
    ENG_TIME_FIELDS now{};
    now.usYear = 2007;
    now.usMonth = 3;
    now.usDay = 5;
    winplat::testing::set_local_time(now);
    pdev_->back_end = impose_test::instance();
    pdev_->state |= pdev_state::kPageStarted;
    pdev_->devmode.dmpStampUser = 1;
    pdev_->job.rotation = 90;
  }
  void TearDown() override {
    winplat::testing::set_local_time(std::nullopt);
    winplat::testing::reset_locale();
    if (pdev_->sheet_layout != nullptr) NupLayoutRelease(&context_, pdev_.get());
    Fixture::TearDown();
  }
  std::vector<Call> draw(std::u16string_view text) {
    set_text(pdev_->stamp_text, text);
    recorder_.calls.clear();
    StampDraw(&context_, pdev_.get());
    return recorder_.calls;
  }
  static std::vector<WORD> codes(const std::vector<Call>& calls, const std::string& name) {
    std::vector<WORD> out;
    for (const Call& c : calls) {
      if (c.name == name) out.push_back(c.glyph.wCode);
    }
    return out;
  }
};

std::u16string expand_date(std::u16string_view text, INT limit = kStampTextChars) {
  std::u16string source(text);
  std::vector<WCHAR> out(static_cast<size_t>(limit) + 1, u'#');
  const INT n = StampExpandDate(out.data(), limit, source.c_str());
  EXPECT_EQ(out[static_cast<size_t>(n)], 0);
  return std::u16string(out.data());
}

std::u16string expand_user(std::u16string_view text, std::u16string_view name, INT limit = kStampTextChars) {
  std::u16string source(text);
  std::u16string user(name);
  std::vector<WCHAR> out(static_cast<size_t>(limit) + 1, u'#');
  const INT n = StampExpandUser(out.data(), limit, source.c_str(), user.c_str());
  EXPECT_EQ(out[static_cast<size_t>(n)], 0);
  return std::u16string(out.data());
}

// ---- Text -------------------------------------------------------------------------------------

TEST_F(StampTest, DateCodes) {
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"%yyyy", u"2007"},
      {u"%yy", u"07"},
      {u"%mm", u"03"},
      {u"%dd", u"05"},
      {u"Printed %dd.%mm.%yyyy", u"Printed 05.03.2007"},
      {u"%yyy", u"07y"},       // not four y: the two-digit year, then the rest
      {u"%x%", u"%x%"},        // an unknown code is printed as it stands
      {u"100%", u"100%"},
      {u"%%mm", u"%03"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(expand_date(text), expected) << std::string(text.begin(), text.end());
  }
  // The limit cuts a number as well as the text.
  EXPECT_EQ(expand_date(u"%yyyy-%mm", 6), u"2007-0");
  EXPECT_EQ(expand_date(u"abc", 2), u"ab");
}

TEST_F(StampTest, UserCode) {
  EXPECT_EQ(expand_user(u"%user", u"alice"), u"alice");
  EXPECT_EQ(expand_user(u"by %user!", u"alice"), u"by alice!");
  EXPECT_EQ(expand_user(u"%use", u"alice"), u"%use");
  EXPECT_EQ(expand_user(u"%User", u"alice"), u"%User");
  // A name that would reach the limit ends the text there.
  EXPECT_EQ(expand_user(u"abc %user and more", u"alice", 9), u"abc ");
  EXPECT_EQ(expand_user(u"abc %user", u"alice", 10), u"abc alice");
}

TEST_F(StampTest, TextOfDateAndUser) {
  DRIVER_DEVMODE& dm = pdev_->devmode;
  struct Case {
    const char* name;
    BYTE date;
    BYTE user;
    const char16_t* user_name;
    std::u16string expected;
    INT result;
  };
  set_text(dm.dmpStampDateText, u"%yyyy/%mm/%dd");
  set_text(dm.dmpStampUserText, u"%user");
  const Case cases[] = {
      {"date and user", 1, 1, u"alice", u"2007/03/05 alice", 1},
      {"date only, no trailing space", 1, 0, u"alice", u"2007/03/05", 1},
      {"user only", 0, 1, u"alice", u"alice", 1},
      {"no user name", 0, 1, u"", u"NoName", 1},
      {"neither", 0, 0, u"alice", u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dm.dmpStampDate = c.date;
    dm.dmpStampUser = c.user;
    set_text(dm.dmpUserName, c.user_name);
    set_text(pdev_->stamp_text, u"old");
    EXPECT_EQ(StampTextBuild(&context_, pdev_.get()), c.result);
    EXPECT_EQ(std::u16string(pdev_->stamp_text), c.expected);
  }
  // Only the first 32 characters of each text are expanded.
  dm.dmpStampDate = 1;
  dm.dmpStampUser = 0;
  set_text(dm.dmpStampDateText, u"0123456789012345678901234567890123456789");
  StampTextBuild(&context_, pdev_.get());
  EXPECT_EQ(std::u16string(pdev_->stamp_text), u"01234567890123456789012345678901");
}

// ---- Drawing ----------------------------------------------------------------------------------

// Full scale: H = 88, half width 44, ascent 76, in printer font 12 (the face table's code for the
// stamp's font) with the Japanese character set; every glyph the store lacks is cached first.
TEST_F(StampTest, GlyphsAndTextRecord) {
  pdev_->devmode.dmpStampPosition = 1;
  const std::vector<Call> calls = draw(u"AB");
  EXPECT_EQ(names(calls), (std::vector<std::string>{"query", "cache", "query", "cache", "string"}));
  EXPECT_EQ(codes(calls, "cache"), (std::vector<WORD>{'A', 'B'}));
  for (const Call& c : named(calls, "cache")) {
    const DLFONTGLYPH& g = c.glyph;
    EXPECT_EQ(g.wFontKind, DL_FONT_RESIDENT);
    EXPECT_EQ(g.wFontNumber, 12);
    EXPECT_EQ(g.wCharSet, 128);
    EXPECT_EQ(g.wHeight, 88);
    EXPECT_EQ(g.wWidth, 88);
    EXPECT_EQ(g.wBoldWidening, 44);
    EXPECT_EQ(g.wOrientation, 90);
    EXPECT_EQ(g.sAscent, 76);
    EXPECT_EQ(g.wCellWidth, 44);
    EXPECT_EQ(g.wCellHeight, 88);
    EXPECT_EQ(g.szFaceName[0], 0);
  }
  const Call s = named(calls, "string").at(0);
  EXPECT_EQ(s.text, (std::vector<BYTE>{'A', 'B'}));
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 0);
  EXPECT_EQ(std::vector<LONG>({s.bounds.left, s.bounds.top, s.bounds.right, s.bounds.bottom}),
            (std::vector<LONG>{0, 0, 88, 88}));
  const DLTEXTINFO& t = s.text_info;
  EXPECT_EQ(t.wFontKind, DL_FONT_RESIDENT);
  EXPECT_EQ(t.wFontNumber, 12);
  EXPECT_EQ(t.wHeight, 88);
  EXPECT_EQ(t.wWidth, 88);
  EXPECT_EQ(t.sAngle, 0);
  EXPECT_EQ(t.wBoldWidening, 44);
  EXPECT_EQ(t.wMaxIncrement, 88);
  EXPECT_EQ(t.wAscender, 76);
  EXPECT_EQ(t.sRotation, 90);
  EXPECT_EQ(t.bCharSet, 128);
  EXPECT_EQ(t.szFaceName[0], 0);
  EXPECT_EQ(s.attrib.sRop2, 13);
  EXPECT_EQ(s.attrib.bDrawMode, 1);
  EXPECT_EQ(s.attrib.dwColor1, 0u);
  EXPECT_EQ(s.attrib.dwColor2, 0xFFFFFFFFu);
  EXPECT_EQ(s.attrib.wImageMode, 0);
}

// A glyph the store holds is not cached again, and its width is the store's.
TEST_F(StampTest, HeldGlyphsKeepTheirWidth) {
  recorder_.held_codes = {'A'};
  pdev_->devmode.dmpStampPosition = 3;
  const std::vector<Call> calls = draw(u"AB");
  EXPECT_EQ(codes(calls, "cache"), (std::vector<WORD>{'B'}));
  const Call s = named(calls, "string").at(0);
  EXPECT_EQ(s.bounds.right - s.bounds.left, 33 + 44);
  EXPECT_EQ(s.x, 4760 - 77);
}

// Six positions on a page of 4,760 x 6,815 dots for a text 88 dots wide: left, centre and right
// at the top and the bottom.
TEST_F(StampTest, SixPositions) {
  const std::vector<std::pair<BYTE, std::pair<LONG, LONG>>> cases = {
      {1, {0, 0}}, {2, {2336, 0}}, {3, {4672, 0}}, {4, {0, 6727}}, {5, {2336, 6727}}, {6, {4672, 6727}},
  };
  for (const auto& [position, at] : cases) {
    SCOPED_TRACE(int{position});
    pdev_->devmode.dmpStampPosition = position;
    const Call s = named(draw(u"AB"), "string").at(0);
    EXPECT_EQ(std::make_pair(s.x, s.y), at);
  }
}

// In code page 932 a lead byte and the next byte make one code of a full cell; half-width
// katakana (0xA0 to 0xDF) are one-byte codes of a half cell.
TEST_F(StampTest, TwoByteCodes) {
  ASSERT_TRUE(winplat::testing::set_ansi_code_page(932));
  const std::vector<Call> calls = draw(u"\u3042\uFF71");  // 0x82A0, 0xB1
  EXPECT_EQ(codes(calls, "cache"), (std::vector<WORD>{0x82A0, 0xB1}));
  const Call s = named(calls, "string").at(0);
  EXPECT_EQ(s.text, (std::vector<BYTE>{0x82, 0xA0, 0xB1}));
  EXPECT_EQ(s.bounds.right - s.bounds.left, 88 + 44);
}

// In another code page a letter may fall on a lead byte's value; as the last byte of the text
// it has no trail byte and goes as a one-byte code, never taking the byte beyond the text.
TEST_F(StampTest, LeadByteValueAtTheEnd) {
  const std::vector<Call> calls = draw(u"a\u00E9");  // 0x61, 0xE9 in code page 1252
  EXPECT_EQ(codes(calls, "query"), (std::vector<WORD>{0x61, 0xE9}));
  const Call s = named(calls, "string").at(0);
  EXPECT_EQ(s.text, (std::vector<BYTE>{0x61, 0xE9}));
  EXPECT_EQ(s.bounds.right - s.bounds.left, 88);
}

// Two pages on a sheet at 70 %: s = 70 x 68 / 100 = 47, H = 88 x 47 / 100 = 41, in the cell.
TEST_F(StampTest, TwoUpSheetScalesTheStamp) {
  DRIVER_DEVMODE& dm = pdev_->devmode;
  dm.dmpNup = 1;
  dm.dmpNupAcross = 2;
  dm.dmpNupDown = 1;
  dm.dmpNupOrder = 4;
  dm.dmpScalePercent = 70;
  dm.dmpSourceImageWidth = 4760;
  dm.dmpSourceImageHeight = 6815;
  dm.dmpAssembledWidth = 6815;
  dm.dmpAssembledHeight = 4760;
  ASSERT_EQ(NupLayoutInit(&context_, pdev_.get()), 0);
  ASSERT_NE(pdev_->sheet_layout, nullptr);
  dm.dmpStampPosition = 1;
  pdev_->pages_in_sheet = 1;
  RECTL cell{};
  ASSERT_EQ(NupCellRects(pdev_->sheet_layout, 1, nullptr, &cell), 0);
  const std::vector<Call> calls = draw(u"A");
  const Call s = named(calls, "string").at(0);
  EXPECT_EQ(s.text_info.wHeight, 41);
  EXPECT_EQ(s.text_info.wBoldWidening, 20);
  EXPECT_EQ(s.text_info.wAscender, 35);
  EXPECT_EQ(named(calls, "cache").at(0).glyph.wCellWidth, 20);
  EXPECT_EQ(s.x, cell.left);
  EXPECT_EQ(s.y, cell.top);
  EXPECT_GT(cell.left, 0);
}

// Nothing is drawn on a page the odd/even selection drops, between sheets, while the job records
// an overlay, or without a stamp.
TEST_F(StampTest, NoStampWhereThereIsNoPrintedPage) {
  pdev_->devmode.dmpStampPosition = 1;
  ASSERT_FALSE(draw(u"AB").empty());
  pdev_->page_skip = 1;
  EXPECT_TRUE(draw(u"AB").empty()) << "dropped page";
  pdev_->page_skip = 0;
  pdev_->state &= ~pdev_state::kPageStarted;
  EXPECT_TRUE(draw(u"AB").empty()) << "no page open";
  pdev_->state |= pdev_state::kPageStarted;
  pdev_->devmode.dmpOverlayMode = 2;
  EXPECT_TRUE(draw(u"AB").empty()) << "recording an overlay";
  pdev_->devmode.dmpOverlayMode = 0;
  pdev_->devmode.dmpStampUser = 0;
  EXPECT_TRUE(draw(u"AB").empty()) << "no stamp";
  pdev_->devmode.dmpStampUser = 1;
  pdev_->back_end = nullptr;
  EXPECT_TRUE(draw(u"AB").empty()) << "no job";
}

}  // namespace
