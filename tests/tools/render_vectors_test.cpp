// The renderer as the oracle of the back end's shapes, clips and spans: each drawing runs
// through the Dl* operations into a spooler printer, on a page turned each of the four ways,
// and the page the printer would draw from the spooled stream must show the drawing asked
// for, turned with the page. Bands are drawn each into its own rows, so that an object the
// back end attaches to too few bands shows cut.
//
// Expected dots come from the geometry of each case in the page's own orientation; only the
// edges of slanted lines and curves, where rounding is the printer's choice, are tolerated.
#include "qumoc/render.h"

#include "grback/entry/dispatch.h"
#include "grback/memory/pool.h"

#include <pdlgen/dlapi.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Dot = std::pair<int, int>;
using Dots = std::set<Dot>;

constexpr char16_t kPrinterName[] = u"QUMO-C Vector Render Test";
constexpr DWORD kLargeBudget = 0x400000;
constexpr LONG kPageWidth = 480;  // as the graphics driver draws it
constexpr LONG kPageHeight = 640;
constexpr SHORT kBandHeight = 100;

constexpr DLATTRIB kCopy{13, 0, 0, 0x00000000, 0x00FFFFFF, 0, 0};
constexpr DLBRUSH kSolid{0, 0, 0, 0, 0x00000000, 0x00FFFFFF, 0, 0, nullptr};

DLPEN pen_of_width(WORD width, WORD join = 0) { return DLPEN{0, join, 1, width, 0, 0, 10 * 256, 0xFFFFFFFF, 0}; }

// The printer's dot of a page dot (x, y), the page turned as the page record says.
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

Dots turned(const Dots& page_dots, SHORT rotation) {
  Dots dots;
  for (const auto& [x, y] : page_dots) dots.insert(turned(x, y, rotation));
  return dots;
}

// Printer dots moved one dot along each axis the turn mirrors (y at 90, both at 180, x at
// 270): the back end's edge correction of a job with the widening flag.
Dots corrected(const Dots& dots, SHORT rotation) {
  const int dx = rotation == 180 || rotation == 270 ? 1 : 0;
  const int dy = rotation == 90 || rotation == 180 ? 1 : 0;
  Dots out;
  for (const auto& [x, y] : dots) out.insert({x + dx, y + dy});
  return out;
}

Dots box_dots(int left, int top, int right, int bottom) {  // inclusive
  Dots dots;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) dots.insert({x, y});
  }
  return dots;
}

std::string difference(const Dots& got, const Dots& want) {
  std::string text;
  int shown = 0;
  for (const Dot& d : got) {
    if (!want.contains(d) && shown++ < 10) text += " +(" + std::to_string(d.first) + "," + std::to_string(d.second) + ")";
  }
  shown = 0;
  for (const Dot& d : want) {
    if (!got.contains(d) && shown++ < 10) text += " -(" + std::to_string(d.first) + "," + std::to_string(d.second) + ")";
  }
  return text;
}

struct Rendered {
  qumoc::PageRaster raster;
  SHORT rotation = 0;

  bool inked(int page_x, int page_y) const {
    const Dot d = turned(page_x, page_y, rotation);
    return raster.inked(d.first, d.second);
  }
  // Every inked dot of the printed sheet.
  Dots all_inked() const {
    Dots dots;
    for (int y = 0; y < raster.height(); ++y) {
      for (int x = 0; x < raster.width(); ++x) {
        if (raster.inked(x, y)) dots.insert({x, y});
      }
    }
    return dots;
  }
};

class RenderVectorsTest : public testing::TestWithParam<SHORT> {
 protected:
  void SetUp() override {
    pdl::pool_reset_for_tests();
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
  }
  void TearDown() override { ClosePrinter(printer_); }

  SHORT rotation() const { return GetParam(); }

  // One page turned by the test's rotation, drawn by draw through the back end, and the
  // sheet the printer draws from the stream, band by band.
  Rendered print(const std::function<void(DLINSTANCE*)>& draw, WORD flags = 0) {
    std::u16string document = u"vectors";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_NE(job, 0u);
    DWORD budgets[5] = {kLargeBudget, kLargeBudget, kLargeBudget, kLargeBudget, 0};
    DLINITINFO init{static_cast<WORD>(DL_KIND_PRINTER | flags), 5, budgets, printer_, job, nullptr, nullptr};
    DLINSTANCE* instance = DlInitialize(&init);
    EXPECT_NE(instance, nullptr);
    const DLJOBINFO job_info{0, 0, 0, 0, 0, 1, "vectors", 0, 0, 0, nullptr};
    EXPECT_EQ(DlJobStart(instance, &job_info), DL_OK);
    DLPAGEINFO page{};
    page.sPageWidth = static_cast<SHORT>(kPageWidth);
    page.sPageHeight = static_cast<SHORT>(kPageHeight);
    page.sPaperWidth = page.sPageWidth;
    page.sPaperHeight = page.sPageHeight;
    page.sBandHeight = kBandHeight;
    page.sRotation = rotation();
    page.wLayoutFlags = 1;
    page.wPaperId = 256;  // a custom size: the stream carries the page's size
    page.sMediaId = 1;
    page.wResolution = 600;
    page.sFeedDirection = 1;
    page.sSourceId = 7;
    EXPECT_EQ(DlPageStart(instance, &page), DL_OK);
    draw(instance);
    EXPECT_EQ(DlGetInfo(instance, 2, 0), DL_OK) << "status after drawing";
    EXPECT_EQ(DlPageEnd(instance, nullptr), DL_OK);
    EXPECT_EQ(DlJobEnd(instance, nullptr), DL_OK);
    DlTerminate(instance);
    EndDocPrinter(printer_);

    qumoc::RenderOptions options;
    options.band_height = kBandHeight;
    qumoc::RenderedStream r = qumoc::render_stream(root_.job_bytes(kPrinterName, job), options);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front().message;
    Rendered out;
    out.rotation = rotation();
    if (r.pages.size() != 1u) {
      ADD_FAILURE() << r.pages.size() << " pages";
      return out;
    }
    EXPECT_EQ(r.pages[0].note_count, 0u) << r.pages[0].notes.front();
    const bool upright = rotation() == 0 || rotation() == 180;
    EXPECT_EQ(r.pages[0].width, upright ? kPageWidth : kPageHeight);
    EXPECT_EQ(r.pages[0].height, upright ? kPageHeight : kPageWidth);
    out.raster = std::move(r.rasters[0]);
    return out;
  }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
};

// Compares the inked page dots with a figure given by its distance rule, each dot taken at
// its centre (x, y): dots the figure surely holds must be inked, dots surely outside must
// not be; dots within the tolerance of its edge may go either way. Returns a description of
// the first disagreements.
std::string compare_figure(const Rendered& page, const std::function<bool(double, double)>& inside,
                           const std::function<bool(double, double)>& on_edge) {
  std::string text;
  int shown = 0;
  for (int y = 0; y < kPageHeight; ++y) {
    for (int x = 0; x < kPageWidth; ++x) {
      if (on_edge(x, y)) continue;
      const bool want = inside(x, y);
      if (page.inked(x, y) != want && shown++ < 12) {
        text += (want ? " -(" : " +(") + std::to_string(x) + "," + std::to_string(y) + ")";
      }
    }
  }
  return text;
}

// ---- Polygon geometry in the page's orientation (points at the centres of their dots) ---------

struct PointD {
  double x;
  double y;
};

int winding_number(const std::vector<PointD>& polygon, double x, double y) {
  int winding = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const PointD a = polygon[i];
    const PointD b = polygon[(i + 1) % polygon.size()];
    const double cross = (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y);
    if (a.y <= y && b.y > y && cross > 0) ++winding;
    if (a.y > y && b.y <= y && cross < 0) --winding;
  }
  return winding;
}

double distance_to_segment(PointD a, PointD b, double x, double y) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 == 0 ? 0 : ((x - a.x) * dx + (y - a.y) * dy) / length2;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

double distance_to_outline(const std::vector<PointD>& polygon, double x, double y) {
  double best = 1e9;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    best = std::min(best, distance_to_segment(polygon[i], polygon[(i + 1) % polygon.size()], x, y));
  }
  return best;
}

std::vector<DLPOINT> as_dl_points(const std::vector<PointD>& polygon) {
  std::vector<DLPOINT> points;
  for (const PointD& p : polygon) points.push_back({static_cast<LONG>(p.x), static_cast<LONG>(p.y)});
  return points;
}

// ---- Rectangles -------------------------------------------------------------------------------

// The rectangle (10, 20, 110, 220), its right and bottom excluded, crosses two band
// boundaries: it covers dots 10..109 x 20..219 and nothing else, on every turn of the page.
TEST_P(RenderVectorsTest, AFilledRectangleCoversExactlyItsDots) {
  const DLRECT rect{10, 20, 110, 220};
  const Rendered page = print([&](DLINSTANCE* dl) { EXPECT_EQ(DlFillRect(dl, &rect, &kSolid, &kCopy, nullptr), DL_OK); });
  const Dots want = turned(box_dots(10, 20, 109, 219), rotation());
  const Dots got = page.all_inked();
  EXPECT_EQ(got, want) << difference(got, want);
}

// An outline of a rectangle runs through the centres of its corner dots (100, 150) and
// (299, 449); a pen of width w covers the dots within w / 2 of it, the corners mitred square.
TEST_P(RenderVectorsTest, AnOutlinedRectangleIsItsPenWideAroundItsEdgeDots) {
  const DLRECT rect{100, 150, 300, 450};
  for (WORD width : {1, 5, 9}) {
    SCOPED_TRACE(testing::Message() << "pen width " << width);
    const DLPEN pen = pen_of_width(width, 2);
    const Rendered page =
        print([&](DLINSTANCE* dl) { EXPECT_EQ(DlRectangle(dl, &rect, &pen, nullptr, &kCopy, nullptr), DL_OK); });
    const int half = width / 2;
    Dots want = box_dots(100 - half, 150 - half, 299 + half, 449 + half);
    for (const Dot& d : box_dots(100 + half + 1, 150 + half + 1, 299 - half - 1, 449 - half - 1)) want.erase(d);
    const Dots got = page.all_inked();
    EXPECT_EQ(got, turned(want, rotation())) << difference(got, turned(want, rotation()));
  }
}

// ---- Polygons ---------------------------------------------------------------------------------

// Upright figures leave nothing to rounding. A polygon's points are the dots at its corners,
// its edges included, as a rectangle's corners are: without the widening flag the rectangle
// (10, 20, 110, 220) covers the dots 10..109 x 20..219, and so does the polygon of those
// corner dots; the polygon (10, 20) .. (110, 220) covers 10..110 x 20..220. With the flag,
// the rectangle's right and bottom are its last dots, so that it covers what the polygon
// (10, 20) .. (110, 220) covers; upright that is 10..110 x 20..220, and on a turned page
// the back end's edge correction moves both one dot along each mirrored axis.
TEST_P(RenderVectorsTest, UprightRectanglesAndPolygonsCoverTheDotsInsideThem) {
  const DLRECT rect{10, 20, 110, 220};
  const std::vector<DLPOINT> corner_dots{{10, 20}, {109, 20}, {109, 219}, {10, 219}};
  const std::vector<DLPOINT> points{{10, 20}, {110, 20}, {110, 220}, {10, 220}};
  const Dots inner = turned(box_dots(10, 20, 109, 219), rotation());
  const Dots outer = turned(box_dots(10, 20, 110, 220), rotation());
  struct Case {
    const char* name;
    WORD flags;
    const std::vector<DLPOINT>* polygon;  // else the rectangle
    Dots want;
  };
  const Case cases[] = {
      {"rectangle", 0, nullptr, inner},
      {"polygon of its corner dots", 0, &corner_dots, inner},
      {"polygon", 0, &points, outer},
      {"rectangle, widening flag", DL_INIT_WIDEN_RECTS, nullptr, corrected(outer, rotation())},
      {"polygon, widening flag", DL_INIT_WIDEN_RECTS, &points, corrected(outer, rotation())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rendered page = print(
        [&](DLINSTANCE* dl) {
          if (c.polygon != nullptr) {
            EXPECT_EQ(DlPolygon(dl, 4, c.polygon->data(), nullptr, &kSolid, &kCopy, nullptr, 0), DL_OK);
          } else {
            EXPECT_EQ(DlFillRect(dl, &rect, &kSolid, &kCopy, nullptr), DL_OK);
          }
        },
        c.flags);
    const Dots got = page.all_inked();
    EXPECT_EQ(got, c.want) << difference(got, c.want);
  }
}

// A five-pointed star drawn in one stroke, across five bands: its centre is wound twice, so
// the winding rule fills it and the alternate rule leaves it empty; its points are filled by
// both. Dots within a dot of a slanted edge are left to rounding.
TEST_P(RenderVectorsTest, AStarIsFilledByItsFillRule) {
  const std::vector<PointD> star{{240, 120}, {358, 482}, {50, 258}, {430, 258}, {122, 482}};
  const std::vector<DLPOINT> points = as_dl_points(star);
  for (WORD mode : {0, 1}) {
    SCOPED_TRACE(mode == 0 ? "alternate" : "winding");
    const Rendered page = print(
        [&](DLINSTANCE* dl) {
          EXPECT_EQ(DlPolygon(dl, 5, points.data(), nullptr, &kSolid, &kCopy, nullptr, mode), DL_OK);
        });
    EXPECT_EQ(page.inked(240, 320), mode != 0) << "the centre";
    EXPECT_TRUE(page.inked(240, 160)) << "the top point";
    EXPECT_TRUE(page.inked(80, 265)) << "the left point";
    EXPECT_FALSE(page.inked(240, 100)) << "above the star";
    const std::string wrong = compare_figure(
        page,
        [&](double x, double y) {
          const int w = winding_number(star, x, y);
          return mode != 0 ? w != 0 : w % 2 != 0;
        },
        [&](double x, double y) { return distance_to_outline(star, x, y) < 1.0; });
    EXPECT_EQ(wrong, "");
  }
}

// ---- Clip paths ---------------------------------------------------------------------------------

// A large polygon drawn under a rectangle clip (200, 200, 300, 400) inks the clip's dots
// alone, and under the polygon clip of the same corner dots the same dots; under a triangle
// clip, the dots inside the triangle alone, its slanted edges left to rounding.
TEST_P(RenderVectorsTest, AClipPathCutsAFigure) {
  const std::vector<DLPOINT> big{{100, 100}, {400, 100}, {400, 500}, {100, 500}};
  const DLRECT clip_rect{200, 200, 300, 400};
  const std::vector<DLPOINT> clip_corners{{200, 200}, {299, 200}, {299, 399}, {200, 399}};
  for (WORD mode : {1, 2, 0x102}) {
    SCOPED_TRACE(mode == 1 ? "rectangle clip" : mode == 2 ? "polygon clip" : "polygon clip, other rule");
    const Rendered page = print([&](DLINSTANCE* dl) {
      HDLCLIP clip = mode == 1 ? DlClipPath(dl, 1, 2, reinterpret_cast<const DLPOINT*>(&clip_rect), nullptr)
                               : DlClipPath(dl, mode, 4, clip_corners.data(), nullptr);
      ASSERT_NE(clip, nullptr);
      EXPECT_EQ(DlPolygon(dl, 4, big.data(), nullptr, &kSolid, &kCopy, clip, 0), DL_OK);
    });
    const Dots want = turned(box_dots(200, 200, 299, 399), rotation());
    const Dots got = page.all_inked();
    EXPECT_EQ(got, want) << difference(got, want);
  }
  {
    SCOPED_TRACE("triangle clip");
    const std::vector<PointD> triangle{{240, 50}, {460, 600}, {20, 600}};
    const std::vector<DLPOINT> clip_points = as_dl_points(triangle);
    const Rendered page = print(
        [&](DLINSTANCE* dl) {
          HDLCLIP clip = DlClipPath(dl, 2, 3, clip_points.data(), nullptr);
          ASSERT_NE(clip, nullptr);
          EXPECT_EQ(DlPolygon(dl, 4, big.data(), nullptr, &kSolid, &kCopy, clip, 0), DL_OK);
        });
    const std::string wrong = compare_figure(
        page,
        [&](double x, double y) {
          return winding_number(triangle, x, y) != 0 && x >= 100 && x <= 400 && y >= 100 && y <= 500;
        },
        [&](double x, double y) { return distance_to_outline(triangle, x, y) < 1.0; });
    EXPECT_EQ(wrong, "");
    EXPECT_TRUE(page.inked(240, 400));
    EXPECT_FALSE(page.inked(110, 110)) << "inside the figure, outside the clip";
  }
}

// ---- Lines and curves ---------------------------------------------------------------------------

// A thin polyline runs through the centres of the dots its points name: upright, level and
// diagonal pieces leave nothing to rounding.
TEST_P(RenderVectorsTest, AThinPolylineInksTheDotsOfItsPieces) {
  const std::vector<DLPOINT> points{{20, 30}, {20, 130}, {120, 130}, {220, 230}, {400, 230}, {400, 620}};
  const DLPEN pen = pen_of_width(1);
  const Rendered page = print([&](DLINSTANCE* dl) {
    EXPECT_EQ(DlPolyline(dl, static_cast<WORD>(points.size()), points.data(), &pen, &kCopy, nullptr), DL_OK);
  });
  Dots want;
  for (int y = 30; y <= 130; ++y) want.insert({20, y});
  for (int x = 20; x <= 120; ++x) want.insert({x, 130});
  for (int k = 0; k <= 100; ++k) want.insert({120 + k, 130 + k});
  for (int x = 220; x <= 400; ++x) want.insert({x, 230});
  for (int y = 230; y <= 620; ++y) want.insert({400, y});
  const Dots got = page.all_inked();
  EXPECT_EQ(got, turned(want, rotation())) << difference(got, turned(want, rotation()));
}

// A cubic curve from (50, 500) by (50, 250) and (400, 250) to (400, 500), then a line to
// (400, 600): the path passes through its end points, and every dot it inks lies near the
// true curve or line, which it follows all the way.
TEST_P(RenderVectorsTest, ACurvedPathPassesThroughItsEndPoints) {
  const std::vector<DLPOINT> points{{50, 500}, {50, 250}, {400, 250}, {400, 500}, {400, 600}};
  const BYTE types[] = {0, 1, 1, 1, 0};
  const DLPEN pen = pen_of_width(1);
  const Rendered page = print([&](DLINSTANCE* dl) {
    EXPECT_EQ(DlPolyBezier(dl, 5, points.data(), &pen, nullptr, &kCopy, nullptr, types, 0), DL_OK);
  });
  EXPECT_TRUE(page.inked(50, 500));
  EXPECT_TRUE(page.inked(400, 500));
  EXPECT_TRUE(page.inked(400, 600));
  // The path through the dots' centres, finely sampled.
  std::vector<PointD> path;
  for (int i = 0; i <= 2000; ++i) {
    const double t = i / 2000.0;
    const double u = 1 - t;
    path.push_back({u * u * u * 50 + 3 * u * u * t * 50 + 3 * u * t * t * 400 + t * t * t * 400,
                    u * u * u * 500 + 3 * u * u * t * 250 + 3 * u * t * t * 250 + t * t * t * 500});
  }
  for (int y = 500; y <= 600; ++y) path.push_back({400, static_cast<double>(y)});
  const auto near_path = [&](double x, double y, double reach) {
    return std::any_of(path.begin(), path.end(), [&](PointD p) { return std::hypot(p.x - x, p.y - y) <= reach; });
  };
  int stray = 0;
  for (int y = 0; y < kPageHeight; ++y) {
    for (int x = 0; x < kPageWidth; ++x) {
      if (page.inked(x, y) && !near_path(x, y, 1.5) && stray++ < 5) ADD_FAILURE() << "stray dot " << x << "," << y;
    }
  }
  int gaps = 0;
  for (const PointD& p : path) {
    bool found = false;
    for (int dy = -1; dy <= 1 && !found; ++dy) {
      for (int dx = -1; dx <= 1 && !found; ++dx) {
        const int x = static_cast<int>(std::lround(p.x)) + dx;
        const int y = static_cast<int>(std::lround(p.y)) + dy;
        found = page.inked(x, y);
      }
    }
    if (!found && gaps++ < 5) ADD_FAILURE() << "no dot near " << p.x << "," << p.y;
  }
  EXPECT_TRUE(page.inked(225, 312) || page.inked(225, 313)) << "the curve's middle, (225, 312.5)";
}

// ---- Pixels and spans --------------------------------------------------------------------------

TEST_P(RenderVectorsTest, APixelLandsOnItsDot) {
  const Dots pixels{{0, 0}, {479, 639}, {479, 0}, {0, 639}, {123, 456}, {5, 99}, {5, 100}};
  const Rendered page = print([&](DLINSTANCE* dl) {
    for (const auto& [x, y] : pixels) EXPECT_EQ(DlPixel(dl, x, y, &kCopy), DL_OK);
  });
  const Dots got = page.all_inked();
  EXPECT_EQ(got, turned(pixels, rotation())) << difference(got, turned(pixels, rotation()));
}

// Rows 95 .. 105 across a band boundary, each with dots 10 .. 12, the one dot 20 (x0 = x1),
// nothing for (30, 25) and 470 .. 479, where the span runs off the page; and a column of
// the whole page's height, spans of rows 0 .. 639, which prints whole through every band.
TEST_P(RenderVectorsTest, SpansLandOnTheirRowsAndColumns) {
  const auto scan = [](DLINSTANCE* dl, LONG y, const std::vector<std::pair<LONG, LONG>>& spans) {
    std::vector<LONG> entries{0, y};
    for (const auto& [x0, x1] : spans) {
      entries.push_back(x0);
      entries.push_back(x1);
    }
    EXPECT_EQ(DlScanline(dl, static_cast<WORD>(entries.size() / 2), entries.data(), 0), DL_OK);
  };
  const Rendered page = print([&](DLINSTANCE* dl) {
    EXPECT_EQ(DlBeginNscan(dl, nullptr, &kSolid, &kCopy, nullptr), DL_OK);
    for (LONG y = 95; y <= 105; ++y) scan(dl, y, {{10, 13}, {20, 20}, {30, 25}, {470, 490}});
    EXPECT_EQ(DlEndNscan(dl), DL_OK);
    EXPECT_EQ(DlBeginNscan(dl, nullptr, &kSolid, &kCopy, nullptr), DL_OK);
    for (LONG y = 0; y < kPageHeight; ++y) scan(dl, y, {{200, 203}});
    EXPECT_EQ(DlEndNscan(dl), DL_OK);
  });
  Dots want;
  for (int y = 95; y <= 105; ++y) {
    for (int x : {10, 11, 12, 20}) want.insert({x, y});
    for (int x = 470; x <= 479; ++x) want.insert({x, y});
  }
  for (const Dot& d : box_dots(200, 0, 202, kPageHeight - 1)) want.insert(d);
  const Dots got = page.all_inked();
  EXPECT_EQ(got, turned(want, rotation())) << difference(got, turned(want, rotation()));
}

// A figure as tall as the page is attached to every band it touches and prints whole: a
// polygon, and a rectangle filled white with a black outline, which are two objects on the
// same bands.
TEST_P(RenderVectorsTest, AFigureOverEveryBandPrintsWhole) {
  const std::vector<DLPOINT> points{{30, 0}, {449, 0}, {449, 639}, {30, 639}};
  const Rendered polygon = print(
      [&](DLINSTANCE* dl) { EXPECT_EQ(DlPolygon(dl, 4, points.data(), nullptr, &kSolid, &kCopy, nullptr, 0), DL_OK); });
  const Dots want_polygon = turned(box_dots(30, 0, 449, 639), rotation());
  Dots got = polygon.all_inked();
  EXPECT_EQ(got, want_polygon) << difference(got, want_polygon);

  const DLPEN pen = pen_of_width(1);
  const DLBRUSH white{0, 0, 0, 0, 0x00FFFFFF, 0x00FFFFFF, 0, 0, nullptr};
  const DLRECT rect{60, 0, 420, 640};
  const Rendered outlined = print([&](DLINSTANCE* dl) {
    EXPECT_EQ(DlFillRect(dl, &rect, &kSolid, &kCopy, nullptr), DL_OK);
    EXPECT_EQ(DlRectangle(dl, &rect, &pen, &white, &kCopy, nullptr), DL_OK);
  });
  Dots want = box_dots(60, 0, 419, 639);
  for (const Dot& d : box_dots(61, 1, 418, 638)) want.erase(d);
  got = outlined.all_inked();
  EXPECT_EQ(got, turned(want, rotation())) << difference(got, turned(want, rotation()));
}

INSTANTIATE_TEST_SUITE_P(PageTurns, RenderVectorsTest, testing::Values(0, 90, 180, 270),
                         [](const testing::TestParamInfo<SHORT>& info) { return "turned" + std::to_string(info.param); });

}  // namespace
