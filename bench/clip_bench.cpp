// Speed of the region converters on the clip regions a driver meets: a circle of radius 2,000
// dots and a text-shaped region of about 10,000 rectangles, each through the rectangle merger
// and the polygon builder, fed in batches of 1,800 with as many passes as the widest band
// needs; once from rectangles already in hand, once walking the clip object one rectangle per
// call as the clip build does. Beside them the platform's raster core filling the same region
// into a memory DC: the converters' cost is meant to stay a small part of drawing the clip.
#include <benchmark/benchmark.h>

#include "grfront/entry/heap.h"
#include "grfront/drawing/region_convert.h"

#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/testing/engine.h>

#include "support/regions.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kBatch = 1800;


std::vector<RECTL> rects_of(HRGN region) {
  CLIPOBJ* clip = winplat::testing::clip_for_region(region, nullptr, 1);
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  std::vector<RECTL> rects;
  ENUMRECTS one{};
  BOOL more = TRUE;
  while (more) {
    more = CLIPOBJ_bEnum(clip, sizeof one, reinterpret_cast<ULONG*>(&one));
    if (one.c == 1) rects.push_back(one.arcl[0]);
  }
  EngDeleteClip(clip);
  return rects;
}

struct Tally {
  size_t shapes = 0;
  size_t points = 0;
  std::uintptr_t handle = 0;
};

// Stands in for the clip sink: a handle for every shape, the points looked at once.
HDLCLIP count_shape(void* user_data, INT count, const DLPOINT* points) {
  auto* tally = static_cast<Tally*>(user_data);
  ++tally->shapes;
  tally->points += static_cast<size_t>(count);
  benchmark::DoNotOptimize(points[count - 1]);
  return reinterpret_cast<HDLCLIP>(++tally->handle);
}

// Feeds one batch with as many passes as it needs; the passes made.
size_t feed_batch(REGION_CONVERTER* converter, const RECTL* batch, size_t count) {
  size_t passes = 0;
  INT answer = 1;
  while (answer == 1) {
    ++passes;
    for (size_t k = 0; k < count; ++k) {
      RECTL io = batch[k];
      ConvFeed(converter, &io, 0);
    }
    RECTL io{};
    answer = ConvFeed(converter, &io, 1);
  }
  return passes;
}

void label(benchmark::State& state, size_t rects, const Tally& tally, size_t passes) {
  state.SetLabel(std::string(state.range(0) == 0 ? "circle r=2000" : "text") +
                 (state.range(1) == kConvClipRects ? ", merger" : ", polygons"));
  state.counters["rects"] = static_cast<double>(rects);
  state.counters["shapes"] = static_cast<double>(tally.shapes) / static_cast<double>(state.iterations());
  state.counters["points"] = static_cast<double>(tally.points) / static_cast<double>(state.iterations());
  state.counters["passes"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
}

class Heap {
 public:
  Heap() { GfHeapStart(kHeapVersion); }
  ~Heap() { GfHeapStop(); }
};

// The converter on rectangles in hand: the new converter, the batches, the piece list.
void BM_Convert(benchmark::State& state) {
  Heap heap;
  const HRGN region = bench::make_region(static_cast<int>(state.range(0)));
  const std::vector<RECTL> rects = rects_of(region);
  CONVERTER_SET* set = ConvSetCreate();
  Tally tally;
  size_t passes = 0;
  for (auto _ : state) {
    REGION_CONVERTER* converter =
        ConvCreate(set, count_shape, &tally, static_cast<INT>(state.range(1)), 1800, nullptr);
    for (size_t start = 0; start < rects.size(); start += kBatch) {
      passes += feed_batch(converter, rects.data() + start, std::min(kBatch, rects.size() - start));
    }
  }
  label(state, rects.size(), tally, passes);
  ConvSetFree(set);
  DeleteObject(reinterpret_cast<HGDIOBJ>(region));
}
BENCHMARK(BM_Convert)
    ->Args({0, kConvClipRects})
    ->Args({0, kConvClipPolygons})
    ->Args({1, kConvClipRects})
    ->Args({1, kConvClipPolygons})
    ->Unit(benchmark::kMillisecond);

// The whole region conversion of a complex clip: the clip object walked one rectangle per call
// into the batch buffer, each full batch converted.
void BM_ClipBuild(benchmark::State& state) {
  Heap heap;
  const HRGN region = bench::make_region(static_cast<int>(state.range(0)));
  CLIPOBJ* clip = winplat::testing::clip_for_region(region, nullptr, 1);
  CONVERTER_SET* set = ConvSetCreate();
  std::vector<RECTL> batch(kBatch);
  Tally tally;
  size_t passes = 0;
  size_t rects = 0;
  for (auto _ : state) {
    REGION_CONVERTER* converter =
        ConvCreate(set, count_shape, &tally, static_cast<INT>(state.range(1)), 1800, nullptr);
    CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    ENUMRECTS one{};
    size_t held = 0;
    rects = 0;
    BOOL more = TRUE;
    while (more) {
      more = CLIPOBJ_bEnum(clip, sizeof one, reinterpret_cast<ULONG*>(&one));
      if (one.c != 1) continue;
      batch[held++] = one.arcl[0];
      ++rects;
      if (held == kBatch) {
        passes += feed_batch(converter, batch.data(), held);
        held = 0;
      }
    }
    if (held != 0) passes += feed_batch(converter, batch.data(), held);
  }
  label(state, rects, tally, passes);
  ConvSetFree(set);
  EngDeleteClip(clip);
  DeleteObject(reinterpret_cast<HGDIOBJ>(region));
}
BENCHMARK(BM_ClipBuild)
    ->Args({0, kConvClipRects})
    ->Args({0, kConvClipPolygons})
    ->Args({1, kConvClipRects})
    ->Args({1, kConvClipPolygons})
    ->Unit(benchmark::kMillisecond);

// The raster core filling the same region into a memory DC the size of its bounds.
void BM_RasterFillRegion(benchmark::State& state) {
  const HRGN region = bench::make_region(static_cast<int>(state.range(0)));
  RECT box{};
  GetRgnBox(region, &box);
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateCompatibleBitmap(dc, box.right, box.bottom);
  SelectObject(dc, reinterpret_cast<HGDIOBJ>(bitmap));
  const HBRUSH brush = reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  for (auto _ : state) benchmark::DoNotOptimize(FillRgn(dc, region, brush));
  state.SetLabel(state.range(0) == 0 ? "circle r=2000" : "text");
  state.counters["rects"] = static_cast<double>(rects_of(region).size());
  state.counters["dots"] = static_cast<double>(box.right) * box.bottom;
  DeleteDC(dc);
  DeleteObject(reinterpret_cast<HGDIOBJ>(bitmap));
  DeleteObject(reinterpret_cast<HGDIOBJ>(region));
}
BENCHMARK(BM_RasterFillRegion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
