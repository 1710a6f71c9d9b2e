// Fonts of the DCs: the catalogue of faces, a LOGFONTW realised on a DC (FreeType face, size and
// metrics), glyph advances, and the UTF-16 text cut into characters.
#pragma once

#include "gdi/gdi_objects.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct FT_FaceRec_;
struct FT_SizeRec_;

namespace winplat::gdi {

struct CatalogueFace {
  std::u16string_view name;  // as GetTextFaceW and the enumerations give it
  BYTE family;               // FF_*
  BYTE charset;
  bool fixed;                // fixed pitch
};

// Every face the DCs know, in the order they are enumerated.
std::span<const CatalogueFace> font_catalogue();
// The face a LOGFONTW's name, character set and pitch and family choose (never fails: the last
// resort is the sans serif face).
const CatalogueFace& match_face(const LOGFONTW& lf);

struct RealFont {
  const CatalogueFace* face = nullptr;
  FT_FaceRec_* ft = nullptr;  // null when no face file could be opened: text measures but draws nothing
  // The DCs' own size on the face, which the engine shares: made active by sized_face.
  FT_SizeRec_* ft_size = nullptr;
  LOGFONTW lf{};
  LONG em = 0;  // pixels per em
  LONG ascent = 0;
  LONG descent = 0;
  LONG internal_leading = 0;
  LONG external_leading = 0;
  LONG ave_width = 0;
  LONG max_width = 0;
  LONG weight = FW_NORMAL;
  bool bold = false;
  double angle = 0.0;  // escapement, radians counterclockwise
  LONG dpi = 96;
  double x_scale = 1.0;  // lfWidth's narrowing or widening of the glyphs
  bool vertical = false;  // an "@" face: full-width characters stand upright on a turned baseline
  LONG height() const { return ascent + descent; }
};

// Whether a character of an "@" face is turned to stand upright in vertical text: the full-width
// forms (CJK, kana, Hangul, full-width Latin); everything else lies along the baseline.
bool upright_in_vertical(char32_t code);

// The DC's font realised on it; the DCs' size on the FreeType face is left at the font's size,
// so glyph calls must follow without another realisation in between.
RealFont realise_font(HDC hdc, const DcState& state);
// The font's FreeType face with the DCs' size on it made active (the engine's fonts, which share
// the face, activate theirs), or null; glyph calls go through it.
FT_FaceRec_* sized_face(const RealFont& font);
// The font object of a handle, or null.
std::shared_ptr<GdiObject> find_font(HGDIOBJ handle);

// A character of the text and how many UTF-16 units it took (a surrogate pair is one character;
// a lone surrogate stands for itself and finds no glyph).
struct TextChar {
  char32_t code;
  int units;
};
std::vector<TextChar> split_text(std::u16string_view text);

// A character's advance in pixels along the baseline.
LONG char_advance(const RealFont& font, char32_t code);

// The text's width in pixels (the sum of the advances).
LONG text_width(const RealFont& font, std::u16string_view text);

void fill_text_metrics(const RealFont& font, TEXTMETRICW& tm);

}  // namespace winplat::gdi
