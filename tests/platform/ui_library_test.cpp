// The user-interface library the spooler calls into for a printer: held from a call while the
// printer has open handles, given back with its last handle, and loaded afresh when the driver
// record or the file changes. A plain library of the build stands in for the driver's own (the
// spooler only loads it and looks for its exports: without them it answers plainly).
#include "platform/fake_driver/fake_driver.h"
#include "platform_test_support.h"

#include <winplat/driver_ui.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/control.h>
#include <winplat/testing/loader_trace.h>
#include <winplat/testing/system.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using winplat::testing::built_library_directory;

constexpr char16_t kPrinter[] = u"Quelm Office";
constexpr DWORD kSentinel = 0x5EA1ED;

class UiLibraryTest : public platform_test::PlatformTest {
 protected:
  void SetUp() override {
    package_ = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    package_.graphics_driver = built_library_directory() / fake_driver::library_file;
    package_.back_end.clear();
    package_.constraint_engine.clear();
    package_.device_data.clear();
    package_.config_file = built_library_directory() / "libwinplat_loader_test_library.so";
    package_.companion_files.clear();
    root_.install_driver(package_, kPrinter);
  }

  std::u16string installed(std::u16string_view name) const { return root_.driver_directory() + std::u16string(name); }

  // The references the loader holds on the installed library of that name.
  unsigned references_of(std::u16string_view name) const {
    HMODULE module = GetModuleHandleW(installed(name).c_str());
    for (const auto& loaded : winplat::testing::loaded_modules()) {
      if (module != nullptr && loaded.handle == module) return loaded.references;
    }
    return 0;
  }

  // A call into the printer's user-interface library by the printer's name, as applications
  // make them; the stand-in has no DrvDeviceCapabilities, so the answer is -1.
  static int ask_capabilities() { return DeviceCapabilitiesW(kPrinter, nullptr, DC_PAPERS, nullptr, nullptr); }

  static HANDLE open_printer() {
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
    return printer;
  }

  // The loader calls made for the library of that name since the trace started.
  static std::vector<std::string> calls_for(const winplat::testing::ScopedLoaderTrace& trace, const std::string& name) {
    std::vector<std::string> lines;
    for (const std::string& line : trace.lines()) {
      if (line.find(name) != std::string::npos && line.rfind("GetProcAddress", 0) != 0) lines.push_back(line);
    }
    return lines;
  }

  winplat::testing::DriverPackage package_;
};

TEST_F(UiLibraryTest, OpenHandlesHoldTheLibraryBetweenCallsAndTheLastToCloseGivesItBack) {
  // Without a handle open, each call loads the library and frees it again.
  {
    winplat::testing::ScopedLoaderTrace trace;
    EXPECT_EQ(ask_capabilities(), -1);
    EXPECT_EQ(ask_capabilities(), -1);
    EXPECT_EQ(references_of(u"uidrv_a.dll"), 0u);
    EXPECT_EQ(calls_for(trace, "uidrv_a.dll"),
              (std::vector<std::string>{"LoadLibraryW uidrv_a.dll", "FreeLibrary uidrv_a.dll", "LoadLibraryW uidrv_a.dll",
                                        "FreeLibrary uidrv_a.dll"}));
  }
  // With handles open, the first call's load serves every call after it, made by name or on a
  // handle, and at a job's end (asked where the printer holds mismatched documents).
  ASSERT_TRUE(winplat::testing::set_printer_attributes_in_root(root_.host_path(), kPrinter,
                                                               PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_ENABLE_DEVQ));
  winplat::testing::ScopedLoaderTrace trace;
  HANDLE first = open_printer();
  HANDLE second = open_printer();
  EXPECT_EQ(ask_capabilities(), -1);
  EXPECT_EQ(references_of(u"uidrv_a.dll"), 1u);
  EXPECT_EQ(ask_capabilities(), -1);
  DOC_INFO_1W document{const_cast<LPWSTR>(u"Held"), nullptr, nullptr};
  ASSERT_NE(StartDocPrinterW(first, 1, reinterpret_cast<LPBYTE>(&document)), 0u);
  EXPECT_TRUE(EndDocPrinter(first));
  EXPECT_EQ(DocumentPropertiesW(nullptr, second, nullptr, nullptr, nullptr, 0), -1);
  EXPECT_EQ(calls_for(trace, "uidrv_a.dll"), std::vector<std::string>{"LoadLibraryW uidrv_a.dll"});
  EXPECT_EQ(references_of(u"uidrv_a.dll"), 1u);
  EXPECT_TRUE(ClosePrinter(first));
  EXPECT_EQ(references_of(u"uidrv_a.dll"), 1u);
  // The last handle gives it back, and the caller's last error stays as it was.
  SetLastError(kSentinel);
  EXPECT_TRUE(ClosePrinter(second));
  EXPECT_EQ(GetLastError(), kSentinel);
  EXPECT_EQ(references_of(u"uidrv_a.dll"), 0u);
  EXPECT_EQ(calls_for(trace, "uidrv_a.dll"),
            (std::vector<std::string>{"LoadLibraryW uidrv_a.dll", "FreeLibrary uidrv_a.dll"}));
}

// The end of the process (the platform's reset, as a test's machine root ends) closes the handles
// still open and gives back what they held.
TEST_F(UiLibraryTest, TheProcessEndGivesBackWhatOpenHandlesHeld) {
  HANDLE printer = open_printer();
  EXPECT_EQ(ask_capabilities(), -1);
  ASSERT_EQ(references_of(u"uidrv_a.dll"), 1u);
  const std::u16string path = installed(u"uidrv_a.dll");
  winplat::testing::ScopedLoaderTrace trace;
  winplat::testing::reset_platform_state();
  EXPECT_EQ(calls_for(trace, "uidrv_a.dll"), std::vector<std::string>{"FreeLibrary uidrv_a.dll"});
  const auto loaded = winplat::testing::loaded_modules();
  EXPECT_TRUE(std::none_of(loaded.begin(), loaded.end(), [&](const auto& module) { return module.path == path; }));
  (void)printer;
}

// A held library is never used past a change: a driver record that names another library, or the
// library's file replaced (a driver upgrade), has the held one given back before the next call
// loads what the printer has now; the loader would otherwise hand out the old one, still loaded
// under the same name.
TEST_F(UiLibraryTest, AChangedRecordOrAReplacedFileIsLoadedAfresh) {
  HANDLE printer = open_printer();
  EXPECT_EQ(ask_capabilities(), -1);
  ASSERT_EQ(GetProcAddress(GetModuleHandleW(installed(u"uidrv_a.dll").c_str()), "DrvEnableDriver"), nullptr);

  // The file replaced under its name by another library (the fake graphics driver, told apart by
  // its exports).
  root_.install_driver_file(u"uidrv_a.dll", built_library_directory() / fake_driver::library_file);
  {
    winplat::testing::ScopedLoaderTrace trace;
    EXPECT_EQ(ask_capabilities(), -1);
    EXPECT_EQ(calls_for(trace, "uidrv_a.dll"),
              (std::vector<std::string>{"FreeLibrary uidrv_a.dll", "LoadLibraryW uidrv_a.dll"}));
    EXPECT_NE(GetProcAddress(GetModuleHandleW(installed(u"uidrv_a.dll").c_str()), "DrvEnableDriver"), nullptr);
    EXPECT_EQ(references_of(u"uidrv_a.dll"), 1u);
  }

  // The record names another library: the held one goes, the new one is held in its place.
  root_.install_driver_file(u"other_ui.dll", built_library_directory() / "libwinplat_loader_test_library.so");
  auto record = root_.printer_driver_record(kPrinter);
  ASSERT_TRUE(record.has_value());
  record->config_file = installed(u"other_ui.dll");
  ASSERT_TRUE(winplat::testing::set_printer_driver_record_in_root(root_.host_path(), kPrinter, *record));
  EXPECT_EQ(ask_capabilities(), -1);
  EXPECT_EQ(references_of(u"uidrv_a.dll"), 0u);
  EXPECT_EQ(references_of(u"other_ui.dll"), 1u);

  // A record without a library: nothing is held any more.
  record->config_file.clear();
  ASSERT_TRUE(winplat::testing::set_printer_driver_record_in_root(root_.host_path(), kPrinter, *record));
  EXPECT_EQ(ask_capabilities(), -1);
  EXPECT_EQ(references_of(u"other_ui.dll"), 0u);
  EXPECT_TRUE(ClosePrinter(printer));
}

}  // namespace
