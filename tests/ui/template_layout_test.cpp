// The layouts of the pages and dialogs as people see them: every page of the document and device
// sheets of both models, the quality and basic sub-sheets and the dialogs their buttons open are
// visited by a scripted user, and each is checked for texts that do not fit their controls in the
// dialog's font, visible controls that overlap, group boxes that enclose nothing, and the pictures'
// key colour left showing instead of the button face; every slider's number box is tried at each
// value of its range, and the widest must show whole.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include <winplat/comctl.h>
#include <winplat/driver_ui.h>
#include <winplat/gdi.h>
#include <winplat/spooler.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/testing/sheets.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ui_test::test_names;

constexpr std::uint32_t kKeyColour = 0xCC0033;  // RGB(204, 0, 51) as a surface pixel

// The sliders' messages and their children's ids (the control library's numbers).
constexpr UINT kSliderGetValue = WM_USER + 4;
constexpr UINT kSliderSetValue = WM_USER + 5;
constexpr UINT kSliderStep = WM_USER + 7;
constexpr int kSliderBox = 1015;
constexpr int kSliderBar = 1016;
constexpr int kColourBoxes[3] = {1021, 1022, 1023};
constexpr int kColourBars[3] = {1024, 1025, 1026};

std::string narrow(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::u16string lower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

std::u16string text_of(HWND window) {
  WCHAR buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return buffer;
}

struct Control {
  HWND window;
  int id;
  std::u16string cls;  // lower case
  DWORD style;
  RECT rect;  // in the client area of the page or dialog
};

std::vector<Control> visible_controls(HWND parent) {
  std::vector<Control> controls;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    const DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
    if (!(style & WS_VISIBLE)) continue;
    RECT r{};
    GetWindowRect(child, &r);
    if (IsRectEmpty(&r)) continue;  // a control of no size shows nothing
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, parent, corners, 2);
    controls.push_back({child, GetDlgCtrlID(child), lower(winplat::testing::class_name_of(child)), style,
                        {corners[0].x, corners[0].y, corners[1].x, corners[1].y}});
  }
  return controls;
}

bool is_group_box(const Control& c) { return c.cls == u"button" && (c.style & 0x0F) == BS_GROUPBOX; }

bool encloses(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

// The size a text takes in the control's font, laid out as DrawTextW lays it out with `format`
// in a rectangle `width` wide.
SIZE measured(HWND control, const std::u16string& text, LONG width, UINT format) {
  const HDC dc = GetDC(control);
  const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return {r.right - r.left, r.bottom - r.top};
}

std::string name_of(const Control& c) { return "control " + std::to_string(c.id) + " (" + narrow(c.cls) + ")"; }

// Why the control's text does not fit it; empty when it fits.
std::string text_fault(const Control& c) {
  const LONG width = c.rect.right - c.rect.left;
  const LONG height = c.rect.bottom - c.rect.top;
  const auto too_wide = [&](const std::u16string& text, LONG needed, LONG room) {
    return "\"" + narrow(text) + "\" needs " + std::to_string(needed) + " px, " + name_of(c) + " gives it " +
           std::to_string(room);
  };
  if (c.cls == u"static") {
    const DWORD kind = c.style & SS_TYPEMASK;
    if (kind != SS_LEFT && kind != SS_CENTER && kind != SS_RIGHT && kind != SS_LEFTNOWORDWRAP && kind != SS_SIMPLE) return {};
    const std::u16string text = text_of(c.window);
    if (text.empty()) return {};
    const bool wraps = kind != SS_LEFTNOWORDWRAP && kind != SS_SIMPLE;
    const UINT prefix = (c.style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    const SIZE size = measured(c.window, text, width, (wraps ? DT_WORDBREAK : DT_SINGLELINE) | prefix);
    if (size.cx > width) return too_wide(text, size.cx, width);
    if (size.cy > height) {
      return "\"" + narrow(text) + "\" takes " + std::to_string(size.cy) + " px of height, " + name_of(c) + " has " +
             std::to_string(height);
    }
    return {};
  }
  if (c.cls == u"button") {
    const DWORD kind = c.style & 0x0F;
    const std::u16string text = text_of(c.window);
    if (text.empty() || kind == BS_OWNERDRAW) return {};
    const SIZE size = measured(c.window, text, 0, DT_SINGLELINE);
    LONG room = width;
    if (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON) room = width - 6;  // edges and the default outline
    if (kind == BS_GROUPBOX) room = width - 16;                               // the caption sits 8 px in
    if (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON ||
        kind == BS_3STATE || kind == BS_AUTO3STATE) {
      room = width - 13 - 4;  // the mark and the gap after it
    }
    if (size.cx > room) return too_wide(text, size.cx, room);
    if (kind != BS_GROUPBOX && size.cy > height) {
      return "\"" + narrow(text) + "\" is " + std::to_string(size.cy) + " px high, " + name_of(c) + " " +
             std::to_string(height);
    }
    return {};
  }
  if (c.cls == u"combobox") {
    if ((c.style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) && !(c.style & CBS_HASSTRINGS)) return {};
    // The field shows an item between its edges and the drop button, 2 px in.
    const LONG room = width - 16 - 1 - 3 - 2;
    const auto items = static_cast<int>(SendMessageW(c.window, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < items; ++i) {
      const auto length = SendMessageW(c.window, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
      if (length <= 0) continue;
      std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
      SendMessageW(c.window, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
      text.resize(static_cast<std::size_t>(length));
      const SIZE size = measured(c.window, text, 0, DT_SINGLELINE | DT_NOPREFIX);
      if (size.cx > room) return "item " + std::to_string(i) + ": " + too_wide(text, size.cx, room);
    }
    return {};
  }
  if (c.cls == u"qvsu70string") {
    const std::u16string text = text_of(c.window);
    if (text.empty()) return {};
    const SIZE size = measured(c.window, text, 0, DT_SINGLELINE | DT_NOPREFIX);
    return size.cx > width ? too_wide(text, size.cx, width) : std::string();
  }
  if (c.cls == u"edit" && (c.style & ES_MULTILINE) && (c.style & ES_READONLY) && !(c.style & WS_VSCROLL)) {
    // A read-only box without a scroll bar, such as the hint box, shows all its lines whole or
    // cuts what it says.
    if (text_of(c.window).empty()) return {};
    RECT client{};
    GetClientRect(c.window, &client);
    const auto lines = static_cast<LONG>(SendMessageW(c.window, EM_GETLINECOUNT, 0, 0));
    const LONG line_height = measured(c.window, u"X", 0, DT_SINGLELINE).cy;
    if (lines * line_height > client.bottom) {
      return "\"" + narrow(text_of(c.window)) + "\" takes " + std::to_string(lines) + " lines, " + name_of(c) +
             " shows " + std::to_string(client.bottom / line_height);
    }
    for (LONG i = 0; i < lines; ++i) {
      WCHAR line[512] = {511};
      const auto length = SendMessageW(c.window, EM_GETLINE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line));
      const std::u16string text(line, static_cast<std::size_t>(length));
      const SIZE size = measured(c.window, text, 0, DT_SINGLELINE | DT_NOPREFIX);
      if (size.cx > client.right - 2) return "line " + std::to_string(i) + ": " + too_wide(text, size.cx, client.right - 2);
    }
  }
  return {};
}

// A slider's number boxes at every value of their bars' ranges, each value written by the slider
// as it writes it: the widest text must fit inside the dot the box keeps clear at each side. The
// slider is left at its value.
std::vector<std::string> value_box_faults(const Control& c) {
  struct Row {
    int box;
    int bar;
    WPARAM row;  // 0 for the one-bar slider; 1 to 3 for the three-colour slider's rows
  };
  std::vector<Row> rows;
  if (c.cls == u"qvsu70scrollex") rows = {{kSliderBox, kSliderBar, 0}};
  if (c.cls == u"qvsu70scrollrgb") {
    for (WPARAM k = 0; k < 3; ++k) rows.push_back({kColourBoxes[k], kColourBars[k], k + 1});
  }
  std::vector<std::string> faults;
  for (const Row& r : rows) {
    const HWND box = GetDlgItem(c.window, r.box);
    const HWND bar = GetDlgItem(c.window, r.bar);
    if (box == nullptr || bar == nullptr) {
      faults.push_back(name_of(c) + " lacks its number box or bar " + std::to_string(r.box));
      continue;
    }
    const auto set = [&](LONG value) {
      if (r.row == 0) SendMessageW(c.window, kSliderSetValue, static_cast<WPARAM>(value), 0);
      else SendMessageW(c.window, kSliderSetValue, r.row, value);
    };
    const auto kept = static_cast<LONG>(SendMessageW(c.window, kSliderGetValue, r.row, 0));
    // The bar's ends: a step beyond them stops there.
    const auto maximum = static_cast<LONG>(SendMessageW(bar, kSliderStep, static_cast<WPARAM>(INT_MAX), 0));
    const auto minimum = static_cast<LONG>(SendMessageW(bar, kSliderStep, static_cast<WPARAM>(-INT_MAX), 0));
    std::u16string widest;
    LONG widest_width = -1;
    for (LONG value = minimum; value <= maximum; ++value) {
      set(value);
      const std::u16string text = text_of(box);
      const LONG width = measured(box, text, 0, DT_SINGLELINE | DT_NOPREFIX).cx;
      if (width > widest_width) widest = text, widest_width = width;
    }
    set(kept);
    RECT client{};
    GetClientRect(box, &client);
    const LONG room = client.right - 2;
    if (widest_width > room) {
      faults.push_back("number box " + std::to_string(r.box) + " of " + name_of(c) + ": \"" + narrow(widest) + "\" needs " +
                       std::to_string(widest_width) + " px, the box shows " + std::to_string(room));
    }
  }
  return faults;
}

// Every fault of a page's or dialog's layout, one line each.
std::vector<std::string> layout_faults(HWND window) {
  std::vector<std::string> faults;
  const std::vector<Control> controls = visible_controls(window);
  for (const Control& c : controls) {
    if (std::string why = text_fault(c); !why.empty()) faults.push_back(why);
    for (std::string& why : value_box_faults(c)) faults.push_back(std::move(why));
  }
  for (std::size_t a = 0; a < controls.size(); ++a) {
    for (std::size_t b = a + 1; b < controls.size(); ++b) {
      const Control& first = controls[a];
      const Control& second = controls[b];
      RECT common{};
      if (!IntersectRect(&common, &first.rect, &second.rect)) continue;
      if (is_group_box(first) && encloses(first.rect, second.rect)) continue;
      if (is_group_box(second) && encloses(second.rect, first.rect)) continue;
      // The page preview stands on its background picture, the control before it.
      if (first.cls == u"qvsu70extbmp" && second.id == first.id - 1 && encloses(second.rect, first.rect)) continue;
      if (second.cls == u"qvsu70extbmp" && first.id == second.id - 1 && encloses(first.rect, second.rect)) continue;
      // A page's title stands on its title bar, the picture before it.
      if (first.cls == u"qvsu70string" && second.cls == u"qvsu70bitmap" && second.id == first.id - 1 &&
          encloses(second.rect, first.rect)) {
        continue;
      }
      if (second.cls == u"qvsu70string" && first.cls == u"qvsu70bitmap" && first.id == second.id - 1 &&
          encloses(first.rect, second.rect)) {
        continue;
      }
      faults.push_back(name_of(first) + " and " + name_of(second) + " overlap");
    }
  }
  for (const Control& box : controls) {
    if (!is_group_box(box)) continue;
    const bool holds = std::any_of(controls.begin(), controls.end(), [&](const Control& c) {
      return c.window != box.window && !is_group_box(c) && encloses(box.rect, c.rect);
    });
    if (!holds) faults.push_back("group box " + std::to_string(box.id) + " encloses no control");
  }
  return faults;
}

// Pixels of the key colour in the window's picture.
int key_colour_pixels(HWND top_level) {
  winplat::testing::repaint_all(top_level);
  std::vector<std::uint32_t> pixels;
  LONG width = 0;
  LONG height = 0;
  if (!winplat::testing::window_pixels(top_level, pixels, width, height)) return -1;
  return static_cast<int>(std::count(pixels.begin(), pixels.end(), kKeyColour));
}

// What the visit saw, by the name of each page and dialog.
struct Findings {
  std::vector<std::string> visited;
  std::vector<std::string> faults;
  std::vector<std::string> key_colour;

  void look_at(const std::string& where, HWND top_level, HWND content) {
    visited.push_back(where);
    // The pointer over an empty corner: the hint box shows its default text.
    SendMessageW(content, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    for (const std::string& fault : layout_faults(content)) faults.push_back(where + ": " + fault);
    if (const int keyed = key_colour_pixels(top_level); keyed != 0) {
      key_colour.push_back(where + ": " + std::to_string(keyed) + " pixels of the key colour");
    }
    ui_test::save_picture(top_level, "layout_" + where + ".png");
  }
};

std::string file_part(const std::string& model, const std::u16string& title) {
  std::string out = model + "_";
  for (const char16_t c : title) out += (c < 0x80 && std::isalnum(static_cast<int>(c))) ? static_cast<char>(c) : '_';
  return out;
}

// Where a page shows its Defaults button, on the screen; empty when it has none.
RECT defaults_place(HWND page) {
  for (const Control& c : visible_controls(page)) {
    if (c.cls != u"button" || text_of(c.window) != u"Defaults") continue;
    RECT r{};
    GetWindowRect(c.window, &r);
    return r;
  }
  return {};
}

// Every page of the sheet on top, chosen in turn and looked at; Defaults stands in one place on
// all the pages that have it.
void look_at_pages(Scene& s, Findings& findings, const std::string& prefix) {
  const std::vector<std::u16string> titles = s.tabs();
  RECT first_defaults{};
  std::string first_page;
  for (std::size_t index = 0; index < titles.size(); ++index) {
    SendMessageW(s.window(), PSM_SETCURSEL, index, 0);
    const std::string name = file_part(prefix, titles[index]);
    const HWND page = winplat::testing::current_sheet_page(s.window());
    findings.look_at(name, s.window(), page);
    const RECT defaults = defaults_place(page);
    if (IsRectEmpty(&defaults)) continue;
    if (IsRectEmpty(&first_defaults)) {
      first_defaults = defaults;
      first_page = name;
    } else if (!EqualRect(&defaults, &first_defaults)) {
      findings.faults.push_back(name + ": Defaults at " + std::to_string(defaults.left) + ", " + std::to_string(defaults.top) +
                                ", on " + first_page + " at " + std::to_string(first_defaults.left) + ", " +
                                std::to_string(first_defaults.top));
    }
  }
}

// A dialog opened by a page's button: looked at, then cancelled.
void visit_dialog(ScriptedUser& user, Findings& findings, const std::u16string& sheet, int button,
                  const std::u16string& dialog, const std::string& name) {
  user.then(Expect::sheet(sheet), [button](Scene& s) { s.page().click(button); });
  user.then(Expect::dialog(dialog), [&findings, name](Scene& s) {
    findings.look_at(name, s.window(), s.window());
    s.cancel();
  });
}

void report(const Findings& findings) {
  std::string all;
  for (const std::string& fault : findings.faults) all += "  " + fault + "\n";
  EXPECT_TRUE(findings.faults.empty()) << findings.faults.size() << " layout faults:\n" << all;
  std::string keyed;
  for (const std::string& line : findings.key_colour) keyed += "  " + line + "\n";
  EXPECT_TRUE(findings.key_colour.empty()) << keyed;
}

class TemplateLayout : public ::testing::TestWithParam<Model> {};

TEST_P(TemplateLayout, EveryPageAndDialogOfTheDocumentSheetFitsItsTextsAndShowsNoKeyColour) {
  const Model model = GetParam();
  const std::string prefix = model == Model::A ? "a" : "b";
  SheetMachine machine(model);
  auto printer = ui_test::open_printer(machine.printer);
  ASSERT_NE(printer, nullptr);
  const std::u16string caption = machine.caption();
  Findings findings;
  ScriptedUser user;
  user.then(Expect::sheet(caption), [&](Scene& s) { look_at_pages(s, findings, prefix); });
  // The quality summary and the quality sub-sheet, from the Quality page in manual mode.
  user.then(Expect::sheet(caption), [](Scene& s) { s.tab(u"Quality"); });
  visit_dialog(user, findings, caption, 168, u"Quality Settings", prefix + "_quality_summary");
  user.then(Expect::sheet(caption), [](Scene& s) { s.page().click(166); });
  user.then(Expect::sheet(caption), [](Scene& s) { s.page().click(167); });
  user.then(Expect::sheet(u"Quality"), [&](Scene& s) {
    look_at_pages(s, findings, prefix + "_quality");
    s.cancel();
  });
  // The user paper size from the Basic page's paper list.
  user.then(Expect::sheet(caption), [](Scene& s) { s.tab(u"Basic"); });
  user.then(Expect::sheet(caption), [](Scene& s) { s.page().choose(111, 19); });
  user.then(Expect::dialog(u"User paper size"), [&](Scene& s) {
    findings.look_at(prefix + "_user_paper_size", s.window(), s.window());
    s.cancel();
  });
  user.then(Expect::sheet(caption), [](Scene& s) { s.tab(u"Watermark"); });
  visit_dialog(user, findings, caption, 864, u"New Text Watermark", prefix + "_watermark_text");
  visit_dialog(user, findings, caption, 865, u"New Bitmap Watermark", prefix + "_watermark_bitmap");
  user.then(Expect::sheet(caption), [](Scene& s) { s.tab(u"Overlay"); });
  user.then(Expect::sheet(caption), [](Scene& s) { s.page().click(810); });
  visit_dialog(user, findings, caption, 812, u"Overlay Options", prefix + "_overlay_options");
  user.then(Expect::sheet(caption), [](Scene& s) { s.page().click(809); });  // no overlay file to ask for
  // The language and unit dialog and the About box, from the Etc page.
  user.then(Expect::sheet(caption), [](Scene& s) { s.tab(u"Etc"); });
  visit_dialog(user, findings, caption, 919, u"Language and units", prefix + "_language_and_units");
  visit_dialog(user, findings, caption, 938, u"About", prefix + "_about");
  user.then(Expect::sheet(caption), [](Scene& s) { s.cancel(); });

  std::u16string name = machine.printer;
  std::vector<BYTE> out(ui_test::kDevmodeBytes + 64);
  DocumentPropertiesW(nullptr, printer.get(), name.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                      DM_IN_PROMPT | DM_OUT_BUFFER);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(findings.visited.size(), model == Model::A ? 19u : 18u);
  report(findings);
}

TEST_P(TemplateLayout, EveryPageOfTheDeviceSheetFitsItsTextsAndShowsNoKeyColour) {
  const Model model = GetParam();
  SheetMachine machine(model);
  auto printer = ui_test::open_printer(machine.printer);
  ASSERT_NE(printer, nullptr);
  Findings findings;
  ScriptedUser user;
  user.then(Expect::sheet(machine.caption()), [&](Scene& s) {
    look_at_pages(s, findings, model == Model::A ? "a_device" : "b_device");
    s.cancel();
  });
  PrinterPropertiesW(nullptr, printer.get());
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(findings.visited.size(), 2u);
  report(findings);
}

// The N-up page's layouts lie in a row wider than the list: a person reaches each with the mouse,
// through the list's scroll bar for those out of sight.
TEST_P(TemplateLayout, EveryLayoutOfTheNupListCanBeClicked) {
  const Model model = GetParam();
  SheetMachine machine(model);
  auto printer = ui_test::open_printer(machine.printer);
  ASSERT_NE(printer, nullptr);
  const std::u16string caption = machine.caption();
  constexpr int kLayoutList = 769;
  int items = 0;
  std::vector<int> chosen;
  ScriptedUser user;
  user.then(Expect::sheet(caption), [](Scene& s) { s.tab(u"N-up"); });
  user.then(Expect::sheet(caption), [&](Scene& s) {
    items = static_cast<int>(SendMessageW(s.page().item(kLayoutList), LB_GETCOUNT, 0, 0));
    ui_test::save_picture(s.window(), std::string(model == Model::A ? "a" : "b") + "_nup_list.png");
  });
  for (int index = 0; index < 7; ++index) {
    user.then(Expect::sheet(caption), [&, index](Scene& s) {
      if (index < items) {
        EXPECT_TRUE(s.page().choose(kLayoutList, index)) << index;
      }
    });
    user.then(Expect::sheet(caption), [&, index](Scene& s) {
      if (index < items) chosen.push_back(static_cast<int>(s.page().selection(kLayoutList)));
    });
  }
  user.then(Expect::sheet(caption), [&](Scene& s) {
    ui_test::save_picture(s.window(), std::string(model == Model::A ? "a" : "b") + "_nup_list_last.png");
    s.cancel();
  });
  std::u16string name = machine.printer;
  std::vector<BYTE> out(ui_test::kDevmodeBytes + 64);
  DocumentPropertiesW(nullptr, printer.get(), name.data(), reinterpret_cast<DEVMODEW*>(out.data()), nullptr,
                      DM_IN_PROMPT | DM_OUT_BUFFER);
  EXPECT_EQ(user.steps_left(), 0u);
  EXPECT_FALSE(user.failed());
  EXPECT_EQ(items, 7);  // a portrait document lists all seven layouts
  EXPECT_EQ(chosen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

INSTANTIATE_TEST_SUITE_P(Models, TemplateLayout, ::testing::Values(Model::A, Model::B),
                         [](const ::testing::TestParamInfo<Model>& info) { return info.param == Model::A ? "A" : "B"; });

}  // namespace
