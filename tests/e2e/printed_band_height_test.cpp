// The renderer finds the printer's bands of a real driver page from the stream alone: a
// doughnut chart clipped to an ellipse less a box and squares, their fills outlined with a
// wide pen (so that the driver puts each fill into the bands its pen reaches, a few rows
// beyond the fill), rendered without a band height, is the page rendered with the models'
// 128 rows.
#include "printing.h"
#include "qumoc/render.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Band Height";

template <typename Handle>
HGDIOBJ obj(Handle h) {
  return reinterpret_cast<HGDIOBJ>(h);
}

// Slices of a pie 1,200 dots across, clipped to its ellipse less a box in its middle, each
// filled in its own colour and outlined 15 dots wide in black; then a white hole and a title.
void draw_chart(HDC dc) {
  HRGN ellipse = CreateEllipticRgn(300, 300, 1500, 1500);
  HRGN box = CreateRectRgn(700, 820, 1100, 980);
  ASSERT_NE(CombineRgn(ellipse, ellipse, box, RGN_DIFF), ERROR);
  ASSERT_NE(SelectClipRgn(dc, ellipse), ERROR);
  HPEN wide = CreatePen(PS_SOLID, 15, RGB(0, 0, 0));
  SelectObject(dc, obj(wide));
  const COLORREF colours[] = {RGB(220, 40, 40), RGB(40, 160, 40), RGB(40, 80, 220), RGB(230, 180, 20),
                              RGB(150, 60, 170)};
  constexpr double kPi = 3.14159265358979323846;
  const double shares[] = {0.31, 0.22, 0.19, 0.17, 0.11};
  double start = 0;
  for (int i = 0; i < 5; ++i) {
    HBRUSH brush = CreateSolidBrush(colours[i]);
    SelectObject(dc, obj(brush));
    const double end = start + shares[i] * 2 * kPi;
    const int x1 = 900 + static_cast<int>(std::lround(800 * std::cos(start)));
    const int y1 = 900 - static_cast<int>(std::lround(800 * std::sin(start)));
    const int x2 = 900 + static_cast<int>(std::lround(800 * std::cos(end)));
    const int y2 = 900 - static_cast<int>(std::lround(800 * std::sin(end)));
    EXPECT_TRUE(Pie(dc, 250, 250, 1551, 1551, x1, y1, x2, y2)) << i;
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(obj(brush));
    start = end;
  }
  SelectClipRgn(dc, nullptr);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  EXPECT_TRUE(Ellipse(dc, 640, 640, 1161, 1161));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(obj(wide));
  DeleteObject(obj(ellipse));
  DeleteObject(obj(box));
}

// Squares outlined 15 dots wide down the page, so that the edges of some fills lie a few rows
// past a band's end or short of its start in the printer's rows, whichever way the page is
// turned; then a red square under a green one drawn after it, which reaches into bands above
// and below the red one's.
void draw_squares(HDC dc) {
  HPEN wide = CreatePen(PS_SOLID, 15, RGB(0, 0, 0));
  HBRUSH yellow = CreateSolidBrush(RGB(230, 200, 0));
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  SelectObject(dc, obj(wide));
  SelectObject(dc, obj(yellow));
  for (int i = 0; i < 24; ++i) {
    const int left = 1700 + 97 * i;
    const int top = 1700 + 173 * i;
    EXPECT_TRUE(Rectangle(dc, left, top, left + 61, top + 61)) << i;
  }
  SelectObject(dc, obj(red));
  EXPECT_TRUE(Rectangle(dc, 600, 2000, 701, 2101));
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, obj(green));
  EXPECT_TRUE(Rectangle(dc, 350, 1750, 951, 2351));
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ o : {obj(wide), obj(yellow), obj(red), obj(green)}) DeleteObject(o);
}

TEST(PrintedBandHeight, AClippedPieWithAWidePenRendersAsWithTheModelsBands) {
  MachineRoot root;
  root.install_driver(winplat::testing::driver_package(DriverModel::A), kPrinter);
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"chart";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  draw_chart(dc);
  draw_squares(dc);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  ASSERT_TRUE(DeleteDC(dc));

  const std::vector<BYTE> bytes = root.job_bytes(kPrinter, static_cast<DWORD>(job));
  const qumoc::RenderedStream found = qumoc::render_stream(bytes);
  qumoc::RenderOptions given;
  given.band_height = 128;
  const qumoc::RenderedStream banded = qumoc::render_stream(bytes, given);
  ASSERT_EQ(found.pages.size(), 1u);
  ASSERT_EQ(banded.pages.size(), 1u);
  EXPECT_GT(found.pages[0].bands, 20u);
  EXPECT_EQ(found.pages[0].band_height, 128);
  EXPECT_FALSE(found.pages[0].bands_unknown);
  ASSERT_TRUE(found.pages[0].drawn);
  const qumoc::PageRaster& a = found.rasters[0];
  const qumoc::PageRaster& b = banded.rasters[0];
  ASSERT_EQ(a.width(), b.width());
  ASSERT_EQ(a.height(), b.height());
  std::size_t differ = 0;
  std::size_t inked = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      differ += a.dot(x, y) == b.dot(x, y) ? 0 : 1;
      inked += b.inked(x, y) ? 1 : 0;
    }
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(inked, 500000u) << "the chart is drawn";
}

}  // namespace
