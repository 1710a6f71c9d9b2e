// Speed of the image row pipeline: every device row of a band-high strip of an A4 page at
// 600 dpi (4,960 pixels wide, 128 rows) fetched and converted, at 1, 8, 16, 24 and 32 bits,
// on an unturned page and on one turned by 90 and 180 degrees, and through the resampling
// of the reduce path; and the block codec's row pairs of a 24-bit strip on a turned page,
// fetched one row at a time or as pairs. Reported in pixels per second.
#include "grback/images/pixel_fetch.h"
#include "grback/memory/pool.h"

#include <benchmark/benchmark.h>
#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>

#include <cstring>
#include <random>
#include <vector>

namespace pdl {
namespace {

constexpr DWORD kWidth = 4960;
constexpr DWORD kRows = 128;

struct Bitmap {
  std::vector<BYTE> info;
  std::vector<BYTE> bits;
};

Bitmap make_bitmap(WORD depth) {
  Bitmap b;
  const DWORD entries = depth <= 8 ? DWORD{1} << depth : 0;
  b.info.assign(sizeof(BITMAPINFOHEADER) + 4 * entries, 0);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = kWidth;
  h.biHeight = kRows;
  h.biPlanes = 1;
  h.biBitCount = depth;
  std::memcpy(b.info.data(), &h, sizeof h);
  for (DWORD n = 0; n < entries; ++n) b.info[sizeof h + 4 * n] = static_cast<BYTE>(n);
  b.bits.resize(std::size_t{(depth * kWidth + 31) / 32 * 4} * kRows);
  std::mt19937 rng(42);
  for (BYTE& v : b.bits) v = static_cast<BYTE>(rng());
  return b;
}

int g_pool_owner = 0;

// A request for the whole bitmap under `call`, which the caller keeps alive with it.
ConverterRequest request_for(const Bitmap& b, DLBITMAPINFO& call, WORD orientation, PoolKey pool) {
  call = DLBITMAPINFO{};
  call.dwSrcWidth = kWidth;
  call.dwSrcHeight = kRows;
  ConverterRequest rq;
  rq.info = reinterpret_cast<const BITMAPINFO*>(b.info.data());
  rq.info_size = b.info.size();
  rq.bits = b.bits.data();
  rq.bits_size = b.bits.size();
  rq.call = &call;
  rq.orientation = orientation;
  rq.pool = pool;
  return rq;
}

// Sets the converter up; a failure skips the benchmark and gives its pool back.
bool set_up(Converter& cv, const ConverterRequest& rq, benchmark::State& state) {
  if (converter_setup(cv, rq) == ConvertResult::Ok) return true;
  state.SkipWithError("set-up failed");
  pool_release(rq.pool);
  return false;
}

// range(0): depth; range(1): orientation index; range(2): 1 for the reduce path to two thirds.
void BM_FetchStrip(benchmark::State& state) {
  const auto depth = static_cast<WORD>(state.range(0));
  const auto orientation = static_cast<WORD>(state.range(1));
  const bool reduce = state.range(2) != 0;
  const Bitmap b = make_bitmap(depth);
  pool_reset_for_tests();
  const auto key = reinterpret_cast<PoolKey>(&g_pool_owner);
  pool_register(key, 0, 0);

  DLBITMAPINFO call;
  ConverterRequest rq = request_for(b, call, orientation, key);
  if (reduce) {
    const bool turned = orientation % 2 != 0;
    rq.reduce = true;
    rq.resampled = turned ? ImageSize{kRows * 2 / 3, kWidth * 2 / 3} : ImageSize{kWidth * 2 / 3, kRows * 2 / 3};
  }
  Converter cv;
  if (!set_up(cv, rq, state)) return;
  const ImageRect d = cv.device_source;
  for (auto _ : state) {
    for (DWORD k = 0; k < d.height; ++k) {
      benchmark::DoNotOptimize(converter_fetch_row(cv, d.y + static_cast<LONG>(k), d.x, d.width));
    }
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * d.width * d.height, benchmark::Counter::kIsRate);
  converter_release(cv);
  pool_release(key);
}

// range(0): 1 to fetch the block codec's rows as pairs, 0 one by one; a 24-bit strip on a
// page turned by 90 degrees (each device row walks down a column of the bitmap).
void BM_FetchPairs(benchmark::State& state) {
  const bool pairs = state.range(0) != 0;
  const Bitmap b = make_bitmap(24);
  pool_reset_for_tests();
  const auto key = reinterpret_cast<PoolKey>(&g_pool_owner);
  pool_register(key, 0, 0);
  DLBITMAPINFO call;
  ConverterRequest rq = request_for(b, call, 1, key);
  rq.sink = RowSink::BlockCodec;
  Converter cv;
  if (!set_up(cv, rq, state)) return;
  const ImageRect d = cv.device_source;
  for (auto _ : state) {
    for (DWORD k = 0; k + 1 < d.height; k += 2) {
      const LONG row = d.y + static_cast<LONG>(k);
      if (pairs) {
        benchmark::DoNotOptimize(converter_fetch_pair(cv, row, d.x, d.width));
      } else {
        benchmark::DoNotOptimize(converter_fetch_row(cv, row, d.x, d.width, 0));
        benchmark::DoNotOptimize(converter_fetch_row(cv, row + 1, d.x, d.width, 1));
      }
    }
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * d.width * (d.height / 2 * 2),
                                                  benchmark::Counter::kIsRate);
  converter_release(cv);
  pool_release(key);
}

BENCHMARK(BM_FetchPairs)->ArgName("pairs")->Arg(0)->Arg(1);

BENCHMARK(BM_FetchStrip)
    ->ArgNames({"bits", "turn", "reduce"})
    ->ArgsProduct({{1, 8, 16, 24, 32}, {0, 1, 2}, {0}})
    ->Args({24, 0, 1})
    ->Args({24, 1, 1})
    ->Args({8, 0, 1});

}  // namespace
}  // namespace pdl
