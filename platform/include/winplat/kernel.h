// Kernel services of the stand-in OS: global memory, last error, system facts, debug output.
#pragma once

#include <winplat/types.h>

// ---- Global memory -------------------------------------------------------------------
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

extern "C" {
WINPLAT_EXPORT HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
WINPLAT_EXPORT HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
WINPLAT_EXPORT LPVOID WINAPI GlobalLock(HGLOBAL hMem);
WINPLAT_EXPORT BOOL WINAPI GlobalUnlock(HGLOBAL hMem);
// A block made larger or smaller, its contents kept up to the smaller size (bytes added are zero
// with GMEM_ZEROINIT). A movable block keeps its handle; a fixed one, or a locked movable one, is
// moved only with GMEM_MOVEABLE and then gets a new handle. NULL, with the block unchanged, when
// it cannot be done.
WINPLAT_EXPORT HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags);
WINPLAT_EXPORT SIZE_T WINAPI GlobalSize(HGLOBAL hMem);

// ---- Errors ----------------------------------------------------------------------------
WINPLAT_EXPORT DWORD WINAPI GetLastError();
WINPLAT_EXPORT void WINAPI SetLastError(DWORD dwErrCode);

// ---- System facts (from the machine root's config) -------------------------------------
WINPLAT_EXPORT UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
WINPLAT_EXPORT UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
// The name of the user the process runs as (the machine config's user_name, "Administrator"
// by default). *pcbBuffer is the buffer's size in characters; on success it becomes the
// length with the terminator. A buffer too small: FALSE, ERROR_INSUFFICIENT_BUFFER and the
// size needed.
WINPLAT_EXPORT BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);
}

// ---- Operating-system version (from the machine root's config) --------------------------
#define VER_PLATFORM_WIN32_NT 2

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;  // set by the caller: the size of this record or of the EX one
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};

static_assert(sizeof(OSVERSIONINFOW) == 276 && sizeof(OSVERSIONINFOEXW) == 284);

extern "C" {
// Fills the record whose size the caller set in dwOSVersionInfoSize (either form); FALSE with
// ERROR_INSUFFICIENT_BUFFER for any other size, ERROR_INVALID_PARAMETER without a record.
WINPLAT_EXPORT BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);

// ---- Debug output: captured by the platform so tests can read the lines back ------------
// Formats as printf does; %ls takes a UTF-16 (WCHAR) string, %s an 8-bit one.
WINPLAT_EXPORT ULONG WINAPIV DbgPrint(PCSTR Format, ...);

// ---- Library entry --------------------------------------------------------------------
WINPLAT_EXPORT BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

// ---- Arithmetic and string lengths -----------------------------------------------------
// number * numerator / denominator with a 64-bit product, rounded half away from zero; -1 when
// the denominator is 0 or the result does not fit 32 bits.
WINPLAT_EXPORT int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);
// The units before the terminating NUL; 0 for NULL.
WINPLAT_EXPORT int WINAPI lstrlenW(LPCWSTR lpString);
}

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Error codes the system and the platform report.
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_FAULT 29L
#define ERROR_READ_FAULT 30L
#define ERROR_GEN_FAILURE 31L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_LOCK_VIOLATION 33L
#define ERROR_HANDLE_EOF 38L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_BAD_NETPATH 53L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_INVALID_LEVEL 124L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_PROC_NOT_FOUND 127L
#define ERROR_NEGATIVE_SEEK 131L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_NOT_LOCKED 158L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_BAD_EXE_FORMAT 193L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_DIRECTORY 267L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_DLL_INIT_FAILED 1114L
#define ERROR_CANCELLED 1223L
#define ERROR_INVALID_PRINTER_NAME 1801L
#define ERROR_INVALID_PROFILE 2011L
#define ERROR_INVALID_TRANSFORM 2020L
#define ERROR_BAD_DRIVER_LEVEL 119L
#define ERROR_INVALID_PRINTER_STATE 1906L
#define ERROR_SPL_NO_STARTDOC 3003L
