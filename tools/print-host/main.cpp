// qumoc-print-host demo [--model A|B] [--dpi N] OUTPUT_DIR: an application written only
// against the GDI calls prints the demo's three-page document (text, vectors, images) through
// a printer DC on a freshly installed printer, and draws the same pages on memory DCs for the
// reference. It writes the spooled job (demo-job.qumoc), each printed page as the printer
// draws it turned back into the application's orientation (page-N.png) beside its reference
// (reference-N.png), and prints for each page the share of differing dots and the calls
// that did not print. Any failed call, or a page whose share is over its bound, fails the run.
// A second job follows on model B (second_job.h): the same pages 2-up with a header stamp
// and a tiled watermark, last sheet first (second-job.qumoc, sheet-N.png).
#include "print_document.h"
#include "second_job.h"
#include "rules/driver_devmode.h"
#include "rules/engine_interface.h"
#include "tool_io.h"

#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>
#include <winplat/testing/printer_drawing.h>

#include <cstdio>
#include <exception>
#include <iterator>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

using winplat::testing::DriverModel;

constexpr const char* kProgram = "qumoc-print-host";
constexpr char16_t kPrinter[] = u"QUMO-C Demo";

constexpr const char* kUsage =
    "usage: qumoc-print-host demo [--model A|B] [--dpi N] OUTPUT_DIR\n"
    "Prints the demo's document (page 1 text, page 2 vectors, page 3 images) through a printer\n"
    "DC on A4 at the printer's resolution, as an application does, and draws the same pages on\n"
    "memory DCs for the reference. Writes OUTPUT_DIR/demo-job.qumoc (the spooled job) and, per\n"
    "page, page-N.png (the printed page turned back into the application's orientation) and\n"
    "reference-N.png reduced to N dots per inch (default 150; the page's own at most), and\n"
    "prints the share of dots that differ, the drawing calls that did not print and those the\n"
    "driver gave back to the engine, with the engine's rungs.\n"
    "Then prints the same pages on model B two to a sheet with a header stamp and a tiled\n"
    "watermark, last sheet first: OUTPUT_DIR/second-job.qumoc and sheet-N.png, each cell\n"
    "checked against its page of the reference, the stamp and the watermark's tiles (a\n"
    "failed check: exit status 1).\n"
    "Each line of text is also checked on its own at the page's resolution: at most 10% of its\n"
    "ink may lack a match in the reference within a third of a point, so that a line drawn in\n"
    "the wrong face fails.\n"
    "Exit status: 0 printed, every drawing call done, every page within its bound of differing\n"
    "dots (text 2%, vectors 2%, images 3%) and every line of text within its bound; 1 a job or\n"
    "drawing call failed, the stream held another number of pages or a page or a line of text\n"
    "differs by more than its bound; 2 usage errors and outputs that cannot be written.\n";

// The share of differing dots (at the comparison's resolution) above which a page is a fault.
struct PageBound {
  int page;
  const char* content;
  double bound;
};
constexpr PageBound kPageBounds[] = {
    // Glyphs are rasterised twice, by the printer's font store and by the memory DC, and their
    // edges may fall a dot apart; a page of text is mostly edges at 150 dpi.
    {1, "text", 0.02},
    // Edges may fall a dot apart where the printer and the memory DC round a figure differently,
    // and hatches are the printer's own patterns at its resolution.
    {2, "vectors", 0.02},
    // Images are sent as images and drawn dot for dot, but the hatch strip (a quarter of one
    // cell, 2% of the page) is the printer's own pattern and differs almost throughout, and an
    // image's edges may fall a dot apart. Half an image lost or misplaced (4%) is over.
    {3, "images", 0.03},
};
static_assert(std::size(kPageBounds) == print_host::kDocumentPages, "a bound for every page");

int usage(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), kProgram);
  return tool_io::kExitUsage;
}


}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (const std::string_view arg : args) {
    if (tool_io::is_help(arg)) {
      tool_io::Output out(kProgram);
      out.write(kUsage);
      return out.finish() ? tool_io::kExitDone : tool_io::kExitUsage;
    }
  }
  if (args.empty() || args[0] != "demo") return usage("the first word must be demo");
  DriverModel model = DriverModel::A;
  int dpi = 150;
  std::string out_dir;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--model" && i + 1 < args.size()) {
      const std::string_view m = args[++i];
      if (m == "A" || m == "a") {
        model = DriverModel::A;
      } else if (m == "B" || m == "b") {
        model = DriverModel::B;
      } else {
        return usage("--model takes A or B");
      }
    } else if (args[i] == "--dpi" && i + 1 < args.size()) {
      try {
        dpi = std::stoi(std::string(args[++i]));
      } catch (const std::exception&) {
        dpi = 0;
      }
      if (dpi < 1 || dpi > 9600) return usage("--dpi takes 1 to 9600");
    } else if (!args[i].empty() && args[i][0] != '-' && out_dir.empty()) {
      out_dir = std::string(args[i]);
    } else {
      return usage("unexpected argument '" + std::string(args[i]) + "'");
    }
  }
  if (out_dir.empty()) return usage("no output folder given");
  std::error_code made;
  std::filesystem::create_directories(out_dir, made);
  if (made) return usage("cannot make " + out_dir + ": " + made.message());

  try {
    // The rungs of the calls the driver gave back are listed below.
    winplat::testing::set_rung_log(true);
    winplat::testing::MachineRoot root;
    const winplat::testing::DriverPackage package = winplat::testing::driver_package(model);
    root.install_driver(package, kPrinter);
    const std::vector<BYTE> devmode = print_host::a4_defaults(root, kPrinter, package.constraint_engine_name);
    if (devmode.empty()) {
      std::fprintf(stderr, "%s: the printer's default settings could not be had\n", kProgram);
      return tool_io::kExitFailed;
    }
    const print_host::PrintedDocument printed =
        print_host::print_document(root, kPrinter, devmode, print_host::kDocumentPages, u"Demo");
    if (!printed.failure.empty()) {
      std::fprintf(stderr, "%s: %s\n", kProgram, printed.failure.c_str());
      return tool_io::kExitFailed;
    }
    const std::string job_file = out_dir + "/demo-job.qumoc";
    if (!tool_io::write_file(kProgram, job_file.c_str(), printed.stream)) return tool_io::kExitUsage;
    std::printf("printed %d pages, %zu bytes, %d x %d dots at %d dpi: %s\n", print_host::kDocumentPages,
                printed.stream.size(), printed.geometry.width, printed.geometry.height, printed.geometry.dpi,
                job_file.c_str());
    // Calls the driver gave back and the engine brought to the page another way are shown
    // with their rungs; calls that failed are faults.
    bool calls_done = true;
    for (const print_host::CallResult& call : printed.log.calls()) {
      if (call.done && (call.rungs.size() <= 1)) continue;
      calls_done = calls_done && call.done;
      std::string rungs;
      for (const auto& r : call.rungs) rungs += (rungs.empty() ? "" : " > ") + std::string(winplat::testing::rung_name(r.rung));
      std::printf("  page %d, %s: %s (error %lu)%s%s\n", call.page, call.figure.c_str(),
                  call.done ? "printed after being given back" : "not printed",
                  static_cast<unsigned long>(call.error), rungs.empty() ? "" : ", rungs: ", rungs.c_str());
    }
    const auto checks = print_host::check_pages(printed, dpi, 64, out_dir + "/");
    bool pages_within = true;
    for (const print_host::PageCheck& check : checks) {
      const PageBound& bound = kPageBounds[check.page - 1];
      const bool within = check.difference.share() <= bound.bound;
      pages_within = pages_within && within;
      std::printf("page %d (%s): %zu of %zu dots differ at %d dpi (%.2f%%, bound %.0f%%)%s -> %s/page-%d.png, %s/reference-%d.png\n",
                  check.page, bound.content, check.difference.differing, check.difference.compared, dpi,
                  100.0 * check.difference.share(), 100.0 * bound.bound,
                  check.not_printed.empty() ? "" : ", not counting what did not print", out_dir.c_str(), check.page,
                  out_dir.c_str(), check.page);
      if (!within) {
        std::fprintf(stderr, "%s: page %d (%s) differs from its reference by more than %.0f%%\n", kProgram, check.page,
                     bound.content, 100.0 * bound.bound);
      }
      // Each line of text on its own: a line in the wrong face is a small share of a page.
      const print_host::TextLineCheck* worst = nullptr;
      for (const print_host::TextLineCheck& line : check.text_lines) {
        if (worst == nullptr || line.ink.share() > worst->ink.share()) worst = &line;
        if (line.ink.share() > print_host::kTextLineBound) {
          pages_within = false;
          std::fprintf(stderr, "%s: page %d, %s: %.1f%% of its ink has no match in the reference (bound %.0f%%)\n",
                       kProgram, check.page, line.figure.c_str(), 100.0 * line.ink.share(),
                       100.0 * print_host::kTextLineBound);
        }
      }
      if (worst != nullptr) {
        std::printf("  %zu lines of text, the least matched %s: %.1f%% of its ink unmatched (bound %.0f%%)\n",
                    check.text_lines.size(), worst->figure.c_str(), 100.0 * worst->ink.share(),
                    100.0 * print_host::kTextLineBound);
      }
    }
    if (checks.size() != static_cast<std::size_t>(print_host::kDocumentPages)) {
      std::fprintf(stderr, "%s: the stream held %zu pages, not %d\n", kProgram, checks.size(),
                   print_host::kDocumentPages);
      return tool_io::kExitFailed;
    }
    if (!calls_done) {
      std::fprintf(stderr, "%s: %zu drawing calls did not print\n", kProgram, printed.log.failed().size());
      return tool_io::kExitFailed;
    }
    if (!pages_within) return tool_io::kExitFailed;
    std::printf("\n");
    return print_host::run_second_job(out_dir, dpi);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
  }
  return tool_io::kExitFailed;
}
