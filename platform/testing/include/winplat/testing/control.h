// The platform's own control calls behind the test helpers (MachineRoot): the layout of a
// machine root is known to libwinplat alone, and the helpers reach it through these.
#pragma once

#include <winplat/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winplat::testing {

struct MachineOptions;

// Resets every process-wide platform state: faults and call counts, the disk size, captured
// debug output, memory accounting, open file and printer handles, the cached machine
// configuration, the user's locale and the ANSI code page (reset_locale). What the process kept
// loaded for printing goes as it would at the process's end: the graphics drivers no DC uses, and
// the user-interface libraries that printer handles held. Libraries loaded otherwise stay loaded.
void reset_platform_state();
// Disables and frees the graphics drivers no DC uses, as the end of the process that kept them
// loaded would.
void release_idle_printer_drivers();

// Writes the machine configuration of a root and creates its drive folders.
bool write_machine_config(const std::filesystem::path& host_root, const MachineOptions& options);

// Where an OS path lives in the given root, or nothing for a path the platform refuses.
std::optional<std::filesystem::path> host_path_in_root(const std::filesystem::path& host_root,
                                                       std::u16string_view os_path);

// The spooler of a root: printers, their job ids (oldest first) and job files.
bool create_printer_in_root(const std::filesystem::path& host_root, std::u16string_view name,
                            std::u16string_view driver, std::u16string_view port);
std::optional<std::filesystem::path> printer_folder_in_root(const std::filesystem::path& host_root,
                                                            std::u16string_view name);
std::vector<DWORD> job_ids_in_root(const std::filesystem::path& host_root, std::u16string_view printer);
std::filesystem::path job_file_in_root(const std::filesystem::path& host_root, std::u16string_view printer,
                                       DWORD job_id);
// Whether the job was ended with EndDocPrinter (or its printer closed), not still spooling.
bool job_complete_in_root(const std::filesystem::path& host_root, std::u16string_view printer, DWORD job_id);
// Stores the printer's DEVMODE (empty bytes: none). False for an unknown printer, or bytes
// whose dmSize + dmDriverExtra do not account for exactly their length.
bool set_printer_devmode_in_root(const std::filesystem::path& host_root, std::u16string_view printer,
                                 const std::vector<BYTE>& devmode);

}  // namespace winplat::testing
