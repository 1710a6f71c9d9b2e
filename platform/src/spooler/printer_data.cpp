// Printer data: SetPrinterDataW and GetPrinterDataW.
//
// Each value is one file in the printer's folder, data/<name in lower case>.val, holding its
// type (32-bit little-endian) and then its bytes exactly as given. Lower-case file names
// make the names case-insensitive, as the OS compares them. A value is written to a
// temporary file and renamed into place, so a failed write leaves the old value whole.
#include "common/text.h"
#include "files/names_beside.h"
#include "spooler/printer_object.h"

#include <winplat/kernel.h>
#include <winplat/spooler.h>

#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace winplat::spooler {

namespace {

// A host file name holds at most 255 bytes; the suffix keeps ".", ".." and the empty name
// ordinary file names, and sets values apart from the temporary files.
constexpr std::size_t longest_file_name = 255;
constexpr const char* value_suffix = ".val";
// Names are measured no further than a name that could still fit.
constexpr std::size_t longest_value_name = longest_file_name;

struct StoredValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

std::optional<std::u16string_view> value_name_of(const WCHAR* name) {
  if (name == nullptr) return std::nullopt;
  std::size_t length = 0;
  while (length <= longest_value_name && name[length] != 0) ++length;
  if (length > longest_value_name) return std::nullopt;
  return std::u16string_view(name, length);
}

// The value's file, or nothing for a name no value can have (an unpaired surrogate, or
// longer than a host file name allows once escaped).
std::optional<std::filesystem::path> value_file(const std::filesystem::path& folder, std::u16string_view name) {
  const auto lower = text::to_utf8_strict(text::to_lower(name));
  if (!lower) return std::nullopt;
  std::string file_name;
  for (const char c : *lower) {
    if (c == '%') {
      file_name += "%25";
    } else if (c == '/') {
      file_name += "%2f";
    } else {
      file_name += c;
    }
  }
  file_name += value_suffix;
  if (file_name.size() > longest_file_name) return std::nullopt;
  return folder / "data" / file_name;
}

void put_le32(std::string& out, DWORD value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

DWORD get_le32(const std::array<char, 4>& bytes) {
  DWORD value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<BYTE>(bytes[static_cast<std::size_t>(i)]);
  return value;
}

// ERROR_SUCCESS with the value, ERROR_FILE_NOT_FOUND, or ERROR_INVALID_DATA for a file that
// is not a whole value.
DWORD read_value(const std::filesystem::path& file, StoredValue& value) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return ERROR_FILE_NOT_FOUND;
  const auto file_size = std::filesystem::file_size(file, error);
  if (error) return ERROR_FILE_NOT_FOUND;
  std::array<char, 4> type{};
  if (file_size < type.size() || file_size - type.size() > std::numeric_limits<DWORD>::max()) {
    return ERROR_INVALID_DATA;
  }
  std::ifstream in(file, std::ios::binary);
  value.data.resize(static_cast<std::size_t>(file_size - type.size()));
  in.read(type.data(), static_cast<std::streamsize>(type.size()));
  in.read(reinterpret_cast<char*>(value.data.data()), static_cast<std::streamsize>(value.data.size()));
  if (!in || in.gcount() != static_cast<std::streamsize>(value.data.size())) return ERROR_INVALID_DATA;
  value.type = get_le32(type);
  return ERROR_SUCCESS;
}

bool write_value(const std::filesystem::path& file, DWORD type, const BYTE* data, DWORD size) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return false;
  std::string bytes;
  bytes.reserve(4 + std::size_t{size});
  put_le32(bytes, type);
  if (size > 0) bytes.append(reinterpret_cast<const char*>(data), size);

  // A value that already holds these bytes stays as it is: drivers write some values on every
  // call (a write probe), and a rename over the file costs the disk a flush each time.
  StoredValue stored;
  if (read_value(file, stored) == ERROR_SUCCESS && stored.type == type && stored.data.size() == size &&
      (size == 0 || std::memcmp(stored.data.data(), data, size) == 0)) {
    return true;
  }

  // Written under a name in the value's folder that this writer holds, as every writer beside a
  // file holds its name: two processes never write one temporary, and what a killed one left
  // goes, whoever runs the next, as these files are the platform's own. The names hang off one
  // short stem that no value's file has, so that the longest value name still has one.
  files::HostNameBeside beside(files::Keeper::Platform);
  if (!beside.claim(file.parent_path() / ".new")) return false;
  const std::filesystem::path& temporary = beside.name();
  if (!beside.write_whole(bytes.data(), bytes.size())) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

}  // namespace

}  // namespace winplat::spooler

// ---- Exports -----------------------------------------------------------------------------

using winplat::spooler::PrinterObject;

extern "C" DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
  const auto* printer = winplat::kernel::find<PrinterObject>(hPrinter);
  if (printer == nullptr) return ERROR_INVALID_HANDLE;
  if ((printer->access & PRINTER_ACCESS_ADMINISTER) == 0) return ERROR_ACCESS_DENIED;
  if (pData == nullptr && cbData > 0) return ERROR_INVALID_PARAMETER;
  const auto name = winplat::spooler::value_name_of(pValueName);
  if (!name) return ERROR_INVALID_PARAMETER;
  const auto file = winplat::spooler::value_file(printer->folder, *name);
  if (!file) return ERROR_INVALID_PARAMETER;
  if (!winplat::spooler::write_value(*file, Type, pData, cbData)) return ERROR_WRITE_FAULT;
  return ERROR_SUCCESS;
}

extern "C" DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                                        LPDWORD pcbNeeded) {
  const auto* printer = winplat::kernel::find<PrinterObject>(hPrinter);
  if (printer == nullptr) return ERROR_INVALID_HANDLE;
  if (pcbNeeded == nullptr || (pData == nullptr && nSize > 0) || pValueName == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  // A name no value can have names no stored value.
  const auto name = winplat::spooler::value_name_of(pValueName);
  if (!name) return ERROR_FILE_NOT_FOUND;
  const auto file = winplat::spooler::value_file(printer->folder, *name);
  if (!file) return ERROR_FILE_NOT_FOUND;

  winplat::spooler::StoredValue value;
  const DWORD result = winplat::spooler::read_value(*file, value);
  if (result != ERROR_SUCCESS) return result;
  const auto size = static_cast<DWORD>(value.data.size());
  *pcbNeeded = size;
  if (pType != nullptr) *pType = value.type;
  if (nSize < size) return ERROR_MORE_DATA;
  if (size > 0) std::memcpy(pData, value.data.data(), size);
  return ERROR_SUCCESS;
}
