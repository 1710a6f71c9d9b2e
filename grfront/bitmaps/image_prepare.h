// Image preparation: an engine bitmap becomes a device-independent bitmap (header, colour
// table in blue-green-red order, bottom-up rows), reduced where a cheaper form prints the same
// (8-bit grey on monochrome jobs, 1 bit for two-colour images), marked grey where it is, given
// its coding for the back end, and handed to the image emitter at full resolution or with a
// scale pair chosen from the job's image quality.
#pragma once

#include "grfront/drawing/render_layer.h"
#include "grfront/entry/pdev.h"

#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>
#include <winplat/gdi.h>

// Image mode word bits set here.
namespace image_mode {
constexpr WORD kGrey = 0x0040;
constexpr WORD kGreyLevels = 0x0080;
constexpr WORD kCodingMask = 0xFF00;
constexpr WORD kPlanar = 0x2000;
constexpr WORD kBlockCodec1 = 0x3100;
constexpr WORD kBlockCodec2 = 0x3200;
constexpr WORD kBlockCodec3 = 0x3300;
constexpr WORD kCoding15 = 0xF000;
}  // namespace image_mode

// ImageFlip flags.
constexpr DWORD kFlipReverseRows = 0x1;
constexpr DWORD kFlipMirror = 0x2;

// 1 when the image was handed on, 0 on failure (nothing sent). ImagePrepare may send the image
// with a scale pair; ImagePrepareNoReduce always sends it at full resolution.
INT ImagePrepare(DRIVER_CONTEXT* ctx, PDEV* pdev, SURFOBJ* psoDest, SURFOBJ* psoSrc, XLATEOBJ* pxlo,
                 const RECTL* destination, const RECTL* source, CLIP_RECORD* clip, const DLBRUSH* brush,
                 DLATTRIB* attrib, DWORD rop);
INT ImagePrepareNoReduce(DRIVER_CONTEXT* ctx, PDEV* pdev, SURFOBJ* psoDest, SURFOBJ* psoSrc, XLATEOBJ* pxlo,
                         const RECTL* destination, const RECTL* source, CLIP_RECORD* clip, const DLBRUSH* brush,
                         DLATTRIB* attrib, DWORD rop);

// A copy of the rows of a 1-, 4-, 8-, 16-, 24- or 32-bit image whose rows lie `stride` bytes
// apart (in memory order), as padded rows of a device-independent bitmap: in reverse row order
// with kFlipReverseRows, every row mirrored with kFlipMirror. From the driver heap; NULL when
// memory is short or the depth is not one of those.
BYTE* ImageFlip(const BYTE* bits, LONG stride, const BITMAPINFOHEADER& header, DWORD flags);
// Mirrors one row of `width` pixels in place: the last pixel first, also inside the bytes of
// 1- and 4-bit rows.
void ImageMirrorRow(BYTE* row, LONG width, WORD bits_per_pixel);
