// Reading DIBs of every depth into 32-bit dots.
#include "gdi/dib.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace winplat::gdi {

namespace {

// The header's copy plus where a packed DIB's colour table or masks begin and how many bytes of
// them come before its bits. table_bytes stays 0 for 24-bit images, for BI_RGB 16- and 32-bit
// images, and for masks held inside a longer header.
struct Layout {
  BITMAPINFOHEADER header;
  const BYTE* table = nullptr;  // colour table or masks
  std::size_t table_bytes = 0;
};

// Checks the header and works out the layout used by decode_dib and decode_packed_dib. It gives
// nullopt for a null pointer, a short header, a width of zero or less, a height of zero, a
// compression that does not suit the depth, or any unlisted bit count.
std::optional<Layout> layout_of(const BITMAPINFO* info) {
  if (info == nullptr) return std::nullopt;
  Layout layout;
  std::memcpy(&layout.header, &info->bmiHeader, sizeof(BITMAPINFOHEADER));
  const BITMAPINFOHEADER& h = layout.header;
  // LONG's minimum is refused because negating it for a top-down height would overflow.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biHeight == std::numeric_limits<LONG>::min()) {
    return std::nullopt;
  }
  const LONG height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // At most 2^26 dots, for example 8192 by 8192. The product is taken in 64 bits so a huge width
  // times height cannot wrap before the check.
  if (static_cast<std::uint64_t>(h.biWidth) * static_cast<std::uint64_t>(height) > (1u << 26)) return std::nullopt;
  const auto* base = reinterpret_cast<const BYTE*>(info);
  switch (h.biBitCount) {
    case 1:
    case 4:
    case 8: {
      if (h.biCompression != BI_RGB) return std::nullopt;
      const DWORD most = 1u << h.biBitCount;
      // A biClrUsed of 0, or one above what the depth allows, means the full table: 8 bits gives
      // 256 entries, which is 1024 bytes.
      const DWORD used = h.biClrUsed == 0 || h.biClrUsed > most ? most : h.biClrUsed;
      layout.table = base + h.biSize;
      layout.table_bytes = used * sizeof(RGBQUAD);
      break;
    }
    case 16:
    case 32:
      if (h.biCompression == BI_BITFIELDS) {
        // Masks follow a plain header; longer headers hold them at its end.
        layout.table = base + (h.biSize == sizeof(BITMAPINFOHEADER) ? h.biSize : sizeof(BITMAPINFOHEADER));
        // Only a plain 40-byte header is followed by 12 bytes of masks that push the bits along.
        // In a longer header they already lie inside biSize.
        layout.table_bytes = h.biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0;
      } else if (h.biCompression != BI_RGB) {
        return std::nullopt;
      }
      break;
    case 24:
      if (h.biCompression != BI_RGB) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  return layout;
}

// A mask's field scaled to 0..255.
BYTE field(DWORD value, DWORD mask) {
  // A zero mask gives 0 here; without this check the shift loop below would never stop.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const DWORD top = mask >> shift;
  // Example: the 5-bit green mask 0x03E0 gives a shift of 5 and a top of 31, so a green of 16
  // becomes 16 * 255 / 31 = 131.
  return static_cast<BYTE>(static_cast<std::uint64_t>((value & mask) >> shift) * 255 / top);
}

// Little-endian read done byte by byte, so p needs no alignment.
DWORD read32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }

}  // namespace

// Turns each pixel into one 0x00RRGGBB dot, with rows top-down whatever order the DIB stores them
// in. bits must hold height rows of stride bytes, as the header says.
std::optional<DecodedDib> decode_dib(const BITMAPINFO* info, const void* bits) {
  const auto layout = layout_of(info);
  if (!layout || bits == nullptr) return std::nullopt;
  const BITMAPINFOHEADER& h = layout->header;
  DecodedDib dib;
  dib.width = h.biWidth;
  dib.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  dib.dots.resize(static_cast<std::size_t>(dib.width) * static_cast<std::size_t>(dib.height));
  // Rows are padded to whole 32-bit words: a 3-dot 24-bit row is (72 + 31) / 32 * 4 = 12 bytes.
  const std::size_t stride = (static_cast<std::size_t>(dib.width) * h.biBitCount + 31) / 32 * 4;
  std::vector<std::uint32_t> table;
  // Only indexed depths build a table. Each RGBQUAD's blue, green and red bytes become 0x00RRGGBB,
  // and its fourth byte is dropped.
  for (std::size_t k = 0; k + 4 <= layout->table_bytes && h.biBitCount <= 8; k += 4) {
    const BYTE* q = layout->table + k;
    table.push_back((static_cast<std::uint32_t>(q[2]) << 16) | (q[1] << 8) | q[0]);
  }
  // Without BI_BITFIELDS, 16-bit dots are 5-5-5 and 32-bit dots are 8-8-8 with the top byte
  // ignored.
  DWORD masks[3] = {0x7C00, 0x03E0, 0x001F};
  if (h.biBitCount == 32) {
    masks[0] = 0xFF0000;
    masks[1] = 0xFF00;
    masks[2] = 0xFF;
  }
  if (h.biCompression == BI_BITFIELDS) {
    const BYTE* m = layout->table;
    for (int k = 0; k < 3; ++k) masks[k] = read32(m + 4 * k);
  }
  const auto* data = static_cast<const BYTE*>(bits);
  for (LONG y = 0; y < dib.height; ++y) {
    // A positive height stores the bottom row first, so output row 0 comes from the last stored
    // row.
    const LONG source_row = h.biHeight > 0 ? dib.height - 1 - y : y;
    const BYTE* row = data + static_cast<std::size_t>(source_row) * stride;
    std::uint32_t* out = dib.dots.data() + static_cast<std::size_t>(y) * dib.width;
    for (LONG x = 0; x < dib.width; ++x) {
      std::uint32_t dot = 0;
      switch (h.biBitCount) {
        case 1:
        case 4:
        case 8: {
          const std::size_t bit = static_cast<std::size_t>(x) * h.biBitCount;
          // The leftmost dot sits in the byte's high bits. At 4 bits, x = 3 gives bit 12, byte 1
          // and a shift of 8 - 4 - 4 = 0, which is the low nibble.
          const unsigned index = (row[bit / 8] >> (8 - h.biBitCount - bit % 8)) & ((1u << h.biBitCount) - 1);
          // An index past the table's end reads as black; this happens when biClrUsed is below the
          // depth's maximum.
          dot = index < table.size() ? table[index] : 0;
          break;
        }
        case 16:
        case 32: {
          const DWORD value = h.biBitCount == 16 ? static_cast<DWORD>(row[2 * x] | (row[2 * x + 1] << 8))
                                                 : read32(row + 4 * static_cast<std::size_t>(x));
          dot = (static_cast<std::uint32_t>(field(value, masks[0])) << 16) | (field(value, masks[1]) << 8) |
                field(value, masks[2]);
          break;
        }
        default: {
          // 24-bit dots are stored blue, green, red.
          const BYTE* p = row + 3 * static_cast<std::size_t>(x);
          dot = (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
        }
      }
      out[x] = dot;
    }
  }
  return dib;
}

// A packed DIB is the header, then table_bytes of colours or masks, then the bits. layout_of runs
// here to find that offset, and again inside decode_dib.
std::optional<DecodedDib> decode_packed_dib(const void* packed) {
  const auto* info = static_cast<const BITMAPINFO*>(packed);
  const auto layout = layout_of(info);
  if (!layout) return std::nullopt;
  const BYTE* bits = reinterpret_cast<const BYTE*>(packed) + layout->header.biSize + layout->table_bytes;
  return decode_dib(info, bits);
}

// pixels points into the caller's bits without copying them, so the view is usable only while
// those bits are.
std::optional<DibView> dib_view(const BITMAPINFO* info, const void* bits, UINT first_line, UINT lines) {
  if (info == nullptr || bits == nullptr) return std::nullopt;
  BITMAPINFOHEADER h;
  std::memcpy(&h, &info->bmiHeader, sizeof h);
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biHeight == std::numeric_limits<LONG>::min()) {
    return std::nullopt;
  }
  DibView view;
  view.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  view.bottom_up = h.biHeight > 0;
  const auto* base = reinterpret_cast<const BYTE*>(info);
  const bool rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
  ULONG format = 0;
  switch (h.biBitCount) {
    case 1: format = BMF_1BPP; break;
    case 4: format = h.biCompression == BI_RLE4 ? BMF_4RLE : BMF_4BPP; break;
    case 8: format = h.biCompression == BI_RLE8 ? BMF_8RLE : BMF_8BPP; break;
    case 16: format = BMF_16BPP; break;
    case 24: format = BMF_24BPP; break;
    case 32: format = BMF_32BPP; break;
    default: return std::nullopt;
  }
  // BI_RGB suits any depth. Run-length data must pair BI_RLE8 with 8 bits and BI_RLE4 with a
  // smaller indexed depth, must be bottom-up, and must give biSizeImage. BI_BITFIELDS suits only
  // 16 and 32 bits.
  const bool fits = h.biCompression == BI_RGB || (rle && (h.biBitCount == 8) == (h.biCompression == BI_RLE8) &&
                                                  h.biBitCount <= 8 && view.bottom_up && h.biSizeImage != 0) ||
                    (h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32));
  if (!fits) return std::nullopt;
  if (h.biBitCount <= 8) {
    const DWORD most = 1u << h.biBitCount;
    const DWORD used = h.biClrUsed == 0 || h.biClrUsed > most ? most : h.biClrUsed;
    view.indexed = true;
    for (DWORD k = 0; k < used; ++k) {
      const BYTE* q = base + h.biSize + 4 * k;
      // Each RGBQUAD becomes 0x00BBGGRR: red in the low byte, blue in the third.
      view.colours.push_back(q[2] | (static_cast<ULONG>(q[1]) << 8) | (static_cast<ULONG>(q[0]) << 16));
    }
  } else if (h.biCompression == BI_BITFIELDS) {
    // The masks are read right after the 40-byte part of the header, whatever biSize is, as in
    // layout_of.
    const BYTE* m = base + sizeof(BITMAPINFOHEADER);
    view.form.mode = PAL_BITFIELDS;
    for (int k = 0; k < 3; ++k) view.form.masks[k] = read32(m + 4 * k);
  } else if (h.biBitCount == 16) {
    // 16-bit BI_RGB dots are described as 5-5-5 bitfields.
    view.form = {PAL_BITFIELDS, {0x7C00, 0x03E0, 0x001F}};
  } else {
    view.form.mode = PAL_BGR;
  }
  eng::Pixels& p = view.pixels;
  p.width = h.biWidth;
  p.format = format;
  // Run-length data keeps the whole image and its byte count; first_line and lines are not used.
  if (rle) {
    p.height = static_cast<LONG>(view.height);
    p.data = static_cast<const BYTE*>(bits);
    p.data_bytes = h.biSizeImage;
    return view;
  }
  // Only the lines given are there; the view holds just them.
  const std::int64_t first = std::min<std::int64_t>(first_line, view.height);
  const std::int64_t count = std::min<std::int64_t>(lines, view.height - first);
  if (count <= 0) return std::nullopt;
  const std::int64_t stride = (static_cast<std::int64_t>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
  // The span must fit in a LONG so that delta and the offsets from scan0 cannot overflow.
  if (stride * count > std::numeric_limits<LONG>::max()) return std::nullopt;
  auto* data = static_cast<BYTE*>(const_cast<void*>(bits));
  p.height = static_cast<LONG>(count);
  if (view.bottom_up) {
    p.scan0 = data + (count - 1) * stride;
    p.delta = static_cast<LONG>(-stride);
    view.top = static_cast<LONG>(view.height - first - count);
  } else {
    p.scan0 = data;
    p.delta = static_cast<LONG>(stride);
    view.top = static_cast<LONG>(first);
  }
  return view;
}

// Indexed DIBs get their table converted entry by entry into surface values, 24-bit BGR dots are
// taken as they are, and any other dots are converted from the DIB's form to the surface's.
eng::Colours dib_colours_for_surface(const DibView& dib) {
  eng::Colours colours;
  const eng::PaletteForm surface{PAL_BGR, {}};
  if (dib.indexed) {
    colours.kind = eng::Colours::Kind::Table;
    for (const ULONG c : dib.colours) colours.table.push_back(eng::value_of_rgb(surface, c));
  } else if (dib.form.mode == PAL_BGR && dib.pixels.format == BMF_24BPP) {
    colours.kind = eng::Colours::Kind::Same;
  } else {
    // 32-bit dots leave their fourth byte behind this way too.
    colours.kind = eng::Colours::Kind::Convert;
    colours.from = dib.form;
    colours.to = surface;
  }
  return colours;
}

}  // namespace winplat::gdi
