// Speed of span objects: a page-high region of three spans a row, stored on an A4 page at
// 600 dpi as it comes (no turn) and collected and turned in passes (90 degrees), and a
// page of mask-filled rectangles, which become span objects row by row.
#include <benchmark/benchmark.h>
#include <pdlgen/dlapi.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "grback/entry/dispatch.h"
#include "grback/memory/pool.h"

namespace {

constexpr DWORD kLargeBudget = 0x400000;

// A context with a job and an A4 page in bands of 1,024 rows, in a machine root of its
// own. Nothing is sent: the page is set up again before every round.
class BenchContext {
 public:
  explicit BenchContext(SHORT rotation) {
    static const std::filesystem::path root = make_root();
    (void)root;
    pdl::pool_reset_for_tests();
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets_, nullptr, 0xBE7E, u"C:\\bench\\", nullptr};
    instance_ = DlInitialize(&init);
    const DLJOBINFO job{1, 0, 0, 0, 0, 1, "bench", 0, 0, 0, nullptr};
    DlJobStart(instance_, &job);
    page_.sPageWidth = rotation == 90 ? 6600 : 4800;
    page_.sPageHeight = rotation == 90 ? 4800 : 6600;
    page_.sPaperWidth = page_.sPageWidth;
    page_.sPaperHeight = page_.sPageHeight;
    page_.sBandHeight = 1024;
    page_.sRotation = rotation;
    page_.wPaperId = 9;
    page_.wResolution = 600;
    page_.sFeedDirection = 1;
    new_page();
  }
  ~BenchContext() {
    DlTerminate(instance_);
    pdl::pool_reset_for_tests();
  }
  BenchContext(const BenchContext&) = delete;
  BenchContext& operator=(const BenchContext&) = delete;

  DLINSTANCE* instance() const { return instance_; }
  LONG width() const { return page_.sPageWidth; }
  LONG height() const { return page_.sPageHeight; }
  void new_page() { DlPageStart(instance_, &page_); }

 private:
  static std::filesystem::path make_root() {
    const auto root = std::filesystem::temp_directory_path() / ("spans_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "c" / "bench");
    setenv("WINPLAT_ROOT", root.c_str(), 1);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::filesystem::path(std::getenv("WINPLAT_ROOT")), ignored);
    });
    return root;
  }

  DWORD budgets_[5] = {kLargeBudget, kLargeBudget, kLargeBudget, kLargeBudget, 0};
  DLPAGEINFO page_{};
  DLINSTANCE* instance_ = nullptr;
};

constexpr DLBRUSH kSolid{0, 0, 0, 0, 0x000000FF, 0x00FFFFFF, 0, 0, nullptr};
constexpr DLATTRIB kCopy{13, 0, 0, 0, 0x00FFFFFF, 0, 0};

void BM_SpanRegion(benchmark::State& state) {
  BenchContext context(static_cast<SHORT>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    context.new_page();
    state.ResumeTiming();
    DlBeginNscan(context.instance(), nullptr, &kSolid, &kCopy, nullptr);
    for (LONG y = 0; y < context.height(); ++y) {
      const LONG shift = (y * 7) % 300;
      const LONG entries[8] = {0, y, 100 + shift, 900, 1200, 2400 - shift, 3000, 3000 + y % 1000};
      DlScanline(context.instance(), 4, entries, 0);
    }
    benchmark::DoNotOptimize(DlEndNscan(context.instance()));
  }
  state.counters["objects"] = static_cast<double>(DlGetInfo(context.instance(), 3, 0));
  state.SetItemsProcessed(state.iterations() * context.height());
}
BENCHMARK(BM_SpanRegion)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

void BM_MaskFilledRectangles(benchmark::State& state) {
  BenchContext context(static_cast<SHORT>(state.range(0)));
  const DLATTRIB mask{9, 0, 0, 0, 0x00FFFFFF, 0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    context.new_page();
    state.ResumeTiming();
    for (LONG i = 0; i < 100; ++i) {
      const DLRECT rect{(i * 97) % 4000, (i * 61) % 4000, (i * 97) % 4000 + 600, (i * 61) % 4000 + 300};
      DlFillRect(context.instance(), &rect, &kSolid, &mask, nullptr);
    }
  }
  state.counters["objects"] = static_cast<double>(DlGetInfo(context.instance(), 3, 0));
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_MaskFilledRectangles)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

}  // namespace
