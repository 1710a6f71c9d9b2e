// Speed of the page store: filling a page with objects linked into their bands and
// releasing it, the clip sharing test, data blocks in memory and in the spill file, and
// the growable block writer of the image coders.
#include "grback/memory/block_writer.h"
#include "grback/memory/channel.h"
#include "grback/page/page_store.h"
#include "grback/memory/pool.h"

#include <pdlgen/dlapi.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// A machine root of its own in the temporary folder, with the work directory for the
// spill file, so that spilling writes to a real file.
class BenchPage {
 public:
  explicit BenchPage(DWORD data_block_size = pdl::kPoolBlockSize) {
    static const std::filesystem::path root = make_root();
    (void)root;
    pdl::pool_reset_for_tests();
    pdl::channel_setup(channel_, &status_, reinterpret_cast<pdl::PoolKey>(&channel_), 0xBE7C, u"C:\\bench\\",
                       nullptr);
    geometry_ = pdl::PageGeometry{0, 4800, 6600, 128, 6600};
    data_block_size_ = data_block_size;
    rebuild();
  }
  ~BenchPage() {
    pdl::band_table_release(table_);
    pdl::channel_teardown(channel_);
    pdl::pool_reset_for_tests();
  }
  BenchPage(const BenchPage&) = delete;
  BenchPage& operator=(const BenchPage&) = delete;

  void rebuild() {
    pdl::band_table_build(table_, channel_, geometry_, 1000000, 100000, data_block_size_);
  }
  pdl::BandTable& table() { return table_; }
  SHORT status() const { return status_; }

 private:
  static std::filesystem::path make_root() {
    const auto root = std::filesystem::temp_directory_path() / ("page_store_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "c" / "bench");
    setenv("WINPLAT_ROOT", root.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(std::getenv("WINPLAT_ROOT")), ignored);
    });
    return root;
  }

  SHORT status_ = DL_OK;
  pdl::Channel channel_{};
  pdl::BandTable table_{};
  pdl::PageGeometry geometry_{};
  DWORD data_block_size_ = 0;
};

// A page of shapes of random height, each with its 8-byte rectangle, then the release.
void BM_FillAndReleasePage(benchmark::State& state) {
  BenchPage page;
  std::mt19937 random(7);
  const auto objects = static_cast<int>(state.range(0));
  std::vector<std::pair<LONG, LONG>> extents(static_cast<size_t>(objects));
  for (auto& [first, last] : extents) {
    first = static_cast<LONG>(random() % 6600);
    last = first + static_cast<LONG>(random() % 16 == 0 ? random() % 3000 : random() % 100);
  }
  const BYTE rectangle[8] = {0, 10, 0, 20, 1, 0, 2, 0};
  for (auto _ : state) {
    for (const auto& [first, last] : extents) {
      pdl::ObjectNode* node = pdl::new_node(page.table(), pdl::ObjectKind::Shape);
      pdl::append_block(page.table().object_data, rectangle, sizeof(rectangle), node->data);
      pdl::attach_object(page.table(), node, first, last);
    }
    page.rebuild();
  }
  state.SetItemsProcessed(state.iterations() * objects);
}
BENCHMARK(BM_FillAndReleasePage)->Arg(1000)->Arg(10000)->Arg(50000);

// The same polygon clip call after call (shared), or two clips in turn (stored each time).
void BM_ClipSharing(benchmark::State& state) {
  BenchPage page;
  std::vector<BYTE> polygon(4 * 200);
  for (size_t i = 0; i < polygon.size(); ++i) {
    polygon[i] = static_cast<BYTE>(i);
  }
  const bool alternate = state.range(0) != 0;
  int calls = 0;
  for (auto _ : state) {
    polygon[0] = alternate ? static_cast<BYTE>(calls & 1) : 0;
    benchmark::DoNotOptimize(pdl::new_clip(page.table(), pdl::kClipPolygon, 200, polygon.data(),
                                           static_cast<DWORD>(polygon.size()), pdl::ClipBox{0, 0, 100, 100}));
    if (++calls % 20000 == 0) {
      state.PauseTiming();
      page.rebuild();
      state.ResumeTiming();
    }
  }
  state.SetLabel(alternate ? "alternating" : "repeated");
}
BENCHMARK(BM_ClipSharing)->Arg(0)->Arg(1);

// 4 KB blocks kept in memory, or (with tiny data pools) every one written to the spill file.
void BM_AppendBlock(benchmark::State& state) {
  const bool spill = state.range(0) != 0;
  BenchPage page(spill ? 64 : pdl::kPoolBlockSize);
  const std::vector<BYTE> bytes(4096, 0x5A);
  int blocks = 0;
  for (auto _ : state) {
    pdl::DataBlock* list = nullptr;
    benchmark::DoNotOptimize(pdl::append_block(page.table().object_data, bytes.data(), 4096, list));
    if (++blocks % 2000 == 0) {
      state.PauseTiming();
      page.rebuild();
      state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(state.iterations() * 4096);
  state.SetLabel(spill ? "spill file" : "memory");
}
BENCHMARK(BM_AppendBlock)->Arg(0)->Arg(1);

// An image strip of 4 MB written row by row through the writer and handed over.
void BM_BlockWriter(benchmark::State& state) {
  BenchPage page;
  const DWORD row = static_cast<DWORD>(state.range(0));
  const std::vector<BYTE> bytes(row, 0xA5);
  const DWORD rows = (4u << 20) / row;
  for (auto _ : state) {
    pdl::BlockWriter* writer = pdl::block_writer_open(page.table().image_data, 0);
    for (DWORD r = 0; r < rows; ++r) {
      pdl::block_writer_write(writer, bytes.data(), row);
    }
    DWORD total = 0;
    benchmark::DoNotOptimize(pdl::block_writer_finish(writer, &total));
    pdl::block_writer_close(writer);
    state.PauseTiming();
    page.rebuild();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows) * row);
}
BENCHMARK(BM_BlockWriter)->Arg(300)->Arg(7000);

}  // namespace
