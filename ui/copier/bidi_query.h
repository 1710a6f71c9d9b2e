// The installed-option query of the copier models: their options, trays, papers and media read
// from the printer through the outside bidirectional library and written into the sheet's
// DEVMODE, and the printer-data value BidiInfoExist that records a configuration so read.
#pragma once

#include "ui/context/sheet_context.h"

#include <winplat/types.h>
#include <winplat/user.h>

BOOL GetOptionsFromPrinter(HWND parent, SheetContext* context);
BOOL ReadBidiInfoExist(SheetContext* context);
BOOL WriteBidiInfoExist(SheetContext* context, DWORD value);
BOOL IsBidiEnabled(HANDLE printer);
BOOL CloseBidiChannel(SheetContext* context);
// The body of DevQueryPrintEx: every job is accepted.
BOOL AcceptAlways(LPVOID first, LPVOID second);

// The steps of the query.
BOOL OpenBidiChannel(SheetContext* context);
BOOL ConnectBidiPrinter(SheetContext* context);
BOOL SendBidiRequest(SheetContext* context);
BOOL ReadInstalledOptions(SheetContext* context);

// A row of the option-code tables: the printer's code and the option bits it stands for.
struct BidiOptionCode {
  DWORD code;
  DWORD bits;
};
// The bits of a code in the table, or -1 when the table lacks it.
LONG MapOptionCode(DWORD code, const BidiOptionCode* table, int rows);
// GetPrinterW of that level into a zero-filled record block (FreeRecord), or null.
void* AllocPrinterInfo(HANDLE printer, DWORD level);
// The printer's full name from PRINTER_INFO_2 into out (capacity characters, terminated).
BOOL GetPrinterFullName(SheetContext* context, WCHAR* out, DWORD capacity);
