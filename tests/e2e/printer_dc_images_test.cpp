// The demo document's page of images printed through a printer DC on model A: every blit an
// application makes (StretchDIBits of 24-bit, palette, two-colour and bit-field DIBs, a run-length
// coded DIB through SetDIBitsToDevice, a one-bit tile from a memory DC, MaskBlt, PatBlt with a
// hatch and a pattern brush) prints, by the route the engine should take, as the memory DC draws
// the same calls.
#include "document.h"
#include "page_compare.h"
#include "print_document.h"
#include "printing.h"
#include "qumoc/render.h"

#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/printer_drawing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;
using winplat::testing::Rung;

constexpr char16_t kPrinter[] = u"QUMO-C Images";
constexpr SHORT kA4 = 9;
constexpr int kImagePage = 3;

// The page printed on its own, its calls as logged, and the page as the renderer draws it in the
// application's frame beside the memory DC's drawing of the same calls.
struct PrintedImages {
  print_host::PageGeometry geometry;
  print_host::CallLog log;
  qumoc::PageRaster printed;
  qumoc::PageRaster reference;
};

class PrinterDcImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    page_ = new PrintedImages(print_page());
  }
  static void TearDownTestSuite() {
    delete page_;
    page_ = nullptr;
  }

  static PrintedImages print_page() {
    PrintedImages out;
    const winplat::testing::RungLogOn rung_log;
    MachineRoot root;
    const winplat::testing::DriverPackage package = winplat::testing::driver_package(DriverModel::A);
    root.install_driver(package, kPrinter);
    std::vector<BYTE> record = e2e::default_record(root, kPrinter, package.constraint_engine_name);
    EXPECT_FALSE(record.empty());
    if (record.empty()) return out;
    auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
    dm.dmFields |= DM_PAPERSIZE;
    dm.dmPaperSize = kA4;
    dm.dmpNupPaper = kA4;
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    EXPECT_NE(dc, nullptr);
    if (dc == nullptr) return out;
    out.geometry = print_host::printer_geometry(dc);
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"images";
    const int job = StartDocW(dc, &doc);
    EXPECT_GT(job, 0);
    EXPECT_GT(StartPage(dc), 0);
    winplat::testing::take_rung_log();
    print_host::draw_document_page(dc, kImagePage, out.geometry, out.log);
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));

    const qumoc::RenderedStream rendered = qumoc::render_stream(root.job_bytes(kPrinter, static_cast<DWORD>(job)));
    EXPECT_TRUE(rendered.problems.empty()) << rendered.problems[0].message;
    EXPECT_EQ(rendered.rasters.size(), 1u);
    if (rendered.rasters.size() != 1) return out;
    const print_host::PageFrame frame{out.geometry.width, out.geometry.height,
                                      print_host::rotation_between(out.geometry, rendered.pages[0])};
    out.printed = print_host::application_page(rendered.rasters[0], frame);

    print_host::ReferenceSurface surface(out.geometry.width, out.geometry.height);
    EXPECT_TRUE(surface.ok());
    print_host::CallLog reference_log;
    print_host::draw_document_page(surface.dc(), kImagePage, out.geometry, reference_log);
    EXPECT_TRUE(reference_log.failed().empty());
    out.reference = surface.raster(out.geometry.dpi);
    return out;
  }

  static PrintedImages* page_;
};

PrintedImages* PrinterDcImages::page_ = nullptr;

void EveryCallPrints(const PrintedImages* page_) {
  ASSERT_EQ(page_->geometry.dpi, 600);
  EXPECT_FALSE(page_->log.calls().empty());
  for (const print_host::CallResult& call : page_->log.failed()) {
    ADD_FAILURE() << call.figure << " failed with error " << call.error;
  }
}

// Each image reaches the driver by its own hook and the driver takes it there: scaled DIBs as
// stretches, dot-for-dot copies as copies, masked and pattern blits as bit-block transfers.
void EachImageTakesItsRoute(const PrintedImages* page_) {
  struct Route {
    const char* figure;
    ULONG hook;
  };
  const Route routes[] = {
      {"24-bit gradient", INDEX_DrvStretchBlt},      {"8-bit palette logo", INDEX_DrvStretchBlt},
      {"1-bit tile 1", INDEX_DrvCopyBits},           {"two-colour image", INDEX_DrvStretchBlt},
      {"5-6-5 bit-field bars", INDEX_DrvStretchBlt}, {"RLE8 bitmap", INDEX_DrvCopyBits},
      {"MaskBlt diamond", INDEX_DrvBitBlt},          {"PatBlt hatch", INDEX_DrvBitBlt},
      {"PatBlt pattern brush", INDEX_DrvBitBlt},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.figure);
    const print_host::CallResult* call = nullptr;
    for (const auto& c : page_->log.calls()) {
      if (c.figure == route.figure) call = &c;
    }
    ASSERT_NE(call, nullptr);
    std::vector<std::pair<Rung, ULONG>> rungs;
    for (const auto& r : call->rungs) rungs.emplace_back(r.rung, r.hook);
    EXPECT_EQ(rungs, (std::vector<std::pair<Rung, ULONG>>{{Rung::Hook, route.hook}}));
    ASSERT_FALSE(call->rungs.empty());
    EXPECT_EQ(call->rungs[0].answer, 1u);
  }
}

// A dot of each image, on the printed page and on the reference: the colour the application
// gave it. Positions are the image cells' (thousandths of the page) and the dots of the source
// images they scale.
void KeyDotsOfEveryImageHaveTheirColours(const PrintedImages* page_) {
  const int width = page_->geometry.width;
  const int height = page_->geometry.height;
  ASSERT_GT(width, 0);
  ASSERT_EQ(page_->printed.width(), width);
  struct Cell {
    int left, top, right, bottom;
  };
  // The dot at the centre of source dot (sx, sy) of an image of sw x sh scaled into the cell.
  const auto at = [&](Cell c, int sw, int sh, int sx, int sy) {
    const long long l = 1LL * width * c.left / 1000, r = 1LL * width * c.right / 1000;
    const long long t = 1LL * height * c.top / 1000, b = 1LL * height * c.bottom / 1000;
    return std::pair<int, int>{static_cast<int>(l + (r - l) * (2 * sx + 1) / (2 * sw)),
                               static_cast<int>(t + (b - t) * (2 * sy + 1) / (2 * sh))};
  };
  const Cell gradient{60, 30, 460, 230}, logo{540, 30, 940, 230}, two{540, 265, 940, 465},
      bars{60, 500, 460, 700}, rle{540, 500, 940, 700}, masked{60, 735, 460, 935};
  struct Probe {
    const char* what;
    std::pair<int, int> dot;
    qumoc::Colour colour;
  };
  // The tile's checks are a tenth of an inch (60 dots). The pattern brush repeats every 8 dots
  // from the page's corner; its DIB is bottom-up, so the top-left 4 x 4 square of each repeat
  // is its second colour.
  const int tile_left = width * 60 / 1000, tile_top = height * 265 / 1000;
  const int pattern_x = width * 900 / 1000 / 8 * 8 + 1, pattern_y = height * 850 / 1000 / 8 * 8 + 1;
  const Probe probes[] = {
      {"gradient, top left", at(gradient, 64, 40, 2, 2), {247, 12, 160}},
      {"gradient, bottom right", at(gradient, 64, 40, 61, 37), {11, 222, 160}},
      {"gradient, middle", at(gradient, 64, 40, 32, 20), {127, 120, 160}},
      {"logo, disc", at(logo, 48, 32, 24, 13), {0xF0, 0x90, 0x20}},
      {"logo, field", at(logo, 48, 32, 44, 2), {0x20, 0x30, 0x80}},
      {"logo, bar", at(logo, 48, 32, 24, 29), {0x20, 0xA0, 0x40}},
      {"logo, corner square", at(logo, 48, 32, 3, 3), {0xFF, 0xFF, 0xFF}},
      {"tile, first check", {tile_left + 30, tile_top + 30}, {0x90, 0x10, 0x20}},
      {"tile, second check", {tile_left + 90, tile_top + 30}, {0xFF, 0xF0, 0xC0}},
      {"tile, second tile", {tile_left + 480 + 30, tile_top + 480 + 90}, {0xFF, 0xF0, 0xC0}},
      {"two colours, top left", at(two, 4, 2, 0, 0), {0xD0, 0x20, 0x20}},
      {"two colours, top right", at(two, 4, 2, 3, 0), {0x20, 0x40, 0xD0}},
      {"two colours, bottom left", at(two, 4, 2, 0, 1), {0x20, 0x40, 0xD0}},
      {"bars, red first", at(bars, 8, 2, 0, 0), {255, 0, 0}},
      {"bars, blue third", at(bars, 8, 2, 2, 0), {0, 0, 255}},
      {"bars, magenta sixth", at(bars, 8, 2, 5, 0), {255, 0, 255}},
      {"bars, black below the red", at(bars, 8, 2, 0, 1), {0, 0, 0}},
      {"run-length, top left", at(rle, 4, 4, 0, 0), {0x10, 0x80, 0x80}},
      {"run-length, top second", at(rle, 4, 4, 1, 0), {0x80, 0x30, 0x70}},
      {"run-length, bottom left", at(rle, 4, 4, 0, 3), {0x40, 0x40, 0x40}},
      {"run-length, bottom right", at(rle, 4, 4, 3, 3), {0xE0, 0xC0, 0x80}},
      {"mask, top of the diamond", at(masked, 1, 8, 0, 1), {0xC0, 0x20, 0x40}},
      {"mask, centre", at(masked, 1, 1, 0, 0), {0xF0, 0xC0, 0x10}},
      {"mask, corner kept", at(masked, 10, 10, 0, 0), {255, 255, 255}},
      {"pattern brush, top left square", {pattern_x, pattern_y}, {0x40, 0xE0, 0xE0}},
      {"pattern brush, top right square", {pattern_x + 4, pattern_y}, {0x30, 0x90, 0x30}},
  };
  const auto near = [](qumoc::Colour a, qumoc::Colour b) {
    return std::abs(a.red - b.red) <= 24 && std::abs(a.green - b.green) <= 24 && std::abs(a.blue - b.blue) <= 24;
  };
  const auto text = [](qumoc::Colour c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
  };
  for (const Probe& p : probes) {
    const qumoc::Colour want = p.colour;
    const qumoc::Colour drawn = page_->reference.dot(p.dot.first, p.dot.second);
    const qumoc::Colour printed = page_->printed.dot(p.dot.first, p.dot.second);
    EXPECT_TRUE(near(drawn, want)) << p.what << ": the memory DC drew " << text(drawn);
    EXPECT_TRUE(near(printed, want)) << p.what << ": printed " << text(printed);
  }
}

// Each image stays in its cell: the frame drawn after it, one dot outside the cell, is black on
// the left and the top, and the paper beyond the cell's right and bottom edges is left white a
// few dots out. (The printer draws an outlined rectangle's right and bottom edges a dot inside
// where the memory DC draws them a dot outside, so those edges are not probed.)
void ImagesStayInTheirCells(const PrintedImages* page_) {
  const int width = page_->geometry.width;
  const int height = page_->geometry.height;
  ASSERT_EQ(page_->printed.width(), width);
  const int cells[][4] = {{60, 30, 460, 230},  {540, 30, 940, 230},  {60, 265, 460, 465},  {540, 265, 940, 465},
                          {60, 500, 460, 700}, {540, 500, 940, 700}, {60, 735, 460, 935}, {540, 735, 940, 935}};
  const auto black = [](qumoc::Colour c) { return c.red < 64 && c.green < 64 && c.blue < 64; };
  for (const auto& c : cells) {
    const int left = width * c[0] / 1000, top = height * c[1] / 1000;
    const int right = width * c[2] / 1000, bottom = height * c[3] / 1000;  // one past the image
    const int mid_x = (left + right) / 2, mid_y = (top + bottom) / 2;
    SCOPED_TRACE(std::to_string(c[0]) + "," + std::to_string(c[1]));
    for (const qumoc::PageRaster* page : {&page_->printed, &page_->reference}) {
      EXPECT_TRUE(black(page->dot(left - 1, mid_y)));
      EXPECT_TRUE(black(page->dot(mid_x, top - 1)));
      EXPECT_EQ(page->dot(left - 3, mid_y), qumoc::kPaper);
      EXPECT_EQ(page->dot(mid_x, top - 3), qumoc::kPaper);
      EXPECT_EQ(page->dot(right + 2, mid_y), qumoc::kPaper);
      EXPECT_EQ(page->dot(mid_x, bottom + 2), qumoc::kPaper);
    }
  }
}

// The hatch is the printer's own pattern, so its dots are not compared one by one: the strip
// prints as a hatch, lines in the brush's colour on white, neither solid nor blank.
void TheHatchStripPrintsAsAHatch(const PrintedImages* page_) {
  const int width = page_->geometry.width;
  const int height = page_->geometry.height;
  ASSERT_EQ(page_->printed.width(), width);
  const int left = width * 540 / 1000, right = width * 940 / 1000;
  const int strip_right = left + (right - left) / 4;
  const int top = height * 735 / 1000, bottom = height * 935 / 1000;
  std::size_t dots = 0, lines = 0, paper = 0;
  for (int y = top + 2; y < bottom - 2; ++y) {
    for (int x = left + 2; x < strip_right - 2; ++x) {
      const qumoc::Colour c = page_->printed.dot(x, y);
      ++dots;
      if (std::abs(c.red - 0x20) <= 48 && std::abs(c.green - 0x60) <= 48 && std::abs(c.blue - 0xC0) <= 48) ++lines;
      if (c == qumoc::kPaper) ++paper;
    }
  }
  ASSERT_GT(dots, 0u);
  EXPECT_GT(lines, dots / 50) << lines << " of " << dots;
  EXPECT_GT(paper, dots / 2) << paper << " of " << dots;
  EXPECT_EQ(lines + paper, dots);
}

// The whole page against the reference, at the demo's comparison (150 dpi, a colour more than
// 64 apart): within the demo's bound for the page of images.
void ThePageDiffersFromItsReferenceByLittle(const PrintedImages* page_) {
  ASSERT_EQ(page_->printed.width(), page_->reference.width());
  const print_host::Difference d = print_host::compare_pages(page_->printed, page_->reference, 150, 64);
  ASSERT_GT(d.compared, 0u);
  std::printf("differing dots at 150 dpi: %zu of %zu (%.4f)\n", d.differing, d.compared, d.share());
  EXPECT_LE(d.share(), 0.03);
}

// The page is printed once (a whole A4 page through the sanitised stack is slow); each check
// above is one part of what it must show.
TEST_F(PrinterDcImages, ThePageOfImagesPrintsAsTheMemoryDcDrawsIt) {
  {
    SCOPED_TRACE("EveryCallPrints");
    EveryCallPrints(page_);
  }
  {
    SCOPED_TRACE("EachImageTakesItsRoute");
    EachImageTakesItsRoute(page_);
  }
  {
    SCOPED_TRACE("KeyDotsOfEveryImageHaveTheirColours");
    KeyDotsOfEveryImageHaveTheirColours(page_);
  }
  {
    SCOPED_TRACE("ImagesStayInTheirCells");
    ImagesStayInTheirCells(page_);
  }
  {
    SCOPED_TRACE("TheHatchStripPrintsAsAHatch");
    TheHatchStripPrintsAsAHatch(page_);
  }
  {
    SCOPED_TRACE("ThePageDiffersFromItsReferenceByLittle");
    ThePageDiffersFromItsReferenceByLittle(page_);
  }
}

}  // namespace
