// qumoc-sheets: pictures of the printer's property sheets for people to look at. A model is
// installed whole into a temporary machine root; an application's DocumentPropertiesW opens the
// document sheet through the spooler and the common property-sheet host; every tab is chosen in
// turn as a person would, each page is saved when it has been painted, and OK closes the sheet.
//
//   qumoc-sheets [--model A|B] [--dialogs] FOLDER
//   qumoc-sheets [--model A|B] --print FOLDER
//
// Writes FOLDER/sheet-<n>-<title>.png. With --dialogs it also opens every dialog the pages open
// (and the sheets inside the sheet, tab by tab), saving each as FOLDER/dialog-<name>.png, and
// then the device sheet (PrinterPropertiesW) with its pages as FOLDER/device-<n>-<title>.png and
// its dialogs as FOLDER/device-dialog-<name>.png. With --print the person instead changes the
// Basic page (3 copies, A5, landscape, monochrome), saves it as FOLDER/changed-basic.png,
// presses OK, and the application prints the first page of the demo's document with the DEVMODE
// the sheet handed back; the job's stream is FOLDER/changed-job.qumoc. Exit status: 0 done, 1
// when the sheet did not open, a picture could not be written or the job did not print, 2 for
// usage errors.
#include "print_document.h"

#include <winplat/comctl.h>
#include <winplat/driver_ui.h>
#include <winplat/gdi.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/testing/sheets.h>
#include <winplat/user.h>

#include <png.h>

#include "tool_io.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using winplat::testing::DriverModel;

// What tells the two models' installations apart.
struct ModelSetup {
  const char16_t* printer;
  DriverModel driver;
  const char* user_interface;
  const char16_t* setup_ini;
};

constexpr ModelSetup kModelA{u"Quelm A", DriverModel::A, "uidrv_a", u"qvsg717f.ini"};
constexpr ModelSetup kModelB{u"Quelm B", DriverModel::B, "uidrv_b", u"qvsg717e.ini"};

// A dialog a page opens: the tab it is on, the commands the person gives (the first to the
// page; each further one to what the previous one opened), and the picture's name. The list
// holds the dialogs whose templates the control library ships; the font, colour-matching and
// colour extension dialogs and the Etc page's two extension dialogs have none there, and the
// Basic page's sub-sheet has no page on these models.
struct Opener {
  const char16_t* tab;
  std::vector<int> commands;
  const char* name;
};

const Opener kDocumentDialogs[] = {
    {u"Basic", {119}, "paper-size"},
    {u"Basic", {141}, "user-size"},
    {u"Basic", {134}, "settings-file"},
    {u"Basic", {133, 1601}, "about"},
    {u"Quality", {167}, "quality-sub-sheet"},
    {u"Watermark", {864}, "watermark-new-text"},
    {u"Watermark", {865}, "watermark-new-bitmap"},
    {u"Watermark", {862}, "watermark-edit"},
    {u"Overlay", {812}, "overlay-options"},
    {u"Overlay", {817}, "overlay-file"},
    {u"Etc", {919}, "language"},
    {u"Etc", {938, 1601}, "about-from-etc"},
};

const Opener kDeviceDialogs[] = {
    {u"Options", {318, 1601}, "about"},
};

fs::path built(const std::string& name) { return winplat::testing::built_library_directory() / ("lib" + name + ".so"); }

bool write_png(const fs::path& path, const std::vector<std::uint32_t>& pixels, LONG width, LONG height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  for (LONG y = 0; y < height; ++y) {
    for (LONG x = 0; x < width; ++x) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
      row[static_cast<std::size_t>(x) * 3] = static_cast<png_byte>(p >> 16);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<png_byte>(p >> 8);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

std::string file_part(const std::u16string& title) {
  std::string out;
  for (const char16_t c : title) out += (c < 0x80 && std::isalnum(static_cast<int>(c))) ? static_cast<char>(c) : '_';
  return out;
}

// The model installed whole, its printer in the spooler.
void install_model(winplat::testing::MachineRoot& root, const ModelSetup& model) {
  for (const char* index : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "f"}) {
    root.install_driver_file(u"uilang" + std::u16string(1, static_cast<char16_t>(index[0])) + u".dll",
                             built(std::string("uilang") + index));
  }
  root.install_driver_file(u"dlgctl.dll", built("dlgctl"));
  root.install_driver_file(u"wmdraw.dll", built("wmdraw"));
  const fs::path data = fs::path(QUMOC_SOURCE_DIR) / "model" / "data";
  for (const char16_t* name : {model.setup_ini, u"qvsu717e.ini", u"gcorever.ini"}) {
    root.install_driver_file(name, data / fs::path(std::u16string(name)));
  }
  auto package = winplat::testing::driver_package(model.driver);
  package.config_file = built(model.user_interface);
  root.install_driver(package, model.printer);
}

bool save_window(HWND window, const fs::path& path) {
  winplat::testing::repaint_all(window);
  std::vector<std::uint32_t> pixels;
  LONG width = 0;
  LONG height = 0;
  if (!winplat::testing::window_pixels(window, pixels, width, height) || !write_png(path, pixels, width, height)) return false;
  std::printf("%s\n", path.c_str());
  return true;
}

// The window of the innermost modal loop: the sheet, or a dialog or message box above it.
winplat::testing::ModalEntry top_entry() {
  const auto stack = winplat::testing::modal_stack();
  return stack.empty() ? winplat::testing::ModalEntry{} : stack.back();
}

HWND open_sheet() {
  for (HWND window : winplat::testing::top_level_windows()) {
    if (winplat::testing::is_property_sheet(window)) return window;
  }
  return nullptr;
}

// A person who works through a list of steps, one on each idle moment, so that what a step
// posts has been handled before the next one looks.
class Person {
 public:
  Person(fs::path folder, std::string prefix, bool dialogs, const Opener* openers, std::size_t count)
      : folder_(std::move(folder)), prefix_(std::move(prefix)), dialogs_(dialogs), openers_(openers), count_(count) {}

  bool on_idle() {
    if (sheet_ == nullptr) {
      sheet_ = open_sheet();
      if (sheet_ == nullptr) return false;
      plan();
    }
    if (steps_.empty()) return false;
    const std::function<void()> step = std::move(steps_.front());
    steps_.pop_front();
    step();
    return true;
  }
  bool opened() const { return sheet_ != nullptr; }
  int failures() const { return failures_; }

 private:
  // Every page, then (when asked) every dialog, then OK.
  void plan() {
    titles_ = winplat::testing::sheet_tab_titles(sheet_);
    for (std::size_t i = 0; i < titles_.size(); ++i) {
      steps_.push_back([this, i] { choose_tab(sheet_, static_cast<int>(i)); });
      steps_.push_back([this, i] {
        save(sheet_, prefix_ + "-" + std::to_string(i + 1) + "-" + file_part(titles_[i]));
      });
    }
    if (dialogs_) {
      for (std::size_t i = 0; i < count_; ++i) plan_opener(openers_[i]);
    }
    steps_.push_back([this] { PostMessageW(sheet_, WM_COMMAND, IDOK, 0); });
  }

  void plan_opener(const Opener& opener) {
    int tab = -1;
    for (std::size_t i = 0; i < titles_.size(); ++i) {
      if (titles_[i] == opener.tab) tab = static_cast<int>(i);
    }
    if (tab < 0) return;  // the model has no such page
    const std::string name = dialog_prefix() + opener.name;
    // Leaving a page may ask first (the User code page does): the answer is OK.
    steps_.push_back([this, tab] { choose_tab(sheet_, tab); });
    steps_.push_back([this] { close_to_sheet(0); });
    for (std::size_t k = 0; k < opener.commands.size(); ++k) {
      const int command = opener.commands[k];
      const std::string picture = k == 0 ? name : name + "-" + std::to_string(k + 1);
      steps_.push_back([this, command] { give(command); });
      steps_.push_back([this, picture] { capture(picture); });
    }
    steps_.push_back([this] { close_to_sheet(0); });
  }

  std::string dialog_prefix() const { return prefix_ == "sheet" ? "dialog-" : prefix_ + "-dialog-"; }

  static void choose_tab(HWND sheet, int index) { PostMessageW(sheet, WM_COMMAND, IDC_PSTAB_FIRST + index, 0); }

  // A command to the page shown, or to the dialog or the page of the sheet that is on top.
  void give(int command) {
    const HWND top = top_entry().hwnd;
    const HWND target = top != nullptr ? top : sheet_;
    const HWND page = winplat::testing::is_property_sheet(target) ? winplat::testing::current_sheet_page(target) : target;
    PostMessageW(page, WM_COMMAND, static_cast<WPARAM>(command), 0);
  }

  // Saves what the command opened: a dialog or a message box whole, a sheet tab by tab. Nothing
  // opened (the model's page does not open that dialog) is said, not counted as a failure.
  void capture(const std::string& name) {
    const winplat::testing::ModalEntry top = top_entry();
    if (top.hwnd == nullptr || top.hwnd == sheet_) {
      std::printf("%s: nothing opened\n", name.c_str());
      return;
    }
    if (!winplat::testing::is_property_sheet(top.hwnd)) {
      save(top.hwnd, top.message_box ? name + "-message" : name);
      return;
    }
    const std::vector<std::u16string> titles = winplat::testing::sheet_tab_titles(top.hwnd);
    std::deque<std::function<void()>> tabs;
    for (std::size_t i = 0; i < titles.size(); ++i) {
      const HWND inner = top.hwnd;
      tabs.push_back([inner, i] { choose_tab(inner, static_cast<int>(i)); });
      tabs.push_back([this, inner, i, name, title = titles[i]] {
        save(inner, name + "-" + std::to_string(i + 1) + "-" + file_part(title));
      });
    }
    steps_.insert(steps_.begin(), tabs.begin(), tabs.end());
  }

  // Cancels whatever is above the sheet, the innermost first.
  void close_to_sheet(int attempts) {
    const winplat::testing::ModalEntry top = top_entry();
    if (top.hwnd == nullptr || top.hwnd == sheet_) return;
    if (attempts > 20) {
      std::fprintf(stderr, "qumoc-sheets: a window above the sheet does not close\n");
      ++failures_;
      return;
    }
    if (top.message_box) {
      PostMessageW(top.hwnd, WM_COMMAND, IDOK, 0);
    } else {
      PostMessageW(top.hwnd, WM_COMMAND, IDCANCEL, 0);
    }
    steps_.push_front([this, attempts] { close_to_sheet(attempts + 1); });
  }

  void save(HWND window, const std::string& name) {
    if (!save_window(window, folder_ / (name + ".png"))) ++failures_;
  }

  fs::path folder_;
  std::string prefix_;
  bool dialogs_;
  const Opener* openers_;
  std::size_t count_;
  HWND sheet_ = nullptr;
  std::vector<std::u16string> titles_;
  std::deque<std::function<void()>> steps_;
  int failures_ = 0;
};

// Opens the document sheet as an application does, with the person given as the idle handler;
// the DEVMODE handed back is in devmode. The sheet's result.
LONG run_sheet(const ModelSetup& model, std::function<bool()> person, std::vector<BYTE>& devmode) {
  winplat::testing::set_idle_handler(std::move(person));
  HANDLE printer = nullptr;
  std::u16string name(model.printer);
  OpenPrinterW(name.data(), &printer, nullptr);
  devmode.assign(4096, 0);
  const LONG result = DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(devmode.data()),
                                          nullptr, DM_IN_PROMPT | DM_OUT_BUFFER);
  winplat::testing::set_idle_handler(nullptr);
  ClosePrinter(printer);
  return result;
}

// The device sheet as the printers folder opens it; whether it ended.
bool run_device_sheet(const ModelSetup& model, std::function<bool()> person) {
  winplat::testing::set_idle_handler(std::move(person));
  HANDLE printer = nullptr;
  std::u16string name(model.printer);
  OpenPrinterW(name.data(), &printer, nullptr);
  const BOOL ended = PrinterPropertiesW(nullptr, printer);
  winplat::testing::set_idle_handler(nullptr);
  ClosePrinter(printer);
  return ended != FALSE;
}

// The person's changes on the Basic page, one per idle moment, as the controls report them to
// the page: the copies typed and the edit left, a paper chosen from the list, two radio buttons.
int print_changed(const winplat::testing::MachineRoot& root, const ModelSetup& model, const fs::path& folder) {
  int step = 0;
  bool pictured = false;
  const auto person = [&] {
    const HWND sheet = open_sheet();
    if (sheet == nullptr) return false;
    const HWND page = winplat::testing::current_sheet_page(sheet);
    switch (step++) {
      case 0:
        SetDlgItemTextW(page, 117, u"3");
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(117, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(page, 117)));
        break;
      case 1:
        SendDlgItemMessageW(page, 111, CB_SETCURSEL, 2, 0);  // A5
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(111, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page, 111)));
        break;
      case 2:
        SendDlgItemMessageW(page, 115, BM_CLICK, 0, 0);  // landscape
        break;
      case 3:
        SendDlgItemMessageW(page, 128, BM_CLICK, 0, 0);  // monochrome
        break;
      case 4:
        pictured = save_window(sheet, folder / "changed-basic.png");
        break;
      default:
        PostMessageW(sheet, WM_COMMAND, IDOK, 0);
        break;
    }
    return true;
  };
  std::vector<BYTE> devmode;
  if (run_sheet(model, person, devmode) != IDOK) {
    std::fprintf(stderr, "qumoc-sheets: the sheet did not end with OK\n");
    return 1;
  }
  // The DEVMODE's public members at their fixed offsets, little-endian.
  const auto member = [&devmode](std::size_t offset) { return static_cast<short>(devmode[offset] | (devmode[offset + 1] << 8)); };
  std::printf("DocumentPropertiesW: OK, %d copies, paper %d, orientation %d, colour %d\n", member(86), member(78),
              member(76), member(92));

  // The application prints its document's first page with what the sheet handed back, so that
  // the printed page shows the changes (a page without content would show none of them).
  const print_host::PrintedDocument printed = print_host::print_document(root, model.printer, devmode, 1, u"Changed on the sheet");
  if (!printed.failure.empty()) {
    std::fprintf(stderr, "qumoc-sheets: the job failed at %s\n", printed.failure.c_str());
    return 1;
  }
  const fs::path stream = folder / "changed-job.qumoc";
  std::ofstream(stream, std::ios::binary).write(reinterpret_cast<const char*>(printed.stream.data()),
                                                  static_cast<std::streamsize>(printed.stream.size()));
  std::printf("%s: %zu bytes\n", stream.c_str(), printed.stream.size());
  return pictured && !printed.stream.empty() ? 0 : 1;
}

constexpr char kUsage[] =
    "usage: qumoc-sheets [--model A|B] [--dialogs] FOLDER\n"
    "       qumoc-sheets [--model A|B] --print FOLDER\n"
    "  Opens the model's document sheet (model A unless told) as an application does and saves\n"
    "  every page as FOLDER/sheet-<n>-<title>.png.\n"
    "  --dialogs  also saves every dialog the pages open as FOLDER/dialog-<name>.png (a sheet\n"
    "             inside the sheet tab by tab), then the device sheet's pages as\n"
    "             FOLDER/device-<n>-<title>.png and its dialogs as FOLDER/device-dialog-<name>.png\n"
    "  --print    changes the Basic page instead (3 copies, A5, landscape, monochrome), saves it\n"
    "             as FOLDER/changed-basic.png, presses OK and prints the first page of the demo's\n"
    "             document with the DEVMODE handed back into FOLDER/changed-job.qumoc\n"
    "Exit status: 0 done, 1 when a sheet did not open, a picture could not be written or the job\n"
    "did not print, 2 for usage errors and a folder that cannot be made.\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "qumoc-sheets: %s\nTry 'qumoc-sheets --help'.\n", message.c_str());
  return tool_io::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (const std::string_view arg : args) {
    if (tool_io::is_help(arg)) {
      tool_io::Output out("qumoc-sheets");
      out.write(kUsage);
      return out.finish() ? tool_io::kExitDone : tool_io::kExitUsage;
    }
  }
  bool print = false;
  bool dialogs = false;
  const ModelSetup* model = nullptr;
  std::vector<std::string_view> folders;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--print") {
      if (print) return usage_error("--print given twice");
      print = true;
    } else if (arg == "--dialogs") {
      if (dialogs) return usage_error("--dialogs given twice");
      dialogs = true;
    } else if (arg == "--model") {
      if (model != nullptr) return usage_error("--model given twice");
      if (i + 1 >= args.size()) return usage_error("--model needs A or B");
      const std::string_view which = args[++i];
      if (which == "A" || which == "a") model = &kModelA;
      else if (which == "B" || which == "b") model = &kModelB;
      else return usage_error("unknown model '" + std::string(which) + "' (A or B)");
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option '" + std::string(arg) + "'");
    } else {
      folders.push_back(arg);
    }
  }
  if (print && dialogs) return usage_error("--print and --dialogs cannot be given together");
  if (model == nullptr) model = &kModelA;
  if (folders.size() != 1) return usage_error(folders.empty() ? "no output folder given" : "more than one output folder given");
  const fs::path folder{std::string(folders[0])};
  std::error_code made;
  fs::create_directories(folder, made);
  if (made || !fs::is_directory(folder)) {
    std::fprintf(stderr, "qumoc-sheets: cannot make the folder %s\n", folder.string().c_str());
    return tool_io::kExitUsage;
  }

  winplat::testing::MachineRoot root;
  install_model(root, *model);
  if (print) return print_changed(root, *model, folder);

  Person person(folder, "sheet", dialogs, kDocumentDialogs, std::size(kDocumentDialogs));
  std::vector<BYTE> devmode;
  const LONG result = run_sheet(*model, [&person] { return person.on_idle(); }, devmode);
  const unsigned handed_back =
      devmode.size() >= 72 ? static_cast<unsigned>(devmode[68] | (devmode[69] << 8)) + (devmode[70] | (devmode[71] << 8))
                           : 0;
  std::printf("DocumentPropertiesW: %s, %u bytes of DEVMODE handed back\n", result == IDOK ? "OK" : "not OK",
              handed_back);
  bool done = person.opened() && person.failures() == 0 && result == IDOK;
  if (dialogs) {
    Person device(folder, "device", true, kDeviceDialogs, std::size(kDeviceDialogs));
    const bool ended = run_device_sheet(*model, [&device] { return device.on_idle(); });
    std::printf("PrinterPropertiesW: %s\n", ended ? "OK" : "not OK");
    done = done && ended && device.opened() && device.failures() == 0;
  }
  return done ? 0 : 1;
}
