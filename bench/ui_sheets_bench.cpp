// The paths applications take on every print beside the engine's merge alone: DocumentProperties
// without a sheet (the application's DEVMODE merged in, the result copied out) and one device
// capability query; and, for people, the document sheet opened through the spooler until Basic has
// been painted (CPU time), also over the large or damaged inis a sheet reads as it opens.
//
// The merge and DocumentProperties also count the files of the machine root they open per call
// (file_opens), seen from outside the platform.
#include "support/ui_printer.h"

#include "ui/context/ui_module.h"
#include "ui/entry/ddi_entries.h"

#include <winplat/driver_ui.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/file_opens.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/testing/sheets.h>
#include <winplat/user.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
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

// Runs call once per iteration and reports the root's file opens per call beside its time. The
// host's queue of file events is bounded, so it is emptied every few calls, outside the timing.
template <typename Call>
void run_counting_file_opens(benchmark::State& state, Machine& m, Call call) {
  winplat::testing::FileAccessWatch watch(m.root.host_path());
  double opens = 0;
  unsigned calls = 0;
  for (auto _ : state) {
    call();
    if (++calls % 64 == 0) {
      state.PauseTiming();
      opens += watch.take().total_opens();
      state.ResumeTiming();
    }
  }
  opens += watch.take().total_opens();
  state.counters["file_opens"] = benchmark::Counter(opens, benchmark::Counter::kAvgIterations);
}

void BM_EngineMergeAlone(benchmark::State& state) {
  Machine& m = machine();
  DRIVER_DEVMODE target{};
  run_counting_file_opens(state, m, [&] { bench::merge_alone(m, target); });
}
BENCHMARK(BM_EngineMergeAlone);

void BM_DocumentPropertiesWithoutASheet(benchmark::State& state) {
  Machine& m = machine();
  std::u16string name(kPrinter);
  DRIVER_DEVMODE out{};
  run_counting_file_opens(state, m, [&] {
    DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0, m.printer, name.data(),
                                  reinterpret_cast<DEVMODEW*>(&m.application), reinterpret_cast<DEVMODEW*>(&out),
                                  sizeof out, DM_IN_BUFFER | DM_OUT_BUFFER};
    benchmark::DoNotOptimize(uidrv::DocumentPropertiesNoUI(&m.module, &header));
  });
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
void open_sheets(benchmark::State& state, Machine& m) {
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

void BM_SheetOpenedToBasicPainted(benchmark::State& state) { open_sheets(state, machine()); }
BENCHMARK(BM_SheetOpenedToBasicPainted)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The files a sheet reads as it opens, each made large or damaged in turn: a 1 MB language ini,
// a watermark list of 10,000 rows, a 1 MB line in the printer's settings ini and a 1 MB overlay
// history. Argument 0 opens over the files as installed.
struct DamagedFile {
  const char* label;
  const char16_t* path;
  std::string (*bytes)();
};

std::string megabyte_of_keys(const char* section) {
  std::string text = std::string("[") + section + "]\r\n";
  for (int i = 0; text.size() < (1u << 20); ++i) text += "Key" + std::to_string(i) + "=some value or other\r\n";
  return text;
}

const DamagedFile kDamagedFiles[] = {
    {"as installed", nullptr, nullptr},
    {"1 MB qumolang.ini", u"C:\\_qumoc\\qumolang.ini", [] { return megabyte_of_keys("Other Printer"); }},
    {"10,000 watermark rows", u"C:\\_qumoc\\qvsw717d.ini",
     [] {
       std::string text = "[Watermark Num LAN_EN]\r\nNum=10000\r\n[Watermark Type LAN_EN]\r\n";
       for (int i = 0; i < 10000; ++i) {
         text += std::to_string(i) + "=0,Row " + std::to_string(i) + ",Text,Arial,0,0,0,255,100,999,0,0,0,0\r\n";
       }
       return text;
     }},
    {"1 MB line in qumoc.ini", u"C:\\WINDOWS\\system32\\qumoc.ini",
     [] { return "[Bench Printer]\r\nJunk=" + std::string(1u << 20, 'v') + "\r\n"; }},
    {"1 MB overlay history", u"C:\\_qumoc\\qvso717d.ini", [] { return megabyte_of_keys("OverLayFile1"); }},
};

void BM_SheetOpenedOverLargeFiles(benchmark::State& state) {
  Machine& m = machine();
  const DamagedFile& damaged = kDamagedFiles[state.range(0)];
  state.SetLabel(damaged.label);
  if (damaged.path == nullptr) return open_sheets(state, m);
  // The file as installed comes back afterwards, for the benchmarks that follow.
  const std::filesystem::path host = m.root.host_path_of(damaged.path);
  std::filesystem::create_directories(host.parent_path());
  const bool installed = std::filesystem::exists(host);
  std::string before;
  if (installed) {
    std::ifstream in(host, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(host, std::ios::binary | std::ios::trunc) << damaged.bytes();
  open_sheets(state, m);
  if (installed) {
    std::ofstream(host, std::ios::binary | std::ios::trunc) << before;
  } else {
    std::filesystem::remove(host);
  }
}
BENCHMARK(BM_SheetOpenedOverLargeFiles)->DenseRange(0, 4)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
