// The image row coder and its planar form, and the framing of a coded row into a row
// record.
//
// The subtle part is where a literal ends. A literal stops before a zero byte (the next
// code's zero skip takes it), before four equal bytes (they make a better run), and
// before three equal bytes that a zero follows (a run of three plus the zero skip is
// shorter than carrying them). The printer decodes whatever it is given, but the exact
// choice fixes the bytes of every row-coded image and pattern, and patterns are shared by
// comparing their codes.
//
// The coder spends its time scanning: for the end of a stretch of equal bytes (white
// paper, flat colour, zero skips) and for the end of a literal (photographs). Both scans
// look at eight or sixteen bytes at a time; the codes they lead to are the ones a walk
// byte by byte would write.
#include "grback/coders/row_coder.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pdl {

namespace {

enum class CodeKind : BYTE {
  Literal = 0x00,
  Run = 0x80,
};

constexpr DWORD kFieldExtended = 15;  // zero-skip field value that announces an extension
constexpr DWORD kCountExtended = 7;   // count field value that announces an extension

// An extension value: one 0xFF byte for every whole 255, then the remainder (0 to 254).
BYTE* put_extension(BYTE* out, DWORD value) {
  while (value >= 255) {
    *out++ = 0xFF;
    value -= 255;
  }
  *out++ = static_cast<BYTE>(value);
  return out;
}

// One code: the code byte, the extensions its fields call for, then its data bytes. For a
// run `n` is the run length minus 2 and the data is the repeated byte; for a literal `n` is
// its length minus 1 and the data is the literal.
BYTE* put_code(BYTE* out, CodeKind kind, DWORD zeros, DWORD n, const BYTE* data, DWORD data_length) {
  const DWORD zero_field = zeros < kFieldExtended ? zeros : kFieldExtended;
  const DWORD count_field = n < kCountExtended ? n : kCountExtended;
  *out++ = static_cast<BYTE>(static_cast<DWORD>(kind) | zero_field << 3 | count_field);
  if (zero_field == kFieldExtended) {
    out = put_extension(out, zeros - kFieldExtended);
  }
  if (count_field == kCountExtended) {
    out = put_extension(out, n - kCountExtended);
  }
  std::memcpy(out, data, data_length);
  return out + data_length;
}

// How many bytes from row[pos] on, before `length`, equal `value`.
DWORD count_equal(const BYTE* row, DWORD pos, DWORD length, BYTE value) {
  const DWORD first = pos;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight bytes at a time: the lowest differing byte of a word is the first one.
    const std::uint64_t pattern = 0x0101010101010101ull * value;
    while (length - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, row + pos, sizeof word);
      const std::uint64_t differ = word ^ pattern;
      if (differ != 0) {
        return pos - first + static_cast<DWORD>(std::countr_zero(differ)) / 8;
      }
      pos += 8;
    }
  }
  while (pos < length && row[pos] == value) {
    ++pos;
  }
  return pos - first;
}

// The literal that starts at the non-zero byte row[start] runs up to the first byte q after
// it that is zero or the last of four equal bytes within the literal (row[q - 3] to row[q]).
// Four equal bytes become a run: the literal ends before them, at q - 3. A zero ends it at
// q, or at q - 3 when the three bytes before the zero are equal (three equal bytes and a
// zero make a run: a longer stretch of equal bytes would have ended the literal already).
// Returns one past the literal's last byte.
DWORD literal_end_at(const BYTE* row, DWORD start, DWORD q) {
  const bool three_before = q >= start + 3 && row[q - 3] == row[q - 2] && row[q - 2] == row[q - 1];
  if (row[q] != 0) {
    return q - 3;  // four equal bytes
  }
  return three_before ? q - 3 : q;
}

// Whether row[q] ends a literal that starts at `start` (see literal_end_at).
bool ends_literal(const BYTE* row, DWORD start, DWORD q) {
  return row[q] == 0 ||
         (q >= start + 3 && row[q - 3] == row[q] && row[q - 2] == row[q] && row[q - 1] == row[q]);
}

// Where the literal that starts at the non-zero byte row[start] ends (one past its last
// byte).
DWORD find_literal_end(const BYTE* row, DWORD start, DWORD length) {
  DWORD q = start + 1;
  // The first three bytes after the start cannot close four equal bytes inside the
  // literal; they end it only by being zero.
  for (; q < length && q < start + 3; ++q) {
    if (row[q] == 0) {
      return literal_end_at(row, start, q);
    }
  }
#if defined(__SSE2__)
  // Sixteen candidate bytes at a time, each against the three bytes before it.
  const __m128i zero = _mm_setzero_si128();
  while (length - q >= 16) {
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + q));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + q - 1));
    const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + q - 2));
    const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + q - 3));
    const __m128i four = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(b0, b1), _mm_cmpeq_epi8(b1, b2)),
                                       _mm_cmpeq_epi8(b2, b3));
    const int hits = _mm_movemask_epi8(_mm_or_si128(four, _mm_cmpeq_epi8(b0, zero)));
    if (hits != 0) {
      return literal_end_at(row, start, q + static_cast<DWORD>(std::countr_zero(static_cast<unsigned>(hits))));
    }
    q += 16;
  }
#endif
  for (; q < length; ++q) {
    if (ends_literal(row, start, q)) {
      return literal_end_at(row, start, q);
    }
  }
  return length;
}

// The coder proper, on a 32-bit length so that the planar form of a wide row is coded
// whole. The caller guarantees row_code_bound(length) bytes at out.
DWORD encode_codes(const BYTE* row, DWORD length, BYTE* out) {
  BYTE* const start = out;
  DWORD pos = 0;
  while (pos < length) {
    const DWORD zeros = count_equal(row, pos, length, 0);
    pos += zeros;
    if (pos == length) {
      break;  // trailing zeros are not coded
    }

    const BYTE s = row[pos];
    const DWORD same = count_equal(row, pos + 1, length, s);
    if (same >= 2) {
      const DWORD run = same + 1;
      out = put_code(out, CodeKind::Run, zeros, run - 2, &s, 1);
      pos += run;
      continue;
    }

    // The first byte of a literal has at most one equal byte after it, so the walk cannot
    // end the literal before it: every literal holds at least one byte.
    const DWORD end = find_literal_end(row, pos, length);
    assert(end > pos);
    out = put_code(out, CodeKind::Literal, zeros, end - pos - 1, row + pos, end - pos);
    pos = end;
  }
  return static_cast<DWORD>(out - start);
}

#if defined(__SSE2__)
// One riffle of the 48 bytes held in a, b, c: byte i of the first half and byte i of the
// second half become neighbours, at positions 2i and 2i + 1. A byte at position p < 47
// thus moves to 2p mod 47 (and byte 47 stays), so after four riffles it sits at 16p mod 47.
// For component k of pixel i, p = 3i + k and 16p = 48i + 16k, which is i + 16k mod 47:
// register k holds component k of the sixteen pixels, in order.
inline void riffle(__m128i& a, __m128i& b, __m128i& c) {
  const __m128i first = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(b, b));
  const __m128i second = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), c);
  const __m128i third = _mm_unpacklo_epi8(b, _mm_unpackhi_epi64(c, c));
  a = first;
  b = second;
  c = third;
}
#endif

// Reorders the pixels into planes and pads them with zeros to planar_row_length.
DWORD build_planar_row(const BYTE* row, DWORD pixels, BYTE* scratch) {
  BYTE* const plane0 = scratch;
  BYTE* const plane1 = scratch + pixels;
  BYTE* const plane2 = scratch + 2 * pixels;
  DWORD j = 0;
#if defined(__SSE2__)
  for (; pixels - j >= 16; j += 16) {
    const BYTE* source = row + 3 * j;
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
    riffle(a, b, c);
    riffle(a, b, c);
    riffle(a, b, c);
    riffle(a, b, c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane0 + j), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane1 + j), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane2 + j), c);
  }
#endif
  // One pass writing all three planes: a loop per plane would read the row three times.
  for (; j < pixels; ++j) {
    plane0[j] = row[3 * j];
    plane1[j] = row[3 * j + 1];
    plane2[j] = row[3 * j + 2];
  }
  const DWORD planar_length = planar_row_length(pixels);
  std::memset(scratch + 3 * pixels, 0, planar_length - 3 * pixels);
  return planar_length;
}

// Writes the record header for `n` code bytes already placed after it, or refuses.
DWORD finish_row_record(BYTE* record, DWORD n) {
  if (n > kRowRecordCodeLimit) {
    return 0;
  }
  record[0] = static_cast<BYTE>(n >> 24);
  record[1] = static_cast<BYTE>(n >> 16);
  record[2] = static_cast<BYTE>(n >> 8);
  record[3] = static_cast<BYTE>(n);
  return kRowRecordHeaderSize + n;
}

}  // namespace

// ---- Exported coders -------------------------------------------------------------------

DWORD ImgRowEncode(const BYTE* row, WORD length, BYTE* out) {
  return encode_codes(row, length, out);
}

DWORD ImgRowEncodePlanar(const BYTE* row, WORD pixels, BYTE* out, BYTE* scratch) {
  const DWORD planar_length = build_planar_row(row, pixels, scratch);
  return encode_codes(scratch, planar_length, out);
}

DWORD encode_row_record(const BYTE* row, WORD length, BYTE* record) {
  return finish_row_record(record, ImgRowEncode(row, length, record + kRowRecordHeaderSize));
}

DWORD encode_planar_row_record(const BYTE* row, WORD pixels, BYTE* record, BYTE* scratch) {
  return finish_row_record(record,
                           ImgRowEncodePlanar(row, pixels, record + kRowRecordHeaderSize, scratch));
}

}  // namespace pdl
