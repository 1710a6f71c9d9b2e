// The engine's table of the product family's models.
#include "rules/model_table.h"

#include "rules/wide_string.h"

#include <array>

namespace uirules {

namespace {

// The model whose memory is a choice of three sizes rather than a minimum.
constexpr int model_with_memory_choice = 11;
// These are the only totals model 11 keeps. apply_memory_minimum accepts a total only when it
// equals one of them exactly.
constexpr DWORD memory_choices[] = {0x10000, 0x18000, 0x20000};

// Row i holds engine model number i, so engine_model_row indexes the table directly. Row 0, with a
// null name, stands for an unknown model.
constexpr std::array<EngineModel, kEngineModelCount> engine_models = {{
    {0, nullptr, {0, 0, 0, 0}, 0, 0, 0, false},
    {1, u"OKAVA Quelm Color C700", {'m', 't', '0', '1'}, 0x8000, 0x8000, 0x80, false},
    {2, u"OKAVA Quelm Color C710", {'m', 't', '0', '2'}, 0x8000, 0x8000, 0x80, false},
    {3, u"OKAVA Quelm Color C710D", {'m', 't', '0', '3'}, 0x10000, 0x10000, 0x81, false},
    {4, u"OKAVA Quelm Color C610", {'m', 't', '0', '6'}, 0x8000, 0x8000, 0, false},
    {5, u"OKAVA Quelm Color C620", {'m', 't', '0', '6'}, 0x8000, 0x8000, 0, false},
    {6, u"OKAVA Quelm Color C300", {'m', 't', '0', '4'}, 0x4000, 0x4000, 0, false},
    {7, u"OKAVA Quelm Color C310", {'m', 't', '0', '5'}, 0x8000, 0x8000, 0, false},
    {8, u"OKAVA Quelm Color C320", {'m', 't', '0', '5'}, 0x8000, 0x8000, 0, false},
    {9, u"OKAVA vantra Color M22", {'m', 't', '0', '7'}, 0x18000, 0x18000, 0x40, true},
    {10, u"OKAVA vantra Color M33", {'m', 't', '0', '8'}, 0x18000, 0x18000, 0x40, true},
    {11, u"OKAVA Quelm Color C900", {'m', 't', '0', '9'}, 0x18000, 0x10000, 0, false},  // a choice of sizes
    {12, u"OKAVA vantra Color M44", {'m', 't', '0', '8'}, 0x20000, 0x20000, 0x48, true},
}};

// Names are compared in this order and the first match wins. Row 0 is absent, so its null name
// never reaches WStrCmp.
constexpr int lookup_order[] = {12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

}  // namespace

const EngineModel& engine_model_row(int number) {
  // Any number out of range, such as -1 or 13, gets the blank row 0.
  if (number < 0 || number >= kEngineModelCount) number = 0;
  return engine_models[static_cast<std::size_t>(number)];
}

int engine_model_for_name(const WCHAR* name) {
  if (name == nullptr) return 0;
  for (const int number : lookup_order) {
    if (WStrCmp(engine_models[static_cast<std::size_t>(number)].name, name) == 0) return number;
  }
  return 0;
}

// Row 0 is skipped. Several models share a tag (rows 4 and 5, 7 and 8, 10 and 12), so a match says
// only that some model uses the tag.
bool is_model_tag(const BYTE (&tag)[4]) {
  for (const auto& model : engine_models) {
    if (model.number != 0 && model.tag[0] == tag[0] && model.tag[1] == tag[1] && model.tag[2] == tag[2] &&
        model.tag[3] == tag[3]) {
      return true;
    }
  }
  return false;
}

// For model 11, a total between two choices gives the model's default, not the nearest choice.
// Every other model only raises a total below its minimum.
DWORD apply_memory_minimum(int engine_model, DWORD total_memory) {
  if (engine_model == model_with_memory_choice) {
    for (const DWORD choice : memory_choices) {
      if (total_memory == choice) return total_memory;
    }
    return engine_model_row(engine_model).memory_default;
  }
  const DWORD minimum = engine_model_row(engine_model).memory_minimum;
  return total_memory < minimum ? minimum : total_memory;
}

}  // namespace uirules
