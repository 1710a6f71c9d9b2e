// What the screen, display, window and memory DCs tell of themselves (GetDeviceCaps), and how
// DCs hold their objects: the bitmaps SelectObject moves in and out of memory DCs, and the fonts
// that SaveDC, RestoreDC and DeleteDC take and let go of.
#include "platform/user_test_support.h"

#include <winplat/gdi.h>
#include <winplat/user.h>

#include <string>

namespace {

template <typename Handle>
HGDIOBJ obj(Handle handle) {
  return reinterpret_cast<HGDIOBJ>(handle);
}

struct Cap {
  int index;
  const char* name;
  int expected;
};

// A 96-dpi display of 1024 x 768 dots, 32 bits a dot in one plane, without a palette; the
// physical size follows from the logical inch (25.4 mm).
const Cap kScreen[] = {
    {TECHNOLOGY, "TECHNOLOGY", DT_RASDISPLAY},
    {HORZRES, "HORZRES", 1024},
    {VERTRES, "VERTRES", 768},
    {LOGPIXELSX, "LOGPIXELSX", 96},
    {LOGPIXELSY, "LOGPIXELSY", 96},
    {BITSPIXEL, "BITSPIXEL", 32},
    {PLANES, "PLANES", 1},
    {NUMCOLORS, "NUMCOLORS", -1},
    {HORZSIZE, "HORZSIZE", 271},
    {VERTSIZE, "VERTSIZE", 203},
    {CLIPCAPS, "CLIPCAPS", CP_RECTANGLE},
    {SIZEPALETTE, "SIZEPALETTE", 0},
    {PHYSICALWIDTH, "PHYSICALWIDTH", 0},
    {PHYSICALOFFSETX, "PHYSICALOFFSETX", 0},
};

using DeviceCaps = user_test::UserTest;

TEST_F(DeviceCaps, ScreenWindowAndMemoryDcsAnswerAsTheDisplay) {
  const HWND window = user_test::create(WS_POPUP | WS_VISIBLE, {10, 10, 110, 60});
  const HDC screen = GetDC(nullptr);
  const HDC client = GetDC(window);
  const HDC memory = CreateCompatibleDC(nullptr);
  const HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  const HDC display_ic = CreateICW(u"display", nullptr, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  ASSERT_NE(display_ic, nullptr);
  const HBITMAP colour = CreateCompatibleBitmap(memory, 8, 8);
  SelectObject(memory, obj(colour));
  const struct {
    const char* dc;
    HDC hdc;
  } dcs[] = {{"screen", screen}, {"window", client}, {"memory", memory}, {"display", display}, {"display IC", display_ic}};
  for (const auto& dc : dcs) {
    // The answers leave the caller's last error as it was.
    SetLastError(0xDEAD);
    for (const Cap& cap : kScreen) EXPECT_EQ(GetDeviceCaps(dc.hdc, cap.index), cap.expected) << dc.dc << " " << cap.name;
    EXPECT_EQ(GetLastError(), 0xDEADu) << dc.dc;
    const int raster = GetDeviceCaps(dc.hdc, RASTERCAPS);
    for (const int bit : {RC_BITBLT, RC_STRETCHBLT, RC_DI_BITMAP, RC_DIBTODEV, RC_STRETCHDIB}) {
      EXPECT_NE(raster & bit, 0) << dc.dc << " " << bit;
    }
    EXPECT_EQ(raster & (RC_PALETTE | RC_BANDING), 0) << dc.dc;
  }

  // A memory DC tells the colour format of its bitmap: a fresh one holds a monochrome dot.
  const HDC fresh = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(fresh, BITSPIXEL), 1);
  const HBITMAP mono = CreateBitmap(16, 16, 1, 1, nullptr);
  const HBITMAP full = CreateCompatibleBitmap(fresh, 2, 2);
  const HGDIOBJ stock = SelectObject(fresh, obj(mono));
  EXPECT_EQ(GetDeviceCaps(fresh, BITSPIXEL), 1);
  EXPECT_EQ(GetDeviceCaps(fresh, PLANES), 1);
  EXPECT_EQ(GetDeviceCaps(fresh, NUMCOLORS), 2);
  EXPECT_EQ(GetDeviceCaps(fresh, LOGPIXELSY), 96);
  SelectObject(fresh, obj(full));
  EXPECT_EQ(GetDeviceCaps(fresh, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(fresh, NUMCOLORS), -1);
  SelectObject(fresh, stock);

  EXPECT_EQ(GetDeviceCaps(reinterpret_cast<HDC>(0x1234), LOGPIXELSX), 0);
  // The display's DC draws on the screen itself, and DeleteDC ends it.
  SetPixel(display, 700, 500, RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(screen, 700, 500), RGB(10, 20, 30));
  EXPECT_TRUE(DeleteDC(display));
  EXPECT_TRUE(DeleteDC(display_ic));
  ReleaseDC(window, client);
  ReleaseDC(nullptr, screen);
  DeleteDC(memory);
  DeleteDC(fresh);
  for (HBITMAP b : {colour, mono, full}) EXPECT_TRUE(DeleteObject(obj(b)));
}

// The usual round: select a bitmap, draw, select the one before back, delete the bitmap, then
// the DC.
TEST(MemoryDcBitmaps, SelectObjectHandsBackTheBitmapBeforeStartingWithTheStockOne) {
  const HDC a = CreateCompatibleDC(nullptr);
  const HDC b = CreateCompatibleDC(nullptr);
  const HBITMAP first = CreateCompatibleBitmap(a, 4, 4);
  const HBITMAP second = CreateCompatibleBitmap(b, 4, 4);
  const HGDIOBJ stock = SelectObject(a, obj(first));
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(SelectObject(b, obj(second)), stock);  // every fresh DC holds the same one
  EXPECT_EQ(SelectObject(a, obj(first)), obj(first));

  // A bitmap is in one DC at a time, and is not deleted while it is.
  EXPECT_EQ(SelectObject(b, obj(first)), nullptr);
  EXPECT_FALSE(DeleteObject(obj(first)));
  EXPECT_EQ(SelectObject(a, stock), obj(first));
  EXPECT_TRUE(DeleteObject(obj(first)));
  EXPECT_EQ(SelectObject(a, obj(first)), nullptr);  // gone

  // The stock bitmap is in both DCs at once and survives DeleteObject.
  EXPECT_EQ(SelectObject(b, stock), obj(second));
  DeleteObject(stock);
  EXPECT_EQ(SelectObject(b, obj(second)), stock);
  EXPECT_EQ(GetDeviceCaps(a, BITSPIXEL), 1);
  EXPECT_TRUE(DeleteDC(a));
  EXPECT_TRUE(DeleteDC(b));
  EXPECT_TRUE(DeleteObject(obj(second)));  // the DC let go of it
}

HFONT arial(int height) {
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
}

// Fonts are held as pens and brushes are: RestoreDC lets go of what it replaces and takes back
// what it restores, and DeleteDC lets go of what the DC holds.
TEST(DcFonts, SaveDcRestoreDcAndDeleteDcMoveTheSelection) {
  const HDC dc = CreateCompatibleDC(nullptr);
  const HFONT inside = arial(-12);
  ASSERT_EQ(SaveDC(dc), 1);
  const HGDIOBJ before = SelectObject(dc, obj(inside));
  EXPECT_FALSE(DeleteObject(obj(inside)));  // selected
  EXPECT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(SelectObject(dc, before), GetStockObject(SYSTEM_FONT));
  EXPECT_TRUE(DeleteObject(obj(inside)));

  const HFONT outer = arial(-20);
  const HFONT inner = arial(-30);
  SelectObject(dc, obj(outer));
  ASSERT_EQ(SaveDC(dc), 1);
  SelectObject(dc, obj(inner));
  EXPECT_TRUE(RestoreDC(dc, 1));
  EXPECT_FALSE(DeleteObject(obj(outer)));  // selected again by the restore
  EXPECT_TRUE(DeleteObject(obj(inner)));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(obj(outer)));
}

}  // namespace
