// zdrvlog.dll, the outside print-log library: prepares an info record, formats it into one
// line of the log format (record_text.h) and appends the line to a log file, keeping one older
// log as ".bak" when the file reaches its maximum size.
//
// The library marks the records it prepared in its own members (a tag, the version and the
// time of preparing); a record whose marks are gone was not prepared here and is refused.
#include "zdrvlog.h"

#include "record_text.h"

#include <winplat/ddi.h>
#include <winplat/files.h>
#include <winplat/nls.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The first four bytes of abLibrary1 hold this tag, the next four the version and the four after
// those the argument; marked checks the tag and the version.
constexpr char kTag[4] = {'Z', 'D', 'L', 'G'};
constexpr std::size_t kTimeBytes = 20;  // "YYYY-MM-DD hh:mm:ss" and its terminator

void put_u32(BYTE* at, DWORD value) { std::memcpy(at, &value, sizeof value); }
DWORD get_u32(const BYTE* at) {
  DWORD value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void mark(BYTE (&own1)[16], BYTE (&own2)[148], DWORD version, DWORD argument) {
  std::memcpy(own1, kTag, sizeof kTag);
  put_u32(own1 + 4, version);
  put_u32(own1 + 8, argument);
  ENG_TIME_FIELDS now{};
  EngQueryLocalTime(&now);
  // Each value is reduced modulo its field's width (a year 12345 prints as 2345), so the text is
  // 19 characters and, with its terminator, fits the 20 bytes snprintf may write into abLibrary2.
  std::snprintf(reinterpret_cast<char*>(own2), kTimeBytes, "%04u-%02u-%02u %02u:%02u:%02u", now.usYear % 10000u,
                now.usMonth % 100u, now.usDay % 100u, now.usHour % 100u, now.usMinute % 100u, now.usSecond % 100u);
}

// A terminator within the first 20 bytes is what lets ZDrvLogFormatRecord read abLibrary2 as a C
// string for the time field without running past the block.
bool marked(const BYTE (&own1)[16], const BYTE (&own2)[148], DWORD version) {
  return std::memcmp(own1, kTag, sizeof kTag) == 0 && get_u32(own1 + 4) == version &&
         std::memchr(own2, 0, kTimeBytes) != nullptr;
}

std::optional<std::string_view> text_of(LPCSTR text) {
  if (text == nullptr) return std::nullopt;
  return std::string_view(text);
}

void add_number(std::string& line, const char* key, DWORD value) {
  zdrvlog::append_field(line, key, std::to_string(value));
}

// Joins the values with commas, e.g. {3, 0, 1} gives "3,0,1"; a count of 0 gives an empty value,
// not "\N".
void add_list(std::string& line, const char* key, const DWORD* values, DWORD count) {
  std::string list;
  for (DWORD i = 0; i < count; ++i) {
    if (i > 0) list += ',';
    list += std::to_string(values[i]);
  }
  zdrvlog::append_field(line, key, list);
}

// Eight lowercase hex digits with leading zeros, e.g. 0x007FFFFF gives "007fffff".
std::string hex(DWORD value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The order of these calls is the order of the fields in the line; null text members become "\N",
// while numbers are always written.
void add_fields(std::string& line, LPCSTR computer, const ZDRVLOG_FIELDS& f) {
  zdrvlog::append_field(line, "computer", text_of(computer));
  zdrvlog::append_field(line, "user", text_of(f.pszUserName));
  zdrvlog::append_field(line, "log_name", text_of(f.pszLogName));
  zdrvlog::append_field(line, "printer", text_of(f.pszPrinterName));
  zdrvlog::append_field(line, "driver", text_of(f.pszDriverName));
  zdrvlog::append_field(line, "port", text_of(f.pszPortName));
  zdrvlog::append_field(line, "document", text_of(f.pszDocumentName));
  zdrvlog::append_field(line, "paper", text_of(f.pszPaperSizeName));
  add_number(line, "pages", f.dwPagesStarted);
  add_number(line, "copies", f.dwCopies);
  add_number(line, "sheets", f.dwSheets);
  add_list(line, "sheets_by_paper", f.adwSheetsByPaper, ZDRVLOG_PAPER_SIZES);
  add_number(line, "duplex", f.dwDuplex);
  add_number(line, "nup", f.dwNup);
  add_number(line, "staple", f.dwStaple);
  add_number(line, "option766", f.dwOption766);
  add_number(line, "toner_saving", f.dwTonerSaving);
  add_number(line, "color_planes", f.dwColorPlanes);
  zdrvlog::append_field(line, "user_id", text_of(f.pszUserId));
  zdrvlog::append_field(line, "user_code", text_of(f.pszUserCode));
  add_number(line, "source", f.dwSource);
  add_number(line, "media", f.dwMedia);
  zdrvlog::append_field(line, "tracking_id", text_of(f.pszTrackingId));
  add_list(line, "reserved", f.adwReserved, ZDRVLOG_RESERVED_WORDS);
}

std::u16string wide_path(LPCSTR text) {
  // Passing -1 makes the length include the terminator, which the resize cuts off again: "C:\log"
  // gives 7, then a string of 6. An empty input ends up empty, and the caller refuses it like a
  // failed conversion.
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(length), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
  wide.resize(static_cast<std::size_t>(length - 1));
  return wide;
}

// Creates every folder of the path that is missing.
void make_folders(const std::u16string& folder) {
  // Starting the search at index 3 skips a drive root such as "C:\": for "C:\logs\print" this
  // creates "C:\logs" and then the whole path. Results are not checked; a folder that could not be
  // made makes the later CreateFileW fail.
  for (std::size_t at = folder.find(u'\\', 3); at != std::u16string::npos; at = folder.find(u'\\', at + 1)) {
    CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
  }
  CreateDirectoryW(folder.c_str(), nullptr);
}

std::vector<BYTE> read_whole(HANDLE file, DWORD size) {
  std::vector<BYTE> bytes(size);
  DWORD read = 0;
  // Reading starts at the file's beginning whatever the handle's position; a short or failed read
  // returns an empty vector, which rotate tells apart from an empty file by comparing its size.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  if (size > 0 && (!ReadFile(file, bytes.data(), size, &read, nullptr) || read != size)) return {};
  return bytes;
}

bool write_all(HANDLE file, const void* bytes, DWORD size) {
  DWORD written = 0;
  return WriteFile(file, bytes, size, &written, nullptr) && written == size;
}

// Moves the log's lines into name.bak (replacing an older one) and empties the log.
bool rotate(HANDLE& log, const std::u16string& path, DWORD size) {
  // If anything fails before the log is reopened, the log stays as it was, and false makes the
  // caller skip the new record.
  const std::vector<BYTE> old = read_whole(log, size);
  if (old.size() != size) return false;
  const std::u16string backup = path + u".bak";
  // CREATE_ALWAYS replaces an existing .bak, so only one older log is kept.
  HANDLE out = CreateFileW(backup.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  const bool copied = write_all(out, old.data(), size);
  CloseHandle(out);
  if (!copied) return false;
  CloseHandle(log);
  // Reopening with CREATE_ALWAYS empties the log. log is a reference, so the caller appends
  // through the new handle; after a failed reopen it sees INVALID_HANDLE_VALUE and does not close
  // it.
  log = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  return log != INVALID_HANDLE_VALUE;
}

}  // namespace

DLLEXPORT INT WINAPI ZDrvLogInitializeInfo(DWORD dwVersion, LPVOID pInfo, DWORD dwArgument) {
  if (pInfo == nullptr) return -1;
  // Each version first zeroes the whole record and then marks the library's blocks, so on return
  // every other member is zero.
  if (dwVersion == ZDRVLOG_VERSION_1) {
    auto* info = static_cast<ZDRVLOG_INFO_V1*>(pInfo);
    *info = ZDRVLOG_INFO_V1{};
    mark(info->abLibrary1, info->abLibrary2, dwVersion, dwArgument);
    return 0;
  }
  if (dwVersion == ZDRVLOG_VERSION_2) {
    auto* info = static_cast<ZDRVLOG_INFO_V2*>(pInfo);
    *info = ZDRVLOG_INFO_V2{};
    mark(info->abLibrary1, info->abLibrary2, dwVersion, dwArgument);
    return 0;
  }
  return -1;
}

DLLEXPORT INT WINAPI ZDrvLogFormatRecord(DWORD dwVersion, DWORD dwInfoVersion, LPCVOID pInfo, LPSTR pBuffer,
                                         DWORD cbBuffer, LPDWORD pcbLength) {
  // dwInfoVersion must equal dwVersion, and marked then compares dwVersion with the version stored
  // when the record was prepared.
  if (pInfo == nullptr || pBuffer == nullptr || pcbLength == nullptr || dwVersion != dwInfoVersion) return -1;
  std::string line;
  if (dwVersion == ZDRVLOG_VERSION_1) {
    const auto* info = static_cast<const ZDRVLOG_INFO_V1*>(pInfo);
    if (!marked(info->abLibrary1, info->abLibrary2, dwVersion)) return -1;
    add_number(line, "version", dwVersion);
    zdrvlog::append_field(line, "header", hex(info->dwHeader1) + "," + hex(info->dwHeader2));
    zdrvlog::append_field(line, "time", reinterpret_cast<const char*>(info->abLibrary2));
    add_fields(line, info->pszComputerName, info->fields);
  } else if (dwVersion == ZDRVLOG_VERSION_2) {
    const auto* info = static_cast<const ZDRVLOG_INFO_V2*>(pInfo);
    if (!marked(info->abLibrary1, info->abLibrary2, dwVersion)) return -1;
    add_number(line, "version", dwVersion);
    zdrvlog::append_field(line, "header",
                          hex(info->dwHeader1) + "," + hex(info->dwHeader2) + "," + hex(info->dwHeader3));
    zdrvlog::append_field(line, "time", reinterpret_cast<const char*>(info->abLibrary2));
    add_fields(line, info->pszComputerName, info->fields);
    zdrvlog::append_field(line, "extra", text_of(info->pszExtra));
    add_number(line, "poster_sheets", info->dwPosterSheets);
    // Only whether pLast is set is logged, as "set" or "\N"; what it points to is not read.
    zdrvlog::append_field(line, "last", info->pLast == nullptr ? std::nullopt : std::optional<std::string_view>("set"));
  } else {
    return -1;
  }
  line += "\r\n";
  // The check counts the terminator: a 100-character line plus "\r\n" is 102 bytes and needs a
  // cbBuffer of at least 103; otherwise *pcbLength reports 103 and pBuffer is left untouched.
  if (line.size() + 1 > cbBuffer) {
    *pcbLength = static_cast<DWORD>(line.size() + 1);
    return -1;
  }
  // The terminator is copied too, but *pcbLength excludes it.
  std::memcpy(pBuffer, line.c_str(), line.size() + 1);
  *pcbLength = static_cast<DWORD>(line.size());
  return 0;
}

DLLEXPORT INT WINAPI ZDrvLogWriteRecord(LPCSTR pszDirectory, LPCSTR pszFileName, DWORD dwMaxSizeKB, DWORD /*dwVersion*/,
                                        LPCSTR pszRecord, DWORD /*dwFlags*/) {
  if (pszDirectory == nullptr || pszFileName == nullptr || pszRecord == nullptr) return -1;
  std::u16string folder = wide_path(pszDirectory);
  const std::u16string name = wide_path(pszFileName);
  if (folder.empty() || name.empty()) return -1;
  while (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
  // The trim above turns "D:\logs\" into "D:\logs" before the folders are made and the name is
  // joined on; a root such as "C:\" is kept whole.
  make_folders(folder);
  const std::u16string path = folder + u"\\" + name;
  HANDLE log = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (log == INVALID_HANDLE_VALUE) return -1;
  const auto length = static_cast<DWORD>(std::strlen(pszRecord));
  const DWORD size = GetFileSize(log, nullptr);
  // Computed in 64 bits so a large dwMaxSizeKB cannot wrap; a limit of 0 rotates every non-empty
  // log before each write.
  const unsigned long long limit = static_cast<unsigned long long>(dwMaxSizeKB) * 1024;
  bool ok = true;
  // An empty log is never rotated, so a record longer than the limit still goes into an empty
  // file. E.g. a 1000-byte log and a 100-byte record with dwMaxSizeKB 1 (limit 1024) rotates
  // first.
  if (size > 0 && size + static_cast<unsigned long long>(length) > limit) ok = rotate(log, path, size);
  if (ok) {
    SetFilePointer(log, 0, nullptr, FILE_END);
    // The record is appended at the file's end without its terminator.
    ok = write_all(log, pszRecord, length);
  }
  if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
  return ok ? 0 : -1;
}
