// Speed of the memory pools: releasing a pool of many small allocations in one step, a page
// of small objects with scratch buffers given back between them, and fragmented patterns
// at 1,000, 5,000 and 50,000 live allocations, each beside glibc malloc and free doing the
// same in the same iterations.
#include "grback/memory/pool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr pdl::PoolKey kKey = 0xBE7C;

// Sizes of page objects: mostly small records, now and then a larger data block.
std::vector<DWORD> request_sizes(size_t count, unsigned seed = 42) {
  std::mt19937 random(seed);
  std::vector<DWORD> sizes(count);
  for (DWORD& n : sizes) {
    n = random() % 16 == 0 ? 1024 + random() % 8192 : 16 + random() % 112;
  }
  return sizes;
}

// The pools and glibc behind one face, so that both run the very same pattern.
struct Pools {
  static void start() {
    pdl::pool_reset_for_tests();
    pdl::pool_register(kKey, 0, 0);
  }
  static void finish() { pdl::pool_reset_for_tests(); }
  static void* allocate(DWORD n) { return pdl::pool_allocate(kKey, n); }
  static void free(void* p) { pdl::pool_free(p); }
};

struct Glibc {
  static void start() {}
  static void finish() {}
  static void* allocate(DWORD n) { return std::malloc(n); }
  static void free(void* p) { std::free(p); }
};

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

// A page being built: small page objects one after another, and every 40 objects a
// scratch buffer of 20 KB (an image strip's code buffer) taken and given back, as the page
// store does; then the pool is released. Most requests are served from the end of a block,
// and every scratch buffer comes back into it.
void BM_PageObjectsWithScratch(benchmark::State& state) {
  pdl::pool_reset_for_tests();
  const auto count = static_cast<size_t>(state.range(0));
  std::mt19937 random(3);
  std::vector<DWORD> sizes(count);
  for (DWORD& n : sizes) {
    n = 16 + random() % 112;
  }
  for (auto _ : state) {
    pdl::pool_register(kKey, 0, 0);
    for (size_t i = 0; i < count; ++i) {
      benchmark::DoNotOptimize(pdl::pool_allocate(kKey, sizes[i]));
      if (i % 40 == 0) {
        void* scratch = pdl::pool_allocate(kKey, 20000);
        benchmark::DoNotOptimize(scratch);
        pdl::pool_free(scratch);
      }
    }
    pdl::pool_release(kKey);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  pdl::pool_reset_for_tests();
}
BENCHMARK(BM_PageObjectsWithScratch)->Arg(20000);

double nanoseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Allocates n, frees every other allocation, allocates again into the holes, frees all:
// the free chunks are many and scattered, which is where first fit and coalescing cost the
// most. 3n operations: n allocations, n/2 frees and allocations again, n frees.
template <typename Allocator>
class Fragmented {
 public:
  explicit Fragmented(size_t n) : sizes_(request_sizes(n)), pointers_(n) {}
  // Runs the pattern once; returns its nanoseconds.
  double run() {
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < sizes_.size(); ++i) {
      pointers_[i] = Allocator::allocate(sizes_[i]);
    }
    for (size_t i = 0; i < sizes_.size(); i += 2) {
      Allocator::free(pointers_[i]);
    }
    for (size_t i = 0; i < sizes_.size(); i += 2) {
      pointers_[i] = Allocator::allocate(sizes_[i]);
    }
    for (void* p : pointers_) {
      Allocator::free(p);
    }
    return nanoseconds_since(start);
  }

 private:
  std::vector<DWORD> sizes_;
  std::vector<void*> pointers_;
};

// The pattern with the pools and with glibc in turn in every iteration, so that both meet
// the same machine; the time is the pools', the counters give both per operation and their
// ratio.
void BM_FragmentedBesideGlibc(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  Pools::start();
  Fragmented<Pools> pools(n);
  Fragmented<Glibc> glibc(n);
  pools.run();  // the pool's blocks come from the system once, as glibc's heap does
  glibc.run();
  double pool_ns = 0;
  double glibc_ns = 0;
  for (auto _ : state) {
    const double ns = pools.run();
    pool_ns += ns;
    glibc_ns += glibc.run();
    state.SetIterationTime(ns / 1e9);
  }
  Pools::finish();
  const double operations = 3.0 * static_cast<double>(n) * static_cast<double>(state.iterations());
  state.counters["pool_ns_per_op"] = pool_ns / operations;
  state.counters["glibc_ns_per_op"] = glibc_ns / operations;
  state.counters["pool_per_glibc"] = pool_ns / glibc_ns;
  state.SetItemsProcessed(static_cast<int64_t>(operations));
}
BENCHMARK(BM_FragmentedBesideGlibc)->Arg(1000)->Arg(5000)->Arg(50000)->UseManualTime();

// n allocations stay live while batches of a tenth of them (1,000 at most) are freed and
// allocated again with new sizes, the victims in an order fixed in advance: the cost of
// one free and one allocation with about n chunks live.
template <typename Allocator>
class Churn {
 public:
  explicit Churn(size_t live)
      : live_(live), batch_(std::min<size_t>(1000, live / 10)), sizes_(request_sizes(live + 64 * batch_, 7)),
        pointers_(live), order_(live) {
    std::iota(order_.begin(), order_.end(), size_t{0});
    std::mt19937 random(11);
    std::shuffle(order_.begin(), order_.end(), random);
    for (size_t i = 0; i < live_; ++i) {
      pointers_[i] = Allocator::allocate(next_size());
    }
  }
  ~Churn() {
    for (void* p : pointers_) {
      Allocator::free(p);
    }
  }
  Churn(const Churn&) = delete;
  Churn& operator=(const Churn&) = delete;

  size_t batch() const { return batch_; }
  // One batch; adds the nanoseconds of its frees and of its allocations.
  void run(double& free_ns, double& allocate_ns) {
    const size_t first = next_victim_;
    auto start = std::chrono::steady_clock::now();
    for (size_t k = 0, v = first; k < batch_; ++k, v = v + 1 < live_ ? v + 1 : 0) {
      Allocator::free(pointers_[order_[v]]);
    }
    free_ns += nanoseconds_since(start);
    start = std::chrono::steady_clock::now();
    for (size_t k = 0, v = first; k < batch_; ++k, v = v + 1 < live_ ? v + 1 : 0) {
      pointers_[order_[v]] = Allocator::allocate(next_size());
    }
    allocate_ns += nanoseconds_since(start);
    next_victim_ = (first + batch_) % live_;
  }

 private:
  DWORD next_size() {
    const DWORD n = sizes_[next_size_];
    next_size_ = next_size_ + 1 < sizes_.size() ? next_size_ + 1 : 0;
    return n;
  }
  size_t live_;
  size_t batch_;
  std::vector<DWORD> sizes_;
  std::vector<void*> pointers_;
  std::vector<size_t> order_;
  size_t next_victim_ = 0;
  size_t next_size_ = 0;
};

void BM_ChurnBesideGlibc(benchmark::State& state) {
  const auto live = static_cast<size_t>(state.range(0));
  Pools::start();
  double pool_free = 0, pool_allocate = 0, glibc_free = 0, glibc_allocate = 0;
  {
    Churn<Pools> pools(live);
    Churn<Glibc> glibc(live);
    for (auto _ : state) {
      double before_free = pool_free, before_allocate = pool_allocate;
      pools.run(pool_free, pool_allocate);
      state.SetIterationTime((pool_free - before_free + pool_allocate - before_allocate) / 1e9);
      glibc.run(glibc_free, glibc_allocate);
    }
    const double operations = static_cast<double>(pools.batch()) * static_cast<double>(state.iterations());
    state.counters["pool_free_ns"] = pool_free / operations;
    state.counters["glibc_free_ns"] = glibc_free / operations;
    state.counters["free_per_glibc"] = pool_free / glibc_free;
    state.counters["pool_allocate_ns"] = pool_allocate / operations;
    state.counters["glibc_allocate_ns"] = glibc_allocate / operations;
    state.counters["allocate_per_glibc"] = pool_allocate / glibc_allocate;
    state.SetItemsProcessed(static_cast<int64_t>(operations));
  }
  Pools::finish();
}
BENCHMARK(BM_ChurnBesideGlibc)->Arg(1000)->Arg(5000)->Arg(50000)->UseManualTime();

}  // namespace
