// Spooler interface of the stand-in OS. Printers live in the machine root; the bytes of
// each job's WritePrinter calls land in one file per job that tests and tools read back.
// Each printer also keeps typed printer data (the registry's value types) and, when one
// was stored, its DEVMODE.
#pragma once

#include <winplat/registry.h>
#include <winplat/types.h>

// The DEVMODE is only handed through here; its members are declared by those who read it.
struct DEVMODEW;

// ---- Access rights on printer handles -------------------------------------------------------
// A printer keeps a DACL of {group, mask} entries; OpenPrinterW grants what the current user's
// groups are allowed. Without a request (pDefault NULL or DesiredAccess 0) the handle gets all
// of that; a request beyond it fails with ERROR_ACCESS_DENIED. Changing printer data needs
// PRINTER_ACCESS_ADMINISTER on the handle.
typedef DWORD ACCESS_MASK;
#define READ_CONTROL 0x00020000L
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#define PRINTER_ACCESS_ADMINISTER 0x00000004
#define PRINTER_ACCESS_USE 0x00000008
#define PRINTER_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | PRINTER_ACCESS_ADMINISTER | PRINTER_ACCESS_USE)
#define PRINTER_READ (STANDARD_RIGHTS_READ | PRINTER_ACCESS_USE)

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  DEVMODEW* pDevMode;
  ACCESS_MASK DesiredAccess;
};
typedef PRINTER_DEFAULTSW* LPPRINTER_DEFAULTSW;

// ---- The printer's driver (GetPrinterDriverW level 2) -----------------------------------------
struct DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
};
typedef DRIVER_INFO_2W* PDRIVER_INFO_2W;
typedef DRIVER_INFO_2W* LPDRIVER_INFO_2W;

extern "C" {
// Level 2 of the printer's driver record (cVersion 3, environment "Windows NT x86", the full OS
// paths of its files), with the two-call size protocol of GetPrinterW: ERROR_INSUFFICIENT_BUFFER
// and *pcbNeeded. ERROR_INVALID_LEVEL for other levels, ERROR_UNKNOWN_PRINTER_DRIVER for a
// printer without a driver record.
WINPLAT_EXPORT BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                                             DWORD cbBuf, LPDWORD pcbNeeded);
// Level 1: the printer-driver directory of the environment, the system directory followed by
// "\spool\drivers\w32x86", for this machine (pName NULL or empty) or a server of a
// connection, which shares this machine's store. Sizes in bytes, the two-call protocol.
WINPLAT_EXPORT BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level,
                                                      LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded);
}
#define ERROR_UNKNOWN_PRINTER_DRIVER 1797L

struct DOC_INFO_1W {
  LPWSTR pDocName;
  LPWSTR pOutputFile;
  LPWSTR pDatatype;
};

typedef DEVMODEW* PDEVMODEW;
typedef DEVMODEW* LPDEVMODEW;
typedef PVOID PSECURITY_DESCRIPTOR;

// GetPrinterW level 2. The record never leaves the process, so its pointers are native;
// they point into the caller's buffer, behind the record.
struct PRINTER_INFO_2W {
  LPWSTR pServerName;  // NULL: a printer of this machine
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  LPDEVMODEW pDevMode;  // NULL when the printer holds no DEVMODE
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  PSECURITY_DESCRIPTOR pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};
typedef PRINTER_INFO_2W* PPRINTER_INFO_2W;
typedef PRINTER_INFO_2W* LPPRINTER_INFO_2W;

#define PRINTER_ATTRIBUTE_QUEUED 0x00000001
#define PRINTER_ATTRIBUTE_DIRECT 0x00000002
#define PRINTER_ATTRIBUTE_DEFAULT 0x00000004
#define PRINTER_ATTRIBUTE_SHARED 0x00000008
#define PRINTER_ATTRIBUTE_NETWORK 0x00000010
#define PRINTER_ATTRIBUTE_LOCAL 0x00000040
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ 0x00000080  // hold mismatched documents
#define PRINTER_ATTRIBUTE_ENABLE_BIDI 0x00000800

extern "C" {
WINPLAT_EXPORT BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault);
WINPLAT_EXPORT BOOL WINAPI ClosePrinter(HANDLE hPrinter);
// Level 1 only (DOC_INFO_1W); returns the job id, or 0 on failure.
WINPLAT_EXPORT DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
WINPLAT_EXPORT BOOL WINAPI EndDocPrinter(HANDLE hPrinter);
WINPLAT_EXPORT BOOL WINAPI AbortPrinter(HANDLE hPrinter);
WINPLAT_EXPORT BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);

// ---- Printer information ------------------------------------------------------------------
// Level 2 only. A buffer too small (or NULL with cbBuf 0) fails with ERROR_INSUFFICIENT_BUFFER
// and *pcbNeeded set to the size the record and everything it points to take.
WINPLAT_EXPORT BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded);

// ---- Printer data -------------------------------------------------------------------------
// Both return an error code (ERROR_SUCCESS ...), not a BOOL. Names are compared without
// regard to case; the bytes are kept exactly as given, with their REG_* type.
WINPLAT_EXPORT DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData);
// A missing value gives ERROR_FILE_NOT_FOUND. A buffer too small (or NULL with nSize 0)
// gives ERROR_MORE_DATA with *pcbNeeded and *pType set and nothing written. pType may be NULL.
WINPLAT_EXPORT DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData,
                                            DWORD nSize, LPDWORD pcbNeeded);
}

// ---- Document properties ------------------------------------------------------------------
struct HWND__;
typedef HWND__* HWND;

// DocumentPropertiesW modes.
#define DM_UPDATE 1
#define DM_COPY 2
#define DM_PROMPT 4
#define DM_MODIFY 8
#define DM_IN_BUFFER DM_MODIFY
#define DM_IN_PROMPT DM_PROMPT
#define DM_OUT_BUFFER DM_COPY
#define DM_OUT_DEFAULT DM_UPDATE

#ifndef IDOK
#define IDOK 1
#endif

extern "C" {
// The printer's DEVMODE, from its user-interface library (driver_ui.h): fMode 0 returns the size
// it takes; DM_IN_BUFFER merges pDevModeInput, DM_IN_PROMPT shows the document sheet through
// compstui.dll (IDOK or IDCANCEL), DM_OUT_BUFFER writes pDevModeOutput, which must hold that
// size. A printer without a user-interface library that loads hands out its stored DEVMODE:
// fMode 0 the size (dmSize + dmDriverExtra), DM_OUT_BUFFER a copy and IDOK; DM_IN_BUFFER and
// DM_IN_PROMPT then fail with ERROR_NOT_SUPPORTED rather than ignore the caller's input.
// hPrinter, or the printer named pDeviceName when hPrinter is NULL. Failures return -1:
// ERROR_INVALID_HANDLE / ERROR_INVALID_PRINTER_NAME for no printer, ERROR_FILE_NOT_FOUND
// when the printer holds no DEVMODE, ERROR_INVALID_PARAMETER for DM_OUT_BUFFER without an
// output.
WINPLAT_EXPORT LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                               PDEVMODEW pDevModeOutput, PDEVMODEW pDevModeInput, DWORD fMode);
}
