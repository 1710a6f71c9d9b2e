// The spooler's calls into a printer's user-interface library: DocumentPropertiesW,
// AdvancedDocumentPropertiesW, PrinterPropertiesW and DeviceCapabilitiesW.
//
// The library is the printer's configuration file (its driver record's config_file), held from
// the first call while the printer has an open handle and given back with its last handle
// (ui_library.h). Sheets go through the common property-sheet host, compstui.dll, loaded by name
// from the system directory. A printer whose user-interface
// library cannot be loaded keeps the plain answer of DocumentPropertiesW: its stored DEVMODE,
// handed out in the two-call form.
#include "kernel/caller_error.h"
#include "spooler/driver_record.h"
#include "spooler/printer_info.h"
#include "spooler/printer_object.h"
#include "spooler/ui_library.h"

#include <winplat/driver_ui.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/user.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

using winplat::spooler::PrinterObject;
using winplat::spooler::UiLibrary;

// A printer handle for the call: the caller's, or one opened by name and closed with it.
class PrinterFor {
 public:
  PrinterFor(HANDLE printer, LPCWSTR name) {
    if (printer != nullptr) {
      object_ = winplat::kernel::find<PrinterObject>(printer);
      if (object_ == nullptr) SetLastError(ERROR_INVALID_HANDLE);
      handle_ = printer;
      return;
    }
    if (name != nullptr && OpenPrinterW(const_cast<LPWSTR>(name), &opened_, nullptr)) {
      handle_ = opened_;
      object_ = winplat::kernel::find<PrinterObject>(opened_);
    }
  }
  ~PrinterFor() {
    if (opened_ != nullptr) ClosePrinter(opened_);
  }
  PrinterFor(const PrinterFor&) = delete;
  PrinterFor& operator=(const PrinterFor&) = delete;

  PrinterObject* object() const { return object_; }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE opened_ = nullptr;
  HANDLE handle_ = nullptr;
  PrinterObject* object_ = nullptr;
};

template <typename Function>
Function export_of(HMODULE library, const char* name) {
  return library != nullptr ? winplat::proc_cast<Function>(GetProcAddress(library, name)) : nullptr;
}

// Runs a driver's sheet procedure through compstui.dll: above 0 for OK, 0 for Cancel, -1 when the
// host or the sheet could not be shown.
LONG run_host(HWND owner, PFNPROPSHEETUI procedure, LPARAM parameter) {
  const HMODULE host = LoadLibraryW(u"compstui.dll");
  const auto run = export_of<PFN_CommonPropertySheetUIW>(host, "CommonPropertySheetUIW");
  LONG answer = -1;
  if (run != nullptr) {
    DWORD result = 0;
    answer = run(owner, procedure, parameter, &result) < 0 ? -1 : static_cast<LONG>(result);
  }
  if (host != nullptr) FreeLibrary(host);
  return answer;
}

LONG stored_devmode(PrinterObject& printer, PDEVMODEW output, DWORD mode) {
  if ((mode & (DM_IN_BUFFER | DM_IN_PROMPT)) != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  const std::optional<std::vector<BYTE>> devmode = winplat::spooler::read_devmode(printer.folder);
  if (!devmode) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
  }
  if ((mode & DM_OUT_BUFFER) == 0) return static_cast<LONG>(devmode->size());
  if (output == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::memcpy(output, devmode->data(), devmode->size());
  return IDOK;
}

}  // namespace

namespace winplat::spooler {

bool query_print(PrinterObject& printer, HANDLE handle) {
  const UiLibrary library(printer.folder);
  const auto query = library.get<PFN_DevQueryPrintEx>("DevQueryPrintEx");
  if (query == nullptr) return true;
  std::optional<std::vector<BYTE>> devmode = read_devmode(printer.folder);
  WCHAR reason[256] = {};
  DEVQUERYPRINT_INFO info{};
  info.cbSize = sizeof(info);
  info.Level = 1;
  info.hPrinter = handle;
  info.pDevMode = devmode ? reinterpret_cast<DEVMODEW*>(devmode->data()) : nullptr;
  info.pszErrorStr = reason;
  info.cchErrorStr = 256;
  return query(&info) != FALSE;
}

}  // namespace winplat::spooler

// ---- Exports -------------------------------------------------------------------------------

namespace {

LONG document_properties(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                         PDEVMODEW pDevModeInput, DWORD fMode) {
  PrinterFor printer(hPrinter, pDeviceName);
  if (printer.object() == nullptr) return -1;
  const UiLibrary library(printer.object()->folder);
  const auto sheets = library.get<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
  if (sheets == nullptr) return stored_devmode(*printer.object(), pDevModeOutput, fMode);

  DOCUMENTPROPERTYHEADER header{};
  header.cbSize = DOCUMENTPROPERTYHEADER_SIZE;
  header.hPrinter = printer.handle();
  header.pszPrinterName = pDeviceName != nullptr ? pDeviceName : const_cast<LPWSTR>(printer.object()->name.c_str());
  // The size the driver's DEVMODE takes: what fMode 0 answers, and what the caller's output
  // buffer holds by the two-call contract.
  const LONG size = sheets(nullptr, reinterpret_cast<LPARAM>(&header));
  if (fMode == 0 || size <= 0) return size;
  header.pdmIn = (fMode & DM_IN_BUFFER) != 0 ? pDevModeInput : nullptr;
  header.pdmOut = pDevModeOutput;
  header.cbOut = pDevModeOutput != nullptr ? static_cast<DWORD>(size) : 0;
  header.fMode = fMode;
  if ((fMode & DM_IN_PROMPT) == 0) return sheets(nullptr, reinterpret_cast<LPARAM>(&header));
  const LONG result = run_host(hWnd, reinterpret_cast<PFNPROPSHEETUI>(sheets), reinterpret_cast<LPARAM>(&header));
  if (result < 0) return -1;
  return result > 0 ? IDOK : IDCANCEL;
}

}  // namespace

extern "C" WINPLAT_EXPORT LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                                          PDEVMODEW pDevModeOutput, PDEVMODEW pDevModeInput,
                                                          DWORD fMode) {
  // The driver's user interface runs inside; an answer leaves the caller's last error as it was.
  const winplat::kernel::CallerError caller;
  const LONG result = document_properties(hWnd, hPrinter, pDeviceName, pDevModeOutput, pDevModeInput, fMode);
  caller.kept_if(result >= 0);
  return result;
}

extern "C" WINPLAT_EXPORT LONG WINAPI AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                                                  PDEVMODEW pDevModeOutput, PDEVMODEW pDevModeInput) {
  PrinterFor printer(hPrinter, pDeviceName);
  if (printer.object() == nullptr) return -1;
  const UiLibrary library(printer.object()->folder);
  const auto advanced = library.get<PFN_DrvAdvancedDocumentProperties>("DrvAdvancedDocumentProperties");
  if (advanced == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  LPWSTR name = pDeviceName != nullptr ? pDeviceName : const_cast<LPWSTR>(printer.object()->name.c_str());
  const LONG result = advanced(hWnd, printer.handle(), name, pDevModeOutput, pDevModeInput);
  if (pDevModeOutput == nullptr || result < 0) return result;
  return result > 0 ? IDOK : IDCANCEL;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI PrinterPropertiesW(HWND hWnd, HANDLE hPrinter) {
  PrinterFor printer(hPrinter, nullptr);
  if (printer.object() == nullptr) return FALSE;
  const UiLibrary library(printer.object()->folder);
  const auto sheets = library.get<PFN_DrvDevicePropertySheets>("DrvDevicePropertySheets");
  if (sheets == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  DEVICEPROPERTYHEADER header{};
  header.cbSize = DEVICEPROPERTYHEADER_SIZE;
  // A handle that may not administer the printer shows the sheet without the right to change it.
  header.Flags = (printer.object()->access & PRINTER_ACCESS_ADMINISTER) != 0 ? 0 : DPS_NOPERMISSION;
  header.hPrinter = printer.handle();
  header.pszPrinterName = const_cast<LPWSTR>(printer.object()->name.c_str());
  return run_host(hWnd, reinterpret_cast<PFNPROPSHEETUI>(sheets), reinterpret_cast<LPARAM>(&header)) >= 0;
}

extern "C" WINPLAT_EXPORT int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR /*pPort*/, WORD fwCapability,
                                                         LPWSTR pOutput, const DEVMODEW* pDevMode) {
  PrinterFor printer(nullptr, pDevice);
  if (printer.object() == nullptr) return -1;
  const UiLibrary library(printer.object()->folder);
  const auto capabilities = library.get<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities");
  if (capabilities == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  return static_cast<int>(capabilities(printer.handle(), const_cast<LPWSTR>(pDevice), fwCapability, pOutput,
                                       const_cast<DEVMODEW*>(pDevMode)));
}
