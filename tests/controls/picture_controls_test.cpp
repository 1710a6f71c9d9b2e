// The text and picture controls on a page: a Bitmap's click, the String's text, the BmpBtn's
// repaint list, a page made from a template, and the pictures on the 8-bit screen.
#include "controls_test_support.h"

#include <winplat/testing/scripted_user_platform.h>

#include <algorithm>
#include <set>

namespace {

using controls_test::Build;
using controls_test::LibraryTest;

// A top-level window that records the WM_COMMANDs it gets.
struct Command {
  WPARAM wparam;
  LPARAM lparam;
};
// A function-local static, so one log is shared by the parent procedure and every test; SetUp
// clears it before each test and each bitmap case clears it again.
std::vector<Command>& commands() {
  static std::vector<Command> log;
  return log;
}
LRESULT CALLBACK parent_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // Only WM_COMMAND is logged. Every message, logged or not, still goes on to DefWindowProcW, so
  // the page otherwise behaves as a plain window.
  if (msg == WM_COMMAND) commands().push_back({wparam, lparam});
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
// Handles nothing and returns FALSE for every message, so the controls of a template run on their
// own window classes alone.
INT_PTR CALLBACK page_proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

class PictureControlTest : public LibraryTest {
 protected:
  using LibraryTest::LibraryTest;
  // Clears the log, registers the parent class and opens a visible 640 x 480 page. The page is
  // painted with the button-face system brush (COLOR_BTNFACE + 1 is how a system colour is given
  // as a class brush). Every control in these tests is a child of it.
  void SetUp() override {
    LibraryTest::SetUp();
    commands().clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = parent_proc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = u"ControlsTestParent";
    ASSERT_NE(RegisterClassW(&wc), 0);
    parent_ = CreateWindowExW(0, u"ControlsTestParent", u"Page", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 640, 480,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  // Turns the rectangle's corners into a width and height and passes id as the child's control id.
  // For example, {10, 10, 58, 58} makes a 48 x 48 window at (10, 10) that the page knows as 113.
  HWND child(const WCHAR* cls, DWORD style, int id, const WCHAR* text, RECT r) const {
    return CreateWindowExW(0, cls, text, style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance(), nullptr);
  }
  // The dots of the page's surface in the rectangle of a control, after painting everything.
  std::vector<std::uint32_t> dots_of(HWND control) const {
    std::vector<std::uint32_t> pixels;
    LONG width = 0;
    LONG height = 0;
    winplat::testing::window_pixels(parent_, pixels, width, height);
    RECT r{};
    GetClientRect(control, &r);
    // The control's client rectangle goes to screen coordinates. Its rows are then counted from
    // the parent's window rectangle, which is the origin used to index the captured pixels. The
    // result is row by row, each row as wide as the control's client area.
    MapWindowPoints(control, nullptr, reinterpret_cast<POINT*>(&r), 2);
    POINT origin{0, 0};
    ClientToScreen(parent_, &origin);
    RECT frame{};
    GetWindowRect(parent_, &frame);
    std::vector<std::uint32_t> out;
    for (LONG y = r.top - frame.top; y < r.bottom - frame.top; ++y) {
      for (LONG x = r.left - frame.left; x < r.right - frame.left; ++x) {
        out.push_back(pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]);
      }
    }
    return out;
  }
  HWND parent_ = nullptr;
};

TEST_F(PictureControlTest, ABitmapWithTheClickStyleNotifiesItsPageAndOneWithoutDoesNot) {
  struct Case {
    DWORD style;
    bool notifies;
  };
  // Only these two style values are compared, one expected to notify and one not. Each pass starts
  // with an empty log and destroys its window at the end, so the second case can reuse id 113.
  for (const Case c : {Case{0x500200E0, true}, Case{0x500000C0, false}}) {
    SCOPED_TRACE(c.style);
    commands().clear();
    const HWND picture = child(u"qvsu70Bitmap", c.style, 113, u"Portrait", {10, 10, 58, 58});
    ASSERT_NE(picture, nullptr);
    // The messages from creation are handled first, so that the click meets a settled window.
    ASSERT_TRUE(winplat::testing::pump_messages());
    winplat::testing::Scene(parent_).click(113);
    ASSERT_TRUE(winplat::testing::pump_messages());
    if (c.notifies) {
      ASSERT_EQ(commands().size(), 1u);
      EXPECT_EQ(commands()[0].wparam, 113u);
      // The notification's lParam carries only the low 16 bits of the picture's handle, so the
      // expected value is the handle masked the same way.
      EXPECT_EQ(static_cast<ULONG_PTR>(commands()[0].lparam), reinterpret_cast<ULONG_PTR>(picture) & 0xFFFF);
    } else {
      EXPECT_TRUE(commands().empty());
    }
    DestroyWindow(picture);
  }
}

TEST_F(PictureControlTest, ABitmapDisabledByItsStyleAndAStringAreDisabledAtCreation) {
  // The only difference from the enabled bitmap beside it is the 0x100 bit in its style.
  const HWND disabled = child(u"qvsu70Bitmap", WS_CHILD | WS_VISIBLE | 0x100, 1, u"Printer", {0, 0, 32, 32});
  const HWND enabled = child(u"qvsu70Bitmap", WS_CHILD | WS_VISIBLE, 2, u"Printer", {40, 0, 72, 32});
  const HWND label = child(u"qvsu70String", WS_CHILD | WS_VISIBLE, 3, u"Caption", {0, 40, 100, 56});
  EXPECT_FALSE(IsWindowEnabled(disabled));
  EXPECT_TRUE(IsWindowEnabled(enabled));
  // The String is expected to be disabled even though no disabling style was given.
  EXPECT_FALSE(IsWindowEnabled(label));
}

TEST_F(PictureControlTest, AStringShowsANewTextOnlyWhenItIsNextPainted) {
  const auto create = proc<HWND(WINAPI*)(HWND, int, DWORD, const WCHAR*, const RECT*)>("MxbCreateStringWindow");
  ASSERT_NE(create, nullptr);
  const RECT r{20, 20, 119, 35};  // right and bottom count as inside: 100 x 16
  // Id 106, style 0 and an empty text, so a freshly made label has nothing to draw.
  const HWND label = create(parent_, 106, 0, u"", &r);
  ASSERT_NE(label, nullptr);
  RECT client{};
  GetClientRect(label, &client);
  EXPECT_EQ(client.right, 100);
  EXPECT_EQ(client.bottom, 16);
  // Counts the label's dots that differ from the button-face colour the page paints with. Zero
  // means the label shows no text at all.
  const auto inked = [&] {
    const auto dots = dots_of(label);
    return std::count_if(dots.begin(), dots.end(), [&](std::uint32_t d) { return d != controls_test::dot(GetSysColor(COLOR_BTNFACE)); });
  };
  EXPECT_EQ(inked(), 0);
  SendMessageW(label, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Preview"));
  EXPECT_EQ(inked(), 0);  // nothing asked for a paint yet
  InvalidateRect(label, nullptr, TRUE);
  // dots_of captures after everything has painted, so the invalidation alone is what makes
  // "Preview" appear.
  EXPECT_GT(inked(), 0);
}

TEST_F(PictureControlTest, ABitmapButtonKeepsTwoWindowsToRepaintAndRepaintsThemAfterItself) {
  const HWND back = child(u"qvsu70BmpBtn", WS_CHILD | WS_VISIBLE, 104, u"BasicBack", {0, 0, 210, 169});
  const HWND a = child(u"qvsu70String", WS_CHILD | WS_VISIBLE, 1, u"", {10, 10, 50, 20});
  const HWND b = child(u"qvsu70String", WS_CHILD | WS_VISIBLE, 2, u"", {10, 30, 50, 40});
  const HWND c = child(u"qvsu70String", WS_CHILD | WS_VISIBLE, 3, u"", {10, 50, 50, 60});
  ASSERT_TRUE(winplat::testing::pump_messages());
  HWND list[3] = {a, b, c};
  // The list is passed by address, with its length of 3 in wParam.
  SendMessageW(back, MXBM_SETREPAINTLIST, 3, reinterpret_cast<LPARAM>(list));
  std::vector<HWND> painted;
  // Records the target of every WM_PAINT. The observer that was there before is kept and put back
  // after the pump, so later tests see no recorder.
  const auto previous = winplat::testing::set_message_observer([&](HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_PAINT) painted.push_back(hwnd);
  });
  InvalidateRect(back, nullptr, TRUE);
  // UpdateWindow paints the button at once, before the pump, so its own WM_PAINT comes ahead of
  // any the list triggers.
  UpdateWindow(back);
  ASSERT_TRUE(winplat::testing::pump_messages());
  winplat::testing::set_message_observer(previous);
  // The background first, then the first two windows of the list; the third was not kept.
  ASSERT_FALSE(painted.empty());
  EXPECT_EQ(painted.front(), back);
  // Compared as sets, so neither the order of the two listed windows nor a repeated paint of one
  // of them matters.
  EXPECT_EQ(std::set<HWND>(painted.begin() + 1, painted.end()), (std::set<HWND>{a, b}));
  // The BmpBtn is expected to be disabled, although it was made without any disabling style.
  EXPECT_FALSE(IsWindowEnabled(back));
}

TEST_F(PictureControlTest, APageFromTemplate26HasItsPreviewWithTheCodeA00C00AndItsQuartet) {
  // Template 26 comes from the library's instance. page_proc leaves every control to its own
  // class.
  const HWND page = CreateDialogParamW(instance(), MAKEINTRESOURCEW(26), parent_, page_proc, 0);
  ASSERT_NE(page, nullptr);
  WCHAR text[16] = {};
  GetWindowTextW(GetDlgItem(page, 604), text, 16);
  EXPECT_EQ(std::u16string(text), u"A00C00");
  WCHAR cls[32] = {};
  GetClassNameW(GetDlgItem(page, 604), cls, 32);
  EXPECT_EQ(std::u16string(cls), u"qvsu70ExtBmp");
  // Background, preview, caption and summary follow each other.
  for (int id = 603; id <= 606; ++id) EXPECT_NE(GetDlgItem(page, id), nullptr) << id;
  GetClassNameW(GetDlgItem(page, 606), cls, 32);
  EXPECT_EQ(std::u16string(cls), u"Edit");
  // The preview paints after its background, so it ends on top without a repaint list.
  std::vector<HWND> painted;
  const auto previous = winplat::testing::set_message_observer([&](HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_PAINT) painted.push_back(hwnd);
  });
  ShowWindow(page, SW_SHOW);
  ASSERT_TRUE(winplat::testing::pump_messages());
  winplat::testing::set_message_observer(previous);
  // std::find gives the first paint of each window. Comparing the two iterators then compares
  // their positions in the paint order.
  const auto background = std::find(painted.begin(), painted.end(), GetDlgItem(page, 603));
  const auto preview = std::find(painted.begin(), painted.end(), GetDlgItem(page, 604));
  ASSERT_NE(background, painted.end());
  ASSERT_NE(preview, painted.end());
  EXPECT_LT(background, preview);
}

TEST_F(PictureControlTest, APageNamingPicturesTheLibraryLacksStillOpens) {
  // This template opens even though some of the pictures it names are not in the library.
  const HWND page = CreateDialogParamW(instance(), MAKEINTRESOURCEW(118), parent_, page_proc, 0);
  ASSERT_NE(page, nullptr);
  ShowWindow(page, SW_SHOW);
  ASSERT_TRUE(winplat::testing::pump_messages());
  const HWND standard = GetDlgItem(page, 178);
  ASSERT_NE(standard, nullptr);
  // Nothing is drawn into an empty picture: its dots keep the page's face.
  const auto dots = dots_of(standard);
  ASSERT_FALSE(dots.empty());
  // Every dot equals the first, so the picture's rectangle is a single colour.
  EXPECT_TRUE(std::all_of(dots.begin(), dots.end(), [&](std::uint32_t d) { return d == dots.front(); }));
}

// ---- The 8-bit screen -----------------------------------------------------------------------

class EightBitScreenTest : public PictureControlTest {
 protected:
  // Runs the shipped build on a machine whose screen has 8 bits per pixel. The options are built
  // by a lambda called in place, because the base class takes them in its constructor.
  EightBitScreenTest() : PictureControlTest(Build::Shipped, [] {
    winplat::testing::MachineOptions options;
    options.screen_bits_per_pixel = 8;
    return options;
  }()) {}
};

TEST_F(EightBitScreenTest, ThePicturesThroughTheRealisedPaletteComeOutAsOnTheTrueColourScreen) {
  const HDC screen = GetDC(nullptr);
  // Confirms that the machine really is palette-based before the pictures are compared.
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
  EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
  ReleaseDC(nullptr, screen);
  // Every picture is drawn in the library's palette (the key colour shown as the face), so with
  // the palette realised each dot keeps its colour; the same pictures drawn on a memory DC, which
  // stays true colour, are the reference.
  const auto draw = proc<PFN_DrawBitmap>("DrawBitmap");
  for (const WCHAR* name : {u"NORMALCP", u"DUPLEXOVERCLF", u"PORTRAIT", u"SOFTSORTP", u"QTY_C_MODE3", u"UXEOP123", u"BRIGHTBAR"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    // A 200 x 200 picture with style 0xC0, the same flags passed to DrawBitmap for the reference
    // below.
    const HWND picture = child(u"qvsu70Bitmap", WS_CHILD | WS_VISIBLE | 0xC0, 1, name, {8, 8, 208, 208});
    ASSERT_TRUE(winplat::testing::pump_messages());
    const auto on_screen = dots_of(picture);
    // The reference is filled with the face colour first, so areas the picture leaves unpainted
    // match the page behind the control.
    controls_test::Surface reference(200, 200, GetSysColor(COLOR_BTNFACE));
    RECT r{0, 0, 200, 200};
    draw(reference.dc(), 0xC0, name, &r);
    std::size_t differing = 0;
    for (int y = 0; y < 200; ++y) {
      // y * 200 + x indexes on_screen because dots_of gives rows exactly as wide as the control's
      // 200-pixel client area.
      for (int x = 0; x < 200; ++x) differing += on_screen[static_cast<std::size_t>(y) * 200 + static_cast<std::size_t>(x)] != reference.at(x, y);
    }
    EXPECT_EQ(differing, 0u);
    DestroyWindow(picture);
  }
}

TEST_F(EightBitScreenTest, APictureDrawnWithoutThePaletteRealisedFallsBackToTheStaticColours) {
  const auto draw = proc<PFN_DrawBitmap>("DrawBitmap");
  // A child of the test's own parent class, which draws only its face brush and nothing of the
  // library's.
  const HWND plain = CreateWindowExW(0, u"ControlsTestParent", u"", WS_CHILD | WS_VISIBLE, 8, 8, 64, 48, parent_, nullptr,
                                     nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  ASSERT_TRUE(winplat::testing::pump_messages());
  const HDC hdc = GetDC(plain);
  RECT r{0, 0, 64, 48};
  // Draws straight into the window's DC, with no palette selected or realised.
  draw(hdc, 0xC0, u"QTY_C_MODE3", &r);
  ReleaseDC(plain, hdc);
  controls_test::Surface reference(64, 48);
  RECT same{0, 0, 64, 48};
  draw(reference.dc(), 0xC0, u"QTY_C_MODE3", &same);
  // The twenty colours the display keeps whatever is realised.
  const std::set<std::uint32_t> statics = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                                           0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000,
                                           0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  const auto dots = dots_of(plain);
  std::size_t differing = 0;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::uint32_t d = dots[static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)];
      // The first dot outside the twenty stops the test, reporting its value in hex and its
      // position.
      ASSERT_TRUE(statics.count(d)) << std::hex << d << " at " << std::dec << x << "," << y;
      differing += d != reference.at(x, y);
    }
  }
  // At least one dot must differ from the true-colour reference, which shows the colours really
  // were mapped to the fixed set rather than kept.
  EXPECT_GT(differing, 0u);
}

}  // namespace
