// Job and page control: the engine's document and page calls turned into the back end's
// job and page operations, with the constraint engine's filter stages at the fixed points of
// a job.
#pragma once

#include "grfront/entry/pdev.h"

// Filter stages of the constraint engine.
constexpr INT kFilterJobStart = 0;
constexpr INT kFilterJobEnd = 1;
constexpr INT kFilterPageStart = 2;
constexpr INT kFilterPageEnd = 3;

// The number of memory values handed to the back end.
constexpr WORD kMemoryValueCount = 5;

// 1 started / 0 failed (the PDEV then holds no back-end instance).
INT JobStartDoc(DRIVER_CONTEXT* context, PDEV* pdev, LPCWSTR document_name, DWORD job_number);
INT JobStartPage(DRIVER_CONTEXT* context, PDEV* pdev);
INT JobSendPage(DRIVER_CONTEXT* context, PDEV* pdev);
// How a job ends: finished, or cancelled by the application (AbortDoc, or its DC deleted with
// the document open), when nothing of it may print or be counted as printed; or restarted, when
// a reset ends the printer's job in the middle of the document, whose own end is still to come.
enum class JobEnd { Finished, Cancelled, Restarted };
// Ends the job. Finished: TRUE when every back-end step succeeded; otherwise FALSE with the last
// error set from the first failing status, after the clean-up has been done all the same. A
// job whose pages the back end took and that sent no sheet side of them (a recording aside) is
// dropped by the back end, and ends FALSE with ERROR_CAN_NOT_COMPLETE.
// Cancelled: the back end drops the job (a recording is removed and leaves the old overlay, the
// page spool and collated copies go unplayed), no blank side is added, the print log writes no
// record and the overlay handshake's end is not marked; TRUE. Restarted: ended as finished,
// but the job's log record and the overlay handshake's end wait for the document's end: they
// are written with a finished document's and dropped with a cancelled one's.
BOOL JobEndDoc(DRIVER_CONTEXT* context, PDEV* pdev, JobEnd end);
// Whether the job records a form overlay (the back end opened as the overlay recorder) rather
// than printing.
bool JobRecordsForm(const DRIVER_DEVMODE& devmode);
// Why the PDEV's settings cannot make a job, checked before anything of it is spooled: a page
// selection of no page, a zoom, poster, booklet or sheet layout that cannot be laid out, a sheet
// that cannot take the watermark's tiles (ERROR_INVALID_PARAMETER), or a layout that memory
// could not hold (ERROR_NOT_ENOUGH_MEMORY). ERROR_SUCCESS when it can.
DWORD JobRefusal(const PDEV* pdev);
// The job record of the PDEV's job as the back end's job start takes it, without attribute bytes.
void JobFillJobInfo(const DRIVER_CONTEXT* context, const PDEV* pdev, DLJOBINFO* job);
// The last error that tells of a back-end status (out of memory, a failed write ...).
DWORD JobErrorOfStatus(LONG status);
// Notes that the document lost a page or its job, with the last error (ERROR_GEN_FAILURE when
// there is none); only the first failure is kept, and DrvEndDoc then fails with it.
void JobNoteFailure(PDEV* pdev);
// Plays the overlay file of the PDEV's settings onto the current page through the back end, with
// DlPlayOverlay's offset, clip and match. A file that is missing, or recorded for another kind of
// page when match is 1, plays nothing. ERROR_SUCCESS, or (also as the last error) the error of
// the call that kept a file that is there from playing whole.
DWORD JobPlayOverlayFile(const DRIVER_CONTEXT* context, PDEV* pdev, const LONG* offset, const LONG* clip, WORD match);
// Clears the page-started flag and sends the page; 1 when it was sent.
INT FinishSheet(DRIVER_CONTEXT* context, PDEV* pdev);

// With out NULL only answers 5; otherwise the row of the memory table whose key is key (the
// first row for an unknown key) gives its third, second, fourth, fifth and sixth values.
INT MemoryConfigLookup(const DeviceData* data, const PDEV* pdev, DWORD key, DWORD* out);
// The page rotation as the back side of a two-sided sheet needs it; orientation 1 portrait,
// 2 landscape.
SHORT BackSideRotation(const PDEV* pdev, SHORT rotation, SHORT orientation);

// Two-sided printing. DuplexSetupTrack notes whether the pages of a set-up-tracking job
// vary in orientation or fed paper. DuplexSideControl, mode 1 at each page start with its
// record: closes the sheet at a pairing point (a blank back side when it has a front side
// only) and keeps a copy of the record; mode 0 at job end (page NULL): closes the last sheet
// and frees the copy. 0, or 1 when a blank side could not be sent or memory ran out.
// BlankBackSide adds an empty page after every sheet of a job whose set-up varies; 0, or 1
// when that page failed.
void DuplexSetupTrack(PDEV* pdev);
INT DuplexSideControl(DRIVER_CONTEXT* context, PDEV* pdev, const DLPAGEINFO* page, INT mode);
INT BlankBackSide(DRIVER_CONTEXT* context, PDEV* pdev);
// Frees the kept page record; nothing without one.
void JobFreeKeptPage(PDEV* pdev);

// The page rectangle of band `band` (1-based) of the current band loop: the band width across,
// the last band its own width, the full printable height. Empty for a band outside the loop.
RECTL BandRectangle(const PDEV* pdev, DWORD band);
