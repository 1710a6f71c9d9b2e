// The engine's realised fonts as the string objects see them: a glyph handle for a character,
// a glyph's data with its bits, and the font's advance direction and cell.
#pragma once

#include <winplat/ddi.h>

#include <cstdint>
#include <memory>
#include <string>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace winplat::eng {

struct Font;

// The process's FreeType library (null when FreeType could not start); the GDI's fonts use it too.
FT_LibraryRec_* freetype_library();

unsigned live_font_count();

// How many times the font folder has changed (set_font_directory): a face looked up by name
// holds while this stays the same.
std::uint64_t font_directory_changes();

// A font file's face as the engine keeps it open, shared with the fonts the engine realises from
// it (a file is opened and parsed once), held while the pointer lives; null when the file cannot
// be opened. Whoever uses it sets the size and transform they need on it first: each user has an
// FT_Size of its own, and the engine sets its own before every glyph it loads.
std::shared_ptr<FT_FaceRec_> shared_face(const std::string& path);

// The realised font behind a FONTOBJ of the engine's, or null.
Font* find_font(const FONTOBJ* pfo);

// The glyph handle for a character (glyph 0 for one the face lacks); the unit itself for device
// fonts and glyph-index text.
HGLYPH glyph_for_character(Font& font, WCHAR character);

// The glyph handle for any character, those outside the 16-bit range included (glyph 0 when the
// face lacks it).
HGLYPH glyph_for_code_point(Font& font, char32_t code);

// The glyph with its bits (made on first use and kept while the font lives); null when the face
// cannot make it or for a device font.
GLYPHDATA* glyph_bits(Font& font, HGLYPH glyph);

// The advance of a glyph in 28.4 device units as a vector (fixed pitch or a glyph's own).
POINTL glyph_advance(Font& font, HGLYPH glyph);

// The unit vector along the baseline and the one from the baseline up, on the device, and the
// cell's extent above and below the baseline in dots.
struct FontFrame {
  double base_x, base_y;
  double up_x, up_y;
  double ascent, descent;
};
FontFrame font_frame(const Font& font);

}  // namespace winplat::eng
