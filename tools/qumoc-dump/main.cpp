// qumoc-dump [OPTIONS] FILE: lists the commands of a captured QUMO-C stream, the decoded
// data of its objects at the detail asked for, and the problems found.
//
// The capture is read in pieces and listed as it is decoded, so a capture of any size is
// listed in the memory of its largest command.
#include "qumoc/listing.h"
#include "qumoc/stream_decoder.h"

#include "tool_io.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kProgram = "qumoc-dump";
constexpr std::size_t kPieceSize = std::size_t{1} << 16;

constexpr const char* kUsage =
    "usage: qumoc-dump [--objects | --rasters] [--summary | --summary-only] FILE\n"
    "       qumoc-dump --help\n"
    "  lists the commands of a captured QUMO-C printer stream, one line per command,\n"
    "  then the problems found: in the framing and escaping, in each command, in the\n"
    "  objects' data and in the order of the commands (pages, bands, the printer's\n"
    "  caches, collated copies)\n"
    "  --objects       under each spans, glyph, pattern and image command, its decoded\n"
    "                  data: runs, pattern bytes, image rows\n"
    "                  and under the job header and each page start its attribute bytes,\n"
    "                  item by item\n"
    "  --rasters       as --objects, with an ASCII picture of each of those objects\n"
    "  --summary       after the problems, per copy: pages, bands per page, objects defined\n"
    "                  and executed, downloads and cache deletes\n"
    "  --summary-only  the problems and the summary without the listing\n"
    "  --              ends the options (for a FILE that begins with -)\n"
    "exit status: 0 the stream is sound, 1 problems were found (a capture without a job\n"
    "is one), 2 usage errors, a FILE that cannot be read or output that cannot be written\n";

struct Arguments {
  qumoc::ListingOptions options;
  const char* path = nullptr;
  bool help = false;
};

// Options may stand before or after the file; "--" ends them. On a usage error, says why
// on standard error.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  arguments.options.check_objects = true;
  bool options_ended = false;
  const auto refuse = [](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
    return std::nullopt;
  };
  bool detail_given = false;
  bool summary_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_ended && argument.size() > 1 && argument.starts_with("-")) {
      if (argument == "--") {
        options_ended = true;
      } else if (tool_io::is_help(argument)) {
        arguments.help = true;
      } else if (argument == "--objects" || argument == "--rasters") {
        if (detail_given) return refuse("--objects and --rasters may be given only once, and not both");
        detail_given = true;
        arguments.options.detail = argument == "--objects" ? qumoc::Detail::Objects : qumoc::Detail::Rasters;
      } else if (argument == "--summary" || argument == "--summary-only") {
        if (summary_given) return refuse("--summary and --summary-only may be given only once, and not both");
        summary_given = true;
        arguments.options.summary = true;
        arguments.options.commands = argument == "--summary";
      } else {
        return refuse("unknown option " + std::string(argument));
      }
    } else if (arguments.path == nullptr) {
      arguments.path = argv[i];
    } else {
      return refuse("one FILE only; " + std::string(argument) + " is a second one");
    }
  }
  if (arguments.help) return arguments;
  if (arguments.path == nullptr) return refuse("no FILE given");
  if (!arguments.options.commands && detail_given) {
    return refuse("--summary-only lists no commands, so --objects and --rasters have nothing to show");
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::fprintf(stderr, "try '%s --help'\n", kProgram);
    return tool_io::kExitUsage;
  }
  tool_io::Output out(kProgram);
  if (arguments->help) {
    out.write(kUsage);
    return out.finish() ? tool_io::kExitDone : tool_io::kExitUsage;
  }
  std::optional<tool_io::InputFile> file = tool_io::InputFile::open(kProgram, arguments->path);
  if (!file) return tool_io::kExitUsage;

  qumoc::ListingWriter listing(arguments->options, [&out](std::string_view text) { out.write(text); });
  qumoc::StreamDecoder decoder(listing);
  std::vector<std::uint8_t> piece(kPieceSize);
  for (std::size_t got; (got = file->read(piece)) != 0;) {
    decoder.feed(std::span<const std::uint8_t>(piece.data(), got));
    if (out.failed()) break;  // nothing more can be shown
  }
  if (file->failed()) return tool_io::kExitUsage;
  decoder.finish();
  const std::size_t problems = listing.finish();
  if (!out.finish()) return tool_io::kExitUsage;
  return problems == 0 ? tool_io::kExitDone : tool_io::kExitFailed;
}
