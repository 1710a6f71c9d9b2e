// The record player: a recorded page played back prints as the page drawn directly; the
// offset and the clip box move and cut every kind of record; and files that are not
// complete overlays, or whose records lie about their lengths, play nothing harmful.
#include <winplat/kernel.h>
#include <winplat/testing/faults.h>

#include <algorithm>
#include <vector>

#include "fixtures/clip_figure_table.h"
#include "grback/recording/record_file.h"
#include "qumoc/render.h"
#include "recording_job.h"

namespace pdl {
namespace {

using recording_test::Bytes;
using recording_test::Drawing;
using recording_test::kOverlayPath;
using recording_test::le32;
using recording_test::listing_of;
using recording_test::put_le32;
using recording_test::SamplePage;
using winplat::testing::Fault;

class RecordPlayerTest : public recording_test::RecordingJob {
 protected:
  // The overlay played into the clip box, as the printer draws the page.
  qumoc::PageRaster play_rendered(const LONG* clip) {
    // A small sheet keeps the picture small.
    DLPAGEINFO page = page_info(0);
    page.wPaperId = 70;
    start(0, 0, kPoolBlockSize, &page);
    EXPECT_EQ(DlPlayOverlay(instance_, &page, kOverlayPath, 1, nullptr, clip, 0), 0);
    EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
    EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
    close();
    qumoc::RenderOptions options;
    options.band_height = drawing_test::kBandHeight;
    qumoc::RenderedStream rendered = qumoc::render_stream(root_.job_bytes(kPrinterName, job_), options);
    EXPECT_EQ(rendered.rasters.size(), 1u);
    return rendered.rasters.empty() ? qumoc::PageRaster{} : std::move(rendered.rasters[0]);
  }
};

// The inked runs of a row (or, across, of a column) as "first-last" pairs.
std::string inked_runs(const qumoc::PageRaster& raster, int line, bool column) {
  std::string runs;
  const int length = column ? raster.height() : raster.width();
  for (int i = 0; i < length;) {
    const auto inked = [&](int at) { return at < length && (column ? raster.inked(line, at) : raster.inked(at, line)); };
    if (!inked(i)) {
      ++i;
      continue;
    }
    const int first = i;
    while (inked(i)) ++i;
    runs += (runs.empty() ? "" : " ") + std::to_string(first) + "-" + std::to_string(i - 1);
  }
  return runs;
}

TEST_F(RecordPlayerTest, RecordedPagePlaysBackAsDrawnDirectly) {
  SamplePage sample;
  const Drawing draw = [&sample](DLINSTANCE* h) { sample.draw(h); };
  const auto direct = draw_directly(draw);
  ASSERT_EQ(record({draw}), DL_OK);
  // Every record kind the recorders write is in the file.
  const Bytes file = file_bytes();
  LONG result = -1;
  const auto played = play(nullptr, nullptr, &result);
  EXPECT_EQ(result, 0);
  const auto expected = listing_of(direct);
  EXPECT_GT(expected.size(), 40u);
  EXPECT_EQ(listing_of(played), expected);
  for (const DWORD code : {32u, 33u, 34u, 37u, 38u, 39u, 40u, 41u, 42u, 43u, 44u, 45u, 46u, 47u, 48u, 114u}) {
    const BYTE needle[4] = {static_cast<BYTE>(code), 0, 0, 0};
    EXPECT_NE(std::search(file.begin() + 512, file.end(), needle, needle + 4), file.end()) << code;
  }
}

// The player's moving and cutting rules, each case compared with what drawing the expected
// call directly prints.
TEST_F(RecordPlayerTest, OffsetAndClipBoxMoveAndCutTheRecords) {
  const DLATTRIB attrib = drawing_test::kCopy;
  const DLBRUSH solid{0, 0, 0, 0, 0x0000FF00, 0x00FFFFFF, 1, 0, nullptr};
  const DLPEN pen{0, 0, 0, 1, 0, 0, 0x0A00, 0xFFFFFFFF, 0};
  const DLPEN wide{0, 0, 0, 21, 0, 0, 0x0A00, 0xFFFFFFFF, 0};
  struct Case {
    const char* name;
    LONG offset[2];
    LONG clip[4];
    Drawing recorded;
    Drawing expected;
  };
  const std::vector<Case> cases = {
      {"rectangle without pen moved by (100, 50)",
       {100, 50},
       {0, 0, 479, 639},
       [&](DLINSTANCE* h) {
         const DLRECT r{0, 0, 10, 10};
         DlRectangle(h, &r, nullptr, &solid, &attrib, nullptr);
       },
       [&](DLINSTANCE* h) {
         const DLRECT r{100, 50, 110, 60};
         DlRectangle(h, &r, nullptr, &solid, &attrib, nullptr);
       }},
      {"fill rectangle cut to the box",
       {0, 0},
       {0, 0, 99, 99},
       [&](DLINSTANCE* h) {
         const DLRECT r{50, 50, 200, 200};
         DlFillRect(h, &r, &solid, &attrib, nullptr);
       },
       [&](DLINSTANCE* h) {
         const DLRECT r{50, 50, 100, 100};
         DlFillRect(h, &r, &solid, &attrib, nullptr);
       }},
      {"polygon wholly outside the box",
       {0, 0},
       {0, 0, 99, 99},
       [&](DLINSTANCE* h) {
         const DLPOINT p[3] = {{200, 200}, {300, 200}, {250, 300}};
         DlPolygon(h, 3, p, &pen, &solid, &attrib, nullptr, 1);
       },
       [](DLINSTANCE*) {}},
      {"polygon across the box's edge gets a clip of the box",
       {0, 0},
       {0, 0, 99, 99},
       [&](DLINSTANCE* h) {
         const DLPOINT p[3] = {{50, 50}, {300, 50}, {50, 300}};
         DlPolygon(h, 3, p, &pen, &solid, &attrib, nullptr, 1);
       },
       [&](DLINSTANCE* h) {
         const DLRECT box{0, 0, 100, 100};
         const HDLCLIP clip = DlClipPath(h, 1, 2, reinterpret_cast<const DLPOINT*>(&box), nullptr);
         const DLPOINT p[3] = {{50, 50}, {300, 50}, {50, 300}};
         DlPolygon(h, 3, p, &pen, &solid, &attrib, clip, 1);
       }},
      {"wide outline whose points are inside the box but whose pen reaches past it gets a clip of the box",
       {0, 0},
       {0, 0, 99, 99},
       [&](DLINSTANCE* h) {
         const DLPOINT p[2] = {{10, 95}, {90, 95}};
         DlPolyline(h, 2, p, &wide, &attrib, nullptr);
       },
       [&](DLINSTANCE* h) {
         const DLRECT box{0, 0, 100, 100};
         const HDLCLIP clip = DlClipPath(h, 1, 2, reinterpret_cast<const DLPOINT*>(&box), nullptr);
         const DLPOINT p[2] = {{10, 95}, {90, 95}};
         DlPolyline(h, 2, p, &wide, &attrib, clip);
       }},
      {"wide outline whose points are outside the box but whose pen reaches into it",
       {0, 0},
       {0, 0, 99, 99},
       [&](DLINSTANCE* h) {
         const DLPOINT p[2] = {{10, 104}, {90, 104}};
         DlPolyline(h, 2, p, &wide, &attrib, nullptr);
       },
       [&](DLINSTANCE* h) {
         const DLRECT box{0, 0, 100, 100};
         const HDLCLIP clip = DlClipPath(h, 1, 2, reinterpret_cast<const DLPOINT*>(&box), nullptr);
         const DLPOINT p[2] = {{10, 104}, {90, 104}};
         DlPolyline(h, 2, p, &wide, &attrib, clip);
       }},
      {"polygon clip across the box's edge is cut to the box, and a wide outline through it with it",
       {0, 0},
       {0, 0, 99, 99},
       [&](DLINSTANCE* h) {
         const DLPOINT triangle[3] = {{50, 50}, {300, 50}, {50, 300}};
         const HDLCLIP clip = DlClipPath(h, 2, 3, triangle, nullptr);
         const DLPOINT p[2] = {{60, 60}, {200, 60}};
         DlPolyline(h, 2, p, &wide, &attrib, clip);
       },
       [&](DLINSTANCE* h) {
         // The triangle's long side lies beyond the box: what is left is the square 50..99.
         const DLPOINT square[4] = {{50, 99}, {50, 50}, {99, 50}, {99, 99}};
         const HDLCLIP clip = DlClipPath(h, 2, 4, square, nullptr);
         const DLPOINT p[2] = {{60, 60}, {200, 60}};
         DlPolyline(h, 2, p, &wide, &attrib, clip);
       }},
      {"curved clip across the box's edge is cut to the box as a polygon of its fill rule",
       {0, 0},
       {0, 0, 99, 99},
       [&](DLINSTANCE* h) {
         const DLPOINT path[6] = {{50, 50}, {300, 50}, {400, 150}, {400, 250}, {300, 300}, {50, 300}};
         const BYTE types[6] = {0, 0, 1, 1, 1, 0};
         const HDLCLIP clip = DlClipPath(h, 0x103, 6, path, types);
         const DLRECT r{0, 0, 100, 100};
         DlFillRect(h, &r, &solid, &attrib, clip);
       },
       [&](DLINSTANCE* h) {
         const DLPOINT square[4] = {{50, 99}, {50, 50}, {99, 50}, {99, 99}};
         const HDLCLIP clip = DlClipPath(h, 0x102, 4, square, nullptr);
         const DLRECT r{0, 0, 100, 100};
         DlFillRect(h, &r, &solid, &attrib, clip);
       }},
      {"polygon clip moved into the box stays as recorded",
       {10, 10},
       {0, 0, 99, 99},
       [&](DLINSTANCE* h) {
         const DLPOINT triangle[3] = {{0, 0}, {80, 0}, {0, 80}};
         const HDLCLIP clip = DlClipPath(h, 2, 3, triangle, nullptr);
         const DLRECT r{0, 0, 50, 50};
         DlFillRect(h, &r, &solid, &attrib, clip);
       },
       [&](DLINSTANCE* h) {
         const DLPOINT triangle[3] = {{10, 10}, {90, 10}, {10, 90}};
         const HDLCLIP clip = DlClipPath(h, 2, 3, triangle, nullptr);
         const DLRECT r{10, 10, 60, 60};
         DlFillRect(h, &r, &solid, &attrib, clip);
       }},
      {"polygon clip moved out of the box skips its users",
       {-200, 0},
       {0, 0, 99, 99},
       [&](DLINSTANCE* h) {
         const DLPOINT triangle[3] = {{100, 10}, {180, 10}, {100, 90}};
         const HDLCLIP clip = DlClipPath(h, 2, 3, triangle, nullptr);
         const DLPOINT p[2] = {{150, 20}, {250, 20}};
         DlPolyline(h, 2, p, &wide, &attrib, clip);
         DlPixel(h, 205, 5, &attrib);
       },
       [&](DLINSTANCE* h) { DlPixel(h, 5, 5, &attrib); }},
      {"spans cut at the box's left edge",
       {0, 0},
       {10, 0, 479, 639},
       [&](DLINSTANCE* h) {
         DlBeginNscan(h, nullptr, &solid, &attrib, nullptr);
         const LONG row[6] = {0, 20, 0, 10, 40, 50};
         const LONG cut[4] = {0, 21, 0, 11};
         DlScanline(h, 3, row, 0);
         DlScanline(h, 2, cut, 0);
         DlEndNscan(h);
       },
       [&](DLINSTANCE* h) {
         DlBeginNscan(h, nullptr, &solid, &attrib, nullptr);
         const LONG row[4] = {0, 20, 40, 50};
         const LONG cut[4] = {0, 21, 10, 11};
         DlScanline(h, 2, row, 0);
         DlScanline(h, 2, cut, 0);
         DlEndNscan(h);
       }},
      {"a clip cut away entirely skips its users",
       {0, 0},
       {0, 0, 99, 99},
       [&](DLINSTANCE* h) {
         const DLRECT far{200, 200, 300, 300};
         const HDLCLIP clip = DlClipPath(h, 1, 2, reinterpret_cast<const DLPOINT*>(&far), nullptr);
         const DLRECT r{10, 10, 20, 20};
         DlFillRect(h, &r, &solid, &attrib, clip);
         DlPixel(h, 5, 5, &attrib);
       },
       [&](DLINSTANCE* h) { DlPixel(h, 5, 5, &attrib); }},
      {"a pixel outside the box",
       {0, 0},
       {0, 0, 99, 99},
       [&](DLINSTANCE* h) { DlPixel(h, 100, 5, &attrib); },
       [](DLINSTANCE*) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(record({c.recorded}), DL_OK);
    LONG result = -1;
    const auto played = play(c.offset, c.clip, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(listing_of(played), listing_of(draw_directly(c.expected)));
  }
}

// A clip that leaves the box and comes back is cut into its separate pieces: the box's edge
// shows the arms of the clip and nothing between them, and inside the box the tile shows what
// the whole clip shows there, wherever the pieces lie: side by side, one hooked under the
// other, or across each other.
TEST_F(RecordPlayerTest, ConcaveClipAcrossTheBoxEdgeInksOnlyItsArmsThere) {
  const DLATTRIB attrib = drawing_test::kCopy;
  const DLBRUSH solid{0, 0, 0, 0, 0x0000FF00, 0x00FFFFFF, 1, 0, nullptr};
  struct Case {
    const char* name;
    LONG box[4];
    std::vector<DLPOINT> clip;
    int edge;
    bool column;
  };
  const Case cases[] = {
      {"bar above the top edge",
       {0, 100, 479, 639},
       {{100, 50}, {300, 50}, {300, 200}, {250, 200}, {250, 80}, {150, 80}, {150, 200}, {100, 200}},
       100,
       false},
      {"bar below the bottom edge",
       {0, 0, 479, 299},
       {{100, 400}, {300, 400}, {300, 250}, {250, 250}, {250, 370}, {150, 370}, {150, 250}, {100, 250}},
       299,
       false},
      {"bar left of the left edge",
       {100, 0, 479, 639},
       {{50, 100}, {50, 300}, {200, 300}, {200, 250}, {80, 250}, {80, 150}, {200, 150}, {200, 100}},
       100,
       true},
      // The left arm turns right under the right one: the two pieces' boxes overlap.
      {"hook under the other arm",
       {0, 100, 479, 639},
       {{100, 50}, {300, 50}, {300, 200}, {250, 200}, {250, 80}, {150, 80}, {150, 250}, {350, 250}, {350, 300},
        {100, 300}},
       100,
       false},
      // The arms cross below the edge (the crossing is a hole by the clip's fill rule).
      {"arms across each other",
       {0, 100, 479, 639},
       {{100, 50}, {300, 50}, {300, 120}, {150, 300}, {100, 300}, {250, 120}, {250, 80}, {150, 80}, {150, 120},
        {300, 300}, {250, 300}, {100, 120}},
       100,
       false},
  };
  const LONG whole_page[4] = {0, 0, 479, 639};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record_clip = [&] {
      return record({[&](DLINSTANCE* h) {
        const HDLCLIP clip = DlClipPath(h, 2, static_cast<WORD>(c.clip.size()), c.clip.data(), nullptr);
        const DLRECT page{0, 0, 480, 640};
        DlFillRect(h, &page, &solid, &attrib, clip);
      }});
    };
    ASSERT_EQ(record_clip(), DL_OK);
    const qumoc::PageRaster raster = play_rendered(c.box);
    EXPECT_EQ(inked_runs(raster, c.edge, c.column), "100-150 250-300");
    ASSERT_EQ(record_clip(), DL_OK);
    const qumoc::PageRaster whole = play_rendered(whole_page);
    std::size_t differing = 0;
    for (int y = c.box[1]; y <= c.box[3]; ++y) {
      for (int x = c.box[0]; x <= c.box[2]; ++x) differing += raster.inked(x, y) != whole.inked(x, y) ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
  }
}

// Figures with holes, figures in figures and a spiral across the box's top edge, which runs through
// their middle: the edge row holds what the whole clip holds there and nothing between, and
// inside the box the cut clip lets through exactly what the whole clip does.
// A figure's squares and circles each start at their top, joined by the step from one top to
// the next, which lies above the edge.
TEST_F(RecordPlayerTest, FramesRingsAndNestedClipsAcrossTheBoxEdgeInkOnlyTheirArea) {
  const DLATTRIB attrib = drawing_test::kCopy;
  const DLBRUSH solid{0, 0, 0, 0, 0x0000FF00, 0x00FFFFFF, 1, 0, nullptr};
  struct Case {
    const char* name;
    WORD mode;
    fixtures::Figure clip;
    const char* edge_runs;  // of row 100, the box's top edge
  };
  std::vector<Case> cases;
  {
    // A square frame round (200, 100), its hole turned back: the edge runs through the hole.
    Case c{"frame by its fill rule, joined outside the box", 2, {}, "100-150 250-300"};
    c.clip.square(200, 100, 100, true);
    c.clip.square(200, 100, 50, false);
    cases.push_back(c);
  }
  {
    // The same frame with its hole turned back, by winding, joined inside the box.
    Case c{"frame by winding, joined inside the box", 0x102, {}, "100-150 250-300"};
    for (const DLPOINT p : std::initializer_list<DLPOINT>{{100, 250}, {100, 50}, {300, 50}, {300, 250}, {100, 250},
                                                          {150, 200}, {250, 200}, {250, 80}, {150, 80}, {150, 200}}) {
      c.clip.step(p.x, p.y);
    }
    cases.push_back(c);
  }
  {
    Case c{"ring by winding", 0x103, {}, "100-150 250-300"};
    c.clip.circle(200, 100, 100, true);
    c.clip.circle(200, 100, 50, false);
    cases.push_back(c);
  }
  {
    Case c{"ring by its fill rule, both circles one way", 3, {}, "100-150 250-300"};
    c.clip.circle(200, 100, 100, true);
    c.clip.circle(200, 100, 50, true);
    cases.push_back(c);
  }
  {
    // A square in a hole in a square.
    Case c{"nested squares", 2, {}, "100-140 180-220 260-300"};
    c.clip.square(200, 100, 100, true);
    c.clip.square(200, 100, 60, true);
    c.clip.square(200, 100, 20, true);
    cases.push_back(c);
  }
  {
    Case c{"square in a square by winding, both inside", 0x102, {}, "100-300"};
    c.clip.square(200, 100, 100, true);
    c.clip.square(200, 100, 40, true);
    cases.push_back(c);
  }
  {
    Case c{"circles in circles", 3, {}, "100-140 180-220 260-300"};
    c.clip.circle(200, 100, 100, true);
    c.clip.circle(200, 100, 60, true);
    c.clip.circle(200, 100, 20, true);
    cases.push_back(c);
  }
  // A square spiral band, ten dots wide, from (200, 90) outwards: its sides down the edge cross
  // it four times, each of its turns below the edge hooked round the one before.
  const std::vector<DLPOINT> spiral = {{200, 90},  {240, 90},  {240, 130}, {160, 130}, {160, 50},
                                       {280, 50},  {280, 170}, {120, 170}, {120, 10},  {320, 10}};
  for (const WORD mode : {WORD{2}, WORD{0x102}}) {
    Case c{mode == 2 ? "spiral by its fill rule" : "spiral by winding", mode, {}, "115-125 155-165 235-245 275-285"};
    c.clip.band(spiral, 5);
    cases.push_back(c);
  }
  const LONG box[4] = {0, 100, 479, 639};
  const LONG whole_page[4] = {0, 0, 479, 639};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record_clip = [&] {
      return record({[&](DLINSTANCE* h) {
        const HDLCLIP clip = DlClipPath(h, c.mode, static_cast<WORD>(c.clip.points.size()), c.clip.points.data(),
                                        (c.mode & 0xFF) == 3 ? c.clip.types.data() : nullptr);
        const DLRECT page{0, 0, 480, 640};
        DlFillRect(h, &page, &solid, &attrib, clip);
      }});
    };
    ASSERT_EQ(record_clip(), DL_OK);
    const qumoc::PageRaster raster = play_rendered(box);
    EXPECT_EQ(inked_runs(raster, 100, false), c.edge_runs);
    ASSERT_EQ(record_clip(), DL_OK);
    const qumoc::PageRaster whole = play_rendered(whole_page);
    EXPECT_EQ(inked_runs(whole, 100, false), c.edge_runs);
    // A curve cut to the box is walked as straight steps within a quarter dot of it, where the
    // printer cuts it its own way: along a curve the two may differ by a dot, nowhere else, and
    // nowhere on the edge row.
    const bool curved = (c.mode & 0xFF) == 3;
    const auto on_outline = [&](int x, int y) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (whole.inked(x + dx, y + dy) != whole.inked(x, y)) return true;
        }
      }
      return false;
    };
    std::size_t differing = 0;
    for (int y = box[1]; y <= box[3]; ++y) {
      for (int x = box[0]; x <= box[2]; ++x) {
        if (raster.inked(x, y) != whole.inked(x, y) && !(curved && y > box[1] && on_outline(x, y))) ++differing;
      }
    }
    EXPECT_EQ(differing, 0u);
  }
}

// A tile that lies wholly in a clip's hole holds nothing of the clip, by either fill rule:
// nothing prints through it, not even an outline round the tile's edge.
TEST_F(RecordPlayerTest, ATileInAClipsHolePrintsNothingThroughIt) {
  const DLATTRIB attrib = drawing_test::kCopy;
  const DLBRUSH solid{0, 0, 0, 0, 0x0000FF00, 0x00FFFFFF, 1, 0, nullptr};
  struct Case {
    const char* name;
    WORD mode;
    fixtures::Figure clip;
  };
  std::vector<Case> cases;
  for (const WORD mode : {WORD{2}, WORD{0x102}}) {
    Case c{mode == 2 ? "frame by its fill rule" : "frame by winding", mode, {}};
    c.clip.square(200, 200, 100, true);
    c.clip.square(200, 200, 50, false);
    cases.push_back(c);
  }
  for (const WORD mode : {WORD{3}, WORD{0x103}}) {
    Case c{mode == 3 ? "ring by its fill rule" : "ring by winding", mode, {}};
    c.clip.circle(200, 200, 100, true);
    c.clip.circle(200, 200, 50, false);
    cases.push_back(c);
  }
  const LONG box[4] = {170, 170, 230, 230};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(record({[&](DLINSTANCE* h) {
                const HDLCLIP clip = DlClipPath(h, c.mode, static_cast<WORD>(c.clip.points.size()),
                                                c.clip.points.data(),
                                                (c.mode & 0xFF) == 3 ? c.clip.types.data() : nullptr);
                const DLRECT page{0, 0, 480, 640};
                DlFillRect(h, &page, &solid, &attrib, clip);
              }}),
              DL_OK);
    const qumoc::PageRaster raster = play_rendered(box);
    std::size_t inked = 0;
    for (int y = 0; y < raster.height(); ++y) {
      for (int x = 0; x < raster.width(); ++x) inked += raster.inked(x, y) ? 1 : 0;
    }
    EXPECT_EQ(inked, 0u);
  }
}

TEST_F(RecordPlayerTest, TextWithoutClipGetsAClipOfItsCutBounds) {
  SamplePage sample;
  const DLATTRIB attrib = drawing_test::kCopy;
  const DLTEXTINFO info = SamplePage::text();
  ASSERT_EQ(record({[&](DLINSTANCE* h) {
              DLFONTGLYPH a = sample.glyph('A');
              DlFontCache(h, &a);
              const DLRECT bounds{40, 40, 100, 70};
              DlStringOut(h, 40, 60, &bounds, nullptr, reinterpret_cast<const BYTE*>("A"), 1, &info, &attrib);
            }}),
            DL_OK);
  const LONG clip[4] = {0, 0, 59, 639};
  const auto played = play(nullptr, clip);
  const auto expected = draw_directly([&](DLINSTANCE* h) {
    DLFONTGLYPH a = sample.glyph('A');
    DlFontCache(h, &a);
    const DLRECT cut{40, 40, 60, 70};
    const HDLCLIP own = DlClipPath(h, 1, 2, reinterpret_cast<const DLPOINT*>(&cut), nullptr);
    DlStringOut(h, 40, 60, &cut, own, reinterpret_cast<const BYTE*>("A"), 1, &info, &attrib);
  });
  EXPECT_EQ(listing_of(played), listing_of(expected));
}

TEST_F(RecordPlayerTest, MatchPlaysOnlyOntoAPageLikeTheRecordedOne) {
  const DLATTRIB attrib = drawing_test::kCopy;
  const Drawing dot = [&](DLINSTANCE* h) { DlPixel(h, 5, 5, &attrib); };
  ASSERT_EQ(record({dot}), DL_OK);
  const auto with_dot = listing_of(draw_directly(dot));
  const auto empty = listing_of(draw_directly([](DLINSTANCE*) {}));
  ASSERT_NE(with_dot, empty);
  struct Case {
    const char* name;
    void (*change)(DLPAGEINFO&);
    bool plays;
  };
  const Case cases[] = {
      {"the same page", [](DLPAGEINFO&) {}, true},
      {"another resolution", [](DLPAGEINFO& p) { p.wResolution = 300; }, false},
      {"another paper", [](DLPAGEINFO& p) { p.wPaperId = 8; }, false},
      {"other layout flags", [](DLPAGEINFO& p) { p.wLayoutFlags = 2; }, false},
      {"another colour option", [](DLPAGEINFO& p) { p.sColor = 2; }, false},
      {"other bits per pixel", [](DLPAGEINFO& p) { p.sBitsPerPixel = 8; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DLPAGEINFO page = page_info(0);
    c.change(page);
    LONG result = -1;
    const auto played = listing_of(play(nullptr, nullptr, &result, page, 1));
    EXPECT_EQ(result, 0);
    const auto expected = listing_of(draw_directly(c.plays ? dot : Drawing([](DLINSTANCE*) {}), page));
    EXPECT_EQ(played, expected);
  }
}

// A file that is not a complete overlay, or is damaged, plays nothing or what it holds, with
// a clean result; the page itself prints.
TEST_F(RecordPlayerTest, DamagedFilesPlayCleanly) {
  const DLATTRIB attrib = drawing_test::kCopy;
  const DLPEN pen{0, 0, 0, 1, 0, 0, 0x0A00, 0xFFFFFFFF, 0};
  const Drawing draw = [&](DLINSTANCE* h) {
    DlPixel(h, 5, 5, &attrib);
    const DLPOINT p[2] = {{10, 10}, {40, 40}};
    DlPolyline(h, 2, p, &pen, &attrib, nullptr);
  };
  ASSERT_EQ(record({draw}), DL_OK);
  const Bytes good = file_bytes();
  // The file: header, pixel record at 512 (4 + 28), polyline at 544 (4 + 36 + 16 + 32), end
  // record at 632, trailer at 636.
  ASSERT_EQ(good.size(), 676u);
  ASSERT_EQ(le32(good, 544), 38u);
  const auto nothing = listing_of(draw_directly([](DLINSTANCE*) {}));
  const auto pixel_only = listing_of(draw_directly([&](DLINSTANCE* h) { DlPixel(h, 5, 5, &attrib); }));
  const auto everything = listing_of(draw_directly(draw));
  struct Case {
    const char* name;
    void (*damage)(Bytes&);
    LONG result;
    const std::vector<std::string>* expected;
  };
  const Case cases[] = {
      {"intact", [](Bytes&) {}, 0, &everything},
      {"another magic", [](Bytes& b) { b[0] = 'X'; }, 0, &nothing},
      {"still being recorded", [](Bytes& b) { put_le32(b, 32, 1); }, 0, &nothing},
      {"trailer offset in the header", [](Bytes& b) { put_le32(b, 56, 0); }, 0, &nothing},
      {"trailer offset past the end", [](Bytes& b) { put_le32(b, 56, 0xFFFFFFF0); }, 0, &nothing},
      {"clip count beyond the records", [](Bytes& b) { put_le32(b, 68, 0x40000000); }, 0, &nothing},
      {"a point count beyond the file", [](Bytes& b) { put_le32(b, 548, 0x10000000); }, 1, &pixel_only},
      {"point bytes that disagree", [](Bytes& b) { put_le32(b, 552, 8); }, 1, &pixel_only},
      {"a polyline without points",
       [](Bytes& b) {
         put_le32(b, 548, 0);
         put_le32(b, 552, 0);
       },
       1, &pixel_only},
      {"a pen of another size", [](Bytes& b) { put_le32(b, 556, 64); }, 1, &pixel_only},
      {"an unknown code", [](Bytes& b) { put_le32(b, 544, 77); }, 0, &pixel_only},
      {"cut inside the polyline",
       [](Bytes& b) {
         b.resize(600);
         put_le32(b, 56, 560);
       },
       0, &pixel_only},
      {"too short for a header", [](Bytes& b) { b.resize(100); }, 0, &nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    c.damage(bytes);
    write_file(bytes);
    LONG result = -1;
    const auto played = listing_of(play(nullptr, nullptr, &result));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(played, *c.expected);
  }
}

TEST_F(RecordPlayerTest, MissingFileIsNotCreated) {
  ASSERT_FALSE(file_exists(kOverlayPath));
  LONG result = -1;
  play(nullptr, nullptr, &result);
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(file_exists(kOverlayPath));
}

// A file that is there but cannot be played whole says so: whichever open, read or allocation
// fails during the play, either the player answers 1 with the failed call's error, or the
// target itself has failed (its status stays set for the page); a play that answers 0 on a
// target that did not fail printed the whole page. A missing file plays nothing with 0.
TEST_F(RecordPlayerTest, AFailedOpenReadOrAllocationDuringThePlaySaysSo) {
  SamplePage sample;
  const Drawing draw = [&sample](DLINSTANCE* h) { sample.draw(h); };
  const auto whole = listing_of(draw_directly(draw));
  ASSERT_EQ(record({draw}), DL_OK);
  struct Kind {
    Fault fault;
    const char* name;
    DWORD error;
  };
  const Kind kinds[] = {{Fault::CreateFile, "CreateFile", ERROR_ACCESS_DENIED},
                        {Fault::ReadFile, "ReadFile", ERROR_READ_FAULT},
                        {Fault::GlobalAlloc, "GlobalAlloc", ERROR_NOT_ENOUGH_MEMORY}};
  for (const Kind& kind : kinds) {
    unsigned said = 0;
    for (unsigned n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << kind.name << " call " << n);
      const DLPAGEINFO page = page_info(0);
      start(0, 0, kPoolBlockSize, &page);
      winplat::testing::clear_faults();
      winplat::testing::fail_nth_call(kind.fault, n);
      SetLastError(ERROR_SUCCESS);
      const LONG result = DlPlayOverlay(instance_, &page, kOverlayPath, 1, nullptr, nullptr, 0);
      const DWORD error = GetLastError();
      const bool reached = winplat::testing::call_count(kind.fault) >= n;
      winplat::testing::clear_faults();
      const bool target_failed = context().instance.sStatus != DL_OK;
      if (result != 0) {
        ++said;
        EXPECT_EQ(result, 1);
        EXPECT_EQ(error, kind.error);
        close();
      } else if (target_failed) {
        close();
      } else {
        EXPECT_EQ(listing_of(finish()), whole) << "a play that answered 0 left something out";
      }
      if (!reached || HasFailure()) break;
    }
    EXPECT_GT(said, 0u) << kind.name;
  }
  // Missing, the file plays nothing and answers 0.
  std::filesystem::remove(root_.host_path_of(kOverlayPath));
  LONG result = -1;
  EXPECT_EQ(listing_of(play(nullptr, nullptr, &result)), listing_of(draw_directly([](DLINSTANCE*) {})));
  EXPECT_EQ(result, 0);
}

// A scan-line record of 8,192 entries and more keeps all its entries: the records after it
// are found where they are.
TEST_F(RecordPlayerTest, LongScanLineRecordKeepsItsEntries) {
  const DLATTRIB attrib = drawing_test::kCopy;
  const DLBRUSH solid{0, 0, 0, 0, 0, 0x00FFFFFF, 1, 0, nullptr};
  std::vector<LONG> row(2 * 8192);
  row[1] = 30;
  for (int i = 1; i < 8192; ++i) {
    row[2 * i] = 100;
    row[2 * i + 1] = 101;
  }
  const Drawing draw = [&](DLINSTANCE* h) {
    DlBeginNscan(h, nullptr, &solid, &attrib, nullptr);
    DlScanline(h, 8192, row.data(), 0);
    DlEndNscan(h);
    DlPixel(h, 7, 7, &attrib);
  };
  ASSERT_EQ(record({draw}), DL_OK);
  // Header, begin (4 + 44 + 32), scan line (4 + 4 + 65,536), end, pixel (4 + 28), end record.
  EXPECT_EQ(file_bytes().size(), 512u + 80 + 65544 + 4 + 32 + 4 + 40);
  LONG result = -1;
  const auto played = listing_of(play(nullptr, nullptr, &result));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(played, listing_of(draw_directly(draw)));
}

TEST_F(RecordPlayerTest, RecorderRefusesToPlay) {
  const DLATTRIB attrib = drawing_test::kCopy;
  ASSERT_EQ(record({[&](DLINSTANCE* h) { DlPixel(h, 5, 5, &attrib); }}), DL_OK);
  const Bytes before = file_bytes();
  std::u16string other = u"C:\\forms\\other.ovl";
  open(DL_KIND_OVERLAY, other.c_str());
  const DLJOBINFO job = job_info();
  ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
  const DLPAGEINFO page = page_info(0);
  ASSERT_EQ(DlPageStart(instance_, &page), DL_OK);
  EXPECT_EQ(DlPlayOverlay(instance_, &page, kOverlayPath, 1, nullptr, nullptr, 0), 1);
  EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  close();
  EXPECT_EQ(file_bytes(other).size(), 556u);
}

}  // namespace
}  // namespace pdl
