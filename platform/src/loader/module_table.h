// The libraries loaded into the process, for the platform areas that work on a module
// (resources, file names): what an HMODULE stands for.
#pragma once

#include "common/file_stamp.h"

#include <winplat/resources.h>
#include <winplat/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace winplat::loader {

struct Module {
  HMODULE handle = nullptr;  // the library's load address, as the OS's module handles are
  void* library = nullptr;   // from dlopen
  const void* link_map = nullptr;
  std::filesystem::path host;
  std::u16string os_path;  // the full OS path it was loaded from
  unsigned references = 0;
  // The resource directory the module exports, found at load; null when it has none.
  const WINPLAT_RESOURCE_DIRECTORY* resources = nullptr;
  // The file as it was when loaded, so that a holder that keeps the module between uses can
  // tell a file replaced under the same name.
  std::optional<FileStamp> stamp;
};

// The loaded module with that handle, or null.
const Module* find_module(HMODULE handle);

// Whether the file a loaded module came from is gone or no longer the one loaded (replaced,
// rewritten); true for a handle that is not loaded. A module kept loaded between uses is
// given back and loaded afresh when this says so, since loading the same name again while
// it is loaded would only hand out the old one.
bool module_file_replaced(HMODULE handle);

// The export name a module's ordinal table gives the ordinal; null when it has none.
const char* name_of_ordinal(const Module& module, WORD ordinal);

// The main program's handle, which GetModuleHandleW(NULL) gives.
HMODULE program_handle();

}  // namespace winplat::loader
