// Tests of the image operations: bitmaps drawn with DlStretchBlt and DlBitBltEx on a
// printer-stream context, read back from the printer's bytes and decoded to the pixels the
// printer gets, on every turn of the page.
#include "image_job.h"

#include "grback/coders/block_codec.h"
#include "grback/memory/block_writer.h"
#include "grback/coders/command_tables.h"
#include "grback/images/images.h"
#include "grback/page/page_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pdl {
namespace {

using drawing_test::Commands;
using drawing_test::kCopy;
using drawing_test::kPageHeight;
using drawing_test::kPageWidth;
using drawing_test::to_printer;
using image_test::Bytes;
using image_test::Canvas;
using image_test::Dib;
using image_test::Image;
using image_test::images_of;
using image_test::make_dib;

// The source-copy raster operation. The image object records only bits 16 to 23 of it, 0xCC, as
// its raster_operation; the brush test below checks this with rop >> 16.
constexpr DWORD kSrcCopy = 0x00CC0020;

// Draws the source at its own size at (x, y) with source copy. Every other field stays zero, so
// there is no scale ratio, no row callback and no smoothing until a test sets them.
DLBITMAPINFO blit(LONG x, LONG y, DWORD width, DWORD height) {
  DLBITMAPINFO info{};
  info.dwRop = kSrcCopy;
  info.dwSrcWidth = width;
  info.dwSrcHeight = height;
  info.lDstX = x;
  info.lDstY = y;
  info.dwDstWidth = width;
  info.dwDstHeight = height;
  return info;
}

// Each call takes a fresh copy of kCopy, because a drawing call can rewrite wImageMode in the
// attributes it is given. For example, 0x3000 on an 8-bit source comes back as 0x0000.
DLATTRIB attrib_with_mode(WORD mode) {
  DLATTRIB attrib = kCopy;
  attrib.wImageMode = mode;
  return attrib;
}

// ---- The callback spy -----------------------------------------------------------------------

struct CallbackCall {
  // The user data the drawing call passes through, checked against ulUserData.
  ULONG_PTR user;
  // The raw arguments. Per the tests, a table call passes the entry count, the source table, the
  // output table and the mode word. A row call passes the row, its pixel count, 24 and the mode
  // word.
  ULONG_PTR a1, a2, a3, a4;
};
// Global because the callback is a plain function pointer with only the user data for context.
// SetUp clears it so that each test sees only its own calls.
std::vector<CallbackCall> g_calls;

// Table form: entry n becomes (blue n, green 255 - n, red 7). Row form: blue and red swap.
enum class Form { Table, Row };
// Not reset by SetUp, so every test that relies on the spy's behaviour sets it first.
Form g_form = Form::Row;

// Records the call, then acts like a converter. For example, the table entry n = 1 becomes bytes
// 1, 254, 7, and a row pixel stored as 10, 20, 30 becomes 30, 20, 10. It always returns 0.
LONG WINAPI spy(ULONG_PTR user, ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR a4) {
  g_calls.push_back({user, a1, a2, a3, a4});
  if (g_form == Form::Table) {
    // a3 is the output table, written as a1 entries of three bytes each.
    auto* out = reinterpret_cast<BYTE*>(a3);
    for (ULONG_PTR n = 0; n < a1; ++n) {
      out[3 * n] = static_cast<BYTE>(n);
      out[3 * n + 1] = static_cast<BYTE>(255 - n);
      out[3 * n + 2] = 7;
    }
  } else {
    // a1 is the row itself, converted in place, with a2 pixels of three bytes each.
    auto* row = reinterpret_cast<BYTE*>(a1);
    for (ULONG_PTR k = 0; k < a2; ++k) std::swap(row[3 * k], row[3 * k + 2]);
  }
  return 0;
}

class ImagesTest : public drawing_test::DrawingJob {
 protected:
  void SetUp() override {
    DrawingJob::SetUp();
    // g_calls outlives each test, so it must be cleared before any drawing.
    g_calls.clear();
  }

  // Takes the attributes by reference so the caller can see what the call left in wImageMode.
  LONG stretch(const Dib& dib, const DLBITMAPINFO& info, DLATTRIB& attrib, const DLBRUSH* brush = nullptr,
               HDLCLIP clip = nullptr) {
    // Passes the DIB's header as the BITMAPINFO and its bottom-up bits unchanged.
    return DlStretchBlt(instance_, &info, dib.info(), dib.bits.data(), brush, &attrib, clip);
  }
  // The attributes are local here, so any change the call makes to the mode word is lost.
  LONG stretch(const Dib& dib, const DLBITMAPINFO& info, WORD mode = 0) {
    DLATTRIB attrib = attrib_with_mode(mode);
    return stretch(dib, info, attrib);
  }

  // The page's images, each decoded, with no problem in any.
  std::vector<Image> finish_images() {
    // finish() yields the commands of each band; every image command among them is decoded with
    // its band number.
    const std::vector<Image> images = images_of(finish());
    // A decoding problem fails the test but does not stop it, so the caller's placement checks
    // still run.
    for (const Image& image : images) EXPECT_EQ(image.problem, "") << "image at row " << image.dest_y;
    return images;
  }
};

// ---- Every depth on every turn --------------------------------------------------------------

// A source kind: the stored value of each pixel and, by an independent rule, the value the
// printer must get (an index for 1, 4 and 8 bits, else 0x00RRGGBB).
struct SourceKind {
  // Used in the scoped trace to say which source failed.
  const char* name;
  WORD depth;
  DWORD compression;
  // The colour masks for BI_BITFIELDS, or the colour table for the indexed depths. It is empty for
  // 16, 24 and 32 bits with BI_RGB.
  std::vector<DWORD> extra;  // masks, or the colour table
  // The value make_dib stores for each pixel.
  DWORD (*raw)(int x, int y);
  // Written separately from raw, so that a conversion fault in the code under test is not repeated
  // in the expectation.
  DWORD (*expected)(int x, int y);
};

// A 5-bit component sent as 8 bits: its value times 8, and 255 for the largest.
DWORD five(DWORD c) { return c == 31 ? 255 : c * 8; }

// One entry per depth and storage form. For the indexed depths the printer gets the index itself.
// In plain 32 bits the top byte 0xAB is stored but not expected, so the printer must drop it.
const SourceKind kKinds[] = {
    {"1 bit", 1, BI_RGB, {0x000000, 0xFFFFFF},
     [](int x, int y) -> DWORD { return static_cast<DWORD>((x * 7 + y * 3 + x * y % 5) % 2); },
     [](int x, int y) -> DWORD { return static_cast<DWORD>((x * 7 + y * 3 + x * y % 5) % 2); }},
    {"4 bits", 4, BI_RGB, image_test::grey_table(16),
     [](int x, int y) -> DWORD { return static_cast<DWORD>((x * 5 + y * 3 + x * y) % 16); },
     [](int x, int y) -> DWORD { return static_cast<DWORD>((x * 5 + y * 3 + x * y) % 16); }},
    {"8 bits", 8, BI_RGB, image_test::grey_table(256),
     [](int x, int y) -> DWORD { return static_cast<DWORD>((x * 11 + y * 7 + x * y) % 256); },
     [](int x, int y) -> DWORD { return static_cast<DWORD>((x * 11 + y * 7 + x * y) % 256); }},
    {"16 bits 5-5-5", 16, BI_RGB, {},
     [](int x, int y) -> DWORD {
       // 5-5-5 layout: red in bits 10 to 14, green in bits 5 to 9, blue in bits 0 to 4. At (1, 2)
       // the components are 5, 5 and 2.
       return static_cast<DWORD>((x + 2 * y) % 32 << 10 | (3 * x + y) % 32 << 5 | x * y % 32);
     },
     [](int x, int y) -> DWORD {
       // Each component goes through five(). At (1, 2), 5, 5 and 2 become 40, 40 and 16, which
       // gives 0x00282810.
       return five(static_cast<DWORD>((x + 2 * y) % 32)) << 16 | five(static_cast<DWORD>((3 * x + y) % 32)) << 8 |
              five(static_cast<DWORD>(x * y % 32));
     }},
    {"16 bits 5-6-5 fields", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F},
     [](int x, int y) -> DWORD {
       // Packed to match the masks 0xF800, 0x07E0 and 0x001F: red takes 5 bits at 11, green 6 bits
       // at 5, and blue 5 bits at 0.
       return static_cast<DWORD>((x + 2 * y) % 32 << 11 | (5 * x + y) % 64 << 5 | x * y % 32);
     },
     [](int x, int y) -> DWORD {
       // The 6-bit green scales by 4, and 63 maps to 255. For example, 62 gives 248.
       const DWORD g = static_cast<DWORD>((5 * x + y) % 64);
       return five(static_cast<DWORD>((x + 2 * y) % 32)) << 16 | (g == 63 ? 255 : g * 4) << 8 |
              five(static_cast<DWORD>(x * y % 32));
     }},
    {"24 bits", 24, BI_RGB, {},
     [](int x, int y) -> DWORD { return static_cast<DWORD>((x * y % 256) << 16 | (3 * y + x) % 256 << 8 | (2 * x + y) % 256); },
     [](int x, int y) -> DWORD { return static_cast<DWORD>((x * y % 256) << 16 | (3 * y + x) % 256 << 8 | (2 * x + y) % 256); }},
    {"32 bits", 32, BI_RGB, {},
     [](int x, int y) -> DWORD { return static_cast<DWORD>(0xAB000000u | (x * 3 % 256) << 16 | y % 256 << 8 | (x + y) % 256); },
     [](int x, int y) -> DWORD { return static_cast<DWORD>((x * 3 % 256) << 16 | y % 256 << 8 | (x + y) % 256); }},
    {"32 bits 10-10-10 fields", 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF},
     [](int x, int y) -> DWORD {
       // Red, green and blue each take 10 bits, at bit 20, bit 10 and bit 0, under the three
       // masks. The top two bits stay zero.
       return static_cast<DWORD>((x * 37 + y * 11) % 1024 << 20 | (x * 5 + y * 19) % 1024 << 10 | (x * y) % 1024);
     },
     [](int x, int y) -> DWORD {
       // Only the top 8 of each 10 bits are expected. For example, 1023 gives 255 and 514 gives
       // 128.
       return static_cast<DWORD>(((x * 37 + y * 11) % 1024 >> 2) << 16 | ((x * 5 + y * 19) % 1024 >> 2) << 8 |
                                 ((x * y) % 1024 >> 2));
     }},
};

// Larger than a band both ways, so that every turn of the page cuts it into strips; odd
// sizes leave a half byte, an odd row pair and a half block.
constexpr int kWidth = 101;
// Odd row count, per the comment above.
constexpr int kHeight = 103;
// An offset that is not a multiple of any byte or band size, so strips and bytes do not line up
// with the page.
constexpr int kLeft = 37;
constexpr int kTop = 59;

// Every pixel of the source is where the page's turn puts it and holds the expected value.
void expect_placed(const std::vector<Image>& images, SHORT rotation, DWORD (*expected)(int, int)) {
  // At 90 and 270 degrees the printer's page is the logical page's height wide.
  const bool turned = rotation == 90 || rotation == 270;
  // The canvas is in printer dots, so each image is painted where the printer puts it, not where
  // the caller drew it.
  Canvas canvas(turned ? kPageHeight : kPageWidth, turned ? kPageWidth : kPageHeight);
  for (const Image& image : images) {
    // Canvas::paint ignores the destination size, so a scaled strip would be painted wrongly.
    // These checks stop such a strip first.
    ASSERT_EQ(image.dest_width, image.source_width);
    ASSERT_EQ(image.dest_height, image.source_height);
    // Strips never cross a band and go to the band of their last row.
    EXPECT_EQ(image.band, (image.dest_y + image.dest_height - 1) / drawing_test::kBandHeight);
    // Together with the check above, a strip's first and last rows must lie in the same band.
    EXPECT_EQ(image.dest_y / drawing_test::kBandHeight, image.band);
    canvas.paint(image);
  }
  // Every mismatch is counted, but only the first three are reported, to keep the log short.
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Maps the pixel's drawn page position to the printer dot for this turn.
      const drawing_test::Dot dot = to_printer(rotation, kLeft + x, kTop + y);
      // Unpainted dots read -1 and dots off the canvas read -2. Neither can equal a DWORD
      // expectation, so a missing pixel counts as wrong.
      if (canvas.at(dot.first, dot.second) != expected(x, y) && ++wrong <= 3) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") at dot (" << dot.first << ", " << dot.second
                      << "): " << std::hex << canvas.at(dot.first, dot.second) << " for " << expected(x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(ImagesTest, EveryDepthOnEveryTurnReachesThePrinterAsDrawn) {
  struct Coding {
    WORD mode;
    bool colour_only;  // a mode that codes 24-bit rows its own way
  };
  // 0x0000 codes plain rows; 0x2000 and 0x3300 are the colour coders (planar rows and block codec,
  // per the mode table below).
  const Coding codings[] = {{0x0000, false}, {0x2000, true}, {0x3300, true}};
  for (const SourceKind& kind : kKinds) {
    const Dib dib = make_dib(kind.depth, kWidth, kHeight, kind.raw, kind.compression, kind.extra);
    for (const Coding& coding : codings) {
      // The colour-only modes are not tried on the 1-, 4- and 8-bit sources.
      if (coding.colour_only && kind.depth < 16) continue;
      for (SHORT rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(testing::Message() << kind.name << ", mode " << std::hex << coding.mode << std::dec
                                        << ", turned " << rotation);
        // Opens a new page turned by rotation, so each case starts with no objects.
        start(rotation);
        // DlStretchBlt returns 0 even when it fails (see the failure tests), so the status is
        // checked separately.
        EXPECT_EQ(stretch(dib, blit(kLeft, kTop, kWidth, kHeight), coding.mode), 0);
        EXPECT_EQ(status(), DL_OK);
        const std::vector<Image> images = finish_images();
        // The image is taller than a band, so it must arrive in at least two strips.
        ASSERT_GE(images.size(), 2u);
        expect_placed(images, rotation, kind.expected);
      }
    }
  }
}

// A smooth picture, which the JPEG paths keep within a few levels.
DWORD smooth_pixel(int x, int y) {
  // With x below 101 and y below 103 the components stay below 256: at most 140, 162 and 131. No
  // component overflows into its neighbour.
  return static_cast<DWORD>((40 + x) << 16 | (60 + y) << 8 | (30 + (x + y) / 2));
}

// The largest absolute difference over the three low bytes. For example, 0x102030 against 0x0F2233
// gives 3.
int component_error(DWORD got, DWORD want) {
  int worst = 0;
  for (int k = 0; k < 3; ++k) {
    worst = std::max(worst, std::abs(static_cast<int>(got >> (8 * k) & 255) - static_cast<int>(want >> (8 * k) & 255)));
  }
  return worst;
}

TEST_F(ImagesTest, JpegStripsDecodeToThePictureOnEveryTurn) {
  for (const WORD depth : {16, 24, 32}) {
    // The lambda captures depth so that one rule yields both the 5-5-5 words and the wider pixels.
    const Dib dib = make_dib(depth, kWidth, kHeight, [depth](int x, int y) -> DWORD {
      const DWORD v = smooth_pixel(x, y);
      if (depth != 16) return v;
      // Keeps the top five bits of each component. No component of smooth_pixel reaches 248, so
      // five() expands them back to exactly smooth_pixel & 0xF8F8F8.
      return (v >> 19 & 31) << 10 | (v >> 11 & 31) << 5 | (v >> 3 & 31);
    });
    for (SHORT rotation : {0, 90, 180, 270}) {
      SCOPED_TRACE(testing::Message() << depth << " bits, turned " << rotation);
      start(rotation);
      // Mode 0x1000 selects the JPEG path, as in the path test.
      EXPECT_EQ(stretch(dib, blit(kLeft, kTop, kWidth, kHeight), 0x1000), 0);
      EXPECT_EQ(status(), DL_OK);
      const std::vector<Image> images = finish_images();
      ASSERT_GE(images.size(), 2u);
      const bool turned = rotation == 90 || rotation == 270;
      Canvas canvas(turned ? kPageHeight : kPageWidth, turned ? kPageWidth : kPageHeight);
      for (const Image& image : images) {
        EXPECT_EQ(image.coding, qumoc::ImageCoding::Jpeg);
        EXPECT_EQ(image.format, 0x13);
        // Every JPEG strip is its own frame starting at source column and row 0.
        EXPECT_EQ(image.source_x0, 0);
        EXPECT_EQ(image.source_y0, 0);
        // Only the band of the last row is checked here.
        EXPECT_EQ(image.band, (image.dest_y + image.dest_height - 1) / drawing_test::kBandHeight);
        canvas.paint(image);
      }
      int worst = 0;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const drawing_test::Dot dot = to_printer(rotation, kLeft + x, kTop + y);
          const long long got = canvas.at(dot.first, dot.second);
          // A hole anywhere ends this case, since the error measure below needs every pixel.
          ASSERT_GE(got, 0) << "no pixel at (" << x << ", " << y << ")";
          // For 16 bits the expected value drops the three low bits of each component, as they
          // were never stored.
          const DWORD want = depth == 16 ? smooth_pixel(x, y) & 0xF8F8F8 : smooth_pixel(x, y);
          worst = std::max(worst, component_error(static_cast<DWORD>(got), want));
        }
      }
      // 5-bit steps make small edges, which cost the coder a little more.
      EXPECT_LE(worst, depth == 16 ? 12 : 6);
    }
  }
}

TEST_F(ImagesTest, JpegReducePathSamplesTheFirstPixelOfEachGroup) {
  // Half of 200 x 200 dots: 100 x 100 pixels, pixel k from source pixel 2k.
  start(0);
  // Each 2 x 2 group of source pixels shares one value, smooth_pixel(k, j). The halved image
  // therefore has smooth_pixel(k, j) at column k of row j.
  const Dib dib = make_dib(24, 200, 200, [](int x, int y) -> DWORD { return smooth_pixel(x / 2, y / 2); });
  DLBITMAPINFO info = blit(0, 0, 200, 200);
  // The ratio 1/2 with mode 0x1000 selects JpegReduce, per the path test.
  info.wScaleNumerator = 1;
  info.wScaleDenominator = 2;
  stretch(dib, info, 0x1000);
  const std::vector<Image> images = finish_images();
  // 100 resampled rows over 100-row bands still give two strips.
  ASSERT_EQ(images.size(), 2u);
  int rows = 0;
  int worst = 0;
  for (const Image& image : images) {
    EXPECT_EQ(image.source_width, 100);
    // The strip stays 200 dots wide and twice its rows tall, so the printer enlarges the halved
    // pixels back.
    EXPECT_EQ(image.dest_width, 200);
    EXPECT_EQ(image.dest_height, 2 * image.source_height);
    for (int r = 0; r < image.source_height; ++r) {
      // Adding rows turns the strip's row r into its row of the whole halved image.
      for (int k = 0; k < 100; ++k) worst = std::max(worst, component_error(image.pixel(r, k), smooth_pixel(k, rows + r)));
    }
    rows += image.source_height;
  }
  // Every halved row is sent exactly once.
  EXPECT_EQ(rows, 100);
  EXPECT_LE(worst, 6);
}

// DlBitBltEx's own rows: 1 bit, three 8-bit planes, 24 bits, rows from the top.
struct Planes {
  // Describes the bits that follow and points into them, so Planes must stay alive through the
  // drawing call.
  DLSRCBITMAP bitmap{};
  Bytes bits;
};

Planes make_planes(WORD depth, DWORD width, DWORD height, DWORD row_size, DWORD (*raw)(int, int)) {
  Planes p;
  // For 8 bits a row holds three planes of row_size bytes, one after another. With row_size 104 a
  // row is 312 bytes.
  const DWORD stride = depth == 8 ? 3 * row_size : row_size;
  p.bits.assign(static_cast<std::size_t>(stride) * height, 0);
  for (DWORD y = 0; y < height; ++y) {
    BYTE* row = p.bits.data() + static_cast<std::size_t>(stride) * y;
    for (DWORD x = 0; x < width; ++x) {
      const DWORD v = raw(static_cast<int>(x), static_cast<int>(y));
      // One bit per pixel, most significant bit first, as in a DIB.
      if (depth == 1) {
        row[x / 8] |= static_cast<BYTE>((v & 1) << (7 - x % 8));
      } else {
        // k = 0 takes the low byte of 0x00RRGGBB, so the planes, like the bytes of a 24-bit pixel,
        // go blue, green, red.
        for (DWORD k = 0; k < 3; ++k) {
          // Planes one after another, or the three bytes of a pixel.
          row[depth == 8 ? k * row_size + x : 3 * x + k] = static_cast<BYTE>(v >> (8 * k));
        }
      }
    }
  }
  // The fifth value is 3 for the three-plane form and 1 otherwise. The bits pointer refers into
  // p.bits.
  p.bitmap = DLSRCBITMAP{0, width, height, row_size, static_cast<WORD>(depth == 8 ? 3 : 1), depth, p.bits.data()};
  return p;
}

TEST_F(ImagesTest, BitBltExRowsReachThePrinterAsDrawnOnEveryTurn) {
  const auto colour = [](int x, int y) -> DWORD {
    return static_cast<DWORD>((x * y % 256) << 16 | (3 * y + x) % 256 << 8 | (2 * x + y) % 256);
  };
  // The 1-bit rule is the same as the "1 bit" source kind.
  const auto bit = [](int x, int y) -> DWORD { return static_cast<DWORD>((x * 7 + y * 3 + x * y % 5) % 2); };
  struct Case {
    WORD depth;
    DWORD row_size;  // a little more than a row needs
    WORD mode;
    DWORD (*raw)(int, int);
    BYTE format;
  };
  // The expected format byte per case. Mode 0x2000 on planes gives 0x07, and 0x3300 on 24 bits
  // gives 0x13. One bit needs 13 bytes per row, 8 bits 101 per plane, and 24 bits 303.
  const Case cases[] = {
      {1, 14, 0x0000, bit, 0x00},      {8, 104, 0x0000, colour, 0x03}, {8, 104, 0x2000, colour, 0x07},
      {24, 306, 0x0000, colour, 0x03}, {24, 306, 0x3300, colour, 0x13},
  };
  for (const Case& c : cases) {
    const Planes planes = make_planes(c.depth, kWidth, kHeight, c.row_size, c.raw);
    for (SHORT rotation : {0, 90, 180, 270}) {
      SCOPED_TRACE(testing::Message() << c.depth << " bits, mode " << std::hex << c.mode << std::dec << ", turned "
                                      << rotation);
      start(rotation);
      DLATTRIB attrib = attrib_with_mode(c.mode);
      DLBITMAPINFO info = blit(kLeft, kTop, kWidth, kHeight);
      // Zero sizes would draw nothing if they were read. Drawing the whole image shows the
      // source's size is used instead.
      info.dwDstWidth = 0;  // not read: the source's size is drawn
      info.dwDstHeight = 0;
      EXPECT_EQ(DlBitBltEx(instance_, &info, &planes.bitmap, nullptr, &attrib, nullptr), DL_OK);
      const std::vector<Image> images = finish_images();
      ASSERT_GE(images.size(), 2u);
      // Every strip of one call carries the same format byte.
      for (const Image& image : images) EXPECT_EQ(image.format, c.format);
      expect_placed(images, rotation, c.raw);
    }
  }
}

// ---- Path choice, coder and format byte -----------------------------------------------------

TEST(ImagePathTest, RatioRuleChoosesThePath) {
  struct Case {
    DWORD sw, sh, dw, dh;
    WORD numerator, denominator, mode;
    PathChoice expected;
  };
  // With no ratio, an equal size is Unscaled and a uniform enlargement is PrinterScaled. Otherwise
  // a shrinking axis gets 1/1 and an enlarging one gets source over destination in hundredths: 300
  // to 600 gives 50/100, and 301 to 900 gives 0.334, hence 33/100.
  const Case cases[] = {
      {100, 300, 100, 300, 0, 0, 0, {ImagePath::Unscaled, 0, 0, 0, 0}},
      {100, 300, 100, 300, 1, 1, 0, {ImagePath::Unscaled, 0, 0, 0, 0}},  // 1/1 carries no ratio
      {100, 300, 100, 300, 0, 5, 0, {ImagePath::Unscaled, 0, 0, 0, 0}},  // nor does 0/5
      {100, 300, 200, 600, 0, 0, 0, {ImagePath::PrinterScaled, 0, 0, 0, 0}},
      {300, 300, 150, 600, 0, 0, 0, {ImagePath::Reduce, 1, 1, 50, 100}},
      {300, 200, 600, 150, 0, 0, 0, {ImagePath::Reduce, 50, 100, 1, 1}},
      {301, 200, 900, 150, 0, 0, 0, {ImagePath::Reduce, 33, 100, 1, 1}},  // hundredths rounded down
      {100, 300, 100, 300, 1, 2, 0, {ImagePath::Reduce, 1, 2, 1, 2}},
      {100, 300, 200, 600, 3, 4, 0, {ImagePath::Reduce, 3, 4, 3, 4}},
      {300, 300, 150, 600, 0, 0, 0x1000, {ImagePath::Jpeg, 0, 0, 0, 0}},
      {300, 300, 150, 600, 1, 2, 0x1000, {ImagePath::JpegReduce, 1, 2, 1, 2}},
  };
  for (const Case& c : cases) {
    DLBITMAPINFO info = blit(0, 0, c.sw, c.sh);
    info.dwDstWidth = c.dw;
    info.dwDstHeight = c.dh;
    info.wScaleNumerator = c.numerator;
    info.wScaleDenominator = c.denominator;
    // The mode word matters too: 0x1000 turns the same sizes into the JPEG paths.
    const PathChoice got = choose_image_path(info, c.mode);
    SCOPED_TRACE(testing::Message() << c.sw << " x " << c.sh << " into " << c.dw << " x " << c.dh);
    EXPECT_EQ(got.path, c.expected.path);
    EXPECT_EQ(got.across_numerator, c.expected.across_numerator);
    EXPECT_EQ(got.across_denominator, c.expected.across_denominator);
    EXPECT_EQ(got.down_numerator, c.expected.down_numerator);
    EXPECT_EQ(got.down_denominator, c.expected.down_denominator);
  }
}

// A colour for the 16-, 24- and 32-bit cases that differs from one pixel to the next.
DWORD colour_pixel(int x, int y) { return static_cast<DWORD>((x * 40 % 256) << 16 | (y * 60 % 256) << 8 | (x + y) * 9 % 256); }
// Alternates 0 and 1, so indexed sources use only the first two entries.
DWORD index_pixel(int x, int y) { return static_cast<DWORD>((x + 3 * y) % 2); }

TEST_F(ImagesTest, ModeWordChoosesTheCoderAndTheFormatByte) {
  enum class Op { Stretch, Planes };
  using qumoc::ImageCoding;
  struct Case {
    Op op;
    WORD depth;
    WORD mode;
    // 0 means the call is refused and leaves no object.
    int objects;  // 0: refused with status 3
    BYTE format;
    ImageCoding coding;
    int variant;
    // What the call leaves in the caller's wImageMode. With nibble 3 on top, indexed sources lose
    // that nibble (0x3200 on 4 bits leaves 0x0200), while colour sources keep it.
    WORD mode_after;
    // Three bytes per entry: 256 entries make 768, 16 make 48, and 2 make 6.
    std::size_t table;  // bytes of the colour table sent
  };
  // An 8-bit DlStretchBlt under 0x1000 is refused, while 24 and 16 bits take JPEG. 0x3000 to
  // 0x3300 choose block variants 1 to 4.
  const Case cases[] = {
      {Op::Stretch, 8, 0x0000, 1, 0x02, ImageCoding::Rows, 0, 0x0000, 768},
      {Op::Stretch, 8, 0x1000, 0, 0, ImageCoding::Rows, 0, 0x1000, 0},
      {Op::Stretch, 8, 0x2000, 1, 0x02, ImageCoding::Rows, 0, 0x2000, 768},
      {Op::Stretch, 8, 0x3000, 1, 0x02, ImageCoding::Rows, 0, 0x0000, 768},  // the nibble is cleared
      {Op::Stretch, 4, 0x3200, 1, 0x01, ImageCoding::Rows, 0, 0x0200, 48},
      {Op::Stretch, 1, 0x0000, 1, 0x00, ImageCoding::Rows, 0, 0x0000, 6},
      {Op::Stretch, 8, 0x00C1, 1, 0xCA, ImageCoding::Rows, 0, 0x00C1, 0},     // device values: no table
      {Op::Stretch, 24, 0x0000, 1, 0x03, ImageCoding::Rows, 0, 0x0000, 0},
      {Op::Stretch, 24, 0x5000, 1, 0x03, ImageCoding::Rows, 0, 0x5000, 0},
      {Op::Stretch, 24, 0x00C1, 1, 0xCB, ImageCoding::Rows, 0, 0x00C1, 0},
      {Op::Stretch, 16, 0x2000, 1, 0x07, ImageCoding::PlanarRows, 0, 0x2000, 0},
      {Op::Stretch, 32, 0x2040, 1, 0x47, ImageCoding::PlanarRows, 0, 0x2040, 0},
      {Op::Stretch, 32, 0x3000, 1, 0x13, ImageCoding::BlockCodec, 1, 0x3000, 0},
      {Op::Stretch, 24, 0x3100, 1, 0x13, ImageCoding::BlockCodec, 2, 0x3100, 0},
      {Op::Stretch, 24, 0x3200, 1, 0x13, ImageCoding::BlockCodec, 3, 0x3200, 0},
      {Op::Stretch, 24, 0x3300, 1, 0x13, ImageCoding::BlockCodec, 4, 0x3300, 0},
      {Op::Stretch, 24, 0x3F01, 1, 0x93, ImageCoding::BlockCodec, 2, 0x3F01, 0},
      {Op::Stretch, 24, 0x1000, 1, 0x13, ImageCoding::Jpeg, 0, 0x1000, 0},
      {Op::Stretch, 16, 0x10C1, 1, 0x13, ImageCoding::Jpeg, 0, 0x10C1, 0},  // mode bits stay off JPEG
      {Op::Planes, 1, 0x1000, 1, 0x00, ImageCoding::Rows, 0, 0x1000, 6},
      {Op::Planes, 1, 0x2000, 1, 0x00, ImageCoding::Rows, 0, 0x2000, 6},
      {Op::Planes, 1, 0x3000, 1, 0x00, ImageCoding::Rows, 0, 0x0000, 6},
      {Op::Planes, 1, 0x0080, 1, 0x08, ImageCoding::Rows, 0, 0x0080, 0},
      {Op::Planes, 8, 0x1000, 1, 0x03, ImageCoding::Rows, 0, 0x1000, 0},
      {Op::Planes, 8, 0x2000, 1, 0x07, ImageCoding::PlanarRows, 0, 0x2000, 0},
      {Op::Planes, 8, 0x3200, 1, 0x13, ImageCoding::BlockCodec, 3, 0x3200, 0},
      {Op::Planes, 24, 0x0041, 1, 0xC3, ImageCoding::Rows, 0, 0x0041, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.op == Op::Stretch ? "DlStretchBlt " : "DlBitBltEx ") << c.depth
                                    << " bits, mode " << std::hex << c.mode);
    start(0);
    DLATTRIB attrib = attrib_with_mode(c.mode);
    // 6 x 4 dots fit one band, so each case makes a single object.
    const DLBITMAPINFO info = blit(10, 10, 6, 4);
    if (c.op == Op::Stretch) {
      const bool indexed = c.depth <= 8;
      // The indexed depths get a grey table of 2^depth entries.
      const Dib dib = make_dib(c.depth, 6, 4, indexed ? index_pixel : colour_pixel, BI_RGB,
                               indexed ? image_test::grey_table(1 << c.depth) : std::vector<DWORD>{});
      EXPECT_EQ(stretch(dib, info, attrib), 0);
    } else {
      // 20 bytes cover any row here; six 24-bit pixels need 18.
      const Planes planes = make_planes(c.depth, 6, 4, 20, c.depth == 1 ? index_pixel : colour_pixel);
      // DlBitBltEx returns 3 when it refuses, whereas DlStretchBlt returns 0 either way.
      EXPECT_EQ(DlBitBltEx(instance_, &info, &planes.bitmap, nullptr, &attrib, nullptr), c.objects == 0 ? 3 : 0);
    }
    EXPECT_EQ(attrib.wImageMode, c.mode_after);
    // A refusal leaves DL_ERR_NOMEM as the status.
    EXPECT_EQ(status(), c.objects == 0 ? DL_ERR_NOMEM : DL_OK);
    EXPECT_EQ(objects(), c.objects);
    // A refused call leaves nothing to decode.
    if (c.objects == 0) continue;
    const std::vector<Image> images = finish_images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].format, c.format);
    EXPECT_EQ(images[0].coding, c.coding);
    // The first byte of block-coded data; 0 for every other coding.
    EXPECT_EQ(images[0].variant, c.variant);
    EXPECT_EQ(images[0].table.size(), c.table);
    // Objects of row coders and the block codec carry the first source column twice, JPEG 0.
    EXPECT_EQ(images[0].source_x0, 0);
    EXPECT_EQ(images[0].source_y0, 0);
  }
}

// The brush supplies the colours only when the operation is not a plain source copy; the pattern
// goes with the object either way.
TEST_F(ImagesTest, BrushGivesTheColoursUnlessTheSourceIsCopied) {
  // An 8 x 2 one-bit source with a black and white table.
  const Dib dib = make_dib(1, 8, 2, index_pixel, BI_RGB, {0x000000, 0xFFFFFF});
  const Bytes pattern(32, 0xA5);
  // The brush's two colours and pattern origin reappear on the object when the operation uses the
  // brush.
  const DLBRUSH brush{2, 5, 0x103, 0, 0x00112233, 0x00445566, 1, 16, pattern.data()};
  // The first operation has raster byte 0xB8. kSrcCopy has 0xCC.
  for (const DWORD rop : {DWORD{0x00B8074A}, kSrcCopy}) {
    SCOPED_TRACE(testing::Message() << std::hex << rop);
    start(0);
    DLBITMAPINFO info = blit(0, 0, 8, 2);
    info.dwRop = rop;
    DLATTRIB attrib = kCopy;
    // The draw mode should come through to the object unchanged.
    attrib.bDrawMode = 1;
    stretch(dib, info, attrib, &brush);
    ASSERT_EQ(objects(), 1);
    // The first object of the page is the image just drawn.
    const ObjectNode& node = *context().pages.objects;
    // image_attributes takes a pointer to non-const, hence the cast.
    const ImageAttributes& a = *image_attributes(const_cast<ObjectNode*>(&node));
    EXPECT_NE(node.pattern, nullptr);  // the brush's pattern goes with the object either way
    EXPECT_EQ(a.drawing_mode, 1);
    EXPECT_EQ(a.raster_operation, static_cast<BYTE>(rop >> 16));
    if (rop == kSrcCopy) {
      // With source copy the flags stay 0 and the colours come from the attributes, not from the
      // brush.
      EXPECT_EQ(a.flags, 0);
      EXPECT_EQ(a.colour1, kCopy.dwColor1);
      EXPECT_EQ(a.colour2, kCopy.dwColor2);
    } else {
      EXPECT_EQ(a.flags, 2);
      EXPECT_EQ(a.colour1, 0x00112233u);
      EXPECT_EQ(a.colour2, 0x00445566u);
      EXPECT_EQ(a.pattern_origin_x, 5);
      EXPECT_EQ(a.pattern_origin_y, 3);
    }
    EXPECT_EQ(finish_images().size(), 1u);
  }
}

// ---- Strips -----------------------------------------------------------------------------------

TEST_F(ImagesTest, UnscaledStripsFollowTheBands) {
  // Bands of 128 rows, so 300 rows split 128, 128 and 44.
  const DLPAGEINFO page = page_info(0, kPageWidth, kPageHeight, 128);
  start(0, 0, kPoolBlockSize, &page);
  const Dib dib = make_dib(24, 100, 300, colour_pixel);
  stretch(dib, blit(0, 0, 100, 300));
  const std::vector<Image> images = finish_images();
  ASSERT_EQ(images.size(), 3u);
  const int heights[] = {128, 128, 44};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(images[k].band, k);
    EXPECT_EQ(images[k].dest_y, 128 * k);
    EXPECT_EQ(images[k].dest_height, heights[k]);
    EXPECT_EQ(images[k].source_height, heights[k]);
    // Strip k starts at source row 128k, checked at column 5.
    EXPECT_EQ(images[k].pixel(0, 5), colour_pixel(5, 128 * k)) << "strip " << k << " starts at its source row";
  }
}

TEST_F(ImagesTest, RowsAboveThePageMakeAStripOfTheirOwn) {
  // Rows above the page end at row -1; the strip goes to the first band.
  start(0);
  const Dib dib = make_dib(24, 10, 130, colour_pixel);
  // Rows 0 to 29 land on page rows -30 to -1.
  stretch(dib, blit(5, -30, 10, 130));
  const std::vector<Image> images = finish_images();
  ASSERT_EQ(images.size(), 2u);
  // The 30 rows above the page form a strip of their own, put in band 0.
  EXPECT_EQ(images[0].dest_y, -30);
  EXPECT_EQ(images[0].dest_height, 30);
  EXPECT_EQ(images[0].band, 0);
  EXPECT_EQ(images[1].dest_y, 0);
  EXPECT_EQ(images[1].dest_height, 100);
  // The second strip starts at page row 0 with source row 30 and takes the remaining 100 rows.
  EXPECT_EQ(images[1].pixel(0, 0), colour_pixel(0, 30));
}

// Doubling 300 rows to 600 over 128-row bands gives 64 source rows per band: four strips of 64 and
// one of 44.
TEST_F(ImagesTest, PrinterScaledStripsCarryWholeSourceRows) {
  const DLPAGEINFO page = page_info(0, kPageWidth, kPageHeight, 128);
  start(0, 0, kPoolBlockSize, &page);
  const Dib dib = make_dib(24, 100, 300, colour_pixel);
  DLBITMAPINFO info = blit(0, 0, 100, 300);
  info.dwDstWidth = 200;
  info.dwDstHeight = 600;
  stretch(dib, info);
  const std::vector<Image> images = finish_images();
  ASSERT_EQ(images.size(), 5u);
  EXPECT_EQ(images[0].source_height, 64);
  EXPECT_EQ(images[0].dest_y, 0);
  EXPECT_EQ(images[0].dest_height, 128);
  int source_rows = 0;
  for (std::size_t k = 0; k < images.size(); ++k) {
    EXPECT_EQ(images[k].source_width, 100);
    EXPECT_EQ(images[k].dest_width, 200);
    EXPECT_EQ(images[k].dest_height, 2 * images[k].source_height);
    // Each strip starts at twice the source rows sent before it.
    EXPECT_EQ(images[k].dest_y, 2 * source_rows);
    EXPECT_EQ(images[k].band, static_cast<int>(k));
    // The first row of each strip is the next unsent source row.
    EXPECT_EQ(images[k].pixel(0, 3), colour_pixel(3, source_rows));
    source_rows += images[k].source_height;
  }
  EXPECT_EQ(source_rows, 300);
}

// The test depends on 300 to 150 across and 300 to 600 down, which is the Reduce case of the ratio
// test.
TEST_F(ImagesTest, ReducePathSendsTheResampledImage) {
  // Shrunk across, enlarged down: across 1/1 keeps the destination's 150 columns, each the
  // last source column of its pair; down 50/100 keeps the 300 rows.
  start(0);
  const Dib dib = make_dib(24, 300, 300, colour_pixel);
  DLBITMAPINFO info = blit(0, 0, 300, 300);
  info.dwDstWidth = 150;
  info.dwDstHeight = 600;
  stretch(dib, info);
  const std::vector<Image> images = finish_images();
  ASSERT_FALSE(images.empty());
  int rows = 0;
  for (const Image& image : images) {
    EXPECT_EQ(image.source_width, 150);
    EXPECT_EQ(image.dest_width, 150);
    EXPECT_EQ(image.dest_height, 2 * image.source_height);
    // Every 7th row and 13th column is enough to catch a shifted or wrongly sampled column.
    for (int r = 0; r < image.source_height; r += 7) {
      for (int k = 0; k < 150; k += 13) {
        // Column k comes from source column 2k + 1. For example, k = 13 reads column 27.
        ASSERT_EQ(image.pixel(r, k), colour_pixel(2 * k + 1, rows + r)) << "row " << rows + r << " column " << k;
      }
    }
    rows += image.source_height;
  }
  EXPECT_EQ(rows, 300);
}

// With 100-row bands, a clip over rows 200 to 250 reaches only the band of rows 200 to 299. That
// strip is kept whole.
TEST_F(ImagesTest, ClipRangeKeepsOnlyTheStripsItReaches) {
  for (const bool scaled : {false, true}) {
    SCOPED_TRACE(scaled ? "printer-scaled" : "unscaled");
    start(0);
    // The rectangle's corners are read as two DLPOINTs for DlClipPath.
    const DLRECT rect{0, 200, 480, 251};
    HDLCLIP clip = DlClipPath(instance_, 1, 2, reinterpret_cast<const DLPOINT*>(&rect), nullptr);
    ASSERT_NE(clip, nullptr);
    // 400 rows unscaled, or 200 rows doubled to the same 400 dots.
    const Dib dib = make_dib(24, 20, scaled ? 200 : 400, colour_pixel);
    DLBITMAPINFO info = blit(0, 0, 20, scaled ? 200 : 400);
    info.dwDstHeight = 400;
    DLATTRIB attrib = kCopy;
    stretch(dib, info, attrib, nullptr, clip);
    const std::vector<Image> images = finish_images();
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].dest_y, 200);
    EXPECT_EQ(images[0].dest_height, 100);
  }
}

// ---- Strip limits -----------------------------------------------------------------------------

TEST(StripLimitTest, BudgetDividesTheBand) {
  // The arguments are width in pixels, rows in the band, and the budget in bytes.
  EXPECT_FALSE(strip_row_limit(100, 128, 0).limited);  // no budget configured: no division
  // The estimate is 4 x width x rows + 32, here 51,232.
  EXPECT_FALSE(strip_row_limit(100, 128, 51232).limited);  // 4 x 100 x 128 + 32 fits exactly
  // The band is divided into estimate / budget + 1 parts: 128 / (1 + 1) = 64.
  const StripLimit half = strip_row_limit(100, 128, 25632);  // 51232 / 25632 = 1: 128 / 2
  EXPECT_TRUE(half.limited);
  EXPECT_EQ(half.rows, 64u);
  // 51,232 / 399 = 128, and 128 / 129 rounds down to 0 rows.
  const StripLimit none = strip_row_limit(100, 128, 399);
  EXPECT_TRUE(none.limited);
  EXPECT_EQ(none.rows, 0u);
}

TEST_F(ImagesTest, StripBudgetCutsStripsWithinTheBands) {
  // A band of 100 rows of 100 pixels is estimated at 40,032 bytes: 100 / (2 + 1) = 33 rows.
  budgets_[kImageStripBudget] = 15000;
  start(0);
  const Dib dib = make_dib(24, 100, 150, colour_pixel);
  stretch(dib, blit(0, 0, 100, 150));
  const std::vector<Image> images = finish_images();
  // Strips never cross a band. Band 0 (rows 0 to 99) gives 33, 33, 33 and a last row on its own;
  // band 1 (rows 100 to 149) gives 33 and 17.
  const std::vector<int> expected = {33, 33, 33, 1, 33, 17};
  ASSERT_EQ(images.size(), expected.size());
  for (std::size_t k = 0; k < images.size(); ++k) EXPECT_EQ(images[k].dest_height, expected[k]) << k;
}

TEST_F(ImagesTest, BudgetOfZeroLeavesTheStripsToTheBands) {
  // A budget of 0 means no limit: 150 rows over 100-row bands give 2 strips.
  budgets_[kImageStripBudget] = 0;
  start(0);
  const Dib dib = make_dib(24, 100, 150, colour_pixel);
  EXPECT_EQ(stretch(dib, blit(0, 0, 100, 150)), 0);
  EXPECT_EQ(status(), DL_OK);
  EXPECT_EQ(finish_images().size(), 2u);
}

TEST_F(ImagesTest, BudgetTooSmallForOneRowFailsOnEveryPath) {
  // Not even one row fits 150 bytes: the image is refused, never dropped without a word.
  budgets_[kImageStripBudget] = 150;
  struct Case {
    const char* path;
    DWORD dw, dh;
    WORD mode;
  };
  const Case cases[] = {{"unscaled", 100, 150, 0}, {"printer-scaled", 200, 300, 0}, {"reduce", 50, 150, 0},
                        {"JPEG", 100, 150, 0x1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    start(0);
    const Dib dib = make_dib(24, 100, 150, colour_pixel);
    DLBITMAPINFO info = blit(0, 0, 100, 150);
    info.dwDstWidth = c.dw;
    info.dwDstHeight = c.dh;
    // The narrower of source and destination is what a row costs; for the reduce case this is 50.
    const DWORD width = c.dw < 100 ? c.dw : 100;
    // Even 50 pixels give 20,032 / 150 = 133, and 100 / 134 rounds down to 0 rows.
    ASSERT_EQ(strip_row_limit(width, 100, 150).rows, 0u);
    // The call still returns 0. Only the status shows the refusal.
    EXPECT_EQ(stretch(dib, info, c.mode), 0);
    EXPECT_EQ(status(), DL_ERR_NOMEM);
    EXPECT_EQ(objects(), 0);
  }
  // Refused before the colour table is made: the callback never runs.
  start(0);
  // With table form set, the spy would fill a table if it were called.
  g_form = Form::Table;
  const Dib grey = make_dib(8, 100, 150, index_pixel, BI_RGB, image_test::grey_table(256));
  DLBITMAPINFO info = blit(0, 0, 100, 150);
  // An 8-bit source with a callback would call it once for its colour table.
  info.pfnRowCallback = spy;
  DLATTRIB attrib = kCopy;
  stretch(grey, info, attrib);
  EXPECT_EQ(status(), DL_ERR_NOMEM);
  EXPECT_TRUE(g_calls.empty());
}

// ---- Row callbacks ----------------------------------------------------------------------------

TEST_F(ImagesTest, ColourTableCallbackRunsOnceBeforeTheRows) {
  start(0);
  g_form = Form::Table;
  // Three colours in use of 256: only they go through the callback; the table keeps room
  // for all 256.
  const Dib dib = make_dib(8, 5, 130, [](int x, int y) -> DWORD { return static_cast<DWORD>((x + y) % 3); }, BI_RGB,
                           {0x010203, 0x040506, 0x070809}, 3);
  DLBITMAPINFO info = blit(0, 0, 5, 130);
  info.pfnRowCallback = spy;
  info.ulUserData = 0x5150;
  // 0x0040 shows the mode word both in the call's fourth argument and in the format byte.
  stretch(dib, info, 0x0040);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].user, 0x5150u);
  EXPECT_EQ(g_calls[0].a1, 3u);
  // The callback gets the DIB's own colour table, which starts right after the 40-byte header.
  EXPECT_EQ(g_calls[0].a2, reinterpret_cast<ULONG_PTR>(dib.header.data() + 40));
  EXPECT_EQ(g_calls[0].a4, 0x0040u);
  const std::vector<Image> images = finish_images();
  ASSERT_EQ(images.size(), 2u);
  for (const Image& image : images) {
    // 0x02 is the 8-bit indexed format, with 0x40 from the mode word.
    EXPECT_EQ(image.format, 0x42);
    // 256 entries of 3 bytes each, though only the first three were filled by the callback.
    ASSERT_EQ(image.table.size(), 768u);
    // The spy's entries 0, 1 and 2, not the DIB's colours, are what the printer gets.
    EXPECT_EQ(Bytes(image.table.begin(), image.table.begin() + 9), (Bytes{0, 255, 7, 1, 254, 7, 2, 253, 7}));
  }
}

TEST_F(ImagesTest, TablesWithoutACallback) {
  start(0);
  // DlStretchBlt copies blue, green, red of each entry.
  const Dib dib = make_dib(1, 8, 2, index_pixel, BI_RGB, {0x00112233, 0x00445566});
  stretch(dib, blit(0, 0, 8, 2));
  // DlBitBltEx makes two entries from colour 1 and colour 2 (0x00BBGGRR) as blue, green, red.
  const Planes planes = make_planes(1, 8, 2, 2, index_pixel);
  DLATTRIB attrib = kCopy;
  attrib.dwColor1 = 0x00AABBCC;
  attrib.dwColor2 = 0x00DDEEFF;
  // Drawn at row 10, so this image follows the first one.
  const DLBITMAPINFO info = blit(0, 10, 8, 2);
  EXPECT_EQ(DlBitBltEx(instance_, &info, &planes.bitmap, nullptr, &attrib, nullptr), DL_OK);
  const std::vector<Image> images = finish_images();
  ASSERT_EQ(images.size(), 2u);
  // The DIB entry 0x00112233 is sent as bytes 0x33, 0x22, 0x11.
  EXPECT_EQ(images[0].table, (Bytes{0x33, 0x22, 0x11, 0x66, 0x55, 0x44}));
  EXPECT_EQ(images[1].table, (Bytes{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
}

TEST_F(ImagesTest, RowCallbackConvertsEveryFetchedRowInPlace) {
  enum class Op { Stretch, Planes };
  struct Case {
    const char* name;
    Op op;
    WORD depth;
    WORD mode;
    // The mode word the callback must receive as a4.
    ULONG_PTR mode_passed;
  };
  const Case cases[] = {
      {"24 bits", Op::Stretch, 24, 0x0001, 0x0001},
      {"16 bits, block codec", Op::Stretch, 16, 0x3000, 0x3000},
      {"32 bits, JPEG", Op::Stretch, 32, 0x1000, 0},  // the JPEG paths pass 0
      {"three planes", Op::Planes, 8, 0x2000, 0x2000},
      {"24-bit planes", Op::Planes, 24, 0x0000, 0x0000},
  };
  constexpr int kW = 9;
  constexpr int kH = 5;
  // Blue and green follow the column, red the row; the callback swaps blue and red.
  // Components are multiples of 8 below 248, which 16-bit pixels carry unchanged.
  const auto raw = [](int x, int y) -> DWORD { return static_cast<DWORD>(8 * (y + 1) << 16 | 8 * x << 8 | 8 * (x + 1)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(0);
    g_form = Form::Row;
    // Cleared again because one test runs several cases.
    g_calls.clear();
    DLBITMAPINFO info = blit(20, 20, kW, kH);
    info.pfnRowCallback = spy;
    info.ulUserData = 77;
    // A tolerance of 200 would flatten every row if smoothing were applied. The exact pixel check
    // below would then fail.
    info.wSmoothTolerance = c.op == Op::Planes && c.depth == 8 ? 200 : 0;  // planes are never smoothed
    DLATTRIB attrib = attrib_with_mode(c.mode);
    if (c.op == Op::Stretch) {
      const Dib dib = make_dib(c.depth, kW, kH,
                               [&](int x, int y) -> DWORD {
                                 const DWORD v = raw(x, y);
                                 if (c.depth != 16) return v;
                                 // Components that are multiples of 8 pass through 5-5-5
                                 // unchanged.
                                 return (v >> 19 & 31) << 10 | (v >> 11 & 31) << 5 | (v >> 3 & 31);
                               });
      stretch(dib, info, attrib);
    } else {
      // One plane of 9 bytes per row for 8 bits, or 27 bytes of pixels for 24 bits.
      const Planes planes = make_planes(c.depth, kW, kH, c.depth == 8 ? kW : 3 * kW, raw);
      DlBitBltEx(instance_, &info, &planes.bitmap, nullptr, &attrib, nullptr);
    }
    EXPECT_EQ(status(), DL_OK);
    // One call per row, five in all.
    ASSERT_EQ(g_calls.size(), static_cast<std::size_t>(kH));
    for (const CallbackCall& call : g_calls) {
      EXPECT_EQ(call.user, 77u);
      EXPECT_EQ(call.a2, static_cast<ULONG_PTR>(kW));
      // The callback always receives 24 as a3.
      EXPECT_EQ(call.a3, 24u);
      EXPECT_EQ(call.a4, c.mode_passed);
    }
    const std::vector<Image> images = finish_images();
    ASSERT_EQ(images.size(), 1u);
    // Pixels are compared only for the row coders. The block-codec and JPEG cases check the calls
    // alone.
    if (images[0].coding == qumoc::ImageCoding::Rows || images[0].coding == qumoc::ImageCoding::PlanarRows) {
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const DWORD v = raw(x, y);
          // Blue and red exchanged. raw(1, 0) = 0x080810 comes back as 0x100808.
          const DWORD swapped = (v & 0xFF) << 16 | (v & 0xFF00) | v >> 16;
          EXPECT_EQ(images[0].pixel(y, x), swapped) << x << ", " << y;
        }
      }
    }
  }
}

TEST_F(ImagesTest, SmoothingRunsBeforeTheRowCallback) {
  // One component 100, 103, 98, 110, 111 with tolerance 4 becomes 100, 100, 100, 110, 110;
  // the callback then moves it from blue to red.
  start(0);
  g_form = Form::Row;
  const DWORD blues[] = {100, 103, 98, 110, 111};
  // Each pixel's value is its blue component alone.
  const Dib dib = make_dib(24, 5, 1, [&blues](int x, int) -> DWORD { return blues[x]; });
  DLBITMAPINFO info = blit(0, 0, 5, 1);
  info.pfnRowCallback = spy;
  // 103 and 98 lie within 4 of 100 and become 100. 110 starts a new run, and 111 joins it.
  info.wSmoothTolerance = 4;
  stretch(dib, info);
  ASSERT_EQ(g_calls.size(), 1u);
  const std::vector<Image> images = finish_images();
  ASSERT_EQ(images.size(), 1u);
  const DWORD reds[] = {100, 100, 100, 110, 110};
  // After smoothing, the swap moves the smoothed blue into red.
  for (int x = 0; x < 5; ++x) EXPECT_EQ(images[0].pixel(0, x), reds[x] << 16) << x;
}

// ---- Rows wider than 16-bit counts ------------------------------------------------------------

TEST_F(ImagesTest, WideColourRowsCodeWithoutWrappedCounts) {
  // Noise codes to its longest: a row pair of a 1,200-dpi A4 row (9,920 pixels) takes about
  // 80,000 bytes in the full block variant, and a 24-bit row of 22,000 pixels is 66,000
  // bytes long.
  struct Case {
    const char* name;
    WORD mode;
    int width;
    int height;
    std::vector<int> piece_widths;
  };
  // The row coders split the 22,000-pixel row into pieces of 19,660 and 2,340 pixels. 19,660
  // pixels are 58,980 bytes, below 65,536.
  const Case cases[] = {
      {"block codec, full", 0x3300, 9920, 3, {9920}},
      {"row coder", 0x0000, 22000, 2, {19660, 2340}},
      {"planar row coder", 0x2000, 22000, 2, {19660, 2340}},
  };
  // A fixed seed gives the same noise on every run.
  std::mt19937 random(16);
  std::vector<DWORD> noise(22000 * 3);
  for (DWORD& v : noise) v = random() & 0xFFFFFF;
  // The noise table is 22,000 pixels wide whatever the case's width, so the rows of a narrower
  // image still differ.
  const auto raw = [&noise](int x, int y) { return noise[static_cast<std::size_t>(y) * 22000 + x]; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A page 24,000 dots wide with 64-row bands holds the 3-row image in one band.
    const DLPAGEINFO page = page_info(0, 24000, 64, 64);
    start(0, 0, kPoolBlockSize, &page);
    const Dib dib = make_dib(24, c.width, c.height, raw);
    EXPECT_EQ(stretch(dib, blit(100, 10, c.width, c.height), c.mode), 0);
    EXPECT_EQ(status(), DL_OK);
    const std::vector<Image> images = finish_images();
    ASSERT_EQ(images.size(), c.piece_widths.size());
    // The pieces sit side by side: each starts where the last one ended, with source_x0 giving its
    // first source column.
    int x = 100;
    for (std::size_t k = 0; k < images.size(); ++k) {
      EXPECT_EQ(images[k].source_width, c.piece_widths[k]);
      EXPECT_EQ(images[k].dest_x, x);
      EXPECT_EQ(images[k].source_x0, x - 100);
      x += images[k].dest_width;
    }
    Canvas canvas(24000, 64);
    for (const Image& image : images) canvas.paint(image);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y) {
      // Both sides hold 0x00RRGGBB, so a painted dot must equal the noise exactly.
      for (int i = 0; i < c.width; ++i) wrong += canvas.at(100 + i, 10 + y) != raw(i, y);
    }
    EXPECT_EQ(wrong, 0);
  }
}

// ---- Failures ---------------------------------------------------------------------------------

TEST_F(ImagesTest, AFailedStretchBltShowsAtTheNextCall) {
  const Dib dib = make_dib(24, 40, 30, colour_pixel);
  start(0);
  // Leaves the page's node pool no room at all.
  starve_node_pool(0);
  // Returns 0 even though the call fails.
  EXPECT_EQ(stretch(dib, blit(0, 0, 40, 30)), 0);
  // Faults are cleared, but the status stays DL_ERR_NOMEM. The later calls fail because of that
  // status, not because of the pool.
  winplat::testing::clear_faults();
  EXPECT_EQ(status(), DL_ERR_NOMEM);
  const DLRECT rect{0, 0, 10, 10};
  const DLBRUSH brush{0, 0, 0, 0, 0x00FF0000, 0, 0, 0, nullptr};
  // A later drawing call reports the kept error.
  EXPECT_EQ(DlFillRect(instance_, &rect, &brush, &kCopy, nullptr), DL_ERR_NOMEM);
  EXPECT_EQ(stretch(dib, blit(0, 0, 40, 30)), 0);
  // The failed call left no partial image.
  EXPECT_EQ(objects(), 0);

  // Arguments it cannot use are kept too.
  start(0);
  const DLBITMAPINFO info = blit(0, 0, 40, 30);
  // Null attributes give DL_ERR_PARAM, which is kept until DlPageEnd reports it.
  EXPECT_EQ(DlStretchBlt(instance_, &info, dib.info(), dib.bits.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(status(), DL_ERR_PARAM);
  EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_ERR_PARAM);

  // A null instance returns 1, not the 0 of a failure on a valid instance.
  EXPECT_EQ(DlStretchBlt(nullptr, &info, dib.info(), dib.bits.data(), nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(DlBitBltEx(nullptr, &info, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(ImagesTest, PoolShortageAnywhereGivesStatus3AndKeepsTheStripsMade) {
  // The page's pool is left a little more room each time, until the call succeeds; every
  // shortage before must fail the call with status 3, keeping whole strips only.
  const Dib dib = make_dib(24, 100, 250, colour_pixel);
  bool partial = false;
  int failures = 0;
  // 48 more bytes per round; the ASSERT stops a loop that would never succeed.
  for (DWORD room = 0;; room += 48) {
    SCOPED_TRACE(testing::Message() << "room " << room);
    ASSERT_LT(room, 20000u);
    start(0);
    // The general pool's block for the block writer is ready beforehand, so that the sweep
    // reaches the allocations after it.
    pool_free(pool_allocate(context().channel.general_pool, kBlockWriterDefaultCapacity));
    starve_node_pool(room);
    // The block codec (0x3300) is used for this sweep.
    stretch(dib, blit(0, 0, 100, 250), 0x3300);
    winplat::testing::clear_faults();
    const LONG made = objects();
    if (status() == DL_OK) {
      // 250 rows over 100-row bands make 3 strips when the call succeeds.
      EXPECT_EQ(made, 3);
      break;
    }
    ++failures;
    EXPECT_EQ(status(), DL_ERR_NOMEM);
    EXPECT_LT(made, 3);
    // Records whether any shortage kept some whole strips.
    partial = partial || made > 0;
  }
  EXPECT_GT(failures, 3);
  EXPECT_TRUE(partial);
}

TEST_F(ImagesTest, SystemMemoryShortageOnTheJpegPathGivesStatus3) {
  const Dib dib = make_dib(24, 64, 150, colour_pixel);
  int failures = 0;
  for (unsigned n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    ASSERT_LT(n, 200u);
    start(0);
    // The nth GlobalAlloc call of this drawing fails.
    winplat::testing::fail_nth_call(winplat::testing::Fault::GlobalAlloc, n);
    stretch(dib, blit(0, 0, 64, 150), 0x1000);
    // If fewer than n allocations happen, the fault never fired. That run is the full success and
    // ends the sweep.
    const bool reached = winplat::testing::call_count(winplat::testing::Fault::GlobalAlloc) >= n;
    winplat::testing::clear_faults();
    if (!reached) {
      EXPECT_EQ(status(), DL_OK);
      // 150 rows over 100-row bands give 2 strips.
      EXPECT_EQ(finish_images().size(), 2u);
      break;
    }
    // Not every failed allocation has to fail the call, so only the runs that do are counted.
    if (status() != DL_OK) {
      ++failures;
      EXPECT_EQ(status(), DL_ERR_NOMEM);
    }
  }
  EXPECT_GE(failures, 2);
}

// ---- DlBitBltEx without a bitmap -------------------------------------------------------------

TEST_F(ImagesTest, BitBltExWithoutABitmapFillsWithTheBrush) {
  start(0);
  const DLBRUSH solid{0, 0, 0, 0, 0x00123456, 0, 0, 0, nullptr};
  // The hollow brush is expected to draw nothing.
  const DLBRUSH hollow{1, 0, 0, 0, 0, 0, 0, 0, nullptr};
  DLBITMAPINFO info = blit(10, 20, 30, 40);
  info.dwRop = 0x005A0049;  // pattern invert: 0x5A / 17 + 1 = 6
  DLATTRIB attrib = kCopy;
  EXPECT_EQ(DlBitBltEx(instance_, &info, nullptr, &hollow, &attrib, nullptr), DL_OK);
  EXPECT_EQ(DlBitBltEx(instance_, &info, nullptr, nullptr, &attrib, nullptr), DL_OK);
  // Neither the hollow brush nor a missing brush made an object.
  EXPECT_EQ(objects(), 0);
  EXPECT_EQ(DlBitBltEx(instance_, &info, nullptr, &solid, &attrib, nullptr), DL_OK);
  // The call must not change the caller's attributes.
  EXPECT_EQ(attrib.sRop2, kCopy.sRop2);
  EXPECT_EQ(attrib.bDrawMode, kCopy.bDrawMode);
  ASSERT_EQ(objects(), 1);
  const ShapeAttributes& shape = *shape_attributes(context().pages.objects);
  EXPECT_EQ(shape.drawing_mode, 2);
  // raster_operation_code(6) follows from the comment on the operation above.
  EXPECT_EQ(shape.raster_operation, raster_operation_code(6));
  EXPECT_EQ(shape.colour1, 0x00123456u);
  EXPECT_EQ(shape.shape_code, 17);
}

}  // namespace
}  // namespace pdl
