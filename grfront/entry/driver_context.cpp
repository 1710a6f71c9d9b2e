// The driver context and the module set: building the per-process context from the back end,
// the constraint engine and the device data file, and taking it down again.
//
// Every step of a build can fail, and a failed build must leave nothing behind: the libraries
// loaded before the failing slot are unloaded (DisableModule before FreeLibrary), the device
// data object never exists without the context, and the heap's start is undone. The failing
// step's last error is the one the caller sees, whatever the clean-up did to it.
#include "grfront/entry/driver_context.h"

#include "grfront/entry/heap.h"
#include "grfront/entry/model_values.h"

#include <winplat/kernel.h>
#include <winplat/registry.h>

#include <cstring>

inline namespace QUMOC_MODEL_NAMESPACE {

namespace {

// A module path's buffer: MAX_PATH characters and the terminator.
constexpr int kModulePathChars = MAX_PATH + 1;
constexpr WCHAR kDriverFolder[] = u"\\spool\\drivers\\w32x86\\3\\";

// Per slot, the file it loads; an empty name for a slot without a file.
const WCHAR* const kModuleFiles[kModuleSlotCount] = {
    u"",
    u"pdlgen.dll",
    model::kConstraintEngineLibrary,
    model::kDeviceDataFile,
};

HMODULE g_module = nullptr;
BOOL g_context_built = FALSE;
DRIVER_CONTEXT* g_context = nullptr;
LPCWSTR g_module_paths[kModuleSlotCount];
WCHAR g_module_path_buffers[kModuleSlotCount][kModulePathChars];

// Keeps the last error across clean-up, so a failure reports its own cause.
class LastErrorKeeper {
 public:
  LastErrorKeeper() : error_(GetLastError()) {}
  ~LastErrorKeeper() { SetLastError(error_); }
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

 private:
  DWORD error_;
};

SIZE_T wide_length(const WCHAR* text) {
  SIZE_T length = 0;
  while (text[length] != 0) ++length;
  return length;
}

DWORD table_entries_needed(int slot) {
  return slot == kModuleSlotBackEnd ? kBackEndTableEntries : slot == kModuleSlotEngine ? kEngineTableEntries : 0;
}

// The last error of a refused device data file.
DWORD device_data_error_code(DeviceDataError error) {
  switch (error) {
    case DeviceDataError::Open:
      // CreateFileW said why.
      return GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_FILE_NOT_FOUND;
    case DeviceDataError::OutOfMemory:
      return ERROR_OUTOFMEMORY;
    default:
      // A file that ends early or carries a field the driver cannot use.
      return ERROR_INVALID_DATA;
  }
}

INT load_device_data(DRIVER_CONTEXT* context, LPCWSTR path) {
  SetLastError(ERROR_SUCCESS);
  DeviceDataError error = DeviceDataError::None;
  context->device_data = DevDataLoad(path, &error);
  if (context->device_data != nullptr) return 0;
  SetLastError(device_data_error_code(error));
  return -1;
}

INT load_library(DRIVER_CONTEXT* context, LPCWSTR path, int slot) {
  HMODULE library = LoadLibraryW(path);
  if (library == nullptr) return -1;
  const auto enable = winplat::proc_cast<PFN_EnableModule>(GetProcAddress(library, "EnableModule"));
  if (enable == nullptr) {
    const LastErrorKeeper keeper;
    FreeLibrary(library);
    return -1;
  }
  context->modules[slot].module = library;
  DWORD count = 0;
  const FARPROC* table = nullptr;
  // The count is not part of the interface (callers index by fixed slots), but a library
  // whose table is missing or shorter than the slots the driver indexes is the wrong one.
  if (!enable(kDriverModuleVersion, &count, &table) || table == nullptr || count < table_entries_needed(slot)) {
    context->modules[slot] = ModuleBinding{nullptr, nullptr};
    FreeLibrary(library);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return -1;
  }
  context->modules[slot].table = table;
  return 0;
}

}  // namespace

// ---- Process-wide state -------------------------------------------------------------------

void GfSetDriverModule(HMODULE module) { g_module = module; }

HMODULE GfDriverModule() { return g_module; }

DRIVER_CONTEXT* GfDriverContext() { return g_context; }

BOOL GfInitDriverContext(HANDLE /*printer*/) {
  if (g_context_built) return TRUE;
  if (!GfBuildModulePaths()) return FALSE;
  // A start whose first pool cannot be made still counts; the context's allocation tries
  // to make the pool again.
  GfHeapStart(kDriverModuleVersion);
  g_context = ModCreateSet(GfModulePaths(), kModuleSlotCount);
  if (g_context == nullptr) {
    const LastErrorKeeper keeper;
    GfHeapStop();
    return FALSE;
  }
  g_context_built = TRUE;
  return TRUE;
}

void GfTermDriverContext() {
  if (!g_context_built) return;
  ModDestroySet(g_context);
  g_context = nullptr;
  // Every block of the heap is void from here on.
  GfHeapStop();
  g_context_built = FALSE;
}

// ---- The module set -----------------------------------------------------------------------

BOOL GfBuildModulePaths() {
  WCHAR system_directory[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(system_directory, MAX_PATH);
  if (length == 0) return FALSE;
  if (length >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  // The folder's name starts with a backslash; a system directory that ends in one (a
  // drive's root) does not get a second.
  const WCHAR* folder = system_directory[length - 1] == u'\\' ? kDriverFolder + 1 : kDriverFolder;
  for (int slot = 0; slot < kModuleSlotCount; ++slot) {
    const WCHAR* file = kModuleFiles[slot];
    if (file[0] == 0) {
      g_module_paths[slot] = nullptr;
      continue;
    }
    // The path is built with the heap's unbounded copies, so its length is checked first.
    if (length + wide_length(folder) + wide_length(file) >= kModulePathChars) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return FALSE;
    }
    WCHAR* path = g_module_path_buffers[slot];
    GfWStrCpy(path, system_directory);
    GfWStrCat(path, folder);
    GfWStrCat(path, file);
    g_module_paths[slot] = path;
  }
  return TRUE;
}

const LPCWSTR* GfModulePaths() { return g_module_paths; }

DRIVER_CONTEXT* ModCreateSet(const LPCWSTR* paths, int count) {
  if (paths == nullptr || count != kModuleSlotCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* context = static_cast<DRIVER_CONTEXT*>(GfMemAlloc(sizeof(DRIVER_CONTEXT)));
  if (context == nullptr) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  std::memset(context, 0, sizeof(DRIVER_CONTEXT));
  for (int slot = 0; slot < kModuleSlotCount; ++slot) {
    if (paths[slot] == nullptr) continue;
    if (ModLoad(context, paths[slot], slot) != 0) {
      const LastErrorKeeper keeper;
      for (int loaded = 0; loaded < slot; ++loaded) ModUnload(context, loaded);
      GfMemFree(context);
      return nullptr;
    }
  }
  return context;
}

INT ModLoad(DRIVER_CONTEXT* context, LPCWSTR path, int slot) {
  if (context == nullptr || path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (slot == kModuleSlotDeviceData) return load_device_data(context, path);
  if (slot >= 0 && slot < kLibrarySlotCount) return load_library(context, path, slot);
  SetLastError(ERROR_INVALID_PARAMETER);
  return -1;
}

INT ModUnload(DRIVER_CONTEXT* context, int slot) {
  if (context == nullptr) return 0;
  if (slot == kModuleSlotDeviceData) {
    DevDataFree(context->device_data);
    context->device_data = nullptr;
    return 0;
  }
  if (slot < 0 || slot >= kLibrarySlotCount || context->modules[slot].module == nullptr) return 0;
  HMODULE library = context->modules[slot].module;
  const auto disable = winplat::proc_cast<PFN_DisableModule>(GetProcAddress(library, "DisableModule"));
  if (disable != nullptr) disable();
  FreeLibrary(library);
  context->modules[slot] = ModuleBinding{nullptr, nullptr};
  return 0;
}

void ModDestroySet(DRIVER_CONTEXT* context) {
  if (context == nullptr) return;
  for (int slot = 0; slot < kModuleSlotCount; ++slot) ModUnload(context, slot);
  GfMemFree(context);
}

}  // namespace QUMOC_MODEL_NAMESPACE
