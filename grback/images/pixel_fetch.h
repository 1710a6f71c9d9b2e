// The row pipeline of the image operations: every row an image object carries is fetched
// from the caller's bitmap pixel by pixel in device orientation, converted to the depth the
// object carries (1, 4, 8 or 24 bits), optionally resampled, smoothed and colour-converted
// through the graphics driver's row callback, and only then handed to a coder.
//
// One converter serves one image call:
//
//   Converter cv;
//   ConvertResult r = converter_setup(cv, request);       // the table callback runs here
//   store_colour_table(cv, page.image_data, table_list);   // the call's shared table, if any
//   for each strip, for each row k of it:
//     BYTE* row = converter_fetch_row(cv, cv.device_source.y + first + k, cv.device_source.x,
//                                     cv.device_source.width, half);
//     ... code cv.row_bytes bytes of row (cv.code_buffer, cv.scratch) ...
//   JPEG paths, per strip: make_jpeg_strip(cv, strip, &w, &h) ... pool_free(image);
//   converter_release(cv);                                 // also after a failure
//
// Device coordinates here are those of the source bitmap turned into the page's
// orientation (or, on the reduce path, of the resampled image so turned): device row i,
// column x of a page turned by 90 degrees is bitmap row x, column W - 1 - i.
#pragma once

#include "grback/memory/data_list.h"
#include "grback/memory/pool.h"
#include "grback/images/resample.h"

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>
#include <winplat/types.h>

namespace pdl {

// Bits of the image mode word that the converter reads.
constexpr WORD kImageModeTurnWalk = 0x0010;     // walk a further 90 degrees (one-pixel-wide images)
constexpr WORD kImageModeDeviceValues = 0x0080; // 1- and 8-bit pixels through the device-value table

// A length that the caller cannot tell (the bitmap came through the module interface).
constexpr SIZE_T kLengthUnknown = ~SIZE_T{0};

// ---- Bit-field converter: 16- and 32-bit pixels to blue, green, red ---------------------------

// One colour component: ((pixel AND mask) >> right shift) << left shift, kept to 8 bits;
// with saturation a component that reaches the threshold becomes 255.
struct BitField {
  DWORD mask;
  BYTE right_shift;
  BYTE left_shift;
  WORD threshold;
};

struct BitFieldConverter {
  BitField red;
  BitField green;
  BitField blue;
  bool saturate;  // 16-bit pixels: the largest value of a narrow field gives 255
};

// The field of one BI_BITFIELDS mask for pixels of depth bits. Bits of the mask above the
// depth are not part of the pixel. A mask with no bit inside the pixel gives a field whose
// component is always 0 (mask 0, no shift, never saturated).
BitField make_bit_field(DWORD mask, WORD depth);
// The converter of a 16- or 32-bit source: the fixed 5-5-5 or 8-8-8 layout for BI_RGB, the
// three masks (red, green, blue) for BI_BITFIELDS. False for any other depth or compression.
bool make_bit_field_converter(WORD depth, DWORD compression, const DWORD* masks, BitFieldConverter& converter);
// Writes the pixel's blue, green and red bytes.
void convert_bit_field_pixel(const BitFieldConverter& converter, DWORD pixel, BYTE* bgr);

// ---- The converter ---------------------------------------------------------------------------

enum class ImageOperation : BYTE {
  StretchBlt,  // a device-independent bitmap (BITMAPINFO and bits)
  BitBltEx,    // a DLSRCBITMAP
};

// What the rows go to, which decides the buffers the converter holds.
enum class RowSink : BYTE {
  RowCoder,    // row buffer, planar scratch, code buffer with room for the row record's length
  BlockCodec,  // pair buffer of two rows, code buffer
  Jpeg,        // no row buffers: whole strips become 24-bit images (make_jpeg_strip)
};

enum class ConvertResult : BYTE {
  Ok,
  NoMemory,   // pool memory for a buffer or table
  BadSource,  // a source the path cannot fetch: depth, compression, sizes, a rectangle
              // outside the bitmap, or a row or image too large for an image object
};

struct ConverterRequest {
  ImageOperation operation = ImageOperation::StretchBlt;
  // DlStretchBlt: the header with its masks or colour table, and the bits. The sizes are
  // what can be read there, when the caller knows it (a recorded call read from a file).
  const BITMAPINFO* info = nullptr;
  SIZE_T info_size = kLengthUnknown;
  const BYTE* bits = nullptr;
  SIZE_T bits_size = kLengthUnknown;  // also the readable bytes at planes->pBits
  // DlBitBltEx.
  const DLSRCBITMAP* planes = nullptr;
  // Callback, user data, source rectangle and smoothing tolerance of the call.
  const DLBITMAPINFO* call = nullptr;
  WORD image_mode = 0;
  // Colour 1 and colour 2 of DLATTRIB: the two entries of a 1-bit DlBitBltEx source's table.
  DWORD colour1 = 0;
  DWORD colour2 = 0;
  WORD orientation = 0;  // the page's orientation index, 0 to 3
  RowSink sink = RowSink::RowCoder;
  // The reduce paths: the resampled image's size in device orientation (resampled_size).
  bool reduce = false;
  ImageSize resampled{0, 0};
  PoolKey pool = 0;  // the page's pool memory, for the buffers and tables
};

// A rectangle of the source in device orientation (or in the bitmap's own).
struct ImageRect {
  LONG x;
  LONG y;
  DWORD width;
  DWORD height;
};

struct Converter {
  ImageOperation operation;
  RowSink sink;
  // The source.
  const BYTE* bits;
  DWORD bitmap_width;    // pixels
  DWORD bitmap_height;   // rows
  SIZE_T row_stride;     // bytes from one row to the next (three plane rows for 8-bit planes)
  DWORD plane_size;      // bytes of one plane row (8-bit planes)
  bool bottom_up;        // rows stored from the bottom (a DIB of positive height)
  WORD source_depth;     // 1, 4, 8, 16, 24, 32; 8 means three planes for DlBitBltEx
  WORD output_depth;     // 1, 4, 8 or 24
  ImageRect source;      // the call's source rectangle, in the bitmap
  // Orientation and walk.
  WORD placement;        // degrees: the page's turn
  WORD walk;             // degrees: placement, or a further 90 for mode bit 4
  // The source rectangle in device orientation: within the turned bitmap, or on the reduce
  // path the whole turned resampled image (0, 0, Rw, Rh). Strips are cut from it.
  ImageRect device_source;
  DWORD row_length;      // pixels one fetched row can hold
  DWORD row_bytes;       // l: the row buffer's length, padded to 4 (StretchBlt) or 2 (BitBltEx)
  // Buffers from the pool (NULL where the sink needs none).
  BYTE* row;             // row coders: l bytes
  BYTE* scratch;         // row coders: the planar form, l bytes
  BYTE* pair;            // block codec: two rows, the second at pair + l
  BYTE* code_buffer;     // row coders: l + l / 9 + 6 bytes (4 for the record's length first);
                         // block codec: 4 l bytes
  DWORD code_buffer_size;
  // Reduce paths: the resampled image in the bitmap's own orientation; the index tables
  // (row coders and block codec only) give each resampled column and row its source one.
  bool reduce;
  DWORD resampled_width;
  DWORD resampled_height;
  DWORD* column_index;
  DWORD* row_index;
  // 16- and 32-bit sources.
  BitFieldConverter fields;
  // The call's colour table, 3 bytes per entry (blue, green, red), and its size in bytes:
  // 6, 48 or 768 (the depth's full count; entries past the declared count are black), or 0
  // when the call sends none.
  BYTE colour_table[768];
  DWORD colour_table_size;
  DWORD colour_entries;  // entries filled
  // Mode bit 7: 1- and 8-bit pixels become the table's byte (1-bit sources use two entries).
  bool device_values;
  BYTE device_value_table[256];
  // What follows each fetch of a 24-bit row.
  bool smooth;
  WORD tolerance;
  DLROWCALLBACK callback;
  ULONG_PTR user_data;
  WORD image_mode;
  PoolKey pool;
};

// Sets up the converter of one image call. The colour-table form of the row callback is
// called here (DlStretchBlt sources of 1, 4 and 8 bits). On failure nothing stays allocated.
ConvertResult converter_setup(Converter& converter, const ConverterRequest& request);
// Frees the buffers and tables; harmless on a converter released already.
void converter_release(Converter& converter);

// Fetches count pixels of device row `device_row`, starting at `first_column`, into the row
// buffer (the row coders) or into half 0 or 1 of the pair buffer (the block codec), zero
// padded to row_bytes; then smooths the row and calls the row callback where they apply.
// Returns the buffer, or NULL when the sink has no row buffers, count is 0 or above
// row_length, or a pixel would lie outside the bitmap (or the resampled image).
BYTE* converter_fetch_row(Converter& converter, LONG device_row, LONG first_column, DWORD count, int half = 0);
// The block codec's two rows: device rows device_row and device_row + 1 into halves 0 and 1
// of the pair buffer, with the same rows, callbacks and outcome as two converter_fetch_row
// calls (the first may be fetched when the second fails). True when both were fetched.
bool converter_fetch_pair(Converter& converter, LONG device_row, LONG first_column, DWORD count);

// Stores the call's colour table in the page store as a list of its own. True with list
// NULL when the call sends no table; false when it cannot be stored.
bool store_colour_table(const Converter& converter, const BlockTarget& target, DataBlock*& list);

// ---- JPEG paths -------------------------------------------------------------------------------

// The strip's rectangle turned back from device orientation into the bitmap's own (on the
// reduce path: the resampled image's). False when it is empty or leaves the image.
bool jpeg_strip_rect(const Converter& converter, const ImageRect& strip, ImageRect& rect);
// Bytes of a row of the 24-bit strip image: (width x 24 + 7) div 8, rounded up to 4.
constexpr DWORD jpeg_strip_row_size(DWORD width) {
  return (width * 3 + 3) & ~DWORD{3};
}
// Fills image (jpeg_strip_row_size(rect.width) x rect.height bytes, rect from
// jpeg_strip_rect) with the strip as a bottom-up 24-bit image, calling the row callback
// after each row with a mode word of 0. On the reduce path each pixel is the first source
// pixel of its group. False when the converter is not a JPEG converter or the strip does
// not fit the image.
bool fill_jpeg_strip(Converter& converter, const ImageRect& strip, BYTE* image);
// The same into pool memory, which the caller frees with pool_free; the image's width and
// height (bitmap orientation) come back. NULL when the strip does not fit or memory runs out.
BYTE* make_jpeg_strip(Converter& converter, const ImageRect& strip, DWORD* width, DWORD* height);

}  // namespace pdl
