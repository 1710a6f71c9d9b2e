// Helpers of the tools' tests: streams built by hand, byte by byte.
#pragma once

#include "qumoc/decoder.h"

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace qumoc_test {

using Bytes = std::vector<std::uint8_t>;

// Appends the parts in the order given, so cat({{0x01}, {0x02, 0x03}}) gives 01 02 03. An empty
// list or empty parts add nothing.
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Replaces each 0x01 or 0x04 with 0x01 followed by the byte XOR 0x40, so 0x04 becomes 01 44 and
// 0x01 becomes 01 41. Every other byte passes through unchanged, so the output is at most twice
// the input's length.
inline Bytes escape(const Bytes& in) {
  Bytes out;
  for (std::uint8_t b : in) {
    if (b == 0x01 || b == 0x04) {
      out.push_back(0x01);
      out.push_back(static_cast<std::uint8_t>(b ^ 0x40));
    } else {
      out.push_back(b);
    }
  }
  return out;
}

// One framed copy of the given unescaped commands.
inline Bytes framed(const Bytes& commands) {
  // The mode switch bytes go in unescaped and the commands escaped, so the commands hold no bare
  // 0x04 and the single 0x04 appended here is the last byte. Empty commands give just the mode
  // switch and 0x04.
  return cat({Bytes(std::begin(qumoc::kModeSwitch), std::end(qumoc::kModeSwitch)), escape(commands), {0x04}});
}

// Writes the high byte first and keeps only the low 16 bits: 0x1234 gives 12 34, and 0x12345 gives
// 23 45.
inline Bytes be16(unsigned v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
// Writes the high byte first and keeps the low 32 bits, so 300 gives 00 00 01 2C.
inline Bytes be32(unsigned long v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// ---- Commands ------------------------------------------------------------------------------
inline Bytes spans_command(const Bytes& runs) {
  // The length word counts bytes of runs, not runs, so {0x0A, 0x00, 0x44} gives 27 00 03 01 0A 00
  // 44. Inside framed, the literal 0x01 here is escaped to 01 41.
  return cat({{0x27}, be16(static_cast<unsigned>(runs.size())), {0x01}, runs});
}

// Lays out the same bytes as glyph(code, 0, 0, bitmap_width, bitmap_height, bitmap_width,
// bitmap_height, runs): the cell always equals the bitmap and the reference point is (0, 0).
inline Bytes glyph_command(unsigned code, unsigned bitmap_width, unsigned bitmap_height, const Bytes& runs) {
  return cat({{0x62, 0x01}, be16(code), be16(static_cast<unsigned>(runs.size())),
              be16(0), be16(0), be16(0),                        // reference point, ascent
              be16(bitmap_width), be16(bitmap_height),          // cell
              be16(bitmap_width), be16(bitmap_height), runs});
}

// Slot, colour flag and size are each cut to one byte, and the count word is the byte length of
// codes, so pattern_command(1, 0, 16, {}) gives 66 01 00 10 00 00.
inline Bytes pattern_command(unsigned slot, unsigned colour_flag, unsigned size, const Bytes& codes) {
  return cat({{0x66, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(colour_flag),
               static_cast<std::uint8_t>(size)},
              be16(static_cast<unsigned>(codes.size())), codes});
}

// An image at (0, 0) drawn at its own size.
inline Bytes image_command(unsigned width, unsigned height, std::uint8_t format, const Bytes& table,
                           const Bytes& data) {
  // The same bytes as image_at(0, 0, width, height, width, height, ...). The table is copied with
  // no length of its own, and only the data carries a 32-bit byte count.
  return cat({{0x29}, be16(0), be16(0), be16(width), be16(height), be16(0), be16(0), be16(width), be16(height),
              {format}, table, be32(data.size()), data});
}

// A row record of the given codes.
inline Bytes row_record(const Bytes& codes) { return cat({be32(codes.size()), codes}); }

// ---- Whole jobs ----------------------------------------------------------------------------
inline Bytes job_header(const char* name = "job", unsigned copies = 1, const Bytes& attributes = {}) {
  // A fixed field of 32 bytes, padded with zeros. A name of 32 characters or more fills it with no
  // zero after it.
  Bytes name_field(32, 0);
  for (std::size_t i = 0; name[i] != 0 && i < 32; ++i) name_field[i] = static_cast<std::uint8_t>(name[i]);
  // Six fixed bytes, the copies word, the name field and a byte count of the attributes, so a
  // header with no attributes is 42 bytes long.
  return cat({{0xD0, 0x00, 0x01, 0x00, 0x00, 0x00}, be16(copies), name_field, be16(static_cast<unsigned>(attributes.size())),
              attributes});
}

// A4 at 600 dpi, colour, no attributes.
inline Bytes page_start(std::uint8_t paper = 0x05) { return {0xD2, paper, 0x00, 0x3C, 0x02, 0x83, 0x00, 0x00, 0x00, 0x00}; }
// One D3 command with two size pairs, each written as two words. custom_page_start writes the same
// command with its width and height in both pairs.
inline Bytes custom_size() { return cat({{0xD3}, be16(4800), be16(6600), be16(4700), be16(6500)}); }
// Bands are numbered from 0 on each page, as page counts them.
inline Bytes band_end(unsigned band) { return cat({{0xD5}, be16(band)}); }
// Opcode 0x67 with slot 0 and mode 1. pattern_select writes the same opcode with mode 0, which
// selects a slot.
inline const Bytes kPatternDelete = {0x67, 0x00, 0x01};
inline Bytes define(unsigned id) { return cat({{0x68}, be16(id)}); }
inline Bytes execute(unsigned id) { return cat({{0x6A}, be16(id)}); }
// Always paint 0x01, the same bytes as rectangle_paint(1, ...). A negative coordinate keeps its
// two's complement low 16 bits, so -1 becomes FF FF.
inline Bytes rectangle(int left, int top, int right, int bottom) {
  return cat({{0x24, 0x01}, be16(static_cast<unsigned>(left) & 0xFFFF), be16(static_cast<unsigned>(top) & 0xFFFF),
              be16(static_cast<unsigned>(right) & 0xFFFF), be16(static_cast<unsigned>(bottom) & 0xFFFF)});
}

// ---- Drawing commands ------------------------------------------------------------------------
inline Bytes s16(int v) { return be16(static_cast<unsigned>(v) & 0xFFFF); }

// A page of paper code 0x1F at dpi / 10, width x height dots for both the paper and the page.
inline Bytes custom_page_start(int width, int height, unsigned dpi_by_10 = 60) {
  // One page start with paper 0x1F and dpi_by_10 cut to a byte (the default, 60, is 0x3C, as in
  // page_start), followed right away by the D3 size with width and height in both pairs.
  return cat({{0xD2, 0x1F, 0x00, static_cast<std::uint8_t>(dpi_by_10), 0x02, 0x83, 0x00, 0x00, 0x00, 0x00}, {0xD3},
              be16(static_cast<unsigned>(width)), be16(static_cast<unsigned>(height)),
              be16(static_cast<unsigned>(width)), be16(static_cast<unsigned>(height))});
}
// Each colour goes low byte first in three bytes, then a zero pad, so 0x112233 gives 33 22 11 00.
// The default second colour gives FF FF FF 00.
inline Bytes colours(std::uint32_t colour1, std::uint32_t colour2 = 0xFFFFFF) {
  return {0x46, 0x00, static_cast<std::uint8_t>(colour1), static_cast<std::uint8_t>(colour1 >> 8),
          static_cast<std::uint8_t>(colour1 >> 16), 0x00, static_cast<std::uint8_t>(colour2),
          static_cast<std::uint8_t>(colour2 >> 8), static_cast<std::uint8_t>(colour2 >> 16), 0x00};
}
inline Bytes raster_op(std::uint8_t rop) { return {0x40, rop}; }
inline Bytes drawing_mode(std::uint8_t mode) { return {0x45, mode}; }
// A width word, then a 32-bit dash value that is all ones by default.
inline Bytes line_width(unsigned width, unsigned long dash = 0xFFFFFFFF) { return cat({{0x41}, be16(width), be32(dash)}); }
inline Bytes line_cap(std::uint8_t cap) { return {0x47, cap}; }
// The miter takes three bytes, high byte first, so the default 0x000A00 gives 00 0A 00.
inline Bytes line_join(std::uint8_t join, unsigned miter = 0x000A00) {
  return {0x48, join, static_cast<std::uint8_t>(miter >> 16), static_cast<std::uint8_t>(miter >> 8),
          static_cast<std::uint8_t>(miter)};
}
inline const Bytes kClipOff = {0x44};
inline Bytes delete_objects() { return {0x69, 0x00}; }

// Coordinates go through s16, so negative values keep their 16-bit two's complement.
inline Bytes rectangle_paint(std::uint8_t paint, int left, int top, int right, int bottom) {
  return cat({{0x24, paint}, s16(left), s16(top), s16(right), s16(bottom)});
}

struct XY {
  int x;
  int y;
};

// The count word holds one fewer than the number of points, so the two points {0, 0} and {9, 9}
// give 00 01.
inline Bytes polygon(std::uint8_t paint, bool closed, std::initializer_list<XY> points) {
  Bytes out = cat({{0x25, paint, static_cast<std::uint8_t>(closed ? 1 : 0)},
                   be16(static_cast<unsigned>(points.size() - 1))});
  // Each point adds x, then y, four bytes in all.
  for (const XY& p : points) out = cat({out, s16(p.x), s16(p.y)});
  return out;
}

// A curved path from first through its segments: one point for a line, three for a curve.
struct PathSegment {
  // Marks a curve segment. The shown code writes this flag but never compares it with the number
  // of points.
  bool curve;
  std::vector<XY> points;
};
inline Bytes curved_path(std::uint8_t paint, bool closed, XY first, std::initializer_list<PathSegment> segments) {
  // Each coordinate is a signed word followed by a zero byte, so one point takes six bytes.
  const auto point = [](XY p) { return cat({s16(p.x), {0x00}, s16(p.y), {0x00}}); };
  // The count word counts segments, not points. The first point is written once, with no flag.
  Bytes out = cat({{0x26, paint, static_cast<std::uint8_t>(closed ? 1 : 0)},
                   be16(static_cast<unsigned>(segments.size())), point(first)});
  for (const PathSegment& segment : segments) {
    // A one-byte flag per segment, then all of that segment's points.
    out.push_back(segment.curve ? 1 : 0);
    for (const XY& p : segment.points) out = cat({out, point(p)});
  }
  return out;
}

// Mode 0 selects the font. {0x60, 0x00, 0x00, 0x01}, font 0 with mode 1, is the form the tests
// expect to delete fonts.
inline Bytes font_select(unsigned id, std::uint8_t mode = 0) { return cat({{0x60}, be16(id), {mode}}); }
// Rotation comes before the id, so downloaded_font(1) gives 61 00 00 00 01, the test's kFont.
inline Bytes downloaded_font(unsigned id, unsigned rotation = 0) { return cat({{0x61}, be16(rotation), be16(id)}); }
inline Bytes resident_font(unsigned id, unsigned number, unsigned rotation = 0) {
  // Writes the number, the rotation, the fixed words 24 and 12, and then the id.
  return cat({{0x64}, be16(number), be16(rotation), be16(24), be16(12), be16(id)});
}
// A glyph of the selected font with its reference point and cell.
inline Bytes glyph(unsigned code, int ref_x, int ref_y, unsigned cell_width, unsigned cell_height,
                   unsigned bitmap_width, unsigned bitmap_height, const Bytes& runs) {
  // Every field after the run count is a word. The word between the reference point and the cell
  // is always 0.
  return cat({{0x62, 0x01}, be16(code), be16(static_cast<unsigned>(runs.size())), s16(ref_x), s16(ref_y), s16(0),
              be16(cell_width), be16(cell_height), be16(bitmap_width), be16(bitmap_height), runs});
}
inline Bytes resident_glyph(unsigned code, int ref_x, int ref_y, unsigned cell_width, unsigned cell_height) {
  // Has the same header fields as glyph, minus the bitmap size and runs.
  return cat({{0x65}, be16(code), s16(ref_x), s16(ref_y), s16(0), be16(cell_width), be16(cell_height)});
}
inline Bytes text(std::uint8_t opcode, int x, int y, std::initializer_list<unsigned> codes) {
  // Only opcodes 0x21 and 0x23 get a count word. Other opcodes still append every code, so
  // text(0x20, 100, 10, {0x41}) gives 20 00 64 00 0A 00 41, the test's kText.
  Bytes out = opcode == 0x21 || opcode == 0x23 ? cat({{opcode}, be16(static_cast<unsigned>(codes.size()))}) : Bytes{opcode};
  out = cat({out, s16(x), s16(y)});
  for (unsigned code : codes) out = cat({out, be16(code)});
  return out;
}
// Mode 0, the select form of opcode 0x67. kPatternDelete is the mode 1 form.
inline Bytes pattern_select(unsigned slot) { return {0x67, static_cast<std::uint8_t>(slot), 0x00}; }
inline Bytes pattern_origin(unsigned x, unsigned y) {
  // Each coordinate is cut to a single byte, so only 0 to 255 survive.
  return {0x43, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)};
}
// An image drawn into (x, y, width, height) from source_width x source_height pixels.
inline Bytes image_at(int x, int y, unsigned width, unsigned height, unsigned source_width, unsigned source_height,
                      std::uint8_t format, const Bytes& table, const Bytes& data) {
  // The source rectangle always starts at (0, 0). Only the destination position is signed.
  return cat({{0x29}, be16(0), be16(0), be16(source_width), be16(source_height), s16(x), s16(y), be16(width),
              be16(height), {format}, table, be32(data.size()), data});
}

// A page: its start, each band's commands followed by its band end, the pattern delete and
// the page end.
inline Bytes page(std::initializer_list<Bytes> bands, const Bytes& start = page_start()) {
  // With no bands, the page holds no band end, only its start, the pattern delete and D4.
  // page({{}}) gives the start, band_end(0), the delete and D4.
  Bytes out = start;
  unsigned index = 0;
  // The band end follows each band's bytes, numbered from 0.
  for (const Bytes& band : bands) out = cat({out, band, band_end(index++)});
  return cat({out, kPatternDelete, {0xD4}});
}

// A framed copy of a job: its header, then the pages.
inline Bytes job(std::initializer_list<Bytes> pages, const Bytes& header = job_header()) {
  // Header and pages are joined unescaped and framed once, so the pages share one mode switch and
  // one closing 0x04.
  Bytes commands = header;
  for (const Bytes& p : pages) commands = cat({commands, p});
  return framed(commands);
}

}  // namespace qumoc_test
