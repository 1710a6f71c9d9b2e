// Text emission: glyph download, character registration, string output and their emitters.
#include "grfront/text/text_emit.h"

#include "grfront/bitmaps/image_emit.h"
#include "grfront/drawing/span_output.h"
#include "grfront/entry/heap.h"
#include "grfront/imposition/nup_layout.h"
#include "grfront/text/emboldening.h"
#include "grfront/text/text_out.h"

#include <algorithm>
#include <cstring>

namespace {

// Looks up the back end's entry point in the given slot through the module table, typed as the
// caller's function pointer; each emitter fetches it again on every call.
template <typename Function>
Function dl(DRIVER_CONTEXT* ctx, int slot) {
  return ModuleEntry<Function>(ctx, kModuleSlotBackEnd, slot);
}

// Only 90 and 270 swap the roles of the bitmap's rows and bit width in the glyph record; 0, 180
// and any other angle keep them as they lie in memory.
bool turned(LONG angle) { return angle == 90 || angle == 270; }

// Saturates into the record's 16-bit fields instead of wrapping: 70000 becomes 0xFFFF as a WORD,
// and -40000 becomes -0x8000 as a SHORT.
WORD word_clamp(LONG v) { return static_cast<WORD>(std::clamp<LONG>(v, 0, 0xFFFF)); }
SHORT short_clamp(LONG v) { return static_cast<SHORT>(std::clamp<LONG>(v, -0x8000, 0x7FFF)); }

// A length mapped into the current cell. Lengths that were not 0 stay at least one dot, so that
// the font key never loses a member that the string's side would fill in another way.
LONG map_length(const PDEV* pdev, LONG length) {
  // Zero returns at once without asking the layout, so a key member that was absent stays absent.
  if (length == 0) return 0;
  LONG mapped = length;
  // When the layout reports it cannot map the length, the unmapped length is used as it is.
  if (NupMapLength(pdev->sheet_layout, NupCurrentCell(pdev), length, &mapped) != 0) return length;
  // A length that scaling rounds to nothing keeps its sign as one dot: with a quarter-size cell, 2
  // maps to 0 and comes back as 1, and -2 comes back as -1.
  if (mapped == 0) mapped = length < 0 ? -1 : 1;
  return mapped;
}
// Both wrappers map through map_length and then clamp to the field's range, so a scaled value can
// never wrap.
WORD map_word(const PDEV* pdev, WORD v) { return word_clamp(map_length(pdev, v)); }
SHORT map_short(const PDEV* pdev, SHORT v) { return short_clamp(map_length(pdev, v)); }

// The font key's lengths and the glyph's metrics of a record mapped into the cell: key words 7 to
// 9 and the seven members from the ascent to the bitmap height.
void map_glyph_record(const PDEV* pdev, DLFONTGLYPH* g) {
  // Members are mapped in place one by one; the code, angle, face name and bitmap pointer are left
  // as they are.
  g->wHeight = map_word(pdev, g->wHeight);
  g->wWidth = map_word(pdev, g->wWidth);
  g->wBoldWidening = map_word(pdev, g->wBoldWidening);
  g->sAscent = map_short(pdev, g->sAscent);
  g->sOffsetX = map_short(pdev, g->sOffsetX);
  g->sOffsetY = map_short(pdev, g->sOffsetY);
  g->wCellWidth = map_word(pdev, g->wCellWidth);
  g->wCellHeight = map_word(pdev, g->wCellHeight);
  g->wBitmapWidth = map_word(pdev, g->wBitmapWidth);
  g->wBitmapHeight = map_word(pdev, g->wBitmapHeight);
}

LONG font_query(DRIVER_CONTEXT* ctx, PDEV* pdev, DLFONTGLYPH* glyph) {
  // With an imposed sheet a mapped copy is queried, so the caller's record keeps its page-sized
  // values; EmitFontCache maps those same values itself, and mapping them in place here would
  // scale them twice.
  if (pdev->sheet_layout == nullptr) return dl<PFN_DlFontQuery>(ctx, DL_SLOT_FONTQUERY)(pdev->back_end, glyph);
  DLFONTGLYPH copy = *glyph;
  map_glyph_record(pdev, &copy);
  return dl<PFN_DlFontQuery>(ctx, DL_SLOT_FONTQUERY)(pdev->back_end, &copy);
}

// Walks the string's glyphs with their characters: visit(position, character) returns false to
// stop. False when a visit stopped the walk.
template <typename Visit>
bool for_each_glyph(STROBJ* pstro, Visit&& visit) {
  // index counts glyphs across all batches, so each position is paired with its character by its
  // overall place in the string, even when the engine hands positions out in several batches.
  ULONG index = 0;
  const auto character = [&](ULONG i) -> WCHAR {
    // A missing character array, or an index at or past cGlyphs, gives character 0.
    return pstro->pwszOrg != nullptr && i < pstro->cGlyphs ? pstro->pwszOrg[i] : 0;
  };
  // With default placement and a position array already present, the array is walked directly and
  // no enumeration is started.
  if (pstro->pgp != nullptr && (pstro->flAccel & SO_FLAG_DEFAULT_PLACEMENT) != 0) {
    for (; index < pstro->cGlyphs; ++index) {
      if (!visit(pstro->pgp[index], character(index))) return false;
    }
    return true;
  }
  // Otherwise the engine hands positions out in batches; the walk ends when it reports no more or
  // gives no batch, and never passes cGlyphs, even if the batches hold more positions than that.
  STROBJ_vEnumStart(pstro);
  BOOL more = TRUE;
  while (more) {
    ULONG count = 0;
    GLYPHPOS* batch = nullptr;
    more = STROBJ_bEnum(pstro, &count, &batch);
    if (batch == nullptr) break;
    for (ULONG i = 0; i < count && index < pstro->cGlyphs; ++i, ++index) {
      if (!visit(batch[i], character(index))) return false;
    }
  }
  return true;
}

// The glyph's bits: from the font object when there is one, else the position's own.
GLYPHBITS* glyph_bits_from_font(FONTOBJ* pfo, const GLYPHPOS& position) {
  // Without a font object only the position's own glyph definition can give bits; the result is
  // null when that definition is absent.
  if (pfo == nullptr) return position.pgdf != nullptr ? position.pgdf->pgb : nullptr;
  HGLYPH hg = position.hg;
  PVOID data = nullptr;
  // Asks the engine for exactly one glyph's bits by its handle; any count other than 1, or null
  // data, counts as no bits.
  if (FONTOBJ_cGetGlyphs(pfo, FO_GLYPHBITS, 1, &hg, &data) != 1 || data == nullptr) return nullptr;
  return static_cast<GLYPHDATA*>(data)->gdf.pgb;
}

// The glyph's box on the page: the engine's bits of the position serve when it gave them, so
// that a glyph already in the store is not fetched again only to be measured.
GLYPHBITS* glyph_bits_for_bounds(FONTOBJ* pfo, const GLYPHPOS& position) {
  // Uses the bits the engine already attached to the position, and falls back to asking the font
  // object only when there are none.
  if (position.pgdf != nullptr && position.pgdf->pgb != nullptr) return position.pgdf->pgb;
  return glyph_bits_from_font(pfo, position);
}

// A non-zero fixed-pitch width marks the text record as fixed pitch; TextInfoFill sets it from the
// string's increment or from the face's pitch.
bool fixed_pitch(const DLTEXTINFO* info) { return info->sFixedPitchWidth != 0; }

// The number of bytes the engine's current code page gives one character, at most 2; a result
// above 1 marks a double-byte character.
ULONG multibyte_length(WCHAR c) {
  CHAR bytes[2] = {};
  ULONG written = 0;
  WCHAR unit = c;
  EngUnicodeToMultiByteN(bytes, 2, &written, &unit, sizeof(WCHAR));
  return written;
}

// Releases its block with GfMemFree when the scope ends, so every return from TextEmitDeviceChars
// frees the code buffer.
struct HeapBlock {
  void* block;
  ~HeapBlock() {
    if (block != nullptr) GfMemFree(block);
  }
};

}  // namespace

void GlyphPlacement(LONG angle, LONG ox, LONG oy, LONG w8, LONG cy, LONG* offset_x, LONG* offset_y, LONG* bitmap_width,
                    LONG* bitmap_height) {
  // For a turned font the font store makes the upright cell's last column or row (offset + size
  // - 1) the reference on each side that the turn brings to the top-left, and the printer turns
  // that reference about the text's point as it turns the page's points. So on those sides the
  // offset is the upright image's edge moved in by one dot, and the turned image's top-left dot
  // lands on the engine's.
  switch (angle) {
    // Example: origin (-1, -10), 16-bit rows and 12 rows give offsets (1 - 12 + 10, 1) = (-1, 1)
    // and a 12 × 16 record size.
    case 90:
      *offset_x = 1 - cy - oy, *offset_y = -ox, *bitmap_width = cy, *bitmap_height = w8;
      break;
    case 180:
      *offset_x = 1 - w8 - ox, *offset_y = cy + oy - 1, *bitmap_width = w8, *bitmap_height = cy;
      break;
    case 270:
      *offset_x = oy, *offset_y = w8 + ox - 1, *bitmap_width = cy, *bitmap_height = w8;
      break;
    // Upright: the engine's y origin counts downward and the record's counts upward, so origin
    // (-1, -10) with a 16 × 12 image gives offsets (-1, 10) and size 16 × 12.
    default:
      *offset_x = ox, *offset_y = -oy, *bitmap_width = w8, *bitmap_height = cy;
      break;
  }
}

// The callers turn an upward offset of the ascender so that it follows the text's direction; for
// example, at 180 the offset {0, -20} becomes {0, 20}.
POINTL RotateOffset(LONG angle, POINTL p) {
  switch (angle) {
    case 90:
      return POINTL{p.y, p.x};
    case 180:
      return POINTL{-p.x, -p.y};
    case 270:
      return POINTL{-p.y, p.x};
    default:
      return p;
  }
}

void GlyphRecordFromText(const DLTEXTINFO* info, DLFONTGLYPH* glyph) {
  std::memset(glyph, 0, sizeof *glyph);
  glyph->wFontKind = info->wFontKind;
  glyph->wFontNumber = info->wFontNumber;
  // The simulation byte goes in the low half and its high byte in the upper half: 1 and 0 give
  // 0x0001.
  glyph->wBoldSimulation = static_cast<WORD>(info->bBoldSimulation | (info->bBoldSimulationHigh << 8));
  glyph->wWeight = info->wWeight;
  glyph->wCharSet = info->bCharSet;
  glyph->sAngle = info->sAngle;
  glyph->sWeightValue = info->sWeightValue;
  glyph->wHeight = info->wHeight;
  glyph->wWidth = info->wWidth;
  glyph->wBoldWidening = info->wBoldWidening;
  // Resident fonts are keyed by number alone; only the other font kinds carry a face name, and for
  // resident fonts the field stays zeroed.
  if (info->wFontKind != DL_FONT_RESIDENT) std::memcpy(glyph->szFaceName, info->szFaceName, DL_FACE_NAME_SIZE);
  glyph->sAscent = static_cast<SHORT>(info->wAscender);
  // The cell height starts as the text height; the caller sets the cell width.
  glyph->wCellHeight = info->wHeight;
}

// ---- Emitters -------------------------------------------------------------------------------

LONG EmitFontQuery(DRIVER_CONTEXT* ctx, PDEV* pdev, DLFONTGLYPH* glyph) { return font_query(ctx, pdev, glyph); }

// The resident-font query maps its record into the cell in the same way as the glyph query.
LONG EmitDeviceFontQuery(DRIVER_CONTEXT* ctx, PDEV* pdev, DLFONTGLYPH* glyph) { return font_query(ctx, pdev, glyph); }

LONG EmitDeviceFontCache(DRIVER_CONTEXT* ctx, PDEV* pdev, DLFONTGLYPH* glyph) {
  // Resident characters carry no bitmap to scale, so the whole record is mapped just as it is for
  // a query.
  if (pdev->sheet_layout == nullptr) return dl<PFN_DlFontCache>(ctx, DL_SLOT_FONTCACHE)(pdev->back_end, glyph);
  DLFONTGLYPH copy = *glyph;
  map_glyph_record(pdev, &copy);
  return dl<PFN_DlFontCache>(ctx, DL_SLOT_FONTCACHE)(pdev->back_end, &copy);
}

LONG EmitFontCache(DRIVER_CONTEXT* ctx, PDEV* pdev, DLFONTGLYPH* glyph, const GLYPH_GEOMETRY* geometry) {
  // Without a sheet, or without geometry to place the bitmap again, the record goes to the back
  // end unchanged.
  if (pdev->sheet_layout == nullptr || geometry == nullptr) {
    return dl<PFN_DlFontCache>(ctx, DL_SLOT_FONTCACHE)(pdev->back_end, glyph);
  }
  DLFONTGLYPH copy = *glyph;
  copy.wHeight = map_word(pdev, glyph->wHeight);
  copy.wWidth = map_word(pdev, glyph->wWidth);
  copy.wBoldWidening = map_word(pdev, glyph->wBoldWidening);
  copy.sAscent = map_short(pdev, glyph->sAscent);
  copy.wCellWidth = map_word(pdev, glyph->wCellWidth);
  copy.wCellHeight = map_word(pdev, glyph->wCellHeight);

  // The bitmap as it lies in memory, and scaled to the cell: its rows and its row length.
  const LONG angle = glyph->sAngle;
  // For 90 and 270 the record's width field holds the row count and its height field the bit
  // width, so both are swapped back to the bitmap's memory layout before scaling.
  const DWORD rows = turned(angle) ? glyph->wBitmapWidth : glyph->wBitmapHeight;
  const DWORD bits = turned(angle) ? glyph->wBitmapHeight : glyph->wBitmapWidth;
  BYTE* scaled = nullptr;
  DWORD scaled_rows = 0;
  DWORD scaled_bits = 0;
  if (rows != 0 && bits != 0 && glyph->pBitmap != nullptr) {
    scaled_rows = static_cast<DWORD>(map_length(pdev, static_cast<LONG>(rows)));
    const DWORD columns = static_cast<DWORD>(map_length(pdev, static_cast<LONG>(bits)));
    // Scales the whole packed one-bit bitmap into a new buffer owned by the layout, which is
    // released with NupFreeScaled after the back-end call; if scaling fails, the call ends with -1
    // and the back end is not reached.
    if (NupScalePacked(pdev->sheet_layout, NupCurrentCell(pdev), glyph->pBitmap, 1, 0, 0, bits, rows, bits, rows,
                       &scaled, 0, 0, scaled_rows, columns) != 0) {
      return -1;
    }
    // The scaled row length is rounded up to whole bytes: 13 columns give 16 bits.
    scaled_bits = (columns + 7) / 8 * 8;
  }
  // Offsets from the mapped origin, as the glyph was placed unmapped.
  const LONG w8 = (map_length(pdev, geometry->width8) + 7) / 8 * 8;
  LONG offset_x = 0, offset_y = 0, width = 0, height = 0;
  GlyphPlacement(angle, map_length(pdev, geometry->origin_x), map_length(pdev, geometry->origin_y), w8,
                 map_length(pdev, geometry->rows), &offset_x, &offset_y, &width, &height);
  // The emboldening shift is mapped separately and then added, mirroring TextDownloadGlyphs, which
  // added the unmapped shift to the unmapped offset.
  copy.sOffsetX = short_clamp(offset_x + map_length(pdev, geometry->shift));
  copy.sOffsetY = short_clamp(offset_y);
  // The sizes are put back into record order, so for a turned glyph the width field again holds
  // the rows.
  copy.wBitmapWidth = word_clamp(static_cast<LONG>(turned(angle) ? scaled_rows : scaled_bits));
  copy.wBitmapHeight = word_clamp(static_cast<LONG>(turned(angle) ? scaled_bits : scaled_rows));
  copy.pBitmap = scaled;
  const LONG result = dl<PFN_DlFontCache>(ctx, DL_SLOT_FONTCACHE)(pdev->back_end, &copy);
  if (scaled != nullptr) NupFreeScaled(pdev->sheet_layout, NupCurrentCell(pdev), scaled);
  return result;
}

LONG EmitStringOut(DRIVER_CONTEXT* ctx, PDEV* pdev, LONG x, LONG y, const RECTL* bounds, HDLCLIP clip,
                   const BYTE* text, WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib) {
  // A cancelled job or a skipped page returns 0, as if the back end had succeeded, so the caller
  // goes on without an error.
  if (pdev->aborted != 0 || pdev->page_skip != 0) return 0;
  const auto string_out = dl<PFN_DlStringOut>(ctx, DL_SLOT_STRINGOUT);
  if (pdev->sheet_layout == nullptr) {
    const DLRECT r{bounds->left, bounds->top, bounds->right, bounds->bottom};
    return string_out(pdev->back_end, x, y, &r, clip, text, count, info, attrib);
  }
  RECTL m{};
  if (NupMapRect(ctx, pdev, bounds, &m) != 0) {
    if (m.right == m.left) ++m.right;
    if (m.bottom == m.top) ++m.bottom;
  }
  const DLRECT r{m.left, m.top, m.right, m.bottom};
  // With no clip piece, the current cell's own clip keeps the text inside its cell on the imposed
  // sheet; if that clip cannot be had, the call fails with -1.
  if (clip == nullptr) {
    clip = CellClipHandle(ctx, pdev, NupCurrentCell(pdev));
    if (clip == nullptr) return -1;
  }
  DLPOINT position{x, y};
  // The text point is mapped in place into the current cell.
  if (NupMapPoints(pdev->sheet_layout, NupCurrentCell(pdev), 0, 1, &position, &position) != 0) return -1;
  // The lengths of the font key, mapped as the font store's side mapped them; the angle is a
  // direction, not a length, and stays.
  DLTEXTINFO copy = *info;
  copy.wHeight = map_word(pdev, info->wHeight);
  copy.wWidth = map_word(pdev, info->wWidth);
  copy.wBoldWidening = map_word(pdev, info->wBoldWidening);
  copy.wMaxIncrement = map_word(pdev, info->wMaxIncrement);
  return string_out(pdev->back_end, position.x, position.y, &r, clip, text, count, &copy, attrib);
}

LONG TextClipLoop(DRIVER_CONTEXT* ctx, PDEV* pdev, LONG x, LONG y, const RECTL* bounds, CLIP_RECORD* clip,
                  const BYTE* text, WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib) {
  // Drawing keeps the application's order: spans and image strips drawn before this text go
  // to the back end before it.
  if (SpanCloseOpen(ctx) != 0) return -1;
  ImageFlushPending(ctx, pdev);
  // ClipLoop calls the lambda once per clip piece, passing that piece's handle.
  return ClipLoop(ctx, pdev, clip, [&](HDLCLIP handle) {
    return EmitStringOut(ctx, pdev, x, y, bounds, handle, text, count, info, attrib);
  });
}

// ---- Glyph path -----------------------------------------------------------------------------

BOOL TextDownloadGlyphs(TEXT_RUN* run) {
  const DLTEXTINFO* info = run->info;
  const BYTE charset = info->bCharSet;
  return for_each_glyph(run->pstro, [&](const GLYPHPOS& position, WCHAR c) {
    DLFONTGLYPH glyph;
    GlyphRecordFromText(info, &glyph);
    glyph.wCode = c;
    // A query result of 1 means the store already holds this glyph, so it is neither fetched nor
    // cached again.
    if (EmitFontQuery(run->ctx, run->pdev, &glyph) == 1) return true;

    const GLYPHBITS* bits = glyph_bits_from_font(run->pfo, position);
    // Missing bits or a negative size stop the whole walk, and the run fails.
    if (bits == nullptr || bits->sizlBitmap.cx < 0 || bits->sizlBitmap.cy < 0) return false;
    // The row length is rounded up to whole bytes, matching the engine's padded rows: cx 13 gives
    // w8 16.
    const LONG w8 = (bits->sizlBitmap.cx + 7) / 8 * 8;
    const LONG cy = bits->sizlBitmap.cy;
    // Sizes beyond a WORD do not fit in the record, so the run fails.
    if (w8 > 0xFFFF || cy > 0xFFFF) return false;
    LONG offset_x = 0, offset_y = 0, width = 0, height = 0;
    GlyphPlacement(info->sAngle, bits->ptlOrigin.x, bits->ptlOrigin.y, w8, cy, &offset_x, &offset_y, &width, &height);
    glyph.sOffsetX = short_clamp(offset_x);
    glyph.sOffsetY = short_clamp(offset_y);
    glyph.wBitmapWidth = static_cast<WORD>(width);
    glyph.wBitmapHeight = static_cast<WORD>(height);
    // An empty glyph, such as one with zero rows, is cached without a bitmap.
    glyph.pBitmap = w8 != 0 && cy != 0 ? bits->aj : nullptr;

    // The cell width is the maximum increment, except for fixed-pitch single-byte characters in
    // charset 0 or Shift-JIS, which take the average width that TextInfoFill keeps in
    // wBoldWidening; the weight value is then added to either.
    const bool wide = !fixed_pitch(info) || (charset != 0 && charset != SHIFTJIS_CHARSET) || multibyte_length(c) > 1;
    glyph.wCellWidth = static_cast<WORD>((wide ? info->wMaxIncrement : info->wBoldWidening) + info->sWeightValue);

    GLYPH_GEOMETRY geometry{bits->ptlOrigin.x, bits->ptlOrigin.y, w8, cy, 0};
    BYTE* widened = nullptr;
    // Only bold text with a bitmap is widened; GlyphEmbolden returns null when there is nothing to
    // widen, and the unwidened bitmap and offsets then stay.
    if (info->wWeight >= 700 && glyph.pBitmap != nullptr) {
      ULONG w = glyph.wBitmapWidth, h = glyph.wBitmapHeight;
      LONG shift = 0;
      widened = GlyphEmbolden(run->pdev, info->sAngle, glyph.pBitmap, &w, &h, &shift);
      if (widened != nullptr) {
        glyph.pBitmap = widened;
        glyph.wBitmapWidth = word_clamp(static_cast<LONG>(w));
        glyph.wBitmapHeight = word_clamp(static_cast<LONG>(h));
        glyph.sOffsetX = short_clamp(glyph.sOffsetX + shift);
        // The shift is kept in the geometry so that EmitFontCache can add its mapped value to the
        // offsets it computes again.
        geometry.shift = shift;
      }
    }
    const LONG result = EmitFontCache(run->ctx, run->pdev, &glyph, &geometry);
    // Freed after the cache call whether or not that call succeeded; a null pointer is accepted.
    GlyphEmboldenFree(run->pdev, widened);
    // Any non-zero back-end result stops the walk and fails the run.
    return result == 0;
  });
}

BOOL TextEmitGlyphs(TEXT_RUN* run) {
  // kClipPunt means the clip cannot be given to the back end, and FALSE sends the text back to the
  // engine.
  CLIP_RECORD* clip = ClipObjToDevice(run->ctx, run->pdev, run->pco);
  if (clip == kClipPunt) return FALSE;
  const DLTEXTINFO* info = run->info;
  const LONG angle = info->sAngle;
  // Every glyph is placed from its position moved up by the ascender, with that offset turned to
  // follow the text.
  const POINTL offset = RotateOffset(angle, POINTL{0, -static_cast<LONG>(info->wAscender)});
  // The widening is computed once per run; it extends each glyph's box on the side the text runs
  // toward, matching the widened bitmap that was cached.
  const LONG bold = info->wWeight >= 700 ? static_cast<LONG>(EmboldenWidth(run->pdev, info->wHeight)) : 0;
  return for_each_glyph(run->pstro, [&](const GLYPHPOS& position, WCHAR c) {
    const GLYPHBITS* bits = glyph_bits_for_bounds(run->pfo, position);
    if (bits == nullptr) return false;
    RECTL bounds{position.ptl.x + bits->ptlOrigin.x, position.ptl.y + bits->ptlOrigin.y, 0, 0};
    bounds.right = bounds.left + bits->sizlBitmap.cx;
    bounds.bottom = bounds.top + bits->sizlBitmap.cy;
    // At 90 the text runs upward, so the box grows at the top; at 180 it grows to the left, at 270
    // downward, and at any other angle to the right.
    switch (angle) {
      case 90:
        bounds.top -= bold;
        break;
      case 180:
        bounds.left -= bold;
        break;
      case 270:
        bounds.bottom += bold;
        break;
      default:
        bounds.right += bold;
        break;
    }
    // A 16-bit code goes as the caller's little-endian value.
    const WORD code = c;
    BYTE text[2];
    std::memcpy(text, &code, sizeof text);
    // Each glyph goes out as a separate one-code string at its own position.
    return TextClipLoop(run->ctx, run->pdev, position.ptl.x + offset.x, position.ptl.y + offset.y, &bounds, clip, text,
                        1, info, &run->attrib) == 0;
  });
}

// ---- Resident-font path ---------------------------------------------------------------------

BOOL TextRegisterDeviceChars(TEXT_RUN* run) {
  const DLTEXTINFO* info = run->info;
  return for_each_glyph(run->pstro, [&](const GLYPHPOS& /*position*/, WCHAR c) {
    BYTE bytes[2] = {};
    // Gives one or two printer bytes; a two-byte code is stored first byte high, so 0x88 and 0x9F
    // give 0x889F.
    const ULONG n = UnicodeToPrinterCodes(bytes, &c, sizeof c, info->bCharSet);
    DLFONTGLYPH glyph;
    GlyphRecordFromText(info, &glyph);
    glyph.wCode = n == 2 ? static_cast<WORD>(bytes[0] << 8 | bytes[1]) : bytes[0];
    if (EmitDeviceFontQuery(run->ctx, run->pdev, &glyph) == 1) return true;
    // Fixed-pitch text gives single-byte codes the average width and two-byte codes the maximum
    // increment; proportional text always uses the maximum increment.
    glyph.wCellWidth = fixed_pitch(info) && glyph.wCode < 0x100 ? info->wBoldWidening : info->wMaxIncrement;
    return EmitDeviceFontCache(run->ctx, run->pdev, &glyph) == 0;
  });
}

BOOL TextEmitDeviceChars(TEXT_RUN* run) {
  CLIP_RECORD* clip = ClipObjToDevice(run->ctx, run->pdev, run->pco);
  if (clip == kClipPunt) return FALSE;
  STROBJ* pstro = run->pstro;
  const DLTEXTINFO* info = run->info;
  // Each character becomes at most two printer bytes, so twice the glyph count is always enough.
  HeapBlock buffer{GfMemAlloc(static_cast<SIZE_T>(pstro->cGlyphs) * 2)};
  if (buffer.block == nullptr) return FALSE;
  auto* bytes = static_cast<BYTE*>(buffer.block);

  const LONG angle = info->sAngle;
  // Shift-JIS text is raised by its ascender, other text by 236/320 of the height: a height of 32
  // gives -(32 × 236 / 320) = -23.
  const LONG y0 = info->bCharSet == SHIFTJIS_CHARSET ? -static_cast<LONG>(info->wAscender)
                                                     : -(static_cast<LONG>(info->wHeight) * 236 / 320);
  const POINTL offset = RotateOffset(angle, POINTL{0, y0});

  // Fixed-pitch text with default placement on an unimposed page goes out as one string from the
  // first glyph's point, leaving the printer to space the characters; the background box serves as
  // its bounds.
  if ((pstro->flAccel & SO_FLAG_DEFAULT_PLACEMENT) != 0 && fixed_pitch(info) && pstro->pgp != nullptr &&
      run->pdev->sheet_layout == nullptr && pstro->pwszOrg != nullptr) {
    const ULONG length = UnicodeToPrinterCodes(bytes, pstro->pwszOrg, pstro->cGlyphs * 2, info->bCharSet);
    // The count is 16 bits: a longer string goes character by character.
    if (length <= 0xFFFF) {
      const POINTL& first = pstro->pgp[0].ptl;
      return TextClipLoop(run->ctx, run->pdev, first.x + offset.x, first.y + offset.y, &pstro->rclBkGround, clip, bytes,
                          static_cast<WORD>(length), info, &run->attrib) == 0;
    }
  }

  // The box height is the text height, and its width is the text width plus the weight value, one
  // half larger again when bBoldSimulation is set: a width of 20 gives 30.
  const LONG e = info->wHeight;
  LONG f = static_cast<LONG>(info->wWidth) + info->sWeightValue;
  if (info->bBoldSimulation != 0) f += f / 2;
  return for_each_glyph(pstro, [&](const GLYPHPOS& position, WCHAR c) {
    const ULONG n = UnicodeToPrinterCodes(bytes, &c, sizeof c, info->bCharSet);
    const LONG a = position.ptl.x + offset.x;
    const LONG b = position.ptl.y + offset.y;
    RECTL bounds{a, b, a + f, b + e};
    // The box is laid out from the character's point in the text's direction, with the height
    // running across it.
    switch (angle) {
      case 90:
        bounds = RECTL{a, b - f, a + e, b};
        break;
      case 180:
        bounds = RECTL{a - f, b - e, a, b};
        break;
      case 270:
        bounds = RECTL{a - e, b, a, b + f};
        break;
      default:
        break;
    }
    // The first n bytes of the shared buffer form this character's string; the buffer is rewritten
    // for each character.
    return TextClipLoop(run->ctx, run->pdev, a, b, &bounds, clip, bytes, static_cast<WORD>(n), info, &run->attrib) == 0;
  });
}
