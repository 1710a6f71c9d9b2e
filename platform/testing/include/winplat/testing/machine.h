// Test helpers: a fresh machine root per test, printers in it, captured jobs, installed
// libraries, captured debug output and allocation accounting.
#pragma once

#include <winplat/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace winplat::testing {

struct MachineOptions {
  std::u16string system_directory = u"C:\\WINDOWS\\system32";
  std::u16string windows_directory = u"C:\\WINDOWS";
  DWORD major_version = 5;
  DWORD minor_version = 1;
  // The user the process runs as (GetUserNameW) and the computer's name, which installation
  // writes into the registry (HKLM SYSTEM\CurrentControlSet\Control\ComputerName\ComputerName,
  // value ComputerName); an empty computer name writes no key.
  std::u16string user_name = u"Administrator";
  std::u16string computer_name = u"QUMOHOST";
  // Creates the hidden settings folder <system drive>\_qumoc\ as installation would.
  bool create_settings_folder = true;
  // The screen's depth: 32 (true colour) or 8, a palette display (GetDeviceCaps, RealizePalette).
  DWORD screen_bits_per_pixel = 32;
  // The groups of the user the process runs as (comma-separated: "Administrators", "Users"),
  // whether the machine runs Terminal Services, and the Winlogon DefaultUserName in HKLM
  // (empty: no value).
  std::u16string user_groups = u"Administrators";
  bool terminal_services = false;
  std::u16string default_user_name = u"Administrator";
  // The faces the font enumerations report, comma-separated, in the catalogue's order (empty:
  // every face of the catalogue). Drawing and matching still know every face.
  std::u16string installed_faces;
};

// A printer's driver record, as the spooler keeps it with the printer: the driver's name and
// the full OS paths of its files. The engine loads the graphics driver it names for the
// printer's device contexts.
struct DriverRecord {
  std::u16string name;
  std::u16string driver_path;  // the graphics driver
  std::u16string data_file;    // the device data file
  std::u16string config_file;  // the user-interface library
  std::vector<std::u16string> dependent_files;  // the libraries the graphics driver loads
};

enum class DriverModel { A, B };

// One model's driver set: the names its files are installed and loaded under, and the built
// files to install. A file left empty is not installed, though its name still goes into the
// driver record, so a test can leave a file out or put a stand-in of its own in its place.
struct DriverPackage {
  std::u16string driver_name;
  std::u16string graphics_driver_name;    // gfxdrv_a.dll
  std::u16string back_end_name;           // pdlgen.dll
  std::u16string constraint_engine_name;  // uirules_a.dll
  std::u16string device_data_name;        // qvsg717f.dat
  std::u16string config_file_name;        // uidrv_a.dll
  std::u16string log_file_name;           // gfxdrv_a.log, the graphics driver's log
  DWORD total_memory_kb = 0;              // the printer's memory as the settings page stores it
  std::filesystem::path graphics_driver;
  std::filesystem::path back_end;
  std::filesystem::path constraint_engine;
  std::filesystem::path device_data;
  std::filesystem::path config_file;
  // The built ICC profiles (empty: none): the driver's own go into the printer-driver
  // directory, printer.icc into the colour directory, associated with the printer.
  std::filesystem::path profiles;
  // The outside print-log library, installed as zdrvlog.dll (empty: not installed).
  std::filesystem::path print_log_library;
  // The files the user-interface library loads from the printer-driver directory, each with the
  // name it is loaded under: the dialog control library, the watermark renderer, the language
  // libraries and the model's setup files. A file of that name already in the directory is
  // kept, so a test can put a stand-in of its own there first.
  std::vector<std::pair<std::u16string, std::filesystem::path>> companion_files;
};

// The model's names, with the files where the build puts them (for model A
// <build>/lib/libgfxdrv_a.so, libpdlgen.so, libuirules_a.so, the user-interface library
// libuidrv_a.so with its companions libdlgctl.so, libwmdraw.so and libuilang*.so,
// <build>/share/devdata/qvsg717f.dat, the model's setup files from the source tree, the
// profiles in <build>/share/color, and the print-log library stand-in <build>/lib/libzdrvlog.so).
// Installing the package therefore runs the user-interface library's own installation.
DriverPackage driver_package(DriverModel model);

// A temporary machine root: made fresh on construction (and WINPLAT_ROOT pointed at it),
// with every process-wide platform state reset (faults, captured debug lines, open handles
// of the old root, the user's locale and the ANSI code page); removed on destruction unless
// WINPLAT_KEEP_ROOT is set.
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

  // Installs a driver set's files into the printer-driver directory under their names (a file
  // already there is replaced by renaming, so a loaded library keeps its mapping; a companion
  // file already there is kept) and adds the
  // printer as an administrator would: AddPrinterDriverW, then AddPrinterW, whose
  // initialisation event runs the user-interface library's own installation. A package without
  // a user-interface library gets the printer data that installation would write: the default
  // font-substitution table ("DefaultSubFonts", 10, and "DefaultSubFontsTable", 10 rows of a
  // 32-character face and a device-font code) and, for a package with a log file name,
  // logging on ("Logging", 1) to that file ("LogFileName"); for a package with a memory size,
  // the installed memory in KB ("TotalMemory"). A printer that exists already is updated in
  // place.
  void install_driver(const DriverPackage& package, std::u16string_view printer, std::u16string_view port = u"LPT1:");
  // The printer's driver record; nothing for a printer without one.
  std::optional<DriverRecord> printer_driver_record(std::u16string_view printer) const;

 private:
  void install_profiles(const DriverPackage& package, std::u16string_view printer);

  std::filesystem::path root_;
  MachineOptions options_;
};

// For a root that is never destroyed because it serves the whole process (a fuzz target's):
// removes its folder when the process exits through exit() or a return from main, unless
// WINPLAT_KEEP_ROOT is set. Only the folder goes; the platform state is left as it is, since
// other code that runs at exit may still use it. A process that ends abnormally (a crash, a
// signal, _Exit) leaves the folder, to be looked at.
void remove_root_at_exit(const MachineRoot& root);

// The directory of the built libraries (<build>/lib), from the build's configuration.
std::filesystem::path built_library_directory();

// The spooler's control calls behind install_driver and printer_driver_record. Storing
// fails for an unknown printer, a record without a name or driver path, and text with
// control characters or unpaired surrogates.
bool set_printer_driver_record_in_root(const std::filesystem::path& host_root, std::u16string_view printer,
                                       const DriverRecord& record);
std::optional<DriverRecord> printer_driver_record_in_root(const std::filesystem::path& host_root,
                                                          std::u16string_view printer);

}  // namespace winplat::testing
