// Documents and pages on a printer DC: the spooler job on the DC's printer handle, and the driver's
// job and page hooks around it. The driver writes its bytes with WritePrinter on the handle the
// engine gave DrvEnablePDEV, which is the one the job was started on.
#include "gdi/band_journal.h"
#include "gdi/printer_dc.h"
#include "kernel/caller_error.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>

namespace winplat::gdi {

namespace {

// The DC, locked, when it can take a document call in the given state; null with the error set
// otherwise.
struct LockedDc {
  std::shared_ptr<PrinterDc> dc;
  DriverLock lock;
};

bool lock_dc(HDC hdc, LockedDc& locked) {
  locked.dc = find_dc(hdc);
  if (locked.dc == nullptr) return false;
  locked.lock = DriverLock(locked.dc->module->lock);
  if (!dc_is_alive(*locked.dc)) return false;
  if (locked.dc->kind != DcKind::Device) {
    // An information context has no surface to print on.
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

SURFOBJ* surface_of(const PrinterDc& dc) { return dc.pdev->surface_object; }

typedef BOOL(APIENTRY* PFN_DrvStartBanding)(SURFOBJ* pso, POINTL* pptl);
typedef BOOL(APIENTRY* PFN_DrvNextBand)(SURFOBJ* pso, POINTL* pptl);

// More bands than any page can have: a driver that never ends its band loop fails the page.
constexpr unsigned kBandLimit = 1U << 20;

// The page's journal is done with: the page was sent, failed, or abandoned.
void forget_journal(PrinterDc& dc) {
  if (dc.journal != nullptr) dc.journal->clear();
}

// A banding device's page: the driver starts the loop, the page's journal is drawn into the
// band bitmap at each origin the driver gives, and the driver sends the page itself after its
// last band (origin x -1). A driver without the band hooks cannot print the page: it stays
// open, so that EndDoc reports it was never sent.
BOOL run_band_loop(PrinterDc& dc) {
  const auto start = driver_hook<PFN_DrvStartBanding>(dc, INDEX_DrvStartBanding);
  const auto next = driver_hook<PFN_DrvNextBand>(dc, INDEX_DrvNextBand);
  if (start == nullptr || next == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  dc.state = DocumentState::Started;
  SURFOBJ* surface = surface_of(dc);
  POINTL origin{0, 0};
  if (!start(surface, &origin)) return FALSE;
  BandCanvas canvas;
  for (unsigned band = 0; band < kBandLimit; ++band) {
    if (!canvas.draw(dc, surface, origin)) return FALSE;
    if (!next(surface, &origin)) return FALSE;
    if (origin.x == -1) return TRUE;
  }
  SetLastError(ERROR_GEN_FAILURE);
  return FALSE;
}

BOOL send_banded_page(PrinterDc& dc) {
  const BOOL sent = run_band_loop(dc);
  forget_journal(dc);
  return sent;
}

BOOL send_page(PrinterDc& dc) {
  if (dc.pdev->banding) return send_banded_page(dc);
  dc.state = DocumentState::Started;
  const auto send = driver_hook<PFN_DrvSendPage>(dc, INDEX_DrvSendPage);
  return send == nullptr ? TRUE : send(surface_of(dc));
}

BOOL end_driver_document(PrinterDc& dc, FLONG flags) {
  const auto end = driver_hook<PFN_DrvEndDoc>(dc, INDEX_DrvEndDoc);
  return end == nullptr ? TRUE : end(surface_of(dc), flags);
}

void abort_document(PrinterDc& dc) {
  const DWORD error = GetLastError();
  forget_journal(dc);
  end_driver_document(dc, ED_ABORTDOC);
  AbortPrinter(dc.printer);
  dc.state = DocumentState::None;
  dc.job_id = 0;
  dc.document_name.clear();
  dc.lost_page_error = ERROR_SUCCESS;
  SetLastError(error);
}

}  // namespace

void end_document_for_delete(PrinterDc& dc) {
  if (dc.state != DocumentState::None) abort_document(dc);
}

}  // namespace winplat::gdi

// ---- Exports -------------------------------------------------------------------------------

using winplat::gdi::DocumentState;
using winplat::kernel::CallerError;

// The document and page calls hand steps to the driver; one that succeeds leaves the caller's
// last error as it was, whatever the driver's own successful calls set.

extern "C" WINPLAT_EXPORT int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi) {
  const CallerError caller;
  winplat::gdi::LockedDc locked;
  if (!winplat::gdi::lock_dc(hdc, locked)) return SP_ERROR;
  winplat::gdi::PrinterDc& dc = *locked.dc;
  if (lpdi == nullptr || dc.state != DocumentState::None) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  std::u16string name;
  if (lpdi->lpszDocName != nullptr) {
    // Document names are short; an unterminated one is cut where the spooler would stop.
    for (std::size_t i = 0; i < 32767 && lpdi->lpszDocName[i] != 0; ++i) name += lpdi->lpszDocName[i];
  }
  DOC_INFO_1W info{lpdi->lpszDocName != nullptr ? name.data() : nullptr, nullptr,
                   const_cast<LPWSTR>(lpdi->lpszDatatype)};
  const DWORD job = StartDocPrinterW(dc.printer, 1, reinterpret_cast<LPBYTE>(&info));
  if (job == 0) return SP_ERROR;
  const auto start = winplat::gdi::driver_hook<PFN_DrvStartDoc>(dc, INDEX_DrvStartDoc);
  SetLastError(ERROR_SUCCESS);
  if (start != nullptr &&
      !start(winplat::gdi::surface_of(dc), lpdi->lpszDocName != nullptr ? name.data() : nullptr, job)) {
    // The job never started for the driver: the spooler's job goes again.
    const DWORD error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_GEN_FAILURE;
    AbortPrinter(dc.printer);
    SetLastError(error);
    return SP_ERROR;
  }
  dc.state = DocumentState::Started;
  dc.job_id = job;
  dc.document_name = name;
  dc.lost_page_error = ERROR_SUCCESS;
  caller.kept_if(true);
  return static_cast<int>(job);
}

extern "C" WINPLAT_EXPORT int WINAPI StartPage(HDC hdc) {
  const CallerError caller;
  winplat::gdi::LockedDc locked;
  if (!winplat::gdi::lock_dc(hdc, locked)) return SP_ERROR;
  winplat::gdi::PrinterDc& dc = *locked.dc;
  if (dc.state != DocumentState::Started) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  const auto start = winplat::gdi::driver_hook<PFN_DrvStartPage>(dc, INDEX_DrvStartPage);
  if (start != nullptr && !start(winplat::gdi::surface_of(dc))) return SP_ERROR;
  dc.state = DocumentState::InPage;
  caller.kept_if(true);
  return 1;
}

extern "C" WINPLAT_EXPORT int WINAPI EndPage(HDC hdc) {
  const CallerError caller;
  winplat::gdi::LockedDc locked;
  if (!winplat::gdi::lock_dc(hdc, locked)) return SP_ERROR;
  winplat::gdi::PrinterDc& dc = *locked.dc;
  if (dc.state != DocumentState::InPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  if (caller.kept_if(winplat::gdi::send_page(dc))) return 1;
  if (dc.lost_page_error == ERROR_SUCCESS) {
    dc.lost_page_error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_GEN_FAILURE;
  }
  return SP_ERROR;
}

extern "C" WINPLAT_EXPORT int WINAPI EndDoc(HDC hdc) {
  const CallerError caller;
  winplat::gdi::LockedDc locked;
  if (!winplat::gdi::lock_dc(hdc, locked)) return SP_ERROR;
  winplat::gdi::PrinterDc& dc = *locked.dc;
  if (dc.state == DocumentState::None) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  // A page still open is sent first, as EndPage would have. A document the driver could not send
  // whole (a page it could not send, or its end of the document failing) is taken out of the
  // queue, as AbortDoc takes it, whatever it wrote: the printer never takes it for a finished
  // one, no failed job is left behind, and the failure reaches the application.
  DWORD error = dc.lost_page_error;
  bool sent = error == ERROR_SUCCESS;
  if (dc.state == DocumentState::InPage && !winplat::gdi::send_page(dc)) {
    sent = false;
    error = GetLastError();
  }
  SetLastError(ERROR_SUCCESS);
  const bool ended = winplat::gdi::end_driver_document(dc, 0) != FALSE;
  if (error == ERROR_SUCCESS) error = GetLastError();
  dc.state = DocumentState::None;
  dc.job_id = 0;
  dc.document_name.clear();
  dc.lost_page_error = ERROR_SUCCESS;
  if (sent && ended) {
    if (caller.kept_if(EndDocPrinter(dc.printer) != FALSE)) return 1;
    error = GetLastError();
  } else {
    AbortPrinter(dc.printer);
  }
  SetLastError(error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE);
  return SP_ERROR;
}

extern "C" WINPLAT_EXPORT int WINAPI AbortDoc(HDC hdc) {
  winplat::gdi::LockedDc locked;
  if (!winplat::gdi::lock_dc(hdc, locked)) return SP_ERROR;
  winplat::gdi::PrinterDc& dc = *locked.dc;
  if (dc.state == DocumentState::None) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  winplat::gdi::abort_document(dc);
  return 1;
}
