// A printer of model A as the user interface's benchmarks use it: the printer open, a module
// record as the library's start-up makes one (model A's descriptor, the first language library
// of the driver directory, the preset block), the printer's defaults as the engine makes them
// and an application's DEVMODE made from them. The printer and uilang0.dll must be installed.
// Also the engine's merge alone, the baseline those benchmarks stand beside.
#pragma once

#include "ui/context/ui_module.h"

#include "rules/driver_devmode.h"
#include "rules/merge.h"

#include <winplat/loader.h>
#include <winplat/spooler.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace uirules::model_a {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
BOOL UI_setdefault(DRIVER_DEVMODE* out, LPCWSTR deviceName, HANDLE printer);
}  // namespace uirules::model_a

namespace bench {

struct UiPrinter {
  HANDLE printer = nullptr;
  DRVMODULE module{};
  DRIVER_DEVMODE stored{};       // the engine's defaults, named for the printer
  DRIVER_DEVMODE application{};  // the defaults with four copies in landscape

  explicit UiPrinter(const char16_t* name) {
    std::u16string text(name);
    OpenPrinterW(text.data(), &printer, nullptr);
    SetDescriptorInitialiser(&uirules::model_a::InitModelDescriptor);
    module.descriptor = CreateModelDescriptor();
    module.language_library = LoadLibraryW(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\uilang0.dll");
    module.work_buffer = AllocRecord(kPresetBlockSize);
    uirules::model_a::UI_setdefault(&stored, nullptr, printer);
    std::memcpy(stored.dmDeviceName, name, (text.size() + 1) * sizeof(char16_t));
    application = stored;
    application.dmCopies = 4;
    application.dmOrientation = 2;
  }
};

// The application's DEVMODE merged into the stored one by the engine alone.
inline void merge_alone(UiPrinter& m, DRIVER_DEVMODE& target) {
  target = m.stored;
  uirules::MergeDevmode(&m.module, &target, reinterpret_cast<const DEVMODEW*>(&m.application), m.printer);
  benchmark::DoNotOptimize(target);
}

inline void engine_merge_alone(benchmark::State& state, UiPrinter& m) {
  DRIVER_DEVMODE target{};
  for (auto _ : state) merge_alone(m, target);
}

}  // namespace bench
