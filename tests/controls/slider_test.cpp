// The slider bar driven as a person would: paging presses held on the virtual clock, a dragged
// thumb, the end buttons; the notifications its page receives.
#include "controls_test_support.h"

#include <winplat/testing/scripted_user_platform.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using controls_test::LibraryTest;
namespace wt = winplat::testing;

// One notification: the control id, the value and the virtual time it arrived. The defaulted ==
// compares all three, so checks of a whole note copy the time from the note itself.
struct Notify {
  WPARAM id;
  LPARAM value;
  DWORD time;
  bool operator==(const Notify&) const = default;
};
std::vector<Notify>& notes() {
  static std::vector<Notify> log;
  return log;
}
LRESULT CALLBACK parent_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Records id and value from wParam and lParam, stamped with GetTickCount, which follows the
  // virtual clock that advance_clock moves.
  if (msg == MXBM_NOTIFY) notes().push_back({wparam, lparam, GetTickCount()});
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class SliderTest : public LibraryTest {
 protected:
  // Opens a 260 x 150 page and, through the exported creator, a "BrightBar" slider with id 300.
  // The pump settles its creation before any test touches it.
  void SetUp() override {
    LibraryTest::SetUp();
    notes().clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = parent_proc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = u"SliderTestParent";
    ASSERT_NE(RegisterClassW(&wc), 0);
    parent_ = CreateWindowExW(0, u"SliderTestParent", u"Page", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 260, 150,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    const auto create = proc<HWND(WINAPI*)(HWND, int, DWORD, const WCHAR*, const RECT*)>("MxbCreateScrollWindow");
    ASSERT_NE(create, nullptr);
    // 200 x 18: end buttons 18, thumb 12, track 200 - 36 - 12 = 152.
    const RECT r{20, 20, 220, 38};
    bar_ = create(parent_, 300, 0, u"BrightBar", &r);
    ASSERT_NE(bar_, nullptr);
    ASSERT_TRUE(wt::pump_messages());
  }
  // Converts a client point of the bar to screen coordinates. The default y of 9 is the middle of
  // the 18-pixel-high bar.
  POINT at(LONG x, LONG y = 9) const {
    POINT p{x, y};
    ClientToScreen(bar_, &p);
    return p;
  }
  void range(LONG minimum, LONG maximum, LONG value) {
    // MXBM_SETRANGE takes the maximum in wParam and the minimum in lParam, so range(0, 100, 25)
    // sends 100 and 0. The value is set afterwards, so it is placed within the new range.
    SendMessageW(bar_, MXBM_SETRANGE, static_cast<WPARAM>(maximum), minimum);
    SendMessageW(bar_, MXBM_SETVALUE, static_cast<WPARAM>(value), 0);
  }
  // Pairs each notified value with the milliseconds since start, for comparing against a schedule
  // of repeats.
  std::vector<std::pair<LPARAM, DWORD>> values_since(DWORD start) const {
    std::vector<std::pair<LPARAM, DWORD>> out;
    for (const auto& n : notes()) out.push_back({n.value, n.time - start});
    return out;
  }
  HWND parent_ = nullptr;
  HWND bar_ = nullptr;
};

TEST_F(SliderTest, TheThumbStartsCentredAndSetValueMovesItWithoutNotifying) {
  // Offset 18 is read as the thumb's left edge. With the empty range 0..0 the thumb sits past the
  // 18-pixel end button, plus half of the 152-pixel track, which is 76.
  EXPECT_EQ(GetWindowLongW(bar_, 18), 18 + 76);
  EXPECT_EQ(SendMessageW(bar_, MXBM_GETVALUE, 0, 0), 0);  // the range is still 0..0
  range(0, 100, 25);
  // 25 of 0..100 is a quarter of the track: 152 / 4 = 38.
  EXPECT_EQ(GetWindowLongW(bar_, 18), 18 + 38);
  EXPECT_EQ(SendMessageW(bar_, MXBM_STEP, static_cast<WPARAM>(-40), 0), 0);  // clamped to the minimum
  // MXBM_STEP returns the new value. 0 + 500 is clamped to 100, which puts the thumb at the
  // track's far end, 18 + 152.
  EXPECT_EQ(SendMessageW(bar_, MXBM_STEP, 500, 0), 100);
  EXPECT_EQ(GetWindowLongW(bar_, 18), 18 + 152);
  ASSERT_TRUE(wt::pump_messages());
  // Neither setting the range and value nor stepping by message sent a notification.
  EXPECT_TRUE(notes().empty());
}

TEST_F(SliderTest, AHeldPressBesideTheThumbPagesBy10OnTheRepeatClockThenGrabsTheThumb) {
  range(0, 100, 50);
  const DWORD start = GetTickCount();
  // The press at x 175 lands right of the thumb, which sits at 94 to 106 for the value 50.
  wt::queue_mouse(WM_MOUSEMOVE, at(175));
  wt::queue_mouse(WM_LBUTTONDOWN, at(175));
  ASSERT_TRUE(wt::pump_messages());
  wt::advance_clock(600);
  // The first page comes at the press, the next after 300 ms, then every 40 ms, each by +10. At
  // 100 the thumb spans 170 to 182 and covers the pointer at 175, so paging ends and the capture
  // carries over to the thumb.
  const std::vector<std::pair<LPARAM, DWORD>> expected = {{60, 0}, {70, 300}, {80, 340}, {90, 380}, {100, 420}};
  EXPECT_EQ(values_since(start), expected);
  EXPECT_EQ(GetCapture(), bar_);
  wt::queue_mouse(WM_LBUTTONUP, at(175));
  ASSERT_TRUE(wt::pump_messages());
  EXPECT_EQ(GetCapture(), nullptr);
  // The state bits the test masks with 0x0E00 are all clear once the button is released.
  EXPECT_EQ(GetWindowWord(bar_, 0) & 0x0E00, 0);
}

TEST_F(SliderTest, PagingStopsAtTheValueUnderThePointer) {
  range(0, 10, 5);  // thumb at 94; a page of 10 would go far beyond the pointer at 110
  wt::queue_mouse(WM_MOUSEMOVE, at(110));
  wt::queue_mouse(WM_LBUTTONDOWN, at(110));
  wt::queue_mouse(WM_LBUTTONUP, at(110));
  ASSERT_TRUE(wt::pump_messages());
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0].value, 6);  // (110 - 18) x 10 / 152
  EXPECT_EQ(notes()[0].id, 300u);
  range(0, 100, 50);
  notes().clear();
  wt::queue_mouse(WM_MOUSEMOVE, at(30));
  wt::queue_mouse(WM_LBUTTONDOWN, at(30));
  wt::queue_mouse(WM_LBUTTONUP, at(30));
  ASSERT_TRUE(wt::pump_messages());
  ASSERT_EQ(notes().size(), 1u);
  // The press at 30 is left of the thumb, so 50 pages down to 40. The pointer's own value, (30 -
  // 18) x 100 / 152 = 7, lies below that, so the page is not limited.
  EXPECT_EQ(notes()[0].value, 40);
}

TEST_F(SliderTest, ADraggedThumbFollowsThePointerInsideAndStopsOutside) {
  range(0, 100, 50);  // thumb at 94
  wt::queue_mouse(WM_MOUSEMOVE, at(100));
  wt::queue_mouse(WM_LBUTTONDOWN, at(100));  // grabbed 6 pixels in
  wt::queue_mouse(WM_MOUSEMOVE, at(124));
  ASSERT_TRUE(wt::pump_messages());
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0].value, 65);  // (118 - 18) x 100 / 152
  // 65 of 100 places the thumb at 65 x 152 / 100 = 98.8, truncated to 98.
  EXPECT_EQ(GetWindowLongW(bar_, 18), 18 + 98);
  // Twenty pixels above the bar: leaving it vertically moves nothing and sends nothing.
  wt::queue_mouse(WM_MOUSEMOVE, at(160, -20));
  ASSERT_TRUE(wt::pump_messages());
  EXPECT_EQ(notes().size(), 1u);
  // The bit masked with 0x0200 is clear while the pointer is off the bar.
  EXPECT_EQ(GetWindowWord(bar_, 0) & 0x0200, 0);
  wt::queue_mouse(WM_MOUSEMOVE, at(400));  // beyond the right end: outside, nothing moves
  // Back inside, the 6-pixel grab still counts: (190 - 6 - 18) x 100 / 152 = 109, clamped to 100.
  wt::queue_mouse(WM_MOUSEMOVE, at(190));
  ASSERT_TRUE(wt::pump_messages());
  ASSERT_EQ(notes().size(), 2u);
  EXPECT_EQ(notes()[1].value, 100);  // clamped
  wt::queue_mouse(WM_LBUTTONUP, at(190));
  wt::queue_mouse(WM_MOUSEMOVE, at(60));
  ASSERT_TRUE(wt::pump_messages());
  EXPECT_EQ(notes().size(), 2u);  // released: moving does nothing
}

TEST_F(SliderTest, TheEndButtonsStepByOneWithinTheRangeAndAlwaysNotify) {
  // Starting at 99, the expected notes run: plus gives 100, plus again stays at 100 but still
  // notifies, minus gives 99, and the foreign command sends 99 once more.
  range(0, 100, 99);
  // Clicks the middle of the end button with the given child id, in screen coordinates, as a full
  // press and release.
  const auto click = [&](int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(bar_, id), &r);
    const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    wt::queue_mouse(WM_MOUSEMOVE, p);
    wt::queue_mouse(WM_LBUTTONDOWN, p);
    wt::queue_mouse(WM_LBUTTONUP, p);
    ASSERT_TRUE(wt::pump_messages());
  };
  click(MXB_ID_SCROLL_PLUS);
  click(MXB_ID_SCROLL_PLUS);
  click(MXB_ID_SCROLL_MINUS);
  // lParam 0x10000 holds no control handle in its low word. The bar is expected to answer by
  // sending its current value again, not by stepping.
  SendMessageW(bar_, WM_COMMAND, MXB_ID_SCROLL_MINUS, 0x10000);  // a foreign command re-sends the value
  ASSERT_TRUE(wt::pump_messages());
  std::vector<LPARAM> values;
  for (const auto& n : notes()) values.push_back(n.value);
  EXPECT_EQ(values, (std::vector<LPARAM>{100, 100, 99, 99}));
}

TEST_F(SliderTest, AnEmptyRangeOrTrackDividesByNothing) {
  // Minimum and maximum are both 7. The thumb must go to the track's left end rather than divide
  // by the zero-wide range.
  SendMessageW(bar_, MXBM_SETRANGE, 7, 7);
  SendMessageW(bar_, MXBM_SETVALUE, 7, 0);
  EXPECT_EQ(GetWindowLongW(bar_, 18), 18);
  const auto create = proc<HWND(WINAPI*)(HWND, int, DWORD, const WCHAR*, const RECT*)>("MxbCreateScrollWindow");
  const RECT tiny{20, 60, 50, 78};  // 30 wide: no track at all
  const HWND narrow = create(parent_, 301, 0, u"BrightBar", &tiny);
  ASSERT_NE(narrow, nullptr);
  SendMessageW(narrow, MXBM_SETRANGE, 100, 0);
  SendMessageW(narrow, MXBM_SETVALUE, 40, 0);
  // Stepping is plain arithmetic on the value and works with no track: 40 + 1 = 41.
  EXPECT_EQ(SendMessageW(narrow, MXBM_STEP, 1, 0), 41);
  ASSERT_TRUE(wt::pump_messages());
}

TEST_F(SliderTest, PictureOfTheBarInItsStates) {
  range(0, 100, 30);
  const auto create = proc<HWND(WINAPI*)(HWND, int, DWORD, const WCHAR*, const RECT*)>("MxbCreateScrollWindow");
  const RECT second{20, 50, 220, 68};
  const HWND other = create(parent_, 302, 0, u"ContrastBar", &second);
  SendMessageW(other, MXBM_SETRANGE, 100, 0);
  SendMessageW(other, MXBM_SETVALUE, 80, 0);
  SetFocus(other);
  const RECT third{20, 80, 220, 98};
  const HWND off = create(parent_, 303, 0, u"DensityBar", &third);
  // The end buttons are disabled one by one as well as the bar itself.
  EnableWindow(off, FALSE);
  EnableWindow(GetDlgItem(off, MXB_ID_SCROLL_PLUS), FALSE);
  EnableWindow(GetDlgItem(off, MXB_ID_SCROLL_MINUS), FALSE);
  RECT r{};
  GetWindowRect(GetDlgItem(bar_, MXB_ID_SCROLL_PLUS), &r);
  const POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  wt::queue_mouse(WM_MOUSEMOVE, p);
  wt::queue_mouse(WM_LBUTTONDOWN, p);  // the plus button held down
  ASSERT_TRUE(wt::pump_messages());
  // The image goes to the directory named by TEST_OUTPUT, or to the system temporary directory
  // when that variable is unset.
  const auto out = std::filesystem::path(getenv("TEST_OUTPUT") ? getenv("TEST_OUTPUT") : std::filesystem::temp_directory_path().string());
  EXPECT_TRUE(wt::save_png(parent_, out / "slider_bar.png"));
  // The held press is released after the image is saved, so no capture is left behind.
  wt::queue_mouse(WM_LBUTTONUP, p);
  ASSERT_TRUE(wt::pump_messages());
}

// ---- The compound sliders and their number boxes -----------------------------------------------

class CompoundSliderTest : public SliderTest {
 protected:
  // The same as creating a child directly, but with WS_TABSTOP added and the text passed on to the
  // control.
  HWND make(const WCHAR* cls, int id, const WCHAR* text, RECT r) const {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), nullptr);
  }
  // Reads at most 31 characters of text plus the terminator, which is enough for the numbers shown
  // in the boxes.
  static std::u16string text_of(HWND w) {
    WCHAR text[32] = {};
    GetWindowTextW(w, text, 32);
    return text;
  }
};

TEST_F(CompoundSliderTest, AScrollExBoxStepsItsBarWithTheArrowAndKeypadKeysAndNotifiesThePage) {
  const HWND ex = make(u"qvsu70ScrollEx", 410, u"BrightBar", {20, 50, 240, 72});
  ASSERT_NE(ex, nullptr);
  // The range is -100..100, with the maximum in wParam as for the plain bar.
  SendMessageW(ex, MXBM_SETRANGE, 100, static_cast<LPARAM>(-100));
  SendMessageW(ex, MXBM_SETVALUE, 5, 0);
  const HWND box = GetDlgItem(ex, MXB_ID_SCROLLEX_BOX);
  EXPECT_EQ(text_of(box), u"5");
  SetFocus(ex);
  // Focusing the compound control hands the focus on to its number box.
  EXPECT_EQ(GetFocus(), box);
  ASSERT_TRUE(wt::pump_messages());
  notes().clear();
  struct Case {
    WPARAM key;
    LPARAM value;
  };
  // From 5: right gives 6, plus on the keypad gives 7, left gives 6 and minus on the keypad gives
  // 5. Each key steps by one.
  for (const Case c : {Case{VK_RIGHT, 6}, Case{VK_ADD, 7}, Case{VK_LEFT, 6}, Case{VK_SUBTRACT, 5}}) {
    wt::queue_key(WM_KEYDOWN, c.key);
    wt::queue_key(WM_KEYUP, c.key);
    ASSERT_TRUE(wt::pump_messages());
    ASSERT_FALSE(notes().empty());
    // The time is copied from the note itself, so only the id and value are really compared.
    EXPECT_EQ(notes().back(), (Notify{410, c.value, notes().back().time})) << c.key;
    // The box's text follows the bar's value after every key.
    EXPECT_EQ(text_of(box), std::u16string(c.value == 5 ? u"5" : c.value == 6 ? u"6" : u"7"));
  }
  // Exactly one note per key, four keys in all.
  EXPECT_EQ(notes().size(), 4u);
  EXPECT_EQ(SendMessageW(ex, MXBM_GETVALUE, 0, 0), 5);
  DestroyWindow(ex);
}

// Disabling a compound control disables every window it is made of, so that each part draws
// greyed: the number boxes show grey text, the buttons grey glyphs. A control made disabled starts
// so; enabling it again enables every part.
TEST_F(CompoundSliderTest, EveryPartIsDisabledAndEnabledWithTheControl) {
  struct Case {
    const WCHAR* cls;
    const WCHAR* text;
    RECT r;
  };
  const Case cases[] = {{u"qvsu70ScrollEx", u"BrightBar", {20, 50, 240, 72}},
                        {u"qvsu70ScrollRGB", u"", {10, 10, 250, 82}},
                        {u"qvsu70Scroll", u"BrightBar", {20, 90, 220, 108}},
                        {u"qvsu70Spin", u"", {20, 90, 36, 112}}};
  // Every window below the control, with whether it is enabled; and the dots of button text
  // colour inside the glyph buttons' edges.
  const auto parts = [](HWND control) {
    // Walks every window below the control, depth first, without the control itself. Each one is
    // listed with its class and whether it is enabled.
    std::vector<std::pair<std::u16string, bool>> out;
    std::vector<HWND> pending{control};
    while (!pending.empty()) {
      const HWND w = pending.back();
      pending.pop_back();
      for (HWND child = GetWindow(w, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        out.emplace_back(wt::class_name_of(child), IsWindowEnabled(child) != FALSE);
        pending.push_back(child);
      }
    }
    return out;
  };
  // Repaints the page, then counts the button-text-coloured dots two pixels in from the edges of
  // every qvsu70Button below the control. It returns -1 when the capture fails, which fails both
  // the > 0 and the == 0 checks.
  const auto glyph_ink = [this](HWND control) {
    wt::repaint_all(parent_);
    std::vector<std::uint32_t> pixels;
    LONG width = 0, height = 0;
    if (!wt::window_pixels(parent_, pixels, width, height)) return -1;
    RECT frame{};
    GetWindowRect(parent_, &frame);
    int ink = 0;
    std::vector<HWND> pending{control};
    while (!pending.empty()) {
      const HWND w = pending.back();
      pending.pop_back();
      for (HWND child = GetWindow(w, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        pending.push_back(child);
        if (wt::class_name_of(child) != u"qvsu70Button") continue;
        RECT r{};
        GetWindowRect(child, &r);
        for (LONG y = r.top + 2; y < r.bottom - 2; ++y) {
          for (LONG x = r.left + 2; x < r.right - 2; ++x) {
            // Positions are taken relative to the page's window rectangle. The bound check skips
            // any dot that falls outside the capture.
            const std::size_t at = static_cast<std::size_t>((y - frame.top) * width + (x - frame.left));
            if (at < pixels.size() && pixels[at] == controls_test::dot(GetSysColor(COLOR_BTNTEXT))) ++ink;
          }
        }
      }
    }
    return ink;
  };
  const auto all = [](const std::vector<std::pair<std::u16string, bool>>& list, bool enabled) {
    // An empty list never counts as all enabled or all disabled, so a control that made no child
    // windows fails.
    return !list.empty() && std::all_of(list.begin(), list.end(), [&](const auto& p) { return p.second == enabled; });
  };
  // The bar from SetUp is removed, so nothing of it lies under the controls made in its place.
  DestroyWindow(bar_);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls, c.cls + std::char_traits<char16_t>::length(c.cls)));
    const HWND control = make(c.cls, 500, c.text, c.r);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(all(parts(control), true));
    EXPECT_GT(glyph_ink(control), 0);
    EnableWindow(control, FALSE);
    EXPECT_TRUE(all(parts(control), false));
    EXPECT_EQ(glyph_ink(control), 0);
    EnableWindow(control, TRUE);
    EXPECT_TRUE(all(parts(control), true));
    EXPECT_GT(glyph_ink(control), 0);
    DestroyWindow(control);
    // Made with WS_DISABLED from the start under id 501, so its parts must be disabled without any
    // call to EnableWindow.
    const HWND made_disabled = CreateWindowExW(0, c.cls, c.text, WS_CHILD | WS_VISIBLE | WS_DISABLED, c.r.left, c.r.top,
                                               c.r.right - c.r.left, c.r.bottom - c.r.top, parent_,
                                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(501)), instance(), nullptr);
    ASSERT_NE(made_disabled, nullptr);
    EXPECT_TRUE(all(parts(made_disabled), false));
    EXPECT_EQ(glyph_ink(made_disabled), 0);
    DestroyWindow(made_disabled);
  }
}

class RgbTest : public CompoundSliderTest {
 protected:
  void SetUp() override {
    CompoundSliderTest::SetUp();
    DestroyWindow(bar_);
    // The plain bar is replaced by an RGB control with id 420, over a rectangle that would overlap
    // the bar.
    rgb_ = make(u"qvsu70ScrollRGB", 420, u"", {10, 10, 250, 82});
    ASSERT_NE(rgb_, nullptr);
    SendMessageW(rgb_, MXBM_SETRANGE, 50, static_cast<LPARAM>(-50));  // the colour page's order: maximum first
    // wParam picks the row, 1 to 3, and lParam the value, so each of the three rows starts at 0.
    for (WPARAM row = 1; row <= 3; ++row) SendMessageW(rgb_, MXBM_SETVALUE, row, 0);
    ASSERT_TRUE(wt::pump_messages());
    notes().clear();
  }
  // Row 1 to 3 maps to the bar ids counted from MXB_ID_RGB_RED_BAR. Offset 18 is read as the
  // thumb's left edge, as for the plain bar.
  LONG thumb(int row) const { return GetWindowLongW(GetDlgItem(rgb_, MXB_ID_RGB_RED_BAR + row - 1), 18); }
  void key(WPARAM k) {
    wt::queue_key(WM_KEYDOWN, k);
    wt::queue_key(WM_KEYUP, k);
    ASSERT_TRUE(wt::pump_messages());
  }
  HWND rgb_ = nullptr;
};

TEST_F(RgbTest, SetValueMovesOnlyItsRowAndForeignRowsAreIgnored) {
  const LONG red = thumb(1);
  // For this control wParam picks the row (2) and lParam carries the value (-50).
  SendMessageW(rgb_, MXBM_SETVALUE, 2, static_cast<LPARAM>(-50));
  EXPECT_EQ(thumb(1), red);
  EXPECT_EQ(thumb(3), red);
  EXPECT_EQ(thumb(2), 20);  // the track's left end: rows of 24, bars 20 high
  EXPECT_EQ(text_of(GetDlgItem(rgb_, MXB_ID_RGB_GREEN_BOX)), u"-50");
  SendMessageW(rgb_, MXBM_SETVALUE, 4, 9);
  // Rows 0 and 4 lie outside 1..3. Setting them changes nothing, and reading them gives 0.
  SendMessageW(rgb_, MXBM_SETVALUE, 0, 9);
  for (WPARAM row : {0u, 4u}) EXPECT_EQ(SendMessageW(rgb_, MXBM_GETVALUE, row, 0), 0);
  EXPECT_EQ(SendMessageW(rgb_, MXBM_GETVALUE, 2, 0), -50);
  EXPECT_TRUE(notes().empty());
}

TEST_F(RgbTest, PageKeysStepAllThreeClampedAndNotifyOnceWithZero) {
  // Red at the maximum 50, green at 0 and blue at the minimum -50, so paging shows clamping at
  // both ends.
  SendMessageW(rgb_, MXBM_SETVALUE, 1, 50);
  SendMessageW(rgb_, MXBM_SETVALUE, 3, static_cast<LPARAM>(-50));
  SetFocus(rgb_);
  EXPECT_EQ(GetFocus(), GetDlgItem(rgb_, MXB_ID_RGB_RED_BOX));
  key(VK_PRIOR);
  ASSERT_EQ(notes().size(), 1u);
  EXPECT_EQ(notes()[0].id, 420u);
  // One note for the whole page step. Its value is 0, whatever the three rows now hold.
  EXPECT_EQ(notes()[0].value, 0);
  EXPECT_EQ(SendMessageW(rgb_, MXBM_GETVALUE, 1, 0), 50);
  EXPECT_EQ(SendMessageW(rgb_, MXBM_GETVALUE, 2, 0), 1);
  // Each row moved by +1, clamped: 50 stays 50, 0 becomes 1, -50 becomes -49.
  EXPECT_EQ(SendMessageW(rgb_, MXBM_GETVALUE, 3, 0), -49);
  key(VK_NEXT);
  // The page-down key takes each row back by 1: 50 becomes 49, 1 becomes 0, -49 becomes -50.
  EXPECT_EQ(SendMessageW(rgb_, MXBM_GETVALUE, 1, 0), 49);
  EXPECT_EQ(text_of(GetDlgItem(rgb_, MXB_ID_RGB_BLUE_BOX)), u"-50");
  EXPECT_EQ(notes().size(), 2u);
}

TEST_F(RgbTest, UpAndDownMoveBetweenRowsWrappingAndArrowsStepTheFocusedRow) {
  SetFocus(rgb_);
  key(VK_UP);  // red wraps to blue
  EXPECT_EQ(GetFocus(), GetDlgItem(rgb_, MXB_ID_RGB_BLUE_BOX));
  // Steps blue from 0 to 1. The note that follows carries red's value.
  key(VK_RIGHT);
  ASSERT_FALSE(notes().empty());
  EXPECT_EQ(SendMessageW(rgb_, MXBM_GETVALUE, 3, 0), 1);
  EXPECT_EQ(notes().back().value, 0);  // the red value
  key(VK_DOWN);  // blue wraps to red
  EXPECT_EQ(GetFocus(), GetDlgItem(rgb_, MXB_ID_RGB_RED_BOX));
  key(VK_RIGHT);
  // Now red itself steps from 0 to 1, and the note shows it.
  EXPECT_EQ(notes().back().value, 1);
  // Moves from red to green, which becomes the row the focus returns to.
  key(VK_DOWN);
  // The row last used is where the focus comes back to.
  SetFocus(parent_);
  SetFocus(rgb_);
  EXPECT_EQ(GetFocus(), GetDlgItem(rgb_, MXB_ID_RGB_GREEN_BOX));
}

TEST_F(RgbTest, PictureOfTheCompoundSliders) {
  SendMessageW(rgb_, MXBM_SETVALUE, 1, 30);
  SendMessageW(rgb_, MXBM_SETVALUE, 3, static_cast<LPARAM>(-20));
  const HWND ex = make(u"qvsu70ScrollEx", 410, u"ContrastBar", {10, 88, 250, 110});
  SendMessageW(ex, MXBM_SETRANGE, 100, 0);
  SendMessageW(ex, MXBM_SETVALUE, 70, 0);
  SetFocus(ex);
  ASSERT_TRUE(wt::pump_messages());
  const auto out = std::filesystem::path(getenv("TEST_OUTPUT") ? getenv("TEST_OUTPUT") : std::filesystem::temp_directory_path().string());
  EXPECT_TRUE(wt::save_png(parent_, out / "compound_sliders.png"));
}

}  // namespace
