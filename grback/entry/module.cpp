// The module entry points of pdlgen: the only names the library exports. Callers get every
// back-end operation through the table that EnableModule hands out.
#include "grback/entry/dispatch.h"

#include <pdlgen/dlapi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>

#include <type_traits>

DLLEXPORT BOOL WINAPI EnableModule(DWORD dwVersion, DWORD* pdwCount, const FARPROC** ppTable) {
  // Only the low word is the interface's version; the high word is the caller's own.
  if (LOWORD(dwVersion) != DL_MODULE_VERSION || pdwCount == nullptr || ppTable == nullptr) return FALSE;
  *pdwCount = DL_SLOT_COUNT;
  *ppTable = pdl::module_table();
  return TRUE;
}

DLLEXPORT void WINAPI DisableModule() {}

DLLEXPORT BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID /*lpvReserved*/) {
  // The back end keeps no per-thread state; its pool table is cleared by the first context.
  if (fdwReason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(hinstDLL);
  return TRUE;
}

// The exports have exactly the types their callers cast them back to.
static_assert(std::is_same_v<decltype(&EnableModule), PFN_EnableModule>);
static_assert(std::is_same_v<decltype(&DisableModule), PFN_DisableModule>);
static_assert(std::is_same_v<decltype(&DllMain), DLLMAIN_PROC>);
