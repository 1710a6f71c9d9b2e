// Device-independent bitmaps read into dots.
#pragma once

#include <winplat/gdi.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace winplat::gdi {

struct DecodedDib {
  LONG width = 0;
  LONG height = 0;
  std::vector<std::uint32_t> dots;  // 0x00RRGGBB, rows top-down
};

// A DIB of 1, 4, 8, 16, 24 or 32 bits per pixel (BI_RGB, or BI_BITFIELDS for 16 and 32) with its
// colour table (DIB_RGB_COLORS). The header is trusted for the sizes of the table and the bits, as
// the OS trusts it; nullopt for a header it cannot read or a bitmap over 2^26 dots.
std::optional<DecodedDib> decode_dib(const BITMAPINFO* info, const void* bits);
// The same for a packed DIB: the bits follow the colour table (or the masks).
std::optional<DecodedDib> decode_packed_dib(const void* packed);

}  // namespace winplat::gdi
