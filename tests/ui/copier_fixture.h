// Sheets of the copier models for the tests of their option tables and installed-option query:
// a module record whose descriptor is renamed to a copier model, printers of that model, and the
// simulated printer of the bidirectional library stand-in (bidimgr.dll and its bidimgr.ini in
// the system directory).
#pragma once

#include "ui_fixture.h"

#include "ui/context/sheet_context.h"

#include "rules/wide_string.h"

#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/system.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace copier_test {

inline constexpr char16_t kSmallCopier[] = u"OKAVA vantra Color M22";
inline constexpr char16_t kMiddleCopier[] = u"OKAVA vantra Color M33";
inline constexpr char16_t kFinishingCopier[] = u"OKAVA vantra Color M44";

using SheetPtr = ui_test::SavingSheetContextPtr;

inline std::u16string system_file(const std::u16string& name) {
  WCHAR folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return std::u16string(folder) + u"\\" + name;
}

// A machine with the user interface of model A, a module record renamed to a copier model (or
// left as model A with no name), and sheets of printers made on demand.
class CopierMachine {
 public:
  explicit CopierMachine(const char16_t* model, WORD flags_set = 0, WORD flags_clear = 0)
      : machine_(ui_test::Model::A), module_(ui_test::make_module(ui_test::Model::A)) {
    if (model != nullptr) WStrCpy(module_->descriptor->mdModelName, model);
    module_->descriptor->mdFlags = static_cast<WORD>((module_->descriptor->mdFlags | flags_set) & ~flags_clear);
  }

  ui_test::UiMachine& machine() { return machine_; }
  DRVMODULE* module() { return module_.get(); }

  // A printer of this machine (added once) and a device sheet's context on it.
  SheetContext* open_sheet(const std::u16string& printer) {
    machine_.root.add_printer(printer, u"OKAVA Quelm Color C710D");
    printers_.push_back(ui_test::open_printer(printer));
    sheets_.push_back(ui_test::open_saving_sheet(module_.get(), printer, printers_.back().get()));
    return sheets_.back().get();
  }

  // Installs the bidirectional library stand-in, names the printer the setup ini expects, and
  // gives the printer bidirectional support.
  void install_bidi(const std::u16string& printer, const std::u16string& expected_name, bool bidi_enabled = true) {
    const std::filesystem::path library = machine_.host(system_file(u"bidimgr.dll"));
    std::filesystem::create_directories(library.parent_path());
    std::filesystem::copy_file(winplat::testing::built_library_directory() / "libbidimgr.so", library,
                               std::filesystem::copy_options::overwrite_existing);
    const std::u16string setup = machine_.driver_directory() + u"qvsg717f.ini";
    WritePrivateProfileStringW(u"Pemble", u"PrnName32", expected_name.c_str(), setup.c_str());
    winplat::testing::set_printer_attributes_in_root(
        machine_.root.host_path(), printer,
        PRINTER_ATTRIBUTE_LOCAL | (bidi_enabled ? PRINTER_ATTRIBUTE_ENABLE_BIDI : 0));
  }

  // The simulated printer's section in bidimgr.ini: "Key=value" lines.
  void set_printer_answer(const std::u16string& printer, const std::vector<std::u16string>& lines) {
    std::u16string section;
    for (const auto& line : lines) section += line + u'\0';
    section += u'\0';
    WritePrivateProfileSectionW(printer.c_str(), section.c_str(), system_file(u"bidimgr.ini").c_str());
  }

  // The lines the library wrote to bidimgr.log, in order.
  std::vector<std::string> bidi_log() const {
    std::ifstream in(machine_.host(system_file(u"bidimgr.log")));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }
  void clear_bidi_log() {
    std::error_code ignored;
    std::filesystem::remove(machine_.host(system_file(u"bidimgr.log")), ignored);
  }

 private:
  ui_test::UiMachine machine_;
  ui_test::ModulePtr module_;
  std::vector<ui_test::PrinterPtr> printers_;
  std::vector<SheetPtr> sheets_;
};

}  // namespace copier_test
