// qumoc-dump [OPTIONS] FILE: lists the commands of a captured QUMO-C stream, the decoded
// data of its objects at the detail asked for, and the problems found; with --render it
// draws every page into a PNG file.
//
// The capture is read in pieces and listed as it is decoded, so a capture of any size is
// listed in the memory of its largest command (and of one page's raster when drawing).
#include "qumoc/listing.h"
#include "qumoc/png_writer.h"
#include "qumoc/render.h"
#include "qumoc/stream_decoder.h"

#include "tool_io.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Parses the options, opens the capture and builds a listing writer and, with --render, a page
// renderer; both sit behind one fan-out consumer that the stream decoder feeds. The file is read
// in fixed pieces, and each piece goes to the decoder as soon as it is read. After the last piece
// the decoder is finished, then the listing, which returns the problem count. Each page the
// renderer draws goes through write_page: under a command listing its lines are written at once,
// otherwise they are held until the listing has ended. The exit status is kExitUsage for usage,
// read, write and page-file failures, kExitFailed for problems or an unresolved band height, and
// kExitDone otherwise.
constexpr const char* kProgram = "qumoc-dump";
// Bytes read from the file per call: 1 << 16 = 65536. The same buffer is reused for every read, so
// the input side never holds more than this.
constexpr std::size_t kPieceSize = std::size_t{1} << 16;

// Upper bound for --dpi; positive_number rejects anything larger, so --dpi 9601 is a usage error.
constexpr int kMaxDpi = 9600;
// Limit on the page lines held back when no commands are listed: 1 << 20 characters. Once the held
// text passes it, the page callback writes it out early, so a capture with very many pages does
// not grow this string without bound.
constexpr std::size_t kDeferredPageLines = std::size_t{1} << 20;

// Written to standard output only for --help; a usage error prints just the reason and a "try
// --help" hint to standard error.
constexpr const char* kUsage =
    "usage: qumoc-dump [--objects | --rasters] [--summary | --summary-only]\n"
    "                  [--render PREFIX [--dpi N] [--band-height N] [--sheet-by-feed]] FILE\n"
    "       qumoc-dump --help\n"
    "  lists the commands of a captured QUMO-C printer stream, one line per command,\n"
    "  then the problems found: in the framing and escaping, in each command, in the\n"
    "  objects' data and in the order of the commands (pages, bands, the printer's\n"
    "  caches, collated copies)\n"
    "  --objects       under each spans, glyph, pattern and image command, its decoded\n"
    "                  data: runs, pattern bytes, image rows (row-coded, block-coded\n"
    "                  and JPEG images alike, with the problems found in them)\n"
    "                  and under the job header and each page start its attribute bytes,\n"
    "                  item by item\n"
    "  --rasters       as --objects, with an ASCII picture of each of those objects\n"
    "  --summary       after the problems, per copy: pages, bands per page, objects defined\n"
    "                  and executed, downloads and cache deletes\n"
    "  --summary-only  the problems and the summary without the listing\n"
    "  --render PREFIX draws every page as the printer would (band by band, a monochrome\n"
    "                  page in grey) into PREFIX-N.png, N the page's number in the\n"
    "                  whole capture from 1, copies one after another (2 copies of a\n"
    "                  3-page job give PREFIX-1 .. PREFIX-6), and says which files it\n"
    "                  wrote; alone it lists no commands (only the problems), with\n"
    "                  --summary-only the summary too, with --summary, --objects or\n"
    "                  --rasters the listing as well. Each picture is the whole sheet\n"
    "                  as it leaves the printer (laid as said under --sheet-by-feed),\n"
    "                  with the page's printable area where the margins of its page\n"
    "                  start put it, a left and a top margin in from the sheet's\n"
    "                  corner; a page start without margins has its printable area\n"
    "                  at the corner (noted)\n"
    "  --dpi N         with --render: writes the pages reduced to N dots per inch; a dot\n"
    "                  of the reduced page takes the average colour of the page's dots\n"
    "                  under it, so screened areas keep their tone, or the darkest one\n"
    "                  where a thin line crosses paper or an even tint, so thin lines\n"
    "                  stay visible\n"
    "  --band-height N with --render: the printer's band height in dots (the stream does\n"
    "                  not carry it; without it, it is the one height that the page's\n"
    "                  band count on its length (a custom size's or the printable\n"
    "                  height of its page start) and the rows its spans, images and\n"
    "                  shapes reach in their bands leave, or of several the models'\n"
    "                  128 dots where the length is given and they are among them; a\n"
    "                  page that leaves it open is not drawn, said on standard error\n"
    "                  with the heights it leaves, and the exit status is 1; so is a\n"
    "                  page whose bands rule out the N given: the count on the\n"
    "                  page's length or the rows its spans and images reach);\n"
    "                  each band draws only into its own rows, in the order the printer\n"
    "                  draws them, so an object in too few bands shows cut\n"
    "  --sheet-by-feed with --render: lays each sheet as its page start's feed direction\n"
    "                  says (a sheet fed long edge first has its long side across) even\n"
    "                  where the page does not fit it; without it a sheet is laid so that\n"
    "                  the page's drawing fits. What a sheet cuts is said on standard error\n"
    "  --              ends the options (for a FILE that begins with -)\n"
    "exit status: 0 the stream is sound, 1 problems were found (a capture without a job\n"
    "is one) or a page's band height cannot be told or is ruled out, 2 usage errors, a\n"
    "FILE that cannot be read or output (a page's file among it) that cannot be written\n";

// The pictures of --render show the whole sheet, the printable area where the margins put it.
qumoc::RenderOptions sheet_placed() {
  // Only the origin is set; every other field keeps RenderOptions' defaults until parse_arguments
  // sets band_height or sheet from --band-height and --sheet-by-feed.
  qumoc::RenderOptions options;
  options.origin = qumoc::PageOrigin::Sheet;
  return options;
}

// What parse_arguments fills in. path points into argv and is not copied; dpi stays 0 when --dpi
// is absent, and that 0 is passed to write_png unchanged.
struct Arguments {
  qumoc::ListingOptions options;
  const char* path = nullptr;
  bool help = false;
  std::optional<std::string> render_prefix;
  int dpi = 0;
  qumoc::RenderOptions render = sheet_placed();
};

// A whole positive number no larger than max.
std::optional<int> positive_number(std::string_view text, int max) {
  int value = 0;
  // from_chars accepts neither a leading '+' nor spaces, and an out-of-range value gives a nonzero
  // errc. All of these are refused here.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number, so "12x" fails on end, "0" and "-3" fail on value <= 0, and
  // "9601" fails against kMaxDpi.
  if (error != std::errc{} || end != text.data() + text.size() || value <= 0 || value > max) return std::nullopt;
  return value;
}

// Options may stand before or after the file; "--" ends them. On a usage error, says why
// on standard error.
std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  // Object data is always checked; only the detail of what is shown varies with the options.
  arguments.options.check_objects = true;
  bool options_ended = false;
  // Returning nullopt from the lambda lets each usage error be a single return statement that also
  // prints "qumoc-dump: why".
  const auto refuse = [](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", kProgram, why.c_str());
    return std::nullopt;
  };
  // These flags catch repeated or conflicting options, and they tell which of --dpi, --band-height
  // and --sheet-by-feed were given for the check after the loop.
  bool detail_given = false;
  bool summary_given = false;
  bool dpi_given = false;
  bool band_given = false;
  bool sheet_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // A lone "-" has size 1, so it is taken as the FILE rather than an option. After "--", every
    // argument is taken as the FILE.
    if (!options_ended && argument.size() > 1 && argument.starts_with("-")) {
      const bool takes_value = argument == "--render" || argument == "--dpi" || argument == "--band-height";
      // Checked before dispatch, so the value is always argv[i + 1] whatever it looks like: in
      // "--render --dpi 300 f" the prefix becomes "--dpi", and "300" is then taken as the FILE.
      if (takes_value && i + 1 >= argc) return refuse(std::string(argument) + " needs a value");
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "--render") {
        if (arguments.render_prefix) return refuse("--render may be given only once");
        arguments.render_prefix = argv[++i];
        if (arguments.render_prefix->empty()) return refuse("--render needs a PREFIX that is not empty");
      } else if (argument == "--dpi") {
        if (dpi_given) return refuse("--dpi may be given only once");
        dpi_given = true;
        const std::optional<int> dpi = positive_number(argv[++i], kMaxDpi);
        if (!dpi) return refuse("--dpi takes a whole number from 1 to " + std::to_string(kMaxDpi));
        arguments.dpi = *dpi;
      } else if (argument == "--band-height") {
        if (band_given) return refuse("--band-height may be given only once");
        band_given = true;
        const std::optional<int> height = positive_number(argv[++i], qumoc::kMaxBandHeight);
        if (!height) {
          return refuse("--band-height takes a whole number from 1 to " + std::to_string(qumoc::kMaxBandHeight));
        }
        arguments.render.band_height = *height;
      } else if (argument == "--sheet-by-feed") {
        if (sheet_given) return refuse("--sheet-by-feed may be given only once");
        sheet_given = true;
        arguments.render.sheet = qumoc::SheetLayout::ByFeed;
      } else if (tool_io::is_help(argument)) {
        // Only recorded; parsing goes on, so an unknown option or a second FILE after --help still
        // ends in a usage error.
        arguments.help = true;
      } else if (argument == "--objects" || argument == "--rasters") {
        if (detail_given) return refuse("--objects and --rasters may be given only once, and not both");
        detail_given = true;
        arguments.options.detail = argument == "--objects" ? qumoc::Detail::Objects : qumoc::Detail::Rasters;
      } else if (argument == "--summary" || argument == "--summary-only") {
        if (summary_given) return refuse("--summary and --summary-only may be given only once, and not both");
        summary_given = true;
        // --summary keeps the command listing and --summary-only turns it off. Both turn the
        // summary on.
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
  // --help needs no FILE and skips the checks below.
  if (arguments.help) return arguments;
  if (arguments.path == nullptr) return refuse("no FILE given");
  if (!arguments.render_prefix && (dpi_given || band_given || sheet_given)) {
    return refuse("--dpi, --band-height and --sheet-by-feed go with --render");
  }
  // --render alone lists no commands. Any of --objects, --rasters, --summary or --summary-only
  // keeps the choice made above.
  if (arguments.render_prefix && !detail_given && !summary_given) {
    arguments.options.commands = false;  // the problems and the pages written
  }
  // commands is false here only through --summary-only, because the --render case above requires
  // that no detail was given. So this refuses --summary-only combined with --objects or --rasters.
  if (!arguments.options.commands && detail_given) {
    return refuse("--summary-only lists no commands, so --objects and --rasters have nothing to show");
  }
  return arguments;
}

// Why a page's band height is not known or not taken, and what its bands allow.
std::string band_height_problem(const qumoc::RenderedPage& page) {
  // Singular only for exactly one band: 1 gives "its 1 band", 3 gives "its 3 bands".
  const std::string bands = "its " + std::to_string(page.bands) + (page.bands == 1 ? " band" : " bands");
  // A least height of zero or below is taken to mean that no band height fits the page at all.
  if (page.heights_least <= 0) return bands + " fit no band height and it was not drawn";
  // For example, least 128 and most 128 gives "128 dots"; least 64 and most 128 gives "64 to 128
  // dots".
  const std::string allowed = page.heights_least == page.heights_most
                                  ? std::to_string(page.heights_least) + " dots"
                                  : std::to_string(page.heights_least) + " to " + std::to_string(page.heights_most) +
                                        " dots";
  // A refused --band-height is reported ahead of an open height, and it names the value given in
  // page.band_height.
  if (page.band_height_refused) {
    return bands + " rule out bands of " + std::to_string(page.band_height) + " dots (they allow " + allowed +
           ") and it was not drawn";
  }
  return bands + " leave the band height open (" + allowed +
         ") and it was not drawn; give the printer's with --band-height";
}

// Writes one page's file; the lines that say so, with what the drawing noted, go to text.
// unknown_bands: set when a page's band height cannot be told or the one given is ruled out,
// said on standard error.
void write_page(const Arguments& arguments, const qumoc::RenderedPage& page, const qumoc::PageRaster& raster,
                std::string& text, bool& failed, bool& unknown_bands) {
  // page.number counts across the whole capture, while copy is zero-based and shown plus one. For
  // example, the second copy's first page of a 3-page job reads "page 4 (copy 2, page 1, ...".
  std::string line = "page " + std::to_string(page.number) + " (copy " + std::to_string(page.copy + 1) + ", page " +
                     std::to_string(page.number_in_copy) + ", " + page.paper + " " + std::to_string(page.width) +
                     " x " + std::to_string(page.height) + " dots at " + std::to_string(page.dpi) + " dpi";
  if (page.band_height > 0) line += ", bands of " + std::to_string(page.band_height) + " dots";
  if (page.monochrome) line += ", monochrome";
  if (page.turned) line += ", laid turned to be whole";
  if (!page.ended) line += ", no page end";
  line += "): ";
  if (!page.drawn) {
    line += "not drawn\n";
  } else {
    // For example, the prefix "out" and page 4 give "out-4.png"; the number is the capture-wide
    // one, so copies never overwrite each other.
    const std::string path = *arguments.render_prefix + "-" + std::to_string(page.number) + ".png";
    // arguments.dpi is 0 without --dpi. Whatever dpi write_png reports back is compared with the
    // page's own dpi below.
    const qumoc::PngWritten written = qumoc::write_png(path, raster, arguments.dpi);
    if (!written.ok) {
      std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, path.c_str(), written.error.c_str());
      // Reported on standard error right away; main turns failed into kExitUsage after the whole
      // capture is done, so later pages are still written.
      failed = true;
      line += "not written\n";
    } else {
      line += path;
      // The reduced size is shown only when the file's dpi differs from the page's, e.g.
      // "out-1.png (1240 x 1754 at 150 dpi)".
      if (written.dpi != page.dpi) {
        line += " (" + std::to_string(written.width) + " x " + std::to_string(written.height) + " at " +
                std::to_string(written.dpi) + " dpi)";
      }
      line += "\n";
    }
  }
  // Written straight to standard error, while the page's own line goes into text and may be held
  // back until after the listing.
  if (page.bands_unknown || page.band_height_refused) {
    std::fprintf(stderr, "%s: page %d: %s\n", kProgram, page.number, band_height_problem(page).c_str());
    unknown_bands = true;
  }
  if (page.cut) {
    std::fprintf(stderr, "%s: page %d: its drawing reaches (%d, %d), beyond its sheet of %d x %d dots, and is cut there\n",
                 kProgram, page.number, page.reach_x, page.reach_y, page.width, page.height);
  }
  for (const std::string& note : page.notes) line += "  note " + note + "\n";
  // Only some notes are kept in page.notes, while note_count counts them all. For example, 12
  // noted with 10 kept adds "... and 2 more notes".
  if (page.note_count > page.notes.size()) {
    line += "  ... and " + std::to_string(page.note_count - page.notes.size()) + " more notes\n";
  }
  text += line;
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
    // Even the help text counts as failed if standard output cannot be written.
    return out.finish() ? tool_io::kExitDone : tool_io::kExitUsage;
  }
  std::optional<tool_io::InputFile> file = tool_io::InputFile::open(kProgram, arguments->path);
  if (!file) return tool_io::kExitUsage;

  // Every listing line goes through the same Output as the page lines, so both appear in one
  // stream in the order they are written.
  qumoc::ListingWriter listing(arguments->options, [&out](std::string_view text) { out.write(text); });
  bool pages_failed = false;
  bool unknown_bands = false;
  std::string page_lines;
  std::optional<qumoc::PageRenderer> renderer;
  if (arguments->render_prefix) {
    // The callback captures page_lines, pages_failed and unknown_bands by reference. They are
    // declared before renderer, so they outlive it.
    renderer.emplace(arguments->render, [&](const qumoc::RenderedPage& page, const qumoc::PageRaster& raster) {
      // Under a listing each page follows its commands; otherwise the pages come after the
      // problems and the summary, as the last thing said (unless there are very many).
      write_page(*arguments, page, raster, page_lines, pages_failed, unknown_bands);
      // Under a command listing each page's lines follow at once. Otherwise they are held, unless
      // the held text has grown past kDeferredPageLines.
      if (arguments->options.commands || page_lines.size() > kDeferredPageLines) {
        out.write(page_lines);
        page_lines.clear();
      }
    });
  }
  std::vector<qumoc::StreamConsumer*> consumers{&listing};
  // The renderer is added only with --render. Either way the decoder is given the single fan-out
  // consumer.
  if (renderer) consumers.push_back(&*renderer);
  qumoc::ConsumerFanOut consumer(consumers);
  qumoc::StreamDecoder decoder(consumer);
  std::vector<std::uint8_t> piece(kPieceSize);
  // A read of 0 ends the loop both at end of file and on a read error; file->failed() tells the
  // two apart afterwards.
  for (std::size_t got; (got = file->read(piece)) != 0;) {
    decoder.feed(std::span<const std::uint8_t>(piece.data(), got));
    if (out.failed()) break;  // nothing more can be shown
  }
  // On a read error the listing is never finished, so no problems or summary are printed.
  if (file->failed()) return tool_io::kExitUsage;
  // The decoder is finished before the listing, so the listing's finish comes after the last of
  // the decoded input.
  decoder.finish();
  const std::size_t problems = listing.finish();
  // Empty when commands were listed, since every page was written as it came. Otherwise these are
  // the held page lines, placed after the problems and the summary.
  out.write(page_lines);
  if (renderer && renderer->pages() == 0) out.write("no pages to draw\n");
  // Output or page-file failures take precedence over the problem count.
  if (!out.finish() || pages_failed) return tool_io::kExitUsage;
  // Success needs both no problems and no page with an unknown or refused band height.
  return problems == 0 && !unknown_bands ? tool_io::kExitDone : tool_io::kExitFailed;
}
