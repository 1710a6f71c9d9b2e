// A module record around a model build's descriptor, for the tests of the engine routines that
// take one, and the factory defaults as the records those tests start from.
#pragma once

#include "rules/factory_defaults.h"
#include "rules/module_record.h"
#include "rules/rules_test_support.h"
#include "rules/wide_string.h"

#include <cstring>
#include <memory>

namespace rules_test {

class TestModule {
 public:
  // The descriptor of a model build; with a name, the descriptor is renamed to another model
  // of the family, so that the rules of that engine model can be reached.
  explicit TestModule(Model model, const char16_t* name = nullptr) : descriptor_(make_descriptor(model)) {
    if (name != nullptr) WStrCpy(descriptor_->mdModelName, name);
    std::memset(&module_, 0, sizeof(module_));
    module_.descriptor = descriptor_.get();
  }

  const DRVMODULE* get() const { return &module_; }
  MODEL_DESCRIPTOR& descriptor() { return *descriptor_; }

 private:
  std::unique_ptr<MODEL_DESCRIPTOR> descriptor_;
  DRVMODULE module_;
};

// A zeroed record with the factory defaults of the module's model, on A4 whatever the locale.
inline std::unique_ptr<DRIVER_DEVMODE> make_defaults(const TestModule& module) {
  auto devmode = std::make_unique<DRIVER_DEVMODE>();
  std::memset(devmode.get(), 0, sizeof(DRIVER_DEVMODE));
  uirules::BuildDefaultDevmode(module.get(), devmode.get(), u"A4");
  return devmode;
}

inline const char* model_name(Model model) { return model == Model::A ? "model A" : "model B"; }

}  // namespace rules_test
