// Decoder of coded run lists (the data of the spans command 0x27 and of the glyph download
// 0x62): bytes in, rows of runs or a one-bit raster out, with every problem reported.
//
// Format, all whole bytes:
//   signed small value  0sxxxxxx for -64..63, else 1vvvvvvv vvvvvvvv (15-bit two's complement)
//   length              00nnnnnn for 0..63, else 10nnnnnn nnnnnnnn; bit 6 of the first byte
//                       set on the last run of a row
//   first run           x, row (signed small values), length; length 0 marked last is the
//                       empty first run of an image that begins with empty rows
//   next run, same row  gap to the previous run's last dot (signed small value), length
//   new row             header byte d r s nnnnn: d the row above instead of below, r a repeat
//                       of the reference row (the last row written in full) with no run
//                       bytes, s a negative difference to the previous row's first x, nnnnn
//                       its magnitude or 31 followed by the magnitude as big-endian 16 bits;
//                       then, unless r, the row's first length
//   row skip            0x20 (0xA0 upwards), then count - 1 as 01nnnnnn or 11nnnnnn nnnnnnnn;
//                       the next header continues from the last skipped row, and rows after
//                       a skip repeat nothing from before it
//
// The decoder stops at the first byte it cannot make sense of and keeps what it decoded up
// to there. Forms that decode but that a correct coder never writes (a value in two bytes
// that fits in one, a zero-length run, a row left open at the end) are reported too and
// decoding goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qumoc {

struct Run {
  int x0;  // first dot
  int x1;  // last dot, inclusive
};

struct RunRow {
  int y;
  std::vector<Run> runs;  // in coded order
};

struct RunProblem {
  std::size_t offset;  // of the byte where the problem was found
  std::string message;
};

struct RunBounds {
  int left;
  int top;
  int right;   // inclusive
  int bottom;  // inclusive
};

struct DecodedRuns {
  std::vector<RunRow> rows;  // rows that have runs, in coded order (a row may recur)
  std::vector<RunProblem> problems;
  std::size_t bytes_read = 0;   // up to where decoding got
  std::size_t run_count = 0;
  std::optional<RunBounds> bounds;  // of all dots, none for an image without dots
  // The rows the list walks through, empty ones included: the row of its first run and
  // the row its last element (a run, a repeated row or a skip) left it on. Both stay 0
  // when not even the first run could be read.
  bool started = false;
  int first_row = 0;
  int end_row = 0;

  bool ok() const { return problems.empty(); }
};

// Guards against a small input that repeats a long row many times.
constexpr std::size_t kMaxDecodedRuns = std::size_t{1} << 22;
// Largest raster render_runs makes.
constexpr std::size_t kMaxRasterBytes = std::size_t{64} << 20;

DecodedRuns decode_runs(std::span<const std::uint8_t> data);

// One bit per dot, rows top-down, most significant bit first.
struct RunRaster {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes per row
  std::vector<std::uint8_t> bits;
  std::vector<RunProblem> problems;  // the decoder's, then dots outside the raster

  bool ok() const { return problems.empty(); }
  // False outside the raster.
  bool test_dot(int x, int y) const;
};

// Draws the runs into a width x height raster whose top-left dot is (left, top). Dots
// outside are dropped and reported once per row; a raster that is too large or has a
// negative size is reported and left empty.
RunRaster render_runs(const DecodedRuns& runs, int width, int height, int left = 0, int top = 0);

RunRaster decode_runs_to_raster(std::span<const std::uint8_t> data, int width, int height, int left = 0,
                                int top = 0);

}  // namespace qumoc
