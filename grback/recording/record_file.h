// Records of drawing operations in a file: the overlay file's header and trailer, and the
// record writers that the overlay recorder and the page spool share.
//
// Every value goes to the file as a little-endian 32-bit field, written field by field and
// in pieces of at most 65,535 bytes. A write that fails is remembered by the file: nothing
// more is written to it, so that a file is either whole up to its last record or known to
// be broken, and its owner reports DL_ERR_WRITE instead of completing it.
#pragma once

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>
#include <winplat/types.h>

#include "grback/memory/pool.h"

namespace pdl {

// ---- File layout ---------------------------------------------------------------------------

constexpr DWORD kOverlayHeaderSize = 512;
constexpr DWORD kOverlayTrailerSize = 40;
constexpr DWORD kOverlayMagicSize = 32;
constexpr DWORD kOverlayStateRecording = 1;
constexpr DWORD kOverlayStateComplete = 0x101;
constexpr DWORD kOverlayVersion = 0x101;
constexpr DWORD kOverlayKind = 2;
constexpr DWORD kOverlayFormatWord = 0x01010200;
constexpr DWORD kOverlayNameSize = 256;
// Offsets of the header fields that readers use.
constexpr DWORD kHeaderStateOffset = 32;
constexpr DWORD kHeaderVersionOffset = 36;
constexpr DWORD kHeaderKindOffset = 40;
constexpr DWORD kHeaderTrailerOffset = 56;
constexpr DWORD kHeaderClipCountOffset = 68;
constexpr DWORD kHeaderNameOffset = 72;

// "OKAVA MXBC Overlay File", a zero byte, then "cnv" in UTF-16 and two zero bytes.
extern const BYTE kOverlayMagic[kOverlayMagicSize];

// Largest piece of one write or read.
constexpr DWORD kFilePieceSize = 65535;

enum RecordCode : DWORD {
  kRecordEndOfPage = 1,
  kRecordClipPath = 32,
  kRecordCharOut = 33,
  kRecordStringOut = 34,
  kRecordCharOutAlias = 35,
  kRecordStringOutAlias = 36,
  kRecordRectangle = 37,
  kRecordPolyline = 38,
  kRecordPolygon = 39,
  kRecordPolyBezier = 40,
  kRecordFillRect = 41,
  kRecordBeginNscan = 42,
  kRecordScanline = 43,
  kRecordEndNscan = 44,
  kRecordStretchBlt = 45,
  kRecordStretchBltScaled = 46,
  kRecordBitBltEx = 47,
  kRecordPixel = 48,
  kRecordFontCache = 114,
};

// Fixed parts after the code, in bytes.
constexpr DWORD kClipPathFixed = 20;
constexpr DWORD kTextFixed = 172;
constexpr DWORD kRectangleFixed = 48;
constexpr DWORD kPolylineFixed = 36;
constexpr DWORD kPolygonFixed = 44;
constexpr DWORD kPolyBezierFixed = 48;
constexpr DWORD kFillRectFixed = 44;
constexpr DWORD kBeginNscanFixed = 44;
constexpr DWORD kScanlineFixed = 4;
constexpr DWORD kStretchBltFixed = 116;
constexpr DWORD kStretchBltScaledFixed = 124;
constexpr DWORD kBitBltExFixed = 88;
constexpr DWORD kPixelFixed = 28;
constexpr DWORD kFontCacheFixed = 116;
// Shared sub-records.
constexpr DWORD kAttributePart = 20;
constexpr DWORD kPenPart = 32;
constexpr DWORD kBrushPart = 32;
constexpr DWORD kTextPart = 116;
constexpr DWORD kBitmapHeaderPart = 44;

// Pattern bytes that follow a brush part: size x size / 8 for monochrome patterns, three
// bytes a dot for colour ones, none for other brushes and sizes.
DWORD brush_pattern_bytes(DWORD kind, DWORD bits_per_dot, DWORD size);

// Bytes of one stored image row of `width` pixels at `bits` per pixel (rows padded to 4
// bytes); 0 when it does not fit 32 bits.
DWORD stored_row_bytes(DWORD width, DWORD bits);
// Entries of a stored palette: the colours in use, or every colour of the depth when that
// count is 0 or too large; 0 above 8 bits.
DWORD stored_palette_entries(DWORD bits, DWORD colours_used);

// ---- Little-endian fields --------------------------------------------------------------------

inline void store_le32(BYTE* p, DWORD v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v >> 16);
  p[3] = static_cast<BYTE>(v >> 24);
}
inline DWORD read_le32(const BYTE* p) { return DWORD{p[0]} | DWORD{p[1]} << 8 | DWORD{p[2]} << 16 | DWORD{p[3]} << 24; }

// ---- The file being written -----------------------------------------------------------------

struct RecordFile {
  HANDLE handle;   // INVALID_HANDLE_VALUE when there is none
  DWORD position;  // bytes written so far: the offset of the next record
  bool failed;     // a write failed or the file would outgrow 4 GB: nothing more goes in
  PoolKey pool;    // the owner's pool, for image row buffers
};

// Writes n bytes in pieces; false (and the file marked failed) when a piece is not written
// whole. Nothing is written to a file that failed before or is not open.
bool record_write(RecordFile& file, const void* bytes, DWORD n);
// Moves to offset (for the header written again at the end).
bool record_seek(RecordFile& file, DWORD offset);

// ---- Record writers --------------------------------------------------------------------------
// Each writes one record and returns DL_OK; DL_ERR_PARAM (nothing written) for arguments
// that no operation could draw; DL_ERR_WRITE when the file took it only in part (or was
// already broken); DL_ERR_NOMEM when an image row buffer cannot be had. Clip numbers are the
// values that the recorder's DlClipPath handed out, 0 for none.

SHORT record_end_of_page(RecordFile& file);
SHORT record_clip_path(RecordFile& file, DWORD clip_number, WORD mode, WORD count, const DLPOINT* points,
                       const BYTE* types);
SHORT record_char_out(RecordFile& file, LONG x, LONG y, const DLRECT* bounds, DWORD clip, WORD code,
                      const DLTEXTINFO* text, const DLATTRIB* attrib);
SHORT record_string_out(RecordFile& file, LONG x, LONG y, const DLRECT* bounds, DWORD clip, const BYTE* text,
                        WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib);
SHORT record_rectangle(RecordFile& file, const DLRECT* rect, const DLPEN* pen, const DLBRUSH* brush,
                       const DLATTRIB* attrib, DWORD clip);
SHORT record_fill_rect(RecordFile& file, const DLRECT* rect, const DLBRUSH* brush, const DLATTRIB* attrib, DWORD clip);
SHORT record_polyline(RecordFile& file, WORD count, const DLPOINT* points, const DLPEN* pen, const DLATTRIB* attrib,
                      DWORD clip);
SHORT record_polygon(RecordFile& file, WORD count, const DLPOINT* points, const DLPEN* pen, const DLBRUSH* brush,
                     const DLATTRIB* attrib, DWORD clip, WORD fill_mode);
SHORT record_poly_bezier(RecordFile& file, WORD count, const DLPOINT* points, const DLPEN* pen, const DLBRUSH* brush,
                         const DLATTRIB* attrib, DWORD clip, const BYTE* types, WORD flags);
SHORT record_begin_nscan(RecordFile& file, const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB* attrib,
                         const DLRECT* bounds);
SHORT record_scanline(RecordFile& file, WORD count, const LONG* entries);
SHORT record_end_nscan(RecordFile& file);
SHORT record_pixel(RecordFile& file, LONG x, LONG y, const DLATTRIB* attrib);
// The image is stored as its source rectangle only, bottom row first, already converted
// through the descriptor's row callback; a source depth that cannot be stored records
// nothing (DL_OK).
SHORT record_stretch_blt(RecordFile& file, const DLBITMAPINFO* info, const BITMAPINFO* source, const BYTE* bits,
                         const DLBRUSH* brush, const DLATTRIB* attrib, DWORD clip);
SHORT record_bit_blt_ex(RecordFile& file, const DLBITMAPINFO* info, const DLSRCBITMAP* source, const DLBRUSH* brush,
                        const DLATTRIB* attrib, DWORD clip);
// rotation: the page's turn in degrees, stored for the glyph's orientation.
SHORT record_font_cache(RecordFile& file, const DLFONTGLYPH& glyph, WORD rotation);

// Bytes of a glyph's bitmap as recorded: none for resident fonts or a missing bitmap.
DWORD glyph_bitmap_bytes(const DLFONTGLYPH& glyph);
// Bytes of a DLSRCBITMAP's rows as recorded (all three planes of an 8-bit source); 0 for a
// depth the block transfer cannot take or a size beyond 32 bits.
DWORD source_bitmap_bytes(DWORD height, DWORD row_size, DWORD bits_per_pixel);

}  // namespace pdl
