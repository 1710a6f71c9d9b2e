// The 2 x 2 block image codec: the four variants' pair and single-row encoders, block by
// block, and the choice of the vector encoders for the bulk of a row pair.
#include "grback/coders/block_codec.h"

#include "grback/coders/block_codec_tables.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace pdl {

namespace {

using namespace blk;

// The vector encoders the pair encoders use (0: none); the widest the processor has unless
// a test or benchmark holds them narrower.
int g_vector_level = vector_encoder_level();

// ---- Blocks ---------------------------------------------------------------------------------

// The values of one block that the detail and full variants code, per channel k: the mean
// of the row means, the top mean minus the bottom mean, half the left-minus-right sum, and
// the main diagonal minus the other.
struct DetailSums {
  int mean[3];
  int vert[3];
  int half_hsum[3];
  int dsum[3];
};

inline DetailSums detail_sums(const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
  DetailSums s;
  for (int k = 0; k < 3; ++k) {
    const int top = (a[k] + b[k]) >> 1;
    const int bot = (c[k] + d[k]) >> 1;
    s.mean[k] = (top + bot) >> 1;
    s.vert[k] = top - bot;
    s.half_hsum[k] = (a[k] + c[k] - b[k] - d[k]) >> 1;
    s.dsum[k] = a[k] + d[k] - b[k] - c[k];
  }
  return s;
}

// The luminance-weighted value of three per-channel values.
inline int luma(const int (&v)[3]) {
  return (v[0] + 2 * v[1] + v[2]) >> 2;
}

// Predictors of the detail and full variants: luminance, D2, D0.
struct MeanPredictors {
  int prev[3] = {63, 0, 0};
};

// Detail variant: flagged means, and the detail beyond the flags' thresholds.
template <bool kPair>
struct DetailCoder : MeanPredictors {
  static constexpr BYTE kVariant = kBlkVariantDetail;

  // A colour difference: flag, mean code, and when flagged the detail in eighths (the
  // diagonal in sixteenths); a single row has only the horizontal.
  static Bits colour(int dd, int vertical, int horizontal, int diagonal) {
    const bool flag = magnitude(vertical) > 7 || magnitude(horizontal) > 7 || magnitude(diagonal) > 15;
    const Bits head = flag_bits(flag) + ta(dd);
    if (!flag) return head;
    if (kPair) return head + tb(vertical / 8) + tb(horizontal / 8) + tb(diagonal / 16);
    return head + tb(horizontal / 8);
  }

  void block(BitWriter& w, const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
    const DetailSums s = detail_sums(a, b, c, d);
    const int l = luma(s.mean);
    const int d2 = (s.mean[2] - s.mean[1]) / 2;
    const int d0 = (s.mean[0] - s.mean[1]) / 2;
    // A single row has vertical and diagonal detail 0.
    const int lv = kPair ? luma(s.vert) : 0;
    const int lh = luma(s.half_hsum);
    const int ld = kPair ? (s.dsum[1] + (s.dsum[0] >> 1) + (s.dsum[2] >> 1)) >> 1 : 0;
    const bool bright = l > kBrightLuminance;
    // Luminance: flagged detail from the large table, quartered at or below the bright
    // level and with the diagonal halved above it; unflagged detail from the small table
    // above the bright level only.
    const bool flag = magnitude(lv) > 3 || magnitude(lh) > 3 || magnitude(ld) > 3;
    Bits luminance = flag_bits(flag) + ta(l - prev[0]);
    if (flag && !bright) {
      luminance = kPair ? luminance + ta(lv / 4) + ta(lh / 4) + ta(ld / 4) : luminance + ta(lh / 4);
    } else if (flag) {
      luminance = kPair ? luminance + ta(lv) + ta(lh) + ta(ld / 2) : luminance + ta(lh);
    } else if (bright) {
      luminance = kPair ? luminance + tb(lv) + tb(lh) + tb(ld / 2) : luminance + tb(lh);
    }
    const int h2 = s.half_hsum[2] - s.half_hsum[1];
    const int h0 = s.half_hsum[0] - s.half_hsum[1];
    if (kPair) {
      w.put(luminance);
      w.flush();
      w.put(colour(d2 - prev[1], s.vert[2] - s.vert[1], h2, 2 * (s.dsum[2] >> 1) - s.dsum[1]));
      w.flush();
      w.put(colour(d0 - prev[2], s.vert[0] - s.vert[1], h0, 2 * (s.dsum[0] >> 1) - s.dsum[1]));
    } else {
      // A single row's block fits two groups.
      w.put(luminance + colour(d2 - prev[1], 0, h2, 0));
      w.flush();
      w.put(colour(d0 - prev[2], 0, h0, 0));
    }
    w.flush();
    prev[0] = l;
    prev[1] = d2;
    prev[2] = d0;
  }

  static void chunks(const BYTE* top, const BYTE* bottom, DWORD n, BitWriter& w, int* p) {
    detail_pair_chunks(top, bottom, n, w, p);
  }
};

// Full variant: every value, unquantised, from one table.
template <bool kPair>
struct FullCoder : MeanPredictors {
  static constexpr BYTE kVariant = kBlkVariantFull;

  void block(BitWriter& w, const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
    const DetailSums s = detail_sums(a, b, c, d);
    const int l = luma(s.mean);
    const int d2 = s.mean[2] - s.mean[1];
    const int d0 = s.mean[0] - s.mean[1];
    if (kPair) {
      // Twelve codes of at most 13 bits, four to a group.
      w.put(entry_bits(tc(l - prev[0])) + tc(luma(s.vert)) + tc(luma(s.half_hsum)) + tc(luma(s.dsum)));
      w.flush();
      w.put(entry_bits(tc(d2 - prev[1])) + tc(s.vert[2] - s.vert[1]) + tc(s.half_hsum[2] - s.half_hsum[1]) +
            tc(s.dsum[2] - s.dsum[1]));
      w.flush();
      w.put(entry_bits(tc(d0 - prev[2])) + tc(s.vert[0] - s.vert[1]) + tc(s.half_hsum[0] - s.half_hsum[1]) +
            tc(s.dsum[0] - s.dsum[1]));
    } else {
      w.put(entry_bits(tc(l - prev[0])) + tc(luma(s.half_hsum)) + tc(d2 - prev[1]) +
            tc(s.half_hsum[2] - s.half_hsum[1]));
      w.flush();
      w.put(entry_bits(tc(d0 - prev[2])) + tc(s.half_hsum[0] - s.half_hsum[1]));
    }
    w.flush();
    prev[0] = l;
    prev[1] = d2;
    prev[2] = d0;
  }

  static void chunks(const BYTE* top, const BYTE* bottom, DWORD n, BitWriter& w, int* p) {
    full_pair_chunks(top, bottom, n, w, p);
  }
};

// Coarse and mean variants: block sums and the luminance-weighted gradients.
struct GradientSums {
  int y;   // luminance of the block
  int s2;  // S_2 - S_1
  int s0;  // S_0 - S_1
  int e;   // vertical gradient
  int h;   // horizontal gradient
  int g;   // diagonal gradient (not halved)
};

inline GradientSums gradient_sums(const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
  int s[3];
  int vsum[3];
  int hsum[3];
  int dsum[3];
  for (int k = 0; k < 3; ++k) {
    s[k] = a[k] + b[k] + c[k] + d[k];
    vsum[k] = a[k] + b[k] - c[k] - d[k];
    hsum[k] = a[k] + c[k] - b[k] - d[k];
    dsum[k] = a[k] + d[k] - b[k] - c[k];
  }
  GradientSums r;
  r.y = (s[0] + 2 * s[1] + s[2]) >> 4;
  r.s2 = s[2] - s[1];
  r.s0 = s[0] - s[1];
  r.e = (vsum[0] / 4 + vsum[2] / 4 + vsum[1] / 2) / 2;
  r.h = (hsum[0] / 4 + hsum[2] / 4 + hsum[1] / 2) / 2;
  r.g = dsum[0] / 4 + dsum[2] / 4 + dsum[1] / 2;
  return r;
}

// Coarse (kCoarse) and mean variants.
template <bool kCoarse, bool kPair>
struct GradientCoder {
  static constexpr BYTE kVariant = kCoarse ? kBlkVariantCoarse : kBlkVariantMean;
  int prev[6] = {kFlatStart[0], kFlatStart[1], kFlatStart[2], kEdgeStart[0], kEdgeStart[1], kEdgeStart[2]};

  void block(BitWriter& w, const BYTE* a, const BYTE* b, const BYTE* c, const BYTE* d) {
    const GradientSums s = gradient_sums(a, b, c, d);
    const bool edge = magnitude(s.e) > 8 || magnitude(s.h) > 8 || magnitude(s.g) > 17;
    // A single row has only the horizontal gradient: its sign and class replace the edge
    // byte.
    const Bits tail = kPair ? Bits{edge_byte(s.e, s.h, s.g), 8} : Bits{sign_bit(s.h) << 2 | size_class(s.h), 3};
    w.put(kCoarse ? coarse_block(edge, s.y, s.s2, s.s0, tail, prev) : mean_block(edge, s.y, s.s2, s.s0, tail, prev));
    w.flush();
  }

  static void chunks(const BYTE* top, const BYTE* bottom, DWORD n, BitWriter& w, int* p) {
    gradient_pair_chunks(kCoarse, top, bottom, n, w, p, g_vector_level);
  }
};

// ---- The walk over a row pair ---------------------------------------------------------------

// Codes the blocks of two rows left to right; an odd last column repeats itself to the
// right. A single row passes itself as the bottom row. Row pairs go through the vector
// encoders 16 blocks at a time where they can, the rest block by block.
template <class Coder, bool kPair>
DWORD encode_blocks(const BYTE* top, const BYTE* bottom, BYTE* out, WORD width) {
  if (width == 0) return 0;
  BitWriter w(out, out + blk_code_bound(Coder::kVariant, width));
  Coder coder;
  DWORD pairs = width / 2u;
  if (kPair && g_vector_level > 0 && pairs >= kChunkBlocks) {
    const DWORD chunks = pairs / kChunkBlocks;
    BitWriter chunk_writer = w;
    int chunk_prev[6];
    std::copy(std::begin(coder.prev), std::end(coder.prev), chunk_prev);
    Coder::chunks(top, bottom, chunks, chunk_writer, chunk_prev);
    w = chunk_writer;
    std::copy(chunk_prev, chunk_prev + std::size(coder.prev), coder.prev);
    top += 6 * kChunkBlocks * chunks;
    bottom += 6 * kChunkBlocks * chunks;
    pairs -= kChunkBlocks * chunks;
  }
  for (DWORD i = 0; i < pairs; ++i) {
    coder.block(w, top, top + 3, bottom, bottom + 3);
    top += 6;
    bottom += 6;
  }
  if ((width & 1u) != 0) coder.block(w, top, top, bottom, bottom);
  return static_cast<DWORD>(w.finish(out) - out);
}

}  // namespace

BYTE blk_variant_byte(WORD mode) {
  switch (mode & 0x0F00) {
    case 0x000: return kBlkVariantCoarse;
    case 0x200: return kBlkVariantDetail;
    case 0x300: return kBlkVariantFull;
    default: return kBlkVariantMean;
  }
}

DWORD BlkEncodeCoarsePair(const BYTE* rows, DWORD stride, BYTE* out, WORD width) {
  return encode_blocks<GradientCoder<true, true>, true>(rows, rows + stride, out, width);
}

DWORD BlkEncodeCoarseRow(const BYTE* rows, DWORD, BYTE* out, WORD width) {
  return encode_blocks<GradientCoder<true, false>, false>(rows, rows, out, width);
}

DWORD BlkEncodeMeanPair(const BYTE* rows, DWORD stride, BYTE* out, WORD width) {
  return encode_blocks<GradientCoder<false, true>, true>(rows, rows + stride, out, width);
}

DWORD BlkEncodeMeanRow(const BYTE* rows, DWORD, BYTE* out, WORD width) {
  return encode_blocks<GradientCoder<false, false>, false>(rows, rows, out, width);
}

DWORD BlkEncodeDetailPair(const BYTE* rows, DWORD stride, BYTE* out, WORD width) {
  return encode_blocks<DetailCoder<true>, true>(rows, rows + stride, out, width);
}

DWORD BlkEncodeDetailRow(const BYTE* rows, DWORD, BYTE* out, WORD width) {
  return encode_blocks<DetailCoder<false>, false>(rows, rows, out, width);
}

DWORD BlkEncodeFullPair(const BYTE* rows, DWORD stride, BYTE* out, WORD width) {
  return encode_blocks<FullCoder<true>, true>(rows, rows + stride, out, width);
}

DWORD BlkEncodeFullRow(const BYTE* rows, DWORD, BYTE* out, WORD width) {
  return encode_blocks<FullCoder<false>, false>(rows, rows, out, width);
}

BlkEncoder blk_pair_encoder(BYTE variant) {
  switch (variant) {
    case kBlkVariantCoarse: return BlkEncodeCoarsePair;
    case kBlkVariantDetail: return BlkEncodeDetailPair;
    case kBlkVariantFull: return BlkEncodeFullPair;
    default: return BlkEncodeMeanPair;
  }
}

BlkEncoder blk_row_encoder(BYTE variant) {
  switch (variant) {
    case kBlkVariantCoarse: return BlkEncodeCoarseRow;
    case kBlkVariantDetail: return BlkEncodeDetailRow;
    case kBlkVariantFull: return BlkEncodeFullRow;
    default: return BlkEncodeMeanRow;
  }
}

bool blk_vectors_enabled() {
  return g_vector_level > 0;
}

void blk_enable_vectors(bool on) {
  g_vector_level = on ? vector_encoder_level() : 0;
}

int blk_vector_level() {
  return g_vector_level;
}

int blk_set_vector_level(int level) {
  const int available = vector_encoder_level();
  g_vector_level = level < 0 ? 0 : level > available ? available : level;
  return g_vector_level;
}

unsigned blk_code_of(BlkTable table, int value, DWORD* bits) {
  std::uint32_t entry = 0;
  switch (table) {
    case BlkTable::A: entry = ta(value); break;
    case BlkTable::B: entry = tb(value); break;
    case BlkTable::C: entry = tc(value); break;
    case BlkTable::D: entry = td(value); break;
  }
  *bits = entry >> kLengthBits;
  return entry & kLengthMask;
}

int blk_level_of(BlkQuantiser quantiser, int input) {
  const int luminance = input < 0 ? 0 : input > 255 ? 255 : input;
  const std::size_t difference = centred(input < -255 ? -255 : input > 255 ? 255 : input);
  switch (quantiser) {
    case BlkQuantiser::FlatL: return kQFlatL[static_cast<std::size_t>(luminance)];
    case BlkQuantiser::FlatD2: return kQFlatD2[difference];
    case BlkQuantiser::FlatD0: return kQFlatD0[difference];
    case BlkQuantiser::EdgeL: return kQEdgeL[static_cast<std::size_t>(luminance)];
    case BlkQuantiser::EdgeD2: return kQEdgeD2[difference];
    case BlkQuantiser::EdgeD0: return kQEdgeD0[difference];
  }
  return 0;
}

DWORD blk_encode_image(BYTE variant, const BYTE* rows, DWORD stride, WORD width, DWORD row_count,
                       BYTE* out) {
  if (variant < kBlkVariantCoarse || variant > kBlkVariantFull) variant = kBlkVariantMean;
  const BlkEncoder pair = blk_pair_encoder(variant);
  BYTE* at = out;
  *at++ = variant;
  DWORD row = 0;
  for (; row + 1 < row_count; row += 2) {
    at += pair(rows + std::size_t{row} * stride, stride, at, width);
  }
  if (row < row_count) at += blk_row_encoder(variant)(rows + std::size_t{row} * stride, stride, at, width);
  return static_cast<DWORD>(at - out);
}

}  // namespace pdl
