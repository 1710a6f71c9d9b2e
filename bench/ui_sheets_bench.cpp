// The paths applications take on every print beside the engine's merge alone: DocumentProperties
// without a sheet (the application's DEVMODE merged in, the result copied out) and one device
// capability query; and, for people, the document sheet opened through the spooler until Basic has
// been painted (CPU time).
#include "support/ui_printer.h"

#include "ui/ddi_entries.h"
#include "ui/ui_module.h"

#include <winplat/driver_ui.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/testing/sheets.h>
#include <winplat/user.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr char16_t kPrinter[] = u"Bench Printer";

std::filesystem::path built(const char* name) { return winplat::testing::built_library_directory() / name; }

// Model A installed whole: the driver set, the user interface with the real dialog control
// library and watermark renderer, the default language library and the driver directory's inis.
struct Installed {
  winplat::testing::MachineRoot root;
  Installed() {
    for (const char16_t* dll : {u"uilang0.dll", u"uilang1.dll", u"uilang2.dll", u"uilang3.dll", u"uilang4.dll",
                                u"uilang5.dll", u"uilang6.dll", u"uilang7.dll", u"uilang8.dll", u"uilangf.dll"}) {
      std::string file = "libuilang" + std::string(1, static_cast<char>(dll[6])) + ".so";
      root.install_driver_file(dll, built(file.c_str()));
    }
    root.install_driver_file(u"dlgctl.dll", built("libdlgctl.so"));
    root.install_driver_file(u"wmdraw.dll", built("libwmdraw.so"));
    const std::filesystem::path data = std::filesystem::path(QUMOC_SOURCE_DIR) / "model" / "data";
    root.install_driver_file(u"qvsg717f.ini", data / "qvsg717f.ini");
    root.install_driver_file(u"qvsu717e.ini", data / "qvsu717e.ini");
    root.install_driver_file(u"gcorever.ini", data / "gcorever.ini");
    auto package = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    package.config_file = built("libuidrv_a.so");
    root.install_driver(package, kPrinter);
  }
};

struct Machine : Installed, bench::UiPrinter {
  Machine() : bench::UiPrinter(kPrinter) {}
};

Machine& machine() {
  static auto* instance = new Machine();
  return *instance;
}

void BM_EngineMergeAlone(benchmark::State& state) { bench::engine_merge_alone(state, machine()); }
BENCHMARK(BM_EngineMergeAlone);

void BM_DocumentPropertiesWithoutASheet(benchmark::State& state) {
  Machine& m = machine();
  std::u16string name(kPrinter);
  DRIVER_DEVMODE out{};
  for (auto _ : state) {
    DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0, m.printer, name.data(),
                                  reinterpret_cast<DEVMODEW*>(&m.application), reinterpret_cast<DEVMODEW*>(&out),
                                  sizeof out, DM_IN_BUFFER | DM_OUT_BUFFER};
    benchmark::DoNotOptimize(uidrv::DocumentPropertiesNoUI(&m.module, &header));
  }
}
BENCHMARK(BM_DocumentPropertiesWithoutASheet);

void BM_DeviceCapability(benchmark::State& state) {
  Machine& m = machine();
  std::u16string name(kPrinter);
  std::vector<WCHAR> names(64 * 40);
  const WORD capability = static_cast<WORD>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(uidrv::DrvDeviceCapabilities(&m.module, m.printer, name.data(), capability, names.data(),
                                                          reinterpret_cast<DEVMODEW*>(&m.application)));
  }
}
BENCHMARK(BM_DeviceCapability)->Arg(DC_PAPERS)->Arg(DC_PAPERNAMES);

// Opens the document sheet through the spooler and closes it as soon as it is idle: the start
// page created, refreshed and painted.
void BM_SheetOpenedToBasicPainted(benchmark::State& state) {
  Machine& m = machine();
  std::u16string name(kPrinter);
  DRIVER_DEVMODE out{};
  winplat::testing::set_idle_handler([] {
    for (HWND window : winplat::testing::top_level_windows()) {
      if (winplat::testing::is_property_sheet(window)) {
        PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
        return true;
      }
    }
    return false;
  });
  for (auto _ : state) {
    benchmark::DoNotOptimize(DocumentPropertiesW(nullptr, m.printer, name.data(), reinterpret_cast<DEVMODEW*>(&out),
                                                 nullptr, DM_IN_PROMPT | DM_OUT_BUFFER));
  }
  winplat::testing::set_idle_handler(nullptr);
}
BENCHMARK(BM_SheetOpenedToBasicPainted)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
