// The engine's fonts, strings and glyphs: the font table, metrics, the notional-to-device
// transform, glyph bits against FreeType's own monochrome rendering, outlines, string positions
// and their enumeration in batches, device fonts and the glyph fault.
#include "fixtures/glyph_fixture.h"
#include "platform/platform_test_support.h"

#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/fonts.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using winplat::testing::EngineFont;
using winplat::testing::EngineString;
using winplat::testing::FontSpec;
using winplat::testing::StringSpec;

// Builds a StringSpec from just the text and the pen origin; every other field keeps its default.
StringSpec Text(std::u16string text, POINTL origin = {0, 0}) {
  StringSpec spec;
  spec.text = std::move(text);
  spec.origin = origin;
  return spec;
}

// TearDown expects no fonts or strings left, so every EngineFont and EngineString a test makes
// must be gone by the end of the test body.
EngineFont MakeFont(const FontSpec& spec) { return EngineFont(winplat::testing::create_font(spec)); }
EngineString MakeString(const EngineFont& font, const StringSpec& spec) {
  return EngineString(winplat::testing::create_string(font.get(), spec));
}

// dpwszFaceName is a byte offset from the start of the IFIMETRICS to a NUL-terminated UTF-16 name.
// The offset is added to a byte pointer, and the string is then read up to the NUL.
std::u16string FaceName(const IFIMETRICS* ifi) {
  return std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFaceName));
}
std::u16string FamilyName(const IFIMETRICS* ifi) {
  return std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszFamilyName));
}

// Asks for exactly one glyph; any count but 1 counts as failure and gives nullptr, otherwise the
// engine's own GLYPHDATA record.
GLYPHDATA* GetGlyph(FONTOBJ* font, ULONG mode, HGLYPH glyph) {
  PVOID data = nullptr;
  if (FONTOBJ_cGetGlyphs(font, mode, 1, &glyph, &data) != 1) return nullptr;
  return static_cast<GLYPHDATA*>(data);
}

// Rows of a GLYPHBITS as bytes, (cx + 7) / 8 a row.
std::vector<BYTE> Rows(const GLYPHBITS* bits) {
  // For example, cx 16 and cy 18 give 2 bytes a row and 36 bytes in all; a 1-dot-wide glyph still
  // takes one byte a row.
  const std::size_t size = static_cast<std::size_t>((bits->sizlBitmap.cx + 7) / 8) * bits->sizlBitmap.cy;
  return std::vector<BYTE>(bits->aj, bits->aj + size);
}

// The rows are laid out top to bottom, each padded to whole bytes, and the most significant bit is
// the leftmost column. With width 18 (3 bytes a row), row 1 column 9 is byte 4, shifted right by
// 6.
bool Bit(const std::vector<BYTE>& rows, LONG width, LONG row, LONG column) {
  return (rows[static_cast<std::size_t>(row * ((width + 7) / 8) + column / 8)] >> (7 - column % 8)) & 1;
}

// A GLYPHBITS against the monochrome bitmap FreeType renders in `slot`: origin, size and every dot.
void ExpectDotsOf(const GLYPHBITS* bits, const FT_GlyphSlot slot) {
  ASSERT_NE(bits, nullptr);
  // ptlOrigin is the offset from the pen to the bitmap's top-left with y growing down the page,
  // while FreeType's bitmap_top grows upward; hence the negation.
  EXPECT_EQ(bits->ptlOrigin.x, slot->bitmap_left);
  EXPECT_EQ(bits->ptlOrigin.y, -slot->bitmap_top);
  // The sizes are ASSERTed so that the loop below never reads past either bitmap.
  ASSERT_EQ(bits->sizlBitmap.cx, static_cast<LONG>(slot->bitmap.width));
  ASSERT_EQ(bits->sizlBitmap.cy, static_cast<LONG>(slot->bitmap.rows));
  const std::vector<BYTE> rows = Rows(bits);
  for (LONG r = 0; r < bits->sizlBitmap.cy; ++r) {
    for (LONG x = 0; x < bits->sizlBitmap.cx; ++x) {
      // FreeType's rows are pitch bytes apart, and the pitch can exceed the (cx + 7) / 8 bytes the
      // engine packs a row into, so each side is indexed by its own row stride.
      const bool want = (slot->bitmap.buffer[r * slot->bitmap.pitch + x / 8] >> (7 - x % 8)) & 1;
      ASSERT_EQ(Bit(rows, bits->sizlBitmap.cx, r, x), want) << "row " << r << " column " << x;
    }
  }
}

// The DejaVu face FreeType opens itself, for the facts and renderings the engine must match.
class FreeTypeFace {
 public:
  // Failures are EXPECTs, so the object is still built; face_ then stays null and the destructor
  // skips FT_Done_Face.
  explicit FreeTypeFace(const std::filesystem::path& file) {
    EXPECT_EQ(FT_Init_FreeType(&library_), 0);
    EXPECT_EQ(FT_New_Face(library_, file.string().c_str(), 0, &face_), 0) << file;
  }
  ~FreeTypeFace() {
    if (face_ != nullptr) FT_Done_Face(face_);
    // The library is released after the face that belongs to it.
    FT_Done_FreeType(library_);
  }
  FT_Face operator->() const { return face_; }
  FT_Face get() const { return face_; }
  // Null when the face has no OS/2 table; callers assert or dereference it only for the DejaVu
  // files.
  const TT_OS2* os2() const { return static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2)); }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

class FontTest : public ::testing::Test {
 protected:
  // Resets the font folder and any armed faults so that one test's set_font_directory or
  // fail_nth_call cannot reach the next. It then checks that every engine font and string has been
  // released.
  void TearDown() override {
    winplat::testing::set_font_directory(std::nullopt);
    winplat::testing::clear_faults();
    EXPECT_EQ(winplat::testing::font_object_counts().fonts, 0u);
    EXPECT_EQ(winplat::testing::font_object_counts().strings, 0u);
  }
  winplat::testing::MachineRoot root_;
};

// The lookup ignores case ("ARIAL", "times new roman"), and the bold flag picks the -Bold file; a
// face the table lacks, such as Wingdings, has no file.
TEST_F(FontTest, TableServesTheUsualFacesWithDejaVu) {
  using winplat::testing::font_file_for;
  const auto folder = winplat::testing::font_directory();
  EXPECT_EQ(folder, std::filesystem::path("/usr/share/fonts/truetype/dejavu"));
  struct Case {
    std::u16string face;
    bool bold;
    const char* file;
  };
  const Case cases[] = {
      {u"Arial", false, "DejaVuSans.ttf"},          {u"ARIAL", true, "DejaVuSans-Bold.ttf"},
      {u"Helvetica", false, "DejaVuSans.ttf"},      {u"Times New Roman", false, "DejaVuSerif.ttf"},
      {u"times new roman", true, "DejaVuSerif-Bold.ttf"}, {u"Courier New", false, "DejaVuSansMono.ttf"},
      {u"DejaVu Sans Mono", true, "DejaVuSansMono-Bold.ttf"}, {u"DejaVu Serif", false, "DejaVuSerif.ttf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform_test::narrow(c.face));
    const auto file = font_file_for(c.face, c.bold);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, folder / c.file);
  }
  EXPECT_FALSE(font_file_for(u"Wingdings", false).has_value());
}

TEST_F(FontTest, UnknownFaceOrMissingFileIsACleanFailure) {
  FontSpec spec;
  spec.face = u"No Such Face";
  SetLastError(platform_test::sentinel_error);
  // A face name the table does not know fails before any file is tried.
  EXPECT_EQ(winplat::testing::create_font(spec), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The face is known here but its file is not in the folder; the failure reports the same error
  // as an unknown face.
  winplat::testing::set_font_directory(root_.host_path() / "no-fonts");
  spec.face = u"Arial";
  SetLastError(platform_test::sentinel_error);
  EXPECT_EQ(winplat::testing::create_font(spec), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The default folder is restored so that the next failure comes from the height alone.
  winplat::testing::set_font_directory(std::nullopt);
  spec.height = -100000;  // beyond any text
  SetLastError(platform_test::sentinel_error);
  EXPECT_EQ(winplat::testing::create_font(spec), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  XFORML flat{1, 0, 0, 0, 0, 0};
  spec.notional_to_device = flat;
  EXPECT_EQ(winplat::testing::create_font(spec), nullptr);
}

TEST_F(FontTest, MetricsComeFromTheFaceUnderTheNameAskedFor) {
  FreeTypeFace sans(*winplat::testing::font_file_for(u"Arial", false));
  ASSERT_NE(sans.os2(), nullptr);
  FontSpec spec;
  spec.face = u"Arial";
  spec.underline = true;
  // Charset 0 (ANSI) is passed through into jWinCharSet unchanged.
  spec.charset = 0;
  const EngineFont font = MakeFont(spec);
  ASSERT_NE(font, nullptr);
  const IFIMETRICS* ifi = FONTOBJ_pifi(font.get());
  ASSERT_NE(ifi, nullptr);
  EXPECT_EQ(FaceName(ifi), u"Arial");
  EXPECT_EQ(FamilyName(ifi), u"Arial");
  EXPECT_EQ(ifi->fwdUnitsPerEm, sans->units_per_EM);
  EXPECT_EQ(ifi->fwdWinAscender, sans.os2()->usWinAscent);
  EXPECT_EQ(ifi->fwdWinDescender, sans.os2()->usWinDescent);
  EXPECT_EQ(ifi->fwdAveCharWidth, sans.os2()->xAvgCharWidth);
  EXPECT_EQ(ifi->fwdMaxCharInc, sans->max_advance_width);
  EXPECT_EQ(ifi->rclFontBox.top, sans->bbox.yMax);
  EXPECT_EQ(ifi->rclFontBox.bottom, sans->bbox.yMin);
  EXPECT_EQ(ifi->jWinCharSet, 0);
  // Arial's file is proportional, so the font is reported as variable pitch in the Swiss family.
  EXPECT_EQ(ifi->jWinPitchAndFamily, VARIABLE_PITCH | FF_SWISS);
  EXPECT_EQ(ifi->usWinWeight, 400);
  EXPECT_EQ(ifi->fsSelection & (FM_SEL_ITALIC | FM_SEL_BOLD | FM_SEL_UNDERSCORE | FM_SEL_STRIKEOUT), FM_SEL_UNDERSCORE);
  EXPECT_EQ(ifi->flInfo & FM_INFO_CONSTANT_WIDTH, 0u);
  // The default height is an em height (an em of 50 dots, as the transform test shows), hence
  // FO_EM_HEIGHT. No FO_SIM_* bit is set, because nothing is simulated.
  EXPECT_EQ(font->flFontType, static_cast<FLONG>(FO_TYPE_TRUETYPE | FO_EM_HEIGHT));
  // iUniq is non-zero and, as the second font shows, differs between realisations.
  EXPECT_NE(font->iUniq, 0u);

  // Bold takes the bold face (no simulation); italic is simulated; a cell height is no em height.
  spec = FontSpec{};
  spec.face = u"Courier New";
  spec.weight = 700;
  spec.italic = true;
  spec.height = 60;
  spec.charset = SHIFTJIS_CHARSET;
  const EngineFont mono = MakeFont(spec);
  ASSERT_NE(mono, nullptr);
  const IFIMETRICS* mono_ifi = FONTOBJ_pifi(mono.get());
  EXPECT_EQ(FaceName(mono_ifi), u"Courier New");
  EXPECT_EQ(mono_ifi->usWinWeight, 700);
  EXPECT_EQ(mono_ifi->fsSelection & (FM_SEL_BOLD | FM_SEL_ITALIC), FM_SEL_BOLD);
  EXPECT_EQ(mono_ifi->jWinPitchAndFamily, FIXED_PITCH | FF_MODERN);
  EXPECT_EQ(mono_ifi->jWinCharSet, SHIFTJIS_CHARSET);
  EXPECT_NE(mono_ifi->flInfo & FM_INFO_CONSTANT_WIDTH, 0u);
  // Weight 700 found a bold file, so there is no FO_SIM_BOLD. The height 60 is positive, a cell
  // height, so FO_EM_HEIGHT is absent.
  EXPECT_EQ(mono->flFontType, static_cast<FLONG>(FO_TYPE_TRUETYPE | FO_SIM_ITALIC));
  EXPECT_NE(mono->iUniq, font->iUniq);
}

TEST_F(FontTest, TransformMapsNotionalSpaceYDownToTheDevice) {
  FreeTypeFace sans(*winplat::testing::font_file_for(u"Arial", false));
  // The scale maps one em of notional units onto the default font's 50 dots.
  const double s = 50.0 / sans->units_per_EM;
  struct Case {
    LONG escapement;
    double m11, m12, m21, m22;
    ULONG complexity;
  };
  // Escapements are in tenths of a degree, and a notional x of 1 maps to (m11, m12). At 900 that
  // is (0, -s): up the page, since device y grows downward. Only the diagonal cases 0 and 1800
  // report GX_SCALE.
  const Case cases[] = {
      {0, s, 0, 0, s, GX_SCALE},
      {900, 0, -s, s, 0, GX_GENERAL},      // text running up the page
      {1800, -s, 0, 0, -s, GX_SCALE},
      {2700, 0, s, -s, 0, GX_GENERAL},     // running down
      {450, s * std::sqrt(0.5), -s * std::sqrt(0.5), s * std::sqrt(0.5), s * std::sqrt(0.5), GX_GENERAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escapement);
    FontSpec spec;
    spec.escapement = c.escapement;
    const EngineFont font = MakeFont(spec);
    ASSERT_NE(font, nullptr);
    XFORMOBJ* xform = FONTOBJ_pxoGetXform(font.get());
    ASSERT_NE(xform, nullptr);
    XFORML m{};
    EXPECT_EQ(XFORMOBJ_iGetXform(xform, &m), c.complexity);
    // Both sides are shifted by 1 because EXPECT_FLOAT_EQ compares within a few ULPs, which fails
    // for a tiny rounding error against an expected 0; near 1 the same error passes.
    EXPECT_FLOAT_EQ(m.eM11 + 1, static_cast<FLOAT>(c.m11 + 1));
    EXPECT_FLOAT_EQ(m.eM12 + 1, static_cast<FLOAT>(c.m12 + 1));
    EXPECT_FLOAT_EQ(m.eM21 + 1, static_cast<FLOAT>(c.m21 + 1));
    EXPECT_FLOAT_EQ(m.eM22 + 1, static_cast<FLOAT>(c.m22 + 1));
    // Right angles must give exact zeros, not values merely close to zero.
    if (c.escapement % 900 == 0) {
      // Right angles are exact: the zeros are zeros.
      EXPECT_TRUE(m.eM11 == 0 || m.eM12 == 0);
      EXPECT_TRUE(m.eM21 == 0 || m.eM22 == 0);
    }
  }
  // One em down in notional space is 50 dots down the page.
  FontSpec spec;
  const EngineFont font = MakeFont(spec);
  POINTL em{0, sans->units_per_EM};
  // XF_LTOL maps long notional coordinates to long device ones in place: (0, units_per_EM) becomes
  // (0, 50).
  ASSERT_TRUE(XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(font.get()), XF_LTOL, 1, &em, &em));
  EXPECT_EQ(em.x, 0);
  EXPECT_EQ(em.y, 50);

  // A cell height scales the winAscent + winDescent to it.
  spec.height = 60;
  const EngineFont cell = MakeFont(spec);
  // With a cell height, the OS/2 win ascent plus win descent, not the em, is what maps to the 60
  // dots.
  POINTL cell_height{0, sans.os2()->usWinAscent + sans.os2()->usWinDescent};
  ASSERT_TRUE(XFORMOBJ_bApplyXform(FONTOBJ_pxoGetXform(cell.get()), XF_LTOL, 1, &cell_height, &cell_height));
  EXPECT_EQ(cell_height.y, 60);
  EXPECT_EQ(cell->flFontType & FO_EM_HEIGHT, 0u);
}

TEST_F(FontTest, GlyphBitsEqualFreeTypesMonochromeRendering) {
  for (const bool bold : {false, true}) {
    FreeTypeFace reference(*winplat::testing::font_file_for(u"Arial", bold));
    // FT_Set_Pixel_Sizes(face, 0, 40) sets an em of 40 pixels, matching the engine's height of
    // -40.
    ASSERT_EQ(FT_Set_Pixel_Sizes(reference.get(), 0, 40), 0);
    FontSpec spec;
    spec.height = -40;
    spec.weight = bold ? 700 : 400;
    const EngineFont font = MakeFont(spec);
    ASSERT_NE(font, nullptr);
    for (const char16_t c : std::u16string(u"Ag@W.i\u00E9")) {
      SCOPED_TRACE(testing::Message() << "bold " << bold << " U+" << std::hex << static_cast<int>(c));
      // The engine's glyph handles are the face's own glyph indexes, so FreeType's index is passed
      // to GetGlyph unchanged.
      const FT_UInt index = FT_Get_Char_Index(reference.get(), c);
      ASSERT_NE(index, 0u);
      // FT_LOAD_NO_BITMAP makes FreeType render the outline rather than any embedded bitmap.
      ASSERT_EQ(FT_Load_Glyph(reference.get(), index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
      const FT_GlyphSlot slot = reference->glyph;
      ASSERT_EQ(slot->bitmap.pixel_mode, FT_PIXEL_MODE_MONO);

      const GLYPHDATA* data = GetGlyph(font.get(), FO_GLYPHBITS, index);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(data->hg, index);
      const GLYPHBITS* bits = data->gdf.pgb;
      ASSERT_NE(bits, nullptr);
      ASSERT_NO_FATAL_FAILURE(ExpectDotsOf(bits, slot));
      // Advances in 28.4 (FreeType's are 26.6), along the baseline.
      EXPECT_EQ(data->fxD, slot->advance.x / 4);
      // The HighPart holds the 28.4 advance and the LowPart the finer fraction, which stays 0; the
      // y part is 0 because the font is upright.
      EXPECT_EQ(data->ptqD.x.u.HighPart, slot->advance.x / 4);
      EXPECT_EQ(data->ptqD.x.u.LowPart, 0u);
      EXPECT_EQ(data->ptqD.y.u.HighPart, 0);
      EXPECT_EQ(data->rclInk.left, slot->bitmap_left);
      // The ink box's bottom is the bitmap's top row (-bitmap_top) plus its number of rows, in
      // device dots with y down.
      EXPECT_EQ(data->rclInk.bottom, -slot->bitmap_top + static_cast<LONG>(slot->bitmap.rows));
      // fxA, fxAB and the ink top and bottom are in 28.4 (dots × 16) and measured with y up, as
      // FreeType's bitmap_top is.
      EXPECT_EQ(data->fxA, slot->bitmap_left * 16);
      EXPECT_EQ(data->fxAB, (slot->bitmap_left + static_cast<LONG>(slot->bitmap.width)) * 16);
      EXPECT_EQ(data->fxInkTop, slot->bitmap_top * 16);
      EXPECT_EQ(data->fxInkBottom, (slot->bitmap_top - static_cast<LONG>(slot->bitmap.rows)) * 16);
      // The engine keeps the glyph: asking again gives the same record.
      EXPECT_EQ(GetGlyph(font.get(), FO_GLYPHBITS, index), data);
    }
  }
}

// 'あ' (U+3042: bar 1 only) of the canned face at an em of 20 dots, upright.
const std::vector<BYTE> kCannedA = {
    0xFF, 0xFF, 0xFF, 0xFF,                                                  // top bar
    0xC0, 0x03, 0xC0, 0x03, 0xC0, 0x03, 0xC0, 0x03, 0xC0, 0x03, 0xC0, 0x03, 0xC0, 0x03,  // posts
    0xFF, 0xFF, 0xFF, 0xFF,                                                  // bar 1
    0xC0, 0x03, 0xC0, 0x03, 0xC0, 0x03, 0xC0, 0x03, 0xC0, 0x03,              // posts
    0xFF, 0xFF, 0xFF, 0xFF,                                                  // bottom bar
};

// GlyphFixture supplies the canned face used under the name set on the next lines; its metrics are
// checked below: 1000 units an em, win ascent 880 and descent 120.
TEST_F(FontTest, CannedFacesGiveExactBitsUprightAndTurned) {
  fixtures::GlyphFixture glyphs;
  FontSpec spec;
  spec.face = u"\u660E\u671D";
  spec.height = -20;
  spec.charset = SHIFTJIS_CHARSET;
  const EngineFont upright = MakeFont(spec);
  ASSERT_NE(upright, nullptr);
  const IFIMETRICS* ifi = FONTOBJ_pifi(upright.get());
  EXPECT_EQ(FaceName(ifi), u"\u660E\u671D");
  EXPECT_EQ(ifi->jWinCharSet, SHIFTJIS_CHARSET);
  // Only the low two bits of jWinPitchAndFamily hold the pitch; the family bits are not checked
  // here.
  EXPECT_EQ(ifi->jWinPitchAndFamily & 3, FIXED_PITCH);
  EXPECT_EQ(ifi->fwdUnitsPerEm, 1000);
  EXPECT_EQ(ifi->fwdWinAscender, 880);
  EXPECT_EQ(ifi->fwdWinDescender, 120);

  const EngineString text = MakeString(upright, Text(u"\u3042"));
  // The glyph handle is taken from a string of the character, because the canned face's glyph
  // index is not otherwise at hand.
  const HGLYPH glyph = text->pgp[0].hg;
  const GLYPHDATA* data = GetGlyph(upright.get(), FO_GLYPHBITS, glyph);
  ASSERT_NE(data, nullptr);
  const GLYPHBITS* bits = data->gdf.pgb;
  // Upright, the ink starts 2 dots right of the pen and 16 dots above the baseline; the box of 16
  // × 18 dots runs from x 2 to 18 and from y -16 to 2.
  EXPECT_EQ(bits->ptlOrigin.x, 2);
  EXPECT_EQ(bits->ptlOrigin.y, -16);
  EXPECT_EQ(bits->sizlBitmap.cx, 16);
  EXPECT_EQ(bits->sizlBitmap.cy, 18);
  EXPECT_EQ(Rows(bits), kCannedA);
  // The advance is a full em: 20 dots, or 320 in 28.4.
  EXPECT_EQ(data->fxD, 20 * 16);

  // Turned by 90 degrees: the page's column c from the left is the upright row c from the top,
  // and the page's row r from the top the upright column 15 - r.
  spec.escapement = 900;
  const EngineFont turned = MakeFont(spec);
  const GLYPHDATA* turned_data = GetGlyph(turned.get(), FO_GLYPHBITS, glyph);
  ASSERT_NE(turned_data, nullptr);
  const GLYPHBITS* turned_bits = turned_data->gdf.pgb;
  // A quarter turn maps (x, y) to (y, -x). The upright x range 2..18 becomes y -18..-2, and the y
  // range -16..2 becomes x -16..2; the origin is (-16, -18) and the size 18 × 16.
  EXPECT_EQ(turned_bits->ptlOrigin.x, -16);
  EXPECT_EQ(turned_bits->ptlOrigin.y, -18);
  ASSERT_EQ(turned_bits->sizlBitmap.cx, 18);
  ASSERT_EQ(turned_bits->sizlBitmap.cy, 16);
  const std::vector<BYTE> turned_rows = Rows(turned_bits);
  for (LONG r = 0; r < 16; ++r) {
    for (LONG c = 0; c < 18; ++c) {
      // Each bitmap is read with its own width, 18 dots (3 bytes a row) turned and 16 dots (2
      // bytes) upright.
      ASSERT_EQ(Bit(turned_rows, 18, r, c), Bit(kCannedA, 16, c, 15 - r)) << r << "," << c;
    }
  }
  // Its advance goes up the page.
  EXPECT_EQ(turned_data->ptqD.x.u.HighPart, 0);
  // Up the page is negative y: -20 dots, or -320 in 28.4.
  EXPECT_EQ(turned_data->ptqD.y.u.HighPart, -20 * 16);
  EXPECT_EQ(turned_data->fxD, 20 * 16);
  // The ink top and bottom stay those of the upright glyph, 16 dots above and 2 below the
  // baseline, measured across the turned baseline.
  EXPECT_EQ(turned_data->fxInkTop, 16 * 16);
  EXPECT_EQ(turned_data->fxInkBottom, -2 * 16);
}

TEST_F(FontTest, SimulatedBoldAndItalicChangeTheCannedGlyph) {
  fixtures::GlyphFixture glyphs;
  FontSpec spec;
  spec.face = u"\u660E\u671D";
  spec.height = -20;
  spec.weight = 700;
  spec.italic = true;
  const EngineFont font = MakeFont(spec);
  ASSERT_NE(font, nullptr);
  // Both bold and italic are simulated because the canned face is served from one file; the
  // negative height still sets FO_EM_HEIGHT.
  EXPECT_EQ(font->flFontType, static_cast<FLONG>(FO_TYPE_TRUETYPE | FO_SIM_BOLD | FO_SIM_ITALIC | FO_EM_HEIGHT));
  const EngineString text = MakeString(font, Text(u"\u3042"));
  const GLYPHBITS* bits = GetGlyph(font.get(), FO_GLYPHBITS, text->pgp[0].hg)->gdf.pgb;
  // Slanted to the right at the top and thicker: wider than the upright 16 dots.
  EXPECT_GT(bits->sizlBitmap.cx, 16 + 3);
  EXPECT_GT(bits->sizlBitmap.cy, 18);
}

TEST_F(FontTest, OutlinesArePathsAtTheGlyphPosition) {
  fixtures::GlyphFixture glyphs;
  FontSpec spec;
  spec.face = u"\u660E\u671D";
  spec.height = -20;
  const EngineFont canned = MakeFont(spec);
  const EngineString text = MakeString(canned, Text(u"\u3042"));
  const GLYPHDATA* data = GetGlyph(canned.get(), FO_PATHOBJ, text->pgp[0].hg);
  ASSERT_NE(data, nullptr);
  PATHOBJ* path = data->gdf.ppo;
  ASSERT_NE(path, nullptr);
  RECTFX bounds{};
  PATHOBJ_vGetBounds(path, &bounds);
  // The bounds are in 28.4 and are the same box as the upright bitmap: x from 2 to 18 dots and y
  // from -16 to 2 dots, times 16.
  EXPECT_EQ(bounds.xLeft, 2 * 16);
  EXPECT_EQ(bounds.xRight, 18 * 16);
  EXPECT_EQ(bounds.yTop, -16 * 16);
  EXPECT_EQ(bounds.yBottom, 2 * 16);
  // Five boxes (frame and bar 1), each a closed figure of lines.
  PATHOBJ_vEnumStart(path);
  PATHDATA record{};
  int figures = 0;
  BOOL more = TRUE;
  // PATHOBJ_bEnum returns FALSE together with the last record, so the body still checks the record
  // that ended the loop.
  while (more) {
    more = PATHOBJ_bEnum(path, &record);
    if ((record.flags & PD_ENDSUBPATH) != 0) {
      ++figures;
      EXPECT_NE(record.flags & PD_CLOSEFIGURE, 0u);
    }
    EXPECT_EQ(record.flags & PD_BEZIERS, 0u);
  }
  EXPECT_EQ(figures, 5);

  // A face's quadratic curves come as Beziers, inside the glyph's ink box.
  const EngineFont sans = MakeFont(FontSpec{});
  const EngineString o = MakeString(sans, Text(u"o"));
  const GLYPHDATA* round = GetGlyph(sans.get(), FO_PATHOBJ, o->pgp[0].hg);
  ASSERT_NE(round, nullptr);
  PATHOBJ_vGetBounds(round->gdf.ppo, &bounds);
  // rclInk is in whole dots while the path bounds are in 28.4, hence the factor of 16; the outline
  // must lie within the ink box.
  EXPECT_GE(bounds.xLeft, round->rclInk.left * 16);
  EXPECT_LE(bounds.xRight, round->rclInk.right * 16);
  EXPECT_GE(bounds.yTop, round->rclInk.top * 16);
  EXPECT_LE(bounds.yBottom, round->rclInk.bottom * 16);
  PATHOBJ_vEnumStart(round->gdf.ppo);
  bool beziers = false;
  more = TRUE;
  while (more) {
    more = PATHOBJ_bEnum(round->gdf.ppo, &record);
    beziers = beziers || (record.flags & PD_BEZIERS) != 0;
  }
  EXPECT_TRUE(beziers);
  // The font owns its outlines: they go with it.
  EXPECT_GE(winplat::testing::engine_object_counts().paths, 2u);
}

TEST_F(FontTest, StringPlacesGlyphsByTheirAdvances) {
  FreeTypeFace reference(*winplat::testing::font_file_for(u"Arial", false));
  ASSERT_EQ(FT_Set_Pixel_Sizes(reference.get(), 0, 40), 0);
  FontSpec spec;
  spec.height = -40;
  const EngineFont font = MakeFont(spec);
  StringSpec text;
  text.text = u"Hello, World";
  text.origin = {100, 200};
  // The pen starts at (100, 200) and moves along the baseline by each glyph's hinted advance; for
  // example, an advance of 1472 in 26.6 moves it 23 dots.
  const EngineString string = MakeString(font, text);
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(string->cGlyphs, 12u);
  EXPECT_EQ(std::u16string(string->pwszOrg, string->cGlyphs), text.text);
  // Positions the engine computed itself give default placement, and y never changes, so the
  // string is horizontal.
  EXPECT_EQ(string->flAccel, static_cast<FLONG>(SO_FLAG_DEFAULT_PLACEMENT | SO_HORIZONTAL));
  // 0 means no fixed character increment; each glyph has its own advance.
  EXPECT_EQ(string->ulCharInc, 0u);
  ASSERT_NE(string->pgp, nullptr);
  LONG x = 100;
  for (ULONG i = 0; i < string->cGlyphs; ++i) {
    SCOPED_TRACE(i);
    const FT_UInt index = FT_Get_Char_Index(reference.get(), text.text[i]);
    EXPECT_EQ(string->pgp[i].hg, index);
    EXPECT_EQ(string->pgp[i].ptl.x, x);
    EXPECT_EQ(string->pgp[i].ptl.y, 200);
    ASSERT_NE(string->pgp[i].pgdf, nullptr);
    // The string's glyph records are the font's own: the same GLYPHBITS pointer that GetGlyph
    // returns.
    EXPECT_EQ(string->pgp[i].pgdf->pgb, GetGlyph(font.get(), FO_GLYPHBITS, index)->gdf.pgb);
    // This load is for the advance only, so the glyph is not rendered.
    ASSERT_EQ(FT_Load_Glyph(reference.get(), index, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
    x += static_cast<LONG>(reference->glyph->advance.x >> 6);
  }
  // The background box: from the first position to the pen's end, ascent above, descent below.
  const IFIMETRICS* ifi = FONTOBJ_pifi(font.get());
  EXPECT_EQ(string->rclBkGround.left, 100);
  EXPECT_EQ(string->rclBkGround.right, x);
  // The box is rounded outward: the top is the floor of the baseline minus the ascent scaled to 40
  // dots, and the bottom the ceiling of the baseline plus the scaled descent.
  EXPECT_EQ(string->rclBkGround.top, static_cast<LONG>(std::floor(200 - ifi->fwdWinAscender * 40.0 / ifi->fwdUnitsPerEm)));
  EXPECT_EQ(string->rclBkGround.bottom, static_cast<LONG>(std::ceil(200 + ifi->fwdWinDescender * 40.0 / ifi->fwdUnitsPerEm)));
}

TEST_F(FontTest, FixedPitchAndApplicationAdvances) {
  const EngineFont font = MakeFont(FontSpec{});
  StringSpec fixed = Text(u"abc", {10, 20});
  fixed.char_inc = 30;
  const EngineString even = MakeString(font, fixed);
  // With char_inc 30 the glyphs sit at 10, 40 and 70, and the placement still counts as the
  // engine's default.
  EXPECT_EQ(even->ulCharInc, 30u);
  EXPECT_NE(even->flAccel & SO_FLAG_DEFAULT_PLACEMENT, 0u);
  for (ULONG i = 0; i < 3; ++i) { EXPECT_EQ(even->pgp[i].ptl.x, 10 + 30 * static_cast<LONG>(i)); }

  StringSpec own = Text(u"abc", {10, 20});
  own.dx = {5, 7, 9};
  const EngineString placed = MakeString(font, own);
  // dx gives each glyph's advance, so placement is the caller's: 10, then 10 + 5 = 15, then 15 + 7
  // = 22, and the background ends at 22 + 9 = 31.
  EXPECT_EQ(placed->flAccel & SO_FLAG_DEFAULT_PLACEMENT, 0u);
  EXPECT_EQ(placed->pgp[1].ptl.x, 15);
  EXPECT_EQ(placed->pgp[2].ptl.x, 22);
  EXPECT_EQ(placed->rclBkGround.right, 31);

  // Glyph-index text: the units are the handles.
  StringSpec indexes = Text(std::u16string(1, char16_t{36}), {0, 0});
  indexes.glyph_indexes = true;
  const EngineString by_index = MakeString(font, indexes);
  EXPECT_EQ(by_index->pgp[0].hg, 36u);
  EXPECT_NE(by_index->flAccel & SO_GLYPHINDEX_TEXTOUT, 0u);
}

TEST_F(FontTest, TurnedStringRunsUpThePage) {
  fixtures::GlyphFixture glyphs;
  FontSpec spec;
  spec.face = u"\u660E\u671D";
  spec.height = -20;
  spec.escapement = 900;
  const EngineFont font = MakeFont(spec);
  const EngineString string = MakeString(font, Text(u"\u3042\u3044A", {500, 600}));
  ASSERT_NE(string, nullptr);
  // The pen runs up the page, so y falls from glyph to glyph: SO_VERTICAL together with
  // SO_REVERSED.
  EXPECT_EQ(string->flAccel, static_cast<FLONG>(SO_FLAG_DEFAULT_PLACEMENT | SO_VERTICAL | SO_REVERSED));
  EXPECT_EQ(string->pgp[0].ptl.x, 500);
  EXPECT_EQ(string->pgp[0].ptl.y, 600);
  EXPECT_EQ(string->pgp[1].ptl.y, 580);  // full width: 20 dots
  EXPECT_EQ(string->pgp[2].ptl.y, 560);
  // Ascent 880 and descent 120 of 1,000 at 20 dots lie to the left and right of the baseline.
  EXPECT_EQ(string->rclBkGround.left, 500 - 18);
  EXPECT_EQ(string->rclBkGround.right, 500 + 3);
  EXPECT_EQ(string->rclBkGround.top, 600 - 50);  // the half-width A advances 10
  EXPECT_EQ(string->rclBkGround.bottom, 600);
}

TEST_F(FontTest, EnumerationComesInBatchesWhenPositionsAreNotGiven) {
  const EngineFont font = MakeFont(FontSpec{});
  // The batched string leaves pgp null and hands its positions out through STROBJ_bEnum; the given
  // string is the reference for every handle, x and glyph record.
  StringSpec spec = Text(u"The quick brown fox!", {0, 100});  // 20 glyphs
  const EngineString given = MakeString(font, spec);
  spec.positions_in_pgp = false;
  const EngineString batched = MakeString(font, spec);
  ASSERT_NE(given->pgp, nullptr);
  EXPECT_EQ(batched->pgp, nullptr);
  EXPECT_EQ(batched->cGlyphs, 20u);

  // The default batch is 8 glyphs. The call that returns the last 4 already returns FALSE, and a
  // further call returns 0 glyphs and FALSE again.
  const std::pair<ULONG, BOOL> want[] = {{8, TRUE}, {8, TRUE}, {4, FALSE}, {0, FALSE}};
  // The second pass shows that STROBJ_vEnumStart rewinds to the first glyph.
  for (int pass = 0; pass < 2; ++pass) {
    STROBJ_vEnumStart(batched.get());
    ULONG seen = 0;
    for (const auto& [count, more] : want) {
      // c starts at 99 so that a call which left it untouched would be caught.
      ULONG c = 99;
      GLYPHPOS* positions = nullptr;
      EXPECT_EQ(STROBJ_bEnum(batched.get(), &c, &positions), more);
      ASSERT_EQ(c, count);
      for (ULONG i = 0; i < c; ++i, ++seen) {
        EXPECT_EQ(positions[i].hg, given->pgp[seen].hg);
        EXPECT_EQ(positions[i].ptl.x, given->pgp[seen].ptl.x);
        EXPECT_EQ(positions[i].pgdf, given->pgp[seen].pgdf);
      }
    }
    EXPECT_EQ(seen, 20u);
  }

  // A batch size of the test's choosing, ending exactly on a batch.
  spec.batch = 5;
  const EngineString fives = MakeString(font, spec);
  ULONG c = 0;
  GLYPHPOS* positions = nullptr;
  // The string is new, so enumeration starts at its beginning without STROBJ_vEnumStart. Twenty
  // glyphs make four batches of 5, and the fourth returns FALSE with 5 glyphs rather than an empty
  // batch after them.
  for (int i = 0; i < 3; ++i) { EXPECT_TRUE(STROBJ_bEnum(fives.get(), &c, &positions)); }
  EXPECT_FALSE(STROBJ_bEnum(fives.get(), &c, &positions));
  EXPECT_EQ(c, 5u);

  // With pgp the whole string is one batch.
  STROBJ_vEnumStart(given.get());
  // With pgp there is one batch: the first call returns all 20 and FALSE, and the positions are
  // pgp itself.
  EXPECT_FALSE(STROBJ_bEnum(given.get(), &c, &positions));
  EXPECT_EQ(c, 20u);
  EXPECT_EQ(positions, given->pgp);
}

// The metrics QueryFont hands back for face 1; the device-font test refills them before use.
IFIMETRICS g_device_metrics{};
LONG g_font_data_calls = 0;

// Only face 1 has metrics; any other face gets nullptr, which makes create_font fail, as face 2
// does at the end of the test.
IFIMETRICS* APIENTRY QueryFont(DHPDEV, ULONG_PTR, ULONG iFace, ULONG_PTR* pid) {
  *pid = 0;
  return iFace == 1 ? &g_device_metrics : nullptr;
}
// Answers only QFD_GLYPHANDBITMAP with a GLYPHDATA, and returns -1 for anything else. It writes
// only an advance of 7 dots (7 × 16 in 28.4) and leaves the bits unset.
LONG APIENTRY QueryFontData(DHPDEV, FONTOBJ*, ULONG iMode, HGLYPH, GLYPHDATA* pgd, PVOID, ULONG) {
  ++g_font_data_calls;
  if (iMode != QFD_GLYPHANDBITMAP || pgd == nullptr) return -1;
  pgd->ptqD.x.u.HighPart = 7 * 16;
  return 0;  // advances, but no bits
}

TEST_F(FontTest, DeviceFontsAskTheDriverWhichGivesNoBits) {
  g_device_metrics = IFIMETRICS{};
  g_device_metrics.fwdUnitsPerEm = 1000;
  g_device_metrics.fwdWinAscender = 900;
  g_device_metrics.fwdWinDescender = 100;
  g_device_metrics.fwdAveCharWidth = 500;
  FontSpec spec;
  spec.device = true;
  spec.iFace = 1;
  spec.query_font = QueryFont;
  spec.query_font_data = QueryFontData;
  const EngineFont font = MakeFont(spec);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->flFontType & (FO_TYPE_DEVICE | FO_TYPE_TRUETYPE), static_cast<FLONG>(FO_TYPE_DEVICE));
  EXPECT_EQ(font->iFace, 1u);
  // FONTOBJ_pifi returns the driver's pointer itself, not a copy.
  EXPECT_EQ(FONTOBJ_pifi(font.get()), &g_device_metrics);
  g_font_data_calls = 0;
  EXPECT_EQ(GetGlyph(font.get(), FO_GLYPHBITS, 0x41), nullptr);
  EXPECT_EQ(GetGlyph(font.get(), FO_PATHOBJ, 0x41), nullptr);
  // Neither mode yields a glyph, but the driver was asked at least once.
  EXPECT_GT(g_font_data_calls, 0);
  // The driver's advances place the string; the units are the glyph handles.
  const EngineString text = MakeString(font, Text(u"AB", {0, 0}));
  EXPECT_EQ(text->pgp[0].hg, 0x41u);
  // The second glyph is placed by the driver's 7-dot advance.
  EXPECT_EQ(text->pgp[1].ptl.x, 7);
  // A device glyph has no engine glyph record, so pgdf stays null.
  EXPECT_EQ(text->pgp[0].pgdf, nullptr);

  spec.iFace = 2;
  EXPECT_EQ(winplat::testing::create_font(spec), nullptr);
}

TEST_F(FontTest, GetGlyphsFaultAndBadArguments) {
  const EngineFont font = MakeFont(FontSpec{});
  const EngineString text = MakeString(font, Text(u"Q"));
  HGLYPH glyph = text->pgp[0].hg;
  PVOID data = nullptr;
  // Arms a fault on the first FONTOBJ_cGetGlyphs only; the failed call leaves data null, the next
  // call succeeds, and both are counted.
  winplat::testing::fail_nth_call(winplat::testing::Fault::FontGetGlyphs, 1);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font.get(), FO_GLYPHBITS, 1, &glyph, &data), 0u);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font.get(), FO_GLYPHBITS, 1, &glyph, &data), 1u);
  EXPECT_NE(data, nullptr);
  EXPECT_EQ(winplat::testing::call_count(winplat::testing::Fault::FontGetGlyphs), 2u);

  // FO_HGLYPHS is refused by this call, as are a count of 0 and a handle beyond the face's glyphs.
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font.get(), FO_HGLYPHS, 1, &glyph, &data), 0u);
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font.get(), FO_GLYPHBITS, 0, &glyph, &data), 0u);
  HGLYPH beyond = 0x7FFFFFFF;
  EXPECT_EQ(FONTOBJ_cGetGlyphs(font.get(), FO_GLYPHBITS, 1, &beyond, &data), 0u);
  // A zero-filled FONTOBJ the engine never made yields nothing from any call, and a string cannot
  // be made on it.
  FONTOBJ stranger{};
  EXPECT_EQ(FONTOBJ_cGetGlyphs(&stranger, FO_GLYPHBITS, 1, &glyph, &data), 0u);
  EXPECT_EQ(FONTOBJ_pifi(&stranger), nullptr);
  EXPECT_EQ(FONTOBJ_pxoGetXform(&stranger), nullptr);
  EXPECT_EQ(winplat::testing::create_string(&stranger, Text(u"x")), nullptr);
  ULONG c = 5;
  GLYPHPOS* positions = nullptr;
  STROBJ other{};
  EXPECT_FALSE(STROBJ_bEnum(&other, &c, &positions));
  // An unknown STROBJ returns FALSE and sets the count to 0.
  EXPECT_EQ(c, 0u);

  // The space has no ink: one blank dot at the pen.
  const EngineString space = MakeString(font, Text(u" "));
  // A glyph with no ink still gets a 1 × 1 bitmap whose single dot is clear.
  const GLYPHBITS* blank = GetGlyph(font.get(), FO_GLYPHBITS, space->pgp[0].hg)->gdf.pgb;
  EXPECT_EQ(blank->sizlBitmap.cx, 1);
  EXPECT_EQ(blank->sizlBitmap.cy, 1);
  EXPECT_EQ(blank->aj[0], 0);
}

// ---- Open font files ------------------------------------------------------------------------

// A folder in the test's root with copies of the given DejaVu files under their own names.
std::filesystem::path FontFolder(const std::filesystem::path& root, const std::string& name,
                                 std::initializer_list<const char*> files) {
  const std::filesystem::path folder = root / name;
  std::filesystem::create_directories(folder);
  for (const char* file : files) {
    // overwrite_existing keeps copy_file from throwing when the file is already in the folder.
    std::filesystem::copy_file(std::filesystem::path("/usr/share/fonts/truetype/dejavu") / file, folder / file,
                               std::filesystem::copy_options::overwrite_existing);
  }
  return folder;
}

// Reads the unique name through its byte offset, as FaceName does.
std::u16string UniqueName(const IFIMETRICS* ifi) {
  return std::u16string(reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) + ifi->dpwszUniqueName));
}

// The engine's bits and advance for a glyph against those FreeType renders in `slot`.
void ExpectBitsOf(const GLYPHDATA* data, const FT_GlyphSlot slot) {
  ASSERT_NE(data, nullptr);
  ASSERT_NO_FATAL_FAILURE(ExpectDotsOf(data->gdf.pgb, slot));
  EXPECT_EQ(data->ptqD.x.u.HighPart, slot->advance.x / 4);
  // FreeType's advance y grows up the page and the DDI's grows down, hence the minus; it is 0 for
  // upright fonts.
  EXPECT_EQ(data->ptqD.y.u.HighPart, -slot->advance.y / 4);
}

TEST_F(FontTest, RealisationsOfOneFileOpenItOnce) {
  using winplat::testing::face_cache_counts;
  const auto folder = FontFolder(root_.host_path(), "fonts-once", {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"});
  winplat::testing::set_font_directory(folder);
  // opened counts every file opening since start-up, so the test works from the count at its
  // start.
  const unsigned start = face_cache_counts().opened;
  FontSpec spec;
  { const EngineFont first = MakeFont(spec); ASSERT_NE(first, nullptr); }
  EXPECT_EQ(face_cache_counts().opened, start + 1);
  spec.height = -120;
  // Another name and another size served by the same file: the open face is reused and the count
  // does not grow.
  spec.face = u"Helvetica";  // another name served by the same file
  { const EngineFont second = MakeFont(spec); ASSERT_NE(second, nullptr); }
  EXPECT_EQ(face_cache_counts().opened, start + 1);
  spec.weight = 700;
  { const EngineFont bold = MakeFont(spec); ASSERT_NE(bold, nullptr); }
  // Weight 700 needs the -Bold file, which is a second opening.
  EXPECT_EQ(face_cache_counts().opened, start + 2);

  // A file replaced under the same name is the new file, not the one opened before.
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", folder / "DejaVuSans.ttf",
                             std::filesystem::copy_options::overwrite_existing);
  spec.weight = 400;
  // The file now holds DejaVu Serif under the old name, so the face is opened again and reports
  // the serif's unique name.
  const EngineFont replaced = MakeFont(spec);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(face_cache_counts().opened, start + 3);
  EXPECT_EQ(UniqueName(FONTOBJ_pifi(replaced.get())), u"DejaVu Serif:Book");
  // And a file put in its place by a rename, as installers replace files.
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", folder / "incoming.ttf");
  std::filesystem::rename(folder / "incoming.ttf", folder / "DejaVuSans.ttf");
  // The rename also makes the next font open the file again and see DejaVu Sans.
  const EngineFont renamed = MakeFont(spec);
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(face_cache_counts().opened, start + 4);
  EXPECT_EQ(UniqueName(FONTOBJ_pifi(renamed.get())), u"DejaVu Sans:Book");
  // A file gone is a clean failure even though its face was open.
  std::filesystem::remove(folder / "DejaVuSans-Bold.ttf");
  spec.weight = 700;
  // With the bold file gone, weight 700 uses the regular file and simulates bold.
  const EngineFont gone = MakeFont(spec);  // falls back to the regular file with simulated bold
  ASSERT_NE(gone, nullptr);
  EXPECT_NE(gone->flFontType & FO_SIM_BOLD, 0u);
  std::filesystem::remove(folder / "DejaVuSans.ttf");
  SetLastError(platform_test::sentinel_error);
  // With the regular file gone too, nothing serves the face and creation fails with
  // ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(winplat::testing::create_font(spec), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A DC's font and the engine's fonts of the same file share one opening of it, and neither moves
// the other's size: a width a DC measures first while an engine font of another size has just
// rendered a glyph is the DC's size's.
TEST_F(FontTest, DcsAndTheEngineShareAFileAndKeepTheirOwnSizes) {
  using winplat::testing::face_cache_counts;
  const auto folder = FontFolder(root_.host_path(), "fonts-shared", {"DejaVuSans.ttf"});
  winplat::testing::set_font_directory(folder);
  FreeTypeFace reference(folder / "DejaVuSans.ttf");
  ASSERT_EQ(FT_Set_Pixel_Sizes(reference.get(), 0, 11), 0);
  ASSERT_EQ(FT_Load_Char(reference.get(), u'\u00C6', FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO), 0);
  // Adding 32 before shifting out 6 bits rounds the 26.6 advance to the nearest dot.
  const LONG expected = (reference->glyph->advance.x + 32) >> 6;

  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  // -11 asks for an em of 11 dots, which matches the reference face's size.
  HFONT small = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  HGDIOBJ before = SelectObject(dc, reinterpret_cast<HGDIOBJ>(small));
  const unsigned start = face_cache_counts().opened;
  SIZE size{};
  // The DC's first measurement is what opens the file.
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"x", 1, &size));
  EXPECT_EQ(face_cache_counts().opened, start + 1);
  {
    FontSpec spec;
    spec.height = -40;
    const EngineFont large = MakeFont(spec);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(face_cache_counts().opened, start + 1);  // the DC's opening serves it
    // An engine glyph is rendered at 40 dots just before the DC measures at 11, so the DC's width
    // must not follow the engine's size.
    ASSERT_NE(GetGlyph(large.get(), FO_GLYPHBITS, FT_Get_Char_Index(reference.get(), u'W')), nullptr);
    INT width = 0;
    ASSERT_TRUE(GetCharWidth32W(dc, 0xC6, 0xC6, &width));
    EXPECT_EQ(width, expected);
    // And the engine's next glyph is still at its own size after the DC's measuring.
    ASSERT_EQ(FT_Set_Pixel_Sizes(reference.get(), 0, 40), 0);
    const FT_UInt m = FT_Get_Char_Index(reference.get(), u'M');
    ASSERT_EQ(FT_Load_Glyph(reference.get(), m, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
    ExpectBitsOf(GetGlyph(large.get(), FO_GLYPHBITS, m), reference->glyph);
  }
  SelectObject(dc, before);
  DeleteObject(reinterpret_cast<HGDIOBJ>(small));
  DeleteDC(dc);
}

TEST_F(FontTest, OpenFilesAreTheSixteenUsedLast) {
  using winplat::testing::face_cache_counts;
  std::vector<std::filesystem::path> folders;
  // Eighteen folders give eighteen distinct file paths, each opened on its own.
  for (int i = 0; i < 18; ++i) {
    folders.push_back(FontFolder(root_.host_path(), "fonts-" + std::to_string(i), {"DejaVuSans.ttf"}));
  }
  FontSpec spec;
  spec.height = -40;
  winplat::testing::set_font_directory(folders[0]);
  // The first font outlives its file's place in the cache: its face stays open with it.
  const EngineFont kept = MakeFont(spec);
  ASSERT_NE(kept, nullptr);
  for (std::size_t i = 1; i < folders.size(); ++i) {
    winplat::testing::set_font_directory(folders[i]);
    const EngineFont font = MakeFont(spec);
    ASSERT_NE(font, nullptr);
    // kept never exceeds 16, so each opening beyond the sixteenth pushes out the file used longest
    // ago.
    EXPECT_LE(face_cache_counts().kept, 16u);
  }
  EXPECT_EQ(face_cache_counts().kept, 16u);
  const unsigned opened = face_cache_counts().opened;
  // After the loop, folders 2 to 17 are the sixteen used last, so folder 2 is still open and the
  // count of openings does not grow.
  winplat::testing::set_font_directory(folders[2]);  // the 16th used last: still open
  { const EngineFont font = MakeFont(spec); ASSERT_NE(font, nullptr); }
  EXPECT_EQ(face_cache_counts().opened, opened);
  winplat::testing::set_font_directory(folders[1]);  // pushed out by the 17th
  { const EngineFont font = MakeFont(spec); ASSERT_NE(font, nullptr); }
  // Folder 1 was pushed out, so it is opened again; the cache still holds 16.
  EXPECT_EQ(face_cache_counts().opened, opened + 1);
  EXPECT_EQ(face_cache_counts().kept, 16u);

  FreeTypeFace reference(folders[0] / "DejaVuSans.ttf");
  ASSERT_EQ(FT_Set_Pixel_Sizes(reference.get(), 0, 40), 0);
  const FT_UInt index = FT_Get_Char_Index(reference.get(), u'g');
  ASSERT_EQ(FT_Load_Glyph(reference.get(), index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
  // The font realised first still renders from its own face, even though that file has left the
  // cache.
  ExpectBitsOf(GetGlyph(kept.get(), FO_GLYPHBITS, index), reference->glyph);
}

TEST_F(FontTest, FontsOfOneFileKeepTheirOwnSizeAndTurn) {
  const auto file = *winplat::testing::font_file_for(u"Arial", false);
  FontSpec spec;
  spec.height = -40;
  const EngineFont upright = MakeFont(spec);
  spec.height = -80;
  spec.escapement = 900;
  // The fonts are made at 40, 80 (turned) and 60 (slanted), so each size is set on the shared file
  // after the one before.
  const EngineFont turned = MakeFont(spec);  // realised last: its size was set on the file last
  spec.height = -60;
  spec.escapement = 0;
  spec.italic = true;
  const EngineFont slanted = MakeFont(spec);
  ASSERT_NE(upright, nullptr);
  ASSERT_NE(turned, nullptr);
  ASSERT_NE(slanted, nullptr);

  FreeTypeFace small(file), large(file);
  ASSERT_EQ(FT_Set_Pixel_Sizes(small.get(), 0, 40), 0);
  ASSERT_EQ(FT_Set_Pixel_Sizes(large.get(), 0, 80), 0);
  // FT_Matrix {xx, xy, yx, yy} in 16.16 gives x' = -y and y' = x, the counter-clockwise quarter
  // turn that escapement 900 means.
  FT_Matrix quarter{0, -0x10000, 0x10000, 0};  // a quarter turn counter-clockwise
  FT_Set_Transform(large.get(), &quarter, nullptr);
  // Glyphs asked of the fonts in turn, each made after another font used the file.
  for (const char16_t c : std::u16string(u"AgW")) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<int>(c));
    const FT_UInt index = FT_Get_Char_Index(small.get(), c);
    // The slanted font is asked first only to leave the file at its own size and slant before the
    // upright and turned fonts are checked; its bits are not compared.
    ASSERT_NE(GetGlyph(slanted.get(), FO_GLYPHBITS, index), nullptr);
    ASSERT_EQ(FT_Load_Glyph(small.get(), index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
    ExpectBitsOf(GetGlyph(upright.get(), FO_GLYPHBITS, index), small->glyph);
    ASSERT_EQ(FT_Load_Glyph(large.get(), index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
    ExpectBitsOf(GetGlyph(turned.get(), FO_GLYPHBITS, index), large->glyph);
  }
}


// ---- Rendered glyphs kept across fonts ----------------------------------------------------------

TEST_F(FontTest, GlyphsRenderedOnceServeTheFontsThatFollow) {
  using winplat::testing::glyph_cache_counts;
  const auto folder = FontFolder(root_.host_path(), "fonts-glyphs", {"DejaVuSans.ttf"});
  winplat::testing::set_font_directory(folder);
  FontSpec spec;
  spec.height = -40;
  FreeTypeFace reference(folder / "DejaVuSans.ttf");
  ASSERT_EQ(FT_Set_Pixel_Sizes(reference.get(), 0, 40), 0);
  // The glyph index of g, taken from the same file the engine uses, serves every font of this
  // test.
  const FT_UInt g = FT_Get_Char_Index(reference.get(), u'g');
  ASSERT_EQ(FT_Load_Glyph(reference.get(), g, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);

  GLYPHDATA first{};
  SIZEL first_size{};
  {
    const EngineFont font = MakeFont(spec);
    ASSERT_NE(font, nullptr);
    const GLYPHDATA* data = GetGlyph(font.get(), FO_GLYPHBITS, g);
    ExpectBitsOf(data, reference->glyph);
    // The record is copied while the font is alive. The size is copied out separately, so nothing
    // is read through the record's GLYPHBITS pointer after the font is gone.
    first = *data;
    first_size = data->gdf.pgb->sizlBitmap;
  }
  // rendered counts every rendering since start-up, so the test compares against the count after
  // the first font.
  const unsigned rendered = glyph_cache_counts().rendered;
  {
    // The same face, size and turn: the glyph is not rendered again, and it is the same glyph in
    // a font of its own (the first font is gone).
    const EngineFont again = MakeFont(spec);
    ASSERT_NE(again, nullptr);
    const GLYPHDATA* data = GetGlyph(again.get(), FO_GLYPHBITS, g);
    ExpectBitsOf(data, reference->glyph);
    EXPECT_EQ(glyph_cache_counts().rendered, rendered);
    EXPECT_EQ(data->hg, first.hg);
    EXPECT_EQ(data->fxD, first.fxD);
    EXPECT_EQ(data->fxA, first.fxA);
    EXPECT_EQ(data->fxAB, first.fxAB);
    EXPECT_EQ(data->fxInkTop, first.fxInkTop);
    EXPECT_EQ(data->fxInkBottom, first.fxInkBottom);
    // memcmp compares all four RECTL fields at once.
    EXPECT_EQ(std::memcmp(&data->rclInk, &first.rclInk, sizeof(RECTL)), 0);
  }

  // Anything that changes the dots is a rendition of its own.
  struct Change {
    const char* what;
    void (*apply)(FontSpec&);
  };
  // Each change alone must cause a fresh rendering and give a bitmap of a different size than the
  // upright 40-dot g.
  const Change changes[] = {
      {"size", [](FontSpec& s) { s.height = -48; }},
      {"turn", [](FontSpec& s) { s.escapement = 900; }},
      {"slant", [](FontSpec& s) { s.italic = true; }},
      {"simulated bold", [](FontSpec& s) { s.weight = 700; }},  // the folder has no bold file
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    FontSpec changed = spec;
    change.apply(changed);
    const unsigned before = glyph_cache_counts().rendered;
    const EngineFont font = MakeFont(changed);
    ASSERT_NE(font, nullptr);
    const GLYPHDATA* data = GetGlyph(font.get(), FO_GLYPHBITS, g);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(glyph_cache_counts().rendered, before + 1);
    // Only the size is compared; a change that kept both dimensions would fail here.
    EXPECT_TRUE(data->gdf.pgb->sizlBitmap.cx != first_size.cx || data->gdf.pgb->sizlBitmap.cy != first_size.cy);
  }

  // A file replaced under its name: its glyphs, not the old file's.
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", folder / "DejaVuSans.ttf",
                             std::filesystem::copy_options::overwrite_existing);
  FreeTypeFace serif(folder / "DejaVuSans.ttf");
  ASSERT_EQ(FT_Set_Pixel_Sizes(serif.get(), 0, 40), 0);
  // The serif face has its own index for g, and the engine must use the new file's glyph for it.
  const FT_UInt serif_g = FT_Get_Char_Index(serif.get(), u'g');
  ASSERT_EQ(FT_Load_Glyph(serif.get(), serif_g, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP), 0);
  const EngineFont replaced = MakeFont(spec);
  ASSERT_NE(replaced, nullptr);
  ExpectBitsOf(GetGlyph(replaced.get(), FO_GLYPHBITS, serif_g), serif->glyph);
}

TEST_F(FontTest, KeptGlyphsStayWithinTheirBudget) {
  using winplat::testing::glyph_cache_counts;
  FontSpec spec;
  // The face is opened inside a lambda, only long enough to take the glyph index of W.
  const HGLYPH w = [] {
    FreeTypeFace face(*winplat::testing::font_file_for(u"Arial", false));
    return static_cast<HGLYPH>(FT_Get_Char_Index(face.get(), u'W'));
  }();
  // Each call resizes the shared spec, makes a font and renders W. A failing ASSERT returns only
  // from the lambda.
  const auto render_at = [&](LONG em) {
    spec.height = -em;
    const EngineFont font = MakeFont(spec);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(GetGlyph(font.get(), FO_GLYPHBITS, w), nullptr);
  };
  // Seventy sizes: the 64 used last are kept.
  for (LONG em = 20; em < 90; ++em) render_at(em);
  EXPECT_EQ(glyph_cache_counts().renditions, 64u);
  unsigned before = glyph_cache_counts().rendered;
  render_at(89);  // used last: kept
  EXPECT_EQ(glyph_cache_counts().rendered, before);
  // Size 20 was pushed out and is rendered again, which in turn pushes out the oldest kept size.
  render_at(20);  // pushed out
  EXPECT_EQ(glyph_cache_counts().rendered, before + 1);
  // Large glyphs, about 1.5 MB each at an em of 3,000 dots: the bytes stay within 4 MB.
  for (LONG em = 3000; em < 3006; ++em) {
    render_at(em);
    EXPECT_LE(glyph_cache_counts().bytes, std::size_t{4} << 20);
  }
  before = glyph_cache_counts().rendered;
  render_at(3005);
  EXPECT_EQ(glyph_cache_counts().rendered, before);
  // Size 3000 is no longer kept, so it is rendered again.
  render_at(3000);
  EXPECT_EQ(glyph_cache_counts().rendered, before + 1);
}

}  // namespace
