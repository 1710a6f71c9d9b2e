// The property sheets' entry points of the library's module table and the process's page table.
#pragma once

#include "rules/model_descriptor.h"

#include <winplat/types.h>

// The page table of a descriptor's page lists (null when it cannot be built), and its release.
void* BuildPageTable(const MODEL_DESCRIPTOR* descriptor);
void FreePageTable(void* pageTable);

extern "C" {
// Slots 0 and 1 of the library's module table: the document and the device property sheets
// for an outside client (the common property-sheet host's callback parameters).
LONG_PTR WINAPI DisplayDocumentPropSheets(LPVOID pPSUIInfo, LPARAM lParam);
LONG_PTR WINAPI DisplayDevicePropSheets(LPVOID pPSUIInfo, LPARAM lParam);
}
