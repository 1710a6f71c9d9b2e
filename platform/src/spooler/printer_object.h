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
  DWORD job_id = 0;  // 0: no document started
  int job_descriptor = -1;
};

// Ends the handle's document: its file is closed and the job marked complete.
void end_document(PrinterObject& printer);

}  // namespace winplat::spooler
