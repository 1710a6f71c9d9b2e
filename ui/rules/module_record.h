// The module record: the context that every engine routine takes. The user interface fills
// its nine slots once per process; the engine's own operations build one with only the model
// descriptor in it. The engine reads nothing but the descriptor.
#pragma once

#include "rules/model_descriptor.h"

#include <winplat/types.h>

// An in-memory record: the slots keep their order, at native pointer size.
struct DRVMODULE {
  HMODULE watermark_library;        // 0
  const FARPROC* watermark_table;   // 1
  HMODULE dialog_library;           // 2
  const FARPROC* dialog_table;      // 3
  HMODULE language_library;         // 4
  const FARPROC* language_table;    // 5
  HANDLE palette;                   // 6
  MODEL_DESCRIPTOR* descriptor;     // 7
  void* work_buffer;                // 8
};

namespace uirules {

// The descriptor of a module record, or null when there is no record or no descriptor in it.
inline const MODEL_DESCRIPTOR* descriptor_of(const DRVMODULE* module) {
  return module == nullptr ? nullptr : module->descriptor;
}

}  // namespace uirules
