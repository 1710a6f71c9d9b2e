// Whole-job summaries of a decoded stream.
//
// The walk keeps, per copy, what the printer would hold: the objects defined since the
// last object delete, the fonts defined since the last font delete and the patterns
// downloaded since the last pattern delete. An execute or select of anything else is
// noted, since the printer would draw with something the stream never gave it.
#include "qumoc/summary.h"

#include <cstdio>
#include <set>
#include <string_view>

namespace qumoc {

namespace {

constexpr std::size_t kMaxNotes = 12;
constexpr std::size_t kListedBands = 16;

std::string at(std::size_t raw_offset) {
  char text[16];
  std::snprintf(text, sizeof text, "%08zx", raw_offset);
  return text;
}

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

bool is_drawing_command(std::uint8_t opcode) { return opcode >= 0x20 && opcode <= 0x26; }

class CopyWalker {
 public:
  explicit CopyWalker(const Copy& copy) {
    summary_.raw_offset = copy.raw_offset;
    summary_.closed = copy.closed;
    for (const Command& command : copy.commands) visit(command);
    if (pending_define_) note_define_without_shape(nullptr);
    close_page();
    for (const PageSummary& page : summary_.pages) {
      summary_.totals += page.counts;
      summary_.bands += page.bands.size();
    }
    summary_.totals += summary_.outside_pages;
    if (dropped_notes_ != 0) summary_.notes.push_back("... and " + plural(dropped_notes_, "more note", "more notes"));
  }

  CopySummary take() { return std::move(summary_); }

 private:
  void note(std::string text) {
    if (summary_.notes.size() < kMaxNotes) {
      summary_.notes.push_back(std::move(text));
    } else {
      ++dropped_notes_;
    }
  }

  CommandCounts& counts() { return page_open_ ? summary_.pages.back().counts : summary_.outside_pages; }

  std::string page_name() const { return "page " + std::to_string(summary_.pages.size()); }

  void close_page() {
    if (!page_open_) return;
    page_open_ = false;
    const PageSummary& page = summary_.pages.back();
    if (!page.ended) note(page_name() + " at " + at(page.raw_offset) + " has no page end");
    bool in_order = true;
    for (std::size_t i = 0; i < page.bands.size(); ++i) {
      in_order = in_order && page.bands[i] == static_cast<std::int64_t>(i);
    }
    if (!in_order) {
      std::string bands;
      for (std::size_t i = 0; i < page.bands.size() && i < kListedBands; ++i) {
        bands += " " + std::to_string(page.bands[i]);
      }
      if (page.bands.size() > kListedBands) bands += " ...";
      note(page_name() + " ends its bands out of order:" + bands);
    }
  }

  void note_define_without_shape(const Command* next) {
    note("define object " + std::to_string(pending_id_) + " at " + at(pending_at_) + " is followed by " +
         (next ? std::string(next->name) + " at " + at(next->raw_offset) : std::string("the end of the copy")) +
         ", not a shape or text command");
    pending_define_ = false;
  }

  void visit(const Command& command) {
    if (pending_define_) {
      if (is_drawing_command(command.opcode)) {
        pending_define_ = false;
      } else {
        note_define_without_shape(&command);
      }
    }
    const auto value = [&](std::string_view name) { return command.value(name).value_or(0); };
    switch (command.opcode) {
      case 0xD0:
        if (const Field* name = command.field("document_name")) summary_.document = name->text;
        summary_.copies = value("copies");
        break;
      case 0xD2: {
        close_page();
        PageSummary page;
        page.raw_offset = command.raw_offset;
        page.paper = value("paper");
        page.dpi = value("dpi_by_10") * 10;
        summary_.pages.push_back(std::move(page));
        page_open_ = true;
        break;
      }
      case 0xD4:
        if (page_open_) {
          summary_.pages.back().ended = true;
          close_page();
        } else {
          note("page end at " + at(command.raw_offset) + " without a page start");
        }
        break;
      case 0xD5:
        if (page_open_) {
          summary_.pages.back().bands.push_back(value("band"));
        } else {
          note("band end at " + at(command.raw_offset) + " outside a page");
        }
        break;
      case 0xD6:
        summary_.aborted = true;
        break;
      case 0x68:
        ++counts().objects_defined;
        defined_objects_.insert(value("id"));
        pending_define_ = true;
        pending_id_ = value("id");
        pending_at_ = command.raw_offset;
        break;
      case 0x69:
        ++counts().object_deletes;
        defined_objects_.clear();
        break;
      case 0x6A:
        ++counts().objects_executed;
        if (!defined_objects_.contains(value("id"))) {
          note("execute object " + std::to_string(value("id")) + " at " + at(command.raw_offset) +
               ": not defined since the copy began or the objects were last deleted");
        }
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
        defined_fonts_.insert(value("font_id"));
        break;
      case 0x62:
      case 0x65:
        ++counts().glyphs;
        break;
      case 0x60:
        if (value("mode") == 1 && value("font_id") == 0) {
          ++counts().font_deletes;
          defined_fonts_.clear();
        } else if (value("mode") == 0 && !defined_fonts_.contains(value("font_id"))) {
          note("font select " + std::to_string(value("font_id")) + " at " + at(command.raw_offset) +
               ": not defined since the copy began or the fonts were last deleted");
        }
        break;
      case 0x66:
        ++counts().patterns;
        downloaded_patterns_.insert(value("slot"));
        break;
      case 0x67:
        if (value("mode") == 1 && value("slot") == 0) {
          ++counts().pattern_deletes;
          downloaded_patterns_.clear();
        } else if (value("mode") == 0 && value("slot") != 0 && !downloaded_patterns_.contains(value("slot"))) {
          note("pattern select " + std::to_string(value("slot")) + " at " + at(command.raw_offset) +
               ": not downloaded since the copy began or the patterns were last deleted");
        }
        break;
      default:
        break;
    }
  }

  CopySummary summary_;
  bool page_open_ = false;
  bool pending_define_ = false;
  std::int64_t pending_id_ = 0;
  std::size_t pending_at_ = 0;
  std::size_t dropped_notes_ = 0;
  std::set<std::int64_t> defined_objects_;
  std::set<std::int64_t> defined_fonts_;
  std::set<std::int64_t> downloaded_patterns_;
};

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

std::string hex2(std::int64_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02llX", static_cast<unsigned long long>(value) & 0xFFu);
  return text;
}

}  // namespace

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

std::vector<CopySummary> summarise_stream(const Stream& stream) {
  std::vector<CopySummary> copies;
  for (const Copy& copy : stream.copies) copies.push_back(CopyWalker(copy).take());
  return copies;
}

std::string render_summary(const std::vector<CopySummary>& copies) {
  std::string out;
  if (copies.empty()) out += "no copies\n";
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const CopySummary& copy = copies[i];
    out += "copy " + std::to_string(i + 1) + " at " + at(copy.raw_offset) + ":";
    if (copy.document) {
      out += " \"";
      for (unsigned char c : *copy.document) out += (c >= 0x20 && c < 0x7F && c != '"') ? static_cast<char>(c) : '?';
      out += "\"";
    }
    if (copy.copies) out += " copies=" + std::to_string(*copy.copies);
    out += ", " + plural(copy.pages.size(), "page", "pages") + ", " + plural(copy.bands, "band", "bands");
    if (!copy.pages.empty()) {
      out += " (per page:";
      for (const PageSummary& page : copy.pages) out += " " + std::to_string(page.bands.size());
      out += ")";
    }
    out += copy.aborted ? ", aborted" : "";
    out += copy.closed ? ", closed\n" : ", not closed\n";
    for (std::size_t p = 0; p < copy.pages.size(); ++p) {
      const PageSummary& page = copy.pages[p];
      out += "  page " + std::to_string(p + 1) + " at " + at(page.raw_offset) + ": paper=" + hex2(page.paper) +
             " dpi=" + std::to_string(page.dpi) + ", " + plural(page.bands.size(), "band", "bands");
      if (!page.bands.empty()) {
        out += " (" + std::to_string(page.bands.front()) + ".." + std::to_string(page.bands.back()) + ")";
      }
      out += page.ended ? "\n" : ", no page end\n";
      out += render_counts(page.counts, "    ");
    }
    if (!copy.outside_pages.empty()) {
      out += "  outside pages:\n";
      out += render_counts(copy.outside_pages, "    ");
    }
    out += "  copy total:\n";
    out += render_counts(copy.totals, "    ");
    for (const std::string& text : copy.notes) out += "  note: " + text + "\n";
  }
  return out;
}

}  // namespace qumoc
