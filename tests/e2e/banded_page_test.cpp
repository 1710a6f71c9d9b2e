// A page drawn on a banding printer DC prints as the same page drawn without banding: the engine
// replays the page into the driver's band bitmap band by band, the driver sends each band that
// holds drawing as an image, and the printer's rendering of the two streams is compared dot by
// dot.
#include "fixtures/page_objects.h"
#include "printing.h"
#include "qumoc/render.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/fonts.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// A page of text and images across the bands' seams: a string in a downloaded font, a turned one,
// a photo stretched from a DIB, a masked copy of a memory bitmap and hatched pattern fills.
void draw_text_and_images(HDC dc) {
  HFONT upright = fixtures::arial(-60);
  HFONT turned = fixtures::arial(-50, FW_BOLD, 900);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  SelectObject(dc, obj(upright));
  EXPECT_TRUE(TextOutW(dc, 40, 60, u"Banded text", 11));
  SetTextColor(dc, RGB(0, 0, 255));
  SelectObject(dc, obj(turned));
  EXPECT_TRUE(TextOutW(dc, 700, 400, u"Turned", 6));

  const fixtures::RampDib photo = fixtures::ramp_dib(32, 16);
  EXPECT_EQ(StretchDIBits(dc, 200, 200, 320, 160, 0, 0, 32, 16, photo.bits.data(), photo.info(), DIB_RGB_COLORS,
                          SRCCOPY),
            16);

  HDC source = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(source, 64, 48);
  SelectObject(source, obj(bitmap));
  fixtures::paint_quarters(source, 64, 48, {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)});
  HBITMAP mask = fixtures::checker_mask(64, 48, 8);
  HBRUSH grey = CreateSolidBrush(RGB(0, 0, 0));
  SelectObject(dc, obj(grey));
  EXPECT_TRUE(MaskBlt(dc, 360, 420, 64, 48, source, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, PATCOPY)));

  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(255, 0, 0));
  SelectObject(dc, obj(hatch));
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(255, 255, 255));
  EXPECT_TRUE(PatBlt(dc, 560, 120, 120, 90, PATCOPY));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteDC(source);
  for (HGDIOBJ o : {obj(upright), obj(turned), obj(bitmap), obj(mask), obj(grey), obj(hatch)}) DeleteObject(o);
}

class BandedPageTest : public ::testing::Test {
 protected:
  void SetUp() override { root_.install_driver(winplat::testing::driver_package(DriverModel::A), kPrinter); }

  struct Printed {
    std::vector<BYTE> bytes;
    LONG printable_height = 0;
  };

  // A page printed with banding on or off.
  Printed print(BYTE banding, const std::function<void(HDC)>& draw = draw_page) {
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
    draw(dc);
    EXPECT_GT(EndPage(dc), 0) << GetLastError();
    EXPECT_GT(EndDoc(dc), 0);
    EXPECT_TRUE(DeleteDC(dc));
    printed.bytes = root_.job_bytes(kPrinter, static_cast<DWORD>(job));
    return printed;
  }

  // The two prints as the printer renders them.
  struct Rendered {
    qumoc::RenderedStream plain;
    qumoc::RenderedStream banded;
  };

  // Renders both prints: each must be one page, the two of one size.
  static ::testing::AssertionResult render(const Printed& plain, const Printed& banded, Rendered& out) {
    out.plain = qumoc::render_stream(plain.bytes);
    out.banded = qumoc::render_stream(banded.bytes);
    if (out.plain.rasters.size() != 1 || out.banded.rasters.size() != 1) {
      return ::testing::AssertionFailure() << out.plain.rasters.size() << " and " << out.banded.rasters.size()
                                           << " pages";
    }
    const qumoc::PageRaster& a = out.plain.rasters[0];
    const qumoc::PageRaster& b = out.banded.rasters[0];
    if (a.width() != b.width() || a.height() != b.height()) {
      return ::testing::AssertionFailure() << a.width() << " x " << a.height() << " against " << b.width() << " x "
                                           << b.height();
    }
    return ::testing::AssertionSuccess();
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

  Rendered rendered;
  ASSERT_TRUE(render(plain, banded, rendered));
  const qumoc::PageRaster& pa = rendered.plain.rasters[0];
  const qumoc::PageRaster& pb = rendered.banded.rasters[0];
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

// The engine draws text and blits of a banded page into the bands itself: the page prints as the
// driver prints it unbanded, and nothing the page made is left on the engine.
TEST_F(BandedPageTest, TextAndImagesPrintBandedAsUnbanded) {
  const fixtures::EngineObjects before;
  const Printed plain = print(0, draw_text_and_images);
  const Printed banded = print(1, draw_text_and_images);
  ASSERT_FALSE(plain.bytes.empty());
  ASSERT_FALSE(banded.bytes.empty());
  EXPECT_TRUE(fixtures::objects_back(before));

  const qumoc::Stream plain_stream = qumoc::decode_stream(plain.bytes);
  const qumoc::Stream banded_stream = qumoc::decode_stream(banded.bytes);
  ASSERT_TRUE(plain_stream.clean()) << qumoc::render_listing(plain_stream);
  ASSERT_TRUE(banded_stream.clean()) << qumoc::render_listing(banded_stream);
  ASSERT_EQ(plain_stream.copies.size(), 1u);
  ASSERT_EQ(banded_stream.copies.size(), 1u);
  // Unbanded, the text went out as text in a downloaded font; banded, the page holds images only.
  const auto has = [](const qumoc::Copy& copy, std::string_view name) { return e2e::count_of(copy, name) > 0; };
  EXPECT_TRUE(has(plain_stream.copies[0], "download glyph"));
  EXPECT_TRUE(has(plain_stream.copies[0], "character, downloaded font"));
  EXPECT_FALSE(has(banded_stream.copies[0], "download glyph"));
  EXPECT_FALSE(has(banded_stream.copies[0], "character, downloaded font"));
  EXPECT_FALSE(has(banded_stream.copies[0], "rectangle"));
  EXPECT_TRUE(has(banded_stream.copies[0], "image"));

  Rendered rendered;
  ASSERT_TRUE(render(plain, banded, rendered));
  const qumoc::PageRaster& pa = rendered.plain.rasters[0];
  const qumoc::PageRaster& pb = rendered.banded.rasters[0];
  // Inside a colour band the back end prints the band's dots as an image, at the resolution and
  // with the colour processing of images: thin strokes (glyph stems, hatch lines) come out
  // blurred over a few dots where the unbanded page prints them as text and pattern fills. The
  // pages are compared as the mean colour of blocks of 16 x 16 dots, which such blur leaves
  // alone and a missing, misplaced or miscoloured object does not.
  constexpr int kBlock = 16;
  std::size_t inked = 0;
  std::size_t differ = 0;
  for (int by = 0; by + kBlock <= pa.height(); by += kBlock) {
    for (int bx = 0; bx + kBlock <= pa.width(); bx += kBlock) {
      long sum_a[3] = {}, sum_b[3] = {};
      bool any = false;
      for (int y = by; y < by + kBlock; ++y) {
        for (int x = bx; x < bx + kBlock; ++x) {
          const qumoc::Colour ca = pa.dot(x, y);
          const qumoc::Colour cb = pb.dot(x, y);
          any = any || !white(ca) || !white(cb);
          sum_a[0] += ca.red, sum_a[1] += ca.green, sum_a[2] += ca.blue;
          sum_b[0] += cb.red, sum_b[1] += cb.green, sum_b[2] += cb.blue;
        }
      }
      if (!any) continue;
      ++inked;
      bool differs = false;
      for (int k = 0; k < 3; ++k) differs = differs || std::abs(sum_a[k] - sum_b[k]) > 40L * kBlock * kBlock;
      differ += differs ? 1 : 0;
    }
  }
  // The page inks some 420 blocks. 13 of them differ, all in the masked copy: unbanded, the
  // driver sends MaskBlt's source as one image and the mask takes no part in it, where the
  // engine composing the band applies the mask. Anything more is a fault.
  std::printf("inked blocks: %zu, differing: %zu\n", inked, differ);
  EXPECT_GT(inked, 400u);
  EXPECT_LE(differ, 16u);
}

}  // namespace
