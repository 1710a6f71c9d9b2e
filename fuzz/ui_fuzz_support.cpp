/*
 * Builds the one UiMachine the UI fuzz targets share: a machine root removed at exit, a model A
 * printer added and opened, the language library copied from the build into C:\lang and loaded, a
 * preset work block allocated, and model A's descriptor initialiser set before any descriptor is
 * created.
 */
#include "ui_fuzz_support.h"

#include <winplat/loader.h>
#include <winplat/spooler.h>

#include <filesystem>
#include <string>

namespace uirules::model_a {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
}

namespace fuzz_support {

UiMachine::UiMachine(bool with_descriptor) {
  winplat::testing::remove_root_at_exit(root);
  root.add_printer(kPrinterName, u"OKAVA Quelm Color C710D");
  std::filesystem::create_directories(root.host_path_of(u"C:\\lang"));
  std::filesystem::copy_file(winplat::testing::built_library_directory() / "libuilang0.so",
                             root.host_path_of(u"C:\\lang\\uilang0.dll"));
  std::u16string name(kPrinterName);
  OpenPrinterW(name.data(), &printer, nullptr);
  module.language_library = LoadLibraryW(u"C:\\lang\\uilang0.dll");
  module.work_buffer = AllocRecord(kPresetBlockSize);
  // Set first, because CreateModelDescriptor on the next line builds its descriptor through this
  // initialiser.
  SetDescriptorInitialiser(&uirules::model_a::InitModelDescriptor);
  if (with_descriptor) module.descriptor = CreateModelDescriptor();
}

UiMachine& ui_machine(bool with_descriptor) {
  static auto* machine = new UiMachine(with_descriptor);
  return *machine;
}

}  // namespace fuzz_support
