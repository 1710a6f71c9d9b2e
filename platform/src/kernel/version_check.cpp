// GetVersion and the conditional version test. The release comes from the machine root's
// configuration (major_version, minor_version); the suite from its terminal_services key
// (1: the machine runs Terminal Services), so tests can run the system on either kind of
// machine.
#include "root/machine.h"

#include <winplat/version.h>

namespace {

struct RunningSystem {
  DWORD major = 5;
  DWORD minor = 1;
  DWORD build = 0;
  WORD suites = 0;
};

DWORD build_of(DWORD major, DWORD minor) {
  if (major == 5 && minor == 0) return 2195;
  if (major == 5 && minor == 1) return 2600;
  if (major == 5 && minor == 2) return 3790;
  if (major == 4 && minor == 0) return 1381;
  return 0;
}

RunningSystem running_system() {
  RunningSystem system;
  if (const auto* machine = winplat::root::current_machine(); machine != nullptr) {
    system.major = machine->major_version;
    system.minor = machine->minor_version;
    const auto found = machine->values.find("terminal_services");
    if (found != machine->values.end() && found->second == "1") system.suites |= VER_SUITE_TERMINAL;
  }
  system.build = build_of(system.major, system.minor);
  return system;
}

// The three condition bits of a member: bit n of the type mask owns bits 3n..3n+2.
BYTE condition_of(DWORDLONG mask, DWORD type_bit) {
  int index = 0;
  while (index < 32 && (type_bit >> index) != 1) ++index;
  return static_cast<BYTE>((mask >> (3 * index)) & 7);
}

bool compare(DWORD actual, DWORD wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    default: return false;
  }
}

// The release members are compared as one ordered value, as the OS does when both are asked
// for: major first, minor only between equal majors, under the major's condition.
bool compare_release(const RunningSystem& system, const OSVERSIONINFOEXW& wanted, DWORD type_mask,
                     DWORDLONG conditions) {
  const bool has_major = (type_mask & VER_MAJORVERSION) != 0;
  const bool has_minor = (type_mask & VER_MINORVERSION) != 0;
  if (has_major && has_minor) {
    const DWORD actual = (system.major << 16) | (system.minor & 0xFFFF);
    const DWORD asked = (wanted.dwMajorVersion << 16) | (wanted.dwMinorVersion & 0xFFFF);
    return compare(actual, asked, condition_of(conditions, VER_MAJORVERSION));
  }
  if (has_major) return compare(system.major, wanted.dwMajorVersion, condition_of(conditions, VER_MAJORVERSION));
  if (has_minor) return compare(system.minor, wanted.dwMinorVersion, condition_of(conditions, VER_MINORVERSION));
  return true;
}

}  // namespace

// ---- Exports -----------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT DWORD WINAPI GetVersion() {
  const RunningSystem system = running_system();
  return (system.build << 16) | ((system.minor & 0xFF) << 8) | (system.major & 0xFF);
}

extern "C" WINPLAT_EXPORT DWORDLONG WINAPI VerSetConditionMask(DWORDLONG ConditionMask, DWORD TypeMask,
                                                               BYTE Condition) {
  if (TypeMask == 0 || (TypeMask & (TypeMask - 1)) != 0) return ConditionMask;
  int index = 0;
  while ((TypeMask >> index) != 1) ++index;
  const DWORDLONG shift = static_cast<DWORDLONG>(3 * index);
  return (ConditionMask & ~(DWORDLONG{7} << shift)) | (static_cast<DWORDLONG>(Condition & 7) << shift);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW lpVersionInformation, DWORD dwTypeMask,
                                                         DWORDLONG dwlConditionMask) {
  if (lpVersionInformation == nullptr || dwTypeMask == 0) {
    SetLastError(ERROR_BAD_ARGUMENTS);
    return FALSE;
  }
  for (DWORD bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1) {
    if ((dwTypeMask & bit) != 0 && condition_of(dwlConditionMask, bit) == 0) {
      SetLastError(ERROR_BAD_ARGUMENTS);
      return FALSE;
    }
  }
  const RunningSystem system = running_system();
  const OSVERSIONINFOEXW& wanted = *lpVersionInformation;
  bool met = compare_release(system, wanted, dwTypeMask, dwlConditionMask);
  if (met && (dwTypeMask & VER_BUILDNUMBER) != 0) {
    met = compare(system.build, wanted.dwBuildNumber, condition_of(dwlConditionMask, VER_BUILDNUMBER));
  }
  if (met && (dwTypeMask & VER_PLATFORMID) != 0) {
    met = compare(VER_PLATFORM_WIN32_NT, wanted.dwPlatformId, condition_of(dwlConditionMask, VER_PLATFORMID));
  }
  if (met && (dwTypeMask & VER_SUITENAME) != 0) {
    // VER_AND: every suite asked for is present; VER_OR: at least one.
    const WORD asked = wanted.wSuiteMask;
    const BYTE condition = condition_of(dwlConditionMask, VER_SUITENAME);
    if (condition == VER_AND) met = (system.suites & asked) == asked;
    else if (condition == VER_OR) met = (system.suites & asked) != 0;
    else met = false;
  }
  if (!met) SetLastError(ERROR_OLD_WIN_VERSION);
  return met ? TRUE : FALSE;
}
