// A machine with the whole driver of a model installed for the tests that reach the user
// interface as applications do: through the spooler, compstui.dll and the library's exports.
#pragma once

#include "ui_fixture.h"

#include <winplat/loader.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user_platform.h>

#include <string>

namespace ui_test {

// A machine with the whole driver of a model installed, the real dialog control library and
// watermark renderer among it, and a printer whose user-interface library the spooler loads.
// With `language_library` that library stands in every language slot, installed over the
// driver's.
struct SheetMachine {
  explicit SheetMachine(Model m, const std::string& language_library = "")
      : model(m), printer(m == Model::A ? u"Quelm A" : u"Quelm B") {
    winplat::testing::reset_user_state();
    install_interface("");
    auto package = winplat::testing::driver_package(m == Model::A ? winplat::testing::DriverModel::A
                                                                  : winplat::testing::DriverModel::B);
    package.config_file = built_library(m == Model::A ? "uidrv_a" : "uidrv_b");
    root.install_driver(package, printer);
    if (!language_library.empty()) install_interface(language_library);
  }
  // The user interface with the real control library and renderer in place of the stand-ins.
  void install_interface(const std::string& language_library) {
    install_user_interface(root, model, language_library);
    root.install_driver_file(u"dlgctl.dll", built_library("dlgctl"));
    root.install_driver_file(u"wmdraw.dll", built_library("wmdraw"));
  }
  ~SheetMachine() {
    if (library != nullptr) FreeLibrary(library);
    winplat::testing::reset_user_state();
  }
  HMODULE ui_library() {
    if (library == nullptr) library = LoadLibraryW((root.driver_directory() + (model == Model::A ? u"uidrv_a.dll" : u"uidrv_b.dll")).c_str());
    return library;
  }
  // The caption of the printer's document and device sheets.
  std::u16string caption() const { return printer + u" Properties"; }
  template <typename Function>
  Function entry(const char* name) {
    return winplat::proc_cast<Function>(GetProcAddress(ui_library(), name));
  }

  winplat::testing::MachineRoot root;
  Model model;
  std::u16string printer;
  HMODULE library = nullptr;
};

}  // namespace ui_test

namespace ui_test::test_names {
using ui_test::SheetMachine;
}  // namespace ui_test::test_names
