// The graphics driver's exports: the attach entry and the three DDI entry points through
// which the graphics engine queries, enables and disables the driver.
//
// Enables are counted; the DrvDisableDriver that undoes the last one takes the driver
// context down (libraries freed, device data released, heap stopped), so the next enable
// starts afresh.
#include "grfront/entry/driver_entry.h"

#include "grfront/entry/driver_context.h"
#include "grfront/entry/hooks.h"

#include <winplat/kernel.h>

#include <cstring>
#include <type_traits>

namespace {

INT g_enable_count = 0;

// The smallest record that holds a whole DRVENABLEDATA. On the 32-bit platform that was 12
// bytes; the table pointer takes 8 bytes here.
constexpr ULONG kEnableDataSize = sizeof(DRVENABLEDATA);
// The oldest engine the hooks were written for.
constexpr ULONG kOldestEngineVersion = 0x00020000;
// DrvQueryDriverInfo's answer to DRVQUERY_USERMODE: one DWORD.
constexpr DWORD kUserModeAnswerSize = sizeof(DWORD);

}  // namespace

DLLEXPORT BOOL WINAPI DllEntryPoint(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID /*lpvReserved*/) {
  if (fdwReason == DLL_PROCESS_ATTACH) GfSetDriverModule(hinstDLL);
  return TRUE;
}

// The loader calls the attach entry by this name.
DLLEXPORT BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved) {
  return DllEntryPoint(hinstDLL, fdwReason, lpvReserved);
}

DLLEXPORT BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded) {
  if (dwMode != DRVQUERY_USERMODE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pcbNeeded != nullptr) *pcbNeeded = kUserModeAnswerSize;
  if (pBuffer == nullptr || cbBuf < kUserModeAnswerSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The engine's buffer need not be aligned for a DWORD.
  const DWORD user_mode = TRUE;
  std::memcpy(pBuffer, &user_mode, sizeof user_mode);
  return TRUE;
}

DLLEXPORT BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  if (iEngineVersion < kOldestEngineVersion) {
    SetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  if (cj < kEnableDataSize || pded == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ++g_enable_count;
  pded->iDriverVersion = kDriverDdiVersion;
  pded->c = kHookCount;
  pded->pdrvfn = const_cast<DRVFN*>(kHookTable);
  return TRUE;
}

DLLEXPORT VOID APIENTRY DrvDisableDriver() {
  // A disable without an enable outstanding is ignored: a count below zero would keep the
  // next enables' context, and the libraries it holds, from ever being taken down.
  if (g_enable_count <= 0) return;
  if (--g_enable_count == 0) GfTermDriverContext();
}

// The exports have exactly the types the engine and the loader cast them back to.
static_assert(std::is_same_v<decltype(&DllMain), DLLMAIN_PROC>);
static_assert(std::is_same_v<decltype(&DrvQueryDriverInfo), PFN_DrvQueryDriverInfo>);
static_assert(std::is_same_v<decltype(&DrvEnableDriver), PFN_DrvEnableDriver>);
static_assert(std::is_same_v<decltype(&DrvDisableDriver), PFN_DrvDisableDriver>);
