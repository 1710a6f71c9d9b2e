// The job code against recording stand-ins for the back end and the constraint engine: the
// memory table row handed to the back end, two-sided sheets (pairing points, blank back sides,
// back-side rotation, bindings asked of the engine), a cancelled document, and the restart of a
// running job when a reset changes what the printer takes per job.
#include "grfront/job/job_control.h"

#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- Recording stand-ins ------------------------------------------------------------------

struct Recorder {
  std::vector<std::string> calls;  // back-end calls in order
  std::vector<DLPAGEINFO> pages;   // the records DlPageStart received
  std::vector<std::vector<BYTE>> page_attributes;
  std::vector<int> stages;  // UI_filter stages
  std::vector<std::vector<int>> bindings;  // UI_getduplexbind: type, binding, flag
  int binding_answer = 3;
  int page_starts_before_failure = -1;  // fail the page start after this many; -1 never
  int overlay_handshakes = 0;            // UI_execoverlay calls
  // What UI_filter changes in the DEVMODE it is handed at a stage; nothing when NULL.
  void (*filter_change)(DRIVER_DEVMODE*, INT) = nullptr;
};
Recorder* g_recorder = nullptr;
DLINSTANCE* const kInstance = reinterpret_cast<DLINSTANCE*>(0x1000);

DLINSTANCE* WINAPI fake_initialize(DLINITINFO*) {
  g_recorder->calls.emplace_back("initialize");
  return kInstance;
}
LONG WINAPI fake_terminate(DLINSTANCE*) {
  g_recorder->calls.emplace_back("terminate");
  return DL_OK;
}
LONG WINAPI fake_job_start(DLINSTANCE*, const DLJOBINFO*) {
  g_recorder->calls.emplace_back("job start");
  return DL_OK;
}
LONG WINAPI fake_job_end(DLINSTANCE*, const DLATTRBYTES*) {
  g_recorder->calls.emplace_back("job end");
  return DL_OK;
}
LONG WINAPI fake_abort(DLINSTANCE*) {
  g_recorder->calls.emplace_back("abort");
  return DL_ERR_ABORTED;
}
LONG WINAPI fake_page_start(DLINSTANCE*, const DLPAGEINFO* page) {
  Recorder& r = *g_recorder;
  if (r.page_starts_before_failure == 0) return DL_ERR_OUTPUT;
  if (r.page_starts_before_failure > 0) --r.page_starts_before_failure;
  const bool kept = page->sAttrCount > 0 && page->pAttr[page->sAttrCount - 1] == 'a';
  r.calls.push_back("page start " + std::to_string(page->wPaperId) + (kept ? " blank" : ""));
  r.pages.push_back(*page);
  r.page_attributes.emplace_back(page->pAttr, page->pAttr + page->sAttrCount);
  return DL_OK;
}
LONG WINAPI fake_page_end(DLINSTANCE*, const DLATTRBYTES*) {
  g_recorder->calls.emplace_back("page end");
  return DL_OK;
}
LONG WINAPI fake_play_overlay(DLINSTANCE*, const DLPAGEINFO*, LPCWSTR path, WORD, const LONG*, const LONG*, WORD) {
  const auto& calls = g_recorder->calls;
  const auto pages = std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.rfind("page start", 0) == 0;
  });
  g_recorder->calls.push_back("overlay " + std::string(path[0] == u'o' ? "o" : "?") + " on page " +
                              std::to_string(pages));
  return DL_OK;
}
LONG WINAPI fake_control(DLINSTANCE*, WORD code, const void*, DWORD) {
  g_recorder->calls.push_back("control " + std::to_string(code));
  return DL_OK;
}
DRIVER_DEVMODE* WINAPI fake_filter(DRIVER_DEVMODE* devmode, INT stage) {
  g_recorder->stages.push_back(stage);
  if (g_recorder->filter_change != nullptr) g_recorder->filter_change(devmode, stage);
  return devmode;
}
DRIVER_DEVMODE* WINAPI fake_execoverlay(DRIVER_DEVMODE* devmode, HANDLE) {
  ++g_recorder->overlay_handshakes;
  return devmode;
}
INT WINAPI fake_getduplexbind(DRIVER_DEVMODE*, INT type, INT binding, INT flag) {
  g_recorder->bindings.push_back({type, binding, flag});
  return g_recorder->binding_answer;
}

template <typename Function>
FARPROC entry(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

class JobFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kDriverModuleVersion), 1);
    g_recorder = &recorder_;
    back_end_table_[DL_SLOT_INITIALIZE] = entry(fake_initialize);
    back_end_table_[DL_SLOT_TERMINATE] = entry(fake_terminate);
    back_end_table_[DL_SLOT_JOBSTART] = entry(fake_job_start);
    back_end_table_[DL_SLOT_JOBEND] = entry(fake_job_end);
    back_end_table_[DL_SLOT_ABORT] = entry(fake_abort);
    back_end_table_[DL_SLOT_PAGESTART] = entry(fake_page_start);
    back_end_table_[DL_SLOT_PAGEEND] = entry(fake_page_end);
    back_end_table_[DL_SLOT_CONTROL] = entry(fake_control);
    back_end_table_[DL_SLOT_PLAYOVERLAY] = entry(fake_play_overlay);
    engine_table_[UI_SLOT_FILTER] = entry(fake_filter);
    engine_table_[UI_SLOT_EXECOVERLAY] = entry(fake_execoverlay);
    engine_table_[UI_SLOT_GETDUPLEXBIND] = entry(fake_getduplexbind);
    data_ = std::make_unique<DeviceData>();
    data_->memory_row_count = 1;
    data_->band_value = 128;
    context_.modules[kModuleSlotBackEnd].table = back_end_table_;
    context_.modules[kModuleSlotEngine].table = engine_table_;
    context_.device_data = data_.get();
    pdev_ = new_pdev();
  }
  void TearDown() override {
    for (PDEV* pdev : {pdev_.get(), other_.get()}) {
      if (pdev != nullptr) JobFreeKeptPage(pdev);
    }
    g_recorder = nullptr;
    heap_reset_for_tests();
  }

  static std::unique_ptr<PDEV> new_pdev() {
    auto pdev = std::make_unique<PDEV>();
    DRIVER_DEVMODE& dm = pdev->devmode;
    dm.dmOrientation = 1;
    dm.dmPaperSize = 9;
    dm.dmpOutputPaper = 9;
    dm.dmPrintQuality = 600;
    dm.dmCopies = 1;
    return pdev;
  }

  // A job in progress on the PDEV, as DrvStartDoc leaves it.
  void start_job(PDEV* pdev) {
    pdev->state |= pdev_state::kDocumentStarted;
    ASSERT_EQ(JobStartDoc(&context_, pdev, u"Job", 7), 1);
  }
  // One page as DrvStartPage and DrvSendPage run it, on the given paper and orientation.
  void page(SHORT paper = 9, SHORT orientation = 1) {
    DRIVER_DEVMODE& dm = pdev_->devmode;
    dm.dmPaperSize = paper;
    dm.dmpOutputPaper = paper;
    dm.dmOrientation = orientation;
    ASSERT_EQ(JobStartPage(&context_, pdev_.get()), 1);
    ASSERT_EQ(FinishSheet(&context_, pdev_.get()), 1);
  }
  std::vector<std::string> calls_after_job_start() const {
    std::vector<std::string> out(recorder_.calls.begin() + 2, recorder_.calls.end());
    return out;
  }

  Recorder recorder_;
  FARPROC back_end_table_[DL_SLOT_COUNT] = {};
  FARPROC engine_table_[UI_SLOT_COUNT] = {};
  std::unique_ptr<DeviceData> data_;
  DRIVER_CONTEXT context_{};
  std::unique_ptr<PDEV> pdev_;
  std::unique_ptr<PDEV> other_;
};

// ---- Lookups ------------------------------------------------------------------------------

TEST(JobControlTest, MemoryConfigLookupTakesTheKeyedRowOrTheFirst) {
  auto data = std::make_unique<DeviceData>();
  data->memory_row_count = 2;
  const DWORD rows[2][kMemoryRowValues] = {{8192, 11, 12, 13, 14, 15}, {16384, 21, 22, 23, 24, 25}};
  std::memcpy(data->memory_table, rows, sizeof rows);
  PDEV* none = nullptr;
  EXPECT_EQ(MemoryConfigLookup(data.get(), none, 16384, nullptr), 5);

  DWORD out[5] = {};
  EXPECT_EQ(MemoryConfigLookup(data.get(), none, 16384, out), 5);
  EXPECT_EQ(std::vector<DWORD>(out, out + 5), (std::vector<DWORD>{22, 21, 23, 24, 25}));
  // A size not in the table takes the first row.
  EXPECT_EQ(MemoryConfigLookup(data.get(), none, 4096, out), 5);
  EXPECT_EQ(std::vector<DWORD>(out, out + 5), (std::vector<DWORD>{12, 11, 13, 14, 15}));
}

// ---- Back-side rotation -------------------------------------------------------------------

TEST(JobControlTest, BackSideRotationTurnsTheMarkedOrientations) {
  auto pdev = std::make_unique<PDEV>();
  pdev->page_number = 1;
  pdev->devmode.dmp765 = 0x1;
  EXPECT_EQ(BackSideRotation(pdev.get(), 0, 1), 180);
  EXPECT_EQ(BackSideRotation(pdev.get(), 270, 1), 90);
  EXPECT_EQ(BackSideRotation(pdev.get(), 90, 2), 90);
  pdev->devmode.dmp765 = 0x2;
  EXPECT_EQ(BackSideRotation(pdev.get(), 90, 2), 270);
  EXPECT_EQ(BackSideRotation(pdev.get(), 90, 1), 90);
}

// The back side (even page) of a set-up-tracking two-sided job is corrected for the binding;
// front sides, and jobs whose set-up varies (every page has its own sheet), are not.
TEST(JobControlTest, BackSideRotationCorrectsBackSidesForTheBinding) {
  struct Case {
    SHORT orientation;
    SHORT rotation;
    BYTE binding;
    SHORT expected;
  };
  const Case cases[] = {
      {1, 0, 1, 0},     {1, 0, 2, 180},  // portrait, unrotated: only the short-edge bindings turn
      {2, 90, 1, 270},  {2, 90, 3, 90},  // landscape, rotated
      {1, 270, 4, 90},  {1, 270, 2, 270},  // portrait, rotated
      {2, 0, 1, 180},   {2, 0, 2, 0},      // landscape, unrotated
  };
  auto pdev = std::make_unique<PDEV>();
  pdev->devmode.dmpDuplex = 0x2;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", rotation " << c.rotation
                                    << ", binding " << int{c.binding});
    pdev->devmode.dmpBinding = c.binding;
    pdev->setup_varies = 0;
    pdev->page_number = 2;
    EXPECT_EQ(BackSideRotation(pdev.get(), c.rotation, c.orientation), c.expected);
    pdev->page_number = 3;
    EXPECT_EQ(BackSideRotation(pdev.get(), c.rotation, c.orientation), c.rotation);
    pdev->page_number = 2;
    pdev->setup_varies = 1;
    EXPECT_EQ(BackSideRotation(pdev.get(), c.rotation, c.orientation), c.rotation);
  }
}

// ---- Two-sided sheets ---------------------------------------------------------------------

// A two-sided job whose last sheet has a front side only: a reverse-order job prints the blank
// back side from the kept page record (its attribute bytes closed by "a"); any other job only
// counts it.
TEST_F(JobFixture, LastSheetWithAFrontSideOnlyGetsItsBlankBackSideAtJobEnd) {
  struct Case {
    int pages;
    BYTE reverse;
    bool blank_sent;
    DWORD page_number_after;
  };
  for (const Case& c : {Case{3, 1, true, 5}, Case{3, 0, false, 5}, Case{2, 1, false, 3}}) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages, reverse " << int{c.reverse});
    recorder_ = Recorder{};
    pdev_ = new_pdev();
    pdev_->devmode.dmpDuplex = 0x1;
    pdev_->devmode.dmpOutputFlagR = c.reverse;
    start_job(pdev_.get());
    for (int i = 0; i < c.pages; ++i) page();
    EXPECT_TRUE(JobEndDoc(&context_, pdev_.get(), JobEnd::Finished));
    std::vector<std::string> expected;
    for (int i = 0; i < c.pages; ++i) expected.insert(expected.end(), {"page start 9", "page end"});
    if (c.blank_sent) expected.insert(expected.end(), {"page start 9 blank", "page end"});
    expected.emplace_back("job end");
    // The back end replays a reverse-order job's pages, the last first.
    if (c.reverse != 0) expected.emplace_back("control 100");
    expected.emplace_back("terminate");
    EXPECT_EQ(calls_after_job_start(), expected);
    EXPECT_EQ(pdev_->page_number, c.page_number_after);
    EXPECT_EQ(pdev_->kept_page, nullptr);
    if (c.blank_sent) {
      const std::vector<BYTE>& front = recorder_.page_attributes.front();
      std::vector<BYTE> closed = front;
      closed.push_back('a');
      EXPECT_EQ(recorder_.page_attributes.back(), closed);
    }
  }
}

// A change of paper is a pairing point: the sheet before it is closed, with its blank back
// side when it has a front side only.
TEST_F(JobFixture, PaperChangeClosesTheOpenSheet) {
  pdev_->devmode.dmpDuplex = 0x1;
  pdev_->devmode.dmpOutputFlagR = 1;
  start_job(pdev_.get());
  for (const SHORT paper : {9, 9, 9, 11, 11}) page(paper);
  EXPECT_TRUE(JobEndDoc(&context_, pdev_.get(), JobEnd::Finished));
  EXPECT_EQ(calls_after_job_start(),
            (std::vector<std::string>{"page start 9", "page end", "page start 9", "page end", "page start 9",
                                      "page end", "page start 9 blank", "page end", "page start 11", "page end",
                                      "page start 11", "page end", "job end", "control 100", "terminate"}));
}

// Once the pages of a set-up-tracking job vary in orientation or paper, no two pages share a
// sheet: an empty page follows each, with its own filter stages.
TEST_F(JobFixture, VaryingSetUpPutsEachPageOnItsOwnSheet) {
  pdev_->devmode.dmpDuplex = 0x2;
  start_job(pdev_.get());
  page(9, 1);
  page(9, 2);
  page(9, 1);
  EXPECT_TRUE(JobEndDoc(&context_, pdev_.get(), JobEnd::Finished));
  EXPECT_EQ(calls_after_job_start(),
            (std::vector<std::string>{"page start 9", "page end", "page start 9", "page end", "page start 9",
                                      "page end", "page start 9", "page end", "page start 9", "page end", "job end",
                                      "terminate"}));
  EXPECT_EQ(recorder_.stages, (std::vector<int>{0, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 1}));
  EXPECT_EQ(pdev_->setup_varies, 1u);
}

// With the odd pages dropped, the set-up the later pages are measured against is that of the
// first page printed (page 2), not the never-built one of page 1: the same paper throughout
// leaves the set-up steady, a paper change on page 4 still makes it vary.
TEST_F(JobFixture, SetUpTrackingStartsWithTheFirstPagePrinted) {
  struct Case {
    const char* name;
    SHORT paper_of_page_4;
    DWORD varies;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"same paper", 9, 0, {"page start 9", "page end", "page start 9", "page end"}},
      {"paper change", 11, 1, {"page start 9", "page end", "page start 11", "page end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_ = Recorder{};
    pdev_ = new_pdev();
    pdev_->devmode.dmpDuplex = 0x12;
    start_job(pdev_.get());
    page(9);
    page(9);
    page(9);
    EXPECT_EQ(pdev_->setup_varies, 0u);
    page(c.paper_of_page_4);
    EXPECT_EQ(pdev_->setup_varies, c.varies);
    EXPECT_TRUE(JobEndDoc(&context_, pdev_.get(), JobEnd::Finished));
    std::vector<std::string> expected = c.calls;
    expected.insert(expected.end(), {"job end", "terminate"});
    EXPECT_EQ(calls_after_job_start(), expected);
  }
}

// With the binding switch on, a changed set-up asks the engine for the binding of the new
// pages, and the kept binding marks the page; a changed feed or rotation alone asks again,
// marks the feed change and, with the bind table's bit, turns the pages.
TEST_F(JobFixture, TwoSidedBindingFollowsTheSetUp) {
  data_->image_switches = image_switch::kDuplexFlag | image_switch::kDuplexBind;
  DRIVER_DEVMODE& dm = pdev_->devmode;
  dm.dmpDuplex = 0x1;
  dm.dmpBinding = 1;
  dm.dmpBindTable = 0x1;
  start_job(pdev_.get());
  page(9);
  page(11);
  dm.dmpRotation = 180;
  page(11);
  EXPECT_TRUE(JobEndDoc(&context_, pdev_.get(), JobEnd::Finished));

  EXPECT_EQ(recorder_.bindings, (std::vector<std::vector<int>>{{1, 1, 1}, {1, 3, 0}}));
  ASSERT_EQ(recorder_.pages.size(), 3u);
  EXPECT_EQ(recorder_.pages[0].wLayoutFlags, 0x8000 | 0xC00 | 1);
  EXPECT_EQ(recorder_.pages[1].wLayoutFlags, 0x8000 | 0x400 | 1);
  EXPECT_EQ(recorder_.pages[2].wLayoutFlags, 0x8000 | 0x4000 | 0x400 | 1);
  EXPECT_EQ(recorder_.pages[1].sRotation, 0);
  EXPECT_EQ(recorder_.pages[2].sRotation, 180);
}

// A blank back side that cannot be sent fails the job's end, after the clean-up.
TEST_F(JobFixture, BlankBackSideThatFailsFailsTheJobEnd) {
  pdev_->devmode.dmpDuplex = 0x1;
  pdev_->devmode.dmpOutputFlagR = 1;
  start_job(pdev_.get());
  page();
  recorder_.page_starts_before_failure = 0;
  SetLastError(0);
  EXPECT_FALSE(JobEndDoc(&context_, pdev_.get(), JobEnd::Finished));
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_EQ(pdev_->back_end, nullptr);
  EXPECT_EQ(pdev_->kept_page, nullptr);
  EXPECT_EQ(recorder_.calls.back(), "terminate");
}

// A page that failed fails the document's end, even where the back end ends the rest of the
// job well; the next document starts clean.
TEST_F(JobFixture, APageThatFailedFailsTheDocumentEnd) {
  SURFOBJ surface{};
  surface.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
  start_job(pdev_.get());
  recorder_.page_starts_before_failure = 0;
  EXPECT_FALSE(DrvStartPage(&context_, &surface));
  recorder_.page_starts_before_failure = -1;
  SetLastError(0);
  EXPECT_FALSE(DrvEndDoc(&context_, &surface, 0));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_WRITE_FAULT});

  EXPECT_TRUE(DrvStartDoc(&context_, &surface, nullptr, 8));
  EXPECT_TRUE(DrvStartPage(&context_, &surface));
  EXPECT_TRUE(DrvSendPage(&context_, &surface));
  EXPECT_TRUE(DrvEndDoc(&context_, &surface, 0));
}

// A cancelled document is dropped by the back end, not ended: the page being drawn is not sent,
// the last sheet gets no blank back side, the spool is not replayed and the engine is not told
// that the job used its overlay. The next document on the PDEV prints.
TEST_F(JobFixture, ACancelledDocumentIsDroppedNotEnded) {
  SURFOBJ surface{};
  surface.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
  pdev_->devmode.dmpDuplex = 0x1;
  pdev_->devmode.dmpOutputFlagR = 1;
  pdev_->devmode.dmpOverlayMode = 1;
  ASSERT_TRUE(DrvStartDoc(&context_, &surface, nullptr, 7));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(DrvStartPage(&context_, &surface));
    ASSERT_TRUE(DrvSendPage(&context_, &surface));
  }
  ASSERT_TRUE(DrvStartPage(&context_, &surface));
  recorder_.calls.clear();
  recorder_.stages.clear();
  EXPECT_TRUE(DrvEndDoc(&context_, &surface, ED_ABORTDOC));
  EXPECT_EQ(recorder_.calls, (std::vector<std::string>{"abort", "terminate"}));
  EXPECT_EQ(recorder_.stages, std::vector<int>{1});
  EXPECT_EQ(recorder_.overlay_handshakes, 0);
  EXPECT_EQ(pdev_->back_end, nullptr);
  EXPECT_EQ(pdev_->kept_page, nullptr);

  recorder_.calls.clear();
  ASSERT_TRUE(DrvStartDoc(&context_, &surface, nullptr, 8));
  ASSERT_TRUE(DrvStartPage(&context_, &surface));
  ASSERT_TRUE(DrvSendPage(&context_, &surface));
  EXPECT_TRUE(DrvEndDoc(&context_, &surface, 0));
  EXPECT_EQ(recorder_.calls,
            (std::vector<std::string>{"initialize", "job start", "page start 9", "page end", "page start 9 blank",
                                      "page end", "job end", "control 100", "terminate"}));
  EXPECT_EQ(recorder_.overlay_handshakes, 1);
}

// ---- Form overlays ------------------------------------------------------------------------

// A form overlay is played right after the page starts (under the content) or right before
// it ends (over the content), on every page, the first page only or a range of pages.
TEST_F(JobFixture, FormOverlayGoesOnTheChosenPages) {
  struct Case {
    const char* name;
    BYTE layer;
    BYTE pages;
    std::vector<int> played_on;
  };
  const Case cases[] = {
      {"under, pages 2 to 3", 1, 2, {2, 3}},
      {"over, pages 2 to 3", 2, 2, {2, 3}},
      {"under, every page", 1, 1, {1, 2, 3, 4}},
      {"over, first page", 2, 3, {1}},
      {"no such layer", 3, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_ = Recorder{};
    pdev_ = new_pdev();
    DRIVER_DEVMODE& dm = pdev_->devmode;
    dm.dmpOverlay = 1;
    dm.dmpOverlayMode = 1;
    dm.dmpOverlayLayer = c.layer;
    dm.dmpOverlayPages = c.pages;
    dm.dmpOverlayFromPage = 2;
    dm.dmpOverlayToPage = 3;
    dm.dmpOverlayFile[0] = u'o';
    start_job(pdev_.get());
    for (int i = 0; i < 4; ++i) page();
    EXPECT_TRUE(JobEndDoc(&context_, pdev_.get(), JobEnd::Finished));
    std::vector<std::string> expected;
    for (int number = 1; number <= 4; ++number) {
      const bool played = std::find(c.played_on.begin(), c.played_on.end(), number) != c.played_on.end();
      expected.emplace_back("page start 9");
      if (played) expected.push_back("overlay o on page " + std::to_string(number));
      expected.emplace_back("page end");
    }
    expected.insert(expected.end(), {"job end", "terminate"});
    EXPECT_EQ(calls_after_job_start(), expected);
  }
}

// ---- Reset of a running job ---------------------------------------------------------------

// A reset that changes what the printer takes per job (here the user ID) ends the job and
// starts a new one where restarting is allowed (exactly one of the data file's restart switch
// and the job's service switch); otherwise, and when nothing such changed, the job carries on.
TEST_F(JobFixture, ResetRestartsTheJobOnlyWhenAllowedAndNeeded) {
  struct Case {
    const char* name;
    bool data_switch;
    DWORD service_switches;
    bool user_changes;
    bool restarts;
  };
  const Case cases[] = {
      {"allowed by the data file", true, 0, true, true},
      {"allowed by the job", false, 0x2000, true, true},
      {"both switches cancel out", true, 0x2000, true, false},
      {"nothing changed", true, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_ = Recorder{};
    data_->image_switches = c.data_switch ? image_switch::kRestart : 0;
    pdev_ = new_pdev();
    pdev_->devmode.dmpServiceSwitches = c.service_switches;
    std::u16string_view user = u"alice";
    std::copy(user.begin(), user.end(), pdev_->devmode.dmpUserId);
    pdev_->state |= pdev_state::kDocumentStarted;
    PdevTakeSnapshot(pdev_.get());
    ASSERT_EQ(JobStartDoc(&context_, pdev_.get(), u"Job", 7), 1);
    page();

    other_ = new_pdev();
    other_->devmode = pdev_->devmode;
    if (c.user_changes) other_->devmode.dmpUserId[0] = u'b';
    ASSERT_TRUE(DrvResetPDEV(&context_, reinterpret_cast<DHPDEV>(pdev_.get()), reinterpret_cast<DHPDEV>(other_.get())));
    EXPECT_EQ(pdev_->back_end, nullptr);
    EXPECT_EQ(other_->back_end, kInstance);
    EXPECT_NE(other_->state & pdev_state::kDocumentStarted, 0u);
    const std::vector<std::string> restart_calls = {"job end", "terminate", "initialize", "job start"};
    const std::vector<std::string> after_page(recorder_.calls.begin() + 4, recorder_.calls.end());
    std::vector<std::string> expected = c.restarts ? restart_calls : std::vector<std::string>{};
    expected.push_back("control 2");
    EXPECT_EQ(after_page, expected);
    if (c.restarts) {
      EXPECT_EQ(other_->document.restart, 0);
      EXPECT_EQ(other_->document.settings.user_id[0], u'b');
      EXPECT_EQ(recorder_.stages, (std::vector<int>{0, 2, 3, 1, 0}));
    }
    EXPECT_TRUE(JobEndDoc(&context_, other_.get(), JobEnd::Finished));
  }
}

// ---- The end of a job ---------------------------------------------------------------------

// The end of a job knows what its back end took and what reached the printer, whatever road
// led there. Here the engine's page filter turns reverse order off inside a spooled job, a road
// no reset and no start sees: nothing asks for the spooled pages to be played. The job is
// dropped rather than ended as a complete one that prints nothing, and its end fails with a
// cause. A spooled job played as it was made, and one without pages, end as before.
TEST_F(JobFixture, PagesTakenAndNoSheetSentFailTheJobsEnd) {
  struct Case {
    const char* name;
    void (*filter_change)(DRIVER_DEVMODE*, INT);
    int pages;
    std::vector<std::string> end_calls;
    DWORD error;  // of the job's end; 0 when it ends well
  };
  const auto reverse_order_off = [](DRIVER_DEVMODE* devmode, INT stage) {
    if (stage == kFilterPageEnd) devmode->dmpOutputFlagR = 0;
  };
  const Case cases[] = {
      {"the pages are never played", reverse_order_off, 2, {"job end", "abort", "terminate"}, ERROR_CAN_NOT_COMPLETE},
      {"the pages are played", nullptr, 2, {"job end", "control 100", "terminate"}, 0},
      {"no page", reverse_order_off, 0, {"job end", "control 100", "terminate"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_ = Recorder{};
    recorder_.filter_change = c.filter_change;
    pdev_ = new_pdev();
    pdev_->devmode.dmpOutputFlagR = 1;
    start_job(pdev_.get());
    for (int i = 0; i < c.pages; ++i) page();
    const size_t before_end = recorder_.calls.size();
    SetLastError(ERROR_SUCCESS);
    const BOOL ended = JobEndDoc(&context_, pdev_.get(), JobEnd::Finished);
    EXPECT_EQ(ended != FALSE, c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(std::vector<std::string>(recorder_.calls.begin() + static_cast<std::ptrdiff_t>(before_end),
                                       recorder_.calls.end()),
              c.end_calls);
  }
}

}  // namespace
