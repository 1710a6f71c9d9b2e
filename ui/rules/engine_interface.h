// The constraint engine's module interface, shared with the graphics driver, which loads
// uirules_a (or uirules_b) and calls the engine through the table EnableModule hands out:
// the version word, the table's slots and the type of every entry.
#pragma once

#include "rules/driver_devmode.h"

#include <winplat/spooler.h>
#include <winplat/types.h>

// EnableModule accepts a version word whose low word is this; the high word is the caller's.
#define UI_MODULE_VERSION 0x0101

// ---- Module table slots: the position is the interface --------------------------------
enum UI_SLOT {
  UI_SLOT_SETDEFAULT = 0,
  UI_SLOT_MODIFY = 1,
  UI_SLOT_CHECK = 2,
  UI_SLOT_REVISE = 3,
  UI_SLOT_EXECOVERLAY = 4,
  UI_SLOT_FILTER = 5,
  UI_SLOT_GETPOSTERMAG = 6,
  UI_SLOT_GETDUPLEXBIND = 7,
  UI_SLOT_COUNT = 8
};

// ---- Entry types ----------------------------------------------------------------------
// The printer's stored DEVMODE, or the factory defaults, into the 2,816 bytes of pOut.
typedef BOOL(WINAPI* PFN_UI_setdefault)(DRIVER_DEVMODE* pOut, LPCWSTR pDeviceName, HANDLE hPrinter);
// Merges an application's DEVMODE (NULL: none) into pTarget; NULL on failure.
typedef DRIVER_DEVMODE*(WINAPI* PFN_UI_modify)(DRIVER_DEVMODE* pTarget, const DEVMODEW* pSource, HANDLE hPrinter);
// Checks pTarget against itself and repairs it; NULL on failure.
typedef DRIVER_DEVMODE*(WINAPI* PFN_UI_check)(DRIVER_DEVMODE* pTarget, HANDLE hPrinter);
// With bRelease 0 a revised copy (or pDevmode itself when none could be made); with bRelease
// nonzero frees a copy returned earlier and returns NULL.
typedef DRIVER_DEVMODE*(WINAPI* PFN_UI_revise)(DRIVER_DEVMODE* pDevmode, BOOL bRelease);
typedef DRIVER_DEVMODE*(WINAPI* PFN_UI_execoverlay)(DRIVER_DEVMODE* pDevmode, HANDLE hPrinter);
typedef DRIVER_DEVMODE*(WINAPI* PFN_UI_filter)(DRIVER_DEVMODE* pDevmode, INT nStage);
typedef SHORT(WINAPI* PFN_UI_getpostermag)(DRIVER_DEVMODE* pDevmode);
typedef INT(WINAPI* PFN_UI_getduplexbind)(DRIVER_DEVMODE* pDevmode, INT nType, INT nBinding, INT nFlag);

// The module entry points every loadable library of the system exports (the back end's have
// the same types).
typedef BOOL(WINAPI* PFN_EnableModule)(DWORD dwVersion, DWORD* pdwCount, const FARPROC** ppTable);
typedef void(WINAPI* PFN_DisableModule)();
