// The engine's compositor: one routine that copies, stretches and combines bitmaps under a
// four-operand raster operation, used by the Eng* composition calls, by the GDI's blits on memory
// DCs and by the printer DCs' fallbacks alike.
#pragma once

#include <winplat/ddi.h>

#include <optional>
#include <vector>

namespace winplat::eng {

// A palette's form: how a pixel value holds a colour.
struct PaletteForm {
  ULONG mode = PAL_RGB;  // PAL_RGB (0x00BBGGRR), PAL_BGR (0x00RRGGBB) or PAL_BITFIELDS
  FLONG masks[3] = {};   // PAL_BITFIELDS: red, green, blue
};

// A colour 0x00BBGGRR as a pixel value of the form, and back.
ULONG value_of_rgb(const PaletteForm& form, ULONG rgb);
ULONG rgb_of_value(const PaletteForm& form, ULONG value);

// How source pixel values become destination pixel values.
struct Colours {
  enum class Kind {
    Same,       // the value as it is (cut to the destination's bits)
    Table,      // an index into `table`; beyond it 0
    Convert,    // a colour of form `from` into form `to`
    TwoColour,  // 0 (black) to pair[0], anything else to pair[1]: the GDI's monochrome rule
  };
  Kind kind = Kind::Same;
  std::vector<ULONG> table;
  PaletteForm from;
  PaletteForm to;
  ULONG pair[2] = {0, 0};
};

// What an engine-made translation object carries beside its public members.
struct XlateFacts {
  PaletteForm source;
  PaletteForm dest;
  bool indexed_source = false;
};
// The facts of a translation object the engine made; nullopt for any other.
std::optional<XlateFacts> xlate_facts(const XLATEOBJ* pxlo);
// An engine translation object: from an indexed palette (its colours 0x00BBGGRR) or a colour form
// into the destination form. pulXlate is filled for an indexed source, in the destination form.
XLATEOBJ* make_xlate(const std::vector<ULONG>* indexed_colours, const PaletteForm& source, const PaletteForm& dest);
void delete_xlate(XLATEOBJ* pxlo);
unsigned live_xlate_count();

// The colours of a translation object between two formats. False when no translation between
// them can be made (a colour source into an indexed destination).
bool colours_of(const XLATEOBJ* pxlo, ULONG source_format, ULONG dest_format, Colours& out);

// The pattern surface and its translation of a brush the engine made (a hatch or pattern brush);
// false for a solid brush or a brush the engine does not know.
bool brush_pattern(const BRUSHOBJ* pbo, const SURFOBJ*& pattern, XLATEOBJ*& xlate);

// A bitmap's pixels: uncompressed rows, or run-length data that the compositor decodes.
struct Pixels {
  BYTE* scan0 = nullptr;  // the top row
  LONG delta = 0;         // bytes from a row to the one below
  LONG width = 0;
  LONG height = 0;
  ULONG format = 0;  // BMF_*
  const BYTE* data = nullptr;  // BMF_4RLE, BMF_8RLE: the runs
  ULONG data_bytes = 0;
};
// The pixels of a surface; false (ERROR_INVALID_PARAMETER or ERROR_NOT_SUPPORTED set) for a
// device surface, an unknown format or a bitmap without bits.
bool pixels_of(const SURFOBJ* so, Pixels& out);

// A brush as the compositor paints it: one value in the destination's form, or a pattern tiled
// from the brush origin.
struct Pattern {
  bool solid = true;
  ULONG value = 0;
  Pixels pixels;
  Colours colours;
  POINTL origin{0, 0};
};

// One composition. The target rectangle may be inverted (a stretch then mirrors); without a
// stretch only its position and size matter, and the source rectangle's top-left is used.
struct Composition {
  Pixels* target = nullptr;
  const Pixels* source = nullptr;   // null when the operation reads none
  const Pixels* mask = nullptr;     // 1 bit per pixel: 1 takes the low rop3, 0 the high one
  const Colours* colours = nullptr; // source into target; null: the value as it is
  const Pattern* pattern = nullptr;
  RECTL target_rect{};
  RECTL source_rect{};
  POINTL mask_origin{0, 0};  // the mask dot under the source rectangle's top-left
  ROP4 rop4 = 0xCCCC;
  bool stretch = false;
  ULONG mode = COLORONCOLOR;  // HALFTONE averages a shrinking source, the rest take the nearest dot
  // The target's area the composition may touch, in target coordinates; null: all of it.
  const std::vector<RECTL>* clip = nullptr;
};
// Composes; false with ERROR_NOT_ENOUGH_MEMORY when run-length data cannot be decoded into memory.
bool compose(const Composition& c);

// The rectangles of a clip object (null or DC_TRIVIAL: nullopt, no limit).
std::optional<std::vector<RECTL>> clip_rectangles(CLIPOBJ* pco);

// Whether a rop3 reads the source, the pattern or the destination.
bool rop3_uses_source(ULONG rop3);
bool rop3_uses_pattern(ULONG rop3);

}  // namespace winplat::eng
