// Image rows at neutral settings through the own engine, eight pixels at a time.
//
// A chunk's eight colours are interpolated side by side whether the cache holds them or not
// (the arithmetic of IccTranslateInline lane by lane: the same cell walk, the same tie order
// of the path, the same rounding), and then the cache is probed and filled pixel by pixel in
// row order with no branch on the outcome, so that colours repeated or colliding within a
// chunk meet the cache exactly as the one-by-one loop leaves it. The functions carry the
// target attribute rather than the file a compiler option, so that no inline function of a
// header is compiled here for AVX2 and then used on any processor.
#include "grfront/colour/colour_row_vectors.h"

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

// (d × f + 8) / 16 in 16-bit lanes, truncating towards zero (|d × f + 8| stays below 4,096).
COLOUR_AVX2_INLINE __m256i edge_step(__m256i d, __m256i f) {
  __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(d, f), _mm256_set1_epi16(8));
  x = _mm256_add_epi16(x, _mm256_and_si256(_mm256_srai_epi16(x, 15), _mm256_set1_epi16(15)));
  return _mm256_srai_epi16(x, 4);
}

// A fraction in both 16-bit halves of its 32-bit lane.
COLOUR_AVX2_INLINE __m256i spread(__m256i f) { return _mm256_or_si256(f, _mm256_slli_epi32(f, 16)); }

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

  // Each pixel's fraction in all four 16-bit lanes of its node: the byte unpacking below puts
  // pixels 0, 1 (4, 5 in the upper half) in the low form and 2, 3 (6, 7) in the high form.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i s1 = spread(f1);
  const __m256i s2 = spread(f2);
  const __m256i s3 = spread(f3);
  const __m256i low = channels(_mm256_unpacklo_epi8(n0, zero), _mm256_unpacklo_epi8(n1, zero),
                               _mm256_unpacklo_epi8(n2, zero), _mm256_unpacklo_epi8(n3, zero),
                               _mm256_unpacklo_epi32(s1, s1), _mm256_unpacklo_epi32(s2, s2),
                               _mm256_unpacklo_epi32(s3, s3));
  const __m256i high = channels(_mm256_unpackhi_epi8(n0, zero), _mm256_unpackhi_epi8(n1, zero),
                                _mm256_unpackhi_epi8(n2, zero), _mm256_unpackhi_epi8(n3, zero),
                                _mm256_unpackhi_epi32(s1, s1), _mm256_unpackhi_epi32(s2, s2),
                                _mm256_unpackhi_epi32(s3, s3));
  // The pack clamps to 0..255 and puts the pixels back in order.
  return _mm256_and_si256(_mm256_packus_epi16(low, high), _mm256_set1_epi32(0x00FFFFFF));
}

COLOUR_AVX2_INLINE __m256i greys(__m256i keys) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i r = _mm256_and_si256(keys, byte);
  const __m256i g = _mm256_and_si256(_mm256_srli_epi32(keys, 8), byte);
  const __m256i b = _mm256_srli_epi32(keys, 16);
  return _mm256_and_si256(_mm256_cmpeq_epi32(r, g), _mm256_cmpeq_epi32(g, b));
}

}  // namespace

bool ColorRowVectorsAvailable() {
  // Asked during static initialisation, possibly before the run-time library has looked at
  // the processor.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

COLOUR_AVX2 void ColorRowNeutralOwnChunks(BYTE* row, std::size_t chunks, COLOR_CACHE* cache,
                                          const ICC_TRANSFORM* transform, bool grey_unmatched) {
  const DWORD* nodes = transform->nodes;
  const __m256i keep_greys = _mm256_set1_epi32(grey_unmatched ? -1 : 0);
  alignas(32) DWORD keys[8];
  alignas(32) DWORD computed[8];
  for (std::size_t chunk = 0; chunk < chunks; ++chunk, row += 24) {
    const __m256i k = load_keys(row);
    __m256i colours = translate(nodes, k);
    colours = _mm256_blendv_epi8(colours, k, _mm256_and_si256(greys(k), keep_greys));
    if (cache != nullptr) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(keys), k);
      _mm256_store_si256(reinterpret_cast<__m256i*>(computed), colours);
      for (int i = 0; i < 8; ++i) {
        // A hit keeps the slot as it is; a miss stores the computed colour. Either way the
        // slot is written, with masks in place of a branch that would guess wrong often.
        const DWORD key = keys[i];
        COLOR_CACHE_SLOT& slot = cache->slots[key % kColorCacheSlots];
        const DWORD hit = 0u - static_cast<DWORD>((slot.valid != 0) & (slot.key == key));
        const DWORD value = (slot.value & hit) | (computed[i] & ~hit);
        slot.valid = (slot.valid & hit) | (1u & ~hit);
        slot.key = key;
        slot.value = value;
        computed[i] = value;
      }
      colours = _mm256_load_si256(reinterpret_cast<const __m256i*>(computed));
    }
    store_pixels(row, colours);
  }
}

#else

bool ColorRowVectorsAvailable() { return false; }

void ColorRowNeutralOwnChunks(BYTE*, std::size_t, COLOR_CACHE*, const ICC_TRANSFORM*, bool) {}

#endif
