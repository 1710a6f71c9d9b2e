// The property sheets: the page table, the document and device sheets handed to the common
// property-sheet host, the page callbacks, and the two sub-sheets that pages open.
//
// Who frees the context is the difficulty here. A document sheet's context is closed when the host
// releases its start page; the host destroys every page window before it releases any page, so no
// page can still use it. A device sheet's context is shared by its pages: each page the host
// accepted holds one reference (counted when the host makes the page's handle), and the last
// release frees it, whichever page goes last and whether or not it was ever shown. When the host
// refuses a page before the start page (or any page) holds the context, nothing else will free
// it, so the assembly frees it itself, without writing anything.
#include "ui/entry/property_sheets.h"

#include "ui/context/quality_presets.h"
#include "ui/context/text_routines.h"
#include "ui/context/ui_module.h"
#include "ui/entry/page_shells.h"
#include "ui/files/watermark_list.h"

#include <winplat/comctl.h>
#include <winplat/driver_ui.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>

#include <cstring>

const PageKind kPageKinds[kPageKindCount] = {
    {16, BasicDlgProc, 1905},       {48, QualityDlgProc, 1907},     {26, OutputDlgProc, 1911},
    {27, OutputDlgProc, 1912},      {28, DuplexDlgProc, 1913},      {29, ScalingDlgProc, 1914},
    {30, NupDlgProc, 1915},         {32, WaterDlgProc, 1917},       {31, OverlayDlgProc, 1916},
    {64, OptPage64DlgProc, 1934},   {65, OptPage65DlgProc, 1935},   {66, OptPage66DlgProc, 1936},
    {67, OptPage67DlgProc, 1937},   {33, EtcDlgProc, 1927},         {49, ImageDlgProc, 1929},
    {50, ColorDlgProc, 1930},       {51, MonoDlgProc, 1931},        {19, OptionDlgProc, 1900},
    {61, OptionDlgProc, 1901},      {24, UsercodeDlgProc, 1902},    {53, FontsDlgProc, 1933},
    {117, BasicDlgProc, 1905},      {118, QualityDlgProc, 1907},    {119, OutputDlgProc, 1911},
    {120, ScalingDlgProc, 1914},    {121, NupDlgProc, 1915},        {122, OverlayDlgProc, 1916},
    {123, EtcDlgProc, 1927},
};

namespace {

constexpr DWORD kPageFlags = PSP_USETITLE | PSP_HASHELP;  // 0x28
constexpr std::size_t kWmkInfoSize = 648;

PAGE_TABLE* page_table() { return static_cast<PAGE_TABLE*>(ui_process().page_table); }

const WORD* descriptor_list(const MODEL_DESCRIPTOR* descriptor, int list, WORD* count) {
  switch (list) {
    case kDocumentList:
      *count = descriptor->mdDocPageCount;
      return descriptor->mdDocPages;
    case kQualityList:
      *count = descriptor->mdQualityPageCount;
      return descriptor->mdQualityPages;
    case kBasicList:
      *count = descriptor->mdBasicPageCount;
      return descriptor->mdBasicPages;
    default:
      *count = descriptor->mdDevicePageCount;
      return descriptor->mdDevicePages;
  }
}

HINSTANCE dialog_instance(const SheetContext* context) {
  const DRVMODULE* module = context->scModule != nullptr ? context->scModule : process_module();
  return module != nullptr ? reinterpret_cast<HINSTANCE>(module->dialog_library) : nullptr;
}

// One zero-filled block of page records for a list, filled as the sheet shows them; the title of
// each page comes from the sheet's language library into the page table's title buffer. Null
// when the list is empty or memory runs out.
PROPSHEETPAGEW* build_page_records(SheetContext* context, int list, DWORD flags, WORD* count) {
  PAGE_TABLE* table = page_table();
  *count = 0;
  if (table == nullptr || table->counts[list] == 0) return nullptr;
  const WORD pages = table->counts[list];
  auto* records = static_cast<PROPSHEETPAGEW*>(AllocRecord(sizeof(PROPSHEETPAGEW) * pages));
  if (records == nullptr) return nullptr;
  const PAGE_LIST& entries = table->lists[list];
  for (WORD index = 0; index < pages; ++index) {
    copy_text(entries.titles[index], kPageTitleLength,
              LoadUIString(context->scLangLib, static_cast<UINT>(entries.titleIds[index]) | context->scLangCode));
    PROPSHEETPAGEW& record = records[index];
    record.dwSize = 48;
    record.dwFlags = flags;
    record.hInstance = dialog_instance(context);
    record.pszTemplate = MAKEINTRESOURCEW(entries.templates[index]);
    record.pszTitle = entries.titles[index];
    record.pfnDlgProc = entries.procedures[index];
    record.lParam = reinterpret_cast<LPARAM>(context);
  }
  *count = pages;
  return records;
}

HPROPSHEETPAGE add_page(const PROPSHEETUI_INFO* info, PROPSHEETPAGEW* record) {
  return reinterpret_cast<HPROPSHEETPAGE>(info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_PROPSHEETPAGEW,
                                                                reinterpret_cast<LPARAM>(record), 0));
}

// The sheet's watermark list, read once from the settings folder, and its watermark block: the
// description the preview and the render file draw from.
void prepare_watermark_state(SheetContext* context) {
  if (context->scWatermarkBlock == nullptr) LoadSheetWatermarkList(context);
  if (context->scWmkInfo == nullptr) context->scWmkInfo = static_cast<BYTE*>(AllocRecord(kWmkInfoSize));
}

// Runs a sub-sheet of one list inside its own edit level.
void show_sub_sheet(HWND owner, SheetContext* context, int list, UINT captionId) {
  if (context == nullptr) return;
  WORD count = 0;
  PROPSHEETPAGEW* records = build_page_records(context, list, kPageFlags, &count);
  const BOOL pushed = PushEditLevel(context);
  if (records != nullptr && pushed) {
    InitCommonControls();
    WCHAR caption[kPageTitleLength * 2];
    copy_text(caption, kPageTitleLength * 2, LoadUIString(context->scLangLib, captionId | context->scLangCode));
    PROPSHEETHEADERW header{};
    header.dwSize = 52;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_HASHELP;
    header.hwndParent = owner;
    header.pszCaption = caption;
    header.nPages = count;
    header.nStartPage = page_table()->starts[list];
    header.ppsp = records;
    PropertySheetW(&header);
  }
  if (pushed) PopEditLevel(context);
  FreeRecord(records);
}

// The host tells the application why a sheet did not open by the last error; what the clean-up
// called may have left its own.
int for_want_of_memory(int result) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return result;
}

}  // namespace

// ---- The page table ---------------------------------------------------------------------------

PAGE_TABLE* BuildPageTable(const MODEL_DESCRIPTOR* descriptor) {
  if (descriptor == nullptr) return nullptr;
  auto* table = static_cast<PAGE_TABLE*>(AllocRecord(sizeof(PAGE_TABLE)));
  if (table == nullptr) return nullptr;
  for (int list = 0; list < kPageListCount; ++list) {
    WORD count = 0;
    const WORD* kinds = descriptor_list(descriptor, list, &count);
    if (count > 28) count = 28;
    table->counts[list] = count;
    table->starts[list] = descriptor->mdStartPage[list];
    PAGE_LIST& entries = table->lists[list];
    if (count == 0) continue;
    entries.templates = static_cast<INT*>(AllocRecord(sizeof(INT) * count));
    entries.procedures = static_cast<DLGPROC*>(AllocRecord(sizeof(DLGPROC) * count));
    entries.titleIds = static_cast<INT*>(AllocRecord(sizeof(INT) * count));
    entries.titles = static_cast<WCHAR(*)[kPageTitleLength]>(AllocRecord(sizeof(WCHAR) * kPageTitleLength * count));
    if (entries.templates == nullptr || entries.procedures == nullptr || entries.titleIds == nullptr ||
        entries.titles == nullptr) {
      FreePageTable(table);
      return nullptr;
    }
    WORD kept = 0;
    for (WORD index = 0; index < count; ++index) {
      if (kinds[index] >= kPageKindCount) continue;  // a kind this library has no page for
      const PageKind& kind = kPageKinds[kinds[index]];
      entries.templates[kept] = kind.templateId;
      entries.procedures[kept] = kind.procedure;
      entries.titleIds[kept] = kind.titleId;
      ++kept;
    }
    table->counts[list] = kept;
    if (table->starts[list] >= kept) table->starts[list] = 0;
  }
  return table;
}

void FreePageTable(PAGE_TABLE* table) {
  if (table == nullptr) return;
  for (PAGE_LIST& entries : table->lists) {
    FreeRecord(entries.templates);
    FreeRecord(entries.procedures);
    FreeRecord(entries.titleIds);
    FreeRecord(entries.titles);
  }
  FreeRecord(table);
}

// ---- Page callbacks -----------------------------------------------------------------------------

extern "C" UINT CALLBACK DocPageCallback(HWND /*window*/, UINT message, LPPROPSHEETPAGEW page) {
  if (message == PSPCB_RELEASE && page != nullptr) CloseSheetContext(reinterpret_cast<SheetContext*>(page->lParam));
  return 1;
}

extern "C" UINT CALLBACK DevPageCallback(HWND /*window*/, UINT message, LPPROPSHEETPAGEW page) {
  if (page == nullptr) return 1;
  auto* context = reinterpret_cast<SheetContext*>(page->lParam);
  // A reference for every page the host accepted (its handle made), not for every page shown:
  // the host releases pages it never created too.
  if (message == PSPCB_ADDREF) {
    ++context->scRefCount;
  } else if (message == PSPCB_RELEASE && context->scRefCount > 0 && --context->scRefCount == 0) {
    FreeSheetContext(context);
  }
  return 1;
}

// ---- The sheets ---------------------------------------------------------------------------------

extern "C" int WINAPI DisplayDocumentPropSheets(SheetContext* context, SHEET_REQUEST* request) {
  if (request == nullptr) return 0;
  if (request->prompt) {
    // The old-style prompt: the whole sheet through the host, for the caller's header.
    DWORD result = 0;
    const HMODULE host = LoadLibraryA("compstui.dll");
    const auto run = host != nullptr ? winplat::proc_cast<PFN_CommonPropertySheetUIW>(
                                           GetProcAddress(host, "CommonPropertySheetUIW"))
                                     : nullptr;
    if (run != nullptr) run(request->owner, &DocumentSheetProcedure, reinterpret_cast<LPARAM>(request->header), &result);
    if (host != nullptr) FreeLibrary(host);
    return static_cast<int>(result);
  }
  if (context == nullptr) return 0;
  PROPSHEETUI_INFO* info = request->info;
  WORD count = 0;
  PROPSHEETPAGEW* records = build_page_records(context, kDocumentList, kPageFlags, &count);
  if (info != nullptr) context->scComPropSheet = info->hComPropSheet;
  // A sheet that never showed has nothing to write back.
  const auto give_up = [&](int result) {
    context->scFlags &= ~kSheetValid;
    FreeRecord(records);
    FreeSheetContext(context);
    return result;
  };
  if (records == nullptr) return for_want_of_memory(give_up(0));
  InitCommonControls();
  prepare_watermark_state(context);
  if (info == nullptr || info->pfnComPropSheet == nullptr) return give_up(0);

  const WORD start = page_table()->starts[kDocumentList];
  records[start].pfnCallback = request->pageCallback;
  records[start].dwFlags |= PSP_USECALLBACK;
  HPROPSHEETPAGE start_page = nullptr;
  for (WORD index = 0; index < count; ++index) {
    const HPROPSHEETPAGE page = add_page(info, &records[index]);
    if (page == nullptr) {
      // Nothing may be written now; once the start page is the host's, its release closes the
      // context, otherwise nothing would.
      if (start_page == nullptr) return give_up(-1);
      context->scFlags &= ~kSheetValid;
      FreeRecord(records);
      return -1;
    }
    if (index == start) start_page = page;
  }
  info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_SET_HSTARTPAGE, reinterpret_cast<LPARAM>(start_page), 1);
  info->Result = 0;
  context->scShown = 1;
  ReportUnreadPresets(context);
  // The host copied the records; the titles stay in the page table.
  FreeRecord(records);
  return 1;
}

extern "C" int WINAPI DisplayDevicePropSheets(SheetContext* context, SHEET_REQUEST* request) {
  if (request == nullptr || context == nullptr) return 0;
  PROPSHEETUI_INFO* info = request->info;
  WORD count = 0;
  PROPSHEETPAGEW* records = build_page_records(context, kDeviceList, kPageFlags | PSP_USECALLBACK, &count);
  const auto give_up = [&](int result) {
    context->scFlags &= ~kSheetValid;
    FreeRecord(records);
    if (context->scRefCount == 0) FreeSheetContext(context);
    return result;
  };
  if (records == nullptr) return for_want_of_memory(give_up(0));
  InitCommonControls();
  if (info == nullptr || info->pfnComPropSheet == nullptr) return give_up(0);
  for (WORD index = 0; index < count; ++index) records[index].pfnCallback = request->pageCallback;
  for (WORD index = 0; index < count; ++index) {
    if (add_page(info, &records[index]) == nullptr) return give_up(-1);
  }
  info->Result = 0;
  context->scShown = 1;
  ReportUnreadPresets(context);
  FreeRecord(records);
  return 1;
}

void ShowBasicSubSheet(HWND owner, SheetContext* context) { show_sub_sheet(owner, context, kBasicList, 1903); }

void ShowQualitySubSheet(HWND owner, SheetContext* context) { show_sub_sheet(owner, context, kQualityList, 1904); }
