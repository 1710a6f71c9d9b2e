// Fuzz target of the row decoder: one row's codes, a planar row, and row records.
#include "qumoc/row_decoder.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// Reads every byte of a result so that uninitialised or stale values are seen.
std::size_t touch(const qumoc::RowDecoding& decoding) {
  std::size_t sum = decoding.problem.size() + decoding.problem_offset;
  for (std::uint8_t b : decoding.row) sum += b;
  return sum;
}

std::size_t touch(const qumoc::RowRecordsDecoding& decoding) {
  std::size_t sum = decoding.problem.size() + decoding.problem_offset;
  for (const auto& row : decoding.rows) {
    for (std::uint8_t b : row) sum += b;
  }
  return sum;
}

}  // namespace

// Input: one option byte, a 16-bit row length (bytes, or pixels for planar rows), then
// the data. Option bits: 0 planar, 1 length unknown, 2-3 a small row limit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Records of a few kilobytes reach every path; the cap also keeps the decoded output
  // (at most one row per 4 input bytes) small.
  constexpr std::size_t kMaxInput = 1 << 14;
  if (size < 3 || size > kMaxInput) return 0;
  const std::uint8_t options = data[0];
  const std::size_t length = ((std::size_t{data[1]} << 8) | data[2]) % 4096;
  const std::span<const std::uint8_t> bytes(data + 3, size - 3);

  qumoc::RowShape shape;
  shape.layout = (options & 1) != 0 ? qumoc::RowLayout::Planar : qumoc::RowLayout::Plain;
  if ((options & 2) == 0 || shape.layout == qumoc::RowLayout::Planar) shape.length = length;
  shape.max_rows = (options & 0x0C) != 0 ? ((options >> 2) & 3) * 8 : 65535;

  volatile std::size_t sink = touch(qumoc::decode_row_records(bytes, shape));
  if (shape.layout == qumoc::RowLayout::Planar) {
    sink = sink + touch(qumoc::decode_planar_row(bytes, length));
  } else {
    sink = sink + touch(qumoc::decode_row(bytes, shape.length));
  }
  (void)sink;
  return 0;
}
