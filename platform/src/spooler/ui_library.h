// A printer's user-interface library as the spooler calls into it. Loading it is most of the
// cost of a short call (the library starts its companions and reads its settings at load), so
// while the printer has an open handle the library loaded for a call stays loaded for the calls
// that follow (the end of every job asks it DevQueryPrintEx); the printer's last handle to close
// gives it back, and a call made without any handle open loads and frees it as before. A library
// whose driver record changed or whose file was replaced is given back and loaded afresh.
#pragma once

#include <winplat/kernel.h>
#include <winplat/loader.h>

#include <filesystem>

namespace winplat::spooler {

class UiLibrary {
 public:
  // The library the printer's driver record names as its configuration file; none when the
  // record names none or it does not load. The caller's last error is kept either way.
  explicit UiLibrary(const std::filesystem::path& printer_folder);
  // The caller reads the driver's own last error after the call.
  ~UiLibrary();
  UiLibrary(const UiLibrary&) = delete;
  UiLibrary& operator=(const UiLibrary&) = delete;

  // Why the library the record names did not load (LoadLibraryW's error); ERROR_SUCCESS when it
  // loaded or the record names none.
  DWORD load_error() const { return load_error_; }

  // The library's export; null without a library or such an export.
  template <typename Function>
  Function get(const char* name) const {
    return library_ != nullptr ? proc_cast<Function>(GetProcAddress(library_, name)) : nullptr;
  }

 private:
  std::filesystem::path folder_;
  HMODULE library_ = nullptr;
  DWORD load_error_ = ERROR_SUCCESS;
  bool held_ = false;  // the printer's handles hold the library: this call does not free it
};

// A handle opened on the printer in `folder`, and one closed: the last to close gives back the
// user-interface library its handles held (after any call into it still running), keeping the
// caller's last error.
void count_printer_handle_opened(const std::filesystem::path& folder);
void count_printer_handle_closed(const std::filesystem::path& folder);

}  // namespace winplat::spooler
