// The spooler's mirror of each printer in the registry: HKLM
// SYSTEM\CurrentControlSet\Control\Print\Printers\<name> with "Printer Driver" (REG_SZ) and
// "Attributes", "Priority", "Default Priority", "StartTime" (REG_DWORD), as programs that read
// a printer's driver name from there expect.
#pragma once

#include <string_view>

namespace winplat::spooler {

inline constexpr char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";

// False when the key cannot be written.
bool mirror_printer_in_registry(std::u16string_view printer, std::u16string_view driver);

}  // namespace winplat::spooler
