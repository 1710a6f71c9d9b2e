// The outside print-log library (zdrvlog.dll) as the graphics driver calls it: its info
// records, the three entry points, and the sizes the driver uses.
//
// The info record is an in-memory record between two libraries, so its pointers are native;
// the members the driver fills keep their order, and the library's own members are blocks
// that only the library reads and writes.
#pragma once

#include <winplat/types.h>

constexpr DWORD ZDRVLOG_VERSION_1 = 1;
constexpr DWORD ZDRVLOG_VERSION_2 = 2;
constexpr DWORD ZDRVLOG_PAPER_SIZES = 32;
constexpr DWORD ZDRVLOG_RESERVED_WORDS = 5;
// The formatted record's buffer as the driver hands it over.
constexpr DWORD ZDRVLOG_BUFFER_BYTES = 20480;

struct ZDRVLOG_FIELDS {
  LPSTR pszUserName;
  LPSTR pszLogName;
  LPSTR pszPrinterName;
  LPSTR pszDriverName;
  LPSTR pszPortName;
  LPSTR pszDocumentName;
  LPSTR pszPaperSizeName;
  DWORD dwPagesStarted;
  DWORD dwCopies;
  DWORD dwSheets;
  DWORD adwSheetsByPaper[ZDRVLOG_PAPER_SIZES];
  DWORD dwDuplex;
  DWORD dwNup;
  DWORD dwStaple;
  DWORD dwOption766;
  DWORD dwTonerSaving;
  DWORD dwColorPlanes;
  LPSTR pszUserId;
  LPSTR pszUserCode;
  DWORD dwSource;
  DWORD dwMedia;
  LPSTR pszTrackingId;
  DWORD adwReserved[ZDRVLOG_RESERVED_WORDS];
};

struct ZDRVLOG_INFO_V1 {
  DWORD dwHeader1;  // 0x3FFFFFFF
  DWORD dwHeader2;  // 0x007FFFFF
  BYTE abLibrary1[16];
  LPSTR pszComputerName;
  BYTE abLibrary2[148];
  ZDRVLOG_FIELDS fields;
};

struct ZDRVLOG_INFO_V2 {
  DWORD dwHeader1;  // 0xFFFFFFFF
  DWORD dwHeader2;  // 1
  DWORD dwHeader3;  // 0x03FFFFFF
  BYTE abLibrary1[16];
  LPSTR pszComputerName;
  BYTE abLibrary2[148];
  ZDRVLOG_FIELDS fields;
  LPSTR pszExtra;
  DWORD dwPosterSheets;
  LPVOID pLast;
};

// Prepares the info record of that version (the library's own members included); the other
// members are zero. dwArgument is 5 from the driver. 0, or -1 for an unknown version.
typedef INT(WINAPI* PFN_ZDrvLogInitializeInfo)(DWORD dwVersion, LPVOID pInfo, DWORD dwArgument);
// Formats the record into one line of text in pBuffer (cbBuffer bytes, terminated) and sets
// *pcbLength to its length. -1, with nothing written, for a record the library did not
// prepare, versions that differ, or a buffer too small (*pcbLength is then the size needed).
typedef INT(WINAPI* PFN_ZDrvLogFormatRecord)(DWORD dwVersion, DWORD dwInfoVersion, LPCVOID pInfo, LPSTR pBuffer,
                                              DWORD cbBuffer, LPDWORD pcbLength);
// Appends the formatted line to pszDirectory\pszFileName (8-bit paths in the ANSI code page),
// creating the folders; a log that would grow beyond dwMaxSizeKB kilobytes is first moved to
// the same name with ".bak" added. 0, or -1 when nothing could be written.
typedef INT(WINAPI* PFN_ZDrvLogWriteRecord)(LPCSTR pszDirectory, LPCSTR pszFileName, DWORD dwMaxSizeKB,
                                             DWORD dwVersion, LPCSTR pszRecord, DWORD dwFlags);
