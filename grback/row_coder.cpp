// The image row coder and its planar form, and the framing of a coded row into a row
// record.
//
// The subtle part is where a literal ends. A literal stops before a zero byte (the next
// code's zero skip takes it), before four equal bytes (they make a better run), and
// before three equal bytes that a zero follows (a run of three plus the zero skip is
// shorter than carrying them). The printer decodes whatever it is given, but the exact
// choice fixes the bytes of every row-coded image and pattern, and patterns are shared by
// comparing their codes.
#include "row_coder.h"

#include <cassert>
#include <cstring>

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

// Where the literal that starts at the non-zero byte row[start] ends (one past its last
// byte). The walk keeps a reference byte and how many bytes since it equalled it.
DWORD find_literal_end(const BYTE* row, DWORD start, DWORD length) {
  DWORD reference = start;
  DWORD equal = 0;
  for (DWORD i = start + 1; i < length; ++i) {
    const BYTE b = row[i];
    if (b == row[reference]) {
      if (++equal == 3) {
        return reference;  // four equal bytes: they become a run
      }
    } else if (b == 0) {
      // Three equal bytes and a zero: the run of three is cheaper than carrying them.
      return equal == 2 ? reference : i;
    } else {
      reference = i;
      equal = 0;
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
    const DWORD first_zero = pos;
    while (pos < length && row[pos] == 0) {
      ++pos;
    }
    if (pos == length) {
      break;  // trailing zeros are not coded
    }
    const DWORD zeros = pos - first_zero;

    const BYTE s = row[pos];
    DWORD same = 0;
    while (pos + 1 + same < length && row[pos + 1 + same] == s) {
      ++same;
    }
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

// Reorders the pixels into planes and pads them with zeros to planar_row_length.
DWORD build_planar_row(const BYTE* row, DWORD pixels, BYTE* scratch) {
  BYTE* plane = scratch;
  for (DWORD component = 0; component < 3; ++component) {
    for (DWORD j = 0; j < pixels; ++j) {
      *plane++ = row[3 * j + component];
    }
  }
  const DWORD planar_length = planar_row_length(pixels);
  std::memset(plane, 0, planar_length - 3 * pixels);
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
