// The text listing of a decoded stream: one line per command, the decoded data of the
// objects under their commands when asked for, the problems, and the job summary.
#include "qumoc/listing.h"

#include "qumoc/attributes.h"
#include "qumoc/block_decoder.h"
#include "qumoc/decoder.h"
#include "qumoc/objects.h"
#include "qumoc/summary.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <variant>

namespace qumoc {

namespace {

// Long data is cut in the listing; the decoded records keep all of it.
constexpr std::size_t kListedBytes = 16;
constexpr std::size_t kListedPoints = 16;
constexpr std::size_t kListedCodes = 16;
constexpr std::size_t kListedRunRows = 16;
constexpr std::size_t kListedRuns = 12;
constexpr std::size_t kListedColours = 4;

// Object details stand under the command's name.
constexpr std::string_view kDetailIndent = "              ";

// Measures the text with a null buffer first, then writes into a string one byte longer so
// snprintf has room for its closing NUL, and trims that NUL off; a formatting error or an empty
// result gives an empty string.
std::string format(const char* pattern, auto... values) {
  const int length = std::snprintf(nullptr, 0, pattern, values...);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), pattern, values...);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Backslash-escapes quotes and backslashes, keeps printable ASCII as it is, and writes every other
// byte as two hex digits, so a tab inside a document name lists as \x09.
std::string quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += format("\\x%02X", c);
    }
  }
  return out + "\"";
}

std::string render_field(const Field& field) {
  std::string out(field.name);
  out += '=';
  switch (field.format) {
    case FieldFormat::Decimal:
      out += std::to_string(field.value);
      break;
    case FieldFormat::Hex:
      // hex_digits is a minimum width: a value of 0x1A with 4 digits lists as 0x001A, and a wider
      // value simply prints more digits.
      out += format("0x%0*llX", field.hex_digits, static_cast<unsigned long long>(field.value));
      break;
    case FieldFormat::Text:
      out += quote(field.text);
      break;
  }
  return out;
}

std::string render_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  // Only the first kListedBytes bytes are shown; a trailing " ..." without a count marks that more
  // exist.
  for (std::size_t i = 0; i < bytes.size() && i < kListedBytes; ++i) out += format(" %02X", bytes[i]);
  if (bytes.size() > kListedBytes) out += " ...";
  return out;
}

std::string render_point(const Point& p) { return format(" (%d,%d)", p.x, p.y); }

std::string render_points(const std::vector<Point>& points) {
  std::string out = " points:";
  for (std::size_t i = 0; i < points.size() && i < kListedPoints; ++i) out += render_point(points[i]);
  // Unlike bytes and codes, points that are cut say how many were left out.
  if (points.size() > kListedPoints) out += format(" ... (%zu more)", points.size() - kListedPoints);
  return out;
}

// The start point, then each segment as "line" or "curve" with its points.
std::string render_path(const Command& command) {
  // Each segment takes points from one running index: the first point is the start, a line takes
  // one more and a curve three. So 1 start point and segments {1, 0} use 1 + 3 + 1 = 5 points.
  std::string out = " path:";
  std::size_t point = 0;
  if (point < command.points.size()) out += render_point(command.points[point++]);
  for (std::size_t s = 0; s < command.segment_types.size(); ++s) {
    if (s == kListedPoints) {
      out += format(" ... (%zu more segments)", command.segment_types.size() - s);
      break;
    }
    // Any segment type other than 1 is listed as a line.
    const bool curve = command.segment_types[s] == 1;
    out += curve ? " curve" : " line";
    // If the points run out before the segments do, the remaining segments are listed without
    // their points rather than reading past the vector.
    for (int i = 0; i < (curve ? 3 : 1) && point < command.points.size(); ++i) {
      out += render_point(command.points[point++]);
    }
  }
  return out;
}

std::string render_codes(const std::vector<std::uint16_t>& codes) {
  std::string out = " codes:";
  for (std::size_t i = 0; i < codes.size() && i < kListedCodes; ++i) out += format(" %04X", codes[i]);
  if (codes.size() > kListedCodes) out += " ...";
  return out;
}

std::string render_problem(const Problem& problem) {
  // The raw offset leads in eight hex digits, as in command lines, so problems line up with the
  // commands they concern; the copy number is shown one-based.
  std::string out = format("  %08zx  ", problem.raw_offset);
  out += std::string(problem_kind_name(problem.kind)) + ": " + problem.message;
  out += format(" (unescaped offset %zu", problem.offset);
  out += problem.copy >= 0 ? format(", copy %d)\n", problem.copy + 1) : std::string(")\n");
  return out;
}

// ---- Object details ----------------------------------------------------------------------

std::string detail_line(const std::string& text) { return std::string(kDetailIndent) + text + "\n"; }

// Picks the word by the count, e.g. plural(1, "row", "rows") gives "1 row" and a count of 0 gives
// "0 rows".
std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The rows of a run list, a few runs each: "row 12: 3..7 10..10".
std::string render_run_rows(const DecodedRuns& runs) {
  std::string out;
  for (std::size_t r = 0; r < runs.rows.size(); ++r) {
    // At most kListedRunRows rows, each with at most kListedRuns runs; both cuts state how many
    // were dropped.
    if (r == kListedRunRows) {
      out += detail_line(format("... (%zu more rows)", runs.rows.size() - r));
      break;
    }
    const RunRow& row = runs.rows[r];
    std::string line = format("row %d:", row.y);
    for (std::size_t i = 0; i < row.runs.size(); ++i) {
      if (i == kListedRuns) {
        line += format(" ... (%zu more runs)", row.runs.size() - i);
        break;
      }
      line += format(" %d..%d", row.runs[i].x0, row.runs[i].x1);
    }
    out += detail_line(line);
  }
  return out;
}

std::string render_runs_summary(const DecodedRuns& runs) {
  std::string line = "runs: " + plural(runs.rows.size(), "row", "rows") + " with runs, " +
                     plural(runs.run_count, "run", "runs");
  // The walked row range and the dot bounds are shown only when the run decoder recorded them.
  if (runs.started) line += format(", rows %d..%d walked", runs.first_row, runs.end_row);
  if (runs.bounds) {
    line += format(", dots (%d,%d)..(%d,%d)", runs.bounds->left, runs.bounds->top, runs.bounds->right,
                   runs.bounds->bottom);
  }
  return detail_line(line);
}

std::string render_preview(const Preview& preview) {
  std::string out;
  if (preview.lines.empty()) return detail_line("picture: nothing to show");
  std::string title = format("picture of (%d,%d)..(%d,%d)", preview.left, preview.top,
                             preview.left + preview.width - 1, preview.top + preview.height - 1);
  if (preview.scale > 1) title += format(", one character for %d x %d", preview.scale, preview.scale);
  out += detail_line(title + ":");
  for (const std::string& line : preview.lines) out += detail_line("  " + line);
  return out;
}

// total is passed apart from bytes because the " ..." mark follows the declared length, while only
// bytes that are actually present are printed.
std::string render_byte_list(std::span<const std::uint8_t> bytes, std::size_t total) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < kListedBytes; ++i) out += format(" %02X", bytes[i]);
  if (total > kListedBytes) out += " ...";
  return out;
}

std::string render_pattern(const PatternObject& pattern) {
  std::string line = format("pattern slot %d: %d x %d dots, %d bit%s: %zu bytes from %zu code bytes", pattern.slot,
                            pattern.size, pattern.size, pattern.bits_per_dot, pattern.bits_per_dot == 1 ? "" : "s",
                            pattern.bytes.size(), pattern.code_bytes);
  // One-bit patterns count the set dots most significant bit first, stopping at size x size dots
  // or at the end of the bytes, whichever comes first. An 8 x 8 pattern has 64 dots in 8 bytes.
  const std::size_t dots = static_cast<std::size_t>(pattern.size) * static_cast<std::size_t>(pattern.size);
  if (pattern.bits_per_dot == 1) {
    std::size_t set = 0;
    for (std::size_t i = 0; i < dots && i / 8 < pattern.bytes.size(); ++i) {
      set += (pattern.bytes[i / 8] >> (7 - i % 8)) & 1u;
    }
    line += format(", %zu of %zu dots set", set, dots);
    std::string out = detail_line(line);
    out += detail_line("bytes:" + render_byte_list(pattern.bytes, pattern.bytes.size()));
    return out;
  }
  std::map<std::uint32_t, std::size_t> colours;
  // Other depths are read as three bytes per dot, packed into one 24-bit key in data order, and
  // counted per distinct key.
  for (std::size_t i = 0; i < dots && 3 * i + 2 < pattern.bytes.size(); ++i) {
    ++colours[std::uint32_t{pattern.bytes[3 * i]} << 16 | std::uint32_t{pattern.bytes[3 * i + 1]} << 8 |
              pattern.bytes[3 * i + 2]];
  }
  std::vector<std::pair<std::uint32_t, std::size_t>> by_count(colours.begin(), colours.end());
  // Most frequent colours come first; because the sort is stable and the map is ordered by key,
  // colours with equal counts stay in ascending key order.
  std::stable_sort(by_count.begin(), by_count.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  line += ", " + plural(colours.size(), "colour", "colours") + " (bytes in data order):";
  for (std::size_t i = 0; i < by_count.size() && i < kListedColours; ++i) {
    line += format(" %06X x %zu", by_count[i].first, by_count[i].second);
  }
  if (by_count.size() > kListedColours) line += " ...";
  return detail_line(line);
}

std::string render_image(const ImageObject& image) {
  std::string line = format("image %d x %d pixels, %d bit%s, ", image.width, image.height, image.bits_per_pixel,
                            image.bits_per_pixel == 1 ? "" : "s");
  line += std::string(image_coding_name(image.coding));
  if (image.format & kFormatDeviceValues) line += ", device values";
  if (image.format & kFormatModeBit6) line += ", mode bit 0x40";
  if (image.format & kFormatModeBit0) line += ", mode bit 0x80";
  std::string out;
  const std::string rows = format("%zu of %d rows, %zu bytes a row, %zu bytes (%zu not zero)", image.rows_decoded,
                                  image.height, image.row_bytes, image.decoded_bytes, image.nonzero_bytes);
  switch (image.coding) {
    case ImageCoding::Rows:
    case ImageCoding::PlanarRows:
      out += detail_line(line + ": " + rows + format(" from %zu data bytes", image.data_bytes));
      break;
    case ImageCoding::BlockCodec: {
      // The variant is checked against 1..4 before it is cast, so any other value lists as
      // "unknown" instead of being looked up by name.
      const bool known = image.block_variant >= 1 && image.block_variant <= 4;
      const std::string variant =
          known ? std::string(block_variant_name(static_cast<BlockVariant>(image.block_variant))) : "unknown";
      out += detail_line(line + format(": variant %d (%s), ", image.block_variant, variant.c_str()) + rows +
                         format(" from %zu data bytes", image.data_bytes));
      break;
    }
    case ImageCoding::Jpeg: {
      const JpegSummary& jpeg = image.jpeg;
      line += format(": %zu bytes", image.data_bytes);
      // A frame marker of zero means no frame header was found, so the frame's sizes are left out.
      if (jpeg.frame_marker != 0) {
        line += format(", frame %02X of %d x %d, %d-bit, %d components", jpeg.frame_marker, jpeg.width, jpeg.height,
                       jpeg.precision, jpeg.components);
      }
      line += format(", %zu segments before the scan", jpeg.segments);
      line += jpeg.ends_with_eoi ? ", ends with EOI" : ", no EOI at the end";
      out += detail_line(line);
      out += detail_line("decoded: " + rows);
      break;
    }
  }
  // The first row is shown only when at least one row was decoded; row_bytes as the total makes "
  // ..." appear whenever the row is longer than kListedBytes.
  if (image.rows_decoded != 0) out += detail_line("first row:" + render_byte_list(image.first_row, image.row_bytes));
  return out;
}

std::string render_colour_table(const std::vector<std::uint8_t>& table) {
  if (table.empty()) return {};
  // Entries are whole triples, so a trailing one or two bytes count toward no entry and are not
  // printed.
  std::string line = "colour table: " + plural(table.size() / 3, "entry", "entries") + " (bytes in data order):";
  for (std::size_t i = 0; i + 2 < table.size() && i / 3 < kListedColours; i += 3) {
    line += format(" %02X%02X%02X", table[i], table[i + 1], table[i + 2]);
  }
  if (table.size() / 3 > kListedColours) line += " ...";
  return detail_line(line);
}

std::string render_object(const DecodedObject& decoded, const Command& command) {
  std::string out;
  // Spans, glyphs, patterns and images each get their own lines; any other object shows only its
  // preview and its problems.
  if (const auto* spans = std::get_if<SpansObject>(&decoded.object)) {
    out += render_runs_summary(spans->runs);
    out += render_run_rows(spans->runs);
  } else if (const auto* glyph = std::get_if<GlyphObject>(&decoded.object)) {
    std::string line = format("glyph %04X: bitmap %d x %d, coded %d x %d", glyph->code, glyph->bitmap_width,
                              glyph->bitmap_height, glyph->frame_width, glyph->frame_height);
    if (glyph->sizes_exchanged) line += " (sizes exchanged)";
    if (glyph->turned) line += " (turned a quarter)";
    out += detail_line(line);
    out += render_runs_summary(glyph->runs);
    out += render_run_rows(glyph->runs);
  } else if (const auto* pattern = std::get_if<PatternObject>(&decoded.object)) {
    out += render_pattern(*pattern);
  } else if (const auto* image = std::get_if<ImageObject>(&decoded.object)) {
    out += render_image(*image);
    out += render_colour_table(command.colour_table);
  }
  if (decoded.preview) out += render_preview(*decoded.preview);
  for (const Problem& problem : decoded.problems) out += detail_line("! " + problem.message);
  return out;
}

}  // namespace

// ---- Exported functions -----------------------------------------------------------------

std::string render_command(const Command& command) {
  // How the interpreted data is shown depends on the opcode: 0x26 as a path with segments, 0x25 as
  // points. Codes are shown only when no operand is named "code", and the raw data dump is used
  // only when nothing more specific applies and the opcode is not 0x24.
  std::string line = format("%02X ", command.opcode) + std::string(command.name);
  if (!command.fields.empty()) line += ':';
  for (const Field& field : command.fields) {
    line += ' ';
    line += render_field(field);
  }
  if (command.opcode == 0x26) {
    line += render_path(command);
  } else if (command.opcode == 0x25) {
    line += render_points(command.points);
  } else if (!command.codes.empty() && command.field("code") == nullptr) {
    line += render_codes(command.codes);
  } else if (!command.data.empty() && command.codes.empty() && command.opcode != 0x24) {
    line += format(" data[%zu]:", command.data.size());
    line += render_bytes(command.data);
  }
  return line;
}

// Uses default ListingOptions and drops the problem count.
std::string render_listing(const Stream& stream) { return make_listing(stream, {}).text; }

ListingWriter::ListingWriter(const ListingOptions& options, Write write)
    : options_(options), write_(std::move(write)) {
  // Object details are shown only when commands are listed and the detail level goes beyond
  // commands; with check_objects the objects are still decoded so that their problems are counted
  // even when nothing is shown.
  show_objects_ = options.commands && options.detail != Detail::Commands;
  read_objects_ = show_objects_ || options.check_objects;
  if (options.summary) summary_.emplace();
}

void ListingWriter::copy_begins(const CopyStart& start) {
  ++copies_;
  // Font state starts fresh with each copy, so a rotation selected in one copy is never applied to
  // the glyphs of the next.
  fonts_ = FontTracker{};
  if (options_.commands) write_(format("copy %d: mode switch at %08zx\n", start.copy + 1, start.raw_offset));
  if (summary_) summary_->copy_begins(start.raw_offset);
}

void ListingWriter::command(const Command& command, int copy) {
  // The tracker sees the command before its object is decoded, so selected_rotation reflects every
  // command up to and including this one.
  fonts_.see(command);
  if (summary_) summary_->command(command);
  std::string out;
  if (options_.commands) {
    out += format("  %08zx  ", command.raw_offset);
    out += render_command(command);
    out += '\n';
    // The job header's and the page starts' attribute bytes, item by item.
    if (show_objects_ && (command.opcode == 0xD0 || command.opcode == 0xD2)) {
      out += render_attributes(command.opcode == 0xD0 ? decode_job_attributes(command.data)
                                                      : decode_page_attributes(command.data),
                               std::string(kDetailIndent) + "attribute ");
    }
  }
  if (read_objects_ && is_object_command(command)) {
    ObjectOptions object_options;
    object_options.preview =
        show_objects_ && options_.detail == Detail::Rasters ? ObjectPreview::Picture : ObjectPreview::None;
    object_options.font_rotation = fonts_.selected_rotation();
    const DecodedObject decoded = decode_object(command, copy, object_options);
    if (show_objects_) out += render_object(decoded, command);
    // Object problems join the problem list whether or not the object itself is shown.
    for (const Problem& p : decoded.problems) problem(p);
  }
  // Nothing is written for a command that produced no text, e.g. when commands are not listed.
  if (!out.empty()) write_(out);
}

void ListingWriter::copy_ends(const CopyEnd& end) {
  if (options_.commands) {
    std::string line = format("copy %d: %zu command%s, ", end.copy + 1, end.commands, end.commands == 1 ? "" : "s");
    // raw_end is one past the closing 0x04, so raw_end - 1 is the offset of that byte.
    line += end.closed ? format("closed at %08zx\n", end.raw_end - 1) : std::string("not closed\n");
    write_(line);
  }
  if (summary_) summary_->copy_ends(end.closed, end.raw_end);
}

void ListingWriter::problem(const Problem& problem) {
  ++problem_count_;
  // Every problem is counted, but only the first kListedProblems to arrive are kept for the
  // listing.
  if (problems_.size() < kListedProblems) problems_.push_back(problem);
}

std::size_t ListingWriter::finish() {
  if (options_.commands && copies_ == 0) write_("no copies\n");
  // The kept problems are printed in raw offset order; the stable sort keeps the arrival order of
  // problems at the same offset, so the stream's own problems stay ahead of object problems found
  // at that offset.
  std::stable_sort(problems_.begin(), problems_.end(),
                   [](const Problem& a, const Problem& b) { return a.raw_offset < b.raw_offset; });
  if (problem_count_ != 0) {
    write_(std::to_string(problem_count_) + (problem_count_ == 1 ? " problem\n" : " problems\n"));
    for (const Problem& p : problems_) write_(render_problem(p));
    // The header gives the full count, and the difference from the kept problems is reported as
    // not listed.
    if (problem_count_ > problems_.size()) {
      write_(format("  ... and %zu more (not listed)\n", problem_count_ - problems_.size()));
    }
  }
  if (summary_) {
    const JobSummary& summary = summary_->summary();
    if (summary.copy_count == 0) write_("no copies\n");
    for (std::size_t i = 0; i < summary.copies.size(); ++i) write_(render_copy_summary(summary.copies[i], i));
    // The summary may hold fewer copies than it counted; the rest are reported only by their
    // number.
    if (summary.copy_count > summary.copies.size()) {
      write_(format("... and %zu more copies\n", summary.copy_count - summary.copies.size()));
    }
  }
  // Returns the total number of problems, listed or not.
  return problem_count_;
}

Listing make_listing(const Stream& stream, const ListingOptions& options) {
  Listing listing;
  ListingWriter writer(options, [&listing](std::string_view text) { listing.text += text; });
  // The stream's problems are fed in before any copy is replayed, so they arrive ahead of the
  // object problems found while replaying.
  for (const Problem& p : stream.problems) writer.problem(p);
  for (std::size_t i = 0; i < stream.copies.size(); ++i) {
    const Copy& copy = stream.copies[i];
    const int index = static_cast<int>(i);
    writer.copy_begins(CopyStart{index, copy.raw_offset});
    for (const Command& command : copy.commands) writer.command(command, index);
    // The commands are replayed through the same begin, command and end calls that the writer
    // takes from a stream decoded in pieces, so both paths produce the same text.
    writer.copy_ends(CopyEnd{index, copy.raw_offset, copy.raw_end, copy.closed, copy.commands.size()});
  }
  listing.problems = writer.finish();
  return listing;
}

}  // namespace qumoc
