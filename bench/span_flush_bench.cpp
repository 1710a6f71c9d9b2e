// The span accumulator's flush of 7,500 thin fills (the spans of a disc, one per row), by the
// converter route of upright pages and the direct route of turned pages, into a back end that
// takes the calls and does nothing; beside it, the platform's raster core filling the same
// spans into a memory DC, the work the printer-side drawing stands for.
#include "grfront/data/device_data.h"
#include "grfront/entry/heap.h"
#include "grfront/drawing/render_layer.h"
#include "grfront/drawing/span_output.h"
#include "grfront/drawing/vector_emit.h"

#include <benchmark/benchmark.h>
#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>
#include <winplat/loader.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// One span per row, so each round emits 7,500 one-row fills.
constexpr LONG kRows = 7500;
constexpr LONG kRadius = 500;  // the disc is squeezed into 7,500 rows and 1,000 columns

// Counts every call the stub back end takes; it is reset just before the timed loop and averaged
// per round afterwards.
unsigned long long g_calls = 0;

// Each stub only counts its call and reports 0, so back-end cost drops out of the timing.
LONG WINAPI take_fill(DLINSTANCE*, const DLRECT*, const DLBRUSH*, const DLATTRIB*, HDLCLIP) { return ++g_calls, 0; }
LONG WINAPI take_rect(DLINSTANCE*, const DLRECT*, const DLPEN*, const DLBRUSH*, const DLATTRIB*, HDLCLIP) {
  return ++g_calls, 0;
}
LONG WINAPI take_polygon(DLINSTANCE*, WORD, const DLPOINT*, const DLPEN*, const DLBRUSH*, const DLATTRIB*, HDLCLIP,
                         WORD) {
  return ++g_calls, 0;
}
LONG WINAPI take_begin(DLINSTANCE*, const DLPEN*, const DLBRUSH*, const DLATTRIB*, DLRECT*) { return ++g_calls, 0; }
LONG WINAPI take_scan(DLINSTANCE*, WORD, const LONG*, DWORD) { return ++g_calls, 0; }
LONG WINAPI take_end(DLINSTANCE*) { return ++g_calls, 0; }

// Slot tables hold FARPROC, so each stub's typed pointer goes through a plain function pointer
// first.
template <typename F>
FARPROC proc(F f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

struct Span {
  LONG left, right;
};
std::vector<Span> disc() {
  std::vector<Span> spans;
  for (LONG y = 0; y < kRows; ++y) {
    // t maps the centre of row y into (-1, 1), and max keeps the root's argument from going
    // negative. For y = 0: t ≈ -0.99987, half = 8, span {492, 509}. For y = 3749: half truncates
    // to 499, span {1, 1000}.
    const double t = (static_cast<double>(y) + 0.5) / kRows * 2.0 - 1.0;
    const LONG half = static_cast<LONG>(kRadius * std::sqrt(std::max(0.0, 1.0 - t * t)));
    spans.push_back({kRadius - half, kRadius + half + 1});
  }
  return spans;
}

void flush(benchmark::State& state, SHORT rotation) {
  GfHeapStart(kDriverModuleVersion);
  // The table is static and its six slots are written again on every call; every other slot stays
  // null.
  static FARPROC table[DL_SLOT_COUNT] = {};
  table[DL_SLOT_FILLRECT] = proc(take_fill);
  table[DL_SLOT_RECTANGLE] = proc(take_rect);
  table[DL_SLOT_POLYGON] = proc(take_polygon);
  table[DL_SLOT_BEGINNSCAN] = proc(take_begin);
  table[DL_SLOT_SCANLINE] = proc(take_scan);
  table[DL_SLOT_ENDNSCAN] = proc(take_end);
  DeviceData data{};
  data.rendering_switches = kSwitchDirectSpans;
  DRIVER_CONTEXT ctx{};
  ctx.modules[kModuleSlotBackEnd].table = table;
  ctx.device_data = &data;
  DLINSTANCE instance{};
  auto pdev = std::make_unique<PDEV>();
  pdev->back_end = &instance;
  pdev->context = &ctx;
  pdev->path_point_limit = 1800;
  pdev->band_width = 512;
  // Rotation 0 takes the converter route and 90 the direct route.
  pdev->page.sRotation = rotation;
  RenderInit(&ctx, pdev.get());
  const std::vector<Span> spans = disc();
  const DLBRUSH brush{0, 0, 0, 0, 0, 0xFFFFFF, 0, 0, nullptr};
  const DLATTRIB attrib{13, 1, 0, 0, 0xFFFFFF, 0, 0};
  // Reset after RenderInit, so only the timed rounds' calls are counted.
  g_calls = 0;
  for (auto _ : state) {
    for (LONG y = 0; y < kRows; ++y) {
      const RECTL r = {spans[static_cast<size_t>(y)].left, y, spans[static_cast<size_t>(y)].right, y + 1};
      EmitRectangleLoop(&ctx, pdev.get(), 2, &r, nullptr, &brush, &attrib, nullptr);
    }
    // Closing the open span object in each round makes each round's spans reach the back end
    // within that round.
    SpanCloseOpen(&ctx);
  }
  state.counters["back_end_calls"] = benchmark::Counter(static_cast<double>(g_calls) / state.iterations());
  state.SetItemsProcessed(state.iterations() * kRows);
  RenderTerm(&ctx, pdev.get());
  GfHeapStop();
}

void BM_SpanFlushConverterRoute(benchmark::State& state) { flush(state, 0); }
void BM_SpanFlushDirectRoute(benchmark::State& state) { flush(state, 90); }

// The raster core filling the same 7,500 spans.
void BM_RasterCoreSameSpans(benchmark::State& state) {
  const HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  // 1,002 columns cover the widest span's right edge of at most 1,001. The negative height makes
  // the DIB top-down, so row y is the y-th row from the top as in the spans.
  info.bmiHeader = {40, 2 * kRadius + 2, -kRows, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
  const HBRUSH black = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const std::vector<Span> spans = disc();
  for (auto _ : state) {
    for (LONG y = 0; y < kRows; ++y) {
      const RECT r = {spans[static_cast<size_t>(y)].left, y, spans[static_cast<size_t>(y)].right, y + 1};
      FillRect(dc, &r, black);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  // The DC goes first, since the bitmap is still selected into it.
  DeleteDC(dc);
  DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
}

BENCHMARK(BM_SpanFlushConverterRoute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpanFlushDirectRoute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RasterCoreSameSpans)->Unit(benchmark::kMicrosecond);

}  // namespace
