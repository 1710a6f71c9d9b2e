// The clip regions the region benchmarks share: a circle of radius 2,000 dots and a
// text-shaped region of about 10,000 rectangles.
#pragma once

#include <winplat/gdi.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace bench {

inline HRGN circle_region() { return CreateEllipticRgn(0, 0, 4000, 4000); }

// Lines of glyph-like shapes: each glyph a 5 x 7 grid of 3-dot cells, set by a fixed pseudo-random
// pattern, with a gap between glyphs and between lines. The rectangles are united into one region.
inline std::vector<RECT> text_rects() {
  std::vector<RECT> rects;
  std::uint32_t state = 12345;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  for (int line = 0; line < 34; ++line) {
    for (int glyph = 0; glyph < 30; ++glyph) {
      const int x0 = 40 + glyph * 19;
      const int y0 = 40 + line * 27;
      for (int row = 0; row < 7; ++row) {
        const unsigned bits = next();
        for (int column = 0; column < 5; ++column) {
          if ((bits >> column) & 1) rects.push_back({x0 + column * 3, y0 + row * 3, x0 + column * 3 + 3, y0 + row * 3 + 3});
        }
      }
    }
  }
  return rects;
}

inline HRGN text_region() {
  const std::vector<RECT> rects = text_rects();
  std::vector<std::uint64_t> storage((sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT)) / 8 + 1);
  auto* data = reinterpret_cast<RGNDATA*>(storage.data());
  data->rdh = {sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(rects.size()),
               static_cast<DWORD>(rects.size() * sizeof(RECT)), {0, 0, 0, 0}};
  std::memcpy(data->Buffer, rects.data(), rects.size() * sizeof(RECT));
  return ExtCreateRegion(nullptr, static_cast<DWORD>(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT)), data);
}

inline HRGN make_region(int shape) { return shape == 0 ? circle_region() : text_region(); }

}  // namespace bench
