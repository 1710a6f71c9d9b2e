// Image rows at neutral settings through the own engine, eight pixels at a time, with sixteen
// colours worked out at once where the processor has the 512-bit set.
//
// Colours are interpolated side by side: the arithmetic of IccTranslateInline lane by lane,
// the same cell walk, the same tie order of the path, the same rounding.
//
// The image cache pays where a picture repeats its colours (flat fills, charts, smooth
// gradients) and costs where it does not (a photograph's grain): a probe is a division and
// eight scattered reads, a miss eight scattered writes besides, more than interpolating eight
// colours at once. So a row asks the cache a run of chunks at a time and, after a run where
// fewer than three chunks in four found every colour, interpolates a longer run without it.
// The cache only ever holds the transform's own result for a colour, so either way the row
// comes out the same.
//
// A chunk that asks the cache reads its eight slots first. When they hold all eight colours,
// they are the chunk's result and nothing is written. Otherwise each lane takes the cached or
// the interpolated colour without a branch, and the slots are written in row order. That
// leaves the bytes the one-by-one loop leaves as long as no two different colours of the
// chunk share a slot; a chunk where two do is taken one pixel after another. The slots are
// read with plain loads: a gather waits for the stores of the chunk before, which may write
// the same slots.
//
// The functions carry the target attribute rather than the file a compiler option, so that
// no inline function of a header is compiled here for AVX2 and then used on any processor.
#include "grfront/colour/colour_row_vectors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define COLOUR_HAVE_VECTORS 1
#include <immintrin.h>
#else
#define COLOUR_HAVE_VECTORS 0
#endif

#if COLOUR_HAVE_VECTORS

namespace {

// A slot is read as two 8-byte words (flag and key, key and value) and written as flag and
// key, then value.
static_assert(sizeof(COLOR_CACHE_SLOT) == 12 && offsetof(COLOR_CACHE_SLOT, valid) == 0 &&
              offsetof(COLOR_CACHE_SLOT, key) == 4 && offsetof(COLOR_CACHE_SLOT, value) == 8);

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

// The byte offsets of eight keys' slots (key mod kColorCacheSlots slots of 12 bytes). Keys
// below 2^24 are exact in single precision; the quotient may come out one too large or too
// small, which the remainder's range puts right.
COLOUR_AVX2_INLINE __m256i slot_offsets(__m256i keys) {
  const __m256i slots = _mm256_set1_epi32(static_cast<int>(kColorCacheSlots));
  const __m256 quotient = _mm256_mul_ps(_mm256_cvtepi32_ps(keys), _mm256_set1_ps(1.0f / kColorCacheSlots));
  __m256i rest = _mm256_sub_epi32(keys, _mm256_mullo_epi32(_mm256_cvttps_epi32(quotient), slots));
  rest = _mm256_add_epi32(rest, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), rest), slots));
  rest = _mm256_sub_epi32(rest, _mm256_andnot_si256(_mm256_cmpgt_epi32(slots, rest), slots));
  return _mm256_mullo_epi32(rest, _mm256_set1_epi32(sizeof(COLOR_CACHE_SLOT)));
}

// Whether two lanes of different colours share a slot. Rotations by 1 to 4 lanes pair every
// lane with every other.
COLOUR_AVX2_INLINE bool shares_a_slot(__m256i at, __m256i keys) {
  __m256i shared = _mm256_setzero_si256();
  for (int r = 1; r <= 4; ++r) {
    const __m256i turn = _mm256_setr_epi32(r & 7, (1 + r) & 7, (2 + r) & 7, (3 + r) & 7, (4 + r) & 7, (5 + r) & 7,
                                           (6 + r) & 7, (7 + r) & 7);
    const __m256i same_slot = _mm256_cmpeq_epi32(at, _mm256_permutevar8x32_epi32(at, turn));
    const __m256i same_key = _mm256_cmpeq_epi32(keys, _mm256_permutevar8x32_epi32(keys, turn));
    shared = _mm256_or_si256(shared, _mm256_andnot_si256(same_key, same_slot));
  }
  return _mm256_testz_si256(shared, shared) == 0;
}

// The 8-byte words at byte `at` of four slots a, b (first half) and c, d (second half).
COLOUR_AVX2_INLINE __m256i two_pairs(const BYTE* slots, const DWORD* offsets, int a, int b, int c, int d, int at) {
  const auto pair = [slots, offsets, at](int first, int second) {
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(slots + offsets[first] + at));
    return _mm_castpd_si128(
        _mm_loadh_pd(_mm_castsi128_pd(low), reinterpret_cast<const double*>(slots + offsets[second] + at)));
  };
  return _mm256_inserti128_si256(_mm256_castsi128_si256(pair(a, b)), pair(c, d), 1);
}

// Words 0 (1) and 2 (3) of each half of x, then of y: with the pairs above, lanes 0 to 7 in order.
COLOUR_AVX2_INLINE __m256i even_words(__m256i x, __m256i y) {
  return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(x), _mm256_castsi256_ps(y), 0x88));
}
COLOUR_AVX2_INLINE __m256i odd_words(__m256i x, __m256i y) {
  return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(x), _mm256_castsi256_ps(y), 0xDD));
}

COLOUR_AVX2_INLINE __m256i greys(__m256i keys) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i r = _mm256_and_si256(keys, byte);
  const __m256i g = _mm256_and_si256(_mm256_srli_epi32(keys, 8), byte);
  const __m256i b = _mm256_srli_epi32(keys, 16);
  return _mm256_and_si256(_mm256_cmpeq_epi32(r, g), _mm256_cmpeq_epi32(g, b));
}

// The colours of eight keys that the cache does not hold: the transform's, or with
// kKeepGreys, a grey as it is.
template <bool kKeepGreys>
COLOUR_AVX2_INLINE __m256i convert(const DWORD* nodes, __m256i keys) {
  if constexpr (kKeepGreys) {
    return _mm256_blendv_epi8(translate(nodes, keys), keys, greys(keys));
  } else {
    return translate(nodes, keys);
  }
}

// What the cache holds for a chunk's eight keys, and where: the slots' flags and results,
// lanes whose colour was found, and the slots' byte offsets in `offsets`.
struct Probe {
  __m256i at;
  __m256i valid;
  __m256i stored;
  __m256i hit;
  alignas(32) DWORD offsets[8];

  COLOUR_AVX2_INLINE bool all_found() const { return _mm256_movemask_epi8(hit) == -1; }
};

COLOUR_AVX2_INLINE void probe(const BYTE* slots, __m256i k, Probe& p) {
  p.at = slot_offsets(k);
  _mm256_store_si256(reinterpret_cast<__m256i*>(p.offsets), p.at);
  // Each slot is read as two overlapping words, flag and key, key and value; lanes 0, 1, 4,
  // 5 go into the first vector and 2, 3, 6, 7 into the second, the order in which the
  // 32-bit unpacking puts them back below.
  const __m256i flag_key_a = two_pairs(slots, p.offsets, 0, 1, 4, 5, 0);
  const __m256i flag_key_b = two_pairs(slots, p.offsets, 2, 3, 6, 7, 0);
  const __m256i key_value_a = two_pairs(slots, p.offsets, 0, 1, 4, 5, 4);
  const __m256i key_value_b = two_pairs(slots, p.offsets, 2, 3, 6, 7, 4);
  p.valid = even_words(flag_key_a, flag_key_b);
  p.stored = odd_words(key_value_a, key_value_b);
  p.hit = _mm256_andnot_si256(_mm256_cmpeq_epi32(p.valid, _mm256_setzero_si256()),
                              _mm256_cmpeq_epi32(odd_words(flag_key_a, flag_key_b), k));
}

// A chunk that did not find every colour: each lane takes what its slot held or the colour
// worked out, and the slots are written. Returns the chunk's colours.
COLOUR_AVX2_INLINE __m256i settle(BYTE* slots, __m256i k, __m256i converted, const Probe& p) {
  if (shares_a_slot(p.at, k)) {
    // Two colours of one slot: the later one must find what the earlier one left.
    alignas(32) DWORD in_order[8];
    alignas(32) DWORD keys_of[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(in_order), converted);
    _mm256_store_si256(reinterpret_cast<__m256i*>(keys_of), k);
    for (int i = 0; i < 8; ++i) {
      auto* slot = reinterpret_cast<COLOR_CACHE_SLOT*>(slots + p.offsets[i]);
      if (slot->valid != 0 && slot->key == keys_of[i]) {
        in_order[i] = slot->value;
      } else {
        slot->valid = 1;
        slot->key = keys_of[i];
        slot->value = in_order[i];
      }
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(in_order));
  }
  // The slots were all read before any is written. Lanes of one colour read the same slot
  // and write the same bytes, as they would one after another: the first either hits, and
  // so does the second, or misses and stores what the second then finds.
  // Where lane i's flag and key sit in the pair stores below: the 32-bit unpacking takes
  // lanes 0, 1, 4, 5 into the first store and 2, 3, 6, 7 into the second.
  static constexpr int kPairOf[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  alignas(32) std::uint64_t pairs[8];
  alignas(32) DWORD values[8];
  const __m256i colours = _mm256_blendv_epi8(converted, p.stored, p.hit);
  const __m256i flags = _mm256_blendv_epi8(_mm256_set1_epi32(1), p.valid, p.hit);
  _mm256_store_si256(reinterpret_cast<__m256i*>(pairs), _mm256_unpacklo_epi32(flags, k));
  _mm256_store_si256(reinterpret_cast<__m256i*>(pairs + 4), _mm256_unpackhi_epi32(flags, k));
  _mm256_store_si256(reinterpret_cast<__m256i*>(values), colours);
  for (int i = 0; i < 8; ++i) {
    BYTE* slot = slots + p.offsets[i];
    std::memcpy(slot + offsetof(COLOR_CACHE_SLOT, valid), &pairs[kPairOf[i]], 8);
    std::memcpy(slot + offsetof(COLOR_CACHE_SLOT, value), &values[i], 4);
  }
  return colours;
}

// Whether a chunk's keys are those of the chunk before, lane by lane. (No key is all ones.)
COLOUR_AVX2_INLINE bool same_keys(__m256i k, __m256i before) {
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(k, before)) == -1;
}

BYTE* slots_of(COLOR_CACHE* cache) { return reinterpret_cast<BYTE*>(cache != nullptr ? cache->slots : nullptr); }

// Whether the next chunk of a row asks the cache: runs of kAsked chunks that do, each followed,
// when fewer than three in four of its chunks found every colour, by kPassed that do not.
class CacheRuns {
 public:
  static constexpr unsigned kAsked = 16;
  static constexpr unsigned kPassed = 128;

  bool asking() const { return passing_ == 0; }

  void asked(bool found_all) {
    found_ += found_all ? 1 : 0;
    if (++asked_ < kAsked) return;
    if (4 * found_ < 3 * kAsked) passing_ = kPassed;
    asked_ = found_ = 0;
  }

  void passed(unsigned chunks) { passing_ = chunks < passing_ ? passing_ - chunks : 0; }

 private:
  unsigned asked_ = 0;
  unsigned found_ = 0;
  unsigned passing_ = 0;
};

// The rows' chunks, as ColorRowNeutralOwnChunks describes them, eight pixels at a time. A
// chunk the same as the one before (a flat fill) takes its colours again.
template <bool kKeepGreys>
COLOUR_AVX2 void row_chunks(BYTE* row, std::size_t chunks, COLOR_CACHE* cache, const ICC_TRANSFORM* transform) {
  const DWORD* nodes = transform->nodes;
  BYTE* slots = slots_of(cache);
  CacheRuns runs;
  Probe p;
  __m256i last_keys = _mm256_set1_epi32(-1);
  __m256i last_colours = _mm256_setzero_si256();
  for (std::size_t chunk = 0; chunk < chunks; ++chunk, row += 24) {
    const __m256i k = load_keys(row);
    if (!same_keys(k, last_keys)) {
      if (slots == nullptr || !runs.asking()) {
        last_colours = convert<kKeepGreys>(nodes, k);
        runs.passed(1);
      } else {
        probe(slots, k, p);
        runs.asked(p.all_found());
        // (Two colours of one slot cannot both be found.)
        last_colours = p.all_found() ? p.stored : settle(slots, k, convert<kKeepGreys>(nodes, k), p);
      }
      last_keys = k;
    }
    store_pixels(row, last_colours);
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

COLOUR_AVX512_INLINE __m256i low_half(__m512i v) { return _mm512_castsi512_si256(v); }
COLOUR_AVX512_INLINE __m256i high_half(__m512i v) { return _mm512_extracti64x4_epi64(v, 1); }

// The rows' chunks with sixteen colours worked out at once. A chunk that asks the cache and
// misses is worked out with the next, before its slots are written; the next then asks the
// cache as its slots stand after those writes and takes what it finds there or what was
// worked out. A chunk the same as the one before takes its colours again; an odd last chunk
// goes eight at a time.
template <bool kKeepGreys>
COLOUR_AVX512 void wide_row_chunks(BYTE* row, std::size_t chunks, COLOR_CACHE* cache,
                                   const ICC_TRANSFORM* transform) {
  const DWORD* nodes = transform->nodes;
  BYTE* slots = slots_of(cache);
  CacheRuns runs;
  Probe p;
  __m256i last_keys = _mm256_set1_epi32(-1);
  __m256i last_colours = _mm256_setzero_si256();
  std::size_t chunk = 0;
  while (chunk + 2 <= chunks) {
    const __m256i k = load_keys(row);
    if (same_keys(k, last_keys)) {
      store_pixels(row, last_colours);
      ++chunk, row += 24;
      continue;
    }
    if (slots == nullptr || !runs.asking()) {
      const __m256i next = load_keys(row + 24);
      const __m512i both = wide_convert<kKeepGreys>(nodes, k, next);
      store_pixels(row, low_half(both));
      last_keys = next, last_colours = high_half(both);
      store_pixels(row + 24, last_colours);
      runs.passed(2);
      chunk += 2, row += 48;
      continue;
    }
    probe(slots, k, p);
    runs.asked(p.all_found());
    if (p.all_found()) {
      last_keys = k, last_colours = p.stored;
      store_pixels(row, last_colours);
      ++chunk, row += 24;
      continue;
    }
    const __m256i next = load_keys(row + 24);
    const __m512i both = wide_convert<kKeepGreys>(nodes, k, next);
    store_pixels(row, settle(slots, k, low_half(both), p));
    probe(slots, next, p);
    runs.asked(p.all_found());
    last_keys = next, last_colours = p.all_found() ? p.stored : settle(slots, next, high_half(both), p);
    store_pixels(row + 24, last_colours);
    chunk += 2, row += 48;
  }
  if (chunk < chunks) row_chunks<kKeepGreys>(row, 1, cache, transform);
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

void ColorRowNeutralOwnChunks(BYTE* row, std::size_t chunks, COLOR_CACHE* cache, const ICC_TRANSFORM* transform,
                              bool grey_unmatched, int level) {
  if (level >= 2) {
    if (grey_unmatched) {
      wide_row_chunks<true>(row, chunks, cache, transform);
    } else {
      wide_row_chunks<false>(row, chunks, cache, transform);
    }
  } else if (grey_unmatched) {
    row_chunks<true>(row, chunks, cache, transform);
  } else {
    row_chunks<false>(row, chunks, cache, transform);
  }
}

#else

int ColorRowVectorLevel() { return 0; }

void ColorRowNeutralOwnChunks(BYTE*, std::size_t, COLOR_CACHE*, const ICC_TRANSFORM*, bool, int) {}

#endif
