// The colour directory and the profiles associated with each printer.
//
// A printer's associations are kept in its spooler folder, one profile file name a line
// (UTF-8), default first, as the spooler keeps the printer's other settings.
#include "icm/icm_state.h"

#include "common/text.h"
#include "files/file_copy.h"
#include "files/path.h"
#include "root/machine.h"
#include "security/file_access.h"
#include "spooler/spool_layout.h"

#include <winplat/kernel.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace winplat::icm {

namespace {

constexpr const char* kAssociationFile = "color_profiles";

// The printer's folder when the printer exists; ERROR_INVALID_PRINTER_NAME otherwise.
std::optional<std::filesystem::path> existing_printer_folder(LPCWSTR device) {
  const auto* machine = root::current_machine();
  if (machine == nullptr || device == nullptr) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return std::nullopt;
  }
  auto folder = spooler::printer_folder(machine->host_root, device);
  std::error_code error;
  if (!folder || !std::filesystem::is_directory(*folder, error)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return std::nullopt;
  }
  return folder;
}

std::vector<std::u16string> read_associations(const std::filesystem::path& folder) {
  std::vector<std::u16string> names;
  std::istringstream lines(spooler::read_text_file(folder / kAssociationFile));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) names.push_back(text::to_utf16(line));
  }
  return names;
}

bool write_associations(const std::filesystem::path& folder, const std::vector<std::u16string>& names) {
  std::string content;
  for (const auto& name : names) content += text::to_utf8(name) + "\n";
  if (!spooler::write_text_file(folder / kAssociationFile, content)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

// A profile's file name: the last part of a path, or the name as given. Empty for a name with
// nothing after its last separator or a line break that would split the list.
std::u16string file_name_of(LPCWSTR profile) {
  if (profile == nullptr) return {};
  std::u16string name;
  for (std::size_t i = 0; i < MAX_PATH && profile[i] != 0; ++i) name += profile[i];
  const auto slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  if (name.find_first_of(u"\r\n") != std::u16string::npos) return {};
  return name;
}

bool local_machine(LPCWSTR machine) {
  if (machine == nullptr || machine[0] == 0) return true;
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

}  // namespace

std::u16string color_directory() {
  const auto* machine = root::current_machine();
  std::u16string system = machine != nullptr ? machine->system_directory : u"C:\\WINDOWS\\system32";
  if (!system.empty() && system.back() == u'\\') system.pop_back();
  return system + u"\\spool\\drivers\\color";
}

std::vector<std::u16string> associated_profiles(std::u16string_view printer) {
  const std::u16string name(printer);
  const auto folder = existing_printer_folder(name.c_str());
  if (!folder) return {};
  return read_associations(*folder);
}

BOOL get_color_directory(LPCWSTR machine, LPWSTR buffer, PDWORD size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!local_machine(machine)) return FALSE;
  const std::u16string folder = color_directory();
  const auto needed = static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR));
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(folder.begin(), folder.end(), buffer);
  buffer[folder.size()] = 0;
  *size = needed;
  return TRUE;
}

BOOL install_color_profile(LPCWSTR machine, LPCWSTR profile) {
  if (!local_machine(machine)) return FALSE;
  const std::u16string name = file_name_of(profile);
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto from = files::map_path(profile);
  if (!from) return FALSE;
  const std::u16string target_path = color_directory() + u"\\" + name;
  const auto to = files::map_path(target_path.c_str());
  if (!to) return FALSE;
  std::error_code error;
  if (!std::filesystem::is_regular_file(from->host, error)) {
    SetLastError(files::missing_path_error(*from));
    return FALSE;
  }
  if (from->host == to->host) return TRUE;
  if (std::filesystem::exists(to->host, error) && !security::may_change_file(to->host)) return FALSE;
  // The copy is the caller's: a profile they may not read, or a colour folder they may not write,
  // is refused as the file calls refuse it. What is copied is the file whose right to be read was
  // checked, into the file whose right to be written was, and no lock is held while it is.
  const int source = files::open_checked_for_copy(
      from->host, [&] { return security::may_read_file(from->host) && security::may_write_file(to->host); });
  if (source < 0) return FALSE;
  std::filesystem::create_directories(to->host.parent_path(), error);
  int target = -1;
  security::change_name(to->host, [&] {
    if (!security::may_write_file(to->host)) return false;
    std::error_code missing;
    if (std::filesystem::exists(to->host, missing) && !security::may_change_file(to->host)) return false;
    // Without waiting for a reader, should a pipe stand under the name.
    target = ::open(to->host.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (target < 0) SetLastError(ERROR_WRITE_FAULT);
    return target >= 0;
  });
  const bool copied = target >= 0 && files::copy_opened_file(source, target, error);
  if (target >= 0) ::close(target);
  ::close(source);
  if (target < 0) return FALSE;
  if (!copied) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  return TRUE;
}

BOOL associate_color_profile(LPCWSTR machine, LPCWSTR profile, LPCWSTR device) {
  if (!local_machine(machine)) return FALSE;
  const std::u16string name = file_name_of(profile);
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only an installed profile can be associated.
  const std::u16string installed = color_directory() + u"\\" + name;
  const auto mapped = files::map_path(installed.c_str());
  std::error_code error;
  if (!mapped || !std::filesystem::is_regular_file(mapped->host, error)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const auto folder = existing_printer_folder(device);
  if (!folder) return FALSE;
  auto names = read_associations(*folder);
  const auto same = [&name](const std::u16string& other) { return text::equal_ignoring_case(other, name); };
  if (std::none_of(names.begin(), names.end(), same)) names.push_back(name);
  return write_associations(*folder, names) ? TRUE : FALSE;
}

BOOL disassociate_color_profile(LPCWSTR machine, LPCWSTR profile, LPCWSTR device) {
  if (!local_machine(machine)) return FALSE;
  const std::u16string name = file_name_of(profile);
  const auto folder = existing_printer_folder(device);
  if (!folder) return FALSE;
  auto names = read_associations(*folder);
  const auto same = [&name](const std::u16string& other) { return text::equal_ignoring_case(other, name); };
  const auto kept = std::remove_if(names.begin(), names.end(), same);
  if (kept == names.end()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  names.erase(kept, names.end());
  return write_associations(*folder, names) ? TRUE : FALSE;
}

}  // namespace winplat::icm

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT BOOL WINAPI GetColorDirectoryW(LPCWSTR pMachineName, LPWSTR pBuffer, PDWORD pdwSize) {
  return winplat::icm::get_color_directory(pMachineName, pBuffer, pdwSize);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI InstallColorProfileW(LPCWSTR pMachineName, LPCWSTR pProfileName) {
  return winplat::icm::install_color_profile(pMachineName, pProfileName);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI AssociateColorProfileWithDeviceW(LPCWSTR pMachineName, LPCWSTR pProfileName,
                                                                       LPCWSTR pDeviceName) {
  return winplat::icm::associate_color_profile(pMachineName, pProfileName, pDeviceName);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI DisassociateColorProfileFromDeviceW(LPCWSTR pMachineName,
                                                                          LPCWSTR pProfileName, LPCWSTR pDeviceName) {
  return winplat::icm::disassociate_color_profile(pMachineName, pProfileName, pDeviceName);
}
