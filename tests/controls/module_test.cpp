// The library as a module: its table, its palette, the classes its attaches register, and the
// default colour procedure.
#include "controls_test_support.h"

#include <array>

namespace {

using controls_test::LibraryTest;

using EnableModuleProc = BOOL(WINAPI*)(DWORD, DWORD*, void***);
using LibMainProc = BOOL(WINAPI*)(HINSTANCE, DWORD, void*);
using DefControlProcType = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

// The ten window class names the library registers; every_class_registered checks all of them
// together, so the registration and unregistration tests cover each class.
constexpr const WCHAR* kClasses[] = {u"qvsu70Button", u"qvsu70Bitmap",    u"qvsu70Scroll", u"qvsu70ScrollEx",
                                     u"qvsu70ScrollRGB", u"qvsu70Spin", u"qvsu70TabBtn", u"qvsu70String",
                                     u"qvsu70BmpBtn", u"qvsu70ExtBmp"};

TEST_F(LibraryTest, EnableModuleTakesAnyHighWordAndRefusesOtherLowWords) {
  const auto enable = proc<EnableModuleProc>("EnableModule");
  ASSERT_NE(enable, nullptr);
  struct Case {
    DWORD version;
    bool accepted;
  };
  // The low word decides acceptance: 0x0101 passes whatever the high word holds (0x0300, 0x0500 or
  // 0), while 0x0100, 0x0102 and 0x01010000 (low word 0) are refused.
  for (const Case c : {Case{0x03000101, true}, Case{0x05000101, true}, Case{0x00000101, true}, Case{0x00000100, false},
                       Case{0x00000102, false}, Case{0x01010000, false}}) {
    SCOPED_TRACE(c.version);
    // 77 and a null table are sentinels: a refused call must leave both untouched, which the else
    // branch checks.
    DWORD count = 77;
    void** table = nullptr;
    EXPECT_EQ(enable(c.version, &count, &table), c.accepted ? 1 : 0);
    if (c.accepted) {
      EXPECT_EQ(count, 3u);
      ASSERT_NE(table, nullptr);
      // The slots are the three exports, in this order.
      EXPECT_EQ(table[0], reinterpret_cast<void*>(GetProcAddress(module_, "MXBCntrlInit")));
      EXPECT_EQ(table[1], reinterpret_cast<void*>(GetProcAddress(module_, "CreateMXBPalette")));
      EXPECT_EQ(table[2], reinterpret_cast<void*>(GetProcAddress(module_, "DrawBitmap")));
    } else {
      // A refusal writes neither output, so the sentinel count survives.
      EXPECT_EQ(count, 77u);
      EXPECT_EQ(table, nullptr);
    }
  }
  // The first table slot is this export; called directly on a zeroed record, it is expected to
  // return 0.
  const auto init = proc<PFN_MXBCntrlInit>("MXBCntrlInit");
  int record = 0;
  EXPECT_EQ(init(&record), 0);
}

// The library's palette, entry by entry: the static colours at both ends, the colour
// cube without its corners (red slowest, blue fastest), black from 218 with one exception.
std::array<PALETTEENTRY, 256> expected_palette() {
  // Value-initialised, so every entry not set below stays black (0, 0, 0) with flags 0; this
  // covers 218 to 245 apart from 240.
  std::array<PALETTEENTRY, 256> e{};
  const BYTE low[10][3] = {{0, 0, 0},     {0, 0, 128}, {0, 128, 0},   {0, 128, 128},   {128, 0, 0},
                           {128, 0, 128}, {128, 128, 0}, {192, 192, 192}, {192, 220, 192}, {240, 202, 166}};
  const BYTE high[10][3] = {{240, 251, 255}, {164, 160, 160}, {128, 128, 128}, {0, 0, 255},   {0, 255, 0},
                            {0, 255, 255},   {255, 0, 0},     {255, 0, 255},   {255, 255, 0}, {255, 255, 255}};
  for (int i = 0; i < 10; ++i) {
    e[i] = {low[i][0], low[i][1], low[i][2], 0};
    e[246 + i] = {high[i][0], high[i][1], high[i][2], 0};
  }
  int next = 10;
  // Steps of 51 give six levels per channel, a 216-colour cube; skipping its 8 corners leaves 208,
  // and 10 + 208 = 218.
  for (int r = 0; r <= 255; r += 51) {
    for (int g = 0; g <= 255; g += 51) {
      for (int b = 0; b <= 255; b += 51) {
        // Example: with r = 0 and g = 0, b = 0 is a corner and skipped, so entry 10 is (0, 0, 51);
        // b = 255 is skipped too, so entry 14 is (0, 51, 0).
        if ((r == 0 || r == 255) && (g == 0 || g == 255) && (b == 0 || b == 255)) continue;
        e[next++] = {static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b), 0};
      }
    }
  }
  // Guards the cube count: if the loop bounds or the corner test changed, the high static colours
  // at 246 would no longer line up.
  EXPECT_EQ(next, 218);
  e[240] = {51, 0, 204, 0};
  return e;
}

TEST_F(LibraryTest, CreateMXBPaletteGivesTheTableOfTheLibraryEachTimeAnew) {
  const auto create = proc<PFN_CreateMXBPalette>("CreateMXBPalette");
  const HPALETTE first = create();
  const HPALETTE second = create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Distinct handles show that each call builds a new palette rather than handing back a shared
  // one.
  EXPECT_NE(first, second);
  // With a count of 0 and no buffer, GetPaletteEntries reports the palette's size instead of
  // copying.
  EXPECT_EQ(GetPaletteEntries(first, 0, 0, nullptr), 256u);
  std::array<PALETTEENTRY, 256> got{};
  ASSERT_EQ(GetPaletteEntries(first, 0, 256, got.data()), 256u);
  const auto want = expected_palette();
  // A few entries picked by hand across the cube and the exception at 240, then every entry.
  const auto rgb = [&](int i) { return RGB(got[i].peRed, got[i].peGreen, got[i].peBlue); };
  EXPECT_EQ(rgb(10), RGB(0, 0, 51));
  EXPECT_EQ(rgb(13), RGB(0, 0, 204));
  EXPECT_EQ(rgb(14), RGB(0, 51, 0));
  // The r = 0 block holds 36 - 4 = 32 colours (entries 10 to 41), ending at (0, 255, 204) because
  // (0, 255, 255) is a corner; 42 then starts r = 51.
  EXPECT_EQ(rgb(41), RGB(0, 255, 204));
  EXPECT_EQ(rgb(42), RGB(51, 0, 0));
  EXPECT_EQ(rgb(217), RGB(255, 255, 204));
  EXPECT_EQ(rgb(240), RGB(51, 0, 204));
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].peRed, want[i].peRed);
    EXPECT_EQ(got[i].peGreen, want[i].peGreen);
    EXPECT_EQ(got[i].peBlue, want[i].peBlue);
    EXPECT_EQ(got[i].peFlags, 0);
  }
  // Both palettes are the caller's to delete, and each deletion must succeed.
  EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(first)));
  EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(second)));
}

// Returns false at the first class whose presence differs from the registered flag, so true means
// all ten agree.
bool every_class_registered(HINSTANCE instance, bool registered) {
  for (const WCHAR* name : kClasses) {
    WNDCLASSW wc{};
    if ((GetClassInfoW(instance, name, &wc) != FALSE) != registered) return false;
  }
  return true;
}

TEST_F(LibraryTest, TheFirstAttachRegistersTheClassesAndOnlyTheLastDetachTakesThemAway) {
  ASSERT_TRUE(every_class_registered(instance(), true));
  WNDCLASSW bitmap{};
  ASSERT_TRUE(GetClassInfoW(nullptr, u"qvsu70Bitmap", &bitmap));  // a global class: found from any instance
  EXPECT_EQ(bitmap.style, static_cast<UINT>(CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(bitmap.cbWndExtra, 30);
  // COLOR_BTNFACE + 1 is the Win32 convention for a class background that uses a system colour.
  EXPECT_EQ(bitmap.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
  WNDCLASSW button{};
  ASSERT_TRUE(GetClassInfoW(nullptr, u"qvsu70Button", &button));
  EXPECT_EQ(button.cbWndExtra, 6);
  WNDCLASSW tabs{};
  ASSERT_TRUE(GetClassInfoW(nullptr, u"qvsu70TabBtn", &tabs));
  EXPECT_EQ(tabs.cbWndExtra, 38);

  // A second attach of the process registers nothing again; its detach leaves the classes.
  const auto lib_main = proc<LibMainProc>("LibMain");
  ASSERT_NE(lib_main, nullptr);
  // Calling the entry point by hand counts as a second attach of the same process.
  EXPECT_TRUE(lib_main(instance(), DLL_PROCESS_ATTACH, nullptr));
  EXPECT_TRUE(every_class_registered(instance(), true));
  EXPECT_TRUE(lib_main(instance(), DLL_PROCESS_DETACH, nullptr));
  EXPECT_TRUE(every_class_registered(instance(), true));
  // The last one, through the loader, unregisters all ten.
  ASSERT_TRUE(FreeLibrary(module_));
  module_ = nullptr;
  EXPECT_TRUE(every_class_registered(nullptr, false));
}

TEST_F(LibraryTest, DefControlProcPaintsWithTheFaceBrushTakenAtAttach) {
  const auto def = proc<DefControlProcType>("DefControlProc");
  // The face brush was made at attach: a later change of the system colour does not reach it.
  const INT index = COLOR_BTNFACE;
  const COLORREF original = GetSysColor(COLOR_BTNFACE);
  const COLORREF changed = RGB(10, 20, 30);
  // The change comes after attach, so a brush made then must still hold the original face colour.
  SetSysColors(1, &index, &changed);
  controls_test::Surface surface(8, 8);
  EXPECT_EQ(def(nullptr, WM_ERASEBKGND, reinterpret_cast<WPARAM>(surface.dc()), 0), 1);
  // The corner dot of the erased surface shows that the brush paints the original colour, not the
  // changed one.
  EXPECT_EQ(surface.at(7, 7), controls_test::dot(original));
  const LRESULT brush = def(nullptr, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(surface.dc()), 0);
  EXPECT_NE(brush, 0);
  // Static controls and message boxes get the same brush handle back.
  EXPECT_EQ(def(nullptr, WM_CTLCOLORMSGBOX, reinterpret_cast<WPARAM>(surface.dc()), 0), brush);
  EXPECT_EQ(GetTextColor(surface.dc()), GetSysColor(COLOR_BTNTEXT));
  // The background colour set on the DC follows the current system colour, unlike the brush.
  EXPECT_EQ(GetBkColor(surface.dc()), changed);
  // Edit controls are not handled and get 0.
  EXPECT_EQ(def(nullptr, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(surface.dc()), 0), 0);
}

TEST(ControlMessagesTest, ThePrivateMessagesHaveTheirFixedNumbers) {
  struct Row {
    UINT message;
    UINT value;
  };
  // Values from 0x404 are WM_USER (0x400) plus 4 onward; 0x40B is not among them, and the spin
  // notify code shares MXBM_NOTIFY's 0x406.
  for (const Row r : {Row{MXBM_GETVALUE, 0x404}, Row{MXBM_SETVALUE, 0x405}, Row{MXBM_NOTIFY, 0x406}, Row{MXBM_STEP, 0x407},
                      Row{MXBM_SETRANGE, 0x408}, Row{MXBM_SETBUDDY, 0x409}, Row{MXBM_FORMATVALUE, 0x40A},
                      Row{MXBM_ADDITEM, 0x40C}, Row{MXBM_GETCOUNT, 0x40D}, Row{MXBM_SETREPAINTLIST, 0x40E},
                      Row{MXBM_SETCURSEL, 0x40F}, Row{MXBM_MEASUREITEMS, 0x410}, Row{MXBM_SETCONTEXT, 0x411},
                      Row{MXBM_PREVIEWCHANGED, 0x412}, Row{MXB_SPIN_NOTIFY_CODE, 0x0406}}) {
    EXPECT_EQ(r.message, r.value);
  }
  struct Child {
    int id;
    int value;
  };
  // The fixed control IDs of the child controls that the composite controls create.
  for (const Child c : {Child{MXB_ID_SPIN_UP, 1001}, Child{MXB_ID_SPIN_DOWN, 1002}, Child{MXB_ID_SCROLL_PLUS, 1010},
                        Child{MXB_ID_SCROLL_MINUS, 1011}, Child{MXB_ID_SCROLLEX_BOX, 1015}, Child{MXB_ID_SCROLLEX_BAR, 1016},
                        Child{MXB_ID_RGB_RED_BOX, 1021}, Child{MXB_ID_RGB_BLUE_BOX, 1023}, Child{MXB_ID_RGB_RED_BAR, 1024},
                        Child{MXB_ID_RGB_BLUE_BAR, 1026}, Child{MXB_ID_RGB_MINUS, 1027}, Child{MXB_ID_RGB_PLUS, 1028}}) {
    EXPECT_EQ(c.id, c.value);
  }
}

}  // namespace
