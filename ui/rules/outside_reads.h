// The engine's reads of what lies outside the DEVMODE: the printer's level-2 record, its printer
// data, the first bytes of the state and switch files and the user code in qumoc.ini.
//
// Applications call the user interface's DocumentProperties for every job and every settings
// query, and within one such call the merge runs twice beside the interface's own reads of the same
// values. The interface installs readers of its own for the length of the call, which answer a
// value read earlier in the call from that read; without them each read is the platform's call.
#pragma once

#include "rules/state_files.h"

#include <winplat/types.h>

namespace uirules {

struct OutsideReaders {
  // As GetPrinterW and GetPrinterDataW.
  BOOL (*get_printer)(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
  DWORD (*get_printer_data)(HANDLE printer, LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed);
  // As transfer_file_start_on_disk; it also sees the writes, so that no read is answered from
  // before a write of the same file.
  INT (*transfer_file_start)(const WCHAR* path, void* buffer, INT count, FileAccess access);
  // As GetPrivateProfileIntW and GetPrivateProfileStringW.
  UINT (*get_profile_int)(LPCWSTR section, LPCWSTR key, INT default_value, LPCWSTR path);
  DWORD (*get_profile_string)(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR out, DWORD size,
                              LPCWSTR path);
};

// The readers every read below goes through until they are replaced (null: the platform's own
// calls). The hosts call the driver from one thread.
void install_outside_readers(const OutsideReaders* readers);
const OutsideReaders* installed_outside_readers();

BOOL read_printer_record(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
DWORD read_printer_data(HANDLE printer, LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed);
UINT read_profile_int(LPCWSTR section, LPCWSTR key, INT default_value, LPCWSTR path);
DWORD read_profile_string(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR out, DWORD size, LPCWSTR path);

}  // namespace uirules
