// Watermark placement against a recording back end: where the render file is played for each
// anchor and page rotation, the tiling lists, the page selection, and the sheet geometry it is
// placed by.
#include "poster_booklet_fixture.h"

#include "grfront/job/watermark.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using impose_test::Call;
using Point = std::pair<LONG, LONG>;

class WatermarkTest : public impose_test::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    DRIVER_DEVMODE& dm = pdev_->devmode;
    // A4 at 600 dpi: PW = 2,100 x 600 / 254 = 4,960, PH = 2,970 x 600 / 254 = 7,015.
    dm.dmpOutputPaperWidth = 2100;
    dm.dmpOutputPaperHeight = 2970;
    dm.dmpMarginX = 150;
    dm.dmpMarginY = 120;
    dm.dmpWatermark = 1;
    dm.dmpWatermarkPages = 1;
    dm.dmpWatermarkCx = 2000;
    dm.dmpWatermarkCy = 1000;
    const std::u16string_view file = u"C:\\wm\\render.ovl";
    file.copy(dm.dmpOverlayFile, file.size());
    pdev_->watermark = 1;
    pdev_->back_end = impose_test::instance();
    pdev_->page_number = 2;  // page 1 is being sent
    snapshot();
  }
  // The sheet's geometry as the page code keeps it.
  void snapshot() {
    const DRIVER_DEVMODE& dm = pdev_->devmode;
    pdev_->geometry.values[6] = dm.dmpOutputPaperHeight;
    pdev_->geometry.values[7] = dm.dmpOutputPaperWidth;
    pdev_->geometry.values[8] = dm.dmpOutputImageHeight;
    pdev_->geometry.values[9] = dm.dmpOutputImageWidth;
    pdev_->geometry.rotation = dm.dmpRotation;
  }
  std::vector<Point> placements() {
    recorder_.calls.clear();
    WatermarkPlay(&context_, pdev_.get());
    std::vector<Point> out;
    for (const Call& c : named(recorder_.calls, "play")) out.emplace_back(c.offset[0], c.offset[1]);
    return out;
  }
};

// Centred on A4 with margins (150, 120): x = -150 + (4,960 - 2,000) / 2 = -150 + 1,480,
// y = -120 + (7,015 - 1,000) / 2 = -120 + 3,007.
TEST_F(WatermarkTest, PlacementByAnchor) {
  const std::vector<std::pair<BYTE, Point>> cases = {
      {0, {1330, 2887}}, {1, {-150, -120}}, {2, {1330, -120}}, {3, {2810, -120}},
      {4, {-150, 5895}}, {5, {1330, 5895}}, {6, {2810, 5895}},
  };
  for (const auto& [position, at] : cases) {
    SCOPED_TRACE(int{position});
    pdev_->devmode.dmpWatermarkPosition = position;
    EXPECT_EQ(placements(), std::vector<Point>{at});
  }
  const Call play = named(recorder_.calls, "play").at(0);
  EXPECT_EQ(play.path, u"C:\\wm\\render.ovl");
  EXPECT_EQ(play.page_number, 1);
  EXPECT_TRUE(play.has_page);
  EXPECT_EQ(std::vector<LONG>(play.clip, play.clip + 4), (std::vector<LONG>{0, 0, 4759, 6814}));
  // Beyond the tiled anchor there is no watermark.
  pdev_->devmode.dmpWatermarkPosition = 8;
  EXPECT_TRUE(placements().empty());
}

// The anchor counts from the paper's corner as the page is turned on it; the offset (0.1 mm at
// the resolution) and the adjustment (dots) move it on.
TEST_F(WatermarkTest, PlacementByRotationAndOffset) {
  pdev_->devmode.dmpWatermarkPosition = 1;
  const std::vector<std::pair<SHORT, Point>> cases = {
      {0, {-150, -120}}, {90, {-50, -120}}, {180, {-50, -80}}, {270, {-150, -80}},
  };
  for (const auto& [rotation, at] : cases) {
    SCOPED_TRACE(rotation);
    pdev_->devmode.dmpRotation = rotation;
    snapshot();
    EXPECT_EQ(placements(), std::vector<Point>{at});
  }
  pdev_->devmode.dmpRotation = 0;
  snapshot();
  pdev_->devmode.dmpWatermarkOffsetX = 100;  // 236 dots
  pdev_->devmode.dmpWatermarkOffsetY = 50;   // 118 dots
  pdev_->devmode.dmpWatermarkAdjustX = 4;
  pdev_->devmode.dmpWatermarkAdjustY = -3;
  EXPECT_EQ(placements(), (std::vector<Point>{{90, -5}}));
}

// The watermark goes by the sheet's geometry, and the DEVMODE keeps its own values.
TEST_F(WatermarkTest, PlacedByTheSheetsGeometry) {
  pdev_->devmode.dmpWatermarkPosition = 6;
  DRIVER_DEVMODE& dm = pdev_->devmode;
  dm.dmpOutputPaperWidth = 1480;
  dm.dmpOutputPaperHeight = 2100;
  dm.dmpOutputImageWidth = 3000;
  dm.dmpOutputImageHeight = 4500;
  dm.dmpRotation = 90;
  EXPECT_EQ(placements(), (std::vector<Point>{{2810, 5895}}));
  EXPECT_EQ(dm.dmpOutputPaperWidth, 1480);
  EXPECT_EQ(dm.dmpOutputPaperHeight, 2100);
  EXPECT_EQ(dm.dmpOutputImageWidth, 3000);
  EXPECT_EQ(dm.dmpOutputImageHeight, 4500);
  EXPECT_EQ(dm.dmpRotation, 90);
}

// Tiles start at the paper's corner, left of and above the printable area, and step by the
// watermark and its gaps (100 and 50 tenths of a mm: 236 and 118 dots) while they start inside
// it.
TEST_F(WatermarkTest, TilingCoversThePrintableArea) {
  pdev_->devmode.dmpWatermarkPosition = kWatermarkTiled;
  pdev_->devmode.dmpWatermarkTileGapX = 100;
  pdev_->devmode.dmpWatermarkTileGapY = 50;
  std::vector<Point> expected;
  for (const LONG y : {-120, 998, 2116, 3234, 4352, 5470, 6588}) {
    for (const LONG x : {-150, 2086, 4322}) expected.emplace_back(x, y);
  }
  EXPECT_EQ(placements(), expected);
}

// A watermark of no extent cannot step across the page: it is placed once.
TEST_F(WatermarkTest, TilingWithoutAStepPlacesOneTile) {
  pdev_->devmode.dmpWatermarkPosition = kWatermarkTiled;
  for (const auto& [cx, cy] : {std::pair<SHORT, SHORT>{0, 1000}, {2000, 0}, {-5, -5}}) {
    SCOPED_TRACE(testing::Message() << cx << " x " << cy);
    pdev_->devmode.dmpWatermarkCx = cx;
    pdev_->devmode.dmpWatermarkCy = cy;
    EXPECT_EQ(placements(), (std::vector<Point>{{-150, -120}}));
  }
}

// Tiles wholly left of or above the printable area would draw nothing there: a watermark moved
// 3,000 mm to the left (70,866 dots) is placed from the first column that reaches the area.
// x = -150 - 70,866 = -71,016; the step is 2,236 dots: column 31 at -1,700 is the first whose
// 2,000 dots reach past 0.
TEST_F(WatermarkTest, TilesWhollyBeforeThePrintableAreaAreNotPlaced) {
  pdev_->devmode.dmpWatermarkPosition = kWatermarkTiled;
  pdev_->devmode.dmpWatermarkTileGapX = 100;
  pdev_->devmode.dmpWatermarkTileGapY = 50;
  pdev_->devmode.dmpWatermarkOffsetX = -30000;
  std::vector<Point> expected;
  for (const LONG y : {-120, 998, 2116, 3234, 4352, 5470, 6588}) {
    for (const LONG x : {-1700, 536, 2772}) expected.emplace_back(x, y);
  }
  EXPECT_EQ(placements(), expected);
}

// A tiled watermark smaller than any the user interface renders would stretch the sheet's work
// without bound (a one-dot watermark is some 32 million placements on A4): the sheet takes at
// most a hundred tiles to the square inch, each step at least 3,600 square dots at 600 dpi, so a
// smaller one fails the sheet with ERROR_INVALID_PARAMETER and nothing is placed. With no gaps,
// 40 x 90 dots is 120 x 77 tiles on the printable area of 4,760 x 6,815 dots (the first column
// and row begin 30 dots before it), 40 x 89 none; 2,000 x 1,000 dots is 3 x 7 tiles.
TEST_F(WatermarkTest, ASheetTakesABoundedNumberOfTiles) {
  struct Case {
    SHORT cx;
    SHORT cy;
    size_t placed;
  };
  pdev_->devmode.dmpWatermarkPosition = kWatermarkTiled;
  for (const Case& c : {Case{1, 1, 0}, Case{16, 16, 0}, Case{40, 89, 0}, Case{40, 90, 9240}, Case{2000, 1000, 21}}) {
    SCOPED_TRACE(testing::Message() << c.cx << " x " << c.cy);
    pdev_->devmode.dmpWatermarkCx = c.cx;
    pdev_->devmode.dmpWatermarkCy = c.cy;
    EXPECT_EQ(WatermarkTilingPossible(pdev_.get()), c.placed != 0);
    recorder_.calls.clear();
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WatermarkPlay(&context_, pdev_.get()), c.placed != 0 ? 0 : 1);
    EXPECT_EQ(named(recorder_.calls, "play").size(), c.placed);
    if (c.placed == 0) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
  }
}

TEST_F(WatermarkTest, PageSelection) {
  struct Case {
    BYTE pages;
    std::vector<DWORD> placed;
  };
  pdev_->devmode.dmpWatermarkFromPage = 2;
  pdev_->devmode.dmpWatermarkToPage = 3;
  for (const Case& c : {Case{1, {1, 2, 3, 4}}, Case{2, {2, 3}}, Case{3, {1}}, Case{0, {}}, Case{4, {}}}) {
    SCOPED_TRACE(int{c.pages});
    pdev_->devmode.dmpWatermarkPages = c.pages;
    std::vector<DWORD> placed;
    for (DWORD page = 1; page <= 4; ++page) {
      pdev_->page_number = page + 1;
      if (!placements().empty()) placed.push_back(page);
    }
    EXPECT_EQ(placed, c.placed);
  }
  // Without the watermark flag of the PDEV nothing is placed.
  pdev_->devmode.dmpWatermarkPages = 1;
  pdev_->watermark = 0;
  EXPECT_TRUE(placements().empty());
}

// The page code places the watermark over the page's content, before the page ends.
TEST_F(WatermarkTest, PlayedBeforeEachPageEnds) {
  pdev_->back_end = nullptr;
  pdev_->devmode.dmpWatermarkPosition = 1;
  run_job(2);
  std::vector<std::string> sequence;
  for (const Call& c : recorder_.calls) {
    if (c.name == "page start" || c.name == "play" || c.name == "page end") sequence.push_back(c.name);
  }
  EXPECT_EQ(sequence, (std::vector<std::string>{"page start", "play", "page end", "page start", "play", "page end"}));
}

// A render file that could not be played whole fails the sheet with the back end's error (a
// general failure where it gave none): no further tile is placed, the page is still ended and
// the DEVMODE keeps its own values.
TEST_F(WatermarkTest, AFailedPlayFailsTheSheet) {
  DRIVER_DEVMODE& dm = pdev_->devmode;
  dm.dmpWatermarkPosition = kWatermarkTiled;
  dm.dmpRotation = 90;
  recorder_.failing = "play";
  recorder_.failing_result = 1;
  recorder_.calls.clear();
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WatermarkPlay(&context_, pdev_.get()), 1);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_GEN_FAILURE});
  EXPECT_EQ(named(recorder_.calls, "play").size(), 1u);
  EXPECT_EQ(dm.dmpRotation, 90);

  dm.dmpRotation = 0;
  snapshot();
  recorder_.failing = "play";
  recorder_.calls.clear();
  pdev_->state |= pdev_state::kPageStarted;
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(FinishSheet(&context_, pdev_.get()), 0);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_GEN_FAILURE});
  std::vector<std::string> sequence;
  for (const Call& c : recorder_.calls) {
    if (c.name == "play" || c.name == "page end") sequence.push_back(c.name);
  }
  EXPECT_EQ(sequence, (std::vector<std::string>{"play", "page end"}));
}

}  // namespace
