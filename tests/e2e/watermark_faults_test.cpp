// A text watermark recorded as the user interface records one (the renderer's drawing printed
// into a render file through the driver), then printed on every sheet of a job of 3 pages, 2
// collated copies, 2-up, while one allocation, file open or read fails: each run either fails
// at EndDoc with an error, the spooler's job left incomplete, or prints every sheet with its
// whole watermark, as the run without faults prints it.
#include "e2e/fault_sweep.h"
#include "e2e/printing.h"
#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"
#include "watermark/wmdraw.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Watermark Faults";
constexpr std::u16string_view kRenderFile = u"C:\\_qumoc\\qvd71001.rsp";
constexpr int kPages = 3;

DRIVER_DEVMODE& dm(std::vector<BYTE>& record) { return *reinterpret_cast<DRIVER_DEVMODE*>(record.data()); }

void name_render_file(DRIVER_DEVMODE& d) {
  std::fill(std::begin(d.dmpOverlayFile), std::end(d.dmpOverlayFile), 0);
  kRenderFile.copy(d.dmpOverlayFile, kRenderFile.size());
}

WMKINFO draft() {
  WMKINFO info;
  std::memset(&info, 0, sizeof info);
  info.wiOn = 1;
  info.wiOpaque = 1;
  info.wiAngle = 0;
  info.wiSize = 6;
  info.wiStyle = 1;
  info.wiColor = 0x0000FF;
  const std::u16string_view face = u"Arial", text = u"DRAFT";
  std::copy(face.begin(), face.end(), info.wiFont.lfFaceName);
  std::copy(text.begin(), text.end(), info.wiText);
  return info;
}

class WatermarkFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto package = winplat::testing::driver_package(DriverModel::A);
    root_.install_driver(package, kPrinter);
    root_.install_driver_file(u"wmdraw.dll", winplat::testing::built_library_directory() / "libwmdraw.so");
    std::filesystem::create_directories(root_.host_path_of(u"C:\\_qumoc"));
    record_ = e2e::default_record(root_, kPrinter, package.constraint_engine_name);
    ASSERT_FALSE(record_.empty());
    wmdraw_ = LoadLibraryW((root_.driver_directory() + u"wmdraw.dll").c_str());
    ASSERT_NE(wmdraw_, nullptr) << GetLastError();
    ASSERT_NO_FATAL_FAILURE(record_watermark());
  }
  void TearDown() override {
    winplat::testing::clear_faults();
    if (wmdraw_ != nullptr) FreeLibrary(wmdraw_);
  }

  // The renderer's drawing recorded into the render file as the user interface records it: the
  // state file's "2" makes the job an overlay recording on the render canvas.
  void record_watermark() {
    const auto init = winplat::proc_cast<PFN_WMK_Init>(GetProcAddress(wmdraw_, "WMK_Init"));
    const auto draw = winplat::proc_cast<PFN_WMK_Draw>(GetProcAddress(wmdraw_, "WMK_Draw"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(draw, nullptr);
    const WMKINFO info = draft();
    init(&info, 1);
    std::ofstream(root_.host_path_of(u"C:\\_qumoc\\qvsc717f.syn"), std::ios::binary).write("200", 3);
    std::vector<BYTE> job = record_;
    dm(job).dmpWatermark = 1;
    dm(job).dmpOverlay = 1;
    dm(job).dmpOverlayMode = 2;
    name_render_file(dm(job));
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(job.data()));
    ASSERT_NE(dc, nullptr) << GetLastError();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"MyDoc";
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    WMKBOX box{};
    const DWORD size = draw(dc, nullptr, &box);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0) << GetLastError();
    EXPECT_TRUE(DeleteDC(dc));
    ASSERT_NE(size, 0u);

    DRIVER_DEVMODE& d = dm(record_);
    d.dmpWatermark = 1;
    d.dmpWatermarkPages = 1;
    d.dmpWatermarkPosition = 0;
    d.dmpWatermarkAdjustX = static_cast<SHORT>(box.wbOriginX);
    d.dmpWatermarkAdjustY = static_cast<SHORT>(box.wbOriginY);
    d.dmpWatermarkCx = static_cast<SHORT>(LOWORD(size));
    d.dmpWatermarkCy = static_cast<SHORT>(HIWORD(size));
    name_render_file(d);
    d.dmFields |= DM_COPIES | DM_COLLATE;
    d.dmCopies = 2;
    d.dmCollate = 1;
    d.dmpSortMode = 0;
    d.dmpNup = 1;
    d.dmpNupAcross = 2;
    d.dmpNupDown = 1;
    d.dmpNupOrder = 4;
  }

  MachineRoot root_;
  std::vector<BYTE> record_;
  HMODULE wmdraw_ = nullptr;
};

// The watermark as each sheet prints it: the letters are filled as spans, which nothing else
// of the job draws.
std::vector<std::vector<std::string>> watermark_of_sheets(const std::vector<std::vector<std::string>>& copies) {
  std::vector<std::vector<std::string>> sheets;
  for (const std::vector<std::string>& copy : copies) {
    for (const std::string& line : copy) {
      if (line.starts_with("page start")) sheets.emplace_back();
      if (line.starts_with("spans") && !sheets.empty()) sheets.back().push_back(line);
    }
  }
  return sheets;
}

class WatermarkFaultsTest : public WatermarkFaults, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(WatermarkFaultsTest, EachFaultFailsTheJobOrEverySheetHasItsWholeWatermark) {
  const e2e::SweptJob job{kPrinter, record_, kPages, u"Watermarked"};
  const e2e::SweptRun clean = e2e::print_swept_job(job, [] {});
  ASSERT_TRUE(clean.end_doc_ok) << clean.end_doc_error;
  const auto whole = e2e::copies_of(qumoc::decode_stream(root_.job_bytes(kPrinter, clean.job)));
  // Two collated copies of two sheets, each sheet with the same watermark.
  const auto watermark = watermark_of_sheets(whole);
  ASSERT_EQ(watermark.size(), 4u);
  EXPECT_FALSE(watermark[0].empty());
  for (const auto& sheet : watermark) EXPECT_EQ(sheet, watermark[0]);

  const unsigned failed_with_own_error =
      e2e::sweep_job_faults(root_, job, GetParam(), clean, whole, [&](const e2e::PrintedCopies& copies) {
        std::string spans = "spans of each sheet:";
        for (const auto& sheet : watermark_of_sheets(copies)) spans += " " + std::to_string(sheet.size());
        return spans + " of " + std::to_string(watermark[0].size());
      });
  // Each sheet's play opens and reads the render file: a fault there fails the job with its error.
  EXPECT_GE(failed_with_own_error, 2u);
}

INSTANTIATE_TEST_SUITE_P(AllocationOpenRead, WatermarkFaultsTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return e2e::fault_name(e2e::kSweptFaults[info.param]); });

}  // namespace
