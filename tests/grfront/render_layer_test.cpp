// The render layer: the clip cache, the clip path attempt with every path given back, region
// clips in batches, clips on imposed pages, and clips the back end could not make.
#include "render_fixture.h"

#include "grfront/drawing/region_convert.h"

#include <winplat/testing/engine.h>

#include <string>
#include <vector>

namespace {

using dl_recorder::Call;
using winplat::testing::Fault;

POINTFIX fix(LONG x, LONG y) { return POINTFIX{x * 16, y * 16}; }

// A path of one or more closed figures; each figure: a start and its lines, or with bezier its
// Bezier points.
struct Figure {
  std::vector<POINTL> points;
  bool bezier = false;
};
PATHOBJ* make_path(const std::vector<Figure>& figures) {
  PATHOBJ* path = EngCreatePath();
  for (const Figure& f : figures) {
    PATHOBJ_bMoveTo(path, fix(f.points[0].x, f.points[0].y));
    std::vector<POINTFIX> rest;
    for (size_t i = 1; i < f.points.size(); ++i) rest.push_back(fix(f.points[i].x, f.points[i].y));
    if (f.bezier) {
      PATHOBJ_bPolyBezierTo(path, rest.data(), static_cast<ULONG>(rest.size()));
    } else {
      PATHOBJ_bPolyLineTo(path, rest.data(), static_cast<ULONG>(rest.size()));
    }
    PATHOBJ_bCloseFigure(path);
  }
  return path;
}

// Two rectangles of different widths, one above the other: two pieces as rectangles.
const RECTL kTwoRects[2] = {{10, 10, 50, 20}, {10, 20, 30, 40}};

class ClipTest : public RenderFixture {
 protected:
  CLIPOBJ rect_clip(RECTL bounds, ULONG uniq) {
    CLIPOBJ c{};
    c.iDComplexity = DC_RECT;
    c.rclBounds = bounds;
    c.iUniq = uniq;
    return c;
  }
  CLIPOBJ* complex_clip(ULONG uniq) {
    CLIPOBJ* c = winplat::testing::clip_for_rects(kTwoRects, 2, nullptr, uniq);
    EXPECT_EQ(c->iDComplexity, DC_COMPLEX);
    return c;
  }
  size_t clip_calls() { return dl_recorder::of(DL_SLOT_CLIPPATH).size(); }
  int pieces(CLIP_RECORD* record) {
    int n = 0;
    ClipLoop(&ctx_, pdev_.get(), record, [&](HDLCLIP) {
      ++n;
      return 0;
    });
    return n;
  }
};

TEST_F(ClipTest, NoClipAndUnknownComplexities) {
  EXPECT_EQ(ClipObjToDevice(&ctx_, pdev_.get(), nullptr), nullptr);
  CLIPOBJ trivial{};
  trivial.iDComplexity = DC_TRIVIAL;
  EXPECT_EQ(ClipObjToDevice(&ctx_, pdev_.get(), &trivial), nullptr);
  CLIPOBJ odd{};
  odd.iDComplexity = 2;
  EXPECT_EQ(ClipObjToDevice(&ctx_, pdev_.get(), &odd), kClipPunt);
  EXPECT_EQ(clip_calls(), 0u);
}

// Each step: the clip given and how many clips the back end is asked for.
TEST_F(ClipTest, CacheReusesARectangleByItsBoundsAndARegionByItsIdentity) {
  const RECTL a = {0, 0, 100, 100};
  const RECTL b = {5, 5, 50, 60};
  struct Step {
    const char* what;
    int complexity;  // 1 rect, 3 complex
    RECTL bounds;
    ULONG uniq;
    bool reset_first;
    size_t new_clips;
  };
  const Step steps[] = {
      {"rectangle", 1, a, 5, false, 1},
      {"same bounds, other identity", 1, a, 6, false, 0},
      {"same bounds, identity 0", 1, a, 0, false, 0},
      {"other bounds", 1, b, 6, false, 1},
      {"region", 3, {}, 7, false, 2},
      {"same region", 3, {}, 7, false, 0},
      {"region of identity 0", 3, {}, 0, false, 2},
      {"again identity 0", 3, {}, 0, false, 2},
      {"identity 7 after 0", 3, {}, 7, false, 2},
      {"after a page start", 3, {}, 7, true, 2},
      {"a rectangle after the region", 1, b, 6, false, 1},
  };
  for (const Step& s : steps) {
    if (s.reset_first) ClipCacheReset(&ctx_, pdev_.get());
    const size_t before = clip_calls();
    CLIP_RECORD* record = nullptr;
    if (s.complexity == 1) {
      CLIPOBJ c = rect_clip(s.bounds, s.uniq);
      record = ClipObjToDevice(&ctx_, pdev_.get(), &c);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->kind, clip_kind::kRectangle) << s.what;
    } else {
      CLIPOBJ* c = complex_clip(s.uniq);
      record = ClipObjToDevice(&ctx_, pdev_.get(), c);
      EngDeleteClip(c);
      ASSERT_NE(record, kClipPunt) << s.what;
      EXPECT_EQ(record->kind, clip_kind::kPieces) << s.what;
      EXPECT_EQ(pieces(record), 2) << s.what;
    }
    EXPECT_EQ(clip_calls() - before, s.new_clips) << s.what;
  }
  // The rectangle's clip is its bounds as corner points.
  const Call last = dl_recorder::of(DL_SLOT_CLIPPATH).back();
  EXPECT_EQ(last.mode, 1);
  ASSERT_EQ(last.points.size(), 2u);
  EXPECT_EQ(last.points[0].x, 5);
  EXPECT_EQ(last.points[1].y, 60);
}

// With clips as polygons and by path, the clip's own path is tried first. Every path handed
// out is deleted again, whichever way the attempt ends.
TEST_F(ClipTest, PathAttemptMakesOneClipOrFallsBackToTheRegion) {
  const Figure rect{{{10, 10}, {60, 10}, {60, 40}, {10, 40}}};
  const Figure triangle{{{10, 10}, {60, 10}, {30, 50}}};
  const Figure curve{{{10, 10}, {40, 0}, {80, 40}, {10, 60}}, true};
  // Passes through (30, 30) twice.
  const Figure eight{{{30, 30}, {10, 10}, {50, 10}, {30, 30}, {50, 50}, {10, 50}}};
  struct Case {
    const char* what;
    std::vector<Figure> figures;
    WORD limit;
    WORD no_self_touch_test;
    DWORD kind;
    std::vector<WORD> modes;  // of the clips made
  };
  const std::vector<Case> cases = {
      {"rectangle", {rect}, 1800, 0, clip_kind::kPath, {1}},
      {"polygon", {triangle}, 1800, 0, clip_kind::kPath, {2}},
      {"curve", {curve}, 1800, 0, clip_kind::kPath, {3}},
      {"two figures", {rect, triangle}, 1800, 0, clip_kind::kPieces, {2}},
      {"more curves than the limit allows", {rect}, 4, 0, clip_kind::kPieces, {2, 2}},
      {"touching itself", {eight}, 1800, 0, clip_kind::kPieces, {2}},
      {"touching itself, test off", {eight}, 1800, 1, clip_kind::kPath, {2}},
  };
  pdev_->clip_as_polygons = 1;
  pdev_->clip_by_path = 1;
  for (const Case& c : cases) {
    dl_recorder::reset();
    pdev_->path_point_limit = c.limit;
    pdev_->no_self_touch_test = c.no_self_touch_test;
    CLIPOBJ* clip = complex_clip(0);
    PATHOBJ* path = make_path(c.figures);
    ASSERT_TRUE(winplat::testing::set_clip_source_path(clip, path));
    const auto tally = winplat::testing::path_tally();
    CLIP_RECORD* record = ClipObjToDevice(&ctx_, pdev_.get(), clip);
    const auto after = winplat::testing::path_tally();
    EXPECT_EQ(after.created - tally.created, 1u) << c.what;
    EXPECT_EQ(after.deleted - tally.deleted, 1u) << c.what;
    ASSERT_NE(record, kClipPunt) << c.what;
    EXPECT_EQ(record->kind, c.kind) << c.what;
    std::vector<WORD> modes;
    for (const Call& call : dl_recorder::of(DL_SLOT_CLIPPATH)) modes.push_back(call.mode);
    // The region's two rectangles overlap: one outline, or two where the point limit leaves
    // room for one rectangle per polygon only.
    EXPECT_EQ(modes, c.modes) << c.what;
    EngDeleteClip(clip);
    EngDeletePath(path);
  }
  // The curve's points with their type bytes, and the rectangle's corners.
  dl_recorder::reset();
  pdev_->path_point_limit = 1800;
  for (const Figure& f : {curve, rect}) {
    CLIPOBJ* clip = complex_clip(0);
    PATHOBJ* path = make_path({f});
    winplat::testing::set_clip_source_path(clip, path);
    ClipObjToDevice(&ctx_, pdev_.get(), clip);
    EngDeleteClip(clip);
    EngDeletePath(path);
  }
  const std::vector<Call> made = dl_recorder::of(DL_SLOT_CLIPPATH);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].types, (std::vector<BYTE>{0, 1, 1, 1}));
  EXPECT_EQ(made[0].points[2].x, 80);
  ASSERT_EQ(made[1].points.size(), 2u);
  EXPECT_EQ(made[1].points[0].x, 10);
  EXPECT_EQ(made[1].points[0].y, 10);
  EXPECT_EQ(made[1].points[1].x, 60);
  EXPECT_EQ(made[1].points[1].y, 40);
  EXPECT_EQ(winplat::testing::engine_object_counts().paths, 0u);
}

// A clip path of 1,801 points, one more than the work buffers take: the region is used.
TEST_F(ClipTest, AClipPathOf1801PointsFallsBackToTheRegion) {
  pdev_->clip_as_polygons = 1;
  pdev_->clip_by_path = 1;
  Figure many;
  for (LONG i = 0; i < 900; ++i) many.points.push_back({i, (i % 2) * 3});
  for (LONG i = 900; i > 0; --i) many.points.push_back({i, 100 + (i % 2) * 3});
  many.points.push_back({0, 100});
  ASSERT_EQ(many.points.size(), 1801u);
  CLIPOBJ* clip = complex_clip(0);
  PATHOBJ* path = make_path({many});
  winplat::testing::set_clip_source_path(clip, path);
  CLIP_RECORD* record = ClipObjToDevice(&ctx_, pdev_.get(), clip);
  ASSERT_NE(record, kClipPunt);
  EXPECT_EQ(record->kind, clip_kind::kPieces);
  EXPECT_EQ(winplat::testing::path_tally().created, winplat::testing::path_tally().deleted + 1);  // the test's own
  EngDeleteClip(clip);
  EngDeletePath(path);
}

// Figures split over several path records are gathered whole.
TEST_F(ClipTest, PathAttemptAcrossPathRecords) {
  pdev_->clip_as_polygons = 1;
  pdev_->clip_by_path = 1;
  winplat::testing::set_path_points_per_record(2);
  CLIPOBJ* clip = complex_clip(0);
  PATHOBJ* path = make_path({Figure{{{10, 10}, {60, 10}, {70, 30}, {30, 50}, {5, 30}}}});
  winplat::testing::set_clip_source_path(clip, path);
  CLIP_RECORD* record = ClipObjToDevice(&ctx_, pdev_.get(), clip);
  winplat::testing::set_path_points_per_record(0);
  ASSERT_NE(record, kClipPunt);
  EXPECT_EQ(record->kind, clip_kind::kPath);
  const std::vector<Call> made = dl_recorder::of(DL_SLOT_CLIPPATH);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].points.size(), 5u);
  EngDeleteClip(clip);
  EngDeletePath(path);
}

// 1,801 rectangles: 900 rows of two, the left one always the same, the right one of two widths
// in turn (so that the region keeps every row), and a last row of the left one alone. The left
// rectangles of the first 1,800 merge into one piece; the last one comes in a batch of its own.
TEST_F(ClipTest, RegionsAreConvertedInBatchesOf1800Rectangles) {
  std::vector<RECTL> rects;
  for (LONG y = 0; y < 900; ++y) {
    rects.push_back({0, y, 8, y + 1});
    rects.push_back({10, y, 20 + (y % 2), y + 1});
  }
  rects.push_back({0, 900, 8, 901});
  CLIPOBJ* clip = winplat::testing::clip_for_rects(rects.data(), static_cast<ULONG>(rects.size()), nullptr, 3);
  CLIP_RECORD* record = ClipObjToDevice(&ctx_, pdev_.get(), clip);
  EngDeleteClip(clip);
  ASSERT_NE(record, kClipPunt);
  ASSERT_EQ(record->kind, clip_kind::kPieces);
  EXPECT_EQ(ClipIsMultiPiece(&ctx_, pdev_.get(), record), 1);
  std::vector<RECTL> bounds;
  RECTL b{};
  HDLCLIP h = nullptr;
  ClipPieceRestart(&ctx_, pdev_.get(), record);
  while (ClipPieceNext(&ctx_, pdev_.get(), record, &b, &h) == 1) {
    if (b.left == 0) bounds.push_back(b);
  }
  ASSERT_EQ(bounds.size(), 2u);
  EXPECT_EQ(bounds[0].top, 0);
  EXPECT_EQ(bounds[0].bottom, 900);
  EXPECT_EQ(bounds[1].top, 900);
  EXPECT_EQ(bounds[1].bottom, 901);
}

// A clip the back end could not make refuses the primitive, and leaves nothing in the cache.
TEST_F(ClipTest, AClipTheBackEndCouldNotMakeRefusesThePrimitive) {
  CLIPOBJ r = rect_clip({0, 0, 10, 10}, 1);
  dl_recorder::fail_clip_at(1);
  EXPECT_EQ(ClipObjToDevice(&ctx_, pdev_.get(), &r), kClipPunt);
  EXPECT_NE(ClipObjToDevice(&ctx_, pdev_.get(), &r), kClipPunt);

  // The second piece of a region fails: the whole clip is refused, and the same region is
  // built anew next time rather than served half made.
  CLIPOBJ* c = complex_clip(9);
  dl_recorder::fail_clip_at(2);
  EXPECT_EQ(ClipObjToDevice(&ctx_, pdev_.get(), c), kClipPunt);
  const size_t before = clip_calls();
  CLIP_RECORD* record = ClipObjToDevice(&ctx_, pdev_.get(), c);
  ASSERT_NE(record, kClipPunt);
  EXPECT_EQ(clip_calls() - before, 2u);
  EXPECT_EQ(pieces(record), 2);
  EngDeleteClip(c);
}

TEST_F(ClipTest, AnAbortedPdevMakesNoClips) {
  pdev_->aborted = 1;
  CLIPOBJ r = rect_clip({0, 0, 10, 10}, 1);
  CLIP_RECORD* record = ClipObjToDevice(&ctx_, pdev_.get(), &r);
  ASSERT_NE(record, kClipPunt);
  EXPECT_EQ(record->handle, nullptr);
  CLIPOBJ* c = complex_clip(2);
  EXPECT_NE(ClipObjToDevice(&ctx_, pdev_.get(), c), kClipPunt);
  EngDeleteClip(c);
  EXPECT_EQ(clip_calls(), 0u);
}

// On an imposed page a rectangle clip is mapped into the cell, widened to one dot where the
// scaling left it none, and cut to the cell; one that misses the cell draws nothing.
TEST_F(ClipTest, RectangleClipsOnAnImposedPage) {
  impose();
  struct Case {
    RECTL bounds;
    bool made;
    RECTL want;  // the corners sent
  };
  const Case cases[] = {
      {{100, 200, 1100, 2200}, true, {819, 81, 1179, 801}},
      {{0, 0, 1, 100}, true, {783, 9, 784, 45}},
      {{-1000, -1000, 100, 100}, true, {783, 9, 819, 45}},
      {{5000, 0, 6000, 100}, false, {}},
  };
  for (const Case& c : cases) {
    dl_recorder::reset();
    ClipCacheReset(&ctx_, pdev_.get());
    CLIPOBJ r = rect_clip(c.bounds, 1);
    CLIP_RECORD* record = ClipObjToDevice(&ctx_, pdev_.get(), &r);
    ASSERT_NE(record, kClipPunt);
    const std::vector<Call> made = dl_recorder::of(DL_SLOT_CLIPPATH);
    if (!c.made) {
      EXPECT_TRUE(made.empty());
      EXPECT_EQ(record->empty, 1u);
      int drawn = 0;
      ClipLoop(&ctx_, pdev_.get(), record, [&](HDLCLIP) { return ++drawn; });
      EXPECT_EQ(drawn, 0);
      continue;
    }
    ASSERT_EQ(made.size(), 1u);
    const std::string got = std::to_string(made[0].points[0].x) + "," + std::to_string(made[0].points[0].y) + "," +
                            std::to_string(made[0].points[1].x) + "," + std::to_string(made[0].points[1].y);
    const std::string want = std::to_string(c.want.left) + "," + std::to_string(c.want.top) + "," +
                             std::to_string(c.want.right) + "," + std::to_string(c.want.bottom);
    EXPECT_EQ(got, want);
  }
}

TEST_F(ClipTest, TheCellClipIsMadeOncePerCellAndSheet) {
  impose();
  HDLCLIP first = CellClipHandle(&ctx_, pdev_.get(), 0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(CellClipHandle(&ctx_, pdev_.get(), 0), first);
  const std::vector<Call> made = dl_recorder::of(DL_SLOT_CLIPPATH);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].points[0].x, 783);
  EXPECT_EQ(made[0].points[1].y, 2384);
  EXPECT_NE(CellClipHandle(&ctx_, pdev_.get(), 1), first);
  EXPECT_EQ(dl_recorder::of(DL_SLOT_CLIPPATH).size(), 2u);
  // A complete sheet forgets it.
  ctx_.sheet_rect = {0, 0, 4799, 6599};
  EXPECT_EQ(NupPageDone(&ctx_, pdev_.get(), 0, 3, 0), 1);
  CellClipHandle(&ctx_, pdev_.get(), 1);
  EXPECT_EQ(dl_recorder::of(DL_SLOT_CLIPPATH).size(), 3u);
}

// Memory runs out at each allocation of a region clip in turn: the clip is refused whole or made
// whole, never drawn through part of its region.
TEST_F(ClipTest, MemoryRunningOutRefusesTheClipNeverPartOfIt) {
  // 1,100 rectangles of two widths in turn: 1,100 pieces, two piece chunks.
  std::vector<RECTL> rects;
  for (LONG y = 0; y < 1100; ++y) rects.push_back({0, y, 8 + (y % 2), y + 1});
  CLIPOBJ* clip = winplat::testing::clip_for_rects(rects.data(), static_cast<ULONG>(rects.size()), nullptr, 0);
  // Room for the clip in a few pools; then no more memory from the system, the pools filled with
  // small blocks which are given back one at a time, so that the clip meets the end of memory at
  // each of its allocations in turn.
  std::vector<void*> pools;
  for (int i = 0; i < 3; ++i) pools.push_back(GfMemAlloc(60000));
  for (void* block : pools) GfMemFree(block);
  winplat::testing::fail_from_call(Fault::GlobalAlloc, 1);
  std::vector<void*> fillers;
  while (void* block = GfMemAlloc(64)) fillers.push_back(block);
  int refused = 0;
  CLIP_RECORD* record = kClipPunt;
  size_t given_back = 0;
  while (record == kClipPunt && given_back < fillers.size()) {
    GfMemFree(fillers[given_back++]);
    record = ClipObjToDevice(&ctx_, pdev_.get(), clip);
    if (record == kClipPunt) ++refused;
  }
  ASSERT_NE(record, kClipPunt);
  EXPECT_GE(refused, 2);
  int n = 0;
  ClipLoop(&ctx_, pdev_.get(), record, [&](HDLCLIP) { return ++n; });
  EXPECT_EQ(n, 1100);
  for (size_t i = given_back; i < fillers.size(); ++i) GfMemFree(fillers[i]);
  EngDeleteClip(clip);
}

}  // namespace
