// A text watermark printed through a printer DC on model A as the user interface records one:
// the renderer loaded from the printer-driver directory, WMK_Draw in print mode between StartPage
// and EndPage. The stream the spooler received, drawn as the printer draws it (the renderer
// behind qumoc-dump --render), shows the watermark where its placement puts it: the letters of
// the same drawing on a memory DC of the page's size, the colour inside them and white paper
// everywhere else.
#include "page_compare.h"
#include "qumoc/png_writer.h"
#include "qumoc/render.h"
#include "watermark/wmdraw.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/testing/gdi_journal.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Watermark Render";

WMKINFO watermark() {
  WMKINFO info;
  std::memset(&info, 0, sizeof info);
  info.wiOn = 1;
  info.wiOpaque = 1;
  info.wiAngle = 30;
  info.wiSize = 60;
  info.wiStyle = 1;
  info.wiColor = 0x0000FF;  // red
  const std::u16string_view face = u"Arial", text = u"DRAFT";
  std::copy(face.begin(), face.end(), info.wiFont.lfFaceName);
  std::copy(text.begin(), text.end(), info.wiText);
  return info;
}

bool reddish(const qumoc::Colour& c) { return c.red > 160 && c.green < 96 && c.blue < 96; }

class WatermarkRenderJob : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.install_driver(winplat::testing::driver_package(DriverModel::A), kPrinter);
    root_.install_driver_file(u"wmdraw.dll", winplat::testing::built_library_directory() / "libwmdraw.so");
    module_ = LoadLibraryW((root_.driver_directory() + u"wmdraw.dll").c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
    init_ = winplat::proc_cast<PFN_WMK_Init>(GetProcAddress(module_, "WMK_Init"));
    draw_ = winplat::proc_cast<PFN_WMK_Draw>(GetProcAddress(module_, "WMK_Draw"));
    ASSERT_NE(init_, nullptr);
    ASSERT_NE(draw_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  MachineRoot root_;
  HMODULE module_ = nullptr;
  PFN_WMK_Init init_ = nullptr;
  PFN_WMK_Draw draw_ = nullptr;
};

TEST_F(WatermarkRenderJob, ThePrintedWatermarkLiesWhereItsPlacementSays) {
  const WMKINFO info = watermark();
  init_(&info, 96);  // the printer's resolution replaces it

  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
  ASSERT_NE(dc, nullptr) << GetLastError();
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"MyDoc";
  const int job = StartDocW(dc, &doc);
  ASSERT_GT(job, 0);
  ASSERT_GT(StartPage(dc), 0);
  const int width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
  ASSERT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);
  winplat::testing::start_gdi_journal(dc);
  WMKBOX box{};
  const DWORD size = draw_(dc, nullptr, &box);
  const auto calls = winplat::testing::take_gdi_journal(dc);
  winplat::testing::stop_gdi_journal(dc);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(EndDoc(dc), 0) << GetLastError();
  EXPECT_TRUE(DeleteDC(dc));
  ASSERT_NE(size, 0u);
  const int box_width = LOWORD(size), box_height = HIWORD(size);

  // On the printer DC the drawing makes the same calls as on a page-sized memory DC: the XOR
  // rectangle over the whole printable page, the letters ANDed with the colour, XOR again.
  std::vector<std::string> key;
  for (const auto& c : calls) {
    if (c.name == "SetROP2" || c.name == "Rectangle" || c.name == "FillPath") key.push_back(c.text());
  }
  const std::string page_rectangle =
      "Rectangle(0, 0, " + std::to_string(width + 1) + ", " + std::to_string(height + 1) + ")";
  EXPECT_EQ(key, (std::vector<std::string>{"SetROP2(7)", page_rectangle, "SetROP2(9)", "FillPath()", "SetROP2(7)",
                                           page_rectangle}));

  // The same watermark drawn on a memory DC that answers as this page: the reference.
  print_host::ReferenceSurface reference(width, height);
  ASSERT_TRUE(reference.ok());
  winplat::testing::set_page_caps(reference.dc(), width, height, 600);
  EXPECT_EQ(draw_(reference.dc(), nullptr, nullptr), size);
  winplat::testing::set_page_caps(reference.dc(), 0, 0, 0);
  const qumoc::PageRaster expected = reference.raster(600);

  const qumoc::RenderedStream printed = qumoc::render_stream(root_.job_bytes(kPrinter, static_cast<DWORD>(job)));
  ASSERT_TRUE(printed.problems.empty()) << printed.problems.front().message;
  ASSERT_EQ(printed.rasters.size(), 1u);
  // Letter is fed long edge first: the driver turns the page a quarter for the printer.
  const print_host::PageFrame frame{width, height, 90};

  // The printed page in the application's frame, for eyes.
  const char* build = std::getenv("QUMOC_BUILD_DIR");
  const std::filesystem::path folder =
      std::filesystem::path(build != nullptr ? build : std::filesystem::temp_directory_path().string()) / "pictures";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(qumoc::write_png((folder / "watermark_printed_model_a.png").string(),
                               print_host::application_page(printed.rasters[0], frame), 150)
                  .ok);

  // Over the drawn box and a band of paper around it: the letters in the colour where the
  // reference has them (give or take a dot at their edges), paper elsewhere.
  const int right = std::min(width, box_width + 150), bottom = std::min(height, box_height + 150);
  long letters = 0, matched = 0, stray = 0, off_colour = 0;
  for (int y = 0; y < bottom; ++y) {
    for (int x = 0; x < right; ++x) {
      const bool want = expected.inked(x, y);
      const qumoc::Colour got = print_host::printed_dot(printed.rasters[0], frame, x, y);
      const bool inked = got != qumoc::kPaper;
      if (want) {
        ++letters;
        matched += inked && reddish(got) ? 1 : 0;
      } else if (inked) {
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy) {
          for (int dx = -1; dx <= 1 && !near; ++dx) near = expected.inked(x + dx, y + dy);
        }
        if (!near) ++stray;
        if (!reddish(got)) ++off_colour;
      }
      if (inked) {
        EXPECT_LT(x, box_width + 1);
        EXPECT_LT(y, box_height + 1);
        if (x > box_width || y > box_height) return;  // one report is enough
      }
    }
  }
  EXPECT_GT(letters, 100000);
  EXPECT_GE(matched * 100, letters * 97) << matched << " of " << letters;
  EXPECT_LE(stray * 1000, letters) << stray << " stray dots";
  EXPECT_LE(off_colour * 1000, letters) << off_colour << " dots of another colour";
}

}  // namespace
