// The renderer as the oracle of the back end's drawing: jobs run through the Dl* operations
// into a spooler printer, and the pages the printer would draw from the spooled stream are
// compared with the drawing asked for.
//
// Text: a string's glyphs must appear where the page puts them, whatever the page's turn,
// drawn from text objects (the printer's font cache) or from glyph runs (spans, for fonts
// too large for that cache), with each band drawing only into its own rows.
#include "qumoc/render.h"

#include "grback/entry/dispatch.h"
#include "grback/memory/pool.h"

#include <pdlgen/dlapi.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Dot = std::pair<int, int>;
using Dots = std::set<Dot>;
using Bytes = std::vector<BYTE>;

constexpr char16_t kPrinterName[] = u"QUMO-C Render Test";
constexpr DWORD kLargeBudget = 0x400000;
// A third of it is below the cost of any glyph: every font by face is drawn as glyph runs.
constexpr DWORD kTinyFontBudget = 90;
constexpr DLATTRIB kTextAttrib{13, 1, 0, 0x00102030, 0x00FFFFFF, 0, 0};
constexpr qumoc::Colour kTextColour{0x30, 0x20, 0x10};

constexpr LONG kPageWidth = 320;   // as the graphics driver draws it
constexpr LONG kPageHeight = 448;
constexpr SHORT kBandHeight = 64;

// A glyph bitmap, 16 dots wide, from rows of '#' and '.'.
struct Bitmap {
  int width = 16;
  int height = 0;
  Bytes bits;

  explicit Bitmap(const std::vector<std::string>& rows) : height(static_cast<int>(rows.size())) {
    bits.assign(static_cast<std::size_t>(2 * height), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#') {
          bits[static_cast<std::size_t>(2 * y + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
      }
    }
  }
  bool dot(int x, int y) const { return (bits[static_cast<std::size_t>(2 * y + x / 8)] >> (7 - x % 8) & 1) != 0; }
};

// Two glyphs that look different turned every way.
const Bitmap kGlyphA({
    ".##############.",
    ".#..............",
    ".#..............",
    ".#######........",
    ".#..............",
    ".#..............",
    ".#..........#...",
    ".#..............",
});
const Bitmap kGlyphB({
    "#...............",
    "##..............",
    "#.#.............",
    "#..#............",
    "#...#...........",
    "#....#..........",
    "#.....#.........",
    "###############.",
});

struct GlyphMetrics {
  WORD code;
  const Bitmap* bitmap;
  SHORT offset_x;
  SHORT offset_y;  // of the bitmap's top above the baseline
  SHORT ascent;
  WORD cell_width;
};
const GlyphMetrics kGlyphs[] = {{'A', &kGlyphA, 2, 9, 11, 20}, {'B', &kGlyphB, 1, 7, 11, 18}};

DLTEXTINFO text_info(SHORT angle) {
  DLTEXTINFO info{};
  info.sAngle = angle;
  info.wFontKind = DL_FONT_BY_FACE;
  info.wHeight = 24;
  info.wWidth = 12;
  info.wWeight = 400;
  std::snprintf(info.szFaceName, sizeof info.szFaceName, "%s", "Serif");
  return info;
}

DLFONTGLYPH glyph_record(const DLTEXTINFO& info, const GlyphMetrics& g) {
  DLFONTGLYPH glyph{};
  glyph.wFontKind = info.wFontKind;
  glyph.sAngle = info.sAngle;
  glyph.wWeight = info.wWeight;
  glyph.wHeight = info.wHeight;
  glyph.wWidth = info.wWidth;
  std::memcpy(glyph.szFaceName, info.szFaceName, sizeof glyph.szFaceName);
  glyph.wCode = g.code;
  glyph.sAscent = g.ascent;
  glyph.sOffsetX = g.offset_x;
  glyph.sOffsetY = g.offset_y;
  glyph.wCellWidth = g.cell_width;
  glyph.wCellHeight = 24;
  // Text at 90 or 270 degrees comes with the bitmap's sizes exchanged (both are whole bytes).
  const bool sideways = info.sAngle == 90 || info.sAngle == 270;
  glyph.wBitmapWidth = static_cast<WORD>(sideways ? g.bitmap->height : g.bitmap->width);
  glyph.wBitmapHeight = static_cast<WORD>(sideways ? g.bitmap->width : g.bitmap->height);
  glyph.pBitmap = g.bitmap->bits.data();
  return glyph;
}

// A dot of the page as the graphics driver draws it, in the printer's orientation.
Dot turned(int x, int y, SHORT rotation) {
  switch (rotation) {
    case 90:
      return {y, kPageWidth - 1 - x};
    case 180:
      return {kPageWidth - 1 - x, kPageHeight - 1 - y};
    case 270:
      return {kPageHeight - 1 - y, x};
    default:
      return {x, y};
  }
}

class RenderBackEndTest : public testing::Test {
 protected:
  void SetUp() override {
    pdl::pool_reset_for_tests();
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
  }
  void TearDown() override { ClosePrinter(printer_); }

  // One page of text through the back end; the stream the printer received.
  std::vector<std::uint8_t> print_text(SHORT rotation, SHORT angle, DWORD font_budget, LONG x, LONG y,
                                       const Bytes& text, const DLRECT& bounds) {
    std::u16string document = u"render";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_NE(job, 0u);
    DWORD budgets[5] = {font_budget, kLargeBudget, kLargeBudget, kLargeBudget, 0};
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets, printer_, job, nullptr, nullptr};
    DLINSTANCE* instance = DlInitialize(&init);
    EXPECT_NE(instance, nullptr);
    const DLJOBINFO job_info{0, 0, 0, 0, 0, 1, "render", 0, 0, 0, nullptr};
    EXPECT_EQ(DlJobStart(instance, &job_info), DL_OK);
    DLPAGEINFO page{};
    page.sPageWidth = static_cast<SHORT>(kPageWidth);
    page.sPageHeight = static_cast<SHORT>(kPageHeight);
    page.sPaperWidth = page.sPageWidth;
    page.sPaperHeight = page.sPageHeight;
    page.sBandHeight = kBandHeight;
    page.sRotation = rotation;
    page.wLayoutFlags = 1;
    page.wPaperId = 256;  // a custom size: the stream carries the page's size
    page.sMediaId = 1;
    page.wResolution = 600;
    page.sFeedDirection = 1;
    page.sColor = 2;  // a colour page: drawn in its colours
    page.sSourceId = 7;
    EXPECT_EQ(DlPageStart(instance, &page), DL_OK);
    const DLTEXTINFO info = text_info(angle);
    for (const GlyphMetrics& g : kGlyphs) {
      DLFONTGLYPH glyph = glyph_record(info, g);
      EXPECT_EQ(DlFontCache(instance, &glyph), DL_OK);
    }
    EXPECT_EQ(DlStringOut(instance, x, y, &bounds, nullptr, text.data(), static_cast<WORD>(text.size()), &info,
                          &kTextAttrib),
              DL_OK);
    EXPECT_EQ(DlPageEnd(instance, nullptr), DL_OK);
    EXPECT_EQ(DlJobEnd(instance, nullptr), DL_OK);
    DlTerminate(instance);
    EndDocPrinter(printer_);
    return root_.job_bytes(kPrinterName, job);
  }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
};

Dots dots_of_colour(const qumoc::PageRaster& raster, qumoc::Colour colour) {
  Dots dots;
  for (int y = 0; y < raster.height(); ++y) {
    for (int x = 0; x < raster.width(); ++x) {
      if (raster.dot(x, y) == colour) dots.insert({x, y});
      else if (raster.inked(x, y)) dots.insert({-1, -1});  // a dot of another colour
    }
  }
  return dots;
}

std::string difference(const Dots& got, const Dots& want) {
  std::string text;
  int shown = 0;
  for (const Dot& d : got) {
    if (!want.contains(d) && shown++ < 10) text += " +(" + std::to_string(d.first) + "," + std::to_string(d.second) + ")";
  }
  for (const Dot& d : want) {
    if (!got.contains(d) && shown++ < 20) text += " -(" + std::to_string(d.first) + "," + std::to_string(d.second) + ")";
  }
  return text;
}

class RenderBackEndTextTest : public RenderBackEndTest, public testing::WithParamInterface<SHORT> {};

// "ABA" at (100, 250), across the band boundary at row 256 of the upright page: each glyph's
// bitmap begins at the pen plus (offset x, ascent - offset y), the pen moving on by the cell
// width; every dot is then turned with the page. Drawn from text objects and from glyph
// runs, each band into its own rows only.
TEST_P(RenderBackEndTextTest, GlyphsAppearWhereThePagePutsThem) {
  const SHORT rotation = GetParam();
  const LONG x = 100;
  const LONG y = 250;
  const Bytes text{'A', 'B', 'A'};
  Dots want;
  LONG pen = 0;
  for (BYTE c : text) {
    const GlyphMetrics& g = c == 'A' ? kGlyphs[0] : kGlyphs[1];
    for (int r = 0; r < g.bitmap->height; ++r) {
      for (int col = 0; col < g.bitmap->width; ++col) {
        if (g.bitmap->dot(col, r)) want.insert(turned(x + pen + g.offset_x + col, y + g.ascent - g.offset_y + r, rotation));
      }
    }
    pen += g.cell_width;
  }

  qumoc::RenderOptions options;
  options.band_height = kBandHeight;
  const DLRECT bounds{x, y, x + pen, y + 24};
  for (DWORD budget : {kLargeBudget, kTinyFontBudget}) {
    const qumoc::RenderedStream r = qumoc::render_stream(print_text(rotation, 0, budget, x, y, text, bounds), options);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front().message;
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].note_count, 0u) << r.pages[0].notes.front();
    const bool upright = rotation == 0 || rotation == 180;
    EXPECT_EQ(r.pages[0].width, upright ? kPageWidth : kPageHeight);
    const Dots got = dots_of_colour(r.rasters[0], kTextColour);
    EXPECT_EQ(got, want) << (budget == kLargeBudget ? "text objects" : "glyph runs") << ", page turned " << rotation
                         << difference(got, want);
  }
}

INSTANTIATE_TEST_SUITE_P(PageTurns, RenderBackEndTextTest, testing::Values(0, 90, 180, 270),
                         [](const testing::TestParamInfo<SHORT>& info) { return "turned" + std::to_string(info.param); });

class RenderBackEndAngleTest : public RenderBackEndTest,
                               public testing::WithParamInterface<std::pair<SHORT, SHORT>> {};

// Text at every angle on a page of every turn prints the same dots from glyph runs as from
// text objects in the printer's font cache.
TEST_P(RenderBackEndAngleTest, GlyphRunsPrintWhatTextObjectsPrint) {
  const auto [rotation, angle] = GetParam();
  const Bytes text{'A', 'B', 'A', 'A'};
  // Room all round the point, whichever way the text runs.
  const DLRECT bounds{140, 140, 300, 300};
  qumoc::RenderOptions options;
  options.band_height = kBandHeight;
  std::vector<Dots> printed;
  for (DWORD budget : {kLargeBudget, kTinyFontBudget}) {
    const qumoc::RenderedStream r =
        qumoc::render_stream(print_text(rotation, angle, budget, 220, 220, text, bounds), options);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].note_count, 0u) << r.pages[0].notes.front();
    printed.push_back(dots_of_colour(r.rasters[0], kTextColour));
  }
  EXPECT_GT(printed[0].size(), 60u);
  EXPECT_EQ(printed[1], printed[0]) << difference(printed[1], printed[0]);
}

INSTANTIATE_TEST_SUITE_P(TurnsAndAngles, RenderBackEndAngleTest,
                         testing::ValuesIn([] {
                           std::vector<std::pair<SHORT, SHORT>> cases;
                           for (SHORT rotation : {0, 90, 180, 270}) {
                             for (SHORT angle : {0, 90, 180, 270}) cases.emplace_back(rotation, angle);
                           }
                           return cases;
                         }()),
                         [](const testing::TestParamInfo<std::pair<SHORT, SHORT>>& info) {
                           return "page" + std::to_string(info.param.first) + "_text" + std::to_string(info.param.second);
                         });

}  // namespace
