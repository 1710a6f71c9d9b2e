// Installing, connecting and upgrading a printer: what the spooler's printer events and the
// driver upgrade leave behind for the rest of the system (the setup programs run, the driver's
// files copied into the system directory and the hidden settings folder, the printer data the
// graphics driver reads, the print-log settings, the status modules' registration, the default
// watermarks, a connection's quality presets and user-code ini, and a new printer's default
// DEVMODE).
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>

// The printer events and the driver upgrade, answered for the driver's entry points. Every step
// runs whatever an earlier one could not do; the watermark list and a connection's presets are
// written whole or not at all, and when one of them could not be written the call answers FALSE
// with the last error of that write (the printer stays usable).
BOOL DoPrinterEvent(DRVMODULE* module, LPWSTR printerName, INT event, DWORD flags, LPARAM lParam);
BOOL DoUpgradeSetup(DRVMODULE* module, DWORD level, LPBYTE info);

// Each step is given the module record and an open printer handle.
void RunExpandPrograms(DRVMODULE* module, HANDLE printer);
void CopyDriverFiles(DRVMODULE* module, HANDLE printer);
void SetSpoolerDriverData(DRVMODULE* module, HANDLE printer);
void WriteDefaultFontSubstTable(DRVMODULE* module, HANDLE printer);
void WriteCustomPaperDefaults(DRVMODULE* module, HANDLE printer);
void SetupPrintLog(DRVMODULE* module, HANDLE printer);
void RegisterStatusModules(DRVMODULE* module, const WCHAR* driverName);
BOOL ApplyInstallDefaults(DRVMODULE* module, const WCHAR* printerName, HANDLE printer);
BOOL ImportInstallUserCode(HANDLE printer, SheetContext* context);
BOOL PrepareUserCodeIni(DRVMODULE* module, const WCHAR* printerName, HANDLE printer);
BOOL StoreDefaultDevMode(HANDLE printer, SheetContext* context);
// Lets the built-in Users group read, write, execute and delete the file or folder (and what
// it holds), keeping the other entries of its access list. A Windows error code, 0 on success.
DWORD GrantSharedAccess(const WCHAR* path, DWORD rights);

// The rights GrantSharedAccess gives: no right to change permissions or take ownership.
inline constexpr DWORD kSharedAccessRights = 0x80000000UL | 0x40000000UL | 0x20000000UL | 0x00010000UL;

