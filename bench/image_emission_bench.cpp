// The driver's share of image emission: a 4,800 x 1,024 24-bit picture delivered as 128-row
// strips with batching on and off, and a patterned 1-bit page with the reduction fast path on
// and off, into a back end that takes the calls and does nothing.
//
// Then a full A4 600-dpi photo (4,960 x 7,016) into the real back end, three ways side by side:
// through the driver's DrvStretchBlt, through the back end's own DlStretchBlt (what the driver
// adds is the difference), and encoded by libjpeg-turbo for scale; the same photo as 128-row
// strips with batching on and off; and a 16-bit page through DrvCopyBits, which the engine
// composes into a 24-bit temporary first. Only the calls are
// timed; each page is dropped by the next page start. Counters: Mpx_per_s, and global_live_MB,
// the system memory the back end and driver hold after the call (pool blocks included).
#include "grfront/bitmaps/bitmap_reduce.h"
#include "grfront/bitmaps/image_emit.h"
#include "grfront/colour/colour_adjust.h"
#include "grfront/data/device_data.h"
#include "grfront/data/device_data_format.h"
#include "grfront/entry/heap.h"
#include "grfront/entry/hooks.h"

#include "grback/entry/dispatch.h"

// The machine root helper needs the machine options first.
#include <winplat/testing/machine.h>

#include "support/machine_root.h"
#include "support/page_generator.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <pdlgen/dlapi.h>
#include <winplat/ddi.h>
#include <winplat/gdi.h>
#include <winplat/loader.h>
#include <winplat/spooler.h>
#include <winplat/testing/faults.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The engine device a printer DC gives its driver; made here the same way.
namespace winplat::eng {
HDEV create_device();
}  // namespace winplat::eng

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

// ---- A full page into the real back end -----------------------------------------------------

constexpr char16_t kPrinterName[] = u"Emission Bench";
constexpr DWORD kBudget = 0x400000;
constexpr LONG kPageWidth = bench::kA4Width600;
constexpr LONG kPageHeight = bench::kA4Height600;

const bench::Page& photo() {
  static const bench::Page page = bench::make_page(bench::PageKind::Photo, 1);
  return page;
}

// A document with one page on the real back end, in a machine root with a spooler printer.
class Job {
 public:
  Job() {
    const auto& root = bench::spooler_machine_root("image_emission_bench", kPrinterName);
    root_ = root;
    std::u16string name = kPrinterName;
    if (!OpenPrinterW(name.data(), &printer_, nullptr)) return;
    std::u16string document = u"image";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    id_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    const DWORD budgets[5] = {kBudget, kBudget, kBudget, kBudget, 0};
    DLINITINFO init{DL_KIND_PRINTER, 5, budgets, printer_, id_, nullptr, nullptr};
    instance_ = DlInitialize(&init);
    const DLJOBINFO job{0x0102, 0x0304, 0x05, 0, 0, 1, "image", 0, 0, 0, nullptr};
    page_.sPageWidth = static_cast<SHORT>(kPageWidth);
    page_.sPageHeight = static_cast<SHORT>(kPageHeight);
    page_.sPaperWidth = static_cast<SHORT>(kPageWidth);
    page_.sPaperHeight = static_cast<SHORT>(kPageHeight);
    page_.sBandHeight = 128;
    page_.wLayoutFlags = 1;
    page_.wPaperId = 9;
    page_.sMediaId = 1;
    page_.wResolution = 600;
    page_.sFeedDirection = 1;
    page_.sColor = 2;
    page_.sBitsPerPixel = 8;
    page_.sSourceId = 7;
    status_ = instance_ != nullptr ? DlJobStart(instance_, &job) | DlPageStart(instance_, &page_) : 1;
  }
  ~Job() {
    if (instance_ != nullptr) {
      DlJobEnd(instance_, nullptr);
      DlTerminate(instance_);
    }
    if (printer_ != nullptr) {
      EndDocPrinter(printer_);
      ClosePrinter(printer_);
      std::error_code ignored;
      std::filesystem::remove(winplat::testing::job_file_in_root(root_, kPrinterName, id_), ignored);
    }
  }
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  DLINSTANCE* instance() const { return instance_; }
  bool ok() const { return instance_ != nullptr && status_ == DL_OK && instance_->sStatus == DL_OK; }
  // Drops what the page holds.
  void next_page() { status_ |= DlPageStart(instance_, &page_); }

 private:
  std::filesystem::path root_;
  HANDLE printer_ = nullptr;
  DWORD id_ = 0;
  DLINSTANCE* instance_ = nullptr;
  DLPAGEINFO page_{};
  LONG status_ = DL_OK;
};

// The photo as a locked 24-bit engine bitmap (rows blue, green, red as an application's DIB).
struct EnginePage {
  HSURF handle = nullptr;
  SURFOBJ* surface = nullptr;
  explicit EnginePage(ULONG format) {
    handle = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{kPageWidth, kPageHeight}, 0, format, 0, nullptr));
    if (handle == nullptr) return;
    surface = EngLockSurface(handle);
    const bench::Page& p = photo();
    for (LONG y = 0; y < kPageHeight; ++y) {
      BYTE* row = static_cast<BYTE*>(surface->pvScan0) + static_cast<long long>(y) * surface->lDelta;
      const std::uint8_t* in = p.row(y);
      if (format == BMF_24BPP) {
        std::memcpy(row, in, 3 * static_cast<size_t>(kPageWidth));
        continue;
      }
      auto* out = reinterpret_cast<WORD*>(row);
      for (LONG x = 0; x < kPageWidth; ++x) {
        const std::uint8_t* q = in + 3 * x;
        out[x] = static_cast<WORD>((q[2] >> 3) << 11 | (q[1] >> 2) << 5 | q[0] >> 3);
      }
    }
  }
  ~EnginePage() {
    if (surface != nullptr) EngUnlockSurface(surface);
    if (handle != nullptr) EngDeleteSurface(handle);
  }
};

// A driver context and colour-job PDEV on the job's back end.
struct Driver {
  DeviceData data{};
  DRIVER_CONTEXT ctx{};
  std::unique_ptr<PDEV> pdev = std::make_unique<PDEV>();
  SURFOBJ device{};
  explicit Driver(DLINSTANCE* instance) {
    GfHeapStart(kDriverModuleVersion);
    ctx.modules[kModuleSlotBackEnd].table = pdl::module_table();
    ctx.device_data = &data;
    pdev->back_end = instance;
    pdev->context = &ctx;
    pdev->engine_device = winplat::eng::create_device();
    pdev->job.bits_per_color = 0x88;
    pdev->devmode.dmPrintQuality = 600;
    std::fill(std::begin(pdev->last_copy), std::end(pdev->last_copy), -1);
    device.iType = STYPE_DEVICE;
    device.dhpdev = reinterpret_cast<DHPDEV>(pdev.get());
  }
  ~Driver() {
    ImageDiscardPending(&ctx, pdev.get());
    GfHeapStop();
  }
};

void page_counters(benchmark::State& state, double live_mb) {
  const double pixels = static_cast<double>(kPageWidth) * kPageHeight;
  state.counters["Mpx_per_s"] =
      benchmark::Counter(pixels / 1e6 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["global_live_MB"] = live_mb;
}

double live_mb() { return static_cast<double>(winplat::testing::global_memory_counts().live_bytes) / 1048576.0; }

// The attributes the driver gives a colour photo.
DLATTRIB colour_photo_attrib() { return DLATTRIB{13, 2, 0, 0xFFFFFF, 0xFFFFFF, 0, 0}; }

// What every photo benchmark has around its timed calls: the photo as an engine page, a job on
// the real back end, and after each iteration a fresh page with the memory peak taken first,
// both outside the timing.
struct PhotoRun {
  EnginePage source;
  Job job;
  double peak = 0;

  explicit PhotoRun(ULONG format) : source(format) {}

  // False, with the benchmark skipped, without a page or a job (or a bottom-up page when the
  // caller needs one).
  bool ready(benchmark::State& state, bool bottom_up = false) {
    if (source.surface == nullptr || !job.ok() || (bottom_up && source.surface->lDelta >= 0)) {
      state.SkipWithError("no page or no job");
      return false;
    }
    return true;
  }

  void next_page(benchmark::State& state) {
    state.PauseTiming();
    peak = std::max(peak, live_mb());
    job.next_page();
    state.ResumeTiming();
  }

  void finish(benchmark::State& state, bool drawn = true) {
    if (!drawn || !job.ok()) state.SkipWithError("the page was not drawn");
    page_counters(state, peak);
  }
};

void photo_page_driver(benchmark::State& state) {
  PhotoRun run(BMF_24BPP);
  if (!run.ready(state)) return;
  Driver driver(run.job.instance());
  RECTL dest{0, 0, kPageWidth, kPageHeight};
  RECTL from{0, 0, kPageWidth, kPageHeight};
  bool drawn = true;
  for (auto _ : state) {
    drawn = DrvStretchBlt(&driver.ctx, &driver.device, run.source.surface, nullptr, nullptr, nullptr, nullptr,
                          nullptr, &dest, &from, nullptr, COLORONCOLOR) != FALSE && drawn;
    run.next_page(state);
  }
  run.finish(state, drawn);
}
BENCHMARK(photo_page_driver)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void photo_page_back_end(benchmark::State& state) {
  PhotoRun run(BMF_24BPP);
  if (!run.ready(state)) return;
  BITMAPINFOHEADER header{40, kPageWidth, kPageHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  DLBITMAPINFO info{};
  // range(0) 1: with the driver's row callback, as every image the driver sends carries one
  // (without colour processing it leaves the rows as they are).
  if (state.range(0) != 0) info.pfnRowCallback = ColorRowCallback;
  info.dwRop = 0x00CC0020;
  info.dwSrcWidth = kPageWidth;
  info.dwSrcHeight = kPageHeight;
  info.dwDstWidth = kPageWidth;
  info.dwDstHeight = kPageHeight;
  for (auto _ : state) {
    DLATTRIB attrib = colour_photo_attrib();
    DlStretchBlt(run.job.instance(), &info, reinterpret_cast<const BITMAPINFO*>(&header),
                 static_cast<const BYTE*>(run.source.surface->pvBits), nullptr, &attrib, nullptr);
    run.next_page(state);
  }
  run.finish(state);
}
BENCHMARK(photo_page_back_end)->Arg(0)->Arg(1)->ArgName("row_callback")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The photo as 128-row strips, top to bottom, as an application bands it: batched into images
// of up to 1,152 rows, or each strip its own image.
void photo_strips(benchmark::State& state) {
  PhotoRun run(BMF_24BPP);
  if (!run.ready(state, true)) return;
  Driver driver(run.job.instance());
  driver.data.rendering_switches = state.range(0) != 0 ? rendering_switch::kImageBatching : 0;
  constexpr LONG kStrip = 128;
  const LONG stride = -run.source.surface->lDelta;
  const auto* page = static_cast<const BYTE*>(run.source.surface->pvBits);  // bottom-up
  for (auto _ : state) {
    for (LONG top = 0; top < kPageHeight; top += kStrip) {
      const LONG rows = std::min(kStrip, kPageHeight - top);
      // A strip's rows lie together in the bottom-up page, its lowest row first.
      const BYTE* bits = page + static_cast<long long>(kPageHeight - top - rows) * stride;
      BITMAPINFOHEADER header{40, kPageWidth, rows, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
      DLATTRIB attrib = colour_photo_attrib();
      const IMAGE_GEOMETRY g{0, top, static_cast<WORD>(kPageWidth), static_cast<WORD>(rows), 0, 0,
                             static_cast<WORD>(kPageWidth), static_cast<WORD>(rows)};
      ImageQueue(&driver.ctx, driver.pdev.get(), reinterpret_cast<ULONG_PTR>(driver.pdev.get()), g,
                 reinterpret_cast<BITMAPINFO*>(&header), bits, 0x00CC0020, nullptr, &attrib, nullptr);
    }
    ImageFlushPending(&driver.ctx, driver.pdev.get());
    run.next_page(state);
  }
  run.finish(state);
}
BENCHMARK(photo_strips)->Arg(0)->Arg(1)->ArgName("batching")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void photo_page_libjpeg_turbo(benchmark::State& state) {
  const bench::Page& page = photo();
  std::vector<JSAMPLE> row(3 * static_cast<size_t>(kPageWidth));
  for (auto _ : state) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(kPageWidth);
    cinfo.image_height = static_cast<JDIMENSION>(kPageHeight);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      const std::uint8_t* in = page.row(static_cast<int>(cinfo.next_scanline));
      for (LONG x = 0; x < kPageWidth; ++x) {
        row[3 * x] = in[3 * x + 2];
        row[3 * x + 1] = in[3 * x + 1];
        row[3 * x + 2] = in[3 * x];
      }
      JSAMPROW rows[1] = {row.data()};
      jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    benchmark::DoNotOptimize(size);
    std::free(out);
  }
  page_counters(state, 0);
}
BENCHMARK(photo_page_libjpeg_turbo)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void copy_bits_16(benchmark::State& state) {
  PhotoRun run(BMF_16BPP);
  if (!run.ready(state)) return;
  Driver driver(run.job.instance());
  RECTL dest{0, 0, kPageWidth, kPageHeight};
  POINTL from{0, 0};
  XLATEOBJ xlate{};
  xlate.iSrcType = PAL_BITFIELDS;
  xlate.iDstType = PAL_RGB;
  for (auto _ : state) {
    if (!DrvCopyBits(&driver.ctx, &driver.device, run.source.surface, nullptr, &xlate, &dest, &from)) {
      state.SkipWithError("DrvCopyBits failed");
      break;
    }
    run.next_page(state);
  }
  // A failed copy has said so already: no second reason.
  page_counters(state, run.peak);
}
BENCHMARK(copy_bits_16)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
