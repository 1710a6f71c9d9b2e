// Writes the seeds of image_command_fuzz: image commands of every coding, their data made by
// the back end's own coders from small synthetic pictures, and a few damaged ones.
//
//   image_command_seeds FOLDER     (the seeds live in fuzz/corpus/image_command_fuzz)
//
// Each seed is the fuzz target's input: an option byte, the width and height (16 bits each,
// big-endian), the format byte, then the colour table the format needs and the image data.
#include "grback/coders/block_codec.h"
#include "grback/coders/jpeg_encoder.h"
#include "grback/coders/row_coder.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One dot is three bytes with no padding between rows, so bytes holds width * height * 3 bytes.
struct Picture {
  int width;
  int height;
  Bytes bytes;  // blue, green, red, rows top first
};

// Blue and green follow sine and cosine waves between 20 and 220, and red is a ramp that wraps at
// 256. At x = 0, y = 0 that gives blue 120, green 220, red 0.
Picture waves(int width, int height) {
  Picture p{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = &p.bytes[(static_cast<std::size_t>(y) * width + x) * 3];
      px[0] = static_cast<std::uint8_t>(120 + 100 * std::sin(0.4 * x + 0.1 * y));
      px[1] = static_cast<std::uint8_t>(120 + 100 * std::cos(0.3 * y - 0.2 * x));
      px[2] = static_cast<std::uint8_t>((x * 40 + y * 25) % 256);
    }
  }
  return p;
}

Bytes block_data(BYTE variant, const Picture& p) {
  // The buffer is first sized to the coder's bound, then cut to the length the encoder reports.
  // The source stride is width * 3, matching the Picture layout.
  Bytes out(pdl::blk_image_code_bound(variant, static_cast<WORD>(p.width), static_cast<DWORD>(p.height)));
  out.resize(pdl::blk_encode_image(variant, p.bytes.data(), static_cast<DWORD>(p.width) * 3,
                                   static_cast<WORD>(p.width), static_cast<DWORD>(p.height), out.data()));
  return out;
}

Bytes jpeg_data(const Picture& p, DWORD rotation) {
  const DWORD row_size = pdl::jpeg_row_size(static_cast<DWORD>(p.width));
  // Rows of jpeg_row_size bytes are zero-filled, so any bytes past 3 * width in a row stay zero.
  Bytes bits(static_cast<std::size_t>(row_size) * p.height, 0);
  for (int y = 0; y < p.height; ++y) {
    for (int i = 0; i < 3 * p.width; ++i) {
      // Rows are flipped: picture row y lands in row height - 1 - y, so the top row goes last.
      bits[static_cast<std::size_t>(p.height - 1 - y) * row_size + i] = p.bytes[static_cast<std::size_t>(y) * p.width * 3 + i];
    }
  }
  pdl::JpegEncoder* encoder = pdl::JpegCreate();
  // An empty result gives a seed of only the six header bytes, which main rejects.
  if (encoder == nullptr) return {};
  Bytes out(pdl::JpegEncode(encoder, bits.data(),
                            pdl::jpeg_image_desc(static_cast<DWORD>(p.width), static_cast<DWORD>(p.height), rotation)));
  DWORD count = 0;
  pdl::JpegRead(encoder, out.data(), static_cast<DWORD>(out.size()), &count);
  pdl::JpegDestroy(encoder);
  // The output is first sized by JpegEncode's return, then trimmed to the count JpegRead reports.
  out.resize(count);
  return out;
}

// Row records of rows of `row_bytes` bytes, each row padded to 4 bytes.
Bytes row_data(const Bytes& pixels, std::size_t row_bytes, int rows, bool planar) {
  // Rounds up to a multiple of four. For example, 27 becomes 28 and 2 becomes 4.
  const std::size_t padded = (row_bytes + 3) & ~std::size_t{3};
  Bytes out;
  for (int y = 0; y < rows; ++y) {
    // Row y is bytes y * row_bytes up to (y + 1) * row_bytes, so pixels must hold at least rows *
    // row_bytes bytes.
    Bytes row(pixels.begin() + static_cast<std::ptrdiff_t>(y * row_bytes),
              pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * row_bytes));
    row.resize(padded, 0);
    Bytes record(pdl::kRowRecordHeaderSize + pdl::row_code_bound(static_cast<DWORD>(padded)));
    Bytes scratch(pdl::planar_row_length(static_cast<DWORD>(row_bytes / 3)));
    // The planar coder takes the dot count (row_bytes / 3) and the scratch buffer. The row coder
    // takes the padded byte length. n is the length of the record written.
    const DWORD n = planar ? pdl::encode_planar_row_record(row.data(), static_cast<WORD>(row_bytes / 3), record.data(),
                                                            scratch.data())
                           : pdl::encode_row_record(row.data(), static_cast<WORD>(padded), record.data());
    out.insert(out.end(), record.begin(), record.begin() + n);
  }
  return out;
}

Bytes seed(std::uint8_t options, int width, int height, std::uint8_t format, const Bytes& data) {
  // Width and height go high byte first. For example, 9 becomes 0x00, 0x09.
  Bytes out = {options, static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width),
               static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height), format};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

bool write(const std::filesystem::path& folder, const char* name, const Bytes& bytes) {
  std::ofstream file(folder / name, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Reports the stream's state after the write, so both an unopenable file and a short write count
  // as failure.
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_command_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const Picture picture = waves(9, 5);
  const Picture tall = waves(12, 17);
  const Bytes jpeg = jpeg_data(tall, 0);
  // Keeps the first three quarters of the bytes. For example, 400 bytes keep 300.
  Bytes jpeg_cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 3 / 4));
  Bytes jpeg_marker_in_scan = jpeg;
  // Overwrites two bytes twelve from the end with the pair 0xFF 0xD5, leaving the length
  // unchanged.
  jpeg_marker_in_scan[jpeg.size() - 12] = 0xFF;
  jpeg_marker_in_scan[jpeg.size() - 11] = 0xD5;

  // A one-bit picture of 12 x 3 dots with its table (black, white), and 24-bit rows.
  const Bytes bits = {0xF0, 0x30, 0x0F, 0x50, 0xAA, 0x55};
  // Twelve one-bit dots fit in two bytes per row, and each row is padded to four before coding.
  const Bytes one_bit = row_data(bits, 2, 3, false);
  // Two colours of three bytes each: the six-byte table that format 0x00 takes from the front of
  // the data.
  Bytes with_table = {0, 0, 0, 0xFF, 0xFF, 0xFF};
  with_table.insert(with_table.end(), one_bit.begin(), one_bit.end());

  struct Seed {
    const char* name;
    Bytes bytes;
  };
  // Option bits follow the target: 1 keeps rows, 2 enlarges, 4 draws in bands. 0x07 combines all
  // three.
  const Seed seeds[] = {
      {"block_coarse_9x5", seed(0x01, 9, 5, 0x13, block_data(1, picture))},
      {"block_mean_9x5", seed(0x02, 9, 5, 0x13, block_data(2, picture))},
      {"block_detail_9x5", seed(0x04, 9, 5, 0x13, block_data(3, picture))},
      {"block_full_9x5", seed(0x07, 9, 5, 0x13, block_data(4, picture))},
      {"jpeg_12x17", seed(0x01, 12, 17, 0x13, jpeg)},
      {"jpeg_17x12_turned", seed(0x06, 17, 12, 0x13, jpeg_data(tall, 90))},
      {"jpeg_cut", seed(0x00, 12, 17, 0x13, jpeg_cut)},
      {"jpeg_marker_in_scan", seed(0x05, 12, 17, 0x13, jpeg_marker_in_scan)},
      {"rows_24_bit_9x5", seed(0x03, 9, 5, 0x03, row_data(picture.bytes, 27, 5, false))},
      {"planar_rows_9x5", seed(0x01, 9, 5, 0x07, row_data(picture.bytes, 27, 5, true))},
      {"rows_1_bit_12x3", seed(0x02, 12, 3, 0x00, with_table)},
  };
  for (const Seed& s : seeds) {
    // Six bytes or fewer means the seed has a header but no image data.
    if (s.bytes.size() <= 6 || !write(folder, s.name, s.bytes)) {
      std::fprintf(stderr, "image_command_seeds: cannot make %s\n", s.name);
      return 1;
    }
  }
  return 0;
}
