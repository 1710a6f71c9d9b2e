// The controls of the document sheet as a person meets them through the scripted user: a disabled
// slider or spin drawn greyed in every part, a click on it taking neither the focus nor the keys,
// and the focus back on the control that opened a dialog when it closes.
#include "sheet_machine.h"
#include "ui_fixture.h"

#include "ui/dialogs/user_size_dialog.h"
#include "ui/dialogs/watermark_edit.h"
#include "ui/pages/watermark_page.h"

#include <winplat/gdi.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace ui_test::test_names;

constexpr int kBasicPaperList = 111;
constexpr int kUserSizeRow = 19;  // the paper list's user size row
constexpr int kNoScaling = 729;
constexpr int kFitToPaper = 730;
constexpr int kZoom = 731;
constexpr int kZoomSpin = 743;

// The control library's numbers: the sliders' value message and the children of its controls.
constexpr UINT kSliderGetValue = WM_USER + 4;
constexpr int kSpinUp = 1001;
constexpr int kSpinDown = 1002;
constexpr int kBarPlus = 1010;
constexpr int kBarMinus = 1011;
constexpr int kSliderBox = 1015;
constexpr int kSliderBar = 1016;

// A sheet of a model opened through DocumentPropertiesW with the user's script.
struct Sheet {
  explicit Sheet(Model model = Model::A) : machine(model), printer(ui_test::open_printer(machine.printer)), caption(machine.caption()) {}
  void run(ScriptedUser& user) {
    std::vector<BYTE> out(kDevmodeBytes + 64, 0);
    ui_test::document_properties(printer.get(), machine.printer, out.data(), nullptr, DM_IN_PROMPT | DM_OUT_BUFFER);
    EXPECT_EQ(user.steps_left(), 0u);
    EXPECT_FALSE(user.failed());
  }
  SheetMachine machine;
  ui_test::PrinterPtr printer;
  std::u16string caption;
};

std::string text_of(HWND window) {
  WCHAR text[128] = {};
  if (window != nullptr) GetWindowTextW(window, text, 128);
  std::string out;
  for (const WCHAR* c = text; *c != 0; ++c) out += *c < 0x80 ? static_cast<char>(*c) : '?';
  return out;
}

// ---- Disabled controls -----------------------------------------------------------------------------

// A system colour as the window surface holds it (0x00RRGGBB).
std::uint32_t surface_colour(int index) {
  const COLORREF c = GetSysColor(index);
  return static_cast<std::uint32_t>(GetRValue(c)) << 16 | static_cast<std::uint32_t>(GetGValue(c)) << 8 | GetBValue(c);
}

// A part of a control, on the screen, with the colours it shows only while it is enabled: the ink
// of its number or glyph, or the raised edges of a thumb.
struct Part {
  std::string name;
  RECT screen;
  std::vector<int> enabled_colours;
  bool has_ink;  // its number or glyph shows greyed while it is disabled
};

RECT screen_rect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

RECT inside_edges(HWND button) {
  RECT r = screen_rect(button);
  InflateRect(&r, -2, -2);  // the raised bevel is two dots wide
  return r;
}

// The number box, the end buttons and the track with its thumb of a one-bar slider.
std::vector<Part> slider_parts(HWND slider) {
  const HWND box = GetDlgItem(slider, kSliderBox);
  const HWND bar = GetDlgItem(slider, kSliderBar);
  RECT track = screen_rect(bar);
  const LONG ends = track.bottom - track.top;  // the end buttons are square
  track.left += ends;
  track.right -= ends;
  return {{"number box", screen_rect(box), {COLOR_WINDOWTEXT}, true},
          {"minus button", inside_edges(GetDlgItem(bar, kBarMinus)), {COLOR_BTNTEXT}, true},
          {"plus button", inside_edges(GetDlgItem(bar, kBarPlus)), {COLOR_BTNTEXT}, true},
          {"thumb", track, {COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW}, false}};
}

std::vector<Part> spin_parts(HWND spin) {
  return {{"up button", inside_edges(GetDlgItem(spin, kSpinUp)), {COLOR_BTNTEXT}, true},
          {"down button", inside_edges(GetDlgItem(spin, kSpinDown)), {COLOR_BTNTEXT}, true}};
}

// How many dots of each kind every part shows in the top-level window's picture.
struct PartLook {
  std::string name;
  int enabled_dots = 0;  // of the part's enabled colours
  int grey_dots = 0;     // of greyed text
};
std::vector<PartLook> look_at_parts(HWND top_level, const std::vector<Part>& parts) {
  winplat::testing::repaint_all(top_level);
  std::vector<std::uint32_t> pixels;
  LONG width = 0, height = 0;
  std::vector<PartLook> looks;
  if (!winplat::testing::window_pixels(top_level, pixels, width, height)) return looks;
  const RECT window = screen_rect(top_level);
  for (const Part& part : parts) {
    PartLook look{part.name};
    for (LONG y = part.screen.top; y < part.screen.bottom; ++y) {
      for (LONG x = part.screen.left; x < part.screen.right; ++x) {
        const LONG px = x - window.left, py = y - window.top;
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        const std::uint32_t dot = pixels[static_cast<std::size_t>(py * width + px)];
        for (const int colour : part.enabled_colours) look.enabled_dots += dot == surface_colour(colour) ? 1 : 0;
        if (part.has_ink) look.grey_dots += dot == surface_colour(COLOR_GRAYTEXT) ? 1 : 0;
      }
    }
    looks.push_back(look);
  }
  return looks;
}

// Every part of the enabled control shows its enabled colours; no part of the disabled one does,
// and its number and glyphs show greyed.
void expect_enabled_look(const std::vector<PartLook>& looks, std::size_t parts) {
  ASSERT_EQ(looks.size(), parts);
  for (const PartLook& look : looks) EXPECT_GT(look.enabled_dots, 0) << look.name;
}
void expect_disabled_look(const std::vector<PartLook>& looks, const std::vector<Part>& parts) {
  ASSERT_EQ(looks.size(), parts.size());
  for (std::size_t k = 0; k < looks.size(); ++k) {
    EXPECT_EQ(looks[k].enabled_dots, 0) << looks[k].name << " is drawn as if enabled";
    if (parts[k].has_ink) {
      EXPECT_GT(looks[k].grey_dots, 0) << looks[k].name << " shows nothing greyed";
    }
  }
}

// A point of a part in the client coordinates of the control the dialog knows.
POINT centre_in(HWND control, const RECT& screen) {
  POINT p{(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
  ScreenToClient(control, &p);
  return p;
}

// The angle slider of a text watermark anchored anywhere but the centre is disabled. Every part
// of it then draws greyed. A click on it is the dialog's, as the OS gives a disabled control's
// click to its parent: it moves no focus, so the arrow keys that follow go on to the control that
// had it (with the Anchor list focused they move the anchor, as they would without the click) and
// none reaches the slider. With the focus in the text, a click on any part and the arrow keys
// change nothing.
TEST(DisabledControls, AnAnchoredWatermarksAngleSliderIsGreyedInEveryPartAndAClickOnItTakesNeitherFocusNorKeys) {
  Sheet sheet;
  const Expect dialog = Expect::dialog(u"New Text Watermark");
  std::vector<Part> parts;
  std::vector<PartLook> enabled, disabled;
  int focus_before = 0, focus_after = 0;  // the focused control's id
  std::vector<int> focus_after_keys;
  std::vector<LONG> angles;
  std::u16string anchor, text;
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.tab(u"Watermark"); })
      .then(Expect::sheet(sheet.caption), [](Scene& s) { s.page().click(kWatermarkNewText); });
  user.then(dialog, [&](Scene& d) {
    parts = slider_parts(d.item(kEditAngle));
    enabled = look_at_parts(d.window(), parts);  // centred: the angle can be set
    EXPECT_TRUE(d.choose(kEditAnchor, u"Top left"));
  });
  user.then(dialog, [&](Scene& d) {
    EXPECT_FALSE(d.enabled(kEditAngle));
    disabled = look_at_parts(d.window(), parts);
    ui_test::save_picture(d.window(), "disabled_angle_slider.png");
    focus_before = GetDlgCtrlID(GetFocus());
    d.click(kEditAngle, centre_in(d.item(kEditAngle), parts[0].screen));
  });
  user.then(dialog, [&](Scene& d) {
    focus_after = GetDlgCtrlID(GetFocus());
    d.type(kEditText, u"DRAFT");
  });
  // With the focus in the text, each part is clicked and the arrow keys pressed: nothing changes.
  for (std::size_t k = 0; k < 4; ++k) {
    user.then(dialog, [&, k](Scene& d) { d.click(kEditAngle, centre_in(d.item(kEditAngle), parts[k].screen)); });
    user.then(dialog, [&](Scene& d) {
      for (int i = 0; i < 10; ++i) d.key(VK_RIGHT);
      d.key(VK_UP);
    });
    user.then(dialog, [&](Scene& d) {
      focus_after_keys.push_back(GetDlgCtrlID(GetFocus()));
      angles.push_back(static_cast<LONG>(SendMessageW(d.item(kEditAngle), kSliderGetValue, 0, 0)));
    });
  }
  user.then(dialog, [&](Scene& d) {
    anchor = d.text(kEditAnchor);
    text = d.text(kEditText);
    d.cancel();
  });
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.cancel(); });
  sheet.run(user);

  expect_enabled_look(enabled, 4);
  expect_disabled_look(disabled, parts);
  EXPECT_EQ(focus_before, kEditAnchor);  // the anchor was chosen there
  EXPECT_EQ(focus_after, kEditAnchor) << "the click moved the focus";
  ASSERT_EQ(focus_after_keys.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(focus_after_keys[k], kEditText) << parts[k].name;
    EXPECT_EQ(angles[k], 0) << parts[k].name;
  }
  EXPECT_EQ(anchor, u"Top left");
  EXPECT_EQ(text, u"DRAFT");
}

// The zoom spin of the Scaling page is disabled with its edit box while the page does not zoom
// (no scaling, or fit to paper): its arrows draw greyed as the edit's number does.
TEST(DisabledControls, TheZoomSpinsArrowsAreGreyedWithItsEditWhileThePageDoesNotZoom) {
  Sheet sheet;
  std::vector<std::vector<PartLook>> looks;
  std::vector<bool> spin_enabled;
  std::vector<Part> parts;
  const auto look = [&](Scene& s) {
    Scene page = s.page();
    parts = spin_parts(page.item(kZoomSpin));
    spin_enabled.push_back(page.enabled(kZoomSpin));
    looks.push_back(look_at_parts(s.window(), parts));
  };
  ScriptedUser user;
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.tab(u"Scaling"); });
  for (const int choice : {kZoom, kFitToPaper, kNoScaling}) {
    user.then(Expect::sheet(sheet.caption), [&, choice](Scene& s) {
      look(s);
      s.page().click(choice);
    });
  }
  user.then(Expect::sheet(sheet.caption), [&](Scene& s) {
    look(s);
    ui_test::save_picture(s.window(), "disabled_zoom_spin.png");
    s.cancel();
  });
  sheet.run(user);
  // No scaling at the start, then zoom, fit to paper and no scaling again.
  ASSERT_EQ(spin_enabled, (std::vector<bool>{false, true, false, false}));
  expect_disabled_look(looks[0], parts);
  expect_enabled_look(looks[1], 2);
  expect_disabled_look(looks[2], parts);
  expect_disabled_look(looks[3], parts);
}

// ---- The focus after a dialog -------------------------------------------------------------------

struct OpenerCase {
  const char* name;
  std::u16string tab;
  int opener;
  std::function<void(Scene&)> open;  // on the page
  std::u16string dialog;
  bool ok;  // OK, else Cancel
};

class FocusAfterDialog : public ::testing::TestWithParam<Model> {};

// The OS gives the focus back to the control that had it when a modal dialog box was made, once
// its owner is enabled again: the opener, not the sheet's first tab.
TEST_P(FocusAfterDialog, ClosingADialogOpenedFromAPageFocusesTheControlThatOpenedIt) {
  const OpenerCase cases[] = {
      {"user size, OK", u"Basic", kBasicPaperList, [](Scene& p) { p.choose(kBasicPaperList, kUserSizeRow); },
       u"User paper size", true},
      {"user size, Cancel", u"Basic", kBasicPaperList, [](Scene& p) { p.choose(kBasicPaperList, kUserSizeRow); },
       u"User paper size", false},
      {"new text watermark, Cancel", u"Watermark", kWatermarkNewText, [](Scene& p) { p.click(kWatermarkNewText); },
       u"New Text Watermark", false},
      {"new text watermark, OK", u"Watermark", kWatermarkNewText, [](Scene& p) { p.click(kWatermarkNewText); },
       u"New Text Watermark", true},
  };
  Sheet sheet(GetParam());
  struct Seen {
    HWND focus = nullptr;
    HWND opener = nullptr;
  };
  std::vector<Seen> seen;
  ScriptedUser user;
  for (const OpenerCase& c : cases) {
    user.then(Expect::sheet(sheet.caption), [&c](Scene& s) { s.tab(c.tab); })
        .then(Expect::sheet(sheet.caption), [&c](Scene& s) {
          Scene page = s.page();
          c.open(page);
        });
    if (c.ok && c.opener == kWatermarkNewText) user.then(Expect::dialog(c.dialog), [](Scene& d) { d.type(kEditText, u"DRAFT"); });
    user.then(Expect::dialog(c.dialog), [&c](Scene& d) { c.ok ? d.ok() : d.cancel(); });
    user.then(Expect::sheet(sheet.caption), [&](Scene& s) {
      seen.push_back({GetFocus(), s.page().item(c.opener)});
      ui_test::save_picture(s.window(), std::string("focus_after_dialog_") + (GetParam() == Model::A ? "a_" : "b_") +
                                            std::to_string(seen.size()) + ".png");
    });
  }
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.cancel(); });
  sheet.run(user);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t k = 0; k < seen.size(); ++k) {
    ASSERT_NE(seen[k].opener, nullptr) << cases[k].name;
    EXPECT_EQ(seen[k].focus, seen[k].opener) << cases[k].name << ": the focus is on \"" << text_of(seen[k].focus) << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, FocusAfterDialog, ::testing::Values(Model::A, Model::B),
                         [](const ::testing::TestParamInfo<Model>& info) { return info.param == Model::A ? "A" : "B"; });

// ---- The focus after a refusal ------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::u16string tab;
  std::vector<int> clicks;  // on the page, one at a time, before the box is typed into
  int box;
  std::u16string refused;
  std::function<void(Scene&)> road;  // on the sheet: OK, Enter, another tab or a page's own button
  std::u16string message;
  std::u16string mended;
  int kept = 0;  // a radio button that stays checked: the choice the road asked for is not made
  bool settings_kept = false;  // the working DEVMODE is as it was before the road
};

// What a refusal left: where the focus is, what the box shows and what of it is selected.
struct AfterRefusal {
  std::string name;
  std::u16string typed;
  bool in_box;
  std::string focus;
  std::u16string text;
  DWORD selection_start;
  DWORD selection_end;
  bool kept;
  bool settings_kept = true;
};

const DRIVER_DEVMODE& working_devmode(const Scene& page) {
  return *reinterpret_cast<SheetContext*>(GetWindowLongPtrW(page.window(), DWLP_USER))->scDevMode;
}

AfterRefusal look_after_refusal(const std::string& name, const std::u16string& typed, HWND box, HWND window,
                                int kept) {
  DWORD start = 0, end = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  WCHAR text[64] = {};
  GetWindowTextW(box, text, 64);
  const bool kept_checked = kept == 0 || IsDlgButtonChecked(window, kept) == BST_CHECKED;
  return {name,  typed, GetFocus() == box, text_of(GetFocus()) + " (" + std::to_string(GetDlgCtrlID(GetFocus())) + ")",
          text,  start, end,               kept_checked};
}

// A value refused by its range or rule names a box: whichever road asked (OK, Enter, another tab,
// a page's own buttons, a dialog's OK, Enter or unit), the box then shows the text as typed, all
// of it selected, with the focus, so that the person can type the value again at once; and the
// button clicked has not taken effect.
class FocusAfterRefusal : public ::testing::TestWithParam<Model> {};

TEST_P(FocusAfterRefusal, ARefusedValueStaysInItsBoxAsTypedSelectedAndFocusedOnEveryRoad) {
  const auto ok = [](Scene& s) { s.ok(); };
  const auto enter = [](Scene& s) { s.key(VK_RETURN); };
  const auto to_etc = [](Scene& s) { s.tab(u"Etc"); };
  const auto click = [](int id) { return [id](Scene& s) { s.page().click(id); }; };
  const auto choose_a5 = [](Scene& s) { EXPECT_TRUE(s.page().choose(738, 2)); };
  const auto choose = [](int id, int row) { return [id, row](Scene& s) { EXPECT_TRUE(s.page().choose(id, row)); }; };
  const std::u16string zoom_message = u"zoom from 28 to 296";
  const std::u16string copies_message = u"number of copies from 1 to 999";
  const std::u16string margin_message = u"Please enter a value from 0 to";
  const std::string pictures = GetParam() == Model::A ? "after_refusal_a_" : "after_refusal_b_";
  const auto picture_name = [&pictures](std::size_t n) { return pictures + std::to_string(n) + ".png"; };
  const RefusalCase cases[] = {
      {"zoom, OK", u"Scaling", {kZoom}, 742, u"300", ok, zoom_message, u"150"},
      {"zoom, Enter", u"Scaling", {}, 742, u"300", enter, zoom_message, u"150"},
      {"zoom, another tab", u"Scaling", {}, 742, u"10", to_etc, zoom_message, u"150"},
      {"zoom, no scaling", u"Scaling", {}, 742, u"300", click(kNoScaling), zoom_message, u"150", kZoom},
      {"zoom, fit to paper", u"Scaling", {}, 742, u"300", click(kFitToPaper), zoom_message, u"150", kZoom},
      {"zoom, zoom again", u"Scaling", {}, 742, u"300", click(kZoom), zoom_message, u"150", kZoom},
      {"zoom, target paper", u"Scaling", {}, 742, u"300", choose_a5, zoom_message, u"150", kZoom},
      {"copies, OK", u"Basic", {}, 117, u"0", ok, copies_message, u"2"},
      {"user ID, another tab", u"Basic", {}, 130, u"AB-1", to_etc, u"only letters and digits", u"AB1"},
      {"second margin, OK", u"Duplex", {660, 674}, 682, u"60", ok, margin_message, u"1"},
      {"first margin, inch", u"Duplex", {677}, 680, u"60", click(678), margin_message, u"20", 677},
      {"second margin, inch", u"Duplex", {}, 682, u"60", click(678), margin_message, u"1", 677},
      {"first margin, one-sided", u"Duplex", {}, 680, u"60", click(659), margin_message, u"20", 660},
      {"first margin, margin off", u"Duplex", {}, 680, u"60", click(674), margin_message, u"20"},
      // The Basic page's own roads: each would show the held copies again in the box, or open a
      // dialog on the settings (the settings file, which saves them; the user paper size).
      {"copies, settings file", u"Basic", {}, 117, u"0", click(134), copies_message, u"2", 0, true},
      {"copies, user size", u"Basic", {}, 117, u"0", choose(kBasicPaperList, kUserSizeRow), copies_message, u"2", 0,
       true},
      {"copies, paper", u"Basic", {}, 117, u"0", choose(kBasicPaperList, 2), copies_message, u"2", 0, true},
      {"copies, landscape", u"Basic", {}, 117, u"0", click(115), copies_message, u"2", 114, true},
      {"copies, portrait again", u"Basic", {}, 117, u"0", click(114), copies_message, u"2", 114, true},
      {"copies, orientation picture", u"Basic", {}, 117, u"0", click(113), copies_message, u"2", 114, true},
      {"copies, source", u"Basic", {}, 117, u"0", choose(123, 1), copies_message, u"2", 0, true},
      {"copies, media", u"Basic", {}, 117, u"0", choose(125, 1), copies_message, u"2", 0, true},
  };
  Sheet sheet(GetParam());
  std::vector<AfterRefusal> seen;
  std::vector<BYTE> before_road(sizeof(DRIVER_DEVMODE));
  ScriptedUser user;
  std::size_t played = 0;
  for (const RefusalCase& c : cases) {
    // Model B has no duplex unit, and so no Duplex page.
    if (GetParam() == Model::B && c.tab == u"Duplex") continue;
    ++played;
    user.then(Expect::sheet(sheet.caption), [&c](Scene& s) { s.tab(c.tab); });
    for (const int id : c.clicks) user.then(Expect::sheet(sheet.caption), [id](Scene& s) { s.page().click(id); });
    user.then(Expect::sheet(sheet.caption), [&c](Scene& s) { s.page().type(c.box, c.refused); })
        .then(Expect::sheet(sheet.caption),
              [&](Scene& s) {
                std::memcpy(before_road.data(), &working_devmode(s.page()), before_road.size());
                c.road(s);
              })
        .then(Expect::message_box(c.message), [](Scene& m) { m.answer(IDOK); })
        .then(Expect::sheet(sheet.caption), [&](Scene& s) {
          seen.push_back(look_after_refusal(c.name, c.refused, s.page().item(c.box), s.page().window(), c.kept));
          seen.back().settings_kept =
              !c.settings_kept || std::memcmp(before_road.data(), &working_devmode(s.page()), before_road.size()) == 0;
          ui_test::save_picture(s.window(), picture_name(seen.size()));
          if (std::string(c.name) == "first margin, margin off") {
            EXPECT_EQ(s.page().check(674), static_cast<UINT>(BST_CHECKED)) << "the margin stays on";
          }
          s.page().type(c.box, c.mended);
        });
  }
  // The user size dialog, in millimetres, with a size beyond the limits: its OK, Enter and the
  // other unit.
  struct DialogCase {
    const char* name;
    int box;
    std::u16string refused;
    std::function<void(Scene&)> road;
  };
  const DialogCase dialog_cases[] = {
      {"user size length, OK", kUserSizeLengthEdit, u"500", ok},
      {"user size length, Enter", kUserSizeLengthEdit, u"500", enter},
      {"user size length, inch", kUserSizeLengthEdit, u"500", [](Scene& d) { d.click(kUserSizeInches); }},
      {"user size width, OK", kUserSizeWidthEdit, u"5", ok},
  };
  const std::u16string dialog = u"User paper size";
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.tab(u"Basic"); });
  for (const DialogCase& c : dialog_cases) {
    user.then(Expect::sheet(sheet.caption), [](Scene& s) { EXPECT_TRUE(s.page().choose(kBasicPaperList, kUserSizeRow)); })
        .then(Expect::dialog(dialog), [](Scene& d) { d.click(kUserSizeMillimetres); })
        .then(Expect::dialog(dialog), [&c](Scene& d) { d.type(c.box, c.refused); })
        .then(Expect::dialog(dialog), [&c](Scene& d) { c.road(d); })
        .then(Expect::message_box(u"Please enter a length from"), [](Scene& m) { m.answer(IDOK); })
        .then(Expect::dialog(dialog), [&](Scene& d) {
          seen.push_back(look_after_refusal(c.name, c.refused, d.item(c.box), d.window(), kUserSizeMillimetres));
          ui_test::save_picture(d.window(), picture_name(seen.size()));
          d.cancel();
        });
  }
  user.then(Expect::sheet(sheet.caption), [](Scene& s) { s.cancel(); });
  sheet.run(user);
  ASSERT_EQ(seen.size(), played + std::size(dialog_cases));
  for (const AfterRefusal& a : seen) {
    EXPECT_TRUE(a.in_box) << a.name << ": the focus is on " << a.focus;
    EXPECT_EQ(a.text, a.typed) << a.name;
    EXPECT_EQ(a.selection_start, 0u) << a.name;
    EXPECT_EQ(a.selection_end, a.typed.size()) << a.name << ": not all of the text is selected";
    EXPECT_TRUE(a.kept) << a.name << ": the choice asked for was made";
    EXPECT_TRUE(a.settings_kept) << a.name << ": the working DEVMODE changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, FocusAfterRefusal, ::testing::Values(Model::A, Model::B),
                         [](const ::testing::TestParamInfo<Model>& info) { return info.param == Model::A ? "A" : "B"; });

}  // namespace
