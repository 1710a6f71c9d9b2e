// Tests of the listing at its three details, the whole-job summary and the ASCII pictures,
// on hand-built streams, and of qumoc-dump's options.
#include "qumoc/listing.h"
#include "qumoc/preview.h"
#include "qumoc/summary.h"

#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using namespace qumoc_test;

// Body of object 1, placed between define(1) and execute(1) on both pages of two_page_job, so each
// page defines the same object.
const Bytes kRectangle = {0x24, 0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28};

// Without the order of the commands checked: for tests of what the listing shows of them.
qumoc::Stream commands_only(const Bytes& bytes) { return qumoc::decode_stream(bytes, {.structure = false}); }

// Two pages: the first defines object 1 and draws it in both of its bands; the second
// deletes the objects, defines and draws 1 again, draws spans and deletes the fonts.
Bytes two_page_job() {
  // The byte counts checked below (67 for page 1, 181 for the copy) and every per-page count come
  // from this exact sequence. Adding, removing or reordering a command here means updating those
  // expectations too.
  return framed(cat({
      job_header("Two pages"),
      page_start(),
      {0x61, 0x00, 0x00, 0x00, 0x01},  // font 1
      {0x60, 0x00, 0x01, 0x00},        // select it
      pattern_command(1, 0, 16, {}),
      {0x67, 0x01, 0x00},              // select pattern 1
      define(1), kRectangle, execute(1), band_end(0),
      execute(1), band_end(1),
      kPatternDelete, {0xD4},
      page_start(),
      {0x69, 0x00},
      define(1), kRectangle, execute(1),
      spans_command({0x0A, 0x00, 0x44}),
      {0x60, 0x00, 0x00, 0x01},        // delete every font
      band_end(0), band_end(1), band_end(2),
      kPatternDelete, {0xD4},
  }));
}

// ---- Summary ---------------------------------------------------------------------------------

TEST(Summary, CountsPagesBandsObjectsAndCacheTraffic) {
  // A second framed job follows the two-page one: a header, one empty page and a trailing 0xD6. It
  // is the copy expected to be aborted below, so the summary must keep copies apart within one
  // stream.
  const qumoc::Stream stream =
      qumoc::decode_stream(cat({two_page_job(), framed(cat({job_header("x"), page({{}}), {0xD6}}))}));
  // The listing is streamed into the failure message only, to show where decoding went wrong.
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  const qumoc::JobSummary summary = qumoc::summarise_stream(stream);
  ASSERT_EQ(summary.copy_count, 2u);
  ASSERT_EQ(summary.copies.size(), 2u);
  const qumoc::CopySummary& copy = summary.copies[0];
  EXPECT_EQ(copy.document, "Two pages");
  EXPECT_FALSE(copy.aborted);
  EXPECT_EQ(copy.page_count, 2u);
  ASSERT_EQ(copy.pages.size(), 2u);
  // Sums the bands of both pages: 2 on page 1 plus 3 on page 2.
  EXPECT_EQ(copy.bands, 5u);

  const qumoc::PageSummary& first = copy.pages[0];
  EXPECT_TRUE(first.ended);
  EXPECT_EQ(first.dpi, 600);
  EXPECT_EQ(first.bands, 2u);
  // Bands are numbered from 0, so band_end(0) and band_end(1) leave 1 as the last.
  EXPECT_EQ(first.last_band, 1);
  EXPECT_EQ(first.counts.objects_defined, 1u);
  // Object 1 is executed once in each of the page's two bands, and each execute is counted.
  EXPECT_EQ(first.counts.objects_executed, 2u);
  EXPECT_EQ(first.counts.fonts_defined, 1u);
  EXPECT_EQ(first.counts.patterns, 1u);
  EXPECT_EQ(first.counts.pattern_deletes, 1u);
  // The second page's deletes are counted there, not on the page they follow, so page 1 has none.
  EXPECT_EQ(first.counts.object_deletes, 0u);

  const qumoc::PageSummary& second = copy.pages[1];
  EXPECT_EQ(second.bands, 3u);
  EXPECT_EQ(second.counts.objects_defined, 1u);
  EXPECT_EQ(second.counts.objects_executed, 1u);
  EXPECT_EQ(second.counts.spans, 1u);
  EXPECT_EQ(second.counts.object_deletes, 1u);
  EXPECT_EQ(second.counts.font_deletes, 1u);
  EXPECT_EQ(second.counts.pattern_deletes, 1u);

  // Totals sum the pages: 1+1 defined, 2+1 executed, 1+1 pattern deletes.
  EXPECT_EQ(copy.totals.objects_defined, 2u);
  EXPECT_EQ(copy.totals.objects_executed, 3u);
  EXPECT_EQ(copy.totals.pattern_deletes, 2u);

  EXPECT_TRUE(summary.copies[1].aborted);
  EXPECT_EQ(summary.copies[1].page_count, 1u);

  const std::string text = qumoc::render_summary(summary);
  // Bytes as captured: the escapes of 0x01 count twice.
  EXPECT_EQ(first.bytes, 67u);
  EXPECT_EQ(copy.bytes, 181u);
  // Offsets print as 8 hex digits, and "per page" lists each listed page's band count in order.
  EXPECT_NE(
      text.find("copy 1 at 00000000: \"Two pages\" copies=1, 2 pages, 5 bands (per page: 2 3), 181 bytes, closed\n"),
      std::string::npos)
      << text;
  // 0x79 is byte 121, where page 2 starts; "(0..2)" is its first and last band number.
  EXPECT_NE(text.find("  page 2 at 00000079: paper=0x05 dpi=600, 3 bands (0..2), 59 bytes\n"), std::string::npos)
      << text;
  // Page 1 also has a pattern delete but nothing else, so this full line can match only page 2's
  // cache line. A count of one takes the singular noun.
  EXPECT_NE(text.find("    cache: 1 object delete, 1 font delete, 1 pattern delete\n"), std::string::npos) << text;
}

TEST(Summary, ListsTheFirstPagesAndCopiesAndCountsTheRest) {
  Bytes pages = job_header("long");
  // Two pages beyond kSummaryPages, each holding one spans command; the band expectation below
  // shows each counts as one band.
  for (std::size_t p = 0; p < qumoc::kSummaryPages + 2; ++p) pages = cat({pages, page({spans_command({0x0A, 0x00, 0x44})})});
  Bytes stream = framed(pages);
  const Bytes short_job = job({page({{}})});
  // kSummaryCopies short jobs after the long one make one copy more than the summary lists.
  for (std::size_t c = 0; c < qumoc::kSummaryCopies; ++c) stream = cat({stream, short_job});
  const qumoc::JobSummary summary = qumoc::summarise_stream(qumoc::decode_stream(stream));
  EXPECT_EQ(summary.copy_count, qumoc::kSummaryCopies + 1);
  ASSERT_EQ(summary.copies.size(), qumoc::kSummaryCopies);
  const qumoc::CopySummary& copy = summary.copies[0];
  EXPECT_EQ(copy.page_count, qumoc::kSummaryPages + 2);
  EXPECT_EQ(copy.pages.size(), qumoc::kSummaryPages);
  // Totals and bands are gathered over every page, even those left out of copy.pages.
  EXPECT_EQ(copy.totals.spans, qumoc::kSummaryPages + 2) << "pages not listed still count";
  EXPECT_EQ(copy.bands, qumoc::kSummaryPages + 2);
  const std::string text = qumoc::render_summary(summary);
  // The leftover count is worded plural for 2 pages and singular for the 1 copy.
  EXPECT_NE(text.find("  ... and 2 more pages, counted in the copy's total\n"), std::string::npos);
  EXPECT_NE(text.find("... and 1 more copy\n"), std::string::npos);
}

// ---- Listing ---------------------------------------------------------------------------------

TEST(Listing, DetailsAddObjectLinesUnderTheirCommands) {
  // Bare commands with no job or page around them, decoded without the order check so that clean()
  // can pass.
  const qumoc::Stream stream = commands_only(framed(cat({
      spans_command({0x0A, 0x00, 0x44, 0x00, 0x44, 0x40}),
      pattern_command(2, 0, 16, {0x10, 0xFF}),
      {0xD4},
  })));
  ASSERT_TRUE(stream.clean());

  // Empty options give the one-line-per-command detail, identical to render_listing.
  const qumoc::Listing commands = qumoc::make_listing(stream, {});
  EXPECT_EQ(commands.text, qumoc::render_listing(stream)) << "the default is the one-line listing";
  EXPECT_EQ(commands.text.find("runs:"), std::string::npos);

  const qumoc::Listing objects = qumoc::make_listing(stream, {.detail = qumoc::Detail::Objects});
  EXPECT_EQ(objects.problems, 0u);
  const std::string spans_line = "  0000000a  27 spans: length=6 marker=1 data[6]: 0A 00 44 00 44 40\n";
  // These object lines must follow the spans line directly, so the test searches for the two
  // joined into one string.
  const std::string runs_lines = "              runs: 3 rows with runs, 3 runs, rows 0..2 walked, dots (10,0)..(13,2)\n"
                                 "              row 0: 10..13\n"
                                 "              row 1: 10..13\n"
                                 "              row 2: 10..13\n";
  EXPECT_NE(objects.text.find(spans_line + runs_lines), std::string::npos) << objects.text;
  // 16 x 16 dots at 1 bit is 16 rows of 2 bytes, 32 bytes; one 0xFF byte sets 8 of the 256 dots.
  EXPECT_NE(objects.text.find("pattern slot 2: 16 x 16 dots, 1 bit: 32 bytes from 2 code bytes, 8 of 256 dots set\n"),
            std::string::npos)
      << objects.text;
  // Pictures appear only at the Rasters detail, never at Objects.
  EXPECT_EQ(objects.text.find("picture"), std::string::npos);

  const qumoc::Listing rasters = qumoc::make_listing(stream, {.detail = qumoc::Detail::Rasters});
  // At this size each character is one dot: 4 columns (10..13) by 3 rows.
  EXPECT_NE(rasters.text.find("picture of (10,0)..(13,2):\n"
                              "                ####\n"
                              "                ####\n"
                              "                ####\n"),
            std::string::npos)
      << rasters.text;
  // The pattern's only byte, 0xFF after two zero bytes, is the first half of row 1.
  EXPECT_NE(rasters.text.find("                ................\n"
                              "                ########........\n"),
            std::string::npos)
      << rasters.text;
}

// Object data is decoded and checked only when check_objects is set.
TEST(Listing, ObjectProblemsJoinTheProblemsWhenRead) {
  const qumoc::Stream stream = commands_only(framed(cat({pattern_command(2, 0, 16, {0x87, 0x40, 0x01}), {0xD4}})));
  ASSERT_TRUE(stream.clean());
  // Without the check the bad pattern data goes unnoticed, so there are no problems.
  EXPECT_EQ(qumoc::make_listing(stream, {}).problems, 0u);

  const qumoc::Listing checked = qumoc::make_listing(stream, {.check_objects = true});
  EXPECT_EQ(checked.problems, 1u);
  EXPECT_NE(checked.text.find("1 problem\n  0000000a  bad data: download pattern data byte 0: code stands for bytes "
                              "beyond the end of the row (unescaped offset 16, copy 1)\n"),
            std::string::npos)
      << checked.text;

  // Under the command as well at the object detail, and counted once.
  const qumoc::Listing objects = qumoc::make_listing(stream, {.detail = qumoc::Detail::Objects, .check_objects = true});
  // The problem is shown both in the problem list and under its command, but counted once.
  EXPECT_EQ(objects.problems, 1u);
  EXPECT_NE(objects.text.find("              ! download pattern data byte 0"), std::string::npos) << objects.text;
}

TEST(Listing, ProblemsBeyondTheListedOnesAreCounted) {
  Bytes band;
  // Object 7 is never defined; the expected count shows that each execute of it is one problem.
  for (std::size_t i = 0; i < qumoc::kListedProblems + 2; ++i) band = cat({band, execute(7)});
  // With commands off, the text keeps only the problem list, which makes the count line easy to
  // find.
  const qumoc::Listing listing = qumoc::make_listing(qumoc::decode_stream(job({page({band})})), {.commands = false});
  EXPECT_EQ(listing.problems, qumoc::kListedProblems + 2);
  EXPECT_NE(listing.text.find(std::to_string(qumoc::kListedProblems + 2) + " problems\n"), std::string::npos);
  // Only the first 200 characters go into the failure message, to keep it short.
  EXPECT_NE(listing.text.find("  ... and 2 more (not listed)\n"), std::string::npos) << listing.text.substr(0, 200);
}

TEST(Listing, SummaryAloneOrAfterTheCommands) {
  const qumoc::Stream stream = qumoc::decode_stream(two_page_job());
  const qumoc::Listing alone = qumoc::make_listing(stream, {.commands = false, .summary = true});
  EXPECT_EQ(alone.text.find("copy 1: mode switch"), std::string::npos) << alone.text;
  // rfind starting at position 0 tests only whether the text begins with the summary line.
  EXPECT_EQ(alone.text.rfind("copy 1 at 00000000: \"Two pages\"", 0), 0u) << alone.text;
  const qumoc::Listing both = qumoc::make_listing(stream, {.summary = true});
  // When both are shown, the command listing comes before the summary.
  EXPECT_LT(both.text.find("copy 1: mode switch"), both.text.find("copy 1 at 00000000: \"Two pages\"")) << both.text;
}

// ---- Pictures --------------------------------------------------------------------------------

TEST(Preview, LargeFramesAreScaledAndShaded) {
  // 512 x 8 dots at most 128 columns: one character for 4 x 4 dots.
  qumoc::PreviewBuilder builder(0, 0, 512, 8);
  // Rows 0..3 fill the whole first row of 4 x 4 cells, which shows as '#'.
  for (int y = 0; y < 4; ++y) builder.add_run(y, 0, 511);  // the top half, all of it
  // A single dot out of a cell's 16 still shows as ':'.
  builder.add_run(4, 0, 0);                                 // one dot of the next cell row
  // Dots 256..263 fall in cells 64 and 65. Rows 5 and 6 give each cell 8 of its 16 dots, which
  // shows as '='.
  builder.add_run(5, 256, 263);                             // half of two cells' rows
  builder.add_run(6, 256, 263);
  // Row 9 is below the 8-row frame, so its 4 dots are dropped.
  builder.add_run(9, 0, 3);                                 // below the frame
  // Runs are inclusive: dots 510 and 511 are kept, while 512..515 are dropped, the second 4 in
  // dropped().
  builder.add_run(0, 510, 515);                             // partly beyond its right edge
  const qumoc::Preview preview = builder.finish();
  EXPECT_EQ(preview.scale, 4);
  ASSERT_EQ(preview.lines.size(), 2u);
  EXPECT_EQ(preview.lines[0], std::string(128, '#'));
  EXPECT_EQ(preview.lines[1].size(), 128u);
  EXPECT_EQ(preview.lines[1][0], ':') << "any ink shows";
  EXPECT_EQ(preview.lines[1][64], '=');
  EXPECT_EQ(preview.lines[1][65], '=');
  // Cell 66 got no ink and shows as '.'.
  EXPECT_EQ(preview.lines[1][66], '.');
  EXPECT_EQ(builder.dropped(), 4u + 4u);
}

// 4096 dots wide at 128 columns is 32 dots per character. With only 8 rows, one line holds rows 0
// and 4 sampled.
TEST(Preview, SampledDotsShowTheirMeanInk) {
  // 4096 x 8 pixels: one character for 32 x 32, a sample every 4 pixels across and down.
  qumoc::PreviewBuilder builder(0, 0, 4096, 8);
  ASSERT_EQ(builder.sample_step(), 4);
  for (int y = 0; y < 8; y += builder.sample_step()) {
    for (int x = 0; x < 4096; x += builder.sample_step()) builder.add_dot(x, y, x < 2048 ? 255 : (x < 3072 ? 128 : 0));
  }
  const qumoc::Preview preview = builder.finish();
  ASSERT_EQ(preview.lines.size(), 1u);
  // Ink 255 up to x 2048 fills 64 cells with '#', 128 up to 3072 fills 32 with '+', and 0 leaves
  // 32 as '.'.
  EXPECT_EQ(preview.lines[0], std::string(64, '#') + std::string(32, '+') + std::string(32, '.'));
}

TEST(Preview, EmptyOrNegativeFramesShowNothing) {
  // A frame with no positive width or height has no cells. Each of these keeps nothing and drops
  // every dot given to it.
  for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}}) {
    qumoc::PreviewBuilder builder(0, 0, width, height);
    builder.add_run(0, 0, 2);
    builder.add_dot(0, 0, 255);
    EXPECT_TRUE(builder.finish().lines.empty());
    // The run 0..2 is three dots, plus the single dot, makes 4.
    EXPECT_EQ(builder.dropped(), 4u);
  }
}

// ---- qumoc-dump --------------------------------------------------------------------------------

std::filesystem::path dump_program() {
  // Falls back to the current directory when QUMOC_BUILD_DIR is unset.
  const char* build = std::getenv("QUMOC_BUILD_DIR");
  return std::filesystem::path(build ? build : ".") / "bin" / "qumoc-dump";
}

// status stays -1 when the program could not be started or did not exit normally.
struct DumpResult {
  int status = -1;
  std::string output;
};

DumpResult run_dump(const std::string& arguments) {
  // stderr is discarded, so output holds only what the program writes to stdout.
  const std::string command = dump_program().string() + " " + arguments + " 2>/dev/null";
  DumpResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  // A program ended by a signal reports -1 rather than an exit code.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The exit codes checked: 0 for a clean stream, 1 when problems are found, 2 for unusable
// arguments.
TEST(QumocDumpOptions, DetailAndSummaryOptions) {
  ASSERT_TRUE(std::filesystem::exists(dump_program())) << dump_program() << " is not built";
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "qumoc_dump_options_test";
  std::filesystem::create_directories(folder);
  // The ofstream is a temporary, closed at the end of the statement, so the file is complete
  // before qumoc-dump reads it.
  const auto write = [&](const char* name, const Bytes& bytes) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (folder / name).string();
  };
  const std::string job = write("job.qumoc", two_page_job());
  // Pattern data the check reports as bad, run without any option to show that the check happens
  // by default.
  const std::string bad_pattern = write("bad.qumoc", framed(pattern_command(2, 0, 16, {0x87, 0x40, 0x01})));

  const DumpResult plain = run_dump(job);
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.output.find("27 spans: length=3"), std::string::npos);
  EXPECT_EQ(plain.output.find("runs:"), std::string::npos) << "one line per command by default";

  const DumpResult objects = run_dump("--objects " + job);
  EXPECT_EQ(objects.status, 0);
  EXPECT_NE(objects.output.find("              row 0: 10..13\n"), std::string::npos) << objects.output;

  // The detail option is accepted after the file name as well as before it.
  const DumpResult rasters = run_dump(job + " --rasters");
  EXPECT_NE(rasters.output.find("picture of (10,0)..(13,0):\n                ####\n"), std::string::npos)
      << rasters.output;

  // Summary only: no command lines, yet page and band counts still appear.
  const DumpResult summary = run_dump("--summary-only " + job);
  EXPECT_EQ(summary.status, 0);
  EXPECT_EQ(summary.output.find("mode switch at"), std::string::npos) << summary.output;
  EXPECT_NE(summary.output.find("2 pages, 5 bands (per page: 2 3)"), std::string::npos) << summary.output;

  const DumpResult bad = run_dump(bad_pattern);
  EXPECT_EQ(bad.status, 1) << "problems in an object's data are problems of the stream";
  EXPECT_NE(bad.output.find("bad data: download pattern data byte 0"), std::string::npos) << bad.output;

  // Exit code 2 for an unknown option, for two files, and for --summary with no file.
  EXPECT_EQ(run_dump("--pictures " + job).status, 2);
  EXPECT_EQ(run_dump(job + " " + job).status, 2);
  EXPECT_EQ(run_dump("--summary").status, 2);
  // Also reached after failed EXPECTs, since those do not return.
  std::filesystem::remove_all(folder);
}

}  // namespace
