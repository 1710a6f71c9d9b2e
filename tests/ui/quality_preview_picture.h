// The colour and grey preview pictures of the dialog control library as the tests read them: the
// 8-bit colour table and the pixel indexes, top-down.
#pragma once

#include <winplat/gdi.h>
#include <winplat/resources.h>
#include <winplat/types.h>

#include <array>
#include <cstring>
#include <vector>

namespace ui_test {

struct PreviewPicture {
  std::vector<std::array<BYTE, 3>> table;  // red, green, blue
  std::vector<BYTE> pixels;                // top-down, one index a dot
  LONG width = 0;
  LONG height = 0;
};

// Empty when the library has no such picture.
inline PreviewPicture read_preview_picture(HMODULE library, int id) {
  PreviewPicture p;
  const HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(id), RT_BITMAP);
  const auto* data = found != nullptr ? static_cast<const BYTE*>(LockResource(LoadResource(library, found))) : nullptr;
  if (data == nullptr) return p;
  BITMAPINFOHEADER h;
  std::memcpy(&h, data, sizeof h);
  p.width = h.biWidth;
  p.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  const BYTE* table = data + h.biSize;
  for (int i = 0; i < (1 << h.biBitCount); ++i) p.table.push_back({table[4 * i + 2], table[4 * i + 1], table[4 * i]});
  const BYTE* bits = table + 4 * (1 << h.biBitCount);
  const LONG stride = (p.width + 3) & ~3;
  for (LONG y = 0; y < p.height; ++y) {
    const LONG row = h.biHeight > 0 ? p.height - 1 - y : y;
    p.pixels.insert(p.pixels.end(), bits + row * stride, bits + row * stride + p.width);
  }
  return p;
}

}  // namespace ui_test
