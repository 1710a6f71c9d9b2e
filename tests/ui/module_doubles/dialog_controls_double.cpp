// A stand-in for the dialog control library in the user interface's tests: its three-entry
// table announces each call through the platform's debug output, and MXBCntrlInit reports which
// of the module record's nine slots are filled when start-up reaches it.
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/types.h>

// The module record, known here only as the nine pointer slots it holds.
struct DRVMODULE;

namespace {

// The library's own entry types, as the user interface calls them.
HPALETTE WINAPI create_palette() {
  DbgPrint("CreateMXBPalette\n");
  // Any GDI object serves as the palette here: start-up keeps it and shutdown deletes it.
  return reinterpret_cast<HPALETTE>(CreateSolidBrush(0x00808080));
}

int WINAPI init_controls(void* module) {
  void* const* record = reinterpret_cast<void* const*>(module);
  char line[32] = "MXBCntrlInit ";
  for (int slot = 0; slot < 9; ++slot) line[13 + slot] = record != nullptr && record[slot] != nullptr ? '1' : '0';
  line[22] = 0;
  DbgPrint("%s\n", line);
  return TRUE;
}

INT_PTR WINAPI draw_bitmap() { return 0; }

template <typename Function>
FARPROC entry(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

DLLEXPORT BOOL WINAPI EnableModule(DWORD dwVersion, DWORD* pdwCount, const FARPROC** ppTable) {
  static const FARPROC table[3] = {entry(&init_controls), entry(&create_palette), entry(&draw_bitmap)};
  DbgPrint("dlgctl EnableModule %08x\n", dwVersion);
  if ((dwVersion & 0xFFFF) != 0x0101) return FALSE;
  *pdwCount = 3;
  *ppTable = table;
  return TRUE;
}

DLLEXPORT void WINAPI DisableModule() { DbgPrint("dlgctl DisableModule\n"); }
