// Decoder of row-coded image data: the codes of one row, the planar form of a 24-bit row,
// and the row records that carry the rows of an image object.
//
// Every function takes bytes from a stream that may be damaged, decodes what it can and
// reports the first problem with the offset where it lies; none of them fails any other
// way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qumoc {

// The longest row a row record can stand for: the planar form of 65,535 pixels.
inline constexpr std::size_t kMaxRowBytes = 196608;
// Most code bytes one row record may declare.
inline constexpr std::size_t kMaxRowRecordCodes = 65535;
// Most bytes decode_row_records produces for one image before it gives up.
inline constexpr std::size_t kMaxImageBytes = std::size_t{256} << 20;

struct RowDecoding {
  std::vector<std::uint8_t> row;  // the decoded row; up to the problem when there is one
  std::string problem;            // empty when the codes are sound
  std::size_t problem_offset = 0;  // offset in the input of the code at fault
  bool ok() const { return problem.empty(); }
};

// Decodes the codes of one row. With a row length, the row comes out exactly that long
// (the zero bytes that are not coded at its end are restored) and codes that stand for
// more bytes are a problem. Without one, the row ends at its last coded byte and may be at
// most kMaxRowBytes long.
RowDecoding decode_row(std::span<const std::uint8_t> codes,
                       std::optional<std::size_t> row_length = std::nullopt);

// Decodes the codes of a planar row of `pixels` pixels of 3 bytes and puts the planes back
// together: the result holds 3 x pixels bytes in pixel order, those that a problem left
// undecoded as zeros. The zero padding of the planar row must decode as zeros.
RowDecoding decode_planar_row(std::span<const std::uint8_t> codes, std::size_t pixels);

enum class RowLayout {
  Plain,   // the row coder
  Planar,  // the planar row coder: rows of 3-byte pixels
};

struct RowShape {
  RowLayout layout = RowLayout::Plain;
  // Plain rows: the row's byte length, when known. Planar rows: the pixel count, required.
  std::optional<std::size_t> length;
  // More records than this is a problem (an image object holds one record per row).
  std::size_t max_rows = 65535;
};

struct RowRecordsDecoding {
  std::vector<std::vector<std::uint8_t>> rows;  // one per complete, sound record
  std::size_t row_count = 0;       // complete, sound records (also when rows are not kept)
  std::size_t decoded_bytes = 0;   // the bytes of those rows
  std::string problem;
  std::size_t problem_offset = 0;  // offset in the image data
  bool ok() const { return problem.empty(); }
};

// Decodes an image object's data made of row records (a 4-byte big-endian code count, then
// the codes), up to the end of the data or the first problem.
RowRecordsDecoding decode_row_records(std::span<const std::uint8_t> data, const RowShape& shape);

// The same, handing each row to visit as it is decoded instead of keeping it, so that an
// image of any size is read in the memory of one row.
using RowVisitor = std::function<void(std::span<const std::uint8_t> row)>;
RowRecordsDecoding decode_row_records(std::span<const std::uint8_t> data, const RowShape& shape,
                                      const RowVisitor& visit);

}  // namespace qumoc
