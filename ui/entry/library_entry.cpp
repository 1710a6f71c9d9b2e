// The exports of libuidrv_a.so and libuidrv_b.so: the attach entry that builds the process's
// module record on the first attach and tears it down on the last detach, and the library's
// own module table for an outside client. Each model's build hands its descriptor initialiser
// to the common code before anything else runs.
#include "ui/context/ui_module.h"
#include "ui/entry/ddi_entries.h"
#include "ui/entry/property_sheets.h"

#include "rules/model_descriptor.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>

namespace {

template <typename Function>
FARPROC entry(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

DLLEXPORT BOOL WINAPI DllMain(HINSTANCE /*hinstDLL*/, DWORD fdwReason, LPVOID /*lpvReserved*/) {
  UiProcessState& process = ui_process();
  if (fdwReason == DLL_PROCESS_ATTACH) {
    SetDescriptorInitialiser(&uirules::InitModelDescriptor);
    if (process.attach_count++ == 0) {
      if (!InitUIModule()) {
        --process.attach_count;
        return FALSE;
      }
      // The page table is built from the descriptor with the module record.
      process.page_table = BuildPageTable(process.module->descriptor);
    }
    return TRUE;
  }
  if (fdwReason == DLL_PROCESS_DETACH && process.attach_count > 0 && --process.attach_count == 0) {
    FreePageTable(static_cast<PAGE_TABLE*>(process.page_table));
    process.page_table = nullptr;
    TermUIModule(process.module);
  }
  return TRUE;
}

DLLEXPORT BOOL WINAPI EnableModule(DWORD dwVersion, DWORD* pdwCount, const FARPROC** ppTable) {
  static const FARPROC table[4] = {
      entry(&DisplayDocumentPropSheets),
      entry(&DisplayDevicePropSheets),
      entry(&LoadLangRes),
      entry(&FreeLangRes),
  };
  // Only the low word is the interface's version; the high word is the caller's own.
  if (LOWORD(dwVersion) != 0x0101 || pdwCount == nullptr || ppTable == nullptr) return FALSE;
  *pdwCount = 4;
  *ppTable = table;
  return TRUE;
}

DLLEXPORT void WINAPI DisableModule() {}

// ---- The driver's user-interface entry points ----------------------------------------------------
// Each adds the process's module record in front of its arguments and calls its body.

DLLEXPORT LONG WINAPI DrvDocumentPropertySheets(PROPSHEETUI_INFO* pPSUIInfo, LPARAM lParam) {
  return uidrv::DrvDocumentPropertySheets(process_module(), pPSUIInfo, lParam);
}

DLLEXPORT LONG WINAPI DrvDevicePropertySheets(PROPSHEETUI_INFO* pPSUIInfo, LPARAM lParam) {
  return uidrv::DrvDevicePropertySheets(process_module(), pPSUIInfo, lParam);
}

DLLEXPORT LONG WINAPI DrvDocumentProperties(HWND hwnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOutput,
                                            DEVMODEW* pdmInput, DWORD fMode) {
  return uidrv::DrvDocumentProperties(process_module(), hwnd, hPrinter, pDeviceName, pdmOutput, pdmInput, fMode);
}

DLLEXPORT LONG WINAPI DrvAdvancedDocumentProperties(HWND hwnd, HANDLE hPrinter, LPWSTR pDeviceName, DEVMODEW* pdmOutput,
                                                    DEVMODEW* pdmInput) {
  return uidrv::DrvAdvancedDocumentProperties(process_module(), hwnd, hPrinter, pDeviceName, pdmOutput, pdmInput);
}

DLLEXPORT BOOL WINAPI DrvConvertDevMode(LPWSTR pPrinterName, DEVMODEW* pdmIn, DEVMODEW* pdmOut, LONG* pcbNeeded,
                                        DWORD fMode) {
  return uidrv::DrvConvertDevMode(process_module(), pPrinterName, pdmIn, pdmOut, pcbNeeded, fMode);
}

DLLEXPORT DWORD WINAPI DrvDeviceCapabilities(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, void* pvOutput,
                                             DEVMODEW* pDevMode) {
  return uidrv::DrvDeviceCapabilities(process_module(), hPrinter, pDeviceName, iDevCap, pvOutput, pDevMode);
}

DLLEXPORT BOOL WINAPI DevQueryPrint(HANDLE hPrinter, DEVMODEW* pDevMode, DWORD* pResID) {
  return uidrv::DevQueryPrint(process_module(), hPrinter, pDevMode, pResID);
}

DLLEXPORT BOOL WINAPI DevQueryPrintEx(DEVQUERYPRINT_INFO* pDQPInfo) {
  return uidrv::DevQueryPrintEx(process_module(), pDQPInfo);
}

DLLEXPORT INT WINAPI DrvDocumentEvent(HANDLE hPrinter, HDC hdc, INT iEsc, ULONG cbIn, void* pvIn, ULONG cbOut,
                                      void* pvOut) {
  return uidrv::DrvDocumentEvent(process_module(), hPrinter, hdc, iEsc, cbIn, pvIn, cbOut, pvOut);
}

DLLEXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR pPrinterName, INT iDriverEvent, DWORD dwFlags, LPARAM lParam) {
  return uidrv::DrvPrinterEvent(process_module(), pPrinterName, iDriverEvent, dwFlags, lParam);
}

DLLEXPORT BOOL WINAPI DrvUpgradePrinter(DWORD dwLevel, LPBYTE pDriverUpgradeInfo) {
  return uidrv::DrvUpgradePrinter(process_module(), dwLevel, pDriverUpgradeInfo);
}
