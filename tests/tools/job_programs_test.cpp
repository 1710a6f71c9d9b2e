// The job programs as a person runs them: qumoc-print-job with its settings, checked in the
// stream it writes, and qumoc-sample-job; both with --help, usage errors and outputs that
// cannot be written; and qumoc-sheets' help, usage errors and the pictures of model B's sheets.
#include "program_run.h"
#include "qumoc/decoder.h"
#include "qumoc/objects.h"
#include "qumoc/render.h"
#include "qumoc/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using tools_testing::ProgramRun;
using tools_testing::run_program;

class JobProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("job_programs_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const char* name) const { return (folder_ / name).string(); }

  // Runs qumoc-print-job with the options and an output file; the decoded stream.
  qumoc::Stream print(std::vector<std::string> options) {
    const std::string output = path("job.qumoc");
    options.push_back(output);
    const ProgramRun run = run_program("qumoc-print-job", options);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string bytes = tools_testing::read_whole(output);
    return qumoc::decode_stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }

  std::filesystem::path folder_;
};

std::vector<const qumoc::Command*> commands_named(const qumoc::Copy& copy, std::string_view name) {
  std::vector<const qumoc::Command*> found;
  for (const qumoc::Command& command : copy.commands) {
    if (command.name == name) found.push_back(&command);
  }
  return found;
}

bool contains(const std::vector<std::uint8_t>& bytes, std::string_view part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// ---- Help and usage ---------------------------------------------------------------------------

TEST_F(JobProgramTest, HelpGoesToStandardOutput) {
  for (const char* program : {"qumoc-print-job", "qumoc-sample-job", "qumoc-sheets"}) {
    for (const char* help : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(program) + " " + help);
      const ProgramRun run = run_program(program, {help});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out.rfind(std::string("usage: ") + program, 0), 0u) << run.out;
      EXPECT_TRUE(run.err.empty()) << run.err;
    }
  }
  // Every print-job option is described.
  const std::string help = run_program("qumoc-print-job", {"--help"}).out;
  for (const char* option : {"--model", "--pages", "--document", "--paper", "--orientation", "--copies", "--collate",
                             "--duplex", "--page-set", "--colour", "--nup", "--user-id", "--user-code",
                             "--shapes"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

TEST_F(JobProgramTest, UsageErrorsNameTheirCauseAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each case exits 2 with its message, writes nothing to standard output and leaves no output.
  const auto refused = [](const char* program, std::span<const Case> cases, const std::string& output) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program) + ": " + c.message);
      const ProgramRun run = run_program(program, c.args);
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_TRUE(run.out.empty());
      EXPECT_FALSE(std::filesystem::exists(output));
    }
  };
  const std::string out = path("job.qumoc");
  const Case print_job_cases[] = {
      {{}, "no output file given"},
      {{out, path("other.qumoc")}, "more than one output file"},
      {{"--bogus", out}, "unknown option '--bogus'"},
      {{"--model", "C", out}, "invalid value 'C' for --model"},
      {{"--pages", "0", out}, "invalid value '0' for --pages (1 to 9999)"},
      {{"--pages=12x", out}, "invalid value '12x' for --pages"},
      {{"--pages", "2", "--pages", "3", out}, "--pages given twice"},
      {{out, "--copies"}, "--copies needs a value"},
      {{"--copies", "1000", out}, "invalid value '1000' for --copies (1 to 999)"},
      {{"--paper", "a9", out}, "invalid value 'a9' for --paper"},
      {{"--paper", "256", out}, "invalid value '256' for --paper"},
      {{"--orientation", "upright", out}, "invalid value 'upright' for --orientation"},
      {{"--collate", "yes", out}, "invalid value 'yes' for --collate"},
      {{"--duplex", "both", out}, "invalid value 'both' for --duplex"},
      {{"--page-set", "third", out}, "invalid value 'third' for --page-set"},
      {{"--colour", "grey", out}, "invalid value 'grey' for --colour"},
      {{"--nup", "3", out}, "invalid value '3' for --nup"},
      {{"--user-id", "sixteen-letters!", out}, "invalid value 'sixteen-letters!' for --user-id (1 to 15 characters)"},
      {{"--user-code", "", out}, "invalid value '' for --user-code"},
      {{"--document", "bad\xff", out}, "for --document (text in UTF-8)"},
      {{"--model", "B", "--duplex", "long-edge", out}, "model B has no two-sided printing"},
      {{"--page-set", "odd", "--duplex", "short-edge", out}, "cannot be combined with two-sided printing"},
  };
  refused("qumoc-print-job", print_job_cases, out);
  const Case sample_job_cases[] = {
      {{}, "no output file given"},
      {{out, path("other.qumoc")}, "more than one output file"},
      {{"--pages", out}, "unknown option '--pages'"},
  };
  refused("qumoc-sample-job", sample_job_cases, out);
  const std::string folder = path("sheets");
  const Case sheets_cases[] = {
      {{}, "no output folder given"},
      {{folder, path("other")}, "more than one output folder given"},
      {{"--bogus", folder}, "unknown option '--bogus'"},
      {{"--print", "--print", folder}, "--print given twice"},
      {{"--model", "C", folder}, "unknown model 'C' (A or B)"},
      {{folder, "--model"}, "--model needs A or B"},
      {{"--dialogs", "--dialogs", folder}, "--dialogs given twice"},
      {{"--print", "--dialogs", folder}, "--print and --dialogs cannot be given together"},
  };
  refused("qumoc-sheets", sheets_cases, folder);
}

// Model B's sheet has no Duplex page; with --dialogs the dialogs the pages open, the device sheet's
// pages and the dialog its Options page opens are pictured as well.
TEST_F(JobProgramTest, SheetsOfModelBWithTheirDialogs) {
  const std::string folder = path("sheets");
  const ProgramRun run = run_program("qumoc-sheets", {"--model", "B", "--dialogs", folder});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  const auto has = [&files](const char* name) { return std::find(files.begin(), files.end(), name) != files.end(); };
  for (const char* name : {"sheet-1-Quality.png", "sheet-4-Scaling.png", "sheet-8-Etc.png", "dialog-paper-size.png",
                           "dialog-user-size.png", "dialog-about.png", "dialog-about-2.png",
                           "dialog-quality-sub-sheet-2-Colour.png", "dialog-watermark-new-text.png",
                           "dialog-overlay-options.png", "dialog-language.png", "device-1-Options.png",
                           "device-dialog-about.png"}) {
    EXPECT_TRUE(has(name)) << name;
  }
  for (const std::string& file : files) EXPECT_EQ(file.find("Duplex"), std::string::npos) << file;
  EXPECT_EQ(run.out.find("nothing opened"), std::string::npos) << run.out;
}

// The page printed with what the sheet handed back carries the Basic page's changes and the
// demo's content: three copies, A5 (printer code 6) across the feed, monochrome, objects drawn.
TEST_F(JobProgramTest, TheSheetsChangesPrintTheDemosPage) {
  const std::string folder = path("sheets");
  const ProgramRun run = run_program("qumoc-sheets", {"--print", folder});
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("3 copies, paper 11, orientation 2, colour 1"), std::string::npos) << run.out;
  const std::string bytes = tools_testing::read_whole(folder + "/changed-job.qumoc");
  const std::vector<std::uint8_t> stream_bytes(bytes.begin(), bytes.end());
  const qumoc::Stream stream = qumoc::decode_stream(stream_bytes);
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  const qumoc::JobSummary summary = qumoc::summarise_stream(stream);
  ASSERT_EQ(summary.copies.size(), 1u);
  EXPECT_EQ(summary.copies[0].copies, 3);
  ASSERT_EQ(summary.copies[0].pages.size(), 1u);
  EXPECT_EQ(summary.copies[0].pages[0].paper, 6);
  EXPECT_GT(summary.copies[0].pages[0].counts.objects_defined, 0u);
  const qumoc::RenderedStream rendered = qumoc::render_stream(stream_bytes);
  ASSERT_EQ(rendered.pages.size(), 1u);
  EXPECT_EQ(rendered.pages[0].paper, "A5");
  EXPECT_GT(rendered.pages[0].width, rendered.pages[0].height) << "landscape";
  EXPECT_TRUE(rendered.pages[0].monochrome);
}

// A full device or a folder as the output fails with a message; so does help on a full
// standard output.
TEST_F(JobProgramTest, OutputsThatCannotBeWrittenFail) {
  for (const char* program : {"qumoc-print-job", "qumoc-sample-job"}) {
    SCOPED_TRACE(program);
    const ProgramRun full = run_program(program, {"/dev/full"});
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << full.err;

    const ProgramRun folder = run_program(program, {folder_.string()});
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("cannot write " + folder_.string()), std::string::npos) << folder.err;

    const ProgramRun help = run_program(program, {"--help"}, "/dev/full");
    EXPECT_EQ(help.status, 2);
    EXPECT_NE(help.err.find("cannot write to standard output"), std::string::npos) << help.err;
  }
}

// A job that cannot run (here: no machine root can be made) exits 1 with the reason and
// writes nothing.
TEST_F(JobProgramTest, AJobThatCannotRunExitsOne) {
  const std::string output = path("job.qumoc");
  const std::string no_folder = path("absent");
  for (const char* program : {"qumoc-print-job", "qumoc-sample-job"}) {
    SCOPED_TRACE(program);
    const ProgramRun run = run_program(program, {output}, {}, {"TMPDIR=" + no_folder});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(std::string(program) + ": cannot create a machine root in " + no_folder), std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

bool is(const qumoc::Command* command, std::uint8_t opcode) { return command->opcode == opcode; }
std::int64_t paint_of(const qumoc::Command* command) { return command->value("paint").value_or(-1); }
// The format byte of an image command, or -1 for any other command.
std::int64_t image_format(const qumoc::Command* command) {
  return is(command, 0x29) ? command->value("format").value_or(-1) : -1;
}
bool is_jpeg(const qumoc::Command* command) {
  return image_format(command) == 0x13 && command->data.size() >= 2 && command->data[0] == 0xFF && command->data[1] == 0xD8;
}
// The variant byte of a block-coded image, or 0.
int block_variant(const qumoc::Command* command) {
  return image_format(command) == 0x13 && !is_jpeg(command) && !command->data.empty() ? command->data[0] : 0;
}

// The sample job's first page holds a command of every kind the back end draws, images of
// every coding among them, and every object in it decodes without a problem.
TEST_F(JobProgramTest, SampleJobFirstPageDrawsEveryKindOfCommand) {
  const std::string output = path("sample.qumoc");
  const ProgramRun run = run_program("qumoc-sample-job", {output});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string bytes = tools_testing::read_whole(output);
  const qumoc::Stream stream = qumoc::decode_stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  const std::vector<qumoc::Problem> object_problems = qumoc::check_objects(stream);
  EXPECT_TRUE(object_problems.empty()) << object_problems.front().message;
  ASSERT_EQ(stream.copies.size(), 1u);
  const qumoc::Copy& copy = stream.copies[0];
  ASSERT_EQ(commands_named(copy, "page start").size(), 2u);

  // The first page: from its page start to its page end.
  std::vector<const qumoc::Command*> page;
  bool in_page = false;
  for (const qumoc::Command& command : copy.commands) {
    if (command.opcode == 0xD2) in_page = true;
    if (in_page) page.push_back(&command);
    if (command.opcode == 0xD4) break;
  }
  // Each kind is told by the command and the one before it.
  using Test = bool (*)(const qumoc::Command* previous, const qumoc::Command* c);
  struct Kind {
    const char* name;
    Test test;
  };
  const Kind kinds[] = {
      {"rectangle, outline", [](auto, auto c) { return is(c, 0x24) && paint_of(c) == 0; }},
      {"rectangle, fill", [](auto, auto c) { return is(c, 0x24) && paint_of(c) == 1; }},
      {"polyline", [](auto, auto c) { return is(c, 0x25) && c->value("closed") == 0; }},
      {"polygon, first fill rule",
       [](auto, auto c) { return is(c, 0x25) && c->value("closed") == 1 && paint_of(c) == 1; }},
      {"polygon, second fill rule",
       [](auto, auto c) { return is(c, 0x25) && c->value("closed") == 1 && paint_of(c) == 2; }},
      {"curved path with curves",
       [](auto, auto c) {
         return is(c, 0x26) && std::count(c->segment_types.begin(), c->segment_types.end(), 1) == 2;
       }},
      {"spans", [](auto, auto c) { return is(c, 0x27); }},
      {"clip path defined as an object",
       [](auto previous, auto c) {
         return previous != nullptr && is(previous, 0x68) && is(c, 0x25) && (paint_of(c) == 5 || paint_of(c) == 6);
       }},
      {"pattern download", [](auto, auto c) { return is(c, 0x66); }},
      {"downloaded font", [](auto, auto c) { return is(c, 0x61) && c->value("rotation") == 0; }},
      {"downloaded font at 90 degrees", [](auto, auto c) { return is(c, 0x61) && c->value("rotation") == 900; }},
      {"glyph download", [](auto, auto c) { return is(c, 0x62); }},
      {"resident font", [](auto, auto c) { return is(c, 0x64) && c->value("rotation") == 0; }},
      {"resident font at 90 degrees", [](auto, auto c) { return is(c, 0x64) && c->value("rotation") == 900; }},
      {"text in a downloaded font", [](auto, auto c) { return is(c, 0x20) || is(c, 0x21); }},
      {"text in a resident font", [](auto, auto c) { return is(c, 0x22) || is(c, 0x23); }},
      {"image of 1 bit", [](auto, auto c) { return image_format(c) == 0x00; }},
      {"image of 4 bits", [](auto, auto c) { return image_format(c) == 0x01; }},
      {"image of 8 bits", [](auto, auto c) { return image_format(c) == 0x02; }},
      {"image of 24 bits, row coder", [](auto, auto c) { return image_format(c) == 0x03; }},
      {"image of 24 bits, planar row coder", [](auto, auto c) { return image_format(c) == 0x07; }},
      {"image, block codec variant 1", [](auto, auto c) { return block_variant(c) == 1; }},
      {"image, block codec variant 2", [](auto, auto c) { return block_variant(c) == 2; }},
      {"image, block codec variant 3", [](auto, auto c) { return block_variant(c) == 3; }},
      {"image, block codec variant 4", [](auto, auto c) { return block_variant(c) == 4; }},
      {"image, JPEG", [](auto, auto c) { return is_jpeg(c); }},
  };
  for (const Kind& kind : kinds) {
    bool found = false;
    for (std::size_t i = 0; i < page.size() && !found; ++i) found = kind.test(i > 0 ? page[i - 1] : nullptr, page[i]);
    EXPECT_TRUE(found) << "no " << kind.name << " on the first page";
  }
}

// The sample job's pages have seven bands of 1024 rows and no attribute block. Its first
// page's spans and image strips, cut at the bands' edges, tell the band height, and the page
// is drawn whole, without --band-height; nothing on its second page (a line through every
// band) tells it, so that page is not drawn, said on standard error, and the exit status is 1.
TEST_F(JobProgramTest, SampleJobRendersWithTheBandsItsStreamTells) {
  const std::string output = path("sample.qumoc");
  ASSERT_EQ(run_program("qumoc-sample-job", {output}).status, 0);
  const std::string bytes = tools_testing::read_whole(output);
  const qumoc::RenderedStream rendered = qumoc::render_stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_EQ(rendered.pages.size(), 2u);
  EXPECT_EQ(rendered.pages[0].band_height, 1024);
  ASSERT_TRUE(rendered.pages[0].drawn);
  const qumoc::PageRaster& first = rendered.rasters[0];
  std::size_t above = 0;
  std::size_t below = 0;  // the images' rows, in bands 3 to 5
  for (int y = 0; y < first.height(); ++y) {
    for (int x = 0; x < first.width(); ++x) (y < 4096 ? above : below) += first.inked(x, y) ? 1 : 0;
  }
  EXPECT_GT(above, 1000000u);
  EXPECT_GT(below, 1000000u);
  EXPECT_TRUE(rendered.pages[1].bands_unknown);
  EXPECT_FALSE(rendered.pages[1].drawn);

  const std::string prefix = path("sample");
  const ProgramRun dump = run_program("qumoc-dump", {"--render", prefix, "--dpi", "60", output});
  EXPECT_EQ(dump.status, 1);
  EXPECT_EQ(dump.err,
            "qumoc-dump: page 2: its 7 bands leave the band height open (1 to 1169 dots) and it was not drawn; give "
            "the printer's with --band-height\n");
  EXPECT_NE(dump.out.find("page 1 (copy 1, page 1, A4 4961 x 7016 dots at 600 dpi, bands of 1024 dots"),
            std::string::npos)
      << dump.out;
  EXPECT_TRUE(std::filesystem::exists(prefix + "-1.png"));
  EXPECT_FALSE(std::filesystem::exists(prefix + "-2.png"));

  // The printer's 1024 draws both pages; the models' 128, which page 1's spans and image strips
  // rule out, leaves it undrawn (page 2, which says nothing of its bands, takes it).
  const std::string given = path("given");
  const ProgramRun right = run_program("qumoc-dump", {"--render", given, "--dpi", "60", "--band-height", "1024", output});
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(right.err, "");
  const std::string wrong_prefix = path("wrong");
  const ProgramRun wrong =
      run_program("qumoc-dump", {"--render", wrong_prefix, "--dpi", "60", "--band-height", "128", output});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err,
            "qumoc-dump: page 1: its 7 bands rule out bands of 128 dots (they allow 1024 dots) and it was not drawn\n");
  EXPECT_FALSE(std::filesystem::exists(wrong_prefix + "-1.png"));
  EXPECT_TRUE(std::filesystem::exists(wrong_prefix + "-2.png"));
}

// ---- Settings, as the written stream shows them -------------------------------------------

// Without options: the demo's job, three pages on model A with the printer's settings.
TEST_F(JobProgramTest, DefaultJobIsTheDemosJob) {
  const qumoc::Stream stream = print({});
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 1u);
  const qumoc::Copy& copy = stream.copies[0];
  const qumoc::Command& header = copy.commands.at(0);
  ASSERT_EQ(header.name, "job header");
  EXPECT_EQ(header.value("copies"), 1);
  ASSERT_NE(header.field("document_name"), nullptr);
  EXPECT_EQ(header.field("document_name")->text, "Quarterly report");
  // Model A's 64 MB: the memory item in megabytes.
  ASSERT_GE(header.data.size(), 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(header.data.begin(), header.data.begin() + 3),
            (std::vector<std::uint8_t>{'m', 0x00, 0x40}));
  const auto starts = commands_named(copy, "page start");
  ASSERT_EQ(starts.size(), 3u);
  for (const qumoc::Command* start : starts) {
    EXPECT_EQ(start->value("colour").value_or(0) & 0x80, 0x80) << "a colour page";
    ASSERT_GE(start->data.size(), 6u);
    EXPECT_EQ(start->data[5], 3) << "area code of a page with margins";
  }
}

// Every page of the job carries a frame just inside its printable area (black, a fiftieth of
// an inch wide, a tenth of an inch in from each edge) and its number in blue, so that the
// pages differ and a setting's effect shows in their pictures.
TEST_F(JobProgramTest, PagesCarryAFrameAndTheirNumber) {
  const std::string output = path("job.qumoc");
  ASSERT_EQ(run_program("qumoc-print-job", {output}).status, 0);
  const std::string bytes = tools_testing::read_whole(output);
  const qumoc::RenderedStream pages =
      qumoc::render_stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(pages.problems.empty()) << pages.problems.front().message;
  ASSERT_EQ(pages.rasters.size(), 3u);
  std::vector<std::vector<std::pair<int, int>>> blue(3);
  for (std::size_t p = 0; p < 3; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const qumoc::PageRaster& page = pages.rasters[p];
    // The printable area lies on the sheet in the printer's frame; its frame's four sides
    // are the outermost black dots, one line each way, 60 dots in from the area's edges.
    int left = page.width(), right = -1, top = page.height(), bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < page.width(); ++x) {
        const qumoc::Colour c = page.dot(x, y);
        if (c == qumoc::Colour{0, 0, 0}) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        } else if (c.blue > c.red + 80 && c.blue > c.green + 40) {
          blue[p].emplace_back(x, y);
        }
      }
    }
    ASSERT_GE(right, 0) << "no frame";
    // The frame lies a little way in from every edge of the sheet (the printable area's
    // margin and the frame's tenth of an inch, less half the pen), and is a line all round.
    for (const int margin : {left, top, page.width() - 1 - right, page.height() - 1 - bottom}) {
      EXPECT_GE(margin, 60 - 6);
      EXPECT_LE(margin, 400);
    }
    for (int y = top + 20; y < bottom - 20; y += 500) {
      EXPECT_EQ(page.dot(left + 2, y), (qumoc::Colour{0, 0, 0})) << "left side at row " << y;
      EXPECT_EQ(page.dot(right - 2, y), (qumoc::Colour{0, 0, 0})) << "right side at row " << y;
      EXPECT_EQ(page.dot((left + right) / 2, y), qumoc::kPaper) << "the middle at row " << y;
    }
    for (int x = left + 20; x < right - 20; x += 500) {
      EXPECT_EQ(page.dot(x, top + 2), (qumoc::Colour{0, 0, 0})) << "top side at column " << x;
      EXPECT_EQ(page.dot(x, bottom - 2), (qumoc::Colour{0, 0, 0})) << "bottom side at column " << x;
    }
    EXPECT_GT(blue[p].size(), 2000u) << "the page's number";
  }
  EXPECT_NE(blue[0], blue[1]) << "pages 1 and 2 bear other numbers";
  EXPECT_NE(blue[1], blue[2]) << "pages 2 and 3 bear other numbers";
}

// Model B (32 MB), five one-sided monochrome pages, two uncollated copies and a document
// name of the person's choosing.
TEST_F(JobProgramTest, ModelPagesCopiesColourAndDocument) {
  const qumoc::Stream stream = print(
      {"--model", "B", "--pages", "5", "--copies", "2", "--colour=mono", "--document", "Week 12 \xc3\xa9t\xc3\xa9"});
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 1u);
  const qumoc::Copy& copy = stream.copies[0];
  const qumoc::Command& header = copy.commands.at(0);
  ASSERT_EQ(header.name, "job header");
  EXPECT_EQ(header.value("copies"), 2);
  ASSERT_NE(header.field("document_name"), nullptr);
  EXPECT_EQ(header.field("document_name")->text.rfind("Week 12 ", 0), 0u) << header.field("document_name")->text;
  ASSERT_GE(header.data.size(), 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(header.data.begin(), header.data.begin() + 3),
            (std::vector<std::uint8_t>{'m', 0x00, 0x20}));
  EXPECT_TRUE(contains(header.data, std::string_view("p\x01", 2))) << "one plane for a monochrome job";
  const auto starts = commands_named(copy, "page start");
  ASSERT_EQ(starts.size(), 5u);
  for (const qumoc::Command* start : starts) EXPECT_EQ(start->value("colour").value_or(0x80) & 0x80, 0);
}

// Collated copies the driver makes: the job once per copy, each asking for one.
TEST_F(JobProgramTest, CollatedCopies) {
  const qumoc::Stream stream = print({"--copies", "3", "--collate", "on", "--pages", "2"});
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 3u);
  for (const qumoc::Copy& copy : stream.copies) {
    EXPECT_EQ(copy.commands.at(0).value("copies"), 1);
    EXPECT_EQ(commands_named(copy, "page start").size(), 2u);
  }
}

// Paper and orientation reach the page start (A3 is printer code 0x84, A4 0x05); odd or
// even pages only drop the others.
TEST_F(JobProgramTest, PaperAndPageSet) {
  struct Case {
    std::vector<std::string> options;
    std::size_t pages;
    std::int64_t paper_code;
  };
  const Case cases[] = {
      {{"--paper", "A3", "--orientation", "landscape", "--pages", "2"}, 2, 0x84},
      {{"--paper", "9", "--page-set", "odd", "--pages", "5"}, 3, 0x05},
      {{"--paper", "a4", "--page-set", "even", "--pages", "5", "--model", "B"}, 2, 0x05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1] + " " + c.options[3]);
    const qumoc::Stream stream = print(c.options);
    ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    ASSERT_EQ(stream.copies.size(), 1u);
    const auto starts = commands_named(stream.copies[0], "page start");
    EXPECT_EQ(starts.size(), c.pages);
    for (const qumoc::Command* start : starts) EXPECT_EQ(start->value("paper"), c.paper_code);
  }
}

// N-up marks the pages' printable area as the sheet's (area code 2 and no margins); the
// user ID and the printer's user code go into the job's user item.
TEST_F(JobProgramTest, NupAndJobAccounting) {
  const qumoc::Stream stream =
      print({"--nup", "2", "--pages", "2", "--user-id", "alice", "--user-code", "1234"});
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 1u);
  const qumoc::Copy& copy = stream.copies[0];
  EXPECT_TRUE(contains(copy.commands.at(0).data, "u\x05" "alice\x04" "1234")) << qumoc::render_listing(stream);
  const auto starts = commands_named(copy, "page start");
  ASSERT_FALSE(starts.empty());
  for (const qumoc::Command* start : starts) {
    ASSERT_GE(start->data.size(), 6u);
    EXPECT_EQ(start->data[5], 2);
  }
}

// The page of shapes reaches the stream as figures; the figures the driver gives back and the
// engine cannot print yet are named on standard error while the job goes on.
TEST_F(JobProgramTest, APageOfShapesPrintsItsFigures) {
  const std::string output = path("job.qumoc");
  const ProgramRun run = run_program("qumoc-print-job", {"--shapes", "on", "--pages", "1", output});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string bytes = tools_testing::read_whole(output);
  const qumoc::Stream stream = qumoc::decode_stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 1u);
  const qumoc::Copy& copy = stream.copies[0];
  EXPECT_FALSE(commands_named(copy, "rectangle").empty()) << qumoc::render_listing(stream);
  EXPECT_FALSE(commands_named(copy, "curved path").empty()) << qumoc::render_listing(stream);
  EXPECT_EQ(run.err.find("solid box"), std::string::npos) << run.err;
}

// Two-sided printing on model A puts the duplex item into every page's attributes: the
// long edge keeps the default binding (byte 1), the short edge binds at the top (byte 3);
// no binding margin.
TEST_F(JobProgramTest, TwoSidedPages) {
  struct Case {
    const char* duplex;
    char binding;
  };
  for (const Case& c : {Case{"long-edge", 1}, Case{"short-edge", 3}}) {
    SCOPED_TRACE(c.duplex);
    const qumoc::Stream stream = print({"--duplex", c.duplex, "--pages", "2"});
    ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    ASSERT_EQ(stream.copies.size(), 1u);
    const auto starts = commands_named(stream.copies[0], "page start");
    ASSERT_EQ(starts.size(), 2u);
    const char item[] = {'d', c.binding, 0, 0, 0, 0};
    for (const qumoc::Command* start : starts) {
      EXPECT_TRUE(contains(start->data, std::string_view(item, sizeof item))) << qumoc::render_listing(stream);
    }
  }
}

}  // namespace
