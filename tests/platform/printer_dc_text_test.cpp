// Text on printer DCs against the fake graphics driver: what DrvTextOut receives (font, string,
// clip, colours), the opaque box and the lines around it, and ladder T when the text is not
// hooked, the driver asks for outlines or gives the text back; read from the engine's rung log and
// the driver's own log.
#include "platform/printer_dc_test_support.h"

#include <winplat/gdi.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/fonts.h>
#include <winplat/testing/printer_drawing.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <utility>

namespace {

using winplat::testing::Rung;

constexpr const char* hooked_text = "4eb";  // paths, blits, copies and HOOK_TEXTOUT
constexpr const char* unhooked_text = "4e3";

using printer_dc_support::obj;

// The rung log as "<rung>:<hook>:<answer>": text calls only, any other rung shows as an extra word.
std::vector<std::string> take_rungs(HDC dc) { return printer_dc_support::take_rungs(dc); }

// The value of "key=value" in a log line.
std::string field(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(" " + key + "=");
  if (at == std::string::npos) return "<none>";
  const std::size_t begin = at + key.size() + 2;
  return line.substr(begin, line.find(' ', begin) - begin);
}

std::vector<std::pair<long, long>> points_of(const std::string& list) {
  std::vector<std::pair<long, long>> out;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ';');) {
    const std::size_t comma = item.find(',');
    out.emplace_back(std::stol(item.substr(0, comma)), std::stol(item.substr(comma + 1)));
  }
  return out;
}

class PrinterDcTextTest : public printer_dc_support::FakePrinterTest {
 protected:
  void SetUp() override {
    FakePrinterTest::SetUp();
    ::setenv(fake_driver::hooks_variable, hooked_text, 1);
  }

  void TearDown() override {
    close_dc();
    for (HFONT font : fonts_) DeleteObject(obj(font));
    FakePrinterTest::TearDown();
  }

  // A DC at 300 dots an inch inside a page, drawing transparent red text in `font`.
  HDC open_page(HFONT font = nullptr) {
    FakePrinterTest::open_page(u"Text");
    SelectObject(dc_, obj(font != nullptr ? font : make_font(-100, u"Arial")));
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, RGB(255, 0, 0));
    take_draw_log();
    winplat::testing::take_rung_log();
    return dc_;
  }

  HFONT make_font(int height, const std::u16string& face, int weight = FW_NORMAL, int escapement = 0,
                  bool italic = false, bool underline = false) {
    HFONT f = CreateFontW(height, 0, escapement, escapement, weight, italic, underline, 0, DEFAULT_CHARSET, 0, 0, 0,
                          0, face.c_str());
    fonts_.push_back(f);
    return f;
  }

  std::set<std::pair<long, long>> take_text_dots() {
    const auto take = driver_export<fake_driver::TakeDrawLog>(fake_driver::text_dots_export);
    std::set<std::pair<long, long>> dots;
    std::istringstream in(take != nullptr ? take() : "");
    for (std::string line; std::getline(in, line);) {
      const std::size_t comma = line.find(',');
      dots.emplace(std::stol(line.substr(0, comma)), std::stol(line.substr(comma + 1)));
    }
    return dots;
  }

  // The one DrvTextOut line of the driver's log.
  std::string take_text_out() {
    const auto lines = take_draw_log();
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? std::string() : lines.front();
  }

  std::vector<HFONT> fonts_;
};

// ---- What DrvTextOut receives --------------------------------------------------------------

TEST_F(PrinterDcTextTest, TextOutCarriesTheFontTheGlyphsTheClipAndTheColour) {
  HDC dc = open_page();
  ASSERT_TRUE(TextOutW(dc, 100, 200, u"Hey", 3));
  const std::string line = take_text_out();
  EXPECT_EQ(line.substr(0, 7), "TextOut");
  EXPECT_EQ(field(line, "glyphs"), "3");
  EXPECT_EQ(field(line, "text"), "Hey");
  // The face the application asked for; TrueType scaled by its em, no simulation; upright.
  EXPECT_EQ(field(line, "face"), "Arial");
  EXPECT_EQ(field(line, "type"), "8004");
  EXPECT_NE(field(line, "iface"), "0");
  EXPECT_EQ(field(line, "xform"), "+00+");
  // Default placement along a horizontal baseline.
  EXPECT_EQ(field(line, "accel"), "3");
  // No opaque or extra rectangles; the whole page as clip; red in the device palette's form;
  // copy under both halves of the mix.
  EXPECT_EQ(field(line, "opaque"), "0");
  EXPECT_EQ(field(line, "extra"), "0");
  EXPECT_EQ(field(line, "clip").substr(0, 2), "0/");
  EXPECT_EQ(field(line, "color"), "ff");
  EXPECT_EQ(field(line, "mix"), "d0d");
  // The pen starts at the left and the baseline (the top plus the ascent) and moves by each
  // character's advance, as GDI measures them.
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  INT h_width = 0, e_width = 0;
  ASSERT_TRUE(GetCharWidth32W(dc, u'H', u'H', &h_width));
  ASSERT_TRUE(GetCharWidth32W(dc, u'e', u'e', &e_width));
  const long baseline = 200 + tm.tmAscent;
  EXPECT_EQ(points_of(field(line, "at")),
            (std::vector<std::pair<long, long>>{{100, baseline}, {100 + h_width, baseline}, {100 + h_width + e_width, baseline}}));
  EXPECT_EQ(take_rungs(dc), (std::vector<std::string>{"hook:TextOut:T"}));
  // The engine's font and string are gone after the call.
  EXPECT_EQ(winplat::testing::font_object_counts().fonts, 0u);
  EXPECT_EQ(winplat::testing::font_object_counts().strings, 0u);
}

TEST_F(PrinterDcTextTest, TheFontCarriesTheNameTheApplicationAskedForWhicheverFaceServesIt) {
  HDC dc = open_page();
  for (const char* face : {"Unknown Face", "@Arial", "Times New Roman"}) {
    SelectObject(dc, obj(make_font(-100, std::u16string(face, face + std::strlen(face)))));
    ASSERT_TRUE(TextOutW(dc, 100, 200, u"A", 1));
    // Names may hold spaces: the name runs up to the next field.
    const std::string line = take_text_out();
    const std::size_t begin = line.find(" face=") + 6;
    EXPECT_EQ(line.substr(begin, line.find(" charset=") - begin), face);
  }
}

// A font is realised in a character set of the face that serves it: DEFAULT_CHARSET asks for any,
// and the engine's font answers with the face's own, the one GetTextMetricsW reports.
TEST_F(PrinterDcTextTest, TheFontIsRealisedInTheCharacterSetOfItsFace) {
  struct Case {
    const char16_t* face;
    BYTE asked;
    const char* realised;
  };
  const Case cases[] = {
      {u"Arial", DEFAULT_CHARSET, "0"},
      {u"Times New Roman", DEFAULT_CHARSET, "0"},
      {u"Arial", ANSI_CHARSET, "0"},
      {u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af", DEFAULT_CHARSET, "128"},
      {u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af", SHIFTJIS_CHARSET, "128"},
  };
  HDC dc = open_page();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.realised) + " asked " + std::to_string(c.asked));
    HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, c.asked, 0, 0, 0, 0, c.face);
    fonts_.push_back(font);
    SelectObject(dc, obj(font));
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    ASSERT_TRUE(TextOutW(dc, 100, 200, u"A", 1));
    EXPECT_EQ(field(take_text_out(), "charset"), c.realised);
    EXPECT_EQ(std::to_string(tm.tmCharSet), c.realised);
  }
}

TEST_F(PrinterDcTextTest, ApplicationAdvancesLeaveDefaultPlacementAndSetThePositions) {
  HDC dc = open_page();
  const INT dx[] = {50, 70, 10};
  ASSERT_TRUE(ExtTextOutW(dc, 100, 200, 0, nullptr, u"abc", 3, dx));
  const std::string line = take_text_out();
  EXPECT_EQ(field(line, "accel"), "2");
  const auto at = points_of(field(line, "at"));
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[1].first - at[0].first, 50);
  EXPECT_EQ(at[2].first - at[1].first, 70);
}

TEST_F(PrinterDcTextTest, TheSameFontKeepsItsNumberAndAnotherSizeGetsAnother) {
  HDC dc = open_page();
  ASSERT_TRUE(TextOutW(dc, 100, 200, u"a", 1));
  const std::string first = field(take_text_out(), "uniq");
  ASSERT_TRUE(TextOutW(dc, 100, 400, u"b", 1));
  EXPECT_EQ(field(take_text_out(), "uniq"), first);
  SelectObject(dc, obj(make_font(-60, u"Arial")));
  ASSERT_TRUE(TextOutW(dc, 100, 600, u"a", 1));
  EXPECT_NE(field(take_text_out(), "uniq"), first);
}

TEST_F(PrinterDcTextTest, NinetyDegreeEscapementTurnsTheFontAndRunsTheGlyphsUpward) {
  HDC dc = open_page(make_font(-100, u"Arial", FW_NORMAL, 900));
  ASSERT_TRUE(TextOutW(dc, 500, 1000, u"Up", 2));
  const std::string line = take_text_out();
  // Notional space has y down: a quarter turn counter-clockwise gives M12 < 0 < M21.
  EXPECT_EQ(field(line, "xform"), "0-+0");
  // Default placement, vertical, reversed (the pen moves towards the top of the page).
  EXPECT_EQ(field(line, "accel"), "d");
  const auto at = points_of(field(line, "at"));
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0].first, at[1].first);
  EXPECT_LT(at[1].second, at[0].second);
}

TEST_F(PrinterDcTextTest, AWorldTransformTurnsTheFontWithIt) {
  HDC dc = open_page();
  ASSERT_TRUE(SetGraphicsMode(dc, GM_ADVANCED));
  const XFORM quarter{0, -1, 1, 0, 0, 0};  // a quarter turn counter-clockwise on the page
  ASSERT_TRUE(SetWorldTransform(dc, &quarter));
  ASSERT_TRUE(TextOutW(dc, -1000, 100, u"Up", 2));  // (100, 1000) on the page
  const std::string line = take_text_out();
  EXPECT_EQ(field(line, "xform"), "0-+0");
  const auto at = points_of(field(line, "at"));
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0].first, at[1].first);
  EXPECT_LT(at[1].second, at[0].second);
}

TEST_F(PrinterDcTextTest, BoldAndItalicAreSimulatedOnlyWhereTheFaceHasNone) {
  struct Case {
    std::u16string face;
    int weight;
    bool italic;
    const char* type;
  };
  const Case cases[] = {
      {u"Arial", FW_BOLD, false, "8004"},                             // DejaVu Sans has a bold face
      {u"\uff2d\uff33 \u30b4\u30b7\u30c3\u30af", FW_BOLD, false, "a004"},  // the Gothic face has none
      {u"Arial", FW_NORMAL, true, "c004"},                            // no italic faces at all
  };
  HDC dc = open_page();
  for (const Case& c : cases) {
    SelectObject(dc, obj(make_font(-100, c.face, c.weight, 0, c.italic)));
    ASSERT_TRUE(TextOutW(dc, 100, 200, u"A", 1));
    const std::string line = take_text_out();
    EXPECT_EQ(field(line, "type"), c.type) << line;
  }
}

TEST_F(PrinterDcTextTest, AClipOfThreeRectanglesReachesTextOutAsComplex) {
  HDC dc = open_page();
  HRGN clip = CreateRectRgn(0, 0, 150, 500);
  HRGN middle = CreateRectRgn(200, 0, 250, 500);
  HRGN right = CreateRectRgn(300, 0, 600, 500);
  CombineRgn(clip, clip, middle, RGN_OR);
  CombineRgn(clip, clip, right, RGN_OR);
  ASSERT_EQ(SelectClipRgn(dc, clip), COMPLEXREGION);
  ASSERT_TRUE(TextOutW(dc, 100, 200, u"Three", 5));
  const std::string line = take_text_out();
  EXPECT_EQ(field(line, "clip"), "3/1");
  EXPECT_EQ(field(line, "rects"), "3");
  for (HRGN r : {clip, middle, right}) DeleteObject(obj(r));
}

TEST_F(PrinterDcTextTest, TheOpaqueBoxComesFirstAndTheLinesLast) {
  HDC dc = open_page(make_font(-100, u"Arial", FW_NORMAL, 0, false, true));
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 255));
  const RECT box{50, 150, 700, 400};
  ASSERT_TRUE(ExtTextOutW(dc, 100, 200, ETO_OPAQUE, &box, u"Hi", 2, nullptr));
  const auto lines = take_draw_log();
  ASSERT_EQ(lines.size(), 4u);
  // The box, then the text's cell, both in the background colour as a pattern copy; the text;
  // the underline in the text colour.
  EXPECT_EQ(lines[0].substr(0, 6), "BitBlt");
  EXPECT_EQ(field(lines[0], "source"), "0");
  EXPECT_EQ(field(lines[0], "target"), "50,150,700,400");
  EXPECT_EQ(field(lines[0], "color"), "ff0000");
  EXPECT_EQ(field(lines[0], "rop4"), "f0f0");
  EXPECT_EQ(lines[1].substr(0, 6), "BitBlt");
  EXPECT_EQ(field(lines[1], "color"), "ff0000");
  EXPECT_EQ(lines[2].substr(0, 7), "TextOut");
  EXPECT_EQ(field(lines[2], "opaque"), "0");
  EXPECT_EQ(lines[3].substr(0, 6), "BitBlt");
  EXPECT_EQ(field(lines[3], "color"), "ff");
  EXPECT_EQ(take_rungs(dc), (std::vector<std::string>{"opaque:BitBlt:T", "opaque:BitBlt:T", "hook:TextOut:T",
                                                      "lines:BitBlt:T"}));
  // Nothing printed: no line under it.
  ::setenv(fake_driver::answers_variable, "TextOut=F;FillPath=F;BitBlt=T,T,F", 1);
  take_draw_log();
  EXPECT_FALSE(ExtTextOutW(dc, 100, 200, ETO_OPAQUE, &box, u"Hi", 2, nullptr));
  EXPECT_EQ(take_rungs(dc), (std::vector<std::string>{"opaque:BitBlt:T", "opaque:BitBlt:T", "hook:TextOut:F",
                                                      "outline:FillPath:F", "outline:FillPath:F", "region:BitBlt:F",
                                                      "failed"}));
}

// A glyph the engine cannot get the bits of for the last rung is a failure, not a blank.
TEST_F(PrinterDcTextTest, GlyphBitsTheEngineCannotGetFailTheCall) {
  HDC dc = open_page();
  ::setenv(fake_driver::answers_variable, "TextOut=F;FillPath=F;BitBlt=T", 1);
  winplat::testing::fail_from_call(winplat::testing::Fault::FontGetGlyphs, 1);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(TextOutW(dc, 100, 200, u"Hi", 2));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_NOT_ENOUGH_MEMORY});
  winplat::testing::clear_faults();
  EXPECT_TRUE(TextOutW(dc, 100, 200, u"Hi", 2));
  EXPECT_EQ(take_rungs(dc).back(), "region:BitBlt:T");
}

TEST_F(PrinterDcTextTest, DrawTextUnderlinesThePrefixedCharacterAfterTheText) {
  HDC dc = open_page();
  RECT box{100, 100, 1500, 400};
  ASSERT_GT(DrawTextW(dc, u"&File", -1, &box, DT_SINGLELINE), 0);
  EXPECT_EQ(take_hooks_called(), (std::vector<std::string>{"TextOut", "BitBlt"}));
  EXPECT_EQ(take_rungs(dc), (std::vector<std::string>{"hook:TextOut:T", "lines:BitBlt:T"}));
}

TEST_F(PrinterDcTextTest, ACharacterOutsideThe16BitRangeGoesDownLadderT) {
  HDC dc = open_page();
  // A, U+1D538 (double-struck A, as a surrogate pair), B.
  const char16_t text[] = u"A\U0001D538B";
  ASSERT_TRUE(TextOutW(dc, 100, 200, text, 4));
  const auto lines = take_draw_log();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(field(lines[0], "glyphs"), "2");
  EXPECT_EQ(field(lines[0], "text"), "AB");
  // B sits after A and the wide character, which the outline draws.
  const auto at = points_of(field(lines[0], "at"));
  INT a_width = 0;
  ASSERT_TRUE(GetCharWidth32W(dc, u'A', u'A', &a_width));
  ASSERT_EQ(at.size(), 2u);
  EXPECT_GT(at[1].first, at[0].first + a_width);
  EXPECT_EQ(lines[1].substr(0, 8), "FillPath");
  EXPECT_EQ(field(lines[1], "fill"), "2");  // winding
  EXPECT_EQ(field(lines[1], "color"), "ff");
  EXPECT_EQ(take_rungs(dc), (std::vector<std::string>{"hook:TextOut:T", "outline:FillPath:T"}));
}

// ---- Which hooks each text call reaches ----------------------------------------------------

enum class TextCall { TextOut, ExtTextOut, PolyTextOut, DrawText };

BOOL draw(TextCall call, HDC dc) {
  switch (call) {
    case TextCall::TextOut:
      return TextOutW(dc, 100, 200, u"Hi", 2);
    case TextCall::ExtTextOut:
      return ExtTextOutW(dc, 100, 200, 0, nullptr, u"Hi", 2, nullptr);
    case TextCall::PolyTextOut: {
      POLYTEXTW one{100, 200, 2, u"Hi", 0, {0, 0, 0, 0}, nullptr};
      return PolyTextOutW(dc, &one, 1);
    }
    case TextCall::DrawText: {
      RECT box{100, 200, 1000, 500};
      return DrawTextW(dc, u"Hi", 2, &box, DT_SINGLELINE | DT_NOCLIP) > 0;
    }
  }
  return FALSE;
}

struct LadderCase {
  const char* name;
  const char* hooks;
  const char* glyph_mode;  // null: the driver's default (bits)
  const char* answers;     // null: every hook draws
  std::vector<std::string> called;
  std::vector<std::string> rungs;
  bool drawn;
};

TEST_F(PrinterDcTextTest, EachTextCallReachesTheHooksTheLadderNames) {
  const std::vector<LadderCase> cases = {
      {"text hooked and drawn", hooked_text, nullptr, nullptr, {"TextOut"}, {"hook:TextOut:T"}, true},
      {"given back: outlines",
       hooked_text,
       nullptr,
       "TextOut=F",
       {"TextOut", "FillPath", "FillPath"},
       {"hook:TextOut:F", "outline:FillPath:T", "outline:FillPath:T"},
       true},
      {"one outline refused: its bits",
       hooked_text,
       nullptr,
       "TextOut=F;FillPath=F,T",
       {"TextOut", "FillPath", "FillPath", "BitBlt"},
       {"hook:TextOut:F", "outline:FillPath:F", "outline:FillPath:T", "region:BitBlt:T"},
       true},
      {"text not hooked",
       unhooked_text,
       nullptr,
       nullptr,
       {"FillPath", "FillPath"},
       {"outline:FillPath:T", "outline:FillPath:T"},
       true},
      {"the driver asks for outlines",
       hooked_text,
       "2",
       nullptr,
       {"FillPath", "FillPath"},
       {"outline:FillPath:T", "outline:FillPath:T"},
       true},
      {"no path hook: bits", "401", nullptr, nullptr, {"BitBlt"}, {"region:BitBlt:T"}, true},
      {"error from the text hook", hooked_text, nullptr, "TextOut=E", {"TextOut"}, {"hook:TextOut:E"}, false},
      {"error from an outline",
       unhooked_text,
       nullptr,
       "FillPath=E",
       {"FillPath"},
       {"outline:FillPath:E"},
       false},
      {"everything refused",
       unhooked_text,
       nullptr,
       "FillPath=F;BitBlt=F",
       {"FillPath", "FillPath", "BitBlt"},
       {"outline:FillPath:F", "outline:FillPath:F", "region:BitBlt:F", "failed"},
       false},
      {"nothing hooked", "0", nullptr, nullptr, {}, {"failed"}, false},
  };
  for (const LadderCase& c : cases) {
    for (const TextCall call : {TextCall::TextOut, TextCall::ExtTextOut, TextCall::PolyTextOut, TextCall::DrawText}) {
      SCOPED_TRACE(std::string(c.name) + ", call " + std::to_string(static_cast<int>(call)));
      ::setenv(fake_driver::hooks_variable, c.hooks, 1);
      if (c.glyph_mode != nullptr) {
        ::setenv(fake_driver::glyph_mode_variable, c.glyph_mode, 1);
      } else {
        ::unsetenv(fake_driver::glyph_mode_variable);
      }
      if (c.answers != nullptr) {
        ::setenv(fake_driver::answers_variable, c.answers, 1);
      } else {
        ::unsetenv(fake_driver::answers_variable);
      }
      HDC dc = open_page();
      EXPECT_EQ(draw(call, dc) != FALSE, c.drawn);
      if (!c.drawn) {
        EXPECT_EQ(GetLastError(), c.answers != nullptr && std::string(c.answers).find('E') != std::string::npos
                                      ? static_cast<DWORD>(ERROR_INVALID_FUNCTION)
                                      : static_cast<DWORD>(ERROR_NOT_SUPPORTED));
      }
      EXPECT_EQ(take_hooks_called(), c.called);
      EXPECT_EQ(take_rungs(dc), c.rungs);
      EXPECT_EQ(winplat::testing::font_object_counts().fonts, 0u);
      EXPECT_EQ(winplat::testing::font_object_counts().strings, 0u);
      EndPage(dc_);
      EndDoc(dc_);
      DeleteDC(dc_);
      dc_ = nullptr;
    }
  }
}

// ---- Glyph bits ------------------------------------------------------------------------------

TEST_F(PrinterDcTextTest, GlyphBitsEqualWhatAMemoryDcDrawsForTheSameText) {
  const std::u16string text = u"Wgjq&%@";
  for (const std::u16string& face : {std::u16string(u"Times New Roman"), std::u16string(u"Arial")}) {
    SCOPED_TRACE(std::string(face.begin(), face.end()));
    HFONT font = make_font(-40, face);
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(memory, 400, 100);
    SelectObject(memory, obj(bitmap));
    SelectObject(memory, obj(font));
    RECT all{0, 0, 400, 100};
    FillRect(memory, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, RGB(0, 0, 0));
    ASSERT_TRUE(TextOutW(memory, 20, 20, text.c_str(), static_cast<int>(text.size())));
    std::set<std::pair<long, long>> drawn;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 400; ++x) {
        if (GetPixel(memory, x, y) == RGB(0, 0, 0)) drawn.emplace(x, y);
      }
    }
    DeleteDC(memory);
    DeleteObject(obj(bitmap));

    HDC dc = open_page(font);
    take_text_dots();
    ASSERT_TRUE(TextOutW(dc, 20, 20, text.c_str(), static_cast<int>(text.size())));
    ASSERT_GT(drawn.size(), 100u);
    EXPECT_EQ(take_text_dots(), drawn);
    EndPage(dc_);
    EndDoc(dc_);
    DeleteDC(dc_);
    dc_ = nullptr;
  }
}

}  // namespace
