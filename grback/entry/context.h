// Printer-stream context: the handle of kind DL_KIND_PRINTER, which turns one document
// into one QUMO-C stream, with its job and page lifecycle.
//
// The context owns the output channel, the font store and the page store with its band
// table. The job header goes out at the first page end, so a job that ends without a page
// writes nothing at all. A context whose job is closed (ended, aborted, or never started)
// or whose band table is gone refuses page and drawing calls with DL_ERR_PARAM, so that
// nothing runs on what the job end or the abort released.
#pragma once

#include "grback/memory/channel.h"
#include "grback/coders/commands.h"
#include "grback/drawing/font_store.h"
#include "grback/page/page_store.h"

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

#include <cstddef>

namespace pdl {

// Indexes of the memory budgets of DLINITINFO.
constexpr int kFontBudget = 0;
constexpr int kObjectBudget = 1;
constexpr int kPatternBudget = 2;
constexpr int kImageStripBudget = 3;
constexpr int kBudgetCount = 4;

constexpr DWORD kDocumentNameLength = kDocumentNameSize;

// The page as the printer sees it: sizes in the printer's orientation and the codes of
// the page start, rebuilt at every page set-up.
struct PageRecord {
  SHORT page_width;
  SHORT page_height;
  SHORT paper_width;
  SHORT paper_height;
  BYTE paper;
  BYTE media;
  BYTE resolution;  // dots per inch / 10
  BYTE page_flags;
  BYTE colour;
  BYTE source;
  BYTE page_options;
  SHORT attribute_count;
  BYTE* attributes;  // a copy in the general pool, or NULL
};

struct PrinterContext {
  DLINSTANCE instance;  // kind (always DL_KIND_PRINTER) and the sticky status
  HANDLE printer;
  DWORD budgets[kBudgetCount];
  WORD widen_rectangles;  // rectangles are widened by one dot right and bottom
  DWORD page_counter;     // pages whose output has begun
  WORD orientation;       // 0 none, 1 90, 2 180, 3 270 degrees
  SHORT copies;
  SHORT collation_count;  // nonzero: the back end itself produces the collated copies
  // The job header.
  SHORT header_word1;
  SHORT header_word2;
  BYTE header_byte;
  CHAR document_name[kDocumentNameLength + 1];
  SHORT job_attribute_count;
  BYTE* job_attributes;  // a copy in the general pool, or NULL
  PageRecord page;
  PageGeometry geometry;  // of the current page, for the fresh table after its end
  // Status flags.
  WORD band_table_present;
  WORD job_open;
  WORD page_open;
  // A font flush asked for while the page's text objects still point at the store's
  // records; it is done when the page's objects go (page end, page set-up).
  WORD font_flush_pending;
  // Block size of the page's and the font store's data pools (tests shrink it to reach
  // the spill files quickly).
  DWORD data_block_size;
  Channel channel;
  FontStore fonts;
  BandTable pages;
};
static_assert(offsetof(PrinterContext, instance) == 0, "every handle begins with its kind and status");

// The context behind a handle of kind DL_KIND_PRINTER.
inline PrinterContext& printer_context(DLINSTANCE* instance) { return *reinterpret_cast<PrinterContext*>(instance); }

// The orientation index of a rotation in degrees: 90, 180 and 270 give 1, 2 and 3, any other 0.
WORD orientation_index(LONG rotation);

// Creates a context from DLINITINFO (kind, budgets, printer, job number, work directory):
// zero-filled global memory, the process's pool table cleared on the first context, the
// channel's names, work directory and general pool set up. When the record carries no
// work directory, the default one chosen is written back into it. NULL, with nothing kept,
// when memory, the general pool or the work directory fails, or when the budgets are
// missing.
PrinterContext* context_create(DLINITINFO& init);
// Releases the band table, the font store, the spill and copies files, the stream buffer
// and the general pool, and frees the context. Returns the status it held.
SHORT context_terminate(PrinterContext* context);

// The job start proper (the caller opens the font store when it returns DL_OK). Refuses
// with DL_ERR_PARAM, storing nothing, a missing record, a job already open, fewer than one
// copy, or attribute bytes that are missing or too many for the job header.
SHORT context_job_start(PrinterContext& context, const DLJOBINFO* job);
// The job end proper (the caller closes the font store first): the band table is freed,
// collated copies are replayed while the status is 0, and the output is closed. A job that
// is not open gives DL_ERR_PARAM (or the stored status) and nothing else.
SHORT context_job_end(PrinterContext& context);
SHORT context_page_start(PrinterContext& context, const DLPAGEINFO* page);
SHORT context_page_end(PrinterContext& context);
// Returns DL_ERR_ABORTED without storing it; DL_ERR_PARAM when no job is open.
SHORT context_abort(PrinterContext& context);
LONG context_get_info(const PrinterContext& context, WORD type);
SHORT context_control(PrinterContext& context, WORD code, const void* data);

// DlFontFlush: the font store starts again empty (the printer is not told). While the
// page store holds text objects, which point at the store's font records, the flush
// waits until those objects are released with their page (page end or a new page set-up);
// until then the store answers as before. DL_OK, or DL_ERR_NOMEM when the store cannot be
// opened again.
SHORT context_font_flush(PrinterContext& context);

// What a drawing call checks before it stores anything: the sticky status, then
// DL_ERR_PARAM when no job is open or the page has no band table; DL_OK when it may draw.
SHORT context_drawing_status(const PrinterContext& context);

}  // namespace pdl
