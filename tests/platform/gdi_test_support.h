// Shared pieces of the tests that blit through the GDI: DIBs as an application builds them, and
// memory DCs on bitmaps of their own that the test deletes with their objects.
#pragma once

#include <winplat/gdi.h>

#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace gdi_test {

using Bytes = std::vector<BYTE>;

// A DIB: header, colour table or masks, bits, in one block as an application holds it.
struct Dib {
  Bytes header;
  Bytes bits;
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(header.data()); }
};

// Table entries are written 0x00RRGGBB, an RGBQUAD's byte order.
inline Dib make_dib(LONG width, LONG height, WORD bit_count, DWORD compression, const std::vector<DWORD>& table,
                    Bytes bits) {
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bit_count;
  h.biCompression = compression;
  h.biSizeImage = static_cast<DWORD>(bits.size());
  h.biClrUsed = bit_count <= 8 ? static_cast<DWORD>(table.size()) : 0;
  Dib dib;
  dib.header.resize(sizeof h + 4 * table.size());
  std::memcpy(dib.header.data(), &h, sizeof h);
  for (std::size_t k = 0; k < table.size(); ++k) std::memcpy(dib.header.data() + sizeof h + 4 * k, &table[k], 4);
  dib.bits = std::move(bits);
  return dib;
}

// The memory DCs and GDI objects a test made. The DCs go first, so that no object is still
// selected into one when it is deleted.
class GdiObjects {
 public:
  GdiObjects() = default;
  GdiObjects(const GdiObjects&) = delete;
  GdiObjects& operator=(const GdiObjects&) = delete;
  ~GdiObjects() { release(); }

  // A memory DC on a bitmap of its own (monochrome or in the screen's format), filled with `fill`.
  HDC canvas(int width, int height, COLORREF fill, bool monochrome = false) {
    const HDC dc = CreateCompatibleDC(nullptr);
    dcs_.push_back(dc);
    SelectObject(dc, keep(monochrome ? CreateBitmap(width, height, 1, 1, nullptr)
                                     : CreateCompatibleBitmap(dc, width, height)));
    const HBRUSH brush = CreateSolidBrush(fill);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, brush);
    DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
    return dc;
  }

  template <typename Handle>
  HGDIOBJ keep(Handle handle) {
    objects_.push_back(reinterpret_cast<HGDIOBJ>(handle));
    return reinterpret_cast<HGDIOBJ>(handle);
  }

  void release() {
    for (HDC dc : dcs_) DeleteDC(dc);
    for (HGDIOBJ object : objects_) DeleteObject(object);
    dcs_.clear();
    objects_.clear();
  }

 private:
  std::vector<HDC> dcs_;
  std::vector<HGDIOBJ> objects_;
};

}  // namespace gdi_test
