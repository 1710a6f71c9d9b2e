// A text watermark recorded as the user interface records one (the renderer's drawing printed
// into a render file through the driver), then printed on every sheet of a job of 3 pages, 2
// collated copies, 2-up, while one allocation, file open or read fails: each run either fails
// at EndDoc with an error, the spooler's job left incomplete, or prints every sheet with its
// whole watermark, as the run without faults prints it.
#include "e2e/printing.h"
#include "qumoc/decoder.h"
#include "rules/driver_devmode.h"
#include "watermark/wmdraw.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using winplat::testing::DriverModel;
using winplat::testing::Fault;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinter[] = u"QUMO-C Watermark Faults";
constexpr std::u16string_view kRenderFile = u"C:\\_qumoc\\qvd71001.rsp";
constexpr int kPages = 3;
constexpr Fault kKinds[] = {Fault::GlobalAlloc, Fault::CreateFile, Fault::ReadFile};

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

struct Outcome {
  DWORD job = 0;
  bool call_failed = false;
  bool end_doc_ok = false;
  DWORD end_doc_error = 0;
  // Calls of each swept kind the job made, from StartDocW on.
  unsigned calls[3] = {};
};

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

  // The job: each page with a square. arm() runs just before StartDocW; an
  // application that sees a call fail stops drawing and ends the document.
  Outcome print(const std::function<void()>& arm) const {
    Outcome out;
    winplat::testing::clear_faults();
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(record_.data()));
    EXPECT_NE(dc, nullptr) << GetLastError();
    if (dc == nullptr) return out;
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    arm();
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = u"Watermarked";
    const int job = StartDocW(dc, &doc);
    bool ok = job > 0;
    out.job = ok ? static_cast<DWORD>(job) : 0;
    for (int page = 1; ok && page <= kPages; ++page) {
      ok = StartPage(dc) > 0;
      ok = ok && Rectangle(dc, 200 * page, 200, 200 * page + 101, 301) != FALSE;
      ok = EndPage(dc) > 0 && ok;
    }
    if (out.job != 0) {
      SetLastError(ERROR_SUCCESS);
      out.end_doc_ok = EndDoc(dc) > 0;
      out.end_doc_error = GetLastError();
    }
    out.call_failed = !ok;
    for (std::size_t k = 0; k < std::size(kKinds); ++k) out.calls[k] = winplat::testing::call_count(kKinds[k]);
    winplat::testing::clear_faults();
    EXPECT_TRUE(DeleteDC(dc));
    return out;
  }

  MachineRoot root_;
  std::vector<BYTE> record_;
  HMODULE wmdraw_ = nullptr;
};

const char* name_of(Fault kind) {
  switch (kind) {
    case Fault::GlobalAlloc:
      return "GlobalAlloc";
    case Fault::CreateFile:
      return "CreateFile";
    default:
      return "ReadFile";
  }
}

// What a copy prints: its commands after the job header, each with its operands and data.
std::vector<std::vector<std::string>> copies_of(const qumoc::Stream& stream) {
  std::vector<std::vector<std::string>> out;
  for (const qumoc::Copy& copy : stream.copies) {
    std::vector<std::string>& lines = out.emplace_back();
    for (const qumoc::Command& c : copy.commands) {
      if (c.name == "job header") continue;
      std::string line(c.name);
      for (const qumoc::Field& field : c.fields) line += " " + std::to_string(field.value);
      for (const std::uint8_t byte : c.data) line += " " + std::to_string(byte);
      lines.push_back(std::move(line));
    }
    if (!copy.closed) lines.push_back("(not closed)");
  }
  return out;
}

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
  const Fault kind = kKinds[GetParam()];
  const Outcome clean = print([] {});
  ASSERT_TRUE(clean.end_doc_ok) << clean.end_doc_error;
  const auto whole = copies_of(qumoc::decode_stream(root_.job_bytes(kPrinter, clean.job)));
  // Two collated copies of two sheets, each sheet with the same watermark.
  const auto watermark = watermark_of_sheets(whole);
  ASSERT_EQ(watermark.size(), 4u);
  EXPECT_FALSE(watermark[0].empty());
  for (const auto& sheet : watermark) EXPECT_EQ(sheet, watermark[0]);
  const unsigned calls = clean.calls[GetParam()];

  unsigned failed_with_own_error = 0;
  for (unsigned n = 1; n <= calls && !HasFailure(); ++n) {
    SCOPED_TRACE(testing::Message() << name_of(kind) << " call " << n << " of " << calls);
    const Outcome out = print([&] { winplat::testing::fail_nth_call(kind, n); });
    if (out.job == 0) continue;
    const bool complete = root_.job_complete(kPrinter, out.job);
    if (!out.end_doc_ok) {
      // The failed call's own error (a copy the back end cannot read back says ERROR_WRITE_FAULT).
      const bool own = kind == Fault::GlobalAlloc
                           ? out.end_doc_error == ERROR_NOT_ENOUGH_MEMORY || out.end_doc_error == ERROR_OUTOFMEMORY
                           : out.end_doc_error == (kind == Fault::CreateFile ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
      EXPECT_TRUE(own || (kind != Fault::GlobalAlloc && out.end_doc_error == ERROR_WRITE_FAULT)) << out.end_doc_error;
      failed_with_own_error += own ? 1 : 0;
      EXPECT_FALSE(complete) << "a failed job reached the printer as a finished one";
      continue;
    }
    EXPECT_FALSE(out.call_failed) << "a call failed, yet EndDoc succeeded";
    EXPECT_TRUE(complete);
    const auto copies = copies_of(qumoc::decode_stream(root_.job_bytes(kPrinter, out.job)));
    if (copies == whole) continue;
    const auto sheets = watermark_of_sheets(copies);
    std::string spans;
    for (const auto& sheet : sheets) spans += " " + std::to_string(sheet.size());
    ADD_FAILURE() << "the job printed otherwise than without the fault; spans of each sheet:" << spans << " of "
                  << watermark[0].size();
  }
  // Each sheet's play opens and reads the render file: a fault there fails the job with its error.
  EXPECT_GE(failed_with_own_error, 2u);
}

INSTANTIATE_TEST_SUITE_P(AllocationOpenRead, WatermarkFaultsTest, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return name_of(kKinds[info.param]); });

}  // namespace
