// qumoc-sheets: pictures of the printer's document sheet for people to look at. Model A is
// installed whole into a temporary machine root; an application's DocumentPropertiesW opens the
// sheet through the spooler and the common property-sheet host; every tab is chosen in turn as a
// person would, each page is saved when it has been painted, and OK closes the sheet.
//
//   qumoc-sheets FOLDER
//   qumoc-sheets --print FOLDER
//
// Writes FOLDER/sheet-<n>-<title>.png. With --print the person instead changes the Basic page
// (3 copies, A5, landscape, monochrome), saves it as FOLDER/changed-basic.png, presses OK, and
// the application prints one page with the DEVMODE the sheet handed back; the job's stream is
// FOLDER/changed-job.qumoc. Exit status: 0 done, 1 when the sheet did not open, a picture could
// not be written or the job did not print, 2 for usage errors.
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

constexpr char16_t kPrinter[] = u"Quelm A";

std::filesystem::path built(const std::string& name) {
  return winplat::testing::built_library_directory() / ("lib" + name + ".so");
}

bool write_png(const std::filesystem::path& path, const std::vector<std::uint32_t>& pixels, LONG width, LONG height) {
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

// Model A installed whole, its printer in the spooler.
void install_model_a(winplat::testing::MachineRoot& root) {
  for (const char* index : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "f"}) {
    root.install_driver_file(u"uilang" + std::u16string(1, static_cast<char16_t>(index[0])) + u".dll",
                             built(std::string("uilang") + index));
  }
  root.install_driver_file(u"dlgctl.dll", built("dlgctl"));
  root.install_driver_file(u"wmdraw.dll", built("wmdraw"));
  const std::filesystem::path data = std::filesystem::path(QUMOC_SOURCE_DIR) / "model" / "data";
  for (const char16_t* name : {u"qvsg717f.ini", u"qvsu717e.ini", u"gcorever.ini"}) {
    root.install_driver_file(name, data / std::filesystem::path(std::u16string(name)));
  }
  auto package = winplat::testing::driver_package(winplat::testing::DriverModel::A);
  package.config_file = built("uidrv_a");
  root.install_driver(package, kPrinter);
}

bool save_window(HWND window, const std::filesystem::path& path) {
  winplat::testing::repaint_all(window);
  std::vector<std::uint32_t> pixels;
  LONG width = 0;
  LONG height = 0;
  if (!winplat::testing::window_pixels(window, pixels, width, height) || !write_png(path, pixels, width, height)) return false;
  std::printf("%s\n", path.c_str());
  return true;
}

// Opens the document sheet as an application does, with the person given as the idle handler;
// the DEVMODE handed back is in devmode. The sheet's result.
LONG run_sheet(std::function<bool()> person, std::vector<BYTE>& devmode) {
  winplat::testing::set_idle_handler(std::move(person));
  HANDLE printer = nullptr;
  std::u16string name(kPrinter);
  OpenPrinterW(name.data(), &printer, nullptr);
  devmode.assign(4096, 0);
  const LONG result = DocumentPropertiesW(nullptr, printer, name.data(), reinterpret_cast<DEVMODEW*>(devmode.data()),
                                          nullptr, DM_IN_PROMPT | DM_OUT_BUFFER);
  winplat::testing::set_idle_handler(nullptr);
  ClosePrinter(printer);
  return result;
}

HWND open_sheet() {
  for (HWND window : winplat::testing::top_level_windows()) {
    if (winplat::testing::is_property_sheet(window)) return window;
  }
  return nullptr;
}

// The person's changes on the Basic page, one per idle moment, as the controls report them to
// the page: the copies typed and the edit left, a paper chosen from the list, two radio buttons.
int print_changed(const winplat::testing::MachineRoot& root, const std::filesystem::path& folder) {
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
  if (run_sheet(person, devmode) != IDOK) {
    std::fprintf(stderr, "qumoc-sheets: the sheet did not end with OK\n");
    return 1;
  }
  // The DEVMODE's public members at their fixed offsets, little-endian.
  const auto member = [&devmode](std::size_t offset) { return static_cast<short>(devmode[offset] | (devmode[offset + 1] << 8)); };
  std::printf("DocumentPropertiesW: OK, %d copies, paper %d, orientation %d, colour %d\n", member(86), member(78),
              member(76), member(92));

  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(devmode.data()));
  if (dc == nullptr) return 1;
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Changed on the sheet";
  const int job = StartDocW(dc, &doc);
  const bool printed = job > 0 && StartPage(dc) > 0 && EndPage(dc) > 0 && EndDoc(dc) > 0;
  DeleteDC(dc);
  if (!printed) return 1;
  const std::vector<BYTE> bytes = root.job_bytes(kPrinter, static_cast<DWORD>(job));
  const std::filesystem::path stream = folder / "changed-job.qumoc";
  std::ofstream(stream, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
  std::printf("%s: %zu bytes\n", stream.c_str(), bytes.size());
  return pictured && !bytes.empty() ? 0 : 1;
}

constexpr char kUsage[] =
    "usage: qumoc-sheets [--print] FOLDER\n"
    "  Opens model A's document sheet as an application does and saves every page as\n"
    "  FOLDER/sheet-<n>-<title>.png.\n"
    "  --print  changes the Basic page instead (3 copies, A5, landscape, monochrome), saves it as\n"
    "           FOLDER/changed-basic.png, presses OK and prints one page with the DEVMODE handed\n"
    "           back into FOLDER/changed-job.qumoc\n"
    "Exit status: 0 done, 1 when the sheet did not open, a picture could not be written or the job\n"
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
  std::vector<std::string_view> folders;
  for (const std::string_view arg : args) {
    if (arg == "--print") {
      if (print) return usage_error("--print given twice");
      print = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option '" + std::string(arg) + "'");
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.size() != 1) return usage_error(folders.empty() ? "no output folder given" : "more than one output folder given");
  const std::filesystem::path folder{std::string(folders[0])};
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made || !std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "qumoc-sheets: cannot make the folder %s\n", folder.string().c_str());
    return tool_io::kExitUsage;
  }

  winplat::testing::MachineRoot root;
  install_model_a(root);
  if (print) return print_changed(root, folder);

  // The person: on each idle moment, save the page shown, then take the next tab; OK after the
  // last.
  std::size_t next = 0;
  int failures = 0;
  bool opened = false;
  const auto person = [&] {
    const HWND window = open_sheet();
    if (window == nullptr) return false;
    opened = true;
    const std::vector<std::u16string> titles = winplat::testing::sheet_tab_titles(window);
    if (next > 0 || titles.empty()) {
      const std::u16string title = next == 0 ? u"start" : titles[next - 1];
      if (!save_window(window, folder / ("sheet-" + std::to_string(next) + "-" + file_part(title) + ".png"))) ++failures;
    }
    if (next < titles.size()) {
      PostMessageW(window, WM_COMMAND, IDC_PSTAB_FIRST + static_cast<int>(next), 0);
    } else {
      PostMessageW(window, WM_COMMAND, IDOK, 0);
    }
    ++next;
    return true;
  };
  std::vector<BYTE> devmode;
  const LONG result = run_sheet(person, devmode);
  const unsigned handed_back =
      devmode.size() >= 72 ? static_cast<unsigned>(devmode[68] | (devmode[69] << 8)) + (devmode[70] | (devmode[71] << 8))
                           : 0;
  std::printf("DocumentPropertiesW: %s, %u bytes of DEVMODE handed back\n", result == IDOK ? "OK" : "not OK",
              handed_back);
  return opened && failures == 0 && result == IDOK ? 0 : 1;
}
