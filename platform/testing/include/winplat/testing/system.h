// Test helpers for the system facts that tests change while a root lives: the user the process
// runs as and its groups, a printer's access list, a print server for a connected printer, and
// the journal of the processes that ran.
#pragma once

#include <winplat/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace winplat::testing {

struct PrinterAccessEntry {
  std::u16string group;  // "Administrators", "Users" ...
  DWORD mask = 0;        // PRINTER_ALL_ACCESS, PRINTER_READ ...
};

// Runs the process as another user with other groups (comma-separated) from now on.
bool set_current_user_in_root(const std::filesystem::path& host_root, std::u16string_view user_name,
                              std::u16string_view groups);
// The user the process runs as and its groups, as set now.
std::pair<std::u16string, std::u16string> current_user_in_root(const std::filesystem::path& host_root);
// Replaces the printer's access list. False for an unknown printer.
bool set_printer_dacl_in_root(const std::filesystem::path& host_root, std::u16string_view printer,
                              const std::vector<PrinterAccessEntry>& entries);
std::vector<PrinterAccessEntry> printer_dacl_in_root(const std::filesystem::path& host_root,
                                                     std::u16string_view printer);
// Makes the printer a connection to a print server of that name (empty: a local printer
// again); GetPrinterW then reports it in pServerName.
bool set_printer_server_in_root(const std::filesystem::path& host_root, std::u16string_view printer,
                                std::u16string_view server);

// Sets the attributes GetPrinterW reports for the printer (PRINTER_ATTRIBUTE_LOCAL until set),
// such as PRINTER_ATTRIBUTE_ENABLE_BIDI. False for an unknown printer.
bool set_printer_attributes_in_root(const std::filesystem::path& host_root, std::u16string_view printer,
                                    DWORD attributes);

// Turns the check of file and folder calls against the paths' access lists (winplat/security.h)
// on or off; off, the default, every user may do everything with files.
bool set_file_access_enforced_in_root(const std::filesystem::path& host_root, bool enforced);

// A shared printer of a print server ("\\name") in the root, which AddPrinterConnectionW
// reaches as "\\name\printer"; its driver must be in this machine's driver store.
bool add_server_printer_in_root(const std::filesystem::path& host_root, std::u16string_view server,
                                std::u16string_view printer, std::u16string_view driver);
// The print server's printer-driver directory (GetPrinterDriverDirectoryW of the server), as an
// OS path without a trailing backslash; the folder is created.
std::u16string server_driver_directory_in_root(const std::filesystem::path& host_root, std::u16string_view server);

struct ProcessRun {
  std::string event;    // "start" or "end"
  std::string program;  // the OS path, as the platform normalised it
  std::string detail;   // the current folder (start) or the exit code (end)
};
// The processes started and reaped in this root, in order.
std::vector<ProcessRun> process_journal_in_root(const std::filesystem::path& host_root);

}  // namespace winplat::testing
