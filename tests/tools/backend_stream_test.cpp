// Tests of the decoder's object layer and job summary on a stream the back end writes
// itself: glyphs coded by the font store's run coder, patterns and image rows coded by the
// row coders, spans written by the run coder, all sent through the command writers and the
// output channel into a printer, then read back from the spooled job.
#include "qumoc/listing.h"
#include "qumoc/objects.h"
#include "qumoc/summary.h"

#include "grback/memory/channel.h"
#include "grback/coders/commands.h"
#include "grback/drawing/font_store.h"
#include "grback/memory/pool.h"
#include "grback/coders/row_coder.h"
#include "grback/coders/run_coder.h"

#include <pdlgen/dlapi.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;
using Lines = std::vector<std::string>;
using pdl::SelectMode;

constexpr char16_t kPrinterName[] = u"QUMO-C Decoder Test";
constexpr DWORD kFontBudget = 1000000;

// A data list in memory, one block per part, as the stores hand their lists to the writers.
class List {
 public:
  List(std::initializer_list<Bytes> parts) : storage_(parts) {
    blocks_.resize(storage_.size());
    for (std::size_t i = 0; i < storage_.size(); ++i) {
      blocks_[i].in_file = 0;
      blocks_[i].length = static_cast<DWORD>(storage_[i].size());
      blocks_[i].data = storage_[i].data();
      blocks_[i].next = i + 1 < storage_.size() ? &blocks_[i + 1] : nullptr;
    }
  }
  const pdl::DataBlock* head() const { return blocks_.empty() ? nullptr : &blocks_[0]; }

 private:
  std::vector<Bytes> storage_;
  std::vector<pdl::DataBlock> blocks_;
};

// A one-bit bitmap written as rows of '#' and '.'.
struct Bitmap {
  int width = 0;
  int height = 0;
  Bytes bits;  // rows of width / 8 bytes, most significant bit first

  explicit Bitmap(const Lines& rows) : width(static_cast<int>(rows[0].size())), height(static_cast<int>(rows.size())) {
    const int row_bytes = (width + 7) / 8;
    bits.assign(static_cast<std::size_t>(row_bytes * height), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#') {
          bits[static_cast<std::size_t>(y * row_bytes + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
      }
    }
  }
  bool dot(int x, int y) const {
    return (bits[static_cast<std::size_t>(y * ((width + 7) / 8) + x / 8)] >> (7 - x % 8)) & 1;
  }
};

const Lines kGlyphRows = {
    "......##........",
    ".....####.......",
    "....##..##......",
    "...########.....",
    "..##......##...#",
};

// The bitmap as a page turned a quarter codes it: coded row r is source column
// width - 1 - r, walked down the source rows.
Lines quarter_turned(const Bitmap& b) {
  Lines out;
  for (int r = 0; r < b.width; ++r) {
    std::string line;
    for (int x = 0; x < b.height; ++x) line += b.dot(b.width - 1 - r, x) ? '#' : '.';
    out.push_back(line);
  }
  return out;
}

// A printer with an open job, the output channel open on it, and a font store.
class BackEndStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    pdl::pool_reset_for_tests();
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    std::u16string document = u"decoder";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
    ASSERT_EQ(pdl::channel_setup(ch_, &status_, reinterpret_cast<pdl::PoolKey>(&status_), job_, nullptr, nullptr),
              DL_OK);
    ASSERT_EQ(pdl::channel_open(ch_, pdl::ChannelMode::Direct, printer_), DL_OK);
    ASSERT_EQ(pdl::font_store_open(fonts_, ch_, kFontBudget), DL_OK);
  }

  void TearDown() override {
    pdl::font_store_close(fonts_);
    pdl::channel_teardown(ch_);
    if (printer_ != nullptr) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
    }
  }

  // Caches the glyph of text at an angle on a page of an orientation and downloads it as
  // the renderer does: the font's definition, its selection, then the glyph with its run
  // list. For text at 90 and 270 degrees the bitmap's sizes are passed exchanged, as the
  // graphics driver passes them: its width is its row count.
  void download_glyph(const Bitmap& bitmap, WORD code, WORD orientation, SHORT angle = 0) {
    const bool exchanged = angle == 90 || angle == 270;
    DLFONTGLYPH g{};
    g.wFontKind = 0;
    g.wWeight = 400;
    g.sAngle = angle;
    g.wHeight = static_cast<WORD>(bitmap.height);
    std::strncpy(g.szFaceName, "Serif", sizeof g.szFaceName);
    g.wCode = code;
    g.sAscent = 4;
    g.wCellWidth = static_cast<WORD>(bitmap.width);
    g.wCellHeight = static_cast<WORD>(bitmap.height);
    g.wBitmapWidth = static_cast<WORD>(exchanged ? bitmap.height : bitmap.width);
    g.wBitmapHeight = static_cast<WORD>(exchanged ? bitmap.width : bitmap.height);
    g.pBitmap = bitmap.bits.data();
    ASSERT_EQ(pdl::font_cache(fonts_, g, orientation), DL_OK);
    pdl::prepare_font_key(g, orientation);
    const pdl::FontRecord* font = pdl::find_font(fonts_, pdl::make_font_key(g));
    ASSERT_NE(font, nullptr);
    const pdl::GlyphRecord* glyph = pdl::find_glyph(font, code);
    ASSERT_NE(glyph, nullptr);
    ASSERT_EQ(pdl::write_define_downloaded_font(ch_, font->rotation, font->font_id), DL_OK);
    ASSERT_EQ(pdl::write_font_select(ch_, font->font_id, SelectMode::Select), DL_OK);
    const pdl::GlyphDownload fields{glyph->code,       glyph->reference_x,  glyph->reference_y,
                                    glyph->ascent,     glyph->cell_width,   glyph->cell_height,
                                    glyph->bitmap_width, glyph->bitmap_height};
    ASSERT_EQ(pdl::write_download_glyph(ch_, fields, glyph->data), DL_OK);
  }

  void download_pattern(BYTE slot, BYTE colour_flag, BYTE size, const Bytes& raw) {
    Bytes codes(pdl::row_code_bound(static_cast<DWORD>(raw.size())));
    const DWORD length = pdl::ImgRowEncode(raw.data(), static_cast<WORD>(raw.size()), codes.data());
    ASSERT_EQ(pdl::write_download_pattern(ch_, slot, colour_flag, size, codes.data(), length), DL_OK);
  }

  // An image of rows coded into row records, plain or planar.
  void write_image(const std::vector<Bytes>& rows, WORD width, BYTE format, const Bytes& table) {
    Bytes data;
    for (const Bytes& row : rows) {
      Bytes record;
      DWORD size = 0;
      if (format & 0x04) {
        Bytes scratch(pdl::planar_row_length(width));
        record.resize(pdl::kRowRecordHeaderSize + pdl::planar_row_code_bound(width));
        size = pdl::encode_planar_row_record(row.data(), width, record.data(), scratch.data());
      } else {
        // The row buffer is padded with zeros to a multiple of 4 bytes.
        Bytes padded = row;
        padded.resize((row.size() + 3) & ~std::size_t{3}, 0);
        record.resize(pdl::kRowRecordHeaderSize + pdl::row_code_bound(static_cast<DWORD>(padded.size())));
        size = pdl::encode_row_record(padded.data(), static_cast<WORD>(padded.size()), record.data());
      }
      ASSERT_NE(size, 0u);
      data.insert(data.end(), record.begin(), record.begin() + size);
    }
    const auto height = static_cast<WORD>(rows.size());
    const pdl::ImageHeader header{0, 0, static_cast<WORD>(width), height, 100, 200, static_cast<WORD>(2 * width),
                                  static_cast<WORD>(2 * height), format};
    const List table_list{table};
    const List data_list{data};
    ASSERT_EQ(pdl::write_image(ch_, header, table.empty() ? nullptr : table_list.head(), data_list.head()), DL_OK);
  }

  void write_object(WORD id) {
    const List corners{{0x00, 0x0A, 0x00, 0x14, 0x00, 0x1E, 0x00, 0x28}};
    ASSERT_EQ(pdl::write_define_object(ch_, id), DL_OK);
    ASSERT_EQ(pdl::write_rectangle(ch_, 1, corners.head()), DL_OK);
    ASSERT_EQ(pdl::write_execute_object(ch_, id), DL_OK);
  }

  void write_page_start() {
    ASSERT_EQ(pdl::write_page_start(ch_, {0x05, 0, 60, 0x02, 0x83, 0, 0, nullptr, 0}), DL_OK);
  }

  // Ends the job and decodes what the printer received; a part of a job is decoded
  // without the rules of a whole job's order.
  qumoc::Stream finish_job(qumoc::DecodeOptions options = {}) {
    pdl::channel_close(ch_);
    EndDocPrinter(printer_);
    ClosePrinter(printer_);
    printer_ = nullptr;
    return qumoc::decode_stream(root_.job_bytes(kPrinterName, job_), options);
  }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  SHORT status_ = DL_OK;
  pdl::Channel ch_{};
  pdl::FontStore fonts_{};
};

// The decoded objects of the commands with the given opcode, in stream order, each glyph with
// the rotation of its font.
std::vector<qumoc::DecodedObject> objects_of(const qumoc::Stream& stream, std::uint8_t opcode) {
  std::vector<qumoc::DecodedObject> out;
  for (const qumoc::Copy& copy : stream.copies) {
    qumoc::FontTracker fonts;
    for (const qumoc::Command& command : copy.commands) {
      fonts.see(command);
      if (command.opcode == opcode) {
        const qumoc::ObjectOptions options{qumoc::ObjectPreview::Picture, qumoc::ImageRows::Kept,
                                           fonts.selected_rotation()};
        out.push_back(qumoc::decode_object(command, 0, options));
      }
    }
  }
  return out;
}

TEST_F(BackEndStreamTest, GlyphsCodedByTheFontStoreShowTheirBitmap) {
  const Bitmap bitmap(kGlyphRows);
  ASSERT_EQ(pdl::write_mode_switch(ch_), DL_OK);
  download_glyph(bitmap, 0x41, 0);
  download_glyph(bitmap, 0x41, 1);
  const qumoc::Stream stream = finish_job({.structure = false});
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  EXPECT_TRUE(qumoc::check_objects(stream).empty()) << qumoc::make_listing(stream, {.check_objects = true}).text;

  const std::vector<qumoc::DecodedObject> glyphs = objects_of(stream, 0x62);
  ASSERT_EQ(glyphs.size(), 2u);
  const auto& upright = std::get<qumoc::GlyphObject>(glyphs[0].object);
  EXPECT_FALSE(upright.turned);
  ASSERT_TRUE(glyphs[0].preview);
  EXPECT_EQ(glyphs[0].preview->lines, kGlyphRows);

  const auto& turned = std::get<qumoc::GlyphObject>(glyphs[1].object);
  EXPECT_TRUE(turned.turned);
  EXPECT_EQ(turned.frame_width, 5);
  EXPECT_EQ(turned.frame_height, 16);
  ASSERT_TRUE(glyphs[1].preview);
  EXPECT_EQ(glyphs[1].preview->lines, quarter_turned(bitmap));
}

TEST_F(BackEndStreamTest, GlyphsOfTextAtNinetyAndTwoSeventyDegreesShowTheirBitmap) {
  // A bitmap of 5 rows: the exchanged sizes make 5 its width, which is not rounded to 8.
  const Bitmap bitmap(kGlyphRows);
  ASSERT_EQ(pdl::write_mode_switch(ch_), DL_OK);
  download_glyph(bitmap, 0x41, 0, 90);
  download_glyph(bitmap, 0x42, 0, 270);
  download_glyph(bitmap, 0x41, 1, 90);
  const qumoc::Stream stream = finish_job({.structure = false});
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  EXPECT_TRUE(qumoc::check_objects(stream).empty()) << qumoc::make_listing(stream, {.check_objects = true}).text;

  const std::vector<qumoc::DecodedObject> glyphs = objects_of(stream, 0x62);
  ASSERT_EQ(glyphs.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "90 degrees" : "270 degrees");
    const auto& upright = std::get<qumoc::GlyphObject>(glyphs[static_cast<std::size_t>(i)].object);
    EXPECT_EQ(upright.bitmap_width, 5);
    EXPECT_TRUE(upright.sizes_exchanged);
    EXPECT_FALSE(upright.turned);
    EXPECT_EQ(upright.frame_width, 16);
    EXPECT_EQ(upright.frame_height, 5);
    ASSERT_TRUE(glyphs[static_cast<std::size_t>(i)].preview);
    EXPECT_EQ(glyphs[static_cast<std::size_t>(i)].preview->lines, kGlyphRows);
  }
  // On a page turned a quarter the font's rotation, 1800, does not tell this glyph from
  // upright text on a page turned by 180 degrees, whose frame is 8 dots across: either
  // holds it, and its first 5 columns are the turned bitmap.
  const auto& turned = std::get<qumoc::GlyphObject>(glyphs[2].object);
  EXPECT_EQ(turned.frame_height, 16);
  ASSERT_TRUE(glyphs[2].preview);
  const Lines expected = quarter_turned(bitmap);
  ASSERT_EQ(glyphs[2].preview->lines.size(), expected.size());
  for (std::size_t row = 0; row < expected.size(); ++row) {
    const std::string& line = glyphs[2].preview->lines[row];
    EXPECT_EQ(line.substr(0, 5), expected[row]) << row;
    EXPECT_EQ(line.find('#', 5), std::string::npos) << row;
  }
}

TEST_F(BackEndStreamTest, GlyphsNarrowerThanWholeBytesDecodeCleanOnEveryPageTurn) {
  // 12 dots across: the coder walks all 16 bits of each row's two bytes, so on a page
  // turned a quarter the glyph has 16 coded rows while its download says 12.
  const Bitmap bitmap({
      "..########..",
      ".##......##.",
      "############",
  });
  ASSERT_EQ(pdl::write_mode_switch(ch_), DL_OK);
  for (WORD orientation = 0; orientation < 4; ++orientation) {
    download_glyph(bitmap, static_cast<WORD>(0x41 + orientation), orientation);
  }
  const qumoc::Stream stream = finish_job({.structure = false});
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  EXPECT_TRUE(qumoc::check_objects(stream).empty()) << qumoc::make_listing(stream, {.check_objects = true}).text;
  EXPECT_EQ(objects_of(stream, 0x62).size(), 4u);
}

TEST_F(BackEndStreamTest, PatternsImagesAndSpansDecodeToWhatWasCoded) {
  // A 16 x 16 one-bit pattern with a diagonal, and a 24-bit one of two colours.
  Bytes one_bit(32, 0);
  for (int y = 0; y < 16; ++y) one_bit[static_cast<std::size_t>(2 * y + y / 8)] |= static_cast<BYTE>(0x80 >> (y % 8));
  Bytes colour(3 * 16 * 16, 0);
  for (std::size_t i = 0; i < colour.size(); i += 3) {
    const bool left = (i / 3) % 16 < 8;
    colour[i] = left ? 0x10 : 0xF0;
    colour[i + 1] = 0x20;
    colour[i + 2] = left ? 0x30 : 0x04;  // a byte the escaping must carry
  }
  const std::vector<Bytes> one_bit_rows = {{0xFF, 0x00, 0x10}, {0x00, 0x00, 0x00}, {0x81, 0x81, 0xF0}};
  const std::vector<Bytes> planar_rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                          {0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 0, 0, 0}};

  ASSERT_EQ(pdl::write_mode_switch(ch_), DL_OK);
  write_page_start();
  download_pattern(1, 0, 16, one_bit);
  download_pattern(2, 1, 16, colour);
  write_image(one_bit_rows, 20, 0x00, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00});
  write_image(planar_rows, 5, 0x07, {});

  // Spans of two rows, the second one repeating the first shifted right.
  BYTE buffer[256];
  pdl::RunCoder coder{};
  pdl::start_run_coder(coder, buffer, sizeof buffer);
  ASSERT_GT(pdl::add_run(coder, 100, 40, 5), 0);
  ASSERT_GT(pdl::add_run(coder, 100, 50, 2), 0);
  ASSERT_GT(pdl::add_run(coder, 101, 42, 5), 0);
  ASSERT_GT(pdl::add_run(coder, 101, 52, 2), 0);
  ASSERT_GE(pdl::end_run_row(coder), 0);
  const List spans{Bytes(buffer, buffer + pdl::count_run_bytes(coder))};
  ASSERT_EQ(pdl::write_spans(ch_, spans.head()), DL_OK);
  ASSERT_EQ(pdl::write_band_end(ch_, 0), DL_OK);
  ASSERT_EQ(pdl::write_page_end(ch_), DL_OK);

  const qumoc::Stream stream = finish_job({.structure = false});
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  EXPECT_TRUE(qumoc::check_objects(stream).empty()) << qumoc::make_listing(stream, {.check_objects = true}).text;

  const std::vector<qumoc::DecodedObject> patterns = objects_of(stream, 0x66);
  ASSERT_EQ(patterns.size(), 2u);
  EXPECT_EQ(std::get<qumoc::PatternObject>(patterns[0].object).bytes, one_bit);
  ASSERT_TRUE(patterns[0].preview);
  EXPECT_EQ(patterns[0].preview->lines[0], "#...............");
  EXPECT_EQ(patterns[0].preview->lines[15], "...............#");
  EXPECT_EQ(std::get<qumoc::PatternObject>(patterns[1].object).bytes, colour);

  const std::vector<qumoc::DecodedObject> images = objects_of(stream, 0x29);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(std::get<qumoc::ImageObject>(images[0].object).rows, one_bit_rows);
  ASSERT_TRUE(images[0].preview);
  EXPECT_EQ(images[0].preview->lines,
            (Lines{"########...........#", "....................", "#......##......#####"}));
  const auto& planar = std::get<qumoc::ImageObject>(images[1].object);
  EXPECT_EQ(planar.coding, qumoc::ImageCoding::PlanarRows);
  EXPECT_EQ(planar.rows, planar_rows);

  const std::vector<qumoc::DecodedObject> spans_objects = objects_of(stream, 0x27);
  ASSERT_EQ(spans_objects.size(), 1u);
  const qumoc::DecodedRuns& runs = std::get<qumoc::SpansObject>(spans_objects[0].object).runs;
  ASSERT_EQ(runs.rows.size(), 2u);
  EXPECT_EQ(runs.rows[1].y, 101);
  ASSERT_EQ(runs.rows[1].runs.size(), 2u);
  EXPECT_EQ(runs.rows[1].runs[0].x0, 42);
  EXPECT_EQ(runs.rows[1].runs[1].x1, 53);
  ASSERT_TRUE(spans_objects[0].preview);
  EXPECT_EQ(spans_objects[0].preview->lines, (Lines{"#####.....##..", "..#####.....##"}));
}

TEST_F(BackEndStreamTest, SummaryOfATwoPageJob) {
  ASSERT_EQ(pdl::write_mode_switch(ch_), DL_OK);
  ASSERT_EQ(pdl::write_job_header(ch_, {0x0001, 0x0000, 0x00, 1, "Two pages", nullptr, 0}), DL_OK);

  write_page_start();
  download_glyph(Bitmap(kGlyphRows), 0x41, 0);
  download_pattern(1, 0, 16, Bytes(32, 0x11));
  ASSERT_EQ(pdl::write_pattern_select(ch_, 1, SelectMode::Select), DL_OK);
  write_object(1);
  write_object(2);
  ASSERT_EQ(pdl::write_band_end(ch_, 0), DL_OK);
  ASSERT_EQ(pdl::write_execute_object(ch_, 1), DL_OK);
  ASSERT_EQ(pdl::write_band_end(ch_, 1), DL_OK);
  ASSERT_EQ(pdl::write_pattern_select(ch_, 0, SelectMode::DeleteAll), DL_OK);
  ASSERT_EQ(pdl::write_page_end(ch_), DL_OK);

  write_page_start();
  ASSERT_EQ(pdl::write_delete_all_objects(ch_), DL_OK);
  write_object(1);
  ASSERT_EQ(pdl::write_font_select(ch_, 0, SelectMode::DeleteAll), DL_OK);
  for (WORD band = 0; band < 3; ++band) ASSERT_EQ(pdl::write_band_end(ch_, band), DL_OK);
  ASSERT_EQ(pdl::write_pattern_select(ch_, 0, SelectMode::DeleteAll), DL_OK);
  ASSERT_EQ(pdl::write_page_end(ch_), DL_OK);

  const qumoc::Stream stream = finish_job();
  ASSERT_TRUE(stream.clean()) << qumoc::render_listing(stream);
  const qumoc::JobSummary summary = qumoc::summarise_stream(stream);
  ASSERT_EQ(summary.copies.size(), 1u);
  const qumoc::CopySummary& copy = summary.copies[0];
  EXPECT_EQ(copy.document, "Two pages");
  ASSERT_EQ(copy.pages.size(), 2u);
  EXPECT_EQ(copy.pages[0].bands, 2u);
  EXPECT_EQ(copy.pages[1].bands, 3u);

  const qumoc::CommandCounts& first = copy.pages[0].counts;
  EXPECT_EQ(first.objects_defined, 2u);
  EXPECT_EQ(first.objects_executed, 3u);
  EXPECT_EQ(first.fonts_defined, 1u);
  EXPECT_EQ(first.glyphs, 1u);
  EXPECT_EQ(first.patterns, 1u);
  EXPECT_EQ(first.pattern_deletes, 1u);

  const qumoc::CommandCounts& second = copy.pages[1].counts;
  EXPECT_EQ(second.objects_defined, 1u);
  EXPECT_EQ(second.objects_executed, 1u);
  EXPECT_EQ(second.object_deletes, 1u);
  EXPECT_EQ(second.font_deletes, 1u);
  EXPECT_EQ(second.pattern_deletes, 1u);

  EXPECT_EQ(copy.bands, 5u);
  EXPECT_EQ(copy.totals.objects_defined, 3u);
  EXPECT_EQ(copy.totals.objects_executed, 4u);
  EXPECT_EQ(copy.totals.pattern_deletes, 2u);
}

}  // namespace
