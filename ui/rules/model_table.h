// The engine's table of the product family's models. A build of the engine describes one
// model; the table tells the rules which, by the descriptor's model name, and gives the
// validity test its nine model tags.
#pragma once

#include <winplat/types.h>

#include <span>

namespace uirules {

inline constexpr int kEngineModelCount = 13;  // 0 (any other name) and the models 1..12

struct EngineModel {
  int number;
  const WCHAR* name;             // null for model 0
  BYTE tag[4];                   // as stored at DEVMODE offset 1000; zeros for model 0
  DWORD memory_default;          // printer memory in KB
  DWORD memory_minimum;          // 0: none
  DWORD source_option_default;   // dmpSourceOption
  bool copier;                   // the copier models, with their own tray and output rules
};

// The row of an engine model number; numbers outside 0..12 give the row of model 0.
const EngineModel& engine_model_row(int number);

// The engine model of a model name: compared as whole wide strings in the order 12, 1, 2 ..
// 11; 0 when no name matches.
int engine_model_for_name(const WCHAR* name);

// One of the nine tags mt01..mt09 that the models of the family store at DEVMODE offset 1000.
bool is_model_tag(const BYTE (&tag)[4]);

// The installed memory a DEVMODE keeps: raised to the model's minimum; the model with a
// choice of sizes (11) keeps only 0x10000, 0x18000 or 0x20000 and otherwise gets 0x18000.
DWORD apply_memory_minimum(int engine_model, DWORD total_memory);

}  // namespace uirules
