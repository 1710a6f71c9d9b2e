// The reduction fast path and the thin-bitmap test.
#include "grfront/bitmaps/bitmap_reduce.h"

#include "grfront/colour/colour_adjust.h"
#include "grfront/data/device_data_format.h"
#include "grfront/entry/heap.h"

#include <cstring>

namespace {

template <typename Function>
Function dl(DRIVER_CONTEXT* ctx, int slot) {
  return ModuleEntry<Function>(ctx, kModuleSlotBackEnd, slot);
}

// The two-operand operation of the fill for the three-operand codes the pattern path takes; 0
// for the others.
SHORT fill_rop(DWORD rop) {
  switch ((rop >> 16) & 0xFF) {
    case 0x00: return 1;   // R2_BLACK
    case 0x88: return 9;   // R2_MASKPEN
    case 0xCC: return 13;  // R2_COPYPEN
    case 0xEE: return 15;  // R2_MERGEPEN
    case 0xFF: return 16;  // R2_WHITE
    default: return 0;
  }
}

DWORD table_colour(const RGBQUAD& q) {
  return static_cast<DWORD>(q.rgbRed) | (static_cast<DWORD>(q.rgbGreen) << 8) | (static_cast<DWORD>(q.rgbBlue) << 16);
}

// Entries of the colour table a 1-bit description carries.
DWORD table_entries(const BITMAPINFOHEADER& h) { return h.biClrUsed != 0 ? h.biClrUsed : 2; }

// True when the rectangle lies inside the bitmap.
bool inside(const BITMAPINFOHEADER& h, LONG left, LONG top, LONG width, LONG height) {
  const long long rows = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
  return left >= 0 && top >= 0 && width > 0 && height > 0 && static_cast<long long>(left) + width <= h.biWidth &&
         static_cast<long long>(top) + height <= rows;
}

// One pixel of a 1-bit row; a pixel past the row's last byte reads as 1.
int bit_at(const BYTE* row, DWORD row_bytes, long long x) {
  if (x < 0 || static_cast<unsigned long long>(x) / 8 >= row_bytes) return 1;
  return (row[x / 8] >> (7 - x % 8)) & 1;
}

// The piece repeats with period 64 in both directions: every pixel equals the one at its column
// and row taken modulo 64 within the piece. A piece no larger than the tile in either direction
// needs no test.
bool repeats(const BYTE* bits, DWORD row_bytes, LONG height, LONG x0, LONG y0, LONG w, LONG h) {
  constexpr LONG n = static_cast<LONG>(kReduceTileSize);
  if (w <= n && h <= n) return true;
  for (LONG y = 0; y < h; ++y) {
    const BYTE* row = BitmapRowAt(bits, row_bytes, height, y0 + y);
    const BYTE* base = BitmapRowAt(bits, row_bytes, height, y0 + y % n);
    for (LONG x = 0; x < w; ++x) {
      if (bit_at(row, row_bytes, x0 + static_cast<long long>(x)) !=
          bit_at(base, row_bytes, x0 + static_cast<long long>(x % n))) {
        return false;
      }
    }
  }
  return true;
}

LONG modulo_tile(LONG v) {
  constexpr LONG n = static_cast<LONG>(kReduceTileSize);
  return ((v % n) + n) % n;
}

}  // namespace

DWORD BitmapRowBytes(DWORD bits_per_pixel, LONG width) {
  if (width < 0) return 0;
  const unsigned long long w = static_cast<unsigned long long>(width);
  unsigned long long bytes = 0;
  switch (bits_per_pixel) {
    case 1: bytes = (w + 7) / 8; break;
    case 4: bytes = (4 * w + 4) / 8; break;
    case 8: bytes = w; break;
    case 16: bytes = 2 * w; break;
    case 24: bytes = 3 * w; break;
    case 32: bytes = 4 * w; break;
    default: return 0;
  }
  bytes = (bytes + 3) & ~3ull;
  return bytes > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(bytes);
}

const BYTE* BitmapRowAt(const BYTE* bits, DWORD row_bytes, LONG height, LONG y) {
  const long long row = height < 0 ? y : static_cast<long long>(height) - y - 1;
  return bits + static_cast<SIZE_T>(row) * row_bytes;
}

BYTE* BitmapRowAt(BYTE* bits, DWORD row_bytes, LONG height, LONG y) {
  return const_cast<BYTE*>(BitmapRowAt(static_cast<const BYTE*>(bits), row_bytes, height, y));
}

BYTE* BitmapAlloc(DWORD bits_per_pixel, LONG width, LONG height) {
  const DWORD row = BitmapRowBytes(bits_per_pixel, width);
  if (row == 0 || height <= 0) return nullptr;
  const unsigned long long total = static_cast<unsigned long long>(row) * static_cast<unsigned long long>(height);
  if (total > 0xFFFFFFFFull) return nullptr;
  auto* bits = static_cast<BYTE*>(GfMemAlloc(static_cast<SIZE_T>(total)));
  if (bits != nullptr) std::memset(bits, 0, static_cast<size_t>(total));
  return bits;
}

INT ReduceStateCreate(DRIVER_CONTEXT* /*ctx*/, PDEV* pdev) {
  if (pdev == nullptr) return 0;
  if (pdev->reduce_tile == nullptr) pdev->reduce_tile = static_cast<BYTE*>(GfMemAlloc(kReduceTileBytes));
  return 1;
}

void ReduceStateFree(DRIVER_CONTEXT* /*ctx*/, PDEV* pdev) {
  if (pdev == nullptr || pdev->reduce_tile == nullptr) return;
  GfMemFree(pdev->reduce_tile);
  pdev->reduce_tile = nullptr;
}

INT BitmapTryPattern(DRIVER_CONTEXT* ctx, PDEV* pdev, HDLCLIP clip, LONG dst_left, LONG dst_top, LONG dst_width,
                     LONG dst_height, LONG src_left, LONG src_top, LONG src_width, LONG src_height, DWORD rop,
                     const BITMAPINFO* description, const BYTE* bits) {
  if (pdev == nullptr || pdev->reduce_tile == nullptr || description == nullptr || bits == nullptr) return 0;
  const BITMAPINFOHEADER& h = description->bmiHeader;
  if (h.biBitCount != 1 || h.biPlanes != 1 || h.biCompression != BI_RGB) return 0;
  if (dst_width != src_width || dst_height != src_height) return 0;
  const SHORT rop2 = fill_rop(rop);
  if (rop2 == 0) return 0;
  if (table_entries(h) < 2 || !inside(h, src_left, src_top, src_width, src_height)) return 0;
  const DWORD row_bytes = BitmapRowBytes(1, h.biWidth);
  if (row_bytes == 0) return 0;
  // Only content that repeats every 64 pixels both ways fills exactly from one tile.
  if (!repeats(bits, row_bytes, h.biHeight, src_left, src_top, src_width, src_height)) return 0;

  DLATTRIB attrib{};
  attrib.sRop2 = rop2;
  attrib.bDrawMode = 2;
  attrib.dwColor1 = table_colour(description->bmiColors[1]);
  attrib.dwColor2 = table_colour(description->bmiColors[0]);
  attrib.wImageMode = 1;

  // Tile bit (x mod 64, y mod 64) holds the pixel that lands on page position (x, y).
  BYTE* tile = pdev->reduce_tile;
  std::memset(tile, 0xFF, kReduceTileBytes);
  const LONG rows = src_height < 64 ? src_height : 64;
  for (LONG j = 0; j < rows; ++j) {
    const BYTE* row = BitmapRowAt(bits, row_bytes, h.biHeight, src_top + j);
    BYTE* out = tile + modulo_tile(dst_top + j) * (kReduceTileSize / 8);
    for (LONG i = 0; i < 64; ++i) {
      const LONG column = modulo_tile(dst_left + i);
      const BYTE mask = static_cast<BYTE>(0x80 >> (column % 8));
      if (bit_at(row, row_bytes, src_left + static_cast<long long>(i)) != 0) {
        out[column / 8] |= mask;
      } else {
        out[column / 8] &= static_cast<BYTE>(~mask);
      }
    }
  }

  DLBRUSH brush{};
  brush.wKind = 3;
  brush.dwForeColor = attrib.dwColor1;
  brush.dwBackColor = attrib.dwColor2;
  brush.wBitsPerDot = 1;
  brush.wPatternSize = static_cast<WORD>(kReduceTileSize);
  brush.pBits = tile;
  AdjustAttribColors(ctx, pdev, &attrib, &brush, nullptr);
  const DLRECT rect = {dst_left, dst_top, dst_left + dst_width, dst_top + dst_height};
  dl<PFN_DlFillRect>(ctx, DL_SLOT_FILLRECT)(pdev->back_end, &rect, &brush, &attrib, clip);
  return 1;
}

namespace {

// The 24-bit piece as a 1-bit image: colour A (the first seen) sets its bit, colour B (the next
// different one) leaves it clear. Sent as a pattern fill or a 1-bit image; 0 when a third colour
// or a lack of memory leaves it to the image path.
INT two_colour(DRIVER_CONTEXT* ctx, PDEV* pdev, HDLCLIP clip, LONG dst_left, LONG dst_top, LONG width, LONG height,
               LONG src_left, LONG src_top, DWORD rop, const BITMAPINFO* description, const BYTE* bits,
               const DLBRUSH* brush, DLATTRIB* attrib) {
  const BITMAPINFOHEADER& h = description->bmiHeader;
  if (h.biCompression != BI_RGB || !inside(h, src_left, src_top, width, height)) return 0;
  const DWORD source_row = BitmapRowBytes(24, h.biWidth);
  const DWORD out_row = BitmapRowBytes(1, width);
  if (source_row == 0 || out_row == 0) return 0;
  BYTE* out = BitmapAlloc(1, width, height);
  if (out == nullptr) return 0;

  BYTE a[3] = {};
  BYTE b[3] = {};
  bool have_a = false;
  bool have_b = false;
  for (LONG y = 0; y < height; ++y) {
    const BYTE* row = BitmapRowAt(bits, source_row, h.biHeight, src_top + y) + static_cast<SIZE_T>(src_left) * 3;
    BYTE* dest = BitmapRowAt(out, out_row, height, y);
    std::memset(dest, 0, out_row);
    for (LONG x = 0; x < width; ++x) {
      const BYTE* p = row + static_cast<SIZE_T>(x) * 3;
      if (!have_a) {
        std::memcpy(a, p, 3);
        have_a = true;
      }
      if (std::memcmp(p, a, 3) == 0) {
        dest[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        continue;
      }
      if (!have_b) {
        std::memcpy(b, p, 3);
        have_b = true;
      }
      if (std::memcmp(p, b, 3) != 0) {
        GfMemFree(out);
        return 0;
      }
    }
  }

  // Header and two entries. The entries keep the pixels' own byte order (blue, green, red),
  // which is the order of a colour-table entry.
  auto* info = static_cast<BITMAPINFO*>(GfMemAlloc(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD)));
  if (info == nullptr) {
    GfMemFree(out);
    return 0;
  }
  const DWORD image_size = static_cast<DWORD>(width) * static_cast<DWORD>(height);
  info->bmiHeader = {40, width, height, 1, 1, BI_RGB, image_size, 0, 0, 2, 0};
  RGBQUAD* table = info->bmiColors;
  table[0] = RGBQUAD{b[0], b[1], b[2], 0};
  table[1] = RGBQUAD{a[0], a[1], a[2], 0};

  if (BitmapTryPattern(ctx, pdev, clip, dst_left, dst_top, width, height, 0, 0, width, height, rop, info, out) == 0) {
    DLBITMAPINFO blt{};
    blt.ulUserData = reinterpret_cast<ULONG_PTR>(pdev);
    blt.pfnRowCallback = ColorTableCallback;
    blt.dwRop = rop;
    blt.lSrcX = 0;
    blt.lSrcY = 0;
    blt.dwSrcWidth = static_cast<DWORD>(width);
    blt.dwSrcHeight = static_cast<DWORD>(height);
    blt.lDstX = dst_left;
    blt.lDstY = dst_top;
    blt.dwDstWidth = static_cast<DWORD>(width);
    blt.dwDstHeight = static_cast<DWORD>(height);
    blt.wSmoothTolerance = pdev->devmode.dmp1014;
    // The back end keeps its status in its handle; the piece counts as sent either way.
    dl<PFN_DlStretchBlt>(ctx, DL_SLOT_STRETCHBLT)(pdev->back_end, &blt, info, out, brush, attrib, clip);
  }
  GfMemFree(out);
  GfMemFree(info);
  return 1;
}

}  // namespace

INT BitmapTryReduce(DRIVER_CONTEXT* ctx, PDEV* pdev, HDLCLIP clip, LONG dst_left, LONG dst_top, LONG dst_width,
                    LONG dst_height, LONG src_left, LONG src_top, LONG src_width, LONG src_height, DWORD rop,
                    const BITMAPINFO* description, const BYTE* bits, const DLBRUSH* brush, DLATTRIB* attrib) {
  if (ctx == nullptr || pdev == nullptr || description == nullptr || bits == nullptr) return 0;
  const DWORD switches = ctx->device_data != nullptr ? ctx->device_data->rendering_switches : 0;
  const bool enabled = (switches & rendering_switch::kReduceFastPath) != 0 || pdev->devmode.dmp1012[1] != 0;
  if (!enabled || pdev->reduce_tile == nullptr) return 0;
  if (dst_width != src_width || dst_height != src_height) return 0;
  switch (description->bmiHeader.biBitCount) {
    case 1:
      return BitmapTryPattern(ctx, pdev, clip, dst_left, dst_top, dst_width, dst_height, src_left, src_top, src_width,
                              src_height, rop, description, bits);
    case 24:
      return two_colour(ctx, pdev, clip, dst_left, dst_top, src_width, src_height, src_left, src_top, rop, description,
                        bits, brush, attrib);
    default:
      return 0;
  }
}

INT IsThinBitmap(DRIVER_CONTEXT* ctx, PDEV* pdev, LONG width, LONG height) {
  if (ctx == nullptr || pdev == nullptr || ctx->device_data == nullptr) return 0;
  if ((ctx->device_data->rendering_switches & rendering_switch::kThinMark) == 0) return 0;
  const SHORT rotation = pdev->job.rotation;
  if ((rotation == 0 || rotation == 180) && width <= 1 && height > 1) return 1;
  if ((rotation == 90 || rotation == 270) && height <= 1 && width > 1) return 2;
  return 0;
}
