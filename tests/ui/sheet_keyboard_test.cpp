// The document sheet with the keyboard alone: on every page of both models Tab reaches every
// enabled tab stop and the arrows choose every radio button of a group; Ctrl+Tab goes from page
// to page; on every page and dialog Tab reaches only what shows, in the order the page reads, and
// the arrows leave the focus only where it shows; the arrows pass the paper list's user size,
// which opens its dialog when chosen; and settings changed by keys reach the printed job.
#include "printed_job.h"
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "rules/driver_devmode.h"
#include "ui/dialogs/user_size_dialog.h"

#include "qumoc/attributes.h"
#include "qumoc/decoder.h"

#include <winplat/comctl.h>
#include <winplat/driver_ui.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/sheets.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <limits>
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

// ---- Where the keyboard goes on every page and dialog -------------------------------------------

std::u16string lower_class(HWND control) {
  std::u16string name = winplat::testing::class_name_of(control);
  for (char16_t& c : name) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return name;
}

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

LONG_PTR style_of(HWND control) { return GetWindowLongPtrW(control, GWL_STYLE); }

bool is_group_box(HWND control) { return lower_class(control) == u"button" && (style_of(control) & 0x0F) == BS_GROUPBOX; }

// What shows the page to a person and is never a place for the focus: labels, pictures, the page
// preview and its background, group boxes.
bool is_label_or_picture(HWND control) {
  const std::u16string cls = lower_class(control);
  return cls == u"static" || cls == u"qvsu70bitmap" || cls == u"qvsu70string" || cls == u"qvsu70bmpbtn" ||
         cls == u"qvsu70extbmp" || is_group_box(control);
}

// A control's rectangle in the client coordinates of `window`.
RECT rect_in(HWND control, HWND window) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool encloses(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// Whole within the client area of every window it lies in, up to the top-level window.
bool wholly_in_sight(HWND control, HWND top) {
  for (HWND parent = GetParent(control); parent != nullptr; parent = GetParent(parent)) {
    RECT client{};
    GetClientRect(parent, &client);
    if (!encloses(client, rect_in(control, parent))) return false;
    if (parent == top) break;
  }
  return true;
}

// The radio buttons of a radio button's group: its parent's children from a WS_GROUP one to the next.
std::vector<HWND> radio_group_of(HWND radio) {
  std::vector<HWND> group;
  bool found = false;
  for (const HWND child : children_of(GetParent(radio))) {
    if (style_of(child) & WS_GROUP) {
      if (found) break;
      group.clear();
    }
    if (child == radio) found = true;
    if (is_radio(child)) group.push_back(child);
  }
  return group;
}

// Where a stop lies on its page; a radio button stands for its whole group, whichever is checked.
RECT stop_rect(HWND stop, HWND content) {
  RECT r = rect_in(stop, content);
  if (!is_radio(stop)) return r;
  for (const HWND radio : radio_group_of(stop)) {
    if (!IsWindowVisible(radio)) continue;
    const RECT one = rect_in(radio, content);
    UnionRect(&r, &r, &one);
  }
  return r;
}

// The outermost shown group box of the page around a rectangle; null when it lies in none.
HWND box_around(const RECT& r, HWND content) {
  HWND outer = nullptr;
  LONG outer_area = 0;
  for (const HWND child : children_of(content)) {
    if (!is_group_box(child) || !IsWindowVisible(child)) continue;
    const RECT box = rect_in(child, content);
    const LONG area = (box.right - box.left) * (box.bottom - box.top);
    if (encloses(box, r) && area > outer_area) outer = child, outer_area = area;
  }
  return outer;
}

// The stops Tab reaches going round the top-level window, once each (where the focus was first,
// a radio button Tab enters elsewhere or a control that is no stop, is left out).
std::vector<HWND> tab_round() {
  std::vector<HWND> seen{GetFocus()};
  for (int k = 0; k < 300; ++k) {
    press(VK_TAB);
    const auto again = std::find(seen.begin(), seen.end(), GetFocus());
    if (again != seen.end()) return {again, seen.end()};
    seen.push_back(GetFocus());
  }
  return seen;
}

// The page's stops in the order Tab reads them: on a sheet's page from the one after the tabs, in
// a dialog from the first in the dialog's own order.
std::vector<HWND> page_stops(const std::vector<HWND>& round, HWND top, HWND content) {
  std::size_t start = 0;
  if (content != top) {
    for (std::size_t k = 0; k < round.size(); ++k) {
      if (!IsChild(content, round[k]) && IsChild(content, round[(k + 1) % round.size()])) start = (k + 1) % round.size();
    }
  } else {
    const std::vector<HWND> children = children_of(top);
    const auto first = std::find_first_of(children.begin(), children.end(), round.begin(), round.end());
    if (first != children.end()) start = static_cast<std::size_t>(std::find(round.begin(), round.end(), *first) - round.begin());
  }
  std::vector<HWND> stops;
  for (std::size_t k = 0; k < round.size(); ++k) {
    const HWND stop = round[(start + k) % round.size()];
    if (stop == content || !IsChild(content, stop)) {
      if (!stops.empty()) break;
      continue;
    }
    stops.push_back(stop);
  }
  return stops;
}

// Tab reads a page as a person reads it. Each stop lies below the band of the stop before it, or
// in that stop's row to its right, or it begins a column to the right of everything read so far.
// A stop inside a group box counts as the whole box against a neighbour outside that box, so that
// a box is read as one block of the page; inside one box its stops are read by the same rule.
std::vector<std::string> reading_faults(const std::vector<HWND>& stops, HWND content) {
  constexpr LONG kSlack = 2;  // dialog units rounded to pixels
  std::vector<std::string> faults;
  const auto unit = [content](HWND stop, HWND neighbour) {
    const RECT own = stop_rect(stop, content);
    const HWND box = box_around(own, content);
    if (box == nullptr || box == box_around(stop_rect(neighbour, content), content)) return own;
    return rect_in(box, content);
  };
  for (std::size_t k = 1; k < stops.size(); ++k) {
    const RECT before = unit(stops[k - 1], stops[k]);
    const RECT next = unit(stops[k], stops[k - 1]);
    LONG read_right = std::numeric_limits<LONG>::min();
    for (std::size_t j = 0; j < k; ++j) read_right = std::max(read_right, unit(stops[j], stops[k]).right);
    const bool below = next.top >= before.bottom - kSlack;
    const bool same_row = next.top < before.bottom && next.bottom > before.top;
    const bool to_the_right = same_row && next.left >= before.right - kSlack;
    const bool new_column = next.left >= read_right - kSlack;
    if (!below && !to_the_right && !new_column) {
      faults.push_back("Tab goes from " + name_of(stops[k - 1]) + " back up or left to " + name_of(stops[k]));
    }
  }
  return faults;
}

// Down and Up from a stop that leaves the arrows to the dialog: the focus stays, or moves to a
// stop that shows it (shown, enabled, in sight, a tab stop), never to a label, picture or group
// box, nor onto a radio button, which the arrows would choose.
std::vector<std::string> arrow_faults(const std::vector<HWND>& stops, HWND top, HWND content) {
  std::vector<std::string> faults;
  for (const HWND stop : stops) {
    if (is_radio(stop) || (SendMessageW(stop, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS)) continue;
    for (const WPARAM key : {VK_DOWN, VK_UP}) {
      SendMessageW(content, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(stop), TRUE);
      press(key);
      const HWND focus = GetFocus();
      if (focus == stop) continue;
      const bool shows = focus != nullptr && usable(focus) && (style_of(focus) & WS_TABSTOP) && wholly_in_sight(focus, top) &&
                         !is_label_or_picture(focus) && !is_radio(focus);
      if (!shows) {
        faults.push_back(std::string(key == VK_DOWN ? "Down" : "Up") + " from " + name_of(stop) + " puts the focus on " +
                         (focus != nullptr ? name_of(focus) + " (" + narrow(lower_class(focus)) + ")" : "nothing"));
      }
    }
  }
  return faults;
}

// What a person meets going round a page or dialog with the keys, one line a fault.
struct KeyFindings {
  std::vector<std::string> visited;
  std::vector<std::string> faults;

  void look_at(const std::string& where, HWND top, HWND content) {
    visited.push_back(where);
    const HWND left_at = GetFocus();
    const std::vector<HWND> round = tab_round();
    for (const HWND stop : round) {
      if (!wholly_in_sight(stop, top)) faults.push_back(where + ": Tab reaches " + name_of(stop) + " out of sight");
    }
    const std::vector<HWND> stops = page_stops(round, top, content);
    if (stops.empty()) faults.push_back(where + ": Tab reaches nothing");
    for (const std::string& fault : reading_faults(stops, content)) faults.push_back(where + ": " + fault);
    // The arrows from every stop, and from where the page or dialog left the focus.
    std::vector<HWND> arrows_from = stops;
    if (left_at != nullptr && IsChild(content, left_at) && std::find(stops.begin(), stops.end(), left_at) == stops.end()) {
      arrows_from.push_back(left_at);
    }
    for (const std::string& fault : arrow_faults(arrows_from, top, content)) faults.push_back(where + ": " + fault);
  }
  void look_at_pages(Scene& s, const std::string& prefix) {
    const std::vector<std::u16string> titles = s.tabs();
    for (std::size_t index = 0; index < titles.size(); ++index) {
      SendMessageW(s.window(), PSM_SETCURSEL, index, 0);
      look_at(prefix + narrow(titles[index]), s.window(),
              winplat::testing::current_sheet_page(s.window()));
    }
  }
  void report() const {
    std::string all;
    for (const std::string& fault : faults) all += "  " + fault + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << all;
  }
};

// A dialog a page's button opens: gone round with the keys, then cancelled.
void keys_in_dialog(ScriptedUser& user, KeyFindings& findings, const std::u16string& sheet, const std::u16string& tab,
                    int button, Expect dialog, const std::string& name) {
  user.then(Expect::sheet(sheet), [tab](Scene& s) { s.tab(tab); });
  user.then(Expect::sheet(sheet), [button](Scene& s) { s.page().click(button); });
  user.then(std::move(dialog), [&findings, name](Scene& s) {
    findings.look_at(name, s.window(), s.window());
    s.cancel();
  });
}

class KeysOnEveryPage : public ::testing::TestWithParam<Model> {};

// Every page of the document and device sheets and every dialog their buttons open, gone round
// with Tab: Tab reaches nothing out of sight and reads each page as it is laid out, and the arrows
// from each stop never leave the focus where it does not show.
TEST_P(KeysOnEveryPage, TabReachesOnlyWhatShowsInReadingOrderAndTheArrowsLandOnlyOnStops) {
  KeyboardSheet sheet(GetParam());
  const std::u16string caption = sheet.machine.caption();
  KeyFindings findings;
  ScriptedUser user;
  user.then(Expect::sheet(caption), [&](Scene& s) { findings.look_at_pages(s, "page "); });
  // The pages again with the controls their choices enable.
  const auto look_after = [&](const std::u16string& tab, const std::function<void(Scene&)>& choose, const std::string& name) {
    user.then(Expect::sheet(caption), [tab](Scene& s) { s.tab(tab); });
    user.then(Expect::sheet(caption), choose);
    user.then(Expect::sheet(caption), [&findings, name](Scene& s) {
      findings.look_at(name, s.window(), s.page().window());
    });
  };
  look_after(u"Quality", [](Scene& s) { s.page().click(166); }, "page Quality, custom settings");
  if (GetParam() == Model::A) {
    look_after(u"Duplex", [](Scene& s) { s.page().click(660); }, "page Duplex, two-sided");
    look_after(u"Duplex", [](Scene& s) { s.page().click(674); }, "page Duplex, binding margin");
  }
  look_after(u"Scaling", [](Scene& s) { s.page().click(730); }, "page Scaling, fit to paper");
  look_after(u"Scaling", [](Scene& s) { s.page().click(731); }, "page Scaling, zoom");
  user.then(Expect::sheet(caption), [](Scene& s) { s.page().click(729); });  // the overlay and N-up refuse scaling
  look_after(u"Overlay", [](Scene& s) { s.page().click(810); }, "page Overlay, print with overlay");
  keys_in_dialog(user, findings, caption, u"Overlay", 812, Expect::dialog(u"Overlay Options"), "overlay options");
  keys_in_dialog(user, findings, caption, u"Overlay", 817, Expect::file_dialog(), "overlay file");
  user.then(Expect::sheet(caption), [](Scene& s) { s.page().click(809); });  // N-up and watermarks refuse it
  look_after(u"N-up", [](Scene& s) { s.page().choose(769, 1); }, "page N-up, two pages");
  look_after(u"Watermark", [](Scene& s) { s.page().choose(860, 1); }, "page Watermark, an entry");
  keys_in_dialog(user, findings, caption, u"Basic", 134, Expect::file_dialog(u"Settings File"), "settings file");
  user.then(Expect::sheet(caption), [](Scene& s) { s.page().choose(111, 19); });
  user.then(Expect::dialog(u"User paper size"), [&](Scene& s) {
    findings.look_at("user paper size", s.window(), s.window());
    s.cancel();
  });
  keys_in_dialog(user, findings, caption, u"Quality", 168, Expect::dialog(u"Quality Settings"), "quality summary");
  user.then(Expect::sheet(caption), [](Scene& s) { s.page().click(167); });
  user.then(Expect::sheet(u"Quality"), [&](Scene& s) {
    findings.look_at_pages(s, "quality sub-sheet ");
    s.cancel();
  });
  keys_in_dialog(user, findings, caption, u"Watermark", 864, Expect::dialog(u"New Text Watermark"), "text watermark");
  keys_in_dialog(user, findings, caption, u"Watermark", 865, Expect::dialog(u"New Bitmap Watermark"), "bitmap watermark");
  keys_in_dialog(user, findings, caption, u"Etc", 919, Expect::dialog(u"Language and units"), "language and units");
  keys_in_dialog(user, findings, caption, u"Etc", 938, Expect::dialog(u"About"), "about");
  user.then(Expect::sheet(caption), [](Scene& s) { s.cancel(); });
  sheet.run(user);
  EXPECT_FALSE(user.failed());

  // The device sheet's User code page asks before it lets go: it comes last.
  ScriptedUser device_user;
  keys_in_dialog(device_user, findings, caption, u"Options", 318, Expect::dialog(u"About"), "device about");
  device_user.then(Expect::sheet(caption), [&](Scene& s) {
    findings.look_at_pages(s, "device page ");
    s.cancel();
  });
  PrinterPropertiesW(nullptr, sheet.printer.get());
  EXPECT_EQ(device_user.steps_left(), 0u);
  EXPECT_FALSE(device_user.failed());

  EXPECT_EQ(findings.visited.size(), GetParam() == Model::A ? 32u : 29u);
  findings.report();
}

INSTANTIATE_TEST_SUITE_P(Models, KeysOnEveryPage, ::testing::Values(Model::A, Model::B),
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

// The paper list's row of a paper id, or -1.
LRESULT paper_row(HWND list, LRESULT paper) {
  const LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
  for (LRESULT k = 0; k < count; ++k) {
    if (SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(k), 0) == paper) return k;
  }
  return -1;
}

// "User size" stands for the size the person last gave. Down from the paper above it passes onto
// it on the closed list without its dialog: the page then shows that size, and leaving the list
// there by any road (Tab then Enter, Enter on the list, OK) prints it, never the size of the
// paper passed over; so does a sheet opened again after another paper was chosen.
TEST_P(SheetKeyboard, LeavingThePaperListOnTheUserSizeTakesTheSizeThePersonGave) {
  constexpr LRESULT kUserSizePaper = 256;
  struct Road {
    const char* name;
    bool reopened;  // the size was given in a sheet that closed on the paper above it
    std::vector<std::function<void(Scene&)>> steps;
  };
  const Road roads[] = {
      {"Tab, then Enter", false, {[](Scene&) { press(VK_TAB); }, [](Scene& s) { s.key(VK_RETURN); }}},
      {"Enter on the list", false, {[](Scene& s) { s.key(VK_RETURN); }}},
      {"OK", false, {[](Scene& s) { s.ok(); }}},
      {"a sheet opened again, OK", true, {[](Scene& s) { s.ok(); }}},
  };
  const std::u16string dialog = u"User paper size";
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    KeyboardSheet sheet(GetParam());
    const std::u16string caption = sheet.machine.caption();
    LRESULT shown_paper = 0;
    const auto give_size = [&](ScriptedUser& user) {
      user.then(Expect::sheet(caption), [](Scene& s) {
            ASSERT_TRUE(s.page().choose(111, static_cast<int>(paper_row(s.page().item(111), kUserSizePaper))));
          })
          .then(Expect::dialog(dialog), [](Scene& d) { d.click(kUserSizeMillimetres); })
          .then(Expect::dialog(dialog), [](Scene& d) { d.type(kUserSizeLengthEdit, u"254"); })
          .then(Expect::dialog(dialog), [](Scene& d) { d.type(kUserSizeWidthEdit, u"152.4"); })
          .then(Expect::dialog(dialog), [](Scene& d) { d.ok(); });
    };
    const auto choose_paper_above = [](Scene& s) {
      ASSERT_TRUE(s.page().choose(111, static_cast<int>(paper_row(s.page().item(111), kUserSizePaper) - 1)));
    };
    const auto leave_on_user_size = [&](ScriptedUser& user) {
      user.then(Expect::sheet(caption), choose_paper_above).then(Expect::sheet(caption), [&](Scene& s) {
        const HWND paper = s.page().item(111);
        ASSERT_TRUE(tab_to(paper));
        press(VK_DOWN);
        shown_paper = SendMessageW(paper, CB_GETITEMDATA, static_cast<WPARAM>(s.page().selection(111)), 0);
        ui_test::save_picture(s.window(), std::string("user_size_by_arrows_") + (GetParam() == Model::A ? "a" : "b") + ".png");
        road.steps.front()(s);
      });
      for (std::size_t k = 1; k < road.steps.size(); ++k) user.then(Expect::sheet(caption), road.steps[k]);
    };
    ScriptedUser user;
    give_size(user);
    if (road.reopened) {
      user.then(Expect::sheet(caption), choose_paper_above).then(Expect::sheet(caption), [](Scene& s) { s.ok(); });
      ASSERT_EQ(sheet.run(user), IDOK);
      ASSERT_NE(sheet.result().dmPaperSize, kUserSizePaper);
      ScriptedUser again;
      leave_on_user_size(again);
      ASSERT_EQ(sheet.run(again), IDOK);
    } else {
      leave_on_user_size(user);
      ASSERT_EQ(sheet.run(user), IDOK);
    }
    EXPECT_EQ(shown_paper, kUserSizePaper);
    EXPECT_EQ(sheet.result().dmPaperSize, kUserSizePaper);
    EXPECT_EQ(sheet.result().dmPaperLength, 2540);
    EXPECT_EQ(sheet.result().dmPaperWidth, 1524);
    // 10 x 6 inches at 600 dots to the inch.
    const DWORD printed = ui_test::print_one_page(sheet.machine.printer, sheet.out.data(), u"User size by keys");
    ASSERT_NE(printed, 0u);
    const qumoc::Stream stream = qumoc::decode_stream(sheet.machine.root.job_bytes(sheet.machine.printer, printed));
    const qumoc::Command* size = first_command(stream, "custom paper size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->value("paper_height"), 6000);
    EXPECT_EQ(size->value("paper_width"), 3600);
  }
}

}  // namespace
