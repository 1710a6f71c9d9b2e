// The eight operations of the constraint engine's module for this build's model.
//
// Each operation that needs the model builds its own module record and descriptor from global
// memory and frees both before it returns, so nothing outlives a call but the DEVMODEs it is
// handed, the revised copy it returns and the state file.
#include "rules/engine_operations.h"

#include "rules/derived_layout.h"
#include "rules/factory_defaults.h"
#include "rules/merge.h"
#include "rules/model_values.h"
#include "rules/outside_reads.h"
#include "rules/module_record.h"
#include "rules/print_revision.h"
#include "rules/setting_rules.h"
#include "rules/state_files.h"

#include <winplat/kernel.h>

#include <cstdint>
#include <cstring>

namespace uirules {

inline namespace QUMOC_MODEL_NAMESPACE {

namespace {

// A module record with a fresh descriptor of this build's model, for the span of one
// operation; get() is null when either block could not be allocated.
class OperationModule {
 public:
  OperationModule() {
    record_ = static_cast<DRVMODULE*>(GlobalAlloc(GPTR, sizeof(DRVMODULE)));
    if (record_ == nullptr) return;
    auto* descriptor = static_cast<MODEL_DESCRIPTOR*>(GlobalAlloc(GPTR, sizeof(MODEL_DESCRIPTOR)));
    if (descriptor == nullptr) {
      GlobalFree(record_);
      record_ = nullptr;
      return;
    }
    InitModelDescriptor(descriptor);
    record_->descriptor = descriptor;
  }
  ~OperationModule() {
    if (record_ == nullptr) return;
    GlobalFree(record_->descriptor);
    GlobalFree(record_);
  }
  OperationModule(const OperationModule&) = delete;
  OperationModule& operator=(const OperationModule&) = delete;

  const DRVMODULE* get() const { return record_; }

 private:
  DRVMODULE* record_ = nullptr;
};

// The printer's stored DEVMODE, when the spooler hands one out that passes the validity test:
// copied into out as it is, with its texts cut at their fields' ends. The spooler's record is
// asked for its size first and read whole only when the size holds on the second call.
bool copy_stored_devmode(HANDLE printer, DRIVER_DEVMODE* out) {
  DWORD needed = 0;
  if (read_printer_record(printer, 2, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed < sizeof(PRINTER_INFO_2W)) {
    return false;
  }
  void* block = GlobalAlloc(GPTR, needed);
  if (block == nullptr) return false;

  bool copied = false;
  DWORD reported = 0;
  if (read_printer_record(printer, 2, static_cast<LPBYTE>(block), needed, &reported) && reported == needed) {
    const auto* info = static_cast<const PRINTER_INFO_2W*>(block);
    // The DEVMODE lies in the block behind the record; anything else is not read.
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const auto devmode = reinterpret_cast<std::uintptr_t>(info->pDevMode);
    if (devmode >= begin && devmode < begin + needed) {
      const BYTE* record = static_cast<const BYTE*>(block) + (devmode - begin);
      if (is_valid_driver_devmode_record(record, needed - (devmode - begin))) {
        std::memcpy(out, record, sizeof(DRIVER_DEVMODE));
        terminate_text_members(out);
        copied = true;
      }
    }
  }
  GlobalFree(block);
  return copied;
}

const WCHAR* state_file_name(const OperationModule& module) {
  return module.get()->descriptor->mdFileNames[kFileStateFile];
}

}  // namespace

BOOL UI_setdefault(DRIVER_DEVMODE* out, LPCWSTR /*deviceName*/, HANDLE printer) {
  if (out == nullptr) return FALSE;
  std::memset(out, 0, sizeof(DRIVER_DEVMODE));
  // A zeroed record is no DEVMODE: without a descriptor for the defaults the caller must hear
  // of the failure rather than print with it.
  const OperationModule module;
  if (copy_stored_devmode(printer, out)) {
    // Whoever stored it may have written anything a page would refuse.
    if (module.get() != nullptr && hold_to_page_rules(module.get(), out)) compute_derived_sizes(module.get(), out);
    return TRUE;
  }
  if (module.get() == nullptr) return FALSE;
  BuildDefaultDevmode(module.get(), out, u"");
  compute_derived_sizes(module.get(), out);
  return TRUE;
}

DRIVER_DEVMODE* UI_modify(DRIVER_DEVMODE* target, const DEVMODEW* source, HANDLE printer) {
  if (target == nullptr) return nullptr;
  // Without a descriptor the application's settings could not be merged; the caller treats
  // NULL as failure instead of printing without them.
  const OperationModule module;
  if (module.get() == nullptr) return nullptr;
  MergeDevmode(module.get(), target, source, printer);
  run_handshake_at_enable(state_file_name(module), target);
  return target;
}

DRIVER_DEVMODE* UI_check(DRIVER_DEVMODE* target, HANDLE printer) {
  if (target == nullptr) return nullptr;
  const OperationModule module;
  if (module.get() == nullptr) return nullptr;
  MergeDevmode(module.get(), target, nullptr, printer);
  return target;
}

DRIVER_DEVMODE* UI_revise(DRIVER_DEVMODE* devmode, BOOL release) {
  // Handing a copy back needs no descriptor, so it cannot fail and leave the copy behind.
  if (release != 0) return ReviseDevmodeForPrint(nullptr, devmode, release);
  if (devmode == nullptr) return nullptr;
  const OperationModule module;
  if (module.get() == nullptr) return devmode;
  return ReviseDevmodeForPrint(module.get(), devmode, FALSE);
}

DRIVER_DEVMODE* UI_execoverlay(DRIVER_DEVMODE* devmode, HANDLE /*ignored*/) {
  if (devmode == nullptr) return nullptr;
  run_handshake_at_job_end(model::kStateFile, devmode);
  return devmode;
}

DRIVER_DEVMODE* UI_filter(DRIVER_DEVMODE* devmode, INT stage) {
  if (devmode == nullptr || stage != 0) return devmode;
  const OperationModule module;
  if (module.get() == nullptr) return devmode;
  run_handshake_at_document_start(state_file_name(module), devmode);
  return devmode;
}

SHORT UI_getpostermag(DRIVER_DEVMODE* devmode) { return compute_poster_magnification(devmode); }

INT UI_getduplexbind(DRIVER_DEVMODE* devmode, INT type, INT binding, INT flag) {
  return GetDuplexBindCode(devmode, type, binding, flag);
}

}  // namespace QUMOC_MODEL_NAMESPACE

}  // namespace uirules
