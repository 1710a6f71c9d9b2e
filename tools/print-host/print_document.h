// The document printed as an application prints it (CreateDCW to DeleteDC on an installed
// printer), drawn again on memory DCs for the reference, and the printed pages rendered from
// the spooled stream and compared with it.
#pragma once

#include "document.h"
#include "page_compare.h"
#include "qumoc/render.h"

#include <winplat/gdi.h>
#include <winplat/testing/machine.h>

#include <string>
#include <vector>

namespace print_host {

struct PrintedDocument {
  std::string failure;    // the job call that failed (the job is then aborted), or empty
  DWORD job = 0;
  PageGeometry geometry;  // of the printer DC's pages
  CallLog log;            // the drawing calls on the printer DC
  std::vector<BYTE> stream;
};

// The printer's default settings from its constraint engine (`engine_name` in the driver
// folder) with A4 paper, for the page and the N-up sheet; empty when they cannot be had.
std::vector<BYTE> a4_defaults(const winplat::testing::MachineRoot& root, const std::u16string& printer,
                              const std::u16string& engine_name);

// Prints pages 1..`pages` of the document on the printer with the DEVMODE (empty: the printer's
// own); `stream` holds the bytes the spooler received.
PrintedDocument print_document(const winplat::testing::MachineRoot& root, const std::u16string& printer, const std::vector<BYTE>& devmode, int pages,
                               const std::u16string& document_name);

// The rotation that turned the application's page into the printed sheet's frame: the models
// turn a page a quarter exactly when the page and the sheet (in the printer's orientation) lie
// differently, and the renderer lays the sheet by the feed direction. Back sides turned by
// half (a two-sided job's settings) and booklet sheets are not told apart here.
int rotation_between(const PageGeometry& page, const qumoc::RenderedPage& printed);

// A line of text of a page against its reference (match_ink in the line's box).
struct TextLineCheck {
  std::string figure;
  InkMatch ink;
};

// The share of a text line's ink without a match above which the line is a fault. Glyphs the
// printer's font store and the memory DC rasterise from one face meet within the reach; a line
// drawn in another face (a sans serif in place of a serif) leaves a third or more of its ink
// unmatched.
inline constexpr double kTextLineBound = 0.10;

// One page of the document against its reference.
struct PageCheck {
  int page = 0;
  Difference difference;
  std::vector<std::string> not_printed;  // figures whose call failed on the printer DC
  std::vector<TextLineCheck> text_lines;  // every text line that printed, in drawing order
};

// The page's lines of text (the log's text calls on `page` that printed) against the reference,
// at the pages' resolution with a reach of a third of a point.
std::vector<TextLineCheck> check_text_lines(const qumoc::PageRaster& printed, const qumoc::PageRaster& reference,
                                            const CallLog& log, int page, int tolerance);

// Renders `printed` (the stream's pages, the sheet laid by the feed) and draws the reference
// of each page on a memory DC; compares them at `dpi` with `tolerance`, leaving out the boxes
// of calls that failed on the printer DC. When `out_prefix` is given, writes
// <prefix>page-N.png and <prefix>reference-N.png at `dpi`.
std::vector<PageCheck> check_pages(const PrintedDocument& printed, int dpi, int tolerance,
                                   const std::string& out_prefix = {});

}  // namespace print_host
