// The DDI host against a fake graphics driver: loading through a printer's driver record,
// the driver's exports and the checks on what it answers, hooks by index, the loader's call
// trace with its faults, and the install helper that puts a driver set into a root.
#include "platform/fake_driver/fake_driver.h"
#include "platform/platform_test_support.h"

#include <winplat/ddi.h>
#include <winplat/testing/ddi_host.h>
#include <winplat/testing/loader_trace.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

using platform_test::narrow;
using platform_test::sentinel_error;
using winplat::testing::built_library_directory;
using winplat::testing::DdiHost;
using winplat::testing::Fault;
using winplat::testing::ScopedLoaderTrace;

// The printer that SetUp installs the driver for, and that the loading and enabling helpers name.
constexpr const char16_t* printer_name = u"Quelm Office";

// The fake's misbehaviour for as long as it lives.
class FakeDriverMode {
 public:
  // setenv with overwrite replaces any mode already set. The destructor removes the variable
  // rather than restoring an earlier value, and copying is deleted so that no second object can
  // end the mode early.
  explicit FakeDriverMode(const char* mode) { ::setenv(fake_driver::mode_variable, mode, 1); }
  ~FakeDriverMode() { ::unsetenv(fake_driver::mode_variable); }
  FakeDriverMode(const FakeDriverMode&) = delete;
  FakeDriverMode& operator=(const FakeDriverMode&) = delete;
};

// The calls the fake driver (and the back end standing in for pdlgen) announced since the
// last look, without their newlines.
std::vector<std::string> take_driver_calls() {
  // Collects every debug line written since the last clear, dropping one trailing newline from
  // each, and then clears the output so the next call sees only newer lines.
  std::vector<std::string> calls;
  for (std::string line : winplat::testing::debug_output()) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    calls.push_back(line);
  }
  winplat::testing::clear_debug_output();
  return calls;
}

class DdiHostTest : public platform_test::PlatformTest {
 protected:
  // Any printer mode left in the environment is removed first, so the fake driver starts in its
  // normal behaviour.
  void SetUp() override {
    ::unsetenv(fake_driver::mode_variable);
    // The data file must exist before install_driver runs, because the install copies it into the
    // driver directory under the model's data file name.
    platform_test::write_host_file(data_file_, "device data");
    // Model A's names, with the fake as graphics driver and the loader's test library as
    // back end; the constraint engine is named but left out.
    package_ = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    package_.graphics_driver = built_library_directory() / fake_driver::library_file;
    package_.back_end = built_library_directory() / "libwinplat_loader_test_library.so";
    package_.constraint_engine.clear();
    package_.config_file.clear();  // the graphics driver's host alone, without a user-interface library
    package_.device_data = data_file_;
    root_.install_driver(package_, printer_name);
  }

  // The driver directory and the name are joined directly, giving the path that the loader and the
  // install helper use for the file.
  std::u16string installed(std::u16string_view name) const { return root_.driver_directory() + std::u16string(name); }

  // Whether a library of this root is loaded now, and with how many references.
  unsigned references_of(std::u16string_view name) const {
    // A library that is not loaded gives 0. Otherwise its reference count is looked up by handle
    // in the loader's module list, and a handle that is not in the list also gives 0.
    HMODULE module = GetModuleHandleW(installed(name).c_str());
    if (module == nullptr) return 0;
    for (const auto& loaded : winplat::testing::loaded_modules()) {
      if (loaded.handle == module) return loaded.references;
    }
    return 0;
  }

  std::unique_ptr<DdiHost> load_driver() {
    // The driver's announcements made while loading are dropped, so each test starts with an empty
    // list of driver calls.
    auto host = DdiHost::load_for_printer(root_, printer_name);
    take_driver_calls();
    return host;
  }

  // Calls DrvEnablePDEV through the hook table with engine-owned records.
  DHPDEV enable_pdev(DdiHost& host, GDIINFO* gdi = nullptr, DEVINFO* device = nullptr) {
    // Records that the caller does not pass come from these locals, so the driver can always fill
    // a GDIINFO and a DEVINFO. All HS_DDI_MAX pattern handles are null.
    GDIINFO own_gdi{};
    DEVINFO own_device{};
    HSURF patterns[HS_DDI_MAX] = {};
    const auto hook = host.hook_as<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
    // Before DrvEnableDriver has succeeded, or after the last disable, there is no hook, and the
    // helper returns null without calling anything.
    if (hook == nullptr) return nullptr;
    return hook(nullptr, nullptr, HS_DDI_MAX, patterns, sizeof(GDIINFO), gdi != nullptr ? gdi : &own_gdi,
                sizeof(DEVINFO), device != nullptr ? device : &own_device, nullptr, const_cast<LPWSTR>(printer_name),
                nullptr);
  }

  // The file sits in the host root. Its path uses root_ from the base fixture, which is
  // constructed before this member.
  std::filesystem::path data_file_ = root_.host_path() / "built-qvsg717f.dat";
  winplat::testing::DriverPackage package_;
};

// ---- The install helper --------------------------------------------------------------------

TEST_F(DdiHostTest, InstallPutsTheFilesInPlaceAndTheRecordNamesThem) {
  // Only the files the package still names are copied. The constraint engine was cleared in SetUp,
  // so its library is missing while the record below still lists it.
  EXPECT_TRUE(std::filesystem::is_regular_file(root_.host_path_of(installed(u"gfxdrv_a.dll"))));
  EXPECT_TRUE(std::filesystem::is_regular_file(root_.host_path_of(installed(u"pdlgen.dll"))));
  EXPECT_EQ(platform_test::read_host_file(root_.host_path_of(installed(u"qvsg717f.dat"))),
            platform_test::bytes_of("device data"));
  EXPECT_FALSE(std::filesystem::exists(root_.host_path_of(installed(u"uirules_a.dll"))));  // left out

  // The record holds the model's names whatever was installed. The config file is listed even
  // though SetUp cleared it, and the driver path is given in the Windows driver-directory form.
  const auto record = root_.printer_driver_record(printer_name);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->name, u"OKAVA Quelm Color C710D");
  EXPECT_EQ(record->driver_path, u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\gfxdrv_a.dll");
  EXPECT_EQ(record->data_file, installed(u"qvsg717f.dat"));
  EXPECT_EQ(record->config_file, installed(u"uidrv_a.dll"));
  EXPECT_EQ(record->dependent_files,
            (std::vector<std::u16string>{installed(u"pdlgen.dll"), installed(u"uirules_a.dll")}));

  // The printer itself reports the driver by that name.
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(printer_name), &printer, nullptr));
  DWORD needed = 0;
  // The first call, with no buffer, only reports the size needed.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  // A buffer of max_align_t keeps PRINTER_INFO_2W correctly aligned, and the extra element rounds
  // the size up.
  std::vector<std::max_align_t> buffer(needed / sizeof(std::max_align_t) + 1);
  ASSERT_TRUE(GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->pDriverName), record->name);
  ClosePrinter(printer);
}

// The printer data the user interface writes at installation, stored as it stores it: the
// default font-substitution table (10 rows of 66 bytes, a code in the last two bytes of each)
// and the graphics driver's log settings, with the model's own log file name.
TEST_F(DdiHostTest, InstallWritesThePrinterDataOfAnInstallation) {
  // Reads the size first and then the value. On any status other than ERROR_SUCCESS the bytes are
  // cleared, so a missing value compares as empty.
  const auto value_of = [](HANDLE printer, const char16_t* name, DWORD* type) {
    std::u16string value_name(name);
    DWORD needed = 0;
    GetPrinterDataW(printer, value_name.data(), type, nullptr, 0, &needed);
    std::vector<BYTE> bytes(needed);
    const DWORD status = GetPrinterDataW(printer, value_name.data(), type, bytes.data(), needed, &needed);
    if (status != ERROR_SUCCESS) bytes.clear();
    return bytes;
  };
  // Writes each UTF-16 unit low byte first, which is how a REG_SZ value is stored.
  const auto utf16le = [](std::u16string_view text) {
    std::vector<BYTE> bytes;
    for (const char16_t c : text) bytes.insert(bytes.end(), {static_cast<BYTE>(c & 0xFF), static_cast<BYTE>(c >> 8)});
    return bytes;
  };
  struct Case {
    winplat::testing::DriverModel model;
    const char16_t* printer;
    const char16_t* log_file;
    // The four bytes of the REG_DWORD value, little endian, as they are stored.
    std::vector<BYTE> memory_kb;
  };
  for (const Case& c : {Case{winplat::testing::DriverModel::A, u"Model A", u"gfxdrv_a.log", {0x00, 0x00, 0x01, 0x00}},
                        Case{winplat::testing::DriverModel::B, u"Model B", u"gfxdrv_b.log", {0x00, 0x80, 0x00, 0x00}}}) {
    SCOPED_TRACE(narrow(c.printer));
    // The values come with the printer, whatever files are installed.
    auto package = winplat::testing::driver_package(c.model);
    package.graphics_driver.clear();
    package.back_end.clear();
    package.constraint_engine.clear();
    package.device_data.clear();
    // Every file name was cleared, so the values checked below come from installing the printer
    // alone.
    root_.install_driver(package, c.printer);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(c.printer), &printer, nullptr));

    DWORD type = 0;
    // The count 10 matches the ten rows of the table that follows.
    EXPECT_EQ(value_of(printer, u"DefaultSubFonts", &type), (std::vector<BYTE>{10, 0, 0, 0}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    const std::vector<BYTE> rows = value_of(printer, u"DefaultSubFontsTable", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    ASSERT_EQ(rows.size(), 660u);
    const int codes[] = {0, 4, 8, 12, 16, 20, 24, 32, 36, 40};
    for (std::size_t row = 0; row < 10; ++row) {
      // A row's code is the little-endian pair at offsets 64 and 65 within its 66 bytes, so row 2
      // is read from bytes 196 and 197.
      EXPECT_EQ(rows[row * 66 + 64] | rows[row * 66 + 65] << 8, codes[row]) << "row " << row;
    }
    EXPECT_EQ(value_of(printer, u"Logging", &type), (std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // The stored string includes its terminating null.
    EXPECT_EQ(value_of(printer, u"LogFileName", &type), utf16le(std::u16string(c.log_file) + u'\0'));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value_of(printer, u"TotalMemory", &type), c.memory_kb);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    ClosePrinter(printer);
  }
}

TEST_F(DdiHostTest, ModelPackagesCarryTheirModelsNames) {
  const auto a = winplat::testing::driver_package(winplat::testing::DriverModel::A);
  const auto b = winplat::testing::driver_package(winplat::testing::DriverModel::B);
  // Joins the five file names with spaces, so one comparison checks every name of a model.
  const auto names = [](const winplat::testing::DriverPackage& package) {
    return narrow(package.graphics_driver_name + u" " + package.constraint_engine_name + u" " +
                  package.device_data_name + u" " + package.back_end_name + u" " + package.config_file_name);
  };
  EXPECT_EQ(names(a), "gfxdrv_a.dll uirules_a.dll qvsg717f.dat pdlgen.dll uidrv_a.dll");
  EXPECT_EQ(names(b), "gfxdrv_b.dll uirules_b.dll qvsg717e.dat pdlgen.dll uidrv_b.dll");
  EXPECT_EQ(b.driver_name, u"OKAVA Quelm Color C710");
  // Model A's graphics driver path points into the built-library directory.
  EXPECT_EQ(a.graphics_driver.parent_path(), built_library_directory());
}

TEST_F(DdiHostTest, DriverRecordsAreStoredOnlyWhole) {
  using winplat::testing::DriverRecord;
  const std::u16string driver = installed(u"gfxdrv_a.dll");
  struct Case {
    const char* name;
    std::u16string printer;
    DriverRecord record;
  };
  // Each case should be refused: an unknown printer, an empty name or driver path, a line break in
  // a field, or a dependent file with an unpaired surrogate.
  const Case refused[] = {
      {"unknown printer", u"Nobody", {u"Driver", driver, u"", u"", {}}},
      {"no name", printer_name, {u"", driver, u"", u"", {}}},
      {"no driver path", printer_name, {u"Driver", u"", u"", u"", {}}},
      {"line break", printer_name, {u"Driver", driver, u"a\nb", u"", {}}},
      {"unpaired surrogate", printer_name, {u"Driver", driver, u"", u"", {std::u16string(1, char16_t(0xD800))}}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(winplat::testing::set_printer_driver_record_in_root(root_.host_path(), c.printer, c.record));
  }
  // What was stored before is left as it was; a printer without a record has none.
  EXPECT_EQ(root_.printer_driver_record(printer_name)->driver_path, driver);
  root_.add_printer(u"Bare");
  EXPECT_FALSE(root_.printer_driver_record(u"Bare").has_value());

  // Names outside ASCII are stored and read back unchanged, and an empty list of dependent files
  // comes back empty.
  const DriverRecord unicode{u"Färg ドライバ", driver, u"", u"", {}};
  ASSERT_TRUE(winplat::testing::set_printer_driver_record_in_root(root_.host_path(), u"Bare", unicode));
  EXPECT_EQ(root_.printer_driver_record(u"Bare")->name, unicode.name);
  EXPECT_TRUE(root_.printer_driver_record(u"Bare")->dependent_files.empty());
}

// ---- Loading, enabling, disabling ----------------------------------------------------------

TEST_F(DdiHostTest, EnableTwiceAndDisableTwiceWithTheLoaderTraceInOrder) {
  // Loader calls are recorded only while this trace lives. Loading leaves one reference on the
  // graphics driver.
  ScopedLoaderTrace trace;
  auto host = load_driver();
  ASSERT_NE(host, nullptr) << GetLastError();
  EXPECT_EQ(references_of(u"gfxdrv_a.dll"), 1u);

  ASSERT_TRUE(host->enable_driver());
  ASSERT_TRUE(host->enable_driver());
  // Each successful enable is counted, and the hooks stay until the count falls back to zero.
  EXPECT_EQ(host->enable_count(), 2u);
  // The back end is loaded during DrvEnablePDEV, not at DrvEnableDriver, which is why its load
  // comes after the three export lookups in the trace below.
  ASSERT_NE(enable_pdev(*host), nullptr);  // the driver loads its back end here
  EXPECT_EQ(references_of(u"pdlgen.dll"), 1u);

  host->disable_driver();
  EXPECT_EQ(references_of(u"pdlgen.dll"), 1u);  // one enable is still outstanding
  EXPECT_NE(host->hook(INDEX_DrvEnablePDEV), nullptr);
  host->disable_driver();
  // The second disable brings the count to zero, and the back end is freed along with the hooks.
  EXPECT_EQ(references_of(u"pdlgen.dll"), 0u);
  EXPECT_EQ(host->enable_count(), 0u);
  EXPECT_EQ(host->hook(INDEX_DrvEnablePDEV), nullptr);  // the hooks go with the last enable

  ASSERT_TRUE(host->free_library());
  EXPECT_EQ(references_of(u"gfxdrv_a.dll"), 0u);

  // Loading looks up the three exports in a fixed order: DrvQueryDriverInfo, DrvEnableDriver and
  // DrvDisableDriver. The back end is then loaded and freed before the graphics driver is freed.
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                               "LoadLibraryW gfxdrv_a.dll",
                               "GetProcAddress gfxdrv_a.dll DrvQueryDriverInfo",
                               "GetProcAddress gfxdrv_a.dll DrvEnableDriver",
                               "GetProcAddress gfxdrv_a.dll DrvDisableDriver",
                               "LoadLibraryW pdlgen.dll",
                               "GetProcAddress pdlgen.dll next_call",
                               "FreeLibrary pdlgen.dll",
                               "FreeLibrary gfxdrv_a.dll",
                           }));
  // Both enables pass the host's default version and record size. "attach" and "detach" are
  // announced by the back end, not by the driver.
  EXPECT_EQ(take_driver_calls(), (std::vector<std::string>{
                                     "DrvEnableDriver 0x30100 16",
                                     "DrvEnableDriver 0x30100 16",
                                     "DrvEnablePDEV " + std::to_string(sizeof(GDIINFO)) + " " +
                                         std::to_string(sizeof(DEVINFO)),
                                     "attach",
                                     "DrvDisableDriver",
                                     "DrvDisableDriver",
                                     "detach",
                                 }));
}

// Loading makes exactly one call into the driver, the user-mode query with a 4-byte buffer. The
// module the host holds is the installed library.
TEST_F(DdiHostTest, LoadingAsksWhetherTheDriverRunsInUserMode) {
  auto host = DdiHost::load(u"gfxdrv_a.dll");  // a bare name is found in the driver directory
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(take_driver_calls(), (std::vector<std::string>{"DrvQueryDriverInfo 1 4"}));
  EXPECT_EQ(host->module(), GetModuleHandleW(installed(u"gfxdrv_a.dll").c_str()));
  host.reset();

  struct Case {
    const char* mode;
    DWORD error;
  };
  // A driver that answers "kernel mode" gives ERROR_NOT_SUPPORTED, and one that gives no answer
  // gives ERROR_INVALID_PARAMETER. In both cases the library is freed as the last loader call and
  // holds no references.
  for (const Case& c : {Case{fake_driver::kernel_mode, ERROR_NOT_SUPPORTED},
                        Case{fake_driver::no_answer, ERROR_INVALID_PARAMETER}}) {
    SCOPED_TRACE(c.mode);
    const FakeDriverMode mode(c.mode);
    ScopedLoaderTrace trace;
    SetLastError(sentinel_error);
    EXPECT_EQ(DdiHost::load_for_printer(root_, printer_name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(trace.lines().back(), "FreeLibrary gfxdrv_a.dll");
    EXPECT_EQ(references_of(u"gfxdrv_a.dll"), 0u);
  }
}

TEST_F(DdiHostTest, QueriesReachTheDriverAsGiven) {
  auto host = load_driver();
  ASSERT_NE(host, nullptr);
  struct Case {
    const char* name;
    DWORD mode;
    DWORD size;
    BOOL result;
    DWORD error;
    DWORD needed;
    BYTE first_byte;
  };
  // With an exact fit the driver writes its answer 1 and the size 4, and leaves the last error
  // alone. One byte short, it reports the 4 bytes needed and writes nothing. An unknown mode
  // leaves needed and the buffer untouched.
  const Case cases[] = {
      {"exact fit", DRVQUERY_USERMODE, 4, TRUE, sentinel_error, 4, 1},
      {"one short", DRVQUERY_USERMODE, 3, FALSE, ERROR_INSUFFICIENT_BUFFER, 4, 0xAA},
      {"unknown mode", 2, 4, FALSE, ERROR_INVALID_PARAMETER, sentinel_error, 0xAA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BYTE buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    DWORD needed = sentinel_error;
    SetLastError(sentinel_error);
    EXPECT_EQ(host->query_driver_info(c.mode, buffer, c.size, &needed), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(needed, c.needed);
    EXPECT_EQ(buffer[0], c.first_byte);
    // Byte 4 keeps its fill in every case, so no answer writes more than 4 bytes.
    EXPECT_EQ(buffer[4], 0xAA);
  }
}

TEST_F(DdiHostTest, EnableArgumentsReachTheDriverAndItsRefusalCountsNothing) {
  auto host = load_driver();
  ASSERT_NE(host, nullptr);
  struct Case {
    const char* name;
    ULONG version;
    ULONG size;
    BOOL result;
    DWORD error;
    const char* driver_call;  // null: the driver is not called
  };
  // An engine version below what the driver accepts, and a record smaller than 16 bytes, are both
  // passed on and refused by the driver. A record over 4096 bytes is refused before the driver is
  // called. A size of exactly 4096 bytes is accepted.
  const Case cases[] = {
      {"engine too old", 0x1FFFF, 16, FALSE, ERROR_BAD_DRIVER_LEVEL, "DrvEnableDriver 0x1ffff 16"},
      {"record too small", DDI_DRIVER_VERSION_NT4, 12, FALSE, ERROR_INVALID_PARAMETER, "DrvEnableDriver 0x20000 12"},
      {"record larger than the engine offers", DDI_DRIVER_VERSION_NT4, 4097, FALSE, ERROR_INVALID_PARAMETER, nullptr},
      {"larger record", DDI_DRIVER_VERSION_NT4, 4096, TRUE, sentinel_error, "DrvEnableDriver 0x20000 4096"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(sentinel_error);
    EXPECT_EQ(host->enable_driver(c.version, c.size), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(host->enable_count(), c.result ? 1u : 0u);
    EXPECT_EQ(take_driver_calls(), c.driver_call != nullptr ? std::vector<std::string>{c.driver_call}
                                                            : std::vector<std::string>{});
    // After a refusal the record the engine offered stays zero-filled, and no hook is available.
    if (!c.result) {
      // The engine's record was zero-filled and the driver left it alone.
      EXPECT_EQ(host->binding().last_enable_data().pdrvfn, nullptr);
      EXPECT_EQ(host->binding().last_enable_data().c, 0u);
      EXPECT_EQ(host->hook(INDEX_DrvEnablePDEV), nullptr);
    }
  }
  // The record kept is the one from the last successful case.
  EXPECT_EQ(host->binding().last_enable_data().iDriverVersion, static_cast<ULONG>(DDI_DRIVER_VERSION_NT4));
}

TEST_F(DdiHostTest, AnswersTheEngineCannotUseAreRefusedAndUndone) {
  auto host = load_driver();
  ASSERT_NE(host, nullptr);
  struct Case {
    const char* mode;
    DWORD error;
  };
  // Each mode makes the driver return either a table the engine cannot use (no entries, too long,
  // an index too high, a hook missing, an index twice) or a version outside what the engine takes.
  // Every one of them is refused.
  const Case cases[] = {
      {fake_driver::table_without_entries, ERROR_INVALID_DATA}, {fake_driver::table_too_long, ERROR_INVALID_DATA},
      {fake_driver::index_too_high, ERROR_INVALID_DATA},        {fake_driver::missing_hook, ERROR_INVALID_DATA},
      {fake_driver::index_twice, ERROR_INVALID_DATA},           {fake_driver::old_version, ERROR_BAD_DRIVER_LEVEL},
      {fake_driver::newer_version, ERROR_BAD_DRIVER_LEVEL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const FakeDriverMode mode(c.mode);
    SetLastError(sentinel_error);
    // Each refusal leaves the enable count at 0 and the hook table empty, and the host calls
    // DrvDisableDriver to give back the enable the driver counted.
    EXPECT_FALSE(host->enable_driver());
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(host->enable_count(), 0u);
    EXPECT_TRUE(host->binding().hook_table().empty());
    EXPECT_EQ(host->hook(INDEX_DrvEnablePDEV), nullptr);
    // The driver counted an enable; the engine gives it back.
    EXPECT_EQ(take_driver_calls(), (std::vector<std::string>{"DrvEnableDriver 0x30100 16", "DrvDisableDriver"}));
  }
  // A driver newer than the engine is welcome on an engine as new as it.
  const FakeDriverMode newer(fake_driver::newer_version);
  // The same newer driver is accepted once the engine version passed is high enough.
  EXPECT_TRUE(host->enable_driver(0x00040000));
}

TEST_F(DdiHostTest, HooksAreKeptByTheirIndex) {
  auto host = load_driver();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->enable_driver());
  // The indices keep the order of the driver's table rather than being sorted.
  EXPECT_EQ(host->hook_indices(), (std::vector<ULONG>{0, 7, 1, 2, 3, 4}));
  // An index the driver did not hook, the index past the last one, and the largest ULONG all give
  // null.
  for (const ULONG absent :
       {ULONG{INDEX_DrvDisableDriver}, ULONG{INDEX_DrvBitBlt}, ULONG{INDEX_LAST}, ULONG{0xFFFFFFFF}}) {
    EXPECT_EQ(host->hook(absent), nullptr) << absent;
  }

  GDIINFO gdi{};
  DEVINFO device{};
  DHPDEV pdev = enable_pdev(*host, &gdi, &device);
  ASSERT_NE(pdev, nullptr);
  // These values come from the fake driver filling the engine's GDIINFO and DEVINFO records.
  EXPECT_EQ(gdi.ulTechnology, static_cast<ULONG>(DT_RASPRINTER));
  EXPECT_EQ(gdi.ulLogPixelsY, 600u);
  EXPECT_EQ(device.iDitherFormat, static_cast<ULONG>(BMF_24BPP));
  take_driver_calls();

  // Each index reaches the hook that names itself.
  host->hook_as<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(pdev, nullptr);
  // Each call goes through the hook stored for its index, and the driver's announcement shows
  // which function actually ran.
  EXPECT_NE(host->hook_as<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(pdev), nullptr);
  host->hook_as<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(pdev);
  EXPECT_TRUE(host->hook_as<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(pdev, pdev));
  host->hook_as<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev);
  EXPECT_EQ(take_driver_calls(), (std::vector<std::string>{"DrvCompletePDEV", "DrvEnableSurface", "DrvDisableSurface",
                                                           "DrvResetPDEV", "DrvDisablePDEV"}));
}

// The host is destroyed with two enables and a back end still open. Its destructor disables once
// for each enable, which frees the back end, and then frees the driver.
TEST_F(DdiHostTest, TheHostUndoesWhatATestLeftOpen) {
  auto host = load_driver();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->enable_driver());
  ASSERT_TRUE(host->enable_driver());
  ASSERT_NE(enable_pdev(*host), nullptr);
  take_driver_calls();
  host.reset();
  EXPECT_EQ(take_driver_calls(), (std::vector<std::string>{"DrvDisableDriver", "DrvDisableDriver", "detach"}));
  EXPECT_EQ(references_of(u"gfxdrv_a.dll"), 0u);
  EXPECT_EQ(references_of(u"pdlgen.dll"), 0u);
}

TEST_F(DdiHostTest, AFreedDriverIsNeverCalled) {
  auto host = load_driver();
  ASSERT_NE(host, nullptr);
  // Once the library is freed, every call fails with ERROR_INVALID_HANDLE or does nothing, and
  // none reaches the driver. A second free fails as well.
  ASSERT_TRUE(host->free_library());
  DWORD value = 0;
  DWORD needed = 0;
  SetLastError(sentinel_error);
  EXPECT_FALSE(host->query_driver_info(DRVQUERY_USERMODE, &value, sizeof value, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(host->enable_driver());
  host->disable_driver();
  EXPECT_FALSE(host->free_library());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(take_driver_calls().empty());
  EXPECT_EQ(host->module(), nullptr);
}

// A missing library gives ERROR_MOD_NOT_FOUND, and an unknown printer gives
// ERROR_INVALID_PRINTER_NAME.
TEST_F(DdiHostTest, DriversThatAreNotThereAreReported) {
  SetLastError(sentinel_error);
  EXPECT_EQ(DdiHost::load(u"gfxdrv_b.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  SetLastError(sentinel_error);
  EXPECT_EQ(DdiHost::load_for_printer(root_, u"No Such Printer"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  // A library without the driver's exports.
  root_.install_driver_file(u"plain.dll", built_library_directory() / "libwinplat_loader_test_library.so");
  // A library that loads but lacks the driver exports gives ERROR_PROC_NOT_FOUND and is freed
  // again.
  SetLastError(sentinel_error);
  EXPECT_EQ(DdiHost::load(u"plain.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(references_of(u"plain.dll"), 0u);
}

// ---- Loader faults and the trace -----------------------------------------------------------

TEST_F(DdiHostTest, LoaderFaultsWhileLoadingTheDriverLeaveNothingLoaded) {
  struct Case {
    const char* name;
    Fault kind;
    unsigned n;
    DWORD error;
    std::vector<std::string> trace;
  };
  // A failed LoadLibrary leaves nothing to free. A failure at any of the three export lookups is
  // followed by one FreeLibrary, so no case keeps a reference.
  const Case cases[] = {
      {"library", Fault::LoadLibrary, 1, ERROR_MOD_NOT_FOUND, {"LoadLibraryW gfxdrv_a.dll failed"}},
      {"first export",
       Fault::GetProcAddress,
       1,
       ERROR_PROC_NOT_FOUND,
       {"LoadLibraryW gfxdrv_a.dll", "GetProcAddress gfxdrv_a.dll DrvQueryDriverInfo failed",
        "FreeLibrary gfxdrv_a.dll"}},
      {"second export",
       Fault::GetProcAddress,
       2,
       ERROR_PROC_NOT_FOUND,
       {"LoadLibraryW gfxdrv_a.dll", "GetProcAddress gfxdrv_a.dll DrvQueryDriverInfo",
        "GetProcAddress gfxdrv_a.dll DrvEnableDriver failed", "FreeLibrary gfxdrv_a.dll"}},
      {"third export",
       Fault::GetProcAddress,
       3,
       ERROR_PROC_NOT_FOUND,
       {"LoadLibraryW gfxdrv_a.dll", "GetProcAddress gfxdrv_a.dll DrvQueryDriverInfo",
        "GetProcAddress gfxdrv_a.dll DrvEnableDriver", "GetProcAddress gfxdrv_a.dll DrvDisableDriver failed",
        "FreeLibrary gfxdrv_a.dll"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Injected failures are cleared before each case, so each case meets only the failure it arms
    // itself.
    winplat::testing::clear_faults();
    // The count starts when the failure is armed, so n = 3 fails the third export lookup of the
    // load.
    winplat::testing::fail_nth_call(c.kind, c.n);
    ScopedLoaderTrace trace;
    SetLastError(sentinel_error);
    EXPECT_EQ(DdiHost::load_for_printer(root_, printer_name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(trace.lines(), c.trace);
    EXPECT_EQ(references_of(u"gfxdrv_a.dll"), 0u);
    EXPECT_TRUE(take_driver_calls().empty());  // the driver was never called
  }
}

TEST_F(DdiHostTest, LoaderFaultsReachTheDriversOwnLoads) {
  auto host = load_driver();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->enable_driver());

  ScopedLoaderTrace trace;
  // The driver's own load of the back end meets the armed failures too. The first DrvEnablePDEV
  // fails at LoadLibrary. The second loads the back end, fails the lookup and frees it again. The
  // third succeeds.
  winplat::testing::fail_nth_call(Fault::LoadLibrary, 1);
  EXPECT_EQ(enable_pdev(*host), nullptr);
  winplat::testing::fail_nth_call(Fault::GetProcAddress, 1);
  EXPECT_EQ(enable_pdev(*host), nullptr);
  EXPECT_EQ(references_of(u"pdlgen.dll"), 0u);
  EXPECT_NE(enable_pdev(*host), nullptr);
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{
                               "LoadLibraryW pdlgen.dll failed",
                               "LoadLibraryW pdlgen.dll",
                               "GetProcAddress pdlgen.dll next_call failed",
                               "FreeLibrary pdlgen.dll",
                               "LoadLibraryW pdlgen.dll",
                               "GetProcAddress pdlgen.dll next_call",
                           }));
  // Events follow the trace lines. Event 0 is the failed load, which has no handle. Event 2 is the
  // failed lookup. Event 4 is the successful load, with the handle and the full installed path.
  const auto events = trace.events();
  EXPECT_EQ(events[0].error, static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(events[0].handle, nullptr);
  EXPECT_EQ(events[2].error, static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(events[4].handle, GetModuleHandleW(installed(u"pdlgen.dll").c_str()));
  EXPECT_EQ(narrow(events[4].module), narrow(installed(u"pdlgen.dll")));
}

TEST_F(DdiHostTest, AFailedFreeKeepsTheDriverLoaded) {
  auto host = load_driver();
  ASSERT_NE(host, nullptr);
  ScopedLoaderTrace trace;
  // Only the next FreeLibrary fails, so the second free goes through.
  winplat::testing::fail_nth_call(Fault::FreeLibrary, 1);
  SetLastError(sentinel_error);
  EXPECT_FALSE(host->free_library());
  // The failed free leaves the module and its single reference in place, so the host can still be
  // enabled and freed later.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(references_of(u"gfxdrv_a.dll"), 1u);
  EXPECT_NE(host->module(), nullptr);
  // Still whole: it can be enabled, and freed later.
  EXPECT_TRUE(host->enable_driver());
  host->disable_driver();
  EXPECT_TRUE(host->free_library());
  EXPECT_EQ(references_of(u"gfxdrv_a.dll"), 0u);
  EXPECT_EQ(trace.lines(), (std::vector<std::string>{"FreeLibrary gfxdrv_a.dll failed", "FreeLibrary gfxdrv_a.dll"}));
  // Both the failed and the successful FreeLibrary are counted.
  EXPECT_EQ(winplat::testing::call_count(Fault::FreeLibrary), 2u);
}

TEST_F(DdiHostTest, TheTraceRecordsOnlyWhileStartedAndNamesWhatItCan) {
  // This load happens before any trace starts, and it is not recorded.
  HMODULE module = LoadLibraryW(installed(u"pdlgen.dll").c_str());  // not traced
  ASSERT_NE(module, nullptr);
  {
    ScopedLoaderTrace trace;
    // A lookup by ordinal is named with # and the number. An unknown handle is named ? and fails
    // with ERROR_INVALID_HANDLE.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(7)), nullptr);
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(0x1234)));
    EXPECT_EQ(LoadLibraryW(u"missing.dll"), nullptr);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"GetProcAddress pdlgen.dll #7 failed", "FreeLibrary ? failed",
                                                       "LoadLibraryW missing.dll failed"}));
    EXPECT_EQ(trace.events()[1].error, static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  FreeLibrary(module);  // not traced
  // Ending the scope stops the recording, but it keeps the three calls recorded so far, and the
  // untraced FreeLibrary adds nothing.
  EXPECT_EQ(winplat::testing::loader_trace().size(), 3u);
  ScopedLoaderTrace again;  // a new start drops the old calls
  EXPECT_TRUE(again.events().empty());
}

}  // namespace
