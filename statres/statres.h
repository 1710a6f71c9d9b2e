// The exports of the status-monitor resources (statres.dll), as an outside status monitor
// calls them: by name or by ordinal, with the OS's calling convention and 8-bit text in the
// ANSI code page.
#pragma once

#include "records.h"

#include <winplat/gdi.h>
#include <winplat/resources.h>
#include <winplat/types.h>
#include <winplat/user.h>

#ifndef ERROR_INVALID_ADDRESS
// Defined only when the platform headers lack it, with 487, the OS's own value for this error
// code.
#define ERROR_INVALID_ADDRESS 487L
#endif

extern "C" {
// ---- Module, errors, language, versions ----------------------------------------------------------
BOOL WINAPI DllEntryPoint(HINSTANCE module, DWORD reason, LPVOID reserved);
DWORD WINAPI VigGetError();
BOOL WINAPI VigSetLocale(const char* code);
BOOL WINAPI VigGetDllVersion(VERSION_INFO* out);
BOOL WINAPI bGetDesName(DWORD a, DWORD b, DWORD c);
void* WINAPI VigGetStatusFromNet(void* p);
BOOL WINAPI VigGetDeviceName(int id, char* out, DWORD* size);

// ---- Resources of this library ---------------------------------------------------------------------
HRSRC WINAPI VigFindResource(const char* name);
HGLOBAL WINAPI VigLoadResource(HRSRC resource);
HBITMAP WINAPI VigLoadBitmap(const char* name);
HICON WINAPI VigLoadIcon(const char* name);

// ---- Status and texts ----------------------------------------------------------------------------------
BOOL WINAPI VigGetPrinterStatus(const PRNINFO* record, STATUS_ROW* out);
// Each _Ex export takes the extended record where its plain twin takes the flat one. The row type
// marks the end row of a list with severity 0.
BOOL WINAPI VigGetPrinterStatus_Ex(const PRNINFO_EX* record, STATUS_ROW* out);
BOOL WINAPI VigGetSimpleString(const PRNINFO* record, char* out, int size);
BOOL WINAPI VigGetSimpleString_Ex(const PRNINFO_EX* record, char* out, int size);
BOOL WINAPI VigGetDetailString(const PRNINFO* record, char* out, int size);
BOOL WINAPI VigGetDetailString_Ex(const PRNINFO_EX* record, char* out, int size);
BOOL WINAPI VigGetRecoveryString(const PRNINFO* record, char* out, int size);
BOOL WINAPI VigGetRecoveryString_Ex(const void* a, const void* b, const void* c);
BOOL WINAPI VigGetHelpContext(const void* a, const void* b, char* out);
BOOL WINAPI VigGetHelpContext_Ex(const void* a, const void* b, char* out);

// ---- Pictures and names ------------------------------------------------------------------------------
int WINAPI VigGetPrnBitmapEx(const PRNINFO* record, BYTE* parts, BYTE* extra, int length);
// parts and extra are writable byte lists of part indexes, the same two lists that the 36-byte
// PRNBITMAP_RECORD holds at offsets 4 and 20.
int WINAPI VigGetPrnBitmapEx_Ex(const PRNINFO_EX* record, BYTE* parts, BYTE* extra, int length);
// picture points at a PRNBITMAP_RECORD, whose first 4 bytes are left alone.
BOOL WINAPI VigGetPrnBitmap(const PRNINFO* record, BYTE* picture);
BOOL WINAPI VigGetPrnBitmap_Ex(const PRNINFO_EX* record, BYTE* picture);
// A PARTS_ROW pairs a bitmap name with the raster operations for drawing it normally and
// highlighted.
BOOL WINAPI VigGetPrnParts(int valid, BYTE index, PARTS_ROW* out);
BOOL WINAPI VigGetPrnParts_Ex(int valid, BYTE index, PARTS_ROW* out);
// Both LPARAM parameters are marked ignored, and the record is taken read-only.
BOOL WINAPI VigDrawPrinterBitmap(HWND dialog, LPARAM ignored, int control_id, DWORD flags, const PRNINFO* record,
                                 LPARAM ignored2);
BOOL WINAPI VigDrawPrinterBitmap_Ex(HWND dialog, LPARAM ignored, int control_id, DWORD flags,
                                    const PRNINFO_EX* record, LPARAM ignored2);
BOOL WINAPI VigGetErrParts(const PRNINFO* record, char* name);
BOOL WINAPI VigGetErrParts_Ex(const PRNINFO_EX* record, char* name);
BOOL WINAPI VigGetTrayRect(const PRNINFO* record, int tray, RECT* out);
BOOL WINAPI VigGetTrayRect_Ex(const PRNINFO_EX* record, int tray, RECT* out);
// name is an output buffer of 8-bit text, and no size is passed with it.
BOOL WINAPI VigGetIconName(int kind, UINT percent, char* name, LPARAM ignored);
BOOL WINAPI VigGetPaperName(LPARAM ignored, int code, char* name);
BOOL WINAPI VigGetPaperName_Ex(LPARAM ignored, int code, char* name);
BOOL WINAPI VigGetPaperBitmap_Ex(LPARAM ignored, int code, char* name);
BOOL WINAPI VigGetTrayName(LPARAM ignored, int tray, char* name);
BOOL WINAPI VigGetTrayName_Ex(LPARAM ignored, int tray, char* name);

// ---- Query, replies, device ID ---------------------------------------------------------------------
BOOL WINAPI CreateQueryCommand(DWORD flags, char* buffer, DWORD* size);
// The extended forms take the PRNINFO_EX that the parsers fill. The flat forms take the 2400-byte
// PRNINFO, and each is given a signed byte count with its data.
BOOL WINAPI SetPrnInfoExFromReadbackCmd(PRNINFO_EX* record, const BYTE* reply, int length);
BOOL WINAPI SetPrnInfoFromReadbackCmd(PRNINFO* record, const BYTE* reply, int length);
BOOL WINAPI SetModelInfoExFromDeviceID(PRNINFO_EX* record, const BYTE* id, int length);
BOOL WINAPI SetModelInfoFromDeviceID(PRNINFO* record, const BYTE* id, int length);

// ---- The monitor's record --------------------------------------------------------------------------
// `in` points at the monitor's record (its address members are pointer keys).
BOOL WINAPI VigSetPMPrnInfoToPrnInfo(PRNINFO_EX* out, const void* in, DWORD parts);
// parts takes PartBits values. Only the first 68 bytes of the monitor's record are read. In that
// record, keys of 0 or 0xFFFFFFFF and counts of -1 mean absent.
BOOL WINAPI VigSetPMPrnInfoToPrnInfo_0(PRNINFO* out, const void* in, DWORD parts);
// equal is an int output parameter, separate from the BOOL the export returns.
BOOL WINAPI VigCmpPrnInfoEX(const PRNINFO_EX* a, const PRNINFO_EX* b, DWORD parts, int* equal);
}

namespace statres {
// Frees the texts and lists of an extended record that this library filled (not the record).
void free_extended_record_parts(PRNINFO_EX& record);
}  // namespace statres
