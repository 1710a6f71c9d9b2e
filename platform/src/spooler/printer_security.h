// The access rights of printers: each printer's DACL (<printer folder>/security, UTF-8 lines
// "group<TAB>mask" with the mask in hexadecimal) and the current user's groups from the machine
// configuration (user_groups=, comma-separated; "Administrators" when missing).
#pragma once

#include <winplat/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace winplat::spooler {

struct AccessEntry {
  std::u16string group;
  DWORD mask = 0;
};

// A printer without a stored list has the system's default: Administrators all access,
// Users PRINTER_READ.
std::vector<AccessEntry> read_printer_dacl(const std::filesystem::path& folder);
bool store_printer_dacl(const std::filesystem::path& folder, const std::vector<AccessEntry>& entries);

// The groups of the user the process runs as.
std::vector<std::u16string> current_user_groups();

// What the current user may do with the printer: the masks of the entries of the user's
// groups (group names compared without regard to case), together.
DWORD access_granted(const std::filesystem::path& folder);

}  // namespace winplat::spooler
