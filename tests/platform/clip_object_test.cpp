// Clip objects as drawing hooks receive them: complexity and bounds from a DC's clip and surface,
// the clip identity, rectangle enumeration in every direction and across batch boundaries, the
// clip's outline as a path, and the engine-made clips a driver creates itself.
#include "platform/fake_driver/fake_driver.h"
#include "platform/platform_test_support.h"
#include "platform/region_test_support.h"

#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/faults.h>

#include <cstdlib>
#include <random>

namespace {

using namespace region_test;
using winplat::testing::clip_for_dc;
using winplat::testing::clip_for_region;

// Copies each engine RECTL into a RECT in the same order so the region helper's describe can
// format it. The expected strings therefore check the order in which the rectangles were
// enumerated, not just which ones there were.
std::string describe_rects(const std::vector<RECTL>& rects) {
  std::vector<RECT> plain;
  for (const RECTL& r : rects) plain.push_back({r.left, r.top, r.right, r.bottom});
  return describe(plain);
}

// Starts from an empty region and ORs in each rectangle, so rectangles that overlap or touch merge
// the way CombineRgn merges them. Each temporary part is deleted straight after it is combined.
// The caller owns the result and frees it with delete_region.
HRGN union_of(const std::vector<RECT>& rects) {
  HRGN result = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : rects) {
    const HRGN part = CreateRectRgnIndirect(&r);
    CombineRgn(result, result, part, RGN_OR);
    DeleteObject(reinterpret_cast<HGDIOBJ>(part));
  }
  return result;
}

// Region handles are released through DeleteObject, so the handle is cast to the generic object
// type.
void delete_region(HRGN region) { DeleteObject(reinterpret_cast<HGDIOBJ>(region)); }

// Every batch of an enumeration: what each CLIPOBJ_bEnum call gave and returned.
struct Batch {
  // The rectangles one CLIPOBJ_bEnum call wrote, copied out by the count the call put in c.
  std::vector<RECTL> rects;
  // What that call returned: TRUE while more rectangles follow this batch.
  BOOL more;
};

// Calls CLIPOBJ_bEnum over and over with room for `room` rectangles, keeping one Batch per call,
// until a call returns FALSE. The guard caps the walk at 1000 calls, so an enumeration that never
// says it is done ends the test instead of hanging it.
std::vector<Batch> enumerate(CLIPOBJ* clip, ULONG room) {
  std::vector<Batch> batches;
  // The vector is 16 bytes longer than the size announced to CLIPOBJ_bEnum and is filled with
  // 0xCD. A write past the announced size then lands inside the vector, and a count that was never
  // set shows up as a pattern rather than as zero.
  std::vector<BYTE> buffer(offsetof(ENUMRECTS, arcl) + room * sizeof(RECTL) + 16, 0xCD);
  auto* out = reinterpret_cast<ENUMRECTS*>(buffer.data());
  for (int guard = 0; guard < 1000; ++guard) {
    // The announced size is the ENUMRECTS header plus exactly `room` rectangles, without the
    // padding, so room 2 lets a call return at most two rectangles.
    const BOOL more = CLIPOBJ_bEnum(clip, static_cast<ULONG>(offsetof(ENUMRECTS, arcl) + room * sizeof(RECTL)),
                                    reinterpret_cast<ULONG*>(out));
    const RECTL* first = reinterpret_cast<const RECTL*>(buffer.data() + offsetof(ENUMRECTS, arcl));
    // The rectangles are read from arcl in the buffer, and the count is read from the c that this
    // call wrote.
    batches.push_back({std::vector<RECTL>(first, first + out->c), more});
    if (!more) break;
  }
  return batches;
}

// Joins the batches in call order, so the batch boundaries disappear and the result can be
// compared with the list of a single walk.
std::vector<RECTL> all_of(const std::vector<Batch>& batches) {
  std::vector<RECTL> rects;
  for (const Batch& b : batches) rects.insert(rects.end(), b.rects.begin(), b.rects.end());
  return rects;
}

// Three bands: three rectangles, one, two.
//   y 0-2: [0,2) [4,6) [8,10);  y 2-3: [0,10);  y 3-5: [2,4) [6,8)
const std::vector<RECT> three_bands = {{0, 0, 2, 2}, {4, 0, 6, 2}, {8, 0, 10, 2}, {0, 2, 10, 3}, {2, 3, 4, 5}, {6, 3, 8, 5}};

// TearDown puts the global points-per-record setting for paths back to 0, so a value set in one
// test cannot change how paths come out in the next test.
class ClipObjectTest : public platform_test::PlatformTest {
 protected:
  void TearDown() override { winplat::testing::set_path_points_per_record(0); }
};

// The clip is built from the region with no primitive and identity 5, and its bounds are the
// region's box. The cases check the order of each direction. Going left reverses the order inside
// each band but keeps the bands top down. Going up reverses the order of the bands but keeps each
// band's rectangles left to right. CD_ANY gives the same order as CD_RIGHTDOWN here.
TEST_F(ClipObjectTest, EnumerationFollowsEachDirectionBandByBand) {
  const HRGN region = union_of(three_bands);
  CLIPOBJ* clip = clip_for_region(region, nullptr, 5);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(clip->iFComplexity, FC_COMPLEX);
  EXPECT_EQ(clip->iMode, TC_RECTANGLES);
  EXPECT_EQ(clip->iUniq, 5u);
  EXPECT_EQ(describe_rects({clip->rclBounds}), "{0,0,10,5}");
  const struct {
    ULONG direction;
    const char* expected;
  } cases[] = {
      {CD_RIGHTDOWN, "{0,0,2,2}{4,0,6,2}{8,0,10,2}{0,2,10,3}{2,3,4,5}{6,3,8,5}"},
      {CD_LEFTDOWN, "{8,0,10,2}{4,0,6,2}{0,0,2,2}{0,2,10,3}{6,3,8,5}{2,3,4,5}"},
      {CD_RIGHTUP, "{2,3,4,5}{6,3,8,5}{0,2,10,3}{0,0,2,2}{4,0,6,2}{8,0,10,2}"},
      {CD_LEFTUP, "{6,3,8,5}{2,3,4,5}{0,2,10,3}{8,0,10,2}{4,0,6,2}{0,0,2,2}"},
      {CD_ANY, "{0,0,2,2}{4,0,6,2}{8,0,10,2}{0,2,10,3}{2,3,4,5}{6,3,8,5}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    // TRUE asks for every rectangle, and with a limit of 0 the call returns the full count of six.
    EXPECT_EQ(CLIPOBJ_cEnumStart(clip, TRUE, CT_RECTANGLES, c.direction, 0), 6u);
    // A room of 1 makes each rectangle arrive in its own batch, so the batch boundaries fall
    // between every pair of rectangles.
    EXPECT_EQ(describe_rects(all_of(enumerate(clip, 1))), c.expected);
  }
  EngDeleteClip(clip);
  delete_region(region);
}

// For each room from 1 to 8 the six rectangles must come back once, in order. Exactly ceil(6 /
// room) calls are made, and only the last call returns FALSE. For example, room 4 gives (6+3)/4 =
// 2 calls: the first returns 4 rectangles and TRUE, the last returns 6-4 = 2 and FALSE. Rooms 6 to
// 8 finish in a single call.
TEST_F(ClipObjectTest, BatchesOfAnySizeCoverTheListOnceAndSayWhenMoreFollow) {
  const HRGN region = union_of(three_bands);
  CLIPOBJ* clip = clip_for_region(region, nullptr, 1);
  const std::string whole = "{0,0,2,2}{4,0,6,2}{8,0,10,2}{0,2,10,3}{2,3,4,5}{6,3,8,5}";
  for (ULONG room = 1; room <= 8; ++room) {
    SCOPED_TRACE(room);
    // Each room restarts the walk, because the walk before it has already passed the end.
    CLIPOBJ_cEnumStart(clip, TRUE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    const std::vector<Batch> batches = enumerate(clip, room);
    EXPECT_EQ(describe_rects(all_of(batches)), whole);
    // The last batch holds whatever is left over. For room 5 that is 6 - 5*1 = 1 rectangle after a
    // full batch of 5.
    const std::size_t calls = (6 + room - 1) / room;
    ASSERT_EQ(batches.size(), calls);
    for (std::size_t k = 0; k < calls; ++k) {
      EXPECT_EQ(batches[k].more, k + 1 < calls ? TRUE : FALSE);
      EXPECT_EQ(batches[k].rects.size(), k + 1 < calls ? room : 6 - room * (calls - 1));
    }
    // Past the end: nothing more.
    const std::vector<Batch> after = enumerate(clip, room);
    EXPECT_TRUE(after.front().rects.empty());
    EXPECT_FALSE(after.front().more);
  }
  // A buffer without room for one rectangle gets nothing and ends the walk.
  CLIPOBJ_cEnumStart(clip, TRUE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  // c starts at 99, so the check below shows that the call wrote 0 and did not leave c as it was.
  ENUMRECTS tiny{99, {}};
  // The size is one byte short of the header plus one rectangle, so the call refuses and the walk
  // ends at once.
  EXPECT_FALSE(CLIPOBJ_bEnum(clip, offsetof(ENUMRECTS, arcl) + sizeof(RECTL) - 1, reinterpret_cast<ULONG*>(&tiny)));
  EXPECT_EQ(tiny.c, 0u);
  EngDeleteClip(clip);
  delete_region(region);
}

// The primitive {1,1,5,4} cuts the bounds to its overlap with the region's box {0,0,10,5}. With
// TRUE all six rectangles count, so a limit of 6 is met and a limit of 5 gives 0xFFFFFFFF. With
// FALSE only the rectangles meeting the bounds count. Those are four: {0,0,2,2}, {4,0,6,2},
// {0,2,10,3} and {2,3,4,5}. {8,0,10,2} and {6,3,8,5} lie right of x = 5.
TEST_F(ClipObjectTest, CountAgainstTheLimitAndRelevantRectanglesOnly) {
  const HRGN region = union_of(three_bands);
  const RECTL primitive{1, 1, 5, 4};
  CLIPOBJ* clip = clip_for_region(region, &primitive, 9);
  EXPECT_EQ(describe_rects({clip->rclBounds}), "{1,1,5,4}");
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, TRUE, CT_RECTANGLES, CD_ANY, 6), 6u);
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, TRUE, CT_RECTANGLES, CD_ANY, 5), 0xFFFFFFFFu);
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 4), 4u);
  // Only the rectangles meeting the bounds, cut to them.
  EXPECT_EQ(describe_rects(all_of(enumerate(clip, 2))), "{1,1,2,2}{4,1,5,2}{1,2,5,3}{2,3,4,4}");
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_LEFTUP, 0), 4u);
  EXPECT_EQ(describe_rects(all_of(enumerate(clip, 3))), "{2,3,4,4}{1,2,5,3}{4,1,5,2}{1,1,2,2}");
  // Any type other than CT_RECTANGLES gives a count of 0.
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, TRUE, 7, CD_ANY, 0), 0u);  // only rectangles can be enumerated
  EngDeleteClip(clip);

  // Without CLIPOBJ_cEnumStart the walk gives the relevant rectangles, top down.
  clip = clip_for_region(region, &primitive, 9);
  // A new clip that was never started walks the relevant rectangles in the top-down order, even
  // with room for all of them in one call.
  EXPECT_EQ(describe_rects(all_of(enumerate(clip, 10))), "{1,1,2,2}{4,1,5,2}{1,2,5,3}{2,3,4,4}");
  EngDeleteClip(clip);
  delete_region(region);
}

// ---- Clips of DCs ----------------------------------------------------------------------------

class MemoryDcClipTest : public ClipObjectTest {
 protected:
  // A memory DC holding a 100 by 50 bitmap, so every clip in these tests is also cut to
  // {0,0,100,50}.
  void SetUp() override {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, 100, 50);
    SelectObject(dc_, reinterpret_cast<HGDIOBJ>(bitmap_));
  }
  void TearDown() override {
    // The DC is deleted before the bitmap, because the bitmap is still selected into it.
    DeleteDC(dc_);
    DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap_));
    ClipObjectTest::TearDown();
  }
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
};

// The bounds are the overlap of the primitive, the clip and the surface. DC_TRIVIAL is only
// expected when the primitive lies inside a clip of a single rectangle (or the surface when there
// is no clip). One cutting rectangle gives DC_RECT. A clip of two or more rectangles gives
// DC_COMPLEX even when the primitive sits inside one of them. For example, {90,40,120,60} meets
// the surface in {90,40,100,50}, so the result is DC_RECT. FC_RECT4 goes with the two-rectangle
// clip and FC_COMPLEX with the six-rectangle one.
TEST_F(MemoryDcClipTest, ComplexityAndBoundsFollowTheClipTheSurfaceAndThePrimitive) {
  struct Case {
    const char* name;
    std::vector<RECT> clip;  // empty: no clip
    // A primitive of nullopt is passed as null, so the bounds come from the clip and the surface
    // alone.
    std::optional<RECTL> primitive;
    int complexity;
    const char* bounds;
    int f_complexity;
  };
  const Case cases[] = {
      {"no clip, no primitive", {}, std::nullopt, DC_TRIVIAL, "{0,0,100,50}", FC_RECT},
      {"no clip, primitive inside", {}, RECTL{10, 10, 20, 20}, DC_TRIVIAL, "{10,10,20,20}", FC_RECT},
      {"no clip, primitive over the edge", {}, RECTL{90, 40, 120, 60}, DC_RECT, "{90,40,100,50}", FC_RECT},
      {"rectangle clip, primitive inside", {{10, 10, 60, 30}}, RECTL{20, 15, 30, 25}, DC_TRIVIAL, "{20,15,30,25}", FC_RECT},
      {"rectangle clip, primitive across", {{10, 10, 60, 30}}, RECTL{0, 0, 30, 30}, DC_RECT, "{10,10,30,30}", FC_RECT},
      {"rectangle clip, no primitive", {{10, 10, 60, 30}}, std::nullopt, DC_RECT, "{10,10,60,30}", FC_RECT},
      {"clip beyond the surface is cut to it", {{80, 40, 200, 200}}, std::nullopt, DC_RECT, "{80,40,100,50}", FC_RECT},
      {"two rectangles", {{0, 0, 10, 10}, {20, 0, 30, 10}}, RECTL{1, 1, 5, 5}, DC_COMPLEX, "{1,1,5,5}", FC_RECT4},
      {"six rectangles", three_bands, std::nullopt, DC_COMPLEX, "{0,0,10,5}", FC_COMPLEX},
      {"clip outside the surface", {{200, 200, 300, 300}}, std::nullopt, DC_RECT, "{0,0,0,0}", FC_RECT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.clip.empty()) {
      SelectClipRgn(dc_, nullptr);
    } else {
      // The region can be deleted straight after it is selected, because SelectClipRgn gives the
      // DC its own copy.
      const HRGN region = union_of(c.clip);
      SelectClipRgn(dc_, region);
      delete_region(region);
    }
    CLIPOBJ* clip = clip_for_dc(dc_, c.primitive ? &*c.primitive : nullptr);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->iDComplexity, c.complexity);
    EXPECT_EQ(clip->iFComplexity, c.f_complexity);
    EXPECT_EQ(describe_rects({clip->rclBounds}), c.bounds);
    EngDeleteClip(clip);
  }
}

// uniq builds a clip of the DC with no primitive, reads its identity and deletes the clip again.
// The identity is never 0. It stays the same while nothing changes. It is new after every
// SelectClipRgn, even one that selects the same region again, and after IntersectClipRect. A
// different DC has an identity of its own.
TEST_F(MemoryDcClipTest, TheClipIdentityChangesWithEveryChangeOfTheClipOrSurface) {
  const auto uniq = [&] {
    CLIPOBJ* clip = clip_for_dc(dc_, nullptr);
    const ULONG value = clip->iUniq;
    EngDeleteClip(clip);
    return value;
  };
  const ULONG first = uniq();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(uniq(), first);
  const HRGN region = CreateRectRgn(0, 0, 10, 10);
  SelectClipRgn(dc_, region);
  const ULONG second = uniq();
  EXPECT_NE(second, first);
  SelectClipRgn(dc_, region);  // the same region again is a new clip all the same
  const ULONG third = uniq();
  EXPECT_NE(third, second);
  // The 10 by 10 clip cut to {2,2,8,8} is still a single rectangle.
  EXPECT_EQ(IntersectClipRect(dc_, 2, 2, 8, 8), SIMPLEREGION);
  EXPECT_NE(uniq(), third);

  const HDC other = CreateCompatibleDC(nullptr);
  CLIPOBJ* other_clip = clip_for_dc(other, nullptr);
  EXPECT_NE(other_clip->iUniq, uniq());
  EngDeleteClip(other_clip);
  DeleteDC(other);
  delete_region(region);
}

TEST_F(MemoryDcClipTest, ClipCallsCombineWithTheCurrentClipOrTheSurface) {
  // With no clip yet, removing {10,0,20,50} starts from the whole 100 by 50 surface and leaves two
  // rectangles.
  EXPECT_EQ(ExcludeClipRect(dc_, 10, 0, 20, 50), COMPLEXREGION);  // from the whole surface
  const HRGN copy = CreateRectRgn(0, 0, 0, 0);
  ASSERT_EQ(GetClipRgn(dc_, copy), 1);
  EXPECT_EQ(describe(rects_of(copy)), "{0,0,10,50}{20,0,100,50}");
  // Cutting those two rectangles to {5,5,25,10} leaves {5,5,10,10} and {20,5,25,10}, which is
  // still complex, with the box shown below.
  EXPECT_EQ(IntersectClipRect(dc_, 5, 5, 25, 10), COMPLEXREGION);
  RECT box{};
  EXPECT_EQ(GetClipBox(dc_, &box), COMPLEXREGION);
  EXPECT_EQ(describe({box}), "{5,5,25,10}");
  const HRGN extra = CreateRectRgn(10, 5, 20, 10);
  // ORing in {10,5,20,10} fills the gap and gives the single rectangle {5,5,25,10}. XORing the
  // same region then takes it out again, so the region is complex once more.
  EXPECT_EQ(ExtSelectClipRgn(dc_, extra, RGN_OR), SIMPLEREGION);
  EXPECT_EQ(ExtSelectClipRgn(dc_, extra, RGN_XOR), COMPLEXREGION);
  // A null region combined with RGN_AND is refused with ERROR, and the clip stays as it was.
  EXPECT_EQ(ExtSelectClipRgn(dc_, nullptr, RGN_AND), ERROR);
  EXPECT_EQ(SelectClipRgn(dc_, nullptr), SIMPLEREGION);
  // After the clip is removed, GetClipRgn returns 0 to say the DC has no clip, and it leaves the
  // copy unchanged.
  EXPECT_EQ(GetClipRgn(dc_, copy), 0);
  // Selecting a region object is selecting it as the clip.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(SelectObject(dc_, reinterpret_cast<HGDIOBJ>(extra))),
            static_cast<std::uintptr_t>(SIMPLEREGION));
  EXPECT_EQ(GetClipBox(dc_, &box), SIMPLEREGION);
  EXPECT_EQ(describe({box}), "{10,5,20,10}");
  delete_region(copy);
  delete_region(extra);
}

// ---- Outlines as paths ---------------------------------------------------------------------

std::vector<std::vector<POINTFIX>> figures_of(PATHOBJ* path, std::vector<FLONG>* flags = nullptr) {
  // Restarts the walk and then reads one record after another. A record flagged PD_BEGINSUBPATH
  // opens a new figure, and every record's points go to the end of the newest figure. When flags
  // is given, each record's flags are appended in order.
  std::vector<std::vector<POINTFIX>> figures;
  PATHOBJ_vEnumStart(path);
  PATHDATA data{};
  BOOL more = TRUE;
  while (more) {
    more = PATHOBJ_bEnum(path, &data);
    // A record with no points ends the walk, so a path that is empty gives no figures at all.
    if (data.count == 0) break;
    if (data.flags & PD_BEGINSUBPATH) figures.emplace_back();
    figures.back().insert(figures.back().end(), data.pptfx, data.pptfx + data.count);
    if (flags != nullptr) flags->push_back(data.flags);
  }
  return figures;
}

// The L is {0,0,2,1} joined with {0,1,3,2}. In the 28.4 fixed point of POINTFIX one pixel is 16,
// so 2, 3 and 1 become 32, 48 and 16. The ring runs (0,0), (2,0), (2,1), (3,1), (3,2), (0,2),
// which is clockwise with y growing downward. It comes as a single record that begins, ends and
// closes the figure.
TEST_F(ClipObjectTest, TheOutlineOfAnLShapeIsOneClockwiseRing) {
  const HRGN region = union_of({{0, 0, 2, 1}, {0, 1, 3, 2}});
  CLIPOBJ* clip = clip_for_region(region, nullptr, 0);
  PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
  ASSERT_NE(path, nullptr);
  std::vector<FLONG> flags;
  const auto figures = figures_of(path, &flags);
  ASSERT_EQ(figures.size(), 1u);
  std::string points;
  for (const POINTFIX& p : figures[0]) points += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  EXPECT_EQ(points, "(0,0)(32,0)(32,16)(48,16)(48,32)(0,32)");
  EXPECT_EQ(flags, (std::vector<FLONG>{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE}));
  EXPECT_EQ(path->cCurves, 6u);  // five lines and the closing one
  EXPECT_EQ(path->fl, static_cast<FLONG>(PO_ALL_INTEGERS));
  RECTFX bounds{};
  PATHOBJ_vGetBounds(path, &bounds);
  // The right and bottom bounds are the fixed-point edges 3*16 and 2*16.
  EXPECT_EQ(bounds.xRight, 48);
  EXPECT_EQ(bounds.yBottom, 32);
  EngDeletePath(path);
  EngDeleteClip(clip);
  delete_region(region);
}

// The outline filled again under either rule gives back exactly the region, holes, touching
// corners and all; and every path handed out is deleted once.
TEST_F(ClipObjectTest, OutlinesFilledAgainGiveBackTheRegion) {
  // The tally is read before the test so the checks at the end compare only the paths this test
  // created and deleted.
  const auto before = winplat::testing::path_tally();
  // A fixed seed makes the 150 random regions the same on every run, so a failing index from
  // SCOPED_TRACE can be reproduced.
  std::mt19937 random(4242);
  std::uniform_int_distribution<LONG> coordinate(0, 16);
  std::uniform_int_distribution<int> count(1, 9);
  const HRGN ring = CreateRectRgn(0, 0, 6, 6);
  const HRGN hole = CreateRectRgn(2, 2, 4, 4);
  CombineRgn(ring, ring, hole, RGN_DIFF);
  // The first two regions are fixed shapes. The first is a 6 by 6 square with a 2 by 2 hole. The
  // second is two squares that meet only at the corner (2,2).
  std::vector<HRGN> regions{ring, union_of({{0, 0, 2, 2}, {2, 2, 4, 4}})};  // a hole; corners touching
  for (int round = 0; round < 150; ++round) {
    std::vector<RECT> rects;
    for (int k = count(random); k > 0; --k) {
      LONG x0 = coordinate(random), x1 = coordinate(random), y0 = coordinate(random), y1 = coordinate(random);
      // Taking min and max and then adding 1 makes each rectangle at least one pixel wide and
      // tall. For example x0 = x1 = 5 gives [5,6). Coordinates therefore stay within 0 to 17.
      rects.push_back({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1});
    }
    regions.push_back(union_of(rects));
  }
  for (std::size_t n = 0; n < regions.size(); ++n) {
    SCOPED_TRACE(n);
    CLIPOBJ* clip = clip_for_region(regions[n], nullptr, 0);
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    ASSERT_NE(path, nullptr);
    std::vector<POINT> points;
    std::vector<INT> counts;
    for (const auto& figure : figures_of(path)) {
      // Dividing by 16 turns 28.4 points back into pixels. This is exact only while every point
      // lies on a whole pixel, which is the case for region outlines.
      for (const POINTFIX& p : figure) points.push_back({p.x / 16, p.y / 16});
      counts.push_back(static_cast<INT>(figure.size()));
    }
    // The path and the clip are deleted before the outline is filled again, so the final counts of
    // live objects can reach zero.
    EngDeletePath(path);
    EngDeleteClip(clip);
    for (const int mode : {ALTERNATE, WINDING}) {
      // Each figure becomes one polygon, with counts giving its number of points. Both the
      // ALTERNATE and the WINDING fill must rebuild the original region, so holes and touching
      // corners have to be outlined in a way that both rules leave unfilled.
      const HRGN again = CreatePolyPolygonRgn(points.data(), counts.data(), static_cast<int>(counts.size()), mode);
      EXPECT_TRUE(EqualRgn(again, regions[n])) << describe(rects_of(again)) << " vs " << describe(rects_of(regions[n]));
      delete_region(again);
    }
    delete_region(regions[n]);
  }
  delete_region(hole);
  const auto after = winplat::testing::path_tally();
  // Each region handed out exactly one path and had it deleted exactly once.
  EXPECT_EQ(after.created - before.created, regions.size());
  EXPECT_EQ(after.deleted - before.deleted, regions.size());
  EXPECT_EQ(winplat::testing::engine_object_counts().paths, 0u);
  EXPECT_EQ(winplat::testing::engine_object_counts().clips, 0u);
}

TEST_F(ClipObjectTest, AClipMadeFromAPathHandsOutCopiesOfThatPath) {
  // The third rectangle has zero width and does not appear in the enumeration below.
  const RECTL rects[] = {{0, 0, 8, 4}, {2, 4, 6, 8}, {9, 9, 9, 12}};
  CLIPOBJ* clip = winplat::testing::clip_for_rects(rects, 3, nullptr, 3);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->iDComplexity, DC_COMPLEX);
  EXPECT_EQ(describe_rects(all_of(enumerate(clip, 8))), "{0,0,8,4}{2,4,6,8}");
  PATHOBJ* source = EngCreatePath();
  // In dots this is one Bezier from (0,4) through the controls (4,0) and (8,4) to (4,8), which is
  // then closed.
  POINTFIX curve[] = {{64, 0}, {128, 64}, {64, 128}};
  PATHOBJ_bMoveTo(source, {0, 64});
  PATHOBJ_bPolyBezierTo(source, curve, 3);
  PATHOBJ_bCloseFigure(source);
  source->fl |= PO_ELLIPSE;
  // The clip takes its own copy of the path, so the source can be deleted straight away.
  ASSERT_TRUE(winplat::testing::set_clip_source_path(clip, source));
  EngDeletePath(source);  // the clip keeps its own copy
  // Two rounds show that handing out a path does not use up the one the clip keeps: both copies
  // carry the same flags, curves and points, including the PO_ELLIPSE flag set on the source.
  for (int round = 0; round < 2; ++round) {
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->fl, static_cast<FLONG>(PO_BEZIERS | PO_ELLIPSE | PO_ALL_INTEGERS));
    EXPECT_EQ(path->cCurves, 2u);  // one Bezier and the closing line
    std::vector<FLONG> flags;
    const auto figures = figures_of(path, &flags);
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures[0].size(), 4u);
    EXPECT_EQ(flags, (std::vector<FLONG>{PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE | PD_BEZIERS}));
    EngDeletePath(path);
  }
  EngDeleteClip(clip);
}

TEST_F(ClipObjectTest, APathFillsTheDotsOfItsFiguresUnderEitherRule) {
  // Two overlapping squares, the second one drawn twice: 0..4 and 2..6 (in dots).
  PATHOBJ* path = EngCreatePath();
  // In 28.4 units 64 is 4 dots, 32 is 2 and 96 is 6, so the figures are the squares 0..4 and 2..6.
  POINTFIX first[] = {{64, 0}, {64, 64}, {0, 64}};
  POINTFIX second[] = {{96, 32}, {96, 96}, {32, 96}};
  PATHOBJ_bMoveTo(path, {0, 0});
  PATHOBJ_bPolyLineTo(path, first, 3);
  PATHOBJ_bCloseFigure(path);
  PATHOBJ_bMoveTo(path, {32, 32});
  PATHOBJ_bPolyLineTo(path, second, 3);
  PATHOBJ_bCloseFigure(path);
  const HRGN alternate = winplat::testing::region_from_path(path, ALTERNATE);
  const HRGN winding = winplat::testing::region_from_path(path, WINDING);
  // Under ALTERNATE the overlap {2,2,4,4} is crossed twice and stays empty, which splits the
  // middle band into {0,2,2,4} and {4,2,6,4}.
  EXPECT_EQ(describe(rects_of(alternate)), "{0,0,4,2}{0,2,2,4}{4,2,6,4}{2,4,6,6}");
  // Both squares run the same way, so under WINDING the overlap has a winding number of 2 and is
  // filled, which leaves the middle band whole.
  EXPECT_EQ(describe(rects_of(winding)), "{0,0,4,2}{0,2,6,4}{2,4,6,6}");
  // A fill mode of 0 is neither ALTERNATE nor WINDING, and no region is made.
  EXPECT_EQ(winplat::testing::region_from_path(path, 0), nullptr);
  delete_region(alternate);
  delete_region(winding);

  // A curve bulging right from (0, 0) to (0, 8) stays inside its control polygon and fills
  // the dots next to its chord.
  PATHOBJ* curve = EngCreatePath();
  // In dots the controls are (8,0) and (8,8), between the ends (0,0) and (0,8).
  POINTFIX bulge[] = {{128, 0}, {128, 128}, {0, 128}};
  PATHOBJ_bMoveTo(curve, {0, 0});
  PATHOBJ_bPolyBezierTo(curve, bulge, 3);
  PATHOBJ_bCloseFigure(curve);
  const HRGN filled = winplat::testing::region_from_path(curve, ALTERNATE);
  RECT box{};
  EXPECT_EQ(GetRgnBox(filled, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 0);
  // At t = 1/2 a cubic's x is (P0 + 3*P1 + 3*P2 + P3)/8 = (0 + 24 + 24 + 0)/8 = 6, and the right
  // edge of a region is exclusive.
  EXPECT_EQ(box.right, 6);  // the curve reaches x = 6 at its middle (3/4 of 8)
  EXPECT_EQ(box.bottom, 8);
  EXPECT_TRUE(PtInRegion(filled, 0, 4));
  EXPECT_TRUE(PtInRegion(filled, 5, 4));
  // Dot 5 lies left of the furthest point of the curve, and dot 6 lies right of it.
  EXPECT_FALSE(PtInRegion(filled, 6, 4));
  delete_region(filled);
  EngDeletePath(curve);
  EngDeletePath(path);
}

// Each CLIPOBJ_ppoGetPath call creates a new path, so two calls leave two live paths.
TEST_F(ClipObjectTest, PathsAndClipsAreCountedAndTheirCreationCanFail) {
  const HRGN region = CreateRectRgn(0, 0, 4, 4);
  CLIPOBJ* clip = clip_for_region(region, nullptr, 0);
  const auto before = winplat::testing::path_tally();
  PATHOBJ* first = CLIPOBJ_ppoGetPath(clip);
  PATHOBJ* second = CLIPOBJ_ppoGetPath(clip);
  EXPECT_EQ(winplat::testing::engine_object_counts().paths, 2u);
  EngDeletePath(first);
  // A second delete of an already deleted path leaves both the tally and the live count unchanged.
  EngDeletePath(first);  // a second delete of the same path is not counted
  EXPECT_EQ(winplat::testing::path_tally().deleted - before.deleted, 1u);
  EngDeletePath(second);
  EXPECT_EQ(winplat::testing::path_tally().created - before.created, 2u);
  EXPECT_EQ(winplat::testing::path_tally().deleted - before.deleted, 2u);

  // The fault hits the next EngCreatePath, which is the one inside CLIPOBJ_ppoGetPath, so the call
  // returns null and nothing more is tallied as created.
  winplat::testing::fail_nth_call(winplat::testing::Fault::EngCreatePath, 1);
  EXPECT_EQ(CLIPOBJ_ppoGetPath(clip), nullptr);
  EXPECT_EQ(winplat::testing::path_tally().created - before.created, 2u);
  winplat::testing::fail_nth_call(winplat::testing::Fault::EngCreateClip, 1);
  EXPECT_EQ(EngCreateClip(), nullptr);
  // The failed EngCreateClip adds nothing, so the only live clip is the one from clip_for_region.
  EXPECT_EQ(winplat::testing::engine_object_counts().clips, 1u);
  EngDeleteClip(clip);
  EXPECT_EQ(winplat::testing::engine_object_counts().clips, 0u);
  delete_region(region);
}

// A clip from EngCreateClip starts as DC_RECT with empty bounds, so it has no rectangles and an
// empty outline. Once the driver writes rclBounds, that rectangle is the only one enumerated, and
// its outline is a single figure of four corners.
TEST_F(ClipObjectTest, AnEngineClipEnumeratesTheBoundsTheDriverSets) {
  CLIPOBJ* clip = EngCreateClip();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->iDComplexity, DC_RECT);
  // Until the driver sets its bounds the clip is empty, and so is its outline.
  PATHOBJ* nothing = CLIPOBJ_ppoGetPath(clip);
  ASSERT_NE(nothing, nullptr);
  EXPECT_TRUE(figures_of(nothing).empty());
  EXPECT_EQ(nothing->cCurves, 0u);
  EngDeletePath(nothing);
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, TRUE, CT_RECTANGLES, CD_ANY, 0), 0u);
  clip->rclBounds = {0, 0, 7, 3};
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, TRUE, CT_RECTANGLES, CD_ANY, 0), 1u);
  EXPECT_EQ(describe_rects(all_of(enumerate(clip, 4))), "{0,0,7,3}");
  PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
  ASSERT_EQ(figures_of(path).size(), 1u);
  EXPECT_EQ(figures_of(path)[0].size(), 4u);
  EngDeletePath(path);
  EngDeleteClip(clip);
}

// ---- Printer DCs ---------------------------------------------------------------------------

TEST_F(ClipObjectTest, APrinterDcsClipIsCutToItsPrintableArea) {
  ::setenv(fake_driver::mode_variable, fake_driver::printing, 1);
  // The device data file is written into the host root before installing, because the package
  // below names it and the install takes it from there.
  const auto data_file = root_.host_path() / "built-qvsg717f.dat";
  platform_test::write_host_file(data_file, "device data");
  auto package = winplat::testing::driver_package(winplat::testing::DriverModel::A);
  package.graphics_driver = winplat::testing::built_library_directory() / fake_driver::library_file;
  package.back_end = winplat::testing::built_library_directory() / "libwinplat_loader_test_library.so";
  package.constraint_engine.clear();
  package.device_data = data_file;
  // The printer-mode variable was set before the install, so the fake driver already runs in
  // printing mode when the DC is created.
  root_.install_driver(package, u"Quelm Office");
  const HDC dc = CreateDCW(u"WINSPOOL", u"Quelm Office", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  const LONG width = GetDeviceCaps(dc, HORZRES);
  const LONG height = GetDeviceCaps(dc, VERTRES);
  // Requiring a width above 20 keeps the corner square {width-10..width} apart from {0,0,5,5}.
  ASSERT_GT(width, 20);

  CLIPOBJ* whole = clip_for_dc(dc, nullptr);
  EXPECT_EQ(whole->iDComplexity, DC_TRIVIAL);
  EXPECT_EQ(describe_rects({whole->rclBounds}), describe_rects({{0, 0, width, height}}));
  EngDeleteClip(whole);

  // The first rectangle reaches 10 past the printable width and height, so the checks below show
  // the clip being cut back to the printable area.
  const HRGN corner = union_of({{width - 10, height - 10, width + 10, height + 10}, {0, 0, 5, 5}});
  EXPECT_EQ(SelectClipRgn(dc, corner), COMPLEXREGION);
  CLIPOBJ* clip = clip_for_dc(dc, nullptr);
  EXPECT_EQ(clip->iDComplexity, DC_COMPLEX);
  EXPECT_NE(clip->iUniq, 0u);
  CLIPOBJ_cEnumStart(clip, TRUE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  // In right-down order the top-left square comes first, followed by the bottom-right corner cut
  // to {width-10,height-10,width,height}.
  EXPECT_EQ(describe_rects(all_of(enumerate(clip, 1))),
            describe_rects({{0, 0, 5, 5}, {width - 10, height - 10, width, height}}));
  EngDeleteClip(clip);
  delete_region(corner);
  EXPECT_TRUE(DeleteDC(dc));
  ::unsetenv(fake_driver::mode_variable);
}

}  // namespace
