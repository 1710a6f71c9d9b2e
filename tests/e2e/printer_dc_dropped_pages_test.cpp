// Odd or even pages only: the pages the job leaves out never reach the printer, and whatever an
// application draws on them succeeds, as on any page (the application cannot know which pages
// the settings drop).
#include "document.h"
#include "every_call.h"
#include "page_compare.h"
#include "print_document.h"
#include "printing.h"
#include "qumoc/render.h"
#include "qumoc/stream_decoder.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Dropped Pages";
constexpr SHORT kA4 = 9;
constexpr BYTE kEvenPagesOnly = 0x10;  // the private duplex bit that drops the odd pages

// On an even page: as many black squares as the page's number over two, so that the stream shows
// which pages arrived.
void mark_page(HDC dc, int page, print_host::CallLog& log) {
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  for (int k = 0; k < page / 2; ++k) {
    const int left = 200 + 300 * k;
    log.note(page, "mark", Rectangle(dc, left, 200, left + 200, 400), RECT{left, 200, left + 200, 400});
  }
}

// With banding off (the driver's hooks draw) and on (the engine draws into the driver's band bitmap).
class PrinterDcDroppedPages : public ::testing::TestWithParam<BYTE> {};

TEST_P(PrinterDcDroppedPages, EveryCallOnADroppedPageSucceedsAndOnlyTheKeptPagesPrint) {
  MachineRoot root;
  const winplat::testing::DriverPackage package = winplat::testing::driver_package(DriverModel::A);
  root.install_driver(package, kPrinter);
  std::vector<BYTE> record = e2e::default_record(root, kPrinter, package.constraint_engine_name);
  ASSERT_FALSE(record.empty());
  auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  dm.dmFields |= DM_PAPERSIZE;
  dm.dmPaperSize = kA4;
  dm.dmDuplex = 0;
  dm.dmpDuplex = kEvenPagesOnly;
  dm.dmpEtc758 = GetParam();

  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
  ASSERT_NE(dc, nullptr) << GetLastError();
  ASSERT_EQ((GetDeviceCaps(dc, RASTERCAPS) & RC_BANDING) != 0, GetParam() != 0);
  const print_host::PageGeometry geometry = print_host::printer_geometry(dc);
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"dropped";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  print_host::CallLog log;
  constexpr int kPages = 4;
  for (int page = 1; page <= kPages; ++page) {
    ASSERT_GT(StartPage(dc), 0) << page;
    if (page % 2 == 1) {
      // Every kind of call the engine hands the driver: the document's three pages and more.
      for (int part = 1; part <= print_host::kDocumentPages; ++part) {
        print_host::CallLog part_log;
        print_host::draw_document_page(dc, part, geometry, part_log);
        for (const print_host::CallResult& c : part_log.calls()) {
          EXPECT_TRUE(c.done) << "page " << page << ": " << c.figure << " failed with error " << c.error;
        }
      }
      e2e::draw_every_call(dc, page, log);
    } else {
      mark_page(dc, page, log);
    }
    ASSERT_GT(EndPage(dc), 0) << page << ": " << GetLastError();
  }
  for (const print_host::CallResult& c : log.failed()) {
    ADD_FAILURE() << "page " << c.page << ": " << c.figure << " failed with error " << c.error;
  }
  ASSERT_GT(EndDoc(dc), 0) << GetLastError();
  ASSERT_TRUE(DeleteDC(dc));

  const std::vector<BYTE> bytes = root.job_bytes(kPrinter, static_cast<DWORD>(job));
  const qumoc::Stream stream = qumoc::decode_stream(bytes);
  ASSERT_TRUE(stream.clean()) << stream.problems[0].message;
  // Pages 2 and 4 only, each with its own marks and nothing else: the dark dots are the marks'.
  struct Printed {
    std::size_t dark = 0;
    bool first_mark = false;
    bool second_mark = false;
  };
  std::vector<Printed> printed;
  qumoc::RenderOptions options;
  options.sheet = qumoc::SheetLayout::ByFeed;
  qumoc::PageRenderer renderer(options, [&](const qumoc::RenderedPage& page, const qumoc::PageRaster& raster) {
    const print_host::PageFrame frame{geometry.width, geometry.height, print_host::rotation_between(geometry, page)};
    const auto black = [](const qumoc::Colour& c) { return c.red < 64 && c.green < 64 && c.blue < 64; };
    Printed p;
    // Every fourth dot each way: enough to see any figure besides the marks.
    for (int y = 0; y < raster.height(); y += 4) {
      for (int x = 0; x < raster.width(); x += 4) p.dark += black(raster.dot(x, y)) ? 1 : 0;
    }
    p.first_mark = black(print_host::printed_dot(raster, frame, 300, 300));
    p.second_mark = black(print_host::printed_dot(raster, frame, 600, 300));
    printed.push_back(p);
  });
  qumoc::StreamDecoder decoder(renderer);
  decoder.feed(bytes);
  decoder.finish();
  ASSERT_EQ(printed.size(), 2u);
  constexpr std::size_t kMark = 50 * 50;  // a mark's dots, sampled
  EXPECT_TRUE(printed[0].first_mark);
  EXPECT_FALSE(printed[0].second_mark);
  EXPECT_NEAR(static_cast<double>(printed[0].dark), kMark, kMark * 0.05);
  EXPECT_TRUE(printed[1].first_mark);
  EXPECT_TRUE(printed[1].second_mark);
  EXPECT_NEAR(static_cast<double>(printed[1].dark), 2 * kMark, kMark * 0.1);
}

INSTANTIATE_TEST_SUITE_P(Banding, PrinterDcDroppedPages, ::testing::Values(BYTE{0}, BYTE{1}),
                         [](const ::testing::TestParamInfo<BYTE>& info) {
                           return std::string(info.param != 0 ? "Banded" : "Plain");
                         });

}  // namespace
