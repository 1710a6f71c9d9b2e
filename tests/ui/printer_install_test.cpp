// Installing a printer through the spooler (AddPrinterW and the library's initialise event), a
// connection to a shared printer, a driver upgrade, and what a plain user may do afterwards.
#include "ui_fixture.h"

#include "ui/context/quality_presets.h"
#include "ui/context/sheet_context.h"
#include "ui/files/settings_files.h"
#include "ui/files/watermark_list.h"
#include "ui/install/printer_install.h"

#include <winplat/driver_ui.h>
#include <winplat/files.h>
#include <winplat/ini.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/registry.h>
#include <winplat/security.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/system.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using ui_test::Model;

// Driver name that the driver store, every printer added here and the ini lookups keyed by driver
// (the language ini and the okainit source) all share.
constexpr char16_t kDriverA[] = u"OKAVA Quelm Color C710D";
// No trailing backslash, so callers append "\\" before a file name, as the system-folder checks
// do.
constexpr char16_t kSystem[] = u"C:\\WINDOWS\\system32";
// Ends in a backslash, so file names are appended directly to form paths such as the setup ini and
// the preset file.
constexpr char16_t kDriverDir[] = u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\";
// The user-code ini, keyed by printer name; tests put installer keys here before AddPrinterW and
// read back what the installation left.
constexpr char16_t kUserCodeIni[] = u"C:\\WINDOWS\\system32\\qumoc.ini";

// Lays the text out as UTF-16 little-endian, low byte first; u"A" becomes {0x41, 0x00}. With
// terminated set, two zero bytes follow, matching values the driver stores with their terminator
// (LogFileName) and not those stored without it (SPLUserModePrinterDriver).
std::vector<BYTE> utf16(std::u16string_view text, bool terminated) {
  std::vector<BYTE> bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

// Little-endian DWORD bytes as a REG_DWORD value is stored; 10 gives {10, 0, 0, 0}.
std::vector<BYTE> le32(DWORD value) {
  return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
          static_cast<BYTE>(value >> 24)};
}

// A registry-style value: its type and raw bytes. The defaulted == compares both, so a right
// payload under the wrong type fails. Data{} (type 0, no bytes) is what printer_data returns for a
// value it could not size.
struct Data {
  DWORD type = 0;
  std::vector<BYTE> bytes;
  bool operator==(const Data&) const = default;
};

// Uses the two-call pattern: a size query with no buffer must answer ERROR_MORE_DATA, otherwise (a
// missing value, for one) the empty Data comes back. The name is copied into a mutable string
// because GetPrinterDataW takes a non-const pointer. The second call's result is not checked; its
// bytes are returned as filled.
Data printer_data(const std::u16string& printer, const std::u16string& name) {
  auto handle = ui_test::open_printer(printer);
  Data data;
  DWORD needed = 0;
  std::u16string value = name;
  if (GetPrinterDataW(handle.get(), value.data(), &data.type, nullptr, 0, &needed) != ERROR_MORE_DATA) return {};
  data.bytes.resize(needed);
  GetPrinterDataW(handle.get(), value.data(), &data.type, data.bytes.data(), needed, &needed);
  return data;
}

// Fetches PRINTER_INFO_2W through a size query and a real call, then copies the printer's default
// devmode with its private part. Empty when the call fails or the printer holds no devmode, which
// is how the connection test sees that no default was written.
std::vector<BYTE> stored_devmode(const std::u16string& printer) {
  auto handle = ui_test::open_printer(printer);
  DWORD needed = 0;
  GetPrinterW(handle.get(), 2, nullptr, 0, &needed);
  std::vector<BYTE> block(needed);
  if (!GetPrinterW(handle.get(), 2, block.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(block.data());
  if (info->pDevMode == nullptr) return {};
  const auto* bytes = reinterpret_cast<const BYTE*>(info->pDevMode);
  // Total size is the WORD at offset 68 plus the WORD at offset 70, dmSize and dmDriverExtra in
  // DEVMODEW's layout after the 64-byte device name, so the copy holds the driver's private fields
  // too and can be compared with sizeof(DRIVER_DEVMODE).
  const std::size_t size = static_cast<std::size_t>(bytes[68] | (bytes[69] << 8)) + (bytes[70] | (bytes[71] << 8));
  return std::vector<BYTE>(bytes, bytes + size);
}

// Whole host file as raw bytes, read in binary so line endings stay as written; a missing file
// gives an empty string, so before/after comparisons also cover files that do not exist.
std::string host_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::u16string ini(const std::u16string& file, const std::u16string& section, const std::u16string& key) {
  return ui_test::ini_value({}, file, section, key);
}

// Writes a shell script that exits with 0 into the driver folder and makes it executable by its
// owner, so a setup list naming it has something to run and the process journal records its start
// and end.
void install_program(winplat::testing::MachineRoot& root, const std::u16string& name) {
  const auto path = root.host_path_of(std::u16string(kDriverDir) + name);
  std::ofstream(path) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A fresh machine with the model's driver in the spooler's store, as its installer leaves it.
struct InstallMachine {
  // Builds the machine root first (the only member), then installs the model's user interface,
  // then registers the driver at level 3. Default options leave out the settings folder so tests
  // can see the installation create C:\_qumoc. Throws when the driver cannot be registered, so no
  // test runs against a half-made machine.
  explicit InstallMachine(winplat::testing::MachineOptions options = no_settings_folder()) : root(std::move(options)) {
    ui_test::install_user_interface(root, Model::A);
    std::u16string name = kDriverA;
    std::u16string driver = u"gfxdrv_a.dll";
    std::u16string data = u"qvsg717f.dat";
    std::u16string config = u"uidrv_a.dll";
    DRIVER_INFO_3W info{3, name.data(), nullptr, driver.data(), data.data(), config.data(),
                        nullptr, nullptr, nullptr, nullptr};
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) throw std::runtime_error("no driver store");
  }
  // Options for a root that lacks the settings folder; the constructor's default argument.
  static winplat::testing::MachineOptions no_settings_folder() {
    winplat::testing::MachineOptions options;
    options.create_settings_folder = false;
    return options;
  }
  // AddPrinterW for a printer of the driver; true when it was added.
  bool add(const std::u16string& printer) {
    // Held in locals because PRINTER_INFO_2W takes non-const pointers; they must outlive the
    // AddPrinterW call. Every printer goes on LPT1:, the port the DeviceCapabilitiesW checks pass.
    std::u16string name = printer;
    std::u16string driver = kDriverA;
    std::u16string port = u"LPT1:";
    PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pDriverName = driver.data();
    info.pPortName = port.data();
    // AddPrinterW is what runs the driver's initialise event; the handle is closed at once, since
    // tests reopen the printer by name.
    HANDLE handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (handle == nullptr) return false;
    ClosePrinter(handle);
    return true;
  }
  // Registers the same level-3 driver a second time, which the upgrade test uses as the spooler
  // replacing the driver over an existing printer.
  bool upgrade() {
    std::u16string name = kDriverA;
    std::u16string driver = u"gfxdrv_a.dll";
    std::u16string data = u"qvsg717f.dat";
    std::u16string config = u"uidrv_a.dll";
    DRIVER_INFO_3W info{3, name.data(), nullptr, driver.data(), data.data(), config.data(),
                        nullptr, nullptr, nullptr, nullptr};
    return AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info)) != FALSE;
  }
  // The setup ini in the driver folder, whose Expand File and Module List sections the
  // installation reads.
  std::u16string setup_ini() const { return std::u16string(kDriverDir) + u"qvsg717f.ini"; }
  // Process starts and ends recorded under the root, in order, as journal entries with event,
  // program and detail.
  std::vector<winplat::testing::ProcessRun> runs() const {
    return winplat::testing::process_journal_in_root(root.host_path());
  }
  winplat::testing::MachineRoot root;
};

// ---- The printer data and the files of a fresh installation --------------------------------------

TEST(PrinterInstallTest, AddPrinterWritesThePrinterDataByteExact) {
  // Each value below is compared by type and bytes, so a stray terminator or a wrong registry type
  // fails the test.
  InstallMachine machine;
  ASSERT_TRUE(machine.add(u"Quelm A"));
  const std::u16string p = u"Quelm A";
  EXPECT_EQ(printer_data(p, u"SPLUserModePrinterDriver"), (Data{REG_SZ, utf16(u"QUMO-C User Mode Driver", false)}));
  EXPECT_EQ(printer_data(p, u"DriverPath"),
            (Data{REG_SZ, utf16(u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3", false)}));
  EXPECT_EQ(printer_data(p, u"DefaultSubFonts"), (Data{REG_DWORD, le32(10)}));
  const Data table = printer_data(p, u"DefaultSubFontsTable");
  EXPECT_EQ(table.type, static_cast<DWORD>(REG_BINARY));
  // Ten rows of 66 bytes: a face name padded to 64 bytes, then a two-byte code.
  ASSERT_EQ(table.bytes.size(), 660u);
  const WORD codes[10] = {0, 4, 8, 12, 16, 20, 24, 32, 36, 40};
  const char16_t* faces[10] = {u"Sans Serif", u"Sans Serif Narrow", u"Sans Serif Rounded", u"Serif", u"Serif Book",
                               u"Serif Display", u"Monospace", u"Monospace Serif", u"Script", u"Pictographs"};
  for (int row = 0; row < 10; ++row) {
    std::vector<BYTE> expected = utf16(faces[row], false);
    // Pads the face to 64 bytes with zeros, then adds the code as low byte and a zero high byte.
    // Row 6: "Monospace" is 18 bytes, 46 zeros follow, then {24, 0}.
    expected.resize(64, 0);
    expected.push_back(static_cast<BYTE>(codes[row]));
    expected.push_back(0);
    // Each row is sliced out at row * 66; the row index goes to the failure message.
    EXPECT_EQ(std::vector<BYTE>(table.bytes.begin() + row * 66, table.bytes.begin() + row * 66 + 66), expected) << row;
  }
  // The machine's locale (0x0409) is a Letter locale.
  EXPECT_EQ(printer_data(p, u"CustomPaperLength"), (Data{REG_DWORD, le32(2794)}));
  EXPECT_EQ(printer_data(p, u"CustomPaperWidth"), (Data{REG_DWORD, le32(2159)}));
  EXPECT_EQ(printer_data(p, u"LogFileName"), (Data{REG_SZ, utf16(u"gfxdrv_a.log", true)}));
  EXPECT_EQ(printer_data(p, u"Logging"), (Data{REG_DWORD, le32(1)}));

  HKEY key = nullptr;
  // Beside the printer data, the installation writes a log location under HKLM; failing to open
  // the key stops the test before the queries.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\OKAVA\\PrintLog", 0, KEY_READ, &key), ERROR_SUCCESS);
  BYTE value[128] = {};
  DWORD type = 0;
  DWORD size = sizeof value;
  ASSERT_EQ(RegQueryValueExW(key, u"LogFileDirectory", nullptr, &type, value, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::vector<BYTE>(value, value + size), utf16(u"C:\\WINDOWS\\temp\\Printlog", true));
  // The first query overwrote size with that value's length, so it is reset to the buffer size
  // before the next read.
  size = sizeof value;
  ASSERT_EQ(RegQueryValueExW(key, u"MaxLogFileSize", nullptr, &type, value, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::vector<BYTE>(value, value + size), le32(64));
  RegCloseKey(key);
}

TEST(PrinterInstallTest, AnA4LocaleGetsTheA4CustomSize) {
  InstallMachine machine;
  // Set before add, because the custom paper size is written by the initialise event that
  // AddPrinterW runs.
  winplat::testing::set_user_locale(0x0407);
  ASSERT_TRUE(machine.add(u"Quelm A"));
  // Compare 2794 and 2159 in the Letter test above.
  EXPECT_EQ(printer_data(u"Quelm A", u"CustomPaperLength"), (Data{REG_DWORD, le32(2970)}));
  EXPECT_EQ(printer_data(u"Quelm A", u"CustomPaperWidth"), (Data{REG_DWORD, le32(2100)}));
}

TEST(PrinterInstallTest, TheSettingsFolderIsHiddenAndUsersMayWorkInIt) {
  InstallMachine machine;
  ASSERT_TRUE(machine.add(u"Quelm A"));
  // The folder exists only because the installation made it; the machine was built without it.
  const DWORD attributes = GetFileAttributesW(u"C:\\_qumoc");
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  // Masked to the two bits checked, so other attributes on the folder do not matter.
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN),
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));
  // The folder and the user-code ini must carry the same access rules.
  for (const char16_t* path : {u"C:\\_qumoc", kUserCodeIni}) {
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list, nullptr,
                                    &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS))
        << std::string(path, path + 10);
    const BYTE users[] = {1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x21, 2, 0, 0};
    const BYTE administrators[] = {1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0};
    int users_entries = 0;
    bool administrators_kept = false;
    // Walks every entry: a matching administrators entry of any kind marks the list as kept, while
    // only allow entries for users that grant GENERIC_WRITE are counted and checked. A users entry
    // without write rights is skipped, so exactly one writing users entry must exist.
    for (DWORD i = 0; i < list->AceCount; ++i) {
      void* entry = nullptr;
      ASSERT_TRUE(GetAce(list, i, &entry));
      const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
      const void* sid = &ace->SidStart;
      // SIDs are compared byte by byte against the fixed tables from SidStart on.
      if (std::memcmp(sid, administrators, sizeof administrators) == 0) administrators_kept = true;
      if (std::memcmp(sid, users, sizeof users) != 0 || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      if ((ace->Mask & GENERIC_WRITE) == 0) continue;
      ++users_entries;
      constexpr DWORD granted = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | DELETE;
      EXPECT_EQ(ace->Mask & granted, granted);
      // Users may write and delete, but never change the access list or owner, nor hold
      // GENERIC_ALL.
      EXPECT_EQ(ace->Mask & (WRITE_DAC | WRITE_OWNER | GENERIC_ALL), 0u);
      // The flags must be exactly these two, so the rule passes to files and folders made inside
      // later.
      EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    }
    EXPECT_EQ(users_entries, 1);
    EXPECT_TRUE(administrators_kept);
    // The descriptor owns the list, so freeing it ends the use of list for this path.
    LocalFree(descriptor);
  }
}

TEST(PrinterInstallTest, InstallationWritesTheLanguageIniAndTheDefaultDevmode) {
  InstallMachine machine;
  ASSERT_TRUE(machine.add(u"Quelm A"));
  EXPECT_NE(GetFileAttributesW(u"C:\\_qumoc\\qumolang.ini"), INVALID_FILE_ATTRIBUTES);
  // The language ini is keyed by the driver name, not the printer name.
  EXPECT_EQ(ini(u"C:\\_qumoc\\qumolang.ini", kDriverA, u"Language"), u"LAN_EN");

  const std::vector<BYTE> installed = stored_devmode(u"Quelm A");
  // Exactly the driver's devmode size, with no extra or missing private bytes.
  ASSERT_EQ(installed.size(), sizeof(DRIVER_DEVMODE));
  DRIVER_DEVMODE d{};
  std::memcpy(&d, installed.data(), sizeof d);
  EXPECT_EQ(std::u16string(d.dmDeviceName), u"Quelm A");
  // No user code was set up, so the stored default has it off.
  EXPECT_EQ(d.dmpUserCode, 0);
  // The same record the driver gives a printer of the model that holds no default yet.
  winplat::testing::DriverRecord record{kDriverA, std::u16string(kDriverDir) + u"gfxdrv_a.dll",
                                        std::u16string(kDriverDir) + u"qvsg717f.dat",
                                        std::u16string(kDriverDir) + u"uidrv_a.dll", {}};
  // Added straight to the root, not through AddPrinterW, so no initialise event runs for it and it
  // holds no default devmode; the record then gives it the same driver files.
  machine.root.add_printer(u"Plain", kDriverA);
  ASSERT_TRUE(winplat::testing::set_printer_driver_record_in_root(machine.root.host_path(), u"Plain", record));
  std::vector<BYTE> plain(sizeof(DRIVER_DEVMODE));
  // With no printer handle and DM_OUT_BUFFER, the driver fills the buffer with what it hands an
  // application for this printer.
  ASSERT_EQ(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(u"Plain"),
                                reinterpret_cast<DEVMODEW*>(plain.data()), nullptr, DM_OUT_BUFFER),
            IDOK);
  // What the spooler hands an application is the same for both printers, and so are the
  // capabilities, whose fields come from the stored record itself.
  std::vector<BYTE> handed(sizeof(DRIVER_DEVMODE));
  ASSERT_EQ(DocumentPropertiesW(nullptr, nullptr, const_cast<LPWSTR>(u"Quelm A"),
                                reinterpret_cast<DEVMODEW*>(handed.data()), nullptr, DM_OUT_BUFFER),
            IDOK);
  // Copies the first 64 bytes of the handed devmode over Plain's, so only the device names may
  // differ and the comparison covers every other byte.
  std::memcpy(plain.data(), handed.data(), 64);  // the device name
  EXPECT_EQ(handed, plain);
  // Checked on the stored default itself, not on the handed copy.
  EXPECT_EQ(d.dmFields & (DM_ICMMETHOD | DM_ICMINTENT), static_cast<DWORD>(DM_ICMMETHOD | DM_ICMINTENT));
  EXPECT_EQ(DeviceCapabilitiesW(u"Quelm A", u"LPT1:", DC_FIELDS, nullptr, nullptr), 0x0780BF03);
  EXPECT_EQ(DeviceCapabilitiesW(u"Plain", u"LPT1:", DC_FIELDS, nullptr, nullptr), 0x0780BF03);
}

// ---- Registration inis ---------------------------------------------------------------------------

TEST(PrinterInstallTest, TheStatusModulesAreRegisteredInBothTargetsWithoutNoEntry) {
  InstallMachine machine;
  // The registration source, an ini in the driver folder that the installation reads when it adds
  // the printer.
  const std::u16string source = std::u16string(kDriverDir) + u"okainit";
  // The driver's section points through NEW1 to the section holding the registration; that section
  // names the target section (Section32), the library and its version.
  WritePrivateProfileStringW(kDriverA, u"NEW1", u"Quelm710", source.c_str());
  WritePrivateProfileStringW(u"Quelm710", u"Section32", u"OKAVA Status", source.c_str());
  WritePrivateProfileStringW(u"Quelm710", u"LoadDll32", u"qstat32.dll", source.c_str());
  WritePrivateProfileStringW(u"Quelm710", u"Version32", u"3.1", source.c_str());
  ASSERT_TRUE(machine.add(u"Quelm A"));
  // Both registration targets receive the same three keys.
  for (const std::u16string& target : {std::u16string(u"C:\\WINDOWS\\okadb.ini"), std::u16string(kDriverDir) + u"qvsokadb.ini"}) {
    EXPECT_EQ(ini(target, u"OKAVA Status", u"LoadDLL"), u"qstat32.dll");
    EXPECT_EQ(ini(target, u"OKAVA Status", u"Version"), u"3.1");
    // LoadDll32 and Version32 in the source become LoadDLL and Version; ResDLL was never given.
    EXPECT_EQ(ini(target, u"OKAVA Status", u"ResDLL"), u"\x01");  // never "NoEntry"
  }
}

TEST(PrinterInstallTest, ASourceWithoutTheDriverLeavesBothTargetsAlone) {
  InstallMachine machine;
  const std::u16string source = std::u16string(kDriverDir) + u"okainit";
  // The source only holds another driver's entries, so nothing in it points to kDriverA.
  WritePrivateProfileStringW(u"Another Driver", u"NEW1", u"Other", source.c_str());
  WritePrivateProfileStringW(u"Other", u"Section32", u"Other Status", source.c_str());
  WritePrivateProfileStringW(u"Other", u"LoadDll32", u"other.dll", source.c_str());
  ASSERT_TRUE(machine.add(u"Quelm A"));
  // Neither target is even created when the source has nothing for this driver.
  EXPECT_EQ(GetFileAttributesW(u"C:\\WINDOWS\\okadb.ini"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((std::u16string(kDriverDir) + u"qvsokadb.ini").c_str()), INVALID_FILE_ATTRIBUTES);
}

// ---- The user-code ini and the settings file named there ----------------------------------------

TEST(PrinterInstallTest, TheDefaultSettingsFileIsImportedAndItsKeyDeleted) {
  InstallMachine machine;
  // A settings file saved from another printer of the model, with seven copies.
  ASSERT_TRUE(machine.add(u"Template"));
  {
    auto module = ui_test::make_module(Model::A);
    auto printer = ui_test::open_printer(u"Template");
    ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), u"Template", printer.get());
    ASSERT_NE(sheet, nullptr);
    SheetContext* context = sheet.get();
    context->scDevMode->dmCopies = 7;
    CreateDirectoryW(u"C:\\Data", nullptr);
    // ExportSettingsFile answers 1 when it wrote the file.
    ASSERT_EQ(ExportSettingsFile(nullptr, context, u"C:\\Data\\office.rst"), 1);
  }
  // DefaultRST sits in the printer's own section of the user-code ini and names the file to import
  // at installation.
  WritePrivateProfileStringW(u"Quelm A", u"DefaultRST", u"C:\\Data\\office.rst", kUserCodeIni);
  ASSERT_TRUE(machine.add(u"Quelm A"));
  DRIVER_DEVMODE d{};
  const auto installed = stored_devmode(u"Quelm A");
  ASSERT_EQ(installed.size(), sizeof d);
  std::memcpy(&d, installed.data(), sizeof d);
  EXPECT_EQ(d.dmCopies, 7);
  // The DefaultRST key is gone once imported, as the test's name requires.
  EXPECT_EQ(ini(kUserCodeIni, u"Quelm A", u"DefaultRST"), u"\x01");
}

// An administrator's default settings file trimmed to the settings that matter there: the
// installation takes those and a new printer's values for the rest, and shows nothing.
TEST(PrinterInstallTest, ATrimmedDefaultSettingsFileIsImported) {
  // The first machine, in its own scope, yields a fresh printer's default to compare against; it
  // is gone before the second machine is built.
  std::vector<BYTE> plain;
  {
    InstallMachine machine;
    ASSERT_TRUE(machine.add(u"Quelm A"));
    plain = stored_devmode(u"Quelm A");
  }
  InstallMachine machine;
  CreateDirectoryW(u"C:\\Data", nullptr);
  constexpr char16_t kTrimmed[] = u"C:\\Data\\trimmed.rst";
  // Only four keys: model, language, copies and orientation.
  WritePrivateProfileStringW(u"Print Settings", u"ModelName", u"OKAVA Quelm Color C710", kTrimmed);
  WritePrivateProfileStringW(u"Print Settings", u"Language", u"QUMO-C", kTrimmed);
  WritePrivateProfileStringW(u"Print Settings", u"Copies", u"7", kTrimmed);
  WritePrivateProfileStringW(u"Print Settings", u"Orientation", u"2", kTrimmed);
  WritePrivateProfileStringW(u"Quelm A", u"DefaultRST", kTrimmed, kUserCodeIni);
  ASSERT_TRUE(machine.add(u"Quelm A"));
  const auto installed = stored_devmode(u"Quelm A");
  DRIVER_DEVMODE d{};
  DRIVER_DEVMODE p{};
  ASSERT_EQ(installed.size(), sizeof d);
  ASSERT_EQ(plain.size(), sizeof p);
  std::memcpy(&d, installed.data(), sizeof d);
  std::memcpy(&p, plain.data(), sizeof p);
  EXPECT_EQ(d.dmCopies, 7);
  EXPECT_EQ(d.dmOrientation, 2);
  // A fresh printer has one copy, so the 7 above can only have come from the file.
  EXPECT_EQ(p.dmCopies, 1);
  // Fields the trimmed file does not hold keep a fresh printer's values.
  EXPECT_EQ(d.dmPaperSize, p.dmPaperSize);
  EXPECT_EQ(d.dmColor, p.dmColor);
  EXPECT_EQ(d.dmpQualityMode, p.dmpQualityMode);
  EXPECT_EQ(d.dmpTrayField[1], p.dmpTrayField[1]);
  EXPECT_EQ(d.dmpTotalMemory, p.dmpTotalMemory);
  EXPECT_EQ(ini(kUserCodeIni, u"Quelm A", u"DefaultRST"), u"\x01");
}

// Each case runs on its own fresh machine, so no key left from one case reaches the next.
TEST(PrinterInstallTest, AnInstallersUserCodeIsCheckedAndItsKeyDeleted) {
  struct Case {
    // on is what dmpUserCode must become; code is the string kept in both the devmode and the ini.
    const char16_t* given;  // nullptr: no key
    BYTE on;
    std::u16string code;
  };
  // Traced against the expected values: digits are kept up to eight ("1234567890" gives
  // "12345678"); a non-digit ("12a4"), an empty value or no key leaves the code off and empty;
  // "42" is taken as it stands.
  const Case cases[] = {
      {u"1234567890", 1, u"12345678"}, {u"12a4", 0, u""}, {u"", 0, u""}, {nullptr, 0, u""}, {u"42", 1, u"42"},
  };
  for (const Case& c : cases) {
    InstallMachine machine;
    // Written only when the case has a value, so the nullptr case tests the key's absence.
    if (c.given != nullptr) WritePrivateProfileStringW(u"Quelm A", u"SetUserCode", c.given, kUserCodeIni);
    ASSERT_TRUE(machine.add(u"Quelm A"));
    DRIVER_DEVMODE d{};
    const auto installed = stored_devmode(u"Quelm A");
    ASSERT_EQ(installed.size(), sizeof d);
    std::memcpy(&d, installed.data(), sizeof d);
    const std::u16string label = c.given != nullptr ? c.given : u"(none)";
    EXPECT_EQ(d.dmpUserCode, c.on) << std::string(label.begin(), label.end());
    EXPECT_EQ(std::u16string(d.dmpUserCodeString), c.code);
    // SetUserCode is removed after being read, whatever it held.
    EXPECT_EQ(ini(kUserCodeIni, u"Quelm A", u"SetUserCode"), u"\x01");
    // UserCodeEnable and UserCode are both written as "1" or "0" to follow the result.
    EXPECT_EQ(ini(kUserCodeIni, u"Quelm A", u"UserCodeEnable"), c.on ? u"1" : u"0");
    EXPECT_EQ(ini(kUserCodeIni, u"Quelm A", u"UserCode"), c.on ? u"1" : u"0");
    EXPECT_EQ(ini(kUserCodeIni, u"Quelm A", u"UserCodeString"), c.code);
  }
}

TEST(PrinterInstallTest, AConnectionsNameGivesTheDevmodeThePrinterNameAlone) {
  InstallMachine machine;
  ASSERT_TRUE(machine.add(u"Quelm A"));
  auto module = ui_test::make_module(Model::A);
  // Full access, so ApplyInstallDefaults can store the printer's default devmode through this
  // handle.
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Quelm A"), &printer, &all));
  // A connection-style name with server and port: the devmode's name must be the part after the
  // last backslash and before the comma.
  EXPECT_TRUE(ApplyInstallDefaults(module.get(), u"\\\\PRINTSRV\\Office Colour,LPT2:", printer));
  ClosePrinter(printer);
  DRIVER_DEVMODE d{};
  const auto installed = stored_devmode(u"Quelm A");
  ASSERT_EQ(installed.size(), sizeof d);
  std::memcpy(&d, installed.data(), sizeof d);
  EXPECT_EQ(std::u16string(d.dmDeviceName), u"Office Colour");
}

// ---- A plain user after installation ------------------------------------------------------------

TEST(PrinterInstallTest, APlainUsersSheetWritesTheWatermarkListAndNothingOutsideItsRights) {
  InstallMachine machine;
  // File rights are enforced before add, so the installation itself runs under them, and the user
  // switches to a plain member of Users only afterwards.
  winplat::testing::set_file_access_enforced_in_root(machine.root.host_path(), true);
  ASSERT_TRUE(machine.add(u"Quelm A"));
  winplat::testing::set_current_user_in_root(machine.root.host_path(), u"clerk", u"Users");

  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(u"Quelm A");
  ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), u"Quelm A", printer.get());
  ASSERT_NE(sheet, nullptr);
  SheetContext* context = sheet.get();
  // The sheet loads its list first, so it knows the list's path and entries.
  ASSERT_TRUE(LoadSheetWatermarkList(context));
  WCHAR path[MAX_PATH];
  ASSERT_TRUE(watermark_list_path(context, path));
  WORD count = static_cast<WORD>(context->scWatermarkCount);
  // Deleted first, so the file existing afterwards shows this user's write created it.
  DeleteFileW(path);
  WriteWatermarkList(context, context->scWatermarkList, &count, path, 0);
  EXPECT_NE(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
  // The sheet is closed before the rights checks below.
  sheet.reset();
  // The user code ini is the users' too; the system and driver folders are not.
  EXPECT_TRUE(WritePrivateProfileStringW(u"Quelm A", u"UserCode", u"1", kUserCodeIni));
  // Writing in the system folder fails with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(WritePrivateProfileStringW(u"x", u"y", u"z", (std::u16string(kSystem) + u"\\other.ini").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The driver's library cannot be overwritten either.
  EXPECT_FALSE(CopyFileW(path, (std::u16string(kDriverDir) + u"uidrv_a.dll").c_str(), FALSE));
  // Nor may the user take the folder's rights for good.
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Reads the folder's present access list, then tries to write the same list back; even an
  // unchanged write is refused, since the user holds no WRITE_DAC.
  ASSERT_EQ(GetNamedSecurityInfoW(u"C:\\_qumoc", SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(u"C:\\_qumoc"), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, list, nullptr),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  LocalFree(descriptor);
}

TEST(PrinterInstallTest, AFreshInstallationOffersTheShippedWatermarksAndNoFallbackRow) {
  InstallMachine machine;
  ASSERT_TRUE(machine.add(u"Quelm A"));

  // The sheet of a fresh printer lists real watermarks, not the reader's "No Entry" row.
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(u"Quelm A");
  ui_test::SheetContextPtr sheet = ui_test::open_sheet(module.get(), u"Quelm A", printer.get());
  ASSERT_NE(sheet, nullptr);
  SheetContext* context = sheet.get();
  ASSERT_TRUE(LoadSheetWatermarkList(context));
  std::vector<std::u16string> names;
  // scWatermarkCount is a signed count, hence the SHORT index.
  for (SHORT i = 0; i < context->scWatermarkCount; ++i) names.emplace_back(context->scWatermarkList[i].weName);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Confidential", u"Draft", u"Copy", u"Urgent"}));
  // Needed before index 3 is read, in case the name check above failed with a shorter list.
  ASSERT_GE(context->scWatermarkCount, 4);
  const WatermarkEntry& urgent = context->scWatermarkList[3];
  EXPECT_EQ(std::u16string(urgent.weText), u"URGENT");
  EXPECT_EQ(std::u16string(urgent.weFaceName), u"Arial");
  EXPECT_EQ(urgent.weAnchor, 2);
  EXPECT_EQ(urgent.weOffsetY, 20);
  EXPECT_EQ(urgent.wePages, 3);
  sheet.reset();

  // Every language of the user interface gets its own list in the settings folder.
  struct Language {
    const char16_t* tag;
    const char16_t* first;
  };
  // The Japanese list's first row keeps the English name.
  const Language languages[] = {{u"LAN_EN", u"Confidential"}, {u"LAN_DE", u"Vertraulich"}, {u"LAN_FR", u"Confidentiel"},
                                {u"LAN_IT", u"Riservato"},    {u"LAN_NL", u"Vertrouwelijk"}, {u"LAN_ES", u"Confidencial"},
                                {u"LAN_SVE", u"Konfidentiellt"}, {u"LAN_NO", u"Konfidensielt"}, {u"LAN_DAN", u"Fortroligt"},
                                {u"LAN_JPN", u"Confidential"}};
  // The watermark list in the settings folder: one Num section and one Type section per language
  // tag.
  const std::u16string list_ini = u"C:\\_qumoc\\qvsw717d.ini";
  for (const Language& l : languages) {
    SCOPED_TRACE(std::string(l.tag, l.tag + std::char_traits<char16_t>::length(l.tag)));
    EXPECT_EQ(ini(list_ini, std::u16string(u"Watermark Num ") + l.tag, u"Num"), u"4");
    const std::u16string row = ini(list_ini, std::u16string(u"Watermark Type ") + l.tag, u"0");
    // The search for a comma starts at index 2, past the leading "0,", so the slice is the index
    // and the name; "0,Vertraulich,..." gives "0,Vertraulich". With no second comma the whole row
    // is compared.
    EXPECT_EQ(row.substr(0, row.find(u',', 2)), std::u16string(u"0,") + l.first);
  }
}

// A watermark list the installation may not replace (marked read-only) stays as it was; the
// printer is added all the same and the spooler notes that the driver's event failed.
TEST(PrinterInstallTest, AListThatCannotBeWrittenIsReportedAndThePrinterStaysUsable) {
  InstallMachine machine;
  const std::u16string list = u"C:\\_qumoc\\qvsw717d.ini";
  // Made ahead of the installation so a read-only list can be put in place first.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\_qumoc", nullptr));
  ASSERT_TRUE(WritePrivateProfileStringW(u"Watermark Num LAN_EN", u"Num", u"0", list.c_str()));
  ASSERT_TRUE(SetFileAttributesW(list.c_str(), FILE_ATTRIBUTE_READONLY));
  // Snapshot on the host, byte for byte, to show the installation left the file untouched.
  const std::string before = host_text(machine.root.host_path_of(list));
  // Cleared so only lines from this add are counted.
  winplat::testing::clear_debug_output();
  ASSERT_TRUE(machine.add(u"Quelm A"));
  EXPECT_EQ(host_text(machine.root.host_path_of(list)), before);
  const auto lines = winplat::testing::debug_output();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            // Error 5 is ERROR_ACCESS_DENIED, from the read-only list; exactly one
                            // such line is expected.
                            return line.find("DrvPrinterEvent (event 3) of printer \"Quelm A\" failed, error 5") !=
                                   std::string::npos;
                          }),
            1);
  // The rest of the installation was done.
  EXPECT_FALSE(stored_devmode(u"Quelm A").empty());
}

// ---- Setup programs and copies --------------------------------------------------------------------

TEST(PrinterInstallTest, TheSetupListsRunInTurnAndOnlyPlainNamesRunOrCopy) {
  InstallMachine machine;
  install_program(machine.root, u"first.exe");
  install_program(machine.root, u"third.exe");
  install_program(machine.root, u"x.exe");
  std::ofstream(machine.root.host_path_of(std::u16string(kDriverDir) + u"qvsdrv.hlp")) << "help";
  std::ofstream(machine.root.host_path_of(std::u16string(kDriverDir) + u"qvsopen.dat")) << "settings";
  // A file outside the driver folder, which a path in the copy lists reaches.
  std::ofstream(machine.root.host_path_of(u"C:\\WINDOWS\\secret.dll")) << "not ours";
  const std::u16string setup = machine.setup_ini();
  // The empty item between the commas is skipped, so first.exe and third.exe run in that order.
  WritePrivateProfileStringW(u"Expand File", u"SystemDir", u"first.exe,,third.exe", setup.c_str());
  // Neither item here is a plain name: one has a relative folder and one a drive prefix, so x.exe
  // never runs although it exists.
  WritePrivateProfileStringW(u"Expand File", u"DriverDir", u"..\\3\\x.exe,C:x.exe", setup.c_str());
  // Only qvsdrv.hlp is copied to the system folder; the item that climbs out of the driver folder
  // and the bare ".." are ignored.
  WritePrivateProfileStringW(u"Module List", u"CopySystemList", u"qvsdrv.hlp,..\\..\\..\\..\\secret.dll,..",
                             setup.c_str());
  WritePrivateProfileStringW(u"Module List", u"OpeFileList", u"qvsopen.dat,..\\qvsdrv.hlp", setup.c_str());
  ASSERT_TRUE(machine.add(u"Quelm A"));

  const auto runs = machine.runs();
  // Four entries: a start and an end for each of the two programs, with each end before the next
  // start.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].event, "start");
  EXPECT_EQ(runs[0].program, "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\first.exe");
  // For a SystemDir item, the journal's detail is the system folder.
  EXPECT_EQ(runs[0].detail, "C:\\WINDOWS\\system32");
  EXPECT_EQ(runs[1].event, "end");
  EXPECT_EQ(runs[2].event, "start");
  EXPECT_EQ(runs[2].program, "C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3\\third.exe");
  EXPECT_EQ(runs[3].event, "end");

  EXPECT_EQ(host_text(machine.root.host_path_of(std::u16string(kSystem) + u"\\qvsdrv.hlp")), "help");
  EXPECT_EQ(host_text(machine.root.host_path_of(u"C:\\_qumoc\\qvsopen.dat")), "settings");
  // The file outside stays as it was and no copy of it appears in C:\.
  EXPECT_EQ(host_text(machine.root.host_path_of(u"C:\\WINDOWS\\secret.dll")), "not ours");
  EXPECT_EQ(GetFileAttributesW(u"C:\\secret.dll"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(u"C:\\qvsdrv.hlp"), INVALID_FILE_ATTRIBUTES);
}

TEST(PrinterInstallTest, AnUpgradeRunsNoProgramAndKeepsTheDefaultDevmode) {
  InstallMachine machine;
  install_program(machine.root, u"first.exe");
  WritePrivateProfileStringW(u"Expand File", u"SystemDir", u"first.exe", machine.setup_ini().c_str());
  ASSERT_TRUE(machine.add(u"Quelm A"));
  // The installation ran its one program: one start, one end.
  ASSERT_EQ(machine.runs().size(), 2u);
  // The user changes the default; the upgrade must keep it, and the printer data comes back.
  std::vector<BYTE> changed = stored_devmode(u"Quelm A");
  ASSERT_FALSE(changed.empty());
  // Changes the copies in place and stores the devmode straight into the root, not through the
  // driver.
  reinterpret_cast<DRIVER_DEVMODE*>(changed.data())->dmCopies = 3;
  machine.root.set_printer_devmode(u"Quelm A", changed);
  {
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Quelm A"), &printer, &all));
    DWORD zero = 0;
    // Both values set to zero before the upgrade; the checks at the end show which ones the
    // upgrade rewrites.
    SetPrinterDataW(printer, const_cast<LPWSTR>(u"DefaultSubFonts"), REG_DWORD, reinterpret_cast<LPBYTE>(&zero), 4);
    SetPrinterDataW(printer, const_cast<LPWSTR>(u"Logging"), REG_DWORD, reinterpret_cast<LPBYTE>(&zero), 4);
    ClosePrinter(printer);
  }
  // The installer puts the new library in place while the old one is loaded, then the spooler
  // replaces the driver.
  HMODULE loaded = LoadLibraryW((std::u16string(kDriverDir) + u"uidrv_a.dll").c_str());
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(CopyFileW((std::u16string(kDriverDir) + u"uidrv_a.dll").c_str(), u"C:\\uidrv_a.new", FALSE));
  // A round-trip copy rewrites the library file over itself while it is loaded.
  ASSERT_TRUE(CopyFileW(u"C:\\uidrv_a.new", (std::u16string(kDriverDir) + u"uidrv_a.dll").c_str(), FALSE));
  // The loaded module still resolves its event entry after its file was replaced.
  EXPECT_NE(GetProcAddress(loaded, "DrvPrinterEvent"), nullptr);
  ASSERT_TRUE(machine.upgrade());
  FreeLibrary(loaded);

  // Still the installation's two entries: the upgrade started no program.
  EXPECT_EQ(machine.runs().size(), 2u);
  EXPECT_EQ(stored_devmode(u"Quelm A"), changed);
  // DefaultSubFonts is restored to 10, while Logging keeps the zero set above.
  EXPECT_EQ(printer_data(u"Quelm A", u"DefaultSubFonts"), (Data{REG_DWORD, le32(10)}));
  EXPECT_EQ(printer_data(u"Quelm A", u"Logging"), (Data{REG_DWORD, le32(0)}));  // not the upgrade's
}

// ---- Connections ---------------------------------------------------------------------------------

struct ConnectionMachine : InstallMachine {
  // The base constructor has already registered the driver locally; this adds a server with its
  // driver folder and a shared Office printer using the same driver.
  ConnectionMachine() {
    server_directory = winplat::testing::server_driver_directory_in_root(root.host_path(), u"\\\\PRINTSRV");
    winplat::testing::add_server_printer_in_root(root.host_path(), u"\\\\PRINTSRV", u"Office", kDriverA);
  }
  // AddPrinterConnectionW makes the spooler run the connection event for the shared printer.
  bool connect() { return AddPrinterConnectionW(const_cast<LPWSTR>(u"\\\\PRINTSRV\\Office")) != FALSE; }
  std::u16string server_directory;
};

TEST(PrinterInstallTest, AConnectionTakesTheServersPresetsWhenTheirFileReads) {
  ConnectionMachine machine;
  // The server's presets are read from the "2" folder under its driver folder.
  CreateDirectoryW((machine.server_directory + u"\\2").c_str(), nullptr);
  std::vector<QualityPreset> presets(8);
  for (int n = 0; n < 8; ++n) {
    std::memcpy(presets[n].DeviceName, kDriverA, sizeof kDriverA);
    std::memcpy(presets[n].SettingName, u"Server", sizeof u"Server");
    // Brightness 40 to 47 tells the copied presets apart: the last one must read 47.
    presets[n].Brightness = static_cast<BYTE>(40 + n);
  }
  WritePresetFile(presets.data(), (machine.server_directory + u"\\2\\qumoqtys.ini").c_str(), FALSE);
  ASSERT_TRUE(machine.connect());

  std::vector<QualityPreset> copied(8);
  // Reads the copy in our driver folder; 1 means it read and matched the driver name.
  ASSERT_EQ(ReadPresetFile(copied.data(), (std::u16string(kDriverDir) + u"qumoqtys.ini").c_str(), kDriverA, FALSE), 1);
  EXPECT_EQ(std::u16string(copied[0].SettingName), u"Server");
  EXPECT_EQ(copied[7].Brightness, 47);
  // The connection's user-code ini exists for every user's sheets.
  EXPECT_NE(GetFileAttributesW(kUserCodeIni), INVALID_FILE_ATTRIBUTES);
}

TEST(PrinterInstallTest, AConnectionWithoutTheServersPresetsLeavesOursAlone) {
  ConnectionMachine machine;
  const std::u16string ours = std::u16string(kDriverDir) + u"qumoqtys.ini";
  // A file of another model does not read either.
  CreateDirectoryW((machine.server_directory + u"\\2").c_str(), nullptr);
  std::vector<QualityPreset> other(8);
  // DeviceName "Other" does not match kDriverA, so the server's file is not taken.
  for (auto& preset : other) std::memcpy(preset.DeviceName, u"Other", sizeof u"Other");
  WritePresetFile(other.data(), (machine.server_directory + u"\\2\\qumoqtys.ini").c_str(), FALSE);
  ASSERT_TRUE(machine.connect());
  // Nothing was written to our folder.
  EXPECT_EQ(GetFileAttributesW(ours.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A connection's event merges the shipped watermarks into the person's list and puts the server's
// presets in place of ours. A write that fails at any point leaves each file as it was or whole,
// never half written, and the event answers that it could not write.
TEST(PrinterInstallTest, AConnectionWritesTheWatermarkListAndThePresetsWholeOrNotAtAll) {
  ConnectionMachine machine;
  CreateDirectoryW((machine.server_directory + u"\\2").c_str(), nullptr);
  std::vector<QualityPreset> server(8);
  std::vector<QualityPreset> ours(8);
  for (int n = 0; n < 8; ++n) {
    std::memcpy(server[n].DeviceName, kDriverA, sizeof kDriverA);
    std::memcpy(server[n].SettingName, u"Server", sizeof u"Server");
    server[n].Brightness = static_cast<BYTE>(40 + n);
    std::memcpy(ours[n].DeviceName, kDriverA, sizeof kDriverA);
    std::memcpy(ours[n].SettingName, u"Ours", sizeof u"Ours");
  }
  WritePresetFile(server.data(), (machine.server_directory + u"\\2\\qumoqtys.ini").c_str(), FALSE);
  // The connection itself already ran the event once; the direct calls below run it again on reset
  // files.
  ASSERT_TRUE(machine.connect());

  const std::u16string list = u"C:\\_qumoc\\qvsw717d.ini";
  const std::u16string presets = std::u16string(kDriverDir) + u"qumoqtys.ini";
  const auto host = [&machine](const std::u16string& path) { return machine.root.host_path_of(path); };
  // The person's list holds one row of theirs; our presets are not the server's.
  const auto set_before = [&] {
    DeleteFileW(list.c_str());
    WritePrivateProfileStringW(u"Watermark Num LAN_EN", u"Num", u"1", list.c_str());
    WritePrivateProfileStringW(u"Watermark Type LAN_EN", u"0", u"0,Mine,MINE,Arial,0,0,0,255,72,72,0,2,0,20,0,0,0,0,3",
                               list.c_str());
    WritePresetFile(ours.data(), presets.c_str(), FALSE);
  };
  set_before();
  const std::string list_before = host_text(host(list));
  const std::string presets_before = host_text(host(presets));

  auto module = ui_test::make_module(Model::A);
  std::u16string name = u"\\\\PRINTSRV\\Office";
  // Cleared so the count covers only this one event's writes.
  winplat::testing::clear_faults();
  ASSERT_TRUE(DoPrinterEvent(module.get(), name.data(), PRINTER_EVENT_ADD_CONNECTION, 0, 0));
  // Every WriteFile call of a whole event, the bound of the fault loop.
  const unsigned writes = winplat::testing::call_count(winplat::testing::Fault::WriteFile);
  const std::string list_merged = host_text(host(list));
  const std::string presets_copied = host_text(host(presets));
  ASSERT_NE(list_merged, list_before);
  ASSERT_NE(presets_copied, presets_before);
  // One row of the person's plus four shipped rows gives 5.
  EXPECT_EQ(ini(list, u"Watermark Num LAN_EN", u"Num"), u"5");

  int refused = 0;
  // Every third write point: failures land among the list's rows and the presets' sections alike.
  for (unsigned n = 1; n <= writes; n += 3) {
    SCOPED_TRACE(n);
    set_before();
    winplat::testing::clear_faults();
    winplat::testing::fail_nth_call(winplat::testing::Fault::WriteFile, n);
    // Cleared first, so an earlier error cannot match ERROR_WRITE_FAULT.
    SetLastError(0);
    const BOOL result = DoPrinterEvent(module.get(), name.data(), PRINTER_EVENT_ADD_CONNECTION, 0, 0);
    const DWORD error = GetLastError();
    winplat::testing::clear_faults();
    const std::string list_after = host_text(host(list));
    const std::string presets_after = host_text(host(presets));
    EXPECT_TRUE(list_after == list_before || list_after == list_merged) << "the list was half merged";
    EXPECT_TRUE(presets_after == presets_before || presets_after == presets_copied) << "the presets were half copied";
    // Success must be answered exactly when both files ended merged and copied.
    const bool whole = list_after == list_merged && presets_after == presets_copied;
    EXPECT_EQ(result != FALSE, whole);
    if (!whole) {
      ++refused;
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_WRITE_FAULT));
    }
    // Nothing of a rewrite stays beside the list: no copy, no lock file.
    for (const auto& entry : std::filesystem::directory_iterator(host(list).parent_path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("qvsw717d.ini.")) << entry.path();
    }
  }
  // At least one failed write must have been refused, or the loop tested nothing.
  EXPECT_GT(refused, 0);
}

// Every file of the machine root by its path below the root: the spooler's printers and their data,
// the registry, access lists and marks, the installed files. Libraries are told by their size.
std::map<std::string, std::string> root_files(const winplat::testing::MachineRoot& root) {
  // Keyed by path relative to the root, so two machines' trees compare directly.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.host_path())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = std::filesystem::relative(entry.path(), root.host_path()).string();
    // Files over 256 KiB are kept as their size alone: one of 300000 bytes becomes "300000 bytes";
    // smaller files keep their whole text.
    files[name] = entry.file_size() > 256 * 1024 ? std::to_string(entry.file_size()) + " bytes"
                                                  : host_text(entry.path());
  }
  return files;
}

// Equal file sets, or the names of the files that differ.
::testing::AssertionResult same_files(const std::map<std::string, std::string>& got,
                                      const std::map<std::string, std::string>& expected) {
  // Missing and changed names come from expected, new ones from got; both maps are sorted, so the
  // message order is fixed.
  std::string differing;
  for (const auto& [name, text] : expected) {
    const auto found = got.find(name);
    if (found == got.end()) {
      differing += " missing " + name;
    } else if (found->second != text) {
      differing += " changed " + name;
    }
  }
  for (const auto& [name, text] : got) {
    if (expected.find(name) == expected.end()) differing += " new " + name;
  }
  if (differing.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing;
}

// what names the test instance; event selects add or connect; printer is the name to add, open and
// look for in the spooler's report.
struct PrinterEvent {
  const char* what;
  INT event;
  const char16_t* printer;
};

class EventShortOfMemory : public ::testing::TestWithParam<PrinterEvent> {};

// A local installation (with an installer's user code) and a connection (to a server whose
// presets replace the person's own), each with one allocation failing in turn. The event either
// ends as it does with memory enough, or answers that it failed for want of memory (or, when the
// driver's library could not start for it, the spooler could not load the library), which the
// spooler notes; the printer is added and usable either way.
TEST_P(EventShortOfMemory, EndsWholeOrSaysSoAndThePrinterStaysUsable) {
  // One run's result: whether the printer works, each reported error number, the count of
  // allocations and the file tree.
  struct Outcome {
    bool usable = false;
    std::vector<std::string> reports;  // the errors the spooler noted
    unsigned allocations = 0;
    std::map<std::string, std::string> files;
  };
  const PrinterEvent& e = GetParam();
  const std::u16string wide = e.printer;
  // Narrows the wide name character by character for matching against the debug output.
  const std::string printer(wide.begin(), wide.end());
  // The prefix of the spooler's failure line; the error number follows it.
  const std::string report = "DrvPrinterEvent (event " + std::to_string(e.event) + ") of printer \"" + printer +
                             "\" failed, error ";
  // Each run builds a fresh machine with an installer's user code, server presets named Server and
  // our own named Ours; fault 0 runs with no allocation failing.
  const auto run = [&](unsigned fault) {
    ConnectionMachine machine;
    WritePrivateProfileStringW(u"Quelm A", u"SetUserCode", u"1234", kUserCodeIni);
    CreateDirectoryW((machine.server_directory + u"\\2").c_str(), nullptr);
    std::vector<QualityPreset> presets(8);
    for (int n = 0; n < 8; ++n) {
      std::memcpy(presets[n].DeviceName, kDriverA, sizeof kDriverA);
      std::memcpy(presets[n].SettingName, u"Server", sizeof u"Server");
    }
    WritePresetFile(presets.data(), (machine.server_directory + u"\\2\\qumoqtys.ini").c_str(), FALSE);
    // The same presets renamed to Ours become our file, so a copy from the server can be seen.
    for (auto& preset : presets) std::memcpy(preset.SettingName, u"Ours", sizeof u"Ours");
    WritePresetFile(presets.data(), (std::u16string(kDriverDir) + u"qumoqtys.ini").c_str(), FALSE);

    winplat::testing::clear_debug_output();
    winplat::testing::clear_faults();
    // Fails only the nth GlobalAlloc of the add or connect below.
    if (fault != 0) winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, fault);
    Outcome outcome;
    // The initialise event goes through AddPrinterW, the connection through AddPrinterConnectionW.
    const bool added = e.event == PRINTER_EVENT_INITIALIZE ? machine.add(e.printer) : machine.connect();
    outcome.allocations = winplat::testing::call_count(winplat::testing::Fault::GlobalAlloc);
    winplat::testing::clear_faults();
    for (const std::string& line : winplat::testing::debug_output()) {
      if (const auto at = line.find(report); at != std::string::npos) {
        const std::string error = line.substr(at + report.size());
        // Keeps only the digits after the prefix, so text after the number is dropped.
        outcome.reports.push_back(error.substr(0, error.find_first_not_of("0123456789")));
      }
    }
    if (added) {
      auto handle = ui_test::open_printer(e.printer);
      DWORD needed = 0;
      GetPrinterW(handle.get(), 2, nullptr, 0, &needed);
      std::vector<BYTE> info(needed);
      // Usable means the level-2 info reads and DocumentPropertiesW with mode 0 answers the
      // driver's full devmode size.
      outcome.usable = needed != 0 && GetPrinterW(handle.get(), 2, info.data(), needed, &needed) != FALSE &&
                       DocumentPropertiesW(nullptr, handle.get(), const_cast<LPWSTR>(e.printer), nullptr,
                                           nullptr, 0) == static_cast<LONG>(sizeof(DRIVER_DEVMODE));
    }
    outcome.files = root_files(machine.root);
    return outcome;
  };
  // The run without faults is the reference: it must work, report nothing and give the allocation
  // count to walk through.
  const Outcome whole = run(0);
  ASSERT_TRUE(whole.usable);
  ASSERT_TRUE(whole.reports.empty());
  int reported = 0;
  for (unsigned n = 1; n <= whole.allocations; ++n) {
    SCOPED_TRACE(n);
    const Outcome outcome = run(n);
    EXPECT_TRUE(outcome.usable);
    if (outcome.reports.empty()) {
      // An unreported failure must leave the very same files as the run without faults.
      EXPECT_TRUE(same_files(outcome.files, whole.files)) << "a step was skipped and nothing said so";
    } else {
      ++reported;
      // At most one line: the failure is reported once, not for each step it hits.
      EXPECT_EQ(outcome.reports.size(), 1u);
      // ERROR_NOT_ENOUGH_MEMORY, or ERROR_DLL_INIT_FAILED for a library whose start ran short.
      EXPECT_TRUE(outcome.reports[0] == "8" || outcome.reports[0] == "1114") << "error " << outcome.reports[0];
    }
  }
  // At least one failed allocation must have been reported.
  EXPECT_GT(reported, 0);
}

// The lambda names each instance from what: Installation or Connection.
INSTANTIATE_TEST_SUITE_P(PrinterInstallTest, EventShortOfMemory,
                         ::testing::Values(PrinterEvent{"Installation", PRINTER_EVENT_INITIALIZE, u"Quelm A"},
                                           PrinterEvent{"Connection", PRINTER_EVENT_ADD_CONNECTION,
                                                        u"\\\\PRINTSRV\\Office"}),
                         [](const ::testing::TestParamInfo<PrinterEvent>& info) { return std::string(info.param.what); });

TEST(PrinterInstallTest, ConnectingRunsNoInitialisationOfTheDefaultDevmode) {
  ConnectionMachine machine;
  ASSERT_TRUE(machine.connect());
  // The connection stores no default devmode for the shared printer.
  EXPECT_TRUE(stored_devmode(u"\\\\PRINTSRV\\Office").empty());
  // Data{} is printer_data's answer for a value the printer does not hold.
  EXPECT_EQ(printer_data(u"\\\\PRINTSRV\\Office", u"Logging"), Data{});
  // An initialise event after the connection's in the same process still has full access.
  ASSERT_TRUE(machine.add(u"Quelm A"));
  EXPECT_EQ(stored_devmode(u"Quelm A").size(), sizeof(DRIVER_DEVMODE));
}

}  // namespace
