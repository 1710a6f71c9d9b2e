// The property sheets: the process's page table built from the model descriptor's page lists,
// the assembly of the document and device sheets for the common property-sheet host, the page
// callbacks that hold the sheet's context, and the Basic and Quality sub-sheets.
#pragma once

#include "ui/context/sheet_context.h"

#include "rules/model_descriptor.h"
#include "rules/module_record.h"

#include <winplat/comctl.h>
#include <winplat/compstui.h>
#include <winplat/types.h>
#include <winplat/user.h>

inline constexpr int kPageKindCount = 28;
inline constexpr int kPageTitleLength = 32;  // 31 characters and the terminator

// The page lists of the descriptor, in this order.
enum PageList { kDocumentList = 0, kQualityList = 1, kBasicList = 2, kDeviceList = 3, kPageListCount = 4 };

struct PAGE_LIST {
  INT* templates;
  DLGPROC* procedures;
  INT* titleIds;
  WCHAR (*titles)[kPageTitleLength];
};

struct PAGE_TABLE {
  WORD counts[kPageListCount];
  WORD starts[kPageListCount];
  PAGE_LIST lists[kPageListCount];
};

// The three fixed tables of the page kinds.
struct PageKind {
  INT templateId;
  DLGPROC procedure;
  INT titleId;
};
extern const PageKind kPageKinds[kPageKindCount];

// What an entry point asks DisplayDocumentPropSheets or DisplayDevicePropSheets to show.
struct SHEET_REQUEST {
  DRVMODULE* module;
  HWND owner;  // the old-style prompt paths' window
  PROPSHEETUI_INFO* info;
  void* header;  // DOCUMENTPROPERTYHEADER or DEVICEPROPERTYHEADER
  LPFNPSPCALLBACKW pageCallback;
  // The old-style prompt: the whole sheet through the host, for the header (owner may be NULL).
  BOOL prompt;
};

// The page table of a descriptor (null when a block cannot be had), and its release.
PAGE_TABLE* BuildPageTable(const MODEL_DESCRIPTOR* descriptor);
void FreePageTable(PAGE_TABLE* table);

extern "C" {
// Slots 0 and 1 of the library's module table.
int WINAPI DisplayDocumentPropSheets(SheetContext* context, SHEET_REQUEST* request);
int WINAPI DisplayDevicePropSheets(SheetContext* context, SHEET_REQUEST* request);
UINT CALLBACK DocPageCallback(HWND window, UINT message, LPPROPSHEETPAGEW page);
UINT CALLBACK DevPageCallback(HWND window, UINT message, LPPROPSHEETPAGEW page);
}

void ShowBasicSubSheet(HWND owner, SheetContext* context);
void ShowQualitySubSheet(HWND owner, SheetContext* context);

// The sheet procedure of the owner-window path (compstui's pfnPropSheetUI): the document pages of
// the DOCUMENTPROPERTYHEADER it is given.
LONG CALLBACK DocumentSheetProcedure(PROPSHEETUI_INFO* info, LPARAM lParam);
