// The listing of a decoded stream at a chosen detail: one line per command, optionally
// with each object's decoded data and its ASCII picture under it, and a whole-job summary.
#pragma once

#include "qumoc/decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>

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

struct Listing {
  std::string text;
  std::size_t problems = 0;  // of the stream and, when read, of the objects' data
};

Listing make_listing(const Stream& stream, const ListingOptions& options);

}  // namespace qumoc
