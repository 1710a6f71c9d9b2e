// The graphics drivers the engine has loaded for printer DCs: one binding per driver file, shared
// by every DC on it and enabled once. A driver stays loaded and enabled after its last DC, with
// the libraries and data it loaded for its first PDEV, so that the jobs a process prints one
// after another load it once; it is disabled and freed when the process ends (from an exit handler
// that runs before the statics it needs are destroyed, or earlier by the platform's reset,
// release_idle_drivers), or on the next DC when one of the driver's files has been replaced since
// it was loaded.
//
// A graphics driver takes no locks of its own, so every entry into one driver module goes through
// that module's lock. The lock is recursive: a hook may call back into the engine (a DC of its own
// printer, for instance) and reach the same driver again on its thread.
#pragma once

#include "common/file_stamp.h"
#include "spooler/driver_record.h"

#include <winplat/testing/ddi_host.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace winplat::gdi {

struct DriverModule {
  std::u16string key;  // the driver's path, lower case
  std::recursive_mutex lock;
  std::unique_ptr<ddi::DriverBinding> binding;  // null until loaded
  unsigned users = 0;
  // The driver record's files (the driver, its data file, the libraries it loads) as they were
  // when the driver was loaded; nothing for a file that was not there.
  std::vector<std::pair<std::filesystem::path, std::optional<FileStamp>>> files;
};

// The loaded and enabled driver the record names, counted as one more user. Null on failure with
// the loader's or the driver's error set.
std::shared_ptr<DriverModule> acquire_driver(const spooler::DriverRecord& record);
// One user fewer; the driver stays loaded and enabled for the next DC.
void release_driver(const std::shared_ptr<DriverModule>& module);
// Disables and frees every driver that no DC uses, keeping the caller's last error.
void release_idle_drivers();

// Holds the module's lock for the entries into the driver it covers.
using DriverLock = std::unique_lock<std::recursive_mutex>;

}  // namespace winplat::gdi
