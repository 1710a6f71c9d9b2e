// An open printer handle and the job it is spooling.
#pragma once

#include "kernel/handles.h"

#include <filesystem>
#include <string>

namespace winplat::spooler {

struct PrinterObject : kernel::Object {
  static constexpr kernel::ObjectKind kind_tag = kernel::ObjectKind::Printer;

  PrinterObject() : kernel::Object(kind_tag) {}
  ~PrinterObject() override;

  std::u16string name;
  std::filesystem::path folder;
  DWORD access = 0;  // the rights granted when the handle was opened
  DWORD job_id = 0;  // 0: no document started
  int job_descriptor = -1;
  bool counted = false;  // among the printer's open handles, which hold its user-interface library
};

// Ends the handle's document: its file is closed and the job marked complete, ready for the
// printer.
void end_document(PrinterObject& printer);
// Ends the handle's document as held: complete, but kept from the printer.
void hold_document(PrinterObject& printer);
// Asks the printer's user-interface library whether the printer can print a job with its
// stored DEVMODE (DevQueryPrintEx, as the spooler asks before it schedules a job). True when
// the library says so, has no such export or cannot be loaded.
bool query_print(PrinterObject& printer, HANDLE handle);

}  // namespace winplat::spooler
