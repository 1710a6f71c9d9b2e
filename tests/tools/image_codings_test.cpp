// Tests of block-coded and JPEG images in the stream decoder: image commands whose data the
// back end's own encoders made (the block codec and the JPEG encoder), read back as objects
// (decoded pixels, what the listing says, the problems of bad data) and drawn on a page
// (placed and painted as row-coded images are), and through qumoc-dump.
//
// Expected pixels are the pixels that were coded: exactly for the lossless block variant,
// within the codec's bounds for the lossy ones (each byte within 16 for the detail variant,
// each 2 x 2 block's mean within 20 for the coarse and mean variants), and within a PSNR
// bound for JPEG (its quantisation steps are the standard tables x 0.32; photographic rows
// come back at about 40 dB, flat colours within a few levels).
#include "qumoc/listing.h"
#include "qumoc/objects.h"
#include "qumoc/render.h"

#include "grback/coders/block_codec.h"
#include "grback/coders/jpeg_encoder.h"
#include "grback/coders/row_coder.h"

#include "program_run.h"
#include "stream_bytes.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace qumoc_test;
using qumoc::Colour;
using qumoc::DecodedObject;
using qumoc::PageRaster;

constexpr std::uint8_t kBlockOrJpegFormat = 0x13;
constexpr std::uint8_t kRowsFormat = 0x03;

// ---- Pictures ----------------------------------------------------------------------------------

// Pixels of three bytes, blue, green, red, rows top first without padding.
struct Picture {
  int width = 0;
  int height = 0;
  Bytes bytes;

  const std::uint8_t* at(int x, int y) const { return &bytes[(static_cast<std::size_t>(y) * width + x) * 3]; }
  Colour colour(int x, int y) const { return Colour{at(x, y)[2], at(x, y)[1], at(x, y)[0]}; }
  Bytes row(int y) const {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(y) * width * 3,
                 bytes.begin() + static_cast<std::ptrdiff_t>(y + 1) * width * 3);
  }
};

// Photographic content: smooth waves of colour with a little grain.
Picture photo(int width, int height, unsigned seed) {
  Picture p{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> grain(-2, 2);
  const auto level = [&](double v) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + grain(rng), 0, 255)); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* px = &p.bytes[(static_cast<std::size_t>(y) * width + x) * 3];
      px[0] = level(110 + 60 * std::sin(0.17 * x + 0.05 * y));
      px[1] = level(130 + 50 * std::cos(0.11 * y - 0.07 * x));
      px[2] = level(150 + 70 * std::sin(0.09 * (x + y)));
    }
  }
  return p;
}

// Flat colours in 8 x 8 squares: red, blue, green, white, black, grey ...
Picture squares(int width, int height) {
  static const std::uint8_t kColours[][3] = {{0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255},
                                             {0, 0, 0},   {128, 128, 128}, {40, 200, 250}};
  Picture p{width, height, Bytes(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* c = kColours[(x / 8 + 3 * (y / 8)) % 7];
      std::copy(c, c + 3, &p.bytes[(static_cast<std::size_t>(y) * width + x) * 3]);
    }
  }
  return p;
}

// The picture as the JPEG encoder codes it at a rotation: encoded row r, column c takes
// the picture's pixel of the encoder's rotation table.
Picture turned(const Picture& p, int rotation) {
  const bool sideways = rotation == 90 || rotation == 270;
  Picture t{sideways ? p.height : p.width, sideways ? p.width : p.height, Bytes(p.bytes.size())};
  for (int r = 0; r < t.height; ++r) {
    for (int c = 0; c < t.width; ++c) {
      int row = r;
      int column = c;
      if (rotation == 90) {
        row = c;
        column = p.width - 1 - r;
      } else if (rotation == 180) {
        row = p.height - 1 - r;
        column = p.width - 1 - c;
      } else if (rotation == 270) {
        row = p.height - 1 - c;
        column = r;
      }
      std::copy_n(p.at(column, row), 3, &t.bytes[(static_cast<std::size_t>(r) * t.width + c) * 3]);
    }
  }
  return t;
}

double psnr(const Picture& expected, const Bytes& decoded) {
  if (decoded.size() != expected.bytes.size()) return 0;
  double squared = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const double d = static_cast<double>(decoded[i]) - expected.bytes[i];
    squared += d * d;
  }
  const double mse = squared / static_cast<double>(decoded.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

int largest_difference(const Picture& expected, const Bytes& decoded) {
  if (decoded.size() != expected.bytes.size()) return 256;
  int largest = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) largest = std::max(largest, std::abs(decoded[i] - expected.bytes[i]));
  return largest;
}

// The largest difference of a 2 x 2 block's mean (in one channel) between the two.
int largest_block_mean_difference(const Picture& expected, const Bytes& decoded) {
  if (decoded.size() != expected.bytes.size()) return 256;
  int largest = 0;
  for (int y = 0; y < expected.height; y += 2) {
    for (int x = 0; x < expected.width; x += 2) {
      for (int k = 0; k < 3; ++k) {
        int source = 0;
        int result = 0;
        int count = 0;
        for (int dy = 0; dy < 2 && y + dy < expected.height; ++dy) {
          for (int dx = 0; dx < 2 && x + dx < expected.width; ++dx) {
            const std::size_t i = (static_cast<std::size_t>(y + dy) * expected.width + x + dx) * 3 + k;
            source += expected.bytes[i];
            result += decoded[i];
            ++count;
          }
        }
        largest = std::max(largest, std::abs(source - result) / count);
      }
    }
  }
  return largest;
}

// ---- The back end's encoders ---------------------------------------------------------------------

Bytes block_coded(std::uint8_t variant, const Picture& p) {
  Bytes out(pdl::blk_image_code_bound(variant, static_cast<WORD>(p.width), static_cast<DWORD>(p.height)));
  const DWORD n = pdl::blk_encode_image(variant, p.bytes.data(), static_cast<DWORD>(p.width) * 3,
                                        static_cast<WORD>(p.width), static_cast<DWORD>(p.height), out.data());
  out.resize(n);
  return out;
}

// The image as the JPEG encoder takes it: rows bottom-up, padded to 4 bytes.
Bytes jpeg_coded(const Picture& p, int rotation) {
  const DWORD row_size = pdl::jpeg_row_size(static_cast<DWORD>(p.width));
  Bytes bits(static_cast<std::size_t>(row_size) * p.height, 0);
  for (int y = 0; y < p.height; ++y) {
    std::copy_n(p.at(0, y), 3 * p.width, &bits[static_cast<std::size_t>(p.height - 1 - y) * row_size]);
  }
  pdl::JpegEncoder* encoder = pdl::JpegCreate();
  EXPECT_NE(encoder, nullptr);
  if (encoder == nullptr) return {};
  const DWORD length = pdl::JpegEncode(
      encoder, bits.data(),
      pdl::jpeg_image_desc(static_cast<DWORD>(p.width), static_cast<DWORD>(p.height), static_cast<DWORD>(rotation)));
  EXPECT_GT(length, 0u);
  Bytes stream;
  Bytes piece(1000);
  DWORD count = 0;
  while (pdl::JpegRead(encoder, piece.data(), static_cast<DWORD>(piece.size()), &count) && count != 0) {
    stream.insert(stream.end(), piece.begin(), piece.begin() + count);
  }
  pdl::JpegDestroy(encoder);
  EXPECT_EQ(stream.size(), length);
  return stream;
}

// Row records of 24-bit rows as the row coder codes them, each row padded to 4 bytes.
Bytes row_coded(const Picture& p) {
  const std::size_t padded = (static_cast<std::size_t>(p.width) * 3 + 3) & ~std::size_t{3};
  Bytes out;
  for (int y = 0; y < p.height; ++y) {
    Bytes row = p.row(y);
    row.resize(padded, 0);
    Bytes record(4 + pdl::row_code_bound(static_cast<DWORD>(padded)));
    const DWORD n = pdl::encode_row_record(row.data(), static_cast<WORD>(padded), record.data());
    out.insert(out.end(), record.begin(), record.begin() + n);
  }
  return out;
}

// Position of the first marker `code` (FF code) in a JPEG stream.
std::size_t marker_at(const Bytes& stream, std::uint8_t code) {
  for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
    if (stream[i] == 0xFF && stream[i + 1] == code) return i;
  }
  ADD_FAILURE() << "no marker FF " << int{code};
  return 0;
}

// Where the entropy-coded data begins: after the scan header.
std::size_t scan_data_at(const Bytes& stream) {
  const std::size_t sos = marker_at(stream, 0xDA);
  return sos + 2 + (std::size_t{stream[sos + 2]} << 8 | stream[sos + 3]);
}

// ---- Decoding objects ------------------------------------------------------------------------------

const qumoc::ObjectOptions kKeepRows{qumoc::ObjectPreview::Picture, qumoc::ImageRows::Kept, std::nullopt};

DecodedObject decode(const Bytes& command) {
  std::vector<qumoc::Problem> problems;
  const qumoc::Copy copy = qumoc::decode_commands(command, problems);
  EXPECT_TRUE(problems.empty()) << problems.front().message;
  if (copy.commands.size() != 1) {
    ADD_FAILURE() << "not one command";
    return {};
  }
  return qumoc::decode_object(copy.commands.front(), 0, kKeepRows);
}

const qumoc::ImageObject& image_of(const DecodedObject& decoded) { return std::get<qumoc::ImageObject>(decoded.object); }

Bytes kept_pixels(const qumoc::ImageObject& image) {
  Bytes out;
  for (const Bytes& row : image.rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

std::string messages(const DecodedObject& decoded) {
  std::string out;
  for (const qumoc::Problem& p : decoded.problems) out += p.message + "\n";
  return out;
}

// Every variant of the block codec on a picture with an odd last column and an odd last
// row: the full variant gives back the very pixels, the others keep within their bounds.
TEST(ImageObjects, BlockCodedImagesDecodeInEveryVariant) {
  struct Case {
    std::uint8_t variant;
    const char* name;
    int largest;     // any byte, -1 for no bound
    int block_mean;  // a 2 x 2 block's mean in one channel
  };
  const Case cases[] = {{1, "coarse", -1, 20}, {2, "mean", -1, 20}, {3, "detail", 16, 3}, {4, "full", 0, 0}};
  const Picture picture = photo(21, 7, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedObject decoded = decode(image_command(21, 7, kBlockOrJpegFormat, {}, block_coded(c.variant, picture)));
    ASSERT_EQ(decoded.kind(), qumoc::ObjectKind::Image);
    const qumoc::ImageObject& image = image_of(decoded);
    EXPECT_TRUE(decoded.problems.empty()) << messages(decoded);
    EXPECT_EQ(image.coding, qumoc::ImageCoding::BlockCodec);
    EXPECT_EQ(image.block_variant, c.variant);
    EXPECT_EQ(image.rows_decoded, 7u);
    EXPECT_EQ(image.row_bytes, 63u);
    EXPECT_EQ(image.decoded_bytes, 7u * 63u);
    const Bytes pixels = kept_pixels(image);
    if (c.largest >= 0) {
      EXPECT_LE(largest_difference(picture, pixels), c.largest);
    }
    EXPECT_LE(largest_block_mean_difference(picture, pixels), c.block_mean);
    ASSERT_TRUE(decoded.preview.has_value());
    EXPECT_EQ(decoded.preview->lines.size(), 7u);
  }
}

// The JPEG stream decodes as YCbCr into blue, green, red rows at the encoded size, which is
// the picture's turned a quarter at 90 and 270 degrees.
TEST(ImageObjects, JpegImagesDecodeWithinTheirBound) {
  const Picture picture = photo(37, 19, 9);
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    const Picture expected = turned(picture, rotation);
    const DecodedObject decoded = decode(image_command(static_cast<unsigned>(expected.width),
                                                       static_cast<unsigned>(expected.height), kBlockOrJpegFormat, {},
                                                       jpeg_coded(picture, rotation)));
    const qumoc::ImageObject& image = image_of(decoded);
    EXPECT_TRUE(decoded.problems.empty()) << messages(decoded);
    EXPECT_EQ(image.coding, qumoc::ImageCoding::Jpeg);
    EXPECT_EQ(image.rows_decoded, static_cast<std::size_t>(expected.height));
    EXPECT_EQ(image.row_bytes, static_cast<std::size_t>(expected.width) * 3);
    EXPECT_GT(psnr(expected, kept_pixels(image)), 36.0);
  }

  // Flat colours come back within a few levels in every channel: a decoder that took the
  // components for red, green and blue, or gave the rows in another order, is far off.
  const Picture flat = squares(24, 16);
  const DecodedObject decoded = decode(image_command(24, 16, kBlockOrJpegFormat, {}, jpeg_coded(flat, 0)));
  EXPECT_TRUE(decoded.problems.empty()) << messages(decoded);
  EXPECT_LE(largest_difference(flat, kept_pixels(image_of(decoded))), 4);
}

// Bad data is a problem of the object (kind BadData, inside the command), never anything
// else; what decodes before the fault is kept.
TEST(ImageObjects, BadDataIsAProblemOfTheObject) {
  const Picture picture = photo(6, 4, 3);
  const Bytes full = block_coded(4, picture);
  const Bytes jpeg = jpeg_coded(photo(37, 19, 9), 0);
  const auto changed = [](Bytes bytes, std::size_t at, Bytes with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
  };
  const std::size_t scan = scan_data_at(jpeg);
  const std::size_t frame = marker_at(jpeg, 0xC0);
  const Bytes jpeg_cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan + (jpeg.size() - scan) / 2));

  struct Case {
    const char* name;
    Bytes command;
    std::vector<const char*> problems;
    int rows;  // decoded before the fault; -1 for any number
  };
  const std::vector<Case> cases = {
      {"block codes cut short", image_command(6, 4, kBlockOrJpegFormat, {}, Bytes(full.begin(), full.end() - 4)),
       {"(rows 3 and 4)"}, 2},
      {"more rows than coded", image_command(6, 6, kBlockOrJpegFormat, {}, full), {"(rows 5 and 6)"}, 4},
      {"codes after the last row", image_command(6, 4, kBlockOrJpegFormat, {}, cat({full, {0, 0, 0, 0}})),
       {"4 bytes after the last row"}, 4},
      {"an unknown variant", image_command(6, 4, kBlockOrJpegFormat, {}, changed(full, 0, {5})), {"variant 5 (1 to 4)"},
       0},
      {"no variant byte", image_command(6, 4, kBlockOrJpegFormat, {}, {}), {"without its variant byte"}, 0},
      {"JPEG of another size than the command's", image_command(38, 19, kBlockOrJpegFormat, {}, jpeg),
       {"the JPEG frame is 37 x 19 pixels, the command says 38 x 19"}, 0},
      {"JPEG cut short", image_command(37, 19, kBlockOrJpegFormat, {}, jpeg_cut),
       {"does not end with an end-of-image marker", "the JPEG data does not decode"}, 8},
      {"JPEG cut short, its end marker kept", image_command(37, 19, kBlockOrJpegFormat, {}, cat({jpeg_cut, {0xFF, 0xD9}})),
       {"the JPEG data does not decode"}, 8},
      {"JPEG with a restart marker inside its scan",
       image_command(37, 19, kBlockOrJpegFormat, {}, changed(jpeg, scan + (jpeg.size() - scan) / 2, {0xFF, 0xD3})),
       {"the JPEG data does not decode"}, 8},
      {"JPEG whose table has a bad number",
       image_command(37, 19, kBlockOrJpegFormat, {}, changed(jpeg, marker_at(jpeg, 0xDB) + 4, {0x05})),
       {"the JPEG header does not read"}, 0},
      {"JPEG sampled 2 x 2", image_command(37, 19, kBlockOrJpegFormat, {}, changed(jpeg, frame + 11, {0x22})),
       {"sampled other than 1 x 1"}, -1},
      {"progressive JPEG", image_command(37, 19, kBlockOrJpegFormat, {}, changed(jpeg, frame + 1, {0xC2})),
       {"a JPEG frame of kind 0xC2"}, 0},
      {"JPEG of nothing but its start", image_command(37, 19, kBlockOrJpegFormat, {}, {0xFF, 0xD8}),
       {"no frame header", "no scan", "end-of-image"}, 0},
      {"JPEG in an 8-bit image", image_command(37, 19, 0x1A, {}, jpeg), {"8-bit pixels (24 expected)"}, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedObject decoded = decode(c.command);
    ASSERT_EQ(decoded.kind(), qumoc::ObjectKind::Image);
    for (const char* expected : c.problems) {
      EXPECT_NE(messages(decoded).find(expected), std::string::npos) << messages(decoded);
    }
    for (const qumoc::Problem& problem : decoded.problems) {
      EXPECT_EQ(problem.kind, qumoc::ProblemKind::BadData);
      EXPECT_LE(problem.offset, c.command.size()) << problem.message;
    }
    const qumoc::ImageObject& image = image_of(decoded);
    if (std::string(c.name).starts_with("JPEG cut") || std::string(c.name).find("restart") != std::string::npos) {
      // libjpeg stops at the first whole band of 8 rows the damage reaches.
      EXPECT_GE(image.rows_decoded, static_cast<std::size_t>(c.rows));
      EXPECT_LT(image.rows_decoded, 19u);
      EXPECT_EQ(image.rows_decoded % 8, 0u);
    } else if (c.rows >= 0) {
      EXPECT_EQ(image.rows_decoded, static_cast<std::size_t>(c.rows));
    }
    EXPECT_EQ(image.rows.size(), image.rows_decoded);
  }
}

// The listing says what each image is and how far it decoded.
TEST(ImageObjects, TheListingSaysWhatTheImagesAre) {
  const Picture picture = photo(6, 4, 3);
  const Bytes block = block_coded(4, picture);
  const Bytes jpeg = jpeg_coded(photo(16, 8, 2), 0);
  const Bytes band = cat({image_at(0, 0, 6, 4, 6, 4, kBlockOrJpegFormat, {}, block),
                          image_at(10, 0, 16, 8, 16, 8, kBlockOrJpegFormat, {}, jpeg),
                          image_at(30, 0, 6, 4, 6, 4, kBlockOrJpegFormat, {}, Bytes(block.begin(), block.end() - 4))});
  const qumoc::Stream stream = qumoc::decode_stream(job({page({band}, custom_page_start(64, 16))}));
  ASSERT_TRUE(stream.clean());
  const qumoc::Listing listing = qumoc::make_listing(stream, {.detail = qumoc::Detail::Objects, .check_objects = true});
  EXPECT_NE(listing.text.find("image 6 x 4 pixels, 24 bits, block codec: variant 4 (full), 4 of 4 rows, 18 bytes a row"),
            std::string::npos)
      << listing.text;
  EXPECT_NE(listing.text.find("image 16 x 8 pixels, 24 bits, JPEG: " + std::to_string(jpeg.size()) +
                              " bytes, frame C0 of 16 x 8, 8-bit, 3 components"),
            std::string::npos)
      << listing.text;
  EXPECT_NE(listing.text.find("decoded: 8 of 8 rows, 48 bytes a row"), std::string::npos) << listing.text;
  EXPECT_NE(listing.text.find("block codec: variant 4 (full), 2 of 4 rows"), std::string::npos) << listing.text;
  EXPECT_EQ(listing.problems, 1u) << listing.text;
}

// ---- Drawing -----------------------------------------------------------------------------------------

qumoc::RenderedStream render(int width, int height, const Bytes& band) {
  return qumoc::render_stream(job({page({band}, custom_page_start(width, height))}));
}

PageRaster only_page(const qumoc::RenderedStream& r) {
  EXPECT_TRUE(r.problems.empty()) << r.problems.front().message;
  EXPECT_EQ(r.rasters.size(), 1u);
  return r.rasters.empty() ? PageRaster{} : r.rasters.front();
}

// The dots of a region of the page as pixels, blue, green, red, rows top first.
Bytes region(const PageRaster& raster, int left, int top, int width, int height) {
  Bytes out;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      const Colour c = raster.dot(x, y);
      out.insert(out.end(), {c.blue, c.green, c.red});
    }
  }
  return out;
}

bool same_dots(const PageRaster& a, const PageRaster& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y) {
    if (!std::equal(a.row(y), a.row(y) + a.row_bytes(), b.row(y))) return false;
  }
  return true;
}

// Block-coded images are placed, scaled, clipped and painted as row-coded ones: the page
// with the picture in the lossless variant is the page with it in rows, in every setting;
// at its own size the dots are the picture's pixels.
TEST(ImageDrawing, BlockCodedImagesArePlacedLikeRowCodedOnes) {
  const Picture picture = photo(7, 5, 4);
  const Bytes block = block_coded(4, picture);
  const Bytes rows = row_coded(picture);
  struct Setting {
    const char* name;
    Bytes before;
    int x, y, width, height;
  };
  const std::vector<Setting> settings = {
      {"own size", {}, 3, 2, 7, 5},
      {"enlarged", {}, 1, 1, 20, 13},
      {"shrunk", {}, 4, 4, 4, 3},
      {"partly off the page", {}, -3, -2, 14, 10},
      {"raster operation AND over a filled box",
       cat({colours(0x40C0FF), define(1), rectangle_paint(1, 0, 0, 12, 9), execute(1), raster_op(0x88)}), 2, 2, 14,
       10},
      {"inside a clip", cat({define(1), rectangle_paint(3, 5, 4, 11, 8), execute(1)}), 2, 2, 14, 10},
  };
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.name);
    const auto page = [&](std::uint8_t format, const Bytes& data) {
      return render(24, 16, cat({s.before, image_at(s.x, s.y, static_cast<unsigned>(s.width),
                                                    static_cast<unsigned>(s.height), 7, 5, format, {}, data)}));
    };
    const qumoc::RenderedStream with_blocks = page(kBlockOrJpegFormat, block);
    const qumoc::RenderedStream with_rows = page(kRowsFormat, rows);
    const PageRaster drawn = only_page(with_blocks);
    EXPECT_TRUE(same_dots(drawn, only_page(with_rows)));
    EXPECT_EQ(with_blocks.pages.at(0).note_count, 0u);
  }
  const PageRaster& own = only_page(render(12, 9, image_at(3, 2, 7, 5, 7, 5, kBlockOrJpegFormat, {}, block)));
  EXPECT_EQ(region(own, 3, 2, 7, 5), picture.bytes);
  EXPECT_FALSE(own.inked(2, 2));
  EXPECT_FALSE(own.inked(10, 7));
}

// Every variant draws the pixels its object decodes to.
TEST(ImageDrawing, EveryBlockVariantDrawsItsDecodedPixels) {
  const Picture picture = photo(9, 6, 8);
  for (std::uint8_t variant = 1; variant <= 4; ++variant) {
    SCOPED_TRACE(int{variant});
    const Bytes data = block_coded(variant, picture);
    const Bytes decoded = kept_pixels(image_of(decode(image_command(9, 6, kBlockOrJpegFormat, {}, data))));
    const PageRaster& page = only_page(render(16, 10, image_at(2, 3, 9, 6, 9, 6, kBlockOrJpegFormat, {}, data)));
    EXPECT_EQ(region(page, 2, 3, 9, 6), decoded);
  }
}

// A JPEG strip lands on its destination rectangle in the orientation it was coded in: the
// page shows the picture turned as the encoder turned it, within the bound, and nothing
// outside the rectangle; enlarged twice, each pixel covers 2 x 2 dots.
TEST(ImageDrawing, JpegImagesLandOnTheirRectangle) {
  const Picture picture = photo(21, 11, 6);
  for (int rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    const Picture expected = turned(picture, rotation);
    const auto w = static_cast<unsigned>(expected.width);
    const auto h = static_cast<unsigned>(expected.height);
    const Bytes data = jpeg_coded(picture, rotation);
    const qumoc::RenderedStream r = render(40, 40, image_at(5, 4, w, h, w, h, kBlockOrJpegFormat, {}, data));
    const PageRaster page = only_page(r);
    EXPECT_EQ(r.pages.at(0).note_count, 0u);
    EXPECT_GT(psnr(expected, region(page, 5, 4, expected.width, expected.height)), 36.0);
    EXPECT_FALSE(page.inked(4, 4));
    EXPECT_FALSE(page.inked(5, 3));
    EXPECT_FALSE(page.inked(5 + expected.width, 4));
    EXPECT_FALSE(page.inked(5, 4 + expected.height));

    const PageRaster& twice = only_page(render(60, 60, image_at(1, 1, 2 * w, 2 * h, w, h, kBlockOrJpegFormat, {}, data)));
    const Bytes own = region(page, 5, 4, expected.width, expected.height);
    for (int y = 0; y < expected.height; ++y) {
      for (int x = 0; x < expected.width; ++x) {
        const Colour c = page.dot(5 + x, 4 + y);
        ASSERT_EQ(twice.dot(1 + 2 * x, 1 + 2 * y), c);
        ASSERT_EQ(twice.dot(2 + 2 * x, 2 + 2 * y), c);
      }
    }
  }
}

// Data that does not decode in full draws the rows before the fault and is noted.
TEST(ImageDrawing, ImagesDrawUpToTheirFault) {
  const Picture picture = photo(6, 4, 3);
  const Bytes full = block_coded(4, picture);
  const qumoc::RenderedStream cut =
      render(10, 8, image_at(0, 0, 6, 4, 6, 4, kBlockOrJpegFormat, {}, Bytes(full.begin(), full.end() - 4)));
  const PageRaster page = only_page(cut);
  EXPECT_EQ(region(page, 0, 0, 6, 2), Bytes(picture.bytes.begin(), picture.bytes.begin() + 36));
  EXPECT_EQ(region(page, 0, 2, 6, 2), Bytes(36, 0xFF));
  EXPECT_EQ(cut.pages.at(0).images_in_part, 1u);
  ASSERT_EQ(cut.pages.at(0).notes.size(), 1u);
  EXPECT_NE(cut.pages.at(0).notes[0].find("2 of 4 rows drawn"), std::string::npos) << cut.pages.at(0).notes[0];

  const Picture tall = photo(16, 24, 7);
  const Bytes jpeg = jpeg_coded(tall, 0);
  const std::size_t scan = scan_data_at(jpeg);
  const Bytes jpeg_cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan + 2 * (jpeg.size() - scan) / 3));
  const qumoc::RenderedStream r = render(20, 30, image_at(0, 0, 16, 24, 16, 24, kBlockOrJpegFormat, {}, jpeg_cut));
  const PageRaster drawn = only_page(r);
  Picture top = tall;
  top.height = 8;
  top.bytes.resize(16 * 8 * 3);
  EXPECT_GT(psnr(top, region(drawn, 0, 0, 16, 8)), 36.0) << "the first band of rows is whole";
  EXPECT_EQ(region(drawn, 0, 23, 16, 1), Bytes(48, 0xFF)) << "the last row is not";
  EXPECT_EQ(r.pages.at(0).images_in_part, 1u);
}

// ---- qumoc-dump ------------------------------------------------------------------------------------

class ImageProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::path(testing::TempDir()) /
              ("image_program_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write(const char* name, const Bytes& bytes) {
    std::ofstream(folder_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (folder_ / name).string();
  }

  std::filesystem::path folder_;
};

// --objects lists the decoded images, --render draws them: the block-coded picture at its own
// size dot for dot, the JPEG one within its bound. A corrupt JPEG is a problem (exit 1).
TEST_F(ImageProgramTest, ObjectsAndRender) {
  const Picture picture = photo(6, 4, 3);
  const Picture photo16 = photo(16, 8, 2);
  const Bytes jpeg = jpeg_coded(photo16, 0);
  const Bytes band = cat({image_at(2, 1, 6, 4, 6, 4, kBlockOrJpegFormat, {}, block_coded(4, picture)),
                          image_at(10, 1, 16, 8, 16, 8, kBlockOrJpegFormat, {}, jpeg)});
  const std::string sound = write("sound.qumoc", job({page({band}, custom_page_start(32, 12))}));
  const std::string prefix = (folder_ / "page").string();

  const tools_testing::ProgramRun listed = tools_testing::run_program("qumoc-dump", {"--objects", sound});
  EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
  EXPECT_NE(listed.out.find("block codec: variant 4 (full), 4 of 4 rows"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("decoded: 8 of 8 rows"), std::string::npos) << listed.out;

  const tools_testing::ProgramRun drawn = tools_testing::run_program("qumoc-dump", {"--render", prefix, sound});
  EXPECT_EQ(drawn.status, 0) << drawn.out << drawn.err;
  EXPECT_EQ(drawn.out.find("note"), std::string::npos) << drawn.out;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, (prefix + "-1.png").c_str()), 0);
  image.format = PNG_FORMAT_BGR;
  Bytes pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0);
  ASSERT_EQ(image.width, 32u);
  const auto part = [&](int left, int top, int width, int height) {
    Bytes out;
    for (int y = top; y < top + height; ++y) {
      const auto* row = &pixels[(static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(left)) * 3];
      out.insert(out.end(), row, row + 3 * width);
    }
    return out;
  };
  EXPECT_EQ(part(2, 1, 6, 4), picture.bytes);
  EXPECT_GT(psnr(photo16, part(10, 1, 16, 8)), 36.0);

  Bytes corrupt = jpeg;
  corrupt[marker_at(corrupt, 0xDB) + 4] = 0x05;
  const std::string bad = write("bad.qumoc", job({page({image_at(0, 0, 16, 8, 16, 8, kBlockOrJpegFormat, {}, corrupt)},
                                                         custom_page_start(32, 12))}));
  const tools_testing::ProgramRun refused = tools_testing::run_program("qumoc-dump", {"--render", prefix, bad});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("the JPEG header does not read"), std::string::npos) << refused.out;
  EXPECT_NE(refused.out.find("0 of 8 rows drawn"), std::string::npos) << refused.out;
}

}  // namespace
