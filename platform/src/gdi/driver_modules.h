// The graphics drivers the engine has loaded for printer DCs: one binding per driver file, shared
// by every DC on it, enabled once and disabled and freed with its last DC.
//
// A graphics driver takes no locks of its own, so every entry into one driver module goes through
// that module's lock. The lock is recursive: a hook may call back into the engine (a DC of its own
// printer, for instance) and reach the same driver again on its thread.
#pragma once

#include <winplat/testing/ddi_host.h>

#include <memory>
#include <mutex>
#include <string>

namespace winplat::gdi {

struct DriverModule {
  std::u16string key;  // the driver's path, lower case
  std::recursive_mutex lock;
  std::unique_ptr<ddi::DriverBinding> binding;  // null until loaded, and again after the last user
  unsigned users = 0;
};

// The loaded and enabled driver at an OS path, counted as one more user. Null on failure with the
// loader's or the driver's error set.
std::shared_ptr<DriverModule> acquire_driver(const std::u16string& path);
// One user fewer; the last one disables the driver and frees the library.
void release_driver(const std::shared_ptr<DriverModule>& module);

// Holds the module's lock for the entries into the driver it covers.
using DriverLock = std::unique_lock<std::recursive_mutex>;

}  // namespace winplat::gdi
