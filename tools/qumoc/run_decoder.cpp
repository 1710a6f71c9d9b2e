// Decoder of coded run lists into rows of runs and one-bit rasters.
//
// The decoder keeps its own model of the coder's state (row, first x of the last row with
// runs, last dot of the last run, reference row) from the format alone. Every value is
// checked against the 16-bit coordinates the coder keeps, so no input can grow a number
// without bound, and the run count is capped so a few bytes cannot repeat a long row into
// gigabytes.
#include "qumoc/run_decoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qumoc {

namespace {

using Wide = long long;

// The value 0x40 appears twice because the two masks read different bytes. kLastRunBit tests the
// first byte of a run length, and kRepeatBit tests a row header byte.
constexpr std::uint8_t kLastRunBit = 0x40;
constexpr std::uint8_t kUpBit = 0x80;
constexpr std::uint8_t kRepeatBit = 0x40;
constexpr std::uint8_t kNegativeBit = 0x20;
constexpr std::uint8_t kEscape = 0x1F;

// This is the range of a signed 16-bit integer. The decoder's model stays inside it, so every
// position casts to int without loss.
bool fits_16_bits(Wide value) { return value >= -32768 && value <= 32767; }

std::string describe_run(Wide x0, Wide x1, Wide y) {
  return "run " + std::to_string(x0) + ".." + std::to_string(x1) + " on row " + std::to_string(y);
}

class Decoder {
 public:
  explicit Decoder(std::span<const std::uint8_t> data) : data_(data) {}

  // The method is rvalue-qualified because it moves out_ away, so a Decoder yields its result
  // once. row_closed_ starts true, so empty input reports no open row and leaves started false.
  DecodedRuns decode() && {
    if (!data_.empty()) {
      decode_all();
    }
    if (!stopped_ && !row_closed_) {
      note(pos_, "the data ends inside a row: its last run is not marked as the last");
    }
    out_.bytes_read = pos_;
    if (out_.started) {
      out_.end_row = static_cast<int>(row_);
    }
    return std::move(out_);
  }

 private:
  // ---- Problems ----
  void note(std::size_t offset, std::string message) { out_.problems.push_back({offset, std::move(message)}); }

  // It returns false so that a caller can write `return stop(...)`. The failure then travels up to
  // decode_all, which ends the loop. stopped_ also suppresses the open-row note in decode().
  bool stop(std::size_t offset, std::string message) {
    note(offset, std::move(message));
    stopped_ = true;
    return false;
  }

  // ---- Value forms ----
  bool read_byte(std::uint8_t& byte) {
    if (pos_ >= data_.size()) {
      return false;
    }
    byte = data_[pos_++];
    return true;
  }

  // In the one-byte form, bit 6 is the sign: 0x3F is 63 and 0x7F is 127 - 128 = -1. The two-byte
  // form is 15-bit two's complement: 0xFF 0xFF gives raw 0x7FFF, which becomes -1 and is noted
  // because it fits in one byte. Values run from -16384 to 16383.
  bool read_small(const char* what, Wide& value) {
    std::size_t at = pos_;
    std::uint8_t first;
    if (!read_byte(first)) {
      return stop(at, std::string("the data ends before the ") + what);
    }
    if ((first & 0x80) == 0) {
      value = (first & 0x40) != 0 ? Wide{first} - 128 : Wide{first};
      return true;
    }
    std::uint8_t second;
    if (!read_byte(second)) {
      return stop(at, std::string("the data ends inside the two-byte ") + what);
    }
    Wide raw = (Wide{first & 0x7F} << 8) | second;
    value = (raw & 0x4000) != 0 ? raw - 0x8000 : raw;
    if (value >= -64 && value <= 63) {
      note(at, std::string("the ") + what + " " + std::to_string(value) + " is written in two bytes");
    }
    return true;
  }

  // The last-run flag is bit 6 of the first byte in both forms. The one-byte form gives 0..63, so
  // 0x45 is a length of 5 that ends the row. The two-byte form gives 14 bits, so 0x81 0x00 is 256
  // and not last.
  bool read_length(Wide& length, bool& last) {
    std::size_t at = pos_;
    std::uint8_t first;
    if (!read_byte(first)) {
      return stop(at, "the data ends before a run length");
    }
    last = (first & kLastRunBit) != 0;
    if ((first & 0x80) == 0) {
      length = first & 0x3F;
      return true;
    }
    std::uint8_t second;
    if (!read_byte(second)) {
      return stop(at, "the data ends inside a two-byte run length");
    }
    length = (Wide{first & 0x3F} << 8) | second;
    if (length <= 63) {
      note(at, "the run length " + std::to_string(length) + " is written in two bytes");
    }
    return true;
  }

  // The stored field is count - 1, so 0x40 means one row and 0xC1 0x00 means 257. A missing bit 6
  // is only noted, and decoding continues.
  bool read_skip_count(Wide& count) {
    std::size_t at = pos_;
    std::uint8_t first;
    if (!read_byte(first)) {
      return stop(at, "the data ends before the count of a row skip");
    }
    if ((first & 0x40) == 0) {
      note(at, "the count of a row skip lacks bit 6");
    }
    Wide stored = first & 0x3F;
    if ((first & 0x80) != 0) {
      std::uint8_t second;
      if (!read_byte(second)) {
        return stop(at, "the data ends inside the two-byte count of a row skip");
      }
      stored = (stored << 8) | second;
      if (stored <= 63) {
        note(at, "the row skip count " + std::to_string(stored + 1) + " is written in two bytes");
      }
    }
    count = stored + 1;
    return true;
  }

  // ---- Rows and runs ----
  void begin_row() {
    // Clearing row_index_ makes the next run open a fresh RunRow, even when y equals an earlier
    // row's. This is why rows may recur in the output.
    row_index_ = kNoRow;
    row_runs_.clear();
  }

  // Adds the run of length dots at x to the current row; a zero-length run adds no dots.
  bool add_run(std::size_t at, Wide x, Wide length) {
    // A zero length gives x1 = x - 1. last_x_ is set before the zero check, so the next gap is
    // measured from x - 1. For example, x 10 with length 3 covers dots 10..12.
    Wide x1 = x + length - 1;
    if (!fits_16_bits(x) || !fits_16_bits(x1)) {
      return stop(at, describe_run(x, x1, row_) + " lies outside 16-bit coordinates");
    }
    last_x_ = x1;
    if (length == 0) {
      note(at, "a run of length 0 at x " + std::to_string(x) + " on row " + std::to_string(row_));
      return true;
    }
    // The cap is checked before any push, so run_count never exceeds kMaxDecodedRuns.
    if (out_.run_count >= kMaxDecodedRuns) {
      return stop(at, "more than " + std::to_string(kMaxDecodedRuns) + " runs");
    }
    if (row_index_ == kNoRow) {
      row_index_ = out_.rows.size();
      out_.rows.push_back({static_cast<int>(row_), {}});
    }
    out_.rows[row_index_].runs.push_back({static_cast<int>(x), static_cast<int>(x1)});
    // Runs are kept relative to first_x_ so that a repeat can shift them onto a different first x.
    row_runs_.push_back({static_cast<int>(x - first_x_), static_cast<int>(x1 - first_x_)});
    ++out_.run_count;
    extend_bounds(x, x1);
    return true;
  }

  void extend_bounds(Wide x0, Wide x1) {
    int left = static_cast<int>(x0);
    int right = static_cast<int>(x1);
    int y = static_cast<int>(row_);
    // bounds stays empty until the first dot, so an image with only zero-length runs has none.
    if (!out_.bounds) {
      out_.bounds = RunBounds{left, y, right, y};
      return;
    }
    RunBounds& b = *out_.bounds;
    b.left = std::min(b.left, left);
    b.right = std::max(b.right, right);
    b.top = std::min(b.top, y);
    b.bottom = std::max(b.bottom, y);
  }

  // A row with a header ends: it becomes the reference for repeats.
  void keep_reference() {
    // reference_last_ comes from last_x_, which ends up x - 1 when the row's final run had length
    // 0.
    has_reference_ = true;
    reference_runs_ = row_runs_;
    reference_last_ = last_x_ - first_x_;
  }

  // The count is checked for the whole row before any run is added. Runs are shifted by the new
  // first x: reference {0..2, 5..7} with first_x_ 100 gives 100..102 and 105..107. row_runs_ and
  // the reference are left alone, so consecutive repeats copy the same row.
  bool repeat_reference(std::size_t at) {
    if (!has_reference_) {
      return stop(at, "a row repeats the reference row, but there is none (first row, or after a skip)");
    }
    Wide last = first_x_ + reference_last_;
    if (!fits_16_bits(last)) {
      return stop(at, "the repeated row on row " + std::to_string(row_) + " ends outside 16-bit coordinates");
    }
    if (out_.run_count + reference_runs_.size() > kMaxDecodedRuns) {
      return stop(at, "more than " + std::to_string(kMaxDecodedRuns) + " runs");
    }
    for (const Run& run : reference_runs_) {
      Wide x0 = first_x_ + run.x0;
      Wide x1 = first_x_ + run.x1;
      if (!fits_16_bits(x0) || !fits_16_bits(x1)) {
        return stop(at, describe_run(x0, x1, row_) + " of a repeated row lies outside 16-bit coordinates");
      }
      if (row_index_ == kNoRow) {
        row_index_ = out_.rows.size();
        out_.rows.push_back({static_cast<int>(row_), {}});
      }
      out_.rows[row_index_].runs.push_back({static_cast<int>(x0), static_cast<int>(x1)});
      ++out_.run_count;
      extend_bounds(x0, x1);
    }
    last_x_ = last;
    return true;
  }

  // The new row is computed in Wide and checked before it is stored, so row_ always fits 16 bits.
  bool move_row(std::size_t at, Wide step) {
    Wide row = row_ + step;
    if (!fits_16_bits(row)) {
      return stop(at, "row " + std::to_string(row) + " lies outside 16-bit coordinates");
    }
    row_ = row;
    return true;
  }

  // ---- Elements ----
  bool decode_first_run() {
    std::size_t at = pos_;
    Wide x;
    Wide row;
    Wide length;
    bool last;
    if (!read_small("x of the first run", x) || !read_small("row of the first run", row) ||
        !read_length(length, last)) {
      return false;
    }
    if (!fits_16_bits(row)) {
      return stop(at, "row " + std::to_string(row) + " lies outside 16-bit coordinates");
    }
    row_ = row;
    first_x_ = x;
    out_.started = true;
    out_.first_row = static_cast<int>(row);
    begin_row();
    row_closed_ = last;
    if (length == 0) {
      // The empty first run of an image that begins with empty rows.
      if (!last) {
        note(at, "the empty first run is not marked as the last run of its row");
      }
      last_x_ = x - 1;
      return true;
    }
    return add_run(at, x, length);
  }

  // The new x is last_x_ + gap: a last dot at 12 with gap 3 starts the run at 15. A row keeps its
  // reference only if it opened with a header.
  bool decode_next_run() {
    std::size_t at = pos_;
    Wide gap;
    Wide length;
    bool last;
    if (!read_small("gap to the next run", gap) || !read_length(length, last)) {
      return false;
    }
    if (!add_run(at, last_x_ + gap, length)) {
      return false;
    }
    row_closed_ = last;
    if (last && row_has_header_) {
      keep_reference();
    }
    return true;
  }

  // decode_all has already consumed the 0x20 or 0xA0 byte, hence pos_ - 1. For example, 0xA0 0x41
  // moves two rows up. first_x_ is kept, so the next header measures from the row before the skip.
  // The reference is dropped.
  bool decode_skip(bool up) {
    std::size_t at = pos_ - 1;
    Wide count = 0;
    if (!read_skip_count(count) || !move_row(at, up ? -count : count)) {
      return false;
    }
    begin_row();
    has_reference_ = false;
    row_has_header_ = false;
    return true;
  }

  // A header always moves exactly one row. For example, 0x25 goes down one row, with no repeat,
  // and sets first x = previous first x - 5. An escape value of 30 or less is noted because it
  // fits the byte; 31 itself needs the escape.
  bool decode_row_header(std::uint8_t header) {
    std::size_t at = pos_ - 1;
    bool up = (header & kUpBit) != 0;
    bool repeat = (header & kRepeatBit) != 0;
    bool negative = (header & kNegativeBit) != 0;
    Wide magnitude = header & kEscape;
    if (magnitude == kEscape) {
      std::uint8_t high;
      std::uint8_t low;
      if (!read_byte(high) || !read_byte(low)) {
        return stop(at, "the data ends inside the 16-bit difference of a row header");
      }
      magnitude = (Wide{high} << 8) | low;
      if (magnitude <= 30) {
        note(at, "the row header difference " + std::to_string(magnitude) + " is written in three bytes");
      }
    }
    // Byte 0x20 itself is a skip, so this note only arises from a repeat header (0x60, 0xE0) or an
    // escaped zero.
    if (negative && magnitude == 0) {
      note(at, "a row header with a negative difference of 0");
    }
    if (!move_row(at, up ? -1 : 1)) {
      return false;
    }
    Wide first_x = first_x_ + (negative ? -magnitude : magnitude);
    if (!fits_16_bits(first_x)) {
      return stop(at, "the first x " + std::to_string(first_x) + " of row " + std::to_string(row_) +
                          " lies outside 16-bit coordinates");
    }
    first_x_ = first_x;
    begin_row();
    // A repeated row has no run bytes, so the row is closed at once and the next byte is read as a
    // header.
    if (repeat) {
      row_closed_ = true;
      row_has_header_ = false;
      return repeat_reference(at);
    }
    Wide length;
    bool last;
    std::size_t length_at = pos_;
    if (!read_length(length, last) || !add_run(length_at, first_x_, length)) {
      return false;
    }
    row_has_header_ = true;
    row_closed_ = last;
    if (last) {
      keep_reference();
    }
    return true;
  }

  // row_closed_ picks what the next byte is: a gap inside the open row, or a header or skip.
  void decode_all() {
    if (!decode_first_run()) {
      return;
    }
    while (pos_ < data_.size()) {
      bool going;
      if (!row_closed_) {
        going = decode_next_run();
      } else {
        std::uint8_t header = data_[pos_++];
        // Without this test, 0x20 and 0xA0 would be headers with a negative difference of 0. The
        // mask ignores the up bit.
        if ((header & 0x7F) == 0x20) {
          going = decode_skip((header & kUpBit) != 0);
        } else {
          going = decode_row_header(header);
        }
      }
      if (!going) {
        return;
      }
    }
  }

  // This is an impossible vector index that marks "no RunRow opened yet for the current row".
  static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  DecodedRuns out_;
  bool stopped_ = false;

  Wide row_ = 0;
  Wide first_x_ = 0;  // first x of the last row with runs (or of the empty first run)
  Wide last_x_ = 0;   // last dot of the last run
  bool row_closed_ = true;
  bool row_has_header_ = false;  // the current row began with a header (not the first run)
  std::size_t row_index_ = kNoRow;
  std::vector<Run> row_runs_;  // the current row's runs relative to its first x

  bool has_reference_ = false;
  std::vector<Run> reference_runs_;  // relative to the reference row's first x
  Wide reference_last_ = 0;
};

// Sets the dots from x0 to x1 inclusive (raster coordinates, already clipped) of one row.
void fill_dots(std::uint8_t* row, std::size_t x0, std::size_t x1) {
  // Bits are most significant first. For x0 = 3 and x1 = 10, head is 0x1F (dots 3..7 of byte 0)
  // and tail is 0xE0 (dots 8..10 of byte 1). Within one byte, x0 = 2 and x1 = 4 give 0x3F & 0xF8 =
  // 0x38.
  std::size_t first_byte = x0 / 8;
  std::size_t last_byte = x1 / 8;
  auto head = static_cast<std::uint8_t>(0xFF >> (x0 % 8));
  auto tail = static_cast<std::uint8_t>(0xFF << (7 - x1 % 8));
  if (first_byte == last_byte) {
    row[first_byte] |= static_cast<std::uint8_t>(head & tail);
    return;
  }
  row[first_byte] |= head;
  if (last_byte > first_byte + 1) {
    std::memset(row + first_byte + 1, 0xFF, last_byte - first_byte - 1);
  }
  row[last_byte] |= tail;
}

}  // namespace

// ---- Exported ---------------------------------------------------------------------------

DecodedRuns decode_runs(std::span<const std::uint8_t> data) { return Decoder(data).decode(); }

bool RunRaster::test_dot(int x, int y) const {
  // Subtracting in Wide keeps x - left from overflowing int at extreme coordinates.
  Wide column = Wide{x} - left;
  Wide line = Wide{y} - top;
  if (column < 0 || line < 0 || column >= width || line >= height) {
    return false;
  }
  auto index = static_cast<std::size_t>(line) * stride + static_cast<std::size_t>(column) / 8;
  return (bits[index] & (0x80 >> (column % 8))) != 0;
}

// The raster starts with a copy of the decoder's problems, so their offsets and messages come
// first.
RunRaster render_runs(const DecodedRuns& runs, int width, int height, int left, int top) {
  RunRaster raster;
  raster.problems = runs.problems;
  if (width < 0 || height < 0) {
    raster.problems.push_back({0, "a raster of " + std::to_string(width) + " x " + std::to_string(height) +
                                      " dots cannot be made"});
    return raster;
  }
  // For example, width 10 gives stride 2. The size test divides instead of multiplying, so stride
  // * height cannot overflow. A height of 0 skips the test and gives an empty raster.
  std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  if (height != 0 && stride > kMaxRasterBytes / static_cast<std::size_t>(height)) {
    raster.problems.push_back({0, "a raster of " + std::to_string(width) + " x " + std::to_string(height) +
                                      " dots is too large"});
    return raster;
  }
  raster.left = left;
  raster.top = top;
  raster.width = width;
  raster.height = height;
  raster.stride = stride;
  raster.bits.assign(stride * static_cast<std::size_t>(height), 0);

  // Computed in Wide because left + width - 1 can exceed int.
  Wide right = Wide{left} + width - 1;
  Wide bottom = Wide{top} + height - 1;
  for (const RunRow& row : runs.rows) {
    // A row outside the raster's height is dropped whole. One problem is reported per RunRow, so a
    // y that recurs may be reported more than once. The offset is bytes_read, not where the run
    // was coded.
    bool outside = row.y < top || row.y > bottom;
    if (!outside) {
      std::uint8_t* line = raster.bits.data() + static_cast<std::size_t>(Wide{row.y} - top) * stride;
      for (const Run& run : row.runs) {
        Wide x0 = std::max<Wide>(run.x0, left);
        Wide x1 = std::min<Wide>(run.x1, right);
        // Any clipping counts as outside, even when part of the run is still drawn. Runs cut away
        // entirely leave x0 > x1 and draw nothing.
        if (x0 != run.x0 || x1 != run.x1) {
          outside = true;
        }
        if (x0 <= x1) {
          fill_dots(line, static_cast<std::size_t>(x0 - left), static_cast<std::size_t>(x1 - left));
        }
      }
    }
    if (outside) {
      raster.problems.push_back({runs.bytes_read, "row " + std::to_string(row.y) +
                                                      " has dots outside the raster, which were dropped"});
    }
  }
  return raster;
}

// This chains the two steps, so decoder problems carry into the raster's problem list.
RunRaster decode_runs_to_raster(std::span<const std::uint8_t> data, int width, int height, int left, int top) {
  return render_runs(decode_runs(data), width, height, left, top);
}

}  // namespace qumoc
