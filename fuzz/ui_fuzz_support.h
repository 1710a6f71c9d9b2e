// What the user interface's fuzz targets share: the run's machine root with a printer of model A
// open and a module record as the library's start-up makes one, and the check that a text ends
// inside its field.
#pragma once

#include "fuzz_support.h"

#include "ui/context/ui_module.h"

#include <winplat/testing/machine.h>
#include <winplat/types.h>

#include <cstddef>

namespace fuzz_support {

// kPrinterName of model A on a machine root, the printer open, and a module record holding the
// first language library and the preset block, with model A's descriptor initialiser set. The
// language library lies outside the driver directory, so that no list of programs to run can
// name it.
struct UiMachine {
  winplat::testing::MachineRoot root;
  HANDLE printer = nullptr;
  DRVMODULE module{};

  // with_descriptor: the module record holds model A's descriptor too.
  explicit UiMachine(bool with_descriptor);
};

// The run's UiMachine, built on the first call (which decides whether it has a descriptor) and
// kept for the run; its folder goes at exit.
UiMachine& ui_machine(bool with_descriptor = true);

// Whether the text ends inside its field.
template <std::size_t Units>
bool terminated(const WCHAR (&text)[Units]) {
  for (std::size_t i = 0; i < Units; ++i) {
    if (text[i] == 0) return true;
  }
  return false;
}

}  // namespace fuzz_support
