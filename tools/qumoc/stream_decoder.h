// The streaming core of the decoder: bytes in pieces of any size go in, copies, commands
// and problems come out to a consumer one by one, in stream order.
//
// The decoder holds only the command it is reading (and the bytes of the piece that
// follow it) and the state of the structure rules, so its memory follows the largest
// command, not the capture: a capture of any length is read in pieces through a fixed
// buffer. A command reaches the consumer as a reference that is valid for the call only.
#pragma once

#include "qumoc/decoder.h"
#include "qumoc/structure.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qumoc {

struct CopyStart {
  int copy = 0;                // index, from 0
  std::size_t raw_offset = 0;  // of its mode switch
};

struct CopyEnd {
  int copy = 0;
  std::size_t raw_offset = 0;
  std::size_t raw_end = 0;     // one past its closing 0x04 (or the end of the input)
  bool closed = false;         // ended by the raw 0x04
  std::size_t commands = 0;
};

class StreamConsumer {
 public:
  virtual ~StreamConsumer() = default;
  virtual void copy_begins(const CopyStart& start) = 0;
  virtual void command(const Command& command, int copy) = 0;
  virtual void copy_ends(const CopyEnd& end) = 0;
  // Problems come in the order they are found, which is the stream's order except that a
  // copy's problems of structure may be found at its end.
  virtual void problem(const Problem& problem) = 0;
};

class StreamDecoder {
 public:
  explicit StreamDecoder(StreamConsumer& consumer, const DecodeOptions& options = {});
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // The next bytes of the capture, as the spooler received them.
  void feed(std::span<const std::uint8_t> bytes);
  // The end of the capture: ends an open copy and reports what the end leaves unfinished.
  void finish();

 private:
  struct Anchor {
    std::size_t index;  // in pending_
    std::size_t raw;    // raw offset of that byte
  };

  void begin_copy();
  void end_copy(bool closed);
  void push(std::uint8_t byte, std::size_t raw);
  void read_commands(bool copy_ended);
  void drop_read_bytes();
  std::size_t raw_of(std::size_t index) const;
  void report(ProblemKind kind, std::size_t offset, std::size_t raw_offset, int copy, std::string message);

  enum class State : std::uint8_t { ModeSwitch, Copy, Rejected };

  StreamConsumer& consumer_;
  std::unique_ptr<StructureChecker> structure_;
  State state_ = State::ModeSwitch;
  std::size_t raw_pos_ = 0;  // raw offset of the next input byte
  std::size_t offset_ = 0;   // unescaped offset of the next byte (mode switches and closing bytes counted)
  int copies_ = 0;           // copies begun

  // The mode switch being matched.
  std::size_t switch_matched_ = 0;
  std::size_t switch_raw_ = 0;

  // The copy being read.
  std::size_t copy_raw_offset_ = 0;
  std::size_t copy_commands_ = 0;
  bool escape_pending_ = false;  // a 0x01 waits for its escaped byte
  std::size_t escape_raw_ = 0;
  bool stopped_ = false;         // the copy's commands cannot be followed any further
  CopyDigest digest_;

  // Unescaped bytes not yet read as commands: pending_[start_] is the first byte of the
  // next command, at unescaped offset pending_offset_ + start_.
  std::vector<std::uint8_t> pending_;
  std::size_t start_ = 0;
  std::size_t pending_offset_ = 0;
  std::vector<Anchor> anchors_;   // where raw offsets do not run on by one (escapes)
  std::size_t next_raw_ = 0;      // raw offset a byte pushed next has without an anchor
  std::size_t retry_at_ = 1;      // bytes of the next command needed before reading it again

  Command command_;
};

}  // namespace qumoc
