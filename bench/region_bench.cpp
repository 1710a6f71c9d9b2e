// Speed of the platform's regions as a driver meets them: a circle region of radius 2,000 dots and
// a text-shaped region of about 10,000 rectangles, each built, enumerated through a clip object
// one rectangle per call (as a driver walks a complex clip) and in batches, turned into its
// outline path, and filled by the raster core into a memory DC of the same size.
#include <benchmark/benchmark.h>

#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/testing/engine.h>

#include "support/regions.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

DWORD rect_count(HRGN region) { return (GetRegionData(region, 0, nullptr) - sizeof(RGNDATAHEADER)) / sizeof(RECT); }

void label(benchmark::State& state, HRGN region) {
  state.SetLabel(state.range(0) == 0 ? "circle r=2000" : "text");
  state.counters["rects"] = static_cast<double>(rect_count(region));
}

void BM_RegionBuild(benchmark::State& state) {
  for (auto _ : state) {
    const HRGN region = bench::make_region(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(region);
    DeleteObject(reinterpret_cast<HGDIOBJ>(region));
  }
  const HRGN region = bench::make_region(static_cast<int>(state.range(0)));
  label(state, region);
  DeleteObject(reinterpret_cast<HGDIOBJ>(region));
}
BENCHMARK(BM_RegionBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The walk a driver makes over a complex clip: CD_RIGHTDOWN, room for `rooms` rectangles a call.
void BM_ClipEnumerate(benchmark::State& state) {
  const HRGN region = bench::make_region(static_cast<int>(state.range(0)));
  const ULONG room = static_cast<ULONG>(state.range(1));
  std::vector<std::uint64_t> storage((offsetof(ENUMRECTS, arcl) + room * sizeof(RECTL)) / 8 + 1);
  const ULONG bytes = static_cast<ULONG>(offsetof(ENUMRECTS, arcl) + room * sizeof(RECTL));
  for (auto _ : state) {
    CLIPOBJ* clip = winplat::testing::clip_for_region(region, nullptr, 1);
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    ULONG total = 0;
    BOOL more = TRUE;
    while (more) {
      more = CLIPOBJ_bEnum(clip, bytes, reinterpret_cast<ULONG*>(storage.data()));
      total += reinterpret_cast<ENUMRECTS*>(storage.data())->c;
    }
    benchmark::DoNotOptimize(total);
    EngDeleteClip(clip);
  }
  label(state, region);
  DeleteObject(reinterpret_cast<HGDIOBJ>(region));
}
BENCHMARK(BM_ClipEnumerate)->Args({0, 1})->Args({1, 1})->Args({0, 100})->Args({1, 100})->Unit(benchmark::kMillisecond);

void BM_ClipOutlinePath(benchmark::State& state) {
  const HRGN region = bench::make_region(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CLIPOBJ* clip = winplat::testing::clip_for_region(region, nullptr, 1);
    PATHOBJ* path = CLIPOBJ_ppoGetPath(clip);
    benchmark::DoNotOptimize(path->cCurves);
    EngDeletePath(path);
    EngDeleteClip(clip);
  }
  label(state, region);
  DeleteObject(reinterpret_cast<HGDIOBJ>(region));
}
BENCHMARK(BM_ClipOutlinePath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The raster core filling the same region into a white memory DC the size of its bounds.
void BM_RasterFillRegion(benchmark::State& state) {
  const HRGN region = bench::make_region(static_cast<int>(state.range(0)));
  RECT box{};
  GetRgnBox(region, &box);
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateCompatibleBitmap(dc, box.right, box.bottom);
  SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
  const HBRUSH brush = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  for (auto _ : state) benchmark::DoNotOptimize(FillRgn(dc, region, brush));
  label(state, region);
  state.counters["dots"] = static_cast<double>(box.right) * box.bottom;
  DeleteDC(dc);
  DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
  DeleteObject(reinterpret_cast<HGDIOBJ>(region));
}
BENCHMARK(BM_RasterFillRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
