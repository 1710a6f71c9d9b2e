// Posters as the printer draws their tiles: each tile draws only inside its sheet's printable
// area, whatever the page holds (wide outlines, text at many angles, drawing under a curved
// or a polygon clip), and every tile of a poster lies the same way. Free tiling without a
// source size prints the job's own pages.
#include "printing.h"
#include "qumoc/decoder.h"
#include "qumoc/render.h"
#include "qumoc/stream_decoder.h"
#include "rules/driver_devmode.h"
#include "rules/model_descriptor.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace uirules::model_a {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
}
namespace uirules::model_b {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
}

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr SHORT kA5 = 11;
constexpr SHORT kA6 = 70;
constexpr SHORT kLandscape = 2;
constexpr SHORT kLetter = 1;
constexpr SHORT kTabloid = 3;
constexpr SHORT kA3 = 8;
constexpr SHORT kUserSize = 256;
// The paper that takes no nine-sheet poster.
constexpr SHORT kNoNineSheets = 667;

constexpr char16_t kPrinter[] = u"QUMO-C Poster Tiles";

// The printer installed with the model's driver, and the record it prints with by default.
std::vector<BYTE> installed_record(MachineRoot& root, DriverModel model) {
  const winplat::testing::DriverPackage package = winplat::testing::driver_package(model);
  root.install_driver(package, kPrinter);
  return e2e::default_record(root, kPrinter, package.constraint_engine_name);
}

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
  std::vector<BYTE> record = installed_record(root, DriverModel::A);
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

// A tinted page with wide outlines and text at many angles over it, and more of both under an
// oval clip and under a diamond clip, each reaching over the seams of the tiles. The tint
// covers the whole page and the rest leaves it showing along every seam.
void draw_clipped_page(HDC dc, int width, int height) {
  HBRUSH tint = CreateSolidBrush(RGB(200, 230, 200));
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, obj(tint));
  EXPECT_TRUE(Rectangle(dc, 0, 0, width + 1, height + 1));
  HPEN wide = CreatePen(PS_SOLID, 40, RGB(0, 0, 200));
  SelectObject(dc, obj(wide));
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  EXPECT_TRUE(Ellipse(dc, width / 4, height / 4, 3 * width / 4, 3 * height / 4));
  EXPECT_TRUE(Rectangle(dc, width / 8, height / 8, 7 * width / 8, 7 * height / 8));
  for (int y = height / 10; y < height; y += height / 5) {
    const POINT line[] = {{width / 10, y}, {9 * width / 10, y + height / 20}};
    EXPECT_TRUE(Polyline(dc, line, 2));
  }
  SetBkMode(dc, TRANSPARENT);
  int angle = 0;
  for (int y = 300; y < height - 300; y += 600) {
    for (int x = 300; x < width - 300; x += 900, angle = (angle + 150) % 3600) {
      HFONT font = CreateFontW(-90, 0, angle, angle, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
      HGDIOBJ old = SelectObject(dc, obj(font));
      EXPECT_TRUE(TextOutW(dc, x, y, u"Poster text", 11));
      SelectObject(dc, old);
      DeleteObject(obj(font));
    }
  }
  HPEN red = CreatePen(PS_SOLID, 60, RGB(200, 0, 0));
  HFONT bold = CreateFontW(-200, 0, 450, 450, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  HRGN oval = CreateEllipticRgn(width / 3, height / 3, 2 * width / 3, 2 * height / 3);
  const POINT corners[] = {{width / 2, height / 10}, {9 * width / 10, height / 2}, {width / 2, 9 * height / 10},
                           {width / 10, height / 2}};
  HRGN diamond = CreatePolygonRgn(corners, 4, ALTERNATE);
  for (HRGN region : {oval, diamond}) {
    ASSERT_NE(SelectClipRgn(dc, region), ERROR);
    SelectObject(dc, obj(red));
    for (int x = width / 5; x < 4 * width / 5; x += width / 8) {
      const POINT line[] = {{x, height / 5}, {x + width / 10, 4 * height / 5}};
      EXPECT_TRUE(Polyline(dc, line, 2));
    }
    HGDIOBJ old = SelectObject(dc, obj(bold));
    for (int y = height / 4; y < 3 * height / 4; y += height / 8) {
      EXPECT_TRUE(TextOutW(dc, width / 4, y, u"Clipped text", 12));
    }
    SelectObject(dc, old);
  }
  SelectClipRgn(dc, nullptr);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ o : {obj(oval), obj(diamond), obj(bold), obj(red), obj(wide), obj(tint)}) DeleteObject(o);
}

// Small sheets keep the pictures small; the page is enlarged over them all the same.
struct GridPoster {
  const char* name;
  DriverModel model;
  BYTE sheets;
  SHORT page_paper;   // 0: the printer's own
  SHORT orientation;  // 0: the printer's own
  SHORT sheet_paper;
};

void PrintTo(const GridPoster& poster, std::ostream* out) { *out << poster.name; }

class GridPosterTiles : public ::testing::TestWithParam<GridPoster> {};

// Every tile is inked only inside its printable area. The tint fills the page and is cut at
// each tile's printable area, as fills are: where the tile shows the page, the tint's box is
// the printable area, and nothing else of the page lies outside it. (The box is measured on
// the picture, wherever the renderer places the printable area on the sheet.)
TEST_P(GridPosterTiles, InkOnlyTheirPrintableArea) {
  const GridPoster& poster = GetParam();
  MachineRoot root;
  std::vector<BYTE> record = installed_record(root, poster.model);
  ASSERT_EQ(record.size(), sizeof(DRIVER_DEVMODE));
  DRIVER_DEVMODE& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  dm.dmpPoster = poster.sheets;
  if (poster.page_paper != 0) dm.dmPaperSize = poster.page_paper;
  if (poster.orientation != 0) dm.dmOrientation = poster.orientation;
  dm.dmpPosterPaper = poster.sheet_paper;
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"poster";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  draw_clipped_page(dc, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  ASSERT_TRUE(DeleteDC(dc));

  const qumoc::RenderedStream tiles = qumoc::render_stream(root.job_bytes(kPrinter, static_cast<DWORD>(job)));
  ASSERT_EQ(tiles.pages.size(), poster.sheets);
  const auto colour_at = [](const std::uint8_t* dot) {
    return static_cast<std::uint32_t>(dot[0]) << 16 | static_cast<std::uint32_t>(dot[1]) << 8 | dot[2];
  };
  constexpr std::uint32_t kPaperWhite = 0xFFFFFF;
  for (std::size_t i = 0; i < tiles.pages.size(); ++i) {
    SCOPED_TRACE("tile " + std::to_string(i + 1));
    const qumoc::PageRaster& raster = tiles.rasters[i];
    EXPECT_FALSE(tiles.pages[i].cut);
    // The tint is the colour most of the tile shows.
    std::map<std::uint32_t, std::size_t> seen;
    for (int y = 0; y < raster.height(); y += 8) {
      for (int x = 0; x < raster.width(); x += 8) ++seen[colour_at(raster.row(y) + 3 * x)];
    }
    seen.erase(kPaperWhite);
    ASSERT_FALSE(seen.empty());
    const std::uint32_t tint =
        std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    qumoc::DotBox box{raster.width(), raster.height(), -1, -1};
    for (int y = 0; y < raster.height(); ++y) {
      const std::uint8_t* row = raster.row(y);
      for (int x = 0; x < raster.width(); ++x, row += 3) {
        if (colour_at(row) != tint) continue;
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
      }
    }
    ASSERT_FALSE(box.empty());
    std::size_t beyond = 0;
    for (int y = 0; y < raster.height(); ++y) {
      const std::uint8_t* row = raster.row(y);
      for (int x = 0; x < raster.width(); ++x, row += 3) {
        if (colour_at(row) != kPaperWhite && !box.contains(x, y)) ++beyond;
      }
    }
    EXPECT_EQ(beyond, 0u) << "tint box (" << box.left << ", " << box.top << ") - (" << box.right << ", "
                          << box.bottom << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Posters, GridPosterTiles,
                         ::testing::Values(GridPoster{"FourSheetsModelA", DriverModel::A, 4, 0, 0, kA6},
                                           GridPoster{"NineSheetsLandscapeModelB", DriverModel::B, 9, kA5,
                                                      kLandscape, kA6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Free tiling in an application's DEVMODE that gives no source size tiles the job's own pages:
// two pages of the printer's paper, four sheets each with the overlap, reach the printer.
TEST(PosterTilesPrint, FreeTilingWithoutASourceSizePrintsThePages) {
  for (const DriverModel model : {DriverModel::A, DriverModel::B}) {
    for (const BYTE poster : {64, 128}) {
      SCOPED_TRACE(std::string(model == DriverModel::A ? "model A" : "model B") + ", poster " +
                   std::to_string(poster));
      MachineRoot root;
      std::vector<BYTE> record = installed_record(root, model);
      ASSERT_EQ(record.size(), sizeof(DRIVER_DEVMODE));
      DRIVER_DEVMODE& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
      dm.dmpPoster = poster;
      std::fill(std::begin(dm.dmpPosterSourceSize), std::end(dm.dmpPosterSourceSize), SHORT{0});
      HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
      ASSERT_NE(dc, nullptr) << GetLastError();
      DOCINFOW doc{};
      doc.cbSize = sizeof doc;
      doc.lpszDocName = u"free tiling";
      const int job = StartDocW(dc, &doc);
      ASSERT_GT(job, 0);
      SelectObject(dc, GetStockObject(BLACK_BRUSH));
      for (int page = 0; page < 2; ++page) {
        ASSERT_GT(StartPage(dc), 0);
        EXPECT_TRUE(Rectangle(dc, 100, 100, 1100, 1100));
        ASSERT_GT(EndPage(dc), 0);
      }
      ASSERT_GT(EndDoc(dc), 0);
      ASSERT_TRUE(DeleteDC(dc));
      const std::vector<BYTE> bytes = root.job_bytes(kPrinter, static_cast<DWORD>(job));
      ASSERT_FALSE(bytes.empty());
      const qumoc::Stream stream = qumoc::decode_stream(bytes);
      EXPECT_TRUE(stream.clean());
      ASSERT_EQ(stream.copies.size(), 1u);
      EXPECT_EQ(e2e::count_of(stream.copies[0], "page start"), 8);
    }
  }
}

// A square frame (two squares) round the middle of a Letter page, whose tiles' edges run through
// its sides and its hole, a spiral above it and hooks below, one region or one path of their
// figures, filled over a tint. Small sheets keep most pictures small.
struct FramePoster {
  const char* name;
  DriverModel model;
  BYTE sheets;
  bool as_path;
  SHORT sheet_paper;
};

void PrintTo(const FramePoster& poster, std::ostream* out) { *out << poster.name; }

class FramePosterTiles : public ::testing::TestWithParam<FramePoster> {};

// Where the frame meets a tile's edge it goes on inward: no tile inks a line along its edge,
// where the page lands on it, in a colour the dots just inside do not have.
TEST_P(FramePosterTiles, InkNoLineAlongATileEdge) {
  const FramePoster& poster = GetParam();
  MachineRoot root;
  std::vector<BYTE> record = installed_record(root, poster.model);
  ASSERT_EQ(record.size(), sizeof(DRIVER_DEVMODE));
  DRIVER_DEVMODE& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  dm.dmPaperSize = kLetter;
  dm.dmpPoster = poster.sheets;
  dm.dmpPosterPaper = poster.sheet_paper;
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"frame poster";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  const int width = GetDeviceCaps(dc, HORZRES);
  const int height = GetDeviceCaps(dc, VERTRES);
  HBRUSH tint = CreateSolidBrush(RGB(200, 230, 200));
  HBRUSH purple = CreateSolidBrush(RGB(120, 0, 120));
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, obj(tint));
  EXPECT_TRUE(Rectangle(dc, 0, 0, width + 1, height + 1));
  // Outer half side a third of the width, the hole's 0.6 of it: the tiles' edges at a half, a
  // third, a quarter of the page cross the hole or the frame's sides.
  const int cx = width / 2;
  const int cy = height / 2;
  const int outer = std::min(width, height) / 3;
  const int hole = outer * 6 / 10;
  std::vector<POINT> points = {{cx - outer, cy - outer}, {cx + outer, cy - outer}, {cx + outer, cy + outer},
                               {cx - outer, cy + outer}, {cx - hole, cy - hole},   {cx + hole, cy - hole},
                               {cx + hole, cy + hole},   {cx - hole, cy + hole}};
  std::vector<INT> counts = {4, 4};
  // Above the frame, a square spiral band whose turns the tiles' upright edges cross; below it,
  // hooks (a bar whose arms cross the edge at a half, a quarter or a third of the width, the upper
  // arm turning under the lower one past the edge).
  const int above = cy - outer;
  const int below = cy + outer;
  {
    const int sx = cx + 37;
    const int sy = above / 2;
    const int ux = width / 7;
    const int uy = above / 6;
    const int band = width / 100;
    const int turns[][2] = {{0, 0}, {1, 0}, {1, 1}, {-1, 1}, {-1, -1}, {2, -1}, {2, 2}, {-2, 2}, {-2, -2}, {3, -2}};
    // The band's left side out, its right side back; each corner moved out along both steps' normals.
    const auto side = [&](std::size_t i, int s) {
      const auto normal = [&](std::size_t k) {
        const int dx = (turns[k + 1][0] > turns[k][0]) - (turns[k + 1][0] < turns[k][0]);
        const int dy = (turns[k + 1][1] > turns[k][1]) - (turns[k + 1][1] < turns[k][1]);
        return POINT{dy * s * band, -dx * s * band};
      };
      POINT p{sx + turns[i][0] * ux, sy + turns[i][1] * uy};
      if (i > 0) p = {p.x + normal(i - 1).x, p.y + normal(i - 1).y};
      if (i + 1 < std::size(turns)) p = {p.x + normal(i).x, p.y + normal(i).y};
      return p;
    };
    for (std::size_t i = 0; i < std::size(turns); ++i) points.push_back(side(i, 1));
    for (std::size_t i = std::size(turns); i-- > 0;) points.push_back(side(i, -1));
    counts.push_back(static_cast<INT>(2 * std::size(turns)));
  }
  {
    // (along, across): across the edge from 50 before it to 250 past it, along it 250.
    const int hook[][2] = {{100, 50}, {300, 50}, {300, 200}, {250, 200}, {250, 80},
                           {150, 80}, {150, 250}, {350, 250}, {350, 300}, {100, 300}};
    const int scale = std::max(1, (height - below) / 600);
    const int gap = (height - below - 2 * 250 * scale) / 3;
    // Two rows: hooks across the edges at a half and a quarter, then one across the edge at a third.
    const int edges[][2] = {{width / 2, 0}, {width / 4, 0}, {width / 3, 1}};
    for (const auto& [edge, row] : edges) {
      const int top = below + gap + row * (250 * scale + gap);
      for (const auto& p : hook) points.push_back({edge + (p[1] - 100) * scale, top + (p[0] - 100) * scale});
      counts.push_back(static_cast<INT>(std::size(hook)));
    }
  }
  HRGN frame = nullptr;
  if (poster.as_path) {
    EXPECT_TRUE(BeginPath(dc));
    const POINT* figure = points.data();
    for (const INT count : counts) {
      EXPECT_TRUE(Polygon(dc, figure, count));
      figure += count;
    }
    EXPECT_TRUE(EndPath(dc));
    EXPECT_TRUE(SelectClipPath(dc, RGN_COPY));
  } else {
    frame = CreatePolyPolygonRgn(points.data(), counts.data(), static_cast<INT>(counts.size()), ALTERNATE);
    EXPECT_NE(SelectClipRgn(dc, frame), ERROR);
  }
  SelectObject(dc, obj(purple));
  EXPECT_TRUE(Rectangle(dc, 0, 0, width + 1, height + 1));
  SelectClipRgn(dc, nullptr);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ o : {obj(purple), obj(tint)}) DeleteObject(o);
  if (frame != nullptr) DeleteObject(obj(frame));
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  ASSERT_TRUE(DeleteDC(dc));

  // Each tile as it is drawn (Letter tiles are too large to hold all at once).
  std::size_t tiles = 0;
  std::size_t framed = 0;
  qumoc::PageRenderer renderer({}, [&](const qumoc::RenderedPage&, const qumoc::PageRaster& raster) {
    ++tiles;
    SCOPED_TRACE("tile " + std::to_string(tiles));
    const auto colour = [&](int x, int y) {
      const qumoc::Colour c = raster.dot(x, y);
      return static_cast<std::uint32_t>(c.red) << 16 | static_cast<std::uint32_t>(c.green) << 8 | c.blue;
    };
    // Where the page lands: the box of what is inked (the tint covers the page).
    qumoc::DotBox box{raster.width(), raster.height(), -1, -1};
    for (int y = 0; y < raster.height(); ++y) {
      for (int x = 0; x < raster.width(); ++x) {
        if (!raster.inked(x, y)) continue;
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
      }
    }
    ASSERT_FALSE(box.empty());
    std::size_t lone = 0;
    std::size_t on_edge = 0;
    const auto check = [&](int x, int y, int inward_x, int inward_y) {
      const std::uint32_t here = colour(x, y);
      const qumoc::Colour c = raster.dot(x, y);
      if (c.red > 80 && c.blue > 80 && c.green < 60) ++on_edge;
      if (here != colour(inward_x, inward_y)) ++lone;
    };
    for (int y = box.top; y <= box.bottom; ++y) {
      check(box.left, y, box.left + 3, y);
      check(box.right, y, box.right - 3, y);
    }
    for (int x = box.left; x <= box.right; ++x) {
      check(x, box.top, x, box.top + 3);
      check(x, box.bottom, x, box.bottom - 3);
    }
    framed += on_edge != 0 ? 1 : 0;
    EXPECT_EQ(lone, 0u) << "page box (" << box.left << ", " << box.top << ") - (" << box.right << ", " << box.bottom
                        << ")";
  });
  const std::vector<BYTE> bytes = root.job_bytes(kPrinter, static_cast<DWORD>(job));
  qumoc::StreamDecoder decoder(renderer);
  decoder.feed(bytes);
  decoder.finish();
  EXPECT_EQ(tiles, poster.sheets);
  EXPECT_GT(framed, 0u) << "the frame reaches the tiles' edges";
}

INSTANTIATE_TEST_SUITE_P(Posters, FramePosterTiles,
                         ::testing::Values(FramePoster{"FourLetterSheetsRegionModelA", DriverModel::A, 4, false, kLetter},
                                           FramePoster{"FourSheetsPathModelB", DriverModel::B, 4, true, kA6},
                                           FramePoster{"NineSheetsPathModelA", DriverModel::A, 9, true, kA6},
                                           FramePoster{"NineSheetsRegionModelB", DriverModel::B, 9, false, kA6},
                                           FramePoster{"SixteenSheetsRegionModelA", DriverModel::A, 16, false, kA6},
                                           FramePoster{"SixteenSheetsPathModelB", DriverModel::B, 16, true, kA6}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Every poster the pages offer -------------------------------------------------------------

const char* model_name(DriverModel model) { return model == DriverModel::A ? "model A" : "model B"; }

// The papers a model feeds poster sheets on: its output papers.
std::vector<SHORT> poster_papers(DriverModel model) {
  MODEL_DESCRIPTOR descriptor{};
  if (model == DriverModel::A) {
    uirules::model_a::InitModelDescriptor(&descriptor);
  } else {
    uirules::model_b::InitModelDescriptor(&descriptor);
  }
  std::vector<SHORT> papers;
  for (WORD i = 0; i < descriptor.mdOutputPaperCount && i < 40; ++i) {
    const auto paper = static_cast<SHORT>(descriptor.mdOutputPaperList[i].value);
    if (paper != kUserSize) papers.push_back(paper);
  }
  return papers;
}

// A one-page poster job from CreateDCW to EndDoc with the application's DEVMODE: the page is
// tinted all over, with a frame and a cross over it. The job's number, or 0 with a failure noted.
struct PosterJob {
  BYTE sheets = 0;
  SHORT sheet_paper = 0;
  bool user_size_page = false;
};

int print_poster(const std::vector<BYTE>& defaults, const PosterJob& poster) {
  std::vector<BYTE> record = defaults;
  DRIVER_DEVMODE& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  dm.dmpPoster = poster.sheets;
  dm.dmpPosterPaper = poster.sheet_paper;
  if (poster.user_size_page) {
    dm.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    dm.dmPaperSize = kUserSize;
    dm.dmPaperLength = 2500;
    dm.dmPaperWidth = 1800;
  }
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  EXPECT_NE(dc, nullptr) << GetLastError();
  if (dc == nullptr) return 0;
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"poster";
  SetLastError(ERROR_SUCCESS);
  const int job = StartDocW(dc, &doc);
  EXPECT_GT(job, 0) << "refused at the start with " << GetLastError();
  bool ok = job > 0 && StartPage(dc) > 0;
  if (ok) {
    const int width = GetDeviceCaps(dc, HORZRES);
    const int height = GetDeviceCaps(dc, VERTRES);
    HBRUSH tint = CreateSolidBrush(RGB(200, 230, 200));
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, obj(tint));
    ok = Rectangle(dc, 0, 0, width + 1, height + 1) != FALSE;
    HPEN wide = CreatePen(PS_SOLID, 20, RGB(0, 0, 200));
    SelectObject(dc, obj(wide));
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    ok = ok && Rectangle(dc, 50, 50, width - 50, height - 50) != FALSE;
    const POINT cross[] = {{50, 50}, {width - 50, height - 50}};
    ok = ok && Polyline(dc, cross, 2) != FALSE;
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(obj(wide));
    DeleteObject(obj(tint));
    ok = EndPage(dc) > 0 && ok;
  }
  ok = ok && EndDoc(dc) > 0;
  EXPECT_TRUE(ok) << GetLastError();
  EXPECT_TRUE(DeleteDC(dc));
  return ok ? job : 0;
}

// Every poster of 2, 4, 8, 9 and 16 sheets on every paper the model feeds, on both models:
// nothing is refused and every tile is printed (the nine-sheet poster is not offered on the paper
// too large for it).
TEST(PosterTilesPrint, EveryPosterOnEveryPaperPrintsEveryTile) {
  for (const DriverModel model : {DriverModel::A, DriverModel::B}) {
    MachineRoot root;
    const std::vector<BYTE> defaults = installed_record(root, model);
    ASSERT_EQ(defaults.size(), sizeof(DRIVER_DEVMODE));
    const std::vector<SHORT> papers = poster_papers(model);
    ASSERT_FALSE(papers.empty());
    for (const SHORT paper : papers) {
      for (const BYTE sheets : {2, 4, 8, 9, 16}) {
        if (sheets == 9 && paper == kNoNineSheets) continue;
        SCOPED_TRACE(testing::Message() << model_name(model) << ", " << int{sheets} << " sheets of paper " << paper);
        const int job = print_poster(defaults, {sheets, paper, false});
        if (job == 0) continue;
        const qumoc::Stream stream = qumoc::decode_stream(root.job_bytes(kPrinter, static_cast<DWORD>(job)));
        EXPECT_TRUE(stream.clean());
        ASSERT_EQ(stream.copies.size(), 1u);
        EXPECT_EQ(e2e::count_of(stream.copies[0], "page start"), sheets);
        EXPECT_EQ(e2e::count_of(stream.copies[0], "page end"), sheets);
      }
    }
  }
}

// Sixteen sheets of A3 and of Tabloid, and sixteen sheets of A3 from a page of the user's own
// size, on both models: sixteen tiles, nothing refused. The page is magnified past the printer's
// 16-bit page; each tile is cut from it and is a page of the printer's: drawn, the tiles of A3
// are whole, none cut, each showing its piece of the tinted page.
TEST(PosterTilesPrint, SixteenLargeSheetsPrintWhole) {
  for (const DriverModel model : {DriverModel::A, DriverModel::B}) {
    MachineRoot root;
    const std::vector<BYTE> defaults = installed_record(root, model);
    ASSERT_EQ(defaults.size(), sizeof(DRIVER_DEVMODE));
    for (const PosterJob& poster : {PosterJob{16, kA3, false}, PosterJob{16, kTabloid, false},
                                    PosterJob{16, kA3, true}}) {
      SCOPED_TRACE(testing::Message() << model_name(model) << ", paper " << poster.sheet_paper
                                      << (poster.user_size_page ? " from a page of the user's size" : ""));
      const int job = print_poster(defaults, poster);
      if (job == 0) continue;
      const std::vector<BYTE> bytes = root.job_bytes(kPrinter, static_cast<DWORD>(job));
      const qumoc::Stream stream = qumoc::decode_stream(bytes);
      EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
      ASSERT_EQ(stream.copies.size(), 1u);
      EXPECT_EQ(e2e::count_of(stream.copies[0], "page start"), 16);
      EXPECT_EQ(e2e::count_of(stream.copies[0], "page end"), 16);
      // Drawing the tiles is slow: one poster is drawn, across the middle of each tile.
      if (model != DriverModel::A || poster.sheet_paper != kA3 || poster.user_size_page) continue;
      std::vector<qumoc::RenderedPage> tiles;
      std::vector<double> covered;  // the share of the middle row of each tile that the page inks
      qumoc::PageRenderer renderer(qumoc::RenderOptions{}, [&](const qumoc::RenderedPage& page,
                                                               qumoc::PageWindows& windows) {
        tiles.push_back(page);
        const int width = page.printable.width > 0 ? std::min(page.printable.width, page.width) : page.width;
        const int height = page.printable.height > 0 ? std::min(page.printable.height, page.height) : page.height;
        std::size_t dots = 0;
        std::size_t inked = 0;
        qumoc::PageRaster window;
        for (const int y : {height / 2}) {
          windows.draw(qumoc::DotBox{0, y, width - 1, y}, window);
          const std::uint8_t* row = window.row(0);
          for (int x = 0; x < window.width(); ++x, row += 3) {
            ++dots;
            inked += (row[0] & row[1] & row[2]) != 0xFF ? 1 : 0;
          }
        }
        covered.push_back(dots != 0 ? static_cast<double>(inked) / static_cast<double>(dots) : 0.0);
      });
      qumoc::StreamDecoder decoder(renderer);
      decoder.feed(bytes);
      decoder.finish();
      ASSERT_EQ(tiles.size(), 16u);
      for (std::size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE("tile " + std::to_string(i + 1));
        EXPECT_TRUE(tiles[i].drawn);
        EXPECT_TRUE(tiles[i].ended);
        EXPECT_FALSE(tiles[i].cut);
        EXPECT_EQ(tiles[i].paper, tiles[0].paper);
        EXPECT_EQ(tiles[i].width, tiles[0].width);
        EXPECT_EQ(tiles[i].height, tiles[0].height);
        // The first tile lies wholly on the page; every tile shows a good part of it.
        EXPECT_GT(covered[i], i == 0 ? 0.9 : 0.05);
      }
    }
  }
}

}  // namespace

