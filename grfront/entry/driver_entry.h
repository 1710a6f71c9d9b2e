// The graphics driver library's exports, and all that it exports: the attach entry and the
// three DDI entry points. The hooks reach the engine through DrvEnableDriver's table.
#pragma once

#include <winplat/ddi.h>

// Keeps the library's module handle on process attach; TRUE for every reason. The loader
// calls it as DllMain, which is exported as well.
DLLEXPORT BOOL WINAPI DllEntryPoint(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);
DLLEXPORT BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpvReserved);

// Only DRVQUERY_USERMODE is known: writes 4 to pcbNeeded and, into a buffer of at least 4
// bytes, the DWORD TRUE (the driver runs in user mode). A smaller or missing buffer gives
// ERROR_INSUFFICIENT_BUFFER, any other mode ERROR_INVALID_PARAMETER; both FALSE.
DLLEXPORT BOOL APIENTRY DrvQueryDriverInfo(DWORD dwMode, PVOID pBuffer, DWORD cbBuf, PDWORD pcbNeeded);

// Counts one enable and hands the engine the driver version 0x20000 and the 28 hooks. An
// engine older than 0x20000 gets ERROR_BAD_DRIVER_LEVEL; a record smaller than a whole
// DRVENABLEDATA, or none, ERROR_INVALID_PARAMETER. Refusals return FALSE and count nothing.
DLLEXPORT BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);

// Undoes one enable. The one that undoes the last enable takes the driver context down when
// one was built: the libraries are freed (each told with DisableModule first), the device
// data is released and the driver heap stopped.
DLLEXPORT VOID APIENTRY DrvDisableDriver();
