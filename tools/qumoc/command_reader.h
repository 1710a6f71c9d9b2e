// Reading one command from unescaped bytes that may not hold all of it yet: the stream
// decoder calls it as pieces of the capture arrive, and again when the copy ends.
#pragma once

#include "qumoc/decoder.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qumoc::detail {

// A problem found inside a command, at a byte counted from the command's opcode.
struct CommandProblem {
  ProblemKind kind = ProblemKind::BadOperand;
  std::size_t at = 0;
  std::string message;
};

enum class ReadOutcome : std::uint8_t {
  Complete,  // command.size bytes make the command
  NeedMore,  // the bytes end inside the command
  Stop,      // the rest of the copy cannot be followed (a problem says why)
};

struct CommandRead {
  ReadOutcome outcome = ReadOutcome::Complete;
  // NeedMore: the command takes at least this many bytes; exactly this many when exact.
  std::size_t needed = 0;
  bool exact = true;
  std::string missing;  // NeedMore: the part the bytes end in ("operands", "point list" ...)
};

// Reads the command that begins at bytes[0] (bytes is not empty) into command, whose
// offsets the caller sets. Problems found are appended; on NeedMore they are only those of
// the part read, and the caller reads again with more bytes.
CommandRead read_command(std::span<const std::uint8_t> bytes, Command& command, std::vector<CommandProblem>& problems);

// "NAME (0xNN) ends inside its PART: N bytes left in the copy".
std::string truncation_message(const Command& command, std::uint8_t opcode, const std::string& missing,
                               std::size_t bytes_left);

std::string hex_byte(std::uint8_t b);

}  // namespace qumoc::detail
