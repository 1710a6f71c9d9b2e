// The programs that turn the sources of the driver's resources and data into files (rescomp,
// devfont-build, qumoc-icc-build, qumoc-devdata): what they do with bad sources, with inputs
// far larger than any source, with what is not a regular file, and with a standard output
// that cannot be written; and devfont-build's fonts.
#include "program_run.h"
#include "tool_io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <winplat/ddi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tools_testing::ProgramRun;
using tools_testing::read_whole;
using tools_testing::run_program;

class SourceToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Adding the test's name to the pid gives each test in the same process its own folder.
    folder_ = fs::path(::testing::TempDir()) /
              ("source_tools_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A fresh folder of its own for one case.
  fs::path case_folder(const std::string& name) const {
    // Each case writes into a subfolder of its own, so the check for stray outputs sees only that
    // case's files.
    const fs::path folder = folder_ / name;
    fs::create_directories(folder);
    return folder;
  }

  fs::path folder_;
};

// How each program is run on one source, its outputs going into `out`.
std::vector<std::string> arguments(const std::string& tool, const fs::path& source, const fs::path& out) {
  // rescomp writes one C++ file and devfont-build writes into a folder; qumoc-icc-build takes the
  // source and folder as plain positional arguments, and qumoc-devdata takes a build command and
  // an output file.
  if (tool == "rescomp") return {"-o", (out / "out.cpp").string(), source.string()};
  if (tool == "devfont-build") return {"-o", out.string(), source.string()};
  if (tool == "qumoc-icc-build") return {source.string(), out.string()};
  return {"build", source.string(), (out / "out.dat").string()};  // qumoc-devdata
}

// Names only, in the order the directory gives them; the callers compare against a single-entry
// list or against empty.
std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// The values every font of a devfont-build description needs, as the driver's own carries them.
constexpr const char* kFontMetrics =
    "metrics charset=128 weight=400 pitch=0x31 em=1000 ascender=900 descender=100 average=500 maxinc=1000\n"
    "metrics underline-size=50 underline-position=-100 strikeout-size=50 strikeout-position=300\n"
    "metrics info=0x10080812\n";

// The same template as in rescomp's tests, without the creation data; the bad-source cases below
// cut it at chosen points.
constexpr const char* kDialog =
    "dialog 5\n"
    "form ex\n"
    "position 1 2 30 40\n"
    "style WS_POPUP | WS_CAPTION\n"
    "caption \"Cut\"\n"
    "control 1 BUTTON \"OK\" 5 5 40 14 WS_CHILD | WS_VISIBLE\n"
    "control 2 EDIT \"\" 5 25 40 12 WS_CHILD | WS_VISIBLE | ES_NUMBER\n"
    "end\n";

// Five lines, the last ending in "band = 32" and a newline.
constexpr const char* kDeviceData =
    "[memory]\n65536 = font 1 object 2 pattern 3 strip 4\n[limits]\npath_points = 64\nband = 32\n";

TEST_F(SourceToolsTest, CompleteSourcesAreBuilt) {
  const std::string fonts = std::string(kFontMetrics) + "font 7 \"Alpha\" \"ROMA\"\nfont 8 \"Beta\" \"ROMA\"\n";
  struct Case {
    const char* tool;
    const char* source;
    std::string text;
    const char* output;
  };
  const Case cases[] = {
      {"rescomp", "t.dlg", kDialog, "out.cpp"},
      {"devfont-build", "fonts.desc", fonts, "data.txt"},
      {"qumoc-icc-build", "profiles.desc", "a.icc table tone=1.08\nb.icc source gamma=2.2\n", "a.icc"},
      {"qumoc-devdata", "device.desc", kDeviceData, "out.dat"},
  };
  // Each tool gets its own case folder, and the named output must exist after an exit status of 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const fs::path folder = case_folder(c.tool);
    std::ofstream(folder / c.source) << c.text;
    const ProgramRun run = run_program(c.tool, arguments(c.tool, folder / c.source, folder));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder / c.output));
  }
}

// Each refused source: exit 1, its file, line and reason on standard error, and nothing
// written beside it.
TEST_F(SourceToolsTest, BadSourcesAreRefusedWithTheirFileAndLine) {
  const std::string metrics = kFontMetrics;  // three lines
  const std::string dialog = kDialog;
  struct Case {
    const char* tool;
    const char* source;
    std::string text;
    std::string reason;  // what standard error says after the source's path
  };
  const Case cases[] = {
      // A template cut inside its last control's style, one cut before its end line, and one
      // cut before its caption.
      {"rescomp", "t.dlg", dialog.substr(0, dialog.find("end\n") - 13),
       ":7: the last line has no line end (is the file cut short?)"},
      {"rescomp", "t.dlg", dialog.substr(0, dialog.find("end\n")),
       ":7: no end line after the controls (is the file cut short?)"},
      {"rescomp", "t.dlg", dialog.substr(0, dialog.find("caption")), ":4: no caption line (is the file cut short?)"},
      {"rescomp", "t.dlg", dialog.substr(0, dialog.find("end\n")) + "caption \"Again\"\nend\n",
       ":8: caption given twice"},
      {"rescomp", "strings.txt", "1 \"one\"\n2 \"tw", ":2: the last line has no line end"},

      {"devfont-build", "fonts.desc", metrics + "font 7 \"Alpha\" \"ROMA\"\nfont 7 \"Beta\" \"ROMA\"\n",
       ": line 5: font 7 given twice (first on line 4)"},
      {"devfont-build", "fonts.desc", metrics + "font 7 \"Alpha\" \"ROMA\"\nfont 8 \"Alpha\" \"ROMA\"\n",
       ": line 5: face \"Alpha\" given twice (font 7 on line 4)"},
      {"devfont-build", "fonts.desc", metrics + "metrics weight=1001\nfont 7 \"Alpha\" \"ROMA\"\n",
       ": line 4: metric 'weight' is 1001, outside 1 to 1000"},
      {"devfont-build", "fonts.desc", metrics + "metrics descender=-100\nfont 7 \"Alpha\" \"ROMA\"\n",
       ": line 4: metric 'descender' is -100, outside 0 to 32767"},
      {"devfont-build", "fonts.desc", metrics + "metrics underline-position=-32769\nfont 7 \"Alpha\" \"ROMA\"\n",
       ": line 4: metric 'underline-position' is -32769, outside -32768 to 32767"},
      {"devfont-build", "fonts.desc", metrics + "metrics maxinc=4294967297\nfont 7 \"Alpha\" \"ROMA\"\n",
       ": line 4: metric 'maxinc' is 4294967297, outside 1 to 32767"},
      {"devfont-build", "fonts.desc", metrics + "metrics em=99999999999999999999999\nfont 7 \"Alpha\" \"ROMA\"\n",
       ": line 4: metric 'em' needs a number from 1 to 32767"},
      {"devfont-build", "fonts.desc", metrics + "metrics info=0x100000000\nfont 7 \"Alpha\" \"ROMA\"\n",
       ": line 4: metric 'info' is 4294967296, outside 0 to 4294967295"},
      {"devfont-build", "fonts.desc", metrics + "metrics em=1000 em=2000\n", ": line 4: metric 'em' given twice"},
      {"devfont-build", "fonts.desc", "metrics em=1000\nfont 7 \"Alpha\" \"ROMA\"\n",
       ": line 2: metric 'charset' not given before the font"},
      {"devfont-build", "fonts.desc", metrics + "font 7 \"" + std::string(32, 'F') + "\" \"ROMA\"\n",
       ": line 4: a face name has 1 to 31 characters"},
      {"devfont-build", "fonts.desc", metrics + "font 7 \"Alpha\"\n", ": line 4: a font line reads"},
      {"devfont-build", "fonts.desc", metrics + "font 7 \"Alpha\" \"ROMA\"\nfont 8 \"Beta\" \"RO",
       ": line 5: the last line has no line end"},
      {"devfont-build", "fonts.desc", metrics + "font 7 \"Alpha\" \"ROMA\"\nfont 8 \"Beta\" \"ROMA\"",
       ": line 5: the last line has no line end"},
      {"devfont-build", "fonts.desc", metrics, ": the description names no font"},

      {"qumoc-icc-build", "profiles.desc", "a.icc table tone=1.08\nb.icc table tone=1",
       ": line 2: the last line has no line end"},
      {"qumoc-icc-build", "profiles.desc", "a.icc table gamma=1.8\n",
       ": line 1: 'gamma' is a setting of source profiles only"},
      {"qumoc-icc-build", "profiles.desc", "a.icc source tone=1.2\n", ": line 1: a source profile takes gamma only"},
      {"qumoc-icc-build", "profiles.desc", "a.icc table tone=1.2 tone=1.3\n", ": line 1: 'tone' given twice"},
      {"qumoc-icc-build", "profiles.desc", ".. source\n", ": line 1: '..' must be a plain file name"},

      // Cut in its last value: a band of 3 would build without a word.
      {"qumoc-devdata", "device.desc", std::string(kDeviceData).substr(0, std::strlen(kDeviceData) - 2),
       ": line 5: the last line has no line end"},
  };
  // A numbered folder for each case, because several cases share the same tool and source name.
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + ": " + c.reason);
    const fs::path folder = case_folder("case" + std::to_string(index++));
    const fs::path source = folder / c.source;
    // The text is written in binary mode, so its bytes and line ends reach the tool exactly as
    // given.
    std::ofstream(source, std::ios::binary) << c.text;
    const ProgramRun run = run_program(c.tool, arguments(c.tool, source, folder));
    EXPECT_EQ(run.status, 1);
    // Every message starts with the source's full path followed directly by the reason.
    EXPECT_NE(run.err.find(source.string() + c.reason), std::string::npos) << run.err;
    // The folder must hold only the source, so a refused source leaves no partial output beside
    // it.
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{c.source});
  }
}

// A sparse file of 1 GB, as a source and as a file a manifest names: refused at once, and
// the limit said.
TEST_F(SourceToolsTest, InputsFarLargerThanAnySourceAreRefused) {
  const fs::path huge_desc = folder_ / "huge.desc";
  const fs::path huge_dlg = folder_ / "huge.dlg";
  const fs::path huge_bin = folder_ / "huge.bin";
  // resize_file on an empty file makes a sparse file of 1 << 30 = 1073741824 bytes without writing
  // them.
  for (const fs::path& path : {huge_desc, huge_dlg, huge_bin}) {
    std::ofstream{path};
    fs::resize_file(path, std::uintmax_t{1} << 30);
  }
  const fs::path manifest = folder_ / "data.txt";
  std::ofstream(manifest) << "RCDATA BIG huge.bin\n";
  const fs::path out = case_folder("out");
  struct Case {
    const char* tool;
    fs::path input;
    std::vector<std::string> args;
  };
  // In the second case the manifest is the source, and huge.bin is reached only through its RCDATA
  // line, yet the message must name huge.bin.
  const Case cases[] = {
      {"rescomp", huge_dlg, arguments("rescomp", huge_dlg, out)},
      {"rescomp", huge_bin, arguments("rescomp", manifest, out)},
      {"devfont-build", huge_desc, arguments("devfont-build", huge_desc, out)},
      {"qumoc-icc-build", huge_desc, arguments("qumoc-icc-build", huge_desc, out)},
      {"qumoc-devdata", huge_desc, arguments("qumoc-devdata", huge_desc, out)},
      {"qumoc-devdata", huge_bin, {"dump", huge_bin.string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.input.filename().string());
    const ProgramRun run = run_program(c.tool, c.args);
    // Each case must exit with 2, print nothing to standard output, and write nothing into out.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("cannot read " + c.input.string() +
                           ": 1073741824 bytes is larger than any source this program reads (at most 16 MB)"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(folder_entries(out).empty());
  }
}

// Runs a program whose input is a FIFO that nobody writes to. A program that waits for a
// writer gets one after a while (which goes at once), so the test fails rather than hangs.
ProgramRun run_reading_fifo(const char* tool, const std::vector<std::string>& args, const fs::path& fifo) {
  // done is written by the caller and read by the rescue thread, so it is atomic.
  std::atomic<bool> done{false};
  std::thread rescue([&] {
    // The rescue waits for up to 100 ticks of 100 ms before it starts, and returns as soon as the
    // program has finished.
    for (int tick = 0; tick < 100 && !done; ++tick) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (!done) {
      // Opening for writing without blocking succeeds only while someone has the FIFO open for
      // reading; closing it right away gives that reader end of file, which ends its wait.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  ProgramRun run = run_program(tool, args);
  done = true;
  // The thread captures locals by reference, so it must be joined before they go out of scope.
  rescue.join();
  return run;
}

TEST_F(SourceToolsTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
  const fs::path fifo = folder_ / "fifo.desc";
  // The FIFO is opened by nobody here, so a tool that tries to read it would block until the
  // rescue thread acts.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const fs::path manifest = folder_ / "data.txt";
  std::ofstream(manifest) << "RCDATA PIPE fifo.desc\n";
  const fs::path dialog_fifo = folder_ / "fifo.dlg";
  ASSERT_EQ(::mkfifo(dialog_fifo.c_str(), 0600), 0) << std::strerror(errno);
  const fs::path out = case_folder("out");
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    fs::path input;
    const char* reason;
  };
  const Case cases[] = {
      {"rescomp", arguments("rescomp", dialog_fifo, out), dialog_fifo, "not a regular file (a FIFO)"},
      // A manifest's file that is no regular file is not taken for it.
      {"rescomp", arguments("rescomp", manifest, out), manifest, ":1: cannot find fifo.desc"},
      {"devfont-build", arguments("devfont-build", fifo, out), fifo, "not a regular file (a FIFO)"},
      {"qumoc-icc-build", arguments("qumoc-icc-build", fifo, out), fifo, "not a regular file (a FIFO)"},
      {"qumoc-devdata", arguments("qumoc-devdata", fifo, out), fifo, "not a regular file (a FIFO)"},
      {"qumoc-devdata", {"dump", fifo.string()}, fifo, "not a regular file (a FIFO)"},
      {"qumoc-icc-build", {"/dev/zero", out.string()}, "/dev/zero", "not a regular file (a character device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.input.string());
    // In the manifest case the tool opens the manifest itself, while the FIFO it may wait on is
    // fifo.desc, so that is the path the rescue opens.
    const ProgramRun run = run_reading_fifo(c.tool, c.args, c.input == manifest ? fifo : c.input);
    EXPECT_NE(run.status, 0);
    // A reason that starts with ':' is a line-numbered source error and follows the path directly;
    // the others follow ": ".
    EXPECT_NE(run.err.find(c.input.string() + (c.reason[0] == ':' ? "" : ": ") + c.reason), std::string::npos)
        << run.err;
    // Only a non-zero status is required, but no case may leave anything in out.
    EXPECT_TRUE(folder_entries(out).empty());
  }
}

// Help and printed dumps on a standard output that cannot be written fail with a message.
TEST_F(SourceToolsTest, AStandardOutputThatCannotBeWrittenFails) {
  const fs::path module = tools_testing::build_directory() / "lib" / "libwinplat_resource_test_module.so";
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"rescomp", {"--help"}},
      {"rescomp", {"--dump", module.string()}},
      {"devfont-build", {"--help"}},
      {"qumoc-icc-build", {"--help"}},
  };
  for (const auto& [tool, args] : cases) {
    SCOPED_TRACE(std::string(tool) + " " + args[0]);
    // Each command first runs normally, to show that it writes something and succeeds.
    const ProgramRun help = run_program(tool, args);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_FALSE(help.out.empty());
    // Run again with /dev/full as the third argument, the same command must exit with 2 and report
    // the ENOSPC text.
    const ProgramRun full = run_program(tool, args, "/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find(std::string(tool) + ": cannot write to standard output: No space left on device"),
              std::string::npos)
        << full.err;
  }
}

// A write that fails part way (here at the process's file-size limit) takes the part it wrote
// away again; a device is never removed.
TEST_F(SourceToolsTest, AFailedWriteLeavesNoHalfWrittenFile) {
  const fs::path path = folder_ / "out.bin";
  const std::vector<std::uint8_t> bytes(1 << 16, 0x55);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
  // process.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  // The 4096-byte limit is lower than the 65536 bytes being written, so write_file fails after
  // writing part of the file.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = tool_io::write_file("test", path.c_str(), bytes);
  // The limit and the signal handler are restored before any check, so later steps do not run
  // under the small limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
  // The partly written file must be gone, not left at the limit's size.
  EXPECT_FALSE(fs::exists(path));

  // Writing to /dev/full fails, but the device must still exist afterwards.
  EXPECT_FALSE(tool_io::write_file("test", "/dev/full", bytes));
  EXPECT_TRUE(fs::exists("/dev/full"));
}

// ---- devfont-build ----------------------------------------------------------------------------

template <typename T>
T read_at(const std::string& bytes, std::size_t at) {
  // When the value would run past the end of the bytes, it stays zero-initialised instead of being
  // read, so short blobs cannot be read out of bounds.
  T value{};
  if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

TEST_F(SourceToolsTest, DevfontBuildWritesAResourceAFontAndTheirManifest) {
  const fs::path source = folder_ / "fonts.desc";
  std::ofstream(source) << kFontMetrics << "font 7 \"Alpha\" \"ROMA;J83\"\nmetrics weight=700 em=2048\n"
                        << "font 16 \"\xE6\x98\x8E\" \"ROMA\"\n";
  const fs::path out = case_folder("out");
  const ProgramRun run = run_program("devfont-build", {"-o", out.string(), source.string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The manifest lists each font as type 258, then its number and its file, in the order the fonts
  // appear in the description.
  EXPECT_EQ(read_whole(out / "data.txt"),
            "# Written by devfont-build; the driver's device-font resources.\n"
            "258 7 devfont_7.bin\n"
            "258 16 devfont_16.bin\n");

  struct Expected {
    const char* file;
    std::u16string face;
    std::string symbol_set;
    USHORT weight;
    FWORD em;
  };
  const Expected fonts[] = {
      {"devfont_7.bin", u"Alpha", "ROMA;J83", 400, 1000},
      {"devfont_16.bin", u"\u660E", "ROMA", 700, 2048},  // metrics lines hold for the fonts after them
  };
  for (const Expected& font : fonts) {
    SCOPED_TRACE(font.file);
    const std::string blob = read_whole(out / font.file);
    // Every blob needs at least 576 bytes before the IFIMETRICS, plus room for the IFIMETRICS
    // itself.
    ASSERT_GE(blob.size(), 576 + sizeof(IFIMETRICS));
    // The first word is the blob's total size and the second is 576, where the IFIMETRICS starts.
    EXPECT_EQ(read_at<std::uint32_t>(blob, 0), blob.size());
    EXPECT_EQ(read_at<std::uint32_t>(blob, 4), 576u);
    // The word at 572 gives the offset of the symbol set string, which must be NUL-terminated and
    // be the last thing in the blob.
    const auto symbol_at = read_at<std::uint32_t>(blob, 572);
    ASSERT_LT(symbol_at, blob.size());
    EXPECT_EQ(std::string(blob.c_str() + symbol_at), font.symbol_set);
    EXPECT_EQ(symbol_at + font.symbol_set.size() + 1, blob.size());

    const auto ifi = read_at<IFIMETRICS>(blob, 576);
    EXPECT_EQ(ifi.usWinWeight, font.weight);
    EXPECT_EQ(ifi.fwdUnitsPerEm, font.em);
    EXPECT_EQ(ifi.jWinCharSet, 128);
    EXPECT_EQ(ifi.fwdWinAscender, 900);
    EXPECT_EQ(ifi.fwdWinDescender, 100);
    // The Mac descender is the given descender of 100 with its sign flipped.
    EXPECT_EQ(ifi.fwdMacDescender, -100);
    EXPECT_EQ(ifi.fwdUnderscorePosition, -100);
    EXPECT_EQ(ifi.flInfo, 0x10080812u);
    // dpwszFaceName counts from the start of the IFIMETRICS, not from the blob's start, so 576 is
    // added before reading the face's UTF-16 units.
    ASSERT_LT(576 + static_cast<std::size_t>(ifi.dpwszFaceName) + 2 * font.face.size(), blob.size());
    std::u16string face(font.face.size(), u'\0');
    std::memcpy(face.data(), blob.data() + 576 + ifi.dpwszFaceName, 2 * face.size());
    EXPECT_EQ(face, font.face);
  }
}

}  // namespace
