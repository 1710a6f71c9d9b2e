// File input and output of the stand-in OS. Paths are the old OS's paths (C:\dir\name),
// mapped case-insensitively into the machine root.
#pragma once

#include <winplat/types.h>

#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define INVALID_FILE_ATTRIBUTES (static_cast<DWORD>(-1))

// The file goes when its last handle closes (the name at once, on this platform).
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000

#define INVALID_FILE_SIZE (static_cast<DWORD>(0xFFFFFFFF))

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER (static_cast<DWORD>(-1))

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

// A point in time: 100-nanosecond intervals since 1 January 1601 (UTC).
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME* LPFILETIME;

// What GetFileInformationByHandle tells of an open file. The volume serial number and the file
// index together name one file of the machine: two handles on the same file give the same pair.
struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;

// What FindFirstFileW and FindNextFileW tell of each file or folder they find.
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;
static_assert(sizeof(WIN32_FIND_DATAW) == 592);
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == 44);

// The 8-bit file calls: a file handle as an int, names in the ANSI code page.
typedef int HFILE;
#define HFILE_ERROR (static_cast<HFILE>(-1))

// _lopen's mode: one access mode ORed with one share mode. _lopen never creates nor
// truncates a file, whatever the access.
#define OF_READ 0x00000000
#define OF_WRITE 0x00000001
#define OF_READWRITE 0x00000002
#define OF_SHARE_COMPAT 0x00000000
#define OF_SHARE_EXCLUSIVE 0x00000010
#define OF_SHARE_DENY_WRITE 0x00000020
#define OF_SHARE_DENY_READ 0x00000030
#define OF_SHARE_DENY_NONE 0x00000040

// MoveFileExW's flags. Delayed moves (at the next start of the system) are not offered.
#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008
#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif

extern "C" {
WINPLAT_EXPORT HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                         LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                         DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
WINPLAT_EXPORT BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                    LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
WINPLAT_EXPORT BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                     LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
WINPLAT_EXPORT DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                           DWORD dwMoveMethod);
WINPLAT_EXPORT DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
WINPLAT_EXPORT BOOL WINAPI CloseHandle(HANDLE hObject);
// The file's marks (as GetFileAttributesW gives them for the name it was opened by), times, size,
// links and identity, as they are now: a handle keeps its file when the name is given to another.
// A creation time the host does not keep is zero.
WINPLAT_EXPORT BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
// Byte-range locks, always exclusive and never waiting: a range locked through one handle cannot
// be locked through another (of this process or any other), nor again through the same one,
// until it is unlocked or its handle closes; the locks of a process that ends go with it. A range
// may lie past the end of the file. The handle needs GENERIC_READ or GENERIC_WRITE access. A
// range that overlaps a locked one fails with ERROR_LOCK_VIOLATION; a range of no bytes is not
// taken (ERROR_INVALID_PARAMETER). Locks here keep out other locks only: reads and writes
// through other handles are not stopped. UnlockFile takes exactly a range this handle locked
// (ERROR_NOT_LOCKED otherwise).
WINPLAT_EXPORT BOOL WINAPI LockFile(HANDLE hFile, DWORD dwFileOffsetLow, DWORD dwFileOffsetHigh,
                                    DWORD nNumberOfBytesToLockLow, DWORD nNumberOfBytesToLockHigh);
WINPLAT_EXPORT BOOL WINAPI UnlockFile(HANDLE hFile, DWORD dwFileOffsetLow, DWORD dwFileOffsetHigh,
                                      DWORD nNumberOfBytesToUnlockLow, DWORD nNumberOfBytesToUnlockHigh);
WINPLAT_EXPORT BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);
WINPLAT_EXPORT BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
WINPLAT_EXPORT BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName);
WINPLAT_EXPORT DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);
// Renames a file, also over an existing one with MOVEFILE_REPLACE_EXISTING (in one step: a
// reader sees the old file or the new one, never neither). To another drive only with
// MOVEFILE_COPY_ALLOWED. Folders are not moved (ERROR_ACCESS_DENIED). The file's marks and
// access list go with it, as the OS keeps a file's security through a move within a volume
// (a list it inherited included); to another drive it takes its new folder's list.
WINPLAT_EXPORT BOOL WINAPI MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);

// ---- Finding files ---------------------------------------------------------------------------
// The files and folders of one folder whose names match the last part of lpFileName, in the
// order of their names, by the OS's rules and without regard to case: "*" stands for any run of
// characters and "?" for one other than a dot (or none before a dot or at the end), and a "."
// before a wildcard also matches the end of a name, so "*.*" finds every name ("." and ".." are
// not listed; names have no short forms to match). Names
// come back as the folder holds them, in lower case. FindFirstFileW gives INVALID_HANDLE_VALUE
// with ERROR_FILE_NOT_FOUND when no name matches (ERROR_PATH_NOT_FOUND without the folder);
// FindNextFileW FALSE with ERROR_NO_MORE_FILES after the last. The names are those the folder
// held at FindFirstFileW; one removed since is passed over.
WINPLAT_EXPORT HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
WINPLAT_EXPORT BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
WINPLAT_EXPORT BOOL WINAPI FindClose(HANDLE hFindFile);

// ---- The 8-bit file calls ---------------------------------------------------------------
// HFILE_ERROR on failure, with the last error set. _lread and _lwrite return the bytes
// moved (fewer than asked at the end of the file), or HFILE_ERROR as a UINT; _lclose 0.
// _lwrite of zero bytes writes nothing and returns 0 (it does not cut the file there).
WINPLAT_EXPORT HFILE WINAPI _lopen(LPCSTR lpPathName, int iReadWrite);
WINPLAT_EXPORT UINT WINAPI _lread(HFILE hFile, LPVOID lpBuffer, UINT uBytes);
// Moves the file position (origin FILE_BEGIN, FILE_CURRENT or FILE_END); the new position.
WINPLAT_EXPORT LONG WINAPI _llseek(HFILE hFile, LONG lOffset, int iOrigin);
WINPLAT_EXPORT UINT WINAPI _lwrite(HFILE hFile, LPCSTR lpBuffer, UINT uBytes);
WINPLAT_EXPORT HFILE WINAPI _lclose(HFILE hFile);
}
