// Drawing through the GDI's DC model on memory DCs: binary raster operations, brushes (hatches,
// pattern bitmaps, DIB patterns) with the brush origin, styled and wide pens, arcs and the current
// position, paths (GetPath, FlattenPath, WidenPath, PathToRegion, clip paths), SaveDC/RestoreDC
// and the coordinate transforms. Expected dots come from the geometry of each case. Printer DCs
// keep their state but do not draw yet.
#include "platform/fake_driver/fake_driver.h"
#include "platform/platform_test_support.h"

#include <winplat/gdi.h>
#include <winplat/testing/engine.h>

#include <cmath>
#include <functional>
#include <span>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

using platform_test::sentinel_error;

// COLORREF packs red in the low byte, so these are 0x0000FF, 0x00FF00 and 0xFF0000 for red, green
// and blue; symbol() below maps exactly these six values to letters.
const COLORREF black = RGB(0, 0, 0);
const COLORREF white = RGB(255, 255, 255);
const COLORREF red = RGB(255, 0, 0);
const COLORREF green = RGB(0, 255, 0);
const COLORREF blue = RGB(0, 0, 255);
const COLORREF yellow = RGB(255, 255, 0);

using Picture = std::vector<std::string>;
using Runs = std::vector<std::pair<char, int>>;

// SelectObject and DeleteObject take the generic HGDIOBJ, so pens, brushes, bitmaps and regions
// pass through this cast.
template <typename Handle>
HGDIOBJ obj(Handle handle) {
  return reinterpret_cast<HGDIOBJ>(handle);
}

// `times` rounds of on (#) and off runs, then a tail of blank dots (merged with a last blank gap).
Runs repeat(int on, int off, char gap, int times, int tail) {
  // runs() merges neighbouring equal symbols, so when the gap is '.' the tail has to be added to
  // the last gap rather than pushed as a run of its own. For example, repeat(2, 1, '.', 20, 10)
  // ends in ('.', 11), and repeat(3, 3, 'r', 10, 10) ends in ('r', 3), ('.', 10). With a '.' gap,
  // `times` must be at least one, because out.back() needs an element.
  Runs out;
  for (int k = 0; k < times; ++k) {
    out.push_back({'#', on});
    out.push_back({gap, off});
  }
  if (gap == '.') {
    out.back().second += tail;
  } else {
    out.push_back({'.', tail});
  }
  return out;
}

// Each test starts on a fresh 16 x 16 memory DC. Every handle passed through keep() is deleted in
// TearDown, so tests make objects freely and never free them themselves.
class GdiDrawingTest : public platform_test::PlatformTest {
 protected:
  void SetUp() override { canvas(16, 16); }
  // The DC goes first: an object still selected into a DC cannot be deleted (DeleteObject returns
  // FALSE, as the DC-state test shows). Deleting the DC first lets every kept pen, brush and
  // bitmap go.
  void TearDown() override {
    DeleteDC(dc_);
    for (HGDIOBJ object : objects_) DeleteObject(object);
  }

  // A new DC also resets every piece of DC state (pen, brush, ROP2, modes, origins, clip, arc
  // direction), which several tests use to start over mid-test. The old canvas bitmap stays in
  // objects_ until TearDown. The tests take untouched dots to read white and rely on the bitmap
  // holding colours.
  void canvas(int width, int height) {
    if (dc_ != nullptr) DeleteDC(dc_);
    dc_ = CreateCompatibleDC(nullptr);
    width_ = width;
    height_ = height;
    SelectObject(dc_, keep(CreateCompatibleBitmap(dc_, width, height)));
  }

  // Returns the same handle so that the call can sit directly inside SelectObject.
  template <typename Handle>
  HGDIOBJ keep(Handle handle) {
    objects_.push_back(reinterpret_cast<HGDIOBJ>(handle));
    return reinterpret_cast<HGDIOBJ>(handle);
  }

  // Whatever pen or brush was selected before is not deleted here; it stays in objects_ until
  // TearDown.
  void pen(HPEN pen) { SelectObject(dc_, keep(pen)); }
  void brush(HBRUSH brush) { SelectObject(dc_, keep(brush)); }
  // Stock objects are not put in objects_; these two only switch the outline or the fill off.
  void no_pen() { SelectObject(dc_, GetStockObject(NULL_PEN)); }
  void no_brush() { SelectObject(dc_, GetStockObject(NULL_BRUSH)); }

  // Any other colour, CLR_INVALID included, reads as '?', so a wrong dot shows up in the compared
  // strings.
  static char symbol(COLORREF c) {
    return c == black ? '#' : c == white ? '.' : c == red ? 'r' : c == green ? 'g' : c == blue ? 'b' : c == yellow ? 'y' : '?';
  }

  // Reads dots x0 to x1 - 1 on row y; x1 below zero means up to width_. For example, row(3) reads
  // all 16 dots of the default canvas, and row(0, 0, 4) reads the first four.
  std::string row(int y, int x0 = 0, int x1 = -1) const {
    std::string out;
    for (int x = x0; x < (x1 < 0 ? width_ : x1); ++x) out += symbol(GetPixel(dc_, x, y));
    return out;
  }

  // Covers the half-open box [x0, x1) x [y0, y1), one string per row from top to bottom.
  Picture picture(int x0, int y0, int x1, int y1) const {
    Picture rows;
    for (int y = y0; y < y1; ++y) rows.push_back(row(y, x0, x1));
    return rows;
  }

  // Run-length form of row(): "##..#" becomes ('#', 2), ('.', 2), ('#', 1).
  Runs runs(int y, int x0 = 0, int x1 = -1) const {
    Runs out;
    for (const char c : row(y, x0, x1)) {
      if (!out.empty() && out.back().first == c) {
        ++out.back().second;
      } else {
        out.push_back({c, 1});
      }
    }
    return out;
  }

  // The memory DC of the current canvas; width_ gives row()'s default right end.
  HDC dc_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  std::vector<HGDIOBJ> objects_;
};

// ---- Binary raster operations ---------------------------------------------------------------

TEST_F(GdiDrawingTest, EachRop2CombinesPenOrBrushWithTheDestinationBitByBit) {
  // Pen and brush 0x55330F on a destination of 0xF0CC55 (COLORREF values).
  const COLORREF source = 0x0055330F;
  const COLORREF destination = 0x00F0CC55;
  // Each byte is combined on its own. XOR gives 55^F0 = A5, 33^CC = FF, 0F^55 = 5A, so 0xA5FF5A.
  // AND gives 50, 00, 05, and OR gives F5, FF, 5F. 0x33 and 0xCC share no bits, so the middle byte
  // separates the AND and OR families at a glance.
  const struct {
    ULONG rop2;
    COLORREF expected;
  } cases[] = {
      {R2_BLACK, 0x000000},     {R2_NOTMERGEPEN, 0x0A00A0}, {R2_MASKNOTPEN, 0xA0CC50}, {R2_NOTCOPYPEN, 0xAACCF0},
      {R2_MASKPENNOT, 0x05330A}, {R2_NOT, 0x0F33AA},         {R2_XORPEN, 0xA5FF5A},     {R2_NOTMASKPEN, 0xAFFFFA},
      {R2_MASKPEN, 0x500005},    {R2_NOTXORPEN, 0x5A00A5},   {R2_NOP, 0xF0CC55},        {R2_MERGENOTPEN, 0xFACCF5},
      {R2_COPYPEN, 0x55330F},    {R2_MERGEPENNOT, 0x5F33AF}, {R2_MERGEPEN, 0xF5FF5F},   {R2_WHITE, 0xFFFFFF},
  };
  // objects_[0] is the canvas bitmap, so this pen becomes objects_[1], which the loop selects
  // again after each NULL_PEN swap.
  pen(CreatePen(PS_SOLID, 1, source));
  brush(CreateSolidBrush(source));
  const POINT square[] = {{0, 1}, {1, 1}, {1, 2}, {0, 2}};  // fills dot (0, 1) only
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rop2);
    // Both test dots are reset every round, because the previous case changed them.
    SetPixel(dc_, 0, 0, destination);
    SetPixel(dc_, 0, 1, destination);
    // Each round ends by restoring R2_COPYPEN, so every case expects COPYPEN back as the previous
    // mode.
    EXPECT_EQ(SetROP2(dc_, static_cast<int>(c.rop2)), static_cast<int>(R2_COPYPEN));
    MoveToEx(dc_, 0, 0, nullptr);
    EXPECT_TRUE(LineTo(dc_, 1, 0));
    // Without a pen, the polygon's outline would hit dot (0, 1) as well, and that dot would be
    // combined twice; so the line tests the pen alone and the polygon tests the brush alone.
    SelectObject(dc_, GetStockObject(NULL_PEN));
    EXPECT_TRUE(Polygon(dc_, square, 4));
    EXPECT_EQ(GetPixel(dc_, 0, 0), c.expected);
    EXPECT_EQ(GetPixel(dc_, 0, 1), c.expected);
    EXPECT_EQ(GetPixel(dc_, 1, 0), white);  // the line's last dot is left out
    SelectObject(dc_, objects_[1]);
    SetROP2(dc_, R2_COPYPEN);
  }
  // Values outside R2_BLACK .. R2_WHITE (1 to 16) are refused with 0, and the mode stays as it
  // was.
  EXPECT_EQ(SetROP2(dc_, 0), 0);
  EXPECT_EQ(SetROP2(dc_, 17), 0);
  EXPECT_EQ(GetROP2(dc_), static_cast<int>(R2_COPYPEN));
}

TEST_F(GdiDrawingTest, XorTwiceRestoresAndFillRectIgnoresTheRop2) {
  // XORing with 0xFF00FF twice cancels out. The dot (3, 3) keeps its 0x123456, and the white dot
  // (0, 3) stays white.
  pen(CreatePen(PS_SOLID, 1, 0x00FF00FF));
  SetROP2(dc_, R2_XORPEN);
  SetPixel(dc_, 3, 3, 0x00123456);
  for (int pass = 0; pass < 2; ++pass) {
    MoveToEx(dc_, 0, 3, nullptr);
    LineTo(dc_, 8, 3);
  }
  EXPECT_EQ(GetPixel(dc_, 3, 3), 0x00123456u);
  EXPECT_EQ(GetPixel(dc_, 0, 3), white);
  const RECT box{0, 0, 2, 2};
  EXPECT_TRUE(FillRect(dc_, &box, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(GetPixel(dc_, 1, 1), black);  // copied, not XORed
  // PaintRgn, unlike FillRgn, follows the ROP2.
  brush(CreateSolidBrush(0x00FFFFFF));
  const HRGN region = CreateRectRgn(0, 0, 1, 1);
  keep(region);
  EXPECT_TRUE(PaintRgn(dc_, region));
  EXPECT_EQ(GetPixel(dc_, 0, 0), white);
  EXPECT_TRUE(FillRgn(dc_, region, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  EXPECT_EQ(GetPixel(dc_, 0, 0), black);
}

// ---- Brushes --------------------------------------------------------------------------------

TEST_F(GdiDrawingTest, HatchesDrawTheirLinesOnTheBackgroundFromTheBrushOrigin) {
  // Each expected picture is one 8 x 8 cell of the hatch. The off dots take the default opaque
  // background, which is white.
  const struct {
    int hatch;
    Picture expected;
  } cases[] = {
      {HS_HORIZONTAL, {"........", "........", "........", "rrrrrrrr", "........", "........", "........", "........"}},
      {HS_VERTICAL, {"....r...", "....r...", "....r...", "....r...", "....r...", "....r...", "....r...", "....r..."}},
      {HS_FDIAGONAL, {"r.......", ".r......", "..r.....", "...r....", "....r...", ".....r..", "......r.", ".......r"}},
      {HS_BDIAGONAL, {".......r", "......r.", ".....r..", "....r...", "...r....", "..r.....", ".r......", "r......."}},
      {HS_CROSS, {"....r...", "....r...", "....r...", "rrrrrrrr", "....r...", "....r...", "....r...", "....r..."}},
      {HS_DIAGCROSS, {"r......r", ".r....r.", "..r..r..", "...rr...", "...rr...", "..r..r..", ".r....r.", "r......r"}},
  };
  // The fill covers two cells in each direction, so the second check can see the pattern repeat.
  const RECT all{0, 0, 16, 16};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hatch);
    // FillRect takes the brush directly without selecting it, so each brush is kept only so that
    // TearDown frees it.
    const HBRUSH hatch = CreateHatchBrush(c.hatch, red);
    keep(hatch);
    FillRect(dc_, &all, hatch);
    EXPECT_EQ(picture(0, 0, 8, 8), c.expected);
    EXPECT_EQ(picture(8, 8, 16, 16), c.expected);  // the pattern repeats every 8 dots
  }
  // The origin moves the pattern: the cross's lines now run at x = 3 + 4 and y = 2 + 3.
  POINT previous{-1, -1};
  EXPECT_TRUE(SetBrushOrgEx(dc_, 3, 2, &previous));
  EXPECT_EQ(previous.x, 0);
  EXPECT_EQ(previous.y, 0);
  const HBRUSH cross = CreateHatchBrush(HS_CROSS, red);
  keep(cross);
  FillRect(dc_, &all, cross);
  EXPECT_EQ(row(0, 0, 16), ".......r.......r");
  EXPECT_EQ(row(5, 0, 16), "rrrrrrrrrrrrrrrr");
  EXPECT_EQ(row(13, 0, 16), "rrrrrrrrrrrrrrrr");
  // A transparent background leaves the dots between the lines alone.
  SetBkMode(dc_, TRANSPARENT);
  SetBkColor(dc_, blue);
  FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  const HBRUSH green_cross = CreateHatchBrush(HS_CROSS, green);
  keep(green_cross);
  FillRect(dc_, &all, green_cross);
  EXPECT_EQ(row(0, 0, 16), "#######g#######g");
  SetBkMode(dc_, OPAQUE);
  FillRect(dc_, &all, green_cross);
  EXPECT_EQ(row(0, 0, 16), "bbbbbbbgbbbbbbbg");
  // The six hatch styles above are 0 to 5, so 6 names none and no brush is made.
  EXPECT_EQ(CreateHatchBrush(6, red), nullptr);
}

TEST_F(GdiDrawingTest, MonochromePatternsTakeTextAndBackgroundColours) {
  // Rows padded to 16 bits: 11110000 on even rows, 00001111 on odd ones.
  BYTE bits[16] = {};
  for (int y = 0; y < 8; ++y) bits[2 * y] = y % 2 == 0 ? 0xF0 : 0x0F;
  const HBITMAP mono = CreateBitmap(8, 8, 1, 1, bits);
  keep(mono);
  const HBRUSH pattern = CreatePatternBrush(mono);
  keep(pattern);
  SetTextColor(dc_, red);
  SetBkColor(dc_, blue);
  const RECT all{0, 0, 16, 2};
  FillRect(dc_, &all, pattern);
  // A 1 bit takes the background colour, a 0 bit the text colour.
  EXPECT_EQ(row(0), "bbbbrrrrbbbbrrrr");
  EXPECT_EQ(row(1), "rrrrbbbbrrrrbbbb");
  // With origin (2, 1), device row 0 takes pattern row (0 - 1) mod 8 = 7. Device x takes pattern
  // column (x - 2) mod 8: x = 0 and 1 take columns 6 and 7, both 1 bits, so they read 'b', and x =
  // 2 takes column 0, which reads 'r'.
  SetBrushOrgEx(dc_, 2, 1, nullptr);
  FillRect(dc_, &all, pattern);
  EXPECT_EQ(row(0), "bbrrrrbbbbrrrrbb");  // pattern row 7 (odd), shifted by two
  EXPECT_EQ(row(1), "rrbbbbrrrrbbbbrr");
  // The colours are the DC's when drawing, not when the brush was made.
  SetTextColor(dc_, green);
  FillRect(dc_, &all, pattern);
  EXPECT_EQ(row(1), "ggbbbbggggbbbbgg");
}

TEST_F(GdiDrawingTest, DibPatternsOfEveryDepthUseTheirOwnColours) {
  // Neither colour appears in the expected rows below, which shows that a DIB pattern uses its own
  // colour table or its own dot values.
  SetTextColor(dc_, red);  // not used by DIB patterns
  SetBkColor(dc_, blue);
  const RECT area{0, 0, 4, 4};
  {
    // 1 bit, bottom-up, 8 x 8, table green then yellow: the top row (last in memory) is 1000 0000.
    std::vector<BYTE> dib(40 + 8 + 8 * 4, 0);
    const BITMAPINFOHEADER header{40, 8, 8, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &header, 40);
    const BYTE table[8] = {0, 255, 0, 0, 0, 255, 255, 0};
    std::memcpy(dib.data() + 40, table, 8);
    // Bottom-up means the row stored last (index 7) is the top row. 0x80 sets its first dot to
    // index 1, yellow, and every other dot uses index 0, green.
    dib[48 + 7 * 4] = 0x80;
    const HBRUSH brush1 = CreateDIBPatternBrushPt(dib.data(), DIB_RGB_COLORS);
    ASSERT_NE(brush1, nullptr);
    keep(brush1);
    FillRect(dc_, &area, brush1);
    EXPECT_EQ(row(0, 0, 4), "yggg");
    EXPECT_EQ(row(1, 0, 4), "gggg");
    EXPECT_EQ(CreateDIBPatternBrushPt(dib.data(), DIB_PAL_COLORS), nullptr);
  }
  {
    // 24 bits, bottom-up 2 x 2: bottom row red, green; top row blue, white.
    std::vector<BYTE> dib(40 + 2 * 8, 0);
    const BITMAPINFOHEADER header{40, 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &header, 40);
    const BYTE rows[16] = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    std::memcpy(dib.data() + 40, rows, 16);
    const HBRUSH brush24 = CreateDIBPatternBrushPt(dib.data(), DIB_RGB_COLORS);
    keep(brush24);
    FillRect(dc_, &area, brush24);
    EXPECT_EQ(picture(0, 0, 4, 4), (Picture{"b.b.", "rgrg", "b.b.", "rgrg"}));
  }
  {
    // 16 bits with 5-6-5 masks, top-down 2 x 1: full red, full blue.
    std::vector<BYTE> dib(40 + 12 + 4, 0);
    // A negative height makes the single row top-down. The three masks follow the header directly,
    // and each dot is a little-endian WORD: 0xF800 is stored as {0x00, 0xF8}, and 0x001F as {0x1F,
    // 0x00}.
    const BITMAPINFOHEADER header{40, 2, -1, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &header, 40);
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(dib.data() + 40, masks, 12);
    const BYTE pixels[4] = {0x00, 0xF8, 0x1F, 0x00};
    std::memcpy(dib.data() + 52, pixels, 4);
    const HBRUSH brush16 = CreateDIBPatternBrushPt(dib.data(), DIB_RGB_COLORS);
    keep(brush16);
    FillRect(dc_, &area, brush16);
    // A one-row pattern repeats down every row, so row 2 shows the same two colours as row 0.
    EXPECT_EQ(row(2, 0, 4), "rbrb");
  }
  // A colour bitmap's dots are used as they are.
  const std::uint32_t dots[2] = {0x0000FF00, 0x00FFFF00};  // green, yellow (0x00RRGGBB)
  const HBITMAP colour = CreateBitmap(2, 1, 1, 32, dots);
  keep(colour);
  // For BS_PATTERN the LOGBRUSH's third field carries the bitmap handle.
  const LOGBRUSH lb{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(colour)};
  const HBRUSH from_bitmap = CreateBrushIndirect(&lb);
  keep(from_bitmap);
  FillRect(dc_, &area, from_bitmap);
  EXPECT_EQ(row(3, 0, 4), "gygy");
}

// ---- Pens -----------------------------------------------------------------------------------

TEST_F(GdiDrawingTest, StyledCosmeticLinesRunTheirDashesAndPaintGapsWhenOpaque) {
  // The line runs from x = 0 to 60 and leaves out its last dot, so 60 dots are styled and the last
  // 10 stay white. Each expected run list adds up to 70: dash 18 + 6 + 18 + 6 + 12 + 10; dash dot
  // two periods of 24, then 9 + 3 + 10.
  canvas(70, 3);
  SetBkColor(dc_, red);
  const DWORD user[] = {2, 1};
  // A style of one entry is used as on 3, off 3, matching the "dot" case's period of 6.
  const DWORD odd[] = {3};
  const LOGBRUSH solid{BS_SOLID, black, 0};
  const struct {
    const char* name;
    HPEN pen;
    int bk_mode;
    Runs expected;
  } cases[] = {
      {"dash", CreatePen(PS_DASH, 1, black), OPAQUE, {{'#', 18}, {'r', 6}, {'#', 18}, {'r', 6}, {'#', 12}, {'.', 10}}},
      {"dash transparent", CreatePen(PS_DASH, 0, black), TRANSPARENT,
       {{'#', 18}, {'.', 6}, {'#', 18}, {'.', 6}, {'#', 12}, {'.', 10}}},
      {"dot", CreatePen(PS_DOT, 1, black), OPAQUE, repeat(3, 3, 'r', 10, 10)},
      {"dash dot", CreatePen(PS_DASHDOT, 1, black), OPAQUE,
       {{'#', 9}, {'r', 6}, {'#', 3}, {'r', 6}, {'#', 9}, {'r', 6}, {'#', 3}, {'r', 6}, {'#', 9}, {'r', 3}, {'.', 10}}},
      {"dash dot dot", CreatePen(PS_DASHDOTDOT, 1, black), OPAQUE,
       {{'#', 9}, {'r', 3}, {'#', 3}, {'r', 3}, {'#', 3}, {'r', 3}, {'#', 9}, {'r', 3}, {'#', 3}, {'r', 3}, {'#', 3},
        {'r', 3}, {'#', 9}, {'r', 3}, {'.', 10}}},
      {"user", ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &solid, 2, user), TRANSPARENT, repeat(2, 1, '.', 20, 10)},
      {"odd user", ExtCreatePen(PS_COSMETIC | PS_USERSTYLE, 1, &solid, 1, odd), TRANSPARENT, repeat(3, 3, '.', 10, 10)},
      // A wide pen made by CreatePen draws its dashes solid.
      {"wide dash", CreatePen(PS_DASH, 3, black), OPAQUE, {{'#', 62}, {'.', 8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.pen, nullptr);
    const RECT all{0, 0, 70, 3};
    // The previous case's line is wiped first, since every case draws on the same row.
    FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    pen(c.pen);
    SetBkMode(dc_, c.bk_mode);
    MoveToEx(dc_, 0, 1, nullptr);
    EXPECT_TRUE(LineTo(dc_, 60, 1));
    EXPECT_EQ(runs(1), c.expected);
  }
}

TEST_F(GdiDrawingTest, TheStyleRunsOnAcrossTheSegmentsOfAFigure) {
  canvas(20, 20);
  pen(CreatePen(PS_DOT, 1, black));
  SetBkMode(dc_, TRANSPARENT);
  // The first segment styles dots x = 0 to 3. The second segment goes on with the style count
  // where the first stopped, instead of starting a new dash at the corner.
  const POINT corner[] = {{0, 0}, {4, 0}, {4, 8}};
  EXPECT_TRUE(Polyline(dc_, corner, 3));
  // Dots 0-2 on, 3-5 off: (0..2, 0) on, (3, 0) off, then down the side (4, 0..1) off, (4, 2..4) on.
  EXPECT_EQ(row(0, 0, 5), "###..");
  std::string side;
  for (int y = 0; y < 8; ++y) side += symbol(GetPixel(dc_, 4, y));
  EXPECT_EQ(side, "..###...");
}

TEST_F(GdiDrawingTest, GeometricDashesScaleWithTheWidthAndLeaveGapsAlone) {
  canvas(48, 4);
  const LOGBRUSH solid{BS_SOLID, black, 0};
  // Dashes and gaps scale with the width: 6 on, 2 off. The background was set to red, yet the gaps
  // stay white, so a geometric pen's gaps are not painted even in opaque mode.
  pen(ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 2, &solid, 0, nullptr));
  SetBkColor(dc_, red);
  MoveToEx(dc_, 0, 1, nullptr);
  EXPECT_TRUE(LineTo(dc_, 40, 1));
  // Width 2 centred on row 1's centre covers rows 0 and 1; dashes of 6, gaps of 2.
  EXPECT_EQ(runs(0), repeat(6, 2, '.', 5, 8));
  EXPECT_EQ(runs(1), repeat(6, 2, '.', 5, 8));
  EXPECT_EQ(runs(2), (Runs{{'.', 48}}));
}

TEST_F(GdiDrawingTest, DashesKeepTheirPlaceAtTheEndOfAVeryLongLine) {
  canvas(48, 4);
  const LOGBRUSH solid{BS_SOLID, black, 0};
  SetBkColor(dc_, red);
  // Dashes of 6 and gaps of 2 from 4,000,000 dots to the left: a whole number of periods, so the
  // pattern meets dot 0 as it would start there.
  pen(ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 2, &solid, 0, nullptr));
  // 4,000,040 dots of line at a period of 8 is 500,005 whole periods, so the dash phase at x = 0
  // is zero.
  MoveToEx(dc_, -4000000, 1, nullptr);
  EXPECT_TRUE(LineTo(dc_, 40, 1));
  EXPECT_EQ(runs(0), repeat(6, 2, '.', 5, 8));
  // The same across a pie 25,000 dots wide whose edge runs through the picture.
  const RECT all{0, 0, 48, 4};
  FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // Only the call's success is checked here; the area is cleared again before the next step.
  EXPECT_TRUE(Pie(dc_, 17, -57, 12, 12576, 40, 2, -30, 9));
  // A style whose gaps are empty draws one unbroken line.
  const DWORD no_gaps[] = {5, 0};
  FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  // The style is 5 on and 0 off, so no gap ever opens and the whole 40 dots are drawn.
  pen(ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE | PS_ENDCAP_FLAT, 2, &solid, 2, no_gaps));
  MoveToEx(dc_, -4000000, 1, nullptr);
  EXPECT_TRUE(LineTo(dc_, 40, 1));
  EXPECT_EQ(runs(0), (Runs{{'#', 40}, {'.', 8}}));
}

TEST_F(GdiDrawingTest, WidePenCapsReachHalfTheWidthBeyondTheEnds) {
  canvas(40, 20);
  const LOGBRUSH solid{BS_SOLID, black, 0};
  // The centre line runs from x = 10.5 to 30.5. Flat ends cover the dots 10 to 29, and square or
  // round caps add 3 either side, 7.5 to 33.5, so dots 7 to 32. Dot (7, 8) has its centre at (7.5,
  // 8.5), which is 3 and 2 from the end (10.5, 10.5): inside the square cap, but at √13 ≈ 3.6 it
  // lies beyond the round cap's radius of 3.
  const struct {
    const char* name;
    DWORD cap;
    int first;
    int last;
    bool corner;  // dot (7, 8): in the square cap's corner, outside the round one
  } cases[] = {
      {"flat", PS_ENDCAP_FLAT, 10, 29, false},
      {"square", PS_ENDCAP_SQUARE, 7, 32, true},
      {"round", PS_ENDCAP_ROUND, 7, 32, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RECT all{0, 0, 40, 20};
    FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    pen(ExtCreatePen(PS_GEOMETRIC | c.cap, 6, &solid, 0, nullptr));
    MoveToEx(dc_, 10, 10, nullptr);
    EXPECT_TRUE(LineTo(dc_, 30, 10));
    // Centred on (10.5, 10.5) .. (30.5, 10.5), 3 either side: rows 7 to 12.
    const std::string middle = row(10);
    EXPECT_EQ(middle.find('#'), static_cast<std::size_t>(c.first));
    EXPECT_EQ(middle.rfind('#'), static_cast<std::size_t>(c.last));
    EXPECT_EQ(row(6).find('#'), std::string::npos);
    EXPECT_EQ(row(7, 10, 30), std::string(20, '#'));
    EXPECT_EQ(row(12, 10, 30), std::string(20, '#'));
    EXPECT_EQ(row(13).find('#'), std::string::npos);
    EXPECT_EQ(GetPixel(dc_, 7, 8) == black, c.corner);
  }
}

TEST_F(GdiDrawingTest, WidePenJoinsFillTheOuterCornerAsTheirKindSays) {
  canvas(50, 50);
  const LOGBRUSH solid{BS_SOLID, black, 0};
  // The corner dot is (30, 20), so the join is centred on (30.5, 20.5) with half-width 4. For the
  // round join, dot (32, 17) lies at offset (2, -3), length ≈ 3.6, inside; dot (33, 16) lies at
  // (3, -4), length 5, outside. The bevel's edge is x - y = 14 through the dot centres: (31, 18)
  // gives 13, inside, and (32, 17) gives 15, outside.
  const POINT corner[] = {{10, 20}, {30, 20}, {30, 40}};
  // The turn's vertex is (30.5, 30.5) on the dots' centres, width 8: the miter fills the square up
  // to (34.5, 16.5), the bevel the triangle below its diagonal, the round join a disc of radius 4.
  const struct {
    const char* name;
    DWORD join;
    FLOAT limit;
    bool d33_16, d32_17, d31_18, d35_17;
  } cases[] = {
      {"miter", PS_JOIN_MITER, 10.0f, true, true, true, false},
      {"miter over its limit", PS_JOIN_MITER, 1.2f, false, false, true, false},
      {"bevel", PS_JOIN_BEVEL, 10.0f, false, false, true, false},
      {"round", PS_JOIN_ROUND, 10.0f, false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RECT all{0, 0, 50, 50};
    FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    pen(ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | c.join, 8, &solid, 0, nullptr));
    EXPECT_TRUE(SetMiterLimit(dc_, c.limit, nullptr));
    EXPECT_TRUE(Polyline(dc_, corner, 3));
    EXPECT_EQ(GetPixel(dc_, 33, 16) == black, c.d33_16);
    EXPECT_EQ(GetPixel(dc_, 32, 17) == black, c.d32_17);
    EXPECT_EQ(GetPixel(dc_, 31, 18) == black, c.d31_18);
    EXPECT_EQ(GetPixel(dc_, 35, 17) == black, c.d35_17);
    // Width 8 about y = 20.5 spans 16.5 to 24.5, so dot 16 is in the band and dot 25 is out.
    EXPECT_EQ(GetPixel(dc_, 20, 16), black);  // the first segment's band
    EXPECT_EQ(GetPixel(dc_, 20, 25), white);
  }
  // The last case left the limit at 10. A limit below 1 is refused, and the 4 set before it stays.
  FLOAT old = 0;
  EXPECT_TRUE(SetMiterLimit(dc_, 4.0f, &old));
  EXPECT_EQ(old, 10.0f);
  EXPECT_FALSE(SetMiterLimit(dc_, 0.5f, &old));
  EXPECT_TRUE(GetMiterLimit(dc_, &old));
  EXPECT_EQ(old, 4.0f);
}

TEST_F(GdiDrawingTest, GeometricPensFillTheirOutlineWithTheirBrush) {
  const LOGBRUSH hatched{BS_HATCHED, red, HS_HORIZONTAL};
  // Width 8 about row 4's centre, 4.5, covers 0.5 to 8.5, so rows 0 to 7. The horizontal hatch has
  // its line on pattern row 3 and fills the other rows with the opaque blue background.
  pen(ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 8, &hatched, 0, nullptr));
  SetBkColor(dc_, blue);
  MoveToEx(dc_, 0, 4, nullptr);
  EXPECT_TRUE(LineTo(dc_, 16, 4));  // rows 0 to 7
  EXPECT_EQ(row(3), std::string(16, 'r'));
  EXPECT_EQ(row(4), std::string(16, 'b'));
  EXPECT_EQ(row(8), std::string(16, '.'));
}

TEST_F(GdiDrawingTest, PenAndBrushConstructorsRefuseWhatTheyCannotMake) {
  const LOGBRUSH solid{BS_SOLID, black, 0};
  const LOGBRUSH hatched{BS_HATCHED, black, HS_CROSS};
  const DWORD style[] = {2, 2};
  const DWORD zeros[] = {0, 0};
  const struct {
    const char* name;
    DWORD style;
    DWORD width;
    const LOGBRUSH* brush;
    DWORD count;
    const DWORD* entries;
    bool made;
  } cases[] = {
      {"cosmetic solid", PS_COSMETIC | PS_SOLID, 1, &solid, 0, nullptr, true},
      {"cosmetic alternate", PS_COSMETIC | PS_ALTERNATE, 1, &solid, 0, nullptr, true},
      {"cosmetic wide", PS_COSMETIC | PS_SOLID, 2, &solid, 0, nullptr, false},
      {"cosmetic hatched", PS_COSMETIC | PS_SOLID, 1, &hatched, 0, nullptr, false},
      {"geometric hatched miter", PS_GEOMETRIC | PS_JOIN_MITER | PS_ENDCAP_SQUARE, 5, &hatched, 0, nullptr, true},
      {"geometric alternate", PS_GEOMETRIC | PS_ALTERNATE, 5, &solid, 0, nullptr, false},
      {"user style", PS_GEOMETRIC | PS_USERSTYLE, 3, &solid, 2, style, true},
      {"user style without entries", PS_GEOMETRIC | PS_USERSTYLE, 3, &solid, 0, nullptr, false},
      {"user style of zeros", PS_GEOMETRIC | PS_USERSTYLE, 3, &solid, 2, zeros, false},
      {"entries without user style", PS_GEOMETRIC | PS_DASH, 3, &solid, 2, style, false},
      {"unknown join", PS_GEOMETRIC | 0x3000, 3, &solid, 0, nullptr, false},
      {"no brush", PS_GEOMETRIC, 3, nullptr, 0, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sentinel shows that each refusal sets ERROR_INVALID_PARAMETER itself, rather than
    // leaving an older error in place.
    SetLastError(sentinel_error);
    const HPEN made = ExtCreatePen(c.style, c.width, c.brush, c.count, c.entries);
    EXPECT_EQ(made != nullptr, c.made);
    if (made != nullptr) {
      keep(made);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
  }
  // Pen styles run up to PS_ALTERNATE (8), so 9 is refused.
  EXPECT_EQ(CreatePen(9, 1, black), nullptr);
  const LOGPEN logical{PS_DOT, {1, 0}, red};
  const HPEN indirect = CreatePenIndirect(&logical);
  EXPECT_NE(indirect, nullptr);
  keep(indirect);
  // BS_PATTERN with no bitmap handle has nothing to draw with.
  const LOGBRUSH bad_pattern{BS_PATTERN, 0, 0};
  EXPECT_EQ(CreateBrushIndirect(&bad_pattern), nullptr);
}

// ---- Figures and the current position -------------------------------------------------------

TEST_F(GdiDrawingTest, ArcsFollowTheArcDirectionAndPieAndChordFillTheirParts) {
  canvas(41, 41);
  // The circle of the box (0, 0, 41, 41) has its centre at (20, 20) and radius 20; the arc runs from
  // the ray to the right, (40, 20), to the ray up, (20, 0).
  const auto count = [&](bool right, bool top) {
    int n = 0;
    for (int y = 0; y < 41; ++y) {
      for (int x = 0; x < 41; ++x) {
        if ((right ? x >= 22 : x <= 18) && (top ? y <= 18 : y >= 22) && GetPixel(dc_, x, y) == black) ++n;
      }
    }
    return n;
  };
  // By default the arc runs counterclockwise as seen on screen, from the right ray up to the top
  // ray, so only the top-right quarter is drawn.
  EXPECT_TRUE(Arc(dc_, 0, 0, 41, 41, 40, 20, 20, 0));
  EXPECT_GT(count(true, true), 20);
  EXPECT_EQ(count(false, true) + count(false, false) + count(true, false), 0);
  canvas(41, 41);
  // A fresh canvas starts at AD_COUNTERCLOCKWISE. Clockwise from the same rays covers the other
  // three quarters.
  EXPECT_EQ(SetArcDirection(dc_, AD_CLOCKWISE), AD_COUNTERCLOCKWISE);
  EXPECT_TRUE(Arc(dc_, 0, 0, 41, 41, 40, 20, 20, 0));
  EXPECT_EQ(count(true, true), 0);
  EXPECT_GT(count(false, true), 20);
  EXPECT_GT(count(false, false), 20);
  EXPECT_GT(count(true, false), 20);
  // Only AD_COUNTERCLOCKWISE (1) and AD_CLOCKWISE (2) are accepted; anything else returns 0.
  EXPECT_EQ(SetArcDirection(dc_, 3), 0);

  canvas(41, 41);
  no_pen();
  brush(CreateSolidBrush(red));
  EXPECT_TRUE(Pie(dc_, 0, 0, 41, 41, 40, 20, 20, 0));
  EXPECT_EQ(GetPixel(dc_, 30, 10), red);
  EXPECT_EQ(GetPixel(dc_, 25, 15), red);
  EXPECT_EQ(GetPixel(dc_, 10, 10), white);
  EXPECT_EQ(GetPixel(dc_, 30, 30), white);
  canvas(41, 41);
  no_pen();
  brush(CreateSolidBrush(red));
  EXPECT_TRUE(Chord(dc_, 0, 0, 41, 41, 40, 20, 20, 0));
  // The chord joins (40, 20) and (20, 0), the line x - y = 20. Dot (33, 8) gives 25, on the arc's
  // side, while (25, 15) gives 10, on the centre's side.
  EXPECT_EQ(GetPixel(dc_, 33, 8), red);    // between the arc and the chord x - y = 20
  EXPECT_EQ(GetPixel(dc_, 25, 15), white);  // inside the pie, outside the chord
}

TEST_F(GdiDrawingTest, RoundRectsAndPolyPolygonsFillTheirShapes) {
  canvas(24, 24);
  no_pen();
  brush(CreateSolidBrush(black));
  EXPECT_TRUE(RoundRect(dc_, 0, 0, 21, 21, 10, 10));
  EXPECT_EQ(GetPixel(dc_, 0, 0), white);  // cut off by the corner's quarter circle
  EXPECT_EQ(GetPixel(dc_, 0, 10), black);
  EXPECT_EQ(GetPixel(dc_, 10, 0), black);
  EXPECT_EQ(GetPixel(dc_, 19, 19), white);
  EXPECT_EQ(GetPixel(dc_, 15, 19), black);
  EXPECT_EQ(GetPixel(dc_, 20, 10), white);  // GM_COMPATIBLE: the right edge is left out

  canvas(12, 4);
  brush(CreateSolidBrush(red));
  pen(CreatePen(PS_SOLID, 1, black));
  // The outlines include the closing edge back to the first point, so both sides of each 4 x 4
  // square show '#' and only the 2 x 2 inside is red.
  const POINT squares[] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {6, 0}, {9, 0}, {9, 3}, {6, 3}};
  const INT counts[] = {4, 4};
  EXPECT_TRUE(PolyPolygon(dc_, squares, counts, 2));
  EXPECT_EQ(picture(0, 0, 12, 4), (Picture{"####..####..", "#rr#..#rr#..", "#rr#..#rr#..", "####..####.."}));
  canvas(12, 4);
  const DWORD lines[] = {2, 2};
  const POINT ends[] = {{0, 0}, {4, 0}, {0, 2}, {6, 2}};
  // Each polyline leaves out its last point: (0, 0) to (4, 0) draws 4 dots, and (0, 2) to (6, 2)
  // draws 6.
  EXPECT_TRUE(PolyPolyline(dc_, ends, lines, 2));
  EXPECT_EQ(picture(0, 0, 12, 3), (Picture{"####........", "............", "######......"}));
  // A polygon of a single point is refused, and the whole call fails.
  const INT bad[] = {4, 1};
  EXPECT_FALSE(PolyPolygon(dc_, squares, bad, 2));
}

TEST_F(GdiDrawingTest, OnlyTheToCallsMoveTheCurrentPosition) {
  const POINT two[] = {{1, 2}, {3, 4}};
  const POINT three[] = {{1, 1}, {2, 2}, {7, 8}};
  const POINT four[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  const BYTE draw_types[] = {PT_LINETO, PT_MOVETO};
  const POINT draw_points[] = {{3, 3}, {5, 5}};
  const struct {
    const char* name;
    std::function<BOOL()> call;
    POINT expected;
  } cases[] = {
      {"LineTo", [&] { return LineTo(dc_, 5, 6); }, {5, 6}},
      {"PolylineTo", [&] { return PolylineTo(dc_, two, 2); }, {3, 4}},
      {"PolyBezierTo", [&] { return PolyBezierTo(dc_, three, 3); }, {7, 8}},
      {"PolyDraw", [&] { return PolyDraw(dc_, draw_points, draw_types, 2); }, {5, 5}},
      {"ArcTo", [&] { return ArcTo(dc_, 0, 0, 41, 41, 40, 20, 20, 0); }, {20, 0}},
      {"AngleArc", [&] { return AngleArc(dc_, 20, 20, 10, 0.0f, 90.0f); }, {20, 10}},
      {"Polyline", [&] { return Polyline(dc_, two, 2); }, {9, 9}},
      {"PolyBezier", [&] { return PolyBezier(dc_, four, 4); }, {9, 9}},
      {"Polygon", [&] { return Polygon(dc_, three, 3); }, {9, 9}},
      {"Rectangle", [&] { return Rectangle(dc_, 1, 1, 4, 4); }, {9, 9}},
      {"Arc", [&] { return Arc(dc_, 0, 0, 41, 41, 40, 20, 20, 0); }, {9, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MoveToEx(dc_, 9, 9, nullptr);
    EXPECT_TRUE(c.call());
    POINT at{};
    EXPECT_TRUE(GetCurrentPositionEx(dc_, &at));
    EXPECT_EQ(at.x, c.expected.x);
    EXPECT_EQ(at.y, c.expected.y);
  }
  // ArcTo and AngleArc draw a line from the position to the arc's start first.
  canvas(41, 41);
  // The arc starts at (30, 20), and (15, 30) is the midpoint of the line from (0, 40) to (30, 20).
  MoveToEx(dc_, 0, 40, nullptr);
  EXPECT_TRUE(AngleArc(dc_, 20, 20, 10, 0.0f, 90.0f));
  EXPECT_EQ(GetPixel(dc_, 15, 30), black);  // on the line from (0, 40) to (30, 20)
}

TEST_F(GdiDrawingTest, PolyDrawChecksEveryTypeBeforeDrawing) {
  const POINT points[] = {{0, 0}, {5, 0}, {5, 5}, {0, 5}};
  // PT_BEZIERTO points must come in threes. Here only two follow, so the whole call fails before
  // drawing anything, and the position stays at (2, 2).
  const BYTE short_bezier[] = {PT_LINETO, PT_BEZIERTO, PT_BEZIERTO, PT_LINETO};
  MoveToEx(dc_, 2, 2, nullptr);
  SetLastError(sentinel_error);
  EXPECT_FALSE(PolyDraw(dc_, points, short_bezier, 4));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(row(0, 0, 8), "........");
  POINT at{};
  GetCurrentPositionEx(dc_, &at);
  EXPECT_EQ(at.x, 2);
  // A closed figure: from (0, 0) around the square and back.
  const BYTE square[] = {PT_MOVETO, PT_LINETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE};
  EXPECT_TRUE(PolyDraw(dc_, points, square, 4));
  EXPECT_EQ(picture(0, 0, 7, 6), (Picture{"######.", "#....#.", "#....#.", "#....#.", "#....#.", "######."}));
}

// ---- Paths ----------------------------------------------------------------------------------

TEST_F(GdiDrawingTest, GetPathGivesTheBracketsFiguresInLogicalUnits) {
  EXPECT_TRUE(BeginPath(dc_));
  MoveToEx(dc_, 10, 10, nullptr);
  EXPECT_TRUE(LineTo(dc_, 20, 10));
  const POINT curve[] = {{25, 10}, {30, 15}, {30, 20}};
  EXPECT_TRUE(PolyBezierTo(dc_, curve, 3));
  EXPECT_TRUE(CloseFigure(dc_));
  EXPECT_TRUE(Rectangle(dc_, 1, 1, 5, 5));
  // Rectangle leaves the position where the Bezier ended.
  EXPECT_TRUE(LineTo(dc_, 7, 7));  // a new figure from the position, (30, 20)
  EXPECT_EQ(GetPath(dc_, nullptr, nullptr, 0), -1);  // still open
  EXPECT_TRUE(EndPath(dc_));
  EXPECT_EQ(row(10), std::string(16, '.'));  // nothing drawn inside the bracket

  // Eleven points in total: 5 for the line and Bezier figure, 4 for the rectangle (GM_COMPATIBLE
  // stores it as (1, 1) to (4, 4)), and 2 for the last line.
  ASSERT_EQ(GetPath(dc_, nullptr, nullptr, 0), 11);
  POINT points[11];
  BYTE types[11];
  SetLastError(sentinel_error);
  // A buffer one entry short fails as a whole, rather than giving a partial path.
  EXPECT_EQ(GetPath(dc_, points, types, 10), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_EQ(GetPath(dc_, points, types, 11), 11);
  const struct {
    LONG x, y;
    BYTE type;
  } expected[] = {
      {10, 10, PT_MOVETO}, {20, 10, PT_LINETO},   {25, 10, PT_BEZIERTO}, {30, 15, PT_BEZIERTO},
      {30, 20, PT_BEZIERTO | PT_CLOSEFIGURE},      {1, 1, PT_MOVETO},     {4, 1, PT_LINETO},
      {4, 4, PT_LINETO},   {1, 4, PT_LINETO | PT_CLOSEFIGURE},             {30, 20, PT_MOVETO},
      {7, 7, PT_LINETO},
  };
  for (int k = 0; k < 11; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(points[k].x, expected[k].x);
    EXPECT_EQ(points[k].y, expected[k].y);
    EXPECT_EQ(types[k], expected[k].type);
  }
  // An ellipse is four Beziers.
  BeginPath(dc_);
  Ellipse(dc_, 0, 0, 9, 9);
  EndPath(dc_);
  ASSERT_EQ(GetPath(dc_, points, types, 11), -1);
  // Thirteen points are 1 move plus 4 curves of 3 points each.
  EXPECT_EQ(GetPath(dc_, nullptr, nullptr, 0), 13);
  // After AbortPath there is no path at all, so every call that needs one fails.
  AbortPath(dc_);
  SetLastError(sentinel_error);
  EXPECT_EQ(GetPath(dc_, nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CAN_NOT_COMPLETE));
  EXPECT_FALSE(CloseFigure(dc_));
  EXPECT_FALSE(EndPath(dc_));
  EXPECT_FALSE(FillPath(dc_));
}

TEST_F(GdiDrawingTest, FlattenPathLeavesChordsCloseToTheCurve) {
  EXPECT_FALSE(FlattenPath(dc_));  // no path
  BeginPath(dc_);
  // The mode is switched after BeginPath, and the ellipse drawn inside the bracket takes the
  // GM_ADVANCED box.
  SetGraphicsMode(dc_, GM_ADVANCED);  // the box as given: a circle of radius 50 about (50, 50)
  Ellipse(dc_, 0, 0, 100, 100);
  EndPath(dc_);
  EXPECT_TRUE(FlattenPath(dc_));
  const int count = GetPath(dc_, nullptr, nullptr, 0);
  // Chords within a sixteenth of a dot of a circle of radius 50 span at most 0.1 radians: 63 or more.
  EXPECT_GE(count, 64);
  std::vector<POINT> points(static_cast<std::size_t>(count));
  std::vector<BYTE> types(static_cast<std::size_t>(count));
  ASSERT_EQ(GetPath(dc_, points.data(), types.data(), count), count);
  EXPECT_EQ(types.front(), PT_MOVETO);
  EXPECT_EQ(types.back(), PT_LINETO | PT_CLOSEFIGURE);
  for (int k = 1; k + 1 < count; ++k) EXPECT_EQ(types[static_cast<std::size_t>(k)], PT_LINETO);
  // The 0.75 leaves room for the points being rounded to whole dots.
  for (const POINT& p : points) EXPECT_NEAR(std::hypot(p.x - 50.0, p.y - 50.0), 50.0, 0.75);
}

TEST_F(GdiDrawingTest, WidenPathGivesTheOutlineThePenCovers) {
  const LOGBRUSH solid{BS_SOLID, black, 0};
  pen(ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 4, &solid, 0, nullptr));
  BeginPath(dc_);
  MoveToEx(dc_, 0, 10, nullptr);
  LineTo(dc_, 20, 10);
  // WidenPath, like GetPath, needs a closed bracket.
  EXPECT_FALSE(WidenPath(dc_));  // the bracket is still open
  EndPath(dc_);
  EXPECT_TRUE(WidenPath(dc_));
  // Width 4 about row 10's centre line: the dots of [0, 20) x [8, 12), one closed rectangle.
  POINT points[8];
  BYTE types[8];
  ASSERT_EQ(GetPath(dc_, points, types, 8), 4);
  EXPECT_EQ(types[0], PT_MOVETO);
  EXPECT_EQ(types[3], PT_LINETO | PT_CLOSEFIGURE);
  // With flat caps, each of the 4 corners is one of (0 or 20, 8 or 12).
  for (const POINT& p : std::span(points, 4)) {
    EXPECT_TRUE(p.x == 0 || p.x == 20);
    EXPECT_TRUE(p.y == 8 || p.y == 12);
  }
  // PathToRegion uses up the path, leaving none in the DC.
  const HRGN widened = PathToRegion(dc_);
  const HRGN band = CreateRectRgn(0, 8, 20, 12);
  keep(widened);
  keep(band);
  EXPECT_TRUE(EqualRgn(widened, band));

  // A cosmetic pen made by ExtCreatePen cannot widen.
  pen(ExtCreatePen(PS_COSMETIC, 1, &solid, 0, nullptr));
  BeginPath(dc_);
  LineTo(dc_, 5, 5);
  EndPath(dc_);
  SetLastError(sentinel_error);
  EXPECT_FALSE(WidenPath(dc_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CAN_NOT_COMPLETE));
}

TEST_F(GdiDrawingTest, PathToRegionMatchesThePolygonRegionUnderEitherFillMode) {
  const POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  HRGN made[2] = {};
  for (const int mode : {ALTERNATE, WINDING}) {
    SCOPED_TRACE(mode);
    SetPolyFillMode(dc_, mode);
    BeginPath(dc_);
    Polygon(dc_, star, 5);
    EndPath(dc_);
    const HRGN from_path = PathToRegion(dc_);
    const HRGN polygon = CreatePolygonRgn(star, 5, mode);
    keep(from_path);
    keep(polygon);
    ASSERT_NE(from_path, nullptr);
    EXPECT_TRUE(EqualRgn(from_path, polygon));
    EXPECT_EQ(GetPath(dc_, nullptr, nullptr, 0), -1);  // the path is used up
    // ALTERNATE is 1 and WINDING is 2, so the regions go in made[0] and made[1].
    made[mode - ALTERNATE] = from_path;
  }
  // The star's middle is a hole under ALTERNATE only.
  EXPECT_FALSE(PtInRegion(made[0], 10, 10));
  EXPECT_TRUE(PtInRegion(made[1], 10, 10));
  // The last loop round used the path up, so there is no path left to turn into a region.
  EXPECT_EQ(PathToRegion(dc_), nullptr);
}

TEST_F(GdiDrawingTest, FillStrokeAndBothDrawThePathAndDropIt) {
  const POINT corners[] = {{4, 1}, {4, 4}, {1, 4}};
  const struct {
    const char* name;
    BOOL(WINAPI* call)(HDC);
    Picture expected;
  } cases[] = {
      // The fills close the open figure; the stroke leaves it open.
      {"fill", &FillPath, {"........", ".rrr....", ".rrr....", ".rrr....", "........", "........"}},
      {"stroke", &StrokePath, {"........", ".####...", "....#...", "....#...", "..###...", "........"}},
      {"both", &StrokeAndFillPath, {"........", ".####...", ".#rr#...", ".#rr#...", ".####...", "........"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    canvas(8, 6);
    brush(CreateSolidBrush(red));
    BeginPath(dc_);
    MoveToEx(dc_, 1, 1, nullptr);
    PolylineTo(dc_, corners, 3);
    EndPath(dc_);
    EXPECT_TRUE(c.call(dc_));
    EXPECT_EQ(picture(0, 0, 8, 6), c.expected);
    EXPECT_EQ(GetPath(dc_, nullptr, nullptr, 0), -1);
  }
}

// ---- Clipping -------------------------------------------------------------------------------

TEST_F(GdiDrawingTest, EllipticClipsAndClipPathsCutAFill) {
  canvas(20, 20);
  const HRGN circle = CreateEllipticRgn(0, 0, 20, 20);
  keep(circle);
  EXPECT_EQ(SelectClipRgn(dc_, circle), COMPLEXREGION);
  const RECT all{0, 0, 20, 20};
  FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SelectClipRgn(dc_, nullptr);
  int painted = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      // A dot counts as inside when its centre lies within the circle of radius 10 about (10, 10).
      const bool inside = (x + 0.5 - 10) * (x + 0.5 - 10) + (y + 0.5 - 10) * (y + 0.5 - 10) < 100;
      EXPECT_EQ(GetPixel(dc_, x, y) == black, inside) << x << "," << y;
      painted += inside ? 1 : 0;
    }
  }
  // The circle's area is π·100 ≈ 314 dots, so more than 250 shows the clip was not nearly empty.
  EXPECT_GT(painted, 250);

  // The same circle as a clip path (GM_ADVANCED keeps the whole box), intersected with a rectangle.
  canvas(20, 20);
  SetGraphicsMode(dc_, GM_ADVANCED);
  IntersectClipRect(dc_, 0, 0, 10, 20);
  BeginPath(dc_);
  Ellipse(dc_, 0, 0, 20, 20);
  EndPath(dc_);
  EXPECT_TRUE(SelectClipPath(dc_, RGN_AND));
  FillRect(dc_, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetPixel(dc_, 5, 10), black);
  // GetPixel on a dot outside the clip gives CLR_INVALID.
  EXPECT_EQ(GetPixel(dc_, 15, 10), CLR_INVALID);  // outside the clip
  SelectClipRgn(dc_, nullptr);
  EXPECT_EQ(GetPixel(dc_, 15, 10), white);
  EXPECT_EQ(GetPixel(dc_, 0, 0), white);
  EXPECT_EQ(GetPixel(dc_, 1, 10), black);
}

// ---- DC state -------------------------------------------------------------------------------

TEST_F(GdiDrawingTest, RestoreDcBringsBackEachSavedState) {
  const HPEN first_pen = CreatePen(PS_SOLID, 1, red);
  const HPEN second_pen = CreatePen(PS_SOLID, 1, blue);
  keep(first_pen);
  keep(second_pen);
  SelectObject(dc_, obj(first_pen));
  SetROP2(dc_, R2_XORPEN);
  SetBkColor(dc_, green);
  SetViewportOrgEx(dc_, 3, 4, nullptr);
  IntersectClipRect(dc_, 0, 0, 5, 5);
  MoveToEx(dc_, 1, 2, nullptr);
  // Save 1 holds the red pen, R2_XORPEN, a green background, opaque mode, viewport (3, 4), the 5 x
  // 5 clip and position (1, 2).
  EXPECT_EQ(SaveDC(dc_), 1);
  SelectObject(dc_, obj(second_pen));
  SetROP2(dc_, R2_NOT);
  SetBkMode(dc_, TRANSPARENT);
  // Save 2 differs from save 1 in the blue pen, R2_NOT and transparent mode, while the background
  // is still green.
  EXPECT_EQ(SaveDC(dc_), 2);
  SetROP2(dc_, R2_BLACK);
  SetBkColor(dc_, red);
  SelectClipRgn(dc_, nullptr);
  SetViewportOrgEx(dc_, 0, 0, nullptr);
  MoveToEx(dc_, 7, 7, nullptr);

  EXPECT_TRUE(RestoreDC(dc_, -1));  // back to the second save
  EXPECT_EQ(GetROP2(dc_), static_cast<int>(R2_NOT));
  EXPECT_EQ(GetBkMode(dc_), TRANSPARENT);
  EXPECT_EQ(GetBkColor(dc_), green);
  EXPECT_EQ(SelectObject(dc_, GetStockObject(BLACK_PEN)), obj(second_pen));
  // Restoring to level 2 removed that save, so the next save is numbered 2 again.
  EXPECT_EQ(SaveDC(dc_), 2);
  EXPECT_TRUE(RestoreDC(dc_, 1));  // drops the second save too
  EXPECT_EQ(GetROP2(dc_), static_cast<int>(R2_XORPEN));
  EXPECT_EQ(GetBkMode(dc_), OPAQUE);
  POINT p{};
  GetViewportOrgEx(dc_, &p);
  EXPECT_EQ(p.x, 3);
  GetCurrentPositionEx(dc_, &p);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(p.y, 2);
  RECT box{};
  // The clip rectangle was given while the viewport origin was (3, 4), so in device units it
  // covers (3, 4) to (8, 9).
  EXPECT_EQ(GetClipBox(dc_, &box), SIMPLEREGION);  // in logical units, as the rectangle was given
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 5);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.bottom, 5);
  const HRGN clip = CreateRectRgn(0, 0, 0, 0);
  keep(clip);
  EXPECT_EQ(GetClipRgn(dc_, clip), 1);  // the region itself is in device units
  EXPECT_EQ(GetRgnBox(clip, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 3);
  EXPECT_EQ(box.bottom, 9);
  // Restoring to level 1 removed every save, and 0 is never a valid level.
  EXPECT_FALSE(RestoreDC(dc_, 1));  // nothing saved any more
  EXPECT_FALSE(RestoreDC(dc_, 0));
  // The pen selected again by the restore is held; the one it replaced can go.
  EXPECT_FALSE(DeleteObject(obj(first_pen)));
  EXPECT_TRUE(DeleteObject(obj(second_pen)));
  // second_pen has been deleted, so it is taken out of objects_ so that TearDown does not delete
  // it again.
  std::erase(objects_, obj(second_pen));
}

TEST_F(GdiDrawingTest, WorldTransformsAndOriginsMapFiguresToDevice) {
  canvas(40, 40);
  no_pen();
  brush(CreateSolidBrush(black));
  XFORM scale{2, 0, 0, 2, 10, 5};
  // A world transform is refused in GM_COMPATIBLE.
  EXPECT_FALSE(SetWorldTransform(dc_, &scale));  // GM_COMPATIBLE
  EXPECT_EQ(SetGraphicsMode(dc_, GM_ADVANCED), GM_COMPATIBLE);
  EXPECT_TRUE(SetWorldTransform(dc_, &scale));
  // GM_ADVANCED keeps the whole box: (0, 0)-(5, 3) becomes (10, 5)-(20, 11), filled inside.
  EXPECT_TRUE(Rectangle(dc_, 0, 0, 5, 3));
  // GetPixel reads logical coordinates, so the transform is reset before reading device dots back.
  // The filled dots are x 10 to 19 and y 5 to 10.
  ModifyWorldTransform(dc_, nullptr, MWT_IDENTITY);  // read back in device units
  EXPECT_EQ(picture(9, 4, 21, 12), (Picture{"............", ".##########.", ".##########.", ".##########.",
                                            ".##########.", ".##########.", ".##########.", "............"}));
  canvas(40, 40);
  no_pen();
  brush(CreateSolidBrush(black));
  SetGraphicsMode(dc_, GM_ADVANCED);
  // x' = eM11·x + eM21·y + eDx and y' = eM12·x + eM22·y + eDy. The rectangle (0, 0) to (10, 4)
  // therefore lands on x' from 26 to 30 and y' from 0 to 10, that is dots 26 to 29 on rows 0 to 9.
  const XFORM quarter_turn{0, 1, -1, 0, 30, 0};  // (x, y) -> (30 - y, x)
  EXPECT_TRUE(SetWorldTransform(dc_, &quarter_turn));
  const XFORM singular{1, 1, 1, 1, 0, 0};
  // The determinant is 1·1 - 1·1 = 0, which has no inverse, so the transform is refused and the
  // quarter turn stays.
  EXPECT_FALSE(SetWorldTransform(dc_, &singular));
  EXPECT_EQ(SetGraphicsMode(dc_, GM_COMPATIBLE), 0);  // not with a transform in place
  EXPECT_TRUE(Rectangle(dc_, 0, 0, 10, 4));  // device (26, 0)-(30, 10)
  ModifyWorldTransform(dc_, nullptr, MWT_IDENTITY);
  EXPECT_EQ(row(0, 24, 32), "..####..");
  EXPECT_EQ(row(9, 24, 32), "..####..");
  EXPECT_EQ(row(10, 24, 32), "........");
  EXPECT_EQ(SetGraphicsMode(dc_, GM_COMPATIBLE), GM_ADVANCED);

  // Left-multiplying applies the new transform first, right-multiplying after.
  SetGraphicsMode(dc_, GM_ADVANCED);
  const XFORM shift{1, 0, 0, 1, 10, 0};
  const XFORM twice{2, 0, 0, 2, 0, 0};
  SetWorldTransform(dc_, &shift);
  // Left-multiplying gives twice × shift: scale first, then shift by 10. Right-multiplying gives
  // shift × twice, where the shift is scaled too, 10 · 2 = 20.
  EXPECT_TRUE(ModifyWorldTransform(dc_, &twice, MWT_LEFTMULTIPLY));
  XFORM now{};
  EXPECT_TRUE(GetWorldTransform(dc_, &now));
  EXPECT_EQ(now.eM11, 2.0f);
  EXPECT_EQ(now.eDx, 10.0f);
  SetWorldTransform(dc_, &shift);
  EXPECT_TRUE(ModifyWorldTransform(dc_, &twice, MWT_RIGHTMULTIPLY));
  GetWorldTransform(dc_, &now);
  EXPECT_EQ(now.eDx, 20.0f);
  ModifyWorldTransform(dc_, nullptr, MWT_IDENTITY);

  // MM_TEXT: device = logical - window origin + viewport origin.
  EXPECT_EQ(SetMapMode(dc_, MM_TEXT), MM_TEXT);
  // Mode 2 is refused with 0, and the map mode stays MM_TEXT.
  EXPECT_EQ(SetMapMode(dc_, 2), 0);
  EXPECT_EQ(GetMapMode(dc_), MM_TEXT);
  canvas(40, 40);
  // device = logical - (2, 1) + (5, 6) = logical + (3, 5), so the box (2, 1) to (4, 3) fills
  // device dots x 5 and 6 on rows 6 and 7.
  SetViewportOrgEx(dc_, 5, 6, nullptr);
  POINT old{};
  EXPECT_TRUE(SetWindowOrgEx(dc_, 2, 1, &old));
  EXPECT_EQ(old.x, 0);
  const RECT box{2, 1, 4, 3};
  FillRect(dc_, &box, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetPixel(dc_, 2, 1), black);  // logical (2, 1) is device (5, 6)
  // With both origins back at zero, picture() reads device dots.
  SetViewportOrgEx(dc_, 0, 0, nullptr);
  SetWindowOrgEx(dc_, 0, 0, nullptr);
  EXPECT_EQ(picture(4, 5, 8, 9), (Picture{"....", ".##.", ".##.", "...."}));
}

// ---- Printer DCs ----------------------------------------------------------------------------

class PrinterDcStateTest : public platform_test::PlatformTest {
 protected:
  // The environment variable puts the driver library into its printing mode. The device data file
  // is written before the package that points to it is installed.
  void SetUp() override {
    ::setenv(fake_driver::mode_variable, fake_driver::printing, 1);
    platform_test::write_host_file(data_file_, "device data");
    // The package keeps driver model A's defaults except that it takes the driver and back-end
    // libraries from the build directory, has no constraint engine, and uses the data file written
    // above.
    auto package = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    package.graphics_driver = winplat::testing::built_library_directory() / fake_driver::library_file;
    package.back_end = winplat::testing::built_library_directory() / "libwinplat_loader_test_library.so";
    package.constraint_engine.clear();
    package.device_data = data_file_;
    // The printer is installed under the name that CreateDCW opens in the test.
    root_.install_driver(package, u"Quelm Office");
  }
  // Both variables are cleared so that no later test sees the driver modes or answers; the answers
  // variable is set inside the test itself.
  void TearDown() override {
    ::unsetenv(fake_driver::mode_variable);
    ::unsetenv(fake_driver::answers_variable);
  }

  // root_ comes from the base class, which is built before this initializer runs, so the path is
  // known before SetUp.
  std::filesystem::path data_file_ = root_.host_path() / "built-qvsg717f.dat";
};

TEST_F(PrinterDcStateTest, PrinterDcsKeepTheirStateAndAPathWhoseDrawingFailed) {
  // The driver fails every drawing hook outright, with an error of its own.
  ::setenv(fake_driver::answers_variable, "StrokePath=E;FillPath=E;StrokeAndFillPath=E;BitBlt=E", 1);
  const HDC dc = CreateDCW(u"WINSPOOL", u"Quelm Office", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  const HPEN pen = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
  // A new printer DC holds BLACK_PEN, R2_COPYPEN and opaque mode, the same defaults as a memory
  // DC.
  EXPECT_EQ(SelectObject(dc, obj(pen)), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SetROP2(dc, R2_XORPEN), static_cast<int>(R2_COPYPEN));
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SaveDC(dc), 1);
  SetROP2(dc, R2_NOP);
  SetBkMode(dc, OPAQUE);
  EXPECT_TRUE(BeginPath(dc));
  EXPECT_TRUE(MoveToEx(dc, 10, 10, nullptr));
  EXPECT_TRUE(LineTo(dc, 100, 10));
  EXPECT_TRUE(Ellipse(dc, 0, 0, 50, 50));
  EXPECT_TRUE(EndPath(dc));
  // Fifteen points are 2 for the line plus 13 for the ellipse: 1 move and 4 Beziers of 3 points
  // each.
  EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), 15);
  SetLastError(sentinel_error);
  EXPECT_FALSE(StrokePath(dc));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(GetPath(dc, nullptr, nullptr, 0), 15);  // kept for another try
  // SelectClipPath uses up the kept path. The open line encloses no area, so the clip comes from
  // the ellipse alone, which ends at x = 49 in GM_COMPATIBLE.
  EXPECT_TRUE(SelectClipPath(dc, RGN_COPY));
  RECT box{};
  EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 49);
  SetLastError(sentinel_error);
  // With the drawing hook failing, LineTo reports the driver's error.
  EXPECT_FALSE(LineTo(dc, 5, 5));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  const RECT all{0, 0, 10, 10};
  EXPECT_FALSE(FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  // Level 1 was saved after XOR and transparent mode were set, so those come back while R2_NOP and
  // opaque mode go.
  EXPECT_TRUE(RestoreDC(dc, 1));
  EXPECT_EQ(GetROP2(dc), static_cast<int>(R2_XORPEN));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  EXPECT_TRUE(DeleteDC(dc));
  // DeleteDC let go of the pen it still held, so the pen can now be deleted.
  EXPECT_TRUE(DeleteObject(obj(pen)));  // released by the DC
}

}  // namespace
