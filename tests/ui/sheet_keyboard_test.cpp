// The document sheet with the keyboard alone: on every page of both models Tab reaches every
// enabled tab stop and the arrows choose every radio button of a group; Ctrl+Tab goes from page
// to page; the arrows pass the paper list's user size, which opens its dialog when chosen; and
// settings changed by keys reach the printed job.
#include "printed_job.h"
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "rules/driver_devmode.h"
#include "ui/dialogs/user_size_dialog.h"

#include "qumoc/attributes.h"
#include "qumoc/decoder.h"

#include <winplat/comctl.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/sheets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;
using winplat::testing::pump_messages;
using winplat::testing::queue_key;

// A key as a person presses it, with the keys held down around it, given at once.
void press(WPARAM key, std::initializer_list<WPARAM> held = {}) {
  for (const WPARAM h : held) queue_key(WM_KEYDOWN, h);
  queue_key(WM_KEYDOWN, key);
  queue_key(WM_KEYUP, key);
  for (const WPARAM h : held) queue_key(WM_KEYUP, h);
  pump_messages();
}

bool usable(HWND control) { return IsWindowVisible(control) && IsWindowEnabled(control); }

bool is_radio(HWND control) { return (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0; }

std::vector<HWND> children_of(HWND page) {
  std::vector<HWND> children;
  for (HWND h = GetWindow(page, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) children.push_back(h);
  return children;
}

// The radio buttons of a page that a person can choose, by group (template order, WS_GROUP
// starting each group).
std::vector<std::vector<HWND>> radio_groups(HWND page) {
  std::vector<std::vector<HWND>> groups;
  std::vector<HWND> group;
  for (const HWND child : children_of(page)) {
    if (GetWindowLongPtrW(child, GWL_STYLE) & WS_GROUP) {
      if (group.size() > 1) groups.push_back(group);
      group.clear();
    }
    if (is_radio(child) && usable(child)) group.push_back(child);
  }
  if (group.size() > 1) groups.push_back(group);
  return groups;
}

std::string name_of(HWND control) { return "control " + std::to_string(GetDlgCtrlID(control)); }

int current_page_index(HWND sheet) {
  for (int index = 0; index < 32; ++index) {
    if (IsDlgButtonChecked(sheet, IDC_PSTAB_FIRST + index) == BST_CHECKED) return index;
  }
  return -1;
}

// The whole driver of a model with its document sheet opened by an application.
struct KeyboardSheet {
  explicit KeyboardSheet(Model m) : machine(m) { printer = ui_test::open_printer(machine.printer); }
  LONG run(ScriptedUser& user) {
    out.assign(kDevmodeBytes, 0);
    const LONG result = ui_test::document_properties(printer.get(), machine.printer, out.data(), nullptr,
                                                     DM_IN_PROMPT | DM_OUT_BUFFER);
    EXPECT_EQ(user.steps_left(), 0u);
    return result;
  }
  const DRIVER_DEVMODE& result() const { return *reinterpret_cast<const DRIVER_DEVMODE*>(out.data()); }
  SheetMachine machine;
  ui_test::PrinterPtr printer;
  std::vector<BYTE> out;
};

class SheetKeyboard : public ::testing::TestWithParam<Model> {};

// Each page in turn, reached with Ctrl+Tab: Tab, from wherever the page leaves the focus, comes
// round to every shown, enabled tab stop of the page (a group of radio buttons once, at its checked
// button) and to nothing hidden or disabled; then in each group the arrows choose every radio button
// in turn and, once round, the one the page had.
TEST_P(SheetKeyboard, TabReachesEveryEnabledStopOfEveryPageAndTheArrowsChooseEveryRadioButton) {
  KeyboardSheet sheet(GetParam());
  std::vector<std::u16string> visited;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.machine.caption()), [&](Scene& s) {
        const std::size_t pages = s.tabs().size();
        for (std::size_t turn = 0; turn < pages; ++turn) {
          const HWND page = s.page().window();
          const int index = current_page_index(s.window());
          ASSERT_GE(index, 0);
          visited.push_back(s.tabs()[static_cast<std::size_t>(index)]);
          SCOPED_TRACE(::testing::Message() << "page " << std::string(visited.back().begin(), visited.back().end()));
          std::set<HWND> expected;
          for (const HWND child : children_of(page)) {
            if ((GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) && usable(child) && !is_radio(child)) expected.insert(child);
          }
          const auto groups = radio_groups(page);
          std::set<HWND> reached;
          const HWND start = GetFocus();
          for (int k = 0; k < 300; ++k) {
            press(VK_TAB);
            const HWND focus = GetFocus();
            EXPECT_TRUE(usable(focus) && IsWindowVisible(page)) << name_of(focus) << " took the focus";
            if (IsChild(page, focus)) reached.insert(focus);
            if (focus == start) break;
          }
          for (const HWND stop : expected) EXPECT_TRUE(reached.count(stop) != 0) << name_of(stop) << " is never reached";
          for (const auto& group : groups) {
            const bool entered = std::any_of(group.begin(), group.end(), [&](HWND r) { return reached.count(r) != 0; });
            EXPECT_TRUE(entered) << "the group of " << name_of(group.front()) << " is never reached";
            // Into the group as Tab enters it, then round it with Down.
            HWND at = group.front();
            for (const HWND r : group) {
              if (IsDlgButtonChecked(page, GetDlgCtrlID(r)) == BST_CHECKED) at = r;
            }
            SendMessageW(page, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(at), TRUE);
            const auto first = std::find(group.begin(), group.end(), at) - group.begin();
            for (std::size_t step = 1; step <= group.size(); ++step) {
              press(VK_DOWN);
              const HWND wanted = group[(static_cast<std::size_t>(first) + step) % group.size()];
              EXPECT_EQ(GetFocus(), wanted) << name_of(wanted) << " is not reached by Down";
              EXPECT_EQ(IsDlgButtonChecked(page, GetDlgCtrlID(wanted)), static_cast<UINT>(BST_CHECKED))
                  << name_of(wanted) << " is not chosen by Down";
            }
          }
          press(VK_TAB, {VK_CONTROL});
          EXPECT_EQ(current_page_index(s.window()), (index + 1) % static_cast<int>(pages)) << "Ctrl+Tab";
        }
      })
      .then(Expect::sheet(sheet.machine.caption()), [](Scene& s) { s.cancel(); });
  sheet.run(user);
  EXPECT_GE(visited.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Models, SheetKeyboard, ::testing::Values(Model::A, Model::B),
                         [](const auto& info) { return info.param == Model::A ? "ModelA" : "ModelB"; });

// Tab until the control has the focus; false when it never comes.
bool tab_to(HWND control) {
  for (int k = 0; k < 200 && GetFocus() != control; ++k) press(VK_TAB);
  return GetFocus() == control;
}

using ui_test::first_command;

// Paper, copies and two-sided printing chosen with keys only: the job prints them.
TEST(SheetKeyboardJob, PaperCopiesAndTwoSidedChosenWithKeysAloneArriveInThePrintedJob) {
  constexpr int kA5Item = 2;  // the paper list's position of A5
  KeyboardSheet sheet(Model::A);
  ScriptedUser user;
  user.then(Expect::sheet(sheet.machine.caption()), [&](Scene& s) {
        const HWND paper = s.page().item(111);
        ASSERT_TRUE(tab_to(paper));
        // F4 opens the list, the arrows move through it and Enter takes the item.
        press(VK_F4);
        const auto current = static_cast<int>(s.page().selection(111));
        for (int at = current; at < kA5Item; ++at) press(VK_DOWN);
        for (int at = current; at > kA5Item; --at) press(VK_UP);
        press(VK_RETURN);
        EXPECT_EQ(s.page().selection(111), kA5Item);
        ASSERT_TRUE(tab_to(s.page().item(117)));
        press('3');
        // On to the Duplex page, then into its one-sided/two-sided group and down to two-sided.
        const std::vector<std::u16string> tabs = s.tabs();
        for (std::size_t k = 0; k < tabs.size() && tabs[static_cast<std::size_t>(current_page_index(s.window()))] != u"Duplex"; ++k) {
          press(VK_NEXT, {VK_CONTROL});
        }
        ASSERT_TRUE(tab_to(s.page().item(659)));
        press(VK_DOWN);
        EXPECT_EQ(s.page().check(660), static_cast<UINT>(BST_CHECKED));
      })
      .then(Expect::sheet(sheet.machine.caption()), [](Scene& s) { s.key(VK_RETURN); });
  ASSERT_EQ(sheet.run(user), IDOK);
  EXPECT_EQ(sheet.result().dmCopies, 3);
  EXPECT_EQ(sheet.result().dmPaperSize, 11);
  EXPECT_EQ(sheet.result().dmpDuplex, 1);

  const DWORD printed = ui_test::print_one_page(sheet.machine.printer, sheet.out.data(), u"Keys alone");
  ASSERT_NE(printed, 0u);
  const qumoc::Stream stream = qumoc::decode_stream(sheet.machine.root.job_bytes(sheet.machine.printer, printed));
  EXPECT_TRUE(stream.clean());
  const qumoc::Command* header = first_command(stream, "job header");
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->value("copies"), 3);
  const qumoc::Command* page = first_command(stream, "page start");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->value("paper"), 0x06) << "the printer's code of A5";
  std::string two_sided;
  for (const qumoc::AttributeItem& item : qumoc::decode_page_attributes(page->data).items) {
    if (item.name == "d") two_sided = item.description;
  }
  EXPECT_EQ(two_sided.rfind("two-sided", 0), 0u) << two_sided;
}

// The paper list with the keys: Down on the closed list goes through every paper to the last,
// passing the user size without its dialog, as the OS's lists tell a selection the arrows pass
// from one the person ends on. The user size chosen with the keys (Alt+Down drops the list, the
// arrows move, Enter ends the choice) opens the dialog, and its OK gives the size typed.
TEST_P(SheetKeyboard, DownPassesTheUserSizeAndEnterOnItOpensItsDialog) {
  constexpr int kUserSizePaper = 256;
  KeyboardSheet sheet(GetParam());
  std::vector<LRESULT> reached;
  LRESULT count = 0;
  LRESULT user_size = -1;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.machine.caption()), [&](Scene& s) {
        const HWND paper = s.page().item(111);
        ASSERT_TRUE(tab_to(paper));
        count = SendMessageW(paper, CB_GETCOUNT, 0, 0);
        for (LRESULT k = 0; k < count; ++k) {
          if (SendMessageW(paper, CB_GETITEMDATA, static_cast<WPARAM>(k), 0) == kUserSizePaper) user_size = k;
        }
        press(VK_HOME);
        reached.push_back(s.page().selection(111));
        for (LRESULT k = 1; k < count; ++k) {
          press(VK_DOWN);
          reached.push_back(s.page().selection(111));
        }
        EXPECT_EQ(GetFocus(), paper);
      })
      .then(Expect::sheet(sheet.machine.caption()), [&](Scene& s) {
        ASSERT_GE(user_size, 0);
        press(VK_HOME);
        press(VK_DOWN, {VK_MENU});
        for (LRESULT at = s.page().selection(111); at < user_size; ++at) press(VK_DOWN);
        press(VK_RETURN);
      })
      .then(Expect::dialog(u"User paper size"), [](Scene& d) { d.click(kUserSizeMillimetres); })
      .then(Expect::dialog(u"User paper size"), [](Scene& d) { d.type(kUserSizeLengthEdit, u"250"); })
      .then(Expect::dialog(u"User paper size"), [](Scene& d) { d.ok(); })
      .then(Expect::sheet(sheet.machine.caption()), [&](Scene& s) {
        EXPECT_EQ(s.page().selection(111), user_size);
        s.ok();
      });
  ASSERT_EQ(sheet.run(user), IDOK);
  std::vector<LRESULT> every(static_cast<std::size_t>(count));
  for (LRESULT k = 0; k < count; ++k) every[static_cast<std::size_t>(k)] = k;
  EXPECT_EQ(reached, every) << "Down stopped before the last paper";
  EXPECT_EQ(sheet.result().dmPaperSize, kUserSizePaper);
  EXPECT_EQ(sheet.result().dmPaperLength, 2500);
}

}  // namespace
