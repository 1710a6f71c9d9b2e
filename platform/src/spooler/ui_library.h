// A printer's user-interface library, loaded for one call of the spooler into it and freed when
// the call is done, as the spooler loads a driver's configuration file only while it uses it.
#pragma once

#include "spooler/driver_record.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>

#include <filesystem>

namespace winplat::spooler {

class UiLibrary {
 public:
  // The library the printer's driver record names as its configuration file; none when the
  // record names none or it does not load. The caller's last error is kept either way.
  explicit UiLibrary(const std::filesystem::path& printer_folder) {
    const DWORD saved = GetLastError();
    const auto record = read_driver_record(printer_folder);
    if (record && !record->config_file.empty()) library_ = LoadLibraryW(record->config_file.c_str());
    SetLastError(saved);
  }
  // The caller reads the driver's own last error after the call.
  ~UiLibrary() {
    if (library_ == nullptr) return;
    const DWORD saved = GetLastError();
    FreeLibrary(library_);
    SetLastError(saved);
  }
  UiLibrary(const UiLibrary&) = delete;
  UiLibrary& operator=(const UiLibrary&) = delete;

  // The library's export; null without a library or such an export.
  template <typename Function>
  Function get(const char* name) const {
    return library_ != nullptr ? proc_cast<Function>(GetProcAddress(library_, name)) : nullptr;
  }

 private:
  HMODULE library_ = nullptr;
};

}  // namespace winplat::spooler
