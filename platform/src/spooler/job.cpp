// Print jobs: StartDocPrinterW, WritePrinter, EndDocPrinter, AbortPrinter. A job's bytes
// land in its own file in the printer's folder, where tests and tools read them back.
#include "spooler/printer_object.h"

#include "common/text.h"
#include "spooler/printer_info.h"
#include "spooler/spool_layout.h"
#include "testing_control/fault_state.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>

#include <unistd.h>

#include <cerrno>

namespace winplat::spooler {

namespace {

// Builds the job's info record as three newline-terminated key=value lines with the state last,
// e.g. "document=Report\ndatatype=RAW\nstate=spooling\n"; text::to_utf8 converts the two names.
std::string job_info(std::u16string_view document, std::u16string_view datatype, const char* state) {
  return "document=" + text::to_utf8(document) + "\ndatatype=" + text::to_utf8(datatype) + "\nstate=" + state + "\n";
}

// Setting the descriptor to -1 after closing makes a second call, or PrinterObject's destructor,
// skip the close instead of closing a descriptor number twice.
void close_job_file(PrinterObject& printer) {
  if (printer.job_descriptor >= 0) ::close(printer.job_descriptor);
  printer.job_descriptor = -1;
}

// The job file is closed before the info is rewritten. rfind picks the last "state=spooling"
// because the state line is written last, so a document name that contains those words is left
// untouched. If the line is not there, the info is written back unchanged. Clearing job_id lets
// the handle start another document.
void finish_document(PrinterObject& printer, const std::string& new_state) {
  close_job_file(printer);
  const auto info_file = job_info_file(printer.folder, printer.job_id);
  std::string info = read_text_file(info_file);
  const std::string spooling = "state=spooling";
  const auto state = info.rfind(spooling);
  if (state != std::string::npos) info.replace(state, spooling.size(), "state=" + new_state);
  write_text_file(info_file, info);
  printer.job_id = 0;
}

}  // namespace

void end_document(PrinterObject& printer) { finish_document(printer, "complete"); }

void hold_document(PrinterObject& printer) { finish_document(printer, "held"); }

}  // namespace winplat::spooler

// ---- Exports -----------------------------------------------------------------------------

using winplat::spooler::PrinterObject;

// A handle carries at most one document at a time. On success the new job id is the return value,
// and 0 means failure with the last error set.
extern "C" DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  auto* printer = winplat::kernel::find<PrinterObject>(hPrinter);
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  if (pDocInfo == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (printer->job_id != 0) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return 0;
  }
  const auto* info = reinterpret_cast<const DOC_INFO_1W*>(pDocInfo);
  std::error_code error;
  // A failure to create the folder is ignored here; create_job then fails and that is reported as
  // ERROR_ACCESS_DENIED.
  std::filesystem::create_directories(printer->folder / "jobs", error);
  const auto [job_id, descriptor] = winplat::spooler::create_job(printer->folder);
  if (job_id == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  // The info starts in state "spooling", which finish_document later replaces with "complete" or
  // "held".
  winplat::spooler::write_text_file(
      winplat::spooler::job_info_file(printer->folder, job_id),
      winplat::spooler::job_info(winplat::text::view_of(info->pDocName), winplat::text::view_of(info->pDatatype),
                                 "spooling"));
  // The handle takes the job only after its info file exists, so the other calls never see a job
  // without one.
  printer->job_id = job_id;
  printer->job_descriptor = descriptor;
  return job_id;
}

extern "C" BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
  auto* printer = winplat::kernel::find<PrinterObject>(hPrinter);
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (printer->job_id == 0) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  // With mismatched documents held, a job the driver says the printer cannot print is held,
  // not handed to the printer; otherwise the driver is not asked (nor its library loaded).
  const bool hold_mismatched =
      (winplat::spooler::read_printer_attributes(printer->folder) & PRINTER_ATTRIBUTE_ENABLE_DEVQ) != 0;
  // If the driver rejects the job, it is held and the call still succeeds. Nothing is written to
  // the printer in either case.
  if (hold_mismatched && !winplat::spooler::query_print(*printer, hPrinter)) {
    winplat::spooler::hold_document(*printer);
    return TRUE;
  }
  winplat::spooler::end_document(*printer);
  return TRUE;
}

extern "C" BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
  auto* printer = winplat::kernel::find<PrinterObject>(hPrinter);
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (printer->job_id == 0) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  // An aborted job leaves the queue with everything it spooled.
  winplat::spooler::close_job_file(*printer);
  // Removal errors are ignored, and the job is cleared whether or not its files went away.
  std::error_code error;
  std::filesystem::remove(winplat::spooler::job_file(printer->folder, printer->job_id), error);
  std::filesystem::remove(winplat::spooler::job_info_file(printer->folder, printer->job_id), error);
  printer->job_id = 0;
  return TRUE;
}

// *pcWritten is zeroed first, before the fault check and the handle check, so every early failure
// reports 0 bytes when the pointer is given.
extern "C" BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  if (pcWritten != nullptr) *pcWritten = 0;
  if (winplat::faults::call_fails(winplat::testing::Fault::WritePrinter)) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  auto* printer = winplat::kernel::find<PrinterObject>(hPrinter);
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (pcWritten == nullptr || (pBuf == nullptr && cbBuf > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (printer->job_id == 0) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  const auto* bytes = static_cast<const BYTE*>(pBuf);
  DWORD done = 0;
  // write may take only part of the buffer. For example, cbBuf 1000 with writes of 600 and then
  // 400 loops twice. EINTR retries the same range, and cbBuf 0 skips the loop and succeeds.
  while (done < cbBuf) {
    const ssize_t put = ::write(printer->job_descriptor, bytes + done, cbBuf - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      // On a failed write, the count reports the bytes that already reached the job file.
      SetLastError(ERROR_WRITE_FAULT);
      *pcWritten = done;
      return FALSE;
    }
    done += static_cast<DWORD>(put);
  }
  *pcWritten = done;
  return TRUE;
}
