// The print log (print_log.h).
#include "grfront/job/print_log.h"

#include "grfront/data/device_data_format.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"
#include "grfront/imposition/impose.h"
#include "outside/zdrvlog/zdrvlog.h"
#include "rules/wide_string.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/nls.h>
#include <winplat/registry.h>
#include <winplat/spooler.h>

#include <cstring>

namespace {

// An export of a library as the function it is (through a plain function pointer, the form the
// loader hands every export out in); NULL without the library or the export.
template <typename Function>
Function export_of(HMODULE library, const char* name) {
  // A NULL library, as when LoadLibraryW failed, gives NULL without calling GetProcAddress.
  // write_record then finds all three exports missing and writes nothing. The cast goes through a
  // plain function pointer type before reaching the exported function's type.
  if (library == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// The maximum log size used when MaxLogFileSize is missing or unusable. It is also the value
// written back when MaxLogFileSize is missing.
constexpr DWORD kDefaultMaxLogSize = 64;
// Registry texts: at most 256 characters.
constexpr DWORD kSettingChars = 256;
constexpr DWORD kUserNameChars = 256;  // 255 characters and the terminator
// Passed as the third argument of ZDrvLogInitializeInfo.
constexpr DWORD kInitializeArgument = 5;
constexpr WCHAR kSettingsKey[] = u"SOFTWARE\\OKAVA\\PrintLog";
constexpr WCHAR kComputerNameKey[] = u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
// Appended to the system directory to give the path of the logging library that write_record
// loads. If the directory is long enough that the tail does not fit, append cuts the tail short
// and the load fails.
constexpr WCHAR kLibraryTail[] = u"\\spool\\drivers\\w32x86\\3\\zdrvlog.dll";
// Appended to the Windows directory to give the default log folder.
constexpr WCHAR kDirectoryTail[] = u"\\temp\\Printlog";
// dmpDuplex bit: the sides of two-sided sheets are counted.
constexpr BYTE kDuplexCountSides = 0x1;

// Maps a paper id to an index that serves both kPaperNames and the state's sheets_by_paper
// counters.
struct PaperRow {
  SHORT paper_id;
  DWORD index;
};
// Any id not listed here maps to kUnknownPaper. Ids 257 and 667 are handled before this table is
// searched. Example: id 8 maps to index 3, whose name is "[A3]".
constexpr PaperRow kPaperRows[] = {
    {1, 15},  {3, 14},  {5, 16},  {6, 17},  {7, 18},  {8, 3},   {9, 4},    {11, 5},   {12, 10},
    {13, 11}, {14, 21}, {43, 13}, {66, 2},  {70, 6},  {88, 12}, {680, 20}, {681, 19},
};
// The position of "[Unknown]" in kPaperNames.
constexpr DWORD kUnknownPaper = 22;
// Holds 25 names. Indices 23 and 24 are reached only through PrintLogPaperIndex when the log is
// wide.
constexpr const CHAR* kPaperNames[] = {
    "[A0]",           "[A1]",           "[A2]",           "[A3]",          "[A4]",
    "[A5]",           "[A6]",           "[B1JIS]",        "[B2JIS]",       "[B3JIS]",
    "[B4JIS]",        "[B5JIS]",        "[B6JIS]",        "[JapanesePostCard]", "[11x17inch]",
    "[8.5x11inch]",   "[8.5x14inch]",   "[5.5x8.5inch]",  "[7.25x10.5inch]", "[8x13inch]",
    "[8.25x13inch]",  "[8.5x13inch]",   "[Unknown]",      "[12x18inch]",   "[13x19inch]",
};

// ---- Text -----------------------------------------------------------------------------------

// 8-bit text of at most `longest` bytes into a field of n bytes, at most n - 1 of them and a
// terminator.
void copy_text(CHAR* out, DWORD n, const CHAR* text, DWORD longest = kPrintLogTextBytes) {
  DWORD i = 0;
  // Copying stops at whichever comes first: a NUL, n - 1 bytes, or `longest` bytes. A NULL text
  // gives an empty string. n must be at least 1. Example: n = 4 with "ABCDEF" gives "ABC". The
  // `longest` bound lets the function read fixed fields that carry no terminator.
  for (; text != nullptr && i + 1 < n && i < longest && text[i] != 0; ++i) out[i] = text[i];
  out[i] = 0;
}

// Wide text into a field of n bytes in the ANSI code page, always terminated within it.
void to_ansi(CHAR* out, DWORD n, const WCHAR* wide) {
  // Cleared first so that every failing path leaves empty text. With a length of -1, the first
  // conversion includes the terminator and succeeds only when the whole text fits in n bytes.
  out[0] = 0;
  if (wide == nullptr || n == 0) return;
  const int written = WideCharToMultiByte(GetACP(), 0, wide, -1, out, static_cast<int>(n), nullptr, nullptr);
  if (written > 0) {
    out[n - 1] = 0;
    return;
  }
  // Too long for the field: as much as fits.
  int units = 0;
  while (wide[units] != 0) ++units;
  // Shrinks the source one UTF-16 unit at a time until its conversion fits in n - 1 bytes, which
  // leaves room for the terminator. Example: n = 4 with "ABCDE": 5 units fail, 4 units fail, 3
  // units give "ABC".
  while (units > 0) {
    const int length = WideCharToMultiByte(GetACP(), 0, wide, units, out, static_cast<int>(n - 1), nullptr, nullptr);
    if (length > 0) {
      out[length] = 0;
      return;
    }
    --units;
  }
  // Even a single unit did not fit.
  out[0] = 0;
}

// 8-bit text into a buffer of n characters, always terminated within it.
void to_wide(WCHAR* out, DWORD n, const CHAR* text) {
  out[0] = 0;
  // text must not be NULL, because the fallback calls strlen on it.
  const int written = MultiByteToWideChar(GetACP(), 0, text, -1, out, static_cast<int>(n));
  if (written <= 0) {
    int bytes = static_cast<int>(std::strlen(text));
    // Drops one byte at a time until the converted prefix fits in n - 1 characters, the same way
    // to_ansi does.
    while (bytes > 0) {
      const int length = MultiByteToWideChar(GetACP(), 0, text, bytes, out, static_cast<int>(n - 1));
      if (length > 0) {
        out[length] = 0;
        return;
      }
      --bytes;
    }
    out[0] = 0;
  }
  // Reached on a whole-text success as well, so the last character of the buffer is a terminator
  // in every case.
  out[n - 1] = 0;
}

// Appends text to the terminated text in out (n characters); the position of the new
// terminator. What does not fit is left out.
DWORD append(WCHAR* out, DWORD n, const WCHAR* text) {
  // n must be at least 1, and out must hold a terminator within n characters. Example: n = 5, out
  // "ab", text "xyz" gives "abxy" and returns 4.
  DWORD at = 0;
  while (at < n - 1 && out[at] != 0) ++at;
  for (DWORD i = 0; text[i] != 0 && at < n - 1; ++i) out[at++] = text[i];
  out[at] = 0;
  return at;
}

// A wide DEVMODE field that need not be terminated, through the engine's conversion, keeping
// the first `bytes` bytes.
template <size_t N>
void devmode_text(CHAR* out, const WCHAR (&field)[N], INT bytes) {
  // The zero-filled copy is one character longer than the field, so a field filled to its end
  // still ends in a terminator. WStrToAStr gets bytes + 1 so that `bytes` bytes and the terminator
  // fit.
  WCHAR text[N + 1] = {};
  std::memcpy(text, field, sizeof field);
  WStrToAStr(out, text, bytes + 1);
}

// ---- Settings -------------------------------------------------------------------------------

// A REG_SZ of at most kSettingChars characters, terminated in out (kSettingChars + 1).
// ERROR_FILE_NOT_FOUND when missing, ERROR_INVALID_DATA when present but not such a text.
DWORD read_text_value(HKEY key, const WCHAR* name, WCHAR* out) {
  DWORD type = REG_NONE;
  // The size is in bytes and leaves room for kSettingChars characters and a terminator. A longer
  // value makes the query fail, and that failure is reported as ERROR_INVALID_DATA.
  DWORD size = kSettingChars * sizeof(WCHAR) + sizeof(WCHAR);
  std::memset(out, 0, size);
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
  if (status != ERROR_SUCCESS || type != REG_SZ) return ERROR_INVALID_DATA;
  // The registry does not promise a terminated string, so one is forced at the end.
  out[kSettingChars] = 0;
  // An empty text counts as unusable. An empty LogFileDirectory therefore keeps the default folder
  // and is not overwritten.
  return out[0] != 0 ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

void write_text_value(HKEY key, const WCHAR* name, const WCHAR* text) {
  DWORD length = 0;
  while (text[length] != 0) ++length;
  // The size is in bytes and includes the terminator. A failed write is ignored.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), (length + 1) * sizeof(WCHAR));
}

// The log folder and maximum size, each written back with its default when missing. A value
// that is there but unusable gives the default without being overwritten.
void read_settings(WCHAR* directory, DWORD* max_size) {
  directory[0] = 0;
  const UINT length = GetWindowsDirectoryW(directory, kSettingChars + 1);
  // GetWindowsDirectoryW returns the required size when the buffer is too small. A length above
  // kSettingChars means the path did not fit, and the folder is then just the tail.
  if (length == 0 || length > kSettingChars) directory[0] = 0;
  append(directory, kSettingChars + 1, kDirectoryTail);
  *max_size = kDefaultMaxLogSize;

  HKEY key = nullptr;
  // Creating the key makes it exist, so that missing values can be written back. If it cannot be
  // opened for reading and writing, the defaults stand.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  WCHAR text[kSettingChars + 1];
  const DWORD found = read_text_value(key, u"LogFileDirectory", text);
  if (found == ERROR_SUCCESS) {
    // Copies the whole buffer, so directory must hold kSettingChars + 1 characters.
    std::memcpy(directory, text, sizeof text);
  } else if (found == ERROR_FILE_NOT_FOUND) {
    write_text_value(key, u"LogFileDirectory", directory);
  }
  DWORD type = REG_NONE;
  DWORD value = 0;
  DWORD size = sizeof value;
  const LSTATUS status =
      RegQueryValueExW(key, u"MaxLogFileSize", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  // Only an exact REG_DWORD is taken. A stored 0 is used as it is.
  if (status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value) {
    *max_size = value;
  } else if (status == ERROR_FILE_NOT_FOUND) {
    // Writes the default, which was already placed in *max_size.
    RegSetValueExW(key, u"MaxLogFileSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(max_size), sizeof *max_size);
  }
  RegCloseKey(key);
}

// The log file's name from the printer's data, where the user interface keeps it; the log
// name text with ".log" is written there when it is missing.
void read_file_name(HANDLE printer, const CHAR* log_name, WCHAR* name) {
  DWORD type = REG_NONE;
  DWORD needed = 0;
  std::memset(name, 0, (kSettingChars + 1) * sizeof(WCHAR));
  // Asks for at most kSettingChars characters, so the character after them can be set as the
  // terminator. A longer value fails and falls back to the generated name.
  const DWORD status = GetPrinterDataW(printer, const_cast<LPWSTR>(u"LogFileName"), &type,
                                       reinterpret_cast<BYTE*>(name), kSettingChars * sizeof(WCHAR), &needed);
  name[kSettingChars] = 0;
  if (status == ERROR_SUCCESS && type == REG_SZ && name[0] != 0) return;
  to_wide(name, kSettingChars + 1, log_name);
  append(name, kSettingChars + 1, u".log");
  // The fallback name is stored only when the value is missing. A value that is present but
  // unusable is left as it is. Example: log name "X" gives and stores "X.log".
  if (status != ERROR_FILE_NOT_FOUND) return;
  DWORD length = 0;
  while (name[length] != 0) ++length;
  SetPrinterDataW(printer, const_cast<LPWSTR>(u"LogFileName"), REG_SZ, reinterpret_cast<BYTE*>(name),
                  (length + 1) * sizeof(WCHAR));
}

// The computer's name in 8-bit text; false when it cannot be read.
bool read_computer_name(CHAR* out) {
  HKEY key = nullptr;
  // When this returns false, write_record uses the state's empty text for the computer name.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kComputerNameKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  WCHAR name[kSettingChars + 1];
  const DWORD status = read_text_value(key, u"ComputerName", name);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return false;
  to_ansi(out, kPrintLogTextBytes, name);
  return true;
}

void read_user_name(CHAR* out) {
  WCHAR name[kUserNameChars] = {};
  // GetUserNameW takes the size in characters, terminator included. On failure out stays empty.
  DWORD size = kUserNameChars;
  out[0] = 0;
  if (GetUserNameW(name, &size)) to_ansi(out, kPrintLogTextBytes, name);
}

bool logging_allowed(const DRIVER_CONTEXT* context, HANDLE printer) {
  // Logging needs two things: the device data's print-log switch, and a nonzero DWORD named
  // Logging in the printer's data.
  if ((context->device_data->rendering_switches & rendering_switch::kPrintLog) == 0) return false;
  DWORD type = REG_NONE;
  DWORD value = 0;
  DWORD needed = 0;
  const DWORD status = GetPrinterDataW(printer, const_cast<LPWSTR>(u"Logging"), &type,
                                       reinterpret_cast<BYTE*>(&value), sizeof value, &needed);
  return status == ERROR_SUCCESS && needed == sizeof value && value != 0;
}

// pPrinterName and pDriverName of the printer.
void read_printer_names(HANDLE printer, PRINT_LOG_STATE* state) {
  DWORD needed = 0;
  // This first call only measures. A needed size of 0 means even that failed. Both names are cut
  // to kPrintLogTextBytes.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return;
  auto* buffer = static_cast<BYTE*>(GfMemAlloc(needed));
  if (buffer == nullptr) return;
  if (GetPrinterW(printer, 2, buffer, needed, &needed)) {
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer);
    if (info->pPrinterName != nullptr) WStrToAStr(state->printer_name, info->pPrinterName, kPrintLogTextBytes);
    if (info->pDriverName != nullptr) WStrToAStr(state->driver_name, info->pDriverName, kPrintLogTextBytes);
  }
  GfMemFree(buffer);
}

DWORD color_planes(const DRIVER_DEVMODE& dm) {
  // A dmColor other than 2 gives 1. Otherwise four bits are moved: bit 3 to bit 0, bit 0 to bit 1,
  // bit 1 to bit 2 and bit 2 to bit 3. Example: planes 0b0001 gives 2, and 0b1000 gives 1.
  if (dm.dmColor != 2) return 1;
  const DWORD planes = dm.dmpColorPlanes;
  return ((planes >> 3) & 1) | ((planes & 1) << 1) | (((planes >> 1) & 1) << 2) | (((planes >> 2) & 1) << 3);
}

// ---- The record -----------------------------------------------------------------------------

void fill_fields(ZDRVLOG_FIELDS& f, PRINT_LOG_STATE* s, CHAR* user_name) {
  // Stores pointers, not copies, so the state and user_name must outlive the format call that
  // reads them.
  f.pszUserName = user_name;
  f.pszLogName = s->log_name;
  f.pszPrinterName = s->printer_name;
  f.pszDriverName = s->driver_name;
  f.pszPortName = s->port_name;
  f.pszDocumentName = s->document_name;
  f.pszPaperSizeName = s->paper_size_name;
  f.dwPagesStarted = s->pages_started;
  f.dwCopies = s->copies;
  f.dwSheets = s->sheets;
  std::memcpy(f.adwSheetsByPaper, s->sheets_by_paper, sizeof f.adwSheetsByPaper);
  f.dwDuplex = s->duplex;
  f.dwNup = s->nup;
  f.dwStaple = s->staple;
  f.dwOption766 = s->option_766;
  f.dwTonerSaving = s->toner_saving;
  f.dwColorPlanes = s->color_planes;
  f.pszUserId = s->user_id;
  f.pszUserCode = s->user_code;
  f.dwSource = s->source;
  f.dwMedia = s->media;
  f.pszTrackingId = s->tracking_id;
  std::memset(f.adwReserved, 0, sizeof f.adwReserved);
}

// Returns 0 when the record was handed to the library, or when it was skipped for an overlay
// recording. Returns -1 when memory, the system path or the library's exports were unavailable.
// The results of the three library calls are ignored. The library is loaded and freed for each
// record.
INT write_record(PDEV* pdev, PRINT_LOG_STATE* state, DWORD version) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  // Recording an overlay prints nothing.
  if (uirules::overlay_recording(dm)) return 0;

  const SIZE_T info_size = version == ZDRVLOG_VERSION_2 ? sizeof(ZDRVLOG_INFO_V2) : sizeof(ZDRVLOG_INFO_V1);
  void* info = GfMemAlloc(info_size);
  auto* buffer = static_cast<CHAR*>(GfMemAlloc(ZDRVLOG_BUFFER_BYTES));
  auto* path = static_cast<WCHAR*>(GfMemAlloc(MAX_PATH * sizeof(WCHAR)));
  HMODULE library = nullptr;
  // Frees whatever part of the four resources was obtained, so it serves every exit.
  const auto release = [&] {
    if (library != nullptr) FreeLibrary(library);
    if (path != nullptr) GfMemFree(path);
    if (buffer != nullptr) GfMemFree(buffer);
    if (info != nullptr) GfMemFree(info);
  };
  if (info == nullptr || buffer == nullptr || path == nullptr) {
    release();
    return -1;
  }
  path[0] = 0;
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  // A length of MAX_PATH or more means the path did not fit.
  if (length == 0 || length >= MAX_PATH) {
    release();
    return -1;
  }
  append(path, MAX_PATH, kLibraryTail);
  library = LoadLibraryW(path);
  const auto initialize = export_of<PFN_ZDrvLogInitializeInfo>(library, "ZDrvLogInitializeInfo");
  const auto format = export_of<PFN_ZDrvLogFormatRecord>(library, "ZDrvLogFormatRecord");
  const auto write = export_of<PFN_ZDrvLogWriteRecord>(library, "ZDrvLogWriteRecord");
  if (initialize == nullptr || format == nullptr || write == nullptr) {
    release();
    return -1;
  }

  CHAR computer_name[kPrintLogTextBytes];
  CHAR user_name[kPrintLogTextBytes];
  const bool have_computer_name = read_computer_name(computer_name);
  read_user_name(user_name);
  CHAR* computer = have_computer_name ? computer_name : state->empty_text;

  // Called before the fields are filled, so that the fields set below are not overwritten by it.
  initialize(version, info, kInitializeArgument);
  // Only version 2 carries the extra text, the poster sheet count and pLast.
  if (version == ZDRVLOG_VERSION_2) {
    auto* record = static_cast<ZDRVLOG_INFO_V2*>(info);
    record->dwHeader1 = 0xFFFFFFFF;
    record->dwHeader2 = 1;
    record->dwHeader3 = 0x03FFFFFF;
    record->pszComputerName = computer;
    fill_fields(record->fields, state, user_name);
    record->pszExtra = state->empty_text_2;
    record->dwPosterSheets = state->poster_sheets;
    record->pLast = nullptr;
  } else {
    auto* record = static_cast<ZDRVLOG_INFO_V1*>(info);
    record->dwHeader1 = 0x3FFFFFFF;
    record->dwHeader2 = 0x007FFFFF;
    record->pszComputerName = computer;
    fill_fields(record->fields, state, user_name);
  }
  DWORD formatted = 0;
  // Pre-terminated so the writer gets empty text if formatting produces nothing. The formatted
  // length is not used.
  buffer[0] = 0;
  format(version, version, info, buffer, ZDRVLOG_BUFFER_BYTES, &formatted);

  WCHAR directory[kSettingChars + 1];
  WCHAR file_name[kSettingChars + 1];
  DWORD max_size = kDefaultMaxLogSize;
  // The settings and the file name are read again for every record, so registry changes apply from
  // the next record written.
  read_settings(directory, &max_size);
  read_file_name(state->printer, state->log_name, file_name);
  // Two bytes a character at most in the ANSI code pages used.
  CHAR directory_text[2 * kSettingChars + 1];
  CHAR file_name_text[2 * kSettingChars + 1];
  to_ansi(directory_text, sizeof directory_text, directory);
  to_ansi(file_name_text, sizeof file_name_text, file_name);
  // The library takes 8-bit paths, which is why both were converted to the ANSI code page first.
  write(directory_text, file_name_text, max_size, version, buffer, 0);
  release();
  return 0;
}

}  // namespace

// ---- Tables ---------------------------------------------------------------------------------

DWORD PrintLogSourceCode(SHORT default_source, DWORD source_option) {
  // Unknown sources give 0. Example: 275 with option bits 0x11 gives 100, and with 0x10 alone
  // gives 4. 276 with 0x10 alone gives 100, and with 0x11 gives 5. For 289, 0x40 is checked before
  // 0x80, so both bits set give 254.
  switch (default_source) {
    case 7:
      return 0;
    case 257:
      return 1;
    case 273:
      return 2;
    case 274:
      return 3;
    case 275:
      return (source_option & 0x10) != 0 && (source_option & 0x1) != 0 ? 100 : 4;
    case 276:
      return (source_option & 0x10) != 0 && (source_option & 0x1) == 0 ? 100 : 5;
    case 289:
      if ((source_option & 0x40) != 0) return 254;
      if ((source_option & 0x80) != 0) return 255;
      return 0;
    default:
      return 0;
  }
}

// Unknown media types give 1, the same code as type 1.
DWORD PrintLogMediaCode(DWORD media_type) {
  switch (media_type) {
    case 1:
      return 1;
    case 260:
      return 2;
    case 258:
    case 259:
      return 4;
    case 2:
      return 16;
    case 257:
    case 263:
      return 32;
    case 272:
      return 257;
    case 273:
      return 272;
    case 274:
    case 276:
      return 288;
    case 275:
      return 260;
    default:
      return 1;
  }
}

DWORD PrintLogPaperIndex(SHORT paper_id, bool wide_log) {
  // Ids 257 and 667 have their own names only in the wide (version 2) log, and are unknown
  // otherwise.
  if (paper_id == 257) return wide_log ? 23 : kUnknownPaper;
  if (paper_id == 667) return wide_log ? 24 : kUnknownPaper;
  for (const PaperRow& row : kPaperRows) {
    if (row.paper_id == paper_id) return row.index;
  }
  return kUnknownPaper;
}

const CHAR* PrintLogPaperName(DWORD index) {
  // An index outside the table gives "[Unknown]".
  return index < sizeof kPaperNames / sizeof kPaperNames[0] ? kPaperNames[index] : kPaperNames[kUnknownPaper];
}

// ---- Hooks ----------------------------------------------------------------------------------

INT PrintLogOpen(const DRIVER_CONTEXT* context, PDEV* pdev, HANDLE printer, LPCWSTR port_name) {
  // Each -1 leaves pdev->print_log untouched. Every other hook does nothing for a PDEV that has no
  // state.
  if (context == nullptr || pdev == nullptr) return -1;
  if (!logging_allowed(context, printer)) return -1;
  auto* state = static_cast<PRINT_LOG_STATE*>(GfMemAlloc(sizeof(PRINT_LOG_STATE)));
  if (state == nullptr) return -1;
  // Zeroing leaves the counters, sheets_by_paper, every text and nup empty until they are set
  // below.
  std::memset(state, 0, sizeof *state);
  const DRIVER_DEVMODE& dm = pdev->devmode;
  state->printer = printer;
  state->duplex = dm.dmpDuplex != 0 ? 1 : 0;
  // nup stays 0 when off. It is 1 when either direction has a single page, and 2 otherwise.
  // Example: 2 by 2 gives 2, and 1 by 2 gives 1.
  if (dm.dmpNup != 0) state->nup = dm.dmpNupDown == 1 || dm.dmpNupAcross == 1 ? 1 : 2;
  state->staple = dm.dmpStaple != 0 ? dm.dmpStapleEdgeGroup : 0;
  state->option_766 = dm.dmp766 != 0 ? 1 : 0;
  state->toner_saving = dm.dmpSaveToner != 0 ? 1 : 0;
  state->color_planes = color_planes(dm);
  state->source = PrintLogSourceCode(dm.dmDefaultSource, dm.dmpSourceOption);
  state->media = PrintLogMediaCode(dm.dmpMediaType);
  devmode_text(state->user_id, dm.dmpUserId, 8);
  devmode_text(state->user_code, dm.dmpUserCodeString, 8);
  if (port_name != nullptr) WStrToAStr(state->port_name, port_name, kPrintLogTextBytes);
  read_printer_names(printer, state);
  copy_text(state->log_name, kPrintLogTextBytes, context->device_data->log_name, sizeof context->device_data->log_name);
  const BYTE poster = dm.dmpPoster;
  // Only poster counts of 2, 4, 8 and 9 multiply the sheets. Any other value gives 1. Example:
  // poster 4 with 3 copies adds 12 sheets per counted page.
  state->poster_sheets = poster == 2 || poster == 4 || poster == 8 || poster == 9 ? poster : 1;
  pdev->print_log = state;
  return 0;
}

INT PrintLogJobStart(const DRIVER_CONTEXT* /*context*/, PDEV* pdev, LPCWSTR document_name) {
  PRINT_LOG_STATE* state = pdev != nullptr ? pdev->print_log : nullptr;
  if (state == nullptr) return 0;
  // Resets the document name and the per-job counters. paper_index, copies and sheets_by_paper are
  // not reset here.
  state->document_name[0] = 0;
  if (document_name != nullptr) WStrToAStr(state->document_name, document_name, kPrintLogTextBytes);
  state->side_counter = 0;
  state->sheets = 0;
  state->pages_started = 0;
  state->pages_counted = 0;
  return 0;
}

INT PrintLogPageStart(const DRIVER_CONTEXT* /*context*/, PDEV* pdev, DWORD /*flags*/) {
  PRINT_LOG_STATE* state = pdev != nullptr ? pdev->print_log : nullptr;
  // Counts every started page, whether or not its end is later counted.
  if (state != nullptr) ++state->pages_started;
  return 0;
}

INT PrintLogPageEnd(const DRIVER_CONTEXT* context, PDEV* pdev, DWORD flags) {
  PRINT_LOG_STATE* state = pdev != nullptr ? pdev->print_log : nullptr;
  if (state == nullptr) return 0;
  const DRIVER_DEVMODE& dm = pdev->devmode;
  const bool wide_log = context->device_data->log_version != 0;
  // Sides are paired only when the duplex bit is set and the PDEV notes no paper mismatch.
  if ((dm.dmpDuplex & kDuplexCountSides) != 0 && pdev->paper_mismatch == 0) flags |= kPrintLogTwoSided;
  // The paper name and copies are taken at every page end until a page has been counted, so they
  // reflect the settings at the first counted page. The layout paper takes precedence in this
  // order: N-up, booklet, poster, fit to paper, output paper.
  if (state->pages_counted == 0) {
    SHORT paper = dm.dmpOutputPaper;
    if (dm.dmpNup != 0) {
      paper = dm.dmpNupPaper;
    } else if (BookletOn(dm)) {
      paper = dm.dmpBookletPaper;
    } else if (dm.dmpPoster != 0) {
      paper = dm.dmpPosterPaper;
    } else if (dm.dmpFitToPaper != 0) {
      paper = dm.dmpFitPaper;
    }
    state->paper_index = PrintLogPaperIndex(paper, wide_log);
    copy_text(state->paper_size_name, kPrintLogTextBytes, PrintLogPaperName(state->paper_index));
    state->copies = static_cast<DWORD>(static_cast<LONG>(dm.dmCopies));
  }
  // An uncounted page only updates the paper name and copies.
  if ((flags & kPrintLogPageCounted) == 0) return 0;
  ++state->pages_counted;
  if ((flags & kPrintLogTwoSided) != 0) {
    // Only the first side of each sheet counts.
    if (++state->side_counter % 2 == 0) return 0;
  }
  // Poster sheets are counted only for one-sided jobs, under the poster paper. Example: 2 copies
  // with 4 poster sheets add 8.
  if ((flags & kPrintLogTwoSided) == 0 && state->poster_sheets > 1) {
    const DWORD index = PrintLogPaperIndex(dm.dmpPosterPaper, wide_log);
    const DWORD sheets = state->copies * state->poster_sheets;
    state->sheets_by_paper[index] += sheets;
    state->sheets += sheets;
    return 0;
  }
  // The sheets are counted under the output paper, even when the name above came from a layout
  // paper.
  state->sheets_by_paper[PrintLogPaperIndex(dm.dmpOutputPaper, wide_log)] += state->copies;
  state->sheets += state->copies;
  return 0;
}

INT PrintLogJobEnd(const DRIVER_CONTEXT* context, PDEV* pdev) {
  PRINT_LOG_STATE* state = pdev != nullptr ? pdev->print_log : nullptr;
  if (state == nullptr) return 0;
  // Taken at job end, so the record carries the tracking id the PDEV holds at that point.
  copy_text(state->tracking_id, kPrintLogTextBytes, pdev->tracking_id, sizeof pdev->tracking_id);
  // A job with no counted page writes no record and ends with 0.
  if (state->pages_counted == 0) return 0;
  return write_record(pdev, state, context->device_data->log_version != 0 ? ZDRVLOG_VERSION_2 : ZDRVLOG_VERSION_1);
}

// A held record: the state of a job a restarting reset ended.
struct PRINT_LOG_HELD {
  PRINT_LOG_STATE* state;
  PRINT_LOG_HELD* next;
};

INT PrintLogHold(const DRIVER_CONTEXT* /*context*/, PDEV* pdev) {
  PRINT_LOG_STATE* state = pdev != nullptr ? pdev->print_log : nullptr;
  if (state == nullptr) return 0;
  // Detached, so the page hooks do nothing for this PDEV until a new state is set.
  pdev->print_log = nullptr;
  copy_text(state->tracking_id, kPrintLogTextBytes, pdev->tracking_id, sizeof pdev->tracking_id);
  // A job that counted no page has no record.
  const bool counted = state->pages_counted != 0;
  auto* held = counted ? static_cast<PRINT_LOG_HELD*>(GfMemAlloc(sizeof(PRINT_LOG_HELD))) : nullptr;
  if (held == nullptr) {
    GfMemFree(state);
    // A state with no counted page is freed and returns 0. If the node cannot be allocated, a
    // counted job's record is lost and the result is -1.
    return counted ? -1 : 0;
  }
  *held = PRINT_LOG_HELD{state, nullptr};
  // Appended at the tail, so records are written in the order their jobs ended.
  PRINT_LOG_HELD** end = &pdev->held_logs;
  while (*end != nullptr) end = &(*end)->next;
  *end = held;
  return 0;
}

INT PrintLogWriteHeld(const DRIVER_CONTEXT* context, PDEV* pdev) {
  if (pdev == nullptr) return 0;
  INT result = 0;
  const DWORD version = context->device_data->log_version != 0 ? ZDRVLOG_VERSION_2 : ZDRVLOG_VERSION_1;
  for (PRINT_LOG_HELD* held = pdev->held_logs; held != nullptr;) {
    // write_record takes the overlay check from the PDEV's current settings, not those of the held
    // job. Each node is freed whatever the write returned, and a single failure makes the result
    // -1.
    if (write_record(pdev, held->state, version) != 0) result = -1;
    PRINT_LOG_HELD* next = held->next;
    GfMemFree(held->state);
    GfMemFree(held);
    held = next;
  }
  pdev->held_logs = nullptr;
  return result;
}

void PrintLogDropHeld(PDEV* pdev) {
  if (pdev == nullptr) return;
  // Frees each held record without writing it, for a document that was cancelled.
  for (PRINT_LOG_HELD* held = pdev->held_logs; held != nullptr;) {
    PRINT_LOG_HELD* next = held->next;
    GfMemFree(held->state);
    GfMemFree(held);
    held = next;
  }
  pdev->held_logs = nullptr;
}

INT PrintLogClose(const DRIVER_CONTEXT* /*context*/, PDEV* pdev) {
  // Frees only the current state. Held records must be written or dropped through their own calls.
  if (pdev == nullptr || pdev->print_log == nullptr) return 0;
  GfMemFree(pdev->print_log);
  pdev->print_log = nullptr;
  return 0;
}
