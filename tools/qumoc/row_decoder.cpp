// Decoder of row-coded image data, written from the code's byte format alone so that it
// checks the back end's coder rather than mirroring it.
//
// A code is: a code byte (bit 7 run or literal, bits 6-3 zero skip, bits 2-0 count), an
// extension of the zero skip when its field is 15, an extension of the count when its
// field is 7, then the data (one byte for a run, the literal's bytes). An extension is a
// sum of bytes ending at the first byte that is not 0xFF. A run of count n stands for n + 2
// bytes, a literal of count n for n + 1 bytes, each after the skipped zeros.
#include "qumoc/row_decoder.h"

#include <algorithm>
#include <string>

namespace qumoc {

namespace {

struct Cursor {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;

  std::size_t left() const { return bytes.size() - pos; }
};

// Reads an extension value; false when the codes end before its last byte. The sum is
// capped far above any row length so that it cannot overflow.
bool read_extension(Cursor& cursor, std::size_t& value) {
  constexpr std::size_t kCap = std::size_t{1} << 40;
  value = 0;
  while (cursor.left() > 0) {
    const std::uint8_t b = cursor.bytes[cursor.pos++];
    value = std::min(value + b, kCap);
    if (b != 0xFF) {
      return true;
    }
  }
  return false;
}

// Decodes codes into `row` until the codes end or a problem is found. `limit` is the most
// bytes the row may hold.
void decode_codes(std::span<const std::uint8_t> codes, std::size_t limit, RowDecoding& result) {
  Cursor cursor{codes};
  std::vector<std::uint8_t>& row = result.row;
  while (cursor.left() > 0) {
    const std::size_t code_offset = cursor.pos;
    const std::uint8_t code = cursor.bytes[cursor.pos++];
    const bool is_run = (code & 0x80) != 0;
    std::size_t zeros = (code >> 3) & 0x0F;
    std::size_t count = code & 0x07;

    std::size_t extension = 0;
    if (zeros == 15) {
      if (!read_extension(cursor, extension)) {
        result.problem = "zero-skip extension cut off by the end of the codes";
        result.problem_offset = code_offset;
        return;
      }
      zeros += extension;
    }
    if (count == 7) {
      if (!read_extension(cursor, extension)) {
        result.problem = "count extension cut off by the end of the codes";
        result.problem_offset = code_offset;
        return;
      }
      count += extension;
    }

    const std::size_t length = is_run ? count + 2 : count + 1;
    const std::size_t data_bytes = is_run ? 1 : length;
    if (cursor.left() < data_bytes) {
      result.problem = is_run ? "run without its data byte" : "literal cut off by the end of the codes";
      result.problem_offset = code_offset;
      return;
    }
    if (zeros > limit - row.size() || length > limit - row.size() - zeros) {
      result.problem = "code stands for bytes beyond the end of the row";
      result.problem_offset = code_offset;
      return;
    }

    row.insert(row.end(), zeros, 0);
    if (is_run) {
      row.insert(row.end(), length, cursor.bytes[cursor.pos]);
    } else {
      const auto data = cursor.bytes.subspan(cursor.pos, length);
      row.insert(row.end(), data.begin(), data.end());
    }
    cursor.pos += data_bytes;
  }
}

std::uint32_t read_be32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

std::size_t planar_length(std::size_t pixels) {
  return (3 * pixels + 3) & ~std::size_t{3};
}

}  // namespace

// ---- Decoders ----------------------------------------------------------------------------

RowDecoding decode_row(std::span<const std::uint8_t> codes, std::optional<std::size_t> row_length) {
  RowDecoding result;
  if (row_length && *row_length > kMaxRowBytes) {
    result.problem = "row length " + std::to_string(*row_length) + " is beyond the largest row, " +
                     std::to_string(kMaxRowBytes) + " bytes";
    return result;
  }
  decode_codes(codes, row_length.value_or(kMaxRowBytes), result);
  if (result.ok() && row_length) {
    result.row.resize(*row_length, 0);
  }
  return result;
}

RowDecoding decode_planar_row(std::span<const std::uint8_t> codes, std::size_t pixels) {
  if (pixels > kMaxRowBytes / 3) {
    RowDecoding result;
    result.problem = "planar row of " + std::to_string(pixels) + " pixels is beyond the largest row";
    return result;
  }
  const std::size_t padded = planar_length(pixels);
  RowDecoding planar = decode_row(codes, padded);

  // Put the planes back together; bytes a problem left undecoded read as zero.
  RowDecoding result;
  result.problem = std::move(planar.problem);
  result.problem_offset = planar.problem_offset;
  planar.row.resize(padded, 0);
  result.row.resize(3 * pixels);
  for (std::size_t component = 0; component < 3; ++component) {
    for (std::size_t j = 0; j < pixels; ++j) {
      result.row[3 * j + component] = planar.row[component * pixels + j];
    }
  }
  if (result.ok() && std::any_of(planar.row.begin() + static_cast<std::ptrdiff_t>(3 * pixels),
                                 planar.row.end(), [](std::uint8_t b) { return b != 0; })) {
    result.problem = "planar row padding is not zero";
    result.problem_offset = codes.size();
  }
  return result;
}

RowRecordsDecoding decode_row_records(std::span<const std::uint8_t> data, const RowShape& shape) {
  std::vector<std::vector<std::uint8_t>> rows;
  RowRecordsDecoding result = decode_row_records(
      data, shape, [&rows](std::span<const std::uint8_t> row) { rows.emplace_back(row.begin(), row.end()); });
  result.rows = std::move(rows);
  return result;
}

RowRecordsDecoding decode_row_records(std::span<const std::uint8_t> data, const RowShape& shape,
                                      const RowVisitor& visit) {
  RowRecordsDecoding result;
  if (shape.layout == RowLayout::Planar && !shape.length) {
    result.problem = "planar rows need their pixel count";
    return result;
  }

  std::size_t pos = 0;
  std::size_t total = 0;
  while (pos < data.size()) {
    const std::string row_name = "row " + std::to_string(result.row_count) + ": ";
    if (result.row_count == shape.max_rows) {
      result.problem = row_name + "more row records than the image's " +
                       std::to_string(shape.max_rows) + " rows";
      result.problem_offset = pos;
      return result;
    }
    if (data.size() - pos < 4) {
      result.problem = row_name + "row record header cut off: " + std::to_string(data.size() - pos) +
                       " of 4 bytes";
      result.problem_offset = pos;
      return result;
    }
    const std::uint32_t n = read_be32(data.subspan(pos, 4));
    if (n > kMaxRowRecordCodes) {
      result.problem = row_name + "row record declares " + std::to_string(n) +
                       " code bytes, more than " + std::to_string(kMaxRowRecordCodes);
      result.problem_offset = pos;
      return result;
    }
    if (n > data.size() - pos - 4) {
      result.problem = row_name + "row record declares " + std::to_string(n) + " code bytes, " +
                       std::to_string(data.size() - pos - 4) + " are left";
      result.problem_offset = pos;
      return result;
    }

    const auto codes = data.subspan(pos + 4, n);
    RowDecoding row = shape.layout == RowLayout::Planar ? decode_planar_row(codes, *shape.length)
                                                        : decode_row(codes, shape.length);
    if (!row.ok()) {
      result.problem = row_name + row.problem;
      result.problem_offset = pos + 4 + row.problem_offset;
      return result;
    }
    total += row.row.size();
    if (total > kMaxImageBytes) {
      result.problem = row_name + "image data decodes to more than " +
                       std::to_string(kMaxImageBytes) + " bytes";
      result.problem_offset = pos;
      return result;
    }
    ++result.row_count;
    result.decoded_bytes = total;
    if (visit) {
      visit(row.row);
    }
    pos += 4 + n;
  }
  return result;
}

}  // namespace qumoc
