// Poster, booklet and reverse-order output. Such jobs are recorded into the back end's page
// spool, each page already scaled to its final size by the sheet layout; at the end of the job
// the recorded pages are replayed through the spool's replay controls, placed with an offset and
// a clip on the output sheets.
#pragma once

#include "grfront/entry/pdev.h"

// DlControl codes of the replay (DlControl 100 replays every page, the last first).
constexpr WORD kSpoolReplayReverse = 100;
constexpr WORD kSpoolJobStart = 101;
constexpr WORD kSpoolJobEnd = 102;
constexpr WORD kSpoolPageStart = 103;
constexpr WORD kSpoolPageEnd = 104;
// The freeze bit of the spool counter: pages recorded after it are not imposed.
constexpr DWORD kSpoolCounterFrozen = 0x80000000;

// The booklet is on: bit 0 of dmpBooklet (the other bits are the user interface's flags).
bool BookletOn(const DRIVER_DEVMODE& devmode);

// How a job's sheets are made: the kind of job the back end is given, and every setting that the
// sheet layout (ImposeGeometryInit), the page records of a poster or booklet and the replay at
// the job's end lay the pages out by. They read those settings through this record alone, and a
// reset compares the running job's record with the new settings' (DrvResetPDEV): a setting the
// layout comes to read is added here, and is compared with the others. N-up is not among them:
// its layout is the sheet's own, and a new one begins with the next sheet.
struct SheetMaking {
  // The back end's kind of job: a form recorded into its file, or the pages spooled (for reverse
  // order, a poster or a booklet) rather than printed as they come.
  bool records_form;
  // The recording's file, zeros past its end; empty for other jobs.
  WCHAR form_file[sizeof(DRIVER_DEVMODE::dmpOverlayFile) / sizeof(WCHAR)];
  bool reverse_order;

  // A poster's or booklet's pages, each scaled into the box of a tile or a half; all zero for
  // other jobs, whose pages each take their own set-up to the printer.
  struct Pages {
    SHORT width;  // the printable size a page is drawn on, in dots
    SHORT height;
    SHORT orientation;
    SHORT resolution[2];  // dots per inch across and down
    SHORT source[2];  // the page's size as the layout scales it, width and height
    SHORT scale;  // the layout's percentage (a poster's comes from the engine)
    SHORT box[2];  // the box the scaled page is centred in, width and height
    bool operator==(const Pages&) const = default;
  } pages;

  // All zero when the poster is off.
  struct Poster {
    BYTE sheets;  // dmpPoster: the sheet count, 64 and 128 for free tiling
    SHORT paper;
    SHORT sheet_size[4];  // height and width in 0.1 mm, then in dots
    SHORT source_size[2];  // free tiling's source, height and width in dots
    SHORT rotation;
    BYTE feed;
    SHORT orientation;
    SHORT overlap[2];  // mm, across and down
    bool operator==(const Poster&) const = default;
  } poster;

  // All zero when the booklet is off.
  struct Booklet {
    bool on;
    BYTE edge;  // binding edge 1 to 4
    BYTE bundle;
    BYTE bundle_stops;  // dmpBooklet967: a sheet beyond the document ends its bundle
    SHORT paper;
    SHORT size[4];  // height and width in 0.1 mm, then in dots
    BYTE gutter_on;
    BYTE gutter;  // mm
    SHORT rotation;
    SHORT orientation;
    BYTE feed;
    bool operator==(const Booklet&) const = default;
  } booklet;

  bool spooled() const { return reverse_order || poster.sheets != 0 || booklet.on; }
  bool operator==(const SheetMaking&) const = default;
};

// The record of a DEVMODE's settings as they stand (after enable: as the sheet layout set them).
SheetMaking ImposeSheetMaking(const DRIVER_DEVMODE& devmode);

// At enable, before the sheet layout is made: the scaling that makes the recorded pages fit a
// poster tile or a booklet half, and the booklet's sheet set-up.
void ImposeGeometryInit(DRIVER_CONTEXT* context, PDEV* pdev);

// At the document's start: whether the zoom, poster or booklet set up at enable can be laid out
// at all (a scale the sheet layout takes, sheets that hold a tile or a half, tiles that step on,
// a sheet count or bundle it knows), whatever the page order. A job that cannot be is refused
// before anything is spooled, rather than printed as an empty, cut or endless job.
bool ImposeJobPossible(const PDEV* pdev);

// At the job's end, after DlJobEnd and before DlTerminate, on a page-spool job: the poster's
// tiles, else the booklet's sheets, else the pages last first. 0, or -1 when any part of the
// replay failed (attribute bytes, a replay control, a page that could not be played): the
// replay then stops, the back end's inner job is aborted so that the printer never receives it
// as a finished job, and the last error says why.
INT PageSpoolReplay(DRIVER_CONTEXT* context, PDEV* pdev);
INT PosterReplay(DRIVER_CONTEXT* context, PDEV* pdev);
INT BookletReplay(DRIVER_CONTEXT* context, PDEV* pdev);

// The replayed job's start (its own job attributes and tracking ID), one booklet sheet side's
// start, a sheet side's end and the job's end. 0, or -1 when the attribute bytes could not be
// had or the back end refused: the replay is then given up as PageSpoolReplay says.
INT SpoolJobStart(DRIVER_CONTEXT* context, PDEV* pdev);
INT BookletSheetStart(DRIVER_CONTEXT* context, PDEV* pdev);
INT SpoolPageEnd(DRIVER_CONTEXT* context, PDEV* pdev);
INT SpoolJobEnd(DRIVER_CONTEXT* context, PDEV* pdev);

// Page 1 of a poster or booklet job keeps the sheet's set-up in the spool page state.
// 1 when the job is a poster or a booklet (and the state was kept), 0 otherwise.
INT ImposeKeepSetup(PDEV* pdev);
// The page record of a poster or booklet page from the spool page state: page and paper sizes,
// rotation (before the back-side correction), orientation code, paper and feed direction.
// 0 when the job is neither.
INT ImposeFillPage(PDEV* pdev, DLPAGEINFO* page, SHORT* rotation);

// DrvResetPDEV: a booklet whose fed paper or orientation changes in the middle of a job stops
// counting pages for the booklet (the counter of the old PDEV is frozen).
void ImposeResetFreeze(PDEV* old_pdev, const PDEV* new_pdev);

// The poster's overlaps in dots (16 bits, as the tiles' arithmetic takes them).
SHORT PosterOverlapX(const SheetMaking& sheets);
SHORT PosterOverlapY(const SheetMaking& sheets);
