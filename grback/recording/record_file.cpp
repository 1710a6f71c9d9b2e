// Record writers of the overlay file and the page spool: each operation's arguments laid out
// field by field as little-endian 32-bit values, then its variable parts.
#include "grback/recording/record_file.h"

#include <winplat/files.h>

#include <cstring>

#include "grback/images/pixel_fetch.h"
#include "grback/images/smoothing.h"

namespace pdl {

const BYTE kOverlayMagic[kOverlayMagicSize] = {'O', 'K', 'A', 'V', 'A', ' ', 'M', 'X', 'B', 'C', ' ',
                                               'O', 'v', 'e', 'r', 'l', 'a', 'y', ' ', 'F', 'i', 'l',
                                               'e', 0,   'c', 0,   'n', 0,   'v', 0,   0,   0};

namespace {

// The largest bitmap header the image operations read (the fifth version's).
constexpr DWORD kLargestBitmapHeader = 124;

// The fixed part of a record under construction.
class Fields {
 public:
  // Appends v as four little-endian bytes at the current length. There is no bounds check, so a
  // record's fields must fit in the kTextFixed bytes of the largest fixed part.
  void put(DWORD v) {
    store_le32(bytes_ + length_, v);
    length_ += 4;
  }
  // Signed values are stored as two's complement, so -1 becomes FF FF FF FF.
  void put_signed(LONG v) { put(static_cast<DWORD>(v)); }
  void put_bytes(const void* p, DWORD n) {
    std::memcpy(bytes_ + length_, p, n);
    length_ += n;
  }
  void put_zeros(DWORD n) {
    std::memset(bytes_ + length_, 0, n);
    length_ += n;
  }
  void put_attributes(const DLATTRIB& a) {
    put_signed(a.sRop2);
    // The draw mode and the reserved byte share one 32-bit field, with the draw mode in the low
    // byte; the attribute part is five fields.
    put(DWORD{a.bDrawMode} | DWORD{a.bReserved} << 8);
    put(a.dwColor1);
    put(a.dwColor2);
    put(a.wImageMode);
  }
  void put_rect(const DLRECT& r) {
    // The rectangle is stored as left, top, right, bottom, each a signed 32-bit field.
    put_signed(r.left);
    put_signed(r.top);
    put_signed(r.right);
    put_signed(r.bottom);
  }
  const BYTE* data() const { return bytes_; }
  DWORD length() const { return length_; }

 private:
  BYTE bytes_[kTextFixed] = {};  // the largest fixed part
  DWORD length_ = 0;
};

// A pen part has a fixed size, or none when there is no pen. The size stored in the fixed part
// tells the reader whether a pen part follows.
DWORD pen_size(const DLPEN* pen) { return pen != nullptr ? kPenPart : 0; }

DWORD pattern_bytes(const DLBRUSH& brush) {
  // Without pattern bits the pattern counts as zero bytes, so the size in the fixed part matches
  // what write_brush writes.
  if (brush.pBits == nullptr) return 0;
  return brush_pattern_bytes(brush.wKind, brush.wBitsPerDot, brush.wPatternSize);
}

// A 16-square pattern of 1-bit dots adds 32 bytes to the brush part.
DWORD brush_size(const DLBRUSH* brush) { return brush != nullptr ? kBrushPart + pattern_bytes(*brush) : 0; }

// The record's code and fixed part in one write.
bool write_head(RecordFile& file, DWORD code, const Fields& fields) {
  // The buffer holds the code and all of a Fields object, so any fixed part fits, and the record's
  // head goes out in a single record_write.
  BYTE head[4 + sizeof(Fields)];
  store_le32(head, code);
  std::memcpy(head + 4, fields.data(), fields.length());
  return record_write(file, head, 4 + fields.length());
}

bool write_pen(RecordFile& file, const DLPEN* pen) {
  // An absent pen writes nothing, which matches pen_size returning 0.
  if (pen == nullptr) return true;
  Fields f;
  f.put(pen->wKind);
  f.put(pen->wJoin);
  f.put(pen->wCap);
  f.put(pen->wWidth);
  f.put(pen->wReserved);
  f.put(pen->dwMiterLimit);
  f.put(pen->dwDashMask);
  f.put(pen->dwColor);
  return record_write(file, f.data(), f.length());
}

bool write_brush(RecordFile& file, const DLBRUSH* brush) {
  if (brush == nullptr) return true;
  const DWORD pattern = pattern_bytes(*brush);
  Fields f;
  f.put(brush->wKind);
  f.put(brush->wOriginX);
  f.put(brush->wOriginY);
  f.put(brush->dwForeColor);
  f.put(brush->dwBackColor);
  f.put(brush->wBitsPerDot);
  f.put(brush->wPatternSize);
  // The pattern's length goes into the brush part so the reader knows how many bytes follow. A
  // zero length makes the second record_write write nothing and succeed.
  f.put(pattern);
  return record_write(file, f.data(), f.length()) && record_write(file, brush->pBits, pattern);
}

// A figure's pen and brush parts after its fixed part, each only when given.
bool write_style(RecordFile& file, const DLPEN* pen, const DLBRUSH* brush) {
  return write_pen(file, pen) && write_brush(file, brush);
}

bool write_points(RecordFile& file, const DLPOINT* points, WORD count) {
  // Each point takes 8 bytes, x then y, as signed little-endian values.
  for (WORD i = 0; i < count; ++i) {
    BYTE point[8];
    store_le32(point, static_cast<DWORD>(points[i].x));
    store_le32(point + 4, static_cast<DWORD>(points[i].y));
    if (!record_write(file, point, sizeof point)) return false;
  }
  return true;
}

// The fields a figure of points starts with: the count, the points' bytes and the pen part's.
void put_points_head(Fields& f, WORD count, const DLPEN* pen) {
  f.put(count);
  // The points' byte count, so 3 points give 24.
  f.put(8u * count);
  f.put(pen_size(pen));
}

// A figure's code and fixed part, then its points.
bool write_figure(RecordFile& file, DWORD code, const Fields& fields, const DLPOINT* points, WORD count) {
  return write_head(file, code, fields) && write_points(file, points, count);
}

void put_text_part(Fields& f, const DLTEXTINFO& t) {
  f.put(t.wFontKind);
  f.put(t.wFontNumber);
  f.put(t.dwReserved);
  f.put(t.wHeight);
  f.put(t.wWidth);
  f.put_signed(t.sAngle);
  f.put(t.wBoldWidening);
  f.put(t.wMaxIncrement);
  f.put(t.wInternalLeading);
  f.put(t.wReserved2);
  f.put(t.wAscender);
  // The byte after the bold-simulation byte is not part of the record.
  f.put(t.bBoldSimulation);
  f.put(t.wWeight);
  f.put_signed(t.sWeightValue);
  f.put_signed(t.sFixedPitchWidth);
  f.put_signed(t.sRotation);
  f.put(t.bUnderline);
  f.put(t.bStrikeOut);
  f.put(t.bCharSet);
  f.put(t.bPitchFamily);
  // The face name goes in as DL_FACE_NAME_SIZE raw bytes, followed by four zero bytes.
  f.put_bytes(t.szFaceName, DL_FACE_NAME_SIZE);
  f.put_zeros(4);
}

// The writers ignore the results of single writes and report the file's failed flag. Once
// record_write or record_seek sets it, it stays set.
SHORT result_of(const RecordFile& file) { return file.failed ? static_cast<SHORT>(DL_ERR_WRITE) : DL_OK; }

// A buffer of the owner's pool, given back when it goes out of scope.
class PoolBuffer {
 public:
  // A request for zero bytes allocates nothing, and get() returns null.
  PoolBuffer(PoolKey pool, DWORD n) : p_(n != 0 ? static_cast<BYTE*>(pool_allocate(pool, n)) : nullptr) {}
  ~PoolBuffer() {
    if (p_ != nullptr) pool_free(p_);
  }
  PoolBuffer(const PoolBuffer&) = delete;
  PoolBuffer& operator=(const PoolBuffer&) = delete;
  BYTE* get() const { return p_; }

 private:
  BYTE* p_;
};

// One row of the source rectangle moved so that its first pixel starts the row: 1- and
// 4-bit pixels are shifted bit by bit, wider ones copied from their first byte.
void align_row(const BYTE* row, DWORD first, DWORD width, DWORD bits, BYTE* out, DWORD out_bytes) {
  // Zeroing first clears the padding and the bits after the last pixel, because narrow pixels are
  // ORed into place.
  std::memset(out, 0, out_bytes);
  if (bits >= 8) {
    // For 8 bits or more the rectangle starts at byte first times bits/8, so 24-bit pixels from
    // first 5 start at byte 15.
    std::memcpy(out, row + static_cast<SIZE_T>(first) * (bits / 8), static_cast<SIZE_T>(width) * (bits / 8));
    return;
  }
  for (DWORD i = 0; i < width; ++i) {
    const DWORD from = (first + i) * bits;
    const DWORD to = i * bits;
    const DWORD mask = (1u << bits) - 1;
    // Pixels are packed most significant bits first. At 4 bits with first 3, the pixel is the low
    // nibble of row[1], and it becomes the high nibble of out[0].
    const DWORD value = (row[from / 8] >> (8 - bits - from % 8)) & mask;
    out[to / 8] = static_cast<BYTE>(out[to / 8] | value << (8 - bits - to % 8));
  }
}

}  // namespace

// ---- Sizes ---------------------------------------------------------------------------------------

DWORD brush_pattern_bytes(DWORD kind, DWORD bits_per_dot, DWORD size) {
  // Only square patterns of size 16, 32 or 64 have bytes; any other size, kind or depth gives 0
  // and is recorded as having no pattern.
  if (size != 16 && size != 32 && size != 64) return 0;
  // Size 32 gives 128 bytes for one bit per dot, and 3 times 32 times 32, that is 3072, for 24
  // bits.
  if (kind == 2 || (kind == 3 && bits_per_dot == 1)) return size * size / 8;
  if (kind == 3 && bits_per_dot == 24) return 3 * size * size;
  return 0;
}

DWORD stored_row_bytes(DWORD width, DWORD bits) {
  // Rows are padded to a multiple of 4 bytes: 10 pixels at 4 bits make 40 bits, which gives 8
  // bytes. The result is 0 when it does not fit in 32 bits, and callers reject 0.
  const ULONGLONG bytes = (ULONGLONG{width} * bits + 31) / 32 * 4;
  return bytes > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(bytes);
}

DWORD stored_palette_entries(DWORD bits, DWORD colours_used) {
  if (bits > 8) return 0;
  const DWORD full = DWORD{1} << bits;
  // Depths above 8 bits have no palette. Otherwise biClrUsed counts when it is non-zero and below
  // the full count: 8 bits with 16 used gives 16 entries, and with 0 used gives 256.
  return colours_used != 0 && colours_used < full ? colours_used : full;
}

DWORD glyph_bitmap_bytes(const DLFONTGLYPH& glyph) {
  // Resident fonts carry no bitmap, and a missing bitmap has nothing to store.
  if (glyph.wFontKind == DL_FONT_RESIDENT || glyph.pBitmap == nullptr) return 0;
  // One bit per pixel, rounded up to whole bytes: 10 by 12 pixels make 120 bits, which gives 15
  // bytes.
  return (DWORD{glyph.wBitmapWidth} * glyph.wBitmapHeight + 7) / 8;
}

DWORD source_bitmap_bytes(DWORD height, DWORD row_size, DWORD bits_per_pixel) {
  ULONGLONG planes = 0;
  // 1- and 24-bit bitmaps count one plane and 8-bit bitmaps three. Any other depth gives 0, which
  // record_bit_blt_ex rejects.
  switch (bits_per_pixel) {
    case 1:
    case 24:
      planes = 1;
      break;
    case 8:
      planes = 3;
      break;
    default:
      return 0;
  }
  // The product is formed in 64 bits and gives 0 when it passes 32 bits.
  const ULONGLONG bytes = ULONGLONG{height} * row_size * planes;
  return bytes > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(bytes);
}

// ---- The file ------------------------------------------------------------------------------------

bool record_write(RecordFile& file, const void* bytes, DWORD n) {
  // A closed handle or an earlier failure refuses every write, so nothing is appended after a
  // record that failed.
  if (file.handle == INVALID_HANDLE_VALUE || file.failed) return false;
  if (n == 0) return true;
  // Offsets are 32-bit fields: a file must never grow past them.
  if (n > 0xFFFFFFFFu - file.position) {
    file.failed = true;
    return false;
  }
  const auto* p = static_cast<const BYTE*>(bytes);
  while (n > 0) {
    // Large writes go out in pieces of at most kFilePieceSize, and the position advances by each
    // whole piece written.
    const DWORD piece = n < kFilePieceSize ? n : kFilePieceSize;
    DWORD written = 0;
    // A short write counts as a failure, just as an error does.
    if (!WriteFile(file.handle, p, piece, &written, nullptr) || written != piece) {
      file.failed = true;
      return false;
    }
    file.position += piece;
    p += piece;
    n -= piece;
  }
  return true;
}

bool record_seek(RecordFile& file, DWORD offset) {
  if (file.handle == INVALID_HANDLE_VALUE || file.failed) return false;
  // SetFilePointer returns the new low 32 bits of the position, so the seek succeeded when that
  // equals the offset.
  if (SetFilePointer(file.handle, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != offset) {
    file.failed = true;
    return false;
  }
  // The position follows the seek, so later size checks and the page offsets taken from it start
  // there.
  file.position = offset;
  return true;
}

// ---- Writers -------------------------------------------------------------------------------------

SHORT record_end_of_page(RecordFile& file) {
  BYTE code[4];
  store_le32(code, kRecordEndOfPage);
  // The write's result is not checked; result_of reports the failed flag instead.
  record_write(file, code, sizeof code);
  return result_of(file);
}

SHORT record_clip_path(RecordFile& file, DWORD clip_number, WORD mode, WORD count, const DLPOINT* points,
                       const BYTE* types) {
  // Points are required even for a rectangle clip.
  if (points == nullptr) return DL_ERR_PARAM;
  // A rectangle clip carries its DLRECT in the points' place, whatever the count says.
  if ((mode & 0xFF) == 1) count = 2;
  if (count == 0) return DL_ERR_PARAM;
  // The types are optional: one byte per point when given, none otherwise, and their byte count
  // goes into the fixed part.
  const DWORD type_bytes = types != nullptr ? count : 0;
  Fields f;
  f.put(clip_number);
  f.put(mode);
  f.put(count);
  f.put(8u * count);
  f.put(type_bytes);
  // The types are written only after the head and the points succeeded.
  if (write_head(file, kRecordClipPath, f) && write_points(file, points, count)) record_write(file, types, type_bytes);
  return result_of(file);
}

SHORT record_char_out(RecordFile& file, LONG x, LONG y, const DLRECT* bounds, DWORD clip, WORD code,
                      const DLTEXTINFO* text, const DLATTRIB* attrib) {
  if (text == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  Fields f;
  f.put_signed(x);
  f.put_signed(y);
  // Missing bounds are stored as an all-zero rectangle.
  f.put_rect(bounds != nullptr ? *bounds : DLRECT{0, 0, 0, 0});
  f.put(clip);
  f.put(code);
  f.put(0);
  put_text_part(f, *text);
  f.put_attributes(*attrib);
  // A single character has no variable part, so its record is only the head.
  write_head(file, kRecordCharOut, f);
  return result_of(file);
}

SHORT record_string_out(RecordFile& file, LONG x, LONG y, const DLRECT* bounds, DWORD clip, const BYTE* text,
                        WORD count, const DLTEXTINFO* info, const DLATTRIB* attrib) {
  if (info == nullptr || attrib == nullptr || (text == nullptr && count != 0)) return DL_ERR_PARAM;
  // Characters by number take two bytes each, so 5 characters give 10 bytes; any other font kind
  // gives 5.
  const DWORD text_bytes = info->wFontKind == DL_FONT_BY_NUMBER ? 2u * count : count;
  Fields f;
  // The position goes in as the low 16 bits, which is what the text commands carry.
  f.put(static_cast<WORD>(x));
  // A y of -1 is stored as 0x0000FFFF.
  f.put(static_cast<WORD>(y));
  f.put_rect(bounds != nullptr ? *bounds : DLRECT{0, 0, 0, 0});
  f.put(clip);
  // The text's byte count comes before the character count.
  f.put(text_bytes);
  f.put(count);
  put_text_part(f, *info);
  f.put_attributes(*attrib);
  if (write_head(file, kRecordStringOut, f)) record_write(file, text, text_bytes);
  return result_of(file);
}

SHORT record_rectangle(RecordFile& file, const DLRECT* rect, const DLPEN* pen, const DLBRUSH* brush,
                       const DLATTRIB* attrib, DWORD clip) {
  if (rect == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  Fields f;
  f.put_rect(*rect);
  // The pen and brush sizes in the fixed part tell the reader which optional parts follow and how
  // long they are.
  f.put(pen_size(pen));
  f.put(brush_size(brush));
  f.put_attributes(*attrib);
  f.put(clip);
  // The style parts follow the fixed part, pen first and then brush, each only when given.
  if (write_head(file, kRecordRectangle, f)) write_style(file, pen, brush);
  return result_of(file);
}

SHORT record_fill_rect(RecordFile& file, const DLRECT* rect, const DLBRUSH* brush, const DLATTRIB* attrib, DWORD clip) {
  if (rect == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  Fields f;
  f.put_rect(*rect);
  f.put_attributes(*attrib);
  f.put(clip);
  // A fill has only a brush, and its size is the last fixed field, after the clip.
  f.put(brush_size(brush));
  if (write_head(file, kRecordFillRect, f)) write_brush(file, brush);
  return result_of(file);
}

SHORT record_polyline(RecordFile& file, WORD count, const DLPOINT* points, const DLPEN* pen, const DLATTRIB* attrib,
                      DWORD clip) {
  if (count == 0 || points == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  Fields f;
  put_points_head(f, count, pen);
  f.put_attributes(*attrib);
  f.put(clip);
  // A polyline's points come first, then its pen; it has no brush part.
  if (write_figure(file, kRecordPolyline, f, points, count)) write_pen(file, pen);
  return result_of(file);
}

SHORT record_polygon(RecordFile& file, WORD count, const DLPOINT* points, const DLPEN* pen, const DLBRUSH* brush,
                     const DLATTRIB* attrib, DWORD clip, WORD fill_mode) {
  if (count == 0 || points == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  Fields f;
  put_points_head(f, count, pen);
  f.put(brush_size(brush));
  f.put_attributes(*attrib);
  f.put(clip);
  // The fill mode is the last fixed field, after the clip.
  f.put(fill_mode);
  if (write_figure(file, kRecordPolygon, f, points, count)) write_style(file, pen, brush);
  return result_of(file);
}

SHORT record_poly_bezier(RecordFile& file, WORD count, const DLPOINT* points, const DLPEN* pen, const DLBRUSH* brush,
                         const DLATTRIB* attrib, DWORD clip, const BYTE* types, WORD flags) {
  if (count == 0 || points == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  const DWORD type_bytes = types != nullptr ? count : 0;
  Fields f;
  put_points_head(f, count, pen);
  f.put(brush_size(brush));
  f.put_attributes(*attrib);
  f.put(clip);
  f.put(type_bytes);
  f.put(flags);
  // The variable parts follow in this order: points, pen, brush, then the point types.
  if (write_figure(file, kRecordPolyBezier, f, points, count) && write_style(file, pen, brush)) {
    record_write(file, types, type_bytes);
  }
  return result_of(file);
}

SHORT record_begin_nscan(RecordFile& file, const DLPEN* pen, const DLBRUSH* brush, const DLATTRIB* attrib,
                         const DLRECT* bounds) {
  if (attrib == nullptr) return DL_ERR_PARAM;
  Fields f;
  f.put(pen_size(pen));
  f.put(brush_size(brush));
  f.put_attributes(*attrib);
  // Missing bounds are stored as zeros; pen and brush are optional, and only the attributes are
  // required.
  f.put_rect(bounds != nullptr ? *bounds : DLRECT{0, 0, 0, 0});
  if (write_head(file, kRecordBeginNscan, f)) write_style(file, pen, brush);
  return result_of(file);
}

SHORT record_scanline(RecordFile& file, WORD count, const LONG* entries) {
  if (count == 0 || entries == nullptr) return DL_ERR_PARAM;
  Fields f;
  // The fixed part holds only the count.
  f.put(count);
  // Every entry goes in, 8,192 and more as well: the reader finds the next record by the
  // count, so the part must never be cut to 16 bits.
  if (write_head(file, kRecordScanline, f)) {
    // entries holds 2 times count LONGs, read in pairs and written 8 bytes each, so a count of 3
    // gives 24 bytes.
    for (DWORD i = 0; i < 2u * count; i += 2) {
      BYTE entry[8];
      store_le32(entry, static_cast<DWORD>(entries[i]));
      store_le32(entry + 4, static_cast<DWORD>(entries[i + 1]));
      // Stops at the first failed write; result_of reports the failure.
      if (!record_write(file, entry, sizeof entry)) break;
    }
  }
  return result_of(file);
}

SHORT record_end_nscan(RecordFile& file) {
  BYTE code[4];
  store_le32(code, kRecordEndNscan);
  // Ending a scan is only the record's code.
  record_write(file, code, sizeof code);
  return result_of(file);
}

SHORT record_pixel(RecordFile& file, LONG x, LONG y, const DLATTRIB* attrib) {
  if (attrib == nullptr) return DL_ERR_PARAM;
  Fields f;
  f.put_signed(x);
  f.put_signed(y);
  f.put_attributes(*attrib);
  // A pixel has no variable part.
  write_head(file, kRecordPixel, f);
  return result_of(file);
}

SHORT record_stretch_blt(RecordFile& file, const DLBITMAPINFO* info, const BITMAPINFO* source, const BYTE* bits,
                         const DLBRUSH* brush, const DLATTRIB* attrib, DWORD clip) {
  if (info == nullptr || source == nullptr || bits == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  const BITMAPINFOHEADER& h = source->bmiHeader;
  const DWORD depth = h.biBitCount;
  // Any other depth records nothing and still returns DL_OK.
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return DL_OK;
  // Coded bits are not rows; only bit-field masks may follow the header of 16 and 32 bits.
  const bool masks = h.biCompression == BI_BITFIELDS;
  if (h.biCompression != BI_RGB && !(masks && (depth == 16 || depth == 32))) return DL_ERR_PARAM;
  // The header must be between sizeof(BITMAPINFOHEADER) and 124 bytes, with a positive width and a
  // non-zero height.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > kLargestBitmapHeader || h.biWidth <= 0 || h.biHeight == 0)
    return DL_ERR_PARAM;
  const DWORD bitmap_width = static_cast<DWORD>(h.biWidth);
  const bool bottom_up = h.biHeight > 0;
  // A negative height means the rows are stored top-down. The negation is done in 64 bits, so even
  // the most negative height cannot overflow.
  const DWORD bitmap_height = bottom_up ? static_cast<DWORD>(h.biHeight) : static_cast<DWORD>(-LONGLONG{h.biHeight});
  const LONGLONG x0 = info->lSrcX;
  const LONGLONG y0 = info->lSrcY;
  const DWORD width = info->dwSrcWidth;
  const DWORD height = info->dwSrcHeight;
  // The sums are 64-bit: x0 5 with width 10 on a 12-wide bitmap reaches 15 and is rejected.
  if (x0 < 0 || y0 < 0 || width == 0 || height == 0 || x0 + width > bitmap_width || y0 + height > bitmap_height) {
    return DL_ERR_PARAM;
  }
  // Rows of 16 and 32 bits that the callback must see are stored as the 24-bit pixels it
  // made of them, since the player has no callback to give them.
  const bool callback = info->pfnRowCallback != nullptr;
  const bool widen = callback && (depth == 16 || depth == 32);
  BitFieldConverter fields{};
  DWORD field_masks[3] = {0, 0, 0};
  // The three 4-byte masks are read from right after the BITMAPINFOHEADER fields.
  if (masks) std::memcpy(field_masks, reinterpret_cast<const BYTE*>(source) + sizeof(BITMAPINFOHEADER), 12);
  if (widen && !make_bit_field_converter(static_cast<WORD>(depth), h.biCompression, field_masks, fields)) {
    return DL_ERR_PARAM;
  }
  const DWORD stored_depth = widen ? 24 : depth;
  const DWORD source_stride = stored_row_bytes(bitmap_width, depth);
  // row_bytes covers only the rectangle's width, at the stored depth.
  const DWORD row_bytes = stored_row_bytes(width, stored_depth);
  const ULONGLONG image_bytes = ULONGLONG{row_bytes} * height;
  // Zero row sizes and images past 32 bits are rejected before anything is written.
  if (source_stride == 0 || row_bytes == 0 || image_bytes > 0xFFFFFFFFull) return DL_ERR_PARAM;

  // The palette: colour entries of 4 bytes, converted through the callback, or for bit
  // fields the three masks, which the rows cannot be read without.
  const DWORD entries = stored_palette_entries(depth, h.biClrUsed);
  // Widened rows carry no palette and bit fields carry 12 bytes of masks. Otherwise there are 4
  // bytes per entry, so an 8-bit bitmap with biClrUsed 0 carries 1024 bytes.
  const DWORD palette_bytes = widen ? 0 : masks ? 12 : 4 * entries;
  const auto* after_header = reinterpret_cast<const BYTE*>(source) + h.biSize;
  BYTE palette[4 * 256];
  if (masks && !widen) {
    std::memcpy(palette, reinterpret_cast<const BYTE*>(source) + sizeof(BITMAPINFOHEADER), 12);
  } else if (entries != 0) {
    // Colour entries are read after the full header, at biSize. The callback converts the local
    // copy in place; it is given the entry count with bit 16 set.
    std::memcpy(palette, after_header, palette_bytes);
    if (info->pfnRowCallback != nullptr) {
      info->pfnRowCallback(info->ulUserData, entries | 0x10000, reinterpret_cast<ULONG_PTR>(after_header),
                           reinterpret_cast<ULONG_PTR>(palette), attrib->wImageMode);
    }
  }

  // Rows are converted one at a time; without the buffer the recorded image would not be
  // the one the header describes, so the call fails instead.
  PoolBuffer row(file.pool, row_bytes);
  // The buffer comes from the file's pool, and running out fails the call before any byte is
  // written.
  if (row.get() == nullptr) return DL_ERR_NOMEM;

  // Scaling counts only when numerator and denominator are both non-zero. It then adds two fields
  // and uses the scaled record code.
  const bool scaled = info->wScaleNumerator != 0 && info->wScaleDenominator != 0;
  Fields f;
  f.put_signed(info->lDstX);
  f.put_signed(info->lDstY);
  f.put(info->dwDstWidth);
  f.put(info->dwDstHeight);
  // The source origin is stored as zero because the stored rows are already cut to the rectangle.
  f.put(0);
  f.put(0);
  f.put(width);
  f.put(height);
  // The stored bitmap header follows: its size, the rectangle's width and height, the planes and
  // the stored depth.
  f.put(h.biSize);
  f.put(width);
  f.put(height);
  f.put(h.biPlanes);
  f.put(stored_depth);
  // Widened rows are stored as plain RGB.
  f.put(widen ? BI_RGB : h.biCompression);
  // The image size is kept only when the caller gave one, and it is recomputed for the stored
  // rows.
  f.put(h.biSizeImage != 0 ? static_cast<DWORD>(image_bytes) : 0);
  f.put_signed(h.biXPelsPerMeter);
  f.put_signed(h.biYPelsPerMeter);
  f.put(h.biClrUsed);
  f.put(h.biClrImportant);
  // The palette and image byte counts tell the reader how much follows the fixed part.
  f.put(palette_bytes);
  f.put(static_cast<DWORD>(image_bytes));
  f.put(info->dwRop);
  f.put(brush_size(brush));
  f.put_attributes(*attrib);
  f.put(clip);
  if (scaled) {
    f.put(info->wScaleNumerator);
    f.put(info->wScaleDenominator);
  }
  if (!write_head(file, scaled ? kRecordStretchBltScaled : kRecordStretchBlt, f) ||
      !record_write(file, palette, palette_bytes)) {
    return result_of(file);
  }
  const bool convert = callback && stored_depth == 24;
  // Rows go out from the rectangle's lowest row upward, bottom-up.
  for (DWORD r = height; r-- > 0;) {
    const DWORD from_top = static_cast<DWORD>(y0) + r;
    // In a 100-row bottom-up bitmap with y0 10, rectangle row 4 is row 14 from the top, stored at
    // index 85.
    const DWORD stored = bottom_up ? bitmap_height - 1 - from_top : from_top;
    const BYTE* source_row = bits + static_cast<SIZE_T>(stored) * source_stride;
    if (widen) {
      std::memset(row.get(), 0, row_bytes);
      const DWORD step = depth / 8;
      for (DWORD i = 0; i < width; ++i) {
        const BYTE* p = source_row + static_cast<SIZE_T>(static_cast<DWORD>(x0) + i) * step;
        // 16-bit pixels are two little-endian bytes and 32-bit pixels four; each becomes 3 bytes
        // at 3 times i in the row.
        const DWORD pixel = step == 2 ? DWORD{p[0]} | DWORD{p[1]} << 8 : read_le32(p);
        convert_bit_field_pixel(fields, pixel, row.get() + 3 * static_cast<SIZE_T>(i));
      }
    } else {
      align_row(source_row, static_cast<DWORD>(x0), width, depth, row.get(), row_bytes);
    }
    // Conversion also covers native 24-bit rows whenever a callback is given.
    if (convert) {
      // Smoothing runs before the callback, on the copied row.
      if (info->wSmoothTolerance != 0) ImgRowSmooth(row.get(), static_cast<WORD>(width), info->wSmoothTolerance);
      info->pfnRowCallback(info->ulUserData, reinterpret_cast<ULONG_PTR>(row.get()), width, 24, attrib->wImageMode);
    }
    // Stops at the first failed row.
    if (!record_write(file, row.get(), row_bytes)) return result_of(file);
  }
  // The brush part comes after all the rows.
  write_brush(file, brush);
  return result_of(file);
}

SHORT record_bit_blt_ex(RecordFile& file, const DLBITMAPINFO* info, const DLSRCBITMAP* source, const DLBRUSH* brush,
                        const DLATTRIB* attrib, DWORD clip) {
  if (info == nullptr || attrib == nullptr) return DL_ERR_PARAM;
  DWORD data_bytes = 0;
  // The source is optional, but when given it needs bits, a non-zero size and a depth that
  // source_bitmap_bytes accepts.
  if (source != nullptr) {
    if (source->pBits == nullptr || source->dwWidth == 0 || source->dwHeight == 0) return DL_ERR_PARAM;
    data_bytes = source_bitmap_bytes(source->dwHeight, source->dwRowSize, source->wBitsPerPixel);
    if (data_bytes == 0) return DL_ERR_PARAM;
  }
  Fields f;
  f.put_signed(info->lDstX);
  f.put_signed(info->lDstY);
  f.put_signed(info->lSrcX);
  f.put_signed(info->lSrcY);
  f.put(info->dwSrcWidth);
  f.put(info->dwSrcHeight);
  if (source != nullptr) {
    f.put(source->dwReserved);
    f.put(source->dwWidth);
    f.put(source->dwHeight);
    f.put(source->dwRowSize);
    f.put(source->wPlanes);
    f.put(source->wBitsPerPixel);
  } else {
    // Without a source, 24 zero bytes take the place of its six fields.
    f.put_zeros(24);
  }
  f.put(data_bytes);
  f.put(info->dwRop);
  f.put(brush_size(brush));
  f.put_attributes(*attrib);
  f.put(clip);
  f.put(0);  // the fixed part's last field is kept zero
  // If the head fails, no rows are written.
  if (!write_head(file, kRecordBitBltEx, f)) return result_of(file);
  if (source != nullptr) {
    // 24-bit rows are stored converted, as the image records' are; the other layouts carry
    // no colours of their own to convert (1 bit takes the attribute colours).
    if (source->wBitsPerPixel == 24 && info->pfnRowCallback != nullptr) {
      PoolBuffer row(file.pool, source->dwRowSize);
      if (row.get() == nullptr) {
        file.failed = true;  // the record is cut short: the file cannot be completed
        return DL_ERR_NOMEM;
      }
      // The pixel count is the smaller of the row's whole 3-byte pixels and the width: a 30-byte
      // row with width 12 gives 10.
      const DWORD pixels = source->dwRowSize / 3 < source->dwWidth ? source->dwRowSize / 3 : source->dwWidth;
      for (DWORD r = 0; r < source->dwHeight; ++r) {
        // Each row is copied, so the conversion happens in the copy and never in the caller's
        // bits.
        std::memcpy(row.get(), source->pBits + static_cast<SIZE_T>(r) * source->dwRowSize, source->dwRowSize);
        if (info->wSmoothTolerance != 0) ImgRowSmooth(row.get(), static_cast<WORD>(pixels), info->wSmoothTolerance);
        info->pfnRowCallback(info->ulUserData, reinterpret_cast<ULONG_PTR>(row.get()), pixels, 24, attrib->wImageMode);
        if (!record_write(file, row.get(), source->dwRowSize)) return result_of(file);
      }
    } else if (!record_write(file, source->pBits, data_bytes)) {
      return result_of(file);
    }
  }
  // The brush part comes last.
  write_brush(file, brush);
  return result_of(file);
}

SHORT record_font_cache(RecordFile& file, const DLFONTGLYPH& glyph, WORD rotation) {
  const DWORD bitmap_bytes = glyph_bitmap_bytes(glyph);
  Fields f;
  f.put(glyph.wFontKind);
  f.put(glyph.wFontNumber);
  f.put(glyph.wBoldSimulation);
  f.put(glyph.wWeight);
  f.put(glyph.wCharSet);
  f.put_signed(glyph.sAngle);
  f.put_signed(glyph.sWeightValue);
  f.put(glyph.wHeight);
  f.put(glyph.wWidth);
  f.put(glyph.wBoldWidening);
  // The rotation is the caller's argument, not a field of the glyph.
  f.put(rotation);
  f.put_bytes(glyph.szFaceName, DL_FACE_NAME_SIZE);
  // A zero field follows the face name.
  f.put(0);
  f.put(glyph.wCode);
  f.put_signed(glyph.sAscent);
  f.put_signed(glyph.sOffsetX);
  f.put_signed(glyph.sOffsetY);
  f.put(glyph.wCellWidth);
  f.put(glyph.wCellHeight);
  f.put(glyph.wBitmapWidth);
  f.put(glyph.wBitmapHeight);
  f.put(bitmap_bytes);
  // The glyph bitmap, when it has bytes, follows the fixed part.
  if (write_head(file, kRecordFontCache, f)) record_write(file, glyph.pBitmap, bitmap_bytes);
  return result_of(file);
}

}  // namespace pdl
