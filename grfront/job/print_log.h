// The print log: for job accounting, the sheets each job prints are counted by paper size, and
// at the end of the job one record describing it goes to the outside print-log library
// (zdrvlog.dll), which formats it and appends it to the log file.
//
// Logging happens when the device data file allows it (rendering switch 0x8000) and the
// printer's "Logging" value is nonzero. The job and page code calls the six hooks; each does
// nothing for a PDEV that holds no log state.
#pragma once

#include <winplat/types.h>

struct DRIVER_CONTEXT;
struct PDEV;

constexpr DWORD kPrintLogTextBytes = 256;
constexpr DWORD kPrintLogPaperSizes = 32;

// PrintLogPageEnd flags: the page was sent (counts), and the page is a side of a two-sided
// sheet (only the first side of each sheet counts). The hook adds the second itself.
constexpr DWORD kPrintLogPageCounted = 0x1;
constexpr DWORD kPrintLogTwoSided = 0x2;

// One per job, from the driver heap, held by the PDEV from PrintLogOpen to PrintLogClose.
// The side counter lives here, not in the process, so that jobs of one process never mix
// their counts; a PDEV holding a state is what "logging on" means for its job.
struct PRINT_LOG_STATE {
  HANDLE printer;
  DWORD pages_started;
  DWORD sheets;
  DWORD copies;
  DWORD duplex;
  DWORD paper_index;
  DWORD nup;
  DWORD staple;
  DWORD option_766;
  DWORD toner_saving;
  DWORD color_planes;
  DWORD source;
  DWORD media;
  DWORD sheets_by_paper[kPrintLogPaperSizes];
  CHAR paper_size_name[kPrintLogTextBytes];
  CHAR log_name[kPrintLogTextBytes];
  CHAR user_id[kPrintLogTextBytes];
  CHAR user_code[kPrintLogTextBytes];
  CHAR tracking_id[kPrintLogTextBytes];
  CHAR empty_text[kPrintLogTextBytes];
  CHAR printer_name[kPrintLogTextBytes];
  CHAR driver_name[kPrintLogTextBytes];
  CHAR port_name[kPrintLogTextBytes];
  CHAR document_name[kPrintLogTextBytes];
  DWORD pages_counted;
  CHAR empty_text_2[kPrintLogTextBytes];
  DWORD poster_sheets;
  void* last;
  DWORD side_counter;
};

// 0 with the state stored in the PDEV; -1 when logging is off for this job or the state
// cannot be had (the PDEV then holds none).
INT PrintLogOpen(const DRIVER_CONTEXT* context, PDEV* pdev, HANDLE printer, LPCWSTR port_name);
// The document name (NULL: an empty one); the counters start again.
INT PrintLogJobStart(const DRIVER_CONTEXT* context, PDEV* pdev, LPCWSTR document_name);
INT PrintLogPageStart(const DRIVER_CONTEXT* context, PDEV* pdev, DWORD flags);
// flags 0 for every page handed over, kPrintLogPageCounted for each page sent and each blank
// back side.
INT PrintLogPageEnd(const DRIVER_CONTEXT* context, PDEV* pdev, DWORD flags);
// Writes the job's record when a page was counted. 0, or -1 when no record could be written.
INT PrintLogJobEnd(const DRIVER_CONTEXT* context, PDEV* pdev);
// Frees the PDEV's state.
// A restarting reset ends the printer's job, not the document: the job's record (its tracking
// ID taken as PrintLogJobEnd takes it) is held in the PDEV instead of written, and the state
// leaves the PDEV. PrintLogWriteHeld writes the held records, oldest first, at the document's
// finished end; PrintLogDropHeld drops them when it is cancelled. Both free them.
INT PrintLogHold(const DRIVER_CONTEXT* context, PDEV* pdev);
INT PrintLogWriteHeld(const DRIVER_CONTEXT* context, PDEV* pdev);
void PrintLogDropHeld(PDEV* pdev);
INT PrintLogClose(const DRIVER_CONTEXT* context, PDEV* pdev);

// The tables of the record.
DWORD PrintLogSourceCode(SHORT default_source, DWORD source_option);
DWORD PrintLogMediaCode(DWORD media_type);
// wide_log: the device data file's log version word is nonzero.
DWORD PrintLogPaperIndex(SHORT paper_id, bool wide_log);
// "[Unknown]" for an index outside the table.
const CHAR* PrintLogPaperName(DWORD index);
