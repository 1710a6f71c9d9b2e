// The state file and switch file routines under the engine's names, on this build's file names.
#include "rules/state_files.h"

#include "rules/model_values.h"

namespace uirules {

inline namespace QUMOC_MODEL_NAMESPACE {

int ReadWriteSyncFile(void* buffer, INT count, BOOL write) {
  const FileAccess access = write != 0 ? FileAccess::Write : FileAccess::Read;
  return transfer_state_file(model::kStateFile, buffer, count, access) < 0 ? 0 : 1;
}

int ReadWriteEnvFile(void* buffer, INT count, BOOL write) {
  const FileAccess access = write != 0 ? FileAccess::Write : FileAccess::Read;
  return transfer_switch_file(model::kSwitchFile, buffer, count, access) < 0 ? 0 : 1;
}

int IsTerminalServicesFlagSet() { return is_terminal_services_flag_set(model::kStateFile); }

void ResetTerminalServicesFields(DRIVER_DEVMODE* devmode) { reset_terminal_services_fields(model::kStateFile, devmode); }

}  // namespace QUMOC_MODEL_NAMESPACE

}  // namespace uirules
