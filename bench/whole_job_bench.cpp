// Whole print jobs through the whole stack: an application's pages on a printer DC on model A
// (A4, 600 dpi, colour), through the engine, the graphics driver, the constraint engine and the
// back end into the spooled QUMO-C stream, CreateDCW to DeleteDC. Rows:
//
//   ours/demo_document/pages:3      the print host's demo document (its own drawing code)
//   ours/mixed_document/pages:20    a 20-page office document: text, charts, pictures, mixed
//   ours/mixed_document/pages:200   the same document ten times over, for memory against pages
//   ghostscript/...                 the same pages as a PDF, turned by Ghostscript into a colour
//                                   printer stream: gs -sDEVICE=pxlcolor -r600 (PCL XL, colour,
//                                   a stream of text, vectors and images as ours is)
//
// Counters: ms_per_page (the job's wall time over its pages; ours from CreateDCW to DeleteDC,
// Ghostscript's from starting the process to its exit) and cpu_ms_per_page (the same in CPU
// time, steadier on a shared machine); KB_per_page (the spooled stream, or Ghostscript's output
// file); peak_RSS_MB (the peak resident memory, ru_maxrss, of a separate process that runs only
// that job: for ours the benchmark runs itself again with --whole-job-child, five times a
// repetition for the short jobs, for Ghostscript it is the gs process; both are started from a
// small process of their own, see run_measured).
// Ours add global_peak_MB (the GlobalAlloc memory live at the page ends, the back end's pool
// blocks included), fresh_faults (the page faults of the job in its fresh process: each is fresh
// memory the kernel had to clear, 4 KB or a 2 MB page), repeat_faults (the same for the last of
// the jobs repeated in this process), failed_calls (drawing calls that did not
// print) and, for the mixed
// document, <content>_ms_per_page (StartPage to EndPage by the page's content), for the demo
// document page<n>_ms (StartPage to EndPage of page n). The 200-page
// rows time a single job in its own process; the others repeat the job in this process.
//
// Ghostscript is an optional, benchmark-only reference: it is not needed to build or test the
// system (scripts/deps --bench installs it). When `gs` is not on the PATH its rows are skipped
// with a note. The PDFs come from bench/support/page_scene.h, which writes the same page items
// the benchmark draws; the demo document is drawn by the print host's own code and its PDF by
// a copy of it (document_pages.h), which the run checks against the original on memory DCs.
//
// After the rows a summary table sets the two side by side (the fastest of each side's runs),
// then each short document's job alone in a fresh process as paired runs: each pair is one fresh
// process of ours (its job's CPU time, CreateDCW to DeleteDC) and one Ghostscript process (its
// whole CPU time) run back to back, which of the two goes first alternating; the ratio is taken
// within each pair and the summary gives the median of the ratios with the lowest and highest
// (--whole_job_pairs=N, 7 by default). Fastest-of-N against fastest-of-N would set two lucky
// runs side by side that never ran together, and reads better than it is. Then the per-page cost
// of pages 21 to 200 (which leaves out each job's start-up) and the peak memory of 200 pages
// against 20.
//
// The child that runs our job alone first sets up its machine root as the application's machine
// would be (the driver installed, the printer's defaults read) and makes one DC to learn the
// page's geometry, as an application asks the printer's page size before it lays out a
// document; the job's DC is the process's second.
//
// Options, beside the benchmark library's own: --whole_job_out=DIR keeps the PDFs and both
// sides' streams there; --whole_job_gs_device=NAME runs another Ghostscript device;
// --whole_job_pairs=N sets the pairs of fresh processes; --whole_job_check_copy runs no rows, only the check of the demo document's copy (and writes
// its PDF, kept with --whole_job_out), and fails when the copy has fallen behind.
#include "print_document.h"
#include "rules/driver_devmode.h"
#include "rules/engine_interface.h"

#include "support/document_pages.h"
#include "support/page_scene.h"

#include <benchmark/benchmark.h>
#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::scene::SheetGeometry;
using Clock = std::chrono::steady_clock;

constexpr char16_t kPrinter[] = u"Whole Job Bench";
constexpr int kLargeJob = 200;
constexpr int kFreshRuns = 5;  // fresh processes of our short jobs a repetition, about as many as Ghostscript's
constexpr const char* kChildFlag = "--whole-job-child=";

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The process's CPU time so far: on a busy machine it moves less than the wall clock.
double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// ---- Our side: a job on a printer DC ----------------------------------------------------------

// The printer's own settings from the constraint engine, on A4 in colour.
std::vector<BYTE> a4_colour_devmode(const winplat::testing::MachineRoot& root, const std::u16string& engine_name) {
  std::vector<BYTE> record = print_host::a4_defaults(root, kPrinter, engine_name);
  if (record.empty()) return record;
  auto& dm = *reinterpret_cast<DRIVER_DEVMODE*>(record.data());
  dm.dmFields |= DM_COLOR;
  dm.dmColor = 2;
  return record;
}

// A machine root with model A installed and the job's settings.
struct Machine {
  winplat::testing::MachineRoot root;
  std::vector<BYTE> devmode;
  SheetGeometry sheet;
  std::string failure;

  Machine() {
    const winplat::testing::DriverPackage package = winplat::testing::driver_package(winplat::testing::DriverModel::A);
    root.install_driver(package, kPrinter);
    devmode = a4_colour_devmode(root, package.constraint_engine_name);
    if (devmode.empty()) {
      failure = "the printer's default settings could not be had";
      return;
    }
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(devmode.data()));
    if (dc == nullptr) {
      failure = "CreateDCW failed with error " + std::to_string(GetLastError());
      return;
    }
    sheet = bench::scene::sheet_geometry(dc);
    DeleteDC(dc);
  }
};

Machine& machine() {
  static Machine m;
  return m;
}

struct JobRun {
  std::string failure;
  double seconds = 0;         // CreateDCW to DeleteDC, less what draw_page reports as its own
  double cpu_seconds = 0;     // the same in CPU time
  std::uintmax_t bytes = 0;   // the spooled stream
  int failed_calls = 0;
  double global_peak_mb = 0;  // GlobalAlloc memory live at the page ends
  std::vector<double> page_seconds;  // StartPage to EndPage of each page, less the page's making
  long faults = 0;  // page faults the process took, fresh memory touched the first time
};

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double global_live_mb() {
  return static_cast<double>(winplat::testing::global_memory_counts().live_bytes) / 1048576.0;
}

// Prints `pages` pages; draw_page(dc, n) draws page n and returns the failed calls and the
// time it spent on the application's own work (making the page), which is not counted.
template <typename DrawPage>
JobRun print_job(Machine& m, int pages, DrawPage draw_page, const fs::path& keep = {}) {
  JobRun run;
  double own = 0, own_cpu = 0;
  const Clock::time_point start = Clock::now();
  const double cpu_start = cpu_now();
  const long faults_start = minor_faults();
  HDC dc = CreateDCW(nullptr, kPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(m.devmode.data()));
  if (dc == nullptr) {
    run.failure = "CreateDCW failed with error " + std::to_string(GetLastError());
    return run;
  }
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Whole job";
  const int job = StartDocW(dc, &doc);
  if (job <= 0) run.failure = "StartDocW failed";
  for (int page = 1; run.failure.empty() && page <= pages; ++page) {
    const Clock::time_point page_start = Clock::now();
    if (StartPage(dc) <= 0) {
      run.failure = "StartPage failed";
      break;
    }
    const auto [failed, seconds, cpu_seconds] = draw_page(dc, page);
    run.failed_calls += failed;
    own += seconds;
    own_cpu += cpu_seconds;
    run.global_peak_mb = std::max(run.global_peak_mb, global_live_mb());
    if (EndPage(dc) <= 0) run.failure = "EndPage failed";
    run.global_peak_mb = std::max(run.global_peak_mb, global_live_mb());
    run.page_seconds.push_back(seconds_since(page_start) - seconds);
  }
  if (run.failure.empty()) {
    if (EndDoc(dc) <= 0) run.failure = "EndDoc failed";
  } else if (job > 0) {
    AbortDoc(dc);
  }
  DeleteDC(dc);
  run.seconds = seconds_since(start) - own;
  run.faults = minor_faults() - faults_start;
  run.cpu_seconds = cpu_now() - cpu_start - own_cpu;
  if (run.failure.empty()) {
    const fs::path file = m.root.job_file(kPrinter, static_cast<DWORD>(job));
    std::error_code ec;
    run.bytes = fs::file_size(file, ec);
    if (!keep.empty()) fs::copy_file(file, keep, fs::copy_options::overwrite_existing, ec);
    fs::remove(file, ec);
  }
  return run;
}

struct Drawn {
  int failed;
  double seconds;
  double cpu_seconds;
};

Drawn draw_demo_page(HDC dc, int page, const SheetGeometry& sheet) {
  print_host::CallLog log;
  print_host::draw_document_page(dc, page, print_host::PageGeometry{sheet.width, sheet.height, sheet.dpi}, log);
  return {static_cast<int>(log.failed().size()), 0.0, 0.0};
}

// The mixed document's 20 pages, made once.
const std::vector<bench::scene::Page>& mixed_pages(const SheetGeometry& sheet) {
  static const std::vector<bench::scene::Page> pages = [&] {
    std::vector<bench::scene::Page> out;
    for (int n = 1; n <= bench::scene::kMixedPages; ++n) out.push_back(bench::scene::mixed_page(sheet, n));
    return out;
  }();
  return pages;
}

// ---- Processes: our job alone, and Ghostscript -------------------------------------------------

struct ProcessRun {
  bool ok = false;
  std::string error;
  std::string output;  // what it wrote to its standard output
  double seconds = 0;
  double cpu_seconds = 0;
  double peak_rss_mb = 0;
};

// Runs argv[0] (found on the PATH) with its standard output read back and its standard error
// into `errors`; the process's own resource use comes from wait4.
ProcessRun run_process(const std::vector<std::string>& args, const fs::path& errors) {
  ProcessRun run;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) {
    run.error = "pipe failed";
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    run.error = std::string("cannot start ") + args[0] + ": " + std::strerror(spawned);
    return run;
  }
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    run.error = "wait4 failed";
    return run;
  }
  run.seconds = seconds_since(start);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  run.cpu_seconds = secs(usage.ru_utime) + secs(usage.ru_stime);
  run.peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!run.ok) {
    std::ifstream in(errors);
    std::string first;
    std::getline(in, first);
    run.error = args[0] + " failed (status " + std::to_string(status) + ")" + (first.empty() ? "" : ": " + first);
  }
  return run;
}

constexpr const char* kMeasureFlag = "--whole-job-measure=";

// This process's peak resident memory so far (VmHWM), in MB.
double own_peak_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

double& measuring_floor_mb() {
  static double floor = 0;
  return floor;
}

// Linux carries a process's peak resident memory across exec, from the memory it ran in before:
// a program spawned straight from this process (which shares this process's memory until its
// exec) would report this process's peak as its own wherever that is higher. So each measured
// program is started from a small process of its own (this program again, with
// --whole-job-measure), whose own peak is then the floor of what the program can report.
ProcessRun run_measured(const std::vector<std::string>& args, const fs::path& errors) {
  std::vector<std::string> outer = {fs::read_symlink("/proc/self/exe").string(), kMeasureFlag + errors.string()};
  outer.insert(outer.end(), args.begin(), args.end());
  const ProcessRun wrapper = run_process(outer, errors.string() + ".measure");
  ProcessRun run;
  std::istringstream in(wrapper.output);
  std::string word;
  int ok = 0;
  std::size_t error_length = 0, output_length = 0;
  double floor = 0;
  in >> word >> ok >> run.seconds >> run.cpu_seconds >> run.peak_rss_mb >> floor >> error_length >> output_length;
  if (!wrapper.ok || word != "measured" || !in) {
    run.error = wrapper.error.empty() ? "the measuring process failed" : wrapper.error;
    return run;
  }
  in.get();  // the line's end
  run.error.resize(error_length);
  in.read(run.error.data(), static_cast<std::streamsize>(error_length));
  run.output.resize(output_length);
  in.read(run.output.data(), static_cast<std::streamsize>(output_length));
  run.ok = ok != 0;
  measuring_floor_mb() = std::max(measuring_floor_mb(), floor);
  return run;
}

// In the measuring process: runs the program and writes how it went, then its error and output.
int measure_main(const std::string& errors, const std::vector<std::string>& args) {
  const double floor = own_peak_mb();
  const ProcessRun run = run_process(args, errors);
  std::printf("measured %d %.6f %.6f %.3f %.3f %zu %zu\n", run.ok ? 1 : 0, run.seconds, run.cpu_seconds,
              run.peak_rss_mb, floor, run.error.size(), run.output.size());
  std::fwrite(run.error.data(), 1, run.error.size(), stdout);
  std::fwrite(run.output.data(), 1, run.output.size(), stdout);
  return 0;
}

fs::path& work_folder() {
  static fs::path folder;
  return folder;
}

bool keep_outputs() { return std::getenv("WHOLE_JOB_BENCH_KEEP") != nullptr; }

// The job alone in a process of its own: "demo" or "mixed", and the pages.
struct ChildRun {
  ProcessRun process;
  JobRun job;
};

ChildRun run_child(const std::string& document, int pages) {
  ChildRun child;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  child.process = run_measured({self, kChildFlag + document + ":" + std::to_string(pages)},
                              work_folder() / ("child-" + document + ".err"));
  std::istringstream in(child.process.output);
  std::string word;
  in >> word;
  if (word == "ok") {
    in >> child.job.seconds >> child.job.cpu_seconds >> child.job.bytes >> child.job.failed_calls >>
        child.job.global_peak_mb >> child.job.faults;
  } else if (child.process.ok) {
    child.process.ok = false;
    child.process.error = child.process.output.empty() ? "the child printed nothing" : child.process.output;
  }
  return child;
}

// In the child: prints the job and writes "ok seconds cpu_seconds bytes failed global_peak_mb faults". The mixed
// document's pages are made one at a time and dropped, so that the process holds one page of
// the application's content, as an application printing a long document does.
int child_main(const std::string& spec) {
  const std::size_t colon = spec.find(':');
  const std::string document = spec.substr(0, colon);
  const int pages = colon == std::string::npos ? 0 : std::atoi(spec.c_str() + colon + 1);
  try {
    Machine& m = machine();
    if (!m.failure.empty() || pages <= 0) {
      std::printf("failed %s\n", m.failure.empty() ? "no pages" : m.failure.c_str());
      return 1;
    }
    JobRun run;
    if (document == "demo") {
      run = print_job(m, pages, [&](HDC dc, int page) { return draw_demo_page(dc, page, m.sheet); });
    } else {
      run = print_job(m, pages, [&](HDC dc, int page) {
        const Clock::time_point start = Clock::now();
        const double cpu_start = cpu_now();
        const bench::scene::Page content = bench::scene::mixed_page(m.sheet, page);
        const double making = seconds_since(start), making_cpu = cpu_now() - cpu_start;
        return Drawn{bench::scene::draw(dc, content), making, making_cpu};
      });
    }
    if (!run.failure.empty()) {
      std::printf("failed %s\n", run.failure.c_str());
      return 1;
    }
    std::printf("ok %.6f %.6f %ju %d %.3f %ld\n", run.seconds, run.cpu_seconds, run.bytes, run.failed_calls,
                run.global_peak_mb, run.faults);
    return 0;
  } catch (const std::exception& e) {
    std::printf("failed %s\n", e.what());
  }
  return 1;
}

// ---- Ghostscript ------------------------------------------------------------------------------

std::optional<std::string> ghostscript() {
  static const std::optional<std::string> found = []() -> std::optional<std::string> {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
      const fs::path candidate = fs::path(dir.empty() ? "." : dir) / "gs";
      if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
  }();
  return found;
}

std::string ghostscript_version() {
  const auto gs = ghostscript();
  if (!gs) return {};
  ProcessRun run = run_process({*gs, "--version"}, work_folder() / "gs-version.err");
  std::string v = run.output;
  while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
  return v;
}

// The Ghostscript device: pxlcolor, the colour PCL XL stream, which like ours sends text, vectors
// and images as such; --whole_job_gs_device=NAME picks another (a raster one for comparison).
std::string& gs_device() {
  static std::string device = "pxlcolor";
  return device;
}

constexpr const char* kGhostscriptMissing =
    "Ghostscript (gs) is not installed: it is an optional, benchmark-only reference "
    "(scripts/deps --bench installs it); row skipped";

// The PDFs of the documents, written once. Every page is written whole, the 200-page job's
// too: a reader is given no shared page content it could keep from one page to the next.
fs::path pdf_of(const std::string& name, int pages) {
  const fs::path file = work_folder() / (name + "-" + std::to_string(pages) + ".pdf");
  static std::map<fs::path, bool> written;
  if (written[file]) return file;
  const SheetGeometry& sheet = machine().sheet;
  std::ofstream out(file, std::ios::binary);
  bench::scene::PdfDocument pdf(out, sheet);
  for (int n = 1; n <= pages; ++n) {
    if (name == "demo") {
      pdf.add(bench::scene::demo_page(sheet, n));
    } else {
      pdf.add(mixed_pages(sheet)[static_cast<std::size_t>((n - 1) % bench::scene::kMixedPages)]);
    }
  }
  if (!pdf.finish()) return {};
  written[file] = true;
  return file;
}

struct GsRun {
  ProcessRun process;
  std::uintmax_t bytes = 0;
};

GsRun run_ghostscript(const fs::path& pdf) {
  GsRun run;
  const fs::path out = fs::path(pdf).replace_extension(".pxl");
  // Not -q: it would silence the notes on a PDF that had to be repaired.
  run.process = run_measured({*ghostscript(), "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + gs_device(), "-r600",
                             "-sOutputFile=" + out.string(), pdf.string()},
                            fs::path(pdf).replace_extension(".gs.err"));
  std::error_code ec;
  run.bytes = fs::file_size(out, ec);
  if (!keep_outputs()) fs::remove(out, ec);
  // Ghostscript repairs a damaged PDF and goes on, with notes marked "****": the file must draw
  // clean.
  std::ifstream errors(fs::path(pdf).replace_extension(".gs.err"));
  const std::string said =
      run.process.output + std::string((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
  if (const std::size_t note = said.find("****"); run.process.ok && note != std::string::npos) {
    run.process.ok = false;
    run.process.error = "gs had to repair the PDF: " + said.substr(note, said.find('\n', note) - note);
  }
  return run;
}

// ---- Paired fresh processes -------------------------------------------------------------------

int& pair_count() {
  static int pairs = 7;
  return pairs;
}

double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Pairs {
  std::string failure;
  std::vector<double> cpu_ratios;  // ours over Ghostscript's, pair by pair
  std::vector<double> wall_ratios;
  std::vector<double> ours_cpu;  // seconds
  std::vector<double> gs_cpu;
  std::vector<double> faults;  // our job's page faults
};

// Our job alone in a fresh process and Ghostscript on the same pages, back to back, pair_count()
// times; which goes first alternates, so that neither side always meets the machine as the other
// left it.
Pairs run_pairs(const std::string& document, int pages, const fs::path& pdf) {
  Pairs pairs;
  for (int pair = 0; pair < pair_count(); ++pair) {
    ChildRun ours;
    GsRun gs;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (pair % 2 == 0)) {
        ours = run_child(document, pages);
      } else {
        gs = run_ghostscript(pdf);
      }
    }
    if (!ours.process.ok || !gs.process.ok) {
      pairs.failure = !ours.process.ok ? ours.process.error : gs.process.error;
      return pairs;
    }
    pairs.ours_cpu.push_back(ours.job.cpu_seconds);
    pairs.gs_cpu.push_back(gs.process.cpu_seconds);
    pairs.cpu_ratios.push_back(ours.job.cpu_seconds / gs.process.cpu_seconds);
    pairs.wall_ratios.push_back(ours.job.seconds / gs.process.seconds);
    pairs.faults.push_back(static_cast<double>(ours.job.faults));
  }
  return pairs;
}

void print_pairs(const std::string& document, int pages) {
  const fs::path pdf = pdf_of(document, pages);
  if (pdf.empty()) return;
  const Pairs pairs = run_pairs(document, pages, pdf);
  if (!pairs.failure.empty()) {
    std::printf("  %s %d: the pairs stopped: %s\n", document.c_str(), pages, pairs.failure.c_str());
    return;
  }
  const auto [lowest, highest] = std::minmax_element(pairs.cpu_ratios.begin(), pairs.cpu_ratios.end());
  std::printf("  %-5s %3d pages: CPU ratio %.3f (pairs %.3f to %.3f), wall ratio %.3f; medians ours %.1f ms, gs %.1f "
              "ms CPU; our job's page faults %.0f\n",
              document.c_str(), pages, median_of(pairs.cpu_ratios), *lowest, *highest, median_of(pairs.wall_ratios),
              1000.0 * median_of(pairs.ours_cpu), 1000.0 * median_of(pairs.gs_cpu), median_of(pairs.faults));
  std::printf("        CPU ratios pair by pair:");
  for (const double ratio : pairs.cpu_ratios) std::printf(" %.3f", ratio);
  std::printf("\n");
}

// ---- The rows ---------------------------------------------------------------------------------

struct Row {
  double ms_per_page = 0;
  double cpu_ms_per_page = 0;
  double kb_per_page = 0;
  double peak_rss_mb = 0;
  double job_seconds = 0;  // one job alone in its process, wall and CPU
  double job_cpu_seconds = 0;
  int runs = 0;
  bool done = false;
};

// Results by document and pages, for the summary: [0] ours, [1] Ghostscript.
std::map<std::pair<std::string, int>, std::array<Row, 2>>& results() {
  static std::map<std::pair<std::string, int>, std::array<Row, 2>> r;
  return r;
}

// Sets the row's counters; the summary keeps the fastest of repeated runs (the one the rest of
// the machine disturbed least) and the highest peak.
void set_page_counters(benchmark::State& state, Row& row, int pages, double seconds, double cpu_seconds,
                       std::uintmax_t bytes, double peak_rss_mb) {
  const double ms = 1000.0 * seconds / pages, cpu_ms = 1000.0 * cpu_seconds / pages;
  state.counters["ms_per_page"] = ms;
  state.counters["cpu_ms_per_page"] = cpu_ms;
  state.counters["KB_per_page"] = static_cast<double>(bytes) / 1024.0 / pages;
  state.counters["peak_RSS_MB"] = peak_rss_mb;
  const bool first = row.runs++ == 0;
  row.ms_per_page = first ? ms : std::min(row.ms_per_page, ms);
  row.cpu_ms_per_page = first ? cpu_ms : std::min(row.cpu_ms_per_page, cpu_ms);
  row.kb_per_page = static_cast<double>(bytes) / 1024.0 / pages;
  row.peak_rss_mb = std::max(row.peak_rss_mb, peak_rss_mb);
  row.done = true;
}

// The time of one job alone in its process, for pages 21 to 200: the fastest run kept.
void set_job_time(Row& row, double seconds, double cpu_seconds) {
  row.job_seconds = row.job_seconds == 0 ? seconds : std::min(row.job_seconds, seconds);
  row.job_cpu_seconds = row.job_cpu_seconds == 0 ? cpu_seconds : std::min(row.job_cpu_seconds, cpu_seconds);
}

// Ours, in this process for the time (repeated), and in a child process for the memory.
void ours(benchmark::State& state, const std::string& document) {
  const int pages = static_cast<int>(state.range(0));
  Machine& m = machine();
  if (!m.failure.empty()) {
    state.SkipWithError(m.failure.c_str());
    return;
  }
  JobRun last;
  double total = 0, cpu = 0;
  std::int64_t jobs = 0;
  // The mixed document's pages by their content, the demo document's page by page: time from
  // StartPage to EndPage.
  std::array<double, 4> by_content{};
  std::array<int, 4> pages_by_content{};
  std::vector<double> by_page(static_cast<std::size_t>(pages), 0.0);
  if (pages <= bench::scene::kMixedPages) {
    if (document == "mixed") mixed_pages(m.sheet);
    for (auto _ : state) {
      const fs::path keep = keep_outputs() ? work_folder() / (document + "-" + std::to_string(pages) + ".qumoc") : fs::path{};
      last = document == "demo"
                 ? print_job(m, pages, [&](HDC dc, int page) { return draw_demo_page(dc, page, m.sheet); }, keep)
                 : print_job(m, pages,
                             [&](HDC dc, int page) {
                               return Drawn{bench::scene::draw(dc, mixed_pages(m.sheet)[static_cast<std::size_t>(page - 1)]), 0.0,
                                           0.0};
                             },
                             keep);
      if (!last.failure.empty()) {
        state.SkipWithError(last.failure.c_str());
        return;
      }
      state.SetIterationTime(last.seconds);
      total += last.seconds;
      cpu += last.cpu_seconds;
      ++jobs;
      if (document == "demo") {
        for (std::size_t i = 0; i < last.page_seconds.size() && i < by_page.size(); ++i) by_page[i] += last.page_seconds[i];
      } else {
        for (std::size_t i = 0; i < last.page_seconds.size(); ++i) {
          const auto c = static_cast<std::size_t>(bench::scene::mixed_content(static_cast<int>(i) + 1));
          by_content[c] += last.page_seconds[i];
          pages_by_content[c] += 1;
        }
      }
    }
  }
  // The same job alone in a fresh process: its peak memory and its time. The short jobs run a
  // few times, as Ghostscript's rows do, for a fastest run as likely to be undisturbed as theirs;
  // the highest peak is kept.
  ChildRun child;
  double fastest_child = 0, fastest_child_cpu = 0, child_peak = 0;
  for (int run = 0; run < (pages <= bench::scene::kMixedPages ? kFreshRuns : 1); ++run) {
    ChildRun next = run_child(document, pages);
    if (!next.process.ok) {
      state.SkipWithError(next.process.error.c_str());
      return;
    }
    fastest_child = run == 0 ? next.job.seconds : std::min(fastest_child, next.job.seconds);
    fastest_child_cpu = run == 0 ? next.job.cpu_seconds : std::min(fastest_child_cpu, next.job.cpu_seconds);
    child_peak = std::max(child_peak, next.process.peak_rss_mb);
    if (run == 0) child = std::move(next);
  }
  if (jobs == 0) {
    for (auto _ : state) state.SetIterationTime(child.job.seconds);
    last = child.job;
    total = child.job.seconds;
    cpu = child.job.cpu_seconds;
    jobs = 1;
  }
  Row& row = results()[{document, pages}][0];
  set_page_counters(state, row, pages, total / static_cast<double>(jobs), cpu / static_cast<double>(jobs), last.bytes,
                    child_peak);
  state.counters["global_peak_MB"] = child.job.global_peak_mb;
  state.counters["fresh_faults"] = static_cast<double>(child.job.faults);
  // The last of the jobs repeated in this process: what a process that prints again touches anew.
  if (pages <= bench::scene::kMixedPages) state.counters["repeat_faults"] = static_cast<double>(last.faults);
  for (std::size_t c = 0; c < by_content.size(); ++c) {
    if (pages_by_content[c] == 0) continue;
    const auto content = static_cast<bench::scene::Content>(c);
    state.counters[std::string(bench::scene::content_name(content)) + "_ms_per_page"] =
        1000.0 * by_content[c] / pages_by_content[c];
  }
  if (document == "demo" && jobs > 0) {
    for (std::size_t i = 0; i < by_page.size(); ++i) {
      state.counters["page" + std::to_string(i + 1) + "_ms"] = 1000.0 * by_page[i] / static_cast<double>(jobs);
    }
  }
  state.counters["failed_calls"] = last.failed_calls;
  set_job_time(row, fastest_child, fastest_child_cpu);
}

void ghostscript_row(benchmark::State& state, const std::string& document) {
  const int pages = static_cast<int>(state.range(0));
  if (!ghostscript()) {
    state.SkipWithError(kGhostscriptMissing);
    return;
  }
  if (!machine().failure.empty()) {
    state.SkipWithError(machine().failure.c_str());
    return;
  }
  const fs::path pdf = pdf_of(document, pages);
  if (pdf.empty()) {
    state.SkipWithError("the PDF could not be written");
    return;
  }
  GsRun last;
  double total = 0, cpu = 0, peak = 0, fastest = 0, fastest_cpu = 0;
  std::int64_t jobs = 0;
  for (auto _ : state) {
    last = run_ghostscript(pdf);
    if (!last.process.ok) {
      state.SkipWithError(last.process.error.c_str());
      return;
    }
    state.SetIterationTime(last.process.seconds);
    total += last.process.seconds;
    cpu += last.process.cpu_seconds;
    if (jobs == 0 || last.process.seconds < fastest) fastest = last.process.seconds;
    if (jobs == 0 || last.process.cpu_seconds < fastest_cpu) fastest_cpu = last.process.cpu_seconds;
    peak = std::max(peak, last.process.peak_rss_mb);
    ++jobs;
  }
  Row& row = results()[{document, pages}][1];
  set_page_counters(state, row, pages, total / static_cast<double>(jobs), cpu / static_cast<double>(jobs), last.bytes,
                    peak);
  set_job_time(row, fastest, fastest_cpu);
}

void register_rows() {
  struct Document {
    const char* name;
    const char* label;
    std::vector<int> pages;
  };
  const Document documents[] = {{"demo", "demo_document", {print_host::kDocumentPages}},
                                {"mixed", "mixed_document", {bench::scene::kMixedPages, kLargeJob}}};
  for (const Document& d : documents) {
    for (const int pages : d.pages) {
      const std::string name = d.name;
      const bool long_job = pages > bench::scene::kMixedPages;
      auto* o = benchmark::RegisterBenchmark((std::string("ours/") + d.label).c_str(),
                                             [name](benchmark::State& s) { ours(s, name); });
      auto* g = benchmark::RegisterBenchmark((std::string("ghostscript/") + d.label).c_str(),
                                             [name](benchmark::State& s) { ghostscript_row(s, name); });
      for (auto* b : {o, g}) {
        b->Arg(pages)->ArgName("pages")->UseManualTime()->Unit(benchmark::kMillisecond);
        if (long_job) {
          b->Iterations(1);
        } else {
          b->MinTime(2.0);
        }
      }
    }
  }
}

// ---- The demo document's copy against the original ---------------------------------------------

// The share of dots (at `dpi`, colours more than `tolerance` apart) that differ between the print
// host's drawing of each demo page and the copy the PDF is made from, both on memory DCs.
std::vector<double> demo_copy_differences(int dpi = 150, int tolerance = 64) {
  std::vector<double> shares;
  const SheetGeometry& sheet = machine().sheet;
  const print_host::PageGeometry geometry{sheet.width, sheet.height, sheet.dpi};
  for (int page = 1; page <= print_host::kDocumentPages; ++page) {
    print_host::ReferenceSurface original(sheet.width, sheet.height);
    print_host::ReferenceSurface copy(sheet.width, sheet.height);
    if (!original.ok() || !copy.ok()) return {};
    print_host::CallLog log;
    print_host::draw_document_page(original.dc(), page, geometry, log);
    bench::scene::draw(copy.dc(), bench::scene::demo_page(sheet, page));
    shares.push_back(print_host::compare_pages(original.raster(sheet.dpi), copy.raster(sheet.dpi), dpi, tolerance).share());
  }
  return shares;
}

// --whole_job_check_copy: the copy against the original, and its PDF written; 0 when every
// page agrees.
int check_copy_main(bool remove_pdf) {
  if (!machine().failure.empty()) {
    std::fprintf(stderr, "%s\n", machine().failure.c_str());
    return 1;
  }
  // Every dot at full resolution, any difference of colour.
  const int dpi = machine().sheet.dpi;
  const std::vector<double> shares = demo_copy_differences(dpi, 0);
  std::printf("demo document's copy against the print host's drawing (memory DCs, every dot at %d dpi):", dpi);
  for (std::size_t i = 0; i < shares.size(); ++i) std::printf(" page %zu %.4f%%", i + 1, 100.0 * shares[i]);
  std::printf(" of dots differ\n");
  const fs::path pdf = pdf_of("demo", print_host::kDocumentPages);
  std::printf("PDF: %s\n", pdf.empty() ? "not written" : pdf.string().c_str());
  const bool same = !shares.empty() && std::all_of(shares.begin(), shares.end(), [](double s) { return s == 0.0; });
  if (remove_pdf) {
    std::error_code ec;
    fs::remove_all(work_folder(), ec);
  }
  return same && !pdf.empty() ? 0 : 1;
}

std::string cell(double v, const char* format) {
  char s[32];
  std::snprintf(s, sizeof s, format, v);
  return s;
}

void print_summary() {
  if (results().empty()) return;
  const Machine& m = machine();
  std::printf("\nWhole job, model A, A4 at %d dpi in colour (printable %d x %d dots); Ghostscript %s, "
              "-sDEVICE=%s -r600, on the same pages as PDF; times the fastest of the runs\n",
              m.sheet.dpi, m.sheet.width, m.sheet.height, ghostscript() ? ghostscript_version().c_str() : "not installed",
              gs_device().c_str());
  std::printf("%-8s %5s | %9s %9s %6s | %9s %9s %6s | %9s %9s | %8s %8s\n", "document", "pages", "ours ms", "gs ms",
              "ratio", "ours cpu", "gs cpu", "ratio", "ours KB", "gs KB", "ours MB", "gs MB");
  std::printf("%-8s %5s | %26s | %26s | %19s | %17s\n", "", "", "time a page (wall)", "CPU time a page",
              "bytes a page", "peak memory");
  auto value = [](const Row& r, double v, const char* f) { return r.done ? cell(v, f) : std::string("-"); };
  auto ratio = [](const Row& o, const Row& g, double a, double b) {
    return o.done && g.done && b > 0 ? cell(a / b, "%.2f") : std::string("-");
  };
  for (const auto& [key, rows] : results()) {
    const Row& o = rows[0];
    const Row& g = rows[1];
    std::printf("%-8s %5d | %9s %9s %6s | %9s %9s %6s | %9s %9s | %8s %8s\n", key.first.c_str(), key.second,
                value(o, o.ms_per_page, "%.1f").c_str(), value(g, g.ms_per_page, "%.1f").c_str(),
                ratio(o, g, o.ms_per_page, g.ms_per_page).c_str(), value(o, o.cpu_ms_per_page, "%.1f").c_str(),
                value(g, g.cpu_ms_per_page, "%.1f").c_str(), ratio(o, g, o.cpu_ms_per_page, g.cpu_ms_per_page).c_str(),
                value(o, o.kb_per_page, "%.1f").c_str(), value(g, g.kb_per_page, "%.1f").c_str(),
                value(o, o.peak_rss_mb, "%.1f").c_str(), value(g, g.peak_rss_mb, "%.1f").c_str());
  }
  // Ours are timed over jobs repeated in one process; a job alone in a fresh process meets every
  // cache and block empty, as Ghostscript's run does.
  if (ghostscript()) {
    std::printf("one job alone in a fresh process, paired: %d pairs, each one fresh process of ours (its job's CPU, "
                "CreateDCW to DeleteDC) and one of gs (the whole process) run back to back; the ratio is taken within "
                "each pair, shown is the median of the ratios (lowest and highest beside it):\n",
                pair_count());
    for (const auto& [key, rows] : results()) {
      if (rows[0].done && rows[1].done && key.second <= bench::scene::kMixedPages) print_pairs(key.first, key.second);
    }
  }
  // Pages 21 to 200 from the two job sizes: a page's cost without the job's start-up.
  const auto small = results().find({"mixed", bench::scene::kMixedPages});
  const auto large = results().find({"mixed", kLargeJob});
  if (small != results().end() && large != results().end()) {
    constexpr int kMore = kLargeJob - bench::scene::kMixedPages;
    for (int side = 0; side < 2; ++side) {
      const Row& a = small->second[side];
      const Row& b = large->second[side];
      if (!a.done || !b.done) continue;
      std::printf("%s: pages 21 to %d cost %.1f ms a page (%.1f ms CPU); peak memory %.1f MB at %d pages, %.1f MB at "
                  "%d (%+.1f MB)\n",
                  side == 0 ? "ours" : "gs  ", kLargeJob, 1000.0 * (b.job_seconds - a.job_seconds) / kMore,
                  1000.0 * (b.job_cpu_seconds - a.job_cpu_seconds) / kMore, a.peak_rss_mb, bench::scene::kMixedPages,
                  b.peak_rss_mb, kLargeJob, b.peak_rss_mb - a.peak_rss_mb);
    }
  }
  std::printf("peak memory is each job's process alone (ru_maxrss); the process that starts them peaked at %.1f MB, "
              "the floor of what they can show\n",
              measuring_floor_mb());
  if (results().count({"demo", print_host::kDocumentPages}) != 0 && ghostscript()) {
    const std::vector<double> shares = demo_copy_differences();
    std::printf("demo document's PDF copy against the print host's drawing (memory DCs, 150 dpi):");
    for (std::size_t i = 0; i < shares.size(); ++i) std::printf(" page %zu %.2f%%", i + 1, 100.0 * shares[i]);
    std::printf(" of dots differ\n");
    // The two draw through the same GDI calls, so they should agree dot for dot.
    if (std::any_of(shares.begin(), shares.end(), [](double s) { return s > 0.001; })) {
      std::printf("  the document has changed since its copy in bench/support/document_pages.h was made: the "
                  "Ghostscript demo row is not the same content until the copy follows it\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strncmp(argv[1], kMeasureFlag, std::strlen(kMeasureFlag)) == 0) {
    return measure_main(argv[1] + std::strlen(kMeasureFlag), std::vector<std::string>(argv + 2, argv + argc));
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kChildFlag, std::strlen(kChildFlag)) == 0) {
      return child_main(argv[i] + std::strlen(kChildFlag));
    }
  }
  // --whole_job_out=DIR keeps the PDFs, streams and Ghostscript's outputs there.
  std::vector<char*> args;
  std::string out;
  bool check_copy = false;
  for (int i = 0; i < argc; ++i) {
    constexpr const char* kOut = "--whole_job_out=";
    constexpr const char* kDevice = "--whole_job_gs_device=";
    constexpr const char* kPairs = "--whole_job_pairs=";
    if (std::strcmp(argv[i], "--whole_job_check_copy") == 0) {
      check_copy = true;
    } else if (std::strncmp(argv[i], kOut, std::strlen(kOut)) == 0) {
      out = argv[i] + std::strlen(kOut);
    } else if (std::strncmp(argv[i], kDevice, std::strlen(kDevice)) == 0) {
      gs_device() = argv[i] + std::strlen(kDevice);
    } else if (std::strncmp(argv[i], kPairs, std::strlen(kPairs)) == 0) {
      pair_count() = std::max(1, std::atoi(argv[i] + std::strlen(kPairs)));
    } else {
      args.push_back(argv[i]);
    }
  }
  if (!out.empty()) {
    work_folder() = fs::absolute(out);
    setenv("WHOLE_JOB_BENCH_KEEP", "1", 1);
  } else {
    work_folder() = fs::temp_directory_path() / ("whole_job_bench_" + std::to_string(getpid()));
  }
  fs::create_directories(work_folder());
  if (check_copy) return check_copy_main(out.empty());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  if (!ghostscript()) std::fprintf(stderr, "note: %s\n", kGhostscriptMissing);
  register_rows();
  benchmark::RunSpecifiedBenchmarks();
  print_summary();
  benchmark::Shutdown();
  if (out.empty()) {
    std::error_code ec;
    fs::remove_all(work_folder(), ec);
  }
  return 0;
}
