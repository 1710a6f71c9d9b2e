// The checks a bitmap file's image must pass before its pixels are handed to the device: the file
// is a user's choice, so every size it declares is measured against the bytes it really has.
#pragma once

#include <winplat/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace wmdraw {

// Where the pixels of a checked image start within the block (the info header, its colour table
// or colour masks, then the rows), and the picture's size.
struct DibImage {
  LONG width = 0;
  LONG height = 0;  // negative for rows stored top-down
  std::size_t pixel_offset = 0;
};

// The file header and the only info header taken.
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;

// The file's size field against the file's real length: at least both headers, at most the file.
bool file_size_acceptable(std::uint32_t declared_size, std::uint64_t file_length);

// The image after the file header (`block` of `size` bytes, beginning with a 40-byte info
// header): 1, 4, 8, 16, 24 or 32 bits a pixel, BI_RGB (or BI_BITFIELDS at 16 and 32 bits), a
// positive width, a height other than 0, no more palette entries than the depth has colours,
// and the header, colour table and every row inside the block. Nothing for anything else.
std::optional<DibImage> check_image(const BYTE* block, std::size_t size);

}  // namespace wmdraw
