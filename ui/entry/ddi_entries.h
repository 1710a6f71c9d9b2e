// The bodies of the driver's user-interface entry points. Each export (library_entry.cpp) puts the
// process's module record in front of its arguments and calls its body here.
#pragma once

#include "rules/driver_devmode.h"
#include "rules/module_record.h"

#include <winplat/compstui.h>
#include <winplat/driver_ui.h>
#include <winplat/types.h>

inline constexpr DWORD kDevmodeBytes = 2816;       // 220 + 2596
inline constexpr DWORD kDevmode351Bytes = 2784;    // 188 + 2596

namespace uidrv {

LONG DrvDocumentPropertySheets(DRVMODULE* module, PROPSHEETUI_INFO* info, LPARAM lParam);
LONG DrvDevicePropertySheets(DRVMODULE* module, PROPSHEETUI_INFO* info, LPARAM lParam);
LONG DocumentPropertiesNoUI(DRVMODULE* module, DOCUMENTPROPERTYHEADER* header);
LONG DrvDocumentProperties(DRVMODULE* module, HWND hwnd, HANDLE printer, LPWSTR deviceName, DEVMODEW* output,
                           DEVMODEW* input, DWORD mode);
LONG DrvAdvancedDocumentProperties(DRVMODULE* module, HWND hwnd, HANDLE printer, LPWSTR deviceName, DEVMODEW* output,
                                   DEVMODEW* input);
BOOL DrvConvertDevMode(DRVMODULE* module, LPWSTR printerName, DEVMODEW* input, DEVMODEW* output, LONG* needed,
                       DWORD mode);
DWORD DrvDeviceCapabilities(DRVMODULE* module, HANDLE printer, LPWSTR deviceName, WORD capability, void* output,
                            DEVMODEW* devmode);
BOOL DevQueryPrint(DRVMODULE* module, HANDLE printer, DEVMODEW* devmode, DWORD* resourceId);
BOOL DevQueryPrintEx(DRVMODULE* module, DEVQUERYPRINT_INFO* info);
INT DrvDocumentEvent(DRVMODULE* module, HANDLE printer, HDC dc, INT event, ULONG inSize, void* in, ULONG outSize,
                     void* out);
BOOL DrvPrinterEvent(DRVMODULE* module, LPWSTR printerName, INT event, DWORD flags, LPARAM lParam);
BOOL DrvUpgradePrinter(DRVMODULE* module, DWORD level, LPBYTE info);

}  // namespace uidrv

// The dmSpecVersion a record's size stands for: 188 -> 0x320, 212 -> 0x400, 220 -> 0x401, any other
// size the record's own; 0 without a record or for a record too short to hold its own header.
WORD DevmodeSpecVersion(const DEVMODEW* devmode);
// Copies what two records share (public and private parts, each the smaller of the two), keeping
// the target's sizes and versions; the bytes copied, or -1.
int ConvertDevmodeInto(const DEVMODEW* source, DEVMODEW* target);
BOOL CopyDevmodeOut(const DRIVER_DEVMODE* source, const DEVMODEW* input, DEVMODEW* output);
