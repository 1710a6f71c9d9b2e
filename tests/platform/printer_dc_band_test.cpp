// Banded pages on printer DCs against the fake graphics driver: the engine keeps the page's drawing
// calls and draws them again into the band bitmap for each band the driver asks for. The fake
// driver logs each band and pieces the bands together into the page, which the tests read dot by
// dot.
#include "platform/fake_driver/fake_driver.h"
#include "platform/platform_test_support.h"

#include <winplat/gdi.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using winplat::testing::built_library_directory;

constexpr const char16_t* printer_name = u"Quelm Bands";

template <typename Handle>
HGDIOBJ obj(Handle h) {
  return reinterpret_cast<HGDIOBJ>(h);
}

using Rgb = std::array<int, 3>;
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kBlack{0, 0, 0};

class PrinterDcBandTest : public platform_test::PlatformTest {
 protected:
  void SetUp() override {
    ::setenv(fake_driver::mode_variable, fake_driver::printing, 1);
    ::setenv(fake_driver::banding_variable, "1", 1);
    ::unsetenv(fake_driver::answers_variable);
    ::unsetenv(fake_driver::hooks_variable);
    platform_test::write_host_file(data_file_, "device data");
    package_ = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    package_.graphics_driver = built_library_directory() / fake_driver::library_file;
    package_.back_end = built_library_directory() / "libwinplat_loader_test_library.so";
    package_.constraint_engine.clear();
    package_.device_data = data_file_;
    root_.install_driver(package_, printer_name);
  }

  void TearDown() override {
    if (dc_ != nullptr) DeleteDC(dc_);
    ::unsetenv(fake_driver::mode_variable);
    ::unsetenv(fake_driver::banding_variable);
  }

  // A DC at 300 dots an inch: a page of 2400 x 3300 dots, bands 600 dots wide.
  HDC open_dc() {
    std::vector<BYTE> devmode(220, 0);
    devmode[68] = 220;
    devmode[90] = 300 & 0xFF;
    devmode[91] = 300 >> 8;
    dc_ = CreateDCW(u"WINSPOOL", printer_name, nullptr, reinterpret_cast<const DEVMODEW*>(devmode.data()));
    EXPECT_NE(dc_, nullptr) << GetLastError();
    return dc_;
  }

  void start_document() {
    DOCINFOW info{sizeof(DOCINFOW), u"Bands", nullptr, nullptr, 0};
    job_ = StartDocW(dc_, &info);
    ASSERT_GT(job_, 0);
  }

  HDC open_page() {
    open_dc();
    start_document();
    EXPECT_GT(StartPage(dc_), 0);
    take_draw_log();
    return dc_;
  }

  HMODULE driver() const { return GetModuleHandleW((root_.driver_directory() + u"gfxdrv_a.dll").c_str()); }

  std::vector<std::string> take_draw_log() {
    if (driver() == nullptr) return {};
    const auto take = winplat::proc_cast<fake_driver::TakeDrawLog>(GetProcAddress(driver(), fake_driver::draw_log_export));
    std::vector<std::string> lines;
    std::istringstream in(take());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The page the last band loop drew.
  void take_page() {
    const auto take =
        winplat::proc_cast<fake_driver::TakeBandedPage>(GetProcAddress(driver(), fake_driver::banded_page_export));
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

  std::filesystem::path data_file_ = root_.host_path() / "built-qvsg717f.dat";
  winplat::testing::DriverPackage package_;
  HDC dc_ = nullptr;
  int job_ = 0;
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

}  // namespace
