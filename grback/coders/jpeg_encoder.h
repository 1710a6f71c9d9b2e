// The image encoder of the JPEG image path: codes a 24-bit bottom-up image, turned into the
// page's orientation while it is read, as one complete baseline JPEG interchange stream
// (sequential DCT, Huffman coding with the standard tables, no subsampling), which the
// image path then reads out in pieces into an image object's data.
//
// Use, once per strip:
//   JpegEncoder* e = JpegCreate();                      // nullptr: out of memory
//   DWORD n = JpegEncode(e, bits, jpeg_image_desc(w, h, rotation));   // 0: failure
//   while (JpegRead(e, piece, capacity, &count), count != 0) append(piece, count);
//   JpegDestroy(e);
//
// Every allocation of an encoder comes from its own private memory (jpeg_memory.h). An
// encoder is used by one thread; separate encoders share nothing.
#pragma once

#include <winplat/types.h>

namespace pdl {

// Settings every encoder is created with.
constexpr int kJpegQuality = 16;
constexpr DWORD kJpegRestartInterval = 0;

// The input image and what to code of it. The image holds `height` rows bottom-up (the
// first row in memory is the bottom row), each of `width` pixels of blue, green, red,
// padded to a multiple of 4 bytes. The coded region is `encode_width` x `encode_height`
// pixels from column x_offset and row y_offset, rows counted from the top; the image path
// always codes the whole image.
struct JpegImageDesc {
  DWORD width;
  DWORD height;
  DWORD size;             // bytes of the image: height x row size
  DWORD bytes_per_pixel;  // 3
  DWORD x_offset;
  DWORD y_offset;
  DWORD encode_width;
  DWORD encode_height;
  DWORD rotation;  // degrees: 0, 90 (anticlockwise), 180 or 270 (clockwise)
};

// Bytes of one row of a 24-bit image: (width x 24 + 7) div 8, rounded up to 4.
constexpr DWORD jpeg_row_size(DWORD width) {
  return ((width * 24 + 7) / 8 + 3) & ~DWORD{3};
}

// The description of a whole image of width x height pixels coded with the given rotation.
JpegImageDesc jpeg_image_desc(DWORD width, DWORD height, DWORD rotation);

struct JpegEncoder;

JpegEncoder* JpegCreate();
// Codes the image into the encoder's output buffer and rewinds it for reading. Returns the
// stream's length in bytes, or 0 when the description is unusable (no pixels, a region
// outside the image, an image smaller than its rows, a rotation other than the four, a
// side that a frame header cannot carry) or memory runs out.
DWORD JpegEncode(JpegEncoder* encoder, const BYTE* image, const JpegImageDesc& desc);
// Copies up to `capacity` bytes of the stream not read yet to `destination` and sets
// *count to their number, 0 once everything has been read. FALSE without an encoder.
BOOL JpegRead(JpegEncoder* encoder, BYTE* destination, DWORD capacity, DWORD* count);
void JpegDestroy(JpegEncoder* encoder);

}  // namespace pdl
