// Tests of bitmap watermarks: the picture's size on the device, the stretch the drawing asks
// for, the colours of each depth, see-through against opaque drawing, the reported box, and a
// table of malformed files that must draw nothing and leave no object, file or block behind.
#include "watermark_fixture.h"

#include <winplat/kernel.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/gdi_journal.h>
#include <winplat/testing/machine.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>

namespace {

using namespace watermark_test;
using winplat::testing::GdiCall;
using winplat::testing::RecordingDc;

// Where write stores the test picture and bitmap_info points the watermark.
constexpr char kPath[] = "C:\\pictures\\logo.bmp";

// A bitmap file made field by field. Dots are 0x00RRGGBB (24 and 32 bits), palette indexes (1 to
// 8 bits) or 5-6-5 words (16 bits); rows top-down as given, stored bottom-up unless top_down.
struct BitmapFile {
  // Defaults give a 4 x 2, 24-bit, uncompressed, bottom-up picture with no colour table.
  LONG width = 4;
  LONG height = 2;
  WORD bits = 24;
  DWORD compression = BI_RGB;
  DWORD colours_used = 0;
  std::vector<std::uint32_t> palette;
  std::vector<std::uint32_t> dots;  // width x height, top row first
  bool top_down = false;

  // Lays out the 14-byte file header and 40-byte info header, then masks, table and rows; the
  // malformed table's offsets follow from it: size 2, header size 14, width 18, height 22, bits
  // 28, compression 30, colours used 46.
  std::vector<BYTE> bytes() const {
    std::vector<BYTE> out;
    const auto put16 = [&](std::uint32_t v) { out.push_back(v & 0xFF), out.push_back((v >> 8) & 0xFF); };
    const auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    put16(0x4D42);
    put32(0);  // the file's size, set below
    put32(0);
    put32(0);  // offset of the pixels: not read
    put32(40);
    put32(static_cast<std::uint32_t>(width));
    // A negative height marks the rows as stored top row first.
    put32(static_cast<std::uint32_t>(top_down ? -height : height));
    put16(1);
    put16(bits);
    put32(compression);
    put32(0);
    put32(2835);
    put32(2835);
    put32(colours_used);
    put32(0);
    // The three 5-6-5 masks follow the info header only for bit fields.
    if (compression == BI_BITFIELDS) {
      put32(0xF800), put32(0x07E0), put32(0x001F);
    }
    for (const std::uint32_t c : palette) put32(c);
    // Rows pad to four bytes: 6 dots of 8 bits give (48 + 31) / 32 x 4 = 8 bytes, 4 dots of 24
    // bits give 12.
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    for (LONG r = 0; r < height; ++r) {
      // Stored bottom-up, the first row written is the picture's last.
      const LONG y = top_down ? r : height - 1 - r;
      std::vector<BYTE> row(stride, 0);
      for (LONG x = 0; x < width; ++x) {
        // With no dots given every dot is 0.
        const std::uint32_t v = dots.empty() ? 0 : dots[static_cast<std::size_t>(y * width + x)];
        switch (bits) {
          case 1:
          case 4:
          case 8: {
            const std::size_t bit = static_cast<std::size_t>(x) * bits;
            // Packed from the high bits down: at 4 bits dot 0 shifts by 8 - 4 - 0 = 4 into the top
            // half, dot 1 by 8 - 4 - 4 = 0 into the bottom.
            row[bit / 8] |= static_cast<BYTE>(v << (8 - bits - bit % 8));
            break;
          }
          case 16:
            row[x * 2] = v & 0xFF, row[x * 2 + 1] = (v >> 8) & 0xFF;
            break;
          default:
            // 24 and 32 bits store the value low byte first, so 0x00RRGGBB is written blue, green,
            // red.
            for (int b = 0; b < bits / 8; ++b) row[x * (bits / 8) + b] = (v >> (8 * b)) & 0xFF;
        }
      }
      out.insert(out.end(), row.begin(), row.end());
    }
    const auto size = static_cast<std::uint32_t>(out.size());
    // The total size is patched in at offset 2 once every byte is known.
    for (int b = 0; b < 4; ++b) out[2 + b] = static_cast<BYTE>(size >> (8 * b));
    return out;
  }
};

void set32(std::vector<BYTE>& bytes, std::size_t at, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<BYTE>(v >> (8 * b));
}
void set16(std::vector<BYTE>& bytes, std::size_t at, std::uint32_t v) {
  bytes[at] = v & 0xFF, bytes[at + 1] = (v >> 8) & 0xFF;
}

// A text description with empty text made into a bitmap one: kind 0x80, the picture path, and
// percent in wiSize.
WMKINFO bitmap_info(BYTE opaque = 0, WORD percent = 100) {
  WMKINFO info = text_info(u"");
  info.wiKind = 0x80;
  info.wiOpaque = opaque;
  info.wiSize = percent;
  std::memcpy(info.wiPath, kPath, sizeof kPath);
  return info;
}

// The description WMK_Init copies from (it keeps nothing of the record itself).
const WMKINFO* held(const WMKINFO& info) {
  // Static so the pointer outlives the call; each call overwrites the previous copy.
  static WMKINFO copy;
  copy = info;
  return &copy;
}

class BitmapWatermark : public ::testing::Test {
 protected:
  void write(const std::vector<BYTE>& bytes) {
    const auto path = root_.host_path_of(u"C:\\pictures\\logo.bmp");
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  winplat::testing::MachineRoot root_;
};

// Every dot of a w x h picture at 100 dpi, drawn 1:1 on a 100-dpi preview.
std::vector<COLORREF> drawn_dots(const RecordingDc& dc, int w, int h) {
  std::vector<COLORREF> out;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) out.push_back(dc.pixel(x, y));
  }
  return out;
}

// File dots hold red in the high byte, drawn COLORREFs in the low byte, so red is 0xFF0000 in a
// file and 0x0000FF when drawn.
constexpr std::uint32_t kRedDot = 0xFF0000, kGreenDot = 0x00FF00, kBlueDot = 0x0000FF, kBlackDot = 0, kWhiteDot = 0xFFFFFF;
constexpr COLORREF kRedRef = 0x0000FF, kGreenRef = 0x00FF00, kBlueRef = 0xFF0000, kBlackRef = 0, kWhiteRef = 0xFFFFFF;

// ---- Size and the stretch ------------------------------------------------------------------------

TEST_F(BitmapWatermark, APictureIsTakenAtOneHundredDotsAnInchAndScaled) {
  // 200 x 100 at 100 dots an inch is 2 x 1 inches; half of that at the page's 600 is 600 x 300,
  // returned with height in the high word.
  BitmapFile file;
  file.width = 200;
  file.height = 100;
  write(file.bytes());
  for (const BYTE opaque : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(opaque));
    RecordingDc page(800, 600, 600);
    WMK_Init(held(bitmap_info(opaque, 50)), 96);
    EXPECT_EQ(WMK_Draw(page.dc(), nullptr, nullptr), (300u << 16) | 600u);
    const auto calls = only(page.take(), {"SetStretchBltMode", "StretchDIBits"});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text(), "SetStretchBltMode(3)");
    // Opaque pictures are copied over the page; see-through ones are ANDed with it.
    const std::int64_t rop = opaque != 0 ? SRCCOPY : SRCAND;
    EXPECT_EQ(calls[1].args, (std::vector<std::int64_t>{0, 0, 600, 300, 0, 0, 200, 100, 200, 100, 24, DIB_RGB_COLORS, rop}));
  }
}

TEST_F(BitmapWatermark, ThePreviewPlacesThePictureByAnchorAndReportsItsBox) {
  BitmapFile file;
  file.width = 40;
  file.height = 20;
  write(file.bytes());
  WMKINFO info = bitmap_info(1);
  info.wiAnchor = 6;
  info.wiOffsetX = -5;
  info.wiOffsetY = 3;
  info.wiAngle = 90;  // not drawn turned; only the reported corners turn
  RecordingDc dc(300, 200);
  WMK_Init(&info, 200);
  const RECT target{10, 20, 210, 170};
  WMKBOX box;
  // Every box field is preset to -7, so one left untouched still reads -7.
  std::fill_n(&box.wbOriginX, 12, -7);
  // Returned as height 40 over width 80, twice the 40 x 20 picture.
  EXPECT_EQ(WMK_Draw(dc.dc(), &target, &box), (40u << 16) | 80u);
  // Bottom right of the 200 x 150 target, moved by the offsets: (200 - 80 - 5, 150 - 40 + 3).
  EXPECT_EQ(box.wbOriginX, 115);
  EXPECT_EQ(box.wbOriginY, 113);
  EXPECT_EQ(box.wbLeft, 125);
  EXPECT_EQ(box.wbTop, 133);
  // Turned a quarter about the bottom-right corner (205, 173): the text's line runs up the page
  // and its "down" to the right, so the top-left corner comes 40 to the left and 80 below.
  EXPECT_EQ(box.wbAnchorX, 205);
  EXPECT_EQ(box.wbAnchorY, 173);
  EXPECT_EQ(box.wbOppositeX, 165);
  EXPECT_EQ(box.wbOppositeY, 253);
  // A bitmap leaves the box's text fields untouched.
  for (const LONG* v = &box.wbTextLeft; v <= &box.wbTextBottom; ++v) EXPECT_EQ(*v, -7);
  const auto stretch = only(dc.take(), {"StretchDIBits"});
  ASSERT_EQ(stretch.size(), 1u);
  // The picture itself is drawn at the unturned corner.
  EXPECT_EQ(stretch[0].args[0], 125);
  EXPECT_EQ(stretch[0].args[1], 133);
}

// ---- Colours of every depth ------------------------------------------------------------------------

struct DepthCase {
  const char* name;
  BitmapFile file;
  std::vector<COLORREF> expected;  // the 4 x 2 picture as drawn, top row first
};

std::vector<DepthCase> depth_cases() {
  std::vector<DepthCase> cases;
  const std::vector<COLORREF> colours = {kRedRef, kGreenRef, kBlueRef, kBlackRef,
                                         kWhiteRef, kBlueRef, kGreenRef, kRedRef};
  const std::vector<std::uint32_t> dots = {kRedDot, kGreenDot, kBlueDot, kBlackDot, kWhiteDot, kBlueDot, kGreenDot, kRedDot};
  // Indexes into five_colours: 1 red, 2 green, 3 blue, 0 black, 4 white, the same picture as the
  // dots.
  const std::vector<std::uint32_t> indexes = {1, 2, 3, 0, 4, 3, 2, 1};
  const std::vector<std::uint32_t> five_colours = {kBlackDot, kRedDot, kGreenDot, kBlueDot, kWhiteDot};
  BitmapFile f;
  f.bits = 24, f.dots = dots;
  cases.push_back({"24 bits, no colour table", f, colours});
  f.top_down = true;
  cases.push_back({"24 bits stored top-down", f, colours});
  // Reset to defaults so nothing from the previous case carries over.
  f = {};
  f.bits = 32, f.dots = dots;
  cases.push_back({"32 bits", f, colours});
  f = {};
  f.bits = 8, f.dots = indexes, f.palette = five_colours;
  // With colours_used 0 the table holds all 256 entries; the unused ones are grey.
  f.palette.resize(256, 0x808080);
  cases.push_back({"8 bits, all 256 entries when biClrUsed is 0", f, colours});
  f = {};
  f.bits = 4, f.dots = indexes, f.palette = five_colours, f.colours_used = 5;
  cases.push_back({"4 bits, 5 entries used", f, colours});
  f = {};
  f.bits = 1, f.dots = {1, 0, 1, 0, 0, 1, 0, 1}, f.palette = {kBlackDot, kWhiteDot};
  cases.push_back({"1 bit", f, {kWhiteRef, kBlackRef, kWhiteRef, kBlackRef, kBlackRef, kWhiteRef, kBlackRef, kWhiteRef}});
  f = {};
  // Each 16-bit dot fills one channel's mask, so 0xF800 is red and 0xFFFF white.
  f.bits = 16, f.compression = BI_BITFIELDS, f.dots = {0xF800, 0x07E0, 0x001F, 0, 0xFFFF, 0x001F, 0x07E0, 0xF800};
  cases.push_back({"16 bits with 5-6-5 masks", f, colours});
  return cases;
}

TEST_F(BitmapWatermark, EveryDepthDrawsItsColours) {
  for (const DepthCase& c : depth_cases()) {
    SCOPED_TRACE(c.name);
    write(c.file.bytes());
    RecordingDc dc(20, 10);
    WMKINFO info = bitmap_info(1);
    // With this target, anchor 1 puts the picture at 0,0, where drawn_dots reads.
    info.wiAnchor = 1;
    WMK_Init(&info, 100);
    const RECT target{0, 0, 20, 10};
    // The 4 x 2 picture comes back unscaled and is drawn dot for dot.
    ASSERT_EQ(WMK_Draw(dc.dc(), &target, nullptr), (2u << 16) | 4u);
    EXPECT_EQ(drawn_dots(dc, 4, 2), c.expected);
    // The dots just right of and just below the picture stay white.
    EXPECT_EQ(dc.pixel(4, 0), kWhite);
    EXPECT_EQ(dc.pixel(0, 2), kWhite);
  }
}

// See-through drawing ANDs the picture with the page: its white leaves the page as it was.
TEST_F(BitmapWatermark, SeeThroughWhiteLeavesThePageAlone) {
  BitmapFile file;
  file.dots = {kWhiteDot, kWhiteDot, kBlackDot, 0x00FFFF, kWhiteDot, kWhiteDot, kBlackDot, 0x00FFFF};
  write(file.bytes());
  for (const BYTE opaque : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(opaque));
    RecordingDc dc(8, 4);
    // The page is filled grey first so see-through drawing has something to AND with.
    HBRUSH grey = CreateSolidBrush(0xC0C0C0);
    const RECT all{0, 0, 8, 4};
    FillRect(dc.dc(), &all, grey);
    DeleteObject(reinterpret_cast<HGDIOBJ>(grey));
    WMKINFO info = bitmap_info(opaque);
    info.wiAnchor = 1;
    WMK_Init(&info, 100);
    ASSERT_NE(WMK_Draw(dc.dc(), &all, nullptr), 0u);
    // White over grey: opaque drawing paints white, see-through keeps the grey.
    EXPECT_EQ(dc.pixel(0, 0), opaque != 0 ? kWhite : 0xC0C0C0u);
    EXPECT_EQ(dc.pixel(2, 1), 0u);
    EXPECT_EQ(dc.pixel(3, 0), opaque != 0 ? 0xFFFF00u : 0xC0C000u);  // cyan, or cyan AND grey
    // Column 5 lies outside the 4-wide picture and keeps its grey.
    EXPECT_EQ(dc.pixel(5, 0), 0xC0C0C0u);
  }
}

// ---- Malformed files --------------------------------------------------------------------------------

struct MalformedCase {
  const char* name;
  std::function<void(std::vector<BYTE>&)> spoil;
};

// A sound 8-bit picture of 6 x 3 with a 4-entry table: 14 + 40 + 16 + 3 rows of 8 bytes = 94.
std::vector<BYTE> sound_file() {
  BitmapFile f;
  f.width = 6;
  f.height = 3;
  f.bits = 8;
  f.colours_used = 4;
  f.palette = {kBlackDot, kRedDot, kGreenDot, kWhiteDot};
  // Every dot is index 1 of the table.
  f.dots.assign(18, 1);
  return f.bytes();
}

// Each case spoils one field of the sound file: 53 is below the 54 header bytes, height 4 asks for
// 32 row bytes where 24 exist, and 256 colours need 1024 table bytes in a 94-byte file.
const MalformedCase kMalformed[] = {
    {"empty file", [](auto& b) { b.clear(); }},
    {"shorter than the file header", [](auto& b) { b.resize(13); }},
    {"header without an info header", [](auto& b) { b.resize(14); }},
    {"wrong magic", [](auto& b) { b[1] = 'A'; }},
    {"a 12-byte core header", [](auto& b) { set32(b, 14, 12); }},
    {"a 108-byte info header", [](auto& b) { set32(b, 14, 108); }},
    {"a 124-byte info header", [](auto& b) { set32(b, 14, 124); }},
    {"file size below both headers", [](auto& b) { set32(b, 2, 53); }},
    {"file size below the file header", [](auto& b) { set32(b, 2, 10); }},
    {"file size past the file", [](auto& b) { set32(b, 2, static_cast<std::uint32_t>(b.size() + 1)); }},
    {"file size of 4 GB", [](auto& b) { set32(b, 2, 0xFFFFFFFF); }},
    {"truncated file", [](auto& b) { b.resize(b.size() - 5); }},
    {"zero width", [](auto& b) { set32(b, 18, 0); }},
    {"negative width", [](auto& b) { set32(b, 18, static_cast<std::uint32_t>(-6)); }},
    {"zero height", [](auto& b) { set32(b, 22, 0); }},
    {"the most negative height", [](auto& b) { set32(b, 22, 0x80000000u); }},
    {"rows past the block", [](auto& b) { set32(b, 22, 4); }},
    {"huge width", [](auto& b) { set32(b, 18, 0x7FFFFFFF); }},
    {"huge height", [](auto& b) { set32(b, 22, 0x7FFFFFFF); }},
    {"0 bits a dot", [](auto& b) { set16(b, 28, 0); }},
    {"3 bits a dot", [](auto& b) { set16(b, 28, 3); }},
    {"64 bits a dot", [](auto& b) { set16(b, 28, 64); }},
    {"run-length compression", [](auto& b) { set32(b, 30, 1); }},
    {"bit fields on 8 bits", [](auto& b) { set32(b, 30, BI_BITFIELDS); }},
    {"JPEG compression", [](auto& b) { set32(b, 30, 4); }},
    {"more colours than 8 bits have", [](auto& b) { set32(b, 46, 257); }},
    {"a colour table past the block", [](auto& b) { set32(b, 46, 256); }},
    {"a huge colour count", [](auto& b) { set32(b, 46, 0xFFFFFFFF); }},
};

TEST_F(BitmapWatermark, MalformedFilesDrawNothingAndLeaveNothingBehind) {
  // The sound file draws, so every refusal below is its one spoiled field.
  write(sound_file());
  {
    // Drawn in its own scope so the baseline DC is gone before the cases start.
    RecordingDc dc(40, 20);
    WMK_Init(held(bitmap_info(1)), 100);
    const RECT target{0, 0, 40, 20};
    ASSERT_EQ(WMK_Draw(dc.dc(), &target, nullptr), (3u << 16) | 6u);
  }
  for (const MalformedCase& c : kMalformed) {
    // Each spoiled file is tried in a preview with a target and in print with none.
    for (const bool print : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (print ? " in print" : " in preview"));
      std::vector<BYTE> bytes = sound_file();
      c.spoil(bytes);
      write(bytes);
      RecordingDc dc(40, 20, print ? 600 : 0);
      WMK_Init(held(bitmap_info(1)), 100);
      // Counted after WMK_Init, so only what the draw itself opens or allocates must be given
      // back.
      const std::size_t objects = winplat::testing::live_gdi_object_count();
      const std::size_t files = winplat::testing::open_file_handle_count();
      const auto blocks = winplat::testing::global_memory_counts().live_blocks;
      WMKBOX box;
      std::fill_n(&box.wbOriginX, 12, -7);
      const RECT target{0, 0, 40, 20};
      EXPECT_EQ(WMK_Draw(dc.dc(), print ? nullptr : &target, &box), 0u);
      EXPECT_EQ(winplat::testing::live_gdi_object_count(), objects);
      EXPECT_EQ(winplat::testing::open_file_handle_count(), files);
      EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, blocks);
      const auto calls = dc.take();
      EXPECT_EQ(only(calls, {"StretchDIBits"}).size(), 0u);
      // Even a refused draw ends by restoring the DC it saved.
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back().text(), "RestoreDC(1)");
      for (const LONG* v = &box.wbOriginX; v <= &box.wbOppositeY; ++v) EXPECT_EQ(*v, -7);
      // Every third dot is sampled for a blank page.
      for (int y = 0; y < 20; y += 3) {
        for (int x = 0; x < 40; x += 3) ASSERT_EQ(dc.pixel(x, y), kWhite);
      }
    }
  }
}

TEST_F(BitmapWatermark, AMissingFileOrAFailedReadOrAllocationGivesZero) {
  struct Case {
    const char* name;
    std::optional<winplat::testing::Fault> fault;
    unsigned nth;
  };
  const Case cases[] = {
      {"no such file", std::nullopt, 0},
      {"the file header's read fails", winplat::testing::Fault::ReadFile, 1},
      {"a piece of the image fails", winplat::testing::Fault::ReadFile, 3},
      {"no memory for the image", winplat::testing::Fault::GlobalAlloc, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root_.host_path_of(u"C:\\pictures\\logo.bmp"));
    // Only the fault cases put the sound file back; the first leaves it removed.
    if (c.fault) write(sound_file());
    RecordingDc dc(40, 20);
    WMK_Init(held(bitmap_info()), 100);
    const std::size_t files = winplat::testing::open_file_handle_count();
    const auto blocks = winplat::testing::global_memory_counts().live_blocks;
    // Armed only after WMK_Init has run and the counts are taken.
    if (c.fault) winplat::testing::fail_nth_call(*c.fault, c.nth);
    const RECT target{0, 0, 40, 20};
    EXPECT_EQ(WMK_Draw(dc.dc(), &target, nullptr), 0u);
    // Cleared before the counts are read again, so reading them meets no fault.
    winplat::testing::clear_faults();
    EXPECT_EQ(winplat::testing::open_file_handle_count(), files);
    EXPECT_EQ(winplat::testing::global_memory_counts().live_blocks, blocks);
  }
}

}  // namespace
