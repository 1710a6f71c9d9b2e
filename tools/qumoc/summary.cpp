// Whole-job summaries of a decoded stream, built command by command.
#include "qumoc/summary.h"

#include <cstdio>
#include <string_view>

namespace qumoc {

namespace {

// Band counts listed on a copy's line.
constexpr std::size_t kListedPageBands = 32;

// Prints the offset as at least eight zero-padded lowercase hex digits, so 0x1A0 gives "000001a0".
// The 24-byte buffer holds the 16 digits of any 64-bit value plus the terminator.
std::string at(std::size_t raw_offset) {
  char text[24];
  std::snprintf(text, sizeof text, "%08zx", raw_offset);
  return text;
}

// Uses the singular form only when n is exactly 1, so 0 gives "0 pages".
std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Produces three lines, each starting with indent: object traffic, downloads and cache deletes.
// The same layout is used for a page, for the commands outside pages and for a copy's totals.
std::string render_counts(const CommandCounts& c, std::string_view indent) {
  std::string out(indent);
  out += "objects: " + std::to_string(c.objects_defined) + " defined, " + std::to_string(c.objects_executed) +
         " executed; drawn at once: " + plural(c.spans, "spans", "spans") + ", " + plural(c.images, "image", "images") +
         "\n";
  out += indent;
  out += "downloads: " + plural(c.fonts_defined, "font", "fonts") + ", " + plural(c.glyphs, "glyph", "glyphs") + ", " +
         plural(c.patterns, "pattern", "patterns") + "\n";
  out += indent;
  out += "cache: " + plural(c.object_deletes, "object delete", "object deletes") + ", " +
         plural(c.font_deletes, "font delete", "font deletes") + ", " +
         plural(c.pattern_deletes, "pattern delete", "pattern deletes") + "\n";
  return out;
}

// Keeps only the low byte before printing, so 0x11F prints as "0x1F" and -1 prints as "0xFF".
std::string hex2(std::int64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02llX", static_cast<unsigned long long>(value) & 0xFFu);
  return text;
}

}  // namespace

// Writes a header line for the copy, then a block for each listed page, then a note for pages that
// were counted but not listed, then the counts outside pages if there are any, and finally the
// totals. Copies are numbered from 1 in the output.
std::string render_copy_summary(const CopySummary& copy, std::size_t index) {
  std::string out = "copy " + std::to_string(index + 1) + " at " + at(copy.raw_offset) + ":";
  if (copy.document) {
    out += " \"";
    // Any non-printable byte and any double quote become '?', so the name stays on one line and
    // its surrounding quotes stay unambiguous.
    for (unsigned char c : *copy.document) out += (c >= 0x20 && c < 0x7F && c != '"') ? static_cast<char>(c) : '?';
    out += "\"";
  }
  if (copy.copies) out += " copies=" + std::to_string(*copy.copies);
  out += ", " + plural(copy.page_count, "page", "pages") + ", " + plural(copy.bands, "band", "bands");
  if (!copy.pages.empty()) {
    out += " (per page:";
    // At most kListedPageBands (32) band counts go on this line, and never more than the pages
    // kept; the ellipsis appears whenever the copy has more than 32 pages.
    for (std::size_t p = 0; p < copy.pages.size() && p < kListedPageBands; ++p) {
      out += " " + std::to_string(copy.pages[p].bands);
    }
    if (copy.page_count > kListedPageBands) out += " ...";
    out += ")";
  }
  out += ", " + plural(copy.bytes, "byte", "bytes");
  out += copy.aborted ? ", aborted" : "";
  out += copy.closed ? ", closed\n" : ", not closed\n";
  for (std::size_t p = 0; p < copy.pages.size(); ++p) {
    const PageSummary& page = copy.pages[p];
    out += "  page " + std::to_string(p + 1) + " at " + at(page.raw_offset) + ": paper=" + hex2(page.paper) +
           " dpi=" + std::to_string(page.dpi) + ", " + plural(page.bands, "band", "bands");
    // The range is printed only when band ends were seen, because first_band and last_band stay 0
    // until then.
    if (page.bands != 0) out += " (" + std::to_string(page.first_band) + ".." + std::to_string(page.last_band) + ")";
    out += ", " + plural(page.bytes, "byte", "bytes");
    out += page.ended ? "\n" : ", no page end\n";
    out += render_counts(page.counts, "    ");
  }
  // page_count counts every page start, while pages keeps at most kSummaryPages of them. The pages
  // that were not kept are still in totals, because close_page adds their counts before deciding
  // whether to store the page.
  if (copy.page_count > copy.pages.size()) {
    out += "  ... and " + plural(copy.page_count - copy.pages.size(), "more page", "more pages") +
           ", counted in the copy's total\n";
  }
  if (!copy.outside_pages.empty()) {
    out += "  outside pages:\n";
    out += render_counts(copy.outside_pages, "    ");
  }
  out += "  copy total:\n";
  out += render_counts(copy.totals, "    ");
  return out;
}

// ---- Exported functions -----------------------------------------------------------------

CommandCounts& CommandCounts::operator+=(const CommandCounts& o) {
  objects_defined += o.objects_defined;
  objects_executed += o.objects_executed;
  spans += o.spans;
  images += o.images;
  fonts_defined += o.fonts_defined;
  glyphs += o.glyphs;
  patterns += o.patterns;
  object_deletes += o.object_deletes;
  font_deletes += o.font_deletes;
  pattern_deletes += o.pattern_deletes;
  return *this;
}

bool CommandCounts::empty() const {
  return objects_defined + objects_executed + spans + images + fonts_defined + glyphs + patterns + object_deletes +
             font_deletes + pattern_deletes ==
         0;
}

// With page_open_ false, any command that comes before the first page start is counted under
// outside_pages.
void SummaryBuilder::copy_begins(std::size_t raw_offset) {
  copy_ = CopySummary{};
  copy_.raw_offset = raw_offset;
  page_open_ = false;
}

// Does nothing when no page is open, which lets page starts and copy ends call it without checking
// first. The byte count is clamped at 0 when raw_end lies before the page start; for example, a
// start at 0x100 and an end at 0x180 give 128 bytes.
void SummaryBuilder::close_page(std::size_t raw_end) {
  if (!page_open_) return;
  page_open_ = false;
  page_.bytes = raw_end > page_.raw_offset ? raw_end - page_.raw_offset : 0;
  copy_.totals += page_.counts;
  copy_.bands += page_.bands;
  if (copy_.pages.size() < kSummaryPages) copy_.pages.push_back(page_);
}

void SummaryBuilder::command(const Command& command) {
  // A field that is missing reads as 0.
  const auto value = [&](std::string_view name) { return command.value(name).value_or(0); };
  switch (command.opcode) {
    case 0xD0:
      if (const Field* name = command.field("document_name")) copy_.document = name->text;
      // copies is always set after a job header, to 0 when the header has no copies field.
      copy_.copies = value("copies");
      break;
    case 0xD2:
      // A page start also closes a page that is still open, ending it at the new page's offset;
      // that earlier page keeps ended false and renders as "no page end".
      close_page(command.raw_offset);
      page_ = PageSummary{};
      page_.raw_offset = command.raw_offset;
      page_.paper = value("paper");
      // The dpi_by_10 field is multiplied by 10, so a field value of 60 gives 600.
      page_.dpi = value("dpi_by_10") * 10;
      page_open_ = true;
      ++copy_.page_count;
      break;
    case 0xD4:
      if (page_open_) {
        page_.ended = true;
        // A page end with no open page changes nothing. The end offset includes the page-end
        // command's own bytes.
        close_page(command.raw_offset + command.size);
      }
      break;
    case 0xD5:
      if (page_open_) {
        // Band ends outside a page are ignored. first_band comes from the first band end of the
        // page, and last_band is overwritten by each later one.
        if (page_.bands == 0) page_.first_band = value("band");
        page_.last_band = value("band");
        ++page_.bands;
      }
      break;
    case 0xD6:
      copy_.aborted = true;
      break;
    // From here on, each count goes to the open page, or to outside_pages when no page is open
    // (see counts()).
    case 0x68:
      ++counts().objects_defined;
      break;
    case 0x69:
      ++counts().object_deletes;
      break;
    case 0x6A:
      ++counts().objects_executed;
      break;
    case 0x27:
      ++counts().spans;
      break;
    case 0x29:
      ++counts().images;
      break;
    case 0x61:
    case 0x64:
      ++counts().fonts_defined;
      break;
    case 0x62:
    case 0x65:
      ++counts().glyphs;
      break;
    case 0x60:
      // Only a delete of all fonts (mode 1 with font 0) is counted; other 0x60 commands are not
      // counted anywhere.
      if (value("mode") == 1 && value("font_id") == 0) ++counts().font_deletes;
      break;
    case 0x66:
      ++counts().patterns;
      break;
    case 0x67:
      if (value("mode") == 1 && value("slot") == 0) ++counts().pattern_deletes;
      break;
    default:
      break;
  }
}

// Closes a page left open without marking it ended, then adds the counts outside pages to the
// totals, which already hold every page's counts. copy_count counts every copy, but only the first
// kSummaryCopies are kept. copy_ is reset after the move so that the next copy starts from empty
// state.
void SummaryBuilder::copy_ends(bool closed, std::size_t raw_end) {
  close_page(raw_end);
  copy_.closed = closed;
  copy_.bytes = raw_end > copy_.raw_offset ? raw_end - copy_.raw_offset : 0;
  copy_.totals += copy_.outside_pages;
  ++summary_.copy_count;
  if (summary_.copies.size() < kSummaryCopies) summary_.copies.push_back(std::move(copy_));
  copy_ = CopySummary{};
}

// For each copy, calls copy_begins, then command for each command, then copy_ends, which is the
// order SummaryBuilder expects.
JobSummary summarise_stream(const Stream& stream) {
  SummaryBuilder builder;
  for (const Copy& copy : stream.copies) {
    builder.copy_begins(copy.raw_offset);
    for (const Command& command : copy.commands) builder.command(command);
    builder.copy_ends(copy.closed, copy.raw_end);
  }
  return builder.take();
}

std::string render_summary(const JobSummary& summary) {
  std::string out;
  // "no copies" is printed only when no copy was counted at all.
  if (summary.copy_count == 0) out += "no copies\n";
  for (std::size_t i = 0; i < summary.copies.size(); ++i) out += render_copy_summary(summary.copies[i], i);
  if (summary.copy_count > summary.copies.size()) {
    out += "... and " + plural(summary.copy_count - summary.copies.size(), "more copy", "more copies") + "\n";
  }
  return out;
}

}  // namespace qumoc
