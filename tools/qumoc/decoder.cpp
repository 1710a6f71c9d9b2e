// Decoder of captured QUMO-C streams: one command at a time from unescaped bytes, and the
// whole-stream functions built on the streaming core.
//
// A command whose length cannot be known (unknown opcode, an unknown curve segment type)
// stops its copy: resynchronising on a guess would only hide the fault that produced the
// stream.
#include "qumoc/decoder.h"

#include "qumoc/command_layouts.h"
#include "qumoc/command_reader.h"
#include "qumoc/stream_decoder.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace qumoc {

namespace detail {

// Always two upper-case hex digits after 0x, for example 10 becomes "0x0A"; the four characters
// and the terminator fit in the 8-byte buffer.
std::string hex_byte(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// Builds the message from the name that read_command set on the command, so the name is empty when
// the bytes ended before the opcode's layout was known.
std::string truncation_message(const Command& command, std::uint8_t opcode, const std::string& missing,
                               std::size_t bytes_left) {
  return std::string(command.name) + " (" + hex_byte(opcode) + ") ends inside its " + missing + ": " +
         std::to_string(bytes_left) + " bytes left in the copy";
}

}  // namespace detail

namespace {

using detail::CommandProblem;
using detail::CommandRead;
using detail::hex_byte;
using detail::ReadOutcome;

// A document name operand is always 32 bytes, whatever the length of the text it holds.
constexpr std::size_t kDocumentNameSize = 32;
// A curved path point is x (2 bytes), a filler byte, y (2 bytes) and a filler byte; read_points
// and read_path_points take both their offsets and their stride from this.
constexpr std::size_t kPathPointSize = 6;

// Bytes each operand type takes in the stream; the final return of 0 is reached only for a value
// outside the enum.
std::size_t operand_size(OperandType type) {
  switch (type) {
    case OperandType::U8:
    case OperandType::Hex8:
      return 1;
    case OperandType::U16:
    case OperandType::S16:
    case OperandType::Hex16:
      return 2;
    case OperandType::Hex24:
      return 3;
    case OperandType::Hex32:
    case OperandType::Colour:
      return 4;
    case OperandType::Name32:
      return kDocumentNameSize;
  }
  return 0;
}

// Every byte is first gathered big-endian, and then the type chooses how that value is read: S16
// sign-extends (0xFFFE becomes -2), and hex types record two digits per byte so that shown() pads
// them.
Field make_field(const OperandLayout& layout, std::span<const std::uint8_t> bytes) {
  Field field;
  field.name = layout.name;
  std::uint64_t big_endian = 0;
  for (std::uint8_t b : bytes) big_endian = (big_endian << 8) | b;
  switch (layout.type) {
    case OperandType::U8:
    case OperandType::U16:
      field.value = static_cast<std::int64_t>(big_endian);
      break;
    case OperandType::S16:
      field.value = static_cast<std::int16_t>(static_cast<std::uint16_t>(big_endian));
      break;
    case OperandType::Hex8:
    case OperandType::Hex16:
    case OperandType::Hex24:
    case OperandType::Hex32:
      field.value = static_cast<std::int64_t>(big_endian);
      field.format = FieldFormat::Hex;
      field.hex_digits = static_cast<int>(2 * bytes.size());
      break;
    // Colour reverses the order: bytes 11 22 33 00 give 0x00332211.
    case OperandType::Colour: {
      std::uint32_t little_endian = 0;
      for (std::size_t i = bytes.size(); i-- > 0;) little_endian = (little_endian << 8) | bytes[i];
      field.value = little_endian;
      field.format = FieldFormat::Hex;
      field.hex_digits = 8;
      break;
    }
    case OperandType::Name32: {
      // The name fills the field with no terminator when it is 32 bytes or longer.
      std::size_t length = 0;
      while (length < bytes.size() && bytes[length] != 0) ++length;
      field.text.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
      // For a name the value is its length, which run() uses to find where the zero padding
      // begins.
      field.value = static_cast<std::int64_t>(length);
      field.format = FieldFormat::Text;
      break;
    }
  }
  return field;
}

// Decimal and text fields print their value; hex fields are zero-padded to hex_digits, so a Hex8
// value of 5 prints as "0x05".
std::string shown(const Field& field) {
  if (field.format != FieldFormat::Hex) return std::to_string(field.value);
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", field.hex_digits, static_cast<unsigned long long>(field.value));
  return text;
}

// Reads one command from bytes that may end inside it.
class CommandReader {
 public:
  // Holds references only: the span, the command and the problem list must outlive the reader,
  // which serves a single run() call.
  CommandReader(std::span<const std::uint8_t> bytes, Command& command, std::vector<CommandProblem>& problems)
      : bytes_(bytes), command_(command), problems_(problems) {}

  // Always re-reads from the opcode, so a caller that got NeedMore passes the longer bytes and the
  // same command; clearing first keeps fields from an earlier partial read from being kept twice,
  // and the problems of the operands already read are found again.
  CommandRead run() {
    command_.clear();
    const std::uint8_t opcode = bytes_[0];
    const CommandLayout* layout = find_command_layout(opcode);
    if (layout == nullptr) {
      problems_.push_back({ProblemKind::UnknownOpcode, 0, "unknown opcode " + hex_byte(opcode)});
      return stop();
    }
    command_.opcode = opcode;
    command_.name = layout->name;
    // Operand offsets, and every problem offset, count from the opcode at byte 0.
    pos_ = 1;
    for (const OperandLayout& operand : layout->operands()) {
      const std::size_t size = operand_size(operand.type);
      // Stops at the first operand that does not fit, reporting how many bytes the command needs
      // up to the end of that operand.
      if (remaining() < size) return need(size, "operands");
      Field field = make_field(operand, bytes_.subspan(pos_, size));
      // A text field's value is its length, not a stream value, so the range test would compare
      // the wrong thing.
      if (field.format != FieldFormat::Text && (field.value < operand.min || field.value > operand.max)) {
        problems_.push_back({ProblemKind::BadOperand, pos_,
                             std::string(layout->name) + " operand " + std::string(operand.name) + " = " +
                                 std::to_string(field.value) + " is outside " + std::to_string(operand.min) + ".." +
                                 std::to_string(operand.max)});
      }
      if (operand.accepts != nullptr && !operand.accepts(field.value)) {
        problems_.push_back({ProblemKind::BadOperand, pos_,
                             std::string(layout->name) + " operand " + std::string(operand.name) + " = " +
                                 shown(field) + " is not " + std::string(operand.accepted)});
      }
      // Example: a name "AB" followed by a zero at 2 and 0x20 at 5 gives value 2, and the problem
      // is reported at pos_ + 5.
      if (operand.type == OperandType::Name32) {
        // Zero bytes fill the field after the name.
        const std::span<const std::uint8_t> name = bytes_.subspan(pos_, size);
        const auto after = static_cast<std::size_t>(field.value);
        const auto stray = std::find_if(name.begin() + static_cast<std::ptrdiff_t>(after), name.end(),
                                        [](std::uint8_t b) { return b != 0; });
        if (stray != name.end()) {
          const auto at = static_cast<std::size_t>(stray - name.begin());
          problems_.push_back({ProblemKind::BadOperand, pos_ + at,
                               std::string(layout->name) + " operand " + std::string(operand.name) + ": byte " +
                                   hex_byte(*stray) + " at " + std::to_string(at) + " follows the zero that ends the "
                                   "name at " + std::to_string(after) + "; only zero bytes fill the field"});
        }
      }
      command_.fields.push_back(std::move(field));
      pos_ += size;
    }
    // size is set only when the whole command has been read, so a NeedMore or Stop result leaves
    // it at 0.
    CommandRead read = read_data(*layout);
    if (read.outcome == ReadOutcome::Complete) command_.size = pos_;
    return read;
  }

 private:
  std::size_t remaining() const { return bytes_.size() - pos_; }

  static CommandRead stop() {
    CommandRead read;
    read.outcome = ReadOutcome::Stop;
    return read;
  }

  // needed counts from the opcode, so it is the total length the bytes must reach and not how many
  // bytes are still missing.
  CommandRead need(std::size_t n, std::string missing, bool exact = true) {
    return {ReadOutcome::NeedMore, pos_ + n, exact, std::move(missing)};
  }

  // Appends to data, so a command whose data comes in parts (curved paths, images) accumulates it
  // in stream order; the message reads, for example, "data (12 bytes announced)".
  CommandRead take_data(std::size_t n, const char* missing = "data") {
    if (remaining() < n) return need(n, std::string(missing) + " (" + std::to_string(n) + " bytes announced)");
    command_.data.insert(command_.data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                         bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return {};
  }

  CommandRead read_data(const CommandLayout& layout) {
    // Layouts without a count operand get count 0, which only the kinds that ignore count reach.
    const std::int64_t count =
        layout.count_operand >= 0 ? command_.fields[static_cast<std::size_t>(layout.count_operand)].value : 0;
    switch (layout.data) {
      case DataKind::None:
        return {};
      case DataKind::CountedBytes:
        return take_data(static_cast<std::size_t>(count));
      case DataKind::Character:
      case DataKind::String: {
        const std::size_t characters = layout.data == DataKind::Character ? 1 : static_cast<std::size_t>(count);
        if (CommandRead read = take_data(2 * characters); read.outcome != ReadOutcome::Complete) return read;
        // Codes are big-endian pairs taken from the data, which holds only those bytes for these
        // two kinds.
        for (std::size_t i = 0; i + 1 < command_.data.size(); i += 2) {
          command_.codes.push_back(static_cast<std::uint16_t>(command_.data[i] << 8 | command_.data[i + 1]));
        }
        if (layout.data == DataKind::Character) {
          // A single character also gets a code field, shown as four hex digits.
          command_.fields.push_back(Field{"code", command_.codes[0], FieldFormat::Hex, 4, {}});
        }
        return {};
      }
      case DataKind::Rectangle: {
        // Two points of four bytes each, named left, top, right and bottom in that order.
        if (CommandRead read = take_data(8); read.outcome != ReadOutcome::Complete) return read;
        read_points(0, 2, 4);
        static constexpr std::string_view kNames[4] = {"left", "top", "right", "bottom"};
        const std::int32_t values[4] = {command_.points[0].x, command_.points[0].y, command_.points[1].x,
                                        command_.points[1].y};
        for (int i = 0; i < 4; ++i) command_.fields.push_back(Field{kNames[i], values[i], FieldFormat::Decimal, 0, {}});
        return {};
      }
      case DataKind::Points: {
        // The count operand is one less than the number of points: point_value 3 means 4 points
        // and 16 bytes.
        const std::size_t points = static_cast<std::size_t>(count) + 1;
        if (CommandRead read = take_data(4 * points); read.outcome != ReadOutcome::Complete) return read;
        read_points(0, points, 4);
        return {};
      }
      case DataKind::CurvedPath:
        return read_curved_path();
      case DataKind::Image:
        return read_image();
    }
    return {};
  }

  // Points of 16-bit big-endian x and y, stride bytes apart in the command's data.
  void read_points(std::size_t from, std::size_t count, std::size_t stride) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = command_.data.data() + from + i * stride;
      const std::size_t y_at = stride == kPathPointSize ? 3 : 2;
      command_.points.push_back(Point{static_cast<std::int16_t>(p[0] << 8 | p[1]),
                                      static_cast<std::int16_t>(p[y_at] << 8 | p[y_at + 1])});
    }
  }

  // Segment count, the first point, then per segment a type byte (1 a cubic curve of
  // three points, 0 a straight line of one) and its points; every point is x, a zero byte,
  // y, a zero byte. The command carries no length of its own, so its end is known only
  // segment by segment, and a type byte of any other value leaves the rest of the copy
  // unreadable.
  CommandRead read_curved_path() {
    // Needs are not exact here because later segments add bytes that are not yet known.
    if (remaining() < 2) return need(2, "segment count", false);
    const std::size_t segments = std::size_t{bytes_[pos_]} << 8 | bytes_[pos_ + 1];
    command_.fields.push_back(Field{"segments", static_cast<std::int64_t>(segments), FieldFormat::Decimal, 0, {}});
    // data starts with the two count bytes, then the points and type bytes in stream order.
    // Example: 1 segment of type 1 takes 2 + 6 + 1 + 18 = 27 bytes after the operands.
    command_.data = {bytes_[pos_], bytes_[pos_ + 1]};
    pos_ += 2;
    if (CommandRead read = read_path_points(1); read.outcome != ReadOutcome::Complete) return read;
    for (std::size_t i = 0; i < segments; ++i) {
      if (remaining() < 1) return need(1, "segment " + std::to_string(i) + " type", false);
      const std::uint8_t type = bytes_[pos_];
      command_.data.push_back(type);
      // Any type above 1 has an unknown length, so reading ends with Stop and no later segment is
      // read.
      if (type > 1) {
        problems_.push_back({ProblemKind::BadData, pos_,
                             "curved path segment " + std::to_string(i) + " has type " + hex_byte(type) +
                                 " (0 line, 1 curve): the rest of the copy cannot be followed"});
        return stop();
      }
      ++pos_;
      command_.segment_types.push_back(type);
      if (CommandRead read = read_path_points(type == 1 ? 3 : 1); read.outcome != ReadOutcome::Complete) return read;
    }
    return {};
  }

  // Reads count points, checks their filler bytes and records them, reporting each bad point at
  // its own offset from the opcode.
  CommandRead read_path_points(std::size_t count) {
    if (remaining() < count * kPathPointSize) return need(count * kPathPointSize, "point list", false);
    const std::size_t from = command_.data.size();
    const std::size_t at = pos_;
    command_.data.insert(command_.data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                         bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + count * kPathPointSize));
    pos_ += count * kPathPointSize;
    read_points(from, count, kPathPointSize);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = command_.data.data() + from + i * kPathPointSize;
      if (p[2] != 0 || p[5] != 0) {
        problems_.push_back({ProblemKind::BadData, at + i * kPathPointSize, "curved path point with nonzero filler bytes"});
      }
    }
    return {};
  }

  // The colour table travels only with 1-, 4- and 8-bit data that is not in device values,
  // always sized for the depth's full colour count.
  CommandRead read_image() {
    // The format is the image layout's last operand, so it is the last field pushed so far; its
    // low two bits select the depth.
    const std::int64_t format = command_.fields.back().value;
    const int depth = static_cast<int>(format & 0x03);
    // Table bytes for depths 0 to 2 are 2, 16 and 256 colours of three bytes each; depth 3 has
    // none, and format bit 0x08 drops the table at any depth.
    static constexpr std::size_t kTableSizes[4] = {6, 48, 768, 0};
    const std::size_t table = (format & 0x08) ? 0 : kTableSizes[depth];
    if (remaining() < table) return need(table, "colour table (" + std::to_string(table) + " bytes)");
    command_.colour_table.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                 bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + table));
    pos_ += table;
    if (remaining() < 4) return need(4, "image data length");
    // The data length is 32 bits big-endian, and the image data then goes through take_data like
    // any counted data.
    const std::size_t length = std::size_t{bytes_[pos_]} << 24 | std::size_t{bytes_[pos_ + 1]} << 16 |
                               std::size_t{bytes_[pos_ + 2]} << 8 | bytes_[pos_ + 3];
    pos_ += 4;
    // These fields are added only once the length is known, after every operand field.
    command_.fields.push_back(Field{"colour_table", static_cast<std::int64_t>(table), FieldFormat::Decimal, 0, {}});
    command_.fields.push_back(Field{"length", static_cast<std::int64_t>(length), FieldFormat::Decimal, 0, {}});
    return take_data(length, "image data");
  }

  // pos_ is the offset from the opcode of the next byte to read, and only moves forward within a
  // run.
  std::span<const std::uint8_t> bytes_;
  Command& command_;
  std::vector<CommandProblem>& problems_;
  std::size_t pos_ = 0;
};

// Keeps every copy, command and problem of a stream.
class StreamCollector : public StreamConsumer {
 public:
  // Writes into the caller's Stream, which must outlive the collector.
  explicit StreamCollector(Stream& stream) : stream_(stream) {}

  // Each copy is started here, and command and copy_ends write to copies.back(), so they depend on
  // copy_begins having been called first.
  void copy_begins(const CopyStart& start) override {
    Copy copy;
    copy.raw_offset = start.raw_offset;
    stream_.copies.push_back(std::move(copy));
  }
  void command(const Command& command, int /*copy*/) override { stream_.copies.back().commands.push_back(command); }
  void copy_ends(const CopyEnd& end) override {
    stream_.copies.back().raw_end = end.raw_end;
    stream_.copies.back().closed = end.closed;
  }
  // Problems are kept in arrival order; decode_stream sorts them afterwards.
  void problem(const Problem& problem) override { stream_.problems.push_back(problem); }

 private:
  Stream& stream_;
};

}  // namespace

namespace detail {

// A new reader for each call, so no state carries over between calls beyond what the caller passes
// in.
CommandRead read_command(std::span<const std::uint8_t> bytes, Command& command, std::vector<CommandProblem>& problems) {
  return CommandReader(bytes, command, problems).run();
}

}  // namespace detail

// ---- Exported functions -----------------------------------------------------------------

void Command::clear() {
  // Returns the command to its default state so that a reused Command keeps nothing from an
  // earlier read.
  opcode = 0;
  name = {};
  offset = raw_offset = size = 0;
  fields.clear();
  data.clear();
  points.clear();
  segment_types.clear();
  codes.clear();
  colour_table.clear();
}

// Linear search that returns the first field with that name, or nullptr when there is none.
const Field* Command::field(std::string_view field_name) const {
  for (const Field& f : fields) {
    if (f.name == field_name) return &f;
  }
  return nullptr;
}

// Empty when the command has no such field, which differs from a field whose value is 0.
std::optional<std::int64_t> Command::value(std::string_view field_name) const {
  const Field* f = field(field_name);
  if (f == nullptr) return std::nullopt;
  return f->value;
}

// Returns an empty view for an opcode the table does not know.
std::string_view command_name(std::uint8_t opcode) {
  const CommandLayout* layout = find_command_layout(opcode);
  return layout ? layout->name : std::string_view{};
}

std::string_view problem_kind_name(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::BadFraming:
      return "bad framing";
    case ProblemKind::BadEscaping:
      return "bad escaping";
    case ProblemKind::UnknownOpcode:
      return "unknown opcode";
    case ProblemKind::TruncatedCommand:
      return "truncated command";
    case ProblemKind::BadOperand:
      return "bad operand";
    case ProblemKind::BadData:
      return "bad data";
    case ProblemKind::BadStructure:
      return "bad structure";
  }
  // Reached only for a value outside the enum.
  return "problem";
}

// 0x01 escapes the next byte by XOR 0x40: 0x01 0x41 gives 0x01 and 0x01 0x44 gives 0x04. Each
// problem records both the output offset and the raw offset, and passing a null list skips
// reporting but decodes the same way.
std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> bytes, std::vector<Problem>* problems) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size());
  const auto report = [&](std::size_t raw, std::string message) {
    if (problems) problems->push_back({ProblemKind::BadEscaping, out.size(), raw, -1, std::move(message)});
  };
  for (std::size_t pos = 0; pos < bytes.size(); ++pos) {
    const std::uint8_t b = bytes[pos];
    if (b == 0x04) {
      // Not the end of a copy here but a byte that escaping should have hidden.
      report(pos, "unescaped 0x04");
      out.push_back(b);
    } else if (b != 0x01) {
      out.push_back(b);
    } else if (pos + 1 >= bytes.size() || bytes[pos + 1] == 0x04) {
      report(pos, "0x01 with no escaped byte after it");
    } else {
      const std::uint8_t escaped = bytes[++pos];
      // Other escaped bytes are still XORed and kept, for example 0x01 0x42 gives 0x02, but they
      // are reported at the 0x01.
      if (escaped != 0x41 && escaped != 0x44) report(pos - 1, "0x01 followed by " + hex_byte(escaped));
      out.push_back(static_cast<std::uint8_t>(escaped ^ 0x40));
    }
  }
  return out;
}

// Decodes one copy from bytes that are already unescaped, so each raw offset equals its unescaped
// offset. Reading stops at the first command that does not complete, whether truncated or
// unreadable, and problems found inside a command are moved by the command's start.
Copy decode_commands(std::span<const std::uint8_t> unescaped, std::vector<Problem>& problems) {
  Copy copy;
  copy.raw_end = unescaped.size();
  std::vector<CommandProblem> found;
  std::size_t pos = 0;
  while (pos < unescaped.size()) {
    Command command;
    found.clear();
    const CommandRead read = detail::read_command(unescaped.subspan(pos), command, found);
    for (const CommandProblem& p : found) problems.push_back({p.kind, pos + p.at, pos + p.at, 0, p.message});
    if (read.outcome == ReadOutcome::NeedMore) {
      problems.push_back({ProblemKind::TruncatedCommand, pos, pos, 0,
                          detail::truncation_message(command, unescaped[pos], read.missing, unescaped.size() - pos)});
    }
    if (read.outcome != ReadOutcome::Complete) break;
    command.offset = command.raw_offset = pos;
    pos += command.size;
    copy.commands.push_back(std::move(command));
  }
  return copy;
}

// Feeds all the bytes at once and then calls finish so the last copy is closed. The stable sort
// orders problems by raw offset while keeping problems at the same offset in the order they were
// found.
Stream decode_stream(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
  Stream stream;
  StreamCollector collector(stream);
  StreamDecoder decoder(collector, options);
  decoder.feed(bytes);
  decoder.finish();
  std::stable_sort(stream.problems.begin(), stream.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.raw_offset < b.raw_offset; });
  return stream;
}

}  // namespace qumoc
