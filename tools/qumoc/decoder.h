// Decoder of captured QUMO-C streams: framing, unescaping, one record per command and the
// rules of the stream's structure.
//
// The decoder is written from the command set itself and shares no code with the back
// end's command writers, so that it can catch their faults. It never trusts the input:
// every read is bounds-checked, and a stream it cannot follow stops with a problem rather
// than a guess. The core works on a stream of bytes in pieces (stream_decoder.h); the
// functions here build a whole Stream in memory on top of it, for tests and small captures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qumoc {

// How an operand is shown in a listing.
enum class FieldFormat : std::uint8_t {
  Decimal,
  Hex,   // with as many digits as its width
  Text,  // the document name
};

struct Field {
  std::string_view name;
  std::int64_t value = 0;
  FieldFormat format = FieldFormat::Decimal;
  int hex_digits = 0;
  std::string text;  // FieldFormat::Text only
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct Command {
  std::uint8_t opcode = 0;
  std::string_view name;
  std::size_t offset = 0;      // of the opcode in the unescaped stream
  std::size_t raw_offset = 0;  // of the opcode in the bytes as captured
  std::size_t size = 0;        // unescaped bytes, opcode and data included
  std::vector<Field> fields;   // operands in stream order
  std::vector<std::uint8_t> data;  // the variable data block (inline bytes included)
  // Interpreted data: the corners of a rectangle, the points of a polygon or curved path
  // (curve points included), the character codes of a text command, the colour table and
  // image data of an image.
  std::vector<Point> points;
  std::vector<std::uint8_t> segment_types;  // curved path: one per segment (0 line, 1 curve)
  std::vector<std::uint16_t> codes;
  std::vector<std::uint8_t> colour_table;

  // Empties the record, keeping what it has allocated.
  void clear();
  // The value of the first operand of that name.
  std::optional<std::int64_t> value(std::string_view field_name) const;
  const Field* field(std::string_view field_name) const;
};

enum class ProblemKind : std::uint8_t {
  BadFraming,        // missing or damaged mode switch, a copy without its closing 0x04
  BadEscaping,       // 0x01 not followed by 0x41 or 0x44
  UnknownOpcode,     // stops the copy's decode
  TruncatedCommand,  // the copy ends inside a command; stops the copy's decode
  BadOperand,        // an operand with a fixed value holds another one
  BadData,           // variable data that does not follow its layout
  BadStructure,      // commands in an order the printer cannot follow, copies that disagree
};

struct Problem {
  ProblemKind kind = ProblemKind::BadFraming;
  std::size_t offset = 0;      // unescaped stream
  std::size_t raw_offset = 0;  // bytes as captured
  int copy = -1;               // index of the copy, -1 outside any copy
  std::string message;
};

struct Copy {
  std::size_t raw_offset = 0;  // of its mode switch
  std::size_t raw_end = 0;     // one past its closing 0x04 (or the end of the input)
  bool closed = false;         // ended by the raw 0x04
  std::vector<Command> commands;
};

struct Stream {
  std::vector<Copy> copies;
  std::vector<Problem> problems;  // in raw offset order

  bool clean() const { return problems.empty(); }
};

struct DecodeOptions {
  // Check the order of the commands (pages, bands, the printer's caches, copies) besides
  // each command on its own. Off only for captures known to hold a part of a job.
  bool structure = true;
};

// The ten raw bytes that switch the printer into QUMO-C at the start of each copy.
inline constexpr std::uint8_t kModeSwitch[10] = {0x1B, 0x12, 0x21, 0x40, 0x52, 0x57, 0x43, 0x1B, 0x20, 0x04};

// Decodes bytes as the spooler received them, keeping every command.
Stream decode_stream(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});

// Undoes the escaping of bytes that hold neither the mode switch nor the closing 0x04
// (a fragment of a copy); problems are appended to problems when it is not null.
std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> bytes, std::vector<Problem>* problems = nullptr);

// Decodes unescaped command bytes (no framing) as one copy, each command on its own (no
// structure rules); for tests of single commands.
Copy decode_commands(std::span<const std::uint8_t> unescaped, std::vector<Problem>& problems);

// The name of an opcode, or an empty view for one the printer does not know.
std::string_view command_name(std::uint8_t opcode);
std::string_view problem_kind_name(ProblemKind kind);

// The listing: one line per command (raw offset, opcode, name, operands), copy headers,
// then the problems.
std::string render_listing(const Stream& stream);
// One command's line without the leading offsets.
std::string render_command(const Command& command);

}  // namespace qumoc
