// The engine's hold on a graphics driver: loading it through the loader, its three exports,
// and the hook table it hands back, checked and kept by DDI index.
//
// The driver is outside code to the engine: what it answers is checked before the engine
// relies on it, and an answer the engine refuses is undone with DrvDisableDriver, so the
// driver's own count of enables stays in step with the engine's.
#include <winplat/testing/ddi_host.h>

#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/registry.h>

#include <algorithm>
#include <bitset>
#include <vector>

namespace winplat::ddi {

namespace {

// The largest record the engine offers DrvEnableDriver; the driver may fill as many bytes
// as it is told the record has, so the record is never smaller than that.
constexpr ULONG largest_enable_record = 4096;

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

// Why the engine refuses what DrvEnableDriver answered, or ERROR_SUCCESS.
DWORD check_enable_answer(const DRVENABLEDATA& data, ULONG engine_version) {
  if (data.iDriverVersion < DDI_DRIVER_VERSION_NT4 || data.iDriverVersion > engine_version) {
    return ERROR_BAD_DRIVER_LEVEL;
  }
  if (data.c > INDEX_LAST || (data.c > 0 && data.pdrvfn == nullptr)) return ERROR_INVALID_DATA;
  std::bitset<INDEX_LAST> listed;
  for (ULONG i = 0; i < data.c; ++i) {
    const DRVFN& entry = data.pdrvfn[i];
    if (entry.iFunc >= INDEX_LAST || entry.pfn == nullptr || listed.test(entry.iFunc)) return ERROR_INVALID_DATA;
    listed.set(entry.iFunc);
  }
  return ERROR_SUCCESS;
}

}  // namespace

std::unique_ptr<DriverBinding> DriverBinding::load(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HMODULE module = LoadLibraryW(path);
  if (module == nullptr) return nullptr;
  // From here on the binding owns the library: returning null frees it again.
  std::unique_ptr<DriverBinding> binding(new DriverBinding());
  binding->module_ = module;
  binding->query_driver_info_ = proc_cast<PFN_DrvQueryDriverInfo>(GetProcAddress(module, "DrvQueryDriverInfo"));
  if (binding->query_driver_info_ == nullptr) return nullptr;
  binding->enable_driver_ = proc_cast<PFN_DrvEnableDriver>(GetProcAddress(module, "DrvEnableDriver"));
  if (binding->enable_driver_ == nullptr) return nullptr;
  binding->disable_driver_ = proc_cast<PFN_DrvDisableDriver>(GetProcAddress(module, "DrvDisableDriver"));
  if (binding->disable_driver_ == nullptr) return nullptr;

  DWORD user_mode = 0;
  DWORD needed = 0;
  if (!binding->query_driver_info_(DRVQUERY_USERMODE, &user_mode, sizeof user_mode, &needed)) return nullptr;
  if (user_mode == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return binding;
}

DriverBinding::~DriverBinding() {
  const LastErrorKeeper keeper;
  if (module_ == nullptr) return;
  while (enable_count_ > 0) disable_driver();
  FreeLibrary(module_);
}

BOOL DriverBinding::query_driver_info(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) {
  if (module_ == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return query_driver_info_(mode, buffer, size, needed);
}

BOOL DriverBinding::enable_driver(ULONG engine_version, ULONG size) {
  if (module_ == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (size > largest_enable_record) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Whole records, so the first one is aligned and complete even when the driver is told
  // fewer bytes; value-initialised, as the engine zero-fills the record before the call.
  const std::size_t records = std::max<std::size_t>(1, (size + sizeof(DRVENABLEDATA) - 1) / sizeof(DRVENABLEDATA));
  std::vector<DRVENABLEDATA> record(records);
  const BOOL accepted = enable_driver_(engine_version, size, record.data());
  last_enable_data_ = record.front();
  if (!accepted) return FALSE;

  const DWORD refusal = check_enable_answer(last_enable_data_, engine_version);
  if (refusal != ERROR_SUCCESS) {
    disable_driver_();
    SetLastError(refusal);
    return FALSE;
  }
  // The table is the driver's; the engine keeps its own copy of what it was handed.
  forget_hooks();
  hook_table_.assign(last_enable_data_.pdrvfn, last_enable_data_.pdrvfn + last_enable_data_.c);
  for (const DRVFN& entry : hook_table_) hooks_[entry.iFunc] = entry.pfn;
  ++enable_count_;
  return TRUE;
}

void DriverBinding::disable_driver() {
  if (module_ == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return;
  }
  disable_driver_();
  if (enable_count_ > 0 && --enable_count_ == 0) forget_hooks();
}

BOOL DriverBinding::free_library() {
  if (module_ == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!FreeLibrary(module_)) return FALSE;
  module_ = nullptr;
  query_driver_info_ = nullptr;
  enable_driver_ = nullptr;
  disable_driver_ = nullptr;
  enable_count_ = 0;
  forget_hooks();
  return TRUE;
}

void DriverBinding::forget_hooks() {
  hook_table_.clear();
  hooks_.fill(nullptr);
}

}  // namespace winplat::ddi
