// The QUMO-C command writers: one function per command of the printer's language, the
// only code of the back end that knows the commands' byte layouts.
//
// Every writer reserves its whole fixed part (with any inline bytes) in the output channel,
// writes opcode and operands, appends its data list when it has one, and returns the
// channel's status. A command whose counts would not describe the data that follows it
// (which would make the printer read data as commands) is refused: the writer stores
// DL_ERR_PARAM as the channel's status and writes nothing.
#pragma once

#include "grback/memory/channel.h"
#include "grback/memory/data_list.h"

#include <winplat/types.h>

namespace pdl {

// ---- Opcodes ------------------------------------------------------------------------------
namespace opcode {
constexpr BYTE kDownloadedCharacter = 0x20;
constexpr BYTE kDownloadedString = 0x21;
constexpr BYTE kResidentCharacter = 0x22;
constexpr BYTE kResidentString = 0x23;
constexpr BYTE kRectangle = 0x24;
constexpr BYTE kPolygon = 0x25;
constexpr BYTE kCurvedPath = 0x26;
constexpr BYTE kSpans = 0x27;
constexpr BYTE kImage = 0x29;
constexpr BYTE kRasterOperation = 0x40;
constexpr BYTE kLineWidthDash = 0x41;
constexpr BYTE kPenReserved = 0x42;
constexpr BYTE kPatternOrigin = 0x43;
constexpr BYTE kClipOff = 0x44;
constexpr BYTE kDrawingMode = 0x45;
constexpr BYTE kColours = 0x46;
constexpr BYTE kLineCap = 0x47;
constexpr BYTE kLineJoin = 0x48;
constexpr BYTE kFontSelect = 0x60;
constexpr BYTE kDefineDownloadedFont = 0x61;
constexpr BYTE kDownloadGlyph = 0x62;
constexpr BYTE kDefineResidentFont = 0x64;
constexpr BYTE kResidentGlyphMetrics = 0x65;
constexpr BYTE kDownloadPattern = 0x66;
constexpr BYTE kPatternSelect = 0x67;
constexpr BYTE kDefineObject = 0x68;
constexpr BYTE kDeleteAllObjects = 0x69;
constexpr BYTE kExecuteObject = 0x6A;
constexpr BYTE kJobHeader = 0xD0;
constexpr BYTE kPageStart = 0xD2;
constexpr BYTE kCustomPaperSize = 0xD3;
constexpr BYTE kPageEnd = 0xD4;
constexpr BYTE kBandEnd = 0xD5;
constexpr BYTE kAbort = 0xD6;
}  // namespace opcode

// Sent raw before the job header of every copy.
inline constexpr BYTE kModeSwitch[10] = {0x1B, 0x12, 0x21, 0x40, 0x52, 0x57, 0x43, 0x1B, 0x20, 0x04};

constexpr DWORD kDocumentNameSize = 32;
constexpr DWORD kJobHeaderSize = 42;   // without the attribute bytes
constexpr DWORD kPageStartSize = 10;   // without the attribute bytes
constexpr DWORD kPatternHeaderSize = 6;
// Largest data block that a 16-bit length field can announce (spans, glyph, pattern).
constexpr DWORD kMaxCountedData = 0xFFFF;
// Largest character count of a string command (the count's top bit is never set).
constexpr DWORD kMaxStringCharacters = 0x7FFF;

// Mode byte of font select and pattern select.
enum class SelectMode : BYTE {
  Select = 0,     // the font or pattern slot given (pattern slot 0: none)
  DeleteAll = 1,  // with id or slot 0: every downloaded font and glyph, or every pattern
};

// Operands of the job header 0xD0.
struct JobHeader {
  SHORT header_word1;
  SHORT header_word2;
  BYTE header_byte;
  WORD copies;
  const CHAR* document_name;  // zero-terminated or NULL; the first 32 bytes are sent
  const BYTE* attributes;     // attribute_count bytes, sent unchanged
  DWORD attribute_count;
};

// Operands of the page start 0xD2: the printer codes worked out at page set-up.
struct PageStartCodes {
  BYTE paper;
  BYTE media;
  BYTE resolution;  // dots per inch / 10
  BYTE page_flags;
  BYTE colour;
  BYTE source;
  BYTE page_options;
  const BYTE* attributes;
  DWORD attribute_count;
};

// Operands of the custom paper size 0xD3, in dots of the printer's orientation.
struct CustomPaperSize {
  WORD paper_width;
  WORD paper_height;
  WORD page_width;
  WORD page_height;
};

// Operands of the image command 0x29.
struct ImageHeader {
  SHORT source_x0;
  SHORT source_y0;
  WORD source_width;  // pixels of the data carried
  WORD source_height;
  SHORT dest_x;       // dots
  SHORT dest_y;
  WORD dest_width;
  WORD dest_height;
  BYTE format;
};

// Operands of the glyph download 0x62 (the data length comes from the data list).
struct GlyphDownload {
  WORD code;
  SHORT reference_x;
  SHORT reference_y;
  SHORT ascent;
  WORD cell_width;
  WORD cell_height;
  WORD bitmap_width;
  WORD bitmap_height;
};

// Operands of the resident font definition 0x64. The writer orders the two sizes by the
// rotation: height first at 0 and 1800, width first at 900 and 2700.
struct ResidentFontDefinition {
  WORD font_number;
  WORD rotation;  // tenths of a degree
  WORD character_height;
  WORD character_width;
  WORD font_id;
};

// Operands of the resident glyph metrics 0x65.
struct ResidentGlyphMetrics {
  WORD code;
  SHORT reference_x;
  SHORT reference_y;
  SHORT ascent;
  WORD cell_width;
  WORD cell_height;
};

// ---- Framing and job commands ---------------------------------------------------------------
SHORT write_mode_switch(Channel& ch);
SHORT write_job_header(Channel& ch, const JobHeader& header);
SHORT write_page_start(Channel& ch, const PageStartCodes& codes);
SHORT write_custom_paper_size(Channel& ch, const CustomPaperSize& size);
SHORT write_page_end(Channel& ch);
SHORT write_band_end(Channel& ch, WORD band);
SHORT write_abort(Channel& ch);

// ---- Graphics state -----------------------------------------------------------------------
SHORT write_raster_operation(Channel& ch, BYTE code);
SHORT write_line_width_dash(Channel& ch, WORD width, DWORD dash_mask);
SHORT write_pen_reserved(Channel& ch, BYTE reserved);
SHORT write_pattern_origin(Channel& ch, BYTE x, BYTE y);
SHORT write_clip_off(Channel& ch);
SHORT write_drawing_mode(Channel& ch, BYTE mode);
// Colours 0x00BBGGRR; the top byte is not sent.
SHORT write_colours(Channel& ch, DWORD colour1, DWORD colour2);
SHORT write_line_cap(Channel& ch, BYTE cap);
// miter is the pen's limit times 256; a limit below 1 is sent as 1.
SHORT write_line_join(Channel& ch, BYTE join, DWORD miter);
SHORT write_pattern_select(Channel& ch, BYTE slot, SelectMode mode);

// ---- Objects ------------------------------------------------------------------------------
SHORT write_define_object(Channel& ch, WORD id);
SHORT write_delete_all_objects(Channel& ch);
SHORT write_execute_object(Channel& ch, WORD id);

// ---- Shapes: the data lists are page-store lists ---------------------------------------------
// corners: 8 bytes (left, top, right, bottom).
SHORT write_rectangle(Channel& ch, BYTE paint, const DataBlock* corners);
// points: point_value + 1 points of 4 bytes.
SHORT write_polygon(Channel& ch, BYTE paint, BYTE closed, WORD point_value, const DataBlock* points);
// path: the coded path, which carries its own segment count.
SHORT write_curved_path(Channel& ch, BYTE paint, BYTE closed, const DataBlock* path);
// spans: run-coded spans, at most kMaxCountedData bytes.
SHORT write_spans(Channel& ch, const DataBlock* spans);
// colour_table may be NULL; the image data's length is sent before it.
SHORT write_image(Channel& ch, const ImageHeader& header, const DataBlock* colour_table, const DataBlock* image_data);

// ---- Text: codes is a page-store list of 16-bit big-endian character codes ---------------------
SHORT write_downloaded_character(Channel& ch, SHORT x, SHORT y, const DataBlock* code);
SHORT write_downloaded_string(Channel& ch, SHORT x, SHORT y, const DataBlock* codes);
SHORT write_resident_character(Channel& ch, SHORT x, SHORT y, const DataBlock* code);
SHORT write_resident_string(Channel& ch, SHORT x, SHORT y, const DataBlock* codes);

// ---- Fonts and patterns -------------------------------------------------------------------
SHORT write_font_select(Channel& ch, WORD font_id, SelectMode mode);
SHORT write_define_downloaded_font(Channel& ch, WORD rotation, WORD font_id);
// data: the font store's list of the glyph's run-coded bitmap, at most kMaxCountedData bytes.
SHORT write_download_glyph(Channel& ch, const GlyphDownload& glyph, const DataBlock* data);
SHORT write_define_resident_font(Channel& ch, const ResidentFontDefinition& font);
SHORT write_resident_glyph_metrics(Channel& ch, const ResidentGlyphMetrics& glyph);
// data: length bytes of coded pattern (NULL with length 0 for an all-zero pattern).
SHORT write_download_pattern(Channel& ch, BYTE slot, BYTE colour_flag, BYTE size, const BYTE* data, DWORD length);

}  // namespace pdl
