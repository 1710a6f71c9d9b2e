// The image row coder, its planar form, and the row record that carries one coded row in
// the data of a row-coded image object.
//
// The code is byte oriented: each code skips a number of zero bytes and then stands for a
// run of one repeated byte or for a literal stretch of bytes. Zero bytes at the end of a
// row produce no code at all, so an all-zero row codes to nothing.
#pragma once

#include <winplat/types.h>

namespace pdl {

// Most code bytes a row of `length` bytes can produce. The worst row is eight non-zero
// bytes and one zero, repeated, ending in eight non-zero bytes: each literal of eight costs
// ten bytes and the final one is not paid for by a following zero.
constexpr DWORD row_code_bound(DWORD length) {
  return length + length / 9 + 2;
}

// Bytes of the planar form of a row of `pixels` pixels of 3 bytes: the three planes, padded
// with zero bytes to a multiple of 4. The planar coder's scratch buffer must hold this many.
constexpr DWORD planar_row_length(DWORD pixels) {
  return (3 * pixels + 3) & ~DWORD{3};
}

// Most code bytes a planar row can produce. The padding zeros are never coded and can only
// shorten the code of the planes before them, so the planes' own bound holds.
constexpr DWORD planar_row_code_bound(DWORD pixels) {
  return row_code_bound(3 * pixels);
}

// A row record: the code count as a 4-byte big-endian value, then the codes.
constexpr DWORD kRowRecordHeaderSize = 4;
// The printer reads no longer record than this; a row whose code is longer is refused.
constexpr DWORD kRowRecordCodeLimit = 65535;

// Codes `length` bytes of `row` into `out`, which must hold row_code_bound(length) bytes,
// and returns the number of code bytes (0 for a row that is all zero). The caller passes
// the whole row buffer, zero padding included.
DWORD ImgRowEncode(const BYTE* row, WORD length, BYTE* out);

// Reorders `pixels` pixels of 3 bytes into three planes (byte 0 of every pixel, then byte
// 1, then byte 2) in `scratch`, which must hold planar_row_length(pixels) bytes, and codes
// the planar row into `out`, which must hold planar_row_code_bound(pixels) bytes. Returns
// the number of code bytes. Rows wider than 21,845 pixels are coded whole: their planar
// length no longer fits 16 bits.
DWORD ImgRowEncodePlanar(const BYTE* row, WORD pixels, BYTE* out, BYTE* scratch);

// Codes a row into a row record at `record`, which must hold kRowRecordHeaderSize +
// row_code_bound(length) bytes. Returns the record's size (at least 4), or 0 when the code
// would be longer than kRowRecordCodeLimit and no record can carry the row.
DWORD encode_row_record(const BYTE* row, WORD length, BYTE* record);

// The same for the planar coder; `record` must hold kRowRecordHeaderSize +
// planar_row_code_bound(pixels) bytes and `scratch` planar_row_length(pixels) bytes.
DWORD encode_planar_row_record(const BYTE* row, WORD pixels, BYTE* record, BYTE* scratch);

}  // namespace pdl
