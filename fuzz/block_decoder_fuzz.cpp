// Fuzz target of the block-codec decoder: a whole image's data, and one coder call's code.
#include "qumoc/block_decoder.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// Reads every byte of a result so that uninitialised or stale values are seen.
std::size_t touch(const qumoc::BlockImageDecoding& decoding) {
  std::size_t sum = decoding.problem.size() + decoding.problem_offset + decoding.rows_decoded + decoding.bytes_read;
  for (std::uint8_t b : decoding.pixels) sum += b;
  return sum;
}

std::size_t touch(const qumoc::BlockCodeDecoding& decoding) {
  std::size_t sum = decoding.problem.size() + decoding.problem_offset + decoding.bytes + decoding.blocks;
  for (std::uint8_t b : decoding.rows) sum += b;
  return sum;
}

}  // namespace

// Input: one option byte, a 16-bit width, one height byte, then the image data (its first
// byte the variant). Option bit 0: hand rows to a visitor instead of keeping them; bit 1:
// decode the data after the variant byte as a single row rather than a pair.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A few kilobytes of code reach every path; the caps keep the decoded rows small.
  constexpr std::size_t kMaxInput = 1 << 14;
  if (size < 4 || size > kMaxInput) return 0;
  const std::uint8_t options = data[0];
  const std::size_t width = ((std::size_t{data[1]} << 8) | data[2]) % 2048;
  const std::size_t height = data[3] % 64;
  const std::span<const std::uint8_t> image(data + 4, size - 4);

  volatile std::size_t sink = 0;
  if ((options & 1) != 0) {
    std::size_t rows = 0;
    sink = sink + touch(qumoc::decode_block_image(image, width, height, [&rows](std::span<const std::uint8_t> row) {
             rows += row.size();
           }));
    sink = sink + rows;
  } else {
    sink = sink + touch(qumoc::decode_block_image(image, width, height));
  }
  if (!image.empty()) {
    const auto variant = static_cast<qumoc::BlockVariant>(image[0] % 4 + 1);
    sink = sink + touch(qumoc::decode_block_code(image.subspan(1), variant, width, (options & 2) == 0));
  }
  (void)sink;
  return 0;
}
