// Tests of the object layer of the stream decoder on hand-built commands: spans and glyphs
// through the run decoder, patterns and row-coded images through the row decoder, and the
// problems found in their data. Block-coded and JPEG images: image_codings_test.cpp.
#include "qumoc/objects.h"

#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qumoc_test;
using qumoc::DecodedObject;
using qumoc::ObjectKind;
using Lines = std::vector<std::string>;

const qumoc::ObjectOptions kWithPictures{qumoc::ObjectPreview::Picture, qumoc::ImageRows::Kept, std::nullopt};

// Decodes one unescaped command, which must be sound as a command.
qumoc::Command command_of(const Bytes& bytes) {
  // Decodes the bytes as a stream, expects no problems and exactly one command, and returns that
  // command; gtest builds the streamed message only when the check fails, so front() is read only
  // when the list is non-empty.
  std::vector<qumoc::Problem> problems;
  qumoc::Copy copy = qumoc::decode_commands(bytes, problems);
  EXPECT_TRUE(problems.empty()) << problems.front().message;
  EXPECT_EQ(copy.commands.size(), 1u);
  // Returning an empty Command when nothing was decoded lets the calling test go on to its own
  // checks instead of reading past an empty vector.
  return copy.commands.empty() ? qumoc::Command{} : copy.commands.front();
}

// Every object decoded through this helper is counted in copy 0 and gets a picture preview.
DecodedObject decode(const Bytes& bytes) { return qumoc::decode_object(command_of(bytes), 0, kWithPictures); }

// Puts each problem on its own line so that a failed check shows them all.
std::string messages(const DecodedObject& decoded) {
  std::string out;
  for (const qumoc::Problem& p : decoded.problems) out += p.message + "\n";
  return out;
}

// Gives an empty picture when there is no preview, so an object without one can be compared with
// an empty Lines.
Lines picture(const DecodedObject& decoded) { return decoded.preview ? decoded.preview->lines : Lines{}; }

// ---- Spans -----------------------------------------------------------------------------------

TEST(ObjectSpans, RepeatedRowsDecodeToTheirRunsAndPicture) {
  // Three rows with one run at x 10 of length 4; the third repeats the reference row.
  const DecodedObject decoded = decode(spans_command({0x0A, 0x00, 0x44, 0x00, 0x44, 0x40}));
  // Three rows of one run each: the run's inclusive end is 10 + 4 - 1 = 13.
  ASSERT_EQ(decoded.kind(), ObjectKind::Spans);
  EXPECT_TRUE(decoded.problems.empty()) << messages(decoded);
  const auto& runs = std::get<qumoc::SpansObject>(decoded.object).runs;
  ASSERT_EQ(runs.rows.size(), 3u);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(runs.rows[static_cast<std::size_t>(y)].y, y);
    ASSERT_EQ(runs.rows[static_cast<std::size_t>(y)].runs.size(), 1u);
    EXPECT_EQ(runs.rows[static_cast<std::size_t>(y)].runs[0].x0, 10);
    EXPECT_EQ(runs.rows[static_cast<std::size_t>(y)].runs[0].x1, 13);
  }
  // The preview starts at the leftmost inked x, here 10, so each of its lines holds only the four
  // inked dots.
  ASSERT_TRUE(decoded.preview);
  EXPECT_EQ(decoded.preview->left, 10);
  EXPECT_EQ(picture(decoded), (Lines{"####", "####", "####"}));
}

TEST(ObjectSpans, DamagedRunsAreProblemsAtTheirStreamOffset) {
  std::vector<qumoc::Problem> problems;
  // A page end, then spans whose data ends before the first run's length.
  const qumoc::Copy copy = qumoc::decode_commands(cat({{0xD4}, spans_command({0x0A, 0x00})}), problems);
  ASSERT_TRUE(problems.empty());
  ASSERT_EQ(copy.commands.size(), 2u);
  // The second argument is the copy number, which is carried into each problem; no options are
  // passed here.
  const DecodedObject decoded = qumoc::decode_object(copy.commands[1], 3);
  ASSERT_EQ(decoded.problems.size(), 1u) << messages(decoded);
  const qumoc::Problem& problem = decoded.problems[0];
  EXPECT_EQ(problem.kind, qumoc::ProblemKind::BadData);
  EXPECT_EQ(problem.offset, 1u + 4u + 2u) << "page end, spans header, two run bytes";
  EXPECT_EQ(problem.copy, 3);
  EXPECT_NE(problem.message.find("spans data byte 2"), std::string::npos) << problem.message;
}

// ---- Glyphs ----------------------------------------------------------------------------------

struct GlyphCase {
  const char* name;
  unsigned bitmap_width;
  unsigned bitmap_height;
  Bytes runs;
  // The frame's width is the bitmap width rounded up to whole bytes, e.g. 5 gives 8, unless the
  // glyph is turned or its sizes are exchanged.
  int frame_width;
  int frame_height;
  // Expected value of glyph.turned: the bitmap's columns were coded as rows, so the frame's width
  // and height are swapped.
  bool turned;
  Lines picture;
  const char* problem;  // part of the one problem expected, or null
  // Expected value of glyph.sizes_exchanged; it is set only in the two 90-degree text cases.
  bool exchanged = false;
  std::optional<int> rotation = std::nullopt;  // of the glyph's font, when known
};

TEST(ObjectGlyphs, FrameRasterAndProblems) {
  // The same runs {0x00, 0x00, 0x48, 0x20, 0x4E} on a 16 x 8 bitmap decode differently by font
  // rotation. With none given, they are read turned as an 8 x 16 frame. With a rotation of 0 they
  // must be read as 16 x 8, which leaves rows the runs walk beyond the bitmap. With 2700 they are
  // turned again.
  const std::vector<GlyphCase> cases = {
      {"two runs after an empty row",
       8, 3,
       {0x02, 0x00, 0x42,   // x 2, row 0, length 2, last of its row
        0x20, 0x40,         // one empty row
        0x22, 0x01,         // next row, first x 2 less: length 1
        0x07, 0x41},        // gap 7, length 1, last
       8, 3, false, {"..##....", "........", "#......#"}, nullptr},
      {"a width that is not whole bytes is coded over whole bytes",
       5, 1, {0x06, 0x00, 0x41}, 8, 1, false, {"......#."}, nullptr},
      {"a quarter turn codes 16 columns as rows of 8 dots",
       16, 8, {0x00, 0x00, 0x48, 0x20, 0x4E}, 8, 16, true,
       {"########", "........", "........", "........", "........", "........", "........", "........",
        "........", "........", "........", "........", "........", "........", "........", "........"},
       nullptr},
      {"an all-zero bitmap is the empty first run and a skip",
       8, 2, {0x00, 0x00, 0x40, 0x20, 0x40}, 8, 2, false, {"........", "........"}, nullptr},
      {"rows missing at the bottom",
       8, 3, {0x00, 0x00, 0x48}, 8, 3, false, {"########", "........", "........"},
       "walks rows 0..0 where the 8 x 3 bitmap has rows 0..2"},
      {"dots beyond the bitmap",
       8, 3, {0x06, 0x00, 0x44, 0x20, 0x41}, 8, 3, false, {"......##", "........", "........"},
       "2 dots of the run list lie outside the 8 x 3 bitmap"},
      {"a bitmap without run data", 8, 3, {}, 8, 3, false, {"........", "........", "........"}, "without run data"},
      {"run data without a bitmap", 0, 0, {0x00, 0x00, 0x41}, 0, 0, false, {}, "carries 3 bytes of run data"},
      // Text at 90 or 270 degrees gives its sizes exchanged: 3 x 5 is a bitmap of 3 rows
      // of 5 dots, coded over whole bytes across and its 3 rows down.
      {"text at 90 degrees: the width is the row count, not rounded to 8",
       3, 5,
       {0x00, 0x00, 0x45,   // x 0, row 0, length 5, last of its row
        0x20, 0x40,         // one empty row
        0x04, 0x41},        // next row, first x 4 more: length 1, last
       8, 3, false, {"#####...", "........", "....#..."}, nullptr, true},
      {"text at 90 degrees on a page turned a quarter: 5 columns coded as rows, 3 dots each",
       3, 5,
       {0x00, 0x00, 0x40,   // the empty first run: rows 0..2 are the padding columns
        0x20, 0x41,         // rows 1 and 2 empty
        0x00, 0x43,         // row 3: the bitmap's last column, all three rows inked
        0x20, 0x43},        // rows 4 to 7 empty
       3, 8, true, {"...", "...", "...", "###", "...", "...", "...", "..."}, nullptr, true, 1800},
      {"the font's rotation allows the frames of its turn only",
       16, 8, {0x00, 0x00, 0x48, 0x20, 0x4E}, 16, 8, false,
       {"########........", "................", "................", "................", "................",
        "................", "................", "................"},
       "walks rows 0..15 where the 16 x 8 bitmap has rows 0..7", false, 0},
      {"a glyph of a font turned a quarter", 16, 8, {0x00, 0x00, 0x48, 0x20, 0x4E}, 8, 16, true,
       {"########", "........", "........", "........", "........", "........", "........", "........",
        "........", "........", "........", "........", "........", "........", "........", "........"},
       nullptr, false, 2700},
  };
  for (const GlyphCase& c : cases) {
    // Names the case in every failure message raised inside this loop.
    SCOPED_TRACE(c.name);
    qumoc::ObjectOptions options = kWithPictures;
    // The font rotation is unknown (nullopt) in every case that does not set one.
    options.font_rotation = c.rotation;
    const DecodedObject decoded =
        qumoc::decode_object(command_of(glyph_command(0x41, c.bitmap_width, c.bitmap_height, c.runs)), 0, options);
    ASSERT_EQ(decoded.kind(), ObjectKind::Glyph);
    const auto& glyph = std::get<qumoc::GlyphObject>(decoded.object);
    EXPECT_EQ(glyph.code, 0x41);
    EXPECT_EQ(glyph.frame_width, c.frame_width);
    EXPECT_EQ(glyph.frame_height, c.frame_height);
    EXPECT_EQ(glyph.turned, c.turned);
    EXPECT_EQ(glyph.sizes_exchanged, c.exchanged);
    EXPECT_EQ(picture(decoded), c.picture);
    // A null problem means the decoder must report nothing. Otherwise it must report exactly one
    // problem, whose message contains the text.
    if (c.problem == nullptr) {
      EXPECT_TRUE(decoded.problems.empty()) << messages(decoded);
    } else {
      ASSERT_EQ(decoded.problems.size(), 1u) << messages(decoded);
      EXPECT_NE(decoded.problems[0].message.find(c.problem), std::string::npos) << messages(decoded);
    }
  }
}

// ---- Patterns --------------------------------------------------------------------------------

TEST(ObjectPatterns, OneBitPatternDecodesToItsBytesAndRaster) {
  // Slot 3, a plain (not 24-bit) pattern of 16 x 16 dots. Its codes expand to the 12 bytes listed
  // below, and the remainder is zero.
  const DecodedObject decoded = decode(pattern_command(3, 0, 16, {0x9A, 0x41, 0x01, 0x42, 0x43, 0x10, 0x44}));
  ASSERT_EQ(decoded.kind(), ObjectKind::Pattern);
  EXPECT_TRUE(decoded.problems.empty()) << messages(decoded);
  const auto& pattern = std::get<qumoc::PatternObject>(decoded.object);
  EXPECT_EQ(pattern.slot, 3);
  EXPECT_EQ(pattern.bits_per_dot, 1);
  Bytes expected = {0x00, 0x00, 0x00, 0x41, 0x41, 0x41, 0x41, 0x42, 0x43, 0x00, 0x00, 0x44};
  // 16 x 16 dots at one bit each make 32 bytes, that is 16 rows of 2 bytes.
  expected.resize(32, 0x00);
  EXPECT_EQ(pattern.bytes, expected);
  const Lines lines = picture(decoded);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "................");
  // Row 1 is made from bytes 2 and 3, 0x00 and 0x41; 0x41 inks bit positions 1 and 7 of the second
  // byte, which are columns 9 and 15.
  EXPECT_EQ(lines[1], ".........#.....#");
  EXPECT_EQ(lines[2], ".#.....#.#.....#");
  EXPECT_EQ(lines[3], ".#.....#.#....#.");
  EXPECT_EQ(lines[4], ".#....##........");
  EXPECT_EQ(lines[5], ".........#...#..");
  EXPECT_EQ(lines[15], "................");
}

TEST(ObjectPatterns, SizesColoursAndDamagedCodes) {
  struct Case {
    const char* name;
    Bytes command;
    std::size_t bytes;
    Bytes first_bytes;
    const char* problem;
  };
  // The expected byte counts follow side² × bits / 8: 64 × 64 / 8 = 512, 16 × 16 × 24 / 8 = 768,
  // and 24 × 24 / 8 = 72. The unknown size still decodes to its full size, but with a problem.
  const std::vector<Case> cases = {
      {"an all-zero pattern has no codes", pattern_command(1, 0, 64, {}), 512, {0, 0, 0}, nullptr},
      // A run of 768 bytes: count 7 plus the extension 255 + 255 + 249.
      {"a 24-bit pattern of one colour", pattern_command(2, 1, 16, {0x87, 0xFF, 0xFF, 0xF9, 0xFF}), 768,
       {0xFF, 0xFF, 0xFF}, nullptr},
      {"codes beyond the pattern", pattern_command(1, 0, 16, {0x87, 0x20, 0x55}), 32, {0, 0, 0},
       "pattern data byte 0: code stands for bytes beyond the end of the row"},
      {"a size the printer does not know", pattern_command(1, 0, 24, {0x02, 0x0F, 0x0F, 0x0F}), 72,
       {0x0F, 0x0F, 0x0F}, "size 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedObject decoded = decode(c.command);
    const auto& pattern = std::get<qumoc::PatternObject>(decoded.object);
    EXPECT_EQ(pattern.bytes.size(), c.bytes);
    // Every pattern here holds at least 32 bytes, so the first three can always be sliced off.
    EXPECT_EQ(Bytes(pattern.bytes.begin(), pattern.bytes.begin() + 3), c.first_bytes);
    if (c.problem == nullptr) {
      EXPECT_TRUE(decoded.problems.empty()) << messages(decoded);
    } else {
      ASSERT_EQ(decoded.problems.size(), 1u) << messages(decoded);
      EXPECT_NE(decoded.problems[0].message.find(c.problem), std::string::npos) << messages(decoded);
    }
  }
}

// ---- Images ----------------------------------------------------------------------------------

const Bytes kBlackAndWhite = {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};  // entry 0 white, entry 1 black

TEST(ObjectImages, RowCodedImagesDecodeToTheirRows) {
  struct Case {
    const char* name;
    Bytes command;
    qumoc::ImageCoding coding;
    std::vector<Bytes> rows;
    Lines picture;
    const char* problem;
  };
  // In the first case, row 0 holds 0xFF 0xC0, which inks 8 + 2 = 10 dots, so the whole 10-dot row
  // is black through table entry 1. The empty second record gives zero bytes, which map to white
  // entry 0. When a row record is missing or a row is rejected, the picture still has every row of
  // the image, left blank.
  const std::vector<Case> cases = {
      {"1-bit rows through a colour table",
       image_command(10, 2, 0x00, kBlackAndWhite,
                     cat({row_record({0x01, 0xFF, 0xC0}), row_record({})})),
       qumoc::ImageCoding::Rows, {{0xFF, 0xC0}, {0x00, 0x00}}, {"##########", ".........."}, nullptr},
      {"a planar 24-bit row", image_command(1, 1, 0x07, {}, row_record({0x02, 0x10, 0x20, 0x30})),
       qumoc::ImageCoding::PlanarRows, {{0x10, 0x20, 0x30}}, {"%"}, nullptr},
      {"8-bit device values read as grey levels",
       image_command(3, 1, 0x0A, {}, row_record({0x02, 0x00, 0x80, 0xFF})), qumoc::ImageCoding::Rows,
       {{0x00, 0x80, 0xFF}}, {"#=."}, nullptr},
      {"fewer row records than rows",
       image_command(10, 2, 0x00, kBlackAndWhite, row_record({0x01, 0xFF, 0xC0})), qumoc::ImageCoding::Rows,
       {{0xFF, 0xC0}}, {"##########", ".........."}, "holds 1 row records for 2 rows"},
      {"a row longer than the image is wide",
       image_command(8, 1, 0x00, kBlackAndWhite, row_record({0x84, 0xFF})), qumoc::ImageCoding::Rows, {},
       {"........"}, "beyond the end of the row"},
      {"the planar flag on 8-bit pixels",
       image_command(2, 1, 0x06, Bytes(768, 0x00), row_record({0x01, 0x05, 0x06})), qumoc::ImageCoding::Rows,
       {{0x05, 0x06}}, {"##"}, "read as plain rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedObject decoded = decode(c.command);
    ASSERT_EQ(decoded.kind(), ObjectKind::Image);
    const auto& image = std::get<qumoc::ImageObject>(decoded.object);
    EXPECT_EQ(image.coding, c.coding);
    // Only the rows that decoded are kept. When a row's codes run past the image's width, that row
    // is left out entirely.
    EXPECT_EQ(image.rows, c.rows);
    // rows_decoded counts the rows that decoded; with rows kept, it equals the number of rows
    // stored.
    EXPECT_EQ(image.rows_decoded, c.rows.size());
    EXPECT_EQ(picture(decoded), c.picture);
    if (c.problem == nullptr) {
      EXPECT_TRUE(decoded.problems.empty()) << messages(decoded);
    } else {
      ASSERT_EQ(decoded.problems.size(), 1u) << messages(decoded);
      EXPECT_NE(decoded.problems[0].message.find(c.problem), std::string::npos) << messages(decoded);
    }
  }
}

// ---- The whole stream ------------------------------------------------------------------------

TEST(ObjectCheck, ProblemsOfEveryObjectInStreamOrderAndNoneForOtherCommands) {
  // Two framed copies: a page end, a spans command whose data is one byte, and a pattern; then a
  // three-byte command followed by a sound glyph. Structure checks are off, so only the decoding
  // of the commands themselves can make the stream unclean.
  const qumoc::Stream stream = qumoc::decode_stream(cat({
      framed(cat({{0xD4}, spans_command({0x0A}), pattern_command(1, 0, 16, {0x9A, 0x41})})),
      framed(cat({{0xD5, 0x00, 0x00}, glyph_command(0x41, 8, 1, {0x00, 0x00, 0x48})})),
  }), {.structure = false});
  // The spans command's short data is not a stream problem, so the stream must still be clean. On
  // failure the listing shows what was decoded.
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  // Each object command of every copy is decoded, and its problems are collected in stream order.
  const std::vector<qumoc::Problem> problems = qumoc::check_objects(stream);
  ASSERT_EQ(problems.size(), 1u) << "the glyph is sound, the pattern too";
  EXPECT_EQ(problems[0].copy, 0);
  // raw_offset is the position of the command holding the damaged object; offset is where inside
  // the data the damage was found.
  EXPECT_EQ(problems[0].raw_offset, 11u) << "the spans command's own raw offset";
  // 11 for the command, 4 for the spans header, and 1 for the only data byte.
  EXPECT_EQ(problems[0].offset, 11u + 4u + 1u);

  // The first command of the second copy is the three-byte one. Decoding it with default arguments
  // yields no object, and so no problems.
  EXPECT_EQ(qumoc::decode_object(stream.copies[1].commands[0]).kind(), ObjectKind::None);
}

}  // namespace
