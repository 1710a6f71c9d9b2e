// The test helpers' machine root: a fresh temporary root per test, with its printers,
// captured jobs and installed driver files.
#include <winplat/testing/cms.h>
#include <winplat/testing/control.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/system.h>

#include <winplat/icm.h>
#include <winplat/installation.h>
#include <winplat/kernel.h>
#include <winplat/registry.h>
#include <winplat/spooler.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace winplat::testing {

namespace {

// The folders remove_root_at_exit removes. Never destroyed, so that the exit handler finds
// the list whatever else has been destroyed before it runs.
std::vector<std::filesystem::path>& folders_removed_at_exit() {
  // Made on the first call, which remove_root_at_exit makes before it registers the exit handler.
  static auto* folders = new std::vector<std::filesystem::path>();
  return *folders;
}

// Runs once at exit. WINPLAT_KEEP_ROOT set to any value, even an empty one, keeps every folder for
// inspection. Errors are ignored, so a folder the destructor already removed, or one that cannot
// be removed, does not stop the rest.
void remove_folders_at_exit() {
  if (std::getenv("WINPLAT_KEEP_ROOT") != nullptr) return;
  for (const std::filesystem::path& folder : folders_removed_at_exit()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

// mkdtemp replaces the six X's in place, so afterwards pattern holds the name of the folder it
// created. An unset or empty TMPDIR falls back to /tmp, and failure throws rather than returning
// an empty path.
std::filesystem::path make_temporary_folder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/winplat-root-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a machine root in " + pattern);
  return std::filesystem::path(pattern);
}

// Adds one backslash unless one is there. An empty path becomes a lone backslash.
std::u16string with_trailing_backslash(std::u16string path) {
  if (path.empty() || path.back() != u'\\') path += u'\\';
  return path;
}

// ---- Printer data written at installation ----------------------------------------------------

struct SubstitutionDefault {
  std::u16string_view face;
  WORD device_font_code;
};

// The default font-substitution table: a TrueType face and the device font it prints with.
constexpr std::array<SubstitutionDefault, 10> default_substitutions = {{
    {u"Sans Serif", 0},
    {u"Sans Serif Narrow", 4},
    {u"Sans Serif Rounded", 8},
    {u"Serif", 12},
    {u"Serif Book", 16},
    {u"Serif Display", 20},
    {u"Monospace", 24},
    {u"Monospace Serif", 32},
    {u"Script", 36},
    {u"Pictographs", 40},
}};

// A stored row: the face in 32 UTF-16LE units, zero-padded (a face of exactly 32 has no
// terminator), then the code as a little-endian 16-bit word.
constexpr std::size_t substitution_face_units = 32;
// 32 units of 2 bytes plus a 2-byte code give 66 bytes per row, so the ten defaults make 660
// bytes.
constexpr std::size_t substitution_row_bytes = substitution_face_units * 2 + 2;

// Low byte first: 0x1234 is written as 0x34, 0x12.
void put_le16(std::vector<BYTE>& out, WORD value) {
  out.push_back(static_cast<BYTE>(value & 0xFF));
  out.push_back(static_cast<BYTE>(value >> 8));
}

// Low word first: 65536 gives the bytes 00 00 01 00.
std::vector<BYTE> le32_bytes(DWORD value) {
  std::vector<BYTE> out;
  put_le16(out, static_cast<WORD>(value & 0xFFFF));
  put_le16(out, static_cast<WORD>(value >> 16));
  return out;
}

// A face longer than 32 units would be cut off. "Sans Serif" writes its 10 units, then 22 zero
// units, then the code 0.
std::vector<BYTE> default_substitution_rows() {
  std::vector<BYTE> rows;
  rows.reserve(default_substitutions.size() * substitution_row_bytes);
  for (const SubstitutionDefault& row : default_substitutions) {
    for (std::size_t i = 0; i < substitution_face_units; ++i) {
      put_le16(rows, i < row.face.size() ? static_cast<WORD>(row.face[i]) : WORD{0});
    }
    put_le16(rows, row.device_font_code);
  }
  return rows;
}

// REG_SZ bytes: UTF-16LE with the terminating zero.
std::vector<BYTE> wide_text_bytes(std::u16string_view text) {
  // "Serif" gives 12 bytes: five units, then the zero unit.
  std::vector<BYTE> bytes;
  for (const char16_t unit : text) put_le16(bytes, static_cast<WORD>(unit));
  put_le16(bytes, 0);
  return bytes;
}

// Stores one value through the spooler, as the user interface does.
void set_printer_data(std::u16string_view printer, std::u16string_view name, DWORD type, std::vector<BYTE> bytes) {
  // Copies are made because OpenPrinterW and SetPrinterDataW take mutable pointers. Each value
  // opens and closes the printer on its own, and any failure throws.
  std::u16string printer_name(printer);
  std::u16string value_name(name);
  HANDLE handle = nullptr;
  if (!OpenPrinterW(printer_name.data(), &handle, nullptr)) throw std::invalid_argument("cannot open that printer");
  const DWORD status =
      SetPrinterDataW(handle, value_name.data(), type, bytes.data(), static_cast<DWORD>(bytes.size()));
  ClosePrinter(handle);
  if (status != ERROR_SUCCESS) throw std::runtime_error("cannot store the printer's data");
}

// Writes the row count as DefaultSubFonts (10) and then the table. TotalMemory is written only
// when it is nonzero. Logging and LogFileName are written only when the package names a log file.
void seed_installation_printer_data(const DriverPackage& package, std::u16string_view printer) {
  const auto rows = static_cast<DWORD>(default_substitutions.size());
  set_printer_data(printer, u"DefaultSubFonts", REG_DWORD, le32_bytes(rows));
  set_printer_data(printer, u"DefaultSubFontsTable", REG_BINARY, default_substitution_rows());
  if (package.total_memory_kb != 0) {
    set_printer_data(printer, u"TotalMemory", REG_DWORD, le32_bytes(package.total_memory_kb));
  }
  if (package.log_file_name.empty()) return;
  set_printer_data(printer, u"Logging", REG_DWORD, le32_bytes(1));
  set_printer_data(printer, u"LogFileName", REG_SZ, wide_text_bytes(package.log_file_name));
}

void set_computer_name(std::u16string_view name) {
  HKEY key = nullptr;
  // Written through the platform's registry calls, after the constructor has pointed WINPLAT_ROOT
  // at the new root.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot create the computer-name key");
  }
  const std::vector<BYTE> bytes = wide_text_bytes(name);
  const LSTATUS status =
      RegSetValueExW(key, u"ComputerName", 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) throw std::runtime_error("cannot store the computer name");
}

// The user name the machine logs on with by default, read by programs that keep settings per
// user.
void set_default_user_name(std::u16string_view name) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    throw std::runtime_error("cannot create the logon key");
  }
  const std::vector<BYTE> bytes = wide_text_bytes(name);
  const LSTATUS status =
      RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) throw std::runtime_error("cannot store the default user name");
}

}  // namespace

// Both models share the back end, log library and companion set. They differ in the printer name,
// the driver, UI and rules libraries, the device data and setup file, the log name and the memory
// (65536 KB for A, 32768 KB for B).
DriverPackage driver_package(DriverModel model) {
  const std::filesystem::path built = built_library_directory();
  // The build writes the device data files beside the libraries' folder: <build>/share/devdata.
  const std::filesystem::path device_data = built.parent_path() / "share" / "devdata";
  // QUMOC_MODEL_DATA_DIR is defined at build time and holds the setup .ini files.
  const std::filesystem::path setup_files(QUMOC_MODEL_DATA_DIR);
  const bool a = model == DriverModel::A;
  DriverPackage package =
      a ? DriverPackage{u"OKAVA Quelm Color C710D", u"gfxdrv_a.dll", u"pdlgen.dll", u"uirules_a.dll",
                        u"qvsg717f.dat", u"uidrv_a.dll", u"gfxdrv_a.log", 65536, built / "libgfxdrv_a.so",
                        built / "libpdlgen.so", built / "libuirules_a.so", device_data / "qvsg717f.dat",
                        built / "libuidrv_a.so", built_profile_directory(), built / "libzdrvlog.so", {}}
        : DriverPackage{u"OKAVA Quelm Color C710", u"gfxdrv_b.dll", u"pdlgen.dll", u"uirules_b.dll",
                        u"qvsg717e.dat", u"uidrv_b.dll", u"gfxdrv_b.log", 32768, built / "libgfxdrv_b.so",
                        built / "libpdlgen.so", built / "libuirules_b.so", device_data / "qvsg717e.dat",
                        built / "libuidrv_b.so", built_profile_directory(), built / "libzdrvlog.so", {}};
  auto& companions = package.companion_files;
  companions.emplace_back(u"dlgctl.dll", built / "libdlgctl.so");
  companions.emplace_back(u"wmdraw.dll", built / "libwmdraw.so");
  // Ten language libraries: uilang0 through uilang8, and for '9' uilangf, installed as uilangf.dll
  // from libuilangf.so.
  for (char index = '0'; index <= '9'; ++index) {
    const std::string stem = index == '9' ? std::string("uilangf") : std::string("uilang") + index;
    companions.emplace_back(std::filesystem::path(stem + ".dll").u16string(), built / ("lib" + stem + ".so"));
  }
  companions.emplace_back(a ? u"qvsg717f.ini" : u"qvsg717e.ini", setup_files / (a ? "qvsg717f.ini" : "qvsg717e.ini"));
  companions.emplace_back(u"qvsu717e.ini", setup_files / "qvsu717e.ini");
  companions.emplace_back(u"gcorever.ini", setup_files / "gcorever.ini");
  return package;
}

MachineRoot::MachineRoot(MachineOptions options) : options_(std::move(options)) {
  // Platform state is reset first. WINPLAT_ROOT then names the new folder before the config,
  // folders and registry keys below are written.
  reset_platform_state();
  root_ = make_temporary_folder();
  ::setenv("WINPLAT_ROOT", root_.c_str(), 1);
  // Throws when the config cannot be written. The message names non-absolute directories as the
  // reason.
  if (!write_machine_config(root_, options_)) {
    throw std::invalid_argument("the machine options need absolute system and Windows directories");
  }
  std::filesystem::create_directories(host_path_of(options_.system_directory));
  std::filesystem::create_directories(host_path_of(options_.windows_directory));
  // The driver directory exists from the start, so install_driver_file always has a folder to copy
  // into.
  std::filesystem::create_directories(host_path_of(driver_directory()));
  // The system's own libraries that the system loads by name. A link serves: their state lives
  // in libwinplat, not in the module.
  const std::filesystem::path color_module = built_library_directory() / "libwinplat_mscms.so";
  // The link is made only when the built library exists. Without it the root has no mscms.dll.
  if (std::filesystem::exists(color_module)) {
    std::filesystem::create_symlink(color_module, host_path_of(options_.system_directory + u"\\mscms.dll"));
  }
  // compstui.dll is linked in the same way, and only if libcompstui.so was built.
  const std::filesystem::path sheet_host = built_library_directory() / "libcompstui.so";
  if (std::filesystem::exists(sheet_host)) {
    std::filesystem::create_symlink(sheet_host, host_path_of(options_.system_directory + u"\\compstui.dll"));
  }
  // Empty names skip the registry keys entirely.
  if (!options_.computer_name.empty()) set_computer_name(options_.computer_name);
  if (!options_.default_user_name.empty()) set_default_user_name(options_.default_user_name);
  if (options_.create_settings_folder) {
    // substr(0, 3) keeps the drive, so "C:\Windows\System32" gives the folder "C:\_qumoc\".
    std::filesystem::create_directories(host_path_of(options_.system_directory.substr(0, 3) + u"_qumoc\\"));
  }
}

MachineRoot::~MachineRoot() {
  // WINPLAT_ROOT is cleared only while it still names this root, so a root made later keeps its
  // setting. The folder is kept when WINPLAT_KEEP_ROOT is set.
  reset_platform_state();
  const char* current = std::getenv("WINPLAT_ROOT");
  if (current != nullptr && root_ == current) ::unsetenv("WINPLAT_ROOT");
  if (std::getenv("WINPLAT_KEEP_ROOT") == nullptr) {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

std::filesystem::path MachineRoot::host_path_of(std::u16string_view os_path) const {
  auto host = host_path_in_root(root_, os_path);
  // Throws for a path outside the machine root instead of returning an empty path.
  if (!host) throw std::invalid_argument("not a path of the machine root");
  return *host;
}

void MachineRoot::add_printer(std::u16string_view name, std::u16string_view driver, std::u16string_view port) {
  if (!create_printer_in_root(root_, name, driver, port)) throw std::invalid_argument("cannot create that printer");
}

std::vector<DWORD> MachineRoot::job_ids(std::u16string_view printer) const { return job_ids_in_root(root_, printer); }

std::vector<BYTE> MachineRoot::job_bytes(std::u16string_view printer, DWORD job_id) const {
  // Job id 0 means the last id job_ids lists. With no jobs the result is empty, and a job file
  // that cannot be opened also reads as no bytes.
  if (job_id == 0) {
    const auto ids = job_ids(printer);
    if (ids.empty()) return {};
    job_id = ids.back();
  }
  std::ifstream in(job_file(printer, job_id), std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path MachineRoot::job_file(std::u16string_view printer, DWORD job_id) const {
  return job_file_in_root(root_, printer, job_id);
}

bool MachineRoot::job_complete(std::u16string_view printer, DWORD job_id) const {
  return job_complete_in_root(root_, printer, job_id);
}

void MachineRoot::set_printer_devmode(std::u16string_view printer, const std::vector<BYTE>& devmode) {
  if (!set_printer_devmode_in_root(root_, printer, devmode)) {
    throw std::invalid_argument("no such printer, or not a whole DEVMODE");
  }
}

void MachineRoot::install_driver_file(std::u16string_view dll_name, const std::filesystem::path& built_file) {
  // A copy, not a link: each root then loads its own instance of the library, with fresh
  // globals, as a freshly started machine would. The copy goes beside the target and is renamed
  // over it, so a library a process has loaded from there keeps its pages.
  const std::filesystem::path target = host_path_of(driver_directory() + std::u16string(dll_name));
  // The temporary is the target plus ".install~". overwrite_existing replaces a copy left by an
  // earlier install that failed, and copy or rename failures throw filesystem_error.
  std::filesystem::path temporary = target;
  temporary += ".install~";
  std::filesystem::copy_file(built_file, temporary, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(temporary, target);
}

std::u16string MachineRoot::driver_directory() const {
  // "C:\Windows\System32" gives "C:\Windows\System32\spool\drivers\w32x86\3\".
  return with_trailing_backslash(options_.system_directory) + u"spool\\drivers\\w32x86\\3\\";
}

void MachineRoot::install_profiles(const DriverPackage& package, std::u16string_view printer) {
  std::error_code error;
  if (package.profiles.empty() || !std::filesystem::is_directory(package.profiles, error)) return;
  const std::u16string color_directory = options_.system_directory + u"\\spool\\drivers\\color\\";
  std::filesystem::create_directories(host_path_of(color_directory));
  for (const auto& entry : std::filesystem::directory_iterator(package.profiles)) {
    if (entry.path().extension() != ".icc") continue;
    const std::u16string name = entry.path().filename().u16string();
    const bool printer_profile = name == u"printer.icc";
    std::filesystem::copy_file(entry.path(), host_path_of((printer_profile ? color_directory : driver_directory()) + name),
                               std::filesystem::copy_options::overwrite_existing);
  }
  const std::u16string device(printer);
  if (std::filesystem::exists(package.profiles / "printer.icc") &&
      !AssociateColorProfileWithDeviceW(nullptr, u"printer.icc", device.c_str())) {
    throw std::invalid_argument("cannot associate the printer's profile");
  }
}

namespace {
// Declared here because install_driver uses it before it is defined below.
bool add_printer_through_spooler(const DriverPackage& package, std::u16string_view printer, std::u16string_view port);
}  // namespace

// A printer that exists already keeps its place and takes the package's driver record and the
// installation's printer data directly.
namespace {
void reinstall_driver(MachineRoot& root, const DriverPackage& package, std::u16string_view printer,
                      std::u16string_view port) {
  // Goes through create_printer_in_root even for an existing printer, then overwrites its driver
  // record.
  root.add_printer(printer, package.driver_name, port);
  const std::u16string folder = root.driver_directory();
  // Each file name is prefixed with the driver directory, and an empty name stays empty. Back end
  // and constraint engine become the dependent files; empty ones are left out.
  const auto full_path = [&folder](const std::u16string& name) { return name.empty() ? name : folder + name; };
  DriverRecord record{package.driver_name, full_path(package.graphics_driver_name),
                      full_path(package.device_data_name), full_path(package.config_file_name), {}};
  for (const auto* dependent : {&package.back_end_name, &package.constraint_engine_name}) {
    if (!dependent->empty()) record.dependent_files.push_back(full_path(*dependent));
  }
  if (!set_printer_driver_record_in_root(root.host_path(), printer, record)) {
    throw std::invalid_argument("cannot store that driver record");
  }
  seed_installation_printer_data(package, printer);
}
}  // namespace

// Copies the package's files into the driver directory first. After that it either rewrites an
// existing printer directly or adds a new one through the spooler, and profiles are installed last
// on both paths.
void MachineRoot::install_driver(const DriverPackage& package, std::u16string_view printer, std::u16string_view port) {
  const std::pair<const std::u16string*, const std::filesystem::path*> files[] = {
      {&package.graphics_driver_name, &package.graphics_driver},
      {&package.back_end_name, &package.back_end},
      {&package.constraint_engine_name, &package.constraint_engine},
      {&package.device_data_name, &package.device_data},
      {&package.config_file_name, &package.config_file},
  };
  for (const auto& [name, built] : files) {
    // An entry without a built file is skipped. A built file without a name throws, since it would
    // have no target.
    if (built->empty()) continue;
    if (name->empty()) throw std::invalid_argument("a driver file to install needs a name");
    install_driver_file(*name, *built);
  }
  if (!package.print_log_library.empty()) install_driver_file(u"zdrvlog.dll", package.print_log_library);
  // Companions are copied only when missing from the driver directory, so a companion a test has
  // replaced is kept.
  for (const auto& [name, built] : package.companion_files) {
    std::error_code missing;
    if (!std::filesystem::exists(host_path_of(driver_directory() + name), missing)) install_driver_file(name, built);
  }
  // The driver goes into the spooler's store and the printer is added as an installer adds it,
  // by an administrator; a package with a user-interface library then has that library's own
  // installation write the printer's data, files and default DEVMODE.
  const auto existing = printer_folder_in_root(root_, printer);
  std::error_code missing;
  // A printer folder with printer.conf counts as installed, so the spooler is not asked again.
  if (existing && std::filesystem::exists(*existing / "printer.conf", missing)) {
    reinstall_driver(*this, package, printer, port);
    install_profiles(package, printer);
    return;
  }
  const auto [user, groups] = current_user_in_root(root_);
  // The spooler adds drivers and printers only for administrators. The user's own groups come back
  // before any throw, so a refusal leaves them as they were.
  set_current_user_in_root(root_, user, u"Administrators");
  const bool added = add_printer_through_spooler(package, printer, port);
  set_current_user_in_root(root_, user, groups);
  if (!added) throw std::invalid_argument("the spooler refused that driver or printer");
  // With a config file, that library's installation writes the data. Without one, it is written
  // here. TotalMemory is written on both paths.
  if (package.config_file.empty()) seed_installation_printer_data(package, printer);
  if (package.total_memory_kb != 0) {
    set_printer_data(printer, u"TotalMemory", REG_DWORD, le32_bytes(package.total_memory_kb));
  }
  install_profiles(package, printer);
}

namespace {

// AddPrinterDriverW with the package's files, then AddPrinterW.
bool add_printer_through_spooler(const DriverPackage& package, std::u16string_view printer, std::u16string_view port) {
  // Mutable copies, because DRIVER_INFO_3W holds non-const pointers.
  std::u16string name = package.driver_name;
  std::u16string driver = package.graphics_driver_name;
  std::u16string data = package.device_data_name;
  std::u16string config = package.config_file_name;
  std::u16string dependents;
  for (const auto* dependent : {&package.back_end_name, &package.constraint_engine_name}) {
    // A multi-string: each name ends in a zero, and one more zero ends the list, as in
    // "pdlgen.dll\0uirules_a.dll\0\0". With no dependents it is just that closing zero.
    if (!dependent->empty()) dependents += *dependent + u'\0';
  }
  dependents += u'\0';
  // Version 3 with no environment, help file, monitor or default data type. Empty data or config
  // names are passed as null rather than as empty strings.
  DRIVER_INFO_3W info{3, name.data(), nullptr, driver.data(), data.empty() ? nullptr : data.data(),
                      config.empty() ? nullptr : config.data(), nullptr, dependents.data(), nullptr, nullptr};
  if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&info))) return false;
  std::u16string printer_name(printer);
  std::u16string port_name(port);
  PRINTER_INFO_2W printer_info{};
  printer_info.pPrinterName = printer_name.data();
  printer_info.pDriverName = name.data();
  printer_info.pPortName = port_name.data();
  // The handle is needed only to confirm the add, so it is closed at once.
  HANDLE handle = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&printer_info));
  if (handle == nullptr) return false;
  ClosePrinter(handle);
  return true;
}

}  // namespace

std::optional<DriverRecord> MachineRoot::printer_driver_record(std::u16string_view printer) const {
  return printer_driver_record_in_root(root_, printer);
}

void remove_root_at_exit(const MachineRoot& root) {
  std::vector<std::filesystem::path>& folders = folders_removed_at_exit();
  // The handler is registered on the first call only, while the list is still empty. A failed
  // registration throws before anything is added.
  if (folders.empty() && std::atexit(remove_folders_at_exit) != 0) {
    throw std::runtime_error("cannot arrange for the machine root to be removed at exit");
  }
  folders.push_back(root.host_path());
}

// WINPLAT_BUILD_LIB_DIR is set at build time.
std::filesystem::path built_library_directory() { return std::filesystem::path(WINPLAT_BUILD_LIB_DIR); }

// share/color is a sibling of the library folder, where the build puts the profiles
// install_profiles copies.
std::filesystem::path built_profile_directory() { return built_library_directory().parent_path() / "share" / "color"; }

}  // namespace winplat::testing
