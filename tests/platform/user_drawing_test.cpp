// What the standard controls draw: the words of fields, lists, combo boxes and message boxes, the
// selection and the caret, and the pictures of icon and bitmap statics, probed dot by dot.
#include "platform/platform_test_support.h"
#include "platform/user_test_support.h"

#include <winplat/gdi.h>
#include <winplat/resources.h>
#include <winplat/testing/machine.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace user_test;
using winplat::testing::Expect;
using winplat::testing::Scene;
using winplat::testing::ScriptedUser;

constexpr std::uint32_t white = 0xFFFFFF, highlight = 0x000080, face = 0xC0C0C0;

// The dots of a window's client area, read from its top-level window's surface after painting.
struct Dots {
  LONG width = 0;
  LONG height = 0;
  std::vector<std::uint32_t> dots;

  std::uint32_t at(LONG x, LONG y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
    return dots[static_cast<std::size_t>(y * width + x)];
  }
  // Dark dots: text and the caret, never a face, a field or the highlight.
  bool dark(LONG x, LONG y) const {
    const std::uint32_t d = at(x, y);
    return d != 0xFFFFFFFF && ((d >> 16) & 0xFF) < 0x60 && ((d >> 8) & 0xFF) < 0x60 && (d & 0xFF) < 0x60;
  }
  // The first and last columns with a dark dot in rows [top, bottom); {-1, -1} when none.
  std::pair<LONG, LONG> dark_columns(LONG top = 0, LONG bottom = -1) const { return dark_columns(RECT{0, top, width, bottom}); }
  // The same inside a rectangle.
  std::pair<LONG, LONG> dark_columns(RECT area) const {
    const LONG top = area.top;
    const LONG bottom = area.bottom < 0 ? height : area.bottom;
    LONG first = -1, last = -1;
    for (LONG x = area.left; x < area.right; ++x) {
      for (LONG y = top; y < bottom; ++y) {
        if (!dark(x, y)) continue;
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
    return {first, last};
  }
  LONG count(std::uint32_t colour, LONG top = 0, LONG bottom = -1) const {
    if (bottom < 0) bottom = height;
    LONG n = 0;
    for (LONG y = top; y < bottom; ++y) {
      for (LONG x = 0; x < width; ++x) n += at(x, y) == colour ? 1 : 0;
    }
    return n;
  }
  std::vector<bool> dark_mask() const {
    std::vector<bool> mask;
    for (LONG y = 0; y < height; ++y) {
      for (LONG x = 0; x < width; ++x) mask.push_back(dark(x, y));
    }
    return mask;
  }
};

Dots dots_of(HWND hwnd) {
  HWND top = hwnd;
  while (GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
  std::vector<std::uint32_t> pixels;
  LONG width = 0, height = 0;
  Dots d;
  if (!winplat::testing::window_pixels(top, pixels, width, height)) return d;
  RECT frame, client;
  GetWindowRect(top, &frame);
  GetClientRect(hwnd, &client);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  d.width = client.right;
  d.height = client.bottom;
  for (LONG y = 0; y < d.height; ++y) {
    for (LONG x = 0; x < d.width; ++x) {
      const LONG sx = origin.x - frame.left + x, sy = origin.y - frame.top + y;
      d.dots.push_back(sx < width && sy < height ? pixels[static_cast<std::size_t>(sy * width + sx)] : 0xFFFFFFFF);
    }
  }
  return d;
}

POINT pos_from_char(HWND edit, int index) {
  const LRESULT r = SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(index), 0);
  return {static_cast<short>(LOWORD(r)), static_cast<short>(HIWORD(r))};
}

class Drawing : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    parent_ = create(WS_POPUP | WS_VISIBLE, {0, 0, 400, 300}, nullptr, 0, nullptr);
  }
  HWND make(LPCWSTR cls, DWORD style, LPCWSTR text, RECT r, HINSTANCE instance = nullptr) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent_, nullptr, instance, nullptr);
  }
  HWND parent_ = nullptr;
};

// ---- Edit fields ---------------------------------------------------------------------------------

TEST_F(Drawing, EditTextFollowsTheAlignmentStyle) {
  struct Case {
    DWORD style;
    const char* name;
  };
  for (const Case c : {Case{ES_LEFT, "left"}, Case{ES_CENTER, "centre"}, Case{ES_RIGHT, "right"}}) {
    SCOPED_TRACE(c.name);
    const HWND edit = make(u"Edit", c.style, u"Mid", {10, 10, 110, 30});
    const Dots d = dots_of(edit);
    const auto [first, last] = d.dark_columns();
    ASSERT_GE(first, 0);
    const LONG left_gap = first, right_gap = d.width - 1 - last;
    if (c.style == ES_LEFT) {
      EXPECT_LE(left_gap, 3);
      EXPECT_GT(right_gap, 50);
    } else if (c.style == ES_RIGHT) {
      EXPECT_LE(right_gap, 3);
      EXPECT_GT(left_gap, 50);
    } else {
      EXPECT_LE(std::abs(left_gap - right_gap), 2);
    }
    DestroyWindow(edit);
  }
}

TEST_F(Drawing, APasswordFieldShowsItsCharacterInPlaceOfEachOne) {
  const HWND secret = make(u"Edit", ES_PASSWORD, u"abc", {10, 10, 110, 30});
  const HWND stars = make(u"Edit", 0, u"***", {10, 40, 110, 60});
  const HWND plain = make(u"Edit", 0, u"abc", {10, 70, 110, 90});
  const Dots shown = dots_of(secret);
  EXPECT_GE(shown.dark_columns().first, 0);
  EXPECT_EQ(shown.dark_mask(), dots_of(stars).dark_mask());
  EXPECT_NE(shown.dark_mask(), dots_of(plain).dark_mask());
  // Another character replaces the stars.
  SendMessageW(secret, EM_SETPASSWORDCHAR, u'#', 0);
  SendMessageW(stars, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"###"));
  EXPECT_EQ(dots_of(secret).dark_mask(), dots_of(stars).dark_mask());
}

TEST_F(Drawing, TheSelectionIsHighlightedAndTheCaretStandsBetweenCharacters) {
  const HWND edit = make(u"Edit", 0, u"abcd", {10, 10, 110, 30});
  const HWND ab = make(u"Edit", 0, u"ab", {10, 40, 110, 60});
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, 2);
  const POINT p1 = pos_from_char(edit, 1), p2 = pos_from_char(edit, 2), p3 = pos_from_char(edit, 3);
  EXPECT_EQ(pos_from_char(edit, 0).x, 1);  // a dot of margin
  EXPECT_LT(p1.x, p2.x);
  EXPECT_LT(p2.x, p3.x);
  Dots d = dots_of(edit);
  // The band runs from the first character to the third; the selected words are drawn light on it.
  EXPECT_GT(d.count(highlight, 0, 14), 0);
  EXPECT_EQ(d.at(p1.x, 7) == highlight || d.at(p1.x, 7) == white, true);
  for (LONG x = p2.x + 1; x < d.width; ++x) EXPECT_NE(d.at(x, 7), highlight) << x;
  LONG light = 0;
  for (LONG y = 1; y < 13; ++y) {
    for (LONG x = 1; x < p2.x; ++x) light += d.at(x, y) == white ? 1 : 0;
  }
  EXPECT_GT(light, 0);  // light words on the band

  // A caret: one dark column of the line's height, right of the last dot of "ab".
  SendMessageW(edit, EM_SETSEL, 2, 2);
  d = dots_of(edit);
  EXPECT_EQ(d.count(highlight), 0);
  const LONG ab_last = dots_of(ab).dark_columns().second;
  ASSERT_GT(ab_last, 0);
  EXPECT_GT(p2.x, ab_last);
  EXPECT_LE(p2.x, ab_last + 3);
  for (LONG y = 1; y < 13; ++y) EXPECT_TRUE(d.dark(p2.x, y)) << y;
  EXPECT_EQ(LOWORD(SendMessageW(edit, EM_CHARFROMPOS, 0, MAKELPARAM(p2.x, 5))), 2);

  // Without the focus the selection hides, unless the style keeps it.
  SendMessageW(edit, EM_SETSEL, 0, 2);
  SetFocus(parent_);
  EXPECT_EQ(dots_of(edit).count(highlight), 0);
  const HWND keeps = make(u"Edit", ES_NOHIDESEL, u"abcd", {10, 70, 110, 90});
  SendMessageW(keeps, EM_SETSEL, 0, 2);
  EXPECT_GT(dots_of(keeps).count(highlight), 0);
}

TEST_F(Drawing, AScrolledFieldShowsTheCaretsEndOfTheText) {
  const HWND edit = make(u"Edit", ES_AUTOHSCROLL, u"", {10, 10, 50, 30});
  SetFocus(edit);
  for (const char16_t c : std::u16string(u"0123456789abcdefghij")) SendMessageW(edit, WM_CHAR, c, 0);
  const POINT first = pos_from_char(edit, 0), end = pos_from_char(edit, 20);
  EXPECT_LT(first.x, 0);  // scrolled out on the left
  EXPECT_GE(end.x, 1);
  EXPECT_LT(end.x, 40);
  const Dots d = dots_of(edit);
  EXPECT_TRUE(d.dark(end.x, 7));  // the caret
  const auto [left, right] = d.dark_columns();
  EXPECT_LE(left, 3);  // text up to the left margin
  // Home scrolls back: the first character stands at the margin again.
  SendMessageW(edit, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(pos_from_char(edit, 0).x, 1);

  // Lines of a multi-line field are 13 dots apart; it scrolls by whole lines.
  const HWND lines = make(u"Edit", ES_MULTILINE, u"one\r\ntwo\r\nthree", {10, 40, 110, 66});
  EXPECT_EQ(pos_from_char(lines, 5).x, 1);
  EXPECT_EQ(pos_from_char(lines, 5).y, 13);
  const Dots m = dots_of(lines);
  EXPECT_GE(m.dark_columns(0, 13).first, 0);
  EXPECT_GE(m.dark_columns(13, 26).first, 0);
  SendMessageW(lines, EM_SETSEL, 15, 15);
  EXPECT_EQ(SendMessageW(lines, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
  EXPECT_EQ(pos_from_char(lines, 10).y, 13);
  EXPECT_EQ(pos_from_char(lines, 5).y, 0);
}

// ---- Lists and combo boxes -------------------------------------------------------------------

TEST_F(Drawing, ListsDrawTheirItemsTheSelectionAndTheFocus) {
  const HWND list = make(u"ListBox", LBS_NOINTEGRALHEIGHT, u"", {10, 10, 110, 62});  // four rows of 13
  for (const LPCWSTR text : {u"Alpha", u"Beta", u"Gamma", u"Delta", u"Epsilon"}) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  Dots d = dots_of(list);
  EXPECT_GE(d.dark_columns(0, 13).first, 0);  // dark words on the field
  EXPECT_EQ(d.count(highlight, 0, 13), 0);
  EXPECT_EQ(d.at(95, 19), highlight);  // the selected row
  EXPECT_GT(d.count(white, 13, 26), 0);  // its words, light on the band
  EXPECT_EQ(d.dark_columns(13, 26).first, -1);

  SetFocus(list);
  d = dots_of(list);
  EXPECT_EQ(d.at(0, 13), 0x000000u);  // the focus rectangle's dots
  EXPECT_EQ(d.at(1, 13), highlight);
  SetFocus(parent_);
  EXPECT_EQ(dots_of(list).at(0, 13), highlight);  // taken away whole

  // Scrolled by one: the selected item is the first row.
  SendMessageW(list, LB_SETTOPINDEX, 1, 0);
  d = dots_of(list);
  EXPECT_EQ(d.at(95, 6), highlight);
  EXPECT_EQ(d.count(highlight, 13, 52), 0);
  EXPECT_GE(d.dark_columns(39, 52).first, 0);  // "Epsilon" in the last row
}

// An empty list that takes the focus shows it where its first item would be, and gives it up
// whole.
TEST_F(Drawing, AnEmptyListShowsTheFocusWhereItsFirstItemWouldBe) {
  const HWND list = make(u"ListBox", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, u"", {10, 10, 110, 62});
  const Dots before = dots_of(list);
  ASSERT_GT(before.width, 0);
  EXPECT_EQ(before.count(white), before.width * before.height);

  SetFocus(list);
  const Dots focused = dots_of(list);
  EXPECT_EQ(focused.at(0, 0), 0x000000u);   // the focus rectangle's dots, round the first row
  EXPECT_EQ(focused.at(0, 12), 0x000000u);
  EXPECT_EQ(focused.at(1, 6), white);       // nothing inside it
  EXPECT_EQ(focused.count(white, 13, 52), focused.width * 39);  // nothing below the first row

  SetFocus(parent_);
  EXPECT_EQ(dots_of(list).dots, before.dots);
}

TEST_F(Drawing, ComboBoxesDrawTheirFieldAndTheDroppedList) {
  const HWND combo = make(u"ComboBox", CBS_DROPDOWNLIST, u"", {10, 10, 110, 110});
  for (const LPCWSTR text : {u"Alpha", u"Beta", u"Gamma"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  Dots d = dots_of(combo);
  EXPECT_EQ(d.dark_columns(info.rcItem).first, -1);  // nothing chosen: an empty field
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  d = dots_of(combo);
  const auto [first, last] = d.dark_columns(info.rcItem);
  EXPECT_GE(first, info.rcItem.left);
  EXPECT_LT(last, info.rcItem.left + 40);  // "Beta", from the left
  // With the focus the field is highlighted and its words light.
  SetFocus(combo);
  d = dots_of(combo);
  EXPECT_EQ(d.at(info.rcButton.left - 4, (info.rcItem.top + info.rcItem.bottom) / 2), highlight);
  EXPECT_GT(d.count(white, info.rcItem.top + 1, info.rcItem.bottom - 1), 0);

  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  const Dots list = dots_of(info.hwndList);
  EXPECT_GE(list.dark_columns(0, 13).first, 0);  // "Alpha"
  EXPECT_EQ(list.at(list.width - 5, 19), highlight);  // "Beta", the selection
  EXPECT_GE(list.dark_columns(26, 39).first, 0);  // "Gamma"
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
}

// ---- Faces and frames the controls share ------------------------------------------------------

TEST_F(Drawing, FramesAndButtonFacesRaisedAndPressed) {
  constexpr std::uint32_t black = 0x000000, shadow = 0x808080, light = 0xDFDFDF;
  const HWND black_frame = make(u"Static", SS_BLACKFRAME, u"", {10, 10, 30, 30});
  const HWND grey_frame = make(u"Static", SS_GRAYFRAME, u"", {40, 10, 60, 30});
  const HWND push = make(u"Button", BS_PUSHBUTTON, u"", {10, 40, 60, 60});
  const HWND pressed = make(u"Button", BS_PUSHBUTTON, u"", {70, 40, 120, 60});
  const HWND default_push = make(u"Button", BS_DEFPUSHBUTTON, u"", {130, 40, 180, 60});
  const HWND bar = make(u"ScrollBar", SBS_VERT, u"", {200, 10, 217, 100});
  const HWND combo = make(u"ComboBox", CBS_DROPDOWNLIST, u"", {10, 120, 110, 200});
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetComboBoxInfo(combo, &info));
  const RECT b = info.rcButton;
  SendMessageW(pressed, BM_SETSTATE, TRUE, 0);

  struct Probe {
    const char* what;
    HWND control;
    POINT at;
    std::uint32_t expected;
  };
  const auto check = [](std::initializer_list<Probe> probes) {
    for (const Probe& p : probes) EXPECT_EQ(dots_of(p.control).at(p.at.x, p.at.y), p.expected) << p.what;
  };
  check({
      {"black frame, corner", black_frame, {0, 0}, black},
      {"black frame, far corner", black_frame, {19, 19}, black},
      {"black frame, inside left alone", black_frame, {5, 5}, white},
      {"grey frame, far corner", grey_frame, {19, 19}, shadow},
      {"push button: light top-left", push, {0, 0}, white},
      {"push button: inner light", push, {1, 1}, light},
      {"push button: dark bottom-right", push, {49, 19}, black},
      {"pressed button: shadow all round", pressed, {0, 0}, shadow},
      {"pressed button: shadow bottom-right", pressed, {49, 19}, shadow},
      {"pressed button: flat inside", pressed, {1, 1}, face},
      {"default button: black outline", default_push, {0, 0}, black},
      {"default button: raised inside it", default_push, {1, 1}, white},
      {"scroll arrow: raised", bar, {0, 0}, white},
      {"scroll arrow: dark bottom-right", bar, {16, 16}, black},
      {"combo button: raised", combo, {b.left, b.top}, white},
      {"combo button: dark bottom-right", combo, {b.right - 1, b.bottom - 1}, black},
  });
  // One pressed at a time: each takes the capture.
  SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));  // on the upper arrow
  check({
      {"held arrow: shadow top-left", bar, {0, 0}, shadow},
      {"held arrow: flat inside", bar, {1, 1}, face},
      {"held arrow: no dark edge", bar, {16, 16}, face},
  });
  SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
  check({
      {"dropped combo button: shadow top-left", combo, {b.left, b.top}, shadow},
      {"dropped combo button: flat", combo, {b.right - 1, b.bottom - 1}, face},
  });
  SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
}

TEST_F(Drawing, WithRedrawingOffAListAndAComboBoxKeepTheirPicture) {
  const HWND list = make(u"ListBox", LBS_NOINTEGRALHEIGHT, u"", {10, 10, 110, 62});
  const HWND combo = make(u"ComboBox", CBS_DROPDOWNLIST, u"", {120, 10, 220, 110});
  SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Alpha"));
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Alpha"));
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  const Dots list_before = dots_of(list);
  const Dots combo_before = dots_of(combo);
  ASSERT_GE(list_before.dark_columns().first, 0);
  for (const HWND h : {list, combo}) SendMessageW(h, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const HWND h : {list, combo}) {
    EnableWindow(h, FALSE);
    InvalidateRect(h, nullptr, TRUE);
  }
  EXPECT_EQ(dots_of(list).dots, list_before.dots);
  EXPECT_EQ(dots_of(combo).dots, combo_before.dots);
  // Turned on again, they show what they hold: nothing.
  for (const HWND h : {list, combo}) SendMessageW(h, WM_SETREDRAW, TRUE, 0);
  EXPECT_EQ(dots_of(list).dark_columns().first, -1);
  EXPECT_NE(dots_of(combo).dots, combo_before.dots);
}

// ---- Message boxes -----------------------------------------------------------------------------

TEST_F(Drawing, AMessageBoxShowsItsTextIconAndButtonCaptions) {
  ScriptedUser user;
  user.then(Expect::message_box(u"Paper"), [&](Scene& s) {
    const Dots box = dots_of(s.window());
    // The warning picture (a yellow disc) in the top-left corner, the text right of it.
    LONG yellow = 0;
    for (LONG y = 0; y < 45; ++y) {
      for (LONG x = 0; x < 50; ++x) yellow += box.at(x, y) == 0xFFFF00 ? 1 : 0;
    }
    EXPECT_GT(yellow, 200);
    const HWND ok = s.item(IDOK);
    ASSERT_NE(ok, nullptr);
    RECT r;
    GetWindowRect(ok, &r);
    POINT at{r.left, r.top};
    ScreenToClient(s.window(), &at);
    EXPECT_GE(box.dark_columns(0, at.y - 4).second, 60);  // words beside the picture
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    // "OK", in the middle, inside the focus rectangle's dots.
    const auto [left, right] = dots_of(ok).dark_columns(RECT{5, 5, w - 5, h - 5});
    EXPECT_GT(left, 5);
    EXPECT_LE(std::abs((left - 0) - (w - 1 - right)), 2);
    s.answer(IDOK);
  });
  EXPECT_EQ(MessageBoxW(parent_, u"Paper is out", u"Printer", MB_OK | MB_ICONEXCLAMATION), IDOK);
}

// ---- Icon and bitmap statics -----------------------------------------------------------------

class StaticPictures : public Drawing {
 protected:
  void SetUp() override {
    Drawing::SetUp();
    const auto built = winplat::testing::built_library_directory() / "libwinplat_resource_test_module.so";
    ASSERT_TRUE(std::filesystem::exists(built)) << built;
    std::filesystem::copy_file(built, root_.host_path_of(u"C:\\WINDOWS\\system32\\resmod.dll"));
    module_ = LoadLibraryW(u"resmod.dll");
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    Drawing::TearDown();  // the windows go before their module
    if (module_ != nullptr) FreeLibrary(module_);
  }
  winplat::testing::MachineRoot root_;
  HMODULE module_ = nullptr;
};

TEST_F(StaticPictures, IconAndBitmapStaticsShowThePictureTheirTemplateNames) {
  const HWND icon = make(u"Static", SS_ICON, u"app", {10, 10, 50, 50}, module_);
  const WCHAR ordinal[] = {0xFFFF, 95, 0};
  const HWND numbered = make(u"Static", SS_BITMAP, ordinal, {60, 10, 100, 50}, module_);
  const HWND named = make(u"Static", SS_BITMAP, u"CHECKER", {110, 10, 150, 50}, module_);
  const HWND missing = make(u"Static", SS_BITMAP, u"NOSUCH", {160, 10, 200, 50}, module_);
  ASSERT_NE(missing, nullptr);  // a missing picture leaves the static empty

  const Dots i = dots_of(icon);
  EXPECT_EQ(i.at(20, 20), 0x0000FFu);  // the 8-bit image of the group
  EXPECT_EQ(i.at(2, 2), face);          // its top-left quarter shows through
  const Dots n = dots_of(numbered);
  EXPECT_EQ(n.at(0, 0), 0x000032u);
  EXPECT_EQ(n.at(2, 1), 0xC8C832u);
  const Dots c = dots_of(named);
  EXPECT_EQ(c.at(1, 0), 0x10EF08u);  // dot (x + 2y) % 16 = 1
  EXPECT_EQ(c.at(0, 1), 0x20DF10u);  // = 2
  EXPECT_EQ(dots_of(missing).at(0, 0), face);
  EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0);
  EXPECT_EQ(SendMessageW(missing, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);

  // A picture given by a message replaces it; the old one goes back to the caller.
  const auto loaded = reinterpret_cast<HBITMAP>(SendMessageW(named, STM_GETIMAGE, IMAGE_BITMAP, 0));
  ASSERT_NE(loaded, nullptr);
  const HBITMAP other = LoadBitmapW(module_, MAKEINTRESOURCEW(95));
  EXPECT_EQ(reinterpret_cast<HBITMAP>(SendMessageW(named, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(other))), loaded);
  EXPECT_EQ(dots_of(named).at(0, 0), 0x000032u);
  EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(loaded)));
  EXPECT_EQ(SendMessageW(named, STM_SETIMAGE, IMAGE_ICON, 0), 0);  // the wrong kind is refused

  const HICON error = LoadIconW(nullptr, IDI_HAND);
  SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(error), 0);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(icon, STM_GETIMAGE, IMAGE_ICON, 0)), error);
  EXPECT_EQ(dots_of(icon).at(15, 4), 0xFF0000u);  // the error disc
  DestroyWindow(named);
  DeleteObject(reinterpret_cast<HGDIOBJ>(other));
}

}  // namespace
