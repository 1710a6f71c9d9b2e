#include "grback/images/pixel_fetch.h"

#include "grback/images/smoothing.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace pdl {

namespace {

// The longest header form of a device-independent bitmap; a longer biSize is not a bitmap.
constexpr DWORD kLargestHeader = 124;
constexpr DWORD kHeaderSize = sizeof(BITMAPINFOHEADER);
// The three BI_BITFIELDS masks follow the first 40 bytes in every header form: after a
// 40-byte header, and inside the longer ones at the same place.
constexpr DWORD kMasksOffset = kHeaderSize;
constexpr DWORD kMasksSize = 12;

DWORD load_le32(const BYTE* p) {
  return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
}

// ---- Bit fields --------------------------------------------------------------------------------

template <bool Saturate>
inline BYTE field_component(const BitField& field, DWORD pixel) {
  const DWORD value = (((pixel & field.mask) >> field.right_shift) << field.left_shift) & 0xFF;
  if constexpr (Saturate) return value >= field.threshold ? BYTE{0xFF} : static_cast<BYTE>(value);
  return static_cast<BYTE>(value);
}

template <bool Saturate>
inline void convert_fields(const BitFieldConverter& f, DWORD pixel, BYTE* bgr) {
  bgr[0] = field_component<Saturate>(f.blue, pixel);
  bgr[1] = field_component<Saturate>(f.green, pixel);
  bgr[2] = field_component<Saturate>(f.red, pixel);
}

// The 8-8-8 layout of 32-bit pixels: blue, green and red are the pixel's first three bytes.
bool plain_32(const BitFieldConverter& f) {
  return !f.saturate && f.red.mask == 0xFF0000 && f.red.right_shift == 16 && f.red.left_shift == 0 &&
         f.green.mask == 0xFF00 && f.green.right_shift == 8 && f.green.left_shift == 0 && f.blue.mask == 0xFF &&
         f.blue.right_shift == 0 && f.blue.left_shift == 0;
}

// ---- Geometry ------------------------------------------------------------------------------------

struct Step {
  LONGLONG rows;
  LONGLONG columns;
};

Step walk_step(WORD angle) {
  switch (angle) {
    case 90: return {1, 0};
    case 180: return {0, -1};
    case 270: return {-1, 0};
    default: return {0, 1};
  }
}

// Turns a rectangle of an image of width x height into device orientation.
ImageRect turn_to_device(WORD orientation, const ImageRect& r, DWORD width, DWORD height) {
  const LONG right_gap = static_cast<LONG>(width - (r.x + r.width));      // W - (x + w)
  const LONG bottom_gap = static_cast<LONG>(height - (r.y + r.height));   // H - (y + h)
  switch (orientation) {
    case 1: return {r.y, right_gap, r.height, r.width};
    case 2: return {right_gap, bottom_gap, r.width, r.height};
    case 3: return {bottom_gap, r.x, r.height, r.width};
    default: return r;
  }
}

// True when the rectangle is not empty and lies within width x height.
bool inside(const ImageRect& r, DWORD width, DWORD height) {
  return r.width != 0 && r.height != 0 && r.x >= 0 && r.y >= 0 &&
         LONGLONG{r.x} + r.width <= LONGLONG{width} && LONGLONG{r.y} + r.height <= LONGLONG{height};
}

// The image positions are those of the resampled image on the reduce path.
DWORD image_width(const Converter& cv) {
  return cv.reduce ? cv.resampled_width : cv.bitmap_width;
}
DWORD image_height(const Converter& cv) {
  return cv.reduce ? cv.resampled_height : cv.bitmap_height;
}

// Start of bitmap row r, counted from the top.
const BYTE* memory_row(const Converter& cv, LONGLONG r) {
  const SIZE_T stored = cv.bottom_up ? cv.bitmap_height - 1 - static_cast<SIZE_T>(r) : static_cast<SIZE_T>(r);
  return cv.bits + stored * cv.row_stride;
}

// Bytes from one bitmap row to the next one down.
std::ptrdiff_t row_step_down(const Converter& cv) {
  return cv.bottom_up ? -static_cast<std::ptrdiff_t>(cv.row_stride) : static_cast<std::ptrdiff_t>(cv.row_stride);
}

// Calls pixel(row start, column, k) for the count pixels of a walk that begins at image
// row r, column c (positions of the resampled image on the reduce path).
template <class Pixel>
void walk_pixels(const Converter& cv, LONGLONG r, LONGLONG c, Step step, DWORD count, Pixel&& pixel) {
  if (cv.reduce) {
    if (step.rows == 0) {
      const BYTE* row = memory_row(cv, cv.row_index[r]);
      for (DWORD k = 0; k < count; ++k, c += step.columns) pixel(row, cv.column_index[c], k);
    } else {
      const DWORD column = cv.column_index[c];
      for (DWORD k = 0; k < count; ++k, r += step.rows) pixel(memory_row(cv, cv.row_index[r]), column, k);
    }
    return;
  }
  if (step.rows == 0) {
    const BYTE* row = memory_row(cv, r);
    auto column = static_cast<DWORD>(c);
    const auto delta = static_cast<DWORD>(step.columns);  // +1 or -1, wrapping
    for (DWORD k = 0; k < count; ++k, column += delta) pixel(row, column, k);
  } else {
    const BYTE* row = memory_row(cv, r);
    const std::ptrdiff_t delta = step.rows * row_step_down(cv);
    const auto column = static_cast<DWORD>(c);
    for (DWORD k = 0; k < count; ++k) {
      pixel(row, column, k);
      if (k + 1 < count) row += delta;
    }
  }
}

DWORD read16(const BYTE* row, DWORD c) {
  return DWORD{row[2 * SIZE_T{c}]} | DWORD{row[2 * SIZE_T{c} + 1]} << 8;
}

DWORD read32(const BYTE* row, DWORD c) {
  return load_le32(row + 4 * SIZE_T{c});
}

// The 1-bit row under the device-value table: t0 and t1 both nonzero make every pixel 1,
// both zero every pixel 0; t0 zero copies the bits and t1 zero inverts them.
void map_one_bit_row(const Converter& cv, BYTE* out, DWORD count) {
  const BYTE t0 = cv.device_value_table[0];
  const BYTE t1 = cv.device_value_table[1];
  if (t0 == 0 && t1 != 0) return;
  const DWORD full = count / 8;
  const DWORD rest = count % 8;
  const BYTE last_mask = static_cast<BYTE>(0xFF00 >> rest);
  for (DWORD i = 0; i < full; ++i) {
    out[i] = t0 != 0 && t1 != 0 ? 0xFF : t0 == 0 ? 0x00 : static_cast<BYTE>(~out[i]);
  }
  if (rest != 0) {
    BYTE& b = out[full];
    b = t0 != 0 && t1 != 0 ? last_mask : t0 == 0 ? 0x00 : static_cast<BYTE>(~b & last_mask);
  }
}

// The three bytes of a pixel as the low bytes of a word, read without touching a fourth.
static_assert(std::endian::native == std::endian::little, "the 4-byte store puts the first pixel byte first");
inline std::uint32_t load_24(const BYTE* p) {
  std::uint16_t low;
  std::memcpy(&low, p, 2);
  return std::uint32_t{low} | std::uint32_t{p[2]} << 16;
}

// Copies count 3-byte pixels, delta bytes apart from p on, into out one after another. Each
// pixel but the last is read as two loads and written as one 4-byte store, whose fourth byte
// the next pixel overwrites; the last one as 3 bytes, so nothing beyond the pixels is read
// or written.
void copy_walk_24(const BYTE* p, std::ptrdiff_t delta, DWORD count, BYTE* out) {
  for (DWORD k = 1; k < count; ++k, p += delta, out += 3) {
    const std::uint32_t pixel = load_24(p);
    std::memcpy(out, &pixel, 4);
  }
  std::memcpy(out, p, 3);
}

// Writes count pixels of the walk into out, in the output depth.
void fetch_pixels(const Converter& cv, LONGLONG r, LONGLONG c, Step step, DWORD count, BYTE* out) {
  const bool straight = !cv.reduce && step.rows == 0 && step.columns == 1;
  switch (cv.source_depth) {
    case 1: {
      if (straight && c % 8 == 0) {
        std::memcpy(out, memory_row(cv, r) + c / 8, (count + 7) / 8);
        if (count % 8 != 0) out[count / 8] &= static_cast<BYTE>(0xFF00 >> (count % 8));
      } else {
        std::memset(out, 0, (count + 7) / 8);
        walk_pixels(cv, r, c, step, count, [out](const BYTE* row, DWORD x, DWORD k) {
          const BYTE bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
          out[k >> 3] |= static_cast<BYTE>(bit << (7 - (k & 7)));
        });
      }
      if (cv.device_values) map_one_bit_row(cv, out, count);
      break;
    }
    case 4:
      std::memset(out, 0, (count + 1) / 2);
      walk_pixels(cv, r, c, step, count, [out](const BYTE* row, DWORD x, DWORD k) {
        const BYTE index = (row[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0x0F;
        out[k >> 1] |= static_cast<BYTE>(index << ((k & 1) != 0 ? 0 : 4));
      });
      break;
    case 8:
      if (cv.operation == ImageOperation::BitBltEx) {
        const DWORD plane = cv.plane_size;
        walk_pixels(cv, r, c, step, count, [out, plane](const BYTE* row, DWORD x, DWORD k) {
          out[3 * k] = row[x];
          out[3 * k + 1] = row[plane + x];
          out[3 * k + 2] = row[2 * SIZE_T{plane} + x];
        });
      } else if (cv.device_values) {
        const BYTE* table = cv.device_value_table;
        walk_pixels(cv, r, c, step, count,
                    [out, table](const BYTE* row, DWORD x, DWORD k) { out[k] = table[row[x]]; });
      } else if (straight) {
        std::memcpy(out, memory_row(cv, r) + c, count);
      } else {
        walk_pixels(cv, r, c, step, count, [out](const BYTE* row, DWORD x, DWORD k) { out[k] = row[x]; });
      }
      break;
    case 16: {
      const BitFieldConverter f = cv.fields;
      if (f.saturate) {
        walk_pixels(cv, r, c, step, count,
                    [out, &f](const BYTE* row, DWORD x, DWORD k) { convert_fields<true>(f, read16(row, x), out + 3 * k); });
      } else {
        walk_pixels(cv, r, c, step, count, [out, &f](const BYTE* row, DWORD x, DWORD k) {
          convert_fields<false>(f, read16(row, x), out + 3 * k);
        });
      }
      break;
    }
    case 24:
      if (straight) {
        std::memcpy(out, memory_row(cv, r) + 3 * c, 3 * SIZE_T{count});
      } else if (!cv.reduce) {
        copy_walk_24(memory_row(cv, r) + 3 * c,
                     step.rows != 0 ? step.rows * row_step_down(cv) : 3 * static_cast<std::ptrdiff_t>(step.columns), count,
                     out);
      } else {
        walk_pixels(cv, r, c, step, count, [out](const BYTE* row, DWORD x, DWORD k) {
          const BYTE* p = row + 3 * SIZE_T{x};
          out[3 * k] = p[0];
          out[3 * k + 1] = p[1];
          out[3 * k + 2] = p[2];
        });
      }
      break;
    case 32: {
      const BitFieldConverter f = cv.fields;
      if (plain_32(f)) {
        walk_pixels(cv, r, c, step, count, [out](const BYTE* row, DWORD x, DWORD k) {
          const BYTE* p = row + 4 * SIZE_T{x};
          out[3 * k] = p[0];
          out[3 * k + 1] = p[1];
          out[3 * k + 2] = p[2];
        });
      } else if (f.saturate) {
        walk_pixels(cv, r, c, step, count,
                    [out, &f](const BYTE* row, DWORD x, DWORD k) { convert_fields<true>(f, read32(row, x), out + 3 * k); });
      } else {
        walk_pixels(cv, r, c, step, count, [out, &f](const BYTE* row, DWORD x, DWORD k) {
          convert_fields<false>(f, read32(row, x), out + 3 * k);
        });
      }
      break;
    }
    default:
      break;
  }
}

// Converts one pixel of a 16-, 24- or 32-bit bitmap row to blue, green, red.
void convert_pixel(const Converter& cv, const BYTE* row, DWORD x, BYTE* out) {
  switch (cv.source_depth) {
    case 16: convert_bit_field_pixel(cv.fields, read16(row, x), out); break;
    case 32: convert_bit_field_pixel(cv.fields, read32(row, x), out); break;
    default: {
      const BYTE* p = row + 3 * SIZE_T{x};
      out[0] = p[0];
      out[1] = p[1];
      out[2] = p[2];
      break;
    }
  }
}

// ---- Set-up ------------------------------------------------------------------------------------

// The colour table of the source's own entries (4 bytes each), or NULL.
struct SourceTable {
  const BYTE* entries = nullptr;
  DWORD count = 0;
};

ConvertResult read_dib(const ConverterRequest& rq, Converter& cv, SourceTable& table) {
  if (rq.info == nullptr || rq.bits == nullptr) return ConvertResult::BadSource;
  if (rq.info_size != kLengthUnknown && rq.info_size < kHeaderSize) return ConvertResult::BadSource;
  const BITMAPINFOHEADER& h = rq.info->bmiHeader;
  if (h.biSize < kHeaderSize || h.biSize > kLargestHeader) return ConvertResult::BadSource;
  if (rq.info_size != kLengthUnknown && rq.info_size < h.biSize) return ConvertResult::BadSource;
  if (h.biWidth <= 0 || h.biHeight == 0) return ConvertResult::BadSource;
  const WORD depth = h.biBitCount;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) {
    return ConvertResult::BadSource;
  }
  const auto* bytes = reinterpret_cast<const BYTE*>(rq.info);
  if (depth == 16 || depth == 32) {
    DWORD masks[3] = {0, 0, 0};
    if (h.biCompression == BI_BITFIELDS) {
      if (rq.info_size != kLengthUnknown && rq.info_size < kMasksOffset + kMasksSize) return ConvertResult::BadSource;
      for (int i = 0; i < 3; ++i) masks[i] = load_le32(bytes + kMasksOffset + 4 * i);
    }
    if (!make_bit_field_converter(depth, h.biCompression, masks, cv.fields)) return ConvertResult::BadSource;
  } else if (h.biCompression != BI_RGB) {
    return ConvertResult::BadSource;  // run-length and other coded bits are not rows of pixels
  }
  if (depth <= 8) {
    // Never more entries than the depth has colours: the table has room for no more.
    const DWORD full = DWORD{1} << depth;
    table.count = h.biClrUsed != 0 && h.biClrUsed < full ? h.biClrUsed : full;
    table.entries = bytes + h.biSize;
    if (rq.info_size != kLengthUnknown && rq.info_size - h.biSize < SIZE_T{table.count} * 4) {
      return ConvertResult::BadSource;
    }
  }
  cv.source_depth = depth;
  cv.output_depth = depth == 16 || depth == 32 ? 24 : depth;
  cv.bitmap_width = static_cast<DWORD>(h.biWidth);
  cv.bottom_up = h.biHeight > 0;
  cv.bitmap_height = h.biHeight > 0 ? static_cast<DWORD>(h.biHeight) : static_cast<DWORD>(-LONGLONG{h.biHeight});
  const ULONGLONG stride = (ULONGLONG{depth} * cv.bitmap_width + 31) / 32 * 4;
  if (stride > static_cast<ULONGLONG>(PTRDIFF_MAX) / cv.bitmap_height) return ConvertResult::BadSource;
  cv.row_stride = static_cast<SIZE_T>(stride);
  if (rq.bits_size != kLengthUnknown && rq.bits_size < stride * cv.bitmap_height) return ConvertResult::BadSource;
  cv.bits = rq.bits;
  return ConvertResult::Ok;
}

ConvertResult read_planes(const ConverterRequest& rq, Converter& cv) {
  const DLSRCBITMAP* s = rq.planes;
  if (s == nullptr || s->pBits == nullptr || s->dwWidth == 0 || s->dwHeight == 0) return ConvertResult::BadSource;
  ULONGLONG row_bytes = 0;
  ULONGLONG stride = s->dwRowSize;
  switch (s->wBitsPerPixel) {
    case 1: row_bytes = (ULONGLONG{s->dwWidth} + 7) / 8; break;
    case 8: row_bytes = s->dwWidth; stride *= 3; break;
    case 24: row_bytes = 3 * ULONGLONG{s->dwWidth}; break;
    default: return ConvertResult::BadSource;
  }
  if (s->dwRowSize < row_bytes) return ConvertResult::BadSource;
  if (stride > static_cast<ULONGLONG>(PTRDIFF_MAX) / s->dwHeight) return ConvertResult::BadSource;
  if (rq.bits_size != kLengthUnknown && rq.bits_size < stride * s->dwHeight) return ConvertResult::BadSource;
  cv.source_depth = s->wBitsPerPixel;
  cv.output_depth = s->wBitsPerPixel == 1 ? 1 : 24;
  cv.bitmap_width = s->dwWidth;
  cv.bitmap_height = s->dwHeight;
  cv.bottom_up = false;
  cv.row_stride = static_cast<SIZE_T>(stride);
  cv.plane_size = s->dwRowSize;
  cv.bits = s->pBits;
  return ConvertResult::Ok;
}

// The call's colour table and, for mode bit 7, the device-value table.
void build_tables(const ConverterRequest& rq, Converter& cv, const SourceTable& source) {
  if (cv.operation == ImageOperation::BitBltEx) {
    if (cv.source_depth != 1 || (rq.image_mode & kImageModeDeviceValues) != 0) return;
    // Colour 1 and colour 2 (0x00BBGGRR) as blue, green, red.
    const DWORD colours[2] = {rq.colour1, rq.colour2};
    for (int n = 0; n < 2; ++n) {
      cv.colour_table[3 * n] = static_cast<BYTE>(colours[n] >> 16);
      cv.colour_table[3 * n + 1] = static_cast<BYTE>(colours[n] >> 8);
      cv.colour_table[3 * n + 2] = static_cast<BYTE>(colours[n]);
    }
    cv.colour_entries = 2;
    cv.colour_table_size = 6;
    return;
  }
  if (cv.source_depth > 8) return;
  cv.colour_entries = source.count;
  cv.colour_table_size = 3 * (DWORD{1} << cv.source_depth);
  if (cv.callback != nullptr) {
    cv.callback(cv.user_data, source.count, reinterpret_cast<ULONG_PTR>(source.entries),
                reinterpret_cast<ULONG_PTR>(cv.colour_table), rq.image_mode);
  } else {
    for (DWORD n = 0; n < source.count; ++n) {
      cv.colour_table[3 * n] = source.entries[4 * n];
      cv.colour_table[3 * n + 1] = source.entries[4 * n + 1];
      cv.colour_table[3 * n + 2] = source.entries[4 * n + 2];
    }
  }
  if ((rq.image_mode & kImageModeDeviceValues) == 0) return;
  if (cv.source_depth == 8) {
    for (int n = 0; n < 256; ++n) cv.device_value_table[n] = cv.colour_table[3 * n];
    cv.device_values = true;
  } else if (cv.source_depth == 1) {
    // The bitmap's own blue bytes, before any conversion; an entry the bitmap does not
    // declare counts as black.
    for (DWORD n = 0; n < 2; ++n) cv.device_value_table[n] = n < source.count ? source.entries[4 * n] : 0;
    cv.device_values = true;
  }
  // The objects carry no table; 4-bit indices go out unmapped.
  cv.colour_table_size = 0;
}

void* allocate(const Converter& cv, DWORD n) {
  void* p = pool_allocate(cv.pool, n);
  if (p != nullptr) std::memset(p, 0, n);
  return p;
}

ConvertResult allocate_buffers(Converter& cv) {
  const ULONGLONG l = cv.row_bytes;
  switch (cv.sink) {
    case RowSink::RowCoder: {
      const ULONGLONG code = l + l / 9 + 6;
      if (code > 0xFFFFFFFF) return ConvertResult::NoMemory;
      cv.code_buffer_size = static_cast<DWORD>(code);
      cv.row = static_cast<BYTE*>(allocate(cv, cv.row_bytes));
      cv.scratch = static_cast<BYTE*>(allocate(cv, cv.row_bytes));
      cv.code_buffer = static_cast<BYTE*>(allocate(cv, cv.code_buffer_size));
      if (cv.row == nullptr || cv.scratch == nullptr || cv.code_buffer == nullptr) return ConvertResult::NoMemory;
      break;
    }
    case RowSink::BlockCodec:
      if (4 * l > 0xFFFFFFFF) return ConvertResult::NoMemory;
      cv.code_buffer_size = static_cast<DWORD>(4 * l);
      cv.pair = static_cast<BYTE*>(allocate(cv, static_cast<DWORD>(2 * l)));
      cv.code_buffer = static_cast<BYTE*>(allocate(cv, cv.code_buffer_size));
      if (cv.pair == nullptr || cv.code_buffer == nullptr) return ConvertResult::NoMemory;
      break;
    case RowSink::Jpeg:
      break;
  }
  if (cv.reduce && cv.sink != RowSink::Jpeg) {
    cv.column_index = static_cast<DWORD*>(allocate(cv, cv.resampled_width * sizeof(DWORD)));
    cv.row_index = static_cast<DWORD*>(allocate(cv, cv.resampled_height * sizeof(DWORD)));
    if (cv.column_index == nullptr || cv.row_index == nullptr) return ConvertResult::NoMemory;
    build_index_table(cv.source.width, static_cast<DWORD>(cv.source.x), cv.resampled_width, cv.column_index);
    build_index_table(cv.source.height, static_cast<DWORD>(cv.source.y), cv.resampled_height, cv.row_index);
  }
  return ConvertResult::Ok;
}

ConvertResult setup(Converter& cv, const ConverterRequest& rq) {
  if (rq.call == nullptr || rq.orientation > 3 || rq.pool == 0) return ConvertResult::BadSource;
  cv.operation = rq.operation;
  cv.sink = rq.sink;
  cv.pool = rq.pool;
  cv.image_mode = rq.image_mode;
  cv.callback = rq.call->pfnRowCallback;
  cv.user_data = rq.call->ulUserData;
  cv.tolerance = rq.call->wSmoothTolerance;

  SourceTable table;
  const ConvertResult read = rq.operation == ImageOperation::StretchBlt ? read_dib(rq, cv, table) : read_planes(rq, cv);
  if (read != ConvertResult::Ok) return read;
  // The JPEG paths take only pixels of 16 bits and more.
  if (rq.sink == RowSink::Jpeg && (rq.operation != ImageOperation::StretchBlt || cv.source_depth < 16)) {
    return ConvertResult::BadSource;
  }

  cv.source = {rq.call->lSrcX, rq.call->lSrcY, rq.call->dwSrcWidth, rq.call->dwSrcHeight};
  if (!inside(cv.source, cv.bitmap_width, cv.bitmap_height)) return ConvertResult::BadSource;

  cv.placement = static_cast<WORD>(rq.orientation * 90);
  const bool turned = rq.orientation == 1 || rq.orientation == 3;
  if (rq.reduce) {
    if (rq.resampled.width == 0 || rq.resampled.height == 0 || rq.resampled.width > kMaxImageExtent ||
        rq.resampled.height > kMaxImageExtent) {
      return ConvertResult::BadSource;
    }
    cv.reduce = true;
    cv.resampled_width = turned ? rq.resampled.height : rq.resampled.width;
    cv.resampled_height = turned ? rq.resampled.width : rq.resampled.height;
    cv.device_source = {0, 0, rq.resampled.width, rq.resampled.height};
  } else {
    cv.device_source = turn_to_device(rq.orientation, cv.source, cv.bitmap_width, cv.bitmap_height);
  }

  // Mode bit 4 turns the walk only for images one pixel wide in device orientation, where a
  // fetched row is a single pixel; on wider images the turned walk would not be a row.
  const bool turn_walk = (rq.image_mode & kImageModeTurnWalk) != 0 && cv.device_source.width == 1;
  cv.walk = turn_walk ? static_cast<WORD>((cv.placement + 90) % 360) : cv.placement;
  cv.row_length = cv.walk == cv.placement ? cv.device_source.width : cv.device_source.height;
  if (cv.row_length > kMaxImageExtent || cv.device_source.width > kMaxImageExtent) return ConvertResult::BadSource;
  const DWORD padding = rq.operation == ImageOperation::StretchBlt ? 4 : 2;
  const DWORD packed = (cv.row_length * cv.output_depth + 7) / 8;
  cv.row_bytes = (packed + padding - 1) / padding * padding;

  cv.smooth = cv.tolerance != 0 && cv.output_depth == 24 &&
              !(rq.operation == ImageOperation::BitBltEx && cv.source_depth == 8);

  build_tables(rq, cv, table);
  return allocate_buffers(cv);
}

}  // namespace

// ---- Bit fields --------------------------------------------------------------------------------

BitField make_bit_field(DWORD mask, WORD depth) {
  const DWORD pixel_bits = depth >= 32 ? 0xFFFFFFFF : (DWORD{1} << depth) - 1;
  mask &= pixel_bits;
  if (mask == 0) return {0, 0, 0, 511};  // never saturated: the component stays 0
  DWORD right = static_cast<DWORD>(std::countr_zero(mask));
  const DWORD width = static_cast<DWORD>(std::countr_one(mask >> right));
  if (width < 8) {
    const DWORD left = 8 - width;
    return {mask, static_cast<BYTE>(right), static_cast<BYTE>(left), static_cast<WORD>((255u >> left) << left)};
  }
  right += width - 8;
  return {mask, static_cast<BYTE>(right), 0, 511};
}

bool make_bit_field_converter(WORD depth, DWORD compression, const DWORD* masks, BitFieldConverter& converter) {
  if (depth != 16 && depth != 32) return false;
  if (compression == BI_RGB) {
    if (depth == 16) {
      converter = {{0x7C00, 10, 3, 248}, {0x03E0, 5, 3, 248}, {0x001F, 0, 3, 248}, true};
    } else {
      converter = {{0xFF0000, 16, 0, 255}, {0x00FF00, 8, 0, 255}, {0x0000FF, 0, 0, 255}, false};
    }
    return true;
  }
  if (compression != BI_BITFIELDS || masks == nullptr) return false;
  converter.red = make_bit_field(masks[0], depth);
  converter.green = make_bit_field(masks[1], depth);
  converter.blue = make_bit_field(masks[2], depth);
  converter.saturate = depth == 16;
  return true;
}

void convert_bit_field_pixel(const BitFieldConverter& converter, DWORD pixel, BYTE* bgr) {
  if (converter.saturate) {
    convert_fields<true>(converter, pixel, bgr);
  } else {
    convert_fields<false>(converter, pixel, bgr);
  }
}

// ---- The converter ---------------------------------------------------------------------------

ConvertResult converter_setup(Converter& converter, const ConverterRequest& request) {
  std::memset(static_cast<void*>(&converter), 0, sizeof converter);
  const ConvertResult result = setup(converter, request);
  if (result != ConvertResult::Ok) converter_release(converter);
  return result;
}

void converter_release(Converter& converter) {
  auto release = [](auto*& p) {
    if (p != nullptr) pool_free(p);
    p = nullptr;
  };
  release(converter.row);
  release(converter.scratch);
  release(converter.pair);
  release(converter.code_buffer);
  release(converter.column_index);
  release(converter.row_index);
}

namespace {

// The walk of one device row: its first pixel in the image and the step from pixel to pixel.
struct RowWalk {
  LONGLONG r;
  LONGLONG c;
  Step step;
};

// False when a pixel of the row would lie outside the image (or the resampled image).
bool locate_row(const Converter& cv, LONG device_row, LONG first_column, DWORD count, RowWalk& walk) {
  const LONGLONG w = image_width(cv);
  const LONGLONG h = image_height(cv);
  const LONGLONG i = device_row;
  const LONGLONG x = first_column;
  LONGLONG r = 0;
  LONGLONG c = 0;
  switch (cv.placement) {
    case 90: r = x; c = w - 1 - i; break;
    case 180: r = h - 1 - i; c = w - 1 - x; break;
    case 270: r = h - 1 - x; c = i; break;
    default: r = i; c = x; break;
  }
  const Step step = walk_step(cv.walk);
  const LONGLONG last_r = r + step.rows * (count - 1);
  const LONGLONG last_c = c + step.columns * (count - 1);
  if (r < 0 || r >= h || c < 0 || c >= w || last_r < 0 || last_r >= h || last_c < 0 || last_c >= w) return false;
  walk = {r, c, step};
  return true;
}

// What follows the fetch of a row: the zero padding, then for 3-byte pixels the smoothing
// and the row callback.
void finish_row(Converter& cv, BYTE* out, DWORD count) {
  const DWORD written = static_cast<DWORD>((ULONGLONG{count} * cv.output_depth + 7) / 8);
  std::memset(out + written, 0, cv.row_bytes - written);
  if (cv.output_depth == 24) {
    if (cv.smooth) ImgRowSmooth(out, static_cast<WORD>(count), cv.tolerance);
    if (cv.callback != nullptr) {
      cv.callback(cv.user_data, reinterpret_cast<ULONG_PTR>(out), count, 24, cv.image_mode);
    }
  }
}

// Two walks down neighbouring columns: the pixel of each row goes to out0 and its neighbour
// `beside` (3 or -3 bytes away) to out1, so each bitmap row is visited once for both.
void copy_walk_24_pair(const BYTE* p, std::ptrdiff_t beside, std::ptrdiff_t delta, DWORD count, BYTE* out0,
                       BYTE* out1) {
  for (DWORD k = 1; k < count; ++k, p += delta, out0 += 3, out1 += 3) {
    const std::uint32_t pixel0 = load_24(p);
    const std::uint32_t pixel1 = load_24(p + beside);
    std::memcpy(out0, &pixel0, 4);
    std::memcpy(out1, &pixel1, 4);
  }
  std::memcpy(out0, p, 3);
  std::memcpy(out1, p + beside, 3);
}

}  // namespace

BYTE* converter_fetch_row(Converter& cv, LONG device_row, LONG first_column, DWORD count, int half) {
  BYTE* out = nullptr;
  if (cv.sink == RowSink::RowCoder) {
    out = cv.row;
  } else if (cv.sink == RowSink::BlockCodec && cv.pair != nullptr) {
    out = cv.pair + (half != 0 ? cv.row_bytes : 0);
  }
  if (out == nullptr || count == 0 || count > cv.row_length) return nullptr;

  RowWalk walk{};
  if (!locate_row(cv, device_row, first_column, count, walk)) return nullptr;
  fetch_pixels(cv, walk.r, walk.c, walk.step, count, out);
  finish_row(cv, out, count);
  return out;
}

bool converter_fetch_pair(Converter& cv, LONG device_row, LONG first_column, DWORD count) {
  RowWalk first{};
  RowWalk second{};
  // 24-bit rows that walk down two neighbouring columns of the bitmap (a turned page) are
  // fetched together; the rows are finished in their order afterwards, which leaves the same
  // rows and calls the callback in the same order as two single fetches.
  const bool together = cv.sink == RowSink::BlockCodec && cv.pair != nullptr && count != 0 &&
                        count <= cv.row_length && cv.source_depth == 24 && !cv.reduce &&
                        locate_row(cv, device_row, first_column, count, first) &&
                        locate_row(cv, device_row + 1, first_column, count, second) && first.step.rows != 0 &&
                        second.r == first.r && (second.c == first.c + 1 || second.c == first.c - 1);
  if (!together) {
    return converter_fetch_row(cv, device_row, first_column, count, 0) != nullptr &&
           converter_fetch_row(cv, device_row + 1, first_column, count, 1) != nullptr;
  }
  BYTE* out0 = cv.pair;
  BYTE* out1 = cv.pair + cv.row_bytes;
  copy_walk_24_pair(memory_row(cv, first.r) + 3 * first.c, 3 * (second.c - first.c),
                    first.step.rows * row_step_down(cv), count, out0, out1);
  finish_row(cv, out0, count);
  finish_row(cv, out1, count);
  return true;
}

bool store_colour_table(const Converter& converter, const BlockTarget& target, DataBlock*& list) {
  list = nullptr;
  if (converter.colour_table_size == 0) return true;
  return append_block(target, converter.colour_table, converter.colour_table_size, list) != nullptr;
}

// ---- JPEG paths -------------------------------------------------------------------------------

bool jpeg_strip_rect(const Converter& cv, const ImageRect& strip, ImageRect& rect) {
  const DWORD w = image_width(cv);
  const DWORD h = image_height(cv);
  // The strip must lie within the turned image before it is turned back.
  const bool turned = cv.placement == 90 || cv.placement == 270;
  if (!inside(strip, turned ? h : w, turned ? w : h)) return false;
  if (strip.width > kMaxImageExtent || strip.height > kMaxImageExtent) return false;
  const auto W = static_cast<LONG>(w);
  const auto H = static_cast<LONG>(h);
  const auto sw = static_cast<LONG>(strip.width);
  const auto sh = static_cast<LONG>(strip.height);
  switch (cv.placement) {
    case 90: rect = {W - strip.y - sh, strip.x, strip.height, strip.width}; break;
    case 180: rect = {W - strip.x - sw, H - strip.y - sh, strip.width, strip.height}; break;
    case 270: rect = {strip.y, H - strip.x - sw, strip.height, strip.width}; break;
    default: rect = strip; break;
  }
  return true;
}

bool fill_jpeg_strip(Converter& cv, const ImageRect& strip, BYTE* image) {
  ImageRect rect{};
  if (cv.sink != RowSink::Jpeg || image == nullptr || !jpeg_strip_rect(cv, strip, rect)) return false;
  const DWORD row_size = jpeg_strip_row_size(rect.width);
  for (DWORD k = 0; k < rect.height; ++k) {
    BYTE* out = image + SIZE_T{row_size} * k;
    // The buffer is bottom-up: its first row is the rectangle's bottom row.
    const LONGLONG r = LONGLONG{rect.y} + rect.height - 1 - k;
    if (cv.reduce) {
      // The first source pixel of each group.
      const BYTE* row = memory_row(cv, cv.source.y + r * cv.source.height / cv.resampled_height);
      for (DWORD j = 0; j < rect.width; ++j) {
        const LONGLONG c = LONGLONG{rect.x} + j;
        convert_pixel(cv, row, static_cast<DWORD>(cv.source.x + c * cv.source.width / cv.resampled_width), out + 3 * j);
      }
    } else {
      const BYTE* row = memory_row(cv, r);
      if (cv.source_depth == 24) {
        std::memcpy(out, row + 3 * SIZE_T(rect.x), 3 * SIZE_T{rect.width});
      } else {
        for (DWORD j = 0; j < rect.width; ++j) convert_pixel(cv, row, static_cast<DWORD>(rect.x) + j, out + 3 * j);
      }
    }
    std::memset(out + 3 * SIZE_T{rect.width}, 0, row_size - 3 * rect.width);
    if (cv.callback != nullptr) cv.callback(cv.user_data, reinterpret_cast<ULONG_PTR>(out), rect.width, 24, 0);
  }
  return true;
}

BYTE* make_jpeg_strip(Converter& cv, const ImageRect& strip, DWORD* width, DWORD* height) {
  ImageRect rect{};
  if (cv.sink != RowSink::Jpeg || !jpeg_strip_rect(cv, strip, rect)) return nullptr;
  const ULONGLONG size = ULONGLONG{jpeg_strip_row_size(rect.width)} * rect.height;
  if (size > 0xFFFFFFFF) return nullptr;
  auto* image = static_cast<BYTE*>(pool_allocate(cv.pool, static_cast<DWORD>(size)));
  if (image == nullptr) return nullptr;
  fill_jpeg_strip(cv, strip, image);
  if (width != nullptr) *width = rect.width;
  if (height != nullptr) *height = rect.height;
  return image;
}

}  // namespace pdl
