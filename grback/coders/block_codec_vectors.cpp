// Vector encoders of the block codec's row pairs, for x86-64 processors with AVX2: 16
// blocks at a time, whose values are computed in 16-bit lanes, looked up in the code tables
// and joined into groups of codes in vector registers too, so that the bit writer takes one
// group (coarse, mean) or three (detail, full) per block. Where the processor also has the
// 512-bit set's byte and word permutes (with 256-bit forms), the coarse and mean variants
// use them for the row loads, the predictors and the code look-ups.
//
// The arithmetic is that of the portable encoders, lane by lane (16 bits hold every value:
// the largest, a channel's diagonal sum times 4, is 2,040), so the bytes are the same. The
// functions carry the target attribute rather than the file a compiler option, so that no
// inline function of a header is compiled here for AVX2 and then used on any processor.
#include "grback/coders/block_codec_tables.h"

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BLK_HAVE_VECTORS 1
#include <immintrin.h>
#else
#define BLK_HAVE_VECTORS 0
#endif

namespace pdl::blk {

#if BLK_HAVE_VECTORS

namespace {

#define BLK_AVX2 __attribute__((target("avx2")))
#define BLK_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// Byte shuffles that take 8 blocks of one row (48 bytes: the left and right pixel of each
// block, 3 bytes each) from three 16-byte pieces into six streams of 16-bit lanes: stream m
// holds byte 6j + m of block j (m 0 to 2: the left pixel's channels, 3 to 5: the right's).
struct ShuffleMasks {
  alignas(16) signed char mask[6][3][16];
};

constexpr ShuffleMasks make_masks() {
  ShuffleMasks s{};
  for (int m = 0; m < 6; ++m) {
    for (int piece = 0; piece < 3; ++piece) {
      for (int j = 0; j < 8; ++j) {
        const int at = 6 * j + m - 16 * piece;
        s.mask[m][piece][2 * j] = static_cast<signed char>(at >= 0 && at < 16 ? at : -128);
        s.mask[m][piece][2 * j + 1] = -128;  // the high byte of the lane: zero
      }
    }
  }
  return s;
}

constexpr ShuffleMasks kMasks = make_masks();

BLK_AVX2 inline __m256i mask_of(int stream, int piece) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.mask[stream][piece])));
}

BLK_AVX2 inline __m256i load_halves(const BYTE* low, const BYTE* high) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The six streams of 16 blocks of a row (96 bytes): blocks 0-7 in the low half of each
// register, 8-15 in the high half.
BLK_AVX2 inline void streams(const BYTE* row, __m256i out[6]) {
  const __m256i v0 = load_halves(row, row + 48);
  const __m256i v1 = load_halves(row + 16, row + 64);
  const __m256i v2 = load_halves(row + 32, row + 80);
  for (int m = 0; m < 6; ++m) {
    out[m] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(v0, mask_of(m, 0)), _mm256_shuffle_epi8(v1, mask_of(m, 1))),
                             _mm256_shuffle_epi8(v2, mask_of(m, 2)));
  }
}

BLK_AVX2 inline __m256i add(__m256i x, __m256i y) { return _mm256_add_epi16(x, y); }
BLK_AVX2 inline __m256i sub(__m256i x, __m256i y) { return _mm256_sub_epi16(x, y); }
BLK_AVX2 inline __m256i set(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
BLK_AVX2 inline __m256i either(__m256i x, __m256i y) { return _mm256_or_si256(x, y); }
// Lanes whose magnitude exceeds `limit`: all ones.
BLK_AVX2 inline __m256i above(__m256i x, int limit) { return _mm256_cmpgt_epi16(_mm256_abs_epi16(x), set(limit)); }

// (x0 + 2 x1 + x2) >> 2.
BLK_AVX2 inline __m256i luma(__m256i x0, __m256i x1, __m256i x2) {
  return _mm256_srai_epi16(add(add(x0, x2), _mm256_slli_epi16(x1, 1)), 2);
}

// Division by 2^n truncating towards zero.
template <int kShift>
BLK_AVX2 inline __m256i divide(__m256i x) {
  const __m256i bias = _mm256_and_si256(_mm256_srai_epi16(x, 15), set((1 << kShift) - 1));
  return _mm256_srai_epi16(add(x, bias), kShift);
}

// Each lane's predecessor: lane 0 gets `carry`, lane i the value of lane i - 1.
BLK_AVX2 inline __m256i previous(__m256i x, int carry) {
  const __m256i low_up = _mm256_permute2x128_si256(x, x, 0x08);  // zero, then the low half
  return _mm256_insert_epi16(_mm256_alignr_epi8(x, low_up, 14), static_cast<short>(carry), 0);
}

BLK_AVX2 inline int last_lane(__m256i x) { return static_cast<short>(_mm256_extract_epi16(x, 15)); }

// The per-channel values of the detail and full variants.
struct DetailSums {
  __m256i mean[3];
  __m256i vert[3];
  __m256i half_hsum[3];
  __m256i dsum[3];
};

BLK_AVX2 inline DetailSums detail_sums(const __m256i top[6], const __m256i bottom[6]) {
  DetailSums s;
  for (int k = 0; k < 3; ++k) {
    const __m256i a = top[k];
    const __m256i b = top[3 + k];
    const __m256i c = bottom[k];
    const __m256i d = bottom[3 + k];
    const __m256i t = _mm256_srai_epi16(add(a, b), 1);
    const __m256i u = _mm256_srai_epi16(add(c, d), 1);
    s.mean[k] = _mm256_srai_epi16(add(t, u), 1);
    s.vert[k] = sub(t, u);
    const __m256i top_diff = sub(a, b);
    const __m256i bottom_diff = sub(c, d);
    s.half_hsum[k] = _mm256_srai_epi16(add(top_diff, bottom_diff), 1);
    s.dsum[k] = sub(top_diff, bottom_diff);
  }
  return s;
}

// ---- Codes in vector registers: 8 blocks of one half, a code per 32-bit lane.

struct Codes {
  __m256i bits;
  __m256i length;
};

// Table entries of the 16-bit indices of one half (0: blocks 0-7, 1: blocks 8-15).
BLK_AVX2 inline Codes look_up(const std::uint32_t* table, __m256i index, int half) {
  const __m128i part = half == 0 ? _mm256_castsi256_si128(index) : _mm256_extracti128_si256(index, 1);
  const __m256i entry = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), _mm256_cvtepu16_epi32(part), 4);
  return {_mm256_srli_epi32(entry, static_cast<int>(kLengthBits)), _mm256_and_si256(entry, _mm256_set1_epi32(kLengthMask))};
}

// 32-bit lanes of one half of a 16-bit mask (all ones or zero).
BLK_AVX2 inline __m256i widen_mask(__m256i mask, int half) {
  const __m128i part = half == 0 ? _mm256_castsi256_si128(mask) : _mm256_extracti128_si256(mask, 1);
  return _mm256_cvtepi16_epi32(part);
}

BLK_AVX2 inline Codes nothing() { return {_mm256_setzero_si256(), _mm256_setzero_si256()}; }

BLK_AVX2 inline Codes kept(Codes x, __m256i mask32) {
  return {_mm256_and_si256(x.bits, mask32), _mm256_and_si256(x.length, mask32)};
}

// A one-bit flag (mask all ones: 1) before a code.
BLK_AVX2 inline Codes flagged(__m256i mask32, Codes x) {
  const __m256i bit = _mm256_srli_epi32(mask32, 31);
  return {_mm256_or_si256(_mm256_sllv_epi32(bit, x.length), x.bits), _mm256_add_epi32(x.length, _mm256_set1_epi32(1))};
}

// Two codes of together at most 32 bits, one after the other.
BLK_AVX2 inline Codes join(Codes x, Codes y) {
  return {_mm256_or_si256(_mm256_sllv_epi32(x.bits, y.length), y.bits), _mm256_add_epi32(x.length, y.length)};
}

// 64-bit lanes of 4 of the 8 lanes of 32 bits.
BLK_AVX2 inline __m256i quarter_of(__m256i v, int quarter) {
  return _mm256_cvtepu32_epi64(quarter == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
}

// Two joined codes of together at most 64 bits into the groups of 8 blocks.
BLK_AVX2 inline void store_group(Codes x, Codes y, std::uint64_t* bits, std::uint32_t* lengths) {
  for (int quarter = 0; quarter < 2; ++quarter) {
    const __m256i joined = _mm256_or_si256(_mm256_sllv_epi64(quarter_of(x.bits, quarter), quarter_of(y.length, quarter)),
                                           quarter_of(y.bits, quarter));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bits + 4 * quarter), joined);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lengths), _mm256_add_epi32(x.length, y.length));
}

// kGroups groups of codes per block for 16 blocks, put in block order.
template <int kGroups>
struct Groups {
  alignas(32) std::uint64_t bits[kGroups][kChunkBlocks];
  alignas(32) std::uint32_t lengths[kGroups][kChunkBlocks];

  // A flush stores at most 7 whole bytes (a group and the bits pending before it are at
  // most 59 bits) and writes 8.
  static constexpr std::ptrdiff_t kRoom = kGroups * kChunkBlocks * 7 + 8;

  __attribute__((always_inline)) void put(BitWriter& w) const {
    if (w.room() >= kRoom) {
      for (DWORD i = 0; i < kChunkBlocks; ++i) {
        for (int g = 0; g < kGroups; ++g) {
          w.put(Bits{bits[g][i], lengths[g][i]});
          w.flush_with_room();
        }
      }
      return;
    }
    for (DWORD i = 0; i < kChunkBlocks; ++i) {
      for (int g = 0; g < kGroups; ++g) {
        w.put(Bits{bits[g][i], lengths[g][i]});
        w.flush();
      }
    }
  }
};

BLK_AVX2 inline __m256i index_of(__m256i v, int mask) { return _mm256_and_si256(v, set(mask)); }

// ---- Full variant.

BLK_AVX2_INLINE void full_chunk(const BYTE* top, const BYTE* bottom, BitWriter& w, int* prev) {
  __m256i t[6];
  __m256i u[6];
  streams(top, t);
  streams(bottom, u);
  const DetailSums s = detail_sums(t, u);
  const __m256i l = luma(s.mean[0], s.mean[1], s.mean[2]);
  const __m256i d2 = sub(s.mean[2], s.mean[1]);
  const __m256i d0 = sub(s.mean[0], s.mean[1]);
  const __m256i values[12] = {
      sub(l, previous(l, prev[0])),
      luma(s.vert[0], s.vert[1], s.vert[2]),
      luma(s.half_hsum[0], s.half_hsum[1], s.half_hsum[2]),
      luma(s.dsum[0], s.dsum[1], s.dsum[2]),
      sub(d2, previous(d2, prev[1])),
      sub(s.vert[2], s.vert[1]),
      sub(s.half_hsum[2], s.half_hsum[1]),
      sub(s.dsum[2], s.dsum[1]),
      sub(d0, previous(d0, prev[2])),
      sub(s.vert[0], s.vert[1]),
      sub(s.half_hsum[0], s.half_hsum[1]),
      sub(s.dsum[0], s.dsum[1]),
  };
  prev[0] = last_lane(l);
  prev[1] = last_lane(d2);
  prev[2] = last_lane(d0);
  Groups<3> groups;
  for (int g = 0; g < 3; ++g) {
    for (int half = 0; half < 2; ++half) {
      Codes c[4];
      for (int i = 0; i < 4; ++i) c[i] = look_up(kVlcC.data(), index_of(values[4 * g + i], 2047), half);
      store_group(join(c[0], c[1]), join(c[2], c[3]), groups.bits[g] + 8 * half, groups.lengths[g] + 8 * half);
    }
  }
  groups.put(w);
}

// ---- Detail variant.

// Index in the joined table of a luminance detail value: in the large table when flagged,
// in the small one (from 512 on) when not.
BLK_AVX2 inline __m256i detail_index(__m256i v, __m256i flag) {
  return _mm256_blendv_epi8(either(index_of(v, 127), set(512)), index_of(v, 511), flag);
}

// A colour difference's change from the block before, its flag (detail past 7, diagonal
// past 15) and the detail in eighths (the diagonal in sixteenths), as small-table indices.
struct Colour {
  __m256i delta;
  __m256i flag;
  __m256i detail[3];
};

BLK_AVX2 inline Colour colour_of(const DetailSums& s, __m256i delta, int j) {
  const __m256i vertical = sub(s.vert[j], s.vert[1]);
  const __m256i horizontal = sub(s.half_hsum[j], s.half_hsum[1]);
  const __m256i diagonal = sub(_mm256_slli_epi16(_mm256_srai_epi16(s.dsum[j], 1), 1), s.dsum[1]);
  return Colour{delta,
                either(either(above(vertical, 7), above(horizontal, 7)), above(diagonal, 15)),
                {index_of(divide<3>(vertical), 127), index_of(divide<3>(horizontal), 127),
                 index_of(divide<4>(diagonal), 127)}};
}

BLK_AVX2_INLINE void detail_chunk(const BYTE* top, const BYTE* bottom, BitWriter& w, int* prev) {
  __m256i t[6];
  __m256i u[6];
  streams(top, t);
  streams(bottom, u);
  const DetailSums s = detail_sums(t, u);
  const __m256i l = luma(s.mean[0], s.mean[1], s.mean[2]);
  const __m256i d2 = divide<1>(sub(s.mean[2], s.mean[1]));
  const __m256i d0 = divide<1>(sub(s.mean[0], s.mean[1]));
  const __m256i dl = sub(l, previous(l, prev[0]));
  const __m256i dd2 = sub(d2, previous(d2, prev[1]));
  const __m256i dd0 = sub(d0, previous(d0, prev[2]));
  prev[0] = last_lane(l);
  prev[1] = last_lane(d2);
  prev[2] = last_lane(d0);

  // Luminance detail: flagged from the large table (quartered at or below the bright
  // level, the diagonal halved above it), unflagged from the small table (entries from 512
  // on in the joined table) above the bright level, and nothing otherwise.
  const __m256i lv = luma(s.vert[0], s.vert[1], s.vert[2]);
  const __m256i lh = luma(s.half_hsum[0], s.half_hsum[1], s.half_hsum[2]);
  const __m256i ld =
      _mm256_srai_epi16(add(s.dsum[1], add(_mm256_srai_epi16(s.dsum[0], 1), _mm256_srai_epi16(s.dsum[2], 1))), 1);
  const __m256i bright = _mm256_cmpgt_epi16(l, set(kBrightLuminance));
  const __m256i flag = either(either(above(lv, 3), above(lh, 3)), above(ld, 3));
  const __m256i quarter = _mm256_andnot_si256(bright, flag);
  const __m256i keep = either(flag, bright);
  const __m256i luminance[3] = {
      detail_index(_mm256_blendv_epi8(lv, divide<2>(lv), quarter), flag),
      detail_index(_mm256_blendv_epi8(lh, divide<2>(lh), quarter), flag),
      detail_index(_mm256_blendv_epi8(divide<1>(ld), divide<2>(ld), quarter), flag),
  };

  const Colour colours[2] = {colour_of(s, dd2, 2), colour_of(s, dd0, 0)};

  Groups<3> groups;
  for (int half = 0; half < 2; ++half) {
    const __m256i flag32 = widen_mask(flag, half);
    const __m256i keep32 = widen_mask(keep, half);
    const Codes head = flagged(flag32, look_up(kVlcA.data(), index_of(dl, 511), half));
    // Detail is often absent from all 8 blocks (dark, smooth areas): no look-ups then.
    if (_mm256_testz_si256(keep32, keep32)) {
      store_group(head, nothing(), groups.bits[0] + 8 * half, groups.lengths[0] + 8 * half);
    } else {
      const Codes v = kept(look_up(kVlcAB.data(), luminance[0], half), keep32);
      const Codes h = kept(look_up(kVlcAB.data(), luminance[1], half), keep32);
      const Codes g = kept(look_up(kVlcAB.data(), luminance[2], half), keep32);
      store_group(join(head, v), join(h, g), groups.bits[0] + 8 * half, groups.lengths[0] + 8 * half);
    }
    for (int j = 0; j < 2; ++j) {
      const Colour& c = colours[j];
      const __m256i colour_flag32 = widen_mask(c.flag, half);
      const Codes colour_head = flagged(colour_flag32, look_up(kVlcA.data(), index_of(c.delta, 511), half));
      if (_mm256_testz_si256(colour_flag32, colour_flag32)) {
        store_group(colour_head, nothing(), groups.bits[1 + j] + 8 * half, groups.lengths[1 + j] + 8 * half);
        continue;
      }
      const Codes cv = kept(look_up(kVlcB.data(), c.detail[0], half), colour_flag32);
      const Codes ch = kept(look_up(kVlcB.data(), c.detail[1], half), colour_flag32);
      const Codes cd = kept(look_up(kVlcB.data(), c.detail[2], half), colour_flag32);
      store_group(join(colour_head, cv), join(ch, cd), groups.bits[1 + j] + 8 * half,
                  groups.lengths[1 + j] + 8 * half);
    }
  }
  groups.put(w);
}

// ---- Coarse and mean variants.
//
// Flat and edge blocks keep predictors of their own, so a block's predictor is the value of
// the last block before it of the same kind: the value is carried forward across the lanes
// of the other kind in four doubling steps.

// (x0 div 4) + (x2 div 4) + (x1 div 2).
BLK_AVX2 inline __m256i gradient(const __m256i (&x)[3]) {
  return add(add(divide<2>(x[0]), divide<2>(x[2])), divide<1>(x[1]));
}

BLK_AVX2 inline __m256i size_class(__m256i x) {
  const __m256i m = _mm256_abs_epi16(x);
  const __m256i count =
      add(add(_mm256_cmpgt_epi16(m, set(8)), _mm256_cmpgt_epi16(m, set(13))), _mm256_cmpgt_epi16(m, set(27)));
  return sub(_mm256_setzero_si256(), count);
}

BLK_AVX2 inline __m256i sign(__m256i x) { return _mm256_srli_epi16(x, 15); }

// Lane i takes lane i - kLanes; the first kLanes lanes take `fill`'s.
template <int kLanes>
BLK_AVX2 inline __m256i shifted(__m256i x, __m256i fill) {
  const __m256i before = _mm256_permute2x128_si256(x, fill, 0x02);  // fill's low half, then x's low half
  if constexpr (kLanes == 8) {
    return before;
  } else {
    return _mm256_alignr_epi8(x, before, 16 - 2 * kLanes);
  }
}

constexpr short kUnset = -32768;  // no block of the kind yet; no value comes near it

// Each lane's predictor among the lanes of `kind` (all ones) before it, `carry` (the last
// value of the kind in the chunks before) where there is none; `carry` becomes the last
// value of the kind in this chunk.
BLK_AVX2 inline __m256i predictors(__m256i value, __m256i kind, int& carry) {
  const __m256i unset = set(kUnset);
  __m256i last = _mm256_blendv_epi8(unset, value, kind);
  last = _mm256_blendv_epi8(last, shifted<1>(last, unset), _mm256_cmpeq_epi16(last, unset));
  last = _mm256_blendv_epi8(last, shifted<2>(last, unset), _mm256_cmpeq_epi16(last, unset));
  last = _mm256_blendv_epi8(last, shifted<4>(last, unset), _mm256_cmpeq_epi16(last, unset));
  last = _mm256_blendv_epi8(last, shifted<8>(last, unset), _mm256_cmpeq_epi16(last, unset));
  const __m256i before = shifted<1>(last, unset);
  const __m256i result = _mm256_blendv_epi8(before, set(carry), _mm256_cmpeq_epi16(before, unset));
  const int final = last_lane(last);
  if (final != kUnset) carry = final;
  return result;
}

// Quantiser levels of 16-bit indices, through a table of 32-bit levels.
BLK_AVX2 inline __m256i quantise(const std::int32_t* table, __m256i index) {
  const __m256i lo = _mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(index)), 4);
  const __m256i hi = _mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(index, 1)), 4);
  return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
}

// The quantisers as 32-bit levels, the flat one followed by the edge one, so that one
// look-up serves both kinds.
template <std::size_t N>
constexpr std::array<std::int32_t, 2 * N> joined_levels(const std::array<std::uint8_t, N>& flat,
                                                        const std::array<std::uint8_t, N>& edge) {
  std::array<std::int32_t, 2 * N> t{};
  for (std::size_t i = 0; i < N; ++i) {
    t[i] = flat[i];
    t[N + i] = edge[i];
  }
  return t;
}

constexpr auto kLevelsL = joined_levels(kQFlatL, kQEdgeL);
constexpr auto kLevelsD2 = joined_levels(kQFlatD2, kQEdgeD2);
constexpr auto kLevelsD0 = joined_levels(kQFlatD0, kQEdgeD0);

// What a chunk of the coarse or mean variant codes, before the predictors: each block's
// three values (quantiser levels, or the mean variant's flat values), whether it is an
// edge block, and its edge byte.
struct GradientValues {
  __m256i value[3];
  __m256i edge;
  __m256i byte;
};

template <bool kCoarse>
BLK_AVX2_INLINE GradientValues gradient_values(const __m256i t[6], const __m256i u[6]) {
  __m256i sum[3];
  __m256i vsum[3];
  __m256i hsum[3];
  __m256i dsum[3];
  for (int k = 0; k < 3; ++k) {
    const __m256i top_sum = add(t[k], t[3 + k]);
    const __m256i bottom_sum = add(u[k], u[3 + k]);
    const __m256i top_diff = sub(t[k], t[3 + k]);
    const __m256i bottom_diff = sub(u[k], u[3 + k]);
    sum[k] = add(top_sum, bottom_sum);
    vsum[k] = sub(top_sum, bottom_sum);
    hsum[k] = add(top_diff, bottom_diff);
    dsum[k] = sub(top_diff, bottom_diff);
  }
  GradientValues r;
  const __m256i e = divide<1>(gradient(vsum));
  const __m256i h = divide<1>(gradient(hsum));
  const __m256i g = gradient(dsum);
  const __m256i edge = either(either(above(e, 8), above(h, 8)), above(g, 17));
  r.edge = edge;
  r.byte = either(
      either(either(_mm256_slli_epi16(sign(e), 7), _mm256_slli_epi16(size_class(e), 5)),
             either(_mm256_slli_epi16(sign(h), 4), _mm256_slli_epi16(size_class(h), 2))),
      either(_mm256_slli_epi16(sign(g), 1), _mm256_srli_epi16(above(g, 17), 15)));

  // The values coded: quantiser levels (edge blocks, and every block of the coarse
  // variant), or the luminance and an eighth of the channel-sum differences (flat blocks of
  // the mean variant).
  const __m256i y = _mm256_srai_epi16(luma(sum[0], sum[1], sum[2]), 2);
  const __m256i s2 = sub(sum[2], sum[1]);
  const __m256i s0 = sub(sum[0], sum[1]);
  if (kCoarse) {
    const __m256i at_l = add(y, _mm256_and_si256(edge, set(256)));
    const __m256i at_d2 = add(add(divide<2>(s2), set(255)), _mm256_and_si256(edge, set(511)));
    const __m256i at_d0 = add(add(divide<2>(s0), set(255)), _mm256_and_si256(edge, set(511)));
    r.value[0] = quantise(kLevelsL.data(), at_l);
    r.value[1] = quantise(kLevelsD2.data(), at_d2);
    r.value[2] = quantise(kLevelsD0.data(), at_d0);
  } else {
    r.value[0] = y;
    r.value[1] = divide<3>(s2);
    r.value[2] = divide<3>(s0);
    // Flat areas (white paper above all) often have no edge block in 16.
    if (!_mm256_testz_si256(edge, edge)) {
      r.value[0] = _mm256_blendv_epi8(r.value[0], quantise(kLevelsL.data() + 256, y), edge);
      r.value[1] = _mm256_blendv_epi8(r.value[1], quantise(kLevelsD2.data() + 511, add(divide<2>(s2), set(255))), edge);
      r.value[2] = _mm256_blendv_epi8(r.value[2], quantise(kLevelsD0.data() + 511, add(divide<2>(s0), set(255))), edge);
    }
  }
  return r;
}

// One group per block: the edge flag, the three codes (coarse: all from the 256-entry
// table; mean: flat blocks from the large table, edge blocks from the small one), and an
// edge block's edge byte.
template <bool kCoarse>
BLK_AVX2_INLINE void gradient_emit(const GradientValues& v, const __m256i delta[3], BitWriter& w) {
  const __m256i flat = _mm256_xor_si256(v.edge, set(-1));
  Groups<1> groups;
  for (int half = 0; half < 2; ++half) {
    const __m256i edge32 = widen_mask(v.edge, half);
    Codes c[3];
    for (int k = 0; k < 3; ++k) {
      c[k] = kCoarse ? look_up(kVlcD.data(), index_of(delta[k], 255), half)
                     : look_up(kVlcAB.data(), detail_index(delta[k], flat), half);
    }
    const __m256i byte32 =
        _mm256_cvtepu16_epi32(half == 0 ? _mm256_castsi256_si128(v.byte) : _mm256_extracti128_si256(v.byte, 1));
    const Codes tail = kept(Codes{byte32, _mm256_set1_epi32(8)}, edge32);
    store_group(join(flagged(edge32, c[0]), c[1]), join(c[2], tail), groups.bits[0] + 8 * half,
                groups.lengths[0] + 8 * half);
  }
  groups.put(w);
}

template <bool kCoarse>
BLK_AVX2_INLINE void gradient_chunk(const BYTE* top, const BYTE* bottom, BitWriter& w, int* prev) {
  __m256i t[6];
  __m256i u[6];
  streams(top, t);
  streams(bottom, u);
  const GradientValues v = gradient_values<kCoarse>(t, u);
  const __m256i flat = _mm256_xor_si256(v.edge, set(-1));
  __m256i delta[3];
  for (int k = 0; k < 3; ++k) {
    const __m256i flat_prev = predictors(v.value[k], flat, prev[k]);
    const __m256i edge_prev = predictors(v.value[k], v.edge, prev[3 + k]);
    delta[k] = sub(v.value[k], _mm256_blendv_epi8(flat_prev, edge_prev, v.edge));
  }
  gradient_emit<kCoarse>(v, delta, w);
}

// ---- The same with the 512-bit instruction set's byte and word permutes (on 256-bit
// registers but for the stream loads): the streams of a row come from three two-register
// byte permutes, and the predictors from word permutes by the index of each block's last
// block of the same kind, found once per chunk for both kinds, rather than carried across
// lanes value by value.

// The compiler's own headers leave the unused parts of casts and extracts undefined on
// purpose, which some versions report as possibly uninitialised where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define BLK_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
#define BLK_AVX512_INLINE __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline)) inline

// Byte indices into the 96 bytes of a row's 16 blocks (0-63 the first register, 64-95 the
// second) that give streams 2p and 2p + 1 as the low and high 32 bytes of permute p; the
// high byte of every lane is zeroed by the permute's mask.
struct WideMasks {
  alignas(64) BYTE index[3][64];
};

constexpr WideMasks make_wide_masks() {
  WideMasks s{};
  for (int p = 0; p < 3; ++p) {
    for (int o = 0; o < 64; ++o) {
      const int stream = 2 * p + o / 32;
      const int block = (o % 32) / 2;
      s.index[p][o] = static_cast<BYTE>(o % 2 == 0 ? 6 * block + stream : 0);
    }
  }
  return s;
}

constexpr WideMasks kWideMasks = make_wide_masks();

BLK_AVX512_INLINE void wide_streams(const BYTE* row, __m256i out[6]) {
  const __m512i first = _mm512_loadu_si512(row);
  const __m512i second = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 64)));
  for (int p = 0; p < 3; ++p) {
    const __m512i index = _mm512_load_si512(kWideMasks.index[p]);
    const __m512i both = _mm512_maskz_permutex2var_epi8(0x5555555555555555ull, first, index, second);
    out[2 * p] = _mm512_castsi512_si256(both);
    out[2 * p + 1] = _mm512_extracti64x4_epi64(both, 1);
  }
}

// Per lane, the lane of the last block of a kind before it, and whether there is one; and
// whether the chunk has a block of the kind at all, with the lane of its last one in every
// lane.
struct KindLanes {
  __m256i before;
  __mmask16 has_before;
  __m256i last;
  __mmask16 has_last;
};

BLK_AVX512_INLINE KindLanes kind_lanes(__m256i kind) {
  const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  // Each lane's own number when of the kind, else -1; then the largest up to each lane.
  __m256i at = _mm256_or_si256(_mm256_and_si256(kind, lane), _mm256_andnot_si256(kind, set(-1)));
  for (int step = 1; step < 16; step *= 2) {
    const __m256i from = sub(lane, set(step));
    const auto reach = static_cast<__mmask16>(0xFFFFu << step);
    at = _mm256_max_epi16(at, _mm256_mask_permutexvar_epi16(at, reach, from, at));
  }
  KindLanes r;
  r.before = _mm256_mask_permutexvar_epi16(set(-1), 0xFFFE, sub(lane, set(1)), at);
  r.has_before = _mm256_cmpge_epi16_mask(r.before, _mm256_setzero_si256());
  r.last = _mm256_permutexvar_epi16(set(15), at);
  r.has_last = _mm256_cmpge_epi16_mask(r.last, _mm256_setzero_si256());
  return r;
}

// Each lane's predictor of a kind: the value of the last block of the kind before it, or
// `carry` (the kind's last value in the chunks before, in every lane); `carry` then becomes
// the kind's last value in this chunk.
BLK_AVX512_INLINE __m256i wide_predictors(__m256i value, const KindLanes& kind, __m256i& carry) {
  const __m256i result = _mm256_mask_permutexvar_epi16(carry, kind.has_before, kind.before, value);
  carry = _mm256_mask_permutexvar_epi16(carry, kind.has_last, kind.last, value);
  return result;
}

// Codes without gathers. A code table is read as its 64 entries for -32..31, held in two
// registers as 16-bit entries (the code above four bits of length) and picked by a word
// permute, and outside that range as the runs the tables end in, where a value's code is
// the value plus a constant: below -32 one or two runs (the second from `split` up), above
// 31 one run.
struct WideTable {
  alignas(64) std::uint16_t middle[64];
  int split;       // values from here to -33 take `low2`, those below it `low1`
  int low1;
  int low2;
  int high;
  unsigned low_length;
  unsigned high_length;
};

constexpr std::uint16_t entry16(std::uint32_t entry) {
  return static_cast<std::uint16_t>((entry >> kLengthBits) << 4 | (entry & kLengthMask));
}

template <std::size_t N>
constexpr WideTable wide_table(const std::array<std::uint32_t, N>& table, int bottom, int split) {
  WideTable t{};
  for (int v = -32; v < 32; ++v) t.middle[v + 32] = entry16(table[static_cast<std::size_t>(v) & (N - 1)]);
  const auto code = [&](int v) { return static_cast<int>(table[static_cast<std::size_t>(v) & (N - 1)] >> kLengthBits); };
  t.split = split;
  t.low1 = code(bottom) - bottom;
  t.low2 = code(split) - split;
  t.high = code(32) - 32;
  t.low_length = table[static_cast<std::size_t>(bottom) & (N - 1)] & kLengthMask;
  t.high_length = table[32] & kLengthMask;
  return t;
}

// The runs must give every value outside -32..31 its table entry.
template <std::size_t N>
constexpr bool wide_table_right(const WideTable& t, const std::array<std::uint32_t, N>& table, int bottom) {
  for (int v = bottom; v < bottom + static_cast<int>(N); ++v) {
    const std::uint32_t entry = table[static_cast<std::size_t>(v) & (N - 1)];
    int code = 0;
    unsigned length = 0;
    if (v < -32) {
      code = v + (v < t.split ? t.low1 : t.low2);
      length = t.low_length;
    } else if (v > 31) {
      code = v + t.high;
      length = t.high_length;
    } else {
      continue;
    }
    if (static_cast<std::uint32_t>(code) != entry >> kLengthBits || length != (entry & kLengthMask)) return false;
  }
  return true;
}

constexpr WideTable kWideA = wide_table(kVlcA, -256, -36);
constexpr WideTable kWideB = wide_table(kVlcB, -64, -32);  // edge deltas of the mean variant stay in -31..31
constexpr WideTable kWideD = wide_table(kVlcD, -128, -32);
static_assert(wide_table_right(kWideA, kVlcA, -256) && wide_table_right(kWideD, kVlcD, -128));

// 16-bit entries of `v` (taken modulo the table's size `n`) from a table.
BLK_AVX512_INLINE __m256i wide_look_up(const WideTable& t, __m256i v, int n) {
  const int half = n / 2;
  v = sub(_mm256_and_si256(add(v, set(half)), set(n - 1)), set(half));  // into -n/2..n/2-1
  // 64 entries take two 512-bit registers; the upper lanes of the permute are not used.
  const __m512i lo = _mm512_load_si512(t.middle);
  const __m512i hi = _mm512_load_si512(t.middle + 32);
  const __m256i middle =
      _mm512_castsi512_si256(_mm512_permutex2var_epi16(lo, _mm512_castsi256_si512(add(v, set(32))), hi));
  const __mmask16 below = _mm256_cmplt_epi16_mask(v, set(-32));
  const __mmask16 above_range = _mm256_cmpgt_epi16_mask(v, set(31));
  if ((below | above_range) == 0) return middle;
  __m256i base = _mm256_mask_mov_epi16(set(t.low2), _mm256_cmplt_epi16_mask(v, set(t.split)), set(t.low1));
  base = _mm256_mask_mov_epi16(base, above_range, set(t.high));
  __m256i length = _mm256_mask_mov_epi16(set(static_cast<int>(t.low_length)), above_range,
                                         set(static_cast<int>(t.high_length)));
  const __m256i outer = either(_mm256_slli_epi16(add(v, base), 4), length);
  return _mm256_mask_mov_epi16(middle, below | above_range, outer);
}

// Codes of one half from 16-bit entries.
BLK_AVX512_INLINE Codes wide_codes(__m256i entries, int half) {
  const __m128i part = half == 0 ? _mm256_castsi256_si128(entries) : _mm256_extracti128_si256(entries, 1);
  const __m256i wide = _mm256_cvtepu16_epi32(part);
  return {_mm256_srli_epi32(wide, 4), _mm256_and_si256(wide, _mm256_set1_epi32(15))};
}

template <bool kCoarse>
BLK_AVX512_INLINE void wide_gradient_emit(const GradientValues& v, const __m256i delta[3], BitWriter& w) {
  __m256i entries[3];
  for (int k = 0; k < 3; ++k) {
    if (kCoarse) {
      entries[k] = wide_look_up(kWideD, delta[k], 256);
    } else {
      entries[k] = wide_look_up(kWideA, delta[k], 512);
      if (!_mm256_testz_si256(v.edge, v.edge)) {
        entries[k] = _mm256_blendv_epi8(entries[k], wide_look_up(kWideB, delta[k], 128), v.edge);
      }
    }
  }
  Groups<1> groups;
  for (int half = 0; half < 2; ++half) {
    const __m256i edge32 = widen_mask(v.edge, half);
    const __m256i byte32 =
        _mm256_cvtepu16_epi32(half == 0 ? _mm256_castsi256_si128(v.byte) : _mm256_extracti128_si256(v.byte, 1));
    const Codes tail = kept(Codes{byte32, _mm256_set1_epi32(8)}, edge32);
    store_group(join(flagged(edge32, wide_codes(entries[0], half)), wide_codes(entries[1], half)),
                join(wide_codes(entries[2], half), tail), groups.bits[0] + 8 * half, groups.lengths[0] + 8 * half);
  }
  groups.put(w);
}

template <bool kCoarse>
BLK_AVX512_INLINE void wide_gradient_chunk(const BYTE* top, const BYTE* bottom, BitWriter& w, __m256i* carry) {
  __m256i t[6];
  __m256i u[6];
  wide_streams(top, t);
  wide_streams(bottom, u);
  const GradientValues v = gradient_values<kCoarse>(t, u);
  const KindLanes flat = kind_lanes(_mm256_xor_si256(v.edge, set(-1)));
  const KindLanes edge = kind_lanes(v.edge);
  __m256i delta[3];
  for (int k = 0; k < 3; ++k) {
    const __m256i flat_prev = wide_predictors(v.value[k], flat, carry[k]);
    const __m256i edge_prev = wide_predictors(v.value[k], edge, carry[3 + k]);
    delta[k] = sub(v.value[k], _mm256_blendv_epi8(flat_prev, edge_prev, v.edge));
  }
  wide_gradient_emit<kCoarse>(v, delta, w);
}

template <bool kCoarse>
BLK_AVX512 void wide_gradient_chunks(const BYTE* top, const BYTE* bottom, DWORD chunks, BitWriter& writer, int* prev) {
  BitWriter w = writer;
  __m256i carry[6];
  for (int k = 0; k < 6; ++k) carry[k] = set(prev[k]);
  for (DWORD i = 0; i < chunks; ++i) wide_gradient_chunk<kCoarse>(top + 96 * i, bottom + 96 * i, w, carry);
  writer = w;
  for (int k = 0; k < 6; ++k) prev[k] = static_cast<short>(_mm256_extract_epi16(carry[k], 0));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool wide_available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}

}  // namespace

int vector_encoder_level() {
  // Asked during static initialisation, possibly before the run-time library has looked at
  // the processor.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") == 0) return 0;
  return wide_available() ? 2 : 1;
}

// The writer and predictors are worked on as local copies: bytes stored through the writer
// could alias anything reached through a pointer, which would keep them in memory.
BLK_AVX2 void full_pair_chunks(const BYTE* top, const BYTE* bottom, DWORD chunks, BitWriter& writer, int* prev) {
  BitWriter w = writer;
  int p[3] = {prev[0], prev[1], prev[2]};
  for (DWORD i = 0; i < chunks; ++i) full_chunk(top + 96 * i, bottom + 96 * i, w, p);
  writer = w;
  std::copy(p, p + 3, prev);
}

BLK_AVX2 void detail_pair_chunks(const BYTE* top, const BYTE* bottom, DWORD chunks, BitWriter& writer, int* prev) {
  BitWriter w = writer;
  int p[3] = {prev[0], prev[1], prev[2]};
  for (DWORD i = 0; i < chunks; ++i) detail_chunk(top + 96 * i, bottom + 96 * i, w, p);
  writer = w;
  std::copy(p, p + 3, prev);
}

BLK_AVX2 void gradient_pair_chunks(bool coarse, const BYTE* top, const BYTE* bottom, DWORD chunks, BitWriter& writer,
                                   int* prev, int level) {
  if (level >= 2) {
    if (coarse) {
      wide_gradient_chunks<true>(top, bottom, chunks, writer, prev);
    } else {
      wide_gradient_chunks<false>(top, bottom, chunks, writer, prev);
    }
    return;
  }
  BitWriter w = writer;
  int p[6];
  std::copy(prev, prev + 6, p);
  if (coarse) {
    for (DWORD i = 0; i < chunks; ++i) gradient_chunk<true>(top + 96 * i, bottom + 96 * i, w, p);
  } else {
    for (DWORD i = 0; i < chunks; ++i) gradient_chunk<false>(top + 96 * i, bottom + 96 * i, w, p);
  }
  writer = w;
  std::copy(p, p + 6, prev);
}

#else

// No vector encoders on this processor: the portable encoders code every block.
int vector_encoder_level() {
  return 0;
}

void full_pair_chunks(const BYTE*, const BYTE*, DWORD, BitWriter&, int*) {}
void detail_pair_chunks(const BYTE*, const BYTE*, DWORD, BitWriter&, int*) {}
void gradient_pair_chunks(bool, const BYTE*, const BYTE*, DWORD, BitWriter&, int*, int) {}

#endif

}  // namespace pdl::blk
