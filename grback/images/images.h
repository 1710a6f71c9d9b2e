// Image operations on a printer-stream context: DlStretchBlt draws a device-independent
// bitmap into a rectangle of any size, DlBitBltEx a bitmap of the back end's own row layout
// at its own size. Nothing goes to the printer at once: the destination is cut into strips
// that never cross a band, and every strip becomes one image object of the page, its rows
// fetched in device orientation (pixel_fetch.h) and coded by the row coder, its planar form,
// the block codec or the JPEG encoder, as the image mode word asks.
#pragma once

#include "grback/entry/context.h"
#include "grback/images/resample.h"

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>
#include <winplat/types.h>

namespace pdl {

// Bits 12-15 of the image mode word: the compression.
constexpr WORD kImageModeCompressionMask = 0xF000;
constexpr WORD kImageCompressionJpeg = 1;
constexpr WORD kImageCompressionPlanar = 2;
constexpr WORD kImageCompressionBlock = 3;

// Bits of the image command's format byte.
constexpr BYTE kFormatPlanar = 0x04;
constexpr BYTE kFormatDeviceValues = 0x08;
constexpr BYTE kFormatBlockOrJpeg = 0x10;
constexpr BYTE kFormatModeBit6 = 0x40;
constexpr BYTE kFormatModeBit0 = 0x80;
constexpr BYTE kJpegFormat = 0x13;

// How one call's strips are made.
enum class ImagePath : BYTE {
  Unscaled,       // equal size: strips follow the destination rows
  PrinterScaled,  // the printer enlarges: strips follow whole source rows
  Reduce,         // resampled here, then sent like the printer-scaled path
  Jpeg,           // JPEG strips of the source as it is
  JpegReduce,     // JPEG strips of the resampled source
};

// The path and, on the reduce paths, the ratios of the bitmap's two axes.
struct PathChoice {
  ImagePath path;
  WORD across_numerator;
  WORD across_denominator;
  WORD down_numerator;
  WORD down_denominator;
};

// The path of a DlStretchBlt call from its descriptor and image mode word. The destination
// width and height must not be 0.
PathChoice choose_image_path(const DLBITMAPINFO& info, WORD image_mode);

// Rows one strip may hold so that an image object of `width` pixels stays within the image
// strip budget. Not limited when the object fits or no budget is configured (0); otherwise
// band height / (estimate / budget + 1) rows, which is 0 when a single row already exceeds
// the budget: the call is then refused rather than dropped.
struct StripLimit {
  bool limited;
  DWORD rows;  // when limited; 0 means no strip can be small enough
};
StripLimit strip_row_limit(DWORD width, LONG band_height, DWORD budget);

// Widest piece of a row that one image object carries for a coder and output depth: the
// object's sizes are signed 16-bit values, a row record's code count must stay within
// 65,535 and the row coder takes a 16-bit length, so wide 24-bit rows are sent as several
// objects side by side.
enum class ImageCoder : BYTE { Rows, PlanarRows, Block, Jpeg };
DWORD image_piece_width(ImageCoder coder, WORD output_depth);

// The operations proper. DlStretchBlt's result is 0 in every case; what went wrong is kept
// in the context's status, so the next call sees it. DlBitBltEx returns the status.
LONG stretch_blt(PrinterContext& context, const DLBITMAPINFO* info, const BITMAPINFO* source, const BYTE* bits,
                 const DLBRUSH* brush, DLATTRIB* attrib, HDLCLIP clip);
LONG bit_blt_ex(PrinterContext& context, const DLBITMAPINFO* info, const DLSRCBITMAP* source, const DLBRUSH* brush,
                DLATTRIB* attrib, HDLCLIP clip);

}  // namespace pdl
