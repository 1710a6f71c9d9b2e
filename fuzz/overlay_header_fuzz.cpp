// Fuzzes the read-back of a recorded overlay file's header and trailer, a file the user chooses:
// the input is the file. The header is read whole, the trailer at the offset the header names;
// the read succeeds exactly when both lie inside the file, and never touches bytes past the
// sheet context's copy.
#include "whole_file_input.h"

#include "ui/context/sheet_context.h"
#include "ui/preview/watermark_render.h"

#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

constexpr std::size_t kLongestInput = fuzz_input::kLongestWholeFile;
constexpr WCHAR kFile[] = u"C:\\form.ovl";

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
  if (size > kLongestInput) return 0;
  const std::vector<std::uint8_t> input = fuzz_input::whole_file(data, size);
  data = input.data();
  size = input.size();
  {
    std::ofstream out(setup().root.host_path_of(kFile), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  DRIVER_DEVMODE devmode{};
  std::memcpy(devmode.dmpOverlayFile, kFile, sizeof kFile);
  auto* context = new SheetContext{};
  context->scDevMode = &devmode;
  const int read = ReadOverlayFileHeader(context);
  bool whole = size >= 512;
  if (whole) {
    const std::uint64_t trailer = static_cast<std::uint64_t>(data[56]) | static_cast<std::uint64_t>(data[57]) << 8 |
                                  static_cast<std::uint64_t>(data[58]) << 16 | static_cast<std::uint64_t>(data[59]) << 24;
    whole = trailer + 40 <= size;
    if (whole) check(std::memcmp(context->scOverlayHeader + 512, data + trailer, 40) == 0);
  }
  check(read == (whole ? 1 : 0) && context->scOverlayHeaderRead == read);
  if (size >= 512) check(std::memcmp(context->scOverlayHeader, data, 512) == 0);
  delete context;
  return 0;
}
