// Ini files on disk: finding them, turning their bytes into lines and back, and replacing a
// file whole, so that a failed write (a full disk, an injected fault) leaves the old file.
#include "security/file_access.h"
#include "ini/profile_file.h"

#include "files/path.h"
#include "root/machine.h"
#include "testing_control/fault_state.h"

#include <winplat/kernel.h>
#include <winplat/nls.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <system_error>

namespace winplat::ini {

namespace {

// Ini files are small; anything larger is not one, and is refused rather than loaded.
constexpr std::uintmax_t largest_profile = 16u << 20;

constexpr const char* temporary_suffix = ".winplat-new";

bool is_separator(WCHAR c) { return c == u'\\' || c == u'/'; }

// The OS path of a profile: names that are not full paths live in the Windows directory.
std::optional<std::u16string> profile_path_of(const WCHAR* file_name) {
  std::u16string name;
  for (std::size_t i = 0; file_name[i] != 0; ++i) {
    if (i >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return std::nullopt;
    }
    name += file_name[i];
  }
  const bool full = (name.size() >= 2 && name[1] == u':') || (!name.empty() && is_separator(name[0]));
  if (full) return name;
  const auto* machine = root::current_machine();
  if (machine == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  return machine->windows_directory + u"\\" + name;
}

void split_lines(std::u16string_view text, std::vector<std::u16string>& lines) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
}

std::u16string decode_utf16(std::span<const BYTE> bytes, bool big_endian) {
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<char16_t>(bytes[i]);
    const auto second = static_cast<char16_t>(bytes[i + 1]);
    text += big_endian ? static_cast<char16_t>((first << 8) | second) : static_cast<char16_t>(first | (second << 8));
  }
  return text;
}

std::u16string decode_ansi(std::span<const BYTE> bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const auto* text = reinterpret_cast<const CHAR*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, text, size, nullptr, 0);
  if (units <= 0) return {};
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_ACP, 0, text, size, wide.data(), units);
  return wide;
}

std::vector<BYTE> encode_ansi(const std::u16string& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int units = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::vector<BYTE> bytes(static_cast<std::size_t>(size));
  WideCharToMultiByte(CP_ACP, 0, text.data(), units, reinterpret_cast<CHAR*>(bytes.data()), size, nullptr, nullptr);
  return bytes;
}

std::uintmax_t size_of_file(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

}  // namespace

ProfileText decode_profile(std::span<const BYTE> bytes) {
  ProfileText text;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    text.form = TextForm::Utf16LittleEndian;
    split_lines(decode_utf16(bytes.subspan(2), false), text.lines);
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    text.form = TextForm::Utf16BigEndian;
    split_lines(decode_utf16(bytes.subspan(2), true), text.lines);
  } else {
    split_lines(decode_ansi(bytes), text.lines);
  }
  return text;
}

std::vector<BYTE> encode_profile(const ProfileText& text) {
  std::u16string joined;
  for (const auto& line : text.lines) {
    joined += line;
    joined += u"\r\n";
  }
  if (text.form == TextForm::Ansi) return encode_ansi(joined);

  const bool big_endian = text.form == TextForm::Utf16BigEndian;
  std::vector<BYTE> bytes;
  bytes.reserve(2 + joined.size() * 2);
  bytes.push_back(big_endian ? 0xFE : 0xFF);
  bytes.push_back(big_endian ? 0xFF : 0xFE);
  for (const char16_t unit : joined) {
    const auto low = static_cast<BYTE>(unit & 0xFF);
    const auto high = static_cast<BYTE>(unit >> 8);
    bytes.push_back(big_endian ? high : low);
    bytes.push_back(big_endian ? low : high);
  }
  return bytes;
}

std::optional<ProfileFile> load_profile(const WCHAR* file_name) {
  if (file_name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  const auto os_path = profile_path_of(file_name);
  if (!os_path) return std::nullopt;
  const auto mapped = files::map_path(os_path->c_str());
  if (!mapped) return std::nullopt;

  ProfileFile file;
  file.host = mapped->host;
  std::error_code error;
  const auto status = std::filesystem::status(file.host, error);
  if (!std::filesystem::exists(status)) return file;
  if (!std::filesystem::is_regular_file(status)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  const auto size = size_of_file(file.host);
  if (size > largest_profile) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return std::nullopt;
  }
  std::ifstream in(file.host, std::ios::binary);
  if (!in) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  file.exists = true;
  file.text = decode_profile(bytes);
  return file;
}

bool save_profile(const ProfileFile& file) {
  if (faults::call_fails(testing::Fault::WriteFile)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(file.host.parent_path(), error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!security::may_write_file(file.host)) return false;
  const std::vector<BYTE> bytes = encode_profile(file.text);

  // Only the bytes that lengthen the file take space on the simulated disk.
  const std::uintmax_t old_size = file.exists ? size_of_file(file.host) : 0;
  if (bytes.size() > old_size && !faults::take_disk_space(bytes.size() - old_size)) {
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  auto temporary = file.host;
  temporary += temporary_suffix;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, error);
      if (bytes.size() > old_size) faults::return_disk_space(bytes.size() - old_size);
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
  }
  std::filesystem::rename(temporary, file.host, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    if (bytes.size() > old_size) faults::return_disk_space(bytes.size() - old_size);
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (bytes.size() < old_size) faults::return_disk_space(old_size - bytes.size());
  return true;
}

}  // namespace winplat::ini
