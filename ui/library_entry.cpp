// The exports of libuidrv_a.so and libuidrv_b.so: the attach entry that builds the process's
// module record on the first attach and tears it down on the last detach, and the library's
// own module table for an outside client. Each model's build hands its descriptor initialiser
// to the common code before anything else runs.
#include "ui/property_sheets.h"
#include "ui/ui_module.h"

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
    if (process.attach_count++ == 0 && !InitUIModule()) {
      --process.attach_count;
      return FALSE;
    }
    return TRUE;
  }
  if (fdwReason == DLL_PROCESS_DETACH && process.attach_count > 0) {
    if (--process.attach_count == 0) TermUIModule(process.module);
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
