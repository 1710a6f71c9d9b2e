// Mapping of OS paths into the machine root.
#include "files/path.h"

#include "common/text.h"
#include "root/machine.h"

#include <winplat/kernel.h>

#include <cerrno>
#include <vector>

namespace winplat::files {

namespace {

constexpr std::size_t max_component_length = 255;

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

bool is_drive_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool is_forbidden_in_name(char16_t c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

// The OS drops trailing dots and spaces from every name ("name." is "name").
std::u16string_view without_trailing_dots_and_spaces(std::u16string_view name) {
  while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) name.remove_suffix(1);
  return name;
}

}  // namespace

// Takes an optional "X:" drive (else C), splits the rest on either slash, skips empty and "."
// parts and lets ".." drop the last kept part, never above the drive root; "d:\A\..\b." gives full
// "D:\b" and host <root>/d/b.
std::optional<MappedPath> map_path(const std::filesystem::path& host_root, std::u16string_view os_path, DWORD* error) {
  const auto fail = [&](DWORD code) {
    *error = code;
    return std::nullopt;
  };
  if (os_path.empty()) return fail(ERROR_PATH_NOT_FOUND);
  // This first check measures the raw text; a string of MAX_PATH characters or more fails here
  // before any parsing.
  if (os_path.size() >= MAX_PATH) return fail(ERROR_FILENAME_EXCED_RANGE);
  // A leading pair of slashes, either kind, is turned away before the drive is read.
  if (os_path.size() >= 2 && is_separator(os_path[0]) && is_separator(os_path[1])) {
    return fail(ERROR_BAD_NETPATH);  // network and device paths have no place in the root
  }

  char16_t drive = u'c';
  std::u16string_view rest = os_path;
  // "X:name" takes this branch too, and its name is then placed under the drive root like
  // "X:\name".
  if (os_path.size() >= 2 && os_path[1] == u':') {
    if (!is_drive_letter(os_path[0])) return fail(ERROR_INVALID_NAME);
    drive = text::to_lower(os_path[0]);
    rest = os_path.substr(2);
  }

  std::vector<std::u16string_view> components;
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const std::u16string_view component = rest.substr(0, end);
    // Steps past the separator that ended the part, or to the end when none did.
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (component.empty() || component == u".") continue;
    if (component == u"..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    // Any colon after the drive prefix lands in a part and fails here.
    for (const char16_t c : component) {
      if (is_forbidden_in_name(c)) return fail(ERROR_INVALID_NAME);
    }
    // Stripping comes after the ".." test, so "..." or ". " shrinks to nothing and is skipped
    // rather than climbing.
    const auto name = without_trailing_dots_and_spaces(component);
    if (name.empty()) continue;
    if (name.size() > max_component_length) return fail(ERROR_FILENAME_EXCED_RANGE);
    components.push_back(name);
  }

  MappedPath mapped;
  // The OS path spells the drive in upper case while the host folder uses the lower-case letter.
  mapped.full = std::u16string(1, static_cast<char16_t>(drive - u'a' + u'A')) + u":\\";
  mapped.host = host_root / std::string(1, static_cast<char>(drive));
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) mapped.full += u'\\';
    mapped.full += components[i];
    // Host names are folded to lower case so lookups ignore case; a part with no strict UTF-8 form
    // fails the whole path.
    const auto host_name = text::to_utf8_strict(text::to_lower(components[i]));
    if (!host_name) return fail(ERROR_INVALID_NAME);
    mapped.host /= *host_name;
  }
  // Measured again because a relative "x" grows to "C:\x" and may now reach MAX_PATH.
  if (mapped.full.size() >= MAX_PATH) return fail(ERROR_FILENAME_EXCED_RANGE);
  // True when no part survives, as for "C:" or "C:\..".
  mapped.is_drive_root = components.empty();
  return mapped;
}

std::optional<MappedPath> map_path(LPCWSTR os_path) {
  if (os_path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  const auto* machine = root::current_machine();
  if (machine == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  // Measure at most MAX_PATH characters, so an unterminated name cannot run away.
  std::size_t length = 0;
  while (length < MAX_PATH && os_path[length] != 0) ++length;
  DWORD error = ERROR_SUCCESS;
  auto mapped = map_path(machine->host_root, std::u16string_view(os_path, length), &error);
  if (!mapped) SetLastError(error);
  return mapped;
}

DWORD missing_path_error(const MappedPath& path) {
  std::error_code ignored;
  // A drive root has no parent folder to look at, so it reports a missing path.
  if (path.is_drive_root) return ERROR_PATH_NOT_FOUND;
  return std::filesystem::is_directory(path.host.parent_path(), ignored) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Any errno not listed here becomes ERROR_GEN_FAILURE.
DWORD error_from_errno(int error_number) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace winplat::files
