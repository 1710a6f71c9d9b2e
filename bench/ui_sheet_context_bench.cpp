// Creating a sheet context (the printer's stored DEVMODE merged with an application's, the
// language and units, the quality presets and the device settings and state files read, and the
// repair merge) beside the engine's merge alone, with the parts that make the difference:
// building the printer's DEVMODE, loading the presets file, and loading the device settings.
#include "support/ui_printer.h"

#include "ui/context/device_settings.h"
#include "ui/context/devmode_defaults.h"
#include "ui/context/quality_presets.h"
#include "ui/context/sheet_context.h"
#include "ui/context/ui_module.h"

#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

constexpr char16_t kPrinter[] = u"Bench Printer";

// The machine root with the printer and the default language library.
struct Installed {
  winplat::testing::MachineRoot root;
  Installed() {
    root.add_printer(kPrinter, u"OKAVA Quelm Color C710D");
    root.install_driver_file(u"uilang0.dll", winplat::testing::built_library_directory() / "libuilang0.so");
  }
};

struct Machine : Installed, bench::UiPrinter {
  Machine() : bench::UiPrinter(kPrinter) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&stored);
    root.set_printer_devmode(kPrinter, std::vector<BYTE>(bytes, bytes + sizeof stored));
    application.dmpNup = 1;
    application.dmpNupAcross = 2;
    // The files a sheet reads: the state and switch files and a presets file of this model.
    std::ofstream(root.host_path_of(u"C:\\_qumoc\\qvsc717f.syn"), std::ios::binary) << "000";
    std::ofstream(root.host_path_of(u"C:\\WINDOWS\\system32\\qvsc717f.env"), std::ios::binary) << std::string(4, '\0');
    SheetContext* context = CreateSheetContext(&module, printer, kPrinter, nullptr, 0);
    FreeSheetContext(context);  // writes the presets file and the device settings
  }
};

// Made once and never destroyed, as the benchmarks may run in any order; its folder goes when
// the process exits.
Machine& machine() {
  static auto* instance = [] {
    auto* made = new Machine();
    winplat::testing::remove_root_at_exit(made->root);
    return made;
  }();
  return *instance;
}

void release(SheetContext* context) {
  context->scFlags &= ~kSheetValid;
  FreeSheetContext(context);
}

void BM_EngineMergeAlone(benchmark::State& state) { bench::engine_merge_alone(state, machine()); }
BENCHMARK(BM_EngineMergeAlone);

void BM_SheetContextCreation(benchmark::State& state) {
  Machine& m = machine();
  for (auto _ : state) {
    SheetContext* context =
        CreateSheetContext(&m.module, m.printer, kPrinter, reinterpret_cast<const DEVMODEW*>(&m.application), 0);
    benchmark::DoNotOptimize(context);
    release(context);
  }
}
BENCHMARK(BM_SheetContextCreation);

// The parts: the printer's DEVMODE, the presets file, the device settings and state files.
void BM_PartPrinterDevmode(benchmark::State& state) {
  Machine& m = machine();
  DRIVER_DEVMODE out{};
  for (auto _ : state) {
    BuildPrinterDevmode(&m.module, &out, kPrinter, m.printer);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PartPrinterDevmode);

void BM_PartQualityPresets(benchmark::State& state) {
  Machine& m = machine();
  SheetContext* context = CreateSheetContext(&m.module, m.printer, kPrinter, nullptr, 0);
  for (auto _ : state) LoadQualityPresets(context, static_cast<QualityPreset*>(m.module.work_buffer));
  release(context);
}
BENCHMARK(BM_PartQualityPresets);

void BM_PartDeviceSettings(benchmark::State& state) {
  Machine& m = machine();
  SheetContext* context = CreateSheetContext(&m.module, m.printer, kPrinter, nullptr, 0);
  void* presets = m.module.work_buffer;
  m.module.work_buffer = nullptr;  // the presets are measured on their own
  for (auto _ : state) LoadDeviceSettings(context);
  m.module.work_buffer = presets;
  release(context);
}
BENCHMARK(BM_PartDeviceSettings);

}  // namespace
