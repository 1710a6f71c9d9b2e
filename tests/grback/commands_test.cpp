// Tests of the QUMO-C command writers and the printer's code tables: exact bytes of every
// command, the refusals of commands whose counts cannot describe their data, and the
// escaped stream as the printer receives it, read back through the stream decoder.
#include "grback/coders/commands.h"

#include "grback/memory/channel.h"
#include "grback/coders/command_tables.h"
#include "grback/memory/pool.h"
#include "qumoc/decoder.h"

#include <pdlgen/dlapi.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace pdl {
namespace {

using Bytes = std::vector<BYTE>;

// The fixture registers the printer under this name, opens it by the same name and reads the job
// back with it, so all three must use this one value.
constexpr char16_t kPrinterName[] = u"QUMO-C Command Test";

// Joins the parts in order into one vector; the expected bytes are built from fixed operand bytes,
// text and zero padding this way.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Takes the bytes of the string without its terminating zero, so text("Report") is 6 bytes and the
// case that uses it adds 26 zero bytes to fill a 32-byte name.
Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// A data list in memory, one block per part, as the stores keep object data.
class List {
 public:
  // The parts are copied into storage_ first, and each block's data points into that copy, so a
  // List is used in place, inside the lambda whose write call reads it.
  List(std::initializer_list<Bytes> parts) : storage_(parts) {
    // blocks_ is sized once before linking, so the address of the following block taken in the
    // loop stays valid.
    blocks_.resize(storage_.size());
    for (size_t i = 0; i < storage_.size(); ++i) {
      blocks_[i].in_file = 0;
      blocks_[i].length = static_cast<DWORD>(storage_[i].size());
      blocks_[i].data = storage_[i].data();
      // Each block links to the next; the last has next null, which ends the list the writers
      // walk.
      blocks_[i].next = i + 1 < storage_.size() ? &blocks_[i + 1] : nullptr;
    }
  }
  // An empty List gives a null head, the same as passing no data list at all.
  const DataBlock* head() const { return blocks_.empty() ? nullptr : &blocks_[0]; }

 private:
  std::vector<Bytes> storage_;
  std::vector<DataBlock> blocks_;
};

// A printer with an open job and a channel open in direct mode on it.
class CommandWriterTest : public ::testing::Test {
 protected:
  // Each step needs the one before it: the pool is reset, the printer is added to the test
  // machine, opened, a document is started on it, and only then is the channel set up on that job
  // and opened in direct mode.
  void SetUp() override {
    pool_reset_for_tests();
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    std::u16string document = u"commands";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    // StartDocPrinterW returns 0 when no job was started, and the channel cannot be set up without
    // a job.
    ASSERT_NE(job_, 0u);
    // The channel is given status_ as the place where it keeps failures, and its address serves as
    // the pool key; the refusal tests read status_ through this link.
    ASSERT_EQ(channel_setup(ch_, &status_, reinterpret_cast<PoolKey>(&status_), job_, nullptr, nullptr), DL_OK);
    ASSERT_EQ(channel_open(ch_, ChannelMode::Direct, printer_), DL_OK);
  }

  // The channel is always torn down, but the printer is closed here only when finish_job has not
  // already closed it and set printer_ to null.
  void TearDown() override {
    channel_teardown(ch_);
    if (printer_ != nullptr) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
    }
  }

  // What the command area holds from offset from on.
  Bytes written_since(DWORD from) const { return Bytes(ch_.buffer + from, ch_.buffer + ch_.command_length); }

  // Ends the job and returns what the printer received.
  Bytes finish_job() {
    // The channel is closed while the document is still open, before EndDocPrinter ends the job.
    channel_close(ch_);
    EndDocPrinter(printer_);
    ClosePrinter(printer_);
    // Clearing the handle keeps TearDown from ending and closing the printer a second time.
    printer_ = nullptr;
    return root_.job_bytes(kPrinterName, job_);
  }

  // The test machine holds the added printer and the bytes each job received, which finish_job and
  // the mode switch test read.
  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  // Starts at DL_OK; writers that fail leave their status here, and a failed value stops later
  // writes.
  SHORT status_ = DL_OK;
  // Value-initialised, so the command area starts empty and command_length is 0.
  Channel ch_{};
};

// ---- Exact bytes --------------------------------------------------------------------------

struct WriterCase {
  // Shown by SCOPED_TRACE when a case fails.
  const char* name;
  // Writes one command on the fixture's channel and returns its status.
  std::function<SHORT(Channel&)> write;
  // The exact bytes the command appends to the command area.
  Bytes expected;
};

// The resolution operand is 600 / 10 = 60, which appears as 0x3C, the fourth byte of the expected
// page start; paper_code(9) gives 0x05, and media_code(1) and source_code(7) both give 0, as the
// code table tests also check.
const PageStartCodes kA4Page{paper_code(9), media_code(1), 600 / 10, 0x02, 0x83, source_code(7), 0, nullptr, 0};

// Every case writes on the same channel, so the commands pile up in the command area and each case
// compares only the bytes written since it began.
std::vector<WriterCase> writer_cases() {
  // Static so the capture-free lambdas can use it and it lasts after the function returns.
  static const BYTE kAttributes[] = {'A', 0x01, 'B'};
  // Multi-byte operands go out most significant byte first, and negative values in two's
  // complement, as -1 becoming 0xFF 0xFF shows; the colour command alone sends least significant
  // first. For resident fonts, 1800 becomes 0x0708 followed by height then width, while 2700
  // becomes 0x0A8C followed by width then height.
  return {
      // Framing and job commands.
      {"job header of the document Report",
       [](Channel& ch) { return write_job_header(ch, {0x0102, 0x0304, 5, 2, "Report", nullptr, 0}); },
       cat({{0xD0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x02}, text("Report"), Bytes(26, 0), {0x00, 0x00}})},
      {"job header with a long name and attributes",
       [](Channel& ch) {
         // The name field is always 32 bytes: this 36-character name is cut to its first 32,
         // "Report" is padded with 26 zeros and a null name gives 32 zeros; -2 goes out as 0xFF
         // 0xFE and 65535 as 0xFF 0xFF, and the attribute count 3 as 0x00 0x03 ahead of the bytes.
         return write_job_header(ch, {-2, 0x7FFF, 0xFF, 65535, "abcdefghijklmnopqrstuvwxyz0123456789", kAttributes, 3});
       },
       cat({{0xD0, 0xFF, 0xFE, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF}, text("abcdefghijklmnopqrstuvwxyz012345"),
            {0x00, 0x03, 'A', 0x01, 'B'}})},
      {"job header without a name", [](Channel& ch) { return write_job_header(ch, {0, 0, 0, 1, nullptr, nullptr, 0}); },
       cat({{0xD0, 0, 0, 0, 0, 0, 0, 1}, Bytes(32, 0), {0, 0}})},
      {"page start on A4 at 600 dpi in colour", [](Channel& ch) { return write_page_start(ch, kA4Page); },
       {0xD2, 0x05, 0x00, 0x3C, 0x02, 0x83, 0x00, 0x00, 0x00, 0x00}},
      {"page start with attributes",
       [](Channel& ch) { return write_page_start(ch, {1, 2, 3, 4, 5, 6, 7, kAttributes, 2}); },
       {0xD2, 1, 2, 3, 4, 5, 6, 7, 0x00, 0x02, 'A', 0x01}},
      {"custom paper size", [](Channel& ch) { return write_custom_paper_size(ch, {0x1234, 0x0567, 4000, 6000}); },
       {0xD3, 0x12, 0x34, 0x05, 0x67, 0x0F, 0xA0, 0x17, 0x70}},
      {"page end", [](Channel& ch) { return write_page_end(ch); }, {0xD4}},
      {"band 300 ends", [](Channel& ch) { return write_band_end(ch, 300); }, {0xD5, 0x01, 0x2C}},
      {"abort", [](Channel& ch) { return write_abort(ch); }, {0xD6}},
      // Graphics state.
      {"raster operation", [](Channel& ch) { return write_raster_operation(ch, 0x66); }, {0x40, 0x66}},
      {"line width and dash", [](Channel& ch) { return write_line_width_dash(ch, 0x0105, 0xF0E0D0C0); },
       {0x41, 0x01, 0x05, 0xF0, 0xE0, 0xD0, 0xC0}},
      {"pen reserved byte", [](Channel& ch) { return write_pen_reserved(ch, 0x5A); }, {0x42, 0x5A}},
      {"pattern origin", [](Channel& ch) { return write_pattern_origin(ch, 3, 60); }, {0x43, 0x03, 0x3C}},
      {"clip off", [](Channel& ch) { return write_clip_off(ch); }, {0x44}},
      {"drawing mode", [](Channel& ch) { return write_drawing_mode(ch, 2); }, {0x45, 0x02}},
      {"colours, least significant byte first",
       [](Channel& ch) { return write_colours(ch, 0x00112233, 0x00FFFFFF); },
       {0x46, 0x00, 0x33, 0x22, 0x11, 0x00, 0xFF, 0xFF, 0xFF, 0x00}},
      {"colours lose their top byte", [](Channel& ch) { return write_colours(ch, 0xAB112233, 0xFF000001); },
       {0x46, 0x00, 0x33, 0x22, 0x11, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {"line cap", [](Channel& ch) { return write_line_cap(ch, 2); }, {0x47, 0x02}},
      {"miter limit below 1 is sent as 1", [](Channel& ch) { return write_line_join(ch, 2, 0x000080); },
       {0x48, 0x02, 0x00, 0x01, 0x00}},
      {"miter limit 10", [](Channel& ch) { return write_line_join(ch, 2, 0x000A00); }, {0x48, 0x02, 0x00, 0x0A, 0x00}},
      {"miter limit cut to 24 bits", [](Channel& ch) { return write_line_join(ch, 0, 0x7F123456); },
       {0x48, 0x00, 0x12, 0x34, 0x56}},
      {"miter limit whose low 24 bits are below 1", [](Channel& ch) { return write_line_join(ch, 1, 0x7F0000FF); },
       {0x48, 0x01, 0x00, 0x01, 0x00}},
      {"miter limit with only bit 16 set", [](Channel& ch) { return write_line_join(ch, 2, 0x010000); },
       {0x48, 0x02, 0x01, 0x00, 0x00}},
      {"pattern select", [](Channel& ch) { return write_pattern_select(ch, 5, SelectMode::Select); },
       {0x67, 0x05, 0x00}},
      {"delete all patterns", [](Channel& ch) { return write_pattern_select(ch, 0, SelectMode::DeleteAll); },
       {0x67, 0x00, 0x01}},
      // Objects.
      {"define object", [](Channel& ch) { return write_define_object(ch, 1); }, {0x68, 0x00, 0x01}},
      {"delete all objects", [](Channel& ch) { return write_delete_all_objects(ch); }, {0x69, 0x00}},
      {"execute object", [](Channel& ch) { return write_execute_object(ch, 65532); }, {0x6A, 0xFF, 0xFC}},
      // Shapes with their data lists.
      {"rectangle",
       [](Channel& ch) {
         // The eight data bytes from both blocks follow the opcode and the one-byte operand 3 with
         // no trace of the block boundary; a seven-byte rectangle is refused below.
         const List corners{{0, 10, 0, 20}, {1, 0, 2, 0}};
         return write_rectangle(ch, 3, corners.head());
       },
       {0x24, 0x03, 0, 10, 0, 20, 1, 0, 2, 0}},
      {"polygon of three points",
       [](Channel& ch) {
         // The point value is one less than the number of points: 2 means 3 points of 4 bytes, 12
         // bytes in all, sent as 0x00 0x02; 16 bytes with the same value is refused, and 0xFFFF
         // stands for no points.
         const List points{{0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}};
         return write_polygon(ch, 6, 1, 2, points.head());
       },
       {0x25, 0x06, 0x01, 0x00, 0x02, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}},
      {"curved path",
       [](Channel& ch) {
         // The path data from both blocks follows the opcode and the operands 5 and 0 without
         // change.
         const List path{{0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x14, 0x00}, {0x00, 0x00, 0x0E, 0x00, 0x00, 0x18, 0x00}};
         return write_curved_path(ch, 5, 0, path.head());
       },
       {0x26, 0x05, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x18, 0x00}},
      {"spans",
       [](Channel& ch) {
         // The length 3 is the sum of both blocks, 2 + 1, and goes out as 0x00 0x03 ahead of the
         // data; 65535 is the largest length written, and 65536 is refused.
         const List spans{{0xAA, 0xBB}, {0xCC}};
         return write_spans(ch, spans.head());
       },
       {0x27, 0x00, 0x03, 0x01, 0xAA, 0xBB, 0xCC}},
      {"image with a colour table",
       [](Channel& ch) {
         // After the nine header fields, the six colour table bytes go out as given, then the data
         // length 3 as four bytes 0, 0, 0, 3, then the data from both blocks.
         const List table{{1, 2, 3, 4, 5, 6}};
         const List data{{0x80}, {0x40, 0x20}};
         return write_image(ch, {-1, 2, 3, 4, 5, 6, 7, 8, 0x80}, table.head(), data.head());
       },
       {0x29, 0xFF, 0xFF, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0x80, 1, 2, 3, 4, 5, 6, 0, 0, 0, 3, 0x80, 0x40,
        0x20}},
      {"image without a colour table",
       [](Channel& ch) {
         // With a null table no table bytes are written, so the four-byte data length 1 follows
         // the header directly.
         const List data{{9}};
         return write_image(ch, {0, 0, 1, 1, 0, 0, 1, 1, 0x13}, nullptr, data.head());
       },
       {0x29, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0x13, 0, 0, 0, 1, 9}},
      // Text.
      {"character in a downloaded font",
       [](Channel& ch) {
         // x and y take two bytes each, followed by exactly one two-byte code; two codes in one
         // character are refused.
         const List code{{0x00, 0x41}};
         return write_downloaded_character(ch, 100, 200, code.head());
       },
       {0x20, 0x00, 0x64, 0x00, 0xC8, 0x00, 0x41}},
      {"string of 3 characters in a downloaded font at (100, 200)",
       [](Channel& ch) {
         // The count 3 is the six data bytes divided by two, and it goes before x and y; the
         // second code is split across the two blocks and still comes out whole.
         const List codes{{0x00, 0x41, 0x00}, {0x42, 0x30, 0x43}};
         return write_downloaded_string(ch, 100, 200, codes.head());
       },
       {0x21, 0x00, 0x03, 0x00, 0x64, 0x00, 0xC8, 0x00, 0x41, 0x00, 0x42, 0x30, 0x43}},
      {"character in a resident font",
       [](Channel& ch) {
         // x = -1 goes out as 0xFF 0xFF; the two code bytes follow unchanged.
         const List code{{0x82, 0xA0}};
         return write_resident_character(ch, -1, 7, code.head());
       },
       {0x22, 0xFF, 0xFF, 0x00, 0x07, 0x82, 0xA0}},
      {"string in a resident font",
       [](Channel& ch) {
         // Four code bytes make the count 2; an odd number of bytes, with half a code, is refused.
         const List codes{{0x00, 0x61, 0x00, 0x62}};
         return write_resident_string(ch, 1, 2, codes.head());
       },
       {0x23, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x61, 0x00, 0x62}},
      // Fonts and patterns.
      {"font select", [](Channel& ch) { return write_font_select(ch, 0x0102, SelectMode::Select); },
       {0x60, 0x01, 0x02, 0x00}},
      {"delete all fonts", [](Channel& ch) { return write_font_select(ch, 0, SelectMode::DeleteAll); },
       {0x60, 0x00, 0x00, 0x01}},
      {"define downloaded font", [](Channel& ch) { return write_define_downloaded_font(ch, 900, 2); },
       {0x61, 0x03, 0x84, 0x00, 0x02}},
      {"download glyph",
       [](Channel& ch) {
         // The three data bytes from both blocks are counted as 0x00 0x03 after the code 0x0041,
         // and -3 goes out as 0xFF 0xFD.
         const List data{{0xDE, 0xAD}, {0xBE}};
         return write_download_glyph(ch, {0x0041, -3, 20, 18, 12, 24, 16, 22}, data.head());
       },
       {0x62, 0x01, 0x00, 0x41, 0x00, 0x03, 0xFF, 0xFD, 0x00, 0x14, 0x00, 0x12, 0x00, 0x0C, 0x00, 0x18, 0x00, 0x10,
        0x00, 0x16, 0xDE, 0xAD, 0xBE}},
      {"resident font upright: height first",
       [](Channel& ch) { return write_define_resident_font(ch, {7, 1800, 50, 25, 3}); },
       {0x64, 0x00, 0x07, 0x07, 0x08, 0x00, 0x32, 0x00, 0x19, 0x00, 0x03}},
      {"resident font turned: width first",
       [](Channel& ch) { return write_define_resident_font(ch, {7, 2700, 50, 25, 3}); },
       {0x64, 0x00, 0x07, 0x0A, 0x8C, 0x00, 0x19, 0x00, 0x32, 0x00, 0x03}},
      {"resident glyph metrics",
       [](Channel& ch) { return write_resident_glyph_metrics(ch, {0x8140, 21, 19, -4, 20, 30}); },
       {0x65, 0x81, 0x40, 0x00, 0x15, 0x00, 0x13, 0xFF, 0xFC, 0x00, 0x14, 0x00, 0x1E}},
      {"download pattern",
       [](Channel& ch) {
         // Pattern 253 goes out as 0xFD and 32 as 0x20, then the length 2 as 0x00 0x02 and the
         // bytes; a null pointer is accepted only with length 0, as the next case shows.
         static const BYTE kPattern[] = {0x55, 0xAA};
         return write_download_pattern(ch, 253, 1, 32, kPattern, 2);
       },
       {0x66, 0xFD, 0x01, 0x20, 0x00, 0x02, 0x55, 0xAA}},
      {"download an all-zero pattern",
       [](Channel& ch) { return write_download_pattern(ch, 1, 0, 16, nullptr, 0); },
       {0x66, 0x01, 0x00, 0x10, 0x00, 0x00}},
  };
}

// Checks the status and the appended bytes of each case, then checks that no case left a failure
// in status_.
TEST_F(CommandWriterTest, EveryCommandHasItsExactBytes) {
  for (const WriterCase& c : writer_cases()) {
    SCOPED_TRACE(c.name);
    // The offset before the case's write, so only the bytes of this command are compared.
    const DWORD before = ch_.command_length;
    EXPECT_EQ(c.write(ch_), DL_OK);
    EXPECT_EQ(written_since(before), c.expected);
  }
  EXPECT_EQ(status_, DL_OK);
}

TEST_F(CommandWriterTest, ModeSwitchGoesOutRawAfterPendingCommands) {
  // Leaves the band end pending in the command area.
  ASSERT_EQ(write_band_end(ch_, 0x0104), DL_OK);
  ASSERT_EQ(write_mode_switch(ch_), DL_OK);
  // The mode switch sent the pending band end and its own bytes, leaving the command area empty.
  EXPECT_EQ(ch_.command_length, 0u);
  // The job holds the band end ahead of the mode switch, though nothing called finish_job.
  EXPECT_EQ(root_.job_bytes(kPrinterName, job_),
            (Bytes{0xD5, 0x01, 0x41, 0x01, 0x44, 0x1B, 0x12, 0x21, 0x40, 0x52, 0x57, 0x43, 0x1B, 0x20, 0x04}));
}

// The page start writer sends the codes it is given; the caller follows a custom size code
// with the custom size command.
TEST_F(CommandWriterTest, CustomPaperSizeFollowsItsPageStart) {
  struct Case {
    WORD paper_id;
    Bytes expected;
  };
  // Paper id 256 has no row, so its code is the custom code 31 (0x1F) and the custom size follows
  // as four two-byte values: 4800 is 0x12C0, 6700 is 0x1A2C, 4608 is 0x1200, 6656 is 0x1A00. Id
  // 0x0205 gives code 0x05, so only the page start is written.
  const std::vector<Case> cases = {
      {256, {0xD2, 0x1F, 0, 0x3C, 0, 0, 0, 0, 0, 0, 0xD3, 0x12, 0xC0, 0x1A, 0x2C, 0x12, 0x00, 0x1A, 0x00}},
      {0x0205, {0xD2, 0x05, 0, 0x3C, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paper_id);
    const DWORD before = ch_.command_length;
    // Resolution 60 appears as 0x3C, the fourth byte of each expected page start.
    const PageStartCodes codes{paper_code(c.paper_id), 0, 60, 0, 0, 0, 0, nullptr, 0};
    ASSERT_EQ(write_page_start(ch_, codes), DL_OK);
    // The test, not the writer, adds the custom size, and only when the paper code is the custom
    // one.
    if (codes.paper == kCustomPaperCode) {
      ASSERT_EQ(write_custom_paper_size(ch_, {4800, 6700, 4608, 6656}), DL_OK);
    }
    EXPECT_EQ(written_since(before), c.expected);
  }
}

// ---- Refusals -----------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  std::function<SHORT(Channel&)> write;
};

std::vector<RefusalCase> refusal_cases() {
  // Static and 70000 bytes long, longer than any count the cases pass, so each pointer and count
  // pair stays inside it.
  static const Bytes kBig(70000, 0x5A);
  return {
      {"spans of 65,536 bytes",
       [](Channel& ch) {
         // Two blocks of 32768 add up to 65536, one more than the largest length written in the
         // largest-command test.
         const List spans{Bytes(32768, 1), Bytes(32768, 4)};
         return write_spans(ch, spans.head());
       }},
      {"glyph of 65,536 bytes",
       [](Channel& ch) {
         // One byte past the 65535 that the largest-command test writes in two blocks.
         const List data{Bytes(65536, 0x11)};
         return write_download_glyph(ch, {0x41, 0, 0, 0, 8, 8, 8, 8}, data.head());
       }},
      {"pattern of 65,536 bytes", [](Channel& ch) { return write_download_pattern(ch, 1, 1, 64, kBig.data(), 65536); }},
      {"pattern larger than the command area",
       [](Channel& ch) { return write_download_pattern(ch, 1, 1, 64, kBig.data(), 16379); }},
      {"pattern bytes missing", [](Channel& ch) { return write_download_pattern(ch, 1, 0, 16, nullptr, 2); }},
      {"job header attributes larger than the command area",
       [](Channel& ch) { return write_job_header(ch, {0, 0, 0, 1, "x", kBig.data(), 16343}); }},
      {"job header attributes missing",
       [](Channel& ch) { return write_job_header(ch, {0, 0, 0, 1, "x", nullptr, 2}); }},
      {"page start attributes larger than the command area",
       [](Channel& ch) { return write_page_start(ch, {5, 0, 60, 0, 0, 0, 0, kBig.data(), 16375}); }},
      {"rectangle of 7 bytes",
       [](Channel& ch) {
         const List corners{{0, 1, 0, 2, 0, 3, 0}};
         return write_rectangle(ch, 1, corners.head());
       }},
      {"rectangle without data", [](Channel& ch) { return write_rectangle(ch, 1, nullptr); }},
      {"polygon with one point more than announced",
       [](Channel& ch) {
         // 16 bytes hold 4 points, but point value 2 announces 3.
         const List points{Bytes(16, 0)};
         return write_polygon(ch, 1, 1, 2, points.head());
       }},
      {"polygon of no points (point value 0xFFFF)",
       [](Channel& ch) { return write_polygon(ch, 1, 1, 0xFFFF, nullptr); }},
      {"curved path shorter than its count and first point",
       [](Channel& ch) {
         const List path{{0, 0, 0, 1, 0, 0, 2}};
         return write_curved_path(ch, 1, 1, path.head());
       }},
      {"character of two codes",
       [](Channel& ch) {
         const List code{{0, 0x41, 0, 0x42}};
         return write_downloaded_character(ch, 0, 0, code.head());
       }},
      {"string with half a code",
       [](Channel& ch) {
         const List codes{{0, 0x41, 0}};
         return write_resident_string(ch, 0, 0, codes.head());
       }},
      {"string of 32,768 characters",
       [](Channel& ch) {
         // 65536 bytes are 32768 codes, one more than the string count takes.
         const List codes{Bytes(65536, 0x20)};
         return write_downloaded_string(ch, 0, 0, codes.head());
       }},
  };
}

TEST_F(CommandWriterTest, CommandsWhoseCountsCannotDescribeTheirDataAreRefused) {
  for (const RefusalCase& c : refusal_cases()) {
    SCOPED_TRACE(c.name);
    // The status is reset for each case, because a kept refusal would make every later write fail
    // the same way.
    status_ = DL_OK;
    // A command written just before the refusal checks both that the reset status lets writing go
    // on and that the refused command leaves earlier bytes alone.
    ASSERT_EQ(write_drawing_mode(ch_, 1), DL_OK);
    const DWORD before = ch_.command_length;
    EXPECT_EQ(c.write(ch_), DL_ERR_PARAM);
    EXPECT_EQ(status_, DL_ERR_PARAM) << "the refusal is kept by the context";
    EXPECT_EQ(ch_.command_length, before) << "nothing of the command is written";
  }
}

// Each command here is one byte short of the matching refusal case, and the 65535-byte data lists
// are longer than the 16384-byte command area.
TEST_F(CommandWriterTest, LargestCommandsThatFitAreWritten) {
  const Bytes big(16378, 0x5A);
  // The stream starts with the mode switch, as in the end-to-end test, before the commands that
  // are decoded.
  ASSERT_EQ(write_mode_switch(ch_), DL_OK);
  EXPECT_EQ(write_job_header(ch_, {0, 0, 0, 1, "x", big.data(), 16342}), DL_OK);
  EXPECT_EQ(write_page_start(ch_, {5, 0, 60, 0, 0, 0, 0, big.data(), 16374}), DL_OK);
  EXPECT_EQ(write_download_pattern(ch_, 1, 1, 64, big.data(), 16378), DL_OK);
  const List spans{Bytes(65535, 0x01)};
  EXPECT_EQ(write_spans(ch_, spans.head()), DL_OK);
  const List glyph{Bytes(40000, 0x04), Bytes(25535, 0x22)};
  // 40000 + 25535 = 65535, the largest glyph data length, in two blocks.
  EXPECT_EQ(write_download_glyph(ch_, {0x41, 0, 0, 0, 8, 8, 8, 8}, glyph.head()), DL_OK);
  EXPECT_EQ(status_, DL_OK);

  // The data lists longer than the command area went out in pieces between flushes. The
  // commands are a sample, not a whole job.
  const qumoc::Stream decoded = qumoc::decode_stream(finish_job(), {.structure = false});
  ASSERT_TRUE(decoded.clean()) << qumoc::render_listing(decoded);
  // The five commands are the job header, page start, pattern, spans and glyph; the mode switch is
  // not one of them.
  ASSERT_EQ(decoded.copies[0].commands.size(), 5u);
  // Command 3 is the spans, whose data crossed several flushes but decodes as one command of 65535
  // bytes.
  EXPECT_EQ(decoded.copies[0].commands[3].value("length"), 65535);
  EXPECT_EQ(decoded.copies[0].commands[3].data, Bytes(65535, 0x01));
  EXPECT_EQ(decoded.copies[0].commands[4].value("length"), 65535);
}

TEST_F(CommandWriterTest, AFailedContextWritesNothingAndKeepsItsFirstFailure) {
  // A failure set before any write stands for a context that has already failed.
  status_ = DL_ERR_WRITE;
  const List spans{Bytes(65536, 0)};
  // These spans alone would be refused with DL_ERR_PARAM, but the earlier failure is returned and
  // stays in status_.
  EXPECT_EQ(write_spans(ch_, spans.head()), DL_ERR_WRITE);
  EXPECT_EQ(write_band_end(ch_, 1), DL_ERR_WRITE);
  EXPECT_EQ(status_, DL_ERR_WRITE);
  EXPECT_EQ(ch_.command_length, 0u);
}

// ---- The escaped stream, end to end --------------------------------------------------------

TEST_F(CommandWriterTest, OperandsHoldingControlBytesSurviveTheEscaping) {
  // Every operand and data list below holds the bytes 0x01 and 0x04, which the channel must escape
  // on the way to the printer.
  static const BYTE kAttributes[] = {0x01, 0x04, 0x41, 0x44, 0x01};
  static const BYTE kPattern[] = {0x04, 0x04, 0x01, 0x00};
  const List spans{{0x01, 0x04}, {0x44, 0x01}};
  const List codes{{0x04, 0x01, 0x01, 0x04}};

  ASSERT_EQ(write_mode_switch(ch_), DL_OK);
  // The document name also carries 0x01 and 0x04 and must come back from the decoder unchanged.
  ASSERT_EQ(write_job_header(ch_, {0x0104, 0x0401, 0x04, 0x0101, "\x01\x04 doc", kAttributes, 5}), DL_OK);
  // Control bytes where the printer's tables allow them: paper, media, flags, colour, source
  // and option bytes.
  ASSERT_EQ(write_page_start(ch_, {0x04, 0x01, 0x3C, 0x01, 0x01, 0x01, 0x04, nullptr, 0}), DL_OK);
  ASSERT_EQ(write_colours(ch_, 0x00010401, 0x00040104), DL_OK);
  ASSERT_EQ(write_line_width_dash(ch_, 0x0401, 0x01040104), DL_OK);
  ASSERT_EQ(write_download_pattern(ch_, 0x04, 0x01, 16, kPattern, sizeof kPattern), DL_OK);
  ASSERT_EQ(write_spans(ch_, spans.head()), DL_OK);
  ASSERT_EQ(write_downloaded_string(ch_, 0x0104, 0x0401, codes.head()), DL_OK);
  ASSERT_EQ(write_band_end(ch_, 0x0104), DL_OK);
  ASSERT_EQ(write_page_end(ch_), DL_OK);
  // The job is ended before its bytes are read, so the stream is complete.
  const Bytes job = finish_job();
  ASSERT_EQ(status_, DL_OK);

  const qumoc::Stream stream = qumoc::decode_stream(job, {.structure = false});  // a sample, not a whole job
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  ASSERT_EQ(stream.copies.size(), 1u);
  const std::vector<qumoc::Command>& commands = stream.copies[0].commands;
  // Nine commands: job header, page start, colours, line width and dash, pattern, spans, string,
  // band end and page end.
  ASSERT_EQ(commands.size(), 9u);

  EXPECT_EQ(commands[0].value("header_word1"), 0x0104);
  EXPECT_EQ(commands[0].value("header_word2"), 0x0401);
  EXPECT_EQ(commands[0].value("copies"), 0x0101);
  EXPECT_EQ(commands[0].field("document_name")->text, "\x01\x04 doc");
  EXPECT_EQ(commands[0].data, Bytes(std::begin(kAttributes), std::end(kAttributes)));
  EXPECT_EQ(commands[1].value("paper"), 0x04);
  EXPECT_EQ(commands[1].value("media"), 0x01);
  EXPECT_EQ(commands[1].value("page_options"), 0x04);
  EXPECT_EQ(commands[2].value("colour1"), 0x00010401);
  EXPECT_EQ(commands[2].value("colour2"), 0x00040104);
  EXPECT_EQ(commands[3].value("width"), 0x0401);
  EXPECT_EQ(commands[3].value("dash"), 0x01040104);
  EXPECT_EQ(commands[4].data, Bytes(std::begin(kPattern), std::end(kPattern)));
  EXPECT_EQ(commands[5].data, (Bytes{0x01, 0x04, 0x44, 0x01}));
  // The code bytes 04 01 01 04 read as two big-endian codes, 0x0401 then 0x0104.
  EXPECT_EQ(commands[6].codes, (std::vector<std::uint16_t>{0x0401, 0x0104}));
  EXPECT_EQ(commands[6].value("x"), 0x0104);
  EXPECT_EQ(commands[7].value("band"), 0x0104);
  EXPECT_EQ(commands[8].opcode, opcode::kPageEnd);
}

// ---- Code tables ----------------------------------------------------------------------------

TEST(CodeTables, PaperCodes) {
  struct Case {
    WORD id;
    BYTE code;
  };
  const Case cases[] = {
      {257, 0x9E}, {8, 0x84},  {9, 0x05},  {11, 0x06}, {70, 0x87}, {12, 0x8D}, {13, 0x0E},
      {88, 0x8F},  {43, 0x87}, {3, 0xA0},  {5, 0xA4},  {14, 0xA5}, {1, 0x26},  {6, 0x2C},
      {7, 0x2D},
      // Ids below 512 that no row names are custom sizes.
      {256, 31},   {0, 31},    {2, 31},    {258, 31},  {511, 31},
      // The driver's own ids carry their code in the low byte.
      {512, 0x00}, {0x0205, 0x05}, {0x03FF, 0xFF}, {0xFFFF, 0xFF},
  };
  // Named ids give their row's code; ids below 512 with no row give the custom code 31; ids from
  // 512 up give their low byte, so 0x0205 gives 0x05 and 0xFFFF gives 0xFF.
  for (const Case& c : cases) EXPECT_EQ(paper_code(c.id), c.code) << "paper id " << c.id;
}

TEST(CodeTables, MediaAndSourceCodes) {
  struct Case {
    SHORT id;
    BYTE code;
  };
  // Ids with no row, including 0 and negative ones, give 0; here 275 gives 0 while its neighbours
  // 274 and 276 have codes.
  const Case media[] = {{1, 0},      {2, 1},      {257, 2},    {263, 3}, {272, 0x80}, {273, 0x81},
                        {274, 0x82}, {276, 0x83}, {275, 0},    {0, 0},   {3, 0},      {-1, 0}};
  for (const Case& c : media) EXPECT_EQ(media_code(c.id), c.code) << "media id " << c.id;
  // Two ids can share a code: 4 and 289 both give 1; ids with no row give 0.
  const Case sources[] = {{7, 0},   {4, 1},   {257, 2}, {273, 3}, {274, 4}, {275, 5},
                          {276, 6}, {289, 1}, {1, 0},   {0, 0},   {277, 0}, {-7, 0}};
  for (const Case& c : sources) EXPECT_EQ(source_code(c.id), c.code) << "source id " << c.id;
}

TEST(CodeTables, RasterOperationCodes) {
  // R2_BLACK (1) paints black (0x00) and R2_WHITE (16) white (0xFF), like every code between.
  const BYTE expected[17] = {0xCC, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  // For rop 1 to 16 the code is (rop - 1) * 0x11, so rop 7 gives 0x66; rop 0 gives 0xCC.
  for (SHORT rop = 0; rop <= 16; ++rop) EXPECT_EQ(raster_operation_code(rop), expected[rop]) << rop;
  // Values outside 0 to 16, negative or large, fall back to 0xCC.
  for (SHORT rop : {-1, 17, 255, 0x7FFF}) EXPECT_EQ(raster_operation_code(rop), 0xCC) << rop;
}

// A row hidden behind an earlier one with the same id would be dead; the lookups also
// answer every row of their table.
TEST(CodeTables, NoTwoRowsShareAnId) {
  // The media and source lookups take SHORT, so their lambdas cast the WORD id from the table.
  const struct {
    const char* name;
    std::span<const CodeTableEntry> table;
    BYTE (*lookup)(WORD);
  } tables[] = {
      {"paper", paper_code_table(), [](WORD id) { return paper_code(id); }},
      {"media", media_code_table(), [](WORD id) { return media_code(static_cast<SHORT>(id)); }},
      {"source", source_code_table(), [](WORD id) { return source_code(static_cast<SHORT>(id)); }},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    std::set<WORD> ids;
    for (const CodeTableEntry& row : t.table) {
      // insert returns false in second when the id is already in the set, which marks a repeated
      // row.
      EXPECT_TRUE(ids.insert(row.id).second) << "id " << row.id << " twice";
      // A row shadowed by an earlier row with the same id would give that row's code and fail
      // here.
      EXPECT_EQ(t.lookup(row.id), row.code) << "id " << row.id;
    }
  }
}

}  // namespace
}  // namespace pdl
