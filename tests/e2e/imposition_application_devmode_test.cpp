// Booklets and posters that an application's DEVMODE asks for with values no page of the
// driver would store: each job prints the sheets its repaired settings describe, or fails at
// StartDocW with ERROR_INVALID_PARAMETER and spools nothing. Never a job that hangs, runs
// away, prints nothing while every call succeeds, or blames memory.
#include "printing.h"
#include "qumoc/decoder.h"
#include "qumoc/render.h"
#include "rules/driver_devmode.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Application Imposition";
constexpr SHORT kA4 = 9;
constexpr SHORT kA6 = 70;
constexpr SHORT kPostcard = 43;
constexpr SHORT kUserSize = 256;
// The printable area of A4 at 600 dpi (height x width, dots) on both models.
constexpr SHORT kA4ImageHeight = 6752;
constexpr SHORT kA4ImageWidth = 4672;

struct Case {
  const char* name;
  std::function<void(DRIVER_DEVMODE&)> set;
  int pages;           // printed by the application
  std::size_t sheets;  // sheet sides in the stream; 0: StartDocW refuses the job
  const char* paper;   // of every sheet side
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A booklet of one sheet (bundle 0): two pages on its front and back.
void booklet(DRIVER_DEVMODE& d) {
  d.dmpBooklet = 1;
  d.dmpBookletBundle = 0;
  d.dmpBookletEdge = 1;
  d.dmpBookletPaper = kA4;
}

void gutter(DRIVER_DEVMODE& d, SHORT paper, BYTE millimetres) {
  booklet(d);
  d.dmpBookletPaper = paper;
  d.dmpBookletGutterOn = 1;
  d.dmpBookletGutter = millimetres;
}

void free_tiling(DRIVER_DEVMODE& d, BYTE mode, SHORT across, SHORT down) {
  d.dmpPoster = mode;
  d.dmpPosterOverlap800 = across;
  d.dmpPosterOverlap = down;
}

// Pages of text and a black square at their top left. A sheet the poster cannot use is the
// locale's paper, Letter on this machine. Free tiling of the job's own A4 page on A4 or Letter
// sheets takes 2 x 2 of them: each steps its printable area less 15 mm, short of the page's.
const Case kCases[] = {
    {"BookletGutter150", [](DRIVER_DEVMODE& d) { gutter(d, kA4, 150); }, 2, 2, "A4"},
    {"BookletGutter255", [](DRIVER_DEVMODE& d) { gutter(d, kA4, 255); }, 2, 2, "A4"},
    // The printer feeds the postcard as its A6 paper code.
    {"PostcardBookletGutter99", [](DRIVER_DEVMODE& d) { gutter(d, kPostcard, 99); }, 2, 2, "A6"},
    {"A6BookletGutter99", [](DRIVER_DEVMODE& d) { gutter(d, kA6, 99); }, 2, 2, "A6"},
    {"FreeTilingOverlap199", [](DRIVER_DEVMODE& d) { free_tiling(d, 64, 199, 199); }, 1, 4, "A4"},
    {"FreeTilingOverlap300", [](DRIVER_DEVMODE& d) { free_tiling(d, 128, 300, 300); }, 1, 4, "A4"},
    {"FreeTilingNegativeOverlap", [](DRIVER_DEVMODE& d) { free_tiling(d, 64, -32768, -32768); }, 1, 4, "A4"},
    {"FreeTilingOnAUserSizeSheet",
     [](DRIVER_DEVMODE& d) {
       free_tiling(d, 64, 15, 15);
       d.dmpPosterPaper = kUserSize;  // not a poster sheet: the locale's paper
     },
     1, 4, "Letter"},
    // The booklet clears the poster, as its page does.
    {"FreeTilingWithABooklet",
     [](DRIVER_DEVMODE& d) {
       booklet(d);
       free_tiling(d, 64, 15, 15);
     },
     2, 2, "A4"},
    // An unknown bundle is the default one of four sheets; its first sheet holds both pages
    // and the sheets beyond the document end the bundle.
    {"BookletBundle255",
     [](DRIVER_DEVMODE& d) {
       booklet(d);
       d.dmpBookletBundle = 255;
       d.dmpBooklet967 = 1;
     },
     2, 2, "A4"},
    // A source of twice A4 each way: 3 x 3 sheets at the 15 mm the overlap is held to.
    {"FreeTilingOfTwiceA4Overlap198",
     [](DRIVER_DEVMODE& d) {
       free_tiling(d, 64, 198, 15);
       d.dmpPosterSourceSize[2] = 2 * kA4ImageHeight;
       d.dmpPosterSourceSize[3] = 2 * kA4ImageWidth;
     },
     1, 9, "A4"},
    {"FourSheetPosterOverlap199", [](DRIVER_DEVMODE& d) { free_tiling(d, 4, 199, 199); }, 1, 4, "A4"},
    {"FourSheetPosterOnAUserSizeSheet",
     [](DRIVER_DEVMODE& d) {
       d.dmpPoster = 4;
       d.dmpPosterPaper = kUserSize;
     },
     1, 4, "Letter"},
    {"NineSheetPosterOnAUserSizeSheet",
     [](DRIVER_DEVMODE& d) {
       d.dmpPoster = 9;
       d.dmpPosterPaper = kUserSize;
     },
     1, 9, "Letter"},
    // Booklet flags other than "on" (bit 0) and the page's box (bit 7) are dropped.
    {"BookletFlags2", [](DRIVER_DEVMODE& d) { d.dmpBooklet = 2; }, 2, 2, "A4"},
    {"BookletFlags4", [](DRIVER_DEVMODE& d) { d.dmpBooklet = 4; }, 2, 2, "A4"},
    {"BookletFlags128", [](DRIVER_DEVMODE& d) { d.dmpBooklet = 128; }, 2, 2, "A4"},
    {"BookletFlags130", [](DRIVER_DEVMODE& d) { d.dmpBooklet = 130; }, 2, 2, "A4"},
    // The booklet clears reverse order: one booklet sheet, front and back.
    {"BookletInReverseOrder",
     [](DRIVER_DEVMODE& d) {
       booklet(d);
       d.dmpOutputFlagR = 1;
     },
     2, 2, "A4"},
};

class ImpositionApplicationDevmode : public ::testing::TestWithParam<std::tuple<DriverModel, Case>> {
 protected:
  void SetUp() override {
    package_ = winplat::testing::driver_package(std::get<0>(GetParam()));
    root_.install_driver(package_, kPrinter);
    record_ = e2e::default_record(root_, kPrinter, package_.constraint_engine_name);
    ASSERT_EQ(record_.size(), sizeof(DRIVER_DEVMODE));
    DRIVER_DEVMODE& d = *reinterpret_cast<DRIVER_DEVMODE*>(record_.data());
    d.dmFields |= DM_PAPERSIZE;
    d.dmPaperSize = kA4;
    d.dmpPosterPaper = kA4;
    d.dmpBookletPaper = kA4;
  }

  MachineRoot root_;
  winplat::testing::DriverPackage package_;
  std::vector<BYTE> record_;
};

TEST_P(ImpositionApplicationDevmode, PrintsTheRepairedSettingsOrRefusesAtTheStart) {
  const Case& c = std::get<1>(GetParam());
  c.set(*reinterpret_cast<DRIVER_DEVMODE*>(record_.data()));
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record_.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Imposed";
  SetLastError(ERROR_SUCCESS);
  const int job = StartDocW(dc, &doc);
  if (c.sheets == 0) {
    EXPECT_LE(job, 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(root_.job_ids(kPrinter).empty()) << "a refused job spools nothing";
    return;
  }
  ASSERT_GT(job, 0) << GetLastError();
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  for (int page = 1; page <= c.pages; ++page) {
    EXPECT_GT(StartPage(dc), 0) << GetLastError();
    EXPECT_TRUE(TextOutW(dc, 600, 900, u"Imposed page text", 17));
    EXPECT_TRUE(Rectangle(dc, 200, 200, 401, 401));
    EXPECT_GT(EndPage(dc), 0) << GetLastError();
  }
  ASSERT_GT(EndDoc(dc), 0) << GetLastError();
  ASSERT_TRUE(DeleteDC(dc));

  const std::vector<BYTE> bytes = root_.job_bytes(kPrinter, static_cast<DWORD>(job));
  const qumoc::Stream stream = qumoc::decode_stream(bytes);
  const std::string listing = qumoc::render_listing(stream);
  ASSERT_TRUE(stream.clean()) << listing;
  // Each page's square lands on one sheet side only: every tile shows its own piece of the page.
  std::size_t squares = 0;
  for (const qumoc::Copy& copy : stream.copies) {
    for (const qumoc::Command& command : copy.commands) {
      if ((command.name == "rectangle" || command.name == "polygon") && command.value("paint") != 3) ++squares;
    }
  }
  EXPECT_EQ(squares, static_cast<std::size_t>(c.pages)) << listing;

  // The sides as the printer draws them: of the expected paper, each band where it belongs.
  std::vector<qumoc::RenderedPage> sides;
  qumoc::PageRenderer renderer(qumoc::RenderOptions{},
                               [&](const qumoc::RenderedPage& page, qumoc::PageWindows&) { sides.push_back(page); });
  qumoc::StreamDecoder decoder(renderer);
  decoder.feed(bytes);
  decoder.finish();
  ASSERT_EQ(sides.size(), c.sheets) << listing;
  for (const qumoc::RenderedPage& side : sides) {
    SCOPED_TRACE("side " + std::to_string(side.number));
    EXPECT_EQ(side.paper, c.paper);
    EXPECT_FALSE(side.bands_unknown);
    EXPECT_FALSE(side.cut);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BothModels, ImpositionApplicationDevmode,
    ::testing::Combine(::testing::Values(DriverModel::A, DriverModel::B), ::testing::ValuesIn(kCases)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == DriverModel::A ? "ModelA" : "ModelB") + "_" +
             std::get<1>(info.param).name;
    });

}  // namespace
