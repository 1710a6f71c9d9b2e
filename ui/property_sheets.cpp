// The property sheets' entry points. The sheets themselves are not assembled yet: the page
// table is empty and both entry points answer that no sheet was shown (-1), as the host
// expects of a sheet that cannot be built.
#include "ui/property_sheets.h"

void* BuildPageTable(const MODEL_DESCRIPTOR* /*descriptor*/) { return nullptr; }

void FreePageTable(void* /*pageTable*/) {}

extern "C" LONG_PTR WINAPI DisplayDocumentPropSheets(LPVOID /*pPSUIInfo*/, LPARAM /*lParam*/) { return -1; }

extern "C" LONG_PTR WINAPI DisplayDevicePropSheets(LPVOID /*pPSUIInfo*/, LPARAM /*lParam*/) { return -1; }
