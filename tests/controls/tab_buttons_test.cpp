// The tab buttons: their layout into rows, the selected row drawn at the bottom, and the clicks
// and keys a person gives them, with the notifications their page receives.
#include "controls_test_support.h"

#include <winplat/testing/scripted_user_platform.h>

#include <filesystem>

namespace {

using controls_test::LibraryTest;
namespace wt = winplat::testing;

struct Command {
  WPARAM wparam;
  LPARAM lparam;
};
std::vector<Command>& commands() {
  static std::vector<Command> log;
  return log;
}
LRESULT CALLBACK parent_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND) commands().push_back({wparam, lparam});
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class TabButtonsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    commands().clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = parent_proc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = u"TabTestParent";
    ASSERT_NE(RegisterClassW(&wc), 0);
    parent_ = CreateWindowExW(0, u"TabTestParent", u"Page", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 420, 200, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  HWND make(RECT r, std::initializer_list<const char16_t*> texts) {
    const auto create = proc<HWND(WINAPI*)(HWND, int, DWORD, const WCHAR*, const RECT*)>("MxbCreateTabBtnWindow");
    const HWND tabs = create(parent_, 500, 0, u"", &r);
    for (const char16_t* t : texts) SendMessageW(tabs, MXBM_ADDITEM, 0, reinterpret_cast<LPARAM>(t));
    return tabs;
  }
  // A text's width as the tabs measure it, from the display's own character widths: the sum of
  // (width - 1) over its characters in the default font.
  static int text_width(std::u16string_view text) {
    const HDC hdc = GetDC(nullptr);
    int sum = 0;
    for (const char16_t c : text) {
      INT w = 0;
      GetCharWidth32W(hdc, c, c, &w);
      sum += w - 1;
    }
    ReleaseDC(nullptr, hdc);
    return sum;
  }
  void click(HWND tabs, int x, int y) {
    POINT p{x, y};
    ClientToScreen(tabs, &p);
    wt::queue_mouse(WM_MOUSEMOVE, p);
    wt::queue_mouse(WM_LBUTTONDOWN, p);
    wt::queue_mouse(WM_LBUTTONUP, p);
    ASSERT_TRUE(wt::pump_messages());
  }
  void key(WPARAM k) {
    wt::queue_key(WM_KEYDOWN, k);
    wt::queue_key(WM_KEYUP, k);
    ASSERT_TRUE(wt::pump_messages());
  }
  int selected() const { return commands().empty() ? -1 : HIWORD(commands().back().wparam); }
  HWND parent_ = nullptr;
};

TEST_F(TabButtonsTest, ThreeShortItemsInAWideControlMakeOneRowOfTabsAsWideAsTheirTextsPlus24) {
  const HWND tabs = make({10, 10, 410, 40}, {u"Paper", u"Layout", u"Finish"});
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(SendMessageW(tabs, MXBM_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(tabs, MXBM_MEASUREITEMS, 0, 0), 1);
  EXPECT_EQ(SendMessageW(tabs, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
  const int first = 2 + text_width(u"Paper") + 24;
  const int second = first + text_width(u"Layout") + 24;
  struct Case {
    int x;
    int item;
  };
  for (const Case c : {Case{first - 1, 0}, Case{first, 1}, Case{second - 1, 1}, Case{second, 2}}) {
    commands().clear();
    click(tabs, c.x, 20);
    ASSERT_EQ(commands().size(), 1u) << c.x;
    EXPECT_EQ(commands()[0].wparam, MAKEWPARAM(500, c.item)) << c.x;
    EXPECT_EQ(commands()[0].lparam, reinterpret_cast<LPARAM>(tabs));
  }
  commands().clear();
  click(tabs, second + text_width(u"Finish") + 24 + 5, 20);  // beyond the last tab
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(GetFocus(), tabs);
}

TEST_F(TabButtonsTest, ItemsNeedingThreeRowsKeepTheSelectedRowAtTheBottom) {
  const int w = text_width(u"Tab") + 24;
  // Room for three tabs a row: nine tabs make three rows of 30 pixels.
  const HWND tabs = make({10, 10, 10 + 3 * w + 4 + 2, 100}, {u"Tab", u"Tab", u"Tab", u"Tab", u"Tab", u"Tab", u"Tab", u"Tab", u"Tab"});
  EXPECT_EQ(SendMessageW(tabs, MXBM_MEASUREITEMS, 0, 0), 3);
  SendMessageW(tabs, MXBM_SETCURSEL, 0, 0);  // the first row at the bottom
  struct Case {
    int y;
    int item;
  };
  // Bottom band: the selected row 0; the bands above it show, from the top, the rows before it.
  for (const Case c : {Case{85, 0}, Case{15, 6}, Case{45, 3}}) {
    SendMessageW(tabs, MXBM_SETCURSEL, 0, 0);
    commands().clear();
    click(tabs, 5, c.y);
    EXPECT_EQ(selected(), c.item) << c.y;
  }
  // After selecting an item of the last row, that row is at the bottom.
  SendMessageW(tabs, MXBM_SETCURSEL, 7, 0);
  click(tabs, 5, 85);
  EXPECT_EQ(selected(), 6);
}

TEST_F(TabButtonsTest, KeysMoveWithinTheRangeAndUpGoesToTheRowDrawnAbove) {
  const int w = text_width(u"Tab") + 24;
  const HWND tabs = make({10, 10, 10 + 3 * w + 4 + 2, 100}, {u"Tab", u"Tab", u"Tab", u"Tab", u"Tab", u"Tab", u"Tab", u"Tab", u"Tab"});
  SendMessageW(tabs, MXBM_MEASUREITEMS, 0, 0);
  SetFocus(tabs);
  key(VK_LEFT);
  EXPECT_EQ(selected(), 0);  // stays at the first, still notified
  key(VK_RIGHT);
  EXPECT_EQ(selected(), 1);
  key(VK_UP);  // the row drawn above row 0 is row 1; the tab under the centre of item 1 is item 4
  EXPECT_EQ(selected(), 4);
  SendMessageW(tabs, MXBM_SETCURSEL, 8, 0);
  key(VK_RIGHT);
  EXPECT_EQ(selected(), 8);
  EXPECT_EQ(commands().size(), 4u);
}

TEST_F(TabButtonsTest, ALongTextKeepsItsFirst31CharactersAndANarrowControlOneRow) {
  const std::u16string forty(40, u'a');
  const HWND tabs = make({10, 10, 410, 40}, {forty.c_str(), u"b"});
  EXPECT_EQ(SendMessageW(tabs, MXBM_MEASUREITEMS, 0, 0), 1);
  const int first = 2 + text_width(std::u16string(31, u'a')) + 24;
  click(tabs, first - 1, 20);
  EXPECT_EQ(selected(), 0);
  click(tabs, first, 20);
  EXPECT_EQ(selected(), 1);
  const HWND narrow = make({10, 50, 13, 60}, {u"x", u"y"});  // 3 pixels: no room to divide by
  EXPECT_EQ(SendMessageW(narrow, MXBM_MEASUREITEMS, 0, 0), 1);
  ASSERT_TRUE(wt::pump_messages());
}

TEST_F(TabButtonsTest, PictureOfTheTabs) {
  const HWND one = make({10, 10, 410, 40}, {u"Paper", u"Layout", u"Finish"});
  SendMessageW(one, MXBM_MEASUREITEMS, 0, 0);
  SendMessageW(one, MXBM_SETCURSEL, 1, 0);
  const HWND three = make({10, 60, 200, 150}, {u"Basic", u"Paper", u"Layout", u"Finish", u"Colour", u"Quality", u"Stamp", u"Overlay"});
  SendMessageW(three, MXBM_MEASUREITEMS, 0, 0);
  SendMessageW(three, MXBM_SETCURSEL, 2, 0);
  SetFocus(three);
  ASSERT_TRUE(wt::pump_messages());
  const auto out = std::filesystem::path(getenv("TEST_OUTPUT") ? getenv("TEST_OUTPUT") : std::filesystem::temp_directory_path().string());
  EXPECT_TRUE(wt::save_png(parent_, out / "tab_buttons.png"));
}

}  // namespace
