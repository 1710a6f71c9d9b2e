// Text output: DrvTextOut, the choice of path, the text record and the printer codes.
#include "grfront/text/text_out.h"

#include "grfront/colour/colour_adjust.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"
#include "grfront/entry/pdev.h"
#include "grfront/text/text_emit.h"

#include <winplat/kernel.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// In each row, code is the font number that a resident face is selected by and that substitution
// codes are matched against; flags mark two-byte and proportional faces; and face is compared with
// a device font's name.
const RESIDENT_FACE kResidentFaces[kResidentFaceCount] = {
    {8, 0x01, 0x8000, u""},
    {8, 0x01, 0x8000, u"\u660E\u671D"},
    {0x8008, 0x01, 0x9000, u"@\u660E\u671D"},
    {12, 0x02, 0x8000, u"\uFF7A\uFF9E\uFF7C\uFF6F\uFF78"},
    {0x800C, 0x02, 0x9000, u"@\uFF7A\uFF9E\uFF7C\uFF6F\uFF78"},
    {0, 0x0A, 0x8100, u"P\u660E\u671D"},
    {0x8000, 0x0A, 0x9100, u"@P\u660E\u671D"},
    {4, 0x14, 0x8100, u"P\uFF7A\uFF9E\uFF7C\uFF6F\uFF78"},
    {0x8004, 0x14, 0x9100, u"@P\uFF7A\uFF9E\uFF7C\uFF6F\uFF78"},
    {16, 0x32, 0x0100, u"Times new roman"},
    {17, 0x33, 0x0101, u"Times new roman(Bold)"},
    {18, 0x34, 0x0110, u"Times new roman(Italic)"},
    {19, 0x35, 0x0111, u"Times new roman(Bold Italic)"},
    {20, 0x1E, 0x0100, u"Arial"},
    {21, 0x1F, 0x0101, u"Arial(Bold)"},
    {22, 0x20, 0x0110, u"Arial(Italic)"},
    {23, 0x21, 0x0111, u"Arial(Bold Italic)"},
    {24, 0x28, 0x0100, u"Courier"},
    {25, 0x29, 0x0101, u"Courier(Bold)"},
    {26, 0x2A, 0x0110, u"Courier(Italic)"},
    {27, 0x2B, 0x0111, u"Courier(Bold Italic)"},
    {32, 0x50, 0x0100, u"Wingdings"},
    {36, 0x3C, 0x0100, u"Symbol"},
    {40, 0x46, 0x0100, u"Century"},
};

namespace {

constexpr BYTE kCharsetAnsi = 0;
constexpr BYTE kCharsetShiftJis = 128;

// Characters of the Western code page that sit in 0x80..0x9F, sorted by character.
struct CodePageRow {
  WCHAR character;
  BYTE byte;
};
// code_page_byte searches this table by halves, so the rows must stay sorted by character.
constexpr CodePageRow kCodePage[32] = {
    {0x0080, 0x80}, {0x0081, 0x81}, {0x008D, 0x8D}, {0x008E, 0x8E}, {0x008F, 0x8F}, {0x0090, 0x90}, {0x009D, 0x9D},
    {0x009E, 0x9E}, {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0178, 0x9F}, {0x0192, 0x83},
    {0x02C6, 0x88}, {0x02DC, 0x98}, {0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82},
    {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84}, {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95}, {0x2026, 0x85},
    {0x2030, 0x89}, {0x2039, 0x8B}, {0x203A, 0x9B}, {0x2122, 0x99},
};

// The printer's page byte for the high byte of a character, and its flag: 0x80 the whole page,
// 0x40 only its low bytes below 0x50, 0 no page.
struct PageEntry {
  BYTE byte;
  BYTE flag;
};

// Examples: high byte 0x03 gives page 0x84, 0x22 gives 0x93 and 0xE5 gives 0xE4; any high byte not
// listed gives flag 0, and the character goes out unconverted.
constexpr PageEntry page_entry(unsigned high) {
  if (high <= 0x06) return {static_cast<BYTE>(0x81 + high), 0x80};
  if (high >= 0x09 && high <= 0x0E) return {static_cast<BYTE>(0x88 + high - 0x09), 0x80};
  if (high == 0x10) return {0x8E, 0x80};
  if (high == 0x1E) return {0x8F, 0x80};
  if (high == 0x1F) return {0x90, 0x80};
  if (high >= 0x20 && high <= 0x27) return {static_cast<BYTE>(0x91 + high - 0x20), 0x80};
  if (high >= 0x30 && high <= 0x33) return {static_cast<BYTE>(0x99 + high - 0x30), 0x80};
  if (high == 0xE0) return {0x9F, 0x80};
  if (high >= 0xE1 && high <= 0xF9) return {static_cast<BYTE>(0xE0 + high - 0xE1), 0x80};
  if (high == 0xFA) return {0x9D, 0x40};
  if (high >= 0xFB && high <= 0xFE) return {static_cast<BYTE>(0xF9 + high - 0xFB), 0x80};
  if (high == 0xFF) return {0x9E, 0x80};
  return {0, 0};
}

// A byte in these ranges starts a two-byte code in Shift-JIS, so it cannot stand alone there.
bool shift_jis_lead(BYTE b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The code-page byte of a character, or -1.
int code_page_byte(WCHAR c) {
  // Searches the sorted table by halves, with a closed interval [low, high].
  int low = 0;
  int high = static_cast<int>(std::size(kCodePage)) - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    if (kCodePage[middle].character == c) return kCodePage[middle].byte;
    if (kCodePage[middle].character < c) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

ULONG page_rule(BYTE* out, WCHAR c) {
  // Characters below 0x100 go on page 0x9F: 0x41 becomes 0x9F 0x41.
  if (c < 0x100) {
    out[0] = 0x9F;
    out[1] = static_cast<BYTE>(c);
    return 2;
  }
  const PageEntry p = page_entry(c >> 8);
  // Page 0xFA holds only low bytes below 0x50: U+FA40 becomes 0x9D 0x40, while U+FA60 becomes the
  // unconverted byte.
  if ((p.flag & 0x80) != 0 || ((p.flag & 0x40) != 0 && (c & 0xFF) < 0x50)) {
    out[0] = p.byte;
    out[1] = static_cast<BYTE>(c & 0xFF);
    return 2;
  }
  out[0] = kUnconvertedByte;
  return 1;
}

// The engine's conversion to the current code page, at most one two-byte code.
ULONG engine_bytes(BYTE* out, WCHAR c) {
  CHAR bytes[2] = {};
  ULONG written = 0;
  WCHAR unit = c;
  EngUnicodeToMultiByteN(bytes, 2, &written, &unit, sizeof(WCHAR));
  // A character that the code page cannot give in one or two bytes becomes the single unconverted
  // byte.
  if (written == 0 || written > 2) {
    out[0] = kUnconvertedByte;
    return 1;
  }
  std::memcpy(out, bytes, written);
  return written;
}

ULONG convert_one(BYTE* out, WCHAR c, BYTE charset) {
  // The printer-pages charset sends every character through the page rule, with no table lookup.
  if (charset == kCharsetPrinterPages) return page_rule(out, c);
  // Characters at or above 0x100, and those in 0x80 to 0x9F, first try the Western table: U+2022
  // becomes 0x95.
  if (c >= 0x100 || (c >= 0x80 && c <= 0x9F)) {
    const int b = code_page_byte(c);
    // In Shift-JIS a table byte that is a lead byte would be read as half of a two-byte code, so
    // the engine's conversion is used instead.
    if (b >= 0 && !(charset == kCharsetShiftJis && shift_jis_lead(static_cast<BYTE>(b)))) {
      out[0] = static_cast<BYTE>(b);
      return 1;
    }
    if (charset == kCharsetShiftJis) return engine_bytes(out, c);
    // In other charsets a character missing from the table falls to the page rule.
    return page_rule(out, c);
  }
  // Shift-JIS characters above 0xA0 go through the engine; every other character below 0x100 is
  // sent as its own byte.
  if (charset == kCharsetShiftJis && c > 0xA0) return engine_bytes(out, c);
  out[0] = static_cast<BYTE>(c);
  return 1;
}

// Bytes that the printer takes as controls in a one-byte font.
bool control_byte(BYTE b) { return (b >= 127 && b <= 160) || b == 240 || b == 255; }

// The face's name, at most 32 units, ended inside the metrics record.
void face_name_of(const IFIMETRICS* pifi, WCHAR name[33]) {
  name[0] = 0;
  // The name stays empty when its offset is zero, negative or not inside the record.
  if (pifi->dpwszFaceName <= 0 || static_cast<ULONG>(pifi->dpwszFaceName) >= pifi->cjThis) return;
  const auto* source = reinterpret_cast<const BYTE*>(pifi) + pifi->dpwszFaceName;
  const ULONG room = (pifi->cjThis - static_cast<ULONG>(pifi->dpwszFaceName)) / sizeof(WCHAR);
  ULONG i = 0;
  // The copy stops at 32 units, at a null, or at the record's end, so the name always ends at
  // index 32 or earlier.
  for (; i < 32 && i < room; ++i) {
    WCHAR c;
    // The name is read bytewise because its offset inside the record need not be aligned for a
    // WCHAR.
    std::memcpy(&c, source + i * sizeof(WCHAR), sizeof c);
    if (c == 0) break;
    name[i] = c;
  }
  name[i] = 0;
}

// Equal up to the first shared null, or through limit units when neither name ends sooner.
bool same_name(const WCHAR* a, const WCHAR* b, size_t limit) {
  for (size_t i = 0; i < limit; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

bool face_italic(const FONTOBJ* pfo, const IFIMETRICS* pifi) {
  return (pifi->fsSelection & FM_SEL_ITALIC) != 0 || (pfo->flFontType & FO_SIM_ITALIC) != 0;
}
bool face_bold(const FONTOBJ* pfo, const IFIMETRICS* pifi) {
  return (pifi->fsSelection & FM_SEL_BOLD) != 0 || (pfo->flFontType & FO_SIM_BOLD) != 0;
}

// A vector of the face's notional space on the device.
POINTL transform(const XFORML& m, LONG x, LONG y) {
  // Under a scale of 2 (eM11 = eM22 = 2, the others 0), the vector (0, 1000) becomes (0, 2000);
  // results are rounded and kept within a LONG.
  const double tx = static_cast<double>(x) * m.eM11 + static_cast<double>(y) * m.eM21;
  const double ty = static_cast<double>(x) * m.eM12 + static_cast<double>(y) * m.eM22;
  const auto clamp = [](double v) { return static_cast<LONG>(std::clamp(std::lround(v), -0x7FFFFFFFL, 0x7FFFFFFFL)); };
  return POINTL{clamp(tx), clamp(ty)};
}

// The magnitude is clamped to a WORD: -300 gives 300, and 70000 gives 0xFFFF.
WORD word_of(LONG v) { return static_cast<WORD>(std::clamp<LONG>(v < 0 ? -v : v, 0, 0xFFFF)); }

struct TextMetrics {
  WORD height;
  WORD width;
  WORD average;
  WORD max_increment;
  WORD ascender;
  SHORT angle;
};

TextMetrics metrics_of(const FONTOBJ* pfo, const IFIMETRICS* pifi, const XFORML& m, bool glyph_path) {
  // The em is the units per em when the engine scales by em height, and otherwise the ascender
  // plus the descender: 1800 and 400 give 2200.
  const LONG em = (pfo->flFontType & FO_EM_HEIGHT) != 0
                      ? pifi->fwdUnitsPerEm
                      : static_cast<LONG>(pifi->fwdWinAscender) + pifi->fwdWinDescender;
  const POINTL height = transform(m, 0, em);
  const POINTL width = transform(m, em, em);
  const POINTL average = transform(m, pifi->fwdAveCharWidth, 0);
  const POINTL increment = transform(m, pifi->fwdMaxCharInc, 0);
  const POINTL ascender = transform(m, 0, pifi->fwdWinAscender);
  TextMetrics t{};
  // An axis-aligned matrix keeps lengths on their own axes; with both diagonal entries negative
  // the text is taken as 180 degrees, otherwise 0.
  if (m.eM12 == 0 && m.eM21 == 0) {
    t = {word_of(height.y), word_of(width.x), word_of(average.x), word_of(increment.x), word_of(ascender.y),
         static_cast<SHORT>(m.eM11 < 0 && m.eM22 < 0 ? 180 : 0)};
  } else if (m.eM11 == 0 && m.eM22 == 0) {
    t = {word_of(height.x), word_of(width.y), word_of(average.y), word_of(increment.y), word_of(ascender.x),
         static_cast<SHORT>(m.eM12 > 0 && m.eM21 < 0 ? 270 : 90)};
  } else if (glyph_path) {
    // The printer cannot turn text by other angles; the glyphs come turned from the engine and
    // the angle only keeps such fonts apart in the store.
    const LONG whole = static_cast<LONG>(m.eM11);
    LONG angle = 0;
    if (m.eM12 >= 0) {
      angle = whole >= 0 ? 90 * whole : 90 - 90 * whole;
    } else {
      angle = whole >= 0 ? 270 + 90 * whole : 180 - 90 * whole;
    }
    t = {word_of(height.y), word_of(width.x), word_of(average.x), word_of(pifi->fwdAveCharWidth),
         word_of(pifi->fwdWinAscender), static_cast<SHORT>(std::clamp<LONG>(angle, -0x8000, 0x7FFF))};
  } else {
    // Resident text under any other matrix takes the face's notional sizes unscaled, at angle 0.
    t = {word_of(em), word_of(em), word_of(pifi->fwdAveCharWidth), word_of(pifi->fwdAveCharWidth),
         word_of(pifi->fwdWinAscender), 0};
  }
  // A zero width falls back to the height.
  if (t.width == 0) t.width = t.height;
  return t;
}

PDEV* pdev_of(SURFOBJ* pso) {
  // Only a dhpdev that IsValidPdev accepts is taken as the PDEV; anything else gives null.
  if (pso == nullptr || !IsValidPdev(pso->dhpdev)) return nullptr;
  return reinterpret_cast<PDEV*>(pso->dhpdev);
}

BOOL fail(DWORD error) {
  // Sets the thread's last error for DrvTextOut's caller, which then sees FALSE.
  SetLastError(error);
  return FALSE;
}

}  // namespace

ULONG UnicodeToPrinterCodes(BYTE* out, const WCHAR* text, ULONG byte_count, BYTE charset) {
  // Each UTF-16 unit becomes one or two bytes, so out must hold twice the unit count; byte_count
  // is in bytes, and an odd trailing byte is ignored.
  if (out == nullptr || text == nullptr) return 0;
  ULONG written = 0;
  for (ULONG i = 0; i < byte_count / sizeof(WCHAR); ++i) written += convert_one(out + written, text[i], charset);
  return written;
}

ULONG FaceNameToPrinterCodes(CHAR out[DL_FACE_NAME_SIZE], const WCHAR* name, BYTE charset) {
  // The field is zeroed first, so the result stays terminated however many codes fit.
  std::memset(out, 0, DL_FACE_NAME_SIZE);
  if (name == nullptr) return 0;
  ULONG written = 0;
  // At most 32 characters are taken, the same limit face_name_of keeps.
  for (ULONG i = 0; i < 32 && name[i] != 0; ++i) {
    BYTE bytes[2] = {};
    const ULONG n = convert_one(bytes, name[i], charset);
    // The back end keys fonts by a terminated name: a code that would reach the last byte stays
    // out whole, with everything after it.
    if (written + n > DL_FACE_NAME_SIZE - 1) break;
    std::memcpy(out + written, bytes, n);
    written += n;
  }
  return written;
}

INT TextNeedsGlyphs(const STROBJ* pstro, BYTE charset) {
  // Shift-JIS text, and text without characters, never force glyphs; otherwise a single character
  // missing from the Western table, such as U+4E00 in a charset-0 font, sends the whole string to
  // downloaded glyphs.
  if (charset == kCharsetShiftJis || pstro == nullptr || pstro->pwszOrg == nullptr) return 0;
  for (ULONG i = 0; i < pstro->cGlyphs; ++i) {
    const WCHAR c = pstro->pwszOrg[i];
    if ((c >= 0x100 || (c >= 0x80 && c <= 0x9F)) && code_page_byte(c) < 0) return 1;
  }
  return 0;
}

INT IsDeviceFontText(const PDEV* pdev, const STROBJ* pstro, const FONTOBJ* pfo, const IFIMETRICS* pifi,
                     const XFORML* matrix, DWORD* row, INT needs_glyphs) {
  // Every reason against the resident path returns 0, which leaves the text to downloaded glyphs.
  if (needs_glyphs != 0 || pdev == nullptr || pstro == nullptr || pfo == nullptr || pifi == nullptr ||
      matrix == nullptr || row == nullptr) {
    return 0;
  }
  const bool device = (pfo->flFontType & FO_TYPE_DEVICE) != 0;
  // Only device fonts and TrueType fonts can qualify.
  if (!device && (pfo->flFontType & FO_TYPE_TRUETYPE) == 0) return 0;
  const BYTE charset = pifi->jWinCharSet;
  if (charset != kCharsetAnsi && charset != kCharsetShiftJis) return 0;
  // Without a loaded substitution table no font qualifies, device fonts included.
  if (pdev->substitution_count == 0 || pdev->substitution_rows == nullptr) return 0;
  // Glyph-index strings have no characters to convert.
  if ((pstro->flAccel & SO_GLYPHINDEX_TEXTOUT) != 0 || pstro->pwszOrg == nullptr) return 0;
  // When all four matrix entries are non-zero the text is left to glyphs.
  if (matrix->eM11 != 0 && matrix->eM12 != 0 && matrix->eM21 != 0 && matrix->eM22 != 0) return 0;
  for (ULONG i = 0; i < pstro->cGlyphs; ++i) {
    BYTE bytes[2] = {};
    // A character that would become a single control byte would be taken by the printer as a
    // control, so the whole string goes to glyphs.
    if (convert_one(bytes, pstro->pwszOrg[i], charset) == 1 && control_byte(bytes[0])) return 0;
  }

  WCHAR face[33];
  face_name_of(pifi, face);
  // A device font must match a resident face by name, and must be two-byte exactly when its
  // charset is Shift-JIS.
  if (device) {
    const bool two_byte = charset == kCharsetShiftJis;
    for (DWORD r = 0; r < kResidentFaceCount; ++r) {
      if (!same_name(face, kResidentFaces[r].face, 32)) continue;
      if (((kResidentFaces[r].flags & face_flag::kTwoByte) != 0) != two_byte) continue;
      *row = r;
      return 1;
    }
    return 0;
  }

  const SUBSTITUTION_ROW* found = nullptr;
  // The first substitution row with the face's name is used.
  for (DWORD r = 0; r < pdev->substitution_count && found == nullptr; ++r) {
    if (same_name(face, pdev->substitution_rows[r].face, kSubstitutionFaceLength)) found = &pdev->substitution_rows[r];
  }
  if (found == nullptr) return 0;
  const bool italic = face_italic(pfo, pifi);
  const bool bold = face_bold(pfo, pifi);
  const WORD c = found->device_font_code;
  // Codes 16, 20 and 24 are taken only for charset 0, styles allowed; 32, 36 and 40 only for
  // charset 0 without italic or bold; 0 to 12 in either charset without italic or bold; any other
  // code is refused.
  switch (c) {
    case 16:
    case 20:
    case 24:
      if (charset != kCharsetAnsi) return 0;
      break;
    case 32:
    case 36:
    case 40:
      if (charset != kCharsetAnsi || italic || bold) return 0;
      break;
    case 0:
    case 4:
    case 8:
    case 12:
      if (italic || bold) return 0;
      break;
    default:
      return 0;
  }
  // Italic adds 2 and bold adds 1 to the base code: bold italic on code 16 gives 19.
  const WORD code = static_cast<WORD>(c + (italic ? 2 : 0) + (bold ? 1 : 0));
  *row = 0;
  for (DWORD r = 0; r < kResidentFaceCount; ++r) {
    if (kResidentFaces[r].code == code) {
      *row = r;
      break;
    }
  }
  return 1;
}

void TextInfoFill(DLTEXTINFO* info, const FONTOBJ* pfo, const IFIMETRICS* pifi, const XFORML* matrix,
                  const STROBJ* pstro, const RESIDENT_FACE* row) {
  std::memset(info, 0, sizeof *info);
  const bool glyphs = row == nullptr;
  const TextMetrics t = metrics_of(pfo, pifi, *matrix, glyphs);
  info->wFontKind = glyphs ? DL_FONT_BY_NUMBER : DL_FONT_RESIDENT;
  // The row's code, as the font number the printer selects its resident font by.
  info->wFontNumber = glyphs ? 0 : row->code;
  info->wHeight = t.height;
  info->wWidth = t.width;
  info->sAngle = t.angle;
  info->wBoldWidening = t.average;
  info->wMaxIncrement = t.max_increment;
  info->wAscender = t.ascender;
  // bBoldSimulation is set from italic, while bold sets a weight of 700 instead of 400.
  info->bBoldSimulation = face_italic(pfo, pifi) ? 1 : 0;
  info->wWeight = face_bold(pfo, pifi) ? 700 : 400;
  // Only bold downloaded glyphs get a weight value of 1, which TextDownloadGlyphs adds to their
  // cell width.
  info->sWeightValue = glyphs && info->wWeight > 400 ? 1 : 0;
  info->bUnderline = (pifi->fsSelection & FM_SEL_UNDERSCORE) != 0 ? 1 : 0;
  info->bStrikeOut = (pifi->fsSelection & FM_SEL_STRIKEOUT) != 0 ? 1 : 0;
  info->bCharSet = pifi->jWinCharSet;
  if (glyphs) {
    info->bPitchFamily = static_cast<BYTE>(pifi->jWinPitchAndFamily & 3);
  } else {
    info->bPitchFamily = (row->flags & face_flag::kProportional) != 0 ? 2 : 1;
  }
  const ULONG increment = pstro != nullptr ? pstro->ulCharInc : 0;
  // A fixed-pitch face, or any string with a character increment, gets a fixed-pitch width: the
  // increment when there is one, otherwise the average width, capped at 0x7FFF.
  if (info->bPitchFamily == FIXED_PITCH || increment != 0) {
    info->sFixedPitchWidth = static_cast<SHORT>(std::min<ULONG>(increment != 0 ? increment : t.average, 0x7FFF));
  }
  if (glyphs) {
    WCHAR face[33];
    face_name_of(pifi, face);
    FaceNameToPrinterCodes(info->szFaceName, face, pifi->jWinCharSet);
  }
}

BOOL DrvTextOut(DRIVER_CONTEXT* ctx, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* /*prclExtra*/,
                RECTL* /*prclOpaque*/, BRUSHOBJ* pboFore, BRUSHOBJ* /*pboOpaque*/, POINTL* /*pptlOrg*/, MIX /*mix*/) {
  PDEV* pdev = pdev_of(pso);
  // Characters are the glyphs' keys in the font store: a string without them cannot be placed.
  if (ctx == nullptr || pdev == nullptr || pstro == nullptr || pfo == nullptr || pstro->pwszOrg == nullptr) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const IFIMETRICS* pifi = FONTOBJ_pifi(pfo);
  if (pifi == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // Outside a job, once it is cancelled, or on a page the job drops, nothing reaches the back end.
  if (pdev->back_end == nullptr || pdev->aborted != 0 || pdev->page_skip != 0 || pstro->cGlyphs == 0) return TRUE;

  auto* info = static_cast<DLTEXTINFO*>(GfMemAlloc(sizeof(DLTEXTINFO)));
  if (info == nullptr) return fail(ERROR_NOT_ENOUGH_MEMORY);

  DWORD colour = 0;
  // An iSolidColor of 0xFFFFFFFF means the brush is not solid, and the colour then stays 0.
  if (pboFore != nullptr && pboFore->iSolidColor != 0xFFFFFFFF) colour = pboFore->iSolidColor;
  // A colour that the host's colour management has not already handled goes through the text
  // colour adjustment.
  if (pboFore == nullptr || (pboFore->flColorType & BR_HOST_ICM) == 0) {
    colour = AdjustColor(ctx, pdev, colour, kColorKindText);
  }

  XFORMOBJ* pxo = FONTOBJ_pxoGetXform(pfo);
  if (pxo == nullptr) {
    GfMemFree(info);
    return FALSE;
  }
  XFORML matrix{};
  XFORMOBJ_iGetXform(pxo, &matrix);

  const INT needs_glyphs = TextNeedsGlyphs(pstro, pifi->jWinCharSet);
  DWORD row = 0;
  const bool resident = IsDeviceFontText(pdev, pstro, pfo, pifi, &matrix, &row, needs_glyphs) == 1;
  // A null row tells TextInfoFill to fill the record for downloaded glyphs.
  TextInfoFill(info, pfo, pifi, &matrix, pstro, resident ? &kResidentFaces[row] : nullptr);

  TEXT_RUN run{ctx, pdev, pstro, pfo, pco, info, DLATTRIB{13, 1, 0, colour, 0xFFFFFF, 0, 0}};
  BOOL done = FALSE;
  if (resident) {
    // Each path first makes every character known to the font store and outputs the strings only
    // if that step succeeded.
    done = TextRegisterDeviceChars(&run) && TextEmitDeviceChars(&run);
  } else {
    done = TextDownloadGlyphs(&run) && TextEmitGlyphs(&run);
  }
  GfMemFree(info);
  // A failure in either step is reported as out of memory.
  if (!done) return fail(ERROR_NOT_ENOUGH_MEMORY);
  return TRUE;
}
