// Cost of the job and page lifecycle as the graphics driver drives it (DlInitialize, job
// start, page start and page end for every page, job end, DlTerminate) into a spooler job
// of a machine root of its own, per page, for jobs of 10 and of 10,000 blank A4 pages at
// 600 dpi; with the memory the back end holds at the last page and the growth of the
// process's resident memory over the whole run, which must not depend on the page count.
//
// And the page store's spill file: an image strip too large for the image-data pool
// written through the block writer (16 blocks stay in memory, the rest goes to the file),
// and the strip read back into the output channel's command area and escaped, as the
// renderer sends it.
#include "grback/memory/block_writer.h"
#include "grback/memory/channel.h"
#include "grback/entry/dispatch.h"
#include "grback/page/page_store.h"
#include "grback/memory/pool.h"

#include <pdlgen/dlapi.h>
#include <winplat/spooler.h>
#include <winplat/testing/control.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include "support/machine_root.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr char16_t kPrinterName[] = u"Lifecycle Bench";
constexpr DWORD kBudget = 0x400000;

const std::filesystem::path& machine_root() { return bench::spooler_machine_root("page_lifecycle_bench", kPrinterName); }

// An A4 sheet at 600 dpi, portrait, in bands of 128 rows.
DLPAGEINFO a4_page() {
  DLPAGEINFO page{};
  page.sPageWidth = 4960;
  page.sPageHeight = 7016;
  page.sPaperWidth = 4960;
  page.sPaperHeight = 7016;
  page.sBandHeight = 128;
  page.wLayoutFlags = 1;
  page.wPaperId = 9;
  page.sMediaId = 1;
  page.wResolution = 600;
  page.sFeedDirection = 1;
  page.sColor = 2;
  page.sBitsPerPixel = 8;
  page.sSourceId = 7;
  return page;
}

double resident_kb() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

std::string fnv1a_of_file(const std::filesystem::path& path) {
  std::uint64_t h = 0xCBF29CE484222325u;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
      h ^= static_cast<std::uint64_t>(c);
      h *= 0x100000001B3u;
    }
    std::fclose(f);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// Jobs of n blank pages, start to end. The time per page is the job's time over n.
void BM_BlankPageLifecycle(benchmark::State& state) {
  const auto& root = machine_root();
  const auto pages = static_cast<int>(state.range(0));
  HANDLE printer = nullptr;
  std::u16string name = kPrinterName;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) {
    state.SkipWithError("no printer");
    return;
  }
  pdl::pool_reset_for_tests();
  const DWORD budgets[5] = {kBudget, kBudget, kBudget, kBudget, 0};
  const DLPAGEINFO page = a4_page();
  const DLJOBINFO job{0x0102, 0x0304, 0x05, 0, 0, 1, "blank pages", 0, 0, 0, nullptr};
  double live_kb = 0;
  double live_blocks = 0;
  LONG result = DL_OK;
  std::string label;  // a hash of the first job's stream, for comparing builds
  const double resident_before = resident_kb();
  for (auto _ : state) {
    // The spooler's document start and end are the graphics driver's, not the back end's.
    state.PauseTiming();
    std::u16string document = u"blank";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    const DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
    state.ResumeTiming();
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets, printer, id, nullptr, nullptr};
    DLINSTANCE* instance = DlInitialize(&init);
    result |= DlJobStart(instance, &job);
    for (int i = 0; i < pages; ++i) {
      result |= DlPageStart(instance, &page);
      result |= DlPageEnd(instance, nullptr);
    }
    const winplat::testing::GlobalMemoryCounts counts = winplat::testing::global_memory_counts();
    live_kb = static_cast<double>(counts.live_bytes) / 1024.0;
    live_blocks = static_cast<double>(counts.live_blocks);
    result |= DlJobEnd(instance, nullptr);
    result |= DlTerminate(instance);
    state.PauseTiming();
    EndDocPrinter(printer);
    const auto job_file = winplat::testing::job_file_in_root(root, kPrinterName, id);
    if (label.empty()) {
      label = "fnv1a=" + fnv1a_of_file(job_file);
    }
    std::error_code ignored;
    std::filesystem::remove(job_file, ignored);
    state.ResumeTiming();
  }
  const double resident_after = resident_kb();
  ClosePrinter(printer);
  if (result != DL_OK) state.SkipWithError("a lifecycle call failed");
  // Seconds per page, from the real time of the timed part.
  state.counters["per_page"] = benchmark::Counter(static_cast<double>(state.iterations()) * pages,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["global_live_KB"] = live_kb;
  state.counters["global_live_blocks"] = live_blocks;
  state.counters["resident_growth_KB"] = resident_after - resident_before;
  state.SetItemsProcessed(state.iterations() * pages);
  state.SetLabel(label);
}
BENCHMARK(BM_BlankPageLifecycle)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A page store with the real pool sizes and a channel whose work directory is in the root.
class SpillPage {
 public:
  SpillPage() {
    machine_root();
    pdl::pool_reset_for_tests();
    pdl::channel_setup(channel_, &status_, reinterpret_cast<pdl::PoolKey>(&channel_), 0x5B11, u"C:\\bench\\",
                       nullptr);
    rebuild();
  }
  ~SpillPage() {
    pdl::band_table_release(table_);
    channel_.buffer = nullptr;
    pdl::channel_teardown(channel_);
    pdl::pool_reset_for_tests();
  }
  SpillPage(const SpillPage&) = delete;
  SpillPage& operator=(const SpillPage&) = delete;

  void rebuild() {
    pdl::band_table_build(table_, channel_, pdl::PageGeometry{0, 4960, 7016, 128, 7016}, kBudget, kBudget);
  }
  // An image strip of the given size through the block writer: the blocks that the
  // image-data pool cannot hold go to the spill file.
  pdl::DataBlock* write_strip(const std::vector<BYTE>& row, DWORD rows) {
    pdl::BlockWriter* writer = pdl::block_writer_open(table_.image_data, 0);
    for (DWORD r = 0; r < rows; ++r) {
      pdl::block_writer_write(writer, row.data(), static_cast<DWORD>(row.size()));
    }
    DWORD total = 0;
    pdl::DataBlock* list = pdl::block_writer_finish(writer, &total);
    pdl::block_writer_close(writer);
    return list;
  }
  // The strip into the command area, as the renderer appends it; the flushes escape it
  // and, with no output open, discard it.
  void read_back(const pdl::DataBlock* list) {
    channel_.buffer = buffer_.data();
    pdl::channel_append_list(channel_, list, pdl::Store::Page);
    pdl::channel_flush(channel_);
  }
  SHORT status() const { return status_; }
  DWORD spilled_bytes() const { return channel_.page_spill.write_offset; }

 private:
  SHORT status_ = DL_OK;
  pdl::Channel channel_{};
  pdl::BandTable table_{};
  std::vector<BYTE> buffer_ = std::vector<BYTE>(pdl::kStreamBufferSize);
};

std::vector<BYTE> strip_row() {
  std::vector<BYTE> row(14880);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<BYTE>(i * 131 + (i >> 7));
  return row;
}

// Writing a strip of 64 MB: 16 MB stay in the pool, the rest is written to the spill file.
void BM_SpillWrite(benchmark::State& state) {
  SpillPage page;
  const std::vector<BYTE> row = strip_row();
  const auto rows = static_cast<DWORD>((state.range(0) << 20) / static_cast<int64_t>(row.size()));
  double spilled = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(page.write_strip(row, rows));
    state.PauseTiming();
    spilled = page.spilled_bytes();
    page.rebuild();  // the release deletes the spill file
    state.ResumeTiming();
  }
  if (page.status() != DL_OK) state.SkipWithError("the spill failed");
  state.counters["spilled_MB"] = spilled / 1e6;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows) * static_cast<int64_t>(row.size()));
}
BENCHMARK(BM_SpillWrite)->Arg(64)->Unit(benchmark::kMillisecond);

// Reading the same strip back through the channel: spilled blocks are read from the file
// straight into the command area.
void BM_SpillReadBack(benchmark::State& state) {
  SpillPage page;
  const std::vector<BYTE> row = strip_row();
  const auto rows = static_cast<DWORD>((state.range(0) << 20) / static_cast<int64_t>(row.size()));
  const pdl::DataBlock* list = page.write_strip(row, rows);
  const double spilled = page.spilled_bytes();
  for (auto _ : state) {
    page.read_back(list);
  }
  if (page.status() != DL_OK) state.SkipWithError("the read-back failed");
  state.counters["spilled_MB"] = spilled / 1e6;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(rows) * static_cast<int64_t>(row.size()));
}
BENCHMARK(BM_SpillReadBack)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
