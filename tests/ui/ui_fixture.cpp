// The user interface's test machine (see ui_fixture.h).
#include "ui_fixture.h"

#include "ui/context/text_routines.h"


#include <winplat/comctl.h>
#include <winplat/gdi.h>
#include <winplat/ini.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/scripted_user.h>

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

// Every built-library path starts here, so an unset QUMOC_BUILD_DIR throws std::runtime_error at
// the first install or load instead of giving a relative path.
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
  // Indexes 0 to 8 give uilang0 to uilang8 and index 9 gives uilangf, ten names in all. Without a
  // language_library each name comes from the built library of the same name (index 5: uilang5.dll
  // from libuilang5.so). With one, every name is a copy of that single library.
  for (int index = 0; index < 10; ++index) {
    const std::string name = index < 9 ? "uilang" + std::to_string(index) : std::string("uilangf");
    const std::u16string dll = index < 9 ? u"uilang" + std::u16string(1, char16_t(u'0' + index)) + u".dll"
                                         : std::u16string(u"uilangf.dll");
    root.install_driver_file(dll, built_library(language_library.empty() ? name : language_library));
  }
  root.install_driver_file(u"wmdraw.dll", built_library("ui_watermark_double"));
  root.install_driver_file(u"dlgctl.dll", built_library("ui_dialog_controls_double"));
  // Only the setup ini differs by model (qvsg717f.ini for A, qvsg717e.ini for B); qvsu717e.ini and
  // gcorever.ini are the same for both.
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

// A null record is a no-op. The work buffer, language library and descriptor are released before
// the record itself, because their handles are read from its fields. The language library is freed
// only when one is held.
void ModuleDeleter::operator()(DRVMODULE* module) const {
  if (module == nullptr) return;
  FreeRecord(module->work_buffer);
  if (module->language_library != nullptr) FreeLibrary(module->language_library);
  FreeRecord(module->descriptor);
  FreeRecord(module);
}

ModulePtr make_module(Model model) {
  // The initialiser is set first so that the CreateModelDescriptor call that follows builds the
  // chosen model's descriptor.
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

// OpenPrinterW takes a non-const name pointer, so the name is copied into a local string whose
// buffer can be handed over; the other printer wrappers below copy the same way.
PrinterPtr open_printer(const std::u16string& name) {
  std::u16string text = name;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(text.data(), &printer, nullptr)) return PrinterPtr(nullptr);
  return PrinterPtr(printer);
}

// The printer name is fixed by the model in the member initialisers. The driver files are
// installed before the printer is added, under the model's driver name: C710D for A, C710 for B.
UiMachine::UiMachine(Model m, winplat::testing::MachineOptions options, const std::string& language_library)
    : root(std::move(options)), model(m), printer(m == Model::A ? kPrinterA : kPrinterB) {
  install_user_interface(root, model, language_library);
  root.add_printer(printer, model == Model::A ? u"OKAVA Quelm Color C710D" : u"OKAVA Quelm Color C710");
}

std::filesystem::path UiMachine::settings_file(const std::u16string& name) const {
  return root.host_path_of(u"C:\\_qumoc\\" + name);
}

// The record starts zeroed and only the model's UI_setdefault fills it, with no device name. Its
// BOOL result is not checked, so a refused call returns the zeroed record.
DRIVER_DEVMODE engine_defaults(Model model, HANDLE printer) {
  DRIVER_DEVMODE devmode{};
  if (model == Model::A) uirules::model_a::UI_setdefault(&devmode, nullptr, printer);
  else uirules::model_b::UI_setdefault(&devmode, nullptr, printer);
  return devmode;
}

std::filesystem::path picture_folder() {
  const char* folder = std::getenv("TEST_OUTPUT");
  return folder != nullptr ? std::filesystem::path(folder) : std::filesystem::temp_directory_path();
}

bool save_picture(HWND window, const std::string& name) {
  return winplat::testing::save_png(window, picture_folder() / name);
}

// std::unique_ptr calls its deleter only for a non-null pointer, so context is never null here.
// Clearing kSheetValid before FreeSheetContext makes this the non-saving free;
// SavingSheetContextDeleter calls the same function with the flag left as the sheet set it.
void SheetContextDeleter::operator()(SheetContext* context) const {
  context->scFlags &= ~kSheetValid;
  FreeSheetContext(context);
}

void SavingSheetContextDeleter::operator()(SheetContext* context) const { FreeSheetContext(context); }

SheetContextPtr open_sheet(DRVMODULE* module, const std::u16string& name, HANDLE printer) {
  return SheetContextPtr(CreateSheetContext(module, printer, name.c_str(), nullptr, 0));
}

SavingSheetContextPtr open_saving_sheet(DRVMODULE* module, const std::u16string& name, HANDLE printer) {
  return SavingSheetContextPtr(CreateSheetContext(module, printer, name.c_str(), nullptr, 0));
}

// Members are built in their declaration order in the header (machine, module, printer, sheet),
// not in the order written here. new_sheet in the last initialiser relies on module and printer
// already existing.
UiSheet::UiSheet(Model model, winplat::testing::MachineOptions options, const std::string& language_library)
    : machine(model, std::move(options), language_library),
      module(make_module(model)),
      printer(open_printer(machine.printer)),
      sheet(new_sheet()) {}

bool use_german(DRVMODULE* module, const winplat::testing::MachineRoot& root, const std::u16string& printer) {
  // The module's own language library is released before the German one is loaded. If the load
  // fails, the module holds null and the ini is not written, since && stops at the first false.
  FreeLibrary(module->language_library);
  module->language_library = load_driver_file(root, u"uilang1.dll");
  return module->language_library != nullptr &&
         WritePrivateProfileStringW(printer.c_str(), u"Language", u"LAN_DE", u"C:\\_qumoc\\qumolang.ini");
}

// The buffer is sized to room. Any result other than ERROR_SUCCESS, including a value too large
// for room, gives an empty vector. A success trims it to the bytes written: a 4-byte DWORD value
// comes back as 4 bytes. The type read is dropped.
std::vector<BYTE> printer_value(HANDLE printer, const std::u16string& name, DWORD room) {
  std::vector<BYTE> bytes(room);
  DWORD needed = 0;
  DWORD type = 0;
  std::u16string text = name;
  if (GetPrinterDataW(printer, text.data(), &type, bytes.data(), room, &needed) != ERROR_SUCCESS) return {};
  bytes.resize(needed);
  return bytes;
}

bool set_printer_value(HANDLE printer, const std::u16string& name, DWORD type, const void* data, DWORD bytes) {
  std::u16string text = name;
  return SetPrinterDataW(printer, text.data(), type, static_cast<LPBYTE>(const_cast<void*>(data)), bytes) ==
         ERROR_SUCCESS;
}

LONG document_properties(HANDLE printer, const std::u16string& name, void* out, const void* in, DWORD mode) {
  std::u16string text = name;
  return DocumentPropertiesW(nullptr, printer, text.data(), static_cast<DEVMODEW*>(out),
                             static_cast<DEVMODEW*>(const_cast<void*>(in)), mode | (in != nullptr ? DM_IN_BUFFER : 0));
}

DWORD print_one_page(const std::u16string& printer, const void* devmode, LPCWSTR document,
                     const std::function<void(HDC)>& draw) {
  HDC dc = CreateDCW(nullptr, printer.c_str(), nullptr, static_cast<const DEVMODEW*>(devmode));
  if (dc == nullptr) return 0;
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = document;
  const int job = StartDocW(dc, &doc);
  // Each step runs only if the ones before it succeeded, and draw is called only inside a started
  // page; StartDocW's positive return is the job id kept for the result.
  bool printed = job > 0 && StartPage(dc) > 0;
  if (printed && draw) draw(dc);
  printed = printed && EndPage(dc) > 0 && EndDoc(dc) > 0;
  // DeleteDC is written first in the && so it runs even after an earlier failure, and a failing
  // DeleteDC also turns the result into 0.
  printed = DeleteDC(dc) && printed;
  return printed ? static_cast<DWORD>(job) : 0;
}

INT_PTR show_one_page_sheet(DRVMODULE* module, HMODULE templates, int templateId, LPCWSTR title, DLGPROC procedure,
                            SheetContext* sheet, LPCWSTR caption, bool help) {
  // The process's module record is swapped for the given one while the modal sheet runs and put
  // back once PropertySheetW returns.
  DRVMODULE* const before = ui_process().module;
  ui_process().module = module;
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_USETITLE | (help ? PSP_HASHELP : 0);
  page.hInstance = reinterpret_cast<HINSTANCE>(templates);
  page.pszTemplate = MAKEINTRESOURCEW(templateId);
  page.pszTitle = title;
  page.pfnDlgProc = procedure;
  page.lParam = reinterpret_cast<LPARAM>(sheet);
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | (help ? PSH_HASHELP : 0);
  header.pszCaption = caption;
  header.nPages = 1;
  header.ppsp = &page;
  const INT_PTR answer = PropertySheetW(&header);
  ui_process().module = before;
  return answer;
}

namespace {

// Stands in for the host's page function: the driver calls it through pfnComPropSheet with the
// host pointer set in host_info. An add is refused when its 1-based number equals refuse; with
// refuse 2 the first add returns a page and the second returns 0. A refused page is not recorded,
// so the count stays at refuse minus one and every later add is refused too. Refuse 0 never
// matches.
LONG_PTR CALLBACK page_host_function(HANDLE host_handle, UINT function, LPARAM first, LPARAM) {
  auto* host = static_cast<PageHost*>(host_handle);
  if (function == CPSFUNC_ADD_PROPSHEETPAGEW) {
    if (static_cast<int>(host->pages.size()) + 1 == host->refuse) return 0;
    const HPROPSHEETPAGE page = CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(first));
    host->pages.push_back(page);
    return reinterpret_cast<LONG_PTR>(page);
  }
  if (function == CPSFUNC_SET_HSTARTPAGE) {
    // The start page arrives as a page handle and becomes that handle's index among the recorded
    // pages; an unrecorded handle leaves start as it was. Every function returns 1 here.
    for (UINT index = 0; index < host->pages.size(); ++index) {
      if (reinterpret_cast<LPARAM>(host->pages[index]) == first) host->start = index;
    }
  }
  return 1;
}

}  // namespace

PROPSHEETUI_INFO host_info(PageHost& host, void* header) {
  PROPSHEETUI_INFO info{};
  info.cbSize = sizeof info;
  info.Version = PROPSHEETUI_INFO_VERSION;
  info.Reason = PROPSHEETUI_REASON_INIT;
  info.hComPropSheet = &host;
  info.pfnComPropSheet = &page_host_function;
  info.lParamInit = reinterpret_cast<LPARAM>(header);
  return info;
}

// Without PSH_PROPSHEETPAGE the header reads phpage as an array of page handles, here the ones
// page_host_function made. The vector must not change while the sheet runs.
INT_PTR show_host_pages(PageHost& host, const WCHAR* caption) {
  PROPSHEETHEADERW sheet{};
  sheet.dwSize = 52;
  sheet.dwFlags = PSH_HASHELP;
  sheet.pszCaption = caption;
  sheet.nPages = static_cast<UINT>(host.pages.size());
  sheet.nStartPage = host.start;
  sheet.phpage = host.pages.data();
  return PropertySheetW(&sheet);
}

HMODULE load_driver_file(const winplat::testing::MachineRoot& root, const std::u16string& file) {
  return LoadLibraryW((root.driver_directory() + file).c_str());
}

HMODULE install_and_load(winplat::testing::MachineRoot& root, const std::u16string& file, const std::string& built) {
  root.install_driver_file(file, built_library(built));
  return load_driver_file(root, file);
}

HMODULE load_extra_templates(winplat::testing::MachineRoot& root) {
  return install_and_load(root, u"dlgctl_templates.dll", "dlgctl_extra_templates");
}

const FARPROC* dialog_table_of(HMODULE library) {
  using EnableModuleProc = BOOL(WINAPI*)(DWORD, DWORD*, void***);
  // A missing EnableModule export or a FALSE answer gives null. The slot count it reports is not
  // checked.
  const auto enable = winplat::proc_cast<EnableModuleProc>(GetProcAddress(library, "EnableModule"));
  DWORD slots = 0;
  void** table = nullptr;
  if (enable == nullptr || !enable(kUiBindVersion, &slots, &table)) return nullptr;
  return reinterpret_cast<const FARPROC*>(table);
}

HWND plain_window(LPCWSTR class_name, LPCWSTR title, DWORD style, int width, int height, bool face) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  if (face) wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = class_name;
  RegisterClassW(&wc);
  return CreateWindowExW(0, class_name, title, style, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
}

// setup_ is declared before machine_ and module_, so it is built first and machine_ can read its
// options; the fixture is always model A.
TemplateSheetTest::TemplateSheetTest(Setup setup)
    : setup_(std::move(setup)),
      machine_(Model::A, setup_.machine, setup_.language_library),
      module_(make_module(Model::A)) {}

void TemplateSheetTest::SetUp() {
  winplat::testing::reset_user_state();
  const std::u16string printer = setup_.printer.empty() ? machine_.printer : setup_.printer;
  if (!setup_.printer.empty()) {
    machine_.root.install_driver(winplat::testing::driver_package(winplat::testing::DriverModel::A), printer);
  }
  templates_ = install_and_load(machine_.root, u"dlgctl_templates.dll", setup_.templates);
  // ASSERT_NE returns from SetUp on failure; gtest still calls TearDown, which skips FreeLibrary
  // for the null handle.
  ASSERT_NE(templates_, nullptr);
  if (setup_.module_dialogs) module_->dialog_library = templates_;
  if (setup_.dialog_table) {
    module_->dialog_table = dialog_table_of(templates_);
    ASSERT_NE(module_->dialog_table, nullptr);
  }
  if (setup_.process_module) {
    before_ = ui_process().module;
    ui_process().module = module_.get();
  }
  prepare();
  // An ASSERT inside prepare returns only from prepare, so the fatal failure is checked here to
  // stop before the printer and sheet are opened.
  if (HasFatalFailure()) return;
  printer_ = open_printer(printer);
  sheet_ = open_sheet(module_.get(), printer, printer_.get());
  ASSERT_NE(sheet_, nullptr);
}

void TemplateSheetTest::TearDown() {
  winplat::testing::reset_user_state();
  if (setup_.process_module) ui_process().module = before_;
  // The sheet context is freed, without saving, while the module still points at the templates.
  // The module's fields are cleared next, and the library is freed last.
  sheet_.reset();
  if (setup_.module_dialogs) module_->dialog_library = nullptr;
  if (setup_.dialog_table) module_->dialog_table = nullptr;
  if (templates_ != nullptr) FreeLibrary(templates_);
}

INT_PTR TemplateSheetTest::run_dialog(int templateId, DLGPROC procedure) {
  return DialogBoxParamW(templates_, MAKEINTRESOURCEW(templateId), nullptr, procedure,
                         reinterpret_cast<LPARAM>(sheet_.get()));
}

std::u16string ini_value(const std::filesystem::path& /*host_file*/, const std::u16string& os_file,
                         const std::u16string& section, const std::u16string& key) {
  // host_file is not used. A missing key yields the one-character default u"\x01" rather than an
  // empty string, and longer values are cut to fit the 512-character buffer.
  WCHAR value[512];
  GetPrivateProfileStringW(section.c_str(), key.c_str(), u"\x01", value, 512, os_file.c_str());
  return value;
}

}  // namespace ui_test
