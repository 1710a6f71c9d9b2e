// The listing of a decoded stream at a chosen detail: one line per command, optionally
// with each object's decoded data and its ASCII picture under it, the problems, and a
// whole-job summary.
//
// The listing is written as the stream is decoded (ListingWriter is a consumer of the
// streaming decoder), so that a capture of any size is listed in the memory of its largest
// command: text goes out line by line, objects are decoded one at a time, and only the
// problems (at most kListedProblems of them) and the summary wait for the end.
#pragma once

#include "qumoc/decoder.h"
#include "qumoc/objects.h"
#include "qumoc/stream_decoder.h"
#include "qumoc/summary.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qumoc {

enum class Detail : std::uint8_t {
  Commands,  // one line per command
  Objects,   // and under each object command its decoded runs, pattern or image rows
  Rasters,   // and the ASCII pictures of glyphs, spans, patterns and images
};

struct ListingOptions {
  Detail detail = Detail::Commands;
  bool commands = true;        // list the copies and their commands
  bool summary = false;        // add the whole-job summary
  // Read every object's data for problems also when the detail does not show it.
  bool check_objects = false;
};

// Most problems a listing shows; the others are counted.
inline constexpr std::size_t kListedProblems = 1000;

struct Listing {
  std::string text;
  std::size_t problems = 0;  // of the stream and, when read, of the objects' data
};

class ListingWriter : public StreamConsumer {
 public:
  using Write = std::function<void(std::string_view text)>;
  ListingWriter(const ListingOptions& options, Write write);

  void copy_begins(const CopyStart& start) override;
  void command(const Command& command, int copy) override;
  void copy_ends(const CopyEnd& end) override;
  void problem(const Problem& problem) override;

  // Writes the problems and the summary once the stream has ended; returns the number of
  // problems found.
  std::size_t finish();

 private:
  ListingOptions options_;
  Write write_;
  bool show_objects_ = false;
  bool read_objects_ = false;
  std::size_t copies_ = 0;
  FontTracker fonts_;
  std::vector<Problem> problems_;  // the first kListedProblems
  std::size_t problem_count_ = 0;
  std::optional<SummaryBuilder> summary_;
};

Listing make_listing(const Stream& stream, const ListingOptions& options);

}  // namespace qumoc
