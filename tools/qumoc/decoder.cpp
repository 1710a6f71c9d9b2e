// Decoder of captured QUMO-C streams.
//
// Two passes per copy: the framing pass checks the raw mode switch, undoes the escaping
// up to the raw 0x04 that closes the copy and remembers where each unescaped byte came
// from; the command pass then walks the unescaped bytes one command at a time through the
// command table. A command whose length cannot be known (unknown opcode, an unknown curve
// segment type) or that runs past the copy stops the copy: resynchronising on a guess
// would only hide the fault that produced the stream.
#include "qumoc/decoder.h"

#include "qumoc/command_layouts.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace qumoc {

namespace {

constexpr std::uint8_t kEscape = 0x01;
constexpr std::uint8_t kEndOfJob = 0x04;
constexpr std::size_t kDocumentNameSize = 32;
constexpr std::size_t kPathPointSize = 6;

// Where a copy's unescaped bytes sit in the stream, to report offsets of both kinds.
struct CopyPlace {
  int copy = -1;
  std::size_t base_offset = 0;              // unescaped offset of the copy's first command byte
  const std::vector<std::size_t>* raw_map = nullptr;  // raw offset of each unescaped byte
};

// A bounds-checked cursor over one copy's unescaped bytes.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, std::size_t pos) : bytes_(bytes), pos_(pos) {}

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }

  bool read(std::size_t n, std::uint64_t& value) {
    if (remaining() < n) return false;
    value = 0;
    for (std::size_t i = 0; i < n; ++i) value = (value << 8) | bytes_[pos_ + i];
    pos_ += n;
    return true;
  }
  bool read_bytes(std::size_t n, std::vector<std::uint8_t>& out) {
    if (remaining() < n) return false;
    out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
               bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_;
};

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
      field.value = static_cast<std::int64_t>(length);
      field.format = FieldFormat::Text;
      break;
    }
  }
  return field;
}

std::string hex_byte(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

class CopyDecoder {
 public:
  CopyDecoder(std::span<const std::uint8_t> bytes, CopyPlace place, std::vector<Problem>& problems)
      : bytes_(bytes), place_(place), problems_(problems) {}

  std::vector<Command> run() {
    std::vector<Command> commands;
    std::size_t pos = 0;
    while (pos < bytes_.size()) {
      Command command;
      if (!decode_one(pos, command)) break;
      pos += command.size;
      commands.push_back(std::move(command));
    }
    return commands;
  }

 private:
  std::size_t offset_of(std::size_t pos) const { return place_.base_offset + pos; }
  std::size_t raw_offset_of(std::size_t pos) const {
    if (place_.raw_map == nullptr) return pos;
    if (pos < place_.raw_map->size()) return (*place_.raw_map)[pos];
    return place_.raw_map->empty() ? 0 : place_.raw_map->back() + 1;
  }

  void report(ProblemKind kind, std::size_t pos, std::string message) {
    problems_.push_back(Problem{kind, offset_of(pos), raw_offset_of(pos), place_.copy, std::move(message)});
  }

  void report_truncated(std::size_t start, const CommandLayout& layout, std::string_view what) {
    report(ProblemKind::TruncatedCommand, start,
           std::string(layout.name) + " (" + hex_byte(layout.opcode) + ") ends inside its " + std::string(what) +
               ": " + std::to_string(bytes_.size() - start) + " bytes left in the copy");
  }

  // Decodes the command at start; false (with a problem reported) when the copy's decode
  // must stop there.
  bool decode_one(std::size_t start, Command& command) {
    const std::uint8_t opcode = bytes_[start];
    const CommandLayout* layout = find_command_layout(opcode);
    if (layout == nullptr) {
      report(ProblemKind::UnknownOpcode, start, "unknown opcode " + hex_byte(opcode));
      return false;
    }
    command.opcode = opcode;
    command.name = layout->name;
    command.offset = offset_of(start);
    command.raw_offset = raw_offset_of(start);

    Reader reader(bytes_, start + 1);
    for (const OperandLayout& operand : layout->operands()) {
      const std::size_t size = operand_size(operand.type);
      if (reader.remaining() < size) {
        report_truncated(start, *layout, "operands");
        return false;
      }
      const std::size_t at = reader.position();
      std::vector<std::uint8_t> raw;
      reader.read_bytes(size, raw);
      Field field = make_field(operand, raw);
      if (field.format != FieldFormat::Text && (field.value < operand.min || field.value > operand.max)) {
        report(ProblemKind::BadOperand, at,
               std::string(layout->name) + " operand " + std::string(operand.name) + " = " +
                   std::to_string(field.value) + " is outside " + std::to_string(operand.min) + ".." +
                   std::to_string(operand.max));
      }
      command.fields.push_back(std::move(field));
    }
    if (!decode_data(start, *layout, reader, command)) return false;
    command.size = reader.position() - start;
    return true;
  }

  bool decode_data(std::size_t start, const CommandLayout& layout, Reader& reader, Command& command) {
    const std::int64_t count =
        layout.count_operand >= 0 ? command.fields[static_cast<std::size_t>(layout.count_operand)].value : 0;
    switch (layout.data) {
      case DataKind::None:
        return true;
      case DataKind::CountedBytes:
        return take_data(start, layout, reader, command, static_cast<std::size_t>(count));
      case DataKind::Character:
      case DataKind::String: {
        const std::size_t characters = layout.data == DataKind::Character ? 1 : static_cast<std::size_t>(count);
        if (!take_data(start, layout, reader, command, 2 * characters)) return false;
        for (std::size_t i = 0; i + 1 < command.data.size(); i += 2) {
          command.codes.push_back(static_cast<std::uint16_t>(command.data[i] << 8 | command.data[i + 1]));
        }
        if (layout.data == DataKind::Character) {
          command.fields.push_back(Field{"code", command.codes[0], FieldFormat::Hex, 4, {}});
        }
        return true;
      }
      case DataKind::Rectangle: {
        if (!take_data(start, layout, reader, command, 8)) return false;
        read_points(command.data, 0, 2, 4, command.points);
        static constexpr std::string_view kNames[4] = {"left", "top", "right", "bottom"};
        const std::int32_t values[4] = {command.points[0].x, command.points[0].y, command.points[1].x,
                                        command.points[1].y};
        for (int i = 0; i < 4; ++i) command.fields.push_back(Field{kNames[i], values[i], FieldFormat::Decimal, 0, {}});
        return true;
      }
      case DataKind::Points: {
        const std::size_t points = static_cast<std::size_t>(count) + 1;
        if (!take_data(start, layout, reader, command, 4 * points)) return false;
        read_points(command.data, 0, points, 4, command.points);
        return true;
      }
      case DataKind::CurvedPath:
        return decode_curved_path(start, layout, reader, command);
      case DataKind::Image:
        return decode_image(start, layout, reader, command);
    }
    return true;
  }

  bool take_data(std::size_t start, const CommandLayout& layout, Reader& reader, Command& command, std::size_t n) {
    if (!reader.read_bytes(n, command.data)) {
      report_truncated(start, layout, "data (" + std::to_string(n) + " bytes announced)");
      return false;
    }
    return true;
  }

  // Points of 16-bit big-endian x and y, stride bytes apart.
  static void read_points(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t count,
                          std::size_t stride, std::vector<Point>& out) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = data.data() + from + i * stride;
      const std::size_t y_at = stride == kPathPointSize ? 3 : 2;
      out.push_back(Point{static_cast<std::int16_t>(p[0] << 8 | p[1]),
                          static_cast<std::int16_t>(p[y_at] << 8 | p[y_at + 1])});
    }
  }

  // Segment count, the first point, then per segment a type byte (1 a cubic curve of
  // three points, 0 a straight line of one) and its points; every point is x, a zero byte,
  // y, a zero byte. The command carries no length of its own, so a type byte of any other
  // value leaves the rest of the copy unreadable.
  bool decode_curved_path(std::size_t start, const CommandLayout& layout, Reader& reader, Command& command) {
    std::uint64_t segments = 0;
    if (!reader.read(2, segments)) {
      report_truncated(start, layout, "segment count");
      return false;
    }
    command.fields.push_back(Field{"segments", static_cast<std::int64_t>(segments), FieldFormat::Decimal, 0, {}});
    command.data = {static_cast<std::uint8_t>(segments >> 8), static_cast<std::uint8_t>(segments)};
    if (!read_path_points(start, layout, reader, command, 1)) return false;
    for (std::uint64_t i = 0; i < segments; ++i) {
      std::uint64_t type = 0;
      const std::size_t type_at = reader.position();
      if (!reader.read(1, type)) {
        report_truncated(start, layout, "segment " + std::to_string(i) + " type");
        return false;
      }
      command.data.push_back(static_cast<std::uint8_t>(type));
      if (type > 1) {
        report(ProblemKind::BadData, type_at,
               "curved path segment " + std::to_string(i) + " has type " + hex_byte(static_cast<std::uint8_t>(type)) +
                   " (0 line, 1 curve): the rest of the copy cannot be followed");
        return false;
      }
      command.segment_types.push_back(static_cast<std::uint8_t>(type));
      if (!read_path_points(start, layout, reader, command, type == 1 ? 3 : 1)) return false;
    }
    return true;
  }

  bool read_path_points(std::size_t start, const CommandLayout& layout, Reader& reader, Command& command,
                        std::size_t count) {
    const std::size_t at = reader.position();
    const std::size_t from = command.data.size();
    if (!reader.read_bytes(count * kPathPointSize, command.data)) {
      report_truncated(start, layout, "point list");
      return false;
    }
    read_points(command.data, from, count, kPathPointSize, command.points);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = command.data.data() + from + i * kPathPointSize;
      if (p[2] != 0 || p[5] != 0) {
        report(ProblemKind::BadData, at + i * kPathPointSize, "curved path point with nonzero filler bytes");
      }
    }
    return true;
  }

  // The colour table travels only with 1-, 4- and 8-bit data that is not in device values,
  // always sized for the depth's full colour count.
  bool decode_image(std::size_t start, const CommandLayout& layout, Reader& reader, Command& command) {
    const std::int64_t format = command.fields.back().value;
    const int depth = static_cast<int>(format & 0x03);
    static constexpr std::size_t kTableSizes[4] = {6, 48, 768, 0};
    const std::size_t table = (format & 0x08) ? 0 : kTableSizes[depth];
    if (!reader.read_bytes(table, command.colour_table)) {
      report_truncated(start, layout, "colour table (" + std::to_string(table) + " bytes)");
      return false;
    }
    std::uint64_t length = 0;
    if (!reader.read(4, length)) {
      report_truncated(start, layout, "image data length");
      return false;
    }
    command.fields.push_back(Field{"colour_table", static_cast<std::int64_t>(table), FieldFormat::Decimal, 0, {}});
    command.fields.push_back(Field{"length", static_cast<std::int64_t>(length), FieldFormat::Decimal, 0, {}});
    if (length > reader.remaining()) {
      report_truncated(start, layout, "image data (" + std::to_string(length) + " bytes announced)");
      return false;
    }
    return take_data(start, layout, reader, command, static_cast<std::size_t>(length));
  }

  std::span<const std::uint8_t> bytes_;
  CopyPlace place_;
  std::vector<Problem>& problems_;
};

// Undoes the escaping from pos up to the raw 0x04 that closes the copy (not consumed) or
// the end of the input. raw_map receives the raw offset of every unescaped byte.
std::size_t unescape_copy(std::span<const std::uint8_t> bytes, std::size_t pos, std::size_t base_offset, int copy,
                          std::vector<std::uint8_t>& out, std::vector<std::size_t>& raw_map,
                          std::vector<Problem>* problems) {
  while (pos < bytes.size() && bytes[pos] != kEndOfJob) {
    if (bytes[pos] != kEscape) {
      raw_map.push_back(pos);
      out.push_back(bytes[pos++]);
      continue;
    }
    const std::size_t offset = base_offset + out.size();
    if (pos + 1 >= bytes.size() || bytes[pos + 1] == kEndOfJob) {
      if (problems) problems->push_back({ProblemKind::BadEscaping, offset, pos, copy, "0x01 with no escaped byte after it"});
      ++pos;
      continue;
    }
    const std::uint8_t escaped = bytes[pos + 1];
    if (escaped != 0x41 && escaped != 0x44 && problems) {
      problems->push_back({ProblemKind::BadEscaping, offset, pos, copy, "0x01 followed by " + hex_byte(escaped)});
    }
    raw_map.push_back(pos);
    out.push_back(static_cast<std::uint8_t>(escaped ^ 0x40));
    pos += 2;
  }
  return pos;
}

bool starts_with_mode_switch(std::span<const std::uint8_t> bytes, std::size_t pos) {
  if (bytes.size() - pos < sizeof kModeSwitch) return false;
  return std::equal(std::begin(kModeSwitch), std::end(kModeSwitch), bytes.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace

// ---- Exported functions -----------------------------------------------------------------

const Field* Command::field(std::string_view field_name) const {
  for (const Field& f : fields) {
    if (f.name == field_name) return &f;
  }
  return nullptr;
}

std::optional<std::int64_t> Command::value(std::string_view field_name) const {
  const Field* f = field(field_name);
  if (f == nullptr) return std::nullopt;
  return f->value;
}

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
  }
  return "problem";
}

std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> bytes, std::vector<Problem>* problems) {
  std::vector<std::uint8_t> out;
  std::vector<std::size_t> raw_map;
  std::size_t pos = 0;
  // A raw 0x04 here is not the end of a copy but a byte that escaping should have hidden.
  while (pos < bytes.size()) {
    pos = unescape_copy(bytes, pos, 0, -1, out, raw_map, problems);
    if (pos < bytes.size()) {
      if (problems) problems->push_back({ProblemKind::BadEscaping, out.size(), pos, -1, "unescaped 0x04"});
      raw_map.push_back(pos);
      out.push_back(bytes[pos++]);
    }
  }
  return out;
}

Copy decode_commands(std::span<const std::uint8_t> unescaped, std::vector<Problem>& problems) {
  Copy copy;
  copy.raw_end = unescaped.size();
  copy.commands = CopyDecoder(unescaped, CopyPlace{0, 0, nullptr}, problems).run();
  return copy;
}

Stream decode_stream(std::span<const std::uint8_t> bytes) {
  Stream stream;
  std::size_t pos = 0;
  std::size_t offset = 0;  // unescaped offset of pos
  while (pos < bytes.size()) {
    const int index = static_cast<int>(stream.copies.size());
    if (!starts_with_mode_switch(bytes, pos)) {
      const bool short_input = bytes.size() - pos < sizeof kModeSwitch;
      stream.problems.push_back({ProblemKind::BadFraming, offset, pos, index,
                                 index == 0 ? "the stream does not begin with the mode switch"
                                 : short_input ? "bytes after the last copy end inside a mode switch"
                                               : "bytes after the closing 0x04 of a copy are not a mode switch"});
      break;
    }
    Copy copy;
    copy.raw_offset = pos;
    pos += sizeof kModeSwitch;
    offset += sizeof kModeSwitch;

    std::vector<std::uint8_t> unescaped;
    std::vector<std::size_t> raw_map;
    pos = unescape_copy(bytes, pos, offset, index, unescaped, raw_map, &stream.problems);
    copy.commands = CopyDecoder(unescaped, CopyPlace{index, offset, &raw_map}, stream.problems).run();
    offset += unescaped.size();
    copy.closed = pos < bytes.size();
    if (copy.closed) {
      ++pos;
      ++offset;
    } else {
      stream.problems.push_back(
          {ProblemKind::BadFraming, offset, pos, index, "the copy is not closed by a raw 0x04"});
    }
    copy.raw_end = pos;
    stream.copies.push_back(std::move(copy));
  }
  std::stable_sort(stream.problems.begin(), stream.problems.end(),
                   [](const Problem& a, const Problem& b) { return a.raw_offset < b.raw_offset; });
  return stream;
}

}  // namespace qumoc
