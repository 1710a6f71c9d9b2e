// The operating-system version the machine root's configuration names (5.0, 5.1 ...), so that
// tests can run the system as it would run on either release.
#include "root/machine.h"

#include <winplat/kernel.h>

#include <cstring>

namespace {

// The release build of each version the system was shipped for; 0 for others.
DWORD build_of(DWORD major, DWORD minor) {
  if (major == 5 && minor == 0) return 2195;
  if (major == 5 && minor == 1) return 2600;
  if (major == 5 && minor == 2) return 3790;
  return 0;
}

}  // namespace

// ---- Exports -----------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
  if (lpVersionInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Without a machine root the defaults of a fresh configuration hold.
  const auto* machine = winplat::root::current_machine();
  const winplat::root::Machine defaults;
  const DWORD major = machine != nullptr ? machine->major_version : defaults.major_version;
  const DWORD minor = machine != nullptr ? machine->minor_version : defaults.minor_version;

  std::memset(reinterpret_cast<BYTE*>(lpVersionInformation) + sizeof(DWORD), 0, size - sizeof(DWORD));
  lpVersionInformation->dwMajorVersion = major;
  lpVersionInformation->dwMinorVersion = minor;
  lpVersionInformation->dwBuildNumber = build_of(major, minor);
  lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return TRUE;
}
