// The QUMO-C command writers.
//
// Operands are big-endian except the two colours of 0x46. Each writer reserves its fixed
// part before writing, so the channel can flush first and never runs past the command
// area; data lists are appended after the fixed part through the channel, which reads
// spilled blocks back as it goes. Counts are checked against the data before anything is
// written: a count that does not describe its data would make the printer take the rest
// of the data for commands.
#include "grback/coders/commands.h"

#include <pdlgen/dlapi.h>

#include <cstdint>
#include <initializer_list>

namespace pdl {

namespace {

// Only write_curved_path and write_image compare lengths against this value, because their lengths
// have no other upper bound; the exact-size and kMaxCountedData checks elsewhere test lengths
// directly.
constexpr DWORD kListTooLong = 0xFFFFFFFF;  // list_length's answer for a sum beyond 32 bits
constexpr BYTE kMarker = 1;                 // the constant byte of spans and glyph downloads
// The 24-bit limit keeps its fraction in the low 8 bits, so 0x000100 is 1.0 and 0x000280 would be
// 2.5.
constexpr DWORD kMiterOne = 0x000100;       // a miter limit of 1

// Refuses a command that cannot be written as asked: the first failure of the context is
// the one it keeps.
SHORT refuse(Channel& ch) {
  // Only a DL_OK status is overwritten, so a context that has already failed keeps its earlier
  // code and this returns that code, not DL_ERR_PARAM; nothing is written either way.
  if (*ch.status == DL_OK) *ch.status = DL_ERR_PARAM;
  return *ch.status;
}

// Reserves the fixed part of a command; false when nothing may be written.
bool reserve(Channel& ch, DWORD size) { return channel_reserve(ch, size) == DL_OK; }

// Writes a command that has no data: the opcode and its operands, each one byte or a
// big-endian word.
struct Operand {
  // Holds a byte or a word; byte operands use only the low 8 bits.
  WORD value;
  // 1 writes one byte; any other width is written as a 2-byte big-endian word, so only byte() and
  // word() should build operands.
  BYTE width;
};
// The reserved size is the opcode plus each operand's width, e.g. four words give 1 + 4 × 2 = 9
// bytes.
SHORT write_simple(Channel& ch, BYTE op, std::initializer_list<Operand> operands) {
  DWORD size = 1;
  for (const Operand& operand : operands) size += operand.width;
  // A failed reservation writes no byte of the command, so no opcode goes out without its
  // operands.
  if (!reserve(ch, size)) return *ch.status;
  channel_put_u8(ch, op);
  for (const Operand& operand : operands) {
    if (operand.width == 1) {
      channel_put_u8(ch, static_cast<BYTE>(operand.value));
    } else {
      channel_put_be16(ch, operand.value);
    }
  }
  return *ch.status;
}

// Byte operand; the resulting size counts it as 1.
Operand byte(BYTE v) { return {v, 1}; }
Operand word(WORD v) { return {v, 2}; }
// Signed coordinates go out as their two's-complement bit pattern, e.g. -1 becomes 0xFFFF.
Operand word(SHORT v) { return {static_cast<WORD>(v), 2}; }

// Low byte first, e.g. 0x00112233 goes out as 33 22 11 00; bits 24 to 31 are dropped and the
// fourth byte is always 0.
void put_little_colour(Channel& ch, DWORD colour) {
  channel_put_u8(ch, static_cast<BYTE>(colour));
  channel_put_u8(ch, static_cast<BYTE>(colour >> 8));
  channel_put_u8(ch, static_cast<BYTE>(colour >> 16));
  channel_put_u8(ch, 0);
}

// Attribute bytes of the job header and page start: within their 16-bit count, and present
// when counted.
bool attributes_fit(const BYTE* attributes, DWORD count) {
  // A null pointer is accepted only with a count of 0, so a counted attribute list always has
  // bytes behind it.
  return count <= kMaxCountedData && (attributes != nullptr || count == 0);
}

SHORT write_character(Channel& ch, BYTE op, SHORT x, SHORT y, const DataBlock* code) {
  // Exactly one 2-byte code is accepted; any other length, including the overflow marker, is
  // refused before anything is written.
  if (list_length(code) != 2) return refuse(ch);
  // Opcode, x and y; the two code bytes come from the appended list and are not reserved here.
  if (!reserve(ch, 5)) return *ch.status;
  channel_put_u8(ch, op);
  channel_put_be16(ch, static_cast<WORD>(x));
  channel_put_be16(ch, static_cast<WORD>(y));
  return channel_append_list(ch, code, Store::Page);
}

SHORT write_string(Channel& ch, BYTE op, SHORT x, SHORT y, const DataBlock* codes) {
  const DWORD length = list_length(codes);
  // The overflow marker 0xFFFFFFFF is odd, so the parity test also refuses a list whose length
  // overflowed; e.g. 10 bytes pass as 5 characters.
  if (length % 2 != 0 || length / 2 > kMaxStringCharacters) return refuse(ch);
  // Opcode, character count, x and y.
  if (!reserve(ch, 7)) return *ch.status;
  channel_put_u8(ch, op);
  // The count is in characters, not bytes.
  channel_put_be16(ch, static_cast<WORD>(length / 2));
  channel_put_be16(ch, static_cast<WORD>(x));
  channel_put_be16(ch, static_cast<WORD>(y));
  return channel_append_list(ch, codes, Store::Page);
}

}  // namespace

// ---- Framing and job commands ---------------------------------------------------------------

SHORT write_mode_switch(Channel& ch) { return channel_write_raw(ch, kModeSwitch, sizeof kModeSwitch); }

SHORT write_job_header(Channel& ch, const JobHeader& header) {
  if (!attributes_fit(header.attributes, header.attribute_count)) return refuse(ch);
  // The attributes are written with put_bytes rather than appended as a list, so they must fit in
  // the same reservation as the fixed part.
  if (!reserve(ch, kJobHeaderSize + header.attribute_count)) return *ch.status;
  channel_put_u8(ch, opcode::kJobHeader);
  channel_put_be16(ch, static_cast<WORD>(header.header_word1));
  channel_put_be16(ch, static_cast<WORD>(header.header_word2));
  channel_put_u8(ch, header.header_byte);
  channel_put_be16(ch, header.copies);
  // A name of 32 bytes or more fills the field with no terminator.
  DWORD name_length = 0;
  // A null name leaves the whole field zero-filled by the loop below.
  if (header.document_name != nullptr) {
    while (name_length < kDocumentNameSize && header.document_name[name_length] != 0) ++name_length;
    channel_put_bytes(ch, reinterpret_cast<const BYTE*>(header.document_name), name_length);
  }
  // Pads the field to kDocumentNameSize, e.g. a 2-byte name is followed by kDocumentNameSize - 2
  // zero bytes.
  for (DWORD i = name_length; i < kDocumentNameSize; ++i) channel_put_u8(ch, 0);
  // attributes_fit has already bounded the count, so this cast cannot cut it.
  channel_put_be16(ch, static_cast<WORD>(header.attribute_count));
  channel_put_bytes(ch, header.attributes, header.attribute_count);
  return *ch.status;
}

SHORT write_page_start(Channel& ch, const PageStartCodes& codes) {
  if (!attributes_fit(codes.attributes, codes.attribute_count)) return refuse(ch);
  // Fixed part plus the attribute bytes, for the same reason as in the job header.
  if (!reserve(ch, kPageStartSize + codes.attribute_count)) return *ch.status;
  channel_put_u8(ch, opcode::kPageStart);
  // Seven one-byte codes follow the opcode in this order, then the 16-bit attribute count and the
  // attributes.
  channel_put_u8(ch, codes.paper);
  channel_put_u8(ch, codes.media);
  channel_put_u8(ch, codes.resolution);
  channel_put_u8(ch, codes.page_flags);
  channel_put_u8(ch, codes.colour);
  channel_put_u8(ch, codes.source);
  channel_put_u8(ch, codes.page_options);
  channel_put_be16(ch, static_cast<WORD>(codes.attribute_count));
  channel_put_bytes(ch, codes.attributes, codes.attribute_count);
  return *ch.status;
}

SHORT write_custom_paper_size(Channel& ch, const CustomPaperSize& size) {
  // Four big-endian words: paper size first, then page size.
  return write_simple(ch, opcode::kCustomPaperSize,
                      {word(size.paper_width), word(size.paper_height), word(size.page_width), word(size.page_height)});
}

// The opcode alone.
SHORT write_page_end(Channel& ch) { return write_simple(ch, opcode::kPageEnd, {}); }

// The band number as one big-endian word.
SHORT write_band_end(Channel& ch, WORD band) { return write_simple(ch, opcode::kBandEnd, {word(band)}); }

SHORT write_abort(Channel& ch) { return write_simple(ch, opcode::kAbort, {}); }

// ---- Graphics state -----------------------------------------------------------------------

SHORT write_raster_operation(Channel& ch, BYTE code) {
  return write_simple(ch, opcode::kRasterOperation, {byte(code)});
}

// Written directly because an Operand holds at most a word and the dash mask is 32 bits.
SHORT write_line_width_dash(Channel& ch, WORD width, DWORD dash_mask) {
  // Opcode, 2-byte width and 4-byte mask.
  if (!reserve(ch, 7)) return *ch.status;
  channel_put_u8(ch, opcode::kLineWidthDash);
  channel_put_be16(ch, width);
  channel_put_be32(ch, dash_mask);
  return *ch.status;
}

SHORT write_pen_reserved(Channel& ch, BYTE reserved) {
  return write_simple(ch, opcode::kPenReserved, {byte(reserved)});
}

SHORT write_pattern_origin(Channel& ch, BYTE x, BYTE y) {
  return write_simple(ch, opcode::kPatternOrigin, {byte(x), byte(y)});
}

SHORT write_clip_off(Channel& ch) { return write_simple(ch, opcode::kClipOff, {}); }

SHORT write_drawing_mode(Channel& ch, BYTE mode) { return write_simple(ch, opcode::kDrawingMode, {byte(mode)}); }

SHORT write_colours(Channel& ch, DWORD colour1, DWORD colour2) {
  // Opcode, a zero byte and two 4-byte little-endian colours.
  if (!reserve(ch, 10)) return *ch.status;
  channel_put_u8(ch, opcode::kColours);
  channel_put_u8(ch, 0);
  put_little_colour(ch, colour1);
  put_little_colour(ch, colour2);
  return *ch.status;
}

SHORT write_line_cap(Channel& ch, BYTE cap) { return write_simple(ch, opcode::kLineCap, {byte(cap)}); }

SHORT write_line_join(Channel& ch, BYTE join, DWORD miter) {
  // The printer takes 24 bits; a value whose integer part is 0 (bits 8 to 23 clear) would
  // be a limit below 1, so 1 is sent instead.
  DWORD limit = miter & 0xFFFFFF;
  // E.g. 0x0000C0 (0.75) has bits 8 to 23 clear and becomes 0x000100; 0x01000280 is first cut to
  // 0x000280 and stays.
  if ((limit & 0xFFFF00) == 0) limit = kMiterOne;
  // Opcode, join byte and three limit bytes.
  if (!reserve(ch, 5)) return *ch.status;
  channel_put_u8(ch, opcode::kLineJoin);
  channel_put_u8(ch, join);
  // High byte and then the low 16 bits make a 3-byte big-endian value, e.g. 0x000280 goes out as
  // 00 02 80.
  channel_put_u8(ch, static_cast<BYTE>(limit >> 16));
  channel_put_be16(ch, static_cast<WORD>(limit));
  return *ch.status;
}

SHORT write_pattern_select(Channel& ch, BYTE slot, SelectMode mode) {
  // The SelectMode value is sent as a single byte after the slot.
  return write_simple(ch, opcode::kPatternSelect, {byte(slot), byte(static_cast<BYTE>(mode))});
}

// ---- Objects ------------------------------------------------------------------------------

SHORT write_define_object(Channel& ch, WORD id) { return write_simple(ch, opcode::kDefineObject, {word(id)}); }

// The one operand byte is always 0.
SHORT write_delete_all_objects(Channel& ch) { return write_simple(ch, opcode::kDeleteAllObjects, {byte(0)}); }

SHORT write_execute_object(Channel& ch, WORD id) { return write_simple(ch, opcode::kExecuteObject, {word(id)}); }

// ---- Shapes -------------------------------------------------------------------------------

SHORT write_rectangle(Channel& ch, BYTE paint, const DataBlock* corners) {
  // Exactly 8 bytes of corner data are accepted.
  if (list_length(corners) != 8) return refuse(ch);
  if (!reserve(ch, 2)) return *ch.status;
  channel_put_u8(ch, opcode::kRectangle);
  channel_put_u8(ch, paint);
  return channel_append_list(ch, corners, Store::Page);
}

SHORT write_polygon(Channel& ch, BYTE paint, BYTE closed, WORD point_value, const DataBlock* points) {
  // point_value is one less than the number of 4-byte points, e.g. 2 needs 12 bytes; the overflow
  // marker is never a multiple of 4, so it is refused too.
  if (list_length(points) != 4 * (std::uint64_t{point_value} + 1)) return refuse(ch);
  // Opcode, paint, closed and the point word.
  if (!reserve(ch, 5)) return *ch.status;
  channel_put_u8(ch, opcode::kPolygon);
  channel_put_u8(ch, paint);
  channel_put_u8(ch, closed);
  channel_put_be16(ch, point_value);
  return channel_append_list(ch, points, Store::Page);
}

SHORT write_curved_path(Channel& ch, BYTE paint, BYTE closed, const DataBlock* path) {
  // The path announces its own length; at the least it holds its count and first point.
  constexpr DWORD kShortestPath = 2 + 6;
  const DWORD length = list_length(path);
  // 8 bytes is the 2-byte count plus one 6-byte point.
  if (length < kShortestPath || length == kListTooLong) return refuse(ch);
  // Opcode, paint and closed; the path follows as a list.
  if (!reserve(ch, 3)) return *ch.status;
  channel_put_u8(ch, opcode::kCurvedPath);
  channel_put_u8(ch, paint);
  channel_put_u8(ch, closed);
  return channel_append_list(ch, path, Store::Page);
}

SHORT write_spans(Channel& ch, const DataBlock* spans) {
  const DWORD length = list_length(spans);
  // The length goes out as a 16-bit count, so it must be within kMaxCountedData.
  if (length > kMaxCountedData) return refuse(ch);
  // Opcode, count and marker byte.
  if (!reserve(ch, 4)) return *ch.status;
  channel_put_u8(ch, opcode::kSpans);
  channel_put_be16(ch, static_cast<WORD>(length));
  channel_put_u8(ch, kMarker);
  return channel_append_list(ch, spans, Store::Page);
}

SHORT write_image(Channel& ch, const ImageHeader& header, const DataBlock* colour_table, const DataBlock* image_data) {
  const DWORD data_length = list_length(image_data);
  // Either list overflowing refuses the whole command; only the image data's length is sent, so
  // the colour table follows with no count of its own.
  if (data_length == kListTooLong || list_length(colour_table) == kListTooLong) return refuse(ch);
  // Opcode, eight words of source and destination geometry, and the format byte.
  if (!reserve(ch, 18)) return *ch.status;
  channel_put_u8(ch, opcode::kImage);
  channel_put_be16(ch, static_cast<WORD>(header.source_x0));
  channel_put_be16(ch, static_cast<WORD>(header.source_y0));
  channel_put_be16(ch, header.source_width);
  channel_put_be16(ch, header.source_height);
  channel_put_be16(ch, static_cast<WORD>(header.dest_x));
  channel_put_be16(ch, static_cast<WORD>(header.dest_y));
  channel_put_be16(ch, header.dest_width);
  channel_put_be16(ch, header.dest_height);
  channel_put_u8(ch, header.format);
  // Stopping here keeps the data length and data from following a colour table that was not fully
  // appended.
  if (channel_append_list(ch, colour_table, Store::Page) != DL_OK) return *ch.status;
  // The 4-byte length is appended after the colour table, outside the 18 reserved bytes.
  if (channel_append_be32(ch, data_length) != DL_OK) return *ch.status;
  return channel_append_list(ch, image_data, Store::Page);
}

// ---- Text ---------------------------------------------------------------------------------

SHORT write_downloaded_character(Channel& ch, SHORT x, SHORT y, const DataBlock* code) {
  // The character and string writers differ only in their opcode.
  return write_character(ch, opcode::kDownloadedCharacter, x, y, code);
}

SHORT write_downloaded_string(Channel& ch, SHORT x, SHORT y, const DataBlock* codes) {
  return write_string(ch, opcode::kDownloadedString, x, y, codes);
}

SHORT write_resident_character(Channel& ch, SHORT x, SHORT y, const DataBlock* code) {
  return write_character(ch, opcode::kResidentCharacter, x, y, code);
}

SHORT write_resident_string(Channel& ch, SHORT x, SHORT y, const DataBlock* codes) {
  return write_string(ch, opcode::kResidentString, x, y, codes);
}

// ---- Fonts and patterns -------------------------------------------------------------------

SHORT write_font_select(Channel& ch, WORD font_id, SelectMode mode) {
  // Font id word, then the mode byte.
  return write_simple(ch, opcode::kFontSelect, {word(font_id), byte(static_cast<BYTE>(mode))});
}

// Rotation comes before the font id.
SHORT write_define_downloaded_font(Channel& ch, WORD rotation, WORD font_id) {
  return write_simple(ch, opcode::kDefineDownloadedFont, {word(rotation), word(font_id)});
}

SHORT write_download_glyph(Channel& ch, const GlyphDownload& glyph, const DataBlock* data) {
  const DWORD length = list_length(data);
  // The data length goes out as one of the 16-bit header words.
  if (length > kMaxCountedData) return refuse(ch);
  // Opcode, marker and nine words.
  if (!reserve(ch, 20)) return *ch.status;
  channel_put_u8(ch, opcode::kDownloadGlyph);
  channel_put_u8(ch, kMarker);
  channel_put_be16(ch, glyph.code);
  channel_put_be16(ch, static_cast<WORD>(length));
  channel_put_be16(ch, static_cast<WORD>(glyph.reference_x));
  channel_put_be16(ch, static_cast<WORD>(glyph.reference_y));
  channel_put_be16(ch, static_cast<WORD>(glyph.ascent));
  channel_put_be16(ch, glyph.cell_width);
  channel_put_be16(ch, glyph.cell_height);
  channel_put_be16(ch, glyph.bitmap_width);
  channel_put_be16(ch, glyph.bitmap_height);
  // Glyph data is appended with Store::Font; the drawing lists use Store::Page.
  return channel_append_list(ch, data, Store::Font);
}

SHORT write_define_resident_font(Channel& ch, const ResidentFontDefinition& font) {
  // For 900 and 2700 the width is sent before the height, e.g. height 24 and width 12 at 900 send
  // 12, 24; every other rotation sends height first.
  const bool sideways = font.rotation == 900 || font.rotation == 2700;
  const WORD first = sideways ? font.character_width : font.character_height;
  const WORD second = sideways ? font.character_height : font.character_width;
  return write_simple(ch, opcode::kDefineResidentFont,
                      {word(font.font_number), word(font.rotation), word(first), word(second), word(font.font_id)});
}

SHORT write_resident_glyph_metrics(Channel& ch, const ResidentGlyphMetrics& glyph) {
  // Six words after the opcode, 13 bytes in all.
  return write_simple(ch, opcode::kResidentGlyphMetrics,
                      {word(glyph.code), word(glyph.reference_x), word(glyph.reference_y), word(glyph.ascent),
                       word(glyph.cell_width), word(glyph.cell_height)});
}

SHORT write_download_pattern(Channel& ch, BYTE slot, BYTE colour_flag, BYTE size, const BYTE* data, DWORD length) {
  // The pattern comes as a plain buffer, not a list, so null data is accepted only with length 0.
  if (length > kMaxCountedData || (data == nullptr && length != 0)) return refuse(ch);
  // Header and all pattern bytes share one reservation because the data is written with put_bytes.
  if (!reserve(ch, kPatternHeaderSize + length)) return *ch.status;
  channel_put_u8(ch, opcode::kDownloadPattern);
  channel_put_u8(ch, slot);
  channel_put_u8(ch, colour_flag);
  channel_put_u8(ch, size);
  // The byte count of the pattern, bounded by the check above.
  channel_put_be16(ch, static_cast<WORD>(length));
  channel_put_bytes(ch, data, length);
  return *ch.status;
}

}  // namespace pdl
