// A language library's module entry: EnableModule hands out a one-slot table that the user
// interface never calls through. The refusing build answers FALSE, as a library of another
// interface version would.
#include <winplat/loader.h>
#include <winplat/types.h>

namespace {

[[maybe_unused]] INT_PTR WINAPI unused_entry() { return 0; }

}  // namespace

DLLEXPORT BOOL WINAPI EnableModule(DWORD dwVersion, DWORD* pdwCount, const FARPROC** ppTable) {
#ifdef UILANG_REFUSE
  (void)dwVersion;
  (void)pdwCount;
  (void)ppTable;
  return FALSE;
#else
  static const FARPROC table[1] = {&unused_entry};
  if ((dwVersion & 0xFFFF) != 0x0101 || pdwCount == nullptr || ppTable == nullptr) return FALSE;
  *pdwCount = 1;
  *ppTable = table;
  return TRUE;
#endif
}

DLLEXPORT void WINAPI DisableModule() {}
