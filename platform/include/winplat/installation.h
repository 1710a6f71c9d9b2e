// The calls that install printers and their drivers: the driver store, new printers and
// connections, the printer's stored settings (SetPrinterW), and the file calls installation uses
// beside those of files.h (CopyFileW, SetFileAttributesW).
#pragma once

#include <winplat/files.h>
#include <winplat/spooler.h>
#include <winplat/types.h>

// ---- Installation: drivers, printers, connections, settings -------------------------------------
// GetPrinterW/SetPrinterW level 8: the printer's global default DEVMODE.
struct PRINTER_INFO_8W {
  LPDEVMODEW pDevMode;
};
typedef PRINTER_INFO_8W* PPRINTER_INFO_8W;

// AddPrinterDriverW level 3. File names without a folder are files of the printer-driver
// directory; pDependentFiles is a list of names each ended by a zero, ended by another zero.
struct DRIVER_INFO_3W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles;
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
};
typedef DRIVER_INFO_3W* PDRIVER_INFO_3W;

// What DrvUpgradePrinter gets, level 1 and level 2; both start with the printer's name.
struct DRIVER_UPGRADE_INFO_1W {
  LPWSTR pPrinterName;
  LPWSTR pOldDriverDirectory;
};
struct DRIVER_UPGRADE_INFO_2W {
  LPWSTR pPrinterName;
  LPWSTR pOldDriverDirectory;
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
  LPWSTR pHelpFile;
  LPWSTR pDependentFiles;
  LPWSTR pMonitorName;
  LPWSTR pDefaultDataType;
  LPWSTR pszzPreviousNames;
};

#define ERROR_PRINTER_ALREADY_EXISTS 1802L

extern "C" {
// Levels 2 (pDevMode, when given, becomes the stored DEVMODE; Attributes are kept) and 8 (the
// global default DEVMODE). Needs PRINTER_ACCESS_ADMINISTER on the handle (ERROR_ACCESS_DENIED);
// a DEVMODE that is not whole (dmSize + dmDriverExtra) fails with ERROR_INVALID_PARAMETER.
// Command must be 0.
WINPLAT_EXPORT BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
// Adds the driver to this machine's store (pName NULL), or replaces it. A replacement hands every
// printer that uses the driver its new record and calls the new user-interface library's
// DrvUpgradePrinter (level 1) for it. Administrators only (ERROR_ACCESS_DENIED).
WINPLAT_EXPORT BOOL WINAPI AddPrinterDriverW(LPWSTR pName, DWORD Level, LPBYTE pDriverInfo);
// Adds a printer (level 2: pPrinterName, pDriverName of a driver in the store, pPortName,
// optional pDevMode and Attributes) and lets its user-interface library initialise it
// (DrvPrinterEvent with PRINTER_EVENT_INITIALIZE). The library is loaded for the call and freed
// after it. Returns a handle with PRINTER_ALL_ACCESS, or NULL: ERROR_PRINTER_ALREADY_EXISTS,
// ERROR_UNKNOWN_PRINTER_DRIVER, ERROR_ACCESS_DENIED (not an administrator),
// ERROR_INVALID_PRINTER_NAME, ERROR_INVALID_LEVEL.
WINPLAT_EXPORT HANDLE WINAPI AddPrinterW(LPWSTR pName, DWORD Level, LPBYTE pPrinter);
// Connects to a shared printer "\\server\printer" of a print server in the root: the printer
// must exist in that server's store and its driver in this machine's store. The connection is a
// printer of this machine named as given, reporting the server in pServerName; its
// user-interface library then gets PRINTER_EVENT_ADD_CONNECTION. TRUE also for a connection
// that exists already (no event then).
WINPLAT_EXPORT BOOL WINAPI AddPrinterConnectionW(LPWSTR pName);
}

extern "C" {
// Copies a file, overwriting the target unless bFailIfExists (ERROR_FILE_EXISTS). The copy is
// written beside the target and renamed over it, so a mapped library keeps its pages.
WINPLAT_EXPORT BOOL WINAPI CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
// Sets the read-only, hidden and system marks of a file or folder (GetFileAttributesW reports
// them). Needs FILE_WRITE_ATTRIBUTES when file access is enforced.
WINPLAT_EXPORT BOOL WINAPI SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
}
