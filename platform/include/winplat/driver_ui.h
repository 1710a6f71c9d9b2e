// The printer driver's user-interface interface: the records the spooler hands to a driver's
// user-interface library (its configuration file), the constants of its entry points, and the
// spooler calls that reach that library: document and printer properties, device capabilities.
//
// The spooler loads the printer's configuration file (the driver record's config_file) through
// the loader and calls DrvDocumentPropertySheets, DrvDevicePropertySheets (through compstui.dll)
// and DrvDeviceCapabilities; a printer without one keeps the plain behaviour of
// DocumentPropertiesW (the stored DEVMODE).
#pragma once

#include <winplat/compstui.h>
#include <winplat/spooler.h>
#include <winplat/types.h>

struct DEVMODEW;

// DocumentProperties modes beyond those of spooler.h.
#ifndef DM_ADVANCED
#define DM_ADVANCED 0x10
#endif
#ifndef DM_USER_DEFAULT
#define DM_USER_DEFAULT 0x20
#endif
#ifndef DM_NOPERMISSION
#define DM_NOPERMISSION 0x40
#endif

// 28 bytes on the 32-bit platform.
struct DOCUMENTPROPERTYHEADER {
  WORD cbSize;
  WORD Reserved;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
  DEVMODEW* pdmIn;
  DEVMODEW* pdmOut;
  DWORD cbOut;
  DWORD fMode;
};
typedef DOCUMENTPROPERTYHEADER* PDOCUMENTPROPERTYHEADER;
#define DOCUMENTPROPERTYHEADER_SIZE 28

// 12 bytes on the 32-bit platform.
#define DPS_NOPERMISSION 0x0001
struct DEVICEPROPERTYHEADER {
  WORD cbSize;
  WORD Flags;
  HANDLE hPrinter;
  LPWSTR pszPrinterName;
};
typedef DEVICEPROPERTYHEADER* PDEVICEPROPERTYHEADER;
#define DEVICEPROPERTYHEADER_SIZE 12

struct DEVQUERYPRINT_INFO {
  WORD cbSize;
  WORD Level;
  HANDLE hPrinter;
  DEVMODEW* pDevMode;
  LPWSTR pszErrorStr;
  DWORD cchErrorStr;
  DWORD cchNeeded;
};
typedef DEVQUERYPRINT_INFO* PDEVQUERYPRINT_INFO;

// DrvConvertDevMode modes.
#define CDM_CONVERT 0x01
#define CDM_CONVERT351 0x02
#define CDM_DRIVER_DEFAULT 0x04

// Printer and document events.
#define PRINTER_EVENT_CONFIGURATION_CHANGE 0
#define PRINTER_EVENT_ADD_CONNECTION 1
#define PRINTER_EVENT_DELETE_CONNECTION 2
#define PRINTER_EVENT_INITIALIZE 3
#define PRINTER_EVENT_DELETE 4
#define PRINTER_EVENT_CACHE_REFRESH 5
#define DOCUMENTEVENT_FAILURE (-1)
#define DOCUMENTEVENT_UNSUPPORTED 0
#define DOCUMENTEVENT_SUCCESS 1

// Device capabilities.
#define DC_FIELDS 1
#define DC_PAPERS 2
#define DC_PAPERSIZE 3
#define DC_MINEXTENT 4
#define DC_MAXEXTENT 5
#define DC_BINS 6
#define DC_DUPLEX 7
#define DC_SIZE 8
#define DC_EXTRA 9
#define DC_VERSION 10
#define DC_DRIVER 11
#define DC_BINNAMES 12
#define DC_ENUMRESOLUTIONS 13
#define DC_FILEDEPENDENCIES 14
#define DC_TRUETYPE 15
#define DC_PAPERNAMES 16
#define DC_ORIENTATION 17
#define DC_COPIES 18
#define DC_BINADJUST 19
#define DC_EMF_COMPLIANT 20
#define DC_DATATYPE_PRODUCED 21
#define DC_COLLATE 22
#define DC_MANUFACTURER 23
#define DC_MODEL 24
#define DC_PERSONALITY 25
#define DC_PRINTRATE 26
#define DC_PRINTRATEUNIT 27
#define DC_PRINTERMEM 28
#define DC_MEDIAREADY 29
#define DC_STAPLE 30
#define DC_PRINTRATEPPM 31
#define DC_COLORDEVICE 32
#define DC_NUP 33
#define DCTT_BITMAP 0x1
#define DCTT_DOWNLOAD 0x2
#define DCTT_SUBDEV 0x4
#define PRINTRATEUNIT_PPM 1

// The driver's exports, as the spooler calls them.
typedef LONG(WINAPI* PFN_DrvDocumentPropertySheets)(PROPSHEETUI_INFO* pPSUIInfo, LPARAM lParam);
typedef LONG(WINAPI* PFN_DrvDevicePropertySheets)(PROPSHEETUI_INFO* pPSUIInfo, LPARAM lParam);
typedef DWORD(WINAPI* PFN_DrvDeviceCapabilities)(HANDLE hPrinter, LPWSTR pDeviceName, WORD iDevCap, void* pvOutput,
                                                  DEVMODEW* pDevMode);
typedef LONG(WINAPI* PFN_DrvAdvancedDocumentProperties)(HWND hwnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                                         DEVMODEW* pdmOutput, DEVMODEW* pdmInput);
typedef BOOL(WINAPI* PFN_DevQueryPrintEx)(PDEVQUERYPRINT_INFO pDQPInfo);

extern "C" {
// The printer's advanced document properties: the driver's own sheet over pDevModeInput, the
// result in pDevModeOutput. IDOK (1) or IDCANCEL (2); with no output, the DEVMODE's size.
// -1 when the printer or its user-interface library cannot be reached.
WINPLAT_EXPORT LONG WINAPI AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                                       PDEVMODEW pDevModeOutput, PDEVMODEW pDevModeInput);
// The printer's device sheet. FALSE when it could not be shown.
WINPLAT_EXPORT BOOL WINAPI PrinterPropertiesW(HWND hWnd, HANDLE hPrinter);
// The driver's answer to one capability query for the printer named pDevice; -1 when the
// printer or its user-interface library cannot be reached.
WINPLAT_EXPORT int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability, LPWSTR pOutput,
                                              const DEVMODEW* pDevMode);
}
