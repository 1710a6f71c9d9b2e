// Printer-stream context: the job and page lifecycle as the printer receives it (job
// header, page starts with their codes, bands, page ends, collated copies, abort), the
// control codes, the refusals after a job end or an abort, and the budgets and font
// downloads that a job carries from page to page. Jobs run through the Dl* operations into
// a spooler printer of a fresh machine root and are read back with the stream decoder.
#include "grback/entry/context.h"

#include "grback/memory/channel.h"
#include "grback/entry/dispatch.h"
#include "grback/drawing/font_store.h"
#include "grback/page/object_costs.h"
#include "grback/page/page_store.h"
#include "grback/drawing/patterns.h"
#include "grback/memory/pool.h"
#include "qumoc/decoder.h"

#include <pdlgen/dlapi.h>
#include <winplat/files.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace pdl {
namespace {

using winplat::testing::call_count;
using winplat::testing::Fault;
using Commands = std::vector<qumoc::Command>;
using Bytes = std::vector<BYTE>;

// Printer registered with the machine root in SetUp; the same name is used to open it and to read
// the spooled job bytes back.
constexpr char16_t kPrinterName[] = u"QUMO-C Context Test";
// 0x400000 is 4,194,304 bytes, used for every budget unless a test passes its own, so with all
// three large the budget test expects no font or object reset.
constexpr DWORD kLargeBudget = 0x400000;

// An A4 page at 600 dpi in seven bands of 1,024 rows, as the graphics driver describes a
// portrait colour page from the automatic source.
DLPAGEINFO a4_page() {
  // Value-initialised, so every field not set below starts at zero: rotation, attribute count and
  // pointer, page options, collation, sort mode and source option. Tests change only what a case
  // needs.
  DLPAGEINFO page{};
  page.sPageWidth = 4800;
  page.sPageHeight = 6600;
  page.sPaperWidth = 4960;
  page.sPaperHeight = 7016;
  // 6,600 rows in bands of 1,024 give seven bands: six full ones cover 6,144 rows and a seventh
  // holds the last 456.
  page.sBandHeight = 1024;
  page.wLayoutFlags = 1;
  page.wPaperId = 9;
  page.sMediaId = 1;
  page.wResolution = 600;
  page.sFeedDirection = 1;
  page.sColor = 2;
  page.sBitsPerPixel = 8;
  page.sSourceId = 7;
  return page;
}

// Settings copied into the DLJOBINFO by start_job. The defaults give one uncollated copy with no
// attribute bytes.
struct JobSettings {
  SHORT copies = 1;
  SHORT collate = 0;
  SHORT sort_mode = 0;
  const char* name = "Context test";
  // Empty means a null attribute pointer and a count of zero in the job record.
  Bytes attributes;
};

// One command as a short line: the opcode and every operand in hex ("D5 2", "67 0 1").
std::string line_of(const qumoc::Command& command) {
  // Each piece is formatted into this buffer on its own and then appended, so the buffer only
  // needs room for one operand: two digits for the opcode, up to sixteen hex digits plus a space
  // for a 64-bit value.
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%02X", command.opcode);
  std::string line = buffer;
  for (const qumoc::Field& field : command.fields) {
    // Text fields, such as the job header's document name, are left out, so a line holds only the
    // opcode and the numeric operands.
    if (field.format == qumoc::FieldFormat::Text) continue;
    // Operands print in uppercase hex with no leading zeros. For example, 7,000 becomes "1B58" and
    // 0 becomes "0".
    std::snprintf(buffer, sizeof buffer, " %llX", static_cast<unsigned long long>(field.value));
    line += buffer;
  }
  return line;
}

std::vector<std::string> lines_of(const Commands& commands) {
  std::vector<std::string> lines;
  for (const qumoc::Command& command : commands) lines.push_back(line_of(command));
  return lines;
}

// The pointers point into the given vector, so they stay valid only while that vector lives and is
// not changed.
std::vector<const qumoc::Command*> commands_with(const Commands& commands, BYTE op) {
  std::vector<const qumoc::Command*> found;
  for (const qumoc::Command& command : commands) {
    if (command.opcode == op) found.push_back(&command);
  }
  return found;
}

// Counts whole-line matches only. A command with more operands than the given line, such as "67 0
// 1 2" against "67 0 1", is not counted.
int count_lines(const Commands& commands, const std::string& line) {
  const std::vector<std::string> lines = lines_of(commands);
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// The commands of each page, from its page start to its page end.
std::vector<Commands> pages_of(const Commands& commands) {
  // Commands before the first page start, such as the job header, belong to no page. A page runs
  // up to the next page start rather than stopping at its page end, so trailing commands such as a
  // final abort fall into the last page.
  std::vector<Commands> pages;
  for (const qumoc::Command& command : commands) {
    if (command.opcode == opcode::kPageStart) pages.emplace_back();
    if (!pages.empty()) pages.back().push_back(command);
  }
  return pages;
}

// The band ends of one page carry 0, 1, ... count - 1, and the page closes with the
// pattern delete and the page end.
testing::AssertionResult has_bands(const Commands& page, int count) {
  // Band ends must number 0, 1, 2 and so on in stream order. The first one out of sequence fails
  // the check, and other commands in between are skipped.
  int band = 0;
  for (const qumoc::Command& command : page) {
    if (command.opcode != opcode::kBandEnd) continue;
    if (command.value("band") != band) {
      return testing::AssertionFailure() << "band end " << *command.value("band") << " where " << band
                                         << " was due";
    }
    ++band;
  }
  if (band != count) return testing::AssertionFailure() << band << " band ends, " << count << " expected";
  // The size check comes first, so a page with fewer than two commands fails cleanly instead of
  // indexing before its start.
  if (page.size() < 2 || line_of(page[page.size() - 2]) != "67 0 1" || line_of(page.back()) != "D4") {
    return testing::AssertionFailure() << "the page does not close with 67 0 1 and D4";
  }
  return testing::AssertionSuccess();
}

// A printer with an open spooler job, and a printer-stream context whose output goes to
// it. The context's pool table starts empty for every test.
class ContextTest : public testing::Test {
 protected:
  // The pool table is reset before anything else, so no test sees pools from an earlier one. The
  // printer must be added to the machine root before OpenPrinterW can find it. The spooler job is
  // opened here so that initialize can hand its id to DlInitialize.
  void SetUp() override {
    pool_reset_for_tests();
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    std::u16string document = u"context";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    // StartDocPrinterW returns the new job's id, or 0 when it fails, which the assertion below
    // catches.
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
  }

  // Tests that terminate the instance themselves set instance_ to null, so it is not terminated
  // twice. Termination comes before the printer is closed because the context writes to that
  // printer.
  void TearDown() override {
    winplat::testing::clear_faults();
    if (instance_ != nullptr) DlTerminate(instance_);
    close_printer();
  }

  // Safe to call more than once: received() calls it, and TearDown calls it again, which then does
  // nothing.
  void close_printer() {
    if (printer_ == nullptr) return;
    EndDocPrinter(printer_);
    ClosePrinter(printer_);
    printer_ = nullptr;
  }

  // The budgets are kept in a member array because DLINITINFO takes a pointer to them rather than
  // the values. Only the first three are set here; the fourth keeps its large default and the
  // fifth stays 0.
  void initialize(DWORD font_budget = kLargeBudget, DWORD object_budget = kLargeBudget,
                  DWORD pattern_budget = kLargeBudget) {
    budgets_[0] = font_budget;
    budgets_[1] = object_budget;
    budgets_[2] = pattern_budget;
    // Printer kind, a count of 5 budgets, the budget array, the open printer handle and the
    // spooler job id. The two trailing pointers are null.
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets_, printer_, job_, nullptr, nullptr};
    instance_ = DlInitialize(&init);
    ASSERT_NE(instance_, nullptr);
  }

  // Valid only after initialize has produced instance_.
  PrinterContext& context() { return printer_context(instance_); }

  // The three leading constants come back as header_word1, header_word2 and header_byte of the job
  // header. The attribute count is the vector's size cast to SHORT.
  LONG start_job(const JobSettings& settings = {}) {
    const DLJOBINFO job{0x0102,
                        0x0304,
                        0x05,
                        settings.collate,
                        settings.sort_mode,
                        settings.copies,
                        settings.name,
                        0,
                        static_cast<SHORT>(settings.attributes.size()),
                        0,
                        settings.attributes.empty() ? nullptr : settings.attributes.data()};
    return DlJobStart(instance_, &job);
  }

  // The default argument is evaluated on each call, so every call gets a fresh A4 record.
  LONG start_page(const DLPAGEINFO& page = a4_page()) { return DlPageStart(instance_, &page); }

  // A refused page start is returned as it is, without calling DlPageEnd, so the refusal code
  // reaches the caller unchanged.
  LONG print_page(const DLPAGEINFO& page = a4_page()) {
    const LONG started = DlPageStart(instance_, &page);
    if (started != DL_OK) return started;
    return DlPageEnd(instance_, nullptr);
  }

  // Builds the copies file's temporary path from the context's channel, then tests whether the
  // file exists by asking for its attributes. A failed path lookup is reported as a non-fatal test
  // failure.
  bool copies_file_exists() {
    WCHAR path[MAX_PATH];
    EXPECT_TRUE(channel_temp_path(context().channel, context().channel.copies_name, kTempExtension, path));
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
  }

  // Bytes the spooler has received for this job so far. The vector is empty while nothing has been
  // written, for example while pages wait in the copies file.
  Bytes job_bytes() const { return root_.job_bytes(kPrinterName, job_); }

  // Ends the spooler job and decodes what the printer received.
  qumoc::Stream received() {
    // After this the printer handle is gone, so a test calls it once, after its last Dl* call. A
    // stream that does not decode cleanly fails the test and prints the full listing.
    close_printer();
    qumoc::Stream stream = qumoc::decode_stream(job_bytes());
    EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    return stream;
  }

  // ---- Page objects, stored as the drawing operations store them ----

  ObjectNode* add_rectangle(LONG top, LONG bottom, PatternRecord* pattern = nullptr) {
    BandTable& table = context().pages;
    // The node is created in the current page's band table, as the drawing operations would create
    // it, and is filled by hand below.
    ObjectNode* node = new_node(table, ObjectKind::Shape);
    EXPECT_NE(node, nullptr);
    const DLATTRIB attrib{13, 0, 0, 0x00112233, 0x00FFFFFF, 0, 0};
    // Brush kind 3 when a pattern is given, kind 0 otherwise, so only patterned rectangles refer
    // to a pattern.
    const DLBRUSH brush{pattern != nullptr ? WORD{3} : WORD{0}, 0, 0, 0, 0x000000FF, 0x00FFFFFF, 0, 0, nullptr};
    build_shape_attributes(*shape_attributes(node), 17, 2, nullptr, &brush, attrib, PaintClass::Fill, 1);
    // Top and bottom are stored big-endian in two bytes each, high byte first. For example, 300
    // becomes 0x01, 0x2C. Higher bits are dropped by the BYTE casts.
    const BYTE corners[8] = {0, 10, static_cast<BYTE>(top >> 8), static_cast<BYTE>(top),
                             0, 90, static_cast<BYTE>(bottom >> 8), static_cast<BYTE>(bottom)};
    // Only a null result counts as failure. The eight corner bytes are the node's data, and their
    // length is set on the next line.
    EXPECT_NE(append_block(table.object_data, corners, sizeof corners, node->data), nullptr);
    node->data_length = sizeof corners;
    node->cost = kRectangleCost;
    node->pattern = pattern;
    // The object is attached over rows top to bottom, which decides the bands it falls into.
    EXPECT_EQ(attach_object(table, node, top, bottom), DL_OK);
    return node;
  }

  PatternRecord* add_pattern(BYTE seed) {
    BYTE bits[32];
    // Bytes seed + 3i + 1, so different seeds give different patterns: seed 0 gives 1, 4, 7, … and
    // seed 1 gives 2, 5, 8, ….
    for (int i = 0; i < 32; ++i) bits[i] = static_cast<BYTE>(seed + i * 3 + 1);
    const DLBRUSH brush{3, 0, 0, 0, 0, 0, 1, 16, bits};
    // Interned in the page's table; the test only needs a non-null record back.
    PatternRecord* record = intern_pattern(context().pages, &brush);
    EXPECT_NE(record, nullptr);
    return record;
  }

  // The same code always yields the same glyph, so a glyph cached with DlFontCache and a later
  // query built here describe the same font and character. Tests change single fields, such as
  // wCellWidth, to see what a query fills in.
  static DLFONTGLYPH glyph_of(WORD code) {
    static constexpr BYTE kBitmap[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
    DLFONTGLYPH glyph{};
    glyph.wFontKind = DL_FONT_BY_FACE;
    glyph.wHeight = 8;
    glyph.wWidth = 8;
    // snprintf truncates to the field's size and always null-terminates, so the face name cannot
    // overrun szFaceName.
    std::snprintf(glyph.szFaceName, sizeof glyph.szFaceName, "%s", "Serif");
    glyph.wCode = code;
    glyph.sAscent = 7;
    glyph.wCellWidth = 9;
    glyph.wCellHeight = 10;
    glyph.wBitmapWidth = 8;
    glyph.wBitmapHeight = 8;
    glyph.pBitmap = kBitmap;
    return glyph;
  }

  // A one-character text object in the font of glyph_of, which must be cached.
  ObjectNode* add_text(WORD code, LONG y) {
    DLFONTGLYPH glyph = glyph_of(code);
    // The key is prepared with the context's current orientation before it is built, so it can
    // match the key the font was stored under.
    prepare_font_key(glyph, context().orientation);
    FontRecord* font = find_font(context().fonts, make_font_key(glyph));
    EXPECT_NE(font, nullptr);
    BandTable& table = context().pages;
    ObjectNode* node = new_node(table, ObjectKind::DownloadedText);
    EXPECT_NE(node, nullptr);
    build_text_attributes(*text_attributes(node), table, DLATTRIB{13, 0, 0, 0, 0x00FFFFFF, 0, 0}, 100, y);
    // Two bytes per code, high byte first. For example, 'A' (0x41) becomes 0x00, 0x41.
    const BYTE codes[2] = {static_cast<BYTE>(code >> 8), static_cast<BYTE>(code)};
    EXPECT_NE(append_block(table.object_data, codes, sizeof codes, node->data), nullptr);
    node->data_length = sizeof codes;
    // Cost of a text object of one character.
    node->cost = text_cost(1);
    node->font = font;
    // Rows y to y + 10 match the 10-row cell height of glyph_of.
    EXPECT_EQ(attach_object(table, node, y, y + 10), DL_OK);
    return node;
  }

  // Machine root that holds the test printer and the bytes spooled to it.
  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  // Five budgets as DLINITINFO receives them. initialize overwrites the first three, for the
  // fonts, the objects and the patterns.
  DWORD budgets_[5] = {kLargeBudget, kLargeBudget, kLargeBudget, kLargeBudget, 0};
  // Null until initialize runs; reset to null by tests that terminate the instance themselves.
  DLINSTANCE* instance_ = nullptr;
};

// ---- A whole job ----------------------------------------------------------------------------

TEST_F(ContextTest, SeveralPagesComeOutAsJobHeaderPagesBandsAndPageEnds) {
  initialize();
  JobSettings settings;
  settings.name = "Quarterly report";
  // These bytes reach the job header unchanged as its data, as the header check below expects.
  settings.attributes = {'C', 0x01, 'N', 0x04};
  ASSERT_EQ(start_job(settings), DL_OK);

  // A portrait page in seven bands of 1,024 rows.
  ASSERT_EQ(print_page(), DL_OK);
  // Landscape: the printer's page is the logical page turned by 90 degrees, and its
  // bands run along the logical width (4,800 dots in bands of 128 rows: 38).
  DLPAGEINFO landscape = a4_page();
  landscape.sRotation = 90;
  landscape.sBandHeight = 128;
  landscape.wLayoutFlags = 2;
  ASSERT_EQ(DlPageStart(instance_, &landscape), DL_OK);
  EXPECT_EQ(DlGetInfo(instance_, 1, 0), 1) << "orientation index of a page turned by 90 degrees";
  EXPECT_EQ(context().pages.band_count, 38u);
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  // A custom size is announced right after its page start, in the printer's orientation.
  DLPAGEINFO custom = landscape;
  custom.wPaperId = 256;
  custom.sPaperWidth = 5000;
  custom.sPaperHeight = 7000;
  ASSERT_EQ(print_page(custom), DL_OK);
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);

  const qumoc::Stream stream = received();
  ASSERT_EQ(stream.copies.size(), 1u);
  ASSERT_TRUE(stream.copies[0].closed) << "the job ends with the raw 0x04";
  const Commands& commands = stream.copies[0].commands;
  ASSERT_FALSE(commands.empty());

  const qumoc::Command& header = commands.front();
  ASSERT_EQ(header.opcode, opcode::kJobHeader);
  EXPECT_EQ(header.value("header_word1"), 0x0102);
  EXPECT_EQ(header.value("header_word2"), 0x0304);
  EXPECT_EQ(header.value("header_byte"), 0x05);
  EXPECT_EQ(header.value("copies"), 1);
  EXPECT_EQ(header.field("document_name")->text, "Quarterly report");
  EXPECT_EQ(header.data, (std::vector<std::uint8_t>{'C', 0x01, 'N', 0x04}));

  const std::vector<Commands> pages = pages_of(commands);
  ASSERT_EQ(pages.size(), 3u);
  // The flags operand is 2 on this portrait page and 0 on both landscape pages. The custom size
  // also changes the paper code from 5 to 1F.
  EXPECT_EQ(line_of(pages[0][0]), "D2 5 0 3C 2 83 0 0 0");
  EXPECT_TRUE(has_bands(pages[0], 7));
  EXPECT_EQ(line_of(pages[1][0]), "D2 5 0 3C 0 83 0 0 0");
  EXPECT_TRUE(has_bands(pages[1], 38));
  EXPECT_EQ(line_of(pages[2][0]), "D2 1F 0 3C 0 83 0 0 0");
  ASSERT_GE(pages[2].size(), 2u);
  EXPECT_EQ(line_of(pages[2][1]), "D3 1B58 1388 19C8 12C0") << "paper 7000 x 5000, page 6600 x 4800";
  EXPECT_TRUE(has_bands(pages[2], 38));
  // The job header is the only command before the first page start, and nothing follows the last
  // page.
  EXPECT_EQ(commands.size(), 1 + pages[0].size() + pages[1].size() + pages[2].size())
      << "nothing outside the job header and the pages";
}

TEST_F(ContextTest, PageStartCodes) {
  struct Case {
    const char* name;
    void (*change)(DLPAGEINFO&);
    const char* page_start;  // D2 paper media dpi/10 flags colour source options count
  };
  // Each case changes a plain one-band A4 page. The expected line shows, for example, that layout
  // bits without bit 15 change nothing, that an unknown source falls back to the automatic
  // source's 0, and that a sort mode has no effect unless the page is collated.
  const Case cases[] = {
      {"A4, media 1, automatic source, 600 dpi, colour, 8 bits", [](DLPAGEINFO&) {}, "D2 5 0 3C 2 83 0 0 0"},
      {"feed direction other than 1", [](DLPAGEINFO& p) { p.sFeedDirection = 2; }, "D2 5 0 3C 3 83 0 0 0"},
      {"extended layout flags", [](DLPAGEINFO& p) { p.wLayoutFlags = 0x8000 | 0x4000 | 0x1000 | 0x0C00 | 2; },
       "D2 5 0 3C 3C 83 0 0 0"},
      {"layout bits without bit 15", [](DLPAGEINFO& p) { p.wLayoutFlags = 0x5C01; }, "D2 5 0 3C 2 83 0 0 0"},
      {"4 bits, monochrome", [](DLPAGEINFO& p) {
         p.sBitsPerPixel = 4;
         p.sColor = 1;
       }, "D2 5 0 3C 2 2 0 0 0"},
      {"2 bits", [](DLPAGEINFO& p) {
         p.sBitsPerPixel = 2;
         p.sColor = 1;
       }, "D2 5 0 3C 2 1 0 0 0"},
      {"1 bit", [](DLPAGEINFO& p) { p.sBitsPerPixel = 1; }, "D2 5 0 3C 2 80 0 0 0"},
      {"manual source with its option", [](DLPAGEINFO& p) {
         p.sSourceId = 4;
         p.sSourceOption = 1;
       },
       "D2 5 0 3C 2 83 81 0 0"},
      {"unknown source", [](DLPAGEINFO& p) { p.sSourceId = 999; }, "D2 5 0 3C 2 83 0 0 0"},
      {"page options, collated, printer sort 1", [](DLPAGEINFO& p) {
         p.dwPageOptions = 0x1203;
         p.sCollate = 1;
         p.sSortMode = 1;
       },
       "D2 5 0 3C 2 83 0 23 0"},
      {"printer sort 2", [](DLPAGEINFO& p) {
         p.sCollate = 1;
         p.sSortMode = 2;
       }, "D2 5 0 3C 2 83 0 40 0"},
      {"sort mode without collation", [](DLPAGEINFO& p) { p.sSortMode = 2; }, "D2 5 0 3C 2 83 0 0 0"},
      {"driver paper id, media 272, 1200 dpi",
       [](DLPAGEINFO& p) {
         p.wPaperId = 0x205;
         p.sMediaId = 272;
         p.wResolution = 1200;
       }, "D2 5 80 78 2 83 0 0 0"},
  };
  initialize();
  ASSERT_EQ(start_job(), DL_OK);
  for (const Case& c : cases) {
    DLPAGEINFO page = a4_page();
    // With the band as tall as the page, each case makes a single band and the stream stays short.
    page.sBandHeight = 6600;  // one band: short pages
    c.change(page);
    // All cases print into one job, one page each, so pages are matched to cases by position
    // below.
    ASSERT_EQ(print_page(page), DL_OK) << c.name;
  }
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  const qumoc::Stream stream = received();
  ASSERT_EQ(stream.copies.size(), 1u);
  const std::vector<Commands> pages = pages_of(stream.copies[0].commands);
  ASSERT_EQ(pages.size(), std::size(cases));
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(line_of(pages[i][0]), cases[i].page_start) << cases[i].name;
  }
}

TEST_F(ContextTest, AttributeBytesOfAPageDoNotCarryOverToTheNext) {
  initialize();
  ASSERT_EQ(start_job(), DL_OK);
  // The count of five includes the trailing 0x04 byte, and the expected data includes it too.
  const BYTE attributes[] = {'P', 0x01, 'Q', 0x02, 0x04};
  DLPAGEINFO first = a4_page();
  first.sAttrCount = sizeof attributes;
  first.pAttr = attributes;
  ASSERT_EQ(print_page(first), DL_OK);
  // The default record has no attribute bytes, so this page start must carry none, despite the
  // first page's five.
  ASSERT_EQ(print_page(), DL_OK);
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);

  const std::vector<Commands> pages = pages_of(received().copies.at(0).commands);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0][0].value("attribute_count"), 5);
  EXPECT_EQ(pages[0][0].data, (std::vector<std::uint8_t>{'P', 0x01, 'Q', 0x02, 0x04}));
  EXPECT_EQ(pages[1][0].value("attribute_count"), 0);
  EXPECT_TRUE(pages[1][0].data.empty());
}

TEST_F(ContextTest, JobWithoutPagesWritesNothing) {
  initialize();
  JobSettings collated;
  // Even two collated copies, which would otherwise need a copies file, produce no output when no
  // page is printed.
  collated.copies = 2;
  collated.collate = 1;
  ASSERT_EQ(start_job(collated), DL_OK);
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  EXPECT_EQ(call_count(Fault::WritePrinter), 0u);
  EXPECT_EQ(call_count(Fault::CreateFile), 0u) << "no copies file either";
  EXPECT_TRUE(job_bytes().empty());
}

// ---- Copies -------------------------------------------------------------------------------

struct CopiesCase {
  const char* name;
  SHORT copies;
  SHORT collate;
  SHORT sort_mode;
  size_t copies_received;  // times the printer receives the job
  // Copies field expected in each received copy's job header.
  int header_copies;
  BYTE option_bits;        // sort bits in every page start
  // Whether the pages wait in a copies file instead of going straight to the spooler.
  bool copies_file;
};

class ContextCopiesTest : public ContextTest, public testing::WithParamInterface<CopiesCase> {};

TEST_P(ContextCopiesTest, CopiesAndCollation) {
  const CopiesCase& c = GetParam();
  initialize();
  JobSettings settings;
  settings.copies = c.copies;
  settings.collate = c.collate;
  settings.sort_mode = c.sort_mode;
  ASSERT_EQ(start_job(settings), DL_OK);
  for (int i = 0; i < 2; ++i) {
    DLPAGEINFO page = a4_page();
    page.sCollate = c.collate;
    page.sSortMode = c.sort_mode;
    ASSERT_EQ(print_page(page), DL_OK);
    // Checked after each page, so a collated job must create its copies file at the first page and
    // keep it.
    EXPECT_EQ(copies_file_exists(), c.copies_file);
  }
  if (c.copies_file) {
    EXPECT_TRUE(job_bytes().empty()) << "the stream waits in the copies file";
  }
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  // In every case the copies file is gone once the job ends.
  EXPECT_FALSE(copies_file_exists());

  const qumoc::Stream stream = received();
  ASSERT_EQ(stream.copies.size(), c.copies_received);
  for (const qumoc::Copy& copy : stream.copies) {
    EXPECT_TRUE(copy.closed) << "each copy ends with its own 0x04";
    EXPECT_EQ(lines_of(copy.commands), lines_of(stream.copies[0].commands)) << "every copy is the same job";
    ASSERT_FALSE(copy.commands.empty());
    EXPECT_EQ(copy.commands[0].value("copies"), c.header_copies);
    for (const qumoc::Command* start : commands_with(copy.commands, opcode::kPageStart)) {
      // The 0x60 mask keeps both sort bits: 0x20 for sort mode 1 and 0x40 for mode 2.
      EXPECT_EQ(*start->value("page_options") & 0x60, c.option_bits);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ContextCopiesTest,
    testing::Values(CopiesCase{"collated_by_the_back_end", 3, 1, 0, 3, 1, 0x00, true},
                    CopiesCase{"sorted_by_the_printer", 3, 1, 2, 1, 3, 0x40, false},
                    CopiesCase{"sorted_by_the_printer_mode_1", 3, 1, 1, 1, 3, 0x20, false},
                    CopiesCase{"one_copy_collated", 1, 1, 0, 1, 1, 0x00, false},
                    CopiesCase{"uncollated_copies", 3, 0, 0, 1, 3, 0x00, false}),
    [](const testing::TestParamInfo<CopiesCase>& info) { return std::string(info.param.name); });

// ---- Control codes ----------------------------------------------------------------------------

TEST_F(ContextTest, CopiesAndCollationControlsActBeforeTheFirstOutputOnly) {
  initialize();
  ASSERT_EQ(start_job(), DL_OK);
  // Set before any page, so these controls still take effect.
  const SHORT copies[] = {2};
  const SHORT collate[] = {1, 0};      // value 1, selector 0: the back end collates
  const SHORT sort_bit[] = {1, 2};     // selector 2: bit 6 of the current page
  ASSERT_EQ(DlControl(instance_, DL_CTRL_COPIES, copies, 0), DL_OK);
  ASSERT_EQ(DlControl(instance_, DL_CTRL_COLLATE, collate, 0), DL_OK);
  ASSERT_EQ(start_page(), DL_OK);
  // Sent while the first page is open, so only that page's start carries 0x40. Collation stays
  // with the back end, as the copies file shows.
  ASSERT_EQ(DlControl(instance_, DL_CTRL_COLLATE, sort_bit, 0), DL_OK);
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  EXPECT_TRUE(copies_file_exists());

  // After the first page's output they change nothing.
  const SHORT five[] = {5};
  const SHORT bit5[] = {1, 1};
  const SHORT no_collation[] = {0, 0};
  ASSERT_EQ(start_page(), DL_OK);
  // Each control still returns DL_OK, but the output keeps two copies and the second page start
  // has no sort bit.
  EXPECT_EQ(DlControl(instance_, DL_CTRL_COPIES, five, 0), DL_OK);
  EXPECT_EQ(DlControl(instance_, DL_CTRL_COLLATE, bit5, 0), DL_OK);
  EXPECT_EQ(DlControl(instance_, DL_CTRL_COLLATE, no_collation, 0), DL_OK);
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);

  const qumoc::Stream stream = received();
  ASSERT_EQ(stream.copies.size(), 2u) << "two collated copies";
  const std::vector<Commands> pages = pages_of(stream.copies[0].commands);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0][0].value("page_options"), 0x40);
  EXPECT_EQ(pages[1][0].value("page_options"), 0x00);
}

TEST_F(ContextTest, OtherControlCodes) {
  initialize();
  ASSERT_EQ(start_job(), DL_OK);
  const BYTE attributes[] = {'A', 'B', 'C'};
  DLPAGEINFO page = a4_page();
  page.sAttrCount = 3;
  page.pAttr = attributes;
  ASSERT_EQ(DlPageStart(instance_, &page), DL_OK);

  const SHORT turned[] = {3};
  const SHORT too_far[] = {4};
  // Orientation 3 is accepted, and DlGetInfo reports the orientation index back as 3.
  EXPECT_EQ(DlControl(instance_, DL_CTRL_ORIENTATION, turned, 0), DL_OK);
  EXPECT_EQ(DlGetInfo(instance_, 1, 0), 3);
  EXPECT_EQ(DlControl(instance_, DL_CTRL_ORIENTATION, too_far, 0), DL_ERR_PARAM);
  EXPECT_EQ(DlGetInfo(instance_, 1, 0), 3) << "an orientation beyond 270 degrees is refused";

  const BYTE replacement[] = {'x', 'y', 'z'};
  EXPECT_EQ(DlControl(instance_, DL_CTRL_PAGEBYTES, replacement, 0), DL_OK);
  // The null call also returns DL_OK but leaves the xyz replacement in place, as the decoded page
  // start shows.
  EXPECT_EQ(DlControl(instance_, DL_CTRL_PAGEBYTES, nullptr, 0), DL_OK);
  // Each of these codes is accepted and ignored, even with data given.
  for (WORD code : {WORD{DL_CTRL_REPLAY}, WORD{DL_CTRL_JOBSTART}, WORD{DL_CTRL_JOBEND}, WORD{DL_CTRL_PAGESTART},
                    WORD{DL_CTRL_PAGEEND}, WORD{5}, WORD{0xFFFF}}) {
    EXPECT_EQ(DlControl(instance_, code, replacement, 0), DL_OK) << "code " << code << " is ignored";
  }
  // These four codes need data, so a null pointer is refused.
  for (WORD code : {WORD{DL_CTRL_COPIES}, WORD{DL_CTRL_COLLATE}, WORD{DL_CTRL_ORIENTATION}, WORD{DL_CTRL_PAGESETUP}}) {
    EXPECT_EQ(DlControl(instance_, code, nullptr, 0), DL_ERR_PARAM) << "code " << code << " without its data";
  }
  const SHORT no_copies[] = {0};
  // Zero copies is refused like a missing pointer.
  EXPECT_EQ(DlControl(instance_, DL_CTRL_COPIES, no_copies, 0), DL_ERR_PARAM);
  EXPECT_EQ(DlGetInfo(instance_, 2, 0), DL_OK) << "refused controls store nothing";
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);

  const std::vector<Commands> pages = pages_of(received().copies.at(0).commands);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0][0].data, (std::vector<std::uint8_t>{'x', 'y', 'z'}));
  // The orientation change made while the page was open leaves its seven A4 bands as they were.
  EXPECT_EQ(commands_with(pages[0], opcode::kBandEnd).size(), 7u) << "the page's table kept its own geometry";
}

TEST_F(ContextTest, PageSetUpAgainDropsWhatWasDrawn) {
  initialize();
  ASSERT_EQ(start_job(), DL_OK);
  ASSERT_EQ(start_page(), DL_OK);
  // One object is drawn on the open page; DlGetInfo with index 3 counts the objects in the current
  // table.
  add_rectangle(100, 200);
  EXPECT_EQ(DlGetInfo(instance_, 3, 0), 1);

  DLPAGEINFO letter = a4_page();
  letter.wPaperId = 1;
  // 6,600 rows in bands of 3,300 give exactly two bands. Letter paper shows as code 26 in the page
  // start.
  letter.sBandHeight = 3300;
  ASSERT_EQ(DlControl(instance_, DL_CTRL_PAGESETUP, &letter, 0), DL_OK);
  EXPECT_EQ(DlGetInfo(instance_, 3, 0), 0) << "a new band table";
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);

  // What is drawn after a page end lands in a fresh table, which the next set-up drops.
  EXPECT_EQ(DlGetInfo(instance_, 3, 0), 0);
  // Drawn with no page open, into the fresh table; the page set-up of the following start_page
  // drops it.
  add_rectangle(100, 200);
  EXPECT_EQ(DlGetInfo(instance_, 3, 0), 1);
  ASSERT_EQ(start_page(), DL_OK);
  EXPECT_EQ(DlGetInfo(instance_, 3, 0), 0);
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);

  const std::vector<Commands> pages = pages_of(received().copies.at(0).commands);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(line_of(pages[0][0]), "D2 26 0 3C 2 83 0 0 0") << "letter";
  EXPECT_TRUE(has_bands(pages[0], 2));
  // Neither page defines an object, because both rectangles were dropped before their pages
  // printed.
  EXPECT_TRUE(commands_with(pages[0], opcode::kDefineObject).empty());
  EXPECT_TRUE(commands_with(pages[1], opcode::kDefineObject).empty());
}

// ---- Refusals -----------------------------------------------------------------------------

TEST_F(ContextTest, PageRecordsThatCannotPrintAreRefusedWithStatusOne) {
  // Zeroed bytes, only there to give the oversized case a long enough pointer.
  static const BYTE attributes[kCommandAreaSize] = {};
  struct Case {
    const char* name;
    void (*change)(DLPAGEINFO&);
  };
  const Case cases[] = {
      {"band height 0", [](DLPAGEINFO& p) { p.sBandHeight = 0; }},
      {"negative band height", [](DLPAGEINFO& p) { p.sBandHeight = -128; }},
      {"attribute bytes missing", [](DLPAGEINFO& p) { p.sAttrCount = 4; }},
      {"more attribute bytes than a page start holds",
       [](DLPAGEINFO& p) {
         // One byte more than a page start can hold after its fixed part.
         p.sAttrCount = static_cast<SHORT>(kCommandAreaSize - kPageStartSize + 1);
         p.pAttr = attributes;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each refusal leaves the instance failed, so every case resets the pools and starts a new
    // instance.
    pool_reset_for_tests();
    initialize();
    ASSERT_EQ(start_job(), DL_OK);
    DLPAGEINFO page = a4_page();
    c.change(page);
    EXPECT_EQ(DlPageStart(instance_, &page), DL_ERR_PARAM);
    // The refusal is stored as the job's status, and every later call returns it.
    EXPECT_EQ(DlGetInfo(instance_, 2, 0), DL_ERR_PARAM) << "the page cannot print: the job fails";
    EXPECT_EQ(context().band_table_present, 0);
    EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_ERR_PARAM);
    EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_ERR_PARAM);
    EXPECT_EQ(DlTerminate(instance_), DL_ERR_PARAM);
    // Already terminated above, so TearDown must not terminate it again.
    instance_ = nullptr;
  }
  // No case printed anything to the job.
  EXPECT_TRUE(job_bytes().empty());
}

TEST_F(ContextTest, PageOfNoLengthIsOutOfMemory) {
  initialize();
  ASSERT_EQ(start_job(), DL_OK);
  DLPAGEINFO page = a4_page();
  // At 270 degrees the page width is the length the printer sees, so a zero width makes a page of
  // no length.
  page.sRotation = 270;
  page.sPageWidth = 0;  // the page's length in the printer's orientation
  EXPECT_EQ(DlPageStart(instance_, &page), DL_ERR_NOMEM);
  // Unlike a plain refusal, this error is stored as the job's status.
  EXPECT_EQ(DlGetInfo(instance_, 2, 0), DL_ERR_NOMEM);
}

TEST_F(ContextTest, JobStartRefusesWhatCannotPrint) {
  initialize();
  JobSettings no_copies;
  no_copies.copies = 0;
  EXPECT_EQ(start_job(no_copies), DL_ERR_PARAM);
  // An attribute count of four with a null pointer.
  const DLJOBINFO missing_attributes{0, 0, 0, 0, 0, 1, "x", 0, 4, 0, nullptr};
  EXPECT_EQ(DlJobStart(instance_, &missing_attributes), DL_ERR_PARAM);
  JobSettings oversized;
  // One byte beyond what the job header can hold.
  oversized.attributes.assign(kCommandAreaSize - kJobHeaderSize + 1, 'a');
  EXPECT_EQ(start_job(oversized), DL_ERR_PARAM);
  EXPECT_EQ(DlJobStart(instance_, nullptr), DL_ERR_PARAM);
  // None of the failed job starts opened a job, so a page start is refused too.
  EXPECT_EQ(start_page(), DL_ERR_PARAM) << "no job is open";
  EXPECT_EQ(DlGetInfo(instance_, 2, 0), DL_OK) << "refusals store nothing";

  JobSettings largest;
  // Exactly the room left after the job header, which is accepted, and the header's data keeps all
  // of it.
  largest.attributes.assign(kCommandAreaSize - kJobHeaderSize, 'a');
  ASSERT_EQ(start_job(largest), DL_OK);
  EXPECT_EQ(start_job(), DL_ERR_PARAM) << "the job is already open";
  ASSERT_EQ(print_page(), DL_OK);
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  const qumoc::Stream stream = received();
  ASSERT_EQ(stream.copies.size(), 1u);
  EXPECT_EQ(stream.copies[0].commands.at(0).data.size(), kCommandAreaSize - kJobHeaderSize);
}

// ---- Abort --------------------------------------------------------------------------------

TEST_F(ContextTest, AbortAfterTwoPagesEndsTheStreamAndLeavesNothingToTouch) {
  initialize();
  ASSERT_EQ(start_job(), DL_OK);
  ASSERT_EQ(print_page(), DL_OK);
  ASSERT_EQ(print_page(), DL_OK);
  ASSERT_EQ(start_page(), DL_OK);
  DLFONTGLYPH glyph = glyph_of('A');
  // A third page is open, and a glyph is cached, when the abort comes.
  ASSERT_EQ(DlFontCache(instance_, &glyph), DL_OK);

  EXPECT_EQ(DlAbort(instance_), DL_ERR_ABORTED);
  // DlAbort returns DL_ERR_ABORTED, but the stored status stays DL_OK, which is why DlTerminate
  // below returns DL_OK.
  EXPECT_EQ(DlGetInfo(instance_, 2, 0), DL_OK) << "the abort is not stored";
  EXPECT_EQ(DlGetInfo(instance_, 3, 0), 0);
  // Write count at the abort, compared after the refused calls to show they wrote nothing.
  const unsigned writes = call_count(Fault::WritePrinter);

  // Every later call finds the job closed and touches nothing the abort released.
  const DLPAGEINFO page = a4_page();
  const DLRECT rect{10, 10, 100, 100};
  const DLATTRIB attrib{13, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(DlPageStart(instance_, &page), DL_ERR_PARAM);
  EXPECT_EQ(DlControl(instance_, DL_CTRL_PAGESETUP, &page, 0), DL_ERR_PARAM);
  EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_ERR_PARAM);
  EXPECT_EQ(DlFillRect(instance_, &rect, nullptr, &attrib, nullptr), DL_ERR_PARAM);
  EXPECT_EQ(DlFontCache(instance_, &glyph), DL_ERR_PARAM);
  EXPECT_EQ(DlFontQuery(instance_, &glyph), 0);
  EXPECT_EQ(DlAbort(instance_), DL_ERR_PARAM);
  EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_ERR_PARAM);
  EXPECT_EQ(call_count(Fault::WritePrinter), writes);
  EXPECT_EQ(DlGetInfo(instance_, 2, 0), DL_OK);
  EXPECT_EQ(DlTerminate(instance_), DL_OK);
  instance_ = nullptr;

  const qumoc::Stream stream = received();
  ASSERT_EQ(stream.copies.size(), 1u);
  EXPECT_TRUE(stream.copies[0].closed) << "the direct stream still ends with 0x04";
  const Commands& commands = stream.copies[0].commands;
  // Only the two ended pages reach the stream; the third page, started but never ended, leaves no
  // page start. The stream then ends with one abort command.
  EXPECT_EQ(pages_of(commands).size(), 2u);
  EXPECT_EQ(line_of(commands.back()), "D6");
  EXPECT_EQ(commands_with(commands, opcode::kAbort).size(), 1u);
}

TEST_F(ContextTest, AbortOfACollatedJobDeletesTheCopiesUnsent) {
  initialize();
  JobSettings collated;
  collated.copies = 2;
  collated.collate = 1;
  ASSERT_EQ(start_job(collated), DL_OK);
  ASSERT_EQ(print_page(), DL_OK);
  EXPECT_TRUE(copies_file_exists());
  EXPECT_EQ(DlAbort(instance_), DL_ERR_ABORTED);
  // The abort deletes the copies file, so the copy that waited there is never sent.
  EXPECT_FALSE(copies_file_exists());
  // Nothing reached the spooler at all.
  EXPECT_TRUE(job_bytes().empty());
}

TEST_F(ContextTest, AbortBeforeAnyPageEndWritesNothing) {
  initialize();
  ASSERT_EQ(start_job(), DL_OK);
  ASSERT_EQ(start_page(), DL_OK);
  EXPECT_EQ(DlAbort(instance_), DL_ERR_ABORTED);
  // Pages reach the printer only at their page end, so this abort has nothing to follow.
  EXPECT_EQ(call_count(Fault::WritePrinter), 0u);
  // A second abort finds the job already closed.
  EXPECT_EQ(DlAbort(instance_), DL_ERR_PARAM);
}

// ---- What a job carries from page to page -----------------------------------------------------

// Which budget of DLINITINFO is small, and the resets a page of eight rectangles (two of
// them with their own patterns) and one text object then needs.
struct BudgetCase {
  const char* name;
  DWORD font_budget;
  DWORD object_budget;
  DWORD pattern_budget;
  bool font_reset;     // 60 0 1 on the page
  bool object_reset;   // 69 0 on the page
  int pattern_deletes; // 67 0 1 on the page, the closing one included
};

class ContextBudgetTest : public ContextTest, public testing::WithParamInterface<BudgetCase> {};

TEST_P(ContextBudgetTest, BudgetsOfTheInitRecordGovernTheirCaches) {
  const BudgetCase& c = GetParam();
  initialize(c.font_budget, c.object_budget, c.pattern_budget);
  ASSERT_EQ(start_job(), DL_OK);
  DLFONTGLYPH glyph = glyph_of('A');
  // The glyph is cached before the first page starts, so the page's text can find its font.
  ASSERT_EQ(DlFontCache(instance_, &glyph), DL_OK);
  ASSERT_EQ(start_page(), DL_OK);
  for (int i = 0; i < 8; ++i) {
    // Rows 100 to 190 lie in the first band. Only the first two rectangles get patterns, from
    // seeds 0 and 1.
    add_rectangle(100 + 10 * i, 120 + 10 * i, i < 2 ? add_pattern(static_cast<BYTE>(i)) : nullptr);
  }
  add_text('A', 300);
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  // The object cache belongs to the page: the next page starts its ids at 1 again.
  ASSERT_EQ(start_page(), DL_OK);
  // Page two has a single rectangle, which must be defined with id 1 and need no object reset.
  add_rectangle(100, 120);
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);

  const std::vector<Commands> pages = pages_of(received().copies.at(0).commands);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(count_lines(pages[0], "60 0 1") > 0, c.font_reset);
  EXPECT_EQ(count_lines(pages[0], "69 0") > 0, c.object_reset);
  EXPECT_EQ(count_lines(pages[0], "67 0 1"), c.pattern_deletes);
  const std::vector<const qumoc::Command*> definitions = commands_with(pages[1], opcode::kDefineObject);
  ASSERT_EQ(definitions.size(), 1u);
  EXPECT_EQ(definitions[0]->value("id"), 1);
  EXPECT_EQ(count_lines(pages[1], "69 0"), 0);
}

constexpr DWORD kTight = 1000;
INSTANTIATE_TEST_SUITE_P(
    Jobs, ContextBudgetTest,
    testing::Values(BudgetCase{"all_large", kLargeBudget, kLargeBudget, kLargeBudget, false, false, 1},
                    BudgetCase{"small_font_budget", 100, kLargeBudget, kLargeBudget, true, true, 1},
                    BudgetCase{"small_object_budget", kLargeBudget, kTight, kLargeBudget, false, true, 1},
                    BudgetCase{"small_pattern_budget", kLargeBudget, kLargeBudget, 200, false, true, 2}),
    [](const testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

TEST_F(ContextTest, DownloadedGlyphsLastForTheJobUntilTheFontsAreFlushed) {
  initialize();
  DLFONTGLYPH glyph = glyph_of('A');
  // DlFontCache is refused until a job is open.
  EXPECT_EQ(DlFontCache(instance_, &glyph), DL_ERR_PARAM) << "no font store before the job";
  ASSERT_EQ(start_job(), DL_OK);
  glyph = glyph_of('A');
  ASSERT_EQ(DlFontCache(instance_, &glyph), DL_OK);
  DLFONTGLYPH query = glyph_of('A');
  // The query's cell width is cleared so the query must fill it in from the cached glyph; a found
  // glyph returns 1.
  query.wCellWidth = 0;
  EXPECT_EQ(DlFontQuery(instance_, &query), 1);
  EXPECT_EQ(query.wCellWidth, 9);

  // Two pages with the same character: the first sends the glyph and defines the font, and the
  // second only uses it.
  for (int page = 0; page < 2; ++page) {
    ASSERT_EQ(start_page(), DL_OK);
    add_text('A', 200);
    ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  }
  // A flush starts the store again: the glyph must be cached anew, and is sent again.
  EXPECT_EQ(DlFontFlush(instance_), DL_OK);
  query = glyph_of('A');
  // After the flush the glyph is no longer found.
  EXPECT_EQ(DlFontQuery(instance_, &query), 0);
  glyph = glyph_of('A');
  ASSERT_EQ(DlFontCache(instance_, &glyph), DL_OK);
  ASSERT_EQ(start_page(), DL_OK);
  add_text('A', 200);
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  query = glyph_of('A');
  // After the job ends the glyph is not found either.
  EXPECT_EQ(DlFontQuery(instance_, &query), 0) << "the store closes with the job";

  const std::vector<Commands> pages = pages_of(received().copies.at(0).commands);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(commands_with(pages[0], opcode::kDownloadGlyph).size(), 1u);
  EXPECT_EQ(commands_with(pages[0], opcode::kDefineDownloadedFont).size(), 1u);
  EXPECT_TRUE(commands_with(pages[1], opcode::kDownloadGlyph).empty()) << "the printer still holds it";
  EXPECT_TRUE(commands_with(pages[1], opcode::kDefineDownloadedFont).empty());
  EXPECT_EQ(commands_with(pages[1], opcode::kDownloadedCharacter).size(), 1u);
  EXPECT_EQ(commands_with(pages[2], opcode::kDownloadGlyph).size(), 1u);
}

// A flush while the page holds text must not take the fonts from under the page's text
// objects: the page prints with them, and the store starts again once the page is done.
TEST_F(ContextTest, FontFlushWhileThePageHoldsTextTakesEffectAfterThePage) {
  initialize();
  ASSERT_EQ(start_job(), DL_OK);
  DLFONTGLYPH glyph = glyph_of('A');
  ASSERT_EQ(DlFontCache(instance_, &glyph), DL_OK);
  glyph = glyph_of('B');
  ASSERT_EQ(DlFontCache(instance_, &glyph), DL_OK);

  // By page end: the page's text keeps its font and glyphs.
  ASSERT_EQ(start_page(), DL_OK);
  add_text('A', 200);
  add_text('B', 300);
  // The flush comes while the page holds text in both fonts, so both glyphs still print on this
  // page.
  EXPECT_EQ(DlFontFlush(instance_), DL_OK);
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  DLFONTGLYPH query = glyph_of('A');
  EXPECT_EQ(DlFontQuery(instance_, &query), 0) << "the store started again after the page";

  // By a new page set-up, which drops the text unprinted.
  glyph = glyph_of('A');
  ASSERT_EQ(DlFontCache(instance_, &glyph), DL_OK);
  ASSERT_EQ(start_page(), DL_OK);
  add_text('A', 200);
  EXPECT_EQ(DlFontFlush(instance_), DL_OK);
  // A second page start while the page is open sets the page up again and drops its text. The
  // waiting flush then takes effect, so the glyph is gone.
  ASSERT_EQ(start_page(), DL_OK);
  query = glyph_of('A');
  EXPECT_EQ(DlFontQuery(instance_, &query), 0);
  glyph = glyph_of('A');
  ASSERT_EQ(DlFontCache(instance_, &glyph), DL_OK);
  add_text('A', 200);
  // By the job's end, with the flush still waiting for the page.
  EXPECT_EQ(DlFontFlush(instance_), DL_OK);
  ASSERT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
  glyph = glyph_of('A');
  ASSERT_EQ(DlFontCache(instance_, &glyph), DL_OK);
  ASSERT_EQ(start_page(), DL_OK);
  add_text('A', 200);
  EXPECT_EQ(DlFontFlush(instance_), DL_OK);
  // The job ends while a page is still open, so that page never reaches the stream, and only two
  // pages come out.
  ASSERT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
  EXPECT_EQ(context().fonts.open, 0) << "the job's end closes the store for good";

  const std::vector<Commands> pages = pages_of(received().copies.at(0).commands);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(commands_with(pages[0], opcode::kDefineDownloadedFont).size(), 1u);
  // Page one downloads both glyphs, 'A' and 'B', under one font definition.
  EXPECT_EQ(commands_with(pages[0], opcode::kDownloadGlyph).size(), 2u);
  EXPECT_EQ(commands_with(pages[0], opcode::kDownloadedCharacter).size(), 2u);
  // The new store's font takes id 1 again and is defined again: the printer was not told.
  const std::vector<std::string> second = lines_of(pages[1]);
  // The downloaded-font definition appears exactly once on the second page.
  EXPECT_EQ(std::count(second.begin(), second.end(), "61 0 1"), 1);
  EXPECT_EQ(commands_with(pages[1], opcode::kDownloadGlyph).size(), 1u);
}

}  // namespace
}  // namespace pdl
