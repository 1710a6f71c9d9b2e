// Printer handles: OpenPrinterW and ClosePrinter.
#include "spooler/printer_object.h"

#include "root/machine.h"
#include "spooler/printer_security.h"
#include "spooler/spool_layout.h"
#include "spooler/ui_library.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>

#include <unistd.h>

#include <filesystem>

namespace winplat::spooler {

// A job still open at destruction only has its descriptor closed; its state stays "spooling". The
// `counted` flag makes only handles that were counted uncount themselves.
PrinterObject::~PrinterObject() {
  if (job_descriptor >= 0) ::close(job_descriptor);
  if (counted) count_printer_handle_closed(folder);
}

}  // namespace winplat::spooler

// ---- Exports -----------------------------------------------------------------------------

extern "C" BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
  if (phPrinter == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phPrinter = nullptr;
  const auto* machine = winplat::root::current_machine();
  if (pPrinterName == nullptr || machine == nullptr) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  // Printer names are short; measuring stops past the longest one the OS allows.
  std::size_t length = 0;
  while (length <= MAX_PATH && pPrinterName[length] != 0) ++length;
  // Measuring stops at MAX_PATH + 1 characters, and a name that long is looked up cut to that
  // length.
  const std::u16string_view name(pPrinterName, length);
  const auto folder = winplat::spooler::printer_folder(machine->host_root, name);
  std::error_code error;
  // A printer exists only when its folder resolves and holds a regular printer.conf.
  if (!folder || !std::filesystem::is_regular_file(*folder / "printer.conf", error)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  // The handle gets what was asked for, or without a request all that the user may have.
  const DWORD granted = winplat::spooler::access_granted(*folder);
  const DWORD requested = pDefault != nullptr ? pDefault->DesiredAccess : 0;
  // For example, a folder granting only PRINTER_ACCESS_USE denies a request for
  // PRINTER_ACCESS_ADMINISTER. A grant of 0 denies even a handle that asks for nothing.
  if ((requested & ~granted) != 0 || granted == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  auto printer = std::make_unique<winplat::spooler::PrinterObject>();
  printer->name = std::u16string(name);
  printer->folder = *folder;
  printer->access = requested != 0 ? requested : granted;
  winplat::spooler::count_printer_handle_opened(printer->folder);
  // `counted` is set right after counting so the destructor's decrement pairs with exactly this
  // increment.
  printer->counted = true;
  *phPrinter = winplat::kernel::insert_object(std::move(printer));
  return TRUE;
}

extern "C" BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
  // remove_object hands back ownership, and the object is destroyed when this function returns.
  auto printer = winplat::kernel::remove_object(hPrinter, winplat::kernel::ObjectKind::Printer);
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A document still open is ended, not lost.
  auto& open = static_cast<winplat::spooler::PrinterObject&>(*printer);
  // end_document runs while the object is still alive, marking the job complete before the
  // destructor would close its descriptor.
  if (open.job_id != 0) winplat::spooler::end_document(open);
  return TRUE;
}
