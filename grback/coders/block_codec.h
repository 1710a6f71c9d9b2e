// The 2 x 2 block image codec for rows of 3-byte pixels.
//
// Each pair of rows is cut into blocks of 2 x 2 pixels; a block becomes one luminance and
// two colour-difference values (against the middle byte of each pixel) plus detail values,
// written as variable-length codes into a bit string that ends on a 32-bit boundary. Four
// variants trade quality for size; the first byte of a block-coded image names the variant.
//
// Every call codes one row pair (or one last row) completely, with its predictors started
// afresh, so the codes of one pair stand alone. The encoders keep no state and allocate
// nothing.
#pragma once

#include <winplat/types.h>

namespace pdl {

// The variant byte that starts a block-coded image.
constexpr BYTE kBlkVariantCoarse = 1;
constexpr BYTE kBlkVariantMean = 2;
constexpr BYTE kBlkVariantDetail = 3;
constexpr BYTE kBlkVariantFull = 4;

// The variant byte for an image mode word (bits 8-11: 0 coarse, 2 detail, 3 full, anything
// else mean).
BYTE blk_variant_byte(WORD mode);

// One encoder: codes `width` pixels of the row at `rows` (the pair encoders also the row
// `stride` bytes after it) into `out`, and returns the number of bytes written, always a
// multiple of 4; 0 when the width is 0. Reads 3 x width bytes of each row and nothing else.
// `out` must hold blk_code_bound(variant, width) bytes.
//
// Counts and the stride are 32-bit here: a noisy row pair of a 1,200-dpi page codes to more
// than 65,535 bytes, and rows wider than 21,845 pixels are more than 65,535 bytes apart.
using BlkEncoder = DWORD (*)(const BYTE* rows, DWORD stride, BYTE* out, WORD width);

DWORD BlkEncodeCoarsePair(const BYTE* rows, DWORD stride, BYTE* out, WORD width);
DWORD BlkEncodeCoarseRow(const BYTE* rows, DWORD stride, BYTE* out, WORD width);
DWORD BlkEncodeMeanPair(const BYTE* rows, DWORD stride, BYTE* out, WORD width);
DWORD BlkEncodeMeanRow(const BYTE* rows, DWORD stride, BYTE* out, WORD width);
DWORD BlkEncodeDetailPair(const BYTE* rows, DWORD stride, BYTE* out, WORD width);
DWORD BlkEncodeDetailRow(const BYTE* rows, DWORD stride, BYTE* out, WORD width);
DWORD BlkEncodeFullPair(const BYTE* rows, DWORD stride, BYTE* out, WORD width);
DWORD BlkEncodeFullRow(const BYTE* rows, DWORD stride, BYTE* out, WORD width);

// The pair and single-row encoders of a variant byte; a byte outside 1..4 gets the mean
// variant's, as the mode word would.
BlkEncoder blk_pair_encoder(BYTE variant);
BlkEncoder blk_row_encoder(BYTE variant);

// Most bits one block can take in a variant.
constexpr DWORD blk_block_bits(BYTE variant) {
  switch (variant) {
    case kBlkVariantCoarse: return 39;
    case kBlkVariantDetail: return 141;
    case kBlkVariantFull: return 156;
    default: return 42;
  }
}

// Most bytes the code of one row pair or one last row of `width` pixels can take: the
// buffer size an encoder needs. Grows past 65,535 for wide rows (6,720 pixels in the full
// variant), which is why counts are never narrowed to 16 bits.
constexpr DWORD blk_code_bound(BYTE variant, WORD width) {
  const DWORD blocks = (DWORD{width} + 1) / 2;
  return (blocks * blk_block_bits(variant) + 31) / 32 * 4;
}

// The widest row one block-coded image object carries. The object's source width is a
// signed 16-bit value (and the image command's a 16-bit one), so a wider image is sent as
// pieces side by side. The limit is even so that every piece but the last cuts the row
// between blocks: each piece then holds the very blocks of the whole row.
constexpr WORD kBlkMaxWidth = 32766;

// Pixels of the next piece of a row of which `remaining` pixels are still to be sent.
constexpr WORD blk_piece_width(DWORD remaining) {
  return static_cast<WORD>(remaining < kBlkMaxWidth ? remaining : kBlkMaxWidth);
}

// Most bytes blk_encode_image can write for `rows` rows: the variant byte, then the pair
// codes and the last row's code.
constexpr DWORD blk_image_code_bound(BYTE variant, WORD width, DWORD rows) {
  return 1 + rows / 2 * blk_code_bound(variant, width) + rows % 2 * blk_code_bound(variant, width);
}

// Codes a whole strip held in memory, rows top first `stride` bytes apart, as an image
// object's data: the variant byte, then each row pair's code, then the last row's when the
// count is odd. `out` must hold blk_image_code_bound(variant, width, rows) bytes. Returns the
// bytes written (1 with no rows or no width: the variant byte alone).
DWORD blk_encode_image(BYTE variant, const BYTE* rows, DWORD stride, WORD width, DWORD row_count,
                       BYTE* out);

// Whether the pair encoders code the bulk of a row with the processor's vector instructions
// (on by default where the processor has them). The bytes are the same either way; tests and
// benchmarks turn them off to compare. Turning them on where they are missing does nothing.
bool blk_vectors_enabled();
void blk_enable_vectors(bool on);
// Which vector encoders are used: 0 none, 1 the 256-bit ones, 2 those with the 512-bit
// set's permutes where a variant has them (the coarse and mean variants). Setting holds
// them to at most `level` and at most what the processor has, and returns the level set.
int blk_vector_level();
int blk_set_vector_level(int level);

// The fixed tables, for tests and tools.
enum class BlkTable : BYTE { A, B, C, D };
enum class BlkQuantiser : BYTE { FlatL, FlatD2, FlatD0, EdgeL, EdgeD2, EdgeD0 };

// The code of `value` (taken modulo the table's size) in a code table: its bits, right-
// aligned, in *bits; returns its length.
unsigned blk_code_of(BlkTable table, int value, DWORD* bits);

// The level a quantiser gives `input` (clamped to its input range: 0..255 for the
// luminance quantisers, -255..255 for the others).
int blk_level_of(BlkQuantiser quantiser, int input);

}  // namespace pdl
