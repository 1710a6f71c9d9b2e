// The process-wide state of the library: its module handle, the last error value, the chosen
// language and the parse mask of the last readback parse. No lock guards them: the monitor's
// threads share them, and a value one thread sets is what the others read next.
#pragma once

#include <winplat/nls.h>
#include <winplat/types.h>

namespace statres {

// Last error values read with VigGetError.
enum ErrorValue : DWORD {
  error_name_not_found = 0,  // also set by a successful VigGetIconName
  error_status_unknown = 1,  // also: help asked for, a NULL picture record
  error_null_record = 2,
  error_text_missing = 3,
  error_list_too_short = 5,
};

struct ModuleState {
  HMODULE module = nullptr;
  DWORD last_error = 0;
  WORD primary_language = 0;  // 0 with sublanguage 0: the loader picks the thread's language
  WORD sublanguage = 0;
  DWORD parse_mask = 0;
};

ModuleState& module_state();
inline void set_error(DWORD value) { module_state().last_error = value; }
inline LANGID chosen_language() {
  return MAKELANGID(module_state().primary_language, module_state().sublanguage);
}

}  // namespace statres
