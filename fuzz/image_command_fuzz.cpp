// Fuzz target of the image command's decoders: one whole image command (0x29) of any
// coding (row records, planar rows, block codes, JPEG), decoded as an object and drawn on a
// small page. Its seeds come from image_command_seeds.cpp.
//
// Input: an option byte, the source width and height (16 bits each, reduced), the format
// byte, then the command's data. A format that needs a colour table takes it from the front
// of the data. Option bit 0: keep the rows and make the picture; bit 1: draw the image
// enlarged to twice its size rather than at it; bit 2: draw into bands of 8 rows.
#include "qumoc/decoder.h"
#include "qumoc/objects.h"
#include "qumoc/render.h"
#include "qumoc/stream_decoder.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes& out, std::size_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The colour table an image command of this format carries: none for 24-bit pixels and for
// device values, else 3 bytes for each colour of the depth.
std::size_t table_bytes(std::uint8_t format) {
  if ((format & qumoc::kFormatDeviceValues) != 0) return 0;
  switch (format & qumoc::kFormatDepthMask) {
    case 0: return 6;
    case 1: return 48;
    case 2: return 768;
    default: return 0;
  }
}

std::size_t touch(const qumoc::DecodedObject& decoded) {
  std::size_t sum = decoded.problems.size();
  for (const qumoc::Problem& p : decoded.problems) sum += p.offset + p.message.size();
  if (const auto* image = std::get_if<qumoc::ImageObject>(&decoded.object)) {
    sum += image->rows_decoded + image->decoded_bytes + image->nonzero_bytes + image->row_bytes;
    sum += static_cast<std::size_t>(image->block_variant + image->jpeg.width + image->jpeg.height);
    for (const Bytes& row : image->rows) {
      for (std::uint8_t b : row) sum += b;
    }
    for (std::uint8_t b : image->first_row) sum += b;
  }
  if (decoded.preview) {
    for (const std::string& line : decoded.preview->lines) sum += line.size();
  }
  return sum;
}

// A framed job of one page of width x height dots holding the command; the escaping of
// 0x01 and 0x04 is done here as the back end's channel does it.
Bytes job_around(const Bytes& command, int width, int height, bool bands) {
  Bytes commands = {0xD0, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
  commands.resize(commands.size() + 32, 0);  // document name
  put16(commands, 0);                       // no attributes
  const Bytes start = {0xD2, 0x1F, 0x00, 0x3C, 0x02, 0x83, 0x00, 0x00, 0x00, 0x00, 0xD3};
  commands.insert(commands.end(), start.begin(), start.end());
  for (int i = 0; i < 2; ++i) {
    put16(commands, static_cast<unsigned>(width));
    put16(commands, static_cast<unsigned>(height));
  }
  // With bands, the command is repeated in each band of 8 rows, so that every band draws
  // its part of the image.
  const int band_count = bands ? (height + 7) / 8 : 1;
  for (int band = 0; band < band_count; ++band) {
    commands.insert(commands.end(), command.begin(), command.end());
    commands.push_back(0xD5);
    put16(commands, static_cast<unsigned>(band));
  }
  const Bytes end = {0x67, 0x00, 0x01, 0xD4};
  commands.insert(commands.end(), end.begin(), end.end());

  Bytes out(std::begin(qumoc::kModeSwitch), std::end(qumoc::kModeSwitch));
  for (std::uint8_t b : commands) {
    if (b == 0x01 || b == 0x04) {
      out.push_back(0x01);
      out.push_back(static_cast<std::uint8_t>(b ^ 0x40));
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0x04);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxInput = 1 << 16;
  constexpr std::size_t kHeader = 6;
  if (size < kHeader || size > kMaxInput) return 0;
  const std::uint8_t options = data[0];
  // Sizes stay small so that a run covers many inputs; data that claims more than its bytes
  // can hold stops at its first fault anyway.
  const unsigned width = ((unsigned{data[1]} << 8) | data[2]) % 512;
  const unsigned height = ((unsigned{data[3]} << 8) | data[4]) % 256;
  const std::uint8_t format = data[5];
  std::span<const std::uint8_t> rest(data + kHeader, size - kHeader);
  Bytes table(table_bytes(format), 0);
  const std::size_t from_input = std::min(table.size(), rest.size());
  std::copy_n(rest.begin(), from_input, table.begin());
  rest = rest.subspan(from_input);

  const bool enlarged = (options & 2) != 0;
  const unsigned dest_width = enlarged ? 2 * width : width;
  const unsigned dest_height = enlarged ? 2 * height : height;
  Bytes command = {0x29};
  for (unsigned v : {0u, 0u, width, height, 1u, 1u, dest_width, dest_height}) put16(command, v);
  command.push_back(format);
  command.insert(command.end(), table.begin(), table.end());
  put32(command, rest.size());
  command.insert(command.end(), rest.begin(), rest.end());

  volatile std::size_t sink = 0;
  std::vector<qumoc::Problem> problems;
  const qumoc::Copy copy = qumoc::decode_commands(command, problems);
  if (copy.commands.size() != 1 || !problems.empty()) __builtin_trap();  // the command is well formed
  qumoc::ObjectOptions object_options;
  if ((options & 1) != 0) {
    object_options.preview = qumoc::ObjectPreview::Picture;
    object_options.image_rows = qumoc::ImageRows::Kept;
  }
  const qumoc::DecodedObject decoded = qumoc::decode_object(copy.commands.front(), 0, object_options);
  if (decoded.kind() != qumoc::ObjectKind::Image) __builtin_trap();
  const auto& image = std::get<qumoc::ImageObject>(decoded.object);
  if (image.rows_decoded > height) __builtin_trap();
  if ((options & 1) != 0 && image.rows.size() != image.rows_decoded) __builtin_trap();
  sink = sink + touch(decoded);

  // The page holds the destination with a margin of one dot.
  const int page_width = static_cast<int>(dest_width) + 2;
  const int page_height = static_cast<int>(dest_height) + 2;
  qumoc::RenderOptions render_options;
  render_options.max_page_dots = std::size_t{1} << 20;
  render_options.max_page_work = std::uint64_t{1} << 22;
  if ((options & 4) != 0) render_options.band_height = 8;
  const bool bands = (options & 4) != 0;
  qumoc::PageRenderer renderer(render_options, [&](const qumoc::RenderedPage& page, const qumoc::PageRaster& raster) {
    if (!bands && page.images_in_part > 1) __builtin_trap();  // one image drawn once
    std::size_t sum = page.note_count;
    for (int y = 0; y < raster.height(); ++y) sum += raster.row(y)[0];
    sink = sink + sum;
  });
  qumoc::StreamDecoder decoder(renderer);
  const Bytes job = job_around(command, page_width, page_height, bands);
  decoder.feed(job);
  decoder.finish();
  sink = sink + renderer.pages();
  return 0;
}
