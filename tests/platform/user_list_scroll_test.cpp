// A list box's own scroll bar as a person uses it: shown only while the items do not all fit,
// taking its strip from the client area, and stepping the list with presses on its arrows and
// track, so that a click reaches an item that was out of sight.
#include "user_test_support.h"

#include <winplat/testing/scripted_user_platform.h>
#include <winplat/user.h>
#include <winplat/user_controls.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace user_test;

class ListScroll : public UserTest {
 protected:
  void SetUp() override {
    UserTest::SetUp();
    parent_ = create(WS_POPUP | WS_VISIBLE, {0, 0, 400, 300}, nullptr, 0,
                     [this](HWND, UINT msg, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
                       if (msg == WM_COMMAND && HIWORD(wparam) == LBN_SELCHANGE) ++selection_changes_;
                       return std::nullopt;
                     });
  }
  HWND make(DWORD style, RECT r) {
    return CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(60)), nullptr, nullptr);
  }
  static void add(HWND list, int items) {
    for (int k = 0; k < items; ++k) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"item"));
  }
  // A press and release at a point of the list's window (its top-left corner is 0, 0).
  static void click(HWND list, POINT in_window, int times = 1) {
    RECT r{};
    GetWindowRect(list, &r);
    const POINT p{r.left + in_window.x, r.top + in_window.y};
    for (int k = 0; k < times; ++k) {
      winplat::testing::queue_mouse(WM_MOUSEMOVE, p);
      winplat::testing::queue_mouse(WM_LBUTTONDOWN, p);
      winplat::testing::queue_mouse(WM_LBUTTONUP, p);
      // Far apart in time, so that no two presses make a double click.
      ASSERT_TRUE(winplat::testing::pump_messages());
      winplat::testing::advance_clock(1000);
    }
  }
  static RECT client(HWND list) {
    RECT r{};
    GetClientRect(list, &r);
    return r;
  }
  static SCROLLINFO info(HWND list, int bar) {
    SCROLLINFO i{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(list, bar, &i);
    return i;
  }

  HWND parent_ = nullptr;
  int selection_changes_ = 0;
};

TEST_F(ListScroll, AListOfOneColumnShowsItsVerticalBarOnlyWhileItsItemsDoNotFit) {
  // 52 pixels high: four rows of 13.
  const HWND list = make(WS_VSCROLL | LBS_NOINTEGRALHEIGHT, {10, 10, 110, 62});
  add(list, 4);
  EXPECT_EQ(client(list).right, 100);  // four fit: no bar
  add(list, 6);
  EXPECT_EQ(client(list).right, 84);   // ten do not: the bar takes 16 pixels
  EXPECT_EQ(client(list).bottom, 52);
  const SCROLLINFO shown = info(list, SB_VERT);
  EXPECT_EQ(shown.nMin, 0);
  EXPECT_EQ(shown.nMax, 9);
  EXPECT_EQ(shown.nPage, 4u);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(client(list).right, 100);
}

TEST_F(ListScroll, TheDownArrowAndTheTrackBringTheLastItemsWithinReachOfAClick) {
  const HWND list = make(WS_VSCROLL | LBS_NOINTEGRALHEIGHT, {10, 10, 110, 62});
  add(list, 10);
  // The page area below the thumb: one page on.
  click(list, {92, 30});
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 4);
  // The down arrow: one item at a time, no further than the last page.
  click(list, {92, 46}, 5);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 6);
  EXPECT_EQ(GetScrollPos(list, SB_VERT), 6);
  // The fourth row now holds the last item.
  click(list, {20, 3 * 13 + 5});
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 9);
  EXPECT_EQ(selection_changes_, 1);
  // The up arrow goes back.
  click(list, {92, 4}, 2);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 4);
}

TEST_F(ListScroll, AListOfColumnsScrollsSidewaysToItsLastColumn) {
  // As a page lays out a row of pictures: one row of tall items, four columns to the width.
  const HWND list = make(WS_HSCROLL | LBS_MULTICOLUMN, {150, 10, 250, 80});
  SendMessageW(list, LB_SETITEMHEIGHT, 0, 50);
  SendMessageW(list, LB_SETCOLUMNWIDTH, 25, 0);
  add(list, 7);
  EXPECT_EQ(client(list).bottom, 54);  // the bar below the items
  const SCROLLINFO shown = info(list, SB_HORZ);
  EXPECT_EQ(shown.nMax, 6);
  EXPECT_EQ(shown.nPage, 4u);
  // A click where the sixth item would lie beyond the right edge reaches nothing.
  EXPECT_EQ(SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(6 * 25 + 5, 10)) >> 16, 1);
  // The right arrow, three times: the last four columns.
  click(list, {92, 62}, 3);
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 3);
  EXPECT_EQ(GetScrollPos(list, SB_HORZ), 3);
  click(list, {3 * 25 + 5, 10});
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 6);
  EXPECT_EQ(selection_changes_, 1);
  // The track left of the thumb: a page back, to the first column.
  click(list, {20, 62});
  EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 0);
}

TEST_F(ListScroll, TheBarIsDrawnWithItsArrowsInThePictureOfTheWindow) {
  const HWND list = make(WS_VSCROLL | LBS_NOINTEGRALHEIGHT, {10, 10, 110, 62});
  add(list, 10);
  winplat::testing::repaint_all(parent_);
  // The up arrow's face, inside its edges, has the button face colour; the list's items, white.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const std::uint32_t face_pixel = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
  EXPECT_EQ(pixel(parent_, 10 + 84 + 3, 10 + 3), face_pixel);
  EXPECT_NE(pixel(parent_, 10 + 84 + 3, 10 + 3), pixel(parent_, 10 + 80, 10 + 3));
}

}  // namespace
