// The printers' registry mirror (see printer_registry.h).
#include "spooler/printer_registry.h"

#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/spooler.h>

#include <string>

namespace winplat::spooler {

namespace {

// Writes the value as four little-endian bytes on any host, so 0x00000102 is stored as 02 01 00
// 00, the byte order REG_DWORD defines.
bool set_dword(HKEY key, const char16_t* name, DWORD value) {
  BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                   static_cast<BYTE>(value >> 24)};
  return RegSetValueExW(key, name, 0, REG_DWORD, bytes, 4) == ERROR_SUCCESS;
}

}  // namespace

bool mirror_printer_in_registry(std::u16string_view printer, std::u16string_view driver) {
  // The prefix ends with a backslash, so appending the name gives the printer's own subkey.
  const std::u16string path = std::u16string(kPrintersKey) + std::u16string(printer);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  std::u16string driver_text(driver);
  const auto* bytes = reinterpret_cast<const BYTE*>(driver_text.c_str());
  // The size counts the terminator: a driver named "HP" takes (2 + 1) * 2 = 6 bytes.
  bool written = RegSetValueExW(key, u"Printer Driver", 0, REG_SZ, bytes,
                                static_cast<DWORD>((driver_text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
  // set_dword is called before the && test, so every value is still written after an earlier
  // failure, and the result is false if any write failed.
  written = set_dword(key, u"Attributes", PRINTER_ATTRIBUTE_LOCAL) && written;
  written = set_dword(key, u"Priority", 1) && written;
  written = set_dword(key, u"Default Priority", 0) && written;
  written = set_dword(key, u"StartTime", 0) && written;
  RegCloseKey(key);
  return written;
}

}  // namespace winplat::spooler
