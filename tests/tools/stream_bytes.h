// Helpers of the tools' tests: streams built by hand, byte by byte.
#pragma once

#include "qumoc/decoder.h"

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace qumoc_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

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
  return cat({Bytes(std::begin(qumoc::kModeSwitch), std::end(qumoc::kModeSwitch)), escape(commands), {0x04}});
}

inline Bytes be16(unsigned v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
inline Bytes be32(unsigned long v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// ---- Commands ------------------------------------------------------------------------------
inline Bytes spans_command(const Bytes& runs) {
  return cat({{0x27}, be16(static_cast<unsigned>(runs.size())), {0x01}, runs});
}

inline Bytes glyph_command(unsigned code, unsigned bitmap_width, unsigned bitmap_height, const Bytes& runs) {
  return cat({{0x62, 0x01}, be16(code), be16(static_cast<unsigned>(runs.size())),
              be16(0), be16(0), be16(0),                        // reference point, ascent
              be16(bitmap_width), be16(bitmap_height),          // cell
              be16(bitmap_width), be16(bitmap_height), runs});
}

inline Bytes pattern_command(unsigned slot, unsigned colour_flag, unsigned size, const Bytes& codes) {
  return cat({{0x66, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(colour_flag),
               static_cast<std::uint8_t>(size)},
              be16(static_cast<unsigned>(codes.size())), codes});
}

// An image at (0, 0) drawn at its own size.
inline Bytes image_command(unsigned width, unsigned height, std::uint8_t format, const Bytes& table,
                           const Bytes& data) {
  return cat({{0x29}, be16(0), be16(0), be16(width), be16(height), be16(0), be16(0), be16(width), be16(height),
              {format}, table, be32(data.size()), data});
}

// A row record of the given codes.
inline Bytes row_record(const Bytes& codes) { return cat({be32(codes.size()), codes}); }

// ---- Whole jobs ----------------------------------------------------------------------------
inline Bytes job_header(const char* name = "job", unsigned copies = 1, const Bytes& attributes = {}) {
  Bytes name_field(32, 0);
  for (std::size_t i = 0; name[i] != 0 && i < 32; ++i) name_field[i] = static_cast<std::uint8_t>(name[i]);
  return cat({{0xD0, 0x00, 0x01, 0x00, 0x00, 0x00}, be16(copies), name_field, be16(static_cast<unsigned>(attributes.size())),
              attributes});
}

// A4 at 600 dpi, colour, no attributes.
inline Bytes page_start(std::uint8_t paper = 0x05) { return {0xD2, paper, 0x00, 0x3C, 0x02, 0x83, 0x00, 0x00, 0x00, 0x00}; }
inline Bytes custom_size() { return cat({{0xD3}, be16(4800), be16(6600), be16(4700), be16(6500)}); }
inline Bytes band_end(unsigned band) { return cat({{0xD5}, be16(band)}); }
inline const Bytes kPatternDelete = {0x67, 0x00, 0x01};
inline Bytes define(unsigned id) { return cat({{0x68}, be16(id)}); }
inline Bytes execute(unsigned id) { return cat({{0x6A}, be16(id)}); }
inline Bytes rectangle(int left, int top, int right, int bottom) {
  return cat({{0x24, 0x01}, be16(static_cast<unsigned>(left) & 0xFFFF), be16(static_cast<unsigned>(top) & 0xFFFF),
              be16(static_cast<unsigned>(right) & 0xFFFF), be16(static_cast<unsigned>(bottom) & 0xFFFF)});
}

// A page: its start, each band's commands followed by its band end, the pattern delete and
// the page end.
inline Bytes page(std::initializer_list<Bytes> bands, const Bytes& start = page_start()) {
  Bytes out = start;
  unsigned index = 0;
  for (const Bytes& band : bands) out = cat({out, band, band_end(index++)});
  return cat({out, kPatternDelete, {0xD4}});
}

// A framed copy of a job: its header, then the pages.
inline Bytes job(std::initializer_list<Bytes> pages, const Bytes& header = job_header()) {
  Bytes commands = header;
  for (const Bytes& p : pages) commands = cat({commands, p});
  return framed(commands);
}

}  // namespace qumoc_test
