// Library loader of the stand-in OS: .dll names in the machine root map to built .so files.
#pragma once

#include <winplat/types.h>

// The attach entry a loaded library may export, called with DLL_PROCESS_ATTACH on load
// and DLL_PROCESS_DETACH on the last FreeLibrary. Exported under the name "DllMain".
typedef BOOL(WINAPI* DLLMAIN_PROC)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

// ---- Exports by ordinal ------------------------------------------------------------------------
// A library whose exports have ordinals exports this table under the name below; GetProcAddress
// with an ordinal (a value below 0x10000 in place of the name) finds the name there and then the
// export by that name. Ordinals missing from the table are not found.
struct WINPLAT_EXPORT_ORDINAL {
  WORD ordinal;
  const char* name;
};
#define WINPLAT_EXPORT_ORDINALS_VERSION 1
struct WINPLAT_EXPORT_ORDINALS {
  DWORD version;  // WINPLAT_EXPORT_ORDINALS_VERSION
  DWORD count;
  const WINPLAT_EXPORT_ORDINAL* entries;
};
#define WINPLAT_EXPORT_ORDINALS_SYMBOL "winplat_export_ordinals"

extern "C" {
WINPLAT_EXPORT HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
WINPLAT_EXPORT HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
WINPLAT_EXPORT FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
WINPLAT_EXPORT BOOL WINAPI FreeLibrary(HMODULE hLibModule);
WINPLAT_EXPORT HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
}

namespace winplat {

// Turns an export found with GetProcAddress into its real function type. The detour through
// void (*)() is the one cast between function types that g++'s -Wcast-function-type allows.
template <typename Function>
Function proc_cast(FARPROC proc) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace winplat
