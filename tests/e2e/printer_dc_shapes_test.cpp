// An application's figures on a printer DC, through the installed driver into the printer stream:
// which command each figure becomes, and which figures the driver gives back to the engine (the
// engine's rung log). The engine's last rung, the region blit, reaches the page through the
// driver's DrvBitBlt.
#include "page_compare.h"
#include "printing.h"
#include "qumoc/render.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/printer_drawing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace {

using winplat::testing::DrawCall;
using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;
using winplat::testing::Rung;

constexpr char16_t kPrinter[] = u"QUMO-C Shapes";

template <typename Handle>
HGDIOBJ obj(Handle h) {
  return reinterpret_cast<HGDIOBJ>(h);
}

class PrinterDcShapes : public ::testing::Test {
 protected:
  void SetUp() override {
    auto package = winplat::testing::driver_package(DriverModel::A);
    root_.install_driver(package, kPrinter);
    // The printer's settings with colour matching off, as the Colour page sets it: the page then
    // prints the colours the application drew, which the memory DC's drawing shows.
    std::vector<BYTE> devmode = e2e::printer_devmode(kPrinter);
    ASSERT_GE(devmode.size(), sizeof(DRIVER_DEVMODE));
    reinterpret_cast<DRIVER_DEVMODE*>(devmode.data())->dmpColorMatchingMode = 0;
    dc_ = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(devmode.data()));
    ASSERT_NE(dc_, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"shapes";
    job_ = StartDocW(dc_, &doc);
    ASSERT_GT(job_, 0);
    ASSERT_GT(StartPage(dc_), 0);
    winplat::testing::take_rung_log();
  }

  void TearDown() override {
    if (dc_ != nullptr) DeleteDC(dc_);
  }

  // Ends the page and the job; the figure commands of the stream, in order.
  std::vector<qumoc::Command> finish() {
    EXPECT_GT(EndPage(dc_), 0);
    EXPECT_GT(EndDoc(dc_), 0);
    EXPECT_TRUE(DeleteDC(dc_));
    dc_ = nullptr;
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job_)));
    EXPECT_TRUE(stream.clean()) << (stream.problems.empty() ? "" : stream.problems[0].message);
    std::vector<qumoc::Command> drawn;
    if (stream.copies.empty()) return drawn;
    for (const qumoc::Command& c : stream.copies[0].commands) {
      if (c.name == "rectangle" || c.name == "polygon" || c.name == "curved path" || c.name == "spans") {
        drawn.push_back(c);
      }
    }
    return drawn;
  }

  winplat::testing::RungLogOn rung_log_;
  MachineRoot root_;
  HDC dc_ = nullptr;
  int job_ = 0;
};

std::vector<qumoc::Command> named(const std::vector<qumoc::Command>& all, const std::string& name) {
  std::vector<qumoc::Command> out;
  for (const auto& c : all) {
    if (c.name == name) out.push_back(c);
  }
  return out;
}

TEST_F(PrinterDcShapes, EachFigureReachesTheStreamAsItsShape) {
  // A closed rectangle filled in black, without a pen: the rectangle command.
  SelectObject(dc_, GetStockObject(NULL_PEN));
  SelectObject(dc_, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(Rectangle(dc_, 100, 100, 301, 201));
  auto rungs = winplat::testing::take_rung_log();
  ASSERT_EQ(rungs.size(), 1u);
  EXPECT_EQ(rungs[0].hook, static_cast<ULONG>(INDEX_DrvFillPath));
  EXPECT_EQ(rungs[0].answer, 1u);
  const auto only_rectangle = finish();
  ASSERT_EQ(only_rectangle.size(), 1u);
  EXPECT_EQ(only_rectangle[0].name, "rectangle");
}

TEST_F(PrinterDcShapes, WindingPolygonsCurvesAndLongLinesKeepTheirForm) {
  SelectObject(dc_, GetStockObject(NULL_PEN));
  SelectObject(dc_, GetStockObject(BLACK_BRUSH));
  SetPolyFillMode(dc_, WINDING);
  const POINT star[] = {{500, 100}, {560, 280}, {410, 170}, {590, 170}, {440, 280}};
  EXPECT_TRUE(Polygon(dc_, star, 5));
  SelectObject(dc_, GetStockObject(BLACK_PEN));
  const POINT curve[] = {{700, 100}, {800, 100}, {900, 200}, {900, 300}};
  EXPECT_TRUE(PolyBezier(dc_, curve, 4));
  std::vector<POINT> zigzag;
  for (LONG i = 0; i < 2500; ++i) zigzag.push_back({(i % 400) + i / 400, 1000 + (i % 2) * 10});
  EXPECT_TRUE(Polyline(dc_, zigzag.data(), static_cast<int>(zigzag.size())));
  // Every figure was the driver's at the first rung.
  for (const auto& r : winplat::testing::take_rung_log()) {
    EXPECT_EQ(r.rung, Rung::Hook);
    EXPECT_EQ(r.answer, 1u);
  }
  const auto drawn = finish();

  const auto curves = named(drawn, "curved path");
  ASSERT_EQ(curves.size(), 1u);
  EXPECT_EQ(curves[0].value("closed"), 0);
  EXPECT_EQ(curves[0].segment_types, (std::vector<std::uint8_t>{1}));  // one Bezier

  const auto polygons = named(drawn, "polygon");
  ASSERT_GE(polygons.size(), 3u);
  // The star first: closed, five points, filled by the non-zero rule without an outline.
  EXPECT_EQ(polygons[0].value("closed"), 1);
  EXPECT_EQ(polygons[0].points.size(), 5u);
  EXPECT_EQ(polygons[0].value("paint"), 2);
  // Then the polyline in open pieces, each starting where the last one ended.
  std::size_t points = 0;
  for (std::size_t k = 1; k < polygons.size(); ++k) {
    EXPECT_EQ(polygons[k].value("closed"), 0);
    points += polygons[k].points.size();
    if (k > 1) {
      EXPECT_EQ(polygons[k - 1].points.back().x, polygons[k].points.front().x) << k;
      EXPECT_EQ(polygons[k - 1].points.back().y, polygons[k].points.front().y) << k;
    }
  }
  EXPECT_EQ(points, 2500u + (polygons.size() - 1) - 1);
}

TEST_F(PrinterDcShapes, AFillOfTwoFiguresReachesThePageAsARegionFill) {
  SelectObject(dc_, GetStockObject(NULL_PEN));
  SelectObject(dc_, GetStockObject(BLACK_BRUSH));
  const POINT points[] = {{100, 400}, {200, 400}, {150, 480}, {300, 400}, {400, 400}, {350, 480}};
  const INT counts[] = {3, 3};
  // The driver takes one figure a fill; the engine then hands it the figures' dots as a
  // source-free blit through their region.
  EXPECT_TRUE(PolyPolygon(dc_, points, counts, 2));
  std::vector<std::pair<Rung, ULONG>> rungs;
  for (const auto& r : winplat::testing::take_rung_log()) {
    EXPECT_EQ(r.call, DrawCall::Fill);
    rungs.emplace_back(r.rung, r.answer);
  }
  EXPECT_EQ(rungs, (std::vector<std::pair<Rung, ULONG>>{{Rung::Hook, 0u}, {Rung::Region, 1u}}));
  EXPECT_FALSE(finish().empty());
}

// ---- A page of shapes, printed and drawn on a memory DC ---------------------------------------

// What one figure of the page did: whether its call succeeded, and the engine's rungs for it.
struct FigureDone {
  std::string name;
  bool done = false;
  std::vector<std::pair<Rung, ULONG>> rungs;
};

// What the application draws, in device dots from the printable area's corner.
std::vector<FigureDone> draw_page_of_shapes(HDC dc) {
  std::vector<FigureDone> figures;
  winplat::testing::take_rung_log();
  const auto check = [&](BOOL done, const char* name) {
    FigureDone f{name, done != FALSE, {}};
    for (const auto& r : winplat::testing::take_rung_log()) f.rungs.emplace_back(r.rung, r.answer);
    figures.push_back(f);
  };
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HGDIOBJ old_brush = SelectObject(dc, obj(blue));
  check(Rectangle(dc, 50, 50, 250, 150), "solid box");

  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(255, 0, 0));
  SelectObject(dc, obj(hatch));
  SetPolyFillMode(dc, WINDING);
  const POINT star[] = {{400, 30}, {460, 210}, {310, 100}, {490, 100}, {340, 210}};
  check(Polygon(dc, star, 5), "hatched star");

  WORD rows[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F};
  HBITMAP checks = CreateBitmap(8, 8, 1, 1, rows);
  HBRUSH pattern = CreatePatternBrush(checks);
  SelectObject(dc, obj(pattern));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  check(Rectangle(dc, 550, 50, 750, 150), "pattern box");

  LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
  HPEN dashed = ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 12, &lb, 0, nullptr);
  HGDIOBJ old_pen = SelectObject(dc, obj(dashed));
  MoveToEx(dc, 50, 260, nullptr);
  check(LineTo(dc, 750, 260), "dashed wide line");
  SelectObject(dc, old_pen);

  HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
  SelectObject(dc, obj(red));
  SetROP2(dc, R2_XORPEN);
  MoveToEx(dc, 30, 30, nullptr);
  check(LineTo(dc, 270, 170), "XOR line");
  SetROP2(dc, R2_COPYPEN);
  SelectObject(dc, GetStockObject(BLACK_PEN));

  HRGN oval = CreateEllipticRgn(200, 400, 600, 600);
  SelectClipRgn(dc, oval);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  check(Rectangle(dc, 150, 380, 400, 620), "clipped box");
  SelectClipRgn(dc, nullptr);

  SelectObject(dc, old_brush);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  for (HGDIOBJ o : {obj(blue), obj(hatch), obj(pattern), obj(checks), obj(dashed), obj(red), obj(oval)}) {
    DeleteObject(o);
  }
  return figures;
}

bool dark(const qumoc::Colour& c) { return c.red < 64 && c.green < 64 && c.blue < 64; }

// The printer's stream holds the page turned into the printer's orientation: Letter is fed
// long edge first, so model A turns a portrait page a quarter (x' = y, y' = W - 1 - x). The
// renderer lays the sheet by the feed, and the memory DC's dots are looked up through the
// same turn.
TEST_F(PrinterDcShapes, APageOfShapesPrintsAsTheMemoryDcDrawsIt) {
  const print_host::PageFrame frame{GetDeviceCaps(dc_, HORZRES), GetDeviceCaps(dc_, VERTRES), 90};
  ASSERT_EQ(frame.width, 4800);
  ASSERT_EQ(frame.height, 6336);
  const std::vector<FigureDone> figures = draw_page_of_shapes(dc_);

  // The host's log of the figures given back: the dashed wide line is refused as a stroke and
  // as its widened outline, and reaches the page as a region fill through DrvBitBlt; every
  // other figure is drawn by its own hook.
  using Rungs = std::vector<std::pair<Rung, ULONG>>;
  for (const FigureDone& f : figures) {
    EXPECT_TRUE(f.done) << f.name;
    if (f.name == "dashed wide line") {
      EXPECT_EQ(f.rungs, (Rungs{{Rung::Hook, 0u}, {Rung::Widened, 0u}, {Rung::Region, 1u}}));
    } else {
      ASSERT_FALSE(f.rungs.empty()) << f.name;
      EXPECT_EQ(f.rungs.back(), (std::pair<Rung, ULONG>{Rung::Hook, 1u})) << f.name;
    }
  }

  ASSERT_GT(EndPage(dc_), 0);
  ASSERT_GT(EndDoc(dc_), 0);
  ASSERT_TRUE(DeleteDC(dc_));
  dc_ = nullptr;
  const auto bytes = root_.job_bytes(kPrinter, static_cast<DWORD>(job_));
  const qumoc::RenderedStream printed = qumoc::render_stream(bytes);
  ASSERT_EQ(printed.rasters.size(), 1u);
  const qumoc::PageRaster& page = printed.rasters[0];
  ASSERT_EQ(page.width(), 6600) << "Letter at 600 dpi, long edge first";
  ASSERT_EQ(page.height(), 5100);

  // The same calls on a memory DC as large as the part of the page they reach.
  constexpr int kWidth = 800;
  constexpr int kHeight = 650;
  print_host::ReferenceSurface surface(kWidth, kHeight);
  ASSERT_TRUE(surface.ok());
  for (const FigureDone& f : draw_page_of_shapes(surface.dc())) EXPECT_TRUE(f.done) << f.name;
  const qumoc::PageRaster reference = surface.raster(600);

  std::size_t compared = 0;
  std::size_t differ = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      ++compared;
      const qumoc::Colour want = reference.dot(x, y);
      const qumoc::Colour got = print_host::printed_dot(page, frame, x, y);
      const bool same = std::abs(got.red - want.red) < 64 && std::abs(got.green - want.green) < 64 &&
                        std::abs(got.blue - want.blue) < 64;
      differ += same ? 0 : 1;
    }
  }
  // Key dots, on both: inside the blue box; the XOR line across white paper (red XOR white is
  // cyan); inside the pattern box a dot of each colour of its 8 x 8 checks; the black box's
  // dot inside the elliptic clip; a dot of the box that the ellipse cuts off (white).
  const auto both = [&](int x, int y) {
    return std::pair<qumoc::Colour, qumoc::Colour>{reference.dot(x, y), print_host::printed_dot(page, frame, x, y)};
  };
  EXPECT_EQ(both(100, 120).first, (qumoc::Colour{0, 0, 255}));
  EXPECT_EQ(both(100, 120).second, (qumoc::Colour{0, 0, 255}));
  EXPECT_EQ(both(300, 500).first, (qumoc::Colour{0, 0, 0}));
  EXPECT_TRUE(dark(both(300, 500).second));
  EXPECT_EQ(both(160, 390).first, (qumoc::Colour{255, 255, 255}));
  EXPECT_EQ(both(160, 390).second, (qumoc::Colour{255, 255, 255}));
  EXPECT_EQ(both(30, 30).first, (qumoc::Colour{0, 255, 255}));
  EXPECT_EQ(both(30, 30).second, (qumoc::Colour{0, 255, 255}));
  // The dashed line, given back and printed as a region fill: a dash and, past it, a gap.
  EXPECT_TRUE(dark(both(60, 260).first));
  EXPECT_TRUE(dark(both(60, 260).second));
  // Edges may fall a dot apart where the printer and the memory DC round a figure's edge
  // differently, and the hatched star differs inside: the printer's hatch is drawn at its
  // resolution with wider spacing than the memory DC's 8-dot hatch. Both stay well below the
  // bound; a misplaced or missing figure does not.
  const double share = static_cast<double>(differ) / static_cast<double>(compared);
  std::printf("differing dots: %zu of %zu (%.4f)\n", differ, compared, share);
  EXPECT_LT(share, 0.02);
}

// ---- Binary raster operations over a transparent background ---------------------------------

// One row per binary raster operation, 60 dots apart: a blue ground under the left half, then,
// with the background mode transparent, a red line across the row and a green box across the
// ground's edge, both in the row's operation.
struct MixRow {
  const char* name;
  int rop2;
};
constexpr MixRow kMixRows[] = {
    {"XOR", R2_XORPEN}, {"NOT XOR", R2_NOTXORPEN}, {"mask", R2_MASKPEN}, {"merge", R2_MERGEPEN},
    {"invert", R2_NOT}, {"not copy", R2_NOTCOPYPEN}, {"nothing", R2_NOP}, {"copy", R2_COPYPEN},
};
constexpr int row_top(int row) { return 40 + 60 * row; }

std::vector<FigureDone> draw_transparent_mixes(HDC dc) {
  std::vector<FigureDone> figures;
  const auto check = [&](BOOL done, const std::string& name) { figures.push_back({name, done != FALSE, {}}); };
  HBRUSH blue = CreateSolidBrush(RGB(0, 128, 255));
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  HPEN red = CreatePen(PS_SOLID, 0, RGB(255, 0, 0));
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, obj(blue));
  check(Rectangle(dc, 50, 30, 351, 40 + 60 * 8), "blue ground");
  SetBkMode(dc, TRANSPARENT);
  for (int row = 0; row < static_cast<int>(std::size(kMixRows)); ++row) {
    const int top = row_top(row);
    SetROP2(dc, kMixRows[row].rop2);
    SelectObject(dc, obj(red));
    MoveToEx(dc, 30, top + 10, nullptr);
    check(LineTo(dc, 670, top + 10), std::string(kMixRows[row].name) + " line");
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, obj(green));
    check(Rectangle(dc, 300, top + 25, 401, top + 51), std::string(kMixRows[row].name) + " box");
  }
  SetROP2(dc, R2_COPYPEN);
  SetBkMode(dc, OPAQUE);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ o : {obj(blue), obj(green), obj(red)}) DeleteObject(o);
  return figures;
}

TEST_F(PrinterDcShapes, EveryRasterOperationOverATransparentBackgroundPrintsAsTheMemoryDcDrawsIt) {
  const print_host::PageFrame frame{GetDeviceCaps(dc_, HORZRES), GetDeviceCaps(dc_, VERTRES), 90};
  for (const FigureDone& f : draw_transparent_mixes(dc_)) EXPECT_TRUE(f.done) << f.name;
  ASSERT_GT(EndPage(dc_), 0);
  ASSERT_GT(EndDoc(dc_), 0);
  ASSERT_TRUE(DeleteDC(dc_));
  dc_ = nullptr;
  qumoc::RenderOptions options;
  options.sheet = qumoc::SheetLayout::ByFeed;
  // The models' printers draw bands of 128 rows, in order: the ground under the lines spans
  // several.
  options.band_height = 128;
  const qumoc::RenderedStream printed = qumoc::render_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job_)), options);
  ASSERT_EQ(printed.rasters.size(), 1u);
  const qumoc::PageRaster& page = printed.rasters[0];

  constexpr int kWidth = 700;
  constexpr int kHeight = 40 + 60 * 8 + 10;
  print_host::ReferenceSurface surface(kWidth, kHeight);
  ASSERT_TRUE(surface.ok());
  for (const FigureDone& f : draw_transparent_mixes(surface.dc())) EXPECT_TRUE(f.done) << f.name;
  const qumoc::PageRaster reference = surface.raster(600);

  // In each row, the line and the box over paper and over the ground; the expected colours are
  // the operation worked by hand on red (FF0000) or green (00FF00) against white paper (FFFFFF)
  // and the blue ground (0080FF).
  struct Probe {
    int x, dy;
    qumoc::Colour want[std::size(kMixRows)];
  };
  const Probe probes[] = {
      {600, 10, {{0, 255, 255}, {255, 0, 0}, {255, 0, 0}, {255, 255, 255}, {0, 0, 0}, {0, 255, 255}, {255, 255, 255}, {255, 0, 0}}},
      {100, 10, {{255, 128, 255}, {0, 127, 0}, {0, 0, 0}, {255, 128, 255}, {255, 127, 0}, {0, 255, 255}, {0, 128, 255}, {255, 0, 0}}},
      {380, 40, {{255, 0, 255}, {0, 255, 0}, {0, 255, 0}, {255, 255, 255}, {0, 0, 0}, {255, 0, 255}, {255, 255, 255}, {0, 255, 0}}},
      {320, 40, {{0, 127, 255}, {255, 128, 0}, {0, 128, 0}, {0, 255, 255}, {255, 127, 0}, {255, 0, 255}, {0, 128, 255}, {0, 255, 0}}},
  };
  for (int row = 0; row < static_cast<int>(std::size(kMixRows)); ++row) {
    for (const Probe& p : probes) {
      const int y = row_top(row) + p.dy;
      SCOPED_TRACE(std::string(kMixRows[row].name) + " at " + std::to_string(p.x) + ", " + std::to_string(y));
      EXPECT_EQ(reference.dot(p.x, y), p.want[row]);
      EXPECT_EQ(print_host::printed_dot(page, frame, p.x, y), p.want[row]);
    }
  }
  std::size_t differ = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const qumoc::Colour want = reference.dot(x, y);
      const qumoc::Colour got = print_host::printed_dot(page, frame, x, y);
      differ += std::abs(got.red - want.red) < 64 && std::abs(got.green - want.green) < 64 &&
                        std::abs(got.blue - want.blue) < 64
                    ? 0
                    : 1;
    }
  }
  EXPECT_LT(static_cast<double>(differ) / (kWidth * kHeight), 0.01);
}

}  // namespace
