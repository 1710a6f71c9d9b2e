// Speed of the colour row callback over a 600-dpi A4 photographic page (4,960 x 7,016
// pixels), as the back end calls it once per fetched row: at neutral settings, and with the
// job's brightness, contrast, saturation and balance adjusted. Each row is first copied from
// the untouched page into the work row, as the back end fetches it; the plain copy of the same
// rows is the anchor. The caches are emptied once per page (a document per page).
//
// Counters: Mpx/s, and cache_hits, the share of pixels answered by the image cache. Misses
// are counted by a matcher on the system path that declines every colour, so the colours
// leave as adjusted; its call costs a few nanoseconds per miss.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "grfront/colour/colour_adjust.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/pdev.h"
#include "support/page_generator.h"

namespace {

const bench::Page& photo() {
  static const bench::Page page = bench::make_page(bench::PageKind::Photo, 1);
  return page;
}

long long g_misses = 0;
INT WINAPI count_and_decline(void*, DWORD, DWORD*) {
  ++g_misses;
  return 0;
}

struct ColourPdev {
  ColourPdev(bool adjusted) {
    static const bool heap = GfHeapStart(0x05000101) == 1;
    (void)heap;
    pdev = std::make_unique<PDEV>();
    pdev->context = &context;
    context.device_data = &data;
    JOB_SETTINGS& job = pdev->job;
    job.color = 2;
    job.brightness = adjusted ? 60 : 50;
    job.contrast = adjusted ? 55 : 50;
    job.saturation = adjusted ? 60 : 50;
    job.intensity[0] = adjusted ? 52 : 50;
    job.intensity[1] = 50;
    job.intensity[2] = adjusted ? 47 : 50;
    pdev->icm_method = 3;
    pdev->color.matching.system = {count_and_decline, nullptr};
    ColorStateInit(&context, pdev.get());
    pdev->color.processing = 1;
  }
  ~ColourPdev() { ColorStateFree(&context, pdev.get()); }

  DeviceData data{};
  DRIVER_CONTEXT context{};
  std::unique_ptr<PDEV> pdev;
};

void run_callback(benchmark::State& state, bool adjusted) {
  const bench::Page& page = photo();
  ColourPdev colour(adjusted);
  std::vector<BYTE> row(page.stride);
  long long pixels = 0;
  g_misses = 0;
  for (auto _ : state) {
    ColorStateReset(&colour.context, colour.pdev.get());
    for (int y = 0; y < page.height; ++y) {
      std::memcpy(row.data(), page.row(y), page.stride);
      ColorRowCallback(reinterpret_cast<ULONG_PTR>(colour.pdev.get()), reinterpret_cast<ULONG_PTR>(row.data()),
                       static_cast<ULONG_PTR>(page.width), 24, 0);
      benchmark::DoNotOptimize(row.data());
    }
    pixels += static_cast<long long>(page.width) * page.height;
  }
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
  state.counters["cache_hits"] = 1.0 - static_cast<double>(g_misses) / static_cast<double>(pixels);
}

void BM_RowCallbackNeutral(benchmark::State& state) { run_callback(state, false); }
void BM_RowCallbackAdjusted(benchmark::State& state) { run_callback(state, true); }

// The anchor: the same rows copied into the work row, and nothing else.
void BM_RowCopyOnly(benchmark::State& state) {
  const bench::Page& page = photo();
  std::vector<BYTE> row(page.stride);
  long long pixels = 0;
  for (auto _ : state) {
    for (int y = 0; y < page.height; ++y) {
      std::memcpy(row.data(), page.row(y), page.stride);
      benchmark::DoNotOptimize(row.data());
      benchmark::ClobberMemory();
    }
    pixels += static_cast<long long>(page.width) * page.height;
  }
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RowCopyOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowCallbackNeutral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowCallbackAdjusted)->Unit(benchmark::kMillisecond);

}  // namespace
