// Text emission: every character is made known to the back end's font store first (a glyph
// bitmap downloaded, or a resident font's character registered), then placed with DlStringOut
// once per clip piece. On an imposed page every record is mapped into the current cell.
#pragma once

#include "grfront/drawing/render_layer.h"
#include "grfront/entry/pdev.h"

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>

// One text run as DrvTextOut hands it on.
struct TEXT_RUN {
  DRIVER_CONTEXT* ctx;
  PDEV* pdev;
  STROBJ* pstro;
  FONTOBJ* pfo;
  CLIPOBJ* pco;
  const DLTEXTINFO* info;
  DLATTRIB attrib;
};

// Where a glyph bitmap lies against its origin, as the engine gave it: the origin, the row
// length in bits (a multiple of 8) and the row count, and the emboldening shift.
struct GLYPH_GEOMETRY {
  LONG origin_x;
  LONG origin_y;
  LONG width8;
  LONG rows;
  LONG shift;
};

// The record's offsets and bitmap size of a glyph for the text angle (0, 90, 180, 270; any other
// angle as 0): the sizes come exchanged for 90 and 270.
void GlyphPlacement(LONG angle, LONG origin_x, LONG origin_y, LONG width8, LONG rows, LONG* offset_x, LONG* offset_y,
                    LONG* bitmap_width, LONG* bitmap_height);
// An offset of the text's upright frame turned by the angle.
POINTL RotateOffset(LONG angle, POINTL offset);

// The glyph record of a character, filled from the text record (font key, face, ascent, cell
// height); the caller sets the code, offsets, cell width and bitmap.
void GlyphRecordFromText(const DLTEXTINFO* info, DLFONTGLYPH* glyph);

// Glyph path: each character the font store lacks is fetched from the engine and cached. FALSE
// when a glyph's bits cannot be had or the back end fails.
BOOL TextDownloadGlyphs(TEXT_RUN* run);
// Resident-font path: each character's printer code is registered with its cell width.
BOOL TextRegisterDeviceChars(TEXT_RUN* run);
// String output of the two paths. FALSE when the clip must go back to the engine, a buffer
// cannot be had or the back end fails.
BOOL TextEmitGlyphs(TEXT_RUN* run);
BOOL TextEmitDeviceChars(TEXT_RUN* run);

// One DlStringOut per clip piece (none: one call without a clip). The back end's result for a
// single call, 0 for a list of pieces, -1 when pending drawing could not be brought out first.
LONG TextClipLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, LONG x, LONG y, const RECTL* bounds, CLIP_RECORD* clip,
                  const BYTE* text, WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib);

// The emitters: the back end's result; -1 when a work buffer or the cell's clip cannot be had.
LONG EmitFontQuery(DRIVER_CONTEXT* ctx, PDEV* pdev, DLFONTGLYPH* glyph);
LONG EmitDeviceFontQuery(DRIVER_CONTEXT* ctx, PDEV* pdev, DLFONTGLYPH* glyph);
LONG EmitFontCache(DRIVER_CONTEXT* ctx, PDEV* pdev, DLFONTGLYPH* glyph, const GLYPH_GEOMETRY* geometry);
LONG EmitDeviceFontCache(DRIVER_CONTEXT* ctx, PDEV* pdev, DLFONTGLYPH* glyph);
LONG EmitStringOut(DRIVER_CONTEXT* ctx, PDEV* pdev, LONG x, LONG y, const RECTL* bounds, HDLCLIP clip,
                   const BYTE* text, WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib);
