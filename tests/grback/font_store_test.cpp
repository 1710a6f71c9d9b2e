// Font store: font keys and their lookups, glyph records with their reference
// points and costs, the coded glyph bitmaps checked by decoding them back,
// fonts marked for images, the dsf spill, the font generation and budget, and
// failures that leave nothing behind.
#include "grback/memory/channel.h"
#include "grback/coders/commands.h"
#include "grback/drawing/font_store.h"
#include "grback/coders/glyph_coder.h"
#include "grback/page/object_costs.h"
#include "grback/memory/pool.h"

#include "qumoc/run_decoder.h"

#include <pdlgen/dlapi.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace pdl {
namespace {

using winplat::testing::Fault;

constexpr DWORD kJobNumber = 0x1A2F;
constexpr DWORD kBudget = 1000000;
constexpr DWORD kTinyBlock = 64;     // glyph-data pool blocks too small for any coded block
constexpr DWORD kSmallBlock = 1024;  // a few short blocks fit, the coder's full buffers do not

// ---- Bitmaps
// -------------------------------------------------------------------------------

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<BYTE> bits;

  Bitmap(int w, int h) : width(w), height(h), bits(static_cast<std::size_t>((w + 7) / 8) * h, 0) {}
  int row_bytes() const { return (width + 7) / 8; }
  bool dot(int x, int y) const {
    return (bits[static_cast<std::size_t>(y) * row_bytes() + x / 8] & (0x80 >> (x % 8))) != 0;
  }
  void set(int x, int y) {
    bits[static_cast<std::size_t>(y) * row_bytes() + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
  }
};

// Random dots with what glyphs have: empty rows at the top, in the middle and
// at the bottom, repeated rows (stems), and runs that cross byte boundaries.
Bitmap random_glyph(int width, int height, unsigned seed, int density_percent = 40) {
  Bitmap b(width, height);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    if (y < height / 5 || y == height / 2 || y >= height - height / 6) {
      continue;
    }
    if (y % 4 == 1 && y > 0) {
      std::memcpy(&b.bits[static_cast<std::size_t>(y) * b.row_bytes()],
                  &b.bits[static_cast<std::size_t>(y - 1) * b.row_bytes()], b.row_bytes());
      continue;
    }
    if (y % 7 == 3) {
      for (int x = width / 4; x < width - width / 5; ++x) {
        b.set(x, y);
      }
      continue;
    }
    for (int x = 0; x < width; ++x) {
      if (static_cast<int>(random() % 100) < density_percent) {
        b.set(x, y);
      }
    }
  }
  return b;
}

// The dot of the coded image at (x, row) for the page's turn, by the table of
// turns.
bool turned_dot(const Bitmap& b, WORD rotation, int x, int row) {
  switch (rotation) {
    case 900:
      return b.dot(b.width - 1 - row, x);
    case 1800:
      return b.dot(b.width - 1 - x, b.height - 1 - row);
    case 2700:
      return b.dot(row, b.height - 1 - x);
    default:
      return b.dot(x, row);
  }
}

std::string show_bytes(const std::vector<BYTE>& bytes, std::size_t limit = 48) {
  std::ostringstream out;
  out << std::hex << std::uppercase;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    out << (bytes[i] < 16 ? "0" : "") << int{bytes[i]} << ' ';
  }
  if (bytes.size() > limit) {
    out << "... (" << std::dec << bytes.size() << " bytes)";
  }
  return out.str();
}

// ---- Glyph records
// -------------------------------------------------------------------------

DLFONTGLYPH glyph_of(WORD kind, WORD code, const char* face = "Serif") {
  DLFONTGLYPH g{};
  g.wFontKind = kind;
  g.wWeight = 400;
  g.wHeight = 24;
  g.wWidth = 12;
  std::strncpy(g.szFaceName, face, sizeof g.szFaceName);
  g.wCode = code;
  g.sAscent = 20;
  g.wCellWidth = 12;
  g.wCellHeight = 24;
  return g;
}

void give_bitmap(DLFONTGLYPH& g, const Bitmap& b) {
  g.wBitmapWidth = static_cast<WORD>(b.width);
  g.wBitmapHeight = static_cast<WORD>(b.height);
  g.pBitmap = b.bits.data();
}

class FontStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    pool_reset_for_tests();
    ASSERT_EQ(channel_setup(channel_, &status_, reinterpret_cast<PoolKey>(&channel_), kJobNumber, nullptr, nullptr),
              DL_OK);
  }
  void TearDown() override {
    winplat::testing::clear_faults();
    font_store_close(store_);
    channel_teardown(channel_);
  }

  void open(DWORD budget = kBudget, DWORD glyph_block = kPoolBlockSize) {
    ASSERT_EQ(font_store_open(store_, channel_, budget, glyph_block), DL_OK);
  }

  SHORT cache(DLFONTGLYPH g, WORD orientation = 0) { return font_cache(store_, g, orientation); }

  // The font and glyph the store holds for a glyph record (looked up as the
  // text operations do, from the prepared key).
  FontRecord* font_for(DLFONTGLYPH g, WORD orientation = 0) {
    prepare_font_key(g, orientation);
    return find_font(store_, make_font_key(g));
  }
  GlyphRecord* glyph_for(const DLFONTGLYPH& g, WORD orientation = 0) {
    return find_glyph(font_for(g, orientation), g.wCode);
  }

  int font_count() const {
    int count = 0;
    for (const FontRecord* head : store_.buckets) {
      for (const FontRecord* f = head; f != nullptr; f = f->next) {
        ++count;
      }
    }
    return count;
  }

  // Every byte of a glyph's run list, each block read from wherever it lives.
  std::vector<BYTE> stored_data(const GlyphRecord* glyph) {
    std::vector<BYTE> bytes;
    for (const DataBlock* block = glyph->data; block != nullptr; block = block->next) {
      BYTE* data = read_block(channel_, Store::Font, block);
      EXPECT_NE(data, nullptr) << "a block of the glyph could not be read back";
      if (data != nullptr) {
        bytes.insert(bytes.end(), data, data + block->length);
        free_block_copy(block, data);
      }
    }
    return bytes;
  }

  // The glyph's run list decodes to the bitmap turned by the rotation, and its
  // length and cost agree with the bytes.
  testing::AssertionResult codes_bitmap(const GlyphRecord* glyph, const Bitmap& b, WORD rotation) {
    if (glyph == nullptr) {
      return testing::AssertionFailure() << "no glyph record";
    }
    const std::vector<BYTE> data = stored_data(glyph);
    if (data.size() != glyph->data_length) {
      return testing::AssertionFailure() << "record says " << glyph->data_length << " bytes, list holds "
                                         << data.size();
    }
    if (glyph->cost != glyph_cost(glyph->data_length)) {
      return testing::AssertionFailure() << "cost " << glyph->cost << " for " << glyph->data_length << " bytes";
    }
    const bool quarter = rotation == 900 || rotation == 2700;
    const int width = quarter ? b.height : b.width;
    const int height = quarter ? b.width : b.height;
    // Runs are maximal: two runs of a row never touch.
    const qumoc::DecodedRuns runs = qumoc::decode_runs(data);
    for (const qumoc::RunRow& row : runs.rows) {
      for (std::size_t i = 1; i < row.runs.size(); ++i) {
        if (row.runs[i].x0 <= row.runs[i - 1].x1 + 1) {
          return testing::AssertionFailure() << "runs ending at " << row.runs[i - 1].x1 << " and starting at "
                                             << row.runs[i].x0 << " on row " << row.y << " touch";
        }
      }
    }
    const qumoc::RunRaster raster = qumoc::decode_runs_to_raster(data, width, height);
    if (!raster.ok()) {
      return testing::AssertionFailure() << "decoder: " << raster.problems.front().message << " at "
                                         << raster.problems.front().offset << " in " << show_bytes(data);
    }
    for (int row = 0; row < height; ++row) {
      for (int x = 0; x < width; ++x) {
        if (raster.test_dot(x, row) != turned_dot(b, rotation, x, row)) {
          return testing::AssertionFailure() << "dot (" << x << ", " << row << ") of the " << width << " x " << height
                                             << " image at rotation " << rotation << " differs";
        }
      }
    }
    return testing::AssertionSuccess();
  }

  // Nothing of a refused or failed call stayed behind.
  testing::AssertionResult holds_nothing() const {
    if (font_count() != 0 || store_.last_font_id != 0) {
      return testing::AssertionFailure() << font_count() << " fonts, last id " << store_.last_font_id;
    }
    if (pool_stats(store_.record_pool).live_allocations != 0 || pool_stats(store_.glyph_pool).live_allocations != 0) {
      return testing::AssertionFailure() << pool_stats(store_.record_pool).live_allocations << " records and "
                                         << pool_stats(store_.glyph_pool).live_allocations << " data blocks left";
    }
    if (pool_stats(channel_.general_pool).live_allocations != 0) {
      return testing::AssertionFailure() << "a coding buffer was not given back";
    }
    return testing::AssertionSuccess();
  }

  std::filesystem::path dsf_host_path() const { return root_.host_path_of(u"C:\\_qumoc\\dsf01A2F.tmp"); }

  winplat::testing::MachineRoot root_;
  SHORT status_ = DL_OK;
  Channel channel_{};
  FontStore store_{};
};

// ---- Keys and lookups
// ----------------------------------------------------------------------

TEST_F(FontStoreTest, KeysFindTheirFontAgainAndKeepDifferentFontsApart) {
  open();
  struct Case {
    const char* name;
    void (*change)(DLFONTGLYPH&);
    WORD orientation;
    bool same_font;
  };
  const Case cases[] = {
      {"the same key", [](DLFONTGLYPH&) {}, 0, true},
      // The back end fills these in itself, so what the caller left there does
      // not count.
      {"another orientation word", [](DLFONTGLYPH& g) { g.wOrientation = 3; }, 0, true},
      {"a font number with a face-named font", [](DLFONTGLYPH& g) { g.wFontNumber = 7; }, 0, true},
      {"another face", [](DLFONTGLYPH& g) { std::strcpy(g.szFaceName, "Sans"); }, 0, false},
      {"another height", [](DLFONTGLYPH& g) { g.wHeight = 25; }, 0, false},
      {"another angle", [](DLFONTGLYPH& g) { g.sAngle = 180; }, 0, false},
      {"another weight", [](DLFONTGLYPH& g) { g.wWeight = 700; }, 0, false},
      {"another font kind", [](DLFONTGLYPH& g) { g.wFontKind = DL_FONT_BY_NUMBER; }, 0, false},
      {"the page turned", [](DLFONTGLYPH&) {}, 1, false},
      // Same word sum, so the same hash bucket: the records must still be told
      // apart.
      {"height and width exchanged",
       [](DLFONTGLYPH& g) {
         g.wHeight = 12;
         g.wWidth = 24;
       },
       0, false},
  };
  const DLFONTGLYPH base = glyph_of(DL_FONT_BY_FACE, 'A');
  ASSERT_EQ(cache(base), DL_OK);
  const FontRecord* first = font_for(base);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->font_id, 1);
  EXPECT_EQ(first->cost, 4116u);

  WORD expected_fonts = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DLFONTGLYPH g = base;
    g.wCode = 'B';
    c.change(g);
    ASSERT_EQ(cache(g, c.orientation), DL_OK);
    const FontRecord* font = font_for(g, c.orientation);
    ASSERT_NE(font, nullptr);
    if (c.same_font) {
      EXPECT_EQ(font, first);
    } else {
      EXPECT_NE(font, first);
      EXPECT_EQ(font->font_id, ++expected_fonts);
    }
    // Whatever was added later, the first font's glyph is still found under its
    // own key.
    EXPECT_NE(glyph_for(base), nullptr);
  }
  EXPECT_EQ(font_count(), expected_fonts);
  EXPECT_EQ(store_.last_font_id, expected_fonts);
}

TEST_F(FontStoreTest, ResidentFontsIgnoreTheFaceAndKeepTheirNumber) {
  open();
  DLFONTGLYPH g = glyph_of(DL_FONT_RESIDENT, 0x8140, "Anything");
  g.wFontNumber = 3;
  ASSERT_EQ(cache(g), DL_OK);
  DLFONTGLYPH other_face = g;
  std::strcpy(other_face.szFaceName, "Else");
  other_face.wCode = 0x8141;
  ASSERT_EQ(cache(other_face), DL_OK);
  DLFONTGLYPH other_number = g;
  other_number.wFontNumber = 4;
  ASSERT_EQ(cache(other_number), DL_OK);

  EXPECT_EQ(font_count(), 2);
  const FontRecord* font = font_for(g);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->key.face_name[0], 0);
  EXPECT_EQ(font->key.words[kKeyFontNumber], 3);
  EXPECT_NE(find_glyph(font, 0x8141), nullptr);
}

TEST_F(FontStoreTest, AFaceNameOfAllThirtyTwoBytesIsTakenWhole) {
  open();
  DLFONTGLYPH g = glyph_of(DL_FONT_BY_FACE, 'A');
  std::memset(g.szFaceName, 'F',
              sizeof g.szFaceName);  // no terminator of its own
  g.wReserved = 0x4747;              // the bytes right after the name
  ASSERT_EQ(cache(g), DL_OK);
  const FontRecord* font = font_for(g);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(std::strlen(font->key.face_name), 32u);

  DLFONTGLYPH shorter = g;
  shorter.szFaceName[31] = 0;
  EXPECT_EQ(font_for(shorter), nullptr);
}

TEST_F(FontStoreTest, TheHashAddsTheKeyWordsInSixteenBitsAndTheFaceBytes) {
  FontKey key{};
  key.words[kKeyHeight] = 0xFFFF;
  key.words[kKeyWidth] = 3;  // the word sum wraps to 2
  std::strcpy(key.face_name, "\xC8Z");
  EXPECT_EQ(hash_font_key(key), (2 + 0xC8 + 'Z') % 257);
}

TEST_F(FontStoreTest, QueryAnswersForHeldGlyphsAndWritesTheCellWidthBack) {
  open();
  DLFONTGLYPH stored = glyph_of(DL_FONT_BY_FACE, 'A');
  stored.wCellWidth = 17;
  ASSERT_EQ(cache(stored, 2), DL_OK);

  DLFONTGLYPH query = glyph_of(DL_FONT_BY_FACE, 'A');
  query.wFontNumber = 9;
  query.wOrientation = 0;
  query.wCellWidth = 0;
  EXPECT_TRUE(font_query(store_, query, 2));
  EXPECT_EQ(query.wCellWidth, 17);
  EXPECT_EQ(query.wOrientation, 2);  // the key as the back end used it
  EXPECT_EQ(query.wFontNumber, 0);

  struct Case {
    const char* name;
    WORD code;
    const char* face;
    WORD orientation;
  };
  for (const Case& c : {Case{"an unknown code of a known font", 'B', "Serif", 2},
                        Case{"an unknown font", 'A', "Sans", 2}, Case{"another page turn", 'A', "Serif", 0}}) {
    SCOPED_TRACE(c.name);
    DLFONTGLYPH q = glyph_of(DL_FONT_BY_FACE, c.code, c.face);
    q.wCellWidth = 99;
    EXPECT_FALSE(font_query(store_, q, c.orientation));
    EXPECT_EQ(q.wCellWidth, 99);
  }

  status_ = DL_ERR_WRITE;  // a failed context answers nothing
  DLFONTGLYPH q = glyph_of(DL_FONT_BY_FACE, 'A');
  EXPECT_FALSE(font_query(store_, q, 2));
}

TEST_F(FontStoreTest, ACodeStoredTwiceIsFoundInItsNewerRecord) {
  open();
  DLFONTGLYPH g = glyph_of(DL_FONT_RESIDENT, 'A');
  g.wCellWidth = 10;
  ASSERT_EQ(cache(g), DL_OK);
  g.wCellWidth = 11;
  ASSERT_EQ(cache(g), DL_OK);
  // A code 1,024 higher shares the bucket and must not be taken for it.
  g.wCode = 'A' + kGlyphBuckets;
  g.wCellWidth = 12;
  ASSERT_EQ(cache(g), DL_OK);

  const FontRecord* font = font_for(g);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(find_glyph(font, 'A')->cell_width, 11);
  EXPECT_EQ(find_glyph(font, 'A' + kGlyphBuckets)->cell_width, 12);
  int records = 0;
  for (const GlyphRecord* r = font->glyphs[int{'A'}]; r != nullptr; r = r->next) {
    ++records;
  }
  EXPECT_EQ(records, 3);
}

// ---- Rotation, reference points and the caller's record
// ------------------------------------

TEST(FontRotation, PageTurnPlusRightAngledEscapement) {
  struct Case {
    WORD orientation;
    SHORT angle;
    WORD rotation;
  };
  const Case cases[] = {
      // clang-format off
      {0, 0, 0},   {1, 0, 900},   {2, 0, 1800},   {3, 0, 2700},
      {0, 90, 900}, {3, 90, 0},   {3, 270, 1800}, {2, 180, 0},
      {1, 45, 900},    // an angle that is no multiple of 90 is left out
      {0, -90, 2700},  // angles outside 0..359 are taken modulo 360
      {3, 450, 0},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << ", angle " << c.angle);
    EXPECT_EQ(font_rotation(c.orientation, c.angle), c.rotation);
  }
}

TEST_F(FontStoreTest, ReferencePointFollowsTheFontRotation) {
  open();
  struct Case {
    WORD kind;
    WORD orientation;
    SHORT reference_x;
    SHORT reference_y;
  };
  // Resident: offset (2, -10), cell 20 x 30. Bitmap fonts: offset (3, 5),
  // ascent 20, so the bitmap's top lies 15 below the cell top; bitmap 16 x 8.
  const Case cases[] = {
      {DL_FONT_RESIDENT, 0, 2, -10}, {DL_FONT_RESIDENT, 1, 21, -10}, {DL_FONT_RESIDENT, 2, 21, 19},
      {DL_FONT_RESIDENT, 3, 2, 19},  {DL_FONT_BY_FACE, 0, 3, 15},    {DL_FONT_BY_FACE, 1, 18, 15},
      {DL_FONT_BY_FACE, 2, 18, 22},  {DL_FONT_BY_NUMBER, 3, 3, 22},
  };
  const Bitmap b = random_glyph(16, 8, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", orientation " << c.orientation);
    DLFONTGLYPH g = glyph_of(c.kind, static_cast<WORD>('a' + c.orientation));
    if (c.kind == DL_FONT_RESIDENT) {
      g.sOffsetX = 2;
      g.sOffsetY = -10;
      g.wCellWidth = 20;
      g.wCellHeight = 30;
    } else {
      g.sOffsetX = 3;
      g.sOffsetY = 5;
      give_bitmap(g, b);
    }
    ASSERT_EQ(cache(g, c.orientation), DL_OK);
    const GlyphRecord* glyph = glyph_for(g, c.orientation);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->reference_x, c.reference_x);
    EXPECT_EQ(glyph->reference_y, c.reference_y);
    EXPECT_EQ(glyph->marker, 1);
    EXPECT_EQ(glyph->generation, 0);
    if (c.kind == DL_FONT_RESIDENT) {
      EXPECT_EQ(glyph->cost, 36u);
      EXPECT_EQ(glyph->bitmap_width, 0);
      EXPECT_EQ(glyph->data, nullptr);
    } else {
      EXPECT_TRUE(codes_bitmap(glyph, b, static_cast<WORD>(c.orientation * 900)));
    }
  }
}

TEST_F(FontStoreTest, QuarterAnglesGetTheirBitmapSizesExchangedBack) {
  open();
  // At 90 degrees the driver gives the sizes exchanged: 13 "wide", 16 "high",
  // for a bitmap of 13 rows of 16 dots.
  const Bitmap b = random_glyph(16, 13, 9);
  DLFONTGLYPH g = glyph_of(DL_FONT_BY_NUMBER, 0x3042);
  g.sAngle = 90;
  g.wBitmapWidth = 13;
  g.wBitmapHeight = 16;
  g.pBitmap = b.bits.data();
  g.wBoldWidening = 2;
  ASSERT_EQ(font_cache(store_, g, 0), DL_OK);

  EXPECT_EQ(g.wBitmapWidth, 16);  // the exchange stays in the caller's record
  EXPECT_EQ(g.wBitmapHeight, 13);
  g.wBitmapWidth = 13;
  g.wBitmapHeight = 16;
  const FontRecord* font = font_for(g);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->rotation, 900);
  const GlyphRecord* glyph = find_glyph(font, 0x3042);
  ASSERT_NE(glyph, nullptr);
  EXPECT_EQ(glyph->bitmap_width, 13);  // as given, for the download
  EXPECT_EQ(glyph->bitmap_height, 16);
  EXPECT_EQ(glyph->bold_widening, 2);
  EXPECT_TRUE(codes_bitmap(glyph, b, 0));  // the page is not turned: coded as it lies
}

// ---- Glyph coding
// --------------------------------------------------------------------------

TEST_F(FontStoreTest, GlyphsDecodeBackToTheirBitmapsTurnedByThePage) {
  open();
  const std::pair<int, int> sizes[] = {{8, 1}, {8, 9}, {16, 24}, {24, 17}, {64, 40}, {40, 130}, {200, 64}};
  WORD code = 1;
  for (WORD orientation = 0; orientation < 4; ++orientation) {
    for (auto [width, height] : sizes) {
      SCOPED_TRACE(testing::Message() << width << " x " << height << ", orientation " << orientation);
      const Bitmap b = random_glyph(width, height, code);
      DLFONTGLYPH g = glyph_of(DL_FONT_BY_FACE, code++);
      give_bitmap(g, b);
      ASSERT_EQ(cache(g, orientation), DL_OK);
      EXPECT_TRUE(codes_bitmap(glyph_for(g, orientation), b, static_cast<WORD>(orientation * 900)));
    }
  }
}

TEST_F(FontStoreTest, CodedBytesOfSmallGlyphs) {
  open();
  // All zero: the empty first run, then one skip for the other two rows.
  Bitmap blank(16, 3);
  DLFONTGLYPH g = glyph_of(DL_FONT_BY_FACE, 'z');
  give_bitmap(g, blank);
  ASSERT_EQ(cache(g), DL_OK);
  EXPECT_EQ(stored_data(glyph_for(g)), (std::vector<BYTE>{0x00, 0x00, 0x40, 0x20, 0x41}));

  // Page turned by 90 degrees, 16 columns by 24 rows: 16 coded rows, the first
  // being source column 15, here inked in rows 2 to 5; then 15 empty rows.
  Bitmap column(16, 24);
  for (int y = 2; y <= 5; ++y) {
    column.set(15, y);
  }
  DLFONTGLYPH turned = glyph_of(DL_FONT_BY_FACE, 'c');
  give_bitmap(turned, column);
  ASSERT_EQ(cache(turned, 1), DL_OK);
  const GlyphRecord* glyph = glyph_for(turned, 1);
  EXPECT_EQ(stored_data(glyph), (std::vector<BYTE>{0x02, 0x00, 0x44, 0x20, 0x4E}));
  EXPECT_EQ(glyph->cost, 36u + 8u);
  EXPECT_TRUE(codes_bitmap(glyph, column, 900));
}

// A width of part of a byte: rows are still whole bytes, and every bit of them is a
// column, the unused low bits of each row's last byte included.
TEST_F(FontStoreTest, CodedBytesOfAGlyphWhoseWidthIsNotAWholeNumberOfBytes) {
  open();
  // 12 x 3: a full row, dots 9 to 11, dot 0.
  const BYTE bits[] = {0xFF, 0xF0, 0x00, 0x70, 0x80, 0x00};
  struct Case {
    WORD orientation;
    std::vector<BYTE> coded;
  };
  const Case cases[] = {
      {0, {0x00, 0x00, 0x4C, 0x09, 0x43, 0x29, 0x41}},
      // 16 coded rows, from source column 15: four empty rows of the unused bits first.
      {1, {0x00, 0x00, 0x40, 0x20, 0x42, 0x00, 0x42, 0x40, 0x40, 0x00, 0x41, 0x40, 0x40,
           0x40, 0x40, 0x40, 0x40, 0x40, 0x00, 0x01, 0x02, 0x41}},
      // Read backwards from the row's 16th bit, so the unused bits come first.
      {2, {0x0F, 0x00, 0x41, 0x2B, 0x43, 0x00, 0x4C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "orientation " << c.orientation);
    DLFONTGLYPH g = glyph_of(DL_FONT_BY_FACE, static_cast<WORD>('a' + c.orientation));
    g.wBitmapWidth = 12;
    g.wBitmapHeight = 3;
    g.pBitmap = bits;
    ASSERT_EQ(cache(g, c.orientation), DL_OK);
    const GlyphRecord* glyph = glyph_for(g, c.orientation);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(stored_data(glyph), c.coded);
    EXPECT_EQ(glyph->data_length, c.coded.size());
    EXPECT_EQ(glyph->bitmap_width, 12);  // as given, for the download
    EXPECT_EQ(glyph->bitmap_height, 3);
  }
}

TEST_F(FontStoreTest, EmptyBitmapsAreStoredWithoutData) {
  open();
  for (auto [width, height] : {std::pair{0, 20}, std::pair{16, 0}}) {
    SCOPED_TRACE(testing::Message() << width << " x " << height);
    DLFONTGLYPH g = glyph_of(DL_FONT_BY_FACE, static_cast<WORD>(width + height));
    g.wBitmapWidth = static_cast<WORD>(width);
    g.wBitmapHeight = static_cast<WORD>(height);
    g.pBitmap = nullptr;
    ASSERT_EQ(cache(g), DL_OK);
    const GlyphRecord* glyph = glyph_for(g);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->data, nullptr);
    EXPECT_EQ(glyph->data_length, 0u);
    EXPECT_EQ(glyph->cost, 36u);
  }
}

// ---- Marked fonts and refused glyphs
// -------------------------------------------------------

TEST_F(FontStoreTest, AGlyphAboveAThirdOfTheBudgetMarksItsFont) {
  const Bitmap b = random_glyph(16, 16, 3);
  DLFONTGLYPH g = glyph_of(DL_FONT_BY_FACE, 'M');
  give_bitmap(g, b);
  open();
  ASSERT_EQ(cache(g), DL_OK);
  const DWORD cost = glyph_for(g)->cost;
  EXPECT_EQ(cost, 36 + (glyph_for(g)->data_length + 3) / 4 * 4);
  font_store_close(store_);

  struct Case {
    DWORD budget;
    bool marked;
  };
  for (const Case& c : {Case{3 * cost + 2, false}, Case{3 * cost, false}, Case{3 * cost - 1, true}}) {
    SCOPED_TRACE(testing::Message() << "budget " << c.budget << " for a glyph of cost " << cost);
    open(c.budget);
    DLFONTGLYPH small = g;
    ASSERT_EQ(cache(small), DL_OK);
    EXPECT_EQ(font_for(g)->marked_for_images, c.marked ? 1 : 0);
    font_store_close(store_);
  }
}

TEST_F(FontStoreTest, LargeGlyphsMarkAFaceFontAndAreRefusedForANumberedFont) {
  open(0xFFFFFFFF);
  // A small glyph leaves the font unmarked; half-inked noise of 1,024 x 512
  // codes to far more than 65,535 bytes.
  const Bitmap small = random_glyph(32, 32, 1);
  const Bitmap large = random_glyph(1024, 512, 2, 50);

  DLFONTGLYPH face = glyph_of(DL_FONT_BY_FACE, 'a');
  give_bitmap(face, small);
  ASSERT_EQ(cache(face), DL_OK);
  EXPECT_EQ(font_for(face)->marked_for_images, 0);
  face.wCode = 'b';
  give_bitmap(face, large);
  ASSERT_EQ(cache(face), DL_OK);
  const GlyphRecord* big = glyph_for(face);
  ASSERT_NE(big, nullptr);
  EXPECT_GT(big->data_length, kMaxDownloadedGlyphData);
  EXPECT_EQ(font_for(face)->marked_for_images, 1);
  EXPECT_TRUE(codes_bitmap(big, large, 0));  // kept whole: its text is drawn from it as images

  // The same glyph in a font downloaded by number could never be downloaded in
  // one piece.
  const int live_before = pool_stats(store_.glyph_pool).live_allocations;
  DLFONTGLYPH numbered = glyph_of(DL_FONT_BY_NUMBER, 'b', "Mincho");
  give_bitmap(numbered, large);
  EXPECT_EQ(cache(numbered), DL_ERR_PARAM);
  EXPECT_EQ(status_, DL_OK);  // the job goes on
  EXPECT_EQ(font_for(numbered), nullptr);
  EXPECT_EQ(store_.last_font_id, 1);
  EXPECT_EQ(pool_stats(store_.glyph_pool).live_allocations, live_before);
  // A glyph of that font that fits is still taken, under the next id.
  give_bitmap(numbered, small);
  ASSERT_EQ(cache(numbered), DL_OK);
  EXPECT_EQ(font_for(numbered)->font_id, 2);
}

TEST_F(FontStoreTest, GlyphsThatCannotBeCodedOrReadAreRefusedWithNothingStored) {
  open();
  Bitmap wide(16392, 1);  // one run longer than a run length can say
  std::memset(wide.bits.data(), 0xFF, wide.bits.size());
  Bitmap late = random_glyph(16392, 6, 5,
                             50);  // the same, after more than a buffer of runs
  std::memset(&late.bits[5 * static_cast<std::size_t>(late.row_bytes())], 0xFF, late.row_bytes());
  Bitmap deep(8, 40000);  // its first inked row lies beyond a 16-bit row
  deep.set(0, 39999);
  Bitmap plain(16, 4);

  struct Case {
    const char* name;
    WORD kind;
    const BYTE* bits;
    WORD width;
    WORD height;
    WORD orientation;
  };
  const Case cases[] = {
      {"a run too long", DL_FONT_BY_FACE, wide.bits.data(), 16392, 1, 0},
      {"a run too long after blocks were stored", DL_FONT_BY_FACE, late.bits.data(), 16392, 6, 0},
      {"a row too far down", DL_FONT_BY_FACE, deep.bits.data(), 8, 40000, 0},
      {"no bitmap", DL_FONT_BY_NUMBER, nullptr, 16, 4, 0},
      {"an unknown font kind", 3, plain.bits.data(), 16, 4, 0},
      {"an orientation beyond 270 degrees", DL_FONT_BY_FACE, plain.bits.data(), 16, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DLFONTGLYPH g = glyph_of(c.kind, 'x');
    g.pBitmap = c.bits;
    g.wBitmapWidth = c.width;
    g.wBitmapHeight = c.height;
    EXPECT_EQ(font_cache(store_, g, c.orientation), DL_ERR_PARAM);
    EXPECT_EQ(status_, DL_OK);
    EXPECT_TRUE(holds_nothing());
  }
}

TEST_F(FontStoreTest, AFailedOrClosedStoreTakesNoGlyph) {
  DLFONTGLYPH g = glyph_of(DL_FONT_RESIDENT, 'A');
  EXPECT_EQ(cache(g), DL_ERR_PARAM);  // never opened
  open();
  status_ = DL_ERR_WRITE;
  EXPECT_EQ(cache(g), DL_ERR_WRITE);
  EXPECT_TRUE(holds_nothing());
  status_ = DL_OK;
  font_store_close(store_);
  EXPECT_EQ(cache(g), DL_ERR_PARAM);
  EXPECT_EQ(status_, DL_OK);
}

TEST_F(FontStoreTest, AStoreOutOfFontIdsRefusesANewFont) {
  open();
  DLFONTGLYPH g = glyph_of(DL_FONT_RESIDENT, 'A');
  ASSERT_EQ(cache(g), DL_OK);
  store_.last_font_id = 0xFFFF;
  DLFONTGLYPH other = glyph_of(DL_FONT_RESIDENT, 'A', "");
  other.wFontNumber = 2;
  EXPECT_EQ(cache(other), DL_ERR_NOMEM);
  EXPECT_EQ(status_, DL_ERR_NOMEM);
  EXPECT_EQ(font_count(), 1);
}

// ---- Spill to the dsf file
// -----------------------------------------------------------------

TEST_F(FontStoreTest, GlyphDataBeyondTheGlyphPoolGoesToTheSpillFileAndReadsBack) {
  // The same glyphs in a store whose pool holds them and in one whose pool
  // holds almost nothing must give the same run lists.
  FontStore roomy{};
  ASSERT_EQ(font_store_open(roomy, channel_, kBudget), DL_OK);
  open(kBudget, kSmallBlock);

  std::vector<Bitmap> bitmaps;
  for (unsigned i = 0; i < 12; ++i) {
    bitmaps.push_back(random_glyph(48 + 8 * static_cast<int>(i), 40 + static_cast<int>(i) * 9, i, 30));
  }
  bitmaps.push_back(random_glyph(400, 300, 77, 50));  // several full coder buffers
  int spilled = 0;
  int in_memory = 0;
  for (std::size_t i = 0; i < bitmaps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "glyph " << i);
    DLFONTGLYPH g = glyph_of(DL_FONT_BY_FACE, static_cast<WORD>(i));
    give_bitmap(g, bitmaps[i]);
    DLFONTGLYPH copy = g;
    ASSERT_EQ(font_cache(roomy, copy, 1), DL_OK);
    ASSERT_EQ(cache(g, 1), DL_OK);
    const GlyphRecord* glyph = glyph_for(g, 1);
    prepare_font_key(g, 1);
    const GlyphRecord* reference = find_glyph(find_font(roomy, make_font_key(g)), g.wCode);
    ASSERT_NE(reference, nullptr);
    EXPECT_TRUE(codes_bitmap(glyph, bitmaps[i], 900));
    EXPECT_EQ(stored_data(glyph), stored_data(reference));
    for (const DataBlock* block = glyph->data; block != nullptr; block = block->next) {
      ++(block->in_file != 0 ? spilled : in_memory);
    }
  }
  EXPECT_GT(spilled, 0);
  EXPECT_GT(in_memory, 0);  // later, shorter blocks still find room in the pool
  EXPECT_LE(pool_stats(store_.glyph_pool).blocks, static_cast<int>(kDataPoolBlockLimit));
  EXPECT_TRUE(std::filesystem::exists(dsf_host_path()));

  font_store_close(store_);
  EXPECT_FALSE(std::filesystem::exists(dsf_host_path()));
  EXPECT_EQ(channel_.font_spill.handle, INVALID_HANDLE_VALUE);
  font_store_close(roomy);
}

TEST_F(FontStoreTest, SpilledGlyphDataGoesIntoTheGlyphDownload) {
  open(kBudget, kTinyBlock);
  const Bitmap b = random_glyph(64, 48, 11);
  DLFONTGLYPH g = glyph_of(DL_FONT_BY_FACE, 0x41);
  give_bitmap(g, b);
  ASSERT_EQ(cache(g), DL_OK);
  const GlyphRecord* glyph = glyph_for(g);
  ASSERT_NE(glyph->data, nullptr);
  ASSERT_EQ(glyph->data->in_file, 1);
  const std::vector<BYTE> data = stored_data(glyph);

  int printer = 0;  // never written to: the command area is only looked at
  ASSERT_EQ(channel_open(channel_, ChannelMode::Direct, &printer), DL_OK);
  const GlyphDownload download{glyph->code,       glyph->reference_x, glyph->reference_y,  glyph->ascent,
                               glyph->cell_width, glyph->cell_height, glyph->bitmap_width, glyph->bitmap_height};
  ASSERT_EQ(write_download_glyph(channel_, download, glyph->data), DL_OK);
  ASSERT_EQ(channel_.command_length, 20 + data.size());
  EXPECT_EQ(channel_.buffer[0], 0x62);
  EXPECT_EQ(channel_.buffer[1], 1);
  EXPECT_EQ((channel_.buffer[4] << 8) | channel_.buffer[5], static_cast<int>(data.size()));
  EXPECT_EQ(std::vector<BYTE>(channel_.buffer + 20, channel_.buffer + 20 + data.size()), data);

  // A read-back that fails stops the download with status 5; the stored glyph
  // is untouched.
  channel_.command_length = 0;
  winplat::testing::fail_nth_call(Fault::ReadFile, 1);
  EXPECT_EQ(write_download_glyph(channel_, download, glyph->data), DL_ERR_WRITE);
  winplat::testing::clear_faults();
  EXPECT_EQ(stored_data(glyph), data);
}

// ---- Injected faults
// -----------------------------------------------------------------------

// Runs the caching of a glyph with the nth call of a kind failing, n = 1, 2,
// ... until a run no longer reaches the failing call; every run must either
// store the glyph whole or fail with the expected status and nothing stored.
class FontStoreFaultTest : public FontStoreTest {
 protected:
  void sweep(Fault kind, DWORD glyph_block, SHORT expected_failure) {
    const Bitmap b = random_glyph(200, 160, 21, 45);  // several coder buffers' worth
    int failures = 0;
    for (unsigned n = 1;; ++n) {
      SCOPED_TRACE(testing::Message() << "call " << n << " fails");
      // Every run starts from nothing, so each one makes the same platform
      // calls.
      font_store_close(store_);
      channel_teardown(channel_);
      ASSERT_FALSE(std::filesystem::exists(dsf_host_path()));
      ASSERT_EQ(channel_setup(channel_, &status_, reinterpret_cast<PoolKey>(&channel_), kJobNumber, nullptr, nullptr),
                DL_OK);
      open(kBudget, glyph_block);

      DLFONTGLYPH g = glyph_of(DL_FONT_BY_FACE, 'F');
      give_bitmap(g, b);
      winplat::testing::clear_faults();
      winplat::testing::fail_nth_call(kind, n);
      const SHORT result = font_cache(store_, g, 3);
      const bool reached = winplat::testing::call_count(kind) >= n;
      winplat::testing::clear_faults();

      if (result == DL_OK) {
        EXPECT_TRUE(codes_bitmap(glyph_for(g, 3), b, 2700));
      } else {
        ++failures;
        EXPECT_EQ(result, expected_failure);
        EXPECT_EQ(status_, expected_failure);
        EXPECT_TRUE(holds_nothing());
        EXPECT_EQ(g.wBitmapWidth, 200);  // nothing written back either
      }
      if (!reached) {
        EXPECT_EQ(result, DL_OK);
        break;
      }
      ASSERT_LT(n, 200u) << "the sweep does not end";
    }
    EXPECT_GT(failures, 0) << "no call of that kind could be made to fail";
  }
};

TEST_F(FontStoreFaultTest, GlobalAllocFailuresGiveStatusThree) {
  // The glyph-data pool failing to grow sends the data to the spill file
  // instead, which is no failure; the record pool and the coding buffers
  // failing are.
  sweep(Fault::GlobalAlloc, kPoolBlockSize, DL_ERR_NOMEM);
}

TEST_F(FontStoreFaultTest, SpillFileThatCannotBeCreatedGivesStatusFive) {
  sweep(Fault::CreateFile, kTinyBlock, DL_ERR_WRITE);
}

TEST_F(FontStoreFaultTest, SpillWritesThatFailGiveStatusFive) { sweep(Fault::WriteFile, kTinyBlock, DL_ERR_WRITE); }

// ---- Open, close and flush
// -----------------------------------------------------------------

TEST_F(FontStoreTest, CloseReleasesEverythingAndAReopenedStoreStartsAgain) {
  const int descriptors_before = pool_descriptors_in_use();
  open(kBudget, kTinyBlock);
  EXPECT_EQ(store_.generation, 1);
  EXPECT_EQ(store_.font_budget, kBudget);
  const Bitmap b = random_glyph(64, 64, 4);
  DLFONTGLYPH g = glyph_of(DL_FONT_BY_FACE, 'A');
  give_bitmap(g, b);
  ASSERT_EQ(cache(g), DL_OK);
  DLFONTGLYPH other = glyph_of(DL_FONT_BY_FACE, 'A', "Sans");
  ASSERT_EQ(cache(other), DL_OK);
  ASSERT_TRUE(std::filesystem::exists(dsf_host_path()));

  EXPECT_EQ(font_store_close(store_), DL_OK);
  EXPECT_EQ(store_.open, 0);
  EXPECT_EQ(pool_descriptors_in_use(), descriptors_before);
  EXPECT_FALSE(std::filesystem::exists(dsf_host_path()));
  DLFONTGLYPH q = g;
  EXPECT_FALSE(font_query(store_, q, 0));

  open();
  ASSERT_EQ(cache(other), DL_OK);
  EXPECT_EQ(font_for(other)->font_id, 1);
  EXPECT_EQ(font_for(g), nullptr);
}

TEST_F(FontStoreTest, OpeningAnOpenStoreKeepsItsGlyphs) {
  open();
  DLFONTGLYPH g = glyph_of(DL_FONT_RESIDENT, 'A');
  ASSERT_EQ(cache(g), DL_OK);
  const int descriptors = pool_descriptors_in_use();
  EXPECT_EQ(font_store_open(store_, channel_, kBudget), DL_OK);
  EXPECT_NE(glyph_for(g), nullptr);
  EXPECT_EQ(pool_descriptors_in_use(), descriptors);
}

TEST_F(FontStoreTest, FlushEmptiesTheStoreAndKeepsItsBudget) {
  open(5000, kTinyBlock);
  const Bitmap b = random_glyph(32, 32, 8);
  DLFONTGLYPH g = glyph_of(DL_FONT_BY_FACE, 'A');
  give_bitmap(g, b);
  ASSERT_EQ(cache(g), DL_OK);
  store_.generation = 7;
  store_.memory_in_use = 1234;

  EXPECT_EQ(font_store_flush(store_), DL_OK);
  EXPECT_EQ(store_.open, 1);
  EXPECT_EQ(font_count(), 0);
  EXPECT_EQ(store_.generation, 1);
  EXPECT_EQ(store_.memory_in_use, 0u);
  EXPECT_EQ(store_.font_budget, 5000u);
  EXPECT_FALSE(std::filesystem::exists(dsf_host_path()));
  ASSERT_EQ(cache(g), DL_OK);
  EXPECT_EQ(font_for(g)->font_id, 1);
  EXPECT_TRUE(std::filesystem::exists(dsf_host_path()));  // same small glyph pool
}

TEST_F(FontStoreTest, OpenDoesNothingInAFailedContextOrWithoutPoolDescriptors) {
  status_ = DL_ERR_WRITE;
  EXPECT_EQ(font_store_open(store_, channel_, kBudget), DL_ERR_WRITE);
  EXPECT_EQ(store_.open, 0);
  status_ = DL_OK;

  // With no descriptor free, and with one (the record pool's, but not the glyph
  // pool's).
  for (int free_descriptors : {0, 1}) {
    SCOPED_TRACE(testing::Message() << free_descriptors << " descriptors free");
    std::vector<int> owners(kPoolTableSize);
    int taken = 0;
    while (pool_descriptors_in_use() < kPoolTableSize - free_descriptors) {
      ASSERT_TRUE(pool_register(reinterpret_cast<PoolKey>(&owners[taken++]), 0, 0));
    }
    EXPECT_EQ(font_store_open(store_, channel_, kBudget), DL_ERR_NOMEM);
    EXPECT_EQ(status_, DL_ERR_NOMEM);
    EXPECT_EQ(store_.open, 0);
    EXPECT_EQ(pool_descriptors_in_use(), kPoolTableSize - free_descriptors);
    for (int i = 0; i < taken; ++i) {
      pool_release(reinterpret_cast<PoolKey>(&owners[i]));
    }
    status_ = DL_OK;
  }
}

// ---- Generations and the font budget
// -------------------------------------------------------

TEST_F(FontStoreTest, GenerationWrapForgetsEveryDownload) {
  open();
  DLFONTGLYPH a = glyph_of(DL_FONT_RESIDENT, 'A');
  DLFONTGLYPH b = glyph_of(DL_FONT_BY_FACE, 'B');
  ASSERT_EQ(cache(a), DL_OK);
  ASSERT_EQ(cache(b), DL_OK);
  for (FontRecord* f : {font_for(a), font_for(b)}) {
    f->generation = 0xFFFF;
  }
  glyph_for(a)->generation = 0xFFFF;
  glyph_for(b)->generation = 0xFFFE;

  store_.generation = 0xFFFE;
  advance_font_generation(store_);
  EXPECT_EQ(store_.generation, 0xFFFF);
  EXPECT_EQ(glyph_for(a)->generation,
            0xFFFF);  // nothing forgotten before the wrap

  advance_font_generation(store_);
  EXPECT_EQ(store_.generation, 1);
  EXPECT_EQ(font_for(a)->generation, 0);
  EXPECT_EQ(font_for(b)->generation, 0);
  EXPECT_EQ(glyph_for(a)->generation, 0);
  EXPECT_EQ(glyph_for(b)->generation, 0);
}

TEST_F(FontStoreTest, TheFontBudgetEmptiesThePrinterFontCacheWhenReached) {
  open(10000);
  int printer = 0;
  ASSERT_EQ(channel_open(channel_, ChannelMode::Direct, &printer), DL_OK);

  FontCacheCheck check{};
  ASSERT_EQ(charge_font_cost(store_, kFontRecordCost, check), DL_OK);
  EXPECT_EQ(check, FontCacheCheck::Fits);
  ASSERT_EQ(charge_font_cost(store_, 5883, check), DL_OK);  // 9,999: still below
  EXPECT_EQ(check, FontCacheCheck::Fits);
  EXPECT_EQ(store_.memory_in_use, 9999u);
  EXPECT_EQ(channel_.command_length, 0u);

  ASSERT_EQ(charge_font_cost(store_, 1, check), DL_OK);  // reaches the budget
  EXPECT_EQ(check, FontCacheCheck::Emptied);
  EXPECT_EQ(store_.memory_in_use, 1u);
  EXPECT_EQ(store_.generation, 2);
  ASSERT_EQ(channel_.command_length, 4u);
  EXPECT_EQ(std::vector<BYTE>(channel_.buffer, channel_.buffer + 4), (std::vector<BYTE>{0x60, 0x00, 0x00, 0x01}));
}

}  // namespace
}  // namespace pdl
