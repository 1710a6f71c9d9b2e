// A poster printed by free tiling, as the printer draws its tiles: each tile draws only inside
// its sheet's printable area, as the grid posters' tiles do, and every tile of the poster lies
// the same way.
#include "printing.h"
#include "qumoc/render.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Poster Tiles";

template <typename Handle>
HGDIOBJ obj(Handle h) {
  return reinterpret_cast<HGDIOBJ>(h);
}

// Wide outlines and text at many angles over the page, fills across it.
void draw_page(HDC dc, int width, int height) {
  HBRUSH tint = CreateSolidBrush(RGB(200, 230, 200));
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, obj(tint));
  EXPECT_TRUE(Rectangle(dc, width / 3, 0, width / 3 + 200, height));
  EXPECT_TRUE(Rectangle(dc, 0, height / 3, width, height / 3 + 200));
  HPEN wide = CreatePen(PS_SOLID, 40, RGB(0, 0, 200));
  SelectObject(dc, obj(wide));
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  EXPECT_TRUE(Ellipse(dc, width / 4, height / 4, 3 * width / 4, 3 * height / 4));
  EXPECT_TRUE(Rectangle(dc, width / 8, height / 8, 7 * width / 8, 7 * height / 8));
  for (int y = height / 4; y < 3 * height / 4; y += 53) {
    const POINT line[] = {{width / 4, y}, {3 * width / 4, y + 20}};
    EXPECT_TRUE(Polyline(dc, line, 2));
  }
  SetBkMode(dc, TRANSPARENT);
  for (int angle = 0; angle < 3600; angle += 450) {
    HFONT font = CreateFontW(-120, 0, angle, angle, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    HGDIOBJ old = SelectObject(dc, obj(font));
    EXPECT_TRUE(TextOutW(dc, width / 2, height / 2, u"Poster text", 11));
    SelectObject(dc, old);
    DeleteObject(obj(font));
  }
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(obj(wide));
  DeleteObject(obj(tint));
}

TEST(PosterTilesPrint, FreeTilesDrawInsideTheirPrintableAreaAndLieAlike) {
  MachineRoot root;
  const winplat::testing::DriverPackage package = winplat::testing::driver_package(DriverModel::A);
  root.install_driver(package, kPrinter);
  std::vector<BYTE> record = e2e::default_record(root, kPrinter, package.constraint_engine_name);
  ASSERT_EQ(record.size(), sizeof(DRIVER_DEVMODE));
  DRIVER_DEVMODE& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  dm.dmpPoster = 128;  // free tiling of the enlarged page
  dm.dmpPosterSourceSize[2] = 15000;
  dm.dmpPosterSourceSize[3] = 16000;
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"poster";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  // The poster's sheets are the printer's Letter sheets, of this printable area.
  const int across = GetDeviceCaps(dc, HORZRES);
  const int down = GetDeviceCaps(dc, VERTRES);
  draw_page(dc, across, down);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  ASSERT_TRUE(DeleteDC(dc));

  const qumoc::RenderedStream tiles = qumoc::render_stream(root.job_bytes(kPrinter, static_cast<DWORD>(job)));
  ASSERT_EQ(tiles.pages.size(), 12u);
  std::size_t inked = 0;
  for (std::size_t i = 0; i < tiles.pages.size(); ++i) {
    SCOPED_TRACE("tile " + std::to_string(i + 1));
    const qumoc::RenderedPage& page = tiles.pages[i];
    const qumoc::PageRaster& raster = tiles.rasters[i];
    EXPECT_EQ(page.width, tiles.pages[0].width);
    EXPECT_EQ(page.height, tiles.pages[0].height);
    EXPECT_EQ(page.turned, tiles.pages[0].turned);
    EXPECT_FALSE(page.cut);
    // The printable area in the printer's rows: the sheet's long side across, as it is laid.
    const int printable_x = raster.width() > raster.height() ? std::max(across, down) : std::min(across, down);
    const int printable_y = raster.width() > raster.height() ? std::min(across, down) : std::max(across, down);
    std::size_t beyond = 0;
    for (int y = 0; y < raster.height(); ++y) {
      const std::uint8_t* row = raster.row(y);
      for (int x = 0; x < raster.width(); ++x, row += 3) {
        if ((row[0] & row[1] & row[2]) == 0xFF) continue;  // paper
        ++inked;
        beyond += x >= printable_x || y >= printable_y ? 1 : 0;
      }
    }
    EXPECT_EQ(beyond, 0u);
  }
  EXPECT_GT(inked, 10000000u) << "the enlarged page is drawn over the tiles";
}

}  // namespace
