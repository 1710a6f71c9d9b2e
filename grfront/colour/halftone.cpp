// Driver halftoning: the decision, the source decoding and resampling, the error diffusion
// and the pattern dither.
#include "grfront/colour/halftone.h"

#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"

#include <algorithm>
#include <cstring>

namespace {

// The converted image and its bits, as the process's last conversion holds them.
struct HALFTONE_RESULT {
  BITMAPINFO* info;
  BYTE* bits;
};

DWORD g_seed = 1;
HALFTONE_RESULT* g_last = nullptr;

constexpr int kColourPlanes = 3;
constexpr int kGreyPlane = 3;
constexpr int kGreyPattern24 = 24;

// Threshold matrices of the error diffusion, one per plane: row = output row mod 8, column =
// (output column + 4) mod 8. Rows 4 to 7 repeat rows 0 to 3.
constexpr BYTE kThreshold[4][4][8] = {
    {{124, 128, 140, 136, 134, 122, 114, 116},
     {132, 120, 112, 118, 126, 130, 142, 138},
     {134, 122, 114, 116, 124, 128, 140, 136},
     {126, 130, 142, 138, 132, 120, 112, 118}},
    {{114, 116, 124, 128, 140, 136, 134, 122},
     {142, 138, 132, 120, 112, 118, 126, 130},
     {140, 136, 134, 122, 114, 116, 124, 128},
     {112, 118, 126, 130, 142, 138, 132, 120}},
    {{134, 122, 114, 116, 124, 128, 140, 136},
     {126, 130, 142, 138, 132, 120, 112, 118},
     {124, 128, 140, 136, 134, 122, 114, 116},
     {132, 120, 112, 118, 126, 130, 142, 138}},
    {{140, 136, 134, 122, 114, 116, 124, 128},
     {112, 118, 126, 130, 142, 138, 132, 120},
     {114, 116, 124, 128, 140, 136, 134, 122},
     {142, 138, 132, 120, 112, 118, 126, 130}},
};

// Dot spreading of light inks (1 to 19): how many cells a dot reaches, and how much it takes.
constexpr BYTE kSpreadReach[20] = {0, 17, 15, 12, 10, 9, 8, 7, 6, 5, 5, 5, 4, 3, 2, 1, 1, 0, 0, 0};
constexpr BYTE kSpreadAmount[20] = {0, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 5, 5, 0, 0};

DWORD next_random() {
  g_seed = g_seed * 1103515245u + 12345u;
  return g_seed;
}
int start_value() { return 64 + static_cast<int>((next_random() >> 16) & 63); }
int noise_value() { return static_cast<int>((next_random() >> 16) & 31) - 16; }

signed char to_cell(int value) { return static_cast<signed char>(std::clamp(value, -128, 127)); }

DWORD row_bytes(LONG width, int bits) { return ((static_cast<DWORD>(width) * bits + 7) / 8 + 3) & ~DWORD{3}; }

BYTE grey_of(const HalftoneRgb& p) { return static_cast<BYTE>((5 * p.red + 9 * p.green + 2 * p.blue) / 16); }

// Error diffusion over rows of one byte per pixel. The work row holds 4 spare bytes, the
// row's values, 5 spare bytes and the error row: three margin cells, one cell per pixel,
// three margin cells. The spare byte just before the error row takes the spreading of dots
// near the left edge.
class Diffuser {
 public:
  bool open(LONG width) {
    width_ = static_cast<DWORD>(width);
    work_ = static_cast<BYTE*>(GfMemAlloc(2 * static_cast<SIZE_T>(width_) + 16));
    bit_row_ = static_cast<BYTE*>(GfMemAlloc(row_bytes(width, 1)));
    if (work_ == nullptr || bit_row_ == nullptr) return false;
    std::memset(work_, 0, 2 * static_cast<SIZE_T>(width_) + 16);
    return true;
  }
  ~Diffuser() {
    GfMemFree(work_);
    GfMemFree(bit_row_);
  }
  BYTE* values() { return work_ + 4; }
  const BYTE* bit_row() const { return bit_row_; }

  // Diffuses values() of output row `row` with the plane's threshold matrix into bit_row().
  void diffuse(DWORD row, int plane) {
    const DWORD w = width_;
    auto* err = reinterpret_cast<signed char*>(work_ + 4 + w + 5);
    const BYTE* in = work_ + 4;
    std::memset(bit_row_, 0, row_bytes(static_cast<LONG>(w), 1));
    int p2;
    int p1;
    if (err[0] == 0) {
      for (DWORD c = 0; c < w + 6; ++c) err[c] = static_cast<signed char>(start_value());
      p2 = start_value();
      p1 = start_value();
    } else {
      err[0] = static_cast<signed char>(start_value());
      p2 = err[1];
      err[1] = static_cast<signed char>(start_value());
      p1 = err[2];
      err[2] = static_cast<signed char>(start_value());
      for (DWORD c = w + 3; c < w + 6; ++c) err[c] = static_cast<signed char>(start_value());
    }
    int noise = noise_value();
    // The plane's thresholds of this row, by column mod 8.
    int threshold[8];
    for (int i = 0; i < 8; ++i) threshold[i] = kThreshold[plane][row % 4][(i + 4) % 8];
    int spread_left = 0;
    int spread_amount = 0;
    // A window on the error row around the pixel's cell c: m3..m1 are cells c-3..c-1 (this
    // row's values), e0..e2 cells c..c+2 (the previous row's). P1 and P2 are the previous
    // row's values of cells c-1 and c-2.
    int m3 = err[0];
    int m2 = err[1];
    int m1 = err[2];
    int e0 = err[3];
    int e1 = err[4];
    int e2 = err[5];
    // The carried values move on at every pixel: P2 takes P1, P1 the previous row's value
    // that the pixel before saved. Set so that the first pixel finds them as the row start
    // left them.
    int saved = p1;
    p1 = p2;
    DWORD bits = 0;
    for (DWORD x = 0; x < w; ++x) {
      signed char* cell = err + 3 + x;
      const int e3 = cell[3];
      p2 = p1;
      p1 = saved;
      saved = e0;
      const int ink = 255 - in[x];
      int value;
      bool light;
      bool spread = false;
      if (ink >= 20) [[likely]] {
        // Inks above 79 get noise on the threshold: a new value every 32 columns, the sign
        // turned at every other column.
        int t = threshold[x % 8];
        if (ink > 79) {
          noise = (x + 4) % 32 == 0 ? noise_value() : -noise;
          t += noise;
        }
        int l = ink + ((p2 + 2 * p1 + 3 * e0 + 2 * e1 + e2 + e3 + m3 + 2 * m2 + 3 * m1) >> 4);
        if (spread_left > 0) {
          l -= spread_amount;
          --spread_left;
        }
        light = l < t;
        // l is at least 20 - 128 - 10 here; a dot below l = 128 keeps -128.
        value = light ? std::min(l, 127) : std::max(l - 255, -128);
      } else if (ink == 0) [[unlikely]] {
        light = true;
        value = start_value();
        spread_left = 0;
      } else {
        const int h = ink <= 7 ? (4 * e0 + 2 * e1 + 2 * e2 + e3 + m3 + 2 * m2 + 4 * m1) >> 4
                               : (p2 + 2 * p1 + 3 * e0 + 2 * e1 + e2 + e3 + m3 + 2 * m2 + 3 * m1) >> 4;
        int l = ink + h;
        if (spread_left > 0) {
          l -= spread_amount;
          --spread_left;
        }
        light = l <= 127;
        if (light) {
          value = std::max(l, -128);
        } else {
          value = l - 255;
          spread_left = kSpreadReach[ink];
          spread_amount = kSpreadAmount[ink];
          spread = true;
        }
      }
      cell[0] = static_cast<signed char>(value);
      if (spread) {
        // Back to the spare byte before the left margin, no further.
        const int reach = std::min<int>(spread_left, static_cast<int>(x) + 4);
        for (int d = 0; d <= reach; ++d) cell[-d] = to_cell(cell[-d] - spread_amount);
        m3 = cell[-2];
        m2 = cell[-1];
        m1 = cell[0];
      } else {
        m3 = m2;
        m2 = m1;
        m1 = value;
      }
      e0 = e1;
      e1 = e2;
      e2 = e3;
      bits = bits << 1 | (light ? 1u : 0u);
      if (x % 8 == 7) {
        bit_row_[x / 8] = static_cast<BYTE>(bits);
        bits = 0;
      }
    }
    if (w % 8 != 0) bit_row_[w / 8] = static_cast<BYTE>(bits << (8 - w % 8));
  }

 private:
  DWORD width_ = 0;
  BYTE* work_ = nullptr;
  BYTE* bit_row_ = nullptr;
};

// One piece's geometry: where each output pixel takes its source pixel.
struct Piece {
  const BYTE* bits;
  DWORD stride;
  LONG bitmap_height;
  bool top_down;
  LONG destination_x;
  LONG destination_y;
  LONG width;   // output
  LONG height;  // output
  LONG source_x;
  LONG source_y;
  LONG source_width;
  LONG source_height;

  // Output row y takes the source rectangle's row y x height / output height, counted from
  // the top of the rectangle.
  const BYTE* source_row(LONG y) const {
    const LONG r = source_y + static_cast<LONG>(static_cast<long long>(y) * source_height / height);
    const LONG memory_row = top_down ? r : bitmap_height - 1 - r;
    return bits + static_cast<size_t>(memory_row) * stride;
  }
  DWORD source_column(LONG x) const {
    return static_cast<DWORD>(source_x + static_cast<LONG>(static_cast<long long>(x) * source_width / width));
  }
};

// The columns of one output row, resampled, as channel values (0 red, 1 green, 2 blue) or,
// for kGreyPlane, greys. 24-bit sources, the common case, are read straight from the row.
void resample_row(const HalftoneSourceReader& reader, const Piece& piece, const DWORD* columns, LONG y, int channel,
                  BYTE* out) {
  const BYTE* row = piece.source_row(y);
  const LONG w = piece.width;
  if (reader.bits() == 24) {
    if (channel == kGreyPlane) {
      for (LONG x = 0; x < w; ++x) {
        const BYTE* p = row + 3 * static_cast<size_t>(columns[x]);
        out[x] = static_cast<BYTE>((5 * p[2] + 9 * p[1] + 2 * p[0]) / 16);
      }
    } else {
      const BYTE* base = row + (2 - channel);
      for (LONG x = 0; x < w; ++x) out[x] = base[3 * static_cast<size_t>(columns[x])];
    }
    return;
  }
  for (LONG x = 0; x < w; ++x) {
    const HalftoneRgb p = reader.pixel(row, columns[x]);
    out[x] = channel == 0 ? p.red : channel == 1 ? p.green : channel == 2 ? p.blue : grey_of(p);
  }
}

// Bit row byte -> the four 4-bit-pixel bytes whose nibbles are 1 where the bit is set.
struct NibbleSpread {
  constexpr NibbleSpread() : bytes() {
    for (int b = 0; b < 256; ++b) {
      for (int k = 0; k < 4; ++k) {
        bytes[b][k] = static_cast<BYTE>(((b >> (7 - 2 * k)) & 1) << 4 | ((b >> (6 - 2 * k)) & 1));
      }
    }
  }
  BYTE bytes[256][4];
};
constexpr NibbleSpread kNibbleSpread;

bool error_diffusion(const HalftoneSourceReader& reader, const Piece& piece, const DWORD* columns, bool colour,
                     BYTE* out, DWORD out_stride) {
  Diffuser diffuser;
  if (!diffuser.open(piece.width)) return false;
  const LONG h = piece.height;
  if (!colour) {
    for (LONG y = 0; y < h; ++y) {
      resample_row(reader, piece, columns, y, kGreyPlane, diffuser.values());
      diffuser.diffuse(static_cast<DWORD>(y), 0);
      std::memcpy(out + static_cast<size_t>(h - 1 - y) * out_stride, diffuser.bit_row(), row_bytes(piece.width, 1));
    }
    return true;
  }
  // Blue, green, red: each pass over the whole image, sharing the error row.
  static constexpr int kPassChannel[3] = {2, 1, 0};
  static constexpr int kPassPlane[3] = {2, 1, 0};
  static constexpr BYTE kPassValue[3] = {1, 2, 4};
  for (int pass = 0; pass < 3; ++pass) {
    for (LONG y = 0; y < h; ++y) {
      resample_row(reader, piece, columns, y, kPassChannel[pass], diffuser.values());
      diffuser.diffuse(static_cast<DWORD>(y), kPassPlane[pass]);
      BYTE* row = out + static_cast<size_t>(h - 1 - y) * out_stride;
      const BYTE* bits = diffuser.bit_row();
      // Eight pixels a bit-row byte, four output bytes; the last byte may reach into the row's
      // padding, which stays within the row's 4-byte multiple.
      const BYTE value = kPassValue[pass];
      const DWORD used = (static_cast<DWORD>(piece.width) + 1) / 2;
      for (DWORD i = 0; i < (static_cast<DWORD>(piece.width) + 7) / 8; ++i) {
        const BYTE* spread = kNibbleSpread.bytes[bits[i]];
        for (DWORD k = 0; k < 4 && 4 * i + k < used; ++k) row[4 * i + k] |= static_cast<BYTE>(spread[k] * value);
      }
    }
  }
  return true;
}

// One plane's patterns for a resolution class.
struct PatternPlane {
  const BYTE* block;
  const BYTE* tone;
  DWORD width_mask;
  DWORD height_mask;
  DWORD bytes_per_row;
};

bool pattern_plane(const DeviceData* data, int resolution_class, int plane, PatternPlane& out) {
  out.block = DevDataPatternBlock(data, resolution_class, plane);
  out.tone = DevDataToneTable(data, plane, resolution_class);
  if (out.block == nullptr || out.tone == nullptr) return false;
  const PatternSize& size = data->pattern_sizes[resolution_class][plane];
  // The loader admits sizes whose rows fit the pattern's 128 bytes; masking by size - 1
  // keeps every index within them.
  out.width_mask = size.width - 1;
  out.height_mask = size.height - 1;
  out.bytes_per_row = (size.width + 7) / 8;
  return true;
}

// Where each output column finds its bit in a plane's pattern rows: the byte within the row
// (high byte) and the bit's mask (low byte). The phase is the destination column.
void pattern_columns(const PatternPlane& plane, bool grey24, LONG destination_x, LONG width, WORD* out) {
  for (LONG x = 0; x < width; ++x) {
    const DWORD column = static_cast<DWORD>(destination_x + x);
    const DWORD c = grey24 ? column % kGreyPattern24 : column & plane.width_mask;
    out[x] = static_cast<WORD>((c / 8) << 8 | (0x80 >> (c % 8)));
  }
}

DWORD pattern_row_offset(const PatternPlane& plane, bool grey24, DWORD row) {
  return grey24 ? (row % kGreyPattern24) * 3 : (row & plane.height_mask) * plane.bytes_per_row;
}

// The pattern bit of one value: set means light.
inline bool pattern_light(const PatternPlane& plane, DWORD row_offset, WORD column, BYTE value) {
  return (plane.block[kPatternBytes * plane.tone[value] + row_offset + (column >> 8)] & column) != 0;
}

// columns: per plane used, a table of width entries (pattern_columns).
void pattern_dither(const HalftoneSourceReader& reader, const Piece& piece, const DWORD* columns, bool colour,
                    const PatternPlane* planes, bool grey24, WORD* const* pattern_column, BYTE* out,
                    DWORD out_stride) {
  const LONG w = piece.width;
  const bool direct = reader.bits() == 24;
  for (LONG y = 0; y < piece.height; ++y) {
    const BYTE* source = piece.source_row(y);
    BYTE* row = out + static_cast<size_t>(piece.height - 1 - y) * out_stride;
    const DWORD pattern_row = static_cast<DWORD>(piece.destination_y + y);
    if (colour) {
      DWORD offset[3];
      for (int p = 0; p < 3; ++p) offset[p] = pattern_row_offset(planes[p], false, pattern_row);
      for (LONG x = 0; x < w; ++x) {
        HalftoneRgb px;
        if (direct) {
          const BYTE* q = source + 3 * static_cast<size_t>(columns[x]);
          px = {q[2], q[1], q[0]};
        } else {
          px = reader.pixel(source, columns[x]);
        }
        const DWORD nibble = (pattern_light(planes[0], offset[0], pattern_column[0][x], px.red) ? 4u : 0u) |
                             (pattern_light(planes[1], offset[1], pattern_column[1][x], px.green) ? 2u : 0u) |
                             (pattern_light(planes[2], offset[2], pattern_column[2][x], px.blue) ? 1u : 0u);
        row[x / 2] |= static_cast<BYTE>(x % 2 == 0 ? nibble << 4 : nibble);
      }
      continue;
    }
    const PatternPlane& grey = planes[kGreyPlane];
    const WORD* grey_column = pattern_column[kGreyPlane];
    const DWORD offset = pattern_row_offset(grey, grey24, pattern_row);
    DWORD bits = 0;
    for (LONG x = 0; x < w; ++x) {
      BYTE v;
      if (direct) {
        const BYTE* q = source + 3 * static_cast<size_t>(columns[x]);
        v = static_cast<BYTE>((5 * q[2] + 9 * q[1] + 2 * q[0]) / 16);
      } else {
        v = grey_of(reader.pixel(source, columns[x]));
      }
      bits = bits << 1 | (pattern_light(grey, offset, grey_column[x], v) ? 1u : 0u);
      if (x % 8 == 7) {
        row[x / 8] = static_cast<BYTE>(bits);
        bits = 0;
      }
    }
    if (w % 8 != 0) row[w / 8] = static_cast<BYTE>(bits << (8 - w % 8));
  }
}

// Whether the job and the data file ask the driver to halftone, and the piece is reduced
// enough by it for the job's image quality.
bool wanted(const DeviceData* data, const PDEV* pdev, const BITMAPINFOHEADER& h, LONG output_width,
            LONG output_height) {
  const DRIVER_DEVMODE& dm = pdev->devmode;
  const bool device_on = (data->rendering_switches & rendering_switch::kDriverHalftone) != 0;
  const bool service_on = (dm.dmpServiceSwitches & kServiceDriverHalftone) != 0;
  const BYTE correct = dm.dmpImageCorrect;
  if (device_on != service_on) {
    if ((correct & kImageCorrectDriver) == 0) return false;
  } else if ((correct & (kImageCorrectDiffusion | kImageCorrectDriver)) == 0) {
    return false;
  }
  // Sizes up to 65,535 by 65,535 at 32 bits overflow 32 bits.
  const unsigned long long v = static_cast<unsigned long long>(h.biWidth) *
                               static_cast<unsigned long long>(h.biHeight < 0 ? -static_cast<long long>(h.biHeight)
                                                                              : h.biHeight) *
                               h.biBitCount;
  const unsigned long long pixels =
      static_cast<unsigned long long>(output_width) * static_cast<unsigned long long>(output_height);
  const int quality = pdev->job.image_quality;
  if (pdev->job.color == 2) {
    if (h.biBitCount <= 4) return false;
    const unsigned long long u = 4 * pixels;
    const bool deep = h.biBitCount > 8;
    switch (quality) {
      case 1: return (deep ? v / 2 : v / 4) > u;
      case 2: return (deep ? v / 8 : v / 16) > u;
      case 3: return v > u;
      default: return false;
    }
  }
  if (h.biBitCount <= 1) return false;
  switch (quality) {
    case 1: return v / 2 > pixels;
    case 2: return v / 8 > pixels;
    case 3: return v > pixels;
    default: return false;
  }
}

void free_result(HALFTONE_RESULT* result) {
  if (result == nullptr) return;
  GfMemFree(result->info);
  GfMemFree(result->bits);
  GfMemFree(result);
}

}  // namespace

// ---- Source decoding ------------------------------------------------------------------------

HalftoneSourceReader::Field HalftoneSourceReader::field_of(DWORD mask) {
  Field f{};
  if (mask == 0) return f;
  while ((mask >> f.shift & 1) == 0) ++f.shift;
  f.max = mask >> f.shift;
  while (f.size < 8 && (f.max >> f.size & 1) != 0) ++f.size;
  return f;
}

BYTE HalftoneSourceReader::channel(DWORD pixel, const Field& f) {
  const DWORD value = static_cast<BYTE>(((pixel >> f.shift) & f.max) << (8 - f.size));
  if (f.size >= 8) return static_cast<BYTE>(value);
  return static_cast<BYTE>(value + 255 - (f.max << (8 - f.size)));
}

BOOL HalftoneSourceReader::open(const BITMAPINFO* info) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  bits_ = h.biBitCount;
  const BYTE* after_header = reinterpret_cast<const BYTE*>(info) + sizeof(BITMAPINFOHEADER);
  switch (bits_) {
    case 1:
    case 4:
    case 8:
      if (h.biCompression != BI_RGB) return FALSE;
      table_ = after_header;
      table_entries_ = h.biClrUsed == 0 ? DWORD{1} << bits_ : std::min<DWORD>(h.biClrUsed, DWORD{1} << bits_);
      return TRUE;
    case 24:
      return h.biCompression == BI_RGB ? TRUE : FALSE;
    case 16:
    case 32: {
      DWORD masks[3];
      if (h.biCompression == BI_BITFIELDS) {
        std::memcpy(masks, after_header, sizeof masks);
      } else if (h.biCompression == BI_RGB) {
        if (bits_ == 16) {
          masks[0] = 0x7C00;
          masks[1] = 0x03E0;
          masks[2] = 0x001F;
        } else {
          masks[0] = 0xFF0000;
          masks[1] = 0x00FF00;
          masks[2] = 0x0000FF;
        }
      } else {
        return FALSE;
      }
      for (int i = 0; i < 3; ++i) fields_[i] = field_of(masks[i]);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

HalftoneRgb HalftoneSourceReader::pixel(const BYTE* row, DWORD column) const {
  switch (bits_) {
    case 24: {
      const BYTE* p = row + 3 * static_cast<size_t>(column);
      return {p[2], p[1], p[0]};
    }
    case 16:
    case 32: {
      DWORD value;
      if (bits_ == 16) {
        const BYTE* p = row + 2 * static_cast<size_t>(column);
        value = DWORD{p[0]} | DWORD{p[1]} << 8;
      } else {
        const BYTE* p = row + 4 * static_cast<size_t>(column);
        value = DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24;
      }
      return {channel(value, fields_[0]), channel(value, fields_[1]), channel(value, fields_[2])};
    }
    default: {
      const DWORD bit = column * bits_;
      const DWORD index = (row[bit / 8] >> (8 - bits_ - bit % 8)) & ((1u << bits_) - 1);
      // An index beyond the table's entries counts as black.
      if (index >= table_entries_) return {0, 0, 0};
      const BYTE* entry = table_ + 4 * static_cast<size_t>(index);
      return {entry[2], entry[1], entry[0]};
    }
  }
}

// ---- Conversion -------------------------------------------------------------------------------

DWORD HalftoneSeed() { return g_seed; }
void HalftoneSetSeed(DWORD seed) { g_seed = seed; }

void HalftoneRelease() {
  free_result(g_last);
  g_last = nullptr;
}

BITMAPINFO* HalftoneConvert(const DeviceData* data, const PDEV* pdev, const BITMAPINFO* source, const BYTE* source_bits,
                            LONG destination_x, LONG destination_y, LONG output_width, LONG output_height,
                            LONG source_x, LONG source_y, LONG source_width, LONG source_height,
                            BYTE** converted_bits, LONG* converted_width, LONG* converted_height) {
  if (data == nullptr || pdev == nullptr || source == nullptr || source_bits == nullptr) return nullptr;
  const BITMAPINFOHEADER& h = source->bmiHeader;
  if (output_width <= 0 || output_height <= 0 || h.biWidth <= 0 || h.biHeight == 0) return nullptr;
  if (!wanted(data, pdev, h, output_width, output_height)) return nullptr;

  const LONG bitmap_height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (source_x < 0 || source_y < 0 || source_width <= 0 || source_height <= 0 ||
      source_width > h.biWidth - source_x || source_height > bitmap_height - source_y) {
    return nullptr;
  }
  HalftoneSourceReader reader;
  if (!reader.open(source)) return nullptr;

  const bool colour = pdev->job.color == 2;
  const int resolution_class = resolution_class_of(pdev->job.print_quality);
  const bool diffusion = (pdev->devmode.dmpImageCorrect & kImageCorrectDiffusion) == 0;
  PatternPlane planes[kPatternPlanes]{};
  const bool grey24 = !colour && h.biBitCount == 8 && (data->rendering_switches & rendering_switch::kGrey24x24) != 0;
  if (!diffusion) {
    if (colour) {
      for (int plane = 0; plane < kColourPlanes; ++plane) {
        if (!pattern_plane(data, resolution_class, plane, planes[plane])) return nullptr;
      }
    } else if (!pattern_plane(data, resolution_class, kGreyPlane, planes[kGreyPlane])) {
      return nullptr;
    }
  }

  // A conversion still held is released first, so that none is lost.
  HalftoneRelease();
  const int bits = colour ? 4 : 1;
  const DWORD table_entries = colour ? 16 : 2;
  const DWORD out_stride = row_bytes(output_width, bits);
  const SIZE_T bits_size = static_cast<SIZE_T>(out_stride) * static_cast<SIZE_T>(output_height);
  auto* result = static_cast<HALFTONE_RESULT*>(GfMemAlloc(sizeof(HALFTONE_RESULT)));
  if (result == nullptr) return nullptr;
  result->info = static_cast<BITMAPINFO*>(GfMemAlloc(sizeof(BITMAPINFOHEADER) + 4 * table_entries));
  result->bits = static_cast<BYTE*>(GfMemAlloc(bits_size));
  auto* columns = static_cast<DWORD*>(GfMemAlloc(sizeof(DWORD) * static_cast<SIZE_T>(output_width)));
  if (result->info == nullptr || result->bits == nullptr || columns == nullptr) {
    GfMemFree(columns);
    free_result(result);
    return nullptr;
  }
  std::memset(result->bits, 0, bits_size);

  const Piece piece{source_bits,   ((static_cast<DWORD>(h.biWidth) * h.biBitCount + 31) / 32) * 4,
                    bitmap_height, h.biHeight < 0,
                    destination_x, destination_y,
                    output_width,  output_height,
                    source_x,      source_y,
                    source_width,  source_height};
  for (LONG x = 0; x < output_width; ++x) columns[x] = piece.source_column(x);
  bool done = true;
  if (diffusion) {
    done = error_diffusion(reader, piece, columns, colour, result->bits, out_stride);
  } else {
    WORD* pattern_column[kPatternPlanes] = {};
    bool tables = true;
    for (int p = 0; p < kPatternPlanes; ++p) {
      if (planes[p].block == nullptr) continue;
      pattern_column[p] = static_cast<WORD*>(GfMemAlloc(sizeof(WORD) * static_cast<SIZE_T>(output_width)));
      if (pattern_column[p] == nullptr) {
        tables = false;
        break;
      }
      pattern_columns(planes[p], grey24 && p == kGreyPlane, destination_x, output_width, pattern_column[p]);
    }
    if (tables) {
      pattern_dither(reader, piece, columns, colour, planes, grey24, pattern_column, result->bits, out_stride);
    }
    for (WORD* table : pattern_column) GfMemFree(table);
    done = tables;
  }
  GfMemFree(columns);
  if (!done) {
    free_result(result);
    return nullptr;
  }

  BITMAPINFOHEADER& out = result->info->bmiHeader;
  out = BITMAPINFOHEADER{};
  out.biSize = sizeof(BITMAPINFOHEADER);
  out.biWidth = output_width;
  out.biHeight = output_height;
  out.biPlanes = 1;
  out.biBitCount = static_cast<WORD>(bits);
  out.biCompression = BI_RGB;
  BYTE* table = reinterpret_cast<BYTE*>(result->info) + sizeof(BITMAPINFOHEADER);
  for (DWORD i = 0; i < table_entries; ++i) {
    BYTE entry[4] = {0, 0, 0, 0};
    if (colour) {
      if (i < 8) {
        entry[0] = (i & 1) != 0 ? 255 : 0;
        entry[1] = (i & 2) != 0 ? 255 : 0;
        entry[2] = (i & 4) != 0 ? 255 : 0;
      }
    } else if (i == 1) {
      entry[0] = entry[1] = entry[2] = 255;
    }
    std::memcpy(table + 4 * i, entry, 4);
  }

  g_last = result;
  if (converted_bits != nullptr) *converted_bits = result->bits;
  if (converted_width != nullptr) *converted_width = output_width;
  if (converted_height != nullptr) *converted_height = output_height;
  return result->info;
}
