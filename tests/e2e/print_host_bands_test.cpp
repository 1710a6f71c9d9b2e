// The print host's checks made a band at a time: the printed page read through its turn and
// the reference drawn band by band reduce to the very dots the whole pages reduce to, and a
// single dot changed on the printed page is still seen.
#include "document.h"
#include "page_bands.h"
#include "page_compare.h"
#include "print_document.h"
#include "qumoc/png_writer.h"
#include "qumoc/render.h"

#include <winplat/testing/machine.h>
#include <winplat/testing/printer_drawing.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A page small enough to draw whole in a test, at the printer's resolution, and tall enough
// for several bands.
constexpr print_host::PageGeometry kGeometry{600, 2000, 600};

// The whole reference of a page, drawn at once.
qumoc::PageRaster whole_reference(int page) {
  print_host::ReferenceSurface surface(kGeometry.width, kGeometry.height);
  print_host::CallLog log;
  draw_document_page(surface.dc(), page, kGeometry, log);
  return surface.raster(kGeometry.dpi);
}

// The page as a printer lying across draws it: application dot (x, y) at printer dot
// (y, W - 1 - x).
qumoc::PageRaster printer_frame(const qumoc::PageRaster& page) {
  qumoc::PageRaster out;
  out.reset(page.height(), page.width(), page.dpi());
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) out.set(y, page.width() - 1 - x, page.dot(x, y));
  }
  return out;
}

std::size_t inked_dots(const qumoc::PageRaster& page) {
  std::size_t dots = 0;
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) dots += page.inked(x, y) ? 1 : 0;
  }
  return dots;
}

bool same_dots(const qumoc::PageRaster& a, const qumoc::PageRaster& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y) {
    if (!std::equal(a.row(y), a.row(y) + a.row_bytes(), b.row(y))) return false;
  }
  return true;
}

class PrintHostBands : public ::testing::Test {
 protected:
  winplat::testing::MachineRoot root_;
};

// Every page of the document (text, vectors with an elliptic clip across a band's edge,
// images), at a resolution that divides the page's and one that does not.
TEST_F(PrintHostBands, BandsReduceToTheWholePagesDots) {
  const print_host::PageFrame frame{kGeometry.width, kGeometry.height, 90};
  const std::vector<qumoc::DotBox> boxes = {{100, 150, 500, 600}, {-20, 1900, 300, 2100}};
  for (int page = 1; page <= print_host::kDocumentPages; ++page) {
    const qumoc::PageRaster whole = whole_reference(page);
    const qumoc::PageRaster printed = printer_frame(whole);
    for (const int dpi : {150, 250}) {
      SCOPED_TRACE("page " + std::to_string(page) + " at " + std::to_string(dpi) + " dpi");
      print_host::ReferenceBands bands(kGeometry, page);
      const print_host::PageDigest drawn =
          digest_page(bands.page(), dpi, print_host::Reduce::DarkestAndPicture, boxes);
      const print_host::PageDigest read =
          digest_page(print_host::printed_bands(printed, frame), dpi, print_host::Reduce::DarkestAndPicture, boxes);
      const qumoc::PageRaster darkest = qumoc::reduce_raster(whole, dpi, qumoc::Reduction::Darkest);
      const qumoc::PageRaster tone = qumoc::reduce_raster(whole, dpi, qumoc::Reduction::Tone);
      EXPECT_TRUE(same_dots(drawn.darkest, darkest));
      EXPECT_TRUE(same_dots(drawn.picture, tone));
      EXPECT_TRUE(same_dots(read.darkest, darkest));
      EXPECT_TRUE(same_dots(read.picture, tone));
      ASSERT_EQ(drawn.boxes.size(), 2u);
      // The second box is cut to the page: 301 x 100 dots from (0, 1900).
      EXPECT_EQ(drawn.boxes[1].width(), 301);
      EXPECT_EQ(drawn.boxes[1].height(), 100);
      for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_TRUE(same_dots(drawn.boxes[i], read.boxes[i]));
      EXPECT_EQ(drawn.boxes[0].dot(0, 0), whole.dot(100, 150));
      EXPECT_EQ(drawn.boxes[0].dot(400, 450), whole.dot(500, 600));
    }
  }
}

TEST_F(PrintHostBands, OneDotChangedOnThePrintedPageIsSeen) {
  const print_host::PageFrame frame{kGeometry.width, kGeometry.height, 90};
  const qumoc::PageRaster whole = whole_reference(1);
  qumoc::PageRaster printed = printer_frame(whole);
  print_host::ReferenceBands bands(kGeometry, 1);
  const print_host::PageDigest reference = digest_page(bands.page(), 150, print_host::Reduce::Darkest, {});
  const auto differing = [&] {
    const print_host::PageDigest read =
        digest_page(print_host::printed_bands(printed, frame), 150, print_host::Reduce::Darkest, {});
    return print_host::compare_reduced(read.darkest, reference.darkest, kGeometry.width, kGeometry.height, kGeometry.dpi, 64, {})
        .differing;
  };
  EXPECT_EQ(differing(), 0u);
  // Application dot (500, 1500) is paper; one black dot there is one reduced dot more.
  ASSERT_EQ(whole.dot(500, 1500), qumoc::kPaper);
  printed.set(1500, kGeometry.width - 1 - 500, qumoc::Colour{0, 0, 0});
  EXPECT_EQ(differing(), 1u);
  // Left out where the excluded box covers it.
  const print_host::PageDigest read =
      digest_page(print_host::printed_bands(printed, frame), 150, print_host::Reduce::Darkest, {});
  EXPECT_EQ(print_host::compare_reduced(read.darkest, reference.darkest, kGeometry.width, kGeometry.height, kGeometry.dpi, 64,
                            {print_host::Excluded{490, 1490, 510, 1510}})
                .differing,
            0u);
}

// The document's first page printed on A4 at 600 dpi and read in bands through the renderer's
// windows as the demo's check reads it (strips of the printer's columns for the page turned a
// quarter, of its rows unturned, each drawn again from the stream), holds the very rows of
// its whole raster turned whole.
TEST_F(PrintHostBands, APrintedPageReadThroughWindowsIsTheWholePage) {
  constexpr char16_t kPrinter[] = u"QUMO-C Bands";
  const winplat::testing::DriverPackage package = winplat::testing::driver_package(winplat::testing::DriverModel::A);
  root_.install_driver(package, kPrinter);
  const std::vector<BYTE> devmode = print_host::a4_defaults(root_, kPrinter, package.constraint_engine_name);
  ASSERT_FALSE(devmode.empty());
  const print_host::PrintedDocument printed = print_host::print_document(root_, kPrinter, devmode, 1, u"Bands");
  ASSERT_TRUE(printed.failure.empty()) << printed.failure;

  std::size_t pages = 0;
  qumoc::PageRenderer renderer({}, [&](const qumoc::RenderedPage& page, qumoc::PageWindows& windows) {
    ++pages;
    qumoc::PageRaster whole;
    windows.draw(qumoc::DotBox{0, 0, page.width - 1, page.height - 1}, whole);
    ASSERT_GT(inked_dots(whole), 0u) << "a page of text";
    const print_host::PageGeometry& g = printed.geometry;
    // The A4 page is upright, the sheet laid across as it is fed: the page is turned.
    const print_host::PageFrame turned{g.width, g.height, print_host::rotation_between(g, page)};
    EXPECT_EQ(turned.rotation, 90);
    const print_host::PageFrame unturned{page.width, page.height, 0};
    for (const print_host::PageFrame& frame : {turned, unturned}) {
      SCOPED_TRACE("turned by " + std::to_string(frame.rotation));
      const print_host::BandedPage read = print_host::printed_bands(windows, page.width, page.height, page.dpi, frame);
      const qumoc::PageRaster want = print_host::application_page(whole, frame);
      ASSERT_EQ(read.width, want.width());
      ASSERT_EQ(read.height, want.height());
      ASSERT_EQ(read.dpi, 600);
      qumoc::PageRaster band;
      // Bands of 700 rows, stepped by 600 so that they overlap as the checks' bands do.
      for (int top = 0; top < read.height; top += 600) {
        band.reset(read.width, std::min(700, read.height - top), read.dpi);
        read.rows(band, top);
        for (int y = 0; y < band.height(); ++y) {
          ASSERT_TRUE(std::equal(band.row(y), band.row(y) + band.row_bytes(), want.row(top + y)))
              << "row " << top + y << " in the band from row " << top;
        }
      }
    }
  });
  qumoc::StreamDecoder decoder(renderer);
  decoder.feed(printed.stream);
  decoder.finish();
  EXPECT_EQ(pages, 1u);
}

}  // namespace
