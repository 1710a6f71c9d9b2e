// Decoder of JPEG image data (format bit 0x10 on data that begins with a start-of-image
// marker): one complete interchange stream per image object, read with libjpeg.
//
// The back end codes baseline streams of three components, each sampled 1 x 1, in YCbCr
// with a JFIF marker. The decoder reads the stream as YCbCr whatever its markers say (that
// is how the printer reads it) and gives the rows in the order of the stream's other 24-bit
// rows: blue, green, red.
//
// Bad data never escapes as anything but a problem: libjpeg's errors end the decode through
// its error manager, its warnings (corrupt or missing entropy-coded data, bytes that are
// not markers) end it too, and the frame's size must be the image command's before a row
// is made, so what is allocated follows the command's declared size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace qumoc {

// Most pixel bytes (3 per pixel) of one JPEG image the decoder makes, kept or not.
inline constexpr std::size_t kMaxJpegImageBytes = std::size_t{256} << 20;

struct JpegDecoding {
  // The frame as libjpeg read it; zero when no frame header was read.
  int width = 0;
  int height = 0;
  int components = 0;
  bool progressive = false;
  bool arithmetic = false;
  bool sampled_one_to_one = true;  // every component's sampling factors are 1 x 1
  std::size_t rows_decoded = 0;    // rows handed over (or kept) before any problem
  std::vector<std::uint8_t> pixels;  // the kept form: rows_decoded rows of 3 x width bytes
  std::string problem;             // the first error or warning; empty when the stream is sound
  bool ok() const { return problem.empty(); }
};

// Decodes a JPEG stream for an image of width x height pixels and keeps its pixels, rows top
// first.
JpegDecoding decode_jpeg_image(std::span<const std::uint8_t> data, std::size_t width, std::size_t height);

// The same, handing each decoded row (3 x width bytes) to `visit` in order instead of keeping
// it. Rows are handed over only while the stream is sound; the visitor must not throw.
using JpegRowVisitor = std::function<void(std::span<const std::uint8_t> row)>;
JpegDecoding decode_jpeg_image(std::span<const std::uint8_t> data, std::size_t width, std::size_t height,
                               const JpegRowVisitor& visit);

}  // namespace qumoc
