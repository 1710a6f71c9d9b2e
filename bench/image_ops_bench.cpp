// Speed and memory of DlStretchBlt drawing a full 600-dpi A4 page (4,960 x 7,016 pixels) of
// photographic or office content into the real page store of a printer-stream context: at
// 24 bits through each coder (row coder, planar row coder, block codec, JPEG), and at 8 bits
// (grey indices) and 1 bit (a threshold of the same page) through the row coder.
//
// Only the call is timed; the page is dropped by the next page start. Counters:
//   Mpx_per_s        source megapixels drawn per second
//   coded_MB         image data stored for the page; ratio: source bytes over coded bytes
//   spilled_MB       of it in the page store's spill file (the image-data pool holds 16 MB)
//   node_pool_blocks, image_pool_blocks, general_pool_blocks: 1 MB pool blocks held after
//                    the call (pools keep their blocks, so this is their peak)
//   global_live_MB   all system memory the back end holds after the call
//   resident_growth_MB  growth of the process's resident size from before the job to
//                    after the last call (the source pages are made before)
#include "grback/entry/context.h"
#include "grback/entry/dispatch.h"
#include "grback/page/page_store.h"
#include "grback/memory/pool.h"

#include "support/page_generator.h"

#include <pdlgen/dlapi.h>
#include <winplat/gdi.h>
#include <winplat/spooler.h>
#include <winplat/testing/control.h>
#include <winplat/testing/faults.h>
#include <winplat/testing/machine.h>

#include "support/machine_root.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char16_t kPrinterName[] = u"Image Bench";
constexpr DWORD kBudget = 0x400000;
constexpr int kWidth = bench::kA4Width600;
constexpr int kHeight = bench::kA4Height600;

const std::filesystem::path& machine_root() { return bench::spooler_machine_root("image_ops_bench", kPrinterName); }

DLPAGEINFO a4_page(SHORT rotation) {
  DLPAGEINFO page{};
  page.sPageWidth = kWidth;
  page.sPageHeight = kHeight;
  page.sPaperWidth = kWidth;
  page.sPaperHeight = kHeight;
  page.sBandHeight = 128;
  page.sRotation = rotation;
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

// A whole page as a device-independent bitmap (rows bottom-up), made once per kind and depth.
struct Dib {
  std::vector<BYTE> header;
  std::vector<BYTE> bits;
};

Dib make_source(bench::PageKind kind, WORD depth) {
  const bench::Page page = bench::make_page(kind, 1);
  Dib dib;
  const DWORD entries = depth <= 8 ? 1u << depth : 0;
  dib.header.assign(40 + 4 * entries, 0);
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = kWidth;
  h.biHeight = kHeight;
  h.biPlanes = 1;
  h.biBitCount = depth;
  std::memcpy(dib.header.data(), &h, sizeof h);
  for (DWORD k = 0; k < entries; ++k) {
    const BYTE v = static_cast<BYTE>(depth == 1 ? k * 255 : k);
    BYTE* e = dib.header.data() + 40 + 4 * k;
    e[0] = e[1] = e[2] = v;
  }
  const std::size_t stride = (static_cast<std::size_t>(depth) * kWidth + 31) / 32 * 4;
  dib.bits.assign(stride * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* in = page.row(y);
    BYTE* out = dib.bits.data() + stride * static_cast<std::size_t>(kHeight - 1 - y);
    if (depth == 24) {
      std::memcpy(out, in, 3 * static_cast<std::size_t>(kWidth));
      continue;
    }
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = in + 3 * x;
      const int grey = (p[0] + 2 * p[1] + p[2]) / 4;
      if (depth == 8) {
        out[x] = static_cast<BYTE>(grey);
      } else if (grey >= 128) {
        out[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
      }
    }
  }
  return dib;
}

const Dib& source(bench::PageKind kind, WORD depth) {
  static std::map<std::pair<int, int>, Dib> cache;
  const auto key = std::make_pair(static_cast<int>(kind), static_cast<int>(depth));
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, make_source(kind, depth)).first;
  return it->second;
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

// The image data the page holds: its total and the part in the spill file.
std::pair<double, double> image_data_bytes(const pdl::BandTable& table) {
  double total = 0;
  double spilled = 0;
  for (const pdl::ObjectNode* node = table.objects; node != nullptr; node = node->next) {
    if (node->kind != pdl::ObjectKind::Image || node->image == nullptr) continue;
    for (const pdl::DataBlock* b = node->image->image_data; b != nullptr; b = b->next) {
      total += b->length;
      if (b->in_file != 0) spilled += b->length;
    }
  }
  return {total, spilled};
}

// range(0), content: 0 photo, 1 office; range(1): depth; range(2): image mode word; range(3): the
// page's turn in degrees.
void BM_StretchBltPage(benchmark::State& state) {
  const auto kind = state.range(0) == 0 ? bench::PageKind::Photo : bench::PageKind::Office;
  const auto depth = static_cast<WORD>(state.range(1));
  const auto mode = static_cast<WORD>(state.range(2));
  const auto rotation = static_cast<SHORT>(state.range(3));
  const Dib& dib = source(kind, depth);
  const double resident_before = resident_kb();

  const auto& root = machine_root();
  HANDLE printer = nullptr;
  std::u16string name = kPrinterName;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) {
    state.SkipWithError("no printer");
    return;
  }
  std::u16string document = u"image";
  DOC_INFO_1W doc{document.data(), nullptr, nullptr};
  const DWORD id = StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&doc));
  pdl::pool_reset_for_tests();
  const DWORD budgets[5] = {kBudget, kBudget, kBudget, kBudget, 0};
  DLINITINFO init{DL_KIND_PRINTER, 5, budgets, printer, id, nullptr, nullptr};
  DLINSTANCE* instance = DlInitialize(&init);
  const DLJOBINFO job{0x0102, 0x0304, 0x05, 0, 0, 1, "image", 0, 0, 0, nullptr};
  const DLPAGEINFO page = a4_page(rotation);
  LONG result = DlJobStart(instance, &job);
  result |= DlPageStart(instance, &page);
  pdl::PrinterContext& context = pdl::printer_context(instance);

  DLBITMAPINFO info{};
  info.dwRop = 0x00CC0020;
  info.dwSrcWidth = kWidth;
  info.dwSrcHeight = kHeight;
  info.dwDstWidth = kWidth;
  info.dwDstHeight = kHeight;
  DLATTRIB attrib{13, 0, 0, 0, 0x00FFFFFF, mode, 0};
  double resident_after = 0;
  double coded = 0, spilled = 0, node_blocks = 0, image_blocks = 0, general_blocks = 0, global_mb = 0, objects = 0;
  for (auto _ : state) {
    result |= DlStretchBlt(instance, &info, reinterpret_cast<const BITMAPINFO*>(dib.header.data()), dib.bits.data(),
                           nullptr, &attrib, nullptr);
    state.PauseTiming();
    result |= context.instance.sStatus;
    const auto bytes = image_data_bytes(context.pages);
    coded = bytes.first;
    spilled = bytes.second;
    objects = static_cast<double>(context.pages.object_count);
    node_blocks = std::max(node_blocks, static_cast<double>(pdl::pool_stats(context.pages.node_pool).blocks));
    image_blocks = std::max(image_blocks, static_cast<double>(pdl::pool_stats(context.pages.image_data_pool).blocks));
    general_blocks = std::max(general_blocks, static_cast<double>(pdl::pool_stats(context.channel.general_pool).blocks));
    global_mb = std::max(global_mb, static_cast<double>(winplat::testing::global_memory_counts().live_bytes) / 1048576.0);
    resident_after = std::max(resident_after, resident_kb());
    result |= DlPageStart(instance, &page);  // drops the page
    state.ResumeTiming();
  }
  result |= DlJobEnd(instance, nullptr);
  result |= DlTerminate(instance);
  EndDocPrinter(printer);
  ClosePrinter(printer);
  std::error_code ignored;
  std::filesystem::remove(winplat::testing::job_file_in_root(root, kPrinterName, id), ignored);
  if (result != DL_OK) state.SkipWithError("the image was not drawn");

  const double pixels = static_cast<double>(kWidth) * kHeight;
  const double source_bytes = pixels * depth / 8;
  state.counters["Mpx_per_s"] =
      benchmark::Counter(pixels / 1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["coded_MB"] = coded / 1048576.0;
  state.counters["ratio"] = coded > 0 ? source_bytes / coded : 0;
  state.counters["spilled_MB"] = spilled / 1048576.0;
  state.counters["objects"] = objects;
  state.counters["node_pool_blocks"] = node_blocks;
  state.counters["image_pool_blocks"] = image_blocks;
  state.counters["general_pool_blocks"] = general_blocks;
  state.counters["global_live_MB"] = global_mb;
  state.counters["resident_growth_MB"] = (resident_after - resident_before) / 1024.0;
}

void page_args(benchmark::internal::Benchmark* b) {
  for (int kind : {0, 1}) {
    b->Args({kind, 24, 0x0000, 0});
    b->Args({kind, 24, 0x2000, 0});
    b->Args({kind, 24, 0x3000, 0});
    b->Args({kind, 24, 0x3300, 0});
    b->Args({kind, 24, 0x1000, 0});
    b->Args({kind, 8, 0x0000, 0});
    b->Args({kind, 1, 0x0000, 0});
  }
  // The page turned: every row is fetched down a column of the bitmap.
  b->Args({0, 24, 0x0000, 90});
  b->Args({0, 8, 0x0000, 90});
  b->ArgNames({"content", "bits", "mode", "turn"});
}
BENCHMARK(BM_StretchBltPage)->Apply(page_args)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
