// DocumentPropertiesW: the printer's stored DEVMODE, handed out in the two-call form.
#include "spooler/printer_info.h"
#include "spooler/printer_object.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

// The printer's folder, from the handle or (without one) from the name.
std::optional<std::filesystem::path> printer_folder_of(HANDLE printer, LPWSTR name) {
  if (printer != nullptr) {
    const auto* object = winplat::kernel::find<winplat::spooler::PrinterObject>(printer);
    if (object == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return std::nullopt;
    }
    return object->folder;
  }
  HANDLE opened = nullptr;
  if (!OpenPrinterW(name, &opened, nullptr)) return std::nullopt;
  const auto folder = winplat::kernel::find<winplat::spooler::PrinterObject>(opened)->folder;
  ClosePrinter(opened);
  return folder;
}

}  // namespace

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                                          PDEVMODEW pDevModeOutput, PDEVMODEW pDevModeInput,
                                                          DWORD fMode) {
  (void)hWnd;
  (void)pDevModeInput;
  if ((fMode & (DM_IN_BUFFER | DM_IN_PROMPT)) != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return -1;
  }
  const auto folder = printer_folder_of(hPrinter, pDeviceName);
  if (!folder) return -1;
  const std::optional<std::vector<BYTE>> devmode = winplat::spooler::read_devmode(*folder);
  if (!devmode) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
  }
  if ((fMode & DM_OUT_BUFFER) == 0) return static_cast<LONG>(devmode->size());
  if (pDevModeOutput == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::memcpy(pDevModeOutput, devmode->data(), devmode->size());
  return IDOK;
}
