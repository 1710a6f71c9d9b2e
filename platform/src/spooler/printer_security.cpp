// Printer DACLs and the current user's groups (see printer_security.h).
#include "spooler/printer_security.h"

#include "common/text.h"
#include "root/machine.h"
#include "spooler/spool_layout.h"

#include <winplat/spooler.h>

#include <sstream>

namespace winplat::spooler {

namespace {

std::filesystem::path dacl_file(const std::filesystem::path& folder) { return folder / "security"; }

// Lowers only ASCII A-Z. Other letters must match exactly when access_granted compares group
// names.
std::u16string folded(std::u16string_view text) {
  std::u16string out(text);
  for (auto& unit : out) {
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
  }
  return out;
}

}  // namespace

std::vector<AccessEntry> read_printer_dacl(const std::filesystem::path& folder) {
  std::error_code error;
  // A missing file, or one whose existence cannot be checked, gets the default list. An existing
  // but empty file yields no entries, so no group has any access.
  if (!std::filesystem::exists(dacl_file(folder), error)) {
    return {{u"Administrators", PRINTER_ALL_ACCESS}, {u"Users", PRINTER_READ}};
  }
  std::vector<AccessEntry> entries;
  std::istringstream lines(read_text_file(dacl_file(folder)));
  std::string line;
  while (std::getline(lines, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    AccessEntry entry;
    entry.group = text::to_utf16(std::string_view(line).substr(0, tab));
    // Parsed as hexadecimal: "Users<TAB>8" gives mask 8. A mask that does not parse gives 0.
    entry.mask = static_cast<DWORD>(std::strtoul(line.c_str() + tab + 1, nullptr, 16));
    entries.push_back(entry);
  }
  return entries;
}

bool store_printer_dacl(const std::filesystem::path& folder, const std::vector<AccessEntry>& entries) {
  std::string lines;
  for (const auto& entry : entries) {
    for (const char16_t unit : entry.group) {
      // A control character such as a tab or a line end would break the line format. One such
      // group refuses the whole list, and nothing is written.
      if (unit < 0x20) return false;
    }
    std::ostringstream mask;
    mask << std::hex << entry.mask;
    lines += text::to_utf8(entry.group) + "\t" + mask.str() + "\n";
  }
  return write_text_file(dacl_file(folder), lines);
}

std::vector<std::u16string> current_user_groups() {
  std::string groups = "Administrators";
  // A user_groups value replaces the default entirely rather than adding to it.
  if (const auto* machine = root::current_machine(); machine != nullptr) {
    const auto found = machine->values.find("user_groups");
    if (found != machine->values.end()) groups = found->second;
  }
  std::vector<std::u16string> out;
  std::istringstream items(groups);
  std::string item;
  // Items are split on commas and trimmed of spaces, and empty ones are dropped: "Users, Power
  // Users ," gives Users and Power Users.
  while (std::getline(items, item, ',')) {
    while (!item.empty() && item.front() == ' ') item.erase(item.begin());
    while (!item.empty() && item.back() == ' ') item.pop_back();
    if (!item.empty()) out.push_back(text::to_utf16(item));
  }
  return out;
}

DWORD access_granted(const std::filesystem::path& folder) {
  DWORD granted = 0;
  const auto groups = current_user_groups();
  for (const auto& entry : read_printer_dacl(folder)) {
    for (const auto& group : groups) {
      // Every matching entry's mask is ORed in, so a group listed twice, or several groups of the
      // user, add their rights together.
      if (folded(group) == folded(entry.group)) granted |= entry.mask;
    }
  }
  return granted;
}

}  // namespace winplat::spooler
