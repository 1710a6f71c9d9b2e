// A page drawn on a banding printer DC prints as the same page drawn without banding: the engine
// replays the page into the driver's band bitmap band by band, the driver sends each band that
// holds drawing as an image, and the printer's rendering of the two streams is compared dot by
// dot.
#include "printing.h"
#include "qumoc/render.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Bands";
// The band width of both models' device data.
constexpr LONG kBandWidth = 128;

template <typename Handle>
HGDIOBJ obj(Handle h) {
  return reinterpret_cast<HGDIOBJ>(h);
}

// A page of shapes, device dots from the printable area's corner. Across the page's bands of
// 128 dots the shapes leave bands 2 (256-383) and 6 (768-895) empty between them.
void draw_page(HDC dc) {
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(dc, obj(blue));
  EXPECT_TRUE(Rectangle(dc, 50, 50, 251, 151));  // x 50-250: bands 0 and 1

  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(dc, obj(red));
  SelectObject(dc, GetStockObject(NULL_PEN));
  SetPolyFillMode(dc, WINDING);
  const POINT star[] = {{500, 100}, {560, 280}, {410, 170}, {590, 170}, {440, 280}};
  EXPECT_TRUE(Polygon(dc, star, 5));  // x 410-590: bands 3 and 4

  SelectObject(dc, GetStockObject(BLACK_PEN));
  const POINT curve[] = {{620, 100}, {700, 100}, {760, 200}, {760, 300}};
  EXPECT_TRUE(PolyBezier(dc, curve, 4));  // x 620-760: bands 4 and 5

  HBRUSH green = CreateSolidBrush(RGB(0, 160, 0));
  SelectObject(dc, obj(green));
  EXPECT_TRUE(Ellipse(dc, 900, 300, 1100, 500));  // x 900-1100: bands 7 and 8

  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  for (HGDIOBJ o : {obj(blue), obj(red), obj(green)}) DeleteObject(o);
}
constexpr int kBandsDrawn = 7;  // 0, 1, 3, 4, 5, 7, 8

class BandedPageTest : public ::testing::Test {
 protected:
  void SetUp() override { root_.install_driver(winplat::testing::driver_package(DriverModel::A), kPrinter); }

  struct Printed {
    std::vector<BYTE> bytes;
    LONG printable_height = 0;
  };

  // The page of shapes printed with banding on or off.
  Printed print(BYTE banding) {
    Printed printed;
    std::vector<BYTE> record =
        e2e::default_record(root_, kPrinter, winplat::testing::driver_package(DriverModel::A).constraint_engine_name);
    EXPECT_FALSE(record.empty());
    if (record.empty()) return printed;
    reinterpret_cast<DRIVER_DEVMODE*>(record.data())->dmpEtc758 = banding;
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record.data()));
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (dc == nullptr) return printed;
    EXPECT_EQ((GetDeviceCaps(dc, RASTERCAPS) & RC_BANDING) != 0, banding != 0);
    printed.printable_height = GetDeviceCaps(dc, VERTRES);
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"bands";
    const int job = StartDocW(dc, &doc);
    EXPECT_GT(job, 0);
    EXPECT_GT(StartPage(dc), 0);
    draw_page(dc);
    EXPECT_GT(EndPage(dc), 0) << GetLastError();
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    printed.bytes = root_.job_bytes(kPrinter, static_cast<DWORD>(job));
    return printed;
  }

  MachineRoot root_;
};

bool same(const qumoc::Colour& a, const qumoc::Colour& b) {
  return std::abs(a.red - b.red) < 64 && std::abs(a.green - b.green) < 64 && std::abs(a.blue - b.blue) < 64;
}

bool white(const qumoc::Colour& c) { return c.red == 255 && c.green == 255 && c.blue == 255; }

TEST_F(BandedPageTest, ABandedPagePrintsAsTheUnbandedOne) {
  const Printed plain = print(0);
  const Printed banded = print(1);
  ASSERT_FALSE(plain.bytes.empty());
  ASSERT_FALSE(banded.bytes.empty());

  // Only the bands that hold drawing went out, each as images covering the whole band.
  const qumoc::Stream stream = qumoc::decode_stream(banded.bytes);
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 1u);
  long long image_area = 0;
  for (const qumoc::Command& c : stream.copies[0].commands) {
    if (c.name != "image") continue;
    image_area += static_cast<long long>(c.value("dest_width").value_or(0)) * c.value("dest_height").value_or(0);
  }
  EXPECT_EQ(image_area, static_cast<long long>(kBandsDrawn) * kBandWidth * banded.printable_height);
  EXPECT_EQ(e2e::count_of(stream.copies[0], "polygon"), 0);  // no figure reached the stream as a shape

  const qumoc::RenderedStream a = qumoc::render_stream(plain.bytes);
  const qumoc::RenderedStream b = qumoc::render_stream(banded.bytes);
  ASSERT_EQ(a.rasters.size(), 1u);
  ASSERT_EQ(b.rasters.size(), 1u);
  const qumoc::PageRaster& pa = a.rasters[0];
  const qumoc::PageRaster& pb = b.rasters[0];
  ASSERT_EQ(pa.width(), pb.width());
  ASSERT_EQ(pa.height(), pb.height());
  std::size_t inked = 0;
  std::size_t differ = 0;
  for (int y = 0; y < pa.height(); ++y) {
    for (int x = 0; x < pa.width(); ++x) {
      const qumoc::Colour ca = pa.dot(x, y);
      const qumoc::Colour cb = pb.dot(x, y);
      if (white(ca) && white(cb)) continue;
      ++inked;
      differ += same(ca, cb) ? 0 : 1;
    }
  }
  // The shapes hold some 62,000 dots. The host's raster rules and the printer's figure rules
  // may place a figure's edge a dot apart (the printer fills polygons through their points as
  // dot centres, the host by the dots whose centres lie inside), so only edge dots may differ:
  // a few per cent of the dots, where a missing or misplaced shape would be a large share.
  std::printf("inked dots: %zu, differing: %zu\n", inked, differ);
  EXPECT_GT(inked, 55000u);
  EXPECT_LT(static_cast<double>(differ) / static_cast<double>(inked), 0.05);
}

}  // namespace
