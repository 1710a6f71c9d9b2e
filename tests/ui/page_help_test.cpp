// The hint box and the pages' help: every control of the hint table finds its hint by the cursor
// and by the point, the rules of the hint texts, the hint written only when it changes, the spin
// edit's arrow keys, the help tables' invariants, and the pages' common mechanics (texts, the
// read-only colours, the apply sequence and its whole-sheet check).
#include "ui_fixture.h"

#include "ui/context/sheet_context.h"
#include "ui/mechanics/page_help.h"
#include "ui/mechanics/page_mechanics.h"

#include <winplat/comctl.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using ui_test::Model;
using ui_test::UiMachine;

// The hint table as it is written down: runs of control ids and the hint they share.
constexpr const char* kHintRuns =
    "109-115 -> 3271; 201-208 -> 3280; 116-118, 209-211 -> 3272; 122-123 -> 3273; 124-125 -> 3277; "
    "126-128 -> 3278; 129-130 -> 3279; 132 -> 3282; 131 -> 3283; 136 -> 3308; 135 -> 3333; "
    "256-258, 260-263, 265 -> 3281; 303-308, 310-312, 314 -> 3284; 315-316 -> 3285; "
    "1252-1253, 1256-1257 -> 3286; 1258-1270 -> 3287; 1283 -> 3283; 164 -> 3320; 165 -> 3319; "
    "166 -> 3321; 178 -> 3318; 180 -> 3320; 179 -> 3319; 181 -> 3321; 174 -> 3318; 175 -> 3320; "
    "176 -> 3319; 177 -> 3321; 170 -> 3322; 184 -> 184; 1063-1064 -> 3325; 1065-1066 -> 3326; "
    "1201-1211 -> 3327; 607, 609-612 -> 3288; 613-614 -> 3290; 615 -> 3291; 616 -> 3332; "
    "660 -> 3292; 673-676, 680-687 -> 3293; 730-731 -> 3294; 733-735 -> 3296; 736-738 -> 3297; "
    "769-770 -> 3298; 772-774 -> 3300; 775-777 -> 3301; 1959-1960 -> 3334; 1962-1964 -> 3335; "
    "1965-1967 -> 3336; 859-860 -> 3345; 865 -> 3349; 1028-1029 -> 3371; 1033-1034 -> 3373; "
    "1039-1040 -> 3376; 1041-1042 -> 3377; 1043-1044 -> 3378; 1046-1047 -> 3379; 1048 -> 3380; "
    "1049 -> 3381; 810 -> 3302; 811 -> 3303; 814 -> 3304; 815-816 -> 3305; 818 -> 3306; "
    "902 -> 3307; 906 -> 3308; 907 -> 3309; 923-927 -> 3310; 935 -> 3311; 1001-1002 -> 3312; "
    "402, 404-407 -> 3328";

// Turns the written hint table into one (control, hint) pair per control, kept in the written
// order. The text is split into runs at ';', each run at "->", its ids at ',' and each item at
// '-'. For "116-118, 209-211 -> 3272" this gives six pairs, 116 to 118 and then 209 to 211, each
// with 3272. A single id such as "184 -> 184" gives one pair. Every run must hold "->".
std::vector<std::pair<UINT, UINT>> expand_runs(const std::string& text) {
  std::vector<std::pair<UINT, UINT>> rows;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string run = text.substr(at, end - at);
    const std::size_t arrow = run.find("->");
    // arrow + 2 steps past the arrow, and std::stoul skips the space that still stands before the
    // number.
    const UINT hint = static_cast<UINT>(std::stoul(run.substr(arrow + 2)));
    std::string ids = run.substr(0, arrow);
    std::size_t from = 0;
    while (from < ids.size()) {
      std::size_t comma = ids.find(',', from);
      if (comma == std::string::npos) comma = ids.size();
      const std::string item = ids.substr(from, comma - from);
      const std::size_t dash = item.find('-');
      // For "109-115" std::stoul reads 109 and stops at the dash. The second number comes from the
      // text after the dash, whose trailing space is ignored.
      const UINT first = static_cast<UINT>(std::stoul(item));
      const UINT last = dash == std::string::npos ? first : static_cast<UINT>(std::stoul(item.substr(dash + 1)));
      // Both ends are included, so "109-115" adds seven rows. An item whose last id is below its
      // first would add none.
      for (UINT id = first; id <= last; ++id) rows.emplace_back(id, hint);
      from = comma + 1;
    }
    // Stepping past the ';', or past the end on the last run (which has no ';'), ends the outer
    // loop after the final run.
    at = end + 1;
  }
  return rows;
}

using SheetPtr = ui_test::SavingSheetContextPtr;

// Registered by plain_window; the apply test below reuses it for its page window.
constexpr WCHAR kWindowClass[] = u"HintTestWindow";
// The id of the read-only edit that the hint functions write into; each of them is given this id
// as the box to fill.
constexpr int kHintBox = 140;

// A window holding one small static per hint-table control (none overlapping) and a hint box.
class HintWindow : public ::testing::Test {
 protected:
  // Each test starts from fresh user state with a model A machine whose language library is the
  // probe, so texts read "[code:id]", and a saving sheet context on its printer. When no context
  // opens, the ASSERT ends SetUp before the window and its statics are made.
  void SetUp() override {
    winplat::testing::reset_user_state();
    machine_ = std::make_unique<UiMachine>(Model::A, winplat::testing::MachineOptions{}, "uilang_probe");
    module_ = ui_test::make_module(Model::A);
    printer_ = ui_test::open_printer(machine_->printer);
    context_ = ui_test::open_saving_sheet(module_.get(), machine_->printer, printer_.get());
    ASSERT_NE(context_, nullptr);
    window_ = ui_test::plain_window(kWindowClass, u"hints", WS_POPUP | WS_VISIBLE, 900, 500);
    rows_ = expand_runs(kHintRuns);
    for (std::size_t index = 0; index < rows_.size(); ++index) {
      // There are twenty statics to a line, 40 px apart across and 30 down, each 30 by 20, so no
      // two touch. The 185 rows fill ten lines ending above y = 290, well clear of the hint box at
      // y = 400. The last row, index 184, sits at (160, 270).
      const int x = static_cast<int>(index % 20) * 40;
      const int y = static_cast<int>(index / 20) * 30;
      // The control id travels in the menu handle, as child windows take it, so GetDlgItem and the
      // hint lookups find each static by its table id.
      CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, x, y, 30, 20, window_,
                      reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(rows_[index].first)), nullptr, nullptr);
    }
    // The box lies below every static, so a point on it hits no table control.
    CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE, 0, 400, 800, 60, window_,
                    reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(kHintBox)), nullptr, nullptr);
  }
  // The context, printer and module made from the machine are released first, and the machine
  // itself last, after the user state is reset.
  void TearDown() override {
    context_.reset();
    printer_.reset();
    module_.reset();
    winplat::testing::reset_user_state();
    machine_.reset();
  }
  // Texts longer than 511 characters would come back cut.
  std::u16string hint_box() const {
    WCHAR text[512] = {};
    GetDlgItemTextW(window_, kHintBox, text, 512);
    return text;
  }
  // ShowHintAtPoint takes a point in the window's client coordinates, packed with x in the low
  // word. The centre of the screen rectangle is therefore turned into client coordinates first.
  LPARAM centre_of(int id) const {
    RECT r{};
    GetWindowRect(GetDlgItem(window_, id), &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ScreenToClient(window_, &p);
    return MAKELPARAM(p.x, p.y);
  }

  std::unique_ptr<UiMachine> machine_;
  ui_test::ModulePtr module_;
  ui_test::PrinterPtr printer_;
  SheetPtr context_;
  HWND window_ = nullptr;
  std::vector<std::pair<UINT, UINT>> rows_;
};

// HintTable ends at a row whose control is 0. The rows before it must equal the expanded text
// exactly, in order, and there must be 185 of them. Each control appears once, and every hint lies
// in 3270..3390 except in row 184, whose hint is 184.
TEST_F(HintWindow, TheTableHoldsEachControlOnceWithItsHint) {
  std::vector<std::pair<UINT, UINT>> stored;
  for (const HintRow* row = HintTable; row->control != 0; ++row) stored.emplace_back(row->control, row->hint);
  EXPECT_EQ(stored, rows_);
  EXPECT_EQ(stored.size(), 185u);
  std::set<UINT> controls;
  for (const auto& [control, hint] : stored) {
    EXPECT_TRUE(controls.insert(control).second) << "control " << control << " twice";
    EXPECT_TRUE((hint >= 3270 && hint <= 3390) || (control == 184 && hint == 184)) << control;
  }
}

// For every row, both the lookup by control id and the lookup by the point at the centre of that
// row's static return the row's hint.
TEST_F(HintWindow, EveryControlFindsItsHintByTheCursorAndByThePoint) {
  for (const auto& [control, hint] : rows_) {
    SCOPED_TRACE(control);
    EXPECT_EQ(ShowHintForControl(window_, context_.get(), static_cast<int>(control), kHintBox), hint);
    EXPECT_EQ(ShowHintAtPoint(window_, context_.get(), centre_of(static_cast<int>(control)), kHintBox), hint);
  }
  // The background and a control of no row: the default hint.
  EXPECT_EQ(ShowHintAtPoint(window_, context_.get(), MAKELPARAM(895, 380), kHintBox), 3270u);
  // 999 is in no row, so the default 3270 comes back. Because the last call wrote it, the box
  // shows its probe text.
  EXPECT_EQ(ShowHintForControl(window_, context_.get(), 999, kHintBox), 3270u);
  EXPECT_EQ(hint_box(), u"[0:3270]");
}

TEST_F(HintWindow, TheBoxIsWrittenOnlyWhenTheHintChanges) {
  // 116 opens the run that shares 3272, and the copies hint fills in the model's limits.
  EXPECT_EQ(ShowHintForControl(window_, context_.get(), 116, kHintBox), 3272u);
  // The copies hint takes the model's limits through the language's own format.
  EXPECT_EQ(hint_box(), u"[0:3272] 1 999");
  // Overwriting the box lets the next step show whether the lookup wrote it.
  SetDlgItemTextW(window_, kHintBox, u"untouched");
  ShowHintAtPoint(window_, context_.get(), centre_of(118), kHintBox);  // the same hint
  EXPECT_EQ(hint_box(), u"untouched");
  // scLastHint holds the hint last shown, and a new hint is written only when it differs from this
  // value.
  EXPECT_EQ(context_->scLastHint, 3272);
  // A hidden control under the pointer gives the default hint.
  ShowWindow(GetDlgItem(window_, 109), SW_HIDE);
  // The lookup passes over the hidden static to the window behind it. That gives 3270, which
  // differs from 3272 and is therefore written.
  EXPECT_EQ(ShowHintAtPoint(window_, context_.get(), centre_of(109), kHintBox), 3270u);
  EXPECT_EQ(hint_box(), u"[0:3270]");
  // The user ID field shows its hint by the cursor, never by the point.
  SetDlgItemTextW(window_, kHintBox, u"untouched");
  // The point lookup still reports 3283 but leaves the box alone. The cursor lookup then writes
  // it, since 3283 differs from the hint last written.
  EXPECT_EQ(ShowHintAtPoint(window_, context_.get(), centre_of(131), kHintBox), 3283u);
  EXPECT_EQ(hint_box(), u"untouched");
  EXPECT_EQ(ShowHintForControl(window_, context_.get(), 131, kHintBox), 3283u);
  EXPECT_EQ(hint_box(), u"[0:3283]");
}

TEST_F(HintWindow, TextRulesAndTheBitmapWatermarkHints) {
  WCHAR text[256];
  const struct {
    UINT hint;
    const char16_t* shown;
  } cases[] = {{3282, u""}, {3292, u""}, {3312, u""}, {3321, u""}, {3373, u""}, {3270, u"[0:3270]"}};
  // These five hints build an empty text, while 3270 builds its probe text. Either way scLastHint
  // takes the hint, so an empty hint still counts as shown.
  for (const auto& c : cases) {
    BuildHintText(context_.get(), 0, c.hint, text);
    EXPECT_EQ(std::u16string(text), c.shown) << c.hint;
    EXPECT_EQ(context_->scLastHint, static_cast<INT>(c.hint));
  }
  // While a bitmap watermark is edited, the edit dialog's controls take the bitmap hints.
  context_->scWatermarkEditMode = 0x0A;
  // With mode 0x0A, 1041 gives 3386 where the table says 3377, 1049 gives 3389 for 3381, and 1028
  // falls to the default 3270 instead of 3371.
  EXPECT_EQ(ShowHintForControl(window_, context_.get(), 1041, kHintBox), 3386u);
  EXPECT_EQ(ShowHintForControl(window_, context_.get(), 1049, kHintBox), 3389u);
  EXPECT_EQ(ShowHintForControl(window_, context_.get(), 1028, kHintBox), 3270u);
  EXPECT_EQ(ShowHintForControl(window_, context_.get(), 1063, kHintBox), 3325u);  // not a watermark hint
  // Mode 0x09 is not treated this way, so 1041 gets its table hint back.
  context_->scWatermarkEditMode = 0x09;
  EXPECT_EQ(ShowHintForControl(window_, context_.get(), 1041, kHintBox), 3377u);
}

TEST_F(HintWindow, TheArrowKeysOfASpinsEditStepTheSpin) {
  // The edit gets id 2000, and the fake spin made below gets 2001, one above it.
  const HWND edit = CreateWindowExW(0, u"Edit", u"1", WS_CHILD | WS_VISIBLE, 0, 300, 40, 20, window_,
                                    reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(2000)), nullptr, nullptr);
  std::vector<WPARAM> steps;
  // A window procedure given as a lambda can capture nothing, so it reaches the test's vector
  // through this static pointer.
  static std::vector<WPARAM>* seen = nullptr;
  seen = &steps;
  WNDCLASSW wc{};
  // The fake spin records the wParam of each WM_COMMAND it receives.
  wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_COMMAND) seen->push_back(wParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  wc.lpszClassName = u"FakeSpin";
  RegisterClassW(&wc);
  CreateWindowExW(0, u"FakeSpin", u"", WS_CHILD | WS_VISIBLE, 50, 300, 20, 20, window_,
                  reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(2001)), nullptr, nullptr);
  // Subclasses the edit with id 2000 so that its arrow keys reach the control beside it.
  SubclassSpinEdit(context_.get(), window_, 2000);
  SendMessageW(edit, WM_KEYDOWN, VK_UP, 0);
  SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(edit, WM_KEYDOWN, VK_LEFT, 0);
  // Pumping delivers anything posted rather than sent before the recorded steps are read.
  winplat::testing::pump_messages();
  // Up gives 1001, Down gives 1002, and Left gives nothing.
  EXPECT_EQ(steps, (std::vector<WPARAM>{1001, 1002}));
}

// For each template, and for templates 38 and 39 each mode, SelectHelpTable returns rows that end
// at control 0. The number of rows before that end must match, every context must be at least
// 1004, and the closing row's context must be 0. Template 38 has 44 rows in mode 9 and 43 in mode
// 5, while template 39 has 32 rows in both modes.
TEST(HelpTables, EachTableHasTheRowsOfItsPageAndEndsWithZeros) {
  const struct {
    int templateId;
    BYTE mode;
    std::size_t rows;
  } cases[] = {{16, 0, 34},  {18, 0, 15},  {23, 0, 14},  {26, 0, 16},  {27, 0, 16},  {28, 0, 29},  {29, 0, 19},
               {30, 0, 18},  {37, 0, 12},  {31, 0, 16},  {36, 0, 11},  {35, 0, 12},  {33, 0, 18},  {24, 0, 6},
               {40, 0, 9},   {48, 0, 15},  {49, 0, 15},  {50, 0, 17},  {51, 0, 7},   {25, 0, 3},   {118, 0, 13},
               {19, 0, 19},  {61, 0, 32},  {38, 9, 44},  {38, 5, 43},  {39, 10, 32}, {39, 6, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templateId);
    const HelpIdRow* table = SelectHelpTable(c.templateId, c.mode);
    ASSERT_NE(table, nullptr);
    std::size_t rows = 0;
    while (table[rows].control != 0) {
      EXPECT_GE(table[rows].context, 1004u);
      ++rows;
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(table[rows].context, 0u);
  }
  // The first row of template 16 pairs control 102 with context 1010.
  EXPECT_EQ(SelectHelpTable(16, 0)[0].control, 102u);
  EXPECT_EQ(SelectHelpTable(16, 0)[0].context, 1010u);
}

// ---- The pages' common mechanics ----------------------------------------------------------------

TEST_F(HintWindow, ReadOnlyEditsAreColouredAsButtonsAndOthersKeepTheSystemsColours) {
  // A writable edit with id 131 is set beside the read-only hint box so the two can be compared.
  const HWND writable = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 0, 300, 40, 20, window_,
                                        reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(131)), nullptr, nullptr);
  const HDC dc = GetDC(window_);
  const HWND read_only = GetDlgItem(window_, kHintBox);
  // For the read-only edit, PageCtlColor returns a brush and sets the DC's text and background to
  // the button colours.
  const auto brush = PageCtlColor(context_.get(), window_, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                  reinterpret_cast<LPARAM>(read_only));
  EXPECT_NE(brush, nullptr);
  EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_BTNFACE));
  // A writable edit gets nullptr, so the system's own colours stay.
  EXPECT_EQ(PageCtlColor(context_.get(), window_, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                         reinterpret_cast<LPARAM>(writable)),
            nullptr);
  // WM_CTLCOLORSTATIC returns nullptr even for the read-only box, because the button colouring is
  // given for WM_CTLCOLOREDIT.
  EXPECT_EQ(PageCtlColor(context_.get(), window_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                         reinterpret_cast<LPARAM>(read_only)),
            nullptr);
  ReleaseDC(window_, dc);
}

TEST_F(HintWindow, PageTextsComeFromTheTableByTemplate) {
  // Controls of template 16 that carry texts: 133 (string 2042) and 138 (2041).
  for (const int id : {133, 138}) {
    // Both statics start as "old" so the test can see them replaced.
    CreateWindowExW(0, u"Static", u"old", WS_CHILD | WS_VISIBLE, 0, 300, 40, 20, window_,
                    reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id)), nullptr, nullptr);
  }
  // Template 16's rows set each listed control's text from the language library, which the probe
  // shows as "[0:id]".
  LoadPageTexts(context_.get(), window_, 16);
  WCHAR text[64];
  GetDlgItemTextW(window_, 133, text, 64);
  EXPECT_EQ(std::u16string(text), u"[0:2042]");
  GetDlgItemTextW(window_, 138, text, 64);
  EXPECT_EQ(std::u16string(text), u"[0:2041]");
  // A template without rows changes nothing.
  SetDlgItemTextW(window_, 138, u"kept");
  // Template 117 has no rows, so control 138 keeps "kept".
  LoadPageTexts(context_.get(), window_, 117);
  GetDlgItemTextW(window_, 138, text, 64);
  EXPECT_EQ(std::u16string(text), u"kept");
}

// A parent that answers PSM_UNCHANGED like a sheet, and a page beneath it.
struct ApplyFixture {
  // A top-level FakeSheet window that stands in the sheet's place.
  HWND sheet = nullptr;
  // A child of sheet, handed to the page handler.
  HWND page = nullptr;
  // The PSM_UNCHANGED and PSM_CHANGED messages the sheet received, in order of arrival.
  std::vector<UINT> told;
};
// The fake sheet's window procedure is a capture-free lambda, so it finds the fixture through this
// global. The test sets it at its start and clears it at its end.
ApplyFixture* apply_fixture = nullptr;

TEST_F(HintWindow, TheWholeSheetCheckRunsOncePerApplyAndLevelsCommitDownwards) {
  ApplyFixture fixture;
  apply_fixture = &fixture;
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    // Only the record matters; DefWindowProcW answers these messages as it would any other.
    if (message == PSM_UNCHANGED || message == PSM_CHANGED) apply_fixture->told.push_back(message);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  wc.lpszClassName = u"FakeSheet";
  RegisterClassW(&wc);
  fixture.sheet = CreateWindowExW(0, u"FakeSheet", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  // The page is a child of the fake sheet, so whatever the handler sends to the page's parent
  // lands in told.
  fixture.page = CreateWindowExW(0, kWindowClass, u"", WS_CHILD, 0, 0, 50, 50, fixture.sheet, nullptr, nullptr, nullptr);
  // Template 26 with the two numbers and help table given here; the three pointers are null and
  // the flag false.
  const PageTraits traits{26, 619, 1074, kHelpOutput, nullptr, nullptr, nullptr, false};
  // An apply notice from the sheet with lParam TRUE, and a kill-active notice with lParam 0.
  PSHNOTIFY apply{{fixture.sheet, 0, PSN_APPLY}, TRUE};
  PSHNOTIFY leave{{fixture.sheet, 0, PSN_KILLACTIVE}, 0};

  // applyCheckRan is a global counter, and zeroing it counts this apply's runs alone.
  applyCheckRan = 0;
  context_->scDevMode->dmCopies = 5;
  // The apply runs the whole-sheet check once, copies the working DEVMODE's 5 copies into
  // scBaseDevMode, sets both flags and sends the sheet a single PSM_UNCHANGED.
  EXPECT_TRUE(HandleCommonPageMessage(traits, context_.get(), fixture.page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply)));
  EXPECT_EQ(applyCheckRan, 1);
  EXPECT_EQ(context_->scBaseDevMode.dmCopies, 5);
  EXPECT_NE(context_->scFlags & kSheetSaveDevice, 0u);
  EXPECT_NE(context_->scFlags & kSheetPageApplied, 0u);
  EXPECT_EQ(fixture.told, std::vector<UINT>{PSM_UNCHANGED});
  // A second page of the same apply skips the check; leaving a page clears the mark.
  HandleCommonPageMessage(traits, context_.get(), fixture.page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply));
  EXPECT_EQ(applyCheckRan, 1);
  // PSN_KILLACTIVE zeroes the counter, so the next apply runs the check again.
  HandleCommonPageMessage(traits, context_.get(), fixture.page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&leave));
  EXPECT_EQ(applyCheckRan, 0);

  // Inside a sub-sheet the results go to the level below, not to the committed DEVMODE.
  ASSERT_TRUE(PushEditLevel(context_.get()));
  context_->scDevMode->dmCopies = 9;
  // The apply under the level writes the 9 copies into scLevelDevMode[0], and scBaseDevMode keeps
  // 5.
  HandleCommonPageMessage(traits, context_.get(), fixture.page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply));
  EXPECT_EQ(context_->scLevelDevMode[0]->dmCopies, 9);
  EXPECT_EQ(context_->scBaseDevMode.dmCopies, 5);
  PopEditLevel(context_.get());
  // Clearing the global stops any later message to FakeSheet from reaching a fixture that has gone
  // out of scope.
  apply_fixture = nullptr;
}

}  // namespace
