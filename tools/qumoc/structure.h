// The rules of a stream's structure, checked command by command as the stream is read:
// what a job, a page and a band hold and in which order, the printer's object, pattern and
// font caches, and the copies the back end repeats when it collates.
//
// The rules, per copy (one mode switch to its closing 0x04):
// - it begins with the one job header and holds at least one page; every other command
//   lies inside a page (page start to page end), except the abort, which ends the copy;
// - a page start comes only outside a page; one with the custom paper code 0x1F is
//   followed at once by the custom paper size, which comes nowhere else;
// - a page's band ends count 0, 1, 2 ... without gaps; after the last one the page deletes
//   its patterns (pattern select slot 0 mode 1) and ends;
// - every page numbers its defines from 1, and again from 1 after each delete of all
//   objects; an execute names an object defined on the page since the last delete; a
//   define is followed by the shape or text command it defines (never by spans), and that
//   by the execute of the same object; shapes and text come only so, never drawn at once;
// - a rectangle's corners are in order (left <= right, top <= bottom); an open polygon
//   (closed flag 0: a polyline) is only outlined (paint code 0);
// - a pattern select names a slot downloaded on the page since the patterns were last
//   deleted; font selects, glyph downloads and text use a font defined since the fonts were
//   last deleted; mode 1 (delete all) goes only with slot or font 0; a font's rotation is
//   a quarter turn (0, 900, 1800 or 2700).
// Across copies: a copy whose job header repeats the one before it is a collated copy of
// the same job, and must repeat that copy byte for byte; the header of collated copies
// asks for one copy (the back end makes them).
#pragma once

#include "qumoc/decoder.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace qumoc {

// A 128-bit digest of a copy's bytes (FNV-1a), so that copies can be compared without
// keeping them.
class CopyDigest {
 public:
  void add(std::uint8_t byte) {
    value_ ^= byte;
    value_ *= kPrime;
  }
  void add(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) add(b);
  }
  bool operator==(const CopyDigest& other) const = default;

 private:
  static constexpr unsigned __int128 kPrime = (static_cast<unsigned __int128>(1) << 88) + 0x13B;
  unsigned __int128 value_ = (static_cast<unsigned __int128>(0x6C62272E07BB0142ull) << 64) | 0x62B821756295C58Dull;
};

class StructureChecker {
 public:
  using Report = std::function<void(const Problem&)>;
  explicit StructureChecker(Report report) : report_(std::move(report)) {}

  void copy_begins(int copy, std::size_t raw_offset, std::size_t offset);
  // bytes: the command's own unescaped bytes.
  void command(const Command& command, std::span<const std::uint8_t> bytes);
  // complete: the copy was closed and every command of it was read; the rules about what
  // a copy must hold by its end are checked only then.
  void copy_ends(const CopyDigest& digest, bool complete, std::size_t raw_end, std::size_t offset_end);

 private:
  void problem(const Command& command, std::string message);
  void problem_at(std::size_t offset, std::size_t raw_offset, std::string message);
  void check_order(const Command& command);
  void open_page(const Command& command);
  void end_page(const Command& command);
  void check_caches(const Command& command);
  std::string page_name() const;

  Report report_;
  int copy_ = -1;
  std::size_t copy_raw_offset_ = 0;
  std::size_t copy_offset_ = 0;
  std::size_t commands_ = 0;
  bool header_ = false;
  std::optional<CopyDigest> header_digest_;
  std::optional<std::int64_t> header_copies_;
  bool aborted_ = false;

  // Pages and bands.
  std::size_t pages_ = 0;
  bool page_open_ = false;
  std::size_t page_raw_offset_ = 0;
  std::size_t page_offset_ = 0;
  bool custom_size_due_ = false;
  bool outside_reported_ = false;  // one problem for a run of commands outside the pages
  std::int64_t next_band_ = 0;
  std::uint8_t last_opcode_ = 0;
  std::uint8_t opcode_before_last_ = 0;
  bool last_deleted_patterns_ = false;

  // The printer's caches.
  std::int64_t next_object_id_ = 1;
  std::bitset<65536> live_objects_;
  bool define_pending_ = false;
  bool execute_due_ = false;  // the defined command came; its execute must follow
  std::int64_t define_id_ = 0;
  std::size_t define_raw_offset_ = 0;
  std::size_t define_offset_ = 0;
  std::bitset<256> downloaded_patterns_;
  std::bitset<65536> defined_fonts_;
  std::int64_t selected_font_ = 0;  // 0: none

  // Collated copies: the first copy of the run of copies with the same job header.
  std::optional<CopyDigest> run_header_;
  CopyDigest run_digest_;
  int run_first_ = -1;
  std::size_t run_length_ = 0;
};

}  // namespace qumoc
