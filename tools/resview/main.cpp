// qumoc-resview: pictures of a module's resources for people to look at. It loads the module in
// a temporary machine root as the system would, draws every bitmap, icon and cursor into one
// contact sheet with its name, and opens every dialog template empty and saves it.
//
//   qumoc-resview MODULE.so FOLDER
//
// Writes FOLDER/contact-sheet.png and FOLDER/template-<id>.png. Exit status: 0 done, 1 when a
// picture or a template could not be drawn, 2 for usage errors and a module that does not load.
#include <winplat/gdi.h>
#include <winplat/resources.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/png.h>
#include <winplat/testing/scripted_user_platform.h>
#include <winplat/user.h>
#include <winplat/windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every picture gets a cell of 224 by 196 pixels, eight to a row, so the sheet is always 1792
// pixels wide.
constexpr int kCellWidth = 224;
constexpr int kCellHeight = 196;
constexpr int kColumns = 8;
constexpr int kLabelHeight = 16;

// Pairs a resource's numeric type with its directory entry; the entry points into the loaded
// module, so it is only usable until the module is freed.
struct Item {
  WORD type;
  const WINPLAT_RESOURCE_ENTRY* entry;
};

// Returns a string name as it stands, and otherwise "#" and the decimal id: name_id 101 gives
// u"#101". Each character is widened on its own, since std::to_string yields only ASCII digits.
std::u16string name_of(const WINPLAT_RESOURCE_ENTRY& e) {
  return e.name != nullptr ? std::u16string(e.name) : u"#" + [&] {
    std::u16string digits;
    for (const char ch : std::to_string(e.name_id)) digits += static_cast<char16_t>(ch);
    return digits;
  }();
}

// The form the loaders take: the string itself, or the id wrapped by MAKEINTRESOURCEW.
LPCWSTR resource_name(const WINPLAT_RESOURCE_ENTRY& e) { return e.name != nullptr ? e.name : MAKEINTRESOURCEW(e.name_id); }

// Draws one picture into its cell; false when it cannot be loaded.
bool draw_cell(HDC hdc, const Item& item, HINSTANCE module, int left, int top) {
  const LPCWSTR name = resource_name(*item.entry);
  bool drawn = false;
  // Type 2 is loaded as a bitmap, type 14 as an icon, and any other type as a cursor.
  if (item.type == 2) {
    const HBITMAP bitmap = LoadBitmapW(module, name);
    if (bitmap != nullptr) {
      const HDC memory = CreateCompatibleDC(hdc);
      const HGDIOBJ old = SelectObject(memory, reinterpret_cast<HGDIOBJ>(bitmap));
      // Copies a fixed 216 by 172 area, so a larger bitmap is cropped to the cell and leaves the
      // bottom 16 pixels free for the label.
      BitBlt(hdc, left + 4, top + 4, kCellWidth - 8, kCellHeight - kLabelHeight - 8, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteDC(memory);
      DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
      drawn = true;
    }
  } else {
    const HICON icon = item.type == 14 ? LoadIconW(module, name) : LoadCursorW(module, name);
    drawn = icon != nullptr && DrawIcon(hdc, left + 4, top + 4, icon) != FALSE;
  }
  // For an id of 7 with type 14 the label reads "#7 (icon)".
  const std::u16string label = name_of(*item.entry) + (item.type == 14 ? u" (icon)" : item.type == 12 ? u" (cursor)" : u"");
  TextOutW(hdc, left + 4, top + kCellHeight - kLabelHeight, label.c_str(), static_cast<int>(label.size()));
  return drawn;
}

bool write_contact_sheet(const std::vector<Item>& items, HINSTANCE module, const std::filesystem::path& path) {
  // Rounds up and never goes below one row: 17 pictures give (17 + 7) / 8 = 3 rows, and no
  // pictures still give a 1792 by 196 sheet.
  const int rows = std::max<int>(1, (static_cast<int>(items.size()) + kColumns - 1) / kColumns);
  const int width = kColumns * kCellWidth;
  const int height = rows * kCellHeight;
  BITMAPINFO info{};
  // The negative height makes a top-down section, so row 0 of bits is the top of the sheet. At 32
  // bits a pixel, each pixel is one uint32.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HBITMAP surface = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HDC hdc = CreateCompatibleDC(nullptr);
  if (surface == nullptr || hdc == nullptr) return false;
  const HGDIOBJ old = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(surface));
  // A light grey ground with cell lines, so that white pictures keep their edges.
  const RECT all{0, 0, width, height};
  const HBRUSH ground = CreateSolidBrush(RGB(224, 224, 224));
  FillRect(hdc, &all, ground);
  DeleteObject(reinterpret_cast<HGDIOBJ>(ground));
  const HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"MS Shell Dlg");
  const HGDIOBJ old_font = SelectObject(hdc, reinterpret_cast<HGDIOBJ>(font));
  // Without this, each label would paint a box of its own background over the grey ground.
  SetBkMode(hdc, TRANSPARENT);
  bool all_drawn = true;
  for (std::size_t k = 0; k < items.size(); ++k) {
    // Fills row by row: picture 9 lands in column 1 of row 1, at left 224 and top 196.
    const int left = static_cast<int>(k % kColumns) * kCellWidth;
    const int top = static_cast<int>(k / kColumns) * kCellHeight;
    const RECT cell{left, top, left + kCellWidth, top + kCellHeight};
    const HBRUSH line = CreateSolidBrush(RGB(160, 160, 160));
    // Only the top and left edges are drawn; the neighbouring cells supply the rest of the grid.
    const RECT edges[] = {{cell.left, cell.top, cell.right, cell.top + 1}, {cell.left, cell.top, cell.left + 1, cell.bottom}};
    for (const RECT& edge : edges) FillRect(hdc, &edge, line);
    DeleteObject(reinterpret_cast<HGDIOBJ>(line));
    if (!draw_cell(hdc, items[k], module, left, top)) {
      // Narrows each UTF-16 unit to a char, which is only faithful for ASCII names.
      std::fprintf(stderr, "qumoc-resview: cannot draw %s\n", std::string(name_of(*items[k].entry).begin(), name_of(*items[k].entry).end()).c_str());
      all_drawn = false;
    }
  }
  SelectObject(hdc, old_font);
  DeleteObject(reinterpret_cast<HGDIOBJ>(font));
  // The pixels are copied while the section still exists, because bits belongs to it and is gone
  // once the surface is deleted.
  std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                    static_cast<const std::uint32_t*>(bits) + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  SelectObject(hdc, old);
  DeleteDC(hdc);
  DeleteObject(reinterpret_cast<HGDIOBJ>(surface));
  // Clears the top byte, which BI_RGB leaves unused, so only the colour reaches write_png.
  for (auto& p : pixels) p &= 0xFFFFFF;
  // The PNG is written first, so the sheet is saved even when a cell failed; the result is still
  // false in that case.
  return winplat::testing::write_png(path, pixels, width, height) && all_drawn;
}

// Returning TRUE for WM_INITDIALOG lets the system set the default focus. Every other message goes
// to default handling, so the template shows with no behaviour of its own.
INT_PTR CALLBACK empty_dialog(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// Opens a template empty (a page inside a frame of its own) and saves the window.
bool write_template(HINSTANCE module, const WINPLAT_RESOURCE_ENTRY& entry, const std::filesystem::path& path) {
  // Drops the "#" of a numeric name, so id 101 gives "Template 101".
  const std::u16string title = u"Template " + name_of(entry).substr(entry.name != nullptr ? 0 : 1);
  const HWND frame = CreateWindowExW(0, u"Static", title.c_str(), WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 100,
                                     nullptr, nullptr, nullptr, nullptr);
  const HWND dialog = CreateDialogParamW(module, resource_name(entry), frame, empty_dialog, 0);
  if (dialog == nullptr) {
    DestroyWindow(frame);
    return false;
  }
  HWND top = frame;
  // A template with WS_CHILD is a page shown inside the frame. Any other template becomes a
  // top-level window of its own.
  if ((GetWindowLongW(dialog, GWL_STYLE) & WS_CHILD) != 0) {
    // A page: its frame takes the page's size, as a sheet would give it.
    RECT r{};
    GetWindowRect(dialog, &r);
    RECT outer{};
    RECT inner{};
    GetWindowRect(frame, &outer);
    GetClientRect(frame, &inner);
    // The outer size minus the client size is the border and caption. For example, an outer width
    // of 100 with a client width of 92 leaves 8.
    const LONG frame_width = (outer.right - outer.left) - inner.right;
    const LONG frame_height = (outer.bottom - outer.top) - inner.bottom;
    // Adds the border back, so the frame's client area is exactly the page's size.
    MoveWindow(frame, 0, 0, r.right - r.left + frame_width, r.bottom - r.top + frame_height, TRUE);
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(dialog, SW_SHOW);
    EnableWindow(dialog, TRUE);
  } else {
    // Here the dialog itself is saved, under the same title the frame carries.
    SetWindowTextW(dialog, title.c_str());
    ShowWindow(dialog, SW_SHOW);
    top = dialog;
  }
  // Lets the queued paint messages run, so the saved window shows its drawn controls.
  winplat::testing::pump_messages();
  const bool saved = winplat::testing::save_png(top, path);
  // The dialog is destroyed before the frame that owns or holds it.
  DestroyWindow(dialog);
  DestroyWindow(frame);
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qumoc-resview MODULE.so FOLDER\n");
    return 2;
  }
  const std::filesystem::path built = std::filesystem::absolute(argv[1]);
  const std::filesystem::path folder = argv[2];
  std::error_code error;
  // The error is not checked here; the directory test below reports a folder that could not be
  // made.
  std::filesystem::create_directories(folder, error);
  if (!std::filesystem::is_regular_file(built) || !std::filesystem::is_directory(folder)) {
    std::fprintf(stderr, "qumoc-resview: cannot read %s or write into %s\n", argv[1], argv[2]);
    return 2;
  }
  // The machine root and a fresh user state must exist before the module is installed and loaded.
  winplat::testing::MachineRoot root;
  winplat::testing::reset_user_state();
  root.install_driver_file(u"resview.dll", built);
  const HMODULE module = LoadLibraryW((root.driver_directory() + u"resview.dll").c_str());
  // A module that fails to load and one without the resource directory symbol are both reported
  // with exit status 2.
  const auto* directory = module == nullptr ? nullptr
                                            : reinterpret_cast<const WINPLAT_RESOURCE_DIRECTORY*>(
                                                  GetProcAddress(module, WINPLAT_RESOURCE_DIRECTORY_SYMBOL));
  if (directory == nullptr) {
    std::fprintf(stderr, "qumoc-resview: %s does not load as a module with resources\n", argv[1]);
    return 2;
  }
  const auto instance = reinterpret_cast<HINSTANCE>(module);
  std::vector<Item> pictures;
  std::vector<const WINPLAT_RESOURCE_ENTRY*> templates;
  for (DWORD k = 0; k < directory->count; ++k) {
    const WINPLAT_RESOURCE_ENTRY& e = directory->entries[k];
    // Only numerically typed entries are sorted: types 2, 12 and 14 become pictures and type 5
    // becomes a template. All others are ignored.
    if (e.type_name != nullptr) continue;
    if (e.type_id == 2 || e.type_id == 12 || e.type_id == 14) pictures.push_back({e.type_id, &e});
    if (e.type_id == 5) templates.push_back(&e);
  }
  bool ok = write_contact_sheet(pictures, instance, folder / "contact-sheet.png");
  for (const WINPLAT_RESOURCE_ENTRY* e : templates) {
    const std::u16string name = name_of(*e);
    // Drops the "#" of a numeric name, so id 101 becomes template-101.png.
    const std::string file = "template-" + std::string(name.begin() + (e->name != nullptr ? 0 : 1), name.end()) + ".png";
    if (!write_template(instance, *e, folder / file)) {
      std::fprintf(stderr, "qumoc-resview: cannot open template %s\n", file.c_str());
      ok = false;
    }
  }
  std::printf("%zu pictures -> %s; %zu templates -> %s/template-*.png\n", pictures.size(),
              (folder / "contact-sheet.png").string().c_str(), templates.size(), folder.string().c_str());
  // Freed only after every entry has been used, since pictures and templates point into the
  // module.
  FreeLibrary(module);
  return ok ? 0 : 1;
}
