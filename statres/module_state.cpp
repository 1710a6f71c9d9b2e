// The library's process-wide state.
#include "module_state.h"

namespace statres {

ModuleState& module_state() {
  static ModuleState state;
  return state;
}

}  // namespace statres
