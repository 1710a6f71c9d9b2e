// The run coder: writes one-bit images as coded run lists into a caller's buffer.
//
// Two things make it more than a byte writer. A row identical to the reference row (the
// last row written in full) shrinks to its header: end_run_row compares the finished row's
// bytes with the reference's and drops them. And the output may be cut into pieces at any
// run: once the caller has stored the buffer, nothing before the restart can be compared or
// marked, so the coder forgets those positions while keeping the row and x state. Every
// check happens before the first byte is written, so a refused or full call leaves the
// buffer and the state as they were (an open row may have been ended).
#include "grback/coders/run_coder.h"

#include <cstring>

namespace pdl {

namespace {

constexpr BYTE kLastRunBit = 0x40;
constexpr BYTE kHeaderUp = 0x80;
constexpr BYTE kHeaderRepeat = 0x40;
constexpr BYTE kHeaderNegative = 0x20;
constexpr BYTE kHeaderEscape = 0x1F;
constexpr int kHeaderInlineMax = 30;
constexpr BYTE kSkipHeader = 0x20;
constexpr BYTE kSkipCountBit = 0x40;

bool fits_small(int value) { return value >= kRunSmallMin && value <= kRunSmallMax; }

bool fits_16_bits(int value) { return value >= -32768 && value <= 32767; }

int measure_small(int value) { return value >= -64 && value <= 63 ? 1 : 2; }

int measure_header_byte(BYTE header) { return (header & kHeaderEscape) == kHeaderEscape ? 3 : 1; }

// One skip element covers at most kRunSkipMax rows.
int measure_skips(int count) {
  int bytes = 0;
  while (count > 0) {
    int rows = count < kRunSkipMax ? count : kRunSkipMax;
    bytes += 1 + (rows - 1 <= 63 ? 1 : 2);
    count -= rows;
  }
  return bytes;
}

BYTE* put_small(BYTE* p, int value) {
  if (value >= -64 && value <= 63) {
    *p++ = static_cast<BYTE>(value & 0x7F);
  } else {
    *p++ = static_cast<BYTE>(0x80 | ((value >> 8) & 0x7F));
    *p++ = static_cast<BYTE>(value & 0xFF);
  }
  return p;
}

BYTE* put_length(BYTE* p, int length) {
  if (length <= 63) {
    *p++ = static_cast<BYTE>(length);
  } else {
    *p++ = static_cast<BYTE>(0x80 | (length >> 8));
    *p++ = static_cast<BYTE>(length & 0xFF);
  }
  return p;
}

BYTE* put_header(BYTE* p, bool up, int difference) {
  BYTE header = up ? kHeaderUp : 0;
  int magnitude = difference;
  if (difference < 0) {
    header |= kHeaderNegative;
    magnitude = -difference;
  }
  if (magnitude <= kHeaderInlineMax) {
    *p++ = static_cast<BYTE>(header | magnitude);
  } else {
    *p++ = static_cast<BYTE>(header | kHeaderEscape);
    *p++ = static_cast<BYTE>(magnitude >> 8);
    *p++ = static_cast<BYTE>(magnitude & 0xFF);
  }
  return p;
}

BYTE* put_skips(BYTE* p, bool up, int count) {
  while (count > 0) {
    int rows = count < kRunSkipMax ? count : kRunSkipMax;
    int stored = rows - 1;
    *p++ = static_cast<BYTE>(kSkipHeader | (up ? kHeaderUp : 0));
    if (stored <= 63) {
      *p++ = static_cast<BYTE>(kSkipCountBit | stored);
    } else {
      *p++ = static_cast<BYTE>(0x80 | kSkipCountBit | (stored >> 8));
      *p++ = static_cast<BYTE>(stored & 0xFF);
    }
    count -= rows;
  }
  return p;
}

DWORD measure_capacity(const RunCoder& coder) { return static_cast<DWORD>(coder.end - coder.start); }

DWORD measure_free(const RunCoder& coder) { return static_cast<DWORD>(coder.end - coder.write); }

}  // namespace

// ---- Exported to the rest of the back end ---------------------------------------------

void start_run_coder(RunCoder& coder, BYTE* buffer, DWORD size) {
  coder = RunCoder{};
  coder.start = buffer;
  coder.write = buffer;
  coder.end = buffer != nullptr ? buffer + size : nullptr;
}

int add_run(RunCoder& coder, int row, int x, int length) {
  if (coder.start == nullptr || measure_capacity(coder) < kRunCoderReserve) {
    return kRunRefused;
  }
  if (length < 1 || length > kRunLengthMax || !fits_16_bits(x) || !fits_16_bits(x + length - 1) ||
      !fits_16_bits(row)) {
    return kRunRefused;
  }
  int last_x = x + length - 1;
  BYTE* p = nullptr;

  if (!coder.started) {
    if (!fits_small(x) || !fits_small(row)) {
      return kRunRefused;
    }
    if (measure_free(coder) < kRunCoderReserve) {
      return kRunBufferFull;
    }
    p = put_small(coder.write, x);
    p = put_small(p, row);
    coder.started = true;
    coder.last_row = static_cast<SHORT>(row);
    coder.first_x = static_cast<SHORT>(x);
    coder.row_header = nullptr;
  } else if (coder.row_open && row == coder.last_row) {
    int gap = x - coder.last_x;
    if (!fits_small(gap)) {
      return kRunRefused;
    }
    if (measure_free(coder) < kRunCoderReserve) {
      return kRunBufferFull;
    }
    p = put_small(coder.write, gap);
  } else {
    // A new row: only the neighbours of the previous row can be reached by a header.
    bool up;
    if (row == coder.last_row + 1) {
      up = false;
    } else if (row == coder.last_row - 1) {
      up = true;
    } else {
      return kRunRefused;
    }
    if (coder.row_open && end_run_row(coder) < 0) {
      return kRunRefused;
    }
    if (measure_free(coder) < kRunCoderReserve) {
      return kRunBufferFull;
    }
    // Taken only now: ending the row may have dropped its bytes.
    coder.row_header = coder.write;
    p = put_header(coder.write, up, x - coder.first_x);
    coder.last_row = static_cast<SHORT>(row);
    coder.first_x = static_cast<SHORT>(x);
  }

  coder.last_length = p;
  p = put_length(p, length);
  coder.last_x = static_cast<SHORT>(last_x);
  coder.row_open = true;
  int written = static_cast<int>(p - coder.write);
  coder.write = p;
  return written;
}

int end_run_row(RunCoder& coder) {
  if (!coder.row_open) {
    return 0;
  }
  if (coder.last_length == nullptr) {
    return kRunRefused;
  }
  *coder.last_length |= kLastRunBit;
  coder.last_length = nullptr;
  coder.row_open = false;

  BYTE* header = coder.row_header;
  coder.row_header = nullptr;
  if (header == nullptr) {
    return 0;  // the first row, or a row begun before the last restart
  }
  int header_size = measure_header_byte(*header);
  BYTE* runs = header + header_size;
  if (coder.reference_header != nullptr) {
    // Both rows parse the same way from their first length byte, so equal bytes up to the
    // current row's last (marked) length mean equal rows; the reference lies wholly before
    // the current header, so the comparison stays inside the written bytes.
    const BYTE* reference_runs = coder.reference_header + measure_header_byte(*coder.reference_header);
    auto count = static_cast<std::size_t>(coder.write - runs);
    if (std::memcmp(runs, reference_runs, count) == 0) {
      *header |= kHeaderRepeat;
      coder.write = runs;
      return header_size;
    }
  }
  coder.reference_header = header;
  return 0;
}

int skip_run_rows(RunCoder& coder, int last_skipped_row, int count) {
  // No two 16-bit rows lie more than 65,535 rows apart.
  if (coder.start == nullptr || count < 1 || count > 65535 || !fits_16_bits(last_skipped_row)) {
    return kRunRefused;
  }
  int first_row = last_skipped_row - count + 1;
  bool up = false;
  int bytes;
  if (!coder.started) {
    if (!fits_small(first_row)) {
      return kRunRefused;
    }
    bytes = 1 + measure_small(first_row) + 1 + measure_skips(count - 1);
  } else {
    if (last_skipped_row == coder.last_row + count) {
      up = false;
    } else if (last_skipped_row == coder.last_row - count) {
      up = true;
    } else {
      return kRunRefused;
    }
    bytes = measure_skips(count);
  }
  if (static_cast<DWORD>(bytes) > measure_capacity(coder)) {
    return kRunRefused;
  }
  if (coder.row_open && end_run_row(coder) < 0) {
    return kRunRefused;
  }
  if (static_cast<DWORD>(bytes) > measure_free(coder)) {
    return kRunBufferFull;
  }

  BYTE* p = coder.write;
  if (!coder.started) {
    // The empty first run: x 0 on the first empty row, length 0 ending its row.
    p = put_small(p, 0);
    p = put_small(p, first_row);
    *p++ = kLastRunBit;
    p = put_skips(p, false, count - 1);
    coder.started = true;
    coder.first_x = 0;
    coder.last_x = -1;
  } else {
    p = put_skips(p, up, count);
  }
  coder.last_row = static_cast<SHORT>(last_skipped_row);
  coder.row_header = nullptr;
  coder.reference_header = nullptr;  // no row is compared across a skip
  coder.write = p;
  return bytes;
}

void restart_run_buffer(RunCoder& coder) {
  coder.write = coder.start;
  coder.row_header = nullptr;
  coder.reference_header = nullptr;
  coder.last_length = nullptr;
}

DWORD count_run_bytes(const RunCoder& coder) { return static_cast<DWORD>(coder.write - coder.start); }

}  // namespace pdl
