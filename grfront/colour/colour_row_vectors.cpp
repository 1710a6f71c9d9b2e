// Image rows at neutral settings through the own engine, eight or sixteen pixels at a time.
//
// The colours are interpolated side by side: the arithmetic of IccTranslateInline lane by
// lane, the same cell walk, the same tie order of the path, the same rounding. The image
// cache is not asked: it only ever holds the transform's own result for a colour, and eight
// colours interpolated at once cost less than looking eight up (a probe is a division and
// eight scattered reads, a miss eight scattered writes besides), sixteen at once half again.
//
// The functions carry the target attribute rather than the file a compiler option, so that
// no inline function of a header is compiled here for AVX2 and then used on any processor.
#include "grfront/colour/colour_row_vectors.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define COLOUR_HAVE_VECTORS 1
#include <immintrin.h>
#else
#define COLOUR_HAVE_VECTORS 0
#endif

#if COLOUR_HAVE_VECTORS

namespace {

#define COLOUR_AVX2 __attribute__((target("avx2")))
#define COLOUR_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The 24 bytes of eight pixels as keys red | green << 8 | blue << 16, one per 32-bit lane.
// Reads exactly those 24 bytes: the last chunk may end the row's buffer.
COLOUR_AVX2_INLINE __m256i load_keys(const BYTE* p) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i upper = _mm_alignr_epi8(high, low, 12);  // bytes 12..23: pixels 4 to 7
  const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), upper, 1);
  const __m256i to_keys = _mm256_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128,  //
                                           2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
  return _mm256_shuffle_epi8(bytes, to_keys);
}

// Eight colours 0x00BBGGRR back into 24 bytes of blue, green, red.
COLOUR_AVX2_INLINE void store_pixels(BYTE* p, __m256i colours) {
  const __m256i to_pixels = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -128, -128, -128, -128,  //
                                             2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -128, -128, -128, -128);
  const __m256i packed = _mm256_shuffle_epi8(colours, to_pixels);
  const __m128i first = _mm256_castsi256_si128(packed);       // pixels 0 to 3 in bytes 0..11
  const __m128i second = _mm256_extracti128_si256(packed, 1);  // pixels 4 to 7 in bytes 0..11
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(first, _mm_slli_si128(second, 12)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16), _mm_srli_si128(second, 4));
}

// One axis of the cell walk, per lane: cells of 16 levels, 240..254 in cell 15 (which v >> 4
// and v & 15 already give), and 255 the last node itself, with fraction 0 and no next node.
struct Axis {
  __m256i cell;
  __m256i fraction;
  __m256i step;  // to the next node along this axis, in nodes: the axis's stride, or 0
};

COLOUR_AVX2_INLINE Axis axis_of(__m256i v, int stride) {
  const __m256i last = _mm256_cmpeq_epi32(v, _mm256_set1_epi32(255));
  Axis a;
  a.cell = _mm256_sub_epi32(_mm256_srli_epi32(v, 4), last);  // + 1 for 255
  a.fraction = _mm256_andnot_si256(last, _mm256_and_si256(v, _mm256_set1_epi32(15)));
  a.step = _mm256_andnot_si256(last, _mm256_set1_epi32(stride));
  return a;
}

// (d × f + 8) / 16 in 16-bit lanes, truncating towards zero (|d × f + 8| stays below 4,096):
// the magnitude shifted, the sign put back.
COLOUR_AVX2_INLINE __m256i edge_step(__m256i d, __m256i f) {
  const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(d, f), _mm256_set1_epi16(8));
  return _mm256_sign_epi16(_mm256_srli_epi16(_mm256_abs_epi16(x), 4), x);
}

// Each pixel's fraction (0..15 in its 32-bit lane) in all four 16-bit lanes of its node, in
// the order of the byte unpacking below: pixels 0, 1 (4, 5 in the upper half) for the low
// form, 2, 3 (6, 7) for the high form.
COLOUR_AVX2_INLINE __m256i spread_low(__m256i f) {
  const __m256i low = _mm256_setr_epi8(0, -128, 0, -128, 0, -128, 0, -128, 4, -128, 4, -128, 4, -128, 4, -128,  //
                                       0, -128, 0, -128, 0, -128, 0, -128, 4, -128, 4, -128, 4, -128, 4, -128);
  return _mm256_shuffle_epi8(f, low);
}
COLOUR_AVX2_INLINE __m256i spread_high(__m256i f) {
  const __m256i high = _mm256_setr_epi8(8, -128, 8, -128, 8, -128, 8, -128, 12, -128, 12, -128, 12, -128, 12, -128,  //
                                        8, -128, 8, -128, 8, -128, 8, -128, 12, -128, 12, -128, 12, -128, 12, -128);
  return _mm256_shuffle_epi8(f, high);
}

// The three channels of four pixels' nodes in 16-bit lanes, v0 + the three steps.
COLOUR_AVX2_INLINE __m256i channels(__m256i v0, __m256i v1, __m256i v2, __m256i v3, __m256i f1, __m256i f2,
                                    __m256i f3) {
  __m256i v = _mm256_add_epi16(v0, edge_step(_mm256_sub_epi16(v1, v0), f1));
  v = _mm256_add_epi16(v, edge_step(_mm256_sub_epi16(v2, v1), f2));
  return _mm256_add_epi16(v, edge_step(_mm256_sub_epi16(v3, v2), f3));
}

// The transform's colours of eight keys, as IccTranslateInline gives them one by one.
COLOUR_AVX2_INLINE __m256i translate(const DWORD* nodes, __m256i keys) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const Axis r = axis_of(_mm256_and_si256(keys, byte), kIccGridPoints * kIccGridPoints);
  const Axis g = axis_of(_mm256_and_si256(_mm256_srli_epi32(keys, 8), byte), kIccGridPoints);
  const Axis b = axis_of(_mm256_srli_epi32(keys, 16), 1);

  // The path's axes by the same comparisons as the one-colour walk: with fg <= fr, fb <= fg and
  // fb <= fr as its order bits 4, 2 and 1, red goes first exactly when bits 4 and 1 are set and
  // green when bit 4 is clear and bit 2 set (else blue); red goes last when bits 4 and 1 are
  // both clear, blue when bits 2 and 1 are both set (else green). Ties thus keep their order.
  const __m256i g_over_r = _mm256_cmpgt_epi32(g.fraction, r.fraction);  // bit 4 clear
  const __m256i b_over_g = _mm256_cmpgt_epi32(b.fraction, g.fraction);  // bit 2 clear
  const __m256i b_over_r = _mm256_cmpgt_epi32(b.fraction, r.fraction);  // bit 1 clear
  const __m256i red_first = _mm256_andnot_si256(_mm256_or_si256(g_over_r, b_over_r), _mm256_set1_epi32(-1));
  const __m256i green_first = _mm256_andnot_si256(b_over_g, g_over_r);
  const __m256i red_last = _mm256_and_si256(g_over_r, b_over_r);
  const __m256i blue_last = _mm256_andnot_si256(_mm256_or_si256(b_over_g, b_over_r), _mm256_set1_epi32(-1));
  const __m256i first = _mm256_blendv_epi8(_mm256_blendv_epi8(b.step, g.step, green_first), r.step, red_first);
  const __m256i last_step = _mm256_blendv_epi8(_mm256_blendv_epi8(g.step, b.step, blue_last), r.step, red_last);
  const __m256i last = _mm256_add_epi32(_mm256_add_epi32(r.step, g.step), b.step);
  const __m256i second = _mm256_sub_epi32(last, last_step);
  // The fractions in path order fall: the largest first, the smallest last, whichever of
  // equal ones the path takes.
  const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(r.fraction, g.fraction), b.fraction);
  const __m256i f1 = _mm256_max_epi32(_mm256_max_epi32(r.fraction, g.fraction), b.fraction);
  const __m256i f3 = _mm256_min_epi32(_mm256_min_epi32(r.fraction, g.fraction), b.fraction);
  const __m256i f2 = _mm256_sub_epi32(_mm256_sub_epi32(sum, f1), f3);

  const __m256i base = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(r.cell, _mm256_set1_epi32(kIccGridPoints * kIccGridPoints)),
                       _mm256_mullo_epi32(g.cell, _mm256_set1_epi32(kIccGridPoints))),
      b.cell);
  const int* table = reinterpret_cast<const int*>(nodes);
  const __m256i n0 = _mm256_i32gather_epi32(table, base, 4);
  const __m256i n1 = _mm256_i32gather_epi32(table, _mm256_add_epi32(base, first), 4);
  const __m256i n2 = _mm256_i32gather_epi32(table, _mm256_add_epi32(base, second), 4);
  const __m256i n3 = _mm256_i32gather_epi32(table, _mm256_add_epi32(base, last), 4);

  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = channels(_mm256_unpacklo_epi8(n0, zero), _mm256_unpacklo_epi8(n1, zero),
                               _mm256_unpacklo_epi8(n2, zero), _mm256_unpacklo_epi8(n3, zero), spread_low(f1),
                               spread_low(f2), spread_low(f3));
  const __m256i high = channels(_mm256_unpackhi_epi8(n0, zero), _mm256_unpackhi_epi8(n1, zero),
                                _mm256_unpackhi_epi8(n2, zero), _mm256_unpackhi_epi8(n3, zero), spread_high(f1),
                                spread_high(f2), spread_high(f3));
  // The pack clamps to 0..255 and puts the pixels back in order. The nodes' fourth bytes are
  // 0, and so is every step between them: the results' high bytes are 0.
  return _mm256_packus_epi16(low, high);
}

COLOUR_AVX2_INLINE __m256i greys(__m256i keys) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i r = _mm256_and_si256(keys, byte);
  const __m256i g = _mm256_and_si256(_mm256_srli_epi32(keys, 8), byte);
  const __m256i b = _mm256_srli_epi32(keys, 16);
  return _mm256_and_si256(_mm256_cmpeq_epi32(r, g), _mm256_cmpeq_epi32(g, b));
}

// The colours of eight keys: the transform's, or with kKeepGreys, a grey as it is.
template <bool kKeepGreys>
COLOUR_AVX2_INLINE __m256i convert(const DWORD* nodes, __m256i keys) {
  if constexpr (kKeepGreys) {
    return _mm256_blendv_epi8(translate(nodes, keys), keys, greys(keys));
  } else {
    return translate(nodes, keys);
  }
}

// The rows' chunks, as ColorRowNeutralOwnChunks describes them, eight pixels at a time.
template <bool kKeepGreys>
COLOUR_AVX2 void row_chunks(BYTE* row, std::size_t chunks, const ICC_TRANSFORM* transform) {
  for (std::size_t chunk = 0; chunk < chunks; ++chunk, row += 24) {
    store_pixels(row, convert<kKeepGreys>(transform->nodes, load_keys(row)));
  }
}

// ---- Sixteen colours worked out at once, with the 512-bit instruction set

// The compiler's own headers leave the unused parts of casts and extracts undefined on
// purpose, which some versions report as possibly uninitialised where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define COLOUR_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))
#define COLOUR_AVX512_INLINE __attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline

struct WideAxis {
  __m512i cell;
  __m512i fraction;
  __m512i step;
};

// axis_of for sixteen lanes.
COLOUR_AVX512_INLINE WideAxis wide_axis_of(__m512i v, int stride) {
  const __mmask16 inner = _mm512_cmpneq_epi32_mask(v, _mm512_set1_epi32(255));
  const __m512i cell = _mm512_srli_epi32(v, 4);
  WideAxis a;
  a.cell = _mm512_mask_add_epi32(cell, static_cast<__mmask16>(~inner), cell, _mm512_set1_epi32(1));
  a.fraction = _mm512_maskz_and_epi32(inner, v, _mm512_set1_epi32(15));
  a.step = _mm512_maskz_mov_epi32(inner, _mm512_set1_epi32(stride));
  return a;
}

// edge_step for sixteen lanes: the arithmetic shift of a negative value first adds 15, which
// truncates towards zero as the magnitude's shift does.
COLOUR_AVX512_INLINE __m512i wide_edge_step(__m512i d, __m512i f) {
  const __m512i x = _mm512_add_epi16(_mm512_mullo_epi16(d, f), _mm512_set1_epi16(8));
  return _mm512_srai_epi16(_mm512_add_epi16(x, _mm512_and_si512(_mm512_srai_epi16(x, 15), _mm512_set1_epi16(15))), 4);
}

COLOUR_AVX512_INLINE __m512i wide_channels(__m512i v0, __m512i v1, __m512i v2, __m512i v3, __m512i f1, __m512i f2,
                                           __m512i f3) {
  __m512i v = _mm512_add_epi16(v0, wide_edge_step(_mm512_sub_epi16(v1, v0), f1));
  v = _mm512_add_epi16(v, wide_edge_step(_mm512_sub_epi16(v2, v1), f2));
  return _mm512_add_epi16(v, wide_edge_step(_mm512_sub_epi16(v3, v2), f3));
}

// translate for sixteen keys: the same walk and arithmetic, the path's choices in mask registers.
COLOUR_AVX512_INLINE __m512i wide_translate(const DWORD* nodes, __m512i keys) {
  const __m512i byte = _mm512_set1_epi32(0xFF);
  const WideAxis r = wide_axis_of(_mm512_and_si512(keys, byte), kIccGridPoints * kIccGridPoints);
  const WideAxis g = wide_axis_of(_mm512_and_si512(_mm512_srli_epi32(keys, 8), byte), kIccGridPoints);
  const WideAxis b = wide_axis_of(_mm512_srli_epi32(keys, 16), 1);

  const __mmask16 g_over_r = _mm512_cmpgt_epi32_mask(g.fraction, r.fraction);
  const __mmask16 b_over_g = _mm512_cmpgt_epi32_mask(b.fraction, g.fraction);
  const __mmask16 b_over_r = _mm512_cmpgt_epi32_mask(b.fraction, r.fraction);
  const auto red_first = static_cast<__mmask16>(~(g_over_r | b_over_r));
  const auto green_first = static_cast<__mmask16>(g_over_r & ~b_over_g);
  const auto red_last = static_cast<__mmask16>(g_over_r & b_over_r);
  const auto blue_last = static_cast<__mmask16>(~(b_over_g | b_over_r));
  const __m512i first = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(b.step, green_first, g.step), red_first, r.step);
  const __m512i last_step = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(g.step, blue_last, b.step), red_last, r.step);
  const __m512i last = _mm512_add_epi32(_mm512_add_epi32(r.step, g.step), b.step);
  const __m512i second = _mm512_sub_epi32(last, last_step);
  const __m512i sum = _mm512_add_epi32(_mm512_add_epi32(r.fraction, g.fraction), b.fraction);
  const __m512i f1 = _mm512_max_epi32(_mm512_max_epi32(r.fraction, g.fraction), b.fraction);
  const __m512i f3 = _mm512_min_epi32(_mm512_min_epi32(r.fraction, g.fraction), b.fraction);
  const __m512i f2 = _mm512_sub_epi32(_mm512_sub_epi32(sum, f1), f3);

  const __m512i base = _mm512_add_epi32(
      _mm512_add_epi32(_mm512_mullo_epi32(r.cell, _mm512_set1_epi32(kIccGridPoints * kIccGridPoints)),
                       _mm512_mullo_epi32(g.cell, _mm512_set1_epi32(kIccGridPoints))),
      b.cell);
  const __m512i n0 = _mm512_i32gather_epi32(base, nodes, 4);
  const __m512i n1 = _mm512_i32gather_epi32(_mm512_add_epi32(base, first), nodes, 4);
  const __m512i n2 = _mm512_i32gather_epi32(_mm512_add_epi32(base, second), nodes, 4);
  const __m512i n3 = _mm512_i32gather_epi32(_mm512_add_epi32(base, last), nodes, 4);

  // The byte unpacking and the fractions' spreading work within each 128-bit quarter as the
  // 256-bit forms do within each half.
  const __m512i zero = _mm512_setzero_si512();
  const __m512i spread_lo = _mm512_broadcast_i32x4(
      _mm_setr_epi8(0, -128, 0, -128, 0, -128, 0, -128, 4, -128, 4, -128, 4, -128, 4, -128));
  const __m512i spread_hi = _mm512_broadcast_i32x4(
      _mm_setr_epi8(8, -128, 8, -128, 8, -128, 8, -128, 12, -128, 12, -128, 12, -128, 12, -128));
  const __m512i low = wide_channels(_mm512_unpacklo_epi8(n0, zero), _mm512_unpacklo_epi8(n1, zero),
                                    _mm512_unpacklo_epi8(n2, zero), _mm512_unpacklo_epi8(n3, zero),
                                    _mm512_shuffle_epi8(f1, spread_lo), _mm512_shuffle_epi8(f2, spread_lo),
                                    _mm512_shuffle_epi8(f3, spread_lo));
  const __m512i high = wide_channels(_mm512_unpackhi_epi8(n0, zero), _mm512_unpackhi_epi8(n1, zero),
                                     _mm512_unpackhi_epi8(n2, zero), _mm512_unpackhi_epi8(n3, zero),
                                     _mm512_shuffle_epi8(f1, spread_hi), _mm512_shuffle_epi8(f2, spread_hi),
                                     _mm512_shuffle_epi8(f3, spread_hi));
  return _mm512_packus_epi16(low, high);
}

// convert for two chunks' keys at once: the first chunk's colours in the low half.
template <bool kKeepGreys>
COLOUR_AVX512_INLINE __m512i wide_convert(const DWORD* nodes, __m256i first, __m256i second) {
  const __m512i keys = _mm512_inserti64x4(_mm512_castsi256_si512(first), second, 1);
  const __m512i colours = wide_translate(nodes, keys);
  if constexpr (kKeepGreys) {
    const __m512i byte = _mm512_set1_epi32(0xFF);
    const __m512i r = _mm512_and_si512(keys, byte);
    const __m512i g = _mm512_and_si512(_mm512_srli_epi32(keys, 8), byte);
    const __m512i b = _mm512_srli_epi32(keys, 16);
    return _mm512_mask_mov_epi32(colours, _mm512_cmpeq_epi32_mask(r, g) & _mm512_cmpeq_epi32_mask(g, b), keys);
  } else {
    return colours;
  }
}

// The rows' chunks, sixteen pixels at a time; an odd last chunk eight at a time.
template <bool kKeepGreys>
COLOUR_AVX512 void wide_row_chunks(BYTE* row, std::size_t chunks, const ICC_TRANSFORM* transform) {
  std::size_t chunk = 0;
  for (; chunk + 2 <= chunks; chunk += 2, row += 48) {
    const __m512i both = wide_convert<kKeepGreys>(transform->nodes, load_keys(row), load_keys(row + 24));
    store_pixels(row, _mm512_castsi512_si256(both));
    store_pixels(row + 24, _mm512_extracti64x4_epi64(both, 1));
  }
  if (chunk < chunks) row_chunks<kKeepGreys>(row, 1, transform);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

int ColorRowVectorLevel() {
  // Asked during static initialisation, possibly before the run-time library has looked at
  // the processor.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") == 0) return 0;
  return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 ? 2 : 1;
}

void ColorRowNeutralOwnChunks(BYTE* row, std::size_t chunks, const ICC_TRANSFORM* transform, bool grey_unmatched,
                              int level) {
  if (level >= 2) {
    if (grey_unmatched) {
      wide_row_chunks<true>(row, chunks, transform);
    } else {
      wide_row_chunks<false>(row, chunks, transform);
    }
  } else if (grey_unmatched) {
    row_chunks<true>(row, chunks, transform);
  } else {
    row_chunks<false>(row, chunks, transform);
  }
}

#else

int ColorRowVectorLevel() { return 0; }

void ColorRowNeutralOwnChunks(BYTE*, std::size_t, const ICC_TRANSFORM*, bool, int) {}

#endif
