// Values read once per entry-point call, and the readers the engine's outside reads take while a
// call is open.
//
// Each reader answers exactly as the platform's call would: the same result, the same bytes in
// the caller's buffer, the same last error. A read the call makes for the first time goes to the
// platform, with room for the whole value, and is kept; a later read with any buffer is answered
// from it. What cannot be kept whole (a printer value over 256 bytes, a read of the state file
// beyond its first 16 bytes, an ini read without a section, key or default) goes to the platform
// every time.
#include "ui/context/call_reads.h"

#include "rules/outside_reads.h"
#include "rules/state_files.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr DWORD kMostName = 64;
// Values larger than this are read each time: the device settings are a few bytes each.
constexpr DWORD kMostValueBytes = 256;
// The state and switch files are read from their start, never beyond their first bytes.
constexpr INT kMostFileStart = 16;
// A printer's level-2 record: the DEVMODE (2,816 bytes) and the names and paths beside it.
constexpr DWORD kUsualRecordBytes = 8192;
// A read whose error the platform leaves alone is told from one that sets it by a mark no call
// sets: a read answered again sets the error only when the first did.
constexpr DWORD kUntouchedError = 0xC0DA0001;

struct PrinterValue {
  HANDLE printer = nullptr;
  std::u16string name;  // folded to lower case, as the spooler compares names
  DWORD status = ERROR_SUCCESS;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct FileStart {
  std::u16string path;  // folded to lower case: paths compare without regard to case
  bool read = false;    // false: written since, so only known to be there
  INT moved = 0;        // -1: the file could not be opened
  std::array<BYTE, kMostFileStart> bytes{};
};

// One read of an ini value, kept with exactly the arguments it was made with.
struct ProfileRead {
  std::u16string path;  // folded to lower case
  std::u16string section;
  std::u16string key;
  std::u16string default_text;  // the default of a string read
  INT default_number = 0;       // the default of a number read
  bool number = false;
  DWORD size = 0;  // the buffer of a string read
  DWORD result = 0;
  std::u16string text;  // what a string read wrote, its terminator included
  bool sets_error = false;
  DWORD error = 0;
};

struct OpenReads {
  bool user_name_read = false;
  DWORD user_name_size = 0;  // of the buffer it was read into
  std::array<WCHAR, kMostName> user_name{};

  HANDLE record_printer = nullptr;  // the printer whose level-2 record is kept
  std::vector<BYTE> record;         // as the spooler handed it out, its pointers into itself
  std::vector<PrinterValue> values;
  std::vector<FileStart> files;
  std::vector<ProfileRead> profile_reads;
};

// The reads of the call in progress; the platform's hosts call the driver from one thread.
OpenReads* open_reads = nullptr;

std::u16string folded(const WCHAR* text) {
  std::u16string out;
  for (; text != nullptr && *text != 0; ++text) {
    out += *text >= u'A' && *text <= u'Z' ? static_cast<WCHAR>(*text + (u'a' - u'A')) : *text;
  }
  return out;
}

FileStart* file_start_of(const std::u16string& path) {
  for (FileStart& file : open_reads->files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

PrinterValue* value_of(HANDLE printer, const std::u16string& name) {
  for (PrinterValue& value : open_reads->values) {
    if (value.printer == printer && value.name == name) return &value;
  }
  return nullptr;
}

ProfileRead* profile_read_of(const ProfileRead& wanted) {
  for (ProfileRead& kept : open_reads->profile_reads) {
    if (kept.number == wanted.number && kept.size == wanted.size && kept.default_number == wanted.default_number &&
        kept.path == wanted.path && kept.section == wanted.section && kept.key == wanted.key &&
        kept.default_text == wanted.default_text) {
      return &kept;
    }
  }
  return nullptr;
}

// A copy of the kept record in buffer, its pointers into the record moved to the same places in
// the copy.
void copy_record(const std::vector<BYTE>& record, LPBYTE buffer) {
  std::memcpy(buffer, record.data(), record.size());
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
  const auto begin = reinterpret_cast<std::uintptr_t>(record.data());
  const auto end = begin + record.size();
  const auto move = [&](auto& pointer) {
    using Pointer = std::remove_reference_t<decltype(pointer)>;
    const auto at = reinterpret_cast<std::uintptr_t>(pointer);
    if (at >= begin && at < end) pointer = reinterpret_cast<Pointer>(buffer + (at - begin));
  };
  move(info->pServerName);
  move(info->pPrinterName);
  move(info->pShareName);
  move(info->pPortName);
  move(info->pDriverName);
  move(info->pComment);
  move(info->pLocation);
  move(info->pDevMode);
  move(info->pSepFile);
  move(info->pPrintProcessor);
  move(info->pDatatype);
  move(info->pParameters);
  move(info->pSecurityDescriptor);
}

// The printer's level-2 record, read whole on the first ask of the call; other levels, and asks
// the spooler would refuse, go to it each time.
BOOL get_printer_once(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (open_reads == nullptr || level != 2 || needed == nullptr || (buffer == nullptr && size > 0)) {
    return GetPrinterW(printer, level, buffer, size, needed);
  }
  if (open_reads->record_printer != printer || open_reads->record.empty()) {
    // One ask with room for what a printer's record usually takes, a second only when it needs
    // more: each ask reads all the spooler's files of the printer.
    std::vector<BYTE> record(kUsualRecordBytes);
    DWORD wanted = 0;
    if (!GetPrinterW(printer, 2, record.data(), kUsualRecordBytes, &wanted)) {
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || wanted < sizeof(PRINTER_INFO_2W)) {
        return GetPrinterW(printer, level, buffer, size, needed);
      }
      record.assign(wanted, 0);
      DWORD reported = 0;
      if (!GetPrinterW(printer, 2, record.data(), wanted, &reported) || reported != wanted) {
        return GetPrinterW(printer, level, buffer, size, needed);
      }
    }
    record.resize(wanted);  // never moves the bytes, so the record's pointers stay good
    open_reads->record_printer = printer;
    open_reads->record = std::move(record);
  }
  const auto& record = open_reads->record;
  *needed = static_cast<DWORD>(record.size());
  if (size < record.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  copy_record(record, buffer);
  return TRUE;
}

DWORD get_printer_data_once(HANDLE printer, LPWSTR name, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
  if (open_reads == nullptr || name == nullptr || needed == nullptr || (data == nullptr && size > 0)) {
    return GetPrinterDataW(printer, name, type, data, size, needed);
  }
  const std::u16string key = folded(name);
  PrinterValue* value = value_of(printer, key);
  if (value == nullptr) {
    PrinterValue read;
    read.printer = printer;
    read.name = key;
    BYTE bytes[kMostValueBytes];
    DWORD read_needed = 0;
    read.status = GetPrinterDataW(printer, name, &read.type, bytes, sizeof bytes, &read_needed);
    if (read.status == ERROR_MORE_DATA) return GetPrinterDataW(printer, name, type, data, size, needed);
    if (read.status == ERROR_SUCCESS) read.data.assign(bytes, bytes + read_needed);
    open_reads->values.push_back(std::move(read));
    value = &open_reads->values.back();
  }
  if (value->status != ERROR_SUCCESS) return value->status;
  const auto bytes = static_cast<DWORD>(value->data.size());
  *needed = bytes;
  if (type != nullptr) *type = value->type;
  if (size < bytes) return ERROR_MORE_DATA;
  if (bytes > 0) std::memcpy(data, value->data.data(), bytes);
  return ERROR_SUCCESS;
}

INT transfer_file_start_once(const WCHAR* path, void* buffer, INT count, uirules::FileAccess access) {
  if (open_reads == nullptr || path == nullptr || count > kMostFileStart) {
    if (access == uirules::FileAccess::Write) ForgetFileStart(path);
    return uirules::transfer_file_start_on_disk(path, buffer, count, access);
  }
  const std::u16string key = folded(path);
  FileStart* file = file_start_of(key);
  if (file == nullptr) {
    file = &open_reads->files.emplace_back();
    file->path = key;
  }
  if (access == uirules::FileAccess::Write) {
    // What was read before the write is gone; that the file is there stays known when the write
    // could open it.
    const INT moved = uirules::transfer_file_start_on_disk(path, buffer, count, access);
    file->read = false;
    file->moved = moved < 0 ? -1 : 0;
    return moved;
  }
  if (!file->read) {
    file->moved = uirules::transfer_file_start_on_disk(path, file->bytes.data(), kMostFileStart, access);
    file->read = true;
  }
  if (file->moved < 0) return -1;
  // A read of count bytes moves the file's first count bytes, or all it has when it is shorter.
  if (count <= 0 || buffer == nullptr) return 0;
  const INT moved = std::min(count, file->moved);
  if (moved > 0) std::memcpy(buffer, file->bytes.data(), static_cast<std::size_t>(moved));
  return moved;
}

// Runs a first read and keeps whether it set the last error, leaving the caller's error as it was
// when it did not.
template <typename Read>
void read_noting_error(ProfileRead& kept, Read read) {
  const DWORD before = GetLastError();
  SetLastError(kUntouchedError);
  read();
  const DWORD after = GetLastError();
  kept.sets_error = after != kUntouchedError;
  kept.error = after;
  if (!kept.sets_error) SetLastError(before);
}

// The part of an ini read both kinds share; a read kept is answered again with what it wrote
// and the error it set.
ProfileRead profile_read(LPCWSTR path, LPCWSTR section, LPCWSTR key) {
  ProfileRead read;
  read.path = folded(path);
  read.section = section;
  read.key = key;
  return read;
}

DWORD answer_again(const ProfileRead& kept, LPWSTR out) {
  if (out != nullptr) std::copy(kept.text.begin(), kept.text.end(), out);
  if (kept.sets_error) SetLastError(kept.error);
  return kept.result;
}

UINT get_profile_int_once(LPCWSTR section, LPCWSTR key, INT default_value, LPCWSTR path) {
  if (open_reads == nullptr || section == nullptr || key == nullptr || path == nullptr) {
    return GetPrivateProfileIntW(section, key, default_value, path);
  }
  ProfileRead wanted = profile_read(path, section, key);
  wanted.default_number = default_value;
  wanted.number = true;
  if (const ProfileRead* kept = profile_read_of(wanted); kept != nullptr) return answer_again(*kept, nullptr);
  read_noting_error(wanted, [&] { wanted.result = GetPrivateProfileIntW(section, key, default_value, path); });
  open_reads->profile_reads.push_back(wanted);
  return wanted.result;
}

DWORD get_profile_string_once(LPCWSTR section, LPCWSTR key, LPCWSTR default_value, LPWSTR out, DWORD size,
                              LPCWSTR path) {
  if (open_reads == nullptr || section == nullptr || key == nullptr || default_value == nullptr || path == nullptr ||
      out == nullptr || size == 0) {
    return GetPrivateProfileStringW(section, key, default_value, out, size, path);
  }
  ProfileRead wanted = profile_read(path, section, key);
  wanted.default_text = default_value;
  wanted.size = size;
  if (const ProfileRead* kept = profile_read_of(wanted); kept != nullptr) return answer_again(*kept, out);
  read_noting_error(wanted,
                    [&] { wanted.result = GetPrivateProfileStringW(section, key, default_value, out, size, path); });
  wanted.text.assign(out, std::min<DWORD>(wanted.result + 1, size));
  open_reads->profile_reads.push_back(wanted);
  return wanted.result;
}

constexpr uirules::OutsideReaders kReadOnce{&get_printer_once, &get_printer_data_once, &transfer_file_start_once,
                                            &get_profile_int_once, &get_profile_string_once};

}  // namespace

CallReads::CallReads() {
  if (open_reads != nullptr) return;
  open_reads = new OpenReads();
  owner_ = true;
  uirules::install_outside_readers(&kReadOnce);
}

CallReads::~CallReads() {
  if (!owner_) return;
  uirules::install_outside_readers(nullptr);
  delete open_reads;
  open_reads = nullptr;
}

bool RecallDefaultUserName(WCHAR* out, DWORD size) {
  if (open_reads == nullptr || !open_reads->user_name_read || open_reads->user_name_size != size) return false;
  std::copy_n(open_reads->user_name.begin(), size, out);
  return true;
}

void RememberDefaultUserName(const WCHAR* name, DWORD size) {
  if (open_reads == nullptr || size > kMostName) return;
  std::copy_n(name, size, open_reads->user_name.begin());
  open_reads->user_name_size = size;
  open_reads->user_name_read = true;
}

bool CallKnowsFileIsThere(const WCHAR* path) {
  if (open_reads == nullptr || path == nullptr) return false;
  const FileStart* file = file_start_of(folded(path));
  return file != nullptr && file->moved >= 0;
}

void ForgetFileStart(const WCHAR* path) {
  if (open_reads == nullptr || path == nullptr) return;
  const std::u16string key = folded(path);
  auto& files = open_reads->files;
  files.erase(std::remove_if(files.begin(), files.end(), [&](const FileStart& file) { return file.path == key; }),
              files.end());
}

DWORD WritePrinterValue(HANDLE printer, LPWSTR name, DWORD type, LPBYTE data, DWORD size) {
  if (open_reads != nullptr && name != nullptr) {
    const std::u16string key = folded(name);
    auto& values = open_reads->values;
    const auto written = [&](const PrinterValue& value) { return value.printer == printer && value.name == key; };
    values.erase(std::remove_if(values.begin(), values.end(), written), values.end());
  }
  return SetPrinterDataW(printer, name, type, data, size);
}

BOOL WriteProfileValue(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR path) {
  if (open_reads != nullptr && path != nullptr) {
    const std::u16string file = folded(path);
    auto& reads = open_reads->profile_reads;
    reads.erase(std::remove_if(reads.begin(), reads.end(), [&](const ProfileRead& read) { return read.path == file; }),
                reads.end());
  }
  return WritePrivateProfileStringW(section, key, value, path);
}
