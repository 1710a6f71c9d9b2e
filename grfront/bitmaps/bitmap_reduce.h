// The reduction fast path: just before an unscaled image piece goes to the back end, a 1-bit
// piece that repeats every 64 pixels is sent as a rectangle filled with a 64 x 64 pattern
// brush, and a 24-bit piece of at most two colours as a 1-bit image (which may in turn become
// a pattern fill). Also the thin-bitmap test of the image emitter.
#pragma once

#include "grfront/entry/pdev.h"

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>

// The tile buffer: 64 rows of 8 bytes, row 0 first, most significant bit first.
constexpr DWORD kReduceTileSize = 64;
constexpr DWORD kReduceTileBytes = kReduceTileSize * kReduceTileSize / 8;

// Bytes of one padded row of a device-independent bitmap, or 0 for a depth other than 1, 4, 8,
// 16, 24 or 32 bits per pixel.
DWORD BitmapRowBytes(DWORD bits_per_pixel, LONG width);
// Row y counted from the top of a bitmap of the given height (negative: top-down rows).
const BYTE* BitmapRowAt(const BYTE* bits, DWORD row_bytes, LONG height, LONG y);
BYTE* BitmapRowAt(BYTE* bits, DWORD row_bytes, LONG height, LONG y);
// height x row bytes from the driver heap, zero-filled; NULL for another depth or no memory.
BYTE* BitmapAlloc(DWORD bits_per_pixel, LONG width, LONG height);

// The PDEV's tile buffer, from the driver heap. 1, or 0 without a PDEV; without memory the
// fast path stays off for that PDEV.
INT ReduceStateCreate(DRIVER_CONTEXT* ctx, PDEV* pdev);
void ReduceStateFree(DRIVER_CONTEXT* ctx, PDEV* pdev);

// Nonzero when the piece has been sent here; 0 when the caller sends it as an image.
INT BitmapTryReduce(DRIVER_CONTEXT* ctx, PDEV* pdev, HDLCLIP clip, LONG dst_left, LONG dst_top, LONG dst_width,
                    LONG dst_height, LONG src_left, LONG src_top, LONG src_width, LONG src_height, DWORD rop,
                    const BITMAPINFO* description, const BYTE* bits, const DLBRUSH* brush, DLATTRIB* attrib);
// Nonzero when the 1-bit piece was sent as a pattern fill.
INT BitmapTryPattern(DRIVER_CONTEXT* ctx, PDEV* pdev, HDLCLIP clip, LONG dst_left, LONG dst_top, LONG dst_width,
                     LONG dst_height, LONG src_left, LONG src_top, LONG src_width, LONG src_height, DWORD rop,
                     const BITMAPINFO* description, const BYTE* bits);
// 1 for a bitmap one pixel wide on a page at 0 or 180 degrees, 2 for one pixel high at 90 or
// 270 degrees (both only with the data file's thin-mark switch), else 0.
INT IsThinBitmap(DRIVER_CONTEXT* ctx, PDEV* pdev, LONG width, LONG height);
