// The run coder: one-bit images (glyph bitmaps, span objects, single dots) written as a
// list of horizontal runs with one- and two-byte deltas, the data of the spans command
// 0x27 and of the glyph download 0x62.
//
// Coded run list, all whole bytes:
//   signed small value  0sxxxxxx for -64..63, else 1vvvvvvv vvvvvvvv (15-bit two's complement)
//   length              00nnnnnn for 0..63, else 10nnnnnn nnnnnnnn (up to 16,383); bit 6 of
//                       the first byte marks the last run of its row
//   first run           x, row (signed small values), length
//   next run, same row  gap = x minus the previous run's last x (signed small), length
//   first run, new row  header d r s nnnnn [be16], length: d = 1 for the row above, r = 1
//                       for a repeat of the reference row (no run bytes follow), s = 1 for a
//                       negative difference to the previous row's first x; nnnnn = 31 means
//                       the magnitude follows as a big-endian 16-bit value
//   row skip            0x20 (0xA0 upwards), then count - 1 as 01nnnnnn or 11nnnnnn nnnnnnnn
//
// The coder never allocates: it writes into the caller's buffer and reports a full buffer,
// after which the caller stores the bytes, restarts the buffer and repeats the call. The
// stored pieces concatenate into one run list.
#pragma once

#include <winplat/types.h>

namespace pdl {

// Results of add_run and skip_run_rows besides the number of bytes written.
constexpr int kRunBufferFull = 0;  // nothing written: store the buffer, restart, call again
constexpr int kRunRefused = -1;    // nothing written: the call cannot be coded (see each function)

// add_run writes only when at least this many bytes are free.
constexpr DWORD kRunCoderReserve = 16;

// Limits of the value forms.
constexpr int kRunSmallMin = -16384;  // signed small value, two-byte form
constexpr int kRunSmallMax = 16383;
constexpr int kRunLengthMax = 16383;
constexpr int kRunSkipMax = 16384;    // rows in one skip element

// One coded image. Positions point into the caller's buffer; nullptr means "none" (for the
// row header and the last length byte also "already stored by the caller").
struct RunCoder {
  bool started;              // a first run (possibly the empty one) has been written
  SHORT last_row;
  SHORT first_x;             // first x of the last row that has runs
  SHORT last_x;              // last x of the last run, inclusive
  BYTE* row_header;          // header of the current row
  BYTE* reference_header;    // header of the reference row: the last row written in full
  BYTE* write;
  BYTE* last_length;         // first byte of the last run's length
  BYTE* end;
  BYTE* start;
  bool row_open;             // runs were added to last_row since its end_run_row
};

// Clears the state and starts writing at buffer.
void start_run_coder(RunCoder& coder, BYTE* buffer, DWORD size);

// Appends the run of length dots starting at (x, row). row is last_row for a further run
// of the open row, or the row right below or above the previous one (rows without runs in
// between are written with skip_run_rows first); a row that is still open is ended first.
// Returns the bytes written, kRunBufferFull when fewer than kRunCoderReserve bytes are free,
// or kRunRefused when the run does not fit the format: a length outside 1..16,383, a first
// x or row outside the signed small range, a gap outside it, a row that is neither the open
// row nor next to the previous one, x or last dot outside 16 bits, a buffer below
// kRunCoderReserve bytes, or an open row whose last length byte has already been stored.
int add_run(RunCoder& coder, int row, int x, int length);

// Closes the open row: marks its last length byte and, when the row has a header in the
// buffer, either turns it into a repeat of the reference row (its run bytes are dropped;
// returns the header size, 1 or 3) or makes it the reference row (returns 0). Returns 0
// when no row is open, and kRunRefused when the row's last length byte is no longer in
// the buffer (the caller restarted the buffer before ending the row).
int end_run_row(RunCoder& coder);

// Writes count rows without runs ending at last_skipped_row: below the previous row when
// last_skipped_row = last_row + count, above it when last_skipped_row = last_row - count.
// Before any run the rows are taken downwards and written as the empty first run at row
// last_skipped_row - count + 1 plus a skip for the others. More than kRunSkipMax rows are
// written as several skip elements. An open row is ended first. Returns the bytes written,
// kRunBufferFull when they do not fit in the free space, or kRunRefused for a count below 1,
// a row that does not match the count, a row outside 16 bits, or a buffer too small to
// ever hold the skip.
int skip_run_rows(RunCoder& coder, int last_skipped_row, int count);

// Writing starts again at the start of the buffer after the caller has stored its bytes;
// the row and x state continue the same run list, but nothing written before can be
// compared or marked any more.
void restart_run_buffer(RunCoder& coder);

// Bytes written since the start or the last restart.
DWORD count_run_bytes(const RunCoder& coder);

}  // namespace pdl
