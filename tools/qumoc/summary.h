// Whole-job summaries of a decoded stream: per copy its pages, the bands of each page, the
// objects defined and executed, the downloads and the printer cache traffic (object,
// font and pattern deletes), with notes on what the printer could not follow.
#pragma once

#include "qumoc/decoder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qumoc {

struct CommandCounts {
  std::size_t objects_defined = 0;   // 0x68
  std::size_t objects_executed = 0;  // 0x6A
  std::size_t spans = 0;             // 0x27, drawn at once
  std::size_t images = 0;            // 0x29, drawn at once
  std::size_t fonts_defined = 0;     // 0x61 and 0x64
  std::size_t glyphs = 0;            // 0x62 and 0x65
  std::size_t patterns = 0;          // 0x66
  std::size_t object_deletes = 0;    // 0x69
  std::size_t font_deletes = 0;      // 0x60 with font 0 and mode 1
  std::size_t pattern_deletes = 0;   // 0x67 with slot 0 and mode 1

  CommandCounts& operator+=(const CommandCounts& other);
  bool empty() const;
};

struct PageSummary {
  std::size_t raw_offset = 0;  // of its page start
  std::int64_t paper = 0;      // printer paper code
  std::int64_t dpi = 0;
  bool ended = false;          // closed by a page end
  std::vector<std::int64_t> bands;  // band indices in stream order
  CommandCounts counts;
};

struct CopySummary {
  std::size_t raw_offset = 0;  // of its mode switch
  bool closed = false;
  bool aborted = false;        // an abort command was seen
  std::optional<std::string> document;  // from the job header
  std::optional<std::int64_t> copies;
  std::vector<PageSummary> pages;
  CommandCounts outside_pages;  // commands before the first page or between pages
  CommandCounts totals;
  std::size_t bands = 0;
  // What the printer could not follow: a page without its end, bands out of order, an
  // object executed, a font or a pattern selected that this copy has not defined.
  std::vector<std::string> notes;
};

std::vector<CopySummary> summarise_stream(const Stream& stream);
std::string render_summary(const std::vector<CopySummary>& copies);

}  // namespace qumoc
