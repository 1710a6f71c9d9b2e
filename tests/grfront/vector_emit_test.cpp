// The emitters and span output over the recording back end: which thin fills become spans and
// when they are sent, the two flush routes, point clean-up on plain and imposed pages, pens on
// imposed pages, and failures that must reach the caller.
#include "render_fixture.h"

#include "grfront/drawing/vector_emit.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using dl_recorder::Call;
using winplat::testing::Fault;

constexpr DLBRUSH kSolid{0, 0, 0, 0, 0x000000, 0xFFFFFF, 0, 0, nullptr};
constexpr DLBRUSH kRed{0, 0, 0, 0, 0x0000FF, 0xFFFFFF, 0, 0, nullptr};
constexpr DLATTRIB kCopy{13, 1, 0, 0, 0xFFFFFF, 0, 0};
constexpr DLATTRIB kXor{7, 1, 0, 0, 0xFFFFFF, 0, 0};

std::string points_text(const std::vector<DLPOINT>& points) {
  std::string s;
  for (const DLPOINT& p : points) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return s;
}
std::string rect_text(const DLRECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

class EmitTest : public RenderFixture {
 protected:
  LONG thin(LONG left, LONG top, LONG right, const DLBRUSH& brush = kSolid, CLIP_RECORD* clip = nullptr) {
    const RECTL r = {left, top, right, top + 1};
    return EmitRectangleLoop(&ctx_, pdev_.get(), 2, &r, nullptr, &brush, &kCopy, clip);
  }
  LONG close_spans() { return SpanCloseOpen(&ctx_); }
};

TEST_F(EmitTest, ThinFillsCollectAsSpansUntilAnotherPrimitiveDraws) {
  EXPECT_EQ(thin(10, 5, 20), 0);
  EXPECT_EQ(thin(30, 5, 40), 0);  // to the right on the same row: joins
  EXPECT_TRUE(dl_recorder::calls().empty());
  const DLPOINT line[2] = {{0, 0}, {100, 100}};
  const DLPEN pen{0, 0, 0, 1, 0, 0, 256, 0xFFFFFFFF, 0};
  EmitPolylineLoop(&ctx_, pdev_.get(), 2, line, &pen, &kCopy, nullptr);
  EXPECT_EQ(dl_recorder::sequence(), "begin scan scan end line");
  EXPECT_EQ(ctx_.span_accumulator, nullptr);

  // One to the left of the last span's right end starts a new accumulator; so do another brush,
  // and a taller rectangle closes it and is drawn as a rectangle.
  dl_recorder::reset();
  thin(10, 7, 20);
  thin(15, 7, 30);
  thin(40, 8, 50, kRed);
  const RECTL tall = {0, 20, 10, 22};
  EmitRectangleLoop(&ctx_, pdev_.get(), 2, &tall, nullptr, &kSolid, &kCopy, nullptr);
  EXPECT_EQ(dl_recorder::sequence(), "begin scan end begin scan end begin scan end rect");
  EXPECT_EQ(dl_recorder::calls()[6].brush.dwForeColor, 0x0000FFu);
}

TEST_F(EmitTest, ASingleDotFillIsOneRowOfOneSpan) {
  thin(7, 9, 8);
  close_spans();
  ASSERT_EQ(dl_recorder::sequence(), "begin scan end");
  EXPECT_EQ(dl_recorder::calls()[1].entries, (std::vector<LONG>{0, 9, 7, 8}));
}

// Ten rows of one span become one fill rectangle; three rows stay scan-line rows.
TEST_F(EmitTest, MergedSpansBecomeRectanglesOrRows) {
  for (LONG y = 0; y < 10; ++y) thin(4, y, 12);
  close_spans();
  ASSERT_EQ(dl_recorder::sequence(), "fill");
  EXPECT_EQ(rect_text(dl_recorder::calls()[0].rect), "4,0,12,10");
  dl_recorder::reset();
  for (LONG y = 0; y < 3; ++y) thin(4, y, 12);
  close_spans();
  EXPECT_EQ(dl_recorder::sequence(), "begin scan scan scan end");
}

// The 7,500th span sends all of them at once; the 7,501st waits for the close.
TEST_F(EmitTest, SevenThousandFiveHundredSpansAreSentAtOnce) {
  for (LONG y = 0; y < 7499; ++y) thin(0, y, 16);
  EXPECT_TRUE(dl_recorder::calls().empty());
  thin(0, 7499, 16);
  ASSERT_EQ(dl_recorder::sequence(), "fill");
  EXPECT_EQ(rect_text(dl_recorder::calls()[0].rect), "0,0,16,7500");
  thin(0, 7500, 16);
  EXPECT_EQ(dl_recorder::calls().size(), 1u);
  close_spans();
  EXPECT_EQ(dl_recorder::sequence(), "fill begin scan end");
}

// A rectangular clip cuts fill-only rectangles itself and draws them without a clip handle.
TEST_F(EmitTest, RectangularClipCutsFillsWithoutAHandle) {
  CLIPOBJ c{};
  c.iDComplexity = DC_RECT;
  c.rclBounds = {10, 10, 50, 50};
  CLIP_RECORD* record = ClipObjToDevice(&ctx_, pdev_.get(), &c);
  dl_recorder::reset();
  const RECTL big = {0, 0, 100, 30};
  EmitRectangleLoop(&ctx_, pdev_.get(), 2, &big, nullptr, &kSolid, &kCopy, record);
  const RECTL outside = {60, 0, 100, 30};
  EmitRectangleLoop(&ctx_, pdev_.get(), 2, &outside, nullptr, &kSolid, &kCopy, record);
  ASSERT_EQ(dl_recorder::sequence(), "rect");
  EXPECT_EQ(rect_text(dl_recorder::calls()[0].rect), "10,10,50,30");
  EXPECT_EQ(dl_recorder::calls()[0].clip, nullptr);
  // An outlined one keeps the clip.
  const DLPEN pen{0, 0, 0, 1, 0, 0, 256, 0xFFFFFFFF, 0};
  EmitRectangleLoop(&ctx_, pdev_.get(), 2, &big, &pen, &kSolid, &kCopy, record);
  EXPECT_EQ(dl_recorder::calls().back().clip, record->handle);
}

TEST_F(EmitTest, PolygonCleanUpOnPlainAndImposedPages) {
  // Collinear points along one line go; the repeated point stays on a plain page.
  const DLPOINT poly[] = {{0, 0}, {100, 0}, {200, 0}, {200, 100}, {200, 100}, {0, 100}};
  EmitPolygonLoop(&ctx_, pdev_.get(), 6, poly, nullptr, &kSolid, &kCopy, nullptr, 0);
  EXPECT_EQ(points_text(dl_recorder::calls()[0].points), "(0,0)(200,0)(200,100)(200,100)(0,100)");
  dl_recorder::reset();
  impose();
  EmitPolygonLoop(&ctx_, pdev_.get(), 6, poly, nullptr, &kSolid, &kCopy, nullptr, 1);
  // Mapped by 0.36 into the cell at (783, 9), the repeat gone, the cell's clip made and used.
  ASSERT_EQ(dl_recorder::sequence(), "clip poly");
  const Call& drawn = dl_recorder::calls()[1];
  EXPECT_EQ(points_text(drawn.points), "(783,9)(855,9)(855,45)(783,45)");
  EXPECT_EQ(drawn.clip, dl_recorder::calls()[0].clip);
  EXPECT_EQ(drawn.mode, 1);
}

TEST_F(EmitTest, AnImposedPenIsMappedForTheCallOnly) {
  impose();
  DLPEN pen{0, 0, 0, 10, 0, 0, 256, 0xFFFFFFFF, 0};
  const DLPOINT line[2] = {{0, 0}, {1000, 0}};
  EmitPolylineLoop(&ctx_, pdev_.get(), 2, line, &pen, &kCopy, nullptr);
  EXPECT_EQ(dl_recorder::of(DL_SLOT_POLYLINE)[0].pen.wWidth, 3);
  EXPECT_EQ(pen.wWidth, 10);
}

// With the driver's own edge adjustment, an XOR polygon with pen and brush is filled, then
// outlined; a quadrilateral without a pen also sends the six-point polygon of the fill rule.
TEST_F(EmitTest, EdgeAdjustedXorPolygons) {
  pdev_->edge_adjust = 1;
  const DLPEN pen{0, 0, 0, 1, 0, 0, 256, 0xFFFFFFFF, 0};
  const DLPOINT l_shape[] = {{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}, {0, 10}};
  EmitPolygonLoop(&ctx_, pdev_.get(), 6, l_shape, &pen, &kSolid, &kXor, nullptr, 0);
  const std::vector<Call> polys = dl_recorder::of(DL_SLOT_POLYGON);
  ASSERT_EQ(polys.size(), 2u);
  EXPECT_TRUE(polys[0].has_brush && !polys[0].has_pen);
  EXPECT_TRUE(polys[1].has_pen && !polys[1].has_brush);
  // The largest x and y pulled in by one dot.
  EXPECT_EQ(points_text(polys[0].points), "(0,0)(9,0)(9,5)(5,5)(5,9)(0,9)");
  dl_recorder::reset();
  const DLPOINT quad[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EmitPolygonLoop(&ctx_, pdev_.get(), 4, quad, nullptr, &kSolid, &kXor, nullptr, 0);
  const std::vector<Call> quads = dl_recorder::of(DL_SLOT_POLYGON);
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_EQ(quads[0].points.size(), 6u);
  EXPECT_EQ(quads[0].mode, 1);
  EXPECT_EQ(points_text(quads[1].points), "(0,0)(10,0)(10,10)(0,10)");
}

// On a page turned by 90 degrees with the direct route allowed, narrow spans go out as the rows
// of one span object, overlapping spans of a row merged.
TEST_F(EmitTest, DirectRouteOnATurnedPage) {
  pdev_->page.sRotation = 90;
  data_.rendering_switches = kSwitchDirectSpans;
  thin(10, 3, 20);
  thin(15, 3, 30);  // left of the last right end: a new accumulator
  close_spans();
  SPAN_ACCUMULATOR* acc = SpanAccOpen(&ctx_, pdev_.get(), nullptr, &kSolid, &kCopy);
  ASSERT_NE(acc, nullptr);
  const LONG row[] = {0, 4, 10, 20, 15, 30, 40, 50};
  EXPECT_EQ(SpanAccAdd(&ctx_, pdev_.get(), 4, row, nullptr, acc), 3);
  EXPECT_EQ(SpanAccClose(&ctx_, pdev_.get(), acc), 0);
  const std::vector<Call> rows = dl_recorder::of(DL_SLOT_SCANLINE);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].entries, (std::vector<LONG>{0, 4, 10, 30, 40, 50}));
}

// A second PDEV's drawing sends the first one's spans into the first one's back end; a PDEV
// whose document ends discards what it left.
TEST_F(EmitTest, OpenSpansGoToThePdevThatMadeThem) {
  DLINSTANCE other_instance{};
  auto other = make_pdev(&other_instance);
  ASSERT_EQ(RenderInit(&ctx_, other.get()), 0);
  thin(0, 0, 10);
  const DLPOINT line[2] = {{0, 0}, {5, 5}};
  EmitPolylineLoop(&ctx_, other.get(), 2, line, nullptr, &kCopy, nullptr);
  ASSERT_EQ(dl_recorder::sequence(), "begin scan end line");
  EXPECT_EQ(dl_recorder::calls()[0].instance, &instance_);
  EXPECT_EQ(dl_recorder::calls()[3].instance, &other_instance);
  thin(0, 1, 10);
  RenderTerm(&ctx_, pdev_.get());
  EXPECT_EQ(ctx_.span_accumulator, nullptr);
  ASSERT_EQ(RenderInit(&ctx_, pdev_.get()), 0);
  RenderTerm(&ctx_, other.get());
  EXPECT_EQ(dl_recorder::calls().size(), 4u);
}

// Spans that cannot be collected are reported, not silently lost.
TEST_F(EmitTest, AnAccumulatorWithoutMemoryFailsTheFill) {
  // The accumulator is larger than a pool block: it comes from global memory.
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  EXPECT_EQ(thin(0, 0, 10), -1);
  EXPECT_EQ(ctx_.span_accumulator, nullptr);
  EXPECT_EQ(thin(0, 0, 10), 0);
}

TEST_F(EmitTest, AnAbortedPdevDrawsNothing) {
  pdev_->aborted = 1;
  const DLPOINT poly[] = {{0, 0}, {10, 0}, {10, 10}};
  const RECTL r = {0, 0, 10, 10};
  EXPECT_EQ(EmitPolygonLoop(&ctx_, pdev_.get(), 3, poly, nullptr, &kSolid, &kCopy, nullptr, 0), 0);
  EXPECT_EQ(EmitFillRectLoop(&ctx_, pdev_.get(), &r, &kSolid, &kCopy, nullptr), 0);
  EXPECT_EQ(EmitBezierLoop(&ctx_, pdev_.get(), 3, poly, nullptr, &kSolid, &kCopy, nullptr, nullptr, 0), 0);
  EXPECT_TRUE(dl_recorder::calls().empty());
}

// 1,801 vertices, one more than the fill-rule work areas hold: the adjustment leaves the polygon
// alone and nothing is written beyond its areas (the address sanitizer watches), on plain and
// imposed pages.
TEST_F(EmitTest, APolygonOf1801Vertices) {
  // A comb: zigzag top and bottom edges whose steps never run along an axis, so that the clean-up
  // keeps every vertex.
  std::vector<DLPOINT> circle;
  for (LONG i = 0; i < 900; ++i) circle.push_back({3 * i, 5 * (i % 2)});
  for (LONG j = 0; j < 900; ++j) circle.push_back({2700 - 3 * j, 1000 + 5 * (j % 2)});
  circle.push_back({-5, 500});
  pdev_->edge_adjust = 1;
  EmitPolygonLoop(&ctx_, pdev_.get(), 1801, circle.data(), nullptr, &kSolid, &kXor, nullptr, 1);
  std::vector<Call> polys = dl_recorder::of(DL_SLOT_POLYGON);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(polys[0].points.size(), 1801u);
  EXPECT_EQ(polys[0].points[450].x, 1350);
  EXPECT_EQ(polys[0].points[1800].x, -5);
  dl_recorder::reset();
  pdev_->edge_adjust = 0;
  impose();
  EmitPolygonLoop(&ctx_, pdev_.get(), 1801, circle.data(), nullptr, &kSolid, &kCopy, nullptr, 1);
  polys = dl_recorder::of(DL_SLOT_POLYGON);
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_GT(polys[0].points.size(), 1000u);
}

// Without memory for its work copy a primitive is refused whole.
TEST_F(EmitTest, APrimitiveWithoutMemoryIsRefused) {
  winplat::testing::fail_from_call(Fault::GlobalAlloc, 1);
  std::vector<void*> fillers;
  while (void* block = GfMemAlloc(16)) fillers.push_back(block);
  const DLPOINT poly[] = {{0, 0}, {10, 0}, {10, 10}};
  const DLPEN pen{0, 0, 0, 1, 0, 0, 256, 0xFFFFFFFF, 0};
  EXPECT_EQ(EmitPolygonLoop(&ctx_, pdev_.get(), 3, poly, nullptr, &kSolid, &kCopy, nullptr, 0), -1);
  EXPECT_EQ(EmitPolylineLoop(&ctx_, pdev_.get(), 3, poly, &pen, &kCopy, nullptr), -1);
  EXPECT_TRUE(dl_recorder::calls().empty());
  for (void* block : fillers) GfMemFree(block);
  EXPECT_EQ(EmitPolygonLoop(&ctx_, pdev_.get(), 3, poly, nullptr, &kSolid, &kCopy, nullptr, 0), 0);
}

// A page done on an imposed sheet sends its open spans into its own cell, even when the sheet
// has already moved on to the next cell.
TEST_F(EmitTest, APageDoneSendsItsSpansIntoItsCell) {
  impose();
  thin(0, 0, 1000);
  EXPECT_TRUE(dl_recorder::calls().empty());
  pdev_->pages_in_sheet = 1;
  ctx_.sheet_rect = {0, 0, 4799, 6599};
  EXPECT_EQ(NupPageDone(&ctx_, pdev_.get(), 0, 0, 0), 0);
  EXPECT_EQ(pdev_->pages_in_sheet, 1);
  ASSERT_EQ(dl_recorder::sequence(), "begin scan end");
  EXPECT_EQ(dl_recorder::calls()[1].entries, (std::vector<LONG>{0, 9, 783, 1143}));
}

// On an imposed page a primitive without a clip of its own draws through its cell's clip; when
// the back end cannot make that clip the primitive is refused rather than drawn over the sheet.
TEST_F(EmitTest, ACellClipTheBackEndCouldNotMakeRefusesThePrimitive) {
  impose();
  dl_recorder::fail_clip_at(1);
  const DLPOINT poly[] = {{0, 0}, {1000, 0}, {1000, 1000}};
  EXPECT_EQ(EmitPolygonLoop(&ctx_, pdev_.get(), 3, poly, nullptr, &kSolid, &kCopy, nullptr, 0), -1);
  EXPECT_EQ(dl_recorder::sequence(), "clip");
  EXPECT_EQ(EmitPolygonLoop(&ctx_, pdev_.get(), 3, poly, nullptr, &kSolid, &kCopy, nullptr, 0), 0);
  EXPECT_EQ(dl_recorder::sequence(), "clip clip poly");
}

TEST(BrushesDifferTest, PatternBytesCount) {
  BYTE a[128] = {};
  BYTE b[128] = {};
  b[127] = 1;
  DLBRUSH x{2, 0, 0, 0, 0, 0xFFFFFF, 1, 32, a};
  DLBRUSH y = x;
  EXPECT_EQ(BrushesDiffer(nullptr, nullptr), 0);
  EXPECT_EQ(BrushesDiffer(&x, nullptr), 1);
  EXPECT_EQ(BrushesDiffer(&x, &y), 0);
  y.pBits = b;
  EXPECT_EQ(BrushesDiffer(&x, &y), 1);
  y.pBits = a;
  y.wOriginX = 1;
  EXPECT_EQ(BrushesDiffer(&x, &y), 1);
}

}  // namespace
