// The graphics driver's entry, loaded from a machine root as the engine loads it: the query
// and enable checks, the hook table, and the driver context that the first DrvEnablePDEV
// builds from the back end, the constraint engine and the device data file, watched through
// the loader's call trace, with every way of failing that build.
#include "grfront/data/device_data_format.h"

#include <winplat/ddi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/registry.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/loader_trace.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

// The engine objects the hooks take; these tests pass none.
struct SURFOBJ;
struct CLIPOBJ;
struct XLATEOBJ;
struct BRUSHOBJ;
struct PATHOBJ;
struct FONTOBJ;
struct GLYPHDATA;

namespace {

using winplat::testing::built_library_directory;
using winplat::testing::DdiHost;
using winplat::testing::Fault;
using winplat::testing::MachineRoot;
using winplat::testing::ScopedLoaderTrace;
using Bytes = std::vector<BYTE>;
using Lines = std::vector<std::string>;

// The hooks' types, as the engine calls them.
typedef ULONG MIX;
typedef ULONG ROP4;
typedef ULONG_PTR HGLYPH;
using BitBlt = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*, POINTL*,
                        ROP4);
using StartDoc = BOOL (*)(SURFOBJ*, LPWSTR, DWORD);
using SurfaceHook = BOOL (*)(SURFOBJ*);
using EndDoc = BOOL (*)(SURFOBJ*, FLONG);
using FillPath = BOOL (*)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
using RealizeBrush = BOOL (*)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
using Escape = ULONG (*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
using QueryFontData = LONG (*)(DHPDEV, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, PVOID, ULONG);
using IcmDeleteColorTransform = BOOL (*)(DHPDEV, HANDLE);
using GetGlyphMode = ULONG (*)(DHPDEV, FONTOBJ*);

constexpr const char16_t* kPrinter = u"Quelm Office";

Bytes read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string lower_file_name(const std::u16string& path) {
  std::string name;
  for (char16_t c : path.substr(path.find_last_of(u'\\') + 1)) {
    name += static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c);
  }
  return name;
}

// The file names of the modules loaded now, sorted.
Lines loaded_module_names() {
  Lines names;
  for (const auto& module : winplat::testing::loaded_modules()) names.push_back(lower_file_name(module.path));
  std::sort(names.begin(), names.end());
  return names;
}

// The loader's calls while building a context, and while taking one down.
Lines build_lines(const std::string& engine) {
  return {"LoadLibraryW pdlgen.dll", "GetProcAddress pdlgen.dll EnableModule", "LoadLibraryW " + engine,
          "GetProcAddress " + engine + " EnableModule"};
}
Lines teardown_lines(const std::string& engine) {
  return {"GetProcAddress pdlgen.dll DisableModule", "FreeLibrary pdlgen.dll",
          "GetProcAddress " + engine + " DisableModule", "FreeLibrary " + engine};
}
Lines joined(Lines first, const Lines& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

long long live_global_blocks() { return winplat::testing::global_memory_counts().live_blocks; }

// The stand-in library and the variable that tells it how to answer EnableModule.
constexpr const char* kModuleDouble = "libgrfront_module_double.so";
constexpr const char* kModuleDoubleMode = "GRFRONT_MODULE_DOUBLE";

// What the stand-in library announced since the last look, without the newlines.
Lines take_module_calls() {
  Lines calls;
  for (std::string line : winplat::testing::debug_output()) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    calls.push_back(line);
  }
  winplat::testing::clear_debug_output();
  return calls;
}

class DriverEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(kModuleDoubleMode);
    package_ = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    root_.install_driver(package_, kPrinter);
  }
  void TearDown() override { ::unsetenv(kModuleDoubleMode); }

  // Puts a built library in place of an installed one.
  void install_built(std::u16string_view name, const char* library) {
    std::filesystem::remove(installed(name));
    root_.install_driver_file(name, built_library_directory() / library);
  }

  std::filesystem::path installed(std::u16string_view name) const {
    return root_.host_path_of(root_.driver_directory() + std::u16string(name));
  }

  std::unique_ptr<DdiHost> load_enabled() {
    auto host = DdiHost::load_for_printer(root_, kPrinter);
    if (host != nullptr && !host->enable_driver()) host.reset();
    return host;
  }

  // DrvEnablePDEV through the hook table, with engine-owned records.
  static DHPDEV enable_pdev(const DdiHost& host) {
    GDIINFO gdi{};
    DEVINFO device{};
    HSURF patterns[HS_DDI_MAX] = {};
    const auto hook = host.hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
    if (hook == nullptr) return nullptr;
    return hook(nullptr, nullptr, HS_DDI_MAX, patterns, sizeof gdi, &gdi, sizeof device, &device, nullptr,
                const_cast<LPWSTR>(kPrinter), nullptr);
  }

  MachineRoot root_;
  winplat::testing::DriverPackage package_;
};

const Lines kDriverOnly = {"gfxdrv_a.dll"};
const Lines kContextBuilt = {"gfxdrv_a.dll", "pdlgen.dll", "uirules_a.dll"};

// ---- Query and enable ---------------------------------------------------------------------

TEST_F(DriverEntryTest, HandsTheEngineTheHookTableInItsOrder) {
  auto host = load_enabled();
  ASSERT_NE(host, nullptr);
  const std::vector<ULONG> expected = {
      INDEX_DrvEnablePDEV,
      INDEX_DrvResetPDEV,
      INDEX_DrvCompletePDEV,
      INDEX_DrvDisablePDEV,
      INDEX_DrvEnableSurface,
      INDEX_DrvDisableSurface,
      INDEX_DrvBitBlt,
      INDEX_DrvStretchBlt,
      INDEX_DrvCopyBits,
      INDEX_DrvTextOut,
      INDEX_DrvSendPage,
      INDEX_DrvStrokePath,
      INDEX_DrvFillPath,
      INDEX_DrvStrokeAndFillPath,
      INDEX_DrvRealizeBrush,
      INDEX_DrvStartPage,
      INDEX_DrvStartDoc,
      INDEX_DrvEscape,
      INDEX_DrvEndDoc,
      INDEX_DrvGetGlyphMode,
      INDEX_DrvStartBanding,
      INDEX_DrvNextBand,
      INDEX_DrvQueryFont,
      INDEX_DrvQueryFontData,
      INDEX_DrvQueryFontTree,
      INDEX_DrvIcmCreateColorTransform,
      INDEX_DrvIcmDeleteColorTransform,
      INDEX_DrvIcmCheckBitmapBits,
  };
  EXPECT_EQ(host->hook_indices(), expected);
  EXPECT_EQ(host->binding().last_enable_data().iDriverVersion, 0x20000u);
  EXPECT_EQ(host->binding().last_enable_data().c, 28u);
  // The engine accepted the table: every entry has a function and an index of its own.
  EXPECT_EQ(host->enable_count(), 1u);
}

TEST_F(DriverEntryTest, QueryDriverInfoAnswersUserModeIntoFourBytes) {
  auto host = DdiHost::load_for_printer(root_, kPrinter);
  ASSERT_NE(host, nullptr);
  struct Case {
    const char* name;
    DWORD mode;
    bool with_buffer;
    DWORD size;
    BOOL result;
    DWORD error;
    DWORD needed;  // 0xEEEEEEEE: left alone
  };
  const Case cases[] = {
      {"exact size", DRVQUERY_USERMODE, true, 4, TRUE, 0, 4},
      {"larger buffer", DRVQUERY_USERMODE, true, 8, TRUE, 0, 4},
      {"one short", DRVQUERY_USERMODE, true, 3, FALSE, ERROR_INSUFFICIENT_BUFFER, 4},
      {"no buffer", DRVQUERY_USERMODE, false, 4, FALSE, ERROR_INSUFFICIENT_BUFFER, 4},
      {"unknown mode", 2, true, 4, FALSE, ERROR_INVALID_PARAMETER, 0xEEEEEEEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BYTE buffer[8];
    std::memset(buffer, 0xCC, sizeof buffer);
    DWORD needed = 0xEEEEEEEE;
    SetLastError(0xDEAD);
    EXPECT_EQ(host->query_driver_info(c.mode, c.with_buffer ? buffer : nullptr, c.size, &needed), c.result);
    EXPECT_EQ(needed, c.needed);
    if (!c.result) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    const Bytes expected = c.result ? Bytes{1, 0, 0, 0, 0xCC, 0xCC, 0xCC, 0xCC} : Bytes(8, 0xCC);
    EXPECT_EQ(Bytes(buffer, buffer + 8), expected);
  }
}

TEST_F(DriverEntryTest, EnableDriverRefusesOldEnginesAndShortRecordsWithoutCounting) {
  struct Case {
    const char* name;
    ULONG version;
    ULONG size;
    DWORD error;
  };
  // A record must hold the table pointer: 16 bytes here.
  const Case refused[] = {
      {"engine 0x1FFFF", 0x1FFFF, sizeof(DRVENABLEDATA), ERROR_BAD_DRIVER_LEVEL},
      {"engine 0", 0, 0, ERROR_BAD_DRIVER_LEVEL},
      {"one byte short", 0x20000, sizeof(DRVENABLEDATA) - 1, ERROR_INVALID_PARAMETER},
      {"11 bytes", DdiHost::engine_version, 11, ERROR_INVALID_PARAMETER},
  };
  auto host = DdiHost::load_for_printer(root_, kPrinter);
  ASSERT_NE(host, nullptr);
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    SetLastError(0xDEAD);
    EXPECT_FALSE(host->enable_driver(c.version, c.size));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(host->binding().last_enable_data().c, 0u);
    EXPECT_EQ(host->binding().last_enable_data().pdrvfn, nullptr);
  }
  // The oldest engine with an exact record is accepted, and the refusals counted nothing:
  // one disable undoes this one enable and takes the context down.
  ASSERT_TRUE(host->enable_driver(0x20000, sizeof(DRVENABLEDATA)));
  enable_pdev(*host);
  EXPECT_EQ(loaded_module_names(), kContextBuilt);
  host->disable_driver();
  EXPECT_EQ(loaded_module_names(), kDriverOnly);
}

// ---- The driver context ---------------------------------------------------------------------

TEST_F(DriverEntryTest, EnableTwiceAndDisableTwiceBuildsOnceAndTearsDownAtTheLast) {
  auto host = load_enabled();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->enable_driver());
  const long long blocks_before = live_global_blocks();
  const unsigned opens_before = winplat::testing::call_count(Fault::CreateFile);
  ScopedLoaderTrace trace;

  // The first PDEV builds the context: back end, engine, then the data file; a second one
  // builds nothing more.
  enable_pdev(*host);
  enable_pdev(*host);
  EXPECT_EQ(trace.lines(), build_lines("uirules_a.dll"));
  EXPECT_EQ(winplat::testing::call_count(Fault::CreateFile), opens_before + 1);
  EXPECT_EQ(loaded_module_names(), kContextBuilt);
  EXPECT_GT(live_global_blocks(), blocks_before);

  host->disable_driver();
  EXPECT_EQ(trace.lines(), build_lines("uirules_a.dll"));
  EXPECT_EQ(loaded_module_names(), kContextBuilt);

  // The last disable: each library hears DisableModule before it is freed, back end first;
  // the data and the heap go with them.
  host->disable_driver();
  EXPECT_EQ(trace.lines(), joined(build_lines("uirules_a.dll"), teardown_lines("uirules_a.dll")));
  EXPECT_EQ(loaded_module_names(), kDriverOnly);
  EXPECT_EQ(live_global_blocks(), blocks_before);

  // Enabled again, the next PDEV loads everything afresh.
  winplat::testing::start_loader_trace();
  ASSERT_TRUE(host->enable_driver());
  enable_pdev(*host);
  EXPECT_EQ(trace.lines(), build_lines("uirules_a.dll"));
  EXPECT_EQ(winplat::testing::call_count(Fault::CreateFile), opens_before + 2);
  EXPECT_EQ(loaded_module_names(), kContextBuilt);
}

TEST_F(DriverEntryTest, EnableAndDisableWithoutAPdevLoadNothing) {
  auto host = DdiHost::load_for_printer(root_, kPrinter);
  ASSERT_NE(host, nullptr);
  ScopedLoaderTrace trace;
  ASSERT_TRUE(host->enable_driver());
  host->disable_driver();
  // A disable with no enable outstanding is ignored: the next enable still counts from zero.
  host->disable_driver();
  EXPECT_EQ(trace.lines(), Lines{});

  ASSERT_TRUE(host->enable_driver());
  enable_pdev(*host);
  host->disable_driver();
  EXPECT_EQ(trace.lines(), joined(build_lines("uirules_a.dll"), teardown_lines("uirules_a.dll")));
}

TEST_F(DriverEntryTest, LibrariesGetTheVersionWordAndDisableModuleBeforeTheyAreFreed) {
  install_built(u"uirules_a.dll", kModuleDouble);
  auto host = load_enabled();
  ASSERT_NE(host, nullptr);
  take_module_calls();
  ScopedLoaderTrace trace;

  enable_pdev(*host);
  EXPECT_EQ(take_module_calls(), Lines{"EnableModule 05000101"});
  host->disable_driver();
  EXPECT_EQ(take_module_calls(), Lines{"DisableModule"});
  EXPECT_EQ(trace.lines(), joined(build_lines("uirules_a.dll"), teardown_lines("uirules_a.dll")));
}

TEST_F(DriverEntryTest, HeapWithoutItsFirstPoolMakesItWhenTheContextIsAllocated) {
  auto host = load_enabled();
  ASSERT_NE(host, nullptr);
  // The first pool's free list cannot be had; the context's allocation makes the pool.
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  enable_pdev(*host);
  EXPECT_EQ(loaded_module_names(), kContextBuilt);
}

// ---- A build that fails leaves nothing loaded -----------------------------------------------

class BuildFailureTest;

struct BuildFailure {
  const char* name;
  std::function<void(BuildFailureTest&)> arrange;
  Lines trace;
  DWORD error;
};

void PrintTo(const BuildFailure& failure, std::ostream* out) { *out << failure.name; }

class BuildFailureTest : public DriverEntryTest, public ::testing::WithParamInterface<BuildFailure> {
 public:
  using DriverEntryTest::install_built;
  void remove(std::u16string_view name) { std::filesystem::remove(installed(name)); }
  // The stand-in library in place of an installed one, answering as the mode says.
  void install_double(std::u16string_view name, const char* mode) {
    install_built(name, kModuleDouble);
    ::setenv(kModuleDoubleMode, mode, 1);
  }
  // The model's production data file, changed.
  void install_data(const std::function<void(Bytes&)>& change) {
    Bytes bytes = read_bytes(package_.device_data);
    ASSERT_GT(bytes.size(), kDeviceDataHeaderSize + kPatternBlockSize) << "the production files are not built";
    change(bytes);
    write_bytes(installed(u"qvsg717f.dat"), bytes);
  }
};

constexpr const char* kNoEnableModule = "libwinplat_loader_test_library.so";

// The loader's calls of a build that failed at the engine: the back end is loaded, the
// engine's calls happen, the back end is unloaded again.
Lines failed_at_engine(const Lines& engine_calls) {
  return joined(joined({"LoadLibraryW pdlgen.dll", "GetProcAddress pdlgen.dll EnableModule"}, engine_calls),
                {"GetProcAddress pdlgen.dll DisableModule", "FreeLibrary pdlgen.dll"});
}
const Lines kEngineRefused = failed_at_engine(
    {"LoadLibraryW uirules_a.dll", "GetProcAddress uirules_a.dll EnableModule", "FreeLibrary uirules_a.dll"});
// A build that failed at the data file: both libraries loaded, then unloaded.
const Lines kFailedAtDataFile = joined(build_lines("uirules_a.dll"), teardown_lines("uirules_a.dll"));

const BuildFailure kBuildFailures[] = {
    {"BackEndMissing",
     [](BuildFailureTest& t) { t.remove(u"pdlgen.dll"); },
     {"LoadLibraryW pdlgen.dll failed"},
     ERROR_MOD_NOT_FOUND},
    {"BackEndRefusesTheVersion",
     [](BuildFailureTest& t) { t.install_double(u"pdlgen.dll", "refuse"); },
     {"LoadLibraryW pdlgen.dll", "GetProcAddress pdlgen.dll EnableModule", "FreeLibrary pdlgen.dll"},
     ERROR_DLL_INIT_FAILED},
    {"EngineMissing", [](BuildFailureTest& t) { t.remove(u"uirules_a.dll"); },
     failed_at_engine({"LoadLibraryW uirules_a.dll failed"}), ERROR_MOD_NOT_FOUND},
    {"EngineWithoutEnableModule", [](BuildFailureTest& t) { t.install_built(u"uirules_a.dll", kNoEnableModule); },
     failed_at_engine({"LoadLibraryW uirules_a.dll", "GetProcAddress uirules_a.dll EnableModule failed",
                       "FreeLibrary uirules_a.dll"}),
     ERROR_PROC_NOT_FOUND},
    {"EngineRefusesTheVersion", [](BuildFailureTest& t) { t.install_double(u"uirules_a.dll", "refuse"); },
     kEngineRefused, ERROR_DLL_INIT_FAILED},
    {"EngineTableTooShort", [](BuildFailureTest& t) { t.install_double(u"uirules_a.dll", "short-table"); },
     kEngineRefused, ERROR_DLL_INIT_FAILED},
    {"DataFileMissing", [](BuildFailureTest& t) { t.remove(u"qvsg717f.dat"); }, kFailedAtDataFile,
     ERROR_FILE_NOT_FOUND},
    {"DataFileShort", [](BuildFailureTest& t) { t.install_data([](Bytes& b) { b.resize(100); }); }, kFailedAtDataFile,
     ERROR_INVALID_DATA},
    {"DataFileCutInsideABlock",
     [](BuildFailureTest& t) { t.install_data([](Bytes& b) { b.resize(b.size() - 1000); }); }, kFailedAtDataFile,
     ERROR_INVALID_DATA},
    {"DataFileWithAnInvalidField",
     [](BuildFailureTest& t) {
       t.install_data([](Bytes& b) { std::fill_n(b.begin() + device_data_offset::kBandValue, 4, BYTE{0}); });
     },
     kFailedAtDataFile, ERROR_INVALID_DATA},
    {"NoMemoryForTheContext",
     [](BuildFailureTest&) { winplat::testing::fail_from_call(Fault::GlobalAlloc, 1); },
     {},
     ERROR_OUTOFMEMORY},
};

TEST_P(BuildFailureTest, RefusesThePdevAndLeavesNothingLoaded) {
  auto host = load_enabled();
  ASSERT_NE(host, nullptr);
  const long long blocks_before = live_global_blocks();
  GetParam().arrange(*this);
  ScopedLoaderTrace trace;

  SetLastError(0xDEAD);
  EXPECT_EQ(enable_pdev(*host), nullptr);
  EXPECT_EQ(GetLastError(), GetParam().error);
  winplat::testing::clear_faults();
  EXPECT_EQ(trace.lines(), GetParam().trace);
  EXPECT_EQ(loaded_module_names(), kDriverOnly);
  // The heap's start was undone with the rest.
  EXPECT_EQ(live_global_blocks(), blocks_before);

  // Nothing is left to take down.
  host->disable_driver();
  EXPECT_EQ(trace.lines(), GetParam().trace);
}

INSTANTIATE_TEST_SUITE_P(DriverEntry, BuildFailureTest, ::testing::ValuesIn(kBuildFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverEntryTest, APdevAfterAFailedBuildTriesAgain) {
  auto host = load_enabled();
  ASSERT_NE(host, nullptr);
  const Bytes data = read_bytes(installed(u"qvsg717f.dat"));
  std::filesystem::remove(installed(u"qvsg717f.dat"));
  EXPECT_EQ(enable_pdev(*host), nullptr);
  EXPECT_EQ(loaded_module_names(), kDriverOnly);

  write_bytes(installed(u"qvsg717f.dat"), data);
  enable_pdev(*host);
  EXPECT_EQ(loaded_module_names(), kContextBuilt);
}

TEST(DriverEntryPaths, APathLongerThanItsBufferFailsTheBuildBeforeAnyLoad) {
  // A system directory of 230 characters: the printer-driver folder still fits a path, but
  // the module paths would not fit their buffers.
  winplat::testing::MachineOptions options;
  options.system_directory = u"C:\\" + std::u16string(227, u's');
  MachineRoot root(options);
  // The driver itself is loaded from a short path.
  std::filesystem::create_directories(root.host_path_of(u"C:\\drv"));
  std::filesystem::copy_file(winplat::testing::driver_package(winplat::testing::DriverModel::A).graphics_driver,
                             root.host_path_of(u"C:\\drv\\gfxdrv_a.dll"));
  auto host = DdiHost::load(u"C:\\drv\\gfxdrv_a.dll");
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->enable_driver());
  ScopedLoaderTrace trace;

  GDIINFO gdi{};
  DEVINFO device{};
  HSURF patterns[HS_DDI_MAX] = {};
  SetLastError(0xDEAD);
  EXPECT_EQ(host->hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(nullptr, nullptr, HS_DDI_MAX, patterns, sizeof gdi,
                                                                  &gdi, sizeof device, &device, nullptr,
                                                                  const_cast<LPWSTR>(kPrinter), nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(trace.lines(), Lines{});
}

// ---- Hooks ----------------------------------------------------------------------------------

TEST_F(DriverEntryTest, EveryHookRefusesAMissingPdevOrSurface) {
  auto host = load_enabled();
  ASSERT_NE(host, nullptr);
  // The hooks as the engine calls them, with no device; each answers its failure value.
  struct Case {
    const char* name;
    std::function<LONG_PTR(const DdiHost&)> call;
    LONG_PTR failure;
  };
  using H = const DdiHost&;
  const Case cases[] = {
      {"DrvResetPDEV", [](H h) { return LONG_PTR{h.hook_as<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(nullptr, nullptr)}; },
       FALSE},
      {"DrvEnableSurface",
       [](H h) { return reinterpret_cast<LONG_PTR>(h.hook_as<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(nullptr)); },
       0},
      {"DrvBitBlt",
       [](H h) {
         return LONG_PTR{h.hook_as<BitBlt>(INDEX_DrvBitBlt)(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                            nullptr, nullptr, nullptr, nullptr, 0xCCCC)};
       },
       FALSE},
      {"DrvStartDoc", [](H h) { return LONG_PTR{h.hook_as<StartDoc>(INDEX_DrvStartDoc)(nullptr, nullptr, 1)}; }, FALSE},
      {"DrvStartPage", [](H h) { return LONG_PTR{h.hook_as<SurfaceHook>(INDEX_DrvStartPage)(nullptr)}; }, FALSE},
      {"DrvSendPage", [](H h) { return LONG_PTR{h.hook_as<SurfaceHook>(INDEX_DrvSendPage)(nullptr)}; }, FALSE},
      {"DrvEndDoc", [](H h) { return LONG_PTR{h.hook_as<EndDoc>(INDEX_DrvEndDoc)(nullptr, 0)}; }, FALSE},
      {"DrvFillPath",
       [](H h) {
         return LONG_PTR{
             h.hook_as<FillPath>(INDEX_DrvFillPath)(nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D0D, 0)};
       },
       // A path hook's error value, all bits set.
       LONG_PTR{static_cast<BOOL>(DDI_ERROR)}},
      {"DrvRealizeBrush",
       [](H h) {
         return LONG_PTR{h.hook_as<RealizeBrush>(INDEX_DrvRealizeBrush)(nullptr, nullptr, nullptr, nullptr, nullptr, 0)};
       },
       FALSE},
      {"DrvEscape",
       // SETCOPYCOUNT (17) needs the PDEV; an escape the driver does not support fails without one.
       [](H h) { return LONG_PTR{h.hook_as<Escape>(INDEX_DrvEscape)(nullptr, 17, 0, nullptr, 0, nullptr)}; }, 0},
      {"DrvQueryFontData",
       [](H h) {
         return LONG_PTR{h.hook_as<QueryFontData>(INDEX_DrvQueryFontData)(nullptr, nullptr, 1, 0, nullptr, nullptr, 0)};
       },
       -1},
      {"DrvIcmDeleteColorTransform",
       [](H h) {
         return LONG_PTR{h.hook_as<IcmDeleteColorTransform>(INDEX_DrvIcmDeleteColorTransform)(nullptr, nullptr)};
       },
       FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0xDEAD);
    EXPECT_EQ(c.call(*host), c.failure);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(DriverEntryTest, GlyphModeIsGlyphBitmapsForEveryFont) {
  auto host = load_enabled();
  ASSERT_NE(host, nullptr);
  const auto glyph_mode = host->hook_as<GetGlyphMode>(INDEX_DrvGetGlyphMode);
  EXPECT_EQ(glyph_mode(nullptr, nullptr), 1u);
}

}  // namespace
