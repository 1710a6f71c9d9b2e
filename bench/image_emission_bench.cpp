// The driver's share of image emission: a 4,800 x 1,024 24-bit picture delivered as 128-row
// strips with batching on and off, and a patterned 1-bit page with the reduction fast path on
// and off, into a back end that takes the calls and does nothing.
#include "grfront/bitmaps/bitmap_reduce.h"
#include "grfront/bitmaps/image_emit.h"
#include "grfront/data/device_data.h"
#include "grfront/data/device_data_format.h"
#include "grfront/entry/heap.h"

#include <benchmark/benchmark.h>
#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>
#include <winplat/loader.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

unsigned long long g_calls = 0;

LONG WINAPI take_blt(DLINSTANCE*, const DLBITMAPINFO*, const BITMAPINFO*, const BYTE*, const DLBRUSH*, DLATTRIB*,
                     HDLCLIP) {
  return ++g_calls, 0;
}
LONG WINAPI take_fill(DLINSTANCE*, const DLRECT*, const DLBRUSH*, const DLATTRIB*, HDLCLIP) { return ++g_calls, 0; }

template <typename F>
FARPROC proc(F f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

struct Setup {
  DeviceData data{};
  DRIVER_CONTEXT ctx{};
  DLINSTANCE instance{};
  std::unique_ptr<PDEV> pdev = std::make_unique<PDEV>();
  Setup(DWORD switches) {
    GfHeapStart(kDriverModuleVersion);
    static FARPROC table[DL_SLOT_COUNT] = {};
    table[DL_SLOT_STRETCHBLT] = proc(take_blt);
    table[DL_SLOT_FILLRECT] = proc(take_fill);
    data.rendering_switches = switches;
    ctx.modules[kModuleSlotBackEnd].table = table;
    ctx.device_data = &data;
    pdev->back_end = &instance;
    pdev->context = &ctx;
    ReduceStateCreate(&ctx, pdev.get());
  }
  ~Setup() {
    ImageDiscardPending(&ctx, pdev.get());
    ReduceStateFree(&ctx, pdev.get());
    GfHeapStop();
  }
};

std::vector<BYTE> header(LONG width, LONG height, WORD bpp) {
  std::vector<BYTE> info(40 + (bpp == 1 ? 8 : 0), 0);
  const BITMAPINFOHEADER h{40, width, height, 1, bpp, BI_RGB, 0, 0, 0, 0, 0};
  std::memcpy(info.data(), &h, sizeof h);
  if (bpp == 1) info[40] = info[41] = info[42] = 0xFF;  // entry 0 white, entry 1 black
  return info;
}

void strips(benchmark::State& state) {
  constexpr LONG kWidth = 4800;
  constexpr WORD kStrip = 128;
  Setup s(state.range(0) != 0 ? rendering_switch::kImageBatching : 0);
  std::vector<BYTE> info = header(kWidth, kStrip, 24);
  std::vector<BYTE> bits(static_cast<size_t>(kWidth) * 3 * kStrip);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<BYTE>(i * 7);
  auto* description = reinterpret_cast<BITMAPINFO*>(info.data());
  for (auto _ : state) {
    for (LONG top = 0; top < 1024; top += kStrip) {
      DLATTRIB attrib{13, 1, 0, 0, 0xFFFFFF, 0, 0};
      const IMAGE_GEOMETRY g{0, top, kWidth, kStrip, 0, 0, kWidth, kStrip};
      ImageQueue(&s.ctx, s.pdev.get(), reinterpret_cast<ULONG_PTR>(s.pdev.get()), g, description, bits.data(),
                 0x00CC0020, nullptr, &attrib, nullptr);
    }
    ImageFlushPending(&s.ctx, s.pdev.get());
  }
  state.counters["calls"] = static_cast<double>(g_calls) / static_cast<double>(state.iterations());
  g_calls = 0;
}
BENCHMARK(strips)->Arg(0)->Arg(1)->ArgName("batching")->Unit(benchmark::kMicrosecond);

void pattern_page(benchmark::State& state) {
  constexpr LONG kSide = 2048;
  Setup s(state.range(0) != 0 ? rendering_switch::kReduceFastPath : 0);
  std::vector<BYTE> info = header(kSide, kSide, 1);
  std::vector<BYTE> bits(static_cast<size_t>(kSide / 8) * kSide);
  for (LONG y = 0; y < kSide; ++y) {
    // Rows repeat every 64 pixels across and every 64 rows down.
    for (LONG x = 0; x < kSide / 8; ++x) {
      bits[static_cast<size_t>(y * (kSide / 8) + x)] = static_cast<BYTE>((x % 8) * 31 + y % 64);
    }
  }
  auto* description = reinterpret_cast<BITMAPINFO*>(info.data());
  for (auto _ : state) {
    DLATTRIB attrib{13, 1, 0, 0, 0xFFFFFF, 0, 0};
    const IMAGE_GEOMETRY g{0, 0, kSide, kSide, 0, 0, kSide, kSide};
    ImageEmit(&s.ctx, s.pdev.get(), reinterpret_cast<ULONG_PTR>(s.pdev.get()), g, description, bits.data(),
              0x00CC0020, nullptr, &attrib, nullptr);
  }
  state.counters["calls"] = static_cast<double>(g_calls) / static_cast<double>(state.iterations());
  g_calls = 0;
}
BENCHMARK(pattern_page)->Arg(0)->Arg(1)->ArgName("fast_path")->Unit(benchmark::kMicrosecond);

}  // namespace
