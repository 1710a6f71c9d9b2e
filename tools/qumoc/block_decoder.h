// Decoder of block-coded image data (format bit 0x10 on a 24-bit image that is not JPEG):
// a variant byte, then the code of each pair of rows, then the code of a last odd row. Each
// code is a bit string of 2 x 2 blocks (a block of two pixels for the last row) that ends
// on a 32-bit boundary.
//
// The full variant is lossless and decodes to the very pixels that were coded. The others
// are lossy: they decode to a reconstruction of each block from its mean colour and the
// detail the code carries (the coarse and mean variants keep only the size class of an
// edge block's gradients, the detail variant a quantised detail).
//
// The decoder is strict: besides codes that stand for no value and data that ends early,
// it reports values that no pixels can give (a pixel outside 0..255 in the full variant,
// a detail flag that its detail codes contradict, an edge block whose gradients say it is
// flat, padding bits that are not zero, bytes after the last row), so that a fault of a
// coder shows as a problem and not only as wrong pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qumoc {

enum class BlockVariant : std::uint8_t {
  Coarse = 1,  // 2 x 2 blocks as coarse levels and edge classes
  Mean = 2,    // flat blocks as mean values, edge blocks as levels and edge classes
  Detail = 3,  // means with quantised detail
  Full = 4,    // every value: lossless
};

std::string_view block_variant_name(BlockVariant variant);

// The widest image the decoder takes (the image command's width is 16 bits).
inline constexpr std::size_t kMaxBlockImageWidth = 65535;
// Most pixel bytes decode_block_image keeps; the visitor form keeps two rows only.
inline constexpr std::size_t kMaxBlockImageBytes = std::size_t{256} << 20;

// One coder call: the code of a row pair, or of a last row.
struct BlockCodeDecoding {
  std::vector<std::uint8_t> rows;  // 3 x width bytes per row, top row first (2 rows or 1)
  std::size_t bytes = 0;           // code bytes taken, a multiple of 4
  std::size_t blocks = 0;          // blocks decoded
  std::string problem;             // empty when the code is sound
  std::size_t problem_offset = 0;  // byte offset in the code where the problem lies
  bool ok() const { return problem.empty(); }
};

// Decodes one coder call's code from the start of `code` (which may run on into the codes
// that follow): `pair` for a row pair, otherwise a single row, of `width` pixels. The rows
// hold the pixels' three bytes in the order coded. On a problem, rows are those decoded so
// far (their undecoded pixels zero) and bytes is 0.
BlockCodeDecoding decode_block_code(std::span<const std::uint8_t> code, BlockVariant variant,
                                    std::size_t width, bool pair);

struct BlockImageDecoding {
  int variant = 0;                  // the variant byte as read; 0 for empty data
  std::size_t rows_decoded = 0;     // rows of sound codes
  std::size_t bytes_read = 0;       // of the data, variant byte included, up to the problem
  std::vector<std::uint8_t> pixels; // the kept form: rows_decoded rows of 3 x width bytes
  std::string problem;
  std::size_t problem_offset = 0;   // byte offset in the image data
  bool ok() const { return problem.empty(); }
};

// Decodes an image object's block-coded data for an image of width x height pixels and
// keeps the pixels, rows top first.
BlockImageDecoding decode_block_image(std::span<const std::uint8_t> data, std::size_t width,
                                      std::size_t height);

// The same, handing each decoded row (3 x width bytes) to `visit` in order instead of keeping
// it. Rows of a pair whose code is at fault are not handed over.
using BlockRowVisitor = std::function<void(std::span<const std::uint8_t> row)>;
BlockImageDecoding decode_block_image(std::span<const std::uint8_t> data, std::size_t width,
                                      std::size_t height, const BlockRowVisitor& visit);

}  // namespace qumoc
