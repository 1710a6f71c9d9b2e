// The decoder's own description of every QUMO-C command: name, operands in stream order
// with the values they may take, and the kind of data that follows.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace qumoc {

enum class OperandType : std::uint8_t {
  U8,
  Hex8,
  U16,
  S16,
  Hex16,
  Hex24,    // big-endian 24 bits (the miter limit)
  Hex32,    // big-endian 32 bits
  Colour,   // 32 bits, least significant byte first
  Name32,   // 32 bytes of text, zero-padded
};

struct OperandLayout {
  using Test = bool (*)(std::int64_t value);

  constexpr OperandLayout() = default;
  constexpr OperandLayout(std::string_view n, OperandType t, std::int64_t low = std::numeric_limits<std::int64_t>::min(),
                          std::int64_t high = std::numeric_limits<std::int64_t>::max(), Test test = nullptr,
                          std::string_view words = {})
      : name(n), type(t), min(low), max(high), accepts(test), accepted(words) {}

  std::string_view name;
  OperandType type = OperandType::U8;
  std::int64_t min = std::numeric_limits<std::int64_t>::min();  // values the printer accepts
  std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Operands whose values are a table's codes or flag bits rather than a range: the test,
  // and what it accepts in words.
  Test accepts = nullptr;
  std::string_view accepted;
};

// What follows the operands.
enum class DataKind : std::uint8_t {
  None,
  CountedBytes,  // as many bytes as the count operand says
  Rectangle,     // four 16-bit coordinates
  Points,        // count operand + 1 points of two 16-bit coordinates
  CurvedPath,    // segment count, first point, typed segments
  Character,     // one 16-bit code
  String,        // count operand 16-bit codes
  Image,         // colour table by format, 32-bit length, image data
};

constexpr std::size_t kMaxOperands = 11;

struct CommandLayout {
  std::uint8_t opcode = 0;
  std::string_view name;
  std::array<OperandLayout, kMaxOperands> operand_array{};
  std::size_t operand_count = 0;
  DataKind data = DataKind::None;
  int count_operand = -1;  // index of the operand that counts the data

  std::span<const OperandLayout> operands() const { return {operand_array.data(), operand_count}; }
};

// The layout of an opcode, or nullptr for an opcode the printer does not know.
const CommandLayout* find_command_layout(std::uint8_t opcode);
// Every layout, in opcode order.
std::span<const CommandLayout> command_layouts();

}  // namespace qumoc
