// Test helpers: a fresh machine root per test, printers in it, captured jobs, installed
// libraries, captured debug output and allocation accounting.
#pragma once

#include <winplat/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace winplat::testing {

struct MachineOptions {
  std::u16string system_directory = u"C:\\WINDOWS\\system32";
  std::u16string windows_directory = u"C:\\WINDOWS";
  DWORD major_version = 5;
  DWORD minor_version = 1;
  // Creates the hidden settings folder <system drive>\_qumoc\ as installation would.
  bool create_settings_folder = true;
};

// A temporary machine root: made fresh on construction (and WINPLAT_ROOT pointed at it),
// with every process-wide platform state reset (faults, captured debug lines, open handles
// of the old root); removed on destruction unless WINPLAT_KEEP_ROOT is set.
class MachineRoot {
 public:
  explicit MachineRoot(MachineOptions options = {});
  ~MachineRoot();
  MachineRoot(const MachineRoot&) = delete;
  MachineRoot& operator=(const MachineRoot&) = delete;

  const std::filesystem::path& host_path() const { return root_; }
  // Where an OS path (C:\dir\file) lives on the host.
  std::filesystem::path host_path_of(std::u16string_view os_path) const;

  // A printer in the spooler of this root.
  void add_printer(std::u16string_view name, std::u16string_view driver = u"QUMO-C Test Driver",
                   std::u16string_view port = u"LPT1:");
  // Ids of the printer's jobs, oldest first, and the bytes a job received through
  // WritePrinter (in order). The last job's bytes when id is 0.
  std::vector<DWORD> job_ids(std::u16string_view printer) const;
  std::vector<BYTE> job_bytes(std::u16string_view printer, DWORD job_id = 0) const;
  std::filesystem::path job_file(std::u16string_view printer, DWORD job_id) const;
  // Whether the job was ended (EndDocPrinter, or ClosePrinter with the document open);
  // an aborted job is gone from job_ids altogether.
  bool job_complete(std::u16string_view printer, DWORD job_id) const;
  // The printer's stored DEVMODE, which GetPrinterW level 2 hands out (empty: none). The
  // bytes must be a whole DEVMODE: dmSize + dmDriverExtra equal to their length.
  void set_printer_devmode(std::u16string_view printer, const std::vector<BYTE>& devmode);

  // Copies (or links) a built library into the printer-driver directory
  // (<system directory>\spool\drivers\w32x86\3\) under the name the system loads.
  void install_driver_file(std::u16string_view dll_name, const std::filesystem::path& built_file);
  // The printer-driver directory as an OS path, ending in a backslash.
  std::u16string driver_directory() const;

 private:
  std::filesystem::path root_;
  MachineOptions options_;
};

// The directory of the built libraries (<build>/lib), from the build's configuration.
std::filesystem::path built_library_directory();

}  // namespace winplat::testing
