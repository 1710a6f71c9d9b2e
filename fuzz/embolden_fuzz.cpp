// Fuzz target of glyph emboldening: any six emboldening values as the device data file gives
// them, any resolution, angle and glyph size, on a version-5.0 machine (where the driver widens
// glyphs). The glyph bits are exactly as large as their size says, and the widened copy is read
// whole by the size the call reports, so a read or write beyond either shows.
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"
#include "grfront/text/emboldening.h"

#include <winplat/testing/machine.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t word() {
    return byte() | std::uint32_t{byte()} << 8 | std::uint32_t{byte()} << 16 | std::uint32_t{byte()} << 24;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

winplat::testing::MachineRoot& machine() {
  static winplat::testing::MachineRoot root([] {
    winplat::testing::MachineOptions options;
    options.major_version = 5;
    options.minor_version = 0;
    return options;
  }());
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const bool heap = GfHeapStart(0x05000101) == 1;
  if (!heap) return 0;
  machine();
  Input input(bytes, size);
  auto pdev = std::make_unique<PDEV>();
  SUBSTITUTION_ROW row{};
  // Widths stay small often enough to reach the widening itself.
  const std::uint8_t shape = input.byte();
  for (DWORD& value : pdev->embolden) value = (shape & 1) != 0 ? input.word() : input.byte() % 16;
  pdev->devmode.dmPrintQuality = static_cast<SHORT>(input.byte() | input.byte() << 8);
  if ((shape & 2) != 0) {
    pdev->substitution_rows = &row;
    pdev->substitution_count = 1;
  }
  static const LONG angles[] = {0, 90, 180, 270, 45, -90};
  const LONG angle = angles[input.byte() % 6];
  ULONG width = input.byte() % 200;
  ULONG height = input.byte() % 200;
  const bool turned = angle == 90 || angle == 270;
  const ULONG rows = turned ? width : height;
  const ULONG bit_width = turned ? height : width;
  std::vector<BYTE> bits(static_cast<std::size_t>(rows) * ((bit_width + 7) / 8));
  for (BYTE& b : bits) b = input.byte();

  (void)EmboldenWidth(pdev.get(), input.word());
  LONG shift = 0;
  BYTE* out = GlyphEmbolden(pdev.get(), angle, bits.empty() ? nullptr : bits.data(), &width, &height, &shift);
  if (out != nullptr) {
    const ULONG out_rows = turned ? width : height;
    const ULONG out_bits = turned ? height : width;
    volatile BYTE sink = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(out_rows) * ((out_bits + 7) / 8); ++i) sink = sink ^ out[i];
    GlyphEmboldenFree(pdev.get(), out);
  }
  return 0;
}
