// Processes of the stand-in OS: CreateProcessW runs an executable file of the machine root (a
// script or program installed under an OS path), in the mapped current directory, with the
// machine root in its environment; the handles are waited on and closed as on the OS. Every
// start and end is journaled, so tests can read which programs ran, where, and in what order.
#pragma once

#include <winplat/files.h>
#include <winplat/kernel.h>
#include <winplat/types.h>

#define STARTF_USESHOWWINDOW 0x00000001
#define SW_HIDE 0
#define SW_SHOWNORMAL 1

#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED 0xFFFFFFFF
#define STILL_ACTIVE 0x00000103L

// A native record: its pointers keep their size; on the old 32-bit platform it was 68 bytes.
struct STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
typedef STARTUPINFOW* LPSTARTUPINFOW;

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

extern "C" {
// Starts lpApplicationName (a full OS path; NULL: the first word of lpCommandLine). The
// program gets the rest of the command line as its arguments and lpCurrentDirectory (NULL:
// the caller's, C:\) as its folder. Fails with ERROR_FILE_NOT_FOUND for a missing program,
// ERROR_ACCESS_DENIED for one that is not executable, ERROR_DIRECTORY for a missing folder.
// Both handles of lpProcessInformation must be closed with CloseHandle.
WINPLAT_EXPORT BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                                          LPSECURITY_ATTRIBUTES lpProcessAttributes,
                                          LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                                          DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                                          LPSTARTUPINFOW lpStartupInfo, LPPROCESS_INFORMATION lpProcessInformation);
// On a process or its thread handle: WAIT_OBJECT_0 once it has ended, WAIT_TIMEOUT while it
// runs after dwMilliseconds; WAIT_FAILED with ERROR_INVALID_HANDLE for other handles.
WINPLAT_EXPORT DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// The exit code, or STILL_ACTIVE while the process runs.
WINPLAT_EXPORT BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
}
