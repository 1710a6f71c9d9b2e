// The print host's checks made a band at a time: the printed page read through its turn and
// the reference drawn band by band reduce to the very dots the whole pages reduce to, and a
// single dot changed on the printed page is still seen.
#include "document.h"
#include "page_bands.h"
#include "page_compare.h"
#include "qumoc/png_writer.h"

#include <winplat/testing/machine.h>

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

}  // namespace
