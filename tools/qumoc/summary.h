// Whole-job summaries of a decoded stream: per copy its pages, the bands of each page, the
// objects defined and executed, the downloads and the printer cache traffic (object,
// font and pattern deletes).
//
// The summary is built as the commands go by and keeps a fixed amount per page and per
// copy; a capture of very many pages or copies lists the first ones and counts the rest.
// What breaks the stream's rules is a problem of the stream (structure.h), not a part of
// the summary.
#pragma once

#include "qumoc/decoder.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qumoc {

// Most pages listed per copy, and most copies listed.
inline constexpr std::size_t kSummaryPages = 500;
inline constexpr std::size_t kSummaryCopies = 50;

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
  std::size_t bytes = 0;       // as captured, from its page start to its page end
  std::size_t bands = 0;       // band ends
  std::int64_t first_band = 0;  // the index of its first and of its last band end
  std::int64_t last_band = 0;
  CommandCounts counts;
};

struct CopySummary {
  std::size_t raw_offset = 0;  // of its mode switch
  bool closed = false;
  bool aborted = false;        // an abort command was seen
  std::optional<std::string> document;  // from the job header
  std::optional<std::int64_t> copies;
  std::size_t bytes = 0;       // as captured, from its mode switch to its end
  std::size_t page_count = 0;
  std::vector<PageSummary> pages;  // the first kSummaryPages of them
  CommandCounts outside_pages;  // commands before the first page or between pages
  CommandCounts totals;
  std::size_t bands = 0;
};

struct JobSummary {
  std::size_t copy_count = 0;
  std::vector<CopySummary> copies;  // the first kSummaryCopies of them
};

// Builds the summary from the copies and commands as a decoder hands them on.
class SummaryBuilder {
 public:
  void copy_begins(std::size_t raw_offset);
  void command(const Command& command);
  // raw_end: one past the copy's last byte as captured.
  void copy_ends(bool closed, std::size_t raw_end);
  const JobSummary& summary() const { return summary_; }
  JobSummary take() { return std::move(summary_); }

 private:
  CommandCounts& counts() { return page_open_ ? page_.counts : copy_.outside_pages; }
  // raw_end: one past the page's last byte as captured.
  void close_page(std::size_t raw_end);

  JobSummary summary_;
  CopySummary copy_;
  PageSummary page_;
  bool page_open_ = false;
};

JobSummary summarise_stream(const Stream& stream);
std::string render_summary(const JobSummary& summary);
// One copy's part of the summary; index counts from 0.
std::string render_copy_summary(const CopySummary& copy, std::size_t index);

}  // namespace qumoc
