// The exports of libuirules_a.so and libuirules_b.so: the module entry points, the table of the
// eight operations that EnableModule hands out, the operations themselves by name, and the
// library's attach entry. Everything else of the engine stays inside the library.
#include "rules/engine_interface.h"
#include "rules/engine_operations.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>

#include <type_traits>

namespace {

// A table entry of the given slot type. Naming the type makes the compiler check that the
// operation has exactly the type its callers will cast the entry back to.
template <typename Function>
FARPROC entry(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

// ---- The operations -----------------------------------------------------------------------

DLLEXPORT BOOL WINAPI UI_setdefault(DRIVER_DEVMODE* pOut, LPCWSTR pDeviceName, HANDLE hPrinter) {
  return uirules::UI_setdefault(pOut, pDeviceName, hPrinter);
}

DLLEXPORT DRIVER_DEVMODE* WINAPI UI_modify(DRIVER_DEVMODE* pTarget, const DEVMODEW* pSource, HANDLE hPrinter) {
  return uirules::UI_modify(pTarget, pSource, hPrinter);
}

DLLEXPORT DRIVER_DEVMODE* WINAPI UI_check(DRIVER_DEVMODE* pTarget, HANDLE hPrinter) {
  return uirules::UI_check(pTarget, hPrinter);
}

DLLEXPORT DRIVER_DEVMODE* WINAPI UI_revise(DRIVER_DEVMODE* pDevmode, BOOL bRelease) {
  return uirules::UI_revise(pDevmode, bRelease);
}

DLLEXPORT DRIVER_DEVMODE* WINAPI UI_execoverlay(DRIVER_DEVMODE* pDevmode, HANDLE hPrinter) {
  return uirules::UI_execoverlay(pDevmode, hPrinter);
}

DLLEXPORT DRIVER_DEVMODE* WINAPI UI_filter(DRIVER_DEVMODE* pDevmode, INT nStage) {
  return uirules::UI_filter(pDevmode, nStage);
}

DLLEXPORT SHORT WINAPI UI_getpostermag(DRIVER_DEVMODE* pDevmode) { return uirules::UI_getpostermag(pDevmode); }

DLLEXPORT INT WINAPI UI_getduplexbind(DRIVER_DEVMODE* pDevmode, INT nType, INT nBinding, INT nFlag) {
  return uirules::UI_getduplexbind(pDevmode, nType, nBinding, nFlag);
}

// ---- Module entry points ------------------------------------------------------------------

DLLEXPORT BOOL WINAPI EnableModule(DWORD dwVersion, DWORD* pdwCount, const FARPROC** ppTable) {
  static const FARPROC table[UI_SLOT_COUNT] = {
      entry<PFN_UI_setdefault>(&UI_setdefault),     entry<PFN_UI_modify>(&UI_modify),
      entry<PFN_UI_check>(&UI_check),               entry<PFN_UI_revise>(&UI_revise),
      entry<PFN_UI_execoverlay>(&UI_execoverlay),   entry<PFN_UI_filter>(&UI_filter),
      entry<PFN_UI_getpostermag>(&UI_getpostermag), entry<PFN_UI_getduplexbind>(&UI_getduplexbind),
  };
  // Only the low word is the interface's version; the high word is the caller's own.
  if (LOWORD(dwVersion) != UI_MODULE_VERSION || pdwCount == nullptr || ppTable == nullptr) return FALSE;
  *pdwCount = UI_SLOT_COUNT;
  *ppTable = table;
  return TRUE;
}

DLLEXPORT void WINAPI DisableModule() {}

// The engine keeps no state, so there is nothing to set up or tear down.
DLLEXPORT BOOL WINAPI DllMain(HINSTANCE /*hinstDLL*/, DWORD /*fdwReason*/, LPVOID /*lpvReserved*/) { return TRUE; }

// The exports have exactly the types their callers cast them back to.
static_assert(std::is_same_v<decltype(&EnableModule), PFN_EnableModule>);
static_assert(std::is_same_v<decltype(&DisableModule), PFN_DisableModule>);
static_assert(std::is_same_v<decltype(&DllMain), DLLMAIN_PROC>);
