// The engine's reads outside the DEVMODE, through the readers a caller installed or the platform.
#include "rules/outside_reads.h"

#include <winplat/ini.h>
#include <winplat/spooler.h>

namespace uirules {

namespace {

// The readers every read below consults; null until a table is installed, and null again sends
// each read to the platform's own call.
const OutsideReaders* installed = nullptr;

}  // namespace

// Only the pointer is kept, not a copy of the table, so the table must stay valid until another
// table, or null, replaces it.
void install_outside_readers(const OutsideReaders* readers) { installed = readers; }

const OutsideReaders* installed_outside_readers() { return installed; }

// Each read checks the pointer at call time, so a newly installed table answers from the next read
// on. Arguments and results pass through unchanged.
BOOL read_printer_record(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (installed != nullptr) return installed->get_printer(printer, level, buffer, size, needed);
  return GetPrinterW(printer, level, buffer, size, needed);
}

DWORD read_printer_data(HANDLE printer, LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
  if (installed != nullptr) return installed->get_printer_data(printer, name, type, data, size, needed);
  return GetPrinterDataW(printer, name, type, data, size, needed);
}

UINT read_profile_int(LPCWSTR section, LPCWSTR key, INT default_value, LPCWSTR path) {
  if (installed != nullptr) return installed->get_profile_int(section, key, default_value, path);
  return GetPrivateProfileIntW(section, key, default_value, path);
}

// The caller's buffer and size go to the installed reader as given.
DWORD read_profile_string(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR out, DWORD size, LPCWSTR path) {
  if (installed != nullptr) return installed->get_profile_string(section, key, default_value, out, size, path);
  return GetPrivateProfileStringW(section, key, default_value, out, size, path);
}

}  // namespace uirules
