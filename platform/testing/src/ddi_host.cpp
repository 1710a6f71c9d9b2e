// The direct-call harness: a graphics driver found in a machine root, loaded and enabled
// through the engine's own binding, with its hooks handed to the test.
#include <winplat/testing/ddi_host.h>

#include <winplat/kernel.h>
#include <winplat/testing/machine.h>

#include <string>

namespace winplat::testing {

namespace {

bool is_bare_name(std::u16string_view name) { return name.find_first_of(u"\\/:") == std::u16string_view::npos; }

// The printer-driver directory of the current machine root, ending in a backslash.
std::u16string current_driver_directory() {
  WCHAR system_directory[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system_directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::u16string folder(system_directory, length);
  if (folder.back() != u'\\') folder += u'\\';
  return folder + u"spool\\drivers\\w32x86\\3\\";
}

}  // namespace

std::unique_ptr<DdiHost> DdiHost::load(std::u16string_view driver) {
  std::u16string path(driver);
  if (is_bare_name(driver)) {
    const std::u16string folder = current_driver_directory();
    if (folder.empty()) return nullptr;
    path = folder + path;
  }
  auto binding = ddi::DriverBinding::load(path.c_str());
  if (binding == nullptr) return nullptr;
  return std::unique_ptr<DdiHost>(new DdiHost(std::move(binding)));
}

std::unique_ptr<DdiHost> DdiHost::load_for_printer(const MachineRoot& root, std::u16string_view printer) {
  const auto record = root.printer_driver_record(printer);
  if (!record) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  return load(record->driver_path);
}

std::vector<ULONG> DdiHost::hook_indices() const {
  std::vector<ULONG> indices;
  for (const DRVFN& entry : binding_->hook_table()) indices.push_back(entry.iFunc);
  return indices;
}

}  // namespace winplat::testing
