// A stand-in for the constraint engine that records the calls the graphics driver makes to it.
// It is installed under the engine's name; its EnableModule loads the real engine from
// uirules_real.dll in the printer-driver directory and hands out a table of the same length
// whose entries pass every call on to the real ones. Each forwarded call leaves one DbgPrint
// line, "engine: " then the operation's name and the arguments that tell its calls apart:
//
//   engine: EnableModule version=05000101 count=8
//   engine: UI_setdefault
//   engine: UI_modify source=given          (or source=none)
//   engine: UI_check
//   engine: UI_revise release=0
//   engine: UI_execoverlay
//   engine: UI_filter stage=2
//   engine: UI_getpostermag result=1
//   engine: UI_getduplexbind orientation=1 binding=2 mode=0 result=3
//   engine: DisableModule
#include "rules/engine_interface.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>

#include <initializer_list>
#include <type_traits>

namespace {

constexpr WCHAR kRealEngineName[] = u"uirules_real.dll";
constexpr WCHAR kDriverFolder[] = u"spool\\drivers\\w32x86\\3\\";

HMODULE g_real_module = nullptr;
const FARPROC* g_real_table = nullptr;
DWORD g_real_count = 0;

// The real engine's entry of a slot, or nothing when its table is too short for the slot.
template <typename Function>
Function real_entry(int slot) {
  if (g_real_table == nullptr || static_cast<DWORD>(slot) >= g_real_count) return nullptr;
  return winplat::proc_cast<Function>(g_real_table[slot]);
}

// The real engine's full path: <system directory>\spool\drivers\w32x86\3\uirules_real.dll.
bool real_engine_path(WCHAR* path, UINT capacity) {
  const UINT length = GetSystemDirectoryW(path, capacity);
  if (length == 0 || length >= capacity) return false;
  UINT end = length;
  if (path[end - 1] != u'\\') path[end++] = u'\\';
  for (const WCHAR* part : {kDriverFolder, kRealEngineName}) {
    for (; *part != 0; ++part) {
      if (end + 1 >= capacity) return false;
      path[end++] = *part;
    }
  }
  path[end] = 0;
  return true;
}

void release_real_engine() {
  if (g_real_module == nullptr) return;
  const auto disable = winplat::proc_cast<PFN_DisableModule>(GetProcAddress(g_real_module, "DisableModule"));
  if (disable != nullptr) disable();
  FreeLibrary(g_real_module);
  g_real_module = nullptr;
  g_real_table = nullptr;
  g_real_count = 0;
}

// ---- The forwarding entries ------------------------------------------------------------------
// A call whose slot the real table lacks gives the failure value of its type; a driver that
// checks the table's length never makes one.

BOOL WINAPI record_setdefault(DRIVER_DEVMODE* pOut, LPCWSTR pDeviceName, HANDLE hPrinter) {
  DbgPrint("engine: UI_setdefault\n");
  const auto real = real_entry<PFN_UI_setdefault>(UI_SLOT_SETDEFAULT);
  return real != nullptr ? real(pOut, pDeviceName, hPrinter) : FALSE;
}

DRIVER_DEVMODE* WINAPI record_modify(DRIVER_DEVMODE* pTarget, const DEVMODEW* pSource, HANDLE hPrinter) {
  DbgPrint("engine: UI_modify source=%s\n", pSource != nullptr ? "given" : "none");
  const auto real = real_entry<PFN_UI_modify>(UI_SLOT_MODIFY);
  return real != nullptr ? real(pTarget, pSource, hPrinter) : nullptr;
}

DRIVER_DEVMODE* WINAPI record_check(DRIVER_DEVMODE* pTarget, HANDLE hPrinter) {
  DbgPrint("engine: UI_check\n");
  const auto real = real_entry<PFN_UI_check>(UI_SLOT_CHECK);
  return real != nullptr ? real(pTarget, hPrinter) : nullptr;
}

DRIVER_DEVMODE* WINAPI record_revise(DRIVER_DEVMODE* pDevmode, BOOL bRelease) {
  DbgPrint("engine: UI_revise release=%d\n", bRelease != FALSE ? 1 : 0);
  const auto real = real_entry<PFN_UI_revise>(UI_SLOT_REVISE);
  return real != nullptr ? real(pDevmode, bRelease) : nullptr;
}

DRIVER_DEVMODE* WINAPI record_execoverlay(DRIVER_DEVMODE* pDevmode, HANDLE hPrinter) {
  DbgPrint("engine: UI_execoverlay\n");
  const auto real = real_entry<PFN_UI_execoverlay>(UI_SLOT_EXECOVERLAY);
  return real != nullptr ? real(pDevmode, hPrinter) : nullptr;
}

DRIVER_DEVMODE* WINAPI record_filter(DRIVER_DEVMODE* pDevmode, INT nStage) {
  DbgPrint("engine: UI_filter stage=%d\n", nStage);
  const auto real = real_entry<PFN_UI_filter>(UI_SLOT_FILTER);
  return real != nullptr ? real(pDevmode, nStage) : nullptr;
}

SHORT WINAPI record_getpostermag(DRIVER_DEVMODE* pDevmode) {
  const auto real = real_entry<PFN_UI_getpostermag>(UI_SLOT_GETPOSTERMAG);
  const SHORT result = real != nullptr ? real(pDevmode) : SHORT{0};
  DbgPrint("engine: UI_getpostermag result=%d\n", int{result});
  return result;
}

INT WINAPI record_getduplexbind(DRIVER_DEVMODE* pDevmode, INT nType, INT nBinding, INT nFlag) {
  const auto real = real_entry<PFN_UI_getduplexbind>(UI_SLOT_GETDUPLEXBIND);
  const INT result = real != nullptr ? real(pDevmode, nType, nBinding, nFlag) : 0;
  DbgPrint("engine: UI_getduplexbind orientation=%d binding=%d mode=%d result=%d\n", nType, nBinding, nFlag, result);
  return result;
}

// A table entry of the given slot type; naming the type makes the compiler check that each
// forwarder has exactly the type the driver casts the entry back to.
template <typename Function>
FARPROC entry(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

const FARPROC kForwardingTable[UI_SLOT_COUNT] = {
    entry<PFN_UI_setdefault>(&record_setdefault),     entry<PFN_UI_modify>(&record_modify),
    entry<PFN_UI_check>(&record_check),               entry<PFN_UI_revise>(&record_revise),
    entry<PFN_UI_execoverlay>(&record_execoverlay),   entry<PFN_UI_filter>(&record_filter),
    entry<PFN_UI_getpostermag>(&record_getpostermag), entry<PFN_UI_getduplexbind>(&record_getduplexbind),
};

}  // namespace

// ---- Module entry points ------------------------------------------------------------------

DLLEXPORT BOOL WINAPI EnableModule(DWORD dwVersion, DWORD* pdwCount, const FARPROC** ppTable) {
  // A second enable without a disable between them starts over with a fresh load.
  release_real_engine();
  WCHAR path[MAX_PATH + 1];
  if (!real_engine_path(path, MAX_PATH + 1)) {
    DbgPrint("engine: EnableModule failed: no path for the real engine\n");
    return FALSE;
  }
  g_real_module = LoadLibraryW(path);
  if (g_real_module == nullptr) {
    DbgPrint("engine: EnableModule failed: cannot load the real engine (%u)\n", GetLastError());
    return FALSE;
  }
  // The real engine checks the version and the caller's pointers itself.
  const auto enable = winplat::proc_cast<PFN_EnableModule>(GetProcAddress(g_real_module, "EnableModule"));
  const BOOL enabled = enable != nullptr ? enable(dwVersion, pdwCount, ppTable) : FALSE;
  // Entries past the eight operations have no type the forwarders could call them by.
  if (!enabled || *ppTable == nullptr || *pdwCount > UI_SLOT_COUNT) {
    DbgPrint("engine: EnableModule version=%08x refused\n", dwVersion);
    // The caller must not keep the real table of a library about to be unloaded.
    if (enabled) {
      *ppTable = nullptr;
      *pdwCount = 0;
    }
    release_real_engine();
    return FALSE;
  }
  g_real_table = *ppTable;
  g_real_count = *pdwCount;
  *ppTable = kForwardingTable;
  DbgPrint("engine: EnableModule version=%08x count=%u\n", dwVersion, g_real_count);
  return TRUE;
}

DLLEXPORT void WINAPI DisableModule() {
  DbgPrint("engine: DisableModule\n");
  release_real_engine();
}

static_assert(std::is_same_v<decltype(&EnableModule), PFN_EnableModule>);
static_assert(std::is_same_v<decltype(&DisableModule), PFN_DisableModule>);
