// Fuzzes the bitmap watermark: the input's bytes, after one byte of options, are the bitmap file
// a user chose, drawn through WMK_Draw on a memory DC as the preview draws it or as a printer page
// would. Whatever the file holds, the drawing returns 0 or the picture's size, and leaves no GDI
// object, open file or memory block behind.
#include "watermark/wmdraw.h"

#include <winplat/kernel.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/gdi_journal.h>
#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

constexpr std::size_t kLongestInput = 1 << 16;
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr char kPath[] = "C:\\wm.bmp";

struct Setup {
  winplat::testing::MachineRoot root;
  Setup() { winplat::testing::remove_root_at_exit(root); }
};

Setup& setup() {
  static auto* instance = new Setup();
  return *instance;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > kLongestInput) return 0;
  auto& s = setup();
  const std::uint8_t options = data[0];
  {
    std::ofstream out(s.root.host_path_of(u"C:\\wm.bmp"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }

  // Options: bit 0 opaque, bit 1 print, bits 2-4 the anchor, bits 5-7 the size and resolution.
  WMKINFO info;
  std::memset(&info, 0, sizeof info);
  info.wiOn = 1;
  info.wiKind = 0x80;
  info.wiOpaque = options & 1;
  info.wiAnchor = (options >> 2) & 7;
  info.wiAngle = static_cast<SHORT>(options * 7);
  info.wiSize = static_cast<WORD>(25 + 25 * ((options >> 5) & 7));
  std::memcpy(info.wiPath, kPath, sizeof kPath);
  const bool print = (options & 2) != 0;
  const int dpi = 50 + 25 * ((options >> 5) & 7);

  winplat::testing::RecordingDc dc(kWidth, kHeight, print ? dpi : 0);
  winplat::testing::stop_gdi_journal(dc.dc());
  check(dc.ok());
  const std::size_t objects = winplat::testing::live_gdi_object_count();
  const std::size_t files = winplat::testing::open_file_handle_count();
  const auto blocks = winplat::testing::global_memory_counts().live_blocks;

  WMK_Init(&info, static_cast<WORD>(dpi));
  const RECT target{4, 4, kWidth - 4, kHeight - 4};
  WMKBOX box{};
  const DWORD result = WMK_Draw(dc.dc(), print ? nullptr : &target, &box);

  check(winplat::testing::live_gdi_object_count() == objects);
  check(winplat::testing::open_file_handle_count() == files);
  check(winplat::testing::global_memory_counts().live_blocks == blocks);
  check(GetROP2(dc.dc()) == R2_COPYPEN);
  // Every dot is read, so the sanitizers see anything the blit left uninitialised.
  std::uint32_t sum = result ^ static_cast<std::uint32_t>(box.wbLeft);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) sum += dc.pixel(x, y);
  }
  check(sum != 0xFFFFFFFFu || result != 0xFFFFFFFFu);
  return 0;
}
