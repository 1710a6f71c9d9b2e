// The constraint engine's libraries, libuirules_a.so and libuirules_b.so, loaded as the graphics
// driver loads them: by full path from the printer-driver directory of a machine root through
// the platform loader, bound through EnableModule, and called by table slot while a PDEV is
// enabled and disabled.
#include "rules/driver_devmode.h"
#include "rules/engine_interface.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using winplat::proc_cast;
using winplat::testing::built_library_directory;
using winplat::testing::MachineRoot;

constexpr char16_t kPrinterName[] = u"QUMO-C Engine";
constexpr DWORD kVersion = 0x05000101;  // as the graphics driver asks

struct EngineBuild {
  const char* name;
  const char16_t* dll_name;
  const char* built_file;
  const char* tag;
};

const EngineBuild engine_builds[] = {
    {"ModelA", u"uirules_a.dll", "libuirules_a.so", "mt03"},
    {"ModelB", u"uirules_b.dll", "libuirules_b.so", "mt02"},
};

void PrintTo(const EngineBuild& build, std::ostream* out) { *out << build.name; }

constexpr const char* kOperationNames[UI_SLOT_COUNT] = {
    "UI_setdefault", "UI_modify", "UI_check", "UI_revise", "UI_execoverlay", "UI_filter", "UI_getpostermag",
    "UI_getduplexbind",
};

// The header, signature and tag a record of the model carries (the validity test stays inside
// the library).
testing::AssertionResult is_family_record(const DRIVER_DEVMODE& devmode, const char* tag) {
  if (devmode.dmSpecVersion != kDevmodeSpecVersion || devmode.dmDriverVersion != kDevmodeDriverVersion ||
      devmode.dmSize != kDevmodePublicSize || devmode.dmDriverExtra != kDevmodeDriverExtra) {
    return testing::AssertionFailure() << "header";
  }
  if (devmode.dmpSignature[0] != 1 || devmode.dmpSignature[1] != 1) return testing::AssertionFailure() << "signature";
  if (std::memcmp(devmode.dmpModelTag, tag, 4) != 0) return testing::AssertionFailure() << "tag";
  return testing::AssertionSuccess();
}

// An engine library installed into a fresh root and loaded by its full path.
class EngineLibrary {
 public:
  EngineLibrary(MachineRoot& root, const EngineBuild& build) {
    const std::filesystem::path built = built_library_directory() / build.built_file;
    EXPECT_TRUE(std::filesystem::exists(built)) << built;
    root.install_driver_file(build.dll_name, built);
    module_ = LoadLibraryW((root.driver_directory() + build.dll_name).c_str());
  }
  ~EngineLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  EngineLibrary(const EngineLibrary&) = delete;
  EngineLibrary& operator=(const EngineLibrary&) = delete;

  HMODULE module() const { return module_; }
  template <typename Function>
  Function export_of(const char* name) const {
    return proc_cast<Function>(GetProcAddress(module_, name));
  }

  // The table as the graphics driver binds it.
  const FARPROC* enable() const {
    const auto enable_module = export_of<PFN_EnableModule>("EnableModule");
    if (enable_module == nullptr) return nullptr;
    DWORD count = 0;
    const FARPROC* table = nullptr;
    if (!enable_module(kVersion, &count, &table) || count != UI_SLOT_COUNT) return nullptr;
    return table;
  }

 private:
  HMODULE module_ = nullptr;
};

class UirulesModuleTest : public testing::TestWithParam<EngineBuild> {
 protected:
  void SetUp() override {
    winplat::testing::reset_locale();
    winplat::testing::set_user_country(u"49");  // an A4 country
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
  }
  void TearDown() override {
    winplat::testing::clear_faults();
    if (printer_ != nullptr) ClosePrinter(printer_);
    winplat::testing::reset_locale();
  }

  MachineRoot root_;
  HANDLE printer_ = nullptr;
};

TEST_P(UirulesModuleTest, EnableModuleHandsOutTheTableOfEightOperations) {
  const EngineLibrary library(root_, GetParam());
  ASSERT_NE(library.module(), nullptr) << GetLastError();
  const auto enable_module = library.export_of<PFN_EnableModule>("EnableModule");
  const auto disable_module = library.export_of<PFN_DisableModule>("DisableModule");
  ASSERT_NE(enable_module, nullptr);
  ASSERT_NE(disable_module, nullptr);
  EXPECT_NE(GetProcAddress(library.module(), "DllMain"), nullptr);

  const FARPROC* first = nullptr;
  for (const DWORD version : {DWORD{0x00000101}, DWORD{0x05000101}, DWORD{0xFFFF0101}}) {
    SCOPED_TRACE(version);
    DWORD count = 0;
    const FARPROC* table = nullptr;
    ASSERT_EQ(enable_module(version, &count, &table), TRUE);
    EXPECT_EQ(count, static_cast<DWORD>(UI_SLOT_COUNT));
    ASSERT_NE(table, nullptr);
    if (first == nullptr) first = table;
    EXPECT_EQ(table, first);
  }
  // Each slot holds the operation exported under its name.
  for (int slot = 0; slot < UI_SLOT_COUNT; ++slot) {
    SCOPED_TRACE(kOperationNames[slot]);
    EXPECT_EQ(first[slot], GetProcAddress(library.module(), kOperationNames[slot]));
  }

  // Another interface version is refused and the outputs stay as they were.
  const FARPROC sentinel_table[1] = {nullptr};
  DWORD count = 77;
  const FARPROC* table = sentinel_table;
  EXPECT_EQ(enable_module(0x00000102, &count, &table), FALSE);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(table, sentinel_table);
  EXPECT_EQ(enable_module(kVersion, nullptr, &table), FALSE);

  // The engine's own code stays inside the library.
  EXPECT_EQ(GetProcAddress(library.module(), "IsValidDriverDevmode"), nullptr);
  disable_module();
}

TEST_P(UirulesModuleTest, APdevIsEnabledAndDisabledThroughTheTable) {
  const EngineLibrary library(root_, GetParam());
  const FARPROC* table = library.enable();
  ASSERT_NE(table, nullptr);
  const auto setdefault = proc_cast<PFN_UI_setdefault>(table[UI_SLOT_SETDEFAULT]);
  const auto modify = proc_cast<PFN_UI_modify>(table[UI_SLOT_MODIFY]);
  const auto revise = proc_cast<PFN_UI_revise>(table[UI_SLOT_REVISE]);
  const auto filter = proc_cast<PFN_UI_filter>(table[UI_SLOT_FILTER]);

  // The PDEV's DEVMODE: the factory defaults of the printer, which has no stored one.
  DRIVER_DEVMODE pdev_devmode;
  ASSERT_EQ(setdefault(&pdev_devmode, kPrinterName, printer_), TRUE);
  EXPECT_EQ(std::memcmp(pdev_devmode.dmpModelTag, GetParam().tag, 4), 0);
  EXPECT_EQ(pdev_devmode.dmPaperSize, 9);

  // The application's DEVMODE: its public part alone, Letter landscape, in a block of exactly
  // its size.
  DRIVER_DEVMODE application = pdev_devmode;
  application.dmDriverExtra = 0;
  application.dmPaperSize = 1;
  application.dmOrientation = 2;
  application.dmCopies = 3;
  const auto block = std::make_unique<BYTE[]>(kDevmodePublicSize);
  std::memcpy(block.get(), &application, kDevmodePublicSize);
  ASSERT_EQ(modify(&pdev_devmode, reinterpret_cast<const DEVMODEW*>(block.get()), printer_), &pdev_devmode);
  EXPECT_EQ(pdev_devmode.dmPaperSize, 1);
  EXPECT_EQ(pdev_devmode.dmOrientation, 2);
  EXPECT_EQ(pdev_devmode.dmCopies, 3);
  EXPECT_EQ(pdev_devmode.dmpPaperWidth, 2794);
  EXPECT_EQ(std::memcmp(block.get(), &application, kDevmodePublicSize), 0);

  // The revised copy belongs to the engine until it is handed back.
  const DRIVER_DEVMODE merged = pdev_devmode;
  DRIVER_DEVMODE* copy = revise(&pdev_devmode, FALSE);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, &pdev_devmode);
  EXPECT_EQ(std::memcmp(&pdev_devmode, &merged, sizeof merged), 0);
  EXPECT_TRUE(is_family_record(*copy, GetParam().tag));
  EXPECT_EQ(filter(copy, 0), copy);
  EXPECT_EQ(revise(copy, TRUE), nullptr);
  EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, 0);
}

TEST_P(UirulesModuleTest, TheStoredDevmodeIsThePdevsStart) {
  const EngineLibrary library(root_, GetParam());
  const FARPROC* table = library.enable();
  ASSERT_NE(table, nullptr);
  const auto setdefault = proc_cast<PFN_UI_setdefault>(table[UI_SLOT_SETDEFAULT]);

  DRIVER_DEVMODE stored;
  ASSERT_EQ(setdefault(&stored, kPrinterName, printer_), TRUE);
  stored.dmOrientation = 2;
  stored.dmCopies = 9;
  const auto* bytes = reinterpret_cast<const BYTE*>(&stored);
  root_.set_printer_devmode(kPrinterName, std::vector<BYTE>(bytes, bytes + sizeof stored));

  DRIVER_DEVMODE pdev_devmode;
  ASSERT_EQ(setdefault(&pdev_devmode, kPrinterName, printer_), TRUE);
  EXPECT_EQ(std::memcmp(&pdev_devmode, &stored, sizeof stored), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, UirulesModuleTest, testing::ValuesIn(engine_builds),
                         [](const testing::TestParamInfo<EngineBuild>& info) { return std::string(info.param.name); });

// Both models' engines in one process, as a machine with printers of both models has them:
// each answers for its own model.
TEST(UirulesBothModelsTest, EachLibraryAnswersForItsOwnModel) {
  MachineRoot root;
  const EngineLibrary model_a(root, engine_builds[0]);
  const EngineLibrary model_b(root, engine_builds[1]);
  const FARPROC* table_a = model_a.enable();
  const FARPROC* table_b = model_b.enable();
  ASSERT_NE(table_a, nullptr);
  ASSERT_NE(table_b, nullptr);
  DRIVER_DEVMODE a;
  DRIVER_DEVMODE b;
  ASSERT_EQ(proc_cast<PFN_UI_setdefault>(table_a[UI_SLOT_SETDEFAULT])(&a, nullptr, nullptr), TRUE);
  ASSERT_EQ(proc_cast<PFN_UI_setdefault>(table_b[UI_SLOT_SETDEFAULT])(&b, nullptr, nullptr), TRUE);
  EXPECT_EQ(std::memcmp(a.dmpModelTag, "mt03", 4), 0);
  EXPECT_EQ(std::memcmp(b.dmpModelTag, "mt02", 4), 0);
  EXPECT_EQ(a.dmDuplex, 1);
  EXPECT_EQ(b.dmDuplex, 0);

  // A record of the other model is merged as foreign: checked against the target alone.
  DRIVER_DEVMODE target = a;
  ASSERT_EQ(proc_cast<PFN_UI_modify>(table_a[UI_SLOT_MODIFY])(&target, reinterpret_cast<const DEVMODEW*>(&b), nullptr),
            &target);
  EXPECT_EQ(std::memcmp(target.dmpModelTag, "mt03", 4), 0);
}

}  // namespace
