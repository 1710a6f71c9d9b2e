// Tests of text watermarks: the calls print mode makes on a page (the recording DC's journal),
// the font per mode, the frames, the reported box, what the drawing leaves on a white memory DC,
// and that a failed drawing leaves the DC and the object tables as they were.
#include "watermark_fixture.h"

#include <winplat/kernel.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/gdi_journal.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>

namespace {

using namespace watermark_test;
using winplat::testing::GdiCall;
using winplat::testing::RecordingDc;

using Dot = std::pair<int, int>;
using Dots = std::set<Dot>;

constexpr std::int64_t kPatternStyle = BS_PATTERN;
constexpr std::int64_t kSolidStyle = BS_SOLID;
constexpr std::int64_t kNullPenStyle = PS_NULL;

class TextWatermark : public ::testing::Test {
 protected:
  winplat::testing::MachineRoot root_;
};

// The last brush and pen selected before the index'th call.
std::vector<std::int64_t> selected_before(const std::vector<GdiCall>& calls, std::size_t index, std::int64_t kind) {
  for (std::size_t i = index; i-- > 0;) {
    if (calls[i].name == "SelectObject" && !calls[i].args.empty() && calls[i].args[0] == kind) return calls[i].args;
  }
  return {};
}

std::size_t index_of(const std::vector<GdiCall>& calls, std::string_view name, std::size_t from = 0) {
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].name == name) return i;
  }
  return calls.size();
}

// Prints the watermark on a 800 x 600 page at 600 dpi: the journal of the drawing.
std::vector<GdiCall> print_journal(const WMKINFO& info, DWORD* result = nullptr, WMKBOX* box = nullptr) {
  RecordingDc page(800, 600, 600);
  WMK_Init(&info, 300);
  const DWORD r = WMK_Draw(page.dc(), nullptr, box);
  if (result != nullptr) *result = r;
  return page.take();
}

// ---- Print mode ------------------------------------------------------------------------------------

// XOR rectangle over the page, the letters ANDed with the pattern (black on white), XOR again.
TEST_F(TextWatermark, PrintModeMasksTheLettersBetweenTwoXorRectangles) {
  DWORD result = 0;
  const std::vector<GdiCall> calls = print_journal(text_info(), &result);
  ASSERT_NE(result, 0u) << listing(calls);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().text(), "SaveDC()");
  EXPECT_EQ(calls.back().text(), "RestoreDC(1)");

  const auto key = only(calls, {"SetROP2", "Rectangle", "SetTextColor", "SetBkColor", "SetPolyFillMode", "FillPath",
                                "Polygon", "Ellipse", "StrokePath"});
  std::vector<std::string> texts;
  for (const auto& c : key) texts.push_back(c.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"SetROP2(7)", "Rectangle(0, 0, 801, 601)", "SetTextColor(0)",
                                             "SetBkColor(16777215)", "SetROP2(9)", "SetPolyFillMode(2)", "FillPath()",
                                             "SetROP2(7)", "Rectangle(0, 0, 801, 601)"}))
      << listing(calls);

  // The brushes: the colour for both rectangles, the 8 x 8 pattern for the letters; no pen.
  const std::size_t first_xor = index_of(calls, "Rectangle");
  const std::size_t fill = index_of(calls, "FillPath");
  const std::size_t second_xor = index_of(calls, "Rectangle", fill);
  EXPECT_EQ(selected_before(calls, first_xor, 2), (std::vector<std::int64_t>{2, kSolidStyle, kRed}));
  EXPECT_EQ(selected_before(calls, second_xor, 2), (std::vector<std::int64_t>{2, kSolidStyle, kRed}));
  EXPECT_EQ(selected_before(calls, fill, 2),
            (std::vector<std::int64_t>{2, kPatternStyle, 0, 8, 8, 0x7F, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}));
  for (const std::size_t at : {first_xor, fill, second_xor}) {
    EXPECT_EQ(selected_before(calls, at, 1).at(1), kNullPenStyle);
  }
  // The font: 10 points at the page's 600 dpi, upright, regular, outline precision.
  EXPECT_EQ(selected_before(calls, index_of(calls, "TextOutW"), 6),
            (std::vector<std::int64_t>{6, -83, 0, 0, 0, FW_NORMAL, 0, OUT_OUTLINE_PRECIS}));
}

// The path fetched once is replayed run by run: each run of lines is one PolylineTo, each run of
// Beziers one PolyBezierTo, every point once, and the last figure closed.
TEST_F(TextWatermark, ThePathIsReplayedInRunsOfOneKind) {
  const std::vector<GdiCall> calls = print_journal(text_info(u"R&B 8%"));
  const std::size_t query = index_of(calls, "GetPath");
  ASSERT_LT(query + 1, calls.size());
  EXPECT_EQ(calls[query].text(), "GetPath(0)");
  const std::int64_t points = calls[query + 1].args.at(0);
  EXPECT_GT(points, 0);
  const std::size_t begin = index_of(calls, "BeginPath", query);
  const std::size_t end = index_of(calls, "EndPath", begin);
  ASSERT_LT(end, calls.size());
  std::int64_t replayed = 0;
  std::string previous;
  int figures = 0;
  for (std::size_t i = begin + 1; i < end; ++i) {
    const GdiCall& c = calls[i];
    if (c.name == "MoveToEx") {
      ++replayed, ++figures;
    } else if (c.name == "PolylineTo" || c.name == "PolyBezierTo") {
      EXPECT_NE(c.name, previous) << "two runs of one kind in a row at call " << i;
      replayed += c.args.at(0);
      if (c.name == "PolyBezierTo") {
        EXPECT_EQ(c.args.at(0) % 3, 0);
      }
    } else {
      EXPECT_EQ(c.name, "CloseFigure");
      EXPECT_EQ(i + 1, end) << "only the last figure is closed";
    }
    previous = c.name;
  }
  EXPECT_EQ(replayed, points);
  EXPECT_GE(figures, 6);  // R, &, B, 8, % and its rings
  EXPECT_EQ(calls[end - 1].name, "CloseFigure");
}

TEST_F(TextWatermark, OpaqueLettersAreAndedWithTheColourItself) {
  WMKINFO info = text_info();
  info.wiOpaque = 1;
  const std::vector<GdiCall> calls = print_journal(info);
  EXPECT_EQ(selected_before(calls, index_of(calls, "FillPath"), 2), (std::vector<std::int64_t>{2, kSolidStyle, kRed}));
}

struct FrameCase {
  const char* name;
  BYTE frame;
  std::vector<std::string> key;  // the raster operations and shapes, in order
};

TEST_F(TextWatermark, PrintModeFrames) {
  const std::vector<std::string> letters = {"SetROP2(7)", "Rectangle", "SetROP2(9)", "SetPolyFillMode(2)", "FillPath",
                                            "SetROP2(7)", "Rectangle"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> out = letters;
    out.insert(out.end(), more.begin(), more.end());
    return out;
  };
  const FrameCase cases[] = {
      {"plain letters", WMK_FRAME_NONE, letters},
      {"rectangle ring", WMK_FRAME_RECTANGLE,
       with({"SetROP2(7)", "Rectangle", "SetROP2(9)", "SetPolyFillMode(1)", "Polygon", "SetROP2(7)", "Rectangle"})},
      {"circle ring", WMK_FRAME_CIRCLE,
       with({"SetROP2(7)", "Rectangle", "SetROP2(9)", "SetPolyFillMode(1)", "FillPath", "SetROP2(7)", "Rectangle"})},
      {"outline letters", WMK_FRAME_OUTLINE, {"SetROP2(9)"}},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    WMKINFO info = text_info();
    info.wiFrame = c.frame;
    const std::vector<GdiCall> calls = print_journal(info);
    std::vector<std::string> key;
    for (const auto& call : only(calls, {"SetROP2", "Rectangle", "SetPolyFillMode", "FillPath", "Polygon", "Ellipse",
                                         "StrokePath"})) {
      key.push_back(call.name == "SetROP2" || call.name == "SetPolyFillMode" ? call.text() : call.name);
    }
    EXPECT_EQ(key, c.key) << listing(calls);
  }
}

// The ring polygon: the text box from TL round to TL, then the frame box from FTL round to FTL.
TEST_F(TextWatermark, TheRectangleRingIsOnePolygonOfBothBoxes) {
  WMKINFO info = text_info();
  info.wiFrame = WMK_FRAME_RECTANGLE;
  WMKBOX box{};
  DWORD result = 0;
  const std::vector<GdiCall> calls = print_journal(info, &result, &box);
  const auto polygons = only(calls, {"Polygon"});
  ASSERT_EQ(polygons.size(), 1u);
  const std::vector<std::int64_t>& p = polygons[0].args;
  ASSERT_EQ(p.size(), 21u);
  EXPECT_EQ(p[0], 10);
  const auto point = [&](int i) { return std::make_pair(p[1 + 2 * i], p[2 + 2 * i]); };
  // Upright: m = 3 at 10 points and 600 dpi; the frame box at the page's corner.
  const std::int64_t width = LOWORD(result), height = HIWORD(result);
  EXPECT_EQ(point(0), (std::pair<std::int64_t, std::int64_t>{3, 3}));
  EXPECT_EQ(point(4), point(0));
  EXPECT_EQ(point(2), std::make_pair(width - 3, height - 3));
  EXPECT_EQ(point(5), (std::pair<std::int64_t, std::int64_t>{0, 0}));
  EXPECT_EQ(point(7), std::make_pair(width, height));
  EXPECT_EQ(point(9), point(5));
}

// The circle ring's path: from the top of the box, the outer ellipse, down by the margin, the
// inner ellipse, back up: four Beziers each, with the quarter-turn constant 0.5522847.
TEST_F(TextWatermark, TheCircleRingIsTwoEllipsesFromTheTop) {
  WMKINFO info = text_info();
  info.wiFrame = WMK_FRAME_CIRCLE;
  const std::vector<GdiCall> calls = print_journal(info);
  const std::size_t fill = index_of(calls, "FillPath");
  const std::size_t ring_fill = index_of(calls, "FillPath", fill + 1);
  ASSERT_LT(ring_fill, calls.size());
  const std::size_t begin = index_of(calls, "BeginPath", fill);
  std::vector<std::string> shape;
  for (std::size_t i = begin + 1; i < ring_fill; ++i) shape.push_back(calls[i].name);
  EXPECT_EQ(shape, (std::vector<std::string>{"MoveToEx", "PolyBezierTo", "PolyBezierTo", "PolyBezierTo", "PolyBezierTo",
                                             "LineTo", "PolyBezierTo", "PolyBezierTo", "PolyBezierTo", "PolyBezierTo",
                                             "LineTo", "CloseFigure", "EndPath"}));
  const auto& move = calls[begin + 1].args;
  const auto& first = calls[begin + 2].args;
  const auto& down = calls[begin + 6].args;
  const std::int64_t x = move[0], y = move[1];
  const std::int64_t m = down[1] - y;
  EXPECT_EQ(m, 3);
  EXPECT_EQ(down[0], x);
  // The first quarter ends at the left of the circle, half the box down: (x - rx, y + ry), and its
  // first control point lies K * rx left of the top.
  const std::int64_t rx = x - first[5];
  EXPECT_EQ(first[6], y + rx);  // a circle: rx = ry
  EXPECT_EQ(first[1], static_cast<std::int64_t>(x - 0.5522847 * rx));
  // The inner ellipse's first quarter, from (x, y + m) with radii shrunk by m.
  const auto t = [](double v) { return static_cast<std::int64_t>(v); };
  const double k = 0.5522847;
  const std::int64_t inner = rx - m, top = y + m;
  EXPECT_EQ(calls[begin + 7].args, (std::vector<std::int64_t>{3, t(x - k * inner), top, x - inner,
                                                              t(top + inner - k * inner), x - inner, top + inner}));
}

// Outline letters: every figure drawn with a 5-dot pen and closed by a line back to its start.
TEST_F(TextWatermark, OutlineLettersCloseEveryFigure) {
  WMKINFO info = text_info(u"OH");
  info.wiFrame = WMK_FRAME_OUTLINE;
  const std::vector<GdiCall> calls = print_journal(info);
  const std::size_t query = index_of(calls, "GetPath");
  EXPECT_EQ(selected_before(calls, index_of(calls, "MoveToEx", query), 1),
            (std::vector<std::int64_t>{1, PS_SOLID, 5, kRed}));
  std::vector<std::int64_t> start;
  int closed = 0;
  for (std::size_t i = query + 2; i < calls.size(); ++i) {
    if (calls[i].name == "MoveToEx") {
      if (!start.empty()) {
        EXPECT_EQ(calls[i - 1].text(), "LineTo(" + std::to_string(start[0]) + ", " + std::to_string(start[1]) + ")");
        ++closed;
      }
      start = calls[i].args;
    }
  }
  EXPECT_GE(closed, 2);  // O has two rings, H one
  EXPECT_EQ(index_of(calls, "FillPath"), calls.size());
}

// ---- Fonts ----------------------------------------------------------------------------------------

struct FontCase {
  const char* name;
  bool print;
  WORD size, style;
  SHORT angle;
  int resolution;  // preview: given to WMK_Init; print: the page's
  std::vector<std::int64_t> font;  // height, width, escapement, orientation, weight, italic, precision
};

TEST_F(TextWatermark, TheFontPerModeSizeAndStyle) {
  const FontCase cases[] = {
      {"preview at 96 dpi", false, 10, 0, 0, 96, {-13, 0, 0, 0, FW_NORMAL, 0, OUT_TT_ONLY_PRECIS}},
      {"print at 600 dpi", true, 10, 0, 0, 600, {-83, 0, 0, 0, FW_NORMAL, 0, OUT_OUTLINE_PRECIS}},
      {"bold italic turned", false, 36, 3, 45, 150, {-75, 0, 450, 0, FW_BOLD, 1, OUT_TT_ONLY_PRECIS}},
      {"too small for a dot", false, 1, 0, 0, 30, {-1, 0, 0, 0, FW_NORMAL, 0, OUT_TT_ONLY_PRECIS}},
      {"size 0", true, 0, 2, 270, 300, {-1, 0, 2700, 0, FW_NORMAL, 1, OUT_OUTLINE_PRECIS}},
  };
  for (const FontCase& c : cases) {
    SCOPED_TRACE(c.name);
    WMKINFO info = text_info();
    info.wiSize = c.size;
    info.wiStyle = c.style;
    info.wiAngle = c.angle;
    RecordingDc dc(400, 300, c.print ? c.resolution : 0);
    WMK_Init(&info, static_cast<WORD>(c.resolution));
    const RECT target{0, 0, 400, 300};
    WMK_Draw(dc.dc(), c.print ? nullptr : &target, nullptr);
    const auto calls = dc.take();
    std::vector<std::int64_t> font = selected_before(calls, index_of(calls, "TextOutW"), 6);
    ASSERT_FALSE(font.empty()) << listing(calls);
    font.erase(font.begin());
    EXPECT_EQ(font, c.font);
  }
}

// Italic text is measured a quarter of its height wider than the font says.
TEST_F(TextWatermark, ItalicTextIsLaidOutAQuarterOfItsHeightWider) {
  for (const WORD style : {0, 2}) {
    SCOPED_TRACE(style);
    WMKINFO info = text_info(u"Watermark");
    info.wiStyle = style;
    info.wiSize = 20;
    RecordingDc dc(600, 200);
    WMK_Init(&info, 150);
    const RECT target{0, 0, 600, 200};
    WMKBOX box{};
    ASSERT_NE(WMK_Draw(dc.dc(), &target, &box), 0u);

    // The platform's own measure of the same font.
    LOGFONTW lf = info.wiFont;
    lf.lfHeight = -MulDiv(20, 150, 72);
    lf.lfItalic = style != 0;
    lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    HFONT font = CreateFontIndirectW(&lf);
    HDC measure = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(measure, reinterpret_cast<HGDIOBJ>(font));
    SIZE extent{};
    GetTextExtentPoint32W(measure, u"Watermark", 9, &extent);
    SelectObject(measure, old);
    DeleteDC(measure);
    DeleteObject(reinterpret_cast<HGDIOBJ>(font));

    EXPECT_EQ(box.wbTextRight - box.wbTextLeft, extent.cx + (style != 0 ? extent.cy / 4 : 0));
    EXPECT_EQ(box.wbTextBottom - box.wbTextTop, extent.cy);
  }
}

// ---- The reported box -----------------------------------------------------------------------------

TEST_F(TextWatermark, ThePreviewBoxAtTheTopLeftAnchor) {
  WMKINFO info = text_info();
  info.wiAnchor = 1;
  info.wiOffsetX = 7;
  info.wiOffsetY = 9;
  RecordingDc dc(500, 300);
  WMK_Init(&info, 96);
  const RECT target{20, 30, 420, 280};
  WMKBOX box{};
  const DWORD result = WMK_Draw(dc.dc(), &target, &box);
  // Placed at the target's corner plus the offsets; the text starts there.
  EXPECT_EQ(box.wbTextLeft, 27);
  EXPECT_EQ(box.wbTextTop, 39);
  EXPECT_EQ(box.wbOriginX, 7);
  EXPECT_EQ(box.wbOriginY, 9);
  // The frame corner with the 2-dot margin: 2 across and 3 up once truncated.
  EXPECT_EQ(box.wbLeft, 25);
  EXPECT_EQ(box.wbTop, 36);
  EXPECT_EQ(box.wbAnchorX, 27);
  EXPECT_EQ(box.wbAnchorY, 39);
  EXPECT_EQ(box.wbOppositeX, box.wbTextRight);
  EXPECT_EQ(box.wbOppositeY, box.wbTextBottom);
  // The drawn box is the frame box: 2 dots either side across; down, from 3 above the text
  // (truncated as above) to H + 4 below that corner, 1 below the text.
  EXPECT_EQ(LOWORD(result), box.wbTextRight - box.wbTextLeft + 4);
  EXPECT_EQ(HIWORD(result), box.wbTextBottom - box.wbTextTop + 4);
}

TEST_F(TextWatermark, ThePrintBoxWritesOnlyItsFirstFourValues) {
  WMKINFO info = text_info();
  info.wiAnchor = 3;
  info.wiAngle = 90;
  WMKBOX box;
  std::fill_n(&box.wbOriginX, 12, -7);
  DWORD result = 0;
  print_journal(info, &result, &box);
  ASSERT_NE(result, 0u);
  const LONG width = LOWORD(result), height = HIWORD(result);
  // At 90 degrees the box stands: its width is the text's height plus both margins (m = 3),
  // which is the correction the top-right anchor needs.
  EXPECT_EQ(box.wbOriginX, width);
  EXPECT_EQ(box.wbOriginY, 0);
  EXPECT_GT(height, width);
  EXPECT_EQ(box.wbLeft, 3);
  EXPECT_EQ(box.wbTop, 3);
  for (const LONG* v = &box.wbTextLeft; v <= &box.wbOppositeY; ++v) EXPECT_EQ(*v, -7);
}

// ---- What the drawing leaves on a white memory DC ------------------------------------------------

Dots coloured(const RecordingDc& dc, COLORREF background, std::vector<COLORREF>* others = nullptr) {
  Dots dots;
  for (int y = 0; y < dc.height(); ++y) {
    for (int x = 0; x < dc.width(); ++x) {
      const COLORREF c = dc.pixel(x, y);
      if (c == background) continue;
      dots.emplace(x, y);
      if (others != nullptr && c != kRed) others->push_back(c);
    }
  }
  return dots;
}

// The letters as the platform fills their outline at (x, y) in the same font, black on white.
Dots letters(const WMKINFO& info, int height, int x, int y, int width, int page_height) {
  RecordingDc dc(width, page_height);
  LOGFONTW lf = info.wiFont;
  lf.lfHeight = height;
  lf.lfEscapement = info.wiAngle * 10;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old_font = SelectObject(dc.dc(), reinterpret_cast<HGDIOBJ>(font));
  HGDIOBJ old_pen = SelectObject(dc.dc(), GetStockObject(NULL_PEN));
  HGDIOBJ old_brush = SelectObject(dc.dc(), GetStockObject(BLACK_BRUSH));
  SetBkMode(dc.dc(), TRANSPARENT);
  SetPolyFillMode(dc.dc(), WINDING);
  BeginPath(dc.dc());
  TextOutW(dc.dc(), x, y, info.wiText, lstrlenW(info.wiText));
  EndPath(dc.dc());
  FillPath(dc.dc());
  SelectObject(dc.dc(), old_font);
  SelectObject(dc.dc(), old_pen);
  SelectObject(dc.dc(), old_brush);
  DeleteObject(reinterpret_cast<HGDIOBJ>(font));
  return coloured(dc, kWhite);
}

Dots grown(const Dots& dots) {
  Dots out;
  for (const auto& [x, y] : dots) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) out.emplace(x + dx, y + dy);
    }
  }
  return out;
}

Dots shrunk(const Dots& dots) {
  Dots out;
  for (const auto& [x, y] : dots) {
    bool inner = true;
    for (int dy = -1; dy <= 1 && inner; ++dy) {
      for (int dx = -1; dx <= 1 && inner; ++dx) inner = dots.contains({x + dx, y + dy});
    }
    if (inner) out.emplace(x, y);
  }
  return out;
}

// The pattern's 0 bits, which take the colour: the first dot of row 0 and every dot of the odd rows.
bool on_pattern_zero(int x, int y) { return y % 8 % 2 == 1 || (y % 8 == 0 && x % 8 == 0); }

TEST_F(TextWatermark, PrintedOnWhiteOnlyTheLettersTakeTheColour) {
  for (const BYTE opaque : {1, 0}) {
    SCOPED_TRACE(opaque != 0 ? "opaque" : "see-through");
    WMKINFO info = text_info(u"HOW");
    info.wiOpaque = opaque;
    info.wiSize = 24;
    info.wiAngle = 20;
    RecordingDc page(420, 260, 300);
    WMK_Init(&info, 300);
    ASSERT_NE(WMK_Draw(page.dc(), nullptr, nullptr), 0u);
    const auto calls = page.take();
    const GdiCall& text = calls.at(index_of(calls, "TextOutW"));

    std::vector<COLORREF> others;
    const Dots drawn = coloured(page, kWhite, &others);
    EXPECT_TRUE(others.empty()) << "a dot neither white nor the colour: " << (others.empty() ? 0 : others[0]);
    const Dots reference =
        letters(info, -MulDiv(24, 300, 72), static_cast<int>(text.args[0]), static_cast<int>(text.args[1]), 420, 260);
    ASSERT_GT(reference.size(), 1000u);
    // Nothing outside the letters changes (a dot of slack for the outline's rounding).
    const Dots near_letters = grown(reference);
    for (const Dot& d : drawn) ASSERT_TRUE(near_letters.contains(d)) << d.first << ", " << d.second;
    // Inside them: every dot, or only the pattern's 0 bits, takes the colour.
    std::size_t inside = 0, expected = 0;
    for (const Dot& d : shrunk(reference)) {
      if (opaque == 0 && !on_pattern_zero(d.first, d.second)) {
        EXPECT_FALSE(drawn.contains(d)) << d.first << ", " << d.second;
        continue;
      }
      ++expected;
      inside += drawn.contains(d) ? 1 : 0;
    }
    EXPECT_GE(inside * 100, expected * 99) << inside << " of " << expected;
    if (opaque == 0) {
      for (const Dot& d : drawn) EXPECT_TRUE(on_pattern_zero(d.first, d.second)) << d.first << ", " << d.second;
    }
  }
}

// In the preview the letters are ANDed with the colour when see-through, so the page shows through.
TEST_F(TextWatermark, PreviewSeeThroughLettersMaskThePageAndStayInTheTarget) {
  WMKINFO info = text_info(u"WIDE WATERMARK");
  info.wiSize = 40;
  RecordingDc dc(400, 240);
  HBRUSH grey = CreateSolidBrush(0x808080);
  const RECT all{0, 0, 400, 240};
  FillRect(dc.dc(), &all, grey);
  DeleteObject(reinterpret_cast<HGDIOBJ>(grey));
  WMK_Init(&info, 96);
  const RECT target{60, 50, 300, 190};
  ASSERT_NE(WMK_Draw(dc.dc(), &target, nullptr), 0u);
  std::size_t masked = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 400; ++x) {
      const COLORREF c = dc.pixel(x, y);
      const bool in_target = x >= 60 && x < 300 && y >= 50 && y < 190;
      if (!in_target) {
        ASSERT_EQ(c, 0x808080u) << x << ", " << y;
      }
      if (c != 0x808080u) {
        ASSERT_EQ(c, 0x000080u) << x << ", " << y;  // grey AND red
        ++masked;
      }
    }
  }
  EXPECT_GT(masked, 500u);
}

// On white paper a see-through watermark prints its colour on about half the dots of the letters;
// the preview fills the letters with the tone that gives, and an opaque one with the colour.
TEST_F(TextWatermark, ThePreviewShowsTheToneASeeThroughWatermarkPrints) {
  for (const BYTE opaque : {0, 1}) {
    SCOPED_TRACE(opaque != 0 ? "opaque" : "see-through");
    WMKINFO info = text_info(u"HOW");
    info.wiOpaque = opaque;
    info.wiSize = 24;
    RecordingDc page(420, 260, 300);
    WMK_Init(&info, 300);
    ASSERT_NE(WMK_Draw(page.dc(), nullptr, nullptr), 0u);
    const auto calls = page.take();
    const GdiCall& text = calls.at(index_of(calls, "TextOutW"));
    const Dots printed = coloured(page, kWhite);
    const Dots inside = shrunk(
        letters(info, -MulDiv(24, 300, 72), static_cast<int>(text.args[0]), static_cast<int>(text.args[1]), 420, 260));
    ASSERT_GT(inside.size(), 1000u);
    std::size_t inked = 0;
    for (const Dot& d : inside) inked += printed.contains(d) ? 1 : 0;
    // Red on white: green and blue are 0 on an inked dot and 255 on the others.
    const double printed_green = 255.0 * static_cast<double>(inside.size() - inked) / static_cast<double>(inside.size());

    RecordingDc preview(420, 260);
    WMK_Init(&info, 300);
    const RECT target{0, 0, 420, 260};
    ASSERT_NE(WMK_Draw(preview.dc(), &target, nullptr), 0u);
    std::size_t filled = 0;
    for (const Dot& d : shrunk(coloured(preview, kWhite))) {
      const COLORREF c = preview.pixel(d.first, d.second);
      ASSERT_EQ(GetRValue(c), 255);
      ASSERT_NEAR(GetGValue(c), printed_green, 6.0) << d.first << ", " << d.second;
      ASSERT_EQ(GetBValue(c), GetGValue(c));
      ++filled;
    }
    EXPECT_GT(filled, 1000u);
  }
}

// ---- Failures leave nothing behind ---------------------------------------------------------------

TEST_F(TextWatermark, AFailedDrawingLeavesTheDcAndTheTablesAsTheyWere) {
  // The first block is the working copy of the font, the next two the path's points and types.
  for (const unsigned failing : {1u, 2u, 3u}) {
    SCOPED_TRACE(failing);
    for (const BYTE frame : {WMK_FRAME_NONE, WMK_FRAME_OUTLINE}) {
      WMKINFO info = text_info();
      info.wiFrame = frame;
      RecordingDc page(300, 200, 300);
      WMK_Init(&info, 300);
      const std::size_t objects = winplat::testing::live_gdi_object_count();
      const auto blocks = winplat::testing::global_memory_counts().live_blocks;
      winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, failing);
      EXPECT_EQ(WMK_Draw(page.dc(), nullptr, nullptr), 0u);
      winplat::testing::clear_faults();
      EXPECT_EQ(winplat::testing::live_gdi_object_count(), objects);
      EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, blocks);
      const auto calls = page.take();
      EXPECT_EQ(calls.back().text(), "RestoreDC(1)");
      EXPECT_EQ(GetROP2(page.dc()), R2_COPYPEN);
      EXPECT_EQ(GetBkMode(page.dc()), OPAQUE);
      EXPECT_EQ(coloured(page, kWhite).size(), 0u);
    }
  }
}

TEST_F(TextWatermark, ASuccessfulDrawingDeletesWhatItMade) {
  for (const BYTE frame : {WMK_FRAME_NONE, WMK_FRAME_RECTANGLE, WMK_FRAME_CIRCLE, WMK_FRAME_OUTLINE}) {
    SCOPED_TRACE(static_cast<int>(frame));
    WMKINFO info = text_info();
    info.wiFrame = frame;
    RecordingDc page(300, 200, 300);
    WMK_Init(&info, 300);
    const std::size_t objects = winplat::testing::live_gdi_object_count();
    const auto blocks = winplat::testing::global_memory_counts().live_blocks;
    EXPECT_NE(WMK_Draw(page.dc(), nullptr, nullptr), 0u);
    const RECT target{10, 10, 290, 190};
    EXPECT_NE(WMK_Draw(page.dc(), &target, nullptr), 0u);
    EXPECT_EQ(winplat::testing::live_gdi_object_count(), objects);
    EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, blocks);
  }
}

// ---- A picture for eyes ---------------------------------------------------------------------------

// A 45-degree outlined watermark on an A4 page at 150 dpi, as the page preview shows one (the
// preview control draws it the same way into its page picture).
TEST_F(TextWatermark, APictureOfAnOutlinedWatermarkAtFortyFiveDegrees) {
  constexpr int kWidth = 1240, kHeight = 1754;
  WMKINFO info = text_info(u"CONFIDENTIAL");
  info.wiFrame = WMK_FRAME_OUTLINE;
  info.wiAngle = 45;
  info.wiSize = 72;
  info.wiStyle = 1;
  info.wiOpaque = 1;
  info.wiColor = 0xC08040;
  RecordingDc page(kWidth, kHeight);
  WMK_Init(&info, 150);
  const RECT target{0, 0, kWidth, kHeight};
  WMKBOX box{};
  ASSERT_NE(WMK_Draw(page.dc(), &target, &box), 0u);

  std::vector<std::uint32_t> dots(static_cast<std::size_t>(kWidth) * kHeight);
  int left = kWidth, right = 0, top = kHeight, bottom = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const COLORREF c = page.pixel(x, y);
      dots[static_cast<std::size_t>(y) * kWidth + x] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
      if (c != kWhite) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  const char* build = std::getenv("QUMOC_BUILD_DIR");
  const std::filesystem::path folder =
      std::filesystem::path(build != nullptr ? build : std::filesystem::temp_directory_path().string()) / "pictures";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(winplat::testing::write_png(folder / "watermark_outlined_45.png", dots, kWidth, kHeight));

  // Centred on the page and turned half-way: the ink is about as wide as it is high, rising to
  // the right (the first letter at the lower left).
  EXPECT_NEAR((left + right) / 2.0, kWidth / 2.0, 30);
  EXPECT_NEAR((top + bottom) / 2.0, kHeight / 2.0, 30);
  EXPECT_NEAR(right - left, bottom - top, 60);
  EXPECT_GT(right - left, 600);
  EXPECT_LT(box.wbAnchorX - kWidth / 2, 3);
  EXPECT_GT(box.wbTextTop, box.wbAnchorY);  // the text starts below the centre, at the left
}

}  // namespace
