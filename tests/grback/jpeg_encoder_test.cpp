// Tests of the image encoder: the standard tables, the stream's segments byte by byte where
// they are fixed, decoding with libjpeg-turbo (sizes, coefficients, pixels), and the
// private memory with its limits and failures.
#include "grback/coders/jpeg_encoder.h"
#include "grback/coders/jpeg_memory.h"
#include "grback/coders/jpeg_tables.h"

#include <winplat/kernel.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pdl {
namespace {

using Bytes = std::vector<BYTE>;
using winplat::testing::Fault;
using winplat::testing::MachineRoot;

// ---- Test images ----------------------------------------------------------------------------

struct Rgb {
  int r, g, b;
};

// A 24-bit image as the encoder takes it: rows bottom-up, blue, green, red, rows padded.
struct Image {
  DWORD width = 0;
  DWORD height = 0;
  Bytes bits;

  Image(DWORD w, DWORD h) : width(w), height(h), bits(static_cast<std::size_t>(h) * jpeg_row_size(w), 0xEE) {}

  // Row counted from the top.
  BYTE* pixel(DWORD row, DWORD column) {
    return &bits[static_cast<std::size_t>(height - 1 - row) * jpeg_row_size(width) + 3 * column];
  }
  Rgb get(DWORD row, DWORD column) const {
    const BYTE* p = &bits[static_cast<std::size_t>(height - 1 - row) * jpeg_row_size(width) + 3 * column];
    return Rgb{p[2], p[1], p[0]};
  }
  void set(DWORD row, DWORD column, Rgb c) {
    BYTE* p = pixel(row, column);
    p[0] = static_cast<BYTE>(c.b);
    p[1] = static_cast<BYTE>(c.g);
    p[2] = static_cast<BYTE>(c.r);
  }
  void fill(Rgb c) {
    for (DWORD y = 0; y < height; ++y) {
      for (DWORD x = 0; x < width; ++x) set(y, x, c);
    }
  }
};

// Photographic content: smooth colour gradients and soft shapes with a little grain.
Image photo_image(DWORD w, DWORD h, unsigned seed) {
  Image image(w, h);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> grain(-3, 3);
  for (DWORD y = 0; y < h; ++y) {
    for (DWORD x = 0; x < w; ++x) {
      const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
      const double wave = std::sin(fx * 6.0 + fy * 3.0) * 40.0 + std::cos(fy * 5.0) * 30.0;
      const auto clamp = [](double v) { return std::clamp(static_cast<int>(v), 0, 255); };
      image.set(y, x,
                Rgb{clamp(120 + 80 * fx + wave + grain(rng)), clamp(90 + 100 * fy - wave * 0.5 + grain(rng)),
                    clamp(60 + 60 * (fx + fy) + wave * 0.3 + grain(rng))});
    }
  }
  return image;
}

// Synthetic office content: white paper, flat colour boxes and thin dark strokes.
Image office_image(DWORD w, DWORD h) {
  Image image(w, h);
  image.fill(Rgb{255, 255, 255});
  for (DWORD y = 0; y < h; ++y) {
    for (DWORD x = 0; x < w; ++x) {
      if (x >= w / 8 && x < w / 2 && y >= h / 6 && y < h / 3) image.set(y, x, Rgb{30, 90, 200});
      if (x >= w / 2 && y >= h / 2 && y < 3 * h / 4) image.set(y, x, Rgb{250, 200, 40});
      // Strokes of one and two pixels like lines of small text.
      if (y % 12 < 2 && x % 40 < 28 && y > 3 * h / 4) image.set(y, x, Rgb{20, 20, 20});
      if (x % 9 == 0 && y % 12 < 8 && y > 3 * h / 4) image.set(y, x, Rgb{20, 20, 20});
    }
  }
  return image;
}

Image noise_image(DWORD w, DWORD h, unsigned seed) {
  Image image(w, h);
  std::mt19937 rng(seed);
  for (DWORD y = 0; y < h; ++y) {
    for (DWORD x = 0; x < w; ++x) {
      image.set(y, x, Rgb{static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256)});
    }
  }
  return image;
}

// The image's pixel that lands at encoded row r, column c (the rotation table).
Rgb source_pixel(const Image& image, DWORD rotation, DWORD r, DWORD c) {
  const DWORD w = image.width, h = image.height;
  switch (rotation) {
    case 90:
      return image.get(c, w - 1 - r);
    case 180:
      return image.get(h - 1 - r, w - 1 - c);
    case 270:
      return image.get(h - 1 - c, r);
    default:
      return image.get(r, c);
  }
}

// ---- Encoding -------------------------------------------------------------------------------

Bytes encode(const Image& image, DWORD rotation, DWORD piece = 4096) {
  JpegEncoder* encoder = JpegCreate();
  EXPECT_NE(encoder, nullptr);
  if (encoder == nullptr) return {};
  const DWORD length = JpegEncode(encoder, image.bits.data(), jpeg_image_desc(image.width, image.height, rotation));
  Bytes stream;
  Bytes buffer(piece);
  DWORD count = 0;
  while (JpegRead(encoder, buffer.data(), piece, &count) && count != 0) {
    stream.insert(stream.end(), buffer.begin(), buffer.begin() + count);
  }
  JpegDestroy(encoder);
  EXPECT_EQ(stream.size(), length);
  return stream;
}

struct Segment {
  BYTE marker;
  std::size_t offset;  // of the FF byte
  Bytes payload;       // after the length field
};

// The marker segments up to and including SOS, then the entropy-coded data up to EOI.
struct Parsed {
  bool ok = false;
  std::vector<Segment> segments;
  Bytes scan;
};

Parsed parse(const Bytes& s) {
  Parsed p;
  if (s.size() < 4 || s[0] != 0xFF || s[1] != 0xD8 || s[s.size() - 2] != 0xFF || s[s.size() - 1] != 0xD9) return p;
  std::size_t at = 2;
  for (;;) {
    if (at + 4 > s.size() || s[at] != 0xFF) return p;
    const std::size_t length = (s[at + 2] << 8) | s[at + 3];
    if (length < 2 || at + 2 + length > s.size()) return p;
    p.segments.push_back(Segment{s[at + 1], at, Bytes(s.begin() + static_cast<long>(at + 4),
                                                      s.begin() + static_cast<long>(at + 2 + length))});
    at += 2 + length;
    if (p.segments.back().marker == 0xDA) break;
  }
  p.scan.assign(s.begin() + static_cast<long>(at), s.end() - 2);
  p.ok = true;
  return p;
}

std::string hex(const Bytes& bytes) {
  std::string text;
  char buffer[4];
  for (BYTE b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X ", b);
    text += buffer;
  }
  return text;
}

// ---- libjpeg-turbo --------------------------------------------------------------------------

struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void trap_error(j_common_ptr info) {
  auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
  (*info->err->format_message)(info, trap->message);
  std::longjmp(trap->jump, 1);
}

void ignore_message(j_common_ptr, int) {}

struct Decoded {
  bool ok = false;
  std::string error;
  int width = 0, height = 0, components = 0;
  std::vector<BYTE> rgb;                        // decoded pixels, top row first
  std::array<std::vector<JCOEF>, 3> blocks;      // quantized coefficients, natural order, block by block
  std::array<int, 3> blocks_wide{};
  std::array<int, 3> blocks_high{};
  std::array<std::array<UINT16, 64>, 3> quant{};  // each component's table, natural order
};

// Plain C control flow only between setjmp and the last libjpeg call: nothing with a
// destructor lives in this frame.
bool run_decoder(const Bytes* stream, bool coefficients, Decoded* out, ErrorTrap* trap) {
  jpeg_decompress_struct info;
  info.err = jpeg_std_error(&trap->manager);
  trap->manager.error_exit = trap_error;
  trap->manager.emit_message = ignore_message;
  if (setjmp(trap->jump) != 0) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, stream->data(), static_cast<unsigned long>(stream->size()));
  jpeg_read_header(&info, TRUE);
  out->width = static_cast<int>(info.image_width);
  out->height = static_cast<int>(info.image_height);
  out->components = info.num_components;
  if (coefficients) {
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    for (int c = 0; c < info.num_components && c < 3; ++c) {
      jpeg_component_info* comp = &info.comp_info[c];
      out->blocks_wide[c] = static_cast<int>(comp->width_in_blocks);
      out->blocks_high[c] = static_cast<int>(comp->height_in_blocks);
      for (int k = 0; k < 64; ++k) out->quant[c][k] = comp->quant_table->quantval[k];
      out->blocks[c].resize(static_cast<std::size_t>(64) * comp->width_in_blocks * comp->height_in_blocks);
      for (JDIMENSION row = 0; row < comp->height_in_blocks; ++row) {
        JBLOCKARRAY line = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[c], row, 1, FALSE);
        for (JDIMENSION col = 0; col < comp->width_in_blocks; ++col) {
          std::copy(line[0][col], line[0][col] + 64,
                    out->blocks[c].begin() + static_cast<long>(64 * (row * comp->width_in_blocks + col)));
        }
      }
    }
  } else {
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out->rgb.resize(static_cast<std::size_t>(out->width) * out->height * 3);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = &out->rgb[static_cast<std::size_t>(info.output_scanline) * out->width * 3];
      jpeg_read_scanlines(&info, &row, 1);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

Decoded decode(const Bytes& stream, bool coefficients = false) {
  Decoded out;
  ErrorTrap trap{};
  out.ok = run_decoder(&stream, coefficients, &out, &trap);
  if (!out.ok) out.error = trap.message;
  return out;
}

double psnr(const Decoded& d, const Image& image, DWORD rotation) {
  double squared = 0;
  for (int r = 0; r < d.height; ++r) {
    for (int c = 0; c < d.width; ++c) {
      const Rgb s = source_pixel(image, rotation, static_cast<DWORD>(r), static_cast<DWORD>(c));
      const BYTE* p = &d.rgb[(static_cast<std::size_t>(r) * d.width + c) * 3];
      squared += (p[0] - s.r) * (p[0] - s.r) + (p[1] - s.g) * (p[1] - s.g) + (p[2] - s.b) * (p[2] - s.b);
    }
  }
  const double mse = squared / (3.0 * d.width * d.height);
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class JpegEncoderTest : public ::testing::Test {
 protected:
  MachineRoot root_;
};

// ---- Tables ---------------------------------------------------------------------------------

TEST(JpegTables, ZigzagFollowsTheAntiDiagonalsAlternately) {
  // Walk the anti-diagonals: even ones upwards (row falling), odd ones downwards.
  std::vector<int> expected;
  for (int d = 0; d < 15; ++d) {
    for (int i = 0; i <= d; ++i) {
      const int row = d % 2 == 0 ? d - i : i;
      const int column = d - row;
      if (row < 8 && column < 8) expected.push_back(row * 8 + column);
    }
  }
  ASSERT_EQ(expected.size(), 64u);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(kJpegZigzag[k], expected[k]) << "position " << k;
}

TEST(JpegTables, QuantizationTablesOfTheAnnex) {
  // Corners and a few inner entries of K.1 and K.2, natural order.
  EXPECT_EQ(kJpegLuminanceQuant[0], 16);
  EXPECT_EQ(kJpegLuminanceQuant[7], 61);
  EXPECT_EQ(kJpegLuminanceQuant[4 * 8 + 5], 109);
  EXPECT_EQ(kJpegLuminanceQuant[5 * 8 + 6], 113);
  EXPECT_EQ(kJpegLuminanceQuant[6 * 8 + 5], 121);
  EXPECT_EQ(kJpegLuminanceQuant[56], 72);
  EXPECT_EQ(kJpegLuminanceQuant[63], 99);
  EXPECT_EQ(kJpegChrominanceQuant[0], 17);
  EXPECT_EQ(kJpegChrominanceQuant[3], 47);
  EXPECT_EQ(kJpegChrominanceQuant[8 + 3], 66);
  EXPECT_EQ(kJpegChrominanceQuant[2 * 8 + 2], 56);
  EXPECT_EQ(kJpegChrominanceQuant[63], 99);
  int sum_luminance = 0, sum_chrominance = 0;
  for (int k = 0; k < 64; ++k) {
    sum_luminance += kJpegLuminanceQuant[k];
    sum_chrominance += kJpegChrominanceQuant[k];
  }
  EXPECT_EQ(sum_luminance, 3688);
  EXPECT_EQ(sum_chrominance, 5505);
}

TEST(JpegTables, QuantizationScaling) {
  struct Case {
    BYTE q;
    int quality;
    BYTE expected;
  };
  for (const Case& c : {Case{16, 16, 5}, Case{99, 16, 32}, Case{11, 16, 4}, Case{10, 16, 3}, Case{121, 16, 39},
                        Case{1, 16, 1},       // trunc(0.32 + 0.5) = 0, raised to 1
                        Case{255, 100, 255},  // 510, lowered to 255
                        Case{50, 50, 50}}) {
    EXPECT_EQ(jpeg_scale_quant(c.q, c.quality), c.expected) << int{c.q} << " at " << c.quality;
  }
}

std::string code_text(const JpegHuffmanCode& code) {
  std::string text;
  for (int bit = code.length - 1; bit >= 0; --bit) text += ((code.code >> bit) & 1) ? '1' : '0';
  return text;
}

TEST(JpegTables, HuffmanCodesOfTheAnnexTables) {
  struct Case {
    const JpegHuffmanSpec* spec;
    WORD values;
    int symbol;
    const char* code;
  };
  // Code words as the annex lists them (K.3 to K.6).
  const Case cases[] = {
      {&kJpegDcLuminance, 12, 0, "00"},         {&kJpegDcLuminance, 12, 1, "010"},
      {&kJpegDcLuminance, 12, 5, "110"},        {&kJpegDcLuminance, 12, 6, "1110"},
      {&kJpegDcLuminance, 12, 8, "111110"},     {&kJpegDcLuminance, 12, 11, "111111110"},
      {&kJpegDcChrominance, 12, 0, "00"},       {&kJpegDcChrominance, 12, 2, "10"},
      {&kJpegDcChrominance, 12, 3, "110"},      {&kJpegDcChrominance, 12, 7, "1111110"},
      {&kJpegDcChrominance, 12, 11, "11111111110"},
      {&kJpegAcLuminance, 162, 0x00, "1010"},   {&kJpegAcLuminance, 162, 0x01, "00"},
      {&kJpegAcLuminance, 162, 0x02, "01"},     {&kJpegAcLuminance, 162, 0x03, "100"},
      {&kJpegAcLuminance, 162, 0x04, "1011"},   {&kJpegAcLuminance, 162, 0x05, "11010"},
      {&kJpegAcLuminance, 162, 0x06, "1111000"}, {&kJpegAcLuminance, 162, 0x08, "1111110110"},
      {&kJpegAcLuminance, 162, 0x0A, "1111111110000011"}, {&kJpegAcLuminance, 162, 0x11, "1100"},
      {&kJpegAcLuminance, 162, 0x12, "11011"},  {&kJpegAcLuminance, 162, 0x15, "11111110110"},
      {&kJpegAcLuminance, 162, 0x21, "11100"},  {&kJpegAcLuminance, 162, 0x31, "111010"},
      {&kJpegAcLuminance, 162, 0x22, "11111001"},
      {&kJpegAcLuminance, 162, 0x71, "11111010"}, {&kJpegAcLuminance, 162, 0xF0, "11111111001"},
      {&kJpegAcLuminance, 162, 0xFA, "1111111111111110"},
      {&kJpegAcChrominance, 162, 0x00, "00"},   {&kJpegAcChrominance, 162, 0x01, "01"},
      {&kJpegAcChrominance, 162, 0x02, "100"},  {&kJpegAcChrominance, 162, 0x03, "1010"},
      {&kJpegAcChrominance, 162, 0x04, "11000"}, {&kJpegAcChrominance, 162, 0x11, "1011"},
      {&kJpegAcChrominance, 162, 0x0A, "111111110100"}, {&kJpegAcChrominance, 162, 0xF0, "1111111010"},
      {&kJpegAcChrominance, 162, 0xFA, "1111111111111110"},
  };
  for (const Case& c : cases) {
    JpegHuffmanCode codes[256];
    ASSERT_TRUE(jpeg_build_huffman_codes(*c.spec, c.values, codes));
    EXPECT_EQ(code_text(codes[c.symbol]), c.code) << "symbol 0x" << std::hex << c.symbol;
  }
}

TEST(JpegTables, EverySymbolHasOneCodeAndNoCodeIsAPrefixOfAnother) {
  for (const JpegHuffmanSpec* spec : {&kJpegDcLuminance, &kJpegDcChrominance, &kJpegAcLuminance, &kJpegAcChrominance}) {
    const WORD values = spec->value_count;
    JpegHuffmanCode codes[256];
    ASSERT_TRUE(jpeg_build_huffman_codes(*spec, values, codes));
    std::vector<std::string> texts;
    for (const JpegHuffmanCode& code : codes) {
      if (code.length != 0) texts.push_back(code_text(code));
    }
    ASSERT_EQ(texts.size(), values);
    std::sort(texts.begin(), texts.end());
    for (std::size_t i = 0; i + 1 < texts.size(); ++i) {
      EXPECT_NE(texts[i + 1].rfind(texts[i], 0), 0u) << texts[i] << " prefixes " << texts[i + 1];
    }
  }
}

TEST(JpegTables, BuilderRefusesWrongCountsAndOverfullLengths) {
  JpegHuffmanCode codes[256];
  // A DC table where an AC table belongs, and the other way round.
  EXPECT_FALSE(jpeg_build_huffman_codes(kJpegDcLuminance, kJpegAcValueCount, codes));
  EXPECT_FALSE(jpeg_build_huffman_codes(kJpegAcChrominance, kJpegDcValueCount, codes));
  // Counts that disagree with the value list.
  JpegHuffmanSpec short_counts = kJpegDcLuminance;
  short_counts.counts[8] = 0;
  EXPECT_FALSE(jpeg_build_huffman_codes(short_counts, kJpegDcValueCount, codes));
  // Twelve codes of two bits cannot exist.
  static const BYTE values[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const JpegHuffmanSpec overfull = {{0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, values, 12};
  EXPECT_FALSE(jpeg_build_huffman_codes(overfull, 12, codes));
}

// ---- Stream layout --------------------------------------------------------------------------

const Bytes kSoiApp0Com = {
    0xFF, 0xD8,                                                                          // SOI
    0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02, 0x01, 0x00, 0x48, 0x00, 0x48, 0x00, 0x00,  // APP0
    0xFF, 0xFE, 0x00, 0x13, 'Q', 'U', 'M', 'O', '-', 'C', ' ', 'J', 'F', 'I', 'F', ' ', 'D', 'A', 'T', 'A', 0x00,
};

// K.1 and K.2 in zigzag order, each entry times 0.32 rounded.
const Bytes kDqtPayload = {
    0x00,  //
    5,  4,  4,  4,  4,  3,  5,  4,  4,  4,  6,  5,  5,  6,  8,  13, 8,  8,  7,  7,  8,  16,
    11, 12, 9,  13, 19, 16, 20, 19, 18, 16, 18, 18, 20, 23, 29, 25, 20, 22, 28, 22, 18, 18,
    26, 35, 26, 28, 30, 31, 33, 33, 33, 20, 25, 36, 39, 36, 32, 38, 29, 32, 33, 32,  //
    0x01,  //
    5,  6,  6,  8,  7,  8,  15, 8,  8,  15, 32, 21, 18, 21, 32, 32, 32, 32, 32, 32, 32, 32,
    32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
    32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32,
};

TEST_F(JpegEncoderTest, OneColourUnitsAreCodedByteExactly) {
  // 8 x 8 of one colour: one unit, a DC value per component and each AC part the EOB code
  // alone. The scan bytes follow from the colour conversion (truncated), DC = 8 x sample,
  // the DC steps 5 and 5, and the annex codes; the last byte is padded with ones.
  struct Case {
    Rgb colour;
    Bytes scan;
  };
  const Case cases[] = {
      {Rgb{0, 0, 0}, {0xF8, 0xCA, 0x80, 0x3F}},
      {Rgb{255, 255, 255}, {0xFB, 0x2E, 0x80, 0x3F}},
      {Rgb{255, 0, 0}, {0xF2, 0xCA, 0xFC, 0xE4, 0xFE, 0xCB, 0x3F}},
      {Rgb{128, 128, 128}, {0x6D, 0x00, 0x7F}},  // Y truncates to 127
  };
  for (const Case& c : cases) {
    Image image(8, 8);
    image.fill(c.colour);
    const Bytes stream = encode(image, 0);
    Bytes expected = kSoiApp0Com;
    const Bytes dqt_marker = {0xFF, 0xDB, 0x00, 0x84};
    expected.insert(expected.end(), dqt_marker.begin(), dqt_marker.end());
    expected.insert(expected.end(), kDqtPayload.begin(), kDqtPayload.end());
    const std::size_t dht_at = expected.size();
    // The DHT segment is checked on its own below; take it over here.
    ASSERT_GT(stream.size(), dht_at + 420);
    expected.insert(expected.end(), stream.begin() + static_cast<long>(dht_at),
                    stream.begin() + static_cast<long>(dht_at + 420));
    const Bytes tail = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x08, 0x03, 0x00, 0x11, 0x00, 0x01, 0x11,
                        0x01, 0x02, 0x11, 0x01,  // SOF0
                        0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x00, 0x00, 0x01, 0x11, 0x02, 0x11, 0x00, 0x3F, 0x00};
    expected.insert(expected.end(), tail.begin(), tail.end());
    expected.insert(expected.end(), c.scan.begin(), c.scan.end());
    expected.push_back(0xFF);
    expected.push_back(0xD9);
    EXPECT_EQ(hex(stream), hex(expected)) << "colour " << c.colour.r << "," << c.colour.g << "," << c.colour.b;
  }
}

TEST_F(JpegEncoderTest, HuffmanSegmentHoldsTheFourAnnexTables) {
  Image image(8, 8);
  image.fill(Rgb{10, 20, 30});
  const Parsed parsed = parse(encode(image, 0));
  ASSERT_TRUE(parsed.ok);
  const auto dht = std::find_if(parsed.segments.begin(), parsed.segments.end(), [](const Segment& s) { return s.marker == 0xC4; });
  ASSERT_NE(dht, parsed.segments.end());
  const Bytes& p = dht->payload;
  ASSERT_EQ(p.size(), 416u);  // length field 418
  struct Table {
    std::size_t at;
    BYTE class_id;
    Bytes counts;
    Bytes first_values;
  };
  const Table tables[] = {
      {0, 0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {29, 0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D}, {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12}},
      {208, 0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {237, 0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}, {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21}},
  };
  for (const Table& t : tables) {
    EXPECT_EQ(p[t.at], t.class_id);
    EXPECT_EQ(Bytes(p.begin() + static_cast<long>(t.at + 1), p.begin() + static_cast<long>(t.at + 17)), t.counts);
    EXPECT_EQ(Bytes(p.begin() + static_cast<long>(t.at + 17), p.begin() + static_cast<long>(t.at + 17 + t.first_values.size())),
              t.first_values);
  }
  // The last AC values of both tables.
  EXPECT_EQ(p[206], 0xF9);
  EXPECT_EQ(p[207], 0xFA);
  EXPECT_EQ(p[415], 0xFA);
}

TEST_F(JpegEncoderTest, SegmentsComeInTheirOrderOnceEach) {
  struct Case {
    DWORD width, height, rotation;
    int x, y;
  };
  for (const Case& c : {Case{16, 8, 0, 16, 8}, Case{16, 8, 90, 8, 16}, Case{16, 8, 180, 16, 8},
                        Case{16, 8, 270, 8, 16}, Case{1, 1, 0, 1, 1}, Case{301, 7, 270, 7, 301}}) {
    const Parsed parsed = parse(encode(photo_image(c.width, c.height, 5), c.rotation));
    ASSERT_TRUE(parsed.ok);
    std::vector<BYTE> markers;
    for (const Segment& s : parsed.segments) markers.push_back(s.marker);
    EXPECT_EQ(markers, (std::vector<BYTE>{0xE0, 0xFE, 0xDB, 0xC4, 0xC0, 0xDA}));
    const Bytes& sof = parsed.segments[4].payload;
    ASSERT_EQ(sof.size(), 15u);
    EXPECT_EQ((sof[1] << 8) | sof[2], c.y) << "rotation " << c.rotation;
    EXPECT_EQ((sof[3] << 8) | sof[4], c.x) << "rotation " << c.rotation;
    // Every FF of the entropy-coded data is a stuffed byte: no marker, no restart.
    for (std::size_t i = 0; i < parsed.scan.size(); ++i) {
      if (parsed.scan[i] == 0xFF) {
        ASSERT_LT(i + 1, parsed.scan.size());
        EXPECT_EQ(parsed.scan[i + 1], 0x00);
        ++i;
      }
    }
  }
}

TEST_F(JpegEncoderTest, StuffedBytesDecode) {
  // Noise gives long codes of ones; the stream must contain stuffed bytes and still decode.
  const Image image = noise_image(64, 64, 7);
  const Bytes stream = encode(image, 0);
  const Parsed parsed = parse(stream);
  ASSERT_TRUE(parsed.ok);
  int stuffed = 0;
  for (std::size_t i = 0; i + 1 < parsed.scan.size(); ++i) {
    if (parsed.scan[i] == 0xFF) {
      EXPECT_EQ(parsed.scan[i + 1], 0x00);
      ++stuffed;
      ++i;
    }
  }
  EXPECT_GT(stuffed, 0);
  const Decoded d = decode(stream);
  ASSERT_TRUE(d.ok) << d.error;
  // Noise keeps every coefficient busy: the quantizer's worst case, 25.7 dB when every
  // coefficient's error is spread evenly over its whole step.
  EXPECT_GT(psnr(d, image, 0), 24.0);
}

// ---- Decoding -------------------------------------------------------------------------------

TEST_F(JpegEncoderTest, DecodesToTheEncodedSize) {
  struct Case {
    DWORD width, height;
  };
  for (const Case& c : {Case{1, 1}, Case{8, 8}, Case{9, 1}, Case{1, 9}, Case{7, 15}, Case{17, 13}, Case{64, 48}, Case{100, 3}}) {
    const Image image = photo_image(c.width, c.height, 11);
    for (DWORD rotation : {0u, 90u, 180u, 270u}) {
      const Decoded d = decode(encode(image, rotation));
      ASSERT_TRUE(d.ok) << d.error;
      const bool turned = rotation == 90 || rotation == 270;
      EXPECT_EQ(d.width, static_cast<int>(turned ? c.height : c.width)) << c.width << "x" << c.height << " at " << rotation;
      EXPECT_EQ(d.height, static_cast<int>(turned ? c.width : c.height)) << c.width << "x" << c.height << " at " << rotation;
      EXPECT_EQ(d.components, 3);
    }
  }
}

// The Y, Cb, Cr sample (0..255) of a pixel: the conversion in double precision, truncated.
int component_of(Rgb p, int component) {
  const double r = p.r, g = p.g, b = p.b;
  double v = 0;
  if (component == 0) v = 0.299 * r + 0.587 * g + 0.114 * b;
  if (component == 1) v = -0.1687 * r - 0.3313 * g + 0.5 * b + 128;
  if (component == 2) v = 0.5 * r - 0.4187 * g - 0.0813 * b + 128;
  return static_cast<int>(v);
}

// Quantized level of a coefficient of exact value x (after the factor 0.25) with step q.
int level_of(long double rounded_magnitude, bool negative, int q) {
  const long long v = static_cast<long long>(rounded_magnitude);
  const long long level = (v + q / 2) / q;
  return static_cast<int>(negative ? -level : level);
}

// Checks every coefficient that libjpeg-turbo reads back against the DCT of T.81 computed
// directly from its definition; where the exact value lies on a rounding boundary either
// neighbour is accepted (the encoder's cosines have nine digits).
void expect_coefficients(const Image& image, DWORD rotation) {
  const Decoded d = decode(encode(image, rotation), true);
  ASSERT_TRUE(d.ok) << d.error;
  const int x_size = d.width, y_size = d.height;
  const long double pi = 3.141592653589793238462643383279L;
  for (int c = 0; c < 3; ++c) {
    ASSERT_EQ(d.blocks_wide[c], (x_size + 7) / 8);
    ASSERT_EQ(d.blocks_high[c], (y_size + 7) / 8);
    for (int by = 0; by < d.blocks_high[c]; ++by) {
      for (int bx = 0; bx < d.blocks_wide[c]; ++bx) {
        int s[8][8];
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) {
            // Beyond the image the last row and column repeat.
            const int r = std::min(by * 8 + y, y_size - 1), col = std::min(bx * 8 + x, x_size - 1);
            s[y][x] = component_of(source_pixel(image, rotation, static_cast<DWORD>(r), static_cast<DWORD>(col)), c) - 128;
          }
        }
        const JCOEF* got = &d.blocks[c][static_cast<std::size_t>(64) * (by * d.blocks_wide[c] + bx)];
        for (int v = 0; v < 8; ++v) {
          for (int u = 0; u < 8; ++u) {
            long double sum = 0;
            for (int y = 0; y < 8; ++y) {
              for (int x = 0; x < 8; ++x) {
                sum += s[y][x] * std::cos((2 * x + 1) * u * pi / 16) * std::cos((2 * y + 1) * v * pi / 16);
              }
            }
            const long double cu = u == 0 ? 1 / std::sqrt(2.0L) : 1, cv = v == 0 ? 1 / std::sqrt(2.0L) : 1;
            const long double exact = 0.25L * cu * cv * sum;
            const int q = d.quant[c][v * 8 + u];
            const long double magnitude = std::fabs(exact);
            const long double below = std::floor(magnitude);
            const bool negative = exact < 0;
            int expected = level_of(magnitude - below >= 0.5L ? below + 1 : below, negative, q);
            const int actual = got[v * 8 + u];
            if (actual != expected && std::fabs(magnitude - below - 0.5L) < 1e-4L) {
              expected = level_of(magnitude - below >= 0.5L ? below : below + 1, negative, q);
            }
            ASSERT_EQ(actual, expected) << "component " << c << " block " << bx << "," << by << " coefficient " << v
                                        << "," << u << " rotation " << rotation << " exact " << static_cast<double>(exact);
          }
        }
      }
    }
  }
}

TEST_F(JpegEncoderTest, CoefficientsMatchTheDefinitionInEveryRotation) {
  // Sides that are not multiples of 8, so that the repeated edge is checked too.
  const Image photo = photo_image(19, 11, 3);
  const Image noise = noise_image(13, 10, 9);
  for (DWORD rotation : {0u, 90u, 180u, 270u}) {
    expect_coefficients(photo, rotation);
    expect_coefficients(noise, rotation);
  }
}

TEST_F(JpegEncoderTest, FlatUnitHasNoAcAndEdgeUnitsRepeatTheLastPixels) {
  {
    Image image(8, 8);
    image.fill(Rgb{200, 40, 90});
    const Decoded d = decode(encode(image, 0), true);
    ASSERT_TRUE(d.ok) << d.error;
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(d.blocks[c].size(), 64u);
      for (int k = 1; k < 64; ++k) EXPECT_EQ(d.blocks[c][k], 0) << "component " << c << " coefficient " << k;
    }
  }
  {
    // 9 x 1: two units. The first block's eight rows repeat row 0, so nothing varies
    // vertically; the second block is the ninth pixel everywhere.
    Image image(9, 1);
    for (DWORD x = 0; x < 8; ++x) image.set(0, x, Rgb{static_cast<int>(x * 30), static_cast<int>(255 - x * 20), 60});
    image.set(0, 8, Rgb{10, 220, 130});
    const Decoded d = decode(encode(image, 0), true);
    ASSERT_TRUE(d.ok) << d.error;
    Image ninth(8, 8);
    ninth.fill(Rgb{10, 220, 130});
    const Decoded flat = decode(encode(ninth, 0), true);
    ASSERT_TRUE(flat.ok) << flat.error;
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(d.blocks[c].size(), 128u);
      int horizontal = 0;
      for (int k = 0; k < 64; ++k) {
        if (k >= 8) {
          EXPECT_EQ(d.blocks[c][k], 0) << "component " << c << " coefficient " << k;
        }
        if (k > 0 && k < 8 && d.blocks[c][k] != 0) ++horizontal;
        EXPECT_EQ(d.blocks[c][64 + k], flat.blocks[c][k]) << "component " << c << " coefficient " << k;
      }
      if (c == 0) {
        EXPECT_GT(horizontal, 0);
      }
    }
  }
}

TEST_F(JpegEncoderTest, PixelsComeBackWithinThePsnrBound) {
  // The bound follows from the quality: the steps are the annex tables x 0.32 (3 to 39 for
  // luminance, 5 to 32 for chrominance). With every coefficient's error spread over its
  // whole step (noise) that is 25.7 dB; photographic and office rows keep most coefficients
  // far below their steps and come back at about 40 dB. The bounds, 36 dB for photographic
  // rows and 34 dB for office rows with their sharp edges, leave room for the truncating
  // colour conversion and the decoder's rounding.
  const Image photo = photo_image(203, 77, 21);
  const Image office = office_image(160, 120);
  for (DWORD rotation : {0u, 90u, 180u, 270u}) {
    const Decoded p = decode(encode(photo, rotation));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_GT(psnr(p, photo, rotation), 36.0) << "photo at " << rotation;
    const Decoded o = decode(encode(office, rotation));
    ASSERT_TRUE(o.ok) << o.error;
    EXPECT_GT(psnr(o, office, rotation), 34.0) << "office at " << rotation;
  }
}

TEST_F(JpegEncoderTest, OnePixelImage) {
  Image image(1, 1);
  image.set(0, 0, Rgb{30, 160, 220});
  for (DWORD rotation : {0u, 90u, 180u, 270u}) {
    const Decoded d = decode(encode(image, rotation));
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.width, 1);
    ASSERT_EQ(d.height, 1);
    EXPECT_NEAR(d.rgb[0], 30, 3);
    EXPECT_NEAR(d.rgb[1], 160, 3);
    EXPECT_NEAR(d.rgb[2], 220, 3);
  }
}

TEST_F(JpegEncoderTest, RegionOfTheImageIsCoded) {
  // A 5 x 4 region from column 3, row 2 (from the top) of a larger image codes like an
  // image holding only that region.
  const Image whole = photo_image(12, 9, 4);
  Image part(5, 4);
  for (DWORD y = 0; y < 4; ++y) {
    for (DWORD x = 0; x < 5; ++x) part.set(y, x, whole.get(y + 2, x + 3));
  }
  for (DWORD rotation : {0u, 90u}) {
    JpegImageDesc desc = jpeg_image_desc(12, 9, rotation);
    desc.x_offset = 3;
    desc.y_offset = 2;
    desc.encode_width = 5;
    desc.encode_height = 4;
    JpegEncoder* encoder = JpegCreate();
    ASSERT_NE(encoder, nullptr);
    const DWORD n = JpegEncode(encoder, whole.bits.data(), desc);
    Bytes stream(n);
    DWORD count = 0;
    JpegRead(encoder, stream.data(), n, &count);
    JpegDestroy(encoder);
    EXPECT_EQ(count, n);
    EXPECT_EQ(stream, encode(part, rotation));
  }
}

TEST_F(JpegEncoderTest, UnusableDescriptionsFail) {
  const Image image = photo_image(16, 16, 1);
  const JpegImageDesc good = jpeg_image_desc(16, 16, 0);
  struct Case {
    const char* name;
    void (*change)(JpegImageDesc&);
  };
  const Case cases[] = {
      {"zero width", [](JpegImageDesc& d) { d.width = 0; }},
      {"zero height", [](JpegImageDesc& d) { d.height = 0; }},
      {"zero region", [](JpegImageDesc& d) { d.encode_width = 0; }},
      {"region beyond the image", [](JpegImageDesc& d) { d.x_offset = 10; }},
      {"rows beyond the image", [](JpegImageDesc& d) { d.y_offset = 1; }},
      {"size short of the rows", [](JpegImageDesc& d) { d.size -= 1; }},
      {"4 bytes per pixel", [](JpegImageDesc& d) { d.bytes_per_pixel = 4; }},
      {"rotation 45", [](JpegImageDesc& d) { d.rotation = 45; }},
  };
  JpegEncoder* encoder = JpegCreate();
  ASSERT_NE(encoder, nullptr);
  for (const Case& c : cases) {
    JpegImageDesc desc = good;
    c.change(desc);
    EXPECT_EQ(JpegEncode(encoder, image.bits.data(), desc), 0u) << c.name;
    DWORD count = 1;
    EXPECT_TRUE(JpegRead(encoder, nullptr, 0, &count));
    EXPECT_EQ(count, 0u);
  }
  EXPECT_EQ(JpegEncode(encoder, nullptr, good), 0u);
  EXPECT_GT(JpegEncode(encoder, image.bits.data(), good), 0u);
  JpegDestroy(encoder);
  EXPECT_EQ(JpegEncode(nullptr, image.bits.data(), good), 0u);
}

TEST_F(JpegEncoderTest, ReadingInPiecesGivesTheWholeStream) {
  const Image image = photo_image(40, 30, 2);
  const Bytes whole = encode(image, 0, 1 << 20);
  for (DWORD piece : {1u, 7u, 1000u}) EXPECT_EQ(encode(image, 0, piece), whole) << "pieces of " << piece;
}

// ---- Private memory -------------------------------------------------------------------------

class JpegMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(jpeg_memory_open(memory_)); }
  void TearDown() override { jpeg_memory_close(memory_); }

  static long long live_global_blocks() { return winplat::testing::global_memory_counts().live_blocks; }

  MachineRoot root_;
  JpegMemory memory_{};
};

constexpr DWORD H = kJpegBlockHeaderSize;

std::vector<std::pair<DWORD, DWORD>> ranges_of(const JpegMemory& memory, int heap) {
  std::vector<std::pair<DWORD, DWORD>> result;
  for (const JpegFreeRange& r : jpeg_memory_free_ranges(memory, heap)) result.emplace_back(r.start, r.size);
  return result;
}

using Ranges = std::vector<std::pair<DWORD, DWORD>>;

TEST_F(JpegMemoryTest, BlocksAreCutFromTheFrontOfTheFirstRangeThatFits) {
  void* a = jpeg_memory_alloc(memory_, 100);
  void* b = jpeg_memory_alloc(memory_, 1);
  void* c = jpeg_memory_alloc(memory_, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  for (void* p : {a, b, c}) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
  // 100 bytes and a header take whole headers: 100 + H rounded up.
  const DWORD size_a = (100 + H + H - 1) / H * H;
  EXPECT_EQ(static_cast<BYTE*>(b) - static_cast<BYTE*>(a), static_cast<std::ptrdiff_t>(size_a));
  EXPECT_EQ(static_cast<BYTE*>(c) - static_cast<BYTE*>(b), static_cast<std::ptrdiff_t>(2 * H));
  EXPECT_EQ(ranges_of(memory_, 0), (Ranges{{size_a + 3 * H, kJpegHeapSize - size_a - 3 * H}}));
  for (void* p : {a, b, c}) EXPECT_EQ(jpeg_memory_heap_of(p), 0);
}

TEST_F(JpegMemoryTest, FreedBlocksMergeWithTheirNeighboursInAddressOrder) {
  std::vector<void*> blocks;
  for (int i = 0; i < 5; ++i) blocks.push_back(jpeg_memory_alloc(memory_, 3 * H));  // 4 H each
  const DWORD s = 4 * H;
  const DWORD rest = 5 * s;
  jpeg_memory_free(memory_, blocks[1]);
  jpeg_memory_free(memory_, blocks[3]);
  EXPECT_EQ(ranges_of(memory_, 0), (Ranges{{s, s}, {3 * s, s}, {rest, kJpegHeapSize - rest}}));
  jpeg_memory_free(memory_, blocks[2]);  // joins both neighbours
  EXPECT_EQ(ranges_of(memory_, 0), (Ranges{{s, 3 * s}, {rest, kJpegHeapSize - rest}}));
  jpeg_memory_free(memory_, blocks[4]);  // joins the range before and the one after
  EXPECT_EQ(ranges_of(memory_, 0), (Ranges{{s, kJpegHeapSize - s}}));
  jpeg_memory_free(memory_, blocks[0]);  // joins the one after
  EXPECT_EQ(ranges_of(memory_, 0), (Ranges{{0, kJpegHeapSize}}));
}

TEST_F(JpegMemoryTest, ExactFitRemovesTheRangeAndFirstFitSkipsSmallOnes) {
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(jpeg_memory_alloc(memory_, 3 * H));
  const DWORD s = 4 * H;
  jpeg_memory_free(memory_, blocks[0]);
  jpeg_memory_free(memory_, blocks[2]);
  ASSERT_EQ(ranges_of(memory_, 0), (Ranges{{0, s}, {2 * s, s}, {4 * s, kJpegHeapSize - 4 * s}}));
  // Too large for the first two ranges: taken from the third.
  void* big = jpeg_memory_alloc(memory_, 5 * H);
  EXPECT_EQ(static_cast<BYTE*>(big) - static_cast<BYTE*>(blocks[0]), static_cast<std::ptrdiff_t>(4 * s));
  // Exactly the first range: it leaves the table.
  void* fit = jpeg_memory_alloc(memory_, 3 * H);
  EXPECT_EQ(fit, blocks[0]);
  EXPECT_EQ(ranges_of(memory_, 0), (Ranges{{2 * s, s}, {4 * s + 6 * H, kJpegHeapSize - 4 * s - 6 * H}}));
}

TEST_F(JpegMemoryTest, LargeRequestsGoToTheSystemAndNewHeapsFollowWhenOneIsFull) {
  const long long before = live_global_blocks();
  void* large = jpeg_memory_alloc(memory_, kJpegLargeRequest);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(jpeg_memory_heap_of(large), -1);
  EXPECT_EQ(live_global_blocks(), before + 1);
  EXPECT_EQ(ranges_of(memory_, 0), (Ranges{{0, kJpegHeapSize}}));
  jpeg_memory_free(memory_, large);
  EXPECT_EQ(live_global_blocks(), before);

  // The largest heap request fits one heap once; the second needs heap 1, and a small
  // request then still fits the rest of heap 0.
  void* first = jpeg_memory_alloc(memory_, kJpegLargeRequest - 1);
  void* second = jpeg_memory_alloc(memory_, kJpegLargeRequest - 1);
  void* small = jpeg_memory_alloc(memory_, 64);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(jpeg_memory_heap_of(first), 0);
  EXPECT_EQ(jpeg_memory_heap_of(second), 1);
  EXPECT_EQ(jpeg_memory_heap_of(small), 0);
  EXPECT_EQ(memory_.heap_count, 2);
  // Each heap is its block and its range table.
  EXPECT_EQ(live_global_blocks(), before + 2);
}

TEST_F(JpegMemoryTest, HeapLimitAndSystemFailureGiveNull) {
  const long long before = live_global_blocks();
  // Every heap holds one block of 61,000 bytes; heap 0 exists already.
  for (int i = 0; i < kJpegHeapLimit; ++i) ASSERT_NE(jpeg_memory_alloc(memory_, 61000), nullptr) << i;
  EXPECT_EQ(memory_.heap_count, kJpegHeapLimit);
  EXPECT_EQ(jpeg_memory_alloc(memory_, 61000), nullptr);
  // Small requests still fit the heaps' remains.
  EXPECT_NE(jpeg_memory_alloc(memory_, 1000), nullptr);
  EXPECT_EQ(live_global_blocks(), before + 2 * (kJpegHeapLimit - 1));
  jpeg_memory_close(memory_);
  EXPECT_EQ(live_global_blocks(), before - 2);
  ASSERT_TRUE(jpeg_memory_open(memory_));

  // The system refuses the next heap, then a large block.
  ASSERT_NE(jpeg_memory_alloc(memory_, 61000), nullptr);
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  EXPECT_EQ(jpeg_memory_alloc(memory_, 61000), nullptr);
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 2);  // the heap's range table
  EXPECT_EQ(jpeg_memory_alloc(memory_, 61000), nullptr);
  EXPECT_EQ(memory_.heap_count, 1);
  winplat::testing::fail_nth_call(Fault::GlobalAlloc, 1);
  EXPECT_EQ(jpeg_memory_alloc(memory_, kJpegLargeRequest), nullptr);
  winplat::testing::clear_faults();
}

TEST_F(JpegEncoderTest, EveryFailedAllocationFailsTheCallAndLeaksNothing) {
  // Noise needs more than the first output buffer (one byte a pixel, taken from the system
  // at this size), so the buffer's growth is among the allocations tried.
  const Image image = noise_image(256, 256, 3);
  const Bytes expected = encode(image, 0);
  ASSERT_GT(expected.size(), 256u * 256u);
  const long long before = winplat::testing::global_memory_counts().live_blocks;
  bool create_failed = false, encode_failed = false;
  for (unsigned n = 1;; ++n) {
    winplat::testing::clear_faults();
    winplat::testing::fail_nth_call(Fault::GlobalAlloc, n);
    JpegEncoder* encoder = JpegCreate();
    if (encoder == nullptr) {
      create_failed = true;
      EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, before) << "failure " << n;
      continue;
    }
    const DWORD length = JpegEncode(encoder, image.bits.data(), jpeg_image_desc(256, 256, 0));
    const bool failed = winplat::testing::call_count(Fault::GlobalAlloc) >= n;
    // Nothing of a failed stream can be read.
    Bytes piece(1024);
    DWORD count = 0;
    EXPECT_TRUE(JpegRead(encoder, piece.data(), 1024, &count));
    if (failed) {
      EXPECT_EQ(count, 0u) << "failure " << n;
    }
    JpegDestroy(encoder);
    EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, before) << "failure " << n;
    if (!failed) {
      EXPECT_EQ(length, expected.size());
      break;
    }
    EXPECT_EQ(length, 0u) << "failure " << n;
    encode_failed = true;
  }
  winplat::testing::clear_faults();
  EXPECT_TRUE(create_failed);
  EXPECT_TRUE(encode_failed);
}

}  // namespace
}  // namespace pdl
