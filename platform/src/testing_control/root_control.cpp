// Control calls for the test helpers: resetting the process's platform state and setting up
// a machine root's configuration and spooler.
#include "common/text.h"
#include "files/path.h"
#include "gdi/driver_modules.h"
#include "gdi/gdi_objects.h"
#include "eng/clip_path.h"
#include "icm/icm_state.h"
#include "kernel/debug.h"
#include "kernel/handles.h"
#include "kernel/memory.h"
#include "root/machine.h"
#include "spooler/printer_info.h"
#include "spooler/printer_registry.h"
#include "spooler/spool_layout.h"

#include <winplat/kernel.h>
#include <winplat/testing/control.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user_platform.h>

namespace {

// Accepts only a drive letter, a colon and a slash, as in "C:\" or "d:/"; relative, drive-relative
// ("C:x") and UNC paths are refused.
bool is_absolute_os_path(std::u16string_view path) {
  return path.size() >= 3 && path[1] == u':' && (path[2] == u'\\' || path[2] == u'/') &&
         ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
}

}  // namespace

// ---- Exports -----------------------------------------------------------------------------

namespace winplat::testing {

WINPLAT_EXPORT void reset_platform_state() {
  // Faults and their call counts are cleared first, before the rest of the process state is torn
  // down.
  clear_faults();
  // The process that printed ends here: the graphics drivers it kept loaded go, and with the
  // handles closed below the user-interface libraries its printers' handles held.
  gdi::release_idle_drivers();
  debug::clear_captured_output();
  memory::start_accounting_period();
  kernel::close_all_objects();
  icm::close_all();
  root::forget_machine();
  reset_locale();
  eng::reset_path_state();
  reset_user_state();
  gdi::reset_system_palette();
  // The cleanup calls above may leave their own last error, so it is set back to ERROR_SUCCESS for
  // the next test.
  SetLastError(ERROR_SUCCESS);
}

WINPLAT_EXPORT void release_idle_printer_drivers() { gdi::release_idle_drivers(); }

WINPLAT_EXPORT bool write_machine_config(const std::filesystem::path& host_root, const MachineOptions& options) {
  // Nothing is written unless both directories are drive-absolute.
  if (!is_absolute_os_path(options.system_directory) || !is_absolute_os_path(options.windows_directory)) return false;
  // The file is built from these nine keys alone, so keys written by other helpers, such as
  // enforce_file_access, are not part of it.
  const std::string config = "system_directory=" + text::to_utf8(options.system_directory) + "\n" +
                             "windows_directory=" + text::to_utf8(options.windows_directory) + "\n" +
                             "major_version=" + std::to_string(options.major_version) + "\n" +
                             "minor_version=" + std::to_string(options.minor_version) + "\n" +
                             "user_name=" + text::to_utf8(options.user_name) + "\n" +
                             "screen_bits_per_pixel=" + std::to_string(options.screen_bits_per_pixel) + "\n" +
                             "user_groups=" + text::to_utf8(options.user_groups) + "\n" +
                             "terminal_services=" + (options.terminal_services ? "1" : "0") + "\n" +
                             "installed_faces=" + text::to_utf8(options.installed_faces) + "\n";
  const bool written = spooler::write_text_file(host_root / root::config_file_name, config);
  // The cached machine is dropped even when the write failed, so the next read goes to the file.
  root::forget_machine();
  return written;
}

WINPLAT_EXPORT std::optional<std::filesystem::path> host_path_in_root(const std::filesystem::path& host_root,
                                                                      std::u16string_view os_path) {
  DWORD error = ERROR_SUCCESS;
  // The mapping error is not reported; a path that does not map yields nullopt.
  const auto mapped = files::map_path(host_root, os_path, &error);
  if (!mapped) return std::nullopt;
  return mapped->host;
}

WINPLAT_EXPORT bool create_printer_in_root(const std::filesystem::path& host_root, std::u16string_view name,
                                           std::u16string_view driver, std::u16string_view port) {
  // printer_folder gives nullopt for a name it cannot map, and nothing is created then.
  const auto folder = spooler::printer_folder(host_root, name);
  if (!folder) return false;
  std::error_code error;
  // Creates the printer's folder along with its jobs folder.
  std::filesystem::create_directories(*folder / "jobs", error);
  if (error) return false;
  if (!spooler::write_text_file(*folder / "printer.conf", "name=" + text::to_utf8(name) + "\ndriver=" +
                                                                text::to_utf8(driver) + "\nport=" +
                                                                text::to_utf8(port) + "\n")) {
    return false;
  }
  // The registry mirror serves readers of a printer's driver name; a name the registry cannot
  // hold as a key leaves the printer without one, as it leaves it usable.
  spooler::mirror_printer_in_registry(name, driver);
  return true;
}

WINPLAT_EXPORT std::optional<std::filesystem::path> printer_folder_in_root(const std::filesystem::path& host_root,
                                                                           std::u16string_view name) {
  return spooler::printer_folder(host_root, name);
}

WINPLAT_EXPORT std::vector<DWORD> job_ids_in_root(const std::filesystem::path& host_root, std::u16string_view printer) {
  const auto folder = spooler::printer_folder(host_root, printer);
  // An unknown printer has no jobs.
  if (!folder) return {};
  return spooler::job_ids(*folder);
}

WINPLAT_EXPORT std::filesystem::path job_file_in_root(const std::filesystem::path& host_root,
                                                      std::u16string_view printer, DWORD job_id) {
  const auto folder = spooler::printer_folder(host_root, printer);
  // An unknown printer gives an empty path.
  if (!folder) return {};
  return spooler::job_file(*folder, job_id);
}

WINPLAT_EXPORT bool job_complete_in_root(const std::filesystem::path& host_root, std::u16string_view printer,
                                         DWORD job_id) {
  const auto folder = spooler::printer_folder(host_root, printer);
  if (!folder) return false;
  // The info file only has to contain "state=complete" somewhere, not as a line of its own.
  return spooler::read_text_file(spooler::job_info_file(*folder, job_id)).find("state=complete") != std::string::npos;
}

WINPLAT_EXPORT bool set_printer_devmode_in_root(const std::filesystem::path& host_root, std::u16string_view printer,
                                                const std::vector<BYTE>& devmode) {
  const auto folder = spooler::printer_folder(host_root, printer);
  std::error_code error;
  // The printer must already exist as a folder holding a regular printer.conf. The error_code
  // overload keeps a failing check from throwing.
  if (!folder || !std::filesystem::is_regular_file(*folder / "printer.conf", error)) return false;
  return spooler::store_devmode(*folder, devmode);
}

}  // namespace winplat::testing
