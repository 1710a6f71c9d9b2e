// Speed of the smoothing pre-filter on whole 600-dpi A4 pages (4,960 x 7,016 pixels of 24
// bits) of photographic and of office content, at several tolerances. As in the image path,
// each row is fetched into a row buffer and smoothed there; BM_FetchRows times the fetch
// alone, so what the filter costs is the difference.
//
// The "checksum" counter is a hash of the smoothed page, taken before the timed loop: runs
// of two builds smooth alike when their checksums agree.
#include "grback/images/smoothing.h"
#include "support/page_generator.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const bench::Page& page(bench::PageKind kind) {
  static const bench::Page photo = bench::make_page(bench::PageKind::Photo, 1);
  static const bench::Page office = bench::make_page(bench::PageKind::Office, 1);
  return kind == bench::PageKind::Photo ? photo : office;
}

// 64-bit FNV-1a over the bytes, folded to 32 bits so that a counter holds it exactly.
std::uint32_t hash_bytes(std::uint64_t& state, const BYTE* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    state = (state ^ bytes[i]) * 0x100000001B3ull;
  }
  return static_cast<std::uint32_t>(state ^ (state >> 32));
}

void BM_FetchRows(benchmark::State& state, bench::PageKind kind) {
  const bench::Page& p = page(kind);
  std::vector<BYTE> row(p.stride);
  for (auto _ : state) {
    for (int y = 0; y < p.height; ++y) {
      std::memcpy(row.data(), p.row(y), p.stride);
      benchmark::DoNotOptimize(row.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * p.height * 3 * p.width);
}

void BM_SmoothPage(benchmark::State& state, bench::PageKind kind) {
  const bench::Page& p = page(kind);
  const auto tolerance = static_cast<WORD>(state.range(0));
  const auto pixels = static_cast<WORD>(p.width);
  std::vector<BYTE> row(p.stride);

  std::uint64_t hash = 0xCBF29CE484222325ull;
  std::uint32_t checksum = 0;
  for (int y = 0; y < p.height; ++y) {
    std::memcpy(row.data(), p.row(y), p.stride);
    pdl::ImgRowSmooth(row.data(), pixels, tolerance);
    checksum = hash_bytes(hash, row.data(), 3 * p.width);
  }

  for (auto _ : state) {
    for (int y = 0; y < p.height; ++y) {
      std::memcpy(row.data(), p.row(y), p.stride);
      pdl::ImgRowSmooth(row.data(), pixels, tolerance);
      benchmark::DoNotOptimize(row.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * p.height * 3 * p.width);
  state.counters["checksum"] = checksum;
}

BENCHMARK_CAPTURE(BM_FetchRows, photo, bench::PageKind::Photo)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FetchRows, office, bench::PageKind::Office)->Unit(benchmark::kMillisecond);
// From tolerance 1 to 255, at which every pixel takes the reference until the run limit;
// small tolerances break the reference most often. (Tolerance 0 changes nothing.)
BENCHMARK_CAPTURE(BM_SmoothPage, photo, bench::PageKind::Photo)
    ->ArgName("tolerance")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(255)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SmoothPage, office, bench::PageKind::Office)
    ->ArgName("tolerance")
    ->Arg(4)
    ->Arg(16)
    ->Arg(255)
    ->Unit(benchmark::kMillisecond);

}  // namespace
