// Pages zoomed by a percentage: a page enlarged past its sheet keeps the place the sheet layout
// gives it and prints only inside the sheet's printable area, up to its edge, whatever it
// draws: fills, thin spans, wide outlines, text, images, and drawing under a region clip and a
// path clip, on both models.
#include "fixtures/page_objects.h"
#include "printing.h"
#include "qumoc/render.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr SHORT kA6 = 70;
constexpr char16_t kPrinter[] = u"QUMO-C Scaled Page";

template <typename Handle>
HGDIOBJ obj(Handle h) {
  return reinterpret_cast<HGDIOBJ>(h);
}

// A concave figure that opens to the left, its back at the page's right edge: two bars joined
// only far to the right. Top at y0; 8 points.
std::vector<POINT> open_to_the_left(int width, int height, int y0) {
  const int left = width / 5;
  const int back = 9 * width / 10;
  const int right = 19 * width / 20;
  const int bar = 3 * height / 200;
  const int tall = 6 * height / 100;
  return {{left, y0},       {right, y0},       {right, y0 + tall},      {left, y0 + tall},
          {left, y0 + tall - bar}, {back, y0 + tall - bar}, {back, y0 + bar}, {left, y0 + bar}};
}

// A tint over the whole page, a mark at its top left corner, and every kind of drawing across
// the places where a zoom of 150 % and of 296 % cut the page: thin spans and single dots, an
// image, fills under a region clip and under a path clip (each open to the left, its two bars
// joined only past the cut), wide outlines and text.
void draw_page(HDC dc, int width, int height) {
  HBRUSH tint = CreateSolidBrush(RGB(200, 230, 200));
  HBRUSH dark = CreateSolidBrush(RGB(0, 0, 120));
  HBRUSH purple = CreateSolidBrush(RGB(120, 0, 120));
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, obj(tint));
  EXPECT_TRUE(Rectangle(dc, 0, 0, width + 1, height + 1));
  SelectObject(dc, obj(dark));
  EXPECT_TRUE(Rectangle(dc, 0, 0, 41, 41));
  for (int y = height / 50; y < height / 10; y += height / 100) EXPECT_TRUE(Rectangle(dc, width / 5, y, width + 1, y + 2));
  for (int x = width / 5; x < width; x += 29) EXPECT_TRUE(Rectangle(dc, x, 11 * height / 100, x + 2, 11 * height / 100 + 1));
  const fixtures::RampDib photo = fixtures::ramp_dib(32, 16);
  EXPECT_EQ(StretchDIBits(dc, width / 5, 12 * height / 100, 4 * width / 5, 6 * height / 100, 0, 0, 32, 16,
                          photo.bits.data(), photo.info(), DIB_RGB_COLORS, SRCCOPY),
            16);
  SelectObject(dc, obj(purple));
  const std::vector<POINT> region_figure = open_to_the_left(width, height, 20 * height / 100);
  HRGN region = CreatePolygonRgn(region_figure.data(), static_cast<int>(region_figure.size()), ALTERNATE);
  EXPECT_NE(SelectClipRgn(dc, region), ERROR);
  EXPECT_TRUE(Rectangle(dc, 0, 0, width + 1, height + 1));
  SelectClipRgn(dc, nullptr);
  const std::vector<POINT> path_figure = open_to_the_left(width, height, 27 * height / 100);
  EXPECT_TRUE(BeginPath(dc));
  EXPECT_TRUE(Polygon(dc, path_figure.data(), static_cast<int>(path_figure.size())));
  EXPECT_TRUE(EndPath(dc));
  EXPECT_TRUE(SelectClipPath(dc, RGN_COPY));
  EXPECT_TRUE(Rectangle(dc, 0, 0, width + 1, height + 1));
  SelectClipRgn(dc, nullptr);
  HPEN wide = CreatePen(PS_SOLID, 30, RGB(0, 0, 200));
  SelectObject(dc, obj(wide));
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  EXPECT_TRUE(Ellipse(dc, width / 4, height / 4, 5 * width / 4, 5 * height / 4));
  const POINT line[] = {{width / 5, height / 3}, {width + 200, 4 * height / 5}};
  EXPECT_TRUE(Polyline(dc, line, 2));
  SetBkMode(dc, TRANSPARENT);
  HFONT font = CreateFontW(-90, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  HGDIOBJ old_font = SelectObject(dc, obj(font));
  for (int y = 36 * height / 100; y < height; y += height / 16) {
    EXPECT_TRUE(TextOutW(dc, 3 * width / 5, y, u"Zoomed page text", 16));
  }
  EXPECT_TRUE(TextOutW(dc, width / 4, 33 * height / 100, u"Zoomed page text", 16));
  SelectObject(dc, old_font);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ o : {obj(region), obj(font), obj(wide), obj(purple), obj(dark), obj(tint)}) DeleteObject(o);
}

// Where the page lands (A6 at 600 dpi: a printable area of 2,176 x 3,184 dots, the page's own).
// The zoomed rectangle is the page's size times the percentage, at the printable area's corner
// as it is larger than the sheet; the page is fitted into it at a whole percentage and centred.
// At 150 % that is the rectangle itself. At 296 % the rectangle is 6,440 x 9,424 dots, the fit
// 295 % (6,419 x 9,392 dots), 10 and 16 dots in. The mark's 40 dots then end at 60 (150 %), and at
// 10 + 40 x 6,419 / 2,176 = 127 across and 16 + 40 x 9,392 / 3,184 = 133 down (296 %).
struct Zoom {
  const char* name;
  DriverModel model;
  SHORT percent;
  int corner_x;  // the page's top left corner
  int corner_y;
  int mark_x;    // where the mark at the page's corner (its dots 0 to 39) ends, exclusive
  int mark_y;
};

void PrintTo(const Zoom& zoom, std::ostream* out) { *out << zoom.name; }

class ZoomedPage : public ::testing::TestWithParam<Zoom> {};

TEST_P(ZoomedPage, KeepsItsPlaceAndInksOnlyThePrintableArea) {
  const Zoom& zoom = GetParam();
  MachineRoot root;
  const winplat::testing::DriverPackage package = winplat::testing::driver_package(zoom.model);
  root.install_driver(package, kPrinter);
  std::vector<BYTE> record = e2e::default_record(root, kPrinter, package.constraint_engine_name);
  ASSERT_EQ(record.size(), sizeof(DRIVER_DEVMODE));
  DRIVER_DEVMODE& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  // Small sheets keep the pictures small.
  dm.dmPaperSize = kA6;
  dm.dmpFitToPaper = 1;
  dm.dmpScaleMode = 2;
  dm.dmpFitPaper = kA6;
  dm.dmpScalePercent = zoom.percent;
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"zoomed";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  const int width = GetDeviceCaps(dc, HORZRES);
  const int height = GetDeviceCaps(dc, VERTRES);
  draw_page(dc, width, height);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  ASSERT_TRUE(DeleteDC(dc));

  const qumoc::RenderedStream pages = qumoc::render_stream(root.job_bytes(kPrinter, static_cast<DWORD>(job)));
  ASSERT_EQ(pages.pages.size(), 1u);
  const qumoc::RenderedPage& page = pages.pages[0];
  const qumoc::PageRaster& raster = pages.rasters[0];
  ASSERT_FALSE(page.turned);
  const int across = page.printable.width;
  const int down = page.printable.height;
  ASSERT_EQ(across, width);
  ASSERT_EQ(down, height);
  std::size_t beyond = 0;
  std::size_t last_column = 0;
  std::size_t last_row = 0;
  for (int y = 0; y < raster.height(); ++y) {
    for (int x = 0; x < raster.width(); ++x) {
      if (!raster.inked(x, y)) continue;
      beyond += x >= across || y >= down ? 1 : 0;
      last_column += x == across - 1 && y < down ? 1 : 0;
      last_row += y == down - 1 && x < across ? 1 : 0;
    }
  }
  EXPECT_EQ(beyond, 0u);
  // The tint reaches the printable area's last column and row all along, from the page's corner.
  EXPECT_EQ(last_column, static_cast<std::size_t>(down - zoom.corner_y));
  EXPECT_EQ(last_row, static_cast<std::size_t>(across - zoom.corner_x));
  const auto dark = [&](int x, int y) {
    const qumoc::Colour c = raster.dot(x, y);
    return c.red < 60 && c.green < 60 && c.blue > 80;
  };
  // Where the cut shows the clipped fills, they go on inward: nothing is drawn along the edge
  // between a figure's bars.
  const auto purple = [&](int x, int y) {
    const qumoc::Colour c = raster.dot(x, y);
    return c.red > 80 && c.blue > 80 && c.green < 60;
  };
  std::size_t purple_on_edge = 0;
  std::size_t lone = 0;
  for (int y = 0; y < down; ++y) {
    if (!purple(across - 1, y)) continue;
    ++purple_on_edge;
    lone += purple(across - 9, y) ? 0 : 1;
  }
  EXPECT_GT(purple_on_edge, 0u) << "the clipped fills reach the cut";
  EXPECT_EQ(lone, 0u);
  EXPECT_TRUE(dark(zoom.corner_x, zoom.corner_y));
  EXPECT_FALSE(raster.inked(zoom.corner_x - 1, zoom.corner_y - 1));
  EXPECT_TRUE(dark(zoom.mark_x - 1, zoom.mark_y - 1));
  EXPECT_FALSE(dark(zoom.mark_x + 1, zoom.mark_y + 1));
}

INSTANTIATE_TEST_SUITE_P(Zooms, ZoomedPage,
                         ::testing::Values(Zoom{"ModelA150", DriverModel::A, 150, 0, 0, 60, 60},
                                           Zoom{"ModelA296", DriverModel::A, 296, 10, 16, 127, 133},
                                           Zoom{"ModelB150", DriverModel::B, 150, 0, 0, 60, 60},
                                           Zoom{"ModelB296", DriverModel::B, 296, 10, 16, 127, 133}),
                         [](const auto& info) { return std::string(info.param.name); });

// A tint, and fills under an oval path clip and under a ring (two ovals, one path) reaching over
// the places where a zoom of 150 % cuts the page (two thirds across and down).
void draw_curved_clips(HDC dc, int width, int height) {
  HBRUSH tint = CreateSolidBrush(RGB(200, 230, 200));
  HBRUSH purple = CreateSolidBrush(RGB(120, 0, 120));
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, obj(tint));
  EXPECT_TRUE(Rectangle(dc, 0, 0, width + 1, height + 1));
  HPEN wide = CreatePen(PS_SOLID, 30, RGB(120, 0, 120));
  const fixtures::RampDib photo = fixtures::ramp_dib(32, 16);
  // Under each clip: a fill, an image and wide lines over the whole page.
  const auto draw_under_clip = [&] {
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, obj(purple));
    EXPECT_TRUE(Rectangle(dc, 0, 0, width + 1, height + 1));
    EXPECT_EQ(StretchDIBits(dc, 0, height / 2 - 100, width, 200, 0, 0, 32, 16, photo.bits.data(), photo.info(),
                            DIB_RGB_COLORS, SRCCOPY),
              16);
    SelectObject(dc, obj(wide));
    for (int x = 0; x < width; x += width / 10) {
      const POINT line[] = {{x, 0}, {x + width / 20, height}};
      EXPECT_TRUE(Polyline(dc, line, 2));
    }
  };
  const int r = width / 5;
  EXPECT_TRUE(BeginPath(dc));
  EXPECT_TRUE(Ellipse(dc, 2 * width / 3 - r, height / 3 - r, 2 * width / 3 + r, height / 3 + r));
  EXPECT_TRUE(EndPath(dc));
  EXPECT_TRUE(SelectClipPath(dc, RGN_COPY));
  draw_under_clip();
  EXPECT_TRUE(BeginPath(dc));
  EXPECT_TRUE(Ellipse(dc, width / 3 - r, 2 * height / 3 - r, width / 3 + r, 2 * height / 3 + r));
  EXPECT_TRUE(Ellipse(dc, width / 3 - r / 2, 2 * height / 3 - r / 2, width / 3 + r / 2, 2 * height / 3 + r / 2));
  EXPECT_TRUE(EndPath(dc));
  EXPECT_TRUE(SelectClipPath(dc, RGN_COPY));
  draw_under_clip();
  SelectClipRgn(dc, nullptr);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ o : {obj(wide), obj(purple), obj(tint)}) DeleteObject(o);
}

// The curved clips printed on A6 at a percentage: the job's bytes.
std::vector<BYTE> print_curved_clips(DriverModel model, SHORT percent) {
  MachineRoot root;
  const winplat::testing::DriverPackage package = winplat::testing::driver_package(model);
  root.install_driver(package, kPrinter);
  std::vector<BYTE> record = e2e::default_record(root, kPrinter, package.constraint_engine_name);
  EXPECT_EQ(record.size(), sizeof(DRIVER_DEVMODE));
  DRIVER_DEVMODE& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  dm.dmPaperSize = kA6;
  dm.dmpFitToPaper = 1;
  dm.dmpScaleMode = 2;
  dm.dmpFitPaper = kA6;
  dm.dmpScalePercent = percent;
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  EXPECT_NE(dc, nullptr) << GetLastError();
  if (dc == nullptr) return {};
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"curved clips";
  const int job = StartDocW(dc, &doc);
  EXPECT_GT(job, 0);
  EXPECT_GT(StartPage(dc), 0);
  draw_curved_clips(dc, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES));
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0);
  EXPECT_TRUE(DeleteDC(dc));
  return root.job_bytes(kPrinter, static_cast<DWORD>(job));
}

// A page whose curved clips the sheet's edge cuts costs about what the same page costs uncut
// (its clips stay polygons, not a rectangle a row), inks nothing past the printable area, and
// where the clipped fills reach the edge they go on inward: no line is drawn along it.
TEST(ZoomedPageCurvedClips, CostAboutWhatTheUncutPageCostsAndInkOnlyTheirArea) {
  for (const DriverModel model : {DriverModel::A, DriverModel::B}) {
    SCOPED_TRACE(model == DriverModel::A ? "model A" : "model B");
    const std::vector<BYTE> whole = print_curved_clips(model, 100);
    const std::vector<BYTE> zoomed = print_curved_clips(model, 150);
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(zoomed.empty());
    EXPECT_LE(zoomed.size(), 2 * whole.size()) << "100 %: " << whole.size() << " bytes";

    const qumoc::RenderedStream pages = qumoc::render_stream(zoomed);
    ASSERT_EQ(pages.pages.size(), 1u);
    const qumoc::PageRaster& raster = pages.rasters[0];
    const int across = pages.pages[0].printable.width;
    const int down = pages.pages[0].printable.height;
    std::size_t beyond = 0;
    for (int y = 0; y < raster.height(); ++y) {
      for (int x = 0; x < raster.width(); ++x) beyond += raster.inked(x, y) && (x >= across || y >= down) ? 1 : 0;
    }
    EXPECT_EQ(beyond, 0u);
    const auto purple = [&](int x, int y) {
      const qumoc::Colour c = raster.dot(x, y);
      return c.red > 80 && c.blue > 80 && c.green < 60;
    };
    std::size_t on_edge = 0;
    std::size_t lone = 0;
    for (int y = 0; y < down; ++y) {
      if (!purple(across - 1, y)) continue;
      ++on_edge;
      lone += purple(across - 4, y) ? 0 : 1;
    }
    for (int x = 0; x < across; ++x) {
      if (!purple(x, down - 1)) continue;
      ++on_edge;
      lone += purple(x, down - 4) ? 0 : 1;
    }
    EXPECT_GT(on_edge, 0u) << "the clipped fills reach the cut";
    EXPECT_EQ(lone, 0u);
  }
}

}  // namespace
