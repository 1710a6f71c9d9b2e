// The user interface's test machine (see ui_fixture.h).
#include "ui_fixture.h"

#include "ui/text_routines.h"


#include <winplat/ini.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

// The two model builds' engine entry points linked into this program.
namespace uirules::model_a {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
BOOL UI_setdefault(DRIVER_DEVMODE* out, LPCWSTR deviceName, HANDLE printer);
}
namespace uirules::model_b {
void InitModelDescriptor(MODEL_DESCRIPTOR* descriptor);
BOOL UI_setdefault(DRIVER_DEVMODE* out, LPCWSTR deviceName, HANDLE printer);
}

namespace ui_test {

std::filesystem::path build_directory() {
  const char* dir = std::getenv("QUMOC_BUILD_DIR");
  if (dir == nullptr) throw std::runtime_error("QUMOC_BUILD_DIR is not set");
  return dir;
}

std::filesystem::path built_library(const std::string& name) { return build_directory() / "lib" / ("lib" + name + ".so"); }

std::filesystem::path source_file(const std::string& relative) {
  return std::filesystem::path(QUMOC_SOURCE_DIR) / relative;
}

void install_user_interface(winplat::testing::MachineRoot& root, Model model, const std::string& language_library) {
  for (int index = 0; index < 10; ++index) {
    const std::string name = index < 9 ? "uilang" + std::to_string(index) : std::string("uilangf");
    const std::u16string dll = index < 9 ? u"uilang" + std::u16string(1, char16_t(u'0' + index)) + u".dll"
                                         : std::u16string(u"uilangf.dll");
    root.install_driver_file(dll, built_library(language_library.empty() ? name : language_library));
  }
  root.install_driver_file(u"wmdraw.dll", built_library("ui_watermark_double"));
  root.install_driver_file(u"dlgctl.dll", built_library("ui_dialog_controls_double"));
  root.install_driver_file(model == Model::A ? u"qvsg717f.ini" : u"qvsg717e.ini",
                           source_file(model == Model::A ? "model/data/qvsg717f.ini" : "model/data/qvsg717e.ini"));
  root.install_driver_file(u"qvsu717e.ini", source_file("model/data/qvsu717e.ini"));
  root.install_driver_file(u"gcorever.ini", source_file("model/data/gcorever.ini"));
  root.install_driver_file(model == Model::A ? u"uidrv_a.dll" : u"uidrv_b.dll",
                           built_library(model == Model::A ? "uidrv_a" : "uidrv_b"));
}

DescriptorInitialiser initialiser_of(Model model) {
  return model == Model::A ? &uirules::model_a::InitModelDescriptor : &uirules::model_b::InitModelDescriptor;
}

void ModuleDeleter::operator()(DRVMODULE* module) const {
  if (module == nullptr) return;
  FreeRecord(module->work_buffer);
  if (module->language_library != nullptr) FreeLibrary(module->language_library);
  FreeRecord(module->descriptor);
  FreeRecord(module);
}

ModulePtr make_module(Model model) {
  SetDescriptorInitialiser(initialiser_of(model));
  auto* module = static_cast<DRVMODULE*>(AllocRecord(sizeof(DRVMODULE)));
  module->descriptor = CreateModelDescriptor();
  if (LoadDefaultLangModule(module, kLanguageLibraries, kLanguageLibraryCount) == nullptr) {
    throw std::runtime_error("the default language library does not load");
  }
  module->work_buffer = AllocRecord(kPresetBlockSize);
  return ModulePtr(module);
}

void PrinterCloser::operator()(void* printer) const {
  if (printer != nullptr) ClosePrinter(printer);
}

PrinterPtr open_printer(const std::u16string& name) {
  std::u16string text = name;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(text.data(), &printer, nullptr)) return PrinterPtr(nullptr);
  return PrinterPtr(printer);
}

UiMachine::UiMachine(Model m, winplat::testing::MachineOptions options, const std::string& language_library)
    : root(std::move(options)), model(m), printer(m == Model::A ? kPrinterA : kPrinterB) {
  install_user_interface(root, model, language_library);
  root.add_printer(printer, model == Model::A ? u"OKAVA Quelm Color C710D" : u"OKAVA Quelm Color C710");
}

std::filesystem::path UiMachine::settings_file(const std::u16string& name) const {
  return root.host_path_of(u"C:\\_qumoc\\" + name);
}

DRIVER_DEVMODE engine_defaults(Model model, HANDLE printer) {
  DRIVER_DEVMODE devmode{};
  if (model == Model::A) uirules::model_a::UI_setdefault(&devmode, nullptr, printer);
  else uirules::model_b::UI_setdefault(&devmode, nullptr, printer);
  return devmode;
}

std::u16string ini_value(const std::filesystem::path& /*host_file*/, const std::u16string& os_file,
                         const std::u16string& section, const std::u16string& key) {
  WCHAR value[512];
  GetPrivateProfileStringW(section.c_str(), key.c_str(), u"\x01", value, 512, os_file.c_str());
  return value;
}

}  // namespace ui_test
