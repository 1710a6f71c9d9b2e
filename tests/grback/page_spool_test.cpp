// The page spool: pages replayed newest first print as the pages printed in reverse, sheet
// replay places spooled pages by offset and clip, the spool file's name and life, the
// controls, and the failures that must not lose a page quietly.
#include <winplat/testing/faults.h>

#include <algorithm>
#include <string>
#include <utility>

#include "qumoc/decoder.h"
#include "recording_job.h"

namespace pdl {
namespace {

using recording_test::Drawing;
using recording_test::kOverlayPath;
using recording_test::SamplePage;
using winplat::testing::Fault;

constexpr LONG kHalf = drawing_test::kPageWidth / 2;

// Every command of every copy of the job's stream, as lines.
std::vector<std::string> stream_listing(const std::vector<BYTE>& bytes) {
  const qumoc::Stream stream = qumoc::decode_stream(bytes);
  std::vector<std::string> lines;
  if (!stream.clean()) lines.push_back("not clean: " + qumoc::render_listing(stream));
  for (const qumoc::Copy& copy : stream.copies) {
    for (const qumoc::Command& command : copy.commands) lines.push_back(qumoc::render_command(command));
    lines.push_back(copy.closed ? "-- copy closed" : "-- copy open");
  }
  return lines;
}

Drawing fill(LONG left, LONG top, DWORD colour) {
  return [=](DLINSTANCE* h) {
    const DLATTRIB attrib = drawing_test::kCopy;
    const DLBRUSH solid{0, 0, 0, 0, colour, 0x00FFFFFF, 1, 0, nullptr};
    const DLRECT r{left, top, left + 180, top + 40};
    DlFillRect(h, &r, &solid, &attrib, nullptr);
  };
}

class PageSpoolTest : public recording_test::RecordingJob {
 protected:
  // Spools the pages; the job is ended (the writing side closed).
  void spool(const std::vector<std::pair<DLPAGEINFO, Drawing>>& pages, DWORD job_number = 0,
             const DLJOBINFO& job = job_info()) {
    open(DL_KIND_SPOOL, nullptr, job_number);
    ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
    for (const auto& [page, draw] : pages) {
      ASSERT_EQ(DlPageStart(instance_, &page), DL_OK);
      draw(instance_);
      ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
    }
    ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  }

  // The printer's stream of the job once the handle is closed.
  std::vector<std::string> printed() {
    close();
    return stream_listing(root_.job_bytes(kPrinterName, job_));
  }

  // The pages printed directly by a printer-stream context, in the order given.
  std::vector<std::string> print_directly(const std::vector<std::pair<DLPAGEINFO, Drawing>>& pages,
                                          const DLJOBINFO& job = job_info()) {
    open(DL_KIND_PRINTER);
    EXPECT_EQ(DlJobStart(instance_, &job), DL_OK);
    for (const auto& [page, draw] : pages) {
      EXPECT_EQ(DlPageStart(instance_, &page), DL_OK);
      draw(instance_);
      EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
    }
    EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
    return printed();
  }

  static DLPAGEINFO page_with_paper(WORD paper, SHORT rotation = 0) {
    DLPAGEINFO page = page_info(rotation);
    page.wPaperId = paper;
    return page;
  }
};

TEST_F(PageSpoolTest, ReplayPrintsThePagesInReverse) {
  SamplePage sample;
  const std::vector<std::pair<DLPAGEINFO, Drawing>> pages = {
      {page_with_paper(9), fill(10, 10, 0x000000FF)},
      {page_with_paper(8, 90), [&sample](DLINSTANCE* h) { sample.draw(h); }},
      {page_with_paper(5), fill(30, 200, 0x00FF0000)},
  };
  spool(pages);
  EXPECT_EQ(DlControl(instance_, DL_CTRL_REPLAY, nullptr, 0), 0);
  const auto replayed = printed();
  const auto expected = print_directly({pages[2], pages[1], pages[0]});
  EXPECT_GT(expected.size(), 60u);
  EXPECT_EQ(replayed, expected);
}

TEST_F(PageSpoolTest, BookletSheetPlacesTwoSpooledPages) {
  std::vector<std::pair<DLPAGEINFO, Drawing>> pages;
  for (LONG k = 1; k <= 4; ++k)
    pages.push_back({page_info(0), fill(20, 20 + 10 * k, 0x00000010 * static_cast<DWORD>(k))});
  spool(pages);
  const DLJOBINFO job = job_info();
  const DLPAGEINFO sheet = page_info(0);
  ASSERT_EQ(DlControl(instance_, DL_CTRL_JOBSTART, &job, 0), DL_OK);
  ASSERT_EQ(DlControl(instance_, DL_CTRL_PAGESTART, &sheet, 0), DL_OK);
  const LONG left_offset[2] = {0, 0};
  const LONG left_clip[4] = {0, 0, kHalf - 1, drawing_test::kPageHeight - 1};
  const LONG right_offset[2] = {kHalf, 0};
  const LONG right_clip[4] = {kHalf, 0, drawing_test::kPageWidth - 1, drawing_test::kPageHeight - 1};
  EXPECT_EQ(DlPlayOverlay(instance_, nullptr, nullptr, 4, left_offset, left_clip, 0), 0);
  EXPECT_EQ(DlPlayOverlay(instance_, nullptr, nullptr, 1, right_offset, right_clip, 0), 0);
  ASSERT_EQ(DlControl(instance_, DL_CTRL_PAGEEND, nullptr, 0), DL_OK);
  // A page that was never spooled is a blank half.
  ASSERT_EQ(DlControl(instance_, DL_CTRL_PAGESTART, &sheet, 0), DL_OK);
  EXPECT_EQ(DlPlayOverlay(instance_, nullptr, nullptr, 7, left_offset, left_clip, 0), 0);
  ASSERT_EQ(DlControl(instance_, DL_CTRL_PAGEEND, nullptr, 0), DL_OK);
  ASSERT_EQ(DlControl(instance_, DL_CTRL_JOBEND, nullptr, 0), DL_OK);
  const auto replayed = printed();
  const auto expected = print_directly({{sheet,
                                         [](DLINSTANCE* h) {
                                           fill(20, 60, 0x40)(h);
                                           fill(20 + kHalf, 30, 0x10)(h);
                                         }},
                                        {sheet, [](DLINSTANCE*) {}}});
  EXPECT_EQ(replayed, expected);
}

TEST_F(PageSpoolTest, SpoolFileIsNamedByTheJobNumberAndRemovedAtTheEnd) {
  const std::pair<DWORD, const char16_t*> names[] = {{0x12345, u"C:\\work\\cnv12345.cnv"},
                                                     {0x123456, u"C:\\work\\cnv23456.cnv"},
                                                     {0x1A2B3C, u"C:\\work\\cnvA2B3C.cnv"}};
  for (const bool abort : {false, true}) {
    for (const auto& [number, path] : names) {
      SCOPED_TRACE(std::to_string(number) + (abort ? " aborted" : " terminated"));
      open(DL_KIND_SPOOL, nullptr, number);
      const DLJOBINFO job = job_info();
      ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
      EXPECT_TRUE(file_exists(path));
      if (abort) {
        EXPECT_EQ(DlAbort(instance_), DL_ERR_ABORTED);
        EXPECT_FALSE(file_exists(path));
      }
      close();
      EXPECT_FALSE(file_exists(path));
    }
  }
}

// Another job whose number gives the same file name cannot take the file over while the
// first job spools into it.
TEST_F(PageSpoolTest, SecondJobOfTheSameNameCannotTakeTheFile) {
  const DLPAGEINFO page = page_info(0);
  open(DL_KIND_SPOOL, nullptr, 0x00005);
  const DLJOBINFO job = job_info();
  ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
  ASSERT_EQ(DlPageStart(instance_, &page), DL_OK);
  fill(10, 10, 0x20)(instance_);

  DLINITINFO init{DL_KIND_SPOOL, 5, budgets_, printer_, 0x100005, recording_test::kWorkDir, nullptr};
  DLINSTANCE* other = DlInitialize(&init);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(DlJobStart(other, &job), DL_ERR_OUTPUT);
  EXPECT_EQ(DlTerminate(other), DL_OK);

  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  EXPECT_EQ(DlControl(instance_, DL_CTRL_REPLAY, nullptr, 0), 0);
  const auto replayed = printed();
  EXPECT_EQ(replayed, print_directly({{page, fill(10, 10, 0x20)}}));
}

TEST_F(PageSpoolTest, ControlsBeforeAndAfterTheFirstPageEnd) {
  const DLPAGEINFO page = page_info(0);
  for (const bool early : {true, false}) {
    SCOPED_TRACE(early ? "copies before the first page end" : "copies after it");
    open(DL_KIND_SPOOL);
    const DLJOBINFO job = job_info();
    ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
    const SHORT copies = 3;
    for (int p = 0; p < 2; ++p) {
      if (p == (early ? 0 : 1)) {
        EXPECT_EQ(DlControl(instance_, DL_CTRL_COPIES, &copies, 0), 0);
      }
      ASSERT_EQ(DlPageStart(instance_, &page), DL_OK);
      const DLRECT r{0, 0, 5, 5};
      // Clip numbers start again on every page.
      EXPECT_EQ(DlClipPath(instance_, 1, 2, reinterpret_cast<const DLPOINT*>(&r), nullptr),
                reinterpret_cast<HDLCLIP>(1));
      ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
    }
    ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
    EXPECT_EQ(DlControl(instance_, DL_CTRL_REPLAY, nullptr, 0), 0);
    close();
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinterName, job_));
    ASSERT_FALSE(stream.copies.empty());
    EXPECT_EQ(stream.copies[0].commands[0].value("copies"), early ? 3 : 1);
  }
}

// A page that the spool cannot keep in its list fails the job: it is never left out of the
// print while the replay reports success.
TEST_F(PageSpoolTest, PageThatCannotBeKeptFailsTheJob) {
  open(DL_KIND_SPOOL);
  const DLJOBINFO job{1, 0, 0, 0, 0, 1, nullptr, 0, 0, 0, nullptr};  // nothing of it to copy
  ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
  const DLPAGEINFO page = page_info(0);
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  EXPECT_EQ(DlPageStart(instance_, &page), DL_ERR_NOMEM);
  winplat::testing::clear_faults();
  EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_ERR_NOMEM);
  EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_ERR_NOMEM);
  EXPECT_EQ(DlControl(instance_, DL_CTRL_REPLAY, nullptr, 0), 1);
}

TEST_F(PageSpoolTest, FailedWriteFailsTheReplay) {
  open(DL_KIND_SPOOL);
  const DLJOBINFO job = job_info();
  ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
  const DLPAGEINFO page = page_info(0);
  ASSERT_EQ(DlPageStart(instance_, &page), DL_OK);
  const DLATTRIB attrib = drawing_test::kCopy;
  winplat::testing::fail_nth_call(Fault::WriteFile, 1);
  EXPECT_EQ(DlPixel(instance_, 3, 3, &attrib), DL_ERR_WRITE);
  EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_ERR_WRITE);
  EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_ERR_WRITE);
  EXPECT_EQ(DlControl(instance_, DL_CTRL_REPLAY, nullptr, 0), 1);
  EXPECT_EQ(DlControl(instance_, DL_CTRL_JOBSTART, &job, 0), DL_ERR_WRITE);
}

// An allocation, a read of the spool file or a write to the printer that fails anywhere in the
// replay: the replay either prints the pages as they print directly or fails, and then the
// printer never receives a finished job (the copy is left open, or carries the abort command).
// An image whose rows cannot be loaded fails it too: the page is the document, not an overlay.
TEST_F(PageSpoolTest, ReplayThatLosesAnythingFails) {
  SamplePage sample;
  const std::vector<std::pair<DLPAGEINFO, Drawing>> pages = {
      {page_with_paper(9), [&sample](DLINSTANCE* h) { sample.draw(h); }},
      {page_with_paper(5), fill(30, 200, 0x00FF0000)},
  };
  const auto expected = print_directly({pages[1], pages[0]});
  for (const Fault kind : {Fault::GlobalAlloc, Fault::ReadFile, Fault::WritePrinter}) {
    spool(pages);
    winplat::testing::clear_faults();
    ASSERT_EQ(DlControl(instance_, DL_CTRL_REPLAY, nullptr, 0), 0);
    const unsigned calls = winplat::testing::call_count(kind);
    ASSERT_EQ(printed(), expected);
    ASSERT_GT(calls, 0u);
    for (unsigned n = 1; n <= calls; ++n) {
      SCOPED_TRACE(testing::Message() << "call " << n << " of " << calls << " of fault kind " << int(kind));
      spool(pages);
      winplat::testing::fail_nth_call(kind, n);
      const LONG replayed = DlControl(instance_, DL_CTRL_REPLAY, nullptr, 0);
      winplat::testing::clear_faults();
      const auto listing = printed();
      if (replayed == 0) {
        EXPECT_EQ(listing, expected);
      } else {
        EXPECT_EQ(replayed, 1);
        const bool finished = std::find(listing.begin(), listing.end(), "-- copy closed") != listing.end() &&
                              std::none_of(listing.begin(), listing.end(),
                                           [](const std::string& line) { return line.starts_with("D6"); });
        EXPECT_FALSE(finished) << testing::PrintToString(listing);
      }
    }
  }
}

TEST_F(PageSpoolTest, OverlayPlayedOntoASpooledPageIsRecordedWithIt) {
  ASSERT_EQ(record({fill(0, 0, 0x30)}), DL_OK);
  const DLPAGEINFO page = page_info(0);
  const LONG offset[2] = {100, 50};
  spool({{page, [&](DLINSTANCE* h) {
            EXPECT_EQ(DlPlayOverlay(h, &page, kOverlayPath, 1, offset, nullptr, 0), 0);
            fill(10, 300, 0x40)(h);
          }}});
  EXPECT_EQ(DlControl(instance_, DL_CTRL_REPLAY, nullptr, 0), 0);
  const auto replayed = printed();
  EXPECT_EQ(replayed, print_directly({{page, [](DLINSTANCE* h) {
                                         fill(100, 50, 0x30)(h);
                                         fill(10, 300, 0x40)(h);
                                       }}}));
}

TEST_F(PageSpoolTest, NothingSpooledReplaysNothing) {
  spool({});
  EXPECT_EQ(DlControl(instance_, DL_CTRL_REPLAY, nullptr, 0), 0);
  close();
  EXPECT_TRUE(root_.job_bytes(kPrinterName, job_).empty());
}

}  // namespace
}  // namespace pdl
