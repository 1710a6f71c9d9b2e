// The engine's table of loaded graphics drivers and their locks.
//
// The table's own mutex is held only to find an entry or change its count, never while the driver
// runs, so a hook that comes back into the engine cannot deadlock on it; the module's lock is
// always taken before the table's, never after.
#include "gdi/driver_modules.h"

#include "common/text.h"
#include "files/path.h"
#include "root/machine.h"

#include <winplat/kernel.h>

#include <cstdlib>
#include <map>

namespace winplat::gdi {

namespace {

struct ModuleTable {
  std::mutex mutex;
  std::map<std::u16string, std::shared_ptr<DriverModule>> modules;
  // Drivers loaded so far, and how many of them the exit handler was registered after.
  unsigned loads = 0;
  unsigned loads_seen_at_exit_registration = 0;
  bool exiting = false;  // set by the exit handler: nothing is registered from then on
};

// Never destroyed: a driver still loaded when the process exits goes with the process, never from
// a static destructor that would run it after the platform state it reports to is gone.
ModuleTable& module_table() {
  static ModuleTable* table = new ModuleTable;
  return *table;
}

// The files of the record as they are now, by host path.
std::vector<std::pair<std::filesystem::path, std::optional<FileStamp>>> stamp_files(
    const spooler::DriverRecord& record) {
  std::vector<std::pair<std::filesystem::path, std::optional<FileStamp>>> stamps;
  const auto add = [&](const std::u16string& os_path) {
    if (os_path.empty()) return;
    DWORD error = ERROR_SUCCESS;
    const auto* machine = root::current_machine();
    const auto path = machine != nullptr ? files::map_path(machine->host_root, os_path, &error) : std::nullopt;
    if (path) stamps.emplace_back(path->host, stamp_of(path->host));
  };
  add(record.driver_path);
  add(record.data_file);
  for (const auto& file : record.dependent_files) add(file);
  return stamps;
}

void release_idle_drivers_at_exit() {
  {
    ModuleTable& table = module_table();
    const std::lock_guard lock(table.mutex);
    if (table.exiting) return;
    table.exiting = true;
  }
  release_idle_drivers();
}

}  // namespace

std::shared_ptr<DriverModule> acquire_driver(const spooler::DriverRecord& record) {
  const std::u16string& path = record.driver_path;
  std::shared_ptr<DriverModule> module;
  bool idle = false;
  {
    ModuleTable& table = module_table();
    const std::lock_guard lock(table.mutex);
    auto& entry = table.modules[text::to_lower(path)];
    if (entry == nullptr) {
      entry = std::make_shared<DriverModule>();
      entry->key = text::to_lower(path);
    }
    module = entry;
    idle = module->users++ == 0;
  }
  const DriverLock lock(module->lock);
  // A driver kept from earlier DCs whose files were replaced since is given back first: loading
  // its name again while it is loaded would hand out the old library, and its context holds the
  // old back end and data.
  auto stamps = stamp_files(record);
  if (module->binding != nullptr && idle && stamps != module->files) module->binding.reset();
  if (module->binding == nullptr) {
    auto binding = ddi::DriverBinding::load(path.c_str());
    if (binding != nullptr && binding->enable_driver(testing::DdiHost::engine_version, sizeof(DRVENABLEDATA))) {
      module->binding = std::move(binding);
      module->files = std::move(stamps);
      ModuleTable& table = module_table();
      const std::lock_guard table_lock(table.mutex);
      ++table.loads;
    } else {
      // The binding frees the library on its way out; the error is the load's or the driver's.
      const DWORD error = GetLastError();
      binding.reset();
      release_driver(module);
      SetLastError(error);
      return nullptr;
    }
  }
  return module;
}

void release_driver(const std::shared_ptr<DriverModule>& module) {
  ModuleTable& table = module_table();
  const std::lock_guard table_lock(table.mutex);
  if (module->users > 0) --module->users;
  // A driver kept past its last DC is given back when the process ends, before the statics it
  // and the loader use are destroyed: exit runs a handler before every static made before it was
  // registered, so it is registered here, after a driver's first DC has loaded and used what it
  // needs, not at the first load. A static machine root, destroyed later, then finds none left.
  if (module->users == 0 && !table.exiting && table.loads != table.loads_seen_at_exit_registration) {
    table.loads_seen_at_exit_registration = table.loads;
    std::atexit(release_idle_drivers_at_exit);
  }
}

void release_idle_drivers() {
  std::vector<std::shared_ptr<DriverModule>> idle;
  {
    ModuleTable& table = module_table();
    const std::lock_guard lock(table.mutex);
    for (auto entry = table.modules.begin(); entry != table.modules.end();) {
      if (entry->second->users != 0) {
        ++entry;
        continue;
      }
      idle.push_back(std::move(entry->second));
      entry = table.modules.erase(entry);
    }
  }
  // Disables the driver as often as it was enabled, then frees the library, keeping the last error.
  for (const auto& module : idle) {
    const DriverLock lock(module->lock);
    module->binding.reset();
  }
}

}  // namespace winplat::gdi
