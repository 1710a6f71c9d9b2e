// Shared pieces of the constraint engine's tests: the descriptors of both model builds, a
// fixture that starts each test on the default locale, and readable byte and text values.
#pragma once

#include "rules/model_descriptor.h"

#include <winplat/testing/locale.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The initialisers of the two model builds linked into this program.
namespace uirules::model_a {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
}
namespace uirules::model_b {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
}

namespace rules_test {

enum class Model { A, B };

// A descriptor block filled with fill before the model's initialiser runs over it.
inline std::unique_ptr<MODEL_DESCRIPTOR> make_descriptor(Model model, BYTE fill = 0) {
  auto descriptor = std::make_unique<MODEL_DESCRIPTOR>();
  std::memset(descriptor.get(), fill, sizeof(MODEL_DESCRIPTOR));
  if (model == Model::A) {
    uirules::model_a::InitModelDescriptor(descriptor.get());
  } else {
    uirules::model_b::InitModelDescriptor(descriptor.get());
  }
  return descriptor;
}

// Tests that depend on the user's locale or the ANSI code page start from the defaults and
// leave them so.
class LocaleTest : public testing::Test {
 protected:
  void SetUp() override { winplat::testing::reset_locale(); }
  void TearDown() override { winplat::testing::reset_locale(); }
};

inline std::vector<BYTE> bytes_of(const char* text, std::size_t size) {
  return std::vector<BYTE>(reinterpret_cast<const BYTE*>(text), reinterpret_cast<const BYTE*>(text) + size);
}

}  // namespace rules_test
