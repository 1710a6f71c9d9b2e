// Tests of the QUMO-C stream decoder on hand-built streams: framing, escaping, commands, the
// streaming core fed in pieces, and qumoc-dump's inputs, outputs and usage.
#include "qumoc/decoder.h"
#include "qumoc/listing.h"
#include "qumoc/stream_decoder.h"

#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using namespace qumoc_test;
using qumoc::ProblemKind;

// The mode switch as a vector, so a test can put it at the front of a copy by hand or cut a stream
// inside it, as the framing cases do after its first 3 or 6 bytes.
const Bytes kSwitch(std::begin(qumoc::kModeSwitch), std::end(qumoc::kModeSwitch));

// The commands of the framed bytes, each checked on its own but not the order they keep:
// for tests of the framing and of single commands.
qumoc::Stream commands_only(const Bytes& bytes) { return qumoc::decode_stream(bytes, {.structure = false}); }

// Keeps only the kinds, in the order the stream reports them, so one equality checks both the
// count and the order of the problems.
std::vector<ProblemKind> kinds(const qumoc::Stream& stream) {
  std::vector<ProblemKind> out;
  for (const qumoc::Problem& p : stream.problems) out.push_back(p.kind);
  return out;
}

// The whole listing of a decode, every copy, command and problem, streamed into the log after a
// failed expectation.
std::string describe(const qumoc::Stream& stream) { return qumoc::render_listing(stream); }

// Commands of every data layout, unescaped, each complete.
struct SampleCommand {
  const char* name;
  Bytes bytes;
};

// Built once on the first call and shared by all the command tests. Each name must equal the
// decoder's own command name, and later tests take the job header and page start by their places 0
// and 1, so new samples go after them.
const std::vector<SampleCommand>& sample_commands() {
  static const std::vector<SampleCommand> samples = {
      {"job header", cat({{0xD0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x02, 'R', 'e', 'p', 'o', 'r', 't'},
                          Bytes(26, 0),
                          {0x00, 0x02, 'A', 'B'}})},
      {"page start", {0xD2, 0x05, 0x00, 0x3C, 0x02, 0x83, 0x00, 0x00, 0x00, 0x01, 0x7A}},
      {"custom paper size", {0xD3, 0x12, 0x34, 0x00, 0x10, 0x00, 0x20, 0x00, 0x30}},
      {"band end", {0xD5, 0x01, 0x2C}},
      {"line width and dash", {0x41, 0x00, 0x05, 0xF0, 0xF0, 0xF0, 0xF0}},
      {"colours", {0x46, 0x00, 0x33, 0x22, 0x11, 0x00, 0xFF, 0xFF, 0xFF, 0x00}},
      {"line join", {0x48, 0x02, 0x00, 0x0A, 0x00}},
      {"rectangle", {0x24, 0x01, 0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28}},
      {"polygon", {0x25, 0x03, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x00,
                   0x06}},
      {"curved path", {0x26, 0x05, 0x01, 0x00, 0x02,                        // two segments
                       0x00, 0x0A, 0x00, 0x00, 0x14, 0x00,                  // start (10, 20)
                       0x01, 0x00, 0x0B, 0x00, 0x00, 0x15, 0x00,            // curve
                       0x00, 0x0C, 0x00, 0x00, 0x16, 0x00, 0x00, 0x0D, 0x00, 0x00, 0x17, 0x00,
                       0x00, 0x00, 0x0E, 0x00, 0x00, 0x18, 0x00}},          // line to (14, 24)
      {"spans", {0x27, 0x00, 0x03, 0x01, 0xAA, 0xBB, 0xCC}},
      {"image", cat({{0x29, 0, 0, 0, 0, 0, 2, 0, 1, 0, 10, 0, 20, 0, 2, 0, 1, 0x00},
                     {1, 2, 3, 4, 5, 6},  // two-entry colour table of a 1-bit image
                     {0, 0, 0, 2, 0x80, 0x00}})},
      {"character, downloaded font", {0x20, 0x00, 0x64, 0x00, 0xC8, 0x00, 0x41}},
      {"string, downloaded font", {0x21, 0x00, 0x03, 0x00, 0x64, 0x00, 0xC8, 0x00, 0x41, 0x00, 0x42, 0x00, 0x43}},
      {"download glyph", {0x62, 0x01, 0x00, 0x41, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05,
                 0x00, 0x06, 0x00, 0x07, 0xDE, 0xAD}},
      {"define resident font", {0x64, 0x00, 0x05, 0x03, 0x84, 0x00, 0x19, 0x00, 0x32, 0x00, 0x01}},
      {"download pattern", {0x66, 0x01, 0x00, 0x10, 0x00, 0x02, 0x55, 0xAA}},
  };
  return samples;
}

// ---- Framing ------------------------------------------------------------------------------

struct FramingCase {
  const char* name;
  Bytes stream;
  // How many copies the decode must find; a copy left without its closing 0x04 still counts, a
  // copy cut inside its mode switch does not.
  std::size_t copies;
  // The expected kinds in order; empty means the stream must decode clean.
  std::vector<ProblemKind> problems;
};

TEST(DecoderFraming, CopiesAndFramingProblems) {
  const Bytes one_page = job({page({{}})});
  // one_page runs from the mode switch to the closing 0x04; dropping the switch and the last byte
  // leaves the commands alone, so the switch put back in front gives the same copy without its
  // close.
  const Bytes unframed(one_page.begin() + sizeof qumoc::kModeSwitch, one_page.end() - 1);
  const std::vector<FramingCase> cases = {
      {"empty input holds no job", {}, 0, {ProblemKind::BadStructure}},
      {"one clean copy", one_page, 1, {}},
      {"two clean copies", cat({one_page, one_page}), 2, {}},
      {"commands without a mode switch", cat({{0xD4}, {0x04}}), 0, {ProblemKind::BadFraming, ProblemKind::BadStructure}},
      {"damaged mode switch", cat({{0x1B, 0x12, 0x21, 0x40, 0x52, 0x57, 0x43, 0x1B, 0x21, 0x04, 0xD4, 0x04}}), 0,
       {ProblemKind::BadFraming, ProblemKind::BadStructure}},
      {"input ends inside the mode switch", Bytes(kSwitch.begin(), kSwitch.begin() + 6), 0,
       {ProblemKind::BadFraming, ProblemKind::BadStructure}},
      {"copy without its closing 0x04", cat({kSwitch, unframed}), 1, {ProblemKind::BadFraming}},
      {"bytes after the last copy", cat({one_page, {0xD4}}), 1, {ProblemKind::BadFraming}},
      {"second copy cut inside its mode switch", cat({one_page, Bytes(kSwitch.begin(), kSwitch.begin() + 3)}), 1,
       {ProblemKind::BadFraming}},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Full decode with the structure checks on: each case here that ends with no copy also reports
    // BadStructure, after any framing problem.
    const qumoc::Stream stream = qumoc::decode_stream(c.stream);
    EXPECT_EQ(stream.copies.size(), c.copies) << describe(stream);
    EXPECT_EQ(kinds(stream), c.problems) << describe(stream);
  }
}

TEST(DecoderFraming, CopyRecordsItsPlaceAndCommands) {
  // framed adds the 10 switch bytes and a closing 0x04: the first copy takes raw 0 to 14, with D5
  // at 10, D4 at 13 and the close at 14, so raw_end 15 is one past it; the second copy starts at
  // 15 and its D6 sits at 15 + 10 = 25.
  const Bytes stream_bytes = cat({framed({0xD5, 0x00, 0x00, 0xD4}), framed({0xD6})});
  const qumoc::Stream stream = commands_only(stream_bytes);
  ASSERT_TRUE(stream.clean()) << describe(stream);
  ASSERT_EQ(stream.copies.size(), 2u);
  const qumoc::Copy& first = stream.copies[0];
  EXPECT_EQ(first.raw_offset, 0u);
  EXPECT_TRUE(first.closed);
  EXPECT_EQ(first.raw_end, 15u);
  ASSERT_EQ(first.commands.size(), 2u);
  EXPECT_EQ(first.commands[1].opcode, 0xD4);
  EXPECT_EQ(first.commands[1].raw_offset, 13u);

  const qumoc::Copy& second = stream.copies[1];
  EXPECT_EQ(second.raw_offset, 15u);
  ASSERT_EQ(second.commands.size(), 1u);
  EXPECT_EQ(second.commands[0].name, "abort");
  EXPECT_EQ(second.commands[0].raw_offset, 25u);
  // Offsets count from the start of the whole input, not of the copy; with nothing to escape, the
  // unescaped offset equals the raw one.
  EXPECT_EQ(second.commands[0].offset, 25u);
}

// ---- Escaping -----------------------------------------------------------------------------

TEST(DecoderEscaping, EscapedBytesComeBackAndOffsetsTrackBothStreams) {
  // Band 0x0104 is sent as D5 01 41 01 44; the page end after it sits two raw bytes later
  // than its unescaped offset.
  const qumoc::Stream stream = commands_only(framed({0xD5, 0x01, 0x04, 0xD4}));
  ASSERT_TRUE(stream.clean()) << describe(stream);
  ASSERT_EQ(stream.copies[0].commands.size(), 2u);
  // The band reads high byte first from the unescaped 01 04. The page end is at 10 + 3 = 13
  // unescaped, while each of 0x01 and 0x04 takes two raw bytes, so it is at 10 + 5 = 15 raw.
  EXPECT_EQ(stream.copies[0].commands[0].value("band"), 0x0104);
  const qumoc::Command& page_end = stream.copies[0].commands[1];
  EXPECT_EQ(page_end.offset, 13u);
  EXPECT_EQ(page_end.raw_offset, 15u);
}

TEST(DecoderEscaping, BadEscapesAreReportedWhereTheyStand) {
  struct Case {
    const char* name;
    // Joined raw with no escaping, so each sequence reaches the decoder as written; the offset
    // expected is the raw place of the offending 0x01 behind the 10 switch bytes: body indices 1,
    // 2 and 3 give 11, 12 and 13.
    Bytes body;  // raw bytes between the mode switch and the closing 0x04
    std::size_t raw_offset;
  };
  const std::vector<Case> cases = {
      {"0x01 followed by a plain byte", {0xD5, 0x01, 0x02, 0x00}, 11},
      {"0x01 followed by an escaped form of another byte", {0xD5, 0x00, 0x01, 0x42}, 12},
      {"0x01 right before the closing 0x04", {0xD5, 0x00, 0x00, 0x01}, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qumoc::Stream stream = commands_only(cat({kSwitch, c.body, {0x04}}));
    ASSERT_FALSE(stream.problems.empty());
    EXPECT_EQ(stream.problems[0].kind, ProblemKind::BadEscaping) << describe(stream);
    EXPECT_EQ(stream.problems[0].raw_offset, c.raw_offset);
    // The first copy is number 0.
    EXPECT_EQ(stream.problems[0].copy, 0);
  }
}

TEST(DecoderEscaping, RawEndByteInsideACommandEndsTheCopyEarly) {
  // A writer that forgot the escaping: the 0x04 in the band number closes the copy, the
  // band end is cut short and the rest is not a mode switch.
  const qumoc::Stream stream = qumoc::decode_stream(cat({kSwitch, {0xD5, 0x00, 0x04, 0xD4, 0x04}}));
  // Exactly these two, in this order: the band end cut at the 0x04 that closed the copy, then the
  // trailing D4 04, which opens no copy.
  EXPECT_EQ(kinds(stream), (std::vector{ProblemKind::TruncatedCommand, ProblemKind::BadFraming})) << describe(stream);
}

TEST(DecoderEscaping, UnescapeOfAFragment) {
  std::vector<qumoc::Problem> problems;
  // unescape takes a loose fragment with no mode switch: 01 41 gives 01, 01 44 gives 04, and plain
  // bytes such as 02 and a lone 41 pass through unchanged.
  EXPECT_EQ(qumoc::unescape(Bytes{0x01, 0x41, 0x02, 0x01, 0x44, 0x41}, &problems), (Bytes{0x01, 0x02, 0x04, 0x41}));
  EXPECT_TRUE(problems.empty());
  // A raw 0x04 inside the fragment is reported; its offset 1 counts from the fragment's first
  // byte.
  qumoc::unescape(Bytes{0x02, 0x04}, &problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].raw_offset, 1u);
}

// ---- Commands -------------------------------------------------------------------------------

TEST(DecoderCommands, EverySampleDecodesWhole) {
  for (const SampleCommand& sample : sample_commands()) {
    SCOPED_TRACE(sample.name);
    std::vector<qumoc::Problem> problems;
    // decode_commands takes the unescaped body of one copy with no framing. Each sample must come
    // back as one command whose size covers every byte, so a layout that reads too few or too many
    // bytes fails here.
    const qumoc::Copy copy = qumoc::decode_commands(sample.bytes, problems);
    EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems[0].message);
    ASSERT_EQ(copy.commands.size(), 1u);
    EXPECT_EQ(copy.commands[0].size, sample.bytes.size());
    EXPECT_EQ(copy.commands[0].name, sample.name);
  }
}

TEST(DecoderCommands, TruncationAtEveryPositionOfEveryLayout) {
  for (const SampleCommand& sample : sample_commands()) {
    // Every proper prefix, from the lone opcode to all but the last byte.
    for (std::size_t cut = 1; cut < sample.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(sample.name) + " cut to " + std::to_string(cut) + " bytes");
      // A complete page end first, so the truncated command does not start the copy.
      const Bytes bytes = cat({{0xD4}, Bytes(sample.bytes.begin(), sample.bytes.begin() + static_cast<std::ptrdiff_t>(cut))});
      // framed escapes the bytes, so cuts inside values 0x01 or 0x04 are covered as well; the
      // offset 11 is the unescaped place of the cut command, after the 10 switch bytes and the
      // one-byte page end.
      const qumoc::Stream stream = commands_only(framed(bytes));
      ASSERT_EQ(stream.copies.size(), 1u);
      // The cut command is dropped; only the page end before it is kept.
      EXPECT_EQ(stream.copies[0].commands.size(), 1u);
      ASSERT_EQ(kinds(stream), std::vector{ProblemKind::TruncatedCommand}) << describe(stream);
      EXPECT_EQ(stream.problems[0].offset, 11u);
    }
  }
}

TEST(DecoderCommands, UnknownOpcodeStopsOnlyItsCopy) {
  // The 0x99 at raw 11 ends its copy, so the D4 after it is never decoded, while the second copy,
  // opened by its own mode switch, still gives its page end.
  const qumoc::Stream stream = commands_only(cat({framed({0xD4, 0x99, 0xD4}), framed({0xD4})}));
  EXPECT_EQ(kinds(stream), std::vector{ProblemKind::UnknownOpcode});
  EXPECT_EQ(stream.problems[0].raw_offset, 11u);
  ASSERT_EQ(stream.copies.size(), 2u);
  EXPECT_EQ(stream.copies[0].commands.size(), 1u);
  EXPECT_EQ(stream.copies[1].commands.size(), 1u);
  // 0x28 and 0x63 lie inside ranges of known opcodes but are not commands.
  for (std::uint8_t opcode : {0x00, 0x28, 0x63, 0xD1, 0xFF}) {
    // An empty name marks a byte that starts no command.
    EXPECT_TRUE(qumoc::command_name(opcode).empty()) << int{opcode};
  }
}

TEST(DecoderCommands, OperandsOfTheHeaderAndPageStart) {
  std::vector<qumoc::Problem> problems;
  const qumoc::Copy copy = qumoc::decode_commands(cat({sample_commands()[0].bytes, sample_commands()[1].bytes}), problems);
  ASSERT_TRUE(problems.empty());
  ASSERT_EQ(copy.commands.size(), 2u);
  const qumoc::Command& header = copy.commands[0];
  // Words read high byte first: 01 02 gives 0x0102 and 00 02 gives two copies. The name fills a
  // 32-byte field, "Report" and 26 zeros, and the attribute count 00 02 is followed by the two
  // data bytes A and B.
  EXPECT_EQ(header.value("header_word1"), 0x0102);
  EXPECT_EQ(header.value("header_word2"), 0x0304);
  EXPECT_EQ(header.value("header_byte"), 5);
  EXPECT_EQ(header.value("copies"), 2);
  ASSERT_NE(header.field("document_name"), nullptr);
  EXPECT_EQ(header.field("document_name")->text, "Report");
  EXPECT_EQ(header.data, (Bytes{'A', 'B'}));
  const qumoc::Command& page = copy.commands[1];
  // Page start bytes by place: 05 the paper, 3C the dpi_by_10 of 60, 83 the colour, and a single
  // trailing data byte 0x7A.
  EXPECT_EQ(page.value("paper"), 0x05);
  EXPECT_EQ(page.value("dpi_by_10"), 60);
  EXPECT_EQ(page.value("colour"), 0x83);
  EXPECT_EQ(page.data, (Bytes{0x7A}));
}

TEST(DecoderCommands, NameOfThirtyTwoBytesHasNoTerminator) {
  // Opcode, two zero words, a zero byte and copies 0001, then 32 letters that fill the name field
  // with no zero, and a zero attribute count; the text keeps all 32 letters.
  Bytes header = {0xD0, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 32; ++i) header.push_back(static_cast<std::uint8_t>('a' + i % 26));
  header.insert(header.end(), {0, 0});
  std::vector<qumoc::Problem> problems;
  const qumoc::Copy copy = qumoc::decode_commands(header, problems);
  ASSERT_EQ(copy.commands.size(), 1u);
  EXPECT_EQ(copy.commands[0].field("document_name")->text.size(), 32u);
}

TEST(DecoderCommands, ShapeAndTextData) {
  std::vector<qumoc::Problem> problems;
  Bytes bytes;
  // The inner loop runs over every sample for each name in turn, so the commands come in this
  // list's order, which the places 0 to 4 below rely on.
  for (const char* name : {"rectangle", "polygon", "curved path", "string, downloaded font", "colours"}) {
    for (const SampleCommand& s : sample_commands()) {
      if (std::string(s.name) == name) bytes = cat({bytes, s.bytes});
    }
  }
  const qumoc::Copy copy = qumoc::decode_commands(bytes, problems);
  ASSERT_TRUE(problems.empty());
  ASSERT_EQ(copy.commands.size(), 5u);

  const qumoc::Command& rectangle = copy.commands[0];
  EXPECT_EQ(rectangle.value("paint"), 1);
  // The words 000A and 0028 give left 10 and bottom 40.
  EXPECT_EQ(rectangle.value("left"), 10);
  EXPECT_EQ(rectangle.value("bottom"), 40);

  const qumoc::Command& polygon = copy.commands[1];
  ASSERT_EQ(polygon.points.size(), 3u);
  EXPECT_EQ(polygon.points[2].x, 5);
  EXPECT_EQ(polygon.points[2].y, 6);

  const qumoc::Command& path = copy.commands[2];
  EXPECT_EQ(path.value("segments"), 2);
  // One type byte per segment, 1 for the curve and 0 for the line, and five points: the start,
  // three for the curve and the line's end.
  EXPECT_EQ(path.segment_types, (Bytes{1, 0}));
  ASSERT_EQ(path.points.size(), 5u);
  EXPECT_EQ(path.points[0].x, 10);
  EXPECT_EQ(path.points[4].y, 24);

  const qumoc::Command& text = copy.commands[3];
  // Count 0003, x 0064 and y 00C8, then three 16-bit codes.
  EXPECT_EQ(text.value("count"), 3);
  EXPECT_EQ(text.value("x"), 100);
  EXPECT_EQ(text.codes, (std::vector<std::uint16_t>{0x41, 0x42, 0x43}));

  const qumoc::Command& colours = copy.commands[4];
  // Colour bytes come low byte first: 33 22 11 with a zero top byte give 0x00112233, and FF FF FF
  // gives 0x00FFFFFF.
  EXPECT_EQ(colours.value("colour1"), 0x00112233);
  EXPECT_EQ(colours.value("colour2"), 0x00FFFFFF);
}

TEST(DecoderCommands, CurvedPathWithAnUnknownSegmentTypeStopsTheCopy) {
  // The type byte 07 sits at index 11, after the segment count and the start point, and that is
  // the offset reported.
  Bytes path = {0x26, 0x01, 0x01, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x14, 0x00, 0x07, 0xD4, 0xD4};
  std::vector<qumoc::Problem> problems;
  const qumoc::Copy copy = qumoc::decode_commands(path, problems);
  // A BadData problem stops the decode, unlike a bad operand: the path is not kept and neither
  // page end after it is decoded.
  EXPECT_TRUE(copy.commands.empty());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].kind, ProblemKind::BadData);
  EXPECT_EQ(problems[0].offset, 11u);
}

TEST(DecoderCommands, ImageColourTableFollowsTheFormat) {
  struct Case {
    std::uint8_t format;
    std::size_t table;
  };
  // Expected table bytes per format: 0x00 two entries of three bytes, 0x01 48 and 0x02 768; 0x03,
  // 0x13 and 0x0A take none, and 0x80 takes the same 6 as 0x00.
  for (const Case c : {Case{0x00, 6}, Case{0x01, 48}, Case{0x02, 768}, Case{0x03, 0}, Case{0x13, 0}, Case{0x0A, 0},
                       Case{0x80, 6}}) {
    SCOPED_TRACE(int{c.format});
    Bytes image = {0x29, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, c.format};
    image.insert(image.end(), c.table, 0x11);
    // 00 00 00 03 gives a data length of 3, followed by the data 7 8 9; a wrong table size would
    // shift these bytes and the page end after them.
    image.insert(image.end(), {0, 0, 0, 3, 7, 8, 9});
    std::vector<qumoc::Problem> problems;
    const qumoc::Copy copy = qumoc::decode_commands(cat({image, {0xD4}}), problems);
    EXPECT_TRUE(problems.empty());
    // The page end decoding as the second command shows that the image ended exactly after its
    // data.
    ASSERT_EQ(copy.commands.size(), 2u);
    EXPECT_EQ(copy.commands[0].colour_table.size(), c.table);
    EXPECT_EQ(copy.commands[0].data, (Bytes{7, 8, 9}));
  }
}

TEST(DecoderCommands, FixedAndRangedOperandsAreChecked) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"colour with a top byte", {0x46, 0x00, 0x33, 0x22, 0x11, 0x01, 0xFF, 0xFF, 0xFF, 0x00}},
      {"colours without their zero byte", {0x46, 0x02, 0x33, 0x22, 0x11, 0x00, 0xFF, 0xFF, 0xFF, 0x00}},
      {"delete all objects with a nonzero byte", {0x69, 0x01}},
      {"spans without their marker byte", {0x27, 0x00, 0x00, 0x00}},
      {"miter limit below 1", {0x48, 0x02, 0x00, 0x00, 0x80}},
      {"object id 0", {0x68, 0x00, 0x00}},
      {"string count with its top bit set", cat({{0x23, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00}, Bytes(2 * 0x8000, 0x00)})},
      // A single character goes in the character command.
      {"a string of one character, downloaded font", {0x21, 0x00, 0x01, 0x00, 0x64, 0x00, 0xC8, 0x00, 0x41}},
      {"a string of one character, resident font", {0x23, 0x00, 0x01, 0x00, 0x64, 0x00, 0xC8, 0x00, 0x41}},
      // Zero bytes fill the document name after its end.
      {"a document name with bytes after its end",
       cat({{0xD0, 0, 0, 0, 0, 0, 0, 1, 'a', 'b', 0, 'c'}, Bytes(28, 0), {0, 0}})},
      // The page start's bytes from the printer's tables and flags.
      {"a media code outside the media table", {0xD2, 0x05, 0x04, 0x3C, 0x02, 0x83, 0x00, 0x00, 0x00, 0x00}},
      {"a source code outside the source table", {0xD2, 0x05, 0x00, 0x3C, 0x02, 0x83, 0x87, 0x00, 0x00, 0x00}},
      {"a page flag above bit 5", {0xD2, 0x05, 0x00, 0x3C, 0x42, 0x83, 0x00, 0x00, 0x00, 0x00}},
      {"a colour byte with bits 2 to 6", {0xD2, 0x05, 0x00, 0x3C, 0x02, 0x87, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& bytes = c.bytes;
    std::vector<qumoc::Problem> problems;
    // A page end follows each case; one BadOperand with both commands kept shows that a bad
    // operand is reported and decoding goes on.
    const qumoc::Copy copy = qumoc::decode_commands(cat({bytes, {0xD4}}), problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].kind, ProblemKind::BadOperand);
    EXPECT_EQ(copy.commands.size(), 2u) << "a bad operand does not stop the decode";
  }
}

// ---- Listing and qumoc-dump -----------------------------------------------------------------

TEST(DecoderListing, OneLinePerCommandThenTheProblems) {
  // The listing gives raw offsets in hex. The header starts at 0x0a, and its 0x01 and 0x04 are
  // escaped, so its 44 bytes take 46 raw and the band end starts at 0x38; the band's own 0x01 adds
  // a byte, so 0x99 is at 0x3c and the closing 0x04 at 0x3d.
  const Bytes stream_bytes = cat({framed(cat({sample_commands()[0].bytes, {0xD5, 0x01, 0x2C, 0x99}}))});
  const std::string listing = qumoc::render_listing(commands_only(stream_bytes));
  // rfind from position 0 checks that the listing starts with this line.
  EXPECT_EQ(listing.rfind("copy 1: mode switch at 00000000\n", 0), 0u) << listing;
  // The count of 2 leaves out the 0x99, which starts no command.
  EXPECT_NE(listing.find("copy 1: 2 commands, closed at 0000003d\n1 problem\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("  0000000a  D0 job header: header_word1=0x0102 header_word2=0x0304 header_byte=0x05 "
                         "copies=2 document_name=\"Report\" attribute_count=2 data[2]: 41 42\n"),
            std::string::npos)
      << listing;
  // The band bytes 01 2C give 300.
  EXPECT_NE(listing.find("  00000038  D5 band end: band=300\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("1 problem\n  0000003c  unknown opcode: unknown opcode 0x99"), std::string::npos) << listing;
}

// ---- The streaming core -----------------------------------------------------------------

// Keeps the listing's text.
std::string listed_in_pieces(const Bytes& bytes, std::size_t piece, const qumoc::ListingOptions& options) {
  // The writer's sink appends each part of the text as it comes.
  std::string text;
  qumoc::ListingWriter writer(options, [&text](std::string_view part) { text += part; });
  qumoc::StreamDecoder decoder(writer);
  // The last piece may be shorter: 10 bytes in pieces of 3 are fed as 3, 3, 3 and 1.
  for (std::size_t pos = 0; pos < bytes.size(); pos += piece) {
    decoder.feed(std::span<const std::uint8_t>(bytes).subspan(pos, std::min(piece, bytes.size() - pos)));
  }
  // The decoder is finished before the writer, whose finish gives the problem count put at the end
  // of the text.
  decoder.finish();
  const std::size_t problems = writer.finish();
  return text + "problems: " + std::to_string(problems);
}

TEST(DecoderPieces, AnyPieceSizeGivesTheListingOfTheWholeStream) {
  // Escapes, a curved path whose end shows segment by segment, an image whose length comes
  // first, object data with problems, two copies, and a copy cut inside a command.
  Bytes path = {0x26, 0x05, 0x01, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00};
  for (int i = 0; i < 3; ++i) path.insert(path.end(), {0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00});
  const Bytes image = image_command(8, 2, 0x08, {}, cat({row_record({0x00, 0x01}), row_record({0x00, 0x04})}));
  // Bytes 0x01 and 0x04 in the line width and dash force escape pairs, which small pieces split.
  const Bytes first = job({page({cat({define(1), path, execute(1), image, spans_command({0x0A, 0x00})}),
                                 cat({{0x41, 0x01, 0x04, 0x01, 0x04, 0x04, 0x01}, execute(1)})})});
  // The third copy is the switch and the escaped header, page start and the path less its last 3
  // bytes, with no closing 0x04, so it ends inside a command and stays open.
  const Bytes stream = cat({first, first, kSwitch, escape(cat({job_header(), page_start(), Bytes(path.begin(), path.end() - 3)}))});
  const qumoc::ListingOptions options{.detail = qumoc::Detail::Objects, .summary = true, .check_objects = true};
  // The reference listing comes from decoding the whole input at once; every piece size must give
  // the same text and count, down to one byte at a time, which splits every escape pair and every
  // command.
  const qumoc::Listing whole = qumoc::make_listing(qumoc::decode_stream(stream), options);
  // The spans' data in both copies, the cut path, the copy left open.
  ASSERT_EQ(whole.problems, 4u) << whole.text;
  const std::string expected = whole.text + "problems: 4";
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, stream.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    EXPECT_EQ(listed_in_pieces(stream, piece, options), expected);
  }
}

std::filesystem::path dump_program() {
  const char* build = std::getenv("QUMOC_BUILD_DIR");
  // Without QUMOC_BUILD_DIR the program is looked for under the current directory.
  return std::filesystem::path(build ? build : ".") / "bin" / "qumoc-dump";
}

int run_dump(const std::string& arguments) {
  // The output is thrown away; only the exit status matters here.
  const std::string command = dump_program().string() + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // -1 when the program did not exit normally, such as when a signal ended it, so it never equals
  // an expected status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(QumocDump, ExitStatusTellsCleanFromProblems) {
  ASSERT_TRUE(std::filesystem::exists(dump_program())) << dump_program() << " is not built";
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "qumoc_dump_test";
  std::filesystem::create_directories(folder);
  const auto write = [&](const char* name, const Bytes& bytes) {
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    return (folder / name).string();
  };
  // Exit 0 for a clean job; 1 for problems in the capture, such as an unknown opcode, a lone page
  // end under the structure checks or an empty file; 2 for a missing file or no argument.
  EXPECT_EQ(run_dump(write("clean.qumoc", job({page({{}})}))), 0);
  EXPECT_EQ(run_dump(write("bad.qumoc", framed({0xD4, 0x99}))), 1);
  EXPECT_EQ(run_dump(write("bad_order.qumoc", framed({0xD4}))), 1);
  EXPECT_EQ(run_dump(write("empty.qumoc", {})), 1) << "a capture without a job is a problem";
  EXPECT_EQ(run_dump((folder / "missing.qumoc").string()), 2);
  EXPECT_EQ(run_dump(""), 2);
  // EXPECT failures do not end the test, so the folder is removed unless the first ASSERT returned
  // before it was made.
  std::filesystem::remove_all(folder);
}

struct DumpRun {
  int status = -1;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// When output is given, standard output goes there and is not read back, as with /dev/full;
// otherwise it is caught in stdout.txt in the folder.
DumpRun run_dump_with_output(const std::string& arguments, const std::filesystem::path& folder,
                             const std::string& output = "") {
  const std::filesystem::path out = folder / "stdout.txt";
  const std::filesystem::path err = folder / "stderr.txt";
  // The arguments are joined into the shell command as they stand.
  const std::string command = dump_program().string() + " " + arguments + " >" + (output.empty() ? out.string() : output) +
                              " 2>" + err.string();
  DumpRun run;
  const int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto read = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  if (output.empty()) run.output = read(out);
  run.errors = read(err);
  return run;
}

TEST(QumocDump, InputsOutputsAndUsage) {
  ASSERT_TRUE(std::filesystem::exists(dump_program())) << dump_program() << " is not built";
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "qumoc_dump_io_test";
  std::filesystem::create_directories(folder / "a_folder");
  // A job whose listing is larger than any output buffer: 300 bands.
  Bytes bands = cat({job_header(), page_start()});
  // 300 band ends make a listing longer than 8192 bytes, checked below.
  for (unsigned band = 0; band < 300; ++band) bands = cat({bands, band_end(band)});
  const Bytes bands_job = framed(cat({bands, kPatternDelete, {0xD4}}));
  const std::filesystem::path big = folder / "bands.qumoc";
  std::ofstream(big, std::ios::binary)
      .write(reinterpret_cast<const char*>(bands_job.data()), static_cast<std::streamsize>(bands_job.size()));
  const std::filesystem::path empty = folder / "empty.qumoc";
  // An empty file, made by opening and flushing a stream.
  std::ofstream(empty, std::ios::binary).flush();

  const DumpRun listed = run_dump_with_output(big.string(), folder);
  EXPECT_EQ(listed.status, 0) << listed.errors;
  EXPECT_GT(listed.output.size(), 8192u);

  // A folder as input is a read error: exit 2, with the system's message on standard error.
  const DumpRun folder_input = run_dump_with_output((folder / "a_folder").string(), folder);
  EXPECT_EQ(folder_input.status, 2);
  EXPECT_NE(folder_input.errors.find("qumoc-dump: cannot read"), std::string::npos) << folder_input.errors;
  EXPECT_NE(folder_input.errors.find("Is a directory"), std::string::npos) << folder_input.errors;

  const DumpRun missing = run_dump_with_output((folder / "missing.qumoc").string(), folder);
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.errors.find("No such file"), std::string::npos) << missing.errors;

  const DumpRun no_job = run_dump_with_output(empty.string(), folder);
  EXPECT_EQ(no_job.status, 1);
  // An empty file that reads fine is a problem of the capture, so exit 1 and the message on
  // standard output, not the exit 2 of a read or usage error.
  EXPECT_NE(no_job.output.find("bad structure: the capture holds no job"), std::string::npos) << no_job.output;

  // Each option set ends with a space, so it stays a separate word before the path; /dev/full
  // makes writes to standard output fail, and each set must report it and exit 2.
  for (const char* options : {"", "--summary-only ", "--rasters --summary "}) {
    SCOPED_TRACE(options);
    const DumpRun full = run_dump_with_output(options + big.string(), folder, "/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.errors.find("qumoc-dump: cannot write to standard output"), std::string::npos) << full.errors;
  }

  const DumpRun help = run_dump_with_output("--help", folder);
  EXPECT_EQ(help.status, 0);
  // Help goes to standard output with exit 0 and nothing on standard error.
  EXPECT_EQ(help.output.rfind("usage: qumoc-dump", 0), 0u) << help.output;
  EXPECT_TRUE(help.errors.empty()) << help.errors;

  struct Usage {
    std::string arguments;
    const char* message;
  };
  for (const Usage& u : {Usage{"", "no FILE given"}, Usage{"--pictures " + big.string(), "unknown option --pictures"},
                         Usage{big.string() + " " + big.string(), "one FILE only"},
                         Usage{"--objects --rasters " + big.string(), "--objects and --rasters"},
                         Usage{"--summary --summary-only " + big.string(), "--summary and --summary-only"},
                         Usage{"--summary-only --objects " + big.string(), "--summary-only lists no commands"}}) {
    SCOPED_TRACE(u.arguments);
    const DumpRun run = run_dump_with_output(u.arguments, folder);
    // Each usage error exits 2, writes nothing to standard output, and puts its message and the
    // hint to try --help on standard error.
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.output.empty()) << run.output;
    EXPECT_NE(run.errors.find(u.message), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("try 'qumoc-dump --help'"), std::string::npos) << run.errors;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
