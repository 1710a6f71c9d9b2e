// Shared pieces of the printer-DC tests against the fake graphics driver: the driver's own log of
// the hooks it was called with, and the engine's rung log as short words.
#pragma once

#include "platform/fake_driver/fake_driver.h"
#include "platform/platform_test_support.h"

#include <winplat/gdi.h>
#include <winplat/loader.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/printer_drawing.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace printer_dc_support {

template <typename Handle>
HGDIOBJ obj(Handle h) {
  return reinterpret_cast<HGDIOBJ>(h);
}

// A fixture whose printers run on the fake driver, with the driver's logs at hand.
class FakeDriverTest : public platform_test::PlatformTest {
 protected:
  // An export of the loaded fake driver, or null before a DC loaded it.
  template <typename Function>
  Function driver_export(const char* name) {
    const HMODULE driver = GetModuleHandleW((root_.driver_directory() + u"gfxdrv_a.dll").c_str());
    if (driver == nullptr) return nullptr;
    return winplat::proc_cast<Function>(GetProcAddress(driver, name));
  }

  // The driver's log since the last call, a line per hook call.
  std::vector<std::string> take_draw_log() {
    const auto take = driver_export<fake_driver::TakeDrawLog>(fake_driver::draw_log_export);
    if (take == nullptr) return {};
    std::vector<std::string> lines;
    std::istringstream in(take());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The engine's rung log, kept while the test runs.
  winplat::testing::RungLogOn rung_log_;

  // The first word of each line of the driver's log.
  std::vector<std::string> take_hooks_called() {
    std::vector<std::string> names;
    for (const std::string& line : take_draw_log()) names.push_back(line.substr(0, line.find(' ')));
    return names;
  }
};

// A printer of the given name installed on the fake driver in its printing mode, and at most one
// DC on it at 300 dots an inch (a page of 2400 x 3300 dots). Every variable the driver reads starts
// unset but for the mode, and is unset again after the test, with the DC's page and document
// ended and the DC deleted.
class FakePrinterTest : public FakeDriverTest {
 protected:
  explicit FakePrinterTest(const char16_t* printer = u"Quelm Office") : printer_name_(printer) {}

  void SetUp() override {
    clear_driver_variables();
    ::setenv(fake_driver::mode_variable, fake_driver::printing, 1);
    platform_test::write_host_file(data_file_, "device data");
    package_ = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    package_.graphics_driver = winplat::testing::built_library_directory() / fake_driver::library_file;
    package_.back_end = winplat::testing::built_library_directory() / "libwinplat_loader_test_library.so";
    package_.constraint_engine.clear();
    package_.config_file.clear();  // the spooler's plain answers, without a user-interface library
    package_.device_data = data_file_;
    root_.install_driver(package_, printer_name_);
  }

  void TearDown() override {
    close_dc();
    clear_driver_variables();
  }

  static void clear_driver_variables() {
    for (const char* name : {fake_driver::mode_variable, fake_driver::fail_variable, fake_driver::reenter_variable,
                             fake_driver::banding_variable, fake_driver::answers_variable, fake_driver::hooks_variable,
                             fake_driver::glyph_mode_variable}) {
      ::unsetenv(name);
    }
  }

  HDC open_dc() {
    std::vector<BYTE> devmode(220, 0);
    devmode[68] = 220;  // dmSize
    devmode[90] = 300 & 0xFF;  // dmPrintQuality
    devmode[91] = 300 >> 8;
    dc_ = CreateDCW(u"WINSPOOL", printer_name_, nullptr, reinterpret_cast<const DEVMODEW*>(devmode.data()));
    EXPECT_NE(dc_, nullptr) << GetLastError();
    return dc_;
  }

  void start_document(const char16_t* document) {
    DOCINFOW info{sizeof(DOCINFOW), document, nullptr, nullptr, 0};
    job_ = StartDocW(dc_, &info);
    EXPECT_GT(job_, 0);
  }

  // A DC inside the first page of a document, with the driver's and the engine's logs emptied.
  HDC open_page(const char16_t* document) {
    open_dc();
    start_document(document);
    EXPECT_GT(StartPage(dc_), 0);
    take_draw_log();
    winplat::testing::take_rung_log();
    return dc_;
  }

  // Ends what the DC still has open (a finished document makes these calls no-ops) and deletes it.
  void close_dc() {
    if (dc_ == nullptr) return;
    EndPage(dc_);
    EndDoc(dc_);
    DeleteDC(dc_);
    dc_ = nullptr;
  }

  const char16_t* printer_name_;
  std::filesystem::path data_file_ = root_.host_path() / "built-qvsg717f.dat";
  winplat::testing::DriverPackage package_;
  HDC dc_ = nullptr;
  int job_ = 0;
};

inline const char* hook_name(ULONG index) {
  switch (index) {
    case INDEX_DrvStrokePath: return "StrokePath";
    case INDEX_DrvFillPath: return "FillPath";
    case INDEX_DrvStrokeAndFillPath: return "StrokeAndFillPath";
    case INDEX_DrvBitBlt: return "BitBlt";
    case INDEX_DrvCopyBits: return "CopyBits";
    case INDEX_DrvStretchBlt: return "StretchBlt";
    case INDEX_DrvTextOut: return "TextOut";
    default: return "-";
  }
}

inline const char* call_name(winplat::testing::DrawCall call) {
  using winplat::testing::DrawCall;
  switch (call) {
    case DrawCall::Stroke: return "stroke";
    case DrawCall::Fill: return "fill";
    case DrawCall::StrokeAndFill: return "stroke+fill";
    case DrawCall::FillRegion: return "region";
    case DrawCall::Text: return "text";
    case DrawCall::Blit: return "blit";
  }
  return "?";
}

// The engine's rung log for one DC as "<rung>:<hook>:<answer>" (T, F or E; "failed" alone), only
// the rungs of `only` when given, each led by "<call>:" when `with_call`.
inline std::vector<std::string> take_rungs(HDC dc, std::optional<winplat::testing::DrawCall> only = std::nullopt,
                                           bool with_call = false) {
  using winplat::testing::Rung;
  std::vector<std::string> out;
  for (const auto& r : winplat::testing::take_rung_log()) {
    if (r.hdc != dc || (only && r.call != *only)) continue;
    std::string word = with_call ? std::string(call_name(r.call)) + ":" : std::string();
    word += winplat::testing::rung_name(r.rung);
    if (r.rung != Rung::Failed) {
      word += std::string(":") + hook_name(r.hook) + ":" + (r.answer == DDI_ERROR ? "E" : r.answer != 0 ? "T" : "F");
    }
    out.push_back(word);
  }
  return out;
}

}  // namespace printer_dc_support
