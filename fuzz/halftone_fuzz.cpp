// Fuzz target of the driver's halftoning: any source bitmap header (depth, compression,
// colour-table size, bit-field masks, top-down or bottom-up), source rectangle, output size,
// destination position, method and colour mode, with a data file whose patterns are 8 x 8,
// 16 x 16 or the 24 x 24 grey form. The header, its table and the bits are each exactly as
// large as the header says, so any read beyond them shows.
#include "grfront/colour/halftone.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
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
  const std::uint8_t* rest(std::size_t* n) const {
    *n = size_ - at_;
    return data_ + at_;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Patterns {
  Patterns() {
    for (int p = 0; p < kPatternPlanes; ++p) {
      block[p].resize(kPatternBlockSize);
      for (std::size_t i = 0; i < block[p].size(); ++i) block[p][i] = static_cast<BYTE>(i * 13 + p);
      for (int c = 0; c < kResolutionClasses; ++c) {
        data.pattern_blocks[c][p] = block[p].data();
        const DWORD side = c == 0 ? 8 : 16;
        data.pattern_sizes[c][p] = {side, side};
        for (int v = 0; v < 256; ++v) data.tone_tables[p][c][v] = static_cast<BYTE>(v * 7 + c);
      }
    }
    data.pattern_sizes[1][3] = {24, 24};  // the 24 x 24 grey form of class 1
  }
  std::vector<BYTE> block[kPatternPlanes];
  DeviceData data{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  static const bool heap = GfHeapStart(0x05000101) == 1;
  (void)heap;
  static Patterns patterns;
  Input in(bytes, size);

  static constexpr WORD kDepths[8] = {1, 4, 8, 16, 24, 32, 2, 0};
  const WORD depth = kDepths[in.byte() % 8];
  const BYTE mode = in.byte();
  const DWORD compression = mode & 0x3;  // BI_RGB, RLE8, RLE4, BI_BITFIELDS
  const LONG width = 1 + in.byte() % 48;
  const LONG height = 1 + in.byte() % 48;
  const bool top_down = (mode & 0x4) != 0;
  const DWORD colours_used = in.byte() % 300;
  const LONG sx = in.byte() % 50;
  const LONG sy = in.byte() % 50;
  const LONG sw = in.byte() % 50;
  const LONG sh = in.byte() % 50;
  const LONG ow = 1 + in.byte() % 70;
  const LONG oh = 1 + in.byte() % 70;
  const LONG dx = static_cast<LONG>(in.word() % 100000);
  const LONG dy = static_cast<LONG>(in.word() % 100000);

  const DWORD table_bytes =
      depth <= 8 && depth > 0
          ? 4 * (colours_used == 0 || colours_used > (DWORD{1} << depth) ? DWORD{1} << depth : colours_used)
      : compression == BI_BITFIELDS ? 12
                                    : 0;
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + table_bytes);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = top_down ? -height : height;
  h.biPlanes = 1;
  h.biBitCount = depth;
  h.biCompression = compression;
  h.biClrUsed = colours_used;
  std::memcpy(info.data(), &h, sizeof h);
  for (DWORD i = 0; i < table_bytes; ++i) info[sizeof h + i] = in.byte();

  const std::size_t stride = ((static_cast<std::size_t>(width) * depth + 31) / 32) * 4;
  std::vector<BYTE> bits(stride * static_cast<std::size_t>(height));
  std::size_t n;
  const std::uint8_t* rest = in.rest(&n);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = n != 0 ? rest[i % n] : static_cast<BYTE>(i);

  auto pdev = std::make_unique<PDEV>();
  pdev->job.color = (mode & 0x8) != 0 ? 2 : 1;
  pdev->job.image_quality = 3;
  static constexpr SHORT kResolutions[4] = {300, 600, 1200, 600};
  pdev->job.print_quality = kResolutions[(mode >> 4) & 3];
  pdev->devmode.dmpImageCorrect = static_cast<BYTE>(kImageCorrectDriver | ((mode >> 6) & 1));
  patterns.data.rendering_switches = (mode & 0x80) != 0 ? rendering_switch::kGrey24x24 : 0;

  BYTE* out = nullptr;
  LONG out_w = 0;
  LONG out_h = 0;
  const BITMAPINFO* result =
      HalftoneConvert(&patterns.data, pdev.get(), reinterpret_cast<const BITMAPINFO*>(info.data()), bits.data(), dx, dy,
                      ow, oh, sx, sy, sw, sh, &out, &out_w, &out_h);
  if (result != nullptr) {
    // Touch every output byte, so that a short output block shows.
    const std::size_t out_stride = ((static_cast<std::size_t>(out_w) * result->bmiHeader.biBitCount + 31) / 32) * 4;
    volatile BYTE sink = 0;
    for (std::size_t i = 0; i < out_stride * static_cast<std::size_t>(out_h); ++i) sink = sink ^ out[i];
  }
  HalftoneRelease();
  return 0;
}
