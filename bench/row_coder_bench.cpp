// Speed of the row coders and the smoothing pre-filter on full page-width rows: 4,960
// pixels (A4 at 600 dpi) and 9,921 pixels (A4 at 1200 dpi), 24 bits per pixel.
#include "row_coder.h"
#include "smoothing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace pdl {
namespace {

enum Content { kPhoto = 0, kFlat = 1, kNoise = 2, kWorst = 3 };

// A row of `pixels` 3-byte pixels, padded to a multiple of 4 bytes. Photo content is a
// gentle gradient with small noise, which smoothing flattens; flat content is large areas
// of one colour and white (zero after inversion) gaps.
std::vector<BYTE> make_row(std::size_t pixels, int content) {
  std::vector<BYTE> row((3 * pixels + 3) & ~std::size_t{3}, 0);
  std::mt19937 rng(1234);
  for (std::size_t i = 0; i < 3 * pixels; ++i) {
    switch (content) {
      case kPhoto:
        row[i] = static_cast<BYTE>(80 + (i / 3) * 96 / pixels + rng() % 5);
        break;
      case kFlat:
        row[i] = (i / 600) % 2 == 0 ? 0 : static_cast<BYTE>(0x40 + (i % 3));
        break;
      case kNoise:
        row[i] = static_cast<BYTE>(rng());
        break;
      default:
        row[i] = i % 9 == 8 ? 0 : static_cast<BYTE>(i % 9 + 1);
        break;
    }
  }
  return row;
}

void BM_ImgRowEncode(benchmark::State& state) {
  const auto pixels = static_cast<std::size_t>(state.range(0));
  const std::vector<BYTE> row = make_row(pixels, static_cast<int>(state.range(1)));
  const WORD length = static_cast<WORD>(row.size());
  std::vector<BYTE> out(row_code_bound(length));
  DWORD n = 0;
  for (auto _ : state) {
    n = ImgRowEncode(row.data(), length, out.data());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
  state.counters["code_bytes"] = n;
}

void BM_ImgRowEncodePlanar(benchmark::State& state) {
  const auto pixels = static_cast<WORD>(state.range(0));
  const std::vector<BYTE> row = make_row(pixels, static_cast<int>(state.range(1)));
  std::vector<BYTE> scratch(planar_row_length(pixels));
  std::vector<BYTE> out(planar_row_code_bound(pixels));
  DWORD n = 0;
  for (auto _ : state) {
    n = ImgRowEncodePlanar(row.data(), pixels, out.data(), scratch.data());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3 * pixels);
  state.counters["code_bytes"] = n;
}

void BM_ImgRowSmooth(benchmark::State& state) {
  const auto pixels = static_cast<WORD>(state.range(0));
  const std::vector<BYTE> source = make_row(pixels, kPhoto);
  std::vector<BYTE> row = source;
  // The filter works in place, so each pass starts from a fresh copy (counted in the time:
  // a copy of a row costs little beside the filter).
  for (auto _ : state) {
    std::copy(source.begin(), source.end(), row.begin());
    ImgRowSmooth(row.data(), pixels, 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 3 * pixels);
}

void row_arguments(benchmark::internal::Benchmark* bench) {
  for (const int pixels : {4960, 9921}) {
    for (const int content : {kPhoto, kFlat, kNoise, kWorst}) {
      bench->Args({pixels, content});
    }
  }
}

BENCHMARK(BM_ImgRowEncode)->Apply(row_arguments);
BENCHMARK(BM_ImgRowEncodePlanar)->Apply(row_arguments);
BENCHMARK(BM_ImgRowSmooth)->Arg(4960)->Arg(9921);

}  // namespace
}  // namespace pdl
