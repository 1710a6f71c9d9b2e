#include "grback/coders/jpeg_encoder.h"

#include "grback/coders/jpeg_memory.h"
#include "grback/coders/jpeg_tables.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The colour conversion and the DCT are defined in double precision in a fixed order of
// operations; a fused multiply-add would change the coded coefficients, so none is allowed.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#endif

namespace pdl {

namespace {

constexpr DWORD kOutputMinimum = 1024;
constexpr DWORD kOutputStep = 1024;
// Bytes one unit of three blocks can add to the stream at most: per block a DC code and
// value of 11 + 11 bits and 63 AC codes and values of at most 16 + 10 bits, every byte
// possibly stuffed, plus the bit writer's pending word.
constexpr DWORD kUnitReserve = 3 * 2 * ((22 + 63 * 26 + 7) / 8) + 8;

// Frame headers carry 16-bit sizes.
constexpr DWORD kLargestSide = 65535;

constexpr int kComponents = 3;

// The Huffman table area: the code of every symbol of each table of the two pairs.
struct HuffmanArea {
  JpegHuffmanCode dc[2][256];
  JpegHuffmanCode ac[2][256];
};

// The DCT's work arrays and the quantizer's arithmetic form of the two tables.
struct WorkArea {
  alignas(64) double samples[kComponents][64];  // level-shifted, column by column
  alignas(64) double pass[64];
  alignas(64) double turned[64];
  alignas(64) double coefficients[64];
  alignas(64) int32_t half_step[2][64];  // q div 2, natural order
  alignas(64) float reciprocal[2][64];   // just above 1 / q, natural order
  alignas(64) int16_t levels[64];  // quantized coefficients, natural order
  std::uint64_t nonzero;           // bit k: the coefficient at zigzag position k is not 0
};

struct BitWriter {
  std::uint64_t bits;  // pending bits in the low `count` bits
  int count;
  BYTE* out;
};

}  // namespace

struct JpegEncoder {
  JpegMemory* memory;
  int quality;
  DWORD restart_interval;
  BYTE sampling[kComponents];  // horizontal factor x 16 + vertical factor
  BYTE table_of[kComponents];  // quantization and Huffman table of each component
  JpegImageDesc desc;
  // The output buffer.
  BYTE* out_start;
  BYTE* out_write;
  BYTE* out_read;
  BYTE* out_end;
  DWORD out_size;
  BYTE* quant;  // the quantization table area: two tables of 64 entries, zigzag order
  HuffmanArea* huffman;
  WorkArea* work;
  int last_dc[kComponents];
  BitWriter writer;
};

namespace {

// ---- Output buffer ------------------------------------------------------------------------

void free_output(JpegEncoder& e) {
  jpeg_memory_free(*e.memory, e.out_start);
  e.out_start = e.out_write = e.out_read = e.out_end = nullptr;
  e.out_size = 0;
}

bool open_output(JpegEncoder& e, DWORD size) {
  free_output(e);
  auto* start = static_cast<BYTE*>(jpeg_memory_alloc(*e.memory, size));
  if (start == nullptr) return false;
  e.out_start = e.out_write = e.out_read = start;
  e.out_end = start + size;
  e.out_size = size;
  return true;
}

// Makes room for `need` more bytes after `write`: a larger block, the content copied and
// the old block freed. The step grows with the buffer (half its size, in whole steps of
// 1,024 bytes), so that an incompressible image is not copied over and over.
bool grow_output(JpegEncoder& e, BYTE*& write, DWORD need) {
  const auto used = static_cast<DWORD>(write - e.out_start);
  DWORD size = e.out_size;
  while (size - used < need) {
    const DWORD step = std::max(kOutputStep, (size / 2 + kOutputStep - 1) / kOutputStep * kOutputStep);
    if (size > 0x7FFFFFFF - step) return false;
    size += step;
  }
  auto* start = static_cast<BYTE*>(jpeg_memory_alloc(*e.memory, size));
  if (start == nullptr) return false;
  std::memcpy(start, e.out_start, used);
  jpeg_memory_free(*e.memory, e.out_start);
  e.out_start = e.out_read = start;
  e.out_end = start + size;
  e.out_size = size;
  write = e.out_write = start + used;
  return true;
}

// ---- Headers --------------------------------------------------------------------------------

BYTE* put16(BYTE* out, DWORD value) {
  out[0] = static_cast<BYTE>(value >> 8);
  out[1] = static_cast<BYTE>(value);
  return out + 2;
}

BYTE* put_marker(BYTE* out, BYTE marker, DWORD length) {
  out[0] = 0xFF;
  out[1] = marker;
  return put16(out + 2, length);
}

BYTE* put_huffman_table(BYTE* out, BYTE class_and_id, const JpegHuffmanSpec& spec) {
  *out++ = class_and_id;
  std::memcpy(out, spec.counts, 16);
  std::memcpy(out + 16, spec.values, spec.value_count);
  return out + 16 + spec.value_count;
}

// Everything before the entropy-coded data. The caller has made room for it.
BYTE* put_headers(const JpegEncoder& e, BYTE* out, DWORD x, DWORD y) {
  static const BYTE kSoi[] = {0xFF, 0xD8};
  static const BYTE kApp0[] = {0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                               0x01, 0x02, 0x01, 0x00, 0x48, 0x00, 0x48, 0x00, 0x00};
  static const BYTE kCom[] = {0xFF, 0xFE, 0x00, 0x13, 'Q', 'U', 'M', 'O', '-', 'C', ' ',
                              'J',  'F',  'I',  'F',  ' ', 'D', 'A', 'T', 'A', 0x00};
  std::memcpy(out, kSoi, sizeof kSoi);
  out += sizeof kSoi;
  std::memcpy(out, kApp0, sizeof kApp0);
  out += sizeof kApp0;
  std::memcpy(out, kCom, sizeof kCom);
  out += sizeof kCom;

  out = put_marker(out, 0xDB, 2 + 2 * 65);
  for (BYTE table = 0; table < 2; ++table) {
    *out++ = table;
    std::memcpy(out, e.quant + 64 * table, 64);
    out += 64;
  }

  out = put_marker(out, 0xC4, 2 + 2 * (17 + kJpegDcValueCount) + 2 * (17 + kJpegAcValueCount));
  out = put_huffman_table(out, 0x00, kJpegDcLuminance);
  out = put_huffman_table(out, 0x10, kJpegAcLuminance);
  out = put_huffman_table(out, 0x01, kJpegDcChrominance);
  out = put_huffman_table(out, 0x11, kJpegAcChrominance);

  if (e.restart_interval > 0) {
    out = put_marker(out, 0xDD, 4);
    out = put16(out, e.restart_interval);
  }

  out = put_marker(out, 0xC0, 8 + 3 * kComponents);
  *out++ = 8;
  out = put16(out, y);
  out = put16(out, x);
  *out++ = kComponents;
  for (int c = 0; c < kComponents; ++c) {
    *out++ = static_cast<BYTE>(c);
    *out++ = e.sampling[c];
    *out++ = e.table_of[c];
  }

  out = put_marker(out, 0xDA, 6 + 2 * kComponents);
  *out++ = kComponents;
  for (int c = 0; c < kComponents; ++c) {
    *out++ = static_cast<BYTE>(c);
    *out++ = static_cast<BYTE>(e.table_of[c] * 0x11);
  }
  *out++ = 0;
  *out++ = 63;
  *out++ = 0;
  return out;
}

constexpr DWORD kHeaderBound = 2 + 18 + 21 + 134 + 420 + 6 + 19 + 14;

// ---- Bit writer -----------------------------------------------------------------------------

// True when one of the four bytes is 0xFF.
inline bool has_ff_byte(std::uint32_t word) {
  const std::uint32_t inverted = ~word;
  return ((inverted - 0x01010101u) & ~inverted & 0x80808080u) != 0;
}

inline void emit_word(BitWriter& w, std::uint32_t word) {
  if (!has_ff_byte(word)) {
    w.out[0] = static_cast<BYTE>(word >> 24);
    w.out[1] = static_cast<BYTE>(word >> 16);
    w.out[2] = static_cast<BYTE>(word >> 8);
    w.out[3] = static_cast<BYTE>(word);
    w.out += 4;
    return;
  }
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<BYTE>(word >> shift);
    *w.out++ = byte;
    if (byte == 0xFF) *w.out++ = 0x00;
  }
}

// Appends the low `length` bits of `value` (at most 27 bits), most significant first.
inline void put_bits(BitWriter& w, std::uint32_t value, int length) {
  w.bits = (w.bits << length) | value;
  w.count += length;
  if (w.count >= 32) {
    w.count -= 32;
    emit_word(w, static_cast<std::uint32_t>(w.bits >> w.count));
  }
}

// Writes the pending bits, the last byte filled with one bits.
void flush_bits(BitWriter& w) {
  const int pad = (8 - w.count % 8) % 8;
  w.bits = (w.bits << pad) | ((std::uint64_t{1} << pad) - 1);
  w.count += pad;
  while (w.count > 0) {
    w.count -= 8;
    const auto byte = static_cast<BYTE>(w.bits >> w.count);
    *w.out++ = byte;
    if (byte == 0xFF) *w.out++ = 0x00;
  }
  w.bits = 0;
}

// ---- Blocks ---------------------------------------------------------------------------------

constexpr double kC4 = 0.707106781;  // cos(4 pi / 16) = C(0)
constexpr double kC2 = 0.923879533;  // cos(2 pi / 16)
constexpr double kS2 = 0.382683432;  // sin(2 pi / 16)
constexpr double kC1 = 0.98078528;   // cos(pi / 16)
constexpr double kS1 = 0.195090322;  // sin(pi / 16)
constexpr double kC3 = 0.831469612;  // cos(3 pi / 16)
constexpr double kS3 = 0.555570233;  // sin(3 pi / 16)

// Eight one-dimensional DCTs side by side: transform `lane` takes its eight samples from
// in[x * 8 + lane] and leaves S(u) x kScale in out[u * 8 + lane]. Even-odd butterfly.
// A scale that is a power of two changes no rounding, so it can ride on the constants.
template <int kScaleShift>
inline void dct_pass(const double* __restrict in, double* __restrict out) {
  constexpr double f = 1.0 / (1 << kScaleShift);
  constexpr double c4 = kC4 * f, c2 = kC2 * f, s2 = kS2 * f, c1 = kC1 * f, s1 = kS1 * f, c3 = kC3 * f, s3 = kS3 * f;
  for (int lane = 0; lane < 8; ++lane) {
    const double x0 = in[0 * 8 + lane], x1 = in[1 * 8 + lane], x2 = in[2 * 8 + lane], x3 = in[3 * 8 + lane];
    const double x4 = in[4 * 8 + lane], x5 = in[5 * 8 + lane], x6 = in[6 * 8 + lane], x7 = in[7 * 8 + lane];
    const double a0 = x0 + x7, a1 = x1 + x6, a2 = x2 + x5, a3 = x3 + x4;
    const double d0 = x0 - x7, d1 = x1 - x6, d2 = x2 - x5, d3 = x3 - x4;
    const double e0 = a0 + a3, e1 = a1 + a2, e2 = a0 - a3, e3 = a1 - a2;
    out[0 * 8 + lane] = c4 * (e0 + e1);
    out[4 * 8 + lane] = c4 * (e0 - e1);
    out[2 * 8 + lane] = c2 * e2 + s2 * e3;
    out[6 * 8 + lane] = s2 * e2 - c2 * e3;
    out[1 * 8 + lane] = c1 * d0 + c3 * d1 + s3 * d2 + s1 * d3;
    out[3 * 8 + lane] = c3 * d0 - s1 * d1 - c1 * d2 - s3 * d3;
    out[5 * 8 + lane] = s3 * d0 - c1 * d1 + s1 * d2 + c3 * d3;
    out[7 * 8 + lane] = s1 * d0 - s3 * d1 + c3 * d2 - c1 * d3;
  }
}

inline void transpose(const double* __restrict in, double* __restrict out) {
#if defined(__SSE2__)
  for (int i = 0; i < 8; i += 2) {
    for (int j = 0; j < 8; j += 2) {
      const __m128d a = _mm_load_pd(in + i * 8 + j);
      const __m128d b = _mm_load_pd(in + (i + 1) * 8 + j);
      _mm_store_pd(out + j * 8 + i, _mm_unpacklo_pd(a, b));
      _mm_store_pd(out + (j + 1) * 8 + i, _mm_unpackhi_pd(a, b));
    }
  }
#else
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) out[j * 8 + i] = in[i * 8 + j];
  }
#endif
}

// The zigzag position of each natural index.
constexpr std::array<BYTE, 64> kZigzagPosition = [] {
  // The zigzag order walks the anti-diagonals, the even ones upwards.
  std::array<BYTE, 64> position{};
  int k = 0;
  for (int d = 0; d < 15; ++d) {
    for (int i = 0; i <= d; ++i) {
      const int row = d % 2 == 0 ? d - i : i;
      const int column = d - row;
      if (row < 8 && column < 8) position[static_cast<std::size_t>(row * 8 + column)] = static_cast<BYTE>(k++);
    }
  }
  return position;
}();

// Bit k set for every nonzero value k of 64.
inline std::uint64_t nonzero_mask(const int16_t* values) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t zeros = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(values + 16 * i)), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(values + 16 * i + 8)), zero);
    zeros |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)))) << (16 * i);
  }
  return ~zeros;
#else
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) mask |= static_cast<std::uint64_t>(values[k] != 0) << k;
  return mask;
#endif
}

// The largest double below one half: trunc(x + kJustBelowHalf) rounds every x >= 0 below
// 2^52 to the nearest integer, halves upwards, where x + 0.5 would turn the values just
// below one half into 1.
constexpr double kJustBelowHalf = 0.49999999999999994;

// Quantized coefficients of one block of level-shifted samples (stored column by column),
// in natural order, and which of them are nonzero, in zigzag order.
inline void transform_block(WorkArea& w, const double* samples, int table) {
  // Rows first: the samples of row y lie at [x * 8 + y], so lane y transforms row y.
  dct_pass<0>(samples, w.pass);  // pass[u * 8 + y]
  transpose(w.pass, w.turned);  // turned[y * 8 + u]
  // Columns, with the final factor 0.25: coefficients[v * 8 + u], natural order.
  dct_pass<2>(w.turned, w.coefficients);
  // Rounded half away from zero to v, then (|v| + q div 2) div q with the sign of v, all
  // without branches: which way a value rounds is as good as random, and a mispredicted
  // branch per coefficient would cost more than the whole transform. The division is a
  // product with a multiplier just above 1 / q, exact for the small values a block has.
  const int32_t* half = w.half_step[table];
  const float* reciprocal = w.reciprocal[table];
  int16_t* natural = w.levels;
#if defined(__SSE2__)
  const __m128d sign = _mm_set1_pd(-0.0);
  const __m128d below_half = _mm_set1_pd(kJustBelowHalf);
  for (int k = 0; k < 64; k += 8) {
    __m128i levels[2];
    for (int h = 0; h < 2; ++h) {
      const int at = k + 4 * h;
      const __m128d x0 = _mm_load_pd(w.coefficients + at);
      const __m128d x1 = _mm_load_pd(w.coefficients + at + 2);
      // Truncation is towards zero, so trunc(x + sign(x) x just below 1/2) is the signed
      // rounded value.
      const __m128i r0 = _mm_cvttpd_epi32(_mm_add_pd(x0, _mm_or_pd(below_half, _mm_and_pd(sign, x0))));
      const __m128i r1 = _mm_cvttpd_epi32(_mm_add_pd(x1, _mm_or_pd(below_half, _mm_and_pd(sign, x1))));
      const __m128i v = _mm_unpacklo_epi64(r0, r1);
      const __m128i negative = _mm_srai_epi32(v, 31);
      const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(v, negative), negative);
      const __m128 a = _mm_cvtepi32_ps(_mm_add_epi32(magnitude, _mm_load_si128(reinterpret_cast<const __m128i*>(half + at))));
      const __m128i level = _mm_cvttps_epi32(_mm_mul_ps(a, _mm_load_ps(reciprocal + at)));
      levels[h] = _mm_sub_epi32(_mm_xor_si128(level, negative), negative);
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(natural + k), _mm_packs_epi32(levels[0], levels[1]));
  }
#else
  for (int k = 0; k < 64; ++k) {
    const double x = w.coefficients[k];
    const auto v = static_cast<int32_t>(x + (std::signbit(x) ? -kJustBelowHalf : kJustBelowHalf));
    const int32_t magnitude = v < 0 ? -v : v;
    const auto level = static_cast<int32_t>(static_cast<float>(magnitude + half[k]) * reciprocal[k]);
    natural[k] = static_cast<int16_t>(v < 0 ? -level : level);
  }
#endif
  // Most coefficients quantize to 0, so the zigzag order is only worked out for the rest.
  std::uint64_t nonzero = nonzero_mask(natural);
  std::uint64_t zigzag = 0;
  while (nonzero != 0) {
    zigzag |= std::uint64_t{1} << kZigzagPosition[static_cast<std::size_t>(__builtin_ctzll(nonzero))];
    nonzero &= nonzero - 1;
  }
  w.nonzero = zigzag;
}

inline int category(unsigned magnitude) {
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// Codes a block from its levels in natural order and the zigzag mask of its nonzero ones.
inline void code_block(BitWriter& w, const int16_t* levels, std::uint64_t nonzero, int& last_dc,
                       const JpegHuffmanCode* dc, const JpegHuffmanCode* ac) {
  const int diff = levels[0] - last_dc;
  last_dc = levels[0];
  {
    const unsigned magnitude = static_cast<unsigned>(diff < 0 ? -diff : diff);
    const int size = category(magnitude);
    // A value the tables have no code for cannot come from 8-bit samples; it is not coded.
    if (size <= 11) {
      const unsigned low = static_cast<unsigned>(diff < 0 ? diff - 1 : diff) & ((1u << size) - 1);
      put_bits(w, (static_cast<unsigned>(dc[size].code) << size) | low, dc[size].length + size);
    }
  }
  std::uint64_t mask = nonzero & ~std::uint64_t{1};
  int last = 0;
  while (mask != 0) {
    const int k = __builtin_ctzll(mask);
    mask &= mask - 1;
    int run = k - last - 1;
    last = k;
    while (run > 15) {
      put_bits(w, ac[0xF0].code, ac[0xF0].length);
      run -= 16;
    }
    const int value = levels[kJpegZigzag[k]];
    const unsigned magnitude = static_cast<unsigned>(value < 0 ? -value : value);
    const int size = category(magnitude);
    const JpegHuffmanCode code = ac[(run << 4) + size];
    if (size > 11 || code.length == 0) continue;
    const unsigned low = static_cast<unsigned>(value < 0 ? value - 1 : value) & ((1u << size) - 1);
    put_bits(w, (static_cast<unsigned>(code.code) << size) | low, code.length + size);
  }
  if (last != 63) put_bits(w, ac[0x00].code, ac[0x00].length);
}

// ---- Pixels ---------------------------------------------------------------------------------

// Converts the 8 x 8 pixels of one unit into level-shifted Y, Cb and Cr samples, column by
// column. Pixel (i, j) of the unit lies at origin + row_offset[i] + column_offset[j].
inline void fetch_unit(WorkArea& w, const BYTE* origin, const std::ptrdiff_t* row_offset,
                       const std::ptrdiff_t* column_offset) {
  alignas(64) int32_t red[64], green[64], blue[64];
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      const BYTE* p = origin + (row_offset[i] + column_offset[j]);
      blue[j * 8 + i] = p[0];
      green[j * 8 + i] = p[1];
      red[j * 8 + i] = p[2];
    }
  }
  for (int k = 0; k < 64; ++k) {
    const auto r = static_cast<double>(red[k]), g = static_cast<double>(green[k]), b = static_cast<double>(blue[k]);
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double cb = -0.1687 * r - 0.3313 * g + 0.5 * b + 128.0;
    const double cr = 0.5 * r - 0.4187 * g - 0.0813 * b + 128.0;
    w.samples[0][k] = static_cast<double>(static_cast<int32_t>(y)) - 128.0;
    w.samples[1][k] = static_cast<double>(static_cast<int32_t>(cb)) - 128.0;
    w.samples[2][k] = static_cast<double>(static_cast<int32_t>(cr)) - 128.0;
  }
}

bool description_is_usable(const BYTE* image, const JpegImageDesc& d) {
  if (image == nullptr || d.bytes_per_pixel != 3) return false;
  if (d.width == 0 || d.height == 0 || d.encode_width == 0 || d.encode_height == 0) return false;
  if (d.width > 0x7FFFFFFF / 24 || d.x_offset > d.width || d.encode_width > d.width - d.x_offset) return false;
  if (d.y_offset > d.height || d.encode_height > d.height - d.y_offset) return false;
  if (static_cast<std::uint64_t>(d.height) * jpeg_row_size(d.width) > d.size) return false;
  if (d.rotation != 0 && d.rotation != 90 && d.rotation != 180 && d.rotation != 270) return false;
  return d.encode_width <= kLargestSide && d.encode_height <= kLargestSide;
}

bool prepare_tables(JpegEncoder& e) {
  for (int table = 0; table < 2; ++table) {
    const JpegHuffmanSpec& dc = table == 0 ? kJpegDcLuminance : kJpegDcChrominance;
    const JpegHuffmanSpec& ac = table == 0 ? kJpegAcLuminance : kJpegAcChrominance;
    if (!jpeg_build_huffman_codes(dc, kJpegDcValueCount, e.huffman->dc[table]) ||
        !jpeg_build_huffman_codes(ac, kJpegAcValueCount, e.huffman->ac[table])) {
      return false;
    }
    const BYTE* base = table == 0 ? kJpegLuminanceQuant : kJpegChrominanceQuant;
    for (int k = 0; k < 64; ++k) {
      const BYTE q = jpeg_scale_quant(base[kJpegZigzag[k]], e.quality);
      e.quant[64 * table + k] = q;
      // (|v| + q div 2) div q as a product: with a multiplier a little above 1/q, single
      // precision gives the exact quotient of every numerator below 2^13, and a block's
      // coefficients stay below 2^11.
      e.work->half_step[table][kJpegZigzag[k]] = q / 2;
      e.work->reciprocal[table][kJpegZigzag[k]] = std::nextafter(1.0f / static_cast<float>(q), 2.0f);
    }
  }
  return true;
}

// A failed encoding leaves no stream to read.
DWORD fail(JpegEncoder& e) {
  free_output(e);
  return 0;
}

}  // namespace

JpegImageDesc jpeg_image_desc(DWORD width, DWORD height, DWORD rotation) {
  return JpegImageDesc{width, height, height * jpeg_row_size(width), 3, 0, 0, width, height, rotation};
}

JpegEncoder* JpegCreate() {
  auto* memory = static_cast<JpegMemory*>(GlobalAlloc(GMEM_FIXED, sizeof(JpegMemory)));
  if (memory == nullptr) return nullptr;
  if (!jpeg_memory_open(*memory)) {
    GlobalFree(memory);
    return nullptr;
  }
  auto* e = static_cast<JpegEncoder*>(jpeg_memory_alloc(*memory, sizeof(JpegEncoder)));
  auto* huffman = static_cast<HuffmanArea*>(jpeg_memory_alloc(*memory, sizeof(HuffmanArea)));
  auto* quant = static_cast<BYTE*>(jpeg_memory_alloc(*memory, 2 * 64));
  // The work area is aligned for vector loads beyond what the private memory promises.
  auto* work_block = static_cast<BYTE*>(jpeg_memory_alloc(*memory, sizeof(WorkArea) + alignof(WorkArea)));
  if (e == nullptr || huffman == nullptr || quant == nullptr || work_block == nullptr) {
    jpeg_memory_close(*memory);
    GlobalFree(memory);
    return nullptr;
  }
  std::memset(e, 0, sizeof(JpegEncoder));
  e->memory = memory;
  e->quality = kJpegQuality;
  e->restart_interval = kJpegRestartInterval;
  for (int c = 0; c < kComponents; ++c) {
    e->sampling[c] = 0x11;
    e->table_of[c] = c == 0 ? 0 : 1;
  }
  e->huffman = huffman;
  e->quant = quant;
  const auto misalignment = reinterpret_cast<std::uintptr_t>(work_block) % alignof(WorkArea);
  e->work = reinterpret_cast<WorkArea*>(work_block + (misalignment == 0 ? 0 : alignof(WorkArea) - misalignment));
  return e;
}

DWORD JpegEncode(JpegEncoder* encoder, const BYTE* image, const JpegImageDesc& desc) {
  if (encoder == nullptr) return 0;
  JpegEncoder& e = *encoder;
  free_output(e);
  if (!description_is_usable(image, desc) || !prepare_tables(e)) return 0;
  e.desc = desc;

  const bool turned = desc.rotation == 90 || desc.rotation == 270;
  const DWORD x_size = turned ? desc.encode_height : desc.encode_width;
  const DWORD y_size = turned ? desc.encode_width : desc.encode_height;
  const DWORD area = x_size * y_size;
  if (!open_output(e, std::max(area, kOutputMinimum))) return 0;

  BitWriter& w = e.writer;
  w = BitWriter{0, 0, e.out_start};
  if (static_cast<DWORD>(e.out_end - w.out) < kHeaderBound && !grow_output(e, w.out, kHeaderBound)) return fail(e);
  w.out = put_headers(e, w.out, x_size, y_size);

  // Encoded pixel (r, c) lies at origin + r x row_step + c x column_step: the region's
  // pixel (i, j), rows from the top, is at top_left + i x down + j x right.
  const auto stride = static_cast<std::ptrdiff_t>(jpeg_row_size(desc.width));
  const std::ptrdiff_t down = -stride;
  const std::ptrdiff_t right = 3;
  const BYTE* top_left = image + static_cast<std::ptrdiff_t>(desc.height - 1 - desc.y_offset) * stride +
                         static_cast<std::ptrdiff_t>(desc.x_offset) * 3;
  const auto last_i = static_cast<std::ptrdiff_t>(desc.encode_height - 1);
  const auto last_j = static_cast<std::ptrdiff_t>(desc.encode_width - 1);
  const BYTE* origin = top_left;
  std::ptrdiff_t row_step = down;
  std::ptrdiff_t column_step = right;
  switch (desc.rotation) {
    case 90:  // (r, c) is the region's pixel (c, w - 1 - r)
      origin = top_left + last_j * right;
      row_step = -right;
      column_step = down;
      break;
    case 180:  // (h - 1 - r, w - 1 - c)
      origin = top_left + last_i * down + last_j * right;
      row_step = -down;
      column_step = -right;
      break;
    case 270:  // (h - 1 - c, r)
      origin = top_left + last_i * down;
      row_step = right;
      column_step = -down;
      break;
    default:
      break;
  }

  for (int& dc : e.last_dc) dc = 0;
  WorkArea& work = *e.work;
  const HuffmanArea& huffman = *e.huffman;
  std::ptrdiff_t row_offset[8];
  std::ptrdiff_t column_offset[8];
  for (DWORD unit_row = 0; unit_row < y_size; unit_row += 8) {
    // Beyond the last row and column the image's last row and column are repeated.
    for (DWORD i = 0; i < 8; ++i) row_offset[i] = static_cast<std::ptrdiff_t>(std::min(unit_row + i, y_size - 1)) * row_step;
    for (DWORD unit_column = 0; unit_column < x_size; unit_column += 8) {
      for (DWORD j = 0; j < 8; ++j) {
        column_offset[j] = static_cast<std::ptrdiff_t>(std::min(unit_column + j, x_size - 1)) * column_step;
      }
      if (static_cast<DWORD>(e.out_end - w.out) < kUnitReserve && !grow_output(e, w.out, kUnitReserve)) return fail(e);
      fetch_unit(work, origin, row_offset, column_offset);
      for (int c = 0; c < kComponents; ++c) {
        const int table = e.table_of[c];
        transform_block(work, work.samples[c], table);
        code_block(w, work.levels, work.nonzero, e.last_dc[c], huffman.dc[table], huffman.ac[table]);
      }
    }
  }

  if (static_cast<DWORD>(e.out_end - w.out) < 16 && !grow_output(e, w.out, 16)) return fail(e);
  flush_bits(w);
  *w.out++ = 0xFF;
  *w.out++ = 0xD9;

  // The buffer now ends at the last byte written; reading starts at its beginning.
  e.out_write = w.out;
  e.out_size = static_cast<DWORD>(w.out - e.out_start);
  e.out_end = w.out;
  e.out_read = e.out_start;
  return e.out_size;
}

BOOL JpegRead(JpegEncoder* encoder, BYTE* destination, DWORD capacity, DWORD* count) {
  if (count != nullptr) *count = 0;
  if (encoder == nullptr || count == nullptr) return FALSE;
  JpegEncoder& e = *encoder;
  if (e.out_start == nullptr) return TRUE;
  const auto left = static_cast<DWORD>(e.out_write - e.out_read);
  const DWORD n = std::min(capacity, left);
  if (n > 0 && destination == nullptr) return FALSE;
  if (n > 0) std::memcpy(destination, e.out_read, n);
  e.out_read += n;
  *count = n;
  return TRUE;
}

void JpegDestroy(JpegEncoder* encoder) {
  if (encoder == nullptr) return;
  JpegMemory* memory = encoder->memory;
  free_output(*encoder);
  // The tables and the encoder itself live in the heaps, which go back as a whole.
  jpeg_memory_close(*memory);
  GlobalFree(memory);
}

}  // namespace pdl
