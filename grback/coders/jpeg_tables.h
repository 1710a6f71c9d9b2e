// The standard tables of baseline JPEG (T.81 annex K) that the image encoder codes with:
// the two quantization tables, the four Huffman tables as code counts and values, the
// zigzag order, and the builders that turn them into the tables the encoder uses.
#pragma once

#include <winplat/types.h>

namespace pdl {

// kJpegZigzag[k] is the natural (row-major) index of the coefficient at zigzag position k.
extern const BYTE kJpegZigzag[64];

// Quantization tables in natural order: luminance (table 0) and chrominance (table 1).
extern const BYTE kJpegLuminanceQuant[64];
extern const BYTE kJpegChrominanceQuant[64];

// A Huffman table as it is written in the stream: the number of codes of each length 1 to
// 16, then the symbols in order of code length.
struct JpegHuffmanSpec {
  BYTE counts[16];
  const BYTE* values;
  WORD value_count;
};

constexpr WORD kJpegDcValueCount = 12;
constexpr WORD kJpegAcValueCount = 162;

extern const JpegHuffmanSpec kJpegDcLuminance;    // K.3
extern const JpegHuffmanSpec kJpegDcChrominance;  // K.4
extern const JpegHuffmanSpec kJpegAcLuminance;    // K.5
extern const JpegHuffmanSpec kJpegAcChrominance;  // K.6

// A symbol's code: the code bits in the low `length` bits. Length 0: the symbol has no code.
struct JpegHuffmanCode {
  WORD code;
  BYTE length;
};

// Builds the code of every symbol of `spec` into codes[256] by the procedure of T.81 annex C:
// code sizes in the order of the value list, codes counted up and shifted left at each new
// length. Fails when the table's counts do not add up to `expected_values` symbols, or when
// they describe more codes than the lengths allow.
bool jpeg_build_huffman_codes(const JpegHuffmanSpec& spec, WORD expected_values, JpegHuffmanCode* codes);

// A quantization entry scaled with the quality factor: trunc(q x quality x 0.02 + 0.5) in
// double precision, kept within 1..255.
BYTE jpeg_scale_quant(BYTE q, int quality);

}  // namespace pdl
