// Control calls behind the system-facts test helpers (winplat/testing/system.h).
#include "common/text.h"
#include "root/machine.h"
#include "files/path.h"
#include "spooler/installation.h"
#include "spooler/printer_info.h"
#include "spooler/printer_security.h"
#include "spooler/spool_layout.h"

#include <winplat/kernel.h>
#include <winplat/testing/system.h>

#include <sstream>

namespace {

// Rewrites the keys of the machine configuration, keeping every other line.
bool set_config_keys(const std::filesystem::path& host_root, const std::vector<std::pair<std::string, std::string>>& keys) {
  // Keys are matched on whole "key=" prefixes, so a new user_name replaces "user_name=bob" but
  // leaves "user_names=x" alone.
  const auto file = host_root / winplat::root::config_file_name;
  std::istringstream lines(winplat::spooler::read_text_file(file));
  std::string kept;
  std::string line;
  // Every kept line is written back with a newline, including a last line that had none.
  while (std::getline(lines, line)) {
    bool replaced = false;
    // rfind from position 0 only tests whether the line starts with "key=".
    for (const auto& [key, value] : keys) replaced = replaced || line.rfind(key + "=", 0) == 0;
    if (!replaced) kept += line + "\n";
  }
  // The new values go at the end, in the order given, after every line that was kept.
  for (const auto& [key, value] : keys) kept += key + "=" + value + "\n";
  const bool written = winplat::spooler::write_text_file(file, kept);
  // Forgotten so the next read of the machine sees the new keys.
  winplat::root::forget_machine();
  return written;
}

}  // namespace

// ---- Exports -----------------------------------------------------------------------------

namespace winplat::testing {

WINPLAT_EXPORT bool set_current_user_in_root(const std::filesystem::path& host_root, std::u16string_view user_name,
                                             std::u16string_view groups) {
  // The user and groups are written together in one rewrite, so the file never holds one without
  // the other.
  return set_config_keys(host_root, {{"user_name", text::to_utf8(user_name)}, {"user_groups", text::to_utf8(groups)}});
}

WINPLAT_EXPORT bool set_printer_dacl_in_root(const std::filesystem::path& host_root, std::u16string_view printer,
                                             const std::vector<PrinterAccessEntry>& entries) {
  const auto folder = spooler::printer_folder(host_root, printer);
  // Only a printer whose printer.conf exists gets a DACL.
  if (!folder || !std::filesystem::exists(*folder / "printer.conf")) return false;
  std::vector<spooler::AccessEntry> stored;
  // Group and mask carry over field for field, in the same order.
  for (const auto& entry : entries) stored.push_back({entry.group, entry.mask});
  return spooler::store_printer_dacl(*folder, stored);
}

WINPLAT_EXPORT std::vector<PrinterAccessEntry> printer_dacl_in_root(const std::filesystem::path& host_root,
                                                                    std::u16string_view printer) {
  std::vector<PrinterAccessEntry> out;
  const auto folder = spooler::printer_folder(host_root, printer);
  if (!folder) return out;
  // An unknown printer gives an empty list.
  for (const auto& entry : spooler::read_printer_dacl(*folder)) out.push_back({entry.group, entry.mask});
  return out;
}

WINPLAT_EXPORT bool set_printer_server_in_root(const std::filesystem::path& host_root, std::u16string_view printer,
                                               std::u16string_view server) {
  const auto folder = spooler::printer_folder(host_root, printer);
  if (!folder || !std::filesystem::exists(*folder / "printer.conf")) return false;
  // printer.conf is written anew from the name, driver and port read back, so any other line it
  // held is dropped.
  const auto config = spooler::read_printer_config(*folder);
  std::string text = "name=" + text::to_utf8(config.name) + "\ndriver=" + text::to_utf8(config.driver) +
                     "\nport=" + text::to_utf8(config.port) + "\n";
  // An empty server leaves the line out, which takes the printer off its server.
  if (!server.empty()) text += "server=" + text::to_utf8(server) + "\n";
  return spooler::write_text_file(*folder / "printer.conf", text);
}

WINPLAT_EXPORT std::vector<ProcessRun> process_journal_in_root(const std::filesystem::path& host_root) {
  std::vector<ProcessRun> runs;
  // Each line has three tab-separated fields. The third takes the rest of the line, so
  // "a\tb\tc\td" gives "a", "b" and "c\td", and a line with fewer than two tabs is skipped.
  std::istringstream lines(spooler::read_text_file(host_root / ".process" / "journal"));
  std::string line;
  while (std::getline(lines, line)) {
    const auto first = line.find('\t');
    const auto second = first == std::string::npos ? std::string::npos : line.find('\t', first + 1);
    if (second == std::string::npos) continue;
    runs.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return runs;
}

WINPLAT_EXPORT std::pair<std::u16string, std::u16string> current_user_in_root(const std::filesystem::path& host_root) {
  const root::Machine machine = root::read_machine_config(host_root);
  const auto groups = machine.values.find("user_groups");
  // Falls back to Administrator when the user name is empty and to Administrators when there is no
  // user_groups key. A user_groups key with an empty value stays empty.
  return {machine.user_name.empty() ? std::u16string(u"Administrator") : machine.user_name,
          groups != machine.values.end() ? text::to_utf16(groups->second) : std::u16string(u"Administrators")};
}

WINPLAT_EXPORT bool set_file_access_enforced_in_root(const std::filesystem::path& host_root, bool enforced) {
  // Stored as "1" or "0".
  return set_config_keys(host_root, {{"enforce_file_access", enforced ? "1" : "0"}});
}

WINPLAT_EXPORT bool add_server_printer_in_root(const std::filesystem::path& host_root, std::u16string_view server,
                                               std::u16string_view printer, std::u16string_view driver) {
  return spooler::add_server_printer(host_root, server, printer, driver);
}

WINPLAT_EXPORT std::u16string server_driver_directory_in_root(const std::filesystem::path& host_root,
                                                              std::u16string_view server) {
  const root::Machine machine = root::read_machine_config(host_root);
  const std::u16string directory = spooler::server_driver_directory(machine, server);
  DWORD error = ERROR_SUCCESS;
  // The driver directory's host folder is made only when its path maps into the root; creation
  // errors are ignored.
  if (const auto mapped = files::map_path(host_root, directory, &error); mapped) {
    std::error_code ignored;
    std::filesystem::create_directories(mapped->host, ignored);
  }
  std::error_code ignored;
  // The server's root folder is made either way, and the OS path is returned even if nothing could
  // be created.
  std::filesystem::create_directories(spooler::server_root(host_root, server), ignored);
  return directory;
}

}  // namespace winplat::testing
