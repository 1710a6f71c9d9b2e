// A stand-in for the watermark renderer in the user interface's tests: a four-entry table and
// EnableModule announced through the platform's debug output.
#include <winplat/kernel.h>
#include <winplat/types.h>

namespace {

INT_PTR WINAPI unused_entry() { return 0; }

}  // namespace

DLLEXPORT BOOL WINAPI EnableModule(DWORD dwVersion, DWORD* pdwCount, const FARPROC** ppTable) {
  static const FARPROC table[4] = {unused_entry, unused_entry, unused_entry, unused_entry};
  DbgPrint("wmdraw EnableModule %08x\n", dwVersion);
  if ((dwVersion & 0xFFFF) != 0x0101) return FALSE;
  *pdwCount = 4;
  *ppTable = table;
  return TRUE;
}

DLLEXPORT void WINAPI DisableModule() { DbgPrint("wmdraw DisableModule\n"); }
