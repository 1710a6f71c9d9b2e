// Region converters: worked shapes and outlines, the pass and stack rules, the piece chunks, the
// converter set, memory running out at every allocation, and the central property checked
// against a dot-by-dot oracle written here: the shapes a converter hands out cover every dot of
// the input rectangles exactly once and nothing else. Inputs are random band lists, regions the
// platform builds in application shapes, and the batch and chunk boundaries.
#include "grfront/drawing/region_convert.h"

#include "grfront/entry/heap.h"
#include "grfront/drawing/polygon_geometry.h"

#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/faults.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using winplat::testing::Fault;
using Points = std::vector<DLPOINT>;
using Rects = std::vector<RECTL>;

std::string text(const Points& points) {
  std::string out;
  for (const DLPOINT& p : points) out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return out;
}

std::string text(const RECTL& r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

bool is_polygon_kind(INT kind) { return kind == kConvSpanPolygons || kind == kConvClipPolygons; }
bool is_clip_kind(INT kind) { return kind == kConvClipPolygons || kind == kConvClipRects; }

// ---- A sink that records every shape ----------------------------------------------------------

struct Recorder {
  std::vector<Points> shapes;
  std::vector<HDLCLIP> handles;  // what the sink answered, per shape
  // Shapes whose index is a multiple of this get no handle (0: every shape gets one).
  size_t refuse_every = 0;
  std::uintptr_t next_handle = 0x1000;
  bool keep_points = true;  // false: shapes holds an empty list per shape
};

HDLCLIP record(void* user_data, INT count, const DLPOINT* points) {
  auto* recorder = static_cast<Recorder*>(user_data);
  const size_t index = recorder->shapes.size();
  if (recorder->keep_points) {
    recorder->shapes.emplace_back(points, points + count);
  } else {
    recorder->shapes.emplace_back();
  }
  HDLCLIP handle = nullptr;
  if (recorder->refuse_every == 0 || index % recorder->refuse_every != 0) {
    handle = reinterpret_cast<HDLCLIP>(recorder->next_handle++);
  }
  recorder->handles.push_back(handle);
  return handle;
}

// The extent of a shape's points; for a rectangle (two corners) that is the rectangle.
RECTL extent(const Points& points) {
  RECTL r = {points[0].x, points[0].y, points[0].x, points[0].y};
  for (const DLPOINT& p : points) {
    r.left = std::min(r.left, p.x);
    r.top = std::min(r.top, p.y);
    r.right = std::max(r.right, p.x);
    r.bottom = std::max(r.bottom, p.y);
  }
  return r;
}

bool same(const RECTL& a, const RECTL& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Feeds the rectangles as the clip build does: in batches, each batch again while the converter
// asks for a further pass. Checks that every call finishes at most one shape and hands back its
// extent. -1 on the converter's failure, else the passes over the last batch.
int convert(REGION_CONVERTER* converter, const Recorder& recorder, const Rects& rects, size_t batch = 1800) {
  int passes = 0;
  for (size_t start = 0; start < rects.size() || start == 0; start += batch) {
    const size_t end = std::min(rects.size(), start + batch);
    passes = 0;
    INT answer = 1;
    while (answer == 1) {
      ++passes;
      for (size_t k = start; k <= end; ++k) {
        const size_t before = recorder.shapes.size();
        RECTL io = k < end ? rects[k] : RECTL{-7, -7, -7, -7};
        answer = ConvFeed(converter, &io, k < end ? 0 : 1);
        if (answer < 0) return -1;
        if (k < end) {
          EXPECT_EQ(answer, 1);
        }
        EXPECT_LE(recorder.shapes.size(), before + 1);
        if (recorder.shapes.size() == before + 1 && recorder.keep_points) {
          EXPECT_TRUE(same(io, extent(recorder.shapes.back()))) << text(io);
        }
      }
      if (passes > 100000) {
        ADD_FAILURE() << "no end of passes";
        return -1;
      }
    }
    EXPECT_EQ(answer, 0);
    if (rects.empty()) break;
  }
  return passes;
}

// The stored pieces, in reading order.
std::vector<std::pair<HDLCLIP, RECTL>> pieces(REGION_CONVERTER* converter) {
  std::vector<std::pair<HDLCLIP, RECTL>> out;
  RECTL bounds{};
  HDLCLIP handle = nullptr;
  for (INT restart = 1; ConvPieceNext(converter, restart, &bounds, &handle) == 1; restart = 0) {
    out.emplace_back(handle, bounds);
  }
  return out;
}

std::vector<DWORD> chunk_counts(const REGION_CONVERTER* converter) {
  std::vector<DWORD> counts;
  for (const PIECE_CHUNK* chunk = converter->first_chunk; chunk != nullptr; chunk = chunk->next) {
    counts.push_back(chunk->count);
  }
  return counts;
}

// ---- The oracle --------------------------------------------------------------------------------

// How often each dot of a window is covered.
class DotCount {
 public:
  explicit DotCount(const RECTL& window)
      : window_(window),
        width_(window.right - window.left),
        counts_(static_cast<size_t>(width_) * static_cast<size_t>(window.bottom - window.top), 0) {}

  void add_rect(const RECTL& r) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) ++at(x, y);
    }
  }

  // A polygon filled as the engine fills: the dots whose centres are inside. Every edge must be
  // horizontal or vertical, and the outline must wind once around what it covers (no fold over
  // itself), so that the winding and the alternate rule give the same dots.
  void add_polygon(const Points& p) {
    const size_t n = p.size();
    ASSERT_GE(n, 4u);
    for (size_t i = 0; i < n; ++i) {
      const DLPOINT& a = p[i];
      const DLPOINT& b = p[(i + 1) % n];
      ASSERT_TRUE(a.x == b.x || a.y == b.y) << "slanted edge in " << text(p);
    }
    const RECTL box = extent(p);
    for (LONG y = box.top; y < box.bottom; ++y) {
      // Vertical edges crossing the row of dot centres y + 0.5, with their direction.
      std::vector<std::pair<LONG, int>> crossings;
      for (size_t i = 0; i < n; ++i) {
        const DLPOINT& a = p[i];
        const DLPOINT& b = p[(i + 1) % n];
        if (a.x != b.x || a.y == b.y) continue;
        if (std::min(a.y, b.y) <= y && y < std::max(a.y, b.y)) crossings.emplace_back(a.x, a.y < b.y ? 1 : -1);
      }
      ASSERT_EQ(crossings.size() % 2, 0u) << "open outline " << text(p);
      std::sort(crossings.begin(), crossings.end());
      int winding = 0;
      size_t c = 0;
      for (LONG x = box.left; x < box.right; ++x) {
        while (c < crossings.size() && crossings[c].first <= x) winding += crossings[c++].second;
        ASSERT_LE(std::abs(winding), 1) << "outline folds over itself: " << text(p);
        if (winding != 0) ++at(x, y);
      }
    }
  }

  // A rectilinear polygon filled as a printer fills with its edges included: every dot on the
  // outline or inside it (an outline without area still covers its dots).
  void add_polygon_with_edges(const Points& p) {
    const size_t n = p.size();
    const RECTL box = extent(p);
    std::vector<char> row(static_cast<size_t>(box.right - box.left + 1));
    for (LONG y = box.top; y <= box.bottom; ++y) {
      std::fill(row.begin(), row.end(), 0);
      std::vector<LONG> crossings;  // vertical edges through y and on below it
      for (size_t i = 0; i < n; ++i) {
        const DLPOINT& a = p[i];
        const DLPOINT& b = p[(i + 1) % n];
        ASSERT_TRUE(a.x == b.x || a.y == b.y) << "slanted edge in " << text(p);
        if (a.y == b.y) {
          if (a.y != y) continue;
          for (LONG x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x) row[static_cast<size_t>(x - box.left)] = 1;
        } else if (std::min(a.y, b.y) <= y && y <= std::max(a.y, b.y)) {
          row[static_cast<size_t>(a.x - box.left)] = 1;
          if (y < std::max(a.y, b.y)) crossings.push_back(a.x);
        }
      }
      // Off the outline a dot lies in the same face as a point a hair below and right of it:
      // inside when an odd number of those edges lie to its right.
      std::sort(crossings.begin(), crossings.end());
      size_t left_of = 0;
      for (LONG x = box.left; x <= box.right; ++x) {
        while (left_of < crossings.size() && crossings[left_of] <= x) ++left_of;
        if (row[static_cast<size_t>(x - box.left)] != 0 || (crossings.size() - left_of) % 2 == 1) ++at(x, y);
      }
    }
  }

  // Empty when every dot of the window is covered as often as in expected.
  std::string difference(const DotCount& expected) const {
    for (LONG y = window_.top; y < window_.bottom; ++y) {
      for (LONG x = window_.left; x < window_.right; ++x) {
        const int got = counts_[index(x, y)];
        const int want = expected.counts_[index(x, y)];
        if (got != want) {
          return "dot (" + std::to_string(x) + "," + std::to_string(y) + ") covered " + std::to_string(got) +
                 " times, expected " + std::to_string(want);
        }
      }
    }
    return "";
  }

 private:
  size_t index(LONG x, LONG y) const {
    return static_cast<size_t>(y - window_.top) * static_cast<size_t>(width_) + static_cast<size_t>(x - window_.left);
  }
  int& at(LONG x, LONG y) {
    EXPECT_TRUE(x >= window_.left && x < window_.right && y >= window_.top && y < window_.bottom);
    return counts_[index(x, y)];
  }

  RECTL window_;
  LONG width_;
  std::vector<int> counts_;
};

RECTL window_of(const Rects& rects) {
  RECTL w = {0, 0, 1, 1};
  for (const RECTL& r : rects) {
    w.left = std::min(w.left, r.left - 1);
    w.top = std::min(w.top, r.top - 1);
    w.right = std::max(w.right, r.right + 1);
    w.bottom = std::max(w.bottom, r.bottom + 1);
  }
  return w;
}

// Converts the rectangles with a converter of the kind and checks the exact cover. With
// edge_adjust, every polygon is also moved onto included edges and must cover the same dots
// with its edges included. The recorder is returned for further checks.
Recorder check_cover(const Rects& rects, INT kind, INT point_limit, bool edge_adjust = false, size_t batch = 1800) {
  Recorder recorder;
  CONVERTER_SET* set = ConvSetCreate();
  EXPECT_NE(set, nullptr);
  REGION_CONVERTER* converter = ConvCreate(set, record, &recorder, kind, point_limit, nullptr);
  EXPECT_NE(converter, nullptr);
  if (converter == nullptr) return recorder;
  EXPECT_GE(convert(converter, recorder, rects, batch), 1);

  const RECTL window = window_of(rects);
  DotCount want(window);
  for (const RECTL& r : rects) want.add_rect(r);
  DotCount got(window);
  DotCount adjusted(window);
  for (const Points& shape : recorder.shapes) {
    if (is_polygon_kind(kind)) {
      got.add_polygon(shape);
      EXPECT_LE(shape.size(), static_cast<size_t>(std::max(4, std::min(point_limit - 1, 256))));
      if (edge_adjust) {
        Points moved = shape;
        moved.resize(static_cast<size_t>(PolyEdgeAdjust(static_cast<INT>(moved.size()), moved.data())));
        adjusted.add_polygon_with_edges(moved);
      }
    } else {
      EXPECT_EQ(shape.size(), 2u);
      if (shape.size() == 2) got.add_rect({shape[0].x, shape[0].y, shape[1].x, shape[1].y});
    }
  }
  EXPECT_EQ(got.difference(want), "") << "kind " << kind << ", limit " << point_limit;
  if (edge_adjust && is_polygon_kind(kind)) {
    EXPECT_EQ(adjusted.difference(want), "") << "edge-adjusted, kind " << kind;
  }

  // A clip converter keeps every handle the sink gave, with the shape's extent, in order.
  if (is_clip_kind(kind)) {
    const auto stored = pieces(converter);
    size_t k = 0;
    for (size_t s = 0; s < recorder.shapes.size(); ++s) {
      if (recorder.handles[s] == nullptr) continue;
      if (k >= stored.size()) break;
      EXPECT_EQ(stored[k].first, recorder.handles[s]);
      EXPECT_TRUE(same(stored[k].second, extent(recorder.shapes[s])));
      ++k;
    }
    EXPECT_EQ(k, stored.size());
    EXPECT_EQ(stored.size(), static_cast<size_t>(std::count_if(recorder.handles.begin(), recorder.handles.end(),
                                                               [](HDLCLIP h) { return h != nullptr; })));
  } else {
    EXPECT_EQ(converter->first_chunk, nullptr);
  }
  EXPECT_EQ(ConvSetFree(set), 0);
  return recorder;
}

// Random band lists as the engine hands them: bands top to bottom, each a row of disjoint
// rectangles left to right (touching allowed). Bands often repeat or shift the row above, so
// that columns, staircases and equal edges occur.
Rects random_bands(std::mt19937& random, size_t rect_count, LONG width) {
  Rects rects;
  std::vector<std::pair<LONG, LONG>> row;
  LONG y = static_cast<LONG>(random() % 5);
  const auto pick = [&](LONG n) { return static_cast<LONG>(random() % static_cast<std::uint32_t>(n)); };
  while (rects.size() < rect_count) {
    const LONG height = 1 + pick(4);
    const int style = pick(4);
    if (style == 0 || row.empty()) {
      row.clear();
      LONG x = pick(6);
      const LONG wanted = 1 + pick(6);
      while (static_cast<LONG>(row.size()) < wanted && x < width) {
        const LONG w = 1 + pick(12);
        row.emplace_back(x, std::min(x + w, width + 12));
        x += w + pick(4);
      }
    } else if (style == 1) {
      const LONG shift = pick(5) - 2;
      for (auto& span : row) span = {span.first + shift, span.second + shift};
    } else if (style == 2) {
      for (auto& span : row) span.second = std::max(span.first + 1, span.second + pick(5) - 2);
      for (size_t k = 1; k < row.size(); ++k) row[k].first = std::max(row[k].first, row[k - 1].second);
      for (auto& span : row) span.second = std::max(span.first + 1, span.second);
    }
    for (const auto& span : row) {
      if (rects.size() < rect_count) rects.push_back({span.first, y, span.second, y + height});
    }
    y += height + (pick(6) == 0 ? pick(3) : 0);
  }
  return rects;
}

// The rectangles of a clip object, enumerated one per call as the clip build walks them.
Rects enumerate(HRGN region) {
  CLIPOBJ* clip = winplat::testing::clip_for_region(region, nullptr, 1);
  EXPECT_NE(clip, nullptr);
  Rects rects;
  if (clip == nullptr) return rects;
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  ENUMRECTS one{};
  BOOL more = TRUE;
  while (more) {
    more = CLIPOBJ_bEnum(clip, sizeof one, reinterpret_cast<ULONG*>(&one));
    if (one.c == 1) rects.push_back(one.arcl[0]);
  }
  EngDeleteClip(clip);
  return rects;
}

void free_region(HRGN region) { DeleteObject(reinterpret_cast<HGDIOBJ>(region)); }

HRGN combined(HRGN a, HRGN b, int mode) {
  CombineRgn(a, a, b, mode);
  free_region(b);
  return a;
}

class RegionConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kHeapVersion), 1);
  }
  void TearDown() override {
    winplat::testing::clear_faults();
    heap_reset_for_tests();
  }
};

// ---- Worked shapes ------------------------------------------------------------------------------

TEST_F(RegionConvertTest, WorkedShapesOfBothConverters) {
  struct Case {
    const char* name;
    Rects in;
    std::vector<std::string> merger;   // the rectangles' corner points
    std::vector<std::string> builder;  // the outlines
    int passes;
  };
  const Case cases[] = {
      {"one rectangle", {{0, 0, 10, 5}}, {"(0,0)(10,5)"}, {"(0,5)(0,0)(10,0)(10,5)"}, 1},
      {"a column of equal widths",
       {{0, 0, 10, 5}, {0, 5, 10, 9}, {0, 9, 10, 20}},
       {"(0,0)(10,20)"},
       {"(0,20)(0,0)(10,0)(10,20)"},
       1},
      {"a band of three under one rectangle",
       {{0, 0, 2, 4}, {3, 0, 5, 4}, {6, 0, 9, 4}, {0, 4, 2, 8}},
       {"(0,0)(2,8)", "(3,0)(5,4)", "(6,0)(9,4)"},
       {"(0,8)(0,0)(2,0)(2,8)", "(3,4)(3,0)(5,0)(5,4)", "(6,4)(6,0)(9,0)(9,4)"},
       3},
      {"a staircase",
       {{0, 0, 10, 10}, {5, 10, 15, 20}, {10, 20, 20, 30}},
       {"(0,0)(10,10)", "(5,10)(15,20)", "(10,20)(20,30)"},
       {"(10,30)(10,20)(5,20)(5,10)(0,10)(0,0)(10,0)(10,10)(15,10)(15,20)(20,20)(20,30)"},
       1},
      {"touching only at a corner",
       {{0, 0, 5, 5}, {5, 5, 10, 10}},
       {"(0,0)(5,5)", "(5,5)(10,10)"},
       {"(0,5)(0,0)(5,0)(5,5)", "(5,10)(5,5)(10,5)(10,10)"},
       1},
      {"a run of equal lefts",
       {{0, 0, 10, 5}, {0, 5, 12, 10}, {0, 10, 8, 15}, {0, 15, 14, 20}},
       {"(0,0)(10,5)", "(0,5)(12,10)", "(0,10)(8,15)", "(0,15)(14,20)"},
       {"(0,20)(0,15)(0,15)(0,0)(10,0)(10,5)(12,5)(12,10)(8,10)(8,15)(14,15)(14,20)"},
       1},
      {"a run of equal rights",
       {{0, 0, 10, 5}, {2, 5, 10, 10}, {4, 10, 10, 15}, {6, 15, 10, 20}},
       {"(0,0)(10,5)", "(2,5)(10,10)", "(4,10)(10,15)", "(6,15)(10,20)"},
       {"(6,20)(6,15)(4,15)(4,10)(2,10)(2,5)(0,5)(0,0)(10,0)(10,5)(10,5)(10,20)"},
       1},
      {"a gap between rows",
       {{0, 0, 4, 2}, {0, 3, 4, 5}},
       {"(0,0)(4,2)", "(0,3)(4,5)"},
       {"(0,2)(0,0)(4,0)(4,2)", "(0,5)(0,3)(4,3)(4,5)"},
       1},
      // A rectangle without height takes no place in its band: one pass, one column.
      {"an empty rectangle in a band",
       {{0, 0, 4, 4}, {4, 0, 8, 0}, {0, 4, 4, 8}},
       {"(0,0)(4,8)"},
       {"(0,8)(0,0)(4,0)(4,8)"},
       1},
  };
  for (const Case& c : cases) {
    for (const INT kind : {kConvSpanRects, kConvClipRects, kConvSpanPolygons, kConvClipPolygons}) {
      SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(kind));
      Recorder recorder;
      CONVERTER_SET* set = ConvSetCreate();
      ASSERT_NE(set, nullptr);
      REGION_CONVERTER* converter = ConvCreate(set, record, &recorder, kind, 257, nullptr);
      ASSERT_NE(converter, nullptr);
      EXPECT_EQ(convert(converter, recorder, c.in), c.passes);
      std::vector<std::string> got;
      for (const Points& shape : recorder.shapes) got.push_back(text(shape));
      EXPECT_EQ(got, is_polygon_kind(kind) ? c.builder : c.merger);
      ConvSetFree(set);
    }
  }
}

TEST_F(RegionConvertTest, PassesRestartForTheNextBatch) {
  // After a complete conversion the counters are back at 0: a second batch of one band needs
  // one pass, though the first needed three.
  Recorder recorder;
  CONVERTER_SET* set = ConvSetCreate();
  REGION_CONVERTER* converter = ConvCreate(set, record, &recorder, kConvClipRects, 257, nullptr);
  EXPECT_EQ(convert(converter, recorder, {{0, 0, 1, 1}, {2, 0, 3, 1}, {4, 0, 5, 1}}), 3);
  EXPECT_EQ(convert(converter, recorder, {{0, 5, 1, 6}, {0, 6, 1, 7}}), 1);
  EXPECT_EQ(recorder.shapes.size(), 4u);
  EXPECT_EQ(text(recorder.shapes.back()), "(0,5)(1,7)");
  // Ending a pass with nothing fed finishes no shape and leaves the rectangle as it was.
  RECTL untouched = {9, 9, 9, 9};
  EXPECT_EQ(ConvFeed(converter, &untouched, 1), 0);
  EXPECT_EQ(text(untouched), "[9,9,9,9]");
  EXPECT_EQ(ConvFeed(converter, nullptr, 1), 0);
  ConvSetFree(set);
}

TEST_F(RegionConvertTest, PolygonSizeFollowsThePointLimit) {
  // A staircase of 70 rectangles whose lefts and rights all differ: four outline points per
  // rectangle, and min(limit - 1, 256) / 4 rectangles at most per polygon.
  Rects stairs;
  for (LONG i = 0; i < 70; ++i) stairs.push_back({i, 2 * i, i + 10, 2 * i + 2});
  struct Case {
    INT limit;
    size_t per_polygon;
  };
  const Case cases[] = {{-3, 1}, {0, 1}, {4, 1}, {5, 1}, {9, 2}, {13, 3}, {256, 63}, {257, 64}, {1801, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    const Recorder recorder = check_cover(stairs, kConvClipPolygons, c.limit);
    ASSERT_EQ(recorder.shapes.size(), (70 + c.per_polygon - 1) / c.per_polygon);
    EXPECT_EQ(recorder.shapes[0].size(), 4 * c.per_polygon);
    EXPECT_EQ(recorder.shapes.back().size(), 4 * (70 - (recorder.shapes.size() - 1) * c.per_polygon));
  }
}

// ---- Pieces ---------------------------------------------------------------------------------------

// count separate one-dot rectangles, per_row to a row (so per_row passes), rows apart: every one
// a shape of its own.
Rects separate_dots(size_t count, size_t per_row = 32) {
  Rects rects;
  for (size_t k = 0; k < count; ++k) {
    const LONG x = static_cast<LONG>(k % per_row) * 2;
    const LONG y = static_cast<LONG>(k / per_row) * 2;
    rects.push_back({x, y, x + 1, y + 1});
  }
  return rects;
}

TEST_F(RegionConvertTest, PiecesFillChunksOf1023) {
  struct Case {
    size_t pieces;
    std::vector<DWORD> chunks;
  };
  const Case cases[] = {{1, {1}}, {1023, {1023}}, {1024, {1023, 1}}, {2046, {1023, 1023}}, {2047, {1023, 1023, 1}}};
  for (const Case& c : cases) {
    for (const INT kind : {kConvClipRects, kConvClipPolygons}) {
      SCOPED_TRACE(std::to_string(c.pieces) + " pieces, kind " + std::to_string(kind));
      Recorder recorder;
      CONVERTER_SET* set = ConvSetCreate();
      REGION_CONVERTER* converter = ConvCreate(set, record, &recorder, kind, 257, nullptr);
      ASSERT_GE(convert(converter, recorder, separate_dots(c.pieces), 4000), 1);
      EXPECT_EQ(chunk_counts(converter), c.chunks);
      const auto stored = pieces(converter);
      ASSERT_EQ(stored.size(), c.pieces);
      // In the order made, which for one pass per column is column by column.
      EXPECT_EQ(stored[0].first, reinterpret_cast<HDLCLIP>(0x1000));
      EXPECT_EQ(stored.back().first, reinterpret_cast<HDLCLIP>(0x1000 + c.pieces - 1));
      for (size_t k = 0; k < stored.size(); ++k) {
        ASSERT_TRUE(same(stored[k].second, extent(recorder.shapes[k]))) << k;
      }
      ConvSetFree(set);
    }
  }
}

TEST_F(RegionConvertTest, ReadingRestartsAndSkipsShapesWithoutHandle) {
  Recorder recorder;
  recorder.refuse_every = 3;  // shapes 0, 3, 6 ... get no handle
  CONVERTER_SET* set = ConvSetCreate();
  REGION_CONVERTER* converter = ConvCreate(set, record, &recorder, kConvClipRects, 257, nullptr);
  ASSERT_EQ(convert(converter, recorder, separate_dots(1500)), 32);
  ASSERT_EQ(recorder.shapes.size(), 1500u);
  EXPECT_EQ(chunk_counts(converter), (std::vector<DWORD>{1000}));

  RECTL bounds{};
  HDLCLIP handle = nullptr;
  // Walking part of the way, then restarting, gives the first piece again.
  ASSERT_EQ(ConvPieceNext(converter, 1, &bounds, &handle), 1);
  EXPECT_EQ(text(bounds), text(extent(recorder.shapes[1])));
  ASSERT_EQ(ConvPieceNext(converter, 0, &bounds, &handle), 1);
  EXPECT_EQ(text(bounds), text(extent(recorder.shapes[2])));
  ASSERT_EQ(ConvPieceNext(converter, 1, &bounds, &handle), 1);
  EXPECT_EQ(handle, recorder.handles[1]);
  // Twice over the whole list, each time to its end, and the end stays the end.
  EXPECT_EQ(pieces(converter).size(), 1000u);
  EXPECT_EQ(pieces(converter).size(), 1000u);
  EXPECT_EQ(ConvPieceNext(converter, 0, &bounds, &handle), 0);
  EXPECT_EQ(ConvPieceNext(converter, 0, &bounds, &handle), 0);

  // Fed again after reading, pieces go behind the last one (a clip build never does this, but
  // a walk must not make appending overwrite or lose a chunk).
  ASSERT_EQ(ConvPieceNext(converter, 1, &bounds, &handle), 1);
  recorder.refuse_every = 0;
  ASSERT_EQ(convert(converter, recorder, separate_dots(100)), 32);
  EXPECT_EQ(chunk_counts(converter), (std::vector<DWORD>{1023, 77}));
  const auto stored = pieces(converter);
  ASSERT_EQ(stored.size(), 1100u);
  EXPECT_EQ(stored.back().first, recorder.handles.back());
  ConvSetFree(set);
}

TEST_F(RegionConvertTest, SpanConvertersKeepNoPieces) {
  for (const INT kind : {kConvSpanRects, kConvSpanPolygons}) {
    Recorder recorder;
    CONVERTER_SET* set = ConvSetCreate();
    REGION_CONVERTER* converter = ConvCreate(set, record, &recorder, kind, 257, nullptr);
    ASSERT_EQ(convert(converter, recorder, separate_dots(1100)), 32);
    EXPECT_EQ(recorder.shapes.size(), 1100u);
    EXPECT_EQ(converter->first_chunk, nullptr);
    RECTL bounds{};
    HDLCLIP handle = nullptr;
    EXPECT_EQ(ConvPieceNext(converter, 1, &bounds, &handle), 0);
    ConvSetFree(set);
  }
}

// ---- The converter set ----------------------------------------------------------------------------

size_t free_bytes() {
  size_t total = 0;
  for (const HeapPoolView& pool : heap_pools()) {
    for (const FREE_LIST_ENTRY& entry : pool.free_entries) total += entry.size;
  }
  return total;
}

TEST_F(RegionConvertTest, ConvertersTakeTheirPlaceInTheSet) {
  const size_t at_start = free_bytes();
  CONVERTER_SET* set = ConvSetCreate();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->clip, nullptr);
  EXPECT_EQ(set->span, nullptr);
  Recorder recorder;
  struct Case {
    INT kind;
    bool clip_place;
  };
  const Case cases[] = {{kConvSpanRects, false}, {kConvSpanPolygons, false}, {kConvClipPolygons, true}, {kConvClipRects, true}};
  for (const Case& c : cases) {
    REGION_CONVERTER* other = c.clip_place ? set->span : set->clip;
    REGION_CONVERTER* converter = ConvCreate(set, record, &recorder, c.kind, 257, nullptr);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->kind, static_cast<DWORD>(c.kind));
    EXPECT_EQ(c.clip_place ? set->clip : set->span, converter);
    EXPECT_EQ(c.clip_place ? set->span : set->clip, other);
  }
  // Kinds other than 0 to 3 make nothing and leave the set alone.
  REGION_CONVERTER* clip = set->clip;
  REGION_CONVERTER* span = set->span;
  EXPECT_EQ(ConvCreate(set, record, &recorder, 4, 257, nullptr), nullptr);
  EXPECT_EQ(ConvCreate(set, record, &recorder, -1, 257, nullptr), nullptr);
  EXPECT_EQ(ConvCreate(nullptr, record, &recorder, kConvClipRects, 257, nullptr), nullptr);
  EXPECT_EQ(set->clip, clip);
  EXPECT_EQ(set->span, span);

  // Replacing a clip converter with its pieces again and again keeps memory level.
  ASSERT_EQ(convert(set->clip, recorder, separate_dots(1100)), 32);
  const size_t with_pieces = free_bytes();
  for (int round = 0; round < 20; ++round) {
    REGION_CONVERTER* converter = ConvCreate(set, record, &recorder, kConvClipRects, 257, nullptr);
    ASSERT_EQ(convert(converter, recorder, separate_dots(1100)), 32);
    ASSERT_EQ(free_bytes(), with_pieces);
  }
  EXPECT_EQ(ConvSetFree(set), 0);
  EXPECT_EQ(ConvSetFree(nullptr), 0);
  EXPECT_EQ(free_bytes(), at_start);
}

// ---- Memory running out ---------------------------------------------------------------------------

// No more memory from the system: the heap's one pool is all there is. It is filled with small
// blocks, which are then given back one at a time, so that a run meets the end of memory at
// each of its allocations in turn.
class OutOfMemory {
 public:
  OutOfMemory() {
    winplat::testing::fail_from_call(Fault::GlobalAlloc, 1);
    while (void* block = GfMemAlloc(1)) fillers_.push_back(block);
  }
  ~OutOfMemory() {
    while (give_back()) {
    }
  }
  bool give_back() {
    if (given_ == fillers_.size()) return false;
    GfMemFree(fillers_[given_++]);
    return true;
  }
  size_t fillers() const { return fillers_.size(); }

 private:
  std::vector<void*> fillers_;
  size_t given_ = 0;
};

TEST_F(RegionConvertTest, AConverterThatCannotBeMadeKeepsTheOldOneOrLeavesItsPlaceEmpty) {
  // The old converter is small: once it is freed, the new state still does not fit.
  CONVERTER_SET* set = ConvSetCreate();
  Recorder recorder;
  REGION_CONVERTER* old = ConvCreate(set, record, &recorder, kConvClipRects, 257, nullptr);
  OutOfMemory memory;
  ASSERT_GT(memory.fillers(), 1000u);

  // First the record cannot be had (the old converter stays), then the state (the place is
  // left empty, the old converter already freed), then both.
  enum { kKept, kEmptied, kMade } seen = kKept;
  std::vector<int> outcomes;
  for (bool first = true; seen != kMade; first = false) {
    if (!first) {
      ASSERT_TRUE(memory.give_back());
    }
    REGION_CONVERTER* made = ConvCreate(set, record, &recorder, kConvClipPolygons, 257, nullptr);
    const int outcome = made != nullptr ? kMade : set->clip == old ? kKept : kEmptied;
    if (made == nullptr && outcome == kEmptied) {
      EXPECT_EQ(set->clip, nullptr);
    }
    if (made != nullptr) {
      EXPECT_EQ(set->clip, made);
    }
    ASSERT_GE(outcome, static_cast<int>(seen)) << "outcomes go forward only";
    if (outcomes.empty() || outcomes.back() != outcome) outcomes.push_back(outcome);
    seen = static_cast<decltype(seen)>(outcome);
  }
  EXPECT_EQ(outcomes, (std::vector<int>{kKept, kEmptied, kMade}));
  ConvSetFree(set);
}

TEST_F(RegionConvertTest, MemoryRunningOutAtAnyAllocationRefusesTheWholeConversion) {
  // 1,100 separate shapes need two piece chunks. Every run from the set onwards meets the end
  // of memory somewhere: at the set, the converter, its state, the first or the second chunk,
  // or nowhere. A refused conversion keeps no piece, and every run gives back all it took.
  const Rects rects = separate_dots(1100, 1);
  for (const INT kind : {kConvClipRects, kConvClipPolygons}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    OutOfMemory memory;
    std::vector<std::string> outcomes;
    const auto note = [&](const std::string& outcome) {
      if (outcomes.empty() || outcomes.back() != outcome) outcomes.push_back(outcome);
    };
    bool done = false;
    for (bool first = true; !done; first = false) {
      if (!first) {
        ASSERT_TRUE(memory.give_back());
      }
      const size_t before = free_bytes();
      Recorder recorder;
      recorder.keep_points = false;
      CONVERTER_SET* set = ConvSetCreate();
      if (set == nullptr) {
        note("set");
        continue;
      }
      REGION_CONVERTER* converter = ConvCreate(set, record, &recorder, kind, 257, nullptr);
      if (converter == nullptr) {
        note(set->clip == nullptr ? "converter" : "?");
      } else if (convert(converter, recorder, rects) < 0) {
        note(recorder.shapes.size() == 1 ? "first chunk" : recorder.shapes.size() == 1024 ? "second chunk" : "?");
        EXPECT_EQ(pieces(converter).size(), 0u) << "no partial clip";
        EXPECT_EQ(converter->first_chunk, nullptr);
        // The failure lasts: nothing more is fed and no further pass is asked for.
        RECTL r = {0, 0, 1, 1};
        EXPECT_EQ(ConvFeed(converter, &r, 0), -1);
        EXPECT_EQ(ConvFeed(converter, &r, 1), -1);
      } else {
        EXPECT_EQ(pieces(converter).size(), 1100u);
        note("complete");
        done = true;
      }
      ConvSetFree(set);
      ASSERT_EQ(free_bytes(), before);
    }
    EXPECT_EQ(outcomes, (std::vector<std::string>{"set", "converter", "first chunk", "second chunk", "complete"}));
  }
}

// ---- The exact cover ----------------------------------------------------------------------------

TEST_F(RegionConvertTest, RandomBandListsAreCoveredExactly) {
  std::mt19937 random(20261214);
  for (int round = 0; round < 60; ++round) {
    const Rects rects = random_bands(random, 1 + random() % 300, 60);
    for (const INT kind : {kConvSpanRects, kConvSpanPolygons, kConvClipPolygons, kConvClipRects}) {
      for (const INT limit : {5, 17, 64, 257}) {
        SCOPED_TRACE("round " + std::to_string(round) + ", kind " + std::to_string(kind) + ", limit " +
                     std::to_string(limit));
        check_cover(rects, kind, limit, round % 4 == 0);
        if (HasFatalFailure() || HasNonfatalFailure()) return;
      }
    }
  }
}

TEST_F(RegionConvertTest, BatchBoundaryLosesNothing) {
  // Batches of 1,800 are converted each by itself: a band split across two batches still
  // comes out whole.
  std::mt19937 random(1800);
  for (const size_t count : {1799u, 1800u, 1801u, 3601u}) {
    const Rects rects = random_bands(random, count, 200);
    ASSERT_EQ(rects.size(), count);
    for (const INT kind : {kConvClipRects, kConvClipPolygons}) {
      SCOPED_TRACE(std::to_string(count) + " rectangles, kind " + std::to_string(kind));
      check_cover(rects, kind, 257, false, 1800);
    }
  }
}

TEST_F(RegionConvertTest, ApplicationShapedRegionsAreCoveredExactly) {
  struct Shape {
    const char* name;
    HRGN (*make)();
  };
  const Shape shapes[] = {
      {"circle", [] { return CreateEllipticRgn(0, 0, 601, 601); }},
      {"flat ellipse", [] { return CreateEllipticRgn(3, 7, 503, 88); }},
      {"ring",
       [] { return combined(CreateEllipticRgn(0, 0, 300, 300), CreateEllipticRgn(60, 80, 240, 220), RGN_DIFF); }},
      {"frame with holes",
       [] {
         HRGN r = CreateRectRgn(0, 0, 200, 150);
         for (int k = 0; k < 5; ++k) r = combined(r, CreateRectRgn(10 + 38 * k, 20 + 7 * k, 30 + 38 * k, 120), RGN_DIFF);
         return r;
       }},
      {"corners that touch",
       [] {
         HRGN r = CreateRectRgn(0, 0, 0, 0);
         for (int y = 0; y < 12; ++y) {
           for (int x = (y % 2); x < 12; x += 2) r = combined(r, CreateRectRgn(x * 7, y * 5, x * 7 + 7, y * 5 + 5), RGN_OR);
         }
         return r;
       }},
      {"star",
       [] {
         POINT points[10];
         for (int k = 0; k < 10; ++k) {
           const double angle = k * 3.14159265358979 / 5;
           const double radius = k % 2 == 0 ? 200 : 80;
           points[k] = {static_cast<LONG>(210 + radius * std::sin(angle)), static_cast<LONG>(210 - radius * std::cos(angle))};
         }
         return CreatePolygonRgn(points, 10, WINDING);
       }},
      {"text",
       [] {
         // Lines of glyph-like shapes: a 5 x 7 grid of 2-dot cells per glyph from a fixed pattern.
         std::mt19937 random(7);
         HRGN r = CreateRectRgn(0, 0, 0, 0);
         for (int line = 0; line < 6; ++line) {
           for (int glyph = 0; glyph < 14; ++glyph) {
             for (int row = 0; row < 7; ++row) {
               const unsigned bits = random();
               for (int column = 0; column < 5; ++column) {
                 if ((bits >> column) & 1) {
                   const int x = 4 + glyph * 13 + column * 2;
                   const int y = 4 + line * 18 + row * 2;
                   r = combined(r, CreateRectRgn(x, y, x + 2, y + 2), RGN_OR);
                 }
               }
             }
           }
         }
         return r;
       }},
  };
  for (const Shape& shape : shapes) {
    const HRGN region = shape.make();
    const Rects rects = enumerate(region);
    ASSERT_GT(rects.size(), 10u) << shape.name;
    for (const INT kind : {kConvSpanRects, kConvSpanPolygons, kConvClipPolygons, kConvClipRects}) {
      SCOPED_TRACE(std::string(shape.name) + ", kind " + std::to_string(kind));
      const Recorder recorder = check_cover(rects, kind, 257, true);
      // Fewer shapes than rectangles wherever rectangles can be joined.
      EXPECT_LE(recorder.shapes.size(), rects.size());
    }
    free_region(region);
  }
}

}  // namespace
