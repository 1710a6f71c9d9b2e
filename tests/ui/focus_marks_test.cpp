// Where the focus is shows: on every page of both models' document and device sheets, in the
// quality sub-sheet and in the dialogs the pages open, each stop Tab reaches looks different with
// the focus from without it, on the screen and when painted again, and a stop the focus leaves
// looks as it paints again (no mark left behind).
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "rules/driver_devmode.h"

#include <winplat/driver_ui.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;
using winplat::testing::pump_messages;
using winplat::testing::queue_key;

void press(WPARAM key, std::initializer_list<WPARAM> held = {}) {
  for (const WPARAM h : held) queue_key(WM_KEYDOWN, h);
  queue_key(WM_KEYDOWN, key);
  queue_key(WM_KEYUP, key);
  for (const WPARAM h : held) queue_key(WM_KEYUP, h);
  pump_messages();
}

// The dots of a top-level window as it shows now.
struct Picture {
  std::vector<std::uint32_t> dots;
  LONG width = 0;
  LONG height = 0;
  RECT screen{};
};
Picture picture_of(HWND top) {
  Picture p;
  winplat::testing::window_pixels(top, p.dots, p.width, p.height);
  GetWindowRect(top, &p.screen);
  return p;
}

// Asks a control and everything in it to paint again, as when it is uncovered.
void invalidate_tree(HWND window) {
  InvalidateRect(window, nullptr, TRUE);
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    invalidate_tree(child);
  }
}

// How many dots of a control, with a margin of two around it, differ between two pictures.
int changed_dots(const Picture& a, const Picture& b, HWND control) {
  if (a.width != b.width || a.height != b.height) return -1;
  RECT r{};
  GetWindowRect(control, &r);
  InflateRect(&r, 2, 2);
  int changed = 0;
  for (LONG y = std::max(r.top, a.screen.top); y < std::min(r.bottom, a.screen.top + a.height); ++y) {
    for (LONG x = std::max(r.left, a.screen.left); x < std::min(r.right, a.screen.left + a.width); ++x) {
      const auto at = static_cast<std::size_t>((y - a.screen.top) * a.width + (x - a.screen.left));
      changed += a.dots[at] != b.dots[at] ? 1 : 0;
    }
  }
  return changed;
}

std::string name_of(HWND control) {
  const std::u16string type = winplat::testing::class_name_of(control);
  return "control " + std::to_string(GetDlgCtrlID(control)) + " (" + std::string(type.begin(), type.end()) + ")";
}

// Tab round the window's stops from where the focus is, until a stop comes again (a group of
// radio buttons is entered at its checked button, which need not be where the focus started),
// putting the ids of the stops reached into `ids`. Each Tab is looked at three ways: the stop
// reached against itself before the Tab, on the screen and painted again, and the stop left
// against itself painted again. A window of one stop, where Tab stays put, has that stop looked
// at against itself with the focus taken away.
void expect_every_stop_shows_focus(HWND top, const std::string& where, std::set<int>& ids) {
  SCOPED_TRACE(where);
  std::set<HWND> reached_before;
  for (int k = 0; k < 100; ++k) {
    const HWND left = GetFocus();
    Picture before = picture_of(top);
    press(VK_TAB);
    const HWND reached = GetFocus();
    if (reached == left) {
      SetFocus(nullptr);
      before = picture_of(top);
      SetFocus(reached);
    }
    const Picture after = picture_of(top);
    invalidate_tree(reached);
    invalidate_tree(left);
    const Picture repainted = picture_of(top);
    const int shown = changed_dots(before, after, reached);
    const int shown_again = changed_dots(before, repainted, reached);
    const int left_behind = changed_dots(after, repainted, left);
    EXPECT_GT(shown, 0) << name_of(reached) << " shows no focus when Tab brings it there";
    EXPECT_GT(shown_again, 0) << name_of(reached) << " shows no focus once painted again";
    EXPECT_EQ(left_behind, 0) << name_of(left) << " keeps a mark of the focus it lost";
    if (shown <= 0 || shown_again <= 0 || left_behind != 0) {
      ui_test::save_picture(top, "focus_" + where + "_" + std::to_string(GetDlgCtrlID(reached)) + ".png");
    }
    if (reached == nullptr || !reached_before.insert(reached).second) break;
    ids.insert(GetDlgCtrlID(reached));
  }
}

int current_page_index(HWND sheet) {
  for (int index = 0; index < 32; ++index) {
    if (IsDlgButtonChecked(sheet, IDC_PSTAB_FIRST + index) == BST_CHECKED) return index;
  }
  return -1;
}

// Every page of a sheet in turn, from the one it opens on, reached with Ctrl+Tab.
void walk_pages(Scene& s, std::set<int>& ids) {
  const std::vector<std::u16string> tabs = s.tabs();
  ASSERT_FALSE(tabs.empty());
  for (std::size_t turn = 0; turn < tabs.size(); ++turn) {
    if (turn > 0) press(VK_TAB, {VK_CONTROL});
    const int index = current_page_index(s.window());
    ASSERT_GE(index, 0);
    const std::u16string& title = tabs[static_cast<std::size_t>(index)];
    expect_every_stop_shows_focus(s.window(), std::string(title.begin(), title.end()), ids);
  }
}

// How the sheet starts with the form overlay: printed with a file or recorded into one, or off
// (a watermark cannot go with it).
enum class Overlay : BYTE { Off = 0, Print = 1, Record = 2 };

// The model's defaults with the settings on that other controls wait for: two-sided printing with
// its margins (model A), zoom with its percentage, an overlay with a named file.
DRIVER_DEVMODE everything_on(Model model, HANDLE printer, Overlay overlay) {
  DRIVER_DEVMODE d = ui_test::engine_defaults(model, printer);
  if (model == Model::A) {
    d.dmDuplex = 2;  // DMDUP_VERTICAL
    d.dmpDuplex = 1;
    d.dmpDuplexMarginOn = 1;
  }
  d.dmpFitToPaper = 1;
  d.dmpScaleMode = 2;
  d.dmpOverlay = overlay != Overlay::Off ? 1 : 0;
  d.dmpOverlayMode = static_cast<BYTE>(overlay);
  const std::u16string file = u"C:\\form.rof";
  std::copy(file.begin(), file.end(), d.dmpOverlayFile);
  return d;
}

LONG open_document_sheet(SheetMachine& machine, HANDLE printer, Overlay overlay) {
  std::vector<BYTE> out(ui_test::kDevmodeBytes, 0);
  const DRIVER_DEVMODE in = everything_on(machine.model, printer, overlay);
  return ui_test::document_properties(printer, machine.printer, out.data(), &in, DM_IN_PROMPT | DM_OUT_BUFFER);
}

class FocusMarks : public ::testing::TestWithParam<Model> {};

// The document sheet that an application opens, then the printer's device sheet.
TEST_P(FocusMarks, EveryStopOfEveryPageOfTheDocumentAndDeviceSheetsShowsTheFocus) {
  SheetMachine machine(GetParam());
  const ui_test::PrinterPtr printer = ui_test::open_printer(machine.printer);
  std::set<int> ids;
  // The overlay switches zoom off, as the Overlay page does: the document sheet is opened once
  // with each.
  enum class Sheet { WithOverlay, WithZoom, Device };
  for (const Sheet sheet : {Sheet::WithOverlay, Sheet::WithZoom, Sheet::Device}) {
    SCOPED_TRACE(sheet == Sheet::Device ? "device sheet" : "document sheet");
    ScriptedUser user;
    user.then(Expect::sheet(machine.caption()), [&](Scene& s) { walk_pages(s, ids); })
        .then(Expect::sheet(machine.caption()), [](Scene& s) { s.cancel(); });
    if (sheet == Sheet::Device) {
      PrinterPropertiesW(nullptr, printer.get());
    } else {
      open_document_sheet(machine, printer.get(), sheet == Sheet::WithOverlay ? Overlay::Record : Overlay::Off);
    }
    EXPECT_EQ(user.steps_left(), 0u);
  }
  // Among them the spins of the copies, the duplex margins and the zoom, and the owner-drawn lists
  // of the N-up layouts and the overlay's information.
  std::vector<int> wanted{118, 743, 769, 816};
  if (GetParam() == Model::A) wanted.insert(wanted.end(), {681, 683});
  for (const int id : wanted) EXPECT_TRUE(ids.count(id) != 0) << "control " << id << " is never reached";
}

INSTANTIATE_TEST_SUITE_P(Models, FocusMarks, ::testing::Values(Model::A, Model::B),
                         [](const auto& info) { return info.param == Model::A ? "ModelA" : "ModelB"; });

// A window a page opens: the page's tab, the controls clicked on it in turn (or a list and the
// item chosen in it), the window that comes, and stops of it that must be among those reached.
struct Opening {
  const char* name;
  const char16_t* page;
  std::vector<int> clicks;
  int list;
  int item;
  const char16_t* caption;
  bool sheet;
  Overlay overlay;
  std::vector<int> stops;
};

constexpr int kUserSizeRow = 19;  // of the Basic page's paper list

const Opening kOpenings[] = {
    {"user paper size", u"Basic", {}, 111, kUserSizeRow, u"User paper size", false, Overlay::Off, {258, 263}},
    {"About", u"Etc", {938}, 0, 0, u"About", false, Overlay::Record, {}},
    {"language and units", u"Etc", {919}, 0, 0, u"Language and units", false, Overlay::Record, {}},
    {"new text watermark", u"Watermark", {864}, 0, 0, u"New Text Watermark", false, Overlay::Off, {}},
    {"new bitmap watermark", u"Watermark", {865}, 0, 0, u"New Bitmap Watermark", false, Overlay::Off, {}},
    {"overlay options", u"Overlay", {812}, 0, 0, u"Overlay Options", false, Overlay::Print, {}},
    {"quality summary", u"Quality", {168}, 0, 0, u"Quality Settings", false, Overlay::Record, {}},
    {"quality sub-sheet", u"Quality", {166, 167}, 0, 0, u"Quality", true, Overlay::Record, {1102, 1152}},
    // The file lists start empty on a fresh machine.
    {"settings file", u"Basic", {134}, 0, 0, u"Settings File", false, Overlay::Off, {1120, 1121}},
    {"overlay file", u"Overlay", {817}, 0, 0, u"Open Form Overlay", false, Overlay::Print, {1120, 1121}},
};

// The dialogs and the sub-sheet the pages open are the same code for both models.
TEST(OpenedWindowFocusMarks, EveryStopOfEveryWindowThePagesOpenShowsTheFocus) {
  SheetMachine machine(Model::A);
  const ui_test::PrinterPtr printer = ui_test::open_printer(machine.printer);
  for (const Opening& opening : kOpenings) {
    SCOPED_TRACE(opening.name);
    std::set<int> ids;
    const Expect opened = opening.sheet ? Expect::sheet(opening.caption) : Expect::dialog(opening.caption);
    ScriptedUser user;
    user.then(Expect::sheet(machine.caption()), [&](Scene& s) { s.tab(opening.page); });
    for (const int id : opening.clicks) {
      user.then(Expect::sheet(machine.caption()), [id](Scene& s) { s.page().click(id); });
    }
    if (opening.list != 0) {
      // A drop-down list as a person works it with the keys: open, move, take.
      user.then(Expect::sheet(machine.caption()), [&](Scene& s) {
        Scene page = s.page();
        const auto current = static_cast<int>(page.selection(opening.list));
        page.click(opening.list);
        for (int at = current; at < opening.item; ++at) page.key(VK_DOWN);
        for (int at = current; at > opening.item; --at) page.key(VK_UP);
        page.key(VK_RETURN);
      });
    }
    user.then(opened, [&](Scene& s) {
          if (opening.sheet) {
            walk_pages(s, ids);
          } else {
            expect_every_stop_shows_focus(s.window(), opening.name, ids);
          }
        })
        .then(opened, [](Scene& s) { s.cancel(); })
        .then(Expect::sheet(machine.caption()), [](Scene& s) { s.cancel(); });
    open_document_sheet(machine, printer.get(), opening.overlay);
    EXPECT_EQ(user.steps_left(), 0u);
    for (const int id : opening.stops) EXPECT_TRUE(ids.count(id) != 0) << "control " << id << " is never reached";
  }
}

}  // namespace
