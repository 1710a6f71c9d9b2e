// Checks of a bitmap watermark's file image. The fields are read one at a time, little-endian,
// from the block as the file holds it.
#include "watermark/bitmap_file.h"

#include <winplat/gdi.h>

#include <limits>

namespace wmdraw {

namespace {

std::uint32_t u32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t u16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool file_size_acceptable(std::uint32_t declared_size, std::uint64_t file_length) {
  return declared_size >= kFileHeaderSize + kInfoHeaderSize && declared_size <= file_length;
}

std::optional<DibImage> check_image(const BYTE* block, std::size_t size) {
  if (block == nullptr || size < kInfoHeaderSize) return std::nullopt;
  if (u32(block) != kInfoHeaderSize) return std::nullopt;
  const auto width = static_cast<std::int32_t>(u32(block + 4));
  const auto height = static_cast<std::int32_t>(u32(block + 8));
  const std::uint16_t bits = u16(block + 14);
  const std::uint32_t compression = u32(block + 16);
  const std::uint32_t colours_used = u32(block + 32);

  if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return std::nullopt;
  const bool masks = compression == BI_BITFIELDS;
  if (compression != BI_RGB && !(masks && (bits == 16 || bits == 32))) return std::nullopt;

  // The colour table: biClrUsed entries, or all the depth has when it is 0; none from 16 bits
  // on, where BI_BITFIELDS puts its three masks instead.
  std::uint64_t entries = 0;
  if (bits < 16) {
    const std::uint64_t most = std::uint64_t{1} << bits;
    if (colours_used > most) return std::nullopt;
    entries = colours_used != 0 ? colours_used : most;
  } else if (masks) {
    entries = 3;
  }
  const std::uint64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const std::uint64_t pixel_offset = kInfoHeaderSize + 4 * entries;
  // Every factor is below 2^32, so neither product can wrap 64 bits.
  if (pixel_offset > size || stride * rows > size - pixel_offset) return std::nullopt;
  return DibImage{width, height, static_cast<std::size_t>(pixel_offset)};
}

}  // namespace wmdraw
