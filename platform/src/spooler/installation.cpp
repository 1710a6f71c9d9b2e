// Installing printers: the driver store (AddPrinterDriverW, with the upgrade of the printers that
// use a replaced driver), AddPrinterW with the driver's initialise event, connections to shared
// printers of a print server (AddPrinterConnectionW), and SetPrinterW.
//
// The store keeps each driver's record as a printer does (driver.conf), in
// <root>/.spool/driver_store/.spool/printers/<driver name>/. A print server \\name keeps its
// printers in <root>/.servers/<name>/.spool/printers/ and its driver directory at
// <system directory>\spool\servers\<name>\drivers\w32x86.
//
// A call into a user-interface library made while the printer has no open handle (the
// initialise event of a new printer) loads it for the call and frees it after; with handles open
// the library the handles hold serves, and a driver record replaced under it (an upgrade) has the
// old library given back and the new one loaded (ui_library.h).
//
// A driver event or upgrade that answers FALSE does not undo the printer: the call still succeeds
// and the failure is noted in the debug output (DbgPrint), where the OS's spooler logs it.
#include "spooler/installation.h"

#include "common/text.h"
#include "root/machine.h"
#include "spooler/driver_record.h"
#include "spooler/printer_info.h"
#include "spooler/printer_object.h"
#include "spooler/printer_registry.h"
#include "spooler/printer_security.h"
#include "spooler/spool_layout.h"
#include "spooler/ui_library.h"

#include <winplat/driver_ui.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/installation.h>
#include <winplat/spooler.h>

#include <cstring>
#include <span>
#include <string>

namespace winplat::spooler {

namespace {

typedef BOOL(WINAPI* PFN_DrvPrinterEvent)(LPWSTR pPrinterName, INT iDriverEvent, DWORD dwFlags, LPARAM lParam);
typedef BOOL(WINAPI* PFN_DrvUpgradePrinter)(DWORD dwLevel, LPBYTE pDriverUpgradeInfo);

std::u16string text_of(const WCHAR* text) { return text != nullptr ? std::u16string(text::view_of(text)) : u""; }

std::optional<std::filesystem::path> store_folder(const std::filesystem::path& host_root, std::u16string_view driver) {
  return printer_folder(host_root / ".spool" / "driver_store", driver);
}

bool is_administrator() {
  for (const auto& group : current_user_groups()) {
    if (text::equal_ignoring_case(group, u"Administrators")) return true;
  }
  return false;
}

std::u16string driver_directory(const root::Machine& machine) {
  return machine.system_directory + u"\\spool\\drivers\\w32x86\\3\\";
}

std::u16string full_path_of(const root::Machine& machine, const WCHAR* name) {
  std::u16string text = text_of(name);
  if (text.empty() || text.find(u'\\') != std::u16string::npos) return text;
  return driver_directory(machine) + text;
}

bool write_printer_config(const std::filesystem::path& folder, std::u16string_view name, std::u16string_view driver,
                          std::u16string_view port, std::u16string_view server) {
  std::error_code error;
  std::filesystem::create_directories(folder / "jobs", error);
  if (error) return false;
  std::string text = "name=" + text::to_utf8(name) + "\ndriver=" + text::to_utf8(driver) + "\nport=" +
                     text::to_utf8(port) + "\n";
  if (!server.empty()) text += "server=" + text::to_utf8(server) + "\n";
  return write_text_file(folder / "printer.conf", text);
}

std::span<const BYTE> devmode_bytes(const DEVMODEW* devmode) {
  if (devmode == nullptr) return {};
  const auto* bytes = reinterpret_cast<const BYTE*>(devmode);
  WORD size = 0;
  WORD extra = 0;
  std::memcpy(&size, bytes + 68, 2);
  std::memcpy(&extra, bytes + 70, 2);
  return {bytes, static_cast<std::size_t>(size) + extra};
}

// A driver that could not finish its part leaves a usable printer: the spooler goes on and notes
// the failure in the debug output, as the OS's spooler notes it in the system's log.
void note_failed_driver_call(const char* call, std::u16string_view printer, INT event) {
  const std::u16string name(printer);
  DbgPrint("spooler: %s (event %d) of printer \"%ls\" failed, error %lu\n", call, event, name.c_str(),
           static_cast<DWORD>(GetLastError()));
}

// A library that is there but could not start (its attach ran out of memory, say) did none of the
// event's work either, which is noted the same way. A driver installed without such a library has
// no event to miss.
void send_printer_event(const std::filesystem::path& folder, std::u16string name, INT event) {
  const UiLibrary library(folder);
  if (const auto handler = library.get<PFN_DrvPrinterEvent>("DrvPrinterEvent"); handler != nullptr) {
    SetLastError(ERROR_SUCCESS);
    if (!handler(name.data(), event, 0, 0)) note_failed_driver_call("DrvPrinterEvent", name, event);
  } else if (library.load_error() == ERROR_DLL_INIT_FAILED) {
    SetLastError(library.load_error());
    note_failed_driver_call("DrvPrinterEvent", name, event);
  }
}

}  // namespace

std::filesystem::path server_root(const std::filesystem::path& host_root, std::u16string_view server) {
  std::u16string name(server);
  while (name.starts_with(u"\\")) name.erase(0, 1);
  return host_root / ".servers" / text::to_utf8(text::to_lower(name));
}

std::u16string server_driver_directory(const root::Machine& machine, std::u16string_view server) {
  std::u16string name(server);
  while (name.starts_with(u"\\")) name.erase(0, 1);
  return machine.system_directory + u"\\spool\\servers\\" + name + u"\\drivers\\w32x86";
}

bool add_server_printer(const std::filesystem::path& host_root, std::u16string_view server, std::u16string_view printer,
                        std::u16string_view driver) {
  const auto folder = printer_folder(server_root(host_root, server), printer);
  return folder && write_printer_config(*folder, printer, driver, u"LPT1:", u"");
}

}  // namespace winplat::spooler

// ---- Exports -------------------------------------------------------------------------------------

namespace spooler = winplat::spooler;

extern "C" BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  auto* printer = winplat::kernel::find<spooler::PrinterObject>(hPrinter);
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (Level != 2 && Level != 8) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  if (pPrinter == nullptr || Command != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((printer->access & PRINTER_ACCESS_ADMINISTER) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const DEVMODEW* devmode = Level == 8 ? reinterpret_cast<PRINTER_INFO_8W*>(pPrinter)->pDevMode
                                       : reinterpret_cast<PRINTER_INFO_2W*>(pPrinter)->pDevMode;
  const auto bytes = spooler::devmode_bytes(devmode);
  if (devmode != nullptr && (!spooler::is_complete_devmode(bytes) || !spooler::store_devmode(printer->folder, bytes))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Level == 8 && devmode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Level == 2) {
    const DWORD attributes = reinterpret_cast<PRINTER_INFO_2W*>(pPrinter)->Attributes;
    if (attributes != 0 && !spooler::write_text_file(printer->folder / spooler::attributes_file_name,
                                                     std::to_string(attributes) + "\n")) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
  }
  return TRUE;
}

extern "C" BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  const auto* machine = winplat::root::current_machine();
  if (machine == nullptr || (pName != nullptr && pName[0] != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Level != 3) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(pDriverInfo);
  if (info == nullptr || info->pName == nullptr || info->pDriverPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!spooler::is_administrator()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  spooler::DriverRecord record{spooler::text_of(info->pName), spooler::full_path_of(*machine, info->pDriverPath),
                               spooler::full_path_of(*machine, info->pDataFile),
                               spooler::full_path_of(*machine, info->pConfigFile), {}};
  for (const WCHAR* file = info->pDependentFiles; file != nullptr && *file != 0; file += lstrlenW(file) + 1) {
    record.dependent_files.push_back(spooler::full_path_of(*machine, file));
  }
  const auto folder = spooler::store_folder(machine->host_root, record.name);
  std::error_code error;
  if (!folder || (std::filesystem::create_directories(*folder, error), error)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool replaces = std::filesystem::exists(*folder / "driver.conf", error);
  if (!spooler::store_driver_record(*folder, record)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!replaces) return TRUE;
  // Every printer of the driver takes the new record, then the new library upgrades it.
  const auto printers = machine->host_root / winplat::root::spool_folder_name / "printers";
  for (const auto& entry : std::filesystem::directory_iterator(printers, error)) {
    const auto config = spooler::read_printer_config(entry.path());
    if (!winplat::text::equal_ignoring_case(config.driver, record.name)) continue;
    spooler::store_driver_record(entry.path(), record);
    std::u16string name = config.name;
    std::u16string old_directory = spooler::driver_directory(*machine);
    DRIVER_UPGRADE_INFO_1W upgrade{name.data(), old_directory.data()};
    const spooler::UiLibrary library(entry.path());
    if (const auto handler = library.get<spooler::PFN_DrvUpgradePrinter>("DrvUpgradePrinter"); handler != nullptr) {
      SetLastError(ERROR_SUCCESS);
      if (!handler(1, reinterpret_cast<LPBYTE>(&upgrade))) spooler::note_failed_driver_call("DrvUpgradePrinter", name, 0);
    }
  }
  return TRUE;
}

extern "C" HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter) {
  const auto* machine = winplat::root::current_machine();
  if (machine == nullptr || (pName != nullptr && pName[0] != 0) || pPrinter == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return nullptr;
  }
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(pPrinter);
  const std::u16string name = spooler::text_of(info->pPrinterName);
  const std::u16string driver = spooler::text_of(info->pDriverName);
  const auto folder = spooler::printer_folder(machine->host_root, name);
  if (!folder || name.starts_with(u"\\")) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  if (!spooler::is_administrator()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::error_code error;
  if (std::filesystem::exists(*folder / "printer.conf", error)) {
    SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
    return nullptr;
  }
  const auto store = spooler::store_folder(machine->host_root, driver);
  const auto record = store ? spooler::read_driver_record(*store) : std::nullopt;
  if (!record) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return nullptr;
  }
  const std::u16string port = info->pPortName != nullptr ? spooler::text_of(info->pPortName) : u"LPT1:";
  const auto devmode = spooler::devmode_bytes(info->pDevMode);
  if (!spooler::write_printer_config(*folder, name, record->name, port, u"") ||
      !spooler::store_driver_record(*folder, *record) ||
      (info->pDevMode != nullptr && !spooler::store_devmode(*folder, devmode))) {
    std::filesystem::remove_all(*folder, error);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (info->Attributes != 0) {
    spooler::write_text_file(*folder / spooler::attributes_file_name, std::to_string(info->Attributes) + "\n");
  }
  spooler::mirror_printer_in_registry(name, record->name);
  spooler::send_printer_event(*folder, name, PRINTER_EVENT_INITIALIZE);
  HANDLE handle = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &handle, &defaults)) return nullptr;
  return handle;
}

extern "C" BOOL WINAPI AddPrinterConnectionW(LPWSTR pName) {
  const auto* machine = winplat::root::current_machine();
  const std::u16string name = spooler::text_of(pName);
  const std::size_t split = name.starts_with(u"\\\\") ? name.find(u'\\', 2) : std::u16string::npos;
  const auto folder = machine != nullptr ? spooler::printer_folder(machine->host_root, name) : std::nullopt;
  if (!folder || split == std::u16string::npos) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  const std::u16string server = name.substr(0, split);
  const std::u16string shared = name.substr(split + 1);
  const auto server_folder = spooler::printer_folder(spooler::server_root(machine->host_root, server), shared);
  std::error_code error;
  if (!server_folder || !std::filesystem::exists(*server_folder / "printer.conf", error)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  if (std::filesystem::exists(*folder / "printer.conf", error)) return TRUE;
  const auto driver = spooler::read_printer_config(*server_folder).driver;
  const auto store = spooler::store_folder(machine->host_root, driver);
  const auto record = store ? spooler::read_driver_record(*store) : std::nullopt;
  if (!record) {
    SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
    return FALSE;
  }
  if (!spooler::write_printer_config(*folder, name, record->name, u"", server) ||
      !spooler::store_driver_record(*folder, *record)) {
    std::filesystem::remove_all(*folder, error);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  spooler::send_printer_event(*folder, name, PRINTER_EVENT_ADD_CONNECTION);
  return TRUE;
}
