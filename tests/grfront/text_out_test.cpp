// Driver text: the choice between resident fonts and downloaded glyphs, the printer codes, the
// text record, and DrvTextOut on the real back end, whose font store must hold every font a
// string is drawn in.
#include "grfront/data/device_data.h"
#include "grfront/drawing/render_layer.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"
#include "grfront/imposition/nup_layout.h"
#include "grfront/text/emboldening.h"
#include "grfront/text/text_emit.h"
#include "grfront/text/text_out.h"

#include "grback/entry/dispatch.h"
#include "fixtures/glyph_fixture.h"
#include "grback/memory/pool.h"
#include "qumoc/render.h"

#include <pdlgen/dlapi.h>
#include <winplat/kernel.h>
#include <winplat/spooler.h>
#include <winplat/testing/engine.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/fonts.h>
#include <winplat/testing/locale.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using winplat::testing::FontSpec;
using winplat::testing::StringSpec;

StringSpec text_at(const std::u16string& text, LONG x, LONG y) {
  StringSpec spec;
  spec.text = text;
  spec.origin = {x, y};
  return spec;
}

std::vector<BYTE> codes(const std::u16string& text, BYTE charset) {
  std::vector<BYTE> out(text.size() * 2 + 2, 0xEE);
  const ULONG n = UnicodeToPrinterCodes(out.data(), text.data(), static_cast<ULONG>(text.size() * 2), charset);
  out.resize(n);
  return out;
}

// ---- Printer codes ----------------------------------------------------------------------------

struct CodeCase {
  const char* name;
  std::u16string text;
  BYTE charset;
  std::vector<BYTE> expected;
};

TEST(PrinterCodes, ConvertByCharacterSet) {
  winplat::testing::MachineRoot root;
  ASSERT_TRUE(winplat::testing::set_ansi_code_page(932));
  const std::vector<CodeCase> cases = {
      {"page set, ASCII", u"A", 254, {0x9F, 0x41}},
      {"page set, hiragana", u"\u3042", 254, {0x99, 0x42}},
      {"page set, low half of page FA", u"\uFA40", 254, {0x9D, 0x40}},
      {"page set, high half of page FA", u"\uFA60", 254, {0x80}},
      {"page set, no page", u"\u0800", 254, {0x80}},
      {"page set, last page", u"\uFF21", 254, {0x9E, 0x21}},
      {"Western, ASCII and Latin-1", u"A\u00E9", 0, {0x41, 0xE9}},
      {"Western, code-page rows", u"\u2122\u0152\u20AC", 0, {0x99, 0x8C, 0x91, 0xAC}},
      {"Western, C1 control without a row", u"\u0085", 0, {0x9F, 0x85}},
      // A row whose byte would lead a two-byte code is no row in Shift-JIS: the code page's own
      // conversion serves (U+2026 is 81 63 there).
      {"Shift-JIS, lead-byte row excluded", u"\u2026", 128, {0x81, 0x63}},
      {"Shift-JIS, row kept", u"\u0080", 128, {0x80}},
      {"Shift-JIS, kana", u"\u3042", 128, {0x82, 0xA0}},
      {"Shift-JIS, ASCII", u"A", 128, {0x41}},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(codes(c.text, c.charset), c.expected) << c.name;
}

// The face name fills at most 31 bytes and ends with a terminator; a two-byte code that would
// reach the last byte stays out whole.
TEST(PrinterCodes, FaceNamesStayInsideTheirField) {
  struct Case {
    std::u16string name;
    BYTE charset;
    size_t length;
  };
  const std::u16string kana(20, u'\u3042');
  const std::vector<Case> cases = {
      {u"A" + kana, 0, 31},           // 1 + 15 x 2: fills the 31 bytes exactly
      {u"AB" + kana, 0, 30},          // the 15th kana would end on the 32nd byte
      {kana, 254, 30},                // every unit two bytes
      {std::u16string(40, u'x'), 0, 31},
      {u"Arial", 0, 5},
  };
  for (const Case& c : cases) {
    CHAR field[DL_FACE_NAME_SIZE + 8];
    std::memset(field, 0x55, sizeof field);
    EXPECT_EQ(FaceNameToPrinterCodes(field, c.name.c_str(), c.charset), c.length);
    EXPECT_EQ(field[c.length], 0);
    EXPECT_EQ(field[DL_FACE_NAME_SIZE - 1], 0);
    EXPECT_EQ(static_cast<BYTE>(field[DL_FACE_NAME_SIZE]), 0x55) << "written past the field";
    if (c.name.front() == u'\u3042') {
      for (size_t i = 0; i < c.length; i += 2) {
        EXPECT_EQ(static_cast<BYTE>(field[i]), 0x99) << i;
        EXPECT_EQ(static_cast<BYTE>(field[i + 1]), 0x42) << i;
      }
    }
  }
}

// ---- The choice of path -----------------------------------------------------------------------

// A face's metrics with its name behind them, as the engine hands them out.
struct Face {
  std::vector<BYTE> storage;
  IFIMETRICS* ifi() { return reinterpret_cast<IFIMETRICS*>(storage.data()); }
};

Face make_face(const std::u16string& name, BYTE charset, USHORT selection = 0, BYTE pitch = VARIABLE_PITCH) {
  Face f;
  f.storage.resize(sizeof(IFIMETRICS) + (name.size() + 1) * 2);
  IFIMETRICS* ifi = f.ifi();
  ifi->cjThis = static_cast<ULONG>(f.storage.size());
  ifi->dpwszFaceName = sizeof(IFIMETRICS);
  std::memcpy(f.storage.data() + sizeof(IFIMETRICS), name.c_str(), (name.size() + 1) * 2);
  ifi->jWinCharSet = charset;
  ifi->jWinPitchAndFamily = pitch;
  ifi->fsSelection = selection;
  ifi->fwdUnitsPerEm = 1000;
  ifi->fwdWinAscender = 800;
  ifi->fwdWinDescender = 250;
  ifi->fwdAveCharWidth = 500;
  ifi->fwdMaxCharInc = 1000;
  return f;
}

constexpr XFORML kUpright{0.05f, 0, 0, 0.05f, 0, 0};

struct ChoiceCase {
  const char* name;
  FLONG font_type;
  std::u16string face;
  BYTE charset;
  USHORT selection;
  std::u16string text;
  XFORML matrix;
  bool table;
  FLONG accel;
  INT expected;
  DWORD row;
};

TEST(TextChoice, DecisionTable) {
  winplat::testing::MachineRoot root;
  SUBSTITUTION_ROW rows[4] = {{u"Arial", 20}, {u"Wingdings", 32}, {u"\u660E\u671D", 8}, {u"Odd", 13}};
  PDEV pdev{};
  const XFORML turned45{0.035f, -0.035f, 0.035f, 0.035f, 0, 0};
  const XFORML sheared{0.05f, 0, 0.01f, 0.05f, 0, 0};
  const FLONG tt = FO_TYPE_TRUETYPE;
  const std::vector<ChoiceCase> cases = {
      {"substituted face", tt, u"Arial", 0, 0, u"Hello", kUpright, true, 0, 1, 13},
      {"bold italic substituted face", tt, u"Arial", 0, FM_SEL_BOLD | FM_SEL_ITALIC, u"Hi", kUpright, true, 0, 1, 16},
      {"simulated bold", tt | FO_SIM_BOLD, u"Arial", 0, 0, u"Hi", kUpright, true, 0, 1, 14},
      {"turned 45 degrees", tt, u"Arial", 0, 0, u"Hi", turned45, true, 0, 0, 0},
      {"sheared", tt, u"Arial", 0, 0, u"Hi", sheared, true, 0, 1, 13},
      {"euro sign", tt, u"Arial", 0, 0, u"1\u20AC", kUpright, true, 0, 0, 0},
      {"no-break space", tt, u"Arial", 0, 0, u"a\u00A0b", kUpright, true, 0, 0, 0},
      {"delete character", tt, u"Arial", 0, 0, u"\u007F", kUpright, true, 0, 0, 0},
      {"y with diaeresis", tt, u"Arial", 0, 0, u"\u00FF", kUpright, true, 0, 0, 0},
      {"code-page row", tt, u"Arial", 0, 0, u"\u2122", kUpright, true, 0, 0, 0},
      {"no substitution table", tt, u"Arial", 0, 0, u"Hi", kUpright, false, 0, 0, 0},
      {"glyph indexes", tt, u"Arial", 0, 0, u"Hi", kUpright, true, SO_GLYPHINDEX_TEXTOUT, 0, 0},
      {"face without a row", tt, u"Verdana", 0, 0, u"Hi", kUpright, true, 0, 0, 0},
      {"row of an unknown code", tt, u"Odd", 0, 0, u"Hi", kUpright, true, 0, 0, 0},
      {"symbol face, plain", tt, u"Wingdings", 0, 0, u"Hi", kUpright, true, 0, 1, 21},
      {"symbol face, bold", tt, u"Wingdings", 0, FM_SEL_BOLD, u"Hi", kUpright, true, 0, 0, 0},
      {"Japanese face", tt, u"\u660E\u671D", 128, 0, u"\u3042", kUpright, true, 0, 1, 0},
      {"Japanese face, italic", tt | FO_SIM_ITALIC, u"\u660E\u671D", 128, 0, u"\u3042", kUpright, true, 0, 0, 0},
      {"Western face in Shift-JIS", tt, u"Arial", 128, 0, u"Hi", kUpright, true, 0, 0, 0},
      {"other character set", tt, u"Arial", 2, 0, u"Hi", kUpright, true, 0, 0, 0},
      {"raster font", FO_TYPE_RASTER, u"Arial", 0, 0, u"Hi", kUpright, true, 0, 0, 0},
      {"device font", FO_TYPE_DEVICE, u"Arial(Bold)", 0, 0, u"Hi", kUpright, true, 0, 1, 14},
      {"device font, Japanese", FO_TYPE_DEVICE, u"\u660E\u671D", 128, 0, u"\u3042", kUpright, true, 0, 1, 1},
      {"device font, set disagrees", FO_TYPE_DEVICE, u"\u660E\u671D", 0, 0, u"Hi", kUpright, true, 0, 0, 0},
      {"vertical device font", FO_TYPE_DEVICE, u"@\uFF7A\uFF9E\uFF7C\uFF6F\uFF78", 128, 0, u"\u3042", kUpright, true, 0,
       1, 4},
      {"device font without a table", FO_TYPE_DEVICE, u"Arial", 0, 0, u"Hi", kUpright, false, 0, 0, 0},
  };
  for (const ChoiceCase& c : cases) {
    pdev.substitution_rows = c.table ? rows : nullptr;
    pdev.substitution_count = c.table ? 4 : 0;
    Face face = make_face(c.face, c.charset, c.selection);
    FONTOBJ font{};
    font.flFontType = c.font_type;
    std::u16string text = c.text;
    STROBJ string{};
    string.cGlyphs = static_cast<ULONG>(text.size());
    string.flAccel = c.accel;
    string.pwszOrg = text.data();
    DWORD row = 99;
    const INT needs = TextNeedsGlyphs(&string, c.charset);
    EXPECT_EQ(IsDeviceFontText(&pdev, &string, &font, face.ifi(), &c.matrix, &row, needs), c.expected) << c.name;
    if (c.expected == 1) {
      EXPECT_EQ(row, c.row) << c.name;
    }
  }
}

// ---- The text record --------------------------------------------------------------------------

struct RecordCase {
  const char* name;
  XFORML matrix;
  WORD height, width, average, increment, ascender;
  SHORT angle;
};

TEST(TextRecord, GlyphPathUnderEveryAngle) {
  // em 1,000 units (the em height), at 0.05 a dot each: 50 dots.
  const float s = 0.05f;
  const float d = 0.05f * 0.70710678f;
  const std::vector<RecordCase> cases = {
      {"0", {s, 0, 0, s, 0, 0}, 50, 50, 25, 50, 40, 0},
      {"90", {0, -s, s, 0, 0, 0}, 50, 50, 25, 50, 40, 90},
      {"180", {-s, 0, 0, -s, 0, 0}, 50, 50, 25, 50, 40, 180},
      {"270", {0, s, -s, 0, 0, 0}, 50, 50, 25, 50, 40, 270},
      // Other angles: heights and widths as if upright, the increment and the ascender as the
      // face gives them, and the angle estimated from the whole part of M11.
      {"45", {d, -d, d, d, 0, 0}, 35, 71, 18, 500, 800, 270},
      {"other matrix, scaled up", {2.0f, 1.0f, 1.0f, 3.0f, 0, 0}, 3000, 3000, 1000, 500, 800, 180},
  };
  Face face = make_face(u"Times New Roman", 0, FM_SEL_ITALIC | FM_SEL_UNDERSCORE, VARIABLE_PITCH | FF_ROMAN);
  FONTOBJ font{};
  font.flFontType = FO_TYPE_TRUETYPE | FO_EM_HEIGHT | FO_SIM_BOLD;
  STROBJ string{};
  for (const RecordCase& c : cases) {
    DLTEXTINFO info;
    std::memset(&info, 0xCC, sizeof info);
    TextInfoFill(&info, &font, face.ifi(), &c.matrix, &string, nullptr);
    EXPECT_EQ(info.wFontKind, 2) << c.name;
    EXPECT_EQ(info.wFontNumber, 0) << c.name;
    EXPECT_EQ(info.dwReserved, 0u) << c.name;
    EXPECT_EQ(info.wHeight, c.height) << c.name;
    EXPECT_EQ(info.wWidth, c.width) << c.name;
    EXPECT_EQ(info.sAngle, c.angle) << c.name;
    EXPECT_EQ(info.wBoldWidening, c.average) << c.name;
    EXPECT_EQ(info.wMaxIncrement, c.increment) << c.name;
    EXPECT_EQ(info.wInternalLeading, 0) << c.name;
    EXPECT_EQ(info.wReserved2, 0) << c.name;
    EXPECT_EQ(info.wAscender, c.ascender) << c.name;
    EXPECT_EQ(info.bBoldSimulation, 1) << c.name;  // italic
    EXPECT_EQ(info.bBoldSimulationHigh, 0) << c.name;
    EXPECT_EQ(info.wWeight, 700) << c.name;
    EXPECT_EQ(info.sWeightValue, 1) << c.name;
    EXPECT_EQ(info.sFixedPitchWidth, 0) << c.name;
    EXPECT_EQ(info.sRotation, 0) << c.name;
    EXPECT_EQ(info.bUnderline, 1) << c.name;
    EXPECT_EQ(info.bStrikeOut, 0) << c.name;
    EXPECT_EQ(info.bCharSet, 0) << c.name;
    EXPECT_EQ(info.bPitchFamily, 2) << c.name;
    EXPECT_STREQ(info.szFaceName, "Times New Roman") << c.name;
  }
}

TEST(TextRecord, ResidentPathAndFixedPitch) {
  // Without FO_EM_HEIGHT the em is the ascender and the descender: 1,050 units.
  Face face = make_face(u"Courier New", 0, FM_SEL_STRIKEOUT, FIXED_PITCH | FF_MODERN);
  FONTOBJ font{};
  font.flFontType = FO_TYPE_TRUETYPE;
  STROBJ string{};
  DLTEXTINFO info;
  TextInfoFill(&info, &font, face.ifi(), &kUpright, &string, &kResidentFaces[17]);
  EXPECT_EQ(info.wFontKind, 1);
  // The row's code goes as the font number, not the row's resident number (0x28).
  EXPECT_EQ(info.wFontNumber, 24);
  EXPECT_EQ(info.wHeight, 53);
  EXPECT_EQ(info.wWidth, 53);
  EXPECT_EQ(info.wBoldWidening, 25);
  EXPECT_EQ(info.wWeight, 400);
  EXPECT_EQ(info.sWeightValue, 0);
  EXPECT_EQ(info.bStrikeOut, 1);
  EXPECT_EQ(info.bPitchFamily, 2);  // the row is proportional, whatever the face says
  EXPECT_EQ(info.sFixedPitchWidth, 0);
  EXPECT_EQ(info.szFaceName[0], 0);
  // Arial bold italic: code 23, where the row's resident number is 0x21.
  TextInfoFill(&info, &font, face.ifi(), &kUpright, &string, &kResidentFaces[16]);
  EXPECT_EQ(info.wFontNumber, 23);

  // A fixed increment makes the text fixed-pitch; a fixed-pitch row takes the average width.
  string.ulCharInc = 30;
  TextInfoFill(&info, &font, face.ifi(), &kUpright, &string, &kResidentFaces[3]);
  EXPECT_EQ(info.wFontNumber, 12);
  EXPECT_EQ(info.bPitchFamily, 1);
  EXPECT_EQ(info.sFixedPitchWidth, 30);
  string.ulCharInc = 0;
  TextInfoFill(&info, &font, face.ifi(), &kUpright, &string, &kResidentFaces[3]);
  EXPECT_EQ(info.sFixedPitchWidth, 25);
  // The glyph path takes the face's pitch.
  TextInfoFill(&info, &font, face.ifi(), &kUpright, &string, nullptr);
  EXPECT_EQ(info.bPitchFamily, 1);
  EXPECT_EQ(info.sFixedPitchWidth, 25);
}

// ---- Glyph placement --------------------------------------------------------------------------

TEST(GlyphPlacementTable, OffsetsAndSizesByAngle) {
  // A glyph 13 dots wide (16 bits a row) and 31 rows high whose top-left dot is 2 right of and
  // 30 above its origin. Turned, the offsets are those whose reference dot (offset + size - 1 on
  // the sides the turn brings to the top-left) the printer turns onto the engine's top-left dot:
  // at 90 degrees the reference column 0 + 31 - 1 = 30 turns onto the image's top row, 30 rows
  // above the origin.
  struct Case {
    LONG angle, x, y, width, height;
  };
  const Case cases[] = {
      {0, 2, 30, 16, 31}, {90, 0, -2, 31, 16}, {180, -17, 0, 16, 31}, {270, -30, 17, 31, 16}, {45, 2, 30, 16, 31}};
  for (const Case& c : cases) {
    LONG x = 0, y = 0, w = 0, h = 0;
    GlyphPlacement(c.angle, 2, -30, 16, 31, &x, &y, &w, &h);
    EXPECT_EQ(x, c.x) << c.angle;
    EXPECT_EQ(y, c.y) << c.angle;
    EXPECT_EQ(w, c.width) << c.angle;
    EXPECT_EQ(h, c.height) << c.angle;
  }
  EXPECT_EQ(RotateOffset(90, POINTL{0, -40}).x, -40);
  EXPECT_EQ(RotateOffset(180, POINTL{0, -40}).y, 40);
  EXPECT_EQ(RotateOffset(270, POINTL{0, -40}).x, 40);
}

// ---- DrvTextOut on the real back end ----------------------------------------------------------

// What reached the back end: every glyph cached and every string, with whether the string's font
// key found a glyph in the font store at the time.
struct Observed {
  std::vector<DLFONTGLYPH> cached;
  std::vector<std::vector<BYTE>> bitmaps;
  std::vector<DLTEXTINFO> strings;
  std::vector<std::vector<BYTE>> texts;
  std::vector<DLPOINT> positions;
  std::vector<DLRECT> bounds;
  std::vector<HDLCLIP> clips;
  int strings_without_font = 0;
  int queries = 0;
};
Observed g_observed;
FARPROC g_table[DL_SLOT_COUNT];

LONG real_query(DLINSTANCE* instance, DLFONTGLYPH* glyph) {
  return winplat::proc_cast<PFN_DlFontQuery>(pdl::module_table()[DL_SLOT_FONTQUERY])(instance, glyph);
}

LONG WINAPI observe_query(DLINSTANCE* instance, DLFONTGLYPH* glyph) {
  ++g_observed.queries;
  return real_query(instance, glyph);
}

LONG WINAPI observe_cache(DLINSTANCE* instance, DLFONTGLYPH* glyph) {
  g_observed.cached.push_back(*glyph);
  // For 90 and 270 degrees the record carries the sizes exchanged: rows, then bits a row.
  const bool turned = glyph->sAngle == 90 || glyph->sAngle == 270;
  const size_t bits = turned ? glyph->wBitmapHeight : glyph->wBitmapWidth;
  const size_t rows = turned ? glyph->wBitmapWidth : glyph->wBitmapHeight;
  const size_t bytes = (bits + 7) / 8 * rows;
  g_observed.bitmaps.emplace_back(glyph->pBitmap, glyph->pBitmap + (glyph->pBitmap != nullptr ? bytes : 0));
  return winplat::proc_cast<PFN_DlFontCache>(pdl::module_table()[DL_SLOT_FONTCACHE])(instance, glyph);
}

// The font key of the text record, looked up as the font store keys glyphs, with the text's
// first code.
LONG WINAPI observe_string(DLINSTANCE* instance, LONG x, LONG y, const DLRECT* bounds, HDLCLIP clip, const BYTE* text,
                           WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib) {
  g_observed.strings.push_back(*info);
  const bool wide = info->wFontKind == DL_FONT_BY_NUMBER;
  g_observed.texts.emplace_back(text, text + (wide ? count * 2 : count));
  g_observed.positions.push_back(DLPOINT{x, y});
  g_observed.bounds.push_back(*bounds);
  g_observed.clips.push_back(clip);
  DLFONTGLYPH key{};
  const bool resident = info->wFontKind == DL_FONT_RESIDENT;
  key.wFontKind = info->wFontKind;
  key.wFontNumber = info->wFontNumber;
  key.wBoldSimulation = static_cast<WORD>(info->bBoldSimulation | info->bBoldSimulationHigh << 8);
  key.wWeight = info->wWeight;
  key.wCharSet = info->bCharSet;
  key.sAngle = info->sAngle;
  key.sWeightValue = info->sWeightValue;
  key.wHeight = resident ? static_cast<WORD>(info->wHeight - info->wInternalLeading) : info->wHeight;
  key.wWidth = info->wWidth != 0 ? info->wWidth : key.wHeight;
  key.wBoldWidening = info->wBoldWidening;
  std::memcpy(key.szFaceName, info->szFaceName, DL_FACE_NAME_SIZE);
  if (wide) {
    key.wCode = static_cast<WORD>(text[0] | text[1] << 8);
  } else if (info->bCharSet == 0x80 && count > 1 && ((text[0] >= 0x81 && text[0] <= 0x9F) || text[0] >= 0xE0)) {
    key.wCode = static_cast<WORD>(text[0] << 8 | text[1]);
  } else {
    key.wCode = text[0];
  }
  if (real_query(instance, &key) != 1) ++g_observed.strings_without_font;
  return winplat::proc_cast<PFN_DlStringOut>(pdl::module_table()[DL_SLOT_STRINGOUT])(instance, x, y, bounds, clip, text,
                                                                                   count, info, attrib);
}

const FARPROC* observing_table() {
  std::memcpy(g_table, pdl::module_table(), sizeof g_table);
  g_table[DL_SLOT_FONTQUERY] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&observe_query));
  g_table[DL_SLOT_FONTCACHE] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&observe_cache));
  g_table[DL_SLOT_STRINGOUT] = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&observe_string));
  return g_table;
}

constexpr char16_t kPrinterName[] = u"QUMO-C Text Test";
constexpr DWORD kBudget = 0x400000;

class TextOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap_reset_for_tests();
    ASSERT_EQ(GfHeapStart(kDriverModuleVersion), 1);
    pdl::pool_reset_for_tests();
    g_observed = Observed{};
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    ctx_.modules[kModuleSlotBackEnd].table = observing_table();
    ctx_.device_data = &data_;
  }
  void TearDown() override {
    if (instance_ != nullptr) end();
    strings_.clear();
    fonts_.clear();
    ClosePrinter(printer_);
    winplat::testing::clear_faults();
    heap_reset_for_tests();
  }

  // A job with one page open, on a portrait page or four of them to a landscape sheet.
  void begin(bool nup) {
    std::u16string document = u"text";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    DWORD budgets[5] = {kBudget, kBudget, kBudget, kBudget, 0};
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets, printer_, job_, nullptr, nullptr};
    instance_ = DlInitialize(&init);
    ASSERT_NE(instance_, nullptr);
    const DLJOBINFO job_info{0, 0, 0, 0, 0, 1, "text", 0, 0, 0, nullptr};
    ASSERT_EQ(DlJobStart(instance_, &job_info), DL_OK);
    DLPAGEINFO page{};
    page.sPageWidth = nup ? 6600 : 4800;
    page.sPageHeight = nup ? 4800 : 6600;
    page.sPaperWidth = page.sPageWidth;
    page.sPaperHeight = page.sPageHeight;
    page.sBandHeight = 256;
    page.wLayoutFlags = 1;
    page.wPaperId = 256;
    page.sMediaId = 1;
    page.wResolution = 600;
    page.sFeedDirection = 1;
    page.sSourceId = 7;
    ASSERT_EQ(DlPageStart(instance_, &page), DL_OK);

    pdev_ = std::make_unique<PDEV>();
    pdev_->back_end = instance_;
    pdev_->context = &ctx_;
    pdev_->path_point_limit = 1800;
    pdev_->band_width = 512;
    pdev_->devmode.dmPrintQuality = 600;
    pdev_->substitution_rows = rows_;
    pdev_->substitution_count = 3;
    if (nup) {
      const RECTL source = {0, 0, 4799, 6599};
      const RECTL sheet = {0, 0, 6599, 4799};
      pdev_->sheet_layout = NupLayoutCreate(pdev_.get(), &source, &sheet, 0x04010202);
      ASSERT_NE(pdev_->sheet_layout, nullptr);
      pdev_->layout_code = 0x04010202;
      pdev_->devmode.dmpSourceImageWidth = 4800;
      pdev_->devmode.dmpSourceImageHeight = 6600;
    }
    ASSERT_EQ(RenderInit(&ctx_, pdev_.get()), 0);
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_.get());
  }

  void end() {
    EXPECT_EQ(DlGetInfo(instance_, 2, 0), DL_OK) << "status after drawing";
    EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
    EXPECT_EQ(DlJobEnd(instance_, nullptr), DL_OK);
    DlTerminate(instance_);
    instance_ = nullptr;
    EndDocPrinter(printer_);
    RenderTerm(&ctx_, pdev_.get());
    NupLayoutRelease(&ctx_, pdev_.get());
    pdev_->sheet_layout = nullptr;
  }

  FONTOBJ* font(const FontSpec& spec) {
    fonts_.emplace_back(winplat::testing::create_font(spec));
    EXPECT_NE(fonts_.back(), nullptr);
    return fonts_.back().get();
  }
  STROBJ* string(FONTOBJ* pfo, const StringSpec& spec) {
    strings_.emplace_back(winplat::testing::create_string(pfo, spec));
    EXPECT_NE(strings_.back(), nullptr);
    return strings_.back().get();
  }

  BOOL text_out(STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* clip = nullptr) {
    BRUSHOBJ black{0x000000, nullptr, 0};
    return DrvTextOut(&ctx_, &surface_, pstro, pfo, clip, nullptr, nullptr, &black, nullptr, nullptr, 0x0D0D);
  }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
  DWORD job_ = 0;
  DLINSTANCE* instance_ = nullptr;
  DeviceData data_{};
  DRIVER_CONTEXT ctx_{};
  std::unique_ptr<PDEV> pdev_;
  SURFOBJ surface_{};
  SUBSTITUTION_ROW rows_[3] = {{u"Arial", 20}, {u"Courier", 24}, {u"\u660E\u671D", 8}};
  std::vector<winplat::testing::EngineString> strings_;
  std::vector<winplat::testing::EngineFont> fonts_;
};

struct RunCase {
  LONG escapement;
  bool nup;
  bool resident;
};

std::string run_name(const RunCase& c) {
  return std::to_string(c.escapement / 10) + (c.nup ? " degrees, N-up, " : " degrees, plain, ") +
         (c.resident ? "resident" : "glyphs");
}

// Whatever the angle, the imposition and the path, every string finds its font in the store; a
// second run of the same text fetches no glyph and caches nothing.
TEST_F(TextOutTest, EveryStringFindsItsFont) {
  std::vector<RunCase> cases;
  for (const LONG escapement : {0, 900, 1800, 2700, 450}) {
    for (const bool nup : {false, true}) {
      for (const bool resident : {false, true}) cases.push_back(RunCase{escapement, nup, resident});
    }
  }
  for (const RunCase& c : cases) {
    SCOPED_TRACE(run_name(c));
    g_observed = Observed{};
    begin(c.nup);
    FontSpec spec;
    spec.face = c.resident ? u"Arial" : u"Times New Roman";
    spec.height = -60;
    spec.weight = 700;
    spec.escapement = c.escapement;
    FONTOBJ* pfo = font(spec);
    StringSpec text;
    text.text = u"Text Wg!";
    text.origin = {1200, 1500};
    STROBJ* pstro = string(pfo, text);
    ASSERT_TRUE(text_out(pstro, pfo));
    const bool expect_resident = c.resident && c.escapement % 900 == 0;
    ASSERT_FALSE(g_observed.strings.empty());
    EXPECT_EQ(g_observed.strings[0].wFontKind, expect_resident ? 1 : 2);
    EXPECT_EQ(g_observed.strings_without_font, 0);
    const size_t cached = g_observed.cached.size();
    // Every character of "Text Wg!" once.
    EXPECT_EQ(cached, 8u);

    const unsigned fetched = winplat::testing::call_count(winplat::testing::Fault::FontGetGlyphs);
    const size_t strings = g_observed.strings.size();
    ASSERT_TRUE(text_out(pstro, pfo));
    EXPECT_EQ(g_observed.cached.size(), cached) << "cached again";
    EXPECT_EQ(winplat::testing::call_count(winplat::testing::Fault::FontGetGlyphs), fetched) << "fetched again";
    EXPECT_EQ(g_observed.strings.size(), strings * 2);
    EXPECT_EQ(g_observed.strings_without_font, 0);
    end();
    strings_.clear();
    fonts_.clear();
  }
}

// Downloaded glyphs carry the engine's bits. The canned face's 'A' at a 20-dot em: a frame of
// 8 x 18 dots whose posts are 2 dots wide, with bar 0 (bit 0 of 0x41) inside, one dot right of
// and 16 above its origin.
TEST_F(TextOutTest, DownloadedGlyphBitsAreTheEngines) {
  fixtures::GlyphFixture fixture({u"Kana Test"});
  begin(false);
  FontSpec spec;
  spec.face = u"Kana Test";
  spec.height = -20;
  FONTOBJ* pfo = font(spec);
  STROBJ* pstro = string(pfo, text_at(u"A", 300, 400));
  ASSERT_TRUE(text_out(pstro, pfo));
  ASSERT_EQ(g_observed.cached.size(), 1u);
  const DLFONTGLYPH& g = g_observed.cached[0];
  EXPECT_EQ(g.wFontKind, 2);
  EXPECT_EQ(g.wCode, 0x41);
  EXPECT_EQ(g.wCharSet, 128);
  EXPECT_EQ(g.sOffsetX, 1);
  EXPECT_EQ(g.sOffsetY, 16);
  EXPECT_EQ(g.wBitmapWidth, 8);
  EXPECT_EQ(g.wBitmapHeight, 18);
  EXPECT_EQ(g.sAscent, 18);  // 880 units
  EXPECT_EQ(g.wCellHeight, 20);
  // Fixed pitch, one byte in the code page: the average width.
  EXPECT_EQ(g.wCellWidth, 10);
  std::vector<BYTE> expected(18, 0xC3);
  for (const int r : {0, 1, 12, 13, 16, 17}) expected[static_cast<size_t>(r)] = 0xFF;
  EXPECT_EQ(g_observed.bitmaps[0], expected);
  // The string goes at the top of the cell: the origin less the ascender.
  ASSERT_EQ(g_observed.positions.size(), 1u);
  EXPECT_EQ(g_observed.positions[0].x, 300);
  EXPECT_EQ(g_observed.positions[0].y, 400 - 18);
  EXPECT_EQ(g_observed.texts[0], (std::vector<BYTE>{0x41, 0x00}));
}

// A fixed-pitch resident string in default placement goes as one string on a plain page, and
// character by character on an imposed one.
TEST_F(TextOutTest, FixedPitchResidentStrings) {
  for (const bool nup : {false, true}) {
    g_observed = Observed{};
    begin(nup);
    FontSpec spec;
    spec.face = u"Courier";
    spec.height = -50;
    FONTOBJ* pfo = font(spec);
    StringSpec text;
    text.text = u"abc";
    text.origin = {600, 800};
    // The Western rows are proportional: a fixed increment makes the text fixed-pitch.
    text.char_inc = 30;
    STROBJ* pstro = string(pfo, text);
    ASSERT_TRUE(text_out(pstro, pfo));
    EXPECT_EQ(g_observed.strings_without_font, 0);
    if (!nup) {
      ASSERT_EQ(g_observed.strings.size(), 1u);
      EXPECT_EQ(g_observed.texts[0], (std::vector<BYTE>{'a', 'b', 'c'}));
      EXPECT_EQ(g_observed.strings[0].wFontKind, 1);
      EXPECT_EQ(g_observed.strings[0].wFontNumber, 24);
      // Western text: the cell's top is 236/320 of the height above the baseline.
      EXPECT_EQ(g_observed.positions[0].y, 800 - 50 * 236 / 320);
    } else {
      ASSERT_EQ(g_observed.strings.size(), 3u);
      EXPECT_EQ(g_observed.texts[2], (std::vector<BYTE>{'c'}));
    }
    end();
    strings_.clear();
    fonts_.clear();
  }
}

// A clip of three rectangles: three strings with the same text, one per piece.
TEST_F(TextOutTest, ThreeClipPiecesGiveThreeStrings) {
  begin(false);
  FontSpec spec;
  spec.face = u"Courier";
  spec.height = -50;
  FONTOBJ* pfo = font(spec);
  StringSpec text;
  text.text = u"xyz";
  text.origin = {600, 800};
  text.char_inc = 30;
  STROBJ* pstro = string(pfo, text);
  const RECTL pieces[3] = {{0, 0, 100, 100}, {200, 700, 300, 900}, {500, 1200, 700, 1300}};
  const RECTL all = {0, 0, 4800, 6600};
  CLIPOBJ* clip = winplat::testing::clip_for_rects(pieces, 3, &all, 7);
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->iDComplexity, DC_COMPLEX);
  ASSERT_TRUE(text_out(pstro, pfo, clip));
  EngDeleteClip(clip);
  ASSERT_EQ(g_observed.strings.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_observed.texts[i], (std::vector<BYTE>{'x', 'y', 'z'}));
    EXPECT_NE(g_observed.clips[i], nullptr);
  }
  EXPECT_NE(g_observed.clips[0], g_observed.clips[1]);
  EXPECT_NE(g_observed.clips[1], g_observed.clips[2]);
}

// A glyph the engine cannot give stops the run: FALSE with ERROR_NOT_ENOUGH_MEMORY, nothing
// cached, nothing drawn, and the heap gets its blocks back.
TEST_F(TextOutTest, AGlyphWithoutBitsFailsTheRun) {
  begin(false);
  FontSpec spec;
  spec.face = u"Times New Roman";
  FONTOBJ* pfo = font(spec);
  STROBJ* pstro = string(pfo, text_at(u"ab", 600, 800));
  winplat::testing::fail_nth_call(winplat::testing::Fault::FontGetGlyphs, 2);
  SetLastError(0);
  EXPECT_FALSE(text_out(pstro, pfo));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(g_observed.cached.size(), 1u);
  EXPECT_TRUE(g_observed.strings.empty());
}

TEST_F(TextOutTest, MissingObjectsAreRefused) {
  begin(false);
  FontSpec spec;
  FONTOBJ* pfo = font(spec);
  STROBJ* pstro = string(pfo, text_at(u"a", 600, 800));
  BRUSHOBJ black{0x000000, nullptr, 0};
  SURFOBJ no_device{};
  SetLastError(0);
  EXPECT_FALSE(DrvTextOut(&ctx_, &no_device, pstro, pfo, nullptr, nullptr, nullptr, &black, nullptr, nullptr, 0x0D0D));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_FALSE(DrvTextOut(&ctx_, &surface_, nullptr, pfo, nullptr, nullptr, nullptr, &black, nullptr, nullptr, 0x0D0D));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  STROBJ no_characters = *pstro;
  no_characters.pwszOrg = nullptr;
  SetLastError(0);
  EXPECT_FALSE(text_out(&no_characters, pfo));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  FONTOBJ unknown{};
  SetLastError(0);
  EXPECT_FALSE(text_out(pstro, &unknown));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(g_observed.strings.empty());
}

// Japanese face names longer than the field go to the back end cut whole and terminated.
TEST_F(TextOutTest, LongJapaneseFaceNamesAreCutWhole) {
  const std::u16string name = u"\u660E\u671D" + std::u16string(20, u'\u3042');
  fixtures::GlyphFixture fixture({name});
  begin(false);
  FontSpec spec;
  spec.face = name;
  spec.height = -20;
  FONTOBJ* pfo = font(spec);
  STROBJ* pstro = string(pfo, text_at(u"\u3042", 300, 400));
  ASSERT_TRUE(winplat::testing::set_ansi_code_page(932));
  ASSERT_TRUE(text_out(pstro, pfo));
  ASSERT_EQ(g_observed.cached.size(), 1u);
  ASSERT_EQ(g_observed.strings.size(), 1u);
  const CHAR* face = g_observed.cached[0].szFaceName;
  // 15 two-byte codes, then the terminator.
  EXPECT_EQ(std::strlen(g_observed.strings[0].szFaceName), 30u);
  EXPECT_EQ(std::memcmp(face, g_observed.strings[0].szFaceName, DL_FACE_NAME_SIZE), 0);
  EXPECT_EQ(static_cast<BYTE>(face[0]), 0x96);  // U+660E in code page 932
  EXPECT_EQ(g_observed.strings_without_font, 0);
}

// Bold glyphs: each string's extent is the glyph's box grown by the emboldening width on the
// side the text runs to.
TEST_F(TextOutTest, BoldGlyphBoundsGrowAlongTheText) {
  fixtures::GlyphFixture fixture({u"Kana Test"});
  struct Case {
    LONG escapement;
    LONG grow_left, grow_top, grow_right, grow_bottom;
  };
  const Case cases[] = {{0, 0, 0, 3, 0}, {900, 0, -3, 0, 0}, {1800, -3, 0, 0, 0}, {2700, 0, 0, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escapement);
    g_observed = Observed{};
    begin(false);
    // On whatever the text's size: 3 dots at 600 dpi.
    pdev_->embolden[embolden_value::kMode] = 2;
    pdev_->embolden[embolden_value::kThreshold1] = 1000;
    pdev_->embolden[embolden_value::kWidth1] = 3;
    FontSpec spec;
    spec.face = u"Kana Test";
    spec.height = -20;
    spec.weight = 700;
    spec.escapement = c.escapement;
    FONTOBJ* pfo = font(spec);
    STROBJ* pstro = string(pfo, text_at(u"A", 300, 400));
    // The engine's box of the glyph.
    HGLYPH hg = pstro->pgp[0].hg;
    PVOID data = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, &data), 1u);
    const GLYPHBITS* bits = static_cast<GLYPHDATA*>(data)->gdf.pgb;
    const LONG left = pstro->pgp[0].ptl.x + bits->ptlOrigin.x;
    const LONG top = pstro->pgp[0].ptl.y + bits->ptlOrigin.y;
    ASSERT_TRUE(text_out(pstro, pfo));
    ASSERT_EQ(g_observed.bounds.size(), 1u);
    const DLRECT& r = g_observed.bounds[0];
    EXPECT_EQ(r.left, left + c.grow_left);
    EXPECT_EQ(r.top, top + c.grow_top);
    EXPECT_EQ(r.right, left + bits->sizlBitmap.cx + c.grow_right);
    EXPECT_EQ(r.bottom, top + bits->sizlBitmap.cy + c.grow_bottom);
    EXPECT_EQ(g_observed.strings[0].wWeight, 700);
    EXPECT_EQ(g_observed.strings_without_font, 0);
    end();
    strings_.clear();
    fonts_.clear();
  }
}

// Text on a page that odd or even selection drops reaches no page.
TEST_F(TextOutTest, ADroppedPageDrawsNoText) {
  begin(false);
  pdev_->page_skip = 1;
  FontSpec spec;
  spec.face = u"Courier";
  FONTOBJ* pfo = font(spec);
  EXPECT_TRUE(text_out(string(pfo, text_at(u"abc", 600, 800)), pfo));
  EXPECT_TRUE(g_observed.strings.empty());
}

// On the printer's page a downloaded glyph lands dot for dot where the canned face puts it. 'A'
// at a 20-dot em with its origin at (300, 400): the frame spans 1..9 dots along the text and 2
// below to 16 above the baseline (50 units a dot), so upright its ink is columns 301..308, rows
// 384..401; at 90 degrees the text runs up the page and the ink turns to columns 284..301, rows
// 391..398; at 180 to columns 291..298, rows 398..415; at 270 to columns 298..315, rows 401..408.
// Inside the box every dot is the fixture's frame, bars and all, turned with the text.
TEST_F(TextOutTest, GlyphsLandWhereTheEnginePutsThem) {
  fixtures::GlyphFixture fixture({u"Kana Test"});
  struct Case {
    LONG escapement;
    RECTL ink;  // inclusive
  };
  const Case cases[] = {
      {0, {301, 384, 308, 401}},
      {900, {284, 391, 301, 398}},
      {1800, {291, 398, 298, 415}},
      {2700, {298, 401, 315, 408}},
  };
  const winplat::testing::CannedGlyph a = fixtures::GlyphFixture::glyph(u'A');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escapement);
    begin(false);
    FontSpec spec;
    spec.face = u"Kana Test";
    spec.height = -20;
    spec.escapement = c.escapement;
    FONTOBJ* pfo = font(spec);
    ASSERT_TRUE(text_out(string(pfo, text_at(u"A", 300, 400)), pfo));
    end();
    qumoc::RenderOptions options;
    options.band_height = 256;
    const qumoc::RenderedStream r = qumoc::render_stream(root_.job_bytes(kPrinterName, job_), options);
    ASSERT_TRUE(r.problems.empty()) << r.problems.front().message;
    ASSERT_EQ(r.rasters.size(), 1u);

    // The dot's centre in the glyph's upright frame (along the text, up from the baseline), in
    // the face's units.
    const auto inked_in_face = [&](LONG x, LONG y) {
      const double dx = x - 300 + 0.5, dy = y - 400 + 0.5;
      double along = dx, up = -dy;
      if (c.escapement == 900) along = -dy, up = -dx;
      if (c.escapement == 1800) along = -dx, up = dy;
      if (c.escapement == 2700) along = dy, up = dx;
      for (const RECTL& box : a.boxes) {
        if (along * 50 > box.left && along * 50 < box.right && up * 50 > box.bottom && up * 50 < box.top) return true;
      }
      return false;
    };
    RECTL found{1 << 20, 1 << 20, -1, -1};
    int differ = 0;
    for (LONG y = 360; y < 440; ++y) {
      for (LONG x = 260; x < 340; ++x) {
        const bool printed = r.rasters[0].inked(x, y);
        if (printed) {
          found = RECTL{std::min(found.left, x), std::min(found.top, y), std::max(found.right, x),
                        std::max(found.bottom, y)};
        }
        if (printed != inked_in_face(x, y)) ++differ;
      }
    }
    EXPECT_EQ(found.left, c.ink.left);
    EXPECT_EQ(found.top, c.ink.top);
    EXPECT_EQ(found.right, c.ink.right);
    EXPECT_EQ(found.bottom, c.ink.bottom);
    EXPECT_EQ(differ, 0);
    strings_.clear();
    fonts_.clear();
  }
}

}  // namespace
