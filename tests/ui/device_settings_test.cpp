// Device settings: every value round-trips through printer data and the state and switch files,
// the graphics driver reads back the font substitution the user side wrote, the user code comes
// from printer data or qumoc.ini as the printer's flag says, the state file's transitions, the
// write probe of a plain user, and the lock-down of the page controls.
#include "ui_fixture.h"

#include "ui/context/device_settings.h"
#include "ui/context/lock_down.h"
#include "ui/context/sheet_context.h"
#include "ui/context/text_routines.h"

#include "grfront/entry/heap.h"
#include "grfront/text/font_substitution.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/system.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using ui_test::Model;
using ui_test::UiMachine;

using SheetPtr = ui_test::SavingSheetContextPtr;

// Reads the whole file as raw bytes. A missing file gives an empty string, which the state cases
// use for "no file".
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file and writes the bytes unchanged.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Reads at most 4096 bytes and trims the result to the size the spooler reports. An empty result
// means the value is absent or the read failed, which the write-probe tests rely on. name is
// copied because the API takes a non-const string.
std::vector<BYTE> printer_value(HANDLE printer, const std::u16string& name, DWORD* type = nullptr) {
  std::vector<BYTE> bytes(4096);
  DWORD needed = 0;
  DWORD value_type = 0;
  std::u16string text = name;
  if (GetPrinterDataW(printer, text.data(), &value_type, bytes.data(), static_cast<DWORD>(bytes.size()), &needed) !=
      ERROR_SUCCESS) {
    return {};
  }
  if (type != nullptr) *type = value_type;
  bytes.resize(needed);
  return bytes;
}

// The ASSERT inside this void helper aborts only the helper, not the calling test, so a failed
// write shows as a failure while the test goes on.
void set_printer_value(HANDLE printer, const std::u16string& name, DWORD type, std::vector<BYTE> bytes) {
  std::u16string text = name;
  ASSERT_EQ(SetPrinterDataW(printer, text.data(), type, bytes.data(), static_cast<DWORD>(bytes.size())),
            static_cast<DWORD>(ERROR_SUCCESS));
}

// ---- Round trip ------------------------------------------------------------------------------------

TEST(DeviceSettingsTest, EveryValueRoundTripsThroughPrinterDataAndTheFiles) {
  UiMachine machine(Model::A);
  // The switch file is pre-created with four zero bytes because the driver never creates it, as
  // TheSwitchFileIsNeverCreated shows, and only writes into an existing one.
  write_file(machine.host(u"C:\\WINDOWS\\system32\\qvsc717f.env"), std::string(4, '\0'));
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  {
    SheetPtr context = ui_test::open_saving_sheet(module.get(), machine.printer, printer.get());
    ASSERT_NE(context, nullptr);
    // Without the applied flag the release would save nothing.
    context->scFlags |= kSheetPageApplied;
    DRIVER_DEVMODE& d = *context->scDevMode;
    SETTINGS_BLOCK& s = *context->scSettings;
    s.sbCustomLength = 2345;
    s.sbCustomWidth = 1567;
    d.dmpTrayField[1] = 0x0003;
    d.dmpTotalMemory = 196608;
    d.dmpServiceSwitches = 0x01800000;
    d.dmpUserCode = 1;
    std::memcpy(d.dmpUserCodeString, u"4711", 10);
    context->scUserCodeOn = 1;
    std::memcpy(s.sbOverlayHistory[0], u"C:\\forms\\letter.rof", 40);
    std::memcpy(s.sbOverlayHistory[1], u"C:\\forms\\invoice.rof", 42);
    // A level-0 apply commits the working copies; the device sheet's release saves them.
    std::memcpy(&context->scBaseDevMode, &d, sizeof d);
    std::memcpy(&context->scBaseSettings, &s, sizeof s);
  }
  // The stored forms, as other readers see them.
  EXPECT_EQ(printer_value(printer.get(), u"TrayInfo"), (std::vector<BYTE>{0x03, 0x00}));
  // The numbers are stored little-endian. 196608 is 0x00030000, so the bytes are 00 00 03 00. 2345
  // is 0x0929, giving 29 09 00 00.
  EXPECT_EQ(printer_value(printer.get(), u"TotalMemory"), (std::vector<BYTE>{0x00, 0x00, 0x03, 0x00}));
  EXPECT_EQ(printer_value(printer.get(), u"CustomPaperLength"), (std::vector<BYTE>{0x29, 0x09, 0x00, 0x00}));
  EXPECT_EQ(printer_value(printer.get(), u"UserCodeFlag"), (std::vector<BYTE>{0x03}));
  // The service switches 0x01800000, written little-endian, replace the four zero bytes of the
  // switch file.
  EXPECT_EQ(file_bytes(machine.host(u"C:\\WINDOWS\\system32\\qvsc717f.env")), std::string("\0\0\x80\x01", 4));
  EXPECT_EQ(ui_test::ini_value({}, u"C:\\WINDOWS\\system32\\qumoc.ini", machine.printer, u"UserCode"), u"1");
  EXPECT_EQ(ui_test::ini_value({}, u"C:\\WINDOWS\\system32\\qumoc.ini", machine.printer, u"UserCodeString"), u"4711");

  // A second sheet on the same printer reads everything back from printer data, qumoc.ini and the
  // switch file.
  SheetPtr again = ui_test::open_saving_sheet(module.get(), machine.printer, printer.get());
  ASSERT_NE(again, nullptr);
  // The creation ends by taking the DEVMODE's own paper size; the stored custom size is what
  // loading the settings reads.
  LoadDeviceSettings(again.get());
  const DRIVER_DEVMODE& d = *again->scDevMode;
  const SETTINGS_BLOCK& s = *again->scSettings;
  EXPECT_EQ(s.sbCustomLength, 2345);
  EXPECT_EQ(s.sbCustomWidth, 1567);
  EXPECT_EQ(d.dmpTrayField[1], 0x0003);
  EXPECT_EQ(d.dmpTotalMemory, 196608u);
  // The installed memory in the settings block follows the DEVMODE's total memory.
  EXPECT_EQ(s.sbInstalledMemory, 196608);
  EXPECT_EQ(d.dmpServiceSwitches, 0x01800000u);
  EXPECT_EQ(d.dmpUserCode, 1);
  EXPECT_EQ(std::u16string(d.dmpUserCodeString), u"4711");
  EXPECT_EQ(again->scUserCodeOn, 1);
  EXPECT_EQ(std::u16string(s.sbOverlayHistory[0]), u"C:\\forms\\letter.rof");
  EXPECT_EQ(std::u16string(s.sbOverlayHistory[1]), u"C:\\forms\\invoice.rof");
  // Only the two history entries that were set come back, and the third slot stays empty.
  EXPECT_EQ(std::u16string(s.sbOverlayHistory[2]), u"");
}

TEST(DeviceSettingsTest, WithoutStoredValuesTheModelsMemoryAndTheLocalesPaperStandIn) {
  struct Case {
    Model model;
    int memory;
  };
  // With nothing stored, each model's own memory size is used: 65536 for A and 32768 for B.
  for (const Case c : {Case{Model::A, 65536}, Case{Model::B, 32768}}) {
    UiMachine machine(c.model);
    auto module = ui_test::make_module(c.model);
    auto printer = ui_test::open_printer(machine.printer);
    SheetPtr context = ui_test::open_saving_sheet(module.get(), machine.printer, printer.get());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->scSettings->sbInstalledMemory, c.memory);
    EXPECT_EQ(context->scDevMode->dmpTotalMemory, static_cast<DWORD>(c.memory));
    // Letter in portrait, 0.1 mm, on the default Letter locale, as the settings are loaded (the
    // sheet's creation then takes the DEVMODE's own size).
    LoadDeviceSettings(context.get());
    // Letter portrait is 2794 by 2159 in 0.1 mm.
    EXPECT_EQ(context->scSettings->sbCustomLength, 2794);
    EXPECT_EQ(context->scSettings->sbCustomWidth, 2159);
  }
}

TEST(DeviceSettingsTest, TheGraphicsDriverReadsTheFontSubstitutionTheUserSideWrote) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  SheetPtr context = ui_test::open_saving_sheet(module.get(), machine.printer, printer.get());
  ASSERT_NE(context, nullptr);
  // The Fonts page's list: three faces, two substituted; a face of 32 characters fills its row.
  WCHAR faces[3][32] = {};
  const std::u16string long_face = u"A Face Name Of Exactly 32 Chars.";
  ASSERT_EQ(long_face.size(), 32u);
  // The byte counts include the terminator: "Arial" is (5 + 1) × 2 = 12 bytes and "Courier New" is
  // (11 + 1) × 2 = 24 bytes. The 32-character face takes all 64 bytes and has no terminator.
  std::memcpy(faces[0], u"Arial", 12);
  std::memcpy(faces[1], u"Courier New", 24);
  std::memcpy(faces[2], long_face.data(), 64);
  WORD codes[3] = {4, kNoSubstitution, 24};
  context->scFontFaces = nullptr;
  auto* face_block = static_cast<WCHAR(*)[32]>(AllocRecord(sizeof faces));
  // The blocks come from the driver's own allocator, so the sheet can treat them as its own font
  // list.
  auto* code_block = static_cast<WORD*>(AllocRecord(sizeof codes));
  std::memcpy(face_block, faces, sizeof faces);
  std::memcpy(code_block, codes, sizeof codes);
  context->scFontFaces = face_block;
  context->scFontCodes = code_block;
  context->scFontCount = 3;
  ASSERT_TRUE(WriteFontSubstTable(context.get()));

  DWORD count = 0;
  SUBSTITUTION_ROW* rows = SubFontTableLoad(printer.get(), &count, SubstitutionTable::User);
  ASSERT_NE(rows, nullptr);
  // Only the two substituted faces are written; the row set to kNoSubstitution is skipped.
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(rows[0].face), u"Arial");
  EXPECT_EQ(rows[0].device_font_code, 4);
  // The reader keeps 31 characters and ends the string inside its 32-character field.
  EXPECT_EQ(std::u16string(rows[1].face), long_face.substr(0, 31));  // the reader ends it in its field
  EXPECT_EQ(rows[1].device_font_code, 24);
  // The table was allocated by the loader and is freed with the loader's matching call.
  GfMemFree(rows);

  // Read back into the page's choices: each stored row goes to its face.
  code_block[0] = code_block[1] = code_block[2] = 0;
  LoadFontSubstChoices(context.get(), FALSE);
  EXPECT_EQ(code_block[0], 4);
  // A face without a stored row gets kNoSubstitution rather than keeping the 0.
  EXPECT_EQ(code_block[1], kNoSubstitution);
  EXPECT_EQ(code_block[2], 24);

  // Nothing substituted: the count becomes 0 and the rows stay as they were.
  code_block[0] = code_block[2] = kNoSubstitution;
  ASSERT_TRUE(WriteFontSubstTable(context.get()));
  // The count is stored as a zero DWORD. The table keeps its earlier two rows because only the
  // count was rewritten.
  EXPECT_EQ(printer_value(printer.get(), u"SubFonts"), (std::vector<BYTE>{0, 0, 0, 0}));
  EXPECT_EQ(printer_value(printer.get(), u"SubFontsTable").size(), 2 * kFontSubstRowBytes);
}

TEST(DeviceSettingsTest, FontSubstitutionCountsFromPrinterDataAreBoundedByTheRowsGiven) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  // The stored count is 0x7FFFFFFF, which no table here can hold.
  set_printer_value(printer.get(), u"SubFonts", REG_DWORD, {0xFF, 0xFF, 0xFF, 0x7F});
  FontSubstRow rows[4] = {};
  // No table of that size: the default rows, as many as fit.
  EXPECT_EQ(ReadFontSubstTable(module.get(), printer.get(), rows, 4), 0);
  FontSubstRow defaults[kDefaultFontSubstRows] = {};
  EXPECT_EQ(ReadFontSubstTable(module.get(), nullptr, defaults, kDefaultFontSubstRows), kDefaultFontSubstRows);
  // The first ten characters of the first default face, then the code of row 9.
  EXPECT_EQ(std::u16string(defaults[0].face, 10), u"Sans Serif");
  EXPECT_EQ(defaults[9].code, 40);
}

// ---- User code ----------------------------------------------------------------------------------------

TEST(DeviceSettingsTest, TheUserCodeComesFromPrinterDataOrQumocIniAsTheFlagSays) {
  struct Case {
    const char* name;
    bool connected;
    BYTE flag;
    int fixed;
    int on;
    int devmode_code_on;
    const char16_t* code;
  };
  // Printer data holds "9999" and qumoc.ini holds "1234", so the code that comes back shows which
  // source won. Flag 0x03 lacks the bit of value 4 and falls back to the ini. Flag 0x04 takes
  // printer data but leaves the code off.
  const Case cases[] = {
      {"local printer, no flag: the ini", false, 0x00, 0, 1, 1, u"1234"},
      // The sheet reads the ini, then the creation's repair merge takes the administrator's
      // fixed code from printer data, as the engine does for every job.
      {"local printer, fixed: fixed recorded, the fixed code", false, 0x07, 1, 1, 1, u"9999"},
      {"connection, flag 7: printer data", true, 0x07, 1, 1, 1, u"9999"},
      {"connection, flag 4: printer data, off", true, 0x04, 1, 0, 0, u"9999"},
      {"connection, flag 3 without bit 2: the ini", true, 0x03, 0, 1, 1, u"1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiMachine machine(Model::A);
    // Giving the printer a server name makes it a connection, and scLocalPrinter follows as 0.
    winplat::testing::set_printer_server_in_root(machine.root.host_path(), machine.printer,
                                                 c.connected ? u"\\\\server" : u"");
    auto printer = ui_test::open_printer(machine.printer);
    set_printer_value(printer.get(), u"UserCodeFlag", REG_BINARY, {c.flag});
    std::vector<BYTE> code(32, 0);
    // The printer-data code is 16 characters in 32 bytes, holding "9999" followed by zeros.
    std::memcpy(code.data(), u"9999", 8);
    set_printer_value(printer.get(), u"UserCodeString", REG_BINARY, code);
    const std::u16string ini = u"C:\\WINDOWS\\system32\\qumoc.ini";
    WritePrivateProfileStringW(machine.printer.c_str(), u"UserCodeEnable", u"1", ini.c_str());
    WritePrivateProfileStringW(machine.printer.c_str(), u"UserCode", u"1", ini.c_str());
    WritePrivateProfileStringW(machine.printer.c_str(), u"UserCodeString", u"1234", ini.c_str());
    auto module = ui_test::make_module(Model::A);
    SheetPtr context = ui_test::open_saving_sheet(module.get(), machine.printer, printer.get());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->scLocalPrinter, c.connected ? 0 : 1);
    EXPECT_EQ(context->scUserCodeFixed, c.fixed);
    EXPECT_EQ(context->scUserCodeOn, c.on);
    EXPECT_EQ(context->scDevMode->dmpUserCode, c.devmode_code_on);
    EXPECT_EQ(std::u16string(context->scDevMode->dmpUserCodeString), c.code);
  }
}

// A connection with fixed flag 0x07 keeps its code in printer data, so saving must not even create
// qumoc.ini.
TEST(DeviceSettingsTest, AConnectionWithAFixedCodeNeverWritesQumocIni) {
  UiMachine machine(Model::A);
  winplat::testing::set_printer_server_in_root(machine.root.host_path(), machine.printer, u"\\\\server");
  auto printer = ui_test::open_printer(machine.printer);
  set_printer_value(printer.get(), u"UserCodeFlag", REG_BINARY, {0x07});
  auto module = ui_test::make_module(Model::A);
  SheetPtr context = ui_test::open_saving_sheet(module.get(), machine.printer, printer.get());
  ASSERT_NE(context, nullptr);
  context->scFlags |= kSheetPageApplied;
  SaveDeviceSettings(context.get());
  EXPECT_FALSE(std::filesystem::exists(machine.host(u"C:\\WINDOWS\\system32\\qumoc.ini")));
}

// A save that runs out of memory at any point writes no section without a name into qumoc.ini:
// without the printer's name the user code is not written at all.
TEST(DeviceSettingsTest, ASaveThatRunsOutOfMemoryWritesNoNamelessSection) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  const auto ini = machine.host(u"C:\\WINDOWS\\system32\\qumoc.ini");
  // Looks for a section header with an empty name, in either its plain form or a form with a NUL
  // byte inside the brackets.
  const auto nameless = [&ini] {
    const std::string text = file_bytes(ini);
    return text.find("[]") != std::string::npos || text.find(std::string("[\0]\0", 4)) != std::string::npos;
  };
  int given_up = 0;
  // Each run makes a fresh context and fails the nth GlobalAlloc of the save, for n from 1 to 12.
  // This covers faults at different points in the save.
  for (unsigned n = 1; n <= 12; ++n) {
    SCOPED_TRACE(n);
    SheetContext* context = CreateSheetContext(module.get(), printer.get(), machine.printer.c_str(), nullptr, 0);
    ASSERT_NE(context, nullptr);
    context->scFlags |= kSheetPageApplied;
    // Write permission is forced on so that the save reaches the user-code path.
    context->scMayWritePrinter = 1;
    copy_text(context->scDevMode->dmpUserCodeString, 16, u"4321");
    // Faults are cleared first so that no count carries over from the previous run.
    winplat::testing::clear_faults();
    winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, n);
    SaveDeviceSettings(context);
    winplat::testing::clear_faults();
    EXPECT_FALSE(nameless());
    WCHAR code[16] = {};
    GetPrivateProfileStringW(machine.printer.c_str(), u"UserCodeString", u"", code, 16, u"C:\\WINDOWS\\system32\\qumoc.ini");
    // The final check needs at least one run in which the fault stopped the code from being
    // written. This shows a fault actually hit the naming path rather than falling outside the
    // save.
    if (std::u16string(code) != u"4321") ++given_up;
    // The code is not saved again as the context goes.
    context->scFlags &= ~kSheetPageApplied;
    FreeSheetContext(context);
    // A null key deletes the printer's whole section, so the next run starts without a written
    // code.
    WritePrivateProfileStringW(machine.printer.c_str(), nullptr, nullptr, u"C:\\WINDOWS\\system32\\qumoc.ini");
  }
  EXPECT_GT(given_up, 0);
}

// ---- The state file --------------------------------------------------------------------------------

TEST(DeviceSettingsTest, StateFileTransitions) {
  struct Case {
    const char* name;
    std::string before;  // "" : no file
    bool terminal_services;
    BYTE watermark;
    BYTE overlay;  // a watermark and an overlay exclude each other
    BYTE overlay_once;
    std::string after_open;
    // None where the record has no overlay to keep or drop: one with the watermark on holds none.
    std::optional<BYTE> overlay_after_open;
  };
  // After the sheet opens, "" becomes "000". Under Terminal Services, "200" becomes "201" and the
  // overlay is removed. A run-once overlay with "010" is dropped, while one that is not run-once
  // stays. With the watermark on, "210" becomes "200".
  const Case cases[] = {
      {"created empty, Terminal Services byte written", "", false, 0, 1, 0, "000", 1},
      {"Terminal Services sets byte 2 and takes the overlay away", "200", true, 0, 1, 0, "201", 0},
      {"a run-once overlay that ran is dropped", "010", false, 0, 1, 1, "010", 0},
      {"an overlay that is not run-once stays", "010", false, 0, 1, 0, "010", 1},
      {"the watermark on clears byte 1", "210", false, 1, 0, 1, "200", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winplat::testing::MachineOptions options;
    options.terminal_services = c.terminal_services;
    UiMachine machine(Model::A, options);
    const auto state = machine.settings_file(u"qvsc717f.syn");
    if (!c.before.empty()) write_file(state, c.before);
    auto module = ui_test::make_module(Model::A);
    auto printer = ui_test::open_printer(machine.printer);
    DRIVER_DEVMODE stored = ui_test::engine_defaults(Model::A, printer.get());
    stored.dmpOverlay = c.overlay;
    stored.dmpOverlayOnce = c.overlay_once;
    stored.dmpWatermark = c.watermark;
    const auto* bytes = reinterpret_cast<const BYTE*>(&stored);
    // The DEVMODE is stored as the printer's own, so the sheet's creation reads these overlay and
    // watermark flags from it.
    machine.root.set_printer_devmode(machine.printer, std::vector<BYTE>(bytes, bytes + sizeof stored));
    SheetContext* context = CreateSheetContext(module.get(), printer.get(), machine.printer.c_str(), nullptr, 0);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(file_bytes(state), c.after_open);
    if (c.overlay_after_open) {
      EXPECT_EQ(context->scDevMode->dmpOverlay, *c.overlay_after_open);
    }
    // Saving the device settings clears the overlay-run mark.
    FreeSheetContext(context);
    std::string saved = c.after_open;
    saved[1] = '0';
    EXPECT_EQ(file_bytes(state), saved);
  }
}

TEST(DeviceSettingsTest, TheSwitchFileIsNeverCreated) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  DWORD switches = 0x12345678;
  // Asking to write to a missing switch file fails and leaves no file behind.
  EXPECT_FALSE(AccessEnvFile(module.get(), &switches, 4, TRUE));
  EXPECT_FALSE(std::filesystem::exists(machine.host(u"C:\\WINDOWS\\system32\\qvsc717f.env")));
}

// ---- Rights and lock-down ------------------------------------------------------------------------

// A page with one control of each list the lock-down knows, and one it does not touch.
struct TestPage {
  // Ids 305 and 1602 are printer settings, 152, 808 and 858 are document controls, 134 and 919 are
  // locked under Terminal Services, and 999 is in no list. The frame control with id -1 is also
  // disabled for a plain user.
  TestPage() {
    page = CreateWindowExW(0, u"STATIC", u"page", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    for (const int id : {305, 1602, 152, 808, 858, 134, 919, 999}) {
      CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, page,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
    frame = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, page,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(-1)), nullptr, nullptr);
  }
  ~TestPage() { DestroyWindow(page); }
  // A control counts as enabled when its style lacks WS_DISABLED.
  static bool is_enabled(HWND window) { return (GetWindowLongPtrW(window, GWL_STYLE) & WS_DISABLED) == 0; }
  bool enabled(int id) const { return is_enabled(GetDlgItem(page, id)); }
  HWND page;
  HWND frame;
};

TEST(DeviceSettingsTest, APlainUsersWriteProbeFailsAndTheLockDownDisablesThePrinterSettings) {
  UiMachine machine(Model::A);
  ASSERT_TRUE(winplat::testing::set_current_user_in_root(machine.root.host_path(), u"Alice", u"Users"));
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  ASSERT_NE(printer, nullptr);
  SheetPtr context = ui_test::open_saving_sheet(module.get(), machine.printer, printer.get());
  ASSERT_NE(context, nullptr);
  // A plain user's write probe fails and leaves no WriteCheck value behind.
  EXPECT_EQ(context->scMayWritePrinter, 0);
  EXPECT_TRUE(printer_value(printer.get(), u"WriteCheck").empty());

  TestPage page;
  // The lock-down returns 0 here, while under Terminal Services, where it also resets the DEVMODE,
  // it returns nonzero.
  EXPECT_EQ(LockDownPageControls(page.page, context.get()), 0);
  for (const int id : {305, 1602}) EXPECT_FALSE(page.enabled(id)) << id;
  EXPECT_FALSE(TestPage::is_enabled(page.frame));
  // On Windows XP the document controls stay in the user's hands.
  for (const int id : {152, 808, 858, 999}) EXPECT_TRUE(page.enabled(id)) << id;
}

TEST(DeviceSettingsTest, AnAdministratorKeepsEveryControl) {
  UiMachine machine(Model::A);
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  SheetPtr context = ui_test::open_saving_sheet(module.get(), machine.printer, printer.get());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->scMayWritePrinter, 1);
  // The administrator's successful probe leaves WriteCheck stored as the DWORD 1.
  EXPECT_EQ(printer_value(printer.get(), u"WriteCheck"), (std::vector<BYTE>{1, 0, 0, 0}));
  TestPage page;
  EXPECT_EQ(LockDownPageControls(page.page, context.get()), 0);
  for (const int id : {305, 1602, 152, 808, 999}) EXPECT_TRUE(page.enabled(id)) << id;
}

TEST(DeviceSettingsTest, OnNt4WithoutPermissionTheDocumentControlsAreLockedToo) {
  winplat::testing::MachineOptions options;
  options.major_version = 4;
  options.minor_version = 0;
  UiMachine machine(Model::A, options);
  winplat::testing::set_current_user_in_root(machine.root.host_path(), u"Alice", u"Users");
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  SheetPtr context = ui_test::open_saving_sheet(module.get(), machine.printer, printer.get());
  ASSERT_NE(context, nullptr);
  // The no-permission flag is set by hand. On version 4.0 it also locks the document controls 152,
  // 808 and 858, and control 999 stays enabled.
  context->scFlags |= kSheetNoPermission;
  TestPage page;
  LockDownPageControls(page.page, context.get());
  for (const int id : {305, 152, 808, 858}) EXPECT_FALSE(page.enabled(id)) << id;
  EXPECT_TRUE(page.enabled(999));
}

TEST(DeviceSettingsTest, UnderTerminalServicesOverlaysAndWatermarksAreLockedAndReset) {
  winplat::testing::MachineOptions options;
  options.terminal_services = true;
  UiMachine machine(Model::A, options);
  auto module = ui_test::make_module(Model::A);
  auto printer = ui_test::open_printer(machine.printer);
  SheetPtr context = ui_test::open_saving_sheet(module.get(), machine.printer, printer.get());
  ASSERT_NE(context, nullptr);
  context->scDevMode->dmpWatermark = 1;
  context->scDevMode->dmpWatermarkSize = 250;
  context->scDevMode->dmpOverlay = 1;
  TestPage page;
  // The nonzero return goes with the reset below: watermark off, watermark size back to 100, and
  // overlay off. Printer and document controls outside the two lists stay enabled.
  EXPECT_NE(LockDownPageControls(page.page, context.get()), 0);
  for (const int id : {808, 858, 134, 919}) EXPECT_FALSE(page.enabled(id)) << id;
  for (const int id : {305, 152, 999}) EXPECT_TRUE(page.enabled(id)) << id;
  EXPECT_EQ(context->scDevMode->dmpWatermark, 0);
  EXPECT_EQ(context->scDevMode->dmpWatermarkSize, 100);
  EXPECT_EQ(context->scDevMode->dmpOverlay, 0);
}

}  // namespace
