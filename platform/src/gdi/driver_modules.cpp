// The engine's table of loaded graphics drivers and their locks.
//
// The table's own mutex is held only to find an entry or change its count, never while the driver
// runs, so a hook that comes back into the engine cannot deadlock on it; the module's lock is
// always taken before the table's, never after.
#include "gdi/driver_modules.h"

#include "common/text.h"

#include <winplat/kernel.h>

#include <map>

namespace winplat::gdi {

namespace {

struct ModuleTable {
  std::mutex mutex;
  std::map<std::u16string, std::shared_ptr<DriverModule>> modules;
};

ModuleTable& module_table() {
  static ModuleTable table;
  return table;
}

}  // namespace

std::shared_ptr<DriverModule> acquire_driver(const std::u16string& path) {
  std::shared_ptr<DriverModule> module;
  {
    ModuleTable& table = module_table();
    const std::lock_guard lock(table.mutex);
    auto& entry = table.modules[text::to_lower(path)];
    if (entry == nullptr) {
      entry = std::make_shared<DriverModule>();
      entry->key = text::to_lower(path);
    }
    module = entry;
    ++module->users;
  }
  const DriverLock lock(module->lock);
  if (module->binding == nullptr) {
    auto binding = ddi::DriverBinding::load(path.c_str());
    if (binding != nullptr && binding->enable_driver(testing::DdiHost::engine_version, sizeof(DRVENABLEDATA))) {
      module->binding = std::move(binding);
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
  const DriverLock lock(module->lock);
  ModuleTable& table = module_table();
  bool last = false;
  {
    const std::lock_guard table_lock(table.mutex);
    last = module->users > 0 && --module->users == 0;
  }
  if (!last) return;
  // Disables the driver as often as it was enabled, then frees the library.
  module->binding.reset();
  const std::lock_guard table_lock(table.mutex);
  const auto found = table.modules.find(module->key);
  if (module->users == 0 && found != table.modules.end() && found->second == module) table.modules.erase(found);
}

}  // namespace winplat::gdi
