// The rules of a stream's structure, checked command by command.
#include "qumoc/structure.h"

#include <cstdio>

namespace qumoc {

namespace {

// Formats a raw offset as at least eight lowercase hex digits, zero-padded, so 0x1A2B reads
// "00001a2b"; the 24-byte buffer holds any 64-bit value.
std::string at(std::size_t raw_offset) {
  char text[24];
  std::snprintf(text, sizeof text, "%08zx", raw_offset);
  return text;
}

// The seven opcodes 0x20 to 0x26, each of which must come right after a define object.
bool is_shape_or_text(std::uint8_t opcode) { return opcode >= 0x20 && opcode <= 0x26; }

// An operand the command lacks reads as 0, so every check below treats a missing field as a zero
// one.
std::int64_t value_of(const Command& command, std::string_view name) { return command.value(name).value_or(0); }

// A cache id or slot as an index of its bitset; the operands' sizes keep them in range.
std::size_t index_of(std::int64_t value, std::size_t size) {
  // Negative values fold to bit 0; others wrap by the bitset's size.
  return value < 0 ? 0 : static_cast<std::size_t>(value) % size;
}

}  // namespace

void StructureChecker::problem(const Command& command, std::string message) {
  report_(Problem{ProblemKind::BadStructure, command.offset, command.raw_offset, copy_, std::move(message)});
}

void StructureChecker::problem_at(std::size_t offset, std::size_t raw_offset, std::string message) {
  report_(Problem{ProblemKind::BadStructure, offset, raw_offset, copy_, std::move(message)});
}

std::string StructureChecker::page_name() const { return "page " + std::to_string(pages_); }

// Resets only the per-copy state; run_header_, run_digest_, run_first_ and run_length_ are left
// alone because they follow a run of repeated copies across copy boundaries.
void StructureChecker::copy_begins(int copy, std::size_t raw_offset, std::size_t offset) {
  copy_ = copy;
  copy_raw_offset_ = raw_offset;
  copy_offset_ = offset;
  commands_ = 0;
  header_ = false;
  header_digest_.reset();
  header_copies_.reset();
  aborted_ = false;
  pages_ = 0;
  page_open_ = false;
  custom_size_due_ = false;
  outside_reported_ = false;
  next_band_ = 0;
  last_opcode_ = opcode_before_last_ = 0;
  last_deleted_patterns_ = false;
  next_object_id_ = 1;
  live_objects_.reset();
  define_pending_ = false;
  execute_due_ = false;
  downloaded_patterns_.reset();
  defined_fonts_.reset();
  selected_font_ = 0;
}

// The checks run in a fixed order. The pending execute is tested before the pending define, so a
// shape that follows a define sets execute_due_ only for the command after it. custom_size_due_ is
// cleared before check_order, so open_page can set it again for the next command.
void StructureChecker::command(const Command& command, std::span<const std::uint8_t> bytes) {
  ++commands_;
  // Once the copy is aborted, a command is reported only when the command right before it was the
  // abort itself; later commands just move last_opcode_ on.
  if (aborted_) {
    // One problem is enough: nothing may follow the abort.
    if (last_opcode_ == 0xD6) problem(command, std::string(command.name) + " after the abort, which ends the copy");
    last_opcode_ = command.opcode;
    return;
  }
  // The header's bytes are digested so that copy_ends can tell whether consecutive copies share
  // the same header; its copies operand is kept for the collation check.
  if (command.opcode == 0xD0) {
    if (commands_ == 1) {
      header_ = true;
      CopyDigest digest;
      digest.add(bytes);
      header_digest_ = digest;
      header_copies_ = value_of(command, "copies");
    } else {
      problem(command, "job header inside the copy: only its first command may be one");
    }
  } else if (commands_ == 1) {
    problem(command, "the copy begins with " + std::string(command.name) + ", not with a job header");
  }
  // The required sequence is define object (0x68), one shape or text command, then execute object
  // (0x6A) with the same id; a break anywhere is reported once, on the command that breaks it.
  if (execute_due_) {
    execute_due_ = false;
    if (command.opcode != 0x6A || value_of(command, "id") != define_id_) {
      problem(command, "define object " + std::to_string(define_id_) + " at " + at(define_raw_offset_) +
                           " is not executed right after the command it defines, but followed by " +
                           std::string(command.name));
    }
  }
  if (define_pending_) {
    define_pending_ = false;
    if (!is_shape_or_text(command.opcode)) {
      problem(command, "define object " + std::to_string(define_id_) + " at " + at(define_raw_offset_) +
                           " is followed by " + std::string(command.name) +
                           ", not by the shape or text command it defines");
    } else {
      execute_due_ = true;
    }
  } else if (is_shape_or_text(command.opcode)) {
    problem(command, std::string(command.name) + " without a define: shapes and text are sent as defined objects");
  }
  // Only the command directly after a page start with paper code 0x1F may be the custom size.
  if (command.opcode == 0xD3) {
    if (!custom_size_due_) {
      problem(command, "custom paper size without a page start of the custom paper code 0x1F right before it");
    }
  } else if (custom_size_due_) {
    problem(command, page_name() + " has the custom paper code 0x1F, but its page start is followed by " +
                         std::string(command.name) + ", not by the custom paper size");
  }
  custom_size_due_ = false;

  check_order(command);
  check_caches(command);

  // end_page reads these on the next command: whether the last command deleted all patterns, and
  // what came before that delete.
  opcode_before_last_ = last_opcode_;
  last_opcode_ = command.opcode;
  last_deleted_patterns_ =
      command.opcode == 0x67 && value_of(command, "slot") == 0 && value_of(command, "mode") == 1;
}

void StructureChecker::check_order(const Command& command) {
  switch (command.opcode) {
    case 0xD0:
    case 0xD3:
      break;
    // A second page start is reported but still opens a new page, so the earlier page's missing
    // end is not reported again.
    case 0xD2:
      if (page_open_) {
        problem(command, "page start inside " + page_name() + " at " + at(page_raw_offset_) + ", which has no page end");
      }
      open_page(command);
      break;
    case 0xD4:
      if (page_open_) {
        end_page(command);
      } else {
        problem(command, "page end without a page start");
      }
      break;
    case 0xD6:
      if (page_open_) {
        problem(command, page_name() + " at " + at(page_raw_offset_) + " has no page end: the abort comes inside it");
        page_open_ = false;
      }
      aborted_ = true;
      break;
    default:
      // Reported once for each stretch outside pages; open_page and end_page clear the flag.
      if (!page_open_) {
        if (!outside_reported_) problem(command, std::string(command.name) + " outside a page");
        outside_reported_ = true;
      } else if (command.opcode == 0xD5) {
        // next_band_ follows the band actually given, so a gap is reported once: bands 0, 2, 3
        // report band 2 where 1 is due, then accept 3.
        const std::int64_t band = value_of(command, "band");
        if (band != next_band_) {
          problem(command, "band end " + std::to_string(band) + " where band " + std::to_string(next_band_) +
                               " of " + page_name() + " is due");
        }
        next_band_ = band + 1;
      }
      break;
  }
}

void StructureChecker::open_page(const Command& command) {
  ++pages_;
  page_open_ = true;
  page_raw_offset_ = command.raw_offset;
  page_offset_ = command.offset;
  custom_size_due_ = value_of(command, "paper") == 0x1F;
  outside_reported_ = false;
  next_band_ = 0;
  // The object and pattern caches belong to the page.
  next_object_id_ = 1;
  live_objects_.reset();
  downloaded_patterns_.reset();
}

// A page must close as: its last band end (0xD5), pattern select slot 0 mode 1, then page end;
// next_band_ still 0 means no band end came.
void StructureChecker::end_page(const Command& command) {
  if (next_band_ == 0) problem(command, page_name() + " ends without a band end");
  if (!last_deleted_patterns_) {
    problem(command, page_name() + " ends without deleting its patterns (pattern select slot 0, mode 1) right "
                                   "before its page end");
  } else if (next_band_ != 0 && opcode_before_last_ != 0xD5) {
    problem(command, "commands stand between the last band end of " + page_name() + " and its closing pattern delete");
  }
  page_open_ = false;
  outside_reported_ = false;
}

void StructureChecker::check_caches(const Command& command) {
  const auto value = [&](std::string_view name) { return value_of(command, name); };
  switch (command.opcode) {
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x62:
    case 0x65:
      // selected_font_ 0 means no font is selected: it starts that way in each copy and returns to
      // it when the fonts are deleted.
      if (selected_font_ == 0) problem(command, std::string(command.name) + " with no font selected");
      break;
    case 0x24:
      if (value("left") > value("right") || value("top") > value("bottom")) {
        problem(command, "rectangle corners out of order: (" + std::to_string(value("left")) + "," +
                             std::to_string(value("top")) + ") to (" + std::to_string(value("right")) + "," +
                             std::to_string(value("bottom")) + ")");
      }
      break;
    case 0x25:
      // An open figure is a polyline: only drawn as an outline, never filled nor a clip.
      if (value("closed") == 0 && value("paint") != 0) {
        problem(command, "open polygon (closed flag 0) with paint code " + std::to_string(value("paint")) +
                             ": an open figure is only outlined (paint code 0)");
      }
      break;
    case 0x68: {
      const std::int64_t id = value("id");
      if (id != next_object_id_) {
        problem(command, "define object " + std::to_string(id) + " where the object cache numbers " +
                             std::to_string(next_object_id_) + " next");
      }
      // The id is marked live and numbering continues from it even when it is out of order, so one
      // skipped id is reported only once.
      live_objects_.set(index_of(id, live_objects_.size()));
      next_object_id_ = id + 1;
      define_pending_ = true;
      define_id_ = id;
      define_raw_offset_ = command.raw_offset;
      define_offset_ = command.offset;
      break;
    }
    case 0x69:
      live_objects_.reset();
      next_object_id_ = 1;
      break;
    case 0x6A:
      // Only the live bit is tested; ids that wrap onto the same bit cannot be told apart.
      if (!live_objects_.test(index_of(value("id"), live_objects_.size()))) {
        problem(command, "execute object " + std::to_string(value("id")) +
                             ": not defined on this page since the objects were last deleted");
      }
      break;
    case 0x66:
      downloaded_patterns_.set(index_of(value("slot"), downloaded_patterns_.size()));
      break;
    case 0x67: {
      const std::int64_t slot = value("slot");
      if (value("mode") == 1) {
        // Mode 1 with slot 0 deletes every downloaded pattern; slot 0 in any other mode needs no
        // download.
        if (slot == 0) {
          downloaded_patterns_.reset();
        } else {
          problem(command, "pattern select mode 1 with slot " + std::to_string(slot) + ": only slot 0 deletes");
        }
      } else if (slot != 0 && !downloaded_patterns_.test(index_of(slot, downloaded_patterns_.size()))) {
        problem(command, "pattern select " + std::to_string(slot) +
                             ": not downloaded on this page since the patterns were last deleted");
      }
      break;
    }
    case 0x61:
    case 0x64:
      // The rotation is checked only for being a multiple of 900.
      if (value("rotation") % 900 != 0) {
        problem(command, "font rotation " + std::to_string(value("rotation")) + " is not 0, 900, 1800 or 2700");
      }
      defined_fonts_.set(index_of(value("font_id"), defined_fonts_.size()));
      break;
    case 0x60: {
      const std::int64_t font = value("font_id");
      if (value("mode") == 1) {
        if (font == 0) {
          defined_fonts_.reset();
          selected_font_ = 0;
        } else {
          problem(command, "font select mode 1 with font " + std::to_string(font) + ": only font 0 deletes");
        }
      } else {
        // An undefined font is reported but still becomes the selected one, so the text commands
        // that follow do not report a missing font as well.
        if (font == 0 || !defined_fonts_.test(index_of(font, defined_fonts_.size()))) {
          problem(command, "font select " + std::to_string(font) +
                               ": not defined since the copy began or the fonts were last deleted");
        }
        selected_font_ = font;
      }
      break;
    }
    default:
      break;
  }
}

// The end-of-copy checks run only for a copy that was closed and followed to its end. Consecutive
// complete copies with identical job headers form a run whose copies must all match the first
// copy's whole digest.
void StructureChecker::copy_ends(const CopyDigest& digest, bool complete, std::size_t raw_end, std::size_t offset_end) {
  if (complete) {
    const std::string copy_name = "copy " + std::to_string(copy_ + 1);
    if (commands_ == 0) {
      problem_at(copy_offset_, copy_raw_offset_, copy_name + " holds no job: no commands between its mode switch "
                                                             "and its closing 0x04");
    }
    if (define_pending_ || execute_due_) {
      problem_at(define_offset_, define_raw_offset_,
                 "define object " + std::to_string(define_id_) + " at " + at(define_raw_offset_) +
                     (define_pending_ ? " is followed by the end of the copy"
                                      : " is not executed: the copy ends after the command it defines"));
    }
    if (custom_size_due_) {
      problem_at(offset_end, raw_end, page_name() + " has the custom paper code 0x1F, but the copy ends after its "
                                                    "page start");
    }
    if (page_open_) problem_at(page_offset_, page_raw_offset_, page_name() + " at " + at(page_raw_offset_) + " has no page end");
    if (header_ && pages_ == 0) problem_at(copy_offset_, copy_raw_offset_, copy_name + ": the job has no page");
  }
  // A copy that is incomplete or has no header ends the current run, so the next header starts a
  // new one.
  if (!complete || !header_digest_) {
    run_header_.reset();
    run_length_ = 0;
    return;
  }
  if (run_header_ && *run_header_ == *header_digest_) {
    ++run_length_;
    if (!(digest == run_digest_)) {
      problem_at(copy_offset_, copy_raw_offset_,
                 "copy " + std::to_string(copy_ + 1) + " repeats the job header of copy " +
                     std::to_string(run_first_ + 1) + " but not the rest of it: collated copies are identical");
    }
    // Checked only when the run reaches two copies, so a run is reported once; a missing copies
    // operand also counts as not 1.
    if (run_length_ == 2 && header_copies_ != 1) {
      problem_at(copy_offset_, copy_raw_offset_,
                 "collated copies whose job header asks for " + std::to_string(header_copies_.value_or(0)) +
                     " copies: the printer would make each of them that often");
    }
  } else {
    run_header_ = header_digest_;
    run_digest_ = digest;
    run_first_ = copy_;
    run_length_ = 1;
  }
}

}  // namespace qumoc
