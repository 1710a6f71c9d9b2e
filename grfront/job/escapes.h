// The driver's escapes: which ones it answers, and the answers themselves over
// the few PDEV fields they read and write.
//
// The application supplies both buffers of an escape with sizes of its own
// choosing, so every escape checks a buffer's size before it reads or writes
// it.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/types.h>

// What DrvEscape answers for a SETCOPYCOUNT without a usable count.
constexpr ULONG kEscapeFailed = static_cast<ULONG>(-1);
// SETCOPYCOUNT keeps the copy count within 1 to 999.
constexpr DWORD kEscapeMostCopies = 999;

// The PDEV's part in the escapes. The PDEV's owner fills one for each call;
// copies points at the PDEV's own dmCopies so that SETCOPYCOUNT updates it in
// place.
struct EscapeDevice {
  // The job's back-end context and its DlControl entry; SETCOPYCOUNT passes the
  // count on only when both are there (no job: NULL).
  DLINSTANCE *back_end_instance;
  PFN_DlControl dl_control;
  SHORT *copies; // never NULL
  // The printable area in dots.
  LONG printable_width;
  LONG printable_height;
  // dmpMarginX and dmpMarginY: the printable offset, reported while a page is
  // started.
  SHORT margin_x;
  SHORT margin_y;
  BOOL page_started;
  // dmCollate and dmpSortMode: the collation the job asks for, which a count
  // of more than one copy brings back to the back end.
  SHORT collate;
  SHORT sort_mode;
};

// 1 for QUERYESCSUPPORT, SETCOPYCOUNT, GETTECHNOLOGY and GETDEVICEUNITS; 0
// otherwise.
ULONG EscapeSupported(ULONG escape);

// "QDX" for a nonzero printer handle, NULL otherwise.
LPCSTR TechnologyText(HANDLE printer);

// The work of DrvEscape once the hook has found the surface's PDEV: device is
// NULL when the surface has no valid PDEV. Answers 1, 0 or kEscapeFailed:
// - an escape EscapeSupported denies: 0, no error code;
// - QUERYESCSUPPORT: EscapeSupported of the 16-bit escape number the input
// starts with
//   (an input shorter than 2 bytes: 0); needs no PDEV;
// - any other escape without a PDEV: 0 with ERROR_INVALID_PARAMETER;
// - SETCOPYCOUNT: an input shorter than 4 bytes gives kEscapeFailed; otherwise
// the count,
//   kept within 1 to 999, goes to the back end (DlControl code 2, then for
//   more than one copy the collation, code 3) and the PDEV's copies, and into
//   the output when it has room for 4 bytes; 1;
// - GETTECHNOLOGY: "QDX" and its terminator into an output larger than the
// text, 1;
//   a smaller or missing output gives 0 with ERROR_INVALID_PARAMETER;
// - GETDEVICEUNITS: four 32-bit floats (printable width and height, then the
// margins while
//   a page is started, else 0.0 twice) into an output of at least 16 bytes, 1;
//   otherwise 0.
ULONG EscapeRun(EscapeDevice *device, HANDLE printer, ULONG escape,
                ULONG input_size, const void *input, ULONG output_size,
                void *output);
