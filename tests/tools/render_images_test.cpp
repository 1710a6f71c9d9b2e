// The renderer as the oracle of the back end's images: bitmaps drawn with DlStretchBlt and
// DlBitBltEx through every coding (row coder, planar row coder, block codec, JPEG), at their
// own size, enlarged and reduced, on a page turned each of the four ways, across band
// boundaries and under a clip, must print as the bitmap placed on its destination.
//
// Expected dots come from the test's own bitmaps by the simplest placement there is: the
// destination dot t of an axis shows source pixel floor(t x source extent / destination
// extent). Where the image is scaled, which source pixel a dot shows is the printer's
// rounding (and on the reduce path the back end's resampling), so a dot may show any pixel
// within one dot of that footprint; at its own size a dot shows its pixel alone. Lossless
// codings must give that pixel's colour exactly; lossy ones (JPEG, the coarse and detail
// block variants) come within a per-channel bound and a PSNR bound over the image.
#include "qumoc/render.h"

#include "grback/entry/dispatch.h"
#include "grback/memory/pool.h"

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>
#include <winplat/spooler.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using qumoc::Colour;
using Bytes = std::vector<BYTE>;

constexpr char16_t kPrinterName[] = u"QUMO-C Image Render Test";
constexpr DWORD kLargeBudget = 0x400000;
constexpr LONG kPageWidth = 320;  // as the graphics driver draws it
constexpr LONG kPageHeight = 448;
constexpr SHORT kBandHeight = 64;
constexpr DWORD kSourceCopy = 0x00CC0020;

// ---- Pictures --------------------------------------------------------------------------------

// Smooth photographic waves over ramps, every channel at most 230 so that no pixel reads
// as paper, and no two neighbours alike.
Colour photo(int x, int y, int width, int height) {
  const auto level = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 230L)); };
  return Colour{level(30 + 150.0 * x / width + 20 * std::sin(0.3 * y)),
                level(40 + 160.0 * y / height + 15 * std::cos(0.23 * x)),
                level(120 + 60 * std::sin(0.11 * x + 0.17 * y) + (x * y) % 5)};
}

// A palette of 256 different colours, none white, and indices that change at every step.
Colour palette_colour(int k) {
  return Colour{static_cast<std::uint8_t>(k * 5 & 255), static_cast<std::uint8_t>(255 - k),
                static_cast<std::uint8_t>(k)};
}
int palette_index(int x, int y) { return (7 * x + 13 * y + x * y / 3) & 255; }

// A figure of one bit, the same no way round: a disc, a slanted edge and a bar.
int mono_bit(int x, int y) {
  const bool disc = (x - 50) * (x - 50) + (y - 40) * (y - 40) < 900;
  return (disc ? 1 : 0) ^ (x > y + 40 ? 1 : 0) ^ (x < 12 ? 1 : 0);
}
constexpr Colour kMonoColour0{20, 40, 160};   // the two colours of the bitmap's table
constexpr Colour kMonoColour1{230, 140, 20};
constexpr DWORD value_of(Colour c) { return DWORD{c.red} | DWORD{c.green} << 8 | DWORD{c.blue} << 16; }

enum class Kind { Photo24, Palette8, Mono1, Ex1, ExPlanar8, Ex24 };

// A source bitmap and the colour each of its pixels stands for (rows from the top).
struct Source {
  Kind kind;
  int width;
  int height;
  Colour colour(int x, int y) const {
    switch (kind) {
      case Kind::Palette8: return palette_colour(palette_index(x, y));
      case Kind::Mono1: return mono_bit(x, y) != 0 ? kMonoColour1 : kMonoColour0;
      case Kind::Ex1: return mono_bit(x, y) != 0 ? kMonoColour1 : kMonoColour0;  // colour 2, colour 1
      default: return photo(x, y, width, height);
    }
  }
};

// A device-independent bitmap: header with its colour table, bits bottom-up in rows of 4 bytes.
struct Dib {
  Bytes header;
  Bytes bits;
};

Dib make_dib(const Source& s) {
  const WORD depth = s.kind == Kind::Photo24 ? 24 : s.kind == Kind::Palette8 ? 8 : 1;
  std::vector<Colour> table;
  if (s.kind == Kind::Palette8) {
    for (int k = 0; k < 256; ++k) table.push_back(palette_colour(k));
  } else if (s.kind == Kind::Mono1) {
    table = {kMonoColour0, kMonoColour1};
  }
  Dib dib;
  dib.header.assign(40 + 4 * table.size(), 0);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = s.width;
  h.biHeight = s.height;
  h.biPlanes = 1;
  h.biBitCount = depth;
  h.biCompression = BI_RGB;
  std::memcpy(dib.header.data(), &h, sizeof h);
  for (std::size_t k = 0; k < table.size(); ++k) {
    dib.header[40 + 4 * k] = table[k].blue;
    dib.header[40 + 4 * k + 1] = table[k].green;
    dib.header[40 + 4 * k + 2] = table[k].red;
  }
  const std::size_t stride = (static_cast<std::size_t>(depth) * s.width + 31) / 32 * 4;
  dib.bits.assign(stride * s.height, 0);
  for (int y = 0; y < s.height; ++y) {
    BYTE* row = dib.bits.data() + stride * static_cast<std::size_t>(s.height - 1 - y);
    for (int x = 0; x < s.width; ++x) {
      if (depth == 1) {
        row[x / 8] |= static_cast<BYTE>(mono_bit(x, y) << (7 - x % 8));
      } else if (depth == 8) {
        row[x] = static_cast<BYTE>(palette_index(x, y));
      } else {
        const Colour c = s.colour(x, y);
        row[3 * x] = c.blue;
        row[3 * x + 1] = c.green;
        row[3 * x + 2] = c.red;
      }
    }
  }
  return dib;
}

// The back end's own row layout for DlBitBltEx: rows top-down, each padded by a few bytes
// more than it needs, three planes (blue, green, red) per row for 8 bits.
struct OwnBitmap {
  Bytes bits;
  DLSRCBITMAP record{};
};

OwnBitmap make_own_bitmap(const Source& s) {
  OwnBitmap b;
  const WORD depth = s.kind == Kind::Ex1 ? 1 : s.kind == Kind::ExPlanar8 ? 8 : 24;
  const DWORD row_size = (depth == 1 ? (s.width + 7) / 8 : depth == 8 ? s.width : 3 * s.width) + 3;
  const std::size_t planes = depth == 8 ? 3 : 1;
  b.bits.assign(row_size * planes * s.height, 0);
  for (int y = 0; y < s.height; ++y) {
    BYTE* row = b.bits.data() + row_size * planes * y;
    for (int x = 0; x < s.width; ++x) {
      const Colour c = s.colour(x, y);
      if (depth == 1) {
        row[x / 8] |= static_cast<BYTE>(mono_bit(x, y) << (7 - x % 8));
      } else if (depth == 8) {
        row[x] = c.blue;
        row[row_size + x] = c.green;
        row[2 * row_size + x] = c.red;
      } else {
        row[3 * x] = c.blue;
        row[3 * x + 1] = c.green;
        row[3 * x + 2] = c.red;
      }
    }
  }
  b.record = DLSRCBITMAP{0, static_cast<DWORD>(s.width), static_cast<DWORD>(s.height), row_size,
                         static_cast<WORD>(planes), depth, b.bits.data()};
  return b;
}

// ---- Cases -----------------------------------------------------------------------------------

struct Rect {
  LONG x, y, width, height;
};

// A lossy coding's bounds: each channel of each dot within max_channel of the pixel it
// shows, and the image's PSNR at least min_psnr.
struct Loss {
  int max_channel = 0;
  double min_psnr = 0;
};

struct Case {
  const char* name;
  Source source;
  WORD mode;          // the image mode word
  Rect from;          // source rectangle, rows from the top
  Rect to;            // destination on the page (DlBitBltEx: at the source's size)
  std::optional<DLRECT> clip;  // a rectangle clip, right and bottom excluded
  std::optional<Loss> loss;    // none: lossless
  WORD scale_numerator = 0;    // with the denominator: the back end resamples to this fraction
  WORD scale_denominator = 0;
};

// These pictures come back with channel differences of at most 12 and PSNRs of 36.5 to
// 41 dB; the detail variant keeps every byte within 16 by its design.
constexpr Loss kJpeg{24, 33.0};
constexpr Loss kBlockDetail{16, 33.0};
constexpr Loss kBlockCoarse{28, 32.0};

// Every image crosses at least one band boundary (every 64 rows of the printer's page,
// whichever way it is turned).
const Case kCases[] = {
    {"24 bits, row coder, own size", {Kind::Photo24, 90, 150}, 0x0000, {0, 0, 90, 150}, {37, 50, 90, 150}, {}, {}},
    {"24 bits, planar row coder, enlarged, clipped",
     {Kind::Photo24, 60, 70}, 0x2000, {0, 0, 60, 70}, {20, 100, 150, 175}, DLRECT{40, 120, 300, 250}, {}},
    {"24 bits, block codec full (lossless), reduced",
     {Kind::Photo24, 180, 200}, 0x3300, {0, 0, 180, 200}, {70, 60, 90, 100}, {}, {}},
    {"24 bits, block codec detail, own size, odd rows",
     {Kind::Photo24, 101, 131}, 0x3200, {0, 0, 101, 131}, {11, 200, 101, 131}, {}, kBlockDetail},
    {"24 bits, block codec coarse, enlarged",
     {Kind::Photo24, 64, 50}, 0x3000, {0, 0, 64, 50}, {150, 90, 128, 150}, {}, kBlockCoarse},
    {"24 bits, JPEG, own size", {Kind::Photo24, 120, 90}, 0x1000, {0, 0, 120, 90}, {100, 30, 120, 90}, {}, kJpeg},
    {"24 bits, JPEG, enlarged, clipped",
     {Kind::Photo24, 50, 40}, 0x1000, {0, 0, 50, 40}, {60, 220, 200, 160}, DLRECT{90, 250, 230, 420}, kJpeg},
    {"24 bits, JPEG, reduced", {Kind::Photo24, 160, 150}, 0x1000, {0, 0, 160, 150}, {30, 140, 110, 100}, {}, kJpeg},
    {"24 bits, row coder, resampled to half, enlarged by the printer",
     {Kind::Photo24, 100, 80}, 0x0000, {0, 0, 100, 80}, {60, 150, 150, 120}, {}, {}, 1, 2},
    {"24 bits, JPEG, resampled to half, enlarged by the printer",
     {Kind::Photo24, 100, 80}, 0x1000, {0, 0, 100, 80}, {60, 150, 150, 120}, {}, kJpeg, 1, 2},
    {"8 bits, palette, part of the bitmap, enlarged",
     {Kind::Palette8, 40, 30}, 0x0000, {5, 7, 30, 20}, {150, 300, 95, 70}, {}, {}},
    {"1 bit, two colours, reduced", {Kind::Mono1, 150, 120}, 0x0000, {0, 0, 150, 120}, {30, 300, 100, 80}, {}, {}},
    {"1 bit, two colours, enlarged, clipped",
     {Kind::Mono1, 100, 80}, 0x0000, {0, 0, 100, 80}, {10, 20, 300, 240}, DLRECT{50, 60, 250, 200}, {}},
    {"DlBitBltEx, 1 bit, clipped", {Kind::Ex1, 77, 90}, 0x0000, {0, 0, 77, 90}, {200, 40, 77, 90},
     DLRECT{210, 70, 320, 448}, {}},
    {"DlBitBltEx, 8 bits in three planes, block codec full",
     {Kind::ExPlanar8, 64, 100}, 0x3300, {0, 0, 64, 100}, {10, 10, 64, 100}, {}, {}},
    {"DlBitBltEx, 24 bits, row coder", {Kind::Ex24, 50, 140}, 0x0000, {0, 0, 50, 140}, {250, 280, 50, 140}, {}, {}},
};

bool is_own_layout(Kind k) { return k == Kind::Ex1 || k == Kind::ExPlanar8 || k == Kind::Ex24; }

// The source positions (offsets into the source rectangle) that destination dot t of an
// axis may show: its nearest pixel alone at the same size, else the pixels its footprint
// covers, widened by one dot each way.
std::pair<int, int> candidates(int t, int source, int dest) {
  if (source == dest) return {t, t};
  const auto floor_div = [](std::int64_t a, std::int64_t b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); };
  const int first = floor_div(static_cast<std::int64_t>(t - 1) * source, dest);
  const int last = floor_div(static_cast<std::int64_t>(t + 2) * source + dest - 1, dest) - 1;
  return {std::max(first, 0), std::min(last, source - 1)};
}

int channel_difference(Colour a, Colour b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

// A page dot in the printer's orientation.
std::pair<int, int> turned(int x, int y, SHORT rotation) {
  switch (rotation) {
    case 90: return {y, kPageWidth - 1 - x};
    case 180: return {kPageWidth - 1 - x, kPageHeight - 1 - y};
    case 270: return {kPageHeight - 1 - y, x};
    default: return {x, y};
  }
}

class RenderImagesTest : public testing::TestWithParam<SHORT> {
 protected:
  void SetUp() override {
    pdl::pool_reset_for_tests();
    root_.add_printer(kPrinterName);
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
  }
  void TearDown() override { ClosePrinter(printer_); }

  SHORT rotation() const { return GetParam(); }

  // One page turned by the test's rotation with the case's image, and the sheet the printer
  // draws from the stream, each band into its own rows.
  std::optional<qumoc::PageRaster> print(const Case& c) {
    std::u16string document = u"images";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    const DWORD job = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    EXPECT_NE(job, 0u);
    DWORD budgets[5] = {kLargeBudget, kLargeBudget, kLargeBudget, kLargeBudget, 0};
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets, printer_, job, nullptr, nullptr};
    DLINSTANCE* instance = DlInitialize(&init);
    EXPECT_NE(instance, nullptr);
    const DLJOBINFO job_info{0, 0, 0, 0, 0, 1, "images", 0, 0, 0, nullptr};
    EXPECT_EQ(DlJobStart(instance, &job_info), DL_OK);
    DLPAGEINFO page{};
    page.sPageWidth = static_cast<SHORT>(kPageWidth);
    page.sPageHeight = static_cast<SHORT>(kPageHeight);
    page.sPaperWidth = page.sPageWidth;
    page.sPaperHeight = page.sPageHeight;
    page.sBandHeight = kBandHeight;
    page.sRotation = rotation();
    page.wLayoutFlags = 1;
    page.wPaperId = 256;  // a custom size: the stream carries the page's size
    page.sMediaId = 1;
    page.wResolution = 600;
    page.sFeedDirection = 1;
    page.sColor = 2;
    page.sSourceId = 7;
    EXPECT_EQ(DlPageStart(instance, &page), DL_OK);

    HDLCLIP clip = nullptr;
    if (c.clip) {
      clip = DlClipPath(instance, 1, 2, reinterpret_cast<const DLPOINT*>(&*c.clip), nullptr);
      EXPECT_NE(clip, nullptr);
    }
    // Colour 1 and colour 2 are the two colours of a one-bit DlBitBltEx bitmap.
    DLATTRIB attrib{13, 0, 0, value_of(kMonoColour0), value_of(kMonoColour1), c.mode, 0};
    DLBITMAPINFO info{};
    info.dwRop = kSourceCopy;
    info.lSrcX = c.from.x;
    info.lSrcY = c.from.y;
    info.dwSrcWidth = static_cast<DWORD>(c.from.width);
    info.dwSrcHeight = static_cast<DWORD>(c.from.height);
    info.lDstX = c.to.x;
    info.lDstY = c.to.y;
    info.dwDstWidth = static_cast<DWORD>(c.to.width);
    info.dwDstHeight = static_cast<DWORD>(c.to.height);
    info.wScaleNumerator = c.scale_numerator;
    info.wScaleDenominator = c.scale_denominator;
    if (is_own_layout(c.source.kind)) {
      const OwnBitmap bitmap = make_own_bitmap(c.source);
      EXPECT_EQ(DlBitBltEx(instance, &info, &bitmap.record, nullptr, &attrib, clip), DL_OK);
    } else {
      const Dib dib = make_dib(c.source);
      EXPECT_EQ(DlStretchBlt(instance, &info, reinterpret_cast<const BITMAPINFO*>(dib.header.data()), dib.bits.data(),
                             nullptr, &attrib, clip),
                DL_OK);
    }
    EXPECT_EQ(DlGetInfo(instance, 2, 0), DL_OK) << "status after drawing";
    EXPECT_EQ(DlPageEnd(instance, nullptr), DL_OK);
    EXPECT_EQ(DlJobEnd(instance, nullptr), DL_OK);
    DlTerminate(instance);
    EndDocPrinter(printer_);

    qumoc::RenderOptions options;
    options.band_height = kBandHeight;
    qumoc::RenderedStream r = qumoc::render_stream(root_.job_bytes(kPrinterName, job), options);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front().message;
    if (r.pages.size() != 1u) {
      ADD_FAILURE() << r.pages.size() << " pages";
      return std::nullopt;
    }
    EXPECT_EQ(r.pages[0].note_count, 0u) << r.pages[0].notes.front();
    EXPECT_EQ(r.pages[0].images_in_part, 0u);
    const bool upright = rotation() == 0 || rotation() == 180;
    EXPECT_EQ(r.pages[0].width, upright ? kPageWidth : kPageHeight);
    EXPECT_EQ(r.pages[0].height, upright ? kPageHeight : kPageWidth);
    return std::move(r.rasters[0]);
  }

  winplat::testing::MachineRoot root_;
  HANDLE printer_ = nullptr;
};

// What the page shows against the case's picture: dots painted outside the image or its
// clip, dots of the image left white, dots of no candidate colour (lossless) or beyond the
// per-channel bound (lossy), and the PSNR of the image's dots.
struct Comparison {
  int stray = 0;
  int missing = 0;
  int wrong = 0;
  int worst = 0;  // largest channel difference of the best candidate
  double psnr = 0;
  std::string first;  // the first disagreements, as page dots
};

Comparison compare(const qumoc::PageRaster& raster, const Case& c, SHORT rotation) {
  Comparison out;
  double squared = 0;
  std::size_t samples = 0;
  const auto report = [&](const char* what, int x, int y) {
    if (out.first.size() < 300) out.first += std::string(" ") + what + "(" + std::to_string(x) + "," + std::to_string(y) + ")";
  };
  for (int y = 0; y < kPageHeight; ++y) {
    for (int x = 0; x < kPageWidth; ++x) {
      const auto [px, py] = turned(x, y, rotation);
      const Colour got = raster.dot(px, py);
      const bool in_image = x >= c.to.x && x < c.to.x + c.to.width && y >= c.to.y && y < c.to.y + c.to.height;
      const bool in_clip = !c.clip || (x >= c.clip->left && x < c.clip->right && y >= c.clip->top && y < c.clip->bottom);
      if (!in_image || !in_clip) {
        if (got != qumoc::kPaper) {
          ++out.stray;
          report("+", x, y);
        }
        continue;
      }
      if (got == qumoc::kPaper) {
        ++out.missing;
        report("-", x, y);
        continue;
      }
      const auto [x0, x1] = candidates(x - c.to.x, c.from.width, c.to.width);
      const auto [y0, y1] = candidates(y - c.to.y, c.from.height, c.to.height);
      int best = 256;
      for (int sy = y0; sy <= y1 && best > 0; ++sy) {
        for (int sx = x0; sx <= x1 && best > 0; ++sx) {
          best = std::min(best, channel_difference(got, c.source.colour(c.from.x + sx, c.from.y + sy)));
        }
      }
      out.worst = std::max(out.worst, best);
      squared += 3.0 * best * best;  // an upper bound of the dot's squared error
      samples += 3;
      if (best > (c.loss ? c.loss->max_channel : 0)) {
        ++out.wrong;
        report("x", x, y);
      }
    }
  }
  out.psnr = squared == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squared);
  return out;
}

TEST_P(RenderImagesTest, ImagesPrintAsTheirBitmapsPlacedOnTheirDestination) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<qumoc::PageRaster> raster = print(c);
    if (!raster) continue;
    const Comparison r = compare(*raster, c, rotation());
    EXPECT_EQ(r.stray, 0) << r.first;
    EXPECT_EQ(r.missing, 0) << r.first;
    EXPECT_EQ(r.wrong, 0) << "worst channel difference " << r.worst << ":" << r.first;
    if (c.loss) {
      EXPECT_GE(r.psnr, c.loss->min_psnr);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PageTurns, RenderImagesTest, testing::Values(0, 90, 180, 270),
                         [](const testing::TestParamInfo<SHORT>& info) { return "turned" + std::to_string(info.param); });

}  // namespace
