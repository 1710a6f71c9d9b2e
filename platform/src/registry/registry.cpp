// The registry: keys are folders under <root>/.registry/hklm/, one per name in lower case (with
// `%`, `/` and a leading dot escaped, so no key folder starts with a dot); a key's values are
// files `<name>.regval` in its `.values` folder, each holding its type (32-bit little-endian)
// and then its bytes as given, as printer data are kept. A value is written to a temporary file
// and renamed into place.
#include "common/text.h"
#include "files/names_beside.h"
#include "kernel/handles.h"
#include "root/machine.h"

#include <winplat/kernel.h>
#include <winplat/registry.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace winplat::registry {

namespace {

constexpr const char* registry_folder = ".registry";
constexpr const char* machine_folder = "hklm";
constexpr const char* values_folder = ".values";
constexpr const char* value_suffix = ".regval";
constexpr std::size_t longest_file_name = 255;
// The OS's limits: 255 characters for a key name, 16,383 for a value name.
constexpr std::size_t longest_key_name = 255;
constexpr std::size_t longest_value_name = 16383;

class KeyObject : public kernel::Object {
 public:
  static constexpr kernel::ObjectKind kind_tag = kernel::ObjectKind::RegistryKey;
  explicit KeyObject(std::filesystem::path key_folder) : kernel::Object(kind_tag), folder(std::move(key_folder)) {}
  std::filesystem::path folder;
};

std::optional<std::string> escaped_file_name(std::u16string_view name) {
  const auto lower = text::to_utf8_strict(text::to_lower(name));
  if (!lower) return std::nullopt;
  std::string file_name;
  for (std::size_t i = 0; i < lower->size(); ++i) {
    const char c = (*lower)[i];
    if (c == '%') {
      file_name += "%25";
    } else if (c == '/') {
      file_name += "%2f";
    } else if (c == '.' && i == 0) {
      file_name += "%2e";
    } else {
      file_name += c;
    }
  }
  return file_name;
}

// The folder of the key a handle names: the machine key or an open key.
std::optional<std::filesystem::path> folder_of(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) {
    const auto* machine = root::current_machine();
    if (machine == nullptr) return std::nullopt;
    return machine->host_root / registry_folder / machine_folder;
  }
  const auto* object = kernel::find<KeyObject>(reinterpret_cast<HANDLE>(key));
  if (object == nullptr) return std::nullopt;
  return object->folder;
}

// The folder of a subkey path below a key folder, or nothing for a name no key can have.
std::optional<std::filesystem::path> subkey_folder(std::filesystem::path folder, const WCHAR* subkey) {
  const std::u16string_view path = text::view_of(subkey);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    const std::u16string_view name = path.substr(start, end - start);
    if (!name.empty()) {
      if (name.size() > longest_key_name) return std::nullopt;
      const auto file_name = escaped_file_name(name);
      if (!file_name || file_name->size() > longest_file_name) return std::nullopt;
      folder /= *file_name;
    }
    start = end + 1;
  }
  return folder;
}

std::optional<std::filesystem::path> value_file(const std::filesystem::path& key_folder, const WCHAR* name) {
  const std::u16string_view value_name = text::view_of(name);
  if (value_name.size() > longest_value_name) return std::nullopt;
  const auto file_name = escaped_file_name(value_name);
  if (!file_name || file_name->size() + std::strlen(value_suffix) > longest_file_name) return std::nullopt;
  return key_folder / values_folder / (*file_name + value_suffix);
}

bool is_key(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::is_directory(folder, error);
}

HKEY open_handle(const std::filesystem::path& folder) {
  return reinterpret_cast<HKEY>(kernel::insert_object(std::make_unique<KeyObject>(folder)));
}

struct StoredValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

LSTATUS read_value(const std::filesystem::path& file, StoredValue& value) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return ERROR_FILE_NOT_FOUND;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return ERROR_FILE_NOT_FOUND;
  if (size < 4 || size - 4 > std::numeric_limits<DWORD>::max()) return ERROR_INVALID_DATA;
  std::ifstream in(file, std::ios::binary);
  std::array<unsigned char, 4> type{};
  in.read(reinterpret_cast<char*>(type.data()), 4);
  value.data.resize(static_cast<std::size_t>(size - 4));
  in.read(reinterpret_cast<char*>(value.data.data()), static_cast<std::streamsize>(value.data.size()));
  if (!in || in.gcount() != static_cast<std::streamsize>(value.data.size())) return ERROR_INVALID_DATA;
  value.type = static_cast<DWORD>(type[0]) | static_cast<DWORD>(type[1]) << 8 | static_cast<DWORD>(type[2]) << 16 |
               static_cast<DWORD>(type[3]) << 24;
  return ERROR_SUCCESS;
}

bool write_value(const std::filesystem::path& file, DWORD type, const BYTE* data, DWORD size) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return false;
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((type >> shift) & 0xFF);
  if (size > 0) bytes.append(reinterpret_cast<const char*>(data), size);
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

}  // namespace winplat::registry

// ---- Exports ----------------------------------------------------------------------------------

namespace reg = winplat::registry;

extern "C" LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM /*samDesired*/,
                                        PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  const auto base = reg::folder_of(hKey);
  if (!base) return ERROR_INVALID_HANDLE;
  const auto folder = reg::subkey_folder(*base, lpSubKey);
  if (!folder || !reg::is_key(*folder)) return ERROR_FILE_NOT_FOUND;
  *phkResult = reg::open_handle(*folder);
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR /*lpClass*/,
                                          DWORD /*dwOptions*/, REGSAM /*samDesired*/,
                                          const SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, PHKEY phkResult,
                                          LPDWORD lpdwDisposition) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  const auto base = reg::folder_of(hKey);
  if (!base) return ERROR_INVALID_HANDLE;
  const auto folder = reg::subkey_folder(*base, lpSubKey);
  if (!folder) return ERROR_INVALID_PARAMETER;
  const bool existed = reg::is_key(*folder);
  if (!existed) {
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error || !reg::is_key(*folder)) return ERROR_ACCESS_DENIED;
  }
  if (lpdwDisposition != nullptr) *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *phkResult = reg::open_handle(*folder);
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD /*lpReserved*/, LPDWORD lpType,
                                           LPBYTE lpData, LPDWORD lpcbData) {
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  const auto folder = reg::folder_of(hKey);
  if (!folder) return ERROR_INVALID_HANDLE;
  const auto file = reg::value_file(*folder, lpValueName);
  if (!file) return ERROR_FILE_NOT_FOUND;
  reg::StoredValue value;
  const LSTATUS status = reg::read_value(*file, value);
  if (status != ERROR_SUCCESS) return status;
  if (lpType != nullptr) *lpType = value.type;
  const auto size = static_cast<DWORD>(value.data.size());
  if (lpcbData == nullptr) return ERROR_SUCCESS;
  if (lpData == nullptr) {
    *lpcbData = size;
    return ERROR_SUCCESS;
  }
  const DWORD room = *lpcbData;
  *lpcbData = size;
  if (room < size) return ERROR_MORE_DATA;
  if (size > 0) std::memcpy(lpData, value.data.data(), size);
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                                         const BYTE* lpData, DWORD cbData) {
  if (lpData == nullptr && cbData > 0) return ERROR_INVALID_PARAMETER;
  const auto folder = reg::folder_of(hKey);
  if (!folder) return ERROR_INVALID_HANDLE;
  // The machine key itself holds no values here.
  if (hKey == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
  const auto file = reg::value_file(*folder, lpValueName);
  if (!file) return ERROR_INVALID_PARAMETER;
  if (!reg::write_value(*file, dwType, lpData, cbData)) return ERROR_WRITE_FAULT;
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  const auto folder = reg::folder_of(hKey);
  if (!folder) return ERROR_INVALID_HANDLE;
  const auto file = reg::value_file(*folder, lpValueName);
  std::error_code error;
  if (!file || !std::filesystem::remove(*file, error)) return ERROR_FILE_NOT_FOUND;
  return ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  const auto base = reg::folder_of(hKey);
  if (!base) return ERROR_INVALID_HANDLE;
  const auto folder = reg::subkey_folder(*base, lpSubKey);
  if (!folder || *folder == *base || !reg::is_key(*folder)) return ERROR_FILE_NOT_FOUND;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(*folder, error)) {
    if (entry.path().filename() != reg::values_folder) return ERROR_ACCESS_DENIED;
  }
  std::filesystem::remove_all(*folder, error);
  return error ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

extern "C" LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  if (!winplat::kernel::remove_object(reinterpret_cast<HANDLE>(hKey), winplat::kernel::ObjectKind::RegistryKey)) {
    return ERROR_INVALID_HANDLE;
  }
  return ERROR_SUCCESS;
}
