// Decoding of the data that object commands carry.
//
// Every object is read from its command's data, and a glyph also with its font's rotation
// when the caller knows it. The harder part is the frame a glyph was coded in: the glyph
// download says neither how the page was turned (a quarter turn codes the bitmap's columns
// as rows) nor whether the text stood at 90 or 270 degrees (its sizes then come
// exchanged). The frame is the first of those the font's rotation allows that holds the
// run list's rows and dots exactly; when none does, the first is kept and the mismatch is
// reported.
#include "qumoc/objects.h"

#include "qumoc/block_decoder.h"
#include "qumoc/jpeg_decoder.h"
#include "qumoc/row_decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace qumoc {

namespace {

constexpr std::size_t kFirstRowBytes = 16;
constexpr std::uint8_t kMarkerPrefix = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kBaselineFrame = 0xC0;

std::string hex_byte(std::uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

// Collects a command's data problems at their place in the stream.
class ProblemSink {
 public:
  ProblemSink(const Command& command, int copy, std::vector<Problem>& out)
      : command_(command), copy_(copy), out_(out),
        data_offset_(command.offset + command.size - std::min(command.size, command.data.size())) {}

  // A problem at byte at of the command's data (the data's own offset, as the decoders
  // give it). The raw offset is the command's: escaping leaves no cheap map to the data's.
  void data(std::size_t at, const std::string& message) {
    out_.push_back(Problem{ProblemKind::BadData, data_offset_ + at, command_.raw_offset, copy_,
                           std::string(command_.name) + " data byte " + std::to_string(at) + ": " + message});
  }
  // A problem of the object as a whole.
  void object(const std::string& message) {
    out_.push_back(Problem{ProblemKind::BadData, command_.offset, command_.raw_offset, copy_,
                           std::string(command_.name) + ": " + message});
  }

 private:
  const Command& command_;
  int copy_;
  std::vector<Problem>& out_;
  std::size_t data_offset_;
};

int field_value(const Command& command, std::string_view name) {
  return static_cast<int>(command.value(name).value_or(0));
}

void report_run_problems(const DecodedRuns& runs, ProblemSink& sink) {
  for (const RunProblem& problem : runs.problems) sink.data(problem.offset, problem.message);
}

// Dots of the run list outside [0, width) x [0, height).
std::uint64_t count_dots_outside(const DecodedRuns& runs, int width, int height) {
  std::uint64_t outside = 0;
  for (const RunRow& row : runs.rows) {
    for (const Run& run : row.runs) {
      const long long length = static_cast<long long>(run.x1) - run.x0 + 1;
      if (row.y < 0 || row.y >= height) {
        outside += static_cast<std::uint64_t>(length);
        continue;
      }
      const long long kept = std::max(0LL, std::min<long long>(run.x1, width - 1) - std::max(run.x0, 0) + 1);
      outside += static_cast<std::uint64_t>(length - kept);
    }
  }
  return outside;
}

// ---- Spans and glyphs ----------------------------------------------------------------------

SpansObject decode_spans(const Command& command, ProblemSink& sink, std::optional<Preview>& preview,
                         const ObjectOptions& options) {
  SpansObject spans{decode_runs(command.data)};
  report_run_problems(spans.runs, sink);
  if (options.preview == ObjectPreview::Picture && spans.runs.bounds) {
    const RunBounds& b = *spans.runs.bounds;
    preview = preview_runs(spans.runs, b.left, b.top, b.right - b.left + 1, b.bottom - b.top + 1);
  }
  return spans;
}

// True when the run list covers exactly the rows of the frame and keeps its dots in it.
bool frame_holds(const DecodedRuns& runs, int width, int height) {
  if (!runs.started || runs.first_row != 0 || runs.end_row != height - 1) return false;
  if (!runs.bounds) return true;
  const RunBounds& b = *runs.bounds;
  return b.left >= 0 && b.top >= 0 && b.right < width && b.bottom < height;
}

int whole_bytes(int dots) { return (dots + 7) / 8 * 8; }

struct GlyphFrame {
  int width;
  int height;
  bool turned;
  bool exchanged;
};

// The frames a glyph of w x h (as the download gives them) may be coded in. The coder's
// bitmap is w x h, or h x w for text at 90 and 270 degrees, whose sizes come exchanged; it
// reads rows of whole bytes, so the width across is rounded up to 8. A page turned a
// quarter then codes the columns as rows. The font's rotation is the page's turn plus the
// text's angle: a rotation of 0 or 180 degrees comes from both turns or neither, one of 90
// or 270 from one of them.
std::vector<GlyphFrame> glyph_frames(int w, int h, std::optional<int> font_rotation) {
  const GlyphFrame upright{whole_bytes(w), h, false, false};
  const GlyphFrame turned{h, whole_bytes(w), true, false};
  const GlyphFrame exchanged{whole_bytes(h), w, false, true};
  const GlyphFrame both{w, whole_bytes(h), true, true};
  if (!font_rotation) return {upright, turned, exchanged, both};
  if (*font_rotation == 900 || *font_rotation == 2700) return {turned, exchanged};
  return {upright, both};
}

GlyphObject decode_glyph(const Command& command, ProblemSink& sink, std::optional<Preview>& preview,
                         const ObjectOptions& options) {
  GlyphObject glyph;
  glyph.code = static_cast<std::uint16_t>(field_value(command, "code"));
  glyph.bitmap_width = field_value(command, "bitmap_width");
  glyph.bitmap_height = field_value(command, "bitmap_height");
  const std::vector<GlyphFrame> frames = glyph_frames(glyph.bitmap_width, glyph.bitmap_height, options.font_rotation);
  const auto take = [&](const GlyphFrame& frame) {
    glyph.frame_width = frame.width;
    glyph.frame_height = frame.height;
    glyph.turned = frame.turned;
    glyph.sizes_exchanged = frame.exchanged;
  };
  take(frames.front());
  glyph.runs = decode_runs(command.data);
  report_run_problems(glyph.runs, sink);

  const bool has_bitmap = glyph.bitmap_width != 0 && glyph.bitmap_height != 0;
  if (command.data.empty()) {
    if (has_bitmap) {
      sink.object("a glyph of " + std::to_string(glyph.bitmap_width) + " x " + std::to_string(glyph.bitmap_height) +
                  " dots without run data");
    }
  } else if (!has_bitmap) {
    sink.object("a glyph without a bitmap carries " + std::to_string(command.data.size()) + " bytes of run data");
  } else {
    const auto holding =
        std::find_if(frames.begin(), frames.end(), [&](const GlyphFrame& f) { return frame_holds(glyph.runs, f.width, f.height); });
    if (holding != frames.end()) {
      take(*holding);
    } else if (glyph.runs.ok()) {
      // Only worth saying when the run list itself is sound; a damaged one is reported.
      // The first frame is the one the problem is told against.
      const int columns = glyph.frame_width;
      const int rows = glyph.frame_height;
      const std::string bitmap = "the " + std::to_string(columns) + " x " + std::to_string(rows) + " bitmap";
      if (!glyph.runs.started || glyph.runs.first_row != 0 || glyph.runs.end_row != rows - 1) {
        sink.object("the run list walks rows " + std::to_string(glyph.runs.first_row) + ".." +
                    std::to_string(glyph.runs.end_row) + " where " + bitmap + " has rows 0.." +
                    std::to_string(rows - 1));
      }
      const std::uint64_t outside = count_dots_outside(glyph.runs, columns, rows);
      if (outside != 0) {
        sink.object(std::to_string(outside) + " dots of the run list lie outside " + bitmap);
      }
    }
  }
  if (options.preview == ObjectPreview::Picture) {
    preview = preview_runs(glyph.runs, 0, 0, glyph.frame_width, glyph.frame_height);
  }
  return glyph;
}

// ---- Patterns and images -------------------------------------------------------------------

// The bytes that are not zero, a word at a time: images are mostly zero, and this runs
// over every decoded byte also in unoptimised builds.
std::size_t count_nonzero(std::span<const std::uint8_t> bytes) {
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if (word == 0) continue;
    for (std::size_t k = i; k < i + 8; ++k) count += bytes[k] != 0 ? 1 : 0;
  }
  for (; i < bytes.size(); ++i) count += bytes[i] != 0 ? 1 : 0;
  return count;
}

// Ink of a pixel of three bytes in the rows' order: blue, green, red.
std::uint8_t ink_of_colour(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  const unsigned luminance = (299u * red + 587u * green + 114u * blue) / 1000u;
  return static_cast<std::uint8_t>(255u - std::min(luminance, 255u));
}

PatternObject decode_pattern(const Command& command, ProblemSink& sink, std::optional<Preview>& preview,
                             const ObjectOptions& options) {
  PatternObject pattern;
  pattern.slot = field_value(command, "slot");
  pattern.size = field_value(command, "size");
  pattern.bits_per_dot = field_value(command, "colour_flag") == 1 ? 24 : 1;
  pattern.code_bytes = command.data.size();
  // Sizes outside 16..64 are already refused with the command's operands.
  if (pattern.size > 16 && pattern.size < 64 && pattern.size != 32) {
    sink.object("a pattern of size " + std::to_string(pattern.size) + " (16, 32 or 64 dots)");
  }
  // The size operand is a byte, so this is at most 3 x 255 x 255 bytes.
  const auto n = static_cast<std::size_t>(pattern.size);
  const std::size_t raw_length = pattern.bits_per_dot == 24 ? 3 * n * n : (n * n + 7) / 8;
  RowDecoding decoded = decode_row(command.data, raw_length);
  if (!decoded.ok()) sink.data(decoded.problem_offset, decoded.problem);
  decoded.row.resize(raw_length, 0);
  pattern.bytes = std::move(decoded.row);

  if (options.preview == ObjectPreview::Picture) {
    PreviewBuilder builder(0, 0, pattern.size, pattern.size);
    for (std::size_t y = 0; y < n; ++y) {
      for (std::size_t x = 0; x < n; ++x) {
        const std::size_t dot = y * n + x;
        std::uint8_t ink = 0;
        if (pattern.bits_per_dot == 24) {
          ink = ink_of_colour(pattern.bytes[3 * dot], pattern.bytes[3 * dot + 1], pattern.bytes[3 * dot + 2]);
        } else if (pattern.bytes[dot / 8] & (0x80 >> (dot % 8))) {
          ink = 255;
        }
        builder.add_dot(static_cast<int>(x), static_cast<int>(y), ink);
      }
    }
    preview = builder.finish();
  }
  return pattern;
}

// The ink of each pixel of a decoded row, for the preview: colour-table images through
// their table, device values read as grey levels (0 black), 24-bit pixels as blue, green,
// red.
class PixelInk {
 public:
  PixelInk(int bits_per_pixel, const std::vector<std::uint8_t>& table) : bits_(bits_per_pixel), table_(table) {}

  std::uint8_t ink(std::span<const std::uint8_t> row, std::size_t x) const {
    if (bits_ == 24) return ink_of_colour(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    unsigned index = 0;
    unsigned top = 255;
    if (bits_ == 1) {
      index = (row[x / 8] >> (7 - x % 8)) & 1u;
      top = 1;
    } else if (bits_ == 4) {
      index = (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 0x0Fu;
      top = 15;
    } else {
      index = row[x];
    }
    if (3 * static_cast<std::size_t>(index) + 2 < table_.size()) {
      return ink_of_colour(table_[3 * index], table_[3 * index + 1], table_[3 * index + 2]);
    }
    return static_cast<std::uint8_t>(255u - index * 255u / top);
  }

 private:
  int bits_;
  const std::vector<std::uint8_t>& table_;
};

// Takes an image's decoded rows one by one, whatever their coding: counts them, keeps the
// first row's first bytes for the listing, keeps every row when asked, and samples the
// preview.
class ImageRowTaker {
 public:
  ImageRowTaker(ImageObject& image, const Command& command, const ObjectOptions& options, int pixel_bits)
      : image_(image), options_(options), pixel_ink_(pixel_bits, command.colour_table) {
    image_.row_bytes = pixel_bits == 24 ? 3 * static_cast<std::size_t>(std::max(image.width, 0))
                                        : image_row_bytes(image.format, static_cast<std::size_t>(image.width));
    if (options.preview == ObjectPreview::Picture) builder_.emplace(0, 0, image.width, image.height);
  }

  void take(std::span<const std::uint8_t> padded_row) {
    const auto row = padded_row.first(std::min(image_.row_bytes, padded_row.size()));
    if (image_.rows_decoded == 0) {
      const auto shown = static_cast<std::ptrdiff_t>(std::min(row.size(), kFirstRowBytes));
      image_.first_row.assign(row.begin(), row.begin() + shown);
    }
    image_.decoded_bytes += row.size();
    image_.nonzero_bytes += count_nonzero(row);
    if (options_.image_rows == ImageRows::Kept) image_.rows.emplace_back(row.begin(), row.end());
    const int y = static_cast<int>(image_.rows_decoded);
    if (builder_ && row.size() == image_.row_bytes && y % builder_->sample_step() == 0) {
      for (int x = 0; x < image_.width; x += builder_->sample_step()) {
        builder_->add_dot(x, y, pixel_ink_.ink(row, static_cast<std::size_t>(x)));
      }
    }
    ++image_.rows_decoded;
  }

  void finish(std::optional<Preview>& preview) {
    if (builder_) preview = builder_->finish();
  }

 private:
  ImageObject& image_;
  const ObjectOptions& options_;
  PixelInk pixel_ink_;
  std::optional<PreviewBuilder> builder_;
};

void decode_image_rows(const Command& command, ImageObject& image, ProblemSink& sink, ImageRowTaker& taker) {
  const RowShape shape = image_row_shape(image.coding, image.format, image.width, image.height);
  const RowRecordsDecoding decoded =
      decode_row_records(command.data, shape, [&taker](std::span<const std::uint8_t> row) { taker.take(row); });
  if (!decoded.ok()) {
    sink.data(decoded.problem_offset, decoded.problem);
  } else if (image.rows_decoded != static_cast<std::size_t>(image.height)) {
    sink.object("the data holds " + std::to_string(image.rows_decoded) + " row records for " +
                std::to_string(image.height) + " rows");
  }
}

void decode_block_codes(const Command& command, ImageObject& image, ProblemSink& sink, ImageRowTaker& taker) {
  if (command.data.empty()) {
    sink.object("block-coded data without its variant byte");
    return;
  }
  image.block_variant = command.data[0];
  const BlockImageDecoding decoded =
      decode_block_image(command.data, static_cast<std::size_t>(image.width), static_cast<std::size_t>(image.height),
                         [&taker](std::span<const std::uint8_t> row) { taker.take(row); });
  if (!decoded.ok()) sink.data(decoded.problem_offset, decoded.problem);
}

// The marker segments up to the scan, as the stream lays them out; the entropy-coded data
// after it is left to the decoder.
void summarise_jpeg(const Command& command, ImageObject& image, ProblemSink& sink) {
  const std::vector<std::uint8_t>& data = command.data;
  JpegSummary& jpeg = image.jpeg;
  jpeg.starts_with_soi = data.size() >= 2 && data[0] == kMarkerPrefix && data[1] == kStartOfImage;
  jpeg.ends_with_eoi = data.size() >= 4 && data[data.size() - 2] == kMarkerPrefix && data.back() == kEndOfImage;
  std::size_t pos = 2;
  while (jpeg.starts_with_soi && pos < data.size()) {
    if (data[pos] != kMarkerPrefix) {
      sink.data(pos, "byte " + hex_byte(data[pos]) + " where a marker should begin");
      break;
    }
    while (pos < data.size() && data[pos] == kMarkerPrefix) ++pos;
    if (pos >= data.size()) {
      sink.data(pos, "the data ends inside a marker");
      break;
    }
    const std::size_t marker_at = pos - 1;
    const std::uint8_t marker = data[pos++];
    if (marker == kEndOfImage) break;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // markers without a segment
    if (data.size() - pos < 2) {
      sink.data(marker_at, "the data ends inside the length of marker " + hex_byte(marker));
      break;
    }
    const std::size_t length = std::size_t{data[pos]} << 8 | data[pos + 1];
    if (length < 2 || length > data.size() - pos) {
      sink.data(marker_at, "marker " + hex_byte(marker) + " segment of " + std::to_string(length) + " bytes, " +
                               std::to_string(data.size() - pos) + " left");
      break;
    }
    ++jpeg.segments;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && length >= 8 && jpeg.frame_marker == 0) {
      jpeg.frame_marker = marker;
      jpeg.precision = data[pos + 2];
      jpeg.height = data[pos + 3] << 8 | data[pos + 4];
      jpeg.width = data[pos + 5] << 8 | data[pos + 6];
      jpeg.components = data[pos + 7];
    }
    pos += length;
    if (marker == kStartOfScan) {
      jpeg.scan_found = true;
      break;
    }
  }
  if (jpeg.frame_marker == 0) {
    sink.object("the JPEG data has no frame header");
  } else {
    if (jpeg.frame_marker != kBaselineFrame) {
      sink.object("a JPEG frame of kind " + hex_byte(jpeg.frame_marker) + " (the back end codes baseline frames, " +
                  hex_byte(kBaselineFrame) + ")");
    }
    if (jpeg.width != image.width || jpeg.height != image.height) {
      sink.object("the JPEG frame is " + std::to_string(jpeg.width) + " x " + std::to_string(jpeg.height) +
                  " pixels, the command says " + std::to_string(image.width) + " x " + std::to_string(image.height));
    }
  }
  if (!jpeg.scan_found) sink.object("the JPEG data has no scan");
  if (!jpeg.ends_with_eoi) sink.object("the JPEG data does not end with an end-of-image marker");
}

// A stream whose markers lead to a frame of the command's size and a scan is decoded (the
// decoder checks the size again as libjpeg reads it); its rows come out blue, green, red like
// the other 24-bit images.
void decode_jpeg(const Command& command, ImageObject& image, ProblemSink& sink, ImageRowTaker& taker) {
  summarise_jpeg(command, image, sink);
  const JpegSummary& jpeg = image.jpeg;
  if (jpeg.frame_marker == 0 || !jpeg.scan_found || jpeg.width != image.width || jpeg.height != image.height) return;
  const JpegDecoding decoded =
      decode_jpeg_image(command.data, static_cast<std::size_t>(image.width), static_cast<std::size_t>(image.height),
                        [&taker](std::span<const std::uint8_t> row) { taker.take(row); });
  if (decoded.width != 0 && !decoded.sampled_one_to_one) {
    sink.object("JPEG components sampled other than 1 x 1 (the back end samples every component 1 x 1)");
  }
  if (!decoded.ok()) sink.object(decoded.problem);
}

ImageObject decode_image(const Command& command, ProblemSink& sink, std::optional<Preview>& preview,
                         const ObjectOptions& options) {
  ImageObject image;
  image.format = static_cast<std::uint8_t>(field_value(command, "format"));
  image.bits_per_pixel = image_bits_per_pixel(image.format);
  image.width = field_value(command, "source_width");
  image.height = field_value(command, "source_height");
  image.colour_entries = command.colour_table.size() / 3;
  image.data_bytes = command.data.size();

  // JPEG and block-coded objects share their format bit; the data tells them apart.
  if (image.format & kFormatBlockOrJpeg) {
    const bool jpeg = command.data.size() >= 2 && command.data[0] == kMarkerPrefix && command.data[1] == kStartOfImage;
    image.coding = jpeg ? ImageCoding::Jpeg : ImageCoding::BlockCodec;
    if (image.bits_per_pixel != 24) {
      sink.object(std::string(image_coding_name(image.coding)) + " data with " +
                  std::to_string(image.bits_per_pixel) + "-bit pixels (24 expected)");
    }
  } else if (image.format & kFormatPlanar) {
    image.coding = ImageCoding::PlanarRows;
    if (image.bits_per_pixel != 24) {
      sink.object("planar rows of " + std::to_string(image.bits_per_pixel) +
                  "-bit pixels (24 expected); read as plain rows");
      image.coding = ImageCoding::Rows;
    }
  }

  // Block-coded and JPEG data always stand for 24-bit pixels.
  const bool rows = image.coding == ImageCoding::Rows || image.coding == ImageCoding::PlanarRows;
  ImageRowTaker taker(image, command, options, rows ? image.bits_per_pixel : 24);
  switch (image.coding) {
    case ImageCoding::Rows:
    case ImageCoding::PlanarRows:
      decode_image_rows(command, image, sink, taker);
      break;
    case ImageCoding::BlockCodec:
      decode_block_codes(command, image, sink, taker);
      break;
    case ImageCoding::Jpeg:
      decode_jpeg(command, image, sink, taker);
      break;
  }
  taker.finish(preview);
  return image;
}

}  // namespace

// ---- Exported functions -----------------------------------------------------------------

std::string_view image_coding_name(ImageCoding coding) {
  switch (coding) {
    case ImageCoding::Rows:
      return "row coder";
    case ImageCoding::PlanarRows:
      return "planar row coder";
    case ImageCoding::BlockCodec:
      return "block codec";
    case ImageCoding::Jpeg:
      return "JPEG";
  }
  return "image coding";
}

int image_bits_per_pixel(std::uint8_t format) {
  static constexpr int kBits[4] = {1, 4, 8, 24};
  return kBits[format & kFormatDepthMask];
}

std::size_t image_row_bytes(std::uint8_t format, std::size_t pixels) {
  switch (image_bits_per_pixel(format)) {
    case 1:
      return (pixels + 7) / 8;
    case 4:
      return (pixels + 1) / 2;
    case 8:
      return pixels;
    default:
      return 3 * pixels;
  }
}

RowShape image_row_shape(ImageCoding coding, std::uint8_t format, int width, int height) {
  RowShape shape;
  shape.max_rows = static_cast<std::size_t>(std::max(height, 0));
  if (coding == ImageCoding::PlanarRows) {
    shape.layout = RowLayout::Planar;
    shape.length = static_cast<std::size_t>(std::max(width, 0));
  } else {
    // Rows are coded from buffers padded to whole 16- or 32-bit words; the padding's zero
    // bytes are not coded.
    shape.layout = RowLayout::Plain;
    shape.length = (image_row_bytes(format, static_cast<std::size_t>(std::max(width, 0))) + 3) & ~std::size_t{3};
  }
  return shape;
}

bool is_object_command(const Command& command) {
  switch (command.opcode) {
    case 0x27:
    case 0x29:
    case 0x62:
    case 0x66:
      return true;
    default:
      return false;
  }
}

DecodedObject decode_object(const Command& command, int copy, const ObjectOptions& options) {
  DecodedObject out;
  ProblemSink sink(command, copy, out.problems);
  switch (command.opcode) {
    case 0x27:
      out.object = decode_spans(command, sink, out.preview, options);
      break;
    case 0x29:
      out.object = decode_image(command, sink, out.preview, options);
      break;
    case 0x62:
      out.object = decode_glyph(command, sink, out.preview, options);
      break;
    case 0x66:
      out.object = decode_pattern(command, sink, out.preview, options);
      break;
    default:
      break;
  }
  return out;
}

void FontTracker::see(const Command& command) {
  switch (command.opcode) {
    case 0x61:
    case 0x64: {
      if (rotations_.empty()) rotations_.assign(std::size_t{1} << 16, -1);
      const auto id = static_cast<std::size_t>(command.value("font_id").value_or(0)) & 0xFFFF;
      rotations_[id] = static_cast<std::int16_t>(command.value("rotation").value_or(0));
      break;
    }
    case 0x60:
      if (command.value("mode") == 1 && command.value("font_id") == 0) {
        if (!rotations_.empty()) std::fill(rotations_.begin(), rotations_.end(), std::int16_t{-1});
        selected_ = -1;
      } else if (command.value("mode") == 0) {
        selected_ = command.value("font_id").value_or(-1);
      }
      break;
    default:
      break;
  }
}

std::optional<int> FontTracker::selected_rotation() const {
  if (selected_ < 0 || rotations_.empty()) return std::nullopt;
  const std::int16_t rotation = rotations_[static_cast<std::size_t>(selected_) & 0xFFFF];
  if (rotation < 0 || rotation % 900 != 0) return std::nullopt;
  return rotation;
}

std::vector<Problem> check_objects(const Stream& stream) {
  std::vector<Problem> problems;
  for (std::size_t c = 0; c < stream.copies.size(); ++c) {
    FontTracker fonts;
    for (const Command& command : stream.copies[c].commands) {
      fonts.see(command);
      if (!is_object_command(command)) continue;
      ObjectOptions options;
      options.font_rotation = fonts.selected_rotation();
      DecodedObject decoded = decode_object(command, static_cast<int>(c), options);
      problems.insert(problems.end(), std::make_move_iterator(decoded.problems.begin()),
                      std::make_move_iterator(decoded.problems.end()));
    }
  }
  return problems;
}

}  // namespace qumoc
