// Logical palettes, the 8-bit screen's system palette, and SetDIBits into a bitmap.
#include "gdi_test_support.h"

#include <winplat/kernel.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace {

using gdi_test::GdiObjects;

// A palette of the given colours (0x00RRGGBB), flags 0.
HPALETTE make_palette(const std::vector<DWORD>& colours) {
  // Each PALETTEENTRY takes 4 bytes, so the block holds the LOGPALETTE header plus 4 bytes per
  // colour, zero-filled so that unset fields start at 0.
  std::vector<BYTE> block(sizeof(LOGPALETTE) + 4 * colours.size());
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(colours.size());
  for (std::size_t k = 0; k < colours.size(); ++k) {
    // Splits 0x00RRGGBB into red, green and blue with flags 0. For example, 0x336699 gives red 51,
    // green 102 and blue 153, the values the 8-bit screen test reads back from the system palette.
    lp->palPalEntry[k] = {static_cast<BYTE>(colours[k] >> 16), static_cast<BYTE>(colours[k] >> 8), static_cast<BYTE>(colours[k]), 0};
  }
  return CreatePalette(lp);
}

TEST(PaletteTest, CreatePaletteTakesVersion300AndUpTo1024Entries) {
  EXPECT_NE(make_palette({0x102030}), nullptr);
  // One zeroed block large enough for 1024 entries is reused by every case; only the version and
  // the count change between cases.
  std::vector<BYTE> block(sizeof(LOGPALETTE) + 4 * 1024);
  auto* lp = reinterpret_cast<LOGPALETTE*>(block.data());
  struct Case {
    WORD version;
    WORD count;
    bool made;
  };
  for (const Case c : {Case{0x300, 1, true}, Case{0x300, 1024, true}, Case{0x300, 0, false}, Case{0x300, 1025, false},
                       Case{0x200, 4, false}}) {
    SCOPED_TRACE(c.count);
    lp->palVersion = c.version;
    lp->palNumEntries = c.count;
    // The error code is preset before each call, so a refusal shows that CreatePalette itself set
    // ERROR_INVALID_PARAMETER.
    SetLastError(0xDEAD);
    const HPALETTE palette = CreatePalette(lp);
    EXPECT_EQ(palette != nullptr, c.made);
    if (!c.made) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    if (palette != nullptr) DeleteObject(reinterpret_cast<HGDIOBJ>(palette));
  }
  // A null LOGPALETTE pointer is refused as well.
  EXPECT_EQ(CreatePalette(nullptr), nullptr);
}

TEST(PaletteTest, EntriesComeBackAndTheNearestIsFound) {
  const HPALETTE palette = make_palette({0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
  // A null buffer with a count of 0 asks for the number of entries, which is 4 here.
  EXPECT_EQ(GetPaletteEntries(palette, 0, 0, nullptr), 4u);
  std::array<PALETTEENTRY, 4> got{};
  got.fill({9, 9, 9, 9});
  // Asking for 4 entries from index 2 copies only indexes 2 and 3 (green and blue) into got[0] and
  // got[1] and returns 2. got[2] and got[3] keep their fill value of 9.
  EXPECT_EQ(GetPaletteEntries(palette, 2, 4, got.data()), 2u);  // only what is there
  EXPECT_EQ(got[0].peGreen, 255);
  EXPECT_EQ(got[1].peBlue, 255);
  EXPECT_EQ(got[2].peRed, 9);  // untouched
  // A start index equal to the entry count yields 0 entries.
  EXPECT_EQ(GetPaletteEntries(palette, 4, 1, got.data()), 0u);
  // (200,30,30) lies nearest red at index 1. (10,10,40) lies nearest black at index 0, because the
  // blue entry's 255 is far from 40.
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(200, 30, 30)), 1u);
  EXPECT_EQ(GetNearestPaletteIndex(palette, RGB(10, 10, 40)), 0u);
  DeleteObject(reinterpret_cast<HGDIOBJ>(palette));
}

TEST(PaletteTest, SelectPaletteHandsBackThePreviousAndASelectedPaletteIsNotDeleted) {
  GdiObjects objects;
  const HDC dc = objects.canvas(4, 4, RGB(255, 255, 255));
  const HPALETTE palette = make_palette({0x123456});
  // The first selection hands back the stock DEFAULT_PALETTE the DC started with.
  const HPALETTE first = SelectPalette(dc, palette, TRUE);
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(first), GetStockObject(DEFAULT_PALETTE));
  // DeleteObject refuses while the palette is selected into the DC. Selecting `first` back returns
  // the palette, and only after that does the deletion succeed.
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(palette)));
  EXPECT_EQ(SelectPalette(dc, first, FALSE), palette);
  EXPECT_TRUE(DeleteObject(reinterpret_cast<HGDIOBJ>(palette)));
  // A brush handle passed as a palette is refused with null.
  EXPECT_EQ(SelectPalette(dc, reinterpret_cast<HPALETTE>(GetStockObject(WHITE_BRUSH)), FALSE), nullptr);
  // A memory DC has no system palette to realise into.
  EXPECT_EQ(RealizePalette(dc), 0u);
}

TEST(SetDIBitsTest, LinesGoWhereTheirScanNumbersSayInEitherRowOrder) {
  // The bitmap is selected into a memory DC so that GetPixel can read back what SetDIBits wrote.
  const HBITMAP bitmap = CreateCompatibleBitmap(nullptr, 3, 2);
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
  // 8 bits, bottom-up: the first stored row is the bottom one.
  const auto dib = gdi_test::make_dib(3, 2, 8, BI_RGB, {0xFF0000, 0x00FF00, 0x0000FF},
                                      {0, 1, 2, 0, /* bottom */ 2, 2, 1, 0 /* top */});
  // An 8-bit row of 3 pixels is padded to 4 bytes. Because the DIB is bottom-up, stored row 0
  // (indexes 0,1,2: red, green, blue) lands at y=1 and stored row 1 (2,2,1) lands at y=0, giving
  // blue at (0,0) and green at (2,0).
  EXPECT_EQ(SetDIBits(dc, bitmap, 0, 2, dib.bits.data(), dib.info(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 255, 0));
  // One line from scan line 1 of a bottom-up DIB of height 2: the top row only.
  const auto top_only = gdi_test::make_dib(3, 2, 8, BI_RGB, {0x000000}, {0, 0, 0, 0});
  EXPECT_EQ(SetDIBits(dc, bitmap, 1, 1, top_only.bits.data(), top_only.info(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 255, 0));
  // Top-down: scan line 0 is the top row.
  const auto top_down = gdi_test::make_dib(3, -2, 24, BI_RGB, {}, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0,
                                                                    255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0});
  // A 24-bit row of 3 pixels is 9 bytes, padded to 12, with each pixel stored blue, green, red.
  // The negative height makes the first row y=0, so bytes 0,0,255 paint it red and 255,0,0 paint
  // y=1 blue.
  EXPECT_EQ(SetDIBits(dc, bitmap, 0, 2, top_down.bits.data(), top_down.info(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 255));
  // Refused: colour indexes into a palette, run-length data, a start past the image.
  EXPECT_EQ(SetDIBits(dc, bitmap, 0, 2, dib.bits.data(), dib.info(), DIB_PAL_COLORS), 0);
  EXPECT_EQ(SetDIBits(dc, bitmap, 2, 1, dib.bits.data(), dib.info(), DIB_RGB_COLORS), 0);
  // A null bitmap is refused too.
  EXPECT_EQ(SetDIBits(dc, nullptr, 0, 2, dib.bits.data(), dib.info(), DIB_RGB_COLORS), 0);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
}

// ---- The screen's depth -------------------------------------------------------------------

class ScreenDepthTest : public ::testing::Test {
 protected:
  // Each test calls start first. It builds a fresh machine with the requested screen depth and
  // then resets user state; TearDown resets user state again before destroying the machine.
  void start(DWORD bits) {
    winplat::testing::MachineOptions options;
    options.screen_bits_per_pixel = bits;
    root_ = std::make_unique<winplat::testing::MachineRoot>(options);
    winplat::testing::reset_user_state();
  }
  void TearDown() override {
    winplat::testing::reset_user_state();
    root_.reset();
  }
  std::unique_ptr<winplat::testing::MachineRoot> root_;
};

TEST_F(ScreenDepthTest, TheTrueColourScreenHasNoPalette) {
  // At 32 bits the screen reports no palette capability, realising maps no entries, and the system
  // palette is empty. A filled colour reads back unchanged from a freshly fetched screen DC.
  start(32);
  const HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
  EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), 0);
  const HPALETTE palette = make_palette({0xFA0A0A});
  SelectPalette(screen, palette, FALSE);
  EXPECT_EQ(RealizePalette(screen), 0u);
  EXPECT_EQ(GetSystemPaletteEntries(screen, 0, 0, nullptr), 0u);
  // Drawing keeps its colours exactly.
  const RECT r{0, 0, 4, 4};
  const HBRUSH brush = CreateSolidBrush(RGB(250, 10, 10));
  FillRect(screen, &r, brush);
  SelectPalette(screen, reinterpret_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  ReleaseDC(nullptr, screen);
  const HDC again = GetDC(nullptr);
  EXPECT_EQ(GetPixel(again, 1, 1), RGB(250, 10, 10));
  ReleaseDC(nullptr, again);
  DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
  DeleteObject(reinterpret_cast<HGDIOBJ>(palette));
}

TEST_F(ScreenDepthTest, OnThe8BitScreenDrawingSnapsToTheSystemPaletteAndRealisingAddsColours) {
  // At first, (250,10,10) snaps to entry 249's pure red. Realising a palette of (250,10,10), white
  // and (51,102,153) adds 2 colours, because white is already a static colour. A second realise
  // adds none, and the same brush then draws its exact colour.
  start(8);
  const HDC screen = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
  EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
  EXPECT_EQ(GetDeviceCaps(screen, SIZEPALETTE), 256);
  EXPECT_EQ(GetDeviceCaps(screen, NUMRESERVED), 20);
  // Memory DCs stay true colour.
  GdiObjects objects;
  // Memory DCs report 32 bits even when the screen is 8-bit.
  EXPECT_EQ(GetDeviceCaps(objects.canvas(2, 2, 0), BITSPIXEL), 32);
  // At first only the static colours: entries 0-9 and 246-255.
  std::array<PALETTEENTRY, 256> system{};
  ASSERT_EQ(GetSystemPaletteEntries(screen, 0, 256, system.data()), 256u);
  EXPECT_EQ(RGB(system[9].peRed, system[9].peGreen, system[9].peBlue), RGB(166, 202, 240));
  EXPECT_EQ(RGB(system[249].peRed, system[249].peGreen, system[249].peBlue), RGB(255, 0, 0));
  const RECT r{0, 0, 4, 4};
  const HBRUSH brush = CreateSolidBrush(RGB(250, 10, 10));
  FillRect(screen, &r, brush);
  ReleaseDC(nullptr, screen);
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));  // the nearest static colour
  // Realised, the palette's new colours enter the free entries (the static one does not), once.
  const HPALETTE palette = make_palette({0xFA0A0A, 0xFFFFFF, 0x336699});
  SelectPalette(dc, palette, FALSE);
  EXPECT_EQ(RealizePalette(dc), 2u);
  EXPECT_EQ(RealizePalette(dc), 0u);
  // The read starts at entry 10, the first free entry after the low static block, so system[0] and
  // system[1] here hold system entries 10 and 11.
  ASSERT_EQ(GetSystemPaletteEntries(dc, 10, 2, system.data()), 2u);
  EXPECT_EQ(RGB(system[0].peRed, system[0].peGreen, system[0].peBlue), RGB(250, 10, 10));
  EXPECT_EQ(RGB(system[1].peRed, system[1].peGreen, system[1].peBlue), RGB(51, 102, 153));
  FillRect(dc, &r, brush);
  SelectPalette(dc, reinterpret_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  ReleaseDC(nullptr, dc);
  dc = GetDC(nullptr);
  // Now that (250,10,10) sits in entry 10, the fill keeps that exact colour instead of snapping to
  // 249's red.
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(250, 10, 10));
  ReleaseDC(nullptr, dc);
  DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
  DeleteObject(reinterpret_cast<HGDIOBJ>(palette));
}

}  // namespace
