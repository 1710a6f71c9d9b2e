// Fuzz target of the QUMO-C stream decoder, its object layer (runs, patterns, image rows,
// JPEG and block-code summaries, pictures), the structure rules, the job summary and the
// listing at every detail. The streaming core is also fed the input in pieces of sizes the
// input chooses, and must list it exactly as the whole-stream decode does.
#include "qumoc/decoder.h"
#include "qumoc/listing.h"
#include "qumoc/objects.h"
#include "qumoc/stream_decoder.h"
#include "qumoc/summary.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace {

// Sums every byte of the results so that uninitialised or stale values are read.
std::size_t touch(const qumoc::Stream& stream) {
  std::size_t sum = 0;
  for (const qumoc::Copy& copy : stream.copies) {
    sum += copy.raw_offset + copy.raw_end + copy.closed;
    for (const qumoc::Command& command : copy.commands) {
      sum += command.opcode + command.offset + command.raw_offset + command.size;
      for (const qumoc::Field& field : command.fields) sum += static_cast<std::size_t>(field.value) + field.text.size();
      for (std::uint8_t b : command.data) sum += b;
      for (std::uint8_t b : command.colour_table) sum += b;
      for (const qumoc::Point& p : command.points) sum += static_cast<std::size_t>(p.x + p.y);
      for (std::uint16_t c : command.codes) sum += c;
    }
  }
  for (const qumoc::Problem& problem : stream.problems) {
    sum += problem.offset + problem.raw_offset + problem.message.size();
  }
  return sum;
}

std::size_t touch(const qumoc::DecodedObject& decoded) {
  std::size_t sum = static_cast<std::size_t>(decoded.kind());
  for (const qumoc::Problem& problem : decoded.problems) sum += problem.offset + problem.message.size();
  if (decoded.preview) {
    sum += static_cast<std::size_t>(decoded.preview->left + decoded.preview->top + decoded.preview->scale);
    for (const std::string& line : decoded.preview->lines) {
      for (char c : line) sum += static_cast<unsigned char>(c);
    }
  }
  if (const auto* glyph = std::get_if<qumoc::GlyphObject>(&decoded.object)) {
    sum += static_cast<std::size_t>(glyph->frame_width + glyph->frame_height + glyph->turned + glyph->sizes_exchanged) +
           glyph->runs.run_count;
  } else if (const auto* pattern = std::get_if<qumoc::PatternObject>(&decoded.object)) {
    for (std::uint8_t b : pattern->bytes) sum += b;
  } else if (const auto* image = std::get_if<qumoc::ImageObject>(&decoded.object)) {
    sum += image->rows_decoded + image->decoded_bytes + image->nonzero_bytes + image->jpeg.segments +
           static_cast<std::size_t>(image->block_variant + image->jpeg.width + image->jpeg.height);
    for (std::uint8_t b : image->first_row) sum += b;
    for (const auto& row : image->rows) {
      for (std::uint8_t b : row) sum += b;
    }
  } else if (const auto* spans = std::get_if<qumoc::SpansObject>(&decoded.object)) {
    sum += spans->runs.run_count + static_cast<std::size_t>(spans->runs.end_row);
  }
  return sum;
}

// The object layer with pictures and kept rows, the summary, and the listing at the detail
// the flags choose.
std::size_t read_objects(const qumoc::Stream& stream, std::uint8_t flags) {
  std::size_t sum = 0;
  for (const qumoc::Copy& copy : stream.copies) {
    qumoc::FontTracker fonts;
    for (const qumoc::Command& command : copy.commands) {
      fonts.see(command);
      if (!qumoc::is_object_command(command)) continue;
      // Rows are kept only for small data, as a test would; large images are counted.
      const qumoc::ObjectOptions options{
          (flags & 2) ? qumoc::ObjectPreview::Picture : qumoc::ObjectPreview::None,
          command.data.size() < 4096 ? qumoc::ImageRows::Kept : qumoc::ImageRows::Counted,
          (flags & 1) ? fonts.selected_rotation() : std::nullopt};
      sum += touch(qumoc::decode_object(command, 0, options));
    }
  }
  const qumoc::JobSummary summary = qumoc::summarise_stream(stream);
  sum += summary.copy_count;
  for (const qumoc::CopySummary& copy : summary.copies) {
    sum += copy.pages.size() + copy.page_count + copy.bands + copy.totals.objects_executed;
  }
  static constexpr qumoc::Detail kDetails[3] = {qumoc::Detail::Commands, qumoc::Detail::Objects,
                                                qumoc::Detail::Rasters};
  qumoc::ListingOptions options;
  options.detail = kDetails[(flags >> 2) % 3];
  options.commands = (flags & 0x20) == 0;
  options.summary = (flags & 0x40) != 0;
  options.check_objects = (flags & 0x80) != 0;
  const qumoc::Listing listing = qumoc::make_listing(stream, options);
  return sum + listing.text.size() + listing.problems;
}

// The streaming listing of the bytes fed in pieces of 1 to 64 bytes, the sizes taken in turn
// from the input itself, must equal the listing of the whole stream.
void check_pieces(std::span<const std::uint8_t> bytes, const qumoc::Stream& stream, std::uint8_t flags) {
  qumoc::ListingOptions options;
  options.summary = (flags & 0x40) != 0;
  options.check_objects = (flags & 0x80) != 0;
  std::string text;
  qumoc::ListingWriter writer(options, [&text](std::string_view part) { text += part; });
  qumoc::StreamDecoder decoder(writer);
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < bytes.size(); ++i) {
    const std::size_t piece = std::min<std::size_t>(bytes.size() - pos, 1 + bytes[i % bytes.size()] % 64);
    decoder.feed(bytes.subspan(pos, piece));
    pos += piece;
  }
  decoder.finish();
  const std::size_t problems = writer.finish();
  const qumoc::Listing whole = qumoc::make_listing(stream, options);
  if (problems != whole.problems || (problems <= qumoc::kListedProblems && text != whole.text)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Streams of a few hundred kilobytes already reach every path; larger ones only slow
  // the run down.
  constexpr std::size_t kMaxInput = 1 << 20;
  if (size > kMaxInput) return 0;
  const std::span<const std::uint8_t> bytes(data, size);

  // The first byte chooses a second view, so the command decoder is also reached without
  // the framing that most random inputs fail.
  const qumoc::Stream stream = qumoc::decode_stream(bytes);
  volatile std::size_t sink = touch(stream) + qumoc::render_listing(stream).size();
  // Framed streams all begin alike, so the flags come from the middle of the input.
  const auto flags = static_cast<std::uint8_t>(size == 0 ? 0 : data[size / 2] ^ size);
  sink = sink + read_objects(stream, flags);
  check_pieces(bytes, stream, flags);
  if (size > 0 && (data[0] & 1)) {
    std::vector<qumoc::Problem> problems;
    qumoc::Stream fragment;
    fragment.copies.push_back(qumoc::decode_commands(qumoc::unescape(bytes.subspan(1), &problems), problems));
    fragment.problems = std::move(problems);
    sink = sink + touch(fragment) + qumoc::render_listing(fragment).size() + read_objects(fragment, flags);
  }
  (void)sink;
  return 0;
}
