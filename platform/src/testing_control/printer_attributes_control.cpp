// Control call behind the printer-attributes test helper (winplat/testing/system.h): the
// attributes GetPrinterW reports are kept in the printer's folder, in a file of their own.
#include "spooler/printer_info.h"
#include "spooler/spool_layout.h"

#include <winplat/testing/system.h>

#include <string>

namespace winplat::testing {

WINPLAT_EXPORT bool set_printer_attributes_in_root(const std::filesystem::path& host_root, std::u16string_view printer,
                                                   DWORD attributes) {
  const auto folder = spooler::printer_folder(host_root, printer);
  if (!folder || !std::filesystem::exists(*folder / "printer.conf")) return false;
  return spooler::write_text_file(*folder / spooler::attributes_file_name, std::to_string(attributes) + "\n");
}

}  // namespace winplat::testing
