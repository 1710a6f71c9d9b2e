// Settings the driver is handed as they are, whatever the engine would have held them to: a job
// it cannot lay out, a page selection of no page, or a sheet that cannot take its watermark's
// tiles is refused at the document's start with ERROR_INVALID_PARAMETER before the back end is
// asked for anything; a job it can make starts; and a document whose selection leaves none of
// its pages is never ended as a complete, empty job.
#include "poster_booklet_fixture.h"

#include "fixtures/printable_rows.h"

#include "grfront/imposition/impose.h"
#include "grfront/imposition/nup_layout.h"
#include "grfront/job/watermark.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using impose_test::Call;

class JobStartRefusal : public impose_test::Fixture {
 protected:
  // A4 at 600 dpi: the application's page and the sheet's printable area alike.
  void a4_page(DRIVER_DEVMODE& dm) {
    dm.dmpSourceImageWidth = 4760;
    dm.dmpSourceImageHeight = 6815;
    dm.dmpAssembledWidth = 4760;
    dm.dmpAssembledHeight = 6815;
    dm.dmpOutputPaperWidth = 2100;
    dm.dmpOutputPaperHeight = 2970;
  }
  // A fresh PDEV set up as enable sets it up, from the settings `set` gives.
  void enable(const std::function<void(DRIVER_DEVMODE&)>& set) {
    pdev_ = std::make_unique<PDEV>();
    SetUp();
    a4_page(pdev_->devmode);
    set(pdev_->devmode);
    pdev_->watermark = pdev_->devmode.dmpWatermark != 0 ? 1 : 0;
    ImposeGeometryInit(&context_, pdev_.get());
    NupLayoutInit(&context_, pdev_.get());
    recorder_.calls.clear();
    surface_ = SURFOBJ{};
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
  }
  void disable() {
    NupLayoutRelease(&context_, pdev_.get());
    TearDown();
  }

  SURFOBJ surface_{};
};

// Each layout of the sheet-layout table starts; a combination the table does not hold, a cell
// too small for a dot of the page and a zoom past the printer's 16-bit page are refused. A
// sixteen-sheet poster magnified past 16 bits is not: its page is cut into sheets as its tiles are
// played. (Copies, page selections and a tiled watermark's steps are the shared table's, below.)
TEST_F(JobStartRefusal, RefusedAtTheStartIsWhatTheDriverCannotMake) {
  struct Case {
    std::string name;
    std::function<void(DRIVER_DEVMODE&)> set;
    bool starts;
  };
  const auto free_tiling = [](SHORT overlap_mm) {
    return [=](DRIVER_DEVMODE& dm) {
      dm.dmpPoster = 64;
      dm.dmpPosterSheetSize[2] = 3300;
      dm.dmpPosterSheetSize[3] = 2300;
      dm.dmpPosterSourceSize[2] = 6000;
      dm.dmpPosterSourceSize[3] = 4000;
      dm.dmpPosterOverlap800 = overlap_mm;
      dm.dmpPosterOverlap = overlap_mm;
    };
  };
  const auto nup = [](BYTE across, BYTE down, BYTE n299, BYTE order) {
    return [=](DRIVER_DEVMODE& dm) {
      dm.dmpNup = 1;
      dm.dmpNupAcross = across;
      dm.dmpNupDown = down;
      dm.dmpNup299 = n299;
      dm.dmpNupOrder = order;
    };
  };
  const auto tiled_watermark = [](SHORT cx, SHORT cy) {
    return [=](DRIVER_DEVMODE& dm) {
      dm.dmpWatermark = 1;
      dm.dmpWatermarkPages = 1;
      dm.dmpWatermarkPosition = kWatermarkTiled;
      dm.dmpWatermarkCx = cx;
      dm.dmpWatermarkCy = cy;
    };
  };
  std::vector<Case> cases = {
      {"plain", [](DRIVER_DEVMODE&) {}, true},
      // across, down, n299, order of the layout table's rows.
      {"one cell", nup(1, 1, 0, 1), true},
      {"side by side, left first", nup(2, 1, 0, 4), true},
      {"side by side, right first", nup(2, 1, 0, 3), true},
      {"one above the other, top first", nup(1, 2, 0, 1), true},
      {"one above the other, bottom first", nup(2, 1, 0, 2), true},
      {"four in rows from the top left", nup(2, 2, 1, 4), true},
      {"four in rows from the top right", nup(2, 2, 1, 3), true},
      {"four in columns from the top left", nup(2, 2, 4, 1), true},
      {"four in columns from the top right", nup(2, 2, 3, 1), true},
      {"two across, order 1", nup(2, 1, 4, 1), false},
      {"one across two down, order 4", nup(1, 2, 0, 4), false},
      {"four in columns, order 2", nup(2, 2, 4, 2), false},
      {"four in columns, order 3", nup(2, 2, 4, 3), false},
      {"four in columns, order 4", nup(2, 2, 4, 4), false},
      {"three across", nup(3, 1, 0, 4), false},
      // Cells of (20 / 2 - 7) = 3 dots square hold no dot of an A4 page.
      {"four cells on a sheet of 20 dots",
       [&](DRIVER_DEVMODE& dm) {
         nup(2, 2, 1, 4)(dm);
         dm.dmpAssembledWidth = dm.dmpAssembledHeight = 20;
       },
       false},
      // 6,815 x 552 / 100 = 37,618 dots, past the printer's 16-bit page.
      {"zoom of 552 %",
       [](DRIVER_DEVMODE& dm) {
         dm.dmpFitToPaper = 1;
         dm.dmpScaleMode = 2;
         dm.dmpScalePercent = 552;
       },
       false},
      {"sixteen sheets magnified 552 %",
       [this](DRIVER_DEVMODE& dm) {
         dm.dmpPoster = 16;
         dm.dmpPosterSheetSize[0] = 4200;
         dm.dmpPosterSheetSize[1] = 2970;
         dm.dmpPosterSheetSize[2] = 9680;
         dm.dmpPosterSheetSize[3] = 6780;
         dm.dmpPosterPaper = 8;
         dm.dmpPosterOrientation = 1;
         recorder_.poster_magnification = 552;
       },
       true},
      // Free tiling of a 4,000 x 6,000 dot source on 2,300 x 3,300 dot sheets: the pages' widest
      // overlap (30 mm, 700 dots at 600 dpi) starts; 97 mm (2,290 dots) leaves a step of 10 dots
      // and 400 x 3 sheets, and is refused.
      {"free tiling with a 30 mm overlap", free_tiling(30), true},
      {"free tiling with a 97 mm overlap", free_tiling(97), false},
      // Placed once, whatever its extent.
      {"watermark of one dot in the centre",
       [&](DRIVER_DEVMODE& dm) {
         tiled_watermark(1, 1)(dm);
         dm.dmpWatermarkPosition = 0;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    enable(c.set);
    SetLastError(ERROR_SUCCESS);
    const BOOL started = DrvStartDoc(&context_, &surface_, nullptr, 7);
    EXPECT_EQ(started != FALSE, c.starts);
    if (c.starts) {
      EXPECT_EQ(named(recorder_.calls, "initialize").size(), 1u);
      JobEndDoc(&context_, pdev_.get(), JobEnd::Finished);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      EXPECT_TRUE(recorder_.calls.empty());
    }
    disable();
  }
}

// The records at the edges of what the driver refuses, from the table the hold's tests and the
// jobs read too (copies past what the pages give, both page selections at once, a tiled
// watermark's steps under a hundredth of a square inch): handed to the driver as they are, each
// starts or is refused before the back end is asked for anything.
TEST_F(JobStartRefusal, TheSharedTableStartsOrIsRefused) {
  for (const printable_rows::Row& row : printable_rows::rows()) {
    SCOPED_TRACE(row.name);
    enable([&](DRIVER_DEVMODE& dm) { printable_rows::apply(row, dm); });
    SetLastError(ERROR_SUCCESS);
    const BOOL started = DrvStartDoc(&context_, &surface_, nullptr, 7);
    EXPECT_EQ(started != FALSE, row.driver_starts);
    if (row.driver_starts) {
      EXPECT_EQ(named(recorder_.calls, "initialize").size(), 1u);
      JobEndDoc(&context_, pdev_.get(), JobEnd::Finished);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
      EXPECT_TRUE(recorder_.calls.empty());
    }
    disable();
  }
}

// Odd or even pages only: a document with a page of the selection prints it and ends; one whose
// only page is of the other kind prints nothing and is dropped, not ended, and its end fails.
TEST_F(JobStartRefusal, APageSelectionThatLeavesNoPageFailsTheDocument) {
  struct Case {
    const char* name;
    BYTE duplex;
    int pages;
    size_t printed;
  };
  for (const Case& c : {Case{"odd pages only, one page", 0x9, 1, 1}, Case{"even pages only, two pages", 0x11, 2, 1},
                        Case{"even pages only, one page", 0x11, 1, 0}}) {
    SCOPED_TRACE(c.name);
    enable([&](DRIVER_DEVMODE& dm) { dm.dmpDuplex = c.duplex; });
    ASSERT_TRUE(DrvStartDoc(&context_, &surface_, nullptr, 7));
    for (int page = 0; page < c.pages; ++page) {
      ASSERT_TRUE(DrvStartPage(&context_, &surface_));
      ASSERT_TRUE(DrvSendPage(&context_, &surface_));
    }
    SetLastError(ERROR_SUCCESS);
    const BOOL ended = DrvEndDoc(&context_, &surface_, 0);
    EXPECT_EQ(named(recorder_.calls, "page start").size(), c.printed);
    EXPECT_EQ(ended != FALSE, c.printed != 0);
    EXPECT_EQ(named(recorder_.calls, "job end").size(), c.printed != 0 ? 1u : 0u);
    EXPECT_EQ(named(recorder_.calls, "abort").size(), c.printed != 0 ? 0u : 1u);
    if (c.printed == 0) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    disable();
  }
}

}  // namespace
