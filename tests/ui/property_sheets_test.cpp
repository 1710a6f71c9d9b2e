// The property sheets through the spooler's calls as applications reach them: the document sheet
// of both models (its tabs, its start page, the DEVMODE handed back), the device sheet's context
// freed once whichever way its pages go, the no-UI paths writing only what the caller allowed,
// the page shells marking the sheet changed, the apply sequence, and WinHelp from the pages.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include <winplat/comctl.h>
#include <winplat/compstui.h>
#include <winplat/driver_ui.h>
#include <winplat/help.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/loader_trace.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/sheets.h>
#include <winplat/testing/system.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

// Fill byte for the slack after the record; any byte found changed from it afterwards shows that
// something was written there.
constexpr BYTE kGuard = 0xCD;

// Allocates 64 bytes more than asked and fills all of it, record part included, with kGuard, so a
// check from 0 shows that nothing was written and a check from the record's end shows an overrun
// of up to 64 bytes.
std::vector<BYTE> guarded_buffer(std::size_t bytes) { return std::vector<BYTE>(bytes + 64, kGuard); }

// True when every byte from `from` to the end still holds kGuard; `from` must not exceed the
// buffer's size, and passing 0 checks that the whole buffer is untouched.
bool guard_intact(const std::vector<BYTE>& buffer, std::size_t from) {
  return std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.end(), [](BYTE b) { return b == kGuard; });
}

// Views the buffer's start as the driver's record without copying, so the reference is valid only
// while the vector lives and is not resized.
const DRIVER_DEVMODE& as_devmode(const std::vector<BYTE>& buffer) {
  return *reinterpret_cast<const DRIVER_DEVMODE*>(buffer.data());
}

// ---- The document sheet through DocumentPropertiesW ------------------------------------------------

struct DocumentSheetCase {
  // Picks which driver the SheetMachine installs for the case.
  Model model;
  // The tab titles expected in order, which is also the order in which the test visits them.
  std::vector<std::u16string> tabs;
};

// No shared setup: each test builds its own SheetMachine, so cases do not share printers or files.
class DocumentSheet : public ::testing::TestWithParam<DocumentSheetCase> {};

TEST_P(DocumentSheet, OpensOnBasicVisitsEveryPageAndHandsBackTheDevmodeOnOk) {
  const DocumentSheetCase& c = GetParam();
  SheetMachine machine(c.model);
  auto printer = ui_test::open_printer(machine.printer);
  ASSERT_NE(printer, nullptr);
  std::u16string name = machine.printer;
  // With no output buffer and mode 0 the call only reports the room a caller needs: 2816, which is
  // the dmSize of 220 plus the dmDriverExtra of 2596 checked below.
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer.get(), name.data(), nullptr, nullptr, 0), 2816);

  std::vector<std::u16string> tabs;
  bool started_on_basic = false;
  std::vector<bool> pages_made;
  ScriptedUser user;
  const std::u16string caption = machine.caption();
  // The first step runs when the sheet first appears; "started on Basic" needs both control 103 on
  // the current page and the second tab being titled Basic, which is Basic's place in both models'
  // lists.
  user.then(Expect::sheet(caption), [&](Scene& s) {
    tabs = s.tabs();
    started_on_basic = s.page().item(103) != nullptr && s.tabs()[1] == u"Basic";
    ui_test::save_picture(s.window(), std::string(c.model == Model::A ? "a" : "b") + "_sheet_Basic.png");
  });
  // Two steps per tab: one switches to it, and the next, once the sheet shows again, records
  // whether the page got a window and saves a picture. The title is captured by value because the
  // steps run later, inside DocumentPropertiesW, after this loop has finished.
  for (const std::u16string& title : c.tabs) {
    user.then(Expect::sheet(caption), [title](Scene& s) { s.tab(title); });
    user.then(Expect::sheet(caption), [&, title](Scene& s) {
      pages_made.push_back(s.page().window() != nullptr);
      // The file name narrows each UTF-16 unit to one char, which holds for these ASCII titles;
      // '-' becomes '_', so "N-up" gives "a_sheet_N_up.png".
      std::string file(title.begin(), title.end());
      std::replace(file.begin(), file.end(), '-', '_');
      ui_test::save_picture(s.window(), std::string(c.model == Model::A ? "a" : "b") + "_sheet_" + file + ".png");
    });
  }
  // OK as the last step closes the sheet, which makes the call below return IDOK.
  user.then(Expect::sheet(caption), [](Scene& s) { s.ok(); });

  // The scripted steps play while this DocumentPropertiesW call runs the modal sheet; the
  // expectations after it read what they recorded.
  std::vector<BYTE> out = guarded_buffer(kDevmodeBytes);
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer.get(), name.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                                DM_IN_PROMPT | DM_OUT_BUFFER),
            IDOK);
  // Zero steps left shows that the sheet appeared as many times as steps were queued, once per
  // switch and once after it.
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(tabs, c.tabs);
  EXPECT_TRUE(started_on_basic);
  // One true per expected tab: every page visited created its window.
  EXPECT_EQ(pages_made, std::vector<bool>(c.tabs.size(), true));
  const DRIVER_DEVMODE& devmode = as_devmode(out);
  EXPECT_EQ(devmode.dmSize, 220);
  EXPECT_EQ(devmode.dmDriverExtra, 2596);
  EXPECT_EQ(devmode.dmSpecVersion, 0x401);
  EXPECT_EQ(std::u16string(devmode.dmDeviceName), machine.printer);
  EXPECT_TRUE(guard_intact(out, kDevmodeBytes)) << "written beyond the 2,816 bytes";
}

TEST_P(DocumentSheet, CancelLeavesTheOutputAsTheSheetFoundIt) {
  const DocumentSheetCase& c = GetParam();
  SheetMachine machine(c.model);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  ScriptedUser user;
  // Cancel at the first appearance, so no page is visited before the sheet closes.
  user.then(Expect::sheet(machine.caption()), [](Scene& s) { s.cancel(); });
  std::vector<BYTE> out = guarded_buffer(kDevmodeBytes);
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer.get(), name.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                                DM_IN_PROMPT | DM_OUT_BUFFER),
            IDCANCEL);
  // The sheet's context closes at the start page's release and hands the caller the printer's
  // DEVMODE (the sheet was cancelled, so the printer's own settings, merged).
  EXPECT_EQ(as_devmode(out).dmSize, 220);
  // The record's own room is written, but nothing past it.
  EXPECT_TRUE(guard_intact(out, kDevmodeBytes));
}

// A sheet reopened on the record its OK handed back, then cancelled, hands that record back as
// it was given, byte for byte: Cancel changes nothing, not even what the merge would redo.
TEST_P(DocumentSheet, CancelHandsBackTheGivenRecordByteForByte) {
  const DocumentSheetCase& c = GetParam();
  SheetMachine machine(c.model);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  ScriptedUser user;
  // Steps are consumed in order across calls: the first call's sheet gets OK and the second call's
  // sheet gets Cancel.
  user.then(Expect::sheet(machine.caption()), [](Scene& s) { s.ok(); })
      .then(Expect::sheet(machine.caption()), [](Scene& s) { s.cancel(); });
  std::vector<BYTE> given = guarded_buffer(kDevmodeBytes);
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer.get(), name.data(), reinterpret_cast<DEVMODEW*>(given.data()), nullptr,
                                DM_IN_PROMPT | DM_OUT_BUFFER),
            IDOK);
  EXPECT_EQ(as_devmode(given).dmDuplex, 1);  // one-sided
  std::vector<BYTE> out = guarded_buffer(kDevmodeBytes);
  // The record from the first call goes back in as the input with DM_IN_BUFFER, and the output is
  // a fresh guarded buffer.
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer.get(), name.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                                reinterpret_cast<DEVMODEW*>(given.data()), DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER),
            IDCANCEL);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_EQ(as_devmode(out).dmDuplex, 1);
  // ASSERT stops at the first differing byte and reports its offset, so a mismatch gives one line
  // rather than thousands.
  for (std::size_t at = 0; at < kDevmodeBytes; ++at) {
    ASSERT_EQ(out[at], given[at]) << "byte " << at;
  }
  EXPECT_TRUE(guard_intact(out, kDevmodeBytes));
}

// The two cases differ only in Model A's Duplex tab, giving 9 tabs against 8; the name generator
// makes the case names ModelA and ModelB.
INSTANTIATE_TEST_SUITE_P(Models, DocumentSheet,
                         ::testing::Values(DocumentSheetCase{Model::A,
                                                             {u"Quality", u"Basic", u"Output", u"Duplex", u"Scaling",
                                                              u"N-up", u"Watermark", u"Overlay", u"Etc"}},
                                           DocumentSheetCase{Model::B,
                                                             {u"Quality", u"Basic", u"Output", u"Scaling", u"N-up",
                                                              u"Watermark", u"Overlay", u"Etc"}}),
                         [](const auto& info) { return info.param.model == Model::A ? "ModelA" : "ModelB"; });

// ---- A host of the test's own: the pages the driver adds, shown with Apply ---------------------------

// The document sheet reads the user's watermark list when it opens; a DEVMODE whose watermark
// index lies past the list (an application's, or one from another machine) comes back with the
// watermark off and pointing at the first entry.
TEST(DocumentSheetWatermarks, AnIndexPastTheListTurnsTheWatermarkOff) {
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  ASSERT_NE(printer, nullptr);
  std::u16string name = machine.printer;
  std::vector<BYTE> in = guarded_buffer(kDevmodeBytes);
  // A first call with DM_OUT_BUFFER only and no prompt fills `in` with the printer's current
  // record, so the edit below starts from a valid base.
  ASSERT_EQ(DocumentPropertiesW(nullptr, printer.get(), name.data(), reinterpret_cast<DEVMODEW*>(in.data()), nullptr,
                                DM_OUT_BUFFER),
            IDOK);
  auto& wanted = *reinterpret_cast<DRIVER_DEVMODE*>(in.data());
  // Turns the watermark on with index 200, which this test expects to lie past the user's list.
  wanted.dmpWatermark = 1;
  wanted.dmpWatermarkIndex = 200;
  ScriptedUser user;
  user.then(Expect::sheet(machine.caption()), [](Scene& s) { s.ok(); });
  std::vector<BYTE> out = guarded_buffer(kDevmodeBytes);
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer.get(), name.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                                reinterpret_cast<DEVMODEW*>(in.data()), DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER),
            IDOK);
  EXPECT_EQ(user.steps_left(), 0u);
  // Both fields come back as zero: the watermark is off and the index is reset.
  EXPECT_EQ(as_devmode(out).dmpWatermark, 0);
  EXPECT_EQ(as_devmode(out).dmpWatermarkIndex, 0);
}

TEST(PageShells, TheSpinMarksTheScalingPageChangedAndApplyWorksToTheEnd) {
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  std::vector<BYTE> out = guarded_buffer(kDevmodeBytes);
  // The fields in order are size, reserved, printer, name, no input, the guarded output with its
  // room, and the mode asking for a prompt and an output.
  DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0, printer.get(), name.data(), nullptr,
                                reinterpret_cast<DEVMODEW*>(out.data()), kDevmodeBytes, DM_IN_PROMPT | DM_OUT_BUFFER};
  ui_test::PageHost host;
  // Calling the driver's entry directly with the test's PageHost lets the host collect the pages
  // instead of the spooler's sheet, so the test controls how they are shown and released.
  PROPSHEETUI_INFO info = ui_test::host_info(host, &header);
  const auto sheets = machine.entry<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
  // Success returns 1 with nine pages added, one per Model A tab; a start index of 1 is the second
  // page, Basic in the tab list.
  ASSERT_EQ(sheets(&info, 0), 1);
  ASSERT_EQ(host.pages.size(), 9u);
  EXPECT_EQ(host.start, 1u);

  std::vector<bool> apply_enabled;
  ScriptedUser user;
  // Switch to Scaling, probe the Apply button around the two messages, press Apply, check Apply
  // again, then move on to Etc and finish with OK.
  user.then(Expect::sheet(u"Test"), [](Scene& s) { s.tab(u"Scaling"); })
      .then(Expect::sheet(u"Test"), [&](Scene& s) {
        const HWND page = s.page().window();
        const HWND edit = s.page().item(742);
        ASSERT_NE(edit, nullptr);
        // The edit's own change does not mark the page; the spin beside it does.
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(742, EN_CHANGE), reinterpret_cast<LPARAM>(edit));
        apply_enabled.push_back(s.enabled(IDC_PSAPPLYNOW));
        // A WM_COMMAND under the same id with no control handle and 0x0406 in the high word; the
        // Apply sample after it must be enabled.
        SendMessageW(page, WM_COMMAND, 742, MAKELPARAM(0, 0x0406));
        apply_enabled.push_back(s.enabled(IDC_PSAPPLYNOW));
        // After Apply, the next appearance samples Apply again and expects it disabled, which
        // gives the third value, false.
        s.apply();
      })
      .then(Expect::sheet(u"Test"), [&](Scene& s) {
        apply_enabled.push_back(s.enabled(IDC_PSAPPLYNOW));
        s.tab(u"Etc");
      })
      .then(Expect::sheet(u"Test"), [&](Scene& s) { s.ok(); });
  // Shows the collected pages under the caption "Test", which every step above expects, and
  // returns 1 when closed with OK.
  EXPECT_EQ(ui_test::show_host_pages(host, u"Test"), 1);
  EXPECT_EQ(apply_enabled, (std::vector<bool>{false, true, false}));
  // Released: the context closed and handed back the edited DEVMODE, within the room given.
  EXPECT_EQ(as_devmode(out).dmSize, 220);
  EXPECT_TRUE(guard_intact(out, kDevmodeBytes));
  // DESTROY, sent after the pages were shown and released, ends the driver's use of this info
  // block and still returns 1.
  info.Reason = PROPSHEETUI_REASON_DESTROY;
  EXPECT_EQ(sheets(&info, 0), 1);
}

TEST(PageShells, HelpReachesWinHelpFromF1ARightClickAndTheHelpButton) {
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  // Emptied first so that the journal holds only this sheet's three help calls.
  winplat::testing::clear_winhelp_journal();

  ScriptedUser user;
  const std::u16string caption = machine.caption();
  // F1 and a right-click, both on control 103 of the Basic page, then the sheet's Help button,
  // then Cancel to close.
  user.then(Expect::sheet(caption), [](Scene& s) { s.page().press_f1(103); })
      .then(Expect::sheet(caption), [](Scene& s) { s.page().right_click(103); })
      .then(Expect::sheet(caption), [](Scene& s) { s.help(); })
      .then(Expect::sheet(caption), [](Scene& s) { s.cancel(); });
  std::vector<BYTE> out = guarded_buffer(kDevmodeBytes);
  EXPECT_EQ(DocumentPropertiesW(nullptr, printer.get(), name.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                                DM_IN_PROMPT | DM_OUT_BUFFER),
            IDCANCEL);
  const auto journal = winplat::testing::winhelp_journal();
  // One entry per gesture, in the order they were made.
  ASSERT_EQ(journal.size(), 3u);
  // All three calls name the help file in the driver directory.
  const std::u16string help_file = machine.root.driver_directory() + u"drvhlpen.hlp";
  EXPECT_EQ(journal[0].command, static_cast<UINT>(HELP_WM_HELP));
  EXPECT_EQ(journal[1].command, static_cast<UINT>(HELP_CONTEXTMENU));
  EXPECT_EQ(journal[2].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(journal[2].data, 1002u);  // the Basic page's context
  for (const auto& record : journal) EXPECT_EQ(record.file, help_file);
  // The Basic page's table, as stored: 34 rows, button 103 -> 1009 among them.
  ASSERT_EQ(journal[0].ids.size(), 34u);
  EXPECT_NE(std::find(journal[0].ids.begin(), journal[0].ids.end(), std::pair<DWORD, DWORD>{103, 1009}),
            journal[0].ids.end());
  // The right-click passes the same id table as F1.
  EXPECT_EQ(journal[1].ids, journal[0].ids);
}

// ---- The device sheet's context ------------------------------------------------------------------

enum class Release { InOrder, Reversed, AfterVisitingBoth };

// Parameterised by the order in which the device sheet's two pages are released.
class DeviceSheet : public ::testing::TestWithParam<Release> {};

TEST_P(DeviceSheet, FreesItsContextOnceWhenTheLastPageGoes) {
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  // The device header carries only size, reserved, printer handle and name.
  DEVICEPROPERTYHEADER header{DEVICEPROPERTYHEADER_SIZE, 0, printer.get(), name.data()};
  const auto sheets = machine.entry<PFN_DrvDevicePropertySheets>("DrvDevicePropertySheets");
  // Baseline count of live global blocks before the driver runs; the driver's context must raise
  // it, and the count must come back to it once both pages are gone.
  const long long blocks_before = winplat::testing::global_memory_counts().live_blocks;
  ui_test::PageHost host;
  PROPSHEETUI_INFO info = ui_test::host_info(host, &header);
  ASSERT_EQ(sheets(&info, 0), 1);
  // The device sheet adds two pages.
  ASSERT_EQ(host.pages.size(), 2u);
  EXPECT_GT(winplat::testing::global_memory_counts().live_blocks, blocks_before);
  switch (GetParam()) {
    case Release::InOrder:
      // Destroying the first page must leave the context alive while the second is still out.
      DestroyPropertySheetPage(host.pages[0]);
      EXPECT_GT(winplat::testing::global_memory_counts().live_blocks, blocks_before) << "freed with a page still out";
      DestroyPropertySheetPage(host.pages[1]);
      break;
    case Release::Reversed:
      DestroyPropertySheetPage(host.pages[1]);
      EXPECT_GT(winplat::testing::global_memory_counts().live_blocks, blocks_before) << "freed with a page still out";
      DestroyPropertySheetPage(host.pages[0]);
      break;
    // Here the pages are shown and closed with OK after User Code is visited, so the sheet
    // destroys them itself rather than the test.
    case Release::AfterVisitingBoth: {
      ScriptedUser user;
      user.then(Expect::sheet(u"Test"), [](Scene& s) { s.tab(u"User Code"); })
          .then(Expect::sheet(u"Test"), [](Scene& s) { s.ok(); })
          // Leaving the User code page with its code controls in use asks first.
          .then(Expect::message_box(u"applied to every job"), [](Scene& s) { s.answer(IDOK); });
      EXPECT_EQ(ui_test::show_host_pages(host, u"Test"), 1);
      break;
    }
  }
  // Back at the baseline: the context's blocks were all freed by the time the last page went.
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, blocks_before);
}

// Names the three cases after the release order.
INSTANTIATE_TEST_SUITE_P(Orders, DeviceSheet,
                         ::testing::Values(Release::InOrder, Release::Reversed, Release::AfterVisitingBoth),
                         [](const auto& info) {
                           return info.param == Release::InOrder    ? "InOrder"
                                  : info.param == Release::Reversed ? "Reversed"
                                                                    : "AfterVisitingBoth";
                         });

// Goes through the spooler's PrinterPropertiesW with Model B, and captures the tabs before
// pressing OK.
TEST(DeviceSheetOpening, PrinterPropertiesShowsTheOptionAndUserCodePages) {
  SheetMachine machine(Model::B);
  auto printer = ui_test::open_printer(machine.printer);
  std::vector<std::u16string> tabs;
  ScriptedUser user;
  user.then(Expect::sheet(u"Quelm B Properties"), [&](Scene& s) {
    tabs = s.tabs();
    ui_test::save_picture(s.window(), "b_device_sheet.png");
    s.ok();
  });
  EXPECT_TRUE(PrinterPropertiesW(nullptr, printer.get()));
  // Exactly two tabs, in this order.
  EXPECT_EQ(tabs, (std::vector<std::u16string>{u"Options", u"User Code"}));
}

TEST(DocumentSheetFailure, ARefusedPageFreesTheContextAndWritesNothing) {
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  const auto sheets = machine.entry<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
  // host.refuse names the page index the host turns down.
  for (int refused : {1, 3}) {  // before and after the start page (the second) is the host's
    SCOPED_TRACE(refused);
    std::vector<BYTE> out = guarded_buffer(kDevmodeBytes);
    DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0, printer.get(), name.data(), nullptr,
                                  reinterpret_cast<DEVMODEW*>(out.data()), kDevmodeBytes, DM_IN_PROMPT | DM_OUT_BUFFER};
    const long long blocks_before = winplat::testing::global_memory_counts().live_blocks;
    ui_test::PageHost host;
    host.refuse = refused;
    PROPSHEETUI_INFO info = ui_test::host_info(host, &header);
    // A refused page makes the whole call fail with -1; the pages the host already took are
    // destroyed by the test, after which memory must be back at the baseline and the output
    // untouched from byte 0.
    EXPECT_EQ(sheets(&info, 0), -1);
    for (HPROPSHEETPAGE page : host.pages) DestroyPropertySheetPage(page);
    EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, blocks_before);
    EXPECT_TRUE(guard_intact(out, 0)) << "a failed sheet wrote the caller's DEVMODE";
  }
}

// Every file of the machine, by path, with its bytes.
std::map<std::string, std::string> files_of(const std::filesystem::path& root) {
  // Map from full path to bytes, so comparing two maps catches any file added, removed or changed.
  std::map<std::string, std::string> files;
  // Recursive walk over the whole root; directories and other non-regular entries are skipped.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // Read in binary so that the bytes are compared exactly as stored.
    files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

TEST(DocumentSheetFailure, ASheetThatRunsOutOfMemoryBeforeItsPagesWritesNothing) {
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  const auto sheets = machine.entry<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
  // A first sheet settles what opening one writes (the write probe, the state file).
  {
    // A sheet opened with no output and mode 0, then released, so that writes made only on a first
    // opening happen before the snapshot.
    ui_test::PageHost host;
    DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0, printer.get(), name.data(), nullptr, nullptr, 0, 0};
    PROPSHEETUI_INFO info = ui_test::host_info(host, &header);
    ASSERT_EQ(sheets(&info, 0), 1);
    for (HPROPSHEETPAGE page : host.pages) DestroyPropertySheetPage(page);
  }
  // Snapshot of every file, taken after the settling sheet, to compare each failed opening
  // against.
  const auto before = files_of(machine.root.host_path());
  int failed = 0;
  // The n-th GlobalAlloc fails, with n rising until the sheet opens with 1; by then the faulted
  // call lies past the sheet's allocations. The loop stops at 199 at the latest.
  for (unsigned n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0, printer.get(), name.data(), nullptr, nullptr, 0, 0};
    ui_test::PageHost host;
    PROPSHEETUI_INFO info = ui_test::host_info(host, &header);
    // Faults are cleared before arming and right after the call, so that cleanup and later
    // openings are not hit.
    winplat::testing::clear_faults();
    winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, n);
    const LONG result = sheets(&info, 0);
    winplat::testing::clear_faults();
    if (result == 1) {
      for (HPROPSHEETPAGE page : host.pages) DestroyPropertySheetPage(page);
      break;
    }
    ++failed;
    // A failed opening must hand the host no pages and must leave every file as it was.
    EXPECT_TRUE(host.pages.empty());
    EXPECT_EQ(files_of(machine.root.host_path()), before) << "a sheet that failed to open wrote a file";
  }
  // At least one n must have failed, or the loop tested no failure at all.
  EXPECT_GT(failed, 0);
}

// A sheet that cannot open for want of memory tells the application so (not that someone
// cancelled it), through the spooler's call and the sheet host alike.
TEST(DocumentSheetFailure, ASheetThatRunsOutOfMemorySaysSo) {
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  // The library stays loaded, so that the faults fall in the sheet rather than in its start-up.
  const HMODULE library = LoadLibraryW(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\uidrv_a.dll");
  ASSERT_NE(library, nullptr);
  int failed = 0;
  for (unsigned n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    std::vector<std::string> unplayed;
    bool shown = false;
    bool reached = false;
    {
      // The user's callback keeps the lines it reports in `unplayed`, which the test does not
      // check; the block ends the user's life within each round.
      ScriptedUser user([&unplayed](const std::string& line) { unplayed.push_back(line); });
      user.then(Expect::sheet(machine.caption()), [&shown](Scene& s) {
        shown = true;
        s.cancel();
      });
      winplat::testing::clear_faults();
      winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, n);
      // Cleared so that the error read right after comes from this call alone.
      SetLastError(0);
      const LONG result = DocumentPropertiesW(nullptr, printer.get(), name.data(), nullptr, nullptr, DM_IN_PROMPT);
      const DWORD error = GetLastError();
      // When the call made fewer than n allocations the fault never fired, and a larger n would
      // change nothing more, so the loop stops.
      reached = winplat::testing::call_count(winplat::testing::Fault::GlobalAlloc) >= n;
      winplat::testing::clear_faults();
      // Not shown means the call failed before the sheet appeared; that must read as -1 with
      // ERROR_NOT_ENOUGH_MEMORY, not as a cancel.
      if (!shown) {
        ++failed;
        EXPECT_EQ(result, -1);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
      }
    }
    if (!reached) break;
  }
  // Balances the LoadLibraryW above.
  FreeLibrary(library);
  EXPECT_GT(failed, 0);
}

TEST(OldStyleProperties, TheAdvancedSheetGoesThroughTheHostWithTheDriversOwnProcedure) {
  SheetMachine machine(Model::B);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  // Model B's engine defaults with the copies raised to 3, passed as the input record.
  DRIVER_DEVMODE in = ui_test::engine_defaults(Model::B, printer.get());
  in.dmCopies = 3;
  std::vector<std::u16string> tabs;
  ScriptedUser user;
  user.then(Expect::sheet(u"Quelm B Properties"), [&](Scene& s) {
    tabs = s.tabs();
    s.ok();
  });
  std::vector<BYTE> out = guarded_buffer(kDevmodeBytes);
  EXPECT_EQ(AdvancedDocumentPropertiesW(nullptr, printer.get(), name.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                                        reinterpret_cast<DEVMODEW*>(&in)),
            IDOK);
  // Eight tabs, the same count as Model B's document sheet.
  EXPECT_EQ(tabs.size(), 8u);
  // The input's copies pass through the OK untouched.
  EXPECT_EQ(as_devmode(out).dmCopies, 3);
  EXPECT_TRUE(guard_intact(out, kDevmodeBytes));
  // Without an output, the size a caller needs.
  EXPECT_EQ(AdvancedDocumentPropertiesW(nullptr, printer.get(), name.data(), nullptr, nullptr), 2816);
}

// The spooler asks the driver whether a job can print only where the printer holds mismatched
// documents; otherwise the job is handed on without the user-interface library being loaded.
TEST(JobTime, TheSpoolerAsksTheDriverOnlyWhereMismatchedDocumentsAreHeld) {
  // Each pass builds a fresh machine, so the attribute set in the held pass does not carry over.
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held when mismatched" : "not held");
    SheetMachine machine(Model::A);
    if (hold) {
      // Written into the stored root before the printer is opened, so the open handle sees the
      // attribute.
      ASSERT_TRUE(winplat::testing::set_printer_attributes_in_root(
          machine.root.host_path(), machine.printer, PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_DEVQ));
    }
    auto printer = ui_test::open_printer(machine.printer);
    // The trace starts after the printer is open, so only loads made for the job are counted.
    winplat::testing::start_loader_trace();
    std::u16string document = u"Query";
    std::u16string datatype = u"RAW";
    DOC_INFO_1W info{document.data(), nullptr, datatype.data()};
    // A level-1 document start; a job id of 0 would mean it failed.
    const DWORD job = StartDocPrinterW(printer.get(), 1, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(job, 0u);
    DWORD written = 0;
    char bytes[] = "x";
    WritePrinter(printer.get(), bytes, 1, &written);
    EXPECT_TRUE(EndDocPrinter(printer.get()));
    const auto trace = winplat::testing::loader_trace();
    winplat::testing::stop_loader_trace();
    // DevQueryPrintEx is resolved successfully only in the held pass.
    EXPECT_EQ(std::any_of(trace.begin(), trace.end(),
                          [](const winplat::testing::LoaderEvent& e) {
                            return e.call == winplat::testing::LoaderCall::GetProcAddress &&
                                   e.procedure == "DevQueryPrintEx" && e.succeeded;
                          }),
              hold);
    // No LoadLibrary of any kind happens in the pass that does not hold.
    EXPECT_EQ(std::any_of(trace.begin(), trace.end(),
                          [](const winplat::testing::LoaderEvent& e) {
                            return e.call == winplat::testing::LoaderCall::LoadLibrary;
                          }),
              hold);
    // This driver's answer is yes: the job is complete, not held.
    EXPECT_TRUE(machine.root.job_complete(machine.printer, job));
  }
}

// ---- The no-UI paths --------------------------------------------------------------------------------

TEST(NoUiDocumentProperties, WritesOnlyWhatTheCallerAllowed) {
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  const auto sheets = machine.entry<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
  // Each case sets the mode and the room given as cbOut, the expected result, and whether the
  // output should be written.
  struct Case {
    const char* what;
    DWORD mode;
    DWORD room;
    LONG result;
    bool written;
  };
  // Mode 0 only reports the size; exact room writes; one byte short fails with -1 and writes
  // nothing; DM_UPDATE without DM_OUT_BUFFER returns IDOK but leaves the output alone; in-and-out
  // writes.
  const Case cases[] = {
      {"the size", 0, 0, 2816, false},
      {"exact room", DM_OUT_BUFFER, 2816, IDOK, true},
      {"one byte short", DM_OUT_BUFFER, 2815, -1, false},
      {"update without an output buffer", DM_UPDATE, 2816, IDOK, false},
      {"merged in and out", DM_IN_BUFFER | DM_OUT_BUFFER, 2816, IDOK, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The input is Model A's engine defaults with seven copies, so a written output can be told
    // apart from a fresh one.
    std::vector<BYTE> in(kDevmodeBytes);
    DRIVER_DEVMODE application = ui_test::engine_defaults(Model::A, printer.get());
    application.dmCopies = 7;
    std::memcpy(in.data(), &application, kDevmodeBytes);
    std::vector<BYTE> out = guarded_buffer(kDevmodeBytes);
    DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0, printer.get(), name.data(),
                                  reinterpret_cast<DEVMODEW*>(in.data()), reinterpret_cast<DEVMODEW*>(out.data()),
                                  c.room, c.mode};
    // A null info with the header in lParam takes the no-UI path.
    EXPECT_EQ(sheets(nullptr, reinterpret_cast<LPARAM>(&header)), c.result);
    // cbOut reads 2816 after every case, including the short and size-only ones.
    EXPECT_EQ(header.cbOut, 2816u);
    if (c.written) {
      EXPECT_EQ(as_devmode(out).dmSize, 220);
      // Both written cases carry the input's seven copies.
      EXPECT_EQ(as_devmode(out).dmCopies, 7);
      EXPECT_TRUE(guard_intact(out, kDevmodeBytes));
    } else {
      // The unwritten cases leave even the record part holding kGuard.
      EXPECT_TRUE(guard_intact(out, 0));
    }
  }
}

TEST(NoUiDocumentProperties, ThePrintersSettingsAreNeverReplacedByTheFactorysForWantOfMemory) {
  SheetMachine machine(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  // The printer's own settings: seven copies, landscape, monochrome.
  {
    DWORD needed = 0;
    // The first call only fills `needed`, which sizes the buffer for the second.
    GetPrinterW(printer.get(), 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    ASSERT_TRUE(GetPrinterW(printer.get(), 2, info.data(), needed, &needed));
    auto* record = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    ASSERT_NE(record->pDevMode, nullptr);
    // Edits the DEVMODE inside the fetched level-2 record, and SetPrinterW stores it as the
    // printer's own.
    auto* d = reinterpret_cast<DRIVER_DEVMODE*>(record->pDevMode);
    d->dmCopies = 7;
    d->dmOrientation = 2;
    d->dmColor = 1;
    ASSERT_TRUE(SetPrinterW(printer.get(), 2, info.data(), 0));
  }
  int failed = 0;
  // For n from 1 to 39, each call either returns IDOK with the printer's seven copies, landscape
  // and monochrome, or fails with a negative answer and ERROR_NOT_ENOUGH_MEMORY; it is never IDOK
  // with other values.
  for (unsigned n = 1; n < 40; ++n) {
    SCOPED_TRACE(n);
    std::vector<BYTE> out(kDevmodeBytes);
    winplat::testing::clear_faults();
    winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, n);
    SetLastError(0);
    const LONG answer = ui_test::document_properties(printer.get(), machine.printer, out.data(), nullptr, DM_OUT_BUFFER);
    const DWORD error = GetLastError();
    winplat::testing::clear_faults();
    if (answer == IDOK) {
      EXPECT_EQ(as_devmode(out).dmCopies, 7);
      EXPECT_EQ(as_devmode(out).dmOrientation, 2);
      EXPECT_EQ(as_devmode(out).dmColor, 1);
    } else {
      ++failed;
      EXPECT_LT(answer, 0);
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }
  }
  // At least one n hit an allocation the call needed.
  EXPECT_GT(failed, 0);
}

TEST(NoUiDocumentProperties, DestroyFillsAnUnfilledOutputOnlyWhenAsked) {
  SheetMachine machine(Model::B);
  auto printer = ui_test::open_printer(machine.printer);
  std::u16string name = machine.printer;
  const auto sheets = machine.entry<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
  // The same DESTROY is sent once without and once with DM_OUT_BUFFER in the mode.
  for (const DWORD mode : {DWORD{DM_IN_PROMPT}, DWORD{DM_IN_PROMPT | DM_OUT_BUFFER}}) {
    std::vector<BYTE> out = guarded_buffer(kDevmodeBytes);
    DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0, printer.get(), name.data(), nullptr,
                                  reinterpret_cast<DEVMODEW*>(out.data()), kDevmodeBytes, mode};
    ui_test::PageHost host;
    PROPSHEETUI_INFO info = ui_test::host_info(host, &header);
    // DESTROY is sent straight away, without any page ever being made.
    info.Reason = PROPSHEETUI_REASON_DESTROY;
    EXPECT_EQ(sheets(&info, 0), 1);
    // Only with DM_OUT_BUFFER does DESTROY fill the output, within its room; without it the whole
    // buffer stays untouched.
    if (mode & DM_OUT_BUFFER) {
      EXPECT_EQ(as_devmode(out).dmSize, 220);
      EXPECT_TRUE(guard_intact(out, kDevmodeBytes));
    } else {
      EXPECT_TRUE(guard_intact(out, 0));
    }
  }
}

}  // namespace
