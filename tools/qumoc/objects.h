// The data of a page's objects, read back: the run-coded spans (0x27) and glyphs (0x62)
// through the run decoder, the coded patterns (0x66) and row-coded images (0x29) through
// the row decoder, block-coded images through the block decoder and JPEG images through
// libjpeg (jpeg_decoder.h).
//
// This layer works on commands the stream decoder has already framed and cut, and never
// changes their records: a stream whose commands are sound is clean, and what is wrong
// inside an object's data is reported here, as problems of kind BadData.
#pragma once

#include "qumoc/decoder.h"
#include "qumoc/preview.h"
#include "qumoc/row_decoder.h"
#include "qumoc/run_decoder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace qumoc {

// ---- The format byte of the image command ---------------------------------------------------
inline constexpr std::uint8_t kFormatDepthMask = 0x03;
inline constexpr std::uint8_t kFormatPlanar = 0x04;         // planar row coder
inline constexpr std::uint8_t kFormatDeviceValues = 0x08;   // no colour table
inline constexpr std::uint8_t kFormatBlockOrJpeg = 0x10;    // block codec, or JPEG
inline constexpr std::uint8_t kFormatModeBit6 = 0x40;
inline constexpr std::uint8_t kFormatModeBit0 = 0x80;

enum class ImageCoding : std::uint8_t {
  Rows,        // the row coder: one row record per row
  PlanarRows,  // the planar row coder: row records of planar 24-bit rows
  BlockCodec,  // a variant byte, then 2 x 2 block codes
  Jpeg,        // one JPEG interchange stream
};

std::string_view image_coding_name(ImageCoding coding);
// Bits per pixel of the format's depth code: 1, 4, 8 or 24.
int image_bits_per_pixel(std::uint8_t format);
// Bytes of one row of pixels of that depth, without padding.
std::size_t image_row_bytes(std::uint8_t format, std::size_t pixels);

// How a row-coded image's records are read: planar rows of width pixels, or plain rows of
// the depth's bytes padded to whole 32-bit words, at most height of them.
RowShape image_row_shape(ImageCoding coding, std::uint8_t format, int width, int height);

// ---- Decoded objects -----------------------------------------------------------------------

struct SpansObject {
  DecodedRuns runs;
};

struct GlyphObject {
  std::uint16_t code = 0;
  int bitmap_width = 0;   // as the command gives them
  int bitmap_height = 0;
  // The coded image. The coder reads the bitmap in rows of whole bytes; text at 90 and 270
  // degrees gives the bitmap's sizes exchanged (sizes_exchanged: its width is its row
  // count), and a page turned a quarter codes the bitmap's columns as rows (turned).
  int frame_width = 0;
  int frame_height = 0;
  bool turned = false;
  bool sizes_exchanged = false;
  DecodedRuns runs;
};

struct PatternObject {
  int slot = 0;
  int size = 0;            // dots across and down
  int bits_per_dot = 1;    // 1, or 24 with the colour flag
  std::size_t code_bytes = 0;
  std::vector<std::uint8_t> bytes;  // the pattern as decoded, size x size dots
};

// What a JPEG stream's markers say.
struct JpegSummary {
  bool starts_with_soi = false;
  bool ends_with_eoi = false;
  std::uint8_t frame_marker = 0;  // 0xC0..0xCF, 0 when no frame header was found
  int precision = 0;
  int width = 0;
  int height = 0;
  int components = 0;
  std::size_t segments = 0;  // marker segments before the scan
  bool scan_found = false;
};

struct ImageObject {
  std::uint8_t format = 0;
  ImageCoding coding = ImageCoding::Rows;
  int bits_per_pixel = 1;
  int width = 0;   // pixels of the data carried
  int height = 0;
  std::size_t colour_entries = 0;  // of the colour table
  std::size_t data_bytes = 0;
  // The decoded rows, of every coding (block-coded and JPEG rows are 24-bit pixels: blue,
  // green, red), up to the first problem.
  std::size_t row_bytes = 0;        // pixel bytes of a row
  std::size_t rows_decoded = 0;
  std::size_t decoded_bytes = 0;    // pixel bytes of the decoded rows
  std::size_t nonzero_bytes = 0;    // among them
  std::vector<std::uint8_t> first_row;  // its first bytes, for the listing
  std::vector<std::vector<std::uint8_t>> rows;  // every row's pixel bytes, when asked for
  // Block-coded data: the variant byte.
  int block_variant = 0;
  // JPEG data: what its markers say.
  JpegSummary jpeg;
};

enum class ObjectKind : std::uint8_t { None, Spans, Glyph, Pattern, Image };

struct DecodedObject {
  std::variant<std::monostate, SpansObject, GlyphObject, PatternObject, ImageObject> object;
  std::optional<Preview> preview;
  std::vector<Problem> problems;  // BadData, at the command's offsets

  ObjectKind kind() const { return static_cast<ObjectKind>(object.index()); }
};

// What decode_object makes besides the decoded records.
enum class ObjectPreview : std::uint8_t { None, Picture };
enum class ImageRows : std::uint8_t { Counted, Kept };

struct ObjectOptions {
  ObjectPreview preview = ObjectPreview::None;
  ImageRows image_rows = ImageRows::Counted;  // Kept fills ImageObject::rows
  // The rotation (tenths of a degree) of the font selected for a glyph download, when the
  // stream has defined it: it narrows the frames the glyph may be coded in to those of its
  // rotation. Without it every frame a glyph can have is tried.
  std::optional<int> font_rotation;
};

// The fonts a copy defines and the one it selects, as glyph downloads need them.
class FontTracker {
 public:
  // Follows font definitions, selects and deletes.
  void see(const Command& command);
  // The rotation of the selected font, when it was defined.
  std::optional<int> selected_rotation() const;

 private:
  std::vector<std::int16_t> rotations_;  // by font id, -1 undefined; sized on first use
  std::int64_t selected_ = -1;
};

// Whether the command carries data this layer reads (0x27, 0x29, 0x62, 0x66).
bool is_object_command(const Command& command);

// Decodes the data of one command; a command that carries none gives ObjectKind::None.
// copy is the copy index recorded in the problems.
DecodedObject decode_object(const Command& command, int copy = -1, const ObjectOptions& options = {});

// Decodes every object of the stream (each glyph with the rotation of its font) and
// returns the problems found in their data, in stream order. Objects are decoded one at a
// time, so the memory taken is that of the largest object's decoded runs.
std::vector<Problem> check_objects(const Stream& stream);

}  // namespace qumoc
