// The drawing job of the image tests: bitmaps built from a rule for each pixel, the image
// commands of a page read back and their data decoded (row records and block codes with the
// stream decoder, JPEG streams with libjpeg), and the pixels put where the printer places
// them.
#pragma once

#include "drawing_job.h"

#include "qumoc/block_decoder.h"
#include "qumoc/objects.h"
#include "qumoc/row_decoder.h"

#include <winplat/gdi.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace pdl::image_test {

using Bytes = std::vector<BYTE>;
using drawing_test::Commands;

// ---- Source bitmaps --------------------------------------------------------------------------

// A device-independent bitmap: the header with its masks or colour table, and bits whose
// rows run bottom-up, each padded to 4 bytes.
struct Dib {
  Bytes header;
  Bytes bits;
  const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(header.data()); }
};

// raw(x, y) is the stored value of the pixel in column x of row y (rows from the top): an
// index, a 16- or 32-bit word, or 0x00RRGGBB for 24 bits.
inline Dib make_dib(WORD depth, LONG width, LONG height, const std::function<DWORD(int, int)>& raw,
                    DWORD compression = BI_RGB, const std::vector<DWORD>& extra = {}, DWORD clr_used = 0) {
  Dib dib;
  dib.header.assign(40 + 4 * extra.size(), 0);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = depth;
  h.biCompression = compression;
  h.biClrUsed = clr_used;
  std::memcpy(dib.header.data(), &h, sizeof h);
  if (!extra.empty()) std::memcpy(dib.header.data() + 40, extra.data(), 4 * extra.size());
  const std::size_t stride = (static_cast<std::size_t>(depth) * width + 31) / 32 * 4;
  dib.bits.assign(stride * height, 0);
  for (int y = 0; y < height; ++y) {
    BYTE* row = dib.bits.data() + stride * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const DWORD v = raw(x, y);
      switch (depth) {
        case 1: row[x / 8] |= static_cast<BYTE>((v & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<BYTE>((v & 15) << (x % 2 != 0 ? 0 : 4)); break;
        case 8: row[x] = static_cast<BYTE>(v); break;
        case 16: row[2 * x] = static_cast<BYTE>(v); row[2 * x + 1] = static_cast<BYTE>(v >> 8); break;
        case 24:
          for (int k = 0; k < 3; ++k) row[3 * x + k] = static_cast<BYTE>(v >> (8 * k));
          break;
        default:
          for (int k = 0; k < 4; ++k) row[4 * x + k] = static_cast<BYTE>(v >> (8 * k));
          break;
      }
    }
  }
  return dib;
}

// A grey colour table of n entries, entry k = (k, k, k) in blue, green, red, reserved.
inline std::vector<DWORD> grey_table(int n) {
  std::vector<DWORD> table;
  for (int k = 0; k < n; ++k) table.push_back(static_cast<DWORD>(k * 0x010101));
  return table;
}

// ---- libjpeg ----------------------------------------------------------------------------------

struct JpegTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

inline void jpeg_trap_exit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegTrap*>(info->err)->jump, 1); }
inline void jpeg_trap_message(j_common_ptr, int) {}

// Nothing with a destructor lives between setjmp and the last libjpeg call.
inline bool run_jpeg(const Bytes* stream, int* width, int* height, Bytes* rgb, JpegTrap* trap) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&trap->manager);
  trap->manager.error_exit = jpeg_trap_exit;
  trap->manager.emit_message = jpeg_trap_message;
  if (setjmp(trap->jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, stream->data(), static_cast<unsigned long>(stream->size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  rgb->resize(static_cast<std::size_t>(*width) * *height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb->data() + static_cast<std::size_t>(info.output_scanline) * *width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// ---- Image commands read back ----------------------------------------------------------------

struct Image {
  int band = 0;
  int source_x0 = 0, source_y0 = 0, source_width = 0, source_height = 0;
  int dest_x = 0, dest_y = 0, dest_width = 0, dest_height = 0;
  BYTE format = 0;
  qumoc::ImageCoding coding = qumoc::ImageCoding::Rows;
  Bytes table;
  Bytes data;
  int variant = 0;            // block-coded data: its first byte
  std::vector<Bytes> rows;    // decoded pixel rows, top first (24 bits: blue, green, red)
  std::string problem;        // of the decoding

  int bits() const { return qumoc::image_bits_per_pixel(format); }
  // Pixel i of row r: an index, or 0x00RRGGBB.
  DWORD pixel(int r, int i) const {
    const Bytes& row = rows[static_cast<std::size_t>(r)];
    const auto k = static_cast<std::size_t>(i);
    switch (bits()) {
      case 1: return (row[k / 8] >> (7 - k % 8)) & 1;
      case 4: return (row[k / 2] >> (k % 2 != 0 ? 0 : 4)) & 15;
      case 8: return row[k];
      default: return DWORD{row[3 * k]} | DWORD{row[3 * k + 1]} << 8 | DWORD{row[3 * k + 2]} << 16;
    }
  }
};

inline Image decode_image(const qumoc::Command& command, int band) {
  Image image;
  image.band = band;
  const auto value = [&](const char* name) { return static_cast<int>(command.value(name).value_or(-1)); };
  image.source_x0 = value("source_x0");
  image.source_y0 = value("source_y0");
  image.source_width = value("source_width");
  image.source_height = value("source_height");
  image.dest_x = value("dest_x");
  image.dest_y = value("dest_y");
  image.dest_width = value("dest_width");
  image.dest_height = value("dest_height");
  image.format = static_cast<BYTE>(value("format"));
  image.table = command.colour_table;
  image.data = command.data;
  const std::size_t w = static_cast<std::size_t>(image.source_width);
  const std::size_t h = static_cast<std::size_t>(image.source_height);
  const bool jpeg_stream = image.data.size() >= 2 && image.data[0] == 0xFF && image.data[1] == 0xD8;
  if ((image.format & 0x10) != 0 && jpeg_stream) {
    image.coding = qumoc::ImageCoding::Jpeg;
    int jw = 0, jh = 0;
    Bytes rgb;
    JpegTrap trap{};
    if (!run_jpeg(&image.data, &jw, &jh, &rgb, &trap)) {
      image.problem = "libjpeg refused the stream";
    } else if (jw != image.source_width || jh != image.source_height) {
      image.problem = "JPEG frame of " + std::to_string(jw) + " x " + std::to_string(jh);
    } else {
      for (std::size_t r = 0; r < h; ++r) {
        Bytes row(3 * w);
        for (std::size_t i = 0; i < w; ++i) {
          const BYTE* p = &rgb[3 * (r * w + i)];
          row[3 * i] = p[2];
          row[3 * i + 1] = p[1];
          row[3 * i + 2] = p[0];
        }
        image.rows.push_back(row);
      }
    }
  } else if ((image.format & 0x10) != 0) {
    image.coding = qumoc::ImageCoding::BlockCodec;
    image.variant = image.data.empty() ? 0 : image.data[0];
    const qumoc::BlockImageDecoding decoded = qumoc::decode_block_image(image.data, w, h);
    if (!decoded.ok()) image.problem = decoded.problem;
    for (std::size_t r = 0; r < decoded.rows_decoded; ++r) {
      image.rows.emplace_back(decoded.pixels.begin() + static_cast<std::ptrdiff_t>(3 * w * r),
                              decoded.pixels.begin() + static_cast<std::ptrdiff_t>(3 * w * (r + 1)));
    }
  } else {
    image.coding = (image.format & 0x04) != 0 ? qumoc::ImageCoding::PlanarRows : qumoc::ImageCoding::Rows;
    const qumoc::RowShape shape =
        qumoc::image_row_shape(image.coding, image.format, image.source_width, image.source_height);
    const qumoc::RowRecordsDecoding decoded = qumoc::decode_row_records(image.data, shape);
    if (!decoded.ok()) image.problem = decoded.problem;
    image.rows = decoded.rows;
  }
  if (image.problem.empty() && image.rows.size() != h) image.problem = "rows decoded: " + std::to_string(image.rows.size());
  return image;
}

// Every image command of the page, in order, with the band it came in.
inline std::vector<Image> images_of(const std::vector<Commands>& bands) {
  std::vector<Image> images;
  for (std::size_t band = 0; band < bands.size(); ++band) {
    for (const qumoc::Command& command : bands[band]) {
      if (command.opcode == 0x29) images.push_back(decode_image(command, static_cast<int>(band)));
    }
  }
  return images;
}

// The printer's page as the images of the page paint it, one value per dot (-1 where no
// image paints). Only images sent at their own size are placed.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height), dots_(static_cast<std::size_t>(width) * height, -1) {}
  long long at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return -2;
    return dots_[static_cast<std::size_t>(y) * width_ + x];
  }
  void paint(const Image& image) {
    for (int r = 0; r < image.source_height && r < static_cast<int>(image.rows.size()); ++r) {
      for (int i = 0; i < image.source_width; ++i) {
        const int x = image.dest_x + i;
        const int y = image.dest_y + r;
        if (x >= 0 && y >= 0 && x < width_ && y < height_) {
          dots_[static_cast<std::size_t>(y) * width_ + x] = image.pixel(r, i);
        }
      }
    }
  }

 private:
  int width_;
  int height_;
  std::vector<long long> dots_;
};

}  // namespace pdl::image_test
