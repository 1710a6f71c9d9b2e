// DrawIcon, DrawIconEx and DrawFocusRect: pictures and focus marks drawn dot by dot through the
// DC, so that its coordinates and clip apply as to any other drawing.
#include "loader/icons.h"

#include <winplat/kernel.h>
#include <winplat/user.h>

#include <cstdint>

namespace {

// Dots hold red in bits 16-23, green in 8-15 and blue in 0-7, while a COLORREF holds red lowest,
// so the conversion swaps the outer bytes: dot 0x112233 becomes RGB(0x11, 0x22, 0x33).
COLORREF colorref_of_dot(std::uint32_t dot) { return RGB((dot >> 16) & 0xFF, (dot >> 8) & 0xFF, dot & 0xFF); }
// The inverse of colorref_of_dot: RGB(0x11, 0x22, 0x33) gives back dot 0x112233.
std::uint32_t dot_of_colorref(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

}  // namespace

// ---- Exports -------------------------------------------------------------------------------

extern "C" WINPLAT_EXPORT BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth,
                                                 UINT, HBRUSH, UINT diFlags) {
  const auto* object = winplat::icons::find(hIcon);
  // An unknown icon reports ERROR_INVALID_CURSOR_HANDLE even when the DC is null as well.
  if (object == nullptr || hdc == nullptr) {
    SetLastError(object == nullptr ? ERROR_INVALID_CURSOR_HANDLE : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const auto& p = object->picture;
  // A picture with no dots succeeds without drawing anything.
  if (p.width <= 0 || p.height <= 0) return TRUE;
  const int default_size = (diFlags & DI_DEFAULTSIZE) != 0 ? WINPLAT_ICON_SIZE : 0;
  // An explicit size wins, then the default size under DI_DEFAULTSIZE, then the picture's own, so
  // passing 0 without the flag draws at natural size.
  const int cx = cxWidth != 0 ? cxWidth : default_size != 0 ? default_size : p.width;
  const int cy = cyWidth != 0 ? cyWidth : default_size != 0 ? default_size : p.height;
  const bool mask = (diFlags & DI_MASK) != 0;
  const bool image = (diFlags & DI_IMAGE) != 0;
  // With neither DI_MASK nor DI_IMAGE there is nothing to draw, and the call still succeeds.
  if (!mask && !image) return TRUE;
  for (int y = 0; y < cy; ++y) {
    // Nearest-dot scaling, with 64-bit products: a 16-row picture drawn 32 rows high takes row 5
    // from source row 5*16/32 = 2.
    const auto sy = static_cast<std::size_t>(static_cast<long long>(y) * p.height / cy);
    for (int x = 0; x < cx; ++x) {
      const auto sx = static_cast<std::size_t>(static_cast<long long>(x) * p.width / cx);
      const std::size_t i = sy * static_cast<std::size_t>(p.width) + sx;
      // Indexes past the mask count as opaque, and indexes past the pixels count as black.
      const bool transparent = i < p.transparent.size() && p.transparent[i];
      const std::uint32_t colour = i < p.pixels.size() ? p.pixels[i] & 0xFFFFFF : 0;
      std::uint32_t dot = 0;
      if (mask && image) {
        // The AND mask keeps the screen where it is set, then the image is XORed on.
        const COLORREF under = GetPixel(hdc, xLeft + x, yTop + y);
        // A dot the DC cannot read is left as it is.
        if (under == CLR_INVALID) continue;
        // A transparent dot keeps the screen and an opaque one clears it; the colour is then XORed
        // on.
        dot = (transparent ? dot_of_colorref(under) : 0) ^ colour;
      } else if (mask) {
        // Mask alone: transparent dots white, opaque dots black.
        dot = transparent ? 0xFFFFFF : 0;
      } else {
        dot = colour;
      }
      SetPixel(hdc, xLeft + x, yTop + y, colorref_of_dot(dot));
    }
  }
  return TRUE;
}

extern "C" WINPLAT_EXPORT BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon) {
  // DrawIcon is DrawIconEx at the picture's own size with DI_NORMAL.
  return DrawIconEx(hDC, X, Y, hIcon, 0, 0, 0, nullptr, DI_NORMAL);
}

extern "C" WINPLAT_EXPORT BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* lprc) {
  // A null DC or rectangle fails without setting a last error.
  if (hDC == nullptr || lprc == nullptr) return FALSE;
  const RECT r = *lprc;
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  const auto invert = [&](int x, int y) {
    const COLORREF under = GetPixel(hDC, x, y);
    // XOR with white inverts, so drawing the same rectangle twice restores the screen.
    if (under != CLR_INVALID) SetPixel(hDC, x, y, under ^ 0xFFFFFF);
  };
  // Every other dot along the border, counted from the top-left corner, each dot once.
  int step = 0;
  // step runs on round the corners, so the alternation continues unbroken from edge to edge.
  for (int x = r.left; x < r.right; ++x, ++step) {
    if (step % 2 == 0) invert(x, r.top);
  }
  for (int y = r.top + 1; y < r.bottom; ++y, ++step) {
    if (step % 2 == 0) invert(r.right - 1, y);
  }
  // Lines one dot high or wide skip the return edges, so no dot is inverted twice and thereby
  // undone.
  for (int x = r.right - 2; x >= r.left && r.bottom - 1 > r.top; --x, ++step) {
    if (step % 2 == 0) invert(x, r.bottom - 1);
  }
  for (int y = r.bottom - 2; y > r.top && r.right - 1 > r.left; --y, ++step) {
    if (step % 2 == 0) invert(r.left, y);
  }
  return TRUE;
}
