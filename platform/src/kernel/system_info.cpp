// System facts from the machine root's configuration: the system and Windows directories.
#include "common/text.h"
#include "root/machine.h"

#include <winplat/kernel.h>

// ---- Exports -----------------------------------------------------------------------------

extern "C" UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  const auto* machine = winplat::root::current_machine();
  if (machine == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return winplat::text::copy_to_buffer(machine->system_directory, lpBuffer, uSize);
}

extern "C" UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  const auto* machine = winplat::root::current_machine();
  if (machine == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return winplat::text::copy_to_buffer(machine->windows_directory, lpBuffer, uSize);
}
