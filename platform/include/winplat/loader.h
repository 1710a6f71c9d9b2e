// Library loader of the stand-in OS: .dll names in the machine root map to built .so files.
#pragma once

#include <winplat/types.h>

// The attach entry a loaded library may export, called with DLL_PROCESS_ATTACH on load
// and DLL_PROCESS_DETACH on the last FreeLibrary. Exported under the name "DllMain".
typedef BOOL(WINAPI* DLLMAIN_PROC)(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

extern "C" {
WINPLAT_EXPORT HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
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
