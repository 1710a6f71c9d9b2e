// Printer-memory cost estimates: the bytes of printer memory each downloaded resource is
// assumed to take, which the renderer's caches add up against the memory budgets.
#pragma once

#include <winplat/types.h>

#include <cstdint>

namespace pdl {

namespace cost_detail {
constexpr DWORD saturate(std::uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(v); }
}  // namespace cost_detail

constexpr DWORD kRectangleCost = 132;
constexpr DWORD kPattern24Cost = 4112;
constexpr DWORD kPattern1Cost = 144;
constexpr DWORD kFontRecordCost = 4116;

// Polylines and polygons of n points (shape codes 2, 3, 4; polygon clips).
constexpr DWORD polygon_cost(DWORD points) { return cost_detail::saturate(4ull * points + 124); }
// Paths of n points (shape codes 5, 6, 21, 37, 53, 69; curved clips).
constexpr DWORD path_cost(DWORD points) { return cost_detail::saturate(8ull * points + 132); }

// A shape object by its shape code; shapes the printer does not keep cost nothing.
constexpr DWORD shape_cost(WORD shape_code, DWORD points) {
  switch (shape_code) {
    case 1:
    case 17:
      return kRectangleCost;
    case 2:
    case 3:
    case 4:
      return polygon_cost(points);
    case 5:
    case 6:
    case 21:
    case 37:
    case 53:
    case 69:
      return path_cost(points);
    default:
      return 0;
  }
}

// Text of n characters (downloaded or resident font).
constexpr DWORD text_cost(DWORD characters) {
  return characters < 2 ? 96 : cost_detail::saturate(96 + 4 * ((2ull * characters + 3) / 4));
}

// A fill pattern: 24-bit or 1-bit, whatever its size.
enum class PatternDepth : BYTE { OneBit = 0, Colour = 1 };
constexpr DWORD pattern_cost(PatternDepth depth) {
  return depth == PatternDepth::Colour ? kPattern24Cost : kPattern1Cost;
}

// An image strip of w x h pixels, for the strip budget.
constexpr DWORD image_strip_cost(DWORD width, DWORD height) {
  return cost_detail::saturate(4ull * width * height + 32);
}

// A glyph with d bytes of run-coded data.
constexpr DWORD glyph_cost(DWORD coded_length) {
  return cost_detail::saturate(36 + (std::uint64_t{coded_length} + 3) / 4 * 4);
}

}  // namespace pdl
