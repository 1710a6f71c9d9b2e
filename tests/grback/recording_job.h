// Jobs of the recording tests: overlay recorders and page spools on a spooler printer of a
// fresh machine root, the files they write read back from the root, and a sample page that
// uses every kind of drawing call, so that a page drawn directly can be compared with the
// same page recorded and played back.
#pragma once

#include <gtest/gtest.h>
#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>
#include <winplat/spooler.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "drawing_job.h"
#include "image_job.h"
#include "qumoc/decoder.h"

namespace pdl::recording_test {

using Bytes = std::vector<BYTE>;
using drawing_test::Commands;
using Drawing = std::function<void(DLINSTANCE*)>;

constexpr char16_t kOverlayPath[] = u"C:\\forms\\form.ovl";
constexpr char16_t kWorkDir[] = u"C:\\work\\";

inline DWORD le32(const Bytes& bytes, std::size_t offset) {
  return DWORD{bytes.at(offset)} | DWORD{bytes.at(offset + 1)} << 8 | DWORD{bytes.at(offset + 2)} << 16 |
         DWORD{bytes.at(offset + 3)} << 24;
}

inline void put_le32(Bytes& bytes, std::size_t offset, DWORD v) {
  for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<BYTE>(v >> (8 * i));
}

// Every command of a stream as one line with all its fields and data, in order.
inline std::vector<std::string> listing_of(const std::vector<Commands>& bands) {
  std::vector<std::string> lines;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    for (const qumoc::Command& command : bands[b]) {
      lines.push_back(std::to_string(b) + ": " + qumoc::render_command(command));
    }
  }
  return lines;
}

// The colour conversion of the image calls: every colour component inverted, in both the
// table form (4-byte entries when the count carries 0x10000, as the recorders ask) and the
// row form.
inline LONG WINAPI invert_colours(ULONG_PTR, ULONG_PTR a1, ULONG_PTR a2, ULONG_PTR a3, ULONG_PTR) {
  if (a3 == 24) {
    // Row form: (row, pixel count, 24, mode).
    auto* row = reinterpret_cast<BYTE*>(a1);
    for (ULONG_PTR i = 0; i < 3 * a2; ++i) row[i] = static_cast<BYTE>(255 - row[i]);
    return 0;
  }
  const bool wide = (a1 & 0x10000) != 0;
  const ULONG_PTR count = a1 & 0xFFFF;
  const auto* from = reinterpret_cast<const BYTE*>(a2);
  auto* to = reinterpret_cast<BYTE*>(a3);
  for (ULONG_PTR n = 0; n < count; ++n) {
    for (int k = 0; k < 3; ++k) to[(wide ? 4 : 3) * n + k] = static_cast<BYTE>(255 - from[4 * n + k]);
    if (wide) to[4 * n + 3] = 0;
  }
  return 0;
}

class RecordingJob : public drawing_test::DrawingJob {
 protected:
  void SetUp() override {
    DrawingJob::SetUp();
    std::filesystem::create_directories(root_.host_path_of(u"C:\\forms"));
    std::filesystem::create_directories(root_.host_path_of(u"C:\\work"));
  }

  // A spooler job of its own and a handle of the kind, with no job started.
  void open(WORD kind, const char16_t* overlay_path = kOverlayPath, DWORD job_number = 0) {
    close();
    std::u16string name = kPrinterName;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer_, nullptr));
    std::u16string document = u"recording";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job_, 0u);
    DLINITINFO init{kind, 5, budgets_, printer_, job_number != 0 ? job_number : job_, kWorkDir, overlay_path};
    instance_ = DlInitialize(&init);
    ASSERT_NE(instance_, nullptr);
  }

  static DLJOBINFO job_info(const char* name = "recording") {
    return DLJOBINFO{1, 0, 0x2A, 0, 0, 1, name, 0, 0, 0, nullptr};
  }

  // Records pages with the recorder at kOverlayPath; DlJobEnd's result.
  LONG record(const std::vector<Drawing>& pages, const DLPAGEINFO& page = page_info(0)) {
    open(DL_KIND_OVERLAY);
    const DLJOBINFO job = job_info();
    EXPECT_EQ(DlJobStart(instance_, &job), DL_OK);
    for (const Drawing& draw : pages) {
      EXPECT_EQ(DlPageStart(instance_, &page), DL_OK);
      draw(instance_);
      EXPECT_EQ(DlPageEnd(instance_, nullptr), DL_OK);
    }
    return DlJobEnd(instance_, nullptr);
  }

  Bytes file_bytes(std::u16string_view path = kOverlayPath) const {
    std::ifstream in(root_.host_path_of(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void write_file(const Bytes& bytes, std::u16string_view path = kOverlayPath) const {
    std::ofstream out(root_.host_path_of(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  bool file_exists(std::u16string_view path) const { return std::filesystem::exists(root_.host_path_of(path)); }
  // The names of the files in the overlay's folder, sorted.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_.host_path_of(u"C:\\forms"))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The page drawn directly on a printer-stream context.
  std::vector<Commands> draw_directly(const Drawing& draw, const DLPAGEINFO& page = page_info(0)) {
    start(0, 0, kPoolBlockSize, &page);
    draw(instance_);
    return finish();
  }

  // The overlay at kOverlayPath played onto a page of a printer-stream context; the
  // player's result goes to *result.
  std::vector<Commands> play(const LONG* offset = nullptr, const LONG* clip = nullptr, LONG* result = nullptr,
                             const DLPAGEINFO& page = page_info(0), WORD match = 0) {
    start(0, 0, kPoolBlockSize, &page);
    const LONG played = DlPlayOverlay(instance_, &page, kOverlayPath, 1, offset, clip, match);
    if (result != nullptr) *result = played;
    return finish();
  }
};

// ---- A page with every kind of call ---------------------------------------------------------

struct SamplePage {
  image_test::Dib rgb =
      image_test::make_dib(24, 12, 9, [](int x, int y) { return DWORD(x * 20 << 16 | y * 25 << 8 | 0x40); });
  image_test::Dib grey = image_test::make_dib(
      8, 10, 6, [](int x, int y) { return DWORD((x + y) % 4); }, BI_RGB, image_test::grey_table(4), 4);
  image_test::Dib mono =
      image_test::make_dib(1, 16, 4, [](int x, int y) { return DWORD((x ^ y) & 1); }, BI_RGB, {0x000000, 0xFFFFFF});
  // 5-5-5 pixels, converted by the callback; 32-bit pixels behind bit-field masks, as given.
  image_test::Dib high = image_test::make_dib(16, 6, 5, [](int x, int y) { return DWORD(x << 10 | y << 5 | (x + y)); });
  image_test::Dib masked = image_test::make_dib(32, 5, 3, [](int x, int y) { return DWORD(x << 24 | y << 12 | 0x7F); },
                                                BI_BITFIELDS, {0xFF000000, 0x00FFF000, 0x00000FFF});
  BYTE pattern[32];
  BYTE planes_bits[2 * 8] = {0xF0, 0x0F, 0xAA, 0x55, 0x01, 0x80, 0xFF, 0x00,
                             0x3C, 0xC3, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  BYTE rgb_rows[4 * 12];
  BYTE glyph_bits[2 * 16];

  SamplePage() {
    for (int i = 0; i < 32; ++i) pattern[i] = static_cast<BYTE>(i % 3 == 0 ? 0xA5 : 0x3C);
    for (int i = 0; i < 48; ++i) rgb_rows[i] = static_cast<BYTE>(i * 7);
    for (int i = 0; i < 32; ++i) glyph_bits[i] = static_cast<BYTE>(i % 2 == 0 ? 0x7E : 0x18);
  }

  static DLTEXTINFO text() {
    DLTEXTINFO info{};
    info.wFontKind = DL_FONT_BY_FACE;
    info.wHeight = 24;
    info.wWidth = 12;
    info.wWeight = 400;
    std::memcpy(info.szFaceName, "Serif", 6);
    return info;
  }

  DLFONTGLYPH glyph(WORD code) const {
    const DLTEXTINFO info = text();
    DLFONTGLYPH g{};
    g.wFontKind = info.wFontKind;
    g.wWeight = info.wWeight;
    g.wHeight = info.wHeight;
    g.wWidth = info.wWidth;
    std::memcpy(g.szFaceName, info.szFaceName, sizeof g.szFaceName);
    g.wCode = code;
    g.sAscent = 12;
    g.wCellWidth = 14;
    g.wCellHeight = 24;
    g.wBitmapWidth = 16;
    g.wBitmapHeight = 16;
    g.pBitmap = glyph_bits;
    return g;
  }

  // Draws the page on any handle; the clip handles come from the handle itself.
  void draw(DLINSTANCE* h) {
    DLATTRIB attrib = drawing_test::kCopy;
    const DLPEN pen{0, 0, 0, 3, 0, 0, 0x0A00, 0xFFFFFFFF, 0x00204080};
    const DLBRUSH solid{0, 0, 0, 0, 0x0000FF00, 0x00FFFFFF, 1, 0, nullptr};
    const DLBRUSH hatch{2, 3, 5, 0, 0x000000FF, 0x00FFFFFF, 1, 16, pattern};

    const DLRECT clip_rect{20, 20, 300, 400};
    const HDLCLIP box = DlClipPath(h, 1, 2, reinterpret_cast<const DLPOINT*>(&clip_rect), nullptr);
    const DLPOINT triangle[3] = {{10, 10}, {460, 30}, {200, 600}};
    const HDLCLIP poly = DlClipPath(h, 2, 3, triangle, nullptr);
    const DLPOINT curve[4] = {{30, 30}, {200, 10}, {300, 300}, {40, 500}};
    const BYTE curve_types[4] = {1, 1, 1, 0};
    const HDLCLIP curved = DlClipPath(h, 3, 4, curve, curve_types);
    // Text and images that the player finds without a clip get one of their own bounds, so
    // the page gives them one from the start.
    const DLRECT whole{0, 0, 480, 640};
    const HDLCLIP page = DlClipPath(h, 1, 2, reinterpret_cast<const DLPOINT*>(&whole), nullptr);

    DLFONTGLYPH a = glyph('A');
    DLFONTGLYPH b = glyph('B');
    DlFontCache(h, &a);
    DlFontCache(h, &b);
    const DLTEXTINFO info = text();
    const DLRECT text_bounds{40, 40, 100, 70};
    DlStringOut(h, 40, 60, &text_bounds, box, reinterpret_cast<const BYTE*>("ABBA"), 4, &info, &attrib);
    DlCharOut(h, 120, 60, &text_bounds, poly, 'B', &info, &attrib);

    const DLRECT framed{50, 80, 150, 160};
    DlRectangle(h, &framed, &pen, &solid, &attrib, box);
    const DLRECT filled{200, 80, 260, 120};
    DlRectangle(h, &filled, nullptr, &hatch, &attrib, nullptr);
    const DLPOINT line[3] = {{10, 200}, {300, 220}, {100, 300}};
    DlPolyline(h, 3, line, &pen, &attrib, nullptr);
    const DLPOINT shape[4] = {{60, 320}, {160, 330}, {150, 420}, {70, 400}};
    DlPolygon(h, 4, shape, &pen, &hatch, &attrib, curved, 1);
    const DLPOINT bezier[4] = {{200, 320}, {260, 300}, {300, 420}, {380, 380}};
    const BYTE bezier_types[4] = {1, 1, 1, 0};
    DlPolyBezier(h, 4, bezier, &pen, nullptr, &attrib, nullptr, bezier_types, 0);
    const DLRECT fill{300, 20, 420, 90};
    DlFillRect(h, &fill, &hatch, &attrib, poly);

    DLRECT span_bounds{20, 440, 300, 470};
    DlBeginNscan(h, nullptr, &solid, &attrib, &span_bounds);
    const LONG row1[6] = {0, 445, 30, 60, 90, 95};
    const LONG row2[4] = {0, 446, 25, 250};
    DlScanline(h, 3, row1, 0);
    DlScanline(h, 2, row2, 0);
    DlEndNscan(h);
    DlPixel(h, 470, 630, &attrib);

    DLBITMAPINFO bits{};
    bits.pfnRowCallback = invert_colours;
    bits.dwRop = 0x00CC0020;
    bits.dwSrcWidth = 12;
    bits.dwSrcHeight = 9;
    bits.lDstX = 320;
    bits.lDstY = 480;
    bits.dwDstWidth = 12;
    bits.dwDstHeight = 9;
    DlStretchBlt(h, &bits, rgb.info(), rgb.bits.data(), nullptr, &attrib, page);
    bits.dwSrcWidth = 10;
    bits.dwSrcHeight = 6;
    bits.lDstY = 500;
    bits.dwDstWidth = 20;
    bits.dwDstHeight = 12;
    DlStretchBlt(h, &bits, grey.info(), grey.bits.data(), nullptr, &attrib, page);
    bits.dwSrcWidth = 16;
    bits.dwSrcHeight = 4;
    bits.lDstY = 530;
    bits.dwDstWidth = 8;
    bits.dwDstHeight = 2;
    bits.wScaleNumerator = 1;
    bits.wScaleDenominator = 2;
    DlStretchBlt(h, &bits, mono.info(), mono.bits.data(), nullptr, &attrib, page);

    bits.wScaleNumerator = 0;
    bits.wScaleDenominator = 0;
    bits.dwSrcWidth = bits.dwDstWidth = 6;
    bits.dwSrcHeight = bits.dwDstHeight = 5;
    bits.lDstX = 20;
    bits.lDstY = 600;
    DlStretchBlt(h, &bits, high.info(), high.bits.data(), nullptr, &attrib, page);
    bits.pfnRowCallback = nullptr;
    bits.dwSrcWidth = bits.dwDstWidth = 5;
    bits.dwSrcHeight = bits.dwDstHeight = 3;
    bits.lDstX = 60;
    DlStretchBlt(h, &bits, masked.info(), masked.bits.data(), nullptr, &attrib, page);

    DLBITMAPINFO blt{};
    blt.dwRop = 0x00CC0020;
    blt.dwSrcWidth = 16;
    blt.dwSrcHeight = 8;
    blt.lDstX = 400;
    blt.lDstY = 560;
    const DLSRCBITMAP one_bit{0, 16, 8, 2, 1, 1, planes_bits};
    DlBitBltEx(h, &blt, &one_bit, nullptr, &attrib, page);
    blt.pfnRowCallback = invert_colours;
    blt.dwSrcWidth = 4;
    blt.dwSrcHeight = 4;
    blt.lDstY = 580;
    const DLSRCBITMAP colour{0, 4, 4, 12, 1, 24, rgb_rows};
    DlBitBltEx(h, &blt, &colour, nullptr, &attrib, page);
  }
};

}  // namespace pdl::recording_test
