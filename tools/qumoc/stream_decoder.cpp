// The streaming core of the decoder.
//
// Raw bytes pass one at a time through the framing: the mode switch is matched, then the
// copy's bytes are unescaped up to the raw 0x04 that closes it. Unescaped bytes wait in a
// buffer until they make a whole command, which is read, checked against the structure
// rules and handed on; the buffer then lets go of it. Raw offsets are kept only where they
// do not run on by one from the byte before (after an escape), so the buffer costs a few
// bytes more than the command it holds.
#include "qumoc/stream_decoder.h"

#include "qumoc/command_reader.h"

#include <algorithm>

namespace qumoc {

namespace {

constexpr std::uint8_t kEscape = 0x01;
constexpr std::uint8_t kEndOfJob = 0x04;
// Read bytes are dropped from the front of the buffer once they are this many and the
// larger part of it, so that dropping costs little per byte.
constexpr std::size_t kDropThreshold = std::size_t{1} << 16;

}  // namespace

StreamDecoder::StreamDecoder(StreamConsumer& consumer, const DecodeOptions& options) : consumer_(consumer) {
  if (options.structure) {
    structure_ = std::make_unique<StructureChecker>([this](const Problem& p) { consumer_.problem(p); });
  }
}

StreamDecoder::~StreamDecoder() = default;

void StreamDecoder::report(ProblemKind kind, std::size_t offset, std::size_t raw_offset, int copy, std::string message) {
  consumer_.problem(Problem{kind, offset, raw_offset, copy, std::move(message)});
}

void StreamDecoder::feed(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t b : bytes) {
    const std::size_t raw = raw_pos_++;
    switch (state_) {
      case State::Rejected:
        break;
      case State::ModeSwitch:
        if (switch_matched_ == 0) switch_raw_ = raw;
        if (b != kModeSwitch[switch_matched_]) {
          report(ProblemKind::BadFraming, offset_, switch_raw_, copies_,
                 copies_ == 0 ? "the stream does not begin with the mode switch"
                              : "bytes after the closing 0x04 of a copy are not a mode switch");
          state_ = State::Rejected;
        } else if (++switch_matched_ == sizeof kModeSwitch) {
          begin_copy();
        }
        break;
      case State::Copy:
        digest_.add(b);
        if (escape_pending_) {
          escape_pending_ = false;
          if (b == kEndOfJob) {
            report(ProblemKind::BadEscaping, offset_, escape_raw_, copies_ - 1, "0x01 with no escaped byte after it");
            end_copy(true);
            break;
          }
          if (b != 0x41 && b != 0x44) {
            report(ProblemKind::BadEscaping, offset_, escape_raw_, copies_ - 1, "0x01 followed by " + detail::hex_byte(b));
          }
          push(static_cast<std::uint8_t>(b ^ 0x40), escape_raw_);
        } else if (b == kEscape) {
          escape_pending_ = true;
          escape_raw_ = raw;
        } else if (b == kEndOfJob) {
          end_copy(true);
        } else {
          push(b, raw);
        }
        break;
    }
  }
}

void StreamDecoder::finish() {
  if (state_ == State::ModeSwitch && switch_matched_ != 0) {
    report(ProblemKind::BadFraming, offset_, switch_raw_, copies_,
           copies_ == 0 ? "the stream does not begin with the mode switch"
                        : "bytes after the last copy end inside a mode switch");
  } else if (state_ == State::Copy) {
    if (escape_pending_) {
      report(ProblemKind::BadEscaping, offset_, escape_raw_, copies_ - 1, "0x01 with no escaped byte after it");
      escape_pending_ = false;
    }
    end_copy(false);
  }
  state_ = State::Rejected;
  if (copies_ == 0 && structure_) {
    report(ProblemKind::BadStructure, 0, 0, -1, "the capture holds no job: no copy begins with the mode switch");
  }
}

void StreamDecoder::begin_copy() {
  state_ = State::Copy;
  copy_raw_offset_ = switch_raw_;
  switch_matched_ = 0;
  offset_ += sizeof kModeSwitch;
  copy_commands_ = 0;
  escape_pending_ = false;
  stopped_ = false;
  digest_ = CopyDigest{};
  digest_.add(kModeSwitch);
  pending_.clear();
  anchors_.clear();
  start_ = 0;
  pending_offset_ = offset_;
  next_raw_ = raw_pos_;
  retry_at_ = 1;
  if (structure_) structure_->copy_begins(copies_, copy_raw_offset_, offset_ - sizeof kModeSwitch);
  consumer_.copy_begins(CopyStart{copies_, copy_raw_offset_});
  ++copies_;
}

void StreamDecoder::end_copy(bool closed) {
  const int copy = copies_ - 1;
  if (!stopped_) read_commands(true);
  // The raw end: one past the closing 0x04, or the end of the input.
  const std::size_t raw_end = raw_pos_;
  if (closed) {
    ++offset_;
  } else {
    report(ProblemKind::BadFraming, offset_, raw_pos_, copy, "the copy is not closed by a raw 0x04");
  }
  if (structure_) structure_->copy_ends(digest_, closed && !stopped_, raw_end, offset_);
  consumer_.copy_ends(CopyEnd{copy, copy_raw_offset_, raw_end, closed, copy_commands_});
  pending_.clear();
  anchors_.clear();
  start_ = 0;
  state_ = State::ModeSwitch;
}

void StreamDecoder::push(std::uint8_t byte, std::size_t raw) {
  ++offset_;
  if (stopped_) return;  // only the framing and the escaping are still followed
  if (raw != next_raw_ || anchors_.empty()) anchors_.push_back(Anchor{pending_.size(), raw});
  pending_.push_back(byte);
  next_raw_ = raw + 1;
  // Each command is read as soon as its last byte is in.
  if (pending_.size() - start_ >= retry_at_) read_commands(false);
}

std::size_t StreamDecoder::raw_of(std::size_t index) const {
  if (anchors_.empty()) return next_raw_;
  if (index >= pending_.size()) return next_raw_;
  const auto it = std::upper_bound(anchors_.begin(), anchors_.end(), index,
                                   [](std::size_t i, const Anchor& a) { return i < a.index; });
  const Anchor& anchor = *(it == anchors_.begin() ? it : it - 1);
  return anchor.raw + (index - anchor.index);
}

void StreamDecoder::read_commands(bool copy_ended) {
  std::vector<detail::CommandProblem> found;
  const int copy = copies_ - 1;
  while (start_ < pending_.size()) {
    const std::span<const std::uint8_t> bytes(pending_.data() + start_, pending_.size() - start_);
    if (!copy_ended && bytes.size() < retry_at_) break;
    found.clear();
    const detail::CommandRead read = detail::read_command(bytes, command_, found);
    if (read.outcome == detail::ReadOutcome::NeedMore && !copy_ended) {
      // Read again once the command can be whole; a command whose end shows only part by
      // part waits for twice the bytes, so that a long one is not read over and over.
      retry_at_ = read.exact ? read.needed : std::max(read.needed, 2 * bytes.size());
      break;
    }
    const std::size_t offset = pending_offset_ + start_;
    const std::size_t raw_offset = raw_of(start_);
    for (const detail::CommandProblem& p : found) {
      report(p.kind, offset + p.at, raw_of(start_ + p.at), copy, p.message);
    }
    if (read.outcome == detail::ReadOutcome::NeedMore) {
      report(ProblemKind::TruncatedCommand, offset, raw_offset, copy,
             detail::truncation_message(command_, bytes[0], read.missing, bytes.size()));
    }
    if (read.outcome != detail::ReadOutcome::Complete) {
      stopped_ = true;
      pending_.clear();
      anchors_.clear();
      start_ = 0;
      return;
    }
    command_.offset = offset;
    command_.raw_offset = raw_offset;
    retry_at_ = 1;
    ++copy_commands_;
    if (structure_) structure_->command(command_, bytes.first(command_.size));
    consumer_.command(command_, copy);
    start_ += command_.size;
  }
  drop_read_bytes();
}

void StreamDecoder::drop_read_bytes() {
  if (start_ == pending_.size()) {
    pending_offset_ += start_;
    pending_.clear();
    anchors_.clear();
    start_ = 0;
    return;
  }
  if (start_ < kDropThreshold || start_ < pending_.size() / 2) return;
  // The anchor that covers the first byte kept moves to it; those before it go.
  const std::size_t first_raw = raw_of(start_);
  const auto later = std::upper_bound(anchors_.begin(), anchors_.end(), start_,
                                      [](std::size_t i, const Anchor& a) { return i < a.index; });
  std::vector<Anchor> kept{Anchor{0, first_raw}};
  for (auto it = later; it != anchors_.end(); ++it) kept.push_back(Anchor{it->index - start_, it->raw});
  anchors_ = std::move(kept);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start_));
  pending_offset_ += start_;
  start_ = 0;
}

}  // namespace qumoc
