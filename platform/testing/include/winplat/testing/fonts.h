// The graphics engine's fonts and strings as tests make them: realised fonts (FONTOBJ) from the
// platform's font table or from canned faces, and strings of glyphs (STROBJ) in them.
#pragma once

#include <winplat/ddi.h>
#include <winplat/testing/engine.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winplat::testing {

// ---- The font table ---------------------------------------------------------------------------

// Where the engine finds its font files (/usr/share/fonts/truetype/dejavu unless set); nothing
// restores the default.
void set_font_directory(std::optional<std::filesystem::path> folder);
std::filesystem::path font_directory();

// The file the font table serves a face name with (the usual face names are served by the
// DejaVu faces), in the bold or the regular weight; nothing for a name the table does not know.
// The file need not exist.
std::optional<std::filesystem::path> font_file_for(std::u16string_view face, bool bold);

// A made-up face for tests that need faces no installed font has (Japanese faces of character
// set 128, say). Its glyphs are unions of rectangles in design units (y up from the baseline),
// so that their bits at any size whose dots fall on the rectangles' edges are known exactly.
struct CannedGlyph {
  char16_t character = 0;
  SHORT advance = 0;         // design units
  std::vector<RECTL> boxes;  // left, top, right, bottom with top > bottom; empty: no ink
};
struct CannedFace {
  std::u16string name;
  BYTE charset = SHIFTJIS_CHARSET;
  BYTE pitch_and_family = FIXED_PITCH | FF_ROMAN;
  USHORT weight = 400;
  bool italic = false;
  SHORT units_per_em = 1000;
  SHORT ascender = 880;
  SHORT descender = 120;
  SHORT average_width = 500;
  SHORT max_increment = 1000;
  // Glyph handle i + 1 is glyphs[i]; handle 0, for characters the face lacks, has no ink and
  // advances by the average width.
  std::vector<CannedGlyph> glyphs;
};
// Adds (or replaces, by name without regard to case) a canned face; the font table looks canned
// faces up before its own.
void register_canned_face(const CannedFace& face);
void clear_canned_faces();

// ---- Realised fonts ---------------------------------------------------------------------------

struct FontSpec {
  std::u16string face = u"Arial";  // the name the application asked for
  // The table's name for the face that serves `face` when neither the table nor the canned faces
  // know `face` itself; FONTOBJ_pifi still names `face`.
  std::u16string served_by;
  // As a logical font's height: negative an em height in dots (FO_EM_HEIGHT), positive a cell
  // height (ascender + descender); 0 a 12-point em.
  LONG height = -50;
  LONG width = 0;       // average character width in dots; 0 keeps the face's proportions
  LONG escapement = 0;  // tenths of a degree, counter-clockwise
  // The whole transform from notional space (design units, y down) to the device, in place of
  // the one the height, width and escapement give.
  std::optional<XFORML> notional_to_device;
  // A linear transform after the one the height, width and escapement give (M11..M22 of a
  // DC's world transform); ignored with notional_to_device.
  std::optional<XFORML> then;
  LONG weight = 400;  // 600 and above take the bold face, or simulate bold where there is none
  bool italic = false;  // the table's faces have no italic: simulated
  bool underline = false;
  bool strikeout = false;
  BYTE charset = ANSI_CHARSET;
  ULONG dpi = 600;
  ULONG iUniq = 0;  // 0: a new number
  ULONG iFace = 0;
  // A device font (FO_TYPE_DEVICE): its metrics and glyphs come from the driver through these
  // hooks for the PDEV, and face, weight and italic are ignored.
  bool device = false;
  DHPDEV dhpdev = nullptr;
  PFN_DrvQueryFont query_font = nullptr;
  PFN_DrvQueryFontData query_font_data = nullptr;
};

// A realised font; NULL with ERROR_FILE_NOT_FOUND for a face the table does not know or whose
// file is missing or unreadable, ERROR_INVALID_PARAMETER for a degenerate or huge size.
FONTOBJ* create_font(const FontSpec& spec);
// Frees the font with its metrics, transform and every glyph it handed out.
void delete_font(FONTOBJ* pfo);

// ---- Strings --------------------------------------------------------------------------------

struct StringSpec {
  std::u16string text;       // one glyph per unit
  POINTL origin{};           // the first glyph's position (the pen on the baseline)
  bool glyph_indexes = false;  // text holds glyph handles (SO_GLYPHINDEX_TEXTOUT)
  ULONG char_inc = 0;        // fixed pitch: every glyph this many dots after the one before
  std::vector<LONG> dx;      // advances of the application's own (not default placement)
  // Each glyph's position in dots, in place of the pen's (the box then runs from one to the
  // next); the advances still say whether the placement is the default one.
  std::vector<POINTL> positions;
  bool positions_in_pgp = true;  // false: pgp NULL, the glyphs come through STROBJ_bEnum
  ULONG batch = 0;           // glyphs a batch of STROBJ_bEnum (0: 8)
};

// A string of the font's glyphs, placed along the font's baseline. NULL for an unknown font.
// The string must go before its font.
STROBJ* create_string(FONTOBJ* pfo, const StringSpec& spec);
void delete_string(STROBJ* pstro);

struct FontDeleter {
  void operator()(FONTOBJ* pfo) const { delete_font(pfo); }
};
struct StringDeleter {
  void operator()(STROBJ* pstro) const { delete_string(pstro); }
};
using EngineFont = std::unique_ptr<FONTOBJ, FontDeleter>;
using EngineString = std::unique_ptr<STROBJ, StringDeleter>;

// Fonts and strings alive now.
struct FontObjectCounts {
  unsigned fonts = 0;
  unsigned strings = 0;
};
FontObjectCounts font_object_counts();

// The engine's open font files: how many times it has opened one since the process started, and
// how many it keeps open now for the realisations to come (at most 16, the most recently used).
struct FaceCacheCounts {
  unsigned opened = 0;
  unsigned kept = 0;
};
FaceCacheCounts face_cache_counts();

// The engine's rendered glyphs, kept across realisations for the fonts to come: how many glyphs
// it has rendered from font files since the process started, and the renditions (a file at a size
// and turn) and glyph bytes it keeps now (at most 64 renditions and 4 MB).
struct GlyphCacheCounts {
  unsigned rendered = 0;
  unsigned renditions = 0;
  std::size_t bytes = 0;
};
GlyphCacheCounts glyph_cache_counts();

}  // namespace winplat::testing
