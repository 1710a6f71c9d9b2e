// qumoc-dump [OPTIONS] FILE: lists the commands of a captured QUMO-C stream, the decoded
// data of its objects at the detail asked for, and the problems found.
// Exit status: 0 for a clean stream, 1 when problems were found, 2 for usage or file errors.
#include "qumoc/decoder.h"
#include "qumoc/listing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitClean = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: qumoc-dump [--objects | --rasters] [--summary | --summary-only] FILE\n"
    "  lists the commands of a captured QUMO-C printer stream, one line per command,\n"
    "  then the problems found in the commands and in the objects' data\n"
    "  --objects       under each spans, glyph, pattern and image command, its decoded\n"
    "                  data: runs, pattern bytes, image rows\n"
    "                  and under the job header and each page start its attribute bytes,\n"
    "                  item by item\n"
    "  --rasters       as --objects, with an ASCII picture of each of those objects\n"
    "  --summary       after the listing, per copy: pages, bands per page, objects defined\n"
    "                  and executed, downloads and cache deletes\n"
    "  --summary-only  the summary and the problems without the listing\n";

bool read_file(const char* path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

struct Arguments {
  qumoc::ListingOptions options;
  const char* path = nullptr;
};

// Options may stand before or after the file; "--" ends them.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  arguments.options.check_objects = true;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_ended && argument.starts_with("-")) {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "--objects") {
        arguments.options.detail = qumoc::Detail::Objects;
      } else if (argument == "--rasters") {
        arguments.options.detail = qumoc::Detail::Rasters;
      } else if (argument == "--summary") {
        arguments.options.summary = true;
      } else if (argument == "--summary-only") {
        arguments.options.summary = true;
        arguments.options.commands = false;
      } else {
        return std::nullopt;  // --help, -h and anything unknown
      }
    } else if (arguments.path == nullptr) {
      arguments.path = argv[i];
    } else {
      return std::nullopt;
    }
  }
  if (arguments.path == nullptr) return std::nullopt;
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Arguments> arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  std::vector<std::uint8_t> bytes;
  errno = 0;
  if (!read_file(arguments->path, bytes)) {
    std::fprintf(stderr, "qumoc-dump: cannot read %s: %s\n", arguments->path,
                 errno ? std::strerror(errno) : "read error");
    return kExitUsage;
  }
  const qumoc::Stream stream = qumoc::decode_stream(bytes);
  const qumoc::Listing listing = qumoc::make_listing(stream, arguments->options);
  std::fwrite(listing.text.data(), 1, listing.text.size(), stdout);
  if (std::fflush(stdout) != 0) {
    std::fprintf(stderr, "qumoc-dump: cannot write the listing\n");
    return kExitUsage;
  }
  return listing.problems == 0 ? kExitClean : kExitProblems;
}
