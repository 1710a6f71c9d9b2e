// A machine root with the user interface installed: the language libraries, stand-ins for the
// watermark renderer and the dialog control library, the data files of the driver directory,
// a printer of the model, and a module record built in the test program from the user
// interface's own code (as the library's start-up builds it); and the set-ups the tests share on
// it: sheet contexts, the libraries a test loads from the driver directory, plain windows and a
// fixture for dialogs run on the control library's templates.
#pragma once

#include "ui/context/quality_presets.h"
#include "ui/context/sheet_context.h"
#include "ui/context/ui_module.h"

#include "rules/driver_devmode.h"
#include "rules/model_descriptor.h"

#include <winplat/compstui.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user.h>
#include <winplat/user.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui_test {

enum class Model { A, B };

inline constexpr char16_t kPrinterA[] = u"Quelm A";
inline constexpr char16_t kPrinterB[] = u"Quelm B";

std::filesystem::path build_directory();
// A built library of the build (lib<name>.so).
std::filesystem::path built_library(const std::string& name);
// A file of the source tree.
std::filesystem::path source_file(const std::string& relative);

// Installs the ten language libraries (language_library replaces all of them: the probe or the
// refusing one), the two stand-ins, the model's setup ini, the version and core-version inis and
// the user-interface library of the model.
void install_user_interface(winplat::testing::MachineRoot& root, Model model,
                            const std::string& language_library = "");

// The engine's descriptor initialiser of a model.
DescriptorInitialiser initialiser_of(Model model);

// A module record as start-up builds it, from the user interface's code linked into the test:
// the descriptor (with its language and unit word), the default language library and the
// preset block. The stand-ins are not loaded: no slot of this record needs them.
struct ModuleDeleter {
  void operator()(DRVMODULE* module) const;
};
using ModulePtr = std::unique_ptr<DRVMODULE, ModuleDeleter>;
ModulePtr make_module(Model model);

// Opens a printer (all access the current user has); closed by the deleter.
struct PrinterCloser {
  void operator()(void* printer) const;
};
using PrinterPtr = std::unique_ptr<void, PrinterCloser>;
PrinterPtr open_printer(const std::u16string& name);

// A machine root with the user interface of the model installed and a printer of the model.
struct UiMachine {
  explicit UiMachine(Model model = Model::A, winplat::testing::MachineOptions options = {},
                     const std::string& language_library = "");
  winplat::testing::MachineRoot root;
  Model model;
  std::u16string printer;
  std::u16string driver_directory() const { return root.driver_directory(); }
  std::filesystem::path host(const std::u16string& os_path) const { return root.host_path_of(os_path); }
  // <system drive>\_qumoc\<name>
  std::filesystem::path settings_file(const std::u16string& name) const;
};

// A DEVMODE as an application builds it: the model's factory defaults as the engine makes them.
DRIVER_DEVMODE engine_defaults(Model model, HANDLE printer);

// The bytes of this driver's DEVMODE with its private part, as a sheet hands it back.
inline constexpr DWORD kDevmodeBytes = 2816;

// Where the tests leave the pictures they take: $TEST_OUTPUT, else the temporary folder.
std::filesystem::path picture_folder();
// Saves the window's picture as `name` in picture_folder(); false when it was not saved.
bool save_picture(HWND window, const std::string& name);

// Frees a sheet context without writing anything back.
struct SheetContextDeleter {
  void operator()(SheetContext* context) const;
};
using SheetContextPtr = std::unique_ptr<SheetContext, SheetContextDeleter>;

// Frees a sheet context as a sheet ends: a valid one saves the device settings first.
struct SavingSheetContextDeleter {
  void operator()(SheetContext* context) const;
};
using SavingSheetContextPtr = std::unique_ptr<SheetContext, SavingSheetContextDeleter>;

// A sheet context of the module for the printer `name`: `printer` is its open handle, or null
// where the caller holds none (as an application's settings query). Null when it is not made.
SheetContextPtr open_sheet(DRVMODULE* module, const std::u16string& name, HANDLE printer = nullptr);
// The same, freed as a sheet ends.
SavingSheetContextPtr open_saving_sheet(DRVMODULE* module, const std::u16string& name, HANDLE printer = nullptr);

// A machine of the model (see UiMachine), its module record, its printer opened and a sheet
// context on it.
struct UiSheet {
  explicit UiSheet(Model model = Model::A, winplat::testing::MachineOptions options = {},
                   const std::string& language_library = "");
  // Another sheet context on the printer.
  SheetContextPtr new_sheet() { return open_sheet(module.get(), machine.printer, printer.get()); }
  // The module's preset block.
  QualityPreset* presets() const { return static_cast<QualityPreset*>(module->work_buffer); }

  UiMachine machine;
  ModulePtr module;
  PrinterPtr printer;
  SheetContextPtr sheet;
};

// Makes German the module's language and the printer's: the module holds the German language
// library (uilang1.dll) in place of its own, and qumolang.ini names LAN_DE for the printer.
// False when either step fails.
bool use_german(DRVMODULE* module, const winplat::testing::MachineRoot& root, const std::u16string& printer);

// A printer-data value read into `room` bytes; empty when it cannot be read into them.
std::vector<BYTE> printer_value(HANDLE printer, const std::u16string& name, DWORD room = 64);
// Sets a printer-data value; true when it was set.
bool set_printer_value(HANDLE printer, const std::u16string& name, DWORD type, const void* data, DWORD bytes);

// DocumentPropertiesW on an open printer of that name, with DM_IN_BUFFER added to the mode when a
// record is handed in (`in` not null).
LONG document_properties(HANDLE printer, const std::u16string& name, void* out, const void* in, DWORD mode);

// Prints one page from CreateDCW to DeleteDC with the record (null: the printer's own), the page
// drawn by `draw` when one is given. The spooler job's id, or 0 when a step failed.
DWORD print_one_page(const std::u16string& printer, const void* devmode, LPCWSTR document,
                     const std::function<void(HDC)>& draw = nullptr);

// A sheet with the caption and one page, on a template of `templates`, shown until the scripted
// user closes it; the pages' shells take `module` as the process's module record meanwhile. With
// `help` the page and the sheet have Help buttons. PropertySheetW's answer.
INT_PTR show_one_page_sheet(DRVMODULE* module, HMODULE templates, int templateId, LPCWSTR title, DLGPROC procedure,
                            SheetContext* sheet, LPCWSTR caption, bool help = false);

// A host of the test's own for the pages a driver's sheet function adds: it makes each page,
// refuses the nth when asked (1-based; 0 refuses none) and notes the start page it is given.
struct PageHost {
  std::vector<HPROPSHEETPAGE> pages;
  UINT start = 0;
  int refuse = 0;
};
// The PROPSHEETUI_INFO of an init call whose pages go to the host; `header` is its lParamInit.
PROPSHEETUI_INFO host_info(PageHost& host, void* header);
// The host's pages in a sheet with the caption and Help, from the start page; PropertySheetW's
// answer.
INT_PTR show_host_pages(PageHost& host, const WCHAR* caption);

// A library of the machine's driver directory, loaded; null when it does not load.
HMODULE load_driver_file(const winplat::testing::MachineRoot& root, const std::u16string& file);
// A built library (see built_library) installed as `file` in the machine's driver directory and
// loaded from there; null when it does not load.
HMODULE install_and_load(winplat::testing::MachineRoot& root, const std::u16string& file, const std::string& built);

// The control library's test build with templates the driver does not ship, installed in the
// machine's driver directory and loaded; null when it does not load.
HMODULE load_extra_templates(winplat::testing::MachineRoot& root);

// The routine table a dialog control library hands out from EnableModule, as a module record
// holds it; null when the library has no such entry or refuses.
const FARPROC* dialog_table_of(HMODULE library);

// A visible top-level window at 0,0 of a class of its own (registered again each time; the
// default window procedure), painted in the button face colour when `face` is set.
HWND plain_window(LPCWSTR class_name, LPCWSTR title, DWORD style, int width, int height, bool face = false);

// What a TemplateSheetTest sets up besides its sheet.
struct TemplateSheetSetup {
  winplat::testing::MachineOptions machine{};
  std::string language_library{};
  // A printer by this name with the whole driver installed; empty: the machine's own printer.
  std::u16string printer{};
  // The built library that holds the templates (installed as dlgctl_templates.dll).
  std::string templates = "dlgctl_extra_templates";
  // The module takes the templates as its dialog library (and, with `dialog_table`, the
  // routine table they hand out); with `process_module` the process takes the module as its
  // own while the test runs.
  bool module_dialogs = false;
  bool dialog_table = false;
  bool process_module = false;
};

// Dialogs and pages of the user interface run on a dialog control library's templates: a
// machine of model A, its module, a sheet context on a printer and the templates loaded, the
// user's state reset around each test.
class TemplateSheetTest : public ::testing::Test {
 protected:
  using Setup = TemplateSheetSetup;
  explicit TemplateSheetTest(Setup setup = {});

  void SetUp() override;
  void TearDown() override;
  // What a test needs done before the sheet context is made (ASSERTs stop the set-up).
  virtual void prepare() {}
  // A modal dialog of the templates with the sheet context as its parameter.
  INT_PTR run_dialog(int templateId, DLGPROC procedure);

  Setup setup_;
  UiMachine machine_;
  ModulePtr module_;
  PrinterPtr printer_;
  HMODULE templates_ = nullptr;
  DRVMODULE* before_ = nullptr;
  SheetContextPtr sheet_;
};

// Reads a text key of an ini file with the platform's reader.
std::u16string ini_value(const std::filesystem::path& host_file, const std::u16string& os_file,
                         const std::u16string& section, const std::u16string& key);

}  // namespace ui_test

// The names every user-interface test file takes: `using namespace ui_test::test_names;`.
namespace ui_test::test_names {
using ui_test::kDevmodeBytes;
using ui_test::Model;
using winplat::testing::Expect;
using winplat::testing::Scene;
using winplat::testing::ScriptedUser;
}  // namespace ui_test::test_names
