// Banded pages on printer DCs against the fake graphics driver: the engine keeps the page's drawing
// calls and draws them again into the band bitmap for each band the driver asks for. The fake
// driver logs each band and pieces the bands together into the page, which the tests read dot by
// dot.
#include "fixtures/page_objects.h"
#include "platform/printer_dc_test_support.h"

#include <winplat/gdi.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/fonts.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char16_t* printer_name = u"Quelm Bands";

using printer_dc_support::obj;

using Rgb = std::array<int, 3>;
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kBlack{0, 0, 0};

class PrinterDcBandTest : public printer_dc_support::FakePrinterTest {
 protected:
  PrinterDcBandTest() : FakePrinterTest(printer_name) {}

  void SetUp() override {
    FakePrinterTest::SetUp();
    ::setenv(fake_driver::banding_variable, "1", 1);
  }

  // Bands are 600 dots wide.
  HDC open_page() { return FakePrinterTest::open_page(u"Bands"); }
  void start_document() { FakePrinterTest::start_document(u"Bands"); }

  // The page the last band loop drew.
  void take_page() {
    const auto take = driver_export<fake_driver::TakeBandedPage>(fake_driver::banded_page_export);
    ASSERT_NE(take, nullptr);
    const BYTE* dots = take(&page_width_, &page_height_);
    ASSERT_NE(dots, nullptr);
    page_.assign(dots, dots + static_cast<std::size_t>(page_width_) * page_height_ * 3);
  }

  Rgb dot(LONG x, LONG y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * page_width_ + x) * 3;
    return {page_[at], page_[at + 1], page_[at + 2]};
  }

  // Dots of the page that are not white inside [left, right) x [top, bottom).
  std::size_t drawn_in(LONG left, LONG top, LONG right, LONG bottom) const {
    std::size_t drawn = 0;
    for (LONG y = top; y < bottom; ++y) {
      for (LONG x = left; x < right; ++x) drawn += dot(x, y) != kWhite ? 1 : 0;
    }
    return drawn;
  }

  std::vector<BYTE> page_;
  LONG page_width_ = 0;
  LONG page_height_ = 0;
};

void fill(HDC dc, RECT rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  EXPECT_TRUE(FillRect(dc, &rect, brush));
  DeleteObject(obj(brush));
}

TEST_F(PrinterDcBandTest, EachBandGetsThePartsOfThePageCallsThatFallInIt) {
  HDC dc = open_page();
  // Across the seam of the first two bands, then a later call over part of it.
  fill(dc, {500, 100, 700, 200}, RGB(255, 0, 0));
  fill(dc, {650, 150, 750, 250}, RGB(0, 0, 255));
  // A figure in the third band, cut by the clip it was drawn under; the clip and the brush
  // change before the page ends, which the page must not see.
  HRGN clip = CreateRectRgn(1300, 300, 1350, 2000);
  SelectClipRgn(dc, clip);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, GetStockObject(BLACK_BRUSH));
  EXPECT_TRUE(Rectangle(dc, 1250, 400, 1401, 501));  // without a pen: dots 1250..1399, 400..499
  SelectClipRgn(dc, nullptr);
  DeleteObject(obj(clip));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  // Nothing reaches the driver while the page is drawn.
  EXPECT_TRUE(take_draw_log().empty());

  ASSERT_GT(EndPage(dc), 0);
  EXPECT_EQ(take_draw_log(), (std::vector<std::string>{"Band x=0 drawn=10000", "Band x=600 drawn=17500",
                                                      "Band x=1200 drawn=5000", "Band x=1800 drawn=0"}));
  take_page();
  ASSERT_EQ(page_width_, 2400);
  EXPECT_EQ(dot(500, 100), kRed);
  EXPECT_EQ(dot(599, 199), kRed);  // both sides of the seam
  EXPECT_EQ(dot(600, 100), kRed);
  EXPECT_EQ(dot(699, 149), kRed);
  EXPECT_EQ(dot(699, 150), kBlue);  // the later call lies on top
  EXPECT_EQ(dot(749, 249), kBlue);
  EXPECT_EQ(dot(750, 249), kWhite);
  EXPECT_EQ(dot(499, 150), kWhite);
  EXPECT_EQ(drawn_in(1200, 0, 1800, 3300), drawn_in(1300, 400, 1350, 500));
  EXPECT_EQ(dot(1300, 400), kBlack);
  EXPECT_EQ(dot(1299, 450), kWhite);

  ASSERT_GT(EndDoc(dc), 0);
  // The driver sent the page itself after its last band.
  const std::vector<BYTE> bytes = root_.job_bytes(printer_name, static_cast<DWORD>(job_));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "start Bands " + std::to_string(job_) + "\npage\nsend\nend 0\n");
}

// What a page of text and blits reads, made once per test and given to both DCs.
struct PageObjects {
  HDC source = nullptr;  // a memory DC of 40 x 30 dots in four colours
  HBITMAP source_bitmap = nullptr;
  HBITMAP mask = nullptr;  // 40 x 30, a checkerboard of 5-dot squares
  HFONT upright = nullptr;
  HFONT turned = nullptr;  // a quarter turn to the left
  fixtures::RampDib photo = fixtures::ramp_dib(16, 8);

  PageObjects() {
    source = CreateCompatibleDC(nullptr);
    source_bitmap = CreateCompatibleBitmap(source, 40, 30);
    SelectObject(source, obj(source_bitmap));
    paint_source();
    mask = fixtures::checker_mask(32, 30, 5);
    upright = fixtures::arial(-48);
    turned = fixtures::arial(-40, FW_BOLD, 900);
  }
  ~PageObjects() {
    DeleteDC(source);
    for (HGDIOBJ o : {obj(source_bitmap), obj(mask), obj(upright), obj(turned)}) DeleteObject(o);
  }
  PageObjects(const PageObjects&) = delete;
  PageObjects& operator=(const PageObjects&) = delete;

  void paint_source() {
    fixtures::paint_quarters(source, 40, 30, {RGB(255, 0, 0), RGB(0, 160, 0), RGB(0, 0, 255), RGB(255, 200, 0)});
  }

  // The page, across the seams of bands 600 dots wide. Everything a call reads is changed or
  // deleted right after it: the page must print what the call saw.
  void draw(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 200));
    SelectObject(dc, obj(upright));
    EXPECT_TRUE(TextOutW(dc, 520, 40, u"Seam text", 9));
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(255, 255, 160));
    SelectObject(dc, obj(turned));
    EXPECT_TRUE(TextOutW(dc, 1170, 420, u"Turned", 6));
    SetBkMode(dc, TRANSPARENT);

    std::vector<BYTE> bits = photo.bits;
    EXPECT_EQ(StretchDIBits(dc, 520, 150, 160, 80, 0, 0, 16, 8, bits.data(), photo.info(), DIB_RGB_COLORS, SRCCOPY),
              8);
    std::fill(bits.begin(), bits.end(), BYTE{0});

    HRGN clip = CreateRectRgn(1185, 200, 1260, 222);
    SelectClipRgn(dc, clip);
    DeleteObject(obj(clip));
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    SelectObject(dc, obj(green));
    EXPECT_TRUE(MaskBlt(dc, 1180, 195, 32, 30, source, 4, 0, mask, 0, 0, MAKEROP4(SRCCOPY, PATCOPY)));
    SelectClipRgn(dc, nullptr);
    EXPECT_TRUE(BitBlt(dc, 1190, 240, 40, 30, source, 0, 0, SRCCOPY));
    // Blacken the source: the page keeps the dots the blits read.
    const RECT all{0, 0, 40, 30};
    FillRect(source, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));

    HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(200, 0, 0));
    SelectObject(dc, obj(hatch));
    DeleteObject(obj(green));
    SetBkColor(dc, RGB(220, 220, 255));
    EXPECT_TRUE(PatBlt(dc, 560, 260, 100, 60, PATCOPY));
    EXPECT_TRUE(PatBlt(dc, 580, 280, 40, 20, DSTINVERT));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(obj(hatch));
    paint_source();
  }
};

TEST_F(PrinterDcBandTest, TextAndBlitsPrintBandedAsTheyDrawOnAMemoryDc) {
  constexpr int kWidth = 1400, kHeight = 460;
  PageObjects objects;
  // The reference: the same calls on a memory DC, drawn by the platform's raster rules.
  const HDC memory = CreateCompatibleDC(nullptr);
  const HBITMAP reference = CreateCompatibleBitmap(memory, kWidth, kHeight);
  SelectObject(memory, obj(reference));
  const RECT whole{0, 0, kWidth, kHeight};
  FillRect(memory, &whole, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  objects.draw(memory);

  HDC dc = open_page();
  const fixtures::EngineObjects before;
  objects.draw(dc);
  EXPECT_TRUE(take_draw_log().empty());  // nothing reaches the driver while the page is drawn
  ASSERT_GT(EndPage(dc), 0);
  const std::vector<std::string> bands = take_draw_log();
  ASSERT_EQ(bands.size(), 4u);
  EXPECT_NE(bands[0], "Band x=0 drawn=0");
  EXPECT_NE(bands[1], "Band x=600 drawn=0");
  EXPECT_NE(bands[2], "Band x=1200 drawn=0");
  EXPECT_EQ(bands[3], "Band x=1800 drawn=0");
  take_page();
  ASSERT_EQ(page_width_, 2400);
  std::size_t inked = 0, differ = 0;
  for (LONG y = 0; y < kHeight; ++y) {
    for (LONG x = 0; x < kWidth; ++x) {
      const COLORREF c = GetPixel(memory, x, y);
      const Rgb want{GetRValue(c), GetGValue(c), GetBValue(c)};
      inked += want != kWhite ? 1 : 0;
      if (dot(x, y) != want && differ++ < 5) {
        ADD_FAILURE() << "dot " << x << "," << y;
      }
    }
  }
  EXPECT_GT(inked, 20000u);
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(drawn_in(kWidth, 0, 2400, 3300) + drawn_in(0, kHeight, kWidth, 3300), 0u);

  // Nothing the page's calls made on the engine is left once the page is out.
  EXPECT_TRUE(fixtures::objects_back(before));
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(memory);
  DeleteObject(obj(reference));
}

TEST_F(PrinterDcBandTest, ThePageEndForgetsItsCalls) {
  HDC dc = open_page();
  fill(dc, {10, 10, 20, 20}, RGB(0, 0, 0));
  ASSERT_GT(EndPage(dc), 0);
  EXPECT_EQ(take_draw_log()[0], "Band x=0 drawn=100");
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  EXPECT_EQ(take_draw_log(), (std::vector<std::string>{"Band x=0 drawn=0", "Band x=600 drawn=0",
                                                      "Band x=1200 drawn=0", "Band x=1800 drawn=0"}));
  ASSERT_GT(EndDoc(dc), 0);
}

TEST_F(PrinterDcBandTest, AnAbandonedPageLeavesNothingForTheNextDocument) {
  HDC dc = open_page();
  fill(dc, {10, 10, 20, 20}, RGB(0, 0, 0));
  ASSERT_GT(AbortDoc(dc), 0);
  EXPECT_TRUE(take_draw_log().empty());  // no band loop for an abandoned page
  start_document();
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  EXPECT_EQ(take_draw_log()[0], "Band x=0 drawn=0");
  take_page();
  EXPECT_EQ(drawn_in(0, 0, 100, 100), 0u);
  ASSERT_GT(EndDoc(dc), 0);
}

TEST_F(PrinterDcBandTest, DrawingOutsideAPageIsNotKept) {
  HDC dc = open_dc();
  start_document();
  fill(dc, {10, 10, 20, 20}, RGB(0, 0, 0));
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  take_page();
  EXPECT_EQ(drawn_in(0, 0, 100, 100), 0u);
  ASSERT_GT(EndDoc(dc), 0);
}

TEST_F(PrinterDcBandTest, APageThatOutgrowsTheJournalFailsTheCallBeyondIt) {
  HDC dc = open_page();
  // Each call keeps a brush of its own whose pattern holds a million dots (4 MB): the journal's
  // 64 MB take fifteen of them and some room to spare.
  HBITMAP tile = CreateBitmap(1024, 1024, 1, 1, nullptr);
  ASSERT_NE(tile, nullptr);
  int kept = 0;
  SetLastError(ERROR_SUCCESS);
  for (bool done = true; done && kept < 40;) {
    HBRUSH brush = CreatePatternBrush(tile);
    const RECT rect{10, 10, 20, 20};
    done = FillRect(dc, &rect, brush) != FALSE;
    DeleteObject(obj(brush));
    kept += done ? 1 : 0;
  }
  DeleteObject(obj(tile));
  EXPECT_EQ(kept, 15);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // A small call still fits, and the page prints what it kept.
  fill(dc, {30, 30, 40, 40}, RGB(0, 0, 0));
  ASSERT_GT(EndPage(dc), 0);
  take_page();
  EXPECT_EQ(dot(35, 35), kBlack);
  ASSERT_GT(EndDoc(dc), 0);
}

TEST_F(PrinterDcBandTest, ABlitThePageHasNoRoomForFails) {
  HDC dc = open_page();
  // A 24-bit DIB of 4,800 x 4,800 dots: its 69 MB of bits are more than a page may keep.
  constexpr LONG kSide = 4800;
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER), 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = kSide;
  h->biHeight = kSide;
  h->biPlanes = 1;
  h->biBitCount = 24;
  std::vector<BYTE> bits(static_cast<std::size_t>(kSide) * kSide * 3, 0);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 100, 100, 0, 0, kSide, kSide, bits.data(),
                          reinterpret_cast<const BITMAPINFO*>(info.data()), DIB_RGB_COLORS, SRCCOPY),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // The page goes on: a small one still prints.
  fill(dc, {30, 30, 40, 40}, RGB(0, 0, 0));
  ASSERT_GT(EndPage(dc), 0);
  take_page();
  EXPECT_EQ(drawn_in(0, 0, 100, 100), 100u);
  ASSERT_GT(EndDoc(dc), 0);
}

}  // namespace
