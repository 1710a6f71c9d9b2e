// A stand-in for a library the graphics driver loads (the back end or the constraint engine):
// it exports the module entry points and announces each call through the platform's debug
// output. GRFRONT_MODULE_DOUBLE makes EnableModule refuse ("refuse") or hand out a table too
// short for either library ("short-table"); unset, it hands out a table of 30 entries.
#include <winplat/kernel.h>
#include <winplat/types.h>

#include <cstdlib>
#include <cstring>

namespace {

INT_PTR WINAPI unused_entry() { return 0; }

const FARPROC table[30] = {
    unused_entry, unused_entry, unused_entry, unused_entry, unused_entry, unused_entry, unused_entry, unused_entry,
    unused_entry, unused_entry, unused_entry, unused_entry, unused_entry, unused_entry, unused_entry, unused_entry,
    unused_entry, unused_entry, unused_entry, unused_entry, unused_entry, unused_entry, unused_entry, unused_entry,
    unused_entry, unused_entry, unused_entry, unused_entry, unused_entry, unused_entry,
};

bool mode_is(const char* mode) {
  const char* current = std::getenv("GRFRONT_MODULE_DOUBLE");
  return current != nullptr && std::strcmp(current, mode) == 0;
}

}  // namespace

DLLEXPORT BOOL WINAPI EnableModule(DWORD dwVersion, DWORD* pdwCount, const FARPROC** ppTable) {
  DbgPrint("EnableModule %08x\n", dwVersion);
  if (mode_is("refuse")) return FALSE;
  *pdwCount = mode_is("short-table") ? 4 : 30;
  *ppTable = table;
  return TRUE;
}

DLLEXPORT void WINAPI DisableModule() { DbgPrint("DisableModule\n"); }
