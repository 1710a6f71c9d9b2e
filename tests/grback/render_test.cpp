// Page rendering: the band walk, the drawing state sent only on change, clip selection,
// and the object, pattern and font caches with their budgets, resets and generation wraps.
// Every page is rendered through a channel to a spooler printer and read back with the
// stream decoder; a small model of the printer replays the stream and checks that nothing
// is used that the printer does not hold and that no cache outgrows its budget.
#include "grback/page/render.h"

#include <gtest/gtest.h>
#include <pdlgen/dlapi.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "grback/memory/channel.h"
#include "grback/coders/commands.h"
#include "grback/drawing/font_store.h"
#include "grback/page/object_costs.h"
#include "grback/page/page_store.h"
#include "grback/drawing/patterns.h"
#include "grback/memory/pool.h"
#include "qumoc/decoder.h"

namespace pdl {
namespace {

using winplat::testing::Fault;
using Commands = std::vector<qumoc::Command>;
using Lines = std::vector<std::string>;

// The printer that SetUp adds to the fresh machine root; finish and the id-wrap test read the
// job's bytes back under this name.
constexpr char16_t kPrinterName[] = u"QUMO-C Render Test";
// The job number handed to channel_setup. It is separate from the spooler's own job id in job_,
// which is what root_.job_bytes looks up.
constexpr DWORD kJobNumber = 0x2F0A;
// The default object, pattern and font budget, 0x100000 bytes. No test page comes near it, so
// tests that leave it in place see no cache resets.
constexpr DWORD kLargeBudget = 0x100000;
// The page is cut into bands of 100 rows, so a shape from y 50 to 250 lies in bands 0, 1 and 2.
constexpr LONG kBandHeight = 100;
// The block size of the spill tests. Their pool is drained with 32-byte allocations until
// pool_allocate returns nullptr, so later data blocks have to go to the spill file.
constexpr DWORD kSmallBlock = 64;

// One command as a short line: the opcode and every operand in hex ("68 1", "46 0 FF 0").
std::string line_of(const qumoc::Command& command) {
  // The opcode is printed as at least two uppercase hex digits and each field as bare hex, so a
  // rectangle from 10,50 to 20,250 reads "24 1 A 32 14 FA".
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02X", command.opcode);
  std::string line = buffer;
  for (const qumoc::Field& field : command.fields) {
    std::snprintf(buffer, sizeof buffer, " %llX", static_cast<unsigned long long>(field.value));
    line += buffer;
  }
  return line;
}

// Band ends are kept here, unlike in bands_of, so an empty three-band page lists "D5 0", "D5 1",
// "D5 2" and then the pattern delete.
Lines lines_of(const Commands& commands) {
  Lines lines;
  for (const qumoc::Command& command : commands) lines.push_back(line_of(command));
  return lines;
}

// The commands of each band without its band end; the last entry holds what follows the
// last band end.
std::vector<Lines> bands_of(const Commands& commands) {
  // The list starts with one empty entry so that commands before the first band end land in band
  // 0. Each band end opens a new entry, so a four-band page gives five entries, and the fifth
  // holds the trailing "67 0 1".
  std::vector<Lines> bands(1);
  for (const qumoc::Command& command : commands) {
    if (command.opcode == opcode::kBandEnd) {
      bands.emplace_back();
    } else {
      bands.back().push_back(line_of(command));
    }
  }
  return bands;
}

// rfind from position 0 can only match at the start, so this is a prefix test.
bool starts_with(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// Counts whole commands by opcode. Unlike the line helpers, it also counts band ends and commands
// whose fields differ.
int count_opcode(const Commands& commands, BYTE op) {
  return static_cast<int>(
      std::count_if(commands.begin(), commands.end(), [op](const qumoc::Command& c) { return c.opcode == op; }));
}

// What the printer holds while it reads a page: defined objects, fonts with their glyphs
// and patterns, with the memory each cache is assumed to take.
class PrinterModel {
 public:
  // The three budgets come from the fixture, as set by build_page and open_fonts, so the model
  // judges a page by the same limits the renderer was given.
  PrinterModel(DWORD object_budget, DWORD pattern_budget, DWORD font_budget)
      : object_budget_(object_budget), pattern_budget_(pattern_budget), font_budget_(font_budget) {}

  // Each command is checked with the one that follows it, because a define command's kind and cost
  // are known only from the shape or text right after it. The first problem stops the replay and
  // reports the command's index and short line.
  testing::AssertionResult replay(const Commands& commands) {
    for (size_t i = 0; i < commands.size(); ++i) {
      const qumoc::Command& c = commands[i];
      const std::string problem = step(c, i + 1 < commands.size() ? &commands[i + 1] : nullptr);
      if (!problem.empty()) {
        return testing::AssertionFailure() << "command " << i << " (" << line_of(c) << "): " << problem;
      }
    }
    return testing::AssertionSuccess();
  }

 private:
  // Takes the cost of the body that follows a define command, using the same cost functions the
  // tests use when building nodes. A polygon's point count is its "point_value" field plus one.
  // Every opcode not named here is costed as text by its number of codes.
  static DWORD definition_cost(const qumoc::Command& body) {
    switch (body.opcode) {
      case opcode::kRectangle:
        return kRectangleCost;
      case opcode::kPolygon:
        return polygon_cost(static_cast<DWORD>(*body.value("point_value") + 1));
      case opcode::kCurvedPath:
        return path_cost(static_cast<DWORD>(body.points.size()));
      default:
        return text_cost(static_cast<DWORD>(body.codes.size()));
    }
  }

  std::string step(const qumoc::Command& c, const qumoc::Command* next) {
    // The field is dereferenced without a check, so the command must carry the named field.
    const auto value = [&c](const char* name) { return static_cast<int>(*c.value(name)); };
    switch (c.opcode) {
      case opcode::kDeleteAllObjects:
      case opcode::kPageEnd:  // every page starts its ids at 1
        objects_.clear();
        object_memory_ = 0;
        break;
      case opcode::kDefineObject: {
        // Only the opcodes from downloaded character up to curved path count as a body. Images and
        // spans, which draw at once, must not follow a define.
        if (next == nullptr || next->opcode < opcode::kDownloadedCharacter || next->opcode > opcode::kCurvedPath) {
          return "a definition without a shape or text";
        }
        // insert reports false when the id is already in the set, that is, when it is defined
        // twice since the last delete-all or page end.
        if (!objects_.insert(value("id")).second) return "an id defined twice";
        // The cost is added before the check, so an object that reaches the budget on its own is
        // caught here.
        object_memory_ += definition_cost(*next);
        // Only one object with its clip may go beyond the budget, right after a reset.
        if (object_memory_ >= object_budget_ && objects_.size() > 2) return "object memory beyond the budget";
        // Text opcodes lie at or below the resident string opcode, so only text definitions get
        // the font checks.
        if (next->opcode <= opcode::kResidentString) {
          if (fonts_.count(selected_font_) == 0) return "text in a font the printer does not hold";
          // Codes without a glyph in the job's fonts print nothing; the others must be held.
          for (std::uint16_t code : next->codes) {
            // Only codes once downloaded for this font are checked. Z in the download test never
            // had a glyph and passes, but a glyph cleared by a font reset and not sent again
            // fails.
            if (ever_sent_[selected_font_].count(code) != 0 && fonts_[selected_font_].count(code) == 0) {
              return "text with a glyph the printer no longer holds";
            }
          }
        }
        // A finished definition ends the allowance that a font reset grants, so downloads for
        // later objects must fit the budget again.
        font_reset_in_object_ = false;
        break;
      }
      case opcode::kExecuteObject:
        // After "69 0" every id is gone, so an execute without a new define fails here.
        if (objects_.count(value("id")) == 0) return "execute of an object the printer does not hold";
        break;
      case opcode::kFontSelect:
        // Mode 1 is the cache reset ("60 0 1" in the streams). Other modes select a font ("60 1
        // 0").
        if (value("mode") == 1) {
          // ever_sent_ survives the reset, which is how the model notices text whose glyphs were
          // not sent again afterwards.
          fonts_.clear();
          font_memory_ = 0;
          font_reset_in_object_ = true;
        } else {
          if (fonts_.count(value("font_id")) == 0) return "select of a font the printer does not hold";
          selected_font_ = value("font_id");
        }
        break;
      case opcode::kDefineDownloadedFont:
      case opcode::kDefineResidentFont:
        // A font that is defined again starts with no glyphs, and its record cost is added every
        // time.
        fonts_[value("font_id")].clear();
        font_memory_ += kFontRecordCost;
        return font_budget_check();
      case opcode::kDownloadGlyph:
      case opcode::kResidentGlyphMetrics:
        // Glyphs belong to the font selected last, so a glyph download must follow a select of a
        // defined font.
        if (fonts_.count(selected_font_) == 0) return "glyph for a font the printer does not hold";
        fonts_[selected_font_].insert(static_cast<std::uint16_t>(value("code")));
        ever_sent_[selected_font_].insert(static_cast<std::uint16_t>(value("code")));
        // A downloaded glyph costs by its data size, while resident metrics cost a flat 36.
        font_memory_ += c.opcode == opcode::kDownloadGlyph ? glyph_cost(static_cast<DWORD>(c.data.size())) : 36;
        return font_budget_check();
      case opcode::kDownloadPattern:
        // A download into a slot that is already held leaves the set the same size but still adds
        // the cost again.
        patterns_.insert(value("slot"));
        pattern_memory_ += value("colour_flag") == 1 ? kPattern24Cost : kPattern1Cost;
        // A single held pattern may reach the budget, as in the test where one colour pattern
        // outgrows a budget of 1000.
        if (pattern_memory_ >= pattern_budget_ && patterns_.size() > 1) return "pattern memory beyond the budget";
        break;
      case opcode::kPatternSelect:
        // Mode 1 empties the pattern cache ("67 0 1"). Slot 0 selects no pattern ("67 0 0" before
        // solid fills), so it needs no download.
        if (value("mode") == 1) {
          patterns_.clear();
          pattern_memory_ = 0;
        } else if (value("slot") != 0 && patterns_.count(value("slot")) == 0) {
          return "select of a pattern the printer does not hold";
        }
        break;
      default:
        break;
    }
    return {};
  }

  // The font cache may go beyond its budget only for the object that emptied it.
  std::string font_budget_check() const {
    // Memory equal to the budget already fails, unless a font reset has come since the last object
    // definition.
    return font_memory_ >= font_budget_ && !font_reset_in_object_ ? "font memory beyond the budget" : "";
  }

  DWORD object_budget_;
  DWORD pattern_budget_;
  DWORD font_budget_;
  // The ids defined since the last delete-all or page end.
  std::set<int> objects_;
  DWORD object_memory_ = 0;
  // Per font id, the glyph codes the printer holds now. Both a font reset and a new definition of
  // the font clear them.
  std::map<int, std::set<std::uint16_t>> fonts_;
  // Per font id, every code downloaded in the whole replay. It is never cleared, and it separates
  // codes that never had a glyph from glyphs that were lost.
  std::map<int, std::set<std::uint16_t>> ever_sent_;
  // Stays 0 until the first font select, so text before any select fails the check at 449.
  int selected_font_ = 0;
  DWORD font_memory_ = 0;
  // Set by a font reset and cleared by the next object definition.
  bool font_reset_in_object_ = false;
  std::set<int> patterns_;
  DWORD pattern_memory_ = 0;
};

// How a shape is drawn: the attributes of the call, and a pen and a brush when given.
struct Style {
  // The call attributes behind the "45 0", "40 CC" state of the expected streams.
  DLATTRIB attrib{13, 0, 0, 0x00112233, 0x00FFFFFF, 0, 0};
  std::optional<DLPEN> pen;
  // The default fill is a solid with foreground 0xFF, which shows up as "46 0 FF FFFFFF".
  // pen_style drops it.
  std::optional<DLBRUSH> brush = DLBRUSH{0, 0, 0, 0, 0x000000FF, 0x00FFFFFF, 0, 0, nullptr};
};

// An outline-only style. With its defaults the first shape sends "41 3 FFFFFFFF", "42 0", "47 1",
// "48 0 400", which is width and dash, then the reserved byte, then join and miter.
Style pen_style(WORD width = 3, WORD join = 0, DWORD miter = 0x400, DWORD dash = 0xFFFFFFFF) {
  Style style;
  style.brush.reset();
  style.pen = DLPEN{0, join, 1, width, 0, 0, miter, dash, 0x00000000};
  return style;
}

// Each value becomes two big-endian bytes. Negatives wrap through WORD, so -1 gives FF FF, and 250
// gives 00 FA.
std::vector<BYTE> be16_values(std::initializer_list<int> values) {
  std::vector<BYTE> bytes;
  for (int v : values) {
    bytes.push_back(static_cast<BYTE>(static_cast<WORD>(v) >> 8));
    bytes.push_back(static_cast<BYTE>(v));
  }
  return bytes;
}

// A printer with an open job and a channel in direct mode on it, with the mode switch
// already sent; the page store and the font store of one context.
class RenderTest : public testing::Test {
 protected:
  // The pool state is reset first, so block counts and spills do not carry over from an earlier
  // test.
  void SetUp() override {
    pool_reset_for_tests();
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    std::u16string document = u"render";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
    // status_ is the channel's status word, and its address also serves as the pool key. Tests
    // read it after a render and set it to mimic a failed context.
    ASSERT_EQ(channel_setup(ch_, &status_, reinterpret_cast<PoolKey>(&status_), kJobNumber, nullptr, nullptr), DL_OK);
    ASSERT_EQ(channel_open(ch_, ChannelMode::Direct, printer_), DL_OK);
    // The mode switch goes out before any page command. The id-wrap test skips exactly sizeof
    // kModeSwitch bytes to reach the commands.
    ASSERT_EQ(write_mode_switch(ch_), DL_OK);
  }

  void TearDown() override {
    // Injected faults are cleared first, so the cleanup calls below do not hit a pending failure.
    winplat::testing::clear_faults();
    band_table_release(table_);
    font_store_close(fonts_);
    channel_teardown(ch_);
    // finish and the id-wrap test have already closed the printer and set printer_ to null, so it
    // must not be closed twice.
    if (printer_ != nullptr) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
    }
  }

  // The budgets are also kept for the printer model. The page length is bands times 100, so
  // build_page(4) gives rows 0 to 400.
  void build_page(DWORD bands, DWORD object_budget = kLargeBudget, DWORD pattern_budget = kLargeBudget,
                  DWORD block_size = kPoolBlockSize) {
    object_budget_ = object_budget;
    pattern_budget_ = pattern_budget;
    const LONG length = static_cast<LONG>(bands) * kBandHeight;
    ASSERT_EQ(band_table_build(table_, ch_, PageGeometry{0, 2000, length, kBandHeight, length}, object_budget,
                               pattern_budget, block_size),
              DL_OK);
  }

  // The budget is kept for the printer model. Tests that change fonts_.font_budget directly have
  // to update font_budget_ as well.
  void open_fonts(DWORD budget, DWORD block_size = kPoolBlockSize) {
    font_budget_ = budget;
    ASSERT_EQ(font_store_open(fonts_, ch_, budget, block_size), DL_OK);
  }

  // The bytes are appended to the page's object data store and chained onto the given list. The
  // spill tests rely on this store going to the file once its pool is drained.
  void store_data(DataBlock*& list, const std::vector<BYTE>& bytes) {
    ASSERT_NE(append_block(table_.object_data, bytes.data(), static_cast<DWORD>(bytes.size()), list), nullptr);
  }

  // The node is attached to every band that its top-to-bottom range touches.
  ObjectNode* attach(ObjectNode* node, LONG top, LONG bottom) {
    EXPECT_EQ(attach_object(table_, node, top, bottom), DL_OK);
    return node;
  }

  // A rectangle from y top to y bottom (printer's orientation), outlined with the style's
  // pen, filled with its brush.
  ObjectNode* add_rectangle(LONG top, LONG bottom, const Style& style = {}, ClipObject* clip = nullptr,
                            PatternRecord* pattern = nullptr) {
    ObjectNode* node = new_node(table_, ObjectKind::Shape);
    EXPECT_NE(node, nullptr);
    const bool fill = style.brush.has_value();
    const bool outline = style.pen.has_value();
    // The paint class follows from which of pen and brush the style holds. pen_style gives
    // Outline, the default Style gives Fill.
    const PaintClass paint = fill && outline ? PaintClass::FillAndOutline
                             : fill          ? PaintClass::Fill
                                             : PaintClass::Outline;
    build_shape_attributes(*shape_attributes(node), outline ? 1 : 17, 2, outline ? &*style.pen : nullptr,
                           fill ? &*style.brush : nullptr, style.attrib, paint, 1);
    // The corners are x 10 and 20 with the given rows, so add_rectangle(50, 250) decodes as "24 1
    // A 32 14 FA". The field after 24 is 0 for an outline and 1 for a fill in these streams.
    store_data(node->data, be16_values({10, top, 20, bottom}));
    // Four 16-bit values make 8 bytes.
    node->data_length = 8;
    node->cost = kRectangleCost;
    node->clip = clip;
    node->pattern = pattern;
    return attach(node, top, bottom);
  }

  // The text is anchored at x 100 (0x64 in "21 4 64 A") and the given y, and attached over rows y
  // to y+10.
  ObjectNode* add_text(ObjectKind kind, FontRecord* font, const std::vector<int>& codes, LONG y) {
    ObjectNode* node = new_node(table_, kind);
    EXPECT_NE(node, nullptr);
    build_text_attributes(*text_attributes(node), table_, Style{}.attrib, 100, y);
    std::vector<BYTE> bytes;
    // The codes are stored as big-endian 16-bit values, so 'A' becomes 00 41.
    for (int code : codes) {
      bytes.push_back(static_cast<BYTE>(code >> 8));
      bytes.push_back(static_cast<BYTE>(code));
    }
    store_data(node->data, bytes);
    node->data_length = static_cast<DWORD>(bytes.size());
    node->cost = text_cost(static_cast<DWORD>(codes.size()));
    node->font = font;
    return attach(node, y, y + 10);
  }

  // A rectangle clip defined by two corner points, whose box is the same rectangle.
  // add_rectangle_clip(0, 0, 500, 150) goes out as "24 3 0 0 1F4 96".
  ClipObject* add_rectangle_clip(SHORT left, SHORT top, SHORT right, SHORT bottom) {
    const std::vector<BYTE> data = be16_values({left, top, right, bottom});
    ClipObject* clip = new_clip(table_, kClipRectangle, 2, data.data(), 8, ClipBox{left, top, right, bottom});
    EXPECT_NE(clip, nullptr);
    return clip;
  }

  // A 16 x 16 one-bit pattern (24 bits per dot with colour) whose bits depend on seed.
  PatternRecord* add_pattern(int seed, bool colour = false) {
    // A one-bit pattern takes 32 bytes, which is 16 rows of 16 bits. A 24-bit pattern takes 16 x
    // 16 x 3 = 768 bytes.
    std::vector<BYTE> bits(colour ? 16 * 16 * 3 : 32);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>(seed * 7 + i * (seed % 13 + 1) + 1);
    // The first two bytes carry the seed itself, so every seed below 65536 gives different bits.
    // The 300-pattern test needs 300 distinct patterns.
    bits[0] = static_cast<BYTE>(seed);
    bits[1] = static_cast<BYTE>(seed >> 8);
    const DLBRUSH brush{3, 0, 0, 0, 0, 0, static_cast<WORD>(colour ? 24 : 1), 16, bits.data()};
    PatternRecord* record = intern_pattern(table_, &brush);
    EXPECT_NE(record, nullptr);
    return record;
  }

  // A glyph of an 8 x 8 bitmap of its font (downloaded font named by face; resident fonts
  // by number) cached in the font store; returns its font.
  FontRecord* cache_glyph(WORD code, WORD font_kind = DL_FONT_BY_FACE, const char* face = "Serif", BYTE ink = 0x81) {
    // The ink byte is the top and bottom row, so the same code and face with another ink gives
    // another bitmap.
    const BYTE bitmap[8] = {ink, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, ink};
    DLFONTGLYPH glyph{};
    glyph.wFontKind = font_kind;
    glyph.wFontNumber = 7;
    glyph.wHeight = 8;
    glyph.wWidth = 8;
    // snprintf cuts the face at the size of the name field and always ends it with a null.
    std::snprintf(glyph.szFaceName, sizeof glyph.szFaceName, "%s", face);
    glyph.wCode = code;
    glyph.sAscent = 7;
    glyph.wCellWidth = 9;
    glyph.wCellHeight = 10;
    // A resident font's glyph has no bitmap, only metrics, and goes out as "65 code 0 0 7 9 A",
    // which is ascent 7 and cell 9 by 10.
    glyph.wBitmapWidth = font_kind == DL_FONT_RESIDENT ? 0 : 8;
    glyph.wBitmapHeight = font_kind == DL_FONT_RESIDENT ? 0 : 8;
    glyph.pBitmap = font_kind == DL_FONT_RESIDENT ? nullptr : bitmap;
    EXPECT_EQ(font_cache(fonts_, glyph, 0), DL_OK);
    // The font is looked up by the key built from the glyph. The result is nullptr when caching
    // failed.
    return find_font(fonts_, make_font_key(glyph));
  }

  // Renders the page and checks the status it returns. The walk runs on a thread with a
  // deadline, since a renderer that empties a cache again and again never returns (and
  // fills the disk with its resets).
  void render(SHORT expected = DL_OK) {
    // The font store is passed only when it is open. Otherwise render_page gets nullptr and leaves
    // text out.
    auto walk = std::async(std::launch::async,
                           [this] { return render_page(ch_, table_, fonts_.open != 0 ? &fonts_ : nullptr); });
    // On a timeout the process is aborted rather than returned from, because the future's
    // destructor would wait for the walk that never ends. fflush gets the failure message out
    // before abort.
    if (walk.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the band walk does not end";
      std::fflush(nullptr);
      std::abort();
    }
    EXPECT_EQ(walk.get(), expected);
  }

  // Decodes what the command area holds and empties it, for pages that stay below one
  // area: several renderings in one test.
  Lines take_pending() {
    // The bytes still in the channel's command area are decoded directly, before any job structure
    // is added. This holds only while nothing has been flushed to the printer.
    std::vector<qumoc::Problem> problems;
    const qumoc::Copy copy =
        qumoc::decode_commands(std::span<const std::uint8_t>(ch_.buffer, ch_.command_length), problems);
    EXPECT_TRUE(problems.empty());
    // Setting the length to zero drops the decoded commands, so the next render in the same test
    // starts from an empty area.
    ch_.command_length = 0;
    return lines_of(copy.commands);
  }

  // Ends the job and decodes what the printer received (the commands of its one copy). The
  // pages are rendered without the job header and page commands around them, so only the
  // commands themselves are checked, not the order a whole job keeps.
  Commands finish() {
    // Closing the channel flushes what is pending. The printer handle is then closed and cleared,
    // so TearDown skips it.
    channel_close(ch_);
    EndDocPrinter(printer_);
    ClosePrinter(printer_);
    printer_ = nullptr;
    // The structure check is off because these pages carry no job header or page commands.
    qumoc::Stream stream = qumoc::decode_stream(root_.job_bytes(kPrinterName, job_), {.structure = false});
    EXPECT_TRUE(stream.clean()) << qumoc::render_listing(stream);
    return stream.copies.empty() ? Commands{} : std::move(stream.copies[0].commands);
  }

  // Every full rendering is also replayed through the printer model, with the budgets the test
  // set.
  Commands render_and_finish() {
    render();
    const Commands commands = finish();
    EXPECT_TRUE(PrinterModel(object_budget_, pattern_budget_, font_budget_).replay(commands));
    return commands;
  }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  // Starts at DL_OK. Render failures are recorded here, and FailedContextRendersNothing sets it by
  // hand.
  SHORT status_ = DL_OK;
  Channel ch_{};
  BandTable table_{};
  FontStore fonts_{};
  DWORD object_budget_ = kLargeBudget;
  DWORD pattern_budget_ = kLargeBudget;
  DWORD font_budget_ = kLargeBudget;
};

// ---- Band walk ----------------------------------------------------------------------------

TEST_F(RenderTest, RectangleOverThreeBandsIsDefinedOnceAndExecutedInEach) {
  // Four bands of 100 rows. The rectangle from 50 to 250 is defined once in band 0 and executed in
  // bands 0 to 2, while band 3 stays empty.
  build_page(4);
  add_rectangle(50, 250);
  const Commands commands = render_and_finish();
  const std::vector<Lines> bands = bands_of(commands);
  ASSERT_EQ(bands.size(), 5u);
  // In band 0, the drawing mode, raster operation and colours go out first, then "67 0 0" selects
  // no pattern for the solid fill, then the definition and execute of id 1.
  EXPECT_EQ(bands[0], (Lines{"45 0", "40 CC", "46 0 FF FFFFFF", "67 0 0", "68 1", "24 1 A 32 14 FA", "6A 1"}));
  EXPECT_EQ(bands[1], (Lines{"6A 1"}));
  EXPECT_EQ(bands[2], (Lines{"6A 1"}));
  EXPECT_EQ(bands[3], (Lines{}));
  EXPECT_EQ(bands[4], (Lines{"67 0 1"})) << "every page ends by deleting its patterns";

  const auto rectangle = std::find_if(commands.begin(), commands.end(),
                                      [](const qumoc::Command& c) { return c.opcode == opcode::kRectangle; });
  // The rectangle keeps its full rows, 50 and 250, rather than being cut to band 0.
  ASSERT_EQ(rectangle->points.size(), 2u);
  EXPECT_EQ(rectangle->points[0].y, 50);
  EXPECT_EQ(rectangle->points[1].y, 250);
  const auto band_end = std::find_if(commands.begin(), commands.end(),
                                     [](const qumoc::Command& c) { return c.opcode == opcode::kBandEnd; });
  EXPECT_EQ(band_end->value("band"), 0);
}

TEST_F(RenderTest, EmptyPageSendsBandEndsAndThePatternDelete) {
  // With no objects the page is only the three numbered band ends and the closing pattern delete.
  build_page(3);
  EXPECT_EQ(lines_of(render_and_finish()), (Lines{"D5 0", "D5 1", "D5 2", "67 0 1"}));
  EXPECT_EQ(status_, DL_OK);
}

TEST_F(RenderTest, ObjectsRenderInDrawingOrderWithinEachBand) {
  // The first rectangle (150 to 160) lies only in band 1. The second (10 to 160) spans both bands,
  // and the third (20 to 30) is in band 0. Band 0 therefore gives ids 1 and 2 to the second and
  // third, and band 1 defines the first as 3 before executing 1 again.
  build_page(2);
  add_rectangle(150, 160, pen_style(1));
  add_rectangle(10, 160, pen_style(1));
  add_rectangle(20, 30, pen_style(1));
  const std::vector<Lines> bands = bands_of(render_and_finish());
  const auto executes = [](const Lines& band) {
    Lines out;
    std::copy_if(band.begin(), band.end(), std::back_inserter(out),
                 [](const std::string& l) { return starts_with(l, "6A "); });
    return out;
  };
  EXPECT_EQ(executes(bands[0]), (Lines{"6A 1", "6A 2"}));
  EXPECT_EQ(executes(bands[1]), (Lines{"6A 3", "6A 1"})) << "the first object of band 1 is defined there";
}

// ---- Drawing state ------------------------------------------------------------------------

TEST_F(RenderTest, StateCommandsGoOutOnlyWhenTheyChange) {
  struct Case {
    const char* name;
    Style second;
    Lines before_definition;  // what the second shape sends before its define command
  };
  // The base pen has width 3, join 2 with miter 0x400, and a solid dash.
  const Style first = pen_style(3, 2, 0x400);
  Style other_colour = first;
  other_colour.pen->dwColor = 0x00ABCDEF;
  Style other_rop = first;
  other_rop.attrib.sRop2 = 7;
  Style other_mode = first;
  other_mode.attrib.bDrawMode = 1;
  Style round_join = first;
  round_join.pen->wJoin = 0;
  Style other_reserved = first;
  other_reserved.pen->wReserved = 5;
  // Each case lists the only state commands the second shape may send. A width change resends "41"
  // with the dash, because the two travel together.
  const Case cases[] = {
      {"the same state", first, {}},
      {"another pen colour", other_colour, {"46 0 ABCDEF FFFFFF"}},
      {"another raster operation", other_rop, {"40 66"}},
      {"another drawing mode", other_mode, {"45 1"}},
      {"another width", pen_style(4, 2, 0x400), {"41 4 FFFFFFFF"}},
      {"another dash", pen_style(3, 2, 0x400, 0xF0F0F0F0), {"41 3 F0F0F0F0"}},
      {"another reserved byte", other_reserved, {"42 5"}},
      {"another miter limit of a miter join", pen_style(3, 2, 0x800), {"48 2 800"}},
      {"another join", round_join, {"48 0 400"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The third shape repeats the second. Only for the round join is its miter limit changed, and
    // that must send nothing.
    Style third = c.second;
    if (c.second.pen->wJoin == 0) third.pen->dwMiterLimit = 0x900;  // no effect without a miter join
    // Each case builds a fresh one-band page, and take_pending empties the area afterwards, so no
    // case sees another's commands.
    build_page(1);
    add_rectangle(10, 20, first);
    add_rectangle(10, 20, c.second);
    add_rectangle(10, 20, third);
    render();
    EXPECT_EQ(status_, DL_OK);
    const Lines lines = take_pending();
    const auto first_execute = std::find(lines.begin(), lines.end(), "6A 1");
    const auto second_define = std::find(lines.begin(), lines.end(), "68 2");
    ASSERT_NE(first_execute, lines.end());
    ASSERT_NE(second_define, lines.end());
    // The slice runs from just after the first execute up to the second define, which is exactly
    // the state sent for the second shape.
    EXPECT_EQ(Lines(first_execute + 1, second_define), c.before_definition);
    const auto third_define = std::find(lines.begin(), lines.end(), "68 3");
    // Three lines apart means "68 2", its body and "6A 2" are followed directly by "68 3", with no
    // state in between.
    EXPECT_EQ(third_define - second_define, 3) << "the third shape repeats the second's state";
  }
}

TEST_F(RenderTest, FirstPenIsSentWhole) {
  build_page(1);
  // A first pen sends every pen command, including a miter for join 2, before the general state
  // and the definition.
  add_rectangle(10, 20, pen_style(3, 2, 0x80, 0xFF00FF00));
  EXPECT_EQ(bands_of(render_and_finish())[0], (Lines{"41 3 FF00FF00", "42 0", "47 1", "48 2 100", "45 0", "40 CC",
                                                     "46 0 0 FFFFFF", "68 1", "24 0 A A 14 14", "6A 1"}));
}

// ---- Clip selection ---------------------------------------------------------------------

TEST_F(RenderTest, ClipIsDefinedOnceTurnedOffAndExecutedAgainInTheNextBand) {
  // The clip covers rows 0 to 150, so it reaches into band 1. Band 0 holds two clipped rectangles
  // and one unclipped; band 1 holds a third clipped one.
  build_page(2);
  ClipObject* clip = add_rectangle_clip(0, 0, 500, 150);
  add_rectangle(10, 20, pen_style(), clip);
  add_rectangle(30, 40, pen_style(), clip);
  add_rectangle(50, 60, pen_style());
  add_rectangle(110, 120, pen_style(), clip);
  const std::vector<Lines> bands = bands_of(render_and_finish());
  // The clip is defined and executed as id 1 before the first shape's state, so it takes the first
  // id of the band.
  const Lines clip_defined{"68 1", "24 3 0 0 1F4 96", "6A 1"};
  const Lines first_state{"41 3 FFFFFFFF", "42 0", "47 1", "48 0 400", "45 0", "40 CC", "46 0 0 FFFFFF"};
  const Lines first{"68 2", "24 0 A A 14 14", "6A 2"};
  const Lines same_clip{"68 3", "24 0 A 1E 14 28", "6A 3"};  // no 6A 1: the clip is current
  // "44" turns the clip off before the unclipped shape is defined.
  const Lines no_clip{"44", "68 4", "24 0 A 32 14 3C", "6A 4"};
  Lines expected;
  for (const Lines* part : {&clip_defined, &first_state, &first, &same_clip, &no_clip}) {
    expected.insert(expected.end(), part->begin(), part->end());
  }
  EXPECT_EQ(bands[0], expected);
  // In band 1 the clip is still held, so it is executed again without a new definition.
  EXPECT_EQ(bands[1], (Lines{"6A 1", "68 5", "24 0 A 6E 14 78", "6A 5"})) << "the clip is forgotten at each band";
}

TEST_F(RenderTest, ClipShapesByType) {
  struct Case {
    WORD type;
    WORD count;
    std::vector<BYTE> data;
    const char* shape;
  };
  const std::vector<BYTE> triangle = be16_values({0, 0, 50, 0, 0, 50});
  // A path of two points: count 1, start point, one straight segment.
  const std::vector<BYTE> path = {0, 1, 0, 5, 0, 0, 6, 0, 0, 0, 9, 0, 0, 8, 0};
  const Case cases[] = {
      {kClipPolygon, 3, triangle, "25 5 1 2"},
      {kClipPolygon | kClipSecondFillRule, 3, triangle, "25 6 1 2"},
      {kClipCurve, 2, path, "26 5 1 1"},  // one segment
      {kClipCurve | kClipSecondFillRule, 2, path, "26 6 1 1"},
  };
  build_page(static_cast<DWORD>(std::size(cases)));
  LONG y = 0;
  for (const Case& c : cases) {
    ClipObject* clip =
        new_clip(table_, c.type, c.count, c.data.data(), static_cast<DWORD>(c.data.size()), ClipBox{0, 0, 50, 50});
    ASSERT_NE(clip, nullptr);
    add_rectangle(y + 10, y + 20, pen_style(), clip);
    y += kBandHeight;
  }
  const std::vector<Lines> bands = bands_of(render_and_finish());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].shape);
    ASSERT_GE(bands[i].size(), 3u);
    EXPECT_EQ(bands[i][1], cases[i].shape);
  }
}

// ---- Object cache -------------------------------------------------------------------------

TEST_F(RenderTest, ObjectBudgetEmptiesTheCacheBeforeTheEighthShape) {
  // The budget is 1000 bytes. Seven rectangles fit below it and the eighth would reach it, so the
  // cache is emptied and the eighth takes id 1.
  build_page(1, 1000);
  for (int i = 0; i < 8; ++i) add_rectangle(10, 20, pen_style());
  const Lines lines = bands_of(render_and_finish())[0];
  const auto seventh = std::find(lines.begin(), lines.end(), "6A 7");
  ASSERT_NE(seventh, lines.end());
  // After "69 0" only the pen commands come again. The mode, raster operation and colour lines are
  // not repeated.
  EXPECT_EQ(Lines(seventh + 1, lines.end()),
            (Lines{"69 0", "41 3 FFFFFFFF", "42 0", "47 1", "48 0 400", "68 1", "24 0 A A 14 14", "6A 1"}))
      << "id 1 again, with the pen sent again before it";
  EXPECT_EQ(table_.object_generation, 2u);
  // The object memory now holds only the eighth rectangle.
  EXPECT_EQ(table_.object_memory, kRectangleCost);
}

TEST_F(RenderTest, SmallObjectBudgetSendsObjectsAgainAfterEachReset) {
  // Three bands with a 400-byte budget. Five rectangles span all bands, and every other one shares
  // the clip, so the resets repeat within and across bands.
  build_page(3, 400);
  ClipObject* clip = add_rectangle_clip(0, 0, 500, 300);
  for (int i = 0; i < 5; ++i) add_rectangle(10 + i, 290, pen_style(1 + i), i % 2 == 0 ? clip : nullptr);
  const Commands commands = render_and_finish();
  // Every band holds more than fits, so objects are defined again where they are used; the
  // printer model has checked that nothing is executed that the printer does not hold.
  const Lines lines = lines_of(commands);
  EXPECT_GE(count_opcode(commands, opcode::kDeleteAllObjects), 3);
  EXPECT_GT(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return starts_with(l, "24 0 "); }), 5);
}

TEST_F(RenderTest, ObjectIdsWrapBeforeThePrinterRunsOut) {
  // The budget is the largest DWORD, so only the id space can force a reset. 65531 rectangles take
  // ids 1 to 65531 (0xFFFB), and the clip plus its shape do not fit after that.
  build_page(1, 0xFFFFFFFF);
  ClipObject* clip = add_rectangle_clip(0, 0, 500, 50);
  ObjectNode* last_before = nullptr;
  for (int i = 0; i < 65531; ++i) last_before = add_rectangle(10, 20, pen_style());
  ObjectNode* clipped = add_rectangle(10, 20, pen_style(), clip);
  render();
  EXPECT_EQ(last_before->object_id, 65531);
  EXPECT_EQ(table_.object_generation, 2u) << "one reset";
  // After the one reset the clip takes id 1 and its shape id 2.
  EXPECT_EQ(clip->object_id, 1);
  EXPECT_EQ(clipped->object_id, 2);

  // Decoding a quarter of a million commands is slow under the sanitizers: only the stream
  // from the last execute before the reset on is decoded.
  channel_close(ch_);
  EndDocPrinter(printer_);
  ClosePrinter(printer_);
  printer_ = nullptr;
  const std::vector<BYTE> job = root_.job_bytes(kPrinterName, job_);
  // The job must hold more than the mode switch and the final byte, which are both cut off before
  // unescaping.
  ASSERT_GT(job.size(), sizeof kModeSwitch + 1);
  std::vector<qumoc::Problem> problems;
  const std::vector<std::uint8_t> unescaped = qumoc::unescape(
      std::span<const std::uint8_t>(job.data() + sizeof kModeSwitch, job.size() - sizeof kModeSwitch - 1), &problems);
  // The bytes of "execute 0xFFFB": the opcode, then the id high byte first.
  const std::uint8_t last_execute[] = {opcode::kExecuteObject, 0xFF, 0xFB};
  const auto tail = std::search(unescaped.begin(), unescaped.end(), std::begin(last_execute), std::end(last_execute));
  ASSERT_NE(tail, unescaped.end());
  const qumoc::Copy copy =
      qumoc::decode_commands(std::span<const std::uint8_t>(&*tail, unescaped.end() - tail), problems);
  EXPECT_TRUE(problems.empty());
  // The tail shows the reset, the clip as id 1, the pen sent again, the rectangle as id 2, and
  // then the single band end and pattern delete.
  EXPECT_EQ(lines_of(copy.commands),
            (Lines{"6A FFFB", "69 0", "68 1", "24 3 0 0 1F4 32", "6A 1", "41 3 FFFFFFFF", "42 0", "47 1", "48 0 400",
                   "68 2", "24 0 A A 14 14", "6A 2", "D5 0", "67 0 1"}));
}

// An object, or an object with its clip, that reaches the budget alone is drawn after one
// reset instead of emptying the cache again and again.
TEST_F(RenderTest, ObjectLargerThanTheBudgetIsDrawnAfterOneReset) {
  struct Case {
    const char* name;
    DWORD budget;
    bool clipped;
    Lines expected;
  };
  // A 100-byte budget is below one rectangle, and 200 is below a rectangle with its clip. In "clip
  // alone" the clip reaches the budget by itself. Each case must reset exactly once and then draw.
  const Case cases[] = {
      {"object alone",
       100,
       false,
       {"41 3 FFFFFFFF", "42 0", "47 1", "48 0 400", "69 0", "41 3 FFFFFFFF", "42 0", "47 1", "48 0 400", "45 0",
        "40 CC", "46 0 0 FFFFFF", "68 1", "24 0 A A 14 14", "6A 1"}},
      {"object with its clip",
       200,
       true,
       {"68 1",  "24 3 0 0 1F4 32", "6A 1", "41 3 FFFFFFFF",  "42 0", "47 1", "48 0 400", "69 0",
        "68 1",  "24 3 0 0 1F4 32", "6A 1", "41 3 FFFFFFFF",  "42 0", "47 1", "48 0 400", "45 0",
        "40 CC", "46 0 0 FFFFFF",   "68 2", "24 0 A A 14 14", "6A 2"}},
      {"clip alone",
       100,
       true,
       {"69 0", "68 1", "24 3 0 0 1F4 32", "6A 1", "41 3 FFFFFFFF", "42 0", "47 1", "48 0 400", "45 0", "40 CC",
        "46 0 0 FFFFFF", "68 2", "24 0 A A 14 14", "6A 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build_page(1, c.budget);
    ClipObject* clip = c.clipped ? add_rectangle_clip(0, 0, 500, 50) : nullptr;
    add_rectangle(10, 20, pen_style(), clip);
    render();
    const Lines lines = take_pending();
    ASSERT_GE(lines.size(), 2u);
    // The last two lines, the band end and the pattern delete, are left out of the comparison.
    EXPECT_EQ(Lines(lines.begin(), lines.end() - 2), c.expected);
  }
}

TEST_F(RenderTest, ObjectGenerationWrapForgetsEveryDefinition) {
  build_page(2, 400);
  // The generation starts at its largest value, so the first reset wraps it.
  table_.object_generation = 0xFFFFFFFF;
  ObjectNode* stale = add_rectangle(150, 160, pen_style());
  stale->generation = 1;  // defined in a generation long gone
  stale->object_id = 9;
  ClipObject* clip = add_rectangle_clip(0, 100, 500, 200);
  clip->generation = 1;
  clip->object_id = 8;
  stale->clip = clip;
  // With a 400-byte budget the fourth rectangle empties the cache in band 0. The wrap then brings
  // the generation back to 1, the value the stale nodes carry.
  for (int i = 0; i < 4; ++i) add_rectangle(10, 20, pen_style());  // the fourth empties the cache
  const Commands commands = render_and_finish();
  EXPECT_EQ(table_.object_generation, 1u);
  // In band 1, id 1 belongs to the fourth rectangle, so the stale clip and shape are defined anew
  // as 2 and 3 rather than executed under their old ids 8 and 9.
  EXPECT_EQ(bands_of(commands)[1], (Lines{"68 2", "24 3 0 64 1F4 C8", "6A 2", "68 3", "24 0 A 96 14 A0", "6A 3"}))
      << "what carried generation 1 before the wrap is defined again";
}

// ---- Pattern cache ------------------------------------------------------------------------

TEST_F(RenderTest, ThreeHundredPatternsWrapThePatternCacheAtSlot253) {
  build_page(1);
  Style filled;
  filled.brush = DLBRUSH{2, 3, 4, 0, 0x000000FF, 0x00FFFFFF, 1, 16, nullptr};
  // Three hundred distinct one-bit patterns, one rectangle each, all in band 0.
  for (int i = 0; i < 300; ++i) add_rectangle(10, 20, filled, nullptr, add_pattern(i + 1));
  const Commands commands = render_and_finish();
  const Lines lines = bands_of(commands)[0];
  // The 254th pattern empties the pattern cache, lands in slot 1, and empties the objects.
  const auto reset = std::find(lines.begin(), lines.end(), "67 0 1");
  ASSERT_NE(reset, lines.end());
  // Slot 1 with colour flag 0 and size 16 (0x10). The download is followed at once by the object
  // delete, because the pattern reset takes objects too.
  EXPECT_TRUE(starts_with(*(reset + 1), "66 1 0 10 ")) << *(reset + 1);
  EXPECT_EQ(*(reset + 2), "69 0");
  // The printer still has slot 253 selected with the same origin: only the slot changes.
  EXPECT_EQ(Lines(reset + 3, reset + 5), (Lines{"67 1 0", "68 1"}));
  const auto last_before = std::find_if(std::make_reverse_iterator(reset), lines.rend(),
                                        [](const std::string& l) { return starts_with(l, "66 "); });
  ASSERT_NE(last_before, lines.rend());
  // Slots 1 to 253 (0xFD) are used before the reset.
  EXPECT_TRUE(starts_with(*last_before, "66 FD 0 10 ")) << *last_before;
  EXPECT_EQ(count_opcode(commands, opcode::kDownloadPattern), 300);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "67 0 1"), 1);
  EXPECT_EQ(table_.pattern_generation, 2);
  // After the reset, patterns 254 to 300 fill slots 1 to 47, which leaves 48 as the next slot.
  EXPECT_EQ(table_.render.next_pattern_slot, 300 - 253 + 1);
}

TEST_F(RenderTest, PatternIsDownloadedOncePerGenerationAndSelectedOnChange) {
  // The pattern budget is two colour patterns. The first rectangle spans both bands; the others
  // are in band 0, and only their origin or pattern differs.
  build_page(2, kLargeBudget, 2 * kPattern24Cost);
  Style filled;
  filled.brush = DLBRUSH{3, 3, 4, 0, 0, 0, 24, 16, nullptr};
  PatternRecord* first = add_pattern(1, true);
  PatternRecord* second = add_pattern(2, true);
  add_rectangle(10, 120, filled, nullptr, first);
  add_rectangle(10, 20, filled, nullptr, first);
  filled.brush->wOriginX = 5;
  add_rectangle(10, 20, filled, nullptr, first);
  add_rectangle(10, 20, filled, nullptr, second);  // 2 x 4,112 reaches the budget
  const Commands commands = render_and_finish();
  const std::vector<Lines> bands = bands_of(commands);
  // Pattern selects, origin commands, pattern downloads (cut to slot, colour flag and size) and
  // object deletes are kept.
  const auto selections = [](const Lines& band) {
    Lines out;
    for (const std::string& l : band) {
      if (starts_with(l, "67 ") || starts_with(l, "43 ") || starts_with(l, "66 ") || l == "69 0") {
        out.push_back(starts_with(l, "66 ") ? l.substr(0, 9) : l);
      }
    }
    return out;
  };
  EXPECT_EQ(selections(bands[0]), (Lines{"66 1 1 10", "67 1 0", "43 3 4", "43 5 4", "67 0 1", "66 1 1 10", "69 0"}))
      << "the reset keeps the selection: the new pattern lies in the selected slot, at the same origin";
  EXPECT_EQ(selections(bands[1]), (Lines{"67 0 1", "66 1 1 10", "69 0", "43 3 4"}))
      << "the first pattern went with the reset and is sent again; only its origin differs";
  // At the end only the pattern downloaded after the last reset is counted.
  EXPECT_EQ(table_.pattern_memory, kPattern24Cost);
}

TEST_F(RenderTest, PatternGenerationWrapForgetsEveryDownload) {
  // A budget of 200 lets one one-bit pattern fit, and the second reaches it. The generation starts
  // at its largest value so that reset wraps it.
  build_page(1, kLargeBudget, 200);
  table_.pattern_generation = 0xFFFF;
  Style filled;
  filled.brush = DLBRUSH{2, 0, 0, 0, 0, 0, 1, 16, nullptr};
  PatternRecord* stale = add_pattern(3);
  stale->generation = 1;  // downloaded in a generation long gone, into a slot now empty
  stale->slot = 7;
  add_rectangle(10, 20, filled, nullptr, add_pattern(1));
  add_rectangle(10, 20, filled, nullptr, add_pattern(2));  // wraps the generation
  add_rectangle(10, 20, filled, nullptr, stale);
  const Commands commands = render_and_finish();
  // The stale pattern carries generation 1, which the wrap makes current again, yet it is
  // downloaded anyway, so all three patterns go out.
  EXPECT_EQ(count_opcode(commands, opcode::kDownloadPattern), 3);
  EXPECT_EQ(table_.pattern_generation, 2);
}

TEST_F(RenderTest, PatternLargerThanTheBudgetIsSentWithoutLooping) {
  // The budget of 1000 is below one colour pattern. It is downloaded once after a single reset,
  // and the second rectangle reuses it.
  build_page(1, kLargeBudget, 1000);
  Style filled;
  filled.brush = DLBRUSH{3, 0, 0, 0, 0, 0, 24, 16, nullptr};
  PatternRecord* big = add_pattern(1, true);
  add_rectangle(10, 20, filled, nullptr, big);
  add_rectangle(10, 20, filled, nullptr, big);
  const Commands commands = render_and_finish();
  EXPECT_EQ(count_opcode(commands, opcode::kDownloadPattern), 1);
  EXPECT_EQ(count_opcode(commands, opcode::kDeleteAllObjects), 1);
}

// ---- Spans and images ---------------------------------------------------------------------

TEST_F(RenderTest, SpansAndImagesDrawAtOnceWithTheirState) {
  build_page(2);
  // The image node is built field by field: format 2, two source dots in one row, drawn at 40,60,
  // with a 256-entry colour table.
  ObjectNode* image = new_node(table_, ObjectKind::Image);
  ImageAttributes& ia = *image_attributes(image);
  ia.drawing_mode = 0;
  ia.raster_operation = 0xCC;
  ia.format = 0x02;
  ia.source_width = 2;
  ia.source_height = 1;
  ia.destination_x = 40;
  ia.destination_y = 60;
  ia.destination_width = 2;
  ia.destination_height = 1;
  // The colour table holds 256 three-byte entries, all 0x11.
  store_data(image->image->colour_table, std::vector<BYTE>(256 * 3, 0x11));
  store_data(image->image->image_data, {0x00, 0xFF});
  image->data_length = 2;
  attach(image, 60, 60);

  // Black and white after an image that sent no colours: the pair that could pass for the
  // image's unknown colours must still reach the printer.
  Style black_white;
  // Black foreground with colour2 0xFFFFFFFF. This is the colour pair the image did not send, so
  // the renderer must not take it as current.
  black_white.brush->dwForeColor = 0;
  black_white.attrib.dwColor2 = 0xFFFFFFFF;
  add_rectangle(70, 80, black_white);

  // The spans are clipped to rows 0 to 150 and use a pattern, so they draw in both bands with
  // their clip and pattern state.
  ObjectNode* spans = new_node(table_, ObjectKind::Spans);
  DLBRUSH brush{2, 1, 2, 0, 0x00000080, 0x00FFFFFF, 1, 16, nullptr};
  const DLATTRIB attrib{13, 0, 0, 0x00112233, 0x00FFFFFF, 0, 0};
  build_spans_attributes(*shape_attributes(spans), nullptr, &brush, attrib);
  spans->pattern = add_pattern(4);
  store_data(spans->data, {0x10, 0x20, 0x30});
  spans->data_length = 3;
  spans->clip = add_rectangle_clip(0, 0, 50, 150);
  attach(spans, 0, 150);

  const Commands commands = render_and_finish();
  const std::vector<Lines> bands = bands_of(commands);
  ASSERT_GE(bands[0].size(), 10u);
  // Entry 8 is the pattern download, whose data differs from run to run of add_pattern; it is
  // checked by prefix below.
  EXPECT_EQ(bands[0], (Lines{"45 0", "40 CC", "29 0 0 2 1 28 3C 2 1 2 300 2",                  // image
                             "46 0 0 FFFFFF", "67 0 0", "68 1", "24 1 A 46 14 50", "6A 1",     // rectangle
                             bands[0][8], "68 2", "24 3 0 0 32 96", "6A 2", "46 0 80 FFFFFF",  // spans
                             "67 1 0", "43 1 2", "27 3 1"}));
  EXPECT_TRUE(starts_with(bands[0][8], "66 1 0 10 ")) << bands[0][8];
  EXPECT_EQ(bands[1], (Lines{"6A 2", "27 3 1"})) << "spans are sent again in every band, with no state change";
  const auto image_command = std::find_if(commands.begin(), commands.end(),
                                          [](const qumoc::Command& c) { return c.opcode == opcode::kImage; });
  // The image command carries the whole 768-byte table.
  EXPECT_EQ(image_command->colour_table.size(), 256u * 3);
}

// ---- Font cache ---------------------------------------------------------------------------

TEST_F(RenderTest, TextDownloadsItsFontAndMissingGlyphsOnce) {
  open_fonts(kLargeBudget);
  build_page(2);
  // A and B are cached; Z never is, so it has no glyph to send.
  FontRecord* font = cache_glyph('A');
  cache_glyph('B');
  ASSERT_NE(font, nullptr);
  add_text(ObjectKind::DownloadedText, font, {'A', 'B', 'A', 'Z'}, 10);  // no glyph for Z
  add_text(ObjectKind::DownloadedText, font, {'B'}, 20);
  const Commands commands = render_and_finish();
  const Lines band = bands_of(commands)[0];
  // find from position 5 stops after the code field, so "62 1 41 …" becomes "62 1 41". This works
  // for a one-digit font id and two-digit codes.
  const auto without_glyph_data = [](Lines lines) {
    for (std::string& l : lines) {
      if (starts_with(l, "62 ")) l = l.substr(0, l.find(' ', 5));
    }
    return lines;
  };
  EXPECT_EQ(without_glyph_data(band),
            (Lines{"61 0 1", "60 1 0", "62 1 41", "62 1 42", "45 0", "40 CC", "46 0 112233 FFFFFF", "60 1 0", "68 1",
                   "21 4 64 A", "6A 1", "60 1 0", "68 2", "20 64 14 42", "6A 2"}));
  // One font record and two glyphs. Z adds nothing, and the repeated A and B are counted once.
  EXPECT_EQ(fonts_.memory_in_use, kFontRecordCost + find_glyph(font, 'A')->cost + find_glyph(font, 'B')->cost);
}

TEST_F(RenderTest, FontCacheBelongsToTheJob) {
  open_fonts(kLargeBudget);
  build_page(1);
  FontRecord* font = cache_glyph('A');
  add_text(ObjectKind::DownloadedText, font, {'A'}, 10);
  render();
  // Page 1 is closed without a job end, so the font store and its downloads carry over to page 2.
  write_page_end(ch_);
  build_page(1);
  add_text(ObjectKind::DownloadedText, font, {'A'}, 10);
  cache_glyph('C');
  add_text(ObjectKind::DownloadedText, font, {'C', 'A'}, 20);
  const Commands commands = render_and_finish();
  EXPECT_EQ(count_opcode(commands, opcode::kDefineDownloadedFont), 1);
  // Page 2 sends only C's glyph. The font and A are still held from page 1.
  EXPECT_EQ(count_opcode(commands, opcode::kDownloadGlyph), 2) << "A on page 1, C on page 2";
  const Lines lines = lines_of(commands);
  const auto page_end = std::find(lines.begin(), lines.end(), "D4");
  ASSERT_NE(page_end, lines.end());
  EXPECT_EQ(*(page_end - 1), "67 0 1") << "the page's patterns are deleted just before its end";
}

TEST_F(RenderTest, ResidentFontSendsItsDefinitionAndMetrics) {
  open_fonts(kLargeBudget);
  build_page(1);
  // A resident font defined as number 7 with cell 8 by 8 ("64 7 0 8 8 1"), with metrics for 'x'
  // (0x78).
  FontRecord* font = cache_glyph('x', DL_FONT_RESIDENT);
  ASSERT_NE(font, nullptr);
  add_text(ObjectKind::ResidentText, font, {'x', 'x'}, 10);
  const Lines band = bands_of(render_and_finish())[0];
  EXPECT_EQ(band, (Lines{"64 7 0 8 8 1", "60 1 0", "65 78 0 0 7 9 A", "45 0", "40 CC", "46 0 112233 FFFFFF", "60 1 0",
                         "68 1", "23 2 64 A", "6A 1"}));
}

TEST_F(RenderTest, FontBudgetEmptiesFontsAndObjects) {
  build_page(2);
  // Room for one font with a few glyphs: the second font empties the cache.
  open_fonts(kFontRecordCost + 200);
  FontRecord* serif = cache_glyph('A', DL_FONT_BY_FACE, "Serif");
  FontRecord* sans = cache_glyph('A', DL_FONT_BY_FACE, "Sans");
  add_text(ObjectKind::DownloadedText, serif, {'A'}, 10);
  // Serif's text is at y 10, in band 0; Sans' text is at y 150, in band 1; the rectangle from 10
  // to 150 spans both.
  add_text(ObjectKind::DownloadedText, sans, {'A'}, 150);
  add_rectangle(10, 150, pen_style());
  const Commands commands = render_and_finish();
  const Lines band1 = bands_of(commands)[1];
  const Lines expected_start{"60 0 1", "61 0 2", "60 2 0"};
  ASSERT_GE(band1.size(), 5u);
  EXPECT_EQ(Lines(band1.begin(), band1.begin() + 3), expected_start);
  EXPECT_EQ(band1[4], "69 0") << "objects go with the fonts";
}

TEST_F(RenderTest, TextWhoseGlyphsReachTheFontBudgetIsSentAfterOneReset) {
  open_fonts(kLargeBudget);  // while caching, so no glyph is marked for images
  build_page(1);
  std::vector<int> codes;
  FontRecord* font = nullptr;
  for (int code = 'a'; code < 'a' + 10; ++code) {
    font = cache_glyph(static_cast<WORD>(code));
    codes.push_back(code);
  }
  // All ten glyphs share one bitmap size, so any one gives the cost of each.
  const DWORD glyph = find_glyph(font, 'a')->cost;
  // Room for the font and five glyphs: the sixth empties the cache, after which the font
  // and all ten glyphs are sent beyond the budget rather than emptying it again.
  fonts_.font_budget = kFontRecordCost + 5 * glyph + 1;
  font_budget_ = fonts_.font_budget;
  add_text(ObjectKind::DownloadedText, font, codes, 10);
  add_rectangle(10, 20, pen_style());
  const Commands commands = render_and_finish();
  // Five glyphs before the reset and all ten after it make fifteen downloads.
  EXPECT_EQ(count_opcode(commands, opcode::kDownloadGlyph), 15);
  EXPECT_EQ(count_opcode(commands, opcode::kDefineDownloadedFont), 2);
  const Lines lines = lines_of(commands);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "60 0 1"), 1);
  EXPECT_EQ(fonts_.memory_in_use, kFontRecordCost + 11 * glyph)
      << "the glyph that emptied the cache stays counted when the pass starts again";
  // The font reset takes the objects with it, so the rectangle comes after the single delete-all.
  EXPECT_EQ(count_opcode(commands, opcode::kDeleteAllObjects), 1);
}

// The restart after a reset counts the font and the glyph that emptied the cache on top of
// that glyph's cost, which the reset left in use: the printer's memory is not overrated by
// less than it might take. So the next object finds the cache full where counting the
// glyph once would not.
TEST_F(RenderTest, GlyphThatEmptiesTheFontCacheIsCountedAgainWhenThePassRestarts) {
  open_fonts(kLargeBudget);
  build_page(1);
  FontRecord* font = cache_glyph('A');
  cache_glyph('B');
  cache_glyph('C');
  // The costs are set by hand so that the sums in the comments below hold.
  find_glyph(font, 'A')->cost = 4000;
  find_glyph(font, 'B')->cost = 2000;
  find_glyph(font, 'C')->cost = 2000;
  fonts_.font_budget = 10000;
  font_budget_ = fonts_.font_budget;
  add_text(ObjectKind::DownloadedText, font, {'A'}, 10);  // 4,116 + 4,000 = 8,116
  add_text(ObjectKind::DownloadedText, font, {'B'}, 20);  // 10,116: reset, then 2,000 + 4,116 + 2,000
  add_text(ObjectKind::DownloadedText, font, {'C'}, 30);  // 10,116 again: a second reset
  const Commands commands = render_and_finish();
  const Lines lines = lines_of(commands);
  // Two font resets, three font definitions (the first plus one after each reset) and one glyph
  // download per text.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "60 0 1"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "61 0 1"), 3);
  EXPECT_EQ(count_opcode(commands, opcode::kDownloadGlyph), 3);
  EXPECT_EQ(count_opcode(commands, opcode::kDeleteAllObjects), 2);
  EXPECT_EQ(fonts_.memory_in_use, 8116u);
  // The generation moves up by one at each of the two resets.
  EXPECT_EQ(fonts_.generation, 3);
}

TEST_F(RenderTest, FontGenerationWrapForgetsEveryDownload) {
  open_fonts(kLargeBudget);
  build_page(1);
  FontRecord* serif = cache_glyph('A', DL_FONT_BY_FACE, "Serif");
  FontRecord* sans = cache_glyph('A', DL_FONT_BY_FACE, "Sans");
  // Sans was downloaded in a generation long gone.
  sans->generation = 1;
  find_glyph(sans, 'A')->generation = 1;
  fonts_.generation = 0xFFFF;
  fonts_.font_budget = kFontRecordCost + 10;
  font_budget_ = fonts_.font_budget;
  // The cache starts full, so Serif's text resets at once, and 0xFFFF wraps to 1.
  fonts_.memory_in_use = fonts_.font_budget;  // full: Serif empties the cache and wraps
  add_text(ObjectKind::DownloadedText, serif, {'A'}, 10);
  add_text(ObjectKind::DownloadedText, sans, {'A'}, 20);
  const Commands commands = render_and_finish();
  EXPECT_EQ(fonts_.generation, 2) << "wrapped to 1, then Sans emptied it once more";
  EXPECT_EQ(count_opcode(commands, opcode::kDefineDownloadedFont), 2);
  // Sans is downloaded even though its generation now matches. Each font and its glyph go out
  // once.
  EXPECT_EQ(count_opcode(commands, opcode::kDownloadGlyph), 2);
}

TEST_F(RenderTest, TextWithoutAnOpenFontStoreIsLeftOut) {
  open_fonts(kLargeBudget);
  build_page(1);
  FontRecord* font = cache_glyph('A');
  add_text(ObjectKind::DownloadedText, font, {'A'}, 10);
  add_rectangle(10, 20, pen_style());
  // Without a font store the text node is skipped, so only the rectangle is defined and no text
  // command goes out.
  EXPECT_EQ(render_page(ch_, table_, nullptr), DL_OK);
  const Commands commands = finish();
  EXPECT_EQ(count_opcode(commands, opcode::kDefineObject), 1);
  EXPECT_EQ(count_opcode(commands, opcode::kDownloadedString) + count_opcode(commands, opcode::kDownloadedCharacter),
            0);
}

// ---- Spilled data -------------------------------------------------------------------------

// One page of every kind of stored data, first kept in memory and then with every block in
// the page-store spill file: the printer must receive the same commands.
TEST_F(RenderTest, SpilledDataRendersTheSameAsDataInMemory) {
  // Renders one page holding every kind of stored data and returns its pending lines. The table
  // and font store are released afterwards, so the second run starts fresh.
  const auto draw_page = [this](DWORD block_size, bool spill) {
    build_page(2, kLargeBudget, kLargeBudget, block_size);
    if (spill) {
      // The object data pool is drained with half-block allocations until it gives nothing more,
      // so everything stored afterwards lies in the spill file.
      while (pool_allocate(table_.object_data_pool, kSmallBlock / 2) != nullptr) {
      }
    }
    FontRecord* font = cache_glyph('A');
    Style filled;
    filled.brush = DLBRUSH{2, 0, 0, 0, 0, 0, 1, 16, nullptr};
    ClipObject* clip = add_rectangle_clip(0, 0, 300, 150);
    add_rectangle(10, 150, filled, clip, add_pattern(5));
    add_text(ObjectKind::DownloadedText, font, {'A', 'A', 'A'}, 20);
    ObjectNode* polygon = new_node(table_, ObjectKind::Shape);
    build_shape_attributes(*shape_attributes(polygon), 3, 2, nullptr, &*filled.brush, filled.attrib, PaintClass::Fill,
                           1);
    store_data(polygon->data, be16_values({0, 0, 90, 0, 45, 90}));
    polygon->data_length = 12;
    polygon->cost = polygon_cost(3);
    attach(polygon, 0, 90);
    if (spill) {
      EXPECT_NE(ch_.page_spill.handle, INVALID_HANDLE_VALUE) << "the page's data lies in the dso file";
    }
    render();
    const Lines lines = take_pending();
    band_table_release(table_);
    font_store_close(fonts_);
    return lines;
  };
  open_fonts(kLargeBudget);
  const Lines in_memory = draw_page(kPoolBlockSize, false);
  open_fonts(kLargeBudget);
  const Lines spilled = draw_page(kSmallBlock, true);
  // Reading the blocks back from the spill file must give exactly the commands of the in-memory
  // page.
  EXPECT_EQ(spilled, in_memory);
  // Makes sure the comparison covers a full page and not two empty results.
  EXPECT_GT(in_memory.size(), 20u);
}

TEST_F(RenderTest, UnreadableSpilledCodesAndPatternsDownloadNothing) {
  open_fonts(kLargeBudget);
  // Small blocks and a drained pool put the pattern's coded bytes and the text's codes in the
  // spill file, as the two asserts below confirm.
  build_page(1, kLargeBudget, kLargeBudget, kSmallBlock);
  while (pool_allocate(table_.object_data_pool, kSmallBlock / 2) != nullptr) {
  }
  Style filled;
  filled.brush = DLBRUSH{2, 0, 0, 0, 0, 0, 1, 16, nullptr};
  PatternRecord* pattern = add_pattern(9);
  ASSERT_NE(pattern->coded, nullptr);
  ASSERT_EQ(pattern->coded->in_file, 1);
  add_rectangle(10, 20, filled, nullptr, pattern);
  FontRecord* font = cache_glyph('A');
  ObjectNode* text = add_text(ObjectKind::DownloadedText, font, {'A'}, 30);
  ASSERT_EQ(text->data->in_file, 1);
  // The reads in order: the pattern's bytes, the rectangle's corners, the text's codes for
  // its glyphs, and the codes again for the text command, which finds them.
  winplat::testing::fail_nth_call(Fault::ReadFile, 1);
  winplat::testing::fail_nth_call(Fault::ReadFile, 3);
  const Commands commands = render_and_finish();
  // Losing the pattern's bytes leaves it without a download, without a slot and without memory.
  EXPECT_EQ(count_opcode(commands, opcode::kDownloadPattern), 0);
  EXPECT_EQ(pattern->slot, 0);
  EXPECT_EQ(table_.pattern_memory, 0u);
  EXPECT_EQ(count_opcode(commands, opcode::kDownloadGlyph), 0);
  // Losing the codes for the glyph download drops the glyph. The later read for the text command
  // succeeds, so the character is still sent.
  EXPECT_EQ(count_opcode(commands, opcode::kDownloadedCharacter), 1);
  EXPECT_EQ(status_, DL_OK) << "a failed read-back for a download does not stop the page";
}

// ---- Failures -----------------------------------------------------------------------------

TEST_F(RenderTest, WriteFailureStopsTheWalkAfterItsBand) {
  build_page(3);
  // More than one command area of definitions in band 0, so that band 0 flushes.
  for (int i = 0; i < 1200; ++i) add_rectangle(10, 20, pen_style(static_cast<WORD>(1 + i % 2)));
  ObjectNode* later = add_rectangle(150, 160, pen_style());
  // The first WritePrinter fails, which is that flush in band 0.
  winplat::testing::fail_nth_call(Fault::WritePrinter, 1);
  render(DL_ERR_WRITE);
  EXPECT_EQ(status_, DL_ERR_WRITE);
  // The rectangle in band 1 keeps generation 0, so band 1 was never walked.
  EXPECT_EQ(later->generation, 0u) << "band 1 was never walked";
  EXPECT_EQ(ch_.command_length, 0u);
}

TEST_F(RenderTest, FailedContextRendersNothing) {
  build_page(2);
  add_rectangle(10, 20);
  // A status that already holds an error makes render_page return it without writing a command.
  status_ = DL_ERR_NOMEM;
  render(DL_ERR_NOMEM);
  EXPECT_EQ(ch_.command_length, 0u);
  status_ = DL_OK;
  band_table_release(table_);
  // After release the table no longer describes a page, so the render is refused with DL_ERR_PARAM
  // and the status is left unchanged.
  EXPECT_EQ(render_page(ch_, table_, nullptr), DL_ERR_PARAM);
  EXPECT_EQ(status_, DL_OK);
}

}  // namespace
}  // namespace pdl
