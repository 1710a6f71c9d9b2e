// Tests of the page renderer on hand-built streams: the page's size and numbering, each
// drawing command's dots, the printer's state (colours, raster operations, pens, patterns,
// clips, defined objects, fonts), the bands, the reduction that keeps thin lines, and the
// PNG files.
//
// Expected dots are worked out by hand from the commands' geometry. Where the printer's
// rasterisation is a choice of this renderer (a dot on a figure's edge, the rows of an even
// line width, the steps of a curve), only dots clear of that choice are asserted.
#include "qumoc/png_writer.h"
#include "qumoc/render.h"

#include "program_run.h"
#include "stream_bytes.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qumoc_test;
using qumoc::Colour;
using qumoc::PageRaster;
using qumoc::RenderedStream;
using qumoc::RenderOptions;

using Dot = std::pair<int, int>;
using Dots = std::set<Dot>;

constexpr std::uint32_t kRed = 0x0000FF;  // 0x00BBGGRR
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0xFF0000;
constexpr Colour kRedDot{255, 0, 0};
constexpr Colour kGreenDot{0, 255, 0};
constexpr Colour kBlueDot{0, 0, 255};
constexpr Colour kBlackDot{0, 0, 0};
constexpr Colour kWhiteDot{255, 255, 255};

// One page of width x height dots, each band's commands followed by its band end.
Bytes one_page(int width, int height, std::initializer_list<Bytes> bands) {
  return job({page(bands, custom_page_start(width, height))});
}

std::string first_problem(const RenderedStream& r) { return r.problems.empty() ? "" : r.problems.front().message; }

// Whether a problem is only that a shape or text is drawn at once, or that a defined one is
// executed apart from its definition: forms the back end never sends (structure_test.cpp
// holds them to that) but which the printer draws, and which the drawings here use to keep
// to the dots at stake.
bool drawn_apart_from_a_define(const qumoc::Problem& p) {
  return p.kind == qumoc::ProblemKind::BadStructure &&
         (p.message.find(" without a define") != std::string::npos ||
          p.message.find(" is not executed right after the command it defines") != std::string::npos);
}

// Renders a stream the decoder finds sound but for drawings apart from a define.
RenderedStream draw(const Bytes& stream, const RenderOptions& options = {}) {
  RenderedStream out = qumoc::render_stream(stream, options);
  std::erase_if(out.problems, drawn_apart_from_a_define);
  EXPECT_TRUE(out.problems.empty()) << first_problem(out);
  return out;
}

// The raster of the stream's only page (a copy, so that it outlives the stream).
PageRaster only_page(const RenderedStream& r) {
  EXPECT_EQ(r.rasters.size(), 1u);
  return r.rasters.empty() ? PageRaster{} : r.rasters.front();
}

Dots inked(const PageRaster& raster) {
  Dots dots;
  for (int y = 0; y < raster.height(); ++y) {
    for (int x = 0; x < raster.width(); ++x) {
      if (raster.inked(x, y)) dots.insert({x, y});
    }
  }
  return dots;
}

Dots of_colour(const PageRaster& raster, Colour colour) {
  Dots dots;
  for (int y = 0; y < raster.height(); ++y) {
    for (int x = 0; x < raster.width(); ++x) {
      if (raster.dot(x, y) == colour) dots.insert({x, y});
    }
  }
  return dots;
}

Dots box(int left, int top, int right, int bottom) {
  Dots dots;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) dots.insert({x, y});
  }
  return dots;
}

Dots minus(Dots a, const Dots& b) {
  for (const Dot& d : b) a.erase(d);
  return a;
}

Dots cat_dots(Dots a, const Dots& b) {
  a.insert(b.begin(), b.end());
  return a;
}

Dots shifted(const Dots& dots, int dx, int dy) {
  Dots out;
  for (const Dot& d : dots) out.insert({d.first + dx, d.second + dy});
  return out;
}

// A few dots only one side has: "+" drawn but not expected, "-" expected but missing.
std::string difference(const Dots& got, const Dots& want) {
  std::string text;
  int shown = 0;
  for (const Dot& d : got) {
    if (!want.contains(d) && shown++ < 12) text += " +(" + std::to_string(d.first) + "," + std::to_string(d.second) + ")";
  }
  for (const Dot& d : want) {
    if (!got.contains(d) && shown++ < 24) text += " -(" + std::to_string(d.first) + "," + std::to_string(d.second) + ")";
  }
  return text;
}

// ---- Pages ------------------------------------------------------------------------------------

// An L of 5 dots: (0,0) (0,1) (0,2) (1,2) (2,2).
const Bytes kLetterRuns = {0x00, 0x00, 0x41, 0x00, 0x41, 0x00, 0x43};
const Dots kLetter = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}};


// Page flags: bit 0 set for a sheet fed short edge first (upright), clear for long edge
// first (its long side across).
constexpr std::uint8_t kShortEdgeFirst = 0x03;
constexpr std::uint8_t kLongEdgeFirst = 0x02;

Bytes page_start_at(std::uint8_t paper, std::uint8_t dpi_by_10, std::uint8_t flags = kShortEdgeFirst,
                    std::uint8_t colour = 0x83) {
  return {0xD2, paper, 0x00, dpi_by_10, flags, colour, 0x00, 0x00, 0x00, 0x00};
}

// A page start whose attribute block (area code 3) gives the printable area: its size and
// its margins, across and down the printer's page.
Bytes page_start_with_area(std::uint8_t paper, std::uint8_t dpi_by_10, std::uint8_t flags, int width, int height,
                           int margin_x, int margin_y) {
  const Bytes block = cat({{0x00, 0x00, 0x02, 0x00, 0x00, 0x03}, be16(static_cast<unsigned>(width)),
                           be16(static_cast<unsigned>(height)), be16(static_cast<unsigned>(margin_x)),
                           be16(static_cast<unsigned>(margin_y))});
  return cat({{0xD2, paper, 0x00, dpi_by_10, flags, 0x83, 0x00, 0x00}, be16(static_cast<unsigned>(block.size())), block});
}

// Sheets of the paper codes, at the page's resolution: A4 is 210 x 297 mm, Letter 8.5 x 11
// inches, laid as the feed direction says; a custom page takes its own size; a code of no
// known size is drawn on A4.
TEST(RenderPages, APageIsItsSheetAtItsResolution) {
  struct Case {
    const char* name;
    Bytes start;
    int width;
    int height;
    std::string paper;
    std::size_t notes;
  };
  const Case cases[] = {
      {"A4 at 600 dpi", page_start_at(0x05, 60), 4961, 7016, "A4", 0},
      {"A4 at 600 dpi fed long edge first", page_start_at(0x05, 60, kLongEdgeFirst), 7016, 4961, "A4", 0},
      {"Letter at 300 dpi", page_start_at(0x26, 30), 2550, 3300, "Letter", 0},
      {"A3 at 100 dpi", page_start_at(0x84, 10), 1169, 1654, "A3", 0},
      {"custom", custom_page_start(200, 120), 200, 120, "custom", 0},
      {"unknown code", page_start_at(0x9E, 30), 2480, 3508, "unknown", 1},
      {"resolution 0", page_start_at(0x26, 0), 5100, 6600, "Letter", 1},
  };
  for (const Case& c : cases) {
    const RenderedStream r = qumoc::render_stream(job({page({{}}, c.start)}));
    ASSERT_EQ(r.pages.size(), 1u) << c.name;
    EXPECT_EQ(r.pages[0].width, c.width) << c.name;
    EXPECT_EQ(r.pages[0].height, c.height) << c.name;
    EXPECT_EQ(r.rasters[0].width(), c.width) << c.name;
    EXPECT_EQ(r.pages[0].paper, c.paper) << c.name;
    EXPECT_EQ(r.pages[0].note_count, c.notes) << c.name;
    EXPECT_TRUE(r.pages[0].drawn && r.pages[0].ended) << c.name;
  }
}

// A sheet lies as its feed direction says (fed long edge first, its long side across), unless
// what the page draws, or its bands, fit only the other way: a page the driver turned for the
// feed and a page flagged for a feed it was not drawn for are both drawn whole. What fits
// neither way is cut, and said; the feed's and the upright layouts keep their sheets.
TEST(RenderPages, ASheetIsLaidSoThatThePageIsWhole) {
  using qumoc::SheetLayout;
  const auto mark = [](int x, int y) {
    return cat({colours(kRed), define(1), rectangle_paint(1, x, y, x + 3, y + 3), execute(1)});
  };
  // A4 at 100 dpi: 827 x 1169 dots upright.
  struct Case {
    const char* name;
    std::uint8_t flags;
    std::vector<Bytes> bands;
    SheetLayout layout;
    int width;
    int height;
    bool turned;
    bool cut;
  };
  const std::vector<Case> cases = {
      {"long edge first, drawn across", kLongEdgeFirst, {mark(1100, 700)}, SheetLayout::Whole, 1169, 827, false, false},
      {"long edge first, drawn upright", kLongEdgeFirst, {mark(100, 1100)}, SheetLayout::Whole, 827, 1169, true, false},
      {"short edge first, drawn across", kShortEdgeFirst, {mark(1100, 100)}, SheetLayout::Whole, 1169, 827, true, false},
      {"short edge first, beyond either way", kShortEdgeFirst, {mark(1100, 1100)}, SheetLayout::Whole, 827, 1169, false,
       true},
      {"long edge first, drawn upright, by the feed", kLongEdgeFirst, {mark(100, 1100)}, SheetLayout::ByFeed, 1169, 827,
       false, true},
      {"long edge first, drawn across, upright", kLongEdgeFirst, {mark(1100, 700)}, SheetLayout::Upright, 827, 1169,
       false, true},
      {"long edge first, nine bands of 128 rows", kLongEdgeFirst, std::vector<Bytes>(9), SheetLayout::Whole, 827, 1169,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The page start gives a printable area 1100 rows long only where it has no drawing.
    Bytes page_bytes = c.bands.front().empty() ? page_start_with_area(0x05, 10, c.flags, 780, 1100, 23, 34)
                                               : page_start_at(0x05, 10, c.flags);
    for (std::size_t b = 0; b < c.bands.size(); ++b) {
      page_bytes = cat({page_bytes, c.bands[b], band_end(static_cast<unsigned>(b))});
    }
    RenderOptions options;
    options.sheet = c.layout;
    const RenderedStream r = draw(job({cat({page_bytes, kPatternDelete, {0xD4}})}), options);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].width, c.width);
    EXPECT_EQ(r.pages[0].height, c.height);
    EXPECT_EQ(r.pages[0].turned, c.turned);
    EXPECT_EQ(r.pages[0].cut, c.cut);
    EXPECT_EQ(r.pages[0].note_count, c.cut ? 1u : 0u);
    if (c.cut) {
      ASSERT_FALSE(r.pages[0].notes.empty());
      EXPECT_NE(r.pages[0].notes[0].find("beyond the sheet: cut"), std::string::npos) << r.pages[0].notes[0];
    } else if (!c.bands.front().empty()) {
      EXPECT_EQ(of_colour(r.rasters[0], kRedDot).size(), 16u) << "the mark, whole";
    }
  }
}

// Pages of one kind in a copy (paper, resolution, flags: a poster's tiles) lie alike: the
// first that fits one way only lays the others, an empty one and one that would fit only
// the other way (cut, and said) among them; a page of another kind lies by its own drawing.
TEST(RenderPages, PagesOfOneKindLieAlike) {
  const auto mark = [](int x, int y) {
    return cat({colours(kRed), define(1), rectangle_paint(1, x, y, x + 3, y + 3), execute(1)});
  };
  const auto a4_page = [](std::uint8_t flags, const Bytes& band) {
    return cat({page_start_at(0x05, 10, flags), band, band_end(0), kPatternDelete, {0xD4}});
  };
  const RenderedStream r = draw(job({a4_page(kLongEdgeFirst, mark(100, 1100)), a4_page(kLongEdgeFirst, {}),
                                     a4_page(kLongEdgeFirst, mark(1100, 700)), a4_page(kShortEdgeFirst, mark(1100, 100))}));
  ASSERT_EQ(r.pages.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.pages[i].width, 827);
    EXPECT_EQ(r.pages[i].height, 1169);
    EXPECT_TRUE(r.pages[i].turned);
  }
  EXPECT_TRUE(r.pages[2].cut);
  EXPECT_EQ(r.pages[3].width, 1169) << "another kind: laid across to be whole";
  EXPECT_FALSE(r.pages[3].cut);
}

// A page larger than the renderer draws is noted and left empty, and the next page is
// drawn as usual.
TEST(RenderPages, APageTooLargeIsNotDrawn) {
  RenderOptions options;
  options.max_page_dots = 100 * 100;
  const RenderedStream r = draw(job({page({{}}, custom_page_start(101, 100)),
                                     page({cat({colours(kRed), rectangle_paint(1, 0, 0, 1, 1)})},
                                          custom_page_start(100, 100))}),
                                options);
  ASSERT_EQ(r.pages.size(), 2u);
  EXPECT_FALSE(r.pages[0].drawn);
  EXPECT_EQ(r.rasters[0].width(), 0);
  EXPECT_EQ(r.pages[0].note_count, 1u);
  EXPECT_TRUE(r.pages[1].drawn);
  EXPECT_EQ(of_colour(r.rasters[1], kRedDot), box(0, 0, 1, 1));
}

// The work spent on one page and the glyphs kept are bounded, as the decoders bound what
// they make: what goes beyond is noted and not drawn, and the page is still handed on.
TEST(RenderPages, WorkAndGlyphsBeyondTheirCapsAreNotedAndNotDrawn) {
  // The first figure takes about 84 units (20 rows of 2 edges, then 20 spans painted).
  RenderOptions little_work;
  little_work.max_page_work = 100;
  const RenderedStream worked = draw(one_page(
      64, 64, {cat({colours(kRed), polygon(1, true, {{0, 0}, {63, 0}, {63, 19}, {0, 19}}), colours(kBlue),
                    polygon(1, true, {{0, 20}, {63, 20}, {63, 63}, {0, 63}})})}),
      little_work);
  ASSERT_EQ(worked.pages.size(), 1u);
  EXPECT_EQ(of_colour(worked.rasters[0], kRedDot), box(0, 0, 63, 19));
  EXPECT_TRUE(of_colour(worked.rasters[0], kBlueDot).empty());
  ASSERT_EQ(worked.pages[0].notes.size(), 1u);
  EXPECT_NE(worked.pages[0].notes[0].find("drawing stopped"), std::string::npos);

  RenderOptions few_glyphs;
  few_glyphs.max_glyph_runs = 10;  // one glyph of 5 runs in 3 rows (8) fits, two do not
  const RenderedStream glyphs = draw(one_page(
      64, 64, {cat({downloaded_font(1), font_select(1), glyph('A', 0, 0, 10, 12, 8, 3, kLetterRuns),
                    glyph('B', 0, 0, 10, 12, 8, 3, kLetterRuns), colours(kRed), text(0x21, 10, 10, {'A', 'B', 'A'})})}),
      few_glyphs);
  ASSERT_EQ(glyphs.pages.size(), 1u);
  EXPECT_EQ(inked(glyphs.rasters[0]), cat_dots(shifted(kLetter, 10, 10), shifted(kLetter, 20, 10)));
  EXPECT_EQ(glyphs.pages[0].missing_glyphs, 1u);
}

// Pages are numbered through the whole capture, copies one after another; a capture that
// stops inside a page still gives that page, marked as not ended.
TEST(RenderPages, PagesAreNumberedThroughTheCapture) {
  const Bytes header = job_header("two", 1);
  const Bytes body = cat({header, page({{}}, custom_page_start(8, 8)), page({{}}, custom_page_start(8, 8))});
  const Bytes stream = cat({framed(body), framed(body)});
  const RenderedStream r = draw(stream);
  ASSERT_EQ(r.pages.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(r.pages[static_cast<std::size_t>(i)].number, i + 1);
    EXPECT_EQ(r.pages[static_cast<std::size_t>(i)].copy, i / 2);
    EXPECT_EQ(r.pages[static_cast<std::size_t>(i)].number_in_copy, i % 2 + 1);
  }

  Bytes cut = job({page({cat({colours(kRed), rectangle_paint(1, 1, 1, 2, 2)})}, custom_page_start(8, 8))});
  cut.resize(cut.size() - 6);  // ends inside the page, after the rectangle
  const RenderedStream truncated = qumoc::render_stream(cut);
  ASSERT_EQ(truncated.pages.size(), 1u);
  EXPECT_FALSE(truncated.pages[0].ended);
  EXPECT_EQ(of_colour(truncated.rasters[0], kRedDot), box(1, 1, 2, 2));
}

// ---- Shapes ----------------------------------------------------------------------------------

// A filled rectangle covers exactly its corners' dots and those between; its outline of
// width 1 exactly its border dots.
TEST(RenderShapes, RectanglesCoverExactlyTheirDots) {
  struct Case {
    const char* name;
    std::uint8_t paint;
    Dots want;
  };
  const Case cases[] = {
      {"fill", 1, box(3, 4, 10, 7)},
      {"fill and outline", 2, box(3, 4, 10, 7)},
      {"outline", 0, minus(box(3, 4, 10, 7), box(4, 5, 9, 6))},
  };
  for (const Case& c : cases) {
    const RenderedStream r = draw(one_page(16, 12, {cat({colours(kRed), rectangle_paint(c.paint, 3, 4, 10, 7)})}));
    const PageRaster& page = only_page(r);
    EXPECT_EQ(of_colour(page, kRedDot), c.want) << c.name << difference(of_colour(page, kRedDot), c.want);
    EXPECT_EQ(inked(page), c.want) << c.name;
  }
}

// A figure's points name the dots at its corners: the polygon (0,0) (4,0) (4,3) (0,3) fills
// dots 0..4 x 0..3, as the rectangle of those corners does, and its outline runs through the
// dots its points name.
TEST(RenderShapes, PolygonsFillTheDotsOfTheirCornersAndOutlineThroughThem) {
  const Bytes figure_fill = polygon(1, true, {{0, 0}, {4, 0}, {4, 3}, {0, 3}});
  const Bytes figure_both = polygon(3, true, {{0, 0}, {4, 0}, {4, 3}, {0, 3}});
  const Bytes open_line = polygon(0, false, {{0, 0}, {4, 0}, {4, 3}});
  EXPECT_EQ(inked(only_page(draw(one_page(8, 8, {cat({colours(kRed), figure_fill})})))), box(0, 0, 4, 3));
  EXPECT_EQ(inked(only_page(draw(one_page(8, 8, {cat({colours(kRed), figure_both})})))), box(0, 0, 4, 3));
  EXPECT_EQ(inked(only_page(draw(one_page(8, 8, {cat({colours(kRed), open_line})})))),
            (Dots{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}}));
}

// A five-pointed star drawn in one stroke: the first fill rule leaves its middle empty, the
// second fills it; the points are filled by both.
TEST(RenderShapes, TheFillRulesDifferInsideASelfCrossingFigure) {
  const auto star = [](std::uint8_t paint) {
    return polygon(paint, true, {{50, 0}, {79, 90}, {2, 35}, {97, 35}, {21, 90}});
  };
  for (std::uint8_t paint : {1, 2, 5, 6}) {
    Bytes band;
    if (paint >= 5) {
      // As a clip: a filled page shows the clip's dots.
      band = cat({define(1), star(paint), execute(1), colours(kRed), rectangle_paint(1, 0, 0, 99, 99)});
    } else {
      band = cat({colours(kRed), star(paint)});
    }
    const PageRaster& page = only_page(draw(one_page(100, 100, {band})));
    const bool second_rule = paint == 2 || paint == 6;
    EXPECT_EQ(page.inked(50, 50), second_rule) << "paint " << int{paint};
    EXPECT_TRUE(page.inked(50, 15)) << "paint " << int{paint};
    EXPECT_TRUE(page.inked(12, 38)) << "paint " << int{paint};
    EXPECT_FALSE(page.inked(50, 95)) << "paint " << int{paint};
  }
}

// The dots of rows top, top + 1, ... each from its first to its last dot.
Dots rows_from(int top, std::initializer_list<std::pair<int, int>> spans) {
  Dots dots;
  int y = top;
  for (const auto& [left, right] : spans) {
    for (int x = left; x <= right; ++x) dots.insert({x, y});
    ++y;
  }
  return dots;
}

// A closed figure through points, as a polygon and as a curved path of straight segments.
Bytes polygon_through(std::uint8_t paint, const std::vector<XY>& points) {
  Bytes out = cat({{0x25, paint, 0x01}, be16(static_cast<unsigned>(points.size() - 1))});
  for (const XY& p : points) out = cat({out, s16(p.x), s16(p.y)});
  return out;
}
Bytes straight_path_through(std::uint8_t paint, const std::vector<XY>& points) {
  const auto point = [](XY p) { return cat({s16(p.x), {0x00}, s16(p.y), {0x00}}); };
  Bytes out = cat({{0x26, paint, 0x01}, be16(static_cast<unsigned>(points.size() - 1)), point(points[0])});
  for (std::size_t i = 1; i < points.size(); ++i) out = cat({out, {0x00}, point(points[i])});
  return out;
}

// A figure's points are dot centres and its edges are included: every dot whose centre lies
// inside by the fill rule or on an edge is covered, whether the figure is filled as a
// polygon or as a curved path, or cuts as a clip.
TEST(RenderShapes, FiguresCoverTheDotsInsideThemAndOnTheirEdges) {
  struct Case {
    const char* name;
    std::vector<XY> points;
    Dots alternate;  // the first fill rule
    Dots winding;    // the second
  };
  // Its long edge 2x + 3y = 16 passes through the dots (8, 1), (5, 3) and (2, 5).
  const Dots triangle = rows_from(1, {{2, 8}, {2, 6}, {2, 5}, {2, 3}, {2, 2}});
  // Every edge passes through a dot of each row.
  const Dots diamond = rows_from(0, {{5, 5}, {4, 6}, {3, 7}, {2, 8}, {1, 9}, {2, 8}, {3, 7}, {4, 6}, {5, 5}});
  const Case cases[] = {
      {"triangle", {{2, 1}, {8, 1}, {2, 5}}, triangle, triangle},
      {"diamond", {{5, 0}, {9, 4}, {5, 8}, {1, 4}}, diamond, diamond},
      // The inner square is wound twice: the first rule leaves its inside out, but not its edges.
      {"square wound twice inside",
       {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}, {2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}},
       minus(box(0, 0, 8, 8), box(3, 3, 5, 5)),
       box(0, 0, 8, 8)},
      // A figure of no area is its edge: the dots the line (1, 1) - (7, 4) passes through.
      {"line there and back", {{1, 1}, {7, 4}}, Dots{{1, 1}, {3, 2}, {5, 3}, {7, 4}}, Dots{{1, 1}, {3, 2}, {5, 3}, {7, 4}}},
  };
  for (const Case& c : cases) {
    for (const bool second_rule : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (second_rule ? ", second rule" : ", first rule"));
      const Dots& want = second_rule ? c.winding : c.alternate;
      const std::uint8_t fill = second_rule ? 2 : 1;
      const std::uint8_t clip = second_rule ? 6 : 5;
      const Bytes drawings[] = {
          cat({colours(kRed), polygon_through(fill, c.points)}),
          cat({colours(kRed), straight_path_through(fill, c.points)}),
          cat({define(1), polygon_through(clip, c.points), execute(1), colours(kRed), rectangle_paint(1, 0, 0, 11, 11)}),
          cat({define(1), straight_path_through(clip, c.points), execute(1), colours(kRed),
               rectangle_paint(1, 0, 0, 11, 11)}),
      };
      const char* kinds[] = {"polygon", "curved path", "polygon clip", "curved path clip"};
      for (std::size_t k = 0; k < std::size(drawings); ++k) {
        const Dots got = inked(only_page(draw(one_page(12, 12, {drawings[k]}))));
        EXPECT_EQ(got, want) << kinds[k] << difference(got, want);
      }
    }
  }
}

// The polygon of a rectangle's four corners covers the rectangle's dots, by either rule, as a
// fill and as a clip.
TEST(RenderShapes, APolygonOfARectanglesCornersIsThatRectangle) {
  const Dots want = box(2, 3, 9, 7);
  const auto corners = [](std::uint8_t paint) { return polygon(paint, true, {{2, 3}, {9, 3}, {9, 7}, {2, 7}}); };
  const auto clipped = [](const Bytes& clip) {
    return cat({define(1), clip, execute(1), colours(kRed), rectangle_paint(1, 0, 0, 15, 15)});
  };
  struct Case {
    const char* name;
    Bytes band;
  };
  const Case cases[] = {
      {"rectangle", cat({colours(kRed), rectangle_paint(1, 2, 3, 9, 7)})},
      {"polygon, first rule", cat({colours(kRed), corners(1)})},
      {"polygon, second rule", cat({colours(kRed), corners(2)})},
      {"rectangle clip", clipped(rectangle_paint(3, 2, 3, 9, 7))},
      {"polygon clip, first rule", clipped(corners(5))},
      {"polygon clip, second rule", clipped(corners(6))},
  };
  for (const Case& c : cases) {
    const Dots got = inked(only_page(draw(one_page(16, 16, {c.band}))));
    EXPECT_EQ(got, want) << c.name << difference(got, want);
  }
}

// A curve whose control points lie on its chord is that chord; a real curve bulges the way
// its control points pull it.
TEST(RenderShapes, CurvedPathsFollowTheirCurves) {
  const Bytes straight = curved_path(1, true, {0, 0},
                                     {{false, {{20, 0}}}, {true, {{20, 7}, {20, 13}, {20, 20}}}, {false, {{0, 20}}}});
  EXPECT_EQ(inked(only_page(draw(one_page(32, 32, {cat({colours(kRed), straight})})))), box(0, 0, 20, 20));

  const Bytes bulge =
      curved_path(2, true, {0, 0}, {{true, {{0, 55}, {45, 100}, {100, 100}}}, {false, {{100, 0}}}});
  const PageRaster& page = only_page(draw(one_page(110, 110, {cat({colours(kRed), bulge})})));
  // The curve's middle is (29.4, 70.6): the figure lies above and right of it.
  EXPECT_TRUE(page.inked(60, 40));
  EXPECT_TRUE(page.inked(30, 65));
  EXPECT_FALSE(page.inked(30, 76));
  EXPECT_FALSE(page.inked(10, 80));

  // Its outline passes within a dot of the curve's middle, (29.4, 70.6).
  const Bytes outline = curved_path(0, false, {0, 0}, {{true, {{0, 55}, {45, 100}, {100, 100}}}});
  const PageRaster& line = only_page(draw(one_page(110, 110, {cat({colours(kRed), outline})})));
  bool near = false;
  for (int y = 69; y <= 72; ++y) {
    for (int x = 28; x <= 31; ++x) near = near || line.inked(x, y);
  }
  EXPECT_TRUE(near);
  EXPECT_TRUE(line.inked(0, 0));
  EXPECT_TRUE(line.inked(100, 100));
}

// ---- Pens --------------------------------------------------------------------------------------

TEST(RenderPens, ThinLinesAndDashesCountDots) {
  const auto drawn = [](const Bytes& pen, std::initializer_list<XY> points) {
    return inked(only_page(draw(one_page(40, 40, {cat({colours(kRed), pen, polygon(0, false, points)})}))));
  };
  EXPECT_EQ(drawn(line_width(1), {{10, 10}, {20, 10}}), box(10, 10, 20, 10));
  EXPECT_EQ(drawn(line_width(0), {{10, 10}, {10, 14}}), box(10, 10, 10, 14)) << "width 0 is a thin line";
  EXPECT_EQ(drawn(line_width(1, 0xF0F0F0F0), {{10, 10}, {20, 10}}), cat_dots(box(10, 10, 13, 10), box(18, 10, 20, 10)));
  // The dash count runs on over the corner: dots 0..3 on, 4..7 off, 8.. on.
  EXPECT_EQ(drawn(line_width(1, 0xF0F0F0F0), {{10, 10}, {15, 10}, {15, 15}}),
            cat_dots(box(10, 10, 13, 10), box(15, 13, 15, 15)));
  EXPECT_TRUE(drawn(line_width(1, 0), {{10, 10}, {20, 10}}).empty()) << "a dash mask of 0 draws nothing";
  // A diagonal visits one dot per step.
  EXPECT_EQ(drawn(line_width(1), {{0, 0}, {4, 2}}), (Dots{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}));
}

// A pen of width w covers w rows of a level line; where the odd widths' rows lie is exact,
// the even widths' half-dot is this renderer's choice, so only their count is asserted.
TEST(RenderPens, WideLinesCoverTheirWidth) {
  for (unsigned width = 2; width <= 7; ++width) {
    const PageRaster& page =
        only_page(draw(one_page(40, 40, {cat({colours(kRed), line_width(width), line_cap(1),
                                              polygon(0, false, {{10, 20}, {30, 20}})})})));
    int rows = 0;
    for (int y = 0; y < 40; ++y) rows += page.inked(20, y) ? 1 : 0;
    EXPECT_EQ(rows, static_cast<int>(width)) << "width " << width;
    if (width % 2 == 1) {
      const int half = static_cast<int>(width) / 2;
      EXPECT_TRUE(page.inked(20, 20 - half) && page.inked(20, 20 + half)) << "width " << width;
    }
  }
}

TEST(RenderPens, CapsShapeTheEndsOfALine) {
  struct Case {
    std::uint8_t cap;
    bool square_corner;  // (8, 18), 2.83 from the end's centre
    bool before_end;     // (8, 20), 2 before it
  };
  for (const Case& c : {Case{1, false, false}, Case{2, true, true}, Case{0, false, true}}) {
    const PageRaster& page = only_page(draw(one_page(
        40, 40, {cat({colours(kRed), line_width(5), line_cap(c.cap), polygon(0, false, {{10, 20}, {20, 20}})})})));
    EXPECT_EQ(page.inked(8, 18), c.square_corner) << "cap " << int{c.cap};
    EXPECT_EQ(page.inked(8, 20), c.before_end) << "cap " << int{c.cap};
    EXPECT_TRUE(page.inked(10, 18) && page.inked(10, 22) && page.inked(15, 20)) << "cap " << int{c.cap};
    EXPECT_FALSE(page.inked(15, 17) || page.inked(15, 23)) << "cap " << int{c.cap};
  }
}

// A square cap reaches half the width beyond the end and half across, whatever the line's
// direction: on a diagonal pen of 60 dots its outer corners lie 42 dots from the end, along
// the axes, where a butt end draws nothing.
TEST(RenderPens, ASquareCapKeepsItsCornersOnADiagonal) {
  for (const std::uint8_t cap : {std::uint8_t{2}, std::uint8_t{1}}) {
    const PageRaster& page = only_page(draw(one_page(
        320, 320, {cat({colours(kRed), line_width(60), line_cap(cap), define(1),
                        polygon(0, false, {{100, 100}, {200, 200}}), execute(1)})})));
    const bool square = cap == 2;
    // The end's centre is (200.5, 200.5); the corners (200.5, 242.9) and (242.9, 200.5).
    EXPECT_EQ(page.inked(200, 238), square) << "cap " << int{cap};
    EXPECT_EQ(page.inked(238, 200), square) << "cap " << int{cap};
    EXPECT_EQ(page.inked(62, 100), square) << "cap " << int{cap} << ", the start's corner";
    EXPECT_FALSE(page.inked(200, 246) || page.inked(246, 200)) << "cap " << int{cap};
  }
}

// A right-angled corner of a pen of width 10 at (30, 10): the miter fills the corner's
// square, the bevel cuts it along its diagonal, the round join follows the circle of
// radius 5. A miter limit below the corner's (1.41) bevels it.
TEST(RenderPens, JoinsShapeTheCorners) {
  struct Case {
    const char* name;
    Bytes join;
    bool tip;     // (34, 6): 5.66 from the corner
    bool inner;   // (31, 9)
    bool circle;  // (33, 7): 4.24 from the corner
  };
  const Case cases[] = {
      {"miter", line_join(2), true, true, true},
      {"bevel", line_join(1), false, true, false},
      {"round", line_join(0), false, true, true},
      {"miter over its limit", line_join(2, 0x000100), false, true, false},
  };
  for (const Case& c : cases) {
    const PageRaster& page = only_page(draw(one_page(
        60, 60, {cat({colours(kRed), line_width(10), line_cap(1), c.join, polygon(0, false, {{10, 10}, {30, 10}, {30, 40}})})})));
    EXPECT_EQ(page.inked(34, 6), c.tip) << c.name;
    EXPECT_EQ(page.inked(31, 9), c.inner) << c.name;
    EXPECT_EQ(page.inked(33, 7), c.circle) << c.name;
  }
}

// ---- Colours and raster operations ----------------------------------------------------------------

// Green drawn with each operation over red (left) and over paper (right).
TEST(RenderColours, RasterOperationsCombineTheSourceWithThePage) {
  struct Case {
    std::uint8_t rop;
    Colour over_red;
    Colour over_paper;
  };
  const Case cases[] = {
      {0xCC, kGreenDot, kGreenDot},            // copy
      {0x66, {255, 255, 0}, {255, 0, 255}},    // exclusive or
      {0x88, kBlackDot, kGreenDot},            // and
      {0xEE, {255, 255, 0}, kWhiteDot},        // or
      {0xAA, kRedDot, kWhiteDot},              // the page as it was
      {0x33, {255, 0, 255}, {255, 0, 255}},    // the source inverted
      {0x55, {0, 255, 255}, kBlackDot},        // the page inverted
      {0x00, kBlackDot, kBlackDot},
      {0xFF, kWhiteDot, kWhiteDot},
  };
  for (const Case& c : cases) {
    const PageRaster& page =
        only_page(draw(one_page(20, 4, {cat({colours(kRed), rectangle_paint(1, 0, 0, 9, 3), colours(kGreen),
                                             raster_op(c.rop), rectangle_paint(1, 5, 0, 14, 3)})})));
    EXPECT_EQ(page.dot(7, 1), c.over_red) << std::hex << int{c.rop};
    EXPECT_EQ(page.dot(12, 1), c.over_paper) << std::hex << int{c.rop};
    EXPECT_EQ(page.dot(2, 1), kRedDot) << std::hex << int{c.rop};
  }
}

// A monochrome page (its colour byte without bit 7) is drawn in grey, each colour by its
// luminance (0.299 red, 0.587 green, 0.114 blue), shapes and images alike; a colour page
// keeps its colours.
TEST(RenderColours, AMonochromePageIsDrawnInGrey) {
  const Bytes table = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};  // a 1-bit image: red, then green
  const Bytes band = cat({colours(kRed), define(1), rectangle_paint(1, 0, 0, 3, 3), execute(1), colours(kBlue),
                          define(2), rectangle_paint(1, 4, 0, 7, 3), execute(2),
                          image_at(0, 4, 2, 1, 2, 1, 0x00, table, row_record({0x00, 0x40}))});
  struct Case {
    std::uint8_t colour_byte;
    bool monochrome;
    Colour red;
    Colour blue;
    Colour green;
  };
  for (const Case& c : {Case{0x03, true, {76, 76, 76}, {29, 29, 29}, {150, 150, 150}},
                        Case{0x83, false, kRedDot, kBlueDot, kGreenDot}}) {
    SCOPED_TRACE(c.monochrome ? "monochrome" : "colour");
    const RenderedStream r = draw(job({page({band}, page_start_at(0x05, 10, kShortEdgeFirst, c.colour_byte))}));
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].monochrome, c.monochrome);
    const PageRaster& page = r.rasters[0];
    EXPECT_EQ(page.dot(1, 1), c.red);
    EXPECT_EQ(page.dot(5, 1), c.blue);
    EXPECT_EQ(page.dot(0, 4), c.red) << "the image's first pixel";
    EXPECT_EQ(page.dot(1, 4), c.green) << "the image's second pixel";
  }
}

// ---- Spans -------------------------------------------------------------------------------------

// Run lists as the printer reads them: a run of 3 at x 5 on row 0, or row 10; three rows of
// the same run at x 10, the third a repeat.
TEST(RenderSpans, SpansLandOnTheirRows) {
  struct Case {
    Bytes runs;
    Dots want;
  };
  const Case cases[] = {
      {{0x05, 0x00, 0x43}, box(5, 0, 7, 0)},
      {{0x05, 0x0A, 0x43}, box(5, 10, 7, 10)},
      {{0x0A, 0x00, 0x44, 0x00, 0x44, 0x40}, box(10, 0, 13, 2)},
  };
  for (const Case& c : cases) {
    const PageRaster& page = only_page(draw(one_page(32, 32, {cat({colours(kBlue), spans_command(c.runs)})})));
    EXPECT_EQ(of_colour(page, kBlueDot), c.want) << difference(of_colour(page, kBlueDot), c.want);
    EXPECT_EQ(inked(page), c.want);
  }
}

// ---- Clips -------------------------------------------------------------------------------------

// A triangle clip cuts a filled square along its long edge, the dots on it included:
// x + y <= 20. It stays in force over object deletes, until clip off.
TEST(RenderClips, AClipCutsWhatIsDrawnUntilClipOff) {
  Dots triangle;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x + y <= 20 && x < 20; ++x) triangle.insert({x, y});
  }
  const RenderedStream r = draw(one_page(
      40, 40,
      {cat({define(1), polygon(5, true, {{0, 0}, {20, 0}, {0, 20}}), execute(1), colours(kRed), delete_objects(),
            define(1), rectangle_paint(1, 0, 0, 19, 19), execute(1), kClipOff, colours(kBlue),
            rectangle_paint(1, 30, 0, 35, 5)})}));
  const PageRaster& page = only_page(r);
  EXPECT_EQ(of_colour(page, kRedDot), triangle) << difference(of_colour(page, kRedDot), triangle);
  EXPECT_EQ(of_colour(page, kBlueDot), box(30, 0, 35, 5));
}

// The printer forgets its clip at a band end: a clipped band followed by an unclipped
// object in the next band draws that object whole (the back end sends no clip off there).
TEST(RenderClips, ABandEndEndsTheClip) {
  const PageRaster& page = only_page(draw(one_page(
      40, 256,
      {cat({define(1), rectangle_paint(3, 0, 0, 4, 4), execute(1), colours(kRed), rectangle_paint(1, 0, 0, 9, 9)}),
       cat({colours(kBlue), rectangle_paint(1, 20, 140, 25, 145)})})));
  EXPECT_EQ(of_colour(page, kRedDot), box(0, 0, 4, 4));
  EXPECT_EQ(of_colour(page, kBlueDot), box(20, 140, 25, 145));
}

// A rectangle clip lets through exactly its dots; the next clip replaces it.
TEST(RenderClips, ARectangleClipAndItsSuccessor) {
  const PageRaster& page = only_page(draw(one_page(
      20, 20, {cat({define(1), rectangle_paint(3, 2, 2, 5, 5), define(2), rectangle_paint(3, 10, 10, 12, 11),
                    execute(1), colours(kRed), rectangle_paint(1, 0, 0, 19, 19), execute(2), colours(kBlue),
                    rectangle_paint(1, 0, 0, 19, 19)})})));
  EXPECT_EQ(of_colour(page, kRedDot), box(2, 2, 5, 5));
  EXPECT_EQ(of_colour(page, kBlueDot), box(10, 10, 12, 11));
}

// ---- Defined objects and bands -----------------------------------------------------------------

TEST(RenderObjects, AnObjectKeepsTheStateOfItsDefinition) {
  const PageRaster& page = only_page(draw(one_page(
      20, 20, {cat({colours(kRed), define(1), rectangle_paint(1, 0, 0, 3, 3), colours(kBlue), execute(1),
                    rectangle_paint(1, 10, 10, 11, 11)})})));
  EXPECT_EQ(of_colour(page, kRedDot), box(0, 0, 3, 3));
  EXPECT_EQ(of_colour(page, kBlueDot), box(10, 10, 11, 11));
}

// An execute of an id not defined (or gone with a delete) draws nothing and is noted.
TEST(RenderObjects, UndefinedObjectsDrawNothing) {
  const RenderedStream r = qumoc::render_stream(one_page(
      20, 20, {cat({colours(kRed), define(1), rectangle_paint(1, 0, 0, 3, 3), delete_objects(), execute(1)})}));
  EXPECT_FALSE(r.problems.empty()) << "the structure rules see it too";
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_TRUE(inked(r.rasters[0]).empty());
  EXPECT_EQ(r.pages[0].undefined_objects, 1u);
  ASSERT_EQ(r.pages[0].notes.size(), 1u);
  EXPECT_NE(r.pages[0].notes[0].find("execute of object 1, which is not defined"), std::string::npos);
}

// With the band height, each band draws into its own rows only: an object executed in
// band 0 alone is cut at row 16. Without it, three bands on a page of 300 rows leave the
// models' 128 among the heights they fit, and the object, in band 0 alone, is cut at row
// 127; executed again in band 1 it is whole, and its second drawing, into other rows, does
// not undo the exclusive-or of the first.
TEST(RenderObjects, BandsDrawIntoTheirOwnRows) {
  const Bytes first = cat({colours(kRed), raster_op(0x66), define(1), rectangle_paint(1, 2, 10, 5, 20), execute(1)});
  const Bytes one_band = one_page(40, 40, {first, {}, {}});
  const Bytes two_bands = one_page(40, 40, {first, execute(1), {}});
  RenderOptions banded;
  banded.band_height = 16;
  const Colour cyan{0, 255, 255};  // red over paper by exclusive or
  EXPECT_EQ(of_colour(only_page(draw(one_band, banded)), cyan), box(2, 10, 5, 15));
  EXPECT_EQ(of_colour(only_page(draw(two_bands, banded)), cyan), box(2, 10, 5, 20));

  const Bytes tall = cat({colours(kRed), raster_op(0x66), define(1), rectangle_paint(1, 2, 100, 5, 200), execute(1)});
  const RenderedStream found = draw(one_page(40, 300, {tall, {}, {}}));
  ASSERT_EQ(found.pages.size(), 1u);
  EXPECT_EQ(found.pages[0].band_height, 128);
  EXPECT_FALSE(found.pages[0].band_height_given);
  EXPECT_EQ(of_colour(only_page(found), cyan), box(2, 100, 5, 127));
  EXPECT_EQ(of_colour(only_page(draw(one_page(40, 300, {tall, execute(1), {}}))), cyan), box(2, 100, 5, 200));
}

// The printer draws band by band, so what a later band draws covers what an object of an
// earlier band left in its rows: a red line drawn after a blue box stays on top of it,
// although the line was defined in the band before the box. Two bands on 256 rows are of
// the models' 128 rows, the box in the second alone.
TEST(RenderObjects, WhatABandDrawsLaterCoversTheEarlierBands) {
  const Bytes stream = one_page(
      40, 256, {cat({colours(kRed), define(1), polygon(0, false, {{10, 0}, {10, 255}}), execute(1)}),
                cat({colours(kBlue), define(2), rectangle_paint(1, 0, 128, 39, 255), execute(2), execute(1)})});
  const RenderedStream r = draw(stream);
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(r.pages[0].band_height, 128);
  const PageRaster& page = only_page(r);
  EXPECT_EQ(of_colour(page, kRedDot), box(10, 0, 10, 255)) << "the line over the box";
  EXPECT_EQ(of_colour(page, kBlueDot), minus(box(0, 128, 39, 255), box(10, 128, 10, 255)));
}

// The band height is found from what the stream says of the bands: their count on the
// page's length (a custom size's or the page start's printable height, or at most the
// sheet's longer side) leaves a range of heights, which the rows that objects reach in their
// bands narrow where they agree; the only height left, else the models' 128 rows where the
// length is given and they are left; a page that leaves several is not drawn (noted).
TEST(RenderObjects, ABandHeightIsFoundFromWhatTheStreamSaysOfTheBands) {
  const auto object = [](unsigned id, int top, int bottom) {
    return cat({colours(kRed), define(id), rectangle_paint(1, 0, top, 9, bottom), execute(id)});
  };
  const auto bands_of = [](int count, const Bytes& first) {
    Bytes out = cat({page_start_at(0x05, 10), first, band_end(0)});  // A4 at 100 dpi: 1169 rows
    for (int b = 1; b < count; ++b) out = cat({out, band_end(static_cast<unsigned>(b))});
    return job({cat({out, kPatternDelete, {0xD4}})});
  };
  const auto custom_bands = [](int height, int count) {
    Bytes out = custom_page_start(100, height);
    for (int b = 0; b < count; ++b) out = cat({out, band_end(static_cast<unsigned>(b))});
    return job({cat({out, kPatternDelete, {0xD4}})});
  };
  struct Case {
    const char* name;
    Bytes stream;
    int band_height;
    bool unknown;
  };
  const Case cases[] = {
      {"three bands of a 300-row page, an object from row 130 in bands 1 and 2",
       one_page(100, 300, {{}, object(1, 130, 260), execute(1)}), 128, false},
      {"objects from rows 0, 100 and 200, each in its own band: bands of 100",
       one_page(100, 300, {object(1, 0, 99), object(2, 100, 199), object(3, 200, 299)}), 100, false},
      {"an object in band 1 above any second band of the page: it tells nothing",
       one_page(40, 200, {{}, object(1, 0, 3)}), 128, false},
      {"150 bands on 300 rows: only bands of 2", custom_bands(300, 150), 2, false},
      {"5 bands on 300 rows: 60 to 74", custom_bands(300, 5), 0, true},
      {"one band on 300 rows: one window", custom_bands(300, 1), 0, false},
      {"seven bands on an A4 sheet at 100 dpi, its length not given", bands_of(7, {}), 0, true},
      {"ten bands, at most 1169 rows: up to 129", bands_of(10, {}), 0, true},
      {"eleven bands, at most 1169 rows: up to 116", bands_of(11, {}), 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderedStream r = draw(c.stream);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].band_height, c.band_height);
    EXPECT_EQ(r.pages[0].bands_unknown, c.unknown);
    EXPECT_EQ(r.pages[0].drawn, !c.unknown);
    EXPECT_EQ(r.pages[0].note_count, c.unknown ? 1u : 0u);
    if (c.unknown && !r.pages[0].notes.empty()) {
      EXPECT_NE(r.pages[0].notes[0].find("the band height cannot be told from the stream"), std::string::npos)
          << r.pages[0].notes[0];
    }
  }
  const RenderedStream unknown = draw(custom_bands(300, 5));
  ASSERT_EQ(unknown.pages.size(), 1u);
  ASSERT_EQ(unknown.pages[0].notes.size(), 1u);
  EXPECT_NE(unknown.pages[0].notes[0].find("(5 bands on a page of 300 rows): not drawn"), std::string::npos)
      << unknown.pages[0].notes[0];

  // Seven bands of 128 rows on a printable height of 890 end at row 895: a line drawn in
  // every band down to row 1100 is cut there, as the printer cuts it; its reach does not
  // stretch the bands.
  Bytes seven = page_start_with_area(0x05, 10, kShortEdgeFirst, 780, 890, 23, 34);
  for (unsigned b = 0; b < 7; ++b) {
    const Bytes line = cat({colours(kRed), define(1), polygon(0, false, {{400, 0}, {400, 1100}}), execute(1)});
    seven = cat({seven, b == 0 ? line : execute(1), band_end(b)});
  }
  const RenderedStream tall = draw(job({cat({seven, kPatternDelete, {0xD4}})}));
  ASSERT_EQ(tall.pages.size(), 1u);
  EXPECT_EQ(tall.pages[0].band_height, 128);
  EXPECT_EQ(of_colour(tall.rasters[0], kRedDot), box(400, 0, 400, 895));

  // A page larger than the renderer holds is drawn as one band, from what it holds on.
  RenderOptions holding_little;
  holding_little.max_held_page_bytes = 1;
  const RenderedStream large = draw(one_page(100, 300, {object(1, 0, 99), object(2, 100, 199), object(3, 200, 299)}),
                                    holding_little);
  ASSERT_EQ(large.pages.size(), 1u);
  EXPECT_EQ(large.pages[0].band_height, 0);
  EXPECT_EQ(of_colour(large.rasters[0], kRedDot), box(0, 0, 9, 299));
  ASSERT_EQ(large.pages[0].notes.size(), 1u);
  EXPECT_NE(large.pages[0].notes[0].find("larger than the renderer holds"), std::string::npos);
}

// A span at (x, y), `length` dots long, in the run coder's two-byte form.
Bytes span_at(unsigned x, unsigned y, unsigned length) {
  return spans_command({static_cast<std::uint8_t>(0x80 | x >> 8), static_cast<std::uint8_t>(x),
                        static_cast<std::uint8_t>(0x80 | y >> 8), static_cast<std::uint8_t>(y),
                        static_cast<std::uint8_t>(0x40 | length)});
}

// Seven bands on an A4 sheet at 600 dpi (7016 rows), as a job straight through the back end
// sends them with bands of 1024 rows and no attribute block: the count leaves any height up
// to 1169 rows, and the spans and image strips, which the back end cuts at the bands' edges,
// tell it; a page where nothing tells it is not drawn. An enlarged strip may begin above its
// band and end below it. With the page start's printable height of 6816 rows the count
// leaves 974 to 1136 rows, which the models' 128 are not among.
TEST(RenderObjects, SpansAndImageStripsTellTheBandHeight) {
  const auto seven_bands = [](const Bytes& start, unsigned band, const Bytes& first, const Bytes& second) {
    Bytes out = start;
    for (unsigned b = 0; b < 7; ++b) {
      out = cat({out, b == band ? cat({colours(kRed), first}) : Bytes{}, b == band + 1 ? second : Bytes{}, band_end(b)});
    }
    return job({cat({out, kPatternDelete, {0xD4}})});
  };
  const Bytes a4 = page_start_at(0x05, 60);
  const Bytes a4_area = page_start_with_area(0x05, 60, kShortEdgeFirst, 4760, 6816, 100, 100);
  const Bytes strip_above = image_at(2030, 4050, 700, 46, 700, 46, 0x13, {}, {});
  const Bytes strip_below = image_at(2030, 4096, 700, 512, 700, 512, 0x13, {}, {});
  const Bytes enlarged_above = image_at(330, 4050, 700, 46, 350, 23, 0x13, {}, {});
  const Bytes enlarged_below = image_at(330, 4094, 700, 296, 350, 148, 0x13, {}, {});
  struct Case {
    const char* name;
    Bytes stream;
    int band_height;
  };
  const Case cases[] = {
      {"spans on rows 4095 and 4096 in bands 3 and 4", seven_bands(a4, 3, span_at(330, 4095, 8), span_at(330, 4096, 8)),
       1024},
      {"strips of rows 4050 to 4095 and 4096 to 4607 in bands 3 and 4", seven_bands(a4, 3, strip_above, strip_below),
       1024},
      {"a span on row 4095 in band 3 alone", seven_bands(a4, 3, span_at(330, 4095, 8), {}), 0},
      {"enlarged strips of rows 4050 to 4095 and 4094 to 4389", seven_bands(a4, 3, enlarged_above, enlarged_below), 0},
      {"nothing drawn", seven_bands(a4, 3, {}, {}), 0},
      {"nothing drawn, 6816 printable rows", seven_bands(a4_area, 3, {}, {}), 0},
      {"spans on rows 4095 and 4096, 6816 printable rows",
       seven_bands(a4_area, 3, span_at(330, 4095, 8), span_at(330, 4096, 8)), 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderedStream r = draw(c.stream);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].band_height, c.band_height);
    EXPECT_EQ(r.pages[0].bands_unknown, c.band_height == 0);
    EXPECT_EQ(r.pages[0].drawn, c.band_height != 0);
  }
  const RenderedStream spans = draw(seven_bands(a4, 3, span_at(330, 4095, 8), span_at(330, 4096, 8)));
  ASSERT_EQ(spans.pages.size(), 1u);
  EXPECT_EQ(of_colour(spans.rasters[0], kRedDot), box(330, 4095, 337, 4096));
}

// A band height given is weighed as a found one is: a height the page's bands rule out (their
// count on its length, one band at least the length, or the rows its spans reach in their
// bands) leaves the page undrawn and says what the bands allow; a height they allow is drawn
// with. A page held only in part is drawn with the height given, unweighed.
TEST(RenderObjects, AGivenBandHeightTheBandsRuleOutIsRefused) {
  const auto custom_bands = [](int height, int count) {
    Bytes out = custom_page_start(100, height);
    for (int b = 0; b < count; ++b) {
      out = cat({out, b == 0 ? cat({colours(kRed), define(1), rectangle_paint(1, 0, 0, 9, 9), execute(1)}) : Bytes{},
                 band_end(static_cast<unsigned>(b))});
    }
    return job({cat({out, kPatternDelete, {0xD4}})});
  };
  // Seven bands on A4 at 600 dpi, spans on rows 4095 and 4096 in bands 3 and 4: 1024 only.
  Bytes seven = page_start_at(0x05, 60);
  for (unsigned b = 0; b < 7; ++b) {
    seven = cat({seven, b == 3 ? cat({colours(kRed), span_at(330, 4095, 8)}) : Bytes{},
                 b == 4 ? span_at(330, 4096, 8) : Bytes{}, band_end(b)});
  }
  seven = job({cat({seven, kPatternDelete, {0xD4}})});
  struct Case {
    const char* name;
    Bytes stream;
    int given;
    bool refused;
    int least;
    int most;
  };
  const Case cases[] = {
      {"5 bands on 300 rows allow 60 to 74: 64", custom_bands(300, 5), 64, false, 60, 74},
      {"5 bands on 300 rows: the least, 60", custom_bands(300, 5), 60, false, 60, 74},
      {"5 bands on 300 rows: the most, 74", custom_bands(300, 5), 74, false, 60, 74},
      {"5 bands on 300 rows: 59", custom_bands(300, 5), 59, true, 60, 74},
      {"5 bands on 300 rows: 75", custom_bands(300, 5), 75, true, 60, 74},
      {"5 bands on 300 rows: the models' 128", custom_bands(300, 5), 128, true, 60, 74},
      {"one band on 300 rows: 300", custom_bands(300, 1), 300, false, 300, 65535},
      {"one band on 300 rows: 128", custom_bands(300, 1), 128, true, 300, 65535},
      {"400 bands on 300 rows fit no height", custom_bands(300, 400), 1, true, 0, 0},
      {"spans in bands 3 and 4 at rows 4095 and 4096: 1024", seven, 1024, false, 1024, 1024},
      {"spans in bands 3 and 4 at rows 4095 and 4096: 128", seven, 128, true, 1024, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderOptions given;
    given.band_height = c.given;
    const RenderedStream r = draw(c.stream, given);
    ASSERT_EQ(r.pages.size(), 1u);
    const qumoc::RenderedPage& page = r.pages[0];
    EXPECT_EQ(page.band_height, c.given);
    EXPECT_TRUE(page.band_height_given);
    EXPECT_FALSE(page.bands_unknown);
    EXPECT_EQ(page.band_height_refused, c.refused);
    EXPECT_EQ(page.drawn, !c.refused);
    EXPECT_EQ(page.heights_least, c.least);
    EXPECT_EQ(page.heights_most, c.most);
    if (c.refused) {
      ASSERT_EQ(page.notes.size(), 1u);
      EXPECT_NE(page.notes[0].find("bands of " + std::to_string(c.given) + " rows are ruled out by the stream"),
                std::string::npos)
          << page.notes[0];
    } else {
      EXPECT_FALSE(inked(r.rasters[0]).empty());
    }
  }

  RenderOptions holding_little;
  holding_little.max_held_page_bytes = 1;
  holding_little.band_height = 128;
  const RenderedStream large = draw(custom_bands(300, 5), holding_little);
  ASSERT_EQ(large.pages.size(), 1u);
  EXPECT_FALSE(large.pages[0].band_height_refused);
  EXPECT_EQ(large.pages[0].band_height, 128);
  EXPECT_EQ(of_colour(large.rasters[0], kRedDot), box(0, 0, 9, 9));
}

// The back end puts a shape into every band its pen reaches, half the pen's width beyond its
// points, even when it only fills it: a fill from row 258 under a pen 9 dots wide is in band
// 1 too (its pen reaches row 254). Its band height is still 128, beside a fill without a pen
// whose rows end at 128, in bands 0 and 1: each band draws its objects in the order the
// application drew them, so the green box drawn after the red fill covers it in band 2,
// although the box was first drawn in band 0.
TEST(RenderObjects, AFillInTheBandsItsPenReachesKeepsTheModelsHeight) {
  const Bytes blue = cat({colours(kBlue), define(1), rectangle_paint(1, 60, 100, 99, 128), execute(1)});
  const Bytes red = cat({line_width(9), colours(kRed), define(3),
                         polygon(1, true, {{0, 258}, {99, 258}, {99, 300}, {0, 300}}), execute(3)});
  const Bytes green = cat({colours(kGreen), define(2), rectangle_paint(1, 0, 20, 49, 300), execute(2)});
  // Letter at 300 dpi, 3250 printable rows: 26 bands of 125 to 129 rows.
  Bytes stream = cat({page_start_with_area(0x26, 30, kShortEdgeFirst, 2450, 3250, 50, 25), blue, green, band_end(0),
                      execute(1), red, execute(2), band_end(1), execute(3), execute(2), band_end(2)});
  for (unsigned b = 3; b < 26; ++b) stream = cat({stream, band_end(b)});
  stream = job({cat({stream, kPatternDelete, {0xD4}})});
  RenderOptions given;
  given.band_height = 128;
  for (const RenderedStream& r : {draw(stream), draw(stream, given)}) {
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].band_height, 128);
    EXPECT_EQ(of_colour(r.rasters[0], kGreenDot), box(0, 20, 49, 300));
    EXPECT_EQ(of_colour(r.rasters[0], kRedDot), box(50, 258, 99, 300));
    EXPECT_EQ(of_colour(r.rasters[0], kBlueDot), box(60, 100, 99, 128));
  }
}

// ---- Patterns --------------------------------------------------------------------------------

// A 16 x 16 pattern whose only set dot is (0, 0), selected with the origin (3, 5): set
// dots fall at (3 + 16i, 5 + 16j) in colour 1; the clear ones are colour 2 in the opaque
// mode and leave the page alone in the transparent one. Outlines take no pattern; spans do.
TEST(RenderPatterns, OneBitPatternsRepeatFromTheirOrigin) {
  const Bytes download = pattern_command(1, 0, 16, {0x00, 0x80});
  Dots set;
  for (int y : {5, 21, 37}) {
    for (int x : {3, 19, 35}) set.insert({x, y});
  }
  for (std::uint8_t mode : {1, 2}) {
    const PageRaster& page = only_page(draw(one_page(
        48, 48, {cat({download, drawing_mode(mode), colours(kRed, kBlue), pattern_select(1), pattern_origin(3, 5),
                      rectangle_paint(1, 0, 0, 39, 39), rectangle_paint(0, 42, 0, 45, 3)})})));
    EXPECT_EQ(minus(of_colour(page, kRedDot), box(42, 0, 45, 3)), set) << "mode " << int{mode};
    EXPECT_EQ(minus(of_colour(page, kRedDot), set), minus(box(42, 0, 45, 3), box(43, 1, 44, 2))) << "mode " << int{mode};
    EXPECT_EQ(of_colour(page, kBlueDot), mode == 2 ? minus(box(0, 0, 39, 39), set) : Dots{}) << "mode " << int{mode};
  }
  const PageRaster& spans = only_page(draw(one_page(
      48, 48, {cat({download, colours(kRed), pattern_select(1), pattern_origin(0, 0), spans_command({0x00, 0x10, 0x60})})})));
  EXPECT_EQ(inked(spans), (Dots{{0, 16}, {16, 16}})) << difference(inked(spans), {{0, 16}, {16, 16}});
}

// A 24-bit pattern's dots carry their own colour, blue, green, red: dot (1, 0) of this one
// is 0x30 0x20 0x10 (red, green, blue), every other dot black.
TEST(RenderPatterns, ColourPatternsCarryTheirColours) {
  const Bytes download = pattern_command(2, 1, 16, {0x1A, 0x10, 0x20, 0x30});
  const PageRaster& page = only_page(draw(one_page(
      32, 32, {cat({download, colours(kRed), pattern_select(2), pattern_origin(0, 0), rectangle_paint(1, 0, 0, 31, 15)})})));
  const Dots odd = {{1, 0}, {17, 0}};
  EXPECT_EQ(of_colour(page, Colour{0x30, 0x20, 0x10}), odd);
  EXPECT_EQ(of_colour(page, kBlackDot), minus(box(0, 0, 31, 15), odd));
}

// ---- Text --------------------------------------------------------------------------------------

// "A?A" at (50, 60) in a font of each rotation: glyph A has the reference point (2, 3) and
// the cell width 10, '?' has no glyph. Each A's image begins at the text's point plus the
// reference point and the pen's advance, turned with the font.
TEST(RenderText, DownloadedGlyphsLandAtTheirOriginsInEveryRotation) {
  struct Case {
    unsigned rotation;
    Dot first;
    Dot second;
  };
  const Case cases[] = {
      {0, {52, 63}, {62, 63}},
      {900, {53, 58}, {53, 48}},
      {1800, {48, 57}, {38, 57}},
      {2700, {47, 62}, {47, 72}},
  };
  for (const Case& c : cases) {
    const RenderedStream r = draw(one_page(
        100, 100, {cat({downloaded_font(1, c.rotation), font_select(1), glyph('A', 2, 3, 10, 12, 8, 3, kLetterRuns),
                        colours(kBlue), define(1), text(0x21, 50, 60, {'A', '?', 'A'}), execute(1)})}));
    const Dots want = cat_dots(shifted(kLetter, c.first.first, c.first.second),
                               shifted(kLetter, c.second.first, c.second.second));
    EXPECT_EQ(of_colour(only_page(r), kBlueDot), want)
        << "rotation " << c.rotation << difference(of_colour(only_page(r), kBlueDot), want);
    EXPECT_EQ(r.pages[0].missing_glyphs, 1u);
  }
}

// A resident font's characters are drawn as the outlines of their cells: 4 x 5 dots at the
// reference point (1, 2), across and down, or turned a quarter: 5 across, 4 down, above the
// text's point.
TEST(RenderText, ResidentTextDrawsItsCells) {
  const auto outline = [](int left, int top, int right, int bottom) {
    return minus(box(left, top, right, bottom), box(left + 1, top + 1, right - 1, bottom - 1));
  };
  struct Case {
    unsigned rotation;
    Dots want;
  };
  const Case cases[] = {
      {0, cat_dots(outline(21, 32, 24, 36), outline(25, 32, 28, 36))},
      {900, cat_dots(outline(22, 29, 26, 32), outline(22, 25, 26, 28))},
  };
  for (const Case& c : cases) {
    const PageRaster& page = only_page(draw(one_page(
        60, 60, {cat({resident_font(2, 12, c.rotation), font_select(2), resident_glyph('A', 1, 2, 4, 5), colours(kRed),
                      text(0x23, 20, 30, {'A', 'A'})})})));
    EXPECT_EQ(inked(page), c.want) << "rotation " << c.rotation << difference(inked(page), c.want);
  }
}

// ---- Images ------------------------------------------------------------------------------------

// A 2 x 2 image of 8-bit pixels through its colour table (blue, green, red per entry) drawn
// into 4 x 6 dots: each pixel covers 2 x 3 dots. A one-bit image of device values (no
// table) is black for 0 and white for 1. Data that does not decode draws nothing and is noted.
TEST(RenderImages, ImagesMapTheirPixelsOntoTheDestination) {
  Bytes table(768, 0);
  const Bytes entries = {0, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0, 0};  // black, red, green, blue
  std::copy(entries.begin(), entries.end(), table.begin());
  const Bytes eight_bit = image_at(10, 10, 4, 6, 2, 2, 0x02, table,
                                   cat({row_record({0x01, 0x01, 0x02}), row_record({0x00, 0x03})}));
  const PageRaster& page = only_page(draw(one_page(20, 20, {eight_bit})));
  EXPECT_EQ(of_colour(page, kRedDot), box(10, 10, 11, 12));
  EXPECT_EQ(of_colour(page, kGreenDot), box(12, 10, 13, 12));
  EXPECT_EQ(of_colour(page, kBlueDot), box(10, 13, 11, 15));
  EXPECT_EQ(of_colour(page, kBlackDot), box(12, 13, 13, 15));

  const Bytes device_bits = image_at(0, 0, 8, 1, 8, 1, 0x08, {}, row_record({0x00, 0xA5}));
  EXPECT_EQ(inked(only_page(draw(one_page(10, 2, {device_bits})))),
            (Dots{{1, 0}, {3, 0}, {4, 0}, {6, 0}}));

  const Bytes twenty_four = image_at(3, 3, 2, 1, 2, 1, 0x03, {}, row_record({0x05, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
  const PageRaster& colour = only_page(draw(one_page(8, 8, {twenty_four})));
  EXPECT_EQ(colour.dot(3, 3), (Colour{0x30, 0x20, 0x10}));
  EXPECT_EQ(colour.dot(4, 3), (Colour{0x60, 0x50, 0x40}));

  const Bytes jpeg = image_at(2, 2, 6, 4, 6, 4, 0x13, {}, {0xFF, 0xD8, 0xFF, 0xD9});
  const RenderedStream r = qumoc::render_stream(one_page(10, 10, {jpeg}));
  ASSERT_EQ(r.pages.size(), 1u);
  EXPECT_EQ(r.pages[0].images_in_part, 1u);
  ASSERT_EQ(r.pages[0].notes.size(), 1u);
  EXPECT_NE(r.pages[0].notes[0].find("0 of 4 rows drawn"), std::string::npos) << r.pages[0].notes[0];
  EXPECT_TRUE(inked(r.rasters[0]).empty());
}

// ---- Windows ---------------------------------------------------------------------------------

// A page's bands without the pattern delete the page helper ends a page with, so that what the
// page downloads is still there on the next one.
Bytes page_keeping_downloads(const Bytes& start, std::initializer_list<Bytes> bands) {
  Bytes out = start;
  unsigned index = 0;
  for (const Bytes& band : bands) out = cat({out, band, band_end(index++)});
  return cat({out, {0xD4}});
}

struct WindowedStream {
  std::vector<qumoc::RenderedPage> pages;
  std::vector<PageRaster> rasters;  // put together from the windows
};

// The stream's pages drawn a window at a time, each page put together from windows of
// width x height dots laid from (-1, -1), so that the last ones reach past its edges (which
// must be paper), the last window drawn first as well.
WindowedStream draw_in_windows(const Bytes& stream, int width, int height, const RenderOptions& options) {
  WindowedStream out;
  qumoc::PageRenderer renderer(options, [&](const qumoc::RenderedPage& page, qumoc::PageWindows& windows) {
    out.pages.push_back(page);
    PageRaster whole;
    whole.reset(page.drawn ? page.width : 0, page.drawn ? page.height : 0, page.dpi);
    PageRaster window;
    const qumoc::DotBox last{page.width - 1, page.height - 1, page.width - 2 + width, page.height - 2 + height};
    windows.draw(last, window);
    for (int top = -1; top <= page.height; top += height) {
      for (int left = -1; left <= page.width; left += width) {
        windows.draw(qumoc::DotBox{left, top, left + width - 1, top + height - 1}, window);
        EXPECT_EQ(window.width(), width);
        EXPECT_EQ(window.height(), height);
        for (int y = 0; y < window.height(); ++y) {
          for (int x = 0; x < window.width(); ++x) {
            const Colour c = window.dot(x, y);
            if (whole.box().contains(left + x, top + y)) {
              whole.set(left + x, top + y, c);
            } else {
              EXPECT_EQ(c, qumoc::kPaper) << "(" << left + x << ", " << top + y << ") is off the page";
            }
          }
        }
      }
    }
    out.rasters.push_back(std::move(whole));
  });
  qumoc::StreamDecoder decoder(renderer);
  decoder.feed(stream);
  decoder.finish();
  return out;
}

// Each page in windows of several shapes holds the whole page's dots, and is told of as the
// whole page is: its notes and counts, its size and number.
void expect_windows_hold_the_pages(const Bytes& stream, const RenderOptions& options = {}) {
  const RenderedStream whole = qumoc::render_stream(stream, options);
  ASSERT_FALSE(whole.pages.empty());
  for (const auto& [width, height] : {std::pair{7, 5}, std::pair{1000, 13}, std::pair{3, 1000}}) {
    SCOPED_TRACE("windows of " + std::to_string(width) + " x " + std::to_string(height));
    const WindowedStream windowed = draw_in_windows(stream, width, height, options);
    ASSERT_EQ(windowed.pages.size(), whole.pages.size());
    for (std::size_t i = 0; i < whole.pages.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      const qumoc::RenderedPage& a = windowed.pages[i];
      const qumoc::RenderedPage& b = whole.pages[i];
      EXPECT_EQ(a.number, b.number);
      EXPECT_EQ(a.number_in_copy, b.number_in_copy);
      EXPECT_EQ(a.width, b.width);
      EXPECT_EQ(a.height, b.height);
      EXPECT_EQ(a.drawn, b.drawn);
      EXPECT_EQ(a.ended, b.ended);
      EXPECT_EQ(a.bands, b.bands);
      EXPECT_EQ(a.band_height, b.band_height);
      EXPECT_EQ(a.images_in_part, b.images_in_part);
      EXPECT_EQ(a.missing_glyphs, b.missing_glyphs);
      EXPECT_EQ(a.undefined_objects, b.undefined_objects);
      EXPECT_EQ(a.note_count, b.note_count);
      EXPECT_EQ(a.notes, b.notes);
      const PageRaster& got = windowed.rasters[i];
      const PageRaster& want = whole.rasters[i];
      ASSERT_EQ(got.width(), want.width());
      ASSERT_EQ(got.height(), want.height());
      for (int y = 0; y < want.height(); ++y) {
        ASSERT_TRUE(std::equal(got.row(y), got.row(y) + got.row_bytes(), want.row(y))) << "row " << y;
      }
    }
  }
}

// ---- The printable area on the sheet ----------------------------------------------------------

// The stream's dot (0, 0) is the printable area's corner. Laid on the sheet as the printer
// prints it, it lies where the page start's margins put it: a dot drawn there lands a left
// and a top margin in from the sheet's corner, and the printable area's last dot as far in;
// by default (and where the page start gives no margins) the corner is the sheet's. A Letter
// page at 60 dpi fed short edge first has 510 x 660 dots and margins of 15 and 13; a custom
// paper of 60 x 40 dots, a page of 50 x 30 with margins of 4 and 6. Windows of the sheet
// hold its dots.
TEST(RenderPages, ThePrintableAreaLiesWhereTheMarginsPutIt) {
  const Bytes dots = cat({colours(kRed), define(1), rectangle_paint(1, 0, 0, 0, 0), execute(1), colours(kBlue),
                          define(2), rectangle_paint(1, 479, 633, 479, 633), execute(2)});
  const Bytes letter = job({page({dots}, page_start_with_area(0x26, 6, kShortEdgeFirst, 480, 634, 15, 13))});
  const Bytes custom_block = cat({{0x00, 0x00, 0x02, 0x00, 0x00, 0x04}, be16(50), be16(30), be16(4), be16(6), be16(60),
                                  be16(40)});
  const Bytes custom_start = cat({{0xD2, 0x1F, 0x00, 0x06, kShortEdgeFirst, 0x83, 0x00, 0x00}, be16(18), custom_block,
                                  {0xD3}, be16(60), be16(40), be16(50), be16(30)});
  const Bytes custom = job({page({cat({colours(kRed), define(1), rectangle_paint(1, 0, 0, 0, 0), execute(1),
                                       colours(kBlue), define(2), rectangle_paint(1, 49, 29, 49, 29), execute(2)})},
                                 custom_start)});
  const Bytes no_margins = job({page({dots}, page_start_at(0x26, 6))});
  struct Case {
    const char* name;
    Bytes stream;
    qumoc::PageOrigin origin;
    Dot red;
    Dot blue;
  };
  const Case cases[] = {
      {"Letter, on the sheet", letter, qumoc::PageOrigin::Sheet, {15, 13}, {494, 646}},
      {"Letter, at the corner", letter, qumoc::PageOrigin::PrintableArea, {0, 0}, {479, 633}},
      {"custom, on the sheet", custom, qumoc::PageOrigin::Sheet, {4, 6}, {53, 35}},
      {"no margins, on the sheet", no_margins, qumoc::PageOrigin::Sheet, {0, 0}, {479, 633}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderOptions options;
    options.origin = c.origin;
    const RenderedStream r = draw(c.stream, options);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(of_colour(r.rasters[0], kRedDot), Dots{c.red});
    EXPECT_EQ(of_colour(r.rasters[0], kBlueDot), Dots{c.blue});
    EXPECT_EQ(r.pages[0].origin_x, c.red.first);
    EXPECT_EQ(r.pages[0].origin_y, c.red.second);
    EXPECT_FALSE(r.pages[0].cut);
    expect_windows_hold_the_pages(c.stream, options);
  }
  RenderOptions on_sheet;
  on_sheet.origin = qumoc::PageOrigin::Sheet;
  const RenderedStream letter_page = draw(letter, on_sheet);
  ASSERT_EQ(letter_page.pages.size(), 1u);
  const qumoc::PrintableArea& area = letter_page.pages[0].printable;
  EXPECT_EQ(std::vector<int>({area.width, area.height, area.margin_left, area.margin_top}),
            std::vector<int>({480, 634, 15, 13}));
  EXPECT_TRUE(area.margins_given);
  EXPECT_EQ(letter_page.pages[0].width, 510);
  EXPECT_EQ(letter_page.pages[0].height, 660);
}


// Every window draws the page again from the downloads the copy had at its start: page 2
// writes with page 1's glyph and fills with page 1's pattern, then replaces both and draws
// again. Clips that cross a band end, objects executed in two bands, an image through a
// raster operation with a pattern, spans, undefined objects and fonts, and a page that ends
// by the next one's start are drawn as on the whole page.
TEST(RenderWindows, WindowsHoldTheWholePagesDots) {
  Bytes table(6, 0);
  table[3] = table[4] = table[5] = 0xFF;  // black, white
  const Bytes first = page_keeping_downloads(
      custom_page_start(40, 300),
      {cat({downloaded_font(1), font_select(1), glyph('A', 0, 0, 10, 12, 8, 3, kLetterRuns),
            pattern_command(1, 0, 16, {0x00, 0x80}), colours(kRed), text(0x21, 5, 5, {'A', 'A'}), define(1),
            polygon(5, true, {{0, 100}, {39, 120}, {0, 140}}), execute(1), colours(kBlue),
            rectangle_paint(1, 0, 90, 39, 127)}),
       cat({execute(1), colours(kGreen), rectangle_paint(1, 0, 128, 39, 160), execute(7)}),
       cat({colours(kRed, kBlue), drawing_mode(2), pattern_select(1), raster_op(0xB8),
            image_at(2, 260, 30, 30, 8, 1, 0x00, table, row_record({0x00, 0xAA})), raster_op(0xCC),
            pattern_select(0), spans_command({0x05, 0x05, 0x43})})});
  const Bytes second = page_keeping_downloads(
      custom_page_start(40, 300),
      {cat({colours(kBlue, kGreen), font_select(1), text(0x21, 3, 3, {'A'}), drawing_mode(2), pattern_select(1),
            rectangle_paint(1, 0, 20, 39, 60),
            downloaded_font(1), font_select(1), glyph('A', 0, 0, 10, 12, 4, 1, {0x00, 0x00, 0x43}),
            text(0x21, 3, 70, {'A'}), pattern_command(1, 0, 16, {0x00, 0x40}), rectangle_paint(1, 0, 80, 39, 120),
            font_select(9), text(0x21, 3, 125, {'A'})}),
       {},
       {}});
  // A third page that ends by a fourth's start, which the capture's end cuts short.
  const Bytes third = cat({custom_page_start(20, 20), colours(kGreen), rectangle_paint(1, 2, 2, 9, 9), band_end(0)});
  const Bytes fourth = cat({custom_page_start(20, 20), colours(kRed), rectangle_paint(1, 4, 4, 5, 5)});
  expect_windows_hold_the_pages(framed(cat({job_header(), first, second, third, fourth})));
}

// A page that runs out of work stops at the same figure in every window; a page too large to
// hold until its end, drawn whole as it comes, and a page too large to draw give their
// windows as well.
TEST(RenderWindows, PagesCutShortGiveTheirWindows) {
  // The first figure takes about 84 units, the second, in the next band, about 130: a window
  // of the second band alone would have the work to draw it.
  const Bytes two_figures = one_page(
      64, 256, {cat({colours(kRed), polygon(1, true, {{0, 0}, {63, 0}, {63, 19}, {0, 19}})}),
                cat({colours(kBlue), polygon(1, true, {{0, 130}, {63, 130}, {63, 173}, {0, 173}})})});
  RenderOptions little_work;
  little_work.max_page_work = 150;
  expect_windows_hold_the_pages(two_figures, little_work);
  RenderOptions little_held;
  little_held.max_held_page_bytes = 64;
  expect_windows_hold_the_pages(two_figures, little_held);
  RenderOptions few_dots;
  few_dots.max_page_dots = 100;
  expect_windows_hold_the_pages(two_figures, few_dots);
}

// ---- Reduction and PNG files --------------------------------------------------------------------

// At a sixth of the resolution a line of one dot still shows at its full colour in the
// reduced dot over it; the reduced page is rounded up to hold every dot.
TEST(RenderOutput, AReductionKeepsThinLines) {
  PageRaster raster;
  raster.reset(61, 60, 600);
  for (int x = 0; x < 61; ++x) raster.set(x, 7, kRedDot);
  raster.set(60, 59, kBlueDot);
  const PageRaster reduced = qumoc::reduce_raster(raster, 100);
  ASSERT_EQ(reduced.width(), 11);
  ASSERT_EQ(reduced.height(), 10);
  EXPECT_EQ(reduced.dpi(), 100);
  EXPECT_EQ(of_colour(reduced, kRedDot), box(0, 1, 10, 1));
  EXPECT_EQ(of_colour(reduced, kBlueDot), (Dots{{10, 9}}));
  EXPECT_EQ(inked(reduced).size(), 12u);
  // Colours under one reduced dot give each channel's darkest value.
  raster.set(0, 0, Colour{200, 10, 255});
  raster.set(1, 1, Colour{255, 100, 20});
  EXPECT_EQ(qumoc::reduce_raster(raster, 100).dot(0, 0), (Colour{200, 10, 20}));
  EXPECT_EQ(qumoc::reduce_raster(raster, 600).width(), 61) << "no enlargement";
}

// The pictures' reduction keeps the tone of a screened area (a checkerboard of black dots
// is mid grey at a quarter of the resolution, and a screen of one dot in four three
// quarters white), and still shows a line of one dot on paper at its full colour, across,
// upright or slanting.
TEST(RenderOutput, AToneReductionKeepsScreensAndThinLines) {
  PageRaster raster;
  raster.reset(160, 120, 600);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      if ((x + y) % 2 == 0) raster.set(x, y, kBlackDot);          // half the dots
      if (x % 2 == 0 && y % 2 == 0) raster.set(x + 60, y, kBlackDot);  // a quarter
    }
  }
  for (int x = 0; x < 160; ++x) raster.set(x, 81, kRedDot);  // across
  for (int y = 0; y < 40; ++y) raster.set(121, y, kBlueDot);  // upright
  for (int x = 10; x < 70; ++x) raster.set(x, 90 + (x - 10) / 2, kGreenDot);  // slanting, two dots a row
  const PageRaster tone = qumoc::reduce_raster(raster, 150, qumoc::Reduction::Tone);
  ASSERT_EQ(tone.width(), 40);
  for (int y = 1; y < 9; ++y) {
    for (int x = 1; x < 9; ++x) {
      EXPECT_NEAR(tone.dot(x, y).red, 128, 1) << x << "," << y;
      EXPECT_NEAR(tone.dot(x + 15, y).green, 191, 1) << x << "," << y;
    }
  }
  for (int x = 0; x < 40; ++x) EXPECT_EQ(tone.dot(x, 20), kRedDot) << x;
  for (int y = 0; y < 10; ++y) EXPECT_EQ(tone.dot(30, y), kBlueDot) << y;
  // Every reduced column the slanting line crosses shows it at its full colour.
  for (int x = 3; x < 17; ++x) {
    bool green = false;
    for (int y = 22; y < 30; ++y) green = green || tone.dot(x, y) == kGreenDot;
    EXPECT_TRUE(green) << "column " << x;
  }
  // The darkest reduction inks every reduced dot of the screens.
  EXPECT_EQ(qumoc::reduce_raster(raster, 150, qumoc::Reduction::Darkest).dot(3, 3), kBlackDot);
}

// A table's shaded row: over an even tint, a rule of one dot keeps its full colour too,
// across and upright, while the tint keeps its own and a screen on the tint its tone.
TEST(RenderOutput, AToneReductionKeepsThinLinesOverATint) {
  const Colour tint{230, 235, 240};
  const Colour rule{128, 128, 128};
  PageRaster raster;
  raster.reset(160, 120, 600);
  for (int y = 20; y < 100; ++y) {
    for (int x = 0; x < 160; ++x) raster.set(x, y, tint);
  }
  for (int x = 0; x < 160; ++x) raster.set(x, 49, rule);   // across, in reduced row 12
  for (int y = 20; y < 100; ++y) raster.set(101, y, rule);  // upright, in reduced column 25
  for (int y = 60; y < 100; ++y) {
    for (int x = 0; x < 40; ++x) {
      if ((x + y) % 2 == 0) raster.set(x, y, kBlackDot);  // a screen on the tint
    }
  }
  const PageRaster tone = qumoc::reduce_raster(raster, 150, qumoc::Reduction::Tone);
  for (int x = 12; x < 40; ++x) {
    if (x != 25) {
      EXPECT_EQ(tone.dot(x, 12), rule) << x;
    }
  }
  for (int y = 6; y < 24; ++y) EXPECT_EQ(tone.dot(25, y), rule) << y;
  EXPECT_EQ(tone.dot(30, 8), tint);
  EXPECT_EQ(tone.dot(30, 20), tint);
  for (int y = 16; y < 24; ++y) {
    for (int x = 1; x < 9; ++x) EXPECT_NEAR(tone.dot(x, y).red, 115, 1) << x << "," << y;
  }
}

// A spreadsheet's rule at the edge of a shaded row, the tint on one side only: at 150 dpi
// the rule of one dot keeps its full darkness wherever it falls in its reduced row, across
// and upright, with the tint before it or after it; the tint and the paper keep their own.
// The edge of a solid box beside paper, with nothing of a third colour, keeps its tone.
TEST(RenderOutput, AToneReductionKeepsARuleAtATintsEdge) {
  const Colour tint{230, 235, 240};
  const Colour rule{128, 128, 128};
  for (int phase = 0; phase < 4; ++phase) {
    for (const bool tint_first : {true, false}) {
      for (const bool upright : {false, true}) {
        SCOPED_TRACE("rule at " + std::to_string(40 + phase) + (tint_first ? ", tint before" : ", tint after") +
                     (upright ? ", upright" : ", across"));
        PageRaster raster;
        raster.reset(160, 160, 600);
        const auto set = [&](int along, int across, Colour c) {
          if (upright) {
            raster.set(across, along, c);
          } else {
            raster.set(along, across, c);
          }
        };
        const int at = 40 + phase;
        for (int across = tint_first ? 8 : at + 1; across < (tint_first ? at : 72); ++across) {
          for (int along = 0; along < 160; ++along) set(along, across, tint);
        }
        for (int along = 0; along < 160; ++along) set(along, at, rule);
        const PageRaster tone = qumoc::reduce_raster(raster, 150, qumoc::Reduction::Tone);
        const auto reduced = [&](int along, int across) { return upright ? tone.dot(across, along) : tone.dot(along, across); };
        for (int along = 4; along < 36; ++along) EXPECT_EQ(reduced(along, at / 4), rule) << along;
        EXPECT_EQ(reduced(20, tint_first ? 5 : 15), tint);
        EXPECT_EQ(reduced(20, tint_first ? 15 : 5), kWhiteDot);
      }
    }
  }
  PageRaster box;
  box.reset(160, 160, 600);
  for (int y = 20; y < 102; ++y) {
    for (int x = 0; x < 160; ++x) box.set(x, y, kBlackDot);
  }
  EXPECT_EQ(qumoc::reduce_raster(box, 150, qumoc::Reduction::Tone).dot(20, 25), (Colour{128, 128, 128}));
}

TEST(RenderOutput, PngFilesHoldThePage) {
  PageRaster raster;
  raster.reset(12, 9, 600);
  raster.set(3, 4, kRedDot);
  const std::filesystem::path folder =
      std::filesystem::path(testing::TempDir()) / ("render_png_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "page.png").string();
  const qumoc::PngWritten written = qumoc::write_png(path, raster);
  ASSERT_TRUE(written.ok) << written.error;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, path.c_str()), 0);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
  EXPECT_EQ(image.width, 12u);
  EXPECT_EQ(image.height, 9u);
  const std::size_t red = (4 * 12 + 3) * 3;
  EXPECT_EQ((std::vector<std::uint8_t>(pixels.begin() + red, pixels.begin() + red + 3)), (std::vector<std::uint8_t>{255, 0, 0}));
  EXPECT_EQ(pixels[0], 255);

  const qumoc::PngWritten reduced = qumoc::write_png(path, raster, 300);
  EXPECT_TRUE(reduced.ok);
  EXPECT_EQ(reduced.width, 6);
  EXPECT_EQ(reduced.dpi, 300);

  const qumoc::PngWritten nowhere = qumoc::write_png((folder / "missing" / "page.png").string(), raster);
  EXPECT_FALSE(nowhere.ok);
  EXPECT_FALSE(nowhere.error.empty());
  std::filesystem::remove_all(folder);
}

// ---- qumoc-dump --render ----------------------------------------------------------------------

class RenderProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own: CTest runs the tests of this fixture at the same time.
    folder_ = std::filesystem::path(testing::TempDir()) /
              ("render_program_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write(const char* name, const Bytes& bytes) {
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (folder_ / name).string();
  }

  std::filesystem::path folder_;
};

// A page with something of every kind the printer draws, and a second, empty one.
Bytes every_kind_job() {
  Bytes table(6, 0);
  table[3] = table[4] = table[5] = 0xFF;  // black, white
  const Bytes shapes = cat({colours(kRed), define(1), rectangle_paint(1, 10, 10, 40, 30), execute(1), colours(kBlue),
                            line_width(3), define(2), polygon(3, true, {{50, 10}, {90, 10}, {70, 40}}), execute(2),
                            define(3), curved_path(0, false, {100, 10}, {{true, {{110, 40}, {130, 40}, {140, 10}}}}),
                            execute(3)});
  const Bytes clipped = cat({define(4), rectangle_paint(3, 150, 10, 170, 20), execute(4), colours(kGreen), define(5),
                             polygon(1, true, {{145, 5}, {175, 5}, {160, 35}}), execute(5), kClipOff});
  const Bytes text_and_fill =
      cat({downloaded_font(1), font_select(1), glyph('A', 0, 0, 10, 12, 8, 3, kLetterRuns), define(6),
           text(0x21, 10, 50, {'A', 'A'}), execute(6), resident_font(2, 12), font_select(2),
           resident_glyph('B', 0, 0, 6, 8), define(7), text(0x22, 40, 50, {'B'}), execute(7),
           pattern_command(1, 0, 16, {0x00, 0x80}), pattern_select(1), define(8), rectangle_paint(1, 60, 50, 99, 69),
           execute(8), pattern_select(0), spans_command({0x05, 0x3C, 0x43}),
           image_at(110, 50, 16, 8, 8, 1, 0x00, table, row_record({0x00, 0xAA}))});
  // Two bands on 256 rows, the drawing in the first: bands of the models' 128 rows fit.
  return job({page({cat({shapes, clipped, text_and_fill}), {}}, custom_page_start(200, 256)),
              page({{}}, custom_page_start(200, 256))});
}

TEST_F(RenderProgramTest, EveryPageGoesToItsFile) {
  const std::string stream = write("job.qumoc", every_kind_job());
  const std::string prefix = (folder_ / "page").string();
  const tools_testing::ProgramRun run =
      tools_testing::run_program("qumoc-dump", {"--render", prefix, "--dpi", "300", stream});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "page 1 (copy 1, page 1, custom 200 x 256 dots at 600 dpi, bands of 128 dots): " + prefix +
                         "-1.png (100 x 128 at 300 dpi)\n" +
                         "page 2 (copy 1, page 2, custom 200 x 256 dots at 600 dpi): " + prefix +
                         "-2.png (100 x 128 at 300 dpi)\n");

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, (prefix + "-1.png").c_str()), 0);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
  EXPECT_EQ(image.width, 100u);
  const auto pixel = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 100 + static_cast<std::size_t>(x)) * 3;
    return Colour{pixels[i], pixels[i + 1], pixels[i + 2]};
  };
  EXPECT_EQ(pixel(10, 10), kRedDot) << "the rectangle, at half the resolution";
  EXPECT_EQ(pixel(80, 7), kGreenDot) << "the clipped triangle";
  // The spans, a run of three dots on row 60, take half of the reduced dot over (6, 60):
  // too short for a line, they keep their tone.
  EXPECT_EQ(pixel(3, 30), (Colour{128, 255, 128})) << "the spans";
  EXPECT_EQ(pixel(0, 0), kWhiteDot);

  // With the summary, and with the whole listing.
  const tools_testing::ProgramRun summary =
      tools_testing::run_program("qumoc-dump", {"--summary-only", "--render", prefix, stream});
  EXPECT_EQ(summary.status, 0);
  EXPECT_NE(summary.out.find("copy 1 at 00000000:"), std::string::npos) << summary.out;
  EXPECT_NE(summary.out.find(prefix + "-2.png\n"), std::string::npos) << summary.out;
  EXPECT_EQ(summary.out.find("band end"), std::string::npos) << "no listing of the commands";
  const tools_testing::ProgramRun listing = tools_testing::run_program("qumoc-dump", {"--render", prefix, "--summary", stream});
  EXPECT_NE(listing.out.find("D5 band end: band=1\n"), std::string::npos) << listing.out;
}

// A stream with problems is still drawn (and exits 1); a page's file that cannot be written
// is an output that cannot be written.
TEST_F(RenderProgramTest, ProblemsAndFilesThatCannotBeWritten) {
  const std::string stream = write("job.qumoc", every_kind_job());
  Bytes broken = every_kind_job();
  broken.resize(broken.size() - 2);  // no page end, no closing byte
  const std::string cut = write("cut.qumoc", broken);
  const tools_testing::ProgramRun drawn = tools_testing::run_program("qumoc-dump", {"--render", (folder_ / "cut").string(), cut});
  EXPECT_EQ(drawn.status, 1);
  EXPECT_NE(drawn.out.find(", no page end): "), std::string::npos) << drawn.out;
  EXPECT_TRUE(std::filesystem::exists(folder_ / "cut-2.png"));

  const std::string nowhere = (folder_ / "missing" / "page").string();
  const tools_testing::ProgramRun unwritable = tools_testing::run_program("qumoc-dump", {"--render", nowhere, stream});
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_NE(unwritable.err.find("qumoc-dump: cannot write " + nowhere + "-1.png"), std::string::npos) << unwritable.err;
}

// A page flagged long edge first but drawn upright (as the sample job's pages are) is drawn
// whole on an upright sheet, and the line says so; laid by its feed (--sheet-by-feed) its
// lower part is cut, and standard error says what was cut.
TEST_F(RenderProgramTest, WhatASheetCutsIsSaid) {
  const Bytes start = {0xD2, 0x05, 0x00, 0x0A, 0x02, 0x83, 0x00, 0x00, 0x00, 0x00};  // A4, 100 dpi, long edge first
  const std::string stream = write(
      "upright.qumoc",
      job({page({cat({colours(kRed), define(1), rectangle_paint(1, 100, 1100, 103, 1103), execute(1)})}, start)}));
  const std::string prefix = (folder_ / "page").string();
  const tools_testing::ProgramRun whole = tools_testing::run_program("qumoc-dump", {"--render", prefix, stream});
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.out, "page 1 (copy 1, page 1, A4 827 x 1169 dots at 100 dpi, laid turned to be whole): " + prefix +
                           "-1.png\n");
  EXPECT_EQ(whole.err, "");
  const tools_testing::ProgramRun by_feed =
      tools_testing::run_program("qumoc-dump", {"--render", prefix, "--sheet-by-feed", stream});
  EXPECT_EQ(by_feed.status, 0) << by_feed.err;
  EXPECT_NE(by_feed.out.find("A4 1169 x 827 dots at 100 dpi"), std::string::npos) << by_feed.out;
  EXPECT_EQ(by_feed.err,
            "qumoc-dump: page 1: its drawing reaches (103, 1103), beyond its sheet of 1169 x 827 dots, and is cut "
            "there\n");
}

// A page whose band height the stream leaves open (five bands on a page of 300 rows: 60 to
// 74) is not drawn: standard error says so and the exit status is 1; with the height given
// it is drawn.
TEST_F(RenderProgramTest, APageWhoseBandsCannotBeToldIsAnError) {
  Bytes bands = custom_page_start(100, 300);
  for (unsigned b = 0; b < 5; ++b) {
    bands = cat({bands, b == 0 ? cat({colours(kRed), define(1), rectangle_paint(1, 0, 0, 9, 9), execute(1)}) : Bytes{},
                 band_end(b)});
  }
  const std::string stream = write("open.qumoc", job({cat({bands, kPatternDelete, {0xD4}})}));
  const std::string prefix = (folder_ / "page").string();
  const tools_testing::ProgramRun open = tools_testing::run_program("qumoc-dump", {"--render", prefix, stream});
  EXPECT_EQ(open.status, 1);
  EXPECT_EQ(open.err,
            "qumoc-dump: page 1: its 5 bands leave the band height open (60 to 74 dots) and it was not drawn; give "
            "the printer's with --band-height\n");
  EXPECT_NE(open.out.find("custom 100 x 300 dots at 600 dpi): not drawn\n"), std::string::npos) << open.out;
  EXPECT_FALSE(std::filesystem::exists(prefix + "-1.png"));
  const tools_testing::ProgramRun given =
      tools_testing::run_program("qumoc-dump", {"--render", prefix, "--band-height", "64", stream});
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_EQ(given.err, "");
  EXPECT_TRUE(std::filesystem::exists(prefix + "-1.png"));
  std::filesystem::remove(prefix + "-1.png");

  // A height the bands rule out: 5 bands on 300 rows are 60 to 74 rows each.
  const tools_testing::ProgramRun ruled_out =
      tools_testing::run_program("qumoc-dump", {"--render", prefix, "--band-height", "128", stream});
  EXPECT_EQ(ruled_out.status, 1);
  EXPECT_EQ(ruled_out.err,
            "qumoc-dump: page 1: its 5 bands rule out bands of 128 dots (they allow 60 to 74 dots) and it was not "
            "drawn\n");
  EXPECT_NE(ruled_out.out.find("custom 100 x 300 dots at 600 dpi, bands of 128 dots): not drawn\n"),
            std::string::npos)
      << ruled_out.out;
  EXPECT_FALSE(std::filesystem::exists(prefix + "-1.png"));

  // Bands that fit no height: 400 bands on 300 rows.
  Bytes crowded = custom_page_start(100, 300);
  for (unsigned b = 0; b < 400; ++b) crowded = cat({crowded, band_end(b)});
  const std::string crowded_stream = write("crowded.qumoc", job({cat({crowded, kPatternDelete, {0xD4}})}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--render", prefix, crowded_stream},
        std::vector<std::string>{"--render", prefix, "--band-height", "1", crowded_stream}}) {
    const tools_testing::ProgramRun none = tools_testing::run_program("qumoc-dump", args);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "qumoc-dump: page 1: its 400 bands fit no band height and it was not drawn\n");
  }
  EXPECT_FALSE(std::filesystem::exists(prefix + "-1.png"));
}

TEST_F(RenderProgramTest, UsageErrors) {
  const std::string stream = write("job.qumoc", every_kind_job());
  const std::string prefix = (folder_ / "page").string();
  const std::vector<std::vector<std::string>> refused = {
      {"--dpi", "100", stream},
      {"--band-height", "64", stream},
      {"--render", prefix, "--dpi", "0", stream},
      {"--render", prefix, "--dpi", "ten", stream},
      {"--render", prefix, "--band-height", "-4", stream},
      {"--render", prefix, "--render", prefix, stream},
      {stream, "--render"},
  };
  for (const std::vector<std::string>& args : refused) {
    const tools_testing::ProgramRun run = tools_testing::run_program("qumoc-dump", args);
    EXPECT_EQ(run.status, 2) << args.front() << " " << args[1];
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
  EXPECT_FALSE(std::filesystem::exists(prefix + "-1.png"));
  const tools_testing::ProgramRun help = tools_testing::run_program("qumoc-dump", {"--help"});
  EXPECT_NE(help.out.find("PREFIX-N.png"), std::string::npos);
  EXPECT_NE(help.out.find("page whose bands rule out the N given"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("band height cannot be told or is ruled out"), std::string::npos) << help.out;
}

}  // namespace
