// The glyph push button and the spin control, driven as a person would: presses held on the
// virtual clock, the pointer leaving and coming back, a right click; the spin's parsing, formatting
// and stepping against its buddy edit box.
#include "controls_test_support.h"

#include "spin_text.h"

#include <winplat/testing/scripted_user_platform.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using controls_test::LibraryTest;
namespace wt = winplat::testing;

struct Command {
  WPARAM wparam;
  LPARAM lparam;
  DWORD time;
};
std::vector<Command>& commands() {
  static std::vector<Command> log;
  return log;
}
LRESULT CALLBACK parent_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // The spin's notifications carry their code in the high word of lParam, and the edit box's in
  // the high word of wParam. Both halves are checked, so the buddy's change and update
  // notifications are left out of the log.
  if (msg == WM_COMMAND && HIWORD(lparam) != EN_CHANGE && HIWORD(wparam) != EN_CHANGE && HIWORD(wparam) != EN_UPDATE)
    commands().push_back({wparam, lparam, GetTickCount()});
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

class SpinTest : public LibraryTest {
 protected:
  // Opens a visible 240 x 120 page on which each test places its buttons, spins and edit boxes.
  void SetUp() override {
    LibraryTest::SetUp();
    commands().clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = parent_proc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = u"SpinTestParent";
    ASSERT_NE(RegisterClassW(&wc), 0);
    parent_ = CreateWindowExW(0, u"SpinTestParent", u"Page", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 240, 120,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  HWND child(const WCHAR* cls, DWORD style, int id, const WCHAR* text, RECT r) const {
    // WS_CHILD and WS_VISIBLE are always added to the style given.
    return CreateWindowExW(0, cls, text, style | WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), nullptr);
  }
  // The middle of the window's client area, in screen coordinates, as queue_mouse expects.
  static POINT centre(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(w, &p);
    return p;
  }
  // The times (from the press) of the commands received.
  std::vector<DWORD> times_since(DWORD start) const {
    std::vector<DWORD> out;
    for (const auto& c : commands()) out.push_back(c.time - start);
    return out;
  }
  HWND parent_ = nullptr;
};

// ---- Glyph button: auto-repeat ----------------------------------------------------------------

TEST_F(SpinTest, AHeldButtonRepeatsAtThePressAt300msThenEvery40msAndStopsOffTheButton) {
  const auto create = proc<HWND(WINAPI*)(HWND, int, DWORD, const WCHAR*, const RECT*)>("MxbCreateButtonWindow");
  ASSERT_NE(create, nullptr);
  const RECT r{10, 10, 30, 30};
  // Style 0x10 and id 77, through the exported creator.
  const HWND button = create(parent_, 77, 0x10, u"", &r);
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(wt::pump_messages());
  const DWORD start = GetTickCount();
  const POINT in = centre(button);
  wt::queue_mouse(WM_MOUSEMOVE, in);
  wt::queue_mouse(WM_LBUTTONDOWN, in);
  ASSERT_TRUE(wt::pump_messages());
  wt::advance_clock(400);  // 300, 340, 380
  // The first command comes at the press itself, at time 0.
  EXPECT_EQ(times_since(start), (std::vector<DWORD>{0, 300, 340, 380}));
  ASSERT_FALSE(commands().empty());
  EXPECT_EQ(commands()[0].wparam, 77u);
  EXPECT_EQ(static_cast<ULONG_PTR>(commands()[0].lparam), reinterpret_cast<ULONG_PTR>(button) & 0xFFFF);
  // Both bits of 0x0300 are set while the button is held with the pointer on it.
  EXPECT_EQ(GetWindowWord(button, 0) & 0x0300, 0x0300);
  // Off the button: no commands, drawn raised; back on it: they resume.
  wt::queue_mouse(WM_MOUSEMOVE, POINT{in.x + 100, in.y});
  ASSERT_TRUE(wt::pump_messages());
  // With the pointer off the button only 0x0100 stays set.
  EXPECT_EQ(GetWindowWord(button, 0) & 0x0300, 0x0100);
  commands().clear();
  wt::advance_clock(200);
  EXPECT_TRUE(commands().empty());
  wt::queue_mouse(WM_MOUSEMOVE, in);
  ASSERT_TRUE(wt::pump_messages());
  wt::advance_clock(80);
  // 80 ms back on the button spans two periods of 40 ms, so two commands.
  EXPECT_EQ(commands().size(), 2u);
  // A right click ends the repeat.
  wt::queue_mouse(WM_RBUTTONDOWN, in);
  ASSERT_TRUE(wt::pump_messages());
  commands().clear();
  wt::advance_clock(500);
  EXPECT_TRUE(commands().empty());
  // The right click clears both bits and releases the capture.
  EXPECT_EQ(GetWindowWord(button, 0) & 0x0300, 0);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(SpinTest, OnlyTheButtonsOwnDisablingGreysItsGlyph) {
  const HWND button = child(u"qvsu70Button", 0x10, 5, u"", {10, 10, 30, 30});
  EnableWindow(parent_, FALSE);
  // Disabling the parent disables the button's input, but it does not set the 0x8000 bit in its
  // word 0.
  EXPECT_EQ(GetWindowWord(button, 0) & 0x8000, 0);
  EnableWindow(parent_, TRUE);
  EnableWindow(button, FALSE);
  EXPECT_EQ(GetWindowWord(button, 0) & 0x8000, 0x8000);
}

// ---- Spin text ---------------------------------------------------------------------------------

TEST(SpinTextTest, ParsesTextsInTheFormatsUnits) {
  struct Case {
    const char16_t* text;
    UINT format;
    INT value;
  };
  // Formats 1, 2, 4, 8, 32 and 64 read a plain number, tenths with " mm", hundredths with " inch",
  // " %", tenths and hundredths, as the formatting cases show. For example, "123.4 mm" in format 2
  // gives 1234, and "5" in format 64 gives 500. -1 marks no number, and values too large are held
  // at INT_MAX or INT_MIN.
  const Case cases[] = {
      {u"1234", 1, 1234},          {u"-17", 1, -17},           {u"007", 1, 7},           {u"150 %", 8, 150},
      {u"150%", 8, 150},           {u"", 1, -1},               {u"-", 1, -1},            {u"-x", 1, -1},
      {u"abc", 1, -1},             {u"99999999999999", 1, INT_MAX},                      {u"-99999999999999", 1, INT_MIN},
      {u"2147483647", 1, INT_MAX}, {u"-2147483648", 1, INT_MIN}, {u"2147483648", 1, INT_MAX},
      {u"12", 2, 120},             {u"12.", 2, 120},           {u"123.4 mm", 2, 1234},   {u".5", 2, 5},
      {u".", 2, -1},               {u"12.34 inch", 4, 1234},   {u"-0.05", 4, -5},        {u"5", 64, 500},
      {u"1.2", 32, 12},            {u"9999999999.9", 2, INT_MAX},
      // A comma is the decimal sign as well.
      {u"11,5", 64, 1150},         {u"8,5", 64, 850},          {u"210,5", 32, 2105},     {u"0,8", 32, 8},
      {u"-0,05 inch", 4, -5},      {u",5", 32, 5},             {u",", 32, -1},
      // What the box cannot hold whole is no number, never a number cut short.
      {u"12abc", 1, -1},           {u"1.25", 2, -1},           {u"1.2.3", 4, -1},        {u"11,555", 64, -1},
      {u"150,5", 8, -1},           {u"150.5", 1, -1},          {u"1,2", 1, -1},          {u"12 mm", 4, -1},
      {u"12 m", 2, -1},            {u"5 %x", 8, -1},           {u"11,5x", 64, -1},       {u"1 2", 1, -1},
      // Spaces before the number and a plus sign, as typed; a sign alone, or apart from its
      // number, is none.
      {u" 1", 32, 10},             {u"+1", 32, 10},            {u" 210", 32, 2100},      {u"+210", 32, 2100},
      {u"  +2,0 inch", 4, 200},    {u" -5", 1, -5},            {u" 150 %", 8, 150},      {u"+", 1, -1},
      {u" ", 1, -1},               {u"+ 1", 1, -1},            {u"+-1", 1, -1},          {u"-+1", 1, -1},
      {u"+.5", 2, -1},             {u"1+", 1, -1},
      // Full-width forms, as a full-width input method types them, are their plain twins; what
      // they spell that is no number stays none.
      {u"１", 32, 10},              {u"２１０", 32, 2100},        {u"１．５", 32, 15},       {u"１，５", 64, 150},
      {u"＋１", 32, 10},            {u"－５", 1, -5},             {u"　１", 32, 10},         {u"１５０％", 8, 150},
      {u"２１０ ｍｍ", 2, 2100},     {u"1２", 1, 12},              {u"１ａ", 1, -1},          {u"１．２５", 2, -1},
      {u"＋", 1, -1},               {u"１　２", 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) + " format " + std::to_string(c.format));
    // ParseSpinText is called directly on the text, with no window involved.
    EXPECT_EQ(dlgctl::ParseSpinText(c.text, c.format), c.value);
  }
}

TEST(SpinTextTest, FormatsValuesWithPointAndUnit) {
  struct Case {
    INT value;
    UINT format;
    const char16_t* text;
  };
  // Format 3 sets two bits at once and is expected to print as format 1 does.
  const Case cases[] = {
      {1234, 1, u"1234"},     {1234, 2, u"123.4 mm"}, {1234, 4, u"12.34 inch"}, {1234, 8, u"1234 %"},
      {1234, 16, u"1234 mm"}, {1234, 32, u"123.4"},   {1234, 64, u"12.34"},     {1234, 3, u"1234"},
      {5, 2, u"0.5 mm"},      {5, 4, u"0.05 inch"},   {-5, 4, u"-0.05 inch"},   {-50, 4, u"-0.50 inch"},
      {0, 64, u"0.00"},       {-1, 1, u"-1"},         {INT_MIN, 1, u"-2147483648"}, {INT_MIN, 4, u"-21474836.48 inch"},
      {INT_MAX, 2, u"214748364.7 mm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // 32 characters hold the longest expected text, "-21474836.48 inch".
    WCHAR out[32];
    dlgctl::FormatSpinValue(c.value, c.format, out);
    EXPECT_EQ(std::u16string(out), std::u16string(c.text));
  }
}

// ---- Spin stepping -----------------------------------------------------------------------------

class SpinStepTest : public SpinTest {
 protected:
  void SetUp() override {
    SpinTest::SetUp();
    buddy_ = child(u"Edit", WS_BORDER, 117, u"", {10, 10, 60, 30});
    spin_ = child(u"qvsu70Spin", WS_TABSTOP, 118, u"", {60, 10, 72, 30});
    ASSERT_NE(spin_, nullptr);
    // wParam names the buddy by its id, 117, and lParam gives the format, here 1 for plain
    // numbers. The spin's range is 1..999.
    SendMessageW(spin_, MXBM_SETBUDDY, 117, 1);
    SendMessageW(spin_, MXBM_SETRANGE, 1, 999);
    ASSERT_TRUE(wt::pump_messages());
  }
  // Moves to the middle of the spin's part with the given id, then presses and releases there as
  // one complete click.
  void press(int id) {
    const POINT p = centre(GetDlgItem(spin_, id));
    wt::queue_mouse(WM_MOUSEMOVE, p);
    wt::queue_mouse(WM_LBUTTONDOWN, p);
    wt::queue_mouse(WM_LBUTTONUP, p);
    ASSERT_TRUE(wt::pump_messages());
  }
  HWND buddy_ = nullptr;
  HWND spin_ = nullptr;
};

TEST_F(SpinStepTest, TheButtonsCoverTheTwoHalvesAndAnEmptyBuddyStepsToTheMinimum) {
  RECT up{};
  RECT down{};
  GetWindowRect(GetDlgItem(spin_, MXB_ID_SPIN_UP), &up);
  GetWindowRect(GetDlgItem(spin_, MXB_ID_SPIN_DOWN), &down);
  // The 20-pixel-high spin is split into two 10-pixel halves, with down starting where up ends,
  // each 12 wide.
  EXPECT_EQ(up.bottom - up.top, 10);
  EXPECT_EQ(down.top, up.bottom);
  EXPECT_EQ(down.right - down.left, 12);
  press(MXB_ID_SPIN_UP);  // empty text: -1, + 1 = 0, clamped to 1
  ASSERT_EQ(commands().size(), 1u);
  EXPECT_EQ(commands()[0].wparam, 117u);
  // wParam carries the buddy's id, 117. lParam holds the code 0x0406 in its high word and the low
  // 16 bits of the spin's handle in its low word.
  EXPECT_EQ(HIWORD(commands()[0].lparam), 0x0406);
  EXPECT_EQ(static_cast<ULONG_PTR>(LOWORD(commands()[0].lparam)), reinterpret_cast<ULONG_PTR>(spin_) & 0xFFFF);
  EXPECT_EQ(SendMessageW(spin_, MXBM_GETVALUE, 0, 0), 1);
}

TEST_F(SpinStepTest, StepsFromTheBuddysTextClampedAndNotifiesEvenAtTheMinimum) {
  struct Case {
    const char16_t* text;
    int button;
    LRESULT value;
  };
  // "5000" steps down to 4999, which is clamped to 999. "abc" parses as -1, so up gives 0, clamped
  // to 1. "1" down gives 0, clamped to 1, and still notifies.
  for (const Case c : {Case{u"41", MXB_ID_SPIN_UP, 42}, Case{u"41", MXB_ID_SPIN_DOWN, 40}, Case{u"1", MXB_ID_SPIN_DOWN, 1},
                       Case{u"999", MXB_ID_SPIN_UP, 999}, Case{u"5000", MXB_ID_SPIN_DOWN, 999}, Case{u"abc", MXB_ID_SPIN_UP, 1}}) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    SetWindowTextW(buddy_, c.text);
    ASSERT_TRUE(wt::pump_messages());
    commands().clear();
    press(c.button);
    EXPECT_EQ(SendMessageW(spin_, MXBM_GETVALUE, 0, 0), c.value);
    EXPECT_EQ(commands().size(), 1u);
    // The spin never writes its buddy.
    WCHAR text[40];
    GetWindowTextW(buddy_, text, 40);
    EXPECT_EQ(std::u16string(text), std::u16string(c.text));
  }
}

TEST_F(SpinStepTest, FormattingTakesTheStoredValueOrTheBuddysAndLeavesTheValue) {
  // Format 2 (tenths, " mm") for the buddy 117.
  SendMessageW(spin_, MXBM_SETBUDDY, 117, 2);
  SendMessageW(spin_, MXBM_SETVALUE, 5000, 0);  // stored unclamped
  WCHAR out[32];
  // wParam 0 formats the stored value and returns it: 5000 in tenths prints as "500.0 mm".
  EXPECT_EQ(SendMessageW(spin_, MXBM_FORMATVALUE, 0, reinterpret_cast<LPARAM>(out)), 5000);
  EXPECT_EQ(std::u16string(out), u"500.0 mm");
  SetWindowTextW(buddy_, u"12,3");
  // wParam 1 parses the buddy instead. "12,3" reads as 123, and it is written back out with a
  // point.
  EXPECT_EQ(SendMessageW(spin_, MXBM_FORMATVALUE, 1, reinterpret_cast<LPARAM>(out)), 123);
  EXPECT_EQ(std::u16string(out), u"12.3 mm");
  SetWindowTextW(buddy_, u"12.34");
  // "12.34" has two decimals where format 2 takes one, so it is no number (-1). The empty text
  // below is no number either.
  EXPECT_EQ(SendMessageW(spin_, MXBM_FORMATVALUE, 1, reinterpret_cast<LPARAM>(out)), -1);
  SetWindowTextW(buddy_, u"");
  EXPECT_EQ(SendMessageW(spin_, MXBM_FORMATVALUE, 1, reinterpret_cast<LPARAM>(out)), -1);
  // Formatting from the buddy leaves the stored value as it was.
  EXPECT_EQ(SendMessageW(spin_, MXBM_GETVALUE, 0, 0), 5000);
  EXPECT_TRUE(commands().empty());
}

TEST_F(SpinStepTest, AHeldUpButtonStepsOnEveryRepeatAndAForeignCommandDoesNot) {
  SetWindowTextW(buddy_, u"10");
  ASSERT_TRUE(wt::pump_messages());
  commands().clear();
  const POINT p = centre(GetDlgItem(spin_, MXB_ID_SPIN_UP));
  wt::queue_mouse(WM_MOUSEMOVE, p);
  wt::queue_mouse(WM_LBUTTONDOWN, p);
  ASSERT_TRUE(wt::pump_messages());
  wt::advance_clock(350);  // 0, 300, 340: the buddy is not rewritten, so each step gives 11
  wt::queue_mouse(WM_LBUTTONUP, p);
  ASSERT_TRUE(wt::pump_messages());
  EXPECT_EQ(commands().size(), 3u);
  EXPECT_EQ(SendMessageW(spin_, MXBM_GETVALUE, 0, 0), 11);
  commands().clear();
  // Unlike the slider, the spin does nothing for a command whose lParam holds no control handle.
  SendMessageW(spin_, WM_COMMAND, MXB_ID_SPIN_UP, 0x10000);
  ASSERT_TRUE(wt::pump_messages());
  EXPECT_TRUE(commands().empty());
}

// ---- Focus ---------------------------------------------------------------------------------------

// The dots of a window as its top-level window shows them.
std::vector<std::uint32_t> dots_of(HWND window) {
  HWND top = window;
  while (GetParent(top) != nullptr) top = GetParent(top);
  std::vector<std::uint32_t> all;
  LONG width = 0;
  LONG height = 0;
  std::vector<std::uint32_t> out;
  if (!wt::window_pixels(top, all, width, height)) return out;
  RECT frame{};
  RECT r{};
  GetWindowRect(top, &frame);
  GetWindowRect(window, &r);
  for (LONG y = r.top - frame.top; y < r.bottom - frame.top; ++y) {
    // The window's whole rectangle, not just its client area, taken relative to the top-level
    // window's rectangle. Rows are as wide as the window.
    for (LONG x = r.left - frame.left; x < r.right - frame.left; ++x) out.push_back(all[static_cast<std::size_t>(y * width + x)]);
  }
  return out;
}

// The spin shows the focus while it or either arrow has it (a press gives an arrow the focus): one
// mark round the pair, the same whichever part has the focus, reaching into both halves, and gone
// without a trace when the focus goes back to the buddy.
TEST_F(SpinStepTest, TheSpinShowsOneFocusMarkWhileItOrEitherArrowHasTheFocus) {
  SetFocus(buddy_);
  ASSERT_TRUE(wt::pump_messages());
  const std::vector<std::uint32_t> unfocused = dots_of(spin_);
  ASSERT_FALSE(unfocused.empty());
  RECT up{};
  RECT whole{};
  GetClientRect(GetDlgItem(spin_, MXB_ID_SPIN_UP), &up);
  GetWindowRect(spin_, &whole);
  // The number of dots in the up arrow's rows, because dots_of gives rows as wide as the whole
  // spin.
  const auto half = static_cast<std::size_t>(up.bottom) * static_cast<std::size_t>(whole.right - whole.left);  // the up arrow's rows
  struct Case {
    const char* name;
    std::function<void()> focus;
  };
  const Case cases[] = {
      {"the spin", [&] { SetFocus(spin_); }},
      {"the up arrow, pressed", [&] { press(MXB_ID_SPIN_UP); }},
      {"the down arrow, pressed", [&] { press(MXB_ID_SPIN_DOWN); }},
  };
  std::vector<std::uint32_t> marked;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.focus();
    ASSERT_TRUE(wt::pump_messages());
    const std::vector<std::uint32_t> focused = dots_of(spin_);
    ASSERT_EQ(focused.size(), unfocused.size());
    const auto differs = [&](std::size_t from, std::size_t to) {
      return !std::equal(focused.begin() + static_cast<std::ptrdiff_t>(from), focused.begin() + static_cast<std::ptrdiff_t>(to),
                         unfocused.begin() + static_cast<std::ptrdiff_t>(from));
    };
    EXPECT_TRUE(differs(0, half)) << "no mark on the up arrow";
    EXPECT_TRUE(differs(half, focused.size())) << "no mark on the down arrow";
    // The dots from the first case become the mark that every later case must match exactly.
    if (marked.empty()) marked = focused;
    EXPECT_EQ(focused, marked) << "another mark than with the focus on the spin";
    SetFocus(buddy_);
    ASSERT_TRUE(wt::pump_messages());
    // With the focus back on the buddy, every dot of the spin must equal the unfocused capture
    // taken at the start.
    EXPECT_EQ(dots_of(spin_), unfocused) << "a mark is left behind";
  }
}

// A slider's end button keeps the focus a press gives it, and shows it.
TEST_F(SpinTest, AGlyphButtonWithTheFocusShowsIt) {
  const HWND plus = child(u"qvsu70Button", 0x01, 1010, u"", {10, 10, 26, 26});
  // A second glyph button that takes the focus away, so that the first can be captured both with
  // and without it.
  const HWND other = child(u"qvsu70Button", 0x02, 1011, u"", {40, 10, 56, 26});
  SetFocus(other);
  ASSERT_TRUE(wt::pump_messages());
  const std::vector<std::uint32_t> unfocused = dots_of(plus);
  SetFocus(plus);
  ASSERT_TRUE(wt::pump_messages());
  EXPECT_NE(dots_of(plus), unfocused);
  SetFocus(other);
  ASSERT_TRUE(wt::pump_messages());
  EXPECT_EQ(dots_of(plus), unfocused);
}

TEST_F(SpinStepTest, PictureOfTheSpinInItsStates) {
  SetWindowTextW(buddy_, u"42");
  const HWND other = child(u"qvsu70Spin", 0, 119, u"", {100, 10, 112, 30});
  // A second spin is disabled along with each of its arrows, so the image shows the disabled state
  // beside the pressed one.
  EnableWindow(other, FALSE);
  EnableWindow(GetDlgItem(other, MXB_ID_SPIN_UP), FALSE);
  EnableWindow(GetDlgItem(other, MXB_ID_SPIN_DOWN), FALSE);
  const POINT p = centre(GetDlgItem(spin_, MXB_ID_SPIN_DOWN));
  wt::queue_mouse(WM_MOUSEMOVE, p);
  wt::queue_mouse(WM_LBUTTONDOWN, p);  // held: the down button drawn pressed
  ASSERT_TRUE(wt::pump_messages());
  // The image goes to TEST_OUTPUT when it is set, and otherwise to the system temporary directory.
  const auto out = std::filesystem::path(getenv("TEST_OUTPUT") ? getenv("TEST_OUTPUT") : std::filesystem::temp_directory_path().string());
  EXPECT_TRUE(wt::save_png(parent_, out / "spin_control.png"));
  wt::queue_mouse(WM_LBUTTONUP, p);
  ASSERT_TRUE(wt::pump_messages());
}

}  // namespace
