// Values read once per call: within one open call the default user name is read from the
// registry once and the same name serves every later step; a new call reads it again. One
// DocumentProperties call without a sheet opens each file it reads once (the state file as often
// as it is written in between) and leaves the DEVMODE and files that reading afresh leaves.
#include "ui_fixture.h"

#include "ui/context/call_reads.h"
#include "ui/context/device_settings.h"
#include "ui/context/sheet_context.h"
#include "ui/entry/ddi_entries.h"

#include <winplat/driver_ui.h>
#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/testing/file_opens.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

void set_default_user(const std::u16string& name) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           static_cast<DWORD>((name.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

std::u16string default_user(DWORD size = 33) {
  WCHAR name[64] = {};
  ReadDefaultUserName(name, size);
  return name;
}

TEST(CallReads, TheDefaultUserNameIsReadOncePerCall) {
  winplat::testing::MachineRoot root;
  set_default_user(u"Alice");
  {
    const CallReads call;
    EXPECT_EQ(default_user(), u"Alice");
    set_default_user(u"Bob");
    EXPECT_EQ(default_user(), u"Alice");
    {
      // A step that opens the reads again inside the call keeps the call's.
      const CallReads inner;
      EXPECT_EQ(default_user(), u"Alice");
    }
    EXPECT_EQ(default_user(), u"Alice");
    // A read into a buffer of another size is not served from one of 33: the registry is
    // asked, and "Bob" does not fit in three characters with its end.
    EXPECT_EQ(default_user(3), u"");
  }
  EXPECT_EQ(default_user(), u"Bob");
  const CallReads next;
  EXPECT_EQ(default_user(), u"Bob");
}


// ---- One DocumentProperties call without a sheet ------------------------------------------------

// What one call opened and wrote, counted from outside the platform, and what it leaves: the
// DEVMODE handed out and every file of the machine root.
struct CallOutcome {
  std::vector<BYTE> devmode;
  std::map<std::string, std::string> files;  // by path in the root
  winplat::testing::FileAccessCounts access;
};

// The entry point, which keeps the call's reads, or the same steps without a CallReads, every
// read made afresh as the call made them before it kept its reads.
enum class Reads { KeptForTheCall, MadeAfresh };

struct CallCase {
  const char* name;
  winplat::testing::MachineOptions options;
  // Sets up the printer before the call: its stored DEVMODE, data, the state and switch files.
  void (*prepare)(ui_test::UiMachine& machine, HANDLE printer);
  // The opens of the state file: the merge's read of the Terminal Services flag (which also
  // serves the flag's own read before it is written), the flag written, the overlay byte read
  // after that write, that byte written back when the watermark is on, and the second merge's
  // read, served by the read before it when nothing was written in between.
  unsigned state_file_opens;
};

constexpr char kStateFile[] = "c/_qumoc/qvsc717f.syn";

std::map<std::string, std::string> files_of(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().lexically_relative(root).generic_string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Dates every file of the root an hour back. The platform reads an ini file written in the last
// moments again at every key, lest a rewrite hide behind an unchanged date; a settled file is
// read once, and so the opens count the call's reads, not the test's writes.
void settle_files(const std::filesystem::path& root) {
  const auto hour_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_symlink() && entry.is_regular_file()) std::filesystem::last_write_time(entry.path(), hour_ago);
  }
}

// The printer's stored DEVMODE: the engine's defaults with the watermark on (and no overlay: the
// two exclude each other, and the printer's record is held to that before anything reads it).
void store_watermark(ui_test::UiMachine& machine, HANDLE printer) {
  DRIVER_DEVMODE stored = ui_test::engine_defaults(machine.model, printer);
  stored.dmpWatermark = 1;
  stored.dmpWatermarkAngle = 45;
  const auto* bytes = reinterpret_cast<const BYTE*>(&stored);
  machine.root.set_printer_devmode(machine.printer, std::vector<BYTE>(bytes, bytes + sizeof stored));
}

winplat::testing::MachineOptions terminal_services() {
  winplat::testing::MachineOptions options;
  options.terminal_services = true;
  return options;
}

const CallCase kCallCases[] = {
    // The user interface's first access creates the file, which the merge before it could not
    // read: created, read, written, read again.
    {"NoStateFileYet", {}, [](ui_test::UiMachine&, HANDLE) {}, 4},
    {"StateFileThere", {},
     [](ui_test::UiMachine& machine, HANDLE) { write_file(machine.settings_file(u"qvsc717f.syn"), "000"); }, 3},
    {"WatermarkOnAfterAnOverlayJob", {},
     [](ui_test::UiMachine& machine, HANDLE printer) {
       store_watermark(machine, printer);
       write_file(machine.settings_file(u"qvsc717f.syn"), "010");
     },
     5},
    // The flag the call writes must reach the second merge, which then takes the watermark away.
    {"TerminalServices", terminal_services(),
     [](ui_test::UiMachine& machine, HANDLE printer) {
       store_watermark(machine, printer);
       write_file(machine.settings_file(u"qvsc717f.syn"), "000");
     },
     5},
    {"UserCodeTraysMemoryAndSwitchesStored", {},
     [](ui_test::UiMachine& machine, HANDLE printer) {
       write_file(machine.host(u"C:\\WINDOWS\\system32\\qumoc.ini"),
                  "[Quelm A]\r\nUserCode=1\r\nUserCodeString=4711\r\n");
       write_file(machine.host(u"C:\\WINDOWS\\system32\\qvsc717f.env"), std::string("\x05\x00\x01\x00", 4));
       write_file(machine.settings_file(u"qvsc717f.syn"), "000");
       const BYTE trays[2] = {3, 0};
       const DWORD memory = 131072;
       const BYTE flag = 1;
       EXPECT_TRUE(ui_test::set_printer_value(printer, u"TrayInfo", REG_BINARY, trays, sizeof trays));
       EXPECT_TRUE(ui_test::set_printer_value(printer, u"TotalMemory", REG_DWORD, &memory, sizeof memory));
       EXPECT_TRUE(ui_test::set_printer_value(printer, u"UserCodeFlag", REG_BINARY, &flag, sizeof flag));
     },
     3},
};

CallOutcome run_call(const CallCase& call, Reads reads) {
  CallOutcome outcome;
  ui_test::UiMachine machine(ui_test::Model::A, call.options);
  const ui_test::PrinterPtr printer = ui_test::open_printer(machine.printer);
  call.prepare(machine, printer.get());
  const ui_test::ModulePtr module = ui_test::make_module(ui_test::Model::A);
  // The application's record: its public members only, four copies in landscape.
  DRIVER_DEVMODE application = ui_test::engine_defaults(ui_test::Model::A, printer.get());
  application.dmDriverExtra = 0;
  application.dmCopies = 4;
  application.dmOrientation = 2;
  auto* in = reinterpret_cast<DEVMODEW*>(&application);
  outcome.devmode.assign(kDevmodeBytes, 0xCD);
  auto* out = reinterpret_cast<DEVMODEW*>(outcome.devmode.data());
  std::u16string name = machine.printer;

  settle_files(machine.root.host_path());
  winplat::testing::FileAccessWatch watch(machine.root.host_path());
  if (reads == Reads::KeptForTheCall) {
    DOCUMENTPROPERTYHEADER header{DOCUMENTPROPERTYHEADER_SIZE, 0,   printer.get(),  name.data(),
                                  in,                          out, kDevmodeBytes, DM_IN_BUFFER | DM_OUT_BUFFER};
    EXPECT_EQ(uidrv::DocumentPropertiesNoUI(module.get(), &header), IDOK);
  } else {
    SheetContext* context =
        CreateSheetContext(module.get(), printer.get(), name.c_str(), in, DM_IN_BUFFER | DM_OUT_BUFFER);
    EXPECT_NE(context, nullptr);
    if (context != nullptr) {
      CopyDevmodeOut(context->scDevMode, in, out);
      CloseSheetContext(context);
    }
  }
  outcome.access = watch.take();
  outcome.files = files_of(machine.root.host_path());
  return outcome;
}

void PrintTo(const CallCase& call, std::ostream* out) { *out << call.name; }

class DocumentPropertiesCall : public testing::TestWithParam<CallCase> {};

TEST_P(DocumentPropertiesCall, OpensEachFileOnceAndLeavesWhatReadingAfreshLeaves) {
  const CallOutcome kept = run_call(GetParam(), Reads::KeptForTheCall);
  const CallOutcome fresh = run_call(GetParam(), Reads::MadeAfresh);

  EXPECT_EQ(kept.access.opens_of(kStateFile), GetParam().state_file_opens);
  for (const auto& [path, opens] : kept.access.opens) {
    if (path == kStateFile) continue;
    // What the platform opens for its own bookkeeping is no read of the driver's: the security
    // stores' lock, taken by every call that makes or changes a name, and a folder listed by a
    // writer that claims a name beside a file in it.
    if (path.rfind(".security/", 0) == 0 || (!path.empty() && path.back() == '/')) continue;
    EXPECT_LE(opens, 1u) << path << " (opened " << fresh.access.opens_of(path) << " times afresh)";
  }
  // The printer's record alone was read several times afresh.
  EXPECT_GT(fresh.access.total_opens(), kept.access.total_opens());
  // A call without a sheet keeps no watermark list, and writes none.
  EXPECT_EQ(kept.access.opens_of("c/_qumoc/qvsw717d.ini"), 0u);

  EXPECT_EQ(kept.devmode, fresh.devmode);
  EXPECT_EQ(kept.files, fresh.files);
}

INSTANTIATE_TEST_SUITE_P(Cases, DocumentPropertiesCall, testing::ValuesIn(kCallCases),
                         [](const testing::TestParamInfo<CallCase>& info) { return std::string(info.param.name); });

// What the cases stand on: under Terminal Services the second merge sees the flag the call wrote
// and takes the watermark away, with its settings back at their defaults.
TEST(DocumentPropertiesCallResult, TheFlagWrittenInTheCallReachesTheSecondMerge) {
  const CallOutcome kept = run_call(kCallCases[3], Reads::KeptForTheCall);
  const auto* devmode = reinterpret_cast<const DRIVER_DEVMODE*>(kept.devmode.data());
  EXPECT_EQ(devmode->dmpWatermark, 0);
  EXPECT_EQ(devmode->dmpWatermarkAngle, 0);
  EXPECT_EQ(kept.files.at(kStateFile), "001");
}

}  // namespace
