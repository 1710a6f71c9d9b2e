// Speed of the watermark renderer on a full page: a text watermark at 45 degrees drawn across
// an A4 page at 600 dpi (4,960 x 7,016 dots) on a memory DC, in the preview's form (the letters
// filled once) and in print mode's form (a page-wide XOR rectangle, the letters masked with the
// pattern, the XOR rectangle again), beside the raster core's plain fill of the same box.
#include <benchmark/benchmark.h>

#include "watermark/wmdraw.h"

#include <winplat/gdi.h>
#include <winplat/kernel.h>
#include <winplat/testing/gdi_journal.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr int kPageWidth = 4960;
constexpr int kPageHeight = 7016;
constexpr int kDpi = 600;

// A white page-sized memory DC that answers as a 600-dpi page.
class Page {
 public:
  Page() {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, kPageWidth, kPageHeight);
    old_ = SelectObject(dc_, reinterpret_cast<HGDIOBJ>(bitmap_));
    winplat::testing::set_page_caps(dc_, kPageWidth, kPageHeight, kDpi);
  }
  ~Page() {
    winplat::testing::set_page_caps(dc_, 0, 0, 0);
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap_));
  }
  HDC dc() const { return dc_; }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// "CONFIDENTIAL" in bold Arial at 150 points, turned 45 degrees: its box spans the page's width.
WMKINFO page_watermark(BYTE frame) {
  WMKINFO info;
  std::memset(&info, 0, sizeof info);
  info.wiOn = 1;
  info.wiAngle = 45;
  info.wiSize = 150;
  info.wiStyle = 1;
  info.wiColor = 0x808080;
  info.wiFrame = frame;
  const std::u16string_view face = u"Arial", text = u"CONFIDENTIAL";
  std::copy(face.begin(), face.end(), info.wiFont.lfFaceName);
  std::copy(text.begin(), text.end(), info.wiText);
  return info;
}

const RECT kWholePage{0, 0, kPageWidth, kPageHeight};

void report_box(benchmark::State& state, DWORD size) {
  state.counters["box_w"] = LOWORD(size);
  state.counters["box_h"] = HIWORD(size);
  state.counters["box_Mdots"] = LOWORD(size) * static_cast<double>(HIWORD(size)) / 1e6;
}

// Arg 0: the preview's drawing (target = the page); 1: print mode.
void BM_TextWatermarkPage(benchmark::State& state) {
  Page page;
  const WMKINFO info = page_watermark(WMK_FRAME_NONE);
  WMK_Init(&info, kDpi);
  const bool print = state.range(0) == 1;
  DWORD size = 0;
  for (auto _ : state) {
    size = WMK_Draw(page.dc(), print ? nullptr : &kWholePage, nullptr);
    benchmark::DoNotOptimize(size);
  }
  state.SetLabel(print ? "print: XOR, masked letters, XOR" : "preview: letters filled");
  report_box(state, size);
}
BENCHMARK(BM_TextWatermarkPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The outline form, as the page preview shows a 45-degree outlined watermark.
void BM_OutlinedWatermarkPage(benchmark::State& state) {
  Page page;
  const WMKINFO info = page_watermark(WMK_FRAME_OUTLINE);
  WMK_Init(&info, kDpi);
  DWORD size = 0;
  for (auto _ : state) {
    size = WMK_Draw(page.dc(), &kWholePage, nullptr);
    benchmark::DoNotOptimize(size);
  }
  report_box(state, size);
}
BENCHMARK(BM_OutlinedWatermarkPage)->Unit(benchmark::kMillisecond);

// The raster core's plain fill of the watermark's drawn box: one solid rectangle.
void BM_PlainFillOfTheBox(benchmark::State& state) {
  Page page;
  const WMKINFO info = page_watermark(WMK_FRAME_NONE);
  WMK_Init(&info, kDpi);
  const DWORD size = WMK_Draw(page.dc(), nullptr, nullptr);
  const RECT box{0, 0, std::min<LONG>(LOWORD(size), kPageWidth), std::min<LONG>(HIWORD(size), kPageHeight)};
  HBRUSH brush = CreateSolidBrush(0x808080);
  for (auto _ : state) benchmark::DoNotOptimize(FillRect(page.dc(), &box, brush));
  DeleteObject(reinterpret_cast<HGDIOBJ>(brush));
  report_box(state, size);
}
BENCHMARK(BM_PlainFillOfTheBox)->Unit(benchmark::kMillisecond);

}  // namespace
