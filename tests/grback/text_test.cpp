// Text drawing: the character codes of text objects, the bands a text lands in on pages of
// every turn, the bold extent, the font lookup, and the glyph-run path for fonts too large
// for the printer's font cache: glyphs placed, cut to the clip box, split by band and by
// the spans command's 16-bit length, read back from the spill file, and the failures that
// stop a text. Jobs run through the Dl* operations into a spooler printer of a fresh machine
// root and are read back with the stream decoder.
#include "grback/coders/commands.h"
#include "grback/entry/context.h"
#include "grback/drawing/font_store.h"
#include "grback/entry/dispatch.h"
#include "grback/page/page_store.h"
#include "grback/memory/pool.h"
#include "grback/drawing/text.h"

#include "qumoc/decoder.h"
#include "qumoc/objects.h"

#include <pdlgen/dlapi.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pdl {
namespace {

using winplat::testing::Fault;
using Commands = std::vector<qumoc::Command>;
using Bytes = std::vector<BYTE>;
using Dot = std::pair<int, int>;  // x, row in the printer's orientation
using Dots = std::set<Dot>;

constexpr char16_t kPrinterName[] = u"QUMO-C Text Test";
constexpr DWORD kLargeBudget = 0x400000;
// A third of it is below the cost of any glyph with data: every font by face gets marked.
constexpr DWORD kTinyFontBudget = 90;
constexpr DLATTRIB kTextAttrib{13, 1, 0, 0x00102030, 0x00FFFFFF, 0, 0};

// A page as the graphics driver describes it, in its own orientation.
struct PageShape {
  SHORT width = 480;
  SHORT height = 640;
  SHORT band = 64;
  SHORT rotation = 0;
};

DLPAGEINFO page_record(const PageShape& shape) {
  DLPAGEINFO page{};
  page.sPageWidth = shape.width;
  page.sPageHeight = shape.height;
  page.sPaperWidth = shape.width;
  page.sPaperHeight = shape.height;
  page.sBandHeight = shape.band;
  page.sRotation = shape.rotation;
  page.wLayoutFlags = 1;
  page.wPaperId = 9;
  page.sMediaId = 1;
  page.wResolution = 600;
  page.sFeedDirection = 1;
  page.sSourceId = 7;
  return page;
}

// ---- Glyph bitmaps -------------------------------------------------------------------------

struct Bitmap {
  int width = 0;
  int height = 0;
  Bytes bits;

  Bitmap(int w, int h) : width(w), height(h), bits(static_cast<std::size_t>((w + 7) / 8) * h, 0) {}
  int row_bytes() const { return (width + 7) / 8; }
  bool dot(int x, int y) const {
    return (bits[static_cast<std::size_t>(y) * row_bytes() + x / 8] & (0x80 >> (x % 8))) != 0;
  }
  void set(int x, int y) {
    bits[static_cast<std::size_t>(y) * row_bytes() + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
  }
};

// A glyph that looks different turned every way: a stem on the left, a bar at the top and a
// shorter one in the middle, a dot in the lower right.
Bitmap letter_f(int width, int height) {
  Bitmap b(width, height);
  for (int y = 0; y < height; ++y) b.set(1, y);
  for (int x = 1; x < width - 1; ++x) b.set(x, 0);
  for (int x = 1; x < width / 2; ++x) b.set(x, height / 2);
  b.set(width - 2, height - 2);
  return b;
}

// Random dots, with blank_top and blank_bottom empty rows.
Bitmap random_bitmap(int width, int height, unsigned seed, int blank_top = 0, int blank_bottom = 0) {
  Bitmap b(width, height);
  std::mt19937 random(seed);
  for (int y = blank_top; y < height - blank_bottom; ++y) {
    for (int x = 0; x < width; ++x) {
      if (random() % 2 != 0) b.set(x, y);
    }
  }
  return b;
}

// The dots of a bitmap whose top-left dot lies at (x, row).
Dots dots_of(const Bitmap& b, int x, int row) {
  Dots dots;
  for (int y = 0; y < b.height; ++y) {
    for (int c = 0; c < b.width; ++c) {
      if (b.dot(c, y)) dots.insert({x + c, row + y});
    }
  }
  return dots;
}

// ---- Text and glyph records -------------------------------------------------------------------

DLTEXTINFO text_info(WORD kind, SHORT angle = 0, BYTE charset = 0) {
  DLTEXTINFO info{};
  info.wFontKind = kind;
  info.wFontNumber = kind == DL_FONT_RESIDENT ? 12 : 0;
  info.wHeight = 24;
  info.wWidth = 12;
  info.sAngle = angle;
  info.wWeight = 400;
  info.bCharSet = charset;
  if (kind != DL_FONT_RESIDENT) std::snprintf(info.szFaceName, sizeof info.szFaceName, "%s", "Serif");
  return info;
}

// A glyph of the font a text record names, as the graphics driver hands it to the font
// store: the text record's key fields, and the glyph's metrics and bitmap.
struct GlyphShape {
  WORD code = 'A';
  const Bitmap* bitmap = nullptr;  // as on the page; NULL for resident fonts
  SHORT offset_x = 0;
  SHORT offset_y = 0;
  SHORT ascent = 10;
  WORD cell_width = 10;
};

DLFONTGLYPH glyph_record(const DLTEXTINFO& info, const GlyphShape& shape) {
  DLFONTGLYPH glyph{};
  glyph.wFontKind = info.wFontKind;
  glyph.wFontNumber = info.wFontNumber;
  glyph.wBoldSimulation = static_cast<WORD>(info.bBoldSimulation | (info.bBoldSimulationHigh << 8));
  glyph.wWeight = info.wWeight;
  glyph.wCharSet = info.bCharSet;
  glyph.sAngle = info.sAngle;
  glyph.sWeightValue = info.sWeightValue;
  glyph.wHeight = static_cast<WORD>(info.wHeight - info.wInternalLeading);
  glyph.wWidth = info.wWidth != 0 ? info.wWidth : glyph.wHeight;
  glyph.wBoldWidening = info.wBoldWidening;
  std::memcpy(glyph.szFaceName, info.szFaceName, sizeof glyph.szFaceName);
  glyph.wCode = shape.code;
  glyph.sAscent = shape.ascent;
  glyph.sOffsetX = shape.offset_x;
  glyph.sOffsetY = shape.offset_y;
  glyph.wCellWidth = shape.cell_width;
  glyph.wCellHeight = 24;
  if (shape.bitmap != nullptr) {
    // Turned text comes with the sizes along and across the text: exchanged.
    const bool turned = info.sAngle == 90 || info.sAngle == 270;
    glyph.wBitmapWidth = static_cast<WORD>(turned ? shape.bitmap->height : shape.bitmap->width);
    glyph.wBitmapHeight = static_cast<WORD>(turned ? shape.bitmap->width : shape.bitmap->height);
    glyph.pBitmap = shape.bitmap->bits.data();
  }
  return glyph;
}

// ---- Reading the stream back ------------------------------------------------------------------

std::string line_of(const qumoc::Command& command) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%02X", command.opcode);
  std::string line = buffer;
  for (const qumoc::Field& field : command.fields) {
    if (field.format == qumoc::FieldFormat::Text) continue;
    std::snprintf(buffer, sizeof buffer, " %llX", static_cast<unsigned long long>(field.value));
    line += buffer;
  }
  return line;
}

bool is_text_command(const qumoc::Command& c) { return c.opcode >= 0x20 && c.opcode <= 0x23; }

std::vector<const qumoc::Command*> commands_with(const Commands& commands, bool (*wanted)(const qumoc::Command&)) {
  std::vector<const qumoc::Command*> found;
  for (const qumoc::Command& c : commands) {
    if (wanted(c)) found.push_back(&c);
  }
  return found;
}

bool is_spans(const qumoc::Command& c) { return c.opcode == opcode::kSpans; }

// The commands of each band of the (only) page, without the band ends.
std::vector<Commands> bands_of(const Commands& commands) {
  std::vector<Commands> bands;
  bool in_page = false;
  for (const qumoc::Command& c : commands) {
    if (c.opcode == opcode::kPageStart) {
      in_page = true;
      bands.emplace_back();
    } else if (c.opcode == opcode::kBandEnd) {
      bands.emplace_back();
    } else if (c.opcode == opcode::kPageEnd) {
      break;
    } else if (in_page) {
      bands.back().push_back(c);
    }
  }
  if (!bands.empty()) bands.pop_back();  // what follows the last band end
  return bands;
}

// The bands whose commands include the given opcode.
std::vector<int> bands_with(const Commands& commands, BYTE op) {
  std::vector<int> found;
  const std::vector<Commands> bands = bands_of(commands);
  for (std::size_t b = 0; b < bands.size(); ++b) {
    if (std::any_of(bands[b].begin(), bands[b].end(), [op](const qumoc::Command& c) { return c.opcode == op; })) {
      found.push_back(static_cast<int>(b));
    }
  }
  return found;
}

qumoc::DecodedRuns runs_of(const qumoc::Command& command) {
  qumoc::DecodedObject decoded = qumoc::decode_object(command);
  EXPECT_TRUE(decoded.problems.empty()) << line_of(command) << ": " << decoded.problems.front().message;
  if (const auto* spans = std::get_if<qumoc::SpansObject>(&decoded.object)) return spans->runs;
  if (const auto* glyph = std::get_if<qumoc::GlyphObject>(&decoded.object)) return glyph->runs;
  ADD_FAILURE() << "not a spans or glyph command: " << line_of(command);
  return {};
}

void add_runs(Dots& dots, const qumoc::DecodedRuns& runs, int dx, int dy) {
  for (const qumoc::RunRow& row : runs.rows) {
    for (const qumoc::Run& run : row.runs) {
      for (int x = run.x0; x <= run.x1; ++x) dots.insert({dx + x, dy + row.y});
    }
  }
}

// Every dot the spans commands set.
Dots spans_dots(const Commands& commands) {
  Dots dots;
  for (const qumoc::Command* c : commands_with(commands, is_spans)) add_runs(dots, runs_of(*c), 0, 0);
  return dots;
}

// What the printer draws for the text commands from the fonts downloaded to it: each
// glyph's image has its top-left dot at the text's reference point plus the glyph's
// reference point, both along the text, turned by the font's rotation as the page's turn
// takes its axes (90 degrees: along the text is up, across it is right); the pen then
// moves along the text by the glyph's cell width.
Dots text_dots(const Commands& commands) {
  struct Held {
    int ref_x;
    int ref_y;
    int cell_width;
    qumoc::DecodedRuns runs;
  };
  std::map<int, int> rotation;
  std::map<std::pair<int, int>, Held> glyphs;
  int selected = 0;
  Dots dots;
  auto turn = [](int rot, int u, int v) -> Dot {
    switch (rot) {
      case 900:
        return {v, -u};
      case 1800:
        return {-u, -v};
      case 2700:
        return {-v, u};
      default:
        return {u, v};
    }
  };
  for (const qumoc::Command& c : commands) {
    const auto value = [&c](const char* name) { return static_cast<int>(*c.value(name)); };
    switch (c.opcode) {
      case opcode::kDefineDownloadedFont:
        rotation[value("font_id")] = value("rotation");
        break;
      case opcode::kFontSelect:
        if (value("mode") == 0) selected = value("font_id");
        break;
      case opcode::kDownloadGlyph:
        glyphs[{selected, value("code")}] = Held{value("ref_x"), value("ref_y"), value("cell_width"), runs_of(c)};
        break;
      case opcode::kDownloadedCharacter:
      case opcode::kDownloadedString: {
        int pen = 0;
        for (std::uint16_t code : c.codes) {
          const auto found = glyphs.find({selected, code});
          if (found == glyphs.end()) continue;
          const Held& g = found->second;
          const Dot offset = turn(rotation[selected], pen + g.ref_x, g.ref_y);
          add_runs(dots, g.runs, value("x") + offset.first, value("y") + offset.second);
          pen += g.cell_width;
        }
        break;
      }
      default:
        break;
    }
  }
  return dots;
}

// A few of the dots only one side has: "+" drawn but not expected, "-" expected but missing.
std::string show_difference(const Dots& got, const Dots& want) {
  std::string text;
  int shown = 0;
  auto show = [&](const Dots& from, const Dots& other, const char* sign) {
    for (const Dot& d : from) {
      if (other.count(d) != 0 || shown++ >= 8) continue;
      text += std::string(" ") + sign + "(" + std::to_string(d.first) + "," + std::to_string(d.second) + ")";
    }
  };
  show(got, want, "+");
  shown = 0;
  show(want, got, "-");
  return text;
}

// Every spans command lies wholly in the band it is drawn in.
testing::AssertionResult spans_keep_to_their_bands(const Commands& commands, int band_height) {
  const std::vector<Commands> bands = bands_of(commands);
  for (std::size_t b = 0; b < bands.size(); ++b) {
    for (const qumoc::Command* c : commands_with(bands[b], is_spans)) {
      for (const qumoc::RunRow& row : runs_of(*c).rows) {
        if (row.y / band_height != static_cast<int>(b)) {
          return testing::AssertionFailure() << "a spans object of band " << b << " sets row " << row.y;
        }
      }
    }
  }
  return testing::AssertionSuccess();
}

// ---- The fixture ------------------------------------------------------------------------------

// A spooler printer, and per job a document, a printer-stream context, its job and one page.
class TextTest : public testing::Test {
 protected:
  void SetUp() override {
    pool_reset_for_tests();
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
  }

  void TearDown() override {
    winplat::testing::clear_faults();
    end_document();
    ClosePrinter(printer_);
  }

  // A document with its context, job and first page. data_block_size, when not 0, is the
  // block size of the data pools (small ones send glyph and page data to the spill files).
  void begin(const PageShape& shape = {}, DWORD font_budget = kLargeBudget, DWORD data_block_size = 0) {
    std::u16string document = u"text";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
    budgets_[0] = font_budget;
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets_, printer_, job_, nullptr, nullptr};
    instance_ = DlInitialize(&init);
    ASSERT_NE(instance_, nullptr);
    if (data_block_size != 0) context().data_block_size = data_block_size;
    const DLJOBINFO job{0, 0, 0, 0, 0, 1, "text", 0, 0, 0, nullptr};
    ASSERT_EQ(DlJobStart(instance_, &job), DL_OK);
    const DLPAGEINFO page = page_record(shape);
    ASSERT_EQ(DlPageStart(instance_, &page), DL_OK);
    shape_ = shape;
  }

  // Ends the page and the job; the commands of the copy the printer received.
  Commands finish() {
    EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
    EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
    end_document();
    const qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinterName, job_));
    EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    EXPECT_TRUE(qumoc::check_objects(stream).empty()) << qumoc::check_objects(stream).front().message;
    return stream.copies.empty() ? Commands{} : stream.copies.front().commands;
  }

  void end_document() {
    if (instance_ != nullptr) DlTerminate(instance_);
    instance_ = nullptr;
    if (job_ != 0) EndDocPrinter(printer_);
  }

  PrinterContext& context() { return printer_context(instance_); }

  void cache(const DLTEXTINFO& info, const GlyphShape& shape) {
    DLFONTGLYPH glyph = glyph_record(info, shape);
    ASSERT_EQ(DlFontCache(instance_, &glyph), DL_OK);
  }

  LONG string_out(const DLTEXTINFO& info, LONG x, LONG y, const Bytes& text, WORD count = 0,
                  const DLRECT& bounds = {0, 0, 1, 1}, HDLCLIP clip = nullptr) {
    // The count is in characters: 16-bit ones for fonts by number.
    const auto whole = static_cast<WORD>(info.wFontKind == DL_FONT_BY_NUMBER ? text.size() / 2 : text.size());
    return DlStringOut(instance_, x, y, &bounds, clip, text.data(), count != 0 ? count : whole, &info, &kTextAttrib);
  }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  DWORD budgets_[5] = {kLargeBudget, kLargeBudget, kLargeBudget, kLargeBudget, 0};
  DLINSTANCE* instance_ = nullptr;
  PageShape shape_;
};

// ---- Text objects ----------------------------------------------------------------------------

TEST_F(TextTest, TextObjectsCarryTheirCharacterCodesBigEndian) {
  begin();
  const Bitmap bitmap = letter_f(8, 8);
  const DLTEXTINFO by_face = text_info(DL_FONT_BY_FACE);
  const DLTEXTINFO shift_jis = text_info(DL_FONT_BY_FACE, 0, 0x80);
  const DLTEXTINFO by_number = text_info(DL_FONT_BY_NUMBER);
  const DLTEXTINFO resident = text_info(DL_FONT_RESIDENT, 0, 0x80);
  for (const DLTEXTINFO* info : {&by_face, &shift_jis, &by_number}) cache(*info, {'A', &bitmap});
  cache(resident, {'A'});

  struct Case {
    const char* name;
    const DLTEXTINFO* info;
    Bytes text;
    BYTE op;
    Bytes stored;
  };
  const Case cases[] = {
      {"two letters", &by_face, {'A', 'B'}, 0x21, {0x00, 0x41, 0x00, 0x42}},
      {"lead byte pairs with the next", &shift_jis, {0x82, 0xA0, 0x41}, 0x21, {0x82, 0xA0, 0x00, 0x41}},
      {"no pairs without the character set", &by_face, {0x82, 0xA0, 0x41}, 0x21, {0x00, 0x82, 0x00, 0xA0, 0x00, 0x41}},
      {"a lead byte at the end stands alone", &shift_jis, {0x41, 0x82}, 0x21, {0x00, 0x41, 0x00, 0x82}},
      {"16-bit codes, low byte first", &by_number, {0x34, 0x12, 0x41, 0x00}, 0x21, {0x12, 0x34, 0x00, 0x41}},
      {"resident font", &resident, {0x93, 0xFA, 0x31}, 0x23, {0x93, 0xFA, 0x00, 0x31}},
      {"one character", &by_face, {'Z'}, 0x20, {0x00, 0x5A}},
  };
  for (const Case& c : cases) {
    // Exactly the text's bytes: reading past them is caught.
    const WORD count = static_cast<WORD>(c.info->wFontKind == DL_FONT_BY_NUMBER ? c.text.size() / 2 : c.text.size());
    const auto text = std::make_unique<BYTE[]>(c.text.size());
    std::copy(c.text.begin(), c.text.end(), text.get());
    const DLRECT bounds{100, 100, 120, 110};
    EXPECT_EQ(DlStringOut(instance_, 100, 100, &bounds, nullptr, text.get(), count, c.info, &kTextAttrib), DL_OK)
        << c.name;
  }
  const DLRECT char_bounds{100, 100, 110, 110};
  EXPECT_EQ(DlCharOut(instance_, 100, 100, &char_bounds, nullptr, 0x41, &by_face, &kTextAttrib), DL_OK);

  const Commands commands = finish();
  const auto texts = commands_with(commands, is_text_command);
  ASSERT_EQ(texts.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(texts[i]->opcode, cases[i].op);
    EXPECT_EQ(texts[i]->data, cases[i].stored);
  }
  EXPECT_EQ(texts.back()->opcode, 0x20);
  EXPECT_EQ(texts.back()->data, (Bytes{0x00, 0x41}));
}

TEST_F(TextTest, CharOutTakesACodeAboveFFAsLeadAndTrailByte) {
  begin();
  const DLTEXTINFO shift_jis = text_info(DL_FONT_BY_FACE, 0, 0x80);
  const DLTEXTINFO by_number = text_info(DL_FONT_BY_NUMBER);
  const Bitmap bitmap = letter_f(8, 8);
  cache(shift_jis, {'A', &bitmap});
  cache(by_number, {'A', &bitmap});
  const DLRECT bounds{10, 10, 20, 20};
  EXPECT_EQ(DlCharOut(instance_, 10, 10, &bounds, nullptr, 0x82A0, &shift_jis, &kTextAttrib), DL_OK);
  EXPECT_EQ(DlCharOut(instance_, 10, 10, &bounds, nullptr, 0x1234, &by_number, &kTextAttrib), DL_OK);
  const Commands commands = finish();
  const auto texts = commands_with(commands, is_text_command);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(line_of(*texts[0]), "20 A A 82A0");
  EXPECT_EQ(texts[0]->data, (Bytes{0x82, 0xA0}));
  EXPECT_EQ(texts[1]->data, (Bytes{0x12, 0x34}));
}

// The reference point and the bounds (100, 180) - (160, 210) of a 480 x 640 page in bands of
// 64 rows, turned each way.
struct TurnCase {
  const char* name;
  SHORT rotation;
  bool one_character;
  const char* text_line;  // the text command with its count and reference point
  const char* font_line;  // the font's definition: its rotation and id
  std::vector<int> bands;
};

class TextTurnTest : public TextTest, public testing::WithParamInterface<TurnCase> {};

TEST_P(TextTurnTest, TextLandsInTheBandsOfItsBoundsAtItsTurnedPoint) {
  const TurnCase& c = GetParam();
  PageShape shape;
  shape.rotation = c.rotation;
  begin(shape);
  const DLTEXTINFO info = text_info(DL_FONT_BY_FACE);
  const Bitmap bitmap = letter_f(8, 8);
  cache(info, {'A', &bitmap});
  const DLRECT bounds{100, 180, 160, 210};
  if (c.one_character) {
    ASSERT_EQ(DlCharOut(instance_, 100, 200, &bounds, nullptr, 'A', &info, &kTextAttrib), DL_OK);
  } else {
    ASSERT_EQ(string_out(info, 100, 200, {'A', 'A'}, 0, bounds), DL_OK);
  }
  const Commands commands = finish();
  const auto texts = commands_with(commands, is_text_command);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(line_of(*texts[0]), c.text_line);
  std::vector<std::string> fonts;
  for (const qumoc::Command& command : commands) {
    if (command.opcode == opcode::kDefineDownloadedFont) fonts.push_back(line_of(command));
  }
  EXPECT_EQ(fonts, std::vector<std::string>{c.font_line});
  EXPECT_EQ(bands_with(commands, opcode::kExecuteObject), c.bands);
  EXPECT_EQ(bands_with(commands, opcode::kDefineObject), std::vector<int>{c.bands.front()});
}

INSTANTIATE_TEST_SUITE_P(
    Turns, TextTurnTest,
    testing::Values(TurnCase{"none", 0, false, "21 2 64 C8", "61 0 1", {2, 3}},
                    TurnCase{"quarter", 90, false, "21 2 C8 17B", "61 384 1", {5}},
                    TurnCase{"half", 180, false, "21 2 17B 1B7", "61 708 1", {6, 7}},
                    TurnCase{"three_quarters", 270, false, "21 2 1B7 64", "61 A8C 1", {1, 2}},
                    TurnCase{"none_char", 0, true, "20 64 C8 41", "61 0 1", {2, 3}},
                    TurnCase{"quarter_char", 90, true, "20 C8 17B 41", "61 384 1", {5}},
                    TurnCase{"half_char", 180, true, "20 17B 1B7 41", "61 708 1", {6, 7}},
                    TurnCase{"three_quarters_char", 270, true, "20 1B7 64 41", "61 A8C 1", {1, 2}}),
    [](const testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

// Bold text reaches further in the direction it runs: its bands show it. Bands of 50 rows.
TEST_F(TextTest, BoldTextGrowsByItsWideningTheWayItRuns) {
  struct Case {
    const char* name;
    SHORT rotation;
    SHORT angle;
    DLRECT bounds;
    WORD weight;
    BYTE bold_simulation;
    BYTE bold_simulation_high;
    std::vector<int> bands;
  };
  const Case cases[] = {
      // Rows are the page's x on a page turned by 270 degrees.
      {"right edge 100 ends at 103", 270, 0, {60, 10, 100, 20}, 700, 0, 0, {1, 2}},
      {"not bold at weight 400", 270, 0, {60, 10, 100, 20}, 400, 0, 0, {1}},
      {"bold by simulation", 270, 0, {60, 10, 100, 20}, 400, 1, 0, {1, 2}},
      {"bold by the byte after it", 270, 0, {60, 10, 100, 20}, 400, 0, 1, {1, 2}},
      {"180: left edge moves left", 270, 180, {100, 10, 140, 20}, 700, 0, 0, {1, 2}},
      {"90: top edge moves up", 0, 90, {10, 100, 20, 140}, 700, 0, 0, {1, 2}},
      {"270: bottom edge moves down", 0, 270, {10, 60, 20, 100}, 700, 0, 0, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageShape shape;
    shape.band = 50;
    shape.rotation = c.rotation;
    begin(shape);
    DLTEXTINFO info = text_info(DL_FONT_BY_FACE, c.angle);
    info.wWeight = c.weight;
    info.bBoldSimulation = c.bold_simulation;
    info.bBoldSimulationHigh = c.bold_simulation_high;
    info.wBoldWidening = 3;
    const Bitmap bitmap = letter_f(8, 8);
    cache(info, {'A', &bitmap});
    ASSERT_EQ(string_out(info, c.bounds.left, c.bounds.top, {'A'}, 0, c.bounds), DL_OK);
    EXPECT_EQ(bands_with(finish(), opcode::kExecuteObject), c.bands);
  }
}

TEST_F(TextTest, TextFindsItsFontByTheKeyItWasCachedUnder) {
  begin();
  const Bitmap bitmap = letter_f(8, 8);
  // A width of 0 stands for the height, on either side.
  DLTEXTINFO square = text_info(DL_FONT_BY_FACE);
  square.wWidth = 0;
  cache(square, {'A', &bitmap});
  // A resident font is keyed by its height less its internal leading, and by no face.
  DLTEXTINFO resident = text_info(DL_FONT_RESIDENT);
  resident.wHeight = 20;
  cache(resident, {'A'});
  DLTEXTINFO resident_text = resident;
  resident_text.wHeight = 24;
  resident_text.wInternalLeading = 4;
  resident_text.wWidth = 12;
  std::snprintf(resident_text.szFaceName, sizeof resident_text.szFaceName, "%s", "Ignored");
  // Fonts by number: the store keeps them without their number.
  DLTEXTINFO by_number = text_info(DL_FONT_BY_NUMBER);
  cache(by_number, {'A', &bitmap});
  DLTEXTINFO numbered_text = by_number;
  numbered_text.wFontNumber = 7;
  // A face name filling all 32 bytes.
  DLTEXTINFO long_face = text_info(DL_FONT_BY_FACE);
  std::memset(long_face.szFaceName, 'F', sizeof long_face.szFaceName);
  cache(long_face, {'A', &bitmap});
  // Misses: another face, another weight.
  DLTEXTINFO other_face = text_info(DL_FONT_BY_FACE);
  std::snprintf(other_face.szFaceName, sizeof other_face.szFaceName, "%s", "Sans");
  DLTEXTINFO other_weight = text_info(DL_FONT_BY_FACE);
  other_weight.wWeight = 500;

  for (const DLTEXTINFO* info : {&square, &resident_text, &numbered_text, &long_face, &other_face,
                                 &other_weight}) {
    EXPECT_EQ(string_out(*info, 10, 10, {'A', 0}), DL_OK);
  }
  EXPECT_EQ(context().pages.object_count, 4u);
  EXPECT_EQ(commands_with(finish(), is_text_command).size(), 4u);
}

TEST_F(TextTest, TextWhoseFontWasNeverCachedStoresNothing) {
  begin();
  EXPECT_EQ(string_out(text_info(DL_FONT_BY_FACE), 10, 10, {'A'}), DL_OK);
  const DLRECT bounds{10, 10, 20, 20};
  const DLTEXTINFO resident = text_info(DL_FONT_RESIDENT);
  EXPECT_EQ(DlCharOut(instance_, 10, 10, &bounds, nullptr, 'A', &resident, &kTextAttrib), DL_OK);
  EXPECT_EQ(context().pages.object_count, 0u);
  EXPECT_EQ(context().instance.sStatus, DL_OK);
  EXPECT_TRUE(commands_with(finish(), is_text_command).empty());
}

TEST_F(TextTest, MissingRecordsAreRefusedAndAStoredFailureIsReturned) {
  begin();
  const DLTEXTINFO info = text_info(DL_FONT_BY_FACE);
  const Bitmap bitmap = letter_f(8, 8);
  cache(info, {'A', &bitmap});
  const BYTE text[] = {'A'};
  const DLRECT bounds{10, 10, 20, 20};
  EXPECT_EQ(DlStringOut(nullptr, 10, 10, &bounds, nullptr, text, 1, &info, &kTextAttrib), DL_ERR_PARAM);
  EXPECT_EQ(DlStringOut(instance_, 10, 10, nullptr, nullptr, text, 1, &info, &kTextAttrib), DL_ERR_PARAM);
  EXPECT_EQ(DlStringOut(instance_, 10, 10, &bounds, nullptr, text, 1, nullptr, &kTextAttrib), DL_ERR_PARAM);
  EXPECT_EQ(DlStringOut(instance_, 10, 10, &bounds, nullptr, text, 1, &info, nullptr), DL_ERR_PARAM);
  EXPECT_EQ(DlStringOut(instance_, 10, 10, &bounds, nullptr, nullptr, 1, &info, &kTextAttrib), DL_ERR_PARAM);
  EXPECT_EQ(DlCharOut(instance_, 10, 10, &bounds, nullptr, 'A', nullptr, &kTextAttrib), DL_ERR_PARAM);
  EXPECT_EQ(DlStringOut(instance_, 10, 10, &bounds, nullptr, text, 0, &info, &kTextAttrib), DL_OK);
  EXPECT_EQ(context().instance.sStatus, DL_OK) << "refusals are not stored";
  EXPECT_EQ(context().pages.object_count, 0u);

  context().instance.sStatus = DL_ERR_WRITE;
  EXPECT_EQ(DlStringOut(instance_, 10, 10, &bounds, nullptr, text, 1, &info, &kTextAttrib), DL_ERR_WRITE);
  EXPECT_EQ(DlCharOut(instance_, 10, 10, &bounds, nullptr, 'A', &info, &kTextAttrib), DL_ERR_WRITE);
  EXPECT_EQ(context().pages.object_count, 0u);
}

// A string command counts its characters in 15 bits: a text object of more characters would
// reach the printer with a count that does not describe its data.
TEST_F(TextTest, TextTooLongForAStringCommandIsRefusedWhole) {
  begin();
  const DLTEXTINFO by_number = text_info(DL_FONT_BY_NUMBER);
  const DLTEXTINFO shift_jis = text_info(DL_FONT_BY_FACE, 0, 0x80);
  const Bitmap bitmap = letter_f(8, 8);
  cache(by_number, {'A', &bitmap});
  cache(shift_jis, {0x82A0, &bitmap});

  Bytes wide(2 * 32768);
  for (std::size_t i = 0; i < wide.size(); i += 2) wide[i] = 'A';
  EXPECT_EQ(string_out(by_number, 10, 10, wide, 32768), DL_ERR_PARAM);
  EXPECT_EQ(context().instance.sStatus, DL_OK);
  EXPECT_EQ(context().pages.object_count, 0u);
  EXPECT_EQ(string_out(by_number, 10, 10, wide, 32767), DL_OK);
  // 40,000 bytes of two-byte codes are 20,000 characters.
  Bytes pairs(40000);
  for (std::size_t i = 0; i < pairs.size(); i += 2) {
    pairs[i] = 0x82;
    pairs[i + 1] = 0xA0;
  }
  EXPECT_EQ(string_out(shift_jis, 10, 10, pairs), DL_OK);

  const Commands commands = finish();
  const auto texts = commands_with(commands, is_text_command);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->value("count"), 0x7FFF);
  EXPECT_EQ(texts[1]->value("count"), 20000);
}

TEST_F(TextTest, OutOfMemoryForATextObjectStoresNothingAndStopsTheJob) {
  begin();
  const DLTEXTINFO info = text_info(DL_FONT_BY_FACE);
  const Bitmap bitmap = letter_f(8, 8);
  cache(info, {'A', &bitmap});
  ASSERT_EQ(string_out(info, 10, 10, {'A'}), DL_OK);
  // The page's node pool holds no more, and no further block can be had.
  const std::vector<PoolBlockView> blocks = pool_blocks(context().pages.node_pool);
  ASSERT_EQ(blocks.size(), 1u);
  for (const PoolChunkView& chunk : blocks.front().free_chunks) {
    ASSERT_NE(pool_allocate(context().pages.node_pool, chunk.size - kPoolChunkHeaderSize), nullptr);
  }
  winplat::testing::fail_from_call(Fault::GlobalAlloc, 1);
  EXPECT_EQ(string_out(info, 10, 30, {'A', 'A'}), DL_ERR_NOMEM);
  EXPECT_EQ(context().instance.sStatus, DL_ERR_NOMEM);
  EXPECT_EQ(context().pages.object_count, 1u);
  winplat::testing::clear_faults();
  EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_ERR_NOMEM);
}

// ---- The glyph-run path --------------------------------------------------------------------

// The glyph's reference point is (offset x, ascent - offset y) = (1, 2): at (100, 60) the
// image of the 8 x 8 glyph starts at (101, 62), rows 62..69, across the band boundary at
// row 64; the second glyph follows 10 dots to the right. A code without a glyph draws
// nothing and does not move the pen.
TEST_F(TextTest, GlyphRunsPlaceEachGlyphAtItsOriginAndAdvanceByBand) {
  begin({}, kTinyFontBudget);
  const DLTEXTINFO info = text_info(DL_FONT_BY_FACE);
  const Bitmap bitmap = letter_f(8, 8);
  cache(info, {'A', &bitmap, 1, 8, 10, 10});
  ASSERT_EQ(find_font(context().fonts, text_font_key(info, 0))->marked_for_images, 1);
  ASSERT_EQ(string_out(info, 100, 60, {'A', 'Q', 'A'}), DL_OK);
  EXPECT_EQ(context().pages.object_count, 4u) << "two objects for each glyph, one per band";

  const Commands commands = finish();
  EXPECT_TRUE(commands_with(commands, is_text_command).empty());
  EXPECT_TRUE(std::none_of(commands.begin(), commands.end(),
                           [](const qumoc::Command& c) { return c.opcode == opcode::kDownloadGlyph; }));
  Dots want = dots_of(bitmap, 101, 62);
  want.merge(dots_of(bitmap, 111, 62));
  EXPECT_EQ(spans_dots(commands), want) << show_difference(spans_dots(commands), want);
  EXPECT_EQ(bands_with(commands, opcode::kSpans), (std::vector<int>{0, 1}));
  EXPECT_TRUE(spans_keep_to_their_bands(commands, 64));
  // The spans carry the text's colours.
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const qumoc::Command& c) { return line_of(c) == "46 0 102030 FFFFFF"; }),
            1);
}

// A glyph's empty rows break its spans objects: the rows on either side go in objects of
// their own.
TEST_F(TextTest, GlyphRunsStartANewObjectAfterEmptyRows) {
  begin({}, kTinyFontBudget);
  const DLTEXTINFO info = text_info(DL_FONT_BY_FACE);
  Bitmap bitmap(8, 9);
  for (int y : {0, 1, 6, 7, 8}) bitmap.set(3, y);
  cache(info, {'A', &bitmap, 0, 10, 10, 10});
  ASSERT_EQ(string_out(info, 20, 10, {'A'}), DL_OK);
  EXPECT_EQ(context().pages.object_count, 2u);
  const Commands commands = finish();
  EXPECT_EQ(commands_with(commands, is_spans).size(), 2u);
  EXPECT_EQ(spans_dots(commands), dots_of(bitmap, 20, 10));
}

struct EscapementCase {
  SHORT rotation;
  SHORT angle;
};

class GlyphRunEscapementTest : public TextTest, public testing::WithParamInterface<EscapementCase> {};

// The glyph-run path must print what the printer prints for the same text drawn as a text
// object in the same font: the same glyphs at the same places, whatever the page's turn
// and the text's angle.
TEST_P(GlyphRunEscapementTest, GlyphRunsPrintWhatTheTextObjectPrints) {
  const EscapementCase& c = GetParam();
  // Both sides a multiple of 8, as the glyph download's sizes assume.
  const Bitmap letter_a = letter_f(16, 24);
  const Bitmap letter_b = random_bitmap(16, 24, 7, 3, 2);
  const DLTEXTINFO info = text_info(DL_FONT_BY_FACE, c.angle);
  const Bytes text{'A', 'B', 'A', 'A'};
  PageShape shape;
  shape.rotation = c.rotation;

  std::vector<Commands> jobs;
  for (DWORD budget : {kLargeBudget, kTinyFontBudget}) {
    begin(shape, budget);
    cache(info, {'A', &letter_a, 1, 3, 10, 26});
    cache(info, {'B', &letter_b, 2, 9, 10, 27});
    ASSERT_EQ(string_out(info, 240, 320, text, 0, {200, 280, 300, 360}), DL_OK);
    jobs.push_back(finish());
  }
  const Dots printed = text_dots(jobs[0]);
  const Dots drawn = spans_dots(jobs[1]);
  ASSERT_FALSE(commands_with(jobs[0], is_text_command).empty());
  ASSERT_TRUE(commands_with(jobs[1], is_text_command).empty());
  EXPECT_EQ(printed.size(), 3 * dots_of(letter_a, 0, 0).size() + dots_of(letter_b, 0, 0).size());
  EXPECT_EQ(drawn, printed) << show_difference(drawn, printed);
  EXPECT_TRUE(spans_keep_to_their_bands(jobs[1], shape.band));
}

INSTANTIATE_TEST_SUITE_P(
    TurnsAndAngles, GlyphRunEscapementTest,
    testing::ValuesIn([] {
      std::vector<EscapementCase> cases;
      for (SHORT rotation : {0, 90, 180, 270}) {
        for (SHORT angle : {0, 90, 180, 270}) cases.push_back({rotation, angle});
      }
      return cases;
    }()),
    [](const testing::TestParamInfo<EscapementCase>& info) {
      return "page" + std::to_string(info.param.rotation) + "_text" + std::to_string(info.param.angle);
    });

// The clip box is the clip object's bounding box in the printer's orientation; dots outside
// it are cut, rows above it skipped, and the spans objects carry the clip.
TEST_F(TextTest, GlyphRunsAreCutToTheClipBox) {
  begin({}, kTinyFontBudget);
  const DLTEXTINFO info = text_info(DL_FONT_BY_FACE);
  Bitmap bitmap(16, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      if ((x + y) % 3 != 0) bitmap.set(x, y);
    }
  }
  cache(info, {'A', &bitmap, 0, 10, 10, 20});
  const BYTE box[8] = {0, 105, 0, 53, 0, 130, 0, 66};  // columns 105..130, rows 53..66
  ClipObject* clip = new_clip(context().pages, kClipRectangle, 2, box, sizeof box, ClipBox{105, 53, 130, 66});
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(string_out(info, 100, 50, {'A', 'A'}, 0, {100, 50, 140, 66}, clip), DL_OK);

  const Commands commands = finish();
  Dots want;
  for (const Dot& d : dots_of(bitmap, 100, 50)) want.insert(d);
  for (const Dot& d : dots_of(bitmap, 120, 50)) want.insert(d);
  std::erase_if(want, [](const Dot& d) { return d.first < 105 || d.first > 130 || d.second < 53 || d.second > 66; });
  EXPECT_EQ(spans_dots(commands), want) << show_difference(spans_dots(commands), want);
  // Each band's spans are drawn under the clip: its definition, then its execution.
  for (const Commands& band : bands_of(commands)) {
    if (std::none_of(band.begin(), band.end(), is_spans)) continue;
    const auto clip_use = std::find_if(band.begin(), band.end(),
                                       [](const qumoc::Command& c) { return c.opcode == opcode::kExecuteObject; });
    const auto first_spans = std::find_if(band.begin(), band.end(), is_spans);
    EXPECT_LT(clip_use - band.begin(), first_spans - band.begin());
  }
}

// Glyph data in the font store's spill file is read back a block at a time, and page data
// spills as well; a block that cannot be read back stops the text with status 5.
TEST_F(TextTest, GlyphRunsReadGlyphDataBackFromTheSpillFile) {
  begin({}, kTinyFontBudget, 64);
  const DLTEXTINFO info = text_info(DL_FONT_BY_FACE);
  const Bitmap bitmap = random_bitmap(64, 40, 3);
  cache(info, {'A', &bitmap, 0, 10, 10, 70});
  ASSERT_EQ(find_glyph(find_font(context().fonts, text_font_key(info, 0)), 'A')->data->in_file, 1);
  ASSERT_EQ(string_out(info, 30, 100, {'A', 'A'}), DL_OK);
  const Commands commands = finish();
  Dots want = dots_of(bitmap, 30, 100);
  want.merge(dots_of(bitmap, 100, 100));
  EXPECT_EQ(spans_dots(commands), want) << show_difference(spans_dots(commands), want);

  begin({}, kTinyFontBudget, 64);
  cache(info, {'A', &bitmap, 0, 10, 10, 70});
  winplat::testing::fail_nth_call(Fault::ReadFile, 1);
  EXPECT_EQ(string_out(info, 30, 100, {'A'}), DL_ERR_WRITE);
  EXPECT_EQ(context().instance.sStatus, DL_ERR_WRITE);
}

// A spans command announces its data in 16 bits: a band of a large glyph whose runs take
// more goes out in several objects, each within the limit. The glyph's rows hold hundreds
// of runs each.
TEST_F(TextTest, GlyphRunsSplitWhatOneSpansCommandCannotCarry) {
  PageShape shape;
  shape.width = 2400;
  shape.band = 256;
  begin(shape, kTinyFontBudget);
  const DLTEXTINFO info = text_info(DL_FONT_BY_FACE);
  const Bitmap bitmap = random_bitmap(2048, 256, 11);
  cache(info, {'A', &bitmap, 0, 10, 10, 2048});
  ASSERT_EQ(string_out(info, 100, 256, {'A'}), DL_OK);

  const Commands commands = finish();
  const auto spans = commands_with(commands, is_spans);
  EXPECT_GE(spans.size(), 4u);
  for (const qumoc::Command* c : spans) EXPECT_LE(c->data.size(), 0xFFFFu);
  EXPECT_EQ(bands_with(commands, opcode::kSpans), std::vector<int>{1});
  EXPECT_TRUE(spans_dots(commands) == dots_of(bitmap, 100, 256));
}

// A spans object's first run names its position in 15 bits; dots further down or right of
// the page are reached from an empty first run.
TEST_F(TextTest, GlyphRunsReachRowsAndColumnsBeyondTheFirstRunsRange) {
  PageShape shape;
  shape.width = 18000;
  shape.height = 20000;
  shape.band = 1024;
  begin(shape, kTinyFontBudget);
  const DLTEXTINFO info = text_info(DL_FONT_BY_FACE);
  const Bitmap bitmap = letter_f(16, 12);
  cache(info, {'A', &bitmap, 0, 10, 10, 20});
  ASSERT_EQ(string_out(info, 17000, 18000, {'A'}), DL_OK);
  ASSERT_EQ(string_out(info, 100, 18500, {'A'}), DL_OK);
  ASSERT_EQ(string_out(info, 17000, 100, {'A'}), DL_OK);
  const Commands commands = finish();
  Dots want = dots_of(bitmap, 17000, 18000);
  want.merge(dots_of(bitmap, 100, 18500));
  want.merge(dots_of(bitmap, 17000, 100));
  EXPECT_EQ(spans_dots(commands), want) << show_difference(spans_dots(commands), want);
  EXPECT_TRUE(spans_keep_to_their_bands(commands, 1024));
}

// Running out of memory part of the way through a text stops the job with status 3: the
// text is never printed cut short.
TEST_F(TextTest, OutOfMemoryInTheMiddleOfAGlyphRunTextStopsTheJob) {
  begin({}, kTinyFontBudget);
  const DLTEXTINFO info = text_info(DL_FONT_BY_FACE);
  const Bitmap bitmap = letter_f(8, 8);
  cache(info, {'A', &bitmap, 0, 8, 10, 10});
  // Buffers of the general pool are taken once before the memory runs out.
  ASSERT_EQ(string_out(info, 10, 10, {'A'}), DL_OK);
  const DWORD before = context().pages.object_count;
  // Room for a few more objects in the page's node pool, and no further block.
  const std::vector<PoolBlockView> blocks = pool_blocks(context().pages.node_pool);
  ASSERT_EQ(blocks.size(), 1u);
  for (const PoolChunkView& chunk : blocks.front().free_chunks) {
    const DWORD keep = chunk.size > 4096 ? 1500 : 0;
    ASSERT_NE(pool_allocate(context().pages.node_pool, chunk.size - keep - kPoolChunkHeaderSize), nullptr);
  }
  winplat::testing::fail_from_call(Fault::GlobalAlloc, 1);
  const Bytes text(40, 'A');
  EXPECT_EQ(string_out(info, 10, 60, text), DL_ERR_NOMEM);
  EXPECT_EQ(context().instance.sStatus, DL_ERR_NOMEM);
  const DWORD stored = context().pages.object_count - before;
  EXPECT_GT(stored, 0u) << "the memory ran out before the text began";
  EXPECT_LT(stored, 2 * text.size());
  EXPECT_EQ(string_out(info, 10, 300, {'A'}), DL_ERR_NOMEM);
  winplat::testing::clear_faults();
  EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_ERR_NOMEM);
}

}  // namespace
}  // namespace pdl
