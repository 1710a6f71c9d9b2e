// Speed of the memory pools: allocation and free in a page-like pattern, and releasing a
// pool of many small allocations in one step.
#include "pool.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr pdl::PoolKey kKey = 0xBE7C;

// Sizes of page objects: mostly small records, now and then a larger data block.
std::vector<DWORD> request_sizes(size_t count) {
  std::mt19937 random(42);
  std::vector<DWORD> sizes(count);
  for (DWORD& n : sizes) {
    n = random() % 16 == 0 ? 1024 + random() % 8192 : 16 + random() % 112;
  }
  return sizes;
}

void BM_AllocateThenRelease(benchmark::State& state) {
  pdl::pool_reset_for_tests();
  const std::vector<DWORD> sizes = request_sizes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    pdl::pool_register(kKey, 0, 0);
    for (DWORD n : sizes) {
      benchmark::DoNotOptimize(pdl::pool_allocate(kKey, n));
    }
    pdl::pool_release(kKey);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  pdl::pool_reset_for_tests();
}
BENCHMARK(BM_AllocateThenRelease)->Arg(1000)->Arg(20000);

// Frees every other allocation, then allocates again into the holes: the free lists are
// long and fragmented, which is where first fit and coalescing cost the most.
void BM_FragmentedAllocateFree(benchmark::State& state) {
  pdl::pool_reset_for_tests();
  const std::vector<DWORD> sizes = request_sizes(static_cast<size_t>(state.range(0)));
  std::vector<void*> pointers(sizes.size());
  pdl::pool_register(kKey, 0, 0);
  for (auto _ : state) {
    for (size_t i = 0; i < sizes.size(); ++i) {
      pointers[i] = pdl::pool_allocate(kKey, sizes[i]);
    }
    for (size_t i = 0; i < sizes.size(); i += 2) {
      pdl::pool_free(pointers[i]);
    }
    for (size_t i = 0; i < sizes.size(); i += 2) {
      pointers[i] = pdl::pool_allocate(kKey, sizes[i]);
    }
    for (void* p : pointers) {
      pdl::pool_free(p);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 3);
  pdl::pool_reset_for_tests();
}
BENCHMARK(BM_FragmentedAllocateFree)->Arg(1000)->Arg(5000);

}  // namespace
