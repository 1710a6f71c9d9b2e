// Path objects a driver builds and enumerates: figures of lines and Beziers, their records at
// every record size the engine may choose, the header (curve count, flags) and bounds.
#include "platform/platform_test_support.h"

#include <winplat/ddi.h>
#include <winplat/testing/engine.h>

#include <string>

namespace {

class PathObjectTest : public platform_test::PlatformTest {
 protected:
  void TearDown() override { winplat::testing::set_path_points_per_record(0); }
};

// A record as "flags:count", flags as B(egin) E(nd) C(lose) Z (Beziers).
std::string describe_record(const PATHDATA& data) {
  std::string text;
  if (data.flags & PD_BEGINSUBPATH) text += 'B';
  if (data.flags & PD_ENDSUBPATH) text += 'E';
  if (data.flags & PD_CLOSEFIGURE) text += 'C';
  if (data.flags & PD_BEZIERS) text += 'Z';
  return text + ":" + std::to_string(data.count);
}

// Two figures: a start, three lines, two Beziers, closed; then a start and one line, open.
PATHOBJ* sample_path() {
  PATHOBJ* path = EngCreatePath();
  POINTFIX lines[] = {{16, 0}, {16, 16}, {0, 16}};
  POINTFIX curves[] = {{4, 20}, {8, 24}, {12, 28}, {20, 30}, {24, 34}, {28, 38}};
  POINTFIX second_line[] = {{170, 175}};
  PATHOBJ_bMoveTo(path, {0, 0});
  PATHOBJ_bPolyLineTo(path, lines, 3);
  PATHOBJ_bPolyBezierTo(path, curves, 6);
  PATHOBJ_bCloseFigure(path);
  PATHOBJ_bMoveTo(path, {160, 160});
  PATHOBJ_bPolyLineTo(path, second_line, 1);
  return path;
}

TEST_F(PathObjectTest, RecordsSplitRunsAtTheRecordSizeAndKeepCurvesWhole) {
  const struct {
    ULONG points_per_record;
    const char* records;
  } cases[] = {
      {0, "B:4 ECZ:6 BE:2"},
      {1, "B:1 :1 :1 :1 Z:3 ECZ:3 B:1 E:1"},
      {3, "B:3 :1 Z:3 ECZ:3 BE:2"},
      {7, "B:4 ECZ:6 BE:2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points_per_record);
    winplat::testing::set_path_points_per_record(c.points_per_record);
    PATHOBJ* path = sample_path();
    std::string records;
    std::vector<POINTFIX> points;
    PATHOBJ_vEnumStart(path);
    PATHDATA data{};
    BOOL more = TRUE;
    while (more) {
      more = PATHOBJ_bEnum(path, &data);
      if (!records.empty()) records += ' ';
      records += describe_record(data);
      points.insert(points.end(), data.pptfx, data.pptfx + data.count);
    }
    EXPECT_EQ(records, c.records);
    ASSERT_EQ(points.size(), 12u);
    EXPECT_EQ(points[4].x, 4);
    EXPECT_EQ(points[9].y, 38);
    EXPECT_EQ(points[11].x, 170);
    EngDeletePath(path);
  }
}

TEST_F(PathObjectTest, HeaderCountsCurvesAndBoundsCoverEveryPoint) {
  PATHOBJ* path = sample_path();
  EXPECT_EQ(path->cCurves, 7u);  // 3 lines, 2 Beziers, the closing line; then 1 line
  EXPECT_EQ(path->fl, static_cast<FLONG>(PO_BEZIERS));  // not all on whole dots
  RECTFX bounds{};
  PATHOBJ_vGetBounds(path, &bounds);
  EXPECT_EQ(bounds.xLeft, 0);
  EXPECT_EQ(bounds.yTop, 0);
  EXPECT_EQ(bounds.xRight, 170);
  EXPECT_EQ(bounds.yBottom, 175);
  EngDeletePath(path);
}

TEST_F(PathObjectTest, BuildingRefusesWhatIsNotAPath) {
  PATHOBJ* path = EngCreatePath();
  POINTFIX two[] = {{1, 1}, {2, 2}};
  EXPECT_FALSE(PATHOBJ_bPolyLineTo(path, two, 2));  // no figure yet
  EXPECT_TRUE(PATHOBJ_bMoveTo(path, {0, 0}));
  EXPECT_FALSE(PATHOBJ_bPolyBezierTo(path, two, 2));  // not a whole curve
  EXPECT_TRUE(PATHOBJ_bMoveTo(path, {32, 32}));       // replaces the figure of one point
  EXPECT_TRUE(PATHOBJ_bPolyLineTo(path, two, 2));
  EXPECT_TRUE(PATHOBJ_bCloseFigure(path));
  EXPECT_FALSE(PATHOBJ_bPolyLineTo(path, two, 2));  // a closed figure takes no more
  PATHDATA data{};
  PATHOBJ_vEnumStart(path);
  EXPECT_FALSE(PATHOBJ_bEnum(path, &data));
  EXPECT_EQ(data.count, 3u);
  EXPECT_EQ(data.pptfx[0].x, 32);
  EngDeletePath(path);

  PATHOBJ* empty = EngCreatePath();
  data = {PD_ALL, 9, nullptr};
  EXPECT_FALSE(PATHOBJ_bEnum(empty, &data));
  EXPECT_EQ(data.count, 0u);
  EXPECT_EQ(empty->cCurves, 0u);
  EngDeletePath(empty);
}

}  // namespace
