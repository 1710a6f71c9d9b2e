// System facts from the machine root's configuration: the system and Windows directories and
// the user's name.
#include "common/text.h"
#include "root/machine.h"

#include <winplat/kernel.h>

// ---- Exports -----------------------------------------------------------------------------

extern "C" UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  // Without a machine root there is no configured directory, so the call fails with
  // ERROR_PATH_NOT_FOUND before the buffer is touched.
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

extern "C" BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
  // A null buffer is accepted only with a size of 0, which lets a caller ask for the length it
  // needs.
  if (pcbBuffer == nullptr || (lpBuffer == nullptr && *pcbBuffer > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* machine = winplat::root::current_machine();
  if (machine == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const std::u16string& name = machine->user_name;
  // The count is in UTF-16 units and includes the terminator: a name "ab" needs 3.
  const auto needed = static_cast<DWORD>(name.size() + 1);
  // A short buffer gets the needed count back and nothing is copied.
  if (*pcbBuffer < needed) {
    *pcbBuffer = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // std::u16string::copy writes no terminator, so one is stored after the name.
  name.copy(lpBuffer, name.size());
  lpBuffer[name.size()] = 0;
  *pcbBuffer = needed;
  return TRUE;
}
