// Where the back end keeps its temporary and spool files, and the printer's
// port name.
#pragma once

#include <winplat/types.h>

// The PDEV's buffers for the work folder and the port name: 512 bytes of wide
// text each.
constexpr DWORD kWorkFolderBytes = 512;
constexpr DWORD kPortNameBytes = 512;
// The port name keeps at most this many characters, then its terminator.
constexpr DWORD kPortNameLongest = 255;

// The work folder on the drive of the driver directory: its first three
// characters (drive letter, colon, backslash) followed by "_qumoc\", so
// C:\WINDOWS\system32\spool\... gives C:\_qumoc\. buffer_bytes is the size of
// out in bytes. NULL, out untouched, when either pointer is NULL, when the
// directory is not terminated within the buffer's characters or is shorter than
// its drive part, and when the buffer cannot hold the work folder.
LPWSTR TempDirPath(LPCWSTR driver_directory, LPWSTR out, DWORD buffer_bytes);

// The printer's port name from GetPrinterW level 2 into out, which holds
// kPortNameBytes: at most 255 characters, terminated. A printer whose record
// cannot be had gives an empty name; when memory for the record runs out, out
// is left as it was. Returns 0.
INT PortNameGet(HANDLE printer, LPWSTR out);
