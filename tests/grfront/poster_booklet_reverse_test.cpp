// Poster, booklet and reverse-order jobs against a recording back end: the sheets and tiles the
// replay of the page spool makes, where each recorded page is placed, and the DEVMODE as the
// replay leaves it.
#include "poster_booklet_fixture.h"

#include "grfront/imposition/impose.h"
#include "grfront/imposition/nup_layout.h"

#include <winplat/gdi.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using impose_test::Call;

class ImposeTest : public impose_test::Fixture {
 protected:
  // A4 portrait poster sheets of 4,500 x 6,500 dots; overlaps 15 and 10 (tenths of a mm x 10).
  void poster(BYTE sheets) {
    DRIVER_DEVMODE& dm = pdev_->devmode;
    dm.dmpPoster = sheets;
    dm.dmpPosterSheetSize[0] = 2800;
    dm.dmpPosterSheetSize[1] = 1950;
    dm.dmpPosterSheetSize[2] = 6500;
    dm.dmpPosterSheetSize[3] = 4500;
    dm.dmpPosterOverlap800 = 15;
    dm.dmpPosterOverlap = 10;
    dm.dmpPosterRotation = 90;
    dm.dmpPosterPaper = 9;
    dm.dmpPosterFeed = 2;
    dm.dmpPosterOrientation = 1;
  }
  // An A3 booklet sheet, 9,920 x 7,015 dots, halves side by side for edges 1 and 2.
  void booklet(BYTE edge, BYTE bundle, BYTE stop_early = 0) {
    DRIVER_DEVMODE& dm = pdev_->devmode;
    dm.dmpBooklet = 1;
    dm.dmpBookletEdge = edge;
    dm.dmpBookletBundle = bundle;
    dm.dmpBooklet967 = stop_early;
    dm.dmpBookletSize[0] = 2970;
    dm.dmpBookletSize[1] = 4200;
    dm.dmpBookletSize[2] = 7015;
    dm.dmpBookletSize[3] = 9920;
    dm.dmpBookletPaper = 8;
    dm.dmpBookletRotation = 0;
    dm.dmpBookletOrientation = 2;
    dm.dmpBookletFeed = 1;
  }

  // The sheet sides of the replay: the pages played in the first and second half ("-" for a
  // blank half), one text per side.
  std::vector<std::string> sides() const {
    std::vector<std::string> out;
    std::string first = "-";
    std::string second = "-";
    for (const Call& c : replay_) {
      if (c.name == "control 103") first = second = "-";
      if (c.name == "play") {
        const bool in_second = c.offset[0] != 0 || c.offset[1] != 0;
        (in_second ? second : first) = std::to_string(c.page_number);
      }
      if (c.name == "control 104") out.push_back("[" + first + "," + second + "]");
    }
    return out;
  }

  struct Tile {
    WORD page;
    LONG x;
    LONG y;
    bool operator==(const Tile&) const = default;
    friend void PrintTo(const Tile& t, std::ostream* os) { *os << "(" << t.page << ": " << t.x << ", " << t.y << ")"; }
  };
  std::vector<Tile> tiles() const {
    std::vector<Tile> out;
    for (const Call& c : named(replay_, "play")) out.push_back({c.page_number, c.offset[0], c.offset[1]});
    return out;
  }
};

// ---- Reverse order ----------------------------------------------------------------------------

// The back end replays the recorded pages, the last first; the driver asks for it and does
// nothing else between the job's end and the back end's release.
TEST_F(ImposeTest, ReverseOrderOnlyAsksTheBackEndToReplay) {
  pdev_->devmode.dmpOutputFlagR = 1;
  run_job(5);
  EXPECT_EQ(names(replay_), (std::vector<std::string>{"job end", "control 100", "terminate"}));
}

// The pages of a poster or booklet were recorded at the tile's or half's scale, whatever the page
// order: reverse order on top of either lays out the poster's tiles or the booklet's sheets, not
// one recorded page a sheet.
TEST_F(ImposeTest, APosterOrBookletInReverseOrderIsStillLaidOut) {
  poster(4);
  pdev_->devmode.dmpOutputFlagR = 1;
  run_job(1);
  EXPECT_EQ(tiles(), (std::vector<Tile>{{1, 0, 0}, {1, -4150, 0}, {1, 0, -6150}, {1, -4150, -6150}}));
  EXPECT_TRUE(named(replay_, "control 100").empty());

  recorder_.calls.clear();
  pdev_ = std::make_unique<PDEV>();
  SetUp();
  booklet(1, 0);
  pdev_->devmode.dmpOutputFlagR = 1;
  run_job(2);
  EXPECT_EQ(sides(), (std::vector<std::string>{"[-,1]", "[2,-]"}));
  EXPECT_TRUE(named(replay_, "control 100").empty());
}

// A poster that cannot be laid out is refused at the document's start in reverse order too.
TEST_F(ImposeTest, AnImpossiblePosterInReverseOrderIsRefused) {
  poster(4);
  pdev_->devmode.dmpOutputFlagR = 1;
  pdev_->devmode.dmpPosterOverlap800 = 200;  // 4,720 dots, wider than the sheet
  EXPECT_FALSE(ImposeJobPossible(pdev_.get()));
}

// Zoom by percentage reads the scale as the signed member it is: none at or below zero, none that
// leaves less than a percent of the page, and none that would scale the page past the printer's
// 16-bit page is laid out; such a job is refused at the document's start. A4's printable area is
// 4,672 x 6,752 dots: 2 % is the least it takes (93 dots across), 485 % the most (32,747 down).
TEST_F(ImposeTest, ZoomTakesOnlyAScaleTheSheetLayoutCanHold) {
  struct Case {
    SHORT percent;
    bool possible;
  };
  for (const Case& c : {Case{1, false}, Case{2, true}, Case{28, true}, Case{296, true}, Case{485, true},
                        Case{486, false}, Case{1000, false}, Case{32767, false}, Case{0, false}, Case{-1, false},
                        Case{-32768, false}}) {
    SCOPED_TRACE(c.percent);
    pdev_ = std::make_unique<PDEV>();
    SetUp();
    DRIVER_DEVMODE& dm = pdev_->devmode;
    dm.dmpFitToPaper = 1;
    dm.dmpScaleMode = 2;
    dm.dmpScalePercent = c.percent;
    dm.dmpSourceImageWidth = 4672;
    dm.dmpSourceImageHeight = 6752;
    dm.dmpAssembledWidth = 4672;
    dm.dmpAssembledHeight = 6752;
    EXPECT_EQ(ImposeJobPossible(pdev_.get()), c.possible);
    // Reverse order changes nothing of it.
    dm.dmpOutputFlagR = 1;
    EXPECT_EQ(ImposeJobPossible(pdev_.get()), c.possible);
    EXPECT_EQ(NupLayoutInit(&context_, pdev_.get()), c.possible ? 0 : -1);
    if (c.possible) {
      RECTL sheet{};
      ASSERT_EQ(NupCellRects(pdev_->sheet_layout, 0, nullptr, &sheet), 0);
      // The page is fitted to the scaled box in whole percents, which may take one off.
      EXPECT_GE(sheet.right - sheet.left + 1, 4672 * (c.percent - 1) / 100);
      EXPECT_LE(sheet.right - sheet.left + 1, 4672 * c.percent / 100);
    }
    NupLayoutRelease(&context_, pdev_.get());
    TearDown();
  }
}

// ---- Booklet ----------------------------------------------------------------------------------

// 5 pages, bound on the left, one booklet: two sheets (8, 1) (2, 7) and (6, 3) (4, 5), pages 6 to
// 8 left blank; each page in its half of the sheet.
TEST_F(ImposeTest, BookletOfFivePagesBoundLeft) {
  booklet(1, 0);
  run_job(5);
  EXPECT_EQ(names(replay_).front(), "job end");
  EXPECT_EQ(replay_[1].name, "control 101");
  EXPECT_EQ(replay_[replay_.size() - 2].name, "control 102");
  EXPECT_EQ(sides(), (std::vector<std::string>{"[-,1]", "[2,-]", "[-,3]", "[4,5]"}));
  for (const Call& play : named(replay_, "play")) {
    SCOPED_TRACE(play.page_number);
    EXPECT_FALSE(play.has_page);
    EXPECT_TRUE(play.path.empty());
    const bool second = play.page_number % 2 == 1;
    const std::vector<LONG> offset(play.offset, play.offset + 2);
    const std::vector<LONG> clip(play.clip, play.clip + 4);
    EXPECT_EQ(offset, second ? (std::vector<LONG>{4960, 0}) : (std::vector<LONG>{0, 0}));
    EXPECT_EQ(clip, second ? (std::vector<LONG>{4960, 0, 9919, 7014}) : (std::vector<LONG>{0, 0, 4959, 7014}));
  }
  // Every side is a booklet sheet of its own paper and size.
  for (const Call& side : named(replay_, "control 103")) {
    EXPECT_EQ(side.page.sPageWidth, 9920);
    EXPECT_EQ(side.page.sPageHeight, 7015);
    EXPECT_EQ(side.page.sPaperWidth, 9921);  // 4,200 x 600 / 254
    EXPECT_EQ(side.page.sPaperHeight, 7015);
    EXPECT_EQ(side.page.wPaperId, 8);
    EXPECT_EQ(side.page.sFeedDirection, 1);
  }
  // The DEVMODE is as before, one-sided; the page number is the job's again.
  EXPECT_EQ(pdev_->devmode.dmpDuplex, 0);
  EXPECT_EQ(pdev_->devmode.dmpOutputImageWidth, 4760);
  EXPECT_EQ(pdev_->devmode.dmpOutputImageHeight, 6815);
  EXPECT_EQ(pdev_->page_number, 6u);
}

TEST_F(ImposeTest, BookletSheetOrderByEdgeAndBundle) {
  struct Case {
    const char* name;
    BYTE edge;
    BYTE bundle;
    BYTE stop_early;
    int pages;
    std::vector<std::string> sides;
  };
  const Case cases[] = {
      {"right edge, one booklet", 2, 0, 0, 5, {"[1,-]", "[-,2]", "[3,-]", "[5,4]"}},
      {"right edge, bundles of one sheet", 2, 1, 0, 10, {"[1,4]", "[3,2]", "[5,8]", "[7,6]", "[9,-]", "[-,10]"}},
      {"bundles of four sheets", 1, 4, 0, 5,
       {"[-,1]", "[2,-]", "[-,3]", "[4,-]", "[-,5]", "[-,-]", "[-,-]", "[-,-]"}},
      // The last sheet would carry no page of the document: it is not printed.
      {"bundles of four sheets, stopping early", 1, 4, 1, 5, {"[-,1]", "[2,-]", "[-,3]", "[4,-]", "[-,5]", "[-,-]"}},
      {"top edge, one booklet", 3, 0, 0, 4, {"[4,1]", "[2,3]"}},
      {"unknown bundle", 1, 2, 0, 4, {}},
      {"no pages", 1, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_.calls.clear();
    pdev_ = std::make_unique<PDEV>();
    SetUp();
    booklet(c.edge, c.bundle, c.stop_early);
    // Pages and no sheet for them (a bundle the start refuses): the job's end fails.
    prints_ = c.pages == 0 || !c.sides.empty();
    run_job(c.pages);
    EXPECT_EQ(sides(), c.sides);
    // The replayed job is opened and closed whatever it holds; one that holds none of the pages
    // it was given is then dropped.
    EXPECT_EQ(named(replay_, "control 101").size(), 1u);
    EXPECT_EQ(named(replay_, "control 102").size(), 1u);
    EXPECT_EQ(end_ok_, prints_);
    EXPECT_EQ(named(replay_, "abort").size(), prints_ ? 0u : 1u);
    if (!prints_) {
      EXPECT_EQ(end_error_, static_cast<DWORD>(ERROR_CAN_NOT_COMPLETE));
    }
    TearDown();
  }
}

// Top and bottom edges put the halves one above the other.
TEST_F(ImposeTest, BookletHalvesForTopBinding) {
  booklet(3, 0);
  run_job(2);
  const std::vector<Call> plays = named(replay_, "play");
  ASSERT_EQ(plays.size(), 2u);
  // Sheet front (4, 1): page 1 in the lower half; back (2, 3): page 2 in the upper half.
  EXPECT_EQ(plays[0].page_number, 1);
  EXPECT_EQ(std::vector<LONG>(plays[0].offset, plays[0].offset + 2), (std::vector<LONG>{0, 3507}));
  EXPECT_EQ(std::vector<LONG>(plays[0].clip, plays[0].clip + 4), (std::vector<LONG>{0, 3507, 9919, 7013}));
  EXPECT_EQ(plays[1].page_number, 2);
  EXPECT_EQ(std::vector<LONG>(plays[1].clip, plays[1].clip + 4), (std::vector<LONG>{0, 0, 9919, 3506}));
}

// Pages recorded after the booklet's sheet changed in the middle of the job are not imposed.
TEST_F(ImposeTest, FrozenBookletCounterStopsImposingPages) {
  booklet(1, 0);
  auto other = std::make_unique<PDEV>();
  other->devmode.dmpBooklet = 1;
  pdev_->output_paper[2] = 4760;
  other->output_paper[2] = 4760;
  other->devmode.dmOrientation = pdev_->devmode.dmOrientation;
  pdev_->spool_counter = 3;
  ImposeResetFreeze(pdev_.get(), other.get());
  EXPECT_EQ(pdev_->spool_counter, 3u) << "same sheet";
  other->devmode.dmOrientation = 2;
  ImposeResetFreeze(pdev_.get(), other.get());
  EXPECT_EQ(pdev_->spool_counter, 0x80000003u);

  // A job whose counter froze after two pages makes one sheet of two pages out of four.
  pdev_ = std::make_unique<PDEV>();
  SetUp();
  booklet(1, 0);
  pdev_->state |= pdev_state::kDocumentStarted;
  ASSERT_EQ(JobStartDoc(&context_, pdev_.get(), u"Doc", 7), 1);
  for (int i = 0; i < 4; ++i) {
    if (i == 2) pdev_->spool_counter |= kSpoolCounterFrozen;
    ASSERT_EQ(JobStartPage(&context_, pdev_.get()), 1);
    ASSERT_EQ(FinishSheet(&context_, pdev_.get()), 1);
  }
  const size_t before = recorder_.calls.size();
  EXPECT_TRUE(JobEndDoc(&context_, pdev_.get(), JobEnd::Finished));
  replay_.assign(recorder_.calls.begin() + static_cast<std::ptrdiff_t>(before), recorder_.calls.end());
  EXPECT_EQ(sides(), (std::vector<std::string>{"[-,1]", "[2,-]"}));
}

// ---- Poster -----------------------------------------------------------------------------------

// OX = 15 x 600 / 254 x 10 = 350 dots; W - OX = 4,150, H - OX = 6,150 (the grid steps down by
// the horizontal overlap too).
TEST_F(ImposeTest, FourSheetPosterTilesEachPage) {
  poster(4);
  run_job(2);
  EXPECT_EQ(tiles(), (std::vector<Tile>{{1, 0, 0}, {1, -4150, 0}, {1, 0, -6150}, {1, -4150, -6150},
                                        {2, 0, 0}, {2, -4150, 0}, {2, 0, -6150}, {2, -4150, -6150}}));
  std::vector<std::string> one_tile = {"control 103", "play", "control 104"};
  std::vector<std::string> expected = {"job end", "control 101"};
  for (int i = 0; i < 8; ++i) expected.insert(expected.end(), one_tile.begin(), one_tile.end());
  expected.insert(expected.end(), {"control 102", "terminate"});
  EXPECT_EQ(names(replay_), expected);
  for (const Call& c : replay_) {
    if (c.name == "play") {
      EXPECT_TRUE(c.has_page);
      EXPECT_EQ(std::vector<LONG>(c.clip, c.clip + 4), (std::vector<LONG>{0, 0, 4499, 6499}));
    }
    if (c.name == "control 103") {
      // The tile's attributes describe the poster sheet...
      EXPECT_EQ(c.image_width, 4500);
      EXPECT_EQ(c.image_height, 6500);
      EXPECT_EQ(c.rotation, 90);
      EXPECT_FALSE(c.attributes.empty());
      EXPECT_EQ(c.page.sPageWidth, 4500);
      EXPECT_EQ(c.page.wPaperId, 9);
    }
  }
  // ...and the DEVMODE has its own values back afterwards.
  EXPECT_EQ(pdev_->devmode.dmpOutputImageWidth, 4760);
  EXPECT_EQ(pdev_->devmode.dmpOutputImageHeight, 6815);
  EXPECT_EQ(pdev_->devmode.dmpRotation, 0);
}

TEST_F(ImposeTest, PosterGridsBySheetCount) {
  struct Case {
    BYTE sheets;
    SHORT orientation;
    std::vector<Tile> tiles;
  };
  const Case cases[] = {
      {2, 1, {{1, 0, 0}, {1, -4150, 0}}},
      {2, 2, {{1, 0, 0}, {1, 0, -6150}}},
      {8, 1, {{1, 0, 0}, {1, -4150, 0}, {1, -8300, 0}, {1, -12450, 0},
              {1, 0, -6150}, {1, -4150, -6150}, {1, -8300, -6150}, {1, -12450, -6150}}},
      {8, 2, {{1, 0, 0}, {1, -4150, 0}, {1, 0, -6150}, {1, -4150, -6150},
              {1, 0, -12300}, {1, -4150, -12300}, {1, 0, -18450}, {1, -4150, -18450}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.sheets} << " sheets, orientation " << c.orientation);
    recorder_.calls.clear();
    pdev_ = std::make_unique<PDEV>();
    SetUp();
    poster(c.sheets);
    pdev_->devmode.dmpPosterOrientation = c.orientation;
    run_job(1);
    EXPECT_EQ(tiles(), c.tiles);
    TearDown();
  }
  for (const BYTE sheets : {9, 16}) {
    recorder_.calls.clear();
    pdev_ = std::make_unique<PDEV>();
    SetUp();
    poster(sheets);
    run_job(1);
    const std::vector<Tile> got = tiles();
    ASSERT_EQ(got.size(), sheets == 9 ? 9u : 16u);
    const int side = sheets == 9 ? 3 : 4;
    EXPECT_EQ(got[side], (Tile{1, 0, -6150}));
    EXPECT_EQ(got.back(), (Tile{1, -4150 * (side - 1), -6150 * (side - 1)}));
    TearDown();
  }
}

// Free tiling covers a source of 10,000 x 10,000 dots in steps of W - OX = 4,150 across and
// H - OY = 6,270 down (OY = 10 x 600 / 254 x 10 = 230): three columns, the last one partly
// used, and two rows, on tiles of the poster sheet's own record, each cut to the sheet's
// printable area as the grids' tiles are (the paper's size would let it draw past it).
TEST_F(ImposeTest, FreeTilingCoversANonMultipleWidth) {
  poster(64);
  pdev_->devmode.dmpPosterSourceSize[2] = 10000;
  pdev_->devmode.dmpPosterSourceSize[3] = 10000;
  run_job(1);
  EXPECT_EQ(tiles(), (std::vector<Tile>{{1, 0, 0}, {1, -4150, 0}, {1, -8300, 0},
                                        {1, 0, -6270}, {1, -4150, -6270}, {1, -8300, -6270}}));
  for (const Call& c : named(replay_, "play")) {
    EXPECT_EQ(std::vector<LONG>(c.clip, c.clip + 4), (std::vector<LONG>{0, 0, 4499, 6499}));
    EXPECT_EQ(c.page.sPageWidth, 4500);
    EXPECT_EQ(c.page.sPageHeight, 6500);
    EXPECT_EQ(c.page.sPaperWidth, 4606);   // 1,950 x 600 / 254
    EXPECT_EQ(c.page.sPaperHeight, 6614);  // 2,800 x 600 / 254
    EXPECT_EQ(c.page.sRotation, 90);
    EXPECT_EQ(c.page.sFeedDirection, 2);
  }
}

// An overlap as wide as the sheet leaves no step to cover the source with: no tiles. The
// replayed job is still closed, then dropped, and the job's end fails: its pages printed on no
// sheet. A sheet count the poster does not know is treated alike. (The start refuses all three.)
TEST_F(ImposeTest, PostersWithoutTilesFailTheJobsEnd) {
  struct Case {
    const char* name;
    BYTE sheets;
    SHORT overlap_x;
    SHORT overlap_y;
  };
  for (const Case& c : {Case{"overlap beyond the width", 64, 200, 10}, Case{"overlap beyond the height", 128, 15, 300},
                        Case{"unknown sheet count", 3, 15, 10}}) {
    SCOPED_TRACE(c.name);
    recorder_.calls.clear();
    pdev_ = std::make_unique<PDEV>();
    SetUp();
    poster(c.sheets);
    pdev_->devmode.dmpPosterOverlap800 = c.overlap_x;
    pdev_->devmode.dmpPosterOverlap = c.overlap_y;
    pdev_->devmode.dmpPosterSourceSize[2] = 10000;
    pdev_->devmode.dmpPosterSourceSize[3] = 10000;
    prints_ = false;
    run_job(2);
    EXPECT_EQ(names(replay_),
              (std::vector<std::string>{"job end", "control 101", "control 102", "abort", "terminate"}));
    EXPECT_FALSE(end_ok_);
    EXPECT_EQ(end_error_, static_cast<DWORD>(ERROR_CAN_NOT_COMPLETE));
    TearDown();
  }
}

// ---- Failures in the replay ------------------------------------------------------------------

// A replay step that fails ends the replay there: the back end's job is aborted so that the
// printer never takes what it sent for a finished job, nothing more is sent, and the job's end
// fails with the reason (the back end's status, or for the steps that answer without one, the
// error the failing call left).
TEST_F(ImposeTest, AFailedReplayStepAbortsTheReplayedJob) {
  struct Case {
    const char* name;
    std::function<void()> set_up;
    const char* failing;
    LONG result;
    DWORD error;
    std::vector<std::string> calls;
  };
  const auto reverse = [this] { pdev_->devmode.dmpOutputFlagR = 1; };
  const auto a_booklet = [this] { booklet(1, 0); };
  const auto a_poster = [this] { poster(4); };
  const std::vector<Case> cases = {
      {"reverse order", reverse, "control 100", 1, ERROR_GEN_FAILURE, {"job end", "control 100", "abort", "terminate"}},
      {"job start", a_poster, "control 101", DL_ERR_NOMEM, ERROR_NOT_ENOUGH_MEMORY,
       {"job end", "control 101", "abort", "terminate"}},
      {"sheet start", a_booklet, "control 103", DL_ERR_NOMEM, ERROR_NOT_ENOUGH_MEMORY,
       {"job end", "control 101", "control 103", "abort", "terminate"}},
      {"page played", a_booklet, "play", 1, ERROR_GEN_FAILURE,
       {"job end", "control 101", "control 103", "play", "abort", "terminate"}},
      {"sheet end", a_poster, "control 104", DL_ERR_WRITE, ERROR_WRITE_FAULT,
       {"job end", "control 101", "control 103", "play", "control 104", "abort", "terminate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_.calls.clear();
    pdev_ = std::make_unique<PDEV>();
    SetUp();
    c.set_up();
    recorder_.failing = c.failing;
    recorder_.failing_result = c.result;
    run_job(1);
    EXPECT_FALSE(end_ok_);
    EXPECT_EQ(end_error_, c.error);
    EXPECT_EQ(names(replay_), c.calls);
    TearDown();
  }
  // The job's end of the replay failing: its job is already closed, and the job's end fails.
  recorder_.calls.clear();
  pdev_ = std::make_unique<PDEV>();
  SetUp();
  booklet(1, 0);
  recorder_.failing = "control 102";
  recorder_.failing_result = DL_ERR_WRITE;
  run_job(1);
  EXPECT_FALSE(end_ok_);
  EXPECT_EQ(end_error_, DWORD{ERROR_WRITE_FAULT});
  ASSERT_GE(replay_.size(), 3u);
  EXPECT_EQ(replay_[replay_.size() - 3].name, "control 102");
}

// The poster is cut as its first page was set up, whatever the DEVMODE says by the job's end.
TEST_F(ImposeTest, PosterReplayTakesTheFirstPagesSetUp) {
  poster(2);
  pdev_->state |= pdev_state::kDocumentStarted;
  ASSERT_EQ(JobStartDoc(&context_, pdev_.get(), u"Doc", 7), 1);
  ASSERT_EQ(JobStartPage(&context_, pdev_.get()), 1);
  ASSERT_EQ(FinishSheet(&context_, pdev_.get()), 1);
  pdev_->devmode.dmpPosterSheetSize[3] = 3000;
  pdev_->devmode.dmpPosterPaper = 11;
  const size_t before = recorder_.calls.size();
  EXPECT_TRUE(JobEndDoc(&context_, pdev_.get(), JobEnd::Finished));
  replay_.assign(recorder_.calls.begin() + static_cast<std::ptrdiff_t>(before), recorder_.calls.end());
  EXPECT_EQ(tiles(), (std::vector<Tile>{{1, 0, 0}, {1, -4150, 0}}));
  EXPECT_EQ(pdev_->devmode.dmpPosterSheetSize[3], 4500);
  EXPECT_EQ(pdev_->devmode.dmpPosterPaper, 9);
}

// The recorded pages of a poster are set up as its sheets.
TEST_F(ImposeTest, PosterPagesAreRecordedOnTheSheetsSetUp) {
  poster(4);
  run_job(1);
  const std::vector<Call> starts = named(recorder_.calls, "page start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].page.sPageWidth, 4500);
  EXPECT_EQ(starts[0].page.sPageHeight, 6500);
  EXPECT_EQ(starts[0].page.sPaperWidth, 4606);
  EXPECT_EQ(starts[0].page.sRotation, 90);
  EXPECT_EQ(starts[0].page.wLayoutFlags, 1);
  EXPECT_EQ(starts[0].page.wPaperId, 9);
  EXPECT_EQ(starts[0].page.sFeedDirection, 2);
}

// ---- Geometry at enable -----------------------------------------------------------------------

TEST_F(ImposeTest, PosterScalingComesFromTheEngine) {
  for (const BYTE sheets : {2, 4, 8, 9, 16, 128}) {
    pdev_->devmode.dmpPoster = sheets;
    pdev_->devmode.dmpFitToPaper = 0;
    recorder_.calls.clear();
    ImposeGeometryInit(&context_, pdev_.get());
    EXPECT_EQ(pdev_->devmode.dmpFitToPaper, 1);
    EXPECT_EQ(pdev_->devmode.dmpScaleMode, 2);
    EXPECT_EQ(pdev_->devmode.dmpScalePercent, 250);
  }
  // 64-sheet free tiling is not scaled.
  pdev_->devmode.dmpPoster = 64;
  pdev_->devmode.dmpFitToPaper = 0;
  recorder_.calls.clear();
  ImposeGeometryInit(&context_, pdev_.get());
  EXPECT_TRUE(recorder_.calls.empty());
  EXPECT_EQ(pdev_->devmode.dmpFitToPaper, 0);
}

// A poster or booklet that cannot be laid out is refused at the document's start with
// ERROR_INVALID_PARAMETER, before the back end is asked for anything; one that can starts.
TEST_F(ImposeTest, AJobThatCannotBeImposedIsRefusedAtItsStart) {
  struct Case {
    const char* name;
    std::function<void(DRIVER_DEVMODE&)> set;
    bool starts;
  };
  const Case cases[] = {
      {"booklet", [this](DRIVER_DEVMODE&) { booklet(1, 0); }, true},
      // Halves of 4,960 dots less a gutter of 255 x 600 / 254 x 10 = 6,020 dots.
      {"gutter wider than the half sheet",
       [this](DRIVER_DEVMODE& dm) {
         booklet(1, 0);
         dm.dmpBookletGutterOn = 1;
         dm.dmpBookletGutter = 255;
       },
       false},
      {"unknown bundle", [this](DRIVER_DEVMODE&) { booklet(1, 7); }, false},
      {"booklet sheet without a size",
       [this](DRIVER_DEVMODE& dm) {
         booklet(1, 0);
         dm.dmpBookletSize[2] = dm.dmpBookletSize[3] = 0;
       },
       false},
      // Only bit 0 switches the booklet on.
      {"booklet flags without bit 0",
       [this](DRIVER_DEVMODE& dm) {
         booklet(1, 7);
         dm.dmpBooklet = 0x82;
       },
       true},
      {"four sheets", [this](DRIVER_DEVMODE&) { poster(4); }, true},
      // 200 mm is 4,724 dots, beyond the 4,500-dot sheet.
      {"grid overlap beyond the sheet",
       [this](DRIVER_DEVMODE& dm) {
         poster(4);
         dm.dmpPosterOverlap800 = 200;
       },
       false},
      {"free tiling",
       [this](DRIVER_DEVMODE& dm) {
         poster(64);
         dm.dmpPosterSourceSize[2] = dm.dmpPosterSourceSize[3] = 10000;
       },
       true},
      {"free tiling, overlap beyond the sheet's height",
       [this](DRIVER_DEVMODE& dm) {
         poster(128);
         dm.dmpPosterSourceSize[2] = dm.dmpPosterSourceSize[3] = 10000;
         dm.dmpPosterOverlap = 300;
       },
       false},
      {"free tiling without a source", [this](DRIVER_DEVMODE&) { poster(64); }, false},
      {"unknown sheet count", [this](DRIVER_DEVMODE&) { poster(3); }, false},
      // The engine's magnification read as a scale of none.
      {"poster scaled to nothing",
       [this](DRIVER_DEVMODE&) {
         poster(9);
         recorder_.poster_magnification = -300;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdev_ = std::make_unique<PDEV>();
    SetUp();
    // The application's page, A4 at 600 dpi, laid out as enable lays it out.
    pdev_->devmode.dmpSourceImageWidth = 4760;
    pdev_->devmode.dmpSourceImageHeight = 6815;
    c.set(pdev_->devmode);
    ImposeGeometryInit(&context_, pdev_.get());
    NupLayoutInit(&context_, pdev_.get());
    recorder_.calls.clear();
    SURFOBJ surface{};
    surface.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
    SetLastError(ERROR_SUCCESS);
    const BOOL started = DrvStartDoc(&context_, &surface, nullptr, 7);
    EXPECT_EQ(started != FALSE, c.starts);
    if (c.starts) {
      EXPECT_EQ(named(recorder_.calls, "initialize").size(), 1u);
      JobEndDoc(&context_, pdev_.get(), JobEnd::Finished);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      EXPECT_TRUE(recorder_.calls.empty());
    }
    NupLayoutRelease(&context_, pdev_.get());
    TearDown();
  }
}

TEST_F(ImposeTest, BookletGeometryByEdgeAndOrientation) {
  struct Case {
    const char* name;
    BYTE edge;
    SHORT orientation;
    BYTE gutter_on;
    SHORT sizes[4];
    SHORT assembled_width, assembled_height;
    SHORT booklet_orientation, booklet_rotation;
    BYTE binding;
    SHORT percent;
    BYTE gutter;
  };
  const Case cases[] = {
      // Halves side by side: 4,960 x 7,015 each; 496,000 / 4,760 = 104, 701,500 / 6,815 = 102.
      {"left edge, portrait pages", 1, 1, 0, {2970, 4200, 7015, 9920}, 4960, 7015, 5, 5, 3, 102, 0},
      // The sheet's orientation matches the pages': its sizes are exchanged.
      {"right edge, landscape pages", 2, 2, 0, {4200, 2970, 9920, 7015}, 3507, 9920, 2, 0, 3, 73, 0},
      // Halves one above the other, with a gutter of 5 x 600 / 254 x 10 = 110 dots:
      // (3,507 - 110) x 100 / 6,815 = 49.
      {"top edge with a gutter", 3, 2, 1, {2970, 4200, 7015, 9920}, 9920, 3507, 5, 5, 1, 49, 5},
      // Portrait pages bound at the bottom: the sheet turns (sizes exchanged, 270 degrees); halves
      // of 7,015 x 4,960: 701,500 / 4,760 = 147, 496,000 / 6,815 = 72.
      {"bottom edge, portrait pages", 4, 1, 0, {4200, 2970, 9920, 7015}, 7015, 4960, 1, 270, 1, 72, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdev_ = std::make_unique<PDEV>();
    SetUp();
    DRIVER_DEVMODE& dm = pdev_->devmode;
    booklet(c.edge, 0);
    dm.dmOrientation = c.orientation;
    dm.dmpBookletOrientation = 5;
    dm.dmpBookletRotation = 5;
    dm.dmpBookletGutterOn = c.gutter_on;
    dm.dmpBookletGutter = 5;
    dm.dmpDuplex = 1;
    dm.dmpDuplexMarginOn = 1;
    ImposeGeometryInit(&context_, pdev_.get());
    EXPECT_EQ(std::vector<SHORT>(dm.dmpBookletSize, dm.dmpBookletSize + 4),
              std::vector<SHORT>(c.sizes, c.sizes + 4));
    EXPECT_EQ(dm.dmpAssembledWidth, c.assembled_width);
    EXPECT_EQ(dm.dmpAssembledHeight, c.assembled_height);
    EXPECT_EQ(dm.dmpBookletOrientation, c.booklet_orientation);
    EXPECT_EQ(dm.dmpBookletRotation, c.booklet_rotation);
    EXPECT_EQ(dm.dmpBinding, c.binding);
    EXPECT_EQ(dm.dmpScalePercent, c.percent);
    EXPECT_EQ(dm.dmpBookletGutter, c.gutter);
    EXPECT_EQ(dm.dmpFitToPaper, 1);
    EXPECT_EQ(dm.dmpScaleMode, 2);
    EXPECT_EQ(dm.dmpDuplex, 0);
    EXPECT_EQ(dm.dmpDuplexMarginOn, 0);
    EXPECT_EQ(dm.dmpEtcFlags, 1);
    TearDown();
  }
}

}  // namespace
