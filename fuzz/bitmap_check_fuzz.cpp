// Fuzzes the check of a bitmap watermark's file, a file the user chooses in the edit dialog: the
// input is the whole file. Whatever it holds, the check answers one of its six results; a usable
// file is one whose image the renderer takes as it reads it (the file size field within the file,
// the headers and every row inside it), with a size range the dialog's slider can show; and a
// file the renderer takes is refused only for a size it cannot print.
#include "ui/dialogs/watermark_edit.h"

#include "ui/watermark/bitmap_file.h"

#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

constexpr std::size_t kLongestInput = 1 << 16;
constexpr WCHAR kFile[] = u"C:\\pictures\\chosen.bmp";
constexpr char kAnsiFile[] = "C:\\pictures\\chosen.bmp";

struct Setup {
  winplat::testing::MachineRoot root;
  Setup() {
    winplat::testing::remove_root_at_exit(root);
    std::filesystem::create_directories(root.host_path_of(u"C:\\pictures"));
  }
};

Setup& setup() {
  static auto* instance = new Setup();
  return *instance;
}

void check(bool condition) {
  if (!condition) std::abort();
}

std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

// What the renderer makes of the same bytes: its file header checks, then its image checks on the
// block the file size field declares.
bool renderer_takes(const std::uint8_t* data, std::size_t size) {
  if (size < wmdraw::kFileHeaderSize + 4 || (data[0] | data[1] << 8) != 0x4D42) return false;
  if (u32(data + 14) != wmdraw::kInfoHeaderSize) return false;
  const std::uint32_t declared = u32(data + 2);
  if (!wmdraw::file_size_acceptable(declared, size)) return false;
  return wmdraw::check_image(data + wmdraw::kFileHeaderSize, declared - wmdraw::kFileHeaderSize).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kLongestInput) return 0;
  Setup& s = setup();
  {
    std::ofstream out(s.root.host_path_of(kFile), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  WMKINFO info;
  std::memset(&info, 0, sizeof info);
  info.wiKind = 0x81;
  info.wiSize = 100;
  std::memcpy(info.wiPath, kAnsiFile, sizeof kAnsiFile);

  const bool taken = renderer_takes(data, size);
  for (const SHORT resolution : {SHORT{600}, SHORT{1}, SHORT{32767}, SHORT{0}, SHORT{-600}}) {
    LONG largest = -1, smallest = -1;
    const int result = CheckBitmapFile(&info, resolution, 999, 1, &largest, &smallest);
    check(result >= kBitmapUsable && result <= kBitmapSizeImpossible);
    check(result != kBitmapCannotOpen);
    if (result == kBitmapUsable) {
      check(taken);
      check(smallest >= 1 && smallest <= 999 && largest >= smallest && largest <= 999);
    } else if (taken) {
      check(result == kBitmapSizeImpossible);
    }
  }
  return 0;
}
